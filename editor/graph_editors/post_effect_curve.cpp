// The post-effect curve popup: a parameter's curve over the export's time in
// a plot, with draggable nodes and Bezier handles, the export's time marker,
// grid lines for image and sprite-sheet frames, snapping, double-click to
// add a node and a context menu.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/editor.h"
#include "core/ui_utilities.h"
#include "graph_editors/graph_editors.h"
#include "postfx/post_effect_images.h"
#include "ui/plot.h"

namespace emb_editor {

namespace {

// Draws and edits one post-effect parameter's curve in a popup. DrawPostEffectCurveEditor is the
// entry: it takes up an open request, finds the target effect and parameter, fits the view if
// asked, then draws the plot with its grid, curve, nodes and handles, and last the context menu.
// Edits go straight into the curve, and the returned flag tells the caller that something changed.
// The view range, the snap switch and the hovered and context nodes live in the editor's popup
// state, so they last from frame to frame.
constexpr char kIconSnap[] = "\xef\x97\xb5";  // U+F5F5
// The order must match the easing values, because the combo box writes the chosen index straight
// into the node's easing.
const char *const kEasingNames[7] = {"Constant", "Linear", "In", "Out", "Out In", "In Out", "Smoothstep"};

bool Curved(const PostEffectCurveNode &n) { return (n.flags & kPostEffectNodeCurved) != 0; }

// The easing shape used to place handles and draw: Constant as Linear.
double Shape(int32_t easing, double m) {
  return easing == PostEffectEasing_Constant ? m : EvaluatePostEffectEasing(easing, m);
}

}  // namespace

// Snapping comes before clamping, so a limit that lies off the grid can still be reached. With
// step 0.25 and origin 0, 0.37 becomes 0.25. `lo` must not exceed `hi`.
float SnapAndClamp(double x, double step, double origin, double lo, double hi) {
  if (step > 0) x = origin + std::round((x - origin) / step) * step;
  return float(std::clamp(x, lo, hi));
}

// Turns the curve into one list of points. A segment leaves out its start point when the segment
// before has already added it, so only the first one begins with its own.
void PlotPostEffectCurve(const PostEffectCurve *curve, ImU32 colour) {
  const int32_t n = std::clamp(curve->count, 0, kPostEffectCurveMaxNodes);
  if (n <= 0) return;
  // The first segment adds up to 33 points and each later one up to 32, so 33 per node leaves
  // room, with two more for a lone node and the closing point.
  double xs[2 + 33 * kPostEffectCurveMaxNodes], ys[2 + 33 * kPostEffectCurveMaxNodes];
  int32_t count = 0;
  const PostEffectCurveNode *nodes = curve->nodes;
  if (n == 1) xs[count] = nodes[0].time, ys[count++] = nodes[0].value;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const PostEffectCurveNode &a = nodes[i], &b = nodes[i + 1];
    // Constant holds the value up to the next node, then two points at the same time draw the
    // jump.
    if (a.easing == PostEffectEasing_Constant) {
      if (i == 0) xs[count] = a.time, ys[count++] = a.value;
      xs[count] = b.time, ys[count++] = a.value;
      xs[count] = b.time, ys[count++] = b.value;
      continue;
    }
    // One curved end is enough to make the whole segment a Bezier. The other end's handle is then
    // used as well, which is why the editor refreshes the handles of uncurved nodes before
    // drawing.
    const bool bezier = Curved(a) || Curved(b);
    for (int j = i == 0 ? 0 : 1; j <= 32; ++j) {
      const double m = j / 32.0;
      if (bezier) {
        // The control points sit at the eased thirds of the segment. From time 0 to 1 with Linear
        // easing they are at 1/3 and 2/3, so time advances evenly with m; other easings bend the
        // time and leave the handle values alone.
        const double t1 = a.time + Shape(a.easing, 1.0 / 3.0) * (b.time - a.time);
        const double t2 = a.time + Shape(a.easing, 2.0 / 3.0) * (b.time - a.time);
        const double u = 1 - m;
        xs[count] = u * u * u * a.time + 3 * u * u * m * t1 + 3 * u * m * m * t2 + m * m * m * b.time;
        ys[count++] =
            u * u * u * a.value + 3 * u * u * m * a.out_handle + 3 * u * m * m * b.in_handle + m * m * m * b.value;
      } else {
        xs[count] = a.time + m * (b.time - a.time);
        ys[count++] = a.value + (b.value - a.value) * EvaluatePostEffectEasing(a.easing, m);
      }
    }
  }
  // The last value is carried to time 2, beyond the axis end of 1, so the line reaches the right
  // edge of the plot. The flag keeps this point from widening the fit.
  xs[count] = 2, ys[count++] = nodes[n - 1].value;
  plot::PlotLine("##postfx_curve_line", xs, ys, count, colour, 1, plot::kLineNoFit);
}

