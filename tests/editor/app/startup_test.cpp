// Start-up helpers: the log rotation, the window scale of a resize, the
// command-line options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/editor.h"
#include "support/scratch_folder.h"

namespace {
// A missing file reads as an empty string, just as an empty one does, so tests that care about the
// difference ask exists().
std::string read(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
// Any failure of stat counts as not existing, not only a missing file.
bool exists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}
}  // namespace

TEST(LogRotation, PreviousLogReplacesTheOlderOne) {
  ScratchFolder folder("emb_log");
  // The rotated name puts ".prev" ahead of the extension, in the same folder.
  std::string log = folder.File("orzo_log.txt"), previous = folder.File("orzo_log.prev.txt");
  // Nothing to rotate: the name all the same, nothing made.
  EXPECT_EQ(emb_editor::RotateLogFile(log), previous);
  EXPECT_FALSE(exists(previous));

  std::ofstream(log) << "first run";
  EXPECT_EQ(emb_editor::RotateLogFile(log), previous);
  // The log is moved, not copied: its old name must be free for the next run.
  EXPECT_FALSE(exists(log));
  EXPECT_EQ(read(previous), "first run");

  std::ofstream(log) << "second run";
  // This time a previous log already exists. It must be replaced by the newer one, so only one
  // older run is ever kept.
  emb_editor::RotateLogFile(log);
  EXPECT_EQ(read(previous), "second run");
}

TEST(LogRotation, NamesWithoutExtensionOrWithDottedFolders) {
  // The dot in the folder name "emb.d" must not be taken for the start of an extension. A name
  // without one gets ".prev.txt" added at its end.
  EXPECT_EQ(emb_editor::RotateLogFile("/tmp/emb.d/missing/log"), "/tmp/emb.d/missing/log.prev.txt");
  // Only the last dot of the file name starts the extension, so "a.b" stays whole.
  EXPECT_EQ(emb_editor::RotateLogFile("/tmp/emb.d/missing/a.b.txt"), "/tmp/emb.d/missing/a.b.prev.txt");
}

// Resizes scale by the previous width, so that repeated resizes do not
// compound, and a minimised window (width 0) scales nothing.
TEST(WindowResize, ScaleIsNewOverPreviousWidth) {
  // Growing from 1000 to 1500 gives 1.5, and the next call with 1500 for both gives 1.0. A
  // previous width of 0 also gives 1.0, which avoids a division by zero.
  const struct {
    int32_t previous, width;
    float scale;
  } cases[] = {{1000, 1500, 1.5f}, {1500, 1500, 1.0f}, {1500, 750, 0.5f}, {1500, 0, 1.0f}, {0, 800, 1.0f}};
  for (const auto &c : cases) EXPECT_FLOAT_EQ(emb_editor::WindowResizeScale(c.previous, c.width), c.scale);
}

