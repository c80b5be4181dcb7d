// The preview's ribbons: a stage's ribbon data queued through the upload
// layer into a particle draw data's staging buffers of this frame slot
// (every frame, so both slots always hold the stage's current ribbons), the
// five ribbon buffers of the
// main frame graph with their per-frame sizes, and the three ribbon steps:
// the transfer of the staged data, the compute that builds the strips'
// vertices and indexes, and their draw inside the preview pass. The preset
// thumbnail's ribbons are staged the same way and drawn into "Preset Target"
// by the upload layer's own ribbon passes (orzo_emb_AddRibbonPasses).
#include <algorithm>
#include <cstring>

#include "app/editor.h"
#include "buffers/buffers_internal.h"
#include "commands/commands_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "preview/preview_internal.h"
#include "vulkan/vulkan_internal.h"

namespace emb_editor {

namespace {

constexpr uint32_t kNoIndex = ~0u;
// Image mode of the ribbon shaders for the editor's GPU shape records: one
// record per animation frame, images in layers of its image collection.
constexpr uint32_t kRibbonLayeredShapes = ORZO_EMB_RIBBON_LAYERED_SHAPES;

enum RibbonBuffer : uint32_t { kSegments = 0, kInstances = 1, kEmitters = 2, kVertices = 3, kIndexes = 4 };

const char *const kPreviewBufferNames[5] = {"Preview Ribbon Segment Buffer", "Preview Ribbon Instance Buffer",
                                            "Preview Ribbon Emitter Buffer", "Preview Ribbon Vertex Buffer",
                                            "Preview Ribbon Index Buffer"};
// What the three steps work on: the preview's ribbons, with their draw
// data, draw state (uniform, image data, sampler, compute and pipeline),
// graph buffer names, target size and counters.
struct RibbonSet {
  orzo_emb_draw_data &draw;
  const orzo_emb_render_resources &resources;
  const char *const *names;
  uint32_t width, height;
  uint64_t &dispatches, &draws;
};

RibbonSet preview_set(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  uint32_t width, height;
  PreviewTargetSize(editor, &width, &height);
  return {p.particle_draw, p.library_draw, kPreviewBufferNames, width, height, p.ribbon_dispatches, p.ribbon_draws};
}

Editor *editor_of(void *data) { return static_cast<Editor *>(data); }

// A storage index of this frame for a graph buffer, given back when the
// frame slot comes round again; kNoIndex without one.
uint32_t frame_storage_index(orzo_device *device, orzo_buffer *buffer) {
  const int32_t index = buffer ? orzo_AcquireStorageBufferIndex(device, buffer) : -1;
  if (index < 0) return kNoIndex;
  orzo_ReleaseStorageBufferIndexDeferred(device, index);
  return uint32_t(index);
}

// Walks the batches of every queued stage whose vertices and indexes lie
// inside the graph's vertex and index buffers, with each batch's parameter
// block.
template <typename Fn>
void each_batch(orzo_emb_draw_data &draw, uint64_t vertex_bytes, uint64_t index_bytes, Fn &&fn) {
  const uint64_t vertex_room = vertex_bytes / embRibbonBuffer_default_vertex_stride;
  const uint64_t index_room = index_bytes / embRibbonBuffer_index_bytes;
  for (uint32_t n = 0; n < draw.frame.stage_count && n < ORZO_EMB_MAX_STAGES; ++n) {
    if (!draw.stages[n]) continue;
    emb_ribbon_iterator it;
    emb_CreateRibbonIterator(&it, &draw.offsets[n]);
    while (emb_NextRibbonBatch(draw.stages[n], &it)) {
      uint32_t *block = emb_GetRibbonBatchParameters(&it);
      if (!block || uint64_t(it.vertex_offset) + it.vertex_count > vertex_room ||
          uint64_t(it.index_offset) + it.index_count > index_room)
        continue;
      fn(n, it, block);
    }
  }
}

void put_float(uint32_t *block, uint32_t byte, float value) { std::memcpy(&block[byte / 4], &value, 4); }

orzo_buffer *size_ribbon_buffer(orzo_resource_node *node, const orzo_emb_draw_data &draw, uint32_t which) {
  uint64_t sizes[5];
  PreviewRibbonBufferSizes(draw, sizes);
  orzo_SetResourceBufferSize(node, sizes[which]);
  return nullptr;
}

Editor *node_editor(orzo_resource_node *node) { return static_cast<Editor *>(orzo_GetResourceUserData(node)); }

template <uint32_t which>
orzo_buffer *size_preview_buffer(orzo_context *, orzo_resource_node *node) {
  return size_ribbon_buffer(node, node_editor(node)->preview.particle_draw, which);
}

// The five buffers, "Transfer <prefix> Ribbon Data" and "Compute <prefix>
// Ribbons" of one set; its vertex and index buffers come back (both null
// when the graph refused a buffer).
void add_ribbon_passes(Editor *editor, const RibbonSet &set, const orzo_buffer_provider providers[5],
                       const char *transfer_name, orzo_pass_task transfer, const char *compute_name,
                       orzo_pass_task compute, orzo_resource_node **vertices, orzo_resource_node **indexes) {
  *vertices = *indexes = nullptr;
  const uint32_t usage[5] = {0, 0, 0, 0x10 /* vertex */, 0x20 /* index */};
  uint64_t sizes[5];
  PreviewRibbonBufferSizes(set.draw, sizes);
  orzo_resource_node *nodes[5];
  for (uint32_t i = 0; i < 5; ++i) {
    orzo_buffer_resource_info info{usage[i], 0, sizes[i]};
    nodes[i] = orzo_AddTransientBufferResource(set.names[i], &info);
    if (!nodes[i]) return;  // the graph refused it: the render pass draws no ribbons
    orzo_SetResourceUserData(nodes[i], editor);
    orzo_SetResourceBufferProvider(nodes[i], providers[i]);
  }
  orzo_BeginTransferPass(transfer_name);
  for (uint32_t i = kSegments; i <= kEmitters; ++i) orzo_ConnectOutput(nodes[i]);
  orzo_SetPassTask(transfer, editor);
  orzo_EndPass();
  orzo_BeginComputePass(compute_name);
  for (uint32_t i = kSegments; i <= kEmitters; ++i) orzo_ConnectInput(nodes[i]);
  orzo_ConnectOutput(nodes[kVertices]);
  orzo_ConnectOutput(nodes[kIndexes]);
  orzo_SetPassTask(compute, editor);
  orzo_EndPass();
  *vertices = nodes[kVertices];
  *indexes = nodes[kIndexes];
}

void transfer_ribbon_data(orzo_command_list *list, Editor *editor, const RibbonSet &set) {
  orzo_emb_draw_data &draw = set.draw;
  const uint32_t slot = orzo_CurrentFrameInFlight(editor->context) & 1;
  // What this frame staged (the sizes before the buffers' smallest size).
  const emb_frame_buffers &f = draw.frame;
  const emb_ribbon_buffer_capacities staged{f.segments_used, f.ribbons_used, f.emitters_used, 0, 0};
  uint64_t sizes[5];
  emb_GetMaxRibbonBufferSizes(sizes, &staged, embRibbonBuffer_default_vertex_stride);
  orzo_buffer *const staging[3] = {draw.segment_staging[slot], draw.instance_staging[slot], draw.emitter_staging[slot]};
  bool copied = false;
  for (uint32_t i = kSegments; i <= kEmitters; ++i) {
    orzo_buffer *output = orzo_GetPassOutputBuffer(list, set.names[i]);
    // Never past either buffer.
    const uint64_t bytes = orzo_emb_HasRibbons(&draw) ? sizes[i] : 0;
    if (!output || !staging[i] || bytes == 0 || bytes > orzo_BufferSize(staging[i]) || bytes > orzo_BufferSize(output))
      continue;
    orzo_cmd_CopyBuffer(list, staging[i], output, bytes);
    copied = true;
  }
  if (!copied) orzo_MarkTimersSkipped(list);
}

void compute_ribbons(orzo_command_list *list, Editor *editor, const RibbonSet &set) {
  PreviewRenderer &p = editor->preview;
  orzo_emb_draw_data &draw = set.draw;
  const orzo_emb_render_resources &r = set.resources;
  orzo_handle handle = r.ribbon_compute;
  orzo_compute *compute =
      orzo_IsEmptyHandle(handle) ? nullptr : static_cast<orzo_compute *>(orzo_GetCheckedObject(&handle));
  if (!orzo_emb_HasRibbons(&draw) || !compute) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  orzo_buffer *buffers[5];
  uint32_t indexes[5];
  for (uint32_t i = 0; i < 5; ++i) {
    buffers[i] =
        i <= kEmitters ? orzo_GetPassInputBuffer(list, set.names[i]) : orzo_GetPassOutputBuffer(list, set.names[i]);
    indexes[i] = frame_storage_index(editor->device, buffers[i]);
    if (indexes[i] == kNoIndex) {  // no buffer or no index left: nothing is built
      orzo_MarkTimersSkipped(list);
      return;
    }
  }
  const uint32_t slot = orzo_CurrentFrameInFlight(editor->context) & 1;
  const uint32_t uniform = orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(r.uniform_buffer));
  // The compute reads the staged copies through the descriptor array it
  // writes the strips through.
  orzo_cmd_InsertMemoryBarrier(list, ORZO_BARRIER_COPY_TO_COMPUTE);
  orzo_cmd_BindComputePipeline(list, compute);
  orzo_BeginGPUMarker(list, "Preview Ribbon Compute");
  each_batch(draw, orzo_BufferSize(buffers[kVertices]), orzo_BufferSize(buffers[kIndexes]),
             [&](uint32_t n, const emb_ribbon_iterator &it, uint32_t *block) {
               block[44 / 4] = uniform;
               block[48 / 4] = indexes[kEmitters];
               block[52 / 4] = p.lookups.indexes[slot];
               block[56 / 4] = indexes[kInstances];
               block[60 / 4] = indexes[kSegments];
               block[64 / 4] = indexes[kVertices];
               block[68 / 4] = indexes[kIndexes];
               // The compute maps imaged strips into their image's area, and
               // finds the stage's emitter records from its first one.
               block[72 / 4] = PreviewLibraryData(editor).image_data_index;
               block[kRibbonImageModeByte / 4] = kRibbonLayeredShapes;
               block[104 / 4] = draw.offsets[n].ribbon_emitters;
               put_float(block, 88, draw.interpolation[n]);
               orzo_emb_PushRibbonCompute(list, editor->device, block);
               orzo_cmd_DispatchCompute(list, (it.segment_count + 255) / 256, 1, 1);
               ++set.dispatches;
             });
  orzo_EndGPUMarker(list);
}

void draw_ribbons(orzo_command_list *list, Editor *editor, const RibbonSet &set) {
  orzo_emb_draw_data &draw = set.draw;
  const orzo_emb_render_resources &r = set.resources;
  if (!orzo_emb_HasRibbons(&draw) || !r.ribbon_pipeline) return;
  orzo_buffer *vertices = orzo_GetPassInputBuffer(list, set.names[kVertices]);
  orzo_buffer *indexes = orzo_GetPassInputBuffer(list, set.names[kIndexes]);
  orzo_pipeline *pipeline = orzo_GetPipeline(r.ribbon_pipeline, list);
  if (!vertices || !indexes || !pipeline) return;
  const uint32_t slot = orzo_CurrentFrameInFlight(editor->context) & 1;
  const uint32_t uniform = orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(r.uniform_buffer));
  const uint32_t lookup = editor->preview.lookups.indexes[slot];
  orzo_BeginGPUMarker(list, "Preview Ribbons");
  orzo_cmd_BindVertexBuffer(list, 0, 1, vertices);
  orzo_cmd_BindIndexBuffer(list, indexes);
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_Clip(list, 0, 0, float(set.width), float(set.height), 0, 1);
  each_batch(draw, orzo_BufferSize(vertices), orzo_BufferSize(indexes),
             [&](uint32_t, const emb_ribbon_iterator &it, uint32_t *block) {
               block[44 / 4] = uniform;
               block[72 / 4] = PreviewLibraryData(editor).image_data_index;
               block[76 / 4] = r.sampler_index;
               block[80 / 4] = orzo_emb_ColorRampPushWord(&PreviewLibraryData(editor));
               block[kRibbonImageModeByte / 4] = kRibbonLayeredShapes;
               block[84 / 4] = lookup;
               put_float(block, kRibbonTileOffsetX, 0.0f);  // drawn once, untiled
               put_float(block, kRibbonTileOffsetY, 0.0f);
               orzo_cmd_SendPushConstants(list, block, embRibbonBatch_parameter_bytes);
               orzo_cmd_DrawIndexed(list, it.index_count, 1, it.index_offset, 0, 0);
               ++set.draws;
             });
  orzo_EndGPUMarker(list);
}

}  // namespace

