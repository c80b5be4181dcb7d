// Animation export profiles: settings defaults and repair, the field table,
// profile lists, and the reader and writer of "animation_profiles.txt" with
// the legacy per-effect records of older library texts.
//
// Numbers are written through the runtime's formatters and read with the
// *_l parsers in the "C" locale, so a decimal-comma locale changes nothing.
#include "files/animation_profiles.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "context/context_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "memory/memory_internal.h"

namespace emb_editor {

// The member's name becomes the file key through #name, so renaming a member of
// emb_animation_settings also changes the key that is written, and lines saved under the old name
// are no longer recognised.
#define EMB_FIELD(name, type) \
  { #name, type, offsetof(emb_animation_settings, name) }

// The row order is the order in which write_settings emits the lines. The row count has to equal
// kAnimationProfileFieldCount: a surplus row does not compile, but a missing one leaves a zeroed
// row whose null key would reach strcmp in ReadAnimationProfileField.
const AnimationProfileField kAnimationProfileFields[kAnimationProfileFieldCount] = {
    EMB_FIELD(frames, embValueType_int),
    EMB_FIELD(export_frame_count, embValueType_int),
    EMB_FIELD(current_frame, embValueType_int),
    EMB_FIELD(frame_offset, embValueType_int),
    EMB_FIELD(extra_frames_count, embValueType_int),
    EMB_FIELD(position_x, embValueType_float),
    EMB_FIELD(position_y, embValueType_float),
    EMB_FIELD(position_z, embValueType_float),
    EMB_FIELD(animation_offset_into_camera, embValueType_float),
    EMB_FIELD(frame_width, embValueType_float),
    EMB_FIELD(frame_height, embValueType_float),
    EMB_FIELD(animation_flags, embValueType_uint),
    EMB_FIELD(animation_view_mode, embValueType_int),
    EMB_FIELD(seed, embValueType_uint),
    EMB_FIELD(zoom, embValueType_float),
    EMB_FIELD(scale, embValueType_float),
    EMB_FIELD(playback_speed, embValueType_float),
    EMB_FIELD(color_option, embValueType_int),
    EMB_FIELD(export_option, embValueType_int),
    EMB_FIELD(camera_position_x, embValueType_float),
    EMB_FIELD(camera_position_y, embValueType_float),
    EMB_FIELD(camera_position_z, embValueType_float),
    EMB_FIELD(camera_fov, embValueType_float),
    EMB_FIELD(camera_hide_floor, embValueType_bool),
    EMB_FIELD(camera_floor_height, embValueType_float),
    EMB_FIELD(camera_pitch, embValueType_float),
    EMB_FIELD(camera_yaw, embValueType_float),
    EMB_FIELD(camera_isometric_scale, embValueType_float),
    EMB_FIELD(crop_to_mask, embValueType_bool),
};

#undef EMB_FIELD

namespace {

// The number parsers of the file: atol, strtoul and strtoull base 10 and atof,
// all in the "C" locale. Unreadable text gives 0.
int32_t parse_int(const char *value) {
  // A null locale falls back to the plain call, which follows the process locale. The same choice
  // is made in the other three parsers.
  locale_t c = emb__c_locale();
  long v = c ? strtol_l(value, nullptr, 10, c) : std::strtol(value, nullptr, 10);
  return int32_t(v);
}
uint32_t parse_uint(const char *value) {
  locale_t c = emb__c_locale();
  return uint32_t(c ? strtoul_l(value, nullptr, 10, c) : std::strtoul(value, nullptr, 10));
}
// Effect hashes use the full 64 bits, so a value above the signed maximum must go through the
// unsigned parser to survive. Input beyond 64 bits saturates at the largest value, which
// ParseLegacyAnimationProfiles relies on to turn away overlong section numbers.
uint64_t parse_uint64(const char *value) {
  locale_t c = emb__c_locale();
  return uint64_t(c ? strtoull_l(value, nullptr, 10, c) : std::strtoull(value, nullptr, 10));
}
float parse_float(const char *value) {
  locale_t c = emb__c_locale();
  double v = c ? strtod_l(value, nullptr, c) : std::strtod(value, nullptr);
  return float(v);
}

// T has to match the member's real type, because the offset alone carries no type information.
// Callers pick T from field.type: int32_t, uint32_t, float, or uint8_t for bool rows. A wider T on
// a one-byte flag would overwrite the bytes after it.
template <class T>
T *field_at(emb_animation_settings *settings, const AnimationProfileField &field) {
  return reinterpret_cast<T *>(reinterpret_cast<char *>(settings) + field.offset);
}
template <class T>
const T *field_at(const emb_animation_settings *settings, const AnimationProfileField &field) {
  return reinterpret_cast<const T *>(reinterpret_cast<const char *>(settings) + field.offset);
}

// Fills key and value (256-character strings) from one line; false for a line
// without '=' or starting with it.
bool split_line(const char *line, size_t length, bool trim_spaces, emb_str256 *key, emb_str256 *value) {
  // The first '=' splits the line, so a value may itself contain '='. For "zoom=1.5" the length is
  // 8 and the sign sits at index 4, giving a key of 4 characters and a value of 8 - 4 - 1 = 3.
  const char *equals = static_cast<const char *>(std::memchr(line, '=', length));
  if (!equals || equals == line) return false;
  char buffer[256];
  size_t key_length = size_t(equals - line);
  if (key_length > 255) key_length = 255;
  std::memcpy(buffer, line, key_length);
  buffer[key_length] = 0;
  key->Set(buffer);
  size_t value_length = length - size_t(equals - line) - 1;
  if (value_length > 255) value_length = 255;
  // A NUL inside the value ends it, and the end of the line's trimming
  // applies there too: a value never ends in what a line may not end in, so
  // what is read is what the writer writes again.
  if (const void *nul = std::memchr(equals + 1, 0, value_length)) {
    value_length = size_t(static_cast<const char *>(nul) - (equals + 1));
    // equals[value_length] is the last character of the value, since the value starts at equals +
    // 1; with a length of 3 this looks at equals[3].
    while (value_length > 0 && (equals[value_length] == '\r' || (trim_spaces && equals[value_length] == ' ')))
      --value_length;
  }
  std::memcpy(buffer, equals + 1, value_length);
  buffer[value_length] = 0;
  value->Set(buffer);
  return true;
}

// Walks the text line by line: lines end at '\n'; trailing NUL, carriage
// return and space characters are removed (a tab stops the trimming).
template <class F>
void for_each_line(const char *text, size_t length, bool trim_spaces, F &&f) {
  // The length bounds the walk, so the text needs no terminating NUL. Empty lines are still passed
  // on with n == 0, and the callback ends the walk early by returning false.
  const char *end = text + length;
  const char *line = text;
  while (line < end) {
    const char *stop = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
    if (!stop) stop = end;
    size_t n = size_t(stop - line);
    while (n > 0 && (line[n - 1] == 0 || line[n - 1] == '\r' || (trim_spaces && line[n - 1] == ' '))) --n;
    if (!f(line, n)) return;
    line = stop + 1;
  }
}

// Tells the section lines of a legacy text, which are bare numbers, from its key=value lines. An
// empty line is not a number.
bool only_digits(const char *line, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The key map.

bool RegisterAnimationProfileSchema(emb_key_type_map *schema) {
  // The map counts as unbuilt while it is being filled, and built is set to 1 only if every key
  // went in. Each call stands before "&& ok", so one failure does not skip the remaining keys but
  // still makes the final result false.
  if (!schema) return false;
  schema->built = 0;
  schema->types.Clear();
  bool ok = emb__add_key_type(schema, "animation_profiles_file_version", embValueType_int);
  ok = emb__add_key_type(schema, "effect", embValueType_uint64) && ok;
  ok = emb__add_key_type(schema, "active_profile", embValueType_uint) && ok;
  ok = emb__add_key_type(schema, "profile", embValueType_string) && ok;
  ok = emb__add_key_type(schema, "batch_export", embValueType_bool) && ok;
  for (const AnimationProfileField &field : kAnimationProfileFields)
    ok = emb__add_key_type(schema, field.key, field.type) && ok;
  ok = RegisterPostEffectKeys(schema) && ok;
  schema->built = ok ? 1 : 0;
  return ok;
}

// ---------------------------------------------------------------------------
// Settings.

emb_animation_settings *SetDefaultAnimationSettings(emb_animation_settings *s) {
  // Clearing first gives every member not assigned below a defined zero, among them seed, the
  // position, the two option indices and the run-time fields.
  std::memset(s, 0, sizeof *s);
  s->frame_width = 256;
  s->frame_height = 256;
  s->zoom = 1;
  s->frames = 36;
  s->current_frame = 1;
  s->animation_flags = kAnimationNeedsRecording | kAnimationTransparency;
  s->animation_view_mode = 1;
  s->playback_speed = 1;
  s->camera_position_x = 0;
  s->camera_position_y = 3.5f;
  s->camera_position_z = 7.5f;
  // This is the camera's distance from the origin, derived from the position just set, so it must
  // come after those lines: sqrt(0 + 12.25 + 56.25) = sqrt(68.5), about 8.28.
  s->animation_offset_into_camera =
      std::sqrt(s->camera_position_x * s->camera_position_x + s->camera_position_y * s->camera_position_y +
                s->camera_position_z * s->camera_position_z);
  // Angles are stored in radians; -30 degrees becomes about -0.5236.
  s->camera_pitch = -30.0f * kDegreesToRadians;
  s->camera_yaw = -90.0f * kDegreesToRadians;
  s->camera_fov = 60.0f * kDegreesToRadians;
  s->camera_floor_height = -10;
  s->camera_isometric_scale = 5;
  s->scale = 1;
  return s;
}

// Repairs values after a whole record has been read, since the fields depend on each other and may
// arrive in any order. ReadAnimationProfileField stores what it parses without range checks, so
// the readers in this file call this afterwards.
void SanitizeAnimationSettings(emb_animation_settings *s) {
  // The negated comparison also catches NaN, which strtod can produce from text and which "<= 0"
  // would let through.
  if (!(s->frame_width > 0)) s->frame_width = 256;
  if (!(s->frame_height > 0)) s->frame_height = 256;
  // Only zero is replaced here, so negative scale and zoom values are kept.
  if (s->scale == 0) s->scale = 1;
  if (s->zoom == 0) s->zoom = 1;
  if (!(s->playback_speed > 0)) s->playback_speed = 1;
  // frames is repaired before current_frame is clamped against it. With frames = 0 and
  // current_frame = 5, frames becomes 1 and then current_frame becomes 1; in the other order
  // current_frame could end up at 0.
  if (s->frames < 1) s->frames = 1;
  if (s->frame_offset < 0) s->frame_offset = 0;
  if (s->extra_frames_count < 0) s->extra_frames_count = 0;
  if (s->export_frame_count < 0) s->export_frame_count = 0;
  if (s->current_frame < 1) s->current_frame = 1;
  if (s->current_frame > s->frames) s->current_frame = s->frames;
  if (s->color_option < 0 || s->color_option > 2) s->color_option = 0;
  if (s->export_option < 0 || s->export_option > 2) s->export_option = 0;
  // These two are run-time state, so a repaired record starts with no export in progress.
  s->camera_isometric = 0;
  s->export_state = 0;
}

// Finds the row by exact key and lets its type choose both the parser and the width of the store.
// Unreadable text stores 0 and still returns true, because the result reports whether the key is
// known, not whether the value was valid.
bool ReadAnimationProfileField(emb_animation_settings *settings, const char *key, const char *value) {
  for (const AnimationProfileField &field : kAnimationProfileFields) {
    if (std::strcmp(field.key, key) != 0) continue;
    switch (field.type) {
      case embValueType_int: *field_at<int32_t>(settings, field) = parse_int(value); break;
      case embValueType_uint: *field_at<uint32_t>(settings, field) = parse_uint(value); break;
      case embValueType_float: *field_at<float>(settings, field) = parse_float(value); break;
      // Bool rows land here. Any nonzero number is stored as 1, while a word such as "true" parses
      // as 0 and is stored as 0.
      default: *field_at<uint8_t>(settings, field) = parse_int(value) != 0 ? 1 : 0; break;
    }
    return true;
  }
  return false;
}

// Compares only the settings listed here; differences in camera, size or colour do not count. The
// mask 0x11 is kAnimationLoop (1) plus kAnimationAutoSetFrames (16), so flags 8 against 9 give
// true, while 8 against 12 differ only in kAnimationNeedsRecording and give false.
bool AnimationNeedsRerecord(const emb_animation_settings &a, const emb_animation_settings &b) {
  return a.frames != b.frames || a.frame_offset != b.frame_offset || a.extra_frames_count != b.extra_frames_count ||
         a.seed != b.seed || a.playback_speed != b.playback_speed ||
         (a.animation_flags & 0x11u) != (b.animation_flags & 0x11u);
}

// ---------------------------------------------------------------------------
// Profiles and lists.

AnimationProfile MakeAnimationProfile(const char *name, const emb_animation_settings &settings) {
  AnimationProfile profile;
  // Zeroing leaves the stack and history without storage, so the result can be freed, or filled by
  // CopyAnimationProfile, straight away. The name is cut to 62 bytes and a null name counts as
  // empty.
  std::memset(static_cast<void *>(&profile), 0, sizeof profile);
  profile.name.Setf("%.*s", int(kAnimationProfileNameMax), name ? name : "");
  if (profile.name.size == 0) profile.name.Set("");
  profile.settings = settings;
  profile.history.position = -1;
  profile.batch_export = 1;
  return profile;
}

AnimationProfile MakeDefaultAnimationProfile() {
  emb_animation_settings settings;
  return MakeAnimationProfile("Default", *SetDefaultAnimationSettings(&settings));
}

// Tries the base name first, then counts up from 2: with "Walk" and "Walk 2" taken the result is
// "Walk 3". Each attempt is formed from base rather than from the previous attempt, so suffixes do
// not pile up. Base is cut to 58 characters there, which leaves room for a space and three digits
// within 62.
emb_str64 UniqueAnimationProfileName(const char *base, const AnimationProfileList &list) {
  if (!base) base = "";
  emb_str64 name;
  name.Setf("%.*s", int(kAnimationProfileNameMax), base);
  if (name.size == 0) name.Set("");
  for (int counter = 2; FindAnimationProfile(list, name.c_str()) >= 0; ++counter)
    name.Setf("%.*s %i", 58, base, counter);
  return name;
}

// The returned pointer refers into the list and is good only until the list next grows or is
// freed.
AnimationProfile *AddAnimationProfile(AnimationProfileSet *set, const char *name) {
  const char *base = name && *name ? name : "Default";
  emb_str64 unique = UniqueAnimationProfileName(base, set->profiles);
  emb_animation_settings settings;
  AnimationProfile profile = MakeAnimationProfile(unique.c_str(), *SetDefaultAnimationSettings(&settings));
  return PushAnimationProfile(&set->profiles, profile);
}

// Gives the first exact, case-sensitive match, or -1 when there is none.
int32_t FindAnimationProfile(const AnimationProfileList &list, const char *name) {
  for (uint32_t i = 0; i < list.size; ++i)
    if (std::strcmp(list.data[i].name.c_str(), name) == 0) return int32_t(i);
  return -1;
}

void SetAnimationProfileName(AnimationProfile *profile, const char *text) { profile->name.Set(text); }

// The destination must already be a valid profile, for example from MakeAnimationProfile, because
// its existing stack is resized and its history cleared. The undo history is not carried over. On
// a failed resize the function returns false with the name, settings and batch flag already
// replaced.
bool CopyAnimationProfile(const AnimationProfile &source, AnimationProfile *destination) {
  destination->name = source.name;
  destination->settings = source.settings;
  destination->batch_export = source.batch_export;
  ClearPostEffectHistory(&destination->history);
  if (!destination->post_effects.resize(source.post_effects.size)) return false;
  // An empty source stack may have no storage, so memcpy is skipped rather than handed a null
  // pointer.
  if (source.post_effects.size)
    std::memcpy(static_cast<void *>(destination->post_effects.data), source.post_effects.data,
                sizeof(PostEffect) * source.post_effects.size);
  return true;
}

// Source and destination must be different lists, since the destination is emptied before anything
// is read. On failure it returns false and the destination keeps the profiles copied so far.
bool CopyAnimationProfileList(const AnimationProfileList &source, AnimationProfileList *destination) {
  // Each profile owns storage outside the list, so it is released before clear() drops the
  // elements.
  for (AnimationProfile &profile : *destination) FreeAnimationProfile(&profile);
  destination->clear();
  for (const AnimationProfile &profile : source) {
    AnimationProfile copy = MakeAnimationProfile("", profile.settings);
    // A successful push hands the copy's storage to the list, so the local copy is freed only on
    // the failure path; freeing it after success would leave the list with dangling pointers.
    if (!CopyAnimationProfile(profile, &copy) || !destination->push_back(copy)) {
      FreeAnimationProfile(&copy);
      return false;
    }
  }
  return true;
}

// Stores the struct as it is, without duplicating its stack or history. After success the list
// owns that storage and the caller must not free its own profile; after a null result the caller
// still owns it.
AnimationProfile *PushAnimationProfile(AnimationProfileList *list, const AnimationProfile &profile) {
  return list->push_back(profile);
}

void FreeAnimationProfile(AnimationProfile *profile) {
  profile->post_effects.free();
  FreePostEffectHistory(&profile->history);
}

void FreeAnimationProfiles(AnimationProfileList *list) {
  for (AnimationProfile &profile : *list) FreeAnimationProfile(&profile);
  list->free();
}

// Frees from the inside out: the storage of each profile, then each profile list, then the list of
// sets.
void FreeAnimationProfileSets(AnimationProfileSets *sets) {
  for (AnimationProfileSet &set : *sets) FreeAnimationProfiles(&set.profiles);
  sets->free();
}

// ---------------------------------------------------------------------------
// Writing.

bool WriteAnimationProfilesVersion(emb_stream *stream) {
  return stream->AppendLine("animation_profiles_file_version=%i", int(kAnimationProfileFileVersion)) != nullptr;
}

namespace {
bool write_settings(const emb_animation_settings &s, emb_stream *stream) {
  for (const AnimationProfileField &field : kAnimationProfileFields) {
    char *ok = nullptr;
    switch (field.type) {
      case embValueType_int: ok = stream->AppendLine("%s=%i", field.key, *field_at<int32_t>(&s, field)); break;
      case embValueType_uint: ok = stream->AppendLine("%s=%u", field.key, *field_at<uint32_t>(&s, field)); break;
      case embValueType_float:
        // Nine significant digits are enough for any float to read back as exactly the same value;
        // 0.1f is written as 0.100000001.
        ok = stream->AppendLine("%s=%.9g", field.key, double(*field_at<float>(&s, field)));
        break;
      default: ok = stream->AppendLine("%s=%i", field.key, *field_at<uint8_t>(&s, field) ? 1 : 0); break;
    }
    if (!ok) return false;
  }
  return true;
}
}  // namespace

// The line order matters to ProfileReader: "effect" opens a set, "profile" opens a profile within
// it, and later lines belong to the latest one. Settings come before the post-effect stack because
// an open effect takes the lines after it. A false result can leave part of the block in the
// stream.
bool WriteAnimationProfiles(uint64_t effect_hash, uint32_t active, const AnimationProfileList &list,
                            emb_stream *stream) {
  if (!stream->AppendLine("effect=%llu", static_cast<unsigned long long>(effect_hash)) ||
      !stream->AppendLine("active_profile=%u", active))
    return false;
  for (const AnimationProfile &profile : list) {
    if (!stream->AppendLine("profile=%s", profile.name.c_str()) ||
        !stream->AppendLine("batch_export=%i", profile.batch_export ? 1 : 0) ||
        !write_settings(profile.settings, stream) || !WritePostEffectStack(&profile.post_effects, stream))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

// State carried from line to line while one file is read. current is the set that receives lines,
// and post_open says that an "fx" line has opened an effect whose parameters may follow.
struct ProfileReader {
  const emb_key_type_map *schema;
  AnimationProfileSets *sets;
  AnimationProfileSet *current = nullptr;
  PostEffectStackReader post{};
  bool post_open = false;

  AnimationProfile *last_profile() {
    // A setting that arrives before any "profile" line still needs somewhere to go, so a "Default"
    // profile is created for it.
    if (current->profiles.empty() && !AddAnimationProfile(current, "Default")) return nullptr;
    return &current->profiles.back();
  }

  void line(const char *key, const char *value) {
    uint32_t type = 0;
    // Keys missing from the map are dropped before they can change any state, so an unknown line
    // neither creates a profile nor closes an open effect.
    if (!emb__find_key_type(schema, key, &type)) return;
    if (!std::strcmp(key, "effect")) {
      AnimationProfileSet set{};
      set.effect_hash = parse_uint64(value);
      // Each "effect" line appends a new set, even when its hash has been seen before. If the push
      // fails, current is null and lines are ignored until the next "effect".
      current = sets->push_back(set);
      post_open = false;
      return;
    }
    // Lines ahead of the first "effect", such as the version line, have no set to go to and end
    // here.
    if (!current) return;
    if (!std::strcmp(key, "active_profile")) {
      // The index arrives before the profiles it refers to, so it is stored unchecked and tested
      // against the list size once the whole text is read.
      current->active_profile = parse_uint(value);
      return;
    }
    if (!std::strcmp(key, "profile")) {
      const size_t n = KeptNameLength(value, kAnimationProfileNameMax);
      char name[kAnimationProfileNameMax + 1];
      std::memcpy(name, value, n);
      name[n] = 0;
      // Names pass through AddAnimationProfile, so a second "profile=Run" in the same set becomes
      // "Run 2".
      if (current->profiles.size < kMaxAnimationProfiles) AddAnimationProfile(current, name);
      // Adding a profile can move the list and with it the stack that post points to, so the open
      // effect is closed here.
      post_open = false;
      return;
    }
    AnimationProfile *profile = last_profile();
    if (!profile) return;
    if (!std::strcmp(key, "batch_export")) {
      profile->batch_export = parse_int(value) != 0 ? 1 : 0;
      return;
    }
    if (!std::strcmp(key, "fx")) {
      BeginPostEffectStackRead(&post, &profile->post_effects);
      ReadPostEffectLine(&post, schema, key, value);
      post_open = post.open >= 0;
      return;
    }
    // While an effect is open, its reader gets every remaining key, and a setting placed after an
    // "fx" line does not reach the settings. The pointer comparison makes sure the open stack
    // belongs to the profile now being filled.
    if (post_open && post.stack == &profile->post_effects) {
      ReadPostEffectLine(&post, schema, key, value);
      return;
    }
    ReadAnimationProfileField(&profile->settings, key, value);
  }
};

}  // namespace

void ReadAnimationProfiles(const char *text, size_t length, const emb_key_type_map *schema,
                           AnimationProfileSets *sets) {
  if (!text || !schema || !sets) return;
  // Sets already in the list stay as they are; the repairs at the end cover only those appended
  // from this index on.
  const uint32_t first_new = sets->size;
  ProfileReader reader{schema, sets};
  for_each_line(text, length, true, [&](const char *line, size_t n) {
    if (n == 0 || n > 254) return true;
    emb_str256 key, value;
    if (!split_line(line, n, true, &key, &value)) return true;
    // The set may move when the list grows: find it again by index.
    uint32_t index = reader.current ? sets->index_of(reader.current) : UINT32_MAX;
    reader.current = index == UINT32_MAX ? nullptr : &(*sets)[index];
    reader.line(key.c_str(), value.c_str());
    return true;
  });
  for (uint32_t i = first_new; i < sets->size; ++i) {
    AnimationProfileSet &set = (*sets)[i];
    for (AnimationProfile &profile : set.profiles) {
      SanitizeAnimationSettings(&profile.settings);
      // Every profile read is marked for recording whatever its stored flags say: 8 becomes 12.
      profile.settings.animation_flags |= kAnimationNeedsRecording;
    }
    // Covers an index past the end, so 3 with three profiles becomes 0. A set without profiles
    // also gets 0, so callers still have to check for an empty list.
    if (set.active_profile >= set.profiles.size) set.active_profile = 0;
  }
}

// ---------------------------------------------------------------------------
// Legacy records.

namespace {

// Follows the nesting of a legacy library text through its numeric section lines and keeps one
// record per outermost effect. section() updates the state, and pair() uses it to decide whether a
// key belongs to a folder name, an effect name or the animation settings.
struct LegacyParser {
  emb_vector<LegacyAnimationRecord> *records;
  uint32_t code = 0;
  int32_t effect_depth = 0;
  int32_t nested_depth = 0;
  bool in_folder = false;
  bool folder_name_read = false;
  emb_str64 folder_name{};
  int64_t open = -1;  // index of the open record
  bool name_seen = false;

  // False when reading stops.
  bool section(uint32_t value) {
    code = value;
    switch (value) {
      case embTextCode_effect_begin:
        // Only the step from depth 0 to 1 opens a record; an effect nested inside another just
        // raises the depth.
        if (effect_depth++ == 0) {
          LegacyAnimationRecord record;
          std::memset(static_cast<void *>(&record), 0, sizeof record);
          record.path.Set("");
          SetDefaultAnimationSettings(&record.settings);
          // An index is kept instead of a pointer because later pushes may move the records. A
          // failed push gives -1, and the effect's pairs are then ignored.
          open = records->push_back(record) ? int64_t(records->size - 1) : -1;
          name_seen = false;
        }
        break;
      case embTextCode_effect_end:
        // The test uses the depth before the decrement, so the record closes only when the
        // outermost effect ends. An unmatched end would take the depth to -1, and the clamp below
        // returns it to 0.
        if (effect_depth-- == 1 && open >= 0) {
          SanitizeAnimationSettings(&(*records)[uint32_t(open)].settings);
          open = -1;
        }
        if (effect_depth < 0) effect_depth = 0;
        break;
      case embTextCode_emitter_begin:
      case embTextCode_ribbon_begin: ++nested_depth; break;
      case embTextCode_emitter_end:
      case embTextCode_ribbon_end:
        if (nested_depth > 0) --nested_depth;
        break;
      case embTextCode_library_end: return false;
      case embTextCode_folder_begin:
        in_folder = true;
        folder_name.Set("");
        folder_name_read = false;
        break;
      case embTextCode_folder_end: in_folder = false; break;
      default: break;
    }
    return true;
  }

  void pair(const char *key, const char *value) {
    // Only the first "name" directly after the folder's begin line is taken. Until it is found,
    // other pairs in that section are swallowed here.
    if (code == embTextCode_folder_begin && in_folder && !folder_name_read) {
      if (!std::strcmp(key, "name")) {
        folder_name.Setf("%.*s", 62, value);
        folder_name_read = true;
      }
      return;
    }
    // Pairs inside emitters, ribbons or nested effects are skipped, so their "name" or other keys
    // cannot overwrite those of the outer effect.
    if (open < 0 || effect_depth != 1 || nested_depth != 0) return;
    LegacyAnimationRecord &record = (*records)[uint32_t(open)];
    if (code == embTextCode_effect_begin && !name_seen) {
      if (!std::strcmp(key, "name")) {
        // An effect "Burst" in folder "Fire" gets the path "Fire/Burst"; outside a folder the path
        // is just "Burst".
        if (in_folder)
          record.path.Setf("%s/%s", folder_name.c_str(), value);
        else
          record.path.Set(value);
        name_seen = true;
      }
      return;
    }
    if (code != embTextCode_sprite_data_begin) return;
    if (ReadAnimationProfileField(&record.settings, key, value)) return;
    // Keys outside the field table are checked against three separate on/off keys, which are
    // folded into animation_flags. With the default flags 12, "loop=1" gives 13.
    uint32_t flag = !std::strcmp(key, "loop")                       ? uint32_t(kAnimationLoop)
                    : !std::strcmp(key, "seamless")                 ? uint32_t(kAnimationSeamless)
                    : !std::strcmp(key, "export_with_transparency") ? uint32_t(kAnimationTransparency)
                                                                    : 0;
    if (flag && parse_int(value) != 0) record.settings.animation_flags |= flag;
  }
};

}  // namespace

void ParseLegacyAnimationProfiles(const char *text, size_t length, emb_vector<LegacyAnimationRecord> *records) {
  if (!text || !records) return;
  LegacyParser parser{records};
  const uint32_t first_new = records->size;
  // Spaces at the end of a line are kept here, unlike in ReadAnimationProfiles, so a name ending
  // in a space keeps it in the path.
  for_each_line(text, length, false, [&](const char *line, size_t n) {
    if (n == 0) return true;
    if (only_digits(line, n)) {
      char digits[24];
      // Cutting to 23 digits fits the buffer and still exceeds 64 bits for a long run of
      // nonzero-led digits, so the parser saturates.
      size_t count = n < sizeof digits - 1 ? n : sizeof digits - 1;
      std::memcpy(digits, line, count);
      digits[count] = 0;
      uint64_t value = parse_uint64(digits);
      // A number beyond 32 bits becomes section 0 instead of being truncated, as 4294967297 would
      // otherwise turn into 1 and could pass for another section.
      return parser.section(value > 0xFFFFFFFFull ? 0 : uint32_t(value));
    }
    if (n > 254) return true;
    emb_str256 key, value;
    if (split_line(line, n, false, &key, &value)) parser.pair(key.c_str(), value.c_str());
    return true;
  });
  for (uint32_t i = first_new; i < records->size; ++i)
    (*records)[i].settings.animation_flags |= kAnimationNeedsRecording;
}

}  // namespace emb_editor
