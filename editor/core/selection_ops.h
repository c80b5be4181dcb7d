// The operations that change the selection: selecting an effect (it alone
// then runs on the preview stage, placed in front of the preview camera),
// selecting an emitter or ribbon, selecting the library tree's item under the
// keyboard cursor, the tree's keys, and the solo playback of the selected
// emitter.
//
// What lies beyond the selection (the preview stage, the curve editor, the
// path tools, the autoplay timer, the animation profiles) is reached through
// SelectionSeam, a table of operations whose absent entries do nothing; the
// editor gives the real ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cameras.h"
#include "core/selection.h"
#include "emberloom.h"
#include "history/history.h"

namespace emb_editor::core {

// The instance flag that keeps an effect attached to the camera.
inline constexpr uint32_t kAttachToCameraFlag = 0x100000;
// The needs-recording flag of an animation profile's flags word.
inline constexpr uint32_t kProfileNeedsRecording = 4;

// One entry per operation, each taking the seam's context first; an absent
// entry does nothing (or gives the default value noted at its call).
struct SelectionSeamOps {
  // --- The preview stage.
  void (*clear_stage)(void *context);
  void (*reclaim_stage)(void *context);
  // The new instance's handle, or -1 when the stage refuses the effect.
  int32_t (*add_effect)(void *context, emb_effect_descriptor *effect);
  void (*set_instance_flag)(void *context, int32_t handle, uint32_t flag, bool on);
  // Position and transform of the instance.
  void (*place_effect)(void *context, int32_t handle, const float *position);
  float (*effect_age_ms)(void *context, int32_t handle);
  bool (*has_running_effects)(void *context);
  // A particle emitter's values pushed into the running preview (may restart
  // it when resimulation is off), and a ribbon emitter's.
  void (*refresh_emitter)(void *context, emb_effect_descriptor *emitter);
  void (*refresh_ribbon)(void *context, emb_effect_descriptor *ribbon);
  // Starts the preview again at the age; `reseed` first reseeds the stage
  // with the preview seed and asks for the warm-up.
  void (*restart_preview)(void *context, float start_age_ms, bool reseed);
  // --- Neighbours.
  void (*clear_import_selection)(void *context);
  bool (*graph_open)(void *context);
  void (*clear_graph_selection)(void *context);
  void (*leave_path_tool)(void *context);
  void (*reset_autoplay)(void *context);
  // The record's sprite-data-baking view.
  bool (*sprite_data_baking)(void *context, const EditRecord &record);
  // The flags word of the effect's active animation-profile settings, or null.
  uint32_t *(*active_profile_flags)(void *context, emb_effect_descriptor *effect);
};

// The selection's reach beyond itself: a table of operations and the context
// they are given. An empty seam (no table) does nothing.
struct SelectionSeam {
  const SelectionSeamOps *ops = nullptr;
  void *context = nullptr;

