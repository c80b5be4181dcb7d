// Bodies of the fixed-string operations shared by every capacity.
#include "text/text_internal.h"

#include <cstring>

namespace {

// The usable size field: never beyond the array.
uint32_t clamped_size(uint32_t size, uint32_t capacity) { return size > capacity ? capacity : size; }

}  // namespace

// Leaves size 0, which differs from a set empty text, whose size is 1 because size counts the NUL.
void emb__fixed_clear(char *data, uint32_t *size, uint32_t capacity) {
  memset(data, 0, capacity);
  *size = 0;
}

// Returns the new size with the NUL counted: "abc" gives 4, while null and "" both give 1.
// Capacity must be at least 1, since capacity - 1 would wrap at 0.
uint32_t emb__fixed_set(char *data, uint32_t *size, uint32_t capacity, const char *text, bool clear_rest) {
  if (clear_rest) memset(data, 0, capacity);
  size_t length = 0;
  if (text) {
    // The search covers capacity - 1 bytes, so a longer text is cut there and its NUL still fits.
    const void *nul = memchr(text, 0, capacity - 1);
    length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : capacity - 1;
    // The text may be the string's own array (s.Set(s.data)): memmove is safe
    // for that; a cleared array has already lost it, as with any Set.
    memmove(data, text, length);
  }
  data[length] = 0;
  *size = static_cast<uint32_t>(length + 1);
  return *size;
}

// Returns the size including the NUL, unlike emb__fixed_appendv, which returns the characters
// added. The array is cleared before formatting, so the arguments must not point into it.
int emb__fixed_setv(char *data, uint32_t *size, uint32_t capacity, const char *format, va_list arguments) {
  emb__fixed_clear(data, size, capacity);
  if (!format) return 0;
  va_list measure;
  // Measuring consumes a va_list, so it works on a copy and leaves the original for the real pass.
  va_copy(measure, arguments);
  int n = emb__vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return n;
  // With capacity 64, n = 5 gives room 6, and n = 100 gives 64, which keeps 63 characters.
  uint32_t room = static_cast<uint32_t>(n) + 1 < capacity ? static_cast<uint32_t>(n) + 1 : capacity;
  int written = emb__vsnprintf(data, room, format, arguments);
  if (written < 0) {
    emb__fixed_clear(data, size, capacity);
    return written;
  }
  if (static_cast<uint32_t>(written) > room - 1) written = static_cast<int>(room - 1);
  data[written] = 0;
  *size = static_cast<uint32_t>(written) + 1;
  return static_cast<int>(*size);
}

// Formats over the old NUL: "abc" (size 4) starts at 3, and adding "de" makes the size 6 and
// returns 2.
int emb__fixed_appendv(char *data, uint32_t *size, uint32_t capacity, const char *format, va_list arguments) {
  if (!format) return 0;
  va_list measure;
  va_copy(measure, arguments);
  int n = emb__vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return n;
  uint32_t current = clamped_size(*size, capacity);
  uint32_t start = current ? current - 1 : 0;
  uint32_t room = capacity - start;  // at least 1: the NUL always fits
  int written = emb__vsnprintf(data + start, room, format, arguments);
  if (written < 0) {
    // Puts the NUL back where the append began; the size field was not touched yet.
    data[start] = 0;
    return written;
  }
  if (static_cast<uint32_t>(written) > room - 1) written = static_cast<int>(room - 1);
  data[start + written] = 0;
  *size = start + static_cast<uint32_t>(written) + 1;
  return written;
}

uint32_t emb__fixed_length(const char *data, uint32_t size, uint32_t capacity) {
  uint32_t s = clamped_size(size, capacity);
  return s ? s - 1 : 0;
}

void emb__fixed_to_lower(char *data, uint32_t size, uint32_t capacity) {
  uint32_t s = clamped_size(size, capacity);
  for (uint32_t i = 0; i < s; ++i) data[i] = emb__ascii_lower(data[i]);
}

// Returns the index of the first match; an empty query matches at 0, even in an empty string.
int emb__fixed_find_no_case(const char *data, uint32_t size, uint32_t capacity, const char *text) {
  if (!text) return -1;
  uint32_t length = emb__fixed_length(data, size, capacity);
  // The stored text ends at its NUL even when the size field says more.
  const void *nul = memchr(data, 0, length);
  if (nul) length = static_cast<uint32_t>(static_cast<const char *>(nul) - data);
  size_t query = strlen(text);
  if (query > length) return -1;
  for (uint32_t i = 0; i + query <= length; ++i) {
    size_t j = 0;
    while (j < query && emb__ascii_lower(data[i + j]) == emb__ascii_lower(text[j])) ++j;
    if (j == query) return static_cast<int>(i);
  }
  return -1;
}
