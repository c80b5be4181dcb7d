// Emberloom runtime: effect libraries and the descriptor tree.
//
// An effect library is the root object of the runtime's data model. It owns a
// tree of descriptors (effects, emitters, ribbon emitters and folders) and,
// beside the tree, flat arrays of per-descriptor records (property records,
// graph sets, emitter paths, preview cameras, sprite-data settings) that
// descriptors reach by 32-bit index, never by pointer. Released records go on
// per-array free lists and are reused last in, first out, so an index stays
// valid for the life of its record.
//
// A path index maps the XXH64 (seed 0) of every visible descriptor's path to
// the descriptor. A root's path is its name; below a root a path is the
// parent's path, a slash and the name ("Fire/Smoke"). Duplicated paths are
// made unique with a dot-number suffix on their last component
// ("Fire/Smoke.1"); hidden descriptors and their subtrees are left out.
//
// The library data model takes no locks: edit a library on one thread at a
// time, and load libraries on any thread. The calls that free or move memory
// a stage update reads (emb_FreeLibrary, emb_ChangeEmitterBaseLife,
// emb_CollapseEmitterVariationLife, emb_UpdateLibraryGPUShapes,
// emb_ReimportShape) hold every stage that plays the library for their
// length: they wait for running updates of those stages, whichever thread
// asked for them, and no update of those stages starts until they return.
// Other edits are made while no update of a stage that plays the library
// runs (emb_CompleteStageUpdate first).
//
// The operations that build and edit the tree and its records are declared
// in library/library_internal.h (internal view of the runtime).
#pragma once

#include <cstddef>
#include <cstdint>

#include "emberloom/containers.h"
#include "emberloom/graphs.h"
#include "emberloom/memory.h"
#include "emberloom/strings.h"

struct emb_effect_library;
struct emb_effect_descriptor;
struct emb_effect_template;  // templates registered on a library
struct emb_sprite_instance;  // the 48-byte drawing record of a sprite
struct emb_sprite_data_ribbon;  // the 64-byte recorded ribbon

// "None" for every 32-bit record index.
inline constexpr uint32_t EMB_NO_INDEX = 0xFFFFFFFF;

// Object tags of the library-side objects.
inline constexpr emb_object_tag emb_library_tag = emb__make_object_tag(emb_object_effect_library);  // 0x000071F8
inline constexpr emb_object_tag emb_descriptor_tag = emb__make_object_tag(emb_object_effect_descriptor);  // 0x000471F8
inline constexpr emb_object_tag emb_gpu_shapes_tag = emb__make_object_tag(emb_object_gpu_shapes);  // 0x000571F8

// ---------------------------------------------------------------------------
// Descriptor types and flag words

enum emb_descriptor_type : uint32_t {
  embDescriptorType_effect = 0,
  embDescriptorType_emitter = 1,  // particle emitter
  embDescriptorType_ribbon_emitter = 2,
  embDescriptorType_folder = 3,  // holds effects; only in the root list
};

// Property flags (the descriptor's property_flags word). The names are the
// library-text keys.
enum : uint32_t {
  embPropertyFlag_random_color = 0x1,
  embPropertyFlag_relative_position = 0x2,
  embPropertyFlag_single = 0x4,  // single-shot emitter
  embPropertyFlag_spawn_on_grid = 0x8,
  embPropertyFlag_grid_spawn_clockwise = 0x10,
  embPropertyFlag_fill_area = 0x20,
  embPropertyFlag_emitter_handle_auto_center = 0x40,
  embPropertyFlag_image_animate = 0x80,
  embPropertyFlag_image_reverse_animation = 0x100,
  embPropertyFlag_image_play_once = 0x200,
  embPropertyFlag_image_random_start_frame = 0x400,
  embPropertyFlag_grid_spawn_random = 0x1000,
  embPropertyFlag_spawn_location_source = 0x2000,  // other emitters spawn from this one (derived)
  embPropertyFlag_enabled = 0x4000,  // plays
  embPropertyFlag_use_color_hint = 0x8000,
  embPropertyFlag_exclude_from_global_hue = 0x20000,
  embPropertyFlag_hidden = 0x40000,  // left out of the path index with its subtree
  embPropertyFlag_isolated_out = 0x80000,  // a sibling of the child played alone
  embPropertyFlag_uniform_distribution = 0x100000,
};

