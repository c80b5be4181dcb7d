// The platform layer: folders from the environment, dialog programs started
// without a shell, which links may be opened, thread names, the clock, disk
// space and file identity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "platform/platform.h"

namespace {

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  // The stored path has no trailing slash, unlike the folders emb_platform returns, so tests add
  // "/" themselves when they build names or expectations.
  TempFolder() {
    char pattern[] = "/tmp/emb_platform_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  // The shell finds rm through PATH. Tests that replace PATH therefore declare the TempFolder
  // before the ScopedEnv: locals are destroyed in reverse order, so PATH is back to its old value
  // when this runs.
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value removes the variable for the duration of the scope. The old value is copied
  // before the change because the pointer from getenv may not survive a setenv.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    // Kept apart from old_ so that a variable that was set but empty is put back as empty, not
    // removed.
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Two guards on the same variable unwind correctly, since the inner one is destroyed first and
  // puts back the outer one's value.
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

void write_file(const std::string &path, const std::string &text, bool executable = false) {
  // The temporary stream is closed at the end of this statement, so a script is complete and no
  // longer open for writing when a test runs it.
  std::ofstream(path) << text;
  if (executable) chmod(path.c_str(), 0755);
}

// stat follows symbolic links, so a link to a folder counts as one; a missing path gives false.
bool is_folder(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

TEST(PlatformFolders, ExecutableFolderIsThisProgramsFolder) {
  std::string folder = emb_platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  EXPECT_EQ(std::string(self).rfind(folder, 0), 0u);
  // Together with the prefix test above, this proves that the folder is the program's direct
  // parent. For "/b/tests/run" and "/b/tests/" the search starts at index 9 and must find no
  // further slash.
  EXPECT_EQ(std::string(self).find('/', folder.size()), std::string::npos);
}

TEST(PlatformFolders, UserFolderFromEnvironmentIsCreated) {
  TempFolder temp;
  {
    // Three levels are missing below the temporary folder, so the whole chain has to be created
    // and not just the last part.
    std::string wanted = temp.path() + "/a/b/user";
    ScopedEnv user("EMB_USER_DIR", wanted.c_str());
    EXPECT_EQ(emb_platform::UserFolder(), wanted + "/");
    EXPECT_TRUE(is_folder(wanted));
  }
  {
    // EMB_USER_DIR is used as given, while the XDG_DATA_HOME and HOME fallbacks get an EMBEditor
    // folder of their own. Each block clears the variables that come earlier in that order,
    // because the environment the tests run in may have them set.
    ScopedEnv user("EMB_USER_DIR", nullptr);
    ScopedEnv data("XDG_DATA_HOME", (temp.path() + "/data").c_str());
    EXPECT_EQ(emb_platform::UserFolder(), temp.path() + "/data/EMBEditor/");
  }
  {
    ScopedEnv user("EMB_USER_DIR", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", temp.path().c_str());
    EXPECT_EQ(emb_platform::UserFolder(), temp.path() + "/.local/share/EMBEditor/");
  }
}

TEST(PlatformFolders, UserFolderThatCannotBeMadeIsEmpty) {
  TempFolder temp;
  std::string file = temp.path() + "/plain";
  write_file(file, "x");
  // The parent in this path is a regular file, so creating the folder fails whatever rights the
  // user has, root included.
  ScopedEnv user("EMB_USER_DIR", (file + "/user").c_str());
  EXPECT_EQ(emb_platform::UserFolder(), "");
}

TEST(PlatformFolders, DocumentsFolderFromUserDirsElseHome) {
  TempFolder temp;
  ScopedEnv home("HOME", temp.path().c_str());
  ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", (temp.path() + "/config").c_str());
  // The config folder does not exist yet, so there is no user-dirs.dirs to read and the home
  // folder is the answer.
  EXPECT_EQ(emb_platform::DocumentsFolder(), temp.path() + "/");

  ASSERT_TRUE(emb_platform::CreateFolders(temp.path() + "/config"));
  ASSERT_TRUE(emb_platform::CreateFolders(temp.path() + "/Dokumente"));
  // The file uses shell syntax: the comment line has to be skipped, the quotes removed and $HOME
  // replaced by the variable's value.
  write_file(temp.path() + "/config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(emb_platform::DocumentsFolder(), temp.path() + "/Dokumente/");

  // A folder that does not exist is not offered.
  write_file(temp.path() + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
  EXPECT_EQ(emb_platform::DocumentsFolder(), temp.path() + "/");
}

TEST(PlatformDialogs, ArgumentsKeepFileNamesWhole) {
  emb_platform::DialogRequest request;
  request.kind = emb_platform::DialogKind::save_file;
  request.title = "Save Library";
  // A shell would split this name or run parts of it. The expected vector holds it unchanged as
  // part of a single element.
  request.start_path = "/tmp/it's $(rm -rf ~); `x`.emb";
  request.patterns = {"*.emb", "*.emb_r"};
  // The argument style follows from the last part of the program's path, so a full path and a bare
  // name both work.
  std::vector<std::string> zenity = emb_platform::DialogArguments("/usr/bin/zenity", request);
  std::vector<std::string> expected = {"/usr/bin/zenity",
                                       "--file-selection",
                                       "--save",
                                       "--confirm-overwrite",
                                       "--title=Save Library",
                                       "--filename=" + request.start_path,
                                       "--file-filter=*.emb *.emb_r"};
  EXPECT_EQ(zenity, expected);

  request.kind = emb_platform::DialogKind::pick_folder;
  std::vector<std::string> kdialog = emb_platform::DialogArguments("kdialog", request);
  // The request still carries its patterns from the save case, but picking a folder has no use for
  // them and they do not appear.
  expected = {"kdialog", "--getexistingdirectory", request.start_path, "--title=Save Library"};
  EXPECT_EQ(kdialog, expected);
  // A program whose arguments are unknown gets an empty list, without even its own name in it.
  EXPECT_TRUE(emb_platform::DialogArguments("sh", request).empty());
}

// Text from outside (a file name as the start path, a title, a filter) never
// reaches a dialog program as an option of its own: a path beginning with
// '-' gets "./" in front, titles are attached to their option, and patterns
// that could be read as options or split a zenity filter are left out.
TEST(PlatformDialogs, OutsideTextNeverBecomesAnOption) {
  EXPECT_EQ(emb_platform::SafePathArgument("--help"), "./--help");
  EXPECT_EQ(emb_platform::SafePathArgument("-rf.emb"), "./-rf.emb");
  EXPECT_EQ(emb_platform::SafePathArgument("/home/u/-x.emb"), "/home/u/-x.emb");
  // Only a dash at the very start of the whole path matters; one that follows a slash cannot be
  // read as an option.
  EXPECT_EQ(emb_platform::SafePathArgument("a/-x"), "a/-x");
  EXPECT_EQ(emb_platform::SafePathArgument(""), "");

  emb_platform::DialogRequest request;
  request.kind = emb_platform::DialogKind::open_file;
  request.title = "--version";
  request.start_path = "--help";
  // Two of the six patterns survive, "*.emb" and "*.zip". One unusable entry does not discard the
  // others, and the order is kept.
  request.patterns = {"*.emb", "--multiple", "Evil | *", "*.a\n--x", "", "*.zip"};
  EXPECT_EQ(emb_platform::DialogArguments("zenity", request),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=--version", "--filename=./--help",
                                      "--file-filter=*.emb *.zip"}));
  EXPECT_EQ(emb_platform::DialogArguments("/usr/bin/kdialog", request),
            (std::vector<std::string>{"/usr/bin/kdialog", "--getopenfilename", "./--help", "*.emb *.zip",
                                      "--title=--version"}));
  // Only patterns that cannot be used: no filter at all.
  request.patterns = {"-x"};
  // The filter argument disappears completely instead of being passed as an empty one.
  EXPECT_EQ(emb_platform::DialogArguments("kdialog", request),
            (std::vector<std::string>{"kdialog", "--getopenfilename", "./--help", "--title=--version"}));
}

// Named filters: one zenity option each, one kdialog filter line each; a
// name that could be read as an option or split the filter is left out.
TEST(PlatformDialogs, NamedFiltersBecomeTheProgramsChoices) {
  emb_platform::DialogRequest request;
  request.start_path = "/tmp";
  // Plain patterns are dropped as soon as named filters are given, so "*.ignored" shows up in
  // neither result.
  request.patterns = {"*.ignored"};
  // The last three entries vanish for different reasons: a name that starts with a dash, a name
  // that contains the bar, and a pattern list with nothing usable left.
  request.filters = {{"Image Files (*.png; *.jpg)", {"*.png", "*.jpg"}},
                     {"PNG Files (*.png)", {"*.png"}},
                     {"--evil", {"*.x"}},
                     {"Split | it", {"*.y"}},
                     {"Nothing usable", {"-z"}}};
  EXPECT_EQ(emb_platform::DialogArguments("zenity", request),
            (std::vector<std::string>{"zenity", "--file-selection", "--filename=/tmp",
                                      "--file-filter=Image Files (*.png; *.jpg) | *.png *.jpg",
                                      "--file-filter=PNG Files (*.png) | *.png"}));
  // kdialog wants the patterns before the name, the reverse of zenity, and takes all filters as
  // one argument with line breaks between them.
  EXPECT_EQ(emb_platform::DialogArguments("kdialog", request),
            (std::vector<std::string>{"kdialog", "--getopenfilename", "/tmp",
                                      "*.png *.jpg|Image Files (*.png; *.jpg)\n*.png|PNG Files (*.png)"}));
}

TEST(PlatformDialogs, HookAnswersInPlaceOfAProgram) {
  std::vector<emb_platform::DialogKind> seen;
  // The hook is held globally and captures a local vector by reference, so it has to be removed
  // before the test ends.
  emb_platform::SetDialogHook([&](const emb_platform::DialogRequest &r) {
    seen.push_back(r.kind);
    emb_platform::DialogResult result;
    result.chosen = r.kind != emb_platform::DialogKind::save_file;
    if (result.chosen) result.path = "/chosen";
    return result;
  });
  emb_platform::DialogRequest request;
  // A default request is not a save request, so the hook answers this one with a path and cancels
  // the next.
  EXPECT_TRUE(emb_platform::ShowFileDialog(request).chosen);
  request.kind = emb_platform::DialogKind::save_file;
  EXPECT_FALSE(emb_platform::ShowFileDialog(request).chosen);
  emb_platform::SetDialogHook(nullptr);
  EXPECT_EQ(seen.size(), 2u);
}

// A stand-in zenity on PATH: it writes its arguments one per line to a file
// and answers with a path (exit 0) or cancels (exit 1), so the real spawn,
// pipe and exit-status paths run.
TEST(PlatformDialogs, RunsDialogProgramFromPath) {
  TempFolder temp;
  std::string log = temp.path() + "/args";
  write_file(temp.path() + "/zenity",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log +
                 "'; done\ncase \"$*\" in *cancel*) exit 1;; esac\nprintf '/picked/file name.emb\\n'\n",
             true);
  ScopedEnv path("PATH", (temp.path() + ":/usr/bin:/bin").c_str());
  ScopedEnv display("DISPLAY", ":99");
  emb_platform::DialogRequest request;
  // If a shell ever interpreted the title, the part after the semicolon would create the file that
  // is checked for below.
  request.title = "Open; touch " + temp.path() + "/pwned";
  emb_platform::DialogResult result = emb_platform::ShowFileDialog(request);
  EXPECT_TRUE(result.chosen);
  // The line break that ends the program's output is removed, while the blank inside the name
  // stays.
  EXPECT_EQ(result.path, "/picked/file name.emb");
  EXPECT_FALSE(access((temp.path() + "/pwned").c_str(), F_OK) == 0);

  // The script looks for this word anywhere in its arguments and then exits with 1 without
  // printing a path.
  request.title = "cancel";
  EXPECT_FALSE(emb_platform::ShowFileDialog(request).chosen);

  std::ifstream args(log);
  std::string first;
  std::getline(args, first);
  // The log is only ever appended to, so its first line comes from the first of the two runs.
  EXPECT_EQ(first, "--file-selection");
}

// The same stand-in with every argument on its own line: the arguments reach
// the program in the order DialogArguments gives, a start path that looks
// like an option made a path.
TEST(PlatformDialogs, TheProgramGetsTheArgumentsInOrder) {
  TempFolder temp;
  const std::string log = temp.path() + "/args";
  write_file(temp.path() + "/zenity",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\nprintf '/picked\\n'\n",
             true);
  ScopedEnv path("PATH", temp.path().c_str());
  ScopedEnv display("DISPLAY", ":99");
  emb_platform::DialogRequest request;
  request.kind = emb_platform::DialogKind::save_file;
  request.title = "-Save $(x)";
  request.start_path = "-library.emb";
  request.patterns = {"*.emb"};
  std::vector<std::string> problems;
  emb_platform::SetDialogProblemHook([&](const std::string &problem) { problems.push_back(problem); });
  const emb_platform::DialogResult result = emb_platform::ShowFileDialog(request);
  emb_platform::SetDialogProblemHook(nullptr);
  EXPECT_TRUE(result.chosen);
  EXPECT_EQ(result.path, "/picked");
  // A dialog that ran and answered must not be reported as a problem.
  EXPECT_TRUE(problems.empty());
  std::ifstream in(log);
  std::vector<std::string> seen;
  // One line per argument is a faithful record here because none of these arguments contains a
  // line break.
  for (std::string line; std::getline(in, line);) seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=-Save $(x)",
                                            "--filename=./-library.emb", "--file-filter=*.emb"}));
}

// With a display but no dialog program on PATH the dialog cancels and the
// problem hook is told what to install.
TEST(PlatformDialogs, NoDialogProgramTellsWhatToInstall) {
  TempFolder temp;
  ScopedEnv path("PATH", temp.path().c_str());
  ScopedEnv display("DISPLAY", ":99");
  std::vector<std::string> problems;
  emb_platform::SetDialogProblemHook([&](const std::string &problem) { problems.push_back(problem); });
  testing::internal::CaptureStderr();
  const bool chosen = emb_platform::ShowFileDialog({}).chosen;
  const std::string err = testing::internal::GetCapturedStderr();
  // The hook is removed before the ASSERT below, which returns from the test on failure and would
  // leave the hook holding a reference to a dead vector.
  emb_platform::SetDialogProblemHook(nullptr);
  EXPECT_FALSE(chosen);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("zenity"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("apt install zenity"), std::string::npos) << problems[0];
  // The same text goes to stderr and to the hook, so it is seen even where no hook is set.
  EXPECT_NE(err.find(problems[0]), std::string::npos);
}

TEST(PlatformDialogs, NoDisplayCancels) {
  // Either variable can stand for a usable display, so both have to be gone for this case.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  EXPECT_FALSE(emb_platform::ShowFileDialog({}).chosen);
}

TEST(PlatformLinks, OnlyHttpAndHttpsAreOpened) {
  // The scheme is matched without regard to case. A link with no host after the slashes is
  // refused, and so is one with a blank or line break anywhere in it, even if the scheme is right.
  struct Case {
    const char *link;
    bool openable;
  } cases[] = {
      {"https://example.org/docs", true},
      {"http://example.org", true},
      {"HTTPS://Example.org/a?b=c", true},
      {"https://", false},
      {"https:///path", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n--x", false},
      {"", false},
  };
  std::vector<std::vector<std::string>> started;
  // The hook stands in for starting a program, so no browser opens. It answers true each time,
  // which leaves the link check alone to decide what OpenLink returns.
  emb_platform::SetSpawnHook([&](const std::vector<std::string> &a) {
    started.push_back(a);
    return true;
  });
  for (const Case &c : cases) {
    EXPECT_EQ(emb_platform::IsOpenableLink(c.link), c.openable) << c.link;
    EXPECT_EQ(emb_platform::OpenLink(c.link), c.openable) << c.link;
  }
  emb_platform::SetSpawnHook(nullptr);
  // Three rows are openable, so exactly three starts prove that the refused links never reach the
  // spawn step.
  ASSERT_EQ(started.size(), 3u);
  std::vector<std::string> first = {"xdg-open", "https://example.org/docs"};
  EXPECT_EQ(started[0], first);
}

TEST(PlatformThreads, NamesAreSetAndCut) {
  std::string in_thread;
  // The name is set on a worker so that the test program's main thread keeps its own. The result
  // is read after join, which makes the shared string free of a race.
  std::thread worker([&] {
    emb_platform::SetThreadName("file job thread with a long name");
    in_thread = emb_platform::GetThreadName();
  });
  worker.join();
  // Linux keeps 15 characters of a thread name, and "file job thread" is exactly the first 15 of
  // the longer text.
  EXPECT_EQ(in_thread, "file job thread");
  EXPECT_GE(emb_platform::LogicalProcessorCount(), 1u);
  EXPECT_NE(emb_platform::CurrentThreadId(), 0u);
}

TEST(PlatformClock, MonotonicAndInStep) {
  uint64_t a = emb_platform::MonotonicMicros();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  uint64_t b = emb_platform::MonotonicMicros();
  // sleep_for waits at least the time asked for and may take longer on a busy machine, so there is
  // a lower bound only.
  EXPECT_GE(b - a, 5000u);
  // Both clocks have to count from the same start: b / 1000 is b in milliseconds. The subtraction
  // is unsigned, so a millisecond clock that lags behind wraps to a huge number and fails the
  // check too.
  EXPECT_LE(emb_platform::MonotonicMillis() - b / 1000, 1000u);
}

TEST(PlatformFiles, DiskSpaceAndIdentity) {
  TempFolder temp;
  EXPECT_GT(emb_platform::FreeDiskSpace(temp.path()), 0);
  // A path that cannot be queried gives -1, which keeps it distinct from a full disk with 0 bytes
  // free.
  EXPECT_EQ(emb_platform::FreeDiskSpace(temp.path() + "/missing"), -1);

  std::string a = temp.path() + "/a", b = temp.path() + "/b", link = temp.path() + "/hard";
  write_file(a, "hello");
  // Same text and same length as the first file, so neither size nor content can pass for identity
  // in the comparisons below.
  write_file(b, "hello");
  // A hard link is a second name for the same file. The leading colons are needed because the
  // local string link hides the system function.
  ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
  emb_platform::FileIdentity id;
  ASSERT_TRUE(emb_platform::GetFileIdentity(a, &id));
  EXPECT_EQ(id.size, 5u);
  EXPECT_TRUE(emb_platform::SameFile(a, link));
  // The spelling of the path differs but leads to the same file, so comparing the strings would
  // not be enough.
  EXPECT_TRUE(emb_platform::SameFile(a, temp.path() + "/./a"));
  EXPECT_FALSE(emb_platform::SameFile(a, b));
  EXPECT_FALSE(emb_platform::SameFile(a, temp.path() + "/missing"));
  EXPECT_FALSE(emb_platform::GetFileIdentity(temp.path() + "/missing", &id));
}

TEST(PlatformDialogs, ErrorsGoToStderrAndTheHook) {
  std::vector<std::string> seen;
  // The hook comes in addition to stderr and not in its place: the single ShowError call below has
  // to show up in both.
  emb_platform::SetErrorHook(
      [&](const std::string &title, const std::string &message) { seen.push_back(title + "|" + message); });
  testing::internal::CaptureStderr();
  emb_platform::ShowError("Emberloom Editor", "no GPU");
  std::string err = testing::internal::GetCapturedStderr();
  emb_platform::SetErrorHook(nullptr);
  EXPECT_EQ(err, "Emberloom Editor: no GPU\n");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Emberloom Editor|no GPU");
}

// The clipboard needs a window on a display (run under xvfb-run).
TEST(PlatformClipboard, TextRoundTripsThroughTheWindow) {
  const char *display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as none, and the checks run left to right, so GLFW is not started at
  // all without a display name.
  if (!display || !display[0] || glfwInit() != GLFW_TRUE) GTEST_SKIP() << "no display; run under xvfb-run";
  // Only the clipboard is needed, so the window gets no OpenGL context and stays hidden.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow *window = glfwCreateWindow(64, 64, "clipboard", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  emb_platform::SetClipboardText(window, "emitter: \xC3\xA9t\xC3\xA9 \"quoted\"");
  // Multi-byte UTF-8 characters and quotation marks have to come back byte for byte.
  EXPECT_EQ(emb_platform::GetClipboardText(window), "emitter: \xC3\xA9t\xC3\xA9 \"quoted\"");
  // Without a window the answer is an empty string.
  EXPECT_EQ(emb_platform::GetClipboardText(nullptr), "");
  glfwDestroyWindow(window);
  glfwTerminate();
}

// The crash notice's folder action: the report's folder, absolute, opened
// without a shell; a file name that looks like an option stays a path.
TEST(RevealInExplorer, OpensTheFileFolderAsAnAbsolutePath) {
  std::vector<std::vector<std::string>> started;
  emb_platform::SetSpawnHook([&](const std::vector<std::string> &a) {
    started.push_back(a);
    return true;
  });
  EXPECT_FALSE(emb_platform::RevealInExplorer(""));
  // None of these files exists. The folder comes from the text of the path alone, by dropping what
  // follows the last slash.
  EXPECT_TRUE(emb_platform::RevealInExplorer("/home/u/crashes/EMBEditor-1-20260101-000000.zip"));
  EXPECT_TRUE(emb_platform::RevealInExplorer("--help"));
  EXPECT_TRUE(emb_platform::RevealInExplorer("crashes/$(reboot); x.zip"));
  emb_platform::SetSpawnHook(nullptr);
  // Four calls but three starts: the refused one returns before anything is spawned.
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "/home/u/crashes/"}));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The root folder already ends in a slash, so adding another would give "//".
  const std::string here = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/");
  // "--help" has no folder part, so the working folder is opened and the option-like name never
  // reaches xdg-open.
  EXPECT_EQ(started[1], (std::vector<std::string>{"xdg-open", here}));
  // The shell characters sit in the file name, which is cut off; only "crashes/" is joined to the
  // working folder.
  EXPECT_EQ(started[2], (std::vector<std::string>{"xdg-open", here + "crashes/"}));
}