// Draws the handles of node `a`, which must be a valid index: side 0 is the one towards the
// previous node, side 1 the one towards the next. Only the value of a handle can be dragged; its
// time follows from the easing.
bool DrawPostEffectCurveHandles(PostEffectCurve *curve, int32_t a, const PostEffectParamInfo &parameter,
                                float value_step, ImU32 handle_colour, ImU32 line_colour) {
  const int32_t n = std::clamp(curve->count, 0, kPostEffectCurveMaxNodes);
  PostEffectCurveNode &node = curve->nodes[a];
  bool changed = false;
  ImDrawList *draw = plot::GetPlotDrawList();
  for (int side = 0; side < 2; ++side) {
    // The first node has no segment before it and the last none after it, so those sides have no
    // handle.
    if (side == 0 && a == 0) continue;
    if (side == 1 && a >= n - 1) continue;
    double x, y;
    if (side == 0) {
      const PostEffectCurveNode &p = curve->nodes[a - 1];
      // The same eased thirds as in PlotPostEffectCurve, so that each handle lies on the control
      // point that shapes the line.
      x = p.time + Shape(p.easing, 2.0 / 3.0) * (node.time - p.time);
      y = node.in_handle;
    } else {
      const PostEffectCurveNode &q = curve->nodes[a + 1];
      x = node.time + Shape(node.easing, 1.0 / 3.0) * (q.time - node.time);
      y = node.out_handle;
    }
    plot::PushPlotClipRect();
    draw->AddLine(plot::PlotToPixels(node.time, node.value), plot::PlotToPixels(x, y), line_colour, 1);
    plot::PopPlotClipRect();
    bool held = false;
    // Nodes use their plain index as drag id, so handles start at 1000 with two ids per node: the
    // out handle of node 3 is 1007.
    plot::DragPoint(2 * a + side + 1000, &x, &y, handle_colour, 4, plot::kDragDelayed | plot::kDragNoFit, nullptr,
                    nullptr, &held);
    if (held) {
      (side == 0 ? node.in_handle : node.out_handle) =
          SnapAndClamp(y, value_step, parameter.minimum, parameter.minimum, parameter.maximum);
      changed = true;
    }
  }
  return changed;
}

// Draws lines at multiples of 1/n along one axis, across the visible part of the other. Every k-th
// line is stronger; k 0 gives none of those.
void DrawFrameGridLines(int32_t n, bool horizontal, double from, double to, double across_from, double across_to,
                        int32_t k) {
  if (n <= 0) return;
  // The pixel distance between two neighbouring lines at the current zoom.
  const ImVec2 a = plot::PlotToPixels(0, 0), b = plot::PlotToPixels(1.0 / n, 1.0 / n);
  const float spacing = horizontal ? std::fabs(b.y - a.y) : std::fabs(b.x - a.x);
  ImDrawList *draw = plot::GetPlotDrawList();
  const ImVec4 base = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  plot::PushPlotClipRect();
  // Only multiples inside the view are visited: n 8 from 0.2 to 0.6 runs from 2 to 4, giving lines
  // at 0.25, 0.375 and 0.5.
  for (int64_t i = int64_t(std::ceil(n * from)); i <= int64_t(std::floor(n * to)); ++i) {
    const bool major = k > 0 && i % k == 0;
    // Below 4 pixels apart the weak lines would merge into a grey area, so only the strong ones
    // remain.
    if (!major && spacing < 4) continue;
    const double at = double(i) / n;
    const ImU32 colour = ImGui::GetColorU32(ImVec4(base.x, base.y, base.z, major ? 0.6f : 0.2f));
    if (horizontal)
      draw->AddLine(plot::PlotToPixels(across_from, at), plot::PlotToPixels(across_to, at), colour, 1);
    else
      draw->AddLine(plot::PlotToPixels(at, across_from), plot::PlotToPixels(at, across_to), colour, 1);
  }
  plot::PopPlotClipRect();
}

