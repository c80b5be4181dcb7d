// Library records: the layout and defaults of every record kind, slots taken
// from the free lists last in, first out and reset to equal fresh ones, the
// properties version, graph sets, emitter paths, cameras and sprite-data
// settings, and running out of memory.
#include "runtime/library/library_fixture.h"

#include <climits>
#include <cstddef>
#include <bit>
#include <cstring>
#include <map>

#include "library/records_internal.h"

namespace {

// Reads one 4-byte unit of a record, counted from its start: word 196 is bytes 784 to 787. Copying
// with memcpy lets a record of any type be read as integers without breaking the aliasing rules.
// Nothing checks the range, so the caller must keep word inside the record.
uint32_t word_of(const void *record, uint32_t word) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t *>(record) + size_t(word) * 4, sizeof value);
  return value;
}

// Checks every word of a record: the listed words hold their values, every
// other word is zero.
void ExpectWords(const void *record, uint32_t word_count, const std::map<uint32_t, uint32_t> &expected,
                 const char *what) {
  // Walks the record rather than the map, so an unlisted word that is not zero is reported as
  // well. A map key at or beyond word_count is never looked at, so a new default past the end
  // needs a larger count. EXPECT keeps going after a mismatch, which shows every differing word in
  // one run.
  for (uint32_t w = 0; w < word_count; ++w) {
    auto it = expected.find(w);
    const uint32_t want = it == expected.end() ? 0u : it->second;
    EXPECT_EQ(word_of(record, w), want) << what << " word " << w;
  }
}

// The defaults as listed for each record kind, by word.
std::map<uint32_t, uint32_t> EmitterPropertiesDefaults() {
  // Integer fields are listed as plain numbers and float fields as the bit pattern of the float,
  // because ExpectWords compares raw 32-bit words. Writing 200u for the float at word 11 would
  // describe a different value.
  std::map<uint32_t, uint32_t> words = {
      {1, 194u},  // angle_setting
      {2, 1u},  // emission_direction
      {11, std::bit_cast<uint32_t>(200.0f)},  // spawn_distance_max_rate
      {13, 12u},  // emission_divisions
      {17, 12u},  // roll_divisions
  };
  // The eight force slots start at word 20 and take 22 words each, so slot 7 starts at 20 + 7 * 22
  // = 174 and the array ends at 196, where the force count sits. Changing the size of emb_force
  // moves the count and breaks both this list and the layout table.
  for (uint32_t slot = 0; slot < 8; ++slot) {
    const uint32_t base = 20 + slot * 22;
    words[base + 2] = 1u;  // enabled
    words[base + 3] = 0xFFFFFFFFu;  // no force graph set
    words[base + 4] = std::bit_cast<uint32_t>(1.0f);  // direction x
  }
  return words;  // word 196, the force count, is 0
}

// Words left out here, such as emission_type at word 2 and layer at word 18, are thereby required
// to be zero in a fresh record.
const std::map<uint32_t, uint32_t> kSpawnControlsDefaults = {
    {10, 1u},  // spawn_amount
    {14, std::bit_cast<uint32_t>(1000.0f)},  // single_decay_time
    {15, std::bit_cast<uint32_t>(1.0f)},  // single_decay_shape
    {29, 64u},  // spawn_map_resolution
    {30, 1u},  // spawn_map_threshold
};

// The fixed-angle normal starts at word 4, and only its y component is set. Words 4 and 6 are
// missing from the map, so they must be zero.
const std::map<uint32_t, uint32_t> kRibbonDefaults = {
    {5, std::bit_cast<uint32_t>(1.0f)},  // ribbon_fixed_angle_normal_y
    {8, std::bit_cast<uint32_t>(4.0f)},  // ribbon_noise_frequency
    {9, std::bit_cast<uint32_t>(1.0f)},  // ribbon_noise_speed
    {10, std::bit_cast<uint32_t>(8.0f)},  // ribbon_noise_phase_range
    {12, 2u},  // ribbon_noise_algorithm
    {13, 1u},  // ribbon_noise_octaves
    {14, std::bit_cast<uint32_t>(150.0f)},  // ribbon_lag_time
};

// The last key is 14, which fits the count of 15 passed to ExpectWords for this kind.
const std::map<uint32_t, uint32_t> kSpriteDataDefaults = {
    {0, 32u},  // sprite_data_frames
    {1, 32u},
    {2, 1u},
    {8, 12u},  // sprite_data_flags
    {9, 1u},
    {13, std::bit_cast<uint32_t>(1.0f)},  // sprite_data_playback_speed
    {14, std::bit_cast<uint32_t>(60.0f)},  // sprite_data_recording_frame_rate
};

class RecordsTest : public WithLibrary<LibraryTest> {
 protected:
  // An ASSERT that fails after ExhaustPools leaves the test body before its own ReleasePools call.
  // Releasing here first means the base TearDown runs with memory available again, whichever way
  // the test ended.
  void TearDown() override {
    RuntimeTest::ReleasePools();
    WithLibrary::TearDown();
  }
};

// ---------------------------------------------------------------------------
// Layouts: the word each keyed field sits at.

struct FieldAt {
  // The offset is in bytes as the compiler laid the struct out, while the word is the expected
  // position in 4-byte units. The name is only printed when the two disagree.
  const char *name;
  size_t offset;
  uint32_t word;
};

