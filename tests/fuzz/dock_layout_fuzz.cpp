// Fuzz target of the dock layer's arrangement text.
//
// The editor keeps its window arrangement in "imgui.ini" in the user folder:
// the toolkit's window sections, each docked window's "DockId=" line and the
// dock layer's "[Docking][Data]" node tree. The file may come from an older
// version, a hand edit or a damaged disk, and the layer mends or drops a tree
// it cannot trust. Each input is loaded as that file into a fresh toolkit
// context, and the editor's windows are drawn in the dock host for a few
// frames. Beyond crashes, sanitizer reports and leaks, the target checks what
// must hold for any input:
//   - every window the layer says is docked sits in a node of the host's
//     dock space, and at most one of a node's windows is its selected tab;
//   - the arrangement the layer saves is the one shown: loaded again and
//     drawn the same way, every window has the same place, size, node
//     fellows and selected tab.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define IMGUI_DEFINE_MATH_OPERATORS
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/dock/dock.h"

namespace {

using namespace emb_editor;

// The editor's docked windows, by the names its layouts use.
constexpr const char *kWindows[] = {"###effect_library_tab",
                                    "Import Library",
                                    "Images",
                                    "History",
                                    "Preview",
                                    "Export",
                                    "###graphs1",
                                    "Properties",
                                    "Insights",
                                    "Help",
                                    "Author Notes"};

[[noreturn]] void fail(const char *what, const std::string &detail = std::string()) {
  fprintf(stderr, "dock layout fuzz: %s\n%s\n", what, detail.c_str());
  abort();
}

void frame() {
  ImGui::NewFrame();
  const dock::HostArea area = dock::HostRect(ImGui::GetMainViewport(), 20.0f, 1.0f);
  dock::BeginHost(area.pos, area.size);
  for (const char *name : kWindows) {
    dock::Begin(name);
    dock::End();
  }
  dock::EndHost();
  ImGui::EndFrame();
}

// A window docked in a dock space that no host draws is shown floating; one
// docked in the host's lies inside it, and one tab of its node is selected.
void check_tree(const std::string &text) {
  const ImGuiID host = ImHashStr("EMBDock", 0, ImHashStr("Emberloom Docspace"));
  const ImGuiWindow *host_window = ImGui::FindWindowByName("Emberloom Docspace");
  if (!host_window) fail("no dock host");
  const ImRect area(host_window->Pos - ImVec2(1, 1), host_window->Pos + host_window->Size + ImVec2(1, 1));
  for (const char *name : kWindows) {
    if (!dock::NodeOf(name) || dock::DockSpaceOf(name) != host) continue;
    const ImGuiWindow *window = ImGui::FindWindowByName(name);
    if (!window) fail("a docked window is not known to the toolkit", name);
    if (!area.Contains(ImRect(window->Pos, window->Pos + window->Size)))
      fail("a docked window lies outside the dock host", name + ("\n" + text));
    uint32_t selected = 0;
    for (const char *other : kWindows)
      if (dock::NodeOf(other) == dock::NodeOf(name) && dock::IsTabSelected(other)) ++selected;
    if (selected > 1) fail("a node has two selected tabs", name + ("\n" + text));
  }
}

// What the user sees of the editor's windows once the text is loaded and a
// few frames are drawn: each window's place and size, whether it is docked
// and shown as the selected tab, and which windows share its node.
struct Arrangement {
  std::string shown;
  std::string saved;
};

Arrangement load_and_draw(const char *text, size_t size) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.Fonts->AddFontDefault();
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = ImVec2(1280, 800);
  io.DeltaTime = 1.0f / 60.0f;
  dock::EnableDocking();
  if (size) dock::LoadState(text, size);
  for (int i = 0; i < 3; ++i) frame();
  check_tree(std::string(text, size));
  Arrangement out;
  char line[256];
  for (const char *name : kWindows) {
    const ImGuiWindow *window = ImGui::FindWindowByName(name);
    if (!window) continue;
    std::string tabs;
    for (const char *other : kWindows)
      if (dock::NodeOf(name) && dock::NodeOf(other) == dock::NodeOf(name)) tabs += std::string(" ") + other;
    std::snprintf(line, sizeof line, "%s at %.0f,%.0f size %.0f,%.0f docked %d selected %d with%s\n", name,
                  window->Pos.x, window->Pos.y, window->Size.x, window->Size.y, dock::NodeOf(name) != 0,
                  dock::IsTabSelected(name), tabs.c_str());
    out.shown += line;
  }
  size_t saved_size = 0;
  const char *saved = dock::SaveState(&saved_size);
  out.saved.assign(saved ? saved : "", saved ? saved_size : 0);
  ImGui::DestroyContext();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  const Arrangement first = load_and_draw(reinterpret_cast<const char *>(data), size);
  const Arrangement second = load_and_draw(first.saved.data(), first.saved.size());
  if (second.shown != first.shown)
    fail("the saved arrangement shows differently when loaded again",
         first.shown + "----\n" + second.shown + "----\n" + first.saved);
  return 0;
}
