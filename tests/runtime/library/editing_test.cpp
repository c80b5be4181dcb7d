// Library editing: attaching, moving, renaming, hiding, play selection,
// forces, colour keys, spawn maps, image removal and bookmarks.
#include "runtime/library/library_fixture.h"

#include <xxhash.h>

#include <algorithm>
#include <iterator>

#include <string>
#include <vector>

#include "library/editing_internal.h"
#include "library/records_internal.h"

namespace {

// Base of the suites below: each alias gives it another suite name, and each TEST_F runs on a
// fresh object, so uids and index numbers start over in each test and can be compared with fixed
// values. The helpers hand back whatever the attach call returned, so a failed attach reaches the
// test as null.
class EditingTest : public WithLibrary<LibraryTest> {
 protected:
  emb_effect_descriptor *Root(const char *name) {
    return emb__add_library_effect(library, Make(embDescriptorType_effect, name));
  }
  // The type goes both to Make and to the attach call, so the two agree. A descriptor made this
  // way has no emitter properties, spawn controls or graph set, and later tests use it as the bare
  // case; use Emitter where those records are needed.
  emb_effect_descriptor *Child(emb_effect_descriptor *effect, const char *name,
                               emb_descriptor_type type = embDescriptorType_emitter) {
    return emb__add_emitter_to_effect(effect, Make(type, name), type);
  }
  // A particle emitter with emitter properties, spawn controls and a main graph set.
  emb_effect_descriptor *Emitter(emb_effect_descriptor *effect, const char *name) {
    emb_effect_descriptor *e = Make(embDescriptorType_emitter, name);
    // The three records are taken from the library before the attach, while the descriptor does
    // not belong to a library yet. That is why they are stored as indices and the library is
    // passed to each call.
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
    EXPECT_NE(e->core.properties_index, EMB_NO_INDEX);
    return emb__add_emitter_to_effect(effect, e, embDescriptorType_emitter);
  }

  // The names are copied into strings, so a list taken before an edit does not change with it, and
  // a whole order can be compared in one expectation.
  std::vector<std::string> Names(const emb_vector<emb_effect_descriptor *> &list) const {
    std::vector<std::string> names;
    for (const emb_effect_descriptor *d : list) names.push_back(d->name.data);
    return names;
  }
  // Every entry's index field matches its position, and its parent the owner.
  static void ExpectIndexed(const emb_vector<emb_effect_descriptor *> &list, const emb_effect_descriptor *parent) {
    // Reports every mismatch instead of stopping at the first. Roots are checked with a null
    // parent. An edit that shifts entries must rewrite the index of each entry it shifted, not
    // just of the one it was called for.
    for (uint32_t i = 0; i < list.size; ++i) {
      EXPECT_EQ(list.data[i]->index, i) << list.data[i]->name.data;
      EXPECT_EQ(list.data[i]->parent, parent) << list.data[i]->name.data;
    }
  }
  // A path is the names from the root down joined by '/', with case respected. Null means that the
  // path index holds no such entry, which is also the answer for a descriptor that exists but is
  // hidden.
  emb_effect_descriptor *Find(const char *path) { return emb_GetEffectFromPath(library, path); }

  // Records in the test's library, for descriptors that are not attached
  // yet too (the fixture's getters go through the descriptor's library).
  emb_emitter_properties &PropertiesOf(const emb_effect_descriptor *emitter) {
    // The result refers to the record inside the library's array, and the index is not checked:
    // the caller must have allocated the record first. The index is meaningful here for particle
    // emitters only, since ribbons number their records in another array.
    return library->emitter_properties.data[emitter->core.properties_index];
  }
  emb_spawn_controls &ControlsOf(const emb_effect_descriptor *d) {
    return library->spawn_controls.data[d->core.spawn_controls_index];
  }
};

// ---------------------------------------------------------------------------
// Attaching

using AttachTest = EditingTest;

// One counter serves roots, emitters and sub-effects alike, so a uid tells when a descriptor was
// attached and not where it sits: C is the third root but gets uid 6, because two children and a
// sub-effect came before it.
TEST_F(AttachTest, UidsFollowAttachOrderAndEveryPlaceIsIndexed) {
  emb_effect_descriptor *a = Root("A");
  emb_effect_descriptor *b = Root("B");
  emb_effect_descriptor *smoke = Child(a, "Smoke");
  emb_effect_descriptor *trail = Child(a, "Trail", embDescriptorType_ribbon_emitter);
  emb_effect_descriptor *sub = emb__add_sub_effect(smoke, Make(embDescriptorType_emitter, "Sub"));
  emb_effect_descriptor *c = Root("C");
  ASSERT_TRUE(a && b && c && smoke && trail && sub);

  EXPECT_EQ(a->uid, 1u);
  EXPECT_EQ(b->uid, 2u);
  EXPECT_EQ(smoke->uid, 3u);
  EXPECT_EQ(trail->uid, 4u);
  EXPECT_EQ(sub->uid, 5u);
  EXPECT_EQ(c->uid, 6u);
  // The counter holds the uid given last, not the one to come: six attaches leave it at 6, and the
  // next descriptor would get 7.
  EXPECT_EQ(library->next_uid, 6);

  EXPECT_EQ(Names(library->roots), (std::vector<std::string>{"A", "B", "C"}));
  ExpectIndexed(library->roots, nullptr);
  ExpectIndexed(a->children, a);
  ExpectIndexed(smoke->children, smoke);
  for (emb_effect_descriptor *d : {a, b, c, smoke, trail, sub}) EXPECT_EQ(d->library, library);

  EXPECT_EQ(a->type, uint32_t(embDescriptorType_effect));
  EXPECT_EQ(smoke->type, uint32_t(embDescriptorType_emitter));
  EXPECT_EQ(trail->type, uint32_t(embDescriptorType_ribbon_emitter));
  EXPECT_EQ(sub->type, uint32_t(embDescriptorType_effect));  // a sub-effect is an effect whatever it was made as

  EXPECT_EQ(Find("A/Smoke"), smoke);
  EXPECT_EQ(Find("A/Trail"), trail);
  // A sub-effect may hang below an emitter, and its path then runs through that emitter.
  EXPECT_EQ(Find("A/Smoke/Sub"), sub);
  EXPECT_EQ(Find("C"), c);
}

TEST_F(AttachTest, InsertAfterPlacesBehindTheAnchorOrAtTheEnd) {
  emb_effect_descriptor *a = Root("A");
  Root("C");
  emb_effect_descriptor *smoke = Child(a, "Smoke");

  // The list goes from A, C to A, B, C. C slides from place 1 to place 2, so its index has to be
  // rewritten as well, which the check below would notice.
  emb_effect_descriptor *b = emb__insert_library_effect_after(library, Make(embDescriptorType_effect, "B"), a);
  ASSERT_EQ(b, library->roots.data[1]);
  // An anchor that is not a root, and no anchor at all, append.
  ASSERT_NE(emb__insert_library_effect_after(library, Make(embDescriptorType_effect, "D"), smoke), nullptr);
  ASSERT_NE(emb__insert_library_effect_after(library, Make(embDescriptorType_effect, "E"), nullptr), nullptr);

  EXPECT_EQ(Names(library->roots), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  ExpectIndexed(library->roots, nullptr);
  EXPECT_EQ(b->uid, 4u);  // after A, C and Smoke
  EXPECT_EQ(Find("B"), b);
}

// A folder sits in the root list, takes a uid from the same counter and is the first part of the
// path of what it holds. It differs from a root effect by its type, so the attach calls must not
// overwrite that type.
TEST_F(AttachTest, FoldersStayFoldersAndHoldEffects) {
  emb_str64 name;
  name.Set("Explosions");
  emb_effect_descriptor *folder = emb__add_library_folder(library, &name);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->type, uint32_t(embDescriptorType_folder));
  EXPECT_STREQ(folder->name.data, "Explosions");
  EXPECT_EQ(folder->uid, 1u);

  // A folder appended through the effect attach keeps its type.
  emb_effect_descriptor *other = emb__add_library_effect(library, Make(embDescriptorType_folder, "Other"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->type, uint32_t(embDescriptorType_folder));

  emb_effect_descriptor *fire = emb__add_sub_effect(folder, Make(embDescriptorType_effect, "Fire"));
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->parent, folder);
  EXPECT_EQ(Find("Explosions/Fire"), fire);

  // A null name is accepted and gives an empty one, unlike in a rename, where null is refused.
  emb_effect_descriptor *unnamed = emb__add_library_folder(library, nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->name.data, "");

  // A name that would split its library text line makes no folder.
  const uint32_t roots = library->roots.size;
  name.Set("key=value");
  // The refusal must come before anything is attached: the root count taken above has to be the
  // same afterwards.
  EXPECT_EQ(emb__add_library_folder(library, &name), nullptr);
  EXPECT_TRUE(HasMessage("\"key=value\" cannot be used as a name")) << AllMessages();
  EXPECT_EQ(library->roots.size, roots);
}

// An Other Emitter / Spawn on Ribbon child keeps its pairing only with a
// sibling of the effect it joins.
TEST_F(AttachTest, PairedEmitterLinkSurvivesOnlyBetweenSiblings) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *smoke = Root("Smoke");
  Child(fire, "Source");
  // A pairing is stored as the hash of the source emitter's full path with seed 0. The attach
  // looks this hash up in the path index to find the source's parent, so the text here must match
  // the path exactly.
  const uint64_t source = emb__hash_name("Fire/Source", 0);
  const uint64_t unknown = emb__hash_name("Nowhere/Else", 0);

