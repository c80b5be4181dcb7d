// Tests of a guard that is an internal invariant: where the library checks its
// invariants the call must abort naming the failed invariant; where it does
// not (Release), it must take the guard's early return as it always did.
#pragma once

#include <gtest/gtest.h>

#include "core/invariant.h"

// `statement` breaks an invariant of the runtime. The death test re-runs the
// test program for the statement ("threadsafe"), since stage tests run
// worker threads.
#define EXPECT_RUNTIME_INVARIANT_GUARD(statement)           \
  do {                                                      \
    if (emb__invariants_checked()) {                        \
      GTEST_FLAG_SET(death_test_style, "threadsafe");       \
      EXPECT_DEATH(statement, "internal invariant failed"); \
    } else {                                                \
      statement;                                            \
    }                                                       \
  } while (0)
