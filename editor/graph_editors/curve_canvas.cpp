// The curve editor's canvas: its toolbar, the plot with the curves of every
// slot, the tools of the active graph and the context menu.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/editor.h"
#include "graph_editors/curve_editor_internal.h"
#include "graphs/graph_sets_internal.h"
#include "library/cloning_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "ui/plot.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

constexpr char kIconReset[] = "\xef\x93\x95";  // U+F4D5
constexpr char kIconOscillator[] = "\xef\x99\x8f";  // U+F64F
constexpr char kIconCopy[] = "\xef\x93\x8c";  // U+F4CC
constexpr char kIconPaste[] = "\xef\x9a\x87";  // U+F687
constexpr char kIconSnap[] = "\xef\x97\xb5";  // U+F5F5
constexpr char kIconDrag[] = "\xef\x94\x8b";  // U+F50B
const ImVec4 kHighlight(0.86f, 0.31f, 0.02f, 0.53f);

struct EasingName {
  uint32_t type;
  const char *name;  // as the editor lists it
  const char *runtime_name;  // as the history describes it
};
// Also the list the easing combo offers, in this order. Types 1 to 3 and 13 to 15 have no row,
// which is why Toolbar folds them into 4, 5 and 6 before it looks up the current name.
const EasingName kEasingNames[] = {
    {0, "Constant", "Constant"},
    {4, "In Cubic", "Ease In Quad"},
    {5, "Out Cubic", "Ease Out Quad"},
    {6, "In Out Cubic", "Ease In Out Cubic"},
    {16, "Linear", "Linear"},
    {17, "Smooth Step", "Smooth Step"},
    {18, "Out In Cubic", "Ease Out In Cubic"},
};

// Returns null for a type without a row; the combo then shows an empty preview.
const EasingName *FindEasing(uint32_t type) {
  for (const EasingName &e : kEasingNames)
    if (e.type == type) return &e;
  return nullptr;
}

// A gap, the faint separator glyph and another gap.
void Divider(Editor *editor) {
  ImGui::SameLine();
  ui::StripSeparator(editor->dpi_factor);
  ImGui::SameLine();
}

