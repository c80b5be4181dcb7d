// Typed key/value store: an emb_storage_map of emb_key_value_entry records
// keyed by the XXH64 of the key. Setters build a whole entry and replace any
// entry of the same key; getters read one field.

#include <cstring>

#include "keyvalue/keyvalue_internal.h"

namespace {

// A zeroed entry of the given type for the key; false when the key cannot be
// held whole.
bool begin_entry(emb_key_value_entry *entry, const char *key, uint32_t type) {
  std::memset(static_cast<void *>(entry), 0, sizeof *entry);
  if (!key || !key[0] || std::strlen(key) > emb_key_value_max_key_length) return false;
  entry->type = type;
  entry->key.Set(key);
  return true;
}

bool store_entry(emb_key_value_map *store, const emb_key_value_entry &entry) {
  emb_key_value_entry *stored = nullptr;
  store->InsertByName(entry.key.data, entry, &stored);
  return stored != nullptr;
}

}  // namespace

bool emb__set_key_value_string(emb_key_value_map *store, const char *key, const char *text) {
  if (!store) return false;
  emb_key_value_entry entry;
  if (!begin_entry(&entry, key, embValueType_string)) return false;
  if (!text) text = "";
  size_t length = std::strlen(text);
  // Trailing line ends (a path read with its CR LF) are dropped, but never the
  // first character: a value of a lone line feed stays.
  while (length > 1 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  if (length > emb_key_value_max_text_length) return false;
  std::memcpy(entry.text.data, text, length);
  entry.text.data[length] = 0;
  entry.text.size = uint32_t(length) + 1;
  return store_entry(store, entry);
}

bool emb__set_key_value_int(emb_key_value_map *store, const char *key, int32_t value) {
  if (!store) return false;
  emb_key_value_entry entry;
  if (!begin_entry(&entry, key, embValueType_int)) return false;
  entry.int_value = value;
  entry.bool_value = value != 0;
  return store_entry(store, entry);
}

bool emb__set_key_value_float(emb_key_value_map *store, const char *key, float value) {
  if (!store) return false;
  emb_key_value_entry entry;
  if (!begin_entry(&entry, key, embValueType_float)) return false;
  entry.float_value = value;
  return store_entry(store, entry);
}

bool emb__set_key_value_bool(emb_key_value_map *store, const char *key, bool value) {
  if (!store) return false;
  emb_key_value_entry entry;
  if (!begin_entry(&entry, key, embValueType_bool)) return false;
  entry.bool_value = value;
  entry.int_value = value ? 1 : 0;
  return store_entry(store, entry);
}

bool emb__set_key_value_color(emb_key_value_map *store, const char *key, uint32_t color) {
  if (!store) return false;
  emb_key_value_entry entry;
  if (!begin_entry(&entry, key, embValueType_color)) return false;
  entry.uint_value = color;
  entry.int_value = static_cast<int32_t>(color);
  entry.bool_value = color != 0;
  return store_entry(store, entry);
}

const emb_key_value_entry *emb__find_key_value(const emb_key_value_map *store, const char *key) {
  if (!store || !key) return nullptr;
  return store->Find(emb__hash_name(key, 0));
}

uint32_t emb__get_key_value_color(const emb_key_value_map *store, const char *key) {
  const emb_key_value_entry *entry = emb__find_key_value(store, key);
  return entry ? entry->uint_value : 0;
}

float emb__get_key_value_float(const emb_key_value_map *store, const char *key) {
  const emb_key_value_entry *entry = emb__find_key_value(store, key);
  return entry ? entry->float_value : 0.0f;
}

int32_t emb__get_key_value_int(const emb_key_value_map *store, const char *key) {
  const emb_key_value_entry *entry = emb__find_key_value(store, key);
  return entry ? entry->int_value : 0;
}

bool emb__get_key_value_bool(const emb_key_value_map *store, const char *key) {
  const emb_key_value_entry *entry = emb__find_key_value(store, key);
  return entry ? entry->bool_value : false;
}

const char *emb__get_key_value_string(const emb_key_value_map *store, const char *key) {
  const emb_key_value_entry *entry = emb__find_key_value(store, key);
  return entry ? entry->text.data : "";
}
