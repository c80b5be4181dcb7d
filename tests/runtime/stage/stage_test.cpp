// Stages: the info defaults, the limits a stage resolves from its info,
// effect slots and handles, clearing, reclaiming and freeing.
#include "runtime/stage/stage_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using StageInfoTest = StageTest;

TEST_F(StageInfoTest, DefaultsAndDistanceOption) {
  emb_stage_info info;
  // Garbage goes in first so that a field emb_CreateStageInfo leaves unset shows up as 0xAB bytes
  // instead of passing by chance as zero.
  memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(emb_CreateStageInfo(&info, 0), &info);
  // The tick length is compared by its bit pattern, so a difference in the last binary place
  // fails, where a tolerant floating-point comparison would accept it.
  uint64_t bits;
  memcpy(&bits, &info.ms_per_tick, sizeof bits);
  EXPECT_EQ(bits, 0x4030AAAAAAAAAAABull);
  EXPECT_EQ(info.sprites_per_layer, 5000u);
  EXPECT_EQ(info.max_effects, 1000u);
  EXPECT_EQ(info.max_emitters, 0u);
  EXPECT_EQ(info.ribbon_segments, 32768u);
  EXPECT_EQ(info.ribbon_instances, 1000u);
  EXPECT_EQ(info.max_ribbon_emitters, 0u);
  EXPECT_EQ(info.particles_per_job, 4096u);
  EXPECT_EQ(info.gpu_particle_capacity, 0u);
  EXPECT_EQ(info.double_instance_buffers, 1);
  EXPECT_EQ(info.grow_instance_buffer, 1);
  EXPECT_EQ(info.effect_distance_order, 0);
  EXPECT_EQ(info.library_offsets, 0);

  // The option is a value and not a set of bits: 3 has its lowest bit set, yet only 1 turns
  // distance ordering on.
  for (uint32_t option : {0u, 2u, 3u})
    EXPECT_EQ(emb_CreateStageInfo(&info, option)->effect_distance_order, 0) << option;
  EXPECT_EQ(emb_CreateStageInfo(&info, 1)->effect_distance_order, 1);
}

// What emb_CreateStage makes of the info's limits.
struct LimitCase {
  // The first six numbers of a row go into the info; the six below are what the created stage must
  // hold. want_reserved is the capacity of the first instance buffer, counted in 48-byte elements,
  // and message says whether creation must report something.
  uint32_t max_effects, max_emitters, max_ribbon_emitters, gpu_capacity, sprites_per_layer, particles_per_job;
  uint32_t want_effects, want_emitters, want_ribbons, want_gpu, want_reserved, want_per_job;
  bool message;
};

