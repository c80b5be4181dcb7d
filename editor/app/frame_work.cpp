// The application core's work in the user-interface frame: the images
// queued for removal, the finished image jobs, a requested image import, the
// queued library operations, and the library tree's keys (see frame_work.h).
#include "app/frame_work.h"

#include "app/editor.h"
#include "images/editor_images.h"
#include "imgui.h"
#include "requests/pending_operations.h"

namespace emb_editor {

namespace {

// Image work waits while a library job or a worker request may be using the
// image list.
bool ImagesBusy(Editor &editor) {
  return editor.library_loading.load() != 0 || editor.files.job_busy.load() || editor.requests.Pending();
}

Editor *editor_of(void *context) { return static_cast<Editor *>(context); }

// What the queued operations ask of the editor.
const PendingOperationHostOps kEditorOperationHostOps = {
    .clear_graph_selection =
        [](void *c) {
          if (editor_of(c)->selection_ops.seam) editor_of(c)->selection_ops.seam->ClearGraphSelection();
        },
    .clear_selection = [](void *c) { editor_of(c)->selection_ops.ClearSelection(); },
    .select_effect = [](void *c, emb_effect_descriptor *effect) { editor_of(c)->selection_ops.SelectEffect(effect); },
    .clone_selected_item = [](void *c) { CloneSelectedItem(*editor_of(c)); },
    .paste_item = [](void *c) { PasteItem(*editor_of(c)); },
    .record_moved = [](void *c, emb_effect_descriptor *moved) { RecordMoved(editor_of(c)->history, moved); },
    .record_added =
        [](void *c, emb_effect_descriptor *effect, emb_effect_descriptor *added, const char *label) {
          const char *word = added->type == embDescriptorType_ribbon_emitter ? "ribbon" : "emitter";
          RecordPropertyChangeIn(editor_of(c)->history, effect, added, "hidden", label, word);
        },
    .copy_animation_profiles = [](void *c, emb_effect_descriptor *from,
                                  emb_effect_descriptor *to) { CopyAnimationProfiles(*editor_of(c), from, to); },
    .rebuild_color_ramp_texture =
        [](void *c) {
          if (editor_of(c)->history.refresh) editor_of(c)->history.refresh->RebuildImageTexture();
        },
    .mark_lookup_changed =
        [](void *c) {
          if (editor_of(c)->history.refresh) editor_of(c)->history.refresh->MarkLookupDataChanged();
        },
    .mark_library_changed =
        [](void *c) {
          editor_of(c)->files.MarkChanged();
          editor_of(c)->library_changed = 1;
        },
    .restart_preview = [](void *c) { RestartPreviewEffect(editor_of(c)); },
};

void RemoveEditorDeletedImages(Editor &editor) {
  if (ImagesBusy(editor)) return;
  RemoveDeletedImages(editor.images);
}

void ProcessEditorPendingOperations(Editor &editor) {
  std::vector<PendingOperation> &queue = editor.frame.pending_operations;
  if (queue.empty()) return;
  const PendingOperationHost host = EditorPendingOperationHost(editor);
  PendingOperationContext context;
  context.library = editor.files.current.library;
  context.import_library = editor.files.imported.library;
  context.images = &editor.images;
  context.import_images = &editor.import_images;
  context.history = &editor.history;
  context.preview_stage = editor.preview.stage;
  context.host = &host;
  ProcessPendingOperations(context, queue);
}

// The import dialog's Import: the image job is queued and the request
// cleared. Without a decoded image in the dialog there is nothing to import.
void ImportEditorImage(Editor &editor) {
  editor.frame.image_import_requested = 0;
  ImageImportContext context = EditorImageContext(editor);
  if (context.import && context.import->bitmap.pixels) ImportImage(context);
}

// Escape asks the open modal to close; the arrows move through the library
// tree's items.
void HandleLibraryTreeKeys(Editor &editor) {
  // Left closes the selected row when it is open, else goes to its parent.
  emb_effect_descriptor *item = editor.selection.HasSelectedItem() ? editor.selection.GetSelectedItem() : nullptr;
  const EditRecord *record = item ? FindEditRecord(editor.history, item) : nullptr;
  const core::TreeKeys keys = core::ReadLibraryTreeKeys(record && record->tree_open);
  if (keys.escape) editor.frame.escape_request = 1;
  editor.selection_ops.HandleLibraryTreeKeys(keys);
}

}  // namespace

PendingOperationHost EditorPendingOperationHost(Editor &editor) {
  return PendingOperationHost{&kEditorOperationHostOps, &editor};
}

void JoinFrameWorkToEditor(Editor &editor) {
  FrameWindows &w = editor.frame.windows;
  w.remove_deleted_images = RemoveEditorDeletedImages;
  w.collect_image_jobs = UpdateEditorImages;
  w.process_pending_operations = ProcessEditorPendingOperations;
  w.import_image = ImportEditorImage;
  w.library_tree_keys = HandleLibraryTreeKeys;
}

}  // namespace emb_editor
