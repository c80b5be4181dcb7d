// The editor's dock layer: a split tree of nodes over a rectangle of the main
// viewport, each node showing a tab strip of windows. A docked window is an
// ordinary toolkit window pinned to its node's rectangle; windows are dragged
// by their tab onto a node's edge (split) or centre (another tab), tabs close,
// re-order and undock into floating windows, and floating windows dock again
// when dragged by their title bar over a node (hold Shift to move one without
// docking).
//
// The layer keeps its state per toolkit context. Its arrangement is saved in
// the toolkit's ini text: the section "[Docking][Data]" holds the node tree,
// and each docked window's "[Window][...]" section carries a line
// "DockId=0x%08X,%d" (node, tab order). A node remembers its selected tab as
// "Selected=0x%08X": the string hash of "#TAB" seeded with the window's id.
//
// What callers can rely on:
// - `ImGui::FocusWindow(ImGui::FindWindowByName(name))` selects a docked tab
//   (in the next frame, as `Focus` does at once);
// - `Begin` returns false for a window whose tab is hidden behind another;
// - a title of the form "Visible text###id" keeps the window's place while
//   the visible text changes;
// - right after `Begin` of a docked window, `ImGui::IsItemHovered()` tests
//   its tab (as it tests the title bar of a floating window), so a tab
//   tooltip is a plain `SetTooltip`;
// - `ImGuiWindowFlags_UnsavedDocument` shows the unsaved marker on the tab.
//
// Main thread only, between the toolkit's NewFrame and EndFrame unless said
// otherwise.
#pragma once

#include "imgui.h"

namespace emb_editor {
namespace dock {

// Turns the layer on in the current toolkit context: registers its settings
// handler and its frame hooks. Call it once the context exists and before
// ini text is loaded; a second call does nothing. The state is freed with
// the context.
void EnableDocking();
bool DockingEnabled();

// The rectangle the editor's dock host covers: the main viewport's work area
// less 38 x dpi above (below the menu bar of the previous frame) and below,
// which the toolbar and the status bar take.
struct HostArea {
  ImVec2 pos;
  ImVec2 size;
};
HostArea HostRect(const ImGuiViewport *viewport, float menu_bar_height, float dpi_factor);

// The editor's dock host: the window "Emberloom Docspace" (no title bar, no
// background, no inputs, never brought to the front) over the rectangle,
// with the dock space "EMBDock" filling it. Docked windows may be begun
// between the two calls or after them within the frame.
void BeginHost(const ImVec2 &pos, const ImVec2 &size);
void EndHost();

// A dock space inside the current window, `size` as for toolkit items (0:
// the available region). Its node tree is laid out at once; tab strips,
// splitters and dropping are handled when the frame ends.
void DockSpace(ImGuiID id, const ImVec2 &size = ImVec2(0, 0));

// A window of the dock layer: docked, it is pinned to its node (no title bar,
// not movable, its close button on the tab); floating, it is an ordinary
// window. Behaves as `ImGui::Begin`: `End` must always follow, and the result
// is false when the window is hidden (its tab is behind another one, or it
// appears for the first time in a node that was collapsed).
bool Begin(const char *name, bool *p_open = nullptr, ImGuiWindowFlags flags = 0);
void End();

// Selects the window's tab now and gives it keyboard focus. A window that
// does not exist yet is shown selected when it first appears.
void Focus(const char *name);

// The node the window is docked in (0: floating, or not known to the layer),
// and the dock space whose tree holds that node.
ImGuiID NodeOf(const char *name);
ImGuiID DockSpaceOf(const char *name);
// Whether the window is docked and its tab is the selected one of its node.
bool IsTabSelected(const char *name);

// The arrangement as ini text (the toolkit's whole settings text, which holds
// the layer's section), and loading one: windows named in it move to their
// nodes, the others float. Loading replaces the whole dock tree.
const char *SaveState(size_t *size);
void LoadState(const char *text, size_t size);

// Rescales the floating windows of the viewport around its origin (positions
// and sizes), after the platform window was resized by that factor. Docked
// windows follow their dock space and are not touched.
void ScaleWindowsInViewport(ImGuiViewport *viewport, float scale);

// Colours the toolkit has no entry for: the drop preview of a dragged window
// and the background of dock space that no window covers.
enum Colour : int { kColourDockingPreview = 0, kColourDockingEmptyBg, kColourCount };
void SetColour(Colour colour, const ImVec4 &value);
ImVec4 GetColour(Colour colour);

}  // namespace dock
}  // namespace emb_editor
