// Splitting text into fields.
#include <cstring>

#include "text/text_internal.h"

namespace {

// Walks the bytes as emb__split_string does and hands every finished field to
// `emit` (which returns false to stop the walk).
template <typename Emit>
bool walk_fields(const char *text, uint32_t length, char delimiter, Emit emit) {
  emb_str256 field;
  field.Clear();
  uint32_t n = 0;  // characters in the field
  for (uint32_t i = 0; text && i < length; ++i) {
    char c = text[i];
    if (c == 0) continue;
    if (c == delimiter && n > 0) {
      field.data[n] = 0;
      field.size = n + 1;
      if (!emit(field)) return false;
      field.Clear();
      n = 0;
      continue;
    }
    if (n < emb_str256::capacity - 1) field.data[n++] = c;
  }
  if (n == 0) return true;
  field.data[n] = 0;
  field.size = n + 1;
  return emit(field);
}

}  // namespace

bool emb__split_string(const char *text, uint32_t length, emb_vector<emb_str256> *list, char delimiter) {
  if (!list) return false;
  return walk_fields(text, length, delimiter,
                     [list](const emb_str256 &field) { return list->push_back(field) != nullptr; });
}

emb_str64 emb__path_last_component(const char *path) {
  emb_str64 result;
  result.Clear();
  if (!path) return result;
  size_t length = strlen(path);
  if (length > UINT32_MAX) length = UINT32_MAX;
  emb_str256 last;
  last.Clear();
  walk_fields(path, static_cast<uint32_t>(length), '/', [&last](const emb_str256 &field) {
    last = field;
    return true;
  });
  if (last.size > 0) result.Set(last.data);
  return result;
}