// Emitter flags (the descriptor's emitter_flags word).
enum : uint32_t {
  embEmitterFlag_edge_traversal = 0x8,
  embEmitterFlag_base_uniform_size = 0x10,
  embEmitterFlag_lifetime_uniform_size = 0x20,
  embEmitterFlag_wrap_single_sprite = 0x40,
  embEmitterFlag_use_spawn_ratio = 0x80,
  embEmitterFlag_area_open_ends = 0x100,
  embEmitterFlag_match_amount_to_grid_points = 0x200,
  embEmitterFlag_run_on_gpu = 0x400,
  embEmitterFlag_alt_velocity_lifetime_sampling = 0x800,
  embEmitterFlag_alt_color_lifetime_sampling = 0x1000,
  embEmitterFlag_alt_size_lifetime_sampling = 0x2000,
  embEmitterFlag_relative_angle = 0x4000,
  embEmitterFlag_use_path_as_trajectory = 0x8000,
  embEmitterFlag_orient_to_camera = 0x10000,
};

// Ribbon flags (the descriptor's ribbon_flags word).
enum : uint32_t {
  embRibbonFlag_static_ribbon = 0x2,
  embRibbonFlag_ribbon_path_morph = 0x20,
  embRibbonFlag_ribbon_noise = 0x40,
  embRibbonFlag_ribbon_lag = 0x80,
  embRibbonFlag_ribbon_orient_to_surface_normal = 0x100,
};

// Effect flags (the descriptor's effect_flags word).
enum : uint32_t {
  embEffectFlag_draw_order_by_depth = 0x2,
  embEffectFlag_guaranteed_draw_order = 0x4,
  embEffectFlag_draw_order_by_age = 0x8,
  embEffectFlag_include_in_sprite_data_export = 0x20,
  embEffectFlag_global_uniform_size = 0x40,
  embEffectFlag_user_spawn_locations = 0x400,
  embEffectFlag_cloned = 0x1000,  // made by a clone with clone option 0x04
  embEffectFlag_shared_particle_properties =
      0x2000,  // particle properties and colour ramp belong to the clone's source
  embEffectFlag_shared_lookup_slot = 0x4000,  // lookup slot belongs to the clone's source
};

// Load-error flags left by the last load (emb_GetLibraryErrorStatus).
enum emb_error_flags : uint32_t {
  embErrorCode_incorrect_package_format = 0x1,
  embErrorCode_data_could_not_be_loaded = 0x2,
  embErrorCode_could_not_add_shape = 0x4,
  embErrorCode_error_loading_shapes = 0x8,
  embErrorCode_some_data_not_loaded = 0x10,
  embErrorCode_unable_to_open_file = 0x20,
  embErrorCode_unable_to_read_file = 0x40,
  embErrorCode_wrong_file_size = 0x80,
  embErrorCode_invalid_format = 0x100,
  embErrorCode_no_inventory = 0x200,
  embErrorCode_invalid_inventory = 0x400,
  embErrorCode_file_version_out_of_date = 0x800,
  embErrorCode_library_loaded_without_shape_loader = 0x2000,
  embErrorCode_library_object_could_not_be_created = 0x4000,
  embErrorCode_some_images_loaded_without_user_ptr = 0x8000,
  embErrorCode_folder_effect_data_not_found = 0x10000,
  embErrorCode_could_not_find_valid_effect_data_in_folder = 0x20000,
  embErrorCode_image_hashes_remapped = 0x40000,
};

// ---------------------------------------------------------------------------
// Per-descriptor records held by the library

