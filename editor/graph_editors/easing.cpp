// The curve editor's easing functions, the easing preview tooltip and the
// oscillator popup.
#include <cmath>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "history/history.h"
#include "ui/plot.h"

namespace emb_editor {

// Computes eased values from 0..1 time, animates them in a tooltip and edits a graph's oscillator
// settings in a popup. DrawEasingTooltip advances a clock held in the editor's shared graph state,
// feeds it through EvaluateEasing and moves a dot by the result. OscillatorPopup stands apart from
// those two: it writes straight into the graph, records each edit in the history and refreshes the
// graph at the end of every frame it is open.
double EvaluateEasing(Editor *, uint32_t type, double x) {
  switch (type) {
    case 0: return 0;
    case 4: return x * x * x;
    case 5: return 1 - (1 - x) * (1 - x) * (1 - x);
    // The halves meet at 0.5 and mirror each other: x = 0.25 gives 0.0625 and x = 0.75 gives
    // 0.9375.
    case 6: return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
    case 17: return x * x * (3 - 2 * x);
    // Fast at both ends and flat in the middle: 0.25 gives 0.375, 0.5 gives 0.5 and 0.75 gives
    // 0.625.
    case 18: return x < 0.5 ? (2 - 2 * x) * x : 2 * (x - 0.5) * (x - 0.5) + 0.5;
    default: return x;
  }
}

void DrawEasingTooltip(Editor *editor, uint32_t type) {
  GraphEditors &g = editor->graph_editors;
  g.easing_clock_ms += editor->period_ms;
  // Subtracting, rather than setting to zero, carries the overshoot into the next one-second loop:
  // 1010 becomes 10.
  if (g.easing_clock_ms > 1000) g.easing_clock_ms -= 1000;
  const double t = g.easing_clock_ms / 1000.0;
  // Type 0 evaluates to a constant 0, which would freeze the dot at the left edge, so it gets the
  // plain time instead.
  const double x = type != 0 ? EvaluateEasing(editor, type, t) : t;
  plot::PushStyleVar(plot::kStylePlotPadding, ImVec2(0, 0));
  plot::PushStyleColor(plot::kColourPlotBg, ImGui::GetColorU32(ImGuiCol_FrameBg));
  if (plot::BeginPlot("##easing_tooltip", ImVec2(200, 100), plot::kPlotCanvasOnly | plot::kPlotNoInputs)) {
    plot::SetupAxes("Time", "Value", plot::kAxisNoDecorations, plot::kAxisNoDecorations);
    plot::SetupAxisLimits(plot::kAxisX, 0, 1, plot::kCondOnce);
    plot::SetupAxisLimits(plot::kAxisY, 0, 1, plot::kCondOnce);
    if (type < core::kEasingPreviewTypes) {
      const std::vector<core::EasingPoint> &points = editor->graph_tables.easing_previews[type];
      if (!points.empty()) {
        std::vector<float> xs(points.size()), ys(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
          xs[i] = points[i].x;
          ys[i] = points[i].y;
        }
        plot::PlotLine("##oscillator_line", xs.data(), ys.data(), int32_t(xs.size()),
                       ImGui::GetColorU32(ImVec4(1, 1, 1, 0.5f)), 3);
      }
    }
    // The eased value drives the horizontal position at a fixed height, so the dot shows speed and
    // does not follow the curve.
    double px = x, py = 0.5;
    plot::DragPoint(0xFFFF, &px, &py, IM_COL32_WHITE, 5, plot::kDragNoFit | plot::kDragNoInputs);
    plot::EndPlot();
  }
  // The pops stay outside the BeginPlot block because the pushes happen even when no plot is
  // drawn.
  plot::PopStyleColor();
  plot::PopStyleVar();
}

void OscillatorPopup(Editor *editor, emb_graph *graph) {
  if (!graph || !ImGui::BeginPopup("oscillator_popup")) return;
  GraphEditorState *state = editor->graph_editors.current;
  emb_effect_descriptor *owner = state ? state->owner : nullptr;
  // Called straight after each widget. The edit hook runs even without an owner; only the history
  // entry needs one.
  auto record = [&](const char *key) {
    if (editor->OnPropertyEdited(4, 1, graph) && owner)
      RecordOscillatorChange(editor->history, owner, graph, key, "", "");
  };
  bool on = (graph->flags & embGraphFlag_oscillator) != 0;
  if (ImGui::Checkbox("Enable Oscillator", &on)) {
    graph->flags = on ? (graph->flags | embGraphFlag_oscillator) : (graph->flags & ~uint32_t(embGraphFlag_oscillator));
  }
  record("enable_oscillator");
  editor->ShowToolTip(519, false);
  ImGui::BeginDisabled(!on);
  struct Field {
    const char *label;
    float *value;
    float min, max;
    const char *key;
  };
  // Equal limits mean an unbounded drag, so the clamp flag is passed only for amplitude and
  // vertical offset.
  const Field fields[] = {
      {"Frequency", &graph->oscillator_frequency, 0, 0, "oscillator_frequency"},
      {"Amplitude", &graph->oscillator_amplitude, -0.5f, 0.5f, "oscillator_amplitude"},
      {"Offset X", &graph->oscillator_offset_x, 0, 0, "oscillator_offset_x"},
      {"Offset Y", &graph->oscillator_offset_y, 0, 99999, "oscillator_offset_y"},
  };
  for (const Field &f : fields) {
    ImGui::SetNextItemWidth(150);
    ImGui::DragFloat(f.label, f.value, 0.001f, f.min, f.max, "%.3f",
                     f.min != f.max ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None);
    record(f.key);
  }
  GraphEditors &g = editor->graph_editors;
  for (int i = 0; i < 100; ++i) {
    const float x = float(i) / 100.0f;
    g.oscillator_x[i] = x;
    // The wave is centred on 0.5: amplitude 0.5 with no vertical offset spans 0 to 1.
    g.oscillator_y[i] = std::sin((x + graph->oscillator_offset_x) * graph->oscillator_frequency * emb_oscillator_turn) *
                            graph->oscillator_amplitude +
                        0.5f + graph->oscillator_offset_y;
  }
  if (editor->fonts[kFontGraph]) ImGui::PushFont(editor->fonts[kFontGraph], 0.0f);
  if (plot::BeginPlot("##Oscillator", ImVec2(300, 150), plot::kPlotCanvasOnly)) {
    plot::SetupAxes("Frequency", "Amplitude", plot::kAxisNoLabel | plot::kAxisNoTickLabels, plot::kAxisNoLabel);
    plot::SetupAxisLimitsConstraints(plot::kAxisX, 0, 1);
    plot::SetupAxisLimits(plot::kAxisY, 0, 1.2, plot::kCondOnce);
    plot::PlotLine("##oscillator_line", g.oscillator_x, g.oscillator_y, 100, ImGui::GetColorU32(ImGuiCol_PlotLines), 1);
    plot::EndPlot();
  }
  emb__update_graph_oscillator(graph);
  if (editor->fonts[kFontGraph]) ImGui::PopFont();
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

}  // namespace emb_editor
