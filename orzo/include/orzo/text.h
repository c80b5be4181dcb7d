// Orzo: growable text. A text is an orzo_vector of characters that ends in a
// zero byte, allocated from a given TLSF allocator; its count includes the
// terminating zero:
//
//   char *text = nullptr;
//   orzo_SetText(allocator, &text, "frame ");
//   orzo_AppendTextf(allocator, &text, "%u", 42);   // "frame 42"
//   orzo_SetText(allocator, &text, nullptr);        // frees it
#pragma once

#include <cstdarg>

struct orzo_tlsf_allocator;

// Copies the string (null frees the text and sets it to null). 1, or 0 when
// memory ran out (the text is unchanged).
int orzo_SetText(orzo_tlsf_allocator *allocator, char **text, const char *string);
// Replaces the text with the formatted string: the characters written, or -1
// when memory ran out or the format failed (the text is unchanged).
int orzo_SetTextf(orzo_tlsf_allocator *allocator, char **text, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int orzo_SetTextfv(orzo_tlsf_allocator *allocator, char **text, const char *format, va_list args);
// Appends the formatted string: the characters written, or -1 for an empty
// result, a failed format or no memory (the text is unchanged).
int orzo_AppendTextf(orzo_tlsf_allocator *allocator, char **text, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
