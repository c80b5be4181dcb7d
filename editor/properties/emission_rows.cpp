// The rows of the group "Emitter Emission Type": the emission shape and its
// size, the fill, even-distribution and open-end options, the emission
// direction, line traversal and path trajectory, the emitter's offset, the
// grid and icosphere options, a Bitmap emitter's spawn map and the pairing
// with the emitter or ribbon emitter an emitter spawns from.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "graph_editors/graph_editors.h"
#include "graphs/graphs_internal.h"
#include "images/image_library.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"
#include "properties/emitter_rows_internal.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Draws the emission rows with Dear ImGui and writes the chosen values straight into the emitter's
// descriptor, spawn controls or graphs. A row function returns the rectangle it covered, or an
// empty one when a pointer it needs is missing or the row does not apply. An edit usually runs
// from the widget to the field, then to OnPropertyEdited, whose result gates the history entry.
// Calls that ask about the last widget must therefore stay next to it. The emission type, chosen
// in the first row, decides much of what the other rows show.
bool LineOrPath(uint32_t type) { return type == embEmissionType_line || type == embEmissionType_path; }

// Both flags count only on a line or path. A flag left set when the emitter becomes an Area has no
// effect on this answer, so the direction row is not locked there.
bool Traversed(emb_effect_descriptor *d) {
  return LineOrPath(EmissionTypeOf(d)) &&
         (d->emitter_flags & (embEmitterFlag_edge_traversal | embEmitterFlag_use_path_as_trajectory));
}

bool TypeIsIn(uint32_t type, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types)
    if (t == type) return true;
  return false;
}

bool OnGpu(const emb_effect_descriptor *d) { return d && (d->emitter_flags & embEmitterFlag_run_on_gpu); }

// Gives the three size graphs 21, 22 and 23 the same value range class, so the axes cannot end up
// with different ranges. A graph the descriptor lacks is skipped.
void SetSizeRangeClass(Editor *editor, emb_effect_descriptor *d, uint32_t range_class) {
  for (uint32_t type : {21u, 22u, 23u})
    if (emb_graph *graph = DescriptorGraph(editor, d, type)) graph->value_range_class = range_class;
}

}  // namespace

