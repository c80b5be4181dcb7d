// Pending library operations, the ribbon emission fix-up and emitter links
// (see pending_operations.h).
#include "requests/pending_operations.h"

#include <cstdio>

#include "history/history.h"
#include "images/import_copies.h"
#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"

namespace emb_editor {

namespace {

// Flags of the editor's clones: as the tree's copy and import use them.
constexpr uint32_t kCloneFlags = 10;

// One default host, built on first use and shared, lets Apply hold a reference and call it without
// a null test each time.
const PendingOperationHost &NullHost() {
  static const PendingOperationHost host;
  return host;
}

// Carries out the queued operations on the library. Run picks a method by kind; the method
// resolves the hashes of the operation and returns without a change if an item is missing or of
// the wrong type. Items are renamed before they join a list, then the library is reindexed, the
// history index follows, and the library is marked changed. It holds references to the context and
// the host, so it must not outlive the call that made it.
struct Apply {
  PendingOperationContext &c;
  const PendingOperationHost &host;

  emb_effect_descriptor *Find(uint64_t hash) { return c.library ? emb__get_library_effect(c.library, hash) : nullptr; }
  // The source hash of an import operation belongs to the import library, whereas its target is
  // looked up with Find.
  emb_effect_descriptor *FindImport(uint64_t hash) {
    return c.import_library ? emb__get_library_effect(c.import_library, hash) : nullptr;
  }
  bool IsEmitter(const emb_effect_descriptor *d) {
    return d && (d->type == embDescriptorType_emitter || d->type == embDescriptorType_ribbon_emitter);
  }
  // Follows emb__reindex_library or a move, so that the history index matches the new order.
  // Without a history it does nothing.
  void Index() {
    if (c.history) IndexLibraryForEditing(*c.history, c.library);
  }
  void FreeBanks(emb_effect_descriptor *d) {
    if (c.preview_stage) emb_FreeDescriptorBanks(c.preview_stage, d);
  }
  void ClearStage() {
    if (c.preview_stage) emb_ClearStage(c.preview_stage, 0);
  }
  // Uses the library without a test, which relies on ProcessPendingOperations turning away a null
  // one.
  void Changed() {
    c.library->unsaved_changes = 1;
    host.MarkLibraryChanged();
  }

  // A name none of the siblings has.
  void UniqueName(emb_effect_descriptor *d, emb_effect_descriptor *const *siblings, uint32_t count) {
    // Built in a local because the item's present name is the input while the new one is being
    // made.
    emb_str64 name;
    MakeUniqueName(&name, siblings, count, d->name);
    d->name = name;
  }
  // Renames only on a clash. It runs before the item is added, so the item enters the roots under
  // its final name.
  void UniqueRootName(emb_effect_descriptor *d) {
    if (emb__library_effect_name_exists(c.library, d, d->name.c_str()))
      UniqueName(d, c.library->roots.data, c.library->roots.size);
  }
  void UniqueChildName(emb_effect_descriptor *parent, emb_effect_descriptor *d) {
    if (emb__effect_name_exists(parent, d, d->name.c_str()))
      UniqueName(d, parent->children.data, parent->children.size);
  }

  // Removes the pointer from the list and nothing more: the descriptor stays alive, and its parent
  // field is left to the caller.
  static bool Detach(emb_vector<emb_effect_descriptor *> &list, emb_effect_descriptor *d) {
    for (uint32_t i = 0; i < list.size; ++i)
      if (list.data[i] == d) {
        list.erase(i);
        return true;
      }
    return false;
  }

  // True means that images were added and their textures have to be created; with either image
  // library missing nothing is copied.
  bool CopyImages(emb_effect_descriptor *item) {
    if (!c.images || !c.import_images) return false;
    ImportCopy copy{c.images, c.import_images};
    return CopySubtreeImages(copy, item);
  }
  void RebuildLibraryTextures(bool images_added) {
    // The stage is cleared before the textures and shapes it draws with are replaced.
    ClearStage();
    host.RebuildColorRampTexture();
    if (images_added && c.images) {
      c.images->Host().CreateTextures(c.images->collection);
      emb__update_library_shapes(c.library, c.images->default_hash);
      c.images->Host().UploadLibraryGpuData();
    }
  }
  // Uses c.images without a test; both image imports check it before they get here.
  void RefreshAfterImages() {
    ClearStage();
    c.images->Host().CreateTextures(c.images->collection);
    emb__update_library_shapes(c.library, c.images->default_hash);
    c.images->Host().UploadLibraryGpuData();
  }
  uint64_t DefaultHash() { return c.images ? c.images->default_hash : 0; }