TEST_F(StageInfoTest, ResolvedLimits) {
  // GPU capacities round up to a multiple of 64: 1 gives 64, 65 gives 128, 550000 gives 550016.
  // The sprite reserve is a multiple of 4 above the request, so 5 gives 8 and 5000 gives 5004, and
  // a request of 0 still reserves 8. Particles per job round down to a multiple of 4 but not below
  // 4: 4095 gives 4092 and 2 gives 4, both with a message, while 0 quietly selects 4096. Derived
  // emitter counts stop at 4096, so 65535 effects do not get three each.
  const LimitCase cases[] = {
      // defaults: 3 x effects emitters, effects ribbon emitters, no pool
      {1000, 0, 0, 0, 5000, 4096, 1000, 3000, 1000, 0, 5004, 4096, false},
      {10, 7, 3, 1, 5, 4096, 10, 7, 3, 64, 8, 4096, false},
      {10, 0, 0, 64, 0, 4096, 10, 30, 10, 64, 8, 4096, false},
      {10, 0, 0, 65, 7, 4096, 10, 30, 10, 128, 8, 4096, false},
      {10, 0, 0, 550000, 100000, 0, 10, 30, 10, 550016, 100004, 4096, false},
      // bounds of handles and particle ids
      {70000, 0, 0, 0, 5000, 4096, 65535, 4096, 65535, 0, 5004, 4096, true},
      {100, 5000, 0, 0, 5000, 4096, 100, 4096, 100, 0, 5004, 4096, true},
      {100, 0, 0, 0, 5000, 4095, 100, 300, 100, 0, 5004, 4092, true},
      {100, 0, 0, 0, 5000, 2, 100, 300, 100, 0, 5004, 4, true},
  };
  for (const LimitCase &c : cases) {
    // Messages of the previous row would otherwise count for this one, as the check at the end of
    // the loop only asks whether there are any.
    ClearMessages();
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.max_effects = c.max_effects;
    info.max_emitters = c.max_emitters;
    info.max_ribbon_emitters = c.max_ribbon_emitters;
    info.gpu_particle_capacity = c.gpu_capacity;
    info.sprites_per_layer = c.sprites_per_layer;
    info.particles_per_job = c.particles_per_job;
    info.double_instance_buffers = 0;
    emb_stage *stage = emb_CreateStage(&info);
    ASSERT_NE(stage, nullptr);
    SCOPED_TRACE(testing::Message() << "effects " << c.max_effects << " emitters " << c.max_emitters << " gpu "
                                    << c.gpu_capacity << " sprites " << c.sprites_per_layer);
    EXPECT_EQ(stage->info.max_effects, c.want_effects);
    EXPECT_EQ(stage->max_effects, c.want_effects);
    EXPECT_EQ(stage->info.max_emitters, c.want_emitters);
    EXPECT_EQ(stage->info.max_ribbon_emitters, c.want_ribbons);
    EXPECT_EQ(stage->info.gpu_particle_capacity, c.want_gpu);
    EXPECT_EQ(stage->gpu_pool != nullptr, c.want_gpu != 0);
    EXPECT_EQ(stage->instances[0].capacity, c.want_reserved);
    EXPECT_EQ(stage->instances[0].element_size, 48u);
    EXPECT_EQ(stage->instances[1].capacity, 0u);  // one buffer asked for
    EXPECT_EQ(stage->particles_per_job, c.want_per_job);
    EXPECT_EQ(stage->generations.size, c.want_effects);
    // The layer limit keeps the number as it was asked for, without the rounding of the reserve: a
    // request of 5 reserves 8 elements but leaves each layer at 5.
    for (uint32_t layer = 0; layer < 4; ++layer) EXPECT_EQ(stage->layer_capacity[layer], c.sprites_per_layer);
    // This checks both directions: a row that expects no message also fails when creation reports
    // one.
    EXPECT_EQ(!Messages().empty(), c.message) << AllMessages();
    emb_FreeStage(stage);
  }
}

TEST_F(StageInfoTest, RecordAndFlags) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 1);
  info.grow_instance_buffer = 0;
  emb_stage *stage = MakeStage(info);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->tag, 0x000171F8u);
  EXPECT_EQ(uintptr_t(stage) % 16, 0u);
  // The comparison covers the whole flag word, so it also proves that clearing
  // grow_instance_buffer left no flag behind. Double buffering comes from the defaults, distance
  // ordering from option 1.
  EXPECT_EQ(stage->flags, embStageFlag_double_buffers | embStageFlag_effect_distance_order);
  EXPECT_EQ(stage->instances[1].capacity, 5004u);
  EXPECT_FLOAT_EQ(stage->tick_cap, 240.0f);
  EXPECT_EQ(stage->configured_tick_ms, info.ms_per_tick);
  EXPECT_TRUE(emb__is_registered_stage(stage));
  EXPECT_EQ(stage->particle_banks.streams.bucket_size, 32u);
  EXPECT_EQ(stage->capture_banks.streams.bucket_size, 8u);
  // The arrays are reserved at creation for the resolved limits, three emitters for each of the
  // 1000 default effects. Only a lower bound is checked, so the containers may hold more.
  EXPECT_GE(stage->emitters.capacity, 3000u);
  EXPECT_GE(stage->effects.capacity, 1000u);
  // Generations start at 1, which makes the first handle of slot 0 equal to 0x10000 and not 0.
  for (uint32_t g : stage->generations) ASSERT_EQ(g, 1u);

  emb_stage *second = MakeStage();
  // Numbers are handed out in order of creation, so this holds only while no other stage is
  // created between the two.
  EXPECT_EQ(second->control.stage_number, stage->control.stage_number + 1);
}