TEST(EditorOptions, ParsesTheTestOptions) {
  // The columns hold the values expected after parsing; those with defaults here may be left out
  // of a row. -1 for frames or force, and an empty string for a path, mean that the option was not
  // given.
  struct Case {
    std::vector<const char *> args;
    bool ok;
    int64_t frames;
    const char *screenshot;
    bool help;
    const char *open = "";
    const char *select = "";
    int32_t force = -1;
  } cases[] = {
      {{}, true, -1, "", false},
      {{"--open", "/tmp/My Effects.emb", "--quit-after-frames", "5"}, true, 5, "", false, "/tmp/My Effects.emb"},
      {{"--open"}, false, -1, "", false},
      {{"--open", ""}, false, -1, "", false},
      {{"--quit-after-frames", "120"}, true, 120, "", false},
      {{"--quit-after-frames", "0", "--screenshot", "/tmp/s.png"}, true, 0, "/tmp/s.png", false},
      {{"--help"}, true, -1, "", true},
      {{"--quit-after-frames"}, false, -1, "", false},
      {{"--quit-after-frames", "-3"}, false, -1, "", false},
      {{"--quit-after-frames", "12x"}, false, -1, "", false},
      {{"--screenshot", "/tmp/s.png"}, false, -1, "/tmp/s.png", false},
      {{"--bogus"}, false, -1, "", false},
      {{"--select", "Fire/Sparks", "--edit-force", "7"}, true, -1, "", false, "", "Fire/Sparks", 7},
      {{"--edit-force", "0"}, true, -1, "", false, "", "", 0},
      {{"--select"}, false, -1, "", false},
      {{"--select", ""}, false, -1, "", false},
      {{"--edit-force"}, false, -1, "", false},
      {{"--edit-force", "8"}, false, -1, "", false},  // an emitter holds eight forces
      {{"--edit-force", "-1"}, false, -1, "", false},
      {{"--edit-force", "2x"}, false, -1, "", false},
  };
  // The table's rules: --open, --select, --quit-after-frames and --edit-force need a usable value,
  // numbers must be digits to the end ("12x" fails), forces run from 0 to 7, and --screenshot is
  // refused without --quit-after-frames.
  for (const Case &c : cases) {
    // The first argument is the program's name, as main would receive it, so the options start at
    // index 1.
    std::vector<char *> argv = {const_cast<char *>("emberloom-editor")};
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    // Options and error are new for each case, so nothing parsed earlier can make a later row
    // pass.
    emb_editor::EditorOptions options;
    std::string error;
    bool ok = emb_editor::ParseOptions(int(argv.size()), argv.data(), &options, &error);
    std::string joined;
    for (const char *a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(ok, c.ok) << joined;
    // An error text is present exactly when parsing fails, so a caller may show it without further
    // checks.
    EXPECT_EQ(ok, error.empty()) << joined;
    // After a failure the options are not compared, so the remaining columns of a failing row have
    // no effect.
    if (!ok) continue;
    EXPECT_EQ(options.quit_after_frames, c.frames) << joined;
    EXPECT_EQ(options.screenshot_path, c.screenshot) << joined;
    EXPECT_EQ(options.help, c.help) << joined;
    EXPECT_EQ(options.open_path, c.open) << joined;
    EXPECT_EQ(options.select_path, c.select) << joined;
    EXPECT_EQ(options.edit_force, c.force) << joined;
  }
  std::string help = emb_editor::HelpText();
  // The help is searched for each option together with its placeholder, so renaming either means
  // changing this text too.
  EXPECT_NE(help.find("--quit-after-frames N"), std::string::npos);
  EXPECT_NE(help.find("--screenshot FILE"), std::string::npos);
  EXPECT_NE(help.find("--open PATH"), std::string::npos);
  EXPECT_NE(help.find("--select PATH"), std::string::npos);
  EXPECT_NE(help.find("--edit-force N"), std::string::npos);
}

TEST(EditorOptions, ParsesTheFrameStepAndTheNextScreenshot) {
  // A step of 0 and an empty path stand for options not given. That is why "--frame-step-us 0" is
  // refused and never read as a step.
  struct Case {
    std::vector<const char *> args;
    bool ok;
    uint64_t step;
    const char *next;
  } cases[] = {
      {{"--quit-after-frames", "5", "--screenshot", "/tmp/a.png", "--screenshot-next", "/tmp/b.png"},
       true,
       0,
       "/tmp/b.png"},
      {{"--quit-after-frames", "5", "--screenshot-next", "/tmp/b.png"}, false, 0, ""},  // needs --screenshot
      {{"--screenshot-next"}, false, 0, ""},
      {{"--frame-step-us", "8334"}, true, 8334, ""},
      {{"--frame-step-us", "0"}, false, 0, ""},
      {{"--frame-step-us", "-5"}, false, 0, ""},
      {{"--frame-step-us", "12x"}, false, 0, ""},
      {{"--frame-step-us", "1000001"}, false, 0, ""},
      {{"--frame-step-us"}, false, 0, ""},
  };
  // 8334 is accepted while 0, -5 and 1000001 are refused, so the step has to be positive and has
  // an upper limit. --screenshot-next alone fails even with a frame count, because it follows a
  // first screenshot.
  for (const Case &c : cases) {
    std::vector<char *> argv = {const_cast<char *>("emberloom-editor")};
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    emb_editor::EditorOptions options;
    std::string error;
    std::string joined;
    for (const char *a : c.args) joined += std::string(a) + " ";
    const bool ok = emb_editor::ParseOptions(int(argv.size()), argv.data(), &options, &error);
    EXPECT_EQ(ok, c.ok) << joined;
    EXPECT_EQ(ok, error.empty()) << joined;
    if (!ok) continue;
    EXPECT_EQ(options.frame_step_us, c.step) << joined;
    EXPECT_EQ(options.next_screenshot_path, c.next) << joined;
  }
}
