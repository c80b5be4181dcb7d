// The path index: paths of the tree, unique forms of duplicated paths, hiding,
// root name uniqueness and the limits of the fixed strings.
#include "runtime/library/library_fixture.h"

#include <xxhash.h>

#include <set>
#include <string>

namespace {

using PathIndexTest = LibraryTest;

// Checks the basic contract of the index: a path is the names from the root down, joined by
// slashes, and its hash is the key for looking it up.
TEST_F(PathIndexTest, PathsFollowTheTreeAndHashWithXxh64) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddRoot(library, embDescriptorType_effect, "Fire");
  emb_effect_descriptor *smoke = AddChild(fire, embDescriptorType_emitter, "Smoke");
  emb_effect_descriptor *embers = AddChild(fire, embDescriptorType_effect, "Embers");
  emb_effect_descriptor *glow = AddChild(embers, embDescriptorType_ribbon_emitter, "Glow");
  emb_effect_descriptor *folder = AddRoot(library, embDescriptorType_folder, "Folder");

  EXPECT_EQ(PathOf(fire), "Fire");
  EXPECT_EQ(PathOf(smoke), "Fire/Smoke");
  EXPECT_EQ(PathOf(glow), "Fire/Embers/Glow");
  // The stored size counts the ending NUL: "Fire/Embers/Glow" has 16 characters, so the size is
  // 17.
  EXPECT_EQ(glow->path.size, std::string("Fire/Embers/Glow").size() + 1);
  // The hash covers the text without the NUL, with seed 0. For "Fire/Smoke" that is 10 bytes;
  // hashing the stored size of 11 would give another key.
  EXPECT_EQ(smoke->path_hash, XXH64("Fire/Smoke", 10, 0));
  EXPECT_EQ(glow->path_hash, XXH64("Fire/Embers/Glow", 16, 0));

  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire"), fire);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke"), smoke);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Embers/Glow"), glow);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Folder"), folder);
  EXPECT_TRUE(emb_IsValidEffectPath(library, "Fire/Embers"));
  EXPECT_EQ(emb_GetEffectFromPath(library, "fire/smoke"), nullptr);  // hashes are case-sensitive
  // The lookup does not tidy its input: a trailing slash makes a different text and so a different
  // hash.
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/"), nullptr);
  // A child is found by its full path and not by its bare name, even when that name occurs once in
  // the library.
  EXPECT_FALSE(emb_IsValidEffectPath(library, "Smoke"));
  EXPECT_EQ(emb_GetEffectFromPath(library, nullptr), nullptr);
  EXPECT_EQ(emb_GetEffectFromPath(nullptr, "Fire"), nullptr);
  // Folders are indexed like other descriptors, so the count is 5: Fire, Smoke, Embers, Glow and
  // Folder.
  EXPECT_EQ(library->path_index.Count(), 5u);

  // Indexes and parents match the places in the tree.
  EXPECT_EQ(fire->index, 0u);
  EXPECT_EQ(folder->index, 1u);
  EXPECT_EQ(fire->parent, nullptr);
  // Indices count among siblings, not over the library: Smoke is 0 under Fire, just as Fire is 0
  // among the roots.
  EXPECT_EQ(smoke->index, 0u);
  EXPECT_EQ(embers->index, 1u);
  EXPECT_EQ(glow->parent, embers);
  EXPECT_EQ(fire->uid, 1u);
  // Uids start at 1 and follow the order of adding, across levels: Fire 1, Smoke 2, Embers 3, Glow
  // 4, Folder 5. That leaves 0 for a descriptor not yet in a library.
  EXPECT_EQ(folder->uid, 5u);
  emb_FreeLibrary(library);
}

