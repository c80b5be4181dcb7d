// The capture bank of a spawn-location source against its particle bank,
// tick by tick, through the moves of the particle bank: old particles leaving
// the front of the ring (in spawn order) or leaving from inside it
// (compaction), and then a burst that grows the bank and unwraps its ring.
// Whatever an Other Emitter spawner reads from the capture bank must be a
// live particle of the source, at the slot the particle bank holds it in,
// with the position the particle bank holds.
#include "runtime/stage/tick_fixture.h"
#include "stage/control/control_kernels_internal.h"

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kTick = 1000.0 / 60.0;

struct Case {
  const char *name;
  bool compaction;  // the source's particles die out of order and are compacted
  bool single;  // the spawner fires one single shot per source particle
  int workers;
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name << " on " << c.workers << (c.workers == 1 ? " thread" : " workers");
}

std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
  return std::string(info.param.name) + "On" + std::to_string(info.param.workers);
}

// Watches one source and one spawner from the tick's phase observer: at the
// start of the spawn phase (every spawn amount planned, every bank grown,
// before any spawn job runs) it checks the capture bank slot by slot against
// the source's live particles; after the spawn jobs it checks where the
// spawner's new particles stand.
struct CaptureWatch {
  emb_stage *stage = nullptr;
  uint32_t source = EMB_NO_INDEX;  // emitter slots
  uint32_t spawner = EMB_NO_INDEX;
  bool single = false;

  // Findings (written on the tick's thread, read after the update).
  uint32_t ticks_read = 0;  // spawn phases with sources to read
  uint32_t count_mismatch = 0;  // capture count or start differs from the live ring
  uint32_t slot_mismatch = 0;  // capture slot i is not the bank's slot i
  uint32_t stale = 0;  // a slot read holds no live particle or another position
  uint32_t misplaced = 0;  // a new spawner particle stands at no live source
  uint32_t unplaced = 0;
  uint32_t burst_outside = 0;  // a burst names a source outside the live ring
  uint32_t spawned = 0;
  uint32_t unwraps_after_removal = 0;
  std::map<uint32_t, uint32_t> bursts;  // source uid -> bursts
  std::map<uint32_t, bool> seen;  // every source uid live at a spawn phase
  std::string first_problem;

  // Source state at the end of the last tick, and the removals of that tick.
  uint32_t last_start = 0, last_capacity = 0;
  bool removed_last_tick = false;
  uint32_t count_before_age = 0;

  // The live source particles of this tick's spawn phase.
  struct Live {
    uint32_t slot, uid;
    float p[3];
  };
  std::vector<Live> live;
  uint32_t spawner_first = 0, spawner_count = 0;

  static void Observe(emb_stage *stage, uint32_t phase, void *user) {
    auto *self = static_cast<CaptureWatch *>(user);
    if (stage != self->stage) return;
    if (phase == embTickPhase_spawn) self->BeforeSpawnJobs();
    if (phase == embTickPhase_gpu_records) self->AfterSpawnJobs();
    if (phase == embTickPhase_age) self->count_before_age = SourceBank(self).count;
    if (phase == embTickPhase_end) {
      const emb_soa_buffer &bank = SourceBank(self);
      self->removed_last_tick = bank.count < self->count_before_age;
      self->last_start = bank.start;
      self->last_capacity = bank.capacity;
    }
  }
  static emb_soa_buffer &SourceBank(CaptureWatch *self) {
    return self->stage->particle_banks.banks[self->stage->emitters[self->source].bank];
  }
  void Problem(const std::string &what) {
    if (first_problem.empty()) first_problem = what;
  }
  const emb_spawn_work *WorkOf(uint32_t emitter) const {
    for (emb_spawn_work *work : stage->spawns_to_post)
      if (work->emitter == emitter) return work;
    return nullptr;
  }

