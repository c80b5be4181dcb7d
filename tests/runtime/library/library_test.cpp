// Libraries and descriptors: creation defaults, registration, and freeing of
// trees and of whole libraries with the records they own.
#include "runtime/library/library_fixture.h"

#include <bit>
#include <cstring>

namespace {

using CreateLibraryTest = LibraryTest;

// A fresh library should own no content yet still be complete: its tag, id and versions are set,
// its shape table exists, and it is registered, so the other library calls accept it at once.
TEST_F(CreateLibraryTest, NewLibraryIsEmptyRegisteredAndVersioned) {
  // The counter is read before creation, so the expected id is relative to the context's current
  // state. If the counter stood at 5, the library would get id 5 and the counter would move on to
  // 6.
  const uint32_t counter = emb__context->next_library_id.load();
  emb_effect_library *library = emb_CreateLibrary();
  // An ASSERT is used here because the checks below read through the pointer. A plain EXPECT would
  // carry on after a null result and crash the test program.
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->tag, 0x000071F8u);
  EXPECT_EQ(library->library_id, int32_t(counter));
  EXPECT_EQ(emb__context->next_library_id.load(), counter + 1);
  EXPECT_EQ(library->library_version, 1u);
  EXPECT_EQ(library->file_version, 7u);
  EXPECT_EQ(library->roots.size, 0u);
  EXPECT_EQ(library->next_uid, 0);
  // A path that was not set reads back as an empty string rather than null, so the result can go
  // straight to string functions.
  EXPECT_STREQ(emb__library_file_path(library), "");
  EXPECT_EQ(library->emitter_paths.bucket_size, 8u);
  EXPECT_EQ(library->graph_sets.alignment, 16u);
  ASSERT_NE(library->gpu_shapes, nullptr);
  EXPECT_EQ(library->gpu_shapes->tag, 0x000571F8u);
  EXPECT_EQ(library->gpu_shapes->shapes.alignment, 16u);
  EXPECT_EQ(library->gpu_shapes->shapes.size, 0u);
  EXPECT_EQ(library->path_index.Count(), 0u);
  EXPECT_TRUE(emb__is_registered_library(library));
  EXPECT_TRUE(emb__is_live_library(library));

  // A second library made while the first is alive takes the next id, which shows that ids are
  // handed out in sequence and not shared.
  emb_effect_library *second = emb_CreateLibrary();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->library_id, library->library_id + 1);

  emb_FreeLibrary(library);
  emb_FreeLibrary(second);
  // The count is back at zero only if both frees also took their library out of the registry, not
  // just released its memory.
  EXPECT_EQ(emb__registered_library_count(), 0u);
}

TEST_F(CreateLibraryTest, FilePathIsCopiedAndReplaceable) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  ASSERT_TRUE(emb__set_library_file_path(library, "effects/fire.emb"));
  EXPECT_STREQ(emb__library_file_path(library), "effects/fire.emb");
  // The replacement is 300 characters against 16 in the first path, so it cannot pass by reusing
  // storage sized for the earlier text.
  std::string longer(300, 'p');
  ASSERT_TRUE(emb__set_library_file_path(library, longer.c_str()));
  EXPECT_EQ(std::string(emb__library_file_path(library)), longer);
  // The storage behind the path must start on a 16-byte boundary, also after it has been replaced
  // by a longer one.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(library->file_path.data) % 16, 0u);
  emb_FreeLibrary(library);
}

TEST_F(CreateLibraryTest, ReturnsNullWhenMemoryRunsOut) {
  // Fill the pools, then let the host refuse more: creation fails cleanly and
  // registers nothing.
  refuse_new_pools = true;
  // First take large blocks until the allocator gives up. With new pools refused, the loop ends
  // when no free stretch can hold 4096 bytes, though smaller gaps may remain.
  std::vector<void *> blocks;
  for (;;) {
    void *p = emb__allocate_memory(4096);
    if (!p) break;
    blocks.push_back(p);
  }
  // The second pass uses up those gaps with 64-byte requests. Without it, a small allocation
  // inside creation could still succeed and the failure path might not be reached at the first
  // step.
  std::vector<void *> small;
  for (;;) {
    void *p = emb__allocate_memory(64);
    if (!p) break;
    small.push_back(p);
  }
  // Both creation calls must report the shortage by returning null. The registry count after them
  // shows that a half-made library was not left registered.
  EXPECT_EQ(emb_CreateLibrary(), nullptr);
  EXPECT_EQ(emb_CreateEffectDescriptor(embDescriptorType_effect), nullptr);
  EXPECT_EQ(emb__registered_library_count(), 0u);
  // The test took these blocks itself, so it returns them before teardown shuts the memory down.
  // Both lists have to be emptied, as the two passes hold separate blocks.
  for (void *p : small) emb_Free(emb__current_allocator(), p);
  for (void *p : blocks) emb_Free(emb__current_allocator(), p);
}

