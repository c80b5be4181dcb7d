// Emberloom runtime: images and GPU shapes.
//
// A library keeps the images its particles draw in its image map, keyed by the
// XXH64 (seed 0) of each image's file bytes (emb_image_data, library.h), and
// the whole-file size of each image in a second map under the same key
// (emb_image_file_info). The runtime never decodes pixels: it reads only the
// PNG and KTX2 header fields that tell size, layer count and channel format,
// and hands the bytes to the host's shape loader, which decodes them and keeps
// its own handle in the record's host_image.
//
// For drawing, a GPU shape table (emb_gpu_shapes) holds one 48-byte record per
// animation frame of every image, in image-map order; each image remembers the
// index of its first record. Tables are rebuilt whole after a change of
// images, frame counts or host handles, never edited in place.
//
// Emitters are bound to their image through the "image_hash" of their spawn
// controls. Their image pointer is a binding into the image map that any
// insertion or removal may move, so whatever changes the map rebinds every
// emitter afterwards (emb__rebind_library_shapes, library/images_internal.h).
//
// The internal operations (header probes, registration, the folder loader of
// shape files, find by name, replacement) are in library/images_internal.h.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// Most animation frames one image may have. Frame counts read from library
// files and image headers are held to this before anything loops over them or
// allocates for them.
inline constexpr uint32_t emb_max_image_frames = 4096;

// The host's shape loader: decodes the bytes of the named image and stores its
// own handle in image->host_image. Called once per image a library loads and
// for the new bytes of a replaced image.
typedef void (*emb_shape_loader)(const char *file_name, emb_image_data *image, const void *bytes, uint64_t size,
                                 void *user_data);

// Called after an image's data was replaced, with a copy of the record as it
// was before, when that record had a host handle: the host frees what the
// handle owns.
typedef void (*emb_shape_release_callback)(const emb_image_data *old_image, void *user_data);

// Result bits of emb_ReimportShape. Success is replaced (0x8) or replaced with
// the GPU shape table rebuilt (0x88), plus frame_count_changed and
// layout_changed where they apply; 0 means the bytes and layout were already
// those of the image and nothing was done. Every failure is one bit alone and
// changes nothing.
enum emb_reimport_result : uint32_t {
  embReimport_unchanged = 0,
  embReimport_replaced = 0x8,
  embReimport_invalid_data = 0x10,  // no bytes, or neither a PNG nor a KTX2 of an accepted format
  embReimport_gpu_shapes_rebuilt = 0x80,  // with replaced: the library's GPU shape table was rebuilt
  embReimport_frame_count_changed = 0x100,  // with replaced
  embReimport_no_such_image = 0x800,  // no image of that name in the library
  embReimport_duplicate_image = 0x1000,  // another image of the library already has these bytes
  embReimport_layout_mismatch = 0x2000,  // the bytes fit no frame layout, or the layout would change unasked
  embReimport_layout_changed = 0x4000,  // with replaced: the frame size or frame count changed
};

// Replaces the data of the library's image whose name matches `name` (the
// part after the last '/' or '\', compared ignoring ASCII case with the
// image's name and with the name registered for its file) by the bytes of a
// PNG or KTX2 file. Bit 0 of allow_layout_change lets the frame size or count
// change; frame_count 0 keeps the image's count where the new size allows,
// another value asks for that many frames (and allows the change). The shape
// loader, when given, is called for the new bytes; the release callback, when
// given, for the old record if it had a host handle. Before it changes
// anything it waits for the update of every stage that plays the library,
// and holds those stages until it returns (the callbacks must not update
// them). Returns emb_reimport_result bits.
uint32_t emb_ReimportShape(emb_effect_library *library, const char *name, const void *bytes, uint64_t size,
                           uint32_t allow_layout_change, uint32_t frame_count, emb_shape_loader shape_loader,
                           emb_shape_release_callback release_callback, void *user_data);

// Rebuilds the library's GPU shape table from its images with the library's
// shape-data callback (library->shape_callback), advances the table's version
// and rewrites every emitter's shape index in its particle properties. Holds
// every stage that plays the library meanwhile, as emb_ReimportShape does.
void emb_UpdateLibraryGPUShapes(emb_effect_library *library);

// ---------------------------------------------------------------------------
// GPU shape tables (emb_CreateGPUShapes and emb_FreeGPUShapes are in
// library.h). Every operation ignores a pointer that is not a live table.

// Appends a copy of one record. False when the table could not grow.
bool emb_AddGPUShape(emb_gpu_shapes *shapes, const emb_gpu_shape *shape);
// Empties the table and keeps its storage.
void emb_ClearGPUShapes(emb_gpu_shapes *shapes);
// The first record (null when the table has no storage), the record count and
// the byte size of the records (count x 48).
emb_gpu_shape *emb_GetGPUShapeBuffer(emb_gpu_shapes *shapes);
uint32_t emb_GetGPUShapeCount(const emb_gpu_shapes *shapes);
uint32_t emb_GetGPUShapeSizeInBytes(const emb_gpu_shapes *shapes);
// The table's shape-data change counter: it advances each time the table is
// released and again each time it is rebuilt with records, so a renderer that
// remembers it knows when to upload the table again.
uint32_t emb_GetGPUShapesVersion(const emb_gpu_shapes *shapes);
