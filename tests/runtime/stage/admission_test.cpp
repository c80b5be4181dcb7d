// Adding effects to stages: refusals, the room check, the emitters built for
// an effect, links between emitters, GPU rings and their tips.
#include "runtime/stage/stage_fixture.h"

#include <thread>

namespace {

using AdmissionTest = StageTest;

// ---------------------------------------------------------------------------
// Refusals

TEST_F(AdmissionTest, RefusesWithoutRoomAndTakesNothing) {
  // The second argument bounds the emitters: "Two" takes 2 of the 4 slots, so "Three" lacks one
  // although effect slots are plentiful.
  emb_stage *stage = MakeStage(10, 4);
  emb_effect_descriptor *two = Effect("Two", 2);
  emb_effect_descriptor *three = Effect("Three", 3);
  ASSERT_NE(emb__add_effect_to_stage(stage, two), EMB_NO_INDEX);
  ClearMessages();
  // Two emitter slots are left; three are needed.
  EXPECT_EQ(emb__add_effect_to_stage(stage, three), EMB_NO_INDEX);
  // A refusal has to happen before anything is taken. A partly admitted effect would show here as
  // a second effect slot, extra emitters or a second entry in the live list.
  EXPECT_EQ(stage->effects.size, 1u);
  EXPECT_EQ(stage->emitters.size, 2u);
  EXPECT_EQ(stage->effect_lists[stage->effect_list].size, 1u);
  // Lack of room is a silent refusal, unlike a bad descriptor, which reports an error.
  EXPECT_TRUE(Messages().empty()) << AllMessages();
  // Freed emitter slots count as room.
  ASSERT_NE(emb__add_effect_to_stage(stage, two), EMB_NO_INDEX);
  // The add above brought the count to 2 + 2 = 4 emitters, so another "Two" is refused. The clear
  // gives the slots back, and "Three" then needs 3 of 4.
  EXPECT_EQ(emb__add_effect_to_stage(stage, two), EMB_NO_INDEX);
  emb_ClearStage(stage, 0);
  EXPECT_NE(emb__add_effect_to_stage(stage, three), EMB_NO_INDEX);
}

// Ribbon emitters have a limit of their own, max_ribbon_emitters, so an effect without particle
// emitters can still be refused for lack of room.
TEST_F(AdmissionTest, RibbonEmittersNeedRibbonRoom) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.max_effects = 10;
  info.max_ribbon_emitters = 1;
  emb_stage *stage = MakeStage(info);
  emb_effect_descriptor *effect = Effect("Trails", 0);
  Ribbon(effect, "A");
  Ribbon(effect, "B");
  EXPECT_EQ(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  // With B disabled the effect asks for one ribbon emitter instead of two, which fits the limit of
  // 1. The descriptor is edited between the adds, so the count is taken anew at the add.
  effect->children[1]->property_flags &= ~embPropertyFlag_enabled;
  EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  EXPECT_EQ(stage->ribbon_emitters.size, 1u);
}

TEST_F(AdmissionTest, EffectAfterTheLastSlotIsRefused) {
  emb_stage *stage = MakeStage(1000);
  // The effect has no emitters, so effect slots are what runs out.
  emb_effect_descriptor *effect = Effect("Spark", 0);
  // A handle holds the slot in its low 16 bits and a value that changes on reuse in the high bits.
  // A first use gives 1 there: slot 0 yields 0x10000 and slot 999 yields 0x103E7.
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(emb__add_effect_to_stage(stage, effect), 1u << 16 | i);
  EXPECT_EQ(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  EXPECT_EQ(stage->effect_lists[stage->effect_list].size, 1000u);
}

TEST_F(AdmissionTest, HiddenAndDisabledChildrenNeitherCountNorGetSlots) {
  // There is room for exactly one emitter, so the add below would be refused if the hidden or the
  // disabled child were counted.
  emb_stage *stage = MakeStage(10, 1);
  emb_effect_descriptor *effect = Effect("Fire", 1);
  Emitter(effect, "Hidden")->property_flags |= embPropertyFlag_hidden;
  Emitter(effect, "Off")->property_flags &= ~embPropertyFlag_enabled;
  emb_effect_descriptor *hidden_ribbon = Ribbon(effect, "HiddenTrail");
  hidden_ribbon->property_flags |= embPropertyFlag_hidden;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  EXPECT_EQ(stage->emitters.size, 1u);
  EXPECT_EQ(stage->ribbon_emitters.size, 0u);
  EXPECT_EQ(Instance(stage, handle).emitter_count, 1u);
  // The single slot must belong to the visible, enabled child, not just to any one of the three
  // particle emitters.
  EXPECT_EQ(Emitters(stage, handle)[0]->descriptor, effect->children[0]);
}

TEST_F(AdmissionTest, RefusesFromInsideItsOwnUpdate) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire");
  // Setting the current stage by hand imitates a call made from inside this stage's update. It
  // must be reset to null before the last add, which is expected to succeed.
  emb__current_stage = stage;
  EXPECT_EQ(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  emb_FreeDescriptorBanks(stage, effect);  // ignored from inside the update too
  emb__current_stage = nullptr;
  EXPECT_EQ(stage->effects.size, 0u);
  EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
}

TEST_F(AdmissionTest, RefusesWhileAnotherThreadRecords) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire");
  uint32_t from_recorder = 0;
  std::thread recorder([&] {
    {
      // The recording fields of control are written under its lock. The thread id decides who may
      // add while a recording is open: the recorder is let in, other threads are turned away.
      std::lock_guard<std::mutex> hold(stage->control.lock);
      stage->control.recording = 1;
      stage->control.recording_thread = std::this_thread::get_id();
    }
    // The stage flag and control.recording are set together here and cleared together below, so
    // that the two agree whenever the stage is used.
    stage->flags |= embStageFlag_recording;
    from_recorder = emb__add_effect_to_stage(stage, effect);
  });
  // Joining first makes from_recorder safe to read and keeps the two adds from overlapping. The
  // recording stays open after the thread ends, so the add from this thread is still refused.
  recorder.join();
  EXPECT_NE(from_recorder, EMB_NO_INDEX);
  EXPECT_EQ(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  {
    std::lock_guard<std::mutex> hold(stage->control.lock);
    stage->control.recording = 0;
  }
  stage->flags &= ~embStageFlag_recording;
  EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
}

TEST_F(AdmissionTest, RefusesOnLibraryOffsetStagesAndBadDescriptors) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  // A stage made with library offsets refuses even a good effect, and does so without a message.
  // The three errors counted at the end therefore come from the second stage.
  info.library_offsets = 1;
  emb_stage *shared = MakeStage(info);
  emb_effect_descriptor *effect = Effect("Fire");
  EXPECT_EQ(emb__add_effect_to_stage(shared, effect), EMB_NO_INDEX);
  EXPECT_TRUE(Messages().empty());

  emb_stage *stage = MakeStage();
  EXPECT_EQ(emb__add_effect_to_stage(stage, nullptr), EMB_NO_INDEX);
  EXPECT_EQ(emb__add_effect_to_stage(stage, effect->children[0]), EMB_NO_INDEX);  // an emitter
  // This descriptor is created directly instead of through the fixture's Effect helper, so the
  // test frees it itself.
  emb_effect_descriptor *detached = emb_CreateEffectDescriptor(embDescriptorType_effect);
  EXPECT_EQ(emb__add_effect_to_stage(stage, detached), EMB_NO_INDEX);
  emb__free_effect_descriptor(detached);
  // One error each for the null descriptor, the emitter passed as an effect and the detached
  // effect.
  EXPECT_EQ(CountMessages("Emberloom error: emb__add_effect_to_stage"), 3u) << AllMessages();
  EXPECT_EQ(stage->effects.size, 0u);
}

// ---------------------------------------------------------------------------
// What an admitted effect holds

TEST_F(AdmissionTest, BuildsEmittersWithBanksAndResetState) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire", 3);
  // A non-zero range gives the random start something to vary over; the value is checked against
  // [0, 10) below.
  effect->noise_base_offset_range = 10.0f;
  effect->bookmarks[0].time = 250.0f;
  // Only the middle emitter gets the camera flag, so the checks after the loop can tell a flag
  // carried to its own emitter from one set on its neighbours.
  effect->children[1]->emitter_flags |= embEmitterFlag_orient_to_camera;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const emb_effect_instance &instance = Instance(stage, handle);
  EXPECT_EQ(instance.descriptor, effect);
  EXPECT_EQ(instance.library, library);
  EXPECT_EQ(instance.graph_sets, &library->graph_sets);
  EXPECT_EQ(instance.descriptor_flags, effect->effect_flags);
  // The whole word is compared, not one bit: an effect without warmup or user spawn locations must
  // carry no other state.
  EXPECT_EQ(instance.flags, embEffectState_emitters_built);
  EXPECT_EQ(instance.idle_allowance, 1000.0f);
  EXPECT_EQ(instance.override_word, -1);
  EXPECT_EQ(instance.emitter_count, 3u);
  EXPECT_EQ(instance.bookmarks[0], 250.0f);
  EXPECT_GE(instance.random_start, 0.0f);
  EXPECT_LT(instance.random_start, 10.0f);
  for (float m : instance.multipliers) EXPECT_EQ(m, 1.0f);

  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const emb_emitter_instance &e = *emitters[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.descriptor, effect->children[i]);
    // Emitters refer back to their effect by slot, not by full handle, hence the mask.
    EXPECT_EQ(e.effect, handle & 0xFFFF);
    EXPECT_EQ(e.salt, i);
    EXPECT_EQ(e.key, effect->children[i]->path_hash);
    // Banks are handed out in order on a new stage, so emitter i holds bank i. This would not hold
    // on a stage that had already played effects.
    EXPECT_EQ(e.bank, i);
    EXPECT_EQ(e.capture_bank, EMB_NO_INDEX);
    EXPECT_EQ(e.source_ribbon, EMB_NO_INDEX);
    EXPECT_EQ(e.gpu_record, EMB_NO_INDEX);
    // Other state bits may be set as well, as the camera bit is for emitter 1, so just this bit is
    // compared.
    EXPECT_EQ(e.state_flags & embEmitterState_new, embEmitterState_new);
    EXPECT_EQ(stage->particle_banks.banks[e.bank].capacity, 104u);
  }
  EXPECT_EQ(emitters[1]->state_flags & embEmitterState_face_camera, embEmitterState_face_camera);
  EXPECT_EQ(emitters[0]->state_flags & embEmitterState_face_camera, 0u);

  // Start values come from the stage's effect generator: equal seeds, equal values.
  emb_stage *other = MakeStage();
  // The first stage has already drawn values for the effect above. Seeding both stages right
  // before their adds puts the two generators at the same point; otherwise different draws would
  // be compared.
  emb_SetStageSeed(stage, 99);
  emb_SetStageSeed(other, 99);
  const uint32_t a = emb__add_effect_to_stage(stage, effect);
  const uint32_t b = emb__add_effect_to_stage(other, effect);
  EXPECT_EQ(Instance(stage, a).random_start, Instance(other, b).random_start);
}