// ---------------------------------------------------------------------------
// Descriptor defaults

struct DescriptorDefaults {
  // The type is the input to the creation call. The two flag words are the defaults expected back,
  // and they are the ones that differ between types; the other defaults are checked as fixed
  // values in the test body.
  emb_descriptor_type type;
  uint32_t emitter_flags;
  uint32_t effect_flags;
};

// Combines the library fixture with a parameter, so the one test body below runs once for each row
// of the table that follows it.
class DescriptorDefaultsTest : public LibraryTest, public ::testing::WithParamInterface<DescriptorDefaults> {};

TEST_P(DescriptorDefaultsTest, NewDescriptorHasTheListedDefaults) {
  const DescriptorDefaults expected = GetParam();
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(expected.type);
  ASSERT_NE(d, nullptr);
  // Descriptors must start on a 16-byte boundary, whichever type is asked for.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 16, 0u);
  EXPECT_EQ(d->tag, 0x000471F8u);
  EXPECT_EQ(d->type, uint32_t(expected.type));
  EXPECT_EQ(d->property_flags, 0x50u);
  EXPECT_EQ(d->emitter_flags, expected.emitter_flags);
  EXPECT_EQ(d->effect_flags, expected.effect_flags);
  EXPECT_EQ(d->ribbon_flags, 0u);
  EXPECT_EQ(d->control_flags, 0u);
  // 0xFFFFFFFF is the "no record" value for indices. A new descriptor belongs to no library, so it
  // cannot name a record in one yet.
  EXPECT_EQ(d->index, 0xFFFFFFFFu);
  EXPECT_EQ(d->core.graph_set_index, 0xFFFFFFFFu);
  EXPECT_EQ(d->core.transform_graph_set_index, 0xFFFFFFFFu);
  EXPECT_EQ(d->core.path_index, 0xFFFFFFFFu);
  EXPECT_EQ(d->core.morph_path_index, 0xFFFFFFFFu);
  EXPECT_EQ(d->core.properties_index, 0xFFFFFFFFu);
  EXPECT_EQ(d->core.spawn_controls_index, 0xFFFFFFFFu);
  EXPECT_EQ(d->core.reserved_index, 0xFFFFFFFFu);
  // This index starts at 0, unlike its neighbours that start at 0xFFFFFFFF. Code that needs to
  // know whether a descriptor has particle properties can't tell that from this value alone, as 0
  // is also the first slot.
  EXPECT_EQ(d->core.particle_properties_index, 0u);
  EXPECT_EQ(d->core.loop_length, 0.0f);
  // Comparing the bit pattern pins the float exactly. A decimal literal would bring its own
  // rounding into the check.
  EXPECT_EQ(std::bit_cast<uint32_t>(d->angle_offset), 0x40C90FE4u);
  EXPECT_EQ(d->angle_offset_pitch, 0.0f);
  EXPECT_EQ(d->sort_passes, 1u);
  EXPECT_EQ(d->uid, 0u);
  // A new descriptor stands alone: no library, no parent, no children. That is why this test frees
  // it directly instead of leaving it to a library.
  EXPECT_EQ(d->library, nullptr);
  EXPECT_EQ(d->parent, nullptr);
  EXPECT_EQ(d->children.size, 0u);
  EXPECT_EQ(d->editor_id, 0u);
  EXPECT_EQ(d->bookmarks[0].time, 0.0f);
  emb__free_effect_descriptor(d);
}

// Effects and emitters share the same emitter flags, while the effect flag 0x40 is set just for
// effects. Ribbon emitters and folders start with both words at zero. A new descriptor type needs
// its own row here.
INSTANTIATE_TEST_SUITE_P(AllTypes, DescriptorDefaultsTest,
                         ::testing::Values(DescriptorDefaults{embDescriptorType_effect, 0x30, 0x40},
                                           DescriptorDefaults{embDescriptorType_emitter, 0x30, 0},
                                           DescriptorDefaults{embDescriptorType_ribbon_emitter, 0, 0},
                                           DescriptorDefaults{embDescriptorType_folder, 0, 0}));

// ---------------------------------------------------------------------------
// Freeing descriptor trees

using FreeDescriptorTest = LibraryTest;

