// The pass tasks of the main frame graph: the background with its ground
// grid, the preview particles (CPU sprites, then GPU particles, per draw
// layer), the GPU particle carry, upload and simulation, the bloom chain
// with its composite, and the tonemap.
#include <algorithm>
#include <cstring>

#include "app/editor.h"
#include "frame_graph/frame_graph_internal.h"
#include "layers/layers_internal.h"
#include "preview/preview_internal.h"

namespace emb_editor {

namespace {

Editor *editor_of(void *data) { return static_cast<Editor *>(data); }

// An empty handle gives null instead of being looked up, so each pass can test one pointer and
// leave without recording a dispatch. The handle is copied to a local because the lookup takes its
// address and the renderer is const here.
orzo_compute *compute_of(const PreviewRenderer &p, uint32_t which) {
  orzo_handle handle = p.computes[which];
  return orzo_IsEmptyHandle(handle) ? nullptr : static_cast<orzo_compute *>(orzo_GetCheckedObject(&handle));
}

uint32_t uniform_index(const Editor *editor) {
  return orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(editor->preview.library_draw.uniform_buffer));
}

// Copies the bit pattern, so a float can travel in an array of 32-bit push words: 1.0f becomes
// 0x3F800000, where a plain cast would send the integer 1.
uint32_t float_bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The sampled index of a pass resource in a binding; -1 without one.
int32_t sampled(orzo_command_list *list, orzo_resource_node *node, uint32_t binding) {
  // A missing node and a missing index both come out negative, so callers need a single test
  // before they cast the result to unsigned.
  return node ? orzo_GetTransientImageBindlessIndex(list, node, binding) : -1;
}

// Viewport and scissor over a preview-sized target (>> shift), from the
// sizes set for this frame.
void full_view(orzo_command_list *list, const Editor *editor, uint32_t shift = 0) {
  uint32_t w, h;
  PreviewTargetSize(editor, &w, &h);
  // The clamp keeps the area at one pixel or more when the shift eats a small side: a height of 3
  // with shift 2 gives 0, raised to 1, while 1280 x 720 gives 320 x 180.
  orzo_cmd_Clip(list, 0, 0, float(std::max(w >> shift, 1u)), float(std::max(h >> shift, 1u)), 0, 1);
}

// The stage's interpolation between its last two output ticks.
float stage_interpolation(const Editor *editor) {
  const PreviewRenderer &p = editor->preview;
  // A paused preview, or one with no stage, uses a fixed 1. QueuePreviewFrameRibbons works out the
  // same value for the ribbons, so the two must change together or ribbons and sprites drift apart
  // between ticks.
  if (editor->paused || !p.stage) return 1.0f;
  return emb_GetStageInterpolation(p.stage, float(editor->lerp), editor->period_ms);
}

// The radial blur's centre on the current effect: its position projected
// with this frame's view and projection, over the preview size.
void effect_blur_centre(const Editor *editor, float centre[2]) {
  const PreviewRenderer &p = editor->preview;
  const auto *uniform = static_cast<const orzo_emb_uniform *>(
      orzo_GetUniformBufferData(orzo_GetUniformBuffer(p.library_draw.uniform_buffer)));
  // Without uniform data the centre is left as the caller filled it, so it must hold a usable
  // value before the call.
  if (!uniform) return;
  uint32_t width, height;
  PreviewTargetSize(editor, &width, &height);
  const float *e = editor->selection_ops.effect_position;
  const orzo_vec3 point = orzo_Vec3Set(e[0], e[1], e[2]);
  // The projection function has to match the view mode the matrices were built for; both results
  // are in pixels of the preview size.
  const orzo_vec2 screen =
      p.camera_settings.view_mode == core::kViewPerspective
          ? orzo_WorldToScreen(point, float(width), float(height), uniform->projection, uniform->view)
          : orzo_WorldToScreenOrtho(point, float(width), float(height), uniform->projection, uniform->view);
  // Pixels become fractions of the target: x = 320 in a preview 1280 wide gives 0.25. An effect
  // outside the view gives a value below 0 or above 1, as nothing is clamped here.
  centre[0] = screen.x / float(width);
  centre[1] = screen.y / float(height);
}

}  // namespace

// ---------------------------------------------------------------------------
// Background and particles

void BackgroundPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  const float *bg = editor->background_colour;
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "Background Target");
  // Set ahead of the early returns below, so a hidden floor or a missing pipeline still leaves the
  // target with the background colour as its clear colour.
  if (target) orzo_SetResourceClearColor(target, bg[0], bg[1], bg[2], 1.0f);
  // The camera setting counts only while there is an effect; without one the grid stays visible.
  // The Animation view below replaces this answer only if it finds settings for the current
  // effect, otherwise this one stands.
  bool hidden = p.effect && p.camera_settings.hide_floor;
  orzo_handle layer = LibraryLayer(editor);
  if (p.animation_view) {
    // The Animation view draws through its own layer; a seamless sheet
    // never shows the floor, otherwise the profile's camera decides.
    layer = p.layers.anim_billboard_layer;
    emb_effect_descriptor *effect =
        editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
    if (const emb_animation_settings *settings = effect ? editor->GetActiveProfileSettings(effect) : nullptr)
      hidden = (settings->animation_flags & kAnimationSeamless) || settings->camera_hide_floor;
  }
  if (hidden || !p.ground_plane) return;
  orzo_pipeline *pipeline = orzo_GetPipeline(p.ground_plane, list);
  // GroundGridBlock casts both indexes to unsigned, where -1 would become 4294967295, so negative
  // ones have to be stopped before it is called.
  if (!pipeline || p.checker_index < 0 || p.repeat_sampler_index < 0) return;
  orzo_cmd_BindPipeline(list, pipeline);
  // Only the Animation view takes its viewport from a layer. In the other views, or if that
  // layer's handle is empty, this stays null and the grid covers the whole preview target.
  orzo_layer *view_layer = p.animation_view && !orzo_IsEmptyHandle(layer) ? orzo__get_layer(layer) : nullptr;
  if (view_layer)
    orzo_cmd_LayerViewport(list, view_layer);
  else
    full_view(list, editor);
  const float floor_height = p.effect ? p.camera_settings.floor_height : 0.0f;
  uint32_t block[21];
  GroundGridBlock(editor, editor->cameras.preview.position, floor_height, block);
  orzo_cmd_SendPushConstants(list, block, sizeof block);
  // Six vertices and no vertex buffer bound in this pass: what the shader needs to place the grid
  // comes from the push block.
  orzo_cmd_Draw(list, 6, 1, 0, 0);
}

// Packs the grid shader's 21 words: 18 floats in words 0 to 17, then three descriptor indexes in
// 18 to 20. The order is the shader's layout, so a new value moves everything behind it and the
// array size in the caller too. Both image and sampler index must be non-negative on entry.
void GroundGridBlock(const Editor *editor, orzo_vec3 eye, float floor_height, uint32_t block[21]) {
  const PreviewRenderer &p = editor->preview;
  const float *bg = editor->background_colour;
  // The View menu's grid spacing and fade distances.
  const UiFrameState &f = editor->frame;
  // Words 8 to 11 are the background at half strength with alpha 0.5, so a channel of 0.2 is sent
  // as 0.1. The fade end goes in twice, as word 2 and again as word 17 behind the floor height.
  const float floats[18] = {f.grid_scale, f.grid_fade_start, f.grid_fade_end, 1.0f, bg[0], bg[1], bg[2], 1.0f,
                            bg[0] * 0.5f, bg[1] * 0.5f,      bg[2] * 0.5f,    0.5f, eye.x, eye.y, eye.z, 1.0f,
                            floor_height, f.grid_fade_end};
  std::memcpy(block, floats, sizeof floats);
  block[18] = uint32_t(p.checker_index);
  block[19] = uint32_t(p.repeat_sampler_index);
  block[20] = uniform_index(editor);
}

void PreviewPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "Preview Tab Target");
  // Cleared to zero alpha because the background lives in its own target; the tonemap pass takes
  // both images and brings them together.
  if (target) orzo_SetResourceClearColor(target, 0, 0, 0, 0);
  const orzo_handle layer = LibraryLayer(editor);
  orzo_buffer *instances = orzo_GetLayerInstanceBuffer(layer);
  orzo_pipeline *pipeline =
      p.library_draw.sprite_pipeline ? orzo_GetPipeline(p.library_draw.sprite_pipeline, list) : nullptr;
  // Ribbons have their own buffers and pipeline, so they are still drawn when the sprites can't
  // be. Without a target there is nothing to draw into and both are left out.
  if (!instances || !pipeline || !target) {
    if (target) DrawPreviewRibbons(list, editor);
    return;
  }
  orzo_cmd_BindVertexBuffer(list, 0, 1, instances);
  full_view(list, editor);
  orzo_BeginGPUMarker(list, "Preview Particles");
  orzo_cmd_BindPipeline(list, pipeline);
  const orzo_emb_render_resources &r = p.library_draw;
  // The previewed library's data: an import effect reads the import's.
  const orzo_emb_render_resources &library_data = PreviewLibraryData(editor);
  // The lookup index belongs to the frame slot being recorded; the mask keeps the slot to 0 or 1,
  // the two entries used here.
  const uint32_t lookup = p.lookups.indexes[orzo_CurrentFrameInFlight(editor->context) & 1];
  const uint32_t push[8] = {lookup,
                            library_data.image_data_index,
                            library_data.properties_index,
                            r.sampler_index,
                            orzo_GetLayerInstanceBufferIndex(layer, 1),
                            float_bits(stage_interpolation(editor)),
                            uniform_index(editor),
                            orzo_emb_ColorRampPushWord(&library_data)};
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  // Never past what the buffer holds.
  const uint64_t capacity = orzo_BufferSize(instances) / sizeof(emb_sprite_instance);
  auto draw = [&](uint32_t start, uint32_t count) {
    // A run that doesn't fit is dropped whole, not shortened: with room for 1000 sprites, start
    // 900 and count 200 draws nothing. The sum is made in 64 bits, since 4294967290 + 10 would
    // wrap to 4 in 32 bits and pass the test. Each sprite is one instance of six vertices, and
    // start is the first instance.
    if (count && uint64_t(start) + count <= capacity) orzo_cmd_Draw(list, 6, count, 0, start);
  };
  // Both kinds share one instance buffer and are drawn layer by layer. Splitting this into two
  // loops would put the CPU sprites of layer 3 before the GPU particles of layer 0 and change what
  // overlaps what.
  for (uint32_t l = 0; l < 4; ++l) {
    draw(p.cpu_layers.start[l], p.cpu_layers.count[l]);
    draw(p.gpu.layers.start[l], p.gpu.layers.count[l]);
  }
  orzo_EndGPUMarker(list);
  // Comes last because it binds its own vertex buffer, pipeline and push constants; a sprite draw
  // placed after it would have to bind its state again.
  DrawPreviewRibbons(list, editor);
}

// ---------------------------------------------------------------------------
// GPU particles

void CarryGpuInstancesCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  const GpuParticleState &s = editor->preview.gpu;
  orzo_buffer *source = nullptr, *destination = nullptr;
  // The mode sets the direction of the copy between the same two buffers, and with it which one
  // the pass must have as input and which as output. In any other mode both pointers stay null and
  // the pass is skipped below.
  if (s.carry_mode == kCarryFromPrevious) {
    source = orzo_GetPassInputBuffer(list, "Read particle buffer");
    destination = orzo_GetPassOutputBuffer(list, "Write particle buffer");
  } else if (s.carry_mode == kCarryIntoPrevious) {
    source = orzo_GetPassInputBuffer(list, "Write particle buffer");
    destination = orzo_GetPassOutputBuffer(list, "Read particle buffer");
  }
  // The end of the range in bytes, counted from the start of the buffer: offset 100 and count 50
  // need room for 150 instances in both buffers, not 50. Widening before the sum keeps large
  // values from wrapping.
  const uint64_t end = (uint64_t(s.carry_offset) + s.carry_count) * sizeof(emb_sprite_instance);
  if (!s.carry_count || !source || !destination || orzo_BufferSize(source) < end ||
      orzo_BufferSize(destination) < end) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  // Only the carried range moves: the region starts at both buffers' own
  // offsets, moved on to the carry offset.
  const uint64_t offset = uint64_t(s.carry_offset) * sizeof(emb_sprite_instance);
  orzo_copy_list copies{};
  // The size is that of the carried instances alone, as end minus offset is the count times the
  // instance size. The list starts out empty, so the region added here is regions[0], which the
  // next two lines move. The check above, made against the end, still holds after the move.
  if (!orzo_AddCopyCommand(editor->context, &copies, source, destination, end - offset)) return;
  copies.regions[0].source_offset += offset;
  copies.regions[0].destination_offset += offset;
  orzo_cmd_UploadBuffer(list, &copies);
}

void TransferGpuParticleDataCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  const GpuParticleState &s = editor->preview.gpu;
  // The staging buffer of the slot being recorded; the GPU may still be reading the other slot's.
  // SimulateGpuParticlesCallback picks its buffer the same way, and has to, since it plans from
  // the records copied here.
  orzo_buffer *staging = s.upload_staging[orzo_CurrentFrameInFlight(editor->context) & 1];
  orzo_buffer *upload = orzo_GetPassOutputBuffer(list, "GPU Particle Upload");
  if (!s.upload_record_count || !staging || !upload || orzo_BufferSize(upload) < s.upload_bytes) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  orzo_cmd_CopyBuffer(list, staging, upload, s.upload_bytes);
}

void SimulateGpuParticlesCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  const GpuParticleState &s = p.gpu;
  orzo_buffer *staging = s.upload_staging[orzo_CurrentFrameInFlight(editor->context) & 1];
  orzo_compute *compute = compute_of(p, kComputeGpuParticles);
  orzo_resource_node *upload = orzo_GetPassInputResource(list, "GPU Particle Upload");
  orzo_buffer *upload_buffer = upload ? orzo_GetResourceBuffer(upload) : nullptr;
  std::vector<GpuDispatch> plan;
  // The dispatches are planned on the CPU from the staged records, while the shader reads the copy
  // of them in the graph's upload buffer. Record numbers in the plan are valid for both because
  // the transfer copies the records unchanged.
  if (s.upload_record_count && staging && compute && upload_buffer)
    plan = PlanGpuDispatches(orzo_BufferData(staging), s.upload_record_count);
  // An index is acquired only when there is something to dispatch, so an empty plan takes none and
  // has none to give back.
  int32_t upload_index = plan.empty() ? -1 : orzo_AcquireStorageBufferIndex(editor->device, upload_buffer);
  if (plan.empty() || upload_index < 0) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  // The graph's buffer is a slice of its arena: its index goes back once
  // this frame slot comes round again.
  orzo_ReleaseStorageBufferIndexDeferred(editor->device, upload_index);
  orzo_cmd_BindComputePipeline(list, compute);
  const uint32_t instances = orzo_GetLayerInstanceBufferIndex(LibraryLayer(editor), 0);
  const uint32_t lookup = p.lookups.indexes[orzo_CurrentFrameInFlight(editor->context) & 1];
  uint32_t push[16];
  for (const GpuDispatch &d : plan) {
    // The array is filled again for each dispatch. That works because push constants are copied
    // into the command list when they are sent, so earlier dispatches keep their own values.
    MakeGpuParticlePush(push, d.record, uint32_t(p.gpu_pool_index), instances, lookup, uint32_t(upload_index),
                        p.gpu_layout, s.element_offsets);
    orzo_cmd_SendPushConstants(list, push, sizeof push);
    orzo_cmd_DispatchCompute(list, d.groups, 1, 1);
  }
}

// ---------------------------------------------------------------------------
// The image processor

void ImageProcessorCallback(orzo_command_list *list, void *data) {
  // Unlike the other passes here, the task data is an ImageProcessorTask and not the editor. It is
  // read when the pass is recorded, so it must still exist then.
  const ImageProcessorTask &task = *static_cast<const ImageProcessorTask *>(data);
  const FrameCopyConstants &record = task.record;
  orzo_compute *compute = task.editor ? compute_of(task.editor->preview, kComputeImageProcessor) : nullptr;
  // A rectangle of no pixels (or a negative size, which would wrap into a
  // huge group count) has nothing to copy.
  if (!compute || record.rect_width <= 0 || record.rect_height <= 0) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  // Orders this dispatch after earlier compute work, so that it sees what that work wrote.
  orzo_cmd_InsertMemoryBarrier(list, ORZO_BARRIER_COMPUTE_TO_COMPUTE);
  orzo_cmd_BindComputePipeline(list, compute);
  // The sheet width follows the record directly, byte for byte, with no padding between them; the
  // shader's block has to have the same layout.
  uint8_t block[sizeof record + sizeof task.sheet_width];
  std::memcpy(block, &record, sizeof record);
  std::memcpy(block + sizeof record, &task.sheet_width, sizeof task.sheet_width);
  orzo_cmd_SendPushConstants(list, block, sizeof block);
  // Groups cover 16 x 16 pixels and are rounded up: a width of 100 gives 115 / 16 = 7 groups,
  // which reach 12 pixels past the rectangle, while 96 gives exactly 6. Without the rounding the
  // last 4 columns of 100 would be lost.
  orzo_cmd_DispatchCompute(list, (uint32_t(record.rect_width) + 15) / 16, (uint32_t(record.rect_height) + 15) / 16, 1);
}