// Draws the emission type list. A new choice is stored and recorded first; then a path is made if
// one is needed, the pairings in the effect are updated, and the refresh is requested last, when
// the descriptor is complete.
PropertyRect DrawEmissionTypeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                 emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  struct Item {
    const char *label;
    uint32_t type;
    uint32_t tooltip;
  };
  // The order here is the order of the menu, while the second number is what gets stored in
  // emission_type. Disc, for example, is listed fifth but stored as 9, so entries may be moved as
  // long as their numbers go with them. The third number is the tooltip.
  static constexpr Item kItems[] = {
      {"Point", 0, 241},
      {"Area", 1, 251},
      {"Line", 2, 252},
      {"Ellipse", 3, 253},
      {"Disc", 9, 250},
      {"Cylinder", 4, 254},
      {"Icosphere", 5, 255},
      {"Path", 6, 256},
      {"Bitmap", 11, 243},
      {"Other Emitter", 7, 257},
      {"Spawn on Ribbon", 8, 258},
      {"User", 10, 242},
  };
  ImGui::SetNextItemWidth(200);
  // Clamped for the name lookup only. A stored 14 would show the name of type 11, yet no entry
  // would be marked as selected, because the list compares the unclamped value.
  const uint32_t current = std::min<uint32_t>(spawn->emission_type, 11);
  if (ImGui::BeginCombo(SearchLabel(row, "Emission Type").c_str(), EmissionTypeName(current))) {
    // PairingRow sets this flag on an emitter when another one is paired with it.
    const bool source = (emitter->property_flags & embPropertyFlag_spawn_location_source) != 0;
    for (const Item &item : kItems) {
      const bool selected = item.type == spawn->emission_type;
      // Drawn as plain text instead of a Selectable, so it cannot be clicked. The continue skips
      // the usual tooltip, as 267 has already been shown in its place.
      if (item.type == embEmissionType_other_emitter && source) {
        // An emitter that others spawn from cannot spawn from another one.
        PushDisabledStyle();
        ImGui::Text("%s", item.label);
        PopDisabledStyle();
        editor->ShowToolTipIf(267, true);
        continue;
      }
      // Picking the type that is already set does nothing, which keeps an empty change out of the
      // history and avoids a needless restart.
      if (ImGui::Selectable(item.label, selected) && !selected) {
        spawn->emission_type = item.type;
        RecordPropertyChange(editor->history, emitter, "emission_type", "", "", -1);
        if (item.type == embEmissionType_path) {
          // A path is added only if the emitter has none. Nothing in this row clears
          // core.path_index when the type moves away from Path, so going from Path to Area and
          // back does not have to create a second one.
          if (!emb__get_descriptor_path(emitter) && emitter->library) {
            const uint32_t index = emb__add_emitter_path(emitter->library);
            // The new path is known by index, so its address is looked up after the add. The
            // emitter takes the index only if that lookup succeeds.
            if (emb_emitter_path *path = emitter->library->emitter_paths.at(index)) {
              emitter->core.path_index = index;
              path->extrusion_type = 1;
              emb__build_path_nodes(path);
            }
          }
          // Runs for an existing path as well as a new one, so the selection follows the emitter's
          // own path and morph path.
          editor->selection.SetSelectedPaths(int32_t(emitter->core.path_index),
                                             int32_t(emitter->core.morph_path_index));
          if (effect) emb__update_paired_emitters(effect);
          editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
        } else if (item.type == embEmissionType_other_emitter) {
          if (effect) emb__update_paired_emitters(effect);
          editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
        } else {
          // The pairings are updated for these types too, since the emitter may just have stopped
          // being an Other Emitter.
          if (effect) emb__update_paired_emitters(effect);
          editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
          // These shapes have no path to edit, so -1 clears both the path and the morph path
          // selection.
          editor->selection.SetSelectedPaths(-1, -1);
        }
      }
      editor->ShowToolTip(item.tooltip);
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  // EndCombo has closed the list by now, so the last item is the combo box itself and the
  // rectangle covers that rather than an entry of the open list.
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(259);
  return rect;
}

// Draws a button that opens the size graph, then a size field that edits the first node of graphs
// 21, 22 and 23 as axes 0, 1 and 2. Which axes the field offers depends on the shape; types
// without a size field of their own get the button alone.
PropertyRect DrawAreaSizeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                             emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  const uint32_t type = EmissionTypeOf(emitter);
  // A point has no extent, and User emitters get no size here, so the row stays empty.
  if (type == embEmissionType_point || type == embEmissionType_user) return PropertyRect{};
  const bool flat = type == embEmissionType_disc || type == embEmissionType_bitmap;
  // Disc and Bitmap are sized on two axes and open graph 21 first; the other shapes open 22, which
  // is also the graph that holds a line's length.
  const uint32_t shown_graph = flat ? 21 : 22;
  emb_str256 button;
  button.Setf("%s%s0", IsGraphSelectedForEditing(editor, emitter, 22) ? "\uF181" : "\uF3DF",
              SearchId(row, "emitterareasize").c_str());
  if (ImGui::Button(button.c_str())) {
    SelectGraphForEditing(editor, shown_graph, emitter->core.graph_set_index, false,
                          ImGui::GetCurrentContext() != nullptr, !emb__is_emitter(emitter), emitter);
    // The range class is set when the graph is opened, not when the size is dragged. A particle
    // emitter on a path gets class 0, because its size acts as a path scale; a ribbon emitter or
    // any other shape gets 6.
    SetSizeRangeClass(editor, emitter, !IsRibbon(emitter) && type == embEmissionType_path ? 0u : 6u);
  }
  const PropertyRect first = LastItemRect();
  bool hovered = ImGui::IsItemHovered();
  editor->ShowToolTip(shown_graph == 21 ? 25 : 26);
  ImGui::SameLine(0, -1);
  // These point into the graphs' first nodes and may be null, so the copy in size falls back to 0
  // for a missing axis.
  float *values[3];
  for (uint32_t axis = 0; axis < 3; ++axis)
    values[axis] = emb__graph_first_node_value(DescriptorGraph(editor, emitter, 21 + axis));
  float size[3] = {values[0] ? *values[0] : 0, values[1] ? *values[1] : 0, values[2] ? *values[2] : 0};
  bool finished = false;
  bool drew = true;
  switch (type) {
    case embEmissionType_area:
    case embEmissionType_ellipse:
    case embEmissionType_cylinder:
    case embEmissionType_icosphere:
    case embEmissionType_path: {
      // Indexed by emission type, so the empty strings hold the places of Point at 0 and Line at
      // 2, which never reach this case. Cylinder is 4 and picks the fifth string. A new shape in
      // this case needs a label at its own index.
      static const char *const kLabels[] = {"",
                                            "Area Size##property",
                                            "",
                                            "Ellipse Size##property",
                                            "Cylinder Size##property",
                                            "Icosphere Size##property",
                                            "Path Scale##property"};
      finished = DragAreaSize3(row, editor, emitter, kLabels[type], size);
      break;
    }
    case embEmissionType_disc:
    case embEmissionType_bitmap:
      finished = DragAreaSize2(row, editor, emitter,
                               type == embEmissionType_disc ? "Disc Size##property" : "Bitmap Size##property", size);
      break;
    case embEmissionType_line: {
      ImGui::SetNextItemWidth(150);
      // Stands in when the emitter has no graph 22: the field still draws, and whatever is dragged
      // into it is dropped.
      float none = 0;
      if (ImGui::DragFloat(SearchLabel(row, "Line Length##property").c_str(), values[1] ? values[1] : &none, 0.01f,
                           0.0f, 99999.0f, "%.2f"))
        editor->area_axis_edited[1] = true;
      finished = editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr);
      break;
    }
    // Reached by Other Emitter and Spawn on Ribbon, among others. With drew false, the hover test
    // and the returned rectangle are left to the button.
    default: drew = false; break;
  }
  if (drew) hovered = hovered || ImGui::IsItemHovered() || ImGui::IsItemActive();
  // Either the button or the field turns on the area widget, and an active field keeps it on while
  // the mouse is dragged away from it.
  if (hovered) editor->frame.show_area_widget = 1;
  if (finished) {
    editor->MarkLibraryChanged();
    // area_axis_edited collects the touched axes over the frames of a drag. Only those are
    // recorded once the edit is finished: changing the height alone gives one entry, for graph 22.
    // Clearing the flags afterwards keeps the next edit from recording this axis again.
    for (uint32_t axis = 0; axis < 3; ++axis)
      if (editor->area_axis_edited[axis]) RecordFirstNodeEdit(editor, emitter, 21 + axis);
    editor->area_axis_edited[0] = editor->area_axis_edited[1] = editor->area_axis_edited[2] = false;
  }
  return drew ? SpanRects(first, LastItemRect()) : first;
}

