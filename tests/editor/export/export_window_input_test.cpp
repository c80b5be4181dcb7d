// The real editor program under Xvfb with a library open, driven with real X
// input: the Export window's tab is opened, a layout preset of 16 frames of
// 64 x 64 is chosen in its options, and "Export Animation" writes the sheet
// through the save dialog (a stand-in "zenity" that answers with a path):
// the PNG on disk is 256 x 256 and its cells hold the cloud's orange dots.
// A second profile added with the add button and "Export Checked Profiles"
// write one sheet per profile, named after it. The tool row's post-effect
// popup builds the profile's stack from its add menu, and CTRL+Z steps it
// back.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_program_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "support/x_input.h"

namespace {

int Red(uint32_t p) { return int(p >> 16) & 255; }
int Green(uint32_t p) { return int(p >> 8) & 255; }
int Blue(uint32_t p) { return int(p) & 255; }

// The active colour of the Preview window's and Export window's tabs and the
// light text of a tab's label.
bool LightText(uint32_t p) { return Red(p) > 170 && Green(p) > 170 && Blue(p) > 170; }

class ExportWindowInput : public PreviewProgramFixture {
 protected:
  ExportWindowInput() : PreviewProgramFixture("emb_export_window") {}
  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
  }

  // A still cloud of orange dots (a 2-unit cube at the origin) as a package.
  std::string WriteCloudLibrary() {
    emb_effect_descriptor *effect = Effect("Cloud", 1);
    emb_effect_descriptor *e = effect->children[0];
    EXPECT_TRUE(emb__init_effect_graphs(effect, true));
    EXPECT_TRUE(emb__init_transform_graphs(effect, true));
    EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    Settle(effect, 20.0f);
    MakeCloudEmitter(e, 2.0f, 0.6f);
    return SaveLibrary("cloud.emb");
  }

  // A "zenity" on the PATH that answers every save dialog with `answer`.
  std::string WriteDialog(const std::string &answer) {
    const std::string bin = folder_.File("bin");
    ::mkdir(bin.c_str(), 0755);
    const std::string dialog = bin + "/zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho '" << answer << "'\n";
    ::chmod(dialog.c_str(), 0755);
    return bin;
  }

  static std::string Shot(const std::string &name) { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  // The editor of 1000 x 640 at the screen's corner with the cloud's
  // library open (its environment given), on the Export window's tab once
  // that shows the cloud. `shot` names the screenshot before the tab is
  // clicked ("" for none).
  bool StartOnExportTab(xinput::RunningEditor &editor, const std::vector<std::string> &env = {},
                        const std::string &shot = "") {
    const std::string library = WriteCloudLibrary();
    std::ofstream(user_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
    EXPECT_TRUE(editor.Start({"--open", library}, user_.path(), env, 2000)) << editor.Out() << editor.Err();
    if (!editor.pid) return false;
    xinput::MoveTo(editor.window, 900, 600);
    if (!xinput::WaitUntil([&] { return editor.Out().find("previewing \"Cloud\"") != std::string::npos; }, 60000)) {
      ADD_FAILURE() << editor.Out();
      return false;
    }
    // The "Export" tab beside the Preview's, in the tab bar above the preview.
    int tab_x = -1;
    auto find_tab = [&](const xinput::Screen &screen) {
      tab_x = -1;
      for (int x = 300; x < 500 && tab_x < 0; ++x)
        if (xinput::CountPixels(screen, x, 70, x + 1, 86, LightText) > 0) tab_x = x;
      return tab_x > 0;
    };
    const xinput::Screen screen = xinput::GrabWhen(editor.window, find_tab, 30000);
    if (!shot.empty()) xinput::SavePng(screen, Shot(shot));
    if (!find_tab(screen)) {
      ADD_FAILURE() << "the Export tab's label";
      return false;
    }
    xinput::ClickAt(editor.window, tab_x + 12, 78);
    if (!xinput::WaitUntil([&] { return editor.Out().find("Export: showing \"Cloud\"") != std::string::npos; },
                           30000)) {
      ADD_FAILURE() << editor.Out();
      return false;
    }
    return true;
  }

  // A click followed by what it opens or changes on the screen (the region
  // given) before the next one; the screen after it is kept as `name`.
  static bool ClickAndWait(const xinput::RunningEditor &editor, int x, int y, int x0, int y0, int x1, int y1,
                           const char *name) {
    const xinput::Screen before = xinput::Grab(editor.window);
    xinput::ClickAt(editor.window, x, y);
    const xinput::Screen after = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
      return xinput::DifferingFraction(before, s, x0, y0, x1, y1) > 0.05;
    });
    xinput::SavePng(after, Shot(name));
    return xinput::DifferingFraction(before, after, x0, y0, x1, y1) > 0.05;
  }

  ScratchFolder user_{"emb_export_window_user"};
};

bool Exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

