// The rows of what only ribbon emitters have: the ribbon emission type,
// segment count, generation type with its fixed angle and normal, surface
// orientation, relative position, width, noise displacement, lag behind the
// emitter and the graphs over the ribbon's length and lifetime.
#include <algorithm>
#include <cmath>

#include "properties/emitter_rows_internal.h"

namespace emb_editor {

// Restores unit length after one component was set, by keeping that component and scaling the
// other two, whose ratio and signs survive. With index 0 and (0.6, 0, 1) the others have length 1
// and must have length 0.8, giving (0.6, 0, 0.8). The index must be 0, 1 or 2.
void FixUnitVectorComponent(float v[3], int index) {
  v[index] = std::min(v[index], 1.0f);
  // The other two axes in cyclic order: index 1 gives 2 and 0.
  const int j = (index + 1) % 3, k = (index + 2) % 3;
  // The clamp above yields exactly 1 for anything at or beyond it, so the equality test is
  // reliable. A component of -1 needs no branch, because s becomes 0 and the other two end up 0
  // below.
  if (v[index] == 1.0f) {
    v[j] = v[k] = 0;
    return;
  }
  const float r = std::sqrt(v[k] * v[k] + v[j] * v[j]);
  // The squared length left for the other two components; the lower bound keeps a negative number
  // out of the square root.
  const float s = std::max(0.0f, 1.0f - v[index] * v[index]);
  // Two components near zero have no usable direction, and dividing by r would blow up, so the
  // remainder is split evenly and positively. For (0.6, 0, 0), s is 0.64 and both become the root
  // of 0.32, about 0.566.
  if (r < 0.0001f) {
    v[j] = v[k] = std::sqrt(s / 2);
  } else {
    // r was computed before either component changes, so both are scaled by the same factor.
    v[j] *= std::sqrt(s) / r;
    v[k] *= std::sqrt(s) / r;
  }
}

namespace {

// Looks at the direct parent only. A null descriptor, one without a parent, or one whose parent is
// not an effect gives false.
bool UserLocations(const emb_effect_descriptor *d) {
  const emb_effect_descriptor *parent = d ? d->parent : nullptr;
  return parent && parent->type == embDescriptorType_effect &&
         (parent->effect_flags & embEffectFlag_user_spawn_locations);
}

}  // namespace

PropertyRect DrawRibbonEmissionTypeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                       emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(d);
  if (!editor || !spawn) return PropertyRect{};
  // The offered types and their tooltips are matched by position, and the loop below runs over
  // exactly four, so a new type needs an entry in both arrays and a new count.
  static const uint32_t kTypes[] = {embEmissionType_point, embEmissionType_area, embEmissionType_ellipse,
                                    embEmissionType_cylinder};
  static const uint32_t kTooltips[] = {260, 261, 262, 263};
  uint32_t type = spawn->emission_type;
  // A stored type outside the list is previewed under the name of type 0, but the stored value
  // stays as it is until the user picks an entry.
  const bool listed = std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo(SearchLabel(row, "Emission Type").c_str(), EmissionTypeName(listed ? type : 0))) {
    for (uint32_t i = 0; i < 4; ++i) {
      const bool selected = kTypes[i] == type;
      // Choosing the entry that is already current does nothing, so no empty step enters the
      // history. The comparison uses the copy in type, which does not change while the list is
      // drawn.
      if (ImGui::Selectable(EmissionTypeName(kTypes[i]), selected) && !selected) {
        // The new value is stored before the change is recorded and the refresh is requested, the
        // order that the other rows writing their value here also keep.
        spawn->emission_type = kTypes[i];
        RecordPropertyChange(editor->history, d, "emission_type", "", "", -1);
        editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
      }
      editor->ShowToolTip(kTooltips[i]);
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  // LastItemRect describes the item submitted last, so it is read right after the combo closes and
  // before anything else is drawn.
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(259);
  return rect;
}

PropertyRect DrawRibbonOrientToSurfaceNormalRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                                emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  // The test has to come first because the call takes the address of a field of d.
  if (!d) return PropertyRect{};
  return CheckboxRow(row, editor, d, "ribbon_orient_to_surface_normal", "Orient to Surface Normal", &d->ribbon_flags,
                     embRibbonFlag_ribbon_orient_to_surface_normal, nullptr, 264);
}

