// Descriptor line operations: strict number parsing in any locale, the typed
// property setters and their clamps, graph node and graph settings lines,
// the three force line layouts, force graph lines and bookmark lines, with
// the lines that must be ignored and the messages that must be sent.
#include "runtime/library/library_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/keyvalue/keyvalue_support.h"

#include "graphs/graph_sets_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "text/text_internal.h"

namespace {

// A line split into fields as the library text reader splits it.
struct Fields {
  // The default comma serves the graph, force and bookmark lines, and '=' serves key and value
  // lines. The length passed leaves out the terminating zero. EXPECT_TRUE only records a failed
  // split, so the test body still runs afterwards with whatever the list then holds.
  explicit Fields(const char *line, char delimiter = ',') {
    EXPECT_TRUE(emb__split_string(line, uint32_t(std::strlen(line)), &list, delimiter));
  }
  ~Fields() { list.free(); }
  // Lets a test pass a Fields object straight to the functions that take a pointer to a field
  // list. The pointer refers to the member, so the object has to outlive the call, which is why
  // the tests keep each line in a local variable.
  operator const emb_vector<emb_str256> *() const { return &list; }
  // Declared last, but its initializer still runs before the constructor body, so the split starts
  // from an empty list.
  emb_vector<emb_str256> list = {};
};

// Builds descriptors together with the library records their kind needs, and reaches those records
// again through the indexes stored in each descriptor. Each test starts with its own library, so
// the first record of a kind made in a test has index 0, and some tests rely on that.
class DescriptorLinesTest : public WithLibrary<LibraryTest> {
 protected:
  // Descriptors with the records the library text reader gives each kind.
  emb_effect_descriptor *NewEffect(const char *name = "Effect") {
    emb_effect_descriptor *e = AddRoot(library, embDescriptorType_effect, name);
    // The index has to be stored before the init call below. That call gets only the descriptor,
    // so this index is its way to the new set. The transform set follows the same order, through
    // an index of its own.
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_effect);
    EXPECT_TRUE(emb__init_effect_graphs(e, false));
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(e, false));
    // These two calls hand back the index of the record they add, and only its validity is checked
    // here. Cam and SD later find the records through the effect's preview_camera and
    // sprite_data_settings.
    EXPECT_NE(emb__add_sprite_data_settings(library, e), EMB_NO_INDEX);
    EXPECT_NE(emb__add_effect_camera_settings(library, e), EMB_NO_INDEX);
    return e;
  }
  emb_effect_descriptor *NewEmitter(emb_effect_descriptor *effect = nullptr) {
    // Without a given parent, a new root effect is made first, so one call can add two descriptors
    // and the records of both. Tests that need siblings under one effect pass it in.
    if (!effect) effect = NewEffect();
    emb_effect_descriptor *e = AddChild(effect, embDescriptorType_emitter, "Emitter");
    // An emitter gets three property records and two graph sets. No path is made here, so
    // core.path_index stays EMB_NO_INDEX until a path key arrives.
    e->core.properties_index = emb__allocate_emitter_properties(library);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
    EXPECT_TRUE(emb__init_emitter_graphs(e, false));
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(e, false));
    return e;
  }
  emb_effect_descriptor *NewRibbon(emb_effect_descriptor *effect = nullptr) {
    if (!effect) effect = NewEffect();
    emb_effect_descriptor *r = AddChild(effect, embDescriptorType_ribbon_emitter, "Ribbon");
    // The same core.properties_index that selects emitter properties on an emitter selects ribbon
    // properties here. Nothing sets particle_properties_index, which therefore stays 0 and looks
    // like a valid index. The test on records a descriptor lacks depends on this.
    r->core.properties_index = emb__allocate_ribbon_properties(library);
    r->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    r->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_ribbon_emitter);
    EXPECT_TRUE(emb__init_ribbon_graphs(r, false));
    r->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(r, false));
    return r;
  }
  emb_effect_descriptor *NewFolder() { return AddRoot(library, embDescriptorType_folder, "Folder"); }
  emb_effect_descriptor *New(uint32_t type) {
    switch (type) {
      case embDescriptorType_emitter: return NewEmitter();
      case embDescriptorType_ribbon_emitter: return NewRibbon();
      case embDescriptorType_folder: return NewFolder();
      // Types without a case of their own get an effect, so a new kind in a case table needs its
      // own line here first.
      default: return NewEffect();
    }
  }

 public:
  // Records, straight from the library's arrays (public for the case tables);
  // spawn controls, emitter and particle properties through the fixture's
  // ControlsOf, PropertiesOf and ParticleOf.
  emb_ribbon_properties &RP(const emb_effect_descriptor *d) {
    // Valid for ribbon emitters only. On a particle emitter, properties_index counts in another
    // array, and this would return some other ribbon's record or run past the end.
    return library->ribbon_properties[d->core.properties_index];
  }
  // Meant for effects. An emitter's preview_camera is 0, which would select the first effect's
  // camera instead of failing.
  emb_preview_camera_settings &Cam(const emb_effect_descriptor *d) {
    return library->preview_cameras[d->preview_camera];
  }
  emb_sprite_data_settings &SD(const emb_effect_descriptor *d) {
    return library->sprite_data_settings[d->sprite_data_settings];
  }
  // The one accessor here that returns a pointer, because having no path is a normal state.
  // Callers either test for null or have just assigned a path key.
  emb_emitter_path *Path(const emb_effect_descriptor *d) {
    return d->core.path_index == EMB_NO_INDEX ? nullptr : library->emitter_paths.at(d->core.path_index);
  }
  emb_graph_set &GS(const emb_effect_descriptor *d) { return library->graph_sets[d->core.graph_set_index]; }
  // The position must come from the enumeration of the descriptor's own kind: embEffectGraph,
  // embEmitterGraph or embRibbonGraph. The number alone does not say which set it was meant for.
  emb_graph &Graph(const emb_effect_descriptor *d, uint32_t position) { return GS(d).graphs[position]; }
  // Transform graphs live in a second set with its own index, so their positions start again at 0
  // and are not offsets into the set that GS returns.
  emb_graph &Transform(const emb_effect_descriptor *d, uint32_t position) {
    return library->graph_sets[d->core.transform_graph_set_index].graphs[position];
  }
};

// ---------------------------------------------------------------------------
// Strict numbers

