// The start of an end-to-end test over the real editor program: a display,
// the X input tool, and settings for a 1280 x 800 window at the screen's
// corner without the About and Help windows (plus the settings the test
// adds), written into the test's scratch folder.
#pragma once

#include <fstream>
#include <string>

#include "editor/preview/preview_program_fixture.h"
#include "support/x_input.h"

class PreviewInputFixture : public PreviewProgramFixture {
 protected:
  explicit PreviewInputFixture(const char *folder, const char *extra_settings = "")
      : PreviewProgramFixture(folder), extra_settings_(extra_settings) {}

  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1280\nwindow_height=800\n"
           "show_about_at_start=0\nshow_help_window=0\n"
        << extra_settings_;
  }

 private:
  std::string extra_settings_;
};
