// The crash handler, exercised in child processes (death tests): a write to
// a bad address, abort, an uncaught exception and two threads crashing at
// once each end with exit code 3 and leave one report with the right lines.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_handler.h"

using namespace emb_platform;

namespace {

// The death tests fork a child that installs the handler and usually crashes, while the parent
// judges its exit code and stderr and then reads what it left on disk. Parent and child meet in
// user_folder_, which SetUp creates before the fork so that both know the path. Files lists the
// crash folder by suffix, and Report expects a single .txt in it, so a test that crashes several
// children calls TearDown and SetUp between them. The tests near the end call the naming, stack
// and formatting functions directly, without a crash.
class CrashHandlerTest : public ::testing::Test {
 protected:
  // Runs in the parent before any child exists, so the child inherits both the folder's path and
  // the changed environment.
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/emb_crash_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The trailing slash matters: tests append file names straight to user_folder_.
    user_folder_ = std::string(pattern) + "/";
    // No message box in the children, whatever display the tests run under.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  // rmdir takes only empty folders, so the files go first and the user folder last. Only the crash
  // folder is emptied here; a test that writes a script or log directly into user_folder_ has to
  // unlink it itself, or the last rmdir fails and the folder stays behind.
  void TearDown() override {
    std::string command_free_cleanup = CrashFolder(user_folder_);
    for (const std::string &f : Files("")) unlink((command_free_cleanup + f).c_str());
    rmdir(command_free_cleanup.c_str());
    rmdir(user_folder_.c_str());
  }
  // Gives bare names in whatever order readdir returns them. A folder that cannot be opened gives
  // an empty list, the same as an empty one, which lets a test poll for the first report before
  // the folder exists.
  std::vector<std::string> Files(const std::string &suffix) const {
    std::vector<std::string> names;
    if (DIR *dir = opendir(CrashFolder(user_folder_).c_str())) {
      while (dirent *e = readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // The length is tested first because n.size() - suffix.size() is unsigned and would wrap
        // for a shorter name, making compare throw. For "a.dmp" and ".dmp" the comparison starts
        // at 5 - 4 = 1.
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
          names.push_back(n);
      }
      closedir(dir);
    }
    return names;
  }
  std::string Report() const {
    std::vector<std::string> reports = Files(".txt");
    // A wrong count is recorded but does not stop the test, since ASSERT macros cannot be used in
    // a function that returns a value. With no report the result is empty and the caller's
    // searches fail in turn; with several, the first one listed is read.
    EXPECT_EQ(reports.size(), 1u);
    if (reports.empty()) return {};
    // Binary mode hands over the CR LF pairs unchanged, and the callers search for them literally.
    std::ifstream in(CrashFolder(user_folder_) + reports[0], std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string user_folder_;
};

std::string ProgramName() {
  char path[4096];
  // readlink writes no terminator, so one byte is held back for the zero stored below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Address 0x10 lies in the lowest page, which is normally unmapped, so the store raises SIGSEGV
// with 0x10 as the fault address. The expected "Access: write to 0x10" line quotes that number.
void WriteToBadAddress() {
  // The address passes through a volatile so the optimiser cannot see (and
  // warn about) the bad write it is meant to make.
  volatile uintptr_t address = 0x10;
  volatile int *p = reinterpret_cast<volatile int *>(address);
  *p = 1;
}

TEST_F(CrashHandlerTest, WriteToABadAddressGivesAnAccessViolationReport) {
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "Alpha 39");
        SetCrashReportGpu("lavapipe");
        WriteToBadAddress();
      },
      ::testing::ExitedWithCode(3), "crash report was saved");
  std::string report = Report();
  // rfind with start position 0 can match only at index 0, so this is a "starts with" test; the
  // same form is used for the dump names.
  EXPECT_EQ(report.rfind("EMBEditor crash report\r\n", 0), 0u);
  EXPECT_NE(report.find("\r\nVersion: Alpha 39\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nOS: Linux "), std::string::npos);
  EXPECT_NE(report.find("\r\nGPU: lavapipe\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nException: 0xc0000005 (ACCESS_VIOLATION)\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nAccess: write to 0x10\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nAddress: 0x"), std::string::npos);
  // The faulting instruction lies in this test program.
  EXPECT_NE(report.find("\r\nModule: " + ProgramName() + "+0x"), std::string::npos) << report;
  std::vector<std::string> dumps = Files(".dmp");
  ASSERT_EQ(dumps.size(), 1u);
  // The version becomes part of the file name with its space turned into an underscore, while the
  // Version line in the report keeps "Alpha 39" as given.
  EXPECT_EQ(dumps[0].rfind("EMBEditor-Alpha_39-", 0), 0u);
  EXPECT_NE(report.find("Minidump: " + CrashFolder(user_folder_) + dumps[0]), std::string::npos);
  std::ifstream dump(CrashFolder(user_folder_) + dumps[0]);
  std::stringstream s;
  s << dump.rdbuf();
  // Signal 11 is SIGSEGV on Linux, and rip is the x86-64 instruction pointer, so these checks hold
  // for that architecture only.
  EXPECT_NE(s.str().find("signal 11"), std::string::npos);
  EXPECT_NE(s.str().find("rip 0x"), std::string::npos);
  EXPECT_NE(s.str().find("memory map:"), std::string::npos);
}

TEST_F(CrashHandlerTest, AbortAndTerminateGiveTheAbortCode) {
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        abort();
      },
      ::testing::ExitedWithCode(3), "");
  std::string report = Report();
  EXPECT_NE(report.find("Exception: 0xe0000001 (ABORT/TERMINATE (no SEH exception))\r\n"), std::string::npos);
  EXPECT_NE(report.find("Address: n/a - see the dump's call stack\r\n"), std::string::npos);
  // An abort has no faulting address, so the Access line has to be missing altogether rather than
  // filled with a placeholder.
  EXPECT_EQ(report.find("Access:"), std::string::npos);
  TearDown();
  SetUp();
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        std::thread([] { throw std::runtime_error("uncaught"); }).join();
      },
      ::testing::ExitedWithCode(3), "");
  // An exception that leaves a thread's function ends in std::terminate, which has to give the
  // same code as the plain abort above.
  EXPECT_NE(Report().find("Exception: 0xe0000001"), std::string::npos);
}