PropertyRect DrawRibbonSegmentCountRow(PropertyRow *, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                       emb_vector<GraphEditEvent> *) {
  emb_ribbon_properties *ribbon = RibbonOf(d);
  if (!editor || !ribbon) return PropertyRect{};
  // The widget edits a copy, so an unrounded count never reaches the ribbon, whose buffer layout
  // depends on it. The row pointer is unused, and the label is therefore the same among the search
  // results.
  uint32_t count = ribbon->ribbon_segment_count;
  const uint32_t minimum = 32, maximum = 1024;
  ImGui::SetNextItemWidth(150);
  const bool edited = ImGui::DragScalar("Segment Count", ImGuiDataType_U32, &count, 32.0f, &minimum, &maximum);
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(440);
  // The buffers hold whole blocks of 32 segments.
  auto fit = [](uint32_t n) { return std::min<uint32_t>(std::max<uint32_t>(n - n % 32, 32), 1024); };
  // While the drag goes on, the rounded count is applied live without a history entry; the frame
  // in which the edit ends is left to the branch below. Rounding goes down to a multiple of 32 but
  // not under 32: 100 becomes 96, and 20 becomes 0 and then 32.
  if (edited && !ImGui::IsItemDeactivatedAfterEdit()) {
    ribbon->ribbon_segment_count = fit(count);
    emb__update_ribbon_buffer_layout(d);
    editor->OnPropertyEdited(kRefreshCopyAndRefreshPaused, 2, nullptr);
  }
  // Commits the edit as one history entry. Rounding a count that is already a multiple of 32 in
  // range changes nothing, so it does no harm if the live branch stored the value earlier. The
  // layout is updated again because it has to match the final count.
  if (editor->OnPropertyEdited(kRefreshRestart, 1, nullptr)) {
    ribbon->ribbon_segment_count = fit(count);
    RecordPropertyChange(editor->history, d, "ribbon_segment_count", "", "", -1);
    emb__update_ribbon_buffer_layout(d);
  }
  return rect;
}

PropertyRect DrawRibbonGenerationTypeRow(PropertyRow *, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_ribbon_properties *ribbon = RibbonOf(d);
  if (!editor || !ribbon) return PropertyRect{};
  // Names and tooltips are matched by position, and the count of 3 is passed to the combo
  // separately, so all of them change together.
  static const char *const kNames[] = {"Always Face Camera", "Fixed Angle", "Frenet Serret Frame"};
  static const uint32_t kTooltips[] = {443, 444, 445};
  PropertyRect rect{};
  // The buffer layout is recomputed only when the combo reports a change, after the new type has
  // been written through the pointer.
  if (NamedComboRow(nullptr, editor, d, "ribbon_shader_type", "Ribbon Compute Shader", kNames, 3, nullptr, 3,
                    &ribbon->ribbon_shader_type, "ribbon shader type", kRefreshRestart, 200, kTooltips, 0, &rect))
    emb__update_ribbon_buffer_layout(d);
  return rect;
}