TEST_F(PathIndexTest, DuplicatedSiblingsGetNumberedPathsAndStayReachable) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddRoot(library, embDescriptorType_effect, "Fire");
  emb_effect_descriptor *first = AddChild(fire, embDescriptorType_emitter, "Smoke");
  emb_effect_descriptor *second = AddChild(fire, embDescriptorType_emitter, "Smoke");
  emb_effect_descriptor *third = AddChild(fire, embDescriptorType_emitter, "Smoke");
  // Placed under the second of the three equal names, so its path shows whether children build on
  // the parent's name or on its numbered path.
  emb_effect_descriptor *child = AddChild(second, embDescriptorType_emitter, "Puff");

  EXPECT_EQ(PathOf(first), "Fire/Smoke");
  // The first sibling keeps the plain path and later ones are numbered in tree order. Moving
  // siblings around would therefore change who holds which path.
  EXPECT_EQ(PathOf(second), "Fire/Smoke.1");
  EXPECT_EQ(PathOf(third), "Fire/Smoke.2");
  EXPECT_EQ(PathOf(child), "Fire/Smoke.1/Puff");  // children follow the numbered form
  EXPECT_STREQ(second->name.data, "Smoke");  // the name is not changed
  // The hash belongs to the numbered text, 12 characters here, so the key and the visible path
  // agree.
  EXPECT_EQ(second->path_hash, XXH64("Fire/Smoke.1", 12, 0));
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke"), first);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke.1"), second);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke.2"), third);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke.1/Puff"), child);

  // Rebuilding gives the same result.
  emb__update_library_path_index(library);
  EXPECT_EQ(PathOf(third), "Fire/Smoke.2");
  // A rebuild starts afresh. If old entries stayed in, the earlier paths would count as taken and
  // the numbers would climb with each update.
  EXPECT_EQ(library->path_index.Count(), 5u);
  emb_FreeLibrary(library);
}

// One row of the table: the names that go in and the path that the second of two equally named
// siblings should get.
struct UniqueCase {
  const char *parent;  // root name
  const char *existing;  // first child's name
  const char *duplicate;  // second child's name (same as existing)
  const char *expected;  // second child's path
};

class UniquePathTest : public LibraryTest, public ::testing::WithParamInterface<UniqueCase> {};

// Adds the same name twice under one root and checks the second path, then looks up both, as a
// numbered path must not displace the first one.
TEST_P(UniquePathTest, OnlyTheLastComponentIsNumbered) {
  const UniqueCase c = GetParam();
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *root = AddRoot(library, embDescriptorType_effect, c.parent);
  emb_effect_descriptor *a = AddChild(root, embDescriptorType_emitter, c.existing);
  emb_effect_descriptor *b = AddChild(root, embDescriptorType_emitter, c.duplicate);
  EXPECT_EQ(PathOf(b), c.expected);
  EXPECT_EQ(emb_GetEffectFromPath(library, c.expected), b);
  EXPECT_EQ(emb_GetEffectFromPath(library, PathOf(a).c_str()), a);
  emb_FreeLibrary(library);
}

// For "Smoke.1" the base is "Smoke": "Fire/Smoke.1" is already held by the first child, so the
// search moves on to "Fire/Smoke.2". An empty name has an empty base, which gives "Fire/.1".
INSTANTIATE_TEST_SUITE_P(Cases, UniquePathTest,
                         ::testing::Values(
                             // A dotted parent keeps its whole name: only "Smoke" is numbered.
                             UniqueCase{"Fire.v2", "Smoke", "Smoke", "Fire.v2/Smoke.1"},
                             UniqueCase{"A.B.C", "Smoke", "Smoke", "A.B.C/Smoke.1"},
                             // A plain name with one dot is numbered from the part before it.
                             UniqueCase{"Fire", "Smoke.v2", "Smoke.v2", "Fire/Smoke.1"},
                             UniqueCase{"Fire", "Smoke.1", "Smoke.1", "Fire/Smoke.2"},
                             // Several dots: the name up to its last dot.
                             UniqueCase{"Fire", "A.B.C", "A.B.C", "Fire/A.B.1"},
                             // A leading dot is part of the name.
                             UniqueCase{"Fire", ".hidden", ".hidden", "Fire/.hidden.1"},
                             UniqueCase{"Fire", "", "", "Fire/.1"}));

TEST_F(PathIndexTest, DuplicatedRootsAreNumberedAndTheirSubtreesFollow) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *a = AddRoot(library, embDescriptorType_effect, "Fire.v2");
  emb_effect_descriptor *b = AddRoot(library, embDescriptorType_effect, "Fire.v2");
  emb_effect_descriptor *smoke = AddChild(b, embDescriptorType_emitter, "Smoke");
  EXPECT_EQ(PathOf(a), "Fire.v2");
  // Roots follow the same rule as children: the part after the dot is replaced, so a second
  // "Fire.v2" becomes "Fire.1" and not "Fire.v2.1".
  EXPECT_EQ(PathOf(b), "Fire.1");
  // The emitter's path starts from its parent's numbered path. Built from the name, it would read
  // "Fire.v2/Smoke" and seem to belong to the first root.
  EXPECT_EQ(PathOf(smoke), "Fire.1/Smoke");
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire.1/Smoke"), smoke);
  emb_FreeLibrary(library);
}

