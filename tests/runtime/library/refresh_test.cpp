// Library refresh passes: emitter simulation flag words, image bindings and
// shape indexes, GPU-emitter settings, record getters and the per-index cache.
#include "runtime/library/library_fixture.h"

#include <cmath>

#include "library/paths_internal.h"
#include "lookup/lookup_internal.h"

namespace {

using RefreshTest = LibraryTest;

// Path record behind the descriptor's path_index, as a reference into the library's own array. The
// result of at() is dereferenced straight away, so call this only for an emitter whose path record
// exists, such as one made by AddFullEmitter.
emb_emitter_path &PathRecordOf(emb_effect_descriptor *d) { return *d->library->emitter_paths.at(d->core.path_index); }

// ---------------------------------------------------------------------------
// Simulation flag words

struct FlagCase {
  const char *name;
  uint32_t emitter_flags;  // replaces the created 0x30
  uint32_t property_flags;  // added to the created 0x50
  uint32_t emission_type;
  // Makes a difference only in the rows that set both property bit 0x4 and emitter bit 0x40: there
  // 0 (no limit) adds 0x40000000 and 2 does not.
  int32_t single_shot_limit;
  // Bit 0 gives 0x200000 and the other bits used here give 0x1000: 1 yields the first alone, 3
  // yields both, and 194 (binary 11000010) the second alone. With emitter flag 0x4000 set, 194 no
  // longer adds 0x1000.
  uint32_t angle_setting;
  uint32_t end_behaviour;
  // Values 1 and 3 bring 0x1000000. Together with emitter flag 0x4000, values 0 and 1 bring
  // 0x10000000, so value 1 yields both bits and value 2 neither.
  uint32_t billboard;
  // Counts only above zero: on a path, 0.5 adds 0x8000000, while 0 and -0.5 leave that bit out.
  float rotation_range;
  // The whole word, compared for equality, so a stray extra bit fails a row just as a lost one
  // does.
  uint32_t want;
};

// Rows without emitter flag 0x8 expect 0x200; with it, line and path rows expect 0x2000 instead,
// and the area row expects neither. End behaviour 0 adds 0x8000, 1 adds 0x10000 and 2 adds
// nothing; Loop on a line with edge traversal also adds 0x40000. Emitter flag 0x20 is carried over
// as it is, which is why it shows only in the defaults row, the one row that sets it.
const FlagCase kFlagCases[] = {
    // Created emitter: "lifetime_uniform_size", no edge traversal, angle setting 194, Loop.
    {"defaults", 0x30, 0, 0, 0, 194, 0, 0, 0.0f, 0x20 | 0x200 | 0x1000 | 0x8000},
    {"path, edge traversal, Kill", 0x8, 0, 6, 0, 194, 1, 0, 0.0f, 0x2000 | 0x2000000 | 0x10000 | 0x1000},
    {"line, edge traversal, Loop", 0x8, 0, 2, 0, 194, 0, 0, 0.0f, 0x2000 | 0x40000 | 0x8000 | 0x1000},
    {"line, edge traversal, Let Free", 0x8, 0, 2, 0, 194, 2, 0, 0.0f, 0x2000 | 0x1000},
    {"area, edge traversal", 0x8, 0, 1, 0, 194, 1, 0, 0.0f, 0x10000 | 0x1000},
    {"path without edge traversal", 0, 0, 6, 0, 194, 2, 0, 0.0f, 0x200 | 0x2000000 | 0x1000},
    {"align roll", 0, 0, 0, 0, 1, 2, 0, 0.0f, 0x200 | 0x200000},
    {"align roll with others", 0, 0, 0, 0, 3, 2, 0, 0.0f, 0x200 | 0x200000 | 0x1000},
    {"relative angle, billboard 0", 0x4000, 0, 0, 0, 194, 2, 0, 0.0f, 0x200 | 0x10000000},
    {"relative angle, billboard 1", 0x4000, 0, 0, 0, 194, 2, 1, 0.0f, 0x200 | 0x10000000 | 0x1000000},
    {"relative angle, billboard 2", 0x4000, 0, 0, 0, 194, 2, 2, 0.0f, 0x200},
    {"billboard 3", 0, 0, 0, 0, 194, 2, 3, 0.0f, 0x200 | 0x1000 | 0x1000000},
    {"single", 0, 0x4, 0, 5, 194, 2, 0, 0.0f, 0x100 | 0x200 | 0x1000},
    {"single, wrap, no limit", 0x40, 0x4, 0, 0, 194, 2, 0, 0.0f, 0x100 | 0x200 | 0x1000 | 0x40000000},
    {"single, wrap, a limit", 0x40, 0x4, 0, 2, 194, 2, 0, 0.0f, 0x100 | 0x200 | 0x1000},
    {"wrap without single", 0x40, 0, 0, 0, 194, 2, 0, 0.0f, 0x200 | 0x1000},
    {"rotating path", 0, 0, 6, 0, 194, 2, 0, 0.5f, 0x200 | 0x1000 | 0x2000000 | 0x8000000},
    {"negative rotation range", 0, 0, 6, 0, 194, 2, 0, -0.5f, 0x200 | 0x1000 | 0x2000000},
};

// One emitter serves all rows, so the loop must write every field that a row can vary; a field
// left out would leak its value from the row before.
TEST_F(RefreshTest, SimulationFlagWordsFollowTheEmittersSettings) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddFullEffect(library, "Fire");
  emb_effect_descriptor *emitter = AddFullEmitter(effect, "Sparks", 0);
  for (const FlagCase &c : kFlagCases) {
    SCOPED_TRACE(c.name);
    // The last row writes 0 here, and the check after the loop relies on that value. A new last
    // row with other flags needs that check changed too.
    emitter->emitter_flags = c.emitter_flags;
    emitter->property_flags = 0x50 | c.property_flags;
    ControlsOf(emitter).emission_type = c.emission_type;
    ControlsOf(emitter).single_shot_limit = c.single_shot_limit;
    PropertiesOf(emitter).angle_setting = c.angle_setting;
    PropertiesOf(emitter).end_behaviour = c.end_behaviour;
    ParticleOf(emitter).flags = c.billboard | 0x10;  // other particle flags do not count
    PathRecordOf(emitter).rotation_range = c.rotation_range;
    // Fills the word with unrelated bits first, so the comparison fails if the update merges into
    // the old word instead of replacing it.
    emb__set_emitter_simulation_flags(emitter, 0xDEADBEEF);
    emb__update_emitter_flag_word(emitter);
    EXPECT_EQ(emb__emitter_simulation_flags(emitter), c.want) << std::hex << emb__emitter_simulation_flags(emitter);
  }
  // The word is kept apart from the settings it is derived from.
  EXPECT_EQ(emitter->emitter_flags, 0u);
  emb_FreeLibrary(library);
}

