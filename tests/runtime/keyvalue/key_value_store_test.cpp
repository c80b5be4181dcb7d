// The typed key/value store: which fields each setter fills, replacement of an
// entry whatever its type, trailing line ends of string values, the limits of
// keys and texts, and getters for keys that are present or not.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <string>

#include "runtime/keyvalue/keyvalue_support.h"

namespace {

using KeyValueStore = KeyValueTest;

// Floats are compared for exact equality, so callers pass values that binary floats hold exactly,
// such as 2.5 or 0.25. The entry is taken by reference from a lookup result, which means the key
// must be known to be present before the call.
void ExpectOnlyFields(const emb_key_value_entry &e, uint32_t type, int32_t i, uint32_t u, bool b, float f) {
  EXPECT_EQ(e.type, type);
  EXPECT_EQ(e.int_value, i);
  EXPECT_EQ(e.uint_value, u);
  EXPECT_EQ(e.bool_value, b);
  EXPECT_EQ(e.float_value, f);
  // Entries of other types must have an unused text, with size 0 rather than the size 1 of an
  // empty string. For a string entry the text is left to the caller to compare.
  if (type != embValueType_string) {
    EXPECT_EQ(e.text.size, 0u);
    EXPECT_EQ(e.text.data[0], 0);
  }
}

TEST_F(KeyValueStore, SettersFillTheirFieldsOnly) {
  emb_key_value_map store = {};
  // The setters are asserted because the lookups below are dereferenced at once; a refused insert
  // would leave them with a null pointer.
  ASSERT_TRUE(emb__set_key_value_int(&store, "i_neg", -1));
  ASSERT_TRUE(emb__set_key_value_int(&store, "i_zero", 0));
  ASSERT_TRUE(emb__set_key_value_float(&store, "f", 2.5f));
  ASSERT_TRUE(emb__set_key_value_bool(&store, "b_true", true));
  ASSERT_TRUE(emb__set_key_value_bool(&store, "b_false", false));
  ASSERT_TRUE(emb__set_key_value_color(&store, "c", 0xFFFF00FFu));
  ASSERT_TRUE(emb__set_key_value_color(&store, "c_zero", 0));
  ASSERT_TRUE(emb__set_key_value_string(&store, "s", "hello"));

  // The types are written as plain numbers, so a renumbering of the value types fails here. An int
  // also fills the bool with "not zero": -1 gives true and 0 gives false, while the uint value
  // stays 0.
  ExpectOnlyFields(*emb__find_key_value(&store, "i_neg"), 1, -1, 0, true, 0.0f);
  ExpectOnlyFields(*emb__find_key_value(&store, "i_zero"), 1, 0, 0, false, 0.0f);
  ExpectOnlyFields(*emb__find_key_value(&store, "f"), 3, 0, 0, false, 2.5f);
  ExpectOnlyFields(*emb__find_key_value(&store, "b_true"), 5, 1, 0, true, 0.0f);
  ExpectOnlyFields(*emb__find_key_value(&store, "b_false"), 5, 0, 0, false, 0.0f);
  // A colour is stored as the same 32 bits in both integer fields: 0xFFFF00FF is 4294902015
  // unsigned, and 4294902015 - 4294967296 = -65281 signed.
  ExpectOnlyFields(*emb__find_key_value(&store, "c"), 6, -65281, 0xFFFF00FFu, true, 0.0f);
  ExpectOnlyFields(*emb__find_key_value(&store, "c_zero"), 6, 0, 0, false, 0.0f);
  const emb_key_value_entry *s = emb__find_key_value(&store, "s");
  ExpectOnlyFields(*s, 0, 0, 0, false, 0.0f);
  EXPECT_STREQ(s->text.c_str(), "hello");
  // Sizes count the terminating zero: five letters give 6, and the one-letter key gives 2.
  EXPECT_EQ(s->text.size, 6u);
  EXPECT_STREQ(s->key.c_str(), "s");
  EXPECT_EQ(s->key.size, 2u);

  // Entries sit under the XXH64 of the key.
  EXPECT_EQ(store.Find(XXH64("c", 1, 0)), emb__find_key_value(&store, "c"));

  EXPECT_EQ(emb__get_key_value_color(&store, "c"), 0xFFFF00FFu);
  EXPECT_EQ(emb__get_key_value_float(&store, "f"), 2.5f);
  EXPECT_EQ(emb__get_key_value_int(&store, "i_neg"), -1);
  EXPECT_TRUE(emb__get_key_value_bool(&store, "b_true"));
  EXPECT_STREQ(emb__get_key_value_string(&store, "s"), "hello");
  store.Free();
}

TEST_F(KeyValueStore, SettingAKeyAgainReplacesTheWholeEntry) {
  emb_key_value_map store = {};
  ASSERT_TRUE(emb__set_key_value_int(&store, "window_width", 1920));
  ASSERT_TRUE(emb__set_key_value_int(&store, "window_width", 1280));
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(emb__get_key_value_int(&store, "window_width"), 1280);

  // The key passes through four types, so a set that wrote only its own fields would leave the
  // colour's bits, the 0.25 or the 7 visible in the final string entry.
  ASSERT_TRUE(emb__set_key_value_color(&store, "mixed", 0x12345678u));
  ASSERT_TRUE(emb__set_key_value_float(&store, "mixed", 0.25f));
  ASSERT_TRUE(emb__set_key_value_int(&store, "mixed", 7));
  ASSERT_TRUE(emb__set_key_value_string(&store, "mixed", "text"));
  EXPECT_EQ(store.Count(), 2u);
  const emb_key_value_entry *e = emb__find_key_value(&store, "mixed");
  ExpectOnlyFields(*e, 0, 0, 0, false, 0.0f);
  EXPECT_STREQ(e->text.c_str(), "text");
  // The replaced entry keeps its place in the store's order.
  EXPECT_STREQ(store.values[0].key.c_str(), "window_width");
  EXPECT_STREQ(store.values[1].key.c_str(), "mixed");

  // "ab" takes bytes 0 and 1, so the loop starts at the terminator and runs to the end of the
  // 512-byte buffer. The zeroes matter because the settings file tests compare whole entries with
  // memcmp.
  ASSERT_TRUE(emb__set_key_value_string(&store, "shrinks", "a long text that will be replaced"));
  ASSERT_TRUE(emb__set_key_value_string(&store, "shrinks", "ab"));
  const emb_key_value_entry *shrunk = emb__find_key_value(&store, "shrinks");
  EXPECT_EQ(shrunk->text.size, 3u);
  for (uint32_t i = 2; i < 512; ++i) ASSERT_EQ(shrunk->text.data[i], 0) << i;  // nothing of the old text
  store.Free();
}

TEST_F(KeyValueStore, StringValuesLoseTrailingLineEndsButNeverTheirFirstCharacter) {
  // Line ends are taken off the end while more than one character is left: "\r\n" loses the '\n'
  // and stops at '\r', and a lone "\n" stays. Line breaks inside the text and spaces at its ends
  // are kept.
  const struct {
    const char *text;
    const char *stored;
  } cases[] = {
      {"C:/effects/fire.emb\r\n", "C:/effects/fire.emb"},
      {"path\n\n\r\r", "path"},
      {"\n", "\n"},
      {"\r", "\r"},
      {"\r\n", "\r"},
      {"", ""},
      {"inner\nline", "inner\nline"},
      {"  spaced  ", "  spaced  "},
  };
  emb_key_value_map store = {};
  // All cases go through one key, so each text also replaces one of another length.
  for (const auto &c : cases) {
    ASSERT_TRUE(emb__set_key_value_string(&store, "s", c.text));
    const emb_key_value_entry *e = emb__find_key_value(&store, "s");
    EXPECT_STREQ(e->text.c_str(), c.stored);
    EXPECT_EQ(e->text.size, std::strlen(c.stored) + 1);
  }
  // A null text is accepted and stored as an empty string, whose size is 1 for the terminator
  // alone.
  ASSERT_TRUE(emb__set_key_value_string(&store, "null", nullptr));
  EXPECT_EQ(emb__find_key_value(&store, "null")->text.size, 1u);
  store.Free();
}

TEST_F(KeyValueStore, KeysAndTextsBeyondTheLimitsAreRefusedWhole) {
  emb_key_value_map store = {};
  // Each pair straddles a limit: 63 characters and a terminator make 64 bytes for a key, 511 and a
  // terminator make 512 for a text.
  std::string key63(63, 'k'), key64(64, 'k');
  std::string text511(511, 't'), text512(512, 't');
  EXPECT_TRUE(emb__set_key_value_int(&store, key63.c_str(), 1));
  EXPECT_FALSE(emb__set_key_value_int(&store, key64.c_str(), 1));
  EXPECT_FALSE(emb__set_key_value_bool(&store, "", true));
  EXPECT_FALSE(emb__set_key_value_float(&store, nullptr, 1.0f));
  EXPECT_FALSE(emb__set_key_value_color(nullptr, "c", 1));
  EXPECT_TRUE(emb__set_key_value_string(&store, "fits", text511.c_str()));
  EXPECT_EQ(emb__find_key_value(&store, "fits")->text.size, 512u);
  // A text one character too long is not cut to a different value.
  EXPECT_FALSE(emb__set_key_value_string(&store, "fits", text512.c_str()));
  // A refused set leaves the value that was there before it.
  EXPECT_EQ(std::string(emb__get_key_value_string(&store, "fits")), text511);
  // Trailing line ends do not count against the limit.
  EXPECT_TRUE(emb__set_key_value_string(&store, "trimmed", (text511 + "\r\n").c_str()));
  // The three entries are the 63-character key, "fits" and "trimmed"; none of the refused calls
  // added one.
  EXPECT_EQ(store.Count(), 3u);
  EXPECT_FALSE(emb__map_has_name(&store, key64.c_str()));
  store.Free();
}

TEST_F(KeyValueStore, MissingKeysAreSafeToAskFor) {
  emb_key_value_map store = {};
  EXPECT_FALSE(emb__map_has_name(&store, "window_width"));
  EXPECT_EQ(emb__find_key_value(&store, "window_width"), nullptr);
  EXPECT_EQ(emb__get_key_value_int(&store, "window_width"), 0);
  EXPECT_EQ(emb__get_key_value_color(&store, "window_width"), 0u);
  EXPECT_EQ(emb__get_key_value_float(&store, "window_width"), 0.0f);
  EXPECT_FALSE(emb__get_key_value_bool(&store, "window_width"));
  EXPECT_STREQ(emb__get_key_value_string(&store, "window_width"), "");
  EXPECT_STREQ(emb__get_key_value_string(nullptr, "window_width"), "");
  // A stored false reads the same as a missing key through the getter, so presence has to be asked
  // for separately.
  ASSERT_TRUE(emb__set_key_value_bool(&store, "window_width", false));
  EXPECT_TRUE(emb__map_has_name(&store, "window_width"));
  EXPECT_FALSE(emb__map_has_name(&store, "Window_width"));
  EXPECT_FALSE(emb__map_has_name(&store, nullptr));
  // The entry type is spelled out because a null pointer gives the template nothing to deduce it
  // from.
  EXPECT_FALSE(emb__map_has_name<emb_key_value_entry>(nullptr, "window_width"));

  // emb__map_has_name serves any storage map.
  emb_storage_map<uint32_t> numbers = {};
  numbers.InsertByName("seven", 7);
  EXPECT_TRUE(emb__map_has_name(&numbers, "seven"));
  EXPECT_FALSE(emb__map_has_name(&numbers, "seven "));
  numbers.Free();
  store.Free();
}

TEST_F(KeyValueStore, AFailedInsertLeavesTheStoreAsItWas) {
  emb_key_value_map store = {};
  // This entry goes in while memory is available, so that replacing it can be tried after the
  // pools are empty.
  ASSERT_TRUE(emb__set_key_value_int(&store, "kept", 5));
  ExhaustPools();
  bool stored = true;
  // Room the store already has may still take some inserts after the pools run out, so the loop
  // goes on until the first refusal.
  for (int i = 0; i < 64 && stored; ++i) {
    std::string key = "key" + std::to_string(i);
    stored = emb__set_key_value_int(&store, key.c_str(), i);
  }
  EXPECT_FALSE(stored);
  // How many inserts succeeded is not fixed, so the count is taken here and compared after the
  // next refusal.
  uint32_t count = store.Count();
  EXPECT_FALSE(emb__set_key_value_string(&store, "one_more", "x"));
  EXPECT_EQ(store.Count(), count);
  EXPECT_FALSE(emb__map_has_name(&store, "one_more"));
  // Replacing a present key needs no memory.
  EXPECT_TRUE(emb__set_key_value_int(&store, "kept", 6));
  EXPECT_EQ(emb__get_key_value_int(&store, "kept"), 6);
  ReleasePools();
  store.Free();
}

}  // namespace
