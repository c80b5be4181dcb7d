// Growable zero-terminated texts held in orzo_vector arrays of characters.
#include <cstdio>
#include <cstring>

#include "objects/objects_internal.h"
#include "orzo/text.h"

namespace {

// Room for size characters (the zero included); false when memory ran out.
bool make_room(orzo_tlsf_allocator *allocator, char **text, uint32_t size) {
  // Leaves the count alone; each caller sets it after writing the characters.
  if (*text && orzo_VectorCapacity(*text) >= size) return true;
  // Grows to exactly the size asked for, with no slack, so an append that outgrows the capacity
  // reallocates each time.
  void *grown = orzo__vector_set_capacity(allocator, *text, 1, size ? size : 8);
  if (!grown) return false;
  *text = (char *)grown;
  return true;
}

}  // namespace

int orzo_SetText(orzo_tlsf_allocator *allocator, char **text, const char *string) {
  if (!allocator || !text) return 0;
  if (!string) {
    orzo__vector_free(allocator, *text);
    *text = nullptr;
    return 1;
  }
  size_t length = std::strlen(string);
  // The count includes the zero, so length + 1 has to fit in 32 bits: "abc" is stored with a count
  // of 4.
  if (length >= 0xFFFFFFFFu || !make_room(allocator, text, uint32_t(length + 1))) return 0;
  std::memcpy(*text, string, length + 1);
  orzo_VectorHeader(*text)->count = uint32_t(length + 1);
  return 1;
}

int orzo_SetTextfv(orzo_tlsf_allocator *allocator, char **text, const char *format, va_list args) {
  if (!allocator || !text || !format) return -1;
  // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real write.
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0 || !make_room(allocator, text, uint32_t(length) + 1)) return -1;
  std::vsnprintf(*text, size_t(length) + 1, format, args);
  orzo_VectorHeader(*text)->count = uint32_t(length) + 1;
  return length;
}

int orzo_SetTextf(orzo_tlsf_allocator *allocator, char **text, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int written = orzo_SetTextfv(allocator, text, format, args);
  va_end(args);
  return written;
}

int orzo_AppendTextf(orzo_tlsf_allocator *allocator, char **text, const char *format, ...) {
  if (!allocator || !text || !format) return -1;
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length <= 0) return -1;
  uint32_t size = orzo_VectorCount(*text);
  // New text starts on the old closing zero. Appending "de" to "abc" (count 4) gives end 3, writes
  // from index 3 and leaves a count of 6.
  uint32_t end = size && (*text)[size - 1] == 0 ? size - 1 : size;
  if (!make_room(allocator, text, end + uint32_t(length) + 1)) return -1;
  // The measuring pass used up the arguments, so they are started again for the write.
  va_start(args, format);
  std::vsnprintf(*text + end, size_t(length) + 1, format, args);
  va_end(args);
  orzo_VectorHeader(*text)->count = end + uint32_t(length) + 1;
  return length;
}
