// The crash handler, exercised in child processes (death tests): a write to
// a bad address, abort, an uncaught exception and two threads crashing at
// once each end with exit code 3 and leave one report with the right lines.
#include <gtest/gtest.h>

#include <dirent.h>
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

TEST(CrashCodes, Names) {
  EXPECT_STREQ(CrashCodeName(0x1), "UNKNOWN");
  EXPECT_STREQ(CrashCodeName(kCrashIntDivideByZero), "INT_DIVIDE_BY_ZERO");
  EXPECT_STREQ(CrashCodeName(kCrashIllegalInstruction), "ILLEGAL_INSTRUCTION");
}

}  // namespace
