// Shared helpers of the key/value tests: the shared runtime-context fixture
// with their first pool, and the scratch folder and decimal-comma locale of
// the test support.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "context/context_internal.h"
#include "emberloom.h"
#include "keyvalue/keyvalue_internal.h"
#include "support/decimal_comma_locale.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"

// The shared runtime-context fixture with the key/value tests' first pool.
class KeyValueTest : public RuntimeTest {
 protected:
  static constexpr size_t kFirstPool = size_t(8) << 20;
  KeyValueTest() : RuntimeTest(kFirstPool) {}
};
