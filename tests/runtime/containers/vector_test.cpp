/*
 * Checks the runtime's growable array: how capacity grows, how elements are added and removed, how
 * storage is aligned and what happens when memory is refused. A vector is usable from all-zero
 * bytes and gives its storage back through an explicit free(). Operations that may allocate report
 * a refusal with null or false and must then leave size, capacity, storage and contents alone.
 * Refusals come from AllocationHook, which controls single requests, or from ExhaustPools, which
 * uses up the pools.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emberloom.h"
#include "runtime/containers/allocation_hook.h"
#include "runtime/containers/container_memory.h"

namespace {

using Vector = ContainerMemoryTest;

struct Record {
  uint32_t id;
  float value[3];
};

// Needs 32-byte alignment by its type. A vector of it must ask for aligned storage even while its
// own alignment field is 0.
struct alignas(32) Wide {
  float lanes[8];
};

template <typename T>
std::vector<T> Contents(const emb_vector<T> &v) {
  // Copies up to the size, not the capacity. For an empty vector both pointers are equal, even
  // when data is null, which gives an empty copy.
  return std::vector<T>(v.data, v.data + v.size);
}

TEST_F(Vector, ZeroFilledIsEmptyAndUsable) {
  // Raw bytes set to zero stand in for a vector inside a larger zeroed structure: no initializer
  // runs. The alignas is needed for the cast below.
  alignas(emb_vector<int>) unsigned char raw[sizeof(emb_vector<int>)];
  std::memset(raw, 0, sizeof raw);
  emb_vector<int> &v = *reinterpret_cast<emb_vector<int> *>(raw);
  EXPECT_EQ(v.size, 0u);
  EXPECT_TRUE(v.empty());
  int sum = 0;
  for (int x : v) sum += x;
  EXPECT_EQ(sum, 0);
  ASSERT_NE(v.push_back(3), nullptr);
  EXPECT_EQ(v[0], 3);
  v.free();
}

TEST_F(Vector, AtGivesTheElementOrNullPastTheEnd) {
  emb_vector<uint32_t> v = {};
  EXPECT_EQ(v.at(0), nullptr) << "empty, no storage";
  // Storage now exists while the size is still 0, so at() has to test against the size.
  ASSERT_TRUE(v.reserve(8));
  EXPECT_EQ(v.at(0), nullptr) << "capacity is not size";
  for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(v.push_back(10 + i), nullptr);
  const emb_vector<uint32_t> &view = v;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(v.at(i), &v.data[i]);
    EXPECT_EQ(view.at(i), &v.data[i]);
  }
  // 3 equals the size, 7 is within the capacity of 8 but past the size, and the two large values
  // would turn negative, and so seem small, in a signed comparison.
  for (uint32_t past : {3u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(v.at(past), nullptr) << past;
    EXPECT_EQ(view.at(past), nullptr) << past;
  }
  v.free();
}

TEST_F(Vector, PushBackGrowsByHalfFromEight) {
  emb_vector<uint32_t> v = {};
  std::vector<uint32_t> seen;
  for (uint32_t i = 0; i < 41; ++i) {
    uint32_t *stored = v.push_back(i * 7);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, i * 7);
    if (seen.empty() || seen.back() != v.capacity) seen.push_back(v.capacity);
  }
  // Each step adds half, rounded down: 8 + 4, 12 + 6, 18 + 9, 27 + 13, 40 + 20. The 41st push
  // finds 40 slots full and causes the last step.
  EXPECT_EQ(seen, (std::vector<uint32_t>{8, 12, 18, 27, 40, 60}));
  for (uint32_t i = 0; i < v.size; ++i) EXPECT_EQ(v[i], i * 7);
  v.free();
}

TEST_F(Vector, NinthPushGrowsToTwelve) {
  emb_vector<uint64_t> v = {};
  for (int i = 0; i < 8; ++i) v.push_back(i);
  EXPECT_EQ(v.capacity, 8u);
  v.push_back(8);
  EXPECT_EQ(v.capacity, 12u);
  EXPECT_EQ(v.size, 9u);
  v.free();
}

TEST_F(Vector, ResizeFollowsGrowthPolicy) {
  struct Case {
    uint32_t initial_capacity, n, expected_capacity;
  };
  // The new capacity is the larger of the request and half again the present capacity, with 8 as
  // the least for an empty vector: from 8, a request of 10 gives 12 and one of 20 gives 20.
  const Case cases[] = {
      {0, 5, 8},  // empty: at least 8
      {0, 20, 20},  // request above 8 is taken as is
      {8, 20, 20},  // above half again: exact
      {8, 10, 12},  // below half again: 12
      {8, 8, 8},  // fits: no growth
      {12, 3, 12},  // shrinking keeps capacity
  };
  for (const Case &c : cases) {
    emb_vector<int> v = {};
    if (c.initial_capacity) {
      // From empty, reserve sets the capacity to just the 8 or 12 asked for, so resize starts from
      // the capacity the case names.
      ASSERT_TRUE(v.reserve(c.initial_capacity));
    }
    ASSERT_TRUE(v.resize(c.n));
    EXPECT_EQ(v.size, c.n);
    EXPECT_EQ(v.capacity, c.expected_capacity) << c.initial_capacity << " -> " << c.n;
    v.free();
  }
}

TEST_F(Vector, ResizeWithFillFillsOnlyNewSlots) {
  emb_vector<int> v = {};
  v.push_back(1);
  v.push_back(2);
  ASSERT_TRUE(v.resize(30, -4));
  ASSERT_EQ(v.size, 30u);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  for (uint32_t i = 2; i < 30; ++i) EXPECT_EQ(v[i], -4);
  // The fill may be an element of the vector itself, even when it grows.
  ASSERT_TRUE(v.resize(v.capacity + 1, v[1]));
  // The first resize left a capacity of 30, so asking for 31 moves the storage. The fill is a
  // reference into the old block and must be copied before that block is released.
  EXPECT_EQ(v.back(), 2);
  v.free();
}

TEST_F(Vector, ReserveKeepsContentsAndIgnoresSmallerRequests) {
  emb_vector<Record> v = {};
  for (uint32_t i = 0; i < 5; ++i) v.push_back({i, {float(i), 0, 0}});
  Record *before = v.data;
  ASSERT_TRUE(v.reserve(4));
  // A request below the capacity neither shrinks nor moves the storage, so pointers into it stay
  // valid.
  EXPECT_EQ(v.data, before);
  EXPECT_EQ(v.capacity, 8u);
  ASSERT_TRUE(v.reserve(100));
  EXPECT_EQ(v.capacity, 100u);
  ASSERT_EQ(v.size, 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v[i].id, i);
  v.free();
}

TEST_F(Vector, AssignCopiesAndGrowsByPolicy) {
  emb_vector<int> a = {}, b = {};
  for (int i = 0; i < 10; ++i) a.push_back(i);
  b.push_back(99);
  ASSERT_TRUE(b.assign(a));
  EXPECT_EQ(Contents(b), Contents(a));
  EXPECT_EQ(b.capacity, 12u);  // capacity 8 grown by half covers 10
  // Shorter source into a larger vector: no reallocation.
  emb_vector<int> c = {};
  c.push_back(5);
  int *storage = b.data;
  ASSERT_TRUE(b.assign(c));
  EXPECT_EQ(b.data, storage);
  EXPECT_EQ(Contents(b), std::vector<int>{5});
  // Self-assignment changes nothing.
  ASSERT_TRUE(a.assign(a));
  EXPECT_EQ(a.size, 10u);
  EXPECT_EQ(a[9], 9);
  // An empty source empties the destination.
  emb_vector<int> empty = {};
  ASSERT_TRUE(a.assign(empty));
  EXPECT_EQ(a.size, 0u);
  a.free();
  b.free();
  c.free();
}

TEST_F(Vector, InsertAtFrontMiddleEndAndPastEnd) {
  emb_vector<int> v = {};
  std::vector<int> model;
  // A position equal to the current size appends, as {0, 1}, {2, 3}, {5, 7} and {8, 8} do; the
  // others shift the tail up by one. {8, 8} meets a vector that is full at 8 and grows it to 12.
  const struct {
    uint32_t position;
    int value;
  } steps[] = {{0, 1}, {0, 0}, {2, 3}, {2, 2}, {1, 9}, {5, 7}, {0, -1}, {3, 4}, {8, 8}, {4, 5}};
  for (auto s : steps) {
    int *stored = v.insert(s.position, s.value);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, v.data + s.position);
    model.insert(model.begin() + s.position, s.value);
    EXPECT_EQ(Contents(v), model);
  }
  EXPECT_EQ(v.capacity, 12u);  // the ninth insert grew the vector
  // One past the append position would leave an unset slot in between, so the call returns null
  // and changes nothing.
  EXPECT_EQ(v.insert(v.size + 1, 0), nullptr);
  EXPECT_EQ(Contents(v), model);
  v.free();
}

TEST_F(Vector, ElementsOfTheVectorItselfCanBeAddedWhileItGrows) {
  emb_vector<Record> v = {};
  for (uint32_t i = 0; i < 8; ++i) v.push_back({i, {float(i), 1, 2}});
  ASSERT_EQ(v.size, v.capacity);
  // push_back of its own first element while full: the storage moves.
  ASSERT_NE(v.push_back(v[0]), nullptr);
  EXPECT_EQ(v.back().id, 0u);
  // insert of an element that moves up with the tail, while full again.
  while (v.size < v.capacity) v.push_back({100, {0, 0, 0}});
  // The shift moves the source from slot 5 to slot 6, and slot 5 then holds id 4. The value
  // therefore has to be taken before the tail moves, and before the full vector gives up its old
  // block.
  ASSERT_NE(v.insert(2, v[5]), nullptr);
  EXPECT_EQ(v[2].id, 5u);
  EXPECT_EQ(v[6].id, 5u);
  // insert of an element below the position.
  ASSERT_NE(v.insert(4, v[1]), nullptr);
  // Slot 1 lies below the insert position and does not shift, so a correction meant for moved
  // elements must not be applied here.
  EXPECT_EQ(v[4].id, 1u);
  v.free();
}

TEST_F(Vector, EmplaceZeroedClearsReusedSlots) {
  emb_vector<Record> v = {};
  v.push_back({7, {1, 2, 3}});
  v.push_back({8, {4, 5, 6}});
  v.pop_back();  // slot 1 still holds the old bytes
  // pop_back only lowers the size, so the slot has to be cleared when it is handed out again.
  Record *fresh = v.emplace_zeroed();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh, v.data + 1);
  EXPECT_EQ(fresh->id, 0u);
  EXPECT_EQ(fresh->value[2], 0.0f);
  for (int i = 0; i < 20; ++i) ASSERT_NE(v.emplace_zeroed(), nullptr);
  EXPECT_EQ(v.size, 22u);
  // 2 + 20 elements pass the capacities 8, 12 and 18 and end in 27.
  EXPECT_EQ(v.capacity, 27u);
  v.free();
}

TEST_F(Vector, EraseAndPopBack) {
  emb_vector<int> v = {};
  for (int i = 0; i < 6; ++i) v.push_back(i);
  EXPECT_TRUE(v.erase(0));
  // Indices refer to the list as it is now: after the 0 is gone, index 2 holds 3. The next call
  // drops the 5, which leaves 1, 2, 4.
  EXPECT_TRUE(v.erase(2));
  EXPECT_TRUE(v.erase(v.size - 1));
  EXPECT_FALSE(v.erase(v.size));
  EXPECT_EQ(Contents(v), (std::vector<int>{1, 2, 4}));
  v.pop_back();
  v.pop_back();
  v.pop_back();
  v.pop_back();  // on an empty vector: nothing
  EXPECT_EQ(v.size, 0u);
  // The pointer equals the start of the storage, but with size 0 no element is there, so index_of
  // answers with its "none" value.
  EXPECT_EQ(v.index_of(v.data), UINT32_MAX);
  v.free();
}

TEST_F(Vector, FreeReleasesAndKeepsAlignmentSetting) {
  emb_vector<int> v = {};
  v.alignment = 32;
  for (int i = 0; i < 10; ++i) v.push_back(i);
  v.free();
  EXPECT_EQ(v.size, 0u);
  EXPECT_EQ(v.capacity, 0u);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.alignment, 32u);
  v.free();  // twice is harmless
  ASSERT_NE(v.push_back(1), nullptr);
  // The field kept by free() must also be honoured by the next allocation, not merely survive in
  // the structure.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data) % 32, 0u);
  v.free();
}

TEST_F(Vector, AlignmentAboveEightUsesAlignedAllocation) {
  // Fields up to 8 lead to an ordinary request, recorded with alignment 0. Above that the value is
  // rounded up to a power of two: 9 becomes 16 and 24 becomes 32.
  const struct {
    uint32_t field;
    size_t expected_request;  // 0: ordinary allocation
  } cases[] = {{0, 0}, {4, 0}, {8, 0}, {9, 16}, {16, 16}, {24, 32}, {64, 64}, {256, 256}};
  for (auto c : cases) {
    AllocationHook hook;
    emb_vector<uint8_t> v = {};
    v.alignment = c.field;
    for (int grow = 0; grow < 3; ++grow) {
      // Asks for more than the capacity each time (8, 24, 56), so every pass makes a request and
      // the hook sees three.
      ASSERT_TRUE(v.reserve(v.capacity * 2 + 8));
      if (c.expected_request) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data) % c.expected_request, 0u) << c.field;
      }
    }
    ASSERT_EQ(hook.requests.size(), 3u);
    for (auto r : hook.requests) EXPECT_EQ(r.alignment, c.expected_request) << c.field;
    v.free();
  }
}

TEST_F(Vector, OverAlignedElementTypesGetTheirAlignment) {
  AllocationHook hook;
  emb_vector<Wide> v = {};
  for (int i = 0; i < 20; ++i) ASSERT_NE(v.emplace_zeroed(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data) % 32, 0u);
  for (auto r : hook.requests) EXPECT_EQ(r.alignment, 32u);
  v.free();
}

// Every growing operation reports a refused allocation and leaves the vector
// as it was.
TEST_F(Vector, AllocationFailureLeavesVectorUnchanged) {
  emb_vector<Record> v = {};
  for (uint32_t i = 0; i < 8; ++i) v.push_back({i, {0, 0, 0}});
  ASSERT_EQ(v.size, v.capacity);
  emb_vector<Record> big = {};
  for (uint32_t i = 0; i < 30; ++i) big.push_back({i, {0, 0, 0}});

  // Copies only the vector's fields; its data pointer is the one v owns, so this copy must not be
  // freed. The ids are saved separately because a changed element would show through both.
  const emb_vector<Record> before = v;
  std::vector<uint32_t> ids;
  for (const Record &r : v) ids.push_back(r.id);
  auto unchanged = [&] {
    EXPECT_EQ(v.size, before.size);
    EXPECT_EQ(v.capacity, before.capacity);
    EXPECT_EQ(v.data, before.data);
    for (uint32_t i = 0; i < v.size; ++i) EXPECT_EQ(v[i].id, ids[i]);
  };
  {
    AllocationHook hook;
    hook.FailAll();
    EXPECT_EQ(v.push_back({99, {0, 0, 0}}), nullptr);
    unchanged();
    EXPECT_EQ(v.insert(0, {99, {0, 0, 0}}), nullptr);
    unchanged();
    EXPECT_EQ(v.emplace_zeroed(), nullptr);
    unchanged();
    EXPECT_FALSE(v.reserve(100));
    unchanged();
    EXPECT_FALSE(v.resize(9));
    unchanged();
    EXPECT_FALSE(v.resize(50, Record{1, {0, 0, 0}}));
    unchanged();
    EXPECT_FALSE(v.assign(big));
    unchanged();
    // Operations that need no storage still work.
    EXPECT_TRUE(v.resize(4));
    EXPECT_TRUE(v.reserve(8));
    EXPECT_NE(v.push_back({50, {0, 0, 0}}), nullptr);
    // One request for each of the seven refused calls. The three calls that fit into the existing
    // storage add none.
    EXPECT_EQ(hook.requests.size(), 7u);
  }
  // Once memory is available again the vector grows normally.
  EXPECT_NE(v.push_back({51, {0, 0, 0}}), nullptr);
  v.free();
  big.free();
}

TEST_F(Vector, ImpossibleCountsAreRefused) {
  // A count that cannot be represented fails instead of wrapping around.
  EXPECT_EQ(emb__grow_capacity(0, uint64_t(UINT32_MAX) + 1), 0u);
  // Half again would be 0x168000000, which does not fit 32 bits, so the result is capped at the
  // largest count, still enough for the request. A result of 0, as above, means that the request
  // itself cannot be met.
  EXPECT_EQ(emb__grow_capacity(0xF0000000u, 0xF0000001u), uint64_t(UINT32_MAX));
  EXPECT_EQ(emb__grow_capacity(27, 28), 40u);

  // An absurd request (about 4 PB) fails cleanly in the runtime allocator.
  struct Huge {
    uint8_t bytes[1 << 20];
  };
  emb_vector<Huge> v = {};
  // 2^20 bytes times almost 2^32 elements is just under 2^52, which fits 64 bits. The product does
  // not wrap to a small number, and the refusal comes from the allocator.
  EXPECT_FALSE(v.reserve(UINT32_MAX));
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.capacity, 0u);
}

TEST_F(Vector, ExhaustedPoolsAreReported) {
  emb_vector<uint64_t> v = {};
  for (uint64_t i = 0; i < 8; ++i) v.push_back(i);
  uint64_t *storage = v.data;
  ExhaustPools();
  // The vector is full at 8, so this call and the two after it need new storage and must fail
  // without touching the old block.
  EXPECT_EQ(v.push_back(8), nullptr);
  EXPECT_EQ(v.insert(3, 8), nullptr);
  EXPECT_FALSE(v.resize(100));
  EXPECT_EQ(v.size, 8u);
  EXPECT_EQ(v.capacity, 8u);
  EXPECT_EQ(v.data, storage);
  for (uint64_t i = 0; i < 8; ++i) EXPECT_EQ(v[i], i);
  ReleasePools();
  EXPECT_NE(v.push_back(8), nullptr);
  v.free();
}

}  // namespace