TEST_F(RefreshTest, RecordsAnEmitterLacksAddNoBits) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddFullEffect(library, "Fire");
  emb_effect_descriptor *bare = AddChild(effect, embDescriptorType_emitter, "Bare");
  // An index of 0 would look like a valid record number, so the emitter is told explicitly that it
  // has no particle properties.
  bare->core.particle_properties_index = EMB_NO_INDEX;
  // Of these bits only 0x20 reaches the word by itself. 0x8 and 0x4000 take effect together with
  // settings held in records, which this emitter lacks. Property bit 0x4 needs no record and gives
  // 0x100.
  bare->emitter_flags = 0x8 | 0x20 | 0x4000;
  bare->property_flags |= 0x4;
  emb__update_emitter_flag_word(bare);
  EXPECT_EQ(emb__emitter_simulation_flags(bare), 0x20u | 0x100u);

  // Record indexes past the arrays are no records either.
  bare->core.spawn_controls_index = 4000;
  // Far beyond the few records this test creates, so the lookup has to compare against the array
  // size and not just against EMB_NO_INDEX.
  bare->core.properties_index = 4000;
  bare->core.path_index = 4000;
  emb__update_emitter_flag_word(bare);
  EXPECT_EQ(emb__emitter_simulation_flags(bare), 0x20u | 0x100u);
  emb_FreeLibrary(library);
}

