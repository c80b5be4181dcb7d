// The "Edit Path" panel docked to the path toolbar: the selected node range
// and one collapsing header per tool, at most the current tool's open, and
// the tools' panels (length, looping, relaxing, transform, spiral, bend,
// wave, free draw) with their widgets and tooltips.
#include <imgui.h>

#include <cfloat>
#include <string>
#include <utility>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "paths/path_panels.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

constexpr ImVec4 kActiveButton(0.86f, 0.31f, 0.02f, 0.53f);

// The tooltip over the last item (also when it is drawn disabled), while
// tooltips are on.
void Tip(Editor &editor, const char *text) {
  if (!editor.tool_tips.enabled || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  // The wrap width follows the font size, so tooltips keep about the same number of characters per
  // line at other scales.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  // The text is not used as a format string, so percent signs in a tooltip need no escaping.
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// A drag field that records one path undo step when its edit ends.
bool UndoableDrag(Editor &editor, emb_emitter_path *path, const char *label, float *value, float step,
                  const char *format) {
  // Equal bounds of 0 mean no limits for an ImGui drag field.
  const bool changed = ImGui::DragFloat(label, value, step, 0, 0, format);
  // True in the single frame in which an edited field is released. A drag over a hundred frames
  // therefore leaves one snapshot, not a hundred.
  if (ImGui::IsItemDeactivatedAfterEdit()) PushPathUndo(editor.path_tools, path);
  return changed;
}

// The gizmo axis of the field just drawn lights up while it is hovered or
// edited.
void HighlightAxis(Editor &editor, int32_t handle) {
  // Asks about the last submitted item, so the call has to come directly after its widget. The
  // handles passed in are 3, 4 and 5 for the three axes.
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) editor.path_tools.gizmo.path_hovered = handle;
}

// The generators need at least one node between the ends: 4 to 6 passes, 4 to 5 does not. An unset
// range starts at -1 and fails the first test.
bool WideSelection(const PathEditState &s) { return s.range_start >= 0 && s.range_end - s.range_start > 1; }

bool ModeButton(Editor &editor, const char *label, int32_t mode, const char *tip) {
  PathEditState &s = editor.path_tools.state;
  // Kept in a variable because a click changes the mode further down; the push and the pop of the
  // colour must follow the same answer.
  const bool active = s.transform_mode == mode;
  if (active) ImGui::PushStyleColor(ImGuiCol_Button, kActiveButton);
  const bool clicked = ImGui::Button(label);
  if (active) ImGui::PopStyleColor();
  Tip(editor, tip);
  if (clicked) s.transform_mode = mode;
  return clicked;
}

void InfluenceField(Editor &editor) {
  // The weighted variants of moving, turning and scaling share this one setting, so a count set in
  // one mode shows up in the others.
  ImGui::DragInt("Node Count##path_node_influence_count", &editor.path_tools.state.influence, 1, 1, 1024, "%d");
  Tip(editor, "The number of nodes outside the selection range to include in the weighted falloff.");
}

// Fields turn disabled for a generator whose range is too short.
struct DisabledScope {
  // Remembers what the constructor decided. The destructor then pops exactly when a style was
  // pushed, even if the selection changes while the panel is being drawn.
  bool on;
  explicit DisabledScope(bool disabled) : on(disabled) {
    if (on) PushDisabledStyle();
  }
  ~DisabledScope() {
    if (on) PopDisabledStyle();
  }
};

}  // namespace

