// Animation export profiles: the sprite-sheet settings of an effect, its list
// of profiles with one active, and the text file "animation_profiles.txt" in
// which a library keeps every effect's profiles.
//
// The file is key=value lines: a version line, then per effect "effect=" (its
// 64-bit path hash), "active_profile=", and per profile "profile=" (the
// name), "batch_export=", the 29 settings in table order and the profile's
// post-effect stack lines (postfx/post_effects.h). Libraries saved before the
// file existed keep one set of settings per effect inside their library text;
// ParseLegacyAnimationProfiles reads those.
//
// Profile lists and post-effect stacks are emb_vectors from the runtime
// allocator, so a runtime memory context must exist. Copies are made only by
// CopyAnimationProfile (a plain struct copy would share the stack storage).
#pragma once

#include <cstddef>
#include <cstdint>

#include "emberloom.h"
#include "postfx/post_effects.h"

struct emb_key_type_map;

namespace emb_editor {

// animation_flags bits.
enum AnimationFlag : uint32_t {
  kAnimationLoop = 1,
  kAnimationSeamless = 2,
  kAnimationNeedsRecording = 4,
  kAnimationTransparency = 8,
  kAnimationAutoSetFrames = 16,
  kAnimationReverse = 32,
};

inline constexpr uint32_t kAnimationProfileFileVersion = 1;
inline constexpr uint32_t kAnimationProfileFieldCount = 29;
inline constexpr uint32_t kMaxAnimationProfiles = 32;  // per effect, from the file or by duplication
inline constexpr uint32_t kAnimationProfileNameMax = 62;  // characters a formed name keeps
inline constexpr float kDegreesToRadians = 0.017453292f;

// One profile's settings, in their declared order. current_frame_time,
// export_state and camera_isometric are run-time state the file does not hold.
struct emb_animation_settings {
  float frame_width;
  float frame_height;
  float zoom;
  int32_t frames;
  int32_t export_frame_count;
  float current_frame_time;
  int32_t current_frame;
  int32_t frame_offset;
  int32_t extra_frames_count;
  uint32_t seed;
  uint32_t animation_flags;
  int32_t animation_view_mode;  // 1 Perspective, 2 Isometric, 4 2D Flat
  int32_t export_state;  // 0 idle, 1 requested, 2 handled, 3 finished
  float playback_speed;
  float animation_offset_into_camera;
  int32_t color_option;  // 0 Full Color, 1 1 Color Alpha, 2 Grey Scale
  int32_t export_option;  // 0 Sprite Sheet, 1 Animation Strip, 2 Separate Images
  float camera_position_x, camera_position_y, camera_position_z;
  float camera_pitch;
  float camera_yaw;
  float camera_fov;
  float camera_floor_height;
  float camera_isometric_scale;
  uint8_t camera_isometric;
  uint8_t camera_hide_floor;
  float scale;
  float position_x, position_y, position_z;
  uint8_t crop_to_mask;
};

struct AnimationProfile {
  emb_str64 name;
  emb_animation_settings settings;
  PostEffectStack post_effects;
  PostEffectHistory history;
  uint32_t batch_export;
};

using AnimationProfileList = emb_vector<AnimationProfile>;

// One effect's profiles as the file holds them.
struct AnimationProfileSet {
  uint64_t effect_hash;
  uint32_t active_profile;
  AnimationProfileList profiles;
};

using AnimationProfileSets = emb_vector<AnimationProfileSet>;

// What the legacy reader collects per top-level effect.
struct LegacyAnimationRecord {
  emb_str512 path;
  emb_animation_settings settings;
};

// One row of the field table: key, emb_value_type, byte offset in the settings.
struct AnimationProfileField {
  const char *key;
  uint32_t type;
  size_t offset;
};
extern const AnimationProfileField kAnimationProfileFields[kAnimationProfileFieldCount];

// --- The key map the reader checks keys against.
// Empties the map and enters the file's own keys, the 29 settings and the
// post-effect keys; marks it built. False when the map could not grow.
bool RegisterAnimationProfileSchema(emb_key_type_map *schema);

// --- Settings.
emb_animation_settings *SetDefaultAnimationSettings(emb_animation_settings *settings);
void SanitizeAnimationSettings(emb_animation_settings *settings);
// Stores the value of one of the 29 keys; false for any other key.
bool ReadAnimationProfileField(emb_animation_settings *settings, const char *key, const char *value);
bool AnimationNeedsRerecord(const emb_animation_settings &a, const emb_animation_settings &b);

// --- Profiles and lists.
AnimationProfile MakeAnimationProfile(const char *name, const emb_animation_settings &settings);
AnimationProfile MakeDefaultAnimationProfile();
emb_str64 UniqueAnimationProfileName(const char *base, const AnimationProfileList &list);
// Appends a profile of default settings under a unique name ("Default" for an
// empty one). Null when the list could not grow.
AnimationProfile *AddAnimationProfile(AnimationProfileSet *set, const char *name);
int32_t FindAnimationProfile(const AnimationProfileList &list, const char *name);
void SetAnimationProfileName(AnimationProfile *profile, const char *text);
bool CopyAnimationProfile(const AnimationProfile &source, AnimationProfile *destination);
bool CopyAnimationProfileList(const AnimationProfileList &source, AnimationProfileList *destination);
AnimationProfile *PushAnimationProfile(AnimationProfileList *list, const AnimationProfile &profile);
void FreeAnimationProfile(AnimationProfile *profile);
void FreeAnimationProfiles(AnimationProfileList *list);
void FreeAnimationProfileSets(AnimationProfileSets *sets);

// --- The file.
bool WriteAnimationProfilesVersion(emb_stream *stream);
bool WriteAnimationProfiles(uint64_t effect_hash, uint32_t active, const AnimationProfileList &list,
                            emb_stream *stream);
// Parses a whole file and appends its sets.
void ReadAnimationProfiles(const char *text, size_t length, const emb_key_type_map *schema, AnimationProfileSets *sets);
// Collects the per-effect animation records of an older library text.
void ParseLegacyAnimationProfiles(const char *text, size_t length, emb_vector<LegacyAnimationRecord> *records);

}  // namespace emb_editor
