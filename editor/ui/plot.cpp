// The plot layer (see plot.h): per toolkit context a map of plot views by id,
// the style stacks and the plot being drawn.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/plot.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

namespace emb_editor::plot {

namespace {

// The state of one axis. Only range and once_set carry over from frame to frame; BeginPlot resets
// the other fields, so flags, labels, links and constraints must be set up again in each frame
// that uses them.
struct AxisState {
  PlotRange range;
  PlotRange constraint{-DBL_MAX, DBL_MAX};
  double *link_min = nullptr, *link_max = nullptr;
  int32_t flags = 0;
  const char *label = nullptr;
  bool once_set = false;
  // Extents of the data seen this frame. They start inverted, so fit_max < fit_min means that
  // nothing was added.
  double fit_min = DBL_MAX, fit_max = -DBL_MAX;
};

// One plot's lasting view plus the scratch data of the frame being built. The range inside axes is
// what makes pan and zoom survive between frames.
struct PlotState {
  ImGuiID id = 0;
  AxisState axes[2];
  bool seen = false;  // drawn in an earlier frame
  bool setup_done = false;
  bool fit_this_frame = false;
  bool tool_hovered = false;
  int32_t flags = 0;
  ImRect frame, area;
  const char *title = nullptr;
  const char *title_end = nullptr;
  // The plot that was being drawn when this one began. EndPlot makes it current again, which
  // allows nesting.
  PlotState *previous = nullptr;
};

// The state shared by the plots of one toolkit context. A requested fit and the style stacks
// belong to the context, not to a single plot.
struct LayerContext {
  // The states are held by pointer, so `current` and `previous` stay valid when a new plot makes
  // the map rehash.
  std::unordered_map<ImGuiID, std::unique_ptr<PlotState>> plots;
  PlotState *current = nullptr;
  bool next_fit = false;
  std::vector<std::pair<StyleVar, ImVec2>> var_stack;
  std::vector<std::pair<StyleColour, ImU32>> colour_stack;
  ImVec2 vars[kStyleVarCount] = {ImVec2(10, 10)};
  ImU32 colours[kColourCount] = {0, 0};
  // Tells a colour that was pushed from one left to the toolkit's theme. FinishSetup reads an
  // entry of `colours` only when its flag is set.
  bool colour_set[kColourCount] = {false, false};
};

// A function-local static, so the map is built on first use and the shutdown hook in Layer can
// reach it without capturing anything.
std::unordered_map<ImGuiContext *, std::unique_ptr<LayerContext>> &Contexts() {
  static std::unordered_map<ImGuiContext *, std::unique_ptr<LayerContext>> contexts;
  return contexts;
}

// The layer's state of the current toolkit context, freed with the context.
LayerContext &Layer() {
  ImGuiContext *ctx = ImGui::GetCurrentContext();
  auto &contexts = Contexts();
  auto found = contexts.find(ctx);
  if (found != contexts.end()) return *found->second;
  ImGuiContextHook hook{};
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = [](ImGuiContext *context, ImGuiContextHook *) { Contexts().erase(context); };
  ImGui::AddContextHook(ctx, &hook);
  auto inserted = contexts.emplace(ctx, std::make_unique<LayerContext>());
  return *inserted.first->second;
}

// The plot between BeginPlot and EndPlot. The setup, drawing and query functions go through here,
// so they need a BeginPlot that returned true.
PlotState &Current() {
  PlotState *plot = Layer().current;
  IM_ASSERT(plot && "plot call outside BeginPlot/EndPlot");
  return *plot;
}

// Makes the range usable and moves it inside the constraint, keeping its span where it fits. With
// a constraint of 0..10, a view of -2..3 becomes 0..5 and 8..13 becomes 5..10, while -5..20 is too
// wide and becomes 0..10.
void Constrain(AxisState &axis) {
  PlotRange &r = axis.range;
  const PlotRange &c = axis.constraint;
  // The negated test also catches NaN limits. The pixel conversions divide by the span, so an
  // empty or reversed range must not get past this point.
  if (!(r.max > r.min)) r.max = r.min + 1e-9;
  const double span = r.max - r.min;
  // With the default limits the difference overflows to infinity, which no finite span exceeds, so
  // an unconstrained axis is never cut here.
  if (c.max > c.min && span > c.max - c.min) {
    r = c;
    return;
  }
  if (r.min < c.min) {
    r.min = c.min;
    r.max = c.min + span;
  }
  if (r.max > c.max) {
    r.max = c.max;
    r.min = c.max - span;
  }
}

// Maps linearly and without clamping: a value outside the range lands outside the area, and the
// callers clip.
double ToPixelX(const PlotState &p, double x) {
  const PlotRange &r = p.axes[kAxisX].range;
  return p.area.Min.x + (x - r.min) / r.Size() * p.area.GetWidth();
}
// Pixels grow downwards and values upwards, so this measures from the bottom edge. With an area
// from y 50 to 250 and a range of 0..10, the value 2.5 lands at 250 - 0.25 * 200 = 200.
double ToPixelY(const PlotState &p, double y) {
  const PlotRange &r = p.axes[kAxisY].range;
  return p.area.Max.y - (y - r.min) / r.Size() * p.area.GetHeight();
}
// The inverse of ToPixelX. Before FinishSetup has laid out the area the result has no relation to
// what is drawn.
double FromPixelX(const PlotState &p, double px) {
  const PlotRange &r = p.axes[kAxisX].range;
  return r.min + (px - p.area.Min.x) / std::max(1.0f, p.area.GetWidth()) * r.Size();
}
double FromPixelY(const PlotState &p, double py) {
  const PlotRange &r = p.axes[kAxisY].range;
  return r.min + (p.area.Max.y - py) / std::max(1.0f, p.area.GetHeight()) * r.Size();
}

// A readable tick step: 1, 2 or 5 times a power of ten, about `pixels`
// apart over the span.
double TickStep(double span, float length, float pixels) {
  // At least one step is assumed, so an axis shorter than the wanted spacing, or of negative
  // length, still gives a usable step.
  const double count = std::max(1.0, double(length) / pixels);
  const double raw = span / count;
  // A zero, negative or non-finite step would break the logarithm below and the callers' tick
  // loops, which advance by the result.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double r = raw / magnitude;
  // The thresholds pick the nearest readable factor. A span of 1 over 360 pixels at 90 apart gives
  // count 4 and raw 0.25, so magnitude is 0.1, r is 2.5 and the step is 0.2, which puts the ticks
  // 72 pixels apart.
  return (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10) * magnitude;
}

void FormatTick(char *buffer, size_t size, double value, double step) {
  // Adding up steps leaves rounding residue near zero: -0.3 plus three times 0.1 gives about
  // 2.8e-17, which would be printed as such. The test also turns a negative zero into a plain "0".
  if (std::fabs(value) < step * 1e-6) value = 0;
  std::snprintf(buffer, size, "%g", value);
}

// Text read from bottom to top, its first glyph's foot at `pos`.
void AddVerticalText(ImDrawList *draw, ImVec2 pos, ImU32 colour, const char *text, const char *text_end) {
  ImFontBaked *baked = ImGui::GetFontBaked();
  if (!baked) return;
  draw->PushTexture(ImGui::GetIO().Fonts->TexRef);
  // `pos` is a copy used as the pen; it moves up by the advance of a glyph, visible or not, so
  // spaces keep their width.
  const char *s = text;
  while (s < text_end) {
    unsigned int c = 0;
    const int bytes = ImTextCharFromUtf8(&c, s, text_end);
    if (bytes <= 0) break;
    s += bytes;
    const ImFontGlyph *glyph = baked->FindGlyph(ImWchar(c));
    if (!glyph) continue;
    if (glyph->Visible) {
      // A quarter turn anticlockwise: the glyph's x runs up the screen and its y runs to the
      // right. The corners keep the order of the texture coordinates passed below, so the image
      // turns with the quad.
      const ImVec2 a(pos.x + glyph->Y0, pos.y - glyph->X0), b(pos.x + glyph->Y0, pos.y - glyph->X1);
      const ImVec2 cc(pos.x + glyph->Y1, pos.y - glyph->X1), d(pos.x + glyph->Y1, pos.y - glyph->X0);
      draw->PrimReserve(6, 4);
      draw->PrimQuadUV(a, b, cc, d, ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V0),
                       ImVec2(glyph->U1, glyph->V1), ImVec2(glyph->U0, glyph->V1), colour);
    }
    pos.y -= glyph->AdvanceX;
  }
  draw->PopTexture();
}

// The widest tick label of the Y axis over its view.
float YTickLabelWidth(const AxisState &axis, float length) {
  // The spacing of 40 must match the one used for the Y ticks in FinishSetup, or the width would
  // be measured on labels other than those drawn.
  const double step = TickStep(axis.range.Size(), length, 40);
  float width = 0;
  char text[32];
  // Starts at the first multiple of the step inside the range. The small allowance at the end
  // keeps a tick that sits on the upper limit when the summed steps overshoot it by a rounding
  // error.
  for (double v = std::ceil(axis.range.min / step) * step; v <= axis.range.max + step * 1e-6; v += step) {
    FormatTick(text, sizeof text, v, step);
    width = std::max(width, ImGui::CalcTextSize(text).x);
  }
  return width;
}

// Ends the set-up: the view is settled (links, limits, constraints), the plot
// area is laid out and the background, grid and axes are drawn.
void FinishSetup(PlotState &p) {
  // Runs once per BeginPlot. The drawing, drag and query calls and EndPlot all come through here,
  // so the Setup functions must be called before the first of them to affect this frame's layout.
  if (p.setup_done) return;
  p.setup_done = true;
  for (AxisState &axis : p.axes) {
    // The caller's linked values replace the stored range, including limits just given to
    // SetupAxisLimits. Both pointers are needed; with one of them null the link is ignored.
    if (axis.link_min && axis.link_max) axis.range = {*axis.link_min, *axis.link_max};
    // Comes after the links are read, so linked values are constrained too, and before the layout,
    // which needs a valid range for the tick labels.
    Constrain(axis);
  }
  LayerContext &layer = Layer();
  const ImGuiStyle &style = ImGui::GetStyle();
  const float font = ImGui::GetFontSize();
  const ImVec2 pad = layer.vars[kStylePlotPadding];
  ImRect area(p.frame.Min + pad, p.frame.Max - pad);
  // A title such as "##id" has no visible part, so both pointers are equal and no row is reserved
  // for it.
  if (!(p.flags & kPlotNoTitle) && p.title != p.title_end) area.Min.y += font + 4;
  const AxisState &ax = p.axes[kAxisX], &ay = p.axes[kAxisY];
  if (!(ax.flags & kAxisNoTickLabels)) area.Max.y -= font + 3;
  if (!(ax.flags & kAxisNoLabel) && ax.label && *ax.label) area.Max.y -= font + 3;
  if (!(ay.flags & kAxisNoLabel) && ay.label && *ay.label) area.Min.x += font + 3;
  // Comes after the title and the X rows are taken off, because the number of Y ticks, and so
  // their widest label, depends on the final height.
  if (!(ay.flags & kAxisNoTickLabels)) area.Min.x += YTickLabelWidth(ay, area.GetHeight()) + 5;
  // A frame smaller than its margins would give an inverted area; at least one pixel is kept in
  // both directions.
  if (area.Max.x < area.Min.x + 1) area.Max.x = area.Min.x + 1;
  if (area.Max.y < area.Min.y + 1) area.Max.y = area.Min.y + 1;
  p.area = area;

  ImDrawList *draw = ImGui::GetWindowDrawList();
  // Without a pushed colour the frame is filled with zero alpha, so the window behind it shows
  // through.
  const ImU32 frame_bg =
      layer.colour_set[kColourFrameBg] ? layer.colours[kColourFrameBg] : ImGui::GetColorU32(ImGuiCol_WindowBg, 0.0f);
  const ImU32 plot_bg =
      layer.colour_set[kColourPlotBg] ? layer.colours[kColourPlotBg] : ImGui::GetColorU32(ImGuiCol_FrameBg, 0.6f);
  draw->AddRectFilled(p.frame.Min, p.frame.Max, frame_bg);
  draw->AddRectFilled(area.Min, area.Max, plot_bg);
  const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Text, 0.12f);
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  char label[32];
  // X ticks and grid.
  {
    const double step = TickStep(ax.range.Size(), area.GetWidth(), 90);
    for (double v = std::ceil(ax.range.min / step) * step; v <= ax.range.max + step * 1e-6; v += step) {
      // Rounded to whole pixels, so that grid line, tick mark and label share one position.
      const float x = float(std::round(ToPixelX(p, v)));
      if (!(ax.flags & kAxisNoGridLines)) draw->AddLine(ImVec2(x, area.Min.y), ImVec2(x, area.Max.y), grid);
      if (!(ax.flags & kAxisNoTickMarks)) draw->AddLine(ImVec2(x, area.Max.y - 4), ImVec2(x, area.Max.y), text);
      if (!(ax.flags & kAxisNoTickLabels)) {
        FormatTick(label, sizeof label, v, step);
        const float w = ImGui::CalcTextSize(label).x;
        draw->AddText(ImVec2(x - w * 0.5f, area.Max.y + 2), text, label);
      }
    }
  }
  // Y ticks and grid.
  {
    const double step = TickStep(ay.range.Size(), area.GetHeight(), 40);
    for (double v = std::ceil(ay.range.min / step) * step; v <= ay.range.max + step * 1e-6; v += step) {
      const float y = float(std::round(ToPixelY(p, v)));
      if (!(ay.flags & kAxisNoGridLines)) draw->AddLine(ImVec2(area.Min.x, y), ImVec2(area.Max.x, y), grid);
      if (!(ay.flags & kAxisNoTickMarks)) draw->AddLine(ImVec2(area.Min.x, y), ImVec2(area.Min.x + 4, y), text);
      if (!(ay.flags & kAxisNoTickLabels)) {
        FormatTick(label, sizeof label, v, step);
        const ImVec2 size = ImGui::CalcTextSize(label);
        draw->AddText(ImVec2(area.Min.x - 4 - size.x, y - size.y * 0.5f), text, label);
      }
    }
  }
  if (!(ax.flags & kAxisNoLabel) && ax.label && *ax.label) {
    // The label is cut where the toolkit's "##" suffix begins, so that an id part is not drawn.
    const char *end = ImGui::FindRenderedTextEnd(ax.label);
    const float w = ImGui::CalcTextSize(ax.label, end).x;
    draw->AddText(ImVec2(area.GetCenter().x - w * 0.5f, p.frame.Max.y - pad.y - font), text, ax.label, end);
  }
  if (!(ay.flags & kAxisNoLabel) && ay.label && *ay.label) {
    const char *end = ImGui::FindRenderedTextEnd(ay.label);
    const float w = ImGui::CalcTextSize(ay.label, end).x;
    // The text runs upwards from its start, so it begins half its width below the centre to end up
    // centred.
    AddVerticalText(draw, ImVec2(p.frame.Min.x + pad.x, area.GetCenter().y + w * 0.5f), text, ay.label, end);
  }
  if (!(p.flags & kPlotNoTitle) && p.title != p.title_end) {
    const float w = ImGui::CalcTextSize(p.title, p.title_end).x;
    draw->AddText(ImVec2(area.GetCenter().x - w * 0.5f, p.frame.Min.y + pad.y), text, p.title, p.title_end);
  }
  draw->AddRect(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_Border));
  (void)style;
}