// Pins the struct layouts that the word-indexed default maps depend on. The force rows are
// relative to emb_force, not to the emitter properties: the strength of force slot 2 is word 20 +
// 2 * 22 + 13 = 77 of the whole record.
TEST(RecordLayout, KeyedFieldsSitAtTheirWords) {
  const FieldAt fields[] = {
      {"vector_align_type", offsetof(emb_emitter_properties, vector_align_type), 0},
      {"end_behaviour", offsetof(emb_emitter_properties, end_behaviour), 4},
      {"drag_half_life", offsetof(emb_emitter_properties, drag_half_life), 5},
      {"spawn_distance_max_rate", offsetof(emb_emitter_properties, spawn_distance_max_rate), 11},
      {"emission_distribution", offsetof(emb_emitter_properties, emission_distribution), 12},
      {"emission bits", offsetof(emb_emitter_properties, emission_bits), 15},
      {"roll_divisions", offsetof(emb_emitter_properties, roll_divisions), 17},
      {"roll bits", offsetof(emb_emitter_properties, roll_bits), 19},
      {"forces", offsetof(emb_emitter_properties, forces), 20},
      {"force count", offsetof(emb_emitter_properties, force_count), 196},
      {"force graph set", offsetof(emb_force, graph_set), 3},
      {"force origin", offsetof(emb_force, origin), 7},
      {"force axis", offsetof(emb_force, axis), 10},
      {"force strength", offsetof(emb_force, strength), 13},
      {"force delay", offsetof(emb_force, delay), 15},
      {"force noise algorithm", offsetof(emb_force, noise_algorithm), 16},
      {"force thickness", offsetof(emb_force, thickness), 17},
      {"force lobes", offsetof(emb_force, lobes), 20},
      {"force seed", offsetof(emb_force, seed), 21},
      {"emission_type", offsetof(emb_spawn_controls, emission_type), 2},
      {"grid_depth", offsetof(emb_spawn_controls, grid_depth), 5},
      {"image_hash", offsetof(emb_spawn_controls, image_hash), 8},
      {"spawn_amount", offsetof(emb_spawn_controls, spawn_amount), 10},
      {"single_decay_shape", offsetof(emb_spawn_controls, single_decay_shape), 15},
      {"paired_emitter_hash", offsetof(emb_spawn_controls, paired_emitter_hash), 16},
      {"layer", offsetof(emb_spawn_controls, layer), 18},
      {"noise_offset_variation", offsetof(emb_spawn_controls, noise_offset_variation), 22},
      {"spawn_map_hash", offsetof(emb_spawn_controls, spawn_map_hash), 24},
      {"spawn_map_source_hash", offsetof(emb_spawn_controls, spawn_map_source_hash), 26},
      {"spawn_map_source_frame", offsetof(emb_spawn_controls, spawn_map_source_frame), 28},
      {"spawn_map_channel", offsetof(emb_spawn_controls, spawn_map_channel), 31},
      {"ribbon_fixed_angle_normal_x", offsetof(emb_ribbon_properties, ribbon_fixed_angle_normal_x), 4},
      {"ribbon_shader_type", offsetof(emb_ribbon_properties, ribbon_shader_type), 7},
      {"ribbon_noise_algorithm", offsetof(emb_ribbon_properties, ribbon_noise_algorithm), 12},
      {"ribbon_lag_time", offsetof(emb_ribbon_properties, ribbon_lag_time), 14},
      {"colour ramp id", offsetof(emb_particle_properties, color_ramp_id), 2},
      {"shape index", offsetof(emb_particle_properties, shape_index), 4},
      {"particle extra words", offsetof(emb_particle_properties, extra), 5},
      {"sprite_data_frame_offset", offsetof(emb_sprite_data_settings, frame_offset), 5},
      {"sprite_data_flags", offsetof(emb_sprite_data_settings, flags), 8},
      {"sprite_data_playback_speed", offsetof(emb_sprite_data_settings, playback_speed), 13},
      {"sprite_data_recording_frame_rate", offsetof(emb_sprite_data_settings, recording_frame_rate), 14},
  };
  // For example, the roll bits are expected at word 19, which is byte offset 76.
  for (const FieldAt &f : fields) EXPECT_EQ(f.offset, size_t(f.word) * 4) << f.name;
}

// ---------------------------------------------------------------------------
// Defaults of every record kind

TEST_F(RecordsTest, FreshRecordsHoldTheirKindsDefaults) {
  // Each kind lives in its own array, and all of these are empty when the test starts, so the
  // first record of every kind must get index 0.
  const uint32_t ep = emb__allocate_emitter_properties(library);
  const uint32_t sc = emb__allocate_spawn_controls(library);
  const uint32_t rp = emb__allocate_ribbon_properties(library);
  const uint32_t pp = emb__allocate_particle_properties(library);
  emb_effect_descriptor *effect = Make(embDescriptorType_effect, "Fire");
  ASSERT_NE(effect, nullptr);
  // Unlike the plain allocations above, this call also stores the new index in the descriptor it
  // is given, which is checked below.
  const uint32_t sd = emb__add_sprite_data_settings(library, effect);
  ASSERT_EQ(ep, 0u);
  ASSERT_EQ(sc, 0u);
  ASSERT_EQ(rp, 0u);
  ASSERT_EQ(pp, 0u);
  ASSERT_EQ(sd, 0u);
  EXPECT_EQ(effect->sprite_data_settings, sd);

  // The counts cover each record up to its last checked word: 197 is 20 + 8 * 22 words of leading
  // fields and forces plus the force count. The empty map for particle properties means that all
  // eight of its words must be zero.
  ExpectWords(&library->emitter_properties.data[ep], 197, EmitterPropertiesDefaults(), "emitter properties");
  ExpectWords(&library->spawn_controls.data[sc], 32, kSpawnControlsDefaults, "spawn controls");
  ExpectWords(&library->ribbon_properties.data[rp], 16, kRibbonDefaults, "ribbon properties");
  ExpectWords(&library->particle_properties.data[pp], 8, {}, "particle properties");
  ExpectWords(&library->sprite_data_settings.data[sd], 15, kSpriteDataDefaults, "sprite-data settings");
  // The descriptor was made on its own and not added to the library's tree, so the test has to
  // free it.
  emb__free_effect_descriptor(effect);
}