TEST_F(RefreshTest, OnlyParticleEmittersKeepAFlagWord) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddFullEffect(library, "Fire");
  emb_effect_descriptor *emitter = AddFullEmitter(effect, "Sparks", 0);
  emb_effect_descriptor *ribbon = AddFullRibbon(effect, "Trail");
  emb_effect_descriptor *sub = AddChild(effect, embDescriptorType_effect, "Sub");
  emb_effect_descriptor *deep = AddFullEmitter(sub, "Deep", 0);
  // An edge traversal bit on a ribbon must not produce a word: the ribbon's is expected to become
  // 0.
  ribbon->emitter_flags = 0x8;
  // 0x77 matches none of the words expected from an update, so a descriptor that still reads 0x77
  // was not visited, while 0 means it was visited and cleared.
  for (emb_effect_descriptor *d : {effect, emitter, ribbon, sub, deep}) emb__set_emitter_simulation_flags(d, 0x77);

  emb__update_emitters_flags(effect);
  EXPECT_EQ(emb__emitter_simulation_flags(ribbon), 0u);
  EXPECT_EQ(emb__emitter_simulation_flags(emitter), 0x20u | 0x200u | 0x1000u | 0x8000u);
  EXPECT_EQ(emb__emitter_simulation_flags(sub), 0x77u);  // children only
  EXPECT_EQ(emb__emitter_simulation_flags(deep), 0x77u);  // not grandchildren
  EXPECT_EQ(emb__emitter_simulation_flags(effect), 0x77u);
  // A null effect must simply return; the test passes this line by not crashing.
  emb__update_emitters_flags(nullptr);

  // Control flags come first, so a GPU emitter's word sees the edge traversal
  // that GPU emitters lose.
  ControlsOf(emitter).emission_type = embEmissionType_path;
  emitter->emitter_flags = 0x400 | 0x8 | 0x20;
  emb__update_emitters_flags(effect);
  EXPECT_NE(emitter->control_flags & embControlFlag_path, 0u);
  EXPECT_EQ(emitter->emitter_flags & 0x8, 0u);
  // Bit 0x8 is stripped before the word is built, so the path contributes 0x2000000 and 0x200.
  // Built in the other order, the word would hold 0x2000 in place of 0x200, as in the table's path
  // row with edge traversal.
  EXPECT_EQ(emb__emitter_simulation_flags(emitter), 0x20u | 0x200u | 0x1000u | 0x8000u | 0x2000000u);
  // Puts the created settings back, so that this emitter gives the same default word as "Deep" and
  // "Leaf" in the library-wide check below.
  ControlsOf(emitter).emission_type = 0;
  emitter->emitter_flags = 0x30;

  // The library-wide pass reaches every depth and clears every other word.
  emb_effect_descriptor *folder = AddRoot(library, embDescriptorType_folder, "Folder");
  emb_effect_descriptor *inner = AddChild(folder, embDescriptorType_effect, "Inner");
  emb_effect_descriptor *leaf = AddFullEmitter(inner, "Leaf", 0);
  for (emb_effect_descriptor *d : {effect, emitter, ribbon, sub, deep, folder, inner, leaf})
    emb__set_emitter_simulation_flags(d, 0x77);
  emb__update_library_emitter_flags(library);
  for (emb_effect_descriptor *d : {effect, ribbon, sub, folder, inner})
    EXPECT_EQ(emb__emitter_simulation_flags(d), 0u) << d->path.data;
  for (emb_effect_descriptor *d : {emitter, deep, leaf})
    EXPECT_EQ(emb__emitter_simulation_flags(d), 0x20u | 0x200u | 0x1000u | 0x8000u) << d->path.data;
  emb__update_library_emitter_flags(nullptr);
  emb_FreeLibrary(library);
}

// ---------------------------------------------------------------------------
// Image bindings and shape indexes

emb_image_data *AddImage(emb_effect_library *library, uint64_t hash, float frames, uint32_t first_shape) {
  // Zeroed first, so fields not named here have known values in the inserted record.
  emb_image_data image = {};
  image.hash = hash;
  image.frame_count = frames;
  image.first_gpu_shape = first_shape;
  image.file_name.Set("image.png");
  library->images.Insert(hash, image);
  // Returns the record held by the map, not the local image, because bindings are compared by
  // address with the map's records.
  return library->images.Find(hash);
}

