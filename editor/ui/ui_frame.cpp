// The user-interface frame: the fixed order of one frame, the dock space
// host, the layout switch, the Images window's drop target, the wait modal,
// the close retry, the captured drag, the active view kept visible and the
// selection after a delete; and the helpers the frame's parts share.
#include "ui/ui_frame.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstring>

#include "app/editor.h"
#include "imgui_impl_glfw.h"
#include "images/image_worker.h"
#include "imgui_internal.h"
#include "ui/dock/dock.h"
#include "ui/theme.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Room above and below the dock space for the toolbar and the status bar
// (1 x dpi more than their height).
constexpr float kStripRoom = 38.0f;

void Call(FrameWindows::Window window, Editor &editor) {
  if (window) window(editor);
}

void PreFrame(Editor &editor) {
  FrameWindows &w = editor.frame.windows;
  if (editor.window.window) ImGui_ImplGlfw_NewFrame();
  Call(w.remove_deleted_images, editor);
  Call(w.reload_queued_images, editor);
  Call(w.collect_image_jobs, editor);
  Call(w.process_pending_operations, editor);
  Call(w.process_requests, editor);
  if (editor.frame.image_import_requested) {
    if (w.import_image)
      w.import_image(editor);
    else
      editor.frame.image_import_requested = 0;
  }
}

void BeginDockSpaceHost(Editor &editor) {
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  const float dpi = editor.dpi_factor;
  const ImVec2 position(viewport->WorkPos.x, kStripRoom * dpi + editor.frame.main_menu_bar_height);
  const ImVec2 size(viewport->WorkSize.x, viewport->WorkSize.y - 2 * kStripRoom * dpi);
  ImGui::SetNextWindowPos(position);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  ImGui::Begin("Emberloom Docspace", nullptr, flags);
  ImGui::PopStyleVar(3);
  const ImGuiID dock_id = ImGui::GetID("EMBDock");
  if (editor.frame.dock.dock_space) editor.frame.dock.dock_space(editor, dock_id, position, size);
}

// The Images window, with the drop target for images dragged from the import
// library while no worker request waits. Until the images area draws its
// content there is no window to show.
void ImagesWindow(Editor &editor) {
  if (!editor.frame.windows.images) return;
  if (dock::Begin("Images", nullptr, 0) && !editor.requests.Pending()) {
    const ImGuiPayload *dragged = ImGui::GetDragDropPayload();
    if (dragged && dragged->IsDataType("dragging_import_shape")) {
      const ImVec2 cursor = ImGui::GetCursorPos();
      ImVec2 area = ImGui::GetContentRegionAvail();
      if (area.x < 1) area.x = 1;
      if (area.y < 1) area.y = 1;
      ImGui::InvisibleButton("shape_window_drop_target", area);
      if (ImGui::BeginDragDropTarget()) {
        const ImGuiPayload *payload = ImGui::AcceptDragDropPayload("dragging_import_shape");
        if (payload && payload->DataSize >= int(sizeof(uint64_t))) {
          uint64_t hash = 0;
          std::memcpy(&hash, payload->Data, sizeof hash);
          editor.frame.pending_operations.push_back({hash, 0, 0, kOperationImportImage});
        }
        ImGui::EndDragDropTarget();
      }
      ImGui::SetCursorPos(cursor);
    }
    editor.frame.windows.images(editor);
  }
  dock::End();
}