PropertyRect DrawFillAreaRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                             emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "fill_area", "Fill Area", &emitter->property_flags,
                     embPropertyFlag_fill_area, nullptr, 284);
}

PropertyRect DrawUniformDistributionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                        emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "uniform_distribution", "Even Distribution", &emitter->property_flags,
                     embPropertyFlag_uniform_distribution, nullptr, 282);
}

PropertyRect DrawAreaOpenEndsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                 emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "area_open_ends", "Open Ended Area", &emitter->emitter_flags,
                     embEmitterFlag_area_open_ends, "open ended area", 283);
}

// Draws the emission direction list. On a line or path that is traversed or used as a trajectory,
// the row is drawn in the disabled style and its tooltip says why.
PropertyRect DrawEmissionDirectionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                      emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  const uint32_t type = EmissionTypeOf(emitter);
  const bool locked = Traversed(emitter);
  static const uint32_t kTooltips[] = {289, 290, 291, 292, 293, 294};
  ImGui::SetNextItemWidth(200);
  if (locked) PushDisabledStyle();
  if (ImGui::BeginCombo(SearchLabel(row, "Emission Direction").c_str(),
                        EmissionDirectionName(props->emission_direction))) {
    // Direction 4 is offered only for these shapes and 5 for anything but Other Emitter. An
    // Ellipse thus lists 0 to 5, an Area 0, 1, 2, 3 and 5, and an Other Emitter just 0 to 3.
    const bool surface = TypeIsIn(type, {embEmissionType_ellipse, embEmissionType_cylinder, embEmissionType_icosphere,
                                         embEmissionType_disc, embEmissionType_bitmap});
    for (uint32_t d = 0; d < 6; ++d) {
      if (d == 4 && !surface) continue;
      if (d == 5 && type == embEmissionType_other_emitter) continue;
      const bool selected = d == props->emission_direction;
      if (ImGui::Selectable(EmissionDirectionName(d), selected) && !selected) {
        props->emission_direction = d;
        RecordPropertyChange(editor->history, emitter, "emission_direction", "emission direction",
                             EmissionDirectionName(d), -1);
        editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
      }
      // The disabled style is lifted around the tooltip so that its text is drawn normally, then
      // put back for the next entry. The pair must stay balanced, since the style is popped once
      // more after the list.
      if (locked) PopDisabledStyle();
      editor->ShowToolTip(kTooltips[d]);
      if (locked) PushDisabledStyle();
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  if (locked) PopDisabledStyle();
  const PropertyRect rect = LastItemRect();
  if (locked)
    editor->ShowToolTipIf(288, true);
  else
    editor->ShowToolTip(287);
  return rect;
}

// Draws the traversal checkbox with the choice of what happens at the end of the line. Traversal
// is not available to an emitter that runs on the GPU, so the checkbox is disabled there.
PropertyRect DrawEdgeTraversalRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  const uint32_t type = EmissionTypeOf(emitter);
  const bool gpu = OnGpu(emitter);
  ImGui::Separator();
  ImGui::BeginDisabled(gpu);
  // Writes the bit directly into emitter_flags, so the code below already sees the new state.
  ImGui::CheckboxFlags(SearchLabel(row, type == embEmissionType_path ? "Traverse Path" : "Traverse Line").c_str(),
                       &emitter->emitter_flags, embEmitterFlag_edge_traversal);
  ImGui::EndDisabled();
  const PropertyRect first = LastItemRect();
  if (gpu)
    editor->ShowToolTipIf(348, true);
  else
    editor->ShowToolTip(295);
  // Only turning traversal on can clash with the trajectory option. In that case the trajectory
  // bit is dropped and velocity graph 59 gets back class 33, the one DrawUsePathAsTrajectoryRow
  // gives it when the option goes off.
  if (ImGui::IsItemDeactivatedAfterEdit() && (emitter->emitter_flags & embEmitterFlag_edge_traversal) &&
      (emitter->emitter_flags & embEmitterFlag_use_path_as_trajectory)) {
    // The two options exclude each other.
    emitter->emitter_flags &= ~uint32_t(embEmitterFlag_use_path_as_trajectory);
    if (emb_graph *velocity = DescriptorGraph(editor, emitter, 59)) velocity->value_range_class = 33;
  }
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
    // Both flags go into one entry because the step above may have changed the two together;
    // undoing only one of them could leave both set. The snapshot has to be taken after that step.
    HistoryEntry entry = MakeValueEntry(emitter);
    AppendSnapshotValue(emitter, &entry, "edge_traversal");
    AppendSnapshotValue(emitter, &entry, "use_path_as_trajectory");
    RecordPreparedChange(editor->history, emitter, std::move(entry), "line traversal edge", "%s",
                         (emitter->emitter_flags & embEmitterFlag_edge_traversal) ? "on" : "off");
  }
  ImGui::SameLine(0, -1);
  static const char *const kBehaviours[] = {"Loop", "Kill", "Let Free"};
  // Read after the checkbox, so the buttons change their look in the same frame as the click.
  const bool traversing = (emitter->emitter_flags & embEmitterFlag_edge_traversal) != 0;
  // The button works on a local int and stores the value only when clicked. OnPropertyEdited has
  // to come before the next button is drawn, as it reports on the one just shown.
  auto radio = [&](const char *label, int value, uint32_t tooltip, bool same_line) {
    if (!traversing) PushDisabledStyle();
    int behaviour = int(props->end_behaviour);
    if (ImGui::RadioButton(SearchLabel(row, label).c_str(), &behaviour, value)) props->end_behaviour = uint32_t(value);
    if (!traversing) PopDisabledStyle();
    if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
      RecordPropertyChange(editor->history, emitter, "end_behaviour", "end behaviour",
                           kBehaviours[std::min<uint32_t>(props->end_behaviour, 2)], -1);
    if (same_line) ImGui::SameLine(0, -1);
    editor->ShowToolTip(tooltip);
  };
  // The drawing order differs from the stored numbers: Kill is drawn last but stored as 1, and Let
  // Free is 2. kBehaviours follows the stored numbers, so end_behaviour 1 is recorded as Kill. A
  // path does not offer Let Free.
  radio("Loop Around", 0, 296, true);
  if (type != embEmissionType_path) radio("Let Free", 2, 297, true);
  radio("Kill", 1, 298, false);
  return SpanRects(first, LastItemRect());
}

