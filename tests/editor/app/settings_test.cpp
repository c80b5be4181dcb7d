// The editor's settings: the 76 keys in table order with their types and
// defaults, loading over the defaults, the range checks, the first-run rule,
// the mirrors and the file written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/settings.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"

namespace {

// getline drops the line ends, and a final newline adds no empty entry, so the size is the number
// of settings written. A file that can't be opened gives an empty list.
std::vector<std::string> file_lines(const std::string &path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Every test gets its own config path in a scratch folder, so no settings file exists until the
// test writes or saves one.
class EditorSettings : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The folders end with a slash because file names are appended to them directly, as in
    // user_folder + "Effects.emb".
    editor_.user_folder = folder_.path() + "/";
    editor_.executable_folder = "/opt/emberloom/";
    editor_.settings_path = folder_.File("config.cfg");
  }
  void TearDown() override {
    // The editor is shut down before the base class takes the runtime away.
    editor_.Shutdown();
    RuntimeTest::TearDown();
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // LoadSettings reads it. Opening it also empties the file, so an earlier case leaves nothing
  // behind.
  void WriteConfig(const std::string &text) { std::ofstream(editor_.settings_path) << text; }

  // Declared before the editor and so destroyed after it: the folder outlives the editor that has
  // paths into it.
  ScratchFolder folder_{"emb_settings"};
  emb_editor::Editor editor_;
};

}  // namespace

TEST_F(EditorSettings, FreshFileHoldsTheKeysInTableOrder) {
  // With no file to read, this load counts as a first run: 8 processors give max_threads=4 and
  // first_run is stored as 0, as the lines checked below show.
  editor_.LoadSettings(8);
  ASSERT_TRUE(editor_.SaveSettings());
  std::vector<std::string> lines = file_lines(editor_.settings_path);
  // An ASSERT, because the checks below index the lines up to 75.
  ASSERT_EQ(lines.size(), emb_editor::kSettingCount);
  const emb_editor::SettingSpec *table = emb_editor::SettingsTable();
  for (uint32_t i = 0; i < emb_editor::kSettingCount; ++i)
    EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), table[i].key) << "line " << i + 1;
  EXPECT_EQ(lines[0], "only_play_selected_emitter=0");
  // A fresh load points at the executable's folder, whereas SetDefaultSettings alone gives the
  // user folder's Effects.emb.
  EXPECT_EQ(lines[3], "load_last_file_path=/opt/emberloom/Effects.emb");
  EXPECT_EQ(lines[23], "updates_per_second=60.000000");
  EXPECT_EQ(lines[62], "first_run=0");
  EXPECT_EQ(lines[63], "max_threads=4");
  // Colours are written as unsigned decimals: 4294902015 is 0xFFFF00FF.
  EXPECT_EQ(lines[73], "path_node_color=4294902015");
  EXPECT_EQ(lines[75], "path_line_color=4294902015");
}

TEST_F(EditorSettings, DefaultsHaveTheirTypesAndValues) {
  editor_.SetDefaultSettings();
  const emb_key_value_map *s = &editor_.settings;
  EXPECT_EQ(s->Count(), emb_editor::kSettingCount);
  // Exact comparison holds because the stored value is a float and the literal is one too; 0.094
  // without the f would differ.
  EXPECT_EQ(emb__find_key_value(s, "background_color_red")->float_value, 0.094f);
  EXPECT_EQ(emb__find_key_value(s, "background_color_green")->type, uint32_t(embValueType_float));
  EXPECT_EQ(emb__find_key_value(s, "window_width")->int_value, 1920);
  EXPECT_EQ(emb__find_key_value(s, "autoplay_effect")->int_value, -1);
  EXPECT_EQ(emb__find_key_value(s, "path_node_color")->type, uint32_t(embValueType_color));
  EXPECT_EQ(emb__get_key_value_color(s, "path_line_color"), 0xFFFF00FFu);
  EXPECT_STREQ(emb__get_key_value_string(s, "load_last_file_path"), (editor_.user_folder + "Effects.emb").c_str());
  EXPECT_TRUE(emb__get_key_value_bool(s, "first_run"));
  // Setting the defaults again replaces entries in place.
  emb__set_key_value_int(&editor_.settings, "window_width", 640);
  // The 640 written above must go back to 1920 while the count stays the same, which shows that no
  // second entry was added.
  editor_.SetDefaultSettings();
  EXPECT_EQ(s->Count(), emb_editor::kSettingCount);
  EXPECT_EQ(emb__get_key_value_int(s, "window_width"), 1920);
}

