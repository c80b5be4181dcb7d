// Descriptor line operations and the property query: applying an emitter's
// property block as the library text writer writes it, graph settings lines,
// force lines, and reading every key back as values and as text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "emberloom.h"
#include "graphs/graph_sets_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "text/text_internal.h"

namespace {

// Times the assignment of split text lines to an emitter, and the reading of properties back from
// descriptors. Each benchmark builds its own Library, a small descriptor tree with its records
// allocated, and the assignment benchmarks also cut their texts into fields with Split before the
// loop, so neither setup nor splitting is timed. The loops then hand the same fields to the same
// emitter again and again, so later iterations write to a descriptor that has already been
// assigned. The memory object is constructed at namespace scope because the library calls need it
// in place before a benchmark body runs.
struct Memory {
  Memory() { emb_InitialiseMemory(size_t(64) << 20, nullptr); }
} memory;

// A library with one effect holding a particle emitter and a ribbon emitter,
// each with every record the library text reader gives it.
struct Library {
  // The library is the only pointer freed here. The three descriptors hang from its roots,
  // directly or as children, and must not be used after it is gone.
  emb_effect_library *library = nullptr;
  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *emitter = nullptr;
  emb_effect_descriptor *ribbon = nullptr;

  // Attach comes first for each descriptor because it sets the library pointer and the place in
  // the tree; the record allocations and graph initialisers follow.
  Library() {
    library = emb_CreateLibrary();
    effect = Attach(embDescriptorType_effect, nullptr);
    // The index is stored before the initialiser runs, since that call receives only the
    // descriptor and has to find the graph set through it. The transform graphs and the two
    // emitters keep the same order.
    effect->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_effect);
    emb__init_effect_graphs(effect, false);
    effect->core.transform_graph_set_index = emb__add_transform_graphs(library);
    emb__init_transform_graphs(effect, false);
    emb__add_sprite_data_settings(library, effect);
    emb__add_effect_camera_settings(library, effect);

    emitter = Attach(embDescriptorType_emitter, effect);
    emitter->core.properties_index = emb__allocate_emitter_properties(library);
    emitter->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    emitter->core.particle_properties_index = emb__allocate_particle_properties(library);
    emitter->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_emitter);
    emb__init_emitter_graphs(emitter, false);
    emitter->core.transform_graph_set_index = emb__add_transform_graphs(library);
    emb__init_transform_graphs(emitter, false);
    emb__ensure_emitter_path(emitter);

    ribbon = Attach(embDescriptorType_ribbon_emitter, effect);
    // The same core field as on the particle emitter, but the index comes from the ribbon
    // allocator, so the descriptor's type decides which array it refers to. The ribbon gets no
    // particle properties, transform graphs or path.
    ribbon->core.properties_index = emb__allocate_ribbon_properties(library);
    ribbon->core.spawn_controls_index = emb__allocate_spawn_controls(library);
    ribbon->core.graph_set_index = emb__allocate_graph_set(library, embGraphSetKind_ribbon_emitter);
    emb__init_ribbon_graphs(ribbon, false);
  }
  ~Library() { emb_FreeLibrary(library); }

  // Creates a descriptor, ties it to the library and files it under the parent, or among the roots
  // when the parent is null. The effect therefore has to be attached before its emitters.
  emb_effect_descriptor *Attach(uint32_t type, emb_effect_descriptor *parent) {
    emb_effect_descriptor *d = emb_CreateEffectDescriptor(emb_descriptor_type(type));
    d->library = library;
    d->name.Set("Descriptor");
    if (parent) {
      parent->children.push_back(d);
    } else {
      library->roots.push_back(d);
    }
    // Run after every insertion, so the library's index already covers the new descriptor when the
    // constructor goes on to allocate its records.
    emb__reindex_library(library);
    return d;
  }
};

