/*
 * Checks that an untyped, element-size-driven buffer grows by a fixed policy, carries its contents
 * along and stays usable when memory runs out. Tests taking a parameter run once per alignment, 0
 * meaning ordinary storage; the others set up their own buffers. Records are written with a value
 * derived from their index and read back after growth. Failures are forced either by a hook that
 * refuses requests or by exhausting the pools, and each buffer that got storage is freed by hand
 * at the end of its test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "emberloom.h"
#include "runtime/containers/allocation_hook.h"
#include "runtime/containers/container_memory.h"

namespace {

using BufferSetup = ContainerMemoryTest;

// 48-byte elements, like the context's global lookup records.
struct Record48 {
  uint32_t id;
  float values[11];
};
static_assert(sizeof(Record48) == 48);

emb_buffer MakeBuffer(uint32_t alignment) {
  emb_buffer b = {};
  b.element_size = sizeof(Record48);
  b.alignment = alignment;
  return b;
}

Record48 MakeRecord(uint32_t id) {
  Record48 r = {};
  r.id = id;
  // The last float ends the record, so a copy that stops short of 48 bytes shows up here.
  r.values[10] = float(id) * 0.5f;
  return r;
}

// The reference points into the buffer's storage, so it must not be held across a call that may
// grow it.
const Record48 &At(const emb_buffer &b, uint32_t i) { return *static_cast<const Record48 *>(b.at(i)); }

class Buffer : public ContainerMemoryTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Buffer, GrowsByPolicyAndKeepsContents) {
  emb_buffer b = MakeBuffer(GetParam());
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 30; ++i) {
    Record48 r = MakeRecord(i);
    void *stored = b.push_back(&r);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, b.at(i));
    // Alignment 0 promises no particular address and would also divide by zero here.
    if (GetParam()) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % GetParam(), 0u);
    }
    if (capacities.empty() || capacities.back() != b.capacity) capacities.push_back(b.capacity);
  }
  // Capacity starts at 8 and grows by half, rounded down: 27 + 13 gives 40, enough for 30 records.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 12, 18, 27, 40}));
  for (uint32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(At(b, i).id, i);
    EXPECT_EQ(At(b, i).values[10], float(i) * 0.5f);
  }
  // Half again of 40 is only 60, so the requested 100 is taken exactly.
  ASSERT_TRUE(b.resize(100));
  EXPECT_EQ(b.capacity, 100u);
  EXPECT_EQ(At(b, 29).id, 29u);
  b.free();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.element_size, 48u);
}

TEST_P(Buffer, PushBackOfItsOwnElementWhileGrowing) {
  emb_buffer b = MakeBuffer(GetParam());
  for (uint32_t i = 0; i < 8; ++i) {
    Record48 r = MakeRecord(i + 1);
    b.push_back(&r);
  }
  // A full buffer forces the next push to grow, while its source still points into the old
  // storage.
  ASSERT_EQ(b.size, b.capacity);
  ASSERT_NE(b.push_back(b.at(2)), nullptr);
  EXPECT_EQ(At(b, 8).id, 3u);
  Record48 *zero = static_cast<Record48 *>(b.emplace_zeroed());
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->id, 0u);
  b.free();
}

TEST_P(Buffer, AllocationFailureLeavesBufferUnchanged) {
  emb_buffer b = MakeBuffer(GetParam());
  for (uint32_t i = 0; i < 8; ++i) {
    Record48 r = MakeRecord(i);
    b.push_back(&r);
  }
  // A plain copy of the fields that shares the storage, so only b is freed.
  const emb_buffer before = b;
  {
    AllocationHook hook;
    hook.FailAll();
    Record48 r = MakeRecord(99);
    EXPECT_EQ(b.push_back(&r), nullptr);
    EXPECT_EQ(b.emplace_zeroed(), nullptr);
    EXPECT_FALSE(b.reserve(50));
    // Size and capacity are both 8, so even one more element needs memory.
    EXPECT_FALSE(b.resize(9));
    EXPECT_EQ(b.size, before.size);
    EXPECT_EQ(b.capacity, before.capacity);
    EXPECT_EQ(b.data, before.data);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(At(b, i).id, i);
    ASSERT_FALSE(hook.requests.empty());
    for (auto r : hook.requests) EXPECT_EQ(r.alignment, GetParam() ? size_t(GetParam()) : 0u);
  }
  b.free();
}

INSTANTIATE_TEST_SUITE_P(Alignments, Buffer, ::testing::Values(0u, 16u, 64u),
                         [](const auto &info) { return "Alignment" + std::to_string(info.param); });

TEST_F(BufferSetup, ElementSizeZeroIsRefused) {
  emb_buffer b = {};
  EXPECT_FALSE(b.reserve(4));
  EXPECT_EQ(b.emplace_zeroed(), nullptr);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_TRUE(b.reserve(0));
}

TEST_F(BufferSetup, AlignmentZeroReallocatesThroughTheAllocator) {
  // With ordinary storage the contents are carried by reallocation: one
  // request per growth, of the new total size.
  AllocationHook hook;
  emb_buffer b = {};
  b.element_size = 12;
  for (uint32_t i = 0; i < 9; ++i) ASSERT_NE(b.emplace_zeroed(), nullptr);
  // The first element reserves 8 and the ninth grows to 12; the seven between ask for nothing.
  ASSERT_EQ(hook.requests.size(), 2u);
  EXPECT_EQ(hook.requests[0].bytes, 8u * 12);
  EXPECT_EQ(hook.requests[1].bytes, 12u * 12);
  b.free();
}

TEST_F(BufferSetup, OrdinaryStorageGrowsPastTheFirstPool) {
  // Reallocation inside the pools fails once the buffer outgrows the first
  // pool; the front end then adds a pool and the contents come along.
  emb_buffer b = {};
  b.element_size = 256 << 10;
  for (uint32_t i = 0; i < 30; ++i) {
    uint32_t *element = static_cast<uint32_t *>(b.emplace_zeroed());
    ASSERT_NE(element, nullptr) << i;
    element[0] = i + 1;
    // Marking both ends of each 256 KiB element reveals a partly copied one.
    element[(b.element_size / 4) - 1] = ~i;
  }
  EXPECT_GT(pools_given, 1u);
  for (uint32_t i = 0; i < 30; ++i) {
    const uint32_t *element = static_cast<const uint32_t *>(b.at(i));
    EXPECT_EQ(element[0], i + 1);
    EXPECT_EQ(element[(b.element_size / 4) - 1], ~i);
  }
  b.free();
}

TEST_F(BufferSetup, ExhaustedPoolsAreReported) {
  for (uint32_t alignment : {0u, 16u}) {
    emb_buffer b = {};
    b.element_size = 24;
    b.alignment = alignment;
    // Fills the initial capacity of 8, so the next element must request storage.
    for (int i = 0; i < 8; ++i) b.emplace_zeroed();
    void *storage = b.data;
    ExhaustPools();
    EXPECT_EQ(b.emplace_zeroed(), nullptr);
    EXPECT_EQ(b.size, 8u);
    EXPECT_EQ(b.data, storage);
    // The same buffer must be able to grow again once memory is back.
    ReleasePools();
    EXPECT_NE(b.emplace_zeroed(), nullptr);
    b.free();
  }
}

}  // namespace