  // The common end of an import. The clone must already be attached under its final name, since
  // the reindexing comes first; the images are copied last and decide whether textures are made.
  void ImportTail(emb_effect_descriptor *source, emb_effect_descriptor *clone) {
    emb__reindex_library(c.library);
    Index();
    host.CopyAnimationProfiles(source, clone);
    Changed();
    RebuildLibraryTextures(CopyImages(clone));
  }
  void AddSpriteDataSettings(emb_effect_descriptor *d) {
    if (d->type == embDescriptorType_effect) {
      emb__add_sprite_data_settings(c.library, d);
    } else if (d->type == embDescriptorType_folder) {
      // Folders are followed down to their effects. Other kinds are passed over, and an effect's
      // own children are not visited here.
      for (uint32_t i = 0; i < d->children.size; ++i) AddSpriteDataSettings(d->children.data[i]);
    }
  }

  // Handles three cases: two roots, two children of one parent, and an effect taken out of its
  // parent to the roots. Other pairs are left as they are.
  void Reorder(const PendingOperation &op) {
    emb_effect_descriptor *source = Find(op.source), *target = Find(op.target);
    if (!source || !target || source == target) return;
    // The loops below steer by the index fields, so these must match the lists first.
    emb__reindex_library(c.library);
    if (!source->parent && !target->parent) {
      // With A B C D, moving D to B gives A D B C for placement 0 and A B D C for placement 1.
      // Moving A down to C gives B C A D whatever the placement. A move function returning false
      // also ends the loop, so a blocked item cannot spin forever.
      if (source->index < target->index)
        while (source->index < target->index && emb__library_move_effect_down(c.library, source)) {}
      else
        while (source->index > target->index + op.placement && emb__library_move_effect_up(c.library, source)) {}
      Index();
      Changed();
    } else if (source->parent && source->parent == target->parent) {
      // Downwards it lands right after the target; upwards before it
      // (placement 0) or after it (1).
      if (source->index < target->index)
        while (source->index < target->index && emb__move_emitter_down(source)) {}
      else
        while (source->index > target->index + op.placement && emb__move_emitter_up(source)) {}
      Index();
      Changed();
      // Only an emitter's move becomes a history step here; a moved effect is just reindexed and
      // marked.
      if (IsEmitter(source)) host.RecordMoved(source);
    } else if (source->parent && !target->parent && source->type == embDescriptorType_effect) {
      // Kept from before the source joins the roots and the library is renumbered.
      const uint32_t target_index = target->index;
      // The preview's banks for the effect are freed while it is still in its old place.
      FreeBanks(source);
      Detach(source->parent->children, source);
      source->parent = nullptr;
      UniqueRootName(source);
      if (!emb__add_library_effect(c.library, source)) return;
      // Gives the source its index among the roots, which the loop below compares; the path index
      // follows because its path no longer contains the parent.
      emb__reindex_library(c.library);
      emb__update_library_path_index(c.library);
      while (source->index > target_index + op.placement && emb__library_move_effect_up(c.library, source)) {}
      Index();
      Changed();
      host.SelectEffect(source);
    }
  }

  // Takes an effect from another parent, or a root that is not a folder. An item already in the
  // folder matches neither branch and stays put.
  void MoveIntoFolder(const PendingOperation &op) {
    emb_effect_descriptor *source = Find(op.source), *folder = Find(op.target);
    if (!source || !folder || folder->type != embDescriptorType_folder || source == folder) return;
    if (source->parent && source->parent != folder) {
      if (source->type != embDescriptorType_effect) return;
      FreeBanks(source);
      emb_effect_descriptor *old_parent = source->parent;
      Detach(old_parent->children, source);
      source->parent = nullptr;
      UniqueChildName(folder, source);
      if (!emb__add_sub_effect(folder, source)) return;
      emb__reindex_library(c.library);
      emb__update_library_path_index(c.library);
      Index();
      Changed();
      host.ClearSelection();
      ClearStage();
    } else if (!source->parent && source->type != embDescriptorType_folder) {
      std::vector<std::pair<emb_effect_descriptor *, emb_effect_descriptor *>> links;
      // Links are found through path hashes, so they are collected while the old paths still hold.
      // The pointers stay usable because the effect is moved, not cloned.
      CollectEmitterLinks(source, &links);
      FreeBanks(source);
      UniqueChildName(folder, source);
      if (!emb__add_sub_effect(folder, source)) return;
      // Here the item leaves the roots after the folder has accepted it, so a refused add keeps it
      // in the list.
      Detach(c.library->roots, source);
      emb__reindex_library(c.library);
      // Has to precede the loop below, which copies the new path_hash of each linked emitter.
      emb__update_library_path_index(c.library);
      Index();
      Changed();
      // The linked emitters moved with it: their paths changed.
      for (auto &link : links)
        if (emb_spawn_controls *controls = emb__spawn_controls_in(c.library, link.first))
          controls->paired_emitter_hash = link.second->path_hash;
    }
  }