TEST_F(EditorSettings, FileIsReadOverTheDefaults) {
  WriteConfig(
      "update_mode=7\nwindow_y=-20\npreview_texture_scale=3\nunknown_key=5\nfirst_run=0\nmax_threads=3\n"
      "recent1=/home/u/a.emb\ndpi_factor=2.000000\n");
  // 16 processors would give 8 threads on a first run. The file says first_run=0, so its own 3
  // must survive.
  editor_.LoadSettings(16);
  const emb_key_value_map *s = &editor_.settings;
  EXPECT_EQ(emb__get_key_value_int(s, "update_mode"), 7);
  EXPECT_EQ(editor_.update_mode, 7);
  EXPECT_EQ(emb__get_key_value_int(s, "window_y"), -20);
  // The stored -20 is kept as read, and only the position used for the window is raised to 5.
  EXPECT_EQ(emb_editor::WindowTop(emb__get_key_value_int(s, "window_y")), 5);
  // 3 is not an accepted scale, so the mirrors take scale 1 and index 0.
  EXPECT_EQ(editor_.preview_texture_scale, 1);
  EXPECT_EQ(editor_.preview_texture_scale_index, 0);
  EXPECT_FALSE(emb__map_has_name(s, "unknown_key"));
  // The file doesn't name this key, so the default set before reading stays.
  EXPECT_EQ(emb__get_key_value_color(s, "path_line_color"), 0xFFFF00FFu);
  EXPECT_STREQ(emb__get_key_value_string(s, "recent1"), "/home/u/a.emb");
  EXPECT_EQ(editor_.dpi_factor, 2.0f);
  // Not a first run: the thread count stays.
  EXPECT_EQ(editor_.first_run, 0);
  EXPECT_EQ(emb__get_key_value_int(s, "max_threads"), 3);
}

// Screens: a 1280 x 800 primary with a 30-pixel panel along its top, and a
// 1920 x 1080 screen to its right.
TEST(EditorSettingRules, AWindowOpensOnTheScreens) {
  using emb_editor::WindowRect;
  // Each rectangle is the usable area as x, y, width and height. The primary's starts at y 30 and
  // is 770 high, so its bottom edge is still at 800.
  const WindowRect screens[] = {{0, 30, 1280, 770}, {1280, 0, 1920, 1080}};
  struct Case {
    const char *what;
    WindowRect stored, opened;
    uint32_t screens;
  };
  // Tops stay at least 5 below the area's top: 30 + 5 = 35 on the primary, which leaves 770 - 5 =
  // 765 of height. Past an edge the window moves back by its size: 1280 - 800 = 480 across, 800 -
  // 600 = 200 down. A window shrinks only when it is larger than the area.
  const Case cases[] = {
      {"on the primary", {100, 100, 800, 600}, {100, 100, 800, 600}, 2},
      {"on the second screen", {1400, 50, 1600, 900}, {1400, 50, 1600, 900}, 2},
      {"spanning both side by side", {900, 100, 800, 600}, {900, 100, 800, 600}, 2},
      {"the defaults on a small primary", {0, 5, 1920, 1080}, {0, 35, 1280, 765}, 1},
      {"past the primary's right edge", {1000, 100, 800, 600}, {480, 100, 800, 600}, 1},
      {"under the panel", {100, 5, 800, 600}, {100, 35, 800, 600}, 1},
      {"on a screen since unplugged", {-2000, 300, 800, 600}, {0, 200, 800, 600}, 2},
      {"mostly on the second screen, past its bottom", {1500, 700, 1000, 600}, {1500, 480, 1000, 600}, 2},
      {"far off every screen", {5000, 5000, 800, 600}, {480, 200, 800, 600}, 2},
      {"bigger than the second screen", {1300, 10, 2500, 1500}, {1280, 5, 1920, 1075}, 2},
  };
  for (const Case &c : cases) {
    // The count hides the second screen from the cases that pass 1.
    const WindowRect got = emb_editor::FitWindowToScreens(c.stored, screens, c.screens);
    EXPECT_EQ(got.x, c.opened.x) << c.what;
    EXPECT_EQ(got.y, c.opened.y) << c.what;
    EXPECT_EQ(got.width, c.opened.width) << c.what;
    EXPECT_EQ(got.height, c.opened.height) << c.what;
  }
  // No screen known: as stored.
  const WindowRect stored = {5000, 5000, 800, 600};
  EXPECT_EQ(emb_editor::FitWindowToScreens(stored, nullptr, 0).x, 5000);
}

