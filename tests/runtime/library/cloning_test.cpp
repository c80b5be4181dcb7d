// Cloning descriptor trees inside a library and into another one, relinking
// sibling emitters, record clones for the edit history, and the copies of
// forces, graphs, graph sets, paths and buffers.
#include "runtime/library/clone_fixture.h"

#include "runtime/containers/allocation_hook.h"

#include "library/queries_internal.h"

#include <algorithm>
#include <vector>

namespace {

// Adds to the fixture a tree holding each emitter kind and a sub-effect, plus helpers that judge
// record ownership by index: Collect gathers what a tree names, Disjoint shows that two trees
// share nothing, and Unique shows that one tree names nothing twice.
class CloningTest : public CloneFixture {
 protected:
  // Fire: Spark (emitter, two forces), Trail (ribbon), Sub (sub-effect holding
  // Inner).
  struct Tree {
    // Borrowed pointers: the library owns the descriptors, so none of these may be used after it
    // is freed.
    emb_effect_descriptor *fire, *spark, *trail, *sub, *inner;
  };
  // The order of the calls matters. It puts Spark, Trail and Sub at child positions 0, 1 and 2,
  // which the tests use to find their clones, and it makes Inner the last descriptor created, so
  // its uid is the highest in the tree.
  Tree BuildTree(emb_effect_library *lib) {
    Tree t;
    t.fire = NewEffect(lib, "Fire");
    t.spark = NewEmitter(t.fire, "Spark", 2);
    t.trail = NewRibbon(t.fire, "Trail");
    t.sub = NewSubEffect(t.fire, "Sub");
    t.inner = NewEmitter(t.sub, "Inner");
    return t;
  }

