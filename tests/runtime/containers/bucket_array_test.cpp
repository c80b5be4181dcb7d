#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "emberloom.h"
#include "runtime/containers/allocation_hook.h"
#include "runtime/containers/container_memory.h"

namespace {

using BucketArray = ContainerMemoryTest;

// A 36-byte element, like a graph node.
struct Node {
  uint32_t id;
  float values[8];
};

Node MakeNode(uint32_t id) {
  Node n = {};
  n.id = id;
  n.values[7] = float(id);
  return n;
}

std::vector<uint32_t> Ids(const emb_bucket_array<Node> &a) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < a.size; ++i) ids.push_back(a[i].id);
  return ids;
}

// Every bucket but the last holding elements is full, the bucket counts add
// up to the size, and every bucket has the bucket size as its capacity.
void ExpectCompact(const emb_bucket_array<Node> &a) {
  const uint32_t B = a.bucket_size;
  uint32_t total = 0;
  for (uint32_t b = 0; b < a.buckets.size; ++b) {
    const emb_vector<Node> *bucket = a.buckets[b];
    EXPECT_EQ(bucket->capacity, B) << "bucket " << b;
    uint32_t expected = total + B <= a.size ? B : a.size - total;
    EXPECT_EQ(bucket->size, expected) << "bucket " << b;
    total += bucket->size;
  }
  EXPECT_EQ(total, a.size);
  EXPECT_EQ(a.capacity, a.buckets.size * B);
}

TEST_F(BucketArray, PushBackKeepsAddressesStable) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 8;
  std::vector<Node *> addresses;
  for (uint32_t i = 0; i < 1000; ++i) {
    Node *stored = a.push_back(MakeNode(i));
    ASSERT_NE(stored, nullptr);
    addresses.push_back(stored);
  }
  EXPECT_EQ(a.size, 1000u);
  EXPECT_EQ(a.capacity, 1000u);
  EXPECT_EQ(a.buckets.size, 125u);
  for (uint32_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(addresses[i]->id, i);
    EXPECT_EQ(&a[i], addresses[i]);
    EXPECT_EQ(a.index_of(addresses[i]), i);
  }
  ExpectCompact(a);
  a.free();
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.buckets.data, nullptr);
  EXPECT_EQ(a.bucket_size, 8u);
}

TEST_F(BucketArray, ZeroFilledArrayTakesDefaultBucketSize) {
  emb_bucket_array<Node> a = {};
  ASSERT_NE(a.push_back(MakeNode(1)), nullptr);
  EXPECT_EQ(a.bucket_size, emb_bucket_array<Node>::kDefaultBucketSize);
  EXPECT_EQ(a.at(0)->id, 1u);
  EXPECT_EQ(a.at(1), nullptr);
  a.free();
}

TEST_F(BucketArray, InsertAtFrontOfFullBucketsAddsOneBucket) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 4;
  for (uint32_t i = 0; i < 12; ++i) a.push_back(MakeNode(i));
  ASSERT_EQ(a.buckets.size, 3u);
  Node *at = a.insert(0, MakeNode(100));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at, &a[0]);
  EXPECT_EQ(a.size, 13u);
  EXPECT_EQ(a.buckets.size, 4u);
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{100, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  ExpectCompact(a);
  a.free();
}

TEST_F(BucketArray, InsertCarriesIntoFirstBucketWithRoom) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 4;
  for (uint32_t i = 0; i < 10; ++i) a.push_back(MakeNode(i));  // 4 + 4 + 2
  Node *last_bucket = a.buckets[2]->data;
  ASSERT_NE(a.insert(5, MakeNode(50)), nullptr);
  EXPECT_EQ(a.buckets.size, 3u);
  EXPECT_EQ(a.buckets[2]->data, last_bucket);
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 50, 5, 6, 7, 8, 9}));
  // Into a bucket with room: no carry.
  ASSERT_NE(a.insert(9, MakeNode(90)), nullptr);
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 50, 5, 6, 7, 90, 8, 9}));
  // At the end: a push.
  ASSERT_NE(a.insert(a.size, MakeNode(120)), nullptr);
  EXPECT_EQ(a[12].id, 120u);
  EXPECT_EQ(a.insert(a.size + 1, MakeNode(0)), nullptr);
  ExpectCompact(a);
  a.free();
}

