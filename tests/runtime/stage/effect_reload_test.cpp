// Reloading running effects in place: what an instance keeps, the emitters it
// gets from its edited descriptor, the end of one that no longer fits, and the
// reload of the effects drawing an image whose frame count was replaced.
#include "runtime/stage/tick_fixture.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "runtime/library/image_files.h"

namespace {

using ReloadTest = TickTest;

// Linear scan for a slot index. A hit means the slot went back to its pool and was not merely
// dropped from an effect's list.
bool Freed(const emb_vector<uint32_t> &free_list, uint32_t index) {
  return std::find(free_list.begin(), free_list.end(), index) != free_list.end();
}

TEST_F(ReloadTest, KeepsPlaceAndHostValuesAndBuildsEmittersFromTheEditedDescriptor) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Fountain", 1);
  // Set before the effect is added: with this flag the instance gets the location store that the
  // checks on `store` rely on.
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);

  emb_effect_instance &instance = Instance(stage, handle);
  // Odd values that a reset would not produce, so a field that was reset and not kept shows up.
  // `time` and `time_s` agree: 234.5 ms is 0.2345 s.
  instance.age = 1234.5;
  instance.time = 234.5;
  instance.time_s = 0.2345;
  const float position[3] = {1.0f, 2.0f, 3.0f};
  emb_SetEffectPositionVec3(stage, handle, position);
  // A unit quaternion (4 x 0.25 = 1) that differs from the identity. It is compared bit for bit
  // after the reload.
  const float rotation[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  std::memcpy(instance.rotation, rotation, sizeof rotation);
  // The setter's position is read back from `offset` further down. These two fields are written by
  // hand after the setter, so its call cannot overwrite them.
  instance.position[0] = 7.0f;
  instance.previous_position[1] = 8.0f;
  instance.overall_scale = 2.5f;
  instance.emitter_size[2] = 4.0f;
  int host_thing = 0;
  instance.user_data = &host_thing;
  // Two flags that must survive and one that must not, set together. A reload that kept the whole
  // word or cleared the whole word would fail either way.
  instance.flags |= embEffectState_keep_scale | embEffectState_keep_depth | embEffectState_fixed_transform;
  // Copied out first: `instance` refers to the very slot that the reload rewrites, so comparing it
  // with itself later would prove nothing.
  const double age = instance.age;
  const double time = instance.time;
  ASSERT_EQ(stage->emitters.size, 1u);
  ASSERT_NE(instance.store, nullptr);
  emb_spawn_location_store *store = instance.store;

  // The descriptor is edited while the instance runs. It grows from one emitter to two, and the
  // instance learns of that from the reload alone.
  Emitter(effect, "Added");
  Quiet(effect->children[1], 60.0f);
  // The caller holds the effects lock around a reload. std::mutex is not recursive, so the reload
  // must not lock it again.
  std::lock_guard<std::mutex> hold(stage->effects_lock);
  // The reload takes a slot, not a handle. The slot is the low 16 bits, so a handle of 0x00030005
  // would give slot 5.
  ASSERT_TRUE(emb__reload_effect_instance(stage, handle & 0xFFFF));

  EXPECT_EQ(emb__effect_slot_of_handle(stage, handle), handle & 0xFFFF) << "the handle still names it";
  EXPECT_EQ(std::memcmp(instance.rotation, rotation, sizeof rotation), 0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(instance.offset[i], position[i]);
  EXPECT_EQ(instance.position[0], 7.0f);
  EXPECT_EQ(instance.previous_position[1], 8.0f);
  EXPECT_EQ(instance.overall_scale, 2.5f);
  EXPECT_EQ(instance.emitter_size[2], 4.0f);
  EXPECT_EQ(instance.user_data, &host_thing);
  EXPECT_EQ(instance.age, age);
  EXPECT_EQ(instance.time, time);
  EXPECT_EQ(instance.time_s, 0.2345);
  EXPECT_EQ(instance.descriptor, effect);
  // Host overrides stay; other state (fixed transform) is the reset's.
  EXPECT_EQ(instance.flags & 0x84700u, uint32_t(embEffectState_keep_scale | embEffectState_keep_depth));
  EXPECT_FALSE(instance.flags & embEffectState_fixed_transform);
  EXPECT_FALSE(instance.flags & embEffectState_finished);
  EXPECT_TRUE(instance.flags & embEffectState_emitters_built);
  EXPECT_TRUE(instance.flags & embEffectState_owns_store);

  // Two fresh emitters of the edited descriptor; the old one went back.
  EXPECT_EQ(stage->emitters.size, 2u) << "the old slot is taken again";
  // One slot was released and two were taken: the freed one again and one new, which leaves two in
  // use and none free. Building before releasing would end with three slots and one of them free.
  EXPECT_EQ(stage->free_emitters.size, 0u);
  // Looked up after the reload, because the emitters that were there before it have been replaced.
  const std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
  ASSERT_EQ(emitters.size(), 2u);
  EXPECT_EQ(instance.emitter_count, 2u);
  EXPECT_EQ(emitters[0]->descriptor, effect->children[0]);
  EXPECT_EQ(emitters[1]->descriptor, effect->children[1]);
  for (emb_emitter_instance *e : emitters) {
    EXPECT_EQ(e->effect, handle & 0xFFFF);
    EXPECT_NE(e->bank, EMB_NO_INDEX);
    EXPECT_EQ(Bank(stage, e).count, 0u) << "the old particles went with the old emitter";
    EXPECT_TRUE(e->state_flags & embEmitterState_new);
  }
  // Both lists of each layer have to be empty, since the particles they could have ordered went
  // with the old emitter.
  for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
    EXPECT_EQ(instance.depth_lists[layer][0].size, 0u);
    EXPECT_EQ(instance.depth_lists[layer][1].size, 0u);
  }
  // The store stays the effect's and restarts its locations.
  EXPECT_EQ(instance.store, store);
  EXPECT_TRUE(store->flags & embStoreFlag_restart);
}

