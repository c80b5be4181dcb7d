// emb_stream: growable byte buffers for text writers and readers.
#include "text/text_internal.h"

#include <cstring>

#include "core/invariant.h"

namespace {

uint64_t used(const emb_stream *s) { return s->size > 0 ? static_cast<uint64_t>(s->size) : 0; }

// Measures the formatted length of the text; -1 on a format failure.
int measure(const char *format, va_list arguments) {
  if (!EMB_INVARIANT(format)) return -1;
  va_list copy;
  va_copy(copy, arguments);
  int n = emb__vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  return n;
}

// Formats the text over the terminating NUL at data[base - 1], keeping at
// least one byte free behind the text's own NUL. When the text fits the spare
// storage it is formatted there in one pass; otherwise it is measured, the
// storage grows by at least its current capacity plus the text (amortised
// linear appends), and it is formatted once into place. A stream without
// storage first gets max(first_reserve, what the text needs). Returns the
// length written, or -1 with the stream's contents unchanged.
int format_at(emb_stream *s, uint64_t base, uint64_t first_reserve, const char *format, va_list arguments) {
  if (!format) return -1;
  // The byte that the text replaces is put back when appending fails.
  bool had = s->data && base - 1 < s->capacity;
  char saved = had ? s->data[base - 1] : 0;
  if (s->data && base < s->capacity) {
    size_t room = static_cast<size_t>(s->capacity - (base - 1));
    va_list copy;
    va_copy(copy, arguments);
    int written = emb__vsnprintf(s->data + base - 1, room, format, copy);
    va_end(copy);
    if (written == 0) s->data[base - 1] = saved;  // an empty text changes nothing
    if (written >= 0 && static_cast<size_t>(written) + 1 < room) return written;
    s->data[base - 1] = saved;  // clipped or failed: measure and grow below
  }
  int n = measure(format, arguments);
  if (n < 0) return -1;
  uint64_t end = base + static_cast<uint64_t>(n);
  if (!s->data) {
    if (!s->Reserve(first_reserve > end + 1 ? first_reserve : end + 1)) return -1;
  } else if (end >= s->capacity && !s->Reserve(s->capacity + end)) {
    return -1;
  }
  int written = emb__vsnprintf(s->data + base - 1, static_cast<size_t>(n) + 1, format, arguments);
  if (written <= 0 && had) s->data[base - 1] = saved;
  if (written < 0) return -1;
  return written < n ? written : n;
}

}  // namespace

emb_stream *emb__create_stream() {
  auto *stream = static_cast<emb_stream *>(emb__allocate_memory_aligned(sizeof(emb_stream), 16));
  if (!stream) return nullptr;
  memset(stream, 0, sizeof *stream);
  stream->tag = emb__stream_tag;
  return stream;
}

void emb__free_stream_buffer(emb_stream *stream) {
  if (!stream || !stream->data) return;
  stream->capacity = 0;
  stream->position = 0;
  stream->size = 0;
  emb_Free(emb__current_allocator(), stream->data);
  stream->data = nullptr;
}

bool emb_stream::Reserve(uint64_t n) {
  if (capacity >= n) return true;
  auto *fresh = static_cast<char *>(emb__allocate_memory_aligned(n, 16));
  if (!fresh) return false;
  memset(fresh, 0, n);
  uint64_t keep = used(this) < capacity ? used(this) : capacity;
  if (data) {
    if (keep) memcpy(fresh, data, keep);
    emb_Free(emb__current_allocator(), data);
  }
  data = fresh;
  capacity = n;
  return true;
}

bool emb_stream::Resize(uint64_t n) {
  if (capacity < n) {
    if (!Reserve(n)) return false;
    position = 0;
  }
  size = static_cast<int64_t>(n);
  return true;
}

char *emb_stream::AppendLine(const char *format, ...) {
  // The text goes over the terminating NUL (at 0 for an empty stream) and is
  // followed by a line feed and a new NUL. A first storage is twice the format
  // length, and always enough for the line feed and NUL of an empty line.
  uint64_t base = used(this) ? used(this) : 1;
  va_list arguments;
  va_start(arguments, format);
  int n = format_at(this, base, format ? 2 * strlen(format) : 0, format, arguments);
  va_end(arguments);
  if (n < 0) return nullptr;
  uint64_t end = base + static_cast<uint64_t>(n);  // the NUL behind the text
  data[end - 1] = '\n';
  data[end] = 0;
  size = static_cast<int64_t>(end + 1);
  return data;
}

int emb_stream::Appendf(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = Appendv(format, arguments);
  va_end(arguments);
  return result;
}

int emb_stream::Appendv(const char *format, va_list arguments) {
  uint64_t base = used(this) ? used(this) : 1;
  int n = format_at(this, base, 0, format, arguments);
  if (n <= 0) return n;
  size = static_cast<int64_t>(base + static_cast<uint64_t>(n));
  return n;
}

bool emb_stream::Set(const char *text) {
  if (!text) text = "";
  uint64_t a = strlen(text) + 1;
  if (capacity < a) {
    if (!Reserve(a)) return false;
    position = 0;
  }
  memmove(data, text, a);
  size = static_cast<int64_t>(a);
  return true;
}

bool emb_stream::Assign(const void *bytes, uint64_t n) {
  if (n == 0) {
    emb__free_stream_buffer(this);
    return true;
  }
  auto *fresh = static_cast<char *>(emb__allocate_memory_aligned(n, 16));
  if (!fresh) return false;
  memcpy(fresh, bytes, n);
  if (data) emb_Free(emb__current_allocator(), data);
  data = fresh;
  capacity = n;
  size = static_cast<int64_t>(n);
  position = 0;
  return true;
}

emb_stream_line emb_stream::GetLine() {
  emb_stream_line line = {nullptr, nullptr, 0};
  if (!data || size <= 0) return line;
  uint64_t limit = used(this) < capacity ? used(this) : capacity;
  if (limit && data[limit - 1] == 0) limit -= 1;
  if (position >= limit) return line;
  const char *start = data + position;
  const char *stop = data + limit;
  const char *feed = static_cast<const char *>(memchr(start, '\n', static_cast<size_t>(stop - start)));
  const char *end = feed ? feed : stop;
  position = static_cast<uint64_t>((feed ? feed + 1 : stop) - data);
  if (end > start && end[-1] == '\r') end -= 1;
  line.start = start;
  line.end = end;
  line.length = static_cast<int32_t>(end - start);
  return line;
}

bool emb_stream::Read(void *destination, uint64_t n) {
  uint64_t have = used(this) < capacity ? used(this) : capacity;
  if (position > have || n > have - position) return false;
  if (n == 0) return true;
  memcpy(destination, data + position, n);
  position += n;
  return true;
}

int emb_stream::Destroy() {
  int result = 0;
  if (data) {
    size = 0;
    capacity = 0;
    position = 0;
    result = emb_Free(emb__current_allocator(), data);
    data = nullptr;
  }
  // Only a top-level stream owns its object; a stream embedded in a record is
  // left to its owner.
  if (tag == emb__stream_tag) {
    tag = 0;
    result = emb_Free(emb__current_allocator(), this);
  }
  return result;
}
