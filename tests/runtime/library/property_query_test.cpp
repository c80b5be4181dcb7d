// Property query by key: which descriptor kinds answer which keys, the value
// and its type for each source record, the text forms, the error message,
// the way back through the line setters, and the small accessors (root
// effect, spawn maps, ribbon segment multiplier).
#include "runtime/library/library_fixture.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"

namespace {

// The keys of each group, as the property table lists them.
const std::vector<std::string> kNameKeys = {"name"};
// Effects, emitters and ribbons share these keys, folders don't. The values sit in the descriptor
// itself, so they need no extra record, with one exception: color_interpolation_mode is kept in
// the graph set, and a descriptor without a valid graph_set_index doesn't answer it.
const std::vector<std::string> kDescriptorKeys = {"sort_passes",
                                                  "warmup_time",
                                                  "noise_base_offset_range",
                                                  "emitter_handle_x",
                                                  "emitter_handle_y",
                                                  "emitter_handle_z",
                                                  "delay_spawning",
                                                  "loop_length",
                                                  "image_end_frame",
                                                  "color_interpolation_mode",
                                                  "global_uniform_size",
                                                  "draw_order_by_age",
                                                  "draw_order_by_depth",
                                                  "guaranteed_draw_order",
                                                  "include_in_sprite_data_export",
                                                  "user_spawn_locations",
                                                  "random_color",
                                                  "exclude_from_global_hue",
                                                  "relative_position",
                                                  "hidden",
                                                  "single",
                                                  "spawn_on_grid",
                                                  "grid_spawn_clockwise",
                                                  "fill_area",
                                                  "grid_spawn_random",
                                                  "uniform_distribution",
                                                  "emitter_handle_auto_center",
                                                  "image_reverse_animation",
                                                  "image_play_once",
                                                  "image_animate",
                                                  "image_random_start_frame",
                                                  "spawn_location_source",
                                                  "use_color_hint",
                                                  "run_on_gpu",
                                                  "relative_angle",
                                                  "match_amount_to_grid_points",
                                                  "wrap_single_sprite",
                                                  "area_open_ends",
                                                  "edge_traversal",
                                                  "base_uniform_size",
                                                  "lifetime_uniform_size",
                                                  "use_spawn_ratio",
                                                  "alt_velocity_lifetime_sampling",
                                                  "alt_color_lifetime_sampling",
                                                  "alt_size_lifetime_sampling",
                                                  "use_path_as_trajectory",
                                                  "orient_to_camera",
                                                  "static_ribbon",
                                                  "ribbon_path_morph",
                                                  "ribbon_noise",
                                                  "ribbon_lag",
                                                  "ribbon_orient_to_surface_normal"};
// These are read through core.spawn_controls_index, so an emitter or ribbon that has no valid
// index there stops answering them while its descriptor keys still work. An effect never answers
// them.
const std::vector<std::string> kSpawnKeys = {"spawn_amount",
                                             "spawn_amount_variation",
                                             "layer",
                                             "single_shot_limit",
                                             "single_decay_amount",
                                             "single_decay_time",
                                             "single_decay_shape",
                                             "emission_type",
                                             "grid_rows",
                                             "grid_columns",
                                             "grid_depth",
                                             "base_noise_step_x",
                                             "base_noise_step_y",
                                             "base_noise_step_z",
                                             "noise_offset_variation",
                                             "image_start_frame",
                                             "image_frame_rate",
                                             "image_hash",
                                             "spawn_map_hash",
                                             "spawn_map_source_hash",
                                             "spawn_map_source_frame",
                                             "spawn_map_resolution",
                                             "spawn_map_threshold",
                                             "spawn_map_channel",
                                             "paired_emitter_hash"};
// Several of these keys are views of one packed word rather than fields of their own:
// emission_layout, emission_ring and emission_steps_restart all come out of emission_bits in the
// emitter's properties record.
const std::vector<std::string> kEmitterKeys = {"emission_divisions",
                                               "roll_divisions",
                                               "vector_align_type",
                                               "angle_setting",
                                               "emission_direction",
                                               "noise_algorithm",
                                               "end_behaviour",
                                               "emission_distribution",
                                               "emission_layout",
                                               "roll_distribution",
                                               "drag_half_life",
                                               "noise_speed_bias",
                                               "spawn_impulse",
                                               "spawn_impulse_variation",
                                               "spawn_distance_spacing",
                                               "spawn_distance_max_rate",
                                               "drag_variation",
                                               "emission_jitter",
                                               "roll_jitter",
                                               "emission_steps_restart",
                                               "emission_ring",
                                               "roll_steps_restart",
                                               "angle_offset",
                                               "angle_offset_pitch",
                                               "angle_offset_yaw"};
// Kept apart from the emitter keys because they depend on a different index,
// core.particle_properties_index. An emitter can have one of the two records without the other.
const std::vector<std::string> kParticleKeys = {"billboard_option", "image_handle_x", "image_handle_y"};
// Emitters and ribbons both use core.properties_index, but for a ribbon it counts into
// ribbon_properties and for an emitter into emitter_properties. The descriptor kind therefore has
// to be checked before the index is used, or one kind would read the other's record.
const std::vector<std::string> kRibbonKeys = {
    "ribbon_segment_count",        "ribbon_shader_type",          "ribbon_noise_algorithm",
    "ribbon_noise_octaves",        "ribbon_noise_frequency",      "ribbon_noise_speed",
    "ribbon_noise_phase_range",    "ribbon_noise_lock_rate",      "ribbon_lag_time",
    "ribbon_fixed_angle_normal_x", "ribbon_fixed_angle_normal_y", "ribbon_fixed_angle_normal_z"};
// Both spawning kinds can own a path, found through core.path_index. path_mode_origin and
// path_mode_node are single bits of the path's flags word.
const std::vector<std::string> kPathKeys = {"maximum_active_paths",
                                            "maximum_path_cycles",
                                            "path_node_count",
                                            "path_rotation_divisions",
                                            "path_extrusion_type",
                                            "path_rotation_distribution",
                                            "path_rotation_range",
                                            "path_rotation_pitch",
                                            "path_rotation_yaw",
                                            "path_rotation_lifetime",
                                            "path_rotation_stagger",
                                            "path_rotation_jitter",
                                            "path_handle_x",
                                            "path_handle_y",
                                            "path_handle_z",
                                            "path_mode_origin",
                                            "path_mode_node",
                                            "path_rotation_range_yaw_only",
                                            "path_rotation_steps_restart",
                                            "path_reverse_direction"};
const std::vector<std::string> kSpriteDataKeys = {"sprite_data_flags",
                                                  "sprite_data_seed",
                                                  "sprite_data_frame_offset",
                                                  "sprite_data_frames",
                                                  "sprite_data_extra_frames_count",
                                                  "sprite_data_playback_speed",
                                                  "sprite_data_recording_frame_rate"};
// Camera and sprite data settings hang on the effect, not on its emitters, even though an emitter
// descriptor has a camera index field as well.
const std::vector<std::string> kCameraKeys = {"preview_camera_position_x",   "preview_camera_position_y",
                                              "preview_camera_position_z",   "preview_camera_pitch",
                                              "preview_camera_yaw",          "preview_camera_fov",
                                              "preview_camera_floor_height", "preview_camera_isometric_scale",
                                              "preview_effect_z_offset",     "preview_camera_speed",
                                              "preview_camera_view_mode",    "preview_attach_effect_to_camera",
                                              "preview_camera_hide_floor",   "preview_camera_isometric"};

// Failure messages print the kind as its number: 0 effect, 1 emitter, 2 ribbon, 3 folder.
enum Kind { kEffect, kEmitter, kRibbon, kFolder };
using Kinds = std::set<Kind>;

// Supplies descriptors whose records are really allocated in the library, so that a refused key
// means the query refused it and not that the record was absent. Tests that need a gap build it on
// purpose with plain AddChild, which attaches none of the records made here.
class PropertyQueryTest : public WithLibrary<LibraryTest> {
 protected:
  // Without a parent the effect becomes a root of the library; with one it is added below it,
  // which may be a folder.
  emb_effect_descriptor *NewEffect(emb_effect_descriptor *parent = nullptr, const char *name = "Effect") {
    emb_effect_descriptor *e =
        parent ? AddChild(parent, embDescriptorType_effect, name) : AddRoot(library, embDescriptorType_effect, name);
    // The set is allocated and its index stored before the graphs are initialised, because the
    // init call is handed just the descriptor. The emitter and ribbon builders keep the same
    // order.
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_effect);
    EXPECT_TRUE(emb__init_effect_graphs(e, false));
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    // Unlike the indexes above, these two results are compared but not stored here. Later tests
    // find the records through effect->sprite_data_settings and effect->preview_camera, so setting
    // those fields is left to the calls.
    EXPECT_NE(emb__add_sprite_data_settings(library, e), EMB_NO_INDEX);
    EXPECT_NE(emb__add_effect_camera_settings(library, e), EMB_NO_INDEX);
    return e;
  }
  // Fills the five indexes an emitter's keys are read through: properties, spawn controls,
  // particle properties, graph set and path. Leaving one out would make that key group go
  // unanswered in the tests that loop over kinds.
  emb_effect_descriptor *NewEmitter(emb_effect_descriptor *effect) {
    emb_effect_descriptor *e = AddChild(effect, embDescriptorType_emitter, "Emitter");
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
    EXPECT_TRUE(emb__init_emitter_graphs(e, false));
    e->core.path_index = emb__add_emitter_path(library);
    return e;
  }
  // A ribbon gets no particle properties, and its particle_properties_index is deliberately not
  // touched: it keeps the starting value 0, which is a real record number once an emitter exists.
  // MissingRecordsAreNotAnswered relies on that.
  emb_effect_descriptor *NewRibbon(emb_effect_descriptor *effect) {
    emb_effect_descriptor *r = AddChild(effect, embDescriptorType_ribbon_emitter, "Ribbon");
    r->core.properties_index = emb__allocate_ribbon_properties(library);
    r->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    r->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_ribbon_emitter);
    EXPECT_TRUE(emb__init_ribbon_graphs(r, false));
    r->core.path_index = emb__add_emitter_path(library);
    return r;
  }

  // One descriptor of each kind with every record it can own.
  void BuildAll() {
    // The folder gets no records, and name is the one key it is expected to answer. The effect has
    // to exist before the emitter and ribbon, which are added as its children.
    folder = AddRoot(library, embDescriptorType_folder, "Folder");
    effect = NewEffect();
    emitter = NewEmitter(effect);
    ribbon = NewRibbon(effect);
  }
  // Usable after BuildAll; before it the four pointers are still null.
  emb_effect_descriptor *Of(Kind kind) {
    switch (kind) {
      case kEffect: return effect;
      case kEmitter: return emitter;
      case kRibbon: return ribbon;
      default: return folder;
    }
  }

  // Returns a copy, so the result outlives the local buffer. An unanswered key gives "" and also
  // leaves an error message behind, so a test that ends by expecting no messages may call this
  // just for keys the descriptor answers.
  std::string Text(const emb_effect_descriptor *d, const char *key) {
    emb_str256 text;
    emb__get_property_text(&text, d, key);
    return text.c_str();
  }

  // Null until BuildAll runs. GoogleTest creates a new fixture object for each test, so nothing
  // carries over from one test to the next.
  emb_effect_descriptor *folder = nullptr, *effect = nullptr, *emitter = nullptr, *ribbon = nullptr;
};

