// The rendering library's invariant macro as a Release translation unit sees
// it: checks off.
#undef ORZO_CHECK_INVARIANTS
#define ORZO_CHECK_INVARIANTS 0
#include "log/invariant.h"

#include "orzo/log/invariant_checks_off.h"

bool orzo_invariant_checks_off_value(bool condition, int *evaluations) {
  return ORZO_INVARIANT((++*evaluations, condition));
}