// The modal shown while a batch export runs.
void WaitModal(Editor &editor) {
  UiFrameState &f = editor.frame;
  if (f.wait_modal_open && !ImGui::IsPopupOpen("Please wait...")) ImGui::OpenPopup("Please wait...");
  ui::CentreNextWindow(editor);
  if (ImGui::BeginPopupModal("Please wait...", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text("%s", f.wait_message.c_str());
    if (f.wait_modal_done) {
      f.wait_modal_open = f.wait_modal_done = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

// A close refused while work ran is tried again once the work is over.
void RetryClose(Editor &editor) {
  if (!editor.close_requested.load()) return;
  if (editor.files.job_thread.joinable() || editor.bake_thread.joinable() || ImageJobsPending()) return;
  editor.close_requested.exchange(0);
  if (editor.frame.commands.close_window)
    editor.frame.commands.close_window(editor);
  else if (editor.window.window)
    WindowCloseCallback(editor.window.window);
}

void Modals(Editor &editor) {
  FrameWindows &w = editor.frame.windows;
  Call(w.import_image_modal, editor);
  Call(w.convert_image_modal, editor);
  Call(w.convert_all_images_modal, editor);
  Call(w.image_name_clash_modal, editor);
  Call(w.bake_sprite_data_modal, editor);
  Call(w.file_job_modal, editor);
  RetryClose(editor);
  DrawConfirmModal(editor);
  DrawErrorModal(editor);
  WaitModal(editor);
  Call(w.help, editor);
  Call(w.insights, editor);
  Call(w.author_notes, editor);
  Call(w.about, editor);
  // An Escape that no modal took does not linger until the next one opens.
  editor.frame.escape_request = 0;
}

// The slider or drag whose mouse drag the main loop keeps going without a
// visible cursor.
void TrackCapturedDrag(Editor &editor) {
  UiFrameState &f = editor.frame;
  ImGuiContext &g = *ImGui::GetCurrentContext();
  if (f.captured_drag_item != 0) {
    if (g.ActiveId != f.captured_drag_item || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      f.captured_drag_item = 0;
      f.captured_drag_window = nullptr;
    }
    return;
  }
  const ImU32 horizontal = (1u << ImGuiDir_Left) | (1u << ImGuiDir_Right);
  const bool typing = g.InputTextState.ID != 0 && g.InputTextState.ID == g.ActiveId;
  if (g.ActiveId != 0 && g.ActiveIdSource == ImGuiInputSource_Mouse && g.ActiveIdUsingNavDirMask == horizontal &&
      !typing && g.ActiveId != GetRememberedActiveSlider() &&
      ImGui::IsMouseDragging(ImGuiMouseButton_Left, g.IO.MouseDragThreshold * 0.5f)) {
    f.captured_drag_item = g.ActiveId;
    f.captured_drag_window = editor.window.window;
  }
}

// When no view was drawn this frame because its window is hidden behind
// another tab of its dock node, the window of the active view comes to the
// front: its tab is selected and it takes the focus. The flags are the ones
// the view windows themselves set. A view window that is showing (its tab is
// the selected one, or it floats), or that was not begun this frame (it is
// closed, or the preview is not ready), is left alone: nothing takes the
// focus from a menu, a modal or a text field while a view draws nothing.
void KeepPreviewVisible(Editor &editor) {
  if (editor.preview_drawn || editor.animation_view_drawn || editor.sprite_view_drawn) return;
  if (!editor.selection.HasCurrentEffect()) return;
  const char *name = editor.view_mode == kViewPreview     ? "Preview"
                     : editor.view_mode == kViewAnimation ? "Export"
                                                          : nullptr;
  if (!name) return;
  ImGuiWindow *window = ImGui::FindWindowByName(name);
  if (!window || !window->Active) return;
  if (!dock::NodeOf(name) || dock::IsTabSelected(name)) return;
  dock::Focus(name);
}

void SelectAfterDelete(Editor &editor) {
  UiFrameState &f = editor.frame;
  if (editor.selection.HasSelectedItem() || !f.deleted_effect_undo || f.post_delete_selection_done) return;
  Call(f.windows.rebuild_visible_items, editor);
  Call(f.windows.select_list_item, editor);
  f.post_delete_selection_done = 1;
}

}  // namespace

ImVec2 ScreenSize(Editor &editor) {
  if (editor.context) return ImVec2(orzo_ScreenWidthf(editor.context), orzo_ScreenHeightf(editor.context));
  return ImGui::GetIO().DisplaySize;
}

bool RequestFileJob(Editor &editor, uint32_t kind, const std::string &path, const char *message) {
  FileJobRequest &job = editor.frame.file_job;
  if (!editor.frame.commands.start_file_job || job.pending) return false;
  job.kind = kind;
  job.path = path;
  job.message = message ? message : "";
  job.pending = 1;
  job.done = 0;
  editor.frame.commands.start_file_job(editor);
  return true;
}

void RequestConfirm(Editor &editor, uint32_t kind, const char *text) {
  editor.frame.confirm_text = text;
  editor.frame.confirm_kind = kind;
  editor.frame.confirm_request = 1;
}

void DrawFrame(Editor &editor) {
  UiFrameState &f = editor.frame;
  FrameWindows &w = f.windows;
  PreFrame(editor);
  if (editor.crash_notice_pending && !f.file_job.pending) ShowCrashNotice(editor);
  // A layout chosen in the menu or asked for by a first start: loaded and
  // written to "imgui.ini" at once (an unknown name is dropped).
  editor.ApplyRequestedLayout();
  ImGui::GetIO().DisplaySize = ScreenSize(editor);
  ImGui::NewFrame();

  // The widget requests: the property rows, the forces panel and the curve
  // editor raise them again while they are hovered or edited (the test
  // option --edit-force holds one force).
  f.show_emission_widget = f.show_area_widget = 0;
  f.hovered_force = editor.options.edit_force;
  Call(w.compensate_mouse_warp, editor);

  BeginDockSpaceHost(editor);
  DrawMainMenuBar(editor);
  HandleShortcuts(editor);
  if (w.graph_editor) f.curve_editor_result = w.graph_editor(editor);
  Call(w.library, editor);
  Call(w.import_library, editor);
  if (f.import_window_focus_request) {
    f.import_window_focus_request = 0;
    if (ImGuiWindow *window = ImGui::FindWindowByName("Import Library")) ImGui::FocusWindow(window);
  }

  editor.preview_drawn = editor.animation_view_drawn = editor.sprite_view_drawn = 0;
  f.post_effect_stack_edited = 0;
  DrawToolbar(editor);
  DrawStatusBar(editor);
  DrawNotifications(editor);
  Call(w.export_window, editor);
  Call(w.preview, editor);
  Call(w.properties, editor);
  ImagesWindow(editor);
  Call(w.history, editor);
  if (!f.properties_focused_once) {
    f.properties_focused_once = 1;
    ImGui::SetWindowFocus("Properties");
  }

  Modals(editor);

  if (!ImGui::GetIO().WantTextInput) {
    if (w.library_tree_keys)
      w.library_tree_keys(editor);
    else if (ImGui::IsKeyPressed(ImGuiKey_Escape, false))
      f.escape_request = 1;
  }
  Call(w.update_auto_recovery, editor);
  ImGui::End();  // the dock space host
  ImGui::EndFrame();

  TrackCapturedDrag(editor);
  ImGui::Render();
  if (ImGui::GetIO().WantSaveIniSettings) editor.SaveLayoutIni();
  KeepPreviewVisible(editor);
  SelectAfterDelete(editor);
}

// ---------------------------------------------------------------------------
// Shared helpers.

namespace ui {

void PushFlatLook(ImVec2 item_spacing) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, item_spacing);
}

void PopFlatLook() {
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
}

void StripSeparator(float dpi_factor) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.1f));
  ImGui::Dummy(ImVec2(10 * dpi_factor, 5));
  ImGui::SameLine();
  ImGui::TextUnformatted(kIconSeparator);
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(10 * dpi_factor, 5));
  ImGui::SameLine();
  ImGui::PopStyleColor();
}

void CentreNextWindow(Editor &editor) {
  const ImVec2 screen = ScreenSize(editor);
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

void PushDialogButtons() {
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 10));
}

void PopDialogButtons() {
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

}  // namespace ui

void ConnectDockLayer(Editor &editor) {
  editor.frame.dock.dock_space = [](Editor &, ImGuiID dock_id, ImVec2, ImVec2) { dock::DockSpace(dock_id); };
  const ThemeExtraColours &extra = EditorThemeExtraColours();
  dock::SetColour(dock::kColourDockingPreview, extra.docking_preview);
  dock::SetColour(dock::kColourDockingEmptyBg, extra.docking_empty_bg);
}

}  // namespace emb_editor