// ---------------------------------------------------------------------------
// Keys and kinds

TEST_F(PropertyQueryTest, EveryKeyIsTypedAsTheKeyTypeMapTypesIt) {
  // Two tables describe a key's type: the one used to parse lines and the one used to answer
  // queries. This test walks the query's keys and fails if the two disagree, if a key is listed
  // twice, or if a key is missing from the key type map.
  BuildAll();
  const emb_key_type_map *types = emb__library_key_types();
  ASSERT_NE(types, nullptr);
  std::set<std::string> seen;
  for (uint32_t n = 0; n < emb_property_query_key_count; ++n) {
    const char *key = emb__get_property_query_key(n);
    ASSERT_NE(key, nullptr) << n;
    // insert() reports false in .second when the key is already in the set, which is how a
    // duplicate shows up.
    EXPECT_TRUE(seen.insert(key).second) << "twice: " << key;
    uint32_t type = 0;
    ASSERT_TRUE(emb__find_key_type(types, key, &type)) << key;
    bool answered = false;
    // The folder is left out because it could add nothing: name, the key it answers, is also
    // answered by the other three.
    for (Kind kind : {kEffect, kEmitter, kRibbon}) {
      emb_property_value value = {};
      // A refusal is normal here, since most groups belong to some kinds and not others. The
      // answered flag makes sure that at least one kind accepted the key; without it a key that
      // nobody answers would pass unnoticed.
      if (!emb__descriptor_property(Of(kind), key, &value)) continue;
      answered = true;
      EXPECT_EQ(value.type, type) << key;
    }
    EXPECT_TRUE(answered) << key;
  }
  // The count itself is the first index out of range and must give null instead of reading past
  // the table.
  EXPECT_EQ(emb__get_property_query_key(emb_property_query_key_count), nullptr);
}