TEST_F(BucketArray, InsertOfItsOwnElement) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 2;
  for (uint32_t i = 0; i < 4; ++i) a.push_back(MakeNode(i));
  // The element inserted moves during the carry; its value must be the old one.
  ASSERT_NE(a.insert(0, a[3]), nullptr);
  ASSERT_NE(a.insert(1, a[0]), nullptr);
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{3, 3, 0, 1, 2, 3}));
  a.free();
}

TEST_F(BucketArray, EraseFromOneMoreThanABucket) {
  const uint32_t B = 4;
  emb_bucket_array<Node> a = {};
  a.bucket_size = B;
  for (uint32_t i = 0; i < B + 1; ++i) a.push_back(MakeNode(i));
  ASSERT_TRUE(a.erase(&a[1]));
  EXPECT_EQ(a.size, B);
  ASSERT_EQ(a.buckets.size, 2u);
  EXPECT_EQ(a.buckets[0]->size, B);
  EXPECT_EQ(a.buckets[1]->size, 0u);
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{0, 2, 3, 4}));
  a.free();
}

TEST_F(BucketArray, EraseMovesFrontsDownAndTrims) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 3;
  for (uint32_t i = 0; i < 9; ++i) a.push_back(MakeNode(i));
  ASSERT_TRUE(a.erase(&a[0]));  // size 8: needs 3 buckets, the last with 2
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  ExpectCompact(a);
  ASSERT_TRUE(a.erase(&a[4]));
  ASSERT_TRUE(a.erase(&a[0]));  // size 6: bucket list trimmed to 3 (6 / 3 + 1)
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{2, 3, 4, 6, 7, 8}));
  EXPECT_EQ(a.buckets.size, 3u);
  EXPECT_EQ(a.buckets[2]->size, 0u);
  ASSERT_TRUE(a.erase(&a[0]));  // size 5: the empty third bucket goes
  EXPECT_EQ(a.buckets.size, 2u);
  EXPECT_EQ(a.capacity, 6u);
  ExpectCompact(a);
  // Erasing down to nothing.
  while (a.size > 0) ASSERT_TRUE(a.erase(&a[0]));
  a.trim();
  EXPECT_EQ(a.buckets.size, 0u);
  EXPECT_EQ(a.capacity, 0u);
  ASSERT_NE(a.push_back(MakeNode(1)), nullptr);
  EXPECT_EQ(a.buckets.size, 1u);
  a.free();
}

TEST_F(BucketArray, EraseOfForeignPointerChangesNothing) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 4;
  for (uint32_t i = 0; i < 6; ++i) a.push_back(MakeNode(i));
  Node outside = MakeNode(2);
  EXPECT_FALSE(a.erase(&outside));
  // A pointer into a bucket's spare capacity is not an element either.
  EXPECT_FALSE(a.erase(a.buckets[1]->data + 3));
  // Nor one that does not start an element.
  EXPECT_FALSE(a.erase(reinterpret_cast<const Node *>(reinterpret_cast<const char *>(&a[1]) + 4)));
  EXPECT_EQ(Ids(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  a.free();
}

// Random pushes, inserts and erases against std::vector, checking order and
// the bucket layout after every step.
TEST_F(BucketArray, MatchesModelUnderMixedOperations) {
  for (uint32_t B : {1u, 2u, 5u, 8u}) {
    std::mt19937 rng(B * 7919);
    emb_bucket_array<Node> a = {};
    a.bucket_size = B;
    std::vector<uint32_t> model;
    uint32_t next_id = 0;
    for (int step = 0; step < 1500; ++step) {
      uint32_t choice = rng() % 10;
      if (choice < 3) {
        ASSERT_NE(a.push_back(MakeNode(next_id)), nullptr);
        model.push_back(next_id++);
      } else if (choice < 7 || model.empty()) {
        uint32_t at = rng() % (model.size() + 1);
        Node *stored = a.insert(at, MakeNode(next_id));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored, &a[at]);
        model.insert(model.begin() + at, next_id++);
      } else {
        uint32_t at = rng() % model.size();
        ASSERT_TRUE(a.erase(&a[at]));
        model.erase(model.begin() + at);
      }
      ASSERT_EQ(a.size, model.size());
      if (step % 50 == 0 || a.size < 3) {
        ASSERT_EQ(Ids(a), model) << "B " << B << " step " << step;
        ExpectCompact(a);
      }
    }
    EXPECT_EQ(Ids(a), model);
    a.free();
  }
}

