// Case-insensitive name comparison.
#include "text/text_internal.h"

bool emb__names_match(const char *a, const char *b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    const char x = emb__ascii_lower(*a);
    const char y = emb__ascii_lower(*b);
    if (x != y) return false;
    // Both characters are equal here, so zero means both texts ended together; a mere prefix fails
    // above.
    if (x == 0) return true;
  }
}
