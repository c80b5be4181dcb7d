// The dock layer's node tree: creating and removing nodes, moving windows
// between them, splitting a leaf, and laying the tree out in its dock space's
// rectangle each frame. A leaf none of whose windows is open collapses (its
// sibling takes the space) but keeps its windows, so a window that opens
// again returns to its place; a leaf left without any window is removed.
#include <algorithm>
#include <cmath>

#include "ui/dock/dock_internal.h"

namespace emb_editor {
namespace dock {

namespace {

constexpr float kZoneFraction = 0.25f;  // edge bands of a node, as a share of its size

void erase_node(DockContext *dc, ImGuiID id) { dc->nodes.erase(id); }

// Moves a node's contents (split or windows) into another node, which keeps
// its own id, parent and share.
void move_contents(DockContext *dc, Node *from, Node *to) {
  to->split_axis = from->split_axis;
  to->child[0] = from->child[0];
  to->child[1] = from->child[1];
  for (ImGuiID c : to->child)
    if (Node *child = FindNode(dc, c)) child->parent = to->id;
  to->windows = std::move(from->windows);
  for (ImGuiID w : to->windows)
    if (WindowRecord *record = FindWindowRecord(dc, w)) record->node = to->id;
  to->selected = from->selected;
  to->selected_tab_ini = from->selected_tab_ini;
  to->central = from->central;
  to->tab_bar = std::move(from->tab_bar);
  from->child[0] = from->child[1] = 0;
  from->windows.clear();
}

// Removes a leaf that has no windows: its sibling takes the parent's place.
void remove_empty_leaf(DockContext *dc, Node *node) {
  Node *parent = FindNode(dc, node->parent);
  if (!parent) return;  // a root stays, empty
  const ImGuiID sibling_id = parent->child[0] == node->id ? parent->child[1] : parent->child[0];
  Node *sibling = FindNode(dc, sibling_id);
  const ImGuiID node_id = node->id;
  if (!sibling) {
    parent->split_axis = -1;
    parent->child[0] = parent->child[1] = 0;
    erase_node(dc, node_id);
    return;
  }
  if (parent->parent == 0) {
    // The root keeps its id (the dock space's): the sibling moves up into it.
    move_contents(dc, sibling, parent);
    erase_node(dc, sibling_id);
    erase_node(dc, node_id);
    return;
  }
  Node *grand = FindNode(dc, parent->parent);
  for (ImGuiID &c : grand->child)
    if (c == parent->id) c = sibling_id;
  sibling->parent = grand->id;
  sibling->size_ref = parent->size_ref;
  const ImGuiID parent_id = parent->id;
  erase_node(dc, node_id);
  erase_node(dc, parent_id);
}

bool update_visibility(DockContext *dc, Node *node, int frame) {
  bool visible = false;
  if (node->IsLeaf()) {
    for (ImGuiID w : node->windows)
      if (const WindowRecord *record = FindWindowRecord(dc, w); record && WindowIsLive(*record, frame)) visible = true;
  } else {
    for (ImGuiID c : node->child)
      if (Node *child = FindNode(dc, c)) visible |= update_visibility(dc, child, frame);
  }
  node->visible = visible;
  if (!visible) node->rect = ImRect(0, 0, 0, 0);
  return visible;
}

// The selected window of a leaf must be one that is open: when it closed,
// its neighbour (the next tab, else the one before) takes over.
void fix_selection(DockContext *dc, Node *node, int frame) {
  auto live = [&](ImGuiID w) {
    const WindowRecord *record = FindWindowRecord(dc, w);
    return record && WindowIsLive(*record, frame);
  };
  if (node->selected && live(node->selected)) return;
  const ImGuiID previous = node->selected;
  auto at = std::find(node->windows.begin(), node->windows.end(), previous);
  ImGuiID next = 0;
  if (at != node->windows.end()) {
    for (auto it = at + 1; it != node->windows.end() && !next; ++it)
      if (live(*it)) next = *it;
    for (auto it = at; it != node->windows.begin() && !next;)
      if (live(*--it)) next = *it;
  }
  for (auto it = node->windows.begin(); it != node->windows.end() && !next; ++it)
    if (live(*it)) next = *it;
  if (!next) return;  // nothing open: keep the choice for when it returns
  node->selected = next;
  // Keyboard focus follows the tab that replaced the focused one (the
  // toolkit may have passed it to some other window meanwhile).
  ImGuiContext &g = *GImGui;
  const bool had_focus = g.NavWindow && g.NavWindow->RootWindow && g.NavWindow->RootWindow->ID == previous;
  if (previous && (had_focus || dc->last_focused == previous))
    if (ImGuiWindow *window = ImGui::FindWindowByID(next)) {
      ImGui::FocusWindow(window);
      dc->last_focused = next;
    }
}

int subtree_height(DockContext *dc, Node *node) {
  if (!node || node->IsLeaf()) return 0;
  return 1 + ImMax(subtree_height(dc, FindNode(dc, node->child[0])), subtree_height(dc, FindNode(dc, node->child[1])));
}

void place(DockContext *dc, Node *node, const ImRect &rect, int frame) {
  node->rect = rect;
  if (node->IsLeaf()) {
    fix_selection(dc, node, frame);
    return;
  }
  Node *a = FindNode(dc, node->child[0]);
  Node *b = FindNode(dc, node->child[1]);
  const bool va = a && a->visible, vb = b && b->visible;
  if (va && !vb) return place(dc, a, rect, frame);
  if (vb && !va) return place(dc, b, rect, frame);
  if (!va) return;
  const int axis = node->split_axis;
  const float gap = SplitterThickness();
  const float avail = ImMax(0.0f, rect.GetSize()[axis] - gap);
  const float ra = a->size_ref[axis], rb = b->size_ref[axis];
  const float ratio = (ra > 0 && rb > 0) ? ra / (ra + rb) : 0.5f;
  float first = std::round(avail * ratio);
  const float min_size = TabStripHeight() * 2.0f;
  if (avail >= min_size * 2.0f) first = ImClamp(first, min_size, avail - min_size);
  ImRect ra_rect = rect, rb_rect = rect;
  ra_rect.Max[axis] = rect.Min[axis] + first;
  rb_rect.Min[axis] = ra_rect.Max[axis] + gap;
  // Children without a size of reference (from a damaged text) share the
  // node evenly, and take the shares as their sizes, so that the tree saved
  // next lays out as it was shown.
  if (!(ra > 0 && rb > 0)) {
    a->size_ref[axis] = ra_rect.GetSize()[axis];
    b->size_ref[axis] = rb_rect.GetSize()[axis];
  }
  place(dc, a, ra_rect, frame);
  place(dc, b, rb_rect, frame);
}

}  // namespace

Node *FindNode(DockContext *dc, ImGuiID id) {
  if (!id) return nullptr;
  auto it = dc->nodes.find(id);
  return it == dc->nodes.end() ? nullptr : it->second.get();
}

Node *RootOf(DockContext *dc, Node *node) {
  while (node && node->parent) node = FindNode(dc, node->parent);
  return node;
}

Node *CreateNode(DockContext *dc, ImGuiID id) {
  if (id == 0) {
    while (dc->next_node_id == 0 || dc->nodes.count(dc->next_node_id)) ++dc->next_node_id;
    id = dc->next_node_id++;
  }
  auto &slot = dc->nodes[id];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->id = id;
  }
  return slot.get();
}

WindowRecord *FindWindowRecord(DockContext *dc, ImGuiID id) {
  auto it = dc->windows.find(id);
  return it == dc->windows.end() ? nullptr : &it->second;
}

WindowRecord *GetWindowRecord(DockContext *dc, ImGuiID id) {
  WindowRecord &record = dc->windows[id];
  record.id = id;
  return &record;
}

bool WindowIsLive(const WindowRecord &record, int frame) { return !record.closing && record.active_frame >= frame - 1; }

void AddWindowToNode(DockContext *dc, Node *node, ImGuiID window) {
  WindowRecord *record = GetWindowRecord(dc, window);
  if (record->node == node->id) return;
  if (record->node) RemoveWindowFromNode(dc, window);
  node->windows.push_back(window);
  record->node = node->id;
  if (!node->selected) node->selected = window;
}

void RemoveWindowFromNode(DockContext *dc, ImGuiID window) {
  WindowRecord *record = FindWindowRecord(dc, window);
  if (!record || !record->node) return;
  Node *node = FindNode(dc, record->node);
  record->node = 0;
  if (!node) return;
  auto at = std::find(node->windows.begin(), node->windows.end(), window);
  if (at == node->windows.end()) return;
  const size_t index = size_t(at - node->windows.begin());
  node->windows.erase(at);
  if (node->selected == window) {
    node->selected = 0;
    if (!node->windows.empty()) node->selected = node->windows[ImMin(index, node->windows.size() - 1)];
  }
  RemoveLeafIfEmpty(dc, node);
}

void RemoveLeafIfEmpty(DockContext *dc, Node *node) {
  if (node->IsLeaf() && node->windows.empty() && node->parent) remove_empty_leaf(dc, node);
}

Node *SplitNode(DockContext *dc, Node *node, DropZone zone, ImGuiID window) {
  int depth = 0;
  for (Node *up = node; up && up->parent; up = FindNode(dc, up->parent)) ++depth;
  const bool edge = zone != kDropCentre && zone != kDropNone;
  if (!edge || depth + subtree_height(dc, node) + 1 >= kMaxDockDepth) {
    // A tab, of the node or (for a split node) of its first leaf.
    Node *leaf = node;
    while (leaf && !leaf->IsLeaf()) leaf = FindNode(dc, leaf->child[0]);
    if (!leaf) return nullptr;
    AddWindowToNode(dc, leaf, window);
    return leaf;
  }
  const ImGuiID node_id = node->id;
  RemoveWindowFromNode(dc, window);
  node = FindNode(dc, node_id);  // gone when the window was its only one
  if (!node) return nullptr;
  const ImVec2 size = node->rect.GetWidth() > 0 ? node->rect.GetSize() : ImVec2(400, 400);
  Node *old_part = CreateNode(dc);
  Node *new_part = CreateNode(dc);
  move_contents(dc, node, old_part);
  const int axis = (zone == kDropLeft || zone == kDropRight) ? ImGuiAxis_X : ImGuiAxis_Y;
  node->split_axis = axis;
  ImVec2 half = size;
  half[axis] = ImMax(1.0f, std::floor((size[axis] - SplitterThickness()) * 0.5f));
  old_part->size_ref = new_part->size_ref = half;
  old_part->parent = new_part->parent = node->id;
  const bool new_first = zone == kDropLeft || zone == kDropUp;
  node->child[0] = new_first ? new_part->id : old_part->id;
  node->child[1] = new_first ? old_part->id : new_part->id;
  AddWindowToNode(dc, new_part, window);
  return new_part;
}

void LayoutTree(DockContext *dc, Node *root, const ImRect &rect, int frame) {
  update_visibility(dc, root, frame);
  if (root->visible) place(dc, root, rect, frame);
  root->rect = rect;
}

float TabStripHeight() {
  ImGuiContext &g = *GImGui;
  return std::round(g.FontSize + g.Style.FramePadding.y * 2.0f);
}

float SplitterThickness() { return ImMax(2.0f, std::round(4.0f * GImGui->Style.FontScaleMain)); }

Node *LeafAt(DockContext *dc, Node *root, const ImVec2 &point) {
  if (!root || !root->visible || !root->rect.Contains(point)) return nullptr;
  if (root->IsLeaf()) return root;
  for (ImGuiID c : root->child)
    if (Node *hit = LeafAt(dc, FindNode(dc, c), point)) return hit;
  return nullptr;
}

DropZone ZoneAt(const Node &node, const ImVec2 &point) {
  const ImVec2 size = node.rect.GetSize();
  if (size.x <= 0 || size.y <= 0) return kDropNone;
  const float d[4] = {(point.x - node.rect.Min.x) / size.x, (node.rect.Max.x - point.x) / size.x,
                      (point.y - node.rect.Min.y) / size.y, (node.rect.Max.y - point.y) / size.y};
  const DropZone zones[4] = {kDropLeft, kDropRight, kDropUp, kDropDown};
  int nearest = 0;
  for (int i = 1; i < 4; ++i)
    if (d[i] < d[nearest]) nearest = i;
  return d[nearest] < kZoneFraction ? zones[nearest] : kDropCentre;
}

ImRect ZoneRect(const Node &node, DropZone zone) {
  ImRect r = node.rect;
  const ImVec2 c = r.GetCenter();
  switch (zone) {
    case kDropLeft: r.Max.x = c.x; break;
    case kDropRight: r.Min.x = c.x; break;
    case kDropUp: r.Max.y = c.y; break;
    case kDropDown: r.Min.y = c.y; break;
    default: break;
  }
  return r;
}

void ClearTree(DockContext *dc) {
  dc->nodes.clear();
  dc->roots.clear();
  for (auto &entry : dc->windows) {
    entry.second.node = 0;
    entry.second.ini_node = 0;
  }
  dc->drag = DragState();
}

}  // namespace dock
}  // namespace emb_editor