TEST_F(StageInfoTest, SeedGivesSplitmixWords) {
  emb_stage *a = MakeStage();
  emb_stage *b = MakeStage();
  emb_SetStageSeed(a, 12345);
  emb_SetStageSeed(b, 12345);
  EXPECT_EQ(memcmp(a->effect_random, b->effect_random, 16), 0);
  EXPECT_EQ(memcmp(a->job_random, b->job_random, 16), 0);
  // Each call advances the state, so the order of the draws matters: the first two words belong to
  // the effect generator and the last two to the job generator. Seeding them the other way round
  // would change the results of every seeded stage.
  uint64_t state = 12345;
  uint64_t words[4];
  for (uint64_t &w : words) w = emb__splitmix64(&state);
  EXPECT_EQ(a->effect_random[0], words[0]);
  EXPECT_EQ(a->effect_random[1], words[1]);
  EXPECT_EQ(a->job_random[0], words[2]);
  EXPECT_EQ(a->job_random[1], words[3]);
}

// A stage nobody seeds draws from the clock's seed: its random states are
// never the all-zero pair, on which the job generator yields the same
// numbers every tick. Stages made a few milliseconds apart differ.
TEST_F(StageInfoTest, CreationSeedsTheRandomStates) {
  emb_stage *a = MakeStage();
  // The OR is zero only if both words are zero, so a single zero word is still accepted.
  EXPECT_TRUE(a->effect_random[0] | a->effect_random[1]);
  EXPECT_TRUE(a->job_random[0] | a->job_random[1]);
  const uint64_t first[2] = {a->job_random[0], a->job_random[1]};
  emb_stage *b = nullptr;
  // Two stages made within one step of the clock may share a seed, hence the wait and up to 50
  // tries. Each try's stage stays alive until the fixture's teardown.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    b = MakeStage();
    if (memcmp(b->job_random, first, sizeof first) != 0) break;
  }
  EXPECT_NE(memcmp(b->job_random, first, sizeof first), 0) << "a later stage has another seed";
  // The creation's seed is one emb_SetStageSeed would give: an explicit seed
  // still replaces it.
  emb_SetStageSeed(a, 12345);
  emb_SetStageSeed(b, 12345);
  EXPECT_EQ(memcmp(a->job_random, b->job_random, 16), 0);
}

// ---------------------------------------------------------------------------
// Creation failure and freeing

TEST_F(StageInfoTest, CreationFailsCleanlyWithoutMemory) {
  ExhaustPools();
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  EXPECT_EQ(emb_CreateStage(&info), nullptr);
  EXPECT_TRUE(HasMessage("Emberloom error: emb_CreateStage")) << AllMessages();
  ReleasePools();
  // The test made no other stage, so a count above zero would mean that the failed one stayed
  // registered.
  EXPECT_EQ(emb__registered_stage_count(), 0u);
}

// Every allocation after the first n fails: whichever array the stage does
// not get, creation fails whole and leaves nothing behind.
TEST_F(StageInfoTest, CreationFailingAtEveryArrayLeavesNothing) {
  struct Hook {
    // The old value is tested before the decrement: a budget of 0 refuses the first allocation,
    // and a budget of 3 grants three and refuses all later ones, as the counter then stays at or
    // below zero.
    static bool Allow(void *user, size_t, size_t) { return (*static_cast<int *>(user))-- > 0; }
  };
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  // With a capacity set, the GPU pool is also among the things a failing creation has to undo.
  info.gpu_particle_capacity = 1000;
  // The budget grows by one each round, which moves the point of failure one allocation further.
  // The first budget that is enough yields a stage, and the loop ends there.
  for (int allowed = 0; allowed < 40; ++allowed) {
    int budget = allowed;
    emb__set_container_allocation_hook(&Hook::Allow, &budget);
    emb_stage *stage = emb_CreateStage(&info);
    // The hook holds the address of a variable local to this round and would go on refusing
    // allocations, so it is removed before the result is looked at.
    emb__set_container_allocation_hook(nullptr, nullptr);
    if (stage) {
      emb_FreeStage(stage);
      break;
    }
    EXPECT_EQ(emb__registered_stage_count(), 0u) << allowed;
  }
}

TEST_F(StageInfoTest, FreeingUnregistersAndRejectsStalePointers) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.gpu_particle_capacity = 4096;
  emb_stage *stage = emb_CreateStage(&info);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(emb__registered_stage_count(), 1u);
  emb_FreeStage(stage);
  EXPECT_EQ(emb__registered_stage_count(), 0u);
  emb_FreeStage(nullptr);
  // This integer was never created as a stage, so the call has to end in an error message.
  int not_a_stage = 0;
  emb_FreeStage(reinterpret_cast<emb_stage *>(&not_a_stage));
  EXPECT_TRUE(HasMessage("Emberloom error: emb_FreeStage was given")) << AllMessages();
}

