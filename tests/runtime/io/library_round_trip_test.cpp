// Round trip of a whole library through the text: a library built in code
// with every descriptor kind (folders and sub-effects among them), every
// record and force kind, graphs with Bezier handles and oscillators, paths and
// second paths, bookmarks, a spawn map and images, written, read back with a
// host shape loader and compared field by field; written again, the text is
// the same byte for byte.
#include "runtime/io/library_text_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// The fixture keeps one library and one image package. SetUp makes the empty library, and a test
// then calls Build to fill it. Build is not part of SetUp, so a test can skip before paying for
// it. The Expect functions take the built object first and the read one second, and descend from
// descriptors to graph sets, graphs and nodes. A failed ASSERT leaves just the function it stands
// in, which is why tests look at HasFailure after Build.
class LibraryRoundTrip : public LibraryTextTest {
 protected:
  void SetUp() override {
    LibraryTextTest::SetUp();
    library = NewLibrary();
    // A number chosen here so it can be recognised later: it comes back as library_version after a
    // read and stands in the first line of the text as library_version=5.
    library->library_version = 5;
  }

  // ---- building ---------------------------------------------------------

  emb_effect_descriptor *Effect(emb_effect_descriptor *parent, const char *name) {
    // A null parent puts the effect among the library's roots; otherwise it goes under a folder or
    // another effect. The name is set before the descriptor is linked in, and the graphs are added
    // after that, once the effect has its place in the tree.
    emb_effect_descriptor *e = emb_CreateEffectDescriptor(embDescriptorType_effect);
    e->name.Set(name);
    EXPECT_NE(parent ? emb__add_sub_effect(parent, e) : emb__add_library_effect(library, e), nullptr);
    EXPECT_NE(emb__add_effect_graphs(library, e), nullptr);
    // An effect inside another effect uses the graph set of its parent, as ExpectDescriptor checks
    // on the library read back. The defaults are therefore set up just for root effects and
    // effects in folders. Transform graphs are different: each effect gets its own, sub-effects
    // included.
    if (!parent || parent->type == embDescriptorType_folder) {
      EXPECT_TRUE(emb__init_effect_graphs(e, true));
    }
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    EXPECT_NE(emb__add_sprite_data_settings(library, e), EMB_NO_INDEX);
    EXPECT_NE(emb__add_effect_camera_settings(library, e), EMB_NO_INDEX);
    return e;
  }

