// The editor's markdown configuration: the format callback (fonts and colours
// of headings, links and emphasis), the image callback, and the link router
// with its confirmation popup.
#include <cstring>

#include <imgui.h>

#include "help/help.h"
#include "help/help_internal.h"
#include "platform/platform.h"

namespace emb_editor::help {

namespace {

// Routes clicks on markdown links and draws their markup. SetUpMarkdown puts the callbacks and the
// HelpSystem pointer into the markdown configuration, and Render hands that configuration to the
// view. A clicked link passes through OnHelpLinkClicked to OnLink, which tries one meaning after
// another until one fits. Web addresses, and value changes from author notes, are parked in
// `confirmation`; DrawLinkConfirmation asks about them and Confirm carries out the answer.
constexpr const char *kConfirmPopup = "Open Link###LinkConfirmation";

HelpSystem *help_of(const MarkdownViewConfig *config) {
  // The cast relies on user_data holding what SetUpMarkdown stored there. A null config or null
  // user_data gives null, which the format callback answers with the default look.
  return config ? static_cast<HelpSystem *>(config->user_data) : nullptr;
}

// "emitter_forces:" + force index + ":" + a force setting key.
bool route_force_link(HelpSystem *help, const std::string &target) {
  static const char kPrefix[] = "emitter_forces:";
  if (target.rfind(kPrefix, 0) != 0) return false;
  // For "emitter_forces:2:speed" `number` is 15 and `colon` is 16, so the index is 2 and the key
  // "speed".
  size_t number = sizeof kPrefix - 1, colon = target.find(':', number);
  // At most nine digits keep the value at 999999999 or below, so the uint32_t arithmetic below
  // cannot overflow.
  if (colon == std::string::npos || colon == number || colon - number > 9) return false;
  uint32_t force = 0;
  for (size_t i = number; i < colon; ++i) {
    if (target[i] < '0' || target[i] > '9') return false;
    force = force * 10 + uint32_t(target[i] - '0');
  }
  std::string key = target.substr(colon + 1);
  if (key.empty() || !help->hooks.is_force_key || !help->hooks.is_force_key(key)) return false;
  // The link counts as handled even when this hook is unset. The index goes out as parsed, with no
  // check here that such a force exists.
  if (help->hooks.reveal_force_property) help->hooks.reveal_force_property(force, key);
  return true;
}

// Fields of a target split at "=", as library lines are split: a "=" ends
// a non-empty field, one that meets an empty field belongs to the next one,
// and a field keeps at most 255 characters.
std::vector<std::string> split_at_equals(const std::string &target) {
  // "amount=5" gives {"amount", "5"}, "=a==b" gives {"=a", "=b"}, and "key=" gives the single
  // field {"key"}, which OnLink does not take for a value change.
  std::vector<std::string> fields;
  std::string field;
  for (char c : target) {
    if (c == '\0') continue;
    if (c == '=' && !field.empty()) {
      fields.push_back(field);
      field.clear();
      continue;
    }
    if (field.size() < 255) field += c;
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

void apply_fields(HelpSystem *help, const std::vector<std::string> &fields) {
  if (help->hooks.apply_to_selected_emitter) help->hooks.apply_to_selected_emitter(fields);
}

void notify(HelpSystem *help, const char *title, const std::string &message) {
  if (help->hooks.notify) help->hooks.notify(title, message);
}

}  // namespace

bool IsWebAddress(const std::string &target) { return emb_platform::IsOpenableLink(target); }

void HelpSystem::OnLink(const std::string &target, bool is_image) {
  uint64_t key = HelpTopicKey(target.c_str(), target.size());
  if (!target.empty()) {
    auto found = topics.find(key);
    // The category test passes over the about page, which is in the topic map but belongs to no
    // category.
    if (found != topics.end() && found->second.category < categories.size()) {
      OpenTopic(key);
      PushHelpPage(key);
      return;
    }
  }
  if (hooks.is_property_key && hooks.is_property_key(target)) {
    if (hooks.show_property) hooks.show_property(target);
    return;
  }
  if (route_force_link(this, target)) return;
  // A false answer means no such effect, and the target goes on to the later meanings. Since this
  // comes before the fixed word below, an effect of that name wins.
  if (hooks.jump_to_effect && !target.empty() && hooks.jump_to_effect(target)) return;
  if (target == "path_tools") {
    if (hooks.pulse_path_tools) hooks.pulse_path_tools();
    return;
  }
  // An image target may still open a topic, property, force or effect, but it never asks to open
  // an address, changes an emitter or reports an unknown link.
  if (is_image) return;
  // Web addresses go out only after the user has seen them, whatever their
  // query holds.
  if (IsWebAddress(target)) {
    confirmation = PendingLinkConfirmation{PendingLinkConfirmation::kOpenAddress, target, true};
    return;
  }
  std::vector<std::string> fields = split_at_equals(target);
  if (fields.size() >= 2 && hooks.is_library_key && hooks.is_library_key(fields[0])) {
    // With no emitter selected the link is dropped without a message.
    if (!hooks.has_selected_emitter || !hooks.has_selected_emitter()) return;
    // Notes come from library files other people send: ask first.
    if (link_source == kLinkFromAuthorNotes) {
      confirmation = PendingLinkConfirmation{PendingLinkConfirmation::kApplyValue, target, true};
      return;
    }
    apply_fields(this, fields);
    return;
  }
  notify(this, "Unknown link", target);
}

void HelpSystem::Confirm(bool accept) {
  // Copy first, then clear: the hooks below run with no question pending, and the popup is not
  // drawn again for this one.
  PendingLinkConfirmation pending = confirmation;
  confirmation = PendingLinkConfirmation();
  if (!accept) return;
  if (pending.kind == PendingLinkConfirmation::kOpenAddress) {
    bool opened = hooks.open_address ? hooks.open_address(pending.target) : false;
    if (!opened) notify(this, "Could not open the link", pending.target);
  } else if (pending.kind == PendingLinkConfirmation::kApplyValue) {
    // The selection may have changed while the question was shown.
    if (hooks.has_selected_emitter && hooks.has_selected_emitter()) apply_fields(this, split_at_equals(pending.target));
  }
}

void OnHelpLinkClicked(const MarkdownLinkEvent &event) {
  HelpSystem *help = static_cast<HelpSystem *>(event.user_data);
  // The target is taken by its length, so it need not end in a NUL.
  if (!help || !event.target) return;
  help->OnLink(std::string(event.target, size_t(event.target_length)), event.is_image);
}

void DrawLinkConfirmation(HelpSystem *help) {
  PendingLinkConfirmation &pending = help->confirmation;
  if (pending.kind == PendingLinkConfirmation::kNone) return;
  // ImGui builds the popup's ID from the "###" part on, so the visible title can change as long as
  // all calls share this constant. The request is cleared once the popup is opened, so OpenPopup
  // is not repeated each frame.
  if (pending.open_request && !ImGui::IsPopupOpen(kConfirmPopup)) {
    ImGui::OpenPopup(kConfirmPopup);
    pending.open_request = false;
  }
  ImGui::SetNextWindowPos(ImVec2(help->screen_width * 0.5f, help->screen_height * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480 * help->dpi_factor, 0));
  // EndPopup may be called only when this returned true, hence the plain return.
  if (!ImGui::BeginPopupModal(kConfirmPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  bool address = pending.kind == PendingLinkConfirmation::kOpenAddress;
  ImGui::TextWrapped(
      "%s", address ? "Open this address in your web browser?" : "This link changes the selected emitter. Apply it?");
  ImGui::Spacing();
  ImGui::PushTextWrapPos(0.0f);
  // Drawn unformatted, so a "%" in the target appears as it is.
  ImGui::TextUnformatted(pending.target.c_str(), pending.target.c_str() + pending.target.size());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  bool accept = ImGui::Button(address ? "Open" : "Apply", ImVec2(120 * help->dpi_factor, 0));
  ImGui::SameLine();
  bool cancel = ImGui::Button("Cancel", ImVec2(120 * help->dpi_factor, 0)) || ImGui::IsKeyPressed(ImGuiKey_Escape);
  if (accept || cancel) {
    ImGui::CloseCurrentPopup();
    // Confirm resets the object `pending` refers to, so nothing may read `pending` after this
    // call.
    help->Confirm(accept);
  }
  ImGui::EndPopup();
}

void MarkdownFormatCallback(const MarkdownFormatRequest &request, bool start) {
  HelpSystem *help = help_of(request.config);
  if (!help) {
    MarkdownDefaultFormat(request, start);
    return;
  }
  switch (request.type) {
    case kMarkdownHeading: {
      int32_t level = request.level < 1 ? 1 : request.level;
      // Level 2 uses entry 1, and levels above 3 share entry 2. Start and end must reach the same
      // entry, or the font pushes and pops would not balance.
      const MarkdownHeadingFormat &format = request.config->heading_formats[level > 3 ? 2 : level - 1];
      if (start) {
        if (format.font) ImGui::PushFont(format.font, format.size > 0 ? format.size : format.font->LegacySize);
        return;
      }
      if (format.separator) ImGui::Separator();
      if (format.font) ImGui::PopFont();
      // The empty item adds space below the heading: 5 scaled pixels for level 1, just the normal
      // item spacing for levels 2 and 3.
      if (level == 1)
        ImGui::Dummy(ImVec2(1, 5 * help->dpi_factor));
      else if (level <= 3)
        ImGui::Dummy(ImVec2(0, 0));
      return;
    }
    case kMarkdownLink:
      if (start) {
        ImGui::PushStyleColor(ImGuiCol_Text, help->link_colour);
        // Size 0 keeps the current font size, so a link inside a heading stays as large as the
        // heading.
        ImGui::PushFont(help->bold_font, 0.0f);
      } else {
        ImGui::PopFont();
        ImGui::PopStyleColor();
        DrawUnderLine(request.hovered ? help->link_colour : ImGui::GetStyle().Colors[ImGuiCol_Button]);
      }
      return;
    case kMarkdownEmphasis:
      if (request.level == 1) {
        if (start) {
          ImGui::PushFont(help->italic_font, 0.0f);
          ImGui::PushStyleColor(ImGuiCol_Text, help->emphasis_colour);
        } else {
          ImGui::PopStyleColor();
          ImGui::PopFont();
        }
        return;
      }
      break;
    default: break;
  }
  MarkdownDefaultFormat(request, start);
}

MarkdownImageAnswer MarkdownImageCallback(const MarkdownLinkEvent &event) {
  MarkdownImageAnswer answer;
  HelpSystem *help = static_cast<HelpSystem *>(event.user_data);
  if (!help || !help->find_image || !event.target) return answer;
  MarkdownImageAnswer found;
  if (!help->find_image(std::string(event.target, size_t(event.target_length)), &found) || !found.valid) return answer;
  float width = ImGui::GetContentRegionAvail().x;
  if (found.size.x > width && width > 0) {
    // The height is scaled before the width is overwritten, since the ratio needs the old width:
    // 800x400 in a space of 200 becomes 200x100.
    found.size.y *= width / found.size.x;
    found.size.x = width;
  }
  return found;
}

void HelpSystem::SetUpMarkdown(ImFont *heading1, ImFont *heading2, ImFont *heading3) {
  config.link_callback = OnHelpLinkClicked;
  config.image_callback = MarkdownImageCallback;
  config.format_callback = MarkdownFormatCallback;
  config.heading_formats[0] = {heading1, false, 0};
  config.heading_formats[1] = {heading2, false, 0};
  config.heading_formats[2] = {heading3, false, 0};
  // The configuration keeps a raw pointer, so this object must stay at its address while the
  // configuration is in use.
  config.user_data = this;
  if (ImGui::GetCurrentContext()) {
    const ImGuiStyle &style = ImGui::GetStyle();
    // The colours are copied once; a later style change shows after the next call of this method.
    link_colour = style.Colors[ImGuiCol_ButtonActive];
    emphasis_colour = style.Colors[ImGuiCol_Text];
  }
}

void HelpSystem::Render(const std::string &text, LinkSource source) {
  // OnLink reads link_source to tell author notes from other text. Putting the old value back lets
  // a Render inside another one leave the outer source intact.
  LinkSource previous = link_source;
  link_source = source;
  RenderMarkdown(text.data(), text.size(), config);
  link_source = previous;
}

}  // namespace emb_editor::help
