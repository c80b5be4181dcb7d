// The rows of the "Path Settings" group: the path of a Path emitter or of a
// ribbon emitter (reverse direction, offset and centring, morphing,
// extrusion, random rotation of the spawned paths, the number of paths and
// sampling of lifetime graphs by path position), and the framed panels the
// table opens and closes around them.
#include <algorithm>
#include <cfloat>

#include "library/paths_internal.h"
#include "paths/path_tools.h"
#include "properties/emitter_rows_internal.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Returns null both for a missing descriptor and for one without a path, so the rows below can
// test the path alone and leave `d` unchecked.
emb_emitter_path *MainPath(emb_effect_descriptor *d) { return d ? emb__get_descriptor_path(d) : nullptr; }

// The target path of a morphing ribbon, or null if none has been created. EMB_NO_INDEX marks that
// state and must be ruled out before the lookup, as it is not a valid position in the library's
// paths.
emb_emitter_path *MorphPath(emb_effect_descriptor *d) {
  if (!d || !d->library || d->core.morph_path_index == EMB_NO_INDEX) return nullptr;
  return d->library->emitter_paths.at(d->core.morph_path_index);
}

// The path's built arrays follow an edit that moved it, and so does the
// ribbon drawn along it.
void RebuildPath(Editor *editor, emb_emitter_path *path) {
  // The path's arrays come first, because the ribbon in the preview follows them.
  RefreshEditedPath(editor->path_tools, path);
  editor->RefreshPathPreview(path);
}

// Bits of the path's `flags` word. The two rows that use them share the word, so each must change
// its own bit and leave the other.
constexpr uint32_t kReverse = 0x10, kYawOnly = 0x20;

}  // namespace

// Adds the path settings to the history entry that is still pending, so that one undo step can
// restore them together. It does nothing without an editor or a descriptor.
void AppendPendingPathSettings(Editor *editor, emb_effect_descriptor *descriptor) {
  if (!editor || !descriptor) return;
  // These are the keys under which the rows below record their values. A new path setting needs
  // its key here as well, or the pending entry will not contain it.
  static const char *const kKeys[] = {"path_extrusion_type",
                                      "path_rotation_range",
                                      "path_rotation_pitch",
                                      "path_rotation_yaw",
                                      "path_rotation_lifetime",
                                      "path_rotation_stagger",
                                      "path_handle_x",
                                      "path_handle_y",
                                      "path_handle_z",
                                      "maximum_active_paths",
                                      "maximum_path_cycles",
                                      "path_node_count",
                                      "path_mode_origin",
                                      "path_mode_node",
                                      "path_rotation_range_yaw_only",
                                      "path_rotation_steps_restart",
                                      "path_rotation_distribution",
                                      "path_rotation_divisions",
                                      "path_rotation_jitter",
                                      "path_reverse_direction"};
  // Marks the pending entry as a path change before the values are added to it.
  MarkPendingPathChanged(editor->history);
  for (const char *key : kKeys) AppendPendingValue(editor->history, descriptor, key);
}

// Draws no property itself, so the rectangle is empty. It must be paired with ClosePathGraphPanel,
// because ImGui groups have to be closed in the frame that opened them.
PropertyRect OpenPathGraphPanel(PropertyRow *, Editor *, emb_effect_descriptor *, emb_effect_descriptor *,
                                emb_vector<GraphEditEvent> *) {
  if (ImGui::GetCurrentContext()) BeginGroupPanel(ImVec2(-1, -1));
  return PropertyRect{};
}

PropertyRect ClosePathGraphPanel(PropertyRow *, Editor *, emb_effect_descriptor *, emb_effect_descriptor *,
                                 emb_vector<GraphEditEvent> *) {
  // The same test as in OpenPathGraphPanel, so that without an ImGui context neither half runs and
  // the pair still matches.
  if (ImGui::GetCurrentContext()) EndGroupPanel();
  return PropertyRect{};
}

