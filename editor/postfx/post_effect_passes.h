// The post-effect chain as frame-graph passes: a stack of post effects turned
// into compute passes that run on a rendered frame (premultiplied alpha in,
// straight alpha through the effects, back to premultiplied or a mask view
// out). Two targets: slot 0 is the Animation view's sprite sheet (filled every
// frame by the main frame-graph build), slot 1 the sprite-sheet export's frame
// renderer. The graph is cached under a key holding the stack hash and the
// glow mip count; every other value is read by the pass tasks as they run, so
// editing a value never rebuilds the graph. Main thread only.
//
// The chain's images are RGBA16F (the shaders read and write them as such):
// the description handed to BuildPostEffectPasses should carry that format.
#pragma once

#include <cstdint>

#include "orzo.h"
#include "postfx/post_effect_editing.h"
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
inline constexpr uint32_t kPostEffectMaxPasses = 64;
inline constexpr uint32_t kPostEffectNameSize = 24;  // "Bloom Down 63" and the like, NUL included
// Compute objects: one per catalogue type (the glow's slot stays empty), then
// the four bloom stages and the alpha conversion.
inline constexpr uint32_t kPostEffectBloomPrefilter = kPostEffectTypeCount;
inline constexpr uint32_t kPostEffectBloomDownsample = kPostEffectTypeCount + 1;
inline constexpr uint32_t kPostEffectBloomUpsample = kPostEffectTypeCount + 2;
inline constexpr uint32_t kPostEffectBloomComposite = kPostEffectTypeCount + 3;
inline constexpr uint32_t kPostEffectAlphaConvert = kPostEffectTypeCount + 4;
inline constexpr uint32_t kPostEffectComputeCount = kPostEffectTypeCount + 5;
// Mode bit of the alpha conversion: its input is read through its sampled
// index (binding 1), because the image is not a storage image (a render
// target the chain starts from).
inline constexpr uint32_t kPostEffectSampledInput = 0x100;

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
  orzo_handle shaders[kPostEffectComputeCount] = {};
  orzo_handle computes[kPostEffectComputeCount] = {};
  orzo_handle wrap_sampler{};
  int32_t wrap_sampler_index = -1;
  char pass_names[kPostEffectMaxPasses][kPostEffectNameSize] = {};  // "Post FX %d"
  char down_names[kPostEffectMaxPasses][kPostEffectNameSize] = {};  // "Bloom Down %d"
  char up_names[kPostEffectMaxPasses][kPostEffectNameSize] = {};  // "Bloom Up %d"
  // The stack editing's state (post_effect_editing.h).
  PostEffectEditingState editing;
};

// The SPIR-V entry of the resource package and the compute object's name of
// a compute slot (a type, or one of the five shared stages above); null for
// the glow's slot and outside the table.
const char *PostEffectShaderEntry(uint32_t slot);
const char *PostEffectComputeName(uint32_t slot);

// Start-up: the post effects' shaders and compute objects, the wrap sampler
// and the pass records (after the rendering context exists). Without a
// device only the names and records are made.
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

// Where pass record `record` (0 to 63) falls in the stack: the effect's index
// in the stack, its first pass index and the pass count. False when no
// rendering effect holds that pass.
struct PostEffectPassPlace {
  uint32_t effect = 0;  // index in the stack
  uint32_t first_pass = 0;  // d: the passes of the effects before it
  uint32_t sub_pass = 0;  // record - d
};
bool FindPostEffectPass(const PostEffectStack *stack, uint32_t record, PostEffectPassPlace *place);

// The effect's curves at `time`: params[i] for the used slots, 0 beyond.
void EvaluatePostEffectParams(const PostEffect &effect, float time, float params[kPostEffectParamSlots]);

// The push constants of one effect pass (any type but the glow) into `out`
// (at most 128 bytes), from the evaluated curves; the size, or 0 for the
// glow and types outside the catalogue. The image effects get the image
// block with no usable image (index -1), which passes the frame through; the
// pass tasks place their image with MakePostEffectImagePushConstants
// (post_effect_images.h).
uint32_t MakePostEffectPushConstants(const PostEffect &effect, const float params[kPostEffectParamSlots],
                                     uint32_t sub_pass, bool seamless, uint32_t input_index, uint32_t output_index,
                                     uint8_t out[128]);

// The alpha conversion's 28-byte push constants of record 64 or 65 of the
// target (the input's storage index, or its sampled index with
// kPostEffectSampledInput in the mode).
struct PostEffectAlphaConvertPush {
  uint32_t input_index;
  uint32_t output_index;
  uint32_t mode;  // 0 to straight, 1 to premultiplied, 2/3 mask view, 4 pass-through
  int32_t background_mode;
  float background[3];
};
PostEffectAlphaConvertPush MakePostEffectAlphaConvertPush(const PostEffectTarget &target, uint32_t record,
                                                          uint32_t input_index, uint32_t output_index,
                                                          bool sampled_input);

// Pass tasks (task data: a PostEffectPassRecord).
void PostEffectAlphaConvertCallback(orzo_command_list *list, void *record);
void PostEffectCallback(orzo_command_list *list, void *record);
// The four stages of a glow (sub-pass c - d): prefilter, down chain, up
// chain, composite.
struct PostEffectBloomNames {
  const char *pass_input;
  const char *pass_output;
  const char *effect_input;
  const char *down;
  const char *up;
  uint32_t sub_pass;
};
void PostEffectBloomStages(orzo_command_list *list, Editor *editor, const PostEffectBloomNames &names, float threshold,
                           float knee, float intensity, int32_t bloom_mips, bool seamless);

}  // namespace emb_editor