// ---------------------------------------------------------------------------
// Queueing and sizes

void PreviewRibbonBufferSizes(const orzo_emb_draw_data &draw, uint64_t sizes[5]) {
  const emb_frame_buffers &f = draw.frame;
  const emb_ribbon_buffer_capacities capacities{f.segments_used, f.ribbons_used, f.emitters_used, f.vertex_count,
                                                f.index_count};
  emb_GetMaxRibbonBufferSizes(sizes, &capacities, embRibbonBuffer_default_vertex_stride);
  // A frame without ribbons still describes real buffers.
  for (uint32_t i = 0; i < 5; ++i) sizes[i] = std::max(sizes[i], kMinRibbonBufferBytes);
}

bool QueuePreviewRibbons(orzo_emb_draw_data *draw, emb_stage *stage, float interpolation) {
  if (!draw || !draw->context || !draw->resources) return false;
  if (!stage) {
    // Nothing is drawn with the draw data this frame: no staging, and no
    // check of GPU data that nothing reads.
    std::memset(draw->stages, 0, sizeof draw->stages);
    emb_AttachFrameBuffers(&draw->frame, nullptr, 0, nullptr, 0, nullptr, 0);
    return false;
  }
  orzo_emb_PrepareDrawData(draw);
  if (!emb_HasActiveRibbons(stage)) return false;
  const uint32_t n = draw->frame.stage_count;
  if (!orzo_emb_AddStage(draw, stage)) return false;
  draw->interpolation[n] = interpolation;
  return orzo_emb_HasRibbons(draw) != 0;
}

