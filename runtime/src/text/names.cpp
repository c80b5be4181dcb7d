// Case-insensitive name comparison.
#include "text/text_internal.h"

namespace {
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c; }
}  // namespace

bool emb__names_match(const char *a, const char *b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    unsigned char x = lower(static_cast<unsigned char>(*a));
    unsigned char y = lower(static_cast<unsigned char>(*b));
    if (x != y) return false;
    if (x == 0) return true;
  }
}
