// The Help window (navigation, keyword search, the categories with their
// topics), the About modal and the Author Notes window.
#include <cstdio>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "help/help.h"
#include "ui/dock/dock.h"

namespace emb_editor::help {

namespace {

constexpr const char *kIconBack = "\xef\x92\x95";  // U+F495
constexpr const char *kIconForward = "\xef\x93\x99";  // U+F4D9
constexpr const char *kIconHome = "\xef\x8a\x89";  // U+F289
constexpr const char *kIconBar = "\xef\x8f\xb0";  // U+F3F0
constexpr const char *kIconClear = "\xef\x94\xbe";  // U+F53E

// Pushes three colours and one style variable, which pop_flat_buttons must take back in the same
// numbers. The horizontal spacing is 0, so buttons joined by SameLine touch.
void push_flat_buttons(float spacing_y) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, spacing_y));
}

void pop_flat_buttons() {
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
}

// A navigation button, dimmed and inert when it cannot act.
bool nav_button(const char *icon, const char *id, bool enabled, float dpi) {
  if (!enabled) {
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.35f);
  }
  char label[32];
  // The toolkit takes the id from "###" onwards, so the button's identity does not depend on the
  // icon.
  std::snprintf(label, sizeof label, "%s###%s", icon, id);
  bool pressed = ImGui::Button(label, ImVec2(30 * dpi, 0));
  if (!enabled) {
    ImGui::PopStyleVar();
    ImGui::PopItemFlag();
  }
  return pressed && enabled;
}

// Ends without SameLine, so whatever continues the toolbar has to begin with it, as draw_search
// does.
void toolbar_separator(float dpi) {
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(10 * dpi, 5));
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.1f));
  ImGui::TextUnformatted(kIconBar);
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(10 * dpi, 5));
}

void draw_navigation(HelpSystem *help) {
  float dpi = help->dpi_factor;
  push_flat_buttons(6);
  if (nav_button(kIconBack, "help_back", !help->history.empty() && help->history_index > 0, dpi)) help->Back();
  ImGui::SameLine();
  // With three pages and index 2, 2 + 1 < 3 fails, so Forward is dimmed while Back can act.
  bool can_forward = !help->history.empty() && help->history_index + 1 < help->history.size();
  if (nav_button(kIconForward, "help_forward", can_forward, dpi)) help->Forward();
  ImGui::SameLine();
  // The flag dates from the previous frame, because DrawHelpWindow draws the toolbar before it
  // goes through the categories.
  if (nav_button(kIconHome, "help_home", help->any_category_open, dpi)) help->Home();
  pop_flat_buttons();
  toolbar_separator(dpi);
}

void draw_search(HelpSystem *help) {
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150 * help->dpi_factor);
  if (ImGui::InputTextWithHint("##Search Help", "Search keywords", help->search, sizeof help->search))
    help->Search(help->search);
  ImGui::SameLine();
  push_flat_buttons(6);
  char label[32];
  std::snprintf(label, sizeof label, "%s###help_clear_search", kIconClear);
  if (ImGui::Button(label)) {
    std::memset(help->search, 0, sizeof help->search);
    help->ClearHelpTopicFlags();
    // The toolkit keeps its own copy of the text being edited; clearing just our buffer could let
    // the old keywords return.
    if (ImGuiInputTextState *state = ImGui::GetInputTextState(ImGui::GetID("##Search Help"))) state->ClearText();
  }
  pop_flat_buttons();
}

void draw_topic(HelpSystem *help, uint64_t key) {
  auto found = help->topics.find(key);
  if (found == help->topics.end()) return;
  HelpTopic &topic = found->second;
  // The flag drives the node and the result is written back below, so other code can open or close
  // a topic by setting it.
  ImGui::SetNextItemOpen(topic.open != 0);
  ImGui::PushID(&topic);
  bool open =
      ImGui::TreeNodeEx(topic.title.c_str(), ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth);
  // A one-shot request: cleared once used, or the view would jump back here every frame and the
  // user could not scroll away.
  if (topic.scroll_to) {
    ImGui::SetScrollHereY(0.0f);
    topic.scroll_to = 0;
  }
  if (open) {
    // Has to run before the flag is set. A flag still at 0 means the user has just opened the
    // node, which belongs in the history; a topic opened through its flag adds no entry here.
    if (!topic.open) help->PushHelpPage(key);
    topic.open = 1;
    ImGui::BeginGroup();
    ImGui::Indent(4 * help->dpi_factor);
    help->Render(topic.page, kLinkFromHelp);
    ImGui::Unindent(4 * help->dpi_factor);
    ImGui::EndGroup();
    ImGui::TreePop();
  } else {
    topic.open = 0;
  }
  ImGui::PopID();
}

}  // namespace