TEST_F(RefreshTest, EmittersBindToTheirImageOrTheDefaultOrNothing) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddFullEffect(library, "Fire");
  emb_effect_descriptor *own = AddFullEmitter(effect, "Own", 0);
  emb_effect_descriptor *missing = AddFullEmitter(effect, "Missing", 0);
  emb_effect_descriptor *ribbon = AddFullRibbon(effect, "Trail");
  emb_effect_descriptor *sub = AddChild(effect, embDescriptorType_effect, "Sub");
  emb_effect_descriptor *deep = AddFullEmitter(sub, "Deep", 0);
  // The returned pointers are dropped and the checks call Find again, so nothing here depends on a
  // pointer staying good while later images are inserted.
  AddImage(library, 0x100, 4.0f, 0);
  AddImage(library, 0x200, 1.0f, 4);
  AddImage(library, 0x300, 8.0f, 5);
  ControlsOf(own).image_hash = 0x200;
  // No image has this hash, so the emitter must fall back to the default passed to the update,
  // 0x100.
  ControlsOf(missing).image_hash = 0x999;
  ControlsOf(ribbon).image_hash = 0x300;
  ControlsOf(deep).image_hash = 0x100;
  ControlsOf(effect).image_hash = 0x100;  // effects draw nothing

  emb__update_library_shapes(library, 0x100);
  EXPECT_EQ(own->shape, library->images.Find(0x200));
  // The end frame is the last frame's number, frame_count - 1: one frame gives 0, four give 3 and
  // eight give 7.
  EXPECT_EQ(own->core.image_end_frame, 0.0f);
  EXPECT_EQ(missing->shape, library->images.Find(0x100));
  // The fallback is written back to the controls. That is why this emitter still finds its image
  // in the next update, whose default 0x666 does not exist.
  EXPECT_EQ(ControlsOf(missing).image_hash, 0x100u);
  EXPECT_EQ(missing->core.image_end_frame, 3.0f);
  EXPECT_EQ(ribbon->shape, library->images.Find(0x300));
  EXPECT_EQ(ribbon->core.image_end_frame, 7.0f);
  EXPECT_EQ(deep->shape, library->images.Find(0x100));
  EXPECT_EQ(effect->shape, nullptr);

  // Neither the image nor the default is held: the binding is cleared rather
  // than left pointing at another image's record.
  ControlsOf(own).image_hash = 0x555;
  // A value no image here would give, so the check below shows that a cleared binding leaves the
  // end frame alone.
  own->core.image_end_frame = 12.0f;
  emb__update_library_shapes(library, 0x666);
  EXPECT_EQ(own->shape, nullptr);
  // The unknown hash is kept, since there was no held default to replace it with.
  EXPECT_EQ(ControlsOf(own).image_hash, 0x555u);
  EXPECT_EQ(own->core.image_end_frame, 12.0f);
  // Binds the emitter again before the shape index pass, which reads its result from the bound
  // image.
  ControlsOf(own).image_hash = 0x200;
  emb__update_library_shapes(library, 0x100);
  ASSERT_EQ(own->shape, library->images.Find(0x200));

  // Shape indexes follow the bindings; every rewrite advances the version.
  emb_effect_descriptor *unbound = AddFullEmitter(effect, "Unbound", 0);
  // Added after the last binding pass, so it has no image. The 99 must be replaced by 0, not left
  // behind.
  ParticleOf(unbound).shape_index = 99;
  const int32_t version = library->properties_version;
  emb__update_particle_shape_indexes(library);
  // The index is the bound image's first_gpu_shape: 4 for image 0x200 and 0 for image 0x100.
  // "Unbound" also ends at 0, but for want of an image.
  EXPECT_EQ(ParticleOf(own).shape_index, 4u);
  EXPECT_EQ(ParticleOf(missing).shape_index, 0u);
  EXPECT_EQ(ParticleOf(deep).shape_index, 0u);
  EXPECT_EQ(ParticleOf(unbound).shape_index, 0u);
  // Four steps, one each for "Own", "Missing", "Deep" and "Unbound". The ribbon adds none,
  // although it is bound to an image whose first shape is 5.
  EXPECT_EQ(library->properties_version, version + 4);
  emb__update_library_shapes(nullptr, 0);
  emb__update_particle_shape_indexes(nullptr);
  emb_FreeLibrary(library);
}

