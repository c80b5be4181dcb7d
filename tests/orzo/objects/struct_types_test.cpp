// Struct-type words and names, and the growth of orzo_vector arrays.
#include <gtest/gtest.h>

#include <string>

#include "memory/tlsf_internal.h"
#include "orzo/memory/tlsf_pool.h"
#include "objects/objects_internal.h"
#include "orzo.h"

namespace {

TEST(StructTypes, NamesByTypeWithTheMarkCleared) {
  struct row {
    uint32_t type;
    const char *name;
  };
  // The id occupies bits 16-23, so 0x05 << 16 is 0x050000. Among the last rows, 0x024E57 is the
  // image type with its mark still present and 0x01020000 has bit 24 set above the image id; the
  // lookup must match the whole word and reject both.
  const row rows[] = {
      {0x01u << 16, "image_view_array"},
      {0x02u << 16, "image"},
      {0x05u << 16, "sampler"},
      {0x10u << 16, "compute"},
      {0x15u << 16, "shader"},
      {0x1Eu << 16, "wave_submission"},
      {0x20u << 16, "device"},
      {0x22u << 16, "vector"},
      {0x2Au << 16, "atlas_region"},
      {0x2Bu << 16, "image_view"},
      {0x34u << 16, "slang_session"},
      // Ids without a name, and words that are not a cleared type.
      {0x06u << 16, "UNKNOWN"},
      {0x0Cu << 16, "UNKNOWN"},
      {0x1Fu << 16, "UNKNOWN"},
      {ORZO_STRUCT_TYPE_CONTEXT, "UNKNOWN"},
      {ORZO_STRUCT_TYPE_RESOURCE_STORE, "UNKNOWN"},
      {ORZO_STRUCT_TYPE_PIPELINE_LAYOUT, "UNKNOWN"},
      {ORZO_STRUCT_TYPE_SHADER_DEFINE_LIST, "UNKNOWN"},
      {0x024E57u, "UNKNOWN"},
      {0x01020000u, "UNKNOWN"},
      {0, "UNKNOWN"},
  };
  for (const row &r : rows) EXPECT_STREQ(orzo__struct_type_name(r.type), r.name) << std::hex << r.type;
}

TEST(StructTypes, RecordsAreAcceptedOnlyWithMarkAndExactType) {
  // Type 0x15 shifted by 16 bits, with the mark 0x4E57 in the low half.
  EXPECT_EQ(orzo_StructTypeWord(ORZO_STRUCT_TYPE_SHADER), 0x154E57u);
  unsigned char record[8] = {};
  orzo_SetStructType(record, ORZO_STRUCT_TYPE_IMAGE);
  // The low byte of the word is stored first on a little-endian machine, so 0x57 precedes 0x4E.
  EXPECT_EQ(record[0], 0x57);  // "WN" in memory
  EXPECT_EQ(record[1], 0x4E);
  EXPECT_TRUE(orzo_IsStructType(record, ORZO_STRUCT_TYPE_IMAGE));
  EXPECT_FALSE(orzo_IsStructType(record, ORZO_STRUCT_TYPE_SAMPLER));
  EXPECT_FALSE(orzo_IsStructType(nullptr, ORZO_STRUCT_TYPE_IMAGE));
  uint32_t wrong_mark = 0x024E58;
  EXPECT_FALSE(orzo_IsStructType(&wrong_mark, ORZO_STRUCT_TYPE_IMAGE));
  uint32_t high_bits = 0x01024E57;  // bits 24-31 must be 0 as well
  EXPECT_FALSE(orzo_IsStructType(&high_bits, ORZO_STRUCT_TYPE_IMAGE));
  // An odd address is read bytewise.
  orzo_SetStructType(record + 1, ORZO_STRUCT_TYPE_MESH);
  EXPECT_TRUE(orzo_IsStructType(record + 1, ORZO_STRUCT_TYPE_MESH));
}

TEST(Vector, GrowsByHalfFromEightAndRewritesItsHeader) {
  fake_device device(256 * 1024, 1 << 20);
  // A null pointer is a valid empty vector, with count and capacity 0; the first append allocates
  // it.
  uint32_t *v = nullptr;
  EXPECT_EQ(orzo_VectorCount(v), 0u);
  EXPECT_EQ(orzo_VectorCapacity(v), 0u);
  std::vector<uint32_t> capacities;
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 100; ++i) {
    uint32_t before = orzo_VectorCapacity(v);
    ASSERT_TRUE(orzo__vector_append(device.allocator(), v, i * 3));
    // A changed capacity is taken as the sign of a reallocation, and the id is read from the new
    // header.
    if (orzo_VectorCapacity(v) != before) {
      capacities.push_back(orzo_VectorCapacity(v));
      ids.push_back(orzo_VectorHeader(v)->allocation_id);
    }
  }
  // Each step adds half the old capacity, rounded down: 27 + 13 = 40 and 90 + 45 = 135, the first
  // size that holds 100 elements.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 12, 18, 27, 40, 60, 90, 135}));
  // Each reallocation takes a fresh id from the device's running counter.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i);
  // Eight allocations took ids 0 to 7, so the counter now stands at 8.
  EXPECT_EQ(device.owner.next_allocation_id, ids.size());
  EXPECT_EQ(orzo_VectorHeader(v)->struct_type, 0x224E57u);
  EXPECT_EQ(orzo_VectorCount(v), 100u);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(v[i], i * 3);
  // The last element appended was 99 * 3.
  EXPECT_EQ(orzo__vector_pop(v), 297u);
  EXPECT_EQ(orzo_VectorCount(v), 99u);
  orzo__vector_free(device.allocator(), v);
  EXPECT_EQ(device.allocator()->used_blocks, 0u);
}

TEST(Vector, SizingForAKnownCount) {
  local_allocator a;  // no owner: allocation ids stay 0
  a.add_pool(64 * 1024);
  uint64_t *v = (uint64_t *)orzo__vector_reserve(a.allocator, nullptr, sizeof(uint64_t), 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(orzo_VectorCapacity(v), 8u);  // 1 is sized as 8
  EXPECT_EQ(orzo_VectorHeader(v)->allocation_id, 0u);
  EXPECT_EQ(orzo__vector_reserve(a.allocator, v, sizeof(uint64_t), 5), v);  // already room
  // A request beyond the growth step is met exactly: from 8, growing by half would give 12, but
  // 100 were asked for. The result replaces v because the array may have moved.
  v = (uint64_t *)orzo__vector_reserve(a.allocator, v, sizeof(uint64_t), 100);
  EXPECT_EQ(orzo_VectorCapacity(v), 100u);
  // A failed growth leaves the vector as it was.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(orzo__vector_append(a.allocator, v, uint64_t(i)));
  // 100000 elements of 8 bytes are 800000 bytes, far more than the 64 KiB pool. The null result is
  // not assigned to v, which would lose the old array.
  EXPECT_EQ(orzo__vector_set_capacity(a.allocator, v, sizeof(uint64_t), 100000), nullptr);
  EXPECT_EQ(orzo_VectorCapacity(v), 100u);
  // The appends filled all 100 places, so this reads the last one.
  EXPECT_EQ(v[99], 99u);
  orzo__vector_free(a.allocator, v);
}

}  // namespace
