// The Export window's profile combo (select, tick for the batch, rename,
// duplicate, reset, delete, add) and the "animationrecordoptions" popup
// behind its save button (colour and layout of the output, transparency,
// cropping to the image masks, and the two export buttons).
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "export/export.h"
#include "platform/platform.h"
#include "ui/theme.h"
#include "ui/ui_frame.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

const ImVec4 kNoticeColour(1.0f, 0.6f, 0.2f, 1.0f);
// The position in each array is the number stored in the settings, so the order can't change on
// its own. For kExportOptionNames, 1 is the strip and 2 the separate images, the same values
// ComputeSheetLayoutFor switches on.
const char *const kColorOptionNames[3] = {"Full Color", "1 Color Alpha", "Grey Scale"};
const char *const kExportOptionNames[3] = {"Sprite Sheet", "Animation Strip", "Separate Images"};

// A value outside 0 to 2 shows the first name. It is only displayed that way: the stored number
// stays as it is until option_combo writes a pick.
const char *option_name(const char *const names[3], int32_t value) {
  return value >= 0 && value < 3 ? names[value] : names[0];
}

void option_combo(const char *label, const char *const names[3], int32_t *value) {
  if (!ImGui::BeginCombo(label, option_name(names, *value))) return;
  for (int32_t i = 0; i < 3; ++i)
    if (ImGui::Selectable(names[i], *value == i)) *value = i;
  ImGui::EndCombo();
}

// The rename: valid when the index is in the list and the name is 1 to 62
// characters that no other profile has. True when the popup may close.
bool rename_profile(Editor &editor, EffectProfiles &profiles, uint32_t index, const char *name) {
  const size_t n = std::strlen(name);
  // The index was stored when the popup was opened, so it is checked against the list as it is
  // now.
  if (index >= profiles.list.size || n == 0 || n > kAnimationProfileNameMax) return false;
  const int32_t found = FindAnimationProfile(profiles.list, name);
  // Finding the profile itself means the name is unchanged. That counts as success, so the popup
  // closes, but the library isn't marked as changed.
  if (found == int32_t(index)) return true;
  if (found >= 0) return false;
  SetAnimationProfileName(&profiles.list[index], name);
  editor.MarkLibraryChanged();
  return true;
}

}  // namespace