  void BeforeSpawnJobs() {
    const emb_emitter_instance &src = stage->emitters[source];
    const emb_soa_buffer &bank = stage->particle_banks.banks[src.bank];
    const emb_soa_buffer &capture = stage->capture_banks.banks[src.capture_bank];
    const emb_particle_bank_streams *s = emb__particle_bank_streams(stage, src.bank);
    const emb_capture_bank_streams *c = emb__capture_bank_streams(stage, src.capture_bank);
    const auto *uids = static_cast<const uint32_t *>(s->stream[embParticleStream_uid]);
    const auto *flags = static_cast<const uint32_t *>(s->stream[embParticleStream_flags]);

    if (bank.capacity > last_capacity && last_capacity != 0 && last_start != 0 && removed_last_tick)
      unwraps_after_removal += 1;

    // The source's particles before this tick's new ones (reserved already).
    const emb_spawn_work *own = WorkOf(source);
    const uint32_t lived = own ? own->ring_offset : bank.count;
    live.clear();
    for (uint32_t i = 0; i < lived; ++i) {
      const uint32_t slot = (bank.start + i) % bank.capacity;
      Live l = {slot, uids[slot], {}};
      for (uint32_t a = 0; a < 3; ++a)
        l.p[a] = static_cast<const float *>(s->stream[embParticleStream_position_x + a])[slot];
      live.push_back(l);
      seen[l.uid] = true;
    }

    if (capture.count != lived || (lived && capture.start != bank.start)) {
      count_mismatch += 1;
      Problem("capture count " + std::to_string(capture.count) + " start " + std::to_string(capture.start) +
              ", live ring count " + std::to_string(lived) + " start " + std::to_string(bank.start));
    }
    if (capture.count) ticks_read += 1;
    for (uint32_t i = 0; i < capture.count; ++i) {
      const uint32_t from = (capture.start + i) % capture.capacity;
      if (i >= lived || from != live[i].slot) {
        slot_mismatch += 1;
        continue;
      }
      bool same = !(flags[from] & embParticleFlag_remove);
      for (uint32_t a = 0; a < 3; ++a)
        same = same && static_cast<const float *>(c->stream[embCaptureStream_position_x + a])[from] == live[i].p[a];
      if (!same) {
        stale += 1;
        Problem("capture slot " + std::to_string(from) + " holds no live particle of its position: capture (" +
                std::to_string(static_cast<const float *>(c->stream[embCaptureStream_position_x])[from]) + ", " +
                std::to_string(static_cast<const float *>(c->stream[embCaptureStream_position_y])[from]) + "), bank (" +
                std::to_string(live[i].p[0]) + ", " + std::to_string(live[i].p[1]) + ") uid " +
                std::to_string(uids[from]) + " flags " + std::to_string(flags[from]) + " tick " +
                std::to_string(ticks_read));
      }
    }

    if (single) {
      // The bursts this spawner planned, by source index in the capture ring.
      const emb_emitter_instance &sp = stage->emitters[spawner];
      for (const emb_source_burst &burst : sp.source_bursts) {
        const uint32_t from = capture.capacity ? (capture.start + burst.source) % capture.capacity : 0;
        bool found = false;
        for (const Live &l : live)
          if (l.slot == from) {
            bursts[l.uid] += 1;
            found = true;
            break;
          }
        if (!found || burst.source >= capture.count) {
          burst_outside += 1;
          Problem("a burst at capture index " + std::to_string(burst.source) + " names no live source");
        }
      }
    }
    const emb_spawn_work *work = WorkOf(spawner);
    spawner_first = work ? work->ring_offset : 0;
    spawner_count = work ? work->count : 0;
  }

  void AfterSpawnJobs() {
    if (!spawner_count) return;
    const emb_emitter_instance &sp = stage->emitters[spawner];
    const emb_soa_buffer &bank = stage->particle_banks.banks[sp.bank];
    const emb_particle_bank_streams *s = emb__particle_bank_streams(stage, sp.bank);
    const auto *flags = static_cast<const uint32_t *>(s->stream[embParticleStream_flags]);
    for (uint32_t i = spawner_first; i < spawner_first + spawner_count && i < bank.count; ++i) {
      const uint32_t slot = (bank.start + i) % bank.capacity;
      spawned += 1;
      if (flags[slot] & embParticleFlag_not_placed) {
        unplaced += 1;
        continue;
      }
      float p[3];
      for (uint32_t a = 0; a < 3; ++a)
        p[a] = static_cast<const float *>(s->stream[embParticleStream_position_x + a])[slot];
      bool found = false;
      for (const Live &l : live) {
        if (std::fabs(l.p[0] - p[0]) < 1e-3f && std::fabs(l.p[1] - p[1]) < 1e-3f && std::fabs(l.p[2] - p[2]) < 1e-3f) {
          found = true;
          break;
        }
      }
      if (!found) {
        misplaced += 1;
        Problem("a new particle stands at no live source particle");
      }
    }
    spawner_count = 0;
  }
};

class CaptureStep : public TickTest, public ::testing::WithParamInterface<Case> {};