// Builds two full effects, frees one, and checks both sides: the records of the freed tree land on
// the matching free lists, and those of the other effect stay in use.
TEST_F(FreeDescriptorTest, ReleasesEveryRecordOfTheSubtreeToItsFreeList) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddFullEffect(library, "Fire");
  emb_effect_descriptor *keep = AddFullEffect(library, "Keep");
  emb_effect_descriptor *smoke = AddFullEmitter(fire, "Smoke", 2);
  emb_effect_descriptor *trail = AddFullRibbon(fire, "Trail");
  AddFullEmitter(keep, "Sparks");

  // The index blocks are copied by value because the descriptors are gone after the free, while
  // their record indices are still needed to look into the library's arrays.
  const emb_descriptor_core_values s = smoke->core, t = trail->core, f = fire->core;
  // The force's graph set must be noted now. Releasing the emitter properties resets this field to
  // 0xFFFFFFFF, so it could not be found afterwards.
  const uint32_t force_set = library->emitter_properties[s.properties_index].forces[0].graph_set;
  const uint32_t generation = library->emitter_paths[s.path_index].generation;

  // The caller unhooks the root before freeing it; otherwise the roots array would keep a pointer
  // to freed memory, and the reindexing below would follow it. The other effect then moves up into
  // the gap, so indices and paths are rebuilt after the free.
  library->roots.erase(fire->index);
  emb__free_effect_descriptor(fire);
  emb__reindex_library(library);
  emb__update_library_path_index(library);

  // Graph sets of the effect, both emitters, their transforms and the forces.
  for (uint32_t set : {f.graph_set_index, f.transform_graph_set_index, s.graph_set_index, s.transform_graph_set_index,
                       t.graph_set_index, force_set}) {
    // Exactly one entry is required, not just presence. An index listed twice could be handed out
    // to two owners, which would then overwrite each other's graphs.
    EXPECT_EQ(CountOf(library->free_graph_sets, set), 1u) << set;
    // The slot itself stays in the array so that other indices keep their meaning; just the graph
    // storage behind it is given back.
    EXPECT_EQ(library->graph_sets[set].graphs.data, nullptr);
  }
  EXPECT_TRUE(Contains(library->free_spawn_controls, f.spawn_controls_index));
  EXPECT_TRUE(Contains(library->free_spawn_controls, s.spawn_controls_index));
  EXPECT_TRUE(Contains(library->free_spawn_controls, t.spawn_controls_index));
  // Properties go to a list that depends on the descriptor type: the emitter's index belongs to
  // the emitter properties and the ribbon's to the ribbon properties, although both come from the
  // same properties_index field.
  EXPECT_TRUE(Contains(library->free_emitter_properties, s.properties_index));
  EXPECT_TRUE(Contains(library->free_particle_properties, s.particle_properties_index));
  EXPECT_TRUE(Contains(library->free_ribbon_properties, t.properties_index));
  for (uint32_t path : {s.path_index, t.path_index, t.morph_path_index})
    EXPECT_TRUE(Contains(library->free_emitter_paths, path));

  // Released records are cleared to their reset state.
  const emb_emitter_properties &props = library->emitter_properties[s.properties_index];
  // A reused slot must not show the old emitter's forces, so the count is cleared and the force
  // entries go back to defaults. Those are not all zero: flags is 1, the graph set is "none" and
  // the direction's first component is 1.
  EXPECT_EQ(props.force_count, 0u);
  EXPECT_EQ(props.angle_setting, 0u);
  for (const emb_force &force : props.forces) {
    EXPECT_EQ(force.flags, 1u);
    EXPECT_EQ(force.graph_set, 0xFFFFFFFFu);
    EXPECT_EQ(force.direction[0], 1.0f);
    EXPECT_EQ(force.strength, 0.0f);
  }
  EXPECT_EQ(library->particle_properties[s.particle_properties_index].image_handle_x, 0.0f);
  EXPECT_EQ(library->ribbon_properties[t.properties_index].ribbon_noise_frequency, 0.0f);
  // Spawn controls are left for the allocation to rewrite.
  EXPECT_EQ(library->spawn_controls[s.spawn_controls_index].spawn_amount, 1);
  const emb_emitter_path &path = library->emitter_paths[s.path_index];
  // The generation goes up on release instead of back to zero, so a generation remembered from
  // before the free no longer matches the slot.
  EXPECT_EQ(path.generation, generation + 1);
  EXPECT_EQ(path.rebuild, 1u);
  EXPECT_EQ(path.points.data, nullptr);
  // The array's storage is gone but its block setting stays at 4, so the slot keeps its growth
  // setup for the next user. A plain zero fill of the record would lose it.
  EXPECT_EQ(path.points.block, 4u);
  EXPECT_EQ(path.nodes.data, nullptr);

  // The other effect's records are untouched and its paths stay indexed.
  EXPECT_NE(emb_GetEffectFromPath(library, "Keep/Sparks"), nullptr);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke"), nullptr);
  emb_FreeLibrary(library);
}