// The flag is set on one descriptor, and the rebuild applies it to everything below that
// descriptor. The descendants' own flags are not changed.
TEST_F(PathIndexTest, HidingDropsTheWholeSubtreeAndShowingRestoresIt) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddRoot(library, embDescriptorType_effect, "Fire");
  emb_effect_descriptor *smoke = AddChild(fire, embDescriptorType_emitter, "Smoke");
  emb_effect_descriptor *embers = AddChild(fire, embDescriptorType_effect, "Embers");
  emb_effect_descriptor *glow = AddChild(embers, embDescriptorType_emitter, "Glow");
  emb_effect_descriptor *deep = AddChild(embers, embDescriptorType_effect, "Deep");
  emb_effect_descriptor *spark = AddChild(deep, embDescriptorType_emitter, "Spark");
  // Embers and its three descendants in tree order. The array of expected descriptors further down
  // must keep the same order, as both are read with one index.
  const char *subtree[] = {"Fire/Embers", "Fire/Embers/Glow", "Fire/Embers/Deep", "Fire/Embers/Deep/Spark"};

  // Changing the flag does not update the index by itself; lookups follow it after the rebuild on
  // the next line.
  embers->property_flags |= embPropertyFlag_hidden;
  emb__update_library_path_index(library);
  for (const char *path : subtree) EXPECT_EQ(emb_GetEffectFromPath(library, path), nullptr) << path;
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke"), smoke);
  // Just "Fire" and "Fire/Smoke" are left of the six descriptors.
  EXPECT_EQ(library->path_index.Count(), 2u);

  embers->property_flags &= ~embPropertyFlag_hidden;
  emb__update_library_path_index(library);
  const emb_effect_descriptor *expected[] = {embers, glow, deep, spark};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(emb_GetEffectFromPath(library, subtree[i]), expected[i]) << subtree[i];

  // A hidden root takes everything below it out of the index.
  fire->property_flags |= embPropertyFlag_hidden;
  emb__update_library_path_index(library);
  EXPECT_EQ(library->path_index.Count(), 0u);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire"), nullptr);
  fire->property_flags &= ~embPropertyFlag_hidden;
  emb__update_library_path_index(library);
  // The deepest emitter is back after the root is shown again, so the hidden state was not stored
  // in the descendants.
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Embers/Deep/Spark"), spark);
  emb_FreeLibrary(library);
}

// Hidden descriptors are skipped when paths are given out, so they do not reserve a name for
// themselves.
TEST_F(PathIndexTest, AHiddenSiblingGivesUpItsPath) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddRoot(library, embDescriptorType_effect, "Fire");
  emb_effect_descriptor *deleted = AddChild(fire, embDescriptorType_emitter, "Smoke");
  emb_effect_descriptor *kept = AddChild(fire, embDescriptorType_emitter, "Smoke");
  EXPECT_EQ(PathOf(kept), "Fire/Smoke.1");
  deleted->property_flags |= embPropertyFlag_hidden;
  emb__update_library_path_index(library);
  // The remaining emitter moves up to the plain path. A path can thus change without any edit to
  // the descriptor itself, so a path or hash kept from before the rebuild may be out of date.
  EXPECT_EQ(PathOf(kept), "Fire/Smoke");
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke"), kept);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke.1"), nullptr);
  emb_FreeLibrary(library);
}

// ---------------------------------------------------------------------------
// Root names

using RootNameTest = LibraryTest;

