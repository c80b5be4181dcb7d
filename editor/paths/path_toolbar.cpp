// The path toolbar floating over the Preview canvas: the main (A) and morph
// (B) path buttons, node editing, the preset pop-up, path undo and redo,
// node copy and paste, and the export and import pop-ups; the node context
// menu of a right-clicked node; and the path edit mode switch.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/editor.h"
#include "core/ui_utilities.h"
#include "paths/path_panels.h"
#include "ui/theme.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

constexpr ImVec4 kActiveButton(0.86f, 0.31f, 0.02f, 0.53f);
constexpr const char kIconMail[] = "\xef\x83\xa0";  // U+F0E0

// A toolbar button, in the active colour when `active`; greyed out and not
// clickable when `disabled`. True when clicked.
bool ToolbarButton(const char *label, bool active, bool disabled = false) {
  // Style pushes nest, so they are popped in reverse order and under the same conditions, which
  // keeps ImGui's colour stack balanced.
  if (active) ImGui::PushStyleColor(ImGuiCol_Button, kActiveButton);
  if (disabled) PushDisabledStyle();
  const bool clicked = ImGui::Button(label);
  if (disabled) PopDisabledStyle();
  if (active) ImGui::PopStyleColor();
  return clicked && !disabled;
}

void SeparatorBlock(float dpi) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.25f));
  ImGui::Dummy(ImVec2(5, dpi * 10));
  PushDisabledStyle();
  ImGui::Separator();
  PopDisabledStyle();
  ImGui::Dummy(ImVec2(5, dpi * 10));
  ImGui::PopStyleColor();
}

// Drawn on the foreground list, above every window and without clipping by the toolbar. The period
// is converted from seconds to microseconds, so 0.016 becomes 16000.
void Pulse(Editor &editor, ImVec2 min, ImVec2 max) {
  float rect[4] = {min.x, min.y, max.x, max.y};
  editor.path_tools_highlight.DrawPulsingHighlight(ImGui::GetForegroundDrawList(), rect, editor.dpi_factor,
                                                   double(editor.period_s) * 1e6);
}

