// Reading packages from files and from memory: the header and inventory are
// checked against the bytes actually read before any of them is trusted.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emberloom/library.h"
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
// a regular file (a FIFO or a device is refused without waiting on it), or
// could not be read completely.
bool read_whole_file(const char *file_name, emb_stream *memory) {
  if (!file_name || !file_name[0]) return false;
  const int fd = emb__open_regular_file(file_name, 0);
  if (fd < 0) return false;
  // The old contents are not worth copying into the new storage.
  emb__free_stream_buffer(memory);
  const bool ok = emb__read_open_file(fd, memory, false, UINT64_MAX) == 0;
  close(fd);
  return ok;
}

// What one inventory record turned out to be.
enum class record_state {
  sound,  // a usable entry
  damaged,  // walked over, but its entry cannot be used
  cut_off,  // the data ends inside the record: neither it nor any record after it is there
};

// Reads one inventory record into a zeroed entry: u32 name length, the name
// bytes, u64 size, u64 offset. The name bytes go into the zeroed name field
// and the name is what comes before its first NUL, so a name stored without
// its NUL is still the name (its size then counts the NUL the field adds). A
// record whose fields all lie within the data can be walked over even when its
// entry is damaged: a name length of 0 or above 512, 512 name bytes without a
// NUL among them, or an entry reaching beyond the data. A damaged or cut-off
// record's name holds what could be read of it, for the report.
record_state read_record(field_reader *in, uint64_t loaded, emb_package_entry *entry) {
  memset(static_cast<void *>(entry), 0, sizeof *entry);
  uint32_t length = 0;
  if (!in->u32(&length)) return record_state::cut_off;
  const uint64_t present = length < in->remaining() ? length : in->remaining();
  const uint32_t kept = present < EMB_PACKAGE_MAX_NAME_LENGTH ? uint32_t(present) : EMB_PACKAGE_MAX_NAME_LENGTH - 1;
  memcpy(entry->name.data, in->data + in->position, kept);
  entry->name.data[kept] = 0;
  entry->name.size = kept + 1;
  if (length > in->remaining()) return record_state::cut_off;
  const bool has_nul = length > 0 && memchr(in->data + in->position, 0, length) != nullptr;
  const bool ends_in_nul = length > 0 && in->data[in->position + length - 1] == 0;
  in->position += length;
  if (!in->u64(&entry->size) || !in->u64(&entry->offset)) return record_state::cut_off;
  if (length < 1 || length > EMB_PACKAGE_MAX_NAME_LENGTH || (length == EMB_PACKAGE_MAX_NAME_LENGTH && !has_nul))
    return record_state::damaged;
  // With its NUL the name's size is as stored (bytes after an inner NUL
  // kept); without it, the size counts the NUL of the field.
  if (ends_in_nul) entry->name.size = length;
  if (entry->offset > loaded || entry->size > loaded - entry->offset) return record_state::damaged;
  return record_state::sound;
}

// The key of a stored name: its characters up to the first NUL.
uint64_t entry_key(const emb_package_entry &entry) {
  return emb_Hash(nullptr, entry.name.data, strlen(entry.name.data), 0);
}

// Counts a skipped record; the first one's name is kept with bytes that
// would not print replaced, so that a report can name it.
void note_damaged_entry(emb_package *package, const emb_package_entry &entry) {
  if (package->damaged_entries++ > 0) return;
  char name[EMB_PACKAGE_MAX_NAME_LENGTH];
  size_t n = 0;
  for (const char *c = entry.name.data; *c && n + 1 < sizeof name; ++c)
    name[n++] = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c;
  name[n] = 0;
  package->first_damaged_name.Set(name);
}

// Forgets the entries and the damage notes of an earlier read.
void clear_read_state(emb_package *package) {
  emb__clear_package_entries(package);
  package->damaged_entries = 0;
  package->first_damaged_name.Set("");
}

// Inserts the records one by one, in inventory order, so that of two records
// with one name the later replaces the earlier in its place.
bool insert_in_order(emb_storage_map<emb_package_entry> *map, emb_vector<emb_package_entry> *records) {
  map->Clear();
  for (const emb_package_entry &entry : *records)
    if (!map->Insert(entry_key(entry), entry)) return false;
  return true;
}

// The common steps of both readers, over the package's memory stream.
uint32_t read_package(emb_package *package) {
  clear_read_state(package);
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
  // Every record takes at least 20 bytes, so the storage reserved is bounded
  // by the data, whatever the stored count says.
  const uint64_t room = in.remaining() / (4 + 8 + 8);
  const uint32_t expected = records < room ? records : static_cast<uint32_t>(room);

  // Records go straight into the map's storage in inventory order and the key
  // vector is sorted once at the end: a sorted insert per record would make
  // reading quadratic in the number of entries. Repeated names are rare; when
  // the sorted keys show one, the records are inserted again one by one.
  emb_storage_map<emb_package_entry> &map = package->entries;
  if (!map.values.reserve(expected) || !map.keys.reserve(expected)) return embErrorCode_unable_to_read_file;
  emb_package_entry entry;
  bool skipped = false;
  for (uint32_t i = 0; i < records; ++i) {
    // A count above the records present ends with the data.
    if (in.remaining() == 0) break;
    record_state state = read_record(&in, loaded, &entry);
    // The data ends inside this record: its fields that are there are not
    // trusted, and nothing after it is there. What was read before stands;
    // the cut record is noted for the loaders' report.
    if (state == record_state::cut_off) {
      note_damaged_entry(package, entry);
      break;
    }
    if (state == record_state::damaged) {
      note_damaged_entry(package, entry);
      skipped = true;
      continue;
    }
    emb_map_key key = {entry_key(entry), map.values.size};
    if (!map.values.push_back(entry) || !map.keys.push_back(key)) {
      clear_read_state(package);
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
    emb_vector<emb_package_entry> in_order = {};
    bool ok = in_order.reserve(map.values.size);
    for (uint32_t i = 0; ok && i < map.values.size; ++i) ok = in_order.push_back(map.values.data[i]);
    ok = ok && insert_in_order(&map, &in_order);
    in_order.free();
    if (!ok) {
      clear_read_state(package);
      return embErrorCode_unable_to_read_file;
    }
  }
  memory->position = in.position;
  // Damaged entries are left out and everything else stays readable.
  return skipped ? uint32_t(embErrorCode_data_could_not_be_loaded) : 0u;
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