void Extend(AxisState &axis, double v) {
  // One NaN or infinity would spoil the fitted range, so such values are left out of the extents.
  if (!std::isfinite(v)) return;
  axis.fit_min = std::min(axis.fit_min, v);
  axis.fit_max = std::max(axis.fit_max, v);
}

// Whether a drag tool may take the mouse this frame.
bool ToolInputs(const PlotState &p, int32_t flags) { return !(flags & kDragNoInputs) && !(p.flags & kPlotNoInputs); }

// A drag tool's item: hovered and held over the grab rectangle (limited to
// the plot area); pressed on a click.
void ToolBehaviour(PlotState &p, int32_t kind, int32_t id, const ImRect &grab, bool *clicked, bool *hovered,
                   bool *held) {
  const int32_t key[2] = {kind, id};
  const ImGuiID item = ImHashData(key, sizeof key, p.id);
  ImRect bb = grab;
  bb.ClipWithFull(p.area);
  bool h = false, d = false, pressed = false;
  // A tool that lies wholly outside the plot area has nothing left after clipping, so it is not
  // registered and reports false for all three states.
  if (bb.GetWidth() > 0 && bb.GetHeight() > 0 && ImGui::ItemAdd(bb, item, nullptr, ImGuiItemFlags_NoNav)) {
    pressed = ImGui::ButtonBehavior(bb, item, &h, &d, ImGuiButtonFlags_PressedOnClick);
  }
  // Read by EndPlot, which does not zoom with the wheel while a tool is hovered or held.
  if (h || d) p.tool_hovered = true;
  if (clicked) *clicked = pressed;
  if (hovered) *hovered = h;
  if (held) *held = d;
}

}  // namespace

