// The main frame graph's other views: the shape preview of the selected
// emitter's image into "Shape Target", the 256 x 256 preset thumbnail into
// "Preset Target", the Sprite Data view's pass into "Preview Tab Target",
// and the interface callbacks that show those images.
#include <algorithm>
#include <cmath>

#include "app/editor.h"
#include "layers/layers_internal.h"
#include "preview/preview_internal.h"

namespace emb_editor {

namespace {

enum : uint32_t { kFormatRgba8 = 37, kFormatRgba16f = 97 };
enum : uint32_t { kHintLayered = 0x40 };
// The largest side a target takes from an image's frame size.
constexpr uint32_t kMaxShapeSide = 16384;

uint32_t target_side(float value) {
  if (!(value >= 1.0f)) return 1;  // 0, negative and NaN
  return value >= float(kMaxShapeSide) ? kMaxShapeSide : uint32_t(value);
}

orzo_handle preset_layer(const Editor *editor) { return editor->preview.preset_draw.instance_layer; }

orzo_buffer *preset_current_buffer(orzo_context *, orzo_resource_node *node) {
  orzo_layer *layer = orzo__get_layer(preset_layer(static_cast<Editor *>(orzo_GetResourceUserData(node))));
  return layer ? orzo__layer_current_buffer(layer, node, nullptr) : nullptr;
}

orzo_buffer *preset_previous_buffer(orzo_context *, orzo_resource_node *node) {
  orzo_layer *layer = orzo__get_layer(preset_layer(static_cast<Editor *>(orzo_GetResourceUserData(node))));
  return layer ? orzo__layer_previous_buffer(layer, node, nullptr) : nullptr;
}

orzo_resource_node *imported_buffer(const char *name, orzo_buffer_provider provider, Editor *editor) {
  orzo_resource_node *node = orzo_ImportBufferResource(name, nullptr, provider);
  orzo_SetResourceUserData(node, editor);
  return node;
}

void upload_preset_layer(orzo_command_list *list, void *editor) {
  orzo_UploadInstanceLayerData(list, preset_layer(static_cast<Editor *>(editor)));
}

// The sampled index of the pass input `name` into the region; left as it
// was when the pass has no such input or it has no index yet.
void store_input_index(orzo_command_list *list, const char *name, orzo_atlas_region *region) {
  orzo_resource_node *node = orzo_GetPassInputResource(list, name);
  if (!node) return;
  int32_t index = orzo_GetTransientImageBindlessIndex(list, node, ORZO_BINDLESS_COLLECTION_IMAGES);
  if (index >= 0) region->image_index = uint32_t(index);
}

// The image callbacks' shared part: the index into the region, and the
// pipeline the images after the callback are drawn with.
orzo_atlas_region *preview_region_of(Editor *editor) { return &editor->preview.preview_region; }
orzo_atlas_region *shape_region_of(Editor *editor) { return &editor->preview.layers.shape_region; }
orzo_atlas_region *preset_region_of(Editor *editor) { return &editor->preview.layers.preset_region; }
orzo_atlas_region *sprite_sheet_region_of(Editor *editor) { return &editor->preview.layers.sprite_sheet_region; }

void image_callback(const ImDrawCmd *cmd, const char *name, orzo_atlas_region *(*region)(Editor *), bool sprite_blend) {
  auto *record = static_cast<orzo_imgui_callback_record *>(cmd ? cmd->UserCallbackData : nullptr);
  if (!record || !record->list || !record->user_data) return;
  Editor *editor = static_cast<Editor *>(record->user_data);
  store_input_index(record->list, name, region(editor));
  orzo_pipeline_template *t =
      sprite_blend ? editor->preview.sprite_blend : (editor->ui_renderer ? editor->ui.pipeline_template : nullptr);
  if (!t || !record->last_bound) return;
  if (orzo_pipeline *pipeline = orzo_GetPipeline(t, record->list)) *record->last_bound = pipeline;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shape preview

const emb_image_data *SelectedShapeImage(const emb_effect_descriptor *emitter, const emb_effect_descriptor *ribbon) {
  const emb_effect_descriptor *item = emitter ? emitter : ribbon;
  return item ? item->shape : nullptr;
}

void ShapeTargetSize(const emb_effect_descriptor *emitter, const emb_effect_descriptor *ribbon, uint32_t *width,
                     uint32_t *height) {
  const emb_image_data *image = SelectedShapeImage(emitter, ribbon);
  *width = image ? target_side(image->frame_width) : 1;
  *height = image ? target_side(image->frame_height) : 1;
}

void UpdateShapePreview(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  core::Selection &selection = editor->selection;
  const emb_effect_descriptor *emitter = selection.HasSelectedEmitter() ? selection.GetSelectedEmitter() : nullptr;
  const emb_effect_descriptor *ribbon = selection.HasSelectedRibbon() ? selection.GetSelectedRibbon() : nullptr;
  p.shape_selected = emitter || ribbon;
  ShapeTargetSize(emitter, ribbon, &p.shape_size[0], &p.shape_size[1]);
  p.shape_drawable = false;
  const emb_image_data *image = SelectedShapeImage(emitter, ribbon);
  const ImageEntry *entry = image ? editor->images.Find(image->hash) : nullptr;
  const FrameRegion *frame = entry ? entry->frames : nullptr;
  if (!frame || frame->bindless_index < 0) return;
  ShapePreviewPush &push = p.shape_push;
  push.image_index = uint32_t(frame->bindless_index);
  push.sampler_index = uint32_t(frame->sampler_index >= 0 ? frame->sampler_index : p.library_draw.sampler_index);
  push.layer = frame->frame_index;
  push.uv_rect[0] = frame->uv[0];
  push.uv_rect[1] = frame->uv[1];
  push.uv_rect[2] = frame->uv[2] - frame->uv[0];
  push.uv_rect[3] = frame->uv[3] - frame->uv[1];
  p.shape_drawable = true;
}

void DrawShapePreviewCallback(orzo_command_list *list, void *data) {
  Editor *editor = static_cast<Editor *>(data);
  if (!editor || !editor->preview.shape_drawable || !editor->preview.shape_preview) return;
  const PreviewRenderer &p = editor->preview;
  orzo_pipeline *pipeline = orzo_GetPipeline(p.shape_preview, list);
  if (!pipeline) return;
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_Clip(list, 0, 0, float(p.shape_size[0]), float(p.shape_size[1]), 0, 1);
  orzo_cmd_SendPushConstants(list, &p.shape_push, sizeof p.shape_push);
  orzo_cmd_Draw(list, 3, 1, 0, 0);
}

orzo_image *ShapeTargetSize(orzo_context *, orzo_resource_node *node) {
  const Editor *editor = static_cast<const Editor *>(orzo_GetResourceUserData(node));
  if (!editor) return nullptr;
  orzo_SetResourceWidth(node, std::max(editor->preview.shape_size[0], 1u));
  orzo_SetResourceHeight(node, std::max(editor->preview.shape_size[1], 1u));
  return nullptr;
}

orzo_resource_node *AddShapePreviewPasses(Editor *editor) {
  const uint32_t *size = editor->preview.shape_size;
  orzo_image_resource_info info{kFormatRgba16f, kHintLayered, std::max(size[0], 1u), std::max(size[1], 1u), 1, 1};
  orzo_resource_node *target = orzo_AddTransientImageResource("Shape Target", &info);
  if (!target) return nullptr;
  orzo_SetResourceClearColor(target, 0, 0, 0, 0);
  orzo_SetResourceUserData(target, editor);
  orzo_SetResourceImageProvider(target, ShapeTargetSize);
  orzo_BeginRenderPass("Draw Shape Preview");
  orzo_ConnectOutput(target);
  orzo_SetPassTask(DrawShapePreviewCallback, editor);
  orzo_EndPass();
  return target;
}

void PreviewImageCallback(const ImDrawList *, const ImDrawCmd *cmd) {
  image_callback(cmd, "Tonemapped Target", preview_region_of, false);
}

void ShapeTargetImageCallback(const ImDrawList *, const ImDrawCmd *cmd) {
  image_callback(cmd, "Shape Target", shape_region_of, true);
}

void SpriteSheetImageCallback(const ImDrawList *, const ImDrawCmd *cmd) {
  auto *record = static_cast<orzo_imgui_callback_record *>(cmd ? cmd->UserCallbackData : nullptr);
  const bool post = record && record->list && orzo_GetPassInputResource(record->list, "Sprite Sheet Post FX");
  image_callback(cmd, post ? "Sprite Sheet Post FX" : "Sprite Sheet Tab Target", sprite_sheet_region_of, false);
}

// ---------------------------------------------------------------------------
// Preset thumbnail

// The preset layer holds what the thumbnail step submitted (its draw data
// leaves the layer alone: host_sprites). The preset stage's ribbons are
// queued into the preset draw data every frame while a prepared thumbnail is
// shown, moving with its sprites; the ribbon steps
// read the preset library's shape records as the editor's layered ones, and
// the preset pass draws the strips over the sprites.
void PreparePresetDrawData(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  if (!p.preset_particle_draw.context) return;
  emb_stage *stage = p.preset_requested && p.preset.ready && p.preset.library_ready ? p.preset_stage : nullptr;
  // The strips are read from the stage once its last update has finished.
  if (stage) emb_CompleteStageUpdate(stage);
  const float interpolation =
      editor->paused || !stage ? 1.0f : emb_GetStageInterpolation(stage, float(editor->lerp), editor->period_ms);
  QueuePreviewRibbons(&p.preset_particle_draw, stage, interpolation);
}

void PresetPreviewPassCallback(orzo_command_list *list, void *data) {
  Editor *editor = static_cast<Editor *>(data);
  if (!editor) return;
  orzo_emb_DrawInstanceLayer(list, &editor->preview.preset_draw);
}

orzo_resource_node *AddPresetPasses(Editor *editor, uint32_t features) {
  orzo_resource_node *write = imported_buffer("Preset Write particle buffer", preset_current_buffer, editor);
  orzo_resource_node *read = imported_buffer("Preset Read particle buffer", preset_previous_buffer, editor);
  orzo_image_resource_info info{kFormatRgba8, kHintLayered, 256, 256, 1, 1};
  orzo_resource_node *target = orzo_AddTransientImageResource("Preset Target", &info);
  if (!write || !read || !target) return nullptr;
  orzo_SetResourceClearColor(target, 0, 0, 0, 1);
  orzo_BeginTransferPass("Upload Preset EMB Pass");
  orzo_ConnectOutput(write);
  orzo_ConnectOutput(read);
  orzo_SetPassTask(upload_preset_layer, editor);
  orzo_EndPass();
  orzo_BeginRenderPass("Preset Preview Pass");
  orzo_ConnectInput(write);
  orzo_ConnectInput(read);
  orzo_ConnectOutput(target);
  orzo_SetPassTask(PresetPreviewPassCallback, editor);
  orzo_EndPass();
  // The strips over the sprites: the upload layer's transfer, compute and
  // draw passes, the last drawing into "Preset Target" after the preset pass.
  if ((features & kKeyPresetRibbons) && orzo_emb_AddRibbonPasses(&editor->preview.preset_particle_draw, target))
    orzo_EndPass();
  return target;
}

void PresetTargetImageCallback(const ImDrawList *, const ImDrawCmd *cmd) {
  image_callback(cmd, "Preset Target", preset_region_of, false);
}

// ---------------------------------------------------------------------------
// The Sprite Data view and the interface

void UpdateSpriteDataView(Editor *editor, bool animation_view) {
  PreviewRenderer &p = editor->preview;
  SpriteDataView &view = p.sprite_view;
  view = SpriteDataView{};
  view.target_name = animation_view ? "Sprite Sheet Tab Target" : "Preview Tab Target";
  view.viewport_layer = animation_view ? p.layers.anim_billboard_layer : LibraryLayer(editor);
  view.camera = animation_view ? &editor->cameras.animation : &editor->cameras.preview;
  view.draw_floor = 1;
  // A seamless profile tiles the Animation view's sheet.
  emb_effect_descriptor *effect = editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
  const emb_animation_settings *settings =
      animation_view && effect ? editor->GetActiveProfileSettings(effect) : nullptr;
  view.seamless = settings && (settings->animation_flags & kAnimationSeamless) ? 1 : 0;
}

void StoreInterfaceImageIndexes(orzo_command_list *list, Editor *editor) {
  // The sheet after its post effects when the pass has them.
  const bool post = orzo_GetPassInputResource(list, "Sprite Sheet Post FX") != nullptr;
  store_input_index(list, post ? "Sprite Sheet Post FX" : "Sprite Sheet Tab Target",
                    &editor->preview.layers.sprite_sheet_region);
  store_input_index(list, "Shape Target", &editor->preview.layers.shape_region);
  store_input_index(list, "Preset Target", &editor->preview.layers.preset_region);
}

}  // namespace emb_editor