// Ticks on both sides of a reload show that rebuilt emitters join the normal update, with no
// further call from the host.
TEST_F(ReloadTest, TheStageRunsOnAfterAReload) {
  emb_stage *stage = Seeded();
  emb_effect_descriptor *effect = Still("Fountain", 2, 600.0f);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  for (int i = 0; i < 5; ++i) emb_UpdateStage(stage, 16.0);
  // The update is completed before the instance is read and reloaded, so neither meets a tick
  // still under way.
  emb_CompleteStageUpdate(stage);
  const double age = Instance(stage, handle).age;
  {
    // Held in a block of its own, because the stage ticks again below. The tests that keep the
    // lock to their end run no update after taking it.
    std::lock_guard<std::mutex> hold(stage->effects_lock);
    ASSERT_TRUE(emb__reload_effect_instance(stage, handle & 0xFFFF));
  }
  // Zero here means that the particles counted after the next ticks all come from the new
  // emitters.
  EXPECT_EQ(Particles(stage, handle), 0u);
  for (int i = 0; i < 5; ++i) emb_UpdateStage(stage, 16.0);
  emb_CompleteStageUpdate(stage);
  EXPECT_TRUE(Live(stage, handle));
  EXPECT_GT(Particles(stage, handle), 0u);
  // Both runs last 5 x 16 = 80 ms. An age that restarted at the reload would only get back to the
  // old value, and the strict comparison would fail.
  EXPECT_GT(Instance(stage, handle).age, age) << "its time goes on from where it was";
  EXPECT_EQ(Emitters(stage, handle).size(), 2u);
}

TEST_F(ReloadTest, AnEffectThatNoLongerFitsEndsWithoutEmitters) {
  emb_effect_descriptor *effect = Effect("Grows", 1);
  emb_effect_descriptor *small = Effect("Small", 1);
  // Room for three emitters in all. The two effects take one each, so one is free before the
  // reload.
  emb_stage *stage = MakeStage(10, 3);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  const uint32_t other = emb__add_effect_to_stage(stage, small);
  ASSERT_NE(handle, EMB_NO_INDEX);
  ASSERT_NE(other, EMB_NO_INDEX);
  // Remembered now, because the reload empties the list it is read from.
  const uint32_t old_emitter = Instance(stage, handle).emitter_lists[stage->effect_list][0];
  Emitter(effect, "Second");
  Emitter(effect, "Third");  // three needed, two free once its own is back

  std::lock_guard<std::mutex> hold(stage->effects_lock);
  // True although the effect ends: the result says that the slot held an effect to reload, not
  // that the effect goes on running.
  ASSERT_TRUE(emb__reload_effect_instance(stage, handle & 0xFFFF));
  const emb_effect_instance &instance = Instance(stage, handle);
  // Compared with the whole mask, so both bits have to be set. A plain truth test would pass with
  // one of them.
  EXPECT_EQ(instance.flags & 0x18u, 0x18u);
  EXPECT_FALSE(instance.flags & embEffectState_emitters_built);
  // Two of the three emitters would have fitted, yet none is kept: an effect is built whole or not
  // at all.
  EXPECT_EQ(instance.emitter_lists[stage->effect_list].size, 0u);
  EXPECT_EQ(instance.emitter_count, 0u);
  // The effect's own emitter goes back even though nothing replaces it, so a failed fit does not
  // leak the slot.
  EXPECT_TRUE(Freed(stage->free_emitters, old_emitter));
  EXPECT_EQ(Emitters(stage, other).size(), 1u) << "the other effect keeps its emitter";
  EXPECT_FALSE(Instance(stage, other).flags & embEffectState_finished);
}