// Saves the value being replaced, so pushes can nest and PopStyleVar restores them in reverse
// order.
void PushStyleVar(StyleVar var, ImVec2 value) {
  LayerContext &layer = Layer();
  layer.var_stack.emplace_back(var, layer.vars[var]);
  layer.vars[var] = value;
}

void PopStyleVar(int count) {
  LayerContext &layer = Layer();
  // Stops at an empty stack, so a count larger than the number of pushes does no more than undo
  // them all.
  for (; count > 0 && !layer.var_stack.empty(); --count) {
    layer.vars[layer.var_stack.back().first] = layer.var_stack.back().second;
    layer.var_stack.pop_back();
  }
}

// Saves the old colour along with whether it was set, so that popping the outermost push brings
// back the theme's colour and not a stored 0.
void PushStyleColor(StyleColour colour, ImU32 value) {
  LayerContext &layer = Layer();
  // A colour never set is stacked as 0 with its flag clear in the top bit
  // of the pair's index.
  layer.colour_stack.emplace_back(StyleColour(colour | (layer.colour_set[colour] ? 0 : 0x100)), layer.colours[colour]);
  layer.colours[colour] = value;
  layer.colour_set[colour] = true;
}

void PushStyleColor(StyleColour colour, const ImVec4 &value) {
  PushStyleColor(colour, ImGui::ColorConvertFloat4ToU32(value));
}