  // Every record index a descriptor names, by kind (EMB_NO_INDEX left out).
  struct Records {
    // One list per kind, because each kind is indexed in its own array: index 3 in graph_sets and
    // index 3 in spawn_controls are different records and must not count as a clash.
    std::vector<uint32_t> graph_sets, spawn_controls, emitter_properties, ribbon_properties, particle_properties, paths,
        cameras;
  };
  // Walks the tree depth first and appends to the lists without clearing them. Indexes are read
  // through the descriptor's own library, so it works for a clone in another library as well.
  static void Collect(const emb_effect_descriptor *d, Records *out) {
    const emb_effect_library *lib = d->library;
    auto add = [](std::vector<uint32_t> &list, uint32_t index) {
      // Absent records are dropped here; two of them would otherwise look like one record named
      // twice to Unique, or like a shared one to Disjoint.
      if (index != EMB_NO_INDEX) list.push_back(index);
    };
    add(out->graph_sets, d->core.graph_set_index);
    add(out->graph_sets, d->core.transform_graph_set_index);
    add(out->spawn_controls, d->core.spawn_controls_index);
    add(out->paths, d->core.path_index);
    add(out->paths, d->core.morph_path_index);
    // Sprite-data settings are not gathered beside the camera: inside one library a clone names
    // its source's settings, so they would fail the Disjoint checks.
    if (d->type == embDescriptorType_effect) add(out->cameras, d->preview_camera);
    if (d->type == embDescriptorType_emitter) {
      add(out->emitter_properties, d->core.properties_index);
      add(out->particle_properties, d->core.particle_properties_index);
      // An emitter may have no properties record, for example after a clone that ran short of
      // memory. The bounds test keeps such an index from being used to read the forces.
      if (d->core.properties_index < lib->emitter_properties.size) {
        const emb_emitter_properties &p = lib->emitter_properties.data[d->core.properties_index];
        // Each force has a graph set of its own, so these go into the same list as the emitter's
        // two sets. Only the first force_count slots are in use.
        for (uint32_t i = 0; i < p.force_count; ++i) add(out->graph_sets, p.forces[i].graph_set);
      }
    }
    // properties_index is one field with two meanings: for an emitter it indexes
    // emitter_properties, for a ribbon emitter ribbon_properties. The type has to be checked
    // before the index is filed.
    if (d->type == embDescriptorType_ribbon_emitter) add(out->ribbon_properties, d->core.properties_index);
    for (const emb_effect_descriptor *child : d->children) Collect(child, out);
  }
  // Takes copies because set_intersection needs sorted input. With {4, 1} and {3, 4} the sorted
  // lists meet in {4}, so the result is false; an empty list is disjoint from everything.
  static bool Disjoint(std::vector<uint32_t> a, std::vector<uint32_t> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<uint32_t> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both.empty();
  }
  // Sorting brings equal indexes together, so one look at neighbours is enough: {5, 2, 5} becomes
  // {2, 5, 5} and gives false. An empty list counts as unique.
  static bool Unique(std::vector<uint32_t> a) {
    std::sort(a.begin(), a.end());
    return std::adjacent_find(a.begin(), a.end()) == a.end();
  }
};

// ---------------------------------------------------------------------------
// Inside one library

TEST_F(CloningTest, CloneInsideLibraryTakesFreshRecordsAndIndependentGraphs) {
  Tree t = BuildTree(library);
  // The source ids are nonzero so that the zeros expected in the clone show a reset and not a
  // copied default.
  t.fire->editor_id = 77;
  t.spark->editor_id = 78;
  // Disabling the source makes the check below meaningful: a clone that merely copied the flags
  // would come out disabled too.
  t.spark->property_flags &= ~embPropertyFlag_enabled;
  // Written straight into the node, without recomputing the source's maximum life. The 1234 found
  // later in the clone's max_particle_life can therefore only come from a recomputation on the
  // clone, not from a copied core.
  Graph(t.spark, embEmitterGraph_base_life).nodes[0].value = 1234.0f;
  const uint32_t roots = library->roots.size;

  emb_effect_descriptor *clone = emb__clone_effect_simple(t.fire, library, emb_editor_clone_flags);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(library->roots.size, roots) << "the clone is not attached";
  // Only the top of the clone is left at uid 0; the descriptors below it already have uids of
  // their own, as the loop further down checks.
  EXPECT_EQ(clone->uid, 0u);
  EXPECT_EQ(clone->library, library);
  EXPECT_EQ(clone->editor_id, 0u);
  // Fatal on purpose, since the next lines index the children at 0, 1 and 2.
  ASSERT_EQ(clone->children.size, 3u);
  emb_effect_descriptor *spark = clone->children.data[0];
  emb_effect_descriptor *trail = clone->children.data[1];
  emb_effect_descriptor *sub = clone->children.data[2];
  EXPECT_EQ(spark->type, uint32_t(embDescriptorType_emitter));
  EXPECT_EQ(trail->type, uint32_t(embDescriptorType_ribbon_emitter));
  EXPECT_EQ(sub->type, uint32_t(embDescriptorType_effect));
  ASSERT_EQ(sub->children.size, 1u);
  EXPECT_STREQ(spark->name.data, "Spark");
  EXPECT_EQ(spark->editor_id, 0u);
  EXPECT_TRUE(spark->property_flags & embPropertyFlag_enabled) << "clones are enabled";
  // All four descriptors below the clone's top. Inner was created last in the source tree, so a
  // uid above Inner's was issued during the clone.
  for (emb_effect_descriptor *d : {spark, trail, sub, sub->children.data[0]}) {
    EXPECT_GT(d->uid, t.inner->uid) << d->name.data << ": fresh uid";
    EXPECT_EQ(d->library, library);
  }
  EXPECT_EQ(spark->parent, clone);
  EXPECT_EQ(sub->children.data[0]->parent, sub);

  // Every record of the clone is its own, and every record appears once.
  Records source, copy;
  // These lists are plain index copies, so they can still be compared with the library's free
  // lists after the clone is gone.
  Collect(t.fire, &source);
  Collect(clone, &copy);
  EXPECT_TRUE(Disjoint(source.graph_sets, copy.graph_sets));
  EXPECT_TRUE(Unique(copy.graph_sets)) << "the sub-effect got its own copy of the shared set";
  EXPECT_TRUE(Disjoint(source.spawn_controls, copy.spawn_controls));
  EXPECT_TRUE(Disjoint(source.emitter_properties, copy.emitter_properties));
  EXPECT_TRUE(Disjoint(source.ribbon_properties, copy.ribbon_properties));
  EXPECT_TRUE(Disjoint(source.particle_properties, copy.particle_properties));
  EXPECT_TRUE(Disjoint(source.paths, copy.paths));
  EXPECT_TRUE(Disjoint(source.cameras, copy.cameras)) << "option 0x08 gives the clone its own camera";
  // The counts match although the source repeats an index. The source names 12 sets: Fire 2, Spark
  // 4 with its two forces, Trail 2, Sub 2 and Inner 2, with Sub's effect set being Fire's. The
  // clone also names 12, all different.
  EXPECT_EQ(source.graph_sets.size(), copy.graph_sets.size());
  EXPECT_EQ(clone->sprite_data_settings, t.fire->sprite_data_settings) << "names the source's settings";

  // The records hold the source's values.
  EXPECT_TRUE(SameGraphs(Set(t.spark), Set(spark)));
  EXPECT_TRUE(SameGraphs(Set(t.trail), Set(trail)));
  EXPECT_EQ(Graph(spark, embEmitterGraph_base_life).nodes[0].value, 1234.0f);
  // A whole-record comparison works here because Spark is not paired with a sibling; a simple
  // clone clears that link, so a paired emitter's controls would differ.
  EXPECT_EQ(0, std::memcmp(&ControlsOf(t.spark), &ControlsOf(spark), sizeof(emb_spawn_controls)));
  // References into the library's array, good only while no emitter properties are added. Their
  // last use comes before the clone is attached.
  const emb_emitter_properties &sp = PropertiesOf(t.spark), &cp = PropertiesOf(spark);
  EXPECT_EQ(cp.force_count, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(cp.forces[i].strength, sp.forces[i].strength);
    // The force sets must have different indexes but equal contents, so they are compared through
    // the library and not by number.
    EXPECT_TRUE(
        SameGraphs(library->graph_sets.data[sp.forces[i].graph_set], library->graph_sets.data[cp.forces[i].graph_set]));
  }
  // The first slot past force_count must name no set, or the clone would hold an index that no
  // force in use accounts for.
  EXPECT_EQ(cp.forces[2].graph_set, EMB_NO_INDEX);
  const emb_preview_camera_settings &sc = library->preview_cameras.data[t.fire->preview_camera];
  const emb_preview_camera_settings &cc = library->preview_cameras.data[clone->preview_camera];
  EXPECT_EQ(0, std::memcmp(&sc, &cc, sizeof sc));
  const emb_emitter_path *sp_path = library->emitter_paths.at(t.spark->core.path_index);
  const emb_emitter_path *cp_path = library->emitter_paths.at(spark->core.path_index);
  ASSERT_EQ(cp_path->nodes.size, sp_path->nodes.size);
  EXPECT_EQ(cp_path->points.count, sp_path->nodes.size) << "the copied path is prepared for sampling";
  EXPECT_FLOAT_EQ(cp_path->length, sp_path->length);
  EXPECT_EQ(spark->core.max_particle_life, 1234.0f) << "derived values recomputed";

  // The clone's ramp row is its own; its particle properties name it.
  const uint32_t word = uint32_t(Set(spark).color_ramp_id);
  // The top bit of the ramp word says that the set owns its row; the remaining bits are the slot.
  // The word is cast to unsigned because the field is signed and an owned row makes it negative.
  EXPECT_TRUE(word & 0x80000000u);
  EXPECT_EQ(ParticleOf(spark).color_ramp_id, emb__color_ramp_id_of_slot(word));

  // Editing the clone's graphs leaves the source's alone.
  Graph(spark, embEmitterGraph_base_life).nodes[0].value = 10.0f;
  // Force sets are checked separately from the emitter's own set, as they are reached through the
  // properties record. The source's node must still read 1.0 afterwards.
  library->graph_sets.data[cp.forces[0].graph_set].graphs.data[0].nodes[0].value = 0.25f;
  EXPECT_EQ(Graph(t.spark, embEmitterGraph_base_life).nodes[0].value, 1234.0f);
  EXPECT_EQ(library->graph_sets.data[sp.forces[0].graph_set].graphs.data[0].nodes[0].value, 1.0f);

  // Attached, it is an ordinary root; freeing it releases none of the
  // source's records.
  ASSERT_NE(emb__add_library_effect(library, clone), nullptr);
  // Attaching settles the name: the library already has a root called Fire, so the clone becomes
  // Fire.1 and the paths of its children start with that.
  EXPECT_EQ(PathOf(clone), "Fire.1");
  EXPECT_EQ(PathOf(spark), "Fire.1/Spark");
  // The clone has to leave the root list before it is freed, or the library would keep a dangling
  // root until teardown. It was attached last, so it is the one at the end.
  library->roots.pop_back();
  emb__free_effect_descriptor(clone);
  // Attaching entered the clone's paths in the index, so the index is rebuilt once those
  // descriptors are gone.
  emb__update_library_path_index(library);
  // An index on a free list can be handed out again. If one of the source's were there, a later
  // allocation would overwrite a record that is still in use.
  for (uint32_t index : source.graph_sets) EXPECT_FALSE(Contains(library->free_graph_sets, index));
  for (uint32_t index : source.spawn_controls) EXPECT_FALSE(Contains(library->free_spawn_controls, index));
  for (uint32_t index : source.emitter_properties) EXPECT_FALSE(Contains(library->free_emitter_properties, index));
  for (uint32_t index : source.particle_properties) EXPECT_FALSE(Contains(library->free_particle_properties, index));
  for (uint32_t index : source.paths) EXPECT_FALSE(Contains(library->free_emitter_paths, index));
  // Exactly one entry each: none would be a leak, and two would let two later allocations receive
  // the same set.
  for (uint32_t index : copy.graph_sets) EXPECT_EQ(CountOf(library->free_graph_sets, index), 1u);
  EXPECT_EQ(Graph(t.spark, embEmitterGraph_base_life).nodes[0].value, 1234.0f);
}

TEST_F(CloningTest, OptionBits) {
  Tree t = BuildTree(library);
  t.fire->editor_id = 5;
  t.spark->editor_id = 6;

  {  // 0x01 keeps editor ids, 0x04 marks cloned effects.
    // The editor flags are added so that the clone has its own sets and camera and can be freed
    // without first detaching anything.
    emb_effect_descriptor *clone = emb__clone_effect_simple(
        t.fire, library, embCloneFlag_keep_editor_id | embCloneFlag_mark_cloned | emb_editor_clone_flags);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->editor_id, 5u);
    EXPECT_EQ(clone->children.data[0]->editor_id, 6u);
    EXPECT_TRUE(clone->effect_flags & embEffectFlag_cloned);
    EXPECT_TRUE(clone->children.data[2]->effect_flags & embEffectFlag_cloned) << "sub-effects too";
    EXPECT_FALSE(clone->children.data[0]->effect_flags & embEffectFlag_cloned) << "not emitters";
    emb__free_effect_descriptor(clone);
  }
  {  // Without 0x02 and 0x08 a clone inside the library keeps the source's
    // graph sets and camera.
    emb_effect_descriptor *clone = emb__clone_effect_simple(t.fire, library, 0);
    // With no options the clone names sets that the source still owns, which is why this block has
    // to detach them before freeing.
    ASSERT_NE(clone, nullptr);
    emb_effect_descriptor *spark = clone->children.data[0];
    EXPECT_EQ(clone->core.graph_set_index, t.fire->core.graph_set_index);
    EXPECT_EQ(clone->preview_camera, t.fire->preview_camera);
    EXPECT_EQ(spark->core.graph_set_index, t.spark->core.graph_set_index);
    EXPECT_EQ(spark->core.transform_graph_set_index, t.spark->core.transform_graph_set_index);
    EXPECT_NE(spark->core.spawn_controls_index, t.spark->core.spawn_controls_index) << "records are still copied";
    // Force sets belong to the emitter properties record and are copied with it, whatever the
    // graph set option says.
    EXPECT_NE(PropertiesOf(spark).forces[0].graph_set, PropertiesOf(t.spark).forces[0].graph_set);
    EXPECT_FALSE(clone->effect_flags & embEffectFlag_cloned);
    // The shared sets belong to the source: let go of them before freeing.
    std::vector<emb_effect_descriptor *> all = {clone, spark, clone->children.data[1], clone->children.data[2],
                                                clone->children.data[2]->children.data[0]};
    // Only the two sets in the core are let go. The force sets stay named because they are the
    // clone's own and have to be released with it.
    for (emb_effect_descriptor *d : all) d->core.graph_set_index = d->core.transform_graph_set_index = EMB_NO_INDEX;
    emb__free_effect_descriptor(clone);
  }
  {  // 0x12: the clone shares the source's particle properties and ramp.
    // The word stands for slot 3 with the owner bit set, 0x80000003. The clone is expected to hold
    // plain 3: the same row without the right to release it.
    Set(t.spark).color_ramp_id = int32_t(0x80000000u | 3u);
    emb_effect_descriptor *clone = emb__clone_effect_simple(
        t.fire, library, embCloneFlag_copy_graph_sets | embCloneFlag_share_particle_properties);
    ASSERT_NE(clone, nullptr);
    emb_effect_descriptor *spark = clone->children.data[0];
    EXPECT_EQ(spark->core.particle_properties_index, t.spark->core.particle_properties_index);
    // Two bits are tested at once, so the masked value is compared with the whole mask; a plain
    // truth test would pass with only one of them set.
    EXPECT_EQ(spark->effect_flags & 0x6000u, 0x6000u);
    EXPECT_NE(spark->core.graph_set_index, t.spark->core.graph_set_index);
    EXPECT_EQ(uint32_t(Set(spark).color_ramp_id), 3u) << "the source's row, not owned";
    EXPECT_EQ(clone->effect_flags & 0x6000u, 0u) << "the effect itself has nothing shared";
    const uint32_t shared = t.spark->core.particle_properties_index;
    emb__free_effect_descriptor(clone);
    // The record is still Spark's, so freeing a clone that merely shares it must not put it on the
    // free list.
    EXPECT_FALSE(Contains(library->free_particle_properties, shared));
  }
  {  // 0x10 without 0x02 shares nothing.
    // Clones a single emitter this time. Without 0x02 its sets are the source's, so sharing is off
    // and the particle properties are copied.
    emb_effect_descriptor *clone =
        emb__clone_effect_simple(t.spark, library, embCloneFlag_share_particle_properties | embCloneFlag_copy_camera);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->core.particle_properties_index, t.spark->core.particle_properties_index);
    EXPECT_EQ(clone->effect_flags & 0x6000u, 0u);
    // The two core sets are still Spark's and are detached before the free, as in the block
    // without options.
    clone->core.graph_set_index = clone->core.transform_graph_set_index = EMB_NO_INDEX;
    emb__free_effect_descriptor(clone);
  }
}