// Works on the graph directly. For most edits the order is change the graph, record it in the
// history if the state has an owner, then notify the editor. An axis button can replace the
// current editor state, so the caller must fetch state and graph again afterwards.
void Toolbar(Editor *editor, GraphEditorState *state, emb_graph *g) {
  GraphEditors &ge = editor->graph_editors;
  const float scale = editor->dpi_factor;
  ui::PushFlatLook(ImVec2(0, 6));
  if (ImGui::Button(kIconReset, ImVec2(30 * scale, 0))) {
    // The reset happens with or without an owner, but only an owned graph gets a history entry and
    // property notifications. OnPathEdited runs in both cases.
    emb__reset_graph_nodes(g, 0, g->value_range_class, true);
    if (state->owner) {
      RecordCurveEdit(editor, state, kGraphReset, nullptr);
      editor->OnPropertyEdited(3, 2, g);
      editor->OnColorGraphEdited(g);
    }
    editor->OnPathEdited(state, state->path, true);
  }
  editor->ShowToolTip(492, false);
  ImGui::SameLine();
  // With easing type 0 both the oscillator button and the Bezier checkbox are disabled, and their
  // tooltips switch to a different text.
  const bool constant = g->easing_type == 0;
  ImGui::BeginDisabled(constant);
  if (ImGui::Button((std::string(kIconOscillator) + "##configure_oscillator").c_str()))
    ImGui::OpenPopup("oscillator_popup");
  ImGui::EndDisabled();
  editor->ShowToolTip(constant ? 495 : 494, false);
  ui::PopFlatLook();
  const bool curve_graph = IsCurveGraph(g);
  if (!curve_graph) {
    // Folds the types missing from kEasingNames into ones it lists, so type 13 becomes 4 and shows
    // as "In Cubic". This runs whenever the toolbar is drawn for a graph that is not a curve
    // graph, and writes the graph without a history entry.
    if (g->easing_type == 1 || g->easing_type == 13) g->easing_type = 4;
    if (g->easing_type == 2 || g->easing_type == 14) g->easing_type = 5;
    if (g->easing_type == 3 || g->easing_type == 15) g->easing_type = 6;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150);
    const EasingName *current = FindEasing(g->easing_type);
    if (ImGui::BeginCombo("Easing", current ? current->name : "")) {
      for (const EasingName &e : kEasingNames) {
        const bool selected = e.type == g->easing_type;
        if (ImGui::Selectable(e.name, selected) && !selected) {
          // The new type is stored first, because both the history call and
          // emb__update_graph_easing receive the graph and not the type number.
          g->easing_type = e.type;
          if (state->owner)
            RecordOscillatorChange(editor->history, state->owner, g, "easing_type", "sampling type", e.runtime_name);
          emb__update_graph_easing(g);
          editor->OnPropertyEdited(4, 2, g);
        }
        if (selected) ImGui::SetItemDefaultFocus();
        if (ImGui::IsItemHovered() && ImGui::BeginTooltip()) {
          DrawEasingTooltip(editor, e.type);
          ImGui::EndTooltip();
        }
      }
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(constant);
    bool bezier = (g->flags & embGraphFlag_bezier) != 0;
    if (ImGui::Checkbox("Enable Bezier", &bezier))
      g->flags = bezier ? (g->flags | embGraphFlag_bezier) : (g->flags & ~uint32_t(embGraphFlag_bezier));
    // The checkbox has already written the flag at this point. The result of this call decides
    // whether the change is recorded and the easing updated.
    if (editor->OnPropertyEdited(4, 1, nullptr)) {
      if (state->owner) RecordOscillatorChange(editor->history, state->owner, g, "use_bezier_sampling", "", "");
      emb__update_graph_easing(g);
    }
    ImGui::EndDisabled();
    editor->ShowToolTip(constant ? 497 : 496, false);
  }
  ui::PushFlatLook(ImVec2(0, 6));
  if (state->owner) {
    Divider(editor);
    if (ImGui::Button((std::string(kIconCopy) + "##drag_graph_copy").c_str())) {
      // The clipboard keeps the type beside the nodes, since the paste button needs it to decide
      // whether the target graph may take them.
      emb__copy_graph(g, &ge.clipboard, false);
      ge.clipboard_type = g->type;
      ge.clipboard_filled = 1;
    }
    // ImGui attaches a drag source to the last submitted item, so this block has to stay directly
    // behind the copy button.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover |
                                   ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
      GraphDragPayload payload;
      // The payload names the owner by path hash and editor id. ImGui copies the bytes in
      // SetDragDropPayload, so the local struct may go out of scope; a long title is cut to the
      // size of its array.
      payload.owner_path_hash = state->owner->path_hash;
      payload.owner_editor_id = state->owner->editor_id;
      payload.graph = state->slots[state->active_slot];
      std::snprintf(payload.title, sizeof payload.title, "%s", state->title ? state->title : "");
      ImGui::SetDragDropPayload("dragging_graph", &payload, sizeof payload);
      ImGui::Text("%s  %s graph of %s", kIconDrag, state->title, state->owner->name.data);
      ImGui::EndDragDropSource();
    }
    editor->ShowToolTip(502, false);
    ImGui::SameLine();
    const bool compatible = ge.clipboard_filled && GraphPasteCompatible(ge.clipboard_type, g->type);
    // Remembers where the paste button starts, so that an invisible button of the same size can be
    // laid over it for the tooltips, including the one for an incompatible clipboard.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!compatible);
    const bool paste = ImGui::Button((std::string(kIconPaste) + "##paste_graph").c_str());
    ImGui::EndDisabled();
    const ImVec2 size = ImGui::GetItemRectSize();
    if (paste && compatible) {
      emb__copy_graph(&ge.clipboard, g, false);
      // The clipboard may hold a graph of another type from the same paste group, so the nodes are
      // brought within the target's limits before the change is recorded and announced.
      emb__clamp_graph_nodes(g);
      RecordCurveEdit(editor, state, kGraphPasted, nullptr);
      editor->OnPropertyEdited(4, 2, g);
      editor->OnColorGraphEdited(g);
    }
    ImGui::SetCursorScreenPos(at);
    ImGui::SetNextItemAllowOverlap();
    ImGui::InvisibleButton("##paste_graph_invis", size);
    if (compatible)
      editor->ShowToolTip(503, false);
    else if (ge.clipboard_filled)
      editor->ShowToolTip(504, false);
  }
  if (state->slot_count > 1) {
    Divider(editor);
    static const char *kAxes[3] = {"X", "Y", "Z"};
    // At most three slots get a button, matching the three axis names.
    for (uint32_t k = 0; k < state->slot_count && k < 3; ++k) {
      if (k) ImGui::SameLine();
      const bool active = k == state->active_slot;
      if (active) ImGui::PushStyleColor(ImGuiCol_Button, kHighlight);
      const bool clicked = ImGui::Button(kAxes[k]);
      if (active) ImGui::PopStyleColor();
      if (clicked && !active) {
        // The graph types of the slots are consecutive: if slot 0 has type 43, clicking Z switches
        // to 45. The first type is read before the switch, because the switch may replace the
        // state, which is then fetched again.
        const uint32_t first = state->slots[0].type;
        state->active_slot = k;
        SwitchEditedGraph(editor, first + k);
        state = editor->graph_editors.current;
      }
    }
  }
  Divider(editor);
  if (ge.snap) ImGui::PushStyleColor(ImGuiCol_Button, kHighlight);
  // The button below may flip ge.snap between the push and the pop, so the old value decides
  // whether a colour has to be popped.
  const bool snap_on = ge.snap != 0;
  if (ImGui::Button(kIconSnap)) ge.snap = !ge.snap;
  if (snap_on) ImGui::PopStyleColor();
  ui::PopFlatLook();
  editor->ShowToolTip(state && state->angle_values ? 521 : 520, false);
}

