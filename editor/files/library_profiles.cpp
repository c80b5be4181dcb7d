// Export profiles in library files: which effects are written, where the
// text lives (a package entry or a file of a folder library), how it is read
// back, and how libraries saved before the file existed get their profiles.
#include <cstring>

#include "files/file_jobs_internal.h"
#include "files/files_internal.h"
#include "files/library_files.h"
#include "library/paths_internal.h"
#include "library/queries_internal.h"
#include "package/package_internal.h"

namespace emb_editor {

namespace {
// Turns the export profiles of effects into text and back. The document keeps them under the id of
// an effect's edit record, while the text names effects by path hash, so loading goes from hash to
// effect to record id. That takes two steps: LoadLibraryAnimationProfiles collects sets from a
// package or folder, then AssignProfilesToRecords copies them into the document, whose library,
// images and edit records must be in place by then.
const char *kProfilesEntry = "animation_profiles.txt";

std::string stream_text(const emb_stream &stream) {
  // The last byte of the stream is its terminator and is left out; a stream holding only that byte
  // gives "".
  return stream.data && stream.size > 0 ? std::string(stream.data, size_t(stream.size - 1)) : std::string();
}
}  // namespace

uint64_t RecordIdOf(HistoryState &history, emb_effect_descriptor *descriptor) {
  EditRecord *record = FindEditRecord(history, descriptor);
  // 0 stands for "no record". The functions that store profiles refuse it, so it must not become a
  // key of the profile map.
  return record ? record->id : 0;
}

std::vector<emb_effect_descriptor *> ProfileEffects(emb_effect_library *library) {
  std::vector<emb_effect_descriptor *> effects;
  if (!library) return effects;
  for (emb_effect_descriptor *item : library->roots) {
    // Tested before the type, so a hidden folder also leaves out the effects inside it. Folders
    // are searched one level deep.
    if (emb__is_hidden(item)) continue;
    if (item->type == embDescriptorType_effect) {
      effects.push_back(item);
    } else if (item->type == embDescriptorType_folder) {
      for (emb_effect_descriptor *child : item->children)
        if (child->type == embDescriptorType_effect && !emb__is_hidden(child)) effects.push_back(child);
    }
  }
  return effects;
}

std::string WriteAnimationProfilesText(LibraryDocument &document, HistoryState &history) {
  emb_stream stream = {};
  bool ok = true;
  bool written = false;
  for (emb_effect_descriptor *effect : ProfileEffects(document.library)) {
    // The version line goes out once, before the first effect, so a library without visible
    // effects gives an empty text. The call stands left of "&& ok" so that it runs even after an
    // earlier failure.
    if (!written) ok = WriteAnimationProfilesVersion(&stream) && ok;
    written = true;
    auto found = document.profiles.find(RecordIdOf(history, effect));
    if (found != document.profiles.end() && found->second.list.size > 0) {
      ok = WriteAnimationProfiles(effect->path_hash, found->second.active, found->second.list, &stream) && ok;
    } else {
      // An effect with no stored profiles is written with one default profile, and the document's
      // map is not touched. The temporary list is freed by hand.
      AnimationProfileList defaults{};
      AnimationProfile profile = MakeDefaultAnimationProfile();
      ok = defaults.push_back(profile) && ok;
      ok = WriteAnimationProfiles(effect->path_hash, 0, defaults, &stream) && ok;
      FreeAnimationProfiles(&defaults);
    }
  }
  // One failed write discards the whole text, so a partial one is not returned. The copy must be
  // made before the stream is destroyed.
  std::string text = ok ? stream_text(stream) : std::string();
  stream.Destroy();
  return text;
}

void ReadLegacyAnimationProfiles(const char *text, size_t size, emb_effect_library *library,
                                 AnimationProfileSets *sets) {
  emb_vector<LegacyAnimationRecord> records{};
  ParseLegacyAnimationProfiles(text, size, &records);
  for (const LegacyAnimationRecord &record : records) {
    uint64_t hash = emb__hash_name(record.path.c_str(), 0);
    emb_effect_descriptor *effect = emb__get_library_effect(library, hash);
    // A stored path can now belong to nothing or to something other than an effect; such records
    // are dropped.
    if (!effect || effect->type != embDescriptorType_effect) continue;
    AnimationProfileSet set{};
    set.effect_hash = hash;
    if (!set.profiles.push_back(MakeAnimationProfile("Default", record.settings))) continue;
    // Once pushed, the list belongs to sets, so it is freed here only when the push fails.
    if (!sets->push_back(set)) FreeAnimationProfiles(&set.profiles);
  }
  records.free();
}

void LoadLibraryAnimationProfiles(const std::string &path, emb_package *package, const emb_key_type_map *schema,
                                  emb_effect_library *library, AnimationProfileSets *sets) {
  if (!package) {
    emb_stream text = {};
    // A missing or empty profiles file falls back to the older records in effects.txt; the two
    // sources are not merged.
    if (emb__read_entire_file((path + "/" + kProfilesEntry).c_str(), &text, false) == 0 && text.size > 0) {
      ReadAnimationProfiles(text.data, size_t(text.size), schema, sets);
    } else if (emb__read_entire_file((path + "/effects.txt").c_str(), &text, false) == 0 && text.size > 0) {
      ReadLegacyAnimationProfiles(text.data, size_t(text.size), library, sets);
    }
    text.Destroy();
    return;
  }
  // Here the entry's presence alone decides: even an empty one keeps data.txt from being read,
  // unlike the size test for folders.
  if (emb_package_entry *entry = emb__get_package_entry(package, kProfilesEntry)) {
    ReadAnimationProfiles(entry->data.data, size_t(entry->size), schema, sets);
  } else if (emb_package_entry *data = emb__get_package_entry(package, "data.txt")) {
    ReadLegacyAnimationProfiles(data->data.data, size_t(data->size), library, sets);
  }
}

EffectProfiles *LibraryFiles::GetAnimationProfiles(emb_effect_descriptor *effect) {
  if (!history) return nullptr;
  uint64_t id = RecordIdOf(*history, effect);
  if (id == 0) return nullptr;
  // Indexing creates the entry on first use, which is why a zero id has to be turned away above.
  EffectProfiles &profiles = current.profiles[id];
  if (profiles.list.empty() && !profiles.list.push_back(MakeDefaultAnimationProfile())) return nullptr;
  // Together with the default above, this guarantees callers a non-empty list and a valid active
  // index.
  if (profiles.active >= profiles.list.size) profiles.active = 0;
  return &profiles;
}

void LibraryFiles::SetActiveProfile(emb_effect_descriptor *effect, uint32_t index) {
  EffectProfiles *profiles = GetAnimationProfiles(effect);
  if (!profiles || index >= profiles->list.size || index == profiles->active) return;
  const emb_animation_settings &old = profiles->list[profiles->active].settings;
  emb_animation_settings &now = profiles->list[index].settings;
  // The flag follows the switch: it is set if the old profile still needed recording or the
  // settings differ enough, and otherwise cleared, whatever the new profile held before.
  const bool rerecord = (old.animation_flags & kAnimationNeedsRecording) || AnimationNeedsRerecord(old, now);
  if (rerecord)
    now.animation_flags |= kAnimationNeedsRecording;
  else
    now.animation_flags &= ~uint32_t(kAnimationNeedsRecording);
  now.export_state = 0;
  if (now.current_frame < 1) now.current_frame = 1;
  // Frame 40 of a profile with 24 frames becomes 24, and the time below follows from the clamped
  // frame: 24 * 16.666666, about 400.
  if (now.current_frame > now.frames) now.current_frame = now.frames;
  now.current_frame_time = float(now.current_frame) * 16.666666f;
  profiles->active = index;
  if (effect == current_effect && apply_profile_camera) apply_profile_camera(effect, now);
  MarkChanged();
}

void AssignProfilesToRecords(LibraryDocument &document, HistoryState &history, AnimationProfileSets *sets) {
  for (AnimationProfileSet &set : *sets) {
    if (set.profiles.empty()) continue;
    emb_effect_descriptor *effect = emb__get_library_effect(document.library, set.effect_hash);
    if (!effect || effect->type != embDescriptorType_effect) continue;
    uint64_t id = RecordIdOf(history, effect);
    if (id == 0) continue;
    EffectProfiles &profiles = document.profiles[id];
    // On failure the map entry stays; if its list is empty, GetAnimationProfiles later fills in a
    // default profile.
    if (!CopyAnimationProfileList(set.profiles, &profiles.list)) continue;
    // A stored index past the end falls back to the first profile: 3 with two profiles becomes 0.
    profiles.active = set.active_profile < profiles.list.size ? set.active_profile : 0;
    // Image layers of the stacks name their images by hash; an image whose
    // bytes changed on disk keeps its name, so find it by that.
    for (AnimationProfile &profile : profiles.list) {
      for (PostEffect &effect_entry : profile.post_effects) {
        // Layers without an image name, or whose hash is still in the document, are left alone.
        // Otherwise the first image of that name wins, and without a match the old hash stays.
        if (!effect_entry.image_name[0] || document.images.count(effect_entry.image_hash)) continue;
        for (const auto &image : document.images) {
          if (image.second.name == effect_entry.image_name) {
            effect_entry.image_hash = image.first;
            break;
          }
        }
      }
    }
  }
}

}  // namespace emb_editor