void PopStyleColor(int count) {
  LayerContext &layer = Layer();
  for (; count > 0 && !layer.colour_stack.empty(); --count) {
    const int32_t entry = layer.colour_stack.back().first;
    // Splits the stacked index: 0x101 means colour 1 that was unset before the push, so its flag
    // becomes false again.
    const int32_t colour = entry & 0xFF;
    layer.colours[colour] = layer.colour_stack.back().second;
    layer.colour_set[colour] = (entry & 0x100) == 0;
    layer.colour_stack.pop_back();
  }
}

// Finds or creates the plot's state and makes it current. EndPlot must be called only after a true
// result; after false nothing was made current.
bool BeginPlot(const char *title_id, const ImVec2 &size, int32_t flags) {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  LayerContext &layer = Layer();
  // The id comes from the window's id stack, so the same title in two windows gives two plots with
  // separate views.
  const ImGuiID id = window->GetID(title_id);
  std::unique_ptr<PlotState> &slot = layer.plots[id];
  if (!slot) slot = std::make_unique<PlotState>();
  PlotState &p = *slot;
  p.id = id;
  p.flags = flags;
  p.setup_done = false;
  p.tool_hovered = false;
  p.title = title_id;
  p.title_end = ImGui::FindRenderedTextEnd(title_id);
  // The request is taken by the first plot that gets here and is then cleared, so it does not
  // reach later plots.
  p.fit_this_frame = layer.next_fit;
  layer.next_fit = false;
  // Clears what the caller sets up per frame. range and once_set are left alone, which keeps the
  // user's view and stops first-time limits from being applied again.
  for (AxisState &axis : p.axes) {
    axis.flags = 0;
    axis.label = nullptr;
    axis.link_min = axis.link_max = nullptr;
    axis.constraint = {-DBL_MAX, DBL_MAX};
    axis.fit_min = DBL_MAX;
    axis.fit_max = -DBL_MAX;
  }
  const ImVec2 frame_size = ImGui::CalcItemSize(size, 400, 300);
  const ImRect frame(window->DC.CursorPos, window->DC.CursorPos + frame_size);
  // Comes before the visibility test, so a plot scrolled out of view still takes up its space and
  // the layout does not jump.
  ImGui::ItemSize(frame);
  p.frame = frame;
  p.area = frame;
  if (!ImGui::IsRectVisible(frame.Min, frame.Max)) {
    p.seen = true;
    return false;
  }
  p.previous = layer.current;
  layer.current = &p;
  return true;
}

