// Shared test fixture: a fresh runtime memory context for each test, from host
// callbacks that can refuse further pools (so that allocation failures are real
// failures of the runtime allocator), with every runtime message captured.
// Ending the context runs the runtime's shutdown scan and leak check; a reported
// leak fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "emberloom.h"
#include "support/message_capture.h"

class RuntimeTest : public ::testing::Test {
 public:
  static constexpr size_t kDefaultFirstPool = size_t(16) << 20;

 protected:
  explicit RuntimeTest(size_t first_pool = kDefaultFirstPool) : first_pool_(first_pool) {}

  void SetUp() override {
    callbacks_ = {this, &Allocate, &Deallocate};
    ASSERT_NE(emb_InitialiseMemory(first_pool_, &callbacks_), nullptr);
  }

  void TearDown() override {
    ReleasePools();
    emb_EndEmberloom();
    for (const std::string &m : Messages()) {
      EXPECT_EQ(m.find("memory leak"), std::string::npos) << m;
    }
    if (require_clean_shutdown) {
      EXPECT_TRUE(HasMessage("Successful shutdown of Emberloom.")) << AllMessages();
    }
  }

  // Ends the runtime (running its shutdown scan and leak check) and starts a
  // fresh one.
  void Restart() {
    ReleasePools();
    emb_EndEmberloom();
    ASSERT_NE(emb_InitialiseMemory(first_pool_, &callbacks_), nullptr);
  }

  // Takes every byte the pools can give and refuses new pools, so that the next
  // allocation of any size fails; ReleasePools gives it all back.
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

  // Messages are captured under a lock: workers may report too.
  std::vector<std::string> Messages() const { return capture_.Messages(); }
  bool HasMessage(const std::string &part) const { return capture_.HasPart(part); }
  size_t CountMessages(const std::string &part) const { return capture_.CountContaining(part); }
  std::string AllMessages() const { return capture_.All(); }
  void ClearMessages() { capture_.Clear(); }

  // While set, the host gives the runtime no further pool.
  bool refuse_new_pools = false;
  // When set, the test fails unless ending the runtime reports a clean shutdown.
  bool require_clean_shutdown = false;
  uint32_t pools_given = 0;

 private:
  static void *Allocate(void *user, size_t size, size_t) {
    auto *self = static_cast<RuntimeTest *>(user);
    if (self->refuse_new_pools || size > (size_t(1) << 31)) return nullptr;
    ++self->pools_given;
    return std::aligned_alloc(16, (size + 15) / 16 * 16);
  }
  static void Deallocate(void *, void *pointer, size_t, size_t) { std::free(pointer); }

  size_t first_pool_;
  emb_allocation_callbacks callbacks_{};
  std::vector<void *> held_;
  // Every runtime message from the fixture's construction to its end.
  MessageCapture capture_;
};