bool PathEasingCombo(Editor &editor, int32_t &easing) {
  // Keys and names are parallel arrays, and the loops below run over 7 entries. A new easing needs
  // an entry at the same position in both and a higher bound in both loops.
  static const int32_t kKeys[] = {kEaseConstant, kEaseInCubic,    kEaseOutCubic,  kEaseInOutCubic,
                                  kEaseLinear,   kEaseSmoothStep, kEaseOutInCubic};
  static const char *const kNames[] = {"Constant", "In Cubic",    "Out Cubic",   "In Out Cubic",
                                       "Linear",   "Smooth Step", "Out In Cubic"};
  // A stored value that is not in the list is shown as Constant, but it is not changed until the
  // user picks an entry.
  const char *current = "Constant";
  for (int i = 0; i < 7; ++i)
    if (kKeys[i] == easing) current = kNames[i];
  bool changed = false;
  if (ImGui::BeginCombo("Easing##path_generation_easion", current)) {
    for (int i = 0; i < 7; ++i) {
      // Picking the entry that is already set does not count as a change, so the generators do not
      // see it as an edit.
      if (ImGui::Selectable(kNames[i], kKeys[i] == easing) && kKeys[i] != easing) {
        easing = kKeys[i];
        changed = true;
      }
      if (ImGui::IsItemHovered() && ImGui::BeginTooltip()) {
        DrawEasingTooltip(&editor, uint32_t(kKeys[i]));
        ImGui::EndTooltip();
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Shaping tools

void PathExtendTool(Editor &editor, emb_emitter_path *path) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  ImGui::SetNextItemWidth(200);
  // A path of 1000 nodes leaves room for 24. The upper bound does not drop below the field's
  // minimum of 4, even on a nearly full path; without a path the full 1024 are offered.
  const int32_t room = 1024 - (path ? path->node_count : 0);
  ImGui::DragInt("Nodes to Add##path_node_extend_count", &s.node_count_setting, 1, 4, room > 4 ? room : 4, "%d");
  Tip(editor,
      "The number of nodes to add or use when extending or closing the path. The maximum number of nodes is 1024 so "
      "the maximum number available on the slider excludes the nodes already in the path.");
  // The last argument selects the side: false appends at the end, true adds in front of the first
  // node.
  if (ImGui::Button("Add node count to end of path##path_extend")) ExtendPath(tools, path, false);
  Tip(editor,
      "Extend the path by adding the specified number of nodes to the end, continuing in the current path "
      "direction.");
  if (ImGui::Button("Add node count to start of path##path_prepend")) ExtendPath(tools, path, true);
  Tip(editor,
      "Extend the path by adding the specified number of nodes to the start, continuing in the reverse path "
      "direction.");
}

void PathCloseTool(Editor &editor, emb_emitter_path *path) {
  PathTools &tools = editor.path_tools;
  bool refused = false;
  if (ImGui::Button("Close path with extra nodes##path_close_path")) refused = !ClosePathWithExtraNodes(tools, path);
  Tip(editor, "Close the path by adding new interpolated nodes from the end back to the start, creating a loop.");
  // Uses the node count set under Path Length, which is kept in the shared tool state, as the
  // number of trailing nodes to reshape.
  if (ImGui::Button("Close path with existing nodes only##path_form_loop"))
    refused = !ClosePathWithExistingNodes(tools, path, tools.state.node_count_setting);
  Tip(editor,
      "Close the path by reshaping the existing trailing nodes to form a loop back to the start without adding new "
      "nodes.");
  // Reached in the frame of the click when the closing function returned false; the message covers
  // both buttons.
  if (refused)
    editor.notifications.Notify("\xef\x81\xb1", "Path not closed", "%s",
                                "The path has too few distinct nodes to close into a loop.");
}

void PathSmoothTool(Editor &editor, emb_emitter_path *path) {
  PathEditState &s = editor.path_tools.state;
  ImGui::PushItemWidth(150);
  ImGui::DragInt("Iterations##smoothing_iterations", &s.relax_iterations, 0.1f, 1, 100, "%d");
  Tip(editor,
      "Number of smoothing passes. More iterations produces a smoother result. Each pass moves interior nodes toward "
      "the midpoint of their neighbors.");
  ImGui::DragFloat("Strength##smoothing_strength", &s.relax_strength, 0.01f, 0.01f, 1.0f, "%.2f");
  Tip(editor,
      "How much each node moves toward its neighbors' midpoint per iteration. Lower values give subtler smoothing, "
      "1.0 fully snaps to the midpoint each pass.");
  ImGui::PopItemWidth();
  // A width of -FLT_MIN stretches the button to the right edge of the panel. The smoothing runs on
  // this click and not while the two fields are dragged.
  if (ImGui::Button("Apply##apply_smoothing", ImVec2(-FLT_MIN, 0))) RelaxPathNodes(editor.path_tools, path);
  Tip(editor,
      "Apply Laplacian smoothing to the selected nodes (or all nodes if none are selected). First and last nodes in "
      "the range are kept fixed.");
}

void PathTransformTool(Editor &editor, emb_emitter_path *path) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  // Called before the fields are drawn, since they edit s.transform directly.
  UpdateTransformPanelMemo(tools);
  // Starts each frame without a highlighted axis; 6 lies outside the 3 to 5 that HighlightAxis
  // writes. During a gizmo drag the value is left alone, so the grabbed handle is not lost.
  if (!tools.gizmo.path_dragging) tools.gizmo.path_hovered = 6;
  // Tightens the spacing for the row of mode buttons; it is popped before the value fields so that
  // they keep the normal layout.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 4));
  ModeButton(editor, "\xef\x89\xbf##path_translate_mode", kPathTranslate,
             "Switch to translation mode. Drag the gizmo axes or type values to move selected nodes.");
  ImGui::SameLine();
  ModeButton(editor, "\xef\x89\x8e##path_rotate_mode", kPathRotate,
             "Switch to rotation mode. Drag the gizmo rings or type values to rotate selected nodes around the path "
             "gradient axes.");
  ImGui::SameLine();
  ModeButton(editor, "\xef\x90\x88##path_scale_mode", kPathScale,
             "Switch to scale mode. Drag the gizmo axes or type values to scale selected nodes relative to the pivot "
             "point.");
  ImGui::SameLine();
  if (ImGui::Button("\xef\x99\xae##center_pivot")) CenterPathPivot(tools, path);
  Tip(editor,
      "Set the pivot point to the center (average position) of all currently selected nodes. You can also CTRL click "
      "nodes to move the pivot to a specific node.");
  ImGui::PopStyleVar();

  ImGui::PushItemWidth(200);
  static const char *const kAxes[3] = {"X", "Y", "Z"};
  // The same three floats serve all modes. They are distances when translating, angles when
  // rotating (binormal, normal, tangent) and scale values when scaling.
  float *values[3] = {&s.transform.x, &s.transform.y, &s.transform.z};
  switch (s.transform_mode) {
    case kPathTranslate: {
      static const char *const kTypes[] = {"Weighted", "Chain"};
      ImGui::Combo("Translation Type##path_node_translation_type", &s.translation_type, kTypes, 2);
      Tip(editor,
          "Weighted: nodes outside the selection get a smooth falloff. Chain: nodes outside the selection maintain "
          "their relative distances to the selection.");
      // The falloff count matters to weighted translation alone, so the field is left out for
      // Chain. Rotation and scale do the same with their own type values.
      if (s.translation_type == 0) InfluenceField(editor);
      for (int a = 0; a < 3; ++a) {
        // The part after ## is hidden but belongs to the widget's ID. It keeps the X, Y and Z
        // fields here apart from those of the scale mode.
        const std::string label = std::string(kAxes[a]) + "##path_transform_" + char('x' + a);
        UndoableDrag(editor, path, label.c_str(), values[a], 0.001f, "%.3f");
        // Must stay between the field and its tooltip so that the hover test refers to the field.
        // For a = 1, the Y field, the handle is 4.
        HighlightAxis(editor, 3 + a);
        const std::string tip = std::string("Translate the selected path nodes along the ") + kAxes[a] + " axis.";
        Tip(editor, tip.c_str());
      }
      break;
    }
    case kPathRotate: {
      static const char *const kTypes[] = {"Whole Path", "Weighted", "Split"};
      ImGui::Combo("Rotation Type##path_node_rotate_type", &s.rotation_type, kTypes, 3);
      Tip(editor,
          "Whole Path: rotate all nodes uniformly. Weighted: rotation falls off outside the selection. Split: rotate "
          "each side of the selection independently around the tangent.");
      if (s.rotation_type == 1) InfluenceField(editor);
      // Split turns both sides around the same tangent, so two angles are enough: transform.x
      // holds the start side and transform.y the end side. The third value has no field in this
      // mode.
      if (s.rotation_type == 2) {
        UndoableDrag(editor, path, "Start Side##path_rotate_start", values[0], 0.1f, "%.1f");
        HighlightAxis(editor, 3);
        Tip(editor, "Rotate the nodes before the selected node around the path tangent.");
        UndoableDrag(editor, path, "End Side##path_rotate_end", values[1], 0.1f, "%.1f");
        HighlightAxis(editor, 4);
        Tip(editor, "Rotate the nodes after the selected node around the path tangent.");
      } else {
        // The order has to match PathSelectionFrame, which returns binormal, normal and tangent;
        // the index in this list is also the index of the value and the axis.
        static const char *const kLabels[3] = {"Binormal##path_rotate_binormal", "Normal##path_rotate_normal",
                                               "Tangent##path_rotate_tangent"};
        static const char *const kTips[3] = {
            "Rotate the selected nodes around the binormal axis (perpendicular to the path direction and up vector).",
            "Rotate the selected nodes around the normal axis (perpendicular to the path direction).",
            "Rotate the selected nodes around the tangent axis (along the path direction)."};
        for (int a = 0; a < 3; ++a) {
          UndoableDrag(editor, path, kLabels[a], values[a], 0.1f, "%.1f");
          HighlightAxis(editor, 3 + a);
          Tip(editor, kTips[a]);
        }
      }
      break;
    }
    // Handles the scale mode and would also take an unknown mode value, so the panel is not left
    // without fields.
    default: {
      static const char *const kTypes[] = {"Whole Path", "Weighted"};
      ImGui::Combo("Scale Type##path_node_scale_type", &s.scale_type, kTypes, 2);
      Tip(editor,
          "Whole Path: scale all nodes uniformly around the pivot. Weighted: scale falls off outside the selection.");
      if (s.scale_type == 1) InfluenceField(editor);
      for (int a = 0; a < 3; ++a) {
        const std::string label = std::string(kAxes[a]) + "##path_scale_" + char('x' + a);
        UndoableDrag(editor, path, label.c_str(), values[a], 0.001f, "%.3f");
        HighlightAxis(editor, 3 + a);
        const std::string tip =
            std::string("Scale the selected path nodes along the ") + kAxes[a] + " axis relative to the pivot point.";
        Tip(editor, tip.c_str());
        ImGui::SameLine();
        const std::string flatten = std::string("\xef\x81\x8e##path_flatten_") + char('x' + a);
        // Receives the same handle numbers as the gizmo: 3, 4 or 5 for X, Y or Z. The highlight
        // call after it makes the button light up the axis it would flatten.
        if (ImGui::Button(flatten.c_str())) FlattenPathNodes(tools, path, 3 + a);
        HighlightAxis(editor, 3 + a);
        Tip(editor, "Flatten all path nodes to this axis value at the current gizmo position.");
      }
      // Kept apart from transform in its own value and without an axis highlight, since it acts on
      // the three axes at once.
      UndoableDrag(editor, path, "Uniform Scale##path_scale_uniform", &s.uniform_scale, 0.001f, "%.3f");
      Tip(editor, "Scale the selected path nodes equally along all axes relative to the pivot point.");
      break;
    }
  }
  ImGui::PopItemWidth();
}

// ---------------------------------------------------------------------------
// Generators

bool PathSpiralTool(Editor &editor, emb_emitter_path *path) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  // Must be a named object: a temporary would be destroyed at the end of this statement, and the
  // fields below would not be drawn disabled.
  const DisabledScope disabled(!WideSelection(s));
  // Collects the changes of the fields with |=, which still runs the widget on its right side. A
  // short-circuiting || would skip drawing the remaining fields after the first edit.
  bool edited = false;
  ImGui::PushItemWidth(150);
  edited |= AngleSlider("Revolutions##spiral_degrees", &s.spiral_revolutions, 0, 1, 0, 0, "%.1f");
  Tip(editor, "The number of full revolutions in the generated spiral.");
  edited |= ImGui::DragFloat("Start Radius##spiral_start_radius", &s.spiral_start_radius, 0.001f, 0, 0, "%.3f");
  Tip(editor, "The radius of the spiral at the start of the selection.");
  edited |= PathEasingCombo(editor, s.spiral_easing);
  // With constant easing the radius does not change along the selection, so the end field is
  // hidden. Its value stays in the state and returns when another easing is chosen.
  if (s.spiral_easing != kEaseConstant) {
    edited |= ImGui::DragFloat("End Radius##spiral_end_radius", &s.spiral_end_radius, 0.001f, 0, 0, "%.3f");
    Tip(editor, "The radius of the spiral at the end of the selection. Only available when easing is not constant.");
  }
  // DragFloat2 needs two adjacent floats, so the pair is copied to an array and written back on a
  // change.
  float offset[2] = {s.spiral_offset_x, s.spiral_offset_y};
  if (ImGui::DragFloat2("Radius Offset##spiral_radius_offset", offset, 0.01f, -1, 1, "%.3f")) {
    s.spiral_offset_x = offset[0];
    s.spiral_offset_y = offset[1];
    edited = true;
  }
  Tip(editor, "Offset the spiral radius along the X and Y axes to create elliptical spirals.");
  edited |= ImGui::DragFloat("Height##spiral_height", &s.spiral_height, 0.01f, 0, 0, "%.3f");
  Tip(editor, "The total height of the spiral along its axis.");
  // The state keeps these flags as integers while Checkbox edits a bool, hence the local copies
  // and the write-back on a click.
  bool spherical = s.spiral_spherical != 0, orientate = s.spiral_orientate != 0;
  if (ImGui::Checkbox("Spherical", &spherical)) {
    s.spiral_spherical = spherical ? 1 : 0;
    edited = true;
  }
  Tip(editor,
      "When enabled, the spiral follows the surface of a sphere. The radius traces a spherical cross-section, "
      "starting at zero, reaching maximum at the midpoint, and returning to zero at the end.");
  if (ImGui::Checkbox("Orientate Path to Spiral Ends", &orientate)) {
    s.spiral_orientate = orientate ? 1 : 0;
    edited = true;
  }
  Tip(editor,
      "When enabled, non-selected nodes are rotated to align with the spiral's exit directions, maintaining smooth "
      "path continuity.");
  ImGui::PopItemWidth();
  // Runs in every frame the panel is drawn, with edited telling whether a field changed. It comes
  // before the Apply button, so that Apply works on a preview of this frame's values.
  UpdateSpiralPreview(tools, path, edited);
  // The button has to come first in this chain: with the selection test in front, it would not be
  // drawn for a short range. The test after it keeps a click from applying anything to a selection
  // that is too short. A true result makes DrawPathEditPanel close the tool.
  return ImGui::Button("Apply##apply_spiral", ImVec2(-FLT_MIN, 0)) && WideSelection(s) &&
         ApplyPathToolPreview(tools, path);
}

bool PathBendTool(Editor &editor, emb_emitter_path *path) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  const DisabledScope disabled(!WideSelection(s));
  bool edited = false;
  ImGui::PushItemWidth(150);
  edited |= AngleSlider("Normal##bend_normal", &s.bend_normal, 0, 1, 0, 0, "%.1f");
  Tip(editor,
      "Bend the selected nodes along the normal plane (perpendicular to the path direction). Positive and negative "
      "values bend in opposite directions.");
  edited |= AngleSlider("Binormal##bend_binormal", &s.bend_binormal, 0, 1, 0, 0, "%.1f");
  Tip(editor,
      "Bend the selected nodes along the binormal plane (the other axis perpendicular to the path direction). "
      "Combine with Normal to bend diagonally.");
  ImGui::PopItemWidth();
  UpdateBendPreview(tools, path, edited);
  // The click is stored first so that the tooltip still refers to the button; the path is changed
  // after both. As with the spiral, true means applied and closes the tool.
  const bool apply = ImGui::Button("Apply##apply_bend", ImVec2(-FLT_MIN, 0));
  Tip(editor, "Apply the bend to the path, replacing the current node positions.");
  return apply && WideSelection(s) && ApplyPathToolPreview(tools, path);
}

