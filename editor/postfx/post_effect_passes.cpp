// The post-effect chain's frame-graph passes (see post_effect_passes.h): the
// start-up objects, the stack's hash and glow mip count, the graph building,
// the push constants of every effect type and the pass tasks.
#include "postfx/post_effect_passes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/editor.h"
#include "app/resource_package.h"
#include "postfx/post_effect_images.h"
#include "frame_graph/frame_graph_internal.h"

namespace emb_editor {

namespace {

// Changing the seed changes the hash of non-empty stacks, while a stack with nothing to count
// keeps 0.
constexpr uint64_t kStackHashSeed = 0xABCDEF99ull;
// The stages that read an image a copy hands on: the next compute pass.
constexpr uint32_t kComputeStage = 0x20;

// A null entry marks a slot that has no shader to load; CreatePostEffectPipelines skips it without
// counting it as missing.
struct ComputeRow {
  const char *entry;  // SPIR-V entry of the resource package
  const char *name;  // compute object
};

// By compute slot: the catalogue types (the glow has no shader of its own),
// then the bloom stages and the alpha conversion.
const ComputeRow kComputeRows[kPostEffectComputeCount] = {
    {"postfx_blur_comp.spv", "Post FX Blur"},
    {nullptr, nullptr},
    {"postfx_radial_comp.spv", "Post FX Radial Blur"},
    {"postfx_vignette_comp.spv", "Post FX Vignette"},
    {"postfx_white_mask_comp.spv", "Post FX White Mask"},
    {"postfx_tonemap_comp.spv", "Post FX Tonemap"},
    {"postfx_toon_comp.spv", "Post FX Outline"},
    {"postfx_pixelate_comp.spv", "Post FX Alpha Dither"},
    {"postfx_colorgrade_comp.spv", "Post FX Color Grade"},
    {"postfx_alpha_levels_comp.spv", "Post FX Alpha Levels"},
    {"postfx_palette_comp.spv", "Post FX Palette"},
    {"postfx_shatter_comp.spv", "Post FX Shatter"},
    {"postfx_sharpen_comp.spv", "Post FX Sharpen"},
    {"postfx_luma_fade_comp.spv", "Post FX Luma Fade"},
    {"postfx_hue_comp.spv", "Post FX Hue"},
    {"postfx_chromatic_aberration_comp.spv", "Post FX Chromatic Aberration"},
    {"postfx_color_balance_comp.spv", "Post FX Color Balance"},
    {"postfx_dissolve_comp.spv", "Post FX Dissolve"},
    {"postfx_swirl_comp.spv", "Post FX Swirl"},
    {"postfx_noise_displace_comp.spv", "Post FX Noise Displace"},
    {"postfx_pinch_comp.spv", "Post FX Pinch"},
    {"postfx_ripple_comp.spv", "Post FX Ripple"},
    {"postfx_image_mask_comp.spv", "Post FX Image Mask"},
    {"postfx_image_layer_comp.spv", "Post FX Image Layer"},
    {"postfx_bloom_prefilter_comp.spv", "Post FX Bloom Prefilter"},
    {"postfx_bloom_downsample_comp.spv", "Post FX Bloom Downsample"},
    {"postfx_bloom_upsample_comp.spv", "Post FX Bloom Upsample"},
    {"postfx_bloom_composite_comp.spv", "Post FX Bloom Composite"},
    {"postfx_alpha_convert_comp.spv", "Post FX Alpha Convert"},
};

// Stand-ins of the clamp and the wrap sampler index in the bloom stages' push
// constants: the levels they read are storage images (the frame graph gave
// the images no sampled use), read with a bilinear load in the shader.
constexpr uint32_t kReadLevelsAsStorage = 0xFFFFFFFFu;
constexpr uint32_t kReadLevelsAsStorageWrapped = 0xFFFFFFFEu;

// A NaN fails both comparisons and comes back unchanged, so the result is in range only for real
// numbers.
float clampf(float x, float a, float b) { return x < a ? a : (x > b ? b : x); }

// The test that decides whether an effect gets passes. Its range check on the type is what allows
// kPostEffectCatalogue to be indexed by type afterwards.
bool renders(const PostEffect &e) {
  return (e.flags & PostEffectFlag_Enabled) && e.type >= 0 && e.type < kPostEffectTypeCount;
}

// The loops over the stack use this count in place of stack->size, so pass counting, hashing,
// record lookup and graph building agree on which effects take part.
uint32_t render_count(const PostEffectStack *stack) { return PostEffectRenderCount(stack); }

// A little-endian writer over one push-constant block.
struct Block {
  // Borrowed from the caller, who must provide room: the offsets are not checked. memcpy lets a
  // field be written without regard to alignment.
  uint8_t *bytes;
  void u32(uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
  void i32(uint32_t at, int32_t v) { std::memcpy(bytes + at, &v, 4); }
  void f32(uint32_t at, float v) { std::memcpy(bytes + at, &v, 4); }
};

// The stable ascending-luminance order of the first n palette colours.
void sort_palette(uint32_t *colours, uint32_t n) {
  // The weights fall on red in the lowest byte, then green, then blue; the top byte plays no part
  // in the order.
  auto luminance = [](uint32_t c) {
    return 0.2126f * float(c & 0xFF) + 0.7152f * float((c >> 8) & 0xFF) + 0.0722f * float((c >> 16) & 0xFF);
  };
  // An insertion sort. The strict comparison stops at an equal luminance, so colours of the same
  // brightness keep their order: luminances 50, 10, 10 end as the two tens in their first order,
  // then 50. With n of 0 or 1 nothing moves.
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t c = colours[i];
    const float l = luminance(c);
    uint32_t j = i;
    while (j > 0 && luminance(colours[j - 1]) > l) {
      colours[j] = colours[j - 1];
      --j;
    }
    colours[j] = c;
  }
}

// sqrt(s / w) / 1.034 over four octaves of amplitude p^k and frequency 2^k.
float noise_normalisation(float p) {
  // s sums the squared amplitudes and w the squared amplitudes times frequency. For p = 0.6 the
  // amplitudes are 1, 0.6, 0.36 and 0.216, so s is about 1.536, w about 7.5 and the result about
  // 0.438; for p = 0 both sums are 1 and the result is about 0.967.
  float s = 0, w = 0, a = 1, f = 1;
  for (int k = 0; k < 4; ++k) {
    s += a * a;
    w += (f * a) * (f * a);
    a *= p;
    f *= 2;
  }
  // The first octave already puts 1 into w, so for a real p the zero branch is not taken; a NaN p
  // fails the comparison and gives 0.
  return w > 0 ? std::sqrt(s / w) / 1.034f : 0.0f;
}

// The steepest slope of the ring profile (1 - k^2)^2 cos(kR) over k in 0..1.
float ripple_slope(float rings) {
  const float r = rings * 3.1415927f;
  float most = 0;
  // Takes the largest magnitude of the derivative at 129 evenly spaced points, an estimate and not
  // an exact maximum. With 0 rings only the falloff is left, whose steepest slope is about 1.54,
  // so the caller may divide by it. NaN rings leave the result at 0.
  for (int j = 0; j <= 128; ++j) {
    const float k = float(j) / 128.0f, q = 1 - k * k;
    const float slope = std::fabs(-4 * k * q * std::cos(k * r) - q * q * r * std::sin(k * r));
    most = std::max(most, slope);
  }
  return most;
}

PostEffectState &state_of(Editor *editor) { return editor->post_effects; }

// Null when the slot's handle is empty, as after a failed load. Callers must test for it and
// either copy the image on or skip their work.
orzo_compute *compute_at(const PostEffectState &s, uint32_t slot) {
  orzo_handle handle = s.computes[slot];
  return orzo_IsEmptyHandle(handle) ? nullptr : static_cast<orzo_compute *>(orzo_GetCheckedObject(&handle));
}

// The resource of the graph being built that carries the name, or null.
orzo_resource_node *building_resource(const char *name) {
  orzo_frame_graph *graph = orzo__building_graph();
  if (!graph || !name) return nullptr;
  // Two steps: the name's hash finds a position in the name table, negative when absent, and the
  // pair stored there holds the index into the resource list.
  int64_t at = orzo__find_key(graph->resource_names, orzo__name_hash(name));
  return at < 0 ? nullptr : graph->resource_list[size_t(graph->resource_names[size_t(at)].second)];
}

// The name matters beyond the graph building, because the pass tasks find their images again by
// that same string.
orzo_resource_node *add_image(const char *name, const orzo_image_resource_info &info, orzo_image_provider provider) {
  orzo_resource_node *node = orzo_AddTransientImageResource(name, &info);
  if (node && provider) orzo_SetResourceImageProvider(node, provider);
  return node;
}

// The record pointer is used later, when the pass runs, so it must outlive this call; the callers
// pass records kept in PostEffectState. The inputs array is read only here and may be a local of
// the caller.
void add_pass(const char *name, orzo_resource_node *const *inputs, uint32_t input_count, orzo_resource_node *output,
              orzo_pass_task task, void *record) {
  orzo_BeginComputePass(name);
  for (uint32_t i = 0; i < input_count; ++i) orzo_ConnectInput(inputs[i]);
  orzo_ConnectOutput(output);
  orzo_SetPassTask(task, record);
  orzo_EndPass();
}

// Gives -1 for a null node. The tasks take a negative index as a reason to skip the dispatch, so a
// missing image is never passed to a shader as a huge unsigned index.
int32_t storage_index(orzo_command_list *list, orzo_resource_node *node) {
  return node ? orzo_GetTransientImageBindlessIndex(list, node, ORZO_BINDLESS_STORAGE_IMAGES) : -1;
}

// Rounds up so that a partly filled group at the edge is still dispatched: 1081 pixels in groups
// of 16 need 68, since 67 groups cover just 1072.
uint32_t groups(uint32_t size, uint32_t group) { return (size + group - 1) / group; }

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

const char *PostEffectShaderEntry(uint32_t slot) {
  // Null for a slot out of range and also for the glow's own slot, so null does not prove that the
  // slot is invalid.
  return slot < kPostEffectComputeCount ? kComputeRows[slot].entry : nullptr;
}

const char *PostEffectComputeName(uint32_t slot) {
  return slot < kPostEffectComputeCount ? kComputeRows[slot].name : nullptr;
}

// Loads the shaders and the sampler only when there is a device, but sets up names, targets and
// records either way, so graph building has its names and records even without one.
void CreatePostEffectPipelines(Editor *editor) {
  if (!editor) return;
  PostEffectState &s = state_of(editor);
  if (orzo_device *device = editor->device) {
    // Types in catalogue order, then the five shared stages.
    std::string missing;
    uint32_t missing_count = 0, shader_count = 0;
    for (uint32_t slot = 0; slot < kPostEffectComputeCount; ++slot) {
      if (!kComputeRows[slot].entry) continue;
      ++shader_count;
      s.shaders[slot] = LoadShaderFromPackage(device, kComputeRows[slot].entry, ORZO_SHADER_COMPUTE);
      // A compute object is made only from a shader that loaded. Testing the compute handle alone
      // below therefore catches a failure of either step.
      if (!orzo_IsEmptyHandle(s.shaders[slot]))
        s.computes[slot] = orzo_CreateCompute(device, kComputeRows[slot].name, s.shaders[slot]);
      if (orzo_IsEmptyHandle(s.computes[slot])) {
        missing += missing.empty() ? "" : ", ";
        missing += kComputeRows[slot].entry;
        ++missing_count;
      }
    }
    // One line for all of them: the effects run as pass-throughs.
    if (missing_count)
      std::printf("Post effects: %u of %u shaders did not load (%s); their effects pass the image through.\n",
                  missing_count, shader_count, missing.c_str());
    orzo_sampler_info info;
    orzo_CreateSamplerInfoRepeat(&info);
    s.wrap_sampler = orzo_CreateSampler(device, &info);
    if (orzo_sampler *sampler = orzo_GetSampler(s.wrap_sampler))
      s.wrap_sampler_index = orzo_AcquireSamplerIndex(device, sampler);
  }
  // The names are formatted once into fixed buffers because graph building and pass tasks both
  // look images up by them. Each pass number gets the three names, though a given pass may use
  // just some of them.
  for (uint32_t i = 0; i < kPostEffectMaxPasses; ++i) {
    std::snprintf(s.pass_names[i], kPostEffectNameSize, "Post FX %u", i);
    std::snprintf(s.down_names[i], kPostEffectNameSize, "Bloom Down %u", i);
    std::snprintf(s.up_names[i], kPostEffectNameSize, "Bloom Up %u", i);
  }
  // Resets each target, so targets must be filled in after this call. Each record stores its own
  // position and its target, which is how a pass task that gets one pointer knows which part of
  // the chain to run.
  for (uint32_t t = 0; t < kPostEffectTargetCount; ++t) {
    s.targets[t] = PostEffectTarget{};
    for (uint32_t r = 0; r < kPostEffectPassRecords; ++r) s.records[t][r] = PostEffectPassRecord{editor, r, t};
  }
}

// Each compute object is freed before the shader it was made from. Clearing the handles makes a
// second call free nothing and makes compute_at return null.
void DestroyPostEffectPipelines(Editor *editor) {
  if (!editor) return;
  PostEffectState &s = state_of(editor);
  for (uint32_t slot = 0; slot < kPostEffectComputeCount; ++slot) {
    if (!orzo_IsEmptyHandle(s.computes[slot])) orzo_FreeCompute(s.computes[slot]);
    if (!orzo_IsEmptyHandle(s.shaders[slot])) orzo_FreeShader(s.shaders[slot]);
    s.computes[slot] = orzo_handle{};
    s.shaders[slot] = orzo_handle{};
  }
  if (!orzo_IsEmptyHandle(s.wrap_sampler)) orzo_FreeSampler(s.wrap_sampler);
  s.wrap_sampler = orzo_handle{};
  s.wrap_sampler_index = -1;
}

// ---------------------------------------------------------------------------
// The stack's shape

uint32_t CountPostEffectPasses(const PostEffectStack *stack) {
  // Disabled effects and unknown types add nothing. BuildPostEffectPasses and FindPostEffectPass
  // number their records from 0 in this same order.
  uint32_t passes = 0;
  for (uint32_t i = 0; i < render_count(stack); ++i)
    if (renders((*stack)[i])) passes += kPostEffectCatalogue[(*stack)[i].type].pass_count;
  return passes;
}

// The same test that BuildPostEffectPasses uses to leave early, so the two must change together. A
// mask view or a background needs the final conversion even when no effect runs.
bool PostEffectTargetActive(const PostEffectTarget &target) {
  return target.mask_view || target.background_mode != 0 || CountPostEffectPasses(target.stack) > 0;
}

uint32_t PostEffectBloomMipCount(const PostEffectStack *stack, uint32_t width, uint32_t height) {
  bool glow = false;
  for (uint32_t i = 0; i < render_count(stack) && !glow; ++i)
    glow = ((*stack)[i].flags & PostEffectFlag_Enabled) && (*stack)[i].type == PostEffectType_Glow;
  if (!glow) return 0;
  // The shorter side sets the count: levels are added until it would shrink to nothing, with at
  // most 6. A side of 20 gives 5 levels (20, 10, 5, 2, 1), since 20 >> 5 is 0; 1080 reaches the
  // limit of 6. A result of 0 is kept for a stack without an enabled glow.
  const uint32_t m = std::min(width, height);
  if (m < 2) return 1;
  for (uint32_t i = 2; i <= 6; ++i)
    if ((m >> i) == 0) return i;
  return 6;
}

uint64_t PostEffectStackHash(const PostEffectStack *stack) {
  const uint32_t n = render_count(stack);
  if (n == 0) return 0;
  uint8_t bytes[kPostEffectStackLimit];
  for (uint32_t i = 0; i < n; ++i) {
    const PostEffect &e = (*stack)[i];
    // One byte for each effect: the top bit says whether it renders, the low seven bits hold its
    // type. Type 5 gives 0x85 when enabled and 0x05 when disabled. Order, toggles and types thus
    // feed the hash, while parameters, which are read when the pass runs, do not.
    bytes[i] = uint8_t((renders(e) ? 0x80 : 0) | (uint32_t(e.type) & 0x7F));
  }
  return orzo_Hash(bytes, n, kStackHashSeed);
}

bool FindPostEffectPass(const PostEffectStack *stack, uint32_t record, PostEffectPassPlace *place) {
  // d is the first record of the effect being looked at. With pass counts 2, 4 and 1, record 3
  // belongs to the second effect, whose first record is 2, so its sub-pass is 1.
  uint32_t d = 0;
  for (uint32_t i = 0; i < render_count(stack); ++i) {
    const PostEffect &e = (*stack)[i];
    if (!renders(e)) continue;
    const uint32_t passes = kPostEffectCatalogue[e.type].pass_count;
    if (record >= d && record < d + passes) {
      // Stores the index into the stack itself, with skipped effects counted, so it can be used on
      // the stack directly. The pointer may be null when the caller wants just the yes or no.
      if (place) *place = PostEffectPassPlace{i, d, record - d};
      return true;
    }
    d += passes;
  }
  return false;
}

// Fills each slot: those beyond the type's parameter count become 0, and an unknown type gets
// zeros throughout, so nothing stale reaches the push constants.
void EvaluatePostEffectParams(const PostEffect &effect, float time, float params[kPostEffectParamSlots]) {
  const PostEffectInfo *info = GetPostEffectInfo(effect.type);
  const int32_t used = info ? info->param_count : 0;
  for (int32_t i = 0; i < int32_t(kPostEffectParamSlots); ++i)
    params[i] = i < used ? EvaluatePostEffectCurve(&effect.curves[i], time) : 0.0f;
}

// ---------------------------------------------------------------------------
// Graph building

const char *BuildPostEffectPasses(Editor *editor, uint32_t t, const char *input, const char *output,
                                  const orzo_image_resource_info &description, uint32_t bloom_mips,
                                  orzo_image_provider provider) {
  // The result is the name of the image the caller should go on with: the input when no pass was
  // added, the output otherwise.
  if (!editor || t >= kPostEffectTargetCount) return input;
  PostEffectState &s = state_of(editor);
  const PostEffectTarget &target = s.targets[t];
  const uint32_t passes = CountPostEffectPasses(target.stack);
  if (!target.mask_view && target.background_mode == 0 && passes == 0) return input;
  // Both ends must already be in the graph being built. Checking this before the first image is
  // added leaves the graph untouched on failure.
  orzo_resource_node *in = building_resource(input), *out = building_resource(output);
  if (!in || !out) return input;
  PostEffectPassRecord *records = s.records[t];
  orzo_resource_node *current = in;
  if (passes > 0) {
    // The effects work on this converted copy. Its name is a fixed string that both pass tasks
    // repeat, so the three places must agree.
    orzo_resource_node *straight = add_image("Post FX Input", description, provider);
    add_pass("Post FX To Straight Alpha", &in, 1, straight, PostEffectAlphaConvertCallback,
             &records[kPostEffectToStraightRecord]);
    current = straight;
    orzo_image_resource_info glow = description;
    glow.flags |= 0x3;
    glow.mip_levels = bloom_mips ? bloom_mips : 1;
    // Numbers the passes across the whole stack and picks both record and image names. It must
    // advance just as FindPostEffectPass counts, or a record would run as the wrong effect.
    uint32_t e = 0;
    const PostEffectStack &stack = *target.stack;
    for (uint32_t i = 0; i < render_count(&stack) && e < kPostEffectMaxPasses; ++i) {
      const PostEffect &effect = stack[i];
      if (!renders(effect)) continue;
      const PostEffectInfo &info = kPostEffectCatalogue[effect.type];
      if (effect.type == PostEffectType_Glow) {
        // Both pyramids are named after the glow's first record, so two glows in one stack get
        // images of their own.
        orzo_resource_node *down = add_image(s.down_names[e], glow, provider);
        orzo_resource_node *up = add_image(s.up_names[e], glow, provider);
        add_pass("Post FX Bloom Prefilter", &current, 1, down, PostEffectCallback, &records[e]);
        // Reads and writes the same image: each level is made from the one above it within this
        // single pass.
        add_pass("Post FX Bloom Downsample", &down, 1, down, PostEffectCallback, &records[e + 1]);
        add_pass("Post FX Bloom Upsample", &down, 1, up, PostEffectCallback, &records[e + 2]);
        orzo_resource_node *composite = add_image(s.pass_names[e + 3], description, provider);
        // current still names the glow's own input here, which the composite needs beside the
        // blurred result. It moves on only after this pass is added.
        orzo_resource_node *reads[2] = {up, current};
        add_pass("Post FX Bloom Composite", reads, 2, composite, PostEffectCallback, &records[e + 3]);
        // Four records per glow, so its pass_count in the catalogue has to be 4 as well. The
        // following effect then reads pass_names[e + 3], the composite's image and the only one of
        // the four names that the glow creates.
        e += 4;
        current = composite;
        continue;
      }
      for (uint32_t p = 0; p < info.pass_count && e < kPostEffectMaxPasses; ++p) {
        orzo_resource_node *next = add_image(s.pass_names[e], description, provider);
        // Each pass reads the image before it. An image layer also connects the frame as rendered,
        // and without that connection the task could not fetch it as a pass input.
        orzo_resource_node *reads[2] = {current, in};
        add_pass(info.label, reads, (info.features & PostEffectFeature_ImageLayer) ? 2 : 1, next, PostEffectCallback,
                 &records[e]);
        e += 1;
        current = next;
      }
    }
  }
  // Reached with or without effects. Without them current is still the rendered frame, so this
  // single pass reads it directly.
  add_pass(target.mask_view ? "Post FX Mask" : "Post FX To Premultiplied Alpha", &current, 1, out,
           PostEffectAlphaConvertCallback, &records[kPostEffectFinalRecord]);
  return output;
}

// ---------------------------------------------------------------------------
// Push constants

uint32_t MakePostEffectPushConstants(const PostEffect &effect, const float params[kPostEffectParamSlots],
                                     uint32_t sub_pass, bool seamless, uint32_t input_index, uint32_t output_index,
                                     uint8_t out[128]) {
  // Clearing the block first lets a case leave gaps that read as 0. The return value is the number
  // of bytes to send, and 0 tells the caller not to dispatch.
  std::memset(out, 0, 128);
  Block b{out};
  b.u32(0, input_index);
  b.u32(4, output_index);
  const float *P = params;
  const uint32_t wrap = seamless ? 1u : 0u;
  switch (effect.type) {
    case PostEffectType_Blur:
      b.u32(8, sub_pass);
      // Adding a half before the cut to an integer rounds to nearest: 2.4 becomes 2 and 3.6
      // becomes 4. Clamping after the addition keeps the result at 256 or less.
      b.i32(12, int32_t(clampf(P[0] + 0.5f, 0, 256)));
      b.u32(16, wrap);
      return 20;
    case PostEffectType_RadialBlur: {
      b.u32(8, 128);
      b.u32(12, 16);
      b.f32(16, clampf(P[2], -0.5f, 1.5f));
      b.f32(20, clampf(P[3], -0.5f, 1.5f));
      b.f32(24, clampf(P[0], 0, 1));
      const float falloff = std::max(P[1], 0.0f);
      // Writes 16 weights that fall from 1 at j = 0; with a falloff of 2, j = 5 gives about 0.444.
      // The last weight is 0 unless the falloff is 0, when pow(0, 0) makes it 1 like the rest.
      // They end at byte 92, the size returned.
      for (uint32_t j = 0; j < 16; ++j) b.f32(28 + 4 * j, std::pow(1.0f - float(j) / 15.0f, falloff));
      return 92;
    }
    case PostEffectType_Vignette:
      b.f32(8, clampf(P[0], 0, 1));
      b.f32(12, clampf(P[1], 0, 1));
      b.f32(16, clampf(P[2], 0, 1));
      b.u32(20, (effect.flags & PostEffectFlag_Invert) ? 1u : 0u);
      return 24;
    // Maps 0..1 onto 1..5, so 0.5 gives 3.
    case PostEffectType_WhiteMask: b.f32(8, clampf(P[0], 0, 1) * 4 + 1); return 12;
    case PostEffectType_Tonemap: b.f32(8, std::max(P[0], 0.25f)); return 12;
    case PostEffectType_Outline:
      b.i32(8, int32_t(clampf(P[0] + 0.5f, 1, 32)));
      // The cast turns a negative placement into a large number, so one comparison sends both
      // negative and too large values to 0.
      b.u32(12, uint32_t(effect.outline_placement) > 2 ? 0u : uint32_t(effect.outline_placement));
      b.f32(16, clampf(P[1], 0, 1));
      b.f32(20, clampf(P[2], 0, 1));
      b.u32(24, effect.outline_color);
      b.u32(28, wrap);
      return 32;
    case PostEffectType_AlphaDither:
      b.f32(8, clampf(P[0], 0, 1));
      b.f32(12, clampf(P[1], 0, 1));
      return 16;
    case PostEffectType_ColorGrade:
      b.f32(8, clampf(P[0], -8, 8));
      b.f32(12, clampf(P[1], 0, 4));
      b.f32(16, clampf(P[2], 0, 4));
      b.f32(20, clampf(P[3], -1, 1));
      return 24;
    case PostEffectType_AlphaLevels:
      b.f32(8, clampf(P[0], 0, 1));
      b.f32(12, clampf(P[1], 0, 1));
      b.f32(16, clampf(P[2], 0.01f, 16));
      b.f32(20, clampf(P[3], 0, 1));
      return 24;
    case PostEffectType_Palette: {
      // Clamped at both ends because n sets how many bytes are copied from the effect's palette.
      const uint32_t n = uint32_t(std::clamp(effect.palette_count, 0, kPostEffectPaletteMax));
      b.u32(8, n);
      b.u32(12, effect.palette_use_all ? 1u : 0u);
      for (uint32_t i = 0; i < 4; ++i) b.f32(16 + 4 * i, clampf(P[i], 0, 1));
      uint32_t colours[kPostEffectPaletteMax] = {};
      std::memcpy(colours, effect.palette, n * sizeof(uint32_t));
      // Sorts the local copy, so the order the user gave the palette in the effect stays as it
      // was.
      if (effect.palette_use_all) sort_palette(colours, n);
      // Copies the whole array, with zeros after the first n colours. The size of 96 leaves 64
      // bytes from offset 32, room for 16 colours, so a change to kPostEffectPaletteMax must be
      // matched here.
      std::memcpy(out + 32, colours, sizeof colours);
      return 96;
    }
    case PostEffectType_Shatter:
      b.f32(8, clampf(P[0], 0, 4));
      b.f32(12, std::max(P[1], 2.0f));
      b.f32(16, clampf(P[2], 0, 1));
      b.f32(20, clampf(P[3], 0, 1));
      return 24;
    case PostEffectType_Sharpen:
      b.f32(8, clampf(P[0], 0, 5));
      b.f32(12, std::max(P[1], 0.001f));
      b.f32(16, clampf(P[2], 0, 1));
      b.u32(20, wrap);
      return 24;
    case PostEffectType_LumaFade:
      for (uint32_t i = 0; i < 3; ++i) b.f32(8 + 4 * i, clampf(P[i], 0, 1));
      return 20;
    case PostEffectType_Hue: b.f32(8, emb_DegreesToRadians(P[0])); return 12;
    case PostEffectType_ChromaticAberration:
      b.f32(8, std::max(P[0], 0.0f));
      b.f32(12, clampf(P[1], -0.5f, 1.5f));
      b.f32(16, clampf(P[2], -0.5f, 1.5f));
      return 20;
    case PostEffectType_ColorBalance:
      // Reads the effect's own lift, gamma and gain, not the evaluated curves. They lie as three
      // groups of three floats at bytes 8, 20 and 32, not interleaved by channel.
      for (uint32_t c = 0; c < 3; ++c) {
        b.f32(8 + 4 * c, effect.lift[c]);
        b.f32(20 + 4 * c, effect.gamma[c]);
        b.f32(32 + 4 * c, effect.gain[c]);
      }
      return 44;
    case PostEffectType_Dissolve:
      b.f32(8, clampf(P[0], 0, 1));
      b.f32(12, clampf(P[1], 1, 256));
      b.f32(16, clampf(P[2], 0, 1));
      b.f32(20, clampf(P[3], 0.001f, 0.5f));
      b.f32(24, clampf(P[4], 0, 0.5f));
      b.f32(28, clampf(P[5], 0, 16));
      b.f32(32, clampf(P[6], 0, 1));
      b.u32(36, effect.edge_color);
      b.u32(40, wrap);
      return 44;
    case PostEffectType_Swirl:
      // The limit of 1440 degrees is four full turns in either direction.
      b.f32(8, emb_DegreesToRadians(clampf(P[0], -1440, 1440)));
      b.f32(12, clampf(P[1], 0, 2));
      b.f32(16, clampf(P[2], 0, 8));
      b.f32(20, clampf(P[3], -0.5f, 1.5f));
      b.f32(24, clampf(P[4], -0.5f, 1.5f));
      return 28;
    case PostEffectType_NoiseDisplace: {
      const float p = clampf(P[2], 0, 1) * 0.6f;
      b.f32(8, clampf(P[0], 0, 128));
      b.f32(12, clampf(P[1], 1, 256));
      b.f32(16, p);
      b.f32(20, clampf(P[3], -8, 8));
      b.f32(24, clampf(P[4], 0, 1));
      b.f32(28, 2.7777777f);
      // Must get the same p as the one written at byte 16, after clamping and scaling, or the
      // factor would not fit the octaves it is meant for.
      b.f32(32, noise_normalisation(p));
      b.u32(36, wrap);
      return 40;
    }
    case PostEffectType_Pinch:
      b.f32(8, clampf(P[0], -1, 1));
      b.f32(12, clampf(P[1], 0, 2));
      b.f32(16, clampf(P[2], -0.5f, 1.5f));
      b.f32(20, clampf(P[3], -0.5f, 1.5f));
      return 24;
    case PostEffectType_Ripple: {
      const float rings = clampf(P[3], 0, 16), slope = ripple_slope(rings);
      b.f32(8, clampf(P[0], 0, 2));
      b.f32(12, clampf(P[1], 0, 1));
      // Dividing by the profile's steepest slope makes the parameter set the steepest slope of the
      // scaled ripple, whatever the ring count. With 0 rings the slope is about 1.54, so a
      // parameter of 1 becomes about 0.65. A slope of 0 gives 0 in place of a division by zero.
      b.f32(16, slope > 0 ? clampf(P[2], -2, 2) / slope : 0.0f);
      b.f32(20, rings);
      b.f32(24, clampf(P[4], -0.5f, 1.5f));
      b.f32(28, clampf(P[5], -0.5f, 1.5f));
      return 32;
    }
    // PostEffectCallback sends these two types to MakePostEffectImagePushConstants, so this branch
    // is for direct calls.
    case PostEffectType_ImageMask:
    case PostEffectType_ImageLayer:
      // No image placement yet: the image index -1 passes the frame through.
      b.i32(8, -1);
      if (effect.type == PostEffectType_ImageLayer) {
        b.i32(72, -1);
        return 76;
      }
      return 64;
    // The glow lands here as well, since PostEffectBloomStages writes the blocks of its stages
    // itself.
    default: return 0;
  }
}

PostEffectAlphaConvertPush MakePostEffectAlphaConvertPush(const PostEffectTarget &target, uint32_t record,
                                                          uint32_t input_index, uint32_t output_index,
                                                          bool sampled_input) {
  PostEffectAlphaConvertPush push{input_index, output_index, 0, 0, {}};
  if (record == kPostEffectFinalRecord) {
    const bool effects = CountPostEffectPasses(target.stack) > 0;
    // Mode 0 stays for the first conversion. The final pass separates runs with effects (2 with
    // the mask view, 1 without) from runs without (3 and 4), because only with effects does it
    // read the chain's converted image instead of the rendered frame.
    push.mode = target.mask_view ? (effects ? 2u : 3u) : (effects ? 1u : 4u);
    push.background_mode = target.background_mode;
  }
  // Added as a flag on top of the mode, so the mode numbers must leave that bit free.
  if (sampled_input) push.mode |= kPostEffectSampledInput;
  std::memcpy(push.background, target.background_colour, sizeof push.background);
  return push;
}

// ---------------------------------------------------------------------------
// Pass tasks

void PostEffectAlphaConvertCallback(orzo_command_list *list, void *data) {
  // Serves both ends of the chain, told apart by the record index. Images are looked up by name,
  // so the target's input and output names must be those given to BuildPostEffectPasses.
  const PostEffectPassRecord *record = static_cast<const PostEffectPassRecord *>(data);
  if (!record || !record->editor || record->target_index >= kPostEffectTargetCount) return;
  PostEffectState &s = state_of(record->editor);
  const PostEffectTarget &target = s.targets[record->target_index];
  const char *from = target.input_name, *to = "Post FX Input";
  if (record->record_index == kPostEffectFinalRecord) {
    const uint32_t n = CountPostEffectPasses(target.stack);
    // The last effect pass: with 3 passes this is pass_names[2]. The stack is counted again when
    // the pass runs, so it must still have the shape the graph was built from.
    if (n > 0) from = s.pass_names[std::min(n, kPostEffectMaxPasses) - 1];
    to = target.output_name;
  } else if (record->record_index != kPostEffectToStraightRecord) {
    return;
  }
  if (!from || !to) return;
  orzo_resource_node *in = orzo_GetPassInputResource(list, from);
  orzo_resource_node *out = orzo_GetPassOutputResource(list, to);
  orzo_compute *compute = compute_at(s, kPostEffectAlphaConvert);
  if (!in || !out || !compute) return;
  // The chain's own images are storage images; the rendered frame it starts
  // from may be a render target the graph only lets the pass sample.
  int32_t input_index = storage_index(list, in);
  // A negative storage index is no error yet: the image is then tried as a sampled one, and the
  // shader is told through the flag in the mode.
  const bool sampled = input_index < 0;
  if (sampled) input_index = orzo_GetTransientImageBindlessIndex(list, in, ORZO_BINDLESS_IMAGES);
  const int32_t output_index = storage_index(list, out);
  if (input_index < 0 || output_index < 0) return;
  const PostEffectAlphaConvertPush push = MakePostEffectAlphaConvertPush(
      target, record->record_index, uint32_t(input_index), uint32_t(output_index), sampled);
  orzo_cmd_BindComputePipeline(list, compute);
  orzo_cmd_SendPushConstants(list, &push, sizeof push);
  orzo_cmd_DispatchCompute(list, groups(orzo_GetResourceWidth(out), 16), groups(orzo_GetResourceHeight(out), 16), 1);
}

// Turns a record number back into an effect and its sub-pass, evaluates the curves at the target's
// time and dispatches. As the values are read here, an animated parameter needs no new graph.
void PostEffectCallback(orzo_command_list *list, void *data) {
  const PostEffectPassRecord *record = static_cast<const PostEffectPassRecord *>(data);
  if (!record || !record->editor || record->target_index >= kPostEffectTargetCount) return;
  Editor *editor = record->editor;
  PostEffectState &s = state_of(editor);
  const PostEffectTarget &target = s.targets[record->target_index];
  const uint32_t c = record->record_index;
  PostEffectPassPlace place;
  if (c >= kPostEffectMaxPasses || !target.stack || !FindPostEffectPass(target.stack, c, &place)) return;
  const PostEffect &effect = (*target.stack)[place.effect];
  // Record c reads what record c - 1 wrote, and the first reads the straight-alpha image.
  const char *pass_input = c == 0 ? "Post FX Input" : s.pass_names[c - 1];
  const char *pass_output = s.pass_names[c];
  // The image that entered the effect, before its first pass. It equals pass_input on the first
  // sub-pass and differs after that; the glow's composite needs it.
  const char *effect_input = place.first_pass == 0 ? "Post FX Input" : s.pass_names[place.first_pass - 1];
  float params[kPostEffectParamSlots];
  EvaluatePostEffectParams(effect, target.time, params);
  if (effect.type == PostEffectType_Glow) {
    const PostEffectBloomNames names{
        pass_input,    pass_output, effect_input, s.down_names[place.first_pass], s.up_names[place.first_pass],
        place.sub_pass};
    PostEffectBloomStages(list, editor, names, params[0], params[1], params[2], effect.bloom_mip_count,
                          target.seamless);
    return;
  }
  orzo_resource_node *in = orzo_GetPassInputResource(list, pass_input);
  orzo_resource_node *out = orzo_GetPassOutputResource(list, pass_output);
  // The effect type is used directly as the compute slot, so kComputeRows has to keep the
  // catalogue's order.
  orzo_compute *compute = compute_at(s, uint32_t(effect.type));
  // An effect whose shader did not load hands its input on unchanged.
  if (!compute) {
    // The copy is needed because later passes read this output by name and would otherwise find an
    // image that nothing has written.
    if (in && out) orzo_cmd_CopyResourceMip(list, in, out, 0, kComputeStage);
    return;
  }
  const int32_t input_index = storage_index(list, in), output_index = storage_index(list, out);
  if (input_index < 0 || output_index < 0) return;
  uint8_t push[128];
  uint32_t size;
  if (effect.type == PostEffectType_ImageMask || effect.type == PostEffectType_ImageLayer) {
    // The layer also reads the frame as rendered (a second input of its pass).
    const int32_t rendered = effect.type == PostEffectType_ImageLayer
                                 ? storage_index(list, orzo_GetPassInputResource(list, target.input_name))
                                 : -1;
    size = MakePostEffectImagePushConstants(editor, effect, params, uint32_t(input_index), uint32_t(output_index),
                                            orzo_GetResourceWidth(out), orzo_GetResourceHeight(out), rendered, push);
  } else {
    size = MakePostEffectPushConstants(effect, params, place.sub_pass, target.seamless, uint32_t(input_index),
                                       uint32_t(output_index), push);
  }
  // A size of 0 means the type has no block, so there is nothing to bind or dispatch.
  if (size == 0) return;
  orzo_cmd_BindComputePipeline(list, compute);
  orzo_cmd_SendPushConstants(list, push, size);
  orzo_cmd_DispatchCompute(list, groups(orzo_GetResourceWidth(out), 16), groups(orzo_GetResourceHeight(out), 16), 1);
}

namespace {

// The per-level indexes of a glow image in a binding, or null.
const int32_t *level_indexes(orzo_command_list *list, orzo_resource_node *node, uint32_t binding) {
  return node ? orzo_GetTransientMipBindlessIndexes(list, node, binding) : nullptr;
}

// Levels the bloom chain runs: the effect's setting, at most the image's.
uint32_t bloom_levels(int32_t setting, orzo_resource_node *node) {
  // A setting of 8 on an image with 6 levels runs 6, and 0 or less runs 1. The glow images of a
  // target share one level count, while each glow keeps its own setting.
  return std::min<uint32_t>(uint32_t(std::max(setting, 1)), std::max(orzo_GetResourceMipLevels(node), 1u));
}

// The levels the down and up stages read: the images' storage levels, with
// the word that says so (clamped or wrapped) in place of a sampler index. The
// chain gives its glow images storage use only (every pass that touches them
// is a compute pass that writes them first), so they have no sampled views.
struct LevelReads {
  // One index per mip level, in memory that this struct does not own.
  const int32_t *indexes;
  uint32_t sampler;
};
LevelReads level_reads(orzo_command_list *list, orzo_resource_node *node, bool seamless) {
  return {level_indexes(list, node, ORZO_BINDLESS_STORAGE_IMAGES),
          seamless ? kReadLevelsAsStorageWrapped : kReadLevelsAsStorage};
}

}  // namespace

// Runs one stage per call, chosen by the sub-pass: prefilter, downsample, upsample, composite.
// PostEffectCallback calls it once for each of the glow's four records, in that order, and the
// stages pass their results on through the down and up images.
void PostEffectBloomStages(orzo_command_list *list, Editor *editor, const PostEffectBloomNames &names, float threshold,
                           float knee, float intensity, int32_t bloom_mips, bool seamless) {
  PostEffectState &s = state_of(editor);
  switch (names.sub_pass) {
    case 0: {
      orzo_resource_node *in = orzo_GetPassInputResource(list, names.pass_input);
      orzo_resource_node *down = orzo_GetPassOutputResource(list, names.down);
      orzo_compute *compute = compute_at(s, kPostEffectBloomPrefilter);
      const int32_t *levels = level_indexes(list, down, ORZO_BINDLESS_STORAGE_IMAGES);
      const int32_t input_index = storage_index(list, in);
      // Returns without writing when something is absent. If the cause is a shader, the composite
      // stage finds it too and copies the glow's input on, so the unwritten levels are not used.
      if (!compute || !levels || input_index < 0 || levels[0] < 0) return;
      uint8_t push[16];
      Block b{push};
      b.u32(0, uint32_t(input_index));
      b.u32(4, uint32_t(levels[0]));
      b.f32(8, threshold);
      b.f32(12, knee);
      orzo_cmd_BindComputePipeline(list, compute);
      orzo_cmd_SendPushConstants(list, push, sizeof push);
      orzo_cmd_DispatchCompute(list, groups(orzo_GetResourceWidth(down), 8), groups(orzo_GetResourceHeight(down), 8),
                               1);
      return;
    }
    case 1: {
      orzo_resource_node *down = orzo_GetPassOutputResource(list, names.down);
      orzo_compute *compute = compute_at(s, kPostEffectBloomDownsample);
      if (!compute || !down) return;
      const uint32_t levels = bloom_levels(bloom_mips, down);
      const int32_t *writes = level_indexes(list, down, ORZO_BINDLESS_STORAGE_IMAGES);
      const LevelReads reads = level_reads(list, down, seamless);
      if (!writes || !reads.indexes) return;
      const uint32_t w = orzo_GetResourceWidth(down), h = orzo_GetResourceHeight(down);
      orzo_cmd_BindComputePipeline(list, compute);
      // Starts at 1 because the prefilter has filled level 0. Level i is made from level i - 1 at
      // half the size, but at least 1 pixel: from 1920 by 1080, level 3 is 240 by 135, which takes
      // 30 by 17 groups.
      for (uint32_t i = 1; i < levels; ++i) {
        const uint32_t push[3] = {uint32_t(writes[i]), uint32_t(reads.indexes[i - 1]), reads.sampler};
        orzo_cmd_SendPushConstants(list, push, sizeof push);
        orzo_cmd_DispatchCompute(list, groups(std::max(w >> i, 1u), 8), groups(std::max(h >> i, 1u), 8), 1);
        // The next dispatch reads the level just written, so its writes must be finished first.
        // The last level is not read again in this pass and needs no barrier here.
        if (i < levels - 1) orzo_cmd_InsertComputeResourceBarrier(list, down, i);
      }
      return;
    }
    case 2: {
      orzo_resource_node *down = orzo_GetPassInputResource(list, names.down);
      orzo_resource_node *up = orzo_GetPassOutputResource(list, names.up);
      orzo_compute *compute = compute_at(s, kPostEffectBloomUpsample);
      if (!compute || !down || !up) return;
      const uint32_t levels = std::min(bloom_levels(bloom_mips, down), bloom_levels(bloom_mips, up));
      // Seeds the coarsest level of the up image, which the first upsample step reads. With a
      // single level this copy is the whole stage, and the composite reads it as level 0.
      orzo_cmd_CopyResourceMip(list, down, up, levels - 1, kComputeStage);
      if (levels < 2) return;
      const int32_t *writes = level_indexes(list, up, ORZO_BINDLESS_STORAGE_IMAGES);
      // Both images share one description, so both are read the same way.
      const LevelReads up_reads = level_reads(list, up, seamless), down_reads = level_reads(list, down, seamless);
      if (!writes || !up_reads.indexes || !down_reads.indexes) return;
      const uint32_t w = orzo_GetResourceWidth(up), h = orzo_GetResourceHeight(up);
      orzo_cmd_BindComputePipeline(list, compute);
      // Climbs from coarse to fine: with 6 levels i runs from 4 to 0, each step combining level i
      // + 1 of both images into level i of the up image. The counter is signed so that the loop
      // can end below 0.
      for (int32_t i = int32_t(levels) - 2; i >= 0; --i) {
        const uint32_t push[4] = {uint32_t(writes[i]), uint32_t(up_reads.indexes[i + 1]),
                                  uint32_t(down_reads.indexes[i + 1]), up_reads.sampler};
        orzo_cmd_SendPushConstants(list, push, sizeof push);
        orzo_cmd_DispatchCompute(list, groups(std::max(w >> i, 1u), 8), groups(std::max(h >> i, 1u), 8), 1);
        // The next finer step reads the level just written. Level 0 is left to the composite, a
        // separate pass.
        if (i > 0) orzo_cmd_InsertComputeResourceBarrier(list, up, uint32_t(i));
      }
      return;
    }
    case 3: {
      // Uses effect_input, because pass_input here names the image of the previous record, which
      // the glow does not create.
      orzo_resource_node *in = orzo_GetPassInputResource(list, names.effect_input);
      orzo_resource_node *up = orzo_GetPassInputResource(list, names.up);
      orzo_resource_node *out = orzo_GetPassOutputResource(list, names.pass_output);
      orzo_compute *compute = compute_at(s, kPostEffectBloomComposite);
      // Without every stage's shader the glow hands its input on unchanged.
      bool complete = compute != nullptr;
      // Relies on the bloom slots being numbered in a row, with the composite last.
      for (uint32_t slot = kPostEffectBloomPrefilter; slot < kPostEffectBloomComposite; ++slot)
        complete = complete && compute_at(s, slot);
      if (!complete) {
        if (in && out) orzo_cmd_CopyResourceMip(list, in, out, 0, kComputeStage);
        return;
      }
      // Only level 0 of the up image is read, as the upsample stage has already gathered the
      // coarser levels into it.
      const int32_t *levels = level_indexes(list, up, ORZO_BINDLESS_STORAGE_IMAGES);
      const int32_t input_index = storage_index(list, in), output_index = storage_index(list, out);
      if (!compute || !levels || input_index < 0 || output_index < 0 || levels[0] < 0) return;
      uint8_t push[16];
      Block b{push};
      b.u32(0, uint32_t(input_index));
      b.u32(4, uint32_t(levels[0]));
      b.u32(8, uint32_t(output_index));
      b.f32(12, intensity);
      orzo_cmd_BindComputePipeline(list, compute);
      orzo_cmd_SendPushConstants(list, push, sizeof push);
      orzo_cmd_DispatchCompute(list, groups(orzo_GetResourceWidth(out), 8), groups(orzo_GetResourceHeight(out), 8), 1);
      return;
    }
    default: return;
  }
}

}  // namespace emb_editor
