// Auto-recovery: every two minutes a recovery copy of the open library is
// written beside it ("<name>.emb_r", or "UnsavedEffects.emb_r" in the user
// folder), and the settings record that one exists.
//
// The copy is serialised on the main thread (the user keeps editing while the
// writer runs, so the writer never reads the library itself); the recovery
// thread only checks the bytes, the disk space and writes them beside the
// target. A folder that cannot be written and a write that fails are each
// told to the user once, until a write succeeds again. The recovery file
// replaces whatever stands under its name: a symbolic link there is replaced
// (and told once), never written through, so the settings always name the
// recovery file itself.
#include <cstdio>

#include "core/notifications.h"
#include "files/file_jobs_internal.h"
#include "files/library_files.h"
#include "keyvalue/keyvalue_internal.h"
#include "platform/crash_handler.h"
#include "platform/platform.h"

namespace emb_editor {

void LibraryFiles::SetRecoveryPath(const std::string &library_path) {
  recovery_path = RecoveryPathFor(library_path);
  if (recovery_path.size() > 255) recovery_path.clear();  // longer than the setting holds: no recovery file
  recovery_folder_writable = !recovery_path.empty() && IsFolderWritable(ParentFolder(recovery_path));
  recovery_unwritable_told = false;
}

void LibraryFiles::JoinRecoveryThread() {
  if (recovery_thread.joinable()) recovery_thread.join();
}

void LibraryFiles::WriteRecoveryFile() {
  int32_t result = 1;
  std::string folder = ParentFolder(recovery_path);
  int64_t space = free_space(folder.empty() ? std::string(".") : folder);
  if (space >= 0 && uint64_t(space) < recovery_bytes.size())
    result = 2;
  else if (space >= 0 && WritePackageSnapshot(recovery_bytes, recovery_path, nullptr, &recovery_links))
    result = 0;
  recovery_result = result;
  recovery_done = true;
}

void LibraryFiles::ReportRecovery() {
  const int32_t result = recovery_result;
  recovery_result = 0;
  recovery_bytes.clear();
  // A link under the recovery file's name was replaced, never written
  // through: told once, as the next write finds the file in its place.
  NotifyReplacedLinks(recovery_links);
  recovery_links.clear();
  if (result == 0) {
    recovery_failure_told = false;
    if (!settings) return;
    emb__set_key_value_bool(settings, "try_autorecover", true);
    emb__set_key_value_string(settings, "autorecovery_file", recovery_path.c_str());
    if (!settings_path.empty()) emb__save_key_value_file(settings, settings_path.c_str());
    std::printf("Recovery: wrote %s.\n", recovery_path.c_str());
    std::fflush(stdout);
    return;
  }
  if (recovery_failure_told || !notifications) return;
  recovery_failure_told = true;
  notifications->NotifyTimed(
      2000, kIconWarning, "WARNING", "%s",
      result == 2 ? " Not enough disk space to save recovery file!" : "Unable to save the recovery file!");
}

void LibraryFiles::UpdateAutoRecovery() {
  if (job_busy) return;
  const uint64_t now = clock_ms();
  if (job_thread.joinable() || (other_job_running && other_job_running())) {
    autosave_timer = now;
    return;
  }
  if (recovery_done && recovery_thread.joinable()) {
    recovery_thread.join();
    recovery_done = false;
    recovery_writing = false;
    ReportRecovery();
  }
  if (now - autosave_timer <= autosave_interval_ms || recovery_writing) return;
  autosave_timer = now;
  if (!current.library || current.library->roots.size == 0) return;
  if (!recovery_folder_writable) {
    if (!recovery_unwritable_told && notifications && !recovery_path.empty())
      notifications->Notify(kIconWarning, "WARNING",
                            "The recovery file can't be written to \"%s\", so there is no automatic backup of this "
                            "library. Save it somewhere you can write to.",
                            ParentFolder(recovery_path).c_str());
    recovery_unwritable_told = true;
    return;
  }
  if (ExtensionOfPath(current.Name()) == "emb_r" && notifications)
    notifications->Notify(kIconWarning, "WARNING",
                          "You're still working from a recovery file. It's recommended that you save this file as a "
                          "normal emb file, or just load a new effects file if you don't need any of these recovered "
                          "changes");
  if (!history || !SnapshotLibraryPackage(current, *history, false, &recovery_bytes)) {
    recovery_result = 1;
    ReportRecovery();
    return;
  }
  recovery_writing = true;
  recovery_done = false;
  recovery_thread = std::thread([this] {
    emb_platform::InstallCrashStackForThread();
    WriteRecoveryFile();
  });
}

}  // namespace emb_editor
