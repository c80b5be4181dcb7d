/*
 * Pins down how text is split at a delimiter, how the last part of a path is found and how names
 * are compared. Splitting and path lookup share one rule: a delimiter ends a field only if the
 * field already has a character, otherwise it becomes the field's first character. So no empty
 * field comes out, and a trailing delimiter adds none. The split fields live in an emb_vector that
 * the caller frees, which is why those tests run on the runtime fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emberloom.h"
#include "runtime/text/runtime_memory.h"
#include "text/text_internal.h"

namespace {

// Starts from an empty list and copies the fields out before the list's storage is freed.
std::vector<std::string> Split(const std::string &text, char delimiter) {
  emb_vector<emb_str256> list = {};
  EXPECT_TRUE(emb__split_string(text.data(), static_cast<uint32_t>(text.size()), &list, delimiter));
  std::vector<std::string> fields;
  for (const emb_str256 &f : list) {
    EXPECT_EQ(f.size, std::string(f.data).size() + 1);
    fields.emplace_back(f.data);
  }
  list.free();
  return fields;
}

using Fields = std::vector<std::string>;

using SplitString = RuntimeMemoryTest;
using PathLastComponent = RuntimeMemoryTest;

TEST_F(SplitString, Cases) {
  // Take ",,,": the first comma opens a field, the second ends it, and the third opens another,
  // giving two fields of one comma each. NUL bytes inside the given length are dropped, so "a\0b"
  // becomes "ab".
  struct Case {
    std::string text;
    char delimiter;
    Fields fields;
  } cases[] = {
      {"a//b/", '/', {"a", "/b"}},
      {"/root/x", '/', {"/root", "x"}},
      {"key=value", '=', {"key", "value"}},
      {"a=b=c", '=', {"a", "b", "c"}},
      {"graph,1.5,,2", ',', {"graph", "1.5", ",2"}},
      {"", ',', {}},
      {",", ',', {","}},
      {",,", ',', {","}},
      {",,,", ',', {",", ","}},
      {"nodelimiter", ',', {"nodelimiter"}},
      {std::string("a\0b,c", 5), ',', {"ab", "c"}},
      {"trailing,", ',', {"trailing"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.text, c.delimiter), c.fields) << c.text;
}

TEST_F(SplitString, LengthBoundsTheWalk) {
  emb_vector<emb_str256> list = {};
  const char *text = "one,two,three";
  // Six bytes cover "one,tw": the length ends the walk, not the NUL of the text.
  ASSERT_TRUE(emb__split_string(text, 6, &list, ','));
  ASSERT_EQ(list.size, 2u);
  EXPECT_STREQ(list[1].data, "tw");
  // The list is appended to, not replaced.
  ASSERT_TRUE(emb__split_string("x", 1, &list, ','));
  EXPECT_EQ(list.size, 3u);
  list.free();
}

TEST_F(SplitString, LongFieldsAreCutAt255) {
  std::string longer(600, 'k');
  Fields fields = Split(longer + ",short", ',');
  ASSERT_EQ(fields.size(), 2u);
  // An emb_str256 holds 255 characters and the NUL. The other 345 are dropped, not carried into a
  // further field.
  EXPECT_EQ(fields[0], std::string(255, 'k'));
  EXPECT_EQ(fields[1], "short");
}

TEST_F(SplitString, FailedGrowthIsReported) {
  emb_vector<emb_str256> list = {};
  ExhaustPools();
  EXPECT_FALSE(emb__split_string("a,b", 3, &list, ','));
  EXPECT_EQ(list.size, 0u);
  // Splitting needs no storage of its own: the last path component still works.
  EXPECT_STREQ(emb__path_last_component("x/y").data, "y");
  ReleasePools();
  // The failed call left the list usable, so the same list can be filled once memory is back.
  EXPECT_TRUE(emb__split_string("a,b", 3, &list, ','));
  EXPECT_EQ(list.size, 2u);
  list.free();
}

TEST_F(PathLastComponent, Cases) {
  struct Case {
    const char *path;
    const char *last;
  } cases[] = {
      {"Effects/Fire/Sparks", "Sparks"}, {"Sparks", "Sparks"}, {"a/b/", "b"}, {"a//b", "/b"}, {"/", "/"}, {"", ""},
  };
  for (const Case &c : cases) {
    emb_str64 s = emb__path_last_component(c.path);
    EXPECT_STREQ(s.data, c.last) << c.path;
    // An empty result has size 0, not 1 for a lone NUL.
    EXPECT_EQ(s.size, c.last[0] ? strlen(c.last) + 1 : 0u) << c.path;
  }
  EXPECT_EQ(emb__path_last_component(nullptr).size, 0u);
}

TEST_F(PathLastComponent, LongComponentIsCut) {
  std::string path = "folder/" + std::string(300, 'n');
  emb_str64 s = emb__path_last_component(path.c_str());
  EXPECT_EQ(std::string(s.data), std::string(63, 'n'));
  EXPECT_EQ(s.size, 64u);
}

// Only ASCII letters are folded. "[" and "{" differ by 0x20 just as "A" and "a" do, and so do the
// last bytes of the two UTF-8 letters, yet neither pair may match. Null counts as an empty name.
TEST(NamesMatch, IgnoresLetterCaseOnly) {
  struct Case {
    const char *a, *b;
    bool match;
  } cases[] = {
      {"Fire", "fIRE", true},
      {"Fire", "Fires", false},
      {"Fires", "Fire", false},
      {"", "", true},
      {"a", "", false},
      {"fire.PNG", "Fire.png", true},
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {"ABC_xyz-09", "abc_XYZ-09", true},
  };
  for (const Case &c : cases) EXPECT_EQ(emb__names_match(c.a, c.b), c.match) << c.a << " / " << c.b;
  EXPECT_TRUE(emb__names_match(nullptr, ""));
  EXPECT_FALSE(emb__names_match(nullptr, "x"));
}

}  // namespace
