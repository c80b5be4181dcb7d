// The theme's colour and size tables and the disabled style.
#include "ui/theme.h"

#include "imgui_internal.h"

namespace emb_editor {

namespace {

// Holds the theme's values and writes them into the toolkit's current style. ApplyEditorTheme
// fills the extra colours first, then resets the style's colours to the default dark ones and lays
// the two tables over them. The disabled style is separate: a push and pop pair that works on the
// toolkit's own stacks and must be balanced by the caller.
ThemeExtraColours g_extra = {};

// The accent differs between entries only in alpha, so changing kAccent recolours them all. Mostly
// 0.53 marks a hovered state and 1 an active one, while 0 hides the element.
ImVec4 Accent(float alpha) { return ImVec4(kAccent[0], kAccent[1], kAccent[2], alpha); }

void SetColours(ImVec4 *c) {
  c[ImGuiCol_Text] = ImVec4(1, 1, 1, 1);
  c[ImGuiCol_TextDisabled] = ImVec4(1, 1, 1, 0.26f);
  c[ImGuiCol_WindowBg] = ImVec4(0.15f, 0.15f, 0.15f, 0.95f);
  c[ImGuiCol_ChildBg] = ImVec4(0.18f, 0.18f, 0.18f, 1);
  c[ImGuiCol_PopupBg] = ImVec4(0.14f, 0.14f, 0.14f, 1);
  c[ImGuiCol_Border] = ImVec4(1, 1, 1, 0.07f);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0.32f);
  c[ImGuiCol_FrameBg] = ImVec4(0.11f, 0.11f, 0.11f, 1);
  c[ImGuiCol_FrameBgHovered] = ImVec4(0.25f, 0.25f, 0.25f, 1);
  c[ImGuiCol_FrameBgActive] = ImVec4(0.25f, 0.25f, 0.25f, 1);
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.1f, 0.1f, 0.1f, 1);
  c[ImGuiCol_MenuBarBg] = ImVec4(0.15f, 0.15f, 0.15f, 0.95f);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0.02f, 0.02f, 0.02f, 0.34f);
  c[ImGuiCol_ScrollbarGrab] = ImVec4(0.22f, 0.22f, 0.22f, 1);
  c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.31f, 0.31f, 0.31f, 1);
  c[ImGuiCol_ScrollbarGrabActive] = Accent(1);
  c[ImGuiCol_CheckMark] = ImVec4(0.91f, 0.35f, 0.05f, 1);
  c[ImGuiCol_SliderGrab] = Accent(0.53f);
  c[ImGuiCol_SliderGrabActive] = Accent(1);
  // A translucent grey, so a button at rest takes on some of the background behind it.
  c[ImGuiCol_Button] = ImVec4(0.5f, 0.5f, 0.5f, 0.25f);
  c[ImGuiCol_ButtonHovered] = Accent(0.53f);
  c[ImGuiCol_ButtonActive] = Accent(1);
  c[ImGuiCol_Header] = ImVec4(0, 0, 0, 0.36f);
  c[ImGuiCol_HeaderHovered] = c[ImGuiCol_HeaderActive] = Accent(0.53f);
  c[ImGuiCol_Separator] = ImVec4(1, 1, 1, 0.15f);
  c[ImGuiCol_SeparatorHovered] = Accent(0.53f);
  c[ImGuiCol_SeparatorActive] = Accent(1);
  c[ImGuiCol_ResizeGrip] = c[ImGuiCol_ResizeGripHovered] = Accent(0.53f);
  c[ImGuiCol_ResizeGripActive] = Accent(1);
  c[ImGuiCol_TabHovered] = Accent(0.8f);
  c[ImGuiCol_Tab] = ImVec4(0.17f, 0.17f, 0.17f, 0);
  c[ImGuiCol_TabSelected] = Accent(1);
  // Alpha 0 keeps the toolkit from showing an overline of its own on the selected tab.
  c[ImGuiCol_TabSelectedOverline] = Accent(0);
  c[ImGuiCol_TabDimmed] = Accent(0);
  c[ImGuiCol_TabDimmedSelected] = Accent(0.68f);
  c[ImGuiCol_TabDimmedSelectedOverline] = Accent(0);
  c[ImGuiCol_PlotLines] = ImVec4(0.61f, 0.61f, 0.61f, 1);
  c[ImGuiCol_PlotLinesHovered] = ImVec4(1, 0.43f, 0.35f, 1);
  c[ImGuiCol_PlotHistogram] = ImVec4(0.9f, 0.7f, 0, 1);
  c[ImGuiCol_PlotHistogramHovered] = ImVec4(1, 0.6f, 0, 1);
  c[ImGuiCol_TableHeaderBg] = ImVec4(0.08f, 0.08f, 0.08f, 0.59f);
  c[ImGuiCol_TableBorderStrong] = ImVec4(0, 0, 0, 0.2f);
  c[ImGuiCol_TableBorderLight] = ImVec4(0, 0, 0, 0.1f);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(0, 0, 0, 0.11f);
  c[ImGuiCol_TextSelectedBg] = ImVec4(0.26f, 0.59f, 0.98f, 0.35f);
  c[ImGuiCol_DragDropTarget] = Accent(1);
  c[ImGuiCol_NavCursor] = ImVec4(0.26f, 0.59f, 0.98f, 1);
  c[ImGuiCol_NavWindowingHighlight] = ImVec4(1, 1, 1, 0.7f);
  c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.8f, 0.8f, 0.8f, 0.2f);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.8f, 0.8f, 0.8f, 0.35f);
}

