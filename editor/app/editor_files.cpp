// The library files joined to the frame, the images and the help windows
// (see editor_files.h).
#include "app/editor_files.h"

#include <cstdio>

#include "app/editor.h"
#include "files/file_jobs_internal.h"
#include "files/sprite_data_export.h"
#include "help/help.h"
#include "images/editor_images.h"
#include "insights/insights.h"
#include "insights/insights_internal.h"
#include "ui/dock/dock.h"
#include "imgui.h"
#include "keyvalue/keyvalue_internal.h"
#include "platform/platform.h"
#include "ui/ui_internal.h"

namespace emb_editor {

namespace {

constexpr const char kUnsavedOpen[] = "There are unsaved changes, do you want to save them before opening?";

// --- Commands.

// "New" asks the main thread for the new library (request 1): it replaces
// the open one only once two frames have passed, so no frame still in
// flight draws the library it frees.
void new_library(Editor &editor) { editor.requests.Post(kRequestNewLibrary); }

void replace_with_new_library(Editor &editor) {
  editor.selection.ClearPointers();
  editor.files.NewLibrary();
  editor.library_changed = editor.library_changed_mirror = 0;
}

// The open dialog (a file or a folder), after the unsaved-changes question.
void open_with_dialog(Editor &editor, bool folder) {
  UiFrameState &f = editor.frame;
  if (f.action_latch || f.file_job.pending) return;
  f.action_latch = 1;
  f.file_job.folder_dialog = folder ? 1 : 0;
  f.file_job.path.clear();
  if (editor.library_changed || editor.files.current.Unsaved())
    RequestConfirm(editor, kConfirmOpenDialog, kUnsavedOpen);
  else
    RequestFileJob(editor, kFileJobOpen, "", "Loading library.");
}

void open_library(Editor &editor) { open_with_dialog(editor, false); }
void open_library_folder(Editor &editor) { open_with_dialog(editor, true); }

// The files' own commands choose the job kind (Save turns into Save As for a
// library without a file, a recovery file or a folder that cannot be written).
void save_library(Editor &editor) {
  if (editor.frame.file_job.pending) return;
  editor.files.SaveLibrary();
}

void save_library_as(Editor &editor) {
  if (editor.frame.file_job.pending) return;
  editor.files.SaveLibraryAs();
}

// The frame's requests (open, import, convert, export) handed to the files'
// job. The sprite-data export pauses the preview and empties its stage first.
void start_file_job(Editor &editor) {
  FileJobRequest &request = editor.frame.file_job;
  LibraryFiles &files = editor.files;
  if (files.job_requested || files.job_busy) {
    request.pending = 0;
    return;
  }
  if (request.kind == kFileJobExportSpriteData) BeginSpriteDataExport(editor);
  files.open_folder = request.folder_dialog != 0;
  request.folder_dialog = 0;
  files.dialog_folder = files.LastFileFolder();
  files.RequestJob(request.kind, request.path, request.message.c_str());
}

int32_t save_now(Editor &editor, std::string *folder_error) {
  LibraryFiles &files = editor.files;
  if (files.SaveInPlace()) {
    MarkAllSaved(editor.history, files.current.library);
    editor.library_changed = editor.library_changed_mirror = 0;
    return 0;
  }
  // A library without a file of its own (or a recovery file) is saved under
  // a new name first; what was asked for waits until the user asks again.
  const bool recovery = ExtensionOfPath(files.current.Name()) == "emb_r";
  if (!files.current.has_file || files.current.path.empty() || recovery) {
    files.command_handled = false;
    files.SaveLibraryAs();
    return kFileJobCancelled;
  }
  // A folder library says what went wrong in its folder; for a package the
  // confirmation shows its own text, which names the library.
  if (folder_error) *folder_error = files.IsFolderLibrary() ? files.folder_error : std::string();
  return kFileJobFailed;
}

// The item the Author Notes window follows: the selected item, else the
// current effect.
emb_effect_descriptor *notes_item(Editor &editor) {
  emb_effect_descriptor *item = editor.selection.GetSelectedItem();
  return item ? item : editor.selection.GetCurrentEffect();
}

void create_author_notes(Editor &editor) {
  emb_effect_descriptor *item = notes_item(editor);
  EditRecord *record = item ? FindEditRecord(editor.history, item) : nullptr;
  if (!record || !record->id) return;
  std::map<uint64_t, std::string> &notes = editor.files.current.notes;
  if (notes.find(record->id) == notes.end()) {
    emb_stream text{};
    DefaultAuthorNotes(&text, item);
    notes[record->id] = text.data && text.size > 0 ? std::string(text.data, size_t(StreamTextLength(&text))) : "";
    text.Destroy();
    editor.files.MarkChanged();
    editor.library_changed = 1;
  }
  dock::Focus("Author Notes");
}

void fill_commands(EditorCommands &c) {
  c.new_library = new_library;
  c.open_library = open_library;
  c.open_library_folder = open_library_folder;
  c.open_library_default = open_library;
  c.save_library = save_library;
  c.save_library_as = save_library_as;
  c.start_file_job = start_file_job;
  c.save_now = save_now;
  c.post_effect_redo = [](Editor &editor) { editor.PostEffectUndoRedo(false); };
  c.redo_path_change = [](Editor &editor) { RedoPathChange(editor.path_tools, GetCurrentPath(editor.path_tools)); };
  c.create_author_notes = create_author_notes;
  c.add_recent_file = [](Editor &editor, const std::string &path) { editor.files.AddRecentFile(path); };
  c.is_folder_library = [](Editor &editor) { return editor.files.IsFolderLibrary(); };
  c.library_path = [](Editor &editor) { return editor.files.current.path; };
}

// --- Frame work slots.

void fill_windows(FrameWindows &w) {
  w.file_job_modal = DrawFileJobModal;
  w.author_notes = DrawEditorAuthorNotes;
  w.process_requests = [](Editor &editor) { editor.requests.ProcessRequests(); };
  w.collect_image_jobs = UpdateEditorImages;
  w.reload_queued_images = [](Editor &editor) { editor.files.ReloadQueuedImages(); };
  w.update_auto_recovery = [](Editor &editor) { editor.files.UpdateAutoRecovery(); };
}

// --- Images and live descriptors around a library change.

// Every descriptor of the open library with an editor id, so the selection
// can tell a live item from a freed one.
void register_descriptors(core::DescriptorRegistry &registry, emb_effect_descriptor *item) {
  if (item->editor_id) registry.Add(item);
  for (emb_effect_descriptor *child : item->children) register_descriptors(registry, child);
}

void install_image_hooks(Editor &editor) {
  FileHooks &hooks = editor.files.hooks;
  hooks.release_library = [&editor](emb_effect_library *library, bool import) {
    // The preview stage plays the current library: it lets go first.
    if (!import) ReleasePreviewLibrary(&editor);
    // An import effect in the preview ends with the import library.
    if (import) ReleaseImportLibraryData(&editor);
    ReleaseEditorLibraryImages(editor, import);
    // The library may stay a few frames more (an open job replaces it only
    // once the new one is ready): none of its records names a freed image.
    if (library)
      for (emb_image_data &record : library->images.values) record.host_image = nullptr;
    if (import) return;
    // The recorded animation the Animation and Sprite Data views play draws
    // the old library's images.
    if (editor.preview.playback_manager) emb_ResetAnimationManager(editor.preview.playback_manager);
    editor.selection.ForgetPointers();
    editor.descriptors.Clear();
    editor.author_notes = AuthorNotesView();
  };
  hooks.library_ready = [&editor](emb_effect_library *library, bool import) {
    BuildEditorLibraryImages(editor, library, import);
    // The preset thumbnail's instances were made with the old textures.
    if (editor.preview.preset_stage) emb_ClearStage(editor.preview.preset_stage, 0);
    if (import || !library) return;
    for (emb_effect_descriptor *root : library->roots) register_descriptors(editor.descriptors, root);
    // One library, one set of images: the preview plays this library's
    // current effect with the textures just built.
    ShowLibraryInPreview(&editor, library);
  };
  // An image edited outside the editor: the image list decodes and uploads
  // it, and every reference to the old image (emitters, spawn maps, history
  // lines, post effects) moves to the new one.
  hooks.reload_image = [&editor](uint64_t old_hash, const std::vector<uint8_t> &bytes, uint64_t new_hash) {
    ImageImportContext context = EditorImageContext(editor);
    return ReloadImageData(context, old_hash, bytes.data(), bytes.size(), new_hash);
  };
  hooks.forget_library = [&editor](emb_effect_library *) {
    ReleasePreviewLibrary(&editor);
    editor.selection.ForgetPointers();
    editor.descriptors.Clear();
  };
  // The files' open commands ask the frame's question, the editor's one
  // unsaved-changes question; its answer requests the open.
  hooks.ask_unsaved = [&editor](int32_t action, const std::string &question, const std::string &path) {
    FileJobRequest &request = editor.frame.file_job;
    request.path = action == 3 ? path : std::string();
    request.folder_dialog = action == 3 ? 0 : (editor.files.open_folder ? 1 : 0);
    RequestConfirm(editor, action == 3 ? kConfirmOpenPath : kConfirmOpenDialog, question.c_str());
  };
  hooks.clear_preview = [&editor] {
    editor.selection.ClearPointers();
    if (editor.selection_ops.seam) editor.selection_ops.seam->ClearStage();
  };
  hooks.prepare_image = PrepareLibraryImage;
}

// The frame's request mirrors the files' job: pending from the request to
// the finish, whoever asked for it.
void mirror_job(Editor &editor) {
  LibraryFiles &files = editor.files;
  FileJobRequest &request = editor.frame.file_job;
  const bool running = files.job_requested || files.job_busy;
  request.pending = running ? 1 : 0;
  if (running) {
    request.kind = files.job_kind;
    request.message = files.job_message;
  }
  editor.library_loading.store(files.library_loading ? 1 : 0);
}

// After a job's finish step: saved histories, and one line per open.
void job_finished(Editor &editor) {
  LibraryFiles &files = editor.files;
  editor.frame.file_job.done = 1;
  const uint32_t kind = files.last_job_kind;
  const bool ok = files.last_job_result == 0;
  if (kind == kFileJobExportSpriteData) EndSpriteDataExport(editor);
  // A library saved where it is kept: every effect's history counts as saved.
  if (ok && files.current.library &&
      (kind == kFileJobSavePackage || kind == kFileJobSaveAs || kind == kFileJobSaveFolder ||
       kind == kFileJobSaveAsFolder))
    MarkAllSaved(editor.history, files.current.library);
  if (kind == kFileJobOpen || kind == kFileJobOpenRecovery) {
    if (ok) {
      std::printf("Library: loaded %s (%u images).\n", files.current.path.c_str(), editor.images.Count());
      // The one set of GPU images of the open library (the preview draws
      // with these too).
      uint32_t textures = 0;
      for (const CollectionImage *image : editor.images.collection.images)
        textures += orzo_IsEmptyHandle(image->gpu_image) ? 0 : 1;
      std::printf("Library: %u GPU textures for its images.\n", textures);
    } else {
      std::printf("Library: could not load the library; the open library is unchanged.\n");
    }
    // The job's start emptied the preview: a library kept (a failed load, a
    // cancelled dialog) plays again.
    if (!editor.preview.effect && files.current.library) ShowLibraryInPreview(&editor, files.current.library);
    // "--export-sprite-data FILE": the export of the opened library.
    if (ok && !editor.options.export_sprite_data_path.empty()) {
      const std::string path = editor.options.export_sprite_data_path;
      editor.options.export_sprite_data_path.clear();
      editor.frame.file_job.pending = 0;  // the open job is over
      RequestFileJob(editor, kFileJobExportSpriteData, path, "Exporting Sprite Data...");
    }
  }
}

// The files' job step (start a requested job, finish a done one), then the
// mirror.
void step_job(Editor &editor) {
  LibraryFiles &files = editor.files;
  const bool before = files.job_requested || files.job_busy;
  files.UpdateFileJob();
  if (before && !files.job_requested && !files.job_busy) job_finished(editor);
  mirror_job(editor);
}

// The files' error texts go to the frame's error modal, once each.
void hand_over_errors(Editor &editor) {
  LibraryFiles &files = editor.files;
  if (!files.error_modal) return;
  editor.frame.error_text = files.error_text;
  editor.frame.error_request = 1;
  files.error_modal = false;
}

}  // namespace

void JoinLibraryFilesToEditor(Editor &editor) {
  LibraryFiles &files = editor.files;
  files.history = &editor.history;
  files.notifications = &editor.notifications;
  files.settings = &editor.settings;
  files.settings_path = editor.settings_path;
  files.user_folder = editor.user_folder;
  files.documents_folder = emb_platform::DocumentsFolder();
  files.profile_schema = &editor.animation_profile_types;
  files.other_job_running = [&editor] { return editor.bake_thread.joinable(); };
  install_image_hooks(editor);
  JoinSpriteDataExportToEditor(editor);
  JoinAnimationRecordingToEditor(editor);
  fill_commands(editor.frame.commands);
  fill_windows(editor.frame.windows);
  editor.requests.SetHandler(kRequestNewLibrary, [&editor](uint32_t) { replace_with_new_library(editor); });
  // The open and import jobs' requests (2, 3, 7, 8), carried out with the
  // hooks above.
  files.JoinRequests(editor.requests);
}

void DrawFileJobModal(Editor &editor) {
  LibraryFiles &files = editor.files;
  step_job(editor);
  hand_over_errors(editor);
  if (!ImGui::GetCurrentContext()) return;
  const bool running = files.job_busy.load();
  if (running && !ImGui::IsPopupOpen("File")) ImGui::OpenPopup("File");
  ui::CentreNextWindow(editor);
  if (ImGui::BeginPopupModal("File", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(files.job_message.c_str());
    const std::string progress = files.ProgressLine();
    if (!progress.empty()) ImGui::TextUnformatted(progress.c_str());
    if (!running) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void RunLibraryWorkWithoutInterface(Editor &editor) {
  editor.requests.ProcessRequests();
  UpdateEditorImages(editor);
  step_job(editor);
  hand_over_errors(editor);
  editor.files.UpdateAutoRecovery();
  editor.files.ReloadQueuedImages();
}

bool OpenLibraryPath(Editor &editor, const std::string &path) {
  if (path.empty() || editor.files.job_requested || editor.files.job_busy) return false;
  editor.files.open_folder = false;
  editor.files.RequestJob(kFileJobOpen, path, "Loading library.");
  mirror_job(editor);
  return true;
}

void DrawEditorAuthorNotes(Editor &editor) {
  AuthorNotesView &view = editor.author_notes;
  LibraryFiles &files = editor.files;
  emb_effect_descriptor *item = notes_item(editor);
  EditRecord *record = item ? FindEditRecord(editor.history, item) : nullptr;
  const uint64_t id = record ? record->id : 0;
  if (id != view.record_id) {
    view.record_id = id;
    view.notes.editing = false;
  }
  auto found = id ? files.current.notes.find(id) : files.current.notes.end();
  view.notes.visible = found != files.current.notes.end();
  if (!view.notes.visible) return;
  if (!view.notes.editing) view.notes.text = found->second;
  help::DrawAuthorNotesWindow(&editor.help_system, &view.notes, [&editor, &files, id] {
    files.current.notes[id] = editor.author_notes.notes.text;
    files.MarkChanged();
  });
  // Typed text is kept as it is typed, so an edit survives a change of item.
  if (view.notes.editing) files.current.notes[id] = view.notes.text;
}

}  // namespace emb_editor