TEST_F(AdmissionTest, WarmupIsQueuedWithTheLargerTarget) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire");
  effect->warmup_time = 500.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  // The size is asserted before the entry is read, since an empty queue would have no element 0.
  ASSERT_EQ(stage->warmup[0].size, 1u);
  EXPECT_EQ(stage->warmup[0][0].slot, handle & 0xFFFF);
  EXPECT_EQ(stage->warmup[0][0].target, 500.0f);
  EXPECT_TRUE(Instance(stage, handle).flags & embEffectState_warmup_queued);
  // Requests for a slot that is already queued merge into its entry. Starting from 500, a request
  // for 200 asks for less and one for 800 raises the target, so a single entry with 800 remains.
  emb__add_effect_to_warmup(stage, handle & 0xFFFF, 200.0f);
  emb__add_effect_to_warmup(stage, handle & 0xFFFF, 800.0f);
  ASSERT_EQ(stage->warmup[0].size, 1u);
  EXPECT_EQ(stage->warmup[0][0].target, 800.0f);
}

TEST_F(AdmissionTest, CaptureBanksAndOtherEmitterLinks) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire", 0);
  emb_effect_descriptor *source = Emitter(effect, "Source");
  source->property_flags |= embPropertyFlag_spawn_location_source;
  emb_effect_descriptor *follower = Emitter(effect, "Follower");
  ControlsOf(follower).emission_type = embEmissionType_other_emitter;
  // Links are made by path hash: the follower names its source by the hash, and the add resolves
  // it to the source's instance.
  ControlsOf(follower).paired_emitter_hash = source->path_hash;
  emb_effect_descriptor *orphan = Emitter(effect, "Orphan");
  emb_effect_descriptor *disabled = Emitter(effect, "DisabledSource");
  // The orphan's hash names a child that exists and is marked as a source but is disabled. No
  // instance is built for it, so there is nothing to link to.
  disabled->property_flags =
      (disabled->property_flags | embPropertyFlag_spawn_location_source) & ~embPropertyFlag_enabled;
  ControlsOf(orphan).emission_type = embEmissionType_other_emitter;
  ControlsOf(orphan).paired_emitter_hash = disabled->path_hash;

  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  // Four children, one of them disabled, give three instances: source at 0, follower at 1, orphan
  // at 2.
  ASSERT_EQ(emitters.size(), 3u);
  const uint32_t capture = emitters[0]->capture_bank;
  ASSERT_NE(capture, EMB_NO_INDEX);
  const emb_soa_buffer &bank = stage->capture_banks.banks[capture];
  EXPECT_EQ(bank.streams.size, 9u);
  EXPECT_EQ(bank.capacity, 104u);
  const emb_capture_bank_streams *streams = emb__capture_bank_streams(stage, capture);
  for (uint32_t s = 0; s < 9; ++s) EXPECT_NE(streams->stream[s], nullptr) << s;
  EXPECT_EQ(emitters[1]->capture_bank, capture);  // reads its source's bank
  EXPECT_EQ(emitters[2]->capture_bank, EMB_NO_INDEX);  // its source does not play
  // The follower shares its source's bank and the orphan gets none, so one bank serves the whole
  // effect.
  EXPECT_EQ(stage->capture_banks.banks.size, 1u);
}