// The root list covers three cases: a name that differs in case, a numbered name that differs in
// case, and a numbered name that is hidden.
TEST_F(RootNameTest, UniqueRootNamesSkipHiddenRootsAndIgnoreCase) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  AddRoot(library, embDescriptorType_effect, "FIRE");
  AddRoot(library, embDescriptorType_effect, "fire.1");
  emb_effect_descriptor *hidden = AddRoot(library, embDescriptorType_effect, "Fire.2");
  hidden->property_flags |= embPropertyFlag_hidden;

  emb_str64 name;
  // Traced through the roots: "Fire" meets "FIRE", "Fire.1" meets "fire.1", and "Fire.2" is held
  // by a hidden root alone, so it is free. Path lookups, in contrast, do respect case.
  emb__unique_root_name(&name, &library->roots, "Fire");
  EXPECT_STREQ(name.data, "Fire.2");  // the hidden root does not count
  // As with paths, the size includes the NUL: six characters and one more.
  EXPECT_EQ(name.size, 7u);
  // No root is called "Fire.7", yet the name is not kept: its number is dropped and the numbering
  // starts again from the base.
  emb__unique_root_name(&name, &library->roots, "Fire.7");
  EXPECT_STREQ(name.data, "Fire.2");  // numbered from the base "Fire"
  emb__unique_root_name(&name, &library->roots, "Smoke");
  EXPECT_STREQ(name.data, "Smoke");
  emb_FreeLibrary(library);
}

TEST_F(RootNameTest, RelinkedCloneGetsAUniqueRootPath) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *source = AddRoot(library, embDescriptorType_effect, "Fire");
  AddChild(source, embDescriptorType_emitter, "Smoke");
  // A clone attached behind the index's back, holding its source's path.
  emb_effect_descriptor *clone = Make(embDescriptorType_effect, "Fire");
  clone->library = library;
  library->roots.push_back(clone);
  emb_effect_descriptor *clone_smoke = Make(embDescriptorType_emitter, "Smoke");
  clone_smoke->library = library;
  clone->children.push_back(clone_smoke);
  // The tree has to be in order before the path is made unique, because the clone and its child
  // were pushed into their arrays directly.
  emb__reindex_library(library);
  // Gives the clone the very path its source holds in the index, which is the clash that the next
  // call has to resolve.
  clone->path.Set("Fire");

  emb__make_root_path_unique(clone);
  EXPECT_EQ(PathOf(clone), "Fire.1");
  // Just the path is numbered. The clone keeps the name "Fire", so name and last path component
  // may differ from here on.
  EXPECT_STREQ(clone->name.data, "Fire");
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire.1"), clone);
  // The child was not in the index before, so the call must also give the subtree below the root
  // its new paths.
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire.1/Smoke"), clone_smoke);
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire"), source);

  // A root that already holds its own path keeps it.
  emb__make_root_path_unique(clone);
  // A second call must not take the clone's own entry for a clash; if it did, "Fire.1" would turn
  // into "Fire.2".
  EXPECT_EQ(PathOf(clone), "Fire.1");
  emb__make_root_path_unique(source);
  EXPECT_EQ(PathOf(source), "Fire");
  emb_FreeLibrary(library);
}

// ---------------------------------------------------------------------------
// Limits of the fixed strings

using PathLimitTest = LibraryTest;

TEST_F(PathLimitTest, DeepTreesClipPathsAndStillIndexEveryDescriptor) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  // 63-character names: from the eighth level on, paths pass 511 characters,
  // are cut, and collide with their parent's cut path.
  const std::string long_name(63, 'n');
  std::vector<emb_effect_descriptor *> all;
  emb_effect_descriptor *d = AddRoot(library, embDescriptorType_effect, long_name.c_str());
  all.push_back(d);
  // Twelve more levels under the root, so all[0] to all[12] form one chain. Each new descriptor
  // becomes the parent of the next.
  for (int depth = 0; depth < 12; ++depth) all.push_back(d = AddChild(d, embDescriptorType_effect, long_name.c_str()));
  // Three equal names below the deepest level, where the parent's path already fills the string,
  // so the clipped paths clash with their parent and with one another.
  for (int i = 0; i < 3; ++i) all.push_back(AddChild(d, embDescriptorType_emitter, "Smoke"));

  EXPECT_EQ(PathOf(all[7]).size(), 511u);  // 63 + 7 x 64: fits exactly
  // all[8] would need 575 characters and is cut to 511, which is exactly its parent's path. The
  // suffix then replaces the last two characters: 509 kept and ".1" make 511 again.
  EXPECT_EQ(PathOf(all[8]).substr(0, 509), PathOf(all[7]).substr(0, 509));
  EXPECT_EQ(PathOf(all[8]).substr(509), ".1");
  // The set catches two descriptors with the same clipped path; one of them would then be out of
  // reach by path.
  std::set<std::string> seen;
  for (const emb_effect_descriptor *e : all) {
    const std::string path = PathOf(e);
    EXPECT_LE(path.size(), 511u);
    EXPECT_EQ(e->path.size, path.size() + 1);
    EXPECT_TRUE(seen.insert(path).second) << "duplicate " << path;
    EXPECT_EQ(emb_GetEffectFromPath(library, path.c_str()), e);
  }
  // One root, twelve levels and three emitters make 16 entries, so clipping did not drop a
  // descriptor from the index.
  EXPECT_EQ(library->path_index.Count(), all.size());
  emb_FreeLibrary(library);
}