TEST_F(StageInfoTest, EndOfRuntimeFreesStagesLeftAlive) {
  emb_effect_descriptor *effect = Effect("Fire", 2);
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  emb_stage *stage = emb_CreateStage(&info);  // left to emb_EndEmberloom
  ASSERT_NE(stage, nullptr);
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  // The library goes first, while its effect is still on the stage, which is the reverse of the
  // fixture's usual order. Clearing the pointer keeps the teardown from freeing the library again.
  emb_FreeLibrary(library);
  library = nullptr;
  // The fixture's teardown ends the runtime and checks for leaks.
}

// ---------------------------------------------------------------------------
// Slots and handles

TEST_F(StageTest, HandlesCarryTheSlotGeneration) {
  emb_stage *stage = MakeStage(3);
  emb_effect_descriptor *effect = Effect("Fire");
  const uint32_t a = emb__add_effect_to_stage(stage, effect);
  const uint32_t b = emb__add_effect_to_stage(stage, effect);
  // The upper 16 bits hold the generation and the lower 16 the slot, so the second handle is
  // 0x10001: generation 1, slot 1.
  EXPECT_EQ(a, 1u << 16 | 0u);
  EXPECT_EQ(b, 1u << 16 | 1u);
  EXPECT_EQ(emb__effect_slot_of_handle(stage, a), 0u);
  EXPECT_EQ(emb__effect_slot_of_handle(stage, b), 1u);
  EXPECT_EQ(emb__effect_slot_of_handle(stage, EMB_NO_INDEX), EMB_NO_INDEX);
  EXPECT_EQ(emb__effect_slot_of_handle(stage, 2u << 16 | 0u), EMB_NO_INDEX);  // wrong generation
  EXPECT_EQ(emb__effect_slot_of_handle(stage, 1u << 16 | 2u), EMB_NO_INDEX);  // slot not in use
}

TEST_F(StageTest, SlotsComeFromTheFreeListLastInFirstOut) {
  emb_stage *stage = MakeStage(4);
  // The slot function is called directly here, so the test takes the lock itself. It is held to
  // the end of the test, and as a std::mutex cannot be locked twice by one thread, nothing called
  // below may lock it again.
  std::lock_guard<std::mutex> hold(stage->effects_lock);
  EXPECT_EQ(emb__get_effect_slot(stage).slot, 0u);
  EXPECT_EQ(emb__get_effect_slot(stage).slot, 1u);
  // Leftover counts are planted in slot 1 to show that handing the slot out again zeroes them.
  stage->effects[1].layer_sprites[2] = 7;
  stage->effects[1].sprites = 9;
  // Slots 1 and 0 are put on the free list by hand, so 0 comes back first. The entry of slot 1
  // keeps its distance of 4.5, but its order key goes from 3 to 0. With the list empty, the unused
  // slots 2 and 3 follow, and then the limit of 4 is reached.
  stage->free_effects.push_back({1, 4.5f, 3});
  stage->free_effects.push_back({0, 0.0f, 0});
  emb_effect_entry entry = emb__get_effect_slot(stage);
  EXPECT_EQ(entry.slot, 0u);
  entry = emb__get_effect_slot(stage);
  EXPECT_EQ(entry.slot, 1u);
  EXPECT_FLOAT_EQ(entry.distance, 4.5f);
  EXPECT_EQ(entry.order_key, 0u);
  EXPECT_EQ(stage->effects[1].layer_sprites[2], 0u);
  EXPECT_EQ(stage->effects[1].sprites, 0u);
  EXPECT_EQ(emb__get_effect_slot(stage).slot, 2u);
  EXPECT_EQ(emb__get_effect_slot(stage).slot, 3u);
  EXPECT_EQ(emb__get_effect_slot(stage).slot, EMB_NO_INDEX);  // every slot in use
}

TEST_F(StageTest, RibbonRecordSlotsAreReused) {
  emb_stage *stage = MakeStage();
  EXPECT_EQ(emb__get_free_emitter_buffer_slot(stage), 0u);
  EXPECT_EQ(emb__get_free_emitter_buffer_slot(stage), 1u);
  // The planted age shows that a reused record is reset, and the size of 2 below that reuse does
  // not grow the array.
  stage->ribbon_records[0].age = 5.0f;
  stage->free_ribbon_records.push_back(0);
  EXPECT_EQ(emb__get_free_emitter_buffer_slot(stage), 0u);
  EXPECT_EQ(stage->ribbon_records[0].age, 0.0f);
  EXPECT_EQ(stage->ribbon_records.size, 2u);
}

