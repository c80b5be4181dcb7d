// The file job's state machine over fake jobs (a stand-in for each job's
// work that only returns its result): requested, running and finished, the
// flags cleared in the frame that joins the job, and each kind and result
// reported as its notice, its error or nothing.
#include "editor/files/library_files_fixture.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace files_test {
namespace {

class FileJobResults : public LibraryFilesTest {};

constexpr const char *kSaveFailedText =
    "Could not save the file, make sure there's enough disk space and that the location you're saving to is not "
    "readonly.";

struct ResultCase {
  uint32_t kind;
  int32_t result;
  const char *notice;  // the title of the notification it raises, or null
  const char *error;  // the error modal's text, or null
};

TEST_F(FileJobResults, EachKindAndResultGivesItsNoticeOrError) {
  const ResultCase cases[] = {
      {kFileJobSavePackage, 0, "Effect library has been saved.", nullptr},
      {kFileJobSaveAs, 0, "Effect library has been saved.", nullptr},
      {kFileJobSavePackage, 1, nullptr, kSaveFailedText},
      {kFileJobSaveAs, 1, nullptr, kSaveFailedText},
      {kFileJobSaveAs, kFileJobCancelled, nullptr, nullptr},  // a cancelled dialog reports nothing
      {kFileJobExportPackage, 1, nullptr, kSaveFailedText},
      {kFileJobExportPackage, 0, nullptr, nullptr},
      {kFileJobSaveFolder, 1, nullptr, "Could not save the library folder."},
      {kFileJobSaveAsFolder, 1, nullptr, "Could not save the library folder."},
      {kFileJobSaveAsFolder, kFileJobCancelled, nullptr, nullptr},
      {kFileJobSaveFolder, 0, nullptr, nullptr},  // folder saves are quiet
      {kFileJobOpenRecovery, 1, "Error recovering file", nullptr},
      {kFileJobOpen, kFileJobCancelled, nullptr, nullptr},
  };
  for (const ResultCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " result " << c.result);
    files_.NewLibrary();
    notifications_.list.clear();
    files_.error_modal = false;
    files_.error_text.clear();
    files_.folder_error.clear();
    const int32_t result = c.result;
    files_.hooks.run_job = [result](uint32_t) { return result; };
    files_.RequestJob(c.kind, scratch_.File("target"), "test");
    EXPECT_TRUE(files_.job_requested);
    files_.RunFileJobToEnd();
    notifications_.DeliverQueued();
    // Joined and reported in one go: every flag is clear and the result kept.
    EXPECT_FALSE(files_.job_requested);
    EXPECT_FALSE(files_.job_busy);
    EXPECT_FALSE(files_.job_done);
    EXPECT_FALSE(files_.library_loading);
    EXPECT_EQ(files_.last_job_kind, c.kind);
    EXPECT_EQ(files_.last_job_result, c.result);
    if (c.notice) {
      EXPECT_TRUE(Notified(c.notice));
    } else {
      EXPECT_FALSE(Notified("Effect library has been saved."));
      EXPECT_FALSE(Notified("Error recovering file"));
    }
    EXPECT_EQ(files_.error_modal, c.error != nullptr);
    if (c.error) {
      EXPECT_EQ(files_.error_text, c.error);
    }
  }
  files_.hooks.run_job = nullptr;
}

TEST_F(FileJobResults, AFailedFolderSaveShowsTheFolderErrorWhenThereIsOne) {
  files_.NewLibrary();
  files_.hooks.run_job = [this](uint32_t) {
    files_.folder_error = "The folder is read-only.";
    return int32_t(1);
  };
  files_.RequestJob(kFileJobSaveAsFolder, scratch_.File("target"), "test");
  files_.RunFileJobToEnd();
  EXPECT_TRUE(files_.error_modal);
  EXPECT_EQ(files_.error_text, "The folder is read-only.");
  files_.hooks.run_job = nullptr;
}

// One job at a time: a second request while one runs is refused and leaves
// the running job's kind and path as they are; the job ends in the frame
// that joins it.
TEST_F(FileJobResults, ASecondJobWaitsForTheRunningOne) {
  files_.NewLibrary();
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  files_.hooks.run_job = [&](uint32_t) {
    ++runs;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return int32_t(0);
  };
  files_.RequestJob(kFileJobSaveFolder, scratch_.File("first"), "first");
  EXPECT_TRUE(files_.UpdateFileJob());  // started
  EXPECT_TRUE(files_.job_busy);
  EXPECT_FALSE(files_.RequestJob(kFileJobOpen, scratch_.File("second"), "second")) << "refused while it runs";
  EXPECT_EQ(files_.job_kind, uint32_t(kFileJobSaveFolder));
  EXPECT_EQ(files_.job_path, scratch_.File("first"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(files_.UpdateFileJob()) << "still running";
  release = true;
  bool busy = true;
  for (int i = 0; i < 5000 && busy; ++i) {
    busy = files_.UpdateFileJob();
    if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(busy) << "finished in the frame that joins it";
  EXPECT_EQ(runs.load(), 1);
  files_.hooks.run_job = nullptr;
}

}  // namespace
}  // namespace files_test