void SetSizes(ImGuiStyle &s) {
  s.WindowPadding = ImVec2(10, 10);
  s.WindowRounding = 0;
  s.WindowMinSize = ImVec2(32, 32);
  s.ChildRounding = 0;
  s.ChildBorderSize = 1;
  s.PopupRounding = 0;
  s.FramePadding = ImVec2(6, 4);
  s.FrameRounding = 4;
  s.FrameBorderSize = 1;
  s.ItemSpacing = ImVec2(10, 6);
  s.ItemInnerSpacing = ImVec2(5, 5);
  s.CellPadding = ImVec2(4, 2);
  s.TouchExtraPadding = ImVec2(0, 0);
  s.IndentSpacing = 20;
  s.ColumnsMinSpacing = 6;
  s.ScrollbarSize = 14;
  s.ScrollbarRounding = 1;
  s.GrabMinSize = 10;
  s.GrabRounding = 1;
  s.TabRounding = 4;
  // Zero shows the close button only while the tab is hovered, however narrow the tab is.
  s.TabCloseButtonMinWidthSelected = 0;
  s.TabCloseButtonMinWidthUnselected = 0;
  s.DisplayWindowPadding = ImVec2(19, 19);
  s.DisplaySafeAreaPadding = ImVec2(3, 3);
  s.MouseCursorScale = 1;
}

}  // namespace

void ApplyEditorTheme(Editor *) {
  // The extra colours need no toolkit context, so they are set before the context check and are
  // valid even when the function returns early.
  g_extra.docking_preview = Accent(1);
  g_extra.docking_empty_bg = ImVec4(0, 0, 0, 0);
  // Same value as the FrameBg entry in SetColours; change both together or ticked check boxes will
  // stand out from other frames.
  g_extra.ticked_check_frame = ImVec4(0.11f, 0.11f, 0.11f, 1);
  if (!ImGui::GetCurrentContext()) return;
  ImGuiStyle &style = ImGui::GetStyle();
  // Everything the tables leave alone keeps the default dark style's value,
  // so applying the theme twice gives the same style.
  ImGuiStyle dark;
  // Filled into a local style, so the live one is touched only by the copy below.
  ImGui::StyleColorsDark(&dark);
  // Must run before SetColours, or the defaults would overwrite the theme. Only colours are copied
  // from the dark style; sizes are written directly into the current one.
  for (int i = 0; i < ImGuiCol_COUNT; ++i) style.Colors[i] = dark.Colors[i];
  SetColours(style.Colors);
  SetSizes(style);
}

// Refers to the one shared instance, so a later ApplyEditorTheme shows through a reference already
// held. Before the first call all its colours are zero, that is, fully transparent.
const ThemeExtraColours &EditorThemeExtraColours() { return g_extra; }

void PushDisabledStyle() {
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  // Multiplies the current alpha instead of setting it, so nested calls fade further: 1 becomes
  // 0.35, then 0.1225.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.35f);
}

void PopDisabledStyle() {
  // Item flags and style variables sit on separate stacks, so the order of these two pops does not
  // matter, but each push needs exactly one matching pop.
  ImGui::PopItemFlag();
  ImGui::PopStyleVar(1);
}

}  // namespace emb_editor
