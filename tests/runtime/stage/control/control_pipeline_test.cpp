// The control pipeline: lane groups of the tick's jobs (every particle in
// exactly one group, never round the ring twice), the job's sprite ranges,
// the choice of the position update and a control job run inside a stage.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "runtime/stage/tick_fixture.h"
#include "stage/control/control_internal.h"

namespace {

// How often each ring slot is visited by the lane groups of the given jobs.
std::vector<uint32_t> Visits(uint32_t start, uint32_t capacity,
                             const std::vector<std::pair<uint32_t, uint32_t>> &jobs) {
  std::vector<uint32_t> visits(capacity, 0);
  for (const auto &j : jobs) {
    uint32_t begin = 0;
    const uint32_t groups = emb__control_lane_groups(start, capacity, j.first, j.second, &begin);
    EXPECT_EQ(begin % 4, 0u);
    // The kernels find each group's slot through the context.
    emb_control_context ctx;
    std::memset(static_cast<void *>(&ctx), 0, sizeof ctx);
    ctx.capacity = capacity;
    ctx.group_begin = begin;
    ctx.group_count = groups;
    for (uint32_t g = 0; g < groups; ++g) {
      const uint32_t slot = emb__control_group_slot(&ctx, g);
      EXPECT_EQ(slot, (begin + 4 * g) % capacity) << "group " << g;
      for (uint32_t l = 0; l < 4; ++l) visits[slot + l] += 1;
    }
  }
  return visits;
}

// Every line a prefetch queue gives, in its order.
std::vector<uintptr_t> Walk(emb_prefetch_queue *queue) {
  std::vector<uintptr_t> lines;
  while (const char *line = emb__next_prefetch_line(queue)) lines.push_back(reinterpret_cast<uintptr_t>(line));
  return lines;
}

}  // namespace

TEST(ControlLaneGroups, LeadAndLaneEnd) {
  uint32_t begin = 99;
  // Ring start 6 with 3 particles: one group from slot 4 (two lead lanes)
  // and one from slot 8.
  EXPECT_EQ(emb__control_lane_groups(6, 16, 0, 3, &begin), 2u);
  EXPECT_EQ(begin, 4u);
  EXPECT_EQ(emb__control_lane_groups(0, 16, 0, 0, &begin), 0u);
  EXPECT_EQ(emb__control_lane_groups(0, 0, 0, 4, &begin), 0u) << "an empty ring has no groups";
  EXPECT_EQ(emb__control_lane_groups(22, 16, 0, 3, &begin), 2u) << "ring start beyond capacity wraps";
  EXPECT_EQ(begin, 4u);
  EXPECT_EQ(emb__control_lane_groups(54, 16, 0, 3, &begin), 2u) << "so does one several turns on";
  EXPECT_EQ(begin, 4u);
  // A later job's groups past the ring's end wrap to its front, however far
  // the ring start lies.
  for (uint32_t start : {14u, 30u, 62u}) {
    EXPECT_EQ(emb__control_lane_groups(start, 16, 6, 12, &begin), 2u) << start;
    EXPECT_EQ(begin, 4u) << start;
  }
}

// The group slot wraps without a division inside one turn of the ring; a
// first slot or a group past that turn still gets the remainder.
TEST(ControlLaneGroups, GroupSlotIsTheRingRemainder) {
  struct Case {
    uint32_t begin, capacity, group;
  };
  const Case cases[] = {
      {0, 16, 0}, {12, 16, 0}, {12, 16, 1}, {12, 16, 4}, {4, 8, 1},
      {8, 8, 0},  {20, 8, 0},  {4, 8, 7},   {0, 4, 1},   {4100, 4104, 1000},
  };
  for (const Case &c : cases) {
    emb_control_context ctx;
    std::memset(static_cast<void *>(&ctx), 0, sizeof ctx);
    ctx.capacity = c.capacity;
    ctx.group_begin = c.begin;
    EXPECT_EQ(emb__control_group_slot(&ctx, c.group), (c.begin + 4 * c.group) % c.capacity)
        << "begin " << c.begin << " capacity " << c.capacity << " group " << c.group;
  }
}

