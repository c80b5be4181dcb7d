// What the editor has selected: the current effect, its selected particle or
// ribbon emitter, the item last picked in the library tree and the selected
// emitter's paths; the guarded queries every window asks before it touches a
// selected descriptor; the key repeat of the library tree's Up and Down keys;
// and the test of whether the previewed effect has visibly finished.
//
// A stored descriptor is only ever read after the registry of live
// descriptors (kept by whoever indexes a library for editing) confirms that
// the same editor id still names the same descriptor, so a freed or replaced
// descriptor is found stale without touching its memory.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "emberloom.h"

namespace emb_editor::core {

// Live descriptors by editor id. Items are added when they get an editor id
// and removed before they are freed.
class DescriptorRegistry {
 public:
  void Add(emb_effect_descriptor *item);
  void Remove(const emb_effect_descriptor *item);
  void Clear() { items_.clear(); }
  // The live descriptor with the id, or null.
  emb_effect_descriptor *Find(uint64_t editor_id) const;
  // The pointer names a live descriptor with this id whose tag is intact.
  bool IsLive(const emb_effect_descriptor *item, uint64_t editor_id) const;

 private:
  std::unordered_map<uint64_t, emb_effect_descriptor *> items_;
};

// One selected descriptor: the pointer and the editor id it had when it was
// stored.
struct SelectedItem {
  emb_effect_descriptor *item = nullptr;
  uint64_t editor_id = 0;
  void Set(emb_effect_descriptor *d) {
    item = d;
    editor_id = d ? d->editor_id : 0;
  }
  void Clear() { Set(nullptr); }
};

// The value of the path-edit mode while the morph path is being edited.
inline constexpr int32_t kPathEditMorph = 2;

struct Selection {
  const DescriptorRegistry *registry = nullptr;
  SelectedItem current_effect, selected_emitter, selected_ribbon, selected_item;
  void *selected_emitter_record = nullptr;  // edit record of the selected emitter or ribbon
  int32_t main_path = -1;
  int32_t morph_path = -1;
  int32_t path_edit_mode = 0;  // owned by the path tools

  // Guarded queries: true when the stored descriptor is live; a stale one is
  // cleared (see each) and the answer is false.
  bool HasCurrentEffect();
  // False while no current effect is stored (the effect itself is not tested
  // here) or no emitter is; a stale emitter is cleared with its record.
  bool HasSelectedEmitter();
  // As HasSelectedEmitter; a stale ribbon is cleared alone.
  bool HasSelectedRibbon();
  bool HasSelectedItem();

  // Plain getters: no test, callers ask the guarded query first.
  emb_effect_descriptor *GetCurrentEffect() const { return current_effect.item; }
  emb_effect_descriptor *GetSelectedEmitter() const { return selected_emitter.item; }
  emb_effect_descriptor *GetSelectedRibbon() const { return selected_ribbon.item; }
  emb_effect_descriptor *GetSelectedItem() const { return selected_item.item; }

  // main = main; morph = -1 when main is -1, else morph; morph editing ends
  // when either is -1.
  void SetSelectedPaths(int32_t main, int32_t morph);
  // Paths of a newly selected emitter: its main and morph path when it is a
  // ribbon emitter, or a particle emitter with Path emission; else none.
  void SelectPathsOf(const emb_effect_descriptor *item, uint32_t emission_type);

  // The four descriptor pointers and the emitter record (the preview stage is
  // the caller's); ClearPointers also drops the paths.
  void ClearPointers();
  void ForgetPointers();
  // The four descriptor pointers only.
  void ResetSelectionPointers();
};

// Auto-repeat of a held Up or Down key in the library tree, counted in
// fixed-step updates: a press moves at once, a held key again after 31
// updates, then every 6.
struct TreeKeyRepeat {
  float initial_delay = 25;
  float interval = 5;
  float timer = 6;
  bool key_held = false;

  // A navigation key is held this user-interface frame: true when the cursor
  // should move now.
  bool Held();
  // No navigation key acted: the next press moves at once.
  void Release();
  // One fixed-step update of the main loop.
  void Update();
};

// Where the tree cursor goes for Down and Up (list of `count` visible items).
int32_t CursorAfterDown(int32_t cursor, int32_t count, bool has_selected_item);
int32_t CursorAfterUp(int32_t cursor, int32_t count, bool has_selected_item);

// What the preview's finished-effect test needs of the stage and of the
// effect's direct children.
struct PreviewChildTiming {
  float spawn_delay_ms = 0;
  bool single_shot = false;
  // Continuous children: age at which spawning stops (ms) and the longest
  // life of a particle (ms).
  float spawn_end_ms = 0;
  float longest_life_ms = 0;
};
struct PreviewEffectState {
  float age_ms = 0;
  bool particles_alive = false;  // any emitter, GPU record or ribbon still holds some
  bool emitter_waiting = false;  // the age is not past some emitter's spawn delay
  std::vector<PreviewChildTiming> children;
};
// True once nothing is alive, the effect is older than one second and older
// than every child's delay + 100 ms; continuous children must also have
// stopped spawning and outlived their longest particle.
bool IsPreviewEffectDone(const PreviewEffectState &state);

}  // namespace emb_editor::core
