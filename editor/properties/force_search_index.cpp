// The force search index: one entry per setting of the forces panel, with
// its search words and the force kinds it applies to, so that the keyword
// search and links can reach settings that have no row of their own.
#include "app/editor.h"
#include "properties/properties_internal.h"

namespace emb_editor {

namespace {

// Each force kind owns one bit, in the order listed here: attract is 2, though it has no constant
// of its own, and 1 + 2 + 4 + 8 + 16 gives 31.
constexpr uint32_t kAll = 31;  // Wind, Attract, Vortex, Shockwave, Noise
constexpr uint32_t kWind = 1;
// 31 without the wind bit, so 30. Noise is included because it also has an origin, a radius and a
// profile.
constexpr uint32_t kPositional = 30;  // every kind but Wind
constexpr uint32_t kVortex = 4;
constexpr uint32_t kShockwave = 8;
constexpr uint32_t kNoise = 16;

// The keys have to match, letter for letter, the strings the forces panel passes to ReportSetting;
// spelling one differently on one side breaks the hash comparison there, and the setting is no
// longer located.
constexpr ForceSearchSpec kForceSettings[] = {
    {"force_strength", "force strength speed flow medium", kAll},
    {"force_delay", "force delay start time activate", kAll},
    {"force_space", "force space world effect emitter relative", kAll},
    {"force_direction", "force wind direction blow", kWind},
    {"force_origin", "force origin centre center point", kPositional},
    {"force_radius", "force radius range reach bounded", kPositional},
    {"force_profile", "force profile falloff curve graph", kPositional},
    {"force_axis", "force vortex axis spin swirl", kVortex},
    {"force_radial_ratio", "force vortex radial ratio inward outward pull", kVortex},
    {"force_axial_ratio", "force vortex axial ratio along axis lift", kVortex},
    {"force_vortex_fluctuation", "force vortex fluctuation turbulence vary uneven", kVortex},
    {"force_vortex_fluctuation_lobes", "force vortex fluctuation lobes count", kVortex},
    {"force_vortex_fluctuation_speed", "force vortex fluctuation speed turn revolutions", kVortex},
    {"force_vortex_fluctuation_seed", "force vortex fluctuation seed random pattern", kVortex},
    {"force_shockwave_speed", "force shockwave speed ring expand blast", kShockwave},
    {"force_shockwave_thickness", "force shockwave thickness ring width blast", kShockwave},
    {"force_noise_algorithm", "force noise algorithm simplex curl value white perlin", kNoise},
    {"force_noise_speed_bias", "force noise speed bias direction turn", kNoise},
    {"force_noise_offset_step", "force noise offset step cycle drift", kNoise},
    {"force_noise_offset_variation", "force noise offset variation", kNoise},
    {"force_noise_resolution", "force noise resolution variation detail", kNoise},
    {"force_velocity_turbulance", "force velocity turbulance noise overtime", kNoise},
    {"force_noise_resolution_overtime", "force noise resolution overtime detail", kNoise},
    {"force_motion_randomness_variation", "force motion randomness variation white noise", kNoise},
    {"force_motion_randomness_overtime", "force motion randomness overtime white noise", kNoise},
    {"force_motion_randomness_resolution", "force motion randomness resolution white noise", kNoise},
};

}  // namespace

// Hands out the table itself, not a copy. It has static storage, so the pointer stays good for the
// whole run; count must not be null.
const ForceSearchSpec *ForceSearchTable(uint32_t *count) {
  *count = uint32_t(std::size(kForceSettings));
  return kForceSettings;
}

void AddForceSearchIndex(Editor &editor) {
  for (const ForceSearchSpec &spec : kForceSettings) {
    ForceSearchEntry entry;
    // The clearing has to come before the assignments, which it would otherwise wipe.
    std::memset(&entry, 0, sizeof(entry));
    entry.key.Assign(spec.key);
    entry.keywords.Assign(spec.keywords);
    entry.force_types = spec.force_types;
    // Two hashes of the same key are made. This one uses no hasher, as ReportSetting does for its
    // comparison; the one below uses the index's own hasher and is the map key.
    entry.key_hash = emb_Hash(nullptr, spec.key, std::strlen(spec.key), 0);
    editor.force_search_index.Insert(emb_Hash(&editor.force_search_index.hasher, spec.key, std::strlen(spec.key), 0),
                                     entry);
  }
}

const ForceSearchEntry *FindForceSetting(const Editor &editor, const char *key) {
  // strlen cannot take null, so a missing key ends here as not found.
  if (!key) return nullptr;
  // An entry is found only if this hash equals the one given to Insert above, so the two have to
  // change together.
  return editor.force_search_index.Find(emb__hash_name(key, std::strlen(key)));
}

}  // namespace emb_editor
