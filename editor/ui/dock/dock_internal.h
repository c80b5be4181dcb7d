// Internal state of the dock layer: the node tree, what it knows of each
// window, and the functions its source files share (tree edits and layout,
// settings text, the end-of-frame pass). Tests include it to look inside.
// It turns on the toolkit's vector operators, so it comes before any other
// include of the toolkit's headers.
#pragma once

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ui/dock/dock.h"

namespace emb_editor {
namespace dock {

// Deepest node level kept: the tree's functions recurse, and a text may be
// hostile. A drop that would split deeper adds a tab instead.
constexpr int kMaxDockDepth = 32;

// Where a dragged window would land on a node.
enum DropZone : int { kDropNone = -1, kDropCentre = 0, kDropLeft, kDropRight, kDropUp, kDropDown };

struct Node {
  ImGuiID id = 0;
  ImGuiID parent = 0;
  ImGuiID child[2] = {0, 0};
  int split_axis = -1;  // -1 leaf, ImGuiAxis_X side by side, ImGuiAxis_Y one above the other
  ImVec2 size_ref{0, 0};  // share of the parent along its split axis
  std::vector<ImGuiID> windows;  // leaf: its windows (ids), in tab order
  ImGuiID selected = 0;  // leaf: the window of the selected tab
  ImGuiID selected_tab_ini = 0;  // a "Selected=" tab id read before its window was known
  bool central = false;  // kept for the text; no behaviour of its own
  // Root only: the host window's id, the host rectangle and the frame of the
  // last DockSpace call.
  ImGuiID host_window = 0;
  ImVec2 host_pos{0, 0}, host_size{0, 0};
  int submitted_frame = -10;
  // Layout of the current frame.
  bool visible = false;
  ImRect rect;
  std::unique_ptr<ImGuiTabBar> tab_bar;
  bool IsLeaf() const { return split_axis < 0; }
};

struct WindowRecord {
  ImGuiID id = 0;
  ImGuiID node = 0;  // 0: floating
  int ini_order = 0;  // tab order read from the text, until applied
  ImGuiID ini_node = 0;  // node read from the text, until applied
  int active_frame = -10;  // last frame the window was begun open
  bool closing = false;  // its tab's close button was pressed
  bool close_pending = false;  // tell the caller through p_open
  bool has_close_button = false;
  ImGuiWindowFlags flags = 0;  // the caller's flags of the last Begin
  std::string label;  // the full name of the last Begin
  ImGuiID tab_item = 0;  // the tab's item id in its node's strip
  ImRect tab_rect;  // the tab's rectangle in the last strip drawn
  ImVec2 floating_size{0, 0};  // size to use when undocked
  bool docked_last = false;  // the last Begin was a docked one
};

struct DragState {
  ImGuiID window = 0;  // a floating window of the layer being moved by the mouse
  ImGuiID target = 0;  // node under the mouse, or 0
  DropZone zone = kDropNone;
};

struct DockContext {
  std::unordered_map<ImGuiID, std::unique_ptr<Node>> nodes;
  std::unordered_map<ImGuiID, WindowRecord> windows;
  std::vector<ImGuiID> roots;  // dock spaces, in the order first seen
  DragState drag;
  ImGuiID last_focused = 0;  // last window of the layer that had focus
  ImGuiID next_node_id = 1;
  ImVec4 colours[kColourCount];
  ImGuiContext *toolkit = nullptr;
};

// The layer's state of the current context, or null when it is off.
DockContext *CurrentDock();

// The tab id a node stores for its selected window.
ImGuiID TabIdOfWindow(ImGuiID window_id);

// --- Tree (dock_tree.cpp).
Node *FindNode(DockContext *dc, ImGuiID id);
Node *RootOf(DockContext *dc, Node *node);
Node *CreateNode(DockContext *dc, ImGuiID id = 0);
WindowRecord *FindWindowRecord(DockContext *dc, ImGuiID id);
WindowRecord *GetWindowRecord(DockContext *dc, ImGuiID id);
// Whether the window counts for the layout of the current frame (begun open
// in the last frame or this one, and not being closed).
bool WindowIsLive(const WindowRecord &record, int frame);
// Adds the window as the last tab of a leaf (taking it out of any other node).
void AddWindowToNode(DockContext *dc, Node *node, ImGuiID window);
// Takes the window out of its node; a leaf left without windows is removed
// and its sibling takes the parent's place.
void RemoveWindowFromNode(DockContext *dc, ImGuiID window);
// Removes a leaf (not a root) that holds no windows.
void RemoveLeafIfEmpty(DockContext *dc, Node *node);
// Splits a node at an edge: the window gets the part of the zone, the node's
// windows (a leaf) or children (a split) move to a new sibling; a node keeps
// its id. The centre adds a tab instead. Returns the window's new node.
Node *SplitNode(DockContext *dc, Node *node, DropZone zone, ImGuiID window);
// Lays out every node under the root in the rectangle.
void LayoutTree(DockContext *dc, Node *root, const ImRect &rect, int frame);
// Height of a node's tab strip and the gap between split children.
float TabStripHeight();
float SplitterThickness();
// The visible leaf under the point, or null.
Node *LeafAt(DockContext *dc, Node *root, const ImVec2 &point);
DropZone ZoneAt(const Node &node, const ImVec2 &point);
// The part of the node a window dropped in the zone would take.
ImRect ZoneRect(const Node &node, DropZone zone);
// Clears the tree and every window's node.
void ClearTree(DockContext *dc);

// --- Settings text (dock_settings.cpp).
void RegisterSettingsHandlers(DockContext *dc);

// --- End-of-frame pass (dock.cpp): tab strips, splitters, dragging.
void EndFramePass(DockContext *dc);

}  // namespace dock
}  // namespace emb_editor
