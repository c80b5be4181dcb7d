// Export profiles and sprite-data recording: the effect's list of export
// profiles (created with a "Default" one on first use), the Export window's
// pending add, select or delete applied between its frames, resetting a
// profile, the frame count of an export, a recording of the active profile,
// the sprite-data bake on its own thread, and the per-frame uniform data the
// preview draws with.
//
// Everything runs on the main thread except the bake, which runs on the
// editor's bake thread and touches only a stage of its own, the effect's
// sprite-data record of the library and the bake's progress values.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "app/editor.h"
#include "library/cloning_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "preview/preview_internal.h"
#include "stage/recording/recording_internal.h"
#include "stage/stage_internal.h"

namespace emb_editor {

namespace {

// The stage a recording or a bake runs on: the preview stage's settings
// without a GPU pool (every emitter records on the CPU), at `period_ms`.
emb_stage *CreateRecordingStage(const Editor &editor) {
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  if (editor.preview.stage) info = editor.preview.stage->info;
  info.gpu_particle_capacity = 0;
  info.ms_per_tick = editor.period_ms;
  return emb_CreateStage(&info);
}

}  // namespace

// ---------------------------------------------------------------------------
// Profiles

EffectProfiles *Editor::GetAnimationProfiles(emb_effect_descriptor *effect) {
  if (!effect || effect->type != embDescriptorType_effect) return nullptr;
  if (!FindEditRecord(history, effect) && !EnsureEditRecord(history, effect, true)) return nullptr;
  return files.GetAnimationProfiles(effect);
}

AnimationProfile *Editor::GetActiveProfile(emb_effect_descriptor *effect) {
  EffectProfiles *profiles = GetAnimationProfiles(effect);
  return profiles ? &profiles->list[profiles->active] : nullptr;
}

void Editor::MarkProfileForRecording(emb_effect_descriptor *descriptor) {
  if (!descriptor || descriptor->type != embDescriptorType_effect) return;
  const EditRecord *record = FindEditRecord(history, descriptor);
  if (!record) return;
  // An effect without profiles gets none from this: its first use makes one
  // that needs recording anyway.
  auto found = files.current.profiles.find(record->id);
  if (found == files.current.profiles.end() || found->second.list.empty()) return;
  EffectProfiles &profiles = found->second;
  if (profiles.active >= profiles.list.size) profiles.active = 0;
  profiles.list[profiles.active].settings.animation_flags |= kAnimationNeedsRecording;
}

void Editor::ResetActiveProfile(emb_effect_descriptor *effect) {
  AnimationProfile *profile = GetActiveProfile(effect);
  if (!profile) return;
  SetDefaultAnimationSettings(&profile->settings);
  // Undo brings the old stack back: it is the step before the empty one.
  PushPostEffectHistory(&profile->history, &profile->post_effects);
  profile->post_effects.clear();
  PushPostEffectHistory(&profile->history, &profile->post_effects);
  if (selection.HasCurrentEffect() && selection.GetCurrentEffect() == effect) ApplyProfileCamera(&profile->settings);
  MarkLibraryChanged();
}

void Editor::ApplyPendingProfileEdit(emb_effect_descriptor *effect) {
  PendingProfileEdit &edit = pending_profile_edit;
  if (effect && effect == edit.effect) {
    EffectProfiles *profiles = GetAnimationProfiles(effect);
    if (!profiles) {
    } else if (edit.add) {
      if (profiles->list.size < kMaxAnimationProfiles) {
        AnimationProfile copy{};
        const emb_str64 name = UniqueAnimationProfileName("Profile", profiles->list);
        if (CopyAnimationProfile(profiles->list[profiles->active], &copy)) {
          copy.name = name;
          if (PushAnimationProfile(&profiles->list, copy))
            files.SetActiveProfile(effect, profiles->list.size - 1);
          else
            FreeAnimationProfile(&copy);
        }
      }
    } else if (edit.remove < 0) {
      if (edit.select >= 0) files.SetActiveProfile(effect, uint32_t(edit.select));
    } else if (profiles->list.size > 1 && uint32_t(edit.remove) < profiles->list.size) {
      const uint32_t d = uint32_t(edit.remove);
      if (d == profiles->active) files.SetActiveProfile(effect, d == 0 ? 1 : d - 1);
      FreeAnimationProfile(&profiles->list[d]);
      for (uint32_t i = d; i + 1 < profiles->list.size; ++i) profiles->list[i] = profiles->list[i + 1];
      profiles->list.size -= 1;
      if (profiles->active > d) profiles->active -= 1;
      MarkLibraryChanged();
    }
  }
  edit = PendingProfileEdit{};
}

uint32_t Editor::GetExportFrameCount(const emb_animation_settings &settings) const {
  return uint32_t(std::max(settings.export_frame_count, 0));
}

// ---------------------------------------------------------------------------
// Recording

bool Editor::PrepareAnimationRecording(emb_stage *stage, int32_t frame_count) {
  if (!stage || !selection.HasCurrentEffect()) return false;
  emb_effect_descriptor *effect = selection.GetCurrentEffect();
  AnimationProfile *profile = GetActiveProfile(effect);
  if (!profile) return false;
  emb_animation_settings &s = profile->settings;
  emb__free_sprite_data(&profile_sprite_data);
  if ((s.animation_flags & kAnimationAutoSetFrames) && !(s.animation_flags & kAnimationLoop) &&
      emb__is_finite_effect(effect))
    frame_count = 99999;

  // The recording runs at the profile's speed: 60 updates a second at 1.
  const float rate = update_rate;
  const float recording_rate = std::max(s.playback_speed, 0.01f) * 60.0f;
  SetUpdateRate(recording_rate);
  emb_CompleteStageUpdate(stage);
  stage->recording_ms = float(std::max(frame_count, 0)) * period_ms - 1.0f;
  emb_sprite_data_settings record{};
  record.frames = uint32_t(std::max(s.frames, 0));
  record.frame_offset = uint32_t(std::max(s.frame_offset, 0));
  record.extra_frames_count = uint32_t(std::max(s.extra_frames_count, 0));
  record.seed = s.seed;
  record.flags = s.animation_flags;
  record.playback_speed = 1.0f;
  record.recording_frame_rate = recording_rate;
  const bool recorded = emb_RecordSpriteData(effect, &record, &profile_sprite_data, stage, recording_rate, nullptr);
  s.frames = int32_t(record.frames);
  recorded_frame_count = record.frames;
  SetUpdateRate(rate);
  return recorded;
}

// The body of the bake thread. It records into the editor's bake record
// with a copy of the effect's settings; the main thread hands both to the
// library once the thread is joined (FinishSpriteDataBake), so the library
// is never written from here.
int BakeSpriteDataCallback(Editor *editor) {
  // The main thread empties the preview stage (the preview shows nothing of
  // the effect while it bakes), counted from one frame.
  editor->requests.RequestFromMainThread(kRequestClearPreviewStage, 1);
  std::atomic_ref<uint32_t>(editor->bake_stage).store(0);
  editor->bake_recorded = false;
  emb_effect_descriptor *effect = editor->bake_effect;
  if (effect && !editor->bake_cancel.load()) {
    emb_sprite_data_settings &settings = editor->bake_settings;
    const float rate = settings.recording_frame_rate > 0 ? settings.recording_frame_rate : 60.0f;
    if (emb_stage *stage = CreateRecordingStage(*editor)) {
      // The recorder writes its stage (0 to 6) as it goes; the main thread
      // reads it as the bake stage.
      editor->bake_recorded = emb__record_sprite_data(stage, effect, &settings, &editor->bake_sprite_data, rate,
                                                      nullptr, &editor->bake_stage, &editor->bake_cancel);
      emb_FreeStage(stage);
    }
    settings.flags &= ~uint32_t(embSpriteData_needs_recording);
  }
  std::atomic_ref<uint32_t>(editor->bake_stage).store(6);
  editor->sprite_data_bake_done.exchange(1);
  return 1;
}

BakeProgress GetBakeProgress(uint32_t stage, float playback_speed) {
  const float b = playback_speed < 1.0f ? 4.0f : 2.0f;
  switch (stage) {
    case 0: return {"Calculating Frames", 0.0f};
    case 1: return {"Baking Sprite Data", 1.0f / b};
    case 2: return {"Linking up sprites", 2.0f / b};
    case 3: return {"Linking up ribbons", 2.5f / b};
    case 4: return {"Compressing Sprite Frames", 3.0f / b};
    case 5: return {"Compressing Ribbon Frames", 3.5f / b};
    case 6: return {"", 1.0f};
    default: return {"", 0.0f};
  }
}

bool Editor::StartSpriteDataBake() {
  if (bake_thread.joinable() || files.job_busy || files.job_requested) return false;
  emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  const emb_sprite_data_settings *settings = effect ? emb__get_descriptor_sprite_data_settings(effect) : nullptr;
  if (!settings) return false;
  bake_effect = effect;
  bake_effect_id = effect->editor_id;
  bake_settings = *settings;
  bake_cancel.exchange(0);
  sprite_data_bake_done.exchange(0);
  bake_running.exchange(1);
  bake_stage = 0;
  // The playback of the last bake is emptied: the view shows the new one
  // once it is loaded.
  if (preview.playback_manager) emb_ResetAnimationManager(preview.playback_manager);
  bake_thread = std::thread([this] { BakeSpriteDataCallback(this); });
  return true;
}

void JoinAnimationRecordingToEditor(Editor &editor) {
  editor.requests.SetHandler(kRequestClearPreviewStage, [&editor](uint32_t) {
    if (editor.selection_ops.seam) editor.selection_ops.seam->ClearStage();
  });
}

void Editor::CancelSpriteDataBake() {
  if (bake_thread.joinable()) bake_cancel.exchange(1);
}

bool Editor::FinishSpriteDataBake() {
  if (!bake_thread.joinable() || !sprite_data_bake_done.load()) return false;
  bake_thread.join();
  bake_running.exchange(0);
  emb_effect_descriptor *effect = bake_effect;
  const bool live = effect && descriptors.IsLive(effect, bake_effect_id);
  const bool keep = bake_recorded && live && !bake_cancel.load();
  emb_effect_library *library = keep ? effect->library : nullptr;
  emb_sprite_data_settings *settings = keep ? emb__get_descriptor_sprite_data_settings(effect) : nullptr;
  if (library && settings) {
    // The recording replaces the effect's sprite data in the library.
    if (emb_sprite_data *old = library->sprite_data.Find(effect->path_hash)) {
      emb__free_sprite_data(old);
      std::memcpy(static_cast<void *>(old), &bake_sprite_data, sizeof bake_sprite_data);
    } else if (!library->sprite_data.Insert(effect->path_hash, bake_sprite_data)) {
      emb__free_sprite_data(&bake_sprite_data);
    }
    *settings = bake_settings;
  } else {
    emb__free_sprite_data(&bake_sprite_data);
    if (!keep) sprite_data_bake_done.exchange(0);  // a cancelled or failed bake shows nothing
  }
  std::memset(static_cast<void *>(&bake_sprite_data), 0, sizeof bake_sprite_data);
  bake_effect = nullptr;
  bake_effect_id = 0;
  // The effect plays again on the preview stage.
  RestartPreview(0.0f);
  return keep && settings;
}

// ---------------------------------------------------------------------------
// The preview's frame uniform

void Editor::UpdatePreviewUniforms() {
  PreviewRenderer &p = preview;
  if (!p.library_draw_ready) return;
  const emb_preview_camera_settings *settings = nullptr;
  if (selection.HasCurrentEffect()) settings = emb__effect_camera_settings(selection.GetCurrentEffect());
  if (!settings) return;
  void *mapped = orzo_GetUniformBufferData(orzo_GetUniformBuffer(p.library_draw.uniform_buffer));
  if (!mapped) return;
  uint32_t width = 1, height = 1;
  PreviewTargetSize(this, &width, &height);
  const float aspect = float(width) / float(height);
  // The camera the frame draws with: the preview's, zoomed by F1-F9.
  const orzo_camera &camera = p.library_draw.camera;
  orzo_emb_uniform u{};
  auto orthographic = [&] {
    const float h = camera.ortho_scale;
    orzo_Ortho(u.projection, -h * aspect, h * aspect, -h, h, -1000.0f, 10000.0f);
  };
  switch (settings->view_mode) {
    case 2: {  // Isometric: along the line to the origin
      orzo_vec3 to = camera.position;
      const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
      if (length > 0) to = orzo_Vec3Set(to.x - to.x / length, to.y - to.y / length, to.z - to.z / length);
      orzo_LookAt(u.view, camera.position, to, camera.up);
      orthographic();
      break;
    }
    case 4:  // 2D Flat
      orzo_LookAt(u.view, orzo_Vec3Set(0, 0, 10), orzo_Vec3Set(0, 0, 0), orzo_Vec3Set(0, 1, 0));
      orthographic();
      break;
    default: {
      const orzo_vec3 centre = orzo_Vec3Set(camera.position.x + camera.front.x, camera.position.y + camera.front.y,
                                            camera.position.z + camera.front.z);
      orzo_LookAt(u.view, camera.position, centre, camera.up);
      orzo_Perspective(u.projection, camera.field_of_view, aspect, 0.1f, 10000.0f);
      break;
    }
  }
  u.projection[5] = -u.projection[5];
  u.screen_width = float(width);
  u.screen_height = float(height);
  // The effect time in whole ms after its warm-up (bits of an integer), the
  // interpolation factor (1 while paused) and the stage's tick length.
  int32_t effect_ms = 0;
  if (p.stage && p.effect && p.effect_handle != EMB_NO_INDEX) {
    emb_CompleteStageUpdate(p.stage);
    const uint32_t slot = emb__effect_slot_of_handle(p.stage, p.effect_handle);
    if (slot < p.stage->effects.size)
      effect_ms = int32_t(std::max(0.0, p.stage->effects.data[slot].age - double(p.effect->warmup_time)));
  }
  std::memcpy(&u.zero, &effect_ms, sizeof effect_ms);
  u.one = paused ? 1.0f : float(lerp);
  u.update_time = p.stage ? float(p.stage->tick_ms) : period_ms;
  orzo_CalculateFrustumPlanes(u.view, u.projection, p.library_draw.frustum_planes);
  std::memcpy(mapped, &u, sizeof u);
}

}  // namespace emb_editor