TEST_F(BucketArray, NewAndAddBucketLeaveCountsToTheOwner) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 8;
  emb_vector<Node> *loose = a.new_bucket(8);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->size, 0u);
  EXPECT_EQ(loose->capacity, 8u);
  EXPECT_EQ(a.buckets.size, 0u);
  loose->free();
  emb__container_free(loose);

  emb_vector<Node> *added = a.add_bucket(8);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(a.buckets.size, 1u);
  EXPECT_EQ(a.buckets[0], added);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.capacity, 0u);
  EXPECT_EQ(a.new_bucket(0), nullptr);
  a.free();
}

TEST_F(BucketArray, AllocationFailureMovesNothing) {
  emb_bucket_array<Node> a = {};
  a.bucket_size = 4;
  for (uint32_t i = 0; i < 8; ++i) a.push_back(MakeNode(i));  // two full buckets
  const std::vector<uint32_t> ids = Ids(a);
  // A new bucket takes the bucket object and its storage (and a larger bucket
  // list when that is full, below). Refuse each request in turn.
  for (int allowed = 0; allowed < 2; ++allowed) {
    AllocationHook hook;
    hook.AllowNext(allowed);
    EXPECT_EQ(a.push_back(MakeNode(99)), nullptr);
    EXPECT_EQ(Ids(a), ids);
    EXPECT_EQ(a.capacity, 8u);
    EXPECT_EQ(a.buckets.size, 2u);
    hook.AllowNext(allowed);
    EXPECT_EQ(a.insert(1, MakeNode(99)), nullptr);
    EXPECT_EQ(Ids(a), ids);
    EXPECT_EQ(a.capacity, 8u);
    EXPECT_EQ(a.buckets.size, 2u);
  }
  // With the bucket list full too (8 buckets of 1), a new bucket takes three
  // requests: a larger list, the bucket object and its storage.
  for (int allowed = 0; allowed < 3; ++allowed) {
    for (bool use_insert : {false, true}) {
      emb_bucket_array<Node> ones = {};
      ones.bucket_size = 1;
      for (uint32_t i = 0; i < 8; ++i) ones.push_back(MakeNode(i));
      ASSERT_EQ(ones.buckets.size, ones.buckets.capacity);
      {
        AllocationHook hook;
        hook.AllowNext(allowed);
        Node *stored = use_insert ? ones.insert(0, MakeNode(99)) : ones.push_back(MakeNode(99));
        EXPECT_EQ(stored, nullptr) << allowed;
        EXPECT_EQ(hook.requests.size(), size_t(allowed) + 1);
      }
      EXPECT_EQ(ones.size, 8u);
      EXPECT_EQ(ones.capacity, 8u);
      EXPECT_EQ(ones.buckets.size, 8u);
      for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ones[i].id, i);
      ones.free();
    }
  }
  // Inserting where no bucket is needed still works without memory.
  {
    AllocationHook hook;
    hook.FailAll();
    ASSERT_TRUE(a.erase(&a[0]));
    ASSERT_NE(a.insert(0, MakeNode(0)), nullptr);
    EXPECT_EQ(Ids(a), ids);
  }
  a.free();
}

}  // namespace