// Draws the combo, its right-click menu and the add button, then the popups they lead to. Adding,
// deleting and selecting are only collected in locals and handed over through pending_profile_edit
// at the end, so the list keeps its length and active index while this function still uses n, a
// and references into it. Ticks, renames and resets are applied at once. Without a profile list
// nothing is drawn.
void DrawProfileList(Editor &editor, emb_effect_descriptor &effect) {
  EffectProfiles *profiles = editor.GetAnimationProfiles(&effect);
  if (!profiles || profiles->list.empty()) return;
  ExportWindowState &w = editor.export_window;
  const float dpi = editor.dpi_factor;
  const uint32_t n = profiles->list.size, a = profiles->active;
  int32_t select = -1;
  bool add = false, confirmed_delete = false;
  const char *request = nullptr;
  // The combo, its menu and the add button are locked while a batch export runs. The matching
  // EndDisabled comes after the add button's tooltip, so the popups further down are outside this
  // scope.
  ImGui::BeginDisabled(TheBatchExport().active != 0);
  ImGui::SetNextItemWidth(dpi * 160.0f);
  ImGui::SetNextWindowSizeConstraints(ImVec2(dpi * 240.0f, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginCombo("##sprite_sheet_profile", profiles->list[a].name.c_str())) {
    const float h = ImGui::GetFrameHeight();
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0, 0.5f));
    bool ticks_changed = false;
    for (uint32_t i = 0; i < n; ++i) {
      AnimationProfile &profile = profiles->list[i];
      // The name leaves room on its right for a square tick button of one frame height, plus the
      // spacing between the two.
      const float width = ImGui::GetContentRegionAvail().x - h - ImGui::GetStyle().ItemSpacing.x;
      // The name is also the ImGui ID of the row, which works because rename_profile refuses a
      // name another profile has.
      if (ImGui::Selectable(profile.name.c_str(), i == a, 0, ImVec2(width, h))) select = int32_t(i);
      if (i == a) ImGui::SetItemDefaultFocus();
      ImGui::SameLine();
      ImGui::PushID(int(i));
      // An invisible button rather than a Selectable, since clicking a Selectable closes the combo
      // and several profiles are often ticked in a row. The highlight and the glyph are then drawn
      // by hand over its rectangle. Its label is the same in each row, so the PushID above is what
      // keeps the IDs apart.
      if (ImGui::InvisibleButton("###batch_export", ImVec2(h, h))) {
        profile.batch_export = profile.batch_export ? 0 : 1;
        ticks_changed = true;
      }
      const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
      ImDrawList *list = ImGui::GetWindowDrawList();
      if (ImGui::IsItemHovered())
        list->AddRectFilled(lo, hi, ImGui::GetColorU32(ImGuiCol_ButtonHovered), ImGui::GetStyle().FrameRounding);
      const auto glyph = Glyph(profile.batch_export ? 0xF63A : 0xF4D5);
      const ImVec2 size = ImGui::CalcTextSize(glyph.data());
      // Centres the glyph in the square and rounds down to whole pixels, so that the text isn't
      // blurred by a fractional position.
      list->AddText(ImVec2(std::floor(lo.x + (h - size.x) * 0.5f), std::floor(lo.y + (h - size.y) * 0.5f)),
                    ImGui::GetColorU32(ImGuiCol_Text), glyph.data());
      ImGui::SetItemTooltip("%s", profile.batch_export ? "Exported by Export Checked Profiles, click to leave it out"
                                                       : "Click to export this with Export Checked Profiles");
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    ImGui::Separator();
    ui::PushFlatLook(ImVec2(0, 0));
    if (ImGui::Button("Check All")) {
      for (AnimationProfile &profile : profiles->list) profile.batch_export = 1;
      ticks_changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Uncheck All")) {
      for (AnimationProfile &profile : profiles->list) profile.batch_export = 0;
      ticks_changed = true;
    }
    ui::PopFlatLook();
    // Marked once after the rows and both buttons, however many ticks changed in this frame.
    if (ticks_changed) editor.MarkLibraryChanged();
    ImGui::EndCombo();
  }
  editor.ShowToolTip(530, false);
  if (ImGui::BeginPopupContextItem("sprite_sheet_profile_menu", ImGuiPopupFlags_MouseButtonRight)) {
    if (ImGui::MenuItem("Rename...")) {
      // The popup edits a copy of the name, so closing it without confirming leaves the profile
      // alone. The index is stored with it, and the rename goes to that profile even if another
      // becomes active.
      std::snprintf(w.rename_buffer, sizeof w.rename_buffer, "%.63s", profiles->list[a].name.c_str());
      w.rename_index = a;
      w.rename_error = 0;
      request = "rename_sprite_sheet_profile";
    }
    if (ImGui::MenuItem("Duplicate", nullptr, false, n < kMaxAnimationProfiles)) add = true;
    if (ImGui::MenuItem("Reset to Defaults...")) request = "reset_sprite_sheet_profile";
    ImGui::Separator();
    // The last profile can't be deleted, since the rest of this function needs a list with an
    // active entry.
    if (ImGui::MenuItem("Delete...", nullptr, false, n > 1)) {
      w.delete_index = int32_t(a);
      request = "delete_sprite_sheet_profile";
    }
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  ui::PushFlatLook(ImGui::GetStyle().ItemSpacing);
  ImGui::BeginDisabled(n >= kMaxAnimationProfiles);
  char label[32];
  // The text after ## is not displayed but gives the glyph-only button its own ID.
  std::snprintf(label, sizeof label, "%s##add_sprite_sheet_profile", Glyph(0xF429).data());
  if (ImGui::Button(label)) add = true;
  ImGui::EndDisabled();
  ui::PopFlatLook();
  editor.ShowToolTipIf(531, true);
  ImGui::EndDisabled();
  // Opened here and not inside the menu, because ImGui derives a popup's ID from the window and ID
  // stack it is opened in. From within the context menu the ID would differ from the one the
  // BeginPopup calls below look for.
  if (request) ImGui::OpenPopup(request);

  if (ImGui::BeginPopup("rename_sprite_sheet_profile")) {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere(0);
    ImGui::SetNextItemWidth(dpi * 200.0f);
    // A buffer size of 63 includes the terminator, so at most 62 characters can be typed.
    const bool enter = ImGui::InputText("##profile_name", w.rename_buffer, 63,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::SameLine();
    ui::PushDialogButtons();
    const bool pressed = ImGui::Button("Rename");
    ui::PopDialogButtons();
    if (enter || pressed) {
      // On failure the popup stays open with the typed text, and the notice below is drawn until a
      // rename succeeds or the menu opens the popup afresh.
      w.rename_error = rename_profile(editor, *profiles, w.rename_index, w.rename_buffer) ? 0 : 1;
      if (!w.rename_error) ImGui::CloseCurrentPopup();
    }
    if (w.rename_error) ImGui::TextColored(kNoticeColour, "Another profile already has that name, or it's empty.");
    ImGui::EndPopup();
  }
  // Once the popup is closed without a confirmation, the stored index is dropped. This has to come
  // after the OpenPopup above: checked earlier, the popup would not be open yet and the index set
  // by the menu in this same frame would be lost.
  if (DrawConfirmPopup("delete_sprite_sheet_profile", "Delete this profile and its post fx? This can't be undone.",
                       "Delete", dpi))
    confirmed_delete = true;
  else if (!ImGui::IsPopupOpen("delete_sprite_sheet_profile"))
    w.delete_index = -1;
  if (DrawConfirmPopup("reset_sprite_sheet_profile",
                       "Put every setting in this profile back to its default and clear its post fx?", "Reset", dpi))
    editor.ResetActiveProfile(&effect);
  // All fields are written together, so a request left from before can't mix with this one; -1 in
  // remove or select means none. The delete index is copied into the request before it is cleared.
  if (add || confirmed_delete || select >= 0) {
    Editor::PendingProfileEdit &edit = editor.pending_profile_edit;
    edit.effect = &effect;
    edit.add = add ? 1 : 0;
    edit.remove = confirmed_delete ? w.delete_index : -1;
    edit.select = select;
    if (confirmed_delete) w.delete_index = -1;
  }
}

// Draws the popup while it is open and edits the settings in place. It doesn't export by itself:
// the first button leaves a request in export_state and the second hands the work to
// StartBatchExport.
void DrawAnimationRecordOptions(Editor &editor, emb_animation_settings &s) {
  if (!ImGui::BeginPopup("animationrecordoptions")) return;
  ExportWindowState &w = editor.export_window;
  UiFrameState &f = editor.frame;
  const float dpi = editor.dpi_factor;
  w.canvas_popup = 1;
  option_combo("Color Options", kColorOptionNames, &s.color_option);
  option_combo("Save As", kExportOptionNames, &s.export_option);
  ImGui::CheckboxFlags("Transparency", &s.animation_flags, kAnimationTransparency);
  emb_effect_descriptor *effect = editor.selection.HasCurrentEffect() ? editor.selection.GetCurrentEffect() : nullptr;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + dpi * 400.0f);
  FrameRect rect;
  if (effect) {
    bool cropped = false;
    rect = editor.GetExportFrameSize(effect, &cropped);
    // The box stays usable while the setting is on, even if no mask can crop any more, so that it
    // can still be switched off. The cropped flag reports what the masks allow, whether or not the
    // setting is on.
    ImGui::BeginDisabled(!cropped && !s.crop_to_mask);
    bool crop = s.crop_to_mask;
    if (ImGui::Checkbox("Crop to Mask", &crop)) s.crop_to_mask = crop ? 1 : 0;
    ImGui::EndDisabled();
    ImGui::SetItemTooltip("%s", cropped ? "Export only the part of the frame the image masks can show, across every "
                                          "frame of the animation. Anything an effect after the mask draws outside it "
                                          "is cut off"
                                        : "Needs an Image Mask with an image that isn't inverted and keeps Amount at "
                                          "1, so that it hides everything outside its image");
    if (s.crop_to_mask) {
      if (cropped)
        ImGui::TextDisabled("Frames will be %i x %i instead of %i x %i", rect.width, rect.height,
                            int32_t(s.frame_width), int32_t(s.frame_height));
      else
        ImGui::TextColored(kNoticeColour,
                           "No image mask hides everything outside it, so the whole frame will be "
                           "exported.");
    }
  }
  ImGui::PopTextWrapPos();
  // Separate images never count as too large, since each frame has an image of its own. Without an
  // effect there is no frame size to test.
  const bool too_large = s.export_option != 2 && effect && !editor.SheetFitsGpu(s, rect);
  ImGui::Dummy(ImVec2(0, 8));
  ui::PushDialogButtons();
  if (too_large) PushDisabledStyle();
  // The disabled style is not relied on to stop the click, so too_large is tested again here.
  if (ImGui::Button("Export Animation") && !too_large) {
    editor.animation_playing = 0;
    // 1 asks for an export; ExportAnimationImages sets 3 when it ends. The wait window is opened
    // with its done flag cleared, and the export raises that flag again.
    s.export_state = 1;
    f.wait_modal_open = 1;
    f.wait_modal_done = 0;
    f.wait_message = "Please wait...";
    ImGui::CloseCurrentPopup();
  }
  if (too_large) PopDisabledStyle();
  if (effect) {
    EffectProfiles *profiles = editor.GetAnimationProfiles(effect);
    int32_t checked = 0;
    if (profiles)
      for (const AnimationProfile &p : profiles->list) checked += p.batch_export ? 1 : 0;
    ImGui::SameLine();
    char label[96];
    // The part after ### alone forms the ID, so the button stays the same item when the count
    // changes, for example from (2) to (3).
    std::snprintf(label, sizeof label, "Export Checked Profiles (%i)###export_checked_profiles", checked);
    ImGui::BeginDisabled(checked == 0);
    const bool batch = ImGui::Button(label);
    ImGui::EndDisabled();
    editor.ShowToolTipIf(533, true);
    if (batch) {
      emb_platform::DialogRequest request;
      request.kind = emb_platform::DialogKind::save_file;
      request.title = "Export Checked Profiles";
      request.start_path = std::string(effect->name.c_str()) + ".png";
      request.patterns = {"*.png"};
      const emb_platform::DialogResult chosen = emb_platform::ShowFileDialog(request);
      // The popup closes only when a file was chosen and the batch started. After a cancelled
      // dialog it stays open with its settings.
      if (chosen.chosen && StartBatchExport(editor, effect, chosen.path.c_str())) {
        editor.animation_playing = 0;
        ImGui::CloseCurrentPopup();
      }
    }
  }
  ui::PopDialogButtons();
  if (too_large)
    ImGui::Text(
        "Current frame size and number of frames would result in a texture that is too large. \nReduce the "
        "size or save as individual images.");
  if (f.escape_request) {
    ClearModalState(editor);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace emb_editor