PropertyRect DrawRibbonNoiseAlgorithmRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_ribbon_properties *ribbon = RibbonOf(d);
  if (!editor || !ribbon) return PropertyRect{};
  // Indexed by the stored value, so the order must not change. The list offers only values 2 and
  // 4, Simplex and Value, yet a ribbon that holds 1 still shows "White Noise" until another entry
  // is picked.
  static const char *const kNames[] = {"None", "White Noise", "Simplex", "Curl", "Value"};
  static const uint32_t kOffered[] = {2, 4};
  PropertyRect rect{};
  ImGui::SetNextItemWidth(150);
  // A value of 5 or more shows an empty preview instead of reading past the names.
  const char *preview = ribbon->ribbon_noise_algorithm < 5 ? kNames[ribbon->ribbon_noise_algorithm] : "";
  if (ImGui::BeginCombo(SearchLabel(row, "Noise Algorithm").c_str(), preview)) {
    for (uint32_t value : kOffered) {
      const bool selected = value == ribbon->ribbon_noise_algorithm;
      if (ImGui::Selectable(kNames[value], selected) && !selected) {
        ribbon->ribbon_noise_algorithm = value;
        RecordPropertyChange(editor->history, d, "ribbon_noise_algorithm", "noise algorithm", "", -1);
        editor->OnPropertyEdited(kRefreshCopy, 2, nullptr);
      }
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  rect = LastItemRect();
  editor->ShowToolTip(136);
  return rect;
}

PropertyRect DrawRibbonFixedAngleNormalRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                           emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_ribbon_properties *ribbon = RibbonOf(d);
  if (!editor || !ribbon) return PropertyRect{};
  // The three components are separate fields; the pointers let the loops below treat them as an
  // array.
  float *stored[3] = {&ribbon->ribbon_fixed_angle_normal_x, &ribbon->ribbon_fixed_angle_normal_y,
                      &ribbon->ribbon_fixed_angle_normal_z};
  const float before[3] = {*stored[0], *stored[1], *stored[2]};
  float normal[3] = {before[0], before[1], before[2]};
  ImGui::SetNextItemWidth(150);
  // ImGui hides the text after ## but uses it in the item's id, so the row looks the same in both
  // places while its copy among the search results gets an id of its own.
  const bool edited =
      ImGui::DragFloat3(InSearchResults(row) ? "Fixed Angle Normal##overtimesearch" : "Fixed Angle Normal##overtime",
                        normal, 0.01f, -1.0f, 1.0f, "%.2f");
  const PropertyRect rect = LastItemRect();
  if (edited) {
    // The normal stays a unit vector: the other two components follow the
    // one that was edited.
    for (int i = 0; i < 3; ++i)
      if (!(normal[i] == before[i])) {
        // The first component that differs from the stored one is taken as the edited one. From
        // (0, 1, 0) with y dragged to 0.6, y stays and x and z both become about 0.566.
        FixUnitVectorComponent(normal, i);
        // The correction has changed the other two components as well, so going on would mistake
        // them for edits of the user.
        break;
      }
    for (int i = 0; i < 3; ++i) *stored[i] = normal[i];
  }
  if (editor->OnPropertyEdited(kRefreshCopy, 0, nullptr)) {
    // One entry holds all three components, since editing one moves the others and undo has to
    // bring them back together. The fields were written above, so the snapshot sees the corrected
    // normal.
    HistoryEntry entry = MakeValueEntry(d);
    AppendSnapshotValue(d, &entry, "ribbon_fixed_angle_normal_x");
    AppendSnapshotValue(d, &entry, "ribbon_fixed_angle_normal_y");
    AppendSnapshotValue(d, &entry, "ribbon_fixed_angle_normal_z");
    RecordPreparedChange(editor->history, d, std::move(entry), "fixed angle normal", "%f, %f, %f", normal[0], normal[1],
                         normal[2]);
  }
  editor->ShowToolTip(446);
  return rect;
}

PropertyRect DrawRibbonRelativePositionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                           emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  if (!editor || !d) return PropertyRect{};
  // When the parent effect uses user spawn locations, the checkbox is greyed out and explained by
  // a different tooltip. The flag itself is not cleared, so its value is kept while the checkbox
  // is disabled.
  const bool disabled = UserLocations(d);
  ImGui::BeginDisabled(disabled);
  CheckboxFlagsWithHistory(editor->history, d, "relative_position", SearchLabel(row, "Relative Position").c_str(),
                           &d->property_flags, embPropertyFlag_relative_position, "");
  ImGui::EndDisabled();
  const PropertyRect rect = LastItemRect();
  if (disabled)
    editor->ShowToolTipIf(147, true);
  else
    editor->ShowToolTip(339);
  // Leaves the cursor on this line, so whatever is drawn next appears beside the checkbox. The
  // rectangle was taken before this and covers the checkbox alone.
  ImGui::SameLine(0, -1);
  return rect;
}

PropertyRect DrawRibbonNoiseEnableRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                      emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  if (!d) return PropertyRect{};
  return CheckboxRow(row, editor, d, "ribbon_noise", "Enable Noise", &d->ribbon_flags, embRibbonFlag_ribbon_noise,
                     nullptr, 135);
}

PropertyRect DrawRibbonLagEnableRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                    emb_vector<GraphEditEvent> *) {
  if (!editor || !d) return PropertyRect{};
  const bool user = UserLocations(d);
  // Lag can be edited only with relative position switched on and without user spawn locations.
  // Disabling the checkbox leaves the stored lag flag as it was.
  const bool disabled = user || !(d->property_flags & embPropertyFlag_relative_position);
  ImGui::BeginDisabled(disabled);
  CheckboxFlagsWithHistory(editor->history, d, "ribbon_lag", SearchLabel(row, "Enable Lag").c_str(), &d->ribbon_flags,
                           embRibbonFlag_ribbon_lag, "");
  ImGui::EndDisabled();
  const PropertyRect rect = LastItemRect();
  // With both causes present, the tooltip about user spawn locations wins, because switching
  // relative position on would not enable the checkbox then.
  if (disabled)
    editor->ShowToolTipIf(user ? 147 : 146, true);
  else
    editor->ShowToolTip(145);
  return rect;
}

// Defines one row function per use for a float field of the ribbon properties. The macro takes the
// range before the speed, whereas DragFloatRow takes the speed first, so the arguments are
// reordered here. The null test protects the address taken of the field.
#define EMB_RIBBON_DRAG_ROW(name, key, label, field, minimum, maximum, speed, format, tooltip)                \
  PropertyRect name(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,      \
                    emb_vector<GraphEditEvent> *) {                                                           \
    emb_ribbon_properties *ribbon = RibbonOf(d);                                                              \
    if (!ribbon) return PropertyRect{};                                                                       \
    return DragFloatRow(row, editor, d, key, label, &ribbon->field, speed, minimum, maximum, format, nullptr, \
                        tooltip);                                                                             \
  }
// Each use gives the key under which the change is recorded, the label, the field, the range, the
// speed and the number format. Lag time, for example, runs from 0 to 2000 and is shown without
// decimals, followed by "ms".
EMB_RIBBON_DRAG_ROW(DrawRibbonNoiseFrequencyRow, "ribbon_noise_frequency", "Noise Frequency", ribbon_noise_frequency,
                    0.0f, 256.0f, 0.05f, "%.2f", 137)
EMB_RIBBON_DRAG_ROW(DrawRibbonNoiseSpeedRow, "ribbon_noise_speed", "Noise Speed", ribbon_noise_speed, 0.0f, 256.0f,
                    0.05f, "%.2f", 138)
EMB_RIBBON_DRAG_ROW(DrawRibbonNoisePhaseRangeRow, "ribbon_noise_phase_range", "Noise Phase Range",
                    ribbon_noise_phase_range, 0.0f, 1024.0f, 0.05f, "%.2f", 139)
EMB_RIBBON_DRAG_ROW(DrawRibbonNoiseLockRateRow, "ribbon_noise_lock_rate", "Noise Lock Rate", ribbon_noise_lock_rate,
                    0.0f, 256.0f, 0.05f, "%.2f", 140)
EMB_RIBBON_DRAG_ROW(DrawRibbonLagTimeRow, "ribbon_lag_time", "Lag Time", ribbon_lag_time, 0.0f, 2000.0f, 1.0f, "%.0fms",
                    148)
#undef EMB_RIBBON_DRAG_ROW

