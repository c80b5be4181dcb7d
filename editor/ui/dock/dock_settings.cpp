// The dock layer in the toolkit's ini text. The section "[Docking][Data]"
// holds the node tree, one line per node, children indented under their
// parent in order:
//
//   DockSpace   ID=0x8B93E3BD Window=0xA787BDB4 Pos=0,57 Size=1280,686 Split=X
//     DockNode  ID=0x00000001 Parent=0x8B93E3BD SizeRef=300,686 Selected=0x1C33C293
//     DockNode  ID=0x00000002 Parent=0x8B93E3BD SizeRef=976,686 Selected=0x2A7B3A12
//
// and each docked window's "[Window][name]" section carries
// "DockId=0x%08X,%d" (its node and its place among the node's tabs). Keys
// that are not known are skipped, so texts of other versions load; a damaged
// tree (a split with a child missing, a child whose parent is unknown, a
// window naming a node that is not a leaf) is mended or dropped, never
// trusted.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "ui/dock/dock_internal.h"

namespace emb_editor {
namespace dock {

namespace {

constexpr const char *kSectionType = "Docking";

// The toolkit's own window-section functions (the same in every context),
// which ours wrap to carry the DockId line.
void (*g_window_read_line)(ImGuiContext *, ImGuiSettingsHandler *, void *, const char *) = nullptr;
void (*g_window_write_all)(ImGuiContext *, ImGuiSettingsHandler *, ImGuiTextBuffer *) = nullptr;

DockContext *dock_of(ImGuiContext *ctx) {
  for (ImGuiSettingsHandler &handler : ctx->SettingsHandlers)
    if (handler.TypeHash == ImHashStr(kSectionType)) return static_cast<DockContext *>(handler.UserData);
  return nullptr;
}

// --- Reading.

bool parse_hex(const char *value, ImGuiID *out) {
  unsigned int v = 0;
  if (std::sscanf(value, "0x%X", &v) != 1) return false;
  *out = v;
  return true;
}

bool parse_pair(const char *value, ImVec2 *out) {
  int x = 0, y = 0;
  if (std::sscanf(value, "%d,%d", &x, &y) != 2) return false;
  *out = ImVec2(float(x), float(y));
  return true;
}

struct NodeLine {
  bool root = false;
  ImGuiID id = 0, parent = 0, window = 0, selected = 0;
  ImVec2 pos{0, 0}, size{0, 0}, size_ref{0, 0};
  int split = -1;
  bool central = false;
};

// Whether the line starts with the word (followed by a space, a tab or the
// line's end).
bool starts_with_word(const char *line, const char *word, size_t length) {
  return std::strncmp(line, word, length) == 0 && (line[length] == ' ' || line[length] == '\t' || !line[length]);
}

bool parse_node_line(const char *line, NodeLine *out) {
  while (*line == ' ' || *line == '\t') ++line;
  if (starts_with_word(line, "DockSpace", 9)) {
    out->root = true;
    line += 9;
  } else if (starts_with_word(line, "DockNode", 8)) {
    line += 8;
  } else {
    return false;
  }
  while (*line) {
    while (*line == ' ' || *line == '\t') ++line;
    const char *key = line;
    while (*line && *line != '=' && *line != ' ') ++line;
    if (*line != '=') {
      while (*line && *line != ' ') ++line;
      continue;
    }
    const size_t key_length = size_t(line - key);
    const char *value = ++line;
    while (*line && *line != ' ' && *line != '\t') ++line;
    auto is = [&](const char *name) {
      return std::strlen(name) == key_length && std::strncmp(key, name, key_length) == 0;
    };
    if (is("ID"))
      parse_hex(value, &out->id);
    else if (is("Parent"))
      parse_hex(value, &out->parent);
    else if (is("Window"))
      parse_hex(value, &out->window);
    else if (is("Selected"))
      parse_hex(value, &out->selected);
    else if (is("Pos"))
      parse_pair(value, &out->pos);
    else if (is("Size"))
      parse_pair(value, &out->size);
    else if (is("SizeRef"))
      parse_pair(value, &out->size_ref);
    else if (is("Split"))
      out->split = value[0] == 'X' ? ImGuiAxis_X : value[0] == 'Y' ? ImGuiAxis_Y : -1;
    else if (is("CentralNode"))
      out->central = value[0] == '1';
  }
  return out->id != 0;
}

void read_node_line(DockContext *dc, const char *text) {
  NodeLine line;
  if (!parse_node_line(text, &line) || FindNode(dc, line.id)) return;  // a repeated id is not trusted twice
  if (line.root) {
    Node *root = CreateNode(dc, line.id);
    root->host_window = line.window;
    root->host_pos = line.pos;
    root->host_size = line.size;
    root->size_ref = line.size;
    root->split_axis = line.split;
    root->selected_tab_ini = line.selected;
    root->central = line.central;
    dc->roots.push_back(root->id);
    return;
  }
  // Floating nodes of other versions and children of unknown parents are
  // dropped; their windows float.
  Node *parent = FindNode(dc, line.parent);
  if (!parent || parent->split_axis < 0) return;
  int depth = 1;
  for (Node *up = parent; up && up->parent; up = FindNode(dc, up->parent))
    if (++depth >= kMaxDockDepth) return;
  int slot = parent->child[0] == 0 ? 0 : parent->child[1] == 0 ? 1 : -1;
  if (slot < 0) return;
  Node *node = CreateNode(dc, line.id);
  node->parent = parent->id;
  node->size_ref = line.size_ref.x > 0 || line.size_ref.y > 0 ? line.size_ref : line.size;
  node->split_axis = line.split;
  node->selected_tab_ini = line.selected;
  node->central = line.central;
  parent->child[slot] = node->id;
}

// A split node needs both children: with one it becomes that child, with
// none it becomes a leaf.
void mend_split(DockContext *dc, Node *node) {
  if (node->IsLeaf()) return;
  for (ImGuiID c : node->child)
    if (Node *child = FindNode(dc, c)) mend_split(dc, child);
  Node *a = FindNode(dc, node->child[0]);
  Node *b = FindNode(dc, node->child[1]);
  if (a && b) return;
  Node *only = a ? a : b;
  node->split_axis = -1;
  node->child[0] = node->child[1] = 0;
  if (!only) return;
  node->split_axis = only->split_axis;
  node->child[0] = only->child[0];
  node->child[1] = only->child[1];
  for (ImGuiID c : node->child)
    if (Node *child = FindNode(dc, c)) child->parent = node->id;
  node->selected_tab_ini = only->selected_tab_ini;
  for (auto &entry : dc->windows)
    if (entry.second.ini_node == only->id) entry.second.ini_node = node->id;
  dc->nodes.erase(only->id);
}

void collect_leaves(DockContext *dc, Node *node, std::vector<Node *> *leaves) {
  if (!node) return;
  if (node->IsLeaf()) {
    leaves->push_back(node);
    return;
  }
  for (ImGuiID c : node->child) collect_leaves(dc, FindNode(dc, c), leaves);
}

void apply_loaded(DockContext *dc) {
  for (ImGuiID r : dc->roots)
    if (Node *root = FindNode(dc, r)) mend_split(dc, root);
  // Windows go to the leaves they name, in their stored tab order.
  std::map<ImGuiID, std::vector<std::pair<int, ImGuiID>>> tabs;
  for (auto &entry : dc->windows) {
    WindowRecord &record = entry.second;
    if (!record.ini_node) continue;
    Node *node = FindNode(dc, record.ini_node);
    Node *root = node ? RootOf(dc, node) : nullptr;
    if (node && node->IsLeaf() && root && std::find(dc->roots.begin(), dc->roots.end(), root->id) != dc->roots.end())
      tabs[node->id].push_back({record.ini_order, record.id});
    record.ini_node = 0;
  }
  for (auto &entry : tabs) {
    Node *node = FindNode(dc, entry.first);
    std::stable_sort(entry.second.begin(), entry.second.end());
    for (auto &tab : entry.second) AddWindowToNode(dc, node, tab.second);
  }
  std::vector<Node *> leaves;
  for (ImGuiID r : dc->roots) collect_leaves(dc, FindNode(dc, r), &leaves);
  for (Node *leaf : leaves) {
    for (ImGuiID w : leaf->windows)
      if (leaf->selected_tab_ini && TabIdOfWindow(w) == leaf->selected_tab_ini) leaf->selected = w;
    leaf->selected_tab_ini = 0;
  }
  // Leaves that no window names are of no use: they go, their siblings grow.
  std::vector<ImGuiID> leaf_ids;
  for (Node *leaf : leaves) leaf_ids.push_back(leaf->id);
  for (ImGuiID id : leaf_ids)
    if (Node *leaf = FindNode(dc, id)) RemoveLeafIfEmpty(dc, leaf);
  // Nodes no root reaches are dropped.
  std::vector<ImGuiID> reachable;
  std::vector<ImGuiID> stack(dc->roots.begin(), dc->roots.end());
  while (!stack.empty()) {
    ImGuiID id = stack.back();
    stack.pop_back();
    Node *node = FindNode(dc, id);
    if (!node) continue;
    reachable.push_back(id);
    for (ImGuiID c : node->child)
      if (c) stack.push_back(c);
  }
  for (auto it = dc->nodes.begin(); it != dc->nodes.end();)
    it = std::find(reachable.begin(), reachable.end(), it->first) == reachable.end() ? dc->nodes.erase(it) : ++it;
}

// --- Handler functions.

void clear_all(ImGuiContext *ctx, ImGuiSettingsHandler *) {
  if (DockContext *dc = dock_of(ctx)) ClearTree(dc);
}

void *read_open(ImGuiContext *, ImGuiSettingsHandler *, const char *name) {
  return std::strcmp(name, "Data") == 0 ? reinterpret_cast<void *>(1) : nullptr;
}

void read_line(ImGuiContext *ctx, ImGuiSettingsHandler *, void *, const char *line) {
  if (DockContext *dc = dock_of(ctx)) read_node_line(dc, line);
}

void apply_all(ImGuiContext *ctx, ImGuiSettingsHandler *) {
  if (DockContext *dc = dock_of(ctx)) apply_loaded(dc);
}

void write_node(DockContext *dc, Node *node, int depth, ImGuiTextBuffer *buf) {
  const char *kind = depth == 0 ? "DockSpace" : "DockNode";
  const int pad = ImMax(1, 12 - int(std::strlen(kind)) - depth * 2);
  buf->appendf("%*s%s%*s", depth * 2, "", kind, pad, "");
  if (depth == 0) {
    buf->appendf("ID=0x%08X Window=0x%08X Pos=%d,%d Size=%d,%d", node->id, node->host_window, int(node->host_pos.x),
                 int(node->host_pos.y), int(node->host_size.x), int(node->host_size.y));
  } else {
    ImVec2 size = node->size_ref;
    if (size.x <= 0 && size.y <= 0) size = node->rect.GetSize();
    buf->appendf("ID=0x%08X Parent=0x%08X SizeRef=%d,%d", node->id, node->parent, int(size.x), int(size.y));
  }
  if (!node->IsLeaf()) buf->appendf(" Split=%c", node->split_axis == ImGuiAxis_X ? 'X' : 'Y');
  if (node->central) buf->appendf(" CentralNode=1");
  if (node->IsLeaf() && node->selected) buf->appendf(" Selected=0x%08X", TabIdOfWindow(node->selected));
  buf->append("\n");
  if (!node->IsLeaf())
    for (ImGuiID c : node->child)
      if (Node *child = FindNode(dc, c)) write_node(dc, child, depth + 1, buf);
}

void write_all(ImGuiContext *ctx, ImGuiSettingsHandler *handler, ImGuiTextBuffer *buf) {
  DockContext *dc = dock_of(ctx);
  if (!dc || dc->roots.empty()) return;
  buf->appendf("[%s][Data]\n", handler->TypeName);
  for (ImGuiID r : dc->roots)
    if (Node *root = FindNode(dc, r)) write_node(dc, root, 0, buf);
  buf->append("\n");
}

// --- The toolkit's window sections, with the DockId line.

void window_read_line(ImGuiContext *ctx, ImGuiSettingsHandler *handler, void *entry, const char *line) {
  DockContext *dc = dock_of(ctx);
  unsigned int node = 0;
  int order = 0;
  if (dc && std::strncmp(line, "DockId=", 7) == 0) {
    const int n = std::sscanf(line, "DockId=0x%X,%d", &node, &order);
    if (n >= 1 && entry) {
      WindowRecord *record = GetWindowRecord(dc, static_cast<ImGuiWindowSettings *>(entry)->ID);
      record->ini_node = node;
      record->ini_order = n == 2 ? order : 0;
    }
    return;
  }
  if (g_window_read_line) g_window_read_line(ctx, handler, entry, line);
}

// The dock line of a window section, or nothing for a floating window.
void append_dock_line(DockContext *dc, const char *name_begin, const char *name_end, ImGuiTextBuffer *out) {
  const ImGuiID id = ImHashStr(name_begin, size_t(name_end - name_begin));
  WindowRecord *record = FindWindowRecord(dc, id);
  if (!record || !record->node) return;
  Node *node = FindNode(dc, record->node);
  if (!node) return;
  const auto at = std::find(node->windows.begin(), node->windows.end(), id);
  out->appendf("DockId=0x%08X,%d\n", node->id, int(at - node->windows.begin()));
}

void window_write_all(ImGuiContext *ctx, ImGuiSettingsHandler *handler, ImGuiTextBuffer *buf) {
  DockContext *dc = dock_of(ctx);
  if (!g_window_write_all) return;
  if (!dc) return g_window_write_all(ctx, handler, buf);
  ImGuiTextBuffer sections;
  g_window_write_all(ctx, handler, &sections);
  // Each section ends with an empty line: the dock line goes before it.
  const char *p = sections.begin(), *end = sections.end();
  const char *name_begin = nullptr, *name_end = nullptr;
  const size_t prefix_length = std::strlen(handler->TypeName) + 4;  // "[" type "][" ... "]"
  while (p < end) {
    const char *line_end = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    if (!line_end) line_end = end;
    const size_t length = size_t(line_end - p);
    if (length == 0) {
      if (name_begin) append_dock_line(dc, name_begin, name_end, buf);
      name_begin = nullptr;
    } else if (p[0] == '[' && length > prefix_length && p[length - 1] == ']') {
      name_begin = p + prefix_length - 1;
      name_end = p + length - 1;
    }
    buf->append(p, line_end < end ? line_end + 1 : end);
    p = line_end + 1;
  }
}

}  // namespace

ImGuiID TabIdOfWindow(ImGuiID window_id) { return ImHashStr("#TAB", 0, window_id); }

void RegisterSettingsHandlers(DockContext *dc) {
  ImGuiSettingsHandler handler;
  handler.TypeName = kSectionType;
  handler.TypeHash = ImHashStr(kSectionType);
  handler.ClearAllFn = clear_all;
  handler.ReadInitFn = clear_all;  // a loaded text replaces the whole arrangement
  handler.ReadOpenFn = read_open;
  handler.ReadLineFn = read_line;
  handler.ApplyAllFn = apply_all;
  handler.WriteAllFn = write_all;
  handler.UserData = dc;
  ImGui::AddSettingsHandler(&handler);
  if (ImGuiSettingsHandler *windows = ImGui::FindSettingsHandler("Window")) {
    if (windows->ReadLineFn != window_read_line) g_window_read_line = windows->ReadLineFn;
    if (windows->WriteAllFn != window_write_all) g_window_write_all = windows->WriteAllFn;
    windows->ReadLineFn = window_read_line;
    windows->WriteAllFn = window_write_all;
  }
}

}  // namespace dock
}  // namespace emb_editor