// The load faults while the argument is being evaluated, so printf is never entered and nothing is
// printed.
void ReadFromBadAddress() {
  volatile uintptr_t address = 0x10;
  volatile int *p = reinterpret_cast<volatile int *>(address);
  std::printf("%d", *p);
}

// The call stores a return address and then faults fetching the instruction at 0x10. The
// instruction pointer itself is then outside any mapped file, which is why this case expects no
// Module line.
void JumpToBadAddress() {
  volatile uintptr_t address = 0x10;
  reinterpret_cast<void (*)()>(uintptr_t(address))();
}

// A page of a file mapped past the file's end: the access is a bus error,
// not a page fault with a read or write kind.
void TouchPastTheEndOfAFile() {
  char name[] = "/tmp/emb_crash_bus_XXXXXX";
  // mkstemp leaves a file of length 0, so the whole mapped page lies beyond its end and the first
  // read raises SIGBUS.
  int fd = mkstemp(name);
  // The name is removed at once because the process dies in this function and gets no later
  // chance; the open descriptor keeps the file itself alive.
  unlink(name);
  volatile char *page = static_cast<volatile char *>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  std::printf("%d", page[0]);
}

TEST_F(CrashHandlerTest, TheAccessLineNamesTheKindOfAccess) {
  struct Case {
    const char *name;
    void (*crash)();
    // The bus error row stops after "0x" because mmap chooses the page's address.
    const char *line;
    bool module;  // the faulting instruction lies in a file's mapping
  } cases[] = {
      {"read", ReadFromBadAddress, "\r\nAccess: read from 0x10\r\n", true},
      {"write", WriteToBadAddress, "\r\nAccess: write to 0x10\r\n", true},
      {"execute", JumpToBadAddress, "\r\nAccess: execute at 0x10\r\n", false},
      {"bus error", TouchPastTheEndOfAFile, "\r\nAccess: unknown at 0x", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          InstallCrashHandler(user_folder_, "1.0");
          c.crash();
        },
        ::testing::ExitedWithCode(3), "crash report was saved");
    const std::string report = Report();
    EXPECT_NE(report.find("\r\nException: 0xc0000005 (ACCESS_VIOLATION)\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    // Two booleans are compared, so a false entry demands that the Module line is absent instead
    // of merely not asking for it.
    EXPECT_EQ(report.find("\r\nModule: ") != std::string::npos, c.module) << report;
    if (!c.module) {
      // No unwinding from outside the code: the return address stands in.
      std::ifstream dump(CrashFolder(user_folder_) + Files(".dmp").at(0));
      std::stringstream text;
      text << dump.rdbuf();
      EXPECT_NE(text.str().find("\nreturn address at the stack pointer: 0x"), std::string::npos) << text.str();
    }
    // After the last case this leaves a new folder for the framework's own TearDown to remove.
    TearDown();
    SetUp();
  }
}

// The names carry the local time: with the zone 13 hours east of UTC the
// stamp is the UTC time of the crash plus 13 hours.
TEST_F(CrashHandlerTest, FileNamesCarryTheLocalTime) {
  // The child's crash lies between this reading and the one after it, which bounds a second the
  // parent cannot know exactly.
  const time_t before = time(nullptr);
  // POSIX zone strings count hours west of UTC as positive, so "-13" means 13 hours east. The
  // variable is set in the child alone and leaves the parent's zone as it was.
  EXPECT_EXIT(
      {
        setenv("TZ", "EMB-13", 1);
        InstallCrashHandler(user_folder_, "1.0");
        WriteToBadAddress();
      },
      ::testing::ExitedWithCode(3), "");
  const time_t after = time(nullptr);
  std::vector<std::string> dumps = Files(".dmp");
  ASSERT_EQ(dumps.size(), 1u);
  const std::string prefix = "EMBEditor-1_0-";
  ASSERT_EQ(dumps[0].rfind(prefix, 0), 0u) << dumps[0];
  struct tm stamp {};
  ASSERT_NE(strptime(dumps[0].c_str() + prefix.size(), "%Y%m%d-%H%M%S", &stamp), nullptr) << dumps[0];
  // timegm reads the fields as UTC, so a local stamp comes out ahead of the real time by the
  // zone's offset. A crash at 20:00 UTC is stamped 09:00 the next day, which reads as 13 * 3600 =
  // 46800 seconds more.
  const time_t local = timegm(&stamp);
  EXPECT_GE(local, before + 13 * 3600);
  EXPECT_LE(local, after + 13 * 3600);
  // Dump and report share one stem: replacing the last four characters of the dump's name has to
  // give the only .txt in the folder.
  EXPECT_EQ(Files(".txt"), std::vector<std::string>{dumps[0].substr(0, dumps[0].size() - 4) + ".txt"});
}

// The hours of the next 400 days at which the handler's local time and
// localtime_r disagree.
int LocalTimesThatDiffer() {
  const time_t now = time(nullptr);
  int wrong = 0;
  // A step of one hour and 7 seconds makes the samples drift through the minutes and seconds
  // instead of meeting the same point of every hour. 400 days give 9582 samples and span a full
  // year of clock changes.
  for (time_t t = now; t < now + 400 * 86400; t += 3607) {
    struct tm expected {};
    struct tm seen {};
    localtime_r(&t, &expected);
    CrashLocalTime(int64_t(t), &seen);
    // The whole chain of comparisons is one boolean, so a sample adds at most 1 however many
    // fields differ. Only the six fields that make up a file name's stamp are compared.
    wrong += expected.tm_year != seen.tm_year || expected.tm_mon != seen.tm_mon || expected.tm_mday != seen.tm_mday ||
             expected.tm_hour != seen.tm_hour || expected.tm_min != seen.tm_min || expected.tm_sec != seen.tm_sec;
  }
  return wrong;
}

// Daylight saving: the handler's local time agrees with localtime_r across
// the changes of the next year, without calling it.
TEST_F(CrashHandlerTest, LocalTimeFollowsDaylightSaving) {
  // The rule starts summer time on the last Sunday of March at the default 02:00 and ends it on
  // the last Sunday of October at 03:00. No crash happens here: the child reports its finding
  // through exit code 0 or 1.
  EXPECT_EXIT(
      {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        InstallCrashHandler(user_folder_, "1.0");
        std::exit(LocalTimesThatDiffer() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The names expected here have no program prefix, which holds because this file calls
// InstallCrashHandler only inside death-test children. Installing it in the parent process would
// break this test.
TEST(CrashFileNames, StampAndSuffixCutToTheBuffer) {
  struct tm local {};
  // struct tm counts years from 1900 and months from 0, so these fields mean 2 January 2026,
  // 03:04:05.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  char name[64];
  BuildCrashFileName(name, sizeof name, local, ".dmp");
  EXPECT_STREQ(name, "20260102-030405.dmp");  // no prefix before installation
  char small[10];
  BuildCrashFileName(small, sizeof small, local, ".txt");
  // Ten bytes hold nine characters and the terminator; the rest of the stamp and the suffix are
  // dropped.
  EXPECT_STREQ(small, "20260102-");
}

// A crash on another thread after the first crash's files are written ends
// the process at once, without waiting for the first one's message box.
TEST_F(CrashHandlerTest, ASecondCrashAfterTheReportEndsAtOnce) {
  const std::string script = user_folder_ + "slow_box.sh";
  {
    // The inner block closes the stream before the script is started. That flushes the text, and
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream out(script);
    // The script lets go of the inherited stdout and stderr before it sleeps, so it holds neither
    // open if it outlives the crashed process.
    out << "#!/bin/sh\nexec >/dev/null 2>&1\nsleep 20\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        SetCrashMessageProgram(script.c_str());
        std::thread second([this] {
          while (Files(".txt").empty()) usleep(10000);
          // The .txt has only just appeared at this point; the pause gives the first crash time to
          // finish its files and reach the message program.
          usleep(200000);
          WriteToBadAddress();
        });
        WriteToBadAddress();
      },
      ::testing::ExitedWithCode(3), "");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The limit sits below the script's 20 seconds of sleep, so a run that waited for the script
  // cannot pass.
  EXPECT_LT(seconds, 15.0) << "the second crash waited for the first one's message box";
  EXPECT_NE(Report().find("\r\nMinidump: "), std::string::npos);
  unlink(script.c_str());
}

TEST_F(CrashHandlerTest, TwoCrashingThreadsLeaveOneReport) {
  // Neither join is meant to return, because the process ends inside the handler; a child that got
  // past them would fail the death test.
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        std::thread a(WriteToBadAddress);
        std::thread b(WriteToBadAddress);
        a.join();
        b.join();
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(Files(".txt").size(), 1u);
  EXPECT_EQ(Files(".dmp").size(), 1u);
}

TEST_F(CrashHandlerTest, WithoutACrashFolderNothingIsWrittenAndTheCodeStays) {
  // No folder can be created in /proc, not even by root, so the failure does not depend on who
  // runs the tests.
  EXPECT_EXIT(
      {
        InstallCrashHandler("/proc/no_such_folder/", "1.0");
        WriteToBadAddress();
      },
      ::testing::ExitedWithCode(3), "could not be saved");
}

// Deep enough recursion to run any thread out of stack; the volatile buffer
// keeps each frame large and real, and the volatile limit (never reached)
// keeps the compiler from calling the recursion endless.
volatile int g_recursion_limit = 1 << 30;
int Recurse(int depth) {
  volatile char frame[1024];
  frame[depth % 1024] = char(depth);
  if (depth >= g_recursion_limit) return frame[0];
  // The addition after the call keeps this from being a tail call, which could run in a single
  // frame and never use up the stack.
  return Recurse(depth + 1) + frame[0];
}

TEST_F(CrashHandlerTest, StackOverflowOnAnEditorThreadStillLeavesAReport) {
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        std::thread worker([] {
          // A signal handler normally runs on the stack of the faulting thread, which has no room
          // left here. The alternate stack belongs to one thread only, so it must be set from
          // inside the worker and before the recursion.
          InstallCrashStackForThread();
          Recurse(0);
        });
        worker.join();
      },
      ::testing::ExitedWithCode(3), "crash report was saved");
  std::string report = Report();
  EXPECT_NE(report.find("Exception: 0xc00000fd (STACK_OVERFLOW)\r\n"), std::string::npos) << report;
}

TEST_F(CrashHandlerTest, TheMessageNamesTheDumpAndIsWaitedFor) {
  const std::string script = user_folder_ + "box.sh", seen = user_folder_ + "box.txt";
  {
    std::ofstream out(script);
    // The script sleeps before it writes its arguments. If the handler ended the process without
    // waiting, the parent would find no box.txt yet and args would be empty.
    out << "#!/bin/sh\nsleep 0.2\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << seen << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        SetCrashMessageProgram(script.c_str());
        WriteToBadAddress();
      },
      ::testing::ExitedWithCode(3), "");
  std::ifstream in(seen);
  std::stringstream s;
  s << in.rdbuf();
  const std::string args = s.str();
  EXPECT_EQ(args.rfind("--error\n--title=EMBEditor\n--no-markup\n--text=EMBEditor has crashed and needs to close.", 0),
            0u)
      << args;
  std::vector<std::string> dumps = Files(".dmp");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_NE(args.find("A crash report was saved to:\n" + CrashFolder(user_folder_) + dumps[0]), std::string::npos);
  unlink(script.c_str());
  unlink(seen.c_str());
}

TEST(CrashThreadStack, AThreadGetsItsOwnStackOnceAndReleasesItAtItsEnd) {
  for (int round = 0; round < 3; ++round) {
    std::thread([] {
      EXPECT_TRUE(InstallCrashStackForThread());
      // With a null first argument sigaltstack changes nothing and only reports the calling
      // thread's current setting.
      stack_t current{};
      ASSERT_EQ(sigaltstack(nullptr, &current), 0);
      EXPECT_FALSE(current.ss_flags & SS_DISABLE);
      EXPECT_GE(current.ss_size, size_t(16 * 1024));
      // Asking a second time on the same thread has to succeed as well.
      EXPECT_TRUE(InstallCrashStackForThread());
    }).join();
  }
}

TEST(CrashGpuLine, FormatsTheDeviceAndDriver) {
  // Vulkan 1.3.255 as the packed version word.
  const uint32_t api = (1u << 22) | (3u << 12) | 255u;
  // Four hex digits are a minimum and not a limit: device 0 is padded to 0x0000, while vendor
  // 0x10005 keeps its five digits.
  EXPECT_EQ(FormatCrashGpu("llvmpipe (LLVM 15.0.6, 256 bits)", 0x10005, 0, api, "llvmpipe", "Mesa 25.0.7", 1),
            "llvmpipe (LLVM 15.0.6, 256 bits) | vendor 0x10005 device 0x0000 | Vulkan 1.3.255 | driver llvmpipe "
            "Mesa 25.0.7 (raw 1)");
  EXPECT_LE(FormatCrashGpu(std::string(400, 'x').c_str(), 1, 2, api, "d", "i", 3).size(), 255u);
  // Null strings print as nothing, but the separators around them stay, hence the three blanks
  // after "driver".
  EXPECT_EQ(FormatCrashGpu(nullptr, 0x10DE, 0x2684, 0, nullptr, nullptr, 0),
            " | vendor 0x10DE device 0x2684 | Vulkan 0.0.0 | driver   (raw 0)");
}

TEST(CrashCodes, Names) {
  EXPECT_STREQ(CrashCodeName(0x1), "UNKNOWN");
  EXPECT_STREQ(CrashCodeName(kCrashIntDivideByZero), "INT_DIVIDE_BY_ZERO");
  EXPECT_STREQ(CrashCodeName(kCrashIllegalInstruction), "ILLEGAL_INSTRUCTION");
}

}  // namespace