// Emission types (emb_spawn_controls::emission_type).
enum emb_emission_type : uint32_t {
  embEmissionType_point = 0,
  embEmissionType_area = 1,
  embEmissionType_line = 2,
  embEmissionType_ellipse = 3,
  embEmissionType_cylinder = 4,
  embEmissionType_icosphere = 5,
  embEmissionType_path = 6,
  embEmissionType_other_emitter = 7,
  embEmissionType_spawn_on_ribbon = 8,
  embEmissionType_disc = 9,
  embEmissionType_user = 10,
  embEmissionType_bitmap = 11,
};

// Other Emitter and Spawn on Ribbon: the emission types whose particles start
// at the particles of another emitter (the spawn controls' paired emitter).
inline bool emb__spawns_from_emitter(uint32_t emission_type) {
  return emission_type == embEmissionType_other_emitter || emission_type == embEmissionType_spawn_on_ribbon;
}

enum emb_force_kind : uint32_t {
  embForceKind_wind = 0,
  embForceKind_attract = 1,
  embForceKind_vortex = 2,
  embForceKind_shockwave = 3,
  embForceKind_noise = 4,
};

inline constexpr uint32_t emb_max_forces = 8;

// One force of a particle emitter (22 words, the "force3" line of the text).
struct emb_force {
  uint32_t kind;  // emb_force_kind
  uint32_t space;  // 1 effect, 2 emitter, other values world
  uint32_t flags;  // bit 0 enabled
  uint32_t graph_set;  // kind-4 graph set holding the force profile, EMB_NO_INDEX = none
  float direction[3];  // Wind
  float origin[3];  // Attract, Vortex, Shockwave, Noise
  float axis[3];  // Vortex
  float strength;
  float radius;
  float delay;
  union {
    float radial_ratio;  // Vortex
    float speed;  // Shockwave
    uint32_t noise_algorithm;  // Noise
  };
  union {
    float axial_ratio;  // Vortex
    float thickness;  // Shockwave
  };
  float fluctuation;  // Vortex
  float fluctuation_speed;  // Vortex
  uint32_t lobes;  // Vortex fluctuation lobes
  uint32_t seed;  // Vortex fluctuation seed
};
static_assert(sizeof(emb_force) == 22 * 4, "emb_force is 22 words");

// Settings of a particle emitter (197 words).
struct emb_emitter_properties {
  uint32_t vector_align_type;
  uint32_t angle_setting;
  uint32_t emission_direction;
  uint32_t noise_algorithm;
  uint32_t end_behaviour;
  float drag_half_life;
  float drag_variation;
  float noise_speed_bias;
  float spawn_impulse;
  float spawn_impulse_variation;
  float spawn_distance_spacing;
  float spawn_distance_max_rate;
  uint32_t emission_distribution;
  uint32_t emission_divisions;
  float emission_jitter;
  uint32_t emission_bits;  // bit 0 "emission_steps_restart", bit 1 ring, bit 2 spiral
  uint32_t roll_distribution;
  uint32_t roll_divisions;
  float roll_jitter;
  uint32_t roll_bits;  // bit 0 "roll_steps_restart"
  emb_force forces[emb_max_forces];
  uint32_t force_count;
};
static_assert(sizeof(emb_emitter_properties) == 197 * 4, "emb_emitter_properties is 197 words");

// Spawn settings of effects, emitters and ribbon emitters (32 words).
struct emb_spawn_controls {
  float image_frame_rate;
  float image_start_frame;
  uint32_t emission_type;  // emb_emission_type
  float grid_rows;
  float grid_columns;
  float grid_depth;
  uint32_t unkeyed_6;
  uint32_t unkeyed_7;
  uint64_t image_hash;
  int32_t spawn_amount;
  int32_t spawn_amount_variation;
  int32_t single_shot_limit;
  int32_t single_decay_amount;
  float single_decay_time;
  float single_decay_shape;
  uint64_t paired_emitter_hash;  // path hash of the sibling an Other Emitter / Spawn on Ribbon emitter spawns from
  int32_t layer;
  float base_noise_step_x;
  float base_noise_step_y;
  float base_noise_step_z;
  float noise_offset_variation;
  uint32_t unkeyed_23;
  uint64_t spawn_map_hash;  // key of a library spawn map
  uint64_t spawn_map_source_hash;
  uint32_t spawn_map_source_frame;
  uint32_t spawn_map_resolution;
  uint32_t spawn_map_threshold;
  uint32_t spawn_map_channel;
};
static_assert(sizeof(emb_spawn_controls) == 32 * 4, "emb_spawn_controls is 32 words");