TEST_F(CloningTest, SimpleCloneClearsSiblingLinksRelinkPointsThemAtTheClone) {
  // Creation order gives the child positions used below: Source 0, Follower 1, Trail 2, OnTrail 3,
  // Sub 4, Stray 5.
  emb_effect_descriptor *fire = NewEffect(library, "Fire");
  emb_effect_descriptor *source = NewEmitter(fire, "Source");
  emb_effect_descriptor *follower = NewEmitter(fire, "Follower");
  emb_effect_descriptor *trail = NewRibbon(fire, "Trail");
  emb_effect_descriptor *on_trail = NewEmitter(fire, "OnTrail");
  // A link is the partner's path hash as it stands at this moment, so the partner has to be in the
  // tree before it is paired.
  PairWith(follower, embEmissionType_other_emitter, source);
  PairWith(on_trail, embEmissionType_spawn_on_ribbon, trail);
  emb_effect_descriptor *sub = NewSubEffect(fire, "Sub");
  emb_effect_descriptor *a = NewEmitter(sub, "A");
  emb_effect_descriptor *b = NewEmitter(sub, "B");
  PairWith(b, embEmissionType_other_emitter, a);
  // Sits under a different root, so a clone of Fire has no counterpart for it and Stray's link
  // cannot be carried over.
  emb_effect_descriptor *outside = NewEmitter(NewEffect(library, "Other"), "Outside");
  emb_effect_descriptor *stray = NewEmitter(fire, "Stray");
  PairWith(stray, embEmissionType_other_emitter, outside);

  emb_effect_descriptor *simple = emb__clone_effect_simple(fire, library, emb_editor_clone_flags);
  ASSERT_NE(simple, nullptr);
  // Looks at direct children only; the pair inside Sub is covered by the relinking half of the
  // test.
  for (emb_effect_descriptor *d : simple->children)
    if (d->type == embDescriptorType_emitter) {
      EXPECT_EQ(ControlsOf(d).paired_emitter_hash, 0u) << d->name.data;
    }
  emb__free_effect_descriptor(simple);
  // Removes what the freed clone may have left in the path index before the next clone is made and
  // looked up by path.
  emb__update_library_path_index(library);

  emb_effect_descriptor *clone = emb__clone_effect_relink(fire, library, emb_editor_clone_flags);
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(emb__add_library_effect(library, clone), nullptr);
  // Follows a link as a path hash through the library's index and gives null when no path has that
  // hash. The clone must be attached first, because only then are its paths in the index.
  auto paired_of = [&](const emb_effect_descriptor *d) -> emb_effect_descriptor * {
    emb_effect_descriptor *const *found = library->path_index.Find(ControlsOf(d).paired_emitter_hash);
    return found ? *found : nullptr;
  };
  // The links were made before the clone was attached and must still resolve afterwards, to the
  // clone's own Source and not to the original.
  EXPECT_EQ(paired_of(clone->children.data[1]), clone->children.data[0]);
  EXPECT_EQ(paired_of(clone->children.data[3]), clone->children.data[2]);
  emb_effect_descriptor *sub_clone = clone->children.data[4];
  EXPECT_EQ(paired_of(sub_clone->children.data[1]), sub_clone->children.data[0]) << "sub-effects are relinked too";
  EXPECT_EQ(ControlsOf(clone->children.data[5]).paired_emitter_hash, 0u) << "a link outside the effect is dropped";
  // The source keeps its links.
  EXPECT_EQ(paired_of(follower), source);
  EXPECT_EQ(paired_of(on_trail), trail);
  EXPECT_EQ(paired_of(b), a);
  EXPECT_EQ(paired_of(stray), outside);
}