TEST_F(ExportWindowInput, PickALayoutAndExportTheSheet) {
  const std::string sheet = folder_.File("fire.png");
  std::remove(sheet.c_str());
  const std::string bin = WriteDialog(sheet);
  const char *path = std::getenv("PATH");
  xinput::RunningEditor editor;
  ASSERT_TRUE(StartOnExportTab(editor, {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")}, "export_before"));
  // The window shows the recorded frame over its checker board.
  xinput::Screen screen = xinput::GrabWhen(editor.window, [](const xinput::Screen &s) {
    return xinput::CountPixels(s, 300, 150, 640, 380, [](uint32_t p) { return Red(p) > 140 && Red(p) == Blue(p); }) >
           2000;
  });
  xinput::SavePng(screen, Shot("export_window"));
  auto click_and_wait = [&](int x, int y, int x0, int y0, int x1, int y1, const char *name) {
    return ClickAndWait(editor, x, y, x0, y0, x1, y1, name);
  };
  // The options popup from the tool row's first button, its "Layout
  // Preset" list and the list's first row: 16 frames of 64 x 64.
  ASSERT_TRUE(click_and_wait(457, 112, 470, 200, 820, 600, "export_options")) << "the options popup";
  ASSERT_TRUE(click_and_wait(560, 108, 470, 125, 820, 300, "export_presets")) << "the preset list";
  ASSERT_TRUE(click_and_wait(560, 134, 470, 125, 670, 190, "export_preset_chosen")) << "the 64 x 64 frame";
  // A click outside closes the popup; the frame shows at its new size.
  ASSERT_TRUE(click_and_wait(300, 560, 470, 585, 690, 625, "export_closed")) << "the popup closes";
  // The save button opens the record options.
  ASSERT_TRUE(click_and_wait(631, 144, 570, 150, 990, 340, "export_record_options")) << "the record options";
  xinput::ClickAt(editor.window, 653, 314);
  EXPECT_TRUE(xinput::WaitUntil([&] { return Exists(sheet); }, 60000)) << editor.Out();
  xinput::Pause(1000);
  // The sheet: 4 x 4 cells of 64 x 64, every frame of the recording; the
  // cloud grows as it spawns, so the later cells hold its dots (drawn
  // pixels with colour), and the sheet is kept with the test's output.
  int w = 0, h = 0, n = 0;
  unsigned char *pixels = stbi_load(sheet.c_str(), &w, &h, &n, 4);
  ASSERT_NE(pixels, nullptr) << sheet;
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  stbi_write_png(Shot("export_sheet").c_str(), w, h, 4, pixels, w * 4);
  int cells_drawn = 0, drawn = 0;
  for (int cell = 0; cell < 16 && w == 256 && h == 256; ++cell) {
    int in_cell = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const unsigned char *p = pixels + ((size_t(cell / 4) * 64 + y) * 256 + size_t(cell % 4) * 64 + x) * 4;
        in_cell += p[3] > 16 && p[0] > 64;
      }
    cells_drawn += in_cell > 0;
    drawn += in_cell;
  }
  stbi_image_free(pixels);
  EXPECT_GE(cells_drawn, 8) << "cells with the cloud's dots; " << drawn << " pixels drawn";

  // The add button makes a second profile, a copy of the first (checked for
  // the batch as the first is); "Export Checked Profiles (2)" writes both
  // beside the chosen file, each with its profile's name.
  ASSERT_TRUE(click_and_wait(418, 112, 234, 100, 392, 125, "export_profile_added")) << "the new profile's name";
  ASSERT_TRUE(click_and_wait(631, 144, 570, 150, 990, 340, "export_record_options_batch")) << "the record options";
  xinput::ClickAt(editor.window, 865, 314);
  const std::string first = folder_.File("fire_Default.png"), second = folder_.File("fire_Profile.png");
  EXPECT_TRUE(xinput::WaitUntil([&] { return Exists(first) && Exists(second); }, 60000)) << editor.Out();
  for (const std::string &file : {first, second}) {
    int fw = 0, fh = 0, fn = 0;
    unsigned char *written = stbi_load(file.c_str(), &fw, &fh, &fn, 4);
    EXPECT_NE(written, nullptr) << file;
    EXPECT_EQ(fw, 256) << file;
    EXPECT_EQ(fh, 256) << file;
    stbi_image_free(written);
  }

  // The library changed (the profile's new layout): the close asks whether
  // to save, and its "No", right of the centre, ends the program.
  const xinput::Screen before_close = xinput::Grab(editor.window);
  xinput::RequestClose(editor.window);
  const xinput::Screen question = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    return xinput::DifferingFraction(before_close, s, 0, 605, 1000, 640) > 0.1;
  });
  xinput::SavePng(question, Shot("export_close_question"));
  xinput::ClickAt(editor.window, 484, 351);
  const int status = xinput::WaitForExit(editor.pid, 60000);
  editor.pid = 0;
  EXPECT_EQ(status, 0) << editor.Out() << editor.Err();
}
}  // namespace

