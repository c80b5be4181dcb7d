// What an undo, a restore or a tree edit refreshes beyond the library: the
// image textures, an emitter's image link, the effect's spawn maps and the
// selection a restore puts back (see editor.h); and the property rows' hooks
// into the same refreshes.
#include "app/editor.h"
#include "images/editor_images.h"
#include "images/spawn_maps.h"

namespace emb_editor {

void Editor::RebuildImageTexture() { RebuildEditorImageTexture(*this); }

void Editor::RelinkEmitterImage(emb_effect_descriptor *emitter) {
  if (emitter && emitter->library == images.library) emb_editor::RelinkEmitterImage(images, emitter);
}

void Editor::RestoreEffectSpawnMaps(emb_effect_descriptor *effect) {
  if (effect) emb_editor::RestoreEffectSpawnMaps(images, effect);
}

void Editor::SelectRestoredItem(emb_effect_descriptor *item, emb_effect_descriptor *parent) {
  if (!item) return;
  const bool emitter = item->type == embDescriptorType_emitter || item->type == embDescriptorType_ribbon_emitter;
  // Selecting again what is selected would only start the effect over: the
  // restore has already restarted it (at the age it had reached, with
  // "resimulate_on_edit").
  const bool current = selection.HasCurrentEffect();
  const bool same = emitter ? current && ((selection.HasSelectedEmitter() && selection.GetSelectedEmitter() == item) ||
                                          (selection.HasSelectedRibbon() && selection.GetSelectedRibbon() == item))
                            : current && selection.GetCurrentEffect() == item;
  if (same) {
    selection.selected_item.Set(item);
    return;
  }
  if (emitter) {
    selection_ops.SelectEmitter(item, parent);
    return;
  }
  selection.selected_item.Set(item);
  if (item->type != embDescriptorType_folder) selection_ops.SelectEffect(item);
}

void JoinPropertyHooksToEditor(Editor &editor) {
  PropertyHooks &hooks = editor.property_hooks;
  hooks.refresh_selected_ribbon_paths = [](Editor *e) { e->RefreshSelectedRibbonPaths(); };
  hooks.upload_library_gpu_data = [](Editor *e, emb_effect_library *library) {
    if (library && library == e->preview.library) UploadPreviewLibraryData(e);
  };
  hooks.rebuild_image_texture = [](Editor *e) { e->RebuildImageTexture(); };
  hooks.mark_lookup_data_changed = [](Editor *e) { e->preview.lookup_state.MarkChanged(); };
}

}  // namespace emb_editor