TEST_F(CloningTest, FolderClonesItsEffectsAndSkipsFolders) {
  emb_effect_descriptor *folder = emb__add_library_folder(library, nullptr);
  ASSERT_NE(folder, nullptr);
  folder->name.Set("Pack");
  emb_effect_descriptor *effect = NewEffect(library, "Boom");
  // Works because NewEffect attached the effect last; the folder was added before it and stays in
  // the list.
  library->roots.pop_back();  // move the effect into the folder
  // Pushing into the child list directly skips the attach operation and its bookkeeping, so the
  // library is reindexed before the tree is used.
  folder->children.push_back(effect);
  emb_effect_descriptor *nested = AddChild(folder, embDescriptorType_folder, "Nested");
  emb_effect_descriptor *spark = NewEmitter(effect, "Spark");
  emb_effect_descriptor *follower = NewEmitter(effect, "Follower");
  emb__reindex_library(library);
  // Must run before PairWith, which copies Spark's path hash: a hash taken before the paths were
  // brought up to date could name no descriptor.
  emb__update_library_path_index(library);
  PairWith(follower, embEmissionType_other_emitter, spark);
  // Boom and Nested are both there, so the single child found in the clone shows that the nested
  // folder was left out.
  ASSERT_EQ(folder->children.size, 2u);
  (void)nested;

  emb_effect_descriptor *clone = emb__clone_effect_relink(folder, library, emb_editor_clone_flags);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->type, uint32_t(embDescriptorType_folder));
  ASSERT_EQ(clone->children.size, 1u) << "the nested folder is not cloned";
  emb_effect_descriptor *boom = clone->children.data[0];
  EXPECT_EQ(boom->type, uint32_t(embDescriptorType_effect));
  EXPECT_EQ(boom->parent, clone);
  EXPECT_NE(boom->core.graph_set_index, effect->core.graph_set_index);
  ASSERT_EQ(boom->children.size, 2u);
  // The folder clone is attached as a root so that the paths of the effects inside it can be found
  // in the index.
  ASSERT_NE(emb__add_library_effect(library, clone), nullptr);
  emb_effect_descriptor *const *found =
      library->path_index.Find(ControlsOf(boom->children.data[1]).paired_emitter_hash);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, boom->children.data[0]) << "links inside the folder's effects follow the clone";
}

// ---------------------------------------------------------------------------
// Into another library

