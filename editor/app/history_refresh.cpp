// What an undo, a restore or a tree edit refreshes beyond the library: the
// image textures, an emitter's image link, the effect's spawn maps and the
// selection a restore puts back (see editor.h).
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
  if (item->type == embDescriptorType_emitter || item->type == embDescriptorType_ribbon_emitter) {
    selection_ops.SelectEmitter(item, parent);
    return;
  }
  selection.selected_item.Set(item);
  if (item->type != embDescriptorType_folder) selection_ops.SelectEffect(item);
}

}  // namespace emb_editor
