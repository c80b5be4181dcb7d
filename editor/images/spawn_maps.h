// Bitmap spawn maps and the rewrite of an image's hash.
//
// An emitter of emission type Bitmap (11) spawns from a grid of 8-bit weights
// made from one frame of its source image ("spawn_map_source_hash",
// "spawn_map_source_frame", "spawn_map_resolution", "spawn_map_threshold",
// "spawn_map_channel"); the library keeps each grid once under its own hash.
//
// When an image gets new bytes (a conversion, a merge, a reload), every
// reference to its old hash follows: the emitters' images and spawn-map
// sources, the maps made from it, the history's snapshot lines, the post
// effects of the export profiles, and the emitters' shape bindings.
//
// Main thread; every change of the library's maps first waits for the
// preview stage's update (ImageLibraryHost::WaitForPreviewStage).
#pragma once

#include <cstdint>
#include <string>

#include "images/image_library.h"

namespace emb_editor {

// The weight grid of a record's settings, built from the image library's
// source image: gw x gh cells, gw, gh in 1 .. resolution along the longer
// side (never more than the frame). False when the source, its bytes or the
// frame are missing or do not decode.
bool BuildSpawnMapCells(ImageLibrary &images, const emb_spawn_controls &controls, std::vector<uint8_t> *cells,
                        uint32_t *width, uint32_t *height);
// Builds (or finds) the map for the record's settings; 0 on failure.
uint64_t BuildBitmapSpawnMap(ImageLibrary &images, const emb_spawn_controls &controls);
// Rebuilds every map made from the image; maps no record uses any more go.
void RebuildSpawnMapsForImage(ImageLibrary &images, uint64_t image_hash);
// Removes map `map_hash` when no record uses it.
void ReleaseSpawnMap(ImageLibrary &images, uint64_t map_hash, uint64_t image_hash);
// Rebuilds the maps the particle emitters below `root` name but the library lacks.
void RestoreEffectSpawnMaps(ImageLibrary &images, emb_effect_descriptor *root);
// Rewrites every reference to image `a` as `b`.
void ReplaceImageHash(ImageLibrary &images, uint64_t a, uint64_t b, CollectionImage *old_image,
                      CollectionImage *new_image, ImageFormat format);
// Replaces whole lines "key=a" of the text by "key=b"; true when any was.
bool ReplaceKeyValueInText(std::string &text, const char *key, uint64_t a, uint64_t b);
// Whether the descriptor or a descendant is an emitter drawing the image.
bool DescriptorUsesImage(const emb_effect_descriptor *descriptor, uint64_t hash);

}  // namespace emb_editor