TEST_F(AdmissionTest, SpawnOnRibbonLinksToItsSourceRibbon) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire", 0);
  emb_effect_descriptor *trail = Ribbon(effect, "Trail");
  // The trail is relative, and of its two spawners just "Sparks" is too. This separates the case
  // where both sides are relative from the one where only the ribbon is.
  trail->property_flags |= embPropertyFlag_spawn_location_source | embPropertyFlag_relative_position;
  emb_effect_descriptor *sparks = Emitter(effect, "Sparks");
  sparks->property_flags |= embPropertyFlag_relative_position;
  ControlsOf(sparks).emission_type = embEmissionType_spawn_on_ribbon;
  ControlsOf(sparks).paired_emitter_hash = trail->path_hash;
  emb_effect_descriptor *absolute = Emitter(effect, "Absolute");
  ControlsOf(absolute).emission_type = embEmissionType_spawn_on_ribbon;
  ControlsOf(absolute).paired_emitter_hash = trail->path_hash;

  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  ASSERT_EQ(stage->ribbon_emitters.size, 1u);
  const emb_ribbon_emitter_instance &ribbon = stage->ribbon_emitters[0];
  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 2u);
  // source_ribbon is an index into the stage's ribbon emitters, where the trail is the sole entry.
  EXPECT_EQ(emitters[0]->source_ribbon, 0u);
  EXPECT_EQ(emitters[0]->source_bucket_key, ribbon.bucket_key);
  EXPECT_EQ(emitters[0]->state_flags & embEmitterState_ribbon_relative, embEmitterState_ribbon_relative);
  EXPECT_EQ(emitters[1]->source_ribbon, 0u);
  // A relative ribbon alone does not set the state; the emitter spawning on it has to be relative
  // as well.
  EXPECT_EQ(emitters[1]->state_flags & embEmitterState_ribbon_relative, 0u);
  // Salts count particle and ribbon emitters together, in order.
  EXPECT_EQ(ribbon.salt, 0u);
  EXPECT_EQ(emitters[0]->salt, 1u);
  EXPECT_EQ(emitters[1]->salt, 2u);
}