  void ClearStage() const {
    if (ops && ops->clear_stage) ops->clear_stage(context);
  }
  void ReclaimStage() const {
    if (ops && ops->reclaim_stage) ops->reclaim_stage(context);
  }
  int32_t AddEffect(emb_effect_descriptor *effect) const {
    return ops && ops->add_effect ? ops->add_effect(context, effect) : -1;
  }
  void SetInstanceFlag(int32_t handle, uint32_t flag, bool on) const {
    if (ops && ops->set_instance_flag) ops->set_instance_flag(context, handle, flag, on);
  }
  void PlaceEffect(int32_t handle, const float *position) const {
    if (ops && ops->place_effect) ops->place_effect(context, handle, position);
  }
  float EffectAgeMs(int32_t handle) const {
    return ops && ops->effect_age_ms ? ops->effect_age_ms(context, handle) : 0.0f;
  }
  bool HasRunningEffects() const { return ops && ops->has_running_effects && ops->has_running_effects(context); }
  void RefreshEmitter(emb_effect_descriptor *emitter) const {
    if (ops && ops->refresh_emitter) ops->refresh_emitter(context, emitter);
  }
  void RefreshRibbon(emb_effect_descriptor *ribbon) const {
    if (ops && ops->refresh_ribbon) ops->refresh_ribbon(context, ribbon);
  }
  void RestartPreview(float start_age_ms, bool reseed) const {
    if (ops && ops->restart_preview) ops->restart_preview(context, start_age_ms, reseed);
  }
  void ClearImportSelection() const {
    if (ops && ops->clear_import_selection) ops->clear_import_selection(context);
  }
  bool GraphOpen() const { return ops && ops->graph_open && ops->graph_open(context); }
  void ClearGraphSelection() const {
    if (ops && ops->clear_graph_selection) ops->clear_graph_selection(context);
  }
  void LeavePathTool() const {
    if (ops && ops->leave_path_tool) ops->leave_path_tool(context);
  }
  void ResetAutoplay() const {
    if (ops && ops->reset_autoplay) ops->reset_autoplay(context);
  }
  bool SpriteDataBaking(const EditRecord &record) const {
    return ops && ops->sprite_data_baking && ops->sprite_data_baking(context, record);
  }
  uint32_t *ActiveProfileFlags(emb_effect_descriptor *effect) const {
    return ops && ops->active_profile_flags ? ops->active_profile_flags(context, effect) : nullptr;
  }
};

// The library tree's keys this frame (pressed: with the toolkit's repeat).
struct TreeKeys {
  bool escape = false, down = false, up = false, right = false, left = false;
  // Whether the selected item's tree node is open.
  bool selected_node_open = false;
};

// The tree keys of this interface frame from the toolkit: Escape, Right and
// Left pressed (with the toolkit's repeat), Up and Down held (the tree's own
// repeat counts them).
TreeKeys ReadLibraryTreeKeys(bool selected_node_open);

// The selection's state beside the pointers, and the operations.
struct SelectionOps {
  Selection *selection = nullptr;
  HistoryState *history = nullptr;
  EditorCameras *cameras = nullptr;
  SelectionSeam *seam = nullptr;
  DescriptorRegistry *registry = nullptr;  // selected trees are registered here

  emb_effect_library *library = nullptr;  // library of the last selection
  int32_t preview_handle = -1;
  uint32_t camera_settings_index = EMB_NO_INDEX;
  float effect_lifetime_ms = 0;
  uint32_t descriptor_count = 0;
  float effect_position[3] = {};
  int32_t view_mode = 0;  // 2 while the sprite-data-baking view is on
  std::string current_effect_name, selected_item_name;
  float period_ms = 1000.0f / 60.0f;

  std::vector<emb_effect_descriptor *> visible_items;  // the tree in display order
  int32_t tree_cursor = 0;
  uint8_t scroll_to_selection = 0;
  uint8_t escape = 0;
  // The key repeat the main loop counts down (the editor's own); a local one
  // until it is set.
  TreeKeyRepeat local_repeat;
  TreeKeyRepeat *repeat = &local_repeat;

  uint8_t solo = 0;
  uint8_t only_play_selected = 0;
  uint8_t resimulate_on_edit = 0;

  // False when the effect has no editor id or no edit record (the latter
  // leaves nothing selected and the preview empty).
  bool SelectEffect(emb_effect_descriptor *effect);
  // An emitter or ribbon with its parent effect.
  void SelectEmitter(emb_effect_descriptor *item, emb_effect_descriptor *parent);
  void SelectListItem();
  void UpdateSoloEmitter();
  void HandleLibraryTreeKeys(const TreeKeys &keys);
  // Ancestors' tree nodes asked open so that the tree shows the item.
  void ExpandParents(const emb_effect_descriptor *item);
  // Pointers cleared and the stage emptied; Clear also drops the paths.
  void ClearSelection();
  void ForgetSelection();

 private:
  EditRecord *RecordOf(const emb_effect_descriptor *item);
  void Register(emb_effect_descriptor *item);
};

// The enabled flag on every ancestor of the item, and on the item and all
// below it.
void MarkAncestorsPlaying(emb_effect_descriptor *item);
void MarkSubtreePlaying(emb_effect_descriptor *item);

}  // namespace emb_editor::core
