// The editor's plot layer: a two-axis plot drawn with the toolkit, in which
// the curve editors, the oscillator and easing previews and the post-effect
// curve popup draw their lines and drag their points.
//
// A plot is begun and ended around its content:
//
//   if (plot::BeginPlot("##id", size, plot::kPlotCanvasOnly)) {
//     plot::SetupAxes("Time", "Value");
//     plot::SetupAxisLimits(plot::kAxisX, 0, 1, plot::kCondOnce);
//     plot::PlotLine("##line", xs, ys, count, colour, 2);
//     plot::DragPoint(7, &x, &y, colour, 5, plot::kDragDelayed, &clicked, &hovered, &held);
//     plot::EndPlot();
//   }
//
// The Setup calls come first; the first call that draws (a line, a tool, the
// limits, the draw list, a conversion) ends the set-up. Each plot keeps its
// view (its axis limits) by its id for as long as the toolkit context lives.
// The view pans with a left drag on empty space and zooms around the pointer
// with the mouse wheel (over an axis, that axis alone); grid lines and tick
// labels follow the view.
//
// Drag tools (points, vertical and horizontal lines, rectangles) each have an
// integer id within their plot and report per frame whether they were
// clicked, are hovered and are held. A tool is taken before the view's pan:
// a press on a tool drags the tool. With kDragDelayed the tool is drawn where
// the caller's value stood when it was called (the caller's constraint of the
// previous frame), so a constrained tool never shows where it may not be.
//
// After EndPlot the plot is the last item: `ImGui::IsItemHovered()` tests it
// and `ImGui::BeginPopupContextItem()` opens a menu from it.
//
// Legends, menus, box selection and titles of the plotting add-on the
// flags name are not drawn by this layer (titles are: pass kPlotNoTitle);
// the flags are accepted so that a plot reads as intended.
//
// Main thread only, inside a toolkit frame.
#pragma once

#include <cstdint>

#include "imgui.h"

namespace emb_editor::plot {

enum PlotFlags : int32_t {
  kPlotNone = 0,
  kPlotNoTitle = 1 << 0,
  kPlotNoLegend = 1 << 1,
  kPlotNoMouseText = 1 << 2,
  kPlotNoInputs = 1 << 3,  // no pan, zoom or drag tools
  kPlotNoMenus = 1 << 4,
  kPlotNoBoxSelect = 1 << 5,
  kPlotCanvasOnly = kPlotNoTitle | kPlotNoLegend | kPlotNoMenus | kPlotNoBoxSelect | kPlotNoMouseText,
};

enum AxisFlags : int32_t {
  kAxisNone = 0,
  kAxisNoLabel = 1 << 0,
  kAxisNoGridLines = 1 << 1,
  kAxisNoTickMarks = 1 << 2,
  kAxisNoTickLabels = 1 << 3,
  kAxisNoDecorations = kAxisNoLabel | kAxisNoGridLines | kAxisNoTickMarks | kAxisNoTickLabels,
  kAxisLock = 1 << 4,  // neither pans nor zooms
};

enum Axis : int32_t { kAxisX = 0, kAxisY = 1 };

enum Cond : int32_t { kCondOnce = 0, kCondAlways = 1 };

enum DragToolFlags : int32_t {
  kDragNone = 0,
  kDragNoCursors = 1 << 0,
  kDragNoFit = 1 << 1,  // not included when the view is fitted
  kDragNoInputs = 1 << 2,  // drawn only: never hovered or held
  kDragDelayed = 1 << 3,  // drawn at the value the caller passed in
};

enum LineFlags : int32_t {
  kLineNone = 0,
  kLineNoClip = 1 << 0,  // points outside the view do not end the fit (drawn clipped to the plot)
  kLineNoFit = 1 << 1,
};

// Style values of the next plots, pushed and popped like the toolkit's.
enum StyleVar : int32_t {
  kStylePlotPadding = 0,  // ImVec2: space between the frame and the plot area (with the axes)
  kStyleVarCount
};
enum StyleColour : int32_t {
  kColourPlotBg = 0,  // the plot area's background
  kColourFrameBg,  // the frame around the plot area
  kColourCount
};

struct PlotPoint {
  double x = 0, y = 0;
};

struct PlotRange {
  double min = 0, max = 1;
  double Size() const { return max - min; }
};

struct PlotRect {
  PlotRange x, y;
};

void PushStyleVar(StyleVar var, ImVec2 value);
void PopStyleVar(int count = 1);
void PushStyleColor(StyleColour colour, ImU32 value);
void PushStyleColor(StyleColour colour, const ImVec4 &value);
void PopStyleColor(int count = 1);

// A size of 0 along an axis fills the available region; a negative size
// leaves that much of it. False when the plot is not visible (clipped away):
// then EndPlot must not be called.
bool BeginPlot(const char *title_id, const ImVec2 &size = ImVec2(-1, 0), int32_t flags = kPlotNone);
void EndPlot();

// Set-up, between BeginPlot and the first drawing call.
void SetupAxis(Axis axis, const char *label, int32_t flags = kAxisNone);
void SetupAxes(const char *x_label, const char *y_label, int32_t x_flags = kAxisNone, int32_t y_flags = kAxisNone);
// The view of the axis: once (the first time the plot appears) or every frame.
void SetupAxisLimits(Axis axis, double min, double max, Cond cond = kCondOnce);
// The view of the axis never leaves [min, max].
void SetupAxisLimitsConstraints(Axis axis, double min, double max);
// The view of the axis is read from and written back to the two values, so
// that plots that share them share their view.
void SetupAxisLinks(Axis axis, double *min, double *max);
// The next plot to begin fits its view to its lines and tools.
void SetNextAxesToFit();

// Lines through count points (x, y).
void PlotLine(const char *label_id, const float *xs, const float *ys, int32_t count, ImU32 colour, float weight = 1,
              int32_t flags = kLineNone);
void PlotLine(const char *label_id, const double *xs, const double *ys, int32_t count, ImU32 colour, float weight = 1,
              int32_t flags = kLineNone);

// Drag tools. Each returns true when it moved the value(s) this frame.
bool DragPoint(int32_t id, double *x, double *y, ImU32 colour, float radius = 4, int32_t flags = kDragNone,
               bool *clicked = nullptr, bool *hovered = nullptr, bool *held = nullptr);
bool DragLineX(int32_t id, double *x, ImU32 colour, float thickness = 1, int32_t flags = kDragNone,
               bool *clicked = nullptr, bool *hovered = nullptr, bool *held = nullptr);
bool DragLineY(int32_t id, double *y, ImU32 colour, float thickness = 1, int32_t flags = kDragNone,
               bool *clicked = nullptr, bool *hovered = nullptr, bool *held = nullptr);
bool DragRect(int32_t id, double *x1, double *y1, double *x2, double *y2, ImU32 colour, int32_t flags = kDragNone,
              bool *clicked = nullptr, bool *hovered = nullptr, bool *held = nullptr);

// Queries of the current plot (between BeginPlot and EndPlot).
PlotPoint GetPlotMousePos();
bool IsPlotHovered();
ImVec2 PlotToPixels(double x, double y);
PlotPoint PixelsToPlot(const ImVec2 &pixels);
PlotRect GetPlotLimits();
ImVec2 GetPlotPos();  // the plot area's top left corner (screen)
// The window's draw list, for drawing in plot space; between PushPlotClipRect
// and PopPlotClipRect drawing is clipped to the plot area.
ImDrawList *GetPlotDrawList();
void PushPlotClipRect(float expand = 0);
void PopPlotClipRect();

}  // namespace emb_editor::plot
