// The file-job modal's start, finish and report steps.
#include "help/file_job.h"

#include <cstdio>

#include <imgui.h>

#include "platform/crash_handler.h"

namespace emb_editor::help {

namespace {

constexpr const char *kIconWarning = "\xef\x94\xad";    // U+F52D
constexpr const char *kIconSaved = "\xef\x8f\x84";      // U+F3C4
constexpr const char *kIconImportant = "\xef\x90\xbe";  // U+F43E
constexpr const char *kIconNote = "\xef\x8e\x88";       // U+F388

// OldVersionNotice lists these in table order, so entries stay sorted by rising version and a new
// one goes at the end.
constexpr FormatChange kFormatChanges[] = {
    {4, false,
     "Ribbon clipping changed from a start/end pair to an offset and size. Your ribbon clip graphs are converted for "
     "you on load."},
    {5, false,
     "Effects can store bookmarks: named times on the preview timeline that a game can read back to sync its own "
     "events."},
    {6, false,
     "Shapes record the image format they were imported as, so they can be re-encoded without going back to the "
     "source file."},
    {7, false,
     "Adds the Bitmap emission type, which spawns particles across an image. Its baked spawn grids are saved in the "
     "library."},
};

bool one_of(uint32_t kind, std::initializer_list<uint32_t> kinds) {
  for (uint32_t k : kinds)
    if (k == kind) return true;
  return false;
}

// Calling an empty std::function throws, so the test turns an unset hook into a no-op.
template <class F, class... A>
void call(const F &f, A &&...arguments) {
  if (f) f(std::forward<A>(arguments)...);
}

void notify(FileJobHooks &hooks, int32_t ms, const char *icon, const char *title, const std::string &message,
            bool crash_button = false) {
  if (hooks.notify_timed) hooks.notify_timed(ms, icon, title, message, crash_button);
}

// Runs on the interface thread before the job thread exists. The unsaved state is read first, so
// whatever reimport_edited_shapes changes does not decide whether the save is counted.
void prepare(FileJob *job, FileJobHooks &hooks) {
  bool unsaved = hooks.library_has_unsaved_changes && hooks.library_has_unsaved_changes();
  switch (job->kind) {
    case kJobOpen:
    case kJobLoadRecovery:
      call(hooks.forget_selection);
      call(hooks.clear_graph_selection);
      job->library_busy.store(1);
      break;
    case kJobSavePackage:
    case kJobConvertToFolder:
      if (unsaved) call(hooks.count_save);
      break;
    case kJobImport:
      call(hooks.clear_import_loaded);
      call(hooks.request_import_focus);
      break;
    case kJobExportSpriteData:
      call(hooks.pause_preview, true);
      break;
    case kJobSaveFolder:
      call(hooks.reimport_edited_shapes);
      if (unsaved) call(hooks.count_save);
      break;
    default:
      break;
  }
}

// The caller has checked that job->thread is not joinable; assigning over a joinable std::thread
// ends the program. The thread keeps the raw job pointer, so the job must stay alive until finish
// has joined it.
void start(FileJob *job, FileJobHooks &hooks) {
  job->starter = std::this_thread::get_id();
  job->job_running.store(1);
  ImGui::OpenPopup("File");
  prepare(job, hooks);
  // Request accepts any number, so the kind is range-checked before it indexes the array. The
  // function is copied into the thread, which then never reads hooks itself.
  std::function<void(FileJob *)> run = job->kind < kJobKindCount ? hooks.run[job->kind] : nullptr;
  // A kind without a job function fails at once rather than hanging the modal.
  job->thread = std::thread([job, run] {
    emb_platform::InstallCrashStackForThread();
    if (run)
      run(job);
    else
      job->Finish(1);
  });
}

// Any result but success counts as a failed recovery, cancelling included. The crash notice is
// taken only after a success, so a failed recovery leaves it waiting.
void report_recovery(FileJob *job, FileJobHooks &hooks) {
  if (job->result != kJobSucceeded) {
    notify(hooks, 2000, kIconWarning, "Error recovering file", "Failed to auto recover the last open file!");
    return;
  }
  if (hooks.take_crash_notice && hooks.take_crash_notice()) {
    std::string message =
        "The last open file has been reloaded from its most recent auto save point. Use Save As from the file menu "
        "to resave it - don't leave it as a emb_r file, or you risk losing changes.\n\nA crash report (" +
        hooks.crash_report_name + ") was also saved. Please email it to " + kSupportAddress +
        " with a note about what you were doing - it's the only way this can be tracked down." +
        (hooks.crash_report_zipped ? "" : " Send the .txt file next to it as well.");
    // 3600000 ms is one hour, against 5 seconds for the plain recovery notice below.
    notify(hooks, 3600000, kIconWarning, "EMBEditor crashed - your work has been recovered", message, true);
    return;
  }
  notify(hooks, 5000, kIconWarning, "Recovery file has been loaded",
         "Due to problems with the program not closing properly the last open file has been reloaded at its most "
         "recent auto save point.\n\nUse Save As from the file menu to resave the file, don't leave it as a emb_r "
         "file to ensure you don't lose any changes!");
}

// Joining comes first: the done flag is set while the thread is still returning, and after the
// join no other thread writes the job's plain fields.
void finish(FileJob *job, FileJobHooks &hooks) {
  job->thread.join();
  job->library_busy.store(0);
  // With pending clear, DrawFileJobModal closes the popup later in this same frame. A done flag
  // left at 1 would make the next job be joined right after its start, freezing the interface
  // until it ended.
  job->pending = 0;
  job->done.store(0);
  job->job_running.store(0);
  job->last_auto_save_ms = hooks.clock_ms ? hooks.clock_ms() : 0;
  uint32_t kind = job->kind;
  bool ok = job->result == kJobSucceeded;
  // Result 1 is a failure and gets an error text; result 3 (cancelled) is neither ok nor failed,
  // so it passes through without an error or a success notice.
  bool failed = !ok && job->result != kJobCancelled;
  if (kind == kJobExportSpriteData) call(hooks.pause_preview, false);
  if (kind == kJobImport) call(hooks.request_import_focus);
  call(hooks.mark_lookup_changed);
  call(hooks.set_library_changed);
  // The numbers are FileJobKind values. Loading a recovery (4) refreshes the title but is missing
  // from the next list, so the recovered library is not marked as saved.
  if (ok && one_of(kind, {1, 2, 3, 4, 7, 8})) call(hooks.update_tab_title);
  if (ok && one_of(kind, {2, 3, 7, 8})) call(hooks.mark_all_saved);
  if (ok && one_of(kind, {1, 3, 4, 7, 8}) && hooks.add_recent_file)
    hooks.add_recent_file(hooks.library_file_path ? hooks.library_file_path() : job->path);

  // A failed save reports its error only: the success notices below are for
  // jobs that did not fail.
  if (failed && one_of(kind, {7, 8})) {
    call(hooks.error_modal, job->folder_error.empty() ? std::string("Could not save the library folder.")
                                                      : job->folder_error);
    job->result = 0;
  } else if (failed && one_of(kind, {2, 3, 6, 9})) {
    call(hooks.error_modal, std::string("Could not save the file, make sure there's enough disk space and that the "
                                        "location your saving to is not readonly."));
    job->result = 0;
  } else if (kind == kJobLoadRecovery) {
    // Not gated on ok, because report_recovery words both outcomes itself.
    report_recovery(job, hooks);
  } else if (ok && (kind == kJobSavePackage || kind == kJobSaveAs)) {
    notify(hooks, 2000, kIconSaved, "Effect library has been saved.", "");
  } else if (ok && kind == kJobExportSpriteData) {
    notify(hooks, 2000, kIconSaved, "Sprite data has been exported.", "");
    call(hooks.pause_preview, false);
  }

  // Separate from the chain above, so the notice can follow any kind of job. Clearing both fields
  // keeps it from showing again after the next one.
  if (job->old_version) {
    const char *title = nullptr, *icon = nullptr;
    std::string text = OldVersionNotice(job->old_file_version, &title, &icon);
    notify(hooks, 5000, icon, title, text);
    job->old_version = 0;
    job->old_file_version = 0;
  }
  job->result = 0;
  job->kind = kJobNone;
}

}  // namespace

// Only stores the request; a second call before the start replaces the first. Call it from the
// interface thread while no job runs, since finish still reads kind and path from these fields and
// then clears pending.
void FileJob::Request(uint32_t job_kind, const std::string &job_path, const std::string &job_message) {
  kind = job_kind;
  path = job_path;
  message = job_message;
  pending = 1;
}

void FileJob::SetProgress(const std::string &line) {
  std::lock_guard<std::mutex> lock(progress_mutex_);
  progress_ = line.substr(0, 255);
}

// Returns a copy made under the lock, so the interface can draw it while the job thread replaces
// the line.
std::string FileJob::Progress() const {
  std::lock_guard<std::mutex> lock(progress_mutex_);
  return progress_;
}

void FileJob::Finish(uint32_t job_result) {
  result = job_result;
  // The release store pairs with the acquire load in DrawFileJobModal: once that sees 1, it also
  // sees the result and everything else the job wrote before.
  done.store(1, std::memory_order_release);
}

const FormatChange *FormatChangeTable(uint32_t *count) {
  *count = uint32_t(sizeof kFormatChanges / sizeof kFormatChanges[0]);
  return kFormatChanges;
}

// Lists the changes newer than the file. For version 5 the head names 5 and 7, the loop skips
// entries 4 and 5, and the notes for 6 and 7 follow. Version 0 gets its own head and every note.
// Both title and icon must be non-null; they receive pointers to constants, so nothing is freed.
std::string OldVersionNotice(uint32_t file_version, const char **title, const char **icon) {
  char head[256];
  if (file_version == 0)
    std::snprintf(head, sizeof head,
                  "This file predates the file format version numbering, the editor now saves version %u. Re-save "
                  "it to bring it up to date.",
                  kCurrentFormatVersion);
  else
    std::snprintf(head, sizeof head,
                  "This file was saved in format version %u, the editor now saves version %u. Re-save it to bring "
                  "it up to date.",
                  file_version, kCurrentFormatVersion);
  std::string text = head;
  bool important = false;
  for (const FormatChange &change : kFormatChanges) {
    if (change.version <= file_version) continue;
    text += "\n\n";
    text += change.important ? kIconImportant : kIconNote;
    text += " ";
    text += change.note;
    // One important change is enough to switch the title and icon of the whole notice.
    important = important || change.important;
  }
  *title = important ? "Old File Version - Check Your Effects" : "Old File Version";
  *icon = important ? kIconImportant : kIconWarning;
  return text;
}

void DrawFileJobModal(FileJob *job, FileJobHooks &hooks, float screen_width, float screen_height) {
  bool recovery = hooks.recovery_thread_alive && hooks.recovery_thread_alive();
  // A request that cannot start yet keeps its pending flag and is tried again each frame, until
  // the popup is closed, the previous thread joined and the recovery thread gone.
  if (job->pending && !ImGui::IsPopupOpen("File") && !job->thread.joinable() && !recovery) start(job, hooks);
  // Checked after the start, so a very short job may start and finish within one frame; the popup
  // is then closed below as soon as it opens.
  if (job->done.load(std::memory_order_acquire) && job->thread.joinable()) finish(job, hooks);

  // The pivot of 0.5 puts the window's centre on the point: a 1280 by 800 screen gives 640, 400.
  ImGui::SetNextWindowPos(ImVec2(screen_width * 0.5f, screen_height * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal("File", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Passed through "%s" so that a percent sign in a message or path is not read as a format.
    ImGui::Text("%s", job->message.c_str());
    std::string progress = job->Progress();
    if (!progress.empty()) ImGui::Text("%s", progress.c_str());
    // CloseCurrentPopup acts on the popup being drawn, so it has to sit between begin and end.
    // Emptying the progress line keeps it from appearing under the next job's message.
    if (!job->pending) {
      ImGui::CloseCurrentPopup();
      job->SetProgress("");
    }
    ImGui::EndPopup();
  }
}

}  // namespace emb_editor::help