TEST_F(CloningTest, CloneIntoAnotherLibraryOwnsAllItsRecords) {
  other = emb_CreateLibrary();
  ASSERT_NE(other, nullptr);
  Tree t = BuildTree(library);
  emb_effect_descriptor *follower = NewEmitter(t.fire, "Follower");
  PairWith(follower, embEmissionType_other_emitter, t.spark);

  // Images: the target holds Spark's image, not Inner's.
  emb_image_data image = {};
  image.hash = 0xABCDu;
  // The source library's record says 7 and the target's will say 42, so the number found in the
  // clone tells which library it was bound from.
  image.first_gpu_shape = 7;
  image.frame_count = 1.0f;
  t.spark->shape = library->images.Insert(image.hash, image);
  ControlsOf(t.spark).image_hash = image.hash;
  image.first_gpu_shape = 42;
  // Compared by address later on, which holds only as long as nothing more is inserted into the
  // target's image map.
  emb_image_data *target_image = other->images.Insert(image.hash, image);
  emb_image_data lonely = image;
  lonely.hash = 0x5555u;
  t.inner->shape = library->images.Insert(lonely.hash, lonely);
  t.spark->shape = library->images.Find(0xABCDu);  // the map may have moved

  // A spawn map on Spark.
  const uint8_t mask[16] = {0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0};
  const uint64_t map_hash = emb__add_spawn_map(library, mask, 4, 4);
  ASSERT_NE(map_hash, 0u);
  ControlsOf(t.spark).spawn_map_hash = map_hash;

  // The target already has a ramp equal to Spark's default colours.
  emb_effect_descriptor *resident = NewEmitter(NewEffect(other, "Resident"), "Resident");
  // Builds the target's ramp map, so that Resident's colours already have a row by the time the
  // clone looks for an equal one.
  ASSERT_TRUE(emb__rebuild_color_ramps(other));
  const uint32_t resident_slot = uint32_t(Set(resident).color_ramp_id);
  // Trail's colours differ from everything in the target.
  emb__add_color_key(t.trail, 0.5f, 1.0f, 0.0f, 0.0f);
  // Version and entry count are noted before the clone, so that the later checks can show that it
  // added a row.
  const int32_t ramp_version = other->color_ramp_version;
  const uint32_t ramp_entries = other->color_ramp_map.Count();

  // No options: a clone into another library still gets its own sets and camera.
  emb_effect_descriptor *clone = emb__clone_effect_relink(t.fire, other, 0);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->library, other);
  emb_effect_descriptor *spark = clone->children.data[0];
  emb_effect_descriptor *trail = clone->children.data[1];
  emb_effect_descriptor *inner = clone->children.data[2]->children.data[0];
  emb_effect_descriptor *copied_follower = clone->children.data[3];

  Records copy;
  Collect(clone, &copy);
  // The bounds are those of the target's arrays, so an index carried over from a larger source
  // array would fail here.
  for (uint32_t index : copy.graph_sets) EXPECT_LT(index, other->graph_sets.size);
  EXPECT_TRUE(Unique(copy.graph_sets));
  for (uint32_t index : copy.spawn_controls) EXPECT_LT(index, other->spawn_controls.size);
  for (uint32_t index : copy.emitter_properties) EXPECT_LT(index, other->emitter_properties.size);
  for (uint32_t index : copy.particle_properties) EXPECT_LT(index, other->particle_properties.size);
  for (uint32_t index : copy.paths) EXPECT_NE(other->emitter_paths.at(index), nullptr);
  ASSERT_LT(clone->preview_camera, other->preview_cameras.size);
  EXPECT_EQ(0,
            std::memcmp(&other->preview_cameras.data[clone->preview_camera],
                        &library->preview_cameras.data[t.fire->preview_camera], sizeof(emb_preview_camera_settings)));
  ASSERT_LT(clone->sprite_data_settings, other->sprite_data_settings.size);
  EXPECT_EQ(0, std::memcmp(&other->sprite_data_settings.data[clone->sprite_data_settings],
                           &library->sprite_data_settings.data[t.fire->sprite_data_settings],
                           sizeof(emb_sprite_data_settings)));
  EXPECT_TRUE(SameGraphs(Set(t.spark), Set(spark)));
  EXPECT_TRUE(SameGraphs(library->graph_sets.data[t.fire->core.graph_set_index], Set(clone)));

  // Image binding: the target's record of the same hash, or none.
  EXPECT_EQ(spark->shape, target_image);
  // The shape index follows the target's image record, 42, and not the 7 of the source library.
  EXPECT_EQ(ParticleOf(spark).shape_index, 42u);
  EXPECT_EQ(inner->shape, nullptr);
  EXPECT_EQ(ParticleOf(inner).shape_index, 0u);
  EXPECT_EQ(ControlsOf(inner).image_hash, ControlsOf(t.inner).image_hash) << "kept for a later rebind";

  // The spawn map came along under the same hash.
  ASSERT_TRUE(other->spawn_maps.Contains(map_hash));
  EXPECT_EQ(ControlsOf(spark).spawn_map_hash, map_hash);
  EXPECT_EQ(other->spawn_maps.Find(map_hash)->point_count, 12u);

  // Ramps: Spark reuses the target's equal row; Trail's new row is entered in
  // the target's map.
  EXPECT_EQ(uint32_t(Set(spark).color_ramp_id), resident_slot);
  EXPECT_EQ(ParticleOf(spark).color_ramp_id, emb__color_ramp_id_of_slot(resident_slot));
  const uint32_t trail_slot = uint32_t(Set(trail).color_ramp_id);
  EXPECT_NE(trail_slot, resident_slot);
  EXPECT_FALSE(trail_slot & 0x80000000u) << "a row of the map is shared";
  // The map is keyed by a hash of the colour graphs, so a later set with Trail's colours will find
  // this row too.
  const uint32_t *entered = other->color_ramp_map.Find(emb__hash_color_graphs(&Set(trail)));
  ASSERT_NE(entered, nullptr);
  EXPECT_EQ(*entered, trail_slot);
  EXPECT_GT(other->color_ramp_map.Count(), ramp_entries);
  EXPECT_GT(other->color_ramp_version, ramp_version);

  // The sibling link follows the clone.
  ASSERT_NE(emb__add_library_effect(other, clone), nullptr);
  emb_effect_descriptor *const *paired = other->path_index.Find(ControlsOf(copied_follower).paired_emitter_hash);
  ASSERT_NE(paired, nullptr);
  EXPECT_EQ(*paired, spark);

  // Nothing of the clone refers to the source library: free it first and keep
  // working with the clone.
  emb_FreeLibrary(library);
  // Teardown frees this pointer too, so it has to be null by then or the library would be freed
  // twice. The descriptors in t went with the library and must not be touched from here on.
  library = nullptr;
  emb__update_emitter_max_life(spark);
  EXPECT_GE(emb__estimate_emitter_particles(spark, 0), 1u);
  EXPECT_GE(emb__estimate_emitter_particles(copied_follower, 0), 1u);
  // Works through the clone's image bindings again. A shape pointer still leading into the freed
  // library would be read here; the expected result is the same 42.
  emb__refresh_library_gpu_indexes(other);
  EXPECT_EQ(ParticleOf(spark).shape_index, 42u);
  EXPECT_TRUE(emb__rebuild_color_ramps(other));
}

TEST_F(CloningTest, CrossLibraryEmitterCloneDropsItsSourceParent) {
  other = emb_CreateLibrary();
  ASSERT_NE(other, nullptr);
  emb_effect_descriptor *fire = NewEffect(library, "Fire");
  // Set before the emitter is made, because NewEmitter ends by computing the maximum life: the
  // default 1000 times 3 gives the 3000 checked below.
  SetConstant(&Graph(fire, embEffectGraph_global_life), 3.0f);
  emb_effect_descriptor *spark = NewEmitter(fire, "Spark");
  EXPECT_EQ(spark->core.max_particle_life, 3000.0f);

  emb_effect_descriptor *same = emb__clone_effect_simple(spark, library, emb_editor_clone_flags);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->parent, fire) << "inside the library the parent's factors still apply";
  EXPECT_EQ(same->core.max_particle_life, 3000.0f);
  emb__free_effect_descriptor(same);

  emb_effect_descriptor *moved = emb__clone_effect_simple(spark, other, emb_editor_clone_flags);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->parent, nullptr);
  // With no parent there is no global life factor, so the base value stands: 1000 where the clone
  // inside the library has 3000.
  EXPECT_EQ(moved->core.max_particle_life, 1000.0f);
  emb_effect_descriptor *host = NewEffect(other, "Host");
  // A clone without a parent can be attached to any effect of its new library, and gets its parent
  // then.
  ASSERT_NE(emb__add_emitter_to_effect(host, moved, embDescriptorType_emitter), nullptr);
  EXPECT_EQ(moved->parent, host);
}

// ---------------------------------------------------------------------------
// Record clones and copies