void PulseLastItem(Editor &editor) { Pulse(editor, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// The toolbar and its panel are windows of their own over the Preview
// window: when a click brought the Preview window in front of them, they go
// back in front of it.
void KeepAbove(ImGuiWindow *host, const char *name) {
  // The panel may not exist yet or may not have been drawn in the last frame; both cases leave the
  // order alone. A lower display index means further back, so only a window behind the host is
  // moved.
  ImGuiWindow *window = ImGui::FindWindowByName(name);
  if (!host || !window || !window->WasActive) return;
  if (ImGui::FindWindowDisplayIndex(window) < ImGui::FindWindowDisplayIndex(host))
    ImGui::BringWindowToDisplayFront(window);
}

void PresetPopup(Editor &editor, emb_emitter_path *path) {
  if (!ImGui::BeginPopup("new_path_popup")) return;
  ImGui::SetNextItemWidth(150);
  for (int32_t k = 0; k < kPathPresetCount; ++k)
    if (ImGui::MenuItem(PathPresetName(k))) ChoosePathPreset(editor.path_tools, path, k);
  ImGui::EndPopup();
}

void ExportPopup(Editor &editor, emb_emitter_path *path) {
  if (!ImGui::BeginPopup("export_path_popup")) return;
  PathEditState &s = editor.path_tools.state;
  // The combo stores the index into this list in export_format, so reordering the names changes
  // what a stored value selects.
  static const char *const kFormats[] = {"C", "C++", "C#", "Rust", "Python", "JSON"};
  ImGui::PushItemWidth(200);
  const bool changed = ImGui::Combo("Format##path_export_format", &s.export_format, kFormats, 6, -1);
  // Runs in every frame the pop-up is open, ahead of the test for empty text, so text produced
  // here is shown in the same frame.
  RefreshPathExport(editor.path_tools, path, changed);
  if (s.export_text.empty()) {
    PushDisabledStyle();
    ImGui::Button("Copy to Clipboard");
    PopDisabledStyle();
  } else {
    // ImGui wants a writable buffer whose size includes the terminator, hence data() and the + 1.
    // The read-only flag keeps the user from editing the string.
    ImGui::InputTextMultiline("##path_export_text", s.export_text.data(), s.export_text.size() + 1, ImVec2(400, 300),
                              ImGuiInputTextFlags_ReadOnly);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
    if (ImGui::Button("Copy to Clipboard")) {
      ImGui::SetClipboardText(s.export_text.c_str());
      editor.notifications.Notify(kIconMail, "Copied to clipboard", "%s", "");
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
  }
  ImGui::PopItemWidth();
  ImGui::EndPopup();
}

void ImportPopup(Editor &editor, emb_emitter_path *path) {
  if (!ImGui::BeginPopup("import_path_popup")) return;
  PathEditState &s = editor.path_tools.state;
  ImGui::PushItemWidth(400);
  ImGui::TextUnformatted("Paste a flat JSON array of floats (x, y, z triplets):");
  // ImGui edits the string's own storage, so it is given the capacity plus the terminator. When
  // pasted text needs more room, the resize callback grows the string passed as user data; without
  // it long input would be cut off.
  ImGui::InputTextMultiline("##path_import_text", s.import_text.data(), s.import_text.capacity() + 1, ImVec2(400, 300),
                            ImGuiInputTextFlags_CallbackResize, core::InputTextStringResize, &s.import_text);
  if (!s.import_error.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0.4f, 0.4f, 1));
    ImGui::TextWrapped("%s", s.import_error.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
  // Taken after the text field, so this frame's typing counts, and kept in a local so that the
  // push, the pop and the click test all see the same answer.
  const bool empty = s.import_text.empty();
  if (empty) PushDisabledStyle();
  const bool import = ImGui::Button("Import Path");
  if (empty) PopDisabledStyle();
  // The import runs only on a click with text present. Success closes the pop-up; failure leaves
  // it open with the text intact for correction.
  if (import && !empty && ImportPathNodes(editor.path_tools, path)) {
    editor.notifications.Notify(kIconMail, "Path imported", "%d nodes", int(path->node_count));
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Copy AI Prompt to Clipboard")) {
    ImGui::SetClipboardText(PathImportPrompt());
    editor.notifications.Notify(kIconMail, "AI prompt copied to clipboard", "%s", "");
  }
  ImGui::PopStyleVar();
  ImGui::PopItemWidth();
  ImGui::EndPopup();
}

}  // namespace

// The helix example holds 48 numbers, five rows of nine and one of three, matching the 16 nodes
// its heading announces. Keep the two in step when editing, and leave the description slot last
// for the user to fill in.
const char *PathImportPrompt() {
  return "Generate a 3D path as a flat JSON array of floats representing x, y, z triplets.\n"
         "The output must be a single JSON array with no keys or nesting, just numbers.\n"
         "Each group of 3 consecutive floats is one node: [x1, y1, z1, x2, y2, z2, ...].\n"
         "Requirements:\n"
         "- Minimum 4 nodes (12 floats), typical paths use 16-64 nodes.\n"
         "- The path forms a catmull-rom spline, so nodes are control points, not final positions.\n"
         "- Coordinates are in 3D space: +Y is up, +Z is forward, +X is right.\n"
         "- Keep values in a reasonable range (e.g. -5.0 to 5.0).\n"
         "- The first and last 1-2 nodes act as hidden control points for spline tangents.\n"
         "\n"
         "Example output for a simple helix with 16 nodes:\n"
         "[\n"
         "  0.0, 0.0, 0.0, 0.5, 0.25, 0.0, 1.0, 0.5, 0.5,\n"
         "  0.5, 0.75, 1.0, 0.0, 1.0, 1.0, -0.5, 1.25, 0.5,\n"
         "  -1.0, 1.5, 0.0, -0.5, 1.75, -0.5, 0.0, 2.0, -1.0,\n"
         "  0.5, 2.25, -0.5, 1.0, 2.5, 0.0, 0.5, 2.75, 0.5,\n"
         "  0.0, 3.0, 1.0, -0.5, 3.25, 0.5, -1.0, 3.5, 0.0,\n"
         "  -0.5, 3.75, -0.5\n"
         "]\n"
         "\n"
         "Now generate a path for: [DESCRIBE YOUR PATH HERE]";
}

// History 0 belongs to the main path and 1 to the morph path. Going from mode 1 to 2 records the
// main path under history 0; setting the same mode again or coming from mode 0 records nothing.
void SetPathEditMode(Editor &editor, int32_t mode) {
  PathTools &tools = editor.path_tools;
  PathContext &c = tools.context;
  const int32_t old = editor.selection.path_edit_mode;
  if (old != 0 && old != mode && c.emitter && c.record) {
    emb_emitter_path *left = old == 2 ? c.morph_path : c.main_path;
    PathHistory &h = c.record->histories[old == 2 ? 1 : 0];
    if (left) RecordPathChangesIfChanged(editor.history, c.emitter, left, h.current, &h.recorded);
  }
  editor.selection.path_edit_mode = mode;
  // GetCurrentPath is given only the tools, so the context's copy of the mode has to be updated
  // before the selection is validated, or the path being left would be checked.
  c.path_edit_mode = mode;
  if (mode != 0) ValidatePathSelection(tools, GetCurrentPath(tools));
}

// Draws straight into the window's draw list and adds no item, so the pulse and tooltip calls that
// follow in the toolbar still refer to the button itself.
void DrawButtonBadge(ImFont *font, const char *letter) {
  const ImVec2 max = ImGui::GetItemRectMax();
  // The font is pushed before measuring, so the disc fits the letter at the size it is drawn. A
  // letter of 6 by 10 pixels gives a radius of 6, and the disc reaches 5 pixels past the button's
  // right edge and 3 past its bottom.
  if (font) ImGui::PushFont(font, font->LegacySize);
  const ImVec2 s = ImGui::CalcTextSize(letter);
  const float r = (s.x > s.y ? s.x : s.y) / 2 + 1;
  const ImVec2 centre(max.x - r + 5, max.y - r + 3);
  ImDrawList *list = ImGui::GetWindowDrawList();
  list->AddCircleFilled(centre, r, 0x64000000u);
  list->AddText(ImVec2(centre.x - s.x / 2, centre.y - s.y / 2 - 1), ImGui::GetColorU32(ImGuiCol_Text), letter);
  if (font) ImGui::PopFont();
}

void DrawPathToolbar(Editor &editor, ImVec2 canvas) {
  // The context must be filled first: the current path, the morph path and the edit record used
  // below are all read from it.
  editor.FillPathContext();
  PathTools &tools = editor.path_tools;
  PathContext &c = tools.context;
  PathEditState &s = tools.state;
  emb_emitter_path *path = GetCurrentPath(tools);
  if (editor.selection.main_path == -1 || editor.view_mode != kViewPreview || editor.options.sprite_data_view ||
      !path || !c.record) {
    // No tool stays open without the toolbar: a left-over free-draw flag
    // would keep the camera from turning and the effect from being dragged.
    s.free_draw_active = 0;
    s.open_tool = kToolNone;
    return;
  }
  PathEditRecord &record = *c.record;
  // The selection is kept between frames and can outlast the nodes it names. With 10 nodes left, a
  // start of 12 drops the whole selection before anything below uses it.
  if (s.range_start >= path->node_count) {
    s.range_start = s.range_end = -1;
  } else if (s.range_end > path->node_count) {
    s.range_end = -1;
  }
  const float dpi = editor.dpi_factor;
  // Fetched before Begin, because afterwards the current window is the toolbar itself. KeepAbove
  // needs the Preview window to compare against.
  ImGuiWindow *host = ImGui::GetCurrentWindow() ? ImGui::GetCurrentWindow()->RootWindow : nullptr;
  const bool has_morph = c.morph_path != nullptr;
  ImGui::SetNextWindowPos(ImVec2(canvas.x + 10, canvas.y + 10), ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowBgAlpha(0.75f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  // Begin needs a matching End even when it returns false, so the early returns below call End
  // themselves and the final End stands outside the block.
  const bool open = ImGui::Begin("##PathToolbar", nullptr, flags);
  ImVec2 first_min(0, 0), last_max(0, 0);
  if (open) {
    ui::PushFlatLook(ImVec2(0, 0));
    // The mode as the frame began: it decides the highlight and pulse of both buttons, even when
    // the first one is clicked. A click on the active button switches editing off.
    const int32_t mode = editor.selection.path_edit_mode;
    if (ToolbarButton("\xef\x8a\xb4##edit_path_node_0", mode == 1)) SetPathEditMode(editor, mode == 1 ? 0 : 1);
    first_min = ImGui::GetItemRectMin();
    if (has_morph) DrawButtonBadge(editor.fonts[kFontSmall], "A");
    if (mode == 0) PulseLastItem(editor);
    editor.ShowToolTip(487);
    ImGui::Dummy(ImVec2(0, 1));
    if (has_morph) {
      if (ToolbarButton("\xef\x8a\xb4##edit_path_node_1", mode == 2)) SetPathEditMode(editor, mode == 2 ? 0 : 2);
      DrawButtonBadge(editor.fonts[kFontSmall], "B");
      if (mode == 0) PulseLastItem(editor);
      editor.ShowToolTip(488);
      ImGui::Dummy(ImVec2(0, 1));
    }
    // Reads the live mode, so switching off takes effect in this same frame. Panel, gizmo, tool
    // preview and free draw are all shut down here, since their buttons are no longer drawn, and
    // the flat look is popped before End to balance the style stack.
    if (editor.selection.path_edit_mode == 0) {
      ui::PopFlatLook();
      ImGui::End();
      record.panel_open = 0;
      record.transform_gizmo_on = 0;
      record.tool_preview_on = 0;
      s.free_draw_active = 0;
      s.open_tool = kToolNone;
      KeepAbove(host, "##PathToolbar");
      return;
    }
    // The mode may have changed with the clicks above.
    path = GetCurrentPath(tools);
    if (!path) {
      ui::PopFlatLook();
      ImGui::End();
      KeepAbove(host, "##PathToolbar");
      return;
    }
    SeparatorBlock(dpi);
    if (ToolbarButton("\xef\x91\xaf##enable_path_editing", record.panel_open != 0)) {
      record.panel_open = record.panel_open ? 0 : 1;
      // Closing the panel also drops the selection and flags the change; opening it leaves the
      // selection as it is.
      if (!record.panel_open) {
        s.range_start = s.range_end = -1;
        s.selection_changed = 1;
      }
    }
    editor.ShowToolTip(375);
    ImGui::Dummy(ImVec2(0, 1));
    // ImGui derives a pop-up's id from the window and id stack it is opened in. The matching
    // BeginPopup calls further down must therefore stay inside this window, before its End.
    if (ToolbarButton("\xef\x80\x9a##path_initialisation", false)) ImGui::OpenPopup("new_path_popup");
    editor.ShowToolTip(376);
    ImGui::Dummy(ImVec2(0, 1));

    // Comes before the undo and redo buttons, whose enabled state is queried for this path in the
    // same frame.
    StartPathHistory(tools, path);
    SeparatorBlock(dpi);
    if (ToolbarButton("\xef\x96\x81##undo_path_change", false, !CanUndoPath(tools, path))) UndoPathChange(tools, path);
    editor.ShowToolTip(434);
    ImGui::Dummy(ImVec2(0, 1));
    if (ToolbarButton("\xef\x83\x87##redo_path_change", false, !CanRedoPath(tools, path))) RedoPathChange(tools, path);
    editor.ShowToolTip(435);
    ImGui::Dummy(ImVec2(0, 1));

    SeparatorBlock(dpi);
    if (ToolbarButton("\xef\x93\x8c##copy_path_nodes", false)) CopyPathNodes(tools, path);
    editor.ShowToolTip(430);
    ImGui::Dummy(ImVec2(0, 1));
    // Stays greyed out until the clipboard holds four nodes; three are not enough.
    if (ToolbarButton("\xef\x9a\x87##paste_path_nodes", false, s.clipboard.size() < 4)) PastePathNodes(tools, path);
    editor.ShowToolTip(431);
    ImGui::Dummy(ImVec2(0, 1));

    SeparatorBlock(dpi);
    if (ToolbarButton("\xef\x80\x95##export_path", false)) {
      // Emptied on opening, so text from an earlier export is not shown again. Until new text
      // arrives the pop-up offers only a greyed copy button.
      s.export_text.clear();
      ImGui::OpenPopup("export_path_popup");
    }
    ImGui::Dummy(ImVec2(0, 1));
    if (ToolbarButton("\xef\x87\x82##import_path", false)) {
      s.import_error.clear();
      ImGui::OpenPopup("import_path_popup");
    }
    // Must be read before the Dummy below, which would become the last item. With first_min it
    // spans the column from the first button to the import button for the pulse.
    last_max = ImGui::GetItemRectMax();
    ImGui::Dummy(ImVec2(0, 1));
    // Popped before the pop-ups are drawn, so they keep the normal look instead of inheriting the
    // toolbar's flat one.
    ui::PopFlatLook();

    PresetPopup(editor, path);
    ExportPopup(editor, path);
    ImportPopup(editor, path);
  }
  // Read while the toolbar is still the current window. The panel is anchored at its top right
  // corner: a toolbar at (10, 10) that is 40 wide puts the panel at (50, 10).
  const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  if (path) DrawPathEditPanel(editor, *path, ImVec2(at.x + size.x, at.y));
  ImGui::End();
  // Skipped when the window is not open, since both corners are still zero then.
  if (open) Pulse(editor, first_min, last_max);
  KeepAbove(host, "##PathToolbar");
  // Raised after the toolbar, so when both were behind the Preview window the panel ends up in
  // front of it.
  KeepAbove(host, "Edit Path##morph_path_selection");
}

void DrawPathNodeContextMenu(Editor &editor) {
  PathTools &tools = editor.path_tools;
  PathEditState &s = tools.state;
  core::PreviewInput &in = editor.preview_input;
  if (in.context_menu_request) {
    // The request is consumed at once, so one click opens the menu once, and it is dropped when
    // there is no node or no path to act on.
    in.context_menu_request = 0;
    if (s.context_node >= 0 && GetCurrentPath(tools)) ImGui::OpenPopup("##path_node_context_menu");
  }
  if (!ImGui::BeginPopup("##path_node_context_menu")) {
    // With the menu closed the node is forgotten, unless a right click is still pending and may
    // yet ask for the menu on it.
    if (!in.context_click_pending) s.context_node = -1;
    return;
  }
  emb_emitter_path *path = GetCurrentPath(tools);
  // Indexed by PathNodeMenuItem, so the order must follow that enum; a new item needs its tooltip
  // id at the same position.
  static const uint32_t kToolTips[kMenuItemCount] = {378, 379, 380, 381, 382, 383, 384, 432, 433, 377};
  for (int32_t i = 0; i < kMenuItemCount; ++i) {
    const PathNodeMenuItem item = PathNodeMenuItem(i);
    if (item == kMenuAlignOther && !GetOtherPath(tools)) continue;
    if (item == kMenuSetOffset || item == kMenuTrimEnd || item == kMenuStraighten || item == kMenuSubdivide ||
        item == kMenuSpaceEvenly)
      ImGui::Separator();
    // Worked out anew for each item, so when an action has just changed the path, the items after
    // it are tested against the new state. Without a path all of them are greyed out.
    const bool enabled = path && PathNodeMenuItemEnabled(tools, path, item);
    if (ImGui::MenuItem(PathNodeMenuItemLabel(tools, item), nullptr, false, enabled) && enabled)
      RunPathNodeMenuItem(tools, path, item);
    editor.ShowToolTipIf(kToolTips[i], true);
  }
  ImGui::EndPopup();
}

}  // namespace emb_editor