// Draws the option that turns the velocity graph into a position along the path. It is the
// counterpart of DrawEdgeTraversalRow: both keep the two flags apart, set the range class of graph
// 59 and record the two flags together.
PropertyRect DrawUsePathAsTrajectoryRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                        emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  const bool gpu = OnGpu(emitter);
  ImGui::BeginDisabled(gpu);
  ImGui::CheckboxFlags(SearchLabel(row, "Path is Trajectory").c_str(), &emitter->emitter_flags,
                       embEmitterFlag_use_path_as_trajectory);
  ImGui::EndDisabled();
  const PropertyRect rect = LastItemRect();
  // Taken right after the checkbox, before the tooltip calls, so that it describes the checkbox.
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
  if (gpu)
    editor->ShowToolTipIf(348, true);
  else
    editor->ShowToolTip(274);
  emb_graph *velocity = DescriptorGraph(editor, emitter, 59);
  if (released) {
    // Cleared whichever way the box was switched, so the two options cannot both be on after a
    // click here.
    emitter->emitter_flags &= ~uint32_t(embEmitterFlag_edge_traversal);
    if (velocity) {
      // The over-time velocity doubles as the position along the path.
      if (emitter->emitter_flags & embEmitterFlag_use_path_as_trajectory) {
        // The class is set before the clamp, so that nodes holding ordinary velocities are brought
        // into the new range. Switching the option off changes the class alone and leaves the node
        // values as they are.
        velocity->value_range_class = 32;
        emb__clamp_graph_nodes(velocity);
      } else {
        velocity->value_range_class = 33;
      }
    }
  }
  // The velocity graph is passed along because its class and nodes may just have changed; it is
  // null if the emitter has none.
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, velocity)) {
    HistoryEntry entry = MakeValueEntry(emitter);
    AppendSnapshotValue(emitter, &entry, "use_path_as_trajectory");
    AppendSnapshotValue(emitter, &entry, "edge_traversal");
    RecordPreparedChange(editor->history, emitter, std::move(entry), "trajectory path line", "%s",
                         (emitter->emitter_flags & embEmitterFlag_use_path_as_trajectory) ? "on" : "off");
  }
  return rect;
}

// Leaves drawing and editing to DrawEmitterGraphRow and supplies only the constant description. It
// is the one row here that passes on the list of graph edits.
PropertyRect DrawPathScaleVariationRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                       emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *graph_edits) {
  static constexpr EmitterGraphRow kRow = {
      "Scale Variation##pathgraphs", "scalevariationpath", 206, 1, 0.001f, 0, 100, "%.3f", 1, 0};
  return DrawEmitterGraphRow(row, editor, emitter, graph_edits, kRow);
}