  // Makes a plain or ribbon emitter with default graphs under an effect. Callers should add to
  // property_flags with |=, because the enabled bit set at the end would be lost by an assignment.
  // They may assign emitter_flags and ribbon_flags outright, as Build does.
  emb_effect_descriptor *Emitter(emb_effect_descriptor *effect, const char *name, bool ribbon = false) {
    const uint32_t type = ribbon ? embDescriptorType_ribbon_emitter : embDescriptorType_emitter;
    emb_effect_descriptor *e = emb_CreateEffectDescriptor(emb_descriptor_type(type));
    e->name.Set(name);
    // Cleared so that the flags start from zero instead of whatever a new descriptor carries.
    // Build then sets just the bits it names.
    e->property_flags = 0;
    e->emitter_flags = 0;
    EXPECT_NE(emb__add_emitter_to_effect(effect, e, type), nullptr);
    e->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    // The two kinds share properties_index, but it refers to a different record type in each. The
    // graph set kind and the init function must match the descriptor type too, and a ribbon gets
    // no particle properties.
    if (ribbon) {
      e->ribbon_flags = embRibbonFlag_static_ribbon;
      e->core.properties_index = emb__allocate_ribbon_properties(library);
      e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_ribbon_emitter);
      EXPECT_TRUE(emb__init_ribbon_graphs(e, true));
    } else {
      e->core.properties_index = emb__allocate_emitter_properties(library);
      e->core.particle_properties_index = emb__allocate_particle_properties(library);
      e->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
      EXPECT_TRUE(emb__init_emitter_graphs(e, true));
    }
    e->core.transform_graph_set_index = emb__add_transform_graphs(library);
    EXPECT_TRUE(emb__init_transform_graphs(e, true));
    e->property_flags |= embPropertyFlag_enabled;
    return e;
  }

  // Adds one node. The handle arguments count just when curve is true; otherwise the handles stay
  // zero. Handles are given on the same scale as the node itself, not as offsets: a node at frame
  // 1000 is given handles at 900 and 1100.
  static void AddNode(emb_graph *graph, float frame, float value, bool curve = false, float lx = 0, float ly = 0,
                      float rx = 0, float ry = 0) {
    emb_graph_node node = {};
    node.frame = frame;
    node.value = value;
    if (curve) {
      node.flags = embGraphNodeFlag_curve | embGraphNodeFlag_curved;
      node.left_x = lx, node.left_y = ly, node.right_x = rx, node.right_y = ry;
    }
    ASSERT_NE(emb__add_graph_node(graph, &node), nullptr);
  }

  // The flag is added with an OR, so bits set earlier survive. The Bezier flag on the turbulence
  // and intensity graphs is set just before this call and has to remain.
  static void Oscillate(emb_graph *graph, uint32_t type, float frequency, float amplitude, float x, float y) {
    graph->flags |= embGraphFlag_oscillator;
    graph->oscillator_type = type;
    graph->oscillator_frequency = frequency;
    graph->oscillator_amplitude = amplitude;
    graph->oscillator_offset_x = x;
    graph->oscillator_offset_y = y;
  }

  // Adds a path, stores its index through the pointer and returns the path for further settings.
  // Nodes already in the path are dropped first, so the count is exactly the one asked for. With a
  // step of 1 the first four nodes are (0, -1, 0), (1, 0, 0.5), (2, 1, 1) and (3, -1, 1.5).
  emb_emitter_path *NewPath(uint32_t *index, uint32_t nodes, float step) {
    *index = emb__add_emitter_path(library);
    emb_emitter_path *path = library->emitter_paths.at(*index);
    EXPECT_NE(path, nullptr);
    path->nodes.clear();
    for (uint32_t i = 0; i < nodes; ++i) path->nodes.push_back({float(i) * step, float(i % 3) - 1.0f, 0.5f * float(i)});
    return path;
  }

  // Registers an image under the hash of its bytes and puts those bytes in the package. With an
  // entry name, the package uses that name and the library records it; with null, the package
  // entry has the image name and nothing more is recorded. The two images in Build cover one case
  // each.
  void AddImage(const std::vector<uint8_t> &bytes, const char *name, const char *entry, float frames, float size,
                uint32_t format, uint32_t legacy) {
    emb_image_data image = {};
    image.file_name.Set(name);
    image.hash = HashOf(bytes);
    image.frame_count = frames;
    image.frame_width = size;
    image.frame_height = size;
    image.format = format;
    image.legacy = legacy;
    image.host_image = &loaded_names;
    ASSERT_NE(library->images.Insert(image.hash, image), nullptr);
    if (entry) {
      ASSERT_NE(emb__record_shape(library, image.hash, entry, bytes.data(), bytes.size()), nullptr);
    }
    AddEntry(images, entry ? entry : name, bytes);
  }

  // A library with something of everything, in the state a load leaves it in.
  void Build() {
    // The order matters from here on: images and the spawn map come first because emitters refer
    // to them by hash, Sparks comes before Smoke because Smoke copies its path hash, and the
    // refresh calls at the end come after all edits.
    images = NewPackage();
    // Four frames of 32 by 32 fill the 64 by 64 sheet exactly, two across and two down.
    sheet = Png(64, 64, 1);
    still = Png(16, 16, 2);
    AddImage(sheet, "sheet.png", "sheet_entry.png", 4, 32, embImageFormat_rgba, 3);
    AddImage(still, "still.png", nullptr, 1, 16, embImageFormat_luminance_alpha, 0);

    // 851 bytes in a pattern of 7 zeros followed by 14 values of i * 13 cut to a byte: index 7
    // gives 91, and index 20 gives 260, which wraps to 4. The pattern repeats every 21 bytes,
    // which does not divide the width of 37, so a read with rows shifted or swapped shows up in
    // the pixel comparison.
    std::vector<uint8_t> mask(37 * 23);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = (i / 7) % 3 == 0 ? 0 : uint8_t(i * 13);
    map_key = emb__add_spawn_map(library, mask.data(), 37, 23);
    ASSERT_NE(map_key, 0u);

    // The root effect.
    fire = Effect(nullptr, "Fire");
    fire->effect_flags = embEffectFlag_draw_order_by_depth | embEffectFlag_guaranteed_draw_order |
                         embEffectFlag_include_in_sprite_data_export | embEffectFlag_user_spawn_locations |
                         embEffectFlag_global_uniform_size;
    fire->sort_passes = 3;
    // The values are mostly short binary fractions such as 2.5 and 0.125. These are exact both as
    // floats and as short decimals, so ExpectDescriptor can compare many of them with plain
    // equality instead of a tolerance.
    fire->noise_base_offset_range = 2.5f;
    fire->core.loop_length = 1500.0f;
    fire->warmup_time = 250.0f;
    fire->emitter_handle_x = 0.5f, fire->emitter_handle_y = 1.25f, fire->emitter_handle_z = -2.0f;
    // The bookmarks are added with the later time first, and the second name holds a colon and a
    // space, so the text has to carry both characters inside a name.
    ASSERT_GE(emb__add_bookmark(fire, 400.0f, "Hit here"), 0);
    ASSERT_GE(emb__add_bookmark(fire, 100.0f, "Start: go"), 0);
    emb__set_bookmark_flag(fire, 0, 1, true);
    AddNode(emb__get_effect_graph(fire, embEffectGraph_global_life), 1000.0f, 0.5f, true, 900.0f, 0.75f, 1100.0f,
            0.25f);
    Oscillate(emb__get_effect_graph(fire, embEffectGraph_global_amount), 1, 2.5f, 0.25f, 0.125f, -0.5f);
    emb_graph *yaw = emb__get_effect_transform_graph(fire, embTransformGraph_yaw);
    // Yaw gets a node as well as an oscillator, while the amount graph above gets an oscillator
    // alone. The oscillating yaw is what gives Fire a second settings block in the order test.
    AddNode(yaw, 500.0f, 1.5f);
    Oscillate(yaw, 2, 0.5f, 1.0f, 0.0f, 0.25f);
    emb_sprite_data_settings *sd = emb__get_descriptor_sprite_data_settings(fire);
    // Each byte of this record is compared after the read, so a field added to it must either be
    // written to the text or be left at the value a read gives it.
    sd->frames = 48, sd->frame_offset = 2, sd->extra_frames_count = 3, sd->seed = 99, sd->flags = 0x1D;
    sd->playback_speed = 1.5f, sd->recording_frame_rate = 30.0f;
    emb_preview_camera_settings *camera = emb__get_descriptor_preview_camera(fire);
    camera->position_x = 1.0f, camera->position_y = 2.5f, camera->position_z = -3.0f;
    camera->pitch = -0.5f, camera->yaw = 0.25f, camera->fov = 1.0f, camera->floor_height = -5.0f;
    camera->isometric = 1, camera->isometric_scale = 7.5f, camera->hide_floor = 1, camera->view_mode = 2;
    camera->effect_z_offset = 4.0f, camera->speed = 8.0f, camera->attach_effect_to_camera = 1;

    // A particle emitter with every keyed value away from its default.
    sparks = Emitter(fire, "Sparks");
    // Added to the enabled bit from Emitter, whereas emitter_flags below is replaced. Both words
    // are compared in full after the read, with no mask.
    sparks->property_flags |= 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x1000 |
                              0x8000 | 0x20000 | 0x100000;
    sparks->emitter_flags =
        0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000;
    sparks->core.delay_spawning = 10.0f;
    sparks->core.loop_length = 2000.0f;
    sparks->emitter_handle_x = 0.25f, sparks->emitter_handle_y = 0.5f, sparks->emitter_handle_z = 0.75f;
    sparks->angle_offset = 1.5f, sparks->angle_offset_pitch = 0.25f, sparks->angle_offset_yaw = -0.25f;
    emb_spawn_controls *sc = emb__get_spawn_controls(sparks);
    sc->image_frame_rate = 24.0f, sc->image_start_frame = 1.0f, sc->emission_type = embEmissionType_bitmap;
    sc->grid_rows = 3.0f, sc->grid_columns = 4.0f, sc->grid_depth = 5.0f, sc->image_hash = HashOf(sheet);
    sc->spawn_amount = 7, sc->spawn_amount_variation = 2, sc->single_shot_limit = 3, sc->single_decay_amount = 4;
    sc->single_decay_time = 500.0f, sc->single_decay_shape = 2.0f, sc->layer = 2;
    sc->base_noise_step_x = 0.5f, sc->base_noise_step_y = 0.25f, sc->base_noise_step_z = 0.125f;
    // The map hash must be the key returned by emb__add_spawn_map. The source hash next to it is a
    // free number; at about 1.2e14 it does not fit in 32 bits, so a reader that narrows it would
    // fail.
    sc->noise_offset_variation = 3.0f, sc->spawn_map_hash = map_key, sc->spawn_map_source_hash = 123456789012345ull;
    sc->spawn_map_source_frame = 2, sc->spawn_map_resolution = 128, sc->spawn_map_threshold = 10;
    sc->spawn_map_channel = 3;
    emb_emitter_properties *ep = emb__get_emitter_properties(sparks);
    ep->vector_align_type = 2, ep->angle_setting = 65, ep->emission_direction = 3, ep->end_behaviour = 2;
    ep->drag_half_life = 0.75f, ep->drag_variation = 0.25f, ep->noise_speed_bias = -0.5f, ep->spawn_impulse = 2.0f;
    ep->spawn_impulse_variation = 0.5f, ep->spawn_distance_spacing = 0.125f, ep->spawn_distance_max_rate = 100.0f;
    ep->emission_distribution = 2, ep->emission_divisions = 6, ep->emission_jitter = 0.5f;
    ep->emission_bits = embEmissionBit_steps_restart | embEmissionBit_spiral;
    ep->roll_distribution = 1, ep->roll_divisions = 8, ep->roll_jitter = 0.25f, ep->roll_bits = 1;
    // One force of each kind from 0 to 4, so index and kind agree in the array below. Kind 3, for
    // example, gets space 0, flags 1, strength 4.5 and delay 60. The loop fills the shared fields
    // for each kind, and the lines after it adjust them per kind.
    for (uint32_t kind = 0; kind <= 4; ++kind) {
      emb_force *force = emb__add_force(sparks, kind);
      ASSERT_NE(force, nullptr);
      force->space = kind % 3, force->flags = kind == 2 ? 0 : 1, force->strength = 1.5f + float(kind);
      force->delay = 20.0f * float(kind);
      force->direction[0] = 0.25f, force->direction[1] = -1.0f, force->direction[2] = 0.5f;
      force->origin[0] = 1.0f, force->origin[1] = 2.0f, force->origin[2] = 3.0f, force->radius = 6.5f;
      force->axis[0] = 0.0f, force->axis[1] = 0.0f, force->axis[2] = 1.0f;
    }
    emb_force *forces = ep->forces;
    // The force array is part of the emitter properties, which are compared byte for byte. Fields
    // that a kind does not keep in the text must therefore hold what a read leaves there, or the
    // comparison fails even though the text is right.
    forces[0].origin[0] = forces[0].origin[1] = forces[0].origin[2] = 0.0f,
    forces[0].radius = 0.0f;  // wind: direction only
    // After this line just force 2 still has the axis (0, 0, 1).
    forces[0].axis[2] = forces[1].axis[2] = forces[3].axis[2] = forces[4].axis[2] = 0.0f;
    forces[0].direction[0] = 0.25f;
    for (uint32_t i = 1; i <= 4; ++i)
      forces[i].direction[0] = 1.0f, forces[i].direction[1] = 0, forces[i].direction[2] = 0;
    forces[2].radial_ratio = 0.25f, forces[2].axial_ratio = 0.75f, forces[2].fluctuation = 0.5f;
    // The seed 4000000000 is above 2147483647, the largest signed 32-bit value, so it has to be
    // written and read as unsigned.
    forces[2].fluctuation_speed = 1.25f, forces[2].lobes = 5, forces[2].seed = 4000000000u;
    forces[3].speed = 7.0f, forces[3].thickness = 2.0f;
    forces[4].noise_algorithm = embNoiseAlgorithm_curl;
    // The graph belongs to the force's own graph set, not to the emitter's. ExpectDescriptor
    // reaches it through the graph_set index of each force.
    emb_graph *wave = &library->graph_sets.data[forces[2].graph_set].graphs.data[0];
    wave->easing_type = 17;
    // Writing easing_type directly changes nothing else, so the flag is set by hand next to it.
    // ExpectGraph compares both fields exactly.
    wave->flags |= embGraphFlag_bezier;
    Oscillate(wave, 1, 3.0f, 0.5f, 0.25f, 0.0f);
    emb_particle_properties *pp = emb__get_particle_properties(sparks);
    pp->image_handle_x = 0.25f, pp->image_handle_y = 0.75f, pp->flags = 3;
    library->graph_sets.data[sparks->core.graph_set_index].color_interpolation_mode = 1;
    // This gives Sparks a path and fills core.path_index, which the next line relies on.
    ASSERT_NE(emb__ensure_emitter_path(sparks), EMB_NO_INDEX);
    emb_emitter_path *path = library->emitter_paths.at(sparks->core.path_index);
    path->flags = 0x4 | 0x10 | 0x20, path->rotation_range = 0.5f, path->rotation_distribution = 2;
    path->rotation_divisions = 7, path->rotation_jitter = 0.25f, path->rotation_flags = 1;
    path->rotation_pitch = 0.125f, path->rotation_yaw = -0.125f, path->maximum_active_paths = 3;
    path->maximum_path_cycles = 4, path->rotation_lifetime = 1.5f, path->rotation_stagger = 100.0f;
    path->handle_x = 1.0f, path->handle_y = -1.0f, path->handle_z = 0.5f, path->extrusion_type = 2;
    // Six nodes, the last at (5, 2.5, -1.25). The list is filled directly, so what is derived from
    // it waits for emb__build_path_nodes at the end of Build.
    for (uint32_t i = 0; i < 6; ++i) path->nodes.push_back({float(i), float(i) * 0.5f, -float(i) * 0.25f});
    AddNode(emb__get_effect_graph(sparks, embEmitterGraph_base_life), 500.0f, 1500.0f);
    AddNode(emb__get_effect_graph(sparks, embEmitterGraph_overtime_red), 0.5f, 0.25f, true, 0.375f, 0.5f, 0.625f,
            0.125f);
    // The red graph now holds a node with handles followed by one without, so both forms occur in
    // a single graph.
    AddNode(emb__get_effect_graph(sparks, embEmitterGraph_overtime_red), 0.75f, 0.5f);
    emb_graph *intensity = emb__get_effect_graph(sparks, embEmitterGraph_overtime_intensity);
    intensity->easing_type = 17;
    intensity->flags |= embGraphFlag_bezier;
    Oscillate(intensity, 3, 4.0f, 0.25f, 0.5f, 0.125f);
    AddNode(emb__get_effect_graph(sparks, embEmitterGraph_overtime_velocity_turbulance), 0.5f, 2.0f);
    AddNode(emb__get_effect_transform_graph(sparks, embTransformGraph_translate_x), 250.0f, -3.0f);

    // A GPU emitter that spawns from Sparks.
    smoke = Emitter(fire, "Smoke");
    smoke->emitter_flags = embEmitterFlag_run_on_gpu | embEmitterFlag_relative_angle;
    emb_spawn_controls *smoke_sc = emb__get_spawn_controls(smoke);
    smoke_sc->emission_type = embEmissionType_other_emitter;
    // The hash is copied by value, so Sparks must already be named and linked in at this point.
    // The first test checks that the link still leads to the Sparks of the library read back.
    smoke_sc->paired_emitter_hash = sparks->path_hash;
    smoke_sc->image_hash = HashOf(still);
    AddNode(emb__get_effect_graph(smoke, embEmitterGraph_factor_life), 0.5f, 0.75f);

    // A ribbon with both paths.
    trail = Emitter(fire, "Trail", true);
    trail->property_flags |= 0x200 | 0x100 | 0x80 | 0x400 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x1000 | 0x40;
    trail->emitter_flags = embEmitterFlag_orient_to_camera;
    // Replaces the static ribbon flag that Emitter set.
    trail->ribbon_flags = 0x2 | 0x20 | 0x40 | 0x80 | 0x100;
    trail->core.loop_length = 750.0f, trail->core.delay_spawning = 5.0f, trail->emitter_handle_z = 2.0f;
    emb_spawn_controls *tsc = emb__get_spawn_controls(trail);
    tsc->image_frame_rate = 12.0f, tsc->image_start_frame = 0.0f, tsc->image_hash = HashOf(still);
    tsc->spawn_amount = 2, tsc->spawn_amount_variation = 1, tsc->emission_type = embEmissionType_line;
    tsc->single_shot_limit = 5, tsc->single_decay_amount = 1, tsc->single_decay_time = 250.0f;
    tsc->single_decay_shape = 0.5f, tsc->layer = 1;
    emb_ribbon_properties *rp = emb__get_ribbon_properties(trail);
    // The whole ribbon record is compared by bytes. The field without a key of its own is given
    // the same 16 as the segment count, to agree with the record a read produces.
    rp->ribbon_segment_count = 16, rp->unkeyed_1[1] = 16, rp->ribbon_shader_type = 1;
    rp->ribbon_fixed_angle_normal_x = 0.5f, rp->ribbon_fixed_angle_normal_y = 0.5f, rp->ribbon_fixed_angle_normal_z = 0;
    rp->ribbon_noise_frequency = 3.0f, rp->ribbon_noise_speed = 2.0f, rp->ribbon_noise_phase_range = 4.0f;
    rp->ribbon_noise_lock_rate = 0.5f, rp->ribbon_noise_algorithm = 3, rp->ribbon_noise_octaves = 2;
    rp->ribbon_lag_time = 200.0f;
    library->graph_sets.data[trail->core.graph_set_index].color_interpolation_mode = 2;
    // The two paths differ in node count, direction and flags, so a reader that swapped them or
    // filled both from one block would be caught. The second one ends at (-3, -1, 3).
    NewPath(&trail->core.path_index, 5, 1.0f);
    NewPath(&trail->core.morph_path_index, 7, -0.5f)->flags = 0x2;
    AddNode(emb__get_effect_graph(trail, embRibbonGraph_overtime_clip_size), 1.0f, 0.5f);

    // A sub-effect with an emitter of its own, and a deleted emitter.
    burst = Effect(fire, "Burst");
    burst->core.loop_length = 300.0f;
    AddNode(emb__get_effect_transform_graph(burst, embTransformGraph_translate_y), 100.0f, 2.0f);
    Emitter(burst, "Burst core");
    // Hidden descriptors stay in the built library but must not reach the text. Visible drops them
    // from the built side before the two trees are compared.
    Emitter(fire, "Deleted")->property_flags |= embPropertyFlag_hidden;

    // A folder with an effect whose name holds the separators.
    emb_str64 folder_name;
    folder_name.Set("Magic");
    emb_effect_descriptor *folder = emb__add_library_folder(library, &folder_name);
    ASSERT_NE(folder, nullptr);
    // Its parent is a folder, so unlike Burst this effect owns a graph set with defaults.
    emb_effect_descriptor *glow = Effect(folder, "Glow v2");
    Emitter(glow, "Mote");
    // A hidden root, so the library has three roots but just two visible ones, Fire and Magic.
    Effect(nullptr, "Gone")->property_flags |= embPropertyFlag_hidden;

    // The state a load leaves a library in.
    emb__update_paired_emitters(fire);
    // Build writes many fields directly, which leaves flags, indexes and path data behind the
    // settings. The calls here bring them up to date; without them the comparison would set fresh
    // data from the reader against stale data from the builder.
    emb__update_library_emitter_flags(library);
    ASSERT_TRUE(emb__prepare_library_after_load(library));
    emb__reindex_library(library);
    emb__update_library_shapes(library, HashOf(sheet));
    emb__update_library_path_index(library);
    for (uint32_t i = 0; i < library->emitter_paths.size; ++i) emb__build_path_nodes(library->emitter_paths.at(i));
  }

  // ---- comparing --------------------------------------------------------

  static void Near(float a, float b, const char *what) {
    // The tolerance is one millionth up to a magnitude of 1 and grows with the value above that:
    // 0.25 may be off by 0.000001 and 1500 by 0.0015. The first argument sets the scale.
    EXPECT_NEAR(a, b, 1e-6f * std::max(1.0f, std::fabs(a))) << what;
  }

  static void ExpectGraph(const emb_graph &a, const emb_graph &b) {
    const std::string name = emb__get_graph_type_name(a.type).c_str();
    SCOPED_TRACE(name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.value_range_class, b.value_range_class);
    EXPECT_EQ(a.easing_type, b.easing_type);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.oscillator_type, b.oscillator_type);
    Near(a.oscillator_frequency, b.oscillator_frequency, "frequency");
    Near(a.oscillator_amplitude, b.oscillator_amplitude, "amplitude");
    Near(a.oscillator_offset_x, b.oscillator_offset_x, "offset x");
    Near(a.oscillator_offset_y, b.oscillator_offset_y, "offset y");
    const uint32_t count = emb__get_graph_node_count(&a);
    // Fatal, because the loop asks both graphs for nodes using the count of the first.
    ASSERT_EQ(count, emb__get_graph_node_count(&b));
    for (uint32_t n = 0; n < count; ++n) {
      const emb_graph_node *x = emb__get_graph_node(&a, n), *y = emb__get_graph_node(&b, n);
      Near(x->frame, y->frame, "frame");
      Near(x->value, y->value, "value");
      Near(x->left_x, y->left_x, "left x");
      Near(x->left_y, y->left_y, "left y");
      Near(x->right_x, y->right_x, "right x");
      Near(x->right_y, y->right_y, "right y");
      // Just the curve bit is compared. AddNode also sets the curved bit, and differences there
      // are ignored.
      EXPECT_EQ(x->flags & embGraphNodeFlag_curve, y->flags & embGraphNodeFlag_curve);
    }
  }

  static void ExpectSet(const emb_effect_library *la, uint32_t a, const emb_effect_library *lb, uint32_t b) {
    // Graph set indexes belong to their own library, so the numbers may differ. What must agree is
    // whether there is a set at all; after that the contents are compared.
    ASSERT_EQ(a == EMB_NO_INDEX, b == EMB_NO_INDEX);
    if (a == EMB_NO_INDEX) return;
    const emb_graph_set &x = la->graph_sets.data[a], &y = lb->graph_sets.data[b];
    EXPECT_EQ(x.owner_kind, y.owner_kind);
    EXPECT_EQ(x.color_interpolation_mode, y.color_interpolation_mode);
    ASSERT_EQ(x.graphs.size, y.graphs.size);
    for (uint32_t g = 0; g < x.graphs.size; ++g) ExpectGraph(x.graphs.data[g], y.graphs.data[g]);
  }

  static void ExpectPath(const emb_effect_descriptor *a, uint32_t ia, const emb_effect_descriptor *b, uint32_t ib) {
    const emb_emitter_path *x = EmitterPath(a, ia), *y = EmitterPath(b, ib);
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (!x) return;
    // Every setting before the derived data (the second node-count word is not kept in the text).
    EXPECT_EQ(x->node_count, y->node_count);
    // The settings are compared as one block of bytes from flags up to, but not including, length.
    // This leans on the member order of the struct: a setting declared outside that range would go
    // unchecked, and padding within it counts too.
    const size_t from = offsetof(emb_emitter_path, flags), to = offsetof(emb_emitter_path, length);
    EXPECT_EQ(
        std::memcmp(reinterpret_cast<const char *>(x) + from, reinterpret_cast<const char *>(y) + from, to - from), 0);
    ASSERT_EQ(x->nodes.size, y->nodes.size);
    for (uint32_t i = 0; i < x->nodes.size; ++i) {
      Near(x->nodes.data[i].x, y->nodes.data[i].x, "node x");
      Near(x->nodes.data[i].y, y->nodes.data[i].y, "node y");
      Near(x->nodes.data[i].z, y->nodes.data[i].z, "node z");
    }
  }

  // Keeps the order of the list, which matters because callers pair the two results by position.
  static std::vector<const emb_effect_descriptor *> Visible(const emb_vector<emb_effect_descriptor *> &list) {
    std::vector<const emb_effect_descriptor *> out;
    for (const emb_effect_descriptor *d : list)
      if (!(d->property_flags & embPropertyFlag_hidden)) out.push_back(d);
    return out;
  }

  // Compares one descriptor and then its children, so a single call on a root covers its whole
  // tree. Folders match no case of the switch and are compared by name, type, path and children.
  // The traces nest, so a failure shows the paths leading down to it.
  void ExpectDescriptor(const emb_effect_descriptor *a, const emb_effect_descriptor *b) {
    SCOPED_TRACE(a->path.c_str());
    const emb_effect_library *la = a->library, *lb = b->library;
    EXPECT_STREQ(a->name.c_str(), b->name.c_str());
    ASSERT_EQ(a->type, b->type);
    EXPECT_STREQ(a->path.c_str(), b->path.c_str());
    switch (a->type) {
      case embDescriptorType_effect: {
        // The mask keeps the bits 0x400, 0x40, 0x20, 0x8, 0x4 and 0x2; a difference in the others
        // is not reported.
        EXPECT_EQ(a->effect_flags & 0x46E, b->effect_flags & 0x46E);
        EXPECT_EQ(a->sort_passes, b->sort_passes);
        EXPECT_EQ(a->noise_base_offset_range, b->noise_base_offset_range);
        EXPECT_EQ(a->core.loop_length, b->core.loop_length);
        EXPECT_EQ(a->warmup_time, b->warmup_time);
        EXPECT_EQ(a->emitter_handle_x, b->emitter_handle_x);
        EXPECT_EQ(a->emitter_handle_y, b->emitter_handle_y);
        EXPECT_EQ(a->emitter_handle_z, b->emitter_handle_z);
        for (uint32_t i = 0; i < emb_bookmark_count; ++i) {
          EXPECT_EQ(a->bookmarks[i].time, b->bookmarks[i].time);
          EXPECT_EQ(a->bookmarks[i].flags, b->bookmarks[i].flags);
          EXPECT_STREQ(a->bookmarks[i].name.c_str(), b->bookmarks[i].name.c_str());
        }
        const bool sub_effect = a->parent && a->parent->type == embDescriptorType_effect;
        EXPECT_EQ(sub_effect, b->parent && b->parent->type == embDescriptorType_effect);
        if (sub_effect) {
          // For a sub-effect it is enough that it shares its parent's set: the parent was compared
          // earlier in the recursion, and the set's contents with it.
          EXPECT_EQ(b->core.graph_set_index, b->parent->core.graph_set_index);
        } else {
          ExpectSet(la, a->core.graph_set_index, lb, b->core.graph_set_index);
        }
        ExpectSet(la, a->core.transform_graph_set_index, lb, b->core.transform_graph_set_index);
        const emb_sprite_data_settings *sa = emb__get_descriptor_sprite_data_settings(a);
        const emb_sprite_data_settings *sb = emb__get_descriptor_sprite_data_settings(b);
        ASSERT_TRUE(sa && sb);
        EXPECT_EQ(std::memcmp(sa, sb, sizeof *sa), 0);
        const emb_preview_camera_settings *ca = emb__get_descriptor_preview_camera(a);
        const emb_preview_camera_settings *cb = emb__get_descriptor_preview_camera(b);
        ASSERT_TRUE(ca && cb);
        // The default angles are not whole numbers of millionths: floats within the text's precision.
        Near(ca->position_x, cb->position_x, "camera x");
        Near(ca->position_y, cb->position_y, "camera y");
        Near(ca->position_z, cb->position_z, "camera z");
        Near(ca->pitch, cb->pitch, "pitch");
        Near(ca->yaw, cb->yaw, "yaw");
        Near(ca->fov, cb->fov, "fov");
        Near(ca->floor_height, cb->floor_height, "floor");
        Near(ca->isometric_scale, cb->isometric_scale, "isometric scale");
        Near(ca->effect_z_offset, cb->effect_z_offset, "z offset");
        Near(ca->speed, cb->speed, "speed");
        EXPECT_EQ(ca->isometric, cb->isometric);
        EXPECT_EQ(ca->hide_floor, cb->hide_floor);
        EXPECT_EQ(ca->view_mode, cb->view_mode);
        EXPECT_EQ(ca->attach_effect_to_camera, cb->attach_effect_to_camera);
        break;
      }
      case embDescriptorType_emitter:
      case embDescriptorType_ribbon_emitter: {
        EXPECT_EQ(a->property_flags, b->property_flags);
        EXPECT_EQ(a->emitter_flags, b->emitter_flags);
        EXPECT_EQ(a->ribbon_flags, b->ribbon_flags);
        EXPECT_EQ(a->core.loop_length, b->core.loop_length);
        EXPECT_EQ(a->core.image_end_frame, b->core.image_end_frame);
        EXPECT_EQ(a->core.delay_spawning, b->core.delay_spawning);
        EXPECT_EQ(a->emitter_handle_x, b->emitter_handle_x);
        EXPECT_EQ(a->emitter_handle_y, b->emitter_handle_y);
        EXPECT_EQ(a->emitter_handle_z, b->emitter_handle_z);
        // The shapes are objects of two different libraries, so the pointers cannot be compared.
        // Both must be present or both absent, and the hashes must agree.
        EXPECT_EQ(a->shape != nullptr, b->shape != nullptr);
        if (a->shape && b->shape) {
          EXPECT_EQ(a->shape->hash, b->shape->hash);
        }
        EXPECT_EQ(std::memcmp(emb__get_spawn_controls(a), emb__get_spawn_controls(b), sizeof(emb_spawn_controls)), 0);
        ExpectSet(la, a->core.graph_set_index, lb, b->core.graph_set_index);
        ExpectSet(la, a->core.transform_graph_set_index, lb, b->core.transform_graph_set_index);
        ExpectPath(a, a->core.path_index, b, b->core.path_index);
        ExpectPath(a, a->core.morph_path_index, b, b->core.morph_path_index);
        if (a->type == embDescriptorType_ribbon_emitter) {
          EXPECT_EQ(
              std::memcmp(emb__get_ribbon_properties(a), emb__get_ribbon_properties(b), sizeof(emb_ribbon_properties)),
              0);
          // Ends the ribbon case early. What follows reads emitter and particle properties, which
          // Emitter does not allocate for ribbons.
          break;
        }
        EXPECT_EQ(a->angle_offset, b->angle_offset);
        EXPECT_EQ(a->angle_offset_pitch, b->angle_offset_pitch);
        EXPECT_EQ(a->angle_offset_yaw, b->angle_offset_yaw);
        // Copies, so that the graph set indexes can be set to zero before the byte comparison
        // without changing either library. The sets behind those indexes are compared first.
        emb_emitter_properties pa = *emb__get_emitter_properties(a), pb = *emb__get_emitter_properties(b);
        ASSERT_EQ(pa.force_count, pb.force_count);
        for (uint32_t f = 0; f < pa.force_count; ++f) {
          SCOPED_TRACE(f);
          ExpectSet(la, pa.forces[f].graph_set, lb, pb.forces[f].graph_set);
          pa.forces[f].graph_set = pb.forces[f].graph_set = 0;  // indexes of their libraries
        }
        EXPECT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0);
        const emb_particle_properties *qa = emb__get_particle_properties(a), *qb = emb__get_particle_properties(b);
        EXPECT_EQ(qa->image_handle_x, qb->image_handle_x);
        EXPECT_EQ(qa->image_handle_y, qb->image_handle_y);
        EXPECT_EQ(qa->flags, qb->flags);
        break;
      }
      default: break;
    }
    const std::vector<const emb_effect_descriptor *> ca = Visible(a->children), cb = Visible(b->children);
    ASSERT_EQ(ca.size(), cb.size());
    for (size_t i = 0; i < ca.size(); ++i) {
      // The parent pointer must lead to the descriptor on the read side, which shows that the
      // reader linked its own tree.
      EXPECT_EQ(cb[i]->parent, b);
      ExpectDescriptor(ca[i], cb[i]);
    }
  }

  emb_effect_library *library = nullptr;
  emb_package *images = nullptr;
  // The image bytes are kept because the tests hash them again to find records and to form the
  // expected lines.
  std::vector<uint8_t> sheet, still;
  uint64_t map_key = 0;
  // Null until Build has run. They point into the built library, not into one read back.
  emb_effect_descriptor *fire = nullptr, *sparks = nullptr, *smoke = nullptr, *trail = nullptr, *burst = nullptr;
};

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string &a, const std::string &b) {
  size_t line = 1, start = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) {
      return "line " + std::to_string(line) + ": \"" + a.substr(start, a.find('\n', start) - start) + "\" / \"" +
             b.substr(start, b.find('\n', start) - start) + "\"";
    }
    if (a[i] == '\n') ++line, start = i + 1;
  }
  return "lengths " + std::to_string(a.size()) + " / " + std::to_string(b.size());
}