// ---------------------------------------------------------------------------
// Bloom and tonemapping

namespace {

// The levels of a bloom image this frame: its mips, at most as many as its
// size has.
uint32_t bloom_levels(orzo_resource_node *node) {
  uint32_t levels = 1;
  // Halves the longer side until it is 1: 1024 x 512 takes ten halvings and so has 11 levels. An
  // image declared with 6 mips then returns 6, and one shrunk to 8 x 8 returns 4 whatever it was
  // declared with.
  for (uint32_t side = std::max(orzo_GetResourceWidth(node), orzo_GetResourceHeight(node)); side > 1; side >>= 1)
    ++levels;
  return std::min(orzo_GetResourceMipLevels(node), levels);
}

}  // namespace

// Levels 1 to m - 1 of "Downsampler", each from the one above (the preview
// for level 1, with the threshold and knee), 8 x 8 pixels per group. Level 0
// is not written. The levels this pass writes are read back as storage
// images (the shader loads their texels).
void DownsamplerPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  orzo_compute *compute = compute_of(p, kComputeDownsampler);
  orzo_resource_node *down = orzo_GetPassOutputResource(list, "Downsampler");
  const int32_t preview = sampled(list, GetPreviewTargetInput(list), ORZO_BINDLESS_IMAGES);
  if (!compute || !down || preview < 0 || p.library_draw.sampler_index == ~0u) return;
  const int32_t *levels = orzo_GetTransientMipBindlessIndexes(list, down, ORZO_BINDLESS_STORAGE_IMAGES);
  if (!levels) return;
  const uint32_t mips = bloom_levels(down);
  orzo_cmd_BindComputePipeline(list, compute);
  // The plan holds the steps of both bloom passes; each pass keeps its own kind and skips the
  // other.
  for (const BloomStep &step : PlanBloom(orzo_GetResourceWidth(down), orzo_GetResourceHeight(down), mips)) {
    if (step.kind != BloomStep::kDown) continue;
    const uint32_t i = step.mip;
    const bool first = i == 1;
    // Level 1 has to read the preview, as level 0 of this image holds nothing. The two indexes
    // come from different bindings, sampled image and storage image, and the third push word (0 or
    // 1) tells the shader which one it got.
    const int32_t src = first ? preview : levels[i - 1];
    if (src < 0 || levels[i] < 0) return;
    orzo_BeginGPUMarker(list, "Downsampler Mip %u", i);
    const uint32_t push[6] = {uint32_t(levels[i]),
                              uint32_t(src),
                              first ? 0u : 1u,
                              p.library_draw.sampler_index,
                              float_bits(first ? p.post.bloom_threshold : 0.0f),
                              float_bits(first ? p.post.bloom_knee : 0.0f)};
    orzo_cmd_SendPushConstants(list, push, sizeof push);
    orzo_cmd_DispatchCompute(list, step.groups_x, step.groups_y, 1);
    // The next step reads the level just written, so that write must be finished first. The
    // smallest level has no reader in this pass and needs no barrier: with 6 mips, levels 1 to 4
    // get one and level 5 doesn't.
    if (i + 1 < mips) orzo_cmd_InsertComputeResourceBarrier(list, down, i);
    orzo_EndGPUMarker(list);
  }
}