// ---------------------------------------------------------------------------
// GPU emitters

TEST_F(RefreshTest, GpuEmittersLoseWhatTheGpuCannotRun) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddFullEffect(library, "Fire");
  emb_effect_descriptor *gpu = AddFullEmitter(effect, "Gpu", 0);
  // 0xB808 is 0x8000, 0x2000, 0x1000, 0x800 and 0x8, the bits that must go. 0x4000 lies among them
  // and must survive, so the mask cannot be widened to a plain range.
  gpu->emitter_flags = 0x400 | 0xB808 | 0x30 | 0x4000;
  gpu->property_flags |= 0x4;
  ControlsOf(gpu).single_shot_limit = 5;
  PropertiesOf(gpu).spawn_distance_max_rate = 0.0f;
  // An unrelated bit already set on the parent, to show that the 0x400 mark is added to its flags
  // and does not overwrite them.
  effect->effect_flags = 0x40;
  emb__sanitise_gpu_emitter(gpu);
  EXPECT_EQ(gpu->emitter_flags, 0x400u | 0x30u | 0x4000u);
  EXPECT_EQ(ControlsOf(gpu).single_shot_limit, 1);
  EXPECT_EQ(PropertiesOf(gpu).spawn_distance_max_rate, 200.0f);
  EXPECT_EQ(effect->effect_flags, 0x40u | 0x400u);

  // Values the GPU can run stay; "not above 0" includes negatives and NaN.
  struct RateCase {
    float rate, want;
  } rates[] = {{50.0f, 50.0f}, {-3.0f, 200.0f}, {NAN, 200.0f}, {1e-6f, 1e-6f}};
  // NaN compares false with everything, so a test written as "rate <= 0" would let it through;
  // only "not (rate > 0)" catches it. 1e-6 is above 0 and stays, however small.
  for (const RateCase &c : rates) {
    PropertiesOf(gpu).spawn_distance_max_rate = c.rate;
    emb__sanitise_gpu_emitter(gpu);
    EXPECT_EQ(PropertiesOf(gpu).spawn_distance_max_rate, c.want) << c.rate;
  }
  gpu->property_flags &= ~0x4u;  // not single: the limit is left alone
  ControlsOf(gpu).single_shot_limit = 7;
  emb__sanitise_gpu_emitter(gpu);
  EXPECT_EQ(ControlsOf(gpu).single_shot_limit, 7);

  // Without "run_on_gpu", or for a ribbon, nothing happens.
  emb_effect_descriptor *cpu = AddFullEmitter(effect, "Cpu", 0);
  // The same removable bits as above but without 0x400, so they must all stay, and so must the
  // rate of 0.
  cpu->emitter_flags = 0xB808;
  PropertiesOf(cpu).spawn_distance_max_rate = 0.0f;
  emb__sanitise_gpu_emitter(cpu);
  EXPECT_EQ(cpu->emitter_flags, 0xB808u);
  EXPECT_EQ(PropertiesOf(cpu).spawn_distance_max_rate, 0.0f);
  emb_effect_descriptor *ribbon = AddFullRibbon(effect, "Trail");
  ribbon->emitter_flags = 0x400 | 0x8;
  emb__sanitise_gpu_emitter(ribbon);
  EXPECT_EQ(ribbon->emitter_flags, 0x408u);

  // A parent that is not an effect gets no flag; a detached emitter is fine.
  emb_effect_descriptor *loose = emb_CreateEffectDescriptor(embDescriptorType_emitter);
  ASSERT_NE(loose, nullptr);
  loose->emitter_flags = 0x400 | 0x8;
  emb__sanitise_gpu_emitter(loose);
  EXPECT_EQ(loose->emitter_flags, 0x400u);
  // This emitter was never added to a library, so freeing the library below does not cover it.
  emb__free_effect_descriptor(loose);
  emb__sanitise_gpu_emitter(nullptr);
  emb_FreeLibrary(library);
}