// The initial view of a value range class: x from 0 to K, y from J to L.
struct InitialView {
  float k, j, l;
};
// Used once per state, on the frame that fits the view. Classes 0 to 15 span 4000 along x, and
// every other class spans 1.
InitialView InitialViewOf(uint32_t value_range_class) {
  switch (value_range_class) {
    case 0:
    case 10: return {4000, 0, 5};
    case 1: return {4000, 0, 1};
    case 2:
    case 7: return {4000, -5, 5};
    case 3:
    case 4:
    case 5: return {4000, 0, 7};
    case 6: return {4000, 0, 3};
    case 8: return {4000, 0, 3000};
    case 9: return {4000, 0, 2500};
    case 11:
    case 12:
    case 14: return {4000, -10, 10};
    case 13:
    case 15: return {4000, 0, 10};
    case 16:
    case 20:
    case 26:
    case 27:
    case 28:
    case 36: return {1, 0, 5};
    case 17: return {1, 0, 200};
    case 18: return {1, 0, 100};
    case 21:
    case 22: return {1, -2.5f, 5};
    case 23:
    case 29: return {1, -76, 76};
    case 30: return {1, -10, 10};
    case 33: return {1, -100, 100};
    case 34: return {1, -1, 1};
    case 35: return {1, 0, 1.4f};
    case 37: return {1, -20, 20};
    case 40: return {1, -1, 1.5f};
    default: return {1, 0, 1};
  }
}

// The factor by which the drawn curve is multiplied; it swings around 0.5 plus the vertical
// offset. With amplitude 0.5 and no offsets it starts at 0.5 for t = 0 and moves between 0 and 1.
double OscillatorFactor(const emb_graph *g, double t) {
  return std::sin((t + g->oscillator_offset_x) * g->oscillator_frequency * double(emb_oscillator_turn)) *
             g->oscillator_amplitude +
         0.5 + g->oscillator_offset_y;
}

void PlotLineOf(const char *id, const emb_graph_node *a, const emb_graph_node *b, ImU32 colour) {
  const double xs[2] = {a->frame, b->frame}, ys[2] = {a->value, b->value};
  plot::PlotLine(id, xs, ys, 2, colour, 2, plot::kLineNoFit);
}