void EndPlot() {
  LayerContext &layer = Layer();
  PlotState &p = Current();
  // A plot in which nothing was drawn or queried is laid out and drawn here.
  FinishSetup(p);
  ImGuiIO &io = ImGui::GetIO();
  // The canvas: the plot as the last item; pan with the left button on empty
  // space, zoom with the wheel.
  bool hovered = false, held = false;
  // The tools were submitted earlier and claim the mouse first, so the canvas is hovered or held
  // only where no tool lies under the pointer.
  ImGui::ItemAdd(p.frame, p.id, nullptr, ImGuiItemFlags_NoNav);
  if (!(p.flags & kPlotNoInputs)) {
    ImGui::ButtonBehavior(p.area, p.id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    if (held && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
      // The view moves against the mouse so that the content follows it: in an area 400 pixels
      // wide showing 0..10, dragging 40 pixels to the right gives dx = -1 and a view of -1..9. Y
      // needs the opposite sign because pixels grow downwards.
      const double dx = -io.MouseDelta.x / std::max(1.0f, p.area.GetWidth()) * p.axes[kAxisX].range.Size();
      const double dy = io.MouseDelta.y / std::max(1.0f, p.area.GetHeight()) * p.axes[kAxisY].range.Size();
      const double d[2] = {dx, dy};
      for (int a = 0; a < 2; ++a) {
        AxisState &axis = p.axes[a];
        if (axis.flags & kAxisLock) continue;
        axis.range.min += d[a];
        axis.range.max += d[a];
        // Drawing for this frame is already done, so the moved range shows in the next frame.
        Constrain(axis);
      }
    }
    const bool over_frame = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && p.frame.Contains(io.MousePos);
    if (over_frame && io.MouseWheel != 0 && !p.tool_hovered) {
      // One wheel notch up shrinks the span to 1/1.1, about 0.909; one notch down widens it by
      // 1.1, so the two cancel out.
      const double factor = std::pow(1.1, -double(io.MouseWheel));
      const bool over_x_axis = io.MousePos.y > p.area.Max.y, over_y_axis = io.MousePos.x < p.area.Min.x;
      const double at[2] = {FromPixelX(p, io.MousePos.x), FromPixelY(p, io.MousePos.y)};
      for (int a = 0; a < 2; ++a) {
        AxisState &axis = p.axes[a];
        if (axis.flags & kAxisLock) continue;
        // Over the labels beside an axis only that axis zooms. In the lower left corner both tests
        // hold and neither axis changes.
        if ((a == kAxisX && over_y_axis) || (a == kAxisY && over_x_axis)) continue;
        // Scales both sides around the value under the mouse, which therefore stays in place. With
        // 0..10, the mouse at 4 and one notch up, the range becomes about 0.36..9.45 and 4 is
        // still 40% of the way along.
        axis.range.min = at[a] - (at[a] - axis.range.min) * factor;
        axis.range.max = at[a] + (axis.range.max - at[a]) * factor;
        Constrain(axis);
      }
    }
  }
  // Mouse text.
  if (!(p.flags & kPlotNoMouseText) && IsPlotHovered()) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g, %.4g", FromPixelX(p, io.MousePos.x), FromPixelY(p, io.MousePos.y));
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::GetWindowDrawList()->AddText(p.area.Max - size - ImVec2(4, 4), ImGui::GetColorU32(ImGuiCol_Text), text);
  }
  // Fit requested for this frame: the next frame shows the extents.
  if (p.fit_this_frame) {
    for (AxisState &axis : p.axes) {
      // No finite value was added to this axis, so its view stays as it is.
      if (axis.fit_max < axis.fit_min) continue;
      axis.range = {axis.fit_min, axis.fit_max};
      // A single point or a constant line has no extent; a lone value of 5 is shown as 4.5..5.5.
      if (!(axis.range.max - axis.range.min > 1e-12)) {
        axis.range.min -= 0.5;
        axis.range.max += 0.5;
      }
      Constrain(axis);
    }
  }
  // Hands pan, zoom, fit and constraints back to the caller. Linked values are read again by the
  // next FinishSetup, so without this step the user's changes would be lost. The pointers must
  // stay valid until here.
  for (AxisState &axis : p.axes) {
    if (axis.link_min && axis.link_max) {
      *axis.link_min = axis.range.min;
      *axis.link_max = axis.range.max;
    }
  }
  p.seen = true;
  layer.current = p.previous;
  p.previous = nullptr;
}

