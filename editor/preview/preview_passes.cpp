// The pass tasks of the main frame graph: the background with its ground
// grid, the preview particles (CPU sprites, then GPU particles, per draw
// layer), the GPU particle carry, upload and simulation, the bloom chain
// with its composite, and the tonemap.
#include <algorithm>
#include <cstring>

#include "app/editor.h"
#include "frame_graph/frame_graph_internal.h"
#include "preview/preview_internal.h"

namespace emb_editor {

namespace {

Editor *editor_of(void *data) { return static_cast<Editor *>(data); }

orzo_compute *compute_of(const PreviewRenderer &p, uint32_t which) {
  orzo_handle handle = p.computes[which];
  return orzo_IsEmptyHandle(handle) ? nullptr : static_cast<orzo_compute *>(orzo_GetCheckedObject(&handle));
}

uint32_t uniform_index(const Editor *editor) {
  return orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(editor->preview.library_draw.uniform_buffer));
}

uint32_t float_bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The sampled index of a pass resource in a binding; -1 without one.
int32_t sampled(orzo_command_list *list, orzo_resource_node *node, uint32_t binding) {
  return node ? orzo_GetTransientImageBindlessIndex(list, node, binding) : -1;
}

// Viewport and scissor over a preview-sized target (>> shift), from the
// sizes set for this frame.
void full_view(orzo_command_list *list, const Editor *editor, uint32_t shift = 0) {
  uint32_t w, h;
  PreviewTargetSize(editor, &w, &h);
  orzo_cmd_Clip(list, 0, 0, float(std::max(w >> shift, 1u)), float(std::max(h >> shift, 1u)), 0, 1);
}

// The stage's interpolation between its last two output ticks.
float stage_interpolation(const Editor *editor) {
  const PreviewRenderer &p = editor->preview;
  if (editor->paused || !p.stage) return 1.0f;
  return emb_GetStageInterpolation(p.stage, float(editor->lerp), editor->period_ms);
}

}  // namespace

// ---------------------------------------------------------------------------
// Background and particles

void BackgroundPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  const float *bg = editor->background_colour;
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "Background Target");
  if (target) orzo_SetResourceClearColor(target, bg[0], bg[1], bg[2], 1.0f);
  const bool hidden = p.effect && p.camera_settings.hide_floor;
  if (hidden || !p.ground_plane) return;
  orzo_pipeline *pipeline = orzo_GetPipeline(p.ground_plane, list);
  if (!pipeline || p.checker_index < 0 || p.repeat_sampler_index < 0) return;
  orzo_cmd_BindPipeline(list, pipeline);
  full_view(list, editor);
  const float floor_height = p.effect ? p.camera_settings.floor_height : 0.0f;
  uint32_t block[21];
  GroundGridBlock(editor, editor->cameras.preview.position, floor_height, block);
  orzo_cmd_SendPushConstants(list, block, sizeof block);
  orzo_cmd_Draw(list, 6, 1, 0, 0);
}

void GroundGridBlock(const Editor *editor, orzo_vec3 eye, float floor_height, uint32_t block[21]) {
  const PreviewRenderer &p = editor->preview;
  const float *bg = editor->background_colour;
  const float floats[18] = {1.0f,         50.0f,        150.0f, 1.0f,  bg[0], bg[1], bg[2], 1.0f,         bg[0] * 0.5f,
                            bg[1] * 0.5f, bg[2] * 0.5f, 0.5f,   eye.x, eye.y, eye.z, 1.0f,  floor_height, 150.0f};
  std::memcpy(block, floats, sizeof floats);
  block[18] = uint32_t(p.checker_index);
  block[19] = uint32_t(p.repeat_sampler_index);
  block[20] = uniform_index(editor);
}

void PreviewPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "Preview Tab Target");
  if (target) orzo_SetResourceClearColor(target, 0, 0, 0, 0);
  const orzo_handle layer = LibraryLayer(editor);
  orzo_buffer *instances = orzo_GetLayerInstanceBuffer(layer);
  orzo_pipeline *pipeline =
      p.library_draw.sprite_pipeline ? orzo_GetPipeline(p.library_draw.sprite_pipeline, list) : nullptr;
  if (!instances || !pipeline || !target) {
    if (target) DrawPreviewRibbons(list, editor);
    return;
  }
  orzo_cmd_BindVertexBuffer(list, 0, 1, instances);
  full_view(list, editor);
  orzo_BeginGPUMarker(list, "Preview Particles");
  orzo_cmd_BindPipeline(list, pipeline);
  const orzo_emb_render_resources &r = p.library_draw;
  const uint32_t lookup = p.lookups.indexes[orzo_CurrentFrameInFlight(editor->context) & 1];
  const uint32_t push[8] = {lookup,
                            r.image_data_index,
                            r.properties_index,
                            r.sampler_index,
                            orzo_GetLayerInstanceBufferIndex(layer, 1),
                            float_bits(stage_interpolation(editor)),
                            uniform_index(editor),
                            orzo_emb_ColorRampPushWord(&r)};
  orzo_cmd_SendPushConstants(list, push, sizeof push);
  // Never past what the buffer holds.
  const uint64_t capacity = orzo_BufferSize(instances) / sizeof(emb_sprite_instance);
  auto draw = [&](uint32_t start, uint32_t count) {
    if (count && uint64_t(start) + count <= capacity) orzo_cmd_Draw(list, 6, count, 0, start);
  };
  for (uint32_t l = 0; l < 4; ++l) {
    draw(p.cpu_layers.start[l], p.cpu_layers.count[l]);
    draw(p.gpu.layers.start[l], p.gpu.layers.count[l]);
  }
  orzo_EndGPUMarker(list);
  DrawPreviewRibbons(list, editor);
}

// ---------------------------------------------------------------------------
// GPU particles

void CarryGpuInstancesCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  const GpuParticleState &s = editor->preview.gpu;
  orzo_buffer *source = nullptr, *destination = nullptr;
  if (s.carry_mode == kCarryFromPrevious) {
    source = orzo_GetPassInputBuffer(list, "Read particle buffer");
    destination = orzo_GetPassOutputBuffer(list, "Write particle buffer");
  } else if (s.carry_mode == kCarryIntoPrevious) {
    source = orzo_GetPassInputBuffer(list, "Write particle buffer");
    destination = orzo_GetPassOutputBuffer(list, "Read particle buffer");
  }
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
  if (!orzo_AddCopyCommand(editor->context, &copies, source, destination, end - offset)) return;
  copies.regions[0].source_offset += offset;
  copies.regions[0].destination_offset += offset;
  orzo_cmd_UploadBuffer(list, &copies);
}

void TransferGpuParticleDataCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  const GpuParticleState &s = editor->preview.gpu;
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
  if (s.upload_record_count && staging && compute && upload_buffer)
    plan = PlanGpuDispatches(orzo_BufferData(staging), s.upload_record_count);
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
    MakeGpuParticlePush(push, d.record, uint32_t(p.gpu_pool_index), instances, lookup, uint32_t(upload_index),
                        p.gpu_layout, s.element_offsets);
    orzo_cmd_SendPushConstants(list, push, sizeof push);
    orzo_cmd_DispatchCompute(list, d.groups, 1, 1);
  }
}

// ---------------------------------------------------------------------------
// Bloom and tonemapping

namespace {

const char *const kDown[8] = {"Downsampler 0", "Downsampler 1", "Downsampler 2", "Downsampler 3",
                              "Downsampler 4", "Downsampler 5", "Downsampler 6", "Downsampler 7"};
const char *const kUp[8] = {"Upsampler 0", "Upsampler 1", "Upsampler 2", "Upsampler 3",
                            "Upsampler 4", "Upsampler 5", "Upsampler 6", "Upsampler 7"};

int32_t storage(orzo_command_list *list, orzo_resource_node *node) {
  return node ? orzo_GetTransientImageBindlessIndex(list, node, ORZO_BINDLESS_STORAGE_IMAGES) : -1;
}

// The level's writes made visible to the dispatches after it.
void level_barrier(orzo_command_list *list, orzo_resource_node *node) {
  if (node && node->imported_image) orzo_cmd_InsertComputeImageBarrier(list, node->imported_image, 0);
}

}  // namespace

