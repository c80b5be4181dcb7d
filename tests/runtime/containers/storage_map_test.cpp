/*
 * Checks a map from 64-bit keys to values that keeps two arrays: key records sorted by key, and
 * the values in the order they were added, which the records refer to by index. Inserts, removals
 * and rekeys must keep the two in step; ExpectWellFormed tests that, and a long random run
 * compares the map with std::map. Names become keys through XXH64 with seed 0. Each test starts
 * from a zero-filled map and frees it itself, while the fixture's context is still there.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "emberloom.h"
#include "runtime/containers/allocation_hook.h"
#include "runtime/containers/container_memory.h"

namespace {

using StorageMap = ContainerMemoryTest;

// A record of 268 bytes, the size of the largest values the runtime maps.
struct BigValue {
  uint32_t id;
  char text[264];
};
static_assert(sizeof(BigValue) == 268);

// Holds the map's invariant. Strictly ascending keys are what bisection relies on, and they
// exclude duplicates; the indices must name each value slot exactly once, so that no value is lost
// or shared by two keys. A failed ASSERT leaves only this helper, and the calling test goes on.
template <typename V>
void ExpectWellFormed(const emb_storage_map<V> &m) {
  ASSERT_EQ(m.keys.size, m.values.size);
  std::vector<int> referenced(m.values.size, 0);
  for (uint32_t i = 0; i < m.keys.size; ++i) {
    if (i > 0) {
      EXPECT_LT(m.keys[i - 1].key, m.keys[i].key) << "keys not strictly ascending at " << i;
    }
    // Has to stop here on a bad index, since the next line would otherwise write outside the
    // counter array.
    ASSERT_LT(m.keys[i].index, m.values.size);
    ++referenced[m.keys[i].index];
  }
  for (int count : referenced) EXPECT_EQ(count, 1);
}

TEST_F(StorageMap, KeysSortedUnsignedAndFoundByBisection) {
  emb_storage_map<uint32_t> m = {};
  // Keys with the top bit set must sort after the others.
  const uint64_t keys[] = {5, 0xFFFFFFFFFFFFFFFFull, 0, 0x8000000000000000ull, 77, 3, 0x7FFFFFFFFFFFFFFFull, 1000};
  for (uint32_t i = 0; i < 8; ++i) {
    ASSERT_NE(m.Insert(keys[i], i * 10), nullptr);
    // last_index is the value slot, not the place among the sorted keys: key 0 is inserted third
    // and gets slot 2, though it sorts first.
    EXPECT_EQ(m.last_index, i);
  }
  ExpectWellFormed(m);
  EXPECT_EQ(m.keys[0].key, 0u);
  // A signed comparison would read this key as -1 and put it before 0 instead of last.
  EXPECT_EQ(m.keys[7].key, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(m.keys[6].key, 0x8000000000000000ull);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(m.GetIndex(keys[i]), i);
    EXPECT_EQ(*m.Find(keys[i]), i * 10);
  }
  // Most of these lie right beside a present key, such as 4 and 6 around 5, where a bisection that
  // skips the final equality test would report a neighbour.
  for (uint64_t absent : {1ull, 4ull, 6ull, 999ull, 0xFFFFFFFFFFFFFFFEull, 0x8000000000000001ull}) {
    EXPECT_EQ(m.GetIndex(absent), 0xFFFFFFFFu) << absent;
    EXPECT_EQ(m.Find(absent), nullptr);
    EXPECT_EQ(m.At(absent), nullptr);
  }
  // LowerBound gives the first record whose key is not less than the argument, so the absent 4
  // leads to 5 and a present key leads to itself.
  EXPECT_EQ(m.LowerBound(4)->key, 5u);
  EXPECT_EQ(m.LowerBound(5)->key, 5u);
  EXPECT_EQ(m.LowerBound(0xFFFFFFFFFFFFFFFFull)->key, 0xFFFFFFFFFFFFFFFFull);
  m.Free();
}

TEST_F(StorageMap, EmptyMapFindsNothing) {
  emb_storage_map<uint32_t> m = {};
  EXPECT_EQ(m.GetIndex(0), 0xFFFFFFFFu);
  EXPECT_EQ(m.GetIndexByName("anything"), 0xFFFFFFFFu);
  EXPECT_EQ(m.AtName("anything"), nullptr);
  EXPECT_FALSE(m.Remove(0));
  EXPECT_FALSE(m.Rekey(0, 1));
  m.Free();
}

TEST_F(StorageMap, InsertOfExistingKeyOverwritesInPlace) {
  emb_storage_map<BigValue> m = {};
  BigValue a = {1, "first"}, b = {2, "second"}, c = {3, "third"};
  m.Insert(100, a);
  m.Insert(50, b);
  BigValue *stored = m.Insert(100, c);
  ASSERT_NE(stored, nullptr);
  // Key 100 was inserted first and so owns slot 0, although 50 sorts before it. Overwriting keeps
  // the slot and sets last_index back from 1 to 0.
  EXPECT_EQ(stored, m.values.data + 0);
  EXPECT_EQ(m.values.size, 2u);
  EXPECT_EQ(m.last_index, 0u);
  EXPECT_EQ(m.Find(100)->id, 3u);
  EXPECT_STREQ(m.Find(100)->text, "third");
  // Overwriting a key with its own stored value is harmless.
  EXPECT_NE(m.Insert(50, *m.Find(50)), nullptr);
  EXPECT_STREQ(m.Find(50)->text, "second");
  // A new key appended from a value already in the map (which may move).
  for (uint64_t k = 200; k < 220; ++k) ASSERT_NE(m.Insert(k, m.values[0]), nullptr);
  // The 20 inserts take the map from 2 to 22 entries, past its first capacity of 8, so slot 0
  // moves while it serves as the source. The value must be read before the old storage goes away.
  EXPECT_STREQ(m.Find(219)->text, "third");
  ExpectWellFormed(m);
  m.Free();
}

TEST_F(StorageMap, NamesHashWithXXH64SeedZero) {
  emb_storage_map<uint64_t> m = {};
  const char *names[] = {"emission_type", "overtime_blendfactor", "", "a", "spawn_map_resolution_long_name_x"};
  for (uint64_t i = 0; i < 5; ++i) {
    uint64_t key = m.InsertByName(names[i], i + 1);
    EXPECT_EQ(key, XXH64(names[i], std::strlen(names[i]), 0)) << names[i];
  }
  for (uint32_t i = 0; i < 5; ++i) {
    // Without a length the name is measured to its terminator. For the empty name both forms pass
    // no characters and have to agree as well.
    uint32_t by_nul = m.GetIndexByName(names[i]);
    uint32_t by_length = m.GetIndexByName(names[i], std::strlen(names[i]));
    EXPECT_NE(by_nul, 0xFFFFFFFFu);
    EXPECT_EQ(by_nul, by_length);
    EXPECT_EQ(m.values[by_nul], i + 1);
    EXPECT_EQ(*m.AtName(names[i]), i + 1);
  }
  // An explicit length hashes only that prefix.
  EXPECT_EQ(m.GetIndexByName("emission_type_extra", 13), m.GetIndexByName("emission_type"));
  EXPECT_EQ(m.GetIndexByName("emission_typ"), 0xFFFFFFFFu);
  uint64_t *stored = nullptr;
  // "a" is already present, so this replaces its 4 with 42; the optional third argument receives
  // the address of the stored value.
  m.InsertByName("a", 42, &stored);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, 42u);
  m.Free();
}

TEST_F(StorageMap, RemoveRenumbersLaterValues) {
  emb_storage_map<uint32_t> m = {};
  for (uint32_t i = 0; i < 6; ++i) m.Insert(60 - i * 10, i);  // keys 60, 50, ..., 10
  ASSERT_TRUE(m.Remove(40));  // value index 2
  EXPECT_EQ(m.values.size, 5u);
  ExpectWellFormed(m);
  const struct {
    uint64_t key;
    uint32_t value;
  } expected[] = {{60, 0}, {50, 1}, {30, 3}, {20, 4}, {10, 5}};
  for (auto e : expected) EXPECT_EQ(*m.Find(e.key), e.value) << e.key;
  // Key 30 held slot 3. Removing slot 2 moves the later values down by one, and each record that
  // pointed above 2 has to follow. An index kept from before a Remove may therefore name another
  // value afterwards.
  EXPECT_EQ(m.GetIndex(30), 2u);
  EXPECT_EQ(m.GetIndex(40), 0xFFFFFFFFu);
  m.Free();
}

TEST_F(StorageMap, RemoveOfAbsentKeyRemovesNothing) {
  emb_storage_map<uint32_t> m = {};
  for (uint32_t i = 0; i < 5; ++i) m.Insert(i * 2, i);
  // Absent keys between, below and above the present ones.
  for (uint64_t absent : {1ull, 3ull, 100ull}) {
    // The bisection for 1 stops at key 2 and the one for 100 runs past the last record, so Remove
    // must compare the key it found before it erases anything.
    EXPECT_FALSE(m.Remove(absent));
    EXPECT_EQ(m.values.size, 5u);
    EXPECT_EQ(m.keys.size, 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*m.Find(i * 2), i);
  }
  m.Free();
}

TEST_F(StorageMap, RekeyMovesTheKeyNotTheValue) {
  emb_storage_map<uint32_t> m = {};
  m.Insert(10, 100);
  m.Insert(20, 200);
  m.Insert(30, 300);
  // Key 10 was first in order; as 25 its record belongs between 20 and 30, at position 1, while
  // its value stays in slot 0.
  EXPECT_TRUE(m.Rekey(10, 25));
  EXPECT_EQ(m.GetIndex(25), 0u);
  EXPECT_EQ(m.GetIndex(10), 0xFFFFFFFFu);
  EXPECT_EQ(m.keys[1].key, 25u);
  ExpectWellFormed(m);
  // Onto an existing key, from an absent one, or onto itself: nothing changes.
  EXPECT_FALSE(m.Rekey(25, 30));
  EXPECT_FALSE(m.Rekey(11, 40));
  EXPECT_FALSE(m.Rekey(20, 20));
  EXPECT_EQ(*m.Find(25), 100u);
  EXPECT_EQ(*m.Find(30), 300u);
  EXPECT_EQ(*m.Find(20), 200u);
  EXPECT_EQ(m.keys.size, 3u);
  m.Free();
}

TEST_F(StorageMap, FreeAndClear) {
  emb_storage_map<uint32_t> m = {};
  for (uint32_t i = 0; i < 20; ++i) m.Insert(i, i);
  m.Clear();
  EXPECT_EQ(m.Count(), 0u);
  EXPECT_NE(m.values.data, nullptr);  // storage kept
  // The storage survives Clear, so old records can still lie in it; a lookup has to stop at the
  // size, not the capacity.
  EXPECT_EQ(m.GetIndex(3), 0xFFFFFFFFu);
  m.Insert(3, 33);
  EXPECT_EQ(*m.Find(3), 33u);
  m.Free();
  EXPECT_EQ(m.values.data, nullptr);
  EXPECT_EQ(m.keys.data, nullptr);
  EXPECT_EQ(m.values.capacity, 0u);
  EXPECT_EQ(m.keys.capacity, 0u);
  m.Insert(4, 44);  // usable again
  EXPECT_EQ(*m.Find(4), 44u);
  m.Free();
}

// Random inserts, removes and rekeys against std::map.
TEST_F(StorageMap, MatchesModelUnderMixedOperations) {
  std::mt19937_64 rng(12345);
  emb_storage_map<uint64_t> m = {};
  std::map<uint64_t, uint64_t> model;
  for (int step = 0; step < 3000; ++step) {
    // Drawing from just 200 keys makes operations hit present keys often. The top bit, set on
    // every seventh step, mixes in keys that sort after all the others.
    uint64_t key = rng() % 200;
    if (step % 7 == 0) key |= 0x8000000000000000ull;
    switch (rng() % 4) {
      case 0:
      case 1: {
        uint64_t value = rng();
        ASSERT_NE(m.Insert(key, value), nullptr);
        model[key] = value;
        break;
      }
      case 2: EXPECT_EQ(m.Remove(key), model.erase(key) == 1); break;
      case 3: {
        uint64_t to = rng() % 200;
        // A rekey succeeds only from a present key to a free one. This also covers equal keys: if
        // the key is present, its target is taken.
        bool expect = model.count(key) && !model.count(to);
        EXPECT_EQ(m.Rekey(key, to), expect);
        if (expect) {
          model[to] = model[key];
          model.erase(key);
        }
        break;
      }
    }
    ASSERT_EQ(m.Count(), model.size());
  }
  ExpectWellFormed(m);
  for (auto [key, value] : model) {
    const uint64_t *found = m.Find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, value);
  }
  m.Free();
}

TEST_F(StorageMap, AllocationFailureLeavesMapUnchanged) {
  emb_storage_map<BigValue> m = {};
  for (uint32_t i = 0; i < 8; ++i) m.Insert(i * 10, BigValue{i, "v"});
  // Eight entries fill both arrays, so a further key needs more room in each of them.
  ASSERT_EQ(m.keys.size, m.keys.capacity);
  ASSERT_EQ(m.values.size, m.values.capacity);
  // The first request (keys) or the second (values) is refused.
  for (int allowed = 0; allowed < 2; ++allowed) {
    AllocationHook hook;
    // With 1 allowed, the key array can grow before the values are refused. Its size must still be
    // 8 afterwards, because a key record without a value would break the invariant.
    hook.AllowNext(allowed);
    EXPECT_EQ(m.Insert(35, BigValue{99, "new"}), nullptr);
    // The returned key is the hash of the name whether or not the value was stored. A caller that
    // has to notice a refusal needs the stored pointer, used further down.
    EXPECT_EQ(m.InsertByName("name", BigValue{98, "new"}), XXH64("name", 4, 0));
    EXPECT_EQ(m.values.size, 8u);
    EXPECT_EQ(m.keys.size, 8u);
    EXPECT_EQ(m.GetIndex(35), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetIndexByName("name"), 0xFFFFFFFFu);
    ExpectWellFormed(m);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.Find(i * 10)->id, i);
    // Overwriting an existing key needs no storage.
    EXPECT_NE(m.Insert(20, BigValue{2, "again"}), nullptr);
  }
  BigValue *stored = nullptr;
  {
    AllocationHook hook;
    hook.FailAll();
    m.InsertByName("name", BigValue{98, "new"}, &stored);
    EXPECT_EQ(stored, nullptr);
  }
  m.InsertByName("name", BigValue{98, "new"}, &stored);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(m.AtName("name")->id, 98u);
  m.Free();
}

TEST_F(StorageMap, ExhaustedPoolsAreReported) {
  emb_storage_map<uint32_t> m = {};
  for (uint32_t i = 0; i < 8; ++i) m.Insert(i, i);
  // Here the pools themselves run dry instead of a hook refusing the request. The eight entries
  // fill the first capacity, so the next insert cannot avoid allocating.
  ExhaustPools();
  EXPECT_EQ(m.Insert(100, 1), nullptr);
  EXPECT_EQ(m.Count(), 8u);
  EXPECT_EQ(m.GetIndex(100), 0xFFFFFFFFu);
  ExpectWellFormed(m);
  ReleasePools();
  EXPECT_NE(m.Insert(100, 1), nullptr);
  m.Free();
}

}  // namespace
