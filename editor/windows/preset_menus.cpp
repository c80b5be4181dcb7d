// The menus that add effects and emitters from the preset library, and the
// 256 x 256 preview of the hovered preset on the preset stage (see
// library_tree.h).
#include "app/editor.h"
#include "imgui.h"
#include "library/editing_internal.h"
#include "preview/preset_preview.h"
#include "windows/library_tree.h"
#include "windows/library_tree_internal.h"

namespace emb_editor {

namespace {

// The hovered preset alone on the preset stage, restarted when it is another
// one or has played out, and its picture in the tooltip.
void HoverPreview(Editor &editor, emb_effect_descriptor *preset_effect, emb_effect_descriptor *child) {
  // Raised on each hovered call; while it is set, EndPresetHoverPreview leaves the preview
  // running.
  editor.frame.preset_preview_wanted = 1;
  PreviewRenderer &p = editor.preview;
  LibraryTreeState &tree = editor.library_tree;
  // Padding and size apply to the next window begun, so both come before BeginTooltip; without
  // padding the 256 x 256 picture fills the tooltip.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(256, 256));
  ImGui::BeginTooltip();
  DrawPresetThumbnailImage(&editor, 256, 256);
  if (p.preset_stage) {
    // The pending stage update is completed before the stage is queried, cleared or given another
    // effect.
    emb_CompleteStageUpdate(p.preset_stage);
    PresetPreview &preset = p.preset;
    // A failed start leaves active at 0, which counts as finished, so the next hovered frame tries
    // again.
    const bool finished = !preset.active || emb_IsEffectFinished(p.preset_stage, preset.handle);
    if (tree.preset_item != child || finished) {
      emb_ClearStage(p.preset_stage, 0);
      // This switches emitters off in the shared preset effect itself, not in a copy;
      // EndPresetHoverPreview enables them again.
      emb__disable_emitters_except(preset_effect, child);
      emb_ReclaimStage(p.preset_stage);
      preset.hovered_emitter = child;
      preset.effect = preset_effect;
      preset.handle = emb__add_effect_to_stage(p.preset_stage, preset_effect);
      preset.active = preset.handle != EMB_NO_INDEX;
      preset.ready = 0;
      tree.preset_item = child;
      tree.preset_hover_active = true;
      if (preset.active) editor.AnimatePresetPreview(preset.handle);
    }
  }
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

}  // namespace

// Lists the direct children of preset_effect. A click hands the child to AddEffect or AddEmitter
// by effect_mode; into_folder matters only for AddEffect.
void AddFromLibraryMenuItems(Editor &editor, emb_effect_descriptor *preset_effect, bool enabled, bool effect_mode,
                             bool into_folder, const ImageEntry *image) {
  if (!preset_effect || !preset_effect->children.size) return;
  for (uint32_t i = 0; i < preset_effect->children.size; ++i) {
    emb_effect_descriptor *child = preset_effect->children.data[i];
    // The index keeps the ImGui ids of children with equal names apart.
    ImGui::PushID(int(i));
    if (ImGui::MenuItem(child->name.c_str(), nullptr, false, enabled)) {
      if (effect_mode)
        AddEffect(editor, child, into_folder, image);
      else
        AddEmitter(editor, child, image);
      RebuildImageTexture(editor);
    }
    // ImGui reports no hover for a disabled item by default, so greyed entries start no preview.
    if (ImGui::IsItemHovered()) HoverPreview(editor, preset_effect, child);
    ImGui::PopID();
  }
}

namespace {

void PresetMenu(Editor &editor, const char *label, bool enabled, bool inner_enabled, bool effect_mode, bool into_folder,
                const ImageEntry *image) {
  emb_effect_library *presets = editor.files.preset;
  // Without a preset library the entry is shown greyed. EndMenu may only follow a BeginMenu that
  // returned true, hence the plain return.
  if (!ImGui::BeginMenu(label, enabled && presets)) return;
  for (uint32_t i = 0; presets && i < presets->roots.size; ++i) {
    emb_effect_descriptor *root = presets->roots.data[i];
    ImGui::PushID(int(i));
    if (ImGui::BeginMenu(root->name.c_str(), inner_enabled)) {
      // A folder root adds one menu level: folder, effect, child. Any other root is taken as an
      // effect and lists its children directly.
      if (root->type == embDescriptorType_folder) {
        for (uint32_t j = 0; j < root->children.size; ++j) {
          emb_effect_descriptor *effect = root->children.data[j];
          ImGui::PushID(int(j));
          if (ImGui::BeginMenu(effect->name.c_str(), inner_enabled)) {
            AddFromLibraryMenuItems(editor, effect, inner_enabled, effect_mode, into_folder, image);
            ImGui::EndMenu();
          }
          ImGui::PopID();
        }
      } else {
        AddFromLibraryMenuItems(editor, root, inner_enabled, effect_mode, into_folder, image);
      }
      ImGui::EndMenu();
    }
    ImGui::PopID();
  }
  ImGui::EndMenu();
}

}  // namespace

void AddFromLibraryMenu(Editor &editor, const char *label, bool enabled, bool effect_mode, bool into_folder,
                        const ImageEntry *image) {
  PresetMenu(editor, label, enabled, enabled, effect_mode, into_folder, image);
}

// The inner menus are passed as enabled whatever the outer state, and into_folder is fixed to
// false.
void AddEmitterFromLibraryMenu(Editor &editor, const char *label, bool enabled, bool effect_mode,
                               const ImageEntry *image) {
  PresetMenu(editor, label, enabled, true, effect_mode, false, image);
}

void EndPresetHoverPreview(Editor &editor) {
  LibraryTreeState &tree = editor.library_tree;
  // After one stop the active flag is false, so later calls return here until HoverPreview starts
  // a preset again.
  if (!tree.preset_hover_active || editor.frame.preset_preview_wanted) return;
  tree.preset_hover_active = false;
  // With no item remembered, hovering the same child again counts as a change and restarts it.
  tree.preset_item = nullptr;
  StopPresetThumbnail(&editor);
  // The preset effect plays whole again the next time it is shown.
  if (emb_effect_library *presets = editor.files.preset)
    for (emb_effect_descriptor *root : presets->roots) emb__enable_all_emitters(root);
}

}  // namespace emb_editor