// Draws the centering checkbox and, while it is off, the three offset fields. Centering hides the
// fields without clearing them, so the old offset is back when the box is unticked.
PropertyRect DrawEmitterOffsetRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  CheckboxFlagsWithHistory(editor->history, emitter, "emitter_handle_auto_center",
                           SearchLabel(row, "Center Emitter").c_str(), &emitter->property_flags,
                           embPropertyFlag_emitter_handle_auto_center, "");
  const PropertyRect first = LastItemRect();
  if (!(emitter->property_flags & embPropertyFlag_emitter_handle_auto_center)) {
    float handle[3] = {emitter->emitter_handle_x, emitter->emitter_handle_y, emitter->emitter_handle_z};
    ImGui::SetNextItemWidth(150);
    ImGui::DragFloat3(SearchLabel(row, "Emitter Offset").c_str(), handle, 0.01f, 0.0f, 0.0f, "%.2f");
    // Copied back on each draw, edited or not; without an edit these are the same numbers.
    emitter->emitter_handle_x = handle[0];
    emitter->emitter_handle_y = handle[1];
    emitter->emitter_handle_z = handle[2];
    editor->ShowToolTip(301);
    if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
      // The three axes share one entry, so a single undo takes back the whole offset.
      HistoryEntry entry = MakeValueEntry(emitter);
      AppendSnapshotValue(emitter, &entry, "emitter_handle_x");
      AppendSnapshotValue(emitter, &entry, "emitter_handle_y");
      AppendSnapshotValue(emitter, &entry, "emitter_handle_z");
      RecordPreparedChange(editor->history, emitter, std::move(entry), "emitter offset", "%f, %f, %f", handle[0],
                           handle[1], handle[2]);
    }
  }
  return SpanRects(first, LastItemRect());
}

// --- Grid rows.

PropertyRect DrawSpawnOnGridRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  const uint32_t type = EmissionTypeOf(emitter);
  if (type == embEmissionType_ellipse || type == embEmissionType_icosphere) return PropertyRect{};
  if (type == embEmissionType_cylinder && (emitter->property_flags & embPropertyFlag_fill_area)) return PropertyRect{};
  // Places the checkbox on the line of the row drawn before it, so for a path this row depends on
  // what precedes it.
  if (type == embEmissionType_path) ImGui::SameLine(0, -1);
  ImGui::CheckboxFlags(SearchLabel(row, "Grid Emission").c_str(), &emitter->property_flags,
                       embPropertyFlag_spawn_on_grid);
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(type == embEmissionType_path ? 272 : 271);
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, emitter, "spawn_on_grid", "", "", -1);
  return rect;
}

// Edits the same spawn_on_grid flag as DrawSpawnOnGridRow under another label and tooltip. A
// change made through one therefore shows in the other.
PropertyRect SpawnOverlengthOfRibbonRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                        emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  const uint32_t type = EmissionTypeOf(emitter);
  if (type == embEmissionType_ellipse || type == embEmissionType_icosphere) return PropertyRect{};
  if (type == embEmissionType_cylinder && (emitter->property_flags & embPropertyFlag_fill_area)) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "spawn_on_grid", "Spawn Overlength of Ribbon", &emitter->property_flags,
                     embPropertyFlag_spawn_on_grid, nullptr, 276);
}

// Draws the direction and random checkboxes side by side. The direction box is disabled from the
// state at the start of the draw, so ticking Spawn Randomly greys it out on the next frame. Its
// own flag is kept and counts again once random order is off.
PropertyRect DrawGridSpawnClockwiseRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                       emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  // A random order has no direction.
  ImGui::BeginDisabled((emitter->property_flags & embPropertyFlag_grid_spawn_random) != 0);
  const PropertyRect first = CheckboxRow(row, editor, emitter, "grid_spawn_clockwise", "Reverse Spawn Direction",
                                         &emitter->property_flags, embPropertyFlag_grid_spawn_clockwise, nullptr, 279);
  ImGui::EndDisabled();
  ImGui::SameLine(0, -1);
  const PropertyRect last = CheckboxRow(row, editor, emitter, "grid_spawn_random", "Spawn Randomly",
                                        &emitter->property_flags, embPropertyFlag_grid_spawn_random, nullptr, 280);
  return SpanRects(first, last);
}

// The random checkbox on its own, with the same key and flag as the second box of
// DrawGridSpawnClockwiseRow, for use where no direction is offered.
PropertyRect DrawGridSpawnRandomRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                    emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "grid_spawn_random", "Spawn Randomly", &emitter->property_flags,
                     embPropertyFlag_grid_spawn_random, nullptr, 280);
}

// An icosphere has no rows, so grid_rows holds its number of subdivisions, from 1 to 5.
PropertyRect DrawIcosphereSubDivisionsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                          emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!spawn) return PropertyRect{};
  const PropertyRect rect = DragFloatRow(row, editor, emitter, "grid_rows", "Icosphere Sub Divisions",
                                         &spawn->grid_rows, 0.0f, 1, 5, "%.0f", "icoshere sub-divisions", 255);
  // A drag field also accepts typed numbers beyond its range, and grid_rows may come from another
  // shape: an Area with 10 rows turned into an Icosphere is brought down to 5 the first time this
  // row is drawn.
  if (spawn->grid_rows > 5) spawn->grid_rows = 5;
  return rect;
}

