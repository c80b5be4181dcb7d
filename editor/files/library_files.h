// The editor's library files: the open library and the import library with
// what the editor keeps beside the runtime's library (image bytes, export
// profiles, author notes, the shape files it knows), and the file jobs that
// open, import, save, convert and export them, the auto-recovery writer, the
// shapes folder check and the Undo command's routing.
//
// Every file job runs in three steps:
//   1. prepare (main thread, when the "File" modal starts the job): anything
//      the job reads of the open library is serialised to memory here, so the
//      job thread never reads what the main thread may edit;
//   2. work (the file-job thread): dialogs, reading and checking files,
//      loading a new library into a library of its own, writing files beside
//      their targets and renaming them over;
//   3. finish (main thread, once the job is done): a loaded library replaces
//      the open one only here, after it loaded whole, so a file that fails to
//      load leaves the open library untouched; messages of the job (error
//      modal text, notices) are handed over through a queue and shown here.
//
// The job thread touches nothing of the open libraries. Once a library has
// loaded whole, the open and import jobs post worker requests and wait for
// each: 2 (3 for the import library) has the main thread let go of what the
// open library's images, selection, preview and recorded animation hold;
// 7 (8) has it put the loaded library in place of the old one and build its
// image textures, colour ramps and GPU data. Both run the hooks below on the
// main thread. Without a request queue (the files on their own) the finish
// step carries out both itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emberloom.h"
#include "files/animation_profiles.h"
#include "history/history.h"

namespace emb_editor {
namespace core {
class Notifications;
}
class WorkerRequests;

// File-job kinds.
enum FileJobKind : uint32_t {
  kFileJobNone = 0,
  kFileJobOpen = 1,
  kFileJobSavePackage = 2,
  kFileJobSaveAs = 3,
  kFileJobOpenRecovery = 4,
  kFileJobImport = 5,
  kFileJobExportSpriteData = 6,
  kFileJobSaveFolder = 7,
  kFileJobSaveAsFolder = 8,
  kFileJobExportPackage = 9,
};

// File-job results besides 0 (success); open jobs carry load-error flags.
inline constexpr int32_t kFileJobFailed = 1;
inline constexpr int32_t kFileJobCancelled = 3;

inline constexpr uint32_t kAutoRecoveryIntervalMs = 120000;
inline constexpr uint32_t kSavedFileVersion = 7;

// Icons of the notices (the icon font's codepoints, UTF-8).
inline constexpr const char *kIconWarning = "\xef\x90\xbe";  // U+F43E
inline constexpr const char *kIconInfo = "\xef\x84\xa9";  // U+F129
inline constexpr const char *kIconChanged = "\xef\x88\x86";  // U+F206
inline constexpr const char *kIconSaved = "\xef\x8f\x84";  // U+F3C4
inline constexpr const char *kIconRecovery = "\xef\x94\xad";  // U+F52D
inline constexpr const char *kIconFormat = "\xef\x8e\x88";  // U+F388

// The file bytes of one image of a library, by image hash.
struct ImageFile {
  std::string name;
  std::vector<uint8_t> bytes;
  float frame_width = 0, frame_height = 0;
  // What FileHooks::prepare_image made of the bytes on the job thread (the
  // image list's decoded pixels; opaque here), until `library_ready` takes
  // it. Null when nothing was prepared.
  std::shared_ptr<void> prepared;
};

// One effect's export profiles, kept beside its edit record.
struct EffectProfiles {
  AnimationProfileList list{};
  uint32_t active = 0;
};

// A library with everything the editor keeps beside it.
struct LibraryDocument {
  emb_effect_library *library = nullptr;
  std::string path;  // file or folder; empty for a library never saved
  bool has_file = false;
  std::map<uint64_t, ImageFile> images;  // by image hash
  std::map<uint64_t, EffectProfiles> profiles;  // by edit-record id
  std::map<uint64_t, std::string> notes;  // author notes by edit-record id
  // Shape files of a folder library the editor loaded or wrote (content
  // hashes), and the folder they describe.
  std::set<uint64_t> known_shape_files;
  std::string shapes_folder;
  // Profiles of an import library (it has no edit records).
  AnimationProfileSets import_profiles{};

