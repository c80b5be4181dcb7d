// The graph editors: the curve editor of attribute graphs (its state per
// graph type, the canvas, node and handle dragging, the context menu, the
// oscillator and easing previews and its window "###graphs1"), the colour
// gradient presets, the colour conversions of the colour picker and the
// post-effect curve popup. All of them draw on the plot layer (ui/plot.h).
//
// Every edit writes straight into the library's emb_graph, refreshes the
// preview through Editor::OnPropertyEdited and is recorded in the item's
// undo history.
//
// Main thread only, inside the user-interface frame.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/graph_tables.h"
#include "graphs/graphs_internal.h"
#include "imgui.h"
#include "postfx/post_effects.h"

struct emb_effect_descriptor;
struct emb_emitter_path;
struct ImRect;

namespace emb_editor {

struct Editor;

// Sizes and colours of the curve editor (packed RGBA, red in the low byte).
struct CurveStyle {
  float sizes[6] = {60, 40, 4, 4, 5, 5};
  ImU32 node = IM_COL32(255, 150, 50, 255);
  ImU32 easing_handle = IM_COL32(255, 150, 50, 175);
  ImU32 selected = IM_COL32(75, 175, 75, 255);
  ImU32 active_line[3] = {IM_COL32(255, 150, 150, 200), IM_COL32(150, 255, 150, 200), IM_COL32(150, 150, 255, 200)};
  ImU32 inactive_line[3] = {IM_COL32(255, 150, 150, 32), IM_COL32(150, 255, 150, 32), IM_COL32(150, 150, 255, 32)};
  ImU32 handle_line = IM_COL32(255, 255, 255, 64);
  ImU32 connecting_line = IM_COL32(255, 255, 255, 30);
  ImU32 loop_line = IM_COL32(255, 0, 0, 200);
  ImU32 node_maximum_line = IM_COL32(255, 60, 60, 110);
  float further_sizes[4] = {75, 50, 20, 10};
};

// What a graph dragged from the curve editor carries: its owner by path
// hash and editor id, the graph by its id in the owner's library and the
// graph's title at the drag. The drop looks the owner up again, so a
// library replaced while the drag runs never hands a stale graph over.
struct GraphDragPayload {
  uint64_t owner_path_hash = 0;
  uint64_t owner_editor_id = 0;
  emb_graph_id graph{};
  char title[64] = {};
};

// The curve editor's record of one graph type.
struct GraphEditorState {
  emb_graph_id slots[5] = {{core::kNoGraphType, 0, 0},
                           {core::kNoGraphType, 0, 0},
                           {core::kNoGraphType, 0, 0},
                           {core::kNoGraphType, 0, 0},
                           {core::kNoGraphType, 0, 0}};
  uint32_t active_slot = 0;
  uint32_t slot_count = 1;
  float menu_time = 0, menu_value = 0;
  emb_effect_descriptor *owner = nullptr;
  emb_emitter_path *path = nullptr;  // handed to Editor::OnPathEdited after a graph edit
  uint32_t graph_type = core::kNoGraphType;
  emb_graph_node *menu_node = nullptr;
  int32_t selected_node = -1, left_handle_node = -1, right_handle_node = -1;
  emb_graph_node *right_clicked_node = nullptr;
  emb_graph scratch[5] = {};
  float loop_length_at_start = 0;
  const char *value_axis = "", *alternate_value_axis = nullptr, *time_axis = "", *title = "", *plot_id = "";
  uint8_t size_wording = 0, view_fitted = 0, angle_values = 0, changed_during_drag = 0, time_axis_on = 0;
  uint8_t loop_line_hovered = 0, loop_drag_started = 0, loop_drag_scales = 0, menu_edit_initialised = 0;
};

// The curve editor's context menu as the editor keeps it.
struct GraphMenuState {
  uint8_t open = 0, hovered = 0, entered = 0;
  uint64_t opened_ms = 0;
  double mouse_x = 0, mouse_y = 0;
};

// One colour-over-time gradient: red, green and blue graphs.
struct ColorGradient {
  emb_graph red, green, blue;
};

// The colour gradient widget's state of one item (one block for the
// emitter's colour-over-life gradient, another for any other).
struct GradientEditorState {
  int32_t selected_stop = -1;
  int32_t dragged_stop = -1;
  uint8_t popup_open = 0;
  float click_position = 0;
  uint8_t changed = 0;
};

// The gradient clipboard: a copied red, green and blue graph.
struct GradientClipboard {
  emb_graph red{}, green{}, blue{};
  uint8_t filled = 0;
};

// The post-effect curve popup's state (the animate buttons of the stack
// panel set the target and the open request).
struct PostEffectCurveEditorState {
  int32_t effect = -1, param = -1;
  uint8_t open_request = 0, fit_request = 0, snap = 0, menu_latch = 0;
  int32_t hovered_node = -1, context_node = -1;
  double menu_x = 0, menu_y = 0;
  double time_min = 0, time_max = 1, value_min = 0, value_max = 1;
  ImU32 node = 0xFF3296FFu, handle = 0xAF3296FFu, hovered = 0xFF4BAF4Bu, line = 0xC89696FFu, handle_line = 0x40FFFFFFu,
        time_marker = 0x32FFFFFFu;
};

// Everything the graph editors keep in the editor.
struct GraphEditors {
  std::vector<GraphEditorState> states;  // by graph type, 0 to 100
  GraphEditorState *current = nullptr;
  emb_graph clipboard{};
  uint32_t clipboard_type = core::kNoGraphType;
  uint8_t clipboard_filled = 0;
  uint8_t snap = 0;
  GraphMenuState menu;
  float easing_clock_ms = 0;
  // Sample lists of the canvas, two per slot, reused across frames.
  std::vector<double> points_x[3][2], points_y[3][2];
  CurveStyle style;
  std::vector<ColorGradient> gradient_presets;
  // Gradient widget states by item (editor id; the second of a pair is the
  // block for graphs other than the colour over life), the clipboard, the
  // preset popup's adjustment (hue, brightness, saturation, contrast).
  std::unordered_map<uint64_t, GradientEditorState> gradient_states[2];
  GradientClipboard gradient_clipboard;
  float preset_adjustment[4] = {0, 1, 1, 1};
  PostEffectCurveEditorState postfx_curve;
  float oscillator_x[100] = {}, oscillator_y[100] = {};
};

// --- State and selection.
// The states of the 101 graph types from the editor's graph descriptors.
void BuildGraphEditorStates(Editor *editor);
// Makes the graph type's state current for the selected item (of the current
// effect when `use_effect` or for a global graph) with the graph set's slots,
// optionally focusing the Graphs window; the selected item's edit record
// keeps the type shown. A property row's graph button also passes its row's
// descriptor, whose edit record then keeps the type its button shows as
// selected (IsGraphSelectedForEditing).
void SelectGraphForEditing(Editor *editor, uint32_t graph_type, uint32_t graph_set_index, bool size_wording,
                           bool focus_window, bool use_effect, emb_effect_descriptor *row_descriptor = nullptr);
void SelectGraphAndFocus(Editor *editor, uint32_t graph_type, uint32_t graph_set_index, bool use_effect);
// Whether the curve editor words graph type `graph_type` of `owner` as a size
// rather than a width: an effect's global size (4) with its uniform-size
// flag, an emitter's base and variation size (30, 39) or its size over life
// (60) with the matching uniform-size flag; false for any other graph.
bool GraphSizeWording(const emb_effect_descriptor *owner, uint32_t graph_type);
// Opens graph type `graph_type` of `item` in the curve editor without
// focusing its window, worded by GraphSizeWording; the global graphs (0 to
// 16) a particle emitter shows are its root effect's.
void OpenItemGraph(Editor *editor, emb_effect_descriptor *item, uint32_t graph_type);
void FillGraphSet(Editor *editor, uint32_t graph_type, emb_effect_descriptor *item);
uint32_t ResolveDisplayedGraphType(uint32_t graph_type, const emb_effect_descriptor *item);
void GraphDisplayTitle(Editor *editor, const emb_graph *graph, bool size_wording);
void SwitchEditedGraph(Editor *editor, uint32_t graph_type);
void ClearGraphSelection(Editor *editor);
void UpdateGraphEditorMetrics(Editor *editor);
// The graph of a slot of the current state, or null.
emb_graph *SlotGraph(Editor *editor, const GraphEditorState &state, uint32_t slot);

// --- The canvas, its tools and menu.
bool GraphEditor(Editor *editor);
void NodeHandles(Editor *editor);
void BezierHandles(Editor *editor);
void EasingHandles(Editor *editor);
void LoopLengthLine(Editor *editor);
void GraphContextMenu(Editor *editor, GraphEditorState *state, double mouse_x, double mouse_y);
void PlaceMenuNode(Editor *editor, double frame, double value, GraphEditorState *state);
// Whether a graph on the clipboard of type `from` may be pasted onto `to`.
bool GraphPasteCompatible(uint32_t from, uint32_t to);
// The frame a dragged node of the graph takes at x: curve graphs snap to
// multiples of 5 unless Ctrl is held; blend and heat graphs stop at 1.
float DraggedNodeFrame(const emb_graph *graph, double x, bool ctrl);
// The value a dragged node takes with snapping on: angles to 22.5 degrees,
// other values to the power of ten nearest to the span of 10 pixels.
float SnappedNodeValue(double value, bool angle, double span_of_10_pixels);

// --- Oscillator and easing.
double EvaluateEasing(Editor *editor, uint32_t type, double x);
void DrawEasingTooltip(Editor *editor, uint32_t type);
void OscillatorPopup(Editor *editor, emb_graph *graph);

// --- The window, and the Edit menu's way to it.
bool GraphEditorWindow(Editor *editor);
void EditGraphMenu(Editor *editor);
// Joins the curve editor to the editor's frame.
void JoinGraphEditorsToEditor(Editor &editor);
void FreeGraphEditors(Editor *editor);

// --- Colour gradients.
void InitGradient(ColorGradient *gradient);
ColorGradient *PushGradientPreset(std::vector<ColorGradient> *list, const ColorGradient &gradient);
void CreateGradientPresets(Editor *editor);
// The preset popup's adjustment of a stop colour: brightness, then hue
// (degrees), saturation and contrast.
void AdjustGradientColour(float hue, float brightness, float saturation, float contrast, float rgb[3]);

// The gradient bar of an item's red, green and blue graphs with its stops
// and popup; `rect` gets the bar's rectangle. The change code: 0 nothing
// recorded, 1 colour adjusted, 2 palette colour, 3 stop added, 4 stop
// deleted, 5 stop moved, 6 preset applied, 7 flipped, 8 reset, 9 pasted.
int32_t GradientEditor(Editor *editor, const char *widget_id, emb_effect_descriptor *descriptor, emb_graph *red,
                       emb_graph *green, emb_graph *blue, ImRect *rect);
// Moves stop `index` (never the first) of the three graphs to a frame
// clamped to 0.001..1 and keeps the graphs in frame order; the stop's index
// afterwards.
int32_t MoveGradientStop(emb_graph *red, emb_graph *green, emb_graph *blue, int32_t index, float frame);
// Adds a stop of a colour at a frame (clamped to 0.001..1) to the three graphs.
void AddGradientStop(emb_graph *red, emb_graph *green, emb_graph *blue, float frame, const float rgb[3]);
ImVec4 ColorSwatchPopup(float scale);
bool PresetGradientsPopup(Editor *editor, emb_effect_descriptor *descriptor, emb_graph *red, emb_graph *green,
                          emb_graph *blue);
int32_t GradientClipboardButtons(Editor *editor, emb_effect_descriptor *descriptor, GradientEditorState *state,
                                 emb_graph *red, emb_graph *green, emb_graph *blue);

// --- The post-effect curve popup "postfx_curve" for the stack's target
// parameter; time is the export's time fraction, frame_count the sprite
// sheet's frames. True when the curve changed.
bool DrawPostEffectCurveEditor(Editor *editor, PostEffectStack *stack, float time, int32_t frame_count);
void PlotPostEffectCurve(const PostEffectCurve *curve, ImU32 colour);
bool DrawPostEffectCurveHandles(PostEffectCurve *curve, int32_t node, const PostEffectParamInfo &parameter,
                                float value_step, ImU32 handle_colour, ImU32 line_colour);
void DrawFrameGridLines(int32_t n, bool horizontal, double from, double to, double across_from, double across_to,
                        int32_t major_every);
bool DrawPostEffectCurveContextMenu(PostEffectCurve *curve, const PostEffectParamInfo &parameter, double x, double y,
                                    PostEffectCurveEditorState *state);
// Snaps x to a step around an origin (no step: x), then clamps to [lo, hi].
float SnapAndClamp(double x, double step, double origin, double lo, double hi);

// --- Colour conversions of the colour picker (hue in 0..1).
void HslToRgb(float h, float s, float l, float *r, float *g, float *b);
void RgbToHsl(float r, float g, float b, float *h, float *s, float *l);
void RgbToOklab(float r, float g, float b, float *L, float *a, float *bb);
void OklabToRgb(float L, float a, float b, float *r, float *g, float *bb);
// The colour picker: the toolkit's picker with the gradient's colour
// interpolation mode chosen under it (0 "Linear sRGB", 1 "OKLCH", 2 "HSL",
// 3 "Linear RGB"); in OKLCH mode a chroma slider follows that stays in the
// sRGB gamut at the colour's Oklab lightness and hue. True when the colour
// changed (a change of mode alone is not).
bool ColorPicker(const char *label, float colour[4], ImGuiColorEditFlags flags, int32_t *mode, const float *reference);
bool ColorPicker3(const char *label, float colour[3], ImGuiColorEditFlags flags, int32_t *mode);
// The greatest chroma in the sRGB gamut at an Oklab lightness and hue
// (radians); 0 when no chroma fits (black, white).
float MaxOklchChroma(float L, float hue);

}  // namespace emb_editor