TEST_F(RecordsTest, CamerasForEffectsAndHostsDifferOnlyInViewMode) {
  emb_effect_descriptor *effect = Make(embDescriptorType_effect, "Fire");
  ASSERT_NE(effect, nullptr);
  // The host camera is taken first so that both settings land in the same array, host at index 0
  // and effect at index 1. Only the effect's call links the camera to a descriptor.
  const uint32_t host = emb__allocate_preview_camera_settings(library);
  const uint32_t own = emb__add_effect_camera_settings(library, effect);
  ASSERT_EQ(host, 0u);
  ASSERT_EQ(own, 1u);
  EXPECT_EQ(effect->preview_camera, 1u);

  const emb_preview_camera_settings &c = library->preview_cameras.data[own];
  EXPECT_EQ(c.position_x, 0.0f);
  EXPECT_EQ(c.position_y, 3.5f);
  EXPECT_EQ(c.position_z, 7.5f);
  // The angles are compared as bit patterns, so a value that differs only in the last bit of
  // rounding fails here.
  EXPECT_EQ(std::bit_cast<uint32_t>(c.pitch), 0xBF060A92u);
  EXPECT_EQ(std::bit_cast<uint32_t>(c.yaw), 0xBFC90FDBu);
  EXPECT_EQ(std::bit_cast<uint32_t>(c.fov), 0x3F860A92u);
  EXPECT_EQ(c.floor_height, -10.0f);
  EXPECT_EQ(c.isometric_scale, 5.0f);
  EXPECT_EQ(c.isometric, 0u);
  EXPECT_EQ(c.hide_floor, 0u);
  EXPECT_EQ(c.view_mode, 1u);
  EXPECT_EQ(c.effect_z_offset, 5.0f);
  EXPECT_EQ(c.speed, 6.0f);
  EXPECT_EQ(c.attach_effect_to_camera, 0u);

  // Takes a byte copy of the effect's camera, changes its view mode to the host's value and
  // expects the result to equal the host's record. A new field that is set for only one of the two
  // callers therefore fails without needing a line of its own. Plain assignment would not do, as
  // it need not copy padding bytes.
  emb_preview_camera_settings as_host;
  std::memcpy(&as_host, &c, sizeof as_host);
  as_host.view_mode = 0;
  EXPECT_EQ(library->preview_cameras.data[host].view_mode, 0u);
  // Padding included: records are copied and compared as blocks.
  EXPECT_EQ(std::memcmp(&as_host, &library->preview_cameras.data[host], sizeof as_host), 0);
  emb__free_effect_descriptor(effect);
}

struct ForceDefaults {
  uint32_t kind;
  // Keys are word positions inside one emb_force, as in the layout table, so 13 is the strength.
  std::map<uint32_t, uint32_t> words;  // beyond kind, space 2 and the prepared flags
};

TEST(ForceDefaultsTest, EachKindGetsItsDefaults) {
  // Word 16 changes its meaning with the kind: kind 3 expects the bits of the float 5.0 there,
  // while kind 4 expects the integer 4. Kind 7 has an empty map, so it gets nothing beyond the
  // four words that all rows share.
  const ForceDefaults table[] = {
      {0, {{4, std::bit_cast<uint32_t>(1.0f)}, {13, std::bit_cast<uint32_t>(1.0f)}}},
      {1, {{13, std::bit_cast<uint32_t>(-1.0f)}, {14, std::bit_cast<uint32_t>(5.0f)}}},
      {2,
       {{11, std::bit_cast<uint32_t>(1.0f)},
        {13, std::bit_cast<uint32_t>(5.0f)},
        {14, std::bit_cast<uint32_t>(5.0f)},
        {19, std::bit_cast<uint32_t>(0.5f)},
        {20, 3u}}},
      {3,
       {{13, std::bit_cast<uint32_t>(10.0f)},
        {14, std::bit_cast<uint32_t>(5.0f)},
        {16, std::bit_cast<uint32_t>(5.0f)},
        {17, std::bit_cast<uint32_t>(1.0f)}}},
      {4, {{13, std::bit_cast<uint32_t>(1.0f)}, {16, 4u}}},
      {7, {}},
  };
  for (const ForceDefaults &row : table) {
    // Prepared as emb__add_force does: zeroed, enabled, no graph set yet.
    emb_force force;
    // The defaults function writes only some fields, so the rest must already be zero. Without the
    // memset, the words a kind does not set would hold stack garbage and the zero checks would
    // fail.
    std::memset(&force, 0, sizeof force);
    force.flags = 1;
    force.graph_set = 0xFFFFFFFFu;
    emb__apply_force_defaults(&force, row.kind);
    // Completes a copy of the row with the shared words. Kind and space are written by
    // emb__apply_force_defaults, while the flags at word 2 and the graph set at word 3 were put
    // there beforehand and must survive the call.
    std::map<uint32_t, uint32_t> words = row.words;
    words[0] = row.kind;
    words[1] = 2u;
    words[2] = 1u;
    words[3] = 0xFFFFFFFFu;
    // The temporary string lives until the end of this full expression, so the pointer from c_str
    // stays valid while ExpectWords runs.
    ExpectWords(&force, 22, words, ("force kind " + std::to_string(row.kind)).c_str());
  }
}