// Draws each pair of neighbouring nodes as its own line of 101 samples. The buffers belong to the
// slot and are cleared for every segment, so PlotLine must be finished with the data when it
// returns.
void SampledCurve(Editor *editor, uint32_t slot, emb_graph *g, uint32_t type, bool active_slot) {
  GraphEditors &ge = editor->graph_editors;
  const ImU32 colour = SlotColour(editor, slot);
  // A packed colour of 0 has zero alpha, so the helper line is meant to show for the active slot
  // only.
  const ImU32 second = active_slot ? ge.style.connecting_line : 0;
  const bool oscillating = OscillatorActive(g);
  const bool bezier = IsCurveGraph(g) || (g->flags & embGraphFlag_bezier);
  const uint32_t n = emb__get_graph_node_count(g);
  std::vector<double> &x0 = ge.points_x[slot][0], &y0 = ge.points_y[slot][0];
  std::vector<double> &x1 = ge.points_x[slot][1], &y1 = ge.points_y[slot][1];
  for (uint32_t i = 1; i < n; ++i) {
    const emb_graph_node *p = emb__get_graph_node(g, i - 1), *c = emb__get_graph_node(g, i);
    x0.clear(), y0.clear(), x1.clear(), y1.clear();
    for (int k = 0; k <= 100; ++k) {
      const double m = k / 100.0;
      const double x = p->frame + (c->frame - p->frame) * m;
      const bool eased = type == 4 || type == 5 || type == 6 || type == 17 || type == 18;
      // Easing bends only the fraction used for the value; x still advances evenly with m. Types
      // outside this list use the plain fraction.
      const double l = eased ? EvaluateEasing(editor, type, m) : m;
      // Curve graphs drive the oscillator by x / 1000, so the wave runs on across nodes. Other
      // graphs use the eased fraction, so easing also speeds up or slows down the wave.
      const double h = oscillating ? OscillatorFactor(g, IsCurveGraph(g) ? x / 1000.0 : l) : 1.0;
      double y;
      if (bezier && type != 0) {
        // Cubic Bezier in the value alone: only the y of the two handles counts here, not their x.
        // With both nodes at 0, both handles at 4 and l = 0.5, the result is 1.5 + 1.5 = 3.
        y = (1 - l) * (1 - l) * (1 - l) * p->value + 3 * (1 - l) * (1 - l) * l * p->right_y +
            3 * (1 - l) * l * l * c->left_y + l * l * l * c->value;
        // Keeps the curve without the oscillator, to be drawn as a helper line next to the
        // multiplied one.
        if (oscillating) x1.push_back(x), y1.push_back(y);
      } else if (type == 0) {
        y = p->value;
      } else {
        y = p->value + (c->value - p->value) * l;
      }
      x0.push_back(x);
      y0.push_back(y * h);
    }
    plot::PlotLine("##bez", x0.data(), y0.data(), int32_t(x0.size()), colour, 2, plot::kLineNoFit);
    // Needed only where a node at either end is curved or has flag 1. For other segments the
    // straight connecting line from Curves already shows the shape.
    if ((emb__node_is_curved(p) || emb__node_is_curved(c) || (p->flags & 1) || (c->flags & 1)) && oscillating &&
        !x1.empty())
      plot::PlotLine("##bez2", x1.data(), y1.data(), int32_t(x1.size()), second, 2, plot::kLineNoFit);
  }
}

void Curves(Editor *editor, GraphEditorState *state) {
  GraphEditors &ge = editor->graph_editors;
  for (uint32_t s = 0; s < state->slot_count && s < 3; ++s) {
    emb_graph *g = SlotGraph(editor, *state, s);
    if (!g) continue;
    const bool active = s == state->active_slot;
    const uint32_t n = emb__get_graph_node_count(g);
    const ImU32 connecting = active ? ge.style.connecting_line : 0;
    // Graphs other than curve graphs are drawn from their first two nodes here.
    auto connecting_line = [&] {
      if (n >= 2) PlotLineOf("##connecting_line", emb__get_graph_node(g, 0), emb__get_graph_node(g, 1), connecting);
    };
    if (IsCurveGraph(g)) {
      for (uint32_t i = 1; i < n; ++i) {
        const emb_graph_node *p = emb__get_graph_node(g, i - 1), *c = emb__get_graph_node(g, i);
        if (!(p->flags & 1) && !(c->flags & 1)) PlotLineOf("##connecting_line", p, c, connecting);
      }
      // Passing 16 leaves the fraction unchanged, so the shape of a curve graph comes from its
      // nodes and handles alone.
      SampledCurve(editor, s, g, 16, active);
      continue;
    }
    const uint32_t type = g->easing_type;
    // A constant graph has no curve between nodes; LastValueLines can still draw its value to the
    // right of the last node.
    if (type == 0) continue;
    // Without Bezier and oscillator a linear graph is exactly one straight line, so no sampling is
    // needed.
    if (type == 16 && !(g->flags & embGraphFlag_bezier) && !OscillatorActive(g)) {
      if (n >= 2)
        PlotLineOf("##linear_line", emb__get_graph_node(g, 0), emb__get_graph_node(g, 1), SlotColour(editor, s));
      continue;
    }
    connecting_line();
    SampledCurve(editor, s, g, type, active);
  }
}

