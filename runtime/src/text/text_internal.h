// Text helpers of the runtime shared with the other areas: top-level streams,
// stream buffers, splitting and name comparison.
#pragma once

#include "emberloom.h"

// Object tag of a top-level stream: type 2.
constexpr uint32_t emb__stream_tag = (2u << 16) | 0x71F8u;

// A zeroed, tagged stream object from the runtime allocator (null when the
// allocation failed). Release it with emb_stream::Destroy.
emb_stream *emb__create_stream();

// Frees a stream's storage: size, capacity and position 0, data null. Nothing
// happens for a stream without data.
void emb__free_stream_buffer(emb_stream *stream);

// True when both texts are equal ignoring ASCII letter case. Null counts as "".
bool emb__names_match(const char *a, const char *b);