bool PathWaveTool(Editor &editor, emb_emitter_path *path) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  const DisabledScope disabled(!WideSelection(s));
  bool edited = false;
  ImGui::PushItemWidth(150);
  edited |= ImGui::DragFloat("Start Frequency##wave_start_frequency", &s.wave_start_frequency, 0.01f, 0, 0, "%.2f");
  Tip(editor,
      "Number of full sine wave cycles across the selected nodes. When easing is not constant, this is the frequency "
      "at the start of the selection.");
  // PathEasingCombo uses a fixed widget label and appears twice in this panel. Without separate ID
  // scopes the frequency and amplitude combos would share one ID and interfere with each other.
  ImGui::PushID("wave_freq_easing");
  edited |= PathEasingCombo(editor, s.wave_frequency_easing);
  ImGui::PopID();
  if (s.wave_frequency_easing != kEaseConstant) {
    edited |= ImGui::DragFloat("End Frequency##wave_end_frequency", &s.wave_end_frequency, 0.01f, 0, 0, "%.2f");
    Tip(editor,
        "Frequency at the end of the selection. The easing controls how the frequency transitions from start to end "
        "across the selection.");
  }
  edited |= ImGui::DragFloat("Start Amplitude##wave_start_amplitude", &s.wave_start_amplitude, 0.001f, 0, 0, "%.3f");
  Tip(editor,
      "Maximum displacement of the sine wave perpendicular to the line between start and end nodes. When easing is "
      "not constant, this is the amplitude at the start.");
  ImGui::PushID("wave_amp_easing");
  edited |= PathEasingCombo(editor, s.wave_amplitude_easing);
  ImGui::PopID();
  if (s.wave_amplitude_easing != kEaseConstant) {
    edited |= ImGui::DragFloat("End Amplitude##wave_end_amplitude", &s.wave_end_amplitude, 0.001f, 0, 0, "%.3f");
    Tip(editor,
        "Amplitude at the end of the selection. The easing controls how the amplitude transitions from start to end "
        "across the selection.");
  }
  // Unlike the frequencies and amplitudes, this field has bounds, as it blends between two shapes
  // from 0 to 1.
  edited |= ImGui::DragFloat("Zigzag##wave_zigzag", &s.wave_zigzag, 0.01f, 0, 1, "%.2f");
  Tip(editor, "Morph the wave shape from a smooth sine wave (0) to a sharp zigzag triangle wave (1).");
  ImGui::PopItemWidth();
  // Follows the fields for the same reason as in the other generators: the preview and a click on
  // Apply in this frame use the values just entered.
  UpdateWavePreview(tools, path, edited);
  const bool apply = ImGui::Button("Apply##apply_wave", ImVec2(-FLT_MIN, 0));
  Tip(editor, "Apply the wave to the path, replacing the current node positions.");
  return apply && WideSelection(s) && ApplyPathToolPreview(tools, path);
}

