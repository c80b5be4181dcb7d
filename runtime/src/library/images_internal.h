// Internal view of images and GPU shapes: the header probes, registration of
// an image's file size, the folder loader of shape files, find by name,
// replacement of an image's data, the GPU shape table build and the binding of
// emitters to image records.
//
// Header fields read (everything else in these formats is the host's):
//   PNG   bytes 0-7 signature 89 50 4E 47 0D 0A 1A 0A; 16-19 and 20-23 IHDR
//         width and height (big-endian); 25 IHDR colour type
//   KTX2  bytes 0-11 identifier AB 4B 54 58 20 32 30 BB 0D 0A 1A 0A; 12-15
//         vkFormat; 20-23 and 24-27 pixelWidth and pixelHeight; 32-35
//         layerCount, 0 read as 1 (little-endian). Every array layer is one
//         animation frame. Accepted vkFormats: 139/140 BC4, 141/142 BC5,
//         145/146 BC7.
//
// Image names and frame counts come from library files and are treated as
// outside input: a name is used as a file name inside the library's "shapes"
// folder only when emb__is_safe_shape_name accepts it, and a frame count is
// held to 0 .. emb_max_image_frames (emb__image_frame_total) wherever it drives
// a loop or an allocation.
//
// None of these take locks; a library's images change only on the thread that
// owns the library, and the replacement waits for every stage's update first.
#pragma once

#include <cstdint>

#include "emberloom/images.h"
#include "emberloom/package.h"

struct emb_stage;

// ---------------------------------------------------------------------------
// Header probes

enum emb_image_file_kind : uint32_t {
  embImageFile_unknown = 0,
  embImageFile_png = 1,
  embImageFile_ktx2 = 2,
};

// What the header probes found. Fields a probe could not reach are 0.
struct emb_image_header {
  uint32_t kind;  // emb_image_file_kind
  uint32_t width;  // whole file (sprite sheet) width in pixels
  uint32_t height;
  uint32_t layers;  // KTX2 layerCount with 0 read as 1; 1 for a PNG
  uint32_t color_type;  // PNG IHDR colour type (needs 26 bytes)
  uint32_t vk_format;  // KTX2 vkFormat (needs 16 bytes)
  uint8_t has_size;  // width and height were inside the bytes (PNG 24, KTX2 36 bytes)
  uint8_t has_format;  // colour type or vkFormat was inside the bytes (PNG 26, KTX2 16 bytes)
};

// Probes the bytes: a PNG signature needs 8 bytes, a KTX2 identifier 12; the
// sizes and formats are filled when the bytes reach them. Null bytes give
// kind unknown.
emb_image_header emb__probe_image_header(const void *bytes, uint64_t size);

// 1 ("RGBA") when the bytes begin with the PNG signature (at least 8 bytes),
// else 5 ("RGBA (raw)"). For images stored without a format.
uint32_t emb__detect_image_format(const void *bytes, uint64_t size);

// The ImageFormat replacement bytes would get, 0 when they are unusable. An
// image is alpha-kind when its current format is 4 or 6. A PNG of at least 26
// bytes: colour type 0 gives 4 when alpha-kind else 3, colour type 4 gives 2,
// any other 1. Otherwise a KTX2 of at least 16 bytes: vkFormat 139/140 give 6
// when alpha-kind else 7, 141/142 give 8, 145/146 give 9, any other 0.
uint32_t emb__reimport_shape_format(const void *bytes, uint64_t size, uint32_t current_format);

// ---------------------------------------------------------------------------
// Names and frame counts read from files

// Whether a name read from a library file may name a file in the library's
// "shapes" folder: 1 to 255 bytes, no '/' or '\', no "..", no control byte (below
// 0x20, or 127) and no drive prefix ("C:"). length 0 means up to the NUL.
bool emb__is_safe_shape_name(const char *name, uint32_t length);

