// The tree edits: add, clone, copy, cut, paste, copy into the library,
// delete, move, redo, the properties copy, and the placing of new and copied
// items with their sprite-sheet profiles and sprite-data settings (see
// library_tree.h).
#include <cstring>

#include "app/editor.h"
#include "images/image_library.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"
#include "requests/pending_operations.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

bool IsEmitter(const emb_effect_descriptor *d) {
  return d && (d->type == embDescriptorType_emitter || d->type == embDescriptorType_ribbon_emitter);
}

// The action latch: a command runs once per click or key press.
bool TakeLatch(Editor &editor) {
  // The latch is set even when the answer is false, and a caller that then gives up for lack of a
  // library or a selection has still used up the press.
  const bool free = editor.frame.action_latch == 0;
  editor.frame.action_latch = 1;
  return free;
}

emb_effect_library *Library(Editor &editor) { return editor.files.current.library; }

void Reindex(Editor &editor) {
  emb__reindex_library(Library(editor));
  IndexLibraryForEditing(editor.history, Library(editor));
}

// A name none of the list's items has (ignoring case).
void MakeNameUnique(emb_effect_descriptor *item, const emb_vector<emb_effect_descriptor *> &list) {
  // Callers run this before the item joins the list, so its own name is not among those it is
  // compared with. The result is built in a separate buffer because the item's present name is
  // still being read.
  emb_str64 name;
  MakeUniqueName(&name, list.data, list.size, item->name);
  item->name = name;
}

void ForceOpen(Editor &editor, emb_effect_descriptor *item) {
  // The open request and the closing mark change together, so a record never leaves here asking
  // for both. Without a record nothing happens.
  if (EditRecord *record = EnsureEditRecord(editor.history, item, true)) {
    record->tree_open_request = 1;
    record->tree_closing = 0;
  }
}

// The noun goes into history labels. Folders would fall to "effect", but they are placed at the
// root and get no such step.
const char *KindNoun(const emb_effect_descriptor *item) {
  switch (item->type) {
    case embDescriptorType_emitter: return "emitter";
    case embDescriptorType_ribbon_emitter: return "ribbon";
    default: return "effect";
  }
}

const char *RemovedNoun(const emb_effect_descriptor *item) {
  switch (item->type) {
    case embDescriptorType_emitter: return "previously removed emitter";
    case embDescriptorType_ribbon_emitter: return "previously removed ribbon";
    default: return "previously removed effect";
  }
}

// The step of the effect's history on the item's "hidden" key.
void RecordHidden(Editor &editor, emb_effect_descriptor *effect, emb_effect_descriptor *item, const char *label,
                  const char *word) {
  // Callers hide or show the item before they call this, so the step describes a change already
  // made. A null effect, as for an item without a parent, leaves no step.
  if (!emb__is_descriptor(effect)) return;
  EditRecord *record = EnsureEditRecord(editor.history, effect, true);
  // An effect changed for the first time gets its starting revision first, so that the new step
  // has an earlier state to go back to.
  if (record && record->history.empty()) RecordInitialRevision(editor.history, effect);
  RecordPropertyChangeIn(editor.history, effect, item, "hidden", label, word);
}

// Falls back to the item itself when no root effect is found, so callers can pass the result on
// without a test of their own.
emb_effect_descriptor *RootEffectOf(emb_effect_descriptor *item) {
  emb_effect_descriptor *root = emb__get_root_effect(item);
  return root ? root : item;
}

// The item's image: the one given or the editor's default image.
void GiveImage(Editor &editor, emb_effect_descriptor *emitter, const ImageEntry *image) {
  // This also turns away null, which AddEffect passes when the emitter could not be added.
  if (!IsEmitter(emitter)) return;
  const ImageEntry *entry = image ? image : editor.images.Find(editor.images.default_hash);
  if (emb_spawn_controls *controls = emb__get_spawn_controls(emitter)) controls->image_start_frame = 0;
  // The end frame is an index: a given image of 16 frames ends at 15, one of a single frame at 0.
  // With the default image it stays 0.
  emitter->core.image_end_frame = image && image->frame_count > 0 ? float(image->frame_count - 1) : 0.0f;
  if (entry) SetEmitterImage(editor.images, emitter, *entry);
}

// A root effect copy's own preview-camera settings.
void CopyCameraRecord(emb_effect_library *library, emb_effect_descriptor *item) {
  // The copy arrives with the index of its source's settings, and without a record of its own an
  // edit to one would show in the other. An index out of range simply gets a fresh record.
  if (item->preview_camera < library->preview_cameras.size) {
    // Copied by value before the allocation, which may grow the array and move its storage; a
    // reference held across it could dangle.
    const emb_preview_camera_settings copy = library->preview_cameras.data[item->preview_camera];
    const uint32_t index = emb__allocate_preview_camera_settings(library);
    // When no record can be had, the copy keeps the index it came with.
    if (index == EMB_NO_INDEX) return;
    library->preview_cameras.data[index] = copy;
    item->preview_camera = index;
  } else {
    item->preview_camera = emb__allocate_preview_camera_settings(library);
  }
}