TEST_F(LibraryRoundTrip, EverythingReadsBackAsItWasWritten) {
  Build();
  if (HasFailure()) return;
  const std::string first = Write(library);
  // Starts at 99 so that the zero expected below must come from the reader.
  uint32_t flags = 99;
  emb_effect_library *back = Read(first, &flags, EMB_LIBRARY_TEXT_FILE_VERSION, images, &LibraryTextTest::Loader);
  EXPECT_EQ(flags, 0u);
  EXPECT_TRUE(Messages().empty()) << AllMessages();

  EXPECT_EQ(back->library_version, 5u);
  const std::vector<const emb_effect_descriptor *> a = Visible(library->roots), b = Visible(back->roots);
  ASSERT_EQ(a.size(), b.size());
  // Fixes the number at Fire and Magic, since two empty lists would also have equal sizes.
  ASSERT_EQ(b.size(), 2u);
  for (size_t i = 0; i < a.size(); ++i) ExpectDescriptor(a[i], b[i]);
  const emb_effect_descriptor *smoke_back = emb_GetEffectFromPath(back, "Fire/Smoke");
  ASSERT_NE(smoke_back, nullptr);
  // The byte comparison has already matched this hash with the built library. This check ties it
  // to the Sparks that now exists in the read one.
  EXPECT_EQ(emb__get_spawn_controls(smoke_back)->paired_emitter_hash,
            emb_GetEffectFromPath(back, "Fire/Sparks")->path_hash);

  // Images: the same records, handed to the host, under their entry names.
  ASSERT_EQ(back->images.Count(), library->images.Count());
  for (const emb_image_data &image : library->images.values) {
    SCOPED_TRACE(image.file_name.c_str());
    const emb_image_data *read = back->images.Find(image.hash);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->file_name.c_str(), image.file_name.c_str());
    EXPECT_EQ(read->legacy, image.legacy);
    EXPECT_EQ(read->frame_count, image.frame_count);
    EXPECT_EQ(read->frame_width, image.frame_width);
    EXPECT_EQ(read->frame_height, image.frame_height);
    EXPECT_EQ(read->format, image.format);
    // The pointer comes from the host's loader, so it can be checked for presence but not for a
    // value.
    EXPECT_NE(read->host_image, nullptr);
  }
  EXPECT_STREQ(back->image_file_info.Find(HashOf(sheet))->file_name.c_str(), "sheet_entry.png");
  // One load for each image. The count is taken before the second read, which goes through the
  // same loader.
  EXPECT_EQ(loaded_names.size(), 2u);

  // The spawn map.
  ASSERT_EQ(back->spawn_maps.Count(), 1u);
  // The key from the built library must find the map in the read one, so keys have to survive the
  // text unchanged.
  const emb_spawn_map *map = back->spawn_maps.Find(map_key), *original = library->spawn_maps.Find(map_key);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->width, original->width);
  EXPECT_EQ(map->height, original->height);
  ASSERT_EQ(map->pixels.size, original->pixels.size);
  EXPECT_EQ(std::memcmp(map->pixels.data, original->pixels.data, map->pixels.size), 0);

  // Written again, nothing changes.
  const std::string second = Write(back);
  // Stricter than the comparisons above: Near lets a float drift a little, but a drift that alters
  // the written digits fails here.
  EXPECT_EQ(first, second) << FirstDifference(first, second);

  // And a text read twice into libraries of their own gives the same library.
  emb_effect_library *again = Read(second, &flags, EMB_LIBRARY_TEXT_FILE_VERSION, images, &LibraryTextTest::Loader);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(Write(again), first);
}

