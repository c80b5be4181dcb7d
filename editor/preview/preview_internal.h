// Internal functions of the preview rendering: the pass tasks of the main
// frame graph and the per-frame steps the editor object calls.
#pragma once

#include <imgui.h>

#include "orzo.h"
#include "preview/preview.h"

namespace emb_editor {

// Positions in PreviewRenderer::computes.
enum PreviewCompute : uint32_t {
  kComputeImageProcessor = 0,
  kComputeDownsampler = 1,
  kComputeUpsampler = 2,
  kComputeGpuParticles = 3,
};

// What one bloom pass works on (its task data): the editor, the level it
// writes and the chain's level count.
struct BloomPassData {
  Editor *editor;
  uint32_t mip;
  uint32_t mips;
};

// Pass tasks (task data: the editor, or the bloom pass data).
void BackgroundPassCallback(orzo_command_list *list, void *editor);
void PreviewPassCallback(orzo_command_list *list, void *editor);
void CarryGpuInstancesCallback(orzo_command_list *list, void *editor);
void TransferGpuParticleDataCallback(orzo_command_list *list, void *editor);
void SimulateGpuParticlesCallback(orzo_command_list *list, void *editor);
void DownsamplerPassCallback(orzo_command_list *list, void *editor);
void BloomCopyCallback(orzo_command_list *list, void *editor);
void UpsamplerPassCallback(orzo_command_list *list, void *editor);
void FinalRenderCallback(orzo_command_list *list, void *editor);
void TonemapPassCallback(orzo_command_list *list, void *editor);
void TransferRibbonDataCallback(orzo_command_list *list, void *editor);
void ComputeRibbonsCallback(orzo_command_list *list, void *editor);
// Inside the preview pass: the strips of this frame's ribbons, when there
// are any.
void DrawPreviewRibbons(orzo_command_list *list, Editor *editor);

// Queues the preview stage's ribbons for this frame (every frame, before
// the frame-graph key).
void QueuePreviewFrameRibbons(Editor *editor);
// Adds the five preview ribbon buffers, "Transfer Ribbon Data" and "Compute
// Ribbons" to the graph being built; the vertex and index buffers, which
// the preview pass reads, come back.
void AddPreviewRibbonPasses(Editor *editor, orzo_resource_node **vertices, orzo_resource_node **indexes);

// The viewport widgets over the tonemapped preview (inside the tonemap
// pass): lines, triangles, spheres, each only with records and a pipeline.
void DrawPreviewWidgets(orzo_command_list *list, Editor *editor);

// The shape preview: the selection's image, its target size and push block
// for this frame (every frame, before the key); the pass task draws it into
// "Shape Target" (task data: the editor), and AddShapePreviewPasses adds the
// target and its pass to the graph being built (the target is kept for the
// per-frame size).
void UpdateShapePreview(Editor *editor);
void DrawShapePreviewCallback(orzo_command_list *list, void *editor);
orzo_resource_node *AddShapePreviewPasses(Editor *editor, KeptGraphNodes *kept);
// The preset thumbnail: its draw data prepared for this frame (no ribbons
// are queued for it, see preview_views.cpp); the pass task; the preset layer's
// buffers, "Preset Target", its upload and draw passes and, with the preset
// ribbons bit, the ribbon passes. "Preset Target" comes back.
void PreparePresetDrawData(Editor *editor);
void PresetPreviewPassCallback(orzo_command_list *list, void *editor);
orzo_resource_node *AddPresetPasses(Editor *editor, uint32_t features);
// The Sprite Data view's record for this frame, and its pass task while no
// bake has finished (the target is only cleared).
void UpdateSpriteDataView(Editor *editor, bool animation_view);
void SpriteDataPassCallback(orzo_command_list *list, void *editor);
// Inside the interface pass, before the draw lists: the sampled indexes of
// "Shape Target" and "Preset Target" into their regions.
void StoreInterfaceImageIndexes(orzo_command_list *list, Editor *editor);
// Draw-list callbacks of the windows that show "Shape Target" (drawn with
// "ImGui Sprite Blend") and "Preset Target" (the interface's image
// pipeline); the callback data is the editor.
void ShapeTargetImageCallback(const ImDrawList *list, const ImDrawCmd *cmd);
void PresetTargetImageCallback(const ImDrawList *list, const ImDrawCmd *cmd);

// What this frame's key is computed from, gathered from the editor's state
// (the shape preview's selection and size are updated on the way; the mask
// view's drag flag is read and cleared).
FrameKeyInputs GatherFrameKeyInputs(Editor *editor);

// The library layer (the instance layer of the library draw state).
orzo_handle LibraryLayer(const Editor *editor);
// The preview size, truncated, at least 1 x 1.
void PreviewTargetSize(const Editor *editor, uint32_t *width, uint32_t *height);
// Builds the main frame graph of the editor's current key (preview.key)
// under the cache key, as a cache miss does; the preview-sized images go
// into built. Null when no graph could be begun.
orzo_frame_graph *BuildMainFrameGraphForKey(Editor *editor, const orzo_frame_graph_cache_key &key,
                                            KeptGraphNodes *built);

}  // namespace emb_editor