// The layout is a value from 0 to 2 kept shifted left by one inside emission_bits, sharing the
// word with bit 0, which belongs to something else and must not change.
TEST(EmissionLayoutTest, LayoutLivesInBitsOneAndTwo) {
  struct Row {
    uint32_t bits_before;
    uint32_t layout;
    uint32_t bits_after;
    uint32_t reads_as;
  };
  // Setting 1 on 0x5 clears bits 1 and 2, leaving 0x1, then sets bit 1, giving 0x3. Setting 2 on
  // 0x7 gives 0x1 and then 0x5. Layouts above 2 are stored as 0: 3 on 0x1 leaves 0x1, and 9 on 0x6
  // leaves 0x0.
  const Row rows[] = {
      {0x0, 1, 0x2, 1}, {0x0, 2, 0x4, 2}, {0x2, 0, 0x0, 0}, {0x3, 0, 0x1, 0},
      {0x5, 1, 0x3, 1}, {0x7, 2, 0x5, 2}, {0x1, 3, 0x1, 0}, {0x6, 9, 0x0, 0},
  };
  for (const Row &r : rows) {
    emb_emitter_properties p;
    emb__reset_emitter_properties(&p);
    p.emission_bits = r.bits_before;
    emb__set_emission_layout(&p, r.layout);
    EXPECT_EQ(p.emission_bits, r.bits_after) << "set " << r.layout << " on " << r.bits_before;
    EXPECT_EQ(emb__get_emission_layout(&p), r.reads_as) << "set " << r.layout << " on " << r.bits_before;
  }
  // Both bits set reads as a spiral.
  emb_emitter_properties p;
  emb__reset_emitter_properties(&p);
  // Written directly, because the setter replaces both bits and does not produce this pattern for
  // any layout in the table above.
  p.emission_bits = 0x6;
  EXPECT_EQ(emb__get_emission_layout(&p), 2u);
  // One then fan: bits 1 and 2 clear, bit 0 kept.
  p.emission_bits = 0x1;
  emb__set_emission_layout(&p, 1);
  emb__set_emission_layout(&p, 0);
  EXPECT_EQ(p.emission_bits, 0x1u);
}

// ---------------------------------------------------------------------------
// Free lists: last in, first out, reused slots equal fresh ones

// One record kind: how to take a slot, scribble over it, release it the way
// the library's release functions do, and read it as bytes.
struct RecordKind {
  const char *name;
  // The callbacks are plain function pointers, so the lambdas in kKinds may not capture anything
  // and are handed the library and the slot index instead.
  uint32_t (*allocate)(emb_effect_library *);
  void (*scribble)(emb_effect_library *, uint32_t);
  void (*release)(emb_effect_library *, uint32_t);
  // The pointer leads into the library's array, and growing that array may move it. Fetch it again
  // after an allocation instead of keeping it.
  const void *(*record)(emb_effect_library *, uint32_t);
  size_t bytes;
  // A pointer to member, so that the static table can name a free list before any library exists.
  // It is applied later as library->*kind.free_list.
  emb_vector<uint32_t> emb_effect_library::*free_list;
};

// Filling with 0xFF makes every index field read 0xFFFFFFFF, meaning no record. A release function
// then finds only the one index the caller sets afterwards, so a test can release a single record
// without building a descriptor.
emb_descriptor_core_values NoRecords() {
  emb_descriptor_core_values core;
  std::memset(&core, 0xFF, sizeof core);
  return core;
}

// Each row must scribble in a way that its own release function can cope with. Emitter properties
// need the most care because their forces refer to other records, while the other kinds can be
// overwritten completely.
const RecordKind kKinds[] = {
    {"emitter properties", emb__allocate_emitter_properties,
     [](emb_effect_library *l, uint32_t i) {
       // The reference stays valid during the graph set allocations below, since those grow a
       // different array.
       emb_emitter_properties &p = l->emitter_properties.data[i];
       std::memset(&p, 0x5A, sizeof p);
       p.force_count = 2;
       // The fill left 0x5A5A5A5A in every force's graph set, which is not an index into the
       // array. All eight are cleared before two real sets go in, to match the force count of 2,
       // so the release hands back exactly those two.
       for (emb_force &f : p.forces) f.graph_set = 0xFFFFFFFFu;
       p.forces[0].graph_set = emb__allocate_graph_set(l, embGraphSetKind_force);
       p.forces[1].graph_set = emb__allocate_graph_set(l, embGraphSetKind_force);
     },
     emb__free_emitter_properties,
     [](emb_effect_library *l, uint32_t i) -> const void * { return &l->emitter_properties.data[i]; },
     sizeof(emb_emitter_properties), &emb_effect_library::free_emitter_properties},
    {"spawn controls", emb__allocate_spawn_controls,
     [](emb_effect_library *l, uint32_t i) {
       std::memset(&l->spawn_controls.data[i], 0x5A, sizeof(emb_spawn_controls));
     },
     [](emb_effect_library *l, uint32_t i) {
       emb_descriptor_core_values core = NoRecords();
       core.spawn_controls_index = i;
       // The descriptor type tells the function how to read the indexes in the core, so each row
       // passes a type that owns the kind of record it releases.
       emb__release_property_records(l, embDescriptorType_effect, &core);
     },
     [](emb_effect_library *l, uint32_t i) -> const void * { return &l->spawn_controls.data[i]; },
     sizeof(emb_spawn_controls), &emb_effect_library::free_spawn_controls},
    {"ribbon properties", emb__allocate_ribbon_properties,
     [](emb_effect_library *l, uint32_t i) {
       std::memset(&l->ribbon_properties.data[i], 0x5A, sizeof(emb_ribbon_properties));
     },
     [](emb_effect_library *l, uint32_t i) {
       emb_descriptor_core_values core = NoRecords();
       core.properties_index = i;
       // The type matters most here: properties_index is also used for emitter properties, and the
       // ribbon emitter type is what directs it to the ribbon array.
       emb__release_property_records(l, embDescriptorType_ribbon_emitter, &core);
     },
     [](emb_effect_library *l, uint32_t i) -> const void * { return &l->ribbon_properties.data[i]; },
     sizeof(emb_ribbon_properties), &emb_effect_library::free_ribbon_properties},
    {"particle properties", emb__allocate_particle_properties,
     [](emb_effect_library *l, uint32_t i) {
       std::memset(&l->particle_properties.data[i], 0x5A, sizeof(emb_particle_properties));
     },
     [](emb_effect_library *l, uint32_t i) {
       emb_descriptor_core_values core = NoRecords();
       core.particle_properties_index = i;
       emb__release_property_records(l, embDescriptorType_emitter, &core);
     },
     [](emb_effect_library *l, uint32_t i) -> const void * { return &l->particle_properties.data[i]; },
     sizeof(emb_particle_properties), &emb_effect_library::free_particle_properties},
};