// Draws the grid counts in the form that suits the shape: three numbers, two, one, or a read-only
// count for a Bitmap. Types with no case here get an empty rectangle.
PropertyRect DrawGridPointsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                               emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  const uint32_t type = EmissionTypeOf(emitter);
  switch (type) {
    case embEmissionType_area:
    case embEmissionType_cylinder: {
      const bool area = type == embEmissionType_area;
      // The fields are edited through this copy and written back below. A cylinder shows only the
      // first two, so its grid_depth is neither changed nor recorded.
      float grid[3] = {spawn->grid_rows, spawn->grid_columns, spawn->grid_depth};
      ImGui::SetNextItemWidth(150);
      if (area)
        ImGui::DragFloat3(SearchLabel(row, "Grid Dimensions").c_str(), grid, 1.0f, 1.0f, 9999999.0f, "%.0f");
      else
        ImGui::DragFloat2(SearchLabel(row, "Points").c_str(), grid, 1.0f, 1.0f, 9999999.0f, "%.0f");
      spawn->grid_rows = grid[0];
      spawn->grid_columns = grid[1];
      if (area) spawn->grid_depth = grid[2];
      const PropertyRect rect = LastItemRect();
      editor->ShowToolTip(285);
      if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
        HistoryEntry entry = MakeValueEntry(emitter);
        AppendSnapshotValue(emitter, &entry, "grid_rows");
        AppendSnapshotValue(emitter, &entry, "grid_columns");
        if (area) {
          AppendSnapshotValue(emitter, &entry, "grid_depth");
          RecordPreparedChange(editor->history, emitter, std::move(entry), "grid points", "%f, %f, %f", grid[0],
                               grid[1], grid[2]);
        } else {
          RecordPreparedChange(editor->history, emitter, std::move(entry), "grid points", "%f, %f", grid[0], grid[1]);
        }
      }
      return rect;
    }
    case embEmissionType_line:
    case embEmissionType_ellipse:
    case embEmissionType_disc:
    case embEmissionType_path:
    case embEmissionType_spawn_on_ribbon: {
      const bool line = type == embEmissionType_line;
      const bool along = type == embEmissionType_path || type == embEmissionType_spawn_on_ribbon;
      ImGui::SetNextItemWidth(75);
      // A line keeps its count in grid_columns, the others in this case in grid_rows. The history
      // key in the next call has to make the same choice, or an undo would restore the wrong
      // field.
      float *value = line ? &spawn->grid_columns : &spawn->grid_rows;
      DragFloatWithHistory(editor->history, emitter, line ? "grid_columns" : "grid_rows",
                           SearchLabel(row, "Points").c_str(), value, 1.0f, 1.0f, 9999999.0f, "%.0f", "grid points");
      const PropertyRect rect = LastItemRect();
      editor->ShowToolTip(along ? 286 : 285);
      return rect;
    }
    case embEmissionType_bitmap: {
      const emb_spawn_map *map =
          emitter->library ? emb__get_spawn_map(emitter->library, spawn->spawn_map_hash) : nullptr;
      // The count is read from the baked map: the filled area uses the points inside the shape,
      // otherwise just those on the edge. Without a map it is 0.
      const uint32_t n =
          !map ? 0 : ((emitter->property_flags & embPropertyFlag_fill_area) ? map->point_count : map->edge_count);
      ImGui::TextDisabled("%u grid points, one per texel", n);
      return LastItemRect();
    }
    default: return PropertyRect{};
  }
}

// --- The spawn map of a Bitmap emitter.

