/*
 * Runs the fixed-capacity string types from emb_str32 to emb_str512 through formatting, appending,
 * plain setting, lower-casing, searching and copying. ExpectConsistent ties the views of one
 * string together: the text in data, a size that counts the NUL and a length() that doesn't.
 * CheckClipping feeds the same overlong input to the setters at each capacity, with guard bytes
 * right behind the string to show a write past the array. Empty text has two forms here: size 0
 * after an empty Setf, size 1 after Set(nullptr).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emberloom.h"

namespace {

// Every operation keeps the size and the terminating NUL consistent and never
// touches the guard bytes behind the string.
template <typename S>
struct Guarded {
  S s;
  unsigned char guard[16];
};

// Expects size 1 for an empty text, so the size 0 that an empty Setf leaves has to be checked by
// hand.
template <typename S>
void ExpectConsistent(const S &s, const std::string &text) {
  ASSERT_LT(text.size(), S::capacity);
  EXPECT_EQ(std::string(s.data), text);
  EXPECT_EQ(s.size, text.size() + 1);
  EXPECT_EQ(s.length(), text.size());
}

TEST(FixedString, SetfFormatsAndCountsTheNul) {
  emb_str64 s{};
  EXPECT_EQ(s.Setf("%d", 42), 3);
  ExpectConsistent(s, "42");

  emb_str256 e{};
  e.Set("old");
  EXPECT_EQ(e.Setf("%s", ""), 0);
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(e.data[0], 0);
  EXPECT_TRUE(e.empty());

  // Setf clears the whole array, not only the old text.
  emb_str32 c;
  // The fill covers the size field too, so Setf has to work without a usable old size.
  memset(&c, 'x', sizeof c);
  c.Setf("%s", "ab");
  for (uint32_t i = 2; i < 32; ++i) ASSERT_EQ(c.data[i], 0) << i;
}

template <typename S>
void CheckClipping() {
  SCOPED_TRACE(S::capacity);
  Guarded<S> g;
  memset(&g, 0x5A, sizeof g);
  std::string big(S::capacity * 3, 'q');
  std::string kept(S::capacity - 1, 'q');

  // The result is the stored size with its NUL, not the wanted length that snprintf would return:
  // for emb_str32, 96 characters go in and 32 comes back.
  EXPECT_EQ(g.s.Setf("%s", big.c_str()), static_cast<int>(S::capacity));
  ExpectConsistent(g.s, kept);

  g.s.Set("ab");
  // Appendf counts only the characters it added, without the NUL: for emb_str32 that is 32 - 2 - 1
  // = 29.
  EXPECT_EQ(g.s.Appendf("%s", big.c_str()), static_cast<int>(S::capacity - 3));
  ExpectConsistent(g.s, "ab" + std::string(S::capacity - 3, 'q'));
  // A full string takes nothing more and stays terminated.
  EXPECT_EQ(g.s.Appendf("%s", "more"), 0);
  EXPECT_EQ(g.s.size, S::capacity);

  g.s.Set(big.c_str());
  ExpectConsistent(g.s, kept);
  g.s.Assign(big.c_str());
  ExpectConsistent(g.s, kept);

  for (unsigned char b : g.guard) ASSERT_EQ(b, 0x5A);
}

TEST(FixedString, EverySetterClipsToTheCapacity) {
  CheckClipping<emb_str32>();
  CheckClipping<emb_str64>();
  CheckClipping<emb_str128>();
  CheckClipping<emb_str256>();
  CheckClipping<emb_str512>();
}

TEST(FixedString, AppendfAddsAtTheTerminatingNul) {
  emb_str256 s{};
  s.Set("name");
  EXPECT_EQ(s.Appendf("_%02d", 7), 3);
  EXPECT_EQ(s.Appendf(".%s", "png"), 4);
  ExpectConsistent(s, "name_07.png");
  EXPECT_EQ(s.Appendf("%s", ""), 0);
  ExpectConsistent(s, "name_07.png");

  // An empty string (size 0) is appended at 0.
  emb_str64 e{};
  EXPECT_EQ(e.Appendf("%s", "abc"), 3);
  ExpectConsistent(e, "abc");

  // A size field beyond the array (a damaged record) is treated as full.
  emb_str32 d{};
  // Appending at size - 1 would write at index 999 of a 32-byte array. The call must instead add
  // nothing, pull size back to 32 and terminate the last byte.
  d.size = 1000;
  EXPECT_EQ(d.Appendf("%s", "x"), 0);
  EXPECT_EQ(d.size, 32u);
  EXPECT_EQ(d.data[31], 0);
}

TEST(FixedString, SetAndAssign) {
  emb_str64 s;
  memset(&s, 'z', sizeof s);
  s.Assign("abc");
  ExpectConsistent(s, "abc");
  EXPECT_EQ(s.data[4], 'z');  // Assign leaves the bytes behind the text
  s.Set("de");
  ExpectConsistent(s, "de");
  EXPECT_EQ(s.data[4], 0);
  s.Set(nullptr);
  ExpectConsistent(s, "");
  s.Set("self");
  // The source lies inside the destination, one byte on, so the copy has to cope with overlap.
  s.Assign(s.data + 1);
  ExpectConsistent(s, "elf");
}

TEST(FixedString, LowerCaseAndSearch) {
  emb_str256 s{};
  s.Set("Fire Trail EMITTER");
  EXPECT_STREQ(s.ToLower().data, "fire trail emitter");
  EXPECT_STREQ(s.data, "Fire Trail EMITTER");

  // Positions are those of the first hit, counted from 0. An empty query matches at 0, while a
  // null one finds nothing.
  struct Case {
    const char *query;
    int position;
  } cases[] = {
      {"fire", 0}, {"TRAIL", 5}, {"emitter", 11}, {"r", 2}, {"", 0}, {"smoke", -1}, {"Fire Trail EMITTER!", -1},
      {"e t", 3}};
  for (const Case &c : cases) EXPECT_EQ(s.FindNoCase(c.query), c.position) << c.query;
  EXPECT_EQ(s.FindNoCase(nullptr), -1);
}

TEST(FixedString, CopiesByValue) {
  struct Record {
    emb_str64 name;
    int value;
  } a{}, b{};
  a.name.Set("spark");
  a.value = 3;
  b = a;
  a.name.Set("other");
  EXPECT_STREQ(b.name.data, "spark");
  EXPECT_EQ(b.name.size, 6u);
}

}  // namespace
