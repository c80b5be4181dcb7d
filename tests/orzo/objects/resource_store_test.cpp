// Resource stores and generation-checked handles.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "memory/tlsf_internal.h"
#include "orzo/memory/tlsf_pool.h"
#include "objects/objects_internal.h"
#include "orzo.h"

namespace {

// An item laid out like the library's store objects: header word, handle
// value, store, then the object's own data.
struct test_object {
  uint32_t struct_type;
  uint32_t pad;
  // The slot index sits in bits 0-31 and the generation in bits 32-55, so index 1 in generation 3
  // reads 0x0000000300000001. The sweep callbacks take the index back out of this field.
  uint64_t value;
  orzo_resource_store *store;
  uint64_t payload;
};

// Each test gets a fresh store on its own fake device. The device is declared before the store, so
// it is constructed first and outlives it; the destructor body can still ask the allocator for
// leaks.
class ResourceStore : public ::testing::Test {
 protected:
  ResourceStore() : device(1 << 20, 1 << 20) {
    orzo__init_resource_store(&store, device.allocator(), &device.owner, sizeof(test_object), ORZO_STRUCT_TYPE_SAMPLER);
  }
  ~ResourceStore() override {
    orzo__free_resource_store(&store);
    // The store has to be freed before this count: its item blocks, generations and alive words
    // come from the same allocator. A test that opens a second store must free that one itself, or
    // the count fails here.
    EXPECT_EQ(device.allocator()->used_blocks, 0u);
  }

  // The creation pattern of the library's creators; fails on request.
  orzo_handle create(uint64_t payload, bool fail = false) {
    // A value of 0 means no slot was obtained, and the caller then gets an empty handle.
    uint64_t value = orzo__acquire_store_slot(&store);
    if (!value) return {};
    test_object *object = (test_object *)orzo__get_store_item_unchecked(&store, value);
    orzo_SetStructType(object, ORZO_STRUCT_TYPE_SAMPLER);
    object->value = value;
    object->store = &store;
    object->payload = payload;
    if (fail) {
      orzo__release_store_slot(&store, orzo_HandleIndex(value));
      object->struct_type = 0;
      return {};
    }
    // Marking comes last because checked lookups start to resolve at this point; the record must
    // be complete by then, also for other threads.
    orzo__mark_store_item_alive(&store, orzo_HandleIndex(value));
    return {value, &store};
  }
  // Only the index is passed on, so the generation of the handle is not compared. Releasing a
  // stale handle here would act on whatever holds the slot now.
  void release(orzo_handle handle) { orzo__release_store_slot(&store, orzo_HandleIndex(handle.value)); }

  fake_device device;
  orzo_resource_store store;
};

TEST_F(ResourceStore, FirstHandleIsGenerationOneIndexZero) {
  EXPECT_TRUE(orzo_IsStructType(&store, ORZO_STRUCT_TYPE_RESOURCE_STORE));
  orzo_handle h = create(11);
  // Generation 1 shifted by 32 bits plus index 0. Starting at generation 1 keeps the very first
  // value different from 0, which stands for an empty handle.
  EXPECT_EQ(h.value, uint64_t(1) << 32);
  EXPECT_FALSE(orzo_IsEmptyHandle(h));
  test_object *object = (test_object *)orzo_GetCheckedObject(&h);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->payload, 11u);
  EXPECT_EQ(object->value, h.value);
  EXPECT_EQ(uintptr_t(object) % 16, 0u);  // blocks of items are 16-byte aligned
}

TEST_F(ResourceStore, BuildingSlotsResolveOnlyUnchecked) {
  uint64_t value = orzo__acquire_store_slot(&store);
  ASSERT_NE(value, 0u);
  // Acquiring does not set the alive bit, so the checked lookup refuses a value whose index and
  // generation are both right.
  EXPECT_EQ(orzo__get_store_item(&store, value), nullptr);
  void *item = orzo__get_store_item_unchecked(&store, value);
  ASSERT_NE(item, nullptr);
  orzo__mark_store_item_alive(&store, orzo_HandleIndex(value));
  EXPECT_EQ(orzo__get_store_item(&store, value), item);
}