  // In each row an emitter already paired with `paired` joins `target`, and `expected` is the hash
  // it should hold afterwards. In the first row the source sits in Fire but the emitter joins
  // Smoke, so the link is cleared to 0; in the third it joins Fire itself and the link stays.
  struct Case {
    uint32_t emission_type;
    emb_effect_descriptor *target;
    uint64_t paired;
    uint64_t expected;
  } cases[] = {
      {embEmissionType_other_emitter, smoke, source, 0},        {embEmissionType_spawn_on_ribbon, smoke, source, 0},
      {embEmissionType_other_emitter, fire, source, source},    {embEmissionType_spawn_on_ribbon, fire, source, source},
      {embEmissionType_other_emitter, smoke, unknown, unknown},  // not indexed: left alone
      {embEmissionType_point, smoke, source, source},  // does not spawn from an emitter
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(n);
    // Each spawner gets its own name, so no two of them compete for one path within the same
    // effect.
    std::string name = "Spawner" + std::to_string(n++);
    emb_effect_descriptor *e = Make(embDescriptorType_emitter, name.c_str());
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    // The controls have to be filled before the attach, because the pairing is examined while the
    // emitter is being attached.
    ControlsOf(e).emission_type = c.emission_type;
    ControlsOf(e).paired_emitter_hash = c.paired;
    ASSERT_EQ(emb__add_emitter_to_effect(c.target, e, embDescriptorType_emitter), e);
    EXPECT_EQ(ControlsOf(e).paired_emitter_hash, c.expected);
  }
}

// An attach needs memory for the list it extends. When that runs out it must return null and leave
// descriptor, parent and uid counter as they were, so that the caller still owns the descriptor
// and may try again or free it.
TEST_F(AttachTest, FailedAttachLeavesTheDescriptorDetached) {
  emb_effect_descriptor *a = Root("A");
  emb_effect_descriptor *loose = Make(embDescriptorType_effect, "Loose");
  emb_effect_descriptor *emitter = Make(embDescriptorType_emitter, "Emitter");
  ASSERT_TRUE(a && loose && emitter);
  // Fill the root list to its capacity so that the next attach must grow it.
  while (library->roots.size < library->roots.capacity) Root("Filler");
  // Read after the filler roots, since each of them has taken a uid of its own.
  const int32_t uid = library->next_uid;

  ExhaustPools();
  EXPECT_EQ(emb__add_library_effect(library, loose), nullptr);
  // A has no children yet, so its child list has no room either and the first child needs an
  // allocation, which fails here.
  EXPECT_EQ(emb__add_emitter_to_effect(a, emitter, embDescriptorType_emitter), nullptr);
  ReleasePools();

  EXPECT_EQ(loose->library, nullptr);
  EXPECT_EQ(loose->uid, 0u);
  EXPECT_EQ(emitter->library, nullptr);
  EXPECT_EQ(emitter->parent, nullptr);
  EXPECT_EQ(library->next_uid, uid);
  EXPECT_EQ(a->children.size, 0u);
  // The failed attaches did not take ownership, so the library will not free these two along with
  // its own descriptors. The pools are released before this point.
  emb__free_effect_descriptor(loose);
  emb__free_effect_descriptor(emitter);
}

// Graph sets belong to root effects. For a sub-effect, adding graphs climbs to its root effect and
// takes over that effect's index instead of allocating a set; the climb ends below a folder, which
// is a container and not an effect.
TEST_F(AttachTest, SubEffectsShareTheirRootEffectsGraphSet) {
  emb_effect_descriptor *fire = Root("Fire");
  ASSERT_EQ(emb__add_effect_graphs(library, fire), fire);
  ASSERT_NE(fire->core.graph_set_index, EMB_NO_INDEX);
  emb_graph_set *set = emb__get_library_graph_set(library, fire->core.graph_set_index);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->owner_kind, uint32_t(embGraphSetKind_effect));
  // The set is allocated with its full number of graphs at once. Other code addresses graphs by
  // their position in the set, so this count is part of the layout.
  EXPECT_EQ(set->graphs.size, 17u);

  emb_effect_descriptor *sub = emb__add_sub_effect(fire, Make(embDescriptorType_effect, "Sub"));
  emb_effect_descriptor *deeper = emb__add_sub_effect(sub, Make(embDescriptorType_effect, "Deeper"));
  ASSERT_EQ(emb__add_effect_graphs(library, sub), sub);
  ASSERT_EQ(emb__add_effect_graphs(library, deeper), deeper);
  EXPECT_EQ(sub->core.graph_set_index, fire->core.graph_set_index);
  EXPECT_EQ(deeper->core.graph_set_index, fire->core.graph_set_index);

  // An effect directly in a folder is a root effect of its own; its
  // sub-effects share its set, not anything above the folder.
  emb_str64 name;
  name.Set("Folder");
  emb_effect_descriptor *folder = emb__add_library_folder(library, &name);
  emb_effect_descriptor *inside = emb__add_sub_effect(folder, Make(embDescriptorType_effect, "Inside"));
  emb_effect_descriptor *below = emb__add_sub_effect(inside, Make(embDescriptorType_effect, "Below"));
  ASSERT_EQ(emb__add_effect_graphs(library, inside), inside);
  ASSERT_EQ(emb__add_effect_graphs(library, below), below);
  EXPECT_NE(inside->core.graph_set_index, EMB_NO_INDEX);
  EXPECT_NE(inside->core.graph_set_index, fire->core.graph_set_index);
  EXPECT_EQ(below->core.graph_set_index, inside->core.graph_set_index);
  // Five effects have asked for graphs but two sets exist: one for Fire, Sub and Deeper, the other
  // for Inside and Below.
  EXPECT_EQ(library->graph_sets.size, 2u);
}

// A sub-effect held by an emitter shares its root effect's set; freeing the
// tree must hand that set back once, or two later owners would get the same set.
TEST_F(AttachTest, FreeingATreeReleasesASharedSetOnceThroughEmitters) {
  emb_effect_descriptor *fire = Root("Fire");
  ASSERT_EQ(emb__add_effect_graphs(library, fire), fire);
  emb_effect_descriptor *sparks =
      emb__add_emitter_to_effect(fire, Make(embDescriptorType_emitter, "Sparks"), embDescriptorType_emitter);
  ASSERT_NE(sparks, nullptr);
  // Sub is held by the emitter Sparks, not by Fire directly, so both the sharing and the later
  // release have to pass through an emitter.
  emb_effect_descriptor *sub = emb__add_sub_effect(sparks, Make(embDescriptorType_effect, "Sub"));
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(emb__add_effect_graphs(library, sub), sub);
  ASSERT_EQ(sub->core.graph_set_index, fire->core.graph_set_index);
  // Copied now, because the descriptor that holds the index is gone after the free.
  const uint32_t shared = fire->core.graph_set_index;

  // pop_back takes away the last root, so Fire must be that one. It leaves the list before it is
  // freed; otherwise the library would keep a pointer to released memory and come upon it again
  // when it is torn down.
  ASSERT_EQ(library->roots.back(), fire);
  library->roots.pop_back();
  emb__free_effect_descriptor(fire);
  // The count must be exactly one. With zero the set would be lost for reuse, and with two the
  // free list would hand the same set to two owners.
  EXPECT_EQ(CountOf(library->free_graph_sets, shared), 1u);
}

// ---------------------------------------------------------------------------
// Moving

using MoveTest = EditingTest;

