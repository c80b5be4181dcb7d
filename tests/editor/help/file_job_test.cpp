// The file-job modal with fake jobs in a headless toolkit context: the state
// machine from request to report, one job at a time and none beside the
// recovery writer, the notice, error text and recent-file entry of each
// kind and result, and the old-version notice with the format changes the
// file has not seen.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "help/file_job.h"
#include "markdown_test_support.h"

namespace {

using namespace emb_editor::help;

// One recorded notify_timed call. SetUp fills it with a braced list, so the fields must stay in
// the order of the hook's arguments.
struct Notice {
  int32_t ms;
  std::string icon, title, message;
  bool crash_button;
};

// Drives the modal frame by frame against hooks that only record: each hook appends to a list,
// counts its calls or returns a fixed value. The job function runs on its own thread, while the
// tests read the recorded results between frames.
class FileJobModal : public help_test::MarkdownContext {
 protected:
  void SetUp() override {
    MarkdownContextT::SetUp();
    // The base set-up may skip the test, in which case no hooks are needed. TearDown still runs
    // after a skip, so it must cope with a job that was never started.
    if (IsSkipped()) return;
    hooks_.notify_timed = [this](int32_t ms, const char *icon, const char *title, const std::string &message,
                                 bool crash) { notices_.push_back({ms, icon, title, message, crash}); };
    hooks_.error_modal = [this](const std::string &text) { errors_.push_back(text); };
    hooks_.add_recent_file = [this](const std::string &path) { recent_.push_back(path); };
    // The same path that RunJob requests, so a recent-file entry reads the same whichever of the
    // two it was taken from.
    hooks_.library_file_path = [] { return std::string("/work/fx/library.emb"); };
    hooks_.update_tab_title = [this] { ++tab_titles_; };
    hooks_.mark_all_saved = [this] { ++saved_marks_; };
    hooks_.forget_selection = [this] { ++forgets_; };
    hooks_.pause_preview = [this](bool paused) { paused_ = paused; };
    hooks_.request_import_focus = [this] { ++import_focus_; };
    // A fixed time, so that a test can compare last_auto_save_ms with an exact number.
    hooks_.clock_ms = [] { return 4242u; };
  }
  void TearDown() override {
    // Destroying a std::thread that is still joinable terminates the program. A test that leaves
    // early through a failed ASSERT can get here with its job unreported, so the thread is joined
    // before the members go.
    if (job_.thread.joinable()) job_.thread.join();
    MarkdownContextT::TearDown();
  }

  // With AnyPopupId ImGui ignores the name, so this answers for whatever popup is open, not just
  // one called "File".
  bool ModalOpen() { return ImGui::IsPopupOpen("File", ImGuiPopupFlags_AnyPopupId); }

  // Samples the popup state between drawing and Render, while the ImGui frame is still open, and
  // keeps it in modal_open_ so that tests can ask after the frame has ended.
  void Frame() {
    ImGui::NewFrame();
    DrawFileJobModal(&job_, hooks_, 1000, 800);
    modal_open_ = ModalOpen();
    ImGui::Render();
    AnswerTextureRequests();
  }

  // Frames until the job is reported (kind back to 0), at most two seconds.
  void RunToEnd() {
    // On a timeout the loop simply ends without failing the test, so callers have to check
    // job_.kind or the recorded notices themselves.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
      Frame();
      if (job_.kind == kJobNone) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    // One more frame after the report, so that modal_open_ describes a frame drawn with no job
    // left.
    Frame();
  }

  // A job of the kind that ends with the result.
  void RunJob(uint32_t kind, uint32_t result, const std::string &folder_error = "") {
    // The captures are copies because the function runs on the job's thread and stays in
    // hooks_.run after this call returns. The error text is written before Finish, so it is in
    // place by the time the result is.
    hooks_.run[kind] = [result, folder_error](FileJob *job) {
      job->folder_error = folder_error;
      job->Finish(result);
    };
    job_.Request(kind, "/work/fx/library.emb", "Working.");
    RunToEnd();
  }