TEST(ControlLaneGroups, EveryParticleVisitedOnceAcrossJobs) {
  struct Case {
    uint32_t start, capacity, count;
    std::vector<std::pair<uint32_t, uint32_t>> jobs;
  };
  const std::vector<Case> cases = {
      {0, 10240, 10000, {{0, 4096}, {4096, 8192}, {8192, 10000}}},
      {7, 10240, 9000, {{0, 4093}, {4093, 8189}, {8189, 9000}}},
      // A full ring that does not start on a group boundary: the newest
      // particles sit in the first group's lead lanes and must not be moved
      // a second time by a last group that comes round the ring.
      {6, 8, 8, {{0, 8}}},
      {5, 4104, 4104, {{0, 4095}, {4095, 4104}}},
      // Job boundaries inside a group: the group goes to the job holding its
      // first particle.
      {0, 16, 10, {{0, 5}, {5, 10}}},
      {2, 16, 12, {{0, 3}, {3, 7}, {7, 12}}},
  };
  for (const Case &c : cases) {
    const std::vector<uint32_t> visits = Visits(c.start, c.capacity, c.jobs);
    for (uint32_t i = 0; i < c.count; ++i)
      ASSERT_EQ(visits[(c.start + i) % c.capacity], 1u) << "start " << c.start << " particle " << i;
    for (uint32_t v : visits) ASSERT_LE(v, 1u) << "start " << c.start;
  }
}

// ---------------------------------------------------------------------------
// Jobs of a stage

class ControlPipeline : public TickTest {
 protected:
  emb_stage *stage = nullptr;
  emb_emitter_instance *emitter = nullptr;
  uint32_t index = 0;

  void Make(uint32_t capacity) {
    stage = Seeded();
    const uint32_t handle = emb__add_effect_to_stage(stage, Still("Control"));
    ASSERT_NE(handle, EMB_NO_INDEX);
    emitter = Emitters(stage, handle)[0];
    index = uint32_t(emitter - stage->emitters.data);
    ASSERT_TRUE(emb__grow_soa_buffer(&Bank(stage, emitter), capacity, false, true));
  }
  // The tick's control jobs of the emitter, not run.
  std::vector<emb_control_job> Jobs() {
    emb_job_function saved = stage->tick_jobs.control;
    stage->tick_jobs.control = [](emb_work_queue *, void *) {};
    emb__simulate_emitter_control(stage, index, true);
    emb__complete_work_queue(&stage->queue);
    std::vector<emb_control_job> jobs(stage->control_jobs.data, stage->control_jobs.data + stage->control_jobs.size);
    stage->control_jobs.clear();
    stage->tick_jobs.control = saved;
    return jobs;
  }
};

TEST_F(ControlPipeline, TenThousandParticlesGiveThreeJobsWithContiguousSprites) {
  Make(10240);
  emb_soa_buffer &bank = Bank(stage, emitter);
  stage->particles_per_job = 4096;
  for (uint32_t start : {0u, 6u}) {
    bank.count = 10000;
    bank.start = start;
    emitter->reserved_sprites = 10000;
    emitter->first_sprite = 3;
    std::vector<emb_control_job> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    uint32_t next_sprite = 0, groups = 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
      emb_control_context ctx;
      ASSERT_TRUE(emb__complete_control_job(&jobs[j], &ctx));
      EXPECT_EQ(ctx.live, 10000u);
      if (j == 0)
        EXPECT_EQ(ctx.sprite_start, ctx.layer_offset + 3);
      else
        EXPECT_EQ(ctx.sprite_start, next_sprite) << "sprite ranges follow each other";
      EXPECT_EQ(ctx.sprite_end - ctx.sprite_start, jobs[j].end - jobs[j].first);
      EXPECT_LE(ctx.group_count, 1024u);
      next_sprite = ctx.sprite_end;
      groups += ctx.group_count;
    }
    EXPECT_EQ(groups, (start % 4 + 10000 + 3) / 4);
  }
  bank.count = bank.start = 0;
}

TEST_F(ControlPipeline, JobMovesItsParticlesOnceAndLeavesUnreservedEmittersAlone) {
  Make(64);
  emb_soa_buffer &bank = Bank(stage, emitter);
  emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
  const uint32_t set = emitter->descriptor->core.graph_set_index;
  Constant(set, embEmitterGraph_overtime_velocity_adjuster, 1.0f);
  emb_graph *velocity = Graph(set, embEmitterGraph_overtime_velocity);
  emb_graph *weight = Graph(set, embEmitterGraph_overtime_weight);
  for (emb_graph *g : {velocity, weight}) {
    g->easing_type = 1;
    g->flags = 0;
    for (uint32_t l = 0; l < embGraphLane_count; ++l) g->lanes[l] = _mm_setzero_ps();
  }
  stage->tick_ms = 20.0;
  const uint32_t n = bank.capacity;
  ASSERT_GE(n, 64u);
  bank.start = n - 2;  // a full ring, not on a group boundary
  bank.count = n;
  auto F = [&](uint32_t s) { return static_cast<float *>(streams->stream[s]); };
  auto reset = [&] {
    for (uint32_t i = 0; i < n; ++i) {
      F(embParticleStream_age)[i] = 100.0f;
      F(embParticleStream_position_x)[i] = 0.0f;
      F(embParticleStream_velocity_x)[i] = 1.0f;
      F(embParticleStream_velocity_y)[i] = 0.0f;
      F(embParticleStream_velocity_z)[i] = 0.0f;
      static_cast<uint32_t *>(streams->stream[embParticleStream_direction])[i] = 511u << 20 | 511u << 10 | 511u;
    }
  };
  emb_emitter_properties *properties = &emitter->library->emitter_properties.data[emitter->properties];
  properties->drag_half_life = 0.0f;
  properties->drag_variation = 0.0f;

  for (uint32_t per_job : {4096u, 16u, 10u}) {
    reset();
    stage->particles_per_job = per_job;
    emitter->reserved_sprites = n;
    for (emb_control_job &job : Jobs()) {
      job.overall_scale = 1.0f;
      emb__control_particles(nullptr, &job);
    }
    for (uint32_t i = 0; i < n; ++i)
      ASSERT_NEAR(F(embParticleStream_position_x)[i], 0.02f, 1e-6f) << "per job " << per_job << " slot " << i;
  }

  reset();
  emitter->reserved_sprites = 0;
  for (emb_control_job &job : Jobs()) emb__control_particles(nullptr, &job);
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(F(embParticleStream_position_x)[i], 0.0f);
  bank.count = bank.start = 0;
}