  // Shared by copying within the library and importing; imported adds the image copy and changes
  // the word in the history.
  void AddEmitterCopy(emb_effect_descriptor *source, emb_effect_descriptor *effect, bool imported) {
    emb_effect_descriptor *clone = emb__clone_effect_simple(source, c.library, kCloneFlags);
    if (!clone) return;
    UniqueChildName(effect, clone);
    if (c.history) {
      // An effect without history gets its first revision before the emitter is added, so there is
      // a state without the emitter to go back to.
      EditRecord *record = EnsureEditRecord(*c.history, effect, true);
      if (record && record->history.empty()) RecordInitialRevision(*c.history, effect);
    }
    // From here on the returned emitter is used, not the clone. Passing the source's type keeps a
    // ribbon a ribbon.
    emb_effect_descriptor *added = emb__add_emitter_to_effect(effect, clone, source->type);
    if (!added) return;
    // A copy inside the library uses images that are already there, so only an import brings any
    // over.
    if (imported && c.images && c.import_images) {
      ImportCopy copy{c.images, c.import_images};
      CopyEmitterImages(copy, added, true);
    }
    emb__reindex_library(c.library);
    Index();
    Changed();
    if (c.history) {
      emb_effect_descriptor *root = effect;
      while (root->parent && root->parent->type == embDescriptorType_effect) root = root->parent;
      AddToBaseSnapshot(*c.history, added, root);
    }
    host.RecordAdded(effect, added, imported ? "imported" : "copied");
    host.RebuildColorRampTexture();
    host.MarkLookupChanged();
  }

  void CopyEmitter(const PendingOperation &op) {
    emb_effect_descriptor *source = Find(op.source), *effect = Find(op.target);
    if (!IsEmitter(source) || !effect || effect->type != embDescriptorType_effect) return;
    AddEmitterCopy(source, effect, false);
  }

  void ImportEmitter(const PendingOperation &op) {
    emb_effect_descriptor *source = FindImport(op.source), *effect = Find(op.target);
    if (!IsEmitter(source) || !effect || effect->type != embDescriptorType_effect) return;
    AddEmitterCopy(source, effect, true);
  }

  // Returns the clone once it is among the roots, or null if cloning or adding failed.
  emb_effect_descriptor *CloneImportRoot(emb_effect_descriptor *item) {
    emb_effect_descriptor *clone = emb__clone_effect_relink(item, c.library, kCloneFlags);
    if (!clone) return nullptr;
    UniqueRootName(clone);
    if (!emb__add_library_effect(c.library, clone)) return nullptr;
    return clone;
  }

  void ImportEffect(const PendingOperation &op, bool placed) {
    emb_effect_descriptor *item = FindImport(op.source);
    if (!item || item->type == embDescriptorType_folder) return;
    emb_effect_descriptor *target = placed ? Find(op.target) : nullptr;
    // A placed import needs a target among the roots, because the clone is moved within that list.
    if (placed && (!target || target->parent)) return;
    const uint32_t target_index = target ? target->index : 0;
    emb_effect_descriptor *clone = CloneImportRoot(item);
    if (!clone) return;
    AddSpriteDataSettings(clone);
    ImportTail(item, clone);
    if (placed) {
      // Relies on the reindexing in ImportTail for the clone's index. The history is indexed again
      // afterwards, since the order has changed since then.
      while (clone->index > target_index + op.placement && emb__library_move_effect_up(c.library, clone)) {}
      Index();
    }
    // Runs even when no image was added, a case in which ImportTail leaves the shapes alone.
    emb__update_library_shapes(c.library, DefaultHash());
  }

