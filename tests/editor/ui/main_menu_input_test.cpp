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

using xinput::DifferingFraction;
using xinput::Screen;

// The About modal's white title, high on the left of its page.
bool AboutShows(const Screen &s) {
  return xinput::CountPixels(s, 180, 75, 540, 110, [](uint32_t p) {
           return (p >> 16 & 255) > 200 && (p >> 8 & 255) > 200 && (p & 255) > 200;
         }) > 800;
}

// A modal's grey veil over the rest of the window, faded in over some
// frames: the status bar's dark background turns grey beneath it.
bool StatusBarVeiled(const Screen &s) {
  return xinput::CountPixels(s, 0, 605, 1000, 640, [](uint32_t p) { return (p >> 8 & 255) < 50; }) < 10000;
}
bool AboutShowsVeiled(const Screen &s) { return AboutShows(s) && StatusBarVeiled(s); }

// The menu bar's light text.
bool MenuBarShows(const Screen &s) {
  return xinput::CountPixels(s, 0, 0, 240, 24, [](uint32_t p) { return (p >> 8 & 255) > 180; }) > 40;
}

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
  const Screen closed = xinput::GrabWhen(editor.window, MenuBarShows, 60000);
  ASSERT_TRUE(MenuBarShows(closed));
  xinput::Pause(500);
  xinput::ClickAt(editor.window, 18, 9);
  const Screen open = xinput::GrabWhen(
      editor.window, [&](const Screen &s) { return DifferingFraction(closed, s, 0, 30, 220, 300) > 0.2; });
  xinput::SavePng(open, Shot("main_menu_file_open"));
  // The menu's popup hangs below "File", over the toolbar and the dock area.
  EXPECT_GT(DifferingFraction(closed, open, 0, 30, 220, 300), 0.2) << "the File menu's popup shows";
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
  // The About modal asked for at start-up outlasts the library's loading
  // modal; a click beside it closes it.
  const Screen about_at_start = xinput::GrabWhen(editor.window, AboutShowsVeiled, 60000);
  xinput::SavePng(about_at_start, Shot("library_open_about_at_start"));
  ASSERT_TRUE(AboutShows(about_at_start)) << "the About modal shows at start-up";
  xinput::Pause(500);
  xinput::ClickAt(editor.window, 900, 300);
  const Screen start =
      xinput::GrabWhen(editor.window, [](const Screen &s) { return !AboutShows(s) && !StatusBarVeiled(s); });
  ASSERT_FALSE(start.empty());
  xinput::SavePng(start, Shot("library_open_start"));
  EXPECT_GT(DifferingFraction(start, about_at_start, 0, 605, 1000, 640), 0.1)
      << "the About modal showed after the library loaded";

  // The File menu.
  auto file_menu_shows = [&](const Screen &s) { return DifferingFraction(start, s, 0, 30, 220, 300) > 0.2; };
  xinput::ClickAt(editor.window, 18, 9);
  const Screen file_menu = xinput::GrabWhen(editor.window, file_menu_shows);
  xinput::SavePng(file_menu, Shot("library_open_file_menu"));
  EXPECT_GT(DifferingFraction(start, file_menu, 0, 30, 220, 300), 0.2) << "the File menu's popup shows";
  xinput::Key("Escape");
  xinput::ClickAt(editor.window, 500, 620);
  xinput::GrabWhen(editor.window, [&](const Screen &s) { return !file_menu_shows(s); });

  // The About modal, from the Help menu: its item shows in the popup below
  // "Help" before it is clicked.
  xinput::ClickAt(editor.window, 214, 12);
  const Screen help_menu = xinput::GrabWhen(
      editor.window, [&](const Screen &s) { return DifferingFraction(start, s, 190, 36, 250, 54) > 0.1; });
  xinput::SavePng(help_menu, Shot("library_open_help_menu"));
  xinput::ClickAt(editor.window, 240, 44);
  const Screen about = xinput::GrabWhen(editor.window, AboutShowsVeiled);
  xinput::SavePng(about, Shot("library_open_about"));
  // The modal darkens what lies around it (the status bar's row).
  EXPECT_GT(DifferingFraction(start, about, 0, 605, 1000, 640), 0.1) << "the About modal shows";
  // Its "Show on Start Up" box, at the modal's bottom left: ticked, as the
  // settings say, and unticked by the click.
  xinput::ClickAt(editor.window, 198, 546);
  const Screen ticked = xinput::GrabWhen(
      editor.window, [&](const Screen &s) { return DifferingFraction(about, s, 186, 536, 210, 558) > 0.1; });
  xinput::SavePng(ticked, Shot("library_open_about_ticked"));
  EXPECT_GT(DifferingFraction(about, ticked, 186, 536, 210, 558), 0.1) << "the box shows its tick";
  // A click beside the modal closes it.
  xinput::ClickAt(editor.window, 900, 300);
  const Screen closed =
      xinput::GrabWhen(editor.window, [&](const Screen &s) { return !AboutShows(s) && !StatusBarVeiled(s); });
  EXPECT_LT(DifferingFraction(start, closed, 0, 605, 1000, 640), 0.05) << "the About modal has gone";

  // The Help search: three letters or more open the topics that match. The
  // Help window sits right of the Library window's column, under Insights.
  xinput::ClickAt(editor.window, 973, 476);
  xinput::Type("camera");
  const Screen search = xinput::GrabWhen(editor.window, [&](const Screen &s) {
    return DifferingFraction(closed, s, 898, 462, 1000, 490) > 0.05 &&
           DifferingFraction(closed, s, 734, 566, 760, 592) > 0.1 &&
           DifferingFraction(closed, s, 794, 464, 820, 490) > 0.1;
  });
  xinput::SavePng(search, Shot("library_open_help_search"));
  EXPECT_GT(DifferingFraction(closed, search, 898, 462, 1000, 490), 0.05) << "the typed text shows";
  // A category that holds a topic found opens: its arrow turns down, and the
  // home button, dimmed while no category is open, lights up.
  EXPECT_GT(DifferingFraction(closed, search, 734, 566, 760, 592), 0.1) << "the category found opens";
  EXPECT_GT(DifferingFraction(closed, search, 794, 464, 820, 490), 0.1) << "the home button is enabled";

  // F9 zooms the preview in by 5: the floor grid's lines spread out.
  xinput::MoveTo(editor.window, 320, 330);
  xinput::Pause(300);
  const Screen unzoomed = xinput::Grab(editor.window);
  xinput::Key("F9");
  const Screen zoomed = xinput::GrabWhen(
      editor.window, [&](const Screen &s) { return DifferingFraction(unzoomed, s, 10, 100, 630, 590) > 0.05; });
  xinput::SavePng(zoomed, Shot("library_open_zoomed"));
  EXPECT_GT(DifferingFraction(unzoomed, zoomed, 10, 100, 630, 590), 0.05) << "the preview zooms";
  xinput::Key("F4");
  xinput::GrabWhen(editor.window,
                   [&](const Screen &s) { return DifferingFraction(zoomed, s, 10, 100, 630, 590) > 0.05; });

  // Edit > Create Author Notes: the notes are a change, so the window's close
  // asks first; "No" closes without saving.
  xinput::ClickAt(editor.window, 78, 12);
  const Screen edit_menu = xinput::GrabWhen(
      editor.window, [&](const Screen &s) { return DifferingFraction(search, s, 60, 30, 300, 400) > 0.2; });
  xinput::SavePng(edit_menu, Shot("library_open_edit_menu"));
  const std::string saved = ReadWholeFile(library);
  xinput::ClickAt(editor.window, 145, 380);
  const Screen notes = xinput::GrabWhen(
      editor.window, [&](const Screen &s) { return DifferingFraction(search, s, 650, 460, 990, 600) > 0.05; });
  xinput::SavePng(notes, Shot("library_open_author_notes"));
  // The Author Notes window comes to the front of the Help window's node,
  // with the default notes (a darker page than the Help's topic rows).
  EXPECT_GT(DifferingFraction(search, notes, 650, 460, 990, 600), 0.05) << "the Author Notes window shows";
  xinput::RequestClose(editor.window);
  const Screen question = xinput::GrabWhen(editor.window, StatusBarVeiled);
  xinput::SavePng(question, Shot("library_open_unsaved_question"));
  EXPECT_GT(DifferingFraction(notes, question, 0, 605, 1000, 640), 0.1) << "the question shows";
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
