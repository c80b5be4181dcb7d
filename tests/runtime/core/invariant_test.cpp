// This translation unit checks invariants; invariant_checks_off.cpp is built
// into the same program with checks off.
#undef EMB_CHECK_INVARIANTS
#define EMB_CHECK_INVARIANTS 1
#include "core/invariant.h"

#include <gtest/gtest.h>

#include "runtime/core/invariant_checks_off.h"

namespace {

int GuardedRead(const int *value) {
  if (!EMB_INVARIANT(value != nullptr)) return -1;
  return *value;
}

TEST(Invariant, HoldingConditionPassesAndIsEvaluatedOnce) {
  int evaluations = 0;
  EXPECT_TRUE(EMB_INVARIANT((++evaluations, true)));
  EXPECT_EQ(evaluations, 1);
  int value = 7;
  EXPECT_EQ(GuardedRead(&value), 7);
}

TEST(InvariantDeathTest, FailedConditionAbortsNamingPlaceAndCondition) {
  // File, line, function and the condition's text, on stderr.
  EXPECT_DEATH(GuardedRead(nullptr),
               "invariant_test\\.cpp:[0-9]+: .*GuardedRead.*internal invariant failed: value != "
               "nullptr");
}

TEST(Invariant, ChecksOffReturnTheConditionsValue) {
  // With checks off a false condition is only a false value: the guard's early
  // return is taken and nothing aborts.
  int evaluations = 0;
  EXPECT_TRUE(invariant_checks_off_value(true, &evaluations));
  EXPECT_FALSE(invariant_checks_off_value(false, &evaluations));
  EXPECT_EQ(evaluations, 2);
  int value = 3;
  EXPECT_EQ(invariant_checks_off_guard(&value), 3);
  EXPECT_EQ(invariant_checks_off_guard(nullptr), -1);
}

}  // namespace
