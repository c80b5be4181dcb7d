// The two strips around the dock space: the toolbar "MenuBar" under the main
// menu bar with the common library commands, the status bar "Status" along
// the bottom edge, and the outline toggles the Preview window places in its
// own toolbar.
#include "app/editor.h"
#include "imgui_internal.h"
#include "ui/theme.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

// Both strips are built the same way: BeginStrip opens a full-width window and pushes the flat
// look, the body lays its items on one row with SameLine, then PopFlatLook, SetWindowPos and End
// finish it. Buttons take their command pointers and enabled flags from editor.frame, which
// DrawMainMenuBar has already refreshed when DrawFrame reaches the toolbar. The status bar mostly
// turns shared state into text. The outline toggles open no window of their own and draw into the
// caller's current one.
constexpr float kStripHeight = 37.0f;
// NoMove stops the user from dragging a strip; the SetWindowPos calls below still place it.
constexpr ImGuiWindowFlags kStripFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoCollapse;
const char kUnsavedNew[] = "There are unsaved changes, do you want to save them before creating a new library?";

// The caller must call PopFlatLook and End whatever this returns, as ImGui wants an End for every
// Begin. At a dpi factor of 2 the strip is 74 pixels high, inside the 76 the dock space host
// leaves for it.
bool BeginStrip(Editor &editor, const char *name) {
  const ImVec2 screen = ScreenSize(editor);
  ImGui::SetNextWindowSize(ImVec2(screen.x, kStripHeight * editor.dpi_factor));
  const bool visible = ImGui::Begin(name, nullptr, kStripFlags);
  ui::PushFlatLook(ImVec2(0, 0));
  return visible;
}

// One toolbar button: disabled (dimmed, no clicks, no tooltip) while its
// command is missing or not enabled.
void ToolbarButton(Editor &editor, const char *icon, EditorCommands::Command command, bool enabled, uint32_t tooltip) {
  const bool usable = enabled && command != nullptr;
  if (!usable) PushDisabledStyle();
  const bool clicked = ImGui::Button(icon, ImVec2(30 * editor.dpi_factor, 0));
  if (!usable) PopDisabledStyle();
  ImGui::SameLine();
  editor.ShowToolTip(tooltip);
  // Testing usable again keeps a null command from being called, whatever the disabled style does
  // with clicks.
  if (clicked && usable) command(editor);
}

void NewLibraryButton(Editor &editor) {
  EditorCommands &c = editor.frame.commands;
  const bool usable = c.new_library != nullptr;
  if (!usable) PushDisabledStyle();
  const bool clicked = ImGui::Button("\xef\x95\x95", ImVec2(30 * editor.dpi_factor, 0));  // U+F555
  if (!usable) PopDisabledStyle();
  ImGui::SameLine();
  editor.ShowToolTip(453);
  if (!clicked || !usable) return;
  // With unsaved changes the click only records the question; DrawConfirmModal runs later in the
  // same frame, and new_library is not called here.
  if (editor.library_changed)
    RequestConfirm(editor, kConfirmNewLibrary, kUnsavedNew);
  else
    c.new_library(editor);
}

// The sections are independent: a paused preview without an effect shows just the pause part. The
// frame rate fills the last place in all other cases, also when paused in another view or while a
// file job is pending.
void StatusPreview(Editor &editor) {
  UiFrameState &f = editor.frame;
  const float dpi = editor.dpi_factor;
  const bool preview = !f.file_job.pending && editor.view_mode == kViewPreview;
  if (preview && f.preview_has_effect) {
    ui::StripSeparator(dpi);
    ImGui::Text("Now Playing: %s", f.playing_effect_name.c_str());
    ImGui::SameLine();
    ui::StripSeparator(dpi);
    ImGui::Text("CPU Particles: %i", f.cpu_particles);
    ImGui::SameLine();
    ui::StripSeparator(dpi);
    ImGui::Text("GPU Particles: %u", f.gpu_particles);
    ImGui::SameLine();
    ui::StripSeparator(dpi);
    ImGui::Text("Ribbons: %i", f.ribbons_alive);
    ImGui::SameLine();
  }
  if (preview && editor.paused) {
    ui::StripSeparator(dpi);
    if (f.preview_has_effect)
      ImGui::Text("PAUSED - %i millisecs", int32_t(f.playing_effect_age_ms));
    else
      ImGui::TextUnformatted("PAUSED");
    ImGui::SameLine();
    ui::StripSeparator(dpi);
    // A button is taller than plain text by its frame padding, so it starts a little higher to sit
    // level with the row.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 4);
    if (ImGui::Button("Next Frame (N)")) editor.single_step_request = 1;
  } else {
    ui::StripSeparator(dpi);
    ImGui::Text("FPS: %u", editor.frames_per_second);
  }
}

}  // namespace

