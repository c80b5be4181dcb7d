// Test helper: a validated lavapipe device whose shutdown must be clean (no
// layer message, no validation table entry, no leak or live-allocation
// report), with the buffer allocator internals at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "buffers/buffers_internal.h"
#include "orzo/device/device_fixture.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"

class GpuMemoryTest : public DeviceTest {
 protected:
  static constexpr uint32_t kValidated =
      ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION | ORZO_DEVICE_FLAG_PRINT_VALIDATION;

  void SetUp() override {
    DeviceTest::SetUp();
    if (IsSkipped()) return;
    testing::internal::CaptureStdout();
    capturing_ = true;
    device_ = nullptr;
    ASSERT_NE(Make(kValidated | extra_flags_), nullptr);
    // The device's own images (the defaults, the debug font) hold memory
    // from creation on; tests count what they add.
    base_allocations_ = device_->live_memory_allocations;
    base_allocators_ = device_->gpu_memory ? orzo_VectorCount(device_->gpu_memory->allocators) : 0;
  }

  void TearDown() override {
    if (device_) {
      uint32_t messages = orzo__validation_message_count(device_);
      std::string all;
      for (uint32_t i = 0; i < messages; ++i) all += std::string(orzo__validation_message(device_, i)) + "\n";
      EXPECT_EQ(messages, 0u) << all;
      orzo_DestroyDevice(Release());
    }
    if (capturing_) {
      std::string out = testing::internal::GetCapturedStdout();
      // The failures of the test body were printed into the capture.
      if (HasFailure()) std::fputs(out.c_str(), stderr);
      EXPECT_EQ(LayerMessagesOnConsole(out), "");
      EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
      EXPECT_EQ(out.find("still live after device cleanup"), std::string::npos) << out;
      EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
    }
  }

  orzo_device *device() { return device_; }
  orzo_gpu_memory_registry *Registry() { return device_->gpu_memory; }

  static orzo_buffer_info Info(uint32_t kind, uint32_t memory_kind) {
    orzo_buffer_info info;
    orzo_CreateBufferInfo(&info, kind, memory_kind);
    return info;
  }
  // The registered allocator a description and request size go to.
  orzo_buffer_allocator *AllocatorFor(const orzo_buffer_info &info, uint64_t size) {
    orzo_pool_key key = orzo__pool_key_of(&info, orzo__size_class(device_, size, &info));
    return orzo__find_buffer_allocator(device_, orzo__pool_key_hash(&key));
  }
  // Each pool of an allocator free in one piece, the remote allocator
  // consistent.
  static void ExpectAllFree(orzo_buffer_allocator *allocator) {
    ASSERT_NE(allocator, nullptr);
    EXPECT_TRUE(orzo__tlsf_check(allocator->allocator));
    EXPECT_EQ(allocator->allocator->used_blocks, 0u);
    EXPECT_EQ(allocator->allocator->free_blocks, orzo_VectorCount(allocator->pools));
    for (uint32_t i = 0; i < orzo_VectorCount(allocator->proxy_regions); ++i) {
      orzo_tlsf_block *first = orzo_tlsf_first_block(allocator->proxy_regions[i]);
      const orzo_buffer *range = (const orzo_buffer *)orzo_tlsf_extension_of(orzo_tlsf_user_of(first));
      EXPECT_TRUE(first->size & ORZO_TLSF_BLOCK_FREE) << "pool " << i;
      EXPECT_EQ(range->offset, 0u) << "pool " << i;
      EXPECT_EQ(range->size, allocator->pools[i]->size) << "pool " << i;
      EXPECT_EQ(range->pool, allocator->pools[i]) << "pool " << i;
      EXPECT_EQ(orzo_tlsf_local_size(orzo_tlsf_next_physical(first)), 0u) << "one block, then the sentinel";
    }
  }

  // Live device memory allocations and registered buffer allocators made by
  // the test (beyond those of the device's creation).
  int32_t Allocations() const { return device_->live_memory_allocations - base_allocations_; }
  uint32_t Allocators() const { return orzo_VectorCount(device_->gpu_memory->allocators) - base_allocators_; }

  int32_t base_allocations_ = 0;
  uint32_t base_allocators_ = 0;
  uint32_t extra_flags_ = 0;
  bool capturing_ = false;
};