// Settings of a ribbon emitter (16 words).
struct emb_ribbon_properties {
  uint32_t ribbon_segment_count;
  uint32_t unkeyed_1[3];
  float ribbon_fixed_angle_normal_x;
  float ribbon_fixed_angle_normal_y;
  float ribbon_fixed_angle_normal_z;
  uint32_t ribbon_shader_type;
  float ribbon_noise_frequency;
  float ribbon_noise_speed;
  float ribbon_noise_phase_range;
  float ribbon_noise_lock_rate;
  uint32_t ribbon_noise_algorithm;
  uint32_t ribbon_noise_octaves;
  float ribbon_lag_time;
  uint32_t unkeyed_15;
};
static_assert(sizeof(emb_ribbon_properties) == 16 * 4, "emb_ribbon_properties is 16 words");

// The 32-byte per-emitter record the renderer uploads as "particle properties".
struct emb_particle_properties {
  float image_handle_x;
  float image_handle_y;
  uint32_t color_ramp_id;  // (ramp block << 8) | row
  uint32_t flags;  // bits 0-1 "billboard_option"
  uint32_t shape_index;  // first GPU shape record of the emitter's image
  uint32_t extra[3];
};
static_assert(sizeof(emb_particle_properties) == 32, "emb_particle_properties is 32 bytes");

// Preview camera of an effect.
struct emb_preview_camera_settings {
  float position_x;
  float position_y;
  float position_z;
  float pitch;  // radians
  float yaw;  // radians
  float fov;  // radians
  float floor_height;
  float isometric_scale;
  uint8_t isometric;
  uint8_t hide_floor;
  uint32_t view_mode;  // 1 "Perspective", 2 "Isometric", 4 "2D Flat"; 0 for a host's own camera
  float effect_z_offset;
  float speed;
  uint8_t attach_effect_to_camera;
};

// Sprite-data recording settings of an effect (15 words).
struct emb_sprite_data_settings {
  uint32_t frames;  // "sprite_data_frames"
  uint32_t compressed_frames;  // frames after compression
  float animation_length;  // ms, written by recording
  uint32_t unkeyed_3[2];
  uint32_t frame_offset;  // "sprite_data_frame_offset"
  uint32_t extra_frames_count;  // "sprite_data_extra_frames_count"
  uint32_t seed;  // "sprite_data_seed"
  uint32_t flags;  // "sprite_data_flags"
  uint32_t unkeyed_9;
  uint32_t unkeyed_10[3];
  float playback_speed;  // "sprite_data_playback_speed"
  float recording_frame_rate;  // "sprite_data_recording_frame_rate"
};
static_assert(sizeof(emb_sprite_data_settings) == 15 * 4, "emb_sprite_data_settings is 15 words");

// Owner kinds of graph sets, with their graph counts.
enum emb_graph_set_kind : uint32_t {
  embGraphSetKind_effect = 0,  // 17 graphs
  embGraphSetKind_emitter = 1,  // 58 graphs
  embGraphSetKind_ribbon_emitter = 2,  // 41 graphs
  embGraphSetKind_force = 4,  // 1 graph
  embGraphSetKind_transform = 5,  // 6 graphs
};

// The graphs of one descriptor (or one force, or one transform), in position order.
struct emb_graph_set {
  emb_vector<emb_graph> graphs;  // alignment 16
  uint32_t owner_kind;  // emb_graph_set_kind
  uint32_t color_interpolation_mode;  // "color_interpolation_mode"
  uint32_t settings_word;  // copied with the mode
  int32_t color_ramp_id;  // 0 until assigned; then bit 31 set (owned), bits 16-30 block, bits 0-15 row
};