TEST_F(AdmissionTest, RibbonEmittersShareBucketsBySegmentCount) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Trails", 0);
  emb_effect_descriptor *a = Ribbon(effect, "A");
  emb_effect_descriptor *b = Ribbon(effect, "B");
  emb_effect_descriptor *c = Ribbon(effect, "C");
  // Segment counts live in the library's property table, found through the descriptor's properties
  // index. They are set before the add because that is when the emitters are sorted into buckets.
  library->ribbon_properties[a->core.properties_index].ribbon_segment_count = 16;
  library->ribbon_properties[b->core.properties_index].ribbon_segment_count = 16;
  library->ribbon_properties[c->core.properties_index].ribbon_segment_count = 24;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  // Buckets are keyed by segment count: A and B share 16, C gets 24, so three emitters make two
  // buckets.
  ASSERT_EQ(stage->ribbon_buckets.Count(), 2u);
  const emb_ribbon_bucket *sixteen = stage->ribbon_buckets.Find(16);
  const emb_ribbon_bucket *twenty_four = stage->ribbon_buckets.Find(24);
  ASSERT_NE(sixteen, nullptr);
  ASSERT_NE(twenty_four, nullptr);
  // A bucket keeps separate emitter lists, picked by the same index as the stage's live effect
  // list.
  EXPECT_EQ(sixteen->emitters[stage->effect_list].size, 2u);
  EXPECT_EQ(twenty_four->emitters[stage->effect_list].size, 1u);
  EXPECT_EQ(sixteen->parameters[4], 16u);
  EXPECT_EQ(sixteen->parameters[5], 1u);
  EXPECT_EQ(sixteen->vertices_per_segment, 4u);
  EXPECT_EQ(sixteen->index_gap, 12u);
  EXPECT_EQ(sixteen->state, 2u);
  EXPECT_EQ(sixteen->ribbons.capacity, 16u);
  EXPECT_EQ(sixteen->ribbons.streams.size, 9u);
  // Nothing else was added to this stage, so its first three ribbon emitters are the ones of this
  // effect.
  for (uint32_t i = 0; i < 3; ++i) {
    const emb_ribbon_emitter_instance &r = stage->ribbon_emitters[i];
    EXPECT_EQ(r.effect, handle & 0xFFFF);
    EXPECT_NE(r.gpu_record, EMB_NO_INDEX);
    EXPECT_EQ(stage->ribbon_records[r.gpu_record].properties_index, r.properties);
  }
  EXPECT_EQ(Instance(stage, handle).ribbon_emitter_count, 3u);
}