  bool Unsaved() const { return library && library->unsaved_changes; }
  const char *Name() const { return library ? library->name.c_str() : ""; }
};

// A library loaded by a job but not yet in place.
struct LoadedLibrary {
  emb_effect_library *library = nullptr;
  std::map<uint64_t, ImageFile> images;
  AnimationProfileSets profiles{};
  std::map<uint64_t, std::string> notes;  // by descriptor path hash
  uint32_t flags = 0;
  uint32_t file_version = kSavedFileVersion;
};

// A library serialised on the main thread for a writer thread: a package's
// bytes, or the files of a folder library.
struct LibrarySnapshot {
  std::vector<uint8_t> package;  // whole package, checked by reading it back
  std::string effects_text;  // folder: "effects.txt"
  std::string profiles_text;  // folder: "animation_profiles.txt" ("" none)
  struct Shape {
    std::string file_name;
    uint64_t hash = 0;
    const std::vector<uint8_t> *bytes = nullptr;  // held by the document, which the modal keeps unedited
  };
  std::vector<Shape> shapes;
  std::vector<std::string> shape_names;  // every saved shape file name
  uint32_t library_version = 1;
  bool ok = false;
};

// What the editor wires: GPU work around a library change, the preview, and
// image re-uploads. All are called on the main thread (the file jobs reach
// the first two through worker requests); every hook may be empty.
// `release_library` must release GPU objects deferred (frames in flight may
// still draw with them): the library is freed once its successor is ready.
// `library_ready` finds the image bytes in the document's image map.
struct FileHooks {
  // Main thread: the library is about to be replaced (release its images and
  // textures and everything that points into it; request 2 or 3), and the
  // new library is in place (build its image textures, colour ramps and GPU
  // data; request 7 or 8).
  std::function<void(emb_effect_library *old_library, bool import)> release_library;
  std::function<void(emb_effect_library *new_library, bool import)> library_ready;
  // Main thread: the preview stage must be emptied, the selection cleared.
  std::function<void()> clear_preview;
  // Main thread: the unsaved-changes question, asked by an open command of
  // the files. `action` is 2 (open with the dialog; `path` empty) or 3 (open
  // `path`, a recent file). Whoever asks requests the open job once the user
  // answered "No", or "Yes" and the save succeeded.
  std::function<void(int32_t action, const std::string &question, const std::string &path)> ask_unsaved;
  // Main thread, FreeAll (shutdown, the device may be gone already): the
  // current library is freed without its GPU objects; whatever points into
  // it lets go first.
  std::function<void(emb_effect_library *library)> forget_library;
  // Main thread: the image list takes an image's new bytes in place of the
  // old image (decoded, uploaded, and every reference to the old hash moved
  // to the new one); false when they cannot be read or laid out. Without it
  // only the library's record is replaced.
  std::function<bool(uint64_t old_hash, const std::vector<uint8_t> &bytes, uint64_t new_hash)> reload_image;
  // The file-job thread, once a library loaded whole into a library of its
  // own: called for each of its images that has file bytes, so the slow
  // work on them (decoding) is done before the main thread takes the
  // library. Touches nothing of the open library.
  std::function<void(ImageFile &file, emb_image_data *record)> prepare_image;
  // The file-job thread: when set, runs in place of the job's own work and
  // returns its result (0 done, 3 cancelled, anything else failed); the
  // finish step then reports it as it would the real job's (fake jobs of
  // the state-machine tests, or a host of its own file work).
  std::function<int32_t(uint32_t kind)> run_job;
  // The file-job thread: the sprite-data export (kind 6); its result as
  // run_job's. Without it the kind fails.
  std::function<int32_t()> export_sprite_data;
};

// One queued message of a job for the main thread.
struct FileJobMessage {
  enum Kind { kErrorModal, kNotify, kNotifyTimed } kind = kNotify;
  int32_t extra_ms = 0;
  const char *icon = "";  // a glyph literal (notifications keep the pointer)
  std::string title, text;
};

class LibraryFiles {
 public:
  LibraryFiles();
  ~LibraryFiles();

  // --- Wiring (before use).
  // The editor's worker requests: the open and import jobs post 2, 3, 7 and
  // 8 to it (JoinRequests serves them with the steps below).
  WorkerRequests *requests = nullptr;
  void JoinRequests(WorkerRequests &worker_requests);
  HistoryState *history = nullptr;  // the edit records of the open library
  core::Notifications *notifications = nullptr;  // notices (queued from other threads)
  emb_key_value_map *settings = nullptr;  // recent files, recovery record
  std::string settings_path;  // "config.cfg"
  std::string user_folder;  // ends with '/'
  std::string documents_folder;  // ends with '/'; may be empty
  std::function<uint64_t()> clock_ms;  // the auto-save clock (tests inject one)
  // Bytes free on the volume of a folder (-1 unknown); tests inject one.
  std::function<int64_t(const std::string &folder)> free_space;
  // Whether the volume of the path's folder (the current folder for a bare
  // name) has room for a file of `size` bytes; false when it cannot be asked.
  bool HasRoomFor(const std::string &path, uint64_t size) const;
  FileHooks hooks;
  const emb_key_type_map *profile_schema = nullptr;

