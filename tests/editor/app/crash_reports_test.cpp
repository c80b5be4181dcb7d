// Crash reports at the next start: the newest unreported dump is packed with
// its text report and the crashed run's log, remembered as seen, and noticed
// once; a later start says nothing until a newer dump appears.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <set>
#include <string>

#include "app/editor.h"
#include "platform/crash_handler.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"

namespace {

// Gives the entry names as a sorted set, so archive order doesn't matter and a duplicate name
// would count once. An archive that can't be opened gives an empty set, which fails the comparison
// in the caller instead of crashing here.
std::set<std::string> ZipEntries(const std::string &path) {
  std::set<std::string> names;
  unzFile zip = unzOpen(path.c_str());
  if (!zip) return names;
  // Stepping past the last entry returns a code other than UNZ_OK, which ends the loop just as a
  // read error does.
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
    char name[256];
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK) names.insert(name);
  }
  unzClose(zip);
  return names;
}

class CrashReports : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    editor_.user_folder = folder_.path() + "/";
    editor_.settings_path = folder_.File("config.cfg");
    editor_.SetDefaultSettings();
    crashes_ = emb_platform::CrashFolder(editor_.user_folder);
    mkdir(crashes_.c_str(), 0755);
    log_ = editor_.user_folder + "orzo_log.prev.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // anything packs the file.
    std::ofstream(log_) << "log of the crashed run\n";
    editor_.crash_attachments[0] = log_;
    editor_.crash_attachment_count = 1;
  }
  void TearDown() override {
    editor_.Shutdown();
    RuntimeTest::TearDown();
  }
  // Writes a dump with its text report and back-dates only the .dmp; the .txt keeps the current
  // time. mtime is in seconds since the epoch.
  void Dump(const std::string &stem, time_t mtime) {
    std::ofstream(crashes_ + stem + ".dmp") << "dump";
    std::ofstream(crashes_ + stem + ".txt") << "EMBEditor crash report\r\n";
    struct utimbuf times {
      mtime, mtime
    };
    utime((crashes_ + stem + ".dmp").c_str(), &times);
  }
  size_t CrashNotices() const {
    size_t n = 0;
    // Adds the flag itself, so the sum is a count only while the flag is 0 or 1.
    for (const auto &note : editor_.notifications.list) n += note.has_crash_report_button;
    return n;
  }
  // Declared before editor_, so the folder is destroyed after the editor that uses its files.
  ScratchFolder folder_{"emb_crash_reports"};
  emb_editor::Editor editor_;
  std::string crashes_, log_;
};

TEST_F(CrashReports, NextStartZipsTheThreeFilesAndNoticesOnce) {
  Dump("EMBEditor-Alpha_39-20261201-101010", 1000000);
  Dump("EMBEditor-Alpha_39-20261202-101010", 2000000);
  // Newest by write time and last by name, so only its upper-case extension sets it apart from the
  // dumps. Were it accepted, the expectations below would name it instead of the second dump.
  std::ofstream(crashes_ + "EMBEditor-Alpha_39-20991231-000000.DMP") << "not a dump";

  editor_.CheckCrashReports();
  editor_.ShowCrashNotice();
  EXPECT_EQ(editor_.crash_zipped, 1);
  EXPECT_EQ(editor_.crash_report_name, "EMBEditor-Alpha_39-20261202-101010.zip");
  EXPECT_EQ(ZipEntries(editor_.crash_report_path),
            (std::set<std::string>{"EMBEditor-Alpha_39-20261202-101010.dmp", "EMBEditor-Alpha_39-20261202-101010.txt",
                                   "orzo_log.prev.txt"}));
  EXPECT_STREQ(emb__get_key_value_string(&editor_.settings, "last_crash_report_seen"),
               "EMBEditor-Alpha_39-20261202-101010.dmp");
  // An assertion, because back() on an empty list below would be undefined.
  ASSERT_EQ(CrashNotices(), 1u);
  EXPECT_NE(editor_.notifications.list.back().message.find("EMBEditor-Alpha_39-20261202-101010.zip"),
            std::string::npos);
  editor_.ShowCrashNotice();
  EXPECT_EQ(CrashNotices(), 1u);

  // The next start: the same dump is not reported again.
  editor_.crash_notice_pending = 0;
  // The flag was cleared just before, so finding it still 0 afterwards shows that this check
  // didn't raise it again. The seen name is still in the settings of the same editor.
  editor_.CheckCrashReports();
  editor_.ShowCrashNotice();
  EXPECT_EQ(CrashNotices(), 1u);
  EXPECT_EQ(editor_.crash_notice_pending, 0);
}

// When the archive cannot be made the notice names the dump itself and asks
// for the text report beside it, with or without a support address.
TEST_F(CrashReports, AFailedZipNamesTheDumpAndAsksForTheTextFile) {
  for (const char *address : {"", "crashes@example.org"}) {
    SCOPED_TRACE(address);
    // Both passes share one folder, so the second needs its own stem and a later time to be the
    // newest: "" gives ...20261204 at 4000000, the address gives ...20261205 at 5000000.
    const std::string stem = std::string("EMBEditor-1-2026120") + (address[0] ? "5" : "4") + "-000000";
    Dump(stem, address[0] ? 5000000 : 4000000);
    // A folder where the archive is built: the zip cannot be written.
    ASSERT_EQ(mkdir((crashes_ + stem + ".zip.part").c_str(), 0755), 0);
    editor_.frame.support_email = address;
    editor_.CheckCrashReports();
    editor_.ShowCrashNotice();
    EXPECT_EQ(editor_.crash_zipped, 0);
    EXPECT_EQ(editor_.crash_report_name, stem + ".dmp");
    EXPECT_EQ(editor_.crash_report_path, crashes_ + stem + ".dmp");
    ASSERT_FALSE(editor_.notifications.list.empty());
    const std::string &message = editor_.notifications.list.back().message;
    EXPECT_NE(message.find(stem + ".dmp"), std::string::npos) << message;
    EXPECT_NE(message.find(" Send the .txt file next to it as well."), std::string::npos) << message;
    EXPECT_EQ(editor_.notifications.list.back().has_crash_report_button, 1);
    rmdir((crashes_ + stem + ".zip.part").c_str());
  }
}

TEST_F(CrashReports, AnExistingArchiveIsReusedAndNoDumpMeansNoNotice) {
  editor_.CheckCrashReports();
  editor_.ShowCrashNotice();
  EXPECT_EQ(CrashNotices(), 0u);
  Dump("EMBEditor-1-20261203-000000", 3000000);
  // Not a real zip: reading this text back shows that the archive was left alone, not built again.
  std::ofstream(crashes_ + "EMBEditor-1-20261203-000000.zip") << "made earlier";
  std::string zip;
  EXPECT_TRUE(emb_platform::ZipCrashReport(crashes_ + "EMBEditor-1-20261203-000000.dmp", {}, &zip));
  std::ifstream in(zip);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "made earlier");
  EXPECT_FALSE(emb_platform::ZipCrashReport("", {}, &zip));
  // A missing dump leaves no archive behind.
  EXPECT_FALSE(emb_platform::ZipCrashReport(crashes_ + "gone.dmp", {log_}, &zip));
  struct stat st;
  EXPECT_NE(stat((crashes_ + "gone.zip").c_str(), &st), 0);
  EXPECT_NE(stat((crashes_ + "gone.zip.part").c_str(), &st), 0);
}

}  // namespace
