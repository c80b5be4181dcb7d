// The Preview window's parts: the tool row and the playback row (restart,
// play and pause, stop, single step, the time scrubber with the effect's
// bookmarks, the preview seed), the camera popups of the preview and of the
// export, the sprite-data panel with its bake modal, and the state they
// keep between frames. The geometry and the bookmark and camera edits are
// plain functions, so they can be checked without a window.
#pragma once

#include <cstdint>

#include "emberloom.h"
#include "orzo.h"

namespace emb_editor {

struct Editor;
struct emb_animation_settings;

// The fields a camera copy carries between the preview camera and an export
// profile's camera: position, angles, field of view, floor, zoom and the
// isometric and hide-floor switches (never the view mode, the speeds, the
// offsets or the attach switch).
struct CameraCopyBuffer {
  float position[3] = {};
  float pitch = 0, yaw = 0, fov = 0, floor_height = 0, isometric_scale = 0;
  uint8_t isometric = 0, hide_floor = 0;
};
void CopyCamera(const emb_preview_camera_settings &from, CameraCopyBuffer *to);
void CopyCamera(const emb_animation_settings &from, CameraCopyBuffer *to);
void PasteCamera(const CameraCopyBuffer &from, emb_preview_camera_settings *to);
void PasteCamera(const CameraCopyBuffer &from, emb_animation_settings *to);
// "Reset Defaults" of the preview popup and of the export popup.
void ResetPreviewCamera(emb_preview_camera_settings *settings);
void ResetAnimationCamera(emb_animation_settings *settings);
// The nearest diagonal to an orbit yaw (radians): pi/4 plus a whole number
// of quarter turns.
float IsometricSnapYaw(float yaw);

// What the Preview window keeps between frames.
struct PreviewWindowState {
  // The scrubber: its time (ms), the forward seek in progress, and the time
  // under the pointer at the last right click.
  float scrub_ms = 0;
  uint8_t seek_forward = 0, seek_started = 0;
  float bookmark_insert_ms = 0;
  // The bookmark whose context popup is open, the one pressed with the left
  // button (-1 none), and whether that press has become a drag.
  int32_t context_bookmark = -1;
  int32_t dragged_bookmark = -1;
  uint8_t bookmark_drag_started = 0;
  // The canvas: its size, its top-left corner on the screen, the render
  // size (divided by the texture scale).
  float canvas_size[2] = {1, 1};
  float canvas_origin[2] = {};
  float render_size[2] = {1, 1};
  // The camera copy shared by both camera popups (for the whole run).
  CameraCopyBuffer camera_copy;
  uint8_t camera_copied = 0;
  // The export camera popup changed the camera (the Export window redraws).
  uint8_t animation_camera_changed = 0;
  // The sprite-data panel: the effect last recorded for it, the request to
  // load the recording into the playback, the bake asked for, the "Length"
  // and "Recording Frame Rate" being edited, its options popup open.
  const emb_effect_descriptor *recorded_effect = nullptr;
  uint8_t record_request = 0;
  uint8_t bake_requested = 0;
  int32_t length_edit = 32;
  float frame_rate_edit = 60;
  uint8_t options_open = 0;
  uint8_t bake_cancelled = 0;
  // The effect whose sprite-data view the "Sprite Data Baking" toggle shows
  // (forgotten with the previewed library).
  const emb_effect_descriptor *view_effect = nullptr;
};

// The scrubber's range end (ms): the effect's length, else the autoplay
// interval, else 5 seconds.
float ScrubberRangeMs(float effect_length_ms, int32_t autoplay_seconds);
// The scrubber's track: the grab's centre runs from `left` to `right`
// (screen x) over the times 1 to `end` ms.
struct ScrubberTrack {
  float left = 0, right = 0, end = 5000;
  // The track of a slider whose rectangle starts at `min_x` and is `width`
  // wide, with the style's grab size.
  static ScrubberTrack Of(float min_x, float width, float grab_min_size, float end_ms);
  float TimeAt(float x) const;
  float MarkerX(float time_ms) const;
};
// A bookmark of the effect moved to `time_ms` (whole ms): the slots sorted
// again and a start or end flag it carries applied once more (which takes
// conflicting flags from the others). Returns the bookmark's new slot.
int32_t MoveBookmark(emb_effect_descriptor *effect, int32_t slot, float time_ms);
// The bookmark named as typed: at most 62 characters, commas stored as
// spaces.
void RenameBookmark(emb_effect_descriptor *effect, int32_t slot, const char *name);
// The first other used slot with exactly the bookmark's (non-empty) name;
// -1 when none.
int32_t SameNamedBookmark(const emb_effect_descriptor *effect, int32_t slot);

// Sprite-data options: "Length" and "Compressed Length" edits (the playback
// speed follows), and the frames "Match Length to Effect Loop" sets.
void SetSpriteDataLength(emb_sprite_data_settings *settings, int32_t frames);
void SetSpriteDataCompressedLength(emb_sprite_data_settings *settings, int32_t frames);
int32_t LoopLengthFrames(float loop_ms, float period_ms);
// The default settings a first bake starts from.
void DefaultSpriteDataSettings(emb_sprite_data_settings *settings);

// The "Sprite Data Baking" toggle is the current effect's own, kept in its
// edit record: SetSpriteDataView turns it on or off for the current effect
// (the selection's view mode follows: 2 while it is on), and
// FollowEffectSpriteDataView, every frame, gives the toggle the flag of an
// effect selected since (the first effect after none takes the toggle as it
// stands: the command line's view, or the view kept across another library).
void SetSpriteDataView(Editor *editor, bool on);
void FollowEffectSpriteDataView(Editor *editor);

// The window and its parts (each runs every frame on the main thread).
// DrawPreviewWindow draws the "Preview" window: the tool row, the
// sprite-data panel or the playback row and the canvas.
void DrawPreviewWindow(Editor *editor);
// The canvas below the rows: the preview image at the space left in the
// window, taking the mouse for the preview (`id` names its button).
void DrawPreviewCanvas(Editor *editor, const char *id);
// The playback row (restart, play/pause, stop, step, scrubber with the
// bookmarks and the seed).
void DrawPlaybackRow(Editor *editor, emb_effect_descriptor *effect);
// "camera_controls" over the effect's camera settings, driving `camera`.
void DrawCameraControls(Editor *editor, emb_preview_camera_settings *settings, orzo_camera *camera);
// "animation_camera_controls" over an export profile's camera, driving the
// export camera (the Export window opens it).
void DrawAnimationCameraControls(Editor *editor, emb_animation_settings *settings, orzo_camera *camera);
// The sprite-data panel in the Preview window (ends the window itself), and
// the "Recording Particles" modal of the bake.
void DrawSpriteDataPanel(Editor *editor);
void DrawBakeSpriteDataModal(Editor *editor);

}  // namespace emb_editor