// Keeps the label pointer and not the text, so the string must live until FinishSetup has drawn
// it.
void SetupAxis(Axis axis, const char *label, int32_t flags) {
  AxisState &a = Current().axes[axis];
  a.label = label;
  a.flags = flags;
}

void SetupAxes(const char *x_label, const char *y_label, int32_t x_flags, int32_t y_flags) {
  SetupAxis(kAxisX, x_label, x_flags);
  SetupAxis(kAxisY, y_label, y_flags);
}

void SetupAxisLimits(Axis axis, double min, double max, Cond cond) {
  PlotState &p = Current();
  AxisState &a = p.axes[axis];
  // once_set lasts as long as the plot's state, so any condition other than kCondAlways sets the
  // limits only the first time and leaves later panning alone.
  if (cond == kCondAlways || !a.once_set) {
    a.range = {min, max};
    a.once_set = true;
  }
}

void SetupAxisLimitsConstraints(Axis axis, double min, double max) {
  // Accepts the two limits in either order. Nothing is clamped yet; FinishSetup and EndPlot apply
  // the constraint.
  Current().axes[axis].constraint = {std::min(min, max), std::max(min, max)};
}

void SetupAxisLinks(Axis axis, double *min, double *max) {
  AxisState &a = Current().axes[axis];
  a.link_min = min;
  a.link_max = max;
}

// Needs no current plot, since the request waits in the layer. The chosen plot gathers its extents
// while drawing and applies them in EndPlot.
void SetNextAxesToFit() { Layer().next_fit = true; }

namespace {
template <class T>
void Line(const char *, const T *xs, const T *ys, int32_t count, ImU32 colour, float weight, int32_t flags) {
  PlotState &p = Current();
  FinishSetup(p);
  if (count <= 0 || !xs || !ys) return;
  // Done before the early return below, so a single point or a fully transparent line still counts
  // towards the fit.
  if (!(flags & kLineNoFit)) {
    for (int32_t i = 0; i < count; ++i) {
      Extend(p.axes[kAxisX], double(xs[i]));
      Extend(p.axes[kAxisY], double(ys[i]));
    }
  }
  if (count < 2 || (colour & IM_COL32_A_MASK) == 0) return;
  ImDrawList *draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(p.area.Min, p.area.Max, true);
  // Drawn in runs, so that a long line stays within the draw list's limits
  // and non-finite points break the line.
  ImVec2 points[256];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double x = double(xs[i]), y = double(ys[i]);
    if (!std::isfinite(x) || !std::isfinite(y)) {
      // A lone point between two breaks makes no segment and is dropped.
      if (n > 1) draw->AddPolyline(points, n, colour, ImDrawFlags_None, weight);
      n = 0;
      continue;
    }
    points[n++] = ImVec2(float(ToPixelX(p, x)), float(ToPixelY(p, y)));
    if (n == IM_ARRAYSIZE(points)) {
      draw->AddPolyline(points, n, colour, ImDrawFlags_None, weight);
      // The last point also starts the next run, so the line has no gap at the seam. Of 300
      // points, the first run draws 0 to 255 and the second 255 to 299.
      points[0] = points[n - 1];
      n = 1;
    }
  }
  if (n > 1) draw->AddPolyline(points, n, colour, ImDrawFlags_None, weight);
  draw->PopClipRect();
}
}  // namespace

void PlotLine(const char *label_id, const float *xs, const float *ys, int32_t count, ImU32 colour, float weight,
              int32_t flags) {
  Line(label_id, xs, ys, count, colour, weight, flags);
}

void PlotLine(const char *label_id, const double *xs, const double *ys, int32_t count, ImU32 colour, float weight,
              int32_t flags) {
  Line(label_id, xs, ys, count, colour, weight, flags);
}