// Sub-effects may name the same graph set as their root effect. The test frees first a sub-tree
// and then the whole tree, and checks who gives the shared set back.
TEST_F(FreeDescriptorTest, SubEffectSharingTheRootEffectsGraphSetFreesItOnce) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddFullEffect(library, "Fire");
  emb_effect_descriptor *sub = AddChild(fire, embDescriptorType_effect, "Embers");
  emb_effect_descriptor *subsub = AddChild(sub, embDescriptorType_effect, "Glow");
  sub->core.graph_set_index = fire->core.graph_set_index;
  subsub->core.graph_set_index = fire->core.graph_set_index;
  // The sub-effect also gets a transform set of its own, so the free has one set to release and
  // one to leave alone on the same descriptor.
  sub->core.transform_graph_set_index = AddGraphSet(library, embGraphSetKind_transform, 6, 1);
  const uint32_t shared = fire->core.graph_set_index, own = sub->core.transform_graph_set_index;

  // Freeing only the sub-effect leaves the root effect's set alone.
  fire->children.erase(sub->index);
  // This frees the sub-effect together with its child, and both name the shared set. Neither may
  // release it, as the root effect still uses it, so its count on the free list stays 0 while the
  // private set's is 1.
  emb__free_effect_descriptor(sub);
  EXPECT_EQ(CountOf(library->free_graph_sets, shared), 0u);
  EXPECT_EQ(CountOf(library->free_graph_sets, own), 1u);
  // The root's graphs are still in place. A set released by mistake would have lost its storage,
  // as the previous test shows.
  EXPECT_EQ(library->graph_sets[shared].graphs.size, 17u);

  // A whole tree with shared sets releases the shared one once.
  emb_effect_descriptor *again = AddChild(fire, embDescriptorType_effect, "Embers");
  // Now two descriptors in one tree, the root effect and its new child, name the same set. Freeing
  // the root has to end with a single entry on the free list.
  again->core.graph_set_index = shared;
  library->roots.erase(fire->index);
  emb__free_effect_descriptor(fire);
  EXPECT_EQ(CountOf(library->free_graph_sets, shared), 1u);
  emb_FreeLibrary(library);
}

TEST_F(FreeDescriptorTest, SharedParticlePropertiesStayWithTheCloneSource) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddFullEffect(library, "Fire");
  emb_effect_descriptor *source = AddFullEmitter(fire, "Smoke", 0);
  emb_effect_descriptor *clone = AddFullEmitter(fire, "Clone", 0);
  // Remember the clone's own record before its index is pointed at the source's; after that, the
  // descriptor no longer leads to it.
  const uint32_t own_props = clone->core.particle_properties_index;
  clone->core.particle_properties_index = source->core.particle_properties_index;
  // The flag is what marks the record as borrowed. The index alone looks the same as one the
  // descriptor owns.
  clone->effect_flags |= embEffectFlag_shared_particle_properties;

  fire->children.erase(clone->index);
  emb__free_effect_descriptor(clone);
  EXPECT_FALSE(Contains(library->free_particle_properties, source->core.particle_properties_index));
  // The record still holds 0.5. A release would have reset it to 0, so this catches a wrongly
  // cleared record even if the free list looked right.
  EXPECT_EQ(library->particle_properties[source->core.particle_properties_index].image_handle_x, 0.5f);
  // The clone's first record is not released either, because the descriptor stopped naming it when
  // the index was overwritten. Its slot stays off the free list and goes away with the library.
  EXPECT_FALSE(Contains(library->free_particle_properties, own_props));
  emb_FreeLibrary(library);
}

// The tag is the guard here: a library carries 0x000071F8 and a descriptor 0x000471F8, so a
// library passed by mistake is left alone. Null is accepted too, in both functions.
TEST_F(FreeDescriptorTest, IgnoresPointersWithoutTheDescriptorTag) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb__free_effect_descriptor(reinterpret_cast<emb_effect_descriptor *>(library));  // tag 0x000071F8
  EXPECT_EQ(library->tag, 0x000071F8u);
  emb__free_effect_descriptor(nullptr);
  emb__release_descriptor_gpu_slots(nullptr);
  emb__release_descriptor_gpu_slots(reinterpret_cast<emb_effect_descriptor *>(library));
  EXPECT_TRUE(emb__is_live_library(library));
  emb_FreeLibrary(library);
}