// An emitter's property lines, split at '=' as the reader splits them.
const char *const kEmitterBlock[] = {
    "image_play_once=0",
    "image_reverse_animation=0",
    "image_animate=128",
    "image_random_start_frame=0",
    "spawn_location_source=0",
    "use_color_hint=0",
    "relative_position=2",
    "run_on_gpu=0",
    "single=0",
    "spawn_on_grid=0",
    "grid_spawn_clockwise=16",
    "fill_area=0",
    "grid_spawn_random=0",
    "uniform_distribution=0",
    "emitter_handle_auto_center=64",
    "random_color=0",
    "exclude_from_global_hue=0",
    "image_hash=12345678901234567890",
    "image_start_frame=0.000000",
    "image_end_frame=16.000000",
    "image_frame_rate=30.000000",
    "paired_emitter_hash=0",
    "spawn_amount=40",
    "spawn_amount_variation=0",
    "emission_type=1",
    "emission_direction=1",
    "noise_algorithm=0",
    "grid_rows=1.000000",
    "grid_columns=1.000000",
    "grid_depth=1.000000",
    "delay_spawning=0.000000",
    "loop_length=0.000000",
    "drag_half_life=0.000000",
    "noise_speed_bias=0.000000",
    "base_noise_step_x=0.000000",
    "base_noise_step_y=0.000000",
    "base_noise_step_z=0.000000",
    "noise_offset_variation=0.000000",
    "spawn_impulse=0.000000",
    "spawn_impulse_variation=0.000000",
    "spawn_distance_spacing=0.000000",
    "spawn_distance_max_rate=200.000000",
    "drag_variation=0.000000",
    "emission_distribution=0",
    "emission_divisions=12",
    "emission_jitter=0.000000",
    "emission_steps_restart=0",
    "emission_layout=0",
    "roll_distribution=0",
    "roll_divisions=12",
    "roll_jitter=0.000000",
    "roll_steps_restart=0",
    "emitter_handle_x=0.000000",
    "emitter_handle_y=0.000000",
    "emitter_handle_z=0.000000",
    "single_shot_limit=0",
    "single_decay_amount=0",
    "single_decay_time=1000.000000",
    "single_decay_shape=1.000000",
    "layer=0",
    "image_handle_x=0.500000",
    "image_handle_y=0.500000",
    "end_behaviour=0",
    "angle_setting=194",
    "angle_offset=6.283190",
    "angle_offset_pitch=0.000000",
    "angle_offset_yaw=0.000000",
    "billboard_option=0",
    "vector_align_type=0",
    "relative_angle=0",
    "match_amount_to_grid_points=0",
    "wrap_single_sprite=0",
    "area_open_ends=0",
    "edge_traversal=0",
    "base_uniform_size=16",
    "lifetime_uniform_size=32",
    "use_spawn_ratio=0",
    "alt_velocity_lifetime_sampling=0",
    "alt_color_lifetime_sampling=0",
    "alt_size_lifetime_sampling=0",
    "use_path_as_trajectory=0",
    "orient_to_camera=0",
    "color_interpolation_mode=0",
};

// Holds one field vector per text line. The vectors need an explicit free(), which the destructor
// does, so a Split must outlive the loop that reads its lines.
struct Split {
  std::vector<emb_vector<emb_str256>> lines;
  Split(const char *const *texts, size_t count, char delimiter) {
    for (size_t i = 0; i < count; ++i) {
      emb_vector<emb_str256> fields = {};
      // With '=' the text "image_animate=128" gives the fields "image_animate" and "128". With ','
      // a graph settings line gives the graph's name first and then whole pairs such as
      // "easing_type=16", leaving the inner '=' for the assigning call.
      emb__split_string(texts[i], uint32_t(std::strlen(texts[i])), &fields, delimiter);
      lines.push_back(fields);
    }
  }
  ~Split() {
    for (emb_vector<emb_str256> &fields : lines) fields.free();
  }
};

void BM_AssignEmitterPropertyBlock(benchmark::State &state) {
  Library lib;
  // Called once ahead of the loop with its result dropped, so that work done on first use is not
  // charged to the first iteration.
  emb__library_key_types();
  Split block(kEmitterBlock, std::size(kEmitterBlock), '=');
  for (auto _ : state) {
    for (const emb_vector<emb_str256> &fields : block.lines) emb__assign_key_value_line(lib.emitter, &fields);
    // The assignments return nothing that the loop uses; the clobber makes the compiler treat
    // their writes to memory as observed.
    benchmark::ClobberMemory();
  }
  // One item is one property line, so the reported rate is lines per second, not blocks per
  // second.
  state.SetItemsProcessed(state.iterations() * int64_t(block.lines.size()));
}
BENCHMARK(BM_AssignEmitterPropertyBlock);