void QueuePreviewFrameRibbons(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  if (!p.library_draw_ready) return;
  // Ribbons are drawn only in the preview pass of a drawn preview.
  const bool drawn = p.ready && editor->preview_drawn && p.stage && p.effect;
  // The sprites' interpolation, so that ribbons and sprites move together.
  const float interpolation =
      editor->paused || !p.stage ? 1.0f : emb_GetStageInterpolation(p.stage, float(editor->lerp), editor->period_ms);
  QueuePreviewRibbons(&p.particle_draw, drawn ? p.stage : nullptr, interpolation);
}

// ---------------------------------------------------------------------------
// The graph's ribbon buffers and passes

void AddPreviewRibbonPasses(Editor *editor, orzo_resource_node **vertices, orzo_resource_node **indexes) {
  static const orzo_buffer_provider providers[5] = {size_preview_buffer<kSegments>, size_preview_buffer<kInstances>,
                                                    size_preview_buffer<kEmitters>, size_preview_buffer<kVertices>,
                                                    size_preview_buffer<kIndexes>};
  add_ribbon_passes(editor, preview_set(editor), providers, "Transfer Ribbon Data", TransferRibbonDataCallback,
                    "Compute Ribbons", ComputeRibbonsCallback, vertices, indexes);
}

void TransferRibbonDataCallback(orzo_command_list *list, void *data) {
  transfer_ribbon_data(list, editor_of(data), preview_set(editor_of(data)));
}

void ComputeRibbonsCallback(orzo_command_list *list, void *data) {
  compute_ribbons(list, editor_of(data), preview_set(editor_of(data)));
}

void DrawPreviewRibbons(orzo_command_list *list, Editor *editor) { draw_ribbons(list, editor, preview_set(editor)); }

}  // namespace emb_editor