// All kinds run in the same library. That works because each has its own array and free list, so
// the indexes start at 0 again for every row.
TEST_F(RecordsTest, ReleasedSlotsComeBackLastInFirstOutAsFreshRecords) {
  for (const RecordKind &kind : kKinds) {
    SCOPED_TRACE(kind.name);
    uint32_t taken[4];
    for (uint32_t n = 0; n < 4; ++n) {
      taken[n] = kind.allocate(library);
      ASSERT_EQ(taken[n], n);
    }
    // Slot 3 is never scribbled on or released and serves as the model of a fresh record. Its
    // bytes are copied out because taking slot 4 later may move the array.
    std::vector<uint8_t> fresh(kind.bytes);
    std::memcpy(fresh.data(), kind.record(library, 3), kind.bytes);

    // Dirties the slots before they are released. Without this, a reused slot that was never reset
    // would still equal a fresh one and the comparison would prove nothing.
    for (uint32_t n = 0; n < 3; ++n) kind.scribble(library, n);
    // The order 0, 2, 1 is neither rising nor falling, so taking the lowest index first, the
    // highest first or the oldest first would each give a sequence other than 1, 2, 0.
    kind.release(library, 0);
    kind.release(library, 2);
    kind.release(library, 1);
    EXPECT_EQ((library->*kind.free_list).size, 3u);

    // Last released first: 1, then 2, then 0, then the array grows.
    const uint32_t expected[] = {1, 2, 0, 4};
    for (uint32_t want : expected) {
      const uint32_t index = kind.allocate(library);
      EXPECT_EQ(index, want);
      // After a wrong index, possibly EMB_NO_INDEX, the slot is not read, as it could lie outside
      // the array.
      if (index == want) {
        EXPECT_EQ(std::memcmp(kind.record(library, index), fresh.data(), kind.bytes), 0) << "slot " << index;
      }
    }
    EXPECT_EQ((library->*kind.free_list).size, 0u);
  }
  // The scribbled forces' graph sets went back to their free list with the
  // emitter properties.
  EXPECT_EQ(library->free_graph_sets.size, 6u);
}

TEST_F(RecordsTest, IndexesNoLongerInTheArrayAreDroppedFromFreeLists) {
  ASSERT_EQ(emb__allocate_spawn_controls(library), 0u);
  // The list now holds 0 and then 40 while the array has one record. The next allocation meets 40
  // first, drops it and goes on to 0, which leaves the list empty, so the one after that has to
  // append index 1.
  ASSERT_NE(library->free_spawn_controls.push_back(0), nullptr);
  ASSERT_NE(library->free_spawn_controls.push_back(40), nullptr);  // stale: past the array
  EXPECT_EQ(emb__allocate_spawn_controls(library), 0u);
  EXPECT_EQ(library->free_spawn_controls.size, 0u);
  EXPECT_EQ(emb__allocate_spawn_controls(library), 1u);

  // Here the stale index is the only entry and the path array is empty. The allocation must fall
  // through to appending at 0 instead of failing.
  ASSERT_NE(library->free_emitter_paths.push_back(9), nullptr);
  EXPECT_EQ(emb__allocate_emitter_path(library), 0u);
  EXPECT_EQ(library->free_emitter_paths.size, 0u);
}

TEST_F(RecordsTest, DescriptorRecordsFreedWithTheTreeAreReusedInOrder) {
  emb_effect_descriptor *effect = AddRoot(library, embDescriptorType_effect, "Fire");
  emb_effect_descriptor *first = AddChild(effect, embDescriptorType_emitter, "Smoke");
  emb_effect_descriptor *second = AddChild(effect, embDescriptorType_emitter, "Sparks");
  // Gives both emitters a full set of records, so the first holds index 0 in each array and the
  // second index 1.
  for (emb_effect_descriptor *e : {first, second}) {
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    e->core.path_index = emb__add_emitter_path(library);
    // Both values differ from the defaults of 1 and 0, so the checks after reuse can tell a reset
    // record from one that was left as it was.
    library->spawn_controls.data[e->core.spawn_controls_index].spawn_amount = 250;
    library->emitter_properties.data[e->core.properties_index].end_behaviour = 2;
  }
  const uint32_t first_controls = first->core.spawn_controls_index;

  // Take the first emitter out of the tree and free it with its records.
  effect->children.erase(0);
  // Erasing the child shifts the second emitter down a place, so the positions kept in the tree
  // must be brought up to date. Erasing only detaches the first emitter, which is why it is freed
  // separately.
  emb__reindex_children(effect);
  emb__free_effect_descriptor(first);

  const uint32_t controls = emb__allocate_spawn_controls(library);
  EXPECT_EQ(controls, first_controls);
  EXPECT_EQ(library->spawn_controls.data[controls].spawn_amount, 1);
  const uint32_t properties = emb__allocate_emitter_properties(library);
  EXPECT_EQ(properties, 0u);
  EXPECT_EQ(library->emitter_properties.data[properties].end_behaviour, 0u);
  const uint32_t set = emb__allocate_graph_set(library, embGraphSetKind_emitter);
  EXPECT_EQ(set, 0u);
  // Takes a bare path rather than one from emb__add_emitter_path, so the missing nodes show that
  // the old ones were cleared. The generation is 1 because the slot has been released once.
  const uint32_t path = emb__allocate_emitter_path(library);
  EXPECT_EQ(path, 0u);
  EXPECT_EQ(library->emitter_paths.at(path)->generation, 1u);
  EXPECT_EQ(library->emitter_paths.at(path)->nodes.size, 0u);

  // Nothing the tree handed back is left over, nothing was appended.
  EXPECT_EQ(library->free_spawn_controls.size, 0u);
  EXPECT_EQ(library->free_emitter_properties.size, 0u);
  EXPECT_EQ(library->free_graph_sets.size, 0u);
  EXPECT_EQ(library->free_emitter_paths.size, 0u);
  EXPECT_EQ(library->spawn_controls.size, 2u);
  EXPECT_EQ(library->emitter_properties.size, 2u);
  EXPECT_EQ(library->graph_sets.size, 2u);
  EXPECT_EQ(library->emitter_paths.size, 2u);
  // The particle properties were released with the emitter too, but nothing above took them again,
  // so this list alone still holds its one entry.
  EXPECT_EQ(library->free_particle_properties.size, 1u);
}