TEST_F(AdmissionTest, ReusedSlotStartsWithAnEmptyStore) {
  // With a single effect slot, the second add has no choice but to reuse the first one's.
  emb_stage *stage = MakeStage(1);
  emb_effect_descriptor *effect = Effect("Fleet");
  // This flag makes the effect own a spawn location store; the store's reset on reuse is what the
  // test is about.
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  const uint32_t first = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(first, EMB_NO_INDEX);
  emb_spawn_location_store *store = Instance(stage, first).store;
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(Instance(stage, first).flags & embEffectState_owns_store);
  EXPECT_EQ(store->effect, first & 0xFFFF);
  // Three host locations, as emb_AddSpawnLocation would leave them.
  for (uint32_t i = 0; i < 3; ++i) store->host.push_back(emb_spawn_location{{0, 0, 0}, 4, 0x11});
  store->added.push_back(2);
  store->flags = embStoreFlag_pending | embStoreFlag_rotations;

  // The slot is retired (as the tick does) and taken by the next effect.
  {
    // effects_lock is held while emitters are removed and released before the next add.
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    emb__remove_effect_emitters(stage, first & 0xFFFF);
  }
  const uint32_t second = emb__add_effect_to_stage(stage, effect);
  ASSERT_EQ(second & 0xFFFF, first & 0xFFFF);
  // The slot is the same but the handle is not, so a handle kept from the retired effect cannot
  // pass for the new one.
  EXPECT_NE(second, first);
  // The store is taken over with its slot: same address, and still one store on the stage.
  EXPECT_EQ(Instance(stage, second).store, store);
  EXPECT_EQ(stage->stores.size, 1u);
  EXPECT_EQ(store->flags & embStoreFlag_pending, 0u);
  EXPECT_EQ(store->added.size, 0u);
  // The three old locations stay allocated and become free slots. The free list is used from its
  // back, so slot 0 has to be last in it.
  ASSERT_EQ(store->free_list.size, 3u);
  EXPECT_EQ(store->free_list.back(), 0u);  // slot 0 is taken first
  for (const emb_spawn_location &location : store->host) {
    // Raising the generation past the old 4 makes any reference to a location of the previous
    // effect stale.
    EXPECT_GT(location.generation, 4u);
    EXPECT_EQ(location.flags, 0u);
  }
}