  // --- Libraries.
  LibraryDocument current;
  LibraryDocument imported;
  emb_effect_library *preset = nullptr;

  // --- The job.
  uint32_t job_kind = kFileJobNone;
  int32_t job_result = 0;
  // The kind and result of the last finished job (kept after the finish).
  uint32_t last_job_kind = kFileJobNone;
  int32_t last_job_result = 0;
  std::string job_path;
  std::string job_message;
  std::string progress_line;  // main thread; a job thread writes it through SetProgressLine
  bool job_requested = false;
  std::atomic<bool> job_done{false};
  std::atomic<bool> job_busy{false};
  std::atomic<bool> library_loading{false};
  bool open_folder = false;
  bool command_handled = false;
  std::string dialog_folder;
  std::thread job_thread;
  // The error modal, shown by the "File" modal's owner.
  bool error_modal = false;
  std::string error_text;
  std::string folder_error;
  // The old-version notice after an open.
  bool old_version = false;
  uint32_t old_file_version = 0;
  bool import_window = false, import_focus = false;
  // The tab title after a change.
  std::string tab_title;

  // --- Auto-recovery.
  // The crash report an earlier run left, when its notice is still to come:
  // a recovery after that crash shows one notice for both.
  bool crash_notice_pending = false;
  bool crash_report_zipped = false;
  std::string crash_report_name;
  // Another job that keeps the auto-save waiting (the sprite-data bake).
  std::function<bool()> other_job_running;
  std::string recovery_path;
  bool recovery_folder_writable = false;
  uint64_t autosave_timer = 0;
  // The auto-save interval: 120000 ms, or $EMB_AUTOSAVE_INTERVAL_MS for tests
  // and scripts.
  uint64_t autosave_interval_ms = kAutoRecoveryIntervalMs;
  bool recovery_writing = false;
  std::atomic<bool> recovery_done{false};
  int32_t recovery_result = 0;  // 0 written, 1 failed, 2 not enough disk space
  bool recovery_failure_told = false;  // a failed write was reported
  bool recovery_unwritable_told = false;  // an unwritable folder was reported
  std::thread recovery_thread;
  std::vector<uint8_t> recovery_bytes;  // the snapshot the writer writes
  std::vector<std::string> recovery_links;  // a link the writer replaced (at most the recovery path)

  // --- Shapes folder.
  std::vector<uint64_t> reload_queue;

  // --- Commands (main thread).
  // With unsaved changes both ask first, through FileHooks::ask_unsaved (the
  // interface frame's question, which requests the open once answered);
  // without that hook nothing happens, so unsaved work is never dropped.
  void OpenLibraryCommand(bool folder);
  void OpenRecentFile(const std::string &path);
  void ImportLibraryCommand();
  void SaveLibrary();
  void SaveLibraryAs();
  void ConvertToFolderLibrary();
  void ExportLibraryPackage();
  // Saves the open library where it is, on this thread. False when it has no
  // file of its own, is a recovery file, or the write failed.
  bool SaveInPlace();
  // The notice for symbolic links a save replaced (none: nothing shown).
  void NotifyReplacedLinks(const std::vector<std::string> &links);
  // Asks for a job; refused (false, nothing changed) while one is requested
  // or running, so a running job's kind, path and result stay its own.
  bool RequestJob(uint32_t kind, const std::string &path, const char *message);

  // --- The "File" modal's step (main thread, every user-interface frame):
  // starts a requested job, finishes a done one. True while a job runs.
  bool UpdateFileJob();
  // Runs a requested job to its end on the calling thread's behalf (the job
  // still runs on its thread): for tests and the shutdown path.
  void RunFileJobToEnd();
  // Waits for the job thread to end and joins it, serving the worker
  // requests it waits for meanwhile (main thread).
  void WaitForJobThread();

