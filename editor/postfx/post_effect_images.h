// Placement of the pictures the image effects draw (image mask, image layer):
// the image of an effect, its animation frame, its drawn size by fit mode and
// scale, and the frame-to-image transform block at the head of both passes'
// push constants, with the two passes' own values after it. Main thread only.
#pragma once

#include <cstdint>

#include "postfx/post_effects.h"

namespace emb_editor {

struct Editor;
struct ImageEntry;
struct CollectionImage;

// Bytes of the image-transform block that begins both image passes' push
// constants.
inline constexpr uint32_t kPostEffectImageBlockSize = 52;

// The effect's image when its entry has a GPU image with at least one frame;
// otherwise null.
ImageEntry *FindPostEffectImage(Editor *editor, const PostEffect &effect);

// The frame for a frame value: floor(n v + 0.0001) modulo n when n > 1 and
// v > 0, else 0 (so 1 is one run through all frames).
uint32_t PostEffectImageFrameAt(float value, uint32_t frame_count);

// The drawn size in frame pixels of the image's frame (0 counts as 1) in a
// frame of fw x fh: "Fit", "Fill", "Stretch" or "Native Size", times the
// scale, each side at least 0.001.
void PostEffectImageSize(const PostEffect &effect, const CollectionImage *image, float frame_width, float frame_height,
                         float scale, float *width, float *height);

// The transform block for the effect at position (x, y) in frame units, the
// scale and the rotation in degrees, and the frame value. Image index -1
// (the frame passes through) when the effect has no usable image; then the
// result is false.
bool BuildPostEffectImageTransform(Editor *editor, const PostEffect &effect, uint32_t input_index,
                                   uint32_t output_index, float frame_width, float frame_height, float x, float y,
                                   float scale, float degrees, float frame_value,
                                   uint8_t block[kPostEffectImageBlockSize]);

// The push constants of an image mask (64 bytes) or image layer (76 bytes)
// pass for an output of W x H from the evaluated curves; `rendered_index` is
// the storage index of the frame as rendered before the chain, -1 when the
// pass cannot read it. The size, or 0 for any other type.
uint32_t MakePostEffectImagePushConstants(Editor *editor, const PostEffect &effect, const float params[10],
                                          uint32_t input_index, uint32_t output_index, uint32_t width, uint32_t height,
                                          int32_t rendered_index, uint8_t out[128]);

// The alpha ([0]) and colour ([1]) bounds of every frame of an image, four
// floats a frame {u_min, v_min, u_max, v_max} in the frame's own 0..1
// coordinates; an empty frame has {1, 1, 0, 0}.
struct PostEffectImageBounds {
  emb_vector<float> rects[2];
};

// The cached bounds of the entry's image (by its hash), built on first use:
// whole-frame bounds for every frame when the image cannot be decoded. Null
// when memory ran out.
const PostEffectImageBounds *GetPostEffectImageBounds(const ImageEntry &entry);
// Frees every cached record and the cache (editor shutdown).
void FreePostEffectImageCache();

// The integer rectangle {x, y, width, height} of a frame of fw x fh that the
// qualifying image masks of the stack (enabled, not inverted, image found,
// amount at least 1 at each of the n sampled times) can show: true with the
// intersection of their areas, false when no mask qualifies.
bool ComputePostEffectMaskCrop(Editor *editor, const PostEffectStack *stack, uint32_t frame_width,
                               uint32_t frame_height, uint32_t frame_count, int32_t rect[4]);

// Clears the 64-byte image name, then copies at most 63 characters of the
// name when one is given.
void SetPostEffectShapeName(PostEffect *effect, const char *name);

// For every effect of the stack (all of them) of a catalogue type with an
// image whose image hash is old_hash: the new hash and, when a name is given,
// the new name (at most 63 characters). Used after an image is renamed (same
// hash, new name) or replaced by another (its hash and name).
void ReplacePostEffectShapeHash(PostEffectStack *stack, uint64_t old_hash, uint64_t new_hash, const char *name);

}  // namespace emb_editor