namespace {

// The Export window's post-processing popup: its add button's menu puts a
// Blur on the active profile's stack, the stack's row shows, and CTRL+Z with
// the stack in focus takes it away again.
TEST_F(ExportWindowInput, ThePostEffectStackTakesABlurAndCtrlZTakesItBack) {
  xinput::RunningEditor editor;
  ASSERT_TRUE(StartOnExportTab(editor));
  auto click_and_wait = [&](int x, int y, int x0, int y0, int x1, int y1, const char *name) {
    return ClickAndWait(editor, x, y, x0, y0, x1, y1, name);
  };
  // The wand of the tool row opens the stack's popup.
  ASSERT_TRUE(click_and_wait(518, 112, 470, 125, 900, 400, "export_post_effects")) << "the post-effect popup";
  // Its add button opens the menu of categories.
  ASSERT_TRUE(click_and_wait(553, 212, 530, 215, 900, 420, "export_post_effect_menu")) << "the add menu";
  // "Blur & Glow" opens its effects to the right; the first is "Blur".
  ASSERT_TRUE(click_and_wait(612, 230, 716, 215, 900, 320, "export_post_effect_blur_glow")) << "the category";
  ASSERT_TRUE(click_and_wait(770, 230, 530, 150, 950, 200, "export_post_effect_added")) << "the Blur's row";
  const xinput::Screen added = xinput::Grab(editor.window);

  // CTRL+Z, held until the row is gone, steps the stack back to empty: the
  // popup's hint of an empty stack shows again.
  xinput::MoveTo(editor.window, 740, 300);
  xinput::KeyDown("Control_L");
  xinput::Pause(100);
  xinput::KeyDown("z");
  const xinput::Screen undone = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    return xinput::DifferingFraction(added, s, 530, 150, 950, 200) > 0.05;
  });
  xinput::KeyUp("z");
  xinput::KeyUp("Control_L");
  xinput::SavePng(undone, Shot("export_post_effect_undone"));
  EXPECT_GT(xinput::DifferingFraction(added, undone, 530, 150, 950, 200), 0.05) << "CTRL+Z takes the Blur away";

  // The library changed: the close asks, and "No" ends the program.
  xinput::ClickAt(editor.window, 300, 560);
  EXPECT_EQ(editor.CloseAnsweringNo(), 0) << editor.Out() << editor.Err();
}

}  // namespace

namespace {

// The canvas's rotation drag: with the playback paused the frame holds
// still, and a middle drag across the canvas (then an Alt and left drag)
// orbits the profile's camera around the effect, so the cloud's dots stand
// elsewhere in the frame.
TEST_F(ExportWindowInput, AMiddleDragOnTheCanvasTurnsTheEffect) {
  xinput::RunningEditor editor;
  ASSERT_TRUE(StartOnExportTab(editor));
  // The frame: 256 x 256 in the middle of the canvas, below the tool rows.
  const int x0 = 343, y0 = 165, x1 = 599, y1 = 400;
  auto dots = [&](const xinput::Screen &s) {
    return xinput::CountPixels(s, x0, y0, x1, y1, [](uint32_t p) { return Red(p) > 230 && Blue(p) > 230; });
  };
  ASSERT_GT(dots(xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) { return dots(s) > 200; })), 200)
      << "the cloud's dots in the frame";
  // The frame once it holds still (two grabs half a second apart alike).
  auto settled = [&](xinput::Screen *screen) {
    *screen = xinput::Grab(editor.window);
    return xinput::WaitUntil(
        [&] {
          xinput::Pause(500);
          const xinput::Screen now = xinput::Grab(editor.window);
          const bool same = xinput::DifferingFraction(*screen, now, x0, y0, x1, y1) == 0.0;
          *screen = now;
          return same;
        },
        20000);
  };
  // The pause button beside the frame slider stops the playback.
  xinput::ClickAt(editor.window, 564, 144);
  xinput::Screen still;
  ASSERT_TRUE(settled(&still)) << "the paused frame holds still";
  xinput::SavePng(still, Shot("export_rotation_before"));

  // 200 pixels right and 60 down: about 30 degrees of yaw and 9 of pitch.
  // Once the button is up the frame holds still again, turned.
  xinput::DragBy(editor.window, 2, 470, 280, 200, 60, 20);
  xinput::Screen turned;
  EXPECT_TRUE(settled(&turned)) << "no turning after the release";
  xinput::SavePng(turned, Shot("export_rotation_after"));
  EXPECT_GT(xinput::DifferingFraction(still, turned, x0, y0, x1, y1), 0.005) << "the dots moved";
  EXPECT_GT(dots(turned), 200) << "the cloud is still in the frame";

  // Alt and a left drag turns it as well, back to the left.
  xinput::KeyDown("Alt_L");
  xinput::Pause(100);
  xinput::DragBy(editor.window, 1, 470, 280, -200, 0, 20);
  xinput::KeyUp("Alt_L");
  xinput::Screen back;
  EXPECT_TRUE(settled(&back)) << "no turning after the release";
  xinput::SavePng(back, Shot("export_rotation_alt"));
  EXPECT_GT(xinput::DifferingFraction(turned, back, x0, y0, x1, y1), 0.005) << "the dots moved again";

  EXPECT_EQ(editor.CloseAnsweringNo(), 0) << editor.Out() << editor.Err();
}

}  // namespace
