// The editor's help: the 13 categories and 66 topics read from the "docs/"
// entries of the resource package, the page "About", the back and forward
// history of pages, the markdown configuration every text view uses, the
// link router behind it, and the Help, About and Author Notes windows.
//
// Links never reach the operating system unchecked: only http and https
// addresses open, after a confirmation that shows the address, and through
// the platform's link opener (no shell). "key=value" links from author notes
// ask before they change the selected emitter. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "help/markdown.h"

namespace emb_editor {
struct Editor;
}

namespace emb_editor::help {

inline constexpr size_t kHelpTitleMax = 63;
inline constexpr size_t kHelpKeywordsMax = 255;
inline constexpr uint64_t kHelpContents = 0;  // the history's "no page open" entry

struct HelpTopic {
  std::string title;
  std::string keywords;  // lower-case words separated by spaces
  std::string page;  // the markdown text
  uint32_t category = 0;
  uint8_t open = 0;
  uint8_t scroll_to = 0;
};

struct HelpCategory {
  std::string title;
  std::vector<uint64_t> topic_keys;
  uint8_t open = 0;
};

// One row of the topic table.
struct HelpTopicSpec {
  const char *category;
  const char *title;
  const char *id;
  const char *file;
  const char *keywords;
};

// The 66 topics in their order (13 categories).
const HelpTopicSpec *HelpTopicTable(uint32_t *count);
inline constexpr uint32_t kHelpCategoryCount = 13;

// The key of a topic id in the topic map.
uint64_t HelpTopicKey(const char *id, size_t length = 0);

// Where the text being drawn came from; decides how cautious links are.
enum LinkSource : uint32_t { kLinkFromHelp = 0, kLinkFromAuthorNotes = 1, kLinkFromGenerated = 2 };

// A link action that waits for the user's answer.
struct PendingLinkConfirmation {
  enum Kind { kNone, kOpenAddress, kApplyValue };
  Kind kind = kNone;
  std::string target;
  bool open_request = false;  // the popup opens in the next drawn frame
};

// What the link router reaches in the rest of the editor. Each hook may be
// empty: the rule it serves then matches nothing.
struct HelpLinkHooks {
  // A property key of the Properties window: true when known.
  std::function<bool(const std::string &key)> is_property_key;
  std::function<void(const std::string &key)> show_property;
  // A force setting key ("emitter_forces:" links).
  std::function<bool(const std::string &key)> is_force_key;
  std::function<void(uint32_t force, const std::string &key)> reveal_force_property;
  // An effect of the current library by name: true when it was found and
  // the library tree now shows it highlighted.
  std::function<bool(const std::string &name)> jump_to_effect;
  std::function<void()> pulse_path_tools;
  // A key of the runtime's key-type map.
  std::function<bool(const std::string &key)> is_library_key;
  std::function<bool()> has_selected_emitter;
  // The fields of a "key=value" (two) or graph line (three or more).
  std::function<void(const std::vector<std::string> &fields)> apply_to_selected_emitter;
  // Opens a web address (after the user agreed); false when it could not.
  std::function<bool(const std::string &address)> open_address;
  // A notification (title, message).
  std::function<void(const char *title, const std::string &message)> notify;
};

struct HelpSystem {
  std::unordered_map<uint64_t, HelpTopic> topics;
  std::vector<HelpCategory> categories;
  std::vector<uint64_t> history;
  uint32_t history_index = 0;
  bool any_category_open = false;  // in the previous frame
  char search[16] = {};

  MarkdownViewConfig config;
  LinkSource link_source = kLinkFromHelp;
  HelpLinkHooks hooks;
  PendingLinkConfirmation confirmation;
  // Reads a "docs/" entry; false when missing or empty. Defaults to the
  // resource package.
  std::function<bool(const std::string &name, std::string *text)> read_file;
  // One line per missing help file.
  std::function<void(const std::string &line)> log;

  bool about_open_request = false;
  bool show_about_at_start = false;
  bool show_help_window = true;
  // Called at once when the About window's check box or the Help window's
  // close button changes its setting.
  std::function<void(bool)> store_show_about_at_start;
  std::function<void(bool)> store_show_help_window;
  float dpi_factor = 1.0f;
  float screen_width = 1280, screen_height = 800;
  Editor *editor = nullptr;

  // Fonts and colours the editor's format callback uses.
  ImFont *bold_font = nullptr;
  ImFont *italic_font = nullptr;
  ImFont *large_font = nullptr;  // the About window's title
  ImVec4 link_colour = ImVec4(0.86f, 0.31f, 0.02f, 1);
  ImVec4 emphasis_colour = ImVec4(1, 1, 1, 1);
  ImVec4 underline_colour = ImVec4(0.5f, 0.5f, 0.5f, 0.25f);
  // Images of image links: the callback asks for one by its target.
  std::function<bool(const std::string &target, MarkdownImageAnswer *answer)> find_image;

  // Builds the categories and topics from the files (once, at start-up),
  // and the page "About" from "docs/about.md".
  void BuildHelpTopics();
  void AddHelpTopic(const char *title, const char *id, uint32_t category, const char *keywords, const char *file);
  void PushHelpPage(uint64_t key);
  void ClearHelpTopicFlags();
  // Opens a topic as a link does: topic, category and scroll flags set.
  void OpenTopic(uint64_t key);
  // The search field's rule: flags cleared, then from three characters on
  // every topic whose keywords hold the text opens with its category.
  void Search(const char *text);
  // Back and forward through the history (false when they cannot move).
  bool Back();
  bool Forward();
  void Home();
  const HelpTopic *Topic(uint64_t key) const;
  const HelpTopic *Topic(const char *id) const { return Topic(HelpTopicKey(id)); }

  // Fills the markdown configuration: the editor's format, image and link
  // callbacks, heading fonts (28, 23 and 18 pixel Lato-Black).
  void SetUpMarkdown(ImFont *heading1, ImFont *heading2, ImFont *heading3);
  // Draws a text with the editor's configuration, links treated as coming
  // from `source`.
  void Render(const std::string &text, LinkSource source);
  // Routes a clicked link target (the link callback).
  void OnLink(const std::string &target, bool is_image);
  // Answers a waiting confirmation (the popup's buttons).
  void Confirm(bool accept);
};

// The configuration's link callback, format callback and image callback.
void OnHelpLinkClicked(const MarkdownLinkEvent &event);
void MarkdownFormatCallback(const MarkdownFormatRequest &request, bool start);
MarkdownImageAnswer MarkdownImageCallback(const MarkdownLinkEvent &event);

// The notes of one item shown in the Author Notes window.
struct AuthorNotes {
  bool visible = false;
  bool editing = false;
  std::string text;
};

// The windows, once per user-interface frame.
void DrawHelpWindow(HelpSystem *help);
void DrawAboutWindow(HelpSystem *help, const char *version);
// `changed` is called when edited notes are saved (the library has unsaved
// changes and its tab title is refreshed).
void DrawAuthorNotesWindow(HelpSystem *help, AuthorNotes *notes, const std::function<void()> &changed);
// The confirmation popup of a waiting link action, for links of every text
// view (help, about, insights, author notes): called once per frame by the
// frame itself, after the windows, outside any other popup.
void DrawLinkConfirmation(HelpSystem *help);

inline constexpr const char *kEditorVersion = "Alpha 39";

}  // namespace emb_editor::help