// ---------------------------------------------------------------------------
// Properties version

TEST_F(RecordsTest, PropertiesVersionAdvancesWithEveryParticlePropertiesRecord) {
  // The checks are relative to the value found at the start, so they do not depend on what setting
  // up the library does to the counter.
  const int32_t start = library->properties_version;
  ASSERT_EQ(emb__allocate_particle_properties(library), 0u);
  EXPECT_EQ(library->properties_version, start + 1);
  ASSERT_EQ(emb__allocate_particle_properties(library), 1u);
  EXPECT_EQ(library->properties_version, start + 2);

  // Other record kinds leave it alone.
  emb__allocate_emitter_properties(library);
  emb__allocate_spawn_controls(library);
  emb__allocate_ribbon_properties(library);
  emb__allocate_graph_set(library, embGraphSetKind_emitter);
  emb__add_emitter_path(library);
  EXPECT_EQ(library->properties_version, start + 2);

  // A reused slot counts as a change too.
  emb_descriptor_core_values core = NoRecords();
  core.particle_properties_index = 0;
  emb__release_property_records(library, embDescriptorType_emitter, &core);
  ASSERT_EQ(emb__allocate_particle_properties(library), 0u);
  // Only one step above the last check: the release did not advance the counter, the allocation
  // did.
  EXPECT_EQ(library->properties_version, start + 3);

  // The counter wraps instead of overflowing.
  library->properties_version = INT32_MAX;
  emb__allocate_particle_properties(library);
  // Adding 1 to INT32_MAX as a signed int would be undefined behaviour, so the increment must give
  // the wrapped value INT32_MIN by other means, such as unsigned arithmetic.
  EXPECT_EQ(library->properties_version, INT32_MIN);
}

// ---------------------------------------------------------------------------
// Graph sets

TEST_F(RecordsTest, GraphSetsTakeTheirKindsGraphCountEmpty) {
  struct Row {
    uint32_t kind;
    uint32_t graphs;
    uint32_t bucket_size;
  };
  // Each row gives the kind, the number of graphs it is created with and the bucket size of their
  // node lists. Kinds 3 and 6 are left out here and are checked at the end as refused.
  const Row rows[] = {{0, 17, 8}, {1, 58, 8}, {2, 41, 8}, {4, 1, 2}, {5, 6, 8}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.kind);
    const uint32_t index = emb__allocate_graph_set(library, r.kind);
    ASSERT_NE(index, EMB_NO_INDEX);
    const emb_graph_set &set = library->graph_sets.data[index];
    EXPECT_EQ(set.owner_kind, r.kind);
    EXPECT_EQ(set.graphs.size, r.graphs);
    EXPECT_EQ(set.graphs.alignment, 16u);
    // The recorded alignment alone would not show that the storage honours it, so the address is
    // checked as well.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(set.graphs.data) % 16, 0u);
    EXPECT_EQ(set.color_interpolation_mode, 0u);
    EXPECT_EQ(set.color_ramp_id, 0);
    for (const emb_graph &g : set.graphs) {
      EXPECT_EQ(g.nodes.bucket_size, r.bucket_size);
      EXPECT_EQ(g.nodes.size, 0u);
      EXPECT_EQ(g.type, 0u);
      EXPECT_EQ(g.value_range_class, 0u);
    }
  }
  const uint32_t transform = emb__add_transform_graphs(library);
  ASSERT_NE(transform, EMB_NO_INDEX);
  EXPECT_EQ(library->graph_sets.data[transform].owner_kind, 5u);
  EXPECT_EQ(library->graph_sets.data[transform].graphs.size, 6u);

  // Kinds without a layout are refused.
  const uint32_t count = library->graph_sets.size;
  EXPECT_EQ(emb__allocate_graph_set(library, 3), EMB_NO_INDEX);
  EXPECT_EQ(emb__allocate_graph_set(library, 6), EMB_NO_INDEX);
  EXPECT_EQ(library->graph_sets.size, count);
}

