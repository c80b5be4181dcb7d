// The preset thumbnails (see preset_preview.h): the preset draw state and
// stage, the preset library's GPU data, the placement of each preset by its
// name, the thumbnail's frame record, the stage's publishing, the submission
// into the preset layer, and the window that shows "Preset Target".
#include "preview/preset_preview.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "images/editor_images.h"
#include "images/image_library.h"
#include "images/image_textures.h"
#include "layers/layers_internal.h"
#include "library/images_internal.h"
#include "preview/preview_internal.h"
#include "stage/stage_internal.h"
#include "ui/imgui_renderer.h"

namespace emb_editor {

// The preset library's images: a list and collection of their own (the
// preset library is never edited, so its images never mix with the current
// library's), and its colour-ramp texture.
struct PresetImages {
  ImageLibrary images;
  LibraryImageTextures textures;
};

namespace {

constexpr float kSide = float(kPresetThumbnailSize);

// The ray is not normalised: the distance counts in lengths of the ray. From the origin, ray (1,
// 0, 0.5) at distance 5 gives (5, 0, 2.5), which is 5 units of view depth for the rays of
// PresetScreenRay.
emb_vec3 along(const emb_vec3 &origin, const emb_vec3 &ray, float distance) {
  return {origin.x + ray.x * distance, origin.y + ray.y * distance, origin.z + ray.z * distance};
}

// Exact and case-sensitive; a null name matches nothing, which lets PresetPlacement take a null
// hovered emitter.
bool named(const char *name, const char *wanted) { return name && std::strcmp(name, wanted) == 0; }

orzo_handle preset_layer(const Editor *editor) { return editor->preview.preset_draw.instance_layer; }

}  // namespace

// ---------------------------------------------------------------------------
// Placement and the frame record

emb_vec3 PresetPlacement(const char *effect, const char *hovered, const emb_vec3 &camera, const emb_vec3 &centre_ray,
                         const emb_vec3 &trail_ray) {
  // The only preset that follows the moving trail ray; the others start from the centre of the
  // thumbnail.
  if (named(effect, "Trails")) return along(camera, trail_ray, 5.0f);
  if (named(effect, "Flares")) return along(camera, centre_ray, 1.5f);
  if (named(effect, "Basic")) return along(camera, centre_ray, 3.0f);
  if (named(effect, "Fire")) {
    // With the camera at the origin and a centre ray of (1, 0, 0) this gives (1.5, -0.6, 0), below
    // the middle of the view.
    emb_vec3 p = along(camera, centre_ray, 1.5f);
    p.y -= 0.6f;
    return p;
  }
  if (named(effect, "Paths")) {
    emb_vec3 p = along(camera, centre_ray, 5.0f);
    p.y -= 1.5f;
    return p;
  }
  if (named(effect, "Ribbons")) {
    emb_vec3 p = along(camera, centre_ray, 10.0f);
    // The offsets depend on the hovered emitter. From (10, 0, 0), "Spiral" and "Rising ribbons"
    // land at (8, -4, 0), "Ripples" at (6, -2, 0), and another name or none at (6, 0, 0).
    if (named(hovered, "Spiral") || named(hovered, "Rising ribbons")) {
      p.x -= 2.0f;
      p.y -= 4.0f;
    } else {
      p.x -= 4.0f;
      if (named(hovered, "Ripples")) p.y -= 2.0f;
    }
    return p;
  }
  // Names without a rule of their own end here, including the empty name that AnimatePresetPreview
  // passes when there is no effect.
  return along(camera, centre_ray, 1.0f);
}

// The path starts at (192, 0) for 0 seconds. Each axis swings at most 128 around 128, so the point
// stays within 0 to 256; the constants are tied to the thumbnail size and must change with it.
void TrailsScreenPoint(double seconds, float *x, float *y) {
  *x = float(128.0 + 64.0 * std::cos(seconds) + 64.0 * std::sin(2.0 * seconds));
  *y = float(128.0 - 128.0 * std::cos(1.75 * seconds));
}

orzo_emb_uniform MakePresetUniform(const orzo_camera &camera, float update_seconds) {
  orzo_emb_uniform u{};
  const orzo_vec3 centre = orzo_Vec3Set(camera.position.x + camera.front.x, camera.position.y + camera.front.y,
                                        camera.position.z + camera.front.z);
  orzo_LookAt(u.view, camera.position, centre, camera.up);
  orzo_Perspective(u.projection, camera.field_of_view, 1.0f, 0.1f, 10000.0f);
  // Element 5 is the vertical scale; negating it turns the picture's y axis over. PresetScreenRay
  // unprojects with this same matrix, so placement and drawing agree on which way is up.
  u.projection[5] = -u.projection[5];
  u.screen_width = kSide;
  u.screen_height = kSide;
  // These two words are only initial values: SetPresetUniformClock overwrites both before the
  // record is uploaded.
  u.zero = 0.0f;
  u.one = 1.0f;
  u.update_time = update_seconds;
  return u;
}

void SetPresetUniformClock(orzo_emb_uniform *u, double seconds, float interpolation) {
  const int32_t ms = int32_t(seconds * 1000.0);
  // The integer's bits are copied into the float field without conversion: 2.5 seconds is stored
  // as the integer 2500, not as 2500.0f.
  std::memcpy(&u->zero, &ms, sizeof ms);
  u->one = interpolation;
}

emb_vec3 PresetScreenRay(const orzo_camera &camera, float x, float y) {
  // Only the view and projection are used here, so the update period can be 0.
  const orzo_emb_uniform u = MakePresetUniform(camera, 0.0f);
  float out[3] = {};
  orzo_ScreenRay(out, x, y, kSide, kSide, u.projection, u.view);
  return {out[0], out[1], out[2]};
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void InitPresetPreview(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  PresetPreview &preset = p.preset;
  orzo_CreateCamera(&preset.camera);
  orzo_CameraSetFoV(&preset.camera, 60.0f);
  orzo_CameraUpdateFront(&preset.camera);
  // The images and the stage are made only when absent, so another call keeps the existing ones.
  if (!preset.images) preset.images = std::make_shared<PresetImages>();
  if (!p.preset_stage) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    // Must be set before the stage is created from the info. The instance buffer then keeps its
    // initial size however many sprites an effect asks for.
    info.grow_instance_buffer = 0;
    p.preset_stage = emb_CreateStage(&info);
  }
  const orzo_handle *s = p.particle_shaders;
  // Without a context this is false at once and the GPU part below is skipped, while the camera
  // and stage exist regardless. Effects can then still be put on the stage, but
  // PresetThumbnailStep never requests a thumbnail.
  preset.draw_ready = editor->context && orzo_emb_CreateRenderResources(editor->context, &p.preset_draw, s[0], s[1],
                                                                        s[2], s[3], s[4]) == 1;
  if (!preset.draw_ready) return;
  // The preset library's images are layers of the editor's image textures.
  p.preset_draw.layered_shapes = 1;
  orzo_emb_InitDrawData(editor->context, &p.preset_particle_draw, &p.preset_draw, &p.lookups);
  p.preset_particle_draw.host_sprites = 1;  // the thumbnail step writes the preset's sprites
  // This keeps a pointer into the editor's PreviewRenderer, so the renderer has to stay at its
  // address for as long as these textures are used.
  preset.images->textures.draw = &p.preset_draw;
  preset.images->textures.sampler_index = int32_t(p.preset_draw.sampler_index);
}

bool LoadPresetLibraryResources(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  PresetPreview &preset = p.preset;
  emb_effect_library *library = editor->files.preset;
  if (!library || !preset.draw_ready || !preset.images) return false;
  ImageLibrary &images = preset.images->images;
  images.library = library;
  // The default image has to be in the list before the lookup of its hash below.
  InstallDefaultImage(images);
  // The preset library is read without its image files: every record draws
  // the image the list holds for it, else the default image.
  const ImageEntry *default_entry = images.entries.Find(images.default_hash);
  for (emb_image_data &record : library->images.values) {
    const ImageEntry *entry = images.entries.Find(record.hash);
    // Three cases: an image found by the record's hash, else the default image, else null when
    // even the default is not in the list.
    record.host_image = entry ? entry->collection_image : default_entry ? default_entry->collection_image : nullptr;
  }
  // Set before UploadLibraryGPUData, which rebuilds the shape table through this callback.
  library->shape_callback = CollectionFrameLookup;
  BuildLibraryImageTextures(editor->device, images, preset.images->textures);
  UploadLibraryGPUData(editor, &p.preset_draw, library);
  // The preset draw data was set up with the same lookup buffers as the main preview, so both
  // frame slots are flagged for a new upload.
  p.lookup_state.MarkChanged();
  preset.library_ready = true;
  return true;
}

void FreePresetPreview(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  PresetPreview &preset = p.preset;
  if (p.preset_stage) emb_FreeStage(p.preset_stage);
  p.preset_stage = nullptr;
  preset.active = preset.ready = 0;
  preset.handle = EMB_NO_INDEX;
  preset.effect = nullptr;
  p.preset_requested = false;
  if (preset.images) {
    ImageLibrary &images = preset.images->images;
    for (CollectionImage *image : images.collection.images) {
      // GPU images are freed only while a device exists, but every handle is cleared, so nothing
      // later finds a stale one in the list.
      if (editor->device && !orzo_IsEmptyHandle(image->gpu_image)) orzo_FreeImage(image->gpu_image);
      image->gpu_image = orzo_handle{};
    }
    FreeImageLibraryAtExit(images);
    images.library = nullptr;
    if (editor->device) ReleaseColorRampTexture(&preset.images->textures.color_ramps);
    orzo_FreeImageCollection(&preset.images->textures.color_ramps.collection);
    // Comes last in the block, because the steps above still reach the images and textures through
    // this pointer.
    preset.images.reset();
  }
  if (preset.draw_ready) {
    // The draw data was initialised from the draw state, so it goes first. Clearing the flags, the
    // stage and the images makes a second call do nothing.
    orzo_emb_FreeDrawData(&p.preset_particle_draw);
    orzo_emb_FreeRenderResources(&p.preset_draw);
  }
  preset.draw_ready = preset.library_ready = false;
}

// ---------------------------------------------------------------------------
// Showing a preset

bool ShowPresetThumbnail(Editor *editor, const char *name) {
  PreviewRenderer &p = editor->preview;
  PresetPreview &preset = p.preset;
  emb_effect_library *library = editor->files.preset;
  if (!p.preset_stage || !library || !name || !*name) return false;
  emb_effect_descriptor *effect = nullptr;
  // Only top-level effects are compared; folders are not entered. The loop does not stop at a
  // match, so of two effects with the same name the later one is shown.
  for (emb_effect_descriptor *root : library->roots)
    if (root && root->type == embDescriptorType_effect && std::strcmp(root->name.c_str(), name) == 0) effect = root;
  // Leaving before the stage is touched means that an unknown name keeps the current preset
  // playing.
  if (!effect) return false;
  // An update started by PublishPresetStageUpdate may still be running, and the stage must not be
  // cleared under it.
  emb_CompleteStageUpdate(p.preset_stage);
  emb_ClearStage(p.preset_stage, 0);
  preset.handle = emb__add_effect_to_stage(p.preset_stage, effect);
  if (preset.handle == EMB_NO_INDEX) {
    // The previous preset is already gone from the stage at this point, so the thumbnail has to
    // become inactive.
    preset.effect = nullptr;
    preset.active = 0;
    return false;
  }
  preset.effect = effect;
  preset.active = 1;
  // The layer may still hold the sprites of the previous preset until PresetThumbnailStep fills it
  // again.
  preset.ready = 0;
  // Needs preset.effect to be set already, since the placement is chosen by its name. Placing the
  // effect now gives it a position before its first update.
  editor->AnimatePresetPreview(preset.handle);
  return true;
}

void StopPresetThumbnail(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  PresetPreview &preset = p.preset;
  if (p.preset_stage) {
    emb_CompleteStageUpdate(p.preset_stage);
    emb_ClearStage(p.preset_stage, 0);
  }
  preset.active = preset.ready = 0;
  preset.handle = EMB_NO_INDEX;
  preset.effect = nullptr;
  preset.hovered_emitter = nullptr;
  p.preset_requested = false;
  // Drops the sprites submitted last, so that the ended preset does not stay in the layer. The
  // handle is empty when no draw state was made.
  if (!orzo_IsEmptyHandle(preset_layer(editor))) orzo_ResetLayer(preset_layer(editor));
}

void PublishPresetStageUpdate(Editor *editor, float ms) {
  PreviewRenderer &p = editor->preview;
  PresetPreview &preset = p.preset;
  if (!preset.active || !p.preset_stage) return;
  emb_CompleteStageUpdate(p.preset_stage);
  if (emb_IsEffectFinished(p.preset_stage, preset.handle)) {
    // A thumbnail keeps showing its preset: a played-out effect starts again.
    emb_ClearStage(p.preset_stage, 0);
    // The restarted effect gets a new handle, and the old one must not be used after the clear.
    preset.handle = preset.effect ? emb__add_effect_to_stage(p.preset_stage, preset.effect) : EMB_NO_INDEX;
    if (preset.handle == EMB_NO_INDEX) {
      preset.active = 0;
      return;
    }
  }
  // Done in every pass, because "Trails" moves with the clock and an effect that was just
  // restarted has no placement yet.
  editor->AnimatePresetPreview(preset.handle);
  // The update is not waited for here; the next pass, or whoever clears the stage, completes it
  // first.
  emb_UpdateStage(p.preset_stage, double(ms));
}

void PresetThumbnailStep(Editor *editor, bool update_ran) {
  PreviewRenderer &p = editor->preview;
  PresetPreview &preset = p.preset;
  p.preset_requested = preset.active && preset.draw_ready && p.preset_stage;
  // In a frame without an update the layer is left as it is, so the thumbnail keeps the sprites of
  // the last update and the request stays set.
  if (!p.preset_requested || !update_ran) return;
  // The layer is emptied first, as submission adds to it and the old sprites would otherwise be
  // drawn along with the new ones.
  orzo_ResetLayer(preset_layer(editor));
  preset.ready = 0;
  editor->UpdatePresetPreviewUniforms();
  editor->SubmitPresetPreviewInstances();
  preset.ready = 1;
}

// ---------------------------------------------------------------------------
// The editor's steps

void Editor::AnimatePresetPreview(uint32_t handle) {
  PreviewRenderer &p = preview;
  PresetPreview &preset = p.preset;
  if (!p.preset_stage || handle == EMB_NO_INDEX) return;
  // Only x is pinned to 0; y and z are left as the camera holds them.
  preset.camera.position.x = 0.0f;
  const orzo_camera &camera = preset.camera;
  const emb_vec3 eye{camera.position.x, camera.position.y, camera.position.z};
  const emb_vec3 centre = PresetScreenRay(camera, kSide / 2, kSide / 2);
  float tx, ty;
  TrailsScreenPoint(seconds_clock, &tx, &ty);
  const emb_vec3 trail = PresetScreenRay(camera, tx, ty);
  const char *name = preset.effect ? preset.effect->name.c_str() : "";
  const char *hovered = preset.hovered_emitter ? preset.hovered_emitter->name.c_str() : nullptr;
  const emb_vec3 at = PresetPlacement(name, hovered, eye, centre, trail);
  const float position[3] = {at.x, at.y, at.z};
  emb_SetEffectPositionVec3(p.preset_stage, handle, position);
}

void Editor::UpdatePresetPreviewUniforms() {
  PreviewRenderer &p = preview;
  if (!p.preset.draw_ready || !context) return;
  // The preview stage's tick length, the seconds clock in whole ms and the
  // interpolation factor (none while paused) after the frame record.
  const float tick_s = p.stage ? float(p.stage->info.ms_per_tick * 0.001) : period_s;
  orzo_emb_uniform u = MakePresetUniform(p.preset.camera, tick_s);
  SetPresetUniformClock(&u, seconds_clock, paused ? 0.0f : float(lerp));
  // There are two frame slots, so the low bit selects the lookup buffer that belongs to the frame
  // being recorded.
  const uint32_t slot = orzo_CurrentFrameInFlight(context) & 1;
  if (void *mapped = orzo_GetUniformBufferData(orzo_GetUniformBuffer(p.preset_draw.uniform_buffer)))
    std::memcpy(mapped, &u, sizeof u);
  p.preset_draw.lookup_index = p.lookups.indexes[slot];
  p.preset_draw.camera = p.preset.camera;
  p.preset_draw.timer = timer;
}

void Editor::SubmitPresetPreviewInstances() {
  PreviewRenderer &p = preview;
  emb_stage *stage = p.preset_stage;
  const orzo_handle layer = p.preset_draw.instance_layer;
  if (!stage || !p.preset.draw_ready || orzo_IsEmptyHandle(layer)) return;
  orzo_SetLayerViewport(layer, 0, 0, kPresetThumbnailSize, kPresetThumbnailSize, kSide, kSide);
  // The library draw state's particle template: the same pipeline draws
  // the thumbnail, with the preset draw state's indexes.
  orzo_pipeline_template *pipeline =
      p.library_draw_ready ? p.library_draw.sprite_pipeline : p.preset_draw.sprite_pipeline;
  orzo_StartInstanceDrawing(layer, pipeline);
  // Where between the last two updates the sprites are drawn.
  const float interpolation = paused ? 1.0f : emb_GetStageInterpolation(stage, float(lerp), period_ms);
  // Copies the float's four bytes unchanged into push constant 5 of the instruction opened just
  // before; that instruction has to be open for the value to belong to it.
  if (orzo_layer *l = orzo__get_layer(layer)) std::memcpy(&l->open.push_constants[5], &interpolation, 4);
  // The stage's four draw layers, in order, into the one instruction.
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t count = emb_GetLayerInstanceCount(stage, n);
    const emb_sprite_instance *sprites = count ? emb_GetLayerInstanceBuffer(stage, n) : nullptr;
    // A result of 2 means the layer did not take the sprites. The loop ends there, so the
    // remaining layers are skipped too, while those already added are still drawn.
    if (sprites && orzo_DrawInstanceBuffer(layer, sprites, count) == 2) {
      std::printf("Preset thumbnail: the preset layer cannot take %u sprites, they are not drawn.\n", count);
      break;
    }
  }
  orzo_StartInstanceDrawing(layer, pipeline);  // closes the run
}

