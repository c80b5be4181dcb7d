// The crash handler, exercised in child processes (death tests): a write to
// a bad address, abort, an uncaught exception and two threads crashing at
// once each end with exit code 3 and leave one report with the right lines.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_handler.h"

using namespace emb_platform;

namespace {

class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/emb_crash_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    user_folder_ = std::string(pattern) + "/";
    // No message box in the children, whatever display the tests run under.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    std::string command_free_cleanup = CrashFolder(user_folder_);
    for (const std::string &f : Files("")) unlink((command_free_cleanup + f).c_str());
    rmdir(command_free_cleanup.c_str());
    rmdir(user_folder_.c_str());
  }
  std::vector<std::string> Files(const std::string &suffix) const {
    std::vector<std::string> names;
    if (DIR *dir = opendir(CrashFolder(user_folder_).c_str())) {
      while (dirent *e = readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
          names.push_back(n);
      }
      closedir(dir);
    }
    return names;
  }
  std::string Report() const {
    std::vector<std::string> reports = Files(".txt");
    EXPECT_EQ(reports.size(), 1u);
    if (reports.empty()) return {};
    std::ifstream in(CrashFolder(user_folder_) + reports[0], std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string user_folder_;
};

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
  EXPECT_EQ(report.rfind("EMBEditor crash report\r\n", 0), 0u);
  EXPECT_NE(report.find("\r\nVersion: Alpha 39\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nOS: Linux "), std::string::npos);
  EXPECT_NE(report.find("\r\nGPU: lavapipe\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nException: 0xc0000005 (ACCESS_VIOLATION)\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nAccess: write to 0x10\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nAddress: 0x"), std::string::npos);
  std::vector<std::string> dumps = Files(".dmp");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].rfind("EMBEditor-Alpha_39-", 0), 0u);
  EXPECT_NE(report.find("Minidump: " + CrashFolder(user_folder_) + dumps[0]), std::string::npos);
  std::ifstream dump(CrashFolder(user_folder_) + dumps[0]);
  std::stringstream s;
  s << dump.rdbuf();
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
  EXPECT_EQ(report.find("Access:"), std::string::npos);
  TearDown();
  SetUp();
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        std::thread([] { throw std::runtime_error("uncaught"); }).join();
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_NE(Report().find("Exception: 0xe0000001"), std::string::npos);
}

TEST_F(CrashHandlerTest, TwoCrashingThreadsLeaveOneReport) {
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
  return Recurse(depth + 1) + frame[0];
}

TEST_F(CrashHandlerTest, StackOverflowOnAnEditorThreadStillLeavesAReport) {
  EXPECT_EXIT(
      {
        InstallCrashHandler(user_folder_, "1.0");
        std::thread worker([] {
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
      stack_t current{};
      ASSERT_EQ(sigaltstack(nullptr, &current), 0);
      EXPECT_FALSE(current.ss_flags & SS_DISABLE);
      EXPECT_GE(current.ss_size, size_t(16 * 1024));
      EXPECT_TRUE(InstallCrashStackForThread());
    }).join();
  }
}

TEST(CrashGpuLine, FormatsTheDeviceAndDriver) {
  // Vulkan 1.3.255 as the packed version word.
  const uint32_t api = (1u << 22) | (3u << 12) | 255u;
  EXPECT_EQ(FormatCrashGpu("llvmpipe (LLVM 15.0.6, 256 bits)", 0x10005, 0, api, "llvmpipe", "Mesa 25.0.7", 1),
            "llvmpipe (LLVM 15.0.6, 256 bits) | vendor 0x10005 device 0x0000 | Vulkan 1.3.255 | driver llvmpipe "
            "Mesa 25.0.7 (raw 1)");
  EXPECT_LE(FormatCrashGpu(std::string(400, 'x').c_str(), 1, 2, api, "d", "i", 3).size(), 255u);
  EXPECT_EQ(FormatCrashGpu(nullptr, 0x10DE, 0x2684, 0, nullptr, nullptr, 0),
            " | vendor 0x10DE device 0x2684 | Vulkan 0.0.0 | driver   (raw 0)");
}

TEST(CrashCodes, Names) {
  EXPECT_STREQ(CrashCodeName(0x1), "UNKNOWN");
  EXPECT_STREQ(CrashCodeName(kCrashIntDivideByZero), "INT_DIVIDE_BY_ZERO");
  EXPECT_STREQ(CrashCodeName(kCrashIllegalInstruction), "ILLEGAL_INSTRUCTION");
}

}  // namespace