TEST_F(MoveTest, RootsMoveOnePlaceAndStopAtEitherEnd) {
  emb_effect_descriptor *a = Root("A");
  emb_effect_descriptor *b = Root("B");
  emb_effect_descriptor *c = Root("C");

  // A move returns the descriptor when it changed places and null when it did not. From A, B, C,
  // moving A down gives B, A, C; moving C up then gives B, C, A.
  EXPECT_EQ(emb__library_move_effect_down(library, a), a);
  EXPECT_EQ(Names(library->roots), (std::vector<std::string>{"B", "A", "C"}));
  ExpectIndexed(library->roots, nullptr);

  EXPECT_EQ(emb__library_move_effect_up(library, c), c);
  EXPECT_EQ(Names(library->roots), (std::vector<std::string>{"B", "C", "A"}));

  EXPECT_EQ(emb__library_move_effect_down(library, a), nullptr);  // already last
  EXPECT_EQ(emb__library_move_effect_up(library, b), nullptr);  // already first
  EXPECT_EQ(Names(library->roots), (std::vector<std::string>{"B", "C", "A"}));
  ExpectIndexed(library->roots, nullptr);

  emb_effect_descriptor *smoke = Child(a, "Smoke");
  EXPECT_EQ(emb__library_move_effect_up(library, smoke), nullptr);  // not a root
  // The path index must still lead to each root after its place has changed.
  for (emb_effect_descriptor *d : {a, b, c}) EXPECT_EQ(Find(d->name.data), d);
}

TEST_F(MoveTest, ChildrenMoveAmongSiblingsAndTheirPathsFollow) {
  emb_effect_descriptor *fire = Root("Fire");
  // Two children of the same name: the first in order holds the plain path.
  emb_effect_descriptor *first = Child(fire, "Smoke");
  emb_effect_descriptor *second = Child(fire, "Smoke");
  emb_effect_descriptor *spark = Child(fire, "Spark");
  EXPECT_EQ(Find("Fire/Smoke"), first);
  // The second child of a given name is indexed with ".1" added. Its name field stays "Smoke";
  // just the path differs.
  EXPECT_EQ(Find("Fire/Smoke.1"), second);

  // The suffix depends on the order of the siblings, so swapping the two also swaps their paths:
  // the moved child now answers to the plain path and the other to ".1". A move that changed the
  // list alone would leave both lookups pointing at the wrong child.
  EXPECT_EQ(emb__move_emitter_up(second), second);
  EXPECT_EQ(fire->children.data[0], second);
  ExpectIndexed(fire->children, fire);
  EXPECT_EQ(Find("Fire/Smoke"), second);
  EXPECT_EQ(Find("Fire/Smoke.1"), first);

  // Spark is the last child and `second` is by now the first, so neither can go further and the
  // order stays.
  EXPECT_EQ(emb__move_emitter_down(spark), nullptr);
  EXPECT_EQ(emb__move_emitter_up(second), nullptr);
  EXPECT_EQ(emb__move_emitter_down(fire), nullptr);  // a root has no siblings to move among
  EXPECT_EQ(emb__move_emitter_down(second), second);
  EXPECT_EQ(fire->children.data[1], second);
  ExpectIndexed(fire->children, fire);
}

// ---------------------------------------------------------------------------
// Names

using RenameTest = EditingTest;

// A rename call both asks and acts: when it returns true the new name is already set and the paths
// are updated, and when it returns false nothing has changed. The comparison ignores case, while
// path lookup does not.
TEST_F(RenameTest, RootNamesAreUniqueIgnoringCase) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *smoke = Root("Smoke");
  emb_effect_descriptor *hidden = Root("Ghost");
  // Hiding takes the root out of the path index but its name stays taken, so the check has to go
  // through the root list and cannot rely on a path lookup.
  emb__hide_descriptor(hidden);
  emb_str64 name;
  name.Set("Folder");
  emb__add_library_folder(library, &name);

  EXPECT_FALSE(emb__rename_effect_allowed(library, smoke, "FIRE"));
  EXPECT_FALSE(emb__rename_effect_allowed(library, smoke, "ghost"));  // hidden roots count
  EXPECT_FALSE(emb__rename_effect_allowed(library, smoke, "folder"));  // so do folders
  EXPECT_FALSE(emb__rename_effect_allowed(library, smoke, ""));
  EXPECT_FALSE(emb__rename_effect_allowed(library, smoke, nullptr));
  // Names that would split a library text line, with a message.
  for (const char *bad : {"a=b", "fire, smoke", "two\nlines"}) {
    // Cleared in each round, so that the message reported for one name cannot satisfy the check
    // for the next.
    ClearMessages();
    EXPECT_FALSE(emb__rename_effect_allowed(library, smoke, bad)) << bad;
    EXPECT_TRUE(HasMessage("cannot be used as a name: names may not hold '=', ',' or line breaks.")) << bad;
  }
  // Eight refusals have gone by, and both the name and its path are still the old ones.
  EXPECT_STREQ(smoke->name.data, "Smoke");
  EXPECT_EQ(Find("Smoke"), smoke);

  // Its own name in another case is allowed; the path index follows.
  EXPECT_TRUE(emb__rename_effect_allowed(library, fire, "FIRE"));
  EXPECT_STREQ(fire->name.data, "FIRE");
  // The size of a name counts the terminating zero: four letters give 5.
  EXPECT_EQ(fire->name.size, 5u);
  EXPECT_EQ(Find("FIRE"), fire);
  EXPECT_EQ(Find("Fire"), nullptr);

  // The second argument is the descriptor to leave out of the search. With null, Smoke itself is a
  // match; with Smoke left out nobody else has the name. This is what lets a descriptor be renamed
  // to its own name in another case.
  EXPECT_TRUE(emb__library_effect_name_exists(library, nullptr, "smoke"));
  EXPECT_FALSE(emb__library_effect_name_exists(library, smoke, "smoke"));
  // Whole names are compared, so the beginning of a taken name is free.
  EXPECT_FALSE(emb__library_effect_name_exists(library, nullptr, "Smok"));
}

TEST_F(RenameTest, ChildNamesAreUniqueAmongSiblingsOnly) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *other = Root("Other");
  emb_effect_descriptor *smoke = Child(fire, "Smoke");
  emb_effect_descriptor *spark = Child(fire, "Spark");
  emb_effect_descriptor *elsewhere = Child(other, "Embers");

  EXPECT_FALSE(emb__rename_child_allowed(spark, "sMoKe"));
  EXPECT_TRUE(emb__rename_child_allowed(spark, "Embers"));  // taken only in another effect
  EXPECT_EQ(Find("Fire/Embers"), spark);
  EXPECT_EQ(Find("Other/Embers"), elsewhere);
  EXPECT_EQ(Find("Fire/Spark"), nullptr);

  EXPECT_TRUE(emb__effect_name_exists(fire, nullptr, "SMOKE"));
  EXPECT_FALSE(emb__effect_name_exists(fire, smoke, "SMOKE"));
  // Just the children are searched: the effect's own name does not count as taken among them.
  EXPECT_FALSE(emb__effect_name_exists(fire, nullptr, "Fire"));

  EXPECT_FALSE(emb__rename_child_allowed(spark, "Spark,2"));
  // The refused name leaves the one from the earlier successful rename in place.
  EXPECT_STREQ(spark->name.data, "Embers");

  // Without a parent, a descriptor is renamed among the roots.
  EXPECT_FALSE(emb__rename_child_allowed(other, "fire"));
  EXPECT_TRUE(emb__rename_child_allowed(other, "Water"));
  // Renaming a root changes the path of everything below it. Embers was not touched, yet it must
  // now be found under Water.
  EXPECT_EQ(Find("Water/Embers"), elsewhere);
}

TEST_F(RenameTest, LongNamesAreClippedToTheNameField) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *smoke = Root("Smoke");
  const std::string seventy(70, 'n');
  ASSERT_TRUE(emb__rename_effect_allowed(library, fire, seventy.c_str()));
  // The field holds 64 bytes including the terminating zero, so 63 of the 70 letters remain and
  // the size reads 64.
  EXPECT_EQ(std::string(fire->name.data), seventy.substr(0, 63));
  EXPECT_EQ(fire->name.size, 64u);
  EXPECT_EQ(Find(seventy.substr(0, 63).c_str()), fire);

  // A longer name that clips to a taken name is taken.
  EXPECT_FALSE(emb__rename_effect_allowed(library, smoke, (seventy + "xyz").c_str()));
  // The existence check clips its argument in the same way: the 73 bytes shrink to the 63 letters
  // that Fire already has. Comparing the unclipped text would call the name free, and two roots
  // would end up with the same one.
  EXPECT_TRUE(emb__library_effect_name_exists(library, smoke, (seventy + "xyz").c_str()));

  // The clip never splits a UTF-8 sequence: 62 bytes and a 2-byte character
  // keep the 62 bytes.
  const std::string accented = std::string(62, 'a') + "\xC3\xA9" + "tail";
  // The first 62 bytes are plain letters and the accented character takes bytes 63 and 64. Just 63
  // bytes fit, so a plain cut would keep half of the character; the clip steps back to its start
  // instead.
  ASSERT_TRUE(emb__rename_effect_allowed(library, smoke, accented.c_str()));
  EXPECT_EQ(std::string(smoke->name.data), std::string(62, 'a'));
}

