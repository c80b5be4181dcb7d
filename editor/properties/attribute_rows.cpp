// The emitter attribute rows (area size, arc, splatter, emission range and
// angles, the emitter's rotation and translation over time), the emission
// distribution and layout, and the spawn-rate rows (base rate or a single
// shot's amount, variation, distance-driven extra spawns). Particle and
// ribbon emitters share them; the graphs are the selected emitter's.
#include <algorithm>

#include "graphs/graphs_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "properties/emitter_rows_internal.h"
#include "ui/theme.h"

namespace emb_editor {

namespace {

// The rows work in two ways. Graph rows hand their label, name, limits and format to
// DrawEmitterGraphRow, which draws them for the emitter's graph. The other rows edit the emitter's
// property or spawn record in place, then pass the change to the history and refresh calls. Each
// row returns the screen rectangle it covered. These two constants are the shared limits: kAngle
// allows three full turns either way (3 x 360 = 1080), and kFar bounds sizes and translations.
constexpr float kAngle = 1080.0f;
constexpr float kFar = 99999.0f;

// Upper limit in degrees for both arc rows, read from the emission type at each draw: an ellipse
// gets 0 to 180, every other type 0 to 359.
float ArcMaximum(emb_effect_descriptor *d) { return EmissionTypeOf(d) == embEmissionType_ellipse ? 180.0f : 359.0f; }

}  // namespace

// Text after ## in a label is not displayed but counts towards the ImGui ID, so it keeps equal
// captions apart. The line length row below passes the same "emitterheight" name as the height
// row, so a change to that string concerns both.
EMB_EMITTER_GRAPH_ROW(DrawEmitterWidthRow, "Emitter Width##base", "emitterwidth", 25, 1, 0.01f, 0, kFar, "%.2f", 1, 1)
EMB_EMITTER_GRAPH_ROW(DrawEmitterHeightRow, "Emitter Height##base", "emitterheight", 26, 1, 0.01f, 0, kFar, "%.2f", 1,
                      1)
EMB_EMITTER_GRAPH_ROW(DrawEmitterDepthRow, "Emitter Depth##base", "emitterdepth", 27, 1, 0.01f, 0, kFar, "%.2f", 1, 1)
EMB_EMITTER_GRAPH_ROW(DrawEmitterLineLengthRow, "Line Length##base", "emitterheight", 24, 1, 0.01f, 0, kFar, "%.2f", 1,
                      0)
EMB_EMITTER_GRAPH_ROW(DrawSplatterRow, "Splatter##base", "propertysplatter", 40, 1, 0.01f, 0, kFar, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawEmissionPitchRow, "Emission Pitch##base", "emissionpitch", 23, 1, 0.5f, -kAngle, kAngle,
                      "%.1f", 1, 2)
EMB_EMITTER_GRAPH_ROW(DrawEmissionYawRow, "Emission Yaw##base", "emissionyaw", 23, 1, 0.5f, -kAngle, kAngle, "%.1f", 1,
                      2)
EMB_EMITTER_GRAPH_ROW(DrawEmitterTransformRollRow, "Emitter Angle Roll##emitter", "emitterroll", 21, 1, 0.5f, -kAngle,
                      kAngle, "%.1f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawEmitterTransformPitchRow, "Emitter Angle Pitch##emitter", "emitterpitch", 21, 1, 0.5f,
                      -kAngle, kAngle, "%.1f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawEmitterTransformYawRow, "Emitter Angle Yaw##emitter", "emitteryaw", 21, 1, 0.5f, -kAngle,
                      kAngle, "%.1f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawEmitterTranslateXRow, "Translate X##emitter", "keyframeemittertranslatex", 47, 1, 0.01f,
                      -kFar, kFar, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawEmitterTranslateYRow, "Translate Y##emitter", "keyframeemittertranslatey", 48, 1, 0.01f,
                      -kFar, kFar, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawEmitterTranslateZRow, "Translate Z##emitter", "keyframeemittertranslatez", 49, 1, 0.01f,
                      -kFar, kFar, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawVariationAmountRow, "Spawn Rate Variation##variation", "varamount", 72, 1, 1.0f, 0,
                      9999999.0f, "%.0f", 1, 0)

PropertyRect DrawArcSizeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                            emb_vector<GraphEditEvent> *graph_edits) {
  // Built on every call rather than as a static constant, because its maximum depends on the
  // emitter. A switch to or from the ellipse type changes the limit at the next draw.
  const EmitterGraphRow r = {"Arc Size##property", "arcsize", 39, 1, 0.1f, 0, ArcMaximum(d), "%.1f", 2, 1};
  return DrawEmitterGraphRow(row, editor, d, graph_edits, r);
}

