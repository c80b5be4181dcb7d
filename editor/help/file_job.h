// The file-job modal: every open, import, save and export of an effect
// library runs as one job on its own thread while the modal "File" shows
// what is happening. Commands only request a job (kind, path, message, then
// the pending flag); DrawFileJobModal, once per user-interface frame, starts
// it, joins it when it reports done, and turns its result into notices,
// error texts and recent-file entries.
//
// Idle -> requested (pending) -> running (thread, modal open) -> done (the
// job's flag) -> joined and reported (all flags clear, kind 0) -> idle.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace emb_editor::help {

enum FileJobKind : uint32_t {
  kJobNone = 0,
  kJobOpen = 1,
  kJobSavePackage = 2,
  kJobSaveAs = 3,
  kJobLoadRecovery = 4,
  kJobImport = 5,
  kJobExportSpriteData = 6,
  kJobSaveFolder = 7,
  kJobConvertToFolder = 8,
  kJobExportPackage = 9,
  kJobKindCount = 10,
};

enum FileJobResult : uint32_t { kJobSucceeded = 0, kJobCancelled = 3 };

inline constexpr uint32_t kCurrentFormatVersion = 7;
// The address the crash notices ask users to send reports to; a placeholder
// until the team names its support address.
inline constexpr const char *kSupportAddress = "support@emberloom.example";

struct FileJob {
  uint8_t pending = 0;
  std::atomic<uint8_t> done{0};  // set by the job, last
  uint32_t kind = kJobNone;
  uint32_t result = 0;
  std::string path;
  std::string message;
  std::thread thread;
  std::atomic<uint8_t> job_running{0};
  std::atomic<uint8_t> library_busy{0};
  std::thread::id starter;
  uint8_t old_version = 0;
  uint32_t old_file_version = 0;
  std::string folder_error;  // at most 511 characters
  uint32_t last_auto_save_ms = 0;

  // Asks for a job; it starts in the first frame with no job thread.
  void Request(uint32_t job_kind, const std::string &job_path, const std::string &job_message);
  // The optional second line of the modal (any thread; cut to 255 bytes).
  void SetProgress(const std::string &line);
  std::string Progress() const;
  // The job's last action: its result, then the done flag.
  void Finish(uint32_t job_result);

 private:
  mutable std::mutex progress_mutex_;
  std::string progress_;
};

// What the modal reaches in the rest of the editor; empty hooks do nothing.
struct FileJobHooks {
  // The job function of each kind, run on the job thread. It sets the
  // result and, as its last action, the done flag (FileJob::Finish).
  std::function<void(FileJob *job)> run[kJobKindCount];
  std::function<bool()> recovery_thread_alive;
  std::function<uint32_t()> clock_ms;
  // Preparations before the thread starts.
  std::function<void()> forget_selection;
  std::function<void()> clear_graph_selection;
  std::function<bool()> library_has_unsaved_changes;
  std::function<void()> count_save;
  std::function<void()> clear_import_loaded;
  std::function<void()> request_import_focus;
  std::function<void(bool paused)> pause_preview;
  std::function<void()> reimport_edited_shapes;
  // After the job.
  std::function<void()> mark_lookup_changed;  // both frames in flight
  std::function<void()> set_library_changed;
  std::function<void()> update_tab_title;
  std::function<void()> mark_all_saved;
  std::function<std::string()> library_file_path;
  std::function<void(const std::string &path)> add_recent_file;
  std::function<void(const std::string &text)> error_modal;
  std::function<void(int32_t extra_ms, const char *icon, const char *title, const std::string &message,
                     bool crash_report_button)>
      notify_timed;
  // A crash notice waiting for the recovery: true (and cleared) once.
  std::function<bool()> take_crash_notice;
  std::string crash_report_name;
  bool crash_report_zipped = false;
};

// One format change: from this version on.
struct FormatChange {
  uint32_t version;
  bool important;
  const char *note;
};
const FormatChange *FormatChangeTable(uint32_t *count);

// The text of the old-version notice, its title and icon.
std::string OldVersionNotice(uint32_t file_version, const char **title, const char **icon);

// Once per user-interface frame. The modal is centred on a screen of the
// given size.
void DrawFileJobModal(FileJob *job, FileJobHooks &hooks, float screen_width, float screen_height);

}  // namespace emb_editor::help