PropertyRect DrawSpawnMapRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                             emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  const float s = editor->dpi_factor;
  ImageEntry *source = editor->images.Find(spawn->spawn_map_source_hash);
  const emb_spawn_map *map = emitter->library ? emb__get_spawn_map(emitter->library, spawn->spawn_map_hash) : nullptr;
  // The row can appear both in its group and in the search results. A different suffix gives the
  // labelled widgets different ImGui ids in the two places.
  const char *suffix = InSearchResults(row) ? "##spawn_map_search" : "##spawn_map";
  auto label = [&](const char *text) {
    emb_str64 out;
    out.Setf("%s%s", text, suffix);
    return out;
  };
  // For changes to a single field. The caller must have stored the new value already and passes
  // the map and source hashes from before it.
  auto apply = [&](const char *key, const char *value_text, uint64_t previous_map, uint64_t previous_source) {
    const char *keys[] = {key};
    ApplySpawnMapChange(editor, emitter, previous_map, previous_source, keys, 1, value_text);
  };
  if (ImGui::Button("\uF129##spawn_map_source", ImVec2(48 * s, 48 * s))) ImGui::OpenPopup("spawn_map_picker");
  const PropertyRect first = LastItemRect();
  editor->ShowToolTip(244);
  ImGui::SameLine(0, -1);
  ImGui::BeginGroup();
  if (source) {
    ImGui::TextUnformatted(source->name.c_str());
  } else if (map) {
    ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "\uF43E Source image not in the library");
    ImGui::TextDisabled("Spawning from the map baked before it went");
  } else {
    ImGui::TextDisabled("Choose an image to spawn from");
  }
  if (map)
    ImGui::TextDisabled("%u x %u grid, %u points, %u on the edge", map->width, map->height, map->point_count,
                        map->edge_count);
  ImGui::EndGroup();
  if (ImGui::BeginPopup("spawn_map_picker")) {
    // The usage data is brought up to date before the list is sorted out by it.
    RefreshImageUsageIfChanged(editor->images);
    std::vector<uint32_t> order;
    FilterImagesByUsage(editor->images, kImageUsageSpawnMap, &order);
    for (uint32_t index : order) {
      if (index >= editor->images.entries.Count()) continue;
      const ImageEntry &entry = editor->images.entries.values.data[index];
      ImGui::PushID(int(index));
      if (ImGui::Selectable(entry.name.c_str(), entry.hash == spawn->spawn_map_source_hash)) {
        // Saved before the next line overwrites the source hash; afterwards the earlier value
        // could no longer be passed on.
        const uint64_t previous_map = spawn->spawn_map_hash, previous_source = spawn->spawn_map_source_hash;
        spawn->spawn_map_source_hash = entry.hash;
        // The old frame number belonged to the previous image and may not exist in the new one.
        spawn->spawn_map_source_frame = 0;
        // Formats 3 and 7 start with channel 1, Luminance; the rest start with 0, Alpha. It is
        // only a starting value, and the Channel list can change it.
        spawn->spawn_map_channel = (entry.format == 3 || entry.format == 7) ? 1 : 0;
        const char *keys[] = {"spawn_map_source_hash", "spawn_map_source_frame", "spawn_map_channel"};
        ApplySpawnMapChange(editor, emitter, previous_map, previous_source, keys, 3, entry.name.c_str());
        ImGui::CloseCurrentPopup();
      }
      ImGui::SetItemTooltip("%s (%ipx x %ipx)", entry.name.c_str(), int(entry.frame_width), int(entry.frame_height));
      ImGui::PopID();
    }
    if (order.empty()) ImGui::TextDisabled("The library has no images");
    ImGui::EndPopup();
  }
  const uint64_t map_hash = spawn->spawn_map_hash, source_hash = spawn->spawn_map_source_hash;
  // The settings down to the threshold need the source image, so they are disabled when only the
  // baked map is left.
  ImGui::BeginDisabled(!source);
  if (source && source->frame_count > 1) {
    const int count = int(source->frame_count);
    // Stored from 0 but shown from 1. With 8 frames, a stored 20 is limited to 7 and shown as 8,
    // and dragging to 3 stores 2. The limited value is not written back until the slider moves.
    int frame = int(std::min<uint32_t>(spawn->spawn_map_source_frame, uint32_t(count - 1))) + 1;
    ImGui::SetNextItemWidth(150 * s);
    if (ImGui::SliderInt(label("Frame").c_str(), &frame, 1, count, "%d", 0))
      spawn->spawn_map_source_frame = uint32_t(std::clamp(frame, 1, count) - 1);
    RememberActiveSlider();
    // The number follows the slider while it moves, but the change is applied once, on release, so
    // a drag does not make a history entry for each step.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
      emb_str32 text;
      text.Setf("frame %u", spawn->spawn_map_source_frame + 1);
      apply("spawn_map_source_frame", text.c_str(), map_hash, source_hash);
    }
    editor->ShowToolTip(245);
  }
  static const char *const kSizes[] = {"64", "128", "256", "512", "1024"};
  static const uint32_t kSizeValues[] = {64, 128, 256, 512, 1024};
  // A resolution that is not in the list shows as 64, but the stored number stays until an entry
  // is picked.
  int size_index = 0;
  for (int i = 1; i < 5; ++i)
    if (spawn->spawn_map_resolution == kSizeValues[i]) size_index = i;
  ImGui::SetNextItemWidth(150 * s);
  if (ImGui::Combo(label("Grid Size").c_str(), &size_index, kSizes, 5, -1)) {
    spawn->spawn_map_resolution = kSizeValues[size_index];
    apply("spawn_map_resolution", kSizes[size_index], map_hash, source_hash);
  }
  editor->ShowToolTip(246);
  static const char *const kChannels[] = {"Alpha", "Luminance", "Red", "Green", "Blue"};
  int channel = int(std::min<uint32_t>(spawn->spawn_map_channel, 4));
  ImGui::SetNextItemWidth(150 * s);
  if (ImGui::Combo(label("Channel").c_str(), &channel, kChannels, 5, -1)) {
    spawn->spawn_map_channel = uint32_t(channel);
    apply("spawn_map_channel", kChannels[channel], spawn->spawn_map_hash, source_hash);
  }
  editor->ShowToolTip(247);
  // Kept within the slider's range for display: a stored 0 shows as 1 and is replaced only when
  // the slider is moved.
  int threshold = int(std::clamp<uint32_t>(spawn->spawn_map_threshold, 1, 255));
  ImGui::SetNextItemWidth(150 * s);
  if (ImGui::SliderInt(label("Threshold").c_str(), &threshold, 1, 255, "%d", 0))
    spawn->spawn_map_threshold = uint32_t(threshold);
  RememberActiveSlider();
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    emb_str32 text;
    text.Setf("%u", spawn->spawn_map_threshold);
    apply("spawn_map_threshold", text.c_str(), spawn->spawn_map_hash, source_hash);
  }
  editor->ShowToolTip(248);
  ImGui::EndDisabled();
  // Looked up again because the settings above may have changed the map hash during this same
  // draw.
  const emb_spawn_map *current =
      emitter->library ? emb__get_spawn_map(emitter->library, spawn->spawn_map_hash) : nullptr;
  ImGui::BeginDisabled(!current);
  // Keeps the width from graph 21 and derives the depth in graph 23 from the map's proportions. A
  // map of 128 by 64 with a width of 200 gives 200 * 64 / 128 = 100. The test of current->width
  // prevents a division by zero.
  if (ImGui::Button(label("Match Image Aspect").c_str()) && current && current->width) {
    float *width = emb__graph_first_node_value(DescriptorGraph(editor, emitter, 21));
    float *depth = emb__graph_first_node_value(DescriptorGraph(editor, emitter, 23));
    // Both first nodes must exist. Only the depth is recorded, as the width is just read.
    if (width && depth) {
      *depth = *width * float(current->height) / float(current->width);
      RecordFirstNodeEdit(editor, emitter, 23);
      editor->OnPropertyEdited(kRefreshByEmitter, 2, nullptr);
    }
  }
  editor->ShowToolTip(249);
  ImGui::EndDisabled();
  PropertyRect rect = SpanRects(first, LastItemRect());
  // Reports a width of at least 300 units times the display scale, so at a scale of 1.5 it is 450,
  // even when the last button ends further left.
  rect.max_x = std::max(rect.max_x, rect.min_x + 300 * s);
  return rect;
}