TEST_F(PropertyQueryTest, EachKeyAnswersForExactlyItsDescriptorKinds) {
  BuildAll();
  // The expected matrix of key groups against kinds. A new query key has to be added to one of the
  // lists above, or the set comparison after the loop fails.
  const struct {
    const std::vector<std::string> *keys;
    Kinds kinds;
  } groups[] = {
      {&kNameKeys, {kEffect, kEmitter, kRibbon, kFolder}},
      {&kDescriptorKeys, {kEffect, kEmitter, kRibbon}},
      {&kSpawnKeys, {kEmitter, kRibbon}},
      {&kEmitterKeys, {kEmitter}},
      {&kParticleKeys, {kEmitter}},
      {&kRibbonKeys, {kRibbon}},
      {&kPathKeys, {kEmitter, kRibbon}},
      {&kSpriteDataKeys, {kEffect}},
      {&kCameraKeys, {kEffect}},
  };
  std::set<std::string> listed;
  for (const auto &group : groups) {
    for (const std::string &key : *group.keys) {
      listed.insert(key);
      for (Kind kind : {kEffect, kEmitter, kRibbon, kFolder}) {
        emb_property_value value = {};
        // count() is 1 or 0 for a set, so the comparison checks both directions. For spawn_amount
        // the ribbon must answer and the effect must refuse; a wrong yes fails just like a wrong
        // no.
        EXPECT_EQ(emb__descriptor_property(Of(kind), key.c_str(), &value), group.kinds.count(kind) == 1)
            << key << " on kind " << kind;
      }
    }
  }
  // The groups list exactly the query's keys.
  std::set<std::string> queried;
  for (uint32_t n = 0; n < emb_property_query_key_count; ++n) queried.insert(emb__get_property_query_key(n));
  EXPECT_EQ(listed, queried);
  // Equal sets alone would hide a key that the query table lists twice, because a set drops the
  // repeat. Comparing the size with the table's count catches it. The lists add up to 1 + 52 + 25
  // + 25 + 3 + 12 + 20 + 7 + 14 = 159 keys.
  EXPECT_EQ(listed.size(), size_t(emb_property_query_key_count));

  // Vocabulary keys outside the table are never answered, and keys compare
  // exactly.
  for (const char *key : {"blend_mode", "base_life", "transform_roll", "spawn_rate_over_distance", "sampling_type",
                          "easing_type", "version", "path_hash", "frames", "Name", "name ", "", "NAME"}) {
    // The folder takes part here because it does answer "name", so the near misses such as "Name"
    // and "name " have to fail on it too.
    for (Kind kind : {kEffect, kEmitter, kRibbon, kFolder}) {
      emb_property_value value = {};
      EXPECT_FALSE(emb__descriptor_property(Of(kind), key, &value)) << '"' << key << '"';
    }
  }
}