TEST_F(CloningTest, RecordClonesForTheHistory) {
  emb_effect_descriptor *fire = NewEffect(library, "Fire");
  emb_effect_descriptor *spark = NewEmitter(fire, "Spark", 3);
  emb_effect_descriptor *trail = NewRibbon(fire, "Trail");
  // One telltale value per record kind, so that each copied record can be told from a freshly
  // initialised one.
  ControlsOf(spark).spawn_amount = 9;
  PropertiesOf(spark).drag_half_life = 0.5f;
  ParticleOf(spark).image_handle_x = 0.25f;
  library->ribbon_properties.data[trail->core.properties_index].ribbon_lag_time = 7.0f;

  for (emb_effect_library *target : {library, static_cast<emb_effect_library *>(nullptr)}) {
    // The null entry stands for a second library, made when its turn comes. It is also stored in
    // other, so that teardown frees it.
    if (!target) target = other = emb_CreateLibrary();
    ASSERT_NE(target, nullptr);
    const uint32_t controls = emb__clone_spawn_controls(library, spark->core.spawn_controls_index, target);
    ASSERT_NE(controls, EMB_NO_INDEX);
    EXPECT_EQ(target->spawn_controls.data[controls].spawn_amount, 9);

    const uint32_t properties = emb__clone_emitter_properties(library, spark->core.properties_index, target);
    ASSERT_NE(properties, EMB_NO_INDEX);
    // Both references are taken after the clone call, because adding a record may move the array
    // they point into. No more emitter properties are added while they are in use.
    const emb_emitter_properties &copy = target->emitter_properties.data[properties];
    const emb_emitter_properties &source = PropertiesOf(spark);
    EXPECT_EQ(copy.drag_half_life, 0.5f);
    ASSERT_EQ(copy.force_count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_LT(copy.forces[i].graph_set, target->graph_sets.size);
      // Index numbers can only be compared within one library; in two libraries the same number
      // names two different sets.
      if (target == library) {
        EXPECT_NE(copy.forces[i].graph_set, source.forces[i].graph_set);
      }
      EXPECT_TRUE(SameGraphs(library->graph_sets.data[source.forces[i].graph_set],
                             target->graph_sets.data[copy.forces[i].graph_set]));
    }
    const uint32_t particle = emb__clone_particle_properties(library, spark->core.particle_properties_index, target);
    ASSERT_NE(particle, EMB_NO_INDEX);
    EXPECT_EQ(target->particle_properties.data[particle].image_handle_x, 0.25f);
    const uint32_t ribbon = emb__clone_ribbon_properties(library, trail->core.properties_index, target);
    ASSERT_NE(ribbon, EMB_NO_INDEX);
    EXPECT_EQ(target->ribbon_properties.data[ribbon].ribbon_lag_time, 7.0f);
  }

  // Indexes that name no record give none.
  EXPECT_EQ(emb__clone_spawn_controls(library, EMB_NO_INDEX, library), EMB_NO_INDEX);
  EXPECT_EQ(emb__clone_emitter_properties(library, 999, library), EMB_NO_INDEX);
  // The array's size is the first index past its end, so this is the closest invalid index there
  // is.
  EXPECT_EQ(emb__clone_graph_set(library, library->graph_sets.size, library), EMB_NO_INDEX);
  EXPECT_EQ(emb__clone_emitter_path(library, 999, library), EMB_NO_INDEX);
  EXPECT_EQ(emb__clone_particle_properties(nullptr, 0, library), EMB_NO_INDEX);
}

TEST_F(CloningTest, CopyForcesFromTwoIntoFive) {
  emb_effect_descriptor *fire = NewEffect(library, "Fire");
  emb_effect_descriptor *two = NewEmitter(fire, "Two", 0);
  // Attract and vortex differ from the Wind forces in Five, so the kinds found there after the
  // copy must have come from here.
  ASSERT_NE(emb__add_force(two, embForceKind_attract), nullptr);
  ASSERT_NE(emb__add_force(two, embForceKind_vortex), nullptr);
  emb_effect_descriptor *five = NewEmitter(fire, "Five", 5);
  // Taken only after both emitters exist, since making an emitter adds a properties record and
  // could move the array.
  emb_emitter_properties &source = PropertiesOf(two);
  emb_emitter_properties &destination = PropertiesOf(five);
  library->graph_sets.data[source.forces[1].graph_set].graphs.data[0].nodes[0].value = 0.5f;
  source.drag_half_life = 3.0f;
  uint32_t old_sets[5];
  // Remembered before the copy, which clears slots 2 to 4 and with them the only other trace of
  // those sets.
  for (uint32_t i = 0; i < 5; ++i) old_sets[i] = destination.forces[i].graph_set;

  ASSERT_TRUE(emb__copy_emitter_properties(library, &source, &destination));
  EXPECT_EQ(destination.force_count, 2u);
  EXPECT_EQ(destination.drag_half_life, 3.0f);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(destination.forces[i].kind, source.forces[i].kind);
    EXPECT_EQ(destination.forces[i].radius, source.forces[i].radius);
    // The copy writes graph contents into the set the slot already has. Taking over the source's
    // index instead would leave two emitters owning one set.
    EXPECT_EQ(destination.forces[i].graph_set, old_sets[i]) << "the destination's own set is reused";
    EXPECT_TRUE(SameGraphs(library->graph_sets.data[source.forces[i].graph_set],
                           library->graph_sets.data[destination.forces[i].graph_set]));
  }
  // Going from five forces to two empties slots 2, 3 and 4. They return to their default values,
  // and their sets go back to the library.
  for (uint32_t i = 2; i < 5; ++i) {
    const emb_force &slot = destination.forces[i];
    EXPECT_EQ(slot.graph_set, EMB_NO_INDEX) << i;
    EXPECT_EQ(slot.flags, 1u);
    EXPECT_EQ(slot.direction[0], 1.0f);
    EXPECT_EQ(slot.strength, 0.0f);
    EXPECT_TRUE(Contains(library->free_graph_sets, old_sets[i])) << i;
  }

  // A source slot without a set frees the destination's.
  const uint32_t freed = destination.forces[0].graph_set;
  const uint32_t kept = source.forces[0].graph_set;
  // Emptied for one copy only. The index is kept aside, because no other slot names that set.
  source.forces[0].graph_set = EMB_NO_INDEX;
  ASSERT_TRUE(emb__copy_forces(library, &source, &destination));
  EXPECT_EQ(destination.forces[0].graph_set, EMB_NO_INDEX);
  EXPECT_TRUE(Contains(library->free_graph_sets, freed));
  // Gives the set back to its slot, so it has an owner again and the next copy has something to
  // read.
  source.forces[0].graph_set = kept;

  // A destination slot without a set gets a new force set.
  ASSERT_TRUE(emb__copy_forces(library, &source, &destination));
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_LT(destination.forces[i].graph_set, library->graph_sets.size);
    EXPECT_NE(destination.forces[i].graph_set, source.forces[i].graph_set);
    EXPECT_EQ(library->graph_sets.data[destination.forces[i].graph_set].owner_kind, uint32_t(embGraphSetKind_force));
  }
  EXPECT_EQ(library->graph_sets.data[destination.forces[1].graph_set].graphs.data[0].nodes[0].value, 0.5f);
}