bool DragPoint(int32_t id, double *x, double *y, ImU32 colour, float radius, int32_t flags, bool *clicked,
               bool *hovered, bool *held) {
  PlotState &p = Current();
  FinishSetup(p);
  // The values as they came in. With kDragDelayed the point is drawn here while the caller already
  // receives the new position.
  const double shown_x = *x, shown_y = *y;
  if (!(flags & kDragNoFit)) {
    Extend(p.axes[kAxisX], *x);
    Extend(p.axes[kAxisY], *y);
  }
  const ImVec2 centre(float(ToPixelX(p, *x)), float(ToPixelY(p, *y)));
  // The grab square reaches 4 pixels past the circle, so that small points can still be caught.
  const float grab = radius + 4;
  bool c = false, h = false, d = false, modified = false;
  if (ToolInputs(p, flags)) {
    ToolBehaviour(p, 0, id, ImRect(centre - ImVec2(grab, grab), centre + ImVec2(grab, grab)), &c, &h, &d);
    // Moves only after the mouse has travelled a pixel, so a plain click reports `clicked` without
    // changing the value. From then on the point sits at the mouse position itself.
    if (d && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f)) {
      const PlotPoint m = GetPlotMousePos();
      *x = m.x;
      *y = m.y;
      modified = true;
    }
    if ((h || d) && !(flags & kDragNoCursors)) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  const bool delayed = (flags & kDragDelayed) != 0;
  const ImVec2 at = delayed ? ImVec2(float(ToPixelX(p, shown_x)), float(ToPixelY(p, shown_y)))
                            : ImVec2(float(ToPixelX(p, *x)), float(ToPixelY(p, *y)));
  ImDrawList *draw = ImGui::GetWindowDrawList();
  // Widened by the radius, so a point on the edge of the area is drawn whole.
  draw->PushClipRect(p.area.Min - ImVec2(radius, radius), p.area.Max + ImVec2(radius, radius), true);
  draw->AddCircleFilled(at, radius + ((h || d) ? 1.0f : 0.0f), colour);
  draw->PopClipRect();
  if (clicked) *clicked = c;
  if (hovered) *hovered = h;
  if (held) *held = d;
  return modified;
}

namespace {
// Shared by DragLineX and DragLineY. axis_index names the axis whose value is dragged, so kAxisX
// gives a vertical line.
bool DragLine(int32_t axis_index, int32_t id, double *v, ImU32 colour, float thickness, int32_t flags, bool *clicked,
              bool *hovered, bool *held) {
  PlotState &p = Current();
  FinishSetup(p);
  const double shown = *v;
  if (!(flags & kDragNoFit)) Extend(p.axes[axis_index], *v);
  const bool vertical = axis_index == kAxisX;
  const float at = float(vertical ? ToPixelX(p, *v) : ToPixelY(p, *v));
  const float grab = thickness * 0.5f + 4;
  const ImRect bb = vertical ? ImRect(at - grab, p.area.Min.y, at + grab, p.area.Max.y)
                             : ImRect(p.area.Min.x, at - grab, p.area.Max.x, at + grab);
  bool c = false, h = false, d = false, modified = false;
  if (ToolInputs(p, flags)) {
    // Separate kinds for the two directions let a vertical and a horizontal line use the same id.
    ToolBehaviour(p, vertical ? 1 : 2, id, bb, &c, &h, &d);
    if (d && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f)) {
      const PlotPoint m = GetPlotMousePos();
      *v = vertical ? m.x : m.y;
      modified = true;
    }
    if ((h || d) && !(flags & kDragNoCursors))
      ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  }
  const double drawn = (flags & kDragDelayed) ? shown : *v;
  const float pos = float(vertical ? ToPixelX(p, drawn) : ToPixelY(p, drawn));
  const float width = thickness + ((h || d) ? 1.0f : 0.0f);
  ImDrawList *draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(p.area.Min, p.area.Max, true);
  if (vertical)
    draw->AddLine(ImVec2(pos, p.area.Min.y), ImVec2(pos, p.area.Max.y), colour, width);
  else
    draw->AddLine(ImVec2(p.area.Min.x, pos), ImVec2(p.area.Max.x, pos), colour, width);
  draw->PopClipRect();
  if (clicked) *clicked = c;
  if (hovered) *hovered = h;
  if (held) *held = d;
  return modified;
}
}  // namespace

bool DragLineX(int32_t id, double *x, ImU32 colour, float thickness, int32_t flags, bool *clicked, bool *hovered,
               bool *held) {
  return DragLine(kAxisX, id, x, colour, thickness, flags, clicked, hovered, held);
}

bool DragLineY(int32_t id, double *y, ImU32 colour, float thickness, int32_t flags, bool *clicked, bool *hovered,
               bool *held) {
  return DragLine(kAxisY, id, y, colour, thickness, flags, clicked, hovered, held);
}