// Reverses the main path and keeps the morph path in step, since morphing between paths that run
// in opposite directions would pair the start of one with the end of the other.
PropertyRect DrawPathReverseDirectionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  // Flips the bit in the main path's flags directly; the code below brings the morph path into
  // line.
  const bool edited = ImGui::CheckboxFlags(SearchLabel(row, "Reverse Path Direction").c_str(), &path->flags, kReverse);
  const PropertyRect rect = LastItemRect();
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
    emb_emitter_path *morph = MorphPath(d);
    // Both indexes may lead to the same path. In that case the bit is already set and the path is
    // rebuilt further down, so it is treated as a single path.
    const bool both = morph && morph != path;
    if (both) {
      // Copies the reverse bit alone and keeps the other flags of the morph path. With 0x20 in the
      // morph path and 0x11 in the main path, (0x20 & ~0x10) | 0x10 gives 0x30.
      morph->flags = (morph->flags & ~kReverse) | (path->flags & kReverse);
      RebuildPath(editor, morph);
    }
    // The last argument tells history whether one path or both were changed, so that undo can
    // restore the same set.
    RecordPropertyChange(editor->history, d, "path_reverse_direction", "", "", both ? kBothPaths : kMainPath);
  }
  // The direction affects the built points, so the main path is rebuilt on the frame of the click.
  if (edited) RebuildPath(editor, path);
  editor->ShowToolTip(213);
  return rect;
}

// Shows the offset as one three-part field and, for a path that has been built, a button that
// centres it.
PropertyRect DrawPathOffsetRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                               emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  // Stores the three parts in one entry, so that a single undo restores the whole offset. The text
  // reads the path when the lambda runs, so it must be called after the new offset has been
  // written.
  auto record = [&] {
    HistoryEntry entry = MakeValueEntry(d);
    AppendSnapshotValue(d, &entry, "path_handle_x");
    AppendSnapshotValue(d, &entry, "path_handle_y");
    AppendSnapshotValue(d, &entry, "path_handle_z");
    RecordPreparedChange(editor->history, d, std::move(entry), "path handle", "%f, %f, %f", path->handle_x,
                         path->handle_y, path->handle_z);
  };
  // DragFloat3 needs three adjacent floats, so the offset is copied out and written back
  // afterwards. Without an edit this writes the same values again.
  float handle[3] = {path->handle_x, path->handle_y, path->handle_z};
  ImGui::SetNextItemWidth(200);
  // The search results use another id, since the same row may be on screen in its normal place and
  // two widgets must not share one.
  const bool edited = ImGui::DragFloat3(InSearchResults(row) ? "Offset##pathssearch" : "Offset##paths", handle, 0.01f,
                                        -1000.0f, 1000.0f, "%.3f");
  path->handle_x = handle[0];
  path->handle_y = handle[1];
  path->handle_z = handle[2];
  PropertyRect rect = LastItemRect();
  // The path follows the drag on each frame with a change, while the history entry below waits for
  // OnPropertyEdited.
  if (edited) RebuildPath(editor, path);
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) record();
  editor->ShowToolTip(205);
  const int32_t count = int32_t(path->points.count);
  // The button needs built points to measure, so it is left out when there are fewer than four or
  // when the streams do not exist.
  if (count >= 4 && path->point_streams[0]) {
    ImGui::SameLine(0, -1);
    if (ImGui::Button(InSearchResults(row) ? "\uF642##center_pathsearch" : "\uF642##center_path")) {
      // The box starts inside out, so the first point sets both its lower and its upper corner.
      float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
      for (int32_t i = 0; i < count; ++i)
        for (int axis = 0; axis < 3; ++axis) {
          const float v = path->point_streams[axis][i];
          low[axis] = std::min(low[axis], v);
          high[axis] = std::max(high[axis], v);
        }
      // Shifts the present offset by the middle of the box rather than replacing it. If x runs
      // from 2 to 6, the middle is 4, and an offset of 1 becomes -3. It is the middle of the
      // extent, not the average of the points, so closely spaced points do not pull it to one
      // side.
      path->handle_x -= (low[0] + high[0]) * 0.5f;
      path->handle_y -= (low[1] + high[1]) * 0.5f;
      path->handle_z -= (low[2] + high[2]) * 0.5f;
      RebuildPath(editor, path);
      // A click is a complete edit, so the result is ignored and the change is recorded straight
      // away.
      editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
      record();
    }
    // Refers to the button, which must still be the last item here and for the rectangle below.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Center path (set offset so the path is centered at the origin)");
    rect = SpanRects(rect, LastItemRect());
  }
  return rect;
}