TEST_F(CloningTest, CopyGraphWithAndWithoutItsType) {
  emb_effect_descriptor *fire = NewEffect(library, "Fire");
  emb_effect_descriptor *spark = NewEmitter(fire, "Spark");
  emb_graph &source = Graph(spark, embEmitterGraph_overtime_intensity);  // an easing graph
  source.flags |= embGraphFlag_bezier | embGraphFlag_oscillator;
  source.oscillator_frequency = 2.0f;
  source.oscillator_type = 3;
  source.easing_type = embEasingType_smooth_step;
  // A deliberately high value, to show that the counter itself is copied and not worked out again
  // from the number of nodes.
  source.next_node_id = 40;
  emb__update_graph_oscillator(&source);

  struct Case {
    bool copy_type;
    uint32_t expected_type, expected_class;
  };
  // With the type copied, the source's type and class are expected. Without it, the destination's
  // own 999 and 7, set a few lines below, must survive.
  for (const Case c : {Case{true, source.type, source.value_range_class}, Case{false, 999u, 7u}}) {
    emb_graph destination;
    emb__init_graph(&destination, emb_graph_node_bucket_size);
    destination.type = 999;
    destination.value_range_class = 7;
    destination.flags = embGraphFlag_multi_node;
    for (int n = 0; n < 10; ++n) emb__append_graph_node(&destination, float(n), 0.0f, 0, 0, 0, 0, 0);
    const uint32_t buckets = destination.nodes.buckets.size;
    // Ten nodes fill more than one bucket, so the later check can show that the copy refills the
    // existing storage.
    ASSERT_EQ(buckets, 2u);

    ASSERT_TRUE(emb__copy_graph(&source, &destination, c.copy_type));
    EXPECT_TRUE(SameNodes(source, destination));
    EXPECT_EQ(destination.nodes.buckets.size, buckets) << "the buckets are kept";
    EXPECT_EQ(destination.type, c.expected_type);
    EXPECT_EQ(destination.value_range_class, c.expected_class);
    EXPECT_EQ(destination.next_node_id, 40);
    EXPECT_EQ(destination.oscillator_frequency, 2.0f);
    EXPECT_EQ(destination.oscillator_type, 3u);
    EXPECT_EQ(destination.easing_type, uint32_t(embEasingType_smooth_step));
    EXPECT_EQ(0, std::memcmp(&destination.lanes, &source.lanes, sizeof source.lanes));
    EXPECT_EQ(destination.flags & 3u, 3u) << "sampling flags always come from the source";
    // Without the type, the destination keeps its own flags and only the two sampling bits change:
    // it starts with multi_node alone and ends with multi_node plus 3.
    EXPECT_EQ(destination.flags, c.copy_type ? source.flags : (embGraphFlag_multi_node | 3u));
    // This graph is a local that no library owns, so its buckets are released by hand in each
    // round.
    emb__free_graph(&destination);
  }

  // A graph copied onto itself keeps its nodes.
  const uint32_t nodes = source.nodes.size;
  // A copy that clears the destination before reading would empty the source here, since both are
  // the same graph.
  EXPECT_TRUE(emb__copy_graph(&source, &source, true));
  EXPECT_EQ(source.nodes.size, nodes);
}

TEST_F(CloningTest, CopyGraphSetAndColourGraphs) {
  emb_effect_descriptor *fire = NewEffect(library, "Fire");
  emb_effect_descriptor *spark = NewEmitter(fire, "Spark");
  emb_effect_descriptor *trail = NewRibbon(fire, "Trail");
  emb_effect_descriptor *other_spark = NewEmitter(fire, "Other");
  emb__add_color_key(spark, 0.5f, 0.25f, 0.5f, 0.75f);
  Set(spark).color_interpolation_mode = 2;
  Set(spark).settings_word = 9;
  Set(spark).color_ramp_id = int32_t(0x80000005u);
  Set(other_spark).color_ramp_id = 11;

  // Spark has an extra colour key by now, so equal graphs afterwards show a real copy and not two
  // sets of defaults.
  ASSERT_TRUE(emb__copy_graph_set(&Set(spark), &Set(other_spark)));
  EXPECT_TRUE(SameGraphs(Set(spark), Set(other_spark)));
  EXPECT_EQ(Set(other_spark).color_interpolation_mode, 2u);
  EXPECT_EQ(Set(other_spark).settings_word, 9u);
  EXPECT_EQ(Set(other_spark).color_ramp_id, 11) << "the ramp slot word is the set's own";
  // Copying a set onto itself is accepted and reported as success.
  EXPECT_TRUE(emb__copy_graph_set(&Set(spark), &Set(spark)));

  // Colour graphs from a particle emitter (31..33) to a ribbon (13..15).
  Graph(trail, embRibbonGraph_overtime_red).next_node_id = 1;
  // The descriptor types tell the call where the colours start, as the positions differ: green,
  // for example, is graph 32 in the emitter and graph 14 in the ribbon.
  ASSERT_TRUE(
      emb__copy_color_graphs(&Set(spark), &Set(trail), embDescriptorType_emitter, embDescriptorType_ribbon_emitter));
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_TRUE(
        SameNodes(Graph(spark, embEmitterGraph_overtime_red + c), Graph(trail, embRibbonGraph_overtime_red + c)));
    EXPECT_EQ(Graph(trail, embRibbonGraph_overtime_red + c).type, uint32_t(embGraphType_overtime_red + c));
  }
  EXPECT_EQ(Graph(trail, embRibbonGraph_overtime_blendfactor).nodes.size, 1u) << "alpha is not a colour graph";
  const emb_graph &red = Graph(trail, embRibbonGraph_overtime_red);
  // The counter was set to 1 before the copy and must now be above every copied id; otherwise the
  // next node added would get an id already in use.
  for (uint32_t n = 0; n < red.nodes.size; ++n) EXPECT_GT(uint32_t(red.next_node_id), red.nodes[n].id);

  // Three arbitrary graphs; null entries are skipped.
  const emb_graph *from[3] = {&Graph(spark, embEmitterGraph_overtime_red), nullptr,
                              &Graph(spark, embEmitterGraph_overtime_blue)};
  emb_graph *to[3] = {&Graph(other_spark, embEmitterGraph_base_width), &Graph(other_spark, embEmitterGraph_base_height),
                      nullptr};
  const uint32_t height_nodes = Graph(other_spark, embEmitterGraph_base_height).nodes.size;
  ASSERT_TRUE(emb__copy_three_graphs(from, to));
  EXPECT_TRUE(SameNodes(*from[0], *to[0]));
  EXPECT_EQ(to[0]->type, uint32_t(embGraphType_base_width)) << "only nodes are copied";
  // The null source at position 1 leaves its destination as it was; it is not emptied.
  EXPECT_EQ(to[1]->nodes.size, height_nodes);
}