// ---------------------------------------------------------------------------
// Clearing and reclaiming

TEST_F(StageTest, ClearMakesHandlesStaleAndReusesSlotZero) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire", 2);
  Ribbon(effect, "Trail");
  std::vector<uint32_t> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(emb__add_effect_to_stage(stage, effect));
  // The second round checks the handle added after the first clear, so both ways of clearing must
  // retire handles. Slot 0 is taken again each time, and only its generation tells the new handle
  // from the old one.
  for (uint32_t free_all : {0u, 1u}) {
    emb_ClearStage(stage, free_all);
    for (uint32_t h : handles) EXPECT_EQ(emb__effect_slot_of_handle(stage, h), EMB_NO_INDEX) << free_all;
    EXPECT_EQ(stage->effects.size, 0u);
    EXPECT_EQ(stage->emitters.size, 0u);
    EXPECT_EQ(stage->ribbon_emitters.size, 0u);
    EXPECT_EQ(stage->effect_lists[stage->effect_list].size, 0u);
    EXPECT_EQ(stage->ribbon_buckets.Count(), 0u);
    EXPECT_EQ(stage->free_effects.size, 0u);
    const uint32_t again = emb__add_effect_to_stage(stage, effect);
    EXPECT_EQ(again & 0xFFFF, 0u);
    EXPECT_NE(again, handles[0]);
    handles = {again};
  }
}

TEST_F(StageTest, ClearWithoutFreeingPoolsTheBanks) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire", 2);
  emb_effect_descriptor *source = effect->children[0];
  // The flag gives this emitter a capture bank besides its particle bank, and it has to be set
  // before the effect is added, when its emitters are built.
  source->property_flags |= embPropertyFlag_spawn_location_source;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 2u);
  // The bank numbers are copied out now because the emitter pointers refer to the stage's emitter
  // array, which the clear empties.
  const uint32_t bank0 = emitters[0]->bank, bank1 = emitters[1]->bank, capture = emitters[0]->capture_bank;
  // The planted count must be zeroed by the clear, and the planted stage time must reappear as the
  // time stamp of the pooled banks.
  stage->particle_banks.banks[bank0].count = 17;
  stage->stage_time = 250.0;
  emb_ClearStage(stage, 0);
  EXPECT_EQ(stage->particle_banks.banks.size, 2u);
  EXPECT_EQ(stage->particle_banks.banks[bank0].count, 0u);
  // Pools are keyed by the path hash of the emitter's descriptor. Each emitter therefore finds its
  // own bank again when the same effect is added later.
  const emb_bank_pool *pool0 = stage->particle_banks.pools.Find(source->path_hash);
  const emb_bank_pool *pool1 = stage->particle_banks.pools.Find(effect->children[1]->path_hash);
  ASSERT_NE(pool0, nullptr);
  ASSERT_NE(pool1, nullptr);
  ASSERT_EQ(pool0->size, 1u);
  EXPECT_EQ(pool0->data[0].bank, bank0);
  EXPECT_EQ(pool0->data[0].time, 250.0);
  EXPECT_EQ(pool1->data[0].bank, bank1);
  const emb_bank_pool *captures = stage->capture_banks.pools.Find(source->path_hash);
  ASSERT_NE(captures, nullptr);
  EXPECT_EQ(captures->data[0].bank, capture);

  // The same effect takes its banks back.
  const uint32_t again = emb__add_effect_to_stage(stage, effect);
  emitters = Emitters(stage, again);
  EXPECT_EQ(emitters[0]->bank, bank0);
  EXPECT_EQ(emitters[1]->bank, bank1);
  EXPECT_EQ(emitters[0]->capture_bank, capture);
  EXPECT_EQ(stage->particle_banks.banks.size, 2u);

  // Clearing with the second argument set drops the banks and their pools instead of keeping them
  // for reuse.
  emb_ClearStage(stage, 1);
  EXPECT_EQ(stage->particle_banks.banks.size, 0u);
  EXPECT_EQ(stage->capture_banks.banks.size, 0u);
  EXPECT_EQ(stage->particle_banks.pools.Count(), 0u);
}