PropertyRect DrawRibbonNoiseOctavesRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                       emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_ribbon_properties *ribbon = RibbonOf(d);
  // Tested here because the call below takes the address of a field; the octave count is held
  // between 1 and 4.
  if (!ribbon) return PropertyRect{};
  return DragUIntRow(row, editor, d, "ribbon_noise_octaves", "Noise Octaves", &ribbon->ribbon_noise_octaves, 0.05f, 1,
                     4, nullptr, 141);
}

// In these rows the text after ## belongs to the ImGui id and is not displayed. Several rows share
// a suffix such as "##overtime", so the visible part has to keep their ids apart. The two numbers
// before the format are the value range: morph amount runs from -1 to 1, noise scroll from -1000
// to 1000.
EMB_EMITTER_GRAPH_ROW(DrawRibbonBaseWidthRow, "Base Width##base", "basewidth", 59, 1, 0.001f, 0, 99999, "%.3f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonVariationWidthRow, "Width Variation##variation", "varwidth", 73, 1, 0.001f, 0, 99999,
                      "%.3f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonOvertimeWidthRow, "Width Overtime##overtime", "widthovertime", 100, 0, 0.01f, 0, 999,
                      "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonOvertimeScaleRow, "Overal Scale Overtime##overtime", "ribbonscaleovertime", 101, 0,
                      0.01f, 0, 999, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonWidthOverlengthRow, "Width Over Length##overlength", "overlength", 129, 1, 0.01f, 0,
                      999, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonNoiseAmountRow, "Noise Amount Overtime##overtimenoiseamount", "overtimenoiseamount",
                      142, 0, 0.01f, 0, 20, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonNoiseScrollRow, "Noise Scroll Overtime##overtimenoisescroll", "overtimenoisescroll",
                      143, 0, 0.01f, -1000, 1000, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonNoiseEnvelopeRow, "Noise Envelope Overlength##overlengthnoiseenvelope",
                      "overlengthnoiseenvelope", 144, 0, 0.01f, 0, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonLagAmountRow, "Lag Amount Overtime##overtimelagamount", "overtimelagamount", 149, 0,
                      0.01f, 0, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonLagProfileRow, "Lag Profile Overlength##overlengthlagprofile", "overlengthlagprofile",
                      150, 0, 0.01f, 0, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonUvOffsetRow, "UV Offset##overtime", "uvoffsety", 119, 0, 0.01f, 0, 999, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonUvScaleRow, "UV Scale##overtime", "uvscaley", 120, 0, 0.01f, 0, 999, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonMorphAmountRow, "Morph Amount Overtime##overtime", "overtimemorphamount", 133, 0, 0.01f,
                      -1, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonOverlengthIntensityRow, "Intensity##overlength", "overlengthintensity", 125, 0, 0.01f,
                      0, 20, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonOverlengthAlphaSharpnessRow, "Alpha Sharpness##overlength", "overlengthalpha_sharpness",
                      126, 0, 0.01f, 0, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonOverlengthCurvedAlphaRow, "Curved Alpha##overlength", "overlengthcurved_alpha", 127, 0,
                      0.01f, 0, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonOverlengthGradientMapRow, "Gradient Map##overlength", "overlengthgradientmap", 128, 0,
                      0.01f, 0, 10, "%.2f", 1, 0)
// A minimum equal to the maximum leaves the offset unbounded.
EMB_EMITTER_GRAPH_ROW(DrawRibbonClipOffsetRow, "Clip Offset Overtime##overlength", "overtimeclipoffset", 131, 0, 0.01f,
                      0, 0, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonClipSizeRow, "Clip Size Overtime##overlength", "overtimeclipsize", 132, 0, 0.01f, 0, 1,
                      "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonMorphBiasRow, "Morph Bias Overlength##overlength", "overlengthmorphbias", 134, 0, 0.01f,
                      -1, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawRibbonFixedAngleRow, "Fixed Angle##overtime", "ribbonfixedangle", 130, 0, 0.5f, -4320, 4320,
                      "%.1f", 1, 0)

}  // namespace emb_editor
