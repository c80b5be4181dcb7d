// Notification toasts: small borderless windows that slide up from below the
// main window's bottom-right corner, stack above each other, wait for their
// time and slide out to the right with an accelerating step. At most one
// toast is removed per frame.
#include <string>

#include "app/editor.h"
#include "imgui_internal.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

constexpr ImGuiWindowFlags kToastFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing;

// True when `now` is later than `expiry` on the wrapping millisecond clock.
bool Expired(uint32_t now, uint32_t expiry) { return int32_t(now - expiry) > 0; }

// Moves a toast drawn more than once towards its place, or out once
// expired; true when it has left the screen.
bool Slide(core::Notification &n, uint32_t now, float screen_width, float dpi) {
  if (n.frames_drawn <= 1) return false;
  n.current_x += (n.target_x - n.current_x) * 0.1f;
  n.current_y += (n.target_y - n.current_y) * 0.1f;
  if (Expired(now, n.expiry)) {
    n.current_x += n.slide_speed;
    n.slide_speed *= 1.5f;
  }
  return n.current_x > screen_width + 450.0f * dpi;
}

void FullWidthButtons(Editor &editor, core::Notification &n, uint32_t now) {
  UiFrameState &f = editor.frame;
  ui::PushFlatLook(ImVec2(0, 0));
  if (n.has_crash_report_button && ImGui::Button("Open Crash Report Folder", ImVec2(-1, 0)) &&
      f.commands.reveal_in_file_manager)
    f.commands.reveal_in_file_manager(editor, editor.crash_report_path);
  if (n.has_related_property) {
    if (ImGui::Button("Show Related Property", ImVec2(-1, 0))) {
      f.property_open_request = n.related_property;
      f.property_open_requested = 1;
      n.expiry = now;
    }
  } else if (n.has_ok_button && ImGui::Button("OK", ImVec2(-1, 0))) {
    n.expiry = now;
  }
  ui::PopFlatLook();
}

void Contents(Editor &editor, const core::Notification &n) {
  const float dpi = editor.dpi_factor;
  ImGui::TextUnformatted(n.icon ? n.icon : "");
  ImGui::SameLine();
  ImGui::PushTextWrapPos(430.0f * dpi);
  ImFont *heavy = editor.fonts[kFontBold];
  if (heavy) ImGui::PushFont(heavy, 18.0f);
  ImGui::TextUnformatted(n.title.c_str());
  if (heavy) ImGui::PopFont();
  if (!n.message.empty()) ImGui::TextUnformatted(n.message.c_str());
  ImGui::PopTextWrapPos();
}

}  // namespace

void DrawNotifications(Editor &editor) {
  std::vector<core::Notification> &list = editor.notifications.list;
  const ImVec2 screen = ScreenSize(editor);
  const float dpi = editor.dpi_factor;
  // New toasts start below the window as it is now.
  editor.notifications.screen_width = screen.x;
  editor.notifications.screen_height = screen.y;
  const uint32_t now = editor.notifications.clock();
  float edge = 0;
  int32_t removed = -1;
  for (int32_t i = int32_t(list.size()) - 1; i >= 0; --i) {
    core::Notification &n = list[size_t(i)];
    if (Slide(n, now, screen.x, dpi)) {
      removed = i;
      std::string().swap(n.message);
    }
    ImGui::SetNextWindowPos(ImVec2(n.current_x, n.current_y));
    ImGui::SetNextWindowSize(ImVec2(450.0f * dpi, 0));
    const std::string name = "notification##" + std::to_string(n.id);
    if (ImGui::Begin(name.c_str(), nullptr, kToastFlags)) {
      Contents(editor, n);
      FullWidthButtons(editor, n, now);
    }
    const float height = ImGui::GetWindowSize().y;
    ++n.frames_drawn;
    // The newest keeps its place above the status bar (also after the one
    // below it left, or the window was resized); each older one sits on top
    // of the next newer one.
    const bool newest = i == int32_t(list.size()) - 1;
    if (n.frames_drawn == 2 || (newest && n.frames_drawn > 2)) n.target_y = screen.y - (75.0f * dpi + height) - edge;
    if (!newest && edge > 0) n.target_y = edge - height;
    if (n.frames_drawn > 1) edge = n.target_y;
    ImGui::End();
  }
  if (removed >= 0) list.erase(list.begin() + removed);
}

}  // namespace emb_editor