// Has to follow directly after the plot, since ImGui opens this popup on a right click on the last
// item. `x` and `y` are the mouse position in plot units.
bool DrawPostEffectCurveContextMenu(PostEffectCurve *curve, const PostEffectParamInfo &parameter, double x, double y,
                                    PostEffectCurveEditorState *s) {
  if (!ImGui::BeginPopupContextItem("postfx_curve_context")) {
    s->menu_latch = 0;
    s->context_node = -1;
    return false;
  }
  // The position and node are taken once, in the first frame the menu is open. Afterwards the
  // mouse travels over the menu, and a new node would otherwise land wherever it was at the click
  // on the entry.
  if (!s->menu_latch) {
    s->menu_latch = 1;
    s->menu_x = x;
    s->menu_y = y;
    s->context_node = s->hovered_node;
  }
  bool changed = false;
  ImGui::PushItemWidth(150);
  const int32_t n = curve->count;
  const int32_t i = s->context_node;
  // No node under the click, or an index the curve no longer has, brings up the menu for the curve
  // as a whole.
  if (i < 0 || i >= n) {
    if (ImGui::MenuItem("Add Node", nullptr, false, n < kPostEffectCurveMaxNodes)) {
      // A negative result means that no node was inserted, so nothing is reported as changed.
      changed = InsertPostEffectCurveNode(
                    curve, float(std::clamp(s->menu_x, 0.0, 1.0)),
                    float(std::clamp(s->menu_y, double(parameter.minimum), double(parameter.maximum)))) >= 0;
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Clear All Nodes", nullptr, false, n >= 2)) {
      FlattenPostEffectCurve(curve);
      changed = true;
    }
    if (ImGui::MenuItem("Reset to Default")) {
      InitPostEffectCurve(curve, parameter.default_value);
      changed = true;
    }
  } else {
    // The first node cannot be deleted, so the curve keeps at least one. The else matters: once
    // the node is removed, index i may name another node or none, and the fields below must not be
    // drawn for it.
    if (i != 0 && ImGui::MenuItem("Delete Node")) {
      RemovePostEffectCurveNode(curve, i);
      s->context_node = -1;
      changed = true;
    } else {
      PostEffectCurveNode &node = curve->nodes[i];
      if (ImGui::Combo("Easing", &node.easing, kEasingNames, 7)) changed = true;
      ImGui::SetItemTooltip("How the value moves to the next node, Constant holds it until the next node");
      if (ImGui::CheckboxFlags("Curve", &node.flags, kPostEffectNodeCurved)) {
        // CheckboxFlags has just set the flag. It is lowered during the update so that the handles
        // are computed as for an uncurved node, the only state in which the editor refreshes them
        // elsewhere, and then raised again.
        if (node.flags & kPostEffectNodeCurved) {
          node.flags &= ~kPostEffectNodeCurved;
          UpdatePostEffectCurveHandles(curve, i);
          node.flags |= kPostEffectNodeCurved;
        }
        changed = true;
      }
      ImGui::SetItemTooltip("Shape the segments either side of this node with bezier handles");
    }
  }
  ImGui::PopItemWidth();
  ImGui::EndPopup();
  return changed;
}

