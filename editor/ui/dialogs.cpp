// The dialogs driven by request flags: the unsaved-changes confirmation, the
// error modal, the reusable confirm-or-cancel popup, the Escape that closes
// an open modal, and the crash notice of a report found at start-up.
#include <cstring>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/editor.h"
#include "images/editor_images.h"
#include "imgui_internal.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// The part after ## is not displayed but belongs to the popup's ID, so opening, testing and
// beginning the popup must all use this same string.
constexpr const char kConfirmPopup[] = "Are you sure?##confirm";
constexpr const char kSaveFailed[] =
    "Could not save the library, make sure there's enough disk space and that the location you're saving to is not "
    "readonly.";

// What follows Yes (after a successful save) or No.
void GoOn(Editor &editor) {
  UiFrameState &f = editor.frame;
  // Runs inside the confirmation popup, since CloseCurrentPopup acts on the popup being drawn.
  // Each kind handled here clears confirm_request as well as closing; left set, the flag would
  // make DrawConfirmModal open the popup again. Another kind changes nothing, and the popup stays.
  switch (f.confirm_kind) {
    case kConfirmCloseProgram:
      if (editor.window.window) glfwSetWindowShouldClose(editor.window.window, GLFW_TRUE);
      f.confirm_request = 0;
      ImGui::CloseCurrentPopup();
      break;
    case kConfirmNewLibrary:
      f.confirm_request = 0;
      ImGui::CloseCurrentPopup();
      if (f.commands.new_library) f.commands.new_library(editor);
      break;
    case kConfirmOpenDialog:
      f.confirm_request = 0;
      ImGui::CloseCurrentPopup();
      RequestFileJob(editor, kFileJobOpen, "", "Loading library.");
      break;
    case kConfirmOpenPath: {
      f.confirm_request = 0;
      ImGui::CloseCurrentPopup();
      // A copy, so that the argument does not refer to the file_job string while the new job is
      // requested.
      const std::string path = f.file_job.path;
      RequestFileJob(editor, kFileJobOpen, path, "Loading library.");
      break;
    }
    default: break;
  }
}

// Yes: the library is saved on the spot. False when the save failed or was
// cancelled (the modal is closed then).
bool SaveBeforeGoingOn(Editor &editor) {
  UiFrameState &f = editor.frame;
  // Without a save command, Yes counts as a failed save: the caller does not go on, and the
  // unsaved changes are not dropped.
  if (!f.commands.save_now) {
    f.confirm_request = 0;
    ImGui::CloseCurrentPopup();
    f.error_text = kSaveFailed;
    f.error_request = 1;
    return false;
  }
  std::string folder_error;
  const int32_t result = f.commands.save_now(editor, &folder_error);
  if (result == 0) {
    editor.library_changed = 0;
    return true;
  }
  f.confirm_request = 0;
  ImGui::CloseCurrentPopup();
  // Result 3 closes the confirmation without a message; other non-zero results raise the error
  // modal. A folder_error of fewer than two characters is replaced by the general text.
  if (result != 3) {
    f.error_text = folder_error.size() > 1 ? folder_error : std::string(kSaveFailed);
    f.error_request = 1;
  }
  return false;
}

}  // namespace

void ClearModalState(Editor &editor) {
  UiFrameState &f = editor.frame;
  f.confirm_request = 0;
  f.error_request = 0;
  // The image dialogs: an open import dialog is dismissed, and a file that
  // waits for a free name is let go with its decoded pixels.
  ImageImportContext images = EditorImageContext(editor);
  if (ImageImportState *import = images.import) {
    if (import->dialog_open) CloseImageImport(images);
    // The freed bitmap is replaced by an empty one straight away, so a later call does not meet
    // the released pixels again.
    FreeImageBitmap(import->pending_bitmap);
    import->pending_bitmap = ImageBitmap{};
    import->pending_name.clear();
    import->proposed_name.clear();
    import->pending_assign = import->name_in_use = 0;
  }
  // CloseCurrentPopup needs a popup that is between its Begin and End. Called from elsewhere, this
  // function finds the stack empty, or no context at all, and only resets the state.
  if (ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->BeginPopupStack.Size > 0) ImGui::CloseCurrentPopup();
}

void CloseModal(Editor &editor) {
  UiFrameState &f = editor.frame;
  if (!f.escape_request) return;
  // Cleared on first use, so one Escape closes one modal: the first open one to be drawn takes it.
  f.escape_request = 0;
  ClearModalState(editor);
}