// Building stops when memory runs out: the effect is refused whole and what
// it took goes back.
TEST_F(AdmissionTest, FailedBuildRefusesTheWholeEffect) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire", 3);
  Ribbon(effect, "Trail");
  // A first add with unlimited memory shows that the effect fits the stage, so refusals in the
  // loop come from the allocation budget.
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  emb_ClearStage(stage, 1);  // nothing pooled: the next add needs new banks
  struct Hook {
    // The budget is compared before it is decremented, so exactly that many allocations succeed:
    // with 2, the calls see 2 and 1 and pass, the third sees 0 and fails, and later ones see
    // negative values and fail too.
    static bool Allow(void *user, size_t, size_t) { return (*static_cast<int *>(user))-- > 0; }
  };
  bool refused_once = false;
  // Each round allows one allocation more than the last, which moves the failure step by step
  // through the build until an add succeeds. The bound of 200 merely keeps the loop finite.
  for (int allowed = 0; allowed < 200; ++allowed) {
    int budget = allowed;
    emb__set_container_allocation_hook(&Hook::Allow, &budget);
    const uint32_t handle = emb__add_effect_to_stage(stage, effect);
    // The hook is removed straight after the add: it points at this round's budget, which goes out
    // of scope, and the checks below should run with normal allocation.
    emb__set_container_allocation_hook(nullptr, nullptr);
    SCOPED_TRACE(allowed);
    const uint32_t live = stage->effect_lists[stage->effect_list].size;
    if (handle == EMB_NO_INDEX) {
      refused_once = true;
      ASSERT_EQ(live, 0u);
      // Every slot it took is free again.
      EXPECT_EQ(stage->free_emitters.size, stage->emitters.size);
      EXPECT_EQ(stage->free_ribbon_emitters.size, stage->ribbon_emitters.size);
      EXPECT_EQ(stage->free_effects.size, stage->effects.size);
      continue;
    }
    ASSERT_EQ(live, 1u);
    EXPECT_EQ(Instance(stage, handle).emitter_count, 3u);
    // An accepted effect must be complete: running short of memory may not leave an emitter in it
    // without a bank.
    for (const emb_emitter_instance *e : Emitters(stage, handle)) EXPECT_NE(e->bank, EMB_NO_INDEX);
    break;
  }
  // Guards the loop itself: had the first round succeeded, no failure path would have been
  // exercised.
  EXPECT_TRUE(refused_once);
}

// ---------------------------------------------------------------------------
// GPU emitters