// ---------------------------------------------------------------------------
// Structure-of-arrays buffers: particle banks, capture banks, recorded sprite
// data and path points. Every stream lies in one data block, each starting on
// the buffer's alignment; the owner record holds one pointer per stream (at
// the stream's owner offset) that the buffer keeps current.

struct emb_soa_stream {
  void *data;  // start of the stream in the data block
  uint64_t owner_offset;  // byte offset of the stream's pointer slot in the owner record
  uint64_t element_size;  // bytes per element
};

struct emb_soa_buffer {
  uint64_t total_bytes;  // capacity x bytes per element
  uint64_t element_bytes;  // sum of the stream element sizes
  uint32_t count;  // elements in the ring
  uint32_t start;  // ring index of the oldest element
  uint32_t capacity;  // elements allocated per stream
  uint32_t block;  // capacity granularity (4 when empty)
  uint32_t alignment;  // alignment of each stream's area (4 when empty)
  uint32_t spare;  // spare count kept beyond the elements when trimmed
  emb_vector<emb_soa_stream> streams;
  void *owner;  // record of stream pointers, or null
  void *data;  // one allocation holding every stream
};

// ---------------------------------------------------------------------------
// Emitter paths

struct emb_path_node {
  float x, y, z;
};

// A path of control nodes through which a uniform Catmull-Rom spline runs.
// Kept in the library's bucket array, so its address never changes.
struct emb_emitter_path {
  int32_t node_count;  // "path_node_count"
  uint32_t node_count_2;  // second node-count word
  uint32_t flags;  // bit 1 origin, bit 2 node, bit 4 reverse direction, bit 5 yaw-only range
  float rotation_range;  // "path_rotation_range"
  uint32_t rotation_distribution;
  uint32_t rotation_divisions;
  float rotation_jitter;
  uint32_t rotation_flags;  // bit 0 "path_rotation_steps_restart"
  float rotation_pitch;
  float rotation_yaw;
  uint32_t maximum_active_paths;
  uint32_t maximum_path_cycles;
  float rotation_lifetime;
  float rotation_stagger;
  float handle_x;  // "path_handle_x": added to every node when the path is prepared
  float handle_y;
  float handle_z;
  int32_t extrusion_type;  // "path_extrusion_type"
  float length;  // arc length (derived)
  emb_vector<emb_path_node> nodes;  // control nodes as edited
  emb_vector<float> length_table;  // cumulative arc length, 16 samples per segment (derived)
  emb_soa_buffer points;  // sampling points: x, y, z and a zero fourth stream
  float *point_streams[4];  // owner record of `points`
  uint32_t generation;  // survives reuse of the slot
  uint8_t rebuild;  // 1 when the derived data must be rebuilt
};

// ---------------------------------------------------------------------------
// Images and GPU shapes

// ImageFormat codes.
enum : uint32_t {
  embImageFormat_undetermined = 0,
  embImageFormat_rgba = 1,
  embImageFormat_luminance_alpha = 2,
  embImageFormat_luminance = 3,
  embImageFormat_alpha = 4,
  embImageFormat_rgba_raw = 5,
  embImageFormat_alpha_bc4 = 6,
  embImageFormat_luminance_bc4 = 7,
  embImageFormat_luminance_alpha_bc5 = 8,
  embImageFormat_rgba_bc7 = 9,
};

// One image of a library, kept by the XXH64 of its file bytes.
struct emb_image_data {
  void *host_image;  // set by the host's shape loader
  uint32_t legacy;  // carried from the library text, unused by the runtime
  emb_str256 file_name;
  uint64_t hash;  // XXH64 (seed 0) of the whole file
  float frame_width;
  float frame_height;
  uint32_t untouched;
  float frame_count;  // 1 for a still image
  uint32_t first_gpu_shape;
  uint32_t format;  // ImageFormat code
};