// Continues each slot from its last node to the right edge of the plot. It waits until the view
// has been fitted, because the line's end depends on the visible limits.
void LastValueLines(Editor *editor, GraphEditorState *state, double node_max_frame) {
  if (!state->view_fitted) return;
  GraphEditors &ge = editor->graph_editors;
  const double right = plot::GetPlotLimits().x.max;
  for (uint32_t s = 0; s < state->slot_count && s < 3; ++s) {
    emb_graph *g = SlotGraph(editor, *state, s);
    const uint32_t n = g ? emb__get_graph_node_count(g) : 0;
    if (!n) continue;
    const emb_graph_node *last = emb__get_graph_node(g, n - 1);
    // Nothing to extend when the last node already sits at the end of the allowed range or the
    // visible area stops before it.
    if (!(last->frame < node_max_frame) || !(right > last->frame)) continue;
    const ImU32 colour = SlotColour(editor, s);
    if (OscillatorActive(g)) {
      std::vector<double> &xs = ge.points_x[s][0], &ys = ge.points_y[s][0];
      xs.clear(), ys.clear();
      // With the last node at 1000 and the right edge at 3000 the step is 20, giving 101 points
      // from 1000 to 3000. The slot's sample buffers are reused.
      const double step = (right - last->frame) / 100.0;
      for (int k = 0; k <= 100; ++k) {
        const double x = last->frame + step * k;
        xs.push_back(x);
        ys.push_back(OscillatorFactor(g, x / 1000.0) * last->value);
      }
      plot::PlotLine("##bez", xs.data(), ys.data(), int32_t(xs.size()), colour, 2, plot::kLineNoFit);
      const double lx[2] = {last->frame, right}, ly[2] = {last->value, last->value};
      plot::PlotLine("##connecting_line", lx, ly, 2, s == state->active_slot ? ge.style.connecting_line : 0, 2,
                     plot::kLineNoFit);
    } else {
      const double lx[2] = {last->frame, right}, ly[2] = {last->value, last->value};
      plot::PlotLine("##last_line", lx, ly, 2, colour, 2, plot::kLineNoFit | plot::kLineNoClip);
    }
  }
}

}  // namespace

// Two types are compatible when they fall into the same group, so the answer does not depend on
// their order. Types 16 and 17 are in groups 2 and 0 and do not match, while 17 and 25 do.
bool GraphPasteCompatible(uint32_t a, uint32_t b) {
  auto group = [](uint32_t t) -> int {
    if ((t >= 17 && t <= 19) || t == 25 || t == 26 || (t >= 33 && t <= 35) || (t >= 43 && t <= 45) ||
        (t >= 94 && t <= 96))
      return 0;
    // Types 70 and 53 lie inside the range 48 to 80 and must be tested before it; otherwise they
    // would join group 3 instead of matching only themselves.
    if (t == 70) return 1;
    if (t <= 16) return 2;
    if (t == 53) return 5;
    if (t >= 48 && t <= 80) return 3;
    if ((t >= 20 && t <= 24) || (t >= 27 && t <= 32) || (t >= 36 && t <= 42) || t == 46 || t == 47 ||
        (t >= 81 && t <= 93) || (t >= 97 && t <= 100))
      return 4;
    // Types above 100 belong to no group, and the ga >= 0 test below keeps them from matching even
    // each other.
    return -1;
  };
  const int ga = group(a);
  return ga >= 0 && ga == group(b);
}