TEST_F(ResourceStore, ReleasedHandlesResolveToNothingAlsoAfterReuse) {
  orzo_handle a = create(1);
  orzo_handle b = create(2);
  void *item_a = orzo_GetCheckedObject(&a);
  release(a);
  EXPECT_EQ(orzo_GetCheckedObject(&a), nullptr);
  EXPECT_NE(orzo_GetCheckedObject(&b), nullptr);

  // The slot comes back with the next generation; the old handle stays dead.
  orzo_handle c = create(3);
  EXPECT_EQ(orzo_HandleIndex(c.value), orzo_HandleIndex(a.value));
  EXPECT_EQ(orzo_HandleGeneration(c.value), 2u);
  EXPECT_EQ(orzo_GetCheckedObject(&c), item_a);  // same item, it never moved
  EXPECT_EQ(orzo_GetCheckedObject(&a), nullptr);
  // The unchecked lookup leaves out the alive test but still compares generations: the slot is at
  // 2 and this value says 1.
  EXPECT_EQ(orzo__get_store_item_unchecked(&store, a.value), nullptr);
  EXPECT_EQ(((test_object *)orzo_GetCheckedObject(&c))->payload, 3u);

  // Values out of range, empty values, and lookups without a store.
  EXPECT_EQ(orzo__get_store_item(&store, (uint64_t(1) << 32) | 99), nullptr);
  EXPECT_EQ(orzo__get_store_item(&store, 0), nullptr);
  // The value itself is live, so the missing store alone makes the lookup fail.
  orzo_handle no_store = {c.value, nullptr};
  EXPECT_EQ(orzo_GetCheckedObject(&no_store), nullptr);
  EXPECT_EQ(orzo_GetCheckedObject(nullptr), nullptr);
}

TEST_F(ResourceStore, FailedCreationLeavesTheSlotForTheNextGeneration) {
  orzo_handle failed = create(1, true);
  EXPECT_TRUE(orzo_IsEmptyHandle(failed));
  EXPECT_EQ(store.slot_count, 1u);
  orzo_handle next = create(2);
  // The failed attempt used up generation 1 of slot 0, so the retry gets the same index with
  // generation 2.
  EXPECT_EQ(next.value, (uint64_t(2) << 32) | 0);
}

TEST_F(ResourceStore, ManySlotsAcrossBlocksAndBitmapWords) {
  std::vector<orzo_handle> handles;
  std::vector<void *> items;
  for (int i = 0; i < 200; ++i) {
    handles.push_back(create(uint64_t(i)));
    items.push_back(orzo_GetCheckedObject(&handles.back()));
    ASSERT_NE(items.back(), nullptr);
  }
  // 200 / 64 = 3.125 rounds up to 4 words, and 200 / 32 = 6.25 rounds up to 7 blocks, so both the
  // last word and the last block are partly filled.
  EXPECT_EQ(orzo_VectorCount(store.alive), 4u);  // 200 slots in 64-bit words
  EXPECT_EQ(orzo_VectorCount(store.blocks.buckets), 7u);  // 32 items per block
  // Release every third; the rest still resolve to their unmoved items.
  for (int i = 0; i < 200; i += 3) release(handles[i]);
  for (int i = 0; i < 200; ++i) {
    void *item = orzo_GetCheckedObject(&handles[i]);
    if (i % 3 == 0) {
      EXPECT_EQ(item, nullptr) << i;
    } else {
      ASSERT_EQ(item, items[i]) << i;
      EXPECT_EQ(((test_object *)item)->payload, uint64_t(i));
    }
  }
  // The sweep of teardown sees exactly the live records of the store's type.
  ((test_object *)items[1])->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_IMAGE);
  // Item 1 is still alive but now carries the image type, so the sweep of a sampler store must
  // pass over it. That is why the expected payloads start at 2.
  std::vector<uint64_t> swept;
  orzo__sweep_resource_store(
      &store, false,
      [](void *context, void *item) {
        test_object *object = (test_object *)item;
        ((std::vector<uint64_t> *)context)->push_back(object->payload);
        // The callback releases the slot being visited, so the sweep has to cope with alive bits
        // that are cleared while it walks them.
        orzo__release_store_slot(object->store, orzo_HandleIndex(object->value));
      },
      &swept);
  std::vector<uint64_t> expected;
  for (int i = 2; i < 200; ++i)
    if (i % 3 != 0) expected.push_back(uint64_t(i));
  EXPECT_EQ(swept, expected);
}