TEST_F(ControlPipeline, PositionUpdateChoice) {
  Make(16);
  emb_control_job job = {};
  emb_emitter_properties properties = {};
  job.properties = &properties;
  emb_control_context ctx = {};
  ctx.job = &job;
  ctx.emitter = emitter;
  const struct {
    uint32_t control, emitter_flags, end_behaviour, setup_flags;
    bool path_sampling;
    emb_position_variant expect;
  } cases[] = {
      {0, 0, 0, 0, false, embPositionUpdate_general},
      {0, 0, 0, 0x400000, false, embPositionUpdate_general_forces},
      {0, 0, 0, 0x20000, false, embPositionUpdate_general},
      {0, 0, 0, 0, true, embPositionUpdate_path_sampled},
      {0, 0, 0, 0x200000, true, embPositionUpdate_path_sampled_forces},
      {0x10 | 0x40, embEmitterFlag_use_path_as_trajectory, 0, 0, true, embPositionUpdate_path_trajectory},
      {0x10, embEmitterFlag_use_path_as_trajectory, 1, 0, false, embPositionUpdate_path_trajectory},
      {0x10 | 0x40, 0, 1, 0, false, embPositionUpdate_path_traversal_ending},
      {0x10 | 0x40, 0, 2, 0, false, embPositionUpdate_path_traversal_ending},  // 2 keeps going: not looping
      {0x10 | 0x40, 0, 0, 0, false, embPositionUpdate_path_traversal_looping},
      {0x10, 0, 0, 0, false, embPositionUpdate_general},  // a path emitter without traversal
      {0x2000 | 0x4000, 0, 0, 0, false, embPositionUpdate_line_trajectory},
      {0x2000 | 0x8000, 0, 0, 0x800000, false, embPositionUpdate_line_trajectory},
      {0x2000, 0, 0, 0, false, embPositionUpdate_general},
  };
  for (const auto &c : cases) {
    emitter->control_flags = c.control;
    emitter->emitter_flags = c.emitter_flags;
    properties.end_behaviour = c.end_behaviour;
    ctx.path_lifetime_sampling = c.path_sampling;
    EXPECT_EQ(emb__position_variant(&ctx, c.setup_flags), c.expect)
        << std::hex << c.control << " " << c.emitter_flags << " " << c.end_behaviour;
  }
  emitter->control_flags = emitter->emitter_flags = 0;
}

TEST_F(ControlPipeline, InlineJobRestoresTheFloatingPointMode) {
  Make(16);
  const unsigned int before = _mm_getcsr();
  _mm_setcsr(before & ~0x8040u);
  const unsigned int mode = _mm_getcsr();
  emb_control_job bad = {};
  bad.stage = stage;
  bad.emitter = 0xFFFFFFFFu;  // no such emitter: nothing runs
  emb__control_particles(nullptr, &bad);
  emb__control_particles(nullptr, nullptr);
  Bank(stage, emitter).count = 4;
  emitter->reserved_sprites = 4;
  for (emb_control_job &job : Jobs()) emb__control_particles(nullptr, &job);
  EXPECT_EQ(_mm_getcsr(), mode);
  _mm_setcsr(before);
  Bank(stage, emitter).count = 0;
}