void DrawToolbar(Editor &editor) {
  UiFrameState &f = editor.frame;
  EditorCommands &c = f.commands;
  BeginStrip(editor, "MenuBar");
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPos().x - 3, ImGui::GetCursorPos().y - 3));
  NewLibraryButton(editor);
  // With true passed, a null command is all that can disable this button.
  ToolbarButton(editor, "\xef\x94\xa3", c.open_library_default, true, 454);  // U+F523
  ToolbarButton(editor, "\xef\x8f\x84", c.save_library, true, 455);  // U+F3C4
  ui::StripSeparator(editor.dpi_factor);
  // Each button carries its own action's tooltip: copy 456, cut 457.
  ToolbarButton(editor, "\xef\x93\x8c", c.copy, f.item_selected, 456);  // U+F4CC
  ToolbarButton(editor, "\xef\x93\x94", c.cut, f.item_selected, 457);  // U+F4D4
  ToolbarButton(editor, "\xef\x9a\x87", c.paste, f.paste_enabled, 458);  // U+F687
  ui::StripSeparator(editor.dpi_factor);
  ToolbarButton(editor, "\xef\x94\xae", c.move_up, f.move_up_enabled, 459);  // U+F52E
  ToolbarButton(editor, "\xef\x8e\xb8", c.move_down, f.move_down_enabled, 460);  // U+F3B8
  ui::PopFlatLook();
  ImGui::SetWindowPos(ImVec2(0, f.main_menu_bar_height));
  ImGui::End();
}

void DrawStatusBar(Editor &editor) {
  UiFrameState &f = editor.frame;
  const float dpi = editor.dpi_factor;
  // Has to come before StatusPreview, which reads the preview fields of editor.frame.
  FillPreviewStatus(&editor);
  BeginStrip(editor, "Status");
  const int32_t autoplay = editor.autoplay_effect;
  // One number holds three modes: 5 reads "Every 5 seconds", 0 "Disabled", and a negative value
  // such as -1 "When Effect Ends".
  if (autoplay >= 1)
    ImGui::Text("Autoplay Effect: Every %i seconds", autoplay);
  else if (autoplay == 0)
    ImGui::TextUnformatted("Autoplay Effect: Disabled");
  else
    ImGui::TextUnformatted("Autoplay Effect: When Effect Ends");
  ImGui::SameLine();
  // Each optional section opens with a separator and ends with SameLine, so the row stays unbroken
  // whichever sections appear.
  if (f.image_jobs > 0) {
    ui::StripSeparator(dpi);
    ImGui::Text("%s Processing images (%u)", ui::kIconProcessing, f.image_jobs);
    ImGui::SameLine();
  }
  if (f.preview_trail_mode) {
    ui::StripSeparator(dpi);
    if (f.trail_mode_timeout != 0)
      ImGui::Text("Trail Mode Active (Timeout: %i)", f.trail_mode_timeout);
    else
      ImGui::TextUnformatted("Trail Mode Active");
    ImGui::SameLine();
  }
  StatusPreview(editor);
  ui::PopFlatLook();
  const ImVec2 screen = ScreenSize(editor);
  // The bottom edge is met by subtracting the window's real height: a 1080 pixel screen and a 37
  // pixel strip give y = 1043.
  ImGui::SetWindowPos(ImVec2(0, screen.y - ImGui::GetWindowHeight()));
  ImGui::End();
}

void DrawOutlinesToggle(Editor &editor) {
  UiFrameState &f = editor.frame;
  const ImVec4 on(kAccent[0], kAccent[1], kAccent[2], 0.53f), off(0, 0, 0, 0);
  // The colour is chosen before the click is handled, so a toggle changes its look one frame
  // later.
  ImGui::PushStyleColor(ImGuiCol_Button, f.emitter_handle_toggle ? on : off);
  if (ImGui::Button("\xef\x89\xbf")) f.emitter_handle_toggle = !f.emitter_handle_toggle;  // U+F27F
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Button, editor.draw_outlines ? on : off);
  if (ImGui::Button("\xef\x84\x81##draw_outlines")) {  // U+F101
    editor.draw_outlines = !editor.draw_outlines;
    // This toggle is also stored in the settings, while emitter_handle_toggle lives in the frame
    // state alone.
    emb__set_key_value_bool(&editor.settings, "draw_outlines", editor.draw_outlines != 0);
  }
  ImGui::PopStyleColor();
  editor.ShowToolTip(486);
}

}  // namespace emb_editor
