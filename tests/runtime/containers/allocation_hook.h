// Test helper: watches and refuses container allocations.
#pragma once

#include <cstddef>
#include <vector>

#include "containers/containers_internal.h"

// Installs a container allocation hook for its lifetime. Requests are allowed
// until the allowance runs out; then every further request fails.
class AllocationHook {
 public:
  struct Request {
    size_t bytes;
    size_t alignment;
  };

  AllocationHook() { emb__set_container_allocation_hook(&Call, this); }
  ~AllocationHook() { emb__set_container_allocation_hook(nullptr, nullptr); }
  AllocationHook(const AllocationHook &) = delete;
  AllocationHook &operator=(const AllocationHook &) = delete;

  void FailAll() { allowance_ = 0; }
  void AllowNext(int n) { allowance_ = n; }
  void AllowAll() { allowance_ = -1; }

  std::vector<Request> requests;  // every request seen, allowed or not

 private:
  static bool Call(void *user, size_t bytes, size_t alignment) {
    AllocationHook *self = static_cast<AllocationHook *>(user);
    self->requests.push_back({bytes, alignment});
    if (self->allowance_ < 0) return true;
    if (self->allowance_ == 0) return false;
    --self->allowance_;
    return true;
  }

  int allowance_ = -1;
};
