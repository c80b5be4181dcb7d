// The invariant macro as a Release translation unit sees it: checks off.
#undef EMB_CHECK_INVARIANTS
#define EMB_CHECK_INVARIANTS 0
#include "core/invariant.h"

#include "runtime/core/invariant_checks_off.h"

bool invariant_checks_off_value(bool condition, int *evaluations) { return EMB_INVARIANT((++*evaluations, condition)); }

int invariant_checks_off_guard(const int *value) {
  if (!EMB_INVARIANT(value != nullptr)) return -1;
  return *value;
}