void DrawHelpWindow(HelpSystem *help) {
  if (!help->show_help_window) return;
  bool visible = dock::Begin("Help", &help->show_help_window, 0);
  // The flag was true on entry, so false here means dock::Begin has just cleared it, and the
  // callback can store the closed state.
  if (!help->show_help_window && help->store_show_help_window) help->store_show_help_window(false);
  if (!visible) {
    dock::End();
    return;
  }
  draw_navigation(help);
  draw_search(help);
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("Help Sub Window", ImVec2(0, 0), 0);
  bool any_open = false;
  for (HelpCategory &category : help->categories) {
    ImGui::SetNextItemOpen(category.open != 0);
    if (ImGui::CollapsingHeader(category.title.c_str())) {
      category.open = 1;
      any_open = true;
      // Topics of a closed category are not visited, so their open flags and pending scroll
      // requests keep until it opens again.
      for (uint64_t key : category.topic_keys) draw_topic(help, key);
    } else {
      category.open = 0;
    }
  }
  // The toolkit requires EndChild whatever BeginChild returned.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  help->any_category_open = any_open;
  dock::End();
}

void DrawAboutWindow(HelpSystem *help, const char *version) {
  ImGui::SetNextWindowPos(ImVec2(help->screen_width * 0.5f, help->screen_height * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // The popup is opened here, not where the request is made, because OpenPopup and BeginPopupModal
  // must see the same id stack.
  if (help->about_open_request) {
    ImGui::OpenPopup("AboutEmberloom");
    help->about_open_request = false;
  }
  ImGui::SetNextWindowSize(ImVec2(650 * help->dpi_factor, 0));
  if (!ImGui::BeginPopupModal("AboutEmberloom", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  // A modal does not close on an outside click by itself. The hover flag keeps a press on the
  // checkbox, which makes it the active item, from counting as outside.
  if (ImGui::IsAnyMouseDown() && !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
    ImGui::CloseCurrentPopup();
  if (help->large_font) ImGui::PushFont(help->large_font, 28.0f);
  ImGui::Text("Emberloom Editor %s", version);
  if (help->large_font) ImGui::PopFont();
  if (const HelpTopic *about = help->Topic("About")) help->Render(about->page, kLinkFromHelp);
  ImGui::Dummy(ImVec2(20, 20));
  push_flat_buttons(0);
  bool show = help->show_about_at_start;
  if (ImGui::Checkbox("Show on Start Up", &show)) {
    help->show_about_at_start = show;
    if (help->store_show_about_at_start) help->store_show_about_at_start(show);
  }
  pop_flat_buttons();
  ImGui::EndPopup();
}

void DrawAuthorNotesWindow(HelpSystem *help, AuthorNotes *notes, const std::function<void()> &changed) {
  if (!notes || !notes->visible) return;
  dock::Begin("Author Notes", nullptr, 0);
  // The edit button returns to this height after the notes have been drawn.
  ImVec2 top = ImGui::GetCursorPos();
  if (notes->editing) {
    if (ImGui::Button("\357\217\204###save_author_notes")) {
      notes->editing = false;
      size_t nul = notes->text.find('\0');
      if (nul != std::string::npos) notes->text.resize(nul);
      // Reached on saving, not while typing, so edits stay in memory until the button is pressed.
      if (changed) changed();
    }
    if (notes->editing) {
      // The text grows as it is typed: the buffer is the string itself.
      auto resize = [](ImGuiInputTextCallbackData *data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
          std::string *text = static_cast<std::string *>(data->UserData);
          // Growing the string may move its characters, so the toolkit must be given the new
          // address below.
          text->resize(size_t(data->BufTextLen));
          data->Buf = text->data();
        }
        return 0;
      };
      // The size passed counts the closing NUL, for which the string has room beyond its capacity.
      ImGui::InputTextMultiline("###MarkDownAuthorNotes", notes->text.data(), notes->text.capacity() + 1,
                                ImVec2(-1, -1), ImGuiInputTextFlags_CallbackResize, resize, &notes->text);
      notes->text.resize(std::strlen(notes->text.c_str()));
    }
  } else {
    ImGui::SetNextItemAllowOverlap();
    ImGui::BeginGroup();
    help->Render(notes->text, kLinkFromAuthorNotes);
    ImGui::EndGroup();
    ImVec2 min = ImGui::GetWindowPos(), max = ImVec2(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
    if (ImGui::IsMouseHoveringRect(min, max, false)) {
      const char *label = "\357\206\201###edit_author_notes";
      // The last argument leaves the id after "##" out of the measured width, so the icon alone is
      // right-aligned.
      float icon = ImGui::CalcTextSize(label, nullptr, true).x;
      ImGui::SetCursorPos(ImVec2(ImGui::GetContentRegionAvail().x - icon, top.y));
      if (ImGui::Button(label)) notes->editing = true;
    }
  }
  dock::End();
}

}  // namespace emb_editor::help
