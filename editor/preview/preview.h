// The editor's preview rendering: the render set-up (shaders, pipelines,
// layers, sampler, checker image, compute objects, the GPU particle pool),
// the preview stage with the library it plays, the main frame graph with its
// cache key, the preview particle submission, the GPU particle bookkeeping,
// bloom and tonemapping.
//
// The decisions that shape a frame (the frame-graph key, the GPU instance
// carry, the bloom steps, the GPU dispatches, the lookup-data upload) are
// plain functions over plain records, so they can be checked without a GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "emberloom.h"
#include "orzo.h"
#include "orzo/emberloom_upload.h"
#include "core/cameras.h"
#include "history/history.h"
#include "orzo/frame_graph.h"
#include "preview/preset_preview.h"
#include "preview/preview_window.h"
#include "preview/sprite_data_playback.h"

namespace emb_editor {

struct Editor;

// ---------------------------------------------------------------------------
// The main frame graph's key

// Feature bits of the key; every other bit is 0.
enum FrameKeyBit : uint32_t {
  kKeyPreviewDrawn = 1u << 0,  // the Preview window's particle view was drawn
  kKeyRibbons = 1u << 1,  // the particle draw data holds ribbons
  kKeySpriteData = 1u << 2,  // Sprite Data view drawn, a bake finished and a playback manager exists
  kKeyAnimationView = 1u << 3,  // the Export window's sprite-sheet canvas was drawn
  kKeyShapePreview = 1u << 4,  // an emitter or ribbon emitter is selected
  kKeyPresetThumbnail = 1u << 5,  // a preset thumbnail is requested
  kKeyTonemap = 1u << 6,  // tonemapping (always on)
  kKeyBloom = 1u << 7,  // "Enable Bloom"
  kKeyMaskView = 1u << 8,  // the magenta mask view
  kKeySpriteDataView = 1u << 9,  // the Sprite Data view was drawn (with or without a bake)
  kKeyPresetRibbons = 1u << 10,  // the preset draw data holds ribbons
  kKeyInterface = 1u << 12,  // the user interface has something to draw
  kKeyGpuParticles = 1u << 13,  // GPU particles run this frame
  kKeyCarryFromPrevious = 1u << 15,  // bit 13 and carry mode 1
  kKeyCarryIntoPrevious = 1u << 16,  // bit 13 and carry mode 2
};

// 16 bytes, compared as raw bytes together with the swapchain description.
struct MainFrameGraphKey {
  uint32_t features = 0;
  uint32_t bloom_mips = 0;
  uint64_t post_effect_hash = 0;
};
static_assert(sizeof(MainFrameGraphKey) == 16, "the main frame graph key is 16 bytes");

// Bloom mip levels of the preview without a current effect record.
inline constexpr uint32_t kDefaultBloomMips = 7;

// What the key is computed from (gathered by the per-frame set-up).
struct FrameKeyInputs {
  bool preview_drawn = false;
  bool ribbons = false;
  bool sprite_data_drawn = false;
  bool bake_done = false;
  bool playback_manager = false;
  bool animation_view = false;
  bool emitter_selected = false;
  bool preset_requested = false;
  bool tonemap = true;
  bool bloom = true;
  bool mask_view = false;
  bool preset_ribbons = false;
  bool interface_draws = false;
  bool gpu_pool = false;
  uint32_t gpu_upload_records = 0;  // this frame's emitter-tick records
  uint32_t gpu_instances_held = 0;  // GPU instances held from the last fetched tick
  uint32_t carry_mode = 0;  // 0, 1 or 2 (see GpuParticleState)
  bool effect_record = false;  // the current effect has an edit record
  uint32_t preview_bloom_mips = 0;  // its "Bloom Mip Levels" (2 to 8)
  uint32_t animation_bloom_mips = 0;  // the Animation view's post-effect bloom mips
  uint64_t animation_stack_hash = 0;  // and its post-effect stack hash
};

MainFrameGraphKey ComputeMainFrameGraphKey(const FrameKeyInputs &in);

// ---------------------------------------------------------------------------
// GPU particles: the per-frame bookkeeping

// Per draw layer, the first instance and the count (four starts, four counts).
struct LayerRanges {
  uint32_t start[4] = {};
  uint32_t count[4] = {};
};

enum CarryMode : uint32_t { kCarryNone = 0, kCarryFromPrevious = 1, kCarryIntoPrevious = 2 };
inline constexpr uint32_t kNoHoldingBuffer = 0xFFFFFFFFu;

struct GpuParticleState {
  orzo_buffer *upload_staging[2] = {};
  uint32_t upload_record_count = 0;
  uint64_t upload_bytes = 0;
  uint32_t element_offsets[3] = {};  // 64-byte, 32-byte and 112-byte arrays, in elements
  uint32_t instance_offset = 0;
  uint32_t instance_count = 0;
  uint32_t holding_buffer = kNoHoldingBuffer;  // bindless index of the buffer holding those instances
  uint32_t carry_mode = kCarryNone;
  uint32_t carry_offset = 0;
  uint32_t carry_count = 0;
  uint8_t published = 0;
  LayerRanges layers;
};

// The carry decision of one frame. `fetched` tells whether the stage handed
// over new GPU data (`frame`); `current_buffer` is the bindless index of the
// layer's buffer of this frame. Returns the instance count the layer's
// current buffer must hold (0: nothing to reserve). Reads and clears the
// published flag.
uint32_t DecideGpuCarry(GpuParticleState *state, bool fetched, const emb_gpu_particle_frame &frame,
                        uint32_t current_buffer);
// Forgets the held GPU instances (a restart or a cleared selection).
void ResetGpuReadback(GpuParticleState *state);

// One dispatch of the GPU particle shader: the emitter-tick record and its
// group count (256 particles per group).
struct GpuDispatch {
  uint32_t record;
  uint32_t groups;
};
// The dispatches for `count` 128-byte emitter-tick records: records with a
// particle count (32-bit, byte 20) of 0 get none.
std::vector<GpuDispatch> PlanGpuDispatches(const void *records, uint32_t count);

// The 64-byte push block of one dispatch of the GPU particle shader: the
// emitter record, the pool's storage index (once per section), the layer's
// current instance buffer, this frame slot's lookup data, the upload's
// storage index (once per array), the pool's section 1 and 2 offsets in 64-
// and 16-byte units, and the element offsets of the upload's 64-, 112- and
// 32-byte arrays (element_offsets holds them as 64-, 32-, 112-byte).
void MakeGpuParticlePush(uint32_t push[16], uint32_t record, uint32_t pool_index, uint32_t instance_index,
                         uint32_t lookup_index, uint32_t upload_index, const emb_gpu_particle_buffer_sizes &layout,
                         const uint32_t element_offsets[3]);

// Grows a host-visible staging buffer to hold `bytes`: the larger of the bytes
// and one and a half times the old size.
void EnsureStagingBuffer(orzo_device *device, orzo_buffer **slot, uint64_t bytes);

// ---------------------------------------------------------------------------
// Lookup data

// One byte per frame slot: set when that slot's lookup buffer must be
// refreshed.
struct LookupUploadState {
  uint8_t changed[2] = {1, 1};
  void MarkChanged() { changed[0] = changed[1] = 1; }
};
// Uploads slot `slot` when its flag is set, `bytes` is not 0 and neither a
// worker request nor a file job is pending; `upload` does the copy and
// returns whether it succeeded. True when an upload ran and the flag was
// cleared.
bool UploadLookupSlot(LookupUploadState *state, uint32_t slot, bool request_pending, bool file_job_busy, uint64_t bytes,
                      const std::function<bool(uint32_t slot)> &upload);

// ---------------------------------------------------------------------------
// Bloom

struct BloomStep {
  enum Kind : uint32_t { kDown, kCopy, kUp } kind;
  uint32_t mip;  // the level written
  uint32_t groups_x;  // 8 x 8 pixels per group
  uint32_t groups_y;
};
// The steps for a preview of width x height with `mips` levels: down-samples
// of levels 1 to mips - 1, the copy of the smallest level into the
// up-sampler, and up-samples of levels mips - 2 down to 0. Nothing for
// fewer than 2 levels.
std::vector<BloomStep> PlanBloom(uint32_t width, uint32_t height, uint32_t mips);

// The preview's post-processing settings this frame: the current effect's
// (kept in its edit record), or, without a current effect record, the
// renderer's defaults (NoEffectPostSettings).
using PreviewPostSettings = PreviewPostProcessSettings;
PreviewPostSettings NoEffectPostSettings();

// The tonemap pass's 120-byte push block.
struct TonemapPush {
  uint32_t input_index, background_index, sampler_index;
  float exposure, white_point, contrast, saturation, vignette_strength, vignette_radius, chromatic_aberration;
  float lift[3], gamma[3], gain[3];
  float radial_blur, blur_centre[2], blur_falloff, blur_radius, blur_radius_falloff, sharpen;
  float texel[2];
  uint32_t zero, has_background;
};
static_assert(sizeof(TonemapPush) == 120, "the tonemap block is 120 bytes");
TonemapPush MakeTonemapPush(const PreviewPostSettings &s, uint32_t input_index, int32_t background_index,
                            uint32_t sampler_index, uint32_t width, uint32_t height);

// ---------------------------------------------------------------------------
// Ribbons

// The smallest byte size of a ribbon buffer of the graph: a frame without
// ribbons still describes real (never zero-size) buffers.
inline constexpr uint64_t kMinRibbonBufferBytes = 16;

// The five ribbon buffer sizes (segments, instances, emitters, vertices,
// indexes) for the ribbons the draw data holds this frame, each at least
// kMinRibbonBufferBytes.
void PreviewRibbonBufferSizes(const orzo_emb_draw_data &draw, uint64_t sizes[5]);

// Queues the stage's ribbons of this frame through the upload layer:
// orzo_emb_PrepareDrawData sizes the staging buffers of the current frame in
// flight (and warns once when the library or lookup data on the GPU went
// stale), orzo_emb_AddStage copies the stage's ribbon records and records it
// as the frame's only stage, with the sprites' interpolation so that ribbons
// and sprites move together. The draw data is one whose sprites the editor
// writes itself (host_sprites). Called every frame, with or without a stage
// update, so that each slot's staging always holds the stage's current
// ribbons. A null stage (nothing drawn: no staging and no check), or one
// without live ribbons, leaves the frame without ribbons. True when the
// frame holds ribbons.
bool QueuePreviewRibbons(orzo_emb_draw_data *draw, emb_stage *stage, float interpolation);

// ---------------------------------------------------------------------------
// The other views of the main frame graph: shape preview, preset thumbnail,
// the Sprite Data view

// The shape preview's 56-byte push block (emb_imgui.frag): the image, its
// sampler and layer, an intensity, the image's area in texture coordinates,
// a tint and an optional colour ramp (bindless index + 1, 0 for none) with
// its row. The per-frame set-up writes the image fields from the selected
// emitter's image; the tint, intensity and ramp belong to the colour-gradient
// editor and keep their values.
struct ShapePreviewPush {
  uint32_t image_index = 0;
  uint32_t sampler_index = 0;
  uint32_t layer = 0;
  float intensity = 1;
  float uv_rect[4] = {0, 0, 1, 1};
  float tint[4] = {1, 1, 1, 1};
  uint32_t ramp_index = 0;
  float ramp_row = 0;
};
static_assert(sizeof(ShapePreviewPush) == 56, "the shape preview block is 56 bytes");

// The image the shape preview shows: the selected emitter's, or, with no
// emitter selected, the selected ribbon emitter's; null for neither.
const emb_image_data *SelectedShapeImage(const emb_effect_descriptor *emitter, const emb_effect_descriptor *ribbon);
// The size of "Shape Target": that image's frame size, truncated, 0 becoming
// 1; 1 x 1 with no image.
void ShapeTargetSize(const emb_effect_descriptor *emitter, const emb_effect_descriptor *ribbon, uint32_t *width,
                     uint32_t *height);

// What the sprite-data passes draw into this frame (rewritten every frame
// before the cache lookup, read by the pass tasks while the graph runs).
struct SpriteDataView {
  const char *target_name = "Preview Tab Target";
  float clear_colour[4] = {0, 0, 0, 0};
  orzo_handle viewport_layer{};  // the layer whose viewport and scissor the passes use
  const orzo_camera *camera = nullptr;
  uint8_t draw_floor = 1;
  uint8_t seamless = 0;
};

// The editor's layers and per-frame buffers of the render set-up besides the
// preview's draw state: the Animation view's frame and lengths and its
// billboard layer, the export context with its own billboard layer, and the
// widget geometry buffers with the widget sphere mesh.
struct EditorLayers {
  const char *default_shape_name = "default_shape";
  // The regions through which windows show the sprite-sheet image, the shape
  // image and the preset thumbnail (256 x 256); their image indexes are
  // written when the frame graph draws them (the preview's own region is
  // PreviewRenderer::preview_region).
  orzo_atlas_region sprite_sheet_region{};
  orzo_atlas_region shape_region{};
  orzo_atlas_region preset_region{};
  float animation_frame_size[2] = {256.0f, 256.0f};
  uint32_t export_length = 32;  // the Export window's "Length" (frames)
  uint32_t sprite_data_length = 32;  // the Sprite Data panel's "Length" (frames)
  orzo_handle anim_billboard_layer{};
  orzo_context *export_context = nullptr;  // headless, 4 MiB of frame-graph scratch
  orzo_handle export_billboard_layer{};
  // Per frame slot: the widget triangle mesh (vertices and indexes, 262144
  // bytes each), sphere instances (28 bytes each, 114688 bytes) and line
  // instances (32 bytes each, 1048576 bytes), host-visible.
  orzo_buffer *widget_vertices[2] = {};
  orzo_buffer *widget_indexes[2] = {};
  orzo_buffer *sphere_instances[2] = {};
  orzo_buffer *line_instances[2] = {};
  uint32_t widget_vertex_count = 0, widget_index_count = 0, sphere_count = 0, line_count = 0;
  // "Widget Mesh Layer" holding one white UV sphere (8 rings, 8 sectors,
  // radius 1): its draw record and index count.
  orzo_handle widget_mesh_layer{};
  uint32_t sphere_draw = ~0u;
  uint32_t sphere_index_count = 0;
};

inline constexpr uint64_t kWidgetMeshBytes = 262144;
inline constexpr uint64_t kSphereInstanceBytes = 114688;
inline constexpr uint64_t kLineInstanceBytes = 1048576;

// Makes the layers, the export context and the buffers on the editor's
// context; what cannot be made stays empty, with a line on stdout. True
// when everything was made.
bool CreateEditorLayers(orzo_context *context, EditorLayers *layers);
// A region over a whole single-layer image of the collection binding.
void InitWholeImageRegion(orzo_atlas_region *region, uint32_t width, uint32_t height);
void FreeEditorLayers(EditorLayers *layers);

// The profile camera the animation camera was last matched with: the
// settings (identity only) and their camera keys then.
struct AnimationCameraLink {
  const void *settings = nullptr;
  core::ProfileCameraSettings keys;
};

struct PreviewRenderer {
  bool ready = false;  // the render set-up ran and the particle draw state exists
  // Shaders of the particle draw state and of the editor's pipelines.
  orzo_handle particle_shaders[5] = {};  // sprite vertex, fragment, ribbon vertex, fragment, compute
  orzo_handle shaders[12] = {};
  orzo_handle compute_shaders[4] = {};  // image processor, downsampler, upsampler, GPU particles
  orzo_handle computes[4] = {};
  // Draw states: the library's (its instance layer is the library layer).
  orzo_emb_render_resources library_draw{};
  orzo_emb_lookup_buffers lookups{};
  orzo_emb_draw_data particle_draw{};
  bool library_draw_ready = false;
  // The import library's draw state: its images are uploaded beside the
  // current library's, so that an import never replaces what the preview
  // draws with.
  orzo_emb_render_resources import_draw{};
  bool import_draw_ready = false;
  // Pipeline templates.
  orzo_pipeline_template *emb_pipeline = nullptr;
  orzo_pipeline_template *ground_plane = nullptr;
  orzo_pipeline_template *widget = nullptr;
  orzo_pipeline_template *widget_mesh = nullptr;
  orzo_pipeline_template *widget_line = nullptr;
  orzo_pipeline_template *shape_preview = nullptr;
  orzo_pipeline_template *tonemap = nullptr;
  orzo_pipeline_template *pass_through = nullptr;
  // The repeat sampler and the checker image with their indexes.
  orzo_handle repeat_sampler;
  int32_t repeat_sampler_index = -1;
  orzo_handle checker;
  int32_t checker_index = -1;
  // The region through which the interface shows the preview.
  orzo_atlas_region preview_region{};
  // The GPU particle pool.
  orzo_buffer *gpu_pool = nullptr;
  int32_t gpu_pool_index = -1;
  emb_gpu_particle_buffer_sizes gpu_layout{};
  GpuParticleState gpu;
  // Lookup data: one staging buffer for both slots.
  orzo_buffer *lookup_staging = nullptr;
  LookupUploadState lookup_state;
  // The preview stage and what it plays: the current effect of the library
  // the files hold open (not owned; drawn with the images area's textures).
  emb_stage *stage = nullptr;
  emb_effect_library *library = nullptr;
  emb_effect_descriptor *effect = nullptr;
  uint32_t effect_handle = EMB_NO_INDEX;
  // The user spawn location the preview keeps at the previewed effect's
  // position (effects that spawn at user locations, GPU emitters among
  // them), and the effect handle it was made for.
  uint32_t spawn_location_effect = EMB_NO_INDEX;
  uint64_t spawn_location = ~uint64_t(0);
  emb_preview_camera_settings camera_settings{};
  uint32_t preview_seed = 0;  // the stage's seed for resimulation ("Seed##previewseed")
  float restart_start_ms = 0;  // the start time of the last restart
  // Per frame.
  LayerRanges cpu_layers;
  float preview_width = 1, preview_height = 1;  // the preview view's size
  bool bloom = true;
  PreviewPostSettings post = NoEffectPostSettings();
  MainFrameGraphKey key;
  float graph_background[4] = {-1, -1, -1, -1};  // the background colour the kept graphs clear to
  uint32_t graphs_built = 0;  // cache misses, for tests and the timings
  uint64_t ribbon_dispatches = 0, ribbon_draws = 0;  // ribbon batches computed and drawn, for tests
  uint64_t playback_ribbon_dispatches = 0, playback_ribbon_draws = 0;  // and of sprite-data playback
  EditorLayers layers;
  // Copies of "emb pipeline" for the sprite-data passes, and of the
  // interface's image template with additive blending for "Shape Target".
  orzo_pipeline_template *compute_billboard = nullptr;
  orzo_pipeline_template *sprite_blend = nullptr;
  // The shape preview of this frame: whether an emitter or ribbon emitter is
  // selected (the key's shape bit), the size of "Shape Target", whether the
  // selected image has a texture to draw, and the block the pass pushes.
  bool shape_selected = false;
  uint32_t shape_size[2] = {1, 1};
  bool shape_drawable = false;
  ShapePreviewPush shape_push;
  // The preset thumbnail: requested while a preset is shown
  // (preview/preset_preview.h); its draw state (whose instance layer is the
  // preset layer), draw data, stage and the rest of its state.
  bool preset_requested = false;
  orzo_emb_render_resources preset_draw{};
  orzo_emb_draw_data preset_particle_draw{};
  emb_stage *preset_stage = nullptr;
  PresetPreview preset;
  // One of the Export window's controls is being dragged (set by the window,
  // cleared once the frame graph's key has read it).
  bool export_control_dragged = false;
  SpriteDataView sprite_view;
  // Sprite-data playback: buffers, shape table and computes.
  SpriteDataPlaybackBuffers playback;
  // The manager the Sprite Data and Animation views play (owned here, freed
  // with the renderer), the one the bounding-box computation measures (null
  // otherwise), and what the playback pass tasks read (rewritten every frame
  // before the cache lookup).
  emb_animation_manager *playback_manager = nullptr;
  emb_animation_manager *measured_manager = nullptr;
  PlaybackPassData playback_pass;
  // This frame's Animation view: drawn, drawn with a live current effect,
  // and the active profile's frame size (SpriteSheetFrameSize).
  bool animation_view = false;
  bool animation_live = false;
  uint32_t sheet_size[2] = {1, 1};
  // The Animation view's frame uniform (view, projection, frame size, time;
  // one buffer per frame in flight) and the profile its camera follows.
  orzo_handle animation_uniform{};
  AnimationCameraLink animation_camera_link;
  // The Preview window's rows, popups and sprite-data panel.
  PreviewWindowState window;
};

// Start-up and shutdown of the preview rendering (after the context, before
// the editor's first frame; before the context goes).
void InitPreviewRenderer(Editor *editor);
void FreePreviewRenderer(Editor *editor);
// The preview stage alone (InitPreviewRenderer makes it; an editor without
// a device, as in tests of the library and the selection, may make just
// this). True when the stage exists.
bool CreatePreviewStage(Editor *editor);

// The library's GPU data in a draw state: its GPU shape table rebuilt through
// the library's frame lookup, the image data uploaded, and the particle
// properties when the library has any. The result of the properties upload,
// 0 when there are none (or no context).
int UploadLibraryGPUData(Editor *editor, orzo_emb_render_resources *resources, emb_effect_library *library);
// UploadLibraryGPUData for the previewed library in its draw state (the
// import library's own while an effect of the import library plays), once
// the stage's update is done; the lookup data is marked changed.
void UploadPreviewLibraryData(Editor *editor);
// The draw state holding the previewed library's image data, particle
// properties and colour-ramp index: the import library's while an import
// effect plays, else the library draw state. The library draw state keeps
// the uniform, pipelines, sampler and instance layer either way.
const orzo_emb_render_resources &PreviewLibraryData(const Editor *editor);
// The import library's GPU data into its own draw state (after its images
// were built), and their release before the import library goes: a preview
// of one of its effects ends and the preview returns to the open library.
void UploadImportLibraryData(Editor *editor);
void ReleaseImportLibraryData(Editor *editor);

// The selection's preview-stage seam and the history's refresh become the
// preview's (when the editor has none of its own); Disconnect undoes it.
void ConnectPreviewToEditor(Editor *editor);
void DisconnectPreviewFromEditor(Editor *editor);
// The library the files just put in place becomes the previewed one, and its
// first effect (folders looked into) is selected, which plays it alone on the
// preview stage. Its images and GPU data are the images area's (built before).
void ShowLibraryInPreview(Editor *editor, emb_effect_library *library);
// Before the files free the previewed library: the stage is emptied and the
// preview forgets the library.
void ReleasePreviewLibrary(Editor *editor);
// Editor::RestartPreview (app/edit_refresh.cpp), for callers that hold the
// editor by pointer. The current effect starts again at its position: the stage is
// reclaimed, reseeded with the preview seed when "resimulate_on_edit" is on,
// and a start time above 0 becomes a warm-up to that age less one update
// period. 0 starts it from the beginning.
void RestartPreviewEffect(Editor *editor, float start_ms = 0.0f);
// The age in ms of the preview stage's effect `handle` (0 for none or a
// stale handle), once the stage's update is done.
float PreviewEffectAgeMs(Editor *editor, uint32_t handle);
// What the status bar shows of the preview stage and the image jobs, into
// the frame's fields: the playing effect's name, the CPU particles, GPU
// particles and ribbons of the last tick, the effect's age while paused, and
// the number of queued or running image jobs.
void FillPreviewStatus(Editor *editor);

// The popup "post_processing_controls" (opened by the Preview window's tool
// row) over an effect's own settings; nothing while it is closed.
void DrawPostProcessingControls(Editor *editor, PreviewPostProcessSettings *settings);

// A shader of the resource package's entry `file` on the device (the source
// path is not used); empty when the package or the entry is missing.
orzo_handle LoadPackageShaderInContext(orzo_device *device, const char *source_path, const char *file, uint32_t stage);

// The shaders' package entries, in the order of PreviewRenderer::shaders.
extern const char *const kEditorShaderFiles[12];

}  // namespace emb_editor
