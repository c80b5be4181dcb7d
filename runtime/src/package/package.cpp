// Packages in memory: creation, entries, lazy entry reads and release.
#include "package/package_internal.h"

#include <cstring>

#include "text/text_internal.h"

namespace {

// The key of a stored name: XXH64 of its first name.size - 1 bytes.
uint64_t stored_name_key(const emb_str512 &name) {
  uint32_t n = name.size == 0 ? 0 : name.size - 1;
  if (n > EMB_PACKAGE_MAX_NAME_LENGTH - 1) n = EMB_PACKAGE_MAX_NAME_LENGTH - 1;
  return emb_Hash(nullptr, name.data, n, 0);
}

// The key of a name asked for by a caller: its characters up to the NUL.
uint64_t asked_name_key(const char *name) { return emb_Hash(nullptr, name ? name : "", name ? strlen(name) : 0, 0); }

bool is_loaded(const emb_package_entry &entry) {
  return entry.data.size >= 0 && static_cast<uint64_t>(entry.data.size) == entry.size;
}

// Sizes the entry's data stream for `size` bytes with a zero byte behind them.
char *prepare_data(emb_stream *data, uint64_t size) {
  if (size == UINT64_MAX || size > static_cast<uint64_t>(INT64_MAX)) return nullptr;
  if (!data->Reserve(size + 1)) return nullptr;
  data->size = static_cast<int64_t>(size);
  data->position = 0;
  data->data[size] = 0;
  return data->data;
}

}  // namespace

emb_package *emb__create_package(const char *path) {
  auto *package = static_cast<emb_package *>(emb__allocate_memory_aligned(sizeof(emb_package), 16));
  if (!package) return nullptr;
  memset(static_cast<void *>(package), 0, sizeof *package);
  package->header.magic = EMB_PACKAGE_MAGIC;
  package->header.file_version = EMB_PACKAGE_FILE_VERSION;
  package->header.inventory_offset = EMB_PACKAGE_HEADER_SIZE;
  package->inventory_magic = EMB_PACKAGE_INVENTORY_MAGIC;
  package->memory = emb__create_stream();
  if (!package->memory || !package->path.Set(path)) {
    if (package->memory) package->memory->Destroy();
    emb__free_stream_buffer(&package->path);
    emb_Free(emb__current_allocator(), package);
    return nullptr;
  }
  package->tag = emb__package_tag;
  return package;
}

void emb__clear_package_entries(emb_package *package) {
  for (emb_package_entry &entry : package->entries.values) emb__free_stream_buffer(&entry.data);
  package->entries.Clear();
}

void emb__free_package(emb_package *package) {
  if (!package) return;
  emb__clear_package_entries(package);
  package->entries.Free();
  if (package->memory) package->memory->Destroy();
  package->memory = nullptr;
  emb__free_stream_buffer(&package->path);
  package->tag = 0;
  emb_Free(emb__current_allocator(), package);
}

bool emb__add_entry_to_package(emb_package *package, const emb_package_entry *entry) {
  if (!package || !entry) return false;
  emb_package_entry stored = *entry;
  stored.size = stored.data.size > 0 ? static_cast<uint64_t>(stored.data.size) : 0;
  if (stored.data.size < 0) stored.data.size = 0;
  uint64_t key = stored_name_key(stored.name);
  // The replaced entry's data is freed once the new one is in place, unless
  // the caller handed the same buffer back.
  char *replaced = nullptr;
  if (emb_package_entry *old = package->entries.Find(key)) {
    if (old->data.data != stored.data.data) replaced = old->data.data;
  }
  if (!package->entries.Insert(key, stored)) return false;
  if (replaced) emb_Free(emb__current_allocator(), replaced);
  package->entry_count += 1;
  return true;
}

bool emb__add_package_data(emb_package *package, const char *name, const void *bytes, uint64_t size) {
  if (!package || (size > 0 && !bytes)) return false;
  emb_package_entry entry;
  memset(static_cast<void *>(&entry), 0, sizeof entry);
  entry.name.Set(name);
  if (size > 0) {
    char *data = prepare_data(&entry.data, size);
    if (!data) return false;
    memcpy(data, bytes, size);
  }
  if (emb__add_entry_to_package(package, &entry)) return true;
  emb__free_stream_buffer(&entry.data);
  return false;
}

bool emb__file_in_package(const emb_package *package, const char *name) {
  return package && package->entries.Contains(asked_name_key(name));
}

bool emb__load_package_entry_data(emb_package *package, emb_package_entry *entry) {
  if (is_loaded(*entry)) return true;
  // Both forms take entries from the bytes the last read holds (the file form
  // never reopens its path, which may name another file by now).
  const emb_stream *memory = package->memory;
  if (!memory || !memory->data || memory->size <= 0) return false;
  uint64_t have = static_cast<uint64_t>(memory->size);
  if (have > memory->capacity) have = memory->capacity;
  if (have != package->loaded_size) return false;
  if (entry->offset > have || entry->size > have - entry->offset) return false;
  char *bytes = prepare_data(&entry->data, entry->size);
  if (!bytes) return false;
  if (entry->size) memcpy(bytes, memory->data + entry->offset, entry->size);
  return true;
}

emb_package_entry *emb__get_package_entry(emb_package *package, const char *name) {
  if (!package) return nullptr;
  emb_package_entry *entry = package->entries.Find(asked_name_key(name));
  if (!entry) return nullptr;
  return emb__load_package_entry_data(package, entry) ? entry : nullptr;
}

bool emb__package_name_is_valid(const emb_package_entry *entry) {
  uint32_t n = entry->name.size;
  return n >= 1 && n <= EMB_PACKAGE_MAX_NAME_LENGTH && entry->name.data[n - 1] == 0;
}