// Whole-file size of an image.
struct emb_image_file_info {
  emb_str256 file_name;
  uint32_t width;
  uint32_t height;
};

// The 48-byte per-frame shape record the renderer uploads.
struct emb_gpu_shape {
  uint8_t host_area[24];  // filled by the shape-data callback
  float frame_width;
  float frame_height;
  uint32_t host_value;  // filled by the shape-data callback
  float frame_count;
  uint32_t reserved[2];
};
static_assert(sizeof(emb_gpu_shape) == 48, "emb_gpu_shape is 48 bytes");

struct emb_gpu_shapes {
  emb_object_tag tag;  // type 5: 0x000571F8
  emb_vector<emb_gpu_shape> shapes;  // alignment 16
  uint32_t version;  // shape-data change counter (emb_GetGPUShapesVersion)
};

// Fills a GPU shape record from a frame of an image the host loaded.
typedef void (*emb_shape_data_callback)(void *host_image, emb_gpu_shape *shape, uint32_t frame);

// ---------------------------------------------------------------------------
// Spawn maps

// A mask (one byte per pixel, non-zero where particles may appear) and its
// derived point list.
struct emb_spawn_map {
  uint32_t width;  // at most 4096
  uint32_t height;  // at most 4096
  emb_vector<uint8_t> pixels;  // width x height, row by row
  uint32_t point_count;
  uint32_t point_capacity;
  uint32_t *points;  // packed points, from the runtime allocator
  uint32_t edge_count;
  float inverse_width;
  float inverse_height;
  float fill_ratio;  // coverage factor
};

// ---------------------------------------------------------------------------
// Recorded sprite data of an effect

struct emb_uid_record {
  uint32_t uid;
  uint32_t age;  // in ticks
  uint32_t emitter_properties;
};

struct emb_frame_meta {
  uint32_t index_offset[4];
  uint32_t sprite_count[4];
  uint32_t counters[4];
  uint32_t total_sprites;
  uint32_t first_sprite;
  float min_corner[3];
  float max_corner[3];
  uint32_t reserved[4];
};
static_assert(sizeof(emb_frame_meta) == 24 * 4, "emb_frame_meta is 24 words");

struct emb_ribbon_frame_meta {
  uint32_t index_offset;
  uint32_t captured_offset;
  uint32_t ribbon_count;
};

struct emb_sprite_data_info {
  emb_str64 name;
  uint64_t path_hash;
  uint32_t start_offset;
  uint32_t frames_after_compression;
  uint32_t real_frames;
  uint32_t frame_count;
  float animation_length_in_time;  // ms
  uint32_t total_sprites;
  uint32_t total_memory_for_sprites;
  emb_vector<emb_frame_meta> frames;
  emb_vector<emb_ribbon_frame_meta> ribbon_frames;
  uint32_t flags;
  uint32_t animation_flags;
  uint32_t total_ribbons;
  uint32_t total_memory_for_ribbons;
  uint32_t ribbon_start_offset;
  uint32_t ribbon_segment_start_offset;
  emb_vector<uint32_t> ribbon_emitter_counts;  // per frame, one count per ribbon emitter
  uint32_t ribbon_property_start;
  uint32_t ribbon_property_count;
};

struct emb_sprite_data_sprite_streams {
  emb_sprite_instance *sprites;
  emb_uid_record *uids;
  float *blend;
};

struct emb_sprite_data_ribbon_streams {
  emb_sprite_data_ribbon *ribbons;
  emb_uid_record *uids;
  float *blend;
};

struct emb_sprite_data_segment_point {
  float x, y, z, w;
};