TEST_F(LibraryRoundTrip, TheDocumentHasTheWritersOrder) {
  Build();
  if (HasFailure()) return;
  const std::vector<std::string> lines = Lines(Write(library));
  // Block codes in order, every other line left out.
  std::vector<std::string> codes;
  // Keeps the lines made of digits alone, which drops settings with an equals sign or commas. The
  // check for an empty line is needed because find_first_not_of returns npos for it as well.
  for (const std::string &line : lines)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) codes.push_back(line);
  const std::vector<std::string> emitter = {"16776962", "16776989", "16776990", "16776995", "16776996",
                                            "16776997", "16776998", "16776999", "16777000", "16776964",
                                            "16776965", "16776987", "16776988", "16776963"};
  // An effect: its own graph settings, then (Fire's oscillating yaw) a block
  // of the transform graph settings that differ from a reader's defaults.
  std::vector<std::string> expected = {"16776966", "16776967", "16777005", "16777006", "16776960", "16777003",
                                       "16777004", "16776964", "16776965", "16776987", "16776988", "16776987",
                                       "16776988", "16776968", "16776969", "16776975", "16776976"};
  expected.insert(expected.end(), emitter.begin(), emitter.end());  // Sparks, with its path
  std::vector<std::string> smoke_codes = emitter;
  // Removes the second and third codes, 16776989 and 16776990, the pair that Sparks has for its
  // path. Twelve of the fourteen codes remain.
  smoke_codes.erase(smoke_codes.begin() + 1, smoke_codes.begin() + 3);  // Smoke has no path
  expected.insert(expected.end(), smoke_codes.begin(), smoke_codes.end());
  // Trail has the path pair twice, once for its main path and once more between 16777001 and
  // 16777002 for the second one.
  expected.insert(expected.end(), {"16776985", "16776989", "16776990", "16777001", "16776989", "16776990", "16777002",
                                   "16776964", "16776965", "16776987", "16776988", "16776987", "16776988", "16776986"});
  // Burst follows the emitters of Fire. Its transform graph has a node but no oscillator, so the
  // pair 16776987 and 16776988 comes once here and twice for Fire.
  expected.insert(expected.end(), {"16777007", "16776960", "16777003", "16777004", "16776964", "16776965", "16776987",
                                   "16776988", "16776968", "16776969", "16776975", "16776976"});
  expected.insert(expected.end(), smoke_codes.begin(), smoke_codes.end());  // Burst core
  // 16776961 appears twice because Burst lies inside Fire: the first belongs to Burst, the second
  // to Fire. No codes come from the hidden emitter before it or from the hidden root effect, and
  // the folder with Glow v2 follows directly.
  expected.insert(expected.end(),
                  {"16776961", "16777008", "16776961", "16776973", "16776960", "16777003", "16777004", "16776964",
                   "16776965", "16776987", "16776988", "16776968", "16776969", "16776975", "16776976"});
  expected.insert(expected.end(), smoke_codes.begin(), smoke_codes.end());  // Mote
  expected.insert(expected.end(), {"16776961", "16776974", "16776972"});
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(lines[0], "library_version=5");
  EXPECT_EQ(lines[1], "file_version=7");
  // After the name come legacy 3, 4 frames, the 32 by 32 frame size, the format and the hash, in
  // the order AddImage's values are written, with the entry name last.
  EXPECT_EQ(lines[3], "sheet.png,3,4,32,32,1," + std::to_string(HashOf(sheet)) + ",sheet_entry.png");
  // The entry name is written only when it differs from the image name.
  EXPECT_EQ(lines[4], "still.png,0,1,16,16,2," + std::to_string(HashOf(still)));
}

// The seed corpus of the library text fuzz target holds this library's text:
// with EMB_LIBRARY_TEXT_CORPUS set to the corpus folder, the test writes it
// there (tests/fuzz/corpus/library_text/).
TEST_F(LibraryRoundTrip, WritesTheFuzzCorpusWhenAsked) {
  // Read before Build, so that a normal run skips at once and writes no file.
  const char *folder = std::getenv("EMB_LIBRARY_TEXT_CORPUS");
  if (!folder) GTEST_SKIP() << "EMB_LIBRARY_TEXT_CORPUS names no corpus folder";
  Build();
  if (HasFailure()) return;
  // Binary mode keeps line ends as they are on each platform, so the file matches the text byte
  // for byte. An existing file is replaced.
  std::ofstream out(std::string(folder) + "/round_trip.txt", std::ios::binary | std::ios::trunc);
  const std::string text = Write(library);
  out.write(text.data(), std::streamsize(text.size()));
  // Also fails when the file could not be opened, since the stream keeps its error state through
  // the write.
  EXPECT_TRUE(out.good());
}

}  // namespace
