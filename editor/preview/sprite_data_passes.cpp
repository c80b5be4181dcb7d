// Sprite-data playback in the main frame graph: the four passes that play
// the playback animation manager into a target (the Sprite Data view's
// "Preview Tab Target" or the Animation view's "Sprite Sheet Tab Target"),
// the ribbon geometry and draw tasks, the ground grid under the playback,
// the Animation view's per-frame state (its frame size, the post-effect
// target of slot 0, its key inputs), and the main loop's Animation view
// steps (the current_frame step and the instance staging).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/editor.h"
#include "frame_graph/frame_graph_internal.h"
#include "layers/layers_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "preview/preview_internal.h"
#include "stage/recording/recording_internal.h"

namespace emb_editor {

namespace {

enum : uint32_t { kFormatRgba16f = 97, kHintLayered = 0x40 };
constexpr uint32_t kNoIndex = ~0u;
// The Animation view's frame step: one recorded frame per 1/60 s.
constexpr double kAnimationFrameUs = 16666.666;

Editor *editor_of(void *data) { return static_cast<Editor *>(data); }

uint32_t uniform_index(const Editor *editor) {
  return orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(editor->preview.library_draw.uniform_buffer));
}

// The frame uniform a draw pass sees through: the Animation view's own for
// the sheet and the export's frames, the library draw state's otherwise.
uint32_t draw_uniform_index(orzo_command_list *list, const Editor *editor) {
  // The choice follows the target the current pass writes to, so the same draw code serves both
  // views. Without a uniform for the Animation view the library's is used there too.
  const bool sheet = orzo_GetPassOutputResource(list, "Sprite Sheet Tab Target") ||
                     orzo_GetPassOutputResource(list, "Sprite Sheet Frame Target");
  const uint32_t animation = sheet ? AnimationViewUniformIndex(editor) : kNoIndex;
  return animation != kNoIndex ? animation : uniform_index(editor);
}

// Turns every negative index into the same all-ones value, which a plain cast would do for -1
// alone.
uint32_t index_or_none(int32_t index) { return index < 0 ? kNoIndex : uint32_t(index); }
uint32_t index_or_zero(int32_t index) { return index < 0 ? 0u : uint32_t(index); }

// The offset is in bytes and has to be a multiple of four: byte 88 is word 22. The copy keeps the
// float's bits unchanged within the block of integers.
void put_float(uint32_t *block, uint32_t byte, float value) { std::memcpy(&block[byte / 4], &value, 4); }

// Gives -1 when the pass has no such input or the node has no buffer. The callers test for a
// negative index and leave out their work.
int32_t input_index(orzo_command_list *list, const char *name) {
  orzo_resource_node *node = orzo_GetPassInputResource(list, name);
  return node && orzo_ResourceHasBuffer(node) ? orzo_GetTransientBufferBindlessIndex(list, node) : -1;
}

int32_t output_index(orzo_command_list *list, const char *name) {
  orzo_resource_node *node = orzo_GetPassOutputResource(list, name);
  return node && orzo_ResourceHasBuffer(node) ? orzo_GetTransientBufferBindlessIndex(list, node) : -1;
}

// The camera the playback of this frame is seen through.
const orzo_camera &view_camera(const Editor *editor) {
  const SpriteDataView &view = editor->preview.sprite_view;
  return view.camera ? *view.camera : editor->cameras.preview;
}

// Viewport and scissor of an instance layer.
bool set_layer_view(orzo_command_list *list, orzo_handle handle) {
  orzo_layer *layer = orzo_IsEmptyHandle(handle) ? nullptr : orzo__get_layer(handle);
  if (!layer) return false;
  const orzo_viewport_record &v = layer->viewport;
  orzo_cmd_ViewPort(list, orzo_viewport{v.x, v.y, v.width, v.height, v.min_depth, v.max_depth});
  orzo_cmd_Scissor(list, orzo_rect{layer->scissor.x, layer->scissor.y, layer->scissor.width, layer->scissor.height});
  return true;
}

// The nodes the playback passes added to the graph being built, so that a
// second target of the same graph (both views drawn) draws from the same
// buffers instead of adding them twice.
struct PlaybackNodes {
  // The nodes belong to this one graph. The pointer alone cannot tell a new graph from an old one
  // at the same address, which is what ResetSpriteDataPlaybackNodes is for.
  const orzo_frame_graph *graph = nullptr;
  PlaybackResources lists;
  orzo_resource_node *vertices = nullptr;
  orzo_resource_node *indexes = nullptr;
};
PlaybackNodes g_nodes;

// Sets the size from the playback manager held at the time of the call, so the buffers can follow
// a longer or shorter recording without new nodes. It returns no buffer of its own.
orzo_buffer *size_strip_buffer(orzo_resource_node *node, bool vertices) {
  const Editor *editor = static_cast<const Editor *>(orzo_GetResourceUserData(node));
  uint64_t vertex_bytes, index_bytes;
  PlaybackRibbonBufferSizes(editor ? editor->preview.playback_manager : nullptr, &vertex_bytes, &index_bytes);
  orzo_SetResourceBufferSize(node, vertices ? vertex_bytes : index_bytes);
  return nullptr;
}

orzo_resource_node *strip_buffer(Editor *editor, const char *name, bool vertices) {
  uint64_t vertex_bytes, index_bytes;
  PlaybackRibbonBufferSizes(editor->preview.playback_manager, &vertex_bytes, &index_bytes);
  orzo_buffer_resource_info info{vertices ? 0x10u : 0x20u, 0, vertices ? vertex_bytes : index_bytes};
  orzo_resource_node *node = orzo_AddTransientBufferResource(name, &info);
  if (!node) return nullptr;
  // The provider is a plain function pointer and can capture nothing. It reaches the editor
  // through this user data, and the choice between vertices and indexes is made by picking one of
  // two lambdas.
  orzo_SetResourceUserData(node, editor);
  orzo_SetResourceBufferProvider(
      node, vertices ? [](orzo_context *, orzo_resource_node *n) { return size_strip_buffer(n, true); }
                     : [](orzo_context *, orzo_resource_node *n) { return size_strip_buffer(n, false); });
  return node;
}

// The active profile of the effect (null without an edit record).
AnimationProfile *active_profile(Editor *editor, emb_effect_descriptor *effect) {
  // Null also covers an effect without profiles and an active index past the end of the list, so
  // callers need a single test.
  if (!effect) return nullptr;
  EffectProfiles *profiles = editor->files.GetAnimationProfiles(effect);
  if (!profiles || profiles->active >= profiles->list.size) return nullptr;
  return &profiles->list[profiles->active];
}

// The current effect when it is still a live descriptor.
emb_effect_descriptor *live_current_effect(Editor *editor) {
  return editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
}

// Whole pixels from 1 to 16384: 300.7 gives 300, 0.5 gives 1 and 20000 gives 16384. NaN fails the
// comparison and gives 1 as well, so it does not reach the cast.
uint32_t frame_side(float value) { return value >= 1.0f ? uint32_t(std::min(value, 16384.0f)) : 1u; }

// Billboards of the playback, drawn once per tile.
void draw_billboards(orzo_command_list *list, Editor *editor, int tiles) {
  // Each sprite is an instance of six vertices. With tiles 0 the loops run once at offset 0; with
  // tiles 1 they run over offsets -2, 0 and 2 on both axes, which makes nine draws of all the
  // sprites.
  PreviewRenderer &p = editor->preview;
  const uint32_t n = emb_GetTotalSprites(p.playback_manager);
  orzo_buffer *billboards = orzo_GetPassInputBuffer(list, "Billboard Instances");
  // Nothing is drawn unless the buffer has room for all n sprites, because the draw reads one
  // instance record for each of them.
  if (!n || !billboards || orzo_BufferSize(billboards) < uint64_t(n) * embAnimation_sprite_bytes ||
      !p.compute_billboard)
    return;
  orzo_pipeline *pipeline = orzo_GetPipeline(p.compute_billboard, list);
  if (!pipeline) return;
  orzo_cmd_BindVertexBuffer(list, 0, 1, billboards);
  orzo_cmd_BindPipeline(list, pipeline);
  PlaybackBillboardPush push{};
  push.atlas_index = index_or_none(p.playback.atlas_index);
  push.shapes_index = index_or_zero(p.playback.shapes.index);
  push.properties_index = index_or_zero(p.playback.emitter_properties.index);
  push.sampler_index = p.library_draw.sampler_index;
  push.uniform_index = draw_uniform_index(list, editor);
  // The rest of the block stays the same between tiles, but it has to be sent again before each
  // draw for the new offsets to count.
  for (int i = -tiles; i <= tiles; ++i)
    for (int j = -tiles; j <= tiles; ++j) {
      push.tile_x = float(2 * j);
      push.tile_y = float(2 * i);
      orzo_cmd_SendPushConstants(list, &push, sizeof push);
      orzo_cmd_Draw(list, 6, n, 0, 0);
    }
}

// Ribbon strips of the playback, drawn once per tile.
void draw_ribbons(orzo_command_list *list, Editor *editor, int tiles) {
  // Draws the strips that compute_ribbon_geometry wrote in the same graph. Both walk the manager's
  // batches with the same iterator, so a batch's index offset refers to the same place in each.
  PreviewRenderer &p = editor->preview;
  emb_animation_manager *m = p.playback_manager;
  if (!m || !emb_AnimationManagerHasRibbons(m) || !emb_GetTotalRibbonSegments(m) || !p.library_draw.ribbon_pipeline)
    return;
  orzo_buffer *vertices = orzo_GetPassInputBuffer(list, "Playback Ribbon Vertex Buffer");
  orzo_buffer *indexes = orzo_GetPassInputBuffer(list, "Playback Ribbon Index Buffer");
  const int32_t ribbons = input_index(list, "Ribbons");
  orzo_pipeline *pipeline = orzo_GetPipeline(p.library_draw.ribbon_pipeline, list);
  if (!vertices || !indexes || ribbons < 0 || !pipeline) return;
  const SpriteDataPlaybackBuffers &b = p.playback;
  orzo_cmd_BindVertexBuffer(list, 0, 1, vertices);
  orzo_cmd_BindIndexBuffer(list, indexes);
  orzo_cmd_BindPipeline(list, pipeline);
  // Counted in indexes of four bytes, the unit of the batch offsets below.
  const uint64_t index_room = orzo_BufferSize(indexes) / 4;
  emb_animation_ribbon_iterator it;
  emb_CreateAnimationRibbonIterator(&it);
  while (emb_NextAnimationRibbonBatch(m, &it)) {
    // The sum is taken in 64 bits so that it cannot wrap around and pass the test. A batch that
    // would read past the end of the buffer is left out and the others are still drawn.
    if (!it.parameters || uint64_t(it.index_offset) + it.index_count > index_room) continue;
    // A local copy of the batch's parameters, so that the buffer indexes and tile offsets put in
    // below do not change the manager's own block. The places are written as byte offsets divided
    // by four.
    uint32_t block[embRibbonBatch_parameter_bytes / 4];
    std::memcpy(block, it.parameters, sizeof block);
    block[44 / 4] = draw_uniform_index(list, editor);
    block[48 / 4] = index_or_zero(b.gpu_ribbon_emitters.index);
    block[52 / 4] = index_or_zero(b.ribbon_instances.index);
    block[56 / 4] = uint32_t(ribbons);
    block[60 / 4] = index_or_zero(b.segments.index);
    block[72 / 4] = index_or_zero(b.shapes.index);
    block[76 / 4] = p.library_draw.sampler_index;
    block[84 / 4] = index_or_zero(b.atlas_index);
    for (int i = -tiles; i <= tiles; ++i)
      for (int j = -tiles; j <= tiles; ++j) {
        put_float(block, kRibbonTileOffsetX, float(2 * j));
        put_float(block, kRibbonTileOffsetY, float(2 * i));
        orzo_cmd_SendPushConstants(list, block, sizeof block);
        orzo_cmd_DrawIndexed(list, it.index_count, 1, it.index_offset, 0, 0);
        // Counts draw calls and not batches: one batch adds nine when it is tiled.
        ++p.playback_ribbon_draws;
      }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes

void PlaybackRibbonBufferSizes(const emb_animation_manager *manager, uint64_t *vertex_bytes, uint64_t *index_bytes) {
  // A null pointer or an object without the manager's tag adds nothing, so both sizes end up at
  // their lower limits.
  uint64_t vertices = 0, indexes = 0;
  if (manager && emb__has_object_tag(manager, emb_object_animation_manager)) {
    for (uint32_t i = 0; i < manager->ribbon_batches.size; ++i) {
      const emb_animation_ribbon_batch &batch = manager->ribbon_batches.data[i];
      // Room for the most ribbons any frame of the batch draws.
      const uint64_t ribbons = std::max(batch.total, batch.ribbons);
      // Vertices are counted per node and indexes per gap between two nodes. Three ribbons of five
      // segments need room for 15 nodes but 12 gaps, and a single node needs no indexes. The
      // ribbon count is 64 bits wide, which keeps the products from overflowing.
      const uint32_t nodes = batch.segments;
      uint32_t counts[8];
      // The factor is raised to at least 1 before the counts are worked out from it.
      emb_GetAnimatedRibbonCounts(counts, std::max(batch.strip_factor, 1u));
      if (nodes > 0) vertices += ribbons * nodes * counts[0] * embRibbonBuffer_default_vertex_stride;
      if (nodes > 1) indexes += ribbons * (nodes - 1) * counts[2] * embRibbonBuffer_index_bytes;
    }
  }
  *vertex_bytes = std::max<uint64_t>(vertices, kPlaybackLeastVertexBytes);
  *index_bytes = std::max<uint64_t>(indexes, kPlaybackLeastIndexBytes);
}

void SheetFrameSize(const Editor *editor, uint32_t *width, uint32_t *height) {
  *width = std::max(editor->preview.sheet_size[0], 1u);
  *height = std::max(editor->preview.sheet_size[1], 1u);
}

// Gives the sheet target the frame size that UpdateAnimationViewState stored. Like the strip
// buffers' provider it changes the node and returns null.
orzo_image *SpriteSheetFrameSize(orzo_context *, orzo_resource_node *node) {
  const Editor *editor = static_cast<const Editor *>(orzo_GetResourceUserData(node));
  if (!editor) return nullptr;
  uint32_t width, height;
  SheetFrameSize(editor, &width, &height);
  orzo_SetResourceWidth(node, width);
  orzo_SetResourceHeight(node, height);
  return nullptr;
}

// ---------------------------------------------------------------------------
// The passes

void ResetSpriteDataPlaybackNodes() { g_nodes = PlaybackNodes{}; }

// Needs a graph under construction. The first call adds the transfer, the sprite compute and the
// ribbon compute with their shared nodes, then a render pass into the target. A second call in the
// same graph adds just another render pass, so the lists are filled once for both views.
void Editor::AddSpriteDataPlaybackPasses(orzo_resource_node *target) {
  PreviewRenderer &p = preview;
  if (!target) return;
  const bool first = g_nodes.graph != orzo__building_graph();
  if (first) {
    g_nodes = PlaybackNodes{};
    g_nodes.graph = orzo__building_graph();
    g_nodes.lists = AddPlaybackResources(&p.playback_pass);
    g_nodes.vertices = strip_buffer(this, "Playback Ribbon Vertex Buffer", true);
    g_nodes.indexes = strip_buffer(this, "Playback Ribbon Index Buffer", false);
    const PlaybackResources &r = g_nodes.lists;
    // Each pass takes as inputs what the one before it wrote: the transfer fills offsets and
    // instances, the compute turns them into billboards and ribbons, and the geometry pass turns
    // the ribbons into strips.
    orzo_BeginTransferPass("Transfer Animation Data");
    orzo_ConnectOutput(r.offsets);
    orzo_ConnectOutput(r.ribbon_offsets);
    orzo_ConnectOutput(r.instances);
    orzo_SetPassTask(TransferAnimationDataCallback, &p.playback_pass);
    orzo_EndPass();
    orzo_BeginComputePass("Compute Sprite Data");
    orzo_ConnectInput(r.offsets);
    orzo_ConnectInput(r.ribbon_offsets);
    orzo_ConnectInput(r.instances);
    orzo_ConnectOutput(r.billboards);
    orzo_ConnectOutput(r.ribbons);
    orzo_SetPassTask(ComputeSpriteDataCallback, &p.playback_pass);
    orzo_EndPass();
    orzo_BeginComputePass("Compute Ribbon Geometry");
    orzo_ConnectInput(r.ribbons);
    orzo_ConnectOutput(g_nodes.vertices);
    orzo_ConnectOutput(g_nodes.indexes);
    orzo_SetPassTask(ComputeRibbonGeometryCallback, this);
    orzo_EndPass();
  }
  // Both views in one graph: the second target is drawn from the same lists.
  orzo_BeginRenderPass(first ? "Sprite Data Pass" : "Sprite Sheet Data Pass");
  orzo_ConnectInput(g_nodes.lists.billboards);
  orzo_ConnectInput(g_nodes.lists.ribbons);
  orzo_ConnectInput(g_nodes.vertices);
  orzo_ConnectInput(g_nodes.indexes);
  orzo_ConnectOutput(target);
  orzo_SetPassTask(SpriteDataPassCallback, this);
  orzo_EndPass();
}

namespace {

// Builds the strips on the GPU with one dispatch for each ribbon batch. It runs after the sprite
// compute and before the draw, and the indexes it puts into the block tell the shader where to
// read and write.
void compute_ribbon_geometry(orzo_command_list *list, Editor *editor) {
  PreviewRenderer &p = editor->preview;
  emb_animation_manager *m = p.playback_manager;
  orzo_compute *compute = orzo_IsEmptyHandle(p.library_draw.ribbon_compute)
                              ? nullptr
                              : static_cast<orzo_compute *>(orzo_GetCheckedObject(&p.library_draw.ribbon_compute));
  const int32_t ribbons = input_index(list, "Ribbons");
  const int32_t vertices = output_index(list, "Playback Ribbon Vertex Buffer");
  const int32_t indexes = output_index(list, "Playback Ribbon Index Buffer");
  // Without segments, a compute shader or one of the three buffers there is nothing to dispatch,
  // and the pass's timers are marked as skipped.
  if (!m || !emb_GetTotalRibbonSegments(m) || !compute || ribbons < 0 || vertices < 0 || indexes < 0) {
    orzo_MarkTimersSkipped(list);
    return;
  }
  const SpriteDataPlaybackBuffers &b = p.playback;
  const orzo_vec3 eye = view_camera(editor).position;
  // While the editor is paused the factor is fixed at 1; otherwise it is the editor's current
  // interpolation value.
  const float interpolation = editor->paused ? 1.0f : float(editor->lerp);
  // The ribbon records come from the sprite-data compute, through the same
  // bindless array the geometry is written through.
  orzo_cmd_InsertMemoryBarrier(list, ORZO_BARRIER_COMPUTE_TO_COMPUTE);
  orzo_cmd_BindComputePipeline(list, compute);
  emb_animation_ribbon_iterator it;
  emb_CreateAnimationRibbonIterator(&it);
  while (emb_NextAnimationRibbonBatch(m, &it)) {
    if (!it.parameters) continue;
    uint32_t block[embRibbonBatch_parameter_bytes / 4];
    std::memcpy(block, it.parameters, sizeof block);
    // The first 12 bytes take the position of the camera this playback is seen through, and the
    // word after them is cleared.
    put_float(block, 0, eye.x);
    put_float(block, 4, eye.y);
    put_float(block, 8, eye.z);
    block[12 / 4] = 0;
    block[44 / 4] = uniform_index(editor);
    block[48 / 4] = index_or_zero(b.gpu_ribbon_emitters.index);
    block[52 / 4] = index_or_zero(b.ribbon_instances.index);
    block[56 / 4] = uint32_t(ribbons);
    block[60 / 4] = index_or_zero(b.segments.index);
    block[64 / 4] = uint32_t(vertices);
    block[68 / 4] = uint32_t(indexes);
    put_float(block, 88, interpolation);
    orzo_emb_PushRibbonCompute(list, editor->device, block);
    // One group for each 256 points, rounded up: 256 points give one group, 257 give two and 0
    // give none.
    orzo_cmd_DispatchCompute(list, (it.segment_points + 255) / 256, 1, 1);
    ++p.playback_ribbon_dispatches;
  }
}

}  // namespace

// The barrier is recorded even if no batch was dispatched.
void ComputeRibbonGeometryCallback(orzo_command_list *list, void *data) {
  compute_ribbon_geometry(list, editor_of(data));
  // The draw that follows reads what the computes wrote through the bindless
  // array, which the graph's buffer barriers cannot name.
  orzo_cmd_InsertMemoryBarrier(list, ORZO_BARRIER_COMPUTE_TO_GRAPHICS);
}

void ClearSpriteDataTargetCallback(orzo_command_list *, void *) {}

void SpriteDataPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = editor_of(data);
  PreviewRenderer &p = editor->preview;
  const SpriteDataView &view = p.sprite_view;
  // The lookup succeeds when this pass writes the view's own target. With another target it gives
  // null and that target's clear colour is left alone.
  if (orzo_resource_node *target = orzo_GetPassOutputResource(list, view.target_name))
    orzo_SetResourceClearColor(target, view.clear_colour[0], view.clear_colour[1], view.clear_colour[2],
                               view.clear_colour[3]);
  // The camera settings count while the preview has an effect; without one the floor is not hidden
  // and lies at height 0.
  const bool hidden = p.effect && p.camera_settings.hide_floor;
  if (view.draw_floor && !hidden && !p.animation_view)
    DrawGroundGrid(list, editor, LibraryLayer(editor), editor->cameras.preview,
                   p.effect ? p.camera_settings.floor_height : 0.0f);
  // Has to follow the grid, which sets the viewport of the library layer. From here on the view's
  // own layer applies to the billboards and ribbons.
  if (!set_layer_view(list, view.viewport_layer) || !p.playback_manager) return;
  const int tiles = view.seamless ? 1 : 0;
  draw_billboards(list, editor, tiles);
  draw_ribbons(list, editor, tiles);
}

void DrawGroundGrid(orzo_command_list *list, Editor *editor, orzo_handle layer, const orzo_camera &camera,
                    float floor_height) {
  PreviewRenderer &p = editor->preview;
  orzo_pipeline *pipeline = p.ground_plane ? orzo_GetPipeline(p.ground_plane, list) : nullptr;
  // The grid needs the checker texture and the repeating sampler, and a negative index means that
  // one of them is not available.
  if (!pipeline || p.checker_index < 0 || p.repeat_sampler_index < 0) return;
  orzo_cmd_BindPipeline(list, pipeline);
  set_layer_view(list, layer);
  // Holds 21 words, or 84 bytes, filled from the camera position and the floor height. No vertex
  // buffer is bound for the six vertices of the draw.
  uint32_t block[21];
  GroundGridBlock(editor, camera.position, floor_height, block);
  orzo_cmd_SendPushConstants(list, block, sizeof block);
  orzo_cmd_Draw(list, 6, 1, 0, 0);
}

// ---------------------------------------------------------------------------
// The Animation view's per-frame state

void UpdateAnimationViewState(Editor *editor) {
  // Refreshes the state that the passes and size providers read, so it has to run before they do.
  // The pass data is rebuilt whole, which brings in the current playback manager.
  PreviewRenderer &p = editor->preview;
  p.playback_pass = PlaybackPassData{editor->device, &p.playback, p.playback_manager, p.measured_manager};
  p.animation_view = editor->animation_view_drawn != 0;
  // Profiles are looked up only for the view that shows them.
  emb_effect_descriptor *effect = p.animation_view ? live_current_effect(editor) : nullptr;
  const emb_animation_settings *settings = effect ? editor->GetActiveProfileSettings(effect) : nullptr;
  p.animation_live = p.animation_view && settings;
  // Without a profile to show, the frame shrinks to 1 by 1, so that targets and the layer's
  // viewport keep a size that is not zero.
  p.sheet_size[0] = settings ? frame_side(settings->frame_width) : 1;
  p.sheet_size[1] = settings ? frame_side(settings->frame_height) : 1;
  if (!orzo_IsEmptyHandle(p.layers.anim_billboard_layer))
    orzo_SetLayerViewport(p.layers.anim_billboard_layer, 0, 0, p.sheet_size[0], p.sheet_size[1], float(p.sheet_size[0]),
                          float(p.sheet_size[1]));
}

// Expects animation_view to be set by the caller, because it decides whether the post effects are
// looked at. It also updates the preview's post settings and does not just fill the key.
void FillAnimationKeyInputs(Editor *editor, FrameKeyInputs *in) {
  emb_effect_descriptor *effect = live_current_effect(editor);
  const EditRecord *record = effect ? FindEditRecord(editor->history, effect) : nullptr;
  in->effect_record = record != nullptr;
  // The preview's post-processing this frame: the current effect's own.
  PreviewPostSettings &post = editor->preview.post;
  post = record ? record->post_process : NoEffectPostSettings();
  // Limited in the settings themselves before the value goes into the key, so that the key and the
  // rendering work with the same count of 2 to 8.
  post.bloom_mips = std::clamp(post.bloom_mips, 2, 8);
  in->preview_bloom_mips = uint32_t(post.bloom_mips);
  // Zero unless a profile is found below, so that post-effect edits do not alter the key while the
  // Animation view is off.
  in->animation_bloom_mips = 0;
  in->animation_stack_hash = 0;
  // The post-effect inputs count in the Animation view only.
  const AnimationProfile *profile = in->effect_record && in->animation_view ? active_profile(editor, effect) : nullptr;
  if (!profile) return;
  // Fractions are cut off and the side is at least 1: 0.5 becomes 1. The negative case is removed
  // before the cast because a negative float does not convert to an unsigned integer.
  const uint32_t width = std::max(uint32_t(std::max(profile->settings.frame_width, 0.0f)), 1u);
  const uint32_t height = std::max(uint32_t(std::max(profile->settings.frame_height, 0.0f)), 1u);
  in->animation_bloom_mips = PostEffectBloomMipCount(&profile->post_effects, width, height);
  in->animation_stack_hash = PostEffectStackHash(&profile->post_effects);
}

void UpdateAnimationPostEffectTarget(Editor *editor, const MainFrameGraphKey &key) {
  PostEffectTarget &target = editor->post_effects.targets[kPostEffectTargetAnimationView];
  // Starts from an empty target each time, so that nothing of an earlier view or profile remains
  // when one of the blocks below is passed over.
  target = PostEffectTarget{};
  const bool animation_view = key.features & kKeyAnimationView;
  if (animation_view) {
    target.input_name = "Sprite Sheet Tab Target";
    target.output_name = "Sprite Sheet Post FX";
  }
  emb_effect_descriptor *effect = live_current_effect(editor);
  const AnimationProfile *profile =
      effect && FindEditRecord(editor->history, effect) ? active_profile(editor, effect) : nullptr;
  if (profile) {
    // Points into the profile and is not a copy, so it holds as long as the profile stays in
    // place. Each call sets it again.
    target.stack = &profile->post_effects;
    const float duration = editor->animation_length_ms;
    // The share of the animation played so far: 500 ms of 2000 ms gives 0.25. Without a length it
    // is 0, which avoids dividing by zero.
    target.time = duration > 0.0f ? std::clamp(editor->animation_playback_ms / duration, 0.0f, 1.0f) : 0.0f;
    target.has_stack = true;
    target.mask_view = key.features & kKeyMaskView;
    target.seamless = profile->settings.animation_flags & kAnimationSeamless;
  }
  if (animation_view) {
    // Mode 2 selects the checker and mode 1 the plain colour. The colour is filled in for both.
    target.background_mode = emb__get_key_value_bool(&editor->settings, "sprite_sheet_checker_background") ? 2 : 1;
    target.background_colour[0] = emb__get_key_value_float(&editor->settings, "sprite_sheet_background_red");
    target.background_colour[1] = emb__get_key_value_float(&editor->settings, "sprite_sheet_background_green");
    target.background_colour[2] = emb__get_key_value_float(&editor->settings, "sprite_sheet_background_blue");
  }
}

// ---------------------------------------------------------------------------
// The editor's profile and playback state

emb_animation_settings *Editor::GetActiveProfileSettings(emb_effect_descriptor *effect) {
  AnimationProfile *profile = active_profile(this, effect);
  return profile ? &profile->settings : nullptr;
}

float Editor::AnimationPlaybackTime(const emb_animation_settings &settings) const {
  // Played backwards, 300 ms into a 1000 ms animation shows the time 700. The limit of 0 covers a
  // playback time that has run past the length.
  if (settings.animation_flags & kAnimationReverse) return std::max(0.0f, animation_length_ms - animation_playback_ms);
  return animation_playback_ms;
}

// Takes over the manager and frees the one it replaces. The early return matters: setting the same
// manager again would otherwise free it and then keep the dangling pointer.
void Editor::SetPlaybackAnimationManager(emb_animation_manager *manager) {
  PreviewRenderer &p = preview;
  if (p.playback_manager == manager) return;
  if (p.playback_manager) emb_FreeAnimationManager(p.playback_manager);
  p.playback_manager = manager;
  // The pass data has its own copy of the pointer, which would go on naming the freed manager
  // until UpdateAnimationViewState next runs.
  p.playback_pass.playback = manager;
}

// Advances the Sprite Data view's clock, gives each playing instance the same time and place, and
// then fills the staging data for this frame. It does nothing while requests are pending or a
// library is loading.
void Editor::StageSpriteDataInstances(float dt_ms) {
  if (!sprite_view_drawn || requests.Pending() || library_loading.load()) return;
  const orzo_handle layer = LibraryLayer(this);
  // The background is set before the manager is looked at, so that it is right even when there is
  // nothing to play.
  if (!orzo_IsEmptyHandle(layer)) {
    orzo_SetLayerIntensity(layer, 1.0f);
    orzo_SetLayerColor(layer, background_colour[0], background_colour[1], background_colour[2], 1.0f);
  }
  emb_animation_manager *m = preview.playback_manager;
  if (!live_current_effect(this) || !m || !emb__has_object_tag(m, emb_object_animation_manager)) return;
  // The manager has two instance lists, and the lowest bit of current_list picks the one in use.
  const emb_vector<uint32_t> &current = m->instance_lists[m->current_list & 1];
  if (current.size == 0) return;
  // The first instance supplies length and frame count for all of them.
  const emb_animation_instance *first = emb_GetAnimationInstance(m, current.data[0]);
  const float length = first ? first->length : 0.0f;
  if (sprite_data_playing) {
    sprite_data_playback_ms += dt_ms;
    // Starts again at exactly 0; the part of the step beyond the end is dropped.
    if (sprite_data_playback_ms > length) sprite_data_playback_ms = 0;
  }
  float time = sprite_data_playback_ms;
  const uint32_t frames = first ? first->frame_count : 0;
  // Without GPU interpolation the time is moved back to the start of its frame. With 10 frames in
  // 1000 ms, 257 ms lies in frame 2 and becomes 200 ms. The slider's own time is not altered.
  if (sprite_data_use_compute != 1 && frames > 0 && length > 0)
    time = std::floor(time / length * float(frames)) * (length / float(frames));
  const float origin[3] = {0, 0, 0};
  for (uint32_t i = 0; i < current.size; ++i) {
    emb_SetAnimationInstancePosition(m, current.data[i], origin);
    if (emb_animation_instance *instance = emb_GetAnimationInstance(m, current.data[i])) instance->time = time;
  }
  // Comes after the positions and times are written and before the staging copy, which is filled
  // for the frame now in flight.
  emb_CycleAnimationManager(m);
  FillPlaybackStaging(device, &preview.playback, m, orzo_CurrentFrameInFlight(context));
}

void Editor::AnimationFrameStep() {
  emb_effect_descriptor *effect = live_current_effect(this);
  if (!effect) return;
  emb_animation_settings *settings =
      animation_view_drawn && animation_playing ? GetActiveProfileSettings(effect) : nullptr;
  if (!settings) {
    // Time does not pile up while playback is off, so resuming does not start with a rush of
    // steps.
    animation_accumulator = 0;
    return;
  }
  // Takes at most one step per call and keeps the rest: from 20000 us one step leaves about 3333
  // us for the next call.
  if (animation_accumulator <= kAnimationFrameUs) return;
  ++settings->current_frame;
  // Frames count from 1 here, so with 32 frames a step from 32 gives 33 and then 1.
  if (settings->current_frame > settings->frames) settings->current_frame -= settings->frames;
  animation_accumulator -= kAnimationFrameUs;
}

// The Animation view's counterpart to StageSpriteDataInstances. It takes the position from the
// profile, can run backwards and leaves everything alone while the profile still needs recording.
void Editor::StageAnimationInstances(float dt_ms) {
  if (!animation_view_drawn || requests.Pending() || library_loading.load()) return;
  emb_effect_descriptor *effect = live_current_effect(this);
  emb_animation_settings *settings = effect ? GetActiveProfileSettings(effect) : nullptr;
  if (!settings || (settings->animation_flags & kAnimationNeedsRecording)) return;
  UpdateAnimationCamera();
  if (animation_count > 0 && animation_playing) {
    animation_playback_ms += dt_ms;
    if (animation_playback_ms > animation_length_ms) animation_playback_ms = 0;
  }
  emb_animation_manager *m = preview.playback_manager;
  if (!m || !emb__has_object_tag(m, emb_object_animation_manager)) return;
  const float position[3] = {settings->position_x, settings->position_y, settings->position_z};
  // Read after the clock has moved, so that a reversed playback also shows this frame's time.
  const float time = AnimationPlaybackTime(*settings);
  const emb_vector<uint32_t> &current = m->instance_lists[m->current_list & 1];
  const uint32_t count = current.size;
  for (uint32_t i = 0; i < count; ++i) {
    emb_SetAnimationInstancePosition(m, current.data[i], position);
    if (emb_animation_instance *instance = emb_GetAnimationInstance(m, current.data[i])) instance->time = time;
  }
  // With no instance the clock has still advanced, but there is nothing to cycle or stage.
  if (count == 0) return;
  emb_CycleAnimationManager(m);
  FillPlaybackStaging(device, &preview.playback, m, orzo_CurrentFrameInFlight(context));
}

}  // namespace emb_editor
