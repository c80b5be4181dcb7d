// The About modal and the Author Notes window in a headless toolkit
// context: the modal opens on request with the about page and closes on a
// click outside it; the notes are drawn as markdown, their edit button
// exists only while the mouse is over the window, typed text grows the
// notes, and saving reports the change. The Help window's close button
// writes its setting at once.
#include "markdown_test_support.h"

namespace {

using emb_editor::help::AuthorNotes;

class TextWindows : public help_test::MarkdownContext {
 protected:
  void SetUp() override {
    // The base fixture goes first because it sets up the toolkit context. A skip there only
    // returns from the base SetUp, so it has to be checked here before going on.
    MarkdownContextT::SetUp();
    if (IsSkipped()) return;
    help_.read_file = [](const std::string &name, std::string *text) {
      // Only the about page can be read, so the topics stay out of the map. The log is silenced
      // below because those failures are expected.
      if (name != "docs/about.md") return false;
      *text = "About the *editor*.";
      return true;
    };
    help_.log = [](const std::string &) {};
    help_.BuildHelpTopics();
    help_.screen_width = 1000;
    help_.screen_height = 800;
  }

  void AboutFrame() {
    // Emptied for each frame, so that Find speaks only of what the latest frame drew.
    items_.clear();
    ImGui::NewFrame();
    emb_editor::help::DrawAboutWindow(&help_, emb_editor::help::kEditorVersion);
    ImGui::Render();
    AnswerTextureRequests();
  }

  void NotesFrame() {
    items_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    emb_editor::help::DrawAuthorNotesWindow(&help_, &notes_, [this] { ++changes_; });
    ImGui::Render();
    AnswerTextureRequests();
  }
  // Moves, presses and releases with a frame after each, so the window sees the hover before the
  // press and the press before the release.
  void ClickNotes(ImVec2 at) {
    MouseTo(at);
    NotesFrame();
    MouseButton(true);
    NotesFrame();
    MouseButton(false);
    NotesFrame();
  }

  // With AnyPopupId the toolkit ignores the name and tells whether any popup is open. That also
  // lets it be asked between frames, when there is no current window to derive an id from.
  bool AboutOpen() { return ImGui::IsPopupOpen("AboutEmberloom", ImGuiPopupFlags_AnyPopupId); }

