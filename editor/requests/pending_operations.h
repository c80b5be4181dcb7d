// Pending library operations: drag-and-drop, menu items and buttons of the
// library tree, the Import Library window and the image lists do not edit
// the library while they draw. They append a PendingOperation, and
// ProcessPendingOperations applies the whole queue at the start of the next
// user-interface frame (before the worker requests). An operation whose
// operands are gone or of the wrong kind does nothing; the rest still runs.
//
// Also here: the load-time fix-up of ribbon emission types and the links of
// Other Emitter and Spawn on Ribbon emitters that a move must carry along.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emberloom.h"
#include "images/image_library.h"

struct emb_stage;

namespace emb_editor {

struct HistoryState;

enum PendingOperationKind : uint32_t {
  kOperationReorder = 0,  // source before (placement 0) or after (1) target, one level
  kOperationMoveIntoFolder = 1,  // source into the folder target
  kOperationCopyEmitter = 2,  // a copy of the emitter source into the effect target
  kOperationClone = 3,  // the selected item
  kOperationPaste = 4,  // onto the selected item
  kOperationImportEffect = 5,  // import-library source at the end of the roots
  kOperationImportEmitter = 6,  // import-library emitter source into the effect target
  kOperationImportEffectAt = 7,  // import-library source placed at the root target
  kOperationImportIntoFolder = 8,  // import-library source into the folder target
  kOperationImportFolder = 9,  // import-library folder source
  kOperationImportAll = 10,  // every root item of the import library
  kOperationImportAllImages = 11,  // every image of the import library
  kOperationImportImage = 12,  // the import library's image whose hash is source
};

// Source and target are path hashes of descriptors (kind 12: source is an
// image hash); operands a kind does not use are 0.
struct PendingOperation {
  uint64_t source;
  uint64_t target;
  uint32_t placement;
  uint32_t kind;
};

// What the operations ask of the rest of the editor: one entry per
// operation, each taking the host's context first; an absent entry does
// nothing.
struct PendingOperationHostOps {
  void (*clear_graph_selection)(void *context);
  void (*clear_selection)(void *context);
  void (*select_effect)(void *context, emb_effect_descriptor *effect);
  void (*clone_selected_item)(void *context);
  void (*paste_item)(void *context);
  void (*record_moved)(void *context, emb_effect_descriptor *moved);
  // History step of a copied or imported emitter ("copied" / "imported").
  void (*record_added)(void *context, emb_effect_descriptor *effect, emb_effect_descriptor *added, const char *label);
  void (*copy_animation_profiles)(void *context, emb_effect_descriptor *from, emb_effect_descriptor *to);
  void (*rebuild_color_ramp_texture)(void *context);
  void (*mark_lookup_changed)(void *context);
  void (*mark_library_changed)(void *context);
  void (*restart_preview)(void *context);
};

// The host table and its context.
struct PendingOperationHost {
  const PendingOperationHostOps *ops = nullptr;
  void *context = nullptr;

  void ClearGraphSelection() const {
    if (ops && ops->clear_graph_selection) ops->clear_graph_selection(context);
  }
  void ClearSelection() const {
    if (ops && ops->clear_selection) ops->clear_selection(context);
  }
  void SelectEffect(emb_effect_descriptor *effect) const {
    if (ops && ops->select_effect) ops->select_effect(context, effect);
  }
  void CloneSelectedItem() const {
    if (ops && ops->clone_selected_item) ops->clone_selected_item(context);
  }
  void PasteItem() const {
    if (ops && ops->paste_item) ops->paste_item(context);
  }
  void RecordMoved(emb_effect_descriptor *moved) const {
    if (ops && ops->record_moved) ops->record_moved(context, moved);
  }
  void RecordAdded(emb_effect_descriptor *effect, emb_effect_descriptor *added, const char *label) const {
    if (ops && ops->record_added) ops->record_added(context, effect, added, label);
  }
  void CopyAnimationProfiles(emb_effect_descriptor *from, emb_effect_descriptor *to) const {
    if (ops && ops->copy_animation_profiles) ops->copy_animation_profiles(context, from, to);
  }
  void RebuildColorRampTexture() const {
    if (ops && ops->rebuild_color_ramp_texture) ops->rebuild_color_ramp_texture(context);
  }
  void MarkLookupChanged() const {
    if (ops && ops->mark_lookup_changed) ops->mark_lookup_changed(context);
  }
  void MarkLibraryChanged() const {
    if (ops && ops->mark_library_changed) ops->mark_library_changed(context);
  }
  void RestartPreview() const {
    if (ops && ops->restart_preview) ops->restart_preview(context);
  }
};

struct PendingOperationContext {
  emb_effect_library *library = nullptr;
  emb_effect_library *import_library = nullptr;
  ImageLibrary *images = nullptr;  // the current library's
  ImageLibrary *import_images = nullptr;  // the import library's
  HistoryState *history = nullptr;
  emb_stage *preview_stage = nullptr;  // may be null
  const PendingOperationHost *host = nullptr;
};

// Applies every queued operation in order, then empties the queue (its
// storage kept).
void ProcessPendingOperations(PendingOperationContext &context, std::vector<PendingOperation> &queue);

// Deleting an effect hides it in its library and keeps it, restorable, in
// the deleted list.
void DeleteEffect(std::vector<emb_effect_descriptor *> &deleted, emb_effect_descriptor *effect);

// Ribbon emitters saved with emission type Path take Area when any node of
// their graphs at positions 1, 2 and 3 is non-zero, else Point.
void FixRibbonPathEmission(emb_effect_library *library);

// Every Other Emitter or Spawn on Ribbon emitter of the subtree with the
// descriptor its link names.
void CollectEmitterLinks(emb_effect_descriptor *descriptor,
                         std::vector<std::pair<emb_effect_descriptor *, emb_effect_descriptor *>> *links);

}  // namespace emb_editor