  void ImportIntoFolder(const PendingOperation &op) {
    emb_effect_descriptor *item = FindImport(op.source), *folder = Find(op.target);
    if (!item || item->type != embDescriptorType_effect || !folder || folder->type != embDescriptorType_folder) return;
    emb_effect_descriptor *clone = emb__clone_effect_relink(item, c.library, kCloneFlags);
    if (!clone) return;
    UniqueChildName(folder, clone);
    // The settings and the import tail work on the descriptor the folder returns.
    emb_effect_descriptor *added = emb__add_sub_effect(folder, clone);
    if (!added) return;
    AddSpriteDataSettings(added);
    ImportTail(item, added);
  }

  void ImportFolder(const PendingOperation &op) {
    emb_effect_descriptor *item = FindImport(op.source);
    if (!item || item->type != embDescriptorType_folder) return;
    emb_effect_descriptor *clone = CloneImportRoot(item);
    if (!clone) return;
    AddSpriteDataSettings(clone);
    ImportTail(item, clone);
    host.RebuildColorRampTexture();
    host.MarkLookupChanged();
  }

  // Clones the roots one by one and leaves the textures, the color ramp and the history index
  // until after the loop, so they are done once for the whole library.
  void ImportAll() {
    if (!c.import_library) return;
    bool images_added = false;
    for (uint32_t i = 0; i < c.import_library->roots.size; ++i) {
      emb_effect_descriptor *item = c.import_library->roots.data[i];
      // Hidden roots are skipped, and a root that cannot be cloned or added does not stop the
      // rest.
      if (item->property_flags & embPropertyFlag_hidden) continue;
      emb_effect_descriptor *clone = CloneImportRoot(item);
      if (!clone) continue;
      emb__reindex_library(c.library);
      host.CopyAnimationProfiles(item, clone);
      // The |= calls CopyImages for every clone. A short-circuiting || would stop copying after
      // the first clone that added an image.
      images_added |= CopyImages(clone);
      AddSpriteDataSettings(clone);
    }
    RebuildLibraryTextures(images_added);
    host.RebuildColorRampTexture();
    host.MarkLookupChanged();
    Index();
    Changed();
  }

  void ImportAllImages() {
    if (!c.images || !c.import_images) return;
    ImportCopy copy{c.images, c.import_images};
    uint32_t renamed = 0;
    bool added = false;
    ImageLibrary &from = *c.import_images;
    for (uint32_t i = 0; i < from.entries.values.size; ++i) {
      // Fresh for each image, so that the sum below counts an image once, as 0 or 1.
      bool numbered = false;
      if (CopyImportImage(copy, from.entries.values.data[i], &numbered)) added = true;
      renamed += numbered;
    }
    if (renamed) {
      char text[160];
      // One notice covers the batch; the text stays below 160 characters even with a ten-digit
      // count.
      std::snprintf(text, sizeof text,
                    "%u imported image(s) shared a name with one already in the library and were numbered", renamed);
      c.images->Host().Notify("Images renamed", text);
    }
    // Textures are created once, after all copies, and not at all when every image was refused.
    if (added) RefreshAfterImages();
  }

  void ImportImage(const PendingOperation &op) {
    if (!c.images || !c.import_images) return;
    const ImageEntry *entry = c.import_images->Find(op.source);
    if (!entry) return;
    ImportCopy copy{c.images, c.import_images};
    bool renamed = false;
    ImageLibraryHost &images_host = c.images->Host();
    // The image is found under the same hash in both libraries, which is how the notices below get
    // the name it has here.
    if (CopyImportImage(copy, *entry, &renamed)) {
      RefreshAfterImages();
      if (renamed)
        images_host.Notify("Image renamed", std::string("That name was taken, so the image was imported as '") +
                                                c.images->Find(op.source)->name.c_str() + "'");
    } else if (const ImageEntry *existing = c.images->Find(op.source)) {
      images_host.Notify("Image already imported",
                         std::string("This image is already in the library as '") + existing->name.c_str() + "'");
    }
  }