// The lines a job's lane groups ask for of the next job: every line of the
// job's ring range (both runs when it wraps) in each stream the motion and
// sprite kernels read and no line outside the range, the first line of
// every stream before any second line; a job too big for the
// queue gets its first lines.
TEST_F(ControlPipeline, NextJobLinesCoverItsRingRangeFirstLinesFirst) {
  Make(256);
  emb_soa_buffer &bank = Bank(stage, emitter);
  const emb_particle_bank_streams *streams = emb__particle_bank_streams(stage, emitter->bank);
  const uint32_t read[] = {
      embParticleStream_life_fraction, embParticleStream_velocity_scale, embParticleStream_weight,
      embParticleStream_position_x,    embParticleStream_position_y,     embParticleStream_position_z,
      embParticleStream_velocity_x,    embParticleStream_velocity_y,     embParticleStream_velocity_z,
      embParticleStream_age,           embParticleStream_roll,           embParticleStream_roll_spin,
      embParticleStream_width,         embParticleStream_height,         embParticleStream_intensity,
      embParticleStream_image_frame,   embParticleStream_flags,          embParticleStream_sprite_link};
  const uintptr_t line = 64;
  // The one or two ring runs (first slot, slots) of `count` particles from
  // slot `lo`.
  auto runs = [&](uint32_t lo, uint32_t count) {
    const uint32_t run = lo + count <= bank.capacity ? count : bank.capacity - lo;
    return std::vector<std::pair<uint32_t, uint32_t>>{{lo, run}, {0, count - run}};
  };
  // Whether the line at `at` holds a slot of the range in stream s.
  auto inside = [&](uintptr_t at, uint32_t s, uint32_t lo, uint32_t count) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(emb__stream_f(streams, s));
    for (const auto &[from, n] : runs(lo, count))
      if (n && at >= ((base + 4 * uintptr_t(from)) & ~(line - 1)) && at < base + 4 * uintptr_t(from + n)) return true;
    return false;
  };
  struct Case {
    uint32_t start, count;
  };
  for (const Case c : {Case{0, 41}, Case{6, 3}, Case{250, 40}, Case{130, 126}, Case{0, 256}}) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
    bank.start = c.start;
    bank.count = c.count;
    emitter->reserved_sprites = c.count;
    stage->particles_per_job = 4096;
    std::vector<emb_control_job> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    emb_prefetch_queue queue;
    emb__queue_control_job_lines(&jobs[0], &queue);
    const std::vector<uintptr_t> walk = Walk(&queue);
    ASSERT_LE(walk.size(), emb_prefetch_queue::kLines);
    std::map<uintptr_t, uint32_t> queued;  // line -> its first place in the queue
    for (uint32_t i = 0; i < walk.size(); ++i) {
      const uintptr_t at = walk[i];
      EXPECT_EQ(at % line, 0u);
      queued.emplace(at, i);
      bool in_range = false;
      for (uint32_t s = 0; s < emb_particle_stream_count && !in_range; ++s)
        in_range = streams->stream[s] && inside(at, s, c.start % bank.capacity, c.count);
      ASSERT_TRUE(in_range) << "line " << i << " is outside the job's range";
    }
    // Whether every line of the range's runs, in the streams read and the
    // age job's inverse life, fits in the queue: a whole ring of 256 does
    // not.
    const bool fits = (c.count * 4 / line + 2) * (std::size(read) + 1) <= emb_prefetch_queue::kLines;
    for (uint32_t s : read) {
      const uintptr_t base = reinterpret_cast<uintptr_t>(emb__stream_f(streams, s));
      ASSERT_NE(base, 0u);
      const uint32_t lo = c.start % bank.capacity;
      // The streams' first lines come before any second line (the age
      // job's inverse life is the one stream more).
      const uintptr_t first = (base + 4 * uintptr_t(lo)) & ~(line - 1);
      ASSERT_EQ(queued.count(first), 1u) << "first line of stream " << s;
      EXPECT_LE(queued[first], std::size(read)) << "first line of stream " << s;
      if (!fits) continue;
      for (const auto &[from, n] : runs(lo, c.count))
        for (uintptr_t at = (base + 4 * uintptr_t(from)) & ~(line - 1); n && at < base + 4 * uintptr_t(from + n);
             at += line)
          EXPECT_EQ(queued.count(at), 1u) << "stream " << s << " line at slot " << (at - base) / 4;
    }
    if (!fits) {
      EXPECT_EQ(walk.size(), emb_prefetch_queue::kLines) << "a big job fills the queue";
    }
  }

  // No bank, or no particles: nothing to ask for.
  bank.count = 0;
  emb_control_job none = {};
  none.stage = stage;
  none.emitter = index;
  emb_prefetch_queue queue;
  emb__queue_control_job_lines(&none, &queue);
  EXPECT_TRUE(Walk(&queue).empty());
  none.emitter = 0xFFFFFFFFu;
  emb__queue_control_job_lines(&none, &queue);
  EXPECT_TRUE(Walk(&queue).empty());
  bank.count = bank.start = 0;
}
