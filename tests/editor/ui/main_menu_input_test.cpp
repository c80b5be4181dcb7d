// The real editor program under Xvfb, driven with real X input: a click on
// "File" in the main menu bar opens the menu (its popup shows below the bar),
// and the window's close message ends the program cleanly. With a library
// opened from the command line and an effect selected (the state in which a
// preview is shown), the menus still open, a modal's button takes the click
// and the Help window's search field takes typed text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "emberloom.h"
#include "package/package_internal.h"
#include "runtime/library/image_files.h"
#include "support/scratch_folder.h"
#include "support/two_effect_package.h"
#include "support/x_input.h"

namespace {

const char kWindowConfig[] = "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n";

class MainMenuInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
  }

  void WriteConfig(const std::string &extra) { std::ofstream(folder_.File("config.cfg")) << kWindowConfig << extra; }

  // The two-effect package under `name`.
  std::string WritePackage(const std::string &name) { return WriteTwoEffectPackage(library_folder_.File(name)); }

  std::string Shot(const std::string &name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  ScratchFolder folder_{"emb_menu_input"};
  ScratchFolder library_folder_{"emb_menu_input_library"};
};

TEST_F(MainMenuInput, AClickOnFileOpensTheMenuAndTheCloseMessageEndsTheProgram) {
  WriteConfig("show_about_at_start=0\nshow_help_window=0\n");
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({}, folder_.path())) << editor.Out() << editor.Err();
  // Away from the menu bar first, so that the first grab shows it closed.
  xinput::MoveTo(editor.window, 500, 300);
  xinput::Pause(500);
  const xinput::Screen closed = xinput::Grab(editor.window);
  ASSERT_FALSE(closed.empty());
  xinput::ClickAt(editor.window, 18, 9);
  xinput::Pause(500);
  const xinput::Screen open = xinput::Grab(editor.window);
  xinput::SavePng(open, Shot("main_menu_file_open"));
  // The menu's popup hangs below "File", over the toolbar and the dock area.
  EXPECT_GT(xinput::DifferingFraction(closed, open, 0, 30, 220, 300), 0.2) << "the File menu's popup shows";
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

