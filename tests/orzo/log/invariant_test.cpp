// This translation unit checks invariants; invariant_checks_off.cpp is built
// into the same program with checks off.
#undef ORZO_CHECK_INVARIANTS
// Must come before the include, because the macro's value is read while the header is processed.
#define ORZO_CHECK_INVARIANTS 1
#include "log/invariant.h"

#include <gtest/gtest.h>

#include "orzo/log/invariant_checks_off.h"

namespace {

int GuardedRead(const int *value) {
  // With checks on, null aborts inside the macro and the return is not reached.
  if (!ORZO_INVARIANT(value != nullptr)) return -1;
  return *value;
}

TEST(OrzoInvariant, HoldingConditionPassesAndIsEvaluatedOnce) {
  int evaluations = 0;
  // The inner parentheses keep the comma expression a single macro argument.
  EXPECT_TRUE(ORZO_INVARIANT((++evaluations, true)));
  EXPECT_EQ(evaluations, 1);
  int value = 5;
  EXPECT_EQ(GuardedRead(&value), 5);
}

TEST(OrzoInvariantDeathTest, FailedConditionAbortsNamingPlaceAndCondition) {
  // The statement runs in a child process, so the abort does not end the test program.
  EXPECT_DEATH(GuardedRead(nullptr),
               "invariant_test\\.cpp:[0-9]+: .*GuardedRead.*internal invariant failed: value != "
               "nullptr");
}

TEST(OrzoInvariant, ChecksOffReturnTheConditionsValue) {
  int evaluations = 0;
  EXPECT_TRUE(orzo_invariant_checks_off_value(true, &evaluations));
  // With checks off a false condition comes back as a value instead of aborting.
  EXPECT_FALSE(orzo_invariant_checks_off_value(false, &evaluations));
  EXPECT_EQ(evaluations, 2);
}

}  // namespace