PropertyRect DrawArcOffsetRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                              emb_vector<GraphEditEvent> *graph_edits) {
  // The offset has the same maximum as the arc size but is limited on its own; the sum of the two
  // is not considered here.
  const EmitterGraphRow r = {"Arc Offset##property", "arcoffset", 38, 1, 0.1f, 0, ArcMaximum(d), "%.1f", 1, 1};
  return DrawEmitterGraphRow(row, editor, d, graph_edits, r);
}

PropertyRect DrawEmissionRangeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                  emb_effect_descriptor *d, emb_vector<GraphEditEvent> *graph_edits) {
  static constexpr EmitterGraphRow kRow = {"Emission Range##base", "emissionrange", 22, 1, 0.5f, 0, 360, "%.1f", 2, 2};
  // The dial turns with the roll the effect and the emitter start with.
  float offset = 0;
  // Only the first node of each graph counts, so later keyframes do not turn the dial. A null
  // result adds nothing: an effect starting at 30 and an emitter at 15 give 45, and the emitter
  // alone gives 15.
  for (emb_effect_descriptor *owner : {effect, d})
    if (const float *roll = emb__graph_first_node_value(DescriptorGraph(editor, owner, 94))) offset += *roll;
  // The other rows omit the trailing arguments; here they are spelled out because the dial offset
  // comes last. The offset is passed beside the row and leaves its 0 to 360 range unchanged.
  return DrawEmitterGraphRow(row, editor, d, graph_edits, kRow, nullptr, kRowGraphType, kGraphRowRefreshByType, offset);
}

PropertyRect DrawEmissionDistributionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  bool hovered = false;
  // The combo gets the address of the field itself, and reports through the last argument whether
  // the pointer is over it.
  PropertyCombo(editor, emitter, InSearchResults(row), "Emission Distribution", "emission_distribution",
                &props->emission_distribution, &hovered);
  // The flag is only raised, never cleared, so a row without hover does not undo what another row
  // asked for in the same frame.
  if (hovered) editor->frame.show_emission_widget = 1;
  return LastItemRect();
}

PropertyRect DrawEmissionStepsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  static const char *const kLayouts[] = {"Fan", "Ring", "Cap"};
  // Taken before the first item, since the returned rectangle has to begin at the combo and not at
  // the divisions row drawn last.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetNextItemWidth(150);
  // Keeps the index inside the three names: a stored 5 is shown as Cap. The stored value itself is
  // not changed by this.
  const uint32_t layout = std::min<uint32_t>(emb__get_emission_layout(props), 2);
  const bool open = ImGui::BeginCombo(SearchLabel(row, "Emission Layout").c_str(), kLayouts[layout]);
  // While the list is open the pointer is usually over the popup and not the combo, so an open
  // list counts as hovered and keeps the emission widget visible.
  bool hovered = open || ImGui::IsItemHovered();
  if (open) {
    for (uint32_t i = 0; i < 3; ++i) {
      const bool selected = i == layout;
      // Picking the layout already shown is ignored, which avoids a history entry and a refresh
      // for no change.
      if (ImGui::Selectable(kLayouts[i], selected) && !selected) {
        // The new layout is stored first, so the history entry and the refresh that follow run
        // with the value in place.
        emb__set_emission_layout(props, i);
        RecordPropertyChange(editor->history, emitter, "emission_layout", "Emission Layout", kLayouts[i], -1);
        editor->OnPropertyEdited(int32_t(editor->GetEditRefreshKind("emission_layout")), 2, nullptr);
      }
      if (selected) ImGui::SetItemDefaultFocus();
    }
    // ImGui requires EndCombo only when BeginCombo returned true, hence its place inside the
    // branch.
    ImGui::EndCombo();
  }
  editor->ShowToolTip(231);
  // The cast treats the memory starting at emission_distribution as an emb_distribution_steps. The
  // fields from there on must keep the order and types of that struct; moving them would make this
  // row edit the wrong values.
  DivisionsJitterRow(editor, emitter, InSearchResults(row), "Emission", "emission",
                     reinterpret_cast<emb_distribution_steps *>(&props->emission_distribution), &hovered);
  if (hovered) editor->frame.show_emission_widget = 1;
  const PropertyRect last = LastItemRect();
  return PropertyRect{start.x, start.y, last.max_x, last.max_y};
}