struct emb_sprite_data {
  float playback_speed;
  emb_sprite_data_info recorded;
  emb_sprite_data_info compressed;
  emb_soa_buffer recorded_sprites;
  emb_sprite_data_sprite_streams recorded_sprite_streams;
  emb_soa_buffer compressed_sprites;  // shares the recorded storage without compression
  emb_sprite_data_sprite_streams compressed_sprite_streams;
  emb_soa_buffer recorded_ribbons;
  emb_sprite_data_ribbon_streams recorded_ribbon_streams;
  emb_soa_buffer compressed_ribbons;
  emb_sprite_data_ribbon_streams compressed_ribbon_streams;
  emb_vector<emb_sprite_data_segment_point> segment_points;
  emb_vector<uint32_t> ribbon_emitter_first_segment;  // per ribbon emitter of the library, -1 = none
  uint32_t trailing_word;
  uint8_t trailing_byte;
};

// ---------------------------------------------------------------------------
// Descriptors

// An effect's bookmark: a named time on its preview timeline.
struct emb_bookmark {
  float time;  // ms; 0 marks a free slot
  uint32_t flags;  // bit 0 start of the play range, bit 1 end of the range
  emb_str64 name;  // at most 62 characters; commas stored as spaces
};

inline constexpr uint32_t emb_bookmark_count = 8;

// Sixteen words copied as one block by the editor's history snapshots.
struct emb_descriptor_core_values {
  float loop_length;
  float max_particle_life;  // derived
  uint32_t gpu_capacity;  // ring size of a GPU emitter; 0 = estimate
  uint32_t spare_3;
  float image_end_frame;
  float delay_spawning;
  uint32_t spare_6;
  uint32_t graph_set_index;
  uint32_t transform_graph_set_index;
  uint32_t path_index;
  uint32_t morph_path_index;  // a ribbon's morph target path
  uint32_t properties_index;  // emitter properties (type 1) or ribbon properties (type 2)
  uint32_t spawn_controls_index;
  uint32_t reserved_index;
  uint32_t particle_properties_index;
  uint32_t spare_15;
};
static_assert(sizeof(emb_descriptor_core_values) == 16 * 4, "core values are sixteen words");

struct alignas(16) emb_effect_descriptor {
  emb_object_tag tag;  // type 4: 0x000471F8
  emb_str64 name;  // display name
  emb_str512 path;  // parent's path, '/', name; the name alone for a root
  uint32_t uid;  // unique within the library; 0 until attached
  uint32_t sprite_data_settings;  // index into the library's sprite-data settings (effects)
  uint32_t preview_camera;  // index into the library's preview cameras (effects)
  uint32_t type;  // emb_descriptor_type
  uint32_t index;  // position among its siblings or in the root list; EMB_NO_INDEX until placed
  uint64_t path_hash;  // XXH64 (seed 0) of the path
  emb_effect_descriptor *parent;  // null for roots
  emb_descriptor_core_values core;
  emb_image_data *shape;  // image the emitter draws
  float angle_offset_pitch;
  float angle_offset_yaw;
  float angle_offset;  // 6.2831898 at creation
  uint32_t control_flags;  // derived
  uint32_t emitter_flags;
  uint32_t property_flags;
  float warmup_time;  // ms
  int32_t location_count;  // effects: spawn locations served; 0 counts as 1
  float sizing_update_rate;  // effects: updates per second for GPU sizing; 0 or less = default
  uint32_t lookup_slot;  // emitters: slot in the global lookup data
  uint32_t ribbon_flags;
  uint32_t effect_flags;
  float emitter_handle_x;
  float emitter_handle_y;
  float emitter_handle_z;
  uint32_t sort_passes;  // 1 at creation
  float noise_base_offset_range;
  emb_bookmark bookmarks[emb_bookmark_count];
  uint64_t editor_id;  // key of the editor's record; 0 = none
  emb_effect_library *library;  // owner; set when attached
  emb_vector<emb_effect_descriptor *> children;  // in display order
};

// ---------------------------------------------------------------------------
// The library