class GpuAdmissionTest : public StageTest {
 protected:
  // Builds an effect whose emitters all ask for the GPU with the given ring capacity. The effect
  // spawns at user spawn locations, which gives it a store and avoids the CPU fallback for
  // relative particles.
  emb_effect_descriptor *GpuEffect(const char *name, uint32_t emitters, uint32_t capacity) {
    emb_effect_descriptor *effect = Effect(name, emitters);
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    for (emb_effect_descriptor *e : effect->children) {
      e->emitter_flags |= embEmitterFlag_run_on_gpu;
      e->core.gpu_capacity = capacity;
    }
    return effect;
  }
};

TEST_F(GpuAdmissionTest, WithoutAPoolTheTipComesOncePerStage) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = GpuEffect("Smoke", 2, 100);
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  // Two adds of two emitters make four fallbacks, yet one tip is expected.
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  EXPECT_EQ(CountMessages("Emberloom tip: \"Smoke\" has Run on GPU emitters but the stage has no "
                          "gpu_particle_capacity, so they run on the CPU."),
            1u)
      << AllMessages();
  EXPECT_EQ(stage->gpu_emitters.size, 0u);
  for (const emb_emitter_instance &e : stage->emitters) EXPECT_EQ(e.gpu_record, EMB_NO_INDEX);
}

TEST_F(GpuAdmissionTest, RingSizesAreMultiplesOf64) {
  // The third argument is the GPU pool's size in slots.
  emb_stage *stage = MakeStage(10, 0, 1024);
  // Ring sizes round up to the next multiple of 64 and never go below 64: 0 and 1 give 64, and 129
  // gives 3 * 64 = 192.
  EXPECT_EQ(emb__gpu_ring_slots(0), 64u);
  EXPECT_EQ(emb__gpu_ring_slots(1), 64u);
  EXPECT_EQ(emb__gpu_ring_slots(129), 192u);
  const uint32_t wanted[] = {65, 128, 64, 1};
  const uint32_t slots[] = {128, 128, 64, 64};
  emb_effect_descriptor *effect = GpuEffect("Smoke", 4, 0);
  for (uint32_t i = 0; i < 4; ++i) effect->children[i]->core.gpu_capacity = wanted[i];
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  // Rings are cut from the front of the pool one after another, so they start at 0, 128, 256 and
  // 320 and use 384 of the 1024 slots.
  uint32_t next_first = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(emitters[i]->gpu_record, EMB_NO_INDEX);
    const emb_gpu_emitter &record = stage->gpu_emitters[emitters[i]->gpu_record];
    // The record refers to its emitter by index in the stage's array, recovered here by pointer
    // subtraction.
    EXPECT_EQ(record.emitter, uint32_t(emitters[i] - stage->emitters.data));
    EXPECT_EQ(record.ring_slots, slots[i]);
    EXPECT_EQ(record.ring_first_slot, next_first);
    EXPECT_NE(record.ring_block, nullptr);
    EXPECT_GE(record.retire_ring.batches.capacity, 64u);
    EXPECT_EQ(record.properties, effect->children[i]->core.properties_index);
    next_first += slots[i];
  }
  EXPECT_TRUE(stage->flags & embStageFlag_gpu_resort);
  EXPECT_TRUE(Messages().empty()) << AllMessages();

  // Released rings go back to the pool and merge: the whole pool fits again.
  emb_ClearStage(stage, 0);
  effect->children[0]->core.gpu_capacity = 1024;
  // The other three go back to the CPU, since a ring of 1024 leaves nothing of the pool for them.
  for (uint32_t i = 1; i < 4; ++i) effect->children[i]->emitter_flags &= ~embEmitterFlag_run_on_gpu;
  const uint32_t again = emb__add_effect_to_stage(stage, effect);
  emitters = Emitters(stage, again);
  ASSERT_NE(emitters[0]->gpu_record, EMB_NO_INDEX);
  EXPECT_EQ(stage->gpu_emitters[emitters[0]->gpu_record].ring_slots, 1024u);
  EXPECT_EQ(stage->gpu_emitters[emitters[0]->gpu_record].ring_first_slot, 0u);
}