// ---------------------------------------------------------------------------
// Hiding and ids

using HideTest = EditingTest;

TEST_F(HideTest, HiddenSubtreesLeaveThePathIndexUntilShown) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *smoke = Child(fire, "Smoke");
  emb_effect_descriptor *sub = emb__add_sub_effect(smoke, Make(embDescriptorType_effect, "Sub"));
  Root("Water");

  // One flag on the root hides the whole branch from path lookup. The descendants stay attached,
  // and showing the root must put the paths of the entire subtree back, not its own alone.
  emb__hide_descriptor(fire);
  EXPECT_NE(fire->property_flags & embPropertyFlag_hidden, 0u);
  EXPECT_EQ(Find("Fire"), nullptr);
  EXPECT_EQ(Find("Fire/Smoke"), nullptr);
  EXPECT_EQ(Find("Fire/Smoke/Sub"), nullptr);
  EXPECT_NE(Find("Water"), nullptr);
  EXPECT_EQ(fire->children.size, 1u);  // nothing is released

  emb__show_descriptor(fire);
  EXPECT_EQ(fire->property_flags & embPropertyFlag_hidden, 0u);
  EXPECT_EQ(Find("Fire"), fire);
  EXPECT_EQ(Find("Fire/Smoke/Sub"), sub);

  emb__hide_descriptor(smoke);
  // Hiding works downwards: the parent of a hidden emitter keeps its path.
  EXPECT_EQ(Find("Fire"), fire);
  EXPECT_EQ(Find("Fire/Smoke"), nullptr);

  // A detached descriptor only gets the flag.
  emb_effect_descriptor *loose = Make(embDescriptorType_effect, "Loose");
  emb__hide_descriptor(loose);
  EXPECT_NE(loose->property_flags & embPropertyFlag_hidden, 0u);
  emb__free_effect_descriptor(loose);

  // The value needs 37 bits, so an id squeezed into 32 bits anywhere on the way would come back
  // changed.
  emb__set_descriptor_id(fire, 0x1234567890ull);
  EXPECT_EQ(emb__get_descriptor_id(fire), 0x1234567890ull);
  EXPECT_EQ(emb__get_descriptor_id(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// Play selection

using PlaySelectionTest = EditingTest;

// The flag is set and cleared through every level, passing through emitters into sub-effects and
// on to their emitters. The descriptor given to the call is the starting point and keeps its own
// flag.
TEST_F(PlaySelectionTest, EnableAndDisableReachEveryDescendant) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *smoke = Child(fire, "Smoke");
  emb_effect_descriptor *sub = emb__add_sub_effect(smoke, Make(embDescriptorType_effect, "Sub"));
  emb_effect_descriptor *deep = Child(sub, "Deep");
  emb_effect_descriptor *trail = Child(fire, "Trail", embDescriptorType_ribbon_emitter);

  emb__enable_all_emitters(fire);
  for (emb_effect_descriptor *d : {smoke, sub, deep, trail})
    EXPECT_NE(d->property_flags & embPropertyFlag_enabled, 0u) << d->name.data;
  EXPECT_EQ(fire->property_flags & embPropertyFlag_enabled, 0u);  // descendants only

  emb__disable_all_emitters(smoke);
  EXPECT_EQ(sub->property_flags & embPropertyFlag_enabled, 0u);
  EXPECT_EQ(deep->property_flags & embPropertyFlag_enabled, 0u);
  // Trail is a sibling of Smoke and lies outside the branch that was disabled.
  EXPECT_NE(trail->property_flags & embPropertyFlag_enabled, 0u);
  EXPECT_NE(smoke->property_flags & embPropertyFlag_enabled, 0u);
}

TEST_F(PlaySelectionTest, PlayingOneChildKeepsTheEmitterItSpawnsFrom) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *a = Emitter(fire, "A");
  emb_effect_descriptor *source = Emitter(fire, "Source");
  emb_effect_descriptor *spawner = Emitter(fire, "Spawner");
  emb_effect_descriptor *ribbon = Child(fire, "Ribbon", embDescriptorType_ribbon_emitter);
  emb_effect_descriptor *rider = Emitter(fire, "Rider");
  ControlsOf(spawner).emission_type = embEmissionType_other_emitter;
  // Set after the attach, so the check that drops links to non-siblings plays no part here. Source
  // is a sibling in any case, and the pairing is resolved through its path hash.
  ControlsOf(spawner).paired_emitter_hash = source->path_hash;
  ControlsOf(rider).emission_type = embEmissionType_spawn_on_ribbon;
  ControlsOf(rider).paired_emitter_hash = ribbon->path_hash;
  auto enabled = [](const emb_effect_descriptor *d) { return (d->property_flags & embPropertyFlag_enabled) != 0; };

  // All are switched on first, so that an emitter found off below was really switched off by the
  // call.
  emb__enable_all_emitters(fire);
  emb__disable_emitters_except(fire, a);
  EXPECT_TRUE(enabled(a));
  EXPECT_FALSE(enabled(source) || enabled(spawner) || enabled(ribbon) || enabled(rider));

  // Source was switched off by the call before this one, so the call must switch emitters on as
  // well as off: both the chosen emitter and the one it spawns from. Without its source, the
  // chosen emitter would have nothing to spawn from.
  emb__disable_emitters_except(fire, spawner);
  EXPECT_TRUE(enabled(spawner));
  EXPECT_TRUE(enabled(source));
  EXPECT_FALSE(enabled(a) || enabled(ribbon) || enabled(rider));

  // The same rule holds for a ribbon as the source, and the pair left from the previous choice
  // must go off again.
  emb__disable_emitters_except(fire, rider);
  EXPECT_TRUE(enabled(rider));
  EXPECT_TRUE(enabled(ribbon));
  EXPECT_FALSE(enabled(a) || enabled(source) || enabled(spawner));
}

TEST_F(PlaySelectionTest, SoloPlayMarksEverySiblingIsolated) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *a = Child(fire, "A");
  emb_effect_descriptor *b = Child(fire, "B");
  emb_effect_descriptor *c = Child(fire, "C", embDescriptorType_ribbon_emitter);
  auto isolated = [](const emb_effect_descriptor *d) {
    return (d->property_flags & embPropertyFlag_isolated_out) != 0;
  };

  // The flag goes on the siblings and not on the chosen emitter. It is separate from the enabled
  // flag, so a solo can be undone without losing the play selection.
  emb__isolate_emitter(fire, b);
  EXPECT_TRUE(isolated(a));
  EXPECT_FALSE(isolated(b));
  EXPECT_TRUE(isolated(c));
  EXPECT_FALSE(isolated(fire));

  emb__isolate_emitter(fire, a);  // another solo replaces the first
  EXPECT_FALSE(isolated(a));
  // B was the chosen one before and now gets the flag, while A loses it: each call rewrites the
  // flag on the siblings instead of adding to the last state.
  EXPECT_TRUE(isolated(b));

  emb__reset_isolated_emitters(fire);
  EXPECT_FALSE(isolated(a) || isolated(b) || isolated(c));
}

// ---------------------------------------------------------------------------
// Forces

using ForceTest = EditingTest;

