// The Export window and the sprite-sheet export: the window's own state
// (the canvas, the sizes being edited, its popups' flags), the sheet layout
// of a profile, the file names an export writes, the frame renderer's state,
// the layout presets, the frame-size buttons, auto-fit's search and the
// batch export of checked profiles.
//
// Everything runs on the main thread while the user interface is built; GPU
// work is submitted and waited for at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "emberloom.h"
#include "files/animation_profiles.h"
#include "orzo.h"

namespace emb_editor {

struct Editor;
struct EncodedBoundingBox;

// The largest sheet an export writes in one image (pixels).
inline constexpr uint64_t kMaxSheetPixels = 16777216;  // 2^24
inline constexpr uint32_t kFrameSideMin = 16;
inline constexpr uint32_t kFrameSideMax = 1024;

// The part of a rendered frame that goes into a cell.
struct FrameRect {
  int32_t x = 0, y = 0, width = 1, height = 1;
};

// A profile's sheet: its size in pixels and its grid.
struct SheetLayout {
  uint32_t width = 1, height = 1;
  uint32_t columns = 1, rows = 1;
};

// One row of the layout presets: c x c frames of f x f pixels.
struct LayoutPreset {
  uint32_t columns;
  uint32_t frame_size;
};
inline constexpr uint32_t kLayoutPresetCount = 13;
extern const LayoutPreset kLayoutPresets[kLayoutPresetCount];
// The preset the settings match ("export_frame_count" c x c, both sides f);
// -1 for none ("Custom").
int32_t MatchingLayoutPreset(const emb_animation_settings &settings);

// The frame-size buttons: "-" takes 128 off a side above 128 and halves a
// smaller one; "+" adds min(side, 128). Both keep the side within 16..1024.
float HalveFrameSide(float side);
float DoubleFrameSide(float side);

// Bounds of a recorded frame: the boxes read back for `count` sprites (one
// per group of 256, none for none), and their union (false, and a zero box,
// when none holds anything).
uint32_t AnimationBoundsBoxCount(uint32_t count);
bool FoldAnimationBounds(const EncodedBoundingBox *boxes, uint32_t count, float min[3], float max[3]);

// The frames a sheet holds: "export_frame_count" when above 1, else 1.
uint32_t SheetFrameCount(const emb_animation_settings &settings);
// The grid and size of the sheet of frames of the rectangle's size: a
// square-ish grid for a sheet (export option 0), one row for a strip (1),
// one frame for separate images (2).
SheetLayout ComputeSheetLayoutFor(const emb_animation_settings &settings, const FrameRect &rect);
// Whether the sheet can be made as one image: separate images always; else
// at most 2^24 pixels and no side above the device's largest image side.
bool SheetFitsImageSize(const SheetLayout &layout, int32_t export_option, uint32_t max_image_size);
// The largest "Length": the frames of the frame size that fit in one image
// of the largest side (at least 1).
int32_t MaxAnimationLength(uint32_t max_image_size, float frame_width, float frame_height);

// The path without its extension: the text before the last '.' that comes
// after the last '/' or '\\' (the whole path without one).
size_t ExportPathStemLength(const char *path);
// The file of frame `index` of a separate-images export: the stem, the
// number zero-padded to four digits (all digits from 10000 on) and ".png".
emb_str512 SeparateFrameFileName(const char *path, uint32_t index);
// The file one profile of a batch export is written to: "%.*s_%s.png" with
// the path's stem (at most 440 characters) and the profile's name with
// \ / : * ? " < > | . and control characters made '_'.
emb_str512 MakeAnimationExportFileName(const char *path, const char *profile_name);
// The pattern of a batch's files for its closing notice: stem + "_*.png".
emb_str512 AnimationExportFilePattern(const char *path);

// The 36-byte block of the copy pass ("Correct Alpha"); the pass pushes it
// followed by the sheet's width (the words a row of the sheet buffer holds).
struct FrameCopyConstants {
  int32_t cell_x, cell_y;
  int32_t color_option;
  uint32_t source_index;
  uint32_t sheet_index;  // storage-buffer index of the sheet (RGBA8 words)
  int32_t rect_x, rect_y, rect_width, rect_height;
};
static_assert(sizeof(FrameCopyConstants) == 36, "the copy pass's block is 36 bytes");

// Executes a graph of the export at once and waits for it; inside a frame
// the queues it took are given back at once (nothing of the frame's own work
// has run on them yet), so that the frame's later uploads find them free.
bool FlushExportGraph(orzo_context *context, orzo_frame_graph *graph);

// The sheet a frame renderer copies into: a host-visible storage buffer of
// width x height RGBA8 words (read back once the frame's graph is done).
struct ExportSheet {
  orzo_buffer *buffer = nullptr;
  int32_t index = -1;
  uint32_t width = 0, height = 0;
};
ExportSheet CreateExportSheet(orzo_device *device, uint32_t width, uint32_t height);
void FreeExportSheet(orzo_device *device, ExportSheet *sheet);

// The frame renderer's state for one export or measurement.
struct ExportFrameState {
  emb_animation_settings settings{};
  emb_animation_manager *manager = nullptr;
  uint32_t instance = EMB_NO_INDEX;
  emb_animation_instance saved_instance{};
  float frame_step = 0;
  int32_t frame_count = 0;
  uint32_t output_index = 0;
  int32_t width = 1, height = 1;
  uint32_t bloom_mips = 0;
  bool reverse = false, ribbons = false, post_effects = false;
  bool ready = false;  // the frame target exists
  orzo_handle frame_target{};
  orzo_handle post_output{};
  orzo_execution_timeline *timeline = nullptr;
};
// The recording's frame a sheet index shows: the last first when the
// profile plays in reverse.
int32_t ExportFrameIndex(const ExportFrameState &state, int32_t index);
// The cell of frame `index` in a sheet of `columns` columns (0, 0 for
// separate images).
void ExportCellOf(const FrameRect &rect, uint32_t columns, int32_t export_option, uint32_t index, int32_t *x,
                  int32_t *y);

// What the measurement of auto-fit finds: the pixels with alpha above 0 over
// every frame; empty: min = size, max = -1.
struct PixelBounds {
  int32_t min_x, min_y, max_x, max_y;
  bool empty;
};
PixelBounds EmptyPixelBounds(int32_t width, int32_t height);
// Grows the bounds by one RGBA8 frame of width x height.
void AddFramePixelBounds(const uint8_t *rgba, int32_t width, int32_t height, PixelBounds *bounds);

// Auto-fit's search over the scale (pixels per world unit at the target),
// apart from rendering: `measure` places the camera for a scale (and the
// recentring moves dx, dy in frame pixels) and returns the drawn bounds.
struct AutoFitStep {
  float scale;
  float dx, dy;  // recentring of this step, in pixels at the scale
};
struct AutoFitResult {
  bool found = false;  // a measurement touched no edge
  float scale = 0;
  float move_x = 0, move_y = 0;  // the sum of the recentrings, in world units along R and D
  int32_t iterations = 0;
  int32_t empty_measurements = 0;
};
AutoFitResult SearchAutoFit(int32_t width, int32_t height, float start_scale, float max_scale,
                            const std::function<PixelBounds(float scale, float move_x, float move_y)> &measure);

// The Export window's state kept between frames (editor member).
struct ExportWindowState {
  float edited_width = 128, edited_height = 128;  // the frame size being edited
  int32_t edited_length = 64;  // "Length" being edited
  float zoom = 1.0f;
  uint8_t canvas_popup = 0;  // a popup opened over the canvas is open
  uint8_t show_frame_border = 0;
  uint8_t orbiting = 0;
  int32_t orbit_button = -1;
  uint8_t image_drag = 0;  // a post-effect image is being dragged
  uint8_t animation_owner = 0;  // 1 while the playback manager holds this window's recording
  float canvas_size[2] = {1, 1};
  float canvas_origin[2] = {0, 0};
  // The profile list's rename popup.
  uint32_t rename_index = 0;
  char rename_buffer[64] = {};
  uint8_t rename_error = 0;
  int32_t delete_index = -1;
  // The export, for tests and the batch: the files the last export wrote,
  // and whether a write failed.
  uint32_t files_written = 0;
  bool write_failed = false;
  emb_str512 last_written{};
  // The sheet of the last export (its layout).
  SheetLayout sheet{};
  uint8_t export_finished = 0;
};

// The batch export of checked profiles (one at a time).
struct BatchExportState {
  emb_effect_descriptor *effect = nullptr;
  uint32_t indexes[kMaxAnimationProfiles] = {};
  uint32_t count = 0;
  uint32_t position = 0;
  uint32_t starting_profile = 0;
  uint32_t exported = 0;
  int32_t wait_frames = 0;
  uint8_t advance = 0;
  uint8_t active = 0;
  emb_str512 path{};
  emb_str512 not_exported{};
};
BatchExportState &TheBatchExport();
// Starts a batch of the effect's checked profiles into `path`: false (and
// nothing started) with no checked profile, an empty path or a batch
// already running.
bool StartBatchExport(Editor &editor, emb_effect_descriptor *effect, const char *path);

// The Animation view's uniform for a profile at a frame time (ms): the
// export's frames, one after another.
void WriteAnimationViewUniform(Editor *editor, const emb_animation_settings &settings, float time_ms);

// UTF-8 of one icon glyph.
std::array<char, 5> Glyph(uint32_t codepoint);

// The window and its parts.
void DrawExportWindow(Editor &editor);
void DrawProfileList(Editor &editor, emb_effect_descriptor &effect);
void DrawAnimationRecordOptions(Editor &editor, emb_animation_settings &settings);
void DrawAnimationOverlay(Editor &editor, emb_effect_descriptor &effect, emb_animation_settings &settings,
                          const float origin[2], const float clip_min[2], const float clip_max[2]);
void DrawSheetLayoutInfo(Editor &editor, emb_effect_descriptor &effect);
// The Export window joins the user-interface frame.
void JoinExportWindowToEditor(Editor &editor);

}  // namespace emb_editor