  void Run(const PendingOperation &op) {
    switch (op.kind) {
      case kOperationReorder: Reorder(op); break;
      case kOperationMoveIntoFolder: MoveIntoFolder(op); break;
      case kOperationCopyEmitter: CopyEmitter(op); break;
      // Cloning and pasting ignore the operation's source and target and are left to the host.
      case kOperationClone: host.CloneSelectedItem(); break;
      case kOperationPaste: host.PasteItem(); break;
      case kOperationImportEffect: ImportEffect(op, false); break;
      case kOperationImportEmitter: ImportEmitter(op); break;
      case kOperationImportEffectAt: ImportEffect(op, true); break;
      case kOperationImportIntoFolder: ImportIntoFolder(op); break;
      case kOperationImportFolder: ImportFolder(op); break;
      case kOperationImportAll: ImportAll(); break;
      case kOperationImportAllImages: ImportAllImages(); break;
      case kOperationImportImage: ImportImage(op); break;
      default: break;
    }
  }
};

}  // namespace

// Runs the queue in order and empties it. Work that serves the whole batch, the lookup data and
// the preview restart, is done once at the end.
void ProcessPendingOperations(PendingOperationContext &context, std::vector<PendingOperation> &queue) {
  if (queue.empty() || !context.library) {
    // Without a library the operations are dropped, so they do not run against one loaded later.
    queue.clear();
    return;
  }
  Apply apply{context, context.host ? *context.host : NullHost()};
  // A stage update still under way has to finish before descriptors and banks are changed.
  if (context.preview_stage) emb_CompleteStageUpdate(context.preview_stage);
  apply.host.ClearGraphSelection();
  // Each operation resolves its hashes at its turn and so sees the results of those before it.
  // Nothing called from here may append to the queue, as that can invalidate the iteration.
  for (const PendingOperation &op : queue) apply.Run(op);
  emb__update_global_lookup_data();
  apply.host.MarkLookupChanged();
  apply.host.RestartPreview();
  queue.clear();
}

// Hides the effect and remembers it; it is neither freed nor taken out of its list. A second call
// for the same effect stores it twice.
void DeleteEffect(std::vector<emb_effect_descriptor *> &deleted, emb_effect_descriptor *effect) {
  if (!effect) return;
  deleted.push_back(effect);
  emb__hide_descriptor(effect);
}

// Replaces path emission on ribbon emitters by area or point emission. A second run finds no path
// emission left and changes nothing.
void FixRibbonPathEmission(emb_effect_library *library) {
  if (!library) return;
  std::vector<emb_effect_descriptor *> stack;
  for (uint32_t r = 0; r < library->roots.size; ++r) {
    stack.assign(1, library->roots.data[r]);
    while (!stack.empty()) {
      emb_effect_descriptor *d = stack.back();
      stack.pop_back();
      // Children are pushed before the type test, so the continue below skips the item but not
      // what is under it.
      for (uint32_t i = 0; i < d->children.size; ++i) stack.push_back(d->children.data[i]);
      if (d->type != embDescriptorType_ribbon_emitter) continue;
      emb_spawn_controls *controls = emb__spawn_controls_in(library, d);
      if (!controls || controls->emission_type != embEmissionType_path) continue;
      // A missing set or graph counts as all zeros and leads to point emission.
      const emb_graph_set *set = library->graph_sets.at(d->core.graph_set_index);
      bool any = false;
      for (uint32_t position = 1; set && position <= 3 && !any; ++position) {
        // One nonzero node in positions 1 to 3 is enough: values 0, 0 and 0.5 give area emission,
        // three zeros give point. The search ends at the first hit.
        const emb_graph *graph = set->graphs.at(position);
        for (uint32_t n = 0; graph && n < graph->nodes.size && !any; ++n) any = graph->nodes[n].value != 0.0f;
      }
      controls->emission_type = any ? embEmissionType_area : embEmissionType_point;
    }
  }
}

// Appends pairs of an emitter and the emitter it is linked to, for the whole subtree, without
// clearing the list first.
void CollectEmitterLinks(emb_effect_descriptor *descriptor,
                         std::vector<std::pair<emb_effect_descriptor *, emb_effect_descriptor *>> *links) {
  if (!descriptor) return;
  emb_effect_library *library = descriptor->library;
  if ((descriptor->type == embDescriptorType_emitter || descriptor->type == embDescriptorType_ribbon_emitter) &&
      library) {
    const emb_spawn_controls *controls = emb__spawn_controls_in(library, descriptor);
    // The paired hash is used just for these two emission types; one that resolves to nothing
    // yields no pair.
    if (controls && (controls->emission_type == embEmissionType_other_emitter ||
                     controls->emission_type == embEmissionType_spawn_on_ribbon))
      if (emb_effect_descriptor *linked = emb__get_library_effect(library, controls->paired_emitter_hash))
        links->push_back({descriptor, linked});
  }
  for (uint32_t i = 0; i < descriptor->children.size; ++i) CollectEmitterLinks(descriptor->children.data[i], links);
}

}  // namespace emb_editor
