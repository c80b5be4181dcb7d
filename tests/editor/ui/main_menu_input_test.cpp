// The real editor program under Xvfb, driven with real X input: a click on
// "File" in the main menu bar opens the menu (its popup shows below the bar),
// and the window's close message ends the program cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/scratch_folder.h"
#include "support/x_input.h"

namespace {

class MainMenuInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\n";
  }
  ScratchFolder folder_{"emb_menu_input"};
};

TEST_F(MainMenuInput, AClickOnFileOpensTheMenuAndTheCloseMessageEndsTheProgram) {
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
  xinput::SavePng(open, std::string(EMB_TEST_OUTPUT_DIR) + "/main_menu_file_open.png");
  // The menu's popup hangs below "File", over the toolbar and the dock area.
  EXPECT_GT(xinput::DifferingFraction(closed, open, 0, 30, 220, 300), 0.2) << "the File menu's popup shows";
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

}  // namespace