TEST_F(ForceTest, AtMostEightForcesEachWithItsOwnProfile) {
  emb_effect_descriptor *emitter = Emitter(Root("Fire"), "Smoke");
  std::vector<uint32_t> sets;
  for (uint32_t i = 0; i < emb_max_forces; ++i) {
    // The kinds run 0 to 4 and then 0 to 2 again, so several forces of one kind may stand side by
    // side in one emitter.
    emb_force *force = emb__add_force(emitter, i % 5);
    ASSERT_NE(force, nullptr) << i;
    // The returned pointer refers to the slot inside the emitter's record, and slots are filled in
    // order without gaps.
    EXPECT_EQ(force, &PropertiesOf(emitter).forces[i]);
    EXPECT_EQ(force->kind, i % 5);
    EXPECT_EQ(force->space, uint32_t(embForceSpace_emitter));
    EXPECT_EQ(force->flags, uint32_t(embForceFlag_enabled));
    sets.push_back(force->graph_set);
  }
  EXPECT_EQ(PropertiesOf(emitter).force_count, 8u);
  // The ninth force is refused before the count is raised; the eight slots lie in a fixed array
  // inside the record.
  EXPECT_EQ(emb__add_force(emitter, embForceKind_wind), nullptr);
  EXPECT_EQ(PropertiesOf(emitter).force_count, 8u);

  for (uint32_t i = 0; i < sets.size(); ++i) {
    // Every pair is compared, 28 in all for eight forces. Two forces with one set would change
    // together when a single profile is edited.
    for (uint32_t j = 0; j < i; ++j) EXPECT_NE(sets[i], sets[j]);
    emb_graph_set *set = emb__get_library_graph_set(library, sets[i]);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->owner_kind, uint32_t(embGraphSetKind_force));
    ASSERT_EQ(set->graphs.size, 1u);
    const emb_graph &profile = set->graphs.data[0];
    EXPECT_EQ(profile.type, uint32_t(embGraphType_force_wave));
    EXPECT_EQ(profile.value_range_class, 21u);
    EXPECT_EQ(profile.easing_type, uint32_t(embEasingType_constant));
    EXPECT_EQ(profile.flags & (embGraphFlag_bezier | embGraphFlag_oscillator), 0u);
    ASSERT_EQ(emb__get_graph_node_count(&profile), 2u);
    // The new profile is flat: nodes at 0 and 1, both with value 1. Any point between them samples
    // as 1, as the check at 0.5 shows.
    for (uint32_t n = 0; n < 2; ++n) {
      const emb_graph_node *node = emb__get_graph_node(&profile, n);
      EXPECT_EQ(node->frame, float(n));
      EXPECT_EQ(node->value, 1.0f);
      EXPECT_NE(node->flags & embGraphNodeFlag_curved, 0u);
    }
    // Its four-lane constants are ready for the force kernels.
    EXPECT_EQ(_mm_cvtss_f32(emb__sample_easing_graph_wide(&profile, _mm_set1_ps(0.5f))), 1.0f);
  }
}

TEST_F(ForceTest, EachKindGetsItsDefaults) {
  emb_effect_descriptor *emitter = Emitter(Root("Fire"), "Smoke");
  const emb_force *wind = emb__add_force(emitter, embForceKind_wind);
  const emb_force *attract = emb__add_force(emitter, embForceKind_attract);
  const emb_force *vortex = emb__add_force(emitter, embForceKind_vortex);
  const emb_force *shock = emb__add_force(emitter, embForceKind_shockwave);
  const emb_force *noise = emb__add_force(emitter, embForceKind_noise);
  // A kind outside the known ones is still stored and takes up a slot, but gets no defaults of its
  // own.
  const emb_force *other = emb__add_force(emitter, 9);
  ASSERT_TRUE(wind && attract && vortex && shock && noise && other);

  EXPECT_EQ(wind->direction[0], 1.0f);
  EXPECT_EQ(wind->direction[1], 0.0f);
  EXPECT_EQ(wind->strength, 1.0f);
  // The default strength is negative here, unlike for the other kinds checked below.
  EXPECT_EQ(attract->strength, -1.0f);
  EXPECT_EQ(attract->radius, 5.0f);
  EXPECT_EQ(vortex->axis[1], 1.0f);
  EXPECT_EQ(vortex->strength, 5.0f);
  EXPECT_EQ(vortex->radius, 5.0f);
  EXPECT_EQ(vortex->radial_ratio, 0.0f);
  EXPECT_EQ(vortex->fluctuation_speed, 0.5f);
  EXPECT_EQ(vortex->lobes, 3u);
  EXPECT_EQ(shock->strength, 10.0f);
  EXPECT_EQ(shock->speed, 5.0f);
  EXPECT_EQ(shock->thickness, 1.0f);
  EXPECT_EQ(noise->noise_algorithm, 4u);
  EXPECT_EQ(noise->strength, 1.0f);
  // The slot is zeroed before the defaults: no reset direction is left over.
  EXPECT_EQ(other->strength, 0.0f);
  EXPECT_EQ(other->direction[0], 0.0f);
  EXPECT_EQ(other->kind, 9u);
}

TEST_F(ForceTest, RemovingAForceShiftsTheRestDown) {
  emb_effect_descriptor *emitter = Emitter(Root("Fire"), "Smoke");
  for (uint32_t kind = 0; kind < 4; ++kind) ASSERT_NE(emb__add_force(emitter, kind), nullptr);
  emb_emitter_properties &p = PropertiesOf(emitter);
  // The indices are copied first, because the removal overwrites the slots they are read from.
  const uint32_t removed_set = p.forces[1].graph_set;
  const uint32_t kept_sets[] = {p.forces[0].graph_set, p.forces[2].graph_set, p.forces[3].graph_set};

  emb__remove_force(emitter, 1);
  EXPECT_EQ(p.force_count, 3u);
  EXPECT_EQ(p.forces[0].kind, uint32_t(embForceKind_wind));
  EXPECT_EQ(p.forces[1].kind, uint32_t(embForceKind_vortex));
  EXPECT_EQ(p.forces[2].kind, uint32_t(embForceKind_shockwave));
  // Each profile set travels with its force. Were the kinds shifted without their sets, the forces
  // behind the gap would play each other's profiles.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(p.forces[i].graph_set, kept_sets[i]);
  EXPECT_TRUE(Contains(library->free_graph_sets, removed_set));
  // The slot past the count holds the reset values.
  EXPECT_EQ(p.forces[3].graph_set, EMB_NO_INDEX);
  EXPECT_EQ(p.forces[3].flags, 1u);
  EXPECT_EQ(p.forces[3].direction[0], 1.0f);
  EXPECT_EQ(p.forces[3].strength, 0.0f);

  // A new force reuses the released profile set.
  const emb_force *again = emb__add_force(emitter, embForceKind_noise);
  ASSERT_NE(again, nullptr);
  // The released index is given out again, so nothing may hold on to a force's set index once that
  // force has been removed.
  EXPECT_EQ(again->graph_set, removed_set);
  EXPECT_EQ(p.force_count, 4u);
}

TEST_F(ForceTest, RemovingWhatIsNotThereChangesNothing) {
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *emitter = Emitter(fire, "Smoke");
  emb_emitter_properties &p = PropertiesOf(emitter);

  emb__remove_force(emitter, 0);  // no forces: the count must not wrap
  EXPECT_EQ(p.force_count, 0u);

  ASSERT_NE(emb__add_force(emitter, embForceKind_wind), nullptr);
  ASSERT_NE(emb__add_force(emitter, embForceKind_attract), nullptr);
  // A full copy of the record, compared byte by byte below, so that a stray write to any field
  // shows up and not just one to the count.
  const emb_emitter_properties before = p;
  const uint32_t free_sets = library->free_graph_sets.size;
  // With two forces in place, 2 is the first unused slot, 7 the last one in the array and 8 the
  // first beyond it. The negative values would turn into huge ones if they were compared as
  // unsigned without a check.
  for (int32_t slot : {-1, 2, 7, 8, 1000, INT32_MIN}) {
    emb__remove_force(emitter, slot);
    EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0) << slot;
  }
  // A refused removal must not hand back a graph set either.
  EXPECT_EQ(library->free_graph_sets.size, free_sets);

  // A descriptor without emitter properties has no forces to add.
  emb_effect_descriptor *bare = Child(fire, "Bare");
  EXPECT_EQ(emb__add_force(bare, embForceKind_wind), nullptr);
  emb__remove_force(bare, 0);
  EXPECT_EQ(emb__add_force(nullptr, embForceKind_wind), nullptr);
}