// A source whose ring is nearly full (5 particles a tick living 18 ticks in
// a ring of 100) and wraps as its oldest particles go; after 30 ticks it
// spawns ten times as fast, so the bank grows and unwraps while its ring
// starts in the middle, right after particles left it. The spawner follows
// the source's particles all the while.
TEST_P(CaptureStep, SpawnersReadTheSourcesLiveParticlesThroughTrimsAndGrowth) {
  const Case c = GetParam();
  if (c.workers > 1) {
    ASSERT_NE(emb_BeginEmberloom(c.workers, 0, nullptr), nullptr);
  }
  emb_stage *stage = Seeded(256);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *effect = Still(c.name, 2, 0.0f);
  emb_effect_descriptor *source = effect->children[0];
  emb_effect_descriptor *spark = effect->children[1];

  source->property_flags |= embPropertyFlag_spawn_location_source;
  ControlsOf(source).emission_type = embEmissionType_area;
  for (uint32_t g : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                     embEmitterGraph_property_emitter_depth})
    Constant(source->core.graph_set_index, g, 30.0f);
  SetGraph(source->core.graph_set_index, embEmitterGraph_base_amount,
           {{0.0f, 300.0f}, {500.0f, 300.0f}, {501.0f, 3000.0f}});
  if (c.compaction) {
    // Lives of 200 to 400 ms: particles die out of order, and the ordered
    // effect compacts its banks.
    effect->effect_flags |= embEffectFlag_draw_order_by_age;
    Constant(source->core.graph_set_index, embEmitterGraph_base_life, 200.0f);
    Constant(source->core.graph_set_index, embEmitterGraph_variation_life, 200.0f);
  } else {
    Constant(source->core.graph_set_index, embEmitterGraph_base_life, 300.0f);
  }

  ControlsOf(spark).emission_type = embEmissionType_other_emitter;
  ControlsOf(spark).paired_emitter_hash = source->path_hash;
  Constant(spark->core.graph_set_index, embEmitterGraph_property_splatter, 0.0f);  // exactly at the source
  if (c.single) {
    spark->property_flags |= embPropertyFlag_single;
    ControlsOf(spark).spawn_amount = 1;
    ControlsOf(spark).spawn_amount_variation = 0.0f;
  } else {
    Constant(spark->core.graph_set_index, embEmitterGraph_base_amount, 600.0f);
  }

  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 2u);
  ASSERT_NE(emitters[0]->capture_bank, EMB_NO_INDEX);
  ASSERT_EQ(emitters[1]->capture_bank, emitters[0]->capture_bank);

  CaptureWatch watch;
  watch.stage = stage;
  watch.source = uint32_t(emitters[0] - stage->emitters.data);
  watch.spawner = uint32_t(emitters[1] - stage->emitters.data);
  watch.single = c.single;
  stage->tick_jobs.observe = &CaptureWatch::Observe;
  stage->tick_jobs.observe_user = &watch;
  const int ticks = 45;
  for (int t = 0; t < ticks; ++t) {
    emb_UpdateStage(stage, kTick);
    emb_CompleteStageUpdate(stage);
  }
  stage->tick_jobs.observe = nullptr;
  stage->tick_jobs.observe_user = nullptr;

  // The sequence under test happened: the ring wrapped, lost particles and
  // then grew.
  EXPECT_GE(watch.unwraps_after_removal, 1u);
  EXPECT_GT(Bank(stage, emitters[0]).capacity, 100u);
  EXPECT_GT(watch.ticks_read, uint32_t(ticks) - 3);

  EXPECT_EQ(watch.count_mismatch, 0u) << watch.first_problem;
  EXPECT_EQ(watch.slot_mismatch, 0u) << watch.first_problem;
  EXPECT_EQ(watch.stale, 0u) << watch.first_problem;
  EXPECT_EQ(watch.misplaced, 0u) << watch.first_problem;
  EXPECT_EQ(watch.unplaced, 0u);
  EXPECT_GT(watch.spawned, 100u);
  if (c.single) {
    EXPECT_EQ(watch.burst_outside, 0u) << watch.first_problem;
    // Every source particle that lived into a tick burst exactly once.
    uint32_t missed = 0, repeated = 0;
    for (const auto &[uid, unused] : watch.seen) {
      const auto it = watch.bursts.find(uid);
      missed += it == watch.bursts.end();
      repeated += it != watch.bursts.end() && it->second > 1;
    }
    EXPECT_EQ(missed, 0u) << "of " << watch.seen.size() << " source particles";
    EXPECT_EQ(repeated, 0u) << "of " << watch.seen.size() << " source particles";
    EXPECT_EQ(watch.spawned, uint32_t(watch.bursts.size()));
  }
  if (c.workers > 1) emb_SuspendContext();
}

INSTANTIATE_TEST_SUITE_P(Sequences, CaptureStep,
                         ::testing::Values(Case{"FrontTrim", false, false, 1}, Case{"FrontTrim", false, false, 4},
                                           Case{"FrontTrimBursts", false, true, 1},
                                           Case{"FrontTrimBursts", false, true, 4}, Case{"Compaction", true, false, 1},
                                           Case{"Compaction", true, false, 4}, Case{"CompactionBursts", true, true, 1},
                                           Case{"CompactionBursts", true, true, 4}),
                         CaseName);

}  // namespace