bool DragRect(int32_t id, double *x1, double *y1, double *x2, double *y2, ImU32 colour, int32_t flags, bool *clicked,
              bool *hovered, bool *held) {
  PlotState &p = Current();
  FinishSetup(p);
  const double shown[4] = {*x1, *y1, *x2, *y2};
  if (!(flags & kDragNoFit)) {
    Extend(p.axes[kAxisX], *x1);
    Extend(p.axes[kAxisX], *x2);
    Extend(p.axes[kAxisY], *y1);
    Extend(p.axes[kAxisY], *y2);
  }
  // The corners may come in any order. The larger y goes into the upper corner because ToPixelY
  // maps it to the smaller pixel row.
  ImRect bb(ImVec2(float(ToPixelX(p, std::min(*x1, *x2))), float(ToPixelY(p, std::max(*y1, *y2)))),
            ImVec2(float(ToPixelX(p, std::max(*x1, *x2))), float(ToPixelY(p, std::min(*y1, *y2)))));
  bool c = false, h = false, d = false, modified = false;
  if (ToolInputs(p, flags)) {
    // The whole interior takes the mouse, not just the outline, so dragging inside the rectangle
    // moves it and does not pan the plot.
    ToolBehaviour(p, 3, id, bb, &c, &h, &d);
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    if (d && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1.0f) && (delta.x != 0 || delta.y != 0)) {
      // Moves by the mouse's step and not to its position, so the rectangle keeps its size, its
      // corner order and the spot where it was grabbed.
      const double dx = delta.x / std::max(1.0f, p.area.GetWidth()) * p.axes[kAxisX].range.Size();
      const double dy = -delta.y / std::max(1.0f, p.area.GetHeight()) * p.axes[kAxisY].range.Size();
      *x1 += dx;
      *x2 += dx;
      *y1 += dy;
      *y2 += dy;
      modified = true;
    }
  }
  const double *v = (flags & kDragDelayed) ? shown : nullptr;
  const double rx1 = v ? v[0] : *x1, ry1 = v ? v[1] : *y1, rx2 = v ? v[2] : *x2, ry2 = v ? v[3] : *y2;
  const ImVec2 a(float(ToPixelX(p, std::min(rx1, rx2))), float(ToPixelY(p, std::max(ry1, ry2))));
  const ImVec2 b(float(ToPixelX(p, std::max(rx1, rx2))), float(ToPixelY(p, std::min(ry1, ry2))));
  ImDrawList *draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(p.area.Min, p.area.Max, true);
  // The fill uses a quarter of the outline's alpha, so 255 becomes 63 and the content beneath
  // stays visible.
  draw->AddRectFilled(a, b, (colour & ~IM_COL32_A_MASK) | (((colour >> IM_COL32_A_SHIFT) & 0xFF) / 4 << 24));
  draw->AddRect(a, b, colour, 0, 0, (h || d) ? 2.0f : 1.0f);
  draw->PopClipRect();
  if (clicked) *clicked = c;
  if (hovered) *hovered = h;
  if (held) *held = d;
  return modified;
}

// Not limited to the view: with the mouse outside the plot area the result lies outside the axis
// ranges.
PlotPoint GetPlotMousePos() {
  PlotState &p = Current();
  FinishSetup(p);
  const ImVec2 m = ImGui::GetIO().MousePos;
  return {FromPixelX(p, m.x), FromPixelY(p, m.y)};
}

bool IsPlotHovered() {
  PlotState &p = Current();
  FinishSetup(p);
  // Stays true while some item is held, so hovering is also reported in the middle of a drag. Only
  // the inner area counts, not the labels around it.
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
         p.area.Contains(ImGui::GetIO().MousePos);
}

// Settles the view first, so the result matches what this frame draws. Points outside the view
// give pixels outside the area.
ImVec2 PlotToPixels(double x, double y) {
  PlotState &p = Current();
  FinishSetup(p);
  return ImVec2(float(ToPixelX(p, x)), float(ToPixelY(p, y)));
}

PlotPoint PixelsToPlot(const ImVec2 &pixels) {
  PlotState &p = Current();
  FinishSetup(p);
  return {FromPixelX(p, pixels.x), FromPixelY(p, pixels.y)};
}

// The limits after links and constraints, which can differ from those passed to SetupAxisLimits.
PlotRect GetPlotLimits() {
  PlotState &p = Current();
  FinishSetup(p);
  return {p.axes[kAxisX].range, p.axes[kAxisY].range};
}

ImVec2 GetPlotPos() {
  PlotState &p = Current();
  FinishSetup(p);
  return p.area.Min;
}

ImDrawList *GetPlotDrawList() {
  // The background and grid go into the same list, so they must be drawn first to lie beneath what
  // the caller adds.
  FinishSetup(Current());
  return ImGui::GetWindowDrawList();
}

// A positive `expand` lets markers at the border show in full. The clip is intersected with the
// one in force and must be closed by PopPlotClipRect in the same window.
void PushPlotClipRect(float expand) {
  PlotState &p = Current();
  FinishSetup(p);
  ImGui::GetWindowDrawList()->PushClipRect(p.area.Min - ImVec2(expand, expand), p.area.Max + ImVec2(expand, expand),
                                           true);
}

void PopPlotClipRect() { ImGui::GetWindowDrawList()->PopClipRect(); }

}  // namespace emb_editor::plot
