// Reading packages from files and from memory: the header and inventory are
// checked against the bytes actually read before any of them is trusted.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/files_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

// Reads fields from [0, size) of the package's bytes; a field that would end
// past the data is not read and the position stays.
struct field_reader {
  const char *data;
  uint64_t size;
  uint64_t position;

  uint64_t remaining() const { return position <= size ? size - position : 0; }

  bool bytes(void *destination, uint64_t n) {
    if (n > remaining()) return false;
    if (n) memcpy(destination, data + position, n);
    position += n;
    return true;
  }
  bool u32(uint32_t *value) { return bytes(value, sizeof *value); }
  bool u64(uint64_t *value) { return bytes(value, sizeof *value); }
};

// Bytes of the memory stream that a read may look at.
uint64_t held_bytes(const emb_stream *memory) {
  if (!memory || !memory->data || memory->size <= 0) return 0;
  uint64_t n = static_cast<uint64_t>(memory->size);
  return n < memory->capacity ? n : memory->capacity;
}

// Replaces the stream's contents by the whole of a regular file. False (the
// stream's contents are then undefined) when the file cannot be opened, is not
// a regular file, or could not be read completely.
bool read_whole_file(const char *file_name, emb_stream *memory) {
  if (!file_name || !file_name[0]) return false;
  FILE *file = emb__open_file(file_name, "rb");
  if (!file) return false;
  bool ok = true;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) ok = false;
  off_t length = 0;
  if (ok && (fseeko(file, 0, SEEK_END) != 0 || (length = ftello(file)) < 0 || fseeko(file, 0, SEEK_SET) != 0))
    ok = false;
  uint64_t n = static_cast<uint64_t>(length);
  if (ok) {
    // The old contents are not worth copying into the new storage.
    emb__free_stream_buffer(memory);
    ok = n == 0 || memory->Reserve(n);
  }
  if (ok && n > 0) ok = fread(memory->data, 1, n, file) == n;
  if (ok) {
    memory->size = static_cast<int64_t>(n);
    memory->position = 0;
  }
  fclose(file);
  return ok;
}

// Reads and checks one inventory record into a zeroed entry: a name length of
// 1..512 bytes ending in its NUL, then size and offset, the entry lying within
// the data. False for a damaged or cut-off record.
bool read_record(field_reader *in, uint64_t loaded, emb_package_entry *entry) {
  memset(static_cast<void *>(entry), 0, sizeof *entry);
  uint32_t length = 0;
  if (!in->u32(&length) || length < 1 || length > EMB_PACKAGE_MAX_NAME_LENGTH) return false;
  if (!in->bytes(entry->name.data, length) || entry->name.data[length - 1] != 0) return false;
  entry->name.size = length;
  if (!in->u64(&entry->size) || !in->u64(&entry->offset)) return false;
  return entry->offset <= loaded && entry->size <= loaded - entry->offset;
}

// The key of a stored name: its characters up to the first NUL.
uint64_t entry_key(const emb_package_entry &entry) {
  return emb_Hash(nullptr, entry.name.data, strlen(entry.name.data), 0);
}

// The inventory check failed: nothing of the damaged inventory stays.
uint32_t refuse_inventory(emb_package *package) {
  emb__clear_package_entries(package);
  return embErrorCode_invalid_inventory;
}