  // --- The steps of the open and import jobs' worker requests (main thread).
  // Request 2 (3): everything that holds the open (import) library's images
  // or points into it lets go (FileHooks::release_library); the library
  // itself stays until its successor is ready.
  void ReleaseLibraryAssets(bool import);
  // Request 7 (8): the library the running job loaded replaces the open
  // (import) one, which is freed, and its textures and GPU data are built
  // (FileHooks::library_ready). Releases first when request 2 (3) did not.
  // Nothing without a loaded library of that kind.
  void InstallLoadedLibrary(bool import);

  // --- Libraries (main thread).
  void NewLibrary();
  bool LoadPresetLibrary(const void *bytes, uint64_t size);
  bool IsFolderLibrary() const;
  void UpdateLibraryTabTitle();
  void MarkChanged();

  // --- Export profiles of the open library's effects (main thread).
  // The effect's profiles, never empty (a "Default" profile is added), with
  // the active index inside the list. Null for an effect without a record.
  EffectProfiles *GetAnimationProfiles(emb_effect_descriptor *effect);
  // Makes profile `index` the active one: its recording state follows the
  // profile it replaces, its current frame is held to its frames, and the
  // library counts as changed. Nothing for an index outside the list or the
  // active one. The camera of the editor's current effect follows through
  // `apply_profile_camera`.
  void SetActiveProfile(emb_effect_descriptor *effect, uint32_t index);
  std::function<void(emb_effect_descriptor *effect, const emb_animation_settings &settings)> apply_profile_camera;
  emb_effect_descriptor *current_effect = nullptr;

  // --- Auto-recovery (main thread).
  void SetRecoveryPath(const std::string &library_path);
  void UpdateAutoRecovery();
  void JoinRecoveryThread();

  // --- Shapes folder (main thread).
  void CheckShapesEditedOutside();
  void ReloadImageFromDisk(uint64_t hash);
  void ReloadQueuedImages();

  // --- Paths and settings.
  std::string DefaultDialogFolder() const;
  std::string LastFileFolder() const;
  void AddRecentFile(const std::string &path);

  // Start-up: the recovery file after an unclean end, else the last library.
  void StartUpFileJob();
  // A normal close: the recovery record is cleared and the settings written.
  void OnNormalClose();

  // Frees both libraries and everything beside them.
  void FreeAll();

  // The progress line of the "File" modal: set by the job thread, read by
  // the main thread.
  void SetProgressLine(const std::string &line);
  std::string ProgressLine();

  // Messages of the job thread, drained by the finish step.
  void Post(FileJobMessage message);
  void DeliverMessages();