bool DrawPostEffectCurveEditor(Editor *editor, PostEffectStack *stack, float time, int32_t frame_count) {
  PostEffectCurveEditorState &s = editor->graph_editors.postfx_curve;
  // The buttons elsewhere only leave a request, because ImGui needs OpenPopup and BeginPopup under
  // the same id stack.
  if (s.open_request) {
    ImGui::OpenPopup("postfx_curve");
    s.open_request = 0;
    s.fit_request = 1;
  }
  if (!ImGui::BeginPopup("postfx_curve")) return false;
  // The sign is tested before the cast to unsigned, and a missing stack, a stale index or an
  // unknown effect type all end in null.
  const PostEffectInfo *info = stack && s.effect >= 0 && uint32_t(s.effect) < stack->size
                                   ? GetPostEffectInfo((*stack)[uint32_t(s.effect)].type)
                                   : nullptr;
  // Closes the popup when its target has gone, for instance after the effect was removed from the
  // stack.
  if (!info || s.param < 0 || s.param >= info->param_count) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  PostEffect &effect = (*stack)[uint32_t(s.effect)];
  const PostEffectParamInfo &parameter = info->params[s.param];
  PostEffectCurve *curve = &effect.curves[s.param];
  bool changed = false;
  // The code below reads node 0 without a test, so an empty curve gets its default node first.
  // This alone does not count as a change.
  if (curve->count <= 0) InitPostEffectCurve(curve, parameter.default_value);
  int32_t h = 0;
  // h is the number of frames in the effect's image, 0 for other parameters or without an image.
  // Above 1, the popup words and snaps values as runs through those frames.
  if (parameter.kind & PostEffectParamKind_ImageFrame) {
    const ImageEntry *image = FindPostEffectImage(editor, effect);
    h = image ? int32_t(image->frame_count) : 0;
  }
  const float dpi = editor->dpi_factor;
  // Header.
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%s: %s", info->label, parameter.label);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10 * dpi);
  ImGui::PushStyleColor(ImGuiCol_Button, s.snap ? ImVec4(0.86f, 0.31f, 0.02f, 0.53f) : ImVec4(0, 0, 0, 0));
  if (ImGui::Button((std::string(kIconSnap) + "##postfx_curve_snap").c_str())) s.snap = !s.snap;
  // Four colours: the three pushed for the plain button and the one that shows the snap state.
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar();
  ImGui::SetItemTooltip(
      "%s", h > 1 ? "Snap nodes to the image's frames and the sprite sheet's frames" : "Snap nodes to the grid");
  ImGui::SameLine();
  ImGui::TextDisabled("   Double click to add a node, right click for more");

  const double lo_limit = parameter.minimum, hi_limit = parameter.maximum;
  if (s.fit_request) {
    s.time_min = 0;
    s.time_max = 1;
    double lo = curve->nodes[0].value, hi = lo;
    for (int32_t i = 0; i < curve->count; ++i) {
      const PostEffectCurveNode &node = curve->nodes[i];
      lo = std::min(lo, double(node.value)), hi = std::max(hi, double(node.value));
      // The handles of curved nodes may lie beyond the node values, so they count towards the fit
      // and stay within reach.
      if (Curved(node)) {
        lo = std::min({lo, double(node.in_handle), double(node.out_handle)});
        hi = std::max({hi, double(node.in_handle), double(node.out_handle)});
      }
    }
    const double range = hi_limit - lo_limit;
    // Values from 2 to 4 get a margin of 0.2 on both sides. A flat curve gets a quarter of the
    // parameter's range, or 1 if that range is empty.
    const double margin = hi - lo >= 0.000001 ? 0.1 * (hi - lo) : range > 0 ? 0.25 * range : 1;
    s.value_min = std::max(lo - margin, lo_limit);
    s.value_max = std::min(hi + margin, hi_limit);
    // Clamping to the limits can leave almost no height; the whole range is shown then.
    if (s.value_max - s.value_min < 0.000001) s.value_min = lo_limit, s.value_max = hi_limit;
    // For image frames at least one full run, 0 to 1, stays visible.
    if (h > 1) s.value_min = std::min(s.value_min, 0.0), s.value_max = std::max(s.value_max, 1.0);
    s.fit_request = 0;
  }
  float time_step = 0, value_step = 0;
  if (s.snap) {
    time_step = 0.01f;
    value_step = core::DragSpeedForValue(float(hi_limit - lo_limit));
    if (h > 1) {
      // One step per image frame, 0.125 for 8 frames, and in time one step per sprite-sheet frame
      // when their number is known.
      value_step = 1.0f / float(h);
      if (frame_count > 0) time_step = 1.0f / float(frame_count);
    }
  }
  plot::PlotPoint p{};
  if (plot::BeginPlot("##postfx_curve_plot", ImVec2(640 * dpi, 360 * dpi),
                      plot::kPlotNoTitle | plot::kPlotNoLegend | plot::kPlotNoMenus | plot::kPlotNoBoxSelect)) {
    plot::SetupAxes("Animation Time", h > 1 ? "Runs Through the Image's Frames" : parameter.label);
    plot::SetupAxisLinks(plot::kAxisX, &s.time_min, &s.time_max);
    plot::SetupAxisLinks(plot::kAxisY, &s.value_min, &s.value_max);
    plot::SetupAxisLimitsConstraints(plot::kAxisX, 0, 1);
    plot::SetupAxisLimitsConstraints(plot::kAxisY, lo_limit, hi_limit);
    // Uncurved nodes get fresh handles each frame before the line is drawn, as a curved neighbour
    // makes it use them. Curved nodes keep the handles the user has set.
    for (int32_t i = 0; i < curve->count; ++i)
      if (!Curved(curve->nodes[i])) UpdatePostEffectCurveHandles(curve, i);
    const plot::PlotRect view = plot::GetPlotLimits();
    // With the frame count also as the last argument, the strong lines mark whole runs through the
    // image.
    if (h > 1) DrawFrameGridLines(h, true, view.y.min, view.y.max, view.x.min, view.x.max, h);
    if (frame_count > 1) DrawFrameGridLines(frame_count, false, view.x.min, view.x.max, view.y.min, view.y.max, 0);
    PlotPostEffectCurve(curve, s.line);
    plot::PushPlotClipRect();
    plot::GetPlotDrawList()->AddLine(plot::PlotToPixels(time, lo_limit), plot::PlotToPixels(time, hi_limit),
                                     s.time_marker, 1);
    plot::PopPlotClipRect();
    // Found anew each frame; the context menu at the end of the frame takes it over when it opens.
    s.hovered_node = -1;
    bool any_tool = false;
    for (int32_t i = 0; i < curve->count; ++i) {
      PostEffectCurveNode &node = curve->nodes[i];
      double x = node.time, y = node.value;
      bool clicked = false, hovered = false, held = false;
      // The drag works on copies, so the node takes the new position only through the snapping and
      // limits below.
      plot::DragPoint(i, &x, &y, s.node, 5, plot::kDragDelayed, &clicked, &hovered, &held);
      if (hovered || held) {
        any_tool = true;
        s.hovered_node = i;
        plot::GetPlotDrawList()->AddCircleFilled(plot::PlotToPixels(node.time, node.value), 5, s.hovered);
        if (h < 2)
          ImGui::SetTooltip("Value: %.3f, Time: %.3f", node.value, node.time);
        else
          ImGui::SetTooltip("Frame: %i / %i, Runs: %.3f, Time: %.3f",
                            int(PostEffectImageFrameAt(node.value, uint32_t(h))) + 1, h, node.value, node.time);
      }
      if (held) {
        // The first node keeps its time and moves only in value. The others stay between their
        // neighbours, so the nodes remain in time order and a drag never changes an index.
        if (i != 0) {
          const double before = curve->nodes[i - 1].time;
          const double after = i + 1 < curve->count ? curve->nodes[i + 1].time : 1.0;
          node.time = SnapAndClamp(x, time_step, 0, before, after);
        }
        const float value = SnapAndClamp(y, value_step, lo_limit, lo_limit, hi_limit);
        // The handles move by the same amount as the node after snapping, each clamped on its own:
        // with a limit of 1, a node going from 0.5 to 0.7 takes a handle at 0.9 to 1.
        if (Curved(node)) {
          const float d = value - node.value;
          node.in_handle = float(std::clamp(double(node.in_handle + d), lo_limit, hi_limit));
          node.out_handle = float(std::clamp(double(node.out_handle + d), lo_limit, hi_limit));
        }
        node.value = value;
        changed = true;
      }
      // Comes after the node's own move, so its handles are placed from the new position in the
      // same frame.
      if (Curved(node)) changed |= DrawPostEffectCurveHandles(curve, i, parameter, value_step, s.handle, s.handle_line);
    }
    // Read while the plot is still open; the context menu needs it after EndPlot.
    p = plot::GetPlotMousePos();
    // A double click on an existing node must not add another on top of it, hence the any_tool
    // test.
    if (!any_tool && plot::IsPlotHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      const float t = SnapAndClamp(p.x, time_step, 0, 0, 1);
      const float v = SnapAndClamp(p.y, value_step, lo_limit, lo_limit, hi_limit);
      changed |= InsertPostEffectCurveNode(curve, t, v) >= 0;
    }
    plot::EndPlot();
    changed |= DrawPostEffectCurveContextMenu(curve, parameter, p.x, p.y, &s);
  }
  ImGui::EndPopup();
  return changed;
}

}  // namespace emb_editor
