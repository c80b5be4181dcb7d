// Test fixture of the container tests: a fresh runtime context per test with
// a small first pool, so that pool growth and exhaustion come quickly.
#pragma once

#include "support/runtime_fixture.h"

class ContainerMemoryTest : public RuntimeTest {
 protected:
  static constexpr size_t kFirstPool = size_t(4) << 20;
  ContainerMemoryTest() : RuntimeTest(kFirstPool) {}
};
