// Emberloom runtime: loading, saving and validating effect libraries.
//
// A library is stored in one of two forms:
//
//   package  one file (".emb") of named entries: "data.txt" (the library
//            text, emberloom/library_text.h), "stats.struct" (emb_library_stats),
//            one entry per image holding the image file's bytes under the
//            name its image line gives, and entries of the editor's own
//            ("animation_profiles.txt", notes) that the loaders do not read.
//            The package header's file version is the library's format
//            version, its library-version word the library's library_version.
//   folder   a folder holding "effects.txt" (the same text) and a sub-folder
//            "shapes" with one file per image. The first line of
//            "effects.txt" must be the library version line; the format
//            version is the "file_version=" line right after it (0 when
//            absent), both within the first 255 bytes.
//
// The loaders always hand back a library (null only when not even an empty
// library could be made: no runtime context, or memory exhausted). What went
// wrong is kept in the library's emb_error_flags (emb_GetLibraryErrorStatus)
// and reported once through the runtime's message callback as an "Emberloom
// tip". Library files come from users and from other people: a damaged file
// gives flags and an empty or partial library, never a crash. A damaged
// package entry (its data beyond the end of the file, a broken name) is left
// out with embErrorCode_data_could_not_be_loaded and a tip that names it, and
// everything else loads. Image names
// read from a file are never turned into paths outside the library's
// "shapes" folder.
//
// Saving writes every file beside its target and moves it into place only
// after every write, the flush and the close succeeded, so a failed save
// reports failure and leaves the library already on disk as it was.
//
// None of these take locks: load into a new library on any thread, and save a
// library only while nothing edits it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emberloom/images.h"
#include "emberloom/library.h"
#include "emberloom/strings.h"

// ---------------------------------------------------------------------------
// Saved statistics

// "stats.struct" of a package: 72 bytes, little-endian. Counted over the
// whole descriptor tree, hidden descriptors included.
struct emb_library_stats {
  uint32_t root_count;  // effects and folders in the root list
  uint32_t emitter_count;  // particle emitters (with a parent)
  uint32_t ribbon_emitter_count;  // ribbon emitters (with a parent)
  uint32_t reserved;  // 0
  uint32_t image_count;  // images in the library's image map
  uint8_t zero[52];
};
static_assert(sizeof(emb_library_stats) == 72, "stats.struct is 72 bytes");
static_assert(offsetof(emb_library_stats, image_count) == 16, "stats.struct layout");

// ---------------------------------------------------------------------------
// Loading

// Loads a package file, or a folder library when the path names a folder.
// Only regular files are read (a FIFO or a device never blocks a load). A
// folder library's image files are read only from regular files in its
// "shapes" folder: a symbolic link there (or in the place of "shapes") is not
// followed, and a tip names it; the image is missing as with no file.
// The shape loader is called once per image whose bytes were found (it stores
// the host's handle in the image record); the shape-data callback is kept in
// the library for its GPU shape table. Both may be null. The library's file
// path becomes `file_name`.
emb_effect_library *emb_LoadEffectLibrary(const char *file_name, emb_shape_loader shape_loader,
                                          emb_shape_data_callback shape_data_callback, void *user_data);

// As emb_LoadEffectLibrary for the bytes of a package held in memory. The
// bytes are copied: the caller keeps its buffer. The tips name the library
// "loaded from memory"; its file path stays empty.
emb_effect_library *emb_LoadEffectLibraryFromMemory(const void *data, uint64_t size, emb_shape_loader shape_loader,
                                                    emb_shape_data_callback shape_data_callback, void *user_data);

// 0 when the path is a loadable library, else load-error flags. A folder is
// checked by its "effects.txt" version lines (its shapes are not looked at); a
// package by its header and inventory, and 0x2 when it has no readable
// "data.txt". Nothing is loaded into a library and no tip is given.
uint32_t emb_ValidateEffectLibraryFile(const char *path);

// ---------------------------------------------------------------------------
// Saving

// Hands the saving code the file bytes of one of the library's images (the
// PNG or KTX2 file its hash was taken of). The bytes must stay valid until
// the save returns. Return false when the host has none; the save then fails.
typedef bool (*emb_shape_bytes_callback)(const emb_image_data *image, const void **bytes, uint64_t *size,
                                         void *user_data);

// Saves the library as a package at `file_name` (file version 7, the
// library's library_version in the header): "data.txt", "stats.struct" and
// one entry per image. Hidden descriptors (deleted in the editor) are left
// out. An image whose file name cannot be stored as it is (a name that is not
// a plain file name, or one another image of the library already uses) is
// given a unique file name in the library's file-info record first. False,
// with a message and the old file untouched, when the text could not be made,
// an image's bytes could not be had or the file could not be written whole.
// A symbolic link at `file_name` is replaced by the package, never written
// through, and a tip names it.
bool emb_SaveEffectLibrary(emb_effect_library *library, const char *file_name, emb_shape_bytes_callback shape_bytes,
                           void *user_data);

// Saves the library as a folder library: "effects.txt" and the image files in
// "shapes" (both created when missing). A folder that holds files but no
// Emberloom "effects.txt" is refused, so that a save never overwrites
// unrelated files; other files in the folder are left alone. Every file is
// written beside its target first; the targets are replaced only when all of
// them were written (the image files first, "effects.txt" last). A symbolic
// link in the folder where a file (or the "shapes" folder) goes is replaced,
// never written through, and a tip names it. False, with a message and the
// old files untouched, on any failure.
bool emb_SaveEffectLibraryFolder(emb_effect_library *library, const char *folder, emb_shape_bytes_callback shape_bytes,
                                 void *user_data);

// The package bytes emb_SaveEffectLibrary would write, in a new stream that
// the caller destroys (emb_stream::Destroy); null on failure.
emb_stream *emb_SaveEffectLibraryToMemory(emb_effect_library *library, emb_shape_bytes_callback shape_bytes,
                                          void *user_data);

// ---------------------------------------------------------------------------
// Effect templates

// Takes the template out of its library's template list (when that library
// is live; the list's order is not kept), releases what it holds
// (emb_ResetEffectTemplate) and frees it. Pointers that are not templates are
// ignored.
void emb_FreeEffectTemplate(emb_effect_template *effect_template);

// Releases a template's overrides (its override map and its copied
// descriptor tree with their library records) and empties its two buffers;
// the template itself stays registered.
void emb_ResetEffectTemplate(emb_effect_template *effect_template);
