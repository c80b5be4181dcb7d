// Internal functions of the preview rendering: the pass tasks of the main
// frame graph and the per-frame steps the editor object calls.
#pragma once

#include <imgui.h>

#include "export/export.h"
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

// Pass tasks (task data: the editor).
void BackgroundPassCallback(orzo_command_list *list, void *editor);
void PreviewPassCallback(orzo_command_list *list, void *editor);
void CarryGpuInstancesCallback(orzo_command_list *list, void *editor);
void TransferGpuParticleDataCallback(orzo_command_list *list, void *editor);
void SimulateGpuParticlesCallback(orzo_command_list *list, void *editor);
void DownsamplerPassCallback(orzo_command_list *list, void *editor);
void UpsamplerPassCallback(orzo_command_list *list, void *editor);
void FinalRenderCallback(orzo_command_list *list, void *editor);
void TonemapPassCallback(orzo_command_list *list, void *editor);
// The pass's input "Preview Tab Target" (the bloom passes' source).
orzo_resource_node *GetPreviewTargetInput(orzo_command_list *list);
void TransferRibbonDataCallback(orzo_command_list *list, void *editor);
void ComputeRibbonsCallback(orzo_command_list *list, void *editor);
// Inside the preview pass: the strips of this frame's ribbons, when there
// are any.
void DrawPreviewRibbons(orzo_command_list *list, Editor *editor);

// The task data of an "Image Processor" pass (the sprite-sheet export's
// "Correct Alpha"): the editor whose preview holds the pipeline, the 36-byte
// parameter record, and the row width (in words) of the sheet buffer the
// record's sheet index names, which the shader needs and which is pushed
// after the record.
struct ImageProcessorTask {
  Editor *editor = nullptr;
  FrameCopyConstants record{};
  uint32_t sheet_width = 0;
};
// Binds "Image Processor", pushes the record unchanged with the sheet width
// after it, and dispatches (width + 15) / 16 by (height + 15) / 16 groups
// over the record's rectangle (its words at bytes 28 and 32). Without the
// pipeline, or with a rectangle of no pixels, nothing is recorded and the
// pass's timers are marked skipped.
void ImageProcessorCallback(orzo_command_list *list, void *task);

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
// target and its pass to the graph being built. ShapeTargetSize is the
// target's size provider (resource user data: the editor): this frame's
// shape size.
void UpdateShapePreview(Editor *editor);
void DrawShapePreviewCallback(orzo_command_list *list, void *editor);
orzo_image *ShapeTargetSize(orzo_context *context, orzo_resource_node *node);
orzo_resource_node *AddShapePreviewPasses(Editor *editor);
// The preset thumbnail: its draw data prepared for this frame (the preset
// stage's ribbons queued while a thumbnail is shown); the pass task; the preset layer's
// buffers, "Preset Target", its upload and draw passes and, with the preset
// ribbons bit, the ribbon passes. "Preset Target" comes back.
void PreparePresetDrawData(Editor *editor);
void PresetPreviewPassCallback(orzo_command_list *list, void *editor);
orzo_resource_node *AddPresetPasses(Editor *editor, uint32_t features);
// The Sprite Data view's record for this frame (the seamless flag from the
// active profile in the Animation view).
void UpdateSpriteDataView(Editor *editor, bool animation_view);

// ---------------------------------------------------------------------------
// Sprite-data playback passes (sprite_data_passes.cpp)

// The smallest sizes of the playback strip buffers.
inline constexpr uint64_t kPlaybackLeastVertexBytes = 32;
inline constexpr uint64_t kPlaybackLeastIndexBytes = 4;
// Bytes of the ribbon batch block that carry a seamless sheet's clip-space
// tile offsets to the strips' vertex shader (0 in every other draw), and the
// byte of the shaders' image mode (the renderer's).
inline constexpr uint32_t kRibbonTileOffsetX = 96;
inline constexpr uint32_t kRibbonTileOffsetY = 100;
inline constexpr uint32_t kRibbonImageModeByte = 108;

// The playback billboards' 36-byte push block: the atlas (sampled image
// index, ~0 for none), the shapes, the emitter properties, the sampler, two
// zero words, the frame uniform and the tile offset (clip space).
struct PlaybackBillboardPush {
  uint32_t atlas_index, shapes_index, properties_index, sampler_index;
  uint32_t zero[2];
  uint32_t uniform_index;
  float tile_x, tile_y;
};
static_assert(sizeof(PlaybackBillboardPush) == 36, "the playback billboard block is 36 bytes");

