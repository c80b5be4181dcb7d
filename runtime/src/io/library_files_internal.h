// Internal view of loading, saving and validating libraries (see
// emberloom/library_files.h for the two stored forms): folder libraries read
// into packages, the version lines of a folder's "effects.txt", the load tips,
// the saved statistics record, the package a save writes, and effect
// templates.
#pragma once

#include <cstdint>

#include "emberloom/library_files.h"
#include "emberloom/package.h"

// Load-error bits that stop a load before the library text is read: the
// package (or folder) could not be read at all.
inline constexpr uint32_t emb_unreadable_library_flags =
    embErrorCode_incorrect_package_format | embErrorCode_unable_to_open_file | embErrorCode_unable_to_read_file |
    embErrorCode_wrong_file_size | embErrorCode_invalid_format | embErrorCode_no_inventory |
    embErrorCode_invalid_inventory;  // 0x7E1
static_assert(emb_unreadable_library_flags == 0x7E1, "the bits that stop a load");

// ---------------------------------------------------------------------------
// Folder libraries

// Reads the version lines at the start of folder/"effects.txt" (at most its
// first 255 bytes): it must begin with "library_version=" and a decimal
// number; the file version is the number of a "file_version=" line directly
// after a line feed, 0 when there is none. Returns 0, 0x10000 (no
// "effects.txt", or it is unreadable or empty) or 0x20000 (it does not begin
// with "library_version="). Either output may be null; they are written only
// on success. Numbers too large for 32 bits are held at 0xFFFFFFFF.
uint32_t emb__folder_library_versions(const char *folder, uint32_t *file_version, uint32_t *library_version);

// Builds a package from a library folder: its header gets the folder's
// versions, an entry "data.txt" the whole of "effects.txt" (empty when it
// could not be read), and with images every image file its images block names
// from the "shapes" sub-folder (emb__add_folder_shapes_to_package). The
// package then counts as read in memory and its path is the folder. Returns
// 0x20 (not a folder), the result of emb__folder_library_versions when that is
// not 0 (nothing added then), else 0 or 0x8 (an image file could not be
// added).
uint32_t emb__load_package_folder(const char *folder, emb_package *package, bool with_images);

// ---------------------------------------------------------------------------
// Tips

// Sends the load tips for the flags: the older-format tip for 0x800, then one
// tip naming every other flag of the load-error table (not 0x40000).
void emb__tip_library_errors(const char *name, uint32_t flags);

// The flag names the tip uses, joined with ", " in table order, into `out`
// (at most 511 characters). Returns the number of names written.
uint32_t emb__library_error_names(uint32_t flags, emb_str512 *out);

// ---------------------------------------------------------------------------
// Saving

// Fills the record ("stats.struct") from the library and returns it.
emb_library_stats *emb__count_library_stats(emb_library_stats *record, const emb_effect_library *library);

// Adds a saved library to a package: "data.txt" (the library text without
// its NUL), "stats.struct" and one entry per image (the bytes from the
// callback, under the name the image line gives), and sets the header's file
// version to 7 and its library version. Entries the caller added before (the
// editor's own files) stay. Image file names that could not be stored (not a
// plain file name, or already used by another image, ignoring case) are
// renamed first in the library's file-info records. False, with a message,
// when the text could not be made, an image's bytes could not be had or
// memory ran out; the package may then hold some of the entries.
bool emb__add_library_to_package(emb_effect_library *library, emb_package *package,
                                 emb_shape_bytes_callback shape_bytes, void *user_data);

// Gives every image of the library a file name that a package entry and a
// file in the "shapes" folder can have, unique among the images ignoring
// case: names that are not are replaced, in the image's file-info record, by
// a sanitised name with the image hash in it. False when memory ran out.
bool emb__make_library_image_names_storable(emb_effect_library *library);

// ---------------------------------------------------------------------------
// Effect templates

// A template registered on a library: a copy of one of the library's effects
// with the settings a game overrides for it. The copied tree belongs to the
// template; its records live in the library's record arrays.
struct emb_effect_template {
  emb_object_tag tag;  // type 7
  emb_effect_library *library;  // the library whose template list holds it
  emb_effect_descriptor *effect;  // copied effect with the overrides applied; null when none
  emb_storage_map<uint32_t> overrides;  // emitter path hash -> index of its record in emitter_overrides
  emb_buffer emitter_overrides;  // per-emitter override records
  emb_buffer effect_overrides;  // per-effect override records
};

inline constexpr emb_object_tag emb_effect_template_tag = emb__make_object_tag(emb_object_effect_template);

// A new, empty template registered on a live library (appended to its
// template list), or null when the library is not live or memory ran out.
emb_effect_template *emb__create_effect_template(emb_effect_library *library);

// The template's copied effect, emb__effect_template_descriptor, is declared
// in lookup/lookup_internal.h, whose lookup rebuild reads it.