TEST(StrictNumbers, IntegersTakeTheWholeTextInRange) {
  struct Case {
    const char *text;
    bool ok;
    int32_t value;
  };
  // Leading spaces and one sign are accepted, while trailing characters are not, not even a space.
  // Both ends of the range are tested with their first neighbour outside: 2147483647 passes and
  // 2147483648 is refused. For refused texts the 0 in the last column is only a filler.
  const Case cases[] = {
      {"12", true, 12},
      {"  -7", true, -7},
      {"+3", true, 3},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"007", true, 7},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"12a", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
      {"1.0", false, 0},
      {"--1", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case &c : cases) {
    // 555 is not an expected result in the table, so it reveals whether a refused text wrote to
    // the output. For "12a" the call must return false and leave 555, not 12. The property setters
    // depend on this when they keep an old value.
    int32_t value = 555;
    EXPECT_EQ(emb__parse_strict_int(c.text, &value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 555) << '"' << c.text << '"';
  }
  int32_t value = 1;
  // A null text and a null output pointer are both plain refusals, so callers may pass them on
  // without a check of their own.
  EXPECT_FALSE(emb__parse_strict_int(nullptr, &value));
  EXPECT_FALSE(emb__parse_strict_int("5", nullptr));
}

TEST(StrictNumbers, UnsignedValuesWrapANegativeSign) {
  struct Case {
    const char *text;
    bool ok;
    uint64_t value;
  };
  // A minus sign is applied modulo 2^32: "-1" gives 4294967296 - 1 = 4294967295, and "-4294967295"
  // gives 1. The digits themselves must still fit, so "4294967296" is refused instead of wrapping
  // to 0.
  const Case cases32[] = {
      {"4294967295", true, 4294967295u}, {"-1", true, 4294967295u}, {"-4294967295", true, 1u},
      {"4294967296", false, 0},          {"12a", false, 0},         {"", false, 0},
  };
  for (const Case &c : cases32) {
    uint32_t value = 555;
    EXPECT_EQ(emb__parse_strict_uint(c.text, &value), c.ok) << c.text;
    // Case holds 64-bit values so that both tables can share it, hence the narrowing here for the
    // 32-bit parser.
    EXPECT_EQ(value, c.ok ? uint32_t(c.value) : 555u) << c.text;
  }
  // 18446744073709551615 is 2^64 - 1, the largest value that fits, and the text one higher is
  // refused. "1e3" shows that exponents belong to the float parser only.
  const Case cases64[] = {
      {"18446744073709551615", true, UINT64_MAX}, {"-1", true, UINT64_MAX}, {"0", true, 0},
      {"18446744073709551616", false, 0},         {"1e3", false, 0},
  };
  for (const Case &c : cases64) {
    uint64_t value = 555;
    EXPECT_EQ(emb__parse_strict_uint64(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 555u) << c.text;
  }
}

TEST(StrictNumbers, FloatsAreFiniteDecimals) {
  struct Case {
    const char *text;
    bool ok;
    float value;
  };
  // A digit is required on at least one side of the point, so "1." and "-.25" pass while "." and
  // "e5" do not. "3.4e38" is just under the largest float, and "1e39" would become infinity and is
  // refused like the spelled-out "inf". For "-0" the comparison cannot see the sign, because -0
  // and 0 compare equal.
  const Case cases[] = {
      {"0.5", true, 0.5f}, {"-.25", true, -0.25f}, {"3e2", true, 300.0f},   {" 1.5", true, 1.5f},
      {"7", true, 7.0f},   {"1.", true, 1.0f},     {"-0", true, -0.0f},     {"3.4e38", true, 3.4e38f},
      {"nan", false, 0},   {"inf", false, 0},      {"-infinity", false, 0}, {"0x1p3", false, 0},
      {"1e39", false, 0},  {"1.5f", false, 0},     {"", false, 0},          {".", false, 0},
      {"1,5", false, 0},   {"1.5 ", false, 0},     {"e5", false, 0},
  };
  for (const Case &c : cases) {
    float value = 555.0f;
    EXPECT_EQ(emb__parse_strict_float(c.text, &value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 555.0f) << '"' << c.text << '"';
  }
  // Values below the normal range keep the nearest float rather than failing.
  float tiny = 0.0f;
  // 1e-40 lies under the smallest normal float, about 1.18e-38. Underflow must not be treated like
  // overflow: the call succeeds, and the result is a tiny positive number, not 0.
  EXPECT_TRUE(emb__parse_strict_float("1e-40", &tiny));
  EXPECT_GT(tiny, 0.0f);
}

TEST(StrictNumbers, ThePointIsTheDecimalSeparatorInEveryLocale) {
  DecimalCommaScope comma;
  // Whether such a locale is installed depends on the machine, so the test is skipped rather than
  // failed without one. GTEST_SKIP also returns from the test body.
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale available";
  float value = 0.0f;
  EXPECT_TRUE(emb__parse_strict_float("0.5", &value));
  EXPECT_EQ(value, 0.5f);
  // Even where the locale writes decimals with a comma, the comma is refused. A parser that
  // stopped at the comma and stored what it had would leave 0 here, so the check after it expects
  // the 0.5 from the earlier call.
  EXPECT_FALSE(emb__parse_strict_float("0,5", &value));
  EXPECT_EQ(value, 0.5f);
}

// ---------------------------------------------------------------------------
// Property lines

struct KeyCase {
  // Descriptor type passed to New, which decides the records that the key can reach.
  uint32_t kind;
  const char *key;
  const char *value;
  // Held as double because it represents each float and each 32-bit integer exactly. One column
  // can then serve float, integer and flag rows without rounding.
  double expected;
  // Fetches the value after the key has been assigned. It receives the test object because the
  // accessors for the library's records are members of the fixture.
  std::function<double(DescriptorLinesTest *, emb_effect_descriptor *)> read;
};

// Wraps an expression that may use t, d or both. The two void casts stop unused-parameter warnings
// in rows that need only one. Rows for bits mask the flags inside the expression, so that other
// bits set on a new descriptor do not disturb the comparison.
#define FIELD(expr)                                                \
  [](DescriptorLinesTest *t, emb_effect_descriptor *d) -> double { \
    (void)t;                                                       \
    (void)d;                                                       \
    return double(expr);                                           \
  }
// NaN compares unequal to everything, itself included. If a key fails to make a path, the row
// therefore fails on its comparison instead of reading through a null pointer.
#define PATH_FIELD(field)                                          \
  [](DescriptorLinesTest *t, emb_effect_descriptor *d) -> double { \
    emb_emitter_path *path = t->Path(d);                           \
    return path ? double(path->field) : std::nan("");              \
  }

// Each row assigns one key to a new descriptor and reads the target field back. A value that
// parses but lies outside its range is corrected and stored, whereas a text that does not parse is
// refused and changes nothing, which a later test covers.
TEST_F(DescriptorLinesTest, TypedKeysReachTheirRecordsWithTheirClamps) {
  constexpr uint32_t E = embDescriptorType_effect, M = embDescriptorType_emitter, R = embDescriptorType_ribbon_emitter;
  // Out-of-range values follow two patterns. Some go to the nearest limit: layer 7 becomes 3, and
  // spawn_map_resolution 15 becomes 16. Others fall back to a default: emission_direction 6 and -2
  // both become 1, and emission_distribution 4 becomes 0. For vector_align_type, "-1" is parsed as
  // unsigned, wraps to 4294967295 and so counts as too large. emission_layout picks a bit, 1
  // giving 0x2 and 2 giving 0x4, and sprite_data_flags ends up with bit 0x4 set even for "0".
  const KeyCase cases[] = {
      // Floats.
      {E, "loop_length", "1500", 1500, FIELD(d->core.loop_length)},
      {E, "loop_length", "-2", 0, FIELD(d->core.loop_length)},
      {E, "warmup_time", "-20", -20, FIELD(d->warmup_time)},
      {E, "noise_base_offset_range", "-3", 0, FIELD(d->noise_base_offset_range)},
      {E, "emitter_handle_y", "2.5", 2.5, FIELD(d->emitter_handle_y)},
      {E, "preview_camera_isometric_scale", "0", 5, FIELD(t->Cam(d).isometric_scale)},
      {E, "preview_camera_isometric_scale", "2", 2, FIELD(t->Cam(d).isometric_scale)},
      {E, "preview_camera_fov", "0.75", 0.75, FIELD(t->Cam(d).fov)},
      {E, "preview_effect_z_offset", "-1", -1, FIELD(t->Cam(d).effect_z_offset)},
      {E, "sprite_data_playback_speed", "2", 2, FIELD(t->SD(d).playback_speed)},
      {E, "sprite_data_recording_frame_rate", "30", 30, FIELD(t->SD(d).recording_frame_rate)},
      {M, "delay_spawning", "250", 250, FIELD(d->core.delay_spawning)},
      {M, "image_end_frame", "12", 12, FIELD(d->core.image_end_frame)},
      {M, "grid_rows", "4", 4, FIELD(t->ControlsOf(d).grid_rows)},
      {M, "base_noise_step_z", "0.125", 0.125, FIELD(t->ControlsOf(d).base_noise_step_z)},
      {M, "noise_offset_variation", "-1", 0, FIELD(t->ControlsOf(d).noise_offset_variation)},
      {M, "single_decay_time", "-5", 0, FIELD(t->ControlsOf(d).single_decay_time)},
      {M, "single_decay_shape", "-1", 0, FIELD(t->ControlsOf(d).single_decay_shape)},
      {M, "image_frame_rate", "24", 24, FIELD(t->ControlsOf(d).image_frame_rate)},
      {M, "image_handle_x", "0.25", 0.25, FIELD(t->ParticleOf(d).image_handle_x)},
      {M, "angle_offset_pitch", "1.5", 1.5, FIELD(d->angle_offset_pitch)},
      {M, "drag_half_life", "3", 3, FIELD(t->PropertiesOf(d).drag_half_life)},
      {M, "noise_speed_bias", "-3", -1, FIELD(t->PropertiesOf(d).noise_speed_bias)},
      {M, "noise_speed_bias", "3", 1, FIELD(t->PropertiesOf(d).noise_speed_bias)},
      {M, "noise_speed_bias", "0.5", 0.5, FIELD(t->PropertiesOf(d).noise_speed_bias)},
      {M, "spawn_distance_spacing", "-1", 0, FIELD(t->PropertiesOf(d).spawn_distance_spacing)},
      {M, "spawn_distance_max_rate", "-1", 0, FIELD(t->PropertiesOf(d).spawn_distance_max_rate)},
      {M, "emission_jitter", "1.5", 1, FIELD(t->PropertiesOf(d).emission_jitter)},
      {M, "roll_jitter", "-0.5", 0, FIELD(t->PropertiesOf(d).roll_jitter)},
      {M, "path_rotation_jitter", "2", 1, PATH_FIELD(rotation_jitter)},
      {M, "path_handle_z", "-4", -4, PATH_FIELD(handle_z)},
      {M, "path_rotation_lifetime", "900", 900, PATH_FIELD(rotation_lifetime)},
      {R, "ribbon_noise_frequency", "7", 7, FIELD(t->RP(d).ribbon_noise_frequency)},
      {R, "ribbon_lag_time", "40", 40, FIELD(t->RP(d).ribbon_lag_time)},
      {R, "ribbon_fixed_angle_normal_x", "-1", -1, FIELD(t->RP(d).ribbon_fixed_angle_normal_x)},
      // Ints.
      {M, "emission_direction", "3", 3, FIELD(t->PropertiesOf(d).emission_direction)},
      {M, "emission_direction", "6", 1, FIELD(t->PropertiesOf(d).emission_direction)},
      {M, "emission_direction", "-2", 1, FIELD(t->PropertiesOf(d).emission_direction)},
      {M, "emission_direction", "5", 5, FIELD(t->PropertiesOf(d).emission_direction)},
      {M, "emission_distribution", "2", 2, FIELD(t->PropertiesOf(d).emission_distribution)},
      {M, "emission_distribution", "5", 0, FIELD(t->PropertiesOf(d).emission_distribution)},
      {M, "emission_distribution", "4", 0, FIELD(t->PropertiesOf(d).emission_distribution)},
      {M, "emission_distribution", "3", 3, FIELD(t->PropertiesOf(d).emission_distribution)},
      {M, "emission_distribution", "-1", 0, FIELD(t->PropertiesOf(d).emission_distribution)},
      {M, "roll_distribution", "4", 0, FIELD(t->PropertiesOf(d).roll_distribution)},
      {M, "noise_algorithm", "3", 3, FIELD(t->PropertiesOf(d).noise_algorithm)},
      {M, "end_behaviour", "2", 2, FIELD(t->PropertiesOf(d).end_behaviour)},
      {M, "emission_layout", "2", 0x4, FIELD(t->PropertiesOf(d).emission_bits)},
      {M, "emission_layout", "1", 0x2, FIELD(t->PropertiesOf(d).emission_bits)},
      {M, "emission_layout", "7", 0, FIELD(t->PropertiesOf(d).emission_bits)},
      {M, "emission_type", "11", 11, FIELD(t->ControlsOf(d).emission_type)},
      {M, "path_rotation_distribution", "9", 0, PATH_FIELD(rotation_distribution)},
      {M, "path_extrusion_type", "2", 2, PATH_FIELD(extrusion_type)},
      {M, "color_interpolation_mode", "2", 2, FIELD(t->GS(d).color_interpolation_mode)},
      {E, "preview_camera_view_mode", "4", 4, FIELD(t->Cam(d).view_mode)},
      // Uints.
      {M, "spawn_amount", "40", 40, FIELD(t->ControlsOf(d).spawn_amount)},
      {M, "spawn_amount", "-1", -1, FIELD(t->ControlsOf(d).spawn_amount)},
      {M, "layer", "2", 2, FIELD(t->ControlsOf(d).layer)},
      {M, "layer", "7", 3, FIELD(t->ControlsOf(d).layer)},
      {M, "layer", "4", 3, FIELD(t->ControlsOf(d).layer)},
      {M, "layer", "3", 3, FIELD(t->ControlsOf(d).layer)},
      {M, "spawn_map_resolution", "8", 16, FIELD(t->ControlsOf(d).spawn_map_resolution)},
      {M, "spawn_map_resolution", "5000", 4096, FIELD(t->ControlsOf(d).spawn_map_resolution)},
      {M, "spawn_map_resolution", "128", 128, FIELD(t->ControlsOf(d).spawn_map_resolution)},
      {M, "spawn_map_resolution", "15", 16, FIELD(t->ControlsOf(d).spawn_map_resolution)},
      {M, "spawn_map_resolution", "4097", 4096, FIELD(t->ControlsOf(d).spawn_map_resolution)},
      {M, "spawn_map_resolution", "4096", 4096, FIELD(t->ControlsOf(d).spawn_map_resolution)},
      {M, "spawn_map_threshold", "0", 1, FIELD(t->ControlsOf(d).spawn_map_threshold)},
      {M, "spawn_map_threshold", "300", 255, FIELD(t->ControlsOf(d).spawn_map_threshold)},
      {M, "spawn_map_threshold", "256", 255, FIELD(t->ControlsOf(d).spawn_map_threshold)},
      {M, "spawn_map_threshold", "255", 255, FIELD(t->ControlsOf(d).spawn_map_threshold)},
      {M, "spawn_map_channel", "2", 2, FIELD(t->ControlsOf(d).spawn_map_channel)},
      {M, "emission_divisions", "0", 1, FIELD(t->PropertiesOf(d).emission_divisions)},
      {M, "roll_divisions", "0", 1, FIELD(t->PropertiesOf(d).roll_divisions)},
      {M, "roll_divisions", "6", 6, FIELD(t->PropertiesOf(d).roll_divisions)},
      {M, "vector_align_type", "4", 0, FIELD(t->PropertiesOf(d).vector_align_type)},
      {M, "vector_align_type", "3", 3, FIELD(t->PropertiesOf(d).vector_align_type)},
      {M, "vector_align_type", "-1", 0, FIELD(t->PropertiesOf(d).vector_align_type)},
      {M, "angle_setting", "9", 9, FIELD(t->PropertiesOf(d).angle_setting)},
      {M, "path_rotation_divisions", "0", 1, PATH_FIELD(rotation_divisions)},
      {M, "maximum_path_cycles", "3", 3, PATH_FIELD(maximum_path_cycles)},
      {E, "sort_passes", "9", 5, FIELD(d->sort_passes)},
      {E, "sort_passes", "3", 3, FIELD(d->sort_passes)},
      {E, "sort_passes", "6", 5, FIELD(d->sort_passes)},
      {E, "sort_passes", "5", 5, FIELD(d->sort_passes)},
      {E, "sprite_data_flags", "0", 4, FIELD(t->SD(d).flags)},
      {E, "sprite_data_flags", "3", 7, FIELD(t->SD(d).flags)},
      {E, "sprite_data_frames", "64", 64, FIELD(t->SD(d).frames)},
      {R, "ribbon_segment_count", "12", 12, FIELD(t->RP(d).ribbon_segment_count)},
      {R, "ribbon_noise_octaves", "3", 3, FIELD(t->RP(d).ribbon_noise_octaves)},
      // Bools: any non-zero integer is true (the writer writes the masked bit).
      {M, "random_color", "1", 0x1, FIELD(d->property_flags & 0x1)},
      {M, "hidden", "262144", 0x40000, FIELD(d->property_flags & 0x40000)},
      {M, "uniform_distribution", "1", 0x100000, FIELD(d->property_flags & 0x100000)},
      {M, "grid_spawn_clockwise", "0", 0, FIELD(d->property_flags & 0x10)},
      {M, "edge_traversal", "8", 0x8, FIELD(d->emitter_flags & 0x8)},
      {M, "orient_to_camera", "-1", 0x10000, FIELD(d->emitter_flags & 0x10000)},
      {M, "base_uniform_size", "0", 0, FIELD(d->emitter_flags & 0x10)},
      {E, "guaranteed_draw_order", "4", 0x4, FIELD(d->effect_flags & 0x4)},
      {E, "user_spawn_locations", "1", 0x400, FIELD(d->effect_flags & 0x400)},
      {E, "global_uniform_size", "0", 0, FIELD(d->effect_flags & 0x40)},
      {R, "static_ribbon", "0", 0, FIELD(d->ribbon_flags & 0x2)},
      {R, "ribbon_lag", "128", 0x80, FIELD(d->ribbon_flags & 0x80)},
      {M, "path_reverse_direction", "16", 0x10, PATH_FIELD(flags)},
      {M, "path_rotation_range_yaw_only", "1", 0x20, PATH_FIELD(flags)},
      {M, "path_rotation_steps_restart", "1", 0x1, PATH_FIELD(rotation_flags)},
      {M, "emission_steps_restart", "1", 0x1, FIELD(t->PropertiesOf(d).emission_bits)},
      {M, "emission_ring", "2", 0x2, FIELD(t->PropertiesOf(d).emission_bits)},
      {M, "roll_steps_restart", "1", 0x1, FIELD(t->PropertiesOf(d).roll_bits)},
      {E, "preview_camera_isometric", "512", 1, FIELD(t->Cam(d).isometric)},
      {E, "preview_camera_hide_floor", "1", 1, FIELD(t->Cam(d).hide_floor)},
      {E, "preview_attach_effect_to_camera", "1", 1, FIELD(t->Cam(d).attach_effect_to_camera)},
  };
  for (const KeyCase &c : cases) {
    // A new descriptor for each row keeps the rows independent, so that several rows can test the
    // same key with no value left over from the one before.
    emb_effect_descriptor *d = New(c.kind);
    // The row that assigns 0 to static_ribbon expects the bit to be cleared, which would show
    // nothing if it were clear from the start. The other ribbon rows read separate fields or a
    // different bit and are not affected.
    if (d->type == embDescriptorType_ribbon_emitter) d->ribbon_flags = embRibbonFlag_static_ribbon;
    emb__assign_key(d, c.key, c.value);
    // Exact comparison is fine here because the fractions used, such as 0.125 and 0.75, have exact
    // binary forms. A row with 0.1 would fail, since the float nearest to 0.1 differs from the
    // double.
    EXPECT_EQ(c.read(this, d), c.expected) << c.key << "=" << c.value;
  }
  // Correcting a value is silent: none of the rows above may send a message.
  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

TEST_F(DescriptorLinesTest, BillboardOptionKeepsTheOtherParticleFlags) {
  emb_effect_descriptor *m = NewEmitter();
  // Bits 0x30 lie outside the two low bits that hold the option. Assigning 7 leaves 3 there and
  // gives 0x33, and assigning 1 gives 0x31. The second step shows that the old option is replaced,
  // because merging 1 into 3 would have left 0x33.
  ParticleOf(m).flags = 0x30;
  emb__assign_key(m, "billboard_option", "7");
  EXPECT_EQ(ParticleOf(m).flags, 0x33u);
  emb__assign_key(m, "billboard_option", "1");
  EXPECT_EQ(ParticleOf(m).flags, 0x31u);
}

TEST_F(DescriptorLinesTest, HashesAndNamesKeepEveryDigitAndAreCut) {
  emb_effect_descriptor *m = NewEmitter();
  emb__assign_key(m, "image_hash", "18446744073709551615");
  // This number is above 2^63 and has more digits than a double can hold, so going through a
  // signed or floating type would change it.
  emb__assign_key(m, "paired_emitter_hash", "12345678901234567890");
  emb__assign_key(m, "spawn_map_hash", "7");
  emb__assign_key(m, "spawn_map_source_hash", "9");
  EXPECT_EQ(ControlsOf(m).image_hash, UINT64_MAX);
  EXPECT_EQ(ControlsOf(m).paired_emitter_hash, 12345678901234567890ull);
  EXPECT_EQ(ControlsOf(m).spawn_map_hash, 7u);
  EXPECT_EQ(ControlsOf(m).spawn_map_source_hash, 9u);
  emb__assign_key(m, "image_hash", "18446744073709551616");  // past 64 bits: refused
  EXPECT_EQ(ControlsOf(m).image_hash, UINT64_MAX);

  const std::string seventy(70, 'n');
  emb__assign_key(m, "name", seventy.c_str());
  // Names are cut to 63 characters. The stored size of 64 counts the terminating zero as well.
  EXPECT_EQ(std::string(m->name.c_str()), std::string(63, 'n'));
  EXPECT_EQ(m->name.size, 64u);
}

TEST_F(DescriptorLinesTest, ExclusiveFlagsAndTheRetiredRateOverDistance) {
  emb_effect_descriptor *e = NewEffect();
  // The two draw orders are bits 0x2 (depth) and 0x8 (age), and the mask 0xA sees both. Setting
  // one must clear the other, so depth followed by age leaves 0x8 alone and not 0xA.
  emb__assign_key(e, "draw_order_by_depth", "1");
  emb__assign_key(e, "draw_order_by_age", "1");
  EXPECT_EQ(e->effect_flags & 0xA, 0x8u);
  emb__assign_key(e, "draw_order_by_depth", "2");
  EXPECT_EQ(e->effect_flags & 0xA, 0x2u);
  emb__assign_key(e, "draw_order_by_age", "0");  // clearing one leaves the other
  EXPECT_EQ(e->effect_flags & 0xA, 0x2u);

  emb_effect_descriptor *m = NewEmitter();
  // The first of these keys also makes the path, so Path(m) can be used without a check below.
  // Origin is bit 0x2 and node is bit 0x4, and the last one set wins, in either order.
  emb__assign_key(m, "path_mode_origin", "1");
  emb__assign_key(m, "path_mode_node", "1");
  EXPECT_EQ(Path(m)->flags & 0x6, 0x4u);
  emb__assign_key(m, "path_mode_origin", "1");
  EXPECT_EQ(Path(m)->flags & 0x6, 0x2u);

  // The old key gives particles per unit of distance, while the record stores the distance between
  // particles, so the value is inverted: 4 becomes 1 / 4 = 0.25. The maximum rate is set to 0
  // along with it.
  emb__assign_key(m, "spawn_rate_over_distance", "4");
  EXPECT_EQ(PropertiesOf(m).spawn_distance_spacing, 0.25f);
  EXPECT_EQ(PropertiesOf(m).spawn_distance_max_rate, 0.0f);
  // A non-zero value is put in first, so that the later 0 can only come from the assignment. A
  // negative rate has no usable inverse and gives a spacing of 0.
  PropertiesOf(m).spawn_distance_max_rate = 9.0f;
  emb__assign_key(m, "spawn_rate_over_distance", "-1");
  EXPECT_EQ(PropertiesOf(m).spawn_distance_spacing, 0.0f);
  EXPECT_EQ(PropertiesOf(m).spawn_distance_max_rate, 0.0f);
}

TEST_F(DescriptorLinesTest, RefusedNumbersAndUnknownKeysChangeNothing) {
  emb_effect_descriptor *m = NewEmitter();
  // Known starting values, so that any write by a refused line shows up. They differ from what a
  // partial parse would store: "12a" cut at the letter would leave 12, and "1,5" would leave 1.
  ControlsOf(m).spawn_amount = 5;
  m->core.loop_length = 100.0f;
  m->property_flags = 0;
  // Flags are read as integers, so "yes" and "1.0" are both refused for random_color, and " 2 "
  // fails on its trailing space. The last row holds keys that must leave the checked fields alone
  // whatever their value.
  const char *refused[][2] = {
      {"spawn_amount", "12a"}, {"spawn_amount", ""},    {"spawn_amount", "4294967296"},
      {"loop_length", "1,5"},  {"loop_length", "nan"},  {"loop_length", "inf"},
      {"random_color", "yes"}, {"random_color", "1.0"}, {"layer", " 2 "},
      {"no_such_key", "1"},    {"blend_mode", "1"},     {"version", "3"},
  };
  for (auto &line : refused) emb__assign_key(m, line[0], line[1]);
  EXPECT_EQ(ControlsOf(m).spawn_amount, 5);
  EXPECT_EQ(ControlsOf(m).layer, 0);
  EXPECT_EQ(m->core.loop_length, 100.0f);
  EXPECT_EQ(m->property_flags, 0u);
  // A refused number makes no path either.
  emb__assign_key(m, "path_handle_x", "x");
  // The number has to be parsed before the path is made. In the other order, a bad line would
  // leave the emitter with an empty path it did not have before.
  EXPECT_EQ(m->core.path_index, EMB_NO_INDEX);
  // Null input is ignored.
  emb__assign_key(nullptr, "loop_length", "1");
  emb__assign_key(m, nullptr, "1");
  emb__assign_key(m, "loop_length", nullptr);
  EXPECT_EQ(m->core.loop_length, 100.0f);
}

TEST_F(DescriptorLinesTest, KeysOfRecordsADescriptorLacksAreIgnored) {
  // Effects have neither spawn controls nor emitter records.
  emb_effect_descriptor *e = NewEffect();
  // Counting the records shows that a key does not add spawn controls to an effect on demand, in
  // contrast to path keys, which do make a path for an emitter.
  const uint32_t spawn_count = library->spawn_controls.size;
  emb__assign_key(e, "spawn_amount", "9");
  emb__assign_key(e, "delay_spawning", "9");
  emb__assign_key(e, "angle_offset", "9");
  emb__assign_key(e, "drag_half_life", "9");
  EXPECT_EQ(library->spawn_controls.size, spawn_count);
  EXPECT_EQ(e->core.delay_spawning, 0.0f);
  EXPECT_NE(e->angle_offset, 9.0f);

  // An emitter's camera and sprite-data indexes are not its own: effect keys
  // must not reach the records of the first effect through them.
  emb_effect_descriptor *owner = library->roots[0];
  // These two assertions guard the test itself. Both descriptors must hold index 0, or a setter
  // that skipped the type check would not reach the owner's camera and the checks below would pass
  // for no reason.
  ASSERT_EQ(owner->preview_camera, 0u);
  emb_effect_descriptor *m = NewEmitter();
  ASSERT_EQ(m->preview_camera, 0u);
  const float fov = Cam(owner).fov;
  const uint32_t frames = SD(owner).frames;
  emb__assign_key(m, "preview_camera_fov", "2");
  emb__assign_key(m, "preview_camera_hide_floor", "1");
  emb__assign_key(m, "sprite_data_frames", "99");
  EXPECT_EQ(Cam(owner).fov, fov);
  EXPECT_EQ(Cam(owner).hide_floor, 0);
  EXPECT_EQ(SD(owner).frames, frames);

  // A ribbon emitter has no particle properties or emitter properties; its
  // particle-properties index (0) names another emitter's record.
  emb_effect_descriptor *r = NewRibbon();
  ASSERT_EQ(r->core.particle_properties_index, 0u);
  ASSERT_GT(library->particle_properties.size, 0u);
  // A copy of the whole record, compared byte by byte afterwards, catches a write to any field and
  // not only to the ones named by the keys.
  const emb_particle_properties before = library->particle_properties[0];
  emb__assign_key(r, "image_handle_x", "3");
  emb__assign_key(r, "billboard_option", "3");
  // The emission keys go through core.properties_index, which on a ribbon selects a ribbon record.
  // The setter has to look at the descriptor type before using the index, because the number
  // itself appears valid.
  emb__assign_key(r, "emission_steps_restart", "1");
  emb__assign_key(r, "emission_divisions", "5");
  EXPECT_EQ(std::memcmp(&before, &library->particle_properties[0], sizeof before), 0);
  EXPECT_EQ(RP(r).ribbon_segment_count, 0u);
  // And a particle emitter has no ribbon properties.
  emb__assign_key(m, "ribbon_noise_frequency", "3");
  // 4 is the value the ribbon's record holds while untouched, so a 3 here would mean that the
  // emitter's key got through.
  EXPECT_EQ(RP(r).ribbon_noise_frequency, 4.0f);

  // A folder owns no records: no path is made for it.
  emb_effect_descriptor *folder = NewFolder();
  emb__assign_key(folder, "path_handle_x", "1");
  EXPECT_EQ(folder->core.path_index, EMB_NO_INDEX);
  // The name is stored in the descriptor itself and needs no record, so it works for a folder too.
  emb__assign_key(folder, "name", "Renamed");
  EXPECT_STREQ(folder->name.c_str(), "Renamed");
}

TEST_F(DescriptorLinesTest, PathKeysMakeAPathWithDefaultsAndNoNodes) {
  emb_effect_descriptor *m = NewEmitter();
  ASSERT_EQ(m->core.path_index, EMB_NO_INDEX);
  // The first path key does two things: it makes the path with its defaults, then sets its own
  // field. The 1 and the 12 below are such defaults, not values from the line.
  emb__assign_key(m, "path_rotation_pitch", "0.5");
  emb_emitter_path *path = Path(m);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->rotation_pitch, 0.5f);
  EXPECT_EQ(path->nodes.size, 0u);
  EXPECT_EQ(path->maximum_active_paths, 1u);
  EXPECT_EQ(path->rotation_divisions, 12u);
  // Kept to show that the second key reuses the path. Making another one would change the index
  // and lose the rotation_pitch set before.
  const uint32_t index = m->core.path_index;
  emb__assign_key(m, "maximum_active_paths", "4");
  EXPECT_EQ(m->core.path_index, index);
  EXPECT_EQ(Path(m)->maximum_active_paths, 4u);
}

TEST_F(DescriptorLinesTest, KeyValueTextSplitsAtTheFirstEqualsOnly) {
  emb_effect_descriptor *e = NewEffect();
  // The key ends at the first '=' and the rest, further '=' signs included, is the value. Names
  // may therefore contain the sign, while a number with one in it fails the strict parse.
  emb__assign_key_value_text(e, "name=a=b");
  EXPECT_STREQ(e->name.c_str(), "a=b");
  emb__assign_key_value_text(e, "loop_length=250");
  EXPECT_EQ(e->core.loop_length, 250.0f);
  emb__assign_key_value_text(e, "loop_length=1=2");  // the value "1=2" is no number
  EXPECT_EQ(e->core.loop_length, 250.0f);
  // An empty key, a text without '=' and a null text are all ignored, so the loop length stays at
  // 250.
  emb__assign_key_value_text(e, "=5");
  emb__assign_key_value_text(e, "loop_length");
  emb__assign_key_value_text(e, nullptr);
  EXPECT_EQ(e->core.loop_length, 250.0f);

  Fields line("sort_passes=4", '=');
  emb__assign_key_value_line(e, line);
  EXPECT_EQ(e->sort_passes, 4u);
  // Without '=' the split gives a single field. The function must check the count before it reads
  // the value field, and the earlier 4 has to survive.
  Fields short_line("sort_passes", '=');
  emb__assign_key_value_line(e, short_line);
  EXPECT_EQ(e->sort_passes, 4u);
}

// ---------------------------------------------------------------------------
// Graph node lines

TEST_F(DescriptorLinesTest, GraphNodeLinesReachTheGraphOfTheirSet) {
  emb_effect_descriptor *e = NewEffect();
  emb_effect_descriptor *m = NewEmitter(e);
  emb_effect_descriptor *r = NewRibbon(e);

  // The fields are the graph name, frame, value, curve mark, and then the x and y of the left and
  // right handles. Here that gives a plain node at frame 0 with value 250.
  Fields life("base_life,0,250,0,0,0,0,0");
  emb__assign_graph_line(m, life);
  ASSERT_EQ(Graph(m, embEmitterGraph_base_life).nodes.size, 1u);
  EXPECT_EQ(emb__get_graph_value_of_node(&Graph(m, embEmitterGraph_base_life), 0), 250.0f);

  // A second node at a frame that has one is not added.
  Fields again("base_life,0,900,0,0,0,0,0");
  emb__assign_graph_line(m, again);
  EXPECT_EQ(Graph(m, embEmitterGraph_base_life).nodes.size, 1u);

  // A curve node keeps its handles and is marked curved.
  Fields curve("base_life,0.5,300,1,0.25,2,0.75,3");
  emb__assign_graph_line(m, curve);
  emb_graph &base_life = Graph(m, embEmitterGraph_base_life);
  ASSERT_EQ(base_life.nodes.size, 2u);
  const emb_graph_node *node = emb__get_graph_node(&base_life, 1);
  EXPECT_EQ(node->frame, 0.5f);
  EXPECT_EQ(node->value, 300.0f);
  EXPECT_EQ(node->flags, 9u);
  EXPECT_EQ(node->left_x, 0.25f);
  EXPECT_EQ(node->left_y, 2.0f);
  EXPECT_EQ(node->right_x, 0.75f);
  EXPECT_EQ(node->right_y, 3.0f);

  // An older alternative name; effect, ribbon and transform graphs.
  Fields spin("base_spin,0,2,0,0,0,0,0");
  // The name in the line and the name of the graph differ here: base_spin has to arrive at
  // base_roll_spin, so that older texts still load.
  emb__assign_graph_line(m, spin);
  EXPECT_EQ(Graph(m, embEmitterGraph_base_roll_spin).nodes.size, 1u);
  Fields amount("global_amount,0,3,0,0,0,0,0");
  emb__assign_graph_line(e, amount);
  EXPECT_EQ(Graph(e, embEffectGraph_global_amount).nodes.size, 1u);
  Fields clip("overtime_clip_size,0,0.5,0,0,0,0,0");
  emb__assign_graph_line(r, clip);
  EXPECT_EQ(Graph(r, embRibbonGraph_overtime_clip_size).nodes.size, 1u);
  Fields move("transform_translate_x,0,5,0,0,0,0,0");
  emb__assign_graph_line(m, move);
  ASSERT_EQ(Transform(m, embTransformGraph_translate_x).nodes.size, 1u);
  EXPECT_EQ(emb__get_graph_value_of_node(&Transform(m, embTransformGraph_translate_x), 0), 5.0f);

  // Missing and refused fields read as 0.
  Fields partial("base_amount,0.25");
  emb__assign_graph_line(m, partial);
  // The frame "x" is refused and read as 0, yet the line still adds its node with value 7.
  Fields refused("base_amount,x,7,0,0,0,0,0");
  emb__assign_graph_line(m, refused);
  emb_graph &base_amount = Graph(m, embEmitterGraph_base_amount);
  ASSERT_EQ(base_amount.nodes.size, 2u);
  // Nodes are kept in order of frame and not of arrival. The node at 0 was added after the one at
  // 0.25, yet it comes first.
  EXPECT_EQ(emb__get_graph_node(&base_amount, 0)->frame, 0.0f);
  EXPECT_EQ(emb__get_graph_node(&base_amount, 0)->value, 7.0f);
  EXPECT_EQ(emb__get_graph_node(&base_amount, 1)->frame, 0.25f);
  EXPECT_EQ(emb__get_graph_node(&base_amount, 1)->value, 0.0f);

  // A graph key as a property: the value's '='-separated parts are the fields.
  emb__assign_key(m, "base_velocity", "0.5=3=0");
  emb_graph &velocity = Graph(m, embEmitterGraph_base_velocity);
  ASSERT_EQ(velocity.nodes.size, 1u);
  EXPECT_EQ(emb__get_graph_node(&velocity, 0)->frame, 0.5f);
  EXPECT_EQ(emb__get_graph_node(&velocity, 0)->value, 3.0f);

  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

TEST_F(DescriptorLinesTest, GraphNamesOfAnotherSetAreReportedAndReachNothing) {
  emb_effect_descriptor *e = NewEffect();
  emb_effect_descriptor *m = NewEmitter(e);

  // "base_life" names an emitter graph: the effect's graph at the same
  // position ("global_overall_scale") must stay untouched.
  Fields life("base_life,0,250,0,0,0,0,0");
  emb__assign_graph_line(e, life);
  // Looks at all of the effect's graphs, because a position taken from the wrong set could land on
  // any of them.
  for (const emb_graph &graph : GS(e).graphs) EXPECT_EQ(graph.nodes.size, 0u);
  EXPECT_TRUE(HasMessage("base_life graph index was found to be invalid.")) << AllMessages();

  // A key of the graph vocabulary that names no graph.
  ClearMessages();
  Fields hint("overtime_red_hint,0,1,0,0,0,0,0");
  emb__assign_graph_line(m, hint);
  // One message for one line. The name is looked up with the prefix "emitter_" on emitters, and
  // the message shows that longer form rather than the key as written.
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(HasMessage("emitter_overtime_red_hint graph index was found to be invalid.")) << AllMessages();

  // A key outside the vocabulary is skipped silently; so are the retired
  // noise offsets on any descriptor but a particle emitter.
  ClearMessages();
  Fields unknown("no_such_graph,0,1,0,0,0,0,0");
  emb__assign_graph_line(m, unknown);
  Fields base_noise("base_noise_offset,0,1,0,0,0,0,0");
  emb__assign_graph_line(m, base_noise);
  Fields effect_noise("variation_noise_offset,0,7,0,0,0,0,0");
  emb__assign_graph_line(e, effect_noise);
  EXPECT_TRUE(Messages().empty()) << AllMessages();

  // A folder has no graphs; a known name there is no fault.
  emb_effect_descriptor *folder = NewFolder();
  Fields global("global_life,0,1,0,0,0,0,0");
  emb__assign_graph_line(folder, global);
  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

TEST_F(DescriptorLinesTest, RetiredNoiseOffsetRaisesTheVariation) {
  emb_effect_descriptor *m = NewEmitter();
  // The line's value is used as a lower bound for the variation: the larger of 2 and 1.5 leaves 2,
  // and the larger of 2 and 3.5 gives 3.5. The order of the two lines matters, since only the
  // second can show a rise.
  ControlsOf(m).noise_offset_variation = 2.0f;
  Fields lower("variation_noise_offset,0,1.5,0,0,0,0,0");
  emb__assign_graph_line(m, lower);
  EXPECT_EQ(ControlsOf(m).noise_offset_variation, 2.0f);
  Fields higher("variation_noise_offset,0,3.5,0,0,0,0,0");
  emb__assign_graph_line(m, higher);
  EXPECT_EQ(ControlsOf(m).noise_offset_variation, 3.5f);
  // The value goes to the spawn controls alone. No graph gets a node from this name.
  for (const emb_graph &graph : GS(m).graphs) EXPECT_EQ(graph.nodes.size, 0u);
}

TEST_F(DescriptorLinesTest, DescriptorsWithoutTheSetIgnoreNodeLines) {
  // Made with AddRoot directly and not with NewEffect, so it has none of the records that
  // NewEffect allocates.
  emb_effect_descriptor *e = AddRoot(library, embDescriptorType_effect, "Bare");
  Fields life("global_life,0,1,0,0,0,0,0");
  emb__assign_graph_line(e, life);  // no graph set: nothing to reach, nothing to report
  Fields settings("global_life,easing_type=4");
  emb__assign_graph_settings_line(e, settings);
  EXPECT_TRUE(Messages().empty()) << AllMessages();
  emb__assign_graph_line(nullptr, life);
  emb__assign_graph_line(e, nullptr);
}

// ---------------------------------------------------------------------------
// Graph settings lines

TEST_F(DescriptorLinesTest, GraphSettingsSetTheGraphAndItsOscillatorLanes) {
  emb_effect_descriptor *m = NewEmitter();
  emb_graph &graph = Graph(m, embEmitterGraph_base_life);
  // Starts with a flag set, so that multi_node=0 in the line has something to clear. The later
  // check compares all the flags at once, which also shows that no others were added.
  graph.flags = embGraphFlag_multi_node;
  // Each setting is a name and a value within one comma field, so it is split a second time at
  // '='. Any non-zero integer switches a flag on, as enable_oscillator=2 does here.
  Fields line(
      "base_life,easing_type=4,use_bezier_sampling=1,multi_node=0,enable_oscillator=2,oscillator_type=3,"
      "oscillator_frequency=2.5,oscillator_amplitude=0.5,oscillator_offset_x=0.25,oscillator_offset_y=0.125");
  emb__assign_graph_settings_line(m, line);
  EXPECT_EQ(graph.easing_type, 4u);
  EXPECT_EQ(graph.flags, embGraphFlag_bezier | embGraphFlag_oscillator);
  EXPECT_EQ(graph.oscillator_type, 3u);
  EXPECT_EQ(graph.oscillator_frequency, 2.5f);
  EXPECT_EQ(graph.oscillator_amplitude, 0.5f);
  EXPECT_EQ(graph.oscillator_offset_x, 0.25f);
  EXPECT_EQ(graph.oscillator_offset_y, 0.125f);
  // The aligned store needs a 16-byte boundary, hence alignas. The rows are later indexed by the
  // embGraphLane constants, so the four used here must lie between 0 and 3.
  alignas(16) float lanes[4][4];
  for (uint32_t i = 0; i < 4; ++i) _mm_store_ps(lanes[i], graph.lanes[i]);
  // Each oscillator setting is kept twice, as a plain number and repeated in all four places of a
  // vector. A setter has to update both, or the two copies would give different results.
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(lanes[embGraphLane_oscillator_frequency][k], 2.5f);
    EXPECT_EQ(lanes[embGraphLane_oscillator_amplitude][k], 0.5f);
    EXPECT_EQ(lanes[embGraphLane_oscillator_offset_x][k], 0.25f);
    EXPECT_EQ(lanes[embGraphLane_oscillator_offset_y][k], 0.125f);
  }

  // The retired "sampling_type"; refused values and values holding '='
  // leave the setting as it was; unknown settings are ignored.
  Fields older("base_life,sampling_type=16,oscillator_frequency=1=2,easing_type=5x,oscillator_amplitude=,color=3");
  emb__assign_graph_settings_line(m, older);
  EXPECT_EQ(graph.easing_type, 16u);
  EXPECT_EQ(graph.oscillator_frequency, 2.5f);
  EXPECT_EQ(graph.oscillator_amplitude, 0.5f);

  // Transform graphs take no prefix.
  Fields transform("transform_yaw,easing_type=17");
  emb__assign_graph_settings_line(m, transform);
  EXPECT_EQ(Transform(m, embTransformGraph_yaw).easing_type, 17u);
  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

TEST_F(DescriptorLinesTest, GraphSettingsLinesReportUnknownKeysAndGraphs) {
  emb_effect_descriptor *e = NewEffect();
  emb_effect_descriptor *m = NewEmitter(e);
  emb_effect_descriptor *r = NewRibbon(e);
  struct Case {
    emb_effect_descriptor *descriptor;
    const char *line;
    const char *message;
  };
  // Two different messages are possible. A key outside the known names gives "data type", and a
  // known key that has no graph on this descriptor gives "property graph index". Names that were
  // looked up with a kind prefix show it, as in "ribbon_base_velocity", while effect graphs and
  // loop_length appear without one.
  const Case cases[] = {
      {m, "nonsense,easing_type=1", "nonsense data type was found to be invalid."},
      {m, "overtime_red_hint,easing_type=1", "emitter_overtime_red_hint property graph index was found to be invalid."},
      {r, "base_velocity,easing_type=1", "ribbon_base_velocity property graph index was found to be invalid."},
      {e, "base_life,easing_type=1", "base_life property graph index was found to be invalid."},
      {m, "loop_length,easing_type=1", "loop_length property graph index was found to be invalid."},
  };
  for (const Case &c : cases) {
    ClearMessages();
    Fields line(c.line);
    emb__assign_graph_settings_line(c.descriptor, line);
    // ASSERT rather than EXPECT, because the next line reads the first message and must not run
    // when there is none.
    ASSERT_EQ(Messages().size(), 1u) << c.line << "\n" << AllMessages();
    EXPECT_EQ(Messages()[0], c.message);
  }
  for (const emb_graph &graph : GS(e).graphs) EXPECT_EQ(graph.easing_type, embEasingType_linear);

  ClearMessages();
  Fields retired("variation_noise_offset,easing_type=1");
  emb__assign_graph_settings_line(m, retired);
  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

// ---------------------------------------------------------------------------
// Force lines

TEST_F(DescriptorLinesTest, CurrentForceLinesByKind) {
  struct Case {
    const char *line;
    std::function<void(const emb_force &)> check;
  };
  // After the word come slot, kind, space, flags, strength and delay. The fields from the eighth
  // on depend on the kind: a direction for wind, or an origin and radius for the others, followed
  // by values special to the kind.
  const Case cases[] = {
      {"force3,0,0,1,1,2.5,100,0.5,0.25,-1",
       [](const emb_force &f) {
         EXPECT_EQ(f.kind, embForceKind_wind);
         EXPECT_EQ(f.space, 1u);
         EXPECT_EQ(f.strength, 2.5f);
         EXPECT_EQ(f.delay, 100.0f);
         EXPECT_EQ(f.direction[0], 0.5f);
         EXPECT_EQ(f.direction[1], 0.25f);
         EXPECT_EQ(f.direction[2], -1.0f);
       }},
      {"force3,0,1,2,1,-3,0,1,2,3,7",
       [](const emb_force &f) {
         EXPECT_EQ(f.kind, embForceKind_attract);
         EXPECT_EQ(f.space, 2u);
         EXPECT_EQ(f.strength, -3.0f);
         EXPECT_EQ(f.origin[2], 3.0f);
         EXPECT_EQ(f.radius, 7.0f);
       }},
      {"force3,0,2,0,0,5,10,1,2,3,4,0,1,0,0.5,0.25,0.75,2,6,99",
       [](const emb_force &f) {
         // A complete vortex line has twenty fields. After origin 1,2,3 and radius 4 come the axis
         // 0,1,0, the two ratios, and then fluctuation, its speed, lobes and seed.
         EXPECT_EQ(f.kind, embForceKind_vortex);
         EXPECT_EQ(f.flags, 0u);
         EXPECT_EQ(f.radius, 4.0f);
         EXPECT_EQ(f.axis[1], 1.0f);
         EXPECT_EQ(f.radial_ratio, 0.5f);
         EXPECT_EQ(f.axial_ratio, 0.25f);
         EXPECT_EQ(f.fluctuation, 0.75f);
         EXPECT_EQ(f.fluctuation_speed, 2.0f);
         EXPECT_EQ(f.lobes, 6u);
         EXPECT_EQ(f.seed, 99u);
       }},
      // Sixteen fields: no fluctuation fields, their defaults instead.
      {"force3,0,2,0,1,5,10,1,2,3,4,0,1,0,0.5,0.25",
       [](const emb_force &f) {
         EXPECT_EQ(f.kind, embForceKind_vortex);
         EXPECT_EQ(f.fluctuation, 0.0f);
         EXPECT_EQ(f.fluctuation_speed, 0.5f);
         EXPECT_EQ(f.lobes, 3u);
         EXPECT_EQ(f.seed, 0u);
       }},
      // Nineteen fields are still too few for the fluctuation fields.
      {"force3,0,2,0,1,5,10,1,2,3,4,0,1,0,0.5,0.25,0.75,2,6",
       [](const emb_force &f) {
         // The four fluctuation fields are taken together or not at all. The 0.75, 2 and 6 in this
         // line are dropped because the seed is not there.
         EXPECT_EQ(f.fluctuation, 0.0f);
         EXPECT_EQ(f.fluctuation_speed, 0.5f);
         EXPECT_EQ(f.lobes, 3u);
       }},
      {"force3,0,3,0,1,10,0,1,2,3,5,6,0.5",
       [](const emb_force &f) {
         EXPECT_EQ(f.kind, embForceKind_shockwave);
         EXPECT_EQ(f.radius, 5.0f);
         EXPECT_EQ(f.speed, 6.0f);
         EXPECT_EQ(f.thickness, 0.5f);
       }},
      {"force3,0,4,2,1,1.5,0,2,1,2,3,8",
       [](const emb_force &f) {
         // For noise, the algorithm stands before the origin, which moves the origin and radius
         // one place to the right compared with the other kinds.
         EXPECT_EQ(f.kind, embForceKind_noise);
         EXPECT_EQ(f.noise_algorithm, 2u);
         EXPECT_EQ(f.origin[0], 1.0f);
         EXPECT_EQ(f.radius, 8.0f);
       }},
      {"force3,0,4,2,1,1.5,0,3",
       [](const emb_force &f) {
         // Eight fields are enough for noise. The line ends after the algorithm, so origin and
         // radius are optional here.
         EXPECT_EQ(f.kind, embForceKind_noise);
         EXPECT_EQ(f.noise_algorithm, 3u);
         EXPECT_EQ(f.strength, 1.5f);
       }},
  };
  for (const Case &c : cases) {
    emb_effect_descriptor *m = NewEmitter();
    Fields line(c.line);
    emb__assign_force_line(m, line);
    ASSERT_EQ(PropertiesOf(m).force_count, 1u) << c.line;
    // The checks run inside a lambda shared by no other row, and the trace adds the line's text to
    // any failure reported from there.
    SCOPED_TRACE(c.line);
    c.check(PropertiesOf(m).forces[0]);
  }
}

TEST_F(DescriptorLinesTest, OlderForceLayouts) {
  // The middle layout: no delay field, everything after it one place earlier.
  emb_effect_descriptor *m = NewEmitter();
  Fields middle("force2,0,3,2,1,7,1,2,3,4,5,6");
  emb__assign_force_line(m, middle);
  ASSERT_EQ(PropertiesOf(m).force_count, 1u);
  const emb_force &shock = PropertiesOf(m).forces[0];
  EXPECT_EQ(shock.kind, embForceKind_shockwave);
  EXPECT_EQ(shock.strength, 7.0f);
  // No field of this layout can set the delay, so it reads 0. The 1 after the strength is already
  // the origin's x, as the next check shows.
  EXPECT_EQ(shock.delay, 0.0f);
  EXPECT_EQ(shock.origin[0], 1.0f);
  EXPECT_EQ(shock.radius, 4.0f);
  EXPECT_EQ(shock.speed, 5.0f);
  EXPECT_EQ(shock.thickness, 6.0f);

  Fields middle_vortex("force2,1,2,0,1,5,1,2,3,4,0,1,0,0.5,0.25");
  emb__assign_force_line(m, middle_vortex);
  const emb_force &vortex = PropertiesOf(m).forces[1];
  EXPECT_EQ(vortex.kind, embForceKind_vortex);
  EXPECT_EQ(vortex.radius, 4.0f);
  EXPECT_EQ(vortex.axial_ratio, 0.25f);
  // This layout has no fluctuation fields, so the vortex gets the same default of 3 lobes as a
  // short line in the current layout.
  EXPECT_EQ(vortex.lobes, 3u);

  // The oldest layout: only bit 0 of the flags, direction and strength.
  Fields oldest("force,2,0,2,7,0.5,0.25,0.125,9,9,9,9,9,4.5,9,9");
  emb__assign_force_line(m, oldest);
  ASSERT_EQ(PropertiesOf(m).force_count, 3u);
  const emb_force &wind = PropertiesOf(m).forces[2];
  EXPECT_EQ(wind.kind, embForceKind_wind);
  EXPECT_EQ(wind.space, 2u);
  EXPECT_EQ(wind.flags, 1u);
  EXPECT_EQ(wind.direction[0], 0.5f);
  EXPECT_EQ(wind.direction[2], 0.125f);
  EXPECT_EQ(wind.strength, 4.5f);
  EXPECT_EQ(wind.origin[0], 0.0f);
}

TEST_F(DescriptorLinesTest, ForceSlotsAreCheckedAndMissingForcesAdded) {
  emb_effect_descriptor *m = NewEmitter();
  Fields first("force3,0,0,1,1,1,0,1,0,0");
  emb__assign_force_line(m, first);
  ASSERT_EQ(PropertiesOf(m).force_count, 1u);

  // Slot 3 with only one force present: forces 1 and 2 are added to fill the gap, then 3 itself,
  // and the count becomes 4.
  Fields fourth("force3,3,1,1,1,-2,0,0,0,0,3");
  emb__assign_force_line(m, fourth);
  EXPECT_EQ(PropertiesOf(m).force_count, 4u);
  EXPECT_EQ(PropertiesOf(m).forces[3].kind, embForceKind_attract);
  // The forces added for the gap need graph sets as well, even though no line describes them.
  for (uint32_t slot = 1; slot < 4; ++slot)
    EXPECT_NE(PropertiesOf(m).forces[slot].graph_set, EMB_NO_INDEX) << "slot " << slot;

  // The slot has to parse and lie within the range before anything is added. If forces were added
  // first, a bad slot could leave extra ones behind, which the count below would show.
  const char *ignored[] = {
      "force3,8,0,1,1,1,0,1,0,0",
      "force3,-1,0,1,1,1,0,1,0,0",
      "force3,x,0,1,1,1,0,1,0,0",
      "force3,99999999999999,0,1",
      "force3",
  };
  for (const char *text : ignored) {
    Fields line(text);
    emb__assign_force_line(m, line);
  }
  EXPECT_EQ(PropertiesOf(m).force_count, 4u);

  // Ribbons and descriptors without emitter properties take no forces.
  emb_effect_descriptor *r = NewRibbon();
  Fields ribbon_line("force3,0,0,1,1,1,0,1,0,0");
  emb__assign_force_line(r, ribbon_line);
  // An emitter without properties. The line must not create them, so the index is still
  // EMB_NO_INDEX afterwards.
  emb_effect_descriptor *bare = AddChild(library->roots[0], embDescriptorType_emitter, "Bare");
  emb__assign_force_line(bare, ribbon_line);
  EXPECT_EQ(bare->core.properties_index, EMB_NO_INDEX);
}

TEST_F(DescriptorLinesTest, ForceLinesKeepWhatTheyDoNotCarry) {
  emb_effect_descriptor *m = NewEmitter();
  Fields vortex("force3,0,2,2,1,5,10,1,2,3,4,0,1,0,0.5,0.25,0.75,2,6,99");
  emb__assign_force_line(m, vortex);
  // All the lines below go to slot 0 and change this same force, so each step starts from what the
  // one before it left.
  emb_force &force = PropertiesOf(m).forces[0];
  ASSERT_EQ(force.kind, embForceKind_vortex);

  // A Vortex line too short for its own fields: kind, space, flags, strength
  // and delay are taken, the kind-dependent values cleared, the rest kept.
  Fields short_vortex("force3,0,2,1,0,8,20,9,9");
  emb__assign_force_line(m, short_vortex);
  EXPECT_EQ(force.space, 1u);
  EXPECT_EQ(force.strength, 8.0f);
  EXPECT_EQ(force.delay, 20.0f);
  EXPECT_EQ(force.origin[0], 1.0f);
  EXPECT_EQ(force.radius, 4.0f);
  EXPECT_EQ(force.fluctuation, 0.0f);
  // Cleared to 0, not set to the default of 3 that a vortex line with sixteen fields would give.
  // The trailing nines stand where the origin would be and are not read.
  EXPECT_EQ(force.lobes, 0u);
  EXPECT_EQ(force.radial_ratio, 0.0f);

  // Refused fields keep the previous value.
  Fields refused("force3,0,0,2,1,x,5,0.5,y,0.5");
  emb__assign_force_line(m, refused);
  EXPECT_EQ(force.kind, embForceKind_wind);
  // The strength is still the 8 from the short vortex line, because "x" does not parse. Each field
  // is judged separately, so the valid delay of 5 is taken from the same line.
  EXPECT_EQ(force.strength, 8.0f);
  EXPECT_EQ(force.delay, 5.0f);
  EXPECT_EQ(force.direction[0], 0.5f);
  EXPECT_EQ(force.direction[2], 0.5f);

  // An unknown kind leaves the force as it is.
  const emb_force before = force;
  Fields unknown("force3,0,9,0,0,1,1,1,1,1,1,1,1,1");
  emb__assign_force_line(m, unknown);
  // A comparison of the whole force shows that not even the common fields, strength and delay,
  // were taken from the line.
  EXPECT_EQ(std::memcmp(&before, &force, sizeof before), 0);
}

TEST_F(DescriptorLinesTest, ForceGraphLinesNameAForceOfTheEmitter) {
  emb_effect_descriptor *m = NewEmitter();
  Fields force("force3,0,0,1,1,1,0,1,0,0");
  emb__assign_force_line(m, force);
  ASSERT_EQ(PropertiesOf(m).force_count, 1u);
  emb_graph &wave = library->graph_sets[PropertiesOf(m).forces[0].graph_set].graphs[0];
  // The count is read after the force was made, so the test does not depend on how many nodes a
  // new wave graph starts with.
  const uint32_t nodes = wave.nodes.size;

  // The name is a graph name, an underscore and the slot of the force, so force_wave_0 means the
  // wave graph of force 0.
  Fields node("force_wave_0,0.5,0.75,0,0,0,0,0");
  emb__assign_force_graph_line(m, node);
  ASSERT_EQ(wave.nodes.size, nodes + 1);

  // In turn: a force that does not exist, a slot that is no number, an empty slot, an empty name,
  // a name that is no force graph, and a line with too few fields. The last differs from ordinary
  // graph lines, where fields that are left out count as 0.
  const char *ignored[] = {"force_wave_1,0.25,1,0,0,0,0,0", "force_wave_x,0.25,1,0,0,0,0,0",
                           "force_wave_,0.25,1,0,0,0,0,0",  "_0,0.25,1,0,0,0,0,0",
                           "base_life_0,0.25,1,0,0,0,0,0",  "force_wave_0,0.25,1,0"};
  for (const char *text : ignored) {
    Fields line(text);
    emb__assign_force_graph_line(m, line);
  }
  EXPECT_EQ(wave.nodes.size, nodes + 1);

  Fields settings("force_wave_0,easing_type=16,enable_oscillator=2,oscillator_frequency=3");
  emb__assign_force_graph_settings(m, settings);
  EXPECT_EQ(wave.easing_type, 16u);
  EXPECT_TRUE(wave.flags & embGraphFlag_oscillator);
  EXPECT_EQ(wave.oscillator_frequency, 3.0f);
  alignas(16) float lanes[4];
  // The frequency has to reach the vector copy too, as for other graphs. Looking at the fourth
  // place shows that the value was repeated and not stored in the first place only.
  _mm_store_ps(lanes, wave.lanes[embGraphLane_oscillator_frequency]);
  EXPECT_EQ(lanes[3], 3.0f);

  // Ribbons have no forces.
  emb_effect_descriptor *r = NewRibbon();
  emb__assign_force_graph_line(r, node);
  emb__assign_force_graph_settings(r, settings);
  EXPECT_TRUE(Messages().empty()) << AllMessages();
}

// ---------------------------------------------------------------------------
// Bookmark lines

TEST_F(DescriptorLinesTest, BookmarkLinesFillTheirSlot) {
  emb_effect_descriptor *e = NewEffect();
  // The fields are the word, slot, time, flags and name.
  Fields intro("bookmark,2,500,1,Intro");
  emb__assign_bookmark_line(e, intro);
  EXPECT_EQ(e->bookmarks[2].time, 500.0f);
  EXPECT_EQ(e->bookmarks[2].flags, 1u);
  EXPECT_STREQ(e->bookmarks[2].name.c_str(), "Intro");

  // The name's commas split it: they come back as spaces.
  Fields commas("bookmark,0,100,0,a,b,,c");
  emb__assign_bookmark_line(e, commas);
  EXPECT_STREQ(e->bookmarks[0].name.c_str(), "a b  c");

  // A line without a name clears the old one.
  Fields nameless("bookmark,2,750,2");
  emb__assign_bookmark_line(e, nameless);
  EXPECT_EQ(e->bookmarks[2].time, 750.0f);
  EXPECT_EQ(e->bookmarks[2].flags, 2u);
  EXPECT_EQ(e->bookmarks[2].name.length(), 0u);

  const std::string long_name = "bookmark,1,20,0," + std::string(70, 'x');
  Fields long_line(long_name.c_str());
  emb__assign_bookmark_line(e, long_line);
  // Bookmark names are cut to 62 characters, one fewer than descriptor names.
  EXPECT_EQ(std::string(e->bookmarks[1].name.c_str()), std::string(62, 'x'));
}

TEST_F(DescriptorLinesTest, InvalidBookmarkLinesAreIgnored) {
  emb_effect_descriptor *e = NewEffect();
  // Slot 3 is filled first, so that most of the bad lines below aim at a bookmark that holds
  // something they could destroy.
  Fields keep("bookmark,3,40,0,Keep");
  emb__assign_bookmark_line(e, keep);
  // A bookmark needs a time above 0, which rules out 0, negative numbers and nan. The others fail
  // on the slot, on flags that do not parse, on too few fields, or on a first word other than
  // "bookmark".
  const char *ignored[] = {
      "bookmark,8,500,0,Eight",   "bookmark,-1,500,0,Minus", "bookmark,3,0,0,Zero",
      "bookmark,3,-5,0,Negative", "bookmark,3,nan,0,NaN",    "bookmark,3,500,x,Flags",
      "bookmark,3,500",           "mark,3,500,0,Other",      "bookmark,3x,500,0,Slot",
  };
  for (const char *text : ignored) {
    Fields line(text);
    emb__assign_bookmark_line(e, line);
  }
  EXPECT_EQ(e->bookmarks[3].time, 40.0f);
  EXPECT_STREQ(e->bookmarks[3].name.c_str(), "Keep");
  // The other slots must still be empty, in case a refused slot number was turned into a valid
  // one.
  for (uint32_t slot = 0; slot < emb_bookmark_count; ++slot) {
    if (slot == 3) continue;
    EXPECT_EQ(e->bookmarks[slot].time, 0.0f) << slot;
  }

  // Only effects have bookmarks.
  emb_effect_descriptor *m = NewEmitter(e);
  // The line itself is valid, so only the descriptor's type can be the reason for ignoring it. The
  // emitter has the bookmarks array too, which is how the test can see that nothing was written.
  Fields line("bookmark,0,500,0,Emitter");
  emb__assign_bookmark_line(m, line);
  EXPECT_EQ(m->bookmarks[0].time, 0.0f);
}

TEST_F(DescriptorLinesTest, StoredBookmarkNamesAreCutAndLoseTheirCommas) {
  emb_bookmark bookmark = {};
  emb__store_bookmark_name(&bookmark, "one,two");
  EXPECT_STREQ(bookmark.name.c_str(), "one two");
  // A null name stores an empty one, replacing the text from the call before.
  emb__store_bookmark_name(&bookmark, nullptr);
  EXPECT_STREQ(bookmark.name.c_str(), "");
  // Eighty commas test both rules at once: they become spaces, and the result is cut to 62
  // characters.
  const std::string commas(80, ',');
  emb__store_bookmark_name(&bookmark, commas.c_str());
  EXPECT_EQ(std::string(bookmark.name.c_str()), std::string(62, ' '));
  // A null bookmark has to be ignored, and the test passes this step simply by not crashing.
  emb__store_bookmark_name(nullptr, "ignored");
}

}  // namespace