TEST_F(FreeDescriptorTest, DescriptorOfAFreedLibraryIsFreedWithoutTouchingRecords) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddFullEffect(library, "Fire");
  emb_effect_descriptor *smoke = AddFullEmitter(fire, "Smoke");
  // Detach the emitter and pretend its library is gone: a non-live library
  // pointer must not be followed.
  fire->children.erase(smoke->index);
  emb_effect_library fake = {};
  fake.tag = 0x000071F8;  // tagged, but not a registered library
  smoke->library = &fake;
  emb__free_effect_descriptor(smoke);
  EXPECT_EQ(fake.free_graph_sets.size, 0u);
  // The real library's list is empty as well: the emitter no longer points to it, so the free had
  // no live library to return records to.
  EXPECT_EQ(library->free_graph_sets.size, 0u);
  // Its records are still owned by the real library and freed with it.
  emb_FreeLibrary(library);
}

// Four emitters cover the cases that decide whether a colour ramp slot is queued: owned, owned but
// shared, owned by a ribbon, and not owned.
TEST_F(FreeDescriptorTest, GpuSlotsOfATreeAreQueuedForRelease) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddFullEffect(library, "Fire");
  emb_effect_descriptor *owned = AddFullEmitter(fire, "Owned", 0);
  emb_effect_descriptor *shared = AddFullEmitter(fire, "Shared", 0);
  emb_effect_descriptor *ribbon = AddFullRibbon(fire, "Trail");
  emb_effect_descriptor *plain = AddFullEmitter(fire, "Plain", 0);
  // The top bit marks the slot as owned by this graph set, and the rest is the slot value. Here
  // 0x80010003 is stored and 0x00010003 is expected in the queue, with the top bit removed. The
  // stored number is negative, since the field is signed.
  library->graph_sets[owned->core.graph_set_index].color_ramp_id = int32_t(0x80000000u | (1u << 16) | 3u);
  library->graph_sets[shared->core.graph_set_index].color_ramp_id = int32_t(0x80000000u | 7u);
  // The ownership bit is set on this set, but the descriptor borrows its particle properties, so
  // its slot must not be queued while the source may still use it.
  shared->effect_flags |= embEffectFlag_shared_particle_properties;
  library->graph_sets[ribbon->core.graph_set_index].color_ramp_id = int32_t(0x80000000u | 9u);
  library->graph_sets[plain->core.graph_set_index].color_ramp_id = int32_t((2u << 16) | 4u);  // not owned

  // This call just queues slots: the tree and its records stay in place, and the library is freed
  // as usual afterwards. Slots are queued for the whole tree, although the call gets the root
  // alone.
  emb__release_descriptor_gpu_slots(fire);
  // Four ramps go in and two come out: the shared and the unowned one are skipped. The exact size
  // matters, since the lookups below would not notice an extra entry.
  ASSERT_EQ(library->color_ramp_slots_to_release.size, 2u);
  EXPECT_TRUE(Contains(library->color_ramp_slots_to_release, (1u << 16) | 3u));
  EXPECT_TRUE(Contains(library->color_ramp_slots_to_release, 9u));
  emb_FreeLibrary(library);
}

// ---------------------------------------------------------------------------
// Freeing libraries

using FreeLibraryTest = LibraryTest;