TEST_F(PathLimitTest, LongRootNamesKeepTheirSuffixInside63Characters) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  const std::string name(63, 'x');
  AddRoot(library, embDescriptorType_effect, name.c_str());
  emb_effect_descriptor *second = AddRoot(library, embDescriptorType_effect, name.c_str());
  EXPECT_EQ(PathOf(second), name + ".1");  // paths have room beyond a name's 63

  emb_str64 unique;
  emb__unique_root_name(&unique, &library->roots, name.c_str());
  // A name holds 63 characters, so the base is cut to make room for the suffix: 61 and 2. Adding
  // ".1" to the full name would lose the suffix to clipping, and the result would equal the taken
  // name.
  EXPECT_EQ(std::string(unique.data), std::string(61, 'x') + ".1");
  // The string is full: 63 characters and the NUL.
  EXPECT_EQ(unique.size, 64u);
  // Once ".1" is taken by a root name, ".2" follows, still inside the string.
  emb_effect_descriptor *third = AddRoot(library, embDescriptorType_effect, unique.data);
  (void)third;
  emb__unique_root_name(&unique, &library->roots, name.c_str());
  // Cutting the base gives the same 61 characters again, so the numbering sees that ".1" is taken
  // and goes on to ".2".
  EXPECT_EQ(std::string(unique.data), std::string(61, 'x') + ".2");
  emb_FreeLibrary(library);
}

TEST_F(PathLimitTest, NamesAreTakenUpToTheirCapacityAndTheirNul) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddRoot(library, embDescriptorType_effect, "Fire");
  const std::string long_name(100, 'L');
  emb_effect_descriptor *clipped = AddChild(fire, embDescriptorType_emitter, long_name.c_str());
  // A 100-character name is cut to 63 when it is stored, and the path is built from the cut name.
  EXPECT_EQ(PathOf(clipped), "Fire/" + std::string(63, 'L'));
  // A size field that claims more than the text (as a damaged record might).
  emb_effect_descriptor *smoke = AddChild(fire, embDescriptorType_emitter, "Smoke");
  // The size is far beyond the 64 bytes a name can hold. Building the path must stop at the NUL,
  // or it would read past the name into other memory.
  smoke->name.size = 1000;
  emb__update_library_path_index(library);
  EXPECT_EQ(PathOf(smoke), "Fire/Smoke");
  EXPECT_EQ(emb_GetEffectFromPath(library, "Fire/Smoke"), smoke);
  emb_FreeLibrary(library);
}

// A larger run of clashes, with numbers of one, two and three digits, to check that they stay
// distinct and can be found.
TEST_F(PathLimitTest, ManyDuplicatesOfOneNameAreAllIndexed) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *fire = AddRoot(library, embDescriptorType_effect, "Fire");
  std::vector<emb_effect_descriptor *> emitters;
  for (int i = 0; i < 120; ++i) {
    // The emitters are attached by hand, so the paths are built in one pass over all 120 instead
    // of after each addition.
    emb_effect_descriptor *e = Make(embDescriptorType_emitter, "Smoke");
    e->library = library;
    fire->children.push_back(e);
    emitters.push_back(e);
  }
  // The children need their places before the paths are built, because the numbers are given out
  // in sibling order.
  emb__reindex_children(fire);
  emb__update_library_path_index(library);
  EXPECT_EQ(library->path_index.Count(), 121u);
  // The first emitter has the plain path, so the one at position i gets the number i, and the last
  // of 120 ends in ".119". With the root, the index holds 121 entries.
  EXPECT_EQ(PathOf(emitters[119]), "Fire/Smoke.119");
  // ASSERT stops at the first wrong lookup instead of reporting up to 120 of them.
  for (emb_effect_descriptor *e : emitters) ASSERT_EQ(emb_GetEffectFromPath(library, PathOf(e).c_str()), e);
  emb_FreeLibrary(library);
}

}  // namespace
