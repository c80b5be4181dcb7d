// The preset thumbnails: a 256 x 256 preview of one effect of the preset
// library, played on a stage of its own and drawn by its own draw state into
// "Preset Target". The placement of each preset by its name, the thumbnail's
// frame record, the stage's publishing and submission, and the entry point
// that starts and stops showing a preset.
//
// The placement and the frame record are plain functions, so they can be
// checked without a GPU.
#pragma once

#include <cstdint>
#include <memory>

#include "emberloom.h"
#include "orzo.h"
#include "orzo/emberloom_upload.h"

namespace emb_editor {

struct Editor;
struct PresetImages;

// The thumbnail's side in pixels (it is always square).
inline constexpr uint32_t kPresetThumbnailSize = 256;

// The thumbnail's state besides the draw state, draw data and stage that
// PreviewRenderer holds. The camera stays at the origin looking along its
// front vector (yaw 0: +x), with a 60 degree field of view.
struct PresetPreview {
  orzo_camera camera{};
  uint32_t handle = EMB_NO_INDEX;  // the shown effect on the preset stage
  emb_effect_descriptor *effect = nullptr;  // its descriptor in the preset library
  uint8_t active = 0;  // a preset is being shown: the stage is published
  uint8_t ready = 0;  // the preset layer holds this frame's sprites
  // The preset emitter under the mouse in a presets menu (null: none); the
  // "Ribbons" preset is placed by it.
  const emb_effect_descriptor *hovered_emitter = nullptr;
  bool draw_ready = false;  // the preset draw state was made
  bool library_ready = false;  // the preset library's textures and GPU data are in it
  // The preset library's images (their own list and collection) and the
  // colour-ramp texture of the library.
  std::shared_ptr<PresetImages> images;
};

// Where a preset effect is shown, by its name (exact), for a camera at
// `camera` whose thumbnail centre unprojects to `centre_ray` (a world point
// one unit of view depth in front of the camera) and whose "Trails" point
// unprojects to `trail_ray`. `hovered` is the name of the hovered preset
// emitter, or null.
emb_vec3 PresetPlacement(const char *effect, const char *hovered, const emb_vec3 &camera, const emb_vec3 &centre_ray,
                         const emb_vec3 &trail_ray);
// The thumbnail pixel the "Trails" preset moves through at `seconds`.
void TrailsScreenPoint(double seconds, float *x, float *y);
// The world point one unit of view depth in front of the thumbnail camera
// through the thumbnail pixel (x, y).
emb_vec3 PresetScreenRay(const orzo_camera &camera, float x, float y);

// The thumbnail's frame record in the particle shaders' layout: the view
// from the camera along its front vector, the perspective of its field of
// view with aspect 1 (near 0.1, far 10000, y flipped), the 256 x 256 screen
// and the update period in seconds.
orzo_emb_uniform MakePresetUniform(const orzo_camera &camera, float update_seconds);
// The thumbnail's clock in the two words after the screen size: the time in
// whole milliseconds (a 32-bit integer, in the word the record's creation
// leaves 0) and the interpolation factor (in the word it leaves 1).
void SetPresetUniformClock(orzo_emb_uniform *u, double seconds, float interpolation);

// Start-up: the preset draw state with its draw data, the preset stage (the
// defaults, its instance buffer not growing) and the camera. Called by the
// render set-up after the library draw state.
void InitPresetPreview(Editor *editor);
// The preset library's images, colour ramps and GPU data into the preset
// draw state (after the library files loaded it). False without a library
// or a draw state.
bool LoadPresetLibraryResources(Editor *editor);
// Shutdown: the preset library's textures, the draw data, the draw state
// and the stage.
void FreePresetPreview(Editor *editor);

// Starts showing the preset library's top-level effect `name` in the
// thumbnail (any shown one is replaced); false when there is no such effect
// or no preset stage. StopPresetThumbnail empties the stage and ends it.
bool ShowPresetThumbnail(Editor *editor, const char *name);
void StopPresetThumbnail(Editor *editor);

// The fixed-step part, in every update pass while a preset is shown: the
// stage's last update is waited for, the effect placed (or, once it has
// played out, started again), and the stage advanced by `ms`.
void PublishPresetStageUpdate(Editor *editor, float ms);
// After the frame's updates: with a preset shown and an update run, the
// preset layer is filled again; the frame graph's preset bit follows.
void PresetThumbnailStep(Editor *editor, bool update_ran);

// Inside the Preview window, after its image: the thumbnail over the
// window's top right corner, with the preset's name, while a preset is shown.
void DrawPresetThumbnailOverlay(Editor *editor);
// The thumbnail as an item of width x height at the cursor (the presets
// menus' hover preview).
void DrawPresetThumbnailImage(Editor *editor, float width, float height);

}  // namespace emb_editor