TEST_F(GpuAdmissionTest, EmittersThatMustStayOnTheCpuSaySoOnce) {
  emb_stage *stage = MakeStage(10, 0, 1024);
  emb_effect_descriptor *effect = Effect("Fire", 0);
  emb_effect_descriptor *source = Emitter(effect, "Source");
  source->property_flags |= embPropertyFlag_spawn_location_source;
  source->emitter_flags |= embEmitterFlag_run_on_gpu;
  emb_effect_descriptor *relative = Emitter(effect, "Relative");
  // Relative particles can run on the GPU just when the effect spawns at user spawn locations.
  // This effect comes from Effect, not GpuEffect, so that flag is not set.
  relative->property_flags |= embPropertyFlag_relative_position;
  relative->emitter_flags |= embEmitterFlag_run_on_gpu;
  for (int i = 0; i < 2; ++i) ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  EXPECT_EQ(CountMessages("Emberloom tip: \"Fire/Source\" is Run on GPU but runs on the CPU, because other "
                          "emitters spawn from it."),
            1u)
      << AllMessages();
  EXPECT_EQ(CountMessages("Emberloom tip: \"Fire/Relative\" is Run on GPU but runs on the CPU, because its "
                          "particles are relative and its effect doesn't spawn at user spawn locations."),
            1u)
      << AllMessages();
  // The pool had room, so the missing records are due to the emitters' own settings.
  EXPECT_EQ(stage->gpu_emitters.size, 0u);
}

TEST_F(GpuAdmissionTest, NoRingTipSaysWhetherTheFreeSlotsAreSplit) {
  emb_stage *stage = MakeStage(40, 0, 640);
  // Ten rings of 64 fill the pool; every second one is released again.
  emb_effect_descriptor *small = GpuEffect("Small", 1, 64);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 10; ++i) handles.push_back(emb__add_effect_to_stage(stage, small));
  {
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    // Releasing rings 0, 2, 4, 6 and 8 frees 5 * 64 = 320 slots in pieces of 64, with a live ring
    // between each two, so no pieces can merge.
    for (int i = 0; i < 10; i += 2) emb__remove_effect_emitters(stage, handles[i] & 0xFFFF);
  }
  ClearMessages();
  emb_effect_descriptor *big = GpuEffect("Big", 1, 128);
  const uint32_t handle = emb__add_effect_to_stage(stage, big);
  ASSERT_NE(handle, EMB_NO_INDEX);  // GPU problems never refuse an effect
  const emb_emitter_instance *emitter = Emitters(stage, handle)[0];
  // An emitter without a ring still gets a GPU record, with no slots and no block. That differs
  // from the CPU fallback, where there is no record at all.
  ASSERT_NE(emitter->gpu_record, EMB_NO_INDEX);
  EXPECT_EQ(stage->gpu_emitters[emitter->gpu_record].ring_slots, 0u);
  EXPECT_EQ(stage->gpu_emitters[emitter->gpu_record].ring_block, nullptr);
  EXPECT_TRUE(
      HasMessage("Emberloom tip: GPU emitter \"Big/Emitter0\" got no ring, so it won't spawn: it needs 128 "
                 "slots and 320 of the pool's 640 are free, but not in one range. Raise "
                 "gpu_particle_capacity."))
      << AllMessages();
  // Once per emitter; a need above the free total says no more than that.
  ASSERT_NE(emb__add_effect_to_stage(stage, big), EMB_NO_INDEX);
  EXPECT_EQ(CountMessages("got no ring"), 1u);
  // 1000 rounds up to 1024, more than the 320 free slots in total, so the tip leaves out the
  // remark about one range.
  emb_effect_descriptor *huge = GpuEffect("Huge", 1, 1000);
  ASSERT_NE(emb__add_effect_to_stage(stage, huge), EMB_NO_INDEX);
  EXPECT_TRUE(
      HasMessage("Emberloom tip: GPU emitter \"Huge/Emitter0\" got no ring, so it won't spawn: it needs 1024 "
                 "slots and 320 of the pool's 640 are free. Raise gpu_particle_capacity."))
      << AllMessages();
}

}  // namespace