bool PathFreeDrawTool(Editor &editor, emb_emitter_path *path) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  static const char *const kPlanes[3] = {"XZ (Top)##free_draw_xz", "XY (Front)##free_draw_xy",
                                         "YZ (Side)##free_draw_yz"};
  // One under another, so that the panel keeps its narrow width over the
  // canvas being drawn on.
  for (int32_t k = 0; k < 3; ++k) {
    // Clicking the plane that is already selected does nothing, so the camera is not reset by
    // accident. The new plane is stored before the camera call, which is not passed the plane.
    if (ImGui::RadioButton(kPlanes[k], s.free_draw_plane == k) && s.free_draw_plane != k) {
      s.free_draw_plane = k;
      editor.FramePathInCamera(path);
    }
    Tip(editor,
        "Choose the drawing plane. XZ draws top-down, XY draws from the front, YZ draws from the side. The camera "
        "will snap to face the selected plane.");
  }
  ImGui::SetNextItemWidth(150);
  ImGui::DragFloat("Distance##free_draw_distance", &s.free_draw_distance, 0.001f, 0.01f, 10.0f, "%.3f");
  Tip(editor,
      "Minimum distance between nodes when drawing. Hold left mouse in the preview and drag to draw. A new node is "
      "added whenever the cursor moves beyond this distance from the last placed node.");
  // Acts at once on the click, unlike the generators, which work on a preview until Apply is
  // pressed.
  if (ImGui::Button("Clear Path##free_draw_clear")) ClearPath(tools, path);
  Tip(editor, "Remove all nodes from the path so you can draw from scratch.");
  ImGui::TextWrapped("%s", FreeDrawHint(s.free_draw_plane).c_str());
  // There is nothing to apply here, so the result is false and the panel keeps the tool open. The
  // return type matches the generator panels.
  return false;
}

