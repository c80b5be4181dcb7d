// Emberloom runtime: fixed-capacity strings and growable byte streams.
//
// Fixed strings (emb_str32 .. emb_str512) are plain arrays followed by a size
// that counts the terminating NUL ("abc" has size 4; an empty string has size
// 0 or 1). They are embedded by value in records and copied with them. Every
// setter clips to the capacity and keeps the terminating NUL, so no operation
// writes past the array.
//
// emb_stream is a growable, 16-byte aligned byte buffer from the runtime
// allocator. Text writers append formatted lines to it; readers take lines and
// bytes back from its read position. A zero-filled stream is a valid empty
// stream; its storage is released only by an explicit free.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "emberloom/memory.h"

// Shared bodies of the fixed-string operations; `capacity` is the size of the
// character array, `size` the string's size field.
void emb__fixed_clear(char *data, uint32_t *size, uint32_t capacity);
uint32_t emb__fixed_set(char *data, uint32_t *size, uint32_t capacity, const char *text, bool clear_rest);
int emb__fixed_setv(char *data, uint32_t *size, uint32_t capacity, const char *format, va_list arguments);
int emb__fixed_appendv(char *data, uint32_t *size, uint32_t capacity, const char *format, va_list arguments);
uint32_t emb__fixed_length(const char *data, uint32_t size, uint32_t capacity);
void emb__fixed_to_lower(char *data, uint32_t size, uint32_t capacity);
int emb__fixed_find_no_case(const char *data, uint32_t size, uint32_t capacity, const char *text);

template <uint32_t N>
struct emb_fixed_string {
  static_assert(N >= 2, "a fixed string needs room for a character and its NUL");
  static constexpr uint32_t capacity = N;

  char data[N];
  uint32_t size;  // counts the terminating NUL; 0 or 1 when empty

  // Zeroes the whole array; size 0.
  void Clear() { emb__fixed_clear(data, &size, N); }

  // Clears the array and copies the text (cut to N - 1 characters); size =
  // copied length + 1. A null text gives the empty string "" (size 1).
  void Set(const char *text) { emb__fixed_set(data, &size, N, text, true); }

  // Copies the text like Set without clearing the bytes behind it.
  void Assign(const char *text) { emb__fixed_set(data, &size, N, text, false); }

  // Clears the string and formats into it. Returns the new size (text length +
  // 1, the text cut to N - 1 characters), or the formatter's result when that
  // is 0 or negative, leaving the string empty with size 0.
  int Setf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    int result = emb__fixed_setv(data, &size, N, format, arguments);
    va_end(arguments);
    return result;
  }
  int Setv(const char *format, va_list arguments) { return emb__fixed_setv(data, &size, N, format, arguments); }

  // Formats over the terminating NUL (at size - 1, or at 0 when empty) and adds
  // the written length to the size. Text that does not fit is cut at the
  // capacity. Returns the number of characters appended, or the formatter's
  // result when that is 0 or negative (nothing changes then).
  int Appendf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    int result = emb__fixed_appendv(data, &size, N, format, arguments);
    va_end(arguments);
    return result;
  }
  int Appendv(const char *format, va_list arguments) { return emb__fixed_appendv(data, &size, N, format, arguments); }

  const char *c_str() const { return data; }
  // Characters before the terminating NUL, as the size field tells it.
  uint32_t length() const { return emb__fixed_length(data, size, N); }
  bool empty() const { return length() == 0; }

  // A copy whose characters are lower-cased (ASCII).
  emb_fixed_string ToLower() const {
    emb_fixed_string copy = *this;
    emb__fixed_to_lower(copy.data, copy.size, N);
    return copy;
  }

  // Position of the text in the string, both compared in ASCII lower case;
  // the first match from the start, -1 when absent or longer than the string.
  int FindNoCase(const char *text) const { return emb__fixed_find_no_case(data, size, N, text); }
};

using emb_str32 = emb_fixed_string<32>;
using emb_str64 = emb_fixed_string<64>;
using emb_str128 = emb_fixed_string<128>;
using emb_str256 = emb_fixed_string<256>;
using emb_str512 = emb_fixed_string<512>;

static_assert(sizeof(emb_str32) == 36 && sizeof(emb_str64) == 68 && sizeof(emb_str256) == 260 &&
                  sizeof(emb_str512) == 516,
              "fixed strings are the array followed by a u32 size");

// One line of a stream: [start, end) without its line feed and without a '\r'
// before it. All null and 0 when there is no further line.
struct emb_stream_line {
  const char *start;
  const char *end;
  int32_t length;
};

struct emb_stream {
  uint32_t tag;  // object tag of type 2 when the stream is a top-level object
  int64_t size;  // bytes in use; for text including one terminating NUL
  uint64_t capacity;  // bytes allocated
  uint64_t position;  // read position of GetLine and Read
  char *data;  // 16-byte aligned storage from the runtime allocator

  // Appends one formatted line and a line feed, keeping the stream
  // NUL-terminated with the NUL counted in size. Returns the data pointer, or
  // null (stream unchanged) when the storage could not grow or the format
  // failed.
  char *AppendLine(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // Append formatted text over the terminating NUL without a line break.
  // Return the number of characters appended (0 for an empty text), or -1 with
  // nothing changed when the format failed or the storage could not grow.
  int Appendf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  int Appendv(const char *format, va_list arguments);

  // Replaces the contents by a NUL-terminated text (size = length + 1); a null
  // text counts as "". False (stream unchanged) when the storage could not grow.
  bool Set(const char *text);

  // Replaces the contents by n raw bytes in a block of exactly n bytes; the
  // position returns to 0. False (stream unchanged) when allocation failed.
  bool Assign(const void *bytes, uint64_t n);

  // The next line from the read position (see emb_stream_line).
  emb_stream_line GetLine();

  // Copies n bytes from the read position and advances it; false, with nothing
  // copied, when fewer than n bytes remain.
  bool Read(void *destination, uint64_t n);

  // Makes the capacity at least n (new bytes zeroed; size and position kept).
  // False (stream unchanged) when allocation failed.
  bool Reserve(uint64_t n);

  // Sets size = n, growing the storage first when needed (growth resets the
  // position to 0). False (stream unchanged) when allocation failed.
  bool Resize(uint64_t n);

  // Size and position 0; the storage is kept.
  void Clear() {
    size = 0;
    position = 0;
  }

  // Frees the data and, for a top-level (tagged) stream, the stream object
  // itself. Returns the result of the last free.
  int Destroy();
};

static_assert(offsetof(emb_stream, tag) == 0, "the object tag comes first");