PropertyRect DrawBaseAmountRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                               emb_vector<GraphEditEvent> *graph_edits) {
  static constexpr EmitterGraphRow kRow = {
      "Base Spawn Rate##base", "basespawnrate", 52, 1, 1.0f, 0, 9999999.0f, "%.2f", 1, 0};
  emb_spawn_controls *spawn = SpawnOf(d);
  // A null editor or spawn record also takes this path, leaving that case to DrawEmitterGraphRow.
  // The flags are read only once the spawn record is known to exist.
  if (!editor || !spawn || !(d->property_flags & embPropertyFlag_single))
    return DrawEmitterGraphRow(row, editor, d, graph_edits, kRow);
  // A single shot has no rate over time: the rate graph gives way to the
  // number of particles of the shot.
  PushDisabledStyle();
  emb_str64 button;
  button.Setf("\uF3DF%s0", SearchId(row, "singleamount").c_str());
  // The result is dropped, so a click does nothing; the button only fills the graph's place in the
  // disabled style.
  ImGui::Button(button.c_str());
  // Must be read before the next item is submitted, because it describes the last item; it is
  // joined with the drag field's rectangle at the end.
  const PropertyRect first = LastItemRect();
  PopDisabledStyle();
  editor->ShowToolTipIf(54, true);
  ImGui::SameLine(0, -1);
  ImGui::SetNextItemWidth(150);
  // The amount is edited as a raw 32-bit unsigned number over its full range, up to 4294967295, so
  // the field must stay 32 bits wide.
  DragUIntWithHistory(editor->history, d, "spawn_amount", SearchLabel(row, "Single Spawn Amount##base").c_str(),
                      reinterpret_cast<uint32_t *>(&spawn->spawn_amount), 1.0f, 0, 4294967295u, "");
  const PropertyRect last = LastItemRect();
  editor->ShowToolTip(53);
  return SpanRects(first, last);
}

PropertyRect DrawSpawnDistanceSpacingRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  ImGui::SetNextItemWidth(150);
  // The format follows the value held before this drag: 0 reads "Off", 0.25 reads "0.250".
  ImGui::DragFloat(SearchLabel(row, "Spawn Distance Spacing##base").c_str(), &props->spawn_distance_spacing, 0.001f,
                   0.0f, 99999.0f, props->spawn_distance_spacing > 0 ? "%.3f" : "Off");
  const PropertyRect rect = LastItemRect();
  // Unlike the layout combo, this row records history only when OnPropertyEdited returns true. The
  // call follows the drag field directly, before the tooltip.
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, emitter, "spawn_distance_spacing", "", "", -1);
  editor->ShowToolTip(45);
  return rect;
}

PropertyRect DrawSpawnDistanceMaxRateRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  // A GPU emitter sizes its particle buffer from this rate.
  const float minimum = (emitter->emitter_flags & embEmitterFlag_run_on_gpu) ? 1.0f : 0.0f;
  ImGui::SetNextItemWidth(150);
  // AlwaysClamp also applies the limits to typed values, which ImGui otherwise lets through. An
  // edit on a GPU emitter therefore cannot end at 0, whereas other emitters can reach 0, shown as
  // "No limit".
  ImGui::DragFloat(SearchLabel(row, "Spawn Distance Max Rate##base").c_str(), &props->spawn_distance_max_rate, 1.0f,
                   minimum, 99999.0f, props->spawn_distance_max_rate > 0 ? "%.1f/s" : "No limit",
                   ImGuiSliderFlags_AlwaysClamp);
  const PropertyRect rect = LastItemRect();
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, emitter, "spawn_distance_max_rate", "", "", -1);
  editor->ShowToolTip(46);
  return rect;
}

}  // namespace emb_editor