struct emb_effect_library {
  emb_object_tag tag;  // type 0: 0x000071F8
  uint32_t error_status;  // emb_error_flags of the last load
  int32_t library_id;  // from the runtime context's library counter
  emb_storage_map<emb_effect_descriptor *> path_index;  // path hash -> descriptor
  emb_vector<emb_effect_descriptor *> roots;  // top-level effects and folders, in display order
  emb_storage_map<emb_image_data> images;  // image hash -> image
  emb_storage_map<emb_image_file_info> image_file_info;
  emb_storage_map<emb_spawn_map> spawn_maps;  // spawn-map hash -> map
  emb_vector<emb_emitter_properties> emitter_properties;
  emb_vector<emb_spawn_controls> spawn_controls;
  emb_vector<emb_ribbon_properties> ribbon_properties;
  emb_vector<emb_particle_properties> particle_properties;  // uploaded to the GPU unchanged
  emb_storage_map<emb_sprite_data> sprite_data;  // effect path hash -> recorded sprite data
  emb_bucket_array<emb_emitter_path> emitter_paths;  // bucket size 8; elements never move
  emb_vector<emb_graph_set> graph_sets;  // alignment 16
  emb_vector<emb_sprite_data_settings> sprite_data_settings;
  emb_vector<emb_preview_camera_settings> preview_cameras;
  // Released indexes, reused last in, first out.
  emb_vector<uint32_t> free_graph_sets;
  emb_vector<uint32_t> free_emitter_properties;
  emb_vector<uint32_t> free_spawn_controls;
  emb_vector<uint32_t> free_ribbon_properties;
  emb_vector<uint32_t> free_particle_properties;
  emb_vector<uint32_t> free_emitter_paths;
  emb_vector<uint32_t> color_ramp_slots_to_release;  // ramp slots freed by descriptors
  emb_gpu_shapes *gpu_shapes;  // created with the library
  emb_storage_map<uint32_t> color_ramp_map;  // colour-graph hash -> ramp slot word
  emb_color_ramp_store color_ramps;  // ramp blocks and the row counter
  int32_t properties_version;  // emb_GetPropertiesVersion
  int32_t color_ramp_version;  // emb_GetColorRampVersion
  emb_vector<uint32_t> ramp_versions;  // per ramp block: the colour ramp version at its last change
  emb_vector<uint32_t> gpu_emitter_slots;  // slots of the context's GPU emitter table held by this library
  emb_str256 name;  // display name
  uint8_t unsaved_changes;  // set by the editor
  uint32_t library_version;  // 1 at creation
  uint32_t file_version;  // 7 at creation
  emb_vector<emb_effect_template *> templates;
  emb_vector<char> file_path;  // NUL-terminated, 16-byte aligned storage; "" at creation
  int32_t next_uid;  // last uid handed out
  emb_shape_data_callback shape_callback;
  uint32_t played;  // 1 once an effect of the library was added to a stage (atomic)
};

// ---------------------------------------------------------------------------
// Public API

// A new, empty library registered with the runtime context, or null when
// memory cannot be had.
emb_effect_library *emb_CreateLibrary();

// Frees a library and everything it owns. Effects of the library still
// running on stages are removed from them first; the stages that play it are
// held until it is gone, so updates asked for by other threads meanwhile wait
// and an add of its effects is refused. A pointer that is not a live library gets
// an error message and nothing is freed; null is ignored. No other call given
// the library or one of its descriptors (an add of one of its effects to a
// stage among them) may run on another host thread while it is freed, nor
// start after: the host orders them (see emberloom.h).
void emb_FreeLibrary(emb_effect_library *library);

// A new detached descriptor of the given type with its default values, or
// null when memory cannot be had. It belongs to a library once attached.
emb_effect_descriptor *emb_CreateEffectDescriptor(emb_descriptor_type type);

// The visible descriptor with that path ("Fire/Smoke"), or null.
emb_effect_descriptor *emb_GetEffectFromPath(emb_effect_library *library, const char *path);
// Whether the path names a visible descriptor of the library.
bool emb_IsValidEffectPath(emb_effect_library *library, const char *path);

// A new, empty GPU shape table (tag type 5), or null when memory cannot be had.
emb_gpu_shapes *emb_CreateGPUShapes();
// Frees a GPU shape table's records and the table; other pointers are ignored.
void emb_FreeGPUShapes(emb_gpu_shapes *shapes);