  FileJob job_;
  FileJobHooks hooks_;
  std::vector<Notice> notices_;
  std::vector<std::string> errors_, recent_;
  int tab_titles_ = 0, saved_marks_ = 0, forgets_ = 0, import_focus_ = 0;
  // modal_open_ holds what the latest Frame saw, not the state at the moment it is read.
  bool paused_ = false, modal_open_ = false;
};

TEST_F(FileJobModal, ARequestRunsOnItsThreadUnderTheModalAndIsJoinedWhenDone) {
  // The job function captures these locals by reference, so the job has to be joined before the
  // test returns; RunToEnd sees to that on the normal path.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> started{false};
  // A plain variable written by the job's thread. The test reads it only after the join, which
  // orders the write before the read.
  std::thread::id job_thread;
  hooks_.run[kJobOpen] = [&](FileJob *job) {
    job_thread = std::this_thread::get_id();
    job->SetProgress("Reading images.");
    // Set after the progress text, so once the main thread sees the flag, Progress() has to give
    // "Reading images.".
    started = true;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers both a spurious wake-up and a release that came before the wait began.
    cv.wait(lock, [&] { return release; });
    job->Finish(kJobSucceeded);
  };
  Frame();
  EXPECT_FALSE(modal_open_) << "idle: no modal";
  job_.Request(kJobOpen, "/work/fx/library.emb", "Loading library.");
  // A single frame has to take up the request: the thread, the open modal, both flags and the
  // cleared selection are all checked after it.
  Frame();
  EXPECT_TRUE(job_.thread.joinable());
  EXPECT_TRUE(modal_open_);
  EXPECT_EQ(job_.job_running.load(), 1);
  EXPECT_EQ(job_.library_busy.load(), 1);
  EXPECT_EQ(forgets_, 1);
  EXPECT_EQ(job_.starter, std::this_thread::get_id());

  // Frames go on while the job runs.
  for (int i = 0; i < 2000 && !started; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(started);
  // The job is still held at its wait here, so none of these frames may report it or close the
  // modal.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(modal_open_);
  EXPECT_EQ(job_.library_busy.load(), 1) << "the library stays busy while the job runs";
  EXPECT_EQ(job_.Progress(), "Reading images.");
  {
    // Changing the flag under the mutex keeps the change from falling between the job's predicate
    // check and its sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cv.notify_all();
  RunToEnd();
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_FALSE(job_.thread.joinable());
  EXPECT_FALSE(modal_open_) << "the modal closes with the join";
  EXPECT_EQ(job_.pending, 0);
  EXPECT_EQ(job_.job_running.load(), 0);
  EXPECT_EQ(job_.library_busy.load(), 0);
  EXPECT_EQ(job_.kind, uint32_t(kJobNone));
  EXPECT_EQ(job_.Progress(), "") << "the progress line is emptied with the modal";
  // The value of the clock hook: the end of the job also restarts the auto-save interval.
  EXPECT_EQ(job_.last_auto_save_ms, 4242u);
  EXPECT_EQ(recent_, (std::vector<std::string>{"/work/fx/library.emb"}));
  EXPECT_EQ(tab_titles_, 1);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(FileJobModal, NoJobStartsWhileTheRecoveryWriterRuns) {
  bool recovery = true;
  // Read by reference, so setting the local to false below is what lets the job start.
  hooks_.recovery_thread_alive = [&] { return recovery; };
  hooks_.run[kJobSavePackage] = [](FileJob *job) { job->Finish(0); };
  job_.Request(kJobSavePackage, "", "Saving.");
  // The request is held back, not dropped: no second Request follows, yet the save completes once
  // the writer is gone.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(job_.thread.joinable());
  EXPECT_FALSE(modal_open_);
  recovery = false;
  RunToEnd();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].title, "Effect library has been saved.");
}

TEST_F(FileJobModal, AKindWithoutAJobFunctionFailsInsteadOfHanging) {
  // No function was put in hooks_.run for this kind, so nothing could call Finish. The modal has
  // to supply a failure itself, or the kind would never return to kJobNone.
  job_.Request(kJobSaveAs, "", "Saving.");
  RunToEnd();
  EXPECT_EQ(job_.kind, uint32_t(kJobNone));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(notices_.empty());
}

// One row of the result table. A null notice or error means that none may appear, and ms is
// compared only when a notice is expected. The three flags ask whether the hook was called at all,
// not how often.
struct ReportCase {
  uint32_t kind, result;
  const char *folder_error;
  const char *notice;  // title of the one notification, or null
  int32_t ms;
  const char *error;  // the error modal's text, or null
  bool recent, saved, tab_title;
};

TEST_F(FileJobModal, EachResultMapsToItsNotice) {
  const char *kSaveError =
      "Could not save the file, make sure there's enough disk space and that the location your saving to is not "
      "readonly.";
  // Read a row as input, then outcome: {2, 0, ...} expects the saved notice for 2000 ms, a saved
  // mark and a new tab title, but no recent file. Result 3 ends without notice or error for kinds
  // 3 and 8. For kind 7 the folder error is shown as given, while kind 8 with an empty one gets
  // the general folder text.
  const ReportCase cases[] = {
      {1, 0, "", nullptr, 0, nullptr, true, false, true},
      {1, 1, "", nullptr, 0, nullptr, false, false, false},
      {2, 0, "", "Effect library has been saved.", 2000, nullptr, false, true, true},
      {2, 1, "", nullptr, 0, kSaveError, false, false, false},
      {3, 0, "", "Effect library has been saved.", 2000, nullptr, true, true, true},
      {3, 3, "", nullptr, 0, nullptr, false, false, false},
      {3, 2, "", nullptr, 0, kSaveError, false, false, false},
      {4, 0, "", "Recovery file has been loaded", 5000, nullptr, true, false, true},
      {4, 1, "", "Error recovering file", 2000, nullptr, false, false, false},
      {5, 0, "", nullptr, 0, nullptr, false, false, false},
      {6, 0, "", "Sprite data has been exported.", 2000, nullptr, false, false, false},
      {6, 1, "", nullptr, 0, kSaveError, false, false, false},
      {7, 0, "", nullptr, 0, nullptr, true, true, true},
      {7, 1, "The folder is read-only.", nullptr, 0, "The folder is read-only.", false, false, false},
      {8, 1, "", nullptr, 0, "Could not save the library folder.", false, false, false},
      {8, 3, "", nullptr, 0, nullptr, false, false, false},
      {9, 0, "", nullptr, 0, nullptr, false, false, false},
      {9, 1, "", nullptr, 0, kSaveError, false, false, false},
  };
  for (const ReportCase &c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " result " + std::to_string(c.result));
    // All rows share one fixture and one job object, so whatever the previous row recorded has to
    // go first.
    notices_.clear();
    errors_.clear();
    recent_.clear();
    saved_marks_ = tab_titles_ = 0;
    RunJob(c.kind, c.result, c.folder_error);
    // Fatal, because RunToEnd can return on its time limit, and the next row must not request a
    // job while this one is unfinished.
    ASSERT_EQ(job_.kind, uint32_t(kJobNone));
    if (c.notice) {
      ASSERT_EQ(notices_.size(), 1u);
      EXPECT_EQ(notices_[0].title, c.notice);
      EXPECT_EQ(notices_[0].ms, c.ms);
    } else {
      EXPECT_TRUE(notices_.empty()) << (notices_.empty() ? "" : notices_[0].title);
    }
    if (c.error) {
      ASSERT_EQ(errors_.size(), 1u);
      EXPECT_EQ(errors_[0], c.error);
    } else {
      EXPECT_TRUE(errors_.empty());
    }
    EXPECT_EQ(!recent_.empty(), c.recent);
    EXPECT_EQ(saved_marks_ > 0, c.saved);
    EXPECT_EQ(tab_titles_ > 0, c.tab_title);
    EXPECT_EQ(job_.library_busy.load(), 0) << "cleared whatever the result";
  }
}

TEST_F(FileJobModal, ARecoveryAfterACrashNamesTheReportAndOffersIt) {
  bool pending = true;
  // std::exchange hands out true once and false from then on, which is how the second recovery
  // below gets the ordinary notice.
  hooks_.take_crash_notice = [&] { return std::exchange(pending, false); };
  hooks_.crash_report_name = "crash-2026-12-27.zip";
  // An unzipped report is what adds the sentence about the .txt file to the message.
  hooks_.crash_report_zipped = false;
  RunJob(kJobLoadRecovery, 0);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].title, "EMBEditor crashed - your work has been recovered");
  // 3600000 ms is one hour, against 5000 ms for the ordinary recovery notice.
  EXPECT_EQ(notices_[0].ms, 3600000);
  EXPECT_TRUE(notices_[0].crash_button);
  EXPECT_NE(notices_[0].message.find("A crash report (crash-2026-12-27.zip) was also saved."), std::string::npos);
  EXPECT_NE(notices_[0].message.find(kSupportAddress), std::string::npos);
  EXPECT_NE(notices_[0].message.find(" Send the .txt file next to it as well."), std::string::npos);
  notices_.clear();
  RunJob(kJobLoadRecovery, 0);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].title, "Recovery file has been loaded") << "the crash notice is shown once";
}

