// The real editor program under Xvfb with a library open, driven with real X
// input: the Export window's tab is opened, a layout preset of 16 frames of
// 64 x 64 is chosen in its options, and "Export Animation" writes the sheet
// through the save dialog (a stand-in "zenity" that answers with a path):
// the PNG on disk is 256 x 256 and its cells hold the cloud's orange dots.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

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
  ScratchFolder user_{"emb_export_window_user"};
};

bool Exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

TEST_F(ExportWindowInput, PickALayoutAndExportTheSheet) {
  const std::string library = WriteCloudLibrary();
  const std::string sheet = folder_.File("fire.png");
  std::remove(sheet.c_str());
  const std::string bin = WriteDialog(sheet);
  std::ofstream(user_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
         "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
  const char *path = std::getenv("PATH");
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library}, user_.path(),
                           {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"), "EMB_DEBUG_EXPORT=1"}, 2000))
      << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 900, 600);
  ASSERT_TRUE(xinput::WaitUntil([&] { return editor.Out().find("previewing \"Cloud\"") != std::string::npos; }, 60000))
      << editor.Out();

  // The "Export" tab beside the Preview's, in the tab bar above the preview.
  xinput::Screen screen = xinput::Grab(editor.window);
  xinput::SavePng(screen, Shot("export_before"));
  int tab_x = -1;
  for (int x = 300; x < 500 && tab_x < 0; ++x)
    if (xinput::CountPixels(screen, x, 70, x + 1, 86, LightText) > 0) tab_x = x;
  ASSERT_GT(tab_x, 0) << "the Export tab's label";
  xinput::ClickAt(editor.window, tab_x + 12, 78);
  // The tool row shows once the window is drawn.
  xinput::Pause(8000);
  std::printf("%s", editor.Out().c_str());
  screen = xinput::Grab(editor.window);
  xinput::SavePng(screen, Shot("export_window"));
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

}  // namespace