TEST_F(ForceTest, ARibbonHasNoForcesAndLeavesTheEmittersRecordsAlone) {
  // A ribbon's properties index names a ribbon-properties record; the same
  // number in the emitter-properties array belongs to a particle emitter.
  emb_effect_descriptor *fire = AddFullEffect(library, "Fire");
  emb_effect_descriptor *smoke = AddFullEmitter(fire, "Smoke", 0);
  emb_effect_descriptor *trail = AddFullRibbon(fire, "Trail");
  // The test has a point only while both numbers are equal: then a call that forgets to check the
  // type would reach Smoke's record through the ribbon's index.
  ASSERT_EQ(trail->core.properties_index, smoke->core.properties_index);

  EXPECT_EQ(emb__add_force(trail, embForceKind_wind), nullptr);
  EXPECT_EQ(PropertiesOf(smoke).force_count, 0u);

  // Smoke needs a force in slot 0, or a removal that went to the wrong record would find nothing
  // to take away and pass unnoticed.
  ASSERT_NE(emb__add_force(smoke, embForceKind_vortex), nullptr);
  const emb_emitter_properties before = PropertiesOf(smoke);
  emb__remove_force(trail, 0);
  EXPECT_EQ(std::memcmp(&before, &PropertiesOf(smoke), sizeof before), 0);
}

// ---------------------------------------------------------------------------
// Colour keys

using ColorKeyTest = EditingTest;

TEST_F(ColorKeyTest, KeysGoIntoTheRedGreenAndBlueGraphs) {
  emb_effect_descriptor *fire = Root("Fire");
  ASSERT_NE(emb__add_effect_graphs(library, fire), nullptr);
  emb_effect_descriptor *emitter = Emitter(fire, "Smoke");
  emb_effect_descriptor *ribbon = Make(embDescriptorType_ribbon_emitter, "Trail");
  ribbon->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_ribbon_emitter);
  ASSERT_NE(emb__add_emitter_to_effect(fire, ribbon, embDescriptorType_ribbon_emitter), nullptr);

  struct Target {
    emb_effect_descriptor *descriptor;
    // The position of the red graph in the set; green and blue follow it directly. It depends on
    // the kind of set: 31, 32, 33 for an emitter and 13, 14, 15 for a ribbon.
    uint32_t red;
  } targets[] = {{emitter, 31}, {ribbon, 13}};
  for (const Target &t : targets) {
    SCOPED_TRACE(t.descriptor->name.data);
    // One key puts one node at the same frame into each of the three graphs, so two keys leave two
    // nodes per graph.
    emb__add_color_key(t.descriptor, 0.0f, 1.0f, 0.5f, 0.25f);
    emb__add_color_key(t.descriptor, 0.5f, 0.2f, 0.4f, 0.6f);
    emb_graph_set *set = emb__get_library_graph_set(library, t.descriptor->core.graph_set_index);
    // Rows are red, green and blue, columns are the two keys: the first key (1, 0.5, 0.25) is the
    // first column read downwards.
    const float expected[3][2] = {{1.0f, 0.2f}, {0.5f, 0.4f}, {0.25f, 0.6f}};
    for (uint32_t c = 0; c < 3; ++c) {
      emb_graph *graph = &set->graphs.data[t.red + c];
      ASSERT_EQ(emb__get_graph_node_count(graph), 2u) << c;
      EXPECT_EQ(emb__get_graph_node(graph, 0)->value, expected[c][0]);
      EXPECT_EQ(emb__get_graph_node(graph, 1)->frame, 0.5f);
      EXPECT_EQ(emb__get_graph_node(graph, 1)->value, expected[c][1]);
    }
    // No other graph of the set was touched.
    uint32_t with_nodes = 0;
    // Each graph that has any node adds 1, so 3 means that no graph besides the colour graphs
    // received one.
    for (const emb_graph &graph : set->graphs) with_nodes += emb__get_graph_node_count(&graph) > 0;
    EXPECT_EQ(with_nodes, 3u);
  }

  // An effect has no colour graphs: its set is left alone.
  emb__add_color_key(fire, 0.5f, 1.0f, 1.0f, 1.0f);
  for (const emb_graph &graph : emb__get_library_graph_set(library, fire->core.graph_set_index)->graphs)
    EXPECT_EQ(emb__get_graph_node_count(&graph), 0u);
  // Neither is an emitter without a graph set touched.
  emb_effect_descriptor *bare = Child(fire, "Bare");
  emb__add_color_key(bare, 0.5f, 1.0f, 1.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// Spawn maps

using SpawnMapTest = EditingTest;

TEST_F(SpawnMapTest, MasksOutsideOneTo4096PixelsASideAreRefused) {
  // Large enough for every size passed below: the largest accepted mask reads 4096 x 2 = 8192 of
  // these 8194 bytes.
  std::vector<uint8_t> bytes(4097 * 2, 1);
  struct Case {
    const uint8_t *bytes;
    uint32_t width, height;
  } refused[] = {
      {nullptr, 4, 4}, {bytes.data(), 0, 4}, {bytes.data(), 4, 0}, {bytes.data(), 4097, 1}, {bytes.data(), 1, 4097},
  };
  // The result is the key of the stored map, so 0 stands for failure.
  for (const Case &c : refused) EXPECT_EQ(emb__add_spawn_map(library, c.bytes, c.width, c.height), 0u);
  EXPECT_EQ(emb__add_spawn_map(nullptr, bytes.data(), 2, 2), 0u);
  EXPECT_EQ(library->spawn_maps.Count(), 0u);

  EXPECT_NE(emb__add_spawn_map(library, bytes.data(), 4096, 2), 0u);
  EXPECT_NE(emb__add_spawn_map(library, bytes.data(), 2, 4096), 0u);
  // Both masks consist of the same 8192 bytes. They count as two because the dimensions are part
  // of the hash.
  EXPECT_EQ(library->spawn_maps.Count(), 2u);
}

TEST_F(SpawnMapTest, MapsAreKeptOnceByTheHashOfTheirMask) {
  std::vector<uint8_t> mask = {0, 1, 1, 0, 1, 1};
  const uint64_t hash = emb__add_spawn_map(library, mask.data(), 3, 2);
  // Width in the upper 32 bits and height in the lower ones, so 3 x 2 gives 12884901890. Swapping
  // the sides changes the seed although the number of pixels is the same.
  const uint64_t seed = (uint64_t(3) << 32) | 2;
  EXPECT_EQ(hash, XXH64(mask.data(), mask.size(), seed));

  const emb_spawn_map *map = library->spawn_maps.Find(hash);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->width, 3u);
  EXPECT_EQ(map->height, 2u);
  ASSERT_EQ(map->pixels.size, 6u);
  // The library keeps its own copy, so the caller may change or release its buffer after the call.
  EXPECT_NE(map->pixels.data, mask.data());
  EXPECT_EQ(std::vector<uint8_t>(map->pixels.begin(), map->pixels.end()), mask);
  // The mask has two rows of 0, 1, 1, which makes four set pixels and so four points.
  EXPECT_EQ(map->point_count, 4u);  // its point list is built
  ASSERT_NE(map->points, nullptr);

  mask[0] = 1;  // the stored copy does not follow the caller's bytes
  EXPECT_EQ(library->spawn_maps.Find(hash)->pixels.data[0], 0);
  // The first byte is put back because the key is computed from the contents: the next call must
  // pass the very same mask to meet the stored one.
  mask[0] = 0;
  EXPECT_EQ(emb__add_spawn_map(library, mask.data(), 3, 2), hash);
  EXPECT_EQ(library->spawn_maps.Count(), 1u);

  // The same bytes in another shape are another mask.
  const uint64_t turned = emb__add_spawn_map(library, mask.data(), 2, 3);
  EXPECT_NE(turned, hash);
  EXPECT_EQ(turned, XXH64(mask.data(), mask.size(), (uint64_t(2) << 32) | 3));
  EXPECT_EQ(library->spawn_maps.Count(), 2u);

  // A digest of 0 would read as "no map": it is stored as 1.
  EXPECT_EQ(emb__nonzero_spawn_map_key(0), 1u);
  EXPECT_EQ(emb__nonzero_spawn_map_key(hash), hash);
}

TEST_F(SpawnMapTest, RemovingFreesTheMapAndIgnoresUnknownKeys) {
  const uint8_t a[] = {1, 1, 1, 1};
  const uint8_t b[] = {1, 0, 0, 1};
  const uint64_t ka = emb__add_spawn_map(library, a, 2, 2);
  const uint64_t kb = emb__add_spawn_map(library, b, 2, 2);
  ASSERT_TRUE(ka && kb);

  emb__remove_spawn_map(library, 0);
  // The two keys combined by xor. Both were just checked to be nonzero, so the result equals
  // neither of them and names a map that is not stored.
  emb__remove_spawn_map(library, ka ^ kb);
  emb__remove_spawn_map(nullptr, ka);
  EXPECT_EQ(library->spawn_maps.Count(), 2u);

  emb__remove_spawn_map(library, ka);
  EXPECT_EQ(library->spawn_maps.Count(), 1u);
  EXPECT_EQ(library->spawn_maps.Find(ka), nullptr);
  const emb_spawn_map *left = library->spawn_maps.Find(kb);
  ASSERT_NE(left, nullptr);
  // The remaining map must still have its own pixels: those of `b` are 1, 0, 0, 1, whereas `a` has
  // 1 in every place.
  EXPECT_EQ(left->pixels.data[1], 0);
  EXPECT_EQ(left->pixels.data[3], 1);
  // Adding it again after removal stores it again.
  EXPECT_EQ(emb__add_spawn_map(library, a, 2, 2), ka);
  EXPECT_EQ(library->spawn_maps.Count(), 2u);
}