// Number of GPU shape records (animation frames) an image's stored frame count
// stands for: 0 for a count that is not above 0 (NaN included), else the count
// held to emb_max_image_frames and rounded up, so that a loop over the frames
// runs while i < count.
uint32_t emb__image_frame_total(float frame_count);

// ---------------------------------------------------------------------------
// Registration and lookup

// Registers the whole-file size of an image under its hash in the library's
// file-info map, replacing an earlier record of that hash: the name (at most
// 255 characters; null gives ""), then the width and height from a PNG header
// (at least 24 bytes and the signature) or a KTX2 header (at least 36 bytes and
// the identifier), else 0 and 0. The stored record, or null when the library
// is null or the map could not grow.
emb_image_file_info *emb__record_shape(emb_effect_library *library, uint64_t hash, const char *name, const void *bytes,
                                       uint64_t size);

// Stores an image record in the library's image map under record->hash
// (replacing an image of that hash) and rebinds every emitter, since the map's
// records may have moved. The stored record, or null when the library is null
// or the map could not grow (the map and the bindings are then unchanged).
emb_image_data *emb__add_shape(emb_effect_library *library, const emb_image_data *record);

// The first image in map order whose name, or the name registered for its
// file, matches the part of `name` after its last '/' or '\' (ASCII case
// ignored). Null when none does.
emb_image_data *emb__find_shape_by_name(emb_effect_library *library, const char *name);

// Points every particle emitter and ribbon emitter of the library and of its
// templates at the image record its spawn controls' "image_hash" names, or at
// nothing when the library does not hold that image (or the emitter has no
// spawn controls). Only the pointers change. Call after every change that
// inserts into or removes from the image map.
void emb__rebind_library_shapes(emb_effect_library *library);

// ---------------------------------------------------------------------------
// Folder libraries

// Adds the image files of a folder library to the package: the images block of
// the library text (between the block codes 16776966 and 16776967) names them,
// one image line each, and they are read from folder/shapes/<name>. A line with
// fewer than 6 fields, a name that is not a safe shape name, a name the
// package already holds, a path longer than 511 bytes, or a file that cannot be
// opened or read whole or is empty sets the result 8
// (embErrorCode_error_loading_shapes) and the scan goes on. Returns 0 or 8 (8
// also for a null or empty folder, a null package or null text).
uint32_t emb__add_folder_shapes_to_package(const char *folder, emb_package *package, const emb_stream *effects_text);

// ---------------------------------------------------------------------------
// Replacement

// emb_ReimportShape for an image record of the library (an element of its
// image map; any other pointer gives 0x800).
uint32_t emb__reimport_shape(emb_effect_library *library, emb_image_data *image, const void *bytes, uint64_t size,
                             uint32_t allow_layout_change, uint32_t frame_count, emb_shape_loader shape_loader,
                             emb_shape_release_callback release_callback, void *user_data);

// ---------------------------------------------------------------------------
// GPU shape tables

// Rebuilds the table from the images in map order: an image of frame count
// exactly 1 gives one record, any other emb__image_frame_total(count) records
// (none for 0); each image's first GPU shape index is the index of its first
// record (the running index where it has none). Every record is zeroed, gets
// the frame size and the (held) frame count, and is passed with its frame
// index to the callback when both the callback and the image's host handle are
// set. False, with the table empty and every first index 0, when the table
// could not hold the records (or is not a live table).
bool emb__build_gpu_shapes(emb_storage_map<emb_image_data> *images, emb_gpu_shapes *shapes,
                           emb_shape_data_callback callback);

// ---------------------------------------------------------------------------
// Defined by the stage code (stage/effect_reload.cpp): resets in place every
// active effect instance of the stage whose library is `library`, whose descriptor carries
// the effect-descriptor tag and whose tree draws the image (reload of the
// effect instance), after the image's frame count changed. The caller holds
// the stage (emb_library_hold).
void emb__reload_stage_effects_using_image(emb_stage *stage, const emb_effect_library *library, uint64_t image_hash);