// Draws the toolbar first, then the plot, then the context menu. Returns true on every path, also
// when no graph is being edited.
bool GraphEditor(Editor *editor) {
  GraphEditorState *state = editor->graph_editors.current;
  if (!state) return true;
  emb_graph *g = SlotGraph(editor, *state, state->active_slot);
  if (!g) return true;
  // Node limits bound the x axis and give the starting view; curve limits bound the y axis, as a
  // curve may be allowed to go further than its nodes.
  emb_graph_point node_min = emb__get_min_graph_values(g->value_range_class);
  emb_graph_point node_max = emb__get_max_graph_values(g->value_range_class);
  emb_graph_point curve_min = emb__get_min_curve_values(g->value_range_class);
  emb_graph_point curve_max = emb__get_max_curve_values(g->value_range_class);
  const char *value_label = state->value_axis;
  if (editor->selection.HasSelectedEmitter() && g->value_range_class == 33) {
    emb_effect_descriptor *emitter = editor->selection.GetSelectedEmitter();
    const emb_spawn_controls *spawn = emb__get_spawn_controls(emitter);
    // In this emitter setup the graph is edited over 0 to 1 on both axes, and the value axis takes
    // its alternate label if there is one.
    if (spawn && spawn->emission_type == 6 && (emitter->emitter_flags & 0x8000)) {
      node_min = curve_min = {0, 0};
      node_max = curve_max = {1, 1};
      if (state->alternate_value_axis) value_label = state->alternate_value_axis;
    }
  }
  Toolbar(editor, state, g);
  // The toolbar may have switched to another slot, so neither the state nor the graph from above
  // can be relied on.
  state = editor->graph_editors.current;
  if (!state) return true;
  g = SlotGraph(editor, *state, state->active_slot);
  if (!g) return true;
  OscillatorPopup(editor, g);
  // Requests the fit before the plot begins; the rectangle drawn further down supplies the area to
  // fit.
  if (!state->view_fitted) plot::SetNextAxesToFit();
  ImFont *font = editor->fonts[kFontGraph];
  if (font) ImGui::PushFont(font, 0.0f);
  if (plot::BeginPlot(state->plot_id && *state->plot_id ? state->plot_id : "##graph", ImVec2(-FLT_MIN, -FLT_MIN),
                      plot::kPlotNoTitle | plot::kPlotNoBoxSelect)) {
    plot::SetupAxes(state->time_axis, value_label);
    plot::SetupAxisLimits(plot::kAxisX, node_min.frame, node_max.frame, plot::kCondOnce);
    plot::SetupAxisLimits(plot::kAxisY, node_min.value, node_max.value, plot::kCondOnce);
    plot::SetupAxisLimitsConstraints(plot::kAxisX, node_min.frame, node_max.frame);
    plot::SetupAxisLimitsConstraints(plot::kAxisY, curve_min.value, curve_max.value);
    if (state->time_axis_on) LoopLengthLine(editor);
    // Marks the highest value a node can take when the curve range differs from the node range.
    if (emb__get_graph_curve_range_differs(g->value_range_class)) {
      double y = node_max.value;
      plot::DragLineY(30001, &y, editor->graph_editors.style.node_maximum_line, 2,
                      plot::kDragNoFit | plot::kDragNoInputs);
    }
    Curves(editor, state);
    if (IsCurveGraph(g))
      BezierHandles(editor);
    else if ((g->flags & embGraphFlag_bezier) && g->easing_type != 0)
      EasingHandles(editor);
    LastValueLines(editor, state, node_max.frame);
    NodeHandles(editor);
    if (!state->view_fitted) {
      const InitialView v = InitialViewOf(g->value_range_class);
      double x1 = 0, y1 = v.j, x2 = v.k, y2 = v.l;
      // Unlike the curves, this rectangle is submitted without a no-fit flag, so it sets the first
      // view: class 2 gives x from 0 to 4000 and y from -5 to 5. Setting view_fitted afterwards
      // leaves later zooming and panning alone.
      plot::DragRect(-1, &x1, &y1, &x2, &y2, IM_COL32(0, 0, 0, 255), plot::kDragNoInputs);
      state->view_fitted = 1;
    }
    // Read while the plot is still open, since the position is in plot coordinates; the menu
    // itself is drawn after the plot and its font are closed.
    const plot::PlotPoint mouse = plot::GetPlotMousePos();
    plot::EndPlot();
    if (font) ImGui::PopFont();
    GraphContextMenu(editor, state, mouse.x, mouse.y);
  } else if (font) {
    // The font was pushed before BeginPlot, so it also has to be popped when the plot is not
    // drawn.
    ImGui::PopFont();
  }
  return true;
}

}  // namespace emb_editor
