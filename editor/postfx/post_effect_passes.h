// The post-effect chain as frame-graph passes: a stack of post effects turned
// into compute passes that run on a rendered frame (premultiplied alpha in,
// straight alpha through the effects, back to premultiplied or a mask view
// out). Two targets: slot 0 is the Animation view's sprite sheet (filled every
// frame by the main frame-graph build), slot 1 the sprite-sheet export's frame
// renderer. The graph is cached under a key holding the stack hash and the
// glow mip count; every other value is read by the pass tasks as they run, so
// editing a value never rebuilds the graph. Main thread only.
#pragma once

#include <cstdint>

#include "orzo.h"
#include "postfx/post_effects.h"

namespace emb_editor {

struct Editor;

inline constexpr uint32_t kPostEffectTargetCount = 2;
inline constexpr uint32_t kPostEffectTargetAnimationView = 0;
inline constexpr uint32_t kPostEffectTargetExport = 1;
// Records 0 to 63 are the effect passes in chain order, 64 the conversion to
// straight alpha, 65 the final conversion.
inline constexpr uint32_t kPostEffectPassRecords = 66;
inline constexpr uint32_t kPostEffectToStraightRecord = 64;
inline constexpr uint32_t kPostEffectFinalRecord = 65;

// What one view runs the chain on.
struct PostEffectTarget {
  const PostEffectStack *stack = nullptr;  // null runs none
  const char *input_name = nullptr;  // the rendered frame (premultiplied alpha)
  const char *output_name = nullptr;  // receives the result
  float time = 0;  // 0..1: every curve is evaluated here
  bool has_stack = false;
  bool mask_view = false;  // the output is the mask view ("Post FX Mask")
  bool seamless = false;  // the sheet tiles: edge-reading passes wrap around
  int32_t background_mode = 0;  // 0 none, 1 flat colour, 2 checkerboard
  float background_colour[3] = {};
};

// The user data of one pass task.
struct PostEffectPassRecord {
  Editor *editor = nullptr;
  uint32_t record_index = 0;
  uint32_t target_index = 0;
};

// The chain's state in the editor object: the targets, their pass records and
// the start-up objects (compute objects, the wrap sampler, the name tables).
struct PostEffectState {
  PostEffectTarget targets[kPostEffectTargetCount];
  PostEffectPassRecord records[kPostEffectTargetCount][kPostEffectPassRecords];
};

// Start-up: the post effects' shaders and compute objects, the wrap sampler
// and the pass records (after the rendering context exists).
void CreatePostEffectPipelines(Editor *editor);
// Frees what CreatePostEffectPipelines made.
void DestroyPostEffectPipelines(Editor *editor);

// The sum of the pass counts of the enabled effects (type below 24) among the
// first 16 of the stack; 0 for null.
uint32_t CountPostEffectPasses(const PostEffectStack *stack);
// True when the target needs the chain: mask view on, a background, or a
// stack with at least one pass.
bool PostEffectTargetActive(const PostEffectTarget &target);
// The glow images' mip count for a frame size: 0 without an enabled glow, 1
// below 2 pixels, else the bit length of min(width, height), at most 6.
uint32_t PostEffectBloomMipCount(const PostEffectStack *stack, uint32_t width, uint32_t height);
// The 64-bit hash of which of the first 16 effects render and their types; 0
// for an empty stack.
uint64_t PostEffectStackHash(const PostEffectStack *stack);

// Adds the chain of target `target_index` to the frame graph being built,
// from `input` to `output` (transient images described by `description`, each
// sized per frame by `provider` when given), and returns the name of the
// resource that holds the result: `output`, or `input` when nothing was
// added.
const char *BuildPostEffectPasses(Editor *editor, uint32_t target_index, const char *input, const char *output,
                                  const orzo_image_resource_info &description, uint32_t bloom_mips,
                                  orzo_image_provider provider);

}  // namespace emb_editor
