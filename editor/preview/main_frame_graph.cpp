// The editor's main frame graph: the per-frame set-up and key, the graph
// built on a cache miss (background, preview particles, GPU particles,
// ribbons, bloom, tonemapping, the user interface) with the size providers
// of its images, and the preview's particle submission and stage publishing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "layers/layers_internal.h"
#include "preview/preview_internal.h"

namespace emb_editor {

namespace {

enum : uint32_t { kFormatRgba8 = 37, kFormatRgba16f = 97, kFormatDeviceDepth = 185 };
enum : uint32_t { kHintCopy = 3, kHintStorage = 0x10, kHintLayered = 0x40 };

void draw_nothing(orzo_command_list *, void *) {}

orzo_buffer *current_layer_buffer(orzo_context *, orzo_resource_node *node) {
  orzo_layer *layer = orzo__get_layer(LibraryLayer(static_cast<Editor *>(orzo_GetResourceUserData(node))));
  return layer ? orzo__layer_current_buffer(layer, node, nullptr) : nullptr;
}

orzo_buffer *previous_layer_buffer(orzo_context *, orzo_resource_node *node) {
  orzo_layer *layer = orzo__get_layer(LibraryLayer(static_cast<Editor *>(orzo_GetResourceUserData(node))));
  return layer ? orzo__layer_previous_buffer(layer, node, nullptr) : nullptr;
}

orzo_buffer *animation_layer_buffer(orzo_context *, orzo_resource_node *node) {
  const Editor *editor = static_cast<const Editor *>(orzo_GetResourceUserData(node));
  orzo_layer *layer = orzo__get_layer(editor->preview.layers.anim_billboard_layer);
  return layer ? orzo__layer_current_buffer(layer, node, nullptr) : nullptr;
}

orzo_buffer *gpu_pool_buffer(orzo_context *, orzo_resource_node *node) {
  return static_cast<Editor *>(orzo_GetResourceUserData(node))->preview.gpu_pool;
}

// A transient image of the preview's size with `mips` levels, sized by
// PreviewTargetSize before each execution (so a cached graph follows the
// view's size).
orzo_resource_node *preview_image(Editor *editor, const char *name, uint32_t format, uint32_t hints,
                                  uint32_t mips = 1) {
  uint32_t width, height;
  PreviewTargetSize(editor, &width, &height);
  orzo_image_resource_info info{format, hints, width, height, mips, 1};
  orzo_resource_node *node = orzo_AddTransientImageResource(name, &info);
  if (!node) return nullptr;
  orzo_SetResourceUserData(node, editor);
  orzo_SetResourceImageProvider(node, PreviewTargetSize);
  return node;
}

orzo_resource_node *imported_buffer(const char *name, orzo_buffer_provider provider, Editor *editor) {
  orzo_resource_node *node = orzo_ImportBufferResource(name, nullptr, provider);
  orzo_SetResourceUserData(node, editor);
  return node;
}

// The GPU particle passes: carry, upload and simulation.
void add_gpu_particle_passes(Editor *editor, uint32_t features, orzo_resource_node *write, orzo_resource_node *read) {
  orzo_buffer_resource_info upload_info{0, 0, 128};
  orzo_resource_node *upload = orzo_AddTransientBufferResource("GPU Particle Upload", &upload_info);
  orzo_SetResourceUserData(upload, editor);
  orzo_SetResourceBufferProvider(upload, [](orzo_context *, orzo_resource_node *node) -> orzo_buffer * {
    const Editor *e = static_cast<const Editor *>(orzo_GetResourceUserData(node));
    orzo_SetResourceBufferSize(node, std::max<uint64_t>(e->preview.gpu.upload_bytes, 128));
    return nullptr;
  });
  orzo_resource_node *pool = imported_buffer("GPU Particle Pool", gpu_pool_buffer, editor);
  const bool carry_from = features & kKeyCarryFromPrevious, carry_into = features & kKeyCarryIntoPrevious;
  if (carry_from || carry_into) {
    orzo_BeginTransferPass("Carry GPU Instances");
    orzo_ConnectInput(carry_from ? read : write);
    orzo_ConnectOutput(carry_from ? write : read);
    orzo_SetPassTask(CarryGpuInstancesCallback, editor);
    orzo_EndPass();
  }
  orzo_BeginTransferPass("Transfer GPU Particle Data");
  orzo_ConnectOutput(upload);
  orzo_SetPassTask(TransferGpuParticleDataCallback, editor);
  orzo_EndPass();
  orzo_BeginComputePass("Simulate GPU Particles");
  orzo_ConnectInput(upload);
  orzo_ConnectInput(pool);
  orzo_ConnectInput(write);
  if (carry_into) orzo_ConnectInput(read);
  orzo_ConnectOutput(pool);
  orzo_ConnectOutput(write);
  orzo_SetPassTask(SimulateGpuParticlesCallback, editor);
  orzo_EndPass();
}

// Bloom: "Downsampler" and "Upsampler" hold the chain's levels as the mips
// of one preview-sized image each; the down-sample pass writes levels 1 to
// m - 1, the up-sample pass copies the smallest and works its way up to
// level 0, and "Final Render" adds level 0 over the preview. Every task
// reads its level count from its graph's own images, so graphs of other
// level counts kept in the cache never share it. Returns "Composite Target".
orzo_resource_node *add_bloom_passes(Editor *editor, orzo_resource_node *preview, uint32_t mips) {
  mips = std::clamp(mips, 2u, 8u);
  orzo_resource_node *down = preview_image(editor, "Downsampler", kFormatRgba16f, kHintCopy, mips);
  orzo_resource_node *up = preview_image(editor, "Upsampler", kFormatRgba16f, kHintCopy, mips);
  orzo_resource_node *composite = preview_image(editor, "Composite Target", kFormatRgba16f, kHintLayered);
  orzo_SetResourceClearColor(composite, 0, 0, 0, 0);
  orzo_BeginComputePass("Downsampler Pass");
  orzo_ConnectInput(preview);
  orzo_ConnectOutput(down);
  orzo_SetPassTask(DownsamplerPassCallback, editor);
  orzo_EndPass();
  orzo_BeginComputePass("Upsampler Pass");
  orzo_ConnectInput(down);
  orzo_ConnectOutput(up);
  orzo_SetPassTask(UpsamplerPassCallback, editor);
  orzo_EndPass();
  orzo_BeginRenderPass("Final Render");
  orzo_ConnectInput(preview);
  orzo_ConnectInput(up);
  orzo_ConnectOutput(composite);
  orzo_SetPassTask(FinalRenderCallback, editor);
  orzo_EndPass();
  return composite;
}

// A transient image of the Animation view's frame size, sized by
// SpriteSheetFrameSize before each execution.
orzo_resource_node *sheet_image(Editor *editor, const char *name) {
  uint32_t width, height;
  SheetFrameSize(editor, &width, &height);
  orzo_image_resource_info info{kFormatRgba16f, kHintLayered, width, height, 1, 1};
  orzo_resource_node *node = orzo_AddTransientImageResource(name, &info);
  if (!node) return nullptr;
  orzo_SetResourceUserData(node, editor);
  orzo_SetResourceClearColor(node, 0, 0, 0, 0);
  orzo_SetResourceImageProvider(node, SpriteSheetFrameSize);
  return node;
}

// The Animation view: its particle layer's buffer, the sheet target with
// the playback drawn into it and, when slot 0's post effects are active,
// the chain into "Sprite Sheet Post FX". The image the interface shows
// comes back.
orzo_resource_node *add_animation_view_passes(Editor *editor) {
  imported_buffer("Animation particle buffer", animation_layer_buffer, editor);
  orzo_resource_node *sheet = sheet_image(editor, "Sprite Sheet Tab Target");
  if (!sheet) return nullptr;
  editor->AddSpriteDataPlaybackPasses(sheet);
  if (!PostEffectTargetActive(editor->post_effects.targets[kPostEffectTargetAnimationView])) return sheet;
  orzo_resource_node *post = sheet_image(editor, "Sprite Sheet Post FX");
  if (!post) return sheet;
  uint32_t width, height;
  SheetFrameSize(editor, &width, &height);
  const orzo_image_resource_info description{kFormatRgba16f, kHintLayered, width, height, 1, 1};
  const char *result =
      BuildPostEffectPasses(editor, kPostEffectTargetAnimationView, "Sprite Sheet Tab Target", "Sprite Sheet Post FX",
                            description, editor->preview.key.bloom_mips, SpriteSheetFrameSize);
  return result && std::strcmp(result, "Sprite Sheet Post FX") == 0 ? post : sheet;
}

// Replaces the interface pass's task: the sheet's, shape's and preset's
// indexes go into their regions before the toolkit's draw lists are recorded
// (the preview's comes with the Preview window's image callback).
void interface_pass(orzo_command_list *list, void *data) {
  Editor *editor = static_cast<Editor *>(data);
  StoreInterfaceImageIndexes(list, editor);
  orzo_imgui_DrawViewportTask(list, editor->ui.main_viewport);
}

// The graph for `key` (a cache miss).
orzo_frame_graph *build_graph(Editor *editor, const orzo_frame_graph_cache_key &cache_key) {
  PreviewRenderer &p = editor->preview;
  const uint32_t features = p.key.features;
  if (!orzo_BeginFrameGraph(editor->context, "Main Frame Graph", &cache_key)) return nullptr;
  ResetSpriteDataPlaybackNodes();
  orzo_ImportSwapchainResource();
  const bool preview_drawn = features & kKeyPreviewDrawn;
  const bool sprite_view = !preview_drawn && (features & kKeySpriteDataView);
  orzo_resource_node *preview = nullptr;
  const bool bloom = (features & kKeyBloom) && !(features & kKeyAnimationView) && (preview_drawn || sprite_view);
  if (preview_drawn || sprite_view)
    preview = preview_image(editor, "Preview Tab Target", kFormatRgba16f, bloom ? kHintCopy : kHintLayered);
  orzo_resource_node *background = preview_image(editor, "Background Target", kFormatRgba8, kHintLayered);
  // Clear colours go into the passes as they are connected; a new background
  // colour flushes the kept graphs (see BuildMainFrameGraph).
  const float *bg = editor->background_colour;
  orzo_SetResourceClearColor(background, bg[0], bg[1], bg[2], 1.0f);
  if (preview) orzo_SetResourceClearColor(preview, 0, 0, 0, 0);
  // The grid writes the depth buffer; the sprites test against it (without
  // writing), so a sprite below the floor is hidden where the grid covers it.
  orzo_resource_node *depth =
      preview_image(editor, "Preview Depth Buffer", kFormatDeviceDepth, bloom ? uint32_t(kHintCopy) : 0u);
  orzo_FlagResourceEssential(depth);

  orzo_BeginRenderPass("Background Pass");
  orzo_ConnectOutput(background);
  orzo_ConnectOutput(depth);
  orzo_SetPassTask(BackgroundPassCallback, editor);
  orzo_EndPass();

  if (preview_drawn) {
    orzo_resource_node *write = imported_buffer("Write particle buffer", current_layer_buffer, editor);
    orzo_resource_node *read = imported_buffer("Read particle buffer", previous_layer_buffer, editor);
    orzo_BeginTransferPass("Upload EMB Pass");
    orzo_ConnectOutput(write);
    orzo_SetPassTask([](orzo_command_list *list,
                        void *e) { orzo_UploadInstanceLayerData(list, LibraryLayer(static_cast<Editor *>(e))); },
                     editor);
    orzo_EndPass();
    if (features & kKeyGpuParticles) add_gpu_particle_passes(editor, features, write, read);
    orzo_resource_node *ribbon_vertices = nullptr, *ribbon_indexes = nullptr;
    if (features & kKeyRibbons) AddPreviewRibbonPasses(editor, &ribbon_vertices, &ribbon_indexes);
    orzo_BeginRenderPass("Preview Pass");
    orzo_ConnectInput(write);
    orzo_ConnectInput(read);
    if (ribbon_vertices) orzo_ConnectInput(ribbon_vertices);
    if (ribbon_indexes) orzo_ConnectInput(ribbon_indexes);
    orzo_ConnectOutput(preview);
    orzo_ConnectOutput(depth);  // loaded: the sprites' depth test, no depth write
    orzo_SetPassTask(PreviewPassCallback, editor);
    orzo_EndPass();
  } else if (sprite_view && (features & kKeySpriteData)) {
    editor->AddSpriteDataPlaybackPasses(preview);
  } else if (sprite_view) {
    // No bake has finished: the view shows the cleared target.
    orzo_BeginRenderPass("Sprite Data Pass");
    orzo_ConnectOutput(preview);
    orzo_SetPassTask(ClearSpriteDataTargetCallback, editor);
    orzo_EndPass();
  }

  orzo_resource_node *preview_image_node = nullptr;
  if (preview) {
    orzo_resource_node *lit = bloom ? add_bloom_passes(editor, preview, p.key.bloom_mips) : preview;
    preview_image_node = lit;
    if ((features & kKeyTonemap) && !(features & kKeyAnimationView)) {
      orzo_resource_node *tonemapped = preview_image(editor, "Tonemapped Target", kFormatRgba16f, kHintLayered);
      orzo_BeginRenderPass("Tonemap Pass");
      orzo_ConnectInput(lit);
      orzo_ConnectInput(background);
      orzo_ConnectOutput(tonemapped);
      orzo_SetPassTask(TonemapPassCallback, editor);
      orzo_EndPass();
      preview_image_node = tonemapped;
    }
  }

  orzo_resource_node *sheet = (features & kKeyAnimationView) ? add_animation_view_passes(editor) : nullptr;
  orzo_resource_node *shape = (features & kKeyShapePreview) ? AddShapePreviewPasses(editor) : nullptr;
  orzo_resource_node *preset = (features & kKeyPresetThumbnail) ? AddPresetPasses(editor, features) : nullptr;

  if (editor->ui_renderer && orzo_imgui_AddPasses(&editor->ui, editor->ui.main_viewport)) {
    if (preview_image_node) orzo_ConnectInput(preview_image_node);
    if (sheet) orzo_ConnectInput(sheet);
    if (shape) orzo_ConnectInput(shape);
    if (preset) orzo_ConnectInput(preset);
    orzo_SetPassTask(interface_pass, editor);
  } else {
    orzo_BeginRenderPass("Draw Nothing");
    orzo_SetPassTask(draw_nothing, nullptr);
  }
  orzo_ConnectSwapChainOutput();
  orzo_EndPass();
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ++p.graphs_built;
  return graph;
}

}  // namespace

orzo_handle LibraryLayer(const Editor *editor) { return editor->preview.library_draw.instance_layer; }

orzo_frame_graph *BuildMainFrameGraphForKey(Editor *editor, const orzo_frame_graph_cache_key &key) {
  return build_graph(editor, key);
}

void PreviewTargetSize(const Editor *editor, uint32_t *width, uint32_t *height) {
  // The Animation view with a live current effect renders at its profile's
  // frame size.
  if (editor->preview.animation_live) return SheetFrameSize(editor, width, height);
  *width = std::max(uint32_t(std::max(editor->preview.preview_width, 0.0f)), 1u);
  *height = std::max(uint32_t(std::max(editor->preview.preview_height, 0.0f)), 1u);
}

orzo_image *PreviewTargetSize(orzo_context *, orzo_resource_node *node) {
  const Editor *editor = static_cast<const Editor *>(orzo_GetResourceUserData(node));
  if (!editor) return nullptr;
  uint32_t width, height;
  PreviewTargetSize(editor, &width, &height);
  orzo_SetResourceWidth(node, width);
  orzo_SetResourceHeight(node, height);
  return nullptr;
}

// ---------------------------------------------------------------------------
// The editor's frame steps.

void Editor::PublishStageUpdate(float ms) {
  if (on_publish) on_publish(ms);
  preview.gpu.published = 1;
  if (preview.stage) emb_UpdateStage(preview.stage, ms);
}

void Editor::RenderParticles() {
  PreviewRenderer &p = preview;
  for (uint32_t &count : p.cpu_layers.count) count = 0;
  if (!p.ready || !p.stage || !p.library || !p.effect || p.effect_handle == EMB_NO_INDEX) return;
  const orzo_handle layer = LibraryLayer(this);
  orzo_ResetLayer(layer);
  uint32_t start = 0;
  for (uint32_t l = 0; l < 4; ++l) {
    const emb_sprite_instance *sprites = emb_GetLayerInstanceBuffer(p.stage, l);
    uint32_t count = emb_GetLayerInstanceCount(p.stage, l);
    p.library_draw.timer = timer;
    orzo_StartInstanceDrawing(layer, p.library_draw.sprite_pipeline);
    // Sprites the layer could not take are not drawn.
    if (count && (!sprites || orzo_DrawInstanceBuffer(layer, sprites, count) == 2)) count = 0;
    p.cpu_layers.start[l] = start;
    p.cpu_layers.count[l] = count;
    start += count;
  }
  orzo_StartInstanceDrawing(layer, p.library_draw.sprite_pipeline);
}

void Editor::ReadBackGpuParticles() {
  PreviewRenderer &p = preview;
  p.gpu.upload_record_count = 0;
  p.gpu.upload_bytes = 0;
  if (!p.gpu_pool || !preview_drawn || !p.stage) return;
  emb_gpu_particle_frame frame{};
  const bool fetched = emb_GetGPUParticleFrame(p.stage, &frame);
  const orzo_handle layer = LibraryLayer(this);
  const uint32_t current = orzo_GetLayerInstanceBufferIndex(layer, 0);
  uint32_t reserve = DecideGpuCarry(&p.gpu, fetched, frame, current);
  if (reserve) orzo_ReserveLayerInstances(layer, reserve);
  if (!fetched) return;
  orzo_buffer *&staging = p.gpu.upload_staging[orzo_CurrentFrameInFlight(context) & 1];
  EnsureStagingBuffer(device, &staging, frame.total_bytes);
  if (!staging || !emb_CopyGPUParticleFrame(&frame, orzo_BufferData(staging), orzo_BufferSize(staging))) {
    // Nothing simulates this tick: its instance range stays unwritten, so
    // none of it is drawn this frame.
    ResetGpuReadback(&p.gpu);
    return;
  }
  p.gpu.upload_record_count = frame.emitter_count;
  p.gpu.upload_bytes = frame.total_bytes;
  p.gpu.element_offsets[0] = frame.records_element;
  p.gpu.element_offsets[1] = frame.location_element;
  p.gpu.element_offsets[2] = frame.spawn_element;
}

void Editor::UploadLookupData() {
  PreviewRenderer &p = preview;
  if (!p.ready || library_loading.load()) return;
  // Whatever changed the runtime's lookup data (an edit, a library or the
  // preset library loaded), the GPU copies follow it.
  if (p.lookups.uploaded_version != uint32_t(emb_GetGlobalLookupDataVersion())) p.lookup_state.MarkChanged();
  const uint32_t slot = orzo_CurrentFrameInFlight(context) & 1;
  const uint64_t bytes = emb_GetGlobalLookupDataSize();
  UploadLookupSlot(&p.lookup_state, slot, requests.Pending(), files.job_thread.joinable(), bytes, [&](uint32_t f) {
    orzo_buffer *&device_buffer = p.lookups.buffers[f];
    if (!p.lookup_staging || orzo_BufferSize(p.lookup_staging) < bytes) {
      if (p.lookup_staging) orzo_FreeBuffer(p.lookup_staging);
      p.lookup_staging = orzo_CreateStagingBuffer(device, bytes, nullptr);
    }
    if (!p.lookup_staging || !device_buffer) return false;
    if (orzo_BufferSize(device_buffer) < bytes) {
      if (!orzo_ResizeBuffer(&device_buffer, bytes)) return false;
      orzo_ReleaseStorageBufferIndexDeferred(device, int32_t(p.lookups.indexes[f]));
      int32_t index = orzo_AcquireStorageBufferIndex(device, device_buffer);
      if (index < 0) return false;
      p.lookups.indexes[f] = uint32_t(index);
    }
    std::memcpy(orzo_BufferData(p.lookup_staging), emb_GetGlobalLookupData(), bytes);
    orzo_queue_slot *queue = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_TRANSFER);
    if (!queue) return false;
    orzo_imm_CopyBuffer(queue, p.lookup_staging, device_buffer, bytes);
    if (orzo_imm_EndCommandBuffer(queue) != 1) return false;
    // What the upload layer's staleness check compares with: this frame
    // draws with the data of now (the other slot is uploaded before it
    // draws again).
    p.lookups.uploaded_version = uint32_t(emb_GetGlobalLookupDataVersion());
    return true;
  });
}