TEST_F(StageTest, ClearResetsCountersAndFlags) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire");
  effect->warmup_time = 100.0f;
  emb__add_effect_to_stage(stage, effect);
  ASSERT_EQ(stage->warmup[0].size, 1u);
  // No update runs in this test, so the flags and counters are set by hand to give the clear
  // something to reset.
  stage->flags |= embStageFlag_library_effects_removed | embStageFlag_warming | embStageFlag_no_output |
                  embStageFlag_last_no_output;
  stage->pending_time = 5.0;
  stage->last_final_time = 16.0;
  stage->non_output_seconds = 1.0;
  stage->sprite_count = 40;
  stage->layer_counts[1] = 4;
  stage->instances[0].size = 3;
  emb_ClearStage(stage, 0);
  EXPECT_EQ(stage->flags & (embStageFlag_library_effects_removed | embStageFlag_warming | embStageFlag_no_output |
                            embStageFlag_last_no_output),
            0u);
  // Flags that come from the stage's info must survive; a clear that zeroed the whole word would
  // switch double buffering off.
  EXPECT_EQ(stage->flags & embStageFlag_double_buffers, embStageFlag_double_buffers);
  EXPECT_EQ(stage->warmup[0].size, 0u);
  EXPECT_EQ(stage->pending_time, 0.0);
  EXPECT_EQ(stage->last_final_time, 0.0);
  EXPECT_EQ(stage->non_output_seconds, 0.0);
  EXPECT_EQ(stage->sprite_count, 0u);
  EXPECT_EQ(stage->layer_counts[1], 0u);
  EXPECT_EQ(stage->instances[0].size, 0u);
}

TEST_F(StageTest, ReclaimKeepsBufferBytesAsSpriteInstances) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Fire");
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  emb__add_effect_to_stage(stage, effect);
  ASSERT_EQ(stage->stores.size, 1u);
  // The size is kept in bytes because the element size changes below. As 48 is four times 12, the
  // conversion is exact: 68 sprites are 3264 bytes, or 272 elements of 12 bytes, and reclaiming
  // must arrive at 68 again.
  const uint32_t bytes = stage->instances[0].capacity * 48;
  // A recording may have used the buffer with 12-byte elements.
  stage->instances[0].element_size = 12;
  stage->instances[0].capacity = bytes / 12;
  stage->instances[0].size = 5;
  emb_ReclaimStage(stage);
  EXPECT_EQ(stage->instances[0].element_size, 48u);
  EXPECT_EQ(stage->instances[0].capacity * 48, bytes);
  EXPECT_EQ(stage->instances[0].size, 0u);
  EXPECT_EQ(stage->stores.size, 0u);
  EXPECT_EQ(stage->effects.size, 0u);
  // A reclaimed stage has to stay usable and take effects without being created anew.
  EXPECT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
}

// A stage with every kind of content, freed and cleared in every order,
// leaves nothing behind (the fixture's leak check).
TEST_F(StageTest, FullStageLeavesNothingBehind) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.gpu_particle_capacity = 2048;
  emb_stage *stage = emb_CreateStage(&info);
  ASSERT_NE(stage, nullptr);
  emb_effect_descriptor *effect = Effect("Everything", 2);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  effect->warmup_time = 50.0f;
  effect->children[0]->property_flags |= embPropertyFlag_spawn_location_source;
  // The second emitter runs on the GPU. Three effects with a capacity of 100 each fit into the
  // stage's 2048, so no add should fail for lack of space.
  effect->children[1]->emitter_flags |= embEmitterFlag_run_on_gpu;
  effect->children[1]->core.gpu_capacity = 100;
  Ribbon(effect, "Trail");
  for (int i = 0; i < 3; ++i) ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  EXPECT_EQ(stage->gpu_emitters.size, 3u);
  EXPECT_EQ(stage->stores.size, 3u);
  // The stage is refilled after the clear and again after the reclaim, so each step works on live
  // content, and the final free still finds an effect on the stage.
  emb_ClearStage(stage, 0);
  for (int i = 0; i < 2; ++i) ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  emb_ReclaimStage(stage);
  ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  emb_FreeStage(stage);
  EXPECT_EQ(emb__registered_stage_count(), 0u);
}

}  // namespace