// Levels 1 to m - 1, each from the one above (the preview for level 1, with
// the threshold and knee), 8 x 8 pixels per group.
void DownsamplerPassCallback(orzo_command_list *list, void *data) {
  const BloomPassData &b = *static_cast<const BloomPassData *>(data);
  PreviewRenderer &p = b.editor->preview;
  orzo_compute *compute = compute_of(p, kComputeDownsampler);
  if (!compute || p.library_draw.sampler_index == ~0u) return;
  orzo_cmd_BindComputePipeline(list, compute);
  for (const BloomStep &step : PlanBloom(uint32_t(p.preview_width), uint32_t(p.preview_height), b.mips)) {
    if (step.kind != BloomStep::kDown) continue;
    const uint32_t i = step.mip;
    const bool first = i == 1;
    orzo_resource_node *destination = orzo_GetPassOutputResource(list, kDown[i]);
    // The preview is sampled; a level written before in this pass is read
    // as a storage image.
    int32_t src = first ? sampled(list, orzo_GetPassInputResource(list, "Preview Tab Target"), ORZO_BINDLESS_IMAGES)
                        : storage(list, orzo_GetPassOutputResource(list, kDown[i - 1]));
    int32_t dst = storage(list, destination);
    if (src < 0 || dst < 0) return;
    orzo_BeginGPUMarker(list, "Downsampler Mip %u", i);
    const uint32_t push[6] = {uint32_t(dst),
                              uint32_t(src),
                              first ? 0u : 1u,
                              p.library_draw.sampler_index,
                              float_bits(first ? p.post.bloom_threshold : 0.0f),
                              float_bits(first ? p.post.bloom_knee : 0.0f)};
    orzo_cmd_SendPushConstants(list, push, sizeof push);
    orzo_cmd_DispatchCompute(list, step.groups_x, step.groups_y, 1);
    if (i + 1 < b.mips) level_barrier(list, destination);
    orzo_EndGPUMarker(list);
  }
}

// The smallest level copied from the down-sample chain, then levels m - 2
// down to 0: the tent of the level below (up-sampled) plus the down-sampled
// level of that size.
void UpsamplerPassCallback(orzo_command_list *list, void *data) {
  const BloomPassData &b = *static_cast<const BloomPassData *>(data);
  PreviewRenderer &p = b.editor->preview;
  orzo_compute *compute = compute_of(p, kComputeUpsampler);
  if (!compute) return;
  if (!orzo_cmd_CopyResourceMip(list, orzo_GetPassInputResource(list, kDown[b.mips - 1]),
                                orzo_GetPassOutputResource(list, kUp[b.mips - 1]), 0, 0x20 /* compute */))
    return;
  orzo_cmd_BindComputePipeline(list, compute);
  for (const BloomStep &step : PlanBloom(uint32_t(p.preview_width), uint32_t(p.preview_height), b.mips)) {
    if (step.kind != BloomStep::kUp) continue;
    const uint32_t i = step.mip;
    orzo_resource_node *destination = orzo_GetPassOutputResource(list, kUp[i]);
    int32_t dst = storage(list, destination);
    int32_t smaller = storage(list, orzo_GetPassOutputResource(list, kUp[i + 1]));
    int32_t level = storage(list, orzo_GetPassInputResource(list, kDown[i + 1]));
    if (dst < 0 || smaller < 0 || level < 0) return;
    orzo_BeginGPUMarker(list, "Upsampler Mip %u", i);
    const uint32_t push[6] = {uint32_t(dst), uint32_t(smaller), uint32_t(level), p.library_draw.sampler_index, 0, 0};
    orzo_cmd_SendPushConstants(list, push, sizeof push);
    orzo_cmd_DispatchCompute(list, step.groups_x, step.groups_y, 1);
    if (i > 0) level_barrier(list, destination);
    orzo_EndGPUMarker(list);
  }
}

void FinalRenderCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  orzo_resource_node *target = orzo_GetPassOutputResource(list, "Composite Target");
  int32_t preview = sampled(list, orzo_GetPassInputResource(list, "Preview Tab Target"), ORZO_BINDLESS_IMAGES);
  int32_t bloom = sampled(list, orzo_GetPassInputResource(list, "Upsampler 0"), ORZO_BINDLESS_IMAGES);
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
  if (!input) input = orzo_GetPassInputResource(list, "Preview Tab Target");
  orzo_resource_node *output = orzo_GetPassOutputResource(list, "Tonemapped Target");
  int32_t input_index = sampled(list, input, ORZO_BINDLESS_COLLECTION_IMAGES);
  int32_t background =
      sampled(list, orzo_GetPassInputResource(list, "Background Target"), ORZO_BINDLESS_COLLECTION_IMAGES);
  orzo_pipeline *pipeline = p.tonemap ? orzo_GetPipeline(p.tonemap, list) : nullptr;
  if (!output || !pipeline || input_index < 0) return;
  full_view(list, editor);
  orzo_cmd_BindPipeline(list, pipeline);
  TonemapPush push = MakeTonemapPush(p.post, uint32_t(input_index), background, p.library_draw.sampler_index,
                                     uint32_t(p.preview_width), uint32_t(p.preview_height));
  orzo_cmd_SendPushConstants(list, &push, sizeof push);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
  DrawPreviewWidgets(list, editor);
}

}  // namespace emb_editor