TEST_F(RecordsTest, ReusedGraphSetEqualsAFreshSetOfTheNewKind) {
  // The set is freed as one kind and taken again as another, so its graphs must be built anew:
  // graph 31 is used below, whereas a force set has a single graph.
  const uint32_t emitter = emb__allocate_graph_set(library, embGraphSetKind_emitter);
  emb_graph_set &used = library->graph_sets.data[emitter];
  used.color_interpolation_mode = 1;
  used.settings_word = 7;
  used.color_ramp_id = int32_t(0x80010002u);  // an owned ramp
  emb_graph_node node = {};
  node.value = 3.0f;
  // Gives one graph a node and thus storage of its own, which must not show up in the set after it
  // is reused.
  ASSERT_NE(used.graphs.data[31].nodes.push_back(node), nullptr);
  used.graphs.data[31].type = 48;
  emb__free_graph_set(library, emitter);

  const uint32_t reused = emb__allocate_graph_set(library, embGraphSetKind_force);
  ASSERT_EQ(reused, emitter);
  const uint32_t fresh = emb__allocate_graph_set(library, embGraphSetKind_force);
  ASSERT_EQ(fresh, 1u);
  // Both references are taken after the second allocation, since growing the array may move the
  // sets. The sets are compared field by field because each has its own graph storage, so the data
  // pointers differ.
  const emb_graph_set &a = library->graph_sets.data[reused];
  const emb_graph_set &b = library->graph_sets.data[fresh];
  EXPECT_EQ(a.owner_kind, b.owner_kind);
  EXPECT_EQ(a.color_interpolation_mode, b.color_interpolation_mode);
  EXPECT_EQ(a.settings_word, b.settings_word);
  EXPECT_EQ(a.color_ramp_id, b.color_ramp_id);
  EXPECT_EQ(a.graphs.size, b.graphs.size);
  EXPECT_EQ(a.graphs.alignment, b.graphs.alignment);
  ASSERT_EQ(a.graphs.size, 1u);
  // A block comparison works for the graph itself because both node lists are empty. Lists with
  // storage would differ in their pointers.
  EXPECT_EQ(std::memcmp(&a.graphs.data[0], &b.graphs.data[0], sizeof(emb_graph)), 0);
  EXPECT_EQ(a.graphs.data[0].nodes.bucket_size, 2u);
}

// ---------------------------------------------------------------------------
// Emitter paths

TEST_F(RecordsTest, NewPathHoldsTheBuiltInLine) {
  const uint32_t index = emb__add_emitter_path(library);
  ASSERT_EQ(index, 0u);
  const emb_emitter_path *path = library->emitter_paths.at(index);
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->nodes.size, 32u);
  EXPECT_GE(path->nodes.capacity, 32u);
  // The nodes form a straight line along y with a spacing of 0.25, from 0 to 31 * 0.25 = 7.75.
  // Multiples of 0.25 are exact in a float, so plain equality is enough.
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(path->nodes.data[i].x, 0.0f);
    EXPECT_EQ(path->nodes.data[i].y, 0.25f * float(i));
    EXPECT_EQ(path->nodes.data[i].z, 0.0f);
  }
  EXPECT_EQ(path->nodes.data[31].y, 7.75f);
  EXPECT_EQ(path->node_count, 32);
  EXPECT_EQ(path->node_count_2, 32u);
  EXPECT_EQ(path->maximum_active_paths, 1u);
  EXPECT_EQ(path->maximum_path_cycles, 1u);
  EXPECT_EQ(path->rotation_divisions, 12u);
  EXPECT_EQ(path->flags, 0u);
  EXPECT_EQ(path->rotation_range, 0.0f);
  EXPECT_EQ(path->extrusion_type, 0);
  // A new path has its nodes but no derived data yet: the length is zero, the length table is
  // empty and the sampling points have no storage.
  EXPECT_EQ(path->length, 0.0f);
  EXPECT_EQ(path->length_table.size, 0u);
  EXPECT_EQ(path->points.data, nullptr);
  EXPECT_EQ(path->points.block, 4u);
  EXPECT_EQ(path->points.alignment, 4u);
  EXPECT_EQ(path->generation, 0u);
}

TEST_F(RecordsTest, ReusedPathIsBlankButCountsItsGeneration) {
  const uint32_t index = AddPath(library, 8);  // built sampling points and length table
  emb_emitter_path *path = library->emitter_paths.at(index);
  path->flags = 0x12;
  path->extrusion_type = 1;
  path->handle_x = 2.0f;
  emb__free_emitter_path(library, index);
  // Last in, first out means the inner call gets the same slot back, so this line releases it a
  // second time. The counter has to survive the reset in between to reach 2.
  emb__free_emitter_path(library, emb__allocate_emitter_path(library));  // generation 2

  ASSERT_EQ(emb__allocate_emitter_path(library), index);
  const uint32_t fresh = emb__allocate_emitter_path(library);
  ASSERT_EQ(fresh, 1u);
  emb_emitter_path *a = library->emitter_paths.at(index);
  emb_emitter_path *b = library->emitter_paths.at(fresh);
  EXPECT_EQ(a->generation, 2u);
  EXPECT_EQ(b->generation, 0u);
  EXPECT_EQ(a->rebuild, 0u);
  emb_emitter_path compare;
  std::memcpy(static_cast<void *>(&compare), a, sizeof compare);
  // The generation is the one field allowed to differ, so it is evened out before the comparison.
  // Everything else must match a new slot byte for byte, including list pointers, so a reused path
  // may not hold on to its old storage.
  compare.generation = b->generation;
  EXPECT_EQ(std::memcmp(&compare, b, sizeof compare), 0);
}

