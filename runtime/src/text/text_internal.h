// Text helpers of the runtime shared with the other areas: top-level streams,
// stream buffers, splitting and name comparison.
#pragma once

#include "emberloom/containers.h"
#include "emberloom/strings.h"

// Object tag of a top-level stream: type 2.
constexpr uint32_t emb__stream_tag = emb__make_object_tag(emb_object_stream);

// A zeroed, tagged stream object from the runtime allocator (null when the
// allocation failed). Release it with emb_stream::Destroy.
emb_stream *emb__create_stream();

// Frees a stream's storage: size, capacity and position 0, data null. Nothing
// happens for a stream without data.
void emb__free_stream_buffer(emb_stream *stream);

// The ASCII lower case of a character; every other byte as it is.
inline char emb__ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True for the C locale's white space: space, tab, new line, vertical tab, form
// feed and carriage return.
inline bool emb__is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// True for the decimal digits '0' to '9'.
inline bool emb__is_digit(char c) { return c >= '0' && c <= '9'; }

// True when both texts are equal ignoring ASCII letter case. Null counts as "".
bool emb__names_match(const char *a, const char *b);

// Splits `length` bytes of text at the delimiter and appends the fields to the
// list. NUL bytes are skipped; a delimiter ends a non-empty field, and one that
// meets an empty field (at the start, or right after another delimiter) is an
// ordinary character of the next field, so "a//b/" gives "a" and "/b". Fields
// keep at most 255 characters (the rest of a longer field is dropped). False
// when the list could not grow; the fields appended so far stay.
bool emb__split_string(const char *text, uint32_t length, emb_vector<emb_str256> *list, char delimiter);

// The last field of the path split at '/' (see emb__split_string), cut to 63
// characters; an empty string (size 0) for an empty path.
emb_str64 emb__path_last_component(const char *path);