// A library holding one of everything it can own.
emb_effect_library *BuildFullLibrary(LibraryTest *) {
  emb_effect_library *library = emb_CreateLibrary();
  if (!library) return nullptr;
  emb_effect_descriptor *folder = LibraryTest::AddRoot(library, embDescriptorType_folder, "Folder");
  (void)folder;
  emb_effect_descriptor *fire = LibraryTest::AddFullEffect(library, "Fire");
  LibraryTest::AddFullEmitter(fire, "Smoke");
  // The repeated name is deliberate input for the path index. The second emitter is reached as
  // "Fire/Smoke.1", which the leak test looks up.
  LibraryTest::AddFullEmitter(fire, "Smoke");
  LibraryTest::AddFullRibbon(fire, "Trail");
  emb_effect_descriptor *sub = LibraryTest::AddChild(fire, embDescriptorType_effect, "Embers");
  // The sub-effect uses the parent's graph set, so freeing the library meets one set through two
  // descriptors and must release its storage once.
  sub->core.graph_set_index = fire->core.graph_set_index;
  LibraryTest::AddFullEmitter(sub, "Glow");
  emb_effect_descriptor *hidden = LibraryTest::AddFullEffect(library, "Deleted");
  LibraryTest::AddFullEmitter(hidden, "Kept For Undo");
  // The flag is set after the child is added, so the index already holds both paths and has to be
  // rebuilt below. A hidden effect leaves the index but still owns its records, which must be
  // freed with the library.
  hidden->property_flags |= embPropertyFlag_hidden;
  emb__update_library_path_index(library);

  // A released path slot and a released graph set still sit in the arrays.
  emb__free_emitter_path(library, LibraryTest::AddPath(library, 4));
  // A built path that no descriptor names (its owner was never attached).
  LibraryTest::AddPath(library, 5);
  // The set is built and released at once, so its slot is in the array and on the free list at the
  // same time. Freeing the library must cope with a slot whose storage is already gone.
  emb__free_graph_set(library, LibraryTest::AddGraphSet(library, embGraphSetKind_emitter, 58, 3));

  emb_image_data image = {};
  image.hash = 42;
  image.file_name.Set("flare.png");
  library->images.Insert(42, image);
  emb_image_file_info info = {};
  info.file_name.Set("flare.png");
  library->image_file_info.Insert(42, info);
  // Puts entries into the shape table that creation made, so the free has an inner array to
  // release as well as the table itself.
  library->gpu_shapes->shapes.resize(4, emb_gpu_shape{});

  emb_spawn_map map = {};
  map.width = 4;
  map.height = 2;
  // One byte for each cell: 4 x 2 = 8. The point array below has the same count but takes 32
  // bytes, at 4 bytes an entry.
  map.pixels.resize(8, uint8_t(1));
  // This block comes straight from the runtime's allocator and is not freed in this function. From
  // the Insert on, it is up to the library to release it.
  map.points = static_cast<uint32_t *>(emb__allocate_memory(8 * sizeof(uint32_t)));
  map.point_capacity = 8;
  library->spawn_maps.Insert(7, map);

  emb_sprite_data sprites = {};
  emb__reset_soa_buffer(&sprites.recorded_sprites);
  emb__add_soa_stream(&sprites.recorded_sprites, 48, 0);
  emb__add_soa_stream(&sprites.recorded_sprites, 12, 8);
  emb__add_soa_stream(&sprites.recorded_sprites, 4, 16);
  emb__finish_soa_buffer(&sprites.recorded_sprites, &sprites.recorded_sprite_streams, 100, 16, 0);
  // Both buffers now refer to one block. Freeing the sprite data has to notice this, or the same
  // block would be freed twice.
  sprites.compressed_sprites = sprites.recorded_sprites;  // no compression: shared storage
  sprites.compressed_sprites.streams = {};
  sprites.recorded.frames.resize(3, emb_frame_meta{});
  sprites.compressed.frames = sprites.recorded.frames;  // a copy of the recorded info
  sprites.segment_points.resize(5, emb_sprite_data_segment_point{});
  // The entry is keyed by the effect's path hash, so it has to come after the index update above
  // has given the effect its final path.
  library->sprite_data.Insert(fire->path_hash, sprites);

  emb__allocate_color_ramp(&library->color_ramps, nullptr, nullptr);
  library->ramp_versions.push_back(1);
  library->color_ramp_map.Insert(99, 0);
  library->sprite_data_settings.emplace_zeroed();
  library->preview_cameras.emplace_zeroed();
  // The entry still waits in the release queue when the library is freed, so the queue's own
  // storage must be released too.
  library->color_ramp_slots_to_release.push_back(3);
  return library;
}

TEST_F(FreeLibraryTest, FullLibraryFreesWithoutLeaks) {
  emb_effect_library *library = BuildFullLibrary(this);
  ASSERT_NE(library, nullptr);
  // Confirms that the library was filled as intended. Without this check, a builder that did
  // little could make the leak test pass for the wrong reason.
  EXPECT_NE(emb_GetEffectFromPath(library, "Fire/Smoke.1"), nullptr);
  emb_FreeLibrary(library);
  EXPECT_EQ(emb__registered_library_count(), 0u);
  // TearDown's shutdown must report "Successful shutdown of Emberloom.".
}

TEST_F(FreeLibraryTest, LibrariesLeftAliveAreFreedByTheRuntimeAtShutdown) {
  // The pointers are dropped on purpose: from here on, just the runtime's registry can find the
  // two libraries.
  ASSERT_NE(BuildFullLibrary(this), nullptr);
  ASSERT_NE(emb_CreateLibrary(), nullptr);
  emb_EndEmberloom();
  // The shutdown must report the two libraries it found alive and still end successfully, which
  // means that it freed them and what they owned.
  EXPECT_TRUE(HasMessage("effect_library: 2")) << AllMessages();
  EXPECT_TRUE(HasMessage("Successful shutdown of Emberloom.")) << AllMessages();
  // Shutdown has already run inside this test, while teardown will run it again, so the memory has
  // to be set up once more.
  ASSERT_NE(emb_InitialiseMemory(kFirstPool, nullptr), nullptr);  // for TearDown
}

