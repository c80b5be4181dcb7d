// The package container's operations (see emberloom/package.h for the file
// layout and the records).
//
// Package files come from users and from other people, so the reader treats
// them as outside input: the header and every inventory record are checked
// against the bytes actually read before anything is trusted or allocated. A
// damaged entry is left out and the rest of the package stays readable; only an
// inventory that cannot be walked is refused as a whole. Saving writes a new
// file beside the target and renames it over the old one only after every byte,
// the flush and the close succeeded, so a failed save leaves the old file as it
// was.
//
// Reader results are emb_error_flags bits: 0 on success, else one of
// 0x2   embErrorCode_data_could_not_be_loaded  read, but damaged inventory
//       records were skipped: an entry whose offset plus size lies beyond the
//       data, a name length of 0 or above 512, 512 name bytes without a NUL.
//       Those entries read as absent; the package counts them in
//       damaged_entries and keeps the first one's name. Of two records with
//       one name the later wins, unless it is damaged: then the earlier stays.
// 0x40  embErrorCode_unable_to_read_file  nothing read (missing, unreadable,
//       not a regular file, or empty; no memory)
// 0x80  embErrorCode_wrong_file_size      shorter than the 64-byte header
// 0x100 embErrorCode_invalid_format       header magic is not "EMB!"
// 0x200 embErrorCode_no_inventory         inventory offset beyond the data
// 0x400 embErrorCode_invalid_inventory    inventory magic wrong
// A name stored without its NUL is the name all the same (it is read into a
// zeroed field). A stored count above the records present ends the inventory
// where the data ends; it is not damage. Data that ends inside a record (a
// cut file) ends the inventory there too: the records before it stand and the
// read gives 0, and the cut record is counted in damaged_entries, so that the
// library loaders report it (0x2) and name it.
#pragma once

#include <cstdint>

#include "emberloom/package.h"

// Object tag of a package: type 6.
constexpr uint32_t emb__package_tag = emb__make_object_tag(emb_object_package);

// A new, empty package for writing or for a read: header "EMB!", file version
// 7, inventory offset 64, "INV!", no entries, the path copied (null counts as
// ""), an empty memory stream. Null when an allocation failed.
emb_package *emb__create_package(const char *path);

// Frees every entry's data, the entry map, the memory stream, the path and the
// package itself. Null is ignored.
void emb__free_package(emb_package *package);

// Stores a copy of the entry under the XXH64 of its name (name.size - 1 bytes;
// none when name.size is 0), replacing and freeing an entry of the same name,
// and adds one to entry_count. The entry's size becomes its data size, so the
// stored entry counts as loaded; the writers set offsets. On success the
// entry's data buffer belongs to the package; false (nothing changed, the data
// still the caller's) when the package is null or the map could not grow.
bool emb__add_entry_to_package(emb_package *package, const emb_package_entry *entry);

// Adds an entry named `name` (cut to 511 characters) holding a copy of the
// bytes. False when the package is null or an allocation failed.
bool emb__add_package_data(emb_package *package, const char *name, const void *bytes, uint64_t size);

// Whether an entry of that name (up to its NUL) is in the package. Reads nothing.
bool emb__file_in_package(const emb_package *package, const char *name);

// The entry of that name with its data loaded, or null when it is absent or
// its bytes could not be had (the entry then stays unloaded and a later call
// tries again). Both read forms take entry data from the bytes of the last
// read, held in the package's memory stream; the file is not opened again, so
// neither a file replaced since nor a changed path alters what an entry holds.
// The pointer stays valid until the package is changed or freed; the package
// keeps ownership.
emb_package_entry *emb__get_package_entry(emb_package *package, const char *name);

// Reads the whole file into the package's memory stream and parses its header
// and inventory (see the result flags above); on success the package's path
// becomes the file name. The in-memory flag is cleared. The entries the
// package held before are freed first; after a refused read it holds none.
uint32_t emb__load_package_file(const char *file_name, emb_package *package);

// As emb__load_package_file for bytes already in memory: the stream (which may
// be the package's own memory stream) is copied into the memory stream; the
// in-memory flag is set; the path is not changed.
uint32_t emb__load_package_stream(const emb_stream *stream, emb_package *package);

// Writes the package to its path: every entry not yet loaded is loaded first,
// then the layout is set (entries in insertion order from offset 64, sizes
// from their data, the inventory after them, entry_count = number of entries),
// and the bytes go to a new file beside the target (a symbolic link under the
// name is replaced, never followed)
// that replaces it only when every write, the flush and the close succeeded.
// The replaced file's permissions are kept. False, with errno set and the old
// file untouched, when the path is empty, a magic is wrong, an entry could not
// be loaded or has a name length outside 1..512, or writing failed.
bool emb__save_package_file(emb_package *package);

// The same bytes in a new tagged stream of exactly the package's size (72 for
// an empty package), its position at the end; the caller destroys it. Null
// when a magic is wrong, an entry could not be loaded or has a bad name
// length, or an allocation failed.
emb_stream *emb__save_package_stream(emb_package *package);

// ---------------------------------------------------------------------------
// Shared between the package's source files.

// Size in bytes of the package as the writers lay it out now.
uint64_t emb__package_written_size(const emb_package *package);

// Loads the entry's data from the bytes of the package's last read. False,
// with the entry left unloaded, when they could not be had.
bool emb__load_package_entry_data(emb_package *package, emb_package_entry *entry);

// Frees the data of every entry and empties the entry map.
void emb__clear_package_entries(emb_package *package);

// Whether a stored name is well formed: 1..512 bytes ending in its NUL.
bool emb__package_name_is_valid(const emb_package_entry *entry);
