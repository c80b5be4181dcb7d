// File jobs: the commands that request them, the "File" modal's step that
// starts and finishes them, what each kind prepares on the main thread and
// does on the job thread, and the reports when a job ends.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/notifications.h"
#include "files/file_jobs_internal.h"
#include "files/files_internal.h"
#include "files/library_files.h"
#include "keyvalue/keyvalue_internal.h"
#include "platform/crash_handler.h"
#include "platform/platform.h"
#include "requests/worker_requests.h"

namespace emb_editor {

namespace {

// Shown for each package save or export that fails without being cancelled, lack of disk space
// included. A folder save shows folder_error instead.
const char *kSaveFailed =
    "Could not save the file, make sure there's enough disk space and that the location you're saving to is not "
    "readonly.";

// Blocks until the dialog closes, and RunJob calls it on the job thread. An empty result means the
// user cancelled, so callers test for that before using the path.
std::string ask(emb_platform::DialogKind kind, const char *title, const std::string &start,
                std::vector<std::string> patterns) {
  emb_platform::DialogRequest request;
  request.kind = kind;
  request.title = title;
  request.start_path = start;
  request.patterns = std::move(patterns);
  emb_platform::DialogResult result = emb_platform::ShowFileDialog(request);
  return result.chosen ? result.path : std::string();
}

}  // namespace

// The clock and the disk-space query are function members, so they can be replaced after
// construction. The environment variable overrides the autosave interval.
LibraryFiles::LibraryFiles() {
  clock_ms = [] { return emb_platform::MonotonicMillis(); };
  free_space = [](const std::string &folder) { return emb_platform::FreeDiskSpace(folder); };
  const char *interval = std::getenv("EMB_AUTOSAVE_INTERVAL_MS");
  if (interval && *interval) {
    char *end = nullptr;
    unsigned long long ms = std::strtoull(interval, &end, 10);
    // The whole text has to be a number above zero: "5000" gives five seconds, while "5s" stops
    // before the terminator and "0" fails the last test, so both keep the default interval.
    if (end && *end == 0 && ms > 0) autosave_interval_ms = ms;
  }
}

// Both threads work on members of this object, so they are joined before anything is freed. A
// std::thread destroyed while still joinable would also end the program.
LibraryFiles::~LibraryFiles() {
  if (job_thread.joinable()) job_thread.join();
  JoinRecoveryThread();
  FreeAll();
}

void LibraryFiles::FreeAll() {
  FreeLoadedLibrary(&loaded_);
  // The hook runs while the library pointer is still valid; FreeDocument below frees the library.
  if (hooks.forget_library && current.library) hooks.forget_library(current.library);
  FreeDocument(current, history);
  FreeDocument(imported, nullptr);
  if (preset) emb_FreeLibrary(preset);
  preset = nullptr;
}

// A negative figure from free_space counts as no room. It is tested before the cast, since -1 as
// an unsigned number would pass as an enormous amount of space. An exact fit is enough: 500 bytes
// free holds a 500 byte file. Without a query function the answer is yes.
bool LibraryFiles::HasRoomFor(const std::string &path, uint64_t size) const {
  if (!free_space) return true;
  const std::string folder = ParentFolder(path);
  const int64_t space = free_space(folder.empty() ? std::string(".") : folder);
  return space >= 0 && uint64_t(space) >= size;
}

// Lets the job thread report to the user without touching the notifications or the modal itself.
// The queue is shown by DeliverMessages when FinishJob runs on the main thread.
void LibraryFiles::Post(FileJobMessage message) {
  std::lock_guard<std::mutex> lock(messages_mutex_);
  messages_.push_back(std::move(message));
}

void LibraryFiles::SetProgressLine(const std::string &line) {
  std::lock_guard<std::mutex> lock(progress_mutex_);
  progress_line = line;
}

// Returns a copy, so the caller holds no reference to a string the job thread may replace once the
// lock is released.
std::string LibraryFiles::ProgressLine() {
  std::lock_guard<std::mutex> lock(progress_mutex_);
  return progress_line;
}

void LibraryFiles::DeliverMessages() {
  std::vector<FileJobMessage> messages;
  {
    // The queue is swapped out under the lock and shown after it is released, so a job calling
    // Post never waits for the notification calls. The messages keep the order in which they were
    // posted.
    std::lock_guard<std::mutex> lock(messages_mutex_);
    messages.swap(messages_);
  }
  for (const FileJobMessage &m : messages) {
    // There is one error modal, so with several error messages the last text stands. This branch
    // works without a notifications object; the other two need one.
    if (m.kind == FileJobMessage::kErrorModal) {
      error_modal = true;
      error_text = m.text;
    } else if (notifications && m.kind == FileJobMessage::kNotifyTimed) {
      notifications->NotifyTimed(m.extra_ms, m.icon, m.title.c_str(), "%s", m.text.c_str());
    } else if (notifications) {
      notifications->Notify(m.icon, m.title.c_str(), "%s", m.text.c_str());
    }
  }
}

// ---------------------------------------------------------------------------
// Commands.

bool LibraryFiles::RequestJob(uint32_t kind, const std::string &path, const char *message) {
  // Only records the request; UpdateFileJob starts the thread later. job_requested stays set until
  // FinishJob, so a second request is refused rather than queued, and the job's fields can't
  // change under a running thread.
  if (job_requested || job_busy) return false;
  job_requested = true;
  job_done = false;
  job_kind = kind;
  job_result = 0;
  job_path = path;
  job_message = message;
  return true;
}

namespace {
constexpr const char kUnsavedOpen[] = "There are unsaved changes, do you want to save them before opening?";
}  // namespace

// The dialog folder is looked up here, before the job starts, because RunJob opens the dialog on
// the job thread. The empty path in the request is what makes RunJob ask for one.
void LibraryFiles::OpenLibraryCommand(bool folder) {
  if (command_handled || job_requested) return;
  command_handled = true;
  open_folder = folder;
  dialog_folder = LastFileFolder();
  // With unsaved changes no job is requested here, only the question is raised. The first argument
  // tells the two open commands apart: this one passes 2 and no path, OpenRecentFile passes 3 and
  // the path to open afterwards.
  if (current.Unsaved()) {
    if (hooks.ask_unsaved) hooks.ask_unsaved(2, kUnsavedOpen, std::string());
    return;
  }
  RequestJob(kFileJobOpen, "", "Loading library.");
}

void LibraryFiles::OpenRecentFile(const std::string &path) {
  if (command_handled || job_requested) return;
  command_handled = true;
  open_folder = false;
  if (current.Unsaved()) {
    if (hooks.ask_unsaved) hooks.ask_unsaved(3, kUnsavedOpen, path);
    return;
  }
  RequestJob(kFileJobOpen, path, "Loading library.");
}

// No question about unsaved changes: an import is installed in its own document and leaves the
// open library where it is.
void LibraryFiles::ImportLibraryCommand() {
  if (command_handled || job_requested) return;
  command_handled = true;
  open_folder = false;
  dialog_folder = LastFileFolder();
  RequestJob(kFileJobImport, "", "Importing library...");
}

// Saves on the calling thread without a job or a dialog. It returns false when there is no known
// path to write to, when the target is a recovery file or its folder can't be written, or when the
// write itself fails.
bool LibraryFiles::SaveInPlace() {
  if (!history || !current.has_file || current.path.empty()) return false;
  if (IsFolderLibrary()) {
    CheckShapesEditedOutside();
    LibrarySnapshot snapshot;
    // Raised before the snapshot is taken, so the written files carry the new version number.
    if (current.Unsaved()) ++current.library->library_version;
    std::vector<std::string> links;
    const bool written =
        SnapshotLibraryFolder(current, *history, &snapshot) &&
        WriteFolderSnapshot(snapshot, current.path, current.known_shape_files,
                            PathsEquivalent(current.shapes_folder, current.path), &folder_error, &links);
    NotifyReplacedLinks(links);
    if (!written) return false;
    ResetShapeFileState(current, current.path);
  } else {
    // A recovery file is never saved over as if it were the user's library; the caller gets false
    // and the user has to choose a name through Save As.
    if (ExtensionOfPath(current.Name()) == "emb_r" || !IsParentFolderWritable(current.path)) return false;
    if (current.Unsaved()) ++current.library->library_version;
    std::vector<uint8_t> bytes;
    std::vector<std::string> links;
    const bool written = SnapshotLibraryPackage(current, *history, true, &bytes) &&
                         HasRoomFor(current.path, bytes.size()) &&
                         WritePackageSnapshot(bytes, current.path, nullptr, &links);
    NotifyReplacedLinks(links);
    if (!written) return false;
  }
  // Reached only after a successful write. The earlier returns leave the change count alone, so
  // the library still shows as unsaved.
  current.library->unsaved_changes = 0;
  UpdateLibraryTabTitle();
  return true;
}

void LibraryFiles::SaveLibrary() {
  if (command_handled || job_requested || !current.library) return;
  command_handled = true;
  // A folder library whose folder has gone is saved as a folder again, never
  // as a package under the folder's name.
  if (IsFolderLibrary() || (current.has_file && !current.shapes_folder.empty())) {
    // A folder that can't be written turns the save into Save As Folder, which asks for another
    // place instead of failing.
    bool writable = IsFolderWritable(current.path);
    RequestJob(writable ? kFileJobSaveFolder : kFileJobSaveAsFolder, current.path,
               writable ? "Saving library..." : "Saving library as...");
    return;
  }
  if (current.has_file && ExtensionOfPath(current.library->name.c_str()) != "emb_r" &&
      IsParentFolderWritable(current.path)) {
    RequestJob(kFileJobSavePackage, current.path, "Saving library...");
  } else {
    // A library that has a path but can't be saved there, such as an open recovery file or one in
    // a read-only folder, gets the package dialog. The setting is consulted only for a library
    // without a path.
    uint32_t kind = !current.path.empty() ? kFileJobSaveAs
                    : (settings && emb__get_key_value_bool(settings, "new_library_saves_as_folder"))
                        ? kFileJobSaveAsFolder
                        : kFileJobSaveAs;
    RequestJob(kind, current.path, "Saving library as...");
  }
}

void LibraryFiles::SaveLibraryAs() {
  if (command_handled || job_requested || !current.library) return;
  command_handled = true;
  uint32_t kind = IsFolderLibrary()       ? kFileJobSaveAsFolder
                  : !current.path.empty() ? kFileJobSaveAs
                  : (settings && emb__get_key_value_bool(settings, "new_library_saves_as_folder"))
                      ? kFileJobSaveAsFolder
                      : kFileJobSaveAs;
  RequestJob(kind, current.path, "Saving library...");
}

void LibraryFiles::ConvertToFolderLibrary() {
  if (command_handled || job_requested || !current.library) return;
  command_handled = true;
  RequestJob(kFileJobSaveAsFolder, current.path, "Converting to a folder library...");
}

// Writes a copy only: FinishJob leaves the path, the name and the unsaved count of the open
// library unchanged for this kind.
void LibraryFiles::ExportLibraryPackage() {
  if (command_handled || job_requested || !current.library) return;
  command_handled = true;
  RequestJob(kFileJobExportPackage, current.path, "Exporting package...");
}

// ---------------------------------------------------------------------------
// The job's steps.

namespace {

bool saves_package(uint32_t kind) {
  return kind == kFileJobSavePackage || kind == kFileJobSaveAs || kind == kFileJobExportPackage;
}
bool saves_folder(uint32_t kind) { return kind == kFileJobSaveFolder || kind == kFileJobSaveAsFolder; }
// Both kinds replace the open library. An import does not, so it is tested separately wherever
// loading matters.
bool opens(uint32_t kind) { return kind == kFileJobOpen || kind == kFileJobOpenRecovery; }

}  // namespace

// The polled step of a job, in two halves: start a requested one, then join and finish a completed
// one. A start waits until the recovery thread has been joined, so a request made during a
// recovery write stays pending until a later call. Returns true while a job is in progress.
bool LibraryFiles::UpdateFileJob() {
  if (job_requested && !job_busy && !job_thread.joinable() && !recovery_thread.joinable()) {
    job_busy = true;
    job_done = false;
    SetProgressLine("");
    const uint32_t kind = job_kind;
    bool raised = false;
    if (opens(kind)) {
      library_loading = true;
      if (hooks.clear_preview) hooks.clear_preview();
    } else if (kind == kFileJobImport) {
      import_window = false;
      import_focus = true;
    }
    if (kind == kFileJobSaveFolder) CheckShapesEditedOutside();
    // An export is left out, as it does not count as saving the library. The raise is remembered
    // because FinishJob takes it back if the job fails or is cancelled: version 7 goes into the
    // snapshot as 8 and returns to 7 when the dialog is cancelled.
    if ((saves_folder(kind) || kind == kFileJobSavePackage || kind == kFileJobSaveAs) && current.Unsaved()) {
      ++current.library->library_version;
      raised = true;
    }
    // Serialised here on the main thread, before the job thread exists, so the job writes these
    // bytes and doesn't read the library's contents while they may change.
    snapshot_ = LibrarySnapshot();
    if (saves_package(kind) && history)
      snapshot_.ok = SnapshotLibraryPackage(current, *history, true, &snapshot_.package);
    else if (saves_folder(kind) && history)
      SnapshotLibraryFolder(current, *history, &snapshot_);
    snapshot_raised_version_ = raised;
    loaded_released_ = loaded_installed_ = false;
    job_thread = std::thread([this, kind] {
      emb_platform::InstallCrashStackForThread();
      RunJob(kind);
    });
  }
  if (job_done && job_thread.joinable()) {
    job_thread.join();
    FinishJob();
  }
  return job_busy;
}

// Runs a requested job start to finish in one call. The recovery thread has to be joined
// beforehand, or nothing starts. A quick job may already be finished inside UpdateFileJob;
// job_done is then false again, so FinishJob does not run twice.
void LibraryFiles::RunFileJobToEnd() {
  UpdateFileJob();
  WaitForJobThread();
  if (job_done) FinishJob();
}

void LibraryFiles::WaitForJobThread() {
  if (!job_thread.joinable()) return;
  // The job may wait for this thread: its requests are served here as the
  // main loop would, a frame counted for each round.
  while (requests && !job_done) {
    requests->CountRequestFrames();
    requests->ProcessRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job_thread.join();
}

// ---------------------------------------------------------------------------
// The open and import jobs' worker requests.

void LibraryFiles::JoinRequests(WorkerRequests &worker_requests) {
  // The handlers capture this object and run on the main thread, called from ProcessRequests. Each
  // pair differs only in the flag that selects the open or the import document.
  requests = &worker_requests;
  worker_requests.SetHandler(kRequestReleaseLibraryAssets, [this](uint32_t) { ReleaseLibraryAssets(false); });
  worker_requests.SetHandler(kRequestReleaseImportLibraryAssets, [this](uint32_t) { ReleaseLibraryAssets(true); });
  worker_requests.SetHandler(kRequestLibraryImages, [this](uint32_t) { InstallLoadedLibrary(false); });
  worker_requests.SetHandler(kRequestImportLibraryImages, [this](uint32_t) { InstallLoadedLibrary(true); });
}

namespace {
// Ties a request to the job that is running: an import request has no effect on an open job's
// library, and the reverse.
bool job_loads(uint32_t kind, bool import) {
  return import ? kind == kFileJobImport : (kind == kFileJobOpen || kind == kFileJobOpenRecovery);
}
}  // namespace

// Lets go of the assets only. The library itself stays allocated until the loaded one is installed
// in its place.
void LibraryFiles::ReleaseLibraryAssets(bool import) {
  LibraryDocument &document = import ? imported : current;
  if (hooks.release_library && document.library) hooks.release_library(document.library, import);
  // While a job that loads this kind of library runs (the kind stays set
  // until its finish step ends).
  if (job_loads(job_kind, import)) loaded_released_ = true;
}

// May be called twice for one job, first by the worker request and again by FinishJob. The
// installed flag makes the second call do nothing, and if the request was never served the call
// from FinishJob does the work.
void LibraryFiles::InstallLoadedLibrary(bool import) {
  if (!job_loads(job_kind, import) || loaded_installed_ || !loaded_.library) return;
  // Covers the case where no release request was served, so the old assets are always released
  // before the library is replaced.
  if (!loaded_released_) ReleaseLibraryAssets(import);
  if (import)
    InstallImportedLibrary(*this, loaded_, saved_path_);
  else
    InstallOpenedLibrary(*this, loaded_, saved_path_);
  loaded_installed_ = true;
}

// The body of the job thread. It reports through job_result, saved_path_, folder_error and posted
// messages, which FinishJob picks up after the join. With the run_job hook set, the hook does the
// whole job.
void LibraryFiles::RunJob(uint32_t kind) {
  if (hooks.run_job) {
    job_result = hooks.run_job(kind);
    job_done = true;
    return;
  }
  int32_t result = 0;
  std::string path = job_path;
  saved_path_.clear();
  std::vector<std::string> links;  // symbolic links a save replaced
  if (opens(kind) || kind == kFileJobImport) {
    // A path under three characters, the empty one included, is treated as not given and brings up
    // the dialog. Folder choice applies to opening only; an import picks a file.
    if (path.size() < 3) {
      if (open_folder && kind != kFileJobImport)
        path = ask(emb_platform::DialogKind::pick_folder, "Open Library Folder", dialog_folder, {});
      else
        path = ask(emb_platform::DialogKind::open_file, "Load Effect Library", dialog_folder, {"*.zip", "*.emb"});
    }
    // A cancelled dialog leaves the result at 0 with nothing loaded, so FinishJob reports no error
    // and installs nothing.
    if (!path.empty()) {
      if (LoadLibraryFile(path, profile_schema, kind == kFileJobImport, &loaded_)) {
        saved_path_ = path;
        // Runs on the job thread before the main thread is asked to install, so this work doesn't
        // hold up the frames. Images without kept bytes are skipped.
        if (hooks.prepare_image) {
          for (emb_image_data &record : loaded_.library->images.values) {
            auto file = loaded_.images.find(record.hash);
            if (file != loaded_.images.end() && !file->second.bytes.empty()) hooks.prepare_image(file->second, &record);
          }
        }
        // The main thread lets go of the open library (after two frames, so
        // no frame in flight still draws with its images), then puts the
        // loaded one in its place and builds its textures. A post refused
        // (no requests, or this is the main thread) is left to the finish.
        const bool import = kind == kFileJobImport;
        if (requests &&
            requests->RequestFromMainThread(import ? kRequestReleaseImportLibraryAssets : kRequestReleaseLibraryAssets))
          requests->RequestFromMainThread(import ? kRequestImportLibraryImages : kRequestLibraryImages);
      } else {
        Post({FileJobMessage::kErrorModal, 0, "", "", LibraryLoadErrorText(loaded_.flags)});
        // A failed open always gives a non-zero result, 1 when no flag was set. A failed import
        // keeps 0, so it shows up only as the error modal and as a library that isn't there.
        if (kind != kFileJobImport) result = int32_t(loaded_.flags ? loaded_.flags : 1);
      }
    }
  } else if (saves_package(kind)) {
    // When the snapshot could not be made, the job fails before any dialog is shown.
    if (!snapshot_.ok) {
      result = kFileJobFailed;
    } else {
      if (kind == kFileJobSaveAs) {
        std::string name = current.Name();
        path = ask(emb_platform::DialogKind::save_file, "Save effect library",
                   DefaultDialogFolder() + (name.empty() ? "Untitled.emb" : name), {"*.emb"});
      } else if (kind == kFileJobExportPackage) {
        std::string name = current.Name();
        path = ask(emb_platform::DialogKind::save_file, "Export Effect Library Package",
                   DefaultDialogFolder() + (name.empty() ? "Untitled" : name) + ".emb", {"*.emb"});
      }
      // Cancelled and failed are kept apart because only a failure opens the error modal. The room
      // check comes before the write, so a disk known to be too full is not written to.
      if (path.empty())
        result = kFileJobCancelled;
      else if (HasRoomFor(path, snapshot_.package.size()) &&
               WritePackageSnapshot(snapshot_.package, path, nullptr, &links))
        saved_path_ = path;
      else
        result = kFileJobFailed;
    }
  } else if (saves_folder(kind)) {
    if (kind == kFileJobSaveAsFolder) {
      const bool folder_library = IsFolderLibrary();
      std::string start =
          current.path.empty() ? DefaultDialogFolder() : LibraryFolderName(current.path, current.Name());
      // The dialog doesn't start in a folder that can't be written, since that is the very reason
      // SaveLibrary may have sent the user here.
      if (folder_library && !IsFolderWritable(current.path)) start = DefaultDialogFolder();
      const char *title =
          current.path.empty() || folder_library ? "Save Library As Folder" : "Convert To Folder Library";
      path = ask(emb_platform::DialogKind::pick_folder, title, start, {});
    }
    std::string error;
    if (path.empty()) {
      result = kFileJobCancelled;
    } else if (WriteFolderSnapshot(snapshot_, path, current.known_shape_files,
                                   PathsEquivalent(current.shapes_folder, path), &error, &links)) {
      saved_path_ = path;
    } else {
      // May be empty; FinishJob then shows a general text.
      folder_error = error;
      result = kFileJobFailed;
    }
  } else if (kind == kFileJobExportSpriteData && hooks.export_sprite_data) {
    result = hooks.export_sprite_data();
  } else {
    result = kFileJobFailed;  // a kind this area does not run
  }
  if (!links.empty()) Post({FileJobMessage::kNotify, 0, kIconWarning, "Link replaced", ReplacedLinksText(links)});
  job_result = result;
  // Set last: the main thread takes it as the sign that the result and everything else the job
  // wrote are complete.
  job_done = true;
}

// Runs on the main thread after the join. job_kind keeps its value until the end because
// InstallLoadedLibrary checks it; cleared earlier, a library not yet installed would be dropped.
void LibraryFiles::FinishJob() {
  const uint32_t kind = job_kind;
  const int32_t result = job_result;
  last_job_kind = kind;
  last_job_result = result;
  DeliverMessages();
  library_loading = false;
  job_requested = false;
  job_done = false;
  job_busy = false;
  // A full interval passes after any job before the next recovery copy.
  autosave_timer = clock_ms();
  // Once a worker request has installed the library, the flag rather than the pointer shows that
  // the load succeeded.
  const bool loaded = loaded_.library || loaded_installed_;
  if (opens(kind) && result == 0 && loaded) {
    if (loaded_.file_version < kSavedFileVersion) {
      old_version = true;
      old_file_version = loaded_.file_version;
    }
    // Read before installing, which hands the loaded library over.
    bool remapped = (loaded_.flags & embErrorCode_image_hashes_remapped) != 0;
    InstallLoadedLibrary(false);
    if (remapped && notifications)
      notifications->Notify(kIconChanged, "Images changed on disk",
                            "One or more images were edited outside the editor since the library was saved. "
                            "Emitters now use the edited images; save to keep the change.");
  } else if (kind == kFileJobImport && loaded) {
    if (loaded_.file_version < kSavedFileVersion) {
      old_version = true;
      old_file_version = loaded_.file_version;
    }
    InstallLoadedLibrary(true);
    import_window = true;
  }
  loaded_released_ = loaded_installed_ = false;
  FreeLoadedLibrary(&loaded_);
  // Covers cancelling as well as failing, since both give a non-zero result.
  if (snapshot_raised_version_ && result != 0 && current.library) --current.library->library_version;
  snapshot_raised_version_ = false;

  if (result == 0 && saves_package(kind) && current.library) {
    // After Save As the document takes on the new path and file name. Known shape files are
    // emptied, as a package has no shape folder beside it.
    if (kind != kFileJobExportPackage) {
      current.library->unsaved_changes = 0;
      current.has_file = true;
      current.path = saved_path_;
      current.library->name.Set(FileNameOfPath(saved_path_).c_str());
      ResetShapeFileState(current, "");
    }
  } else if (result == 0 && saves_folder(kind) && current.library) {
    current.library->unsaved_changes = 0;
    current.has_file = true;
    current.path = saved_path_;
    // A folder library keeps the name it has; only one with an empty name takes the folder's.
    if (current.library->name.size <= 1) current.library->name.Set(FileNameOfPath(saved_path_).c_str());
    ResetShapeFileState(current, saved_path_);
  }

  if (result == 0 && kind != kFileJobImport && kind != kFileJobExportPackage) UpdateLibraryTabTitle();
  if (result == 0 && (opens(kind) || kind == kFileJobSaveAs || saves_folder(kind)) && !current.path.empty())
    AddRecentFile(current.path);
  if (saves_folder(kind) && result != 0 && result != kFileJobCancelled) {
    error_modal = true;
    error_text = folder_error.empty() ? "Could not save the library folder." : folder_error;
  }
  if (saves_package(kind) && result != 0 && result != kFileJobCancelled) {
    error_modal = true;
    error_text = kSaveFailed;
  }
  if ((kind == kFileJobSavePackage || kind == kFileJobSaveAs) && result == 0 && notifications)
    notifications->NotifyTimed(2000, kIconSaved, "Effect library has been saved.", "%s", "");
  if (kind == kFileJobOpenRecovery)
    std::printf("Recovery: %s (%s).\n", result == 0 ? "Recovery file has been loaded" : "Error recovering file",
                job_path.c_str());
  if (kind == kFileJobOpenRecovery && notifications) {
    // One of three notices is shown. After a crash the crash notice takes the place of the
    // ordinary one, and a failed recovery leaves it pending.
    if (result != 0)
      notifications->NotifyTimed(2000, kIconRecovery, "Error recovering file", "%s",
                                 "Failed to auto recover the last open file!");
    else if (crash_notice_pending)
      ShowCrashRecoveryNotice();
    else
      notifications->NotifyTimed(
          5000, kIconRecovery, "Recovery file has been loaded", "%s",
          "Due to problems with the program not closing properly the last open file has been reloaded at its most "
          "recent auto save point.\n\nUse Save As from the file menu to resave the file, don't leave it as a "
          "emb_r file to ensure you don't lose any changes!");
  }
  if (kind == kFileJobImport) import_focus = true;
  // Applies to opened and imported libraries alike. OldVersionNotice decides whether this file
  // version deserves a notice and whether it is worded as a warning.
  if (old_version && notifications) {
    std::string text;
    bool check = false;
    if (OldVersionNotice(old_file_version, &text, &check))
      notifications->NotifyTimed(5000, check ? kIconWarning : kIconRecovery,
                                 check ? "Old File Version - Check Your Effects" : "Old File Version", "%s",
                                 text.c_str());
  }
  old_version = false;
  old_file_version = 0;
  job_kind = kFileJobNone;
  job_result = 0;
  // Frees the serialised bytes, which can be as large as the whole library, instead of holding
  // them until the next job.
  snapshot_ = LibrarySnapshot();
}

// For saves reported on the main thread. The job thread posts the same text as a message instead.
void LibraryFiles::NotifyReplacedLinks(const std::vector<std::string> &links) {
  if (links.empty() || !notifications) return;
  notifications->Notify(kIconWarning, "Link replaced", "%s", ReplacedLinksText(links).c_str());
}

// Clears the pending flag first, so the notice appears once. The caller has to make sure
// notifications is set, as it is used here without a test.
void LibraryFiles::ShowCrashRecoveryNotice() {
  crash_notice_pending = false;
  std::string text =
      "The last open file was reloaded from its most recent auto save point. Use Save As from the file menu to "
      "resave it, don't leave it as an emb_r file. A crash report was saved as " +
      crash_report_name + ".";
  if (!crash_report_zipped) text += " Send the .txt file next to it as well.";
  // 3600000 milliseconds is one hour, so the notice stays up long enough to be found. The line
  // after it marks the newest list entry, so no other notification may come between the two.
  notifications->NotifyTimed(3600000, kIconRecovery, "EMBEditor crashed - your work has been recovered", "%s",
                             text.c_str());
  notifications->list.back().has_crash_report_button = 1;
}

// ---------------------------------------------------------------------------
// Start-up and close.

void LibraryFiles::StartUpFileJob() {
  // Only requests a job; UpdateFileJob runs it. A recovery takes priority, and the last file is
  // considered only when there is none to load.
  if (!settings) return;
  const char *recovery = emb__get_key_value_string(settings, "autorecovery_file");
  if (emb__get_key_value_bool(settings, "try_autorecover") && recovery && *recovery) {
    current.path.clear();
    RequestJob(kFileJobOpenRecovery, recovery, "Trying to recover last open file...");
    return;
  }
  const char *last = emb__get_key_value_string(settings, "load_last_file_path");
  // The path is checked first, so a last file that was moved or deleted is passed over without an
  // error at start-up.
  if (emb__get_key_value_bool(settings, "load_last_file") && last && *last && emb__path_exists(last))
    RequestJob(kFileJobOpen, last, "Loading library.");
}

// Clearing the flag marks an orderly exit; if the program ends without getting here, a flag set by
// a recovery write stays on and the next start loads the recovery file. The join comes first so no
// write is still running, and it doesn't call ReportRecovery, which would set the flag again.
void LibraryFiles::OnNormalClose() {
  JoinRecoveryThread();
  if (!settings) return;
  emb__set_key_value_bool(settings, "try_autorecover", false);
  if (!settings_path.empty()) emb__save_key_value_file(settings, settings_path.c_str());
}

}  // namespace emb_editor