// ---------------------------------------------------------------------------
// The window

void DrawPresetThumbnailOverlay(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  if (!p.preset.active || !p.preset_requested || !ImGui::GetCurrentContext()) return;
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  // Converts framebuffer pixels to interface units so that the image is shown pixel for pixel: at
  // a scale of 2 the 256 pixels take 128 units. A scale of 0 counts as 1.
  const ImVec2 size(kSide / (scale.x > 0 ? scale.x : 1.0f), kSide / (scale.y > 0 ? scale.y : 1.0f));
  const ImVec2 origin = ImGui::GetWindowPos(), extent = ImGui::GetWindowSize();
  const float margin = 12.0f;
  // The thumbnail is left out rather than shrunk. At a scale of 1 the window must measure at least
  // 280 (256 + 2 * 12) both ways.
  if (extent.x < size.x + 2 * margin || extent.y < size.y + 2 * margin) return;
  const ImVec2 at(origin.x + extent.x - size.x - margin, origin.y + margin);
  ImDrawList *list = ImGui::GetWindowDrawList();
  const ImU32 frame = ImGui::GetColorU32(ImGuiCol_Border);
  // Drawn one unit outside the image, so the border does not cover its edge.
  list->AddRect(ImVec2(at.x - 1, at.y - 1), ImVec2(at.x + size.x + 1, at.y + size.y + 1), frame);
  // The callback stores "Preset Target"'s index in the region and binds the
  // interface's image pipeline for the image after it.
  list->AddCallback(PresetTargetImageCallback, editor);
  const orzo_atlas_region &region = p.layers.preset_region;
  // The texture id is the address of the region, not a texture. It is read when the draw list is
  // rendered, after this function has returned, so the region must be a lasting member and not a
  // local copy.
  list->AddImage(ImTextureRef((ImTextureID)(intptr_t)&region), at, ImVec2(at.x + size.x, at.y + size.y),
                 ImVec2(region.uv[0], region.uv[1]), ImVec2(region.uv[2], region.uv[3]));
  if (p.preset.effect)
    list->AddText(ImVec2(at.x + 6, at.y + size.y - ImGui::GetFontSize() - 6), IM_COL32_WHITE,
                  p.preset.effect->name.c_str());
}

}  // namespace emb_editor

namespace emb_editor {

void DrawPresetThumbnailImage(Editor *editor, float width, float height) {
  if (!ImGui::GetCurrentContext()) return;
  const orzo_atlas_region &region = editor->preview.layers.preset_region;
  orzo_imgui_DrawImageFitted(&region, width, height, PresetTargetImageCallback, editor);
  // Reserves the image's area in the layout, so that the next item is placed after it.
  ImGui::Dummy(ImVec2(width, height));
}

}  // namespace emb_editor