// The checkbox sets a ribbon flag, and switching morphing on also supplies the second path it
// needs. Emitters other than ribbons get an empty rectangle.
PropertyRect DrawRibbonPathMorphRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                    emb_vector<GraphEditEvent> *) {
  if (!editor || !IsRibbon(d)) return PropertyRect{};
  bool recorded = false;
  const PropertyRect rect = CheckboxRow(row, editor, d, "ribbon_path_morph", "Enable Path Morphing", &d->ribbon_flags,
                                        embRibbonFlag_ribbon_path_morph, nullptr, 265, &recorded);
  // Runs just on the frame in which the change is recorded. An existing morph path is left as it
  // is, so switching morphing off and on again does not discard the work done on it.
  if (recorded && !MorphPath(d)) {
    // The morph target starts as a copy of the main path.
    const int32_t index = DuplicateEmitterPath(d);
    // A negative index means that no copy was made. The descriptor then keeps EMB_NO_INDEX, and a
    // later toggle can try again.
    if (index >= 0) {
      d->core.morph_path_index = uint32_t(index);
      // Selects the main path and the copy together, so that both are ready for editing.
      editor->selection.SetSelectedPaths(int32_t(d->core.path_index), index);
      editor->RefreshPreviewAfterEdit(kRefreshRestart);
    }
  }
  // Leaves the cursor on this line, so whatever is drawn next appears beside the checkbox.
  ImGui::SameLine(0, -1);
  return rect;
}

// Draws the two types as radio buttons that share one local value; the path takes it over when
// OnPropertyEdited reports the edit.
PropertyRect DrawPathExtrusionTypeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                      emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  static const char *const kNames[] = {"Arc Extrusion", "Linear Extrusion"};
  int type = path->extrusion_type;
  PropertyRect rect{};
  for (int value = 0; value < 2; ++value) {
    // Puts the second button beside the first.
    if (value == 1) ImGui::SameLine(0, -1);
    ImGui::RadioButton(SearchLabel(row, kNames[value]).c_str(), &type, value);
    rect = value == 0 ? LastItemRect() : SpanRects(rect, LastItemRect());
    // Checked inside the loop, since it refers to the button just drawn.
    if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
      path->extrusion_type = type;
      // The type is stored before this call, so the recorded value is the new one. The clamp keeps
      // the name lookup inside the two entries whatever type the path held before.
      RecordPropertyChange(editor->history, d, "path_extrusion_type", "path extrusion type",
                           kNames[std::clamp(type, 0, 1)], -1);
    }
    editor->ShowToolTip(value == 0 ? 207 : 208);
  }
  return rect;
}

// These three rows edit graphs of the emitter, while the rows around them edit fields of the path
// itself.
EMB_EMITTER_GRAPH_ROW(DrawPathArcOffsetRow, "Path Arc Offset##base", "arcoffset", 38, 1, 0.1f, 0, 359, "%.1f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawPathArcSizeRow, "Path Arc Size##base", "arcsize", 39, 1, 0.1f, 0, 359, "%.1f", 2, 0)
EMB_EMITTER_GRAPH_ROW(DrawPathExtrusionAmountRow, "Path Extrusion Amount##base", "extrusion", 209, 1, 0.1f, 0, 99999,
                      "%.1f", 1, 0)

PropertyRect DrawPathRotationDistributionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                             emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  // The combo writes straight into the path, so the path must exist before the address of its
  // field is taken.
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  PropertyCombo(editor, d, InSearchResults(row), "Rotation Distribution", "path_rotation_distribution",
                &path->rotation_distribution, nullptr);
  return LastItemRect();
}