void SelectCopy(Editor &editor, emb_effect_descriptor *copy) {
  // An effect becomes the current effect, and an emitter is selected together with its parent
  // effect. A folder becomes only the selected item and leaves the current effect as it is.
  if (copy->type == embDescriptorType_effect) {
    editor.selection_ops.SelectEffect(copy);
    editor.selection.selected_item.Set(copy);
  } else if (copy->type == embDescriptorType_emitter || copy->type == embDescriptorType_ribbon_emitter) {
    editor.selection_ops.SelectEmitter(copy, copy->parent);
    editor.selection.selected_item.Set(copy);
  } else {
    editor.selection.selected_item.Set(copy);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared steps.

uint32_t *EffectSpriteDataFlags(emb_effect_descriptor *effect) {
  // The result points into the library's settings array and holds only until that array grows, for
  // instance in CopyDescriptorStateRecord. Use it at once and do not store it. It is null for a
  // null effect, an effect without a library or an index out of range.
  emb_effect_library *library = effect ? effect->library : nullptr;
  if (!library || effect->sprite_data_settings >= library->sprite_data_settings.size) return nullptr;
  return &library->sprite_data_settings.data[effect->sprite_data_settings].flags;
}

bool EffectExportMarked(emb_effect_descriptor *effect) {
  const uint32_t *flags = EffectSpriteDataFlags(effect);
  return flags && (*flags & 0x20u);
}

// 0 is returned for a missing emitter or missing controls too, so it cannot be told from a real
// emission type of 0.
uint32_t EmitterEmissionType(const emb_effect_descriptor *emitter) {
  const emb_spawn_controls *controls = emitter ? emb__get_spawn_controls(emitter) : nullptr;
  return controls ? controls->emission_type : 0;
}

void ClearGraphSelectionOf(Editor &editor) {
  if (editor.selection_ops.seam) editor.selection_ops.seam->ClearGraphSelection();
}

void UploadLibraryGpu(Editor &editor) { editor.images.Host().UploadLibraryGpuData(); }

void RebuildImageTexture(Editor &editor) {
  if (editor.history.refresh) editor.history.refresh->RebuildImageTexture();
}

void MarkLookupChanged(Editor &editor) {
  if (editor.history.refresh) editor.history.refresh->MarkLookupDataChanged();
}

void ResetPreviewStage(Editor &editor, bool completely) {
  if (editor.preview.stage) emb_ClearStage(editor.preview.stage, completely ? 1 : 0);
}

emb_effect_descriptor *ClipboardItem(Editor &editor) {
  UiFrameState &f = editor.frame;
  emb_effect_descriptor *item = f.clipboard_item;
  // An id of 0 never counts as live, so an item that had no editor id when it was copied cannot be
  // pasted.
  const uint64_t id = editor.library_tree.clipboard_id;
  emb_effect_library *library = Library(editor);
  // The clipboard is emptied whenever a library goes (ForgetLibraryTreeState),
  // and the tree never frees an item of the open library (it hides them), so
  // the pointer is checked by its tag, library and editor id; the registry of
  // live descriptors is emptied by every change of the selection and cannot
  // tell.
  const bool live =
      item && id && library && emb__is_descriptor(item) && item->library == library && item->editor_id == id;
  if (live) return item;
  // Pointer, full mark and id are emptied together, so the rest of the interface does not offer a
  // paste that would find nothing.
  f.clipboard_item = nullptr;
  f.clipboard_full = 0;
  editor.library_tree.clipboard_id = 0;
  return nullptr;
}

emb_effect_descriptor *InsertIntoLibrary(Editor &editor, emb_effect_descriptor *item, bool *inside,
                                         emb_effect_descriptor *after) {
  // The first branch that fits the item and the selection wins, so their order matters. Null means
  // that no branch fitted or the library refused the item; the item then still belongs to the
  // caller, which has to free it, and its name may already have been changed.
  emb_effect_library *library = Library(editor);
  if (!library || !item) return nullptr;
  core::Selection &sel = editor.selection;
  LibraryTreeState &tree = editor.library_tree;
  emb_effect_descriptor *placed = nullptr;
  const bool is_effect = item->type == embDescriptorType_effect;
  // A copy may follow `after` only when that is a root effect without a parent. Otherwise it goes
  // to the end of the roots, and the list scrolls down to show it there.
  auto to_root = [&](bool may_follow) {
    MakeNameUnique(item, library->roots);
    if (may_follow && after && emb__is_root_effect(after) && !after->parent) {
      placed = emb__insert_library_effect_after(library, item, after);
    } else {
      placed = emb__add_library_effect(library, item);
      tree.scroll_to_bottom = 1;
    }
    *inside = false;
  };
  // Opens the folder as well, since the new row would stay out of sight in a closed one.
  auto into_folder = [&](emb_effect_descriptor *folder) {
    MakeNameUnique(item, folder->children);
    placed = emb__add_sub_effect(folder, item);
    ForceOpen(editor, folder);
    tree.scroll_to_bottom = 1;
    *inside = false;
  };
  if (sel.HasSelectedItem()) {
    emb_effect_descriptor *s = sel.GetSelectedItem();
    const bool s_is_effect = s->type == embDescriptorType_effect;
    const bool s_in_folder = s->parent && s->parent->type == embDescriptorType_folder;
    const bool s_is_root_effect = s_is_effect && !s->parent;
    if (item->type == embDescriptorType_folder) {
      // Folders go to the end of the roots whatever is selected, so they are never nested.
      to_root(false);
    } else if (is_effect && s_is_root_effect) {
      // Cloning and pasting pass the current effect as `after`, so the new effect lands right
      // below it; a null `after` appends instead.
      to_root(true);
    } else if (is_effect && s->type == embDescriptorType_folder) {
      into_folder(s);
    } else if (is_effect && s_is_effect && s_in_folder) {
      into_folder(s->parent);
    } else if (IsEmitter(item) && IsEmitter(s) && s->parent) {
      // An emitter goes beside the selected one, into the same effect. `inside` stays true here
      // and in the branches below, which tells the caller to record a step in the effect's
      // history.
      MakeNameUnique(item, s->parent->children);
      placed = emb__add_emitter_to_effect(s->parent, item, item->type);
    } else if (sel.HasCurrentEffect()) {
      // These placements need a current effect: an emitter into the selected effect, an effect
      // into the selected emitter, or an effect beside a selected one that already sits in an
      // emitter. A selected ribbon takes no effects.
      if (IsEmitter(item) && s_is_effect) {
        MakeNameUnique(item, s->children);
        placed = emb__add_emitter_to_effect(s, item, item->type);
      } else if (is_effect && s->type == embDescriptorType_emitter) {
        MakeNameUnique(item, s->children);
        placed = emb__add_sub_effect(s, item);
      } else if (is_effect && s_is_effect && s->parent && IsEmitter(s->parent)) {
        MakeNameUnique(item, s->parent->children);
        placed = emb__add_sub_effect(s->parent, item);
      }
    }
  } else if (is_effect || item->type == embDescriptorType_folder) {
    // With nothing selected only effects and folders have a place; an emitter falls through and
    // null is returned.
    to_root(false);
  }
  if (!placed) return nullptr;
  emb__update_global_lookup_data();
  MarkLookupChanged(editor);
  return placed;
}

void CopyAnimationProfiles(Editor &editor, emb_effect_descriptor *source, emb_effect_descriptor *target) {
  if (!source || !target) return;
  const bool source_folder = source->type == embDescriptorType_folder;
  const bool target_folder = target->type == embDescriptorType_folder;
  if (source_folder || target_folder) {
    if (!source_folder || !target_folder) return;
    // Children are paired by position, which relies on the copied folder keeping the order of its
    // source. If the counts differ, the surplus is left alone.
    for (uint32_t i = 0; i < source->children.size && i < target->children.size; ++i)
      CopyAnimationProfiles(editor, source->children.data[i], target->children.data[i]);
    return;
  }
  if (source->type != embDescriptorType_effect || target->type != embDescriptorType_effect) return;
  EditRecord *target_record = EnsureEditRecord(editor.history, target, true);
  if (!target_record) return;
  // An equal id means that both are the same item and share one profile list; going on would copy
  // or reset that list over itself.
  if (source->editor_id && source->editor_id == target->editor_id) return;
  EffectProfiles &to = editor.files.current.profiles[target_record->id];
  // The second test matters when no import library is open: a source without a library would
  // otherwise match null against null.
  if (source->library == editor.files.imported.library && source->library) {
    for (const AnimationProfileSet &set : editor.files.imported.import_profiles)
      if (set.effect_hash == source->path_hash && set.profiles.size) {
        CopyAnimationProfileList(set.profiles, &to.list);
        // The active index is kept only while it lies in the copied list: with three profiles 2
        // stays, and 3 becomes 0.
        to.active = set.active_profile < to.list.size ? set.active_profile : 0;
        return;
      }
  }
  // A source in the open library needs an edit record, because its profiles are kept by record id.
  if (source->library == Library(editor) && FindEditRecord(editor.history, source)) {
    if (EffectProfiles *from = editor.files.GetAnimationProfiles(source); from && from != &to) {
      CopyAnimationProfileList(from->list, &to.list);
      to.active = from->active < to.list.size ? from->active : 0;
      return;
    }
  }
  // When the source offers no profiles, the target gets a single default one, so its list is not
  // empty and the active index 0 is valid.
  FreeAnimationProfiles(&to.list);
  to.list.push_back(MakeDefaultAnimationProfile());
  to.active = 0;
}

void CopyDescriptorStateRecord(emb_effect_library *library, emb_effect_descriptor *item) {
  if (!library || !item) return;
  // An index outside the array means there is nothing to copy, so the item gets a new settings
  // record instead.
  if (item->sprite_data_settings >= library->sprite_data_settings.size) {
    emb__add_sprite_data_settings(library, item);
    return;
  }
  // Copied by value first, as push_back may move the array that the source record lives in.
  const emb_sprite_data_settings copy = library->sprite_data_settings.data[item->sprite_data_settings];
  if (!library->sprite_data_settings.push_back(copy)) return;
  // The new record is the last one: with five records before, the size is now 6 and the index 5.
  // When push_back fails, the item keeps its former index.
  item->sprite_data_settings = library->sprite_data_settings.size - 1;
}

// ---------------------------------------------------------------------------
// Adding.

void AddFolder(Editor &editor) {
  if (!TakeLatch(editor)) return;
  emb_effect_library *library = Library(editor);
  if (!library) return;
  emb_str64 base;
  base.Set("New Folder");
  emb_str64 name;
  // Only root names are compared, as a new folder is always placed at the root.
  MakeUniqueName(&name, library->roots.data, library->roots.size, base);
  if (!emb__add_library_folder(library, &name)) return;
  IndexLibraryForEditing(editor.history, library);
  // A new folder is a change like any other: the unsaved marker and the save
  // question see it.
  editor.MarkLibraryChanged();
}

void AddEffect(Editor &editor, emb_effect_descriptor *preset_emitter, bool into_folder, const ImageEntry *image) {
  emb_effect_library *library = Library(editor);
  if (!library || !emb__is_descriptor(preset_emitter)) return;
  ResetPreviewStage(editor);
  // The emitter is cloned before the effect exists, so a failed clone leaves the library's tree
  // untouched. Until they are placed, both pieces belong to this function, and each early return
  // frees what has been made so far.
  emb_effect_descriptor *copy = emb__clone_effect_simple(preset_emitter, library, emb_editor_clone_flags);
  if (!copy) return;
  emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
  if (!effect) {
    emb__free_effect_descriptor(copy);
    return;
  }
  effect->library = library;
  effect->name.Set("New Effect");
  core::Selection &sel = editor.selection;
  // The selected item counts only if it is a folder and the caller asked for one; otherwise the
  // effect goes to the end of the roots.
  emb_effect_descriptor *folder =
      into_folder && sel.HasSelectedItem() && sel.GetSelectedItem()->type == embDescriptorType_folder
          ? sel.GetSelectedItem()
          : nullptr;
  emb_effect_descriptor *placed;
  if (folder) {
    MakeNameUnique(effect, folder->children);
    ForceOpen(editor, folder);
    placed = emb__add_sub_effect(folder, effect);
  } else {
    MakeNameUnique(effect, library->roots);
    placed = emb__add_library_effect(library, effect);
    editor.library_tree.scroll_to_bottom = 1;
  }
  if (!placed) {
    emb__free_effect_descriptor(effect);
    emb__free_effect_descriptor(copy);
    return;
  }
  // Graphs, settings and camera records are attached to the effect once it is in the library, and
  // before its emitter joins it. From here on `placed` is the pointer to use.
  emb__add_effect_graphs(library, placed);
  emb__init_effect_graphs(placed, true);
  placed->core.transform_graph_set_index = emb__add_transform_graphs(library);
  emb__init_transform_graphs(placed, true);
  emb__add_sprite_data_settings(library, placed);
  emb__add_effect_camera_settings(library, placed);
  emb_effect_descriptor *emitter = emb__add_emitter_to_effect(placed, copy, copy->type);
  // The library did not take the clone, so it is freed here. The new effect stays without an
  // emitter, and GiveImage ignores the null.
  if (!emitter) emb__free_effect_descriptor(copy);
  GiveImage(editor, emitter, image);
  Reindex(editor);
  EnsureEditRecord(editor.history, placed, true);
  editor.descriptors.Add(placed);
  MarkLookupChanged(editor);
  editor.MarkLibraryChanged();
  sel.selected_emitter.Clear();
  ClearGraphSelectionOf(editor);
  editor.selection_ops.SelectEffect(placed);
  sel.selected_item.Set(placed);
  UploadLibraryGpu(editor);
  RebuildImageTexture(editor);
}

void AddEmitter(Editor &editor, emb_effect_descriptor *preset_item, const ImageEntry *image) {
  emb_effect_library *library = Library(editor);
  if (!library || !emb__is_descriptor(preset_item) || !editor.selection.HasCurrentEffect()) return;
  ResetPreviewStage(editor);
  emb_effect_descriptor *copy = emb__clone_effect_simple(preset_item, library, emb_editor_clone_flags);
  if (!copy) return;
  // InsertIntoLibrary only ever clears this, so it has to start out true.
  bool inside = true;
  emb_effect_descriptor *placed = InsertIntoLibrary(editor, copy, &inside, nullptr);
  if (!placed) {
    emb__free_effect_descriptor(copy);
    return;
  }
  GiveImage(editor, placed, image);
  UploadLibraryGpu(editor);
  Reindex(editor);
  ClearGraphSelectionOf(editor);
  editor.MarkLibraryChanged();
  MarkLookupChanged(editor);
  // Read before SelectCopy, which may change the current effect; the step below belongs to the
  // effect that was current when the command began.
  emb_effect_descriptor *current = editor.selection.GetCurrentEffect();
  SelectCopy(editor, placed);
  // An item that went to the root or into a folder is part of no effect, so no effect's history
  // gets a step for it.
  if (inside) {
    AddToBaseSnapshot(editor.history, placed, RootEffectOf(current));
    RecordHidden(editor, current, placed, "added", KindNoun(placed));
  }
  RebuildImageTexture(editor);
}

// ---------------------------------------------------------------------------
// Clone, copy, cut and paste.

void CloneSelectedItem(Editor &editor) {
  core::Selection &sel = editor.selection;
  emb_effect_library *library = Library(editor);
  if (!library || !sel.HasSelectedItem()) return;
  emb_effect_descriptor *source = sel.GetSelectedItem();
  Reindex(editor);
  ResetPreviewStage(editor, true);
  const bool has_effect = sel.HasCurrentEffect();
  // Taken before the copy is selected, since it serves both as the place to insert after and as
  // the owner of the history step.
  emb_effect_descriptor *current = has_effect ? sel.GetCurrentEffect() : nullptr;
  emb_effect_descriptor *copy = nullptr;
  // Effects and folders can be cloned without a current effect. An emitter needs one; without it
  // `copy` stays null and nothing changes.
  if (source->type == embDescriptorType_effect || source->type == embDescriptorType_folder)
    copy = emb__clone_effect_relink(source, library, emb_editor_clone_flags);
  else if (has_effect)
    copy = emb__clone_effect_simple(source, library, emb_editor_clone_flags);
  if (!copy) return;
  UploadLibraryGpu(editor);
  emb__reindex_library(library);
  bool inside = true;
  emb_effect_descriptor *placed = InsertIntoLibrary(editor, copy, &inside, current);
  // A copy with no place, or one the library refused, still belongs to this function.
  if (!placed) {
    emb__free_effect_descriptor(copy);
    return;
  }
  // A root effect gets camera and sprite-data records of its own, so that editing the copy does
  // not change its source.
  if (placed->type == embDescriptorType_effect && !placed->parent) {
    CopyCameraRecord(library, placed);
    CopyDescriptorStateRecord(library, placed);
  }
  Reindex(editor);
  // The profiles are copied from the source, so `source` must still be the item that was selected
  // before SelectCopy moves the selection.
  CopyAnimationProfiles(editor, source, placed);
  ClearGraphSelectionOf(editor);
  editor.MarkLibraryChanged();
  RebuildImageTexture(editor);
  MarkLookupChanged(editor);
  SelectCopy(editor, placed);
  if (inside) {
    if (current) RestartPreviewEffect(&editor);
    AddToBaseSnapshot(editor.history, placed, RootEffectOf(current ? current : placed->parent));
    RecordHidden(editor, current ? current : RootEffectOf(placed), placed, "cloned", KindNoun(placed));
  }
}

void CopySelectedItem(Editor &editor) {
  if (!TakeLatch(editor)) return;
  if (!editor.selection.HasSelectedItem()) return;
  emb_effect_descriptor *item = editor.selection.GetSelectedItem();
  // The clipboard holds the item itself and not a copy. The clone is made on pasting, so edits
  // made between copying and pasting appear in the pasted item.
  editor.frame.clipboard_item = item;
  // Kept beside the pointer so that ClipboardItem can tell whether it still means the same item.
  editor.library_tree.clipboard_id = item->editor_id;
  editor.descriptors.Add(item);
  editor.frame.clipboard_full = 1;
}

void RemoveSelectedItem(Editor &editor) {
  if (!TakeLatch(editor)) return;
  core::Selection &sel = editor.selection;
  if (!sel.HasSelectedItem()) return;
  emb_effect_descriptor *item = sel.GetSelectedItem();
  // The stage finishes its update before the item is changed underneath it.
  if (editor.preview.stage) emb_CompleteStageUpdate(editor.preview.stage);
  editor.frame.clipboard_item = item;
  editor.library_tree.clipboard_id = item->editor_id;
  editor.descriptors.Add(item);
  // A cut item is only hidden and stays in the tree under its parent. That keeps the clipboard's
  // pointer valid and lets PasteItem bring the same item back.
  emb__hide_descriptor(item);
  if (IsEmitter(item)) {
    RecordHidden(editor, item->parent, item, "removed", "from effect");
    // The effect's set of shown emitters has changed, so the lifetime is worked out again.
    editor.selection_ops.effect_lifetime_ms = emb__get_effect_lifetime(item->parent, editor.period_ms);
  } else if (item->type == embDescriptorType_effect) {
    // The cut effect must not stay current. No history step is written for it, unlike for an
    // emitter, whose parent effect records the cut.
    editor.selection_ops.ClearSelection();
  }
  editor.frame.clipboard_full = 1;
  editor.MarkLibraryChanged();
}

void PasteItem(Editor &editor) {
  emb_effect_library *library = Library(editor);
  emb_effect_descriptor *clip = ClipboardItem(editor);
  if (!library || !clip) return;
  core::Selection &sel = editor.selection;
  Reindex(editor);
  // Paste back: a cut emitter or ribbon of the target effect shows again.
  if (sel.HasSelectedItem() && sel.GetSelectedItem()->type != embDescriptorType_folder && IsEmitter(clip) &&
      (clip->property_flags & embPropertyFlag_hidden)) {
    // Cut an emitter from effect A and paste with A or one of its emitters selected, and the same
    // item shows again with its editor id. Paste with effect B selected, and B gets a clone while
    // the cut one stays hidden in A.
    emb_effect_descriptor *s = sel.GetSelectedItem();
    emb_effect_descriptor *target = s->type == embDescriptorType_effect ? s : s->parent;
    if (target && clip->parent == target) {
      emb__show_descriptor(clip);
      IndexLibraryForEditing(editor.history, library);
      // Recorded after the item is shown, and with a noun that tells this step from the pasting of
      // a new copy.
      RecordHidden(editor, target, clip, "pasted", RemovedNoun(clip));
      RestartPreviewEffect(&editor);
      return;
    }
  }
  const bool has_effect = sel.HasCurrentEffect();
  emb_effect_descriptor *current = has_effect ? sel.GetCurrentEffect() : nullptr;
  emb_effect_descriptor *copy;
  // Without a current effect there is no preview to reset, and the clipboard's item is cloned with
  // relinking whatever its kind.
  if (has_effect) {
    ResetPreviewStage(editor);
    copy = IsEmitter(clip) ? emb__clone_effect_simple(clip, library, emb_editor_clone_flags)
                           : emb__clone_effect_relink(clip, library, emb_editor_clone_flags);
  } else {
    copy = emb__clone_effect_relink(clip, library, emb_editor_clone_flags);
  }
  if (!copy) return;
  bool inside = true;
  emb_effect_descriptor *placed = InsertIntoLibrary(editor, copy, &inside, current);
  if (!placed) {
    emb__free_effect_descriptor(copy);
    return;
  }
  // A clone of a cut item carries the hidden mark along and would not be seen without this.
  emb__show_descriptor(placed);
  emb__update_graphs_easing(placed, true);
  UploadLibraryGpu(editor);
  if (placed->type == embDescriptorType_effect && !placed->parent) {
    CopyCameraRecord(library, placed);
    CopyDescriptorStateRecord(library, placed);
  }
  Reindex(editor);
  // The clipboard's item is the source here, not the selected one, which only decided the place.
  CopyAnimationProfiles(editor, clip, placed);
  ClearGraphSelectionOf(editor);
  editor.MarkLibraryChanged();
  RebuildImageTexture(editor);
  MarkLookupChanged(editor);
  if (placed->type != embDescriptorType_ribbon_emitter) SelectCopy(editor, placed);
  if (inside && current) {
    // SelectCopy may have moved the selection into the copy; this makes the effect that was being
    // edited current again.
    editor.selection_ops.SelectEffect(current);
    AddToBaseSnapshot(editor.history, placed, RootEffectOf(current));
    RecordHidden(editor, current, placed, "pasted", KindNoun(placed));
  }
}

void DuplicateEffect(Editor &editor) {
  if (!TakeLatch(editor)) return;
  core::Selection &sel = editor.selection;
  emb_effect_library *library = Library(editor);
  if (!library || !sel.HasCurrentEffect()) return;
  // A selected effect is copied, even one inside an emitter. With an emitter or folder selected,
  // the current effect is copied instead.
  emb_effect_descriptor *source = sel.HasSelectedItem() && sel.GetSelectedItem()->type == embDescriptorType_effect
                                      ? sel.GetSelectedItem()
                                      : sel.GetCurrentEffect();
  ResetPreviewStage(editor);
  Reindex(editor);
  emb_effect_descriptor *copy = emb__clone_effect_relink(source, library, emb_editor_clone_flags);
  if (!copy) return;
  UploadLibraryGpu(editor);
  // The copy of an effect inside an emitter still refers to that parent; clearing it makes the
  // copy a root effect.
  copy->parent = nullptr;
  MakeNameUnique(copy, library->roots);
  emb_effect_descriptor *placed = emb__add_library_effect(library, copy);
  if (!placed) {
    emb__free_effect_descriptor(copy);
    return;
  }
  editor.library_tree.scroll_to_bottom = 1;
  // The copy is always a root effect here, so it gets its own records without the test that
  // cloning and pasting make.
  CopyCameraRecord(library, placed);
  CopyDescriptorStateRecord(library, placed);
  Reindex(editor);
  CopyAnimationProfiles(editor, source, placed);
  ClearGraphSelectionOf(editor);
  editor.MarkLibraryChanged();
  SelectCopy(editor, placed);
}

// ---------------------------------------------------------------------------
// Delete and move.

void DeleteSelectedItem(Editor &editor) {
  if (!TakeLatch(editor)) return;
  core::Selection &sel = editor.selection;
  emb_effect_library *library = Library(editor);
  if (!library || !sel.HasSelectedItem()) return;
  emb_effect_descriptor *item = sel.GetSelectedItem();
  UiFrameState &f = editor.frame;
  emb__reindex_library(library);
  ResetPreviewStage(editor);
  const bool effect_or_folder = item->type == embDescriptorType_effect || item->type == embDescriptorType_folder;
  // Effects and folders at the root or in a folder go to the list of deleted effects, which has
  // its own undo mark. An effect inside an emitter and an emitter are only hidden, as a step in
  // their root or parent effect's history.
  if (effect_or_folder && (!item->parent || item->parent->type == embDescriptorType_folder)) {
    DeleteEffect(f.deleted_effects, item);
    f.deleted_effect_undo = 1;
    f.post_delete_selection_done = 0;
    editor.selection_ops.ForgetSelection();
    sel.selected_item.Clear();
  } else if (item->type == embDescriptorType_effect) {
    // Hidden before the step is recorded, as RecordHidden expects. The step goes to the root
    // effect, not to the emitter the item sits in.
    emb__hide_descriptor(item);
    RecordHidden(editor, RootEffectOf(item), item, "deleted", "from emitter");
    editor.selection_ops.ForgetSelection();
    sel.selected_item.Clear();
    f.post_delete_selection_done = 0;
  } else {
    emb_effect_descriptor *effect = item->parent;
    emb__hide_descriptor(item);
    RecordHidden(editor, effect, item, "deleted", "from effect");
    // An effect without a settings record gives null here and is passed over.
    if (uint32_t *flags = EffectSpriteDataFlags(RootEffectOf(effect))) *flags |= 0x4u;
    editor.MarkProfileForRecording(RootEffectOf(effect));
    // The search below starts from the item's index, so the indexes have to match the positions in
    // the list first. The hidden item keeps its place among the children.
    emb__reindex_children(effect);
    // The next visible sibling, else the nearest earlier one, else the effect.
    emb_effect_descriptor *next = nullptr;
    // With children A, B, C and D, where B is already hidden, deleting C (index 2) selects D.
    for (uint32_t i = item->index + 1; i < effect->children.size && !next; ++i)
      if (!(effect->children.data[i]->property_flags & embPropertyFlag_hidden)) next = effect->children.data[i];
    // Goes down from the item's index without wrapping below 0. In the same list, deleting D tries
    // C and then B, and if both are hidden it ends at A; deleting the child at index 0 does not
    // enter the loop.
    for (uint32_t i = item->index; i-- > 0 && !next;)
      if (!(effect->children.data[i]->property_flags & embPropertyFlag_hidden)) next = effect->children.data[i];
    if (next) {
      editor.selection_ops.SelectEmitter(next, effect);
      sel.selected_item.Set(next);
    } else {
      // The current effect is the root, while the selected item is the direct parent; the two
      // differ when the emitter belonged to an effect inside another emitter.
      editor.selection_ops.SelectEffect(RootEffectOf(effect));
      sel.selected_item.Set(effect);
    }
  }
  IndexLibraryForEditing(editor.history, library);
  editor.MarkLibraryChanged();
  ClearGraphSelectionOf(editor);
  // Comes last, so the preview starts again with the selection and the library as they now are.
  RestartPreviewEffect(&editor);
}

namespace {

void MoveSelected(Editor &editor, bool up) {
  if (!TakeLatch(editor)) return;
  core::Selection &sel = editor.selection;
  emb_effect_library *library = Library(editor);
  if (!library || !sel.HasSelectedItem()) return;
  emb_effect_descriptor *item = sel.GetSelectedItem();
  // The stage finishes its update before the order of the items changes.
  if (editor.preview.stage) emb_CompleteStageUpdate(editor.preview.stage);
  if (item->type == embDescriptorType_effect || item->type == embDescriptorType_folder) {
    emb__reindex_library(library);
    // An item with a parent moves among its siblings, in a folder or an emitter; one without moves
    // among the library's roots.
    if (item->parent)
      up ? emb__move_emitter_up(item) : emb__move_emitter_down(item);
    else
      up ? emb__library_move_effect_up(library, item) : emb__library_move_effect_down(library, item);
    IndexLibraryForEditing(editor.history, library);
    if (item->type == embDescriptorType_effect) {
      EditRecord *record = FindEditRecord(editor.history, item);
      // For an effect inside an emitter, the root from its record becomes current, while the moved
      // item itself stays the selected one.
      editor.selection_ops.SelectEffect(record && record->root ? record->root : item);
      sel.selected_item.Set(item);
      sel.selected_emitter.Clear();
      ClearGraphSelectionOf(editor);
    }
  } else if (item->type == embDescriptorType_emitter) {
    // An emitter that could not move, such as the first one going up, leaves no history step and
    // keeps the selection as it is.
    if (up ? emb__move_emitter_up(item) : emb__move_emitter_down(item)) {
      editor.selection_ops.SelectEmitter(item, item->parent);
      sel.selected_item.Set(item);
      IndexLibraryForEditing(editor.history, library);
      ClearGraphSelectionOf(editor);
      RecordMoved(editor.history, item);
    }
  }
  editor.MarkLibraryChanged();
}

}  // namespace

void MoveSelectedUp(Editor &editor) { MoveSelected(editor, true); }
void MoveSelectedDown(Editor &editor) { MoveSelected(editor, false); }

// ---------------------------------------------------------------------------
// Properties, redo.

void CopyProperties(Editor &editor) {
  if (editor.frame.action_latch) return;
  if (!editor.selection.HasSelectedItem()) return;
  CopyEmitterProperties(editor.history, editor.selection.GetSelectedItem());
  // PasteProperties does nothing until this is set.
  editor.history.properties_copied = true;
}

void PasteProperties(Editor &editor) {
  core::Selection &sel = editor.selection;
  if (!editor.history.properties_copied || !sel.HasSelectedItem() || !sel.HasCurrentEffect()) return;
  // If nothing could be pasted, the preview runs on and the library is not marked changed.
  if (!PasteEmitterProperties(editor.history, sel.GetSelectedItem())) return;
  RestartPreviewEffect(&editor);
  editor.MarkLibraryChanged();
}

bool CanRedo(Editor &editor) {
  core::Selection &sel = editor.selection;
  if (!sel.HasCurrentEffect() || !sel.HasSelectedItem()) return false;
  if (editor.frame.redelete) return true;
  EditRecord *record = FindEditRecord(editor.history, sel.GetSelectedItem());
  // The steps of a whole effect are kept in its root's record, so a selected emitter is answered
  // from there.
  if (record && record->root && record->root != sel.GetSelectedItem())
    record = FindEditRecord(editor.history, record->root);
  // There has to be an entry after the current one: with four entries, index 2 gives 3 < 4 and can
  // redo, and index 3 gives 4 < 4 and cannot.
  return record && size_t(record->current_index + 1) < record->history.size();
}

void Redo(Editor &editor, bool from_menu) {
  if (!TakeLatch(editor)) return;
  UiFrameState &f = editor.frame;
  EditorCommands &c = f.commands;
  // One command serves several histories, tried in a fixed order: the post-effect stack, the path
  // edit, a deletion that was undone, then the effect's own history. The first two answer only to
  // the menu, and the first that applies ends the command.
  if (from_menu && f.post_effect_stack_edited && c.post_effect_redo) {
    c.post_effect_redo(editor);
    return;
  }
  if (from_menu && editor.selection.path_edit_mode && c.redo_path_change) {
    c.redo_path_change(editor);
    return;
  }
  if (f.redelete && f.redelete_target) {
    ResetPreviewStage(editor);
    // Deletes the effect again and sets the undo mark, so the deletion can be undone once more.
    // The redo mark and its target are cleared together, so it runs once.
    DeleteEffect(f.deleted_effects, f.redelete_target);
    f.deleted_effect_undo = 1;
    f.redelete = 0;
    f.redelete_target = nullptr;
    editor.selection_ops.ForgetSelection();
    editor.selection.selected_item.Clear();
    f.post_delete_selection_done = 0;
    IndexLibraryForEditing(editor.history, Library(editor));
    editor.MarkLibraryChanged();
    ClearGraphSelectionOf(editor);
    return;
  }
  if (!CanRedo(editor)) return;
  emb_effect_descriptor *item = editor.selection.GetSelectedItem();
  EditRecord *record = FindEditRecord(editor.history, item);
  emb_effect_descriptor *root = record && record->root ? record->root : item;
  EditRecord *root_record = FindEditRecord(editor.history, root);
  // The position is read from the root's record. CanRedo has already found that the entry after it
  // exists.
  if (root_record)
    RestoreHistoryEntry(editor.history, editor.selection.GetCurrentEffect(), root_record->current_index + 1);
}

}  // namespace emb_editor