// ---------------------------------------------------------------------------
// Getters and the per-index cache

TEST_F(RefreshTest, GettersFindOnlyRecordsTheDescriptorHas) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddFullEffect(library, "Fire");
  emb_effect_descriptor *emitter = AddFullEmitter(effect, "Sparks", 0);
  emb_effect_descriptor *ribbon = AddFullRibbon(effect, "Trail");
  EXPECT_EQ(emb__get_particle_properties(emitter), &ParticleOf(emitter));
  EXPECT_EQ(emb__get_emitter_properties(emitter), &PropertiesOf(emitter));
  // An effect's particle-properties index starts at 0 but it has no such record;
  // a ribbon's properties index names ribbon properties.
  EXPECT_EQ(effect->core.particle_properties_index, 0u);
  // Index 0 is in range here, so the getter must look at the descriptor's type as well as the
  // index.
  EXPECT_EQ(emb__get_particle_properties(effect), nullptr);
  EXPECT_EQ(emb__get_emitter_properties(ribbon), nullptr);
  emitter->core.properties_index = EMB_NO_INDEX;
  // One getter is tried with the "no record" value and the other with an index beyond the array;
  // both must give null.
  emitter->core.particle_properties_index = 1000;
  EXPECT_EQ(emb__get_emitter_properties(emitter), nullptr);
  EXPECT_EQ(emb__get_particle_properties(emitter), nullptr);
  EXPECT_EQ(emb__get_particle_properties(nullptr), nullptr);

  EXPECT_EQ(emb__get_library_effect(library, emitter->path_hash), emitter);
  // The key is the hash of the full path from the root, with seed 0, and not of the bare name
  // "Trail".
  EXPECT_EQ(emb__get_library_effect(library, emb__hash_name("Fire/Trail", 0)), ribbon);
  EXPECT_EQ(emb__get_library_effect(library, 12345), nullptr);
  EXPECT_EQ(emb__get_library_effect(nullptr, emitter->path_hash), nullptr);
  emb_FreeLibrary(library);
}

TEST_F(RefreshTest, MatchingSlotsGrowAndResetWhenTheKeyChanges) {
  emb_vector<emb_matching_slot> slots = {};
  // Arguments are the slot list, the index, the key and whether to force a reset. Asking for index
  // 3 of an empty list grows it to four entries, and those skipped over get key -1 and value 0.
  uint32_t *value = emb__get_matching_slot(&slots, 3, 7, false);
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(slots.size, 4u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(slots[i].key == -1 && slots[i].value == 0) << i;
  EXPECT_EQ(slots[3].key, 7);
  EXPECT_EQ(*value, 0u);
  *value = 42;
  // The slot is fetched anew for each check instead of reusing the first pointer, as growth may
  // move the entries.
  EXPECT_EQ(*emb__get_matching_slot(&slots, 3, 7, false), 42u);  // same key: kept
  EXPECT_EQ(*emb__get_matching_slot(&slots, 3, 7, true), 0u);  // forced: reset
  *emb__get_matching_slot(&slots, 3, 7, false) = 9;
  EXPECT_EQ(*emb__get_matching_slot(&slots, 3, 8, false), 0u);  // new key: reset
  EXPECT_EQ(slots[3].key, 8);
  // Asking for key -1 on an untouched entry counts as a match, not a change, and reads 0 either
  // way. Index 1 is already inside the list, so the size stays 4.
  EXPECT_EQ(*emb__get_matching_slot(&slots, 1, -1, false), 0u);  // a fresh entry already has key -1
  EXPECT_EQ(slots.size, 4u);
  // The size needed would be index + 1, which wraps to 0 in 32 bits, so this index is refused with
  // null.
  EXPECT_EQ(emb__get_matching_slot(&slots, UINT32_MAX, 1, false), nullptr);
  EXPECT_EQ(emb__get_matching_slot(nullptr, 0, 1, false), nullptr);
  slots.free();
}

}  // namespace