void DrawConfirmModal(Editor &editor) {
  UiFrameState &f = editor.frame;
  // The flag opens the popup here, in the scope where it is begun, so the code that asks for it
  // need not be drawing a window.
  if (f.confirm_request && !ImGui::IsPopupOpen(kConfirmPopup)) ImGui::OpenPopup(kConfirmPopup);
  ui::CentreNextWindow(editor);
  if (!ImGui::BeginPopupModal(kConfirmPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Passed through %s, so a percent sign in the text, from a file name for instance, is not read
  // as a format.
  ImGui::Text("%s", f.confirm_text.c_str());
  ImGui::Dummy(ImVec2(0, 8));
  ui::PushDialogButtons();
  const ImGuiStyle &style = ImGui::GetStyle();
  // Each button is its label plus frame padding on both sides, hence six paddings for three
  // buttons: with FramePadding.x at 4 they add 24 pixels.
  const float width = style.ItemSpacing.x * 3 + style.FramePadding.x * 6 + ImGui::CalcTextSize("Yes").x +
                      ImGui::CalcTextSize("No").x + ImGui::CalcTextSize("Cancel").x;
  AlignForWidth(width, 0.5f);
  if (ImGui::Button("Yes##confirmyes")) {
    // When the save does not succeed, SaveBeforeGoingOn has already closed the popup and set any
    // error, so nothing more is done here.
    if (SaveBeforeGoingOn(editor)) GoOn(editor);
  }
  ImGui::SameLine();
  if (ImGui::Button("No##confirmno")) GoOn(editor);
  ImGui::SameLine();
  if (ImGui::Button("Cancel##confirmcancel")) {
    f.confirm_request = 0;
    ImGui::CloseCurrentPopup();
  }
  ui::PopDialogButtons();
  // Must come before EndPopup, while this modal is still the current popup that ClearModalState
  // can close.
  CloseModal(editor);
  ImGui::EndPopup();
}

void DrawErrorModal(Editor &editor) {
  UiFrameState &f = editor.frame;
  if (f.error_request && !ImGui::IsPopupOpen("Error")) ImGui::OpenPopup("Error");
  ui::CentreNextWindow(editor);
  if (!ImGui::BeginPopupModal("Error", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("%s", f.error_text.c_str());
  ui::PushDialogButtons();
  AlignForWidth(ImGui::GetStyle().FramePadding.x * 2 + ImGui::CalcTextSize("OK").x, 0.5f);
  if (ImGui::Button("OK")) {
    // Cleared together with the closing, or the test at the top would open the modal again on the
    // next frame.
    f.error_request = 0;
    ImGui::CloseCurrentPopup();
  }
  ui::PopDialogButtons();
  CloseModal(editor);
  ImGui::EndPopup();
}

bool DrawConfirmPopup(const char *id, const char *message, const char *confirm_label, float dpi_factor) {
  // Draws only a popup that the caller has opened with OpenPopup under the same id. EndPopup
  // belongs to a successful BeginPopup, so this return skips it.
  if (!ImGui::BeginPopup(id)) return false;
  // The wrap position is an x coordinate within the window, so the width is added to the cursor's
  // x: at a dpi_factor of 1.5 the text wraps 450 pixels to its right.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 300.0f * dpi_factor);
  ImGui::TextUnformatted(message);
  ImGui::PopTextWrapPos();
  ui::PushDialogButtons();
  bool confirmed = false;
  if (ImGui::Button(confirm_label)) {
    ImGui::CloseCurrentPopup();
    // True only in the frame of the press. Cancel, a click outside the popup and a popup that is
    // not open all give false.
    confirmed = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  ui::PopDialogButtons();
  ImGui::EndPopup();
  return confirmed;
}

void ShowCrashNotice(Editor &editor) {
  if (!editor.crash_notice_pending) return;
  // Cleared before the notice is built, so later calls do not add it again.
  editor.crash_notice_pending = 0;
  const char *suffix = editor.crash_zipped ? "" : " Send the .txt file next to it as well.";
  const std::string &address = editor.frame.support_email;
  // Without a support address the line that asks for an e-mail is left out.
  if (address.empty()) {
    editor.notifications.NotifyTimed(3600000, ui::kIconCrash, "EMBEditor crashed last time it ran",
                                     "Sorry about that. A crash report was saved as %s that would really help "
                                     "track down what went wrong.%s\n\nThanks for testing!",
                                     editor.crash_report_name.c_str(), suffix);
  } else {
    editor.notifications.NotifyTimed(
        3600000, ui::kIconCrash, "EMBEditor crashed last time it ran",
        "Sorry about that. A crash report was saved that would really help track down what went wrong.\n\nPlease "
        "email %s to %s along with a note about what you were doing at the time.%s\n\nThanks for testing!",
        editor.crash_report_name.c_str(), address.c_str(), suffix);
  }
  // Marks the notification just added by either branch, so no other may be added in between.
  editor.notifications.list.back().has_crash_report_button = 1;
}

}  // namespace emb_editor