  AuthorNotes notes_;
  int changes_ = 0;
};

TEST_F(TextWindows, AboutOpensOnRequestAndClosesOnAClickOutside) {
  AboutFrame();
  EXPECT_FALSE(AboutOpen());
  help_.about_open_request = true;
  AboutFrame();
  AboutFrame();
  EXPECT_TRUE(AboutOpen());
  // The request is good for one opening; left set, it would ask for the modal again after the
  // click outside had closed it.
  EXPECT_FALSE(help_.about_open_request);
  ASSERT_NE(Find("editor"), nullptr) << "the about page is drawn";
  EXPECT_EQ(Find("editor")->element, emb_editor::help::kMarkdownEmphasis);

  // Over the modal a click keeps it; outside it closes.
  ImGuiWindow *modal = ImGui::FindWindowByName("AboutEmberloom");
  ASSERT_NE(modal, nullptr);
  MouseTo(ImVec2(modal->Pos.x + 20, modal->Pos.y + 20));
  AboutFrame();
  MouseButton(true);
  AboutFrame();
  MouseButton(false);
  AboutFrame();
  EXPECT_TRUE(AboutOpen());
  MouseTo(ImVec2(5, 5));
  AboutFrame();
  MouseButton(true);
  AboutFrame();
  MouseButton(false);
  AboutFrame();
  EXPECT_FALSE(AboutOpen());
}

TEST_F(TextWindows, AuthorNotesShowTheirEditButtonOnlyUnderTheMouseAndSaveEdits) {
  NotesFrame();
  EXPECT_TRUE(items_.empty()) << "hidden until the notes are made visible";
  notes_.visible = true;
  notes_.text = "# Notes\nUse [forces](help_forces).";
  // The window covers (100, 100) to (500, 400), so this point is well outside it.
  MouseTo(ImVec2(900, 700));
  NotesFrame();
  ASSERT_NE(Find("Notes"), nullptr);
  ImGuiWindow *window = ImGui::FindWindowByName("Author Notes");
  ASSERT_NE(window, nullptr);
  // Outside the window a click where the button would be does nothing.
  float font = ImGui::GetFontSize();
  // The centre of a button one font size wide at the right end of the first content row. With a
  // padding of 8 and a font size of 13, x is 100 + 400 - 8 - 6.5 = 485.5; the 200 added for the
  // first click gives 685.5, past the right edge at 500.
  ImVec2 button(window->Pos.x + window->Size.x - window->WindowPadding.x - font * 0.5f,
                window->Pos.y + window->TitleBarHeight + window->WindowPadding.y + font * 0.5f);
  ClickNotes(ImVec2(button.x + 200, button.y));
  EXPECT_FALSE(notes_.editing);
  ClickNotes(button);
  EXPECT_TRUE(notes_.editing) << "inside the window the edit button is there";

  // Editing: typed text grows the notes in place, and saving reports it.
  NotesFrame();
  ImVec2 field(window->Pos.x + 100, window->Pos.y + 150);
  ClickNotes(field);
  for (const char *c = " More text, typed to grow the buffer well past its first size."; *c; ++c)
    ImGui::GetIO().AddInputCharacter(*c);
  NotesFrame();
  NotesFrame();
  EXPECT_NE(notes_.text.find("More text, typed to grow the buffer"), std::string::npos) << notes_.text;
  // A text field edits a zero-terminated buffer, so a string grown for it could keep terminators
  // or spare bytes inside its length; the saved notes must not.
  EXPECT_EQ(notes_.text.find('\0'), std::string::npos);
  // Typing alone reports nothing; the callback runs once, on saving.
  EXPECT_EQ(changes_, 0);
  // The save button is in the same row as the edit button was, but at the left end.
  ImVec2 save(window->Pos.x + window->WindowPadding.x + font * 0.5f, button.y);
  ClickNotes(save);
  EXPECT_FALSE(notes_.editing);
  EXPECT_EQ(changes_, 1);
  NotesFrame();
  EXPECT_NE(Find("Notes"), nullptr) << "back to the rendered notes";
}

TEST_F(TextWindows, ClosingTheHelpWindowWritesItsSetting) {
  // Starts at a value that neither true nor false converts to, so 0 at the end proves the callback
  // ran with false.
  int stored = -1;
  help_.store_show_help_window = [&](bool show) { stored = show; };
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 300));
  emb_editor::help::DrawHelpWindow(&help_);
  ImGui::Render();
  AnswerTextureRequests();
  ImGuiWindow *window = ImGui::FindWindowByName("Help");
  ASSERT_NE(window, nullptr);
  ImRect close = window->TitleBarRect();
  // The close button is a square at the right end of the title bar, so its centre is half the
  // bar's height from the edge: with a bar 20 high on this window, (390, 10).
  ImVec2 at(close.Max.x - window->TitleBarHeight * 0.5f, close.GetCenter().y);
  // The window is not placed again in these frames; the toolkit keeps its position, so the point
  // worked out above still hits the button.
  for (int step = 0; step < 3; ++step) {
    if (step == 0) MouseTo(at);
    if (step == 1) MouseButton(true);
    if (step == 2) MouseButton(false);
    ImGui::NewFrame();
    emb_editor::help::DrawHelpWindow(&help_);
    ImGui::Render();
    AnswerTextureRequests();
  }
  EXPECT_FALSE(help_.show_help_window);
  EXPECT_EQ(stored, 0);
}

TEST_F(TextWindows, TheLinkQuestionShowsTheAddressAndOpensOnlyOnYes) {
  std::vector<std::string> opened;
  help_.hooks.open_address = [&](const std::string &address) {
    opened.push_back(address);
    return true;
  };
  auto frame = [&] {
    ImGui::NewFrame();
    emb_editor::help::DrawLinkConfirmation(&help_);
    ImGui::Render();
    AnswerTextureRequests();
  };
  auto popup_open = [] { return ImGui::IsPopupOpen("Open Link###LinkConfirmation", ImGuiPopupFlags_AnyPopupId); };
  help_.OnLink("https://example.org/effects?page=2", false);
  frame();
  frame();
  EXPECT_TRUE(popup_open());
  // Escape answers no.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  frame();
  EXPECT_FALSE(popup_open());
  EXPECT_TRUE(opened.empty());
  // The answer must also clear the pending question, not just close the popup, or there would
  // still be one to ask.
  EXPECT_EQ(help_.confirmation.kind, emb_editor::help::PendingLinkConfirmation::kNone);

  // The "Open" button, the first button of the popup, opens the address.
  help_.OnLink("https://example.org/effects?page=2", false);
  frame();
  frame();
  // The last entry of the stack is the popup opened most recently. Its window is known only after
  // the popup has been drawn, hence the frames before this line.
  ImGuiWindow *popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  float line = ImGui::GetFrameHeightWithSpacing();
  // Aims at the bottom row, half a line above the padding: in a popup 120 high with padding 8 and
  // a line of 24, that is 120 - 8 - 12 = 100 below its top.
  ImVec2 open(popup->Pos.x + popup->WindowPadding.x + 20,
              popup->Pos.y + popup->Size.y - popup->WindowPadding.y - line * 0.5f);
  MouseTo(open);
  frame();
  MouseButton(true);
  frame();
  MouseButton(false);
  frame();
  // Comparing the whole list shows that the address was opened once and kept its query part.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/effects?page=2"}));
  EXPECT_FALSE(popup_open());
}

}  // namespace
