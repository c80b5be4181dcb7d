// Selection: the live-descriptor registry, guarded queries, path selection,
// the tree's key repeat and cursor moves, and the finished-effect test.
#include "core/selection.h"

#include <algorithm>

namespace emb_editor::core {

// ---- registry ---------------------------------------------------------------

void DescriptorRegistry::Add(emb_effect_descriptor *item) {
  // An id of 0 means none and is not stored. Adding an id that is already present replaces its
  // entry, which makes the earlier descriptor stale.
  if (item && item->editor_id) items_[item->editor_id] = item;
}

void DescriptorRegistry::Remove(const emb_effect_descriptor *item) {
  if (!item) return;
  // Searches by pointer rather than by id, so the descriptor's memory is not read and a changed id
  // does not matter. The cost is a walk over the map.
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (it->second == item) {
      items_.erase(it);
      return;
    }
}

emb_effect_descriptor *DescriptorRegistry::Find(uint64_t editor_id) const {
  auto it = items_.find(editor_id);
  return it == items_.end() ? nullptr : it->second;
}

bool DescriptorRegistry::IsLive(const emb_effect_descriptor *item, uint64_t editor_id) const {
  // The lookup goes by the stored id. If a new descriptor lands at a freed one's address under
  // another id, the old id no longer finds it and the slot counts as stale.
  if (!item || !editor_id || Find(editor_id) != item) return false;
  // Live memory: the tag and the id can be read safely.
  return emb__has_object_tag(item, emb_object_effect_descriptor) && item->editor_id == editor_id;
}

// ---- guarded queries ----------------------------------------------------------

namespace {

bool Live(const DescriptorRegistry *registry, const SelectedItem &slot) {
  // Without a registry nothing counts as live, so the guarded queries clear their slots.
  return registry && registry->IsLive(slot.item, slot.editor_id);
}

}  // namespace

bool Selection::HasCurrentEffect() {
  if (!current_effect.item) return false;
  if (Live(registry, current_effect)) return true;
  // Clearing here means later calls stop at the null test above.
  current_effect.Clear();
  return false;
}

bool Selection::HasSelectedEmitter() {
  // Without a current effect the emitter slot is left untouched, not cleared.
  if (!current_effect.item || !selected_emitter.item) return false;
  if (Live(registry, selected_emitter)) return true;
  selected_emitter.Clear();
  selected_emitter_record = nullptr;
  return false;
}

bool Selection::HasSelectedRibbon() {
  if (!current_effect.item || !selected_ribbon.item) return false;
  if (Live(registry, selected_ribbon)) return true;
  selected_ribbon.Clear();
  return false;
}

bool Selection::HasSelectedItem() {
  if (!selected_item.item) return false;
  if (Live(registry, selected_item)) return true;
  selected_item.Clear();
  return false;
}

// ---- paths and clearing ---------------------------------------------------------

void Selection::SetSelectedPaths(int32_t main, int32_t morph) {
  main_path = main;
  // Forces morph to -1 along with main: (-1, 3) is stored as (-1, -1), and morph editing then ends
  // below.
  morph_path = main == -1 ? -1 : morph;
  if ((main_path == -1 || morph_path == -1) && path_edit_mode == kPathEditMorph) path_edit_mode = 0;
}

void Selection::SelectPathsOf(const emb_effect_descriptor *item, uint32_t emission_type) {
  // The signed cast makes an index with its top bit set read as negative, meaning no path. A null
  // item fails both tests and drops the paths.
  bool has_path = item && int32_t(item->core.path_index) >= 0;
  bool takes_path = item && (item->type == embDescriptorType_ribbon_emitter ||
                             (item->type == embDescriptorType_emitter && emission_type == 6));
  if (has_path && takes_path)
    SetSelectedPaths(int32_t(item->core.path_index), int32_t(item->core.morph_path_index));
  else
    SetSelectedPaths(-1, -1);
}

void Selection::ResetSelectionPointers() {
  current_effect.Clear();
  selected_emitter.Clear();
  selected_ribbon.Clear();
  selected_item.Clear();
}

void Selection::ForgetPointers() {
  ResetSelectionPointers();
  selected_emitter_record = nullptr;
}

void Selection::ClearPointers() {
  ForgetPointers();
  // Goes through the setter so that morph editing ends together with the paths.
  SetSelectedPaths(-1, -1);
}

// ---- tree keys --------------------------------------------------------------------

bool TreeKeyRepeat::Held() {
  key_held = true;
  // Release leaves the timer at 6, above the interval of 5, so a new press passes at once and sets
  // it to 0.
  if (!(timer > interval)) return false;
  timer = 0;
  return true;
}

void TreeKeyRepeat::Release() {
  key_held = false;
  // While the key stays held, 25 updates use up this delay and 6 more lift the timer from 0 past
  // 5, which makes the 31 updates before the first repeat.
  initial_delay = 25;
  timer = interval + 1;
}

void TreeKeyRepeat::Update() {
  // Without a held key the timer stays primed by Release.
  if (!key_held) return;
  if (initial_delay > 0)
    initial_delay -= 1;
  else
    timer += 1;
}

int32_t CursorAfterDown(int32_t cursor, int32_t count, bool has_selected_item) {
  // Stops at the last item: cursor 4 of 5 stays 4. An empty list gives 0, since the outer max
  // lifts the -1.
  if (has_selected_item || count <= 0) return std::max(0, std::min(cursor + 1, count - 1));
  return 0;
}

int32_t CursorAfterUp(int32_t cursor, int32_t count, bool has_selected_item) {
  if (has_selected_item) return std::max(cursor - 1, 0);
  // With nothing selected, Up enters the list from its end; an empty list leaves the cursor where
  // it is.
  return count > 0 ? count - 1 : cursor;
}

// ---- finished effect ----------------------------------------------------------------

bool IsPreviewEffectDone(const PreviewEffectState &state) {
  if (state.particles_alive || state.emitter_waiting) return false;
  // The negated comparisons answer "not done" for a NaN age too.
  if (!(state.age_ms > 1000.0f)) return false;
  float threshold = 0;
  for (const PreviewChildTiming &child : state.children) {
    float start = child.spawn_delay_ms + 100.0f;
    if (!(state.age_ms > start)) return false;
    // A single-shot child only has to pass its start time and adds nothing to the threshold.
    if (child.single_shot) continue;
    // A continuous child is done once its spawning has stopped and its last
    // particle has lived out its longest life.
    threshold = std::max(threshold, start + std::max(child.spawn_end_ms, 0.0f) + std::max(child.longest_life_ms, 0.0f));
  }
  // A continuous child with delay 200, spawn end 3000 and longest life 1500 sets the threshold to
  // 300 + 3000 + 1500 = 4800 ms. The slowest child decides; with none, the threshold stays 0.
  return state.age_ms > threshold;
}

}  // namespace emb_editor::core