// Shares the path's flag word with the reverse direction row and changes bit 0x20.
PropertyRect DrawPathRotationRangeTypeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                          emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!path) return PropertyRect{};
  return CheckboxRow(row, editor, d, "path_rotation_range_yaw_only", "Rotation Range on Y Axis Only", &path->flags,
                     kYawOnly, nullptr, 226);
}

PropertyRect DrawPathRotationStepsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                      emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  // The next call draws several widgets, and LastItemRect covers just the last of them. The start
  // is therefore noted first and joined with the lower right corner of that last one.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Treats the path's fields from rotation_distribution on as an emb_distribution_steps, so the
  // shared row can edit them. Their order and types in the path must keep matching that struct;
  // moving or inserting a field there would make the row edit the wrong values.
  DivisionsJitterRow(editor, d, InSearchResults(row), "Rotation", "path_rotation",
                     reinterpret_cast<emb_distribution_steps *>(&path->rotation_distribution), nullptr);
  const PropertyRect last = LastItemRect();
  return PropertyRect{start.x, start.y, last.max_x, last.max_y};
}

// This row and the stagger row below leave the history and the refresh to DragFloatRow, and both
// start at 0, as a negative time has no meaning here.
PropertyRect DrawPathRotationCycleLengthRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                            emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!path) return PropertyRect{};
  return DragFloatRow(row, editor, d, "path_rotation_lifetime", "Rotation Lifetime", &path->rotation_lifetime, 1.0f,
                      0.0f, 9999999.0f, "%.3f", nullptr, 237);
}

PropertyRect DrawPathRotationStaggerRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                        emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!path) return PropertyRect{};
  return DragFloatRow(row, editor, d, "path_rotation_stagger", "Rotation Stagger", &path->rotation_stagger, 1.0f, 0.0f,
                      9999999.0f, "%.3f", nullptr, 238);
}

namespace {

// Shared by the rotation range, pitch and yaw rows; `dial` selects the kind of dial drawn with the
// slider. `value` points into the path and changes during the drag. `editor` is used without a
// check, so callers must rule out null.
PropertyRect PathAngleRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key,
                          const char *label, float *value, float minimum, float maximum, int32_t dial,
                          uint32_t tooltip) {
  ImGui::SetNextItemWidth(150);
  AngleSlider(SearchLabel(row, label).c_str(), value, editor->period_s, 0.1f, minimum, maximum, "%.1f", dial);
  const PropertyRect rect = LastItemRect();
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, d, key, "", "", -1);
  editor->ShowToolTip(tooltip);
  return rect;
}

// Shared by the two path count rows. Compared with the angle row it also restarts the preview,
// because a new limit should apply from the start of the effect and not to paths already running.
PropertyRect PathCountRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key,
                          const char *label, uint32_t *value, uint32_t minimum, uint32_t maximum, uint32_t tooltip) {
  ImGui::SetNextItemWidth(150);
  // The clamp flag holds for typed values as well as for dragging, so with limits of 1 and 100
  // typing 0 gives 1 and typing 500 gives 100.
  const bool edited = ImGui::DragScalar(SearchLabel(row, label).c_str(), ImGuiDataType_U32, value, 1.0f, &minimum,
                                        &maximum, nullptr, ImGuiSliderFlags_AlwaysClamp);
  const PropertyRect rect = LastItemRect();
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, d, key, "", "", -1);
  // Follows each change during the drag, whether or not it has been recorded yet.
  if (edited) editor->RestartPreview(0);
  editor->ShowToolTip(tooltip);
  return rect;
}

}  // namespace

// The range is the width of a spread, so it ends at a full turn of 360.
PropertyRect DrawPathRotationRangeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                      emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  return PathAngleRow(row, editor, d, "path_rotation_range", "Rotation Range", &path->rotation_range, 0, 360,
                      kDialSpread, 225);
}

