// The editor program under a display (Xvfb) on lavapipe: a run with an empty
// user folder exits 0 and ends its log with the device's clean shutdown, the
// settings file holds the 76 keys with the first run done, the previous log
// is rotated, a reset at close writes the defaults, a screenshot shows the
// presented window (the menu bar, the toolbar, the status bar and the clear colour between them), and without a Vulkan driver it exits 1 with its message.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/editor_program.h"
#include "support/scratch_folder.h"

namespace {

std::string read(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

class EditorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
  }

  // Runs the program with the user folder and extra environment entries.
  RunResult Start(const std::vector<std::string> &args, const std::vector<std::string> &extra_env = {}) {
    const std::string out = folder_.File("stdout.txt"), err = folder_.File("stderr.txt");
    RunResult run;
    run.status =
        WaitForEditorProgram(SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, folder_.path(), out, err, extra_env));
    run.out = read(out);
    run.err = read(err);
    return run;
  }

  ScratchFolder folder_{"emb_program"};
};

}  // namespace

TEST_F(EditorProgram, RunsQuitsCleanlyAndKeepsItsSettings) {
  RunResult run = Start({"--quit-after-frames", "120"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> log = lines_of(run.out);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Successful shutdown of Orzo Device.") << run.out;
  EXPECT_NE(run.out.find("Main loop: 120 frames presented."), std::string::npos) << run.out;

  std::vector<std::string> config = lines_of(read(folder_.File("config.cfg")));
  ASSERT_EQ(config.size(), 76u);
  EXPECT_EQ(config.front(), "only_play_selected_emitter=0");
  EXPECT_EQ(config[62], "first_run=0");
  EXPECT_EQ(config[75].rfind("path_line_color=", 0), 0u);
  EXPECT_NE(read(folder_.File("orzo_log.txt")).find("Start of Log"), std::string::npos);

  // The second run finds the first run's log as the previous one.
  std::string first_log = read(folder_.File("orzo_log.txt"));
  run = Start({"--quit-after-frames", "2"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(read(folder_.File("orzo_log.prev.txt")), first_log);
}

// A window that is not maximised opens where the settings say (its top edge
// at least 5) and its place and size are stored again at close.
TEST_F(EditorProgram, WindowOpensFromTheSettingsAndIsRememberedAtClose) {
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=30\nwindow_y=-20\nwindow_width=800\nwindow_height=600\n";
  RunResult run = Start({"--quit-after-frames", "3"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string config = read(folder_.File("config.cfg"));
  EXPECT_NE(config.find("\nwindow_maximised=0\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nwindow_width=800\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nwindow_height=600\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nwindow_x=30\n"), std::string::npos) << config;
  EXPECT_NE(config.find("\nwindow_y=5\n"), std::string::npos) << config;
}

// A window stored far off the screen and bigger than it (saved on a screen
// since unplugged) opens on the screen, no bigger than it; its place and size
// as opened are stored at close.
TEST_F(EditorProgram, AWindowOffTheScreenOpensOnIt) {
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=20000\nwindow_y=20000\nwindow_width=9000\nwindow_height=7000\n";
  RunResult run = Start({"--quit-after-frames", "3"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string config = read(folder_.File("config.cfg"));
  auto stored = [&](const char *key) {
    const std::string name = std::string("\n") + key + "=";
    const size_t at = config.find(name);
    return at == std::string::npos ? -1 : std::atoi(config.c_str() + at + name.size());
  };
  const int x = stored("window_x"), y = stored("window_y"), width = stored("window_width"),
            height = stored("window_height");
  EXPECT_GT(width, 0) << config;
  EXPECT_LT(width, 9000) << config;
  EXPECT_GT(height, 0) << config;
  EXPECT_LT(height, 7000) << config;
  EXPECT_GE(x, 0) << config;
  EXPECT_LT(x, 20000 - 9000) << config;
  EXPECT_GE(y, 5) << config;
  EXPECT_LT(y, 20000 - 7000) << config;
}

TEST_F(EditorProgram, ResetAtCloseWritesTheDefaults) {
  std::ofstream(folder_.File("config.cfg")) << "first_run=0\nwindow_width=800\nrecent1=/a.emb\n";
  RunResult run = Start({"--quit-after-frames", "3"}, {"EMB_RESET_SETTINGS_AT_CLOSE=1"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string config = read(folder_.File("config.cfg"));
  EXPECT_NE(config.find("\nfirst_run=1\n"), std::string::npos);
  EXPECT_NE(config.find("\nrecent1=\n"), std::string::npos);
  EXPECT_NE(config.find("\nwindow_width=1920\n"), std::string::npos);
  EXPECT_NE(config.find("load_last_file_path=" + folder_.path() + "/Effects.emb\n"), std::string::npos);
}

TEST_F(EditorProgram, WithoutAVulkanDriverExitsOneWithTheMessage) {
  RunResult run = Start({"--quit-after-frames", "1"},
                        {"VK_DRIVER_FILES=/nonexistent/icd.json", "VK_ICD_FILENAMES=/nonexistent/icd.json",
                         // No dialog program can be found, so none waits for a click.
                         "PATH=" + folder_.path()});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::string expected =
      "Emberloom could not find a compatible Vulkan GPU, or failed to initialise it.\n\nPlease update your graphics "
      "drivers. The details are in orzo_log.txt in:\n" +
      folder_.path() + "/";
  EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
}

TEST_F(EditorProgram, HelpNamesTheOptionsAndBadOptionsAreRefused) {
  RunResult run = Start({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--quit-after-frames N"), std::string::npos);
  run = Start({"--frobnicate"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("unknown option"), std::string::npos);
}

// The screenshot stays in the test's output folder (the working directory
// CTest runs the test in) for a look afterwards. The window opens smaller
// than the screen so that all of it is on the screen.
// The whole interface shows from the first presented frames on: the screen
// after the second frame and after the thirtieth show the same strips, tabs
// and windows. (The software driver puts a presented image on the X screen
// from a thread of its own, so right after the first present the screen may
// not show it yet; after the second it shows the first frame or the second.)
TEST_F(EditorProgram, ScreenshotShowsThePresentedWindow) {
  for (const char *frames : {"2", "30"}) {
    SCOPED_TRACE(std::string("after ") + frames + " frames");
    std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_screenshot_" + frames + ".png";
    std::remove(png.c_str());
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1200\nwindow_height=720\n"
           "show_about_at_start=0\nshow_help_window=0\n";
    RunResult run = Start({"--quit-after-frames", frames, "--screenshot", png});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string bytes = read(png);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
      return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
             uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), 1200u);
    EXPECT_EQ(be32(20), 720u);
    EXPECT_NE(run.out.find("Screenshot: " + png), std::string::npos);

    // From the top: the main menu bar and the toolbar under it, then the dock
    // area with the docked Preview window on the left (the preview's background
    // colour above the grid's horizon) and the Insights window on the right
    // (the Help window is off): their tabs in the theme's accent colour along
    // the top of the area, the Insights placeholder's light text; then the
    // status bar along the bottom edge. The strips carry light text and icons.
    int width = 0, height = 0, channels = 0;
    unsigned char *pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    auto at = [&](int x, int y) { return pixels + (size_t(y) * size_t(width) + size_t(x)) * 4; };
    auto light = [&](int x, int y) { return at(x, y)[0] > 160 && at(x, y)[1] > 160 && at(x, y)[2] > 160; };
    // The menu bar is about 26 pixels high, the toolbar and the status bar 37
    // (at dpi 1). Between them lies the dock area; the Insights window's
    // placeholder takes the top 150 pixels of its right part.
    const int toolbar_top = 20, top = 26 + 37, bottom = 37, panel_bottom = top + 150;
    auto preview_background = [&](int x, int y) {
      const unsigned char *p = at(x, y);
      return std::abs(int(p[0]) - 24) <= 1 && std::abs(int(p[1]) - 28) <= 1 && std::abs(int(p[2]) - 31) <= 1;
    };
    size_t menu_light = 0, toolbar_light = 0, status_light = 0, preview_sky = 0, sky_pixels = 0;
    size_t tab_accent = 0, panel_light = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (y < toolbar_top) {
          menu_light += light(x, y);
        } else if (y < top) {
          toolbar_light += light(x, y) || (at(x, y)[0] > 110 && x < width / 3);
        } else if (y >= height - bottom) {
          status_light += light(x, y);
        } else if (y > top + 2 && y < top + 30) {
          const unsigned char *p = at(x, y);
          tab_accent += p[0] > 120 && p[1] < 90 && p[2] < 40;
        } else if (y >= top + 30 && y < height - bottom - 3 && x > 3 && x < width / 2) {
          preview_sky += preview_background(x, y);
          ++sky_pixels;
        } else if (y >= top + 30 && y < panel_bottom && x > width * 2 / 3) {
          panel_light += light(x, y);
        }
      }
    }
    stbi_image_free(pixels);
    EXPECT_GT(menu_light, 30u) << "the menu names show";
    EXPECT_GT(toolbar_light, 30u) << "the toolbar's icons show";
    EXPECT_GT(status_light, 30u) << "the status bar's text shows";
    EXPECT_GT(tab_accent, 400u) << "the Preview and Insights tabs along the top of the dock area";
    EXPECT_GT(panel_light, 400u) << "the Insights placeholder text";
    EXPECT_GT(preview_sky, size_t(width) * 10) << "the preview's background colour between the grid's lines";
    EXPECT_LT(preview_sky, sky_pixels) << "and the grid";
  }
}

// With the Help window shown (as on a first start), it is docked in the dock
// area under the Insights window: two tab strips, each with its tab in the
// theme's accent colour (the Insights tab along the top of the area, the
// Help tab further down), and the Help window's category headers in light
// text below the second.
TEST_F(EditorProgram, ScreenshotShowsTheDockedHelpWindow) {
  std::string png = std::string(EMB_TEST_OUTPUT_DIR) + "/editor_docked_help.png";
  std::remove(png.c_str());
  std::ofstream(folder_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
         "show_about_at_start=0\nshow_help_window=1\n";
  RunResult run = Start({"--quit-after-frames", "30", "--screenshot", png});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  int width = 0, height = 0, channels = 0;
  unsigned char *pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  auto at = [&](int x, int y) { return pixels + (size_t(y) * size_t(width) + size_t(x)) * 4; };
  // Rows holding a tab's accent colour, grouped into bands.
  std::vector<std::pair<int, int>> bands;
  const int area_top = 37 + 18, area_bottom = height - 40;
  for (int y = area_top; y < area_bottom; ++y) {
    size_t accent = 0;
    for (int x = 0; x < width; ++x) {
      const unsigned char *p = at(x, y);
      accent += p[0] > 120 && p[1] < 90 && p[2] < 40;
    }
    if (accent < 20) continue;
    if (!bands.empty() && bands.back().second == y - 1)
      bands.back().second = y;
    else
      bands.push_back({y, y});
  }
  size_t light = 0;
  if (bands.size() >= 2)
    for (int y = bands[1].second + 1; y < area_bottom; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned char *p = at(x, y);
        light += p[0] > 170 && p[1] > 170 && p[2] > 170;
      }
  stbi_image_free(pixels);
  ASSERT_GE(bands.size(), 2u) << "the Insights tab and the Help tab";
  EXPECT_LT(bands[0].first, area_top + 40) << "the first tab strip along the top of the dock area";
  EXPECT_GT(light, 400u) << "the Help window's category headers";
}