TEST(EditorSettingRules, WindowTopAndTextureScale) {
  // Pairs of stored and used top: anything below 5 becomes 5, the rest is unchanged.
  const int32_t tops[][2] = {{-20, 5}, {0, 5}, {5, 5}, {6, 6}, {700, 700}};
  for (const auto &t : tops) EXPECT_EQ(emb_editor::WindowTop(t[0]), t[1]) << t[0];
  // Stored value, resulting scale, resulting index. 1, 2 and 4 map to indexes 0, 1 and 2; the
  // other values tried give scale 1 and index 0.
  const int32_t scales[][3] = {{1, 1, 0}, {2, 2, 1}, {4, 4, 2}, {3, 1, 0}, {0, 1, 0}, {-4, 1, 0}, {8, 1, 0}};
  for (const auto &c : scales) {
    // Both start at -1, a result no case expects, so an output left unwritten fails.
    int32_t scale = -1, index = -1;
    emb_editor::PreviewTextureScale(c[0], &scale, &index);
    EXPECT_EQ(scale, c[1]) << c[0];
    EXPECT_EQ(index, c[2]) << c[0];
  }
}

TEST_F(EditorSettings, FirstRunSetsTheThreadCount) {
  // Half the processors, rounded down but at least one: 5 gives 2, 3 gives 1 and 1 stays 1.
  const uint32_t cases[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {16, 8}, {64, 32}};
  for (const auto &c : cases) {
    // The rule clears first_run, so the defaults are set again for each case. The second call
    // below then finds the flag off, and must return false.
    editor_.SetDefaultSettings();
    EXPECT_TRUE(emb_editor::ApplyFirstRunRule(&editor_.settings, c[0]));
    EXPECT_EQ(emb__get_key_value_int(&editor_.settings, "max_threads"), int32_t(c[1])) << c[0] << " processors";
    EXPECT_FALSE(emb__get_key_value_bool(&editor_.settings, "first_run"));
    EXPECT_FALSE(emb_editor::ApplyFirstRunRule(&editor_.settings, c[0]));
  }
}

// Values that would divide by zero, hide the interface or scale it to
// nothing fall back to their defaults, one log line each.
TEST_F(EditorSettings, OutOfRangeValuesFallBackToDefaults) {
  // reset tells whether the value is refused, and so whether a log line naming the key is
  // expected. Accepted values must load silently.
  struct Case {
    const char *line;
    const char *key;
    double expected;
    bool reset;
  } cases[] = {
      {"updates_per_second=0.000000", "updates_per_second", 60, true},
      {"updates_per_second=-30.000000", "updates_per_second", 60, true},
      {"updates_per_second=nan", "updates_per_second", 60, true},
      {"updates_per_second=120.000000", "updates_per_second", 120, false},
      {"window_width=0", "window_width", 1920, true},
      {"window_height=-5", "window_height", 1080, true},
      {"window_width=1280", "window_width", 1280, false},
      {"dpi_factor=0.000000", "dpi_factor", 1, true},
      {"dpi_factor=inf", "dpi_factor", 1, true},
      {"preview_zoom=0.000000", "preview_zoom", 1, true},
      {"background_color_red=7.000000", "background_color_red", 0.094f, true},
      {"path_line_size=0.000000", "path_line_size", 3, true},
      {"max_threads=-1", "max_threads", 4 / 2, false},  // a first run sets it anyway
      {"autoplay_effect=-2", "autoplay_effect", -1, true},
      {"autoplay_effect=3", "autoplay_effect", 3, false},
  };
  for (const Case &c : cases) {
    WriteConfig(std::string(c.line) + "\n");
    testing::internal::CaptureStdout();
    editor_.LoadSettings(4);
    std::string out = testing::internal::GetCapturedStdout();
    const emb_key_value_entry *entry = emb__find_key_value(&editor_.settings, c.key);
    ASSERT_NE(entry, nullptr);
    // The entry's type decides which member holds the number. A float is widened to double, which
    // is why the table writes 0.094f and not 0.094.
    double value = entry->type == embValueType_int ? entry->int_value : entry->float_value;
    EXPECT_EQ(value, c.expected) << c.line;
    // The first-run rule replaces this value with 4 / 2 = 2, so the log output is not checked for
    // it.
    if (std::string(c.key) == "max_threads") continue;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.reset ? 1 : 0) << c.line << ": " << out;
    if (c.reset) {
      EXPECT_NE(out.find(c.key), std::string::npos) << out;
    }
  }
  // The timer made from the checked rate always has a period.
  WriteConfig("updates_per_second=0.000000\n");
  editor_.LoadSettings(4);
  // A rate of 0 reaching the division would make the period infinite; the load has already put 60
  // in its place.
  editor_.SetUpdateRate(emb__get_key_value_float(&editor_.settings, "updates_per_second"));
  EXPECT_TRUE(std::isfinite(editor_.period_ms));
}

TEST_F(EditorSettings, ComputeChoiceIsStoredBackAtMostOne) {
  WriteConfig("sprite_data_tab_use_compute=5\n");
  editor_.LoadSettings(4);
  // The 5 from the file is lowered to 1 in the settings themselves, so a later save would write 1.
  EXPECT_EQ(emb__get_key_value_int(&editor_.settings, "sprite_data_tab_use_compute"), 1);
}
