// The dock layer's frame work: its state per toolkit context and the frame
// hooks, the dock space and the docked windows' Begin, and the end-of-frame
// pass that draws each dock space's tab strips and splitters (in one window
// behind the docked ones), undocks a tab dragged out of its strip, and shows
// where a dragged floating window would land. The drop itself is carried out
// at the start of the next frame, before any window is begun, so the window
// appears in its new place without a frame in between.
#include <algorithm>
#include <cstdio>

#include "ui/dock/dock_internal.h"

namespace emb_editor {
namespace dock {

namespace {

constexpr const char *kHostWindow = "Emberloom Docspace";
constexpr const char *kHostDockSpace = "EMBDock";

// A dragged tab leaves its strip when the mouse is this many strip heights
// away from it.
constexpr float kUndockDistance = 1.0f;

DockContext *dock_of(ImGuiContext *ctx) {
  if (!ctx) return nullptr;
  const ImGuiID type = ImHashStr("Docking");
  for (ImGuiSettingsHandler &handler : ctx->SettingsHandlers)
    if (handler.TypeHash == type) return static_cast<DockContext *>(handler.UserData);
  return nullptr;
}

ImGuiID strip_window_id(const Node &root) {
  char name[40];
  std::snprintf(name, sizeof name, "##EmbDockStrips%08X", root.id);
  return ImHashStr(name);
}

Node *first_leaf(DockContext *dc, Node *node) {
  while (node && !node->IsLeaf()) node = FindNode(dc, node->child[0]);
  return node;
}

// The id space of a node's items (tabs, splitter) in the strips window: the
// node id scrambled, so that nearby node ids with nearby labels do not meet.
ImGuiID item_seed(const Node &node) { return ImHashData(&node.id, sizeof node.id, 0x0D0C0B0A); }

bool root_submitted(const Node *root, int frame) { return root && root->submitted_frame >= frame - 1; }

// --- Docking a window that was dragged.

void dock_window(DockContext *dc, ImGuiID window_id, Node *node, DropZone zone) {
  ImGuiWindow *window = ImGui::FindWindowByID(window_id);
  WindowRecord *record = GetWindowRecord(dc, window_id);
  if (window) record->floating_size = window->SizeFull;
  Node *target = node;
  if (zone == kDropCentre || zone == kDropNone) {
    AddWindowToNode(dc, node, window_id);
  } else {
    target = SplitNode(dc, node, zone, window_id);
  }
  if (target) target->selected = window_id;
  if (window) {
    ImGui::FocusWindow(window);
    ImGui::BringWindowToDisplayBack(window);  // under the floating windows
  }
  ImGui::MarkIniSettingsDirty();
}

// Where the floating window being dragged would land: a visible leaf under
// the mouse and its zone, or the whole of an empty dock space.
bool find_drop_target(DockContext *dc, const ImVec2 &mouse, int frame, DragState *out, ImRect *preview) {
  for (ImGuiID r : dc->roots) {
    Node *root = FindNode(dc, r);
    if (!root || root->submitted_frame != frame) continue;
    // A thin band along the dock space's own edges splits the whole tree.
    const ImRect host(root->host_pos, root->host_pos + root->host_size);
    if (root->visible && !root->IsLeaf() && host.Contains(mouse)) {
      const float band = TabStripHeight() * 0.75f;
      const float d[4] = {mouse.x - host.Min.x, host.Max.x - mouse.x, mouse.y - host.Min.y, host.Max.y - mouse.y};
      const DropZone zones[4] = {kDropLeft, kDropRight, kDropUp, kDropDown};
      for (int i = 0; i < 4; ++i)
        if (d[i] < band) {
          out->target = root->id;
          out->zone = zones[i];
          *preview = ZoneRect(*root, zones[i]);
          return true;
        }
    }
    if (Node *leaf = LeafAt(dc, root, mouse)) {
      out->target = leaf->id;
      out->zone = ZoneAt(*leaf, mouse);
      *preview = ZoneRect(*leaf, out->zone);
      return out->zone != kDropNone;
    }
    if (!root->visible && host.Contains(mouse)) {
      out->target = first_leaf(dc, root)->id;
      out->zone = kDropCentre;
      *preview = host;
      return true;
    }
  }
  return false;
}

void on_new_frame(ImGuiContext *ctx, ImGuiContextHook *) {
  DockContext *dc = dock_of(ctx);
  if (!dc || !dc->drag.window) return;
  ImGuiContext &g = *ctx;
  if (g.IO.MouseDown[0]) {
    if (!g.MovingWindow) dc->drag = DragState();  // the move was cancelled
    return;
  }
  const DragState drag = dc->drag;
  dc->drag = DragState();
  Node *target = FindNode(dc, drag.target);
  WindowRecord *record = FindWindowRecord(dc, drag.window);
  if (target && (target->IsLeaf() || drag.zone != kDropCentre) && record && !record->node && drag.zone != kDropNone)
    dock_window(dc, drag.window, target, drag.zone);
}

void on_end_frame(ImGuiContext *ctx, ImGuiContextHook *) {
  if (DockContext *dc = dock_of(ctx)) EndFramePass(dc);
}

void on_shutdown(ImGuiContext *ctx, ImGuiContextHook *) {
  for (ImGuiSettingsHandler &handler : ctx->SettingsHandlers)
    if (handler.TypeHash == ImHashStr("Docking")) {
      delete static_cast<DockContext *>(handler.UserData);
      handler.UserData = nullptr;
    }
}

void add_hook(ImGuiContext *ctx, ImGuiContextHookType type, ImGuiContextHookCallback callback) {
  ImGuiContextHook hook;
  hook.Type = type;
  hook.Callback = callback;
  ImGui::AddContextHook(ctx, &hook);
}

// --- The end-of-frame pass.

// Gives a window the keyboard without ending the interaction in progress
// (a tab held to be dragged stays held).
void focus_keeping_active_item(ImGuiWindow *window) {
  ImGuiContext &g = *GImGui;
  const bool keep = g.ActiveIdNoClearOnFocusLoss;
  g.ActiveIdNoClearOnFocusLoss = true;
  ImGui::FocusWindow(window);
  g.ActiveIdNoClearOnFocusLoss = keep;
}

// A tab dragged out of its strip becomes a floating window that follows the
// mouse, as if its title bar had been grabbed where the tab was.
void undock_dragged_tab(DockContext *dc, Node *node, ImGuiID window_id) {
  ImGuiContext &g = *GImGui;
  ImGuiWindow *window = ImGui::FindWindowByID(window_id);
  WindowRecord *record = FindWindowRecord(dc, window_id);
  if (!window || !record) return;
  const ImVec2 offset = g.ActiveIdClickOffset;
  ImVec2 size = record->floating_size;
  if (size.x <= 0 || size.y <= 0) size = node->rect.GetSize() * 0.8f;
  size = ImMax(size, ImVec2(200, 150));
  RemoveWindowFromNode(dc, window_id);
  const ImVec2 pos = g.IO.MousePos - offset;
  ImGui::SetWindowPos(window, pos);
  ImGui::SetWindowSize(window, size);
  ImGui::StartMouseMovingWindow(window);
  g.MovingWindow = window;  // docked windows are not movable until their next Begin
  g.ActiveIdClickOffset = offset;
  ImGui::BringWindowToDisplayFront(window);
  dc->drag.window = window_id;
  ImGui::MarkIniSettingsDirty();
}

void sync_tab_order(Node *node, ImGuiTabBar *bar, DockContext *dc, int frame) {
  std::vector<std::pair<int, ImGuiID>> live;
  for (ImGuiID w : node->windows) {
    const WindowRecord *record = FindWindowRecord(dc, w);
    if (!record || !WindowIsLive(*record, frame)) continue;
    ImGuiTabItem *tab = ImGui::TabBarFindTabByID(bar, record->tab_item);
    live.push_back({tab ? bar->Tabs.index_from_ptr(tab) : 1 << 30, w});
  }
  std::stable_sort(live.begin(), live.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  size_t next = 0;
  bool changed = false;
  for (ImGuiID &w : node->windows) {
    const WindowRecord *record = FindWindowRecord(dc, w);
    if (!record || !WindowIsLive(*record, frame)) continue;
    if (w != live[next].second) changed = true;
    w = live[next++].second;
  }
  if (changed) ImGui::MarkIniSettingsDirty();
}

void draw_tab_strip(DockContext *dc, Node *node, ImGuiWindow *strips, int frame) {
  ImGuiContext &g = *GImGui;
  std::vector<WindowRecord *> live;
  for (ImGuiID w : node->windows)
    if (WindowRecord *record = FindWindowRecord(dc, w); record && WindowIsLive(*record, frame)) live.push_back(record);
  if (live.empty()) return;
  if (!node->tab_bar) node->tab_bar = std::make_unique<ImGuiTabBar>();
  ImGuiTabBar *bar = node->tab_bar.get();
  bar->ID = item_seed(*node);  // the tab bar's items are seeded with it
  const ImRect strip(node->rect.Min, ImVec2(node->rect.Max.x, node->rect.Min.y + TabStripHeight()));
  bar->SeparatorMinX = strip.Min.x;
  bar->SeparatorMaxX = strip.Max.x;

  const bool focused = g.NavWindow && g.NavWindow->RootWindow && g.NavWindow->RootWindow->ID == node->selected;
  strips->DrawList->AddRectFilled(strip.Min, strip.Max,
                                  ImGui::GetColorU32(focused ? ImGuiCol_TitleBgActive : ImGuiCol_TitleBg));

  ImGuiID selected_item = 0;
  for (WindowRecord *record : live) {
    record->tab_item = ImHashStr(record->label.c_str(), 0, bar->ID);
    if (record->id == node->selected) selected_item = record->tab_item;
  }
  bar->SelectedTabId = selected_item;
  bar->NextSelectedTabId = 0;
  ImGuiTabBarFlags flags = ImGuiTabBarFlags_Reorderable | ImGuiTabBarFlags_DrawSelectedOverline;
  if (focused) flags |= ImGuiTabBarFlags_IsFocused;
  // A tooltip the window gave its tab (after Begin) wins over the toolkit's
  // own tooltip of a clipped label.
  if (g.TooltipPreviousWindow) flags |= ImGuiTabBarFlags_NoTooltip;
  ImGuiID dragged_out = 0;
  if (ImGui::BeginTabBarEx(bar, strip, flags)) {
    for (WindowRecord *record : live) {
      bool open = true;
      ImGuiTabItemFlags tab_flags =
          (record->flags & ImGuiWindowFlags_UnsavedDocument) ? ImGuiTabItemFlags_UnsavedDocument : 0;
      ImGui::TabItemEx(bar, record->label.c_str(), record->has_close_button ? &open : nullptr, tab_flags, nullptr);
      if (!open) {
        // An unsaved document stays until its caller stops submitting it.
        record->close_pending = true;
        if (!(record->flags & ImGuiWindowFlags_UnsavedDocument)) record->closing = true;
        ImGui::MarkIniSettingsDirty();
      }
      if (ImGuiTabItem *tab = ImGui::TabBarFindTabByID(bar, record->tab_item)) {
        const float x = strip.Min.x + tab->Offset - bar->ScrollingAnim;
        record->tab_rect = ImRect(x, strip.Min.y, x + tab->Width, strip.Max.y);
      }
      if (g.ActiveId == record->tab_item && g.ActiveId && ImGui::IsMouseDragging(0)) {
        const float h = strip.GetHeight() * kUndockDistance;
        const ImVec2 m = g.IO.MousePos;
        if (m.y < strip.Min.y - h || m.y > strip.Max.y + h || m.x < strip.Min.x - h || m.x > strip.Max.x + h)
          dragged_out = record->id;
      }
    }
    ImGui::EndTabBar();
  }

  // A click on a tab selects it and gives its window the keyboard.
  if (bar->NextSelectedTabId) {
    for (WindowRecord *record : live)
      if (record->tab_item == bar->NextSelectedTabId) {
        if (node->selected != record->id) ImGui::MarkIniSettingsDirty();
        node->selected = record->id;
        if (ImGuiWindow *window = ImGui::FindWindowByID(record->id)) focus_keeping_active_item(window);
      }
    bar->NextSelectedTabId = 0;
  }
  sync_tab_order(node, bar, dc, frame);
  if (dragged_out) undock_dragged_tab(dc, node, dragged_out);
}

void draw_splitter(DockContext *dc, Node *node) {
  Node *a = FindNode(dc, node->child[0]);
  Node *b = FindNode(dc, node->child[1]);
  if (!a || !b || !a->visible || !b->visible) return;
  const int axis = node->split_axis;
  ImRect bb = node->rect;
  bb.Min[axis] = a->rect.Max[axis];
  bb.Max[axis] = b->rect.Min[axis];
  float size_a = a->rect.GetSize()[axis], size_b = b->rect.GetSize()[axis];
  const float min_size = TabStripHeight() * 2.0f;
  const ImGuiID id = ImHashStr("#SPLIT", 0, item_seed(*node));
  if (ImGui::SplitterBehavior(bb, id, ImGuiAxis(axis), &size_a, &size_b, ImMin(min_size, size_a),
                              ImMin(min_size, size_b))) {
    a->size_ref[axis] = size_a;
    b->size_ref[axis] = size_b;
    ImGui::MarkIniSettingsDirty();
  }
}

void draw_nodes(DockContext *dc, Node *node, ImGuiWindow *strips, int frame) {
  if (!node || !node->visible) return;
  if (node->IsLeaf()) return draw_tab_strip(dc, node, strips, frame);
  draw_splitter(dc, node);
  // The tree may change under a drag-out: look the children up again.
  const ImGuiID children[2] = {node->child[0], node->child[1]};
  for (ImGuiID c : children) draw_nodes(dc, FindNode(dc, c), strips, frame);
}

void draw_dock_space(DockContext *dc, Node *root, int frame) {
  char name[40];
  std::snprintf(name, sizeof name, "##EmbDockStrips%08X", root->id);
  ImGui::SetNextWindowPos(root->host_pos);
  ImGui::SetNextWindowSize(root->host_size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  ImGuiWindow *strips = ImGui::GetCurrentWindow();
  ImGui::BringWindowToDisplayBack(strips);
  strips->DrawList->AddRectFilled(root->host_pos, root->host_pos + root->host_size,
                                  ImGui::ColorConvertFloat4ToU32(dc->colours[kColourDockingEmptyBg]));
  draw_nodes(dc, root, strips, frame);
  ImGui::End();
}

// While a floating window of the layer is moved, the part of a node it would
// take is shown; the drop happens when the mouse is released.
void track_drag(DockContext *dc, int frame) {
  ImGuiContext &g = *GImGui;
  ImGuiWindow *moving = g.MovingWindow ? g.MovingWindow->RootWindow : nullptr;
  WindowRecord *record = moving ? FindWindowRecord(dc, moving->ID) : nullptr;
  if (!record || record->node || g.IO.KeyShift) {
    if (!moving) return;  // a finished drag is dropped at the next frame's start
    dc->drag = DragState();
    return;
  }
  DragState drag;
  drag.window = moving->ID;
  ImRect preview;
  if (find_drop_target(dc, g.IO.MousePos, frame, &drag, &preview)) {
    ImDrawList *draw = ImGui::GetForegroundDrawList();
    ImVec4 colour = dc->colours[kColourDockingPreview];
    const ImU32 outline = ImGui::ColorConvertFloat4ToU32(colour);
    colour.w *= 0.3f;
    draw->AddRectFilled(preview.Min, preview.Max, ImGui::ColorConvertFloat4ToU32(colour));
    draw->AddRect(preview.Min, preview.Max, outline, 0.0f, 0, 2.0f);
  } else {
    drag.target = 0;
    drag.zone = kDropNone;
  }
  dc->drag = drag;
}

// A docked window given focus from outside (FocusWindow, SetWindowFocus)
// becomes the selected tab of its node, before any window of the frame is
// begun.
void select_focused_window(DockContext *dc, Node *root) {
  ImGuiContext &g = *GImGui;
  if (!g.NavWindow || !g.NavWindow->RootWindow) return;
  const ImGuiID focused = g.NavWindow->RootWindow->ID;
  WindowRecord *record = FindWindowRecord(dc, focused);
  Node *node = record ? FindNode(dc, record->node) : nullptr;
  if (!node || node->selected == focused || RootOf(dc, node) != root) return;
  node->selected = focused;
  ImGui::MarkIniSettingsDirty();
}

// Begin of a window whose contents are not shown this frame: it stays known
// to the toolkit (found by name, focusable) but draws nothing and takes no
// input.
void hide_current_window() {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  window->Hidden = true;
  window->SkipItems = true;
  if (window->HiddenFramesCanSkipItems < 1) window->HiddenFramesCanSkipItems = 1;
}

}  // namespace

DockContext *CurrentDock() { return dock_of(GImGui); }

void EndFramePass(DockContext *dc) {
  ImGuiContext &g = *GImGui;
  const int frame = g.FrameCount;
  if (g.NavWindow && g.NavWindow->RootWindow) {
    const ImGuiID focused = g.NavWindow->RootWindow->ID;
    if (WindowRecord *record = FindWindowRecord(dc, focused); record && record->active_frame == frame)
      dc->last_focused = focused;
  }
  const std::vector<ImGuiID> roots = dc->roots;
  for (ImGuiID r : roots)
    if (Node *root = FindNode(dc, r); root && root->submitted_frame == frame) {
      draw_dock_space(dc, root, frame);
      // Clicking a strip's background or a splitter keeps the keyboard where it was.
      if (g.NavWindow && g.NavWindow->ID == strip_window_id(*root))
        if (ImGuiWindow *window = ImGui::FindWindowByID(dc->last_focused)) focus_keeping_active_item(window);
    }
  track_drag(dc, frame);
}

void EnableDocking() {
  ImGuiContext *ctx = GImGui;
  if (!ctx || dock_of(ctx)) return;
  DockContext *dc = new DockContext();
  dc->toolkit = ctx;
  dc->colours[kColourDockingPreview] = ImVec4(0.26f, 0.59f, 0.98f, 0.70f);
  dc->colours[kColourDockingEmptyBg] = ImVec4(0.20f, 0.20f, 0.20f, 1.00f);
  RegisterSettingsHandlers(dc);
  add_hook(ctx, ImGuiContextHookType_NewFramePost, on_new_frame);
  add_hook(ctx, ImGuiContextHookType_EndFramePre, on_end_frame);
  add_hook(ctx, ImGuiContextHookType_Shutdown, on_shutdown);
}

bool DockingEnabled() { return CurrentDock() != nullptr; }

HostArea HostRect(const ImGuiViewport *viewport, float menu_bar_height, float dpi_factor) {
  HostArea area;
  area.pos = ImVec2(viewport->WorkPos.x, 38.0f * dpi_factor + menu_bar_height);
  area.size = ImVec2(viewport->WorkSize.x, viewport->WorkSize.y - 76.0f * dpi_factor);
  return area;
}

void BeginHost(const ImVec2 &pos, const ImVec2 &size) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin(kHostWindow, nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMouseInputs |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
  ImGui::PopStyleVar(3);
  DockSpace(ImGui::GetID(kHostDockSpace), ImVec2(0, 0));
}

void EndHost() { ImGui::End(); }

void DockSpace(ImGuiID id, const ImVec2 &size) {
  ImGuiContext &g = *GImGui;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 area = ImGui::CalcItemSize(size, ImMax(avail.x, 1.0f), ImMax(avail.y, 1.0f));
  ImGui::ItemSize(area);
  DockContext *dc = CurrentDock();
  if (!dc || id == 0) return;
  Node *root = FindNode(dc, id);
  if (root && root->parent) return;  // the id names a node inside a tree
  if (!root) {
    root = CreateNode(dc, id);
    dc->roots.push_back(id);
  }
  root->host_window = g.CurrentWindow->ID;
  root->host_pos = pos;
  root->host_size = area;
  root->size_ref = area;
  root->submitted_frame = g.FrameCount;
  select_focused_window(dc, root);
  LayoutTree(dc, root, ImRect(pos, pos + area), g.FrameCount);
}

bool Begin(const char *name, bool *p_open, ImGuiWindowFlags flags) {
  DockContext *dc = CurrentDock();
  if (!dc) return ImGui::Begin(name, p_open, flags);
  ImGuiContext &g = *GImGui;
  const int frame = g.FrameCount;
  const ImGuiID id = ImHashStr(name);
  WindowRecord *record = GetWindowRecord(dc, id);
  record->label = name;
  record->flags = flags;
  record->has_close_button = p_open != nullptr;
  // A press of the tab's close button reaches the caller here. The window is
  // still drawn this once unless it is being closed (an unsaved document
  // waits for its caller, who may keep it open).
  bool close_applied = false;
  if (record->close_pending && p_open) {
    *p_open = false;
    close_applied = true;
  }
  record->close_pending = false;
  const bool open = close_applied ? !record->closing : (!p_open || *p_open);
  if (open) {
    record->active_frame = frame;
    if (!close_applied) record->closing = false;
  }
  Node *node = FindNode(dc, record->node);
  Node *root = RootOf(dc, node);
  if (!open) {
    ImGui::Begin(name, nullptr,
                 flags | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    hide_current_window();
    return false;
  }
  if (!node || !root_submitted(root, frame)) {
    const bool shown = ImGui::Begin(name, p_open, flags);
    record->docked_last = false;
    if (!record->node) record->floating_size = ImGui::GetCurrentWindow()->SizeFull;
    return shown;
  }

  // Docked. A focus request from outside (FocusWindow, SetWindowFocus)
  // selects the tab.
  ImGuiWindow *existing = ImGui::FindWindowByID(id);
  if (existing && g.NavWindow && g.NavWindow->RootWindow == existing && node->selected != id) {
    node->selected = id;
    ImGui::MarkIniSettingsDirty();
  }
  if (!node->selected) node->selected = id;
  const bool shown = node->selected == id && node->visible && node->rect.GetWidth() > 0;
  ImRect content = node->rect;
  content.Min.y = ImMin(content.Max.y, content.Min.y + TabStripHeight());
  ImGui::SetNextWindowPos(content.Min);
  ImGui::SetNextWindowSize(ImMax(content.GetSize(), ImVec2(1, 1)));
  // The node decides the size: a window that sizes itself would fight it.
  ImGuiWindowFlags docked = (flags & ~ImGuiWindowFlags_AlwaysAutoResize) | ImGuiWindowFlags_NoTitleBar |
                            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                            ImGuiWindowFlags_NoBringToFrontOnFocus;
  // A hidden tab neither takes input nor the focus a new window gets (which
  // would select it).
  if (!shown) docked |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoFocusOnAppearing;
  // The toolkit's least window size would make a window of a node smaller
  // than it spill out of the node, over its neighbour.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::Begin(name, nullptr, docked);
  ImGui::PopStyleVar();
  // A window that was floating (or docked by a loaded layout) goes under the
  // floating windows.
  if (!record->docked_last) ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
  record->docked_last = true;
  if (!shown) {
    hide_current_window();
    return false;
  }
  // Right after Begin the last item is the window's tab, as the title bar is
  // for a floating window: IsItemHovered() tells whether the tab is hovered.
  if (record->tab_item && record->tab_rect.GetWidth() > 0) {
    ImGuiItemStatusFlags status = 0;
    if (g.HoveredWindow && g.HoveredWindow->ID == strip_window_id(*root) && record->tab_rect.Contains(g.IO.MousePos))
      status = ImGuiItemStatusFlags_HoveredRect | ImGuiItemStatusFlags_HoveredWindow;
    ImGui::SetLastItemData(record->tab_item, ImGuiItemFlags_None, status, record->tab_rect);
  }
  return !ImGui::GetCurrentWindow()->SkipItems;
}

void End() { ImGui::End(); }

void Focus(const char *name) {
  const ImGuiID id = ImHashStr(name);
  if (DockContext *dc = CurrentDock())
    if (WindowRecord *record = FindWindowRecord(dc, id))
      if (Node *node = FindNode(dc, record->node)) {
        if (node->selected != id) ImGui::MarkIniSettingsDirty();
        node->selected = id;
      }
  if (ImGuiWindow *window = ImGui::FindWindowByID(id)) ImGui::FocusWindow(window);
}

ImGuiID NodeOf(const char *name) {
  DockContext *dc = CurrentDock();
  WindowRecord *record = dc ? FindWindowRecord(dc, ImHashStr(name)) : nullptr;
  return record ? record->node : 0;
}

ImGuiID DockSpaceOf(const char *name) {
  DockContext *dc = CurrentDock();
  if (!dc) return 0;
  Node *root = RootOf(dc, FindNode(dc, NodeOf(name)));
  return root ? root->id : 0;
}

bool IsTabSelected(const char *name) {
  DockContext *dc = CurrentDock();
  Node *node = dc ? FindNode(dc, NodeOf(name)) : nullptr;
  return node && node->selected == ImHashStr(name);
}

const char *SaveState(size_t *size) { return ImGui::SaveIniSettingsToMemory(size); }

void LoadState(const char *text, size_t size) {
  if (text && size > 0) ImGui::LoadIniSettingsFromMemory(text, size);
}

void ScaleWindowsInViewport(ImGuiViewport *viewport, float scale) {
  ImGuiContext &g = *GImGui;
  DockContext *dc = CurrentDock();
  const ImVec2 origin = viewport->Pos;
  for (ImGuiWindow *window : g.Windows) {
    if (window->Flags & ImGuiWindowFlags_ChildWindow) continue;
    if (dc)
      if (WindowRecord *record = FindWindowRecord(dc, window->ID); record && record->node) continue;
    window->Pos = ImFloor((window->Pos - origin) * scale + origin);
    window->Size = ImTrunc(window->Size * scale);
    window->SizeFull = ImTrunc(window->SizeFull * scale);
    window->ContentSize = ImTrunc(window->ContentSize * scale);
  }
}

void SetColour(Colour colour, const ImVec4 &value) {
  if (DockContext *dc = CurrentDock(); dc && colour >= 0 && colour < kColourCount) dc->colours[colour] = value;
}

ImVec4 GetColour(Colour colour) {
  DockContext *dc = CurrentDock();
  return dc && colour >= 0 && colour < kColourCount ? dc->colours[colour] : ImVec4(0, 0, 0, 0);
}

}  // namespace dock
}  // namespace emb_editor
