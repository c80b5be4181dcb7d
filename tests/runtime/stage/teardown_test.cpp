// Teardown: effects removed with their library, the release of GPU data, and
// what freeing leaves.
#include "runtime/stage/stage_fixture.h"

namespace {

using TeardownTest = StageTest;

// Stage holds the doomed effect twice and the kept one once, while untouched holds only the kept
// one. Freeing the first library must therefore change and flag just one stage.
TEST_F(TeardownTest, FreeingALibraryRemovesItsEffectsFromEveryStage) {
  emb_stage *stage = MakeStage();
  emb_stage *untouched = MakeStage();
  emb_effect_library *other = emb_CreateLibrary();
  ASSERT_NE(other, nullptr);
  emb_effect_descriptor *kept = AddFullEffect(other, "Kept");
  Emitter(kept, "Spark");

  emb_effect_descriptor *doomed = Effect("Doomed", 2);
  Ribbon(doomed, "Trail");
  // The warm-up time puts both doomed instances on the stage's warm-up list. The kept effect adds
  // no entry, so the list holds 2 and must drop to 0.
  doomed->warmup_time = 300.0f;
  doomed->effect_flags |= embEffectFlag_user_spawn_locations;
  const uint32_t first = emb__add_effect_to_stage(stage, doomed);
  const uint32_t survivor = emb__add_effect_to_stage(stage, kept);
  const uint32_t second = emb__add_effect_to_stage(stage, doomed);
  const uint32_t elsewhere = emb__add_effect_to_stage(untouched, kept);
  ASSERT_NE(first, EMB_NO_INDEX);
  ASSERT_NE(second, EMB_NO_INDEX);
  ASSERT_NE(survivor, EMB_NO_INDEX);
  ASSERT_EQ(stage->warmup[0].size, 2u);
  const uint32_t survivor_emitter = Instance(stage, survivor).emitter_lists[stage->effect_list][0];
  // Copied now because the descriptor must not be read once its library is freed; the pool lookup
  // below needs the key.
  const uint64_t doomed_key = doomed->children[0]->path_hash;

  emb_FreeLibrary(library);
  // Clears the fixture's pointer, which would otherwise dangle.
  library = nullptr;

  EXPECT_TRUE(stage->flags & embStageFlag_library_effects_removed);
  EXPECT_FALSE(untouched->flags & embStageFlag_library_effects_removed);
  // A handle carries its slot in the low 16 bits. Removed handles must resolve to no slot, the
  // others still to their own.
  EXPECT_EQ(emb__effect_slot_of_handle(stage, first), EMB_NO_INDEX);
  EXPECT_EQ(emb__effect_slot_of_handle(stage, second), EMB_NO_INDEX);
  EXPECT_EQ(emb__effect_slot_of_handle(stage, survivor), survivor & 0xFFFF);
  EXPECT_EQ(emb__effect_slot_of_handle(untouched, elsewhere), elsewhere & 0xFFFF);
  const emb_vector<emb_effect_entry> &list = stage->effect_lists[stage->effect_list];
  ASSERT_EQ(list.size, 1u);
  EXPECT_EQ(list[0].slot, survivor & 0xFFFF);
  // Removal must not renumber the survivor's emitter.
  EXPECT_EQ(Instance(stage, survivor).emitter_lists[stage->effect_list][0], survivor_emitter);
  EXPECT_EQ(stage->warmup[0].size, 0u);
  EXPECT_EQ(stage->free_effects.size, 2u);
  // Two doomed instances with two emitters each free 4 emitters; one ribbon each frees 2 ribbon
  // emitters and 2 records.
  EXPECT_EQ(stage->free_emitters.size, 4u);
  EXPECT_EQ(stage->free_ribbon_emitters.size, 2u);
  EXPECT_EQ(stage->free_ribbon_records.size, 2u);
  for (const emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) {
    EXPECT_EQ(bucket.emitters[0].size, 0u);
    EXPECT_EQ(bucket.emitters[1].size, 0u);
  }
  // Their banks wait in the pools, their stores are empty again.
  ASSERT_NE(stage->particle_banks.pools.Find(doomed_key), nullptr);
  // Both instances used the same emitter path, so two banks share this key.
  EXPECT_EQ(stage->particle_banks.pools.Find(doomed_key)->size, 2u);
  for (const emb_effect_instance &effect : stage->effects) {
    if (effect.store) {
      // A free list as long as the host array means that no entry is still taken.
      EXPECT_EQ(effect.store->free_list.size, effect.store->host.size);
    }
  }

  // The freed slots are taken again, with new generations.
  const uint32_t next = emb__add_effect_to_stage(stage, kept);
  // The slot freed last is reused first. The handle still differs, so the stale one cannot reach
  // the new instance.
  EXPECT_EQ(next & 0xFFFF, second & 0xFFFF);
  EXPECT_NE(next, second);
  // Both remaining instances, survivor and next, come from this library, so the list ends empty.
  emb_FreeLibrary(other);
  EXPECT_EQ(stage->effect_lists[stage->effect_list].size, 0u);
}

TEST_F(TeardownTest, ClearingGpuDataTwiceIsHarmless) {
  emb_stage *stage = MakeStage(10, 0, 512);
  emb_effect_descriptor *effect = Effect("Smoke", 2);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  for (emb_effect_descriptor *e : effect->children) {
    e->emitter_flags |= embEmitterFlag_run_on_gpu;
    // Two rings of 256 need all 512 slots, so a ring left allocated would leave no room for the
    // 512-slot block requested below.
    e->core.gpu_capacity = 256;
  }
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_EQ(stage->gpu_emitters.size, 2u);
  emb__clear_stage_gpu_data(stage);
  EXPECT_EQ(stage->gpu_emitters.size, 0u);
  EXPECT_FALSE(stage->flags & embStageFlag_gpu_resort);
  // The emitters outlive the clearing, so their indices into the emptied record array must be
  // reset.
  for (const emb_emitter_instance *e : Emitters(stage, handle)) EXPECT_EQ(e->gpu_record, EMB_NO_INDEX);
  emb__clear_stage_gpu_data(stage);
  EXPECT_NE(stage->gpu_pool, nullptr);
  // The pool is whole again.
  void *block = emb__allocate(stage->gpu_pool, 16, 512);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(emb__gpu_pool_range(block)->first, 0u);
  EXPECT_EQ(emb__gpu_pool_range(block)->slots, 512u);
  emb_Free(stage->gpu_pool, block);
  // Unlike clearing, this also gives up the pool, and the repeated call must cope with a null one.
  emb__free_gpu_emitters(stage);
  EXPECT_EQ(stage->gpu_pool, nullptr);
  emb__free_gpu_emitters(stage);
}

TEST_F(TeardownTest, ReleasingAGpuEmitterFreesItsRing) {
  emb_stage *stage = MakeStage(10, 0, 128);
  emb_effect_descriptor *effect = Effect("Smoke", 1);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  effect->children[0]->emitter_flags |= embEmitterFlag_run_on_gpu;
  // One ring fills the whole 128-slot pool, so a second emitter can get 128 slots only after the
  // first ring is returned.
  effect->children[0]->core.gpu_capacity = 128;
  const uint32_t a = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *emitter = Emitters(stage, a)[0];
  // Saved because the release resets the emitter's own index.
  const uint32_t record = emitter->gpu_record;
  ASSERT_NE(record, EMB_NO_INDEX);
  ASSERT_NE(stage->gpu_emitters[record].ring_block, nullptr);
  // Lowered first so that the check below proves the release itself raises it.
  stage->flags &= ~embStageFlag_gpu_resort;
  emb__release_gpu_emitter(stage, emitter);
  EXPECT_EQ(emitter->gpu_record, EMB_NO_INDEX);
  EXPECT_EQ(stage->gpu_emitters[record].emitter, EMB_NO_INDEX);
  EXPECT_EQ(stage->gpu_emitters[record].ring_block, nullptr);
  EXPECT_TRUE(stage->flags & embStageFlag_gpu_resort);
  ASSERT_EQ(stage->free_gpu_emitters.size, 1u);
  emb__release_gpu_emitter(stage, emitter);  // already released: nothing happens
  // A second entry for the same record would let two emitters claim it.
  EXPECT_EQ(stage->free_gpu_emitters.size, 1u);
  // The next GPU emitter takes the record and the whole pool back.
  const uint32_t b = emb__add_effect_to_stage(stage, effect);
  emb_emitter_instance *next = Emitters(stage, b)[0];
  EXPECT_EQ(next->gpu_record, record);
  EXPECT_EQ(stage->gpu_emitters[record].ring_slots, 128u);
}

}  // namespace