// The bytes of "Playback Ribbon Vertex Buffer" and "Playback Ribbon Index
// Buffer" for the manager: per ribbon batch, room for its most ribbons of a
// frame (at least 32 and 4 bytes; a null manager gets those).
void PlaybackRibbonBufferSizes(const emb_animation_manager *manager, uint64_t *vertex_bytes, uint64_t *index_bytes);
// The Animation view's frame size (the active profile's, at least 1 x 1),
// and the same as an image-size provider (resource user data: the editor).
void SheetFrameSize(const Editor *editor, uint32_t *width, uint32_t *height);
orzo_image *SpriteSheetFrameSize(orzo_context *context, orzo_resource_node *node);
// Called at the start of each graph build: the playback buffers of an
// earlier build are not reused.
void ResetSpriteDataPlaybackNodes();
// Pass tasks (task data: the editor). The Sprite Data view's pass before a
// bake has finished does nothing (its target is only cleared).
void ComputeRibbonGeometryCallback(orzo_command_list *list, void *editor);
void SpriteDataPassCallback(orzo_command_list *list, void *editor);
void ClearSpriteDataTargetCallback(orzo_command_list *list, void *editor);
// The ground grid of the background pass through the camera, at the floor
// height, in the layer's viewport; nothing without its pipeline.
void DrawGroundGrid(orzo_command_list *list, Editor *editor, orzo_handle layer, const orzo_camera &camera,
                    float floor_height);
// The background pass's 84-byte ground-grid block for an eye and floor.
void GroundGridBlock(const Editor *editor, orzo_vec3 eye, float floor_height, uint32_t block[21]);
// Per frame before the key: the pass data of the playback tasks, the
// Animation view's flags and frame size; the key inputs of the Animation
// view's post effects; after the key, post-effect target slot 0.
void UpdateAnimationViewState(Editor *editor);
void FillAnimationKeyInputs(Editor *editor, FrameKeyInputs *in);
void UpdateAnimationPostEffectTarget(Editor *editor, const MainFrameGraphKey &key);
// Inside the interface pass, before the draw lists: the sampled indexes of
// "Shape Target" and "Preset Target" into their regions.
void StoreInterfaceImageIndexes(orzo_command_list *list, Editor *editor);
// Draw-list callbacks of the windows that show "Shape Target" (drawn with
// "ImGui Sprite Blend") and "Preset Target" (the interface's image
// pipeline); the callback data is the editor.
void ShapeTargetImageCallback(const ImDrawList *list, const ImDrawCmd *cmd);
// The Preview window's: "Tonemapped Target" into the preview's region,
// drawn with the interface's image pipeline.
void PreviewImageCallback(const ImDrawList *list, const ImDrawCmd *cmd);
void PresetTargetImageCallback(const ImDrawList *list, const ImDrawCmd *cmd);
// The Export window's: the sheet after its post effects (or the sheet
// itself) into the sprite-sheet region, with the interface's image pipeline.
void SpriteSheetImageCallback(const ImDrawList *list, const ImDrawCmd *cmd);

// ---------------------------------------------------------------------------
// The Animation view's camera and uniform (animation_view.cpp)

struct emb_animation_settings;
// One recorded frame of the Animation view, in ms.
inline constexpr float kAnimationFrameMs = 16.666666f;
// The camera part of a profile's settings.
core::ProfileCameraSettings ProfileCameraOf(const emb_animation_settings &settings);
// The profile's current frame in ms (current_frame x one frame).
float ProfileFrameTime(const emb_animation_settings &settings);
// The Animation view's default camera and its uniform buffer, made with the
// render set-up (no buffer without a context) and freed with it; its bindless index for this frame
// in flight, ~0u without one.
void CreateAnimationViewUniform(Editor *editor);
void FreeAnimationViewUniform(Editor *editor);
uint32_t AnimationViewUniformIndex(const Editor *editor);

// What this frame's key is computed from, gathered from the editor's state
// (the shape preview's selection and size are updated on the way; the mask
// view's drag flag is read and cleared).
FrameKeyInputs GatherFrameKeyInputs(Editor *editor);

// The library layer (the instance layer of the library draw state).
orzo_handle LibraryLayer(const Editor *editor);
// The preview size, truncated, at least 1 x 1 (the Animation view's frame
// size while it shows a live effect), and the same as the size provider of
// every preview-sized image of the graph (resource user data: the editor),
// called before each execution.
void PreviewTargetSize(const Editor *editor, uint32_t *width, uint32_t *height);
orzo_image *PreviewTargetSize(orzo_context *context, orzo_resource_node *node);
// Builds the main frame graph of the editor's current key (preview.key)
// under the cache key, as a cache miss does. Null when no graph could be
// begun.
orzo_frame_graph *BuildMainFrameGraphForKey(Editor *editor, const orzo_frame_graph_cache_key &key);

}  // namespace emb_editor