void BM_AssignGraphSettingsLines(benchmark::State &state) {
  Library lib;
  emb__library_key_types();
  // Two lines have the oscillator off and the middle one has it on with non-zero frequency and
  // amplitude.
  const char *const texts[] = {
      "base_life,easing_type=16,use_bezier_sampling=0,multi_node=4,enable_oscillator=0,oscillator_type=0,"
      "oscillator_frequency=0.000000,oscillator_amplitude=0.000000,oscillator_offset_x=0.000000,"
      "oscillator_offset_y=0.000000",
      "overtime_width,easing_type=5,use_bezier_sampling=1,multi_node=0,enable_oscillator=2,oscillator_type=1,"
      "oscillator_frequency=2.000000,oscillator_amplitude=0.500000,oscillator_offset_x=0.000000,"
      "oscillator_offset_y=0.000000",
      "transform_roll,easing_type=16,use_bezier_sampling=0,multi_node=4,enable_oscillator=0,oscillator_type=0,"
      "oscillator_frequency=0.000000,oscillator_amplitude=0.000000,oscillator_offset_x=0.000000,"
      "oscillator_offset_y=0.000000",
  };
  Split lines(texts, std::size(texts), ',');
  for (auto _ : state) {
    for (const emb_vector<emb_str256> &fields : lines.lines) emb__assign_graph_settings_line(lib.emitter, &fields);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(lines.lines.size()));
}
BENCHMARK(BM_AssignGraphSettingsLines);

void BM_AssignForceLines(benchmark::State &state) {
  Library lib;
  const char *const texts[] = {
      "force3,0,0,2,1,1.000000,0.000000,1.000000,0.000000,0.000000",
      "force3,1,2,2,1,5.000000,0.000000,0.000000,0.000000,0.000000,5.000000,0.000000,1.000000,0.000000,"
      "0.000000,0.000000,0.000000,0.500000,3,0",
      "force3,2,4,2,1,1.000000,0.000000,4,0.000000,0.000000,0.000000,0.000000",
  };
  // Force fields carry no key names, so their position gives them meaning. The three lines split
  // into 10, 20 and 12 fields, and the second field runs 0, 1, 2.
  Split lines(texts, std::size(texts), ',');
  for (auto _ : state) {
    for (const emb_vector<emb_str256> &fields : lines.lines) emb__assign_force_line(lib.emitter, &fields);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(lines.lines.size()));
}
BENCHMARK(BM_AssignForceLines);

// Every key of the query on each kind of descriptor, answered or not.
void BM_PropertyQueryAllKeys(benchmark::State &state) {
  Library lib;
  emb_effect_descriptor *descriptors[] = {lib.effect, lib.emitter, lib.ribbon};
  // One value is shared by all the calls and is not cleared between them, so its content after a
  // call counts only if that call answered the key; the loop consumes just the return value.
  emb_property_value value = {};
  for (auto _ : state) {
    for (emb_effect_descriptor *d : descriptors)
      for (uint32_t n = 0; n < emb_property_query_key_count; ++n)
        benchmark::DoNotOptimize(emb__descriptor_property(d, emb__get_property_query_key(n), &value));
  }
  // The 3 is the length of the descriptors array and has to change with it.
  state.SetItemsProcessed(state.iterations() * 3 * emb_property_query_key_count);
}
BENCHMARK(BM_PropertyQueryAllKeys);

void BM_PropertyText(benchmark::State &state) {
  Library lib;
  // No property block is assigned in this benchmark, so the texts come from the values the Library
  // constructor left on the emitter.
  const char *keys[] = {"name", "loop_length", "spawn_amount", "image_hash", "random_color", "emission_layout"};
  emb_str256 text;
  for (auto _ : state) {
    for (const char *key : keys) benchmark::DoNotOptimize(emb__get_property_text(&text, lib.emitter, key));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(std::size(keys)));
}
BENCHMARK(BM_PropertyText);

}  // namespace