TEST_F(ResourceStore, SweepFollowsPointerItems) {
  // The items of this store are pointers to records kept elsewhere. The true argument makes the
  // sweep follow the pointer before it looks at the struct type; with false it would take the
  // pointer's own bytes for a header.
  orzo_resource_store views;
  orzo__init_resource_store(&views, device.allocator(), &device.owner, sizeof(void *), ORZO_STRUCT_TYPE_IMAGE_VIEW);
  test_object records[2] = {};
  for (test_object &record : records) {
    uint64_t value = orzo__acquire_store_slot(&views);
    orzo_SetStructType(&record, ORZO_STRUCT_TYPE_IMAGE_VIEW);
    record.value = value;
    *(test_object **)orzo__get_store_item_unchecked(&views, value) = &record;
    orzo__mark_store_item_alive(&views, orzo_HandleIndex(value));
  }
  // The slot stays alive while its record loses its type, so one callback is expected for two live
  // slots.
  records[0].struct_type = 0;  // already torn down
  int calls = 0;
  orzo__sweep_resource_store(
      &views, true, [](void *context, void *) { ++*(int *)context; }, &calls);
  EXPECT_EQ(calls, 1);
  orzo__free_resource_store(&views);
  EXPECT_EQ(views.slot_count, 0u);
}

// A slot whose generation has reached 2^24 - 1 is retired: no later handle can
// share a value with an old one.
TEST_F(ResourceStore, SlotAtTheLastGenerationIsRetired) {
  orzo_handle a = create(1);
  // Setting the counter directly spares some 16 million reuses. Releasing the handle still works,
  // as the release goes by index alone.
  store.generations[0] = ORZO_MAX_GENERATION - 1;
  release(a);
  orzo_handle last = create(2);
  EXPECT_EQ(orzo_HandleIndex(last.value), 0u);
  EXPECT_EQ(orzo_HandleGeneration(last.value), ORZO_MAX_GENERATION);
  // The largest generation, 16777215, fills bits 32-55 exactly and leaves the top byte 0.
  EXPECT_EQ(last.value >> 56, 0u);
  release(last);
  orzo_handle fresh = create(3);
  EXPECT_EQ(orzo_HandleIndex(fresh.value), 1u);
  EXPECT_EQ(orzo_HandleGeneration(fresh.value), 1u);
  EXPECT_EQ(orzo_GetCheckedObject(&last), nullptr);
}

TEST_F(ResourceStore, ThreadsAcquireAndReleaseConcurrently) {
  // Every thread appends to its own inner vector, so the test needs no lock and any race lies in
  // the store.
  std::vector<std::vector<uint64_t>> kept(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        orzo_handle h = create(uint64_t(t));
        // An empty handle is not reported here; it shows up after the join as fewer than 250 kept
        // values or a missing release.
        if (orzo_IsEmptyHandle(h)) continue;
        if (i % 2) {
          release(h);
        } else {
          kept[t].push_back(h.value);
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  // Kept slots are never released, so their 1000 indexes must all differ, whichever thread got
  // them.
  std::set<uint32_t> indexes;
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(kept[t].size(), 250u);
    for (uint64_t value : kept[t]) {
      EXPECT_TRUE(indexes.insert(orzo_HandleIndex(value)).second);  // no slot handed out twice
      orzo_handle h = {value, &store};
      test_object *object = (test_object *)orzo_GetCheckedObject(&h);
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->payload, uint64_t(t));
    }
  }
}

}  // namespace