TEST_F(ReloadTest, RibbonEmittersAndWarmUpAreTakenOverNotDoubled) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Trail", 1);
  // Ribbon emitters are kept in an array of their own, so this effect takes one slot in each of
  // the two arrays.
  Ribbon(effect, "Ribbon");
  // A warm-up time enters the effect in the stage's warm-up list, where a second reload could
  // enter it again.
  effect->warmup_time = 250.0f;
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  ASSERT_EQ(stage->warmup[0].size, 1u);
  ASSERT_EQ(stage->ribbon_emitters.size, 1u);

  std::lock_guard<std::mutex> hold(stage->effects_lock);
  // An entry or slot leaked by a reload raises a count from 1 to 2 in the first round. Later
  // rounds start from what a reload left behind, not from a fresh add.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(emb__reload_effect_instance(stage, handle & 0xFFFF));
    EXPECT_EQ(stage->warmup[0].size, 1u) << "round " << round;
    EXPECT_EQ(stage->warmup[0][0].slot, handle & 0xFFFF);
    // The ribbon emitter slot is released and taken again: one live in its bucket.
    uint32_t in_buckets = 0;
    // Summed over all buckets, because a stale entry might sit in a different bucket from the new
    // one. Old and new together would give 2.
    for (const emb_ribbon_bucket &bucket : stage->ribbon_buckets.values)
      in_buckets += bucket.emitters[stage->effect_list].size;
    EXPECT_EQ(in_buckets, 1u);
    // One slot in use and none free, round after round: the released slot is the one taken again.
    EXPECT_EQ(stage->ribbon_emitters.size, 1u);
    EXPECT_EQ(stage->free_ribbon_emitters.size, 0u);
    EXPECT_EQ(stage->emitters.size, 1u);
    EXPECT_EQ(stage->free_emitters.size, 0u);
  }
}

TEST_F(ReloadTest, GpuEmittersGiveTheirRingsBackBeforeTakingNewOnes) {
  emb_stage *stage = MakeStage(10, 0, 256);
  emb_effect_descriptor *effect = Effect("Smoke", 1);
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  effect->children[0]->emitter_flags |= embEmitterFlag_run_on_gpu;
  // A second ring of this size cannot exist beside the first. The reload has to release the old
  // ring before it asks for the new one, or the new emitter ends up without a ring.
  effect->children[0]->core.gpu_capacity = 256;  // the whole pool
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  ASSERT_NE(Emitters(stage, handle)[0]->gpu_record, EMB_NO_INDEX);

  std::lock_guard<std::mutex> hold(stage->effects_lock);
  // The second round proves that the first one left the pool whole, not just that the first ring
  // could be replaced.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(emb__reload_effect_instance(stage, handle & 0xFFFF));
    // Fetched again in each round, since the reload builds a new emitter with its own record
    // index.
    const emb_emitter_instance *emitter = Emitters(stage, handle)[0];
    ASSERT_NE(emitter->gpu_record, EMB_NO_INDEX);
    const emb_gpu_emitter &record = stage->gpu_emitters[emitter->gpu_record];
    EXPECT_NE(record.ring_block, nullptr) << "the pool was whole again";
    EXPECT_EQ(record.ring_slots, 256u);
    EXPECT_EQ(stage->gpu_emitters.size, 1u);
  }
}

