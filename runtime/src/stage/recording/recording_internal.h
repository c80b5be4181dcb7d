// Internal view of sprite-data recording and of the animation manager: the
// manager record, the sprite-data buffer layouts, the stage's uid-record
// arrays and the steps of a recording that tests and other areas call.
#pragma once

#include <atomic>
#include <cstdint>

#include "emberloom/animation.h"
#include "emberloom/lookup.h"

struct emb_stage;

inline constexpr emb_object_tag emb_animation_manager_tag = emb__make_object_tag(emb_object_animation_manager);

// ---------------------------------------------------------------------------
// Sprite-data buffers

// Capacity of a per-layer staging buffer and a ribbon staging buffer.
inline constexpr uint32_t emb_sprite_staging_capacity = 100;
// Bytes of one recorded sprite and one recorded ribbon over their three
// streams (record, uid record, blend factor).
inline constexpr uint32_t emb_recorded_sprite_bytes = 48 + 12 + 4;
inline constexpr uint32_t emb_recorded_ribbon_bytes = 64 + 12 + 4;
// Most ticks either pass of a recording runs.
inline constexpr uint32_t emb_recording_tick_limit = 99999;

// Lays a buffer out as the three sprite streams (48-byte sprite, uid record,
// f32 blend factor; alignment 16, block 16) for `capacity` elements, their
// pointers kept in `streams`. False when memory ran out (the buffer is then
// empty).
bool emb__init_sprite_data_soa(emb_soa_buffer *buffer, emb_sprite_data_sprite_streams *streams, uint32_t capacity);
// The same with the three ribbon streams (64-byte ribbon, uid record, f32).
bool emb__init_sprite_data_ribbon_soa(emb_soa_buffer *buffer, emb_sprite_data_ribbon_streams *streams,
                                      uint32_t capacity);
// Shrinks a buffer to its count plus its spare count (one new block, live
// elements in ring order at the start, ring start 0); a count of 0 frees it.
// False when memory ran out (the buffer is then unchanged).
bool emb__trim_soa_buffer(emb_soa_buffer *buffer);

// ---------------------------------------------------------------------------
// The stage's side of a recording

// On: both uid-record arrays and both per-layer sprite arrays of every layer
// hold at least the layer's sprite capacity, then stage flag 0x8000 is set
// (atomically). Off: the arrays are freed and the flag cleared. False when
// memory ran out (the flag then stays clear).
bool emb__toggle_sprite_capture(emb_stage *stage, bool on);

// Recorded motion: a linked sprite whose alignment vector is 0 has its
// stretch scaled by the distance to its previous sprite and that motion's
// direction as its alignment vector; other sprites get stretch 0. A link at or
// beyond total_sprites is reported ("Error: instance.captured_index out of
// range.") and the sprite left alone.
void emb__update_sprite_links(emb_sprite_data *sprite_data);

// The per-frame link step of the recorded frames, emb__link_sprite_data_frame,
// is declared with the sprite-data job in library/queries_internal.h.

// Records (see emb_RecordSpriteData). progress, when given, receives the
// stage numbers of the run: 0 counting, 1 capturing, 2 compressing sprites,
// 4 linking them, 6 sprites compressed, 3 compressing ribbons, 5 ribbons
// compressed. cancel, when given, is read before every tick: once it is not
// 0 (another thread sets it) the recording stops there and returns false
// without a message, the stage released and the sprite data left empty.
bool emb__record_sprite_data(emb_stage *stage, emb_effect_descriptor *effect, emb_sprite_data_settings *settings,
                             emb_sprite_data *sprite_data, float updates_per_second, const float camera_position[3],
                             uint32_t *progress, const std::atomic<uint8_t> *cancel = nullptr);

// Converts an IEEE 754 binary16 value.
float emb__half_to_float(uint16_t half);

// ---------------------------------------------------------------------------
// The animation manager

// 64-byte ribbon record of the manager: a recorded ribbon whose segment,
// link, colour and emitter words were made global (see the add operation).
struct emb_animation_ribbon {
  uint32_t words[16];
};
static_assert(sizeof(emb_animation_ribbon) == 64, "manager ribbons are 64 bytes");

struct emb_animation_manager {
  emb_object_tag tag;  // type 3: 0x000371F8
  emb_vector<emb_sprite_instance> sprites;  // every added effect's sprites, alignment 16
  emb_vector<emb_animation_instance> instances;  // slots, never shrunk
  emb_vector<uint32_t> instance_lists[2];  // used in turn
  emb_vector<uint32_t> free_instances;
  emb_vector<emb_animation_instance> draw_instances;  // of this frame
  emb_vector<uint32_t> sprite_offsets;  // running sprite totals of this frame
  emb_vector<emb_animation_emitter_properties> emitter_properties;
  emb_vector<uint32_t> unused_words;
  emb_storage_map<emb_sprite_data_info> effects;  // effect path hash -> its compressed info
  emb_storage_map<emb_image_data> images;  // image hash -> image the added effects use
  uint32_t current_list;
  emb_animation_metrics metrics;
  emb_storage_map<uint32_t> ramp_map;  // colour-graph hash -> ramp handle
  emb_color_ramp_store color_ramps;
  uint32_t cleared_word;
  uint32_t flags;  // 2 at creation; bit 0 set by the cycle (animated images drawn)
  float update_frequency;  // 60 at creation
  uint64_t zeroed[2];
  emb_vector<uint32_t> ribbon_offsets;  // running ribbon totals of this frame
  emb_vector<emb_animation_ribbon> ribbons;  // every added effect's ribbons, indexes made global
  emb_vector<emb_sprite_data_segment_point> segment_points;
  emb_vector<emb_animation_ribbon_emitter> ribbon_emitters;
  emb_vector<uint32_t> unused_ribbon_words;
  emb_vector<emb_easing_lookup_record> ribbon_graphs;
  emb_vector<emb_animation_ribbon_batch> ribbon_batches;
  uint32_t max_instances;  // the instance lists hold at most this many
};

// Appends the manager's records for the effect's emitters, depth first: one
// property record per particle emitter (its index stored in emitter_map at
// the emitter's properties index) and, per ribbon emitter, its easing graph
// records, a batch for a new segment count and one ribbon emitter record (its
// index stored in ribbon_map at the ribbon properties index). Colour ramps
// are the manager's own, one per distinct colour-graph hash. *animated is
// set when an emitter draws a multi-frame image with "image_animate". False
// when memory ran out.
bool emb__add_effect_emitters_to_manager(emb_animation_manager *manager, emb_effect_descriptor *descriptor,
                                         emb_vector<uint32_t> *emitter_map, emb_vector<uint32_t> *ribbon_map,
                                         bool *animated);
