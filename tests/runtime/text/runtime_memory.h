// Test fixture: a fresh runtime memory context for each test, from host
// callbacks that can refuse further pools, so that allocation failures are
// real failures of the runtime allocator. Ending the context runs its leak
// check; a reported leak fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "emberloom.h"

class RuntimeMemoryTest : public ::testing::Test {
 protected:
  static constexpr size_t kFirstPool = size_t(8) << 20;

  void SetUp() override {
    emb_SetMessageCallback(&Capture, this);
    callbacks_ = {this, &Allocate, &Deallocate};
    ASSERT_NE(emb_InitialiseMemory(kFirstPool, &callbacks_), nullptr);
  }

  // Ends the runtime (running its shutdown scan and leak check) and starts a
  // fresh one.
  void Restart() {
    ReleasePools();
    emb_EndEmberloom();
    ASSERT_NE(emb_InitialiseMemory(kFirstPool, &callbacks_), nullptr);
  }

  void TearDown() override {
    ReleasePools();
    emb_EndEmberloom();
    emb_SetMessageCallback(nullptr, nullptr);
    for (const std::string &m : messages)
      EXPECT_EQ(m.find("memory leak"), std::string::npos) << m;
  }

  // While set, the host gives the runtime no further pool: an allocation that
  // does not fit the pools it has fails.
  bool refuse_new_pools = false;
  std::vector<std::string> messages;

  // Takes every byte the pools can give (and refuses new pools), so that the
  // next allocation of any size fails; ReleasePools gives it all back.
  void ExhaustPools() {
    refuse_new_pools = true;
    for (size_t chunk = size_t(1) << 20; chunk >= 8; chunk /= 2)
      while (void *p = emb__allocate_memory(chunk)) held_.push_back(p);
  }
  void ReleasePools() {
    for (void *p : held_) emb_Free(emb__current_allocator(), p);
    held_.clear();
    refuse_new_pools = false;
  }

 private:
  static void Capture(const char *text, void *user) { static_cast<RuntimeMemoryTest *>(user)->messages.push_back(text); }
  static void *Allocate(void *user, size_t size, size_t alignment) {
    auto *self = static_cast<RuntimeMemoryTest *>(user);
    if (self->refuse_new_pools) return nullptr;
    if (size > (size_t(1) << 32)) return nullptr;  // nothing a test needs
    return std::aligned_alloc(16, (size + 15) / 16 * 16);
  }
  static void Deallocate(void *, void *pointer, size_t, size_t) { std::free(pointer); }

  emb_allocation_callbacks callbacks_{};
  std::vector<void *> held_;
};