// Covers each refusal: a slot out of range, no stage, and a descriptor that is another type,
// untagged or null. Each has to be found before anything is released.
TEST_F(ReloadTest, ASlotWithoutAnEffectDescriptorIsLeftAlone) {
  emb_stage *stage = MakeStage();
  emb_effect_descriptor *effect = Effect("Real", 1);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  emb_effect_instance &instance = Instance(stage, handle);
  std::lock_guard<std::mutex> hold(stage->effects_lock);
  EXPECT_FALSE(emb__reload_effect_instance(stage, 999999));
  EXPECT_FALSE(emb__reload_effect_instance(nullptr, 0));

  emb_effect_descriptor *emitter = effect->children[0];
  // The live instance is pointed at an emitter descriptor, which has the same C++ type. Only the
  // descriptor's own type field can tell the two apart.
  instance.descriptor = emitter;  // not an effect
  EXPECT_FALSE(emb__reload_effect_instance(stage, handle & 0xFFFF));
  // Aligned like a real descriptor, because the bytes are read through a pointer of that type.
  alignas(emb_effect_descriptor) unsigned char stranger[sizeof(emb_effect_descriptor)] = {};  // no descriptor tag
  instance.descriptor = reinterpret_cast<emb_effect_descriptor *>(stranger);
  EXPECT_FALSE(emb__reload_effect_instance(stage, handle & 0xFFFF));
  instance.descriptor = nullptr;
  EXPECT_FALSE(emb__reload_effect_instance(stage, handle & 0xFFFF));
  // The real descriptor is put back before the emitters are looked at. One emitter still built
  // shows that the refused reloads took nothing down.
  instance.descriptor = effect;
  EXPECT_EQ(Emitters(stage, handle).size(), 1u);
  EXPECT_TRUE(instance.flags & embEffectState_emitters_built);
}

// ---------------------------------------------------------------------------
// Replacing an image's frame count

