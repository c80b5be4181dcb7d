// The Animation view's camera: the animation camera kept on the active
// export profile's camera keys, the profile's view, projection, frame size
// and time written into the Animation view's own frame uniform (one buffer
// per frame in flight, read by the playback draws into "Sprite Sheet Tab
// Target"), the camera of the frame, and the camera written back into the
// profile by the fixed-step update.
#include <cstdio>
#include <cstring>

#include "app/editor.h"
#include "core/camera_input.h"
#include "export/export.h"
#include "preview/preview_internal.h"

namespace emb_editor {

namespace {

constexpr uint32_t kNoIndex = ~0u;

emb_effect_descriptor *live_current_effect(Editor *editor) {
  return editor->selection.HasCurrentEffect() ? editor->selection.GetCurrentEffect() : nullptr;
}

emb_animation_settings *active_settings(Editor *editor) {
  emb_effect_descriptor *effect = live_current_effect(editor);
  return effect ? editor->GetActiveProfileSettings(effect) : nullptr;
}

bool same_camera_keys(const core::ProfileCameraSettings &a, const core::ProfileCameraSettings &b) {
  for (int i = 0; i < 3; ++i)
    if (a.camera_position[i] != b.camera_position[i]) return false;
  return a.camera_pitch == b.camera_pitch && a.camera_yaw == b.camera_yaw && a.camera_fov == b.camera_fov &&
         a.camera_isometric_scale == b.camera_isometric_scale && a.isometric == b.isometric &&
         a.view_mode == b.view_mode;
}

// The animation camera follows the profile's keys whenever they are not the
// ones it was last matched with: another profile, or keys changed outside
// the camera (the Export window, an undo, a profile loaded). True when the
// camera was (re)matched.
bool follow_profile(Editor *editor, const emb_animation_settings &settings) {
  AnimationCameraLink &link = editor->preview.animation_camera_link;
  const core::ProfileCameraSettings keys = ProfileCameraOf(settings);
  if (link.settings == &settings && same_camera_keys(link.keys, keys)) return false;
  core::CopyProfileCamera(keys, &editor->cameras.animation);
  link.settings = &settings;
  link.keys = keys;
  return true;
}

}  // namespace

core::ProfileCameraSettings ProfileCameraOf(const emb_animation_settings &settings) {
  core::ProfileCameraSettings s;
  s.frame_width = settings.frame_width;
  s.frame_height = settings.frame_height;
  s.view_mode = uint32_t(settings.animation_view_mode);
  s.flags = settings.animation_flags;
  s.camera_position[0] = settings.camera_position_x;
  s.camera_position[1] = settings.camera_position_y;
  s.camera_position[2] = settings.camera_position_z;
  s.camera_pitch = settings.camera_pitch;
  s.camera_yaw = settings.camera_yaw;
  s.camera_fov = settings.camera_fov;
  s.camera_isometric_scale = settings.camera_isometric_scale;
  s.isometric = settings.camera_isometric;
  s.position[0] = settings.position_x;
  s.position[1] = settings.position_y;
  s.position[2] = settings.position_z;
  return s;
}

float ProfileFrameTime(const emb_animation_settings &settings) {
  return float(settings.current_frame) * kAnimationFrameMs;
}

void CreateAnimationViewUniform(Editor *editor) {
  orzo_CreateCamera(&editor->cameras.animation);
  editor->preview.animation_camera_link = AnimationCameraLink{};
  if (!editor->context || !orzo_IsEmptyHandle(editor->preview.animation_uniform)) return;
  // Sized as the frame uniform the playback shaders declare; the view data
  // fill its front.
  editor->preview.animation_uniform =
      orzo_CreateUniformBuffer(editor->context, "Animation View Uniform", ORZO_EMB_UNIFORM_BYTES);
  if (orzo_IsEmptyHandle(editor->preview.animation_uniform))
    std::printf("Animation view: no uniform buffer; the sheet is drawn through the preview camera.\n");
}

void FreeAnimationViewUniform(Editor *editor) {
  if (!orzo_IsEmptyHandle(editor->preview.animation_uniform)) orzo_FreeUniformBuffer(editor->preview.animation_uniform);
  editor->preview.animation_uniform = orzo_handle{};
}

uint32_t AnimationViewUniformIndex(const Editor *editor) {
  const orzo_handle uniform = editor->preview.animation_uniform;
  if (orzo_IsEmptyHandle(uniform) || !editor->context) return kNoIndex;
  return orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(uniform));
}

void Editor::ApplyProfileCamera(emb_animation_settings *settings) {
  if (!settings) return;
  AnimationCameraLink &link = preview.animation_camera_link;
  link.settings = nullptr;
  follow_profile(this, *settings);
  UpdateAnimationCamera();
  // The ray goes through this profile's view, also without a current effect.
  const core::ProfileCameraSettings keys = ProfileCameraOf(*settings);
  core::ComputeAnimationView(&cameras, keys, ProfileFrameTime(*settings), animation_playback_ms);
  const orzo_vec3 position{keys.position[0], keys.position[1], keys.position[2]};
  core::EffectRayFromWorldPoint(&cameras, position, keys.frame_width, keys.frame_height, cameras.animation,
                                keys.view_mode == core::kViewFlat);
}

void Editor::UpdateAnimationCamera() {
  emb_animation_settings *settings = active_settings(this);
  if (!settings) return;
  follow_profile(this, *settings);
  const core::AnimationViewData data = core::ComputeAnimationView(&cameras, ProfileCameraOf(*settings),
                                                                  ProfileFrameTime(*settings), animation_playback_ms);
  const orzo_handle uniform = preview.animation_uniform;
  if (orzo_IsEmptyHandle(uniform) || !context) return;
  void *bytes = orzo_GetUniformBufferData(orzo_GetUniformBuffer(uniform));
  if (bytes) std::memcpy(bytes, &data, sizeof data);
}

void WriteAnimationViewUniform(Editor *editor, const emb_animation_settings &settings, float time_ms) {
  core::ProfileCameraSettings keys = ProfileCameraOf(settings);
  keys.flags &= ~uint32_t(kAnimationReverse);  // the time given is the frame's own
  const core::AnimationViewData data = core::ComputeAnimationView(&editor->cameras, keys, time_ms, time_ms);
  const orzo_handle uniform = editor->preview.animation_uniform;
  if (orzo_IsEmptyHandle(uniform) || !editor->context) return;
  void *bytes = orzo_GetUniformBufferData(orzo_GetUniformBuffer(uniform));
  if (bytes) std::memcpy(bytes, &data, sizeof data);
}

orzo_camera &Editor::FrameCamera() { return animation_view_drawn ? cameras.animation : cameras.preview; }

void Editor::WriteBackFrameCamera() {
  if (!animation_view_drawn) return;
  emb_animation_settings *settings = active_settings(this);
  // Keys changed elsewhere since the camera last matched them win; the
  // camera is moved to them instead of overwriting them.
  if (!settings || follow_profile(this, *settings)) return;
  const orzo_camera &camera = cameras.animation;
  settings->camera_position_x = camera.position.x;
  settings->camera_position_y = camera.position.y;
  settings->camera_position_z = camera.position.z;
  settings->camera_pitch = camera.pitch;
  settings->camera_yaw = camera.yaw;
  preview.animation_camera_link.keys = ProfileCameraOf(*settings);
}

}  // namespace emb_editor