// A record can be unavailable in several ways: the index was never set, it is past the end of the
// array, or it is a valid number that belongs to another kind. In each case the query must return
// false rather than read a record.
TEST_F(PropertyQueryTest, MissingRecordsAreNotAnswered) {
  BuildAll();
  // An emitter without records answers only its own fields.
  emb_effect_descriptor *bare = AddChild(effect, embDescriptorType_emitter, "Bare");
  // Reused for the whole test, since just the return values matter.
  emb_property_value value = {};
  EXPECT_TRUE(emb__descriptor_property(bare, "loop_length", &value));
  // The keys reach for spawn controls, emitter properties, the path and the graph set.
  // billboard_option is not among them: a new descriptor's particle index is 0, and BuildAll has
  // already made a record with that number.
  for (const char *key :
       {"spawn_amount", "emission_divisions", "angle_offset", "path_node_count", "color_interpolation_mode"})
    EXPECT_FALSE(emb__descriptor_property(bare, key, &value)) << key;

  // particle_properties_index starts at 0: a ribbon never reads record 0.
  EXPECT_FALSE(emb__descriptor_property(ribbon, "billboard_option", &value));
  // An emitter's camera index (0) names an effect's camera, not its own.
  EXPECT_FALSE(emb__descriptor_property(emitter, "preview_camera_fov", &value));
  // Indexes past the record arrays are no records.
  emb_effect_descriptor *broken = AddChild(effect, embDescriptorType_emitter, "Broken");
  // BuildAll creates a handful of records, so 1000 lies past the end of the arrays. It is also not
  // EMB_NO_INDEX, so a check for that marker alone would let it through; the index has to be
  // compared with the array's size.
  broken->core.spawn_controls_index = 1000;
  broken->core.properties_index = 1000;
  broken->core.particle_properties_index = 1000;
  broken->core.path_index = 1000;
  broken->core.graph_set_index = 1000;
  for (const char *key :
       {"spawn_amount", "emission_divisions", "billboard_option", "path_node_count", "color_interpolation_mode"})
    EXPECT_FALSE(emb__descriptor_property(broken, key, &value)) << key;
  EXPECT_EQ(emb__get_spawn_controls(broken), nullptr);
  EXPECT_EQ(emb__get_descriptor_path(broken), nullptr);

  // Each of the three pointer arguments is null in turn while the other two are valid.
  EXPECT_FALSE(emb__descriptor_property(nullptr, "name", &value));
  EXPECT_FALSE(emb__descriptor_property(effect, nullptr, &value));
  EXPECT_FALSE(emb__descriptor_property(effect, "name", nullptr));
}

// ---------------------------------------------------------------------------
// Values and text