// --- Pairing with the emitter spawned from.

namespace {

// Does the work of both pairing rows; ribbons selects whether ribbon emitters or particle emitters
// are listed. The choice is stored as the path hash of the source, not as a pointer.
PropertyRect PairingRow(Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *emitter, bool ribbons) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  const char *popup = ribbons ? "Choose Ribbon Emitter" : "Choose Emitter";
  emb_str64 id;
  id.Setf("\uF3DF##otheremitter%u", editor->library_tree.effect_rows);
  if (ImGui::Button(id.c_str())) ImGui::OpenPopup(popup);
  const PropertyRect first = LastItemRect();
  editor->ShowToolTip(ribbons ? 258 : 257);
  if (ImGui::BeginPopup(popup)) {
    bool listed = false;
    if (effect) {
      for (uint32_t i = 0; i < effect->children.size; ++i) {
        emb_effect_descriptor *child = effect->children[i];
        // An emitter cannot spawn from itself, and the hash test also rules out a child that
        // shares its path.
        if (!child || child == emitter || child->path_hash == emitter->path_hash) continue;
        // An emitter that itself spawns from another is left out. With the lock in
        // DrawEmissionTypeRow, which keeps a source from becoming an Other Emitter, this stops
        // these rows from building chains or loops.
        if (ribbons
                ? child->type != embDescriptorType_ribbon_emitter
                : (child->type != embDescriptorType_emitter || EmissionTypeOf(child) == embEmissionType_other_emitter))
          continue;
        listed = true;
        // A particle emitter on the GPU stays visible but cannot be picked, and the text beside
        // its name says why. It still counts as listed, so the message about an empty list does
        // not appear.
        const bool gpu = !ribbons && (child->emitter_flags & embEmitterFlag_run_on_gpu);
        emb_str256 item;
        item.Setf("%s##emitter_selector%u", child->name.c_str(), i);
        // Choosing the current source again is ignored, so it causes neither a history entry nor a
        // restart.
        if (ImGui::MenuItem(item.c_str(), gpu ? "Run on GPU" : nullptr, false, !gpu) &&
            child->path_hash != spawn->paired_emitter_hash) {
          spawn->paired_emitter_hash = child->path_hash;
          RecordPropertyChange(editor->history, emitter, "paired_emitter_hash", "", "", -1);
          // Marks the chosen child as a source; DrawEmissionTypeRow reads this flag. It is set
          // before the restart is requested.
          child->property_flags |= embPropertyFlag_spawn_location_source;
          editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
        }
      }
    }
    // Also shown when no effect was passed, since nothing can be listed then.
    if (!listed)
      ImGui::TextDisabled(ribbons ? "There are no ribbons to select in this effect"
                                  : "There are no other particle emitters to select in this effect");
    ImGui::EndPopup();
  }
  ImGui::SameLine(0, -1);
  // The name is found through the library by hash. If nothing is paired, or the hash no longer
  // leads to an emitter, the prompt is shown in its place.
  emb_effect_descriptor *const *paired =
      emitter->library ? emitter->library->path_index.Find(spawn->paired_emitter_hash) : nullptr;
  ImGui::TextUnformatted(paired && *paired ? (*paired)->name.c_str() : "Choose Emitter");
  return SpanRects(first, LastItemRect());
}

}  // namespace

PropertyRect DrawPairedEmitterRow(PropertyRow *, Editor *editor, emb_effect_descriptor *effect,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  return PairingRow(editor, effect, emitter, false);
}

PropertyRect DrawPairedRibbonEmitterRow(PropertyRow *, Editor *editor, emb_effect_descriptor *effect,
                                        emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  return PairingRow(editor, effect, emitter, true);
}

}  // namespace emb_editor