// ---------------------------------------------------------------------------
// Images

using ShapeTest = EditingTest;

TEST_F(ShapeTest, RemovingAnImageKeepsTheOthersUnderTheirHashes) {
  const uint64_t hashes[] = {500, 100, 300};  // inserted out of key order
  for (uint64_t h : hashes) {
    emb_image_data image = {};
    image.hash = h;
    // The hash is written into each record as a marker, so that an entry which ends up under
    // another key after the removal can be recognised.
    image.frame_count = float(h);
    ASSERT_NE(library->images.Insert(h, image), nullptr);
    emb_image_file_info info = {};
    info.width = uint32_t(h);
    ASSERT_NE(library->image_file_info.Insert(h, info), nullptr);
  }
  EXPECT_TRUE(emb__library_has_shape(library, 500));

  EXPECT_TRUE(emb__remove_shape(library, 500));
  EXPECT_FALSE(emb__remove_shape(library, 500));
  EXPECT_FALSE(emb__library_has_shape(library, 500));
  // The file information is kept in a second map under the same hash and must go together with the
  // image.
  EXPECT_FALSE(library->image_file_info.Contains(500));
  ASSERT_EQ(library->images.Count(), 2u);
  for (uint64_t h : {uint64_t(100), uint64_t(300)}) {
    const emb_image_data *image = library->images.Find(h);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->hash, h);
    EXPECT_EQ(image->frame_count, float(h));
    EXPECT_EQ(library->image_file_info.Find(h)->width, uint32_t(h));
  }
  EXPECT_FALSE(emb__remove_shape(nullptr, 100));
}

TEST_F(ShapeTest, RemovingAnImageRebindsTheEmittersThatDrawTheOthers) {
  for (uint64_t h : {uint64_t(100), uint64_t(300)}) {
    emb_image_data image = {};
    image.hash = h;
    image.frame_count = 1.0f;
    ASSERT_NE(library->images.Insert(h, image), nullptr);
  }
  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *sparks = Emitter(fire, "Sparks");
  emb_effect_descriptor *smoke = Emitter(fire, "Smoke");
  // The hash in the spawn controls says which image an emitter wants, and `shape` is a direct
  // pointer to the stored image. A removal can move the images that remain, so the pointers must
  // be looked up again from the hashes.
  library->spawn_controls[sparks->core.spawn_controls_index].image_hash = 300;
  library->spawn_controls[smoke->core.spawn_controls_index].image_hash = 100;
  sparks->shape = library->images.Find(300);
  smoke->shape = library->images.Find(100);

  ASSERT_TRUE(emb__remove_shape(library, 100));
  // Compared with a fresh lookup and not with the earlier pointer, which need not be valid any
  // more. Smoke wanted the removed image, so its lookup finds nothing and its pointer becomes
  // null.
  EXPECT_EQ(sparks->shape, library->images.Find(300));
  EXPECT_EQ(sparks->shape->hash, 300u);
  EXPECT_EQ(smoke->shape, nullptr);
}

TEST_F(ShapeTest, AnImageIsInUseWhileAParticleEmitterDrawsIt) {
  emb_image_data image = {};
  image.hash = 77;
  emb_image_data *stored = library->images.Insert(77, image);
  ASSERT_NE(stored, nullptr);

  emb_effect_descriptor *fire = Root("Fire");
  emb_effect_descriptor *sub = emb__add_sub_effect(fire, Make(embDescriptorType_effect, "Sub"));
  // The emitter lies two levels below the root, so the search has to go down through sub-effects.
  // It was made without spawn controls; the `shape` pointer alone decides whether an image is in
  // use.
  emb_effect_descriptor *emitter = Child(sub, "Deep");
  emb_effect_descriptor *ribbon = Child(fire, "Trail", embDescriptorType_ribbon_emitter);
  ribbon->shape = stored;  // ribbons do not count
  EXPECT_FALSE(emb__is_shape_in_use(library, 77));

  emitter->shape = stored;
  EXPECT_TRUE(emb__is_shape_in_use(library, 77));
  EXPECT_FALSE(emb__is_shape_in_use(library, 78));
  emb__hide_descriptor(fire);  // hidden effects still own their emitters
  EXPECT_TRUE(emb__is_shape_in_use(library, 77));
}

// ---------------------------------------------------------------------------
// Bookmarks

using BookmarkTest = EditingTest;

// Reads just the leading used slots, as counted by the library, so the list also shows whether the
// used slots are packed at the front.
std::vector<float> Times(const emb_effect_descriptor *d) {
  std::vector<float> times;
  for (uint32_t i = 0; i < emb__count_bookmarks(d); ++i) times.push_back(d->bookmarks[i].time);
  return times;
}

TEST_F(BookmarkTest, TimesAreAtLeastOneAndNamesFitTheLibraryText) {
  emb_effect_descriptor *fire = Root("Fire");
  EXPECT_EQ(emb__add_bookmark(fire, 0.5f, "early"), 0);
  // A slot with time 0 counts as unused, so an earlier time has to be raised to 1. A bookmark
  // stored at 0 would vanish from the count at once.
  EXPECT_EQ(fire->bookmarks[0].time, 1.0f);
  emb__remove_bookmark(fire, 0);
  for (float t : {0.0f, -20.0f, 1.0f}) {
    const int32_t slot = emb__add_bookmark(fire, t, nullptr);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(fire->bookmarks[slot].time, 1.0f) << t;
  }
  EXPECT_STREQ(fire->bookmarks[0].name.data, "");
  EXPECT_EQ(emb__count_bookmarks(fire), 3u);

  emb_effect_descriptor *smoke = Root("Smoke");
  // Names that would split the bookmark's line are refused and reported.
  for (const char *bad : {"peak, then fade", "start=go", "two\nlines"}) {
    ClearMessages();
    EXPECT_EQ(emb__add_bookmark(smoke, 100.0f, bad), -1) << bad;
    EXPECT_TRUE(HasMessage("cannot be used as a name: names may not hold '=', ',' or line breaks.")) << bad;
  }
  EXPECT_EQ(emb__count_bookmarks(smoke), 0u);
  // Spaces are fine in a name; the comma was the reason for the refusal above.
  ASSERT_EQ(emb__add_bookmark(smoke, 100.0f, "peak then fade"), 0);
  const std::string seventy = std::string(60, 'x') + "0123456789";
  ASSERT_EQ(emb__add_bookmark(smoke, 200.0f, seventy.c_str()), 1);
  // Bookmark names keep one byte less than descriptor names: 62 letters, here the 60 x's and "01",
  // and a size of 63 with the terminating zero.
  EXPECT_EQ(std::string(smoke->bookmarks[1].name.data), seventy.substr(0, 62));
  EXPECT_EQ(smoke->bookmarks[1].name.size, 63u);
}

TEST_F(BookmarkTest, BookmarksStaySortedAndAllEightCanBeUsed) {
  emb_effect_descriptor *fire = Root("Fire");
  EXPECT_EQ(emb__add_bookmark(fire, 300.0f, "c"), 0);
  // The result is the slot after sorting and not the one that was filled: 100 goes before 300 and
  // lands in slot 0.
  EXPECT_EQ(emb__add_bookmark(fire, 100.0f, "a"), 0);
  EXPECT_EQ(emb__add_bookmark(fire, 200.0f, "b"), 1);
  EXPECT_EQ(emb__add_bookmark(fire, 200.0f, "b2"), 2);  // equal times keep their order
  EXPECT_EQ(Times(fire), (std::vector<float>{100, 200, 200, 300}));
  EXPECT_STREQ(fire->bookmarks[1].name.data, "b");
  EXPECT_STREQ(fire->bookmarks[2].name.data, "b2");

  for (float t : {50.0f, 400.0f, 250.0f, 10.0f}) EXPECT_GE(emb__add_bookmark(fire, t, "more"), 0);
  EXPECT_EQ(emb__count_bookmarks(fire), 8u);
  // No slot is left, so the call returns -1 and the existing eight stay as they are.
  EXPECT_EQ(emb__add_bookmark(fire, 500.0f, "ninth"), -1);
  EXPECT_EQ(Times(fire), (std::vector<float>{10, 50, 100, 200, 200, 250, 300, 400}));

  emb__remove_bookmark(fire, 3);
  EXPECT_EQ(Times(fire), (std::vector<float>{10, 50, 100, 200, 250, 300, 400}));
  // Slot 3 held "b", the first of the two at 200. "b2" has moved down into its place, which the
  // times alone would not show.
  EXPECT_STREQ(fire->bookmarks[3].name.data, "b2");
  EXPECT_EQ(fire->bookmarks[7].time, 0.0f);
  EXPECT_EQ(fire->bookmarks[7].name.size, 0u);
  // Seven are left, so 7 is now an unused slot and 8 lies beyond the array; neither may take a
  // bookmark away.
  for (int32_t slot : {-1, 7, 8, 100}) emb__remove_bookmark(fire, slot);
  EXPECT_EQ(emb__count_bookmarks(fire), 7u);
}