// Tries a null pointer, a tagged but unregistered library, a descriptor, plain data and a stale
// pointer. Apart from null, each must lead to an error message and to nothing else.
TEST_F(FreeLibraryTest, WrongPointersGetAnErrorAndNothingIsFreed) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddFullEffect(library, "Fire");

  emb_FreeLibrary(nullptr);  // ignored silently
  EXPECT_FALSE(HasMessage("emb_FreeLibrary"));

  emb_effect_library stack_library = {};
  // A correct tag is not enough: the pointer must also be in the registry. Otherwise stack memory
  // would be handed to the allocator as a block to free.
  stack_library.tag = 0x000071F8;  // tagged like a library but never created
  emb_FreeLibrary(&stack_library);
  EXPECT_TRUE(HasMessage("emb_FreeLibrary was given")) << AllMessages();

  // Old messages are dropped before each further case; otherwise the text left by the previous
  // refusal would satisfy the next check.
  ClearMessages();
  emb_FreeLibrary(reinterpret_cast<emb_effect_library *>(fire));  // a descriptor
  EXPECT_TRUE(HasMessage("not a live effect library")) << AllMessages();

  ClearMessages();
  // Just 16 bytes lie behind this pointer, much less than a library, so it has to be refused
  // without reading further fields.
  uint32_t garbage[4] = {0xDEADBEEF, 0, 0, 0};
  emb_FreeLibrary(reinterpret_cast<emb_effect_library *>(garbage));
  EXPECT_TRUE(HasMessage("not a live effect library"));

  // The real library is untouched and still frees normally; a second free of
  // the same (now stale) pointer is refused.
  EXPECT_TRUE(emb__is_live_library(library));
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire"), fire);
  emb_FreeLibrary(library);
  ClearMessages();
  emb_FreeLibrary(library);
  EXPECT_TRUE(HasMessage("not a live effect library"));
}

TEST_F(FreeLibraryTest, GpuEmitterSlotsGoBackToTheContext) {
  emb_runtime_context *context = emb__context;
  // Four slots filled with the words 7 and 8 and version 0, so a cleared slot can be told from one
  // left alone.
  ASSERT_TRUE(context->gpu_emitter_slots.resize(4, emb_gpu_emitter_slot{{7, 8}, 0}));
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  // The library claims slots 1 and 3 of the context's table. Slots 0 and 2 belong to nobody here
  // and must come through unchanged.
  library->gpu_emitter_slots.push_back(1);
  library->gpu_emitter_slots.push_back(3);
  const uint32_t version = context->gpu_emitter_slot_version;
  const uint32_t freed = context->freed_library_count;

  emb_FreeLibrary(library);
  // The version goes up once for the whole library, not once per slot: two slots are returned, but
  // the number moves by one.
  EXPECT_EQ(context->gpu_emitter_slot_version, version + 1);
  EXPECT_EQ(context->freed_library_count, freed + 1);
  ASSERT_EQ(context->gpu_emitter_free_slots.size, 2u);
  // The library's list is emptied from its end, so slot 3 is returned before slot 1. Code that
  // takes slots from the free list sees them in this order.
  EXPECT_EQ(context->gpu_emitter_free_slots[0], 3u);  // popped last first
  EXPECT_EQ(context->gpu_emitter_free_slots[1], 1u);
  for (uint32_t slot : {1u, 3u}) {
    EXPECT_EQ(context->gpu_emitter_slots[slot].words[0], 0u);
    EXPECT_EQ(context->gpu_emitter_slots[slot].words[1], 0u);
    // A returned slot is stamped with the new version, so a reader can compare versions to see
    // that its contents have changed.
    EXPECT_EQ(context->gpu_emitter_slots[slot].version, version + 1);
  }
  EXPECT_EQ(context->gpu_emitter_slots[0].words[0], 7u);

  // A library without slots leaves the version alone.
  emb_effect_library *plain = emb_CreateLibrary();
  ASSERT_NE(plain, nullptr);
  emb_FreeLibrary(plain);
  // The version still stands where the first free left it. A bump without returned slots would
  // signal a change that did not happen.
  EXPECT_EQ(context->gpu_emitter_slot_version, version + 1);
}