FrameKeyInputs GatherFrameKeyInputs(Editor *editor) {
  Editor &e = *editor;
  PreviewRenderer &p = e.preview;
  UpdateShapePreview(editor);
  FrameKeyInputs in;
  in.preview_drawn = e.preview_drawn && p.ready;
  in.ribbons = in.preview_drawn && orzo_emb_HasRibbons(&p.particle_draw);
  in.interface_draws = e.ui_renderer && orzo_imgui_HasDrawData(&e.ui);
  in.sprite_data_drawn = e.sprite_view_drawn != 0;
  in.emitter_selected = p.shape_selected;
  in.preset_requested = p.preset_requested;
  in.preset_ribbons = p.preset_requested && orzo_emb_HasRibbons(&p.preset_particle_draw);
  in.mask_view = emb__get_key_value_bool(&e.settings, "animation_magenta_mask_always") ||
                 (emb__get_key_value_bool(&e.settings, "animation_magenta_mask") && p.export_control_dragged);
  p.export_control_dragged = false;
  in.bloom = p.bloom;
  in.gpu_pool = p.gpu_pool != nullptr;
  in.gpu_upload_records = p.gpu.upload_record_count;
  in.gpu_instances_held = p.gpu.instance_count;
  in.carry_mode = p.gpu.carry_mode;
  in.bake_done = e.sprite_data_bake_done.load() != 0;
  in.playback_manager = p.playback_manager != nullptr;
  in.animation_view = p.animation_view;
  FillAnimationKeyInputs(editor, &in);
  return in;
}

