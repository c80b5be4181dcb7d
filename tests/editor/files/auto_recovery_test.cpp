// Auto-recovery with an injected clock: the two-minute interval, the recovery
// file and the settings record it leaves, a restart after an unclean end that
// brings the work back, a normal close, and folders the writer cannot use.
#include "editor/files/library_files_fixture.h"

#include "library/properties_internal.h"
#include "package/package_internal.h"

namespace files_test {
namespace {

class AutoRecoveryTest : public LibraryFilesTest {
 protected:
  void SetUp() override {
    LibraryFilesTest::SetUp();
    for (const char *key : {"autorecovery_file", "load_last_file_path", "recent1", "recent2", "recent3", "recent4"})
      ASSERT_TRUE(emb__add_key_type(&types_, key, embValueType_string));
    for (const char *key : {"try_autorecover", "load_last_file"})
      ASSERT_TRUE(emb__add_key_type(&types_, key, embValueType_bool));
  }
  void TearDown() override {
    types_.types.Free();
    LibraryFilesTest::TearDown();
  }
  emb_key_type_map types_{};

  // Steps the auto-save at the clock's time until the writer has been joined.
  void StepUntilWritten() {
    files_.UpdateAutoRecovery();
    for (int i = 0; i < 2000 && files_.recovery_writing; ++i) {
      if (files_.recovery_done) files_.UpdateAutoRecovery();
      if (files_.recovery_writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    notifications_.DeliverQueued();
  }
};

TEST_F(AutoRecoveryTest, AfterTwoMinutesARecoveryFileIsWrittenAndRecorded) {
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  now_ms_ = 5000;
  Run(kFileJobOpen, folder);  // the end of the job restarts the timer
  ASSERT_EQ(files_.last_job_result, 0);
  const std::string recovery = folder + ".emb_r";
  EXPECT_EQ(files_.recovery_path, recovery);

  now_ms_ = 5000 + 120000;  // not yet more than the interval
  StepUntilWritten();
  EXPECT_FALSE(emb__path_exists(recovery.c_str()));

  now_ms_ += 1;
  StepUntilWritten();
  ASSERT_TRUE(emb__path_exists(recovery.c_str()));
  EXPECT_TRUE(emb__get_key_value_bool(&settings_, "try_autorecover"));
  EXPECT_STREQ(emb__get_key_value_string(&settings_, "autorecovery_file"), recovery.c_str());
  const std::string config = ReadFileBytes(user_ + "config.cfg");
  EXPECT_NE(config.find("try_autorecover=1\n"), std::string::npos) << config;
  EXPECT_NE(config.find("autorecovery_file=" + recovery + "\n"), std::string::npos) << config;

  // The recovery package holds the library text, the profiles and the images,
  // but no notes.
  emb_package *package = emb__create_package(recovery.c_str());
  ASSERT_EQ(emb__load_package_file(recovery.c_str(), package), 0u);
  EXPECT_TRUE(emb__file_in_package(package, "data.txt"));
  EXPECT_TRUE(emb__file_in_package(package, "animation_profiles.txt"));
  EXPECT_TRUE(emb__file_in_package(package, "spark.png"));
  for (emb_package_entry &e : package->entries.values) EXPECT_NE(std::string(e.name.c_str()).rfind("notes_", 0), 0u);
  emb__free_package(package);

  // The next interval starts at the write.
  ::unlink(recovery.c_str());
  now_ms_ += 60000;
  StepUntilWritten();
  EXPECT_FALSE(emb__path_exists(recovery.c_str()));
}

TEST_F(AutoRecoveryTest, ALinkUnderTheRecoveryNameIsReplacedNotWrittenThrough) {
  // A link named "<library>.emb_r" beside a library from someone else, to a
  // file of the user's: the recovery file takes the link's place, the file
  // stays as it was, the settings name the recovery file itself, and the
  // replacement is told once.
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  const std::string precious = scratch_.File("precious.txt");
  WriteFileBytes(precious, "nineteen bytes here");
  const std::string recovery = folder + ".emb_r";
  ASSERT_EQ(::symlink(precious.c_str(), recovery.c_str()), 0);
  Run(kFileJobOpen, folder);
  ASSERT_EQ(files_.last_job_result, 0);
  now_ms_ += 120001;
  StepUntilWritten();
  EXPECT_EQ(ReadFileBytes(precious), "nineteen bytes here");
  struct stat st;
  ASSERT_EQ(::lstat(recovery.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  emb_package *package = emb__create_package(recovery.c_str());
  EXPECT_EQ(emb__load_package_file(recovery.c_str(), package), 0u);
  EXPECT_TRUE(emb__file_in_package(package, "data.txt"));
  emb__free_package(package);
  EXPECT_STREQ(emb__get_key_value_string(&settings_, "autorecovery_file"), recovery.c_str());
  std::string message;
  ASSERT_TRUE(Notified("Link replaced", &message));
  EXPECT_EQ(message, "\"" + recovery +
                         "\" was a symbolic link. The save replaced the link with the saved file and left the file "
                         "it pointed to as it was.");

  // The next write replaces the recovery file itself: nothing more to tell.
  notifications_.list.clear();
  emb__assign_key(Effect("Fire"), "loop_length", "2500.5");
  files_.MarkChanged();
  now_ms_ += 120001;
  StepUntilWritten();
  EXPECT_FALSE(Notified("Link replaced"));
  EXPECT_EQ(ReadFileBytes(precious), "nineteen bytes here");
}

TEST_F(AutoRecoveryTest, ARestartAfterAnUncleanEndBringsTheWorkBack) {
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  Run(kFileJobOpen, folder);
  // Work that was never saved.
  emb__assign_key(Effect("Fire"), "loop_length", "2500.5");
  emb__assign_key(Effect("Fire"), "warmup_time", "125.25");
  emb__set_key_value_bool(&settings_, "load_last_file", true);
  files_.MarkChanged();
  const std::string text = CurrentText();
  now_ms_ += 120001;
  StepUntilWritten();
  ASSERT_TRUE(emb__get_key_value_bool(&settings_, "try_autorecover"));

  // The process ends without a close: a new editor reads the settings file.
  emb_key_value_map settings{};
  ASSERT_TRUE(emb__load_key_value_file(&types_, &settings, (user_ + "config.cfg").c_str()));
  HistoryState history;
  LibraryFiles restarted;
  Wire(restarted);
  restarted.history = &history;
  restarted.settings = &settings;
  restarted.NewLibrary();
  restarted.StartUpFileJob();
  EXPECT_EQ(restarted.job_kind, uint32_t(kFileJobOpenRecovery));
  EXPECT_EQ(restarted.job_message, "Trying to recover last open file...");
  restarted.RunFileJobToEnd();
  notifications_.DeliverQueued();
  EXPECT_EQ(restarted.last_job_result, 0);
  std::string message;
  ASSERT_TRUE(Notified("Recovery file has been loaded", &message));
  EXPECT_EQ(message.rfind("Due to problems with the program not closing properly", 0), 0u);
  EXPECT_EQ(CurrentText(&restarted), text);
  EXPECT_EQ(restarted.current.path, folder + ".emb_r");
  EXPECT_STREQ(restarted.current.Name(), "Library.emb_r");
  EXPECT_STRNE(emb__get_key_value_string(&settings, "recent1"), (folder + ".emb_r").c_str());

  // Working on in the recovery file: reminded before the next auto-save.
  now_ms_ += 120001;
  restarted.UpdateAutoRecovery();
  for (int i = 0; i < 2000 && restarted.recovery_writing; ++i) {
    if (restarted.recovery_done) restarted.UpdateAutoRecovery();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  notifications_.DeliverQueued();
  EXPECT_TRUE(Notified("WARNING", &message));
  EXPECT_NE(message.find("You're still working from a recovery file."), std::string::npos);

  // A normal close clears the record.
  restarted.OnNormalClose();
  EXPECT_NE(ReadFileBytes(user_ + "config.cfg").find("try_autorecover=0\n"), std::string::npos);
  restarted.FreeAll();
  ClearEditRecords(history, nullptr);
  settings.Free();
}

TEST_F(AutoRecoveryTest, ARecoveryAfterACrashShowsOneNoticeForBoth) {
  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  Run(kFileJobOpen, folder);
  now_ms_ += 120001;
  StepUntilWritten();
  files_.crash_notice_pending = true;
  files_.crash_report_name = "crash-20261227-101500.dmp";
  files_.crash_report_zipped = false;
  Run(kFileJobOpenRecovery, folder + ".emb_r");
  ASSERT_EQ(files_.last_job_result, 0);
  std::string message;
  ASSERT_TRUE(Notified("EMBEditor crashed - your work has been recovered", &message));
  EXPECT_NE(message.find("crash-20261227-101500.dmp"), std::string::npos);
  EXPECT_NE(message.find(" Send the .txt file next to it as well."), std::string::npos);
  EXPECT_EQ(notifications_.list.back().has_crash_report_button, 1);
  EXPECT_FALSE(Notified("Recovery file has been loaded"));
  EXPECT_FALSE(files_.crash_notice_pending);
}

TEST_F(AutoRecoveryTest, ABakeDelaysTheAutoSave) {
  Run(kFileJobOpen, WriteFolderLibrary("Library", LibraryText()));
  bool baking = true;
  files_.other_job_running = [&] { return baking; };
  now_ms_ += 500000;
  files_.UpdateAutoRecovery();
  EXPECT_FALSE(files_.recovery_writing);
  baking = false;
  now_ms_ += 120000;  // the interval counts from the end of the bake
  files_.UpdateAutoRecovery();
  EXPECT_FALSE(files_.recovery_writing);
  now_ms_ += 1;
  StepUntilWritten();
  EXPECT_TRUE(emb__path_exists(files_.recovery_path.c_str()));
}

TEST_F(AutoRecoveryTest, AnEmptyLibraryIsNeverWrittenAndAnUnwritableFolderIsToldOnce) {
  files_.NewLibrary();
  EXPECT_EQ(files_.recovery_path, user_ + "UnsavedEffects.emb_r");
  now_ms_ += 120001;
  StepUntilWritten();
  EXPECT_FALSE(emb__path_exists(files_.recovery_path.c_str()));
  EXPECT_FALSE(emb__get_key_value_bool(&settings_, "try_autorecover"));

  const std::string folder = WriteFolderLibrary("Library", LibraryText());
  // The recovery file's folder fails the write probe.
  ::mkdir(scratch_.File(".emb_write_probe.tmp").c_str(), 0755);
  Run(kFileJobOpen, folder);
  EXPECT_FALSE(files_.recovery_folder_writable);
  size_t before = notifications_.list.size();
  for (int i = 0; i < 3; ++i) {
    now_ms_ += 120001;
    StepUntilWritten();
  }
  EXPECT_EQ(notifications_.list.size(), before + 1);
  EXPECT_FALSE(emb__path_exists(files_.recovery_path.c_str()));
}

TEST_F(AutoRecoveryTest, AFullDiskIsToldOnceAndKeepsTheOlderRecord) {
  Run(kFileJobOpen, WriteFolderLibrary("Library", LibraryText()));
  emb__set_key_value_bool(&settings_, "try_autorecover", false);
  files_.free_space = [](const std::string &) { return int64_t(100); };
  for (int i = 0; i < 3; ++i) {
    now_ms_ += 120001;
    StepUntilWritten();
  }
  int told = 0;
  for (const core::Notification &n : notifications_.list)
    told += n.title == "WARNING" && n.message == " Not enough disk space to save recovery file!";
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(emb__get_key_value_bool(&settings_, "try_autorecover"));
  EXPECT_FALSE(emb__path_exists(files_.recovery_path.c_str()));
  // Room again: the next write succeeds and is recorded.
  files_.free_space = [](const std::string &) { return int64_t(1) << 40; };
  now_ms_ += 120001;
  StepUntilWritten();
  EXPECT_TRUE(emb__get_key_value_bool(&settings_, "try_autorecover"));
}

TEST_F(AutoRecoveryTest, NoAutoSaveWhileAFileJobRuns) {
  Run(kFileJobOpen, WriteFolderLibrary("Library", LibraryText()));
  files_.job_busy = true;
  now_ms_ += 500000;
  files_.UpdateAutoRecovery();
  EXPECT_FALSE(files_.recovery_writing);
  files_.job_busy = false;
}

}  // namespace
}  // namespace files_test