TEST_F(FreeLibraryTest, FreeingContentsLeavesAnEmptyUsableLibrary) {
  emb_effect_library *library = BuildFullLibrary(this);
  ASSERT_NE(library, nullptr);
  // Set to a value other than zero so that the reset checked below can be seen.
  library->next_uid = 12;
  const int32_t properties_version = library->properties_version;
  const int32_t ramp_version = library->color_ramp_version;
  emb_gpu_shapes *shapes = library->gpu_shapes;

  // The second argument asks to keep the images. The library itself stays created and registered;
  // just its contents go.
  emb__free_library_contents(library, true);
  EXPECT_EQ(library->roots.size, 0u);
  EXPECT_EQ(library->path_index.Count(), 0u);
  EXPECT_EQ(library->graph_sets.size, 0u);
  EXPECT_EQ(library->emitter_paths.size, 0u);
  EXPECT_EQ(library->spawn_maps.Count(), 0u);
  EXPECT_EQ(library->sprite_data.Count(), 0u);
  // The free lists must be emptied together with the arrays. An index left over from before would
  // point past the end of an empty array when the next record is allocated.
  EXPECT_EQ(library->free_graph_sets.size, 0u);
  EXPECT_EQ(library->color_ramps.ramp_count, 0u);
  EXPECT_EQ(library->next_uid, 0);
  // The two versions go up instead of back to zero, so that a copy made from the old contents is
  // seen as out of date.
  EXPECT_EQ(library->properties_version, properties_version + 1);
  EXPECT_EQ(library->color_ramp_version, ramp_version + 1);
  // keep-images: the images and the shape table stay.
  EXPECT_EQ(library->images.Count(), 1u);
  EXPECT_EQ(library->image_file_info.Count(), 1u);
  EXPECT_EQ(library->gpu_shapes, shapes);

  // The library can be filled again.
  emb_effect_descriptor *again = AddFullEffect(library, "Again");
  AddFullEmitter(again, "Smoke");
  EXPECT_NE(emb_GetEffectFromPath(library, "Again/Smoke"), nullptr);

  // Without keeping images, the shape table is freed as well and its pointer becomes null. The
  // library free after it must therefore accept a library that has no shape table.
  emb__free_library_contents(library, false);
  EXPECT_EQ(library->images.Count(), 0u);
  EXPECT_EQ(library->gpu_shapes, nullptr);
  emb_FreeLibrary(library);
}

// ---------------------------------------------------------------------------
// Sprite data

using SpriteDataTest = LibraryTest;

TEST_F(SpriteDataTest, FreeingCompressedDataFreesBothBuffersAndClearsTotals) {
  emb_sprite_data data = {};
  // Here the recorded and the compressed sprites get a buffer of their own, unlike in the full
  // library above, where both share one.
  for (emb_soa_buffer *buffer : {&data.recorded_sprites, &data.compressed_sprites}) {
    emb__reset_soa_buffer(buffer);
    ASSERT_TRUE(emb__add_soa_stream(buffer, 48, 0));
    ASSERT_TRUE(emb__add_soa_stream(buffer, 12, 8));
    ASSERT_TRUE(emb__add_soa_stream(buffer, 4, 16));
  }
  ASSERT_TRUE(emb__finish_soa_buffer(&data.recorded_sprites, &data.recorded_sprite_streams, 50, 16, 0));
  // The second buffer is made with 20 entries against 50 in the first. As they are separate
  // blocks, freeing just one of them would leak the other.
  ASSERT_TRUE(emb__finish_soa_buffer(&data.compressed_sprites, &data.compressed_sprite_streams, 20, 16, 0));
  data.recorded.frames.resize(2, emb_frame_meta{});
  data.compressed.frames.resize(1, emb_frame_meta{});
  data.recorded.ribbon_frames.resize(2, emb_ribbon_frame_meta{});
  data.compressed.ribbon_emitter_counts.resize(3, 0u);
  // Plain counters are given values other than zero too, so the test sees whether the free clears
  // the whole record and not just its arrays.
  data.recorded.total_ribbons = 5;
  data.compressed.ribbon_property_count = 2;
  data.ribbon_emitter_first_segment.resize(2, 0xFFFFFFFFu);
  data.trailing_word = 9;
  data.trailing_byte = 1;

  emb__free_sprite_data(&data);
  EXPECT_EQ(data.recorded_sprites.data, nullptr);
  EXPECT_EQ(data.compressed_sprites.data, nullptr);
  // The stream pointers lead into the buffer that was just freed, so they have to be cleared along
  // with it.
  EXPECT_EQ(data.recorded_sprite_streams.sprites, nullptr);
  EXPECT_EQ(data.recorded.frames.data, nullptr);
  EXPECT_EQ(data.compressed.ribbon_emitter_counts.data, nullptr);
  EXPECT_EQ(data.recorded.total_ribbons, 0u);
  EXPECT_EQ(data.compressed.ribbon_property_count, 0u);
  EXPECT_EQ(data.ribbon_emitter_first_segment.data, nullptr);
  EXPECT_EQ(data.trailing_word, 0u);
  EXPECT_EQ(data.trailing_byte, 0u);
  // The first free left null pointers and zero counts behind, which is what makes the repeated
  // call harmless.
  emb__free_sprite_data(&data);  // a second free finds nothing to free
}

}  // namespace