void *Editor::BuildMainFrameGraph() {
  if (!context) return nullptr;
  PreviewRenderer &p = preview;
  if (ui_renderer) orzo_imgui_UpdateTextures(&ui);
  UpdateAnimationViewState(this);
  if (p.ready) {
    uint32_t width, height;
    PreviewTargetSize(this, &width, &height);
    p.library_draw.camera = cameras.preview;
    if (!animation_view_drawn) core::ApplyPreviewZoom(&p.library_draw.camera, preview_zoom);
    p.library_draw.timer = timer;
    orzo_emb_UpdateUniform(&p.library_draw, float(width), float(height));
    // The view by the current effect's view mode, and the frame's time values.
    UpdatePreviewUniforms();
    orzo_SetLayerViewport(LibraryLayer(this), 0, 0, width, height, float(width), float(height));
  }
  QueuePreviewFrameRibbons(this);
  PreparePresetDrawData(this);
  const FrameKeyInputs in = GatherFrameKeyInputs(this);
  p.key = ComputeMainFrameGraphKey(in);
  UpdateSpriteDataView(this, in.animation_view);
  UpdateAnimationPostEffectTarget(this, p.key);
  if (std::memcmp(p.graph_background, background_colour, sizeof p.graph_background) != 0) {
    orzo_FlushCachedFrameGraphs(context);
    std::memcpy(p.graph_background, background_colour, sizeof p.graph_background);
  }
  orzo_frame_graph_cache_key cache_key{};
  orzo_InitialiseCacheKey(&cache_key, context, &p.key, sizeof p.key);
  orzo_frame_graph *graph = orzo_GetCachedFrameGraph(context, &cache_key);
  if (!graph) graph = BuildMainFrameGraphForKey(this, cache_key);
  return graph;
}

}  // namespace emb_editor