 private:
  void RunJob(uint32_t kind);
  void FinishJob();
  void WriteRecoveryFile();
  void ReportRecovery();
  void ShowCrashRecoveryNotice();
  bool ReloadImageData(uint64_t old_hash, const std::vector<uint8_t> &bytes, uint64_t new_hash);
  bool snapshot_raised_version_ = false;
  // The running open or import job's library: the old one's assets were
  // released, the loaded one is in place (main thread).
  bool loaded_released_ = false;
  bool loaded_installed_ = false;
  std::mutex messages_mutex_;
  std::mutex progress_mutex_;
  std::vector<FileJobMessage> messages_;
  LoadedLibrary loaded_;
  LibrarySnapshot snapshot_;
  std::string saved_path_;  // the path a save job wrote to
};

// --- Shared helpers.

// The text after the last '/' or '\' (all of it when there is none).
std::string FileNameOfPath(const std::string &path);
// The extension after the last '.' of the file name ("" when none).
std::string ExtensionOfPath(const std::string &path);
// One line per set bit in the documented order, each ending in '\n'.
std::string LibraryLoadErrorText(uint32_t flags);
// The old-version notice: false when the file is current. `needs_check` tells
// which title and icon it takes.
bool OldVersionNotice(uint32_t file_version, std::string *text, bool *needs_check);
// The write probe: ".emb_write_probe.tmp" created and deleted in the folder.
bool IsFolderWritable(const std::string &folder);
bool IsParentFolderWritable(const std::string &file_path);
// The folder part of a path ("" for a bare name).
std::string ParentFolder(const std::string &path);
bool PathsEquivalent(const std::string &a, const std::string &b);
// The recovery file of a library path: its file name's extension replaced by
// "emb_r".
std::string RecoveryPathFor(const std::string &library_path);
// A suggested folder for a library converted to a folder library.
std::string LibraryFolderName(const std::string &library_path, const std::string &library_name);

// --- Profiles in library files.

// The profile text of the document's visible top-level effects and the
// effects directly in its visible top-level folders; "" when there is none.
std::string WriteAnimationProfilesText(LibraryDocument &document, HistoryState &history);
// Profile sets of a library: its "animation_profiles.txt", else the legacy
// records of its library text, turned into one "Default" per effect. A
// package's are read from the package already in memory; without one, from
// the folder at `path`.
void LoadLibraryAnimationProfiles(const std::string &path, emb_package *package, const emb_key_type_map *schema,
                                  emb_effect_library *library, AnimationProfileSets *sets);
void ReadLegacyAnimationProfiles(const char *text, size_t size, emb_effect_library *library,
                                 AnimationProfileSets *sets);
// Hands loaded sets to the edit records' profile lists of the document.
void AssignProfilesToRecords(LibraryDocument &document, HistoryState &history, AnimationProfileSets *sets);

// --- Saving.

// Serialises the document as a package (with notes and profiles entries).
bool SnapshotLibraryPackage(LibraryDocument &document, HistoryState &history, bool with_notes,
                            std::vector<uint8_t> *bytes);
// Serialises the document as a folder library's files.
bool SnapshotLibraryFolder(LibraryDocument &document, HistoryState &history, LibrarySnapshot *snapshot);
// Every save below replaces what stands under a name and never writes the
// file a symbolic link points at: a link where a file goes is replaced by the
// saved file. With `replaced_links` given, each replaced link's path is added
// to it for the caller's notice; without it the runtime's tip reports it.

// Checks the snapshot by reading it back and writes it beside the target,
// renaming it over. False leaves the old file as it was.
bool WritePackageSnapshot(const std::vector<uint8_t> &bytes, const std::string &path, std::string *error,
                          std::vector<std::string> *replaced_links = nullptr);
// Checks (or makes) the folder for a folder save; false with the message.
bool ValidateLibraryFolder(const std::string &folder, std::string *message);
// Writes a folder snapshot: shape files edited outside the editor are kept,
// files the editor did not write are never removed. The known-files set is
// the document's for `same_folder`, else empty. Files of the folder are read
// (to compare and keep) only when they are regular files standing under their
// names, never through a link.
bool WriteFolderSnapshot(const LibrarySnapshot &snapshot, const std::string &folder,
                         const std::set<uint64_t> &known_files, bool same_folder, std::string *error,
                         std::vector<std::string> *replaced_links = nullptr);
bool WriteFileViaTemp(const std::string &path, const void *bytes, size_t size,
                      std::vector<std::string> *replaced_links = nullptr);
// The notice text for the links a save replaced ("" for none).
std::string ReplacedLinksText(const std::vector<std::string> &links);

// Each image's first texture layer (its first-GPU-shape field): the frames
// of the images before it in the list, a frame count truncated to whole
// frames. The sprite-data export and the sprite-sheet recorder lay their
// texture arrays out by it.
void ComputeImageFrameOffsets(emb_vector<emb_image_data> &images);

// --- Undo routing.
struct UndoContext {
  bool keyboard = false;
  bool post_effect_selected = false;
  bool path_edit_active = false;
  bool *command_handled = nullptr;
  std::function<void()> post_effect_undo;
  std::function<void()> path_undo;
  std::function<bool()> restore_deleted;  // false when nothing was deleted
  std::function<void()> history_undo;
};
// Picks the history the Undo command steps; returns which: 1 post effects,
// 2 path, 3 deleted item, 4 edit history, 0 nothing.
int32_t RouteUndo(const UndoContext &context);

// Items deleted from the library (hidden, kept for Undo), newest last.
struct DeletedItems {
  std::vector<emb_effect_descriptor *> list;
  bool restore_request = false;  // the last library action was a delete
  bool redo_delete = false;  // Undo brought a deleted item back
  emb_effect_descriptor *selected = nullptr;
  emb_effect_descriptor *jump_to = nullptr;
  // Relinks the item's images, rebuilds the colour ramps and selects it.
  std::function<void(emb_effect_descriptor *item)> restored;
};
// Undo right after a delete: the last deleted item is shown again, indexed,
// selected and scrolled to. False when there is nothing to bring back.
bool RestoreLastDeleted(DeletedItems &items, HistoryState &history);
// Undo of the selected item's tree: the step before its root's current one.
// False (nothing changes) at the first step or without a current effect.
bool UndoSelectedHistory(HistoryState &history, emb_effect_descriptor *selected, emb_effect_descriptor *current_effect);

}  // namespace emb_editor