// Draws two angle rows as one property. Pitch and yaw are directions that may be turned past a
// full circle either way, hence the wide limits.
PropertyRect DrawPathRotationPitchYawRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  const PropertyRect first = PathAngleRow(row, editor, d, "path_rotation_pitch", "Rotation Pitch",
                                          &path->rotation_pitch, -99999, 99999, kDialDirection, 232);
  const PropertyRect last = PathAngleRow(row, editor, d, "path_rotation_yaw", "Rotation Yaw", &path->rotation_yaw,
                                         -99999, 99999, kDialDirection, 234);
  return SpanRects(first, last);
}

// The lower limit is 1, so at least one path stays active.
PropertyRect DrawPathMaximumActivePathsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                           emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  return PathCountRow(row, editor, d, "maximum_active_paths", "Maximum Active Paths", &path->maximum_active_paths, 1,
                      100, 235);
}

// Unlike the number of active paths, this count may be 0.
PropertyRect DrawPathMaximumPathsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                     emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_path *path = MainPath(d);
  if (!editor || !path) return PropertyRect{};
  return PathCountRow(row, editor, d, "maximum_path_cycles", "Maximum Paths", &path->maximum_path_cycles, 0, 99999999,
                      236);
}

// Three checkboxes, one flag bit each, that switch groups of lifetime graphs to being sampled by
// position on the path.
PropertyRect DrawPathPositionDictatesLifeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                             emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  if (!editor || !d) return PropertyRect{};
  ImGui::TextWrapped("Check below to sample lifetime graphs based on the particle's position on the path");
  // Read once, so that the push and the pop of the disabled style below depend on the same value
  // and stay balanced.
  const bool gpu = (d->emitter_flags & embEmitterFlag_run_on_gpu) != 0;
  // `search_label` has an id of its own, so the box can appear in the search results and in its
  // normal place at the same time.
  struct Box {
    const char *label, *search_label, *key;
    uint32_t bit, tooltip;
  };
  static constexpr Box kBoxes[] = {
      {"Velocity Overtime##path_point", "Velocity Overtime##searchpath_point", "alt_velocity_lifetime_sampling",
       embEmitterFlag_alt_velocity_lifetime_sampling, 214},
      {"Color Overtime##path_point", "Color Overtime##searchpath_point", "alt_color_lifetime_sampling",
       embEmitterFlag_alt_color_lifetime_sampling, 215},
      {"Size Overtime##path_point", "Size Overtime##searchpath_point", "alt_size_lifetime_sampling",
       embEmitterFlag_alt_size_lifetime_sampling, 216},
  };
  PropertyRect rect{};
  if (gpu) PushDisabledStyle();
  for (uint32_t i = 0; i < 3; ++i) {
    const Box &box = kBoxes[i];
    // Changes the bit and writes the history entry in one call, and the preview restarts when it
    // reports a change.
    if (CheckboxFlagsWithHistory(editor->history, d, box.key, InSearchResults(row) ? box.search_label : box.label,
                                 &d->emitter_flags, box.bit, ""))
      editor->RestartPreview(0);
    const PropertyRect item = LastItemRect();
    // The boxes are stacked from the same left edge, so the first one fixes the upper left corner
    // and the later ones can only extend the right and lower edges. If the first ends at x = 180
    // and the second at 210, the result ends at 210. The text above the boxes is not included.
    if (i == 0) {
      rect = item;
    } else {
      rect.max_x = std::max(rect.max_x, item.max_x);
      rect.max_y = std::max(rect.max_y, item.max_y);
    }
    editor->ShowToolTip(box.tooltip);
  }
  if (gpu) {
    PopDisabledStyle();
    // Shown for emitters that run on the GPU, after the style has been restored so that the
    // tooltip is not drawn dimmed.
    editor->ShowToolTipIf(348, true);
  }
  return rect;
}

}  // namespace emb_editor
