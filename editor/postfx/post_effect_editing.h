// Editing operations on an export profile's post-effect stack: moving a
// layer, undo and redo of whole stacks, the selection of an image layer on
// the Export canvas and the gizmo that moves, scales and rotates it (by
// rewriting its "image_x", "image_y", "image_scale" and "image_rotation"
// curves), and the palette taken from an effect's emitters. Main thread
// only; the gizmo and the layer move run inside the user-interface frame.
#pragma once

#include <cstdint>

#include "imgui.h"
#include "postfx/post_effects.h"

struct emb_effect_descriptor;

namespace emb_editor {

struct Editor;
struct ImageEntry;
struct AnimationProfile;

// Drag modes of the image-layer gizmo.
enum PostEffectDragMode : int32_t {
  kPostEffectDragNone = 0,
  kPostEffectDragMove = 1,
  kPostEffectDragScale = 2,
  kPostEffectDragRotate = 3,
};

// The image layer selected on the Export canvas (placing the picture).
struct PostEffectLayerSelection {
  emb_effect_descriptor *effect = nullptr;  // whose active profile holds the layer
  int32_t profile = 0;  // that profile's index
  int32_t layer = -1;  // index in the stack, -1 none
  int32_t drag_mode = kPostEffectDragNone;
  float start_scale = 1.0f;  // "image_scale" when the drag began
  float start_distance = 1.0f;  // pointer distance from the centre when the drag began
  float start_rotation = 0.0f;  // "image_rotation" when the drag began
  float start_angle = 0.0f;  // pointer angle (radians) when the drag began
  uint8_t clicked_off = 0;  // the selection ended by a click off the picture (the Export window clears it)
};

// The post-effect editing state in the editor (Editor::post_effects.editing).
struct PostEffectEditingState {
  // While a layer is selected, every frame sets the frame's post-effect
  // flag (UiFrameState::post_effect_stack_edited), so Ctrl+Z steps the stack.
  PostEffectLayerSelection selection;
  // Set while the "post_processing_controls" popup is drawn; the Export
  // window reads and clears it (it ignores drags in its view meanwhile).
  uint8_t stack_popup_open = 0;
};

// Appends a copy of the effect; false when the stack could not grow.
bool PushPostEffect(PostEffectStack *stack, const PostEffect &effect);

// Moves layer `from` to insertion point `to` (0 to count): false for a stack
// of more than 16 layers, an index outside, or a move that changes nothing.
// Inside a toolkit window the open state of the rows (tree nodes labelled by
// the catalogue label under the row's index id) moves with the layers.
bool MovePostEffectLayer(PostEffectStack *stack, int32_t from, int32_t to);

// The current effect's active profile (null without a current effect).
AnimationProfile *CurrentPostEffectProfile(Editor &editor);

// Ends the image-layer selection and any drag.
void ClearPostEffectLayerSelection(Editor &editor);

// The selected image layer when it is still valid (the current effect, the
// same active profile, an index inside the stack, an effect with an image);
// otherwise the selection is cleared and the result null.
PostEffect *GetSelectedPostEffectImageLayer(Editor &editor);

// The Export canvas' time fraction 0..1: the Animation view's playback time
// over the recorded animation's length (0 without one).
float PostEffectExportTime(const Editor &editor);

// The picture of an image layer on the canvas.
struct PostEffectImageQuad {
  ImVec2 corners[4];  // top-left, top-right, bottom-right, bottom-left (before rotation)
  ImVec2 centre;
  ImVec2 top_middle;  // midpoint of the top edge
  ImVec2 rotate_handle;  // above the top edge by the handle distance
  ImVec2 axis_x, axis_y;  // unit axes of the rotated picture
  float half_width, half_height;  // canvas pixels
};

// The quad of the layer at `time`: parameter slots `params` of "image_x",
// "image_y", "image_scale" and "image_rotation"; `image` may be null (a
// frame-sized picture).
void ComputePostEffectImageQuad(PostEffectImageQuad *quad, const PostEffect &layer, const int32_t params[4],
                                const ImageEntry *image, float time, ImVec2 origin, float canvas_scale,
                                float frame_width, float frame_height, float handle_distance);

// Moves the whole curve so that its value at `time` becomes the target
// (clamped to the parameter's range); every node value and handle is clamped
// to the range. False when the value was already within 1e-7.
bool SetPostEffectCurveValueAt(PostEffectCurve *curve, const PostEffectParamInfo &param, float target, float time);

// The rotation a rotate drag writes: the degrees turned since the drag
// began, brought into [-180, 180), plus the rotation at its start, snapped
// to 15 degrees with `snap`, then wrapped into [-360, 360].
float PostEffectDragRotation(float start_rotation, float turned_degrees, bool snap);

// The canvas gizmo of the selected image layer, drawn and handled while the
// Export window draws a frame of the sheet at `origin` with `canvas_scale`
// canvas pixels per frame pixel; `handles_active` allows hits and drags.
void EditPostEffectImageTransform(Editor &editor, ImVec2 origin, float canvas_scale, bool handles_active,
                                  ImVec2 clip_min, ImVec2 clip_max);

// Up to 16 well-spread colours (0xFFBBGGRR) from the colour over life of the
// effect's visible emitters and ribbon emitters, the brightest first; the
// count (0 when none has a colour ramp).
int32_t ExtractEffectPalette(const emb_effect_descriptor *effect, uint32_t colours[kPostEffectPaletteMax]);

}  // namespace emb_editor