// ---------------------------------------------------------------------------
// The panel

void DrawPathEditPanel(Editor &editor, emb_emitter_path &path, ImVec2 anchor) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  PathEditRecord *record = tools.context.record;
  if (!record) return;
  // Runs in each frame while the panel is closed, so no tool mode outlives it: preview, gizmo and
  // free drawing are switched off and no header counts as open.
  if (!record->panel_open) {
    record->tool_preview_on = 0;
    record->transform_gizmo_on = 0;
    s.free_draw_active = 0;
    s.open_tool = kToolNone;
    return;
  }
  ImGui::SetNextWindowPos(ImVec2(anchor.x + 5, anchor.y));
  // The minimum width holds the fields and the maximum wraps the long hint texts; the height may
  // grow with the open tool.
  ImGui::SetNextWindowSizeConstraints(ImVec2(300, 150), ImVec2(500, FLT_MAX));
  bool open = true;
  const bool visible = ImGui::Begin("Edit Path##morph_path_selection", &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
  // The close button clears the flag in this frame, and the branch above switches the tools off in
  // the next one. Dropping the selection here also makes the Transform header release its gizmo
  // further down.
  if (!open) {
    record->panel_open = 0;
    s.range_start = s.range_end = -1;
    s.selection_changed = 1;
  }
  if (!visible) {
    // ImGui requires End after Begin even when Begin returned false.
    ImGui::End();
    return;
  }
  const int32_t last = path.node_count - 1;
  ImGui::TextUnformatted("Selected Node Range");
  ImGui::PushItemWidth(200);
  if (ImGui::DragInt("Start Node", &s.range_start, 1, 0, last, "%d")) {
    // Moving the start past the end takes the end along: with 3 to 5, a start of 8 gives 8 to 8.
    // From an empty selection, a start of 2 gives 2 to 2.
    if (s.range_end < s.range_start) s.range_end = s.range_start;
    s.hovered_node = -1;
    s.selection_changed = 1;
    // A node of -1 asks for the middle of the new range; a pivot placed on a particular node is
    // given up.
    UpdatePathGizmoPivot(tools, &path, -1);
  }
  editor.ShowToolTip(385, false);
  if (ImGui::DragInt("End Node", &s.range_end, 1, 0, last, "%d")) {
    // With nothing selected, choosing an end selects from the first node: an end of 4 gives 0 to
    // 4. Otherwise an end moved before the start pulls the start down with it. The first case has
    // to be tested first, since -1 would pass as a valid lower start.
    if (s.range_end >= 0 && s.range_start == -1)
      s.range_start = 0;
    else if (s.range_start > s.range_end)
      s.range_start = s.range_end;
    s.hovered_node = -1;
    s.selection_changed = 1;
    UpdatePathGizmoPivot(tools, &path, -1);
  }
  editor.ShowToolTip(386, false);
  ImGui::PopItemWidth();

  // Read after both fields, so the generator headers react in the same frame in which the range
  // changes.
  const bool wide = WideSelection(s);
  // The tool whose body was drawn and wants to stay open. It is compared with open_tool at the end
  // to notice a tool that was closed or applied.
  int32_t counted = kToolNone;
  // The header of tool t: closed unless it is the current tool; greyed out
  // and not clickable when disabled. True when it is open.
  auto header = [&](const char *label, int32_t t, bool enabled) {
    // Forces the headers of other tools shut before drawing; a click in this frame still opens
    // them, because ImGui toggles the header after this state is set. Opening a header above the
    // current tool closes the latter in this frame, opening one below it closes the former in the
    // next.
    if (s.open_tool != t) ImGui::SetNextItemOpen(false);
    if (!enabled) PushDisabledStyle();
    const bool shown = ImGui::CollapsingHeader(label);
    if (!enabled) PopDisabledStyle();
    // True in the one frame in which the header becomes the current tool, which is when the
    // callers do their one-time setup.
    const bool opening = shown && s.open_tool != t;
    if (opening) s.open_tool = t;
    return std::pair<bool, bool>(shown, opening);
  };

  auto [length_open, length_opening] = header("Path Length", kToolPathLength, true);
  if (length_open) {
    // Done on opening because the previous tool may have been a generator whose preview is still
    // switched on.
    if (length_opening) record->tool_preview_on = 0;
    PathExtendTool(editor, &path);
    counted = kToolPathLength;
  }
  auto [loop_open, loop_opening] = header("Path Looping", kToolPathLooping, true);
  if (loop_open) {
    if (loop_opening) record->tool_preview_on = 0;
    PathCloseTool(editor, &path);
    counted = kToolPathLooping;
  }
  auto [relax_open, relax_opening] = header("Relax Nodes", kToolRelaxNodes, true);
  if (relax_open) {
    if (relax_opening) record->tool_preview_on = 0;
    PathSmoothTool(editor, &path);
    counted = kToolRelaxNodes;
  }
  const bool selected = s.range_start >= 0;
  auto [transform_open, transform_opening] = header("Transform", kToolTransform, selected);
  // A disabled header can still be open if it was the current tool when the selection vanished.
  // The extra test skips the body then, counted stays behind, and the tool is closed at the end of
  // the panel.
  if (transform_open && selected) {
    if (transform_opening) {
      s.selection_changed = 1;
      record->tool_preview_on = 0;
    }
    record->transform_gizmo_on = 1;
    PathTransformTool(editor, &path);
    counted = kToolTransform;
  } else {
    // The gizmo belongs to the open Transform tool, so it is switched off in each frame in which
    // another tool or none is shown.
    record->transform_gizmo_on = 0;
  }
  // Lets the three generators share one loop. Their panel functions return true once the preview
  // was applied to the path.
  struct Generator {
    const char *label;
    int32_t tool;
    bool (*panel)(Editor &, emb_emitter_path *);
  };
  static const Generator kGenerators[3] = {
      {"Spiral", kToolSpiral, PathSpiralTool}, {"Bend", kToolBend, PathBendTool}, {"Wave", kToolWave, PathWaveTool}};
  for (const Generator &g : kGenerators) {
    // The header needs three selected nodes to be opened. A generator that is already open stays
    // so when the range shrinks; its panel then draws itself disabled.
    auto [shown, opening] = header(g.label, g.tool, wide);
    if (!shown) continue;
    if (opening) {
      s.selection_changed = 1;
      // Switched on when the generator opens and left on while it is current. Marking the
      // selection as changed goes with it, as the preview of the previous tool does not fit this
      // one.
      record->tool_preview_on = 1;
    }
    // After Apply the panel returns true and counted is not set to this tool. The check at the end
    // of the function then takes it as closed and switches the preview off.
    if (!g.panel(editor, &path)) counted = g.tool;
  }
  auto [draw_open, draw_opening] = header("Free Draw", kToolFreeDraw, true);
  if (draw_open) {
    if (draw_opening) {
      // Drawing becomes active and the camera is framed once, on opening; doing so in every frame
      // would undo the user's own camera moves.
      s.free_draw_active = 1;
      editor.FramePathInCamera(&path);
    }
    // Cleared while the tool is open, not just on opening, so strokes are not mixed with a
    // generator preview.
    record->tool_preview_on = 0;
    if (!PathFreeDrawTool(editor, &path)) counted = kToolFreeDraw;
  } else {
    s.free_draw_active = 0;
  }
  // The current tool drew no body, because its header was clicked shut, its selection is gone or
  // its result was applied. Clearing open_tool makes the header call close it in the next frame.
  // If spiral was applied, for example, open_tool is kToolSpiral while counted is kToolNone.
  if (s.open_tool != kToolNone && counted != s.open_tool) {
    s.open_tool = kToolNone;
    record->tool_preview_on = 0;
    s.free_draw_active = 0;
  }
  ImGui::End();
}

}  // namespace emb_editor