// The common steps of both readers, over the package's memory stream.
uint32_t read_package(emb_package *package) {
  emb__clear_package_entries(package);
  emb_stream *memory = package->memory;
  uint64_t loaded = held_bytes(memory);
  package->loaded_size = loaded;
  if (loaded == 0) return embErrorCode_unable_to_read_file;
  if (loaded < EMB_PACKAGE_HEADER_SIZE) return embErrorCode_wrong_file_size;

  memcpy(static_cast<void *>(&package->header), memory->data, EMB_PACKAGE_HEADER_SIZE);
  memory->position = EMB_PACKAGE_HEADER_SIZE;
  if (package->header.magic != EMB_PACKAGE_MAGIC) return embErrorCode_invalid_format;
  if (package->header.inventory_offset > loaded) return embErrorCode_no_inventory;

  // A file that ends at (or just inside) its inventory keeps the inventory
  // magic and count the package already holds: it reads as empty.
  field_reader in = {memory->data, loaded, package->header.inventory_offset};
  uint32_t word = 0;
  if (in.u32(&word)) package->inventory_magic = word;
  if (package->inventory_magic != EMB_PACKAGE_INVENTORY_MAGIC) return embErrorCode_invalid_inventory;
  uint32_t records = 0;
  if (in.u32(&word)) {
    package->entry_count = word;
    records = word;
  }
  // Every record takes at least EMB_PACKAGE_MIN_RECORD_SIZE bytes, so a count
  // the remaining data cannot hold is refused before anything is allocated.
  if (records > in.remaining() / EMB_PACKAGE_MIN_RECORD_SIZE) return refuse_inventory(package);

  // Records go straight into the map's storage in inventory order and the key
  // vector is sorted once at the end: a sorted insert per record would make
  // reading quadratic in the number of entries. Repeated names are rare; when
  // the sorted keys show one, the records are inserted again one by one so
  // that a later record replaces the earlier one in its place.
  const uint64_t records_start = in.position;
  emb_storage_map<emb_package_entry> &map = package->entries;
  if (!map.values.reserve(records) || !map.keys.reserve(records)) return embErrorCode_unable_to_read_file;
  emb_package_entry entry;
  for (uint32_t i = 0; i < records; ++i) {
    if (!read_record(&in, loaded, &entry)) return refuse_inventory(package);
    emb_map_key key = {entry_key(entry), map.values.size};
    if (!map.values.push_back(entry) || !map.keys.push_back(key)) {
      emb__clear_package_entries(package);
      return embErrorCode_unable_to_read_file;
    }
  }
  std::sort(map.keys.begin(), map.keys.end(), [](const emb_map_key &a, const emb_map_key &b) {
    return a.key < b.key || (a.key == b.key && a.index < b.index);
  });
  map.last_index = map.values.size ? map.values.size - 1 : 0;
  bool repeated = false;
  for (uint32_t i = 1; i < map.keys.size && !repeated; ++i) repeated = map.keys.data[i].key == map.keys.data[i - 1].key;
  if (repeated) {
    emb__clear_package_entries(package);
    in.position = records_start;
    for (uint32_t i = 0; i < records; ++i) {
      read_record(&in, loaded, &entry);  // checked above
      if (!map.Insert(entry_key(entry), entry)) {
        emb__clear_package_entries(package);
        return embErrorCode_unable_to_read_file;
      }
    }
  }
  memory->position = in.position;
  return 0;
}

}  // namespace

uint32_t emb__load_package_file(const char *file_name, emb_package *package) {
  if (!package) return embErrorCode_unable_to_read_file;
  package->flags &= ~uint32_t(embPackageFlag_in_memory);
  if (!package->memory) package->memory = emb__create_stream();
  if (package->memory && !read_whole_file(file_name, package->memory)) emb__free_stream_buffer(package->memory);
  uint32_t result = read_package(package);
  if (result == 0 && !package->path.Set(file_name)) {
    emb__clear_package_entries(package);
    result = embErrorCode_unable_to_read_file;
  }
  return result;
}

uint32_t emb__load_package_stream(const emb_stream *stream, emb_package *package) {
  if (!package) return embErrorCode_unable_to_read_file;
  package->flags |= embPackageFlag_in_memory;
  if (stream != package->memory) {
    if (!package->memory) package->memory = emb__create_stream();
    if (emb_stream *memory = package->memory) {
      uint64_t n = held_bytes(stream);
      if (n == 0 || !memory->Assign(stream->data, n)) emb__free_stream_buffer(memory);
    }
  }
  if (package->memory) package->memory->position = 0;
  return read_package(package);
}
