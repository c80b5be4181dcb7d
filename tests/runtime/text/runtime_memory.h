// Test fixture of the text and file tests: a fresh runtime context per test.
#pragma once

#include "support/runtime_fixture.h"

class RuntimeMemoryTest : public RuntimeTest {
 protected:
  static constexpr size_t kFirstPool = size_t(8) << 20;
  RuntimeMemoryTest() : RuntimeTest(kFirstPool) {}
};