class ReloadImageTest : public ReloadTest {
 protected:
  using Bytes = std::vector<uint8_t>;
  // XXH64 with seed 0 over the whole file. The image is registered under this number, and emitters
  // name it by the same number in `image_hash`.
  static uint64_t HashOf(const Bytes &bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

  // A 4-frame sheet (64 x 64 frames in a 128 x 128 file) registered as the
  // library reader does.
  uint64_t AddSheet() { return AddImage("sheet.png", image_files::MakePng(128, 128, 6, 1), 4, 64); }
  // A one-frame 16 x 16 image.
  uint64_t AddStill() { return AddImage("still.png", image_files::MakePng(16, 16, 6, 9), 1, 16); }

  // Registers the shape's bytes first and the image record second, both under one hash. The checks
  // are EXPECT, since ASSERT needs a function that returns void.
  uint64_t AddImage(const char *name, const Bytes &bytes, float frames, float frame_size) {
    emb_image_data record;
    // Zeroed before the name is set, as the memset would wipe it. The cast to void * keeps the
    // compiler from warning about a class with members of its own.
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.file_name.Set(name);
    record.hash = HashOf(bytes);
    record.frame_count = frames;
    record.frame_width = frame_size;
    record.frame_height = frame_size;
    record.format = embImageFormat_rgba;
    EXPECT_NE(emb__record_shape(library, record.hash, name, bytes.data(), bytes.size()), nullptr);
    EXPECT_NE(emb__add_shape(library, &record), nullptr);
    return record.hash;
  }
};

TEST_F(ReloadImageTest, EffectsDrawingAnImageWhoseFrameCountChangesAreReloaded) {
  const uint64_t sheet = AddSheet();
  emb_effect_descriptor *drawing = Effect("Drawing", 1);
  // Starts without emitters, so the inner effect becomes children[0] and "Plain" children[1]. The
  // sheet is drawn one level down, which a search of direct children alone would miss.
  emb_effect_descriptor *nested = Effect("Nested", 0);
  emb_effect_descriptor *inner = AddChild(nested, embDescriptorType_effect, "Inner");
  emb_effect_descriptor *deep = Emitter(inner, "Deep");
  Emitter(nested, "Plain");
  emb_effect_descriptor *plain = Effect("Plain", 1);
  const uint64_t still = AddStill();
  Controls(drawing->children[0]).image_hash = sheet;
  Controls(deep).image_hash = sheet;
  Controls(plain->children[0]).image_hash = still;
  Controls(nested->children[1]).image_hash = still;
  // Runs once the emitters name their images and before the effects are added, so that the
  // instances start with the sheet's 4 frames.
  emb__update_library_shapes(library, sheet);

  emb_stage *stage = MakeStage();
  emb_stage *second = MakeStage();
  const uint32_t a = emb__add_effect_to_stage(stage, drawing);
  const uint32_t b = emb__add_effect_to_stage(stage, nested);
  const uint32_t c = emb__add_effect_to_stage(stage, plain);
  const uint32_t d = emb__add_effect_to_stage(second, drawing);
  for (uint32_t h : {a, b, c, d}) ASSERT_NE(h, EMB_NO_INDEX);
  // The starting value: without it, the 2 checked at the end would not prove a change.
  ASSERT_EQ(Emitters(stage, a)[0]->transform.image_frame_count, 4.0f);
  // Marks that a reload wipes.
  for (emb_stage *s : {stage, second})
    for (emb_emitter_instance &e : s->emitters) e.age = 123.0;
  int host_thing = 0;
  Instance(stage, a).user_data = &host_thing;

  // Same frame count, new bytes: nothing is reloaded.
  const Bytes same = image_files::MakePng(128, 128, 6, 2);
  ASSERT_EQ(emb_ReimportShape(library, "sheet.png", same.data(), same.size(), 0, 0, nullptr, nullptr, nullptr), 0x8u);
  for (uint32_t h : {a, b, c}) EXPECT_EQ(Emitters(stage, h)[0]->age, 123.0);

  // 128 x 64 holds two frames of 64 x 64, half of the old sheet.
  const Bytes two = image_files::MakePng(128, 64, 6, 3);
  const uint32_t result =
      emb_ReimportShape(library, "sheet.png", two.data(), two.size(), 0, 2, nullptr, nullptr, nullptr);
  // Tests one bit, because the result may carry others. The comparison above takes the whole
  // value.
  ASSERT_TRUE(result & embReimport_frame_count_changed) << result;

  std::vector<emb_emitter_instance *> reloaded = Emitters(stage, a);
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(reloaded[0]->age, 0.0);
  EXPECT_EQ(reloaded[0]->transform.image_frame_count, 2.0f) << "built from the new image";
  EXPECT_EQ(Instance(stage, a).user_data, &host_thing);
  EXPECT_EQ(emb__effect_slot_of_handle(stage, a), a & 0xFFFF);
  EXPECT_EQ(Emitters(second, d)[0]->age, 0.0) << "every stage of the context";
  EXPECT_EQ(Emitters(stage, b)[0]->age, 0.0) << "an emitter of a nested effect draws it";
  // The control: this effect draws the still image, so its mark of 123 has to survive.
  EXPECT_EQ(Emitters(stage, c)[0]->age, 123.0) << "does not draw the image";
  EXPECT_FALSE(Instance(stage, c).flags & embEffectState_finished);
}

TEST_F(ReloadImageTest, OnlyEffectsOfTheEditedLibraryAreReloaded) {
  const uint64_t sheet = AddSheet();
  emb_effect_descriptor *mine = Effect("Mine", 1);
  Controls(mine->children[0]).image_hash = sheet;
  emb_effect_library *other = emb_CreateLibrary();
  ASSERT_NE(other, nullptr);
  emb_effect_descriptor *theirs = AddFullEffect(other, "Theirs");
  // A match by hash alone would reload this effect too, so the library has to be compared as well.
  ControlsOf(Emitter(theirs, "Spark")).image_hash = sheet;  // the same hash, another library

  emb_stage *stage = MakeStage();
  const uint32_t a = emb__add_effect_to_stage(stage, mine);
  const uint32_t b = emb__add_effect_to_stage(stage, theirs);
  // Marks both emitters. A rebuilt one starts again at age 0, while one left alone keeps 5.
  Emitters(stage, a)[0]->age = 5.0;
  Emitters(stage, b)[0]->age = 5.0;
  // Called without holding the effects lock, unlike the direct reload of a single instance in the
  // tests above.
  emb__reload_stage_effects_using_image(stage, library, sheet);
  EXPECT_EQ(Emitters(stage, a)[0]->age, 0.0);
  EXPECT_EQ(Emitters(stage, b)[0]->age, 5.0);
  // Not a stage, or no library: nothing happens.
  emb__reload_stage_effects_using_image(nullptr, library, sheet);
  emb__reload_stage_effects_using_image(stage, nullptr, sheet);
  EXPECT_EQ(Emitters(stage, b)[0]->age, 5.0);
  emb_FreeLibrary(other);
}

}  // namespace