TEST_F(RecordsTest, EnsurePathCreatesOneWithoutNodesOnlyWhenMissing) {
  emb_effect_descriptor *effect = AddRoot(library, embDescriptorType_effect, "Fire");
  emb_effect_descriptor *emitter = AddChild(effect, embDescriptorType_emitter, "Smoke");
  const uint32_t index = emb__ensure_emitter_path(emitter);
  ASSERT_NE(index, EMB_NO_INDEX);
  EXPECT_EQ(emitter->core.path_index, index);
  const emb_emitter_path *path = library->emitter_paths.at(index);
  ASSERT_NE(path, nullptr);
  // This is where it differs from emb__add_emitter_path, which fills in 32 nodes. The other
  // defaults checked here are the same for both.
  EXPECT_EQ(path->nodes.size, 0u);
  EXPECT_EQ(path->node_count, 0);
  EXPECT_EQ(path->maximum_active_paths, 1u);
  EXPECT_EQ(path->maximum_path_cycles, 1u);
  EXPECT_EQ(path->rotation_divisions, 12u);

  // The second call finds the index stored in the descriptor and returns it. The array size shows
  // that no extra path was added along the way.
  EXPECT_EQ(emb__ensure_emitter_path(emitter), index);
  EXPECT_EQ(library->emitter_paths.size, 1u);

  // A detached descriptor has no library to hold a path.
  emb_effect_descriptor *detached = Make(embDescriptorType_emitter, "Loose");
  EXPECT_EQ(emb__ensure_emitter_path(detached), EMB_NO_INDEX);
  EXPECT_EQ(detached->core.path_index, EMB_NO_INDEX);
  emb__free_effect_descriptor(detached);
}

// ---------------------------------------------------------------------------
// Running out of memory

TEST_F(RecordsTest, FailedAllocationsLeaveTheArraysAsTheyWere) {
  emb_effect_descriptor *effect = AddRoot(library, embDescriptorType_effect, "Fire");
  // Released slots to reuse; every other array is empty and must grow.
  const uint32_t spare_properties = emb__allocate_emitter_properties(library);
  emb__free_emitter_properties(library, spare_properties);
  const uint32_t spare_set = emb__allocate_graph_set(library, embGraphSetKind_effect);
  emb__free_graph_set(library, spare_set);
  // The sizes are noted before memory runs out, so the checks hold whatever the setup above has
  // already put into these arrays.
  const uint32_t cameras = library->preview_cameras.size;
  const uint32_t settings = library->sprite_data_settings.size;
  const uint32_t paths = library->emitter_paths.size;
  const uint32_t sets = library->graph_sets.size;
  const uint32_t preview = effect->preview_camera;

  // From here until ReleasePools, a call that needs new memory must fail and return EMB_NO_INDEX.
  // The spares have to be set up before this point.
  RuntimeTest::ExhaustPools();
  EXPECT_EQ(emb__allocate_spawn_controls(library), EMB_NO_INDEX);
  EXPECT_EQ(library->spawn_controls.size, 0u);
  EXPECT_EQ(emb__add_emitter_path(library), EMB_NO_INDEX);
  EXPECT_EQ(emb__allocate_emitter_path(library), EMB_NO_INDEX);
  EXPECT_EQ(library->emitter_paths.size, paths);
  EXPECT_EQ(emb__add_effect_camera_settings(library, effect), EMB_NO_INDEX);
  // The descriptor must keep its old camera index when the call fails. Storing the result without
  // checking it would lose the link to a camera that still exists.
  EXPECT_EQ(effect->preview_camera, preview);
  EXPECT_EQ(library->preview_cameras.size, cameras);
  EXPECT_EQ(emb__add_sprite_data_settings(library, effect), EMB_NO_INDEX);
  EXPECT_EQ(library->sprite_data_settings.size, settings);

  // A released graph set needs new graph storage: the index stays free.
  EXPECT_EQ(emb__allocate_graph_set(library, embGraphSetKind_emitter), EMB_NO_INDEX);
  EXPECT_EQ(library->graph_sets.size, sets);
  // An ASSERT, because the next line reads element 0 of the list. If the failed call had taken the
  // index off without putting it back, the slot would be lost for good.
  ASSERT_EQ(library->free_graph_sets.size, 1u);
  EXPECT_EQ(library->free_graph_sets.data[0], spare_set);

  // Reusing a plain record needs no memory.
  EXPECT_EQ(emb__allocate_emitter_properties(library), spare_properties);
  RuntimeTest::ReleasePools();

  // The retry gets the very slot whose reuse failed before, and the appended records land at the
  // sizes noted earlier, so the failed calls left no gaps.
  EXPECT_EQ(emb__allocate_graph_set(library, embGraphSetKind_emitter), spare_set);
  EXPECT_EQ(emb__allocate_spawn_controls(library), 0u);
  EXPECT_EQ(emb__add_emitter_path(library), paths);
}

// Every call must return EMB_NO_INDEX without touching the pointer. The last one takes a
// descriptor rather than a library, so there the descriptor itself is null, unlike the detached
// one checked earlier.
TEST_F(RecordsTest, NullLibraryIsRefused) {
  EXPECT_EQ(emb__allocate_emitter_properties(nullptr), EMB_NO_INDEX);
  EXPECT_EQ(emb__allocate_spawn_controls(nullptr), EMB_NO_INDEX);
  EXPECT_EQ(emb__allocate_ribbon_properties(nullptr), EMB_NO_INDEX);
  EXPECT_EQ(emb__allocate_particle_properties(nullptr), EMB_NO_INDEX);
  EXPECT_EQ(emb__allocate_graph_set(nullptr, 0), EMB_NO_INDEX);
  EXPECT_EQ(emb__add_emitter_path(nullptr), EMB_NO_INDEX);
  EXPECT_EQ(emb__allocate_preview_camera_settings(nullptr), EMB_NO_INDEX);
  EXPECT_EQ(emb__ensure_emitter_path(nullptr), EMB_NO_INDEX);
}

}  // namespace
