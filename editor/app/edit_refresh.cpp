// Edit refresh: how an edit of a property, a graph or a path reaches the
// effect running on the preview stage. The running emitter instances either
// take the changed values in place, or the effect starts again, fast-forwarded
// to the age it had reached when "resimulate_on_edit" is on.
//
// Every property key has a refresh kind (EditRefreshKind); the table holds
// the keys that differ from the default, kind 4 (restart a single-shot or
// paused emitter, else copy in place).
//
// Main thread only. Every step that touches the preview stage first waits for
// its update, which may be running on the stage's own thread.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/editor.h"
#include "graphs/graphs_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "lookup/lookup_internal.h"
#include "stage/stage_internal.h"
#include "stage/tick_internal.h"

namespace emb_editor {

namespace {

// The keys whose refresh differs from kind 4, by kind.
const char *const kCopyInPlaceKeys[] = {
    "exclude_from_global_hue", "ribbon_noise_frequency",   "ribbon_noise_lock_rate",
    "ribbon_noise_octaves",    "ribbon_noise_phase_range", "ribbon_noise_speed",
};
// An edit of one of these copies in place as well, and while the preview is paused it also sets
// paused_refresh_count to 3.
const char *const kPausedRefreshKeys[] = {
    "image_animate", "image_frame_rate", "image_play_once", "image_random_start_frame", "image_reverse_animation",
};
// An edit of one of these goes through RestartPreview whatever the emitter is or does, at the age
// it had reached when resimulate_on_edit is on and from 0 otherwise.
const char *const kRestartKeys[] = {
    "delay_spawning",
    "user_spawn_locations",
    "draw_order_by_age",
    "draw_order_by_depth",
    "guaranteed_draw_order",
    "match_amount_to_grid_points",
    "noise_base_offset_range",
    "orient_to_camera",
    "relative_position",
    "ribbon_lag",
    "ribbon_lag_time",
    "ribbon_noise",
    "ribbon_path_morph",
    "run_on_gpu",
    "single",
    "single_decay_amount",
    "single_decay_shape",
    "single_decay_time",
    "sort_passes",
    "spawn_amount",
    "static_ribbon",
    "warmup_time",
};
// For these the choice falls at edit time, in RefreshPreviewAfterEdit: a single-shot owner or a
// paused preview restarts, otherwise the values are copied into the running instances.
const char *const kByEmitterKeys[] = {
    "alt_color_lifetime_sampling",
    "alt_size_lifetime_sampling",
    "alt_velocity_lifetime_sampling",
    "area_open_ends",
    "emitter_handle_auto_center",
    "fill_area",
    "grid_columns",
    "grid_rows",
    "grid_spawn_clockwise",
    "grid_spawn_random",
    "uniform_distribution",
    "loop_length",
    "noise_offset_variation",
    "path_rotation_lifetime",
    "emission_distribution",
    "emission_divisions",
    "emission_jitter",
    "emission_layout",
    "emission_steps_restart",
    "path_rotation_distribution",
    "roll_distribution",
    "roll_divisions",
    "roll_jitter",
    "roll_steps_restart",
    "path_rotation_divisions",
    "path_rotation_jitter",
    "path_rotation_range_yaw_only",
    "path_rotation_steps_restart",
    "path_rotation_stagger",
    "random_color",
    "ribbon_orient_to_surface_normal",
    "spawn_on_grid",
    "use_spawn_ratio",
    "wrap_single_sprite",
};

// Control-flag bits whose change an emitter instance cannot take in place:
// the emission kind and the simulation path it runs (bits 0x10007), and bit
// 0x10 turning on.
constexpr uint32_t kRestartControlBits = 0x10007u;
constexpr uint32_t kRestartWhenSetBit = 0x10u;
// State bits an emitter instance keeps as its own through an in-place copy.
constexpr uint32_t kInstanceStateBits = 0x80020000u;
// The state bit of relative particles (as the stage's reset reads it).
constexpr uint32_t kRelativeStateBit = 0x2000u;

// The frame rate an instance animates its image with: the spawn controls'
// "image_frame_rate" for a multi-frame image with "image_animate", else 0.
float ImageFrameRate(const emb_effect_descriptor *d) {
  const emb_spawn_controls *controls = emb__get_spawn_controls(d);
  // A rate of 0 also stands for an emitter without spawn controls or without a shape, so callers
  // can copy the result without testing for either.
  if (!controls || !d->shape || d->shape->frame_count <= 1.0f) return 0.0f;
  return (d->property_flags & embPropertyFlag_image_animate) ? controls->image_frame_rate : 0.0f;
}

// The preview stage's slot of the previewed effect, or EMB_NO_INDEX.
uint32_t PreviewSlot(const PreviewRenderer &p) {
  // Any slot returned here is below effects.size, so callers may index effects.data with it
  // directly after testing for EMB_NO_INDEX.
  if (!p.stage || p.effect_handle == EMB_NO_INDEX) return EMB_NO_INDEX;
  const uint32_t slot = emb__effect_slot_of_handle(p.stage, p.effect_handle);
  return slot < p.stage->effects.size ? slot : EMB_NO_INDEX;
}

bool StageHoldsEffect(const PreviewRenderer &p) { return PreviewSlot(p) != EMB_NO_INDEX; }

// Calls f on every ribbon-emitter instance listed in the stage's buckets.
template <class F>
void ForEachRibbonInstance(emb_stage *stage, F &&f) {
  // The callback gets the bucket too, because a ribbon's sampled path points lie in its bucket and
  // not in the instance. The walk cannot be stopped early; a caller that wants one instance has to
  // keep a flag of its own, as RefreshPathPreview does.
  for (emb_ribbon_bucket &bucket : stage->ribbon_buckets.values) {
    for (const emb_vector<uint32_t> &list : bucket.emitters) {
      for (uint32_t index : list) {
        if (index < stage->ribbon_emitters.size) f(bucket, stage->ribbon_emitters.data[index]);
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

void Editor::BuildEditRefreshTable() {
  // Emptying the table first lets it be built again without entries left from the build before.
  edit_refresh_kinds.Free();
  auto add = [this](const char *const *keys, size_t count, uint32_t kind) {
    // The table holds only the hash of a name, taken without the terminating zero.
    // GetEditRefreshKind must hash in the same way or no key would be found.
    for (size_t i = 0; i < count; ++i) edit_refresh_kinds.Insert(emb__hash_name(keys[i], std::strlen(keys[i])), kind);
  };
  add(kCopyInPlaceKeys, std::size(kCopyInPlaceKeys), kRefreshCopy);
  add(kPausedRefreshKeys, std::size(kPausedRefreshKeys), kRefreshCopyAndRefreshPaused);
  add(kRestartKeys, std::size(kRestartKeys), kRefreshRestart);
  add(kByEmitterKeys, std::size(kByEmitterKeys), kRefreshByEmitter);
}

// A null key and a key that is not in the table both get kRefreshByEmitter, so a new property
// works without an entry unless it needs another kind.
uint32_t Editor::GetEditRefreshKind(const char *key) const {
  if (!key) return kRefreshByEmitter;
  const uint32_t *kind = edit_refresh_kinds.Find(emb__hash_name(key, std::strlen(key)));
  return kind ? *kind : kRefreshByEmitter;
}

// ---------------------------------------------------------------------------
// The property-edited hook

bool Editor::OnPropertyEdited(int32_t refresh_kind, int32_t trigger, emb_graph *graph) {
  // The ImGui item tests read the current context and refer to the widget submitted last, so
  // triggers 0 and 1 need a context and a call straight after the widget. Trigger 2 asks nothing
  // of ImGui and works without a context.
  const bool toolkit = ImGui::GetCurrentContext() != nullptr;
  switch (trigger) {
    case 0:
      // Trigger 0 passes in each frame in which the widget changes its value, for example all
      // through a drag, while trigger 1 passes once, when the widget is let go after a change.
      if (!toolkit || !ImGui::IsItemEdited()) return false;
      break;
    case 1:
      if (!toolkit || !ImGui::IsItemDeactivatedAfterEdit()) return false;
      [[fallthrough]];
    case 2:
      // A finished edit brings the flags of the effect's emitters up to date before the refresh
      // below reads them. During a drag (trigger 0) only the selected emitter's flags are updated,
      // in RefreshPreviewAfterEdit.
      if (selection.HasCurrentEffect()) emb__update_emitters_flags(selection.GetCurrentEffect());
      break;
    default: return false;
  }
  // The graph goes first so that its easing and lookup data are current when the second call
  // copies values or restarts. A null graph makes this call do nothing.
  RefreshPreviewAfterGraphEdit(graph);
  RefreshPreviewAfterEdit(uint32_t(refresh_kind));
  MarkLibraryChanged();
  return true;
}

void Editor::MarkLibraryChanged() {
  library_changed = 1;
  files.MarkChanged();
}

// ---------------------------------------------------------------------------
// Refreshing the running effect

void Editor::RefreshPreviewAfterEdit(uint32_t kind) {
  PreviewRenderer &p = preview;
  if (!p.stage) return;
  emb_CompleteStageUpdate(p.stage);
  const uint32_t slot = PreviewSlot(p);
  if (slot == EMB_NO_INDEX) return;
  // The age has to be read before any restart, which takes the running instance off the stage. A
  // start of 0 means from the beginning.
  const float start_ms = resimulate_on_edit ? float(p.stage->effects.data[slot].age) : 0.0f;
  const bool emitter_live = selection.HasCurrentEffect() && selection.HasSelectedEmitter();
  emb_effect_descriptor *emitter = emitter_live ? selection.GetSelectedEmitter() : nullptr;
  if (emitter) emb__update_emitter_flags(emitter);
  if (kind == kRefreshRestart) {
    RestartPreview(start_ms);
    return;
  }

  // A GPU emitter whose ring no longer holds its budget starts again: a
  // ring is sized when the emitter is added.
  bool free_known = false;
  uint32_t free_slots = 0;
  const emb_effect_instance &instance = p.stage->effects.data[slot];
  // An effect has two emitter lists, and the low bit of the stage's effect_list picks the one to
  // read.
  for (uint32_t e : instance.emitter_lists[p.stage->effect_list & 1]) {
    if (e >= p.stage->emitters.size) continue;
    const emb_emitter_instance &running = p.stage->emitters.data[e];
    // Emitters without a GPU record run on the CPU and have no ring to outgrow.
    if (running.gpu_record == EMB_NO_INDEX || running.gpu_record >= p.stage->gpu_emitters.size) continue;
    const uint32_t needed = emb_GetEmitterGPUCapacity(running.descriptor);
    const uint32_t current = p.stage->gpu_emitters.data[running.gpu_record].ring_slots;
    if (needed <= current) continue;
    // A ring that exists but is too small restarts without a look at the free slots: with 1000
    // slots and a need of 1500 the effect starts again. The start covers the whole effect, so the
    // first such emitter ends the search.
    if (current != 0) {
      RestartPreview(start_ms);
      return;
    }
    // The usage is fetched at most once per call, and only when an emitter without slots needs
    // some; nothing in this loop changes it.
    if (!free_known) {
      emb_gpu_particle_usage usage;
      emb_GetGPUParticleUsage(&usage, p.stage);
      // Both counts are unsigned, so the comparison keeps the difference from wrapping when the
      // rings add up to more than the capacity: 1000 against 1200 gives 0.
      free_slots = usage.capacity > usage.ring_slots ? usage.capacity - usage.ring_slots : 0;
      free_known = true;
    }
    // An emitter with an empty ring restarts only when its need fits the free slots. Needing 1500
    // with 1000 free, it goes on to the refresh below; otherwise every edit would restart the
    // effect without room for the ring.
    if (needed <= free_slots) {
      RestartPreview(start_ms);
      return;
    }
  }

  auto copy_in_place = [&] {
    if (emitter) {
      // With resimulate_on_edit on, the values are copied but the copy's wish for a restart is not
      // followed. A selected ribbon is copied without such a choice, since ApplyEmitterToStage
      // returns false for ribbons.
      RefreshEmitterOnStage(emitter, !resimulate_on_edit);
    } else if (selection.HasSelectedRibbon() && StageHoldsEffect(p)) {
      ApplyEmitterToStage(p.stage, selection.GetSelectedRibbon());
    }
  };
  switch (kind) {
    case kRefreshCopy:
    case kRefreshCopyAlike: copy_in_place(); break;
    case kRefreshCopyAndRefreshPaused:
      copy_in_place();
      paused_refresh_count = paused ? 3 : 0;
      break;
    case kRefreshByEmitter: {
      const emb_effect_descriptor *owner =
          emitter ? emitter : (selection.HasSelectedRibbon() ? selection.GetSelectedRibbon() : nullptr);
      // While paused this restarts even with no emitter or ribbon selected. With nothing selected
      // and the preview running, copy_in_place finds nothing to copy.
      if ((owner && (owner->property_flags & embPropertyFlag_single)) || paused)
        RestartPreview(start_ms);
      else
        copy_in_place();
      break;
    }
    default: break;
  }
}

void Editor::RefreshEmitterOnStage(emb_effect_descriptor *emitter, bool restart_when_needed) {
  PreviewRenderer &p = preview;
  if (!p.stage || !emitter) return;
  emb_CompleteStageUpdate(p.stage);
  if (!StageHoldsEffect(p)) return;
  // The copy happens whether or not the caller allows a restart; the flag only decides what is
  // done with the result.
  const bool needs_restart = ApplyEmitterToStage(p.stage, emitter);
  if (restart_when_needed && needs_restart) {
    // Starting at 0 loses no age that should be kept: the callers here allow the restart only
    // while resimulate_on_edit is off.
    RestartPreview(0.0f);
    return;
  }
  // A running preview needs nothing more, because its coming updates show the copied values.
  if (!paused) return;
  // The paused frame shows the change at once.
  PublishStageUpdate(0.0f);
  orzo_emb_render_resources &draw = p.library_draw;
  if (p.library_draw_ready && orzo_GetCheckedObject(&draw.instance_layer)) {
    orzo_ResetLayer(draw.instance_layer);
    RenderParticles();
  }
}

// Copies the descriptor's values into every instance on the stage that shares its properties, not
// just those of the previewed effect. The result is true when at least one of them took a change
// that needs a restart; null, a ribbon or another descriptor type gives false.
bool Editor::ApplyEmitterToStage(emb_stage *stage, emb_effect_descriptor *d) {
  if (!stage || !d) return false;
  emb_CompleteStageUpdate(stage);
  if (d->type == embDescriptorType_ribbon_emitter) {
    const float frame_rate = ImageFrameRate(d);
    ForEachRibbonInstance(stage, [&](emb_ribbon_bucket &, emb_ribbon_emitter_instance &ribbon) {
      // An instance belongs to the descriptor when both library and properties index agree. The
      // index alone is not enough, as it counts within one library.
      if (ribbon.library != d->library || ribbon.properties != d->core.properties_index) return;
      ribbon.ribbon_flags = d->ribbon_flags;
      ribbon.property_flags = d->property_flags;
      ribbon.image_frame_rate = frame_rate;
      ribbon.transform.image_end_frame = d->core.image_end_frame;
    });
    return false;
  }
  if (d->type != embDescriptorType_emitter) return false;
  // The descriptor's flags and longest life are recomputed first, because the state word below and
  // the copies in the loop are taken from them.
  emb__update_emitter_flags(d);
  emb__update_emitter_max_life(d);
  const uint32_t state =
      ((d->emitter_flags & embEmitterFlag_orient_to_camera) << 10) | emb__emitter_simulation_flags(d);
  const float frame_rate = ImageFrameRate(d);
  bool restart = false;
  for (emb_effect_instance &effect : stage->effects) {
    if (!effect.descriptor) continue;
    for (uint32_t e : effect.emitter_lists[stage->effect_list & 1]) {
      if (e >= stage->emitters.size) continue;
      emb_emitter_instance &running = stage->emitters.data[e];
      if (running.library != d->library || running.properties != d->core.properties_index) continue;
      // The old flags must be kept before the next line overwrites them; the test for a restart
      // compares the two.
      const uint32_t before = running.control_flags;
      running.control_flags = d->control_flags;
      running.emitter_flags = d->emitter_flags;
      // This overwrites the relative_position bit that an instance may hold on its own account, so
      // the bit has to be set again further down after each copy.
      running.property_flags = d->property_flags;
      running.transform.angle_offset_pitch = d->angle_offset_pitch;
      running.transform.angle_offset_yaw = d->angle_offset_yaw;
      running.transform.angle_offset = d->angle_offset;
      // The instance's own two bits survive and all others come from the descriptor. An instance
      // at 0x80000001 with a new state of 0x00022000 ends at 0x80002000: the top bit stays,
      // 0x20000 is not taken over and 0x2000 is.
      running.state_flags = (running.state_flags & kInstanceStateBits) | (state & ~kInstanceStateBits);
      const uint32_t changed = before ^ d->control_flags;
      // The first test catches a change in either direction, the second only a bit that went on.
      // From 0x10 to 0 the changed bit is masked out by the new flags and the instance carries on;
      // from 0 to 0x10 it asks for a restart.
      if ((changed & kRestartControlBits) || (changed & d->control_flags & kRestartWhenSetBit)) {
        restart = true;
        // This instance keeps its old image values, but the loop goes on so that the other
        // instances still get theirs.
        continue;
      }
      // Relative particles: the instance draws relative to its emitter (the
      // descriptor's own "relative_position" stays as the user set it).
      if ((running.state_flags | running.control_flags) & kRelativeStateBit)
        running.property_flags |= embPropertyFlag_relative_position;
      running.image_frame_rate = frame_rate;
      running.image_last_frame = d->core.image_end_frame;
    }
  }
  return restart;
}

// Copies the longest particle life as it stands in the descriptor, so the caller has to run
// emb__update_emitter_max_life first. ApplyEmitterToStage does not write this field of an
// instance, which is why graph edits call this as well. The search ends at the first matching
// instance.
void Editor::SyncEmitterMaxLife(emb_effect_descriptor *emitter) {
  PreviewRenderer &p = preview;
  if (!p.stage || !emitter) return;
  emb_CompleteStageUpdate(p.stage);
  if (!StageHoldsEffect(p)) return;
  for (emb_effect_instance &effect : p.stage->effects) {
    if (!effect.descriptor) continue;
    for (uint32_t e : effect.emitter_lists[p.stage->effect_list & 1]) {
      if (e >= p.stage->emitters.size) continue;
      emb_emitter_instance &running = p.stage->emitters.data[e];
      if (running.library != emitter->library || running.properties != emitter->core.properties_index) continue;
      running.max_particle_life = emitter->core.max_particle_life;
      return;
    }
  }
}

void Editor::RestartPreview(float start_ms) {
  PreviewRenderer &p = preview;
  if (!p.stage) return;
  emb_CompleteStageUpdate(p.stage);
  ResetGpuReadback(&p.gpu);
  if (selection.HasCurrentEffect() && selection.HasSelectedEmitter())
    emb__update_emitter_flags(selection.GetSelectedEmitter());
  emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  // This return comes before the stage is emptied, so an effect of another library leaves the
  // running one in place.
  if (!effect || !p.library || effect->library != p.library) {
    if (!effect) selection.current_effect.Clear();
    return;
  }
  selection_ops.descriptor_count = emb__count_descriptors(effect);
  emb_ReclaimStage(p.stage);
  // Every resimulation draws the same random numbers.
  if (resimulate_on_edit) emb_SetStageSeed(p.stage, p.preview_seed);
  // The age reached comes back as a warm-up on top of the effect's own, less
  // one update period: the update that follows runs that one.
  const float stored_warmup = effect->warmup_time;
  // The limit at 0 matters for a very young effect: with no warm-up of its own, an age of 10 ms
  // and a period of 16 ms, the sum would be -6.
  if (start_ms > 0.0f) effect->warmup_time = std::max(0.0f, stored_warmup + start_ms - period_ms);
  p.effect_handle = emb__add_effect_to_stage(p.stage, effect);
  // The raised warm-up may only be seen by the call above. It is the effect's stored property, and
  // leaving it raised would change the user's value and add to it again on the next restart.
  effect->warmup_time = stored_warmup;
  p.effect = effect;
  p.restart_start_ms = start_ms;
  // The selection code marks a missing handle with -1 and not with EMB_NO_INDEX.
  selection_ops.preview_handle = p.effect_handle == EMB_NO_INDEX ? -1 : int32_t(p.effect_handle);
  p.library = effect->library;
  const uint32_t slot = PreviewSlot(p);
  // The effect could not be added, so no effect counts as previewed and the instance setup below
  // is skipped.
  if (slot == EMB_NO_INDEX) {
    p.effect = nullptr;
    return;
  }
  emb_effect_instance &instance = p.stage->effects.data[slot];
  if (const emb_preview_camera_settings *camera = emb__effect_camera_settings(effect)) {
    if (camera->attach_effect_to_camera)
      instance.flags |= embEffectState_no_interpolation;
    else
      instance.flags &= ~uint32_t(embEffectState_no_interpolation);
  }
  // The position is set before the transform, so the effect stands in its place before its first
  // update.
  emb_SetEffectPositionVec3(p.stage, p.effect_handle, selection_ops.effect_position);
  emb__transform_effect(p.stage, slot);
  autoplay_clock = 0;
  seconds_clock = 0;
  // Only a restart at an age asks for this extra refresh; from 0 the effect simply begins to play.
  if (start_ms > 0.0f) refresh_request = 1;
}

// ---------------------------------------------------------------------------
// Graph edits

void Editor::RefreshPreviewAfterGraphEdit(emb_graph *graph) {
  if (!graph) return;
  if (emb_graph_node *first = graph->nodes.at(0)) {
    // The node's own values are passed back in through local copies, so the call does not read
    // through pointers into the node it is writing.
    float frame = first->frame, value = first->value;
    emb__set_graph_node(graph, first, &frame, &value);
    // The first node is looked up again and not reused, since setting a node may change what
    // stands at index 0.
    if (graph->flags & embGraphFlag_multi_node) emb__settle_graph_node(graph, graph->nodes.at(0));
  }
  const uint32_t type = graph->type;
  // Outside the test lie all types below 48, and 53, 94 to 99 and 101. Types 27 and 36 are among
  // them and are handled at the end; the rest get no more than the first-node step above.
  const bool eased =
      (type >= 48 && type <= 80 && type != 53) || (type >= 81 && type <= 93) || type == 100 || type > 101;
  PreviewRenderer &p = preview;
  const bool emitter_live = selection.HasCurrentEffect() && selection.HasSelectedEmitter();
  emb_effect_descriptor *emitter = emitter_live ? selection.GetSelectedEmitter() : nullptr;
  emb_effect_descriptor *ribbon = !emitter && selection.HasCurrentEffect() && selection.HasSelectedRibbon()
                                      ? selection.GetSelectedRibbon()
                                      : nullptr;
  if (eased) {
    // The easing has to be settled before the lookup data is built from the graph.
    emb__update_graph_easing(graph);
    if (emitter) {
      p.lookup_state.MarkChanged();
      emb__update_emitter_lookup_data(emitter);
      // A graph of this type also affects the longest particle life, which is worked out again and
      // then handed to the running instance, as the refresh below does not copy it.
      if (type == 90) {
        if (p.stage) emb_CompleteStageUpdate(p.stage);
        emb__update_emitter_max_life(emitter);
        SyncEmitterMaxLife(emitter);
      }
      RefreshEmitterOnStage(emitter, !resimulate_on_edit);
    } else if (ribbon) {
      emb__update_emitter_lookup_data(ribbon);
      // The running ribbon follows its path through points sampled earlier, so these are sampled
      // again after the graph changed.
      if (emb__get_descriptor_path(ribbon)) RefreshSelectedRibbonPaths();
      p.lookup_state.MarkChanged();
    }
    return;
  }
  // These two types change the longest life as well, but go without the easing step and the
  // in-place refresh. The update is waited for first, since it may be reading the values changed
  // here.
  if (type == 27 || type == 36) {
    if (p.stage) emb_CompleteStageUpdate(p.stage);
    if (emitter) {
      emb__update_emitter_max_life(emitter);
      SyncEmitterMaxLife(emitter);
      emb__update_emitter_lookup_data(emitter);
    } else if (ribbon) {
      emb__update_emitter_lookup_data(ribbon);
    }
    p.lookup_state.MarkChanged();
  }
}

void Editor::OnColorGraphEdited(emb_graph *graph, emb_effect_descriptor *owner) {
  if (!graph || !emb__is_color_graph(graph->type)) return;
  // Without an owner the edit is taken to belong to the item open in the current curve editor.
  if (!owner && graph_editors.current) owner = graph_editors.current->owner;
  if (!emb__is_descriptor(owner) || !owner->library) return;
  // The order matters from here on: the graph set's lookup, then the texture, then the owner's GPU
  // indexes, and last the upload, which sends the finished result and is needed only for the
  // library being previewed.
  emb__update_graphset_lookup(owner->library, owner->core.graph_set_index);
  RebuildImageTexture();
  emb__update_emitter_gpu_indexes(owner);
  if (owner->library == preview.library) UploadPreviewLibraryData(this);
}

// ---------------------------------------------------------------------------
// The curve editor following the selection

void Editor::RestoreGraphEditorForItem(emb_effect_descriptor *item) {
  if (!emb__is_descriptor(item)) return;
  const EditRecord *record = FindEditRecord(history, item);
  uint32_t type = record ? record->last_graph_type : core::kNoGraphType;
  if (type == core::kNoGraphType) {
    const bool emitter = item->type == embDescriptorType_emitter || item->type == embDescriptorType_ribbon_emitter;
    // An item without a remembered graph keeps to the type now open, as far as that resolves for
    // it. Items that are not emitters, or have no match, end with the graph selection cleared.
    if (emitter && graph_editors.current) type = ResolveDisplayedGraphType(graph_editors.current->graph_type, item);
    if (type == core::kNoGraphType) {
      ClearGraphSelection(this);
      return;
    }
  }
  OpenItemGraph(this, item, type);
}

// ---------------------------------------------------------------------------
// Paths and the camera

namespace {

// A ribbon emitter's main or morph path (null when it has none).
emb_emitter_path *RibbonPath(const emb_effect_descriptor *ribbon, bool morph) {
  if (!ribbon || !ribbon->library) return nullptr;
  const uint32_t index = morph ? ribbon->core.morph_path_index : ribbon->core.path_index;
  return index == EMB_NO_INDEX ? nullptr : ribbon->library->emitter_paths.at(index);
}

}  // namespace

void Editor::RefreshPathPreview(const emb_emitter_path *path) {
  PreviewRenderer &p = preview;
  if (!p.stage || !path) return;
  emb_CompleteStageUpdate(p.stage);
  if (!StageHoldsEffect(p) || !selection.HasCurrentEffect() || !selection.HasSelectedRibbon()) return;
  const emb_effect_descriptor *ribbon = selection.GetSelectedRibbon();
  // A path that serves as both main and morph counts as main. The caller must pass one of the
  // ribbon's own paths, because any other would be sampled into the main points.
  const bool morph = path == RibbonPath(ribbon, true) && path != RibbonPath(ribbon, false);
  bool done = false;
  // The first running instance of the ribbon: its sampled path points in its
  // bucket are sampled again from the edited path.
  ForEachRibbonInstance(p.stage, [&](emb_ribbon_bucket &bucket, emb_ribbon_emitter_instance &instance) {
    if (done || instance.descriptor != ribbon) return;
    // Set before the checks below, so the first instance decides even when it has no sampled
    // points.
    done = true;
    const uint32_t slot = morph ? instance.cached_morph_path : instance.cached_path;
    const uint64_t count = instance.points_per_ribbon;
    // The sum is made in 64 bits so it cannot wrap: slot 4294967290 plus 10 points would be 4 in
    // 32 bits and pass as in range.
    if (slot == EMB_NO_INDEX || count == 0 || uint64_t(slot) + count > bucket.segment_points.size) return;
    // The points are overwritten where they lie and their number stays the same, so the edit shows
    // without a restart.
    emb__sample_path_points(path, bucket.segment_points.data + slot, uint32_t(count));
  });
}

void Editor::RefreshSelectedRibbonPaths() {
  if (!selection.HasCurrentEffect() || !selection.HasSelectedRibbon()) return;
  const emb_effect_descriptor *ribbon = selection.GetSelectedRibbon();
  if (const emb_emitter_path *main = RibbonPath(ribbon, false)) RefreshPathPreview(main);
  if (const emb_emitter_path *morph = RibbonPath(ribbon, true)) RefreshPathPreview(morph);
}

void Editor::OnPathEdited(GraphEditorState *state, emb_emitter_path *path, bool force) {
  emb_effect_descriptor *owner = state ? state->owner : nullptr;
  // This comes before the test for an edit, so the lookup data is rebuilt on every call for these
  // graph types, with or without a path.
  if (owner && state->graph_type >= 55 && state->graph_type <= 93) {
    preview.lookup_state.MarkChanged();
    emb__update_emitter_lookup_data(owner);
  }
  if (!path) {
    // Without a path to compare, both paths of the selected ribbon are sampled again.
    if (owner && owner->type == embDescriptorType_ribbon_emitter && owner->core.path_index != EMB_NO_INDEX)
      RefreshSelectedRibbonPaths();
    return;
  }
  // Unless forced, this has to be called straight after the widget that edits the path, as ImGui
  // answers for the last item.
  if (!force && !ImGui::IsItemEdited()) return;
  RefreshEditedPath(path_tools, path);
  // Only a path of the selected ribbon feeds its running ribbon.
  const emb_effect_descriptor *ribbon =
      selection.HasCurrentEffect() && selection.HasSelectedRibbon() ? selection.GetSelectedRibbon() : nullptr;
  if (ribbon && (path == RibbonPath(ribbon, false) || path == RibbonPath(ribbon, true))) RefreshPathPreview(path);
}

void Editor::FramePathInCamera(const emb_emitter_path *path) {
  const float *origin = selection_ops.effect_position;
  float centre[3] = {origin[0], origin[1], origin[2]};
  float distance = 1.5f * 5.0f;
  if (path && path->nodes.size > 0) {
    // The limits start inside out, so the first node sets both of them.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Nodes are stored relative to the path's handle, and the handle relative to the effect. A
    // handle x of 2, an origin x of 10 and a node x of 1 give 13.
    const float offset[3] = {path->handle_x + origin[0], path->handle_y + origin[1], path->handle_z + origin[2]};
    for (const emb_path_node &node : path->nodes) {
      const float at[3] = {node.x + offset[0], node.y + offset[1], node.z + offset[2]};
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], at[i]);
        hi[i] = std::max(hi[i], at[i]);
      }
    }
    float diagonal = 0;
    for (int i = 0; i < 3; ++i) {
      centre[i] = (lo[i] + hi[i]) * 0.5f;
      diagonal += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    }
    // A box of 3 by 4 by 0 has a diagonal of 5 and puts the camera 7.5 away. A single node has a
    // diagonal of 0, where the lower limit of 2 keeps the camera 3 away and not on the node
    // itself.
    distance = 1.5f * std::max(2.0f, std::sqrt(diagonal));
  }
  orzo_camera &camera = cameras.preview;
  camera.position = {centre[0], centre[1], centre[2]};
  float pitch = 0, yaw = 0;
  // Each case moves the camera from the centre along the axis the drawing plane leaves out, then
  // picks the angles that look back at the centre.
  switch (path_tools.state.free_draw_plane) {
    case 1:  // XY, seen from the front
      camera.position.z += distance;
      yaw = -90.0f;
      break;
    case 2:  // YZ, seen from the side
      camera.position.x += distance;
      yaw = 180.0f;
      break;
    default:  // XZ, seen from above
      camera.position.y += distance;
      // Just short of straight down: at -90 the view direction would be parallel to a vertical up
      // vector, and a look-at matrix could not find its sideways axis.
      pitch = -89.9f;
      break;
  }
  orzo_CameraSetPitch(&camera, pitch);
  orzo_CameraSetYaw(&camera, yaw);
  // The front vector is derived from pitch and yaw, so it is updated after both are set.
  orzo_CameraUpdateFront(&camera);
}

}  // namespace emb_editor
