// Emberloom runtime: the package container.
//
// A package is one file of named byte blobs. A saved effect library is a
// package (".emb") holding "data.txt", "stats.struct", "animation_profiles.txt"
// and its image files; the editor keeps its resource package, window layouts,
// sprite-data exports and recovery files in the same container. The container
// knows nothing about what its entries hold.
//
// File layout (little-endian):
//   0    64-byte header (emb_package_header): "EMB!", file version, reserved,
//        library version, inventory offset, caller value, 32 reserved bytes
//   64   entry data, one blob after another in inventory order, no padding
//   inventory offset:
//        "INV!", u32 entry count, then per entry: u32 name length (counting
//        the terminating NUL), the name bytes with that NUL, u64 data size,
//        u64 data offset (absolute)
//
// Entries are keyed by the XXH64 (seed 0) of their name without its NUL; an
// entry name is only a key inside the package, never a path. Reading parses
// and checks the inventory at once and fills each entry's bytes only when the
// entry is first asked for.
//
// The operations are declared for the runtime and the editor in the internal
// header package/package_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emberloom/containers.h"
#include "emberloom/strings.h"

// The four bytes "EMB!" and "INV!" as little-endian words.
inline constexpr uint32_t EMB_PACKAGE_MAGIC = 0x21424D45u;  // "EMB!"
inline constexpr uint32_t EMB_PACKAGE_INVENTORY_MAGIC = 0x21564E49u;  // "INV!"
// File version of packages made now.
inline constexpr uint32_t EMB_PACKAGE_FILE_VERSION = 7;
inline constexpr uint64_t EMB_PACKAGE_HEADER_SIZE = 64;
// Longest stored name length: 511 characters and the NUL.
inline constexpr uint32_t EMB_PACKAGE_MAX_NAME_LENGTH = 512;
// Smallest inventory record: name length, a one-byte name (just the NUL), size
// and offset.
inline constexpr uint64_t EMB_PACKAGE_MIN_RECORD_SIZE = 4 + 1 + 8 + 8;

enum emb_package_flags : uint32_t {
  // Entry data is taken from the package's memory stream, not from its file.
  embPackageFlag_in_memory = 0x1,
};

// The 64-byte header, read and written as one block so that values this
// runtime does not know survive a read and a write.
struct emb_package_header {
  uint32_t magic;  // EMB_PACKAGE_MAGIC
  uint32_t file_version;  // EMB_PACKAGE_FILE_VERSION for packages made now
  uint32_t reserved;  // 0
  uint32_t library_version;  // the saved library's library_version
  uint64_t inventory_offset;  // byte position of the inventory
  uint64_t caller_value;  // 0 in a new package; owned by the caller, never interpreted here
  uint8_t reserved_tail[32];  // 0
};
static_assert(sizeof(emb_package_header) == 64, "the package header is one 64-byte block");
static_assert(offsetof(emb_package_header, library_version) == 12 &&
                  offsetof(emb_package_header, inventory_offset) == 16 &&
                  offsetof(emb_package_header, caller_value) == 24 && offsetof(emb_package_header, reserved_tail) == 32,
              "package header layout");

// One named blob. The entry counts as loaded when data.size equals size; a
// loaded entry's data is followed by one zero byte (not counted in its size).
struct emb_package_entry {
  emb_str512 name;  // at most 511 characters; name.size counts the NUL
  uint64_t offset;  // absolute position of the data in the package file
  uint64_t size;  // bytes of data
  emb_stream data;  // owned; empty until the entry is read or filled by its writer
};

struct emb_package {
  uint32_t tag;  // object tag of type 6 (package)
  emb_stream path;  // the file path, NUL-terminated
  emb_package_header header;
  uint32_t inventory_magic;  // EMB_PACKAGE_INVENTORY_MAGIC
  uint32_t entry_count;  // as stored by the last read; the writers set it to the number of entries
  emb_storage_map<emb_package_entry> entries;  // by XXH64 of the name, in insertion order
  uint64_t loaded_size;  // bytes taken in by the last read
  emb_stream *memory;  // owned, tagged stream: the whole package's bytes after a read
  uint32_t flags;  // emb_package_flags
  // Inventory records the last read skipped as damaged (an entry beyond the
  // data, a name of length 0 or longer than 512 bytes, 512 name bytes without
  // a NUL) or found cut off by the end of the data, and the first one's name
  // as far as it could be read, for the caller's report.
  uint32_t damaged_entries;
  emb_str512 first_damaged_name;
};