// One start of the program with a library open and its first effect
// selected: the About modal of the start-up shows once the library is
// loaded, the File menu opens, the About modal's "Show on Start Up" box
// takes a click (the setting it writes reaches "config.cfg"), a click beside
// the modal closes it, text typed into the Help search opens the topics it
// finds, F9 zooms the preview, Edit > Create Author Notes shows the notes
// and makes the library changed, and the window's close then asks first,
// whose "No" ends the program without saving.
TEST_F(MainMenuInput, WithALibraryOpenMenusModalsAndTextFieldsTakeTheInput) {
  const std::string library = WritePackage("Two Effects.emb");
  WriteConfig("show_about_at_start=1\nshow_help_window=1\nload_last_file=0\n");
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library, "--select", "Fire"}, folder_.path())) << editor.Out() << editor.Err();
  ASSERT_TRUE(xinput::WaitUntil([&] { return editor.Out().find("Library: loaded") != std::string::npos; }, 60000))
      << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 500, 300);
  xinput::Pause(1500);
  // The About modal asked for at start-up outlasts the library's loading
  // modal; a click beside it closes it.
  const xinput::Screen about_at_start = xinput::Grab(editor.window);
  xinput::SavePng(about_at_start, Shot("library_open_about_at_start"));
  xinput::ClickAt(editor.window, 900, 300);
  xinput::Pause(800);
  const xinput::Screen start = xinput::Grab(editor.window);
  ASSERT_FALSE(start.empty());
  xinput::SavePng(start, Shot("library_open_start"));
  EXPECT_GT(xinput::DifferingFraction(start, about_at_start, 0, 605, 1000, 640), 0.1)
      << "the About modal showed after the library loaded";

  // The File menu.
  xinput::ClickAt(editor.window, 18, 9);
  xinput::Pause(500);
  const xinput::Screen file_menu = xinput::Grab(editor.window);
  xinput::SavePng(file_menu, Shot("library_open_file_menu"));
  EXPECT_GT(xinput::DifferingFraction(start, file_menu, 0, 30, 220, 300), 0.2) << "the File menu's popup shows";
  xinput::Key("Escape");
  xinput::ClickAt(editor.window, 500, 620);
  xinput::Pause(500);

  // The About modal, from the Help menu.
  xinput::ClickAt(editor.window, 214, 12);
  xinput::ClickAt(editor.window, 240, 44);
  xinput::Pause(500);
  const xinput::Screen about = xinput::Grab(editor.window);
  xinput::SavePng(about, Shot("library_open_about"));
  // The modal darkens what lies around it (the status bar's row).
  EXPECT_GT(xinput::DifferingFraction(start, about, 0, 605, 1000, 640), 0.1) << "the About modal shows";
  // Its "Show on Start Up" box, at the modal's bottom left: ticked, as the
  // settings say, and unticked by the click.
  xinput::ClickAt(editor.window, 198, 546);
  xinput::Pause(300);
  const xinput::Screen ticked = xinput::Grab(editor.window);
  xinput::SavePng(ticked, Shot("library_open_about_ticked"));
  EXPECT_GT(xinput::DifferingFraction(about, ticked, 186, 536, 210, 558), 0.1) << "the box shows its tick";
  // A click beside the modal closes it.
  xinput::ClickAt(editor.window, 900, 300);
  xinput::Pause(500);
  const xinput::Screen closed = xinput::Grab(editor.window);
  EXPECT_LT(xinput::DifferingFraction(start, closed, 0, 605, 1000, 640), 0.05) << "the About modal has gone";

  // The Help search (the Help window stands right of the Preview, below the
  // Insights window): three letters or more open the topics that match.
  xinput::ClickAt(editor.window, 950, 476);
  xinput::Type("camera");
  xinput::Pause(800);
  const xinput::Screen search = xinput::Grab(editor.window);
  xinput::SavePng(search, Shot("library_open_help_search"));
  EXPECT_GT(xinput::DifferingFraction(closed, search, 912, 462, 1000, 490), 0.05) << "the typed text shows";
  // A category that holds a topic found opens: its arrow turns down, and the
  // home button, dimmed while no category is open, lights up.
  EXPECT_GT(xinput::DifferingFraction(closed, search, 740, 568, 756, 588), 0.1) << "the category found opens";
  EXPECT_GT(xinput::DifferingFraction(closed, search, 808, 464, 834, 490), 0.1) << "the home button is enabled";

  // F9 zooms the preview in by 5: the floor grid's lines spread out.
  xinput::MoveTo(editor.window, 320, 330);
  xinput::Pause(300);
  const xinput::Screen unzoomed = xinput::Grab(editor.window);
  xinput::Key("F9");
  xinput::Pause(800);
  const xinput::Screen zoomed = xinput::Grab(editor.window);
  xinput::SavePng(zoomed, Shot("library_open_zoomed"));
  EXPECT_GT(xinput::DifferingFraction(unzoomed, zoomed, 10, 100, 630, 590), 0.05) << "the preview zooms";
  xinput::Key("F4");
  xinput::Pause(500);

  // Edit > Create Author Notes: the notes are a change, so the window's close
  // asks first; "No" closes without saving.
  xinput::ClickAt(editor.window, 78, 12);
  xinput::Pause(300);
  const xinput::Screen edit_menu = xinput::Grab(editor.window);
  xinput::SavePng(edit_menu, Shot("library_open_edit_menu"));
  const std::string saved = ReadWholeFile(library);
  xinput::ClickAt(editor.window, 145, 380);
  xinput::Pause(800);
  const xinput::Screen notes = xinput::Grab(editor.window);
  xinput::SavePng(notes, Shot("library_open_author_notes"));
  // The Author Notes window comes to the front of the Help window's node,
  // with the default notes (a darker page than the Help's topic rows).
  EXPECT_GT(xinput::DifferingFraction(search, notes, 650, 460, 990, 600), 0.05) << "the Author Notes window shows";
  xinput::RequestClose(editor.window);
  xinput::Pause(1500);
  const xinput::Screen question = xinput::Grab(editor.window);
  xinput::SavePng(question, Shot("library_open_unsaved_question"));
  EXPECT_GT(xinput::DifferingFraction(notes, question, 0, 605, 1000, 640), 0.1) << "the question shows";
  // Its "No", right of the centre: the program ends without saving.
  xinput::ClickAt(editor.window, 484, 351);
  const int status = xinput::WaitForExit(editor.pid, 60000);
  editor.pid = 0;
  EXPECT_EQ(status, 0) << editor.Out() << editor.Err();
  EXPECT_EQ(ReadWholeFile(library), saved) << "No leaves the library file as it was";
  const std::string config = ReadWholeFile(folder_.File("config.cfg"));
  EXPECT_NE(config.find("show_about_at_start=0\n"), std::string::npos) << "the modal's box wrote its setting";
}

}  // namespace