TEST_F(BookmarkTest, SortingFollowsTheTrackedSlot) {
  emb_effect_descriptor *fire = Root("Fire");
  const float times[] = {400, 100, 300, 200};
  // Written straight into the slots, because adding them through the library would sort them at
  // once.
  for (uint32_t i = 0; i < 4; ++i) fire->bookmarks[i].time = times[i];
  // Slot 0 (400) ends last; slot 2 (300) ends third.
  emb_effect_descriptor copy = *fire;
  EXPECT_EQ(emb__sort_bookmarks(fire, 0), 3);
  // Sorted on the copy, since the first call has already put `fire` in order. The bookmark at 300
  // has one earlier one pushed behind it and none left out of place, so its slot number stays 2.
  EXPECT_EQ(emb__sort_bookmarks(&copy, 2), 2);
  EXPECT_EQ(Times(fire), (std::vector<float>{100, 200, 300, 400}));
  EXPECT_EQ(emb__sort_bookmarks(fire, 6), 6);  // not a used slot: returned as given
}

TEST_F(BookmarkTest, OneStartAndOneEndWithTheStartFirst) {
  emb_effect_descriptor *fire = Root("Fire");
  for (float t : {100.0f, 300.0f, 500.0f, 700.0f}) emb__add_bookmark(fire, t, nullptr);
  // Reads the slots anew at each call. A value of 1 is a start, 2 an end and 0 neither.
  auto flags = [&] {
    std::vector<uint32_t> f;
    for (uint32_t i = 0; i < 4; ++i) f.push_back(fire->bookmarks[i].flags);
    return f;
  };

  emb__set_bookmark_flag(fire, 1, embBookmarkFlag_end, true);  // end at 300
  // The end at 300 is already set, and a start at 100 lies before it, so both stay.
  emb__set_bookmark_flag(fire, 0, embBookmarkFlag_start, true);
  EXPECT_EQ(flags(), (std::vector<uint32_t>{1, 2, 0, 0}));
  EXPECT_EQ(emb__effect_start_time(fire), 100.0f);
  EXPECT_EQ(emb__effect_end_time(fire), 300.0f);

  // A start at 500 passes the end at 300: that end goes, and the old start.
  emb__set_bookmark_flag(fire, 2, embBookmarkFlag_start, true);
  EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 0, 1, 0}));
  // Without an end bookmark the end time reads 0.
  EXPECT_EQ(emb__effect_end_time(fire), 0.0f);

  // An end on the start's own slot moves the start away from it.
  emb__set_bookmark_flag(fire, 2, embBookmarkFlag_end, true);
  EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 0, 2, 0}));

  // An end at 300 clears a start at or after it.
  emb__set_bookmark_flag(fire, 3, embBookmarkFlag_start, true);
  // The line before put a start at 700, behind the end at 500, which cleared that end. This end at
  // 300 in turn clears the start at 700, so slot 1 alone keeps a flag.
  emb__set_bookmark_flag(fire, 1, embBookmarkFlag_end, true);
  EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 2, 0, 0}));

  emb__set_bookmark_flag(fire, 0, embBookmarkFlag_start, true);
  emb__set_bookmark_flag(fire, 0, embBookmarkFlag_start, false);  // off touches only that slot
  EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 2, 0, 0}));

  // Unused slots and unknown flags are ignored.
  emb__set_bookmark_flag(fire, 4, embBookmarkFlag_start, true);
  emb__set_bookmark_flag(fire, -1, embBookmarkFlag_start, true);
  // 3 is start and end together and 4 is neither of them: the call accepts exactly one known flag
  // at a time.
  emb__set_bookmark_flag(fire, 0, 3, true);
  emb__set_bookmark_flag(fire, 0, 4, true);
  EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 2, 0, 0}));
  EXPECT_EQ(fire->bookmarks[4].flags, 0u);
}

TEST_F(BookmarkTest, CompactingMovesUsedSlotsToTheFrontInTimeOrder) {
  emb_effect_descriptor *fire = Root("Fire");
  // Slots 1, 4 and 6 are filled directly, which leaves gaps that adding and removing through the
  // library would not leave.
  fire->bookmarks[1].time = 500;
  fire->bookmarks[1].name.Set("late");
  fire->bookmarks[4].time = 100;
  fire->bookmarks[4].flags = embBookmarkFlag_start;
  fire->bookmarks[6].time = 300;
  // Counting stops at the first unused slot. Slot 0 is empty, so the three bookmarks further back
  // do not count yet, and compacting must look at all slots instead of relying on this number.
  EXPECT_EQ(emb__count_bookmarks(fire), 0u);

  emb__compact_bookmarks(fire);
  EXPECT_EQ(Times(fire), (std::vector<float>{100, 300, 500}));
  EXPECT_EQ(fire->bookmarks[0].flags, uint32_t(embBookmarkFlag_start));
  // Name and flags move along with the time: "late" goes from slot 1 to slot 2, and the start flag
  // from slot 4 to slot 0.
  EXPECT_STREQ(fire->bookmarks[2].name.data, "late");
  // The slots that were vacated must be cleared, or their old bookmarks would be there twice.
  for (uint32_t i = 3; i < emb_bookmark_count; ++i) {
    EXPECT_EQ(fire->bookmarks[i].time, 0.0f);
    EXPECT_EQ(fire->bookmarks[i].flags, 0u);
  }
  EXPECT_EQ(emb__effect_start_time(fire), 100.0f);
}

TEST(EditingArguments, NullAndUntaggedPointersAreIgnored) {
  // Zeroed memory that carries no descriptor tag. Each call has to check the tag before it uses
  // any other field.
  int not_a_descriptor[64] = {};
  auto *bogus = reinterpret_cast<emb_effect_descriptor *>(not_a_descriptor);
  for (emb_effect_descriptor *d : {static_cast<emb_effect_descriptor *>(nullptr), bogus}) {
    EXPECT_EQ(emb__add_library_effect(nullptr, d), nullptr);
    EXPECT_EQ(emb__add_sub_effect(d, d), nullptr);
    EXPECT_EQ(emb__add_emitter_to_effect(d, d, 1), nullptr);
    EXPECT_EQ(emb__move_emitter_down(d), nullptr);
    EXPECT_FALSE(emb__rename_child_allowed(d, "x"));
    // Calls like this one return nothing; for them the test is that they come back and that the
    // block is still zero at the end.
    emb__hide_descriptor(d);
    emb__enable_all_emitters(d);
    emb__disable_emitters_except(d, d);
    emb__isolate_emitter(d, d);
    emb__remove_force(d, 0);
    emb__add_color_key(d, 0, 0, 0, 0);
    EXPECT_EQ(emb__add_bookmark(d, 10, "x"), -1);
    emb__remove_bookmark(d, 0);
    emb__set_bookmark_flag(d, 0, 1, true);
    emb__compact_bookmarks(d);
    EXPECT_EQ(emb__count_bookmarks(d), 0u);
    EXPECT_EQ(emb__effect_start_time(d), 0.0f);
  }
  EXPECT_FALSE(emb__is_shape_in_use(nullptr, 1));
  EXPECT_FALSE(emb__library_has_shape(nullptr, 1));
  EXPECT_FALSE(emb__library_effect_name_exists(nullptr, nullptr, "x"));
  // All 64 integers are still zero, so none of the calls left a value in memory that it should
  // have rejected.
  EXPECT_EQ(std::count(std::begin(not_a_descriptor), std::end(not_a_descriptor), 0), 64);
}

}  // namespace