TEST_F(CloningTest, CopyPathSoaLayoutAndByteBuffers) {
  const uint32_t a = emb__add_emitter_path(library);
  const uint32_t b = emb__allocate_emitter_path(library);
  // Both lookups come after both allocations, so neither pointer can predate a change to the path
  // storage.
  emb_emitter_path *source = library->emitter_paths.at(a);
  emb_emitter_path *destination = library->emitter_paths.at(b);
  source->rotation_range = 1.5f;
  source->maximum_path_cycles = 4;
  source->handle_y = 2.0f;
  source->nodes.data[3].x = 9.0f;
  // The generation belongs to the library slot and not to the path's contents, so the copy has to
  // leave this 12 alone.
  destination->generation = 12;
  ASSERT_TRUE(emb__copy_path(source, destination));
  EXPECT_EQ(destination->rotation_range, 1.5f);
  EXPECT_EQ(destination->maximum_path_cycles, 4u);
  EXPECT_EQ(destination->handle_y, 2.0f);
  ASSERT_EQ(destination->nodes.size, 32u);
  EXPECT_NE(destination->nodes.data, source->nodes.data);
  EXPECT_EQ(destination->nodes.data[3].x, 9.0f);
  EXPECT_EQ(destination->generation, 12u) << "the slot's generation stays";
  // Copying moves the path's settings and nodes only. The length table and sample points are built
  // from the nodes, so a copy needs emb__build_path_nodes before it can be sampled.
  EXPECT_EQ(destination->length_table.size, 0u) << "derived arrays are not copied";
  EXPECT_EQ(destination->points.data, nullptr);

  // Structure-of-arrays layout: fresh stream list, shared data block.
  emb__build_path_nodes(source);
  emb_soa_buffer layout = {};
  ASSERT_TRUE(emb__copy_soa_layout(&layout, &source->points));
  EXPECT_EQ(layout.data, source->points.data);
  EXPECT_EQ(layout.capacity, source->points.capacity);
  EXPECT_EQ(layout.count, source->points.count);
  EXPECT_EQ(layout.owner, source->points.owner);
  ASSERT_EQ(layout.streams.size, 4u);
  // The list of streams is new, but its entries point into the same data block as the path's.
  // Changing the list is private to the copy; writing through it would change the path.
  EXPECT_NE(layout.streams.data, source->points.streams.data);
  // Room for at least eight entries is reserved, although only four are in use.
  EXPECT_GE(layout.streams.capacity, 8u);
  EXPECT_EQ(layout.streams.data[2].data, source->points.streams.data[2].data);
  layout.streams.free();  // the data block stays the path's

  // Byte buffers.
  emb_vector<char> text = {};
  // Six bytes are the five letters and the terminator, so the buffer can be read as a C string.
  ASSERT_TRUE(emb__set_byte_buffer(&text, "hello", 6));
  EXPECT_EQ(text.size, 6u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(text.data) % 16, 0u);
  EXPECT_STREQ(text.data, "hello");
  char *storage = text.data;
  ASSERT_TRUE(emb__set_byte_buffer(&text, "hi", 3));
  EXPECT_EQ(text.data, storage) << "a buffer with room keeps its storage";
  EXPECT_STREQ(text.data, "hi");
  // Source and destination overlap here: the two bytes at offset 1, the letter i and the
  // terminator, move to the front. The copy must read them correctly even though it writes into
  // the same storage.
  ASSERT_TRUE(emb__set_byte_buffer(&text, text.data + 1, 2));  // bytes from the buffer itself
  EXPECT_STREQ(text.data, "i");
  emb_vector<uint8_t> bytes = {};
  std::vector<uint8_t> big(1000, 7);
  ASSERT_TRUE(emb__set_byte_buffer(&bytes, big.data(), 1000));
  emb_vector<uint8_t> copy = {};
  ASSERT_TRUE(emb__copy_byte_buffer(&copy, &bytes));
  EXPECT_EQ(copy.size, 1000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.data) % 16, 0u);
  EXPECT_EQ(copy.data[999], 7);
  // A null source with a nonzero size is refused before the buffer is touched, so its 1000 bytes
  // remain.
  EXPECT_FALSE(emb__set_byte_buffer(&bytes, nullptr, 4));
  EXPECT_EQ(bytes.size, 1000u) << "a refused set leaves the buffer alone";
  {
    // The hook is confined to this block, so that allocation works normally again afterwards.
    AllocationHook hook;
    hook.FailAll();
    // A thousand bytes do not fit in this small buffer, so it has to allocate, and that fails. The
    // old contents must survive, which means they may not be released before the new storage is
    // there.
    EXPECT_FALSE(emb__set_byte_buffer(&text, big.data(), 1000));
  }
  EXPECT_STREQ(text.data, "i");
  text.free();
  bytes.free();
  copy.free();
}

// ---------------------------------------------------------------------------
// Running out of memory

TEST_F(CloningTest, CloneThatRunsOutOfMemoryStaysConsistent) {
  other = emb_CreateLibrary();
  ASSERT_NE(other, nullptr);
  Tree t = BuildTree(library);
  emb_effect_descriptor *follower = NewEmitter(t.fire, "Follower");
  PairWith(follower, embEmissionType_other_emitter, t.spark);
  // Held by value, to be compared with the source once all the failing clones are done.
  const emb_descriptor_core_values spark_core = t.spark->core;
  const uint64_t link = ControlsOf(follower).paired_emitter_hash;

  uint32_t allowed = 0;
  bool completed = false;
  // The allowance grows by 7 per round, so the failure lands at many different points of the
  // clone. Both targets run in each round, and the result of the last one decides whether to go
  // on.
  for (; allowed < 2000 && !completed; allowed += 7) {
    for (emb_effect_library *target : {library, other}) {
      emb_effect_descriptor *clone;
      {
        // The hook covers the clone call alone; attaching and freeing below run with allocation
        // working normally.
        AllocationHook hook;
        hook.AllowNext(int(allowed));
        clone = emb__clone_effect_relink(t.fire, target, emb_editor_clone_flags);
        // Fewer requests than the allowance means that none was refused. With 14 allowed, 13
        // requests count as completed, while 14 lead to another round.
        completed = hook.requests.size() < allowed;
      }
      // Even with no allocation allowed a descriptor comes back, possibly incomplete. Callers
      // cannot take a non-null clone to mean that everything was copied.
      ASSERT_NE(clone, nullptr);
      // Whatever the clone holds is its own.
      Records copy;
      Collect(clone, &copy);
      // A set named twice would be released twice when the clone is freed below.
      EXPECT_TRUE(Unique(copy.graph_sets)) << allowed;
      // Attaching an incomplete clone may be refused. Only when it succeeds is the clone in the
      // root list and has to be taken out again; in both cases it is freed here.
      if (emb__add_library_effect(target, clone)) {
        target->roots.pop_back();
        emb__update_library_path_index(target);
      }
      emb__free_effect_descriptor(clone);
    }
  }
  EXPECT_TRUE(completed) << "the clone needs fewer than " << allowed << " allocations";
  EXPECT_EQ(0, std::memcmp(&t.spark->core, &spark_core, sizeof spark_core)) << "the source is untouched";
  EXPECT_EQ(ControlsOf(follower).paired_emitter_hash, link);
}

TEST_F(CloningTest, RefusedArguments) {
  emb_effect_descriptor *fire = NewEffect(library, "Fire");
  EXPECT_EQ(emb__clone_effect_simple(nullptr, library, 0), nullptr);
  EXPECT_EQ(emb__clone_effect_relink(fire, nullptr, 0), nullptr);
  // A zeroed structure that did not come from emb_CreateLibrary, used to check that the target
  // library is verified before anything is written to it.
  emb_effect_library fake = {};
  EXPECT_EQ(emb__clone_effect_simple(fire, &fake, 0), nullptr) << "not a live library";
  emb__clone_descriptor(fire, fire, library, 0);  // onto itself: nothing happens
  EXPECT_EQ(fire->library, library);
  // Fire is the first descriptor of a fresh library and has uid 1. Cloning hands out new uids, so
  // an unchanged one shows that nothing was done.
  EXPECT_EQ(fire->uid, 1u);
  emb_vector<emb_paired_emitter> pairs = {};
  // No tree simply means no pairs, so this counts as success with an empty list, unlike the copy
  // calls below, which report failure on null.
  EXPECT_TRUE(emb__collect_paired_emitters(nullptr, &pairs));
  EXPECT_EQ(pairs.size, 0u);
  EXPECT_FALSE(emb__copy_graph(nullptr, nullptr, true));
  EXPECT_FALSE(emb__copy_path(nullptr, nullptr));
}

}  // namespace