TEST_F(PropertyQueryTest, ValuesComeFromTheirRecordsWithTheirTypes) {
  // Stores raw values straight into the records, then checks both the reported type and the
  // printed text. The values are picked so that a wrong mask, a lost sign conversion or a read
  // from the wrong record changes the text.
  BuildAll();
  // These references are taken after BuildAll and no record is added while they are in use. Adding
  // one could move the array's storage and leave them dangling.
  emb_spawn_controls &sc = library->spawn_controls[emitter->core.spawn_controls_index];
  emb_emitter_properties &ep = library->emitter_properties[emitter->core.properties_index];
  emb_particle_properties &pp = library->particle_properties[emitter->core.particle_properties_index];
  emb_ribbon_properties &rp = library->ribbon_properties[ribbon->core.properties_index];
  emb_emitter_path *path = library->emitter_paths.at(emitter->core.path_index);
  emb_preview_camera_settings &camera = library->preview_cameras[effect->preview_camera];
  emb_sprite_data_settings &sprite = library->sprite_data_settings[effect->sprite_data_settings];

  effect->core.loop_length = 0.5f;
  emitter->name.Set("Sparks");
  // The key is typed as unsigned, so a stored -1 has to print as 2^32 - 1 = 4294967295 and not as
  // "-1".
  sc.spawn_amount = -1;
  sc.emission_type = embEmissionType_bitmap;
  sc.image_hash = UINT64_MAX;
  // One flag is set and another cleared in the same property_flags word, so a test of the whole
  // word instead of the single bit would report both as 1.
  emitter->property_flags |= embPropertyFlag_random_color;
  emitter->property_flags &= ~embPropertyFlag_single;
  // In binary 110. The table expects layout 2 and ring 1 from it, while emission_steps_restart
  // stays 0. Further down 0x2 gives layout 1 and 0x1 gives layout 0.
  ep.emission_bits = 0x6;
  // Reads back as 3: bits above the two lowest must not leak into billboard_option. The later
  // value 0x34 has both low bits clear and reads as 0.
  pp.flags = 7;
  // With four bits set the key still reports 4, the one bit it lets through. The later value 0x3
  // lacks that bit and reports 0.
  sprite.flags = 0xF;
  // A bool key reports whether the stored number is nonzero, so 5 has to come out as "1".
  camera.hide_floor = 5;
  camera.view_mode = 4;
  library->graph_sets[ribbon->core.graph_set_index].color_interpolation_mode = 3;
  path->node_count = 9;
  path->flags = 0x4;
  rp.ribbon_segment_count = 12;
  // The static_ribbon key belongs to the shared descriptor group, so an effect answers it from its
  // own ribbon_flags.
  effect->ribbon_flags = embRibbonFlag_static_ribbon;

  struct Case {
    emb_effect_descriptor *d;
    const char *key;
    uint32_t type;
    const char *text;
  };
  // Rows for fields not assigned above, such as angle_offset, preview_camera_pitch and
  // ribbon_lag_time, check the values that a newly made record starts with. Floats print with six
  // decimals, so 0.5 becomes "0.500000".
  const Case cases[] = {
      {effect, "loop_length", embValueType_float, "0.500000"},
      {emitter, "name", embValueType_string, "Sparks"},
      {emitter, "spawn_amount", embValueType_uint, "4294967295"},
      {emitter, "emission_type", embValueType_int, "11"},
      {emitter, "image_hash", embValueType_uint64, "18446744073709551615"},
      {emitter, "random_color", embValueType_bool, "1"},
      {emitter, "single", embValueType_bool, "0"},
      {emitter, "emission_layout", embValueType_int, "2"},
      {emitter, "emission_ring", embValueType_bool, "1"},
      {emitter, "emission_steps_restart", embValueType_bool, "0"},
      {emitter, "billboard_option", embValueType_uint, "3"},
      {emitter, "angle_offset", embValueType_float, "6.283190"},
      {emitter, "path_node_count", embValueType_uint, "9"},
      {emitter, "path_mode_node", embValueType_bool, "1"},
      {emitter, "path_mode_origin", embValueType_bool, "0"},
      {effect, "sprite_data_flags", embValueType_uint, "4"},
      {effect, "preview_camera_hide_floor", embValueType_bool, "1"},
      {effect, "preview_camera_view_mode", embValueType_int, "4"},
      {effect, "preview_camera_pitch", embValueType_float, "-0.523599"},  // radians, as stored
      {effect, "static_ribbon", embValueType_bool, "1"},
      {ribbon, "color_interpolation_mode", embValueType_int, "3"},
      {ribbon, "ribbon_segment_count", embValueType_uint, "12"},
      {ribbon, "ribbon_lag_time", embValueType_float, "150.000000"},
      {folder, "name", embValueType_string, "Folder"},
  };
  for (const Case &c : cases) {
    emb_property_value value = {};
    ASSERT_TRUE(emb__descriptor_property(c.d, c.key, &value)) << c.key;
    // The type needs its own check because the text can't tell types apart: "3" looks the same for
    // an int and an unsigned value.
    EXPECT_EQ(value.type, c.type) << c.key;
    EXPECT_EQ(Text(c.d, c.key), c.text) << c.key;
  }

  // The string is the descriptor's own storage, not a copy.
  emb_property_value name = {};
  ASSERT_TRUE(emb__descriptor_property(emitter, "name", &name));
  // EXPECT_EQ on char pointers compares addresses, not characters, which is what is wanted here.
  // It also means the returned string is valid only as long as the descriptor and must not be
  // freed by the caller.
  EXPECT_EQ(name.string_value, emitter->name.data);
  // Bits of the same words in other combinations.
  ep.emission_bits = 0x2;
  EXPECT_EQ(Text(emitter, "emission_layout"), "1");
  ep.emission_bits = 0x1;
  EXPECT_EQ(Text(emitter, "emission_layout"), "0");
  pp.flags = 0x34;
  EXPECT_EQ(Text(emitter, "billboard_option"), "0");
  sprite.flags = 0x3;
  EXPECT_EQ(Text(effect, "sprite_data_flags"), "0");
  effect->ribbon_flags = 0;
  EXPECT_EQ(Text(effect, "static_ribbon"), "0");
  // Each unanswered text query leaves a message, so an empty list confirms that all the Text()
  // calls above were answered.
  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

TEST_F(PropertyQueryTest, UnansweredKeysGiveAnEmptyTextAndTheErrorMessage) {
  BuildAll();
  emb_str256 text;
  // Filling the whole object, size included, with a nonzero byte makes it visible whether the
  // query really clears it.
  std::memset(&text, 'x', sizeof text);
  // The function returns the buffer it was given, even when the key isn't answered.
  EXPECT_EQ(emb__get_property_text(&text, folder, "loop_length"), &text);
  EXPECT_EQ(text.size, 0u);
  // The entire buffer has to be zero, not just the first character.
  for (char c : text.data) ASSERT_EQ(c, 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "Emberloom error: property \"loop_length\" not found, or it doesn't apply to this descriptor type.");

  // Emptied so that the count below covers the next two queries alone.
  ClearMessages();
  // Two different reasons for failing, a known key on the wrong kind and then a key that doesn't
  // exist, go through the same message text, with one message per query.
  EXPECT_EQ(Text(effect, "spawn_amount"), "");
  EXPECT_EQ(Text(emitter, "Name"), "");
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_TRUE(HasMessage("property \"Name\" not found")) << AllMessages();

  // A successful query clears what the string held before.
  std::memset(&text, 'x', sizeof text);
  emb__get_property_text(&text, folder, "name");
  EXPECT_STREQ(text.c_str(), "Folder");
  // size counts the terminating zero: six letters plus one gives 7. An unanswered query reports 0,
  // so the two outcomes can be told apart by size.
  EXPECT_EQ(text.size, 7u);
  // Starts at 6, the terminator's position, and runs to the end of the buffer, so none of the
  // earlier fill may be left behind the name.
  for (uint32_t i = 6; i < emb_str256::capacity; ++i) ASSERT_EQ(text.data[i], 0) << i;
}

// Every answered key, written through the line setters and read back: the
// query reads exactly where the setters write.
TEST_F(PropertyQueryTest, ValuesWrittenByTheLineSettersReadBack) {
  BuildAll();
  // Values inside every key's limits; where a limit moves the value, the
  // expected text follows.
  const std::map<std::string, std::pair<const char *, const char *>> special = {
      {"spawn_map_resolution", {"100", "100"}},
      {"sprite_data_flags", {"3", "4"}},
      {"name", {"Renamed", "Renamed"}},
  };
  // There is no entry for bool, which is handled before the lookup, nor for string, where name is
  // covered by the special table. at() throws for a missing type, so a new string key needs its
  // own special entry. 0.75 is exact in binary, and 12345678901234567890 is above the signed
  // 64-bit maximum, so it fails if parsed as signed.
  const std::map<uint32_t, const char *> by_type = {
      {embValueType_float, "0.750000"},
      {embValueType_int, "2"},
      {embValueType_uint, "3"},
      {embValueType_uint64, "12345678901234567890"},
  };
  for (Kind kind : {kEffect, kEmitter, kRibbon}) {
    emb_effect_descriptor *d = Of(kind);
    for (uint32_t n = 0; n < emb_property_query_key_count; ++n) {
      const char *key = emb__get_property_query_key(n);
      emb_property_value value = {};
      // Skips the keys this kind doesn't answer; which ones those are is settled by
      // EachKeyAnswersForExactlyItsDescriptorKinds.
      if (!emb__descriptor_property(d, key, &value)) continue;
      // An effect reports these from the descriptor but keeps them only
      // with spawn controls.
      if (kind == kEffect && (!std::strcmp(key, "delay_spawning") || !std::strcmp(key, "image_end_frame"))) continue;
      if (value.type == embValueType_bool) {
        // Going on, off and on again shows that the setter can both set and clear the bit. A
        // single write could pass just because the field already held that value.
        for (const char *text : {"1", "0", "1"}) {
          emb__assign_key(d, key, text);
          EXPECT_EQ(Text(d, key), text) << key << " on kind " << kind;
        }
        continue;
      }
      const char *write = nullptr;
      const char *expect = nullptr;
      // Two entries differ from the plain values for their type: sprite_data_flags is written as 3
      // but reads back as 4, and spawn_map_resolution uses 100 in place of 3.
      if (auto it = special.find(key); it != special.end()) {
        write = it->second.first;
        expect = it->second.second;
      } else {
        write = expect = by_type.at(value.type);
      }
      emb__assign_key(d, key, write);
      // Read back right after its own write, since the descriptor keeps the values of the keys
      // written before it and some keys share a word.
      EXPECT_EQ(Text(d, key), expect) << key << " on kind " << kind;
    }
  }
  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

// ---------------------------------------------------------------------------
// Accessors

TEST_F(PropertyQueryTest, RootEffectsStopBelowFolders) {
  // Two trees: one with an effect inside a folder, and one with effects nested three deep. The
  // climb must go up through parent effects but must not step into a folder.
  emb_effect_descriptor *top = AddRoot(library, embDescriptorType_folder, "Top");
  emb_effect_descriptor *in_folder = NewEffect(top, "InFolder");
  // Plain AddChild is enough here and below, because the search follows parents and needs no
  // records.
  emb_effect_descriptor *emitter_in_folder = AddChild(in_folder, embDescriptorType_emitter, "E");
  emb_effect_descriptor *root = NewEffect(nullptr, "Root");
  emb_effect_descriptor *sub = AddChild(root, embDescriptorType_effect, "Sub");
  emb_effect_descriptor *sub_sub = AddChild(sub, embDescriptorType_effect, "SubSub");
  emb_effect_descriptor *deep_emitter = AddChild(sub_sub, embDescriptorType_emitter, "Deep");

  EXPECT_EQ(emb__get_root_effect(in_folder), in_folder);
  EXPECT_EQ(emb__get_root_effect(emitter_in_folder), in_folder);
  EXPECT_EQ(emb__get_root_effect(root), root);
  // Climbs SubSub, Sub, Root and stops there because Root has no parent.
  EXPECT_EQ(emb__get_root_effect(sub_sub), root);
  EXPECT_EQ(emb__get_root_effect(deep_emitter), root);
  // A folder passed in directly comes back as it is, so the result isn't guaranteed to be an
  // effect.
  EXPECT_EQ(emb__get_root_effect(top), top);
  EXPECT_EQ(emb__get_root_effect(nullptr), nullptr);
}

TEST_F(PropertyQueryTest, RecordAccessorsCheckKindAndIndex) {
  BuildAll();
  // Comparing addresses proves that the accessor hands out the library's own record, so writing
  // through the pointer changes the library.
  EXPECT_EQ(emb__get_spawn_controls(emitter), &library->spawn_controls[emitter->core.spawn_controls_index]);
  EXPECT_EQ(emb__get_spawn_controls(effect), nullptr);
  EXPECT_EQ(emb__get_spawn_controls(nullptr), nullptr);
  EXPECT_EQ(emb__get_ribbon_properties(ribbon), &library->ribbon_properties[ribbon->core.properties_index]);
  // The emitter's properties_index is valid, but for emitter_properties. Using it on the ribbon
  // array would return a ribbon's record for an emitter.
  EXPECT_EQ(emb__get_ribbon_properties(emitter), nullptr);
  EXPECT_EQ(emb__get_descriptor_sprite_data_settings(effect),
            &library->sprite_data_settings[effect->sprite_data_settings]);
  EXPECT_EQ(emb__get_descriptor_sprite_data_settings(emitter), nullptr);
  EXPECT_EQ(emb__get_descriptor_preview_camera(emitter), nullptr);
  EXPECT_EQ(emb__get_descriptor_graph_set(folder), nullptr);

  // Created on its own and not added to a library. The index is then set to 0, a plausible record
  // number, so it must be the missing library that makes the accessor return null.
  emb_effect_descriptor *detached = emb_CreateEffectDescriptor(embDescriptorType_emitter);
  ASSERT_NE(detached, nullptr);
  detached->core.spawn_controls_index = 0;
  EXPECT_EQ(emb__get_spawn_controls(detached), nullptr);  // no library
  emb_property_value value = {};
  EXPECT_FALSE(emb__descriptor_property(detached, "spawn_amount", &value));
  // No library owns this descriptor, so the test has to free it.
  emb__free_effect_descriptor(detached);
}

TEST_F(PropertyQueryTest, SpawnMapsByHash) {
  emb_spawn_map map = {};
  ASSERT_NE(library->spawn_maps.Insert(42, map), nullptr);
  EXPECT_EQ(emb__get_spawn_map(library, 42), library->spawn_maps.Find(42));
  // The comparison above would also hold if both lookups returned null, so this line rules that
  // out.
  EXPECT_NE(emb__get_spawn_map(library, 42), nullptr);
  EXPECT_EQ(emb__get_spawn_map(library, 43), nullptr);
  EXPECT_EQ(emb__get_spawn_map(library, 0), nullptr);
  EXPECT_EQ(emb__get_spawn_map(nullptr, 42), nullptr);
}

// The expected multiplier is the smallest of 1, 2, 4 and 8 that brings the least clip size up to
// at least 1, with 8 as the ceiling. For 0.3, 2 gives 0.6 and 4 gives 1.2, so the answer is 4. For
// 0.1 even 8 gives just 0.8, and the result stays at 8.
TEST_F(PropertyQueryTest, SegmentMultiplierCoversTheLeastClipSize) {
  BuildAll();
  emb_graph_set *set = &library->graph_sets[ribbon->core.graph_set_index];
  emb_graph *clip = &set->graphs[embRibbonGraph_overtime_clip_size];
  // Guards the rest of the test: the easing rule below depends on the graph's type, so a different
  // type in this slot would make the expected numbers meaningless.
  ASSERT_EQ(clip->type, uint32_t(embGraphType_overtime_clip_size));

  auto with_nodes = [&](std::vector<float> values, uint32_t easing) {
    // Nodes from the graph's initialisation or the previous case would otherwise take part in the
    // minimum.
    emb__remove_graph_nodes(clip);
    for (size_t i = 0; i < values.size(); ++i) {
      emb_graph_node node = {};
      // Spreads the nodes over 0 up to but not including 1 in rising order: two values land on 0
      // and 0.5. That keeps values[0] first, which the constant easing case depends on. With no
      // values the loop doesn't run, so there is no division by zero.
      node.frame = float(i) / float(values.size());
      node.value = values[i];
      // A failed ASSERT inside the lambda returns from the lambda alone; the test goes on with the
      // nodes added so far and the old easing.
      ASSERT_NE(emb__add_graph_node(clip, &node), nullptr);
    }
    clip->easing_type = easing;
  };
  struct Case {
    std::vector<float> values;
    uint32_t easing;
    uint32_t multiplier;
  };
  // The exact fractions 0.125 and 0.25 mark the limits: 8 and 4 times them is precisely 1, which
  // counts as enough. Zero and negative sizes can't be brought up to 1 by any factor and give the
  // ceiling.
  const Case cases[] = {
      {{1.0f}, embEasingType_linear, 1},
      {{0.5f}, embEasingType_linear, 2},
      {{0.3f}, embEasingType_linear, 4},
      {{0.2f}, embEasingType_linear, 8},
      {{0.1f}, embEasingType_linear, 8},
      {{0.0f}, embEasingType_linear, 8},
      {{-1.0f}, embEasingType_linear, 8},
      {{2.0f}, embEasingType_linear, 1},
      {{0.125f}, embEasingType_linear, 8},
      {{0.25f}, embEasingType_linear, 4},
      {{0.9f, 0.4f}, embEasingType_linear, 4},  // the least value counts
      {{0.9f, 0.3f}, embEasingType_constant, 2},  // a constant easing graph holds its first value
      {{}, embEasingType_linear, 8},  // no nodes
  };
  for (const Case &c : cases) {
    with_nodes(c.values, c.easing);
    // The failure text prints the last value, or -1 for the empty case, because back() on an empty
    // vector is undefined.
    EXPECT_EQ(emb__get_ribbon_segment_multiplier(set), c.multiplier)
        << (c.values.empty() ? -1.0f : c.values.back()) << " easing " << c.easing;
  }

  // A constant graph of a type that is not an easing type takes its least value.
  clip->type = embGraphType_base_life;
  // Same nodes and easing as the constant case above, which gave 2 from the first value 0.9. With
  // this type the easing is ignored, 0.3 counts, and the result is 4.
  with_nodes({0.9f, 0.3f}, embEasingType_constant);
  EXPECT_EQ(emb__get_ribbon_segment_multiplier(set), 4u);
  // Puts the type back so that the graph matches its slot in the set again.
  clip->type = embGraphType_overtime_clip_size;

  EXPECT_EQ(emb__get_ribbon_segment_multiplier(nullptr), 8u);
  // A set too small to hold the clip size graph (an effect's) has no nodes there.
  EXPECT_EQ(emb__get_ribbon_segment_multiplier(&library->graph_sets[effect->core.graph_set_index]), 8u);
}

}  // namespace
