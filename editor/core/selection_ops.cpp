// Selection operations: selecting effects, emitters and tree items, the tree's
// keys and the solo playback of the selected emitter.
#include "core/selection_ops.h"

#include <algorithm>

#include "imgui.h"

#include "library/cloning_internal.h"
#include "library/editing_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"

namespace emb_editor::core {

namespace {

// Tests the pointer first and then the object tag, so null and objects of another kind both give
// false. The parent walks below depend on this: they end at a null parent or at one that is not an
// effect descriptor.
bool IsDescriptor(const emb_effect_descriptor *d) { return d && emb__has_object_tag(d, emb_object_effect_descriptor); }

// Gives 0 both for anything that is not an emitter and for an emitter without spawn controls.
// SelectEmitter passes the result to SelectPathsOf, so a ribbon is handed over with 0.
uint32_t EmissionType(const emb_effect_descriptor *item) {
  if (item->type != embDescriptorType_emitter) return 0;
  const emb_spawn_controls *controls = emb__get_spawn_controls(item);
  return controls ? controls->emission_type : 0;
}

// The hold is a local object, so it covers the isolating call and ends when the function returns.
// UpdateSoloEmitter passes a ribbon here as well as an emitter.
void Isolate(emb_effect_descriptor *effect, emb_effect_descriptor *chosen) {
  emb_library_hold hold(effect->library);
  emb__isolate_emitter(effect, chosen);
}

void ResetIsolated(emb_effect_descriptor *effect) {
  emb_library_hold hold(effect->library);
  emb__reset_isolated_emitters(effect);
}

// Adds the descriptor before its children and goes down depth first. A child that fails the tag
// check ends that branch only; its siblings are still added.
void RegisterTree(DescriptorRegistry *registry, emb_effect_descriptor *d) {
  if (!IsDescriptor(d)) return;
  registry->Add(d);
  for (emb_effect_descriptor *child : d->children) RegisterTree(registry, child);
}

}  // namespace

void MarkAncestorsPlaying(emb_effect_descriptor *item) {
  // Starts at the parent, so the item's own flag is left to MarkSubtreePlaying. A null item gives
  // a null start and the loop does not run.
  for (emb_effect_descriptor *d = item ? item->parent : nullptr; IsDescriptor(d); d = d->parent)
    d->property_flags |= embPropertyFlag_enabled;
}

void MarkSubtreePlaying(emb_effect_descriptor *item) {
  if (!IsDescriptor(item)) return;
  item->property_flags |= embPropertyFlag_enabled;
  emb__enable_all_emitters(item);
}

EditRecord *SelectionOps::RecordOf(const emb_effect_descriptor *item) {
  return history && item ? FindEditRecord(*history, item) : nullptr;
}

// The whole tree of the item's root: every pointer the selection may store
// from it is then checked against live descriptors.
void SelectionOps::Register(emb_effect_descriptor *item) {
  if (!registry || !IsDescriptor(item)) return;
  emb_effect_descriptor *root = item;
  while (IsDescriptor(root->parent)) root = root->parent;
  RegisterTree(registry, root);
}

// ---- effects ------------------------------------------------------------------

bool SelectionOps::SelectEffect(emb_effect_descriptor *effect) {
  if (!IsDescriptor(effect)) return false;
  seam->ClearImportSelection();
  library = effect->library;
  if (!effect->editor_id) return false;
  // The tree has to be registered before the selection stores pointers from it, because those
  // pointers are checked against the registry. The two early returns above leave the current
  // effect as it was, though the import selection is already cleared.
  Register(effect);

  Selection &s = *selection;
  // Read before the current effect is replaced. It decides whether the graph selection is dropped
  // and, further down, whether the placement and view mode start afresh.
  emb_effect_descriptor *previous = s.HasCurrentEffect() ? s.GetCurrentEffect() : nullptr;
  if (previous && previous->path_hash != effect->path_hash && seam->GraphOpen()) seam->ClearGraphSelection();

  s.selected_emitter_record = nullptr;
  s.selected_emitter.Clear();
  s.selected_ribbon.Clear();
  s.current_effect.Set(effect);
  camera_settings_index = effect->preview_camera;
  s.SetSelectedPaths(-1, -1);
  seam->ResetAutoplay();
  seam->LeavePathTool();

  // The emitter and ribbon were cleared above, so this call takes the reset branch even while solo
  // is on. SelectEmitter calls it again once it has stored its item.
  UpdateSoloEmitter();

  EditRecord *record = RecordOf(effect);
  if (!record) {
    s.ForgetPointers();
    seam->ClearStage();
    return false;
  }
  if (effect->type == embDescriptorType_effect && record->history.empty()) {
    // Only an item of effect type with an empty history gets an initial revision. The record is
    // looked up again afterwards instead of using the pointer obtained before the call.
    RecordInitialRevision(*history, effect);
    record = RecordOf(effect);
  }
  const bool baking = seam->SpriteDataBaking(*record);
  emb_effect_descriptor *root = IsDescriptor(record->root) ? record->root : effect;
  {
    emb_library_hold hold(effect->library);
    if (only_play_selected) {
      // Order matters: everything under the root is switched off first, then the path down to the
      // effect and its subtree are switched back on. Disabling last would undo both marks.
      emb__disable_all_emitters(root);
      MarkAncestorsPlaying(effect);
      MarkSubtreePlaying(effect);
    }
    emb__enable_all_emitters(effect);
  }

  seam->ClearStage();
  seam->ReclaimStage();
  preview_handle = seam->AddEffect(effect);
  effect_lifetime_ms = emb__get_effect_lifetime(effect, period_ms);
  descriptor_count = emb__count_descriptors(effect);

  const emb_effect_library *lib = effect->library;
  // A missing library or camera entry leaves this null. The effect is still added and placed, but
  // at the position left from before and without the attach flag being touched.
  const emb_preview_camera_settings *settings = lib ? lib->preview_cameras.at(effect->preview_camera) : nullptr;
  if (settings && preview_handle >= 0)
    seam->SetInstanceFlag(preview_handle, kAttachToCameraFlag, settings->attach_effect_to_camera != 0);
  if (settings && cameras) {
    ApplyCameraSettings(*settings, &cameras->preview);
    // Selecting the same effect again keeps its position and view mode, so a user who moved it in
    // the preview does not see it jump back.
    if (effect != previous) {
      cameras->effect_ray = cameras->preview.front;
      orzo_vec3 p = PlaceEffectInFront(cameras->preview, *settings);
      effect_position[0] = p.x;
      effect_position[1] = p.y;
      effect_position[2] = p.z;
    }
  }
  if (effect != previous) view_mode = baking ? 2 : 0;
  if (preview_handle >= 0) seam->PlaceEffect(preview_handle, effect_position);
  current_effect_name = effect->name.c_str();
  return true;
}

// ---- emitters ------------------------------------------------------------------

void SelectionOps::SelectEmitter(emb_effect_descriptor *item, emb_effect_descriptor *parent) {
  if (!IsDescriptor(item)) return;
  EditRecord *record = RecordOf(item);
  // SelectEffect clears the emitter, the ribbon and the paths, so it has to run before this item
  // is stored. If it fails, nothing of the item is selected here.
  if (!record || !SelectEffect(record->root)) return;
  Selection &s = *selection;
  if (item->type == embDescriptorType_emitter) {
    s.selected_emitter.Set(item);
    s.selected_ribbon.Clear();
  } else {
    s.selected_ribbon.Set(item);
    s.selected_emitter.Clear();
  }
  UpdateSoloEmitter();
  s.selected_emitter_record = nullptr;
  s.selected_item.Set(item);
  s.SelectPathsOf(item, EmissionType(item));

  record = RecordOf(item);
  emb_effect_descriptor *root = record && IsDescriptor(record->root) ? record->root : nullptr;
  if (IsDescriptor(parent)) {
    emb_library_hold hold(parent->library);
    if (only_play_selected) {
      // The same order as in SelectEffect: the whole tree off, then the siblings, then the
      // ancestors and the item's subtree on again.
      if (root) emb__disable_all_emitters(root);
      emb__disable_emitters_except(parent, item);
      MarkAncestorsPlaying(item);
      MarkSubtreePlaying(item);
    } else {
      emb__enable_all_emitters(parent);
    }
  }
  s.selected_emitter_record = record;
  seam->LeavePathTool();

  if (resimulate_on_edit) {
    float age = preview_handle >= 0 ? seam->EffectAgeMs(preview_handle) : 0;
    // Restarts one period before the present age and not below zero. With the default period of
    // about 16.67 ms, an age of 500 gives about 483.33 and an age of 10 gives 0.
    seam->RestartPreview(age > 0 ? std::max(age - period_ms, 0.0f) : 0, true);
  } else {
    seam->RestartPreview(0, false);
  }
  selected_item_name = item->name.c_str();

  if (s.HasCurrentEffect()) {
    emb_effect_descriptor *effect = s.GetCurrentEffect();
    if (effect->type == embDescriptorType_effect && RecordOf(effect))
      if (uint32_t *flags = seam->ActiveProfileFlags(effect)) *flags |= kProfileNeedsRecording;
  }
}

// Isolates the selected emitter, or else the selected ribbon, or resets the isolation when solo is
// off or neither is selected. The effect's direct children are then refreshed so that the running
// preview takes up the change; ribbons are refreshed only while effects run.
void SelectionOps::UpdateSoloEmitter() {
  Selection &s = *selection;
  if (!s.HasCurrentEffect()) return;
  emb_effect_descriptor *effect = s.GetCurrentEffect();
  if (solo) {
    if (s.selected_emitter.item && s.HasSelectedEmitter())
      Isolate(effect, s.GetSelectedEmitter());
    else if (s.selected_ribbon.item && s.HasSelectedRibbon())
      Isolate(effect, s.GetSelectedRibbon());
    else
      ResetIsolated(effect);
  } else {
    ResetIsolated(effect);
  }
  for (emb_effect_descriptor *child : effect->children) {
    if (!IsDescriptor(child)) continue;
    if (child->type == embDescriptorType_emitter)
      seam->RefreshEmitter(child);
    else if (seam->HasRunningEffects())
      seam->RefreshRibbon(child);
  }
}

// ---- the tree --------------------------------------------------------------------

void SelectionOps::SelectListItem() {
  if (visible_items.empty()) return;
  const int32_t last = int32_t(visible_items.size()) - 1;
  // The list may have become shorter since the cursor was set. With 12 items a cursor of 15
  // becomes 11, and -1 becomes 0.
  tree_cursor = std::clamp(tree_cursor, 0, last);
  emb_effect_descriptor *item = visible_items[size_t(tree_cursor)];
  if (!IsDescriptor(item)) return;
  Register(item);
  Selection &s = *selection;
  EditRecord *record = RecordOf(item);
  switch (item->type) {
    case embDescriptorType_effect:
      // An effect nested in another one plays through its record's root, while the tree highlight
      // stays on the nested item.
      if (record && SelectEffect(record->root ? record->root : item)) {
        s.selected_item.Set(item);
        emb_library_hold hold(item->library);
        emb__enable_all_emitters(item);
      }
      break;
    case embDescriptorType_folder: s.selected_item.Set(item); break;
    default:
      if (record) {
        SelectEmitter(item, record->parent ? record->parent : item->parent);
        // SelectEmitter returns early when the effect cannot be selected. Setting the item here
        // keeps the tree's highlight on the cursor in that case too.
        s.selected_item.Set(item);
      }
      break;
  }
  scroll_to_selection = 1;
}

void SelectionOps::ExpandParents(const emb_effect_descriptor *item) {
  for (const emb_effect_descriptor *d = item ? item->parent : nullptr; IsDescriptor(d); d = d->parent)
    if (EditRecord *r = RecordOf(d)) {
      r->tree_open_request = 1;
      r->tree_closing = 0;
    }
}

void SelectionOps::HandleLibraryTreeKeys(const TreeKeys &keys) {
  Selection &s = *selection;
  if (keys.escape) escape = 1;
  const int32_t count = int32_t(visible_items.size());
  if (keys.down || keys.up) {
    // Between repeats the cursor stays put. Returning here also skips the release at the end, so a
    // held key keeps its repeat state.
    if (!repeat->Held()) return;
    const bool has_item = s.HasSelectedItem();
    tree_cursor =
        keys.down ? CursorAfterDown(tree_cursor, count, has_item) : CursorAfterUp(tree_cursor, count, has_item);
    SelectListItem();
    return;
  }
  if (keys.right && s.HasCurrentEffect()) {
    if (s.HasSelectedItem())
      if (EditRecord *r = RecordOf(s.GetSelectedItem())) {
        r->tree_open_request = 1;
        r->tree_closing = 0;
      }
    return;
  }
  if (keys.left && s.HasCurrentEffect()) {
    if (!s.HasSelectedItem()) return;
    emb_effect_descriptor *item = s.GetSelectedItem();
    const emb_effect_descriptor *target;
    // Left closes the item itself when it has children and is open, otherwise its parent. Without
    // a parent, a folder closes itself and anything else closes the current effect. For an emitter
    // without children the target is therefore its parent.
    if (!item->children.empty() && keys.selected_node_open)
      target = item;
    else if (IsDescriptor(item->parent))
      target = item->parent;
    else
      target = item->type == embDescriptorType_folder ? item : s.GetCurrentEffect();
    if (EditRecord *r = RecordOf(target)) {
      r->tree_closing = 1;
      r->tree_open_request = 0;
    }
    return;
  }
  // Reached when neither Up nor Down is held and no Right or Left press was taken above, so the
  // next press starts a fresh repeat.
  repeat->Release();
}

TreeKeys ReadLibraryTreeKeys(bool selected_node_open) {
  TreeKeys keys;
  keys.escape = ImGui::IsKeyPressed(ImGuiKey_Escape, true);
  keys.down = ImGui::IsKeyDown(ImGuiKey_DownArrow);
  // Down wins when both arrows are held, so the two flags are not set together.
  keys.up = !keys.down && ImGui::IsKeyDown(ImGuiKey_UpArrow);
  keys.right = ImGui::IsKeyPressed(ImGuiKey_RightArrow, true);
  keys.left = ImGui::IsKeyPressed(ImGuiKey_LeftArrow, true);
  keys.selected_node_open = selected_node_open;
  return keys;
}

// ---- clearing ----------------------------------------------------------------------

void SelectionOps::ClearSelection() {
  seam->ClearStage();
  selection->ClearPointers();
  if (registry) registry->Clear();
}

void SelectionOps::ForgetSelection() {
  selection->ForgetPointers();
  seam->ClearStage();
  if (registry) registry->Clear();
}

}  // namespace emb_editor::core