TEST_F(FileJobModal, AVersionFiveFileShowsTheNotesOfVersionsSixAndSeven) {
  hooks_.run[kJobOpen] = [](FileJob *job) {
    // The job function reports the file's age through these two fields, set before Finish; the
    // notice is built from them afterwards.
    job->old_version = 1;
    job->old_file_version = 5;
    job->Finish(0);
  };
  job_.Request(kJobOpen, "/work/fx/old.emb", "Loading library.");
  RunToEnd();
  ASSERT_EQ(notices_.size(), 1u);
  const Notice &n = notices_[0];
  EXPECT_EQ(n.title, "Old File Version");
  EXPECT_EQ(n.ms, 5000);
  EXPECT_EQ(n.icon, "\xef\x94\xad");
  uint32_t count = 0;
  const FormatChange *changes = FormatChangeTable(&count);
  // Fatal because the entries 2 and 3 are indexed below. A new format version changes this count,
  // the expected text and the version 7 named in the messages.
  ASSERT_EQ(count, 4u);
  std::string expected =
      "This file was saved in format version 5, the editor now saves version 7. Re-save it to bring it up to date."
      "\n\n\xef\x8e\x88 " +
      std::string(changes[2].note) + "\n\n\xef\x8e\x88 " + changes[3].note;
  EXPECT_EQ(n.message, expected);
  // Both fields are cleared with the report, so the next file opened does not inherit this one's
  // notice.
  EXPECT_EQ(job_.old_version, 0);
  EXPECT_EQ(job_.old_file_version, 0u);

  const char *title = nullptr, *icon = nullptr;
  // Version 0 stands for a file from before the numbering: the opening sentence differs and the
  // notes of all changes are listed.
  std::string unnumbered = OldVersionNotice(0, &title, &icon);
  EXPECT_EQ(unnumbered.rfind("This file predates the file format version numbering, the editor now saves version 7.",
                             0),
            0u);
  for (uint32_t i = 0; i < count; ++i) EXPECT_NE(unnumbered.find(changes[i].note), std::string::npos);
  // A file of version 6 already has the change described by entry 2, so its note must be left out.
  EXPECT_EQ(OldVersionNotice(6, &title, &icon).find(changes[2].note), std::string::npos);
}

}  // namespace