// The smallest level of "Downsampler" copied into "Upsampler", then levels
// m - 2 down to 0: the tent of the level below (up-sampled) plus the
// down-sampled level of that size.
void UpsamplerPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  orzo_compute *compute = compute_of(p, kComputeUpsampler);
  orzo_resource_node *down = orzo_GetPassInputResource(list, "Downsampler");
  orzo_resource_node *up = orzo_GetPassOutputResource(list, "Upsampler");
  if (!compute || !down || !up) return;
  // The steps index both images with the same level numbers, so the count is limited to what both
  // have.
  const uint32_t mips = std::min(bloom_levels(down), bloom_levels(up));
  // The copy must come before the steps, because the first of them reads this level of
  // "Upsampler". With fewer than two levels there is no smaller level to start from.
  if (mips < 2 || !orzo_cmd_CopyResourceMip(list, down, up, mips - 1, 0x20 /* compute */)) return;
  const int32_t *ups = orzo_GetTransientMipBindlessIndexes(list, up, ORZO_BINDLESS_STORAGE_IMAGES);
  const int32_t *downs = orzo_GetTransientMipBindlessIndexes(list, down, ORZO_BINDLESS_STORAGE_IMAGES);
  if (!ups || !downs) return;
  orzo_cmd_BindComputePipeline(list, compute);
  for (const BloomStep &step : PlanBloom(orzo_GetResourceWidth(up), orzo_GetResourceHeight(up), mips)) {
    if (step.kind != BloomStep::kUp) continue;
    const uint32_t i = step.mip;
    if (ups[i] < 0 || ups[i + 1] < 0 || downs[i + 1] < 0) return;
    orzo_BeginGPUMarker(list, "Upsampler Mip %u", i);
    // Both sources are one level below the target: with 6 mips the first step writes level 4 from
    // level 5 of each image, and the last writes level 0 from level 1. That is why the unwritten
    // level 0 of "Downsampler" is never read. The two zeros fill the block to six words.
    const uint32_t push[6] = {
        uint32_t(ups[i]), uint32_t(ups[i + 1]), uint32_t(downs[i + 1]), p.library_draw.sampler_index, 0, 0};
    orzo_cmd_SendPushConstants(list, push, sizeof push);
    orzo_cmd_DispatchCompute(list, step.groups_x, step.groups_y, 1);
    if (i > 0) orzo_cmd_InsertComputeResourceBarrier(list, up, i);
    orzo_EndGPUMarker(list);
  }
}

orzo_resource_node *GetPreviewTargetInput(orzo_command_list *list) {
  return orzo_GetPassInputResource(list, "Preview Tab Target");
}

void FinalRenderCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "Composite Target");
  int32_t preview = sampled(list, GetPreviewTargetInput(list), ORZO_BINDLESS_IMAGES);
  orzo_resource_node *up = orzo_GetPassInputResource(list, "Upsampler");
  const int32_t *up_levels = up ? orzo_GetTransientMipBindlessIndexes(list, up, ORZO_BINDLESS_IMAGES) : nullptr;
  // The composite takes just the largest level, into which the upsampler has gathered the smaller
  // ones.
  const int32_t bloom = up_levels ? up_levels[0] : -1;
  orzo_pipeline *pipeline = p.pass_through ? orzo_GetPipeline(p.pass_through, list) : nullptr;
  if (!target || !pipeline || preview < 0 || bloom < 0) return;
  orzo_cmd_BindPipeline(list, pipeline);
  const uint32_t push[4] = {uint32_t(preview), uint32_t(bloom), p.library_draw.sampler_index,
                            float_bits(p.post.bloom_alpha)};
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  full_view(list, editor);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
}

void TonemapPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  orzo_resource_node *input = orzo_GetPassInputResource(list, "Composite Target");
  // With no composite connected to this pass, the particles are tonemapped straight from the
  // preview target.
  if (!input) input = orzo_GetPassInputResource(list, "Preview Tab Target");
  orzo_resource_node *output = orzo_GetPassOutputResource(list, "Tonemapped Target");
  int32_t input_index = sampled(list, input, ORZO_BINDLESS_COLLECTION_IMAGES);
  // May stay at -1: the test below doesn't stop for a missing background, and the value is passed
  // on signed.
  int32_t background =
      sampled(list, orzo_GetPassInputResource(list, "Background Target"), ORZO_BINDLESS_COLLECTION_IMAGES);
  orzo_pipeline *pipeline = p.tonemap ? orzo_GetPipeline(p.tonemap, list) : nullptr;
  if (!output || !pipeline || input_index < 0) return;
  full_view(list, editor);
  orzo_cmd_BindPipeline(list, pipeline);
  // Works on a copy, so the projected blur centre lasts for this frame and the centre in the
  // stored settings is kept. If the projection finds no uniform data, the stored centre is used.
  PreviewPostSettings post = p.post;
  if (post.use_effect_position && post.radial_blur > 0) effect_blur_centre(editor, post.blur_centre);
  TonemapPush push = MakeTonemapPush(post, uint32_t(input_index), background, p.library_draw.sampler_index,
                                     uint32_t(p.preview_width), uint32_t(p.preview_height));
  orzo_cmd_SendPushConstants(list, &push, sizeof push);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
  // Drawn after the tonemap into the same target, so the widgets lie on top and their colours
  // don't go through the tonemap draw.
  DrawPreviewWidgets(list, editor);
}

}  // namespace emb_editor
