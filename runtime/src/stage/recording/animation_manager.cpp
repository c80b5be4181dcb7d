// The animation manager: recorded sprite data of several effects copied into
// shared buffers with global indexes, instances of those effects placed in the
// world, and the per-frame build of the lists a GPU pass draws them from.
#include <cmath>
#include <cstring>

#include "containers/containers_internal.h"
#include "context/context_internal.h"
#include "emberloom/library.h"
#include "emberloom/recording.h"
#include "emberloom/stage.h"
#include "library/images_internal.h"
#include "library/library_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "lookup/lookup_internal.h"
#include "stage/recording/recording_internal.h"

namespace {

// Stands for "no index" throughout: a gap in an emitter map, a link that leads nowhere, a failed
// lookup or a refused instance. Offsets are not added to it, so it stays recognisable after
// indexes are made global.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kCreatedFlags = 2;
// Bit of manager->flags that emb_CycleAnimationManager clears at its start and sets again once it
// draws an instance of an effect with an animated image.
constexpr uint32_t kAnimatedDrawn = 1;
// In updates per second. It is the rate of a new manager and also the fallback when
// update_frequency is zero or negative.
constexpr float kDefaultFrequency = 60.0f;
// Measured in frames, not in seconds or milliseconds: it is added after the time has been scaled
// to a frame position.
constexpr double kFrameEpsilon = 1e-4;

bool is_manager(const emb_animation_manager *manager) {
  return manager && emb__has_object_tag(manager, emb_object_animation_manager);
}

// Releases the three lists an info owns. The effects map does not do this by itself here, so the
// code calls this before an info is overwritten, cleared or dropped after a failure.
void free_info_lists(emb_sprite_data_info *info) {
  info->frames.free();
  info->ribbon_frames.free();
  info->ribbon_emitter_counts.free();
}

void free_effects(emb_animation_manager *manager) {
  for (emb_sprite_data_info &info : manager->effects.values) free_info_lists(&info);
}

// Finds the graph set by index in the effect's library. A missing descriptor, a missing library or
// an index past the library's sets gives null, which color_ramp_index and add_ribbon_emitter
// accept as "no graphs".
const emb_graph_set *graph_set_of(const emb_effect_descriptor *d) {
  const emb_effect_library *library = d ? d->library : nullptr;
  if (!library || d->core.graph_set_index >= library->graph_sets.size) return nullptr;
  return &library->graph_sets.data[d->core.graph_set_index];
}

// The image an emitter draws: the manager's own copy when it holds one.
const emb_image_data *image_of(emb_animation_manager *manager, const emb_effect_descriptor *d) {
  // Callers copy frame_count and first_gpu_shape out of the result into their emitter record, so
  // the record keeps the values the image had when the effect was added. Images should therefore
  // be collected and their GPU shapes built before the sprite data is added.
  if (!d->shape) return nullptr;
  const emb_image_data *own = manager->images.Find(d->shape->hash);
  return own ? own : d->shape;
}

// Needs both an image of more than one frame and the emitter's animate flag; a multi-frame image
// shown as a still does not count.
bool is_animated(const emb_effect_descriptor *d, const emb_image_data *image) {
  return image && image->frame_count > 1.0f && (d->property_flags & embPropertyFlag_image_animate);
}

// The manager's ramp for a set's colour graphs: shared by equal graphs.
bool color_ramp_index(emb_animation_manager *manager, const emb_graph_set *set, uint32_t *out) {
  *out = 0;
  // An emitter without graphs is no failure: it gets index 0 and the effect can still be added.
  if (!set) return true;
  // The key is a hash of the colour graphs' content, so two emitters with equal graphs arrive at
  // the same map entry and take one ramp between them.
  const uint64_t key = emb__hash_color_graphs(set);
  if (const uint32_t *handle = manager->ramp_map.Find(key)) {
    *out = emb__color_ramp_id_of_slot(*handle);
    return true;
  }
  // The map keeps the allocator's handle and the emitter records keep the id derived from it, so
  // both the hit path above and this path convert with emb__color_ramp_id_of_slot.
  const uint32_t handle =
      emb__allocate_color_ramp(&manager->color_ramps, const_cast<emb_graph_set *>(set), emb__build_color_ramp);
  if (handle == EMB_COLOR_RAMP_NONE) return false;
  if (!manager->ramp_map.Insert(key, handle)) return false;
  *out = emb__color_ramp_id_of_slot(handle);
  return true;
}

// Writes map[at] = value, growing the map when needed and filling the gap with kNone. With an
// empty map and at = 3 the map becomes four entries, the first three kNone. An index of kNone is
// skipped and counts as success; false means the map could not grow.
bool set_map_entry(emb_vector<uint32_t> *map, uint32_t at, uint32_t value) {
  if (at == kNone) return true;
  if (map->size <= at && !map->resize(at + 1, kNone)) return false;
  map->data[at] = value;
  return true;
}

// Appends one record for a particle emitter and notes in emitter_map where it went, so that
// recorded sprites, which carry the effect's own property index, can be redirected to the
// manager's record. It only ever sets *animated to true, so the flag gathers over all emitters of
// the effect.
bool add_particle_emitter(emb_animation_manager *manager, emb_effect_descriptor *d, emb_vector<uint32_t> *emitter_map,
                          bool *animated) {
  const emb_image_data *image = image_of(manager, d);
  if (is_animated(d, image)) *animated = true;
  const emb_particle_properties *pp = emb__get_particle_properties(d);
  // Zeroed first: without particle properties the handle and extra words stay 0 and flags holds
  // the emitter flags alone.
  emb_animation_emitter_properties record = {};
  if (pp) {
    record.handle[0] = pp->image_handle_x;
    record.handle[1] = pp->image_handle_y;
    record.flags = pp->flags;
    record.extra[0] = pp->extra[1];
    record.extra[1] = pp->extra[2];
  }
  record.flags |= d->emitter_flags;
  record.start_frame_index = image ? image->first_gpu_shape : 0;
  record.animation_frames = image ? image->frame_count : 1.0f;
  if (!color_ramp_index(manager, graph_set_of(d), &record.color_ramp_index)) return false;
  // The list's size before the push is the index the new record will get, so the map entry has to
  // be written before push_back.
  if (!set_map_entry(emitter_map, d->core.properties_index, manager->emitter_properties.size)) return false;
  return manager->emitter_properties.push_back(record) != nullptr;
}

// Returns the ribbon batch for this segment count, adding one if none exists. Ribbon emitters of
// different effects share a batch when their counts match, since index and vertex counts per
// ribbon depend on the segment count and the strip factor. Returns kNone when the list cannot
// grow.
uint32_t batch_of(emb_animation_manager *manager, uint32_t segments) {
  for (uint32_t i = 0; i < manager->ribbon_batches.size; ++i)
    if (manager->ribbon_batches.data[i].key == segments) return i;
  emb_animation_ribbon_batch *batch = manager->ribbon_batches.emplace_zeroed();
  if (!batch) return kNone;
  batch->key = segments;
  batch->segments = segments;
  batch->strip_factor = 1;
  return manager->ribbon_batches.size - 1;
}

// Appends one ribbon emitter record together with its graph records and its batch. The record's
// first_segment is still open at this point; emb_AddSpriteDataToAnimationManager fills it in once
// the segment points have been placed.
bool add_ribbon_emitter(emb_animation_manager *manager, emb_effect_descriptor *d, emb_vector<uint32_t> *ribbon_map,
                        bool *animated) {
  const emb_graph_set *set = graph_set_of(d);
  // Taken before the loop appends, so it is the index of this emitter's first graph record. The
  // records follow in the order of set->graphs, without gaps for the graphs that are skipped.
  const uint32_t first_graph = manager->ribbon_graphs.size;
  if (set) {
    for (const emb_graph &graph : set->graphs) {
      // Both ends of the range are included: types 55 and 93 are kept.
      if (graph.type < 55 || graph.type > 93) continue;
      emb_easing_lookup_record *record = manager->ribbon_graphs.emplace_zeroed();
      if (!record) return false;
      emb__get_easing_lookup_record(record, &graph);
    }
  }
  const emb_image_data *image = image_of(manager, d);
  if (is_animated(d, image)) *animated = true;
  const emb_ribbon_properties *rp = emb__get_ribbon_properties(d);
  const uint32_t segments = rp ? rp->ribbon_segment_count : 0;
  const uint32_t batch = batch_of(manager, segments);
  if (batch == kNone) return false;

  emb_animation_ribbon_emitter record = {};
  record.segment_count = segments;
  // The multiplier comes from the graph set, so the drawn count can differ from segment_count,
  // which is the number that picks the batch.
  record.drawn_segments = segments * emb__get_ribbon_segment_multiplier(set);
  record.one = 1;
  record.shader_type = rp ? rp->ribbon_shader_type : 0;
  if (!color_ramp_index(manager, set, &record.color_ramp_index)) return false;
  record.frame_count = image ? image->frame_count : 1.0f;
  record.start_frame_index = image ? image->first_gpu_shape : 0;
  record.flags = d->emitter_flags;
  record.first_graph = first_graph;
  record.batch = batch;
  // kNone marks an emitter without segment points and remains if the recording lists no first
  // segment for it.
  record.first_segment = kNone;
  if (rp) {
    record.noise[0] = rp->ribbon_noise_frequency;
    record.noise[1] = rp->ribbon_noise_speed;
    record.noise[2] = rp->ribbon_noise_phase_range;
    record.noise[3] = rp->ribbon_noise_lock_rate;
    // The noise word stays 0 unless the noise flag is set, while the four noise values above are
    // copied either way. Octaves sit above the low four bits that hold the algorithm: 3 octaves
    // with algorithm 2 give 0x32.
    if (d->ribbon_flags & embRibbonFlag_ribbon_noise)
      record.noise_word = rp->ribbon_noise_octaves << 4 | rp->ribbon_noise_algorithm;
  }
  if (!set_map_entry(ribbon_map, d->core.properties_index, manager->ribbon_emitters.size)) return false;
  return manager->ribbon_emitters.push_back(record) != nullptr;
}

// Walks the tree as emb__add_effect_emitters_to_manager does, stopping at emitters of either kind,
// so the result equals the number of ribbon records that function appends for the same effect when
// it succeeds.
uint32_t count_ribbon_emitters(const emb_effect_descriptor *d) {
  if (d->type == embDescriptorType_ribbon_emitter) return 1;
  if (d->type == embDescriptorType_emitter) return 0;
  uint32_t n = 0;
  for (const emb_effect_descriptor *child : d->children) n += count_ribbon_emitters(child);
  return n;
}

// Computes in 64 bits and caps at UINT32_MAX instead of wrapping. For the 48-byte sprites the cap
// takes effect from 89478486 elements, whose 4294967328 bytes no longer fit 32 bits.
template <typename T>
uint32_t bytes_of(const emb_vector<T> &list) {
  const uint64_t bytes = uint64_t(list.size) * sizeof(T);
  return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

// An empty list gives null even when it has storage reserved, so callers can test the pointer for
// "nothing to upload".
template <typename T>
const T *first_of(const emb_vector<T> &list) {
  return list.size ? list.data : nullptr;
}

// Refreshes only the counts and bytes that follow from the per-frame lists. The sprites_drawn,
// ribbons_drawn and sprite_bytes metrics are kept elsewhere and stay untouched, so this can run at
// any time without losing them.
void update_metrics(emb_animation_manager *manager) {
  emb_animation_metrics &m = manager->metrics;
  m.offset_count = manager->sprite_offsets.size;
  m.draw_instance_count = manager->draw_instances.size;
  m.ribbon_offset_count = manager->ribbon_offsets.size;
  // Each list's bytes are its element count times its element size.
  m.offsets_bytes = uint64_t(m.offset_count) * sizeof(uint32_t);
  m.draw_instances_bytes = uint64_t(m.draw_instance_count) * sizeof(emb_animation_instance);
  m.ribbon_offsets_bytes = bytes_of(manager->ribbon_offsets);
}

// Copies the recorded sprite with the manager's changes: the blend factor in
// byte 39, the manager's emitter-property index in the upper half of word 10
// and the link made global.
emb_sprite_instance manager_sprite(const emb_sprite_instance &recorded, float blend, uint32_t property,
                                   uint32_t start_offset) {
  emb_sprite_instance sprite = recorded;
  // Clamped before the conversion, because a value outside 0 to 1 would not fit the byte. A blend
  // of 0.5 becomes 127, as the fraction is cut off.
  float b = blend < 0.0f ? 0.0f : (blend > 1.0f ? 1.0f : blend);
  sprite.color = (sprite.color & 0x00FFFFFFu) | uint32_t(b * 255.0f) << 24;
  // The low 16 bits hold the image frame and the continuity bit and stay as recorded; only the
  // property index above them is replaced.
  sprite.image_flags = (property & 0xFFFFu) << 16 | (recorded.image_flags & 0xFFFFu);
  // Recorded links count from the effect's first sprite. With start_offset 1000 a link to sprite
  // 40 becomes 1040; kNone must not be shifted, or it would turn into a plausible index.
  sprite.link = recorded.link == kNone ? kNone : recorded.link + start_offset;
  return sprite;
}

}  // namespace

// ---------------------------------------------------------------------------
// Emitter records

bool emb__add_effect_emitters_to_manager(emb_animation_manager *manager, emb_effect_descriptor *descriptor,
                                         emb_vector<uint32_t> *emitter_map, emb_vector<uint32_t> *ribbon_map,
                                         bool *animated) {
  // Recursive entry for a whole effect tree. Emitters append their record; other descriptors pass
  // the call on to their children in order, so one effect's ribbon records end up next to each
  // other in the manager. The first failure stops the walk, and records appended until then stay
  // in the lists.
  if (!manager || !descriptor) return false;
  if (descriptor->type == embDescriptorType_emitter)
    return add_particle_emitter(manager, descriptor, emitter_map, animated);
  if (descriptor->type == embDescriptorType_ribbon_emitter)
    return add_ribbon_emitter(manager, descriptor, ribbon_map, animated);
  for (emb_effect_descriptor *child : descriptor->children)
    if (!emb__add_effect_emitters_to_manager(manager, child, emitter_map, ribbon_map, animated)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Creation, reset and freeing

emb_animation_manager *emb_CreateAnimationManager(uint32_t max_instances, uint32_t sprite_capacity) {
  auto *manager = static_cast<emb_animation_manager *>(emb__allocate_memory_aligned(sizeof(emb_animation_manager), 16));
  if (!manager) {
    emb_PrintMessage("Emberloom error: emb_CreateAnimationManager could not allocate the manager.");
    return nullptr;
  }
  // The manager is raw memory without constructors run, so the zeroing is what makes its vectors
  // and maps start out empty. It has to come before any field is set.
  std::memset(static_cast<void *>(manager), 0, sizeof *manager);
  manager->tag = emb_animation_manager_tag;
  // Set before the reserve below, so that the sprite storage is allocated with this alignment.
  manager->sprites.alignment = 16;
  manager->flags = kCreatedFlags;
  manager->update_frequency = kDefaultFrequency;
  manager->max_instances = max_instances;
  // The chain stops at the first reserve that fails. Reserving max_instances here lets
  // emb_CycleAnimationManager push to both instance lists, draw_instances and sprite_offsets
  // without growing them, as emb_AddAnimationInstance stops at that count.
  bool ok = manager->instances.reserve(max_instances) && manager->instance_lists[0].reserve(max_instances) &&
            manager->instance_lists[1].reserve(max_instances) && manager->free_instances.reserve(max_instances) &&
            manager->draw_instances.reserve(max_instances) && manager->sprite_offsets.reserve(max_instances) &&
            manager->sprites.reserve(sprite_capacity);
  if (ok) {
    // Registration reports no result here, so success is checked by asking whether the manager is
    // now registered.
    emb__register_animation_manager(manager, emb_FreeAnimationManager);
    ok = emb__is_registered_animation_manager(manager);
  }
  if (!ok) {
    emb_PrintMessage("Emberloom error: emb_CreateAnimationManager could not allocate its lists.");
    // emb_FreeAnimationManager returns at once for an object that fails the tag test, so the tag
    // is written before the half-built manager is handed to it. Lists that were not reserved are
    // still zeroed and empty.
    manager->tag = emb__make_object_tag(emb_object_animation_manager);
    emb_FreeAnimationManager(manager);
    return nullptr;
  }
  return manager;
}

// Empties the manager for new effects. The registration, update_frequency, max_instances and
// current_list stay; the last does not matter, as both instance lists are empty. Instance indexes
// and effect indexes handed out before no longer mean anything afterwards.
void emb_ResetAnimationManager(emb_animation_manager *manager) {
  if (!is_manager(manager)) return;
  manager->sprites.clear();
  manager->instances.clear();
  manager->instance_lists[0].clear();
  manager->instance_lists[1].clear();
  manager->free_instances.clear();
  manager->draw_instances.clear();
  manager->sprite_offsets.clear();
  manager->emitter_properties.clear();
  manager->unused_words.clear();
  // Before the map is cleared, since the lists to release are reached only through the infos in
  // it.
  free_effects(manager);
  manager->effects.Clear();
  manager->images.Clear();
  // Goes together with clearing ramp_map: its entries are handles into these ramps, and a
  // remaining entry would make color_ramp_index hand out a ramp that is gone.
  emb__free_color_ramps(&manager->color_ramps);
  manager->ramp_map.Clear();
  manager->cleared_word = 0;
  std::memset(&manager->metrics, 0, sizeof manager->metrics);
  manager->ribbon_offsets.clear();
  manager->ribbons.clear();
  manager->segment_points.clear();
  manager->ribbon_emitters.clear();
  manager->unused_ribbon_words.clear();
  manager->ribbon_graphs.clear();
  manager->ribbon_batches.clear();
}

// Releases the manager's storage and then the manager itself; pointers from the accessors below
// end here too. As in the reset, the effects' lists go before their map. It also serves
// emb_CreateAnimationManager when its setup fails, and is the callback given at registration.
void emb_FreeAnimationManager(emb_animation_manager *manager) {
  if (!is_manager(manager)) return;
  manager->sprites.free();
  manager->instances.free();
  manager->instance_lists[0].free();
  manager->instance_lists[1].free();
  manager->free_instances.free();
  manager->draw_instances.free();
  manager->sprite_offsets.free();
  manager->emitter_properties.free();
  manager->unused_words.free();
  free_effects(manager);
  manager->effects.Free();
  manager->images.Free();
  emb__free_color_ramps(&manager->color_ramps);
  manager->ramp_map.Free();
  manager->ribbon_offsets.free();
  manager->ribbons.free();
  manager->segment_points.free();
  manager->ribbon_emitters.free();
  manager->unused_ribbon_words.free();
  manager->ribbon_graphs.free();
  manager->ribbon_batches.free();
  // The fields are cleared before the manager is unregistered and its memory returned; after
  // emb_Free nothing may touch it.
  manager->flags = 0;
  manager->cleared_word = 0;
  manager->tag = 0;
  emb__unregister_animation_manager(manager);
  emb_Free(emb__current_allocator(), manager);
}

// ---------------------------------------------------------------------------
// Adding sprite data

bool emb_AddSpriteDataToAnimationManager(emb_animation_manager *manager, emb_effect_descriptor *effect,
                                         emb_stage *stage, const float camera_position[3],
                                         emb_sprite_data *sprite_data) {
  if (!is_manager(manager) || !effect || !emb__is_descriptor(effect) || effect->type != embDescriptorType_effect ||
      !effect->library) {
    emb_PrintMessage(
        "Emberloom error: emb_AddSpriteDataToAnimationManager needs a manager and an effect of a library.");
    return false;
  }
  emb_effect_library *library = effect->library;
  // Checked before anything is appended, because step 5 counts ribbons in a fixed array of
  // emb_max_animation_ribbon_emitters entries, indexed by the emitter's position within the
  // effect.
  const uint32_t ribbon_emitter_count = count_ribbon_emitters(effect);
  if (ribbon_emitter_count > emb_max_animation_ribbon_emitters) {
    emb_PrintMessage(
        "Emberloom error: the effect \"%s\" has %u ribbon emitters; an animation manager takes at most %u per effect.",
        effect->name.data, ribbon_emitter_count, emb_max_animation_ribbon_emitters);
    return false;
  }
  emb_sprite_data_settings *settings = emb__get_descriptor_sprite_data_settings(effect);

  // 1. Record the effect first when it has no sprite data anywhere.
  const bool given = sprite_data != nullptr;
  // Three sources in order: the data passed in, the data the library holds under the effect's path
  // hash, and a new recording, which the library is then searched for. Recording needs a stage and
  // the effect's settings; without either the call fails here with the manager unchanged.
  emb_sprite_data *data = sprite_data;
  if (!data) data = library->sprite_data.Find(effect->path_hash);
  if (!data) {
    if (!stage || !settings ||
        !emb__record_sprite_data(stage, effect, settings, nullptr, manager->update_frequency, camera_position, nullptr))
      data = nullptr;
    else
      data = library->sprite_data.Find(effect->path_hash);
    if (!data) {
      emb_PrintMessage("Emberloom error: the effect \"%s\" has no sprite data and could not be recorded.",
                       effect->name.data);
      return false;
    }
  }
  // Sprites and ribbons are taken from the compressed recording; data->recorded is used further
  // down only for its frame count.
  const emb_sprite_data_info &source = data->compressed;
  const emb_sprite_data_sprite_streams &sprites = data->compressed_sprite_streams;
  const emb_sprite_data_ribbon_streams &ribbons = data->compressed_ribbon_streams;
  // A sprite count the buffer cannot back is not copied from.
  const uint32_t sprite_total =
      sprites.sprites && source.total_sprites <= data->compressed_sprites.capacity ? source.total_sprites : 0;
  // The same test as for sprites: a count above the buffer's capacity, or a missing stream, is
  // treated as no ribbons at all.
  const uint32_t ribbon_total =
      ribbons.ribbons && source.total_ribbons <= data->compressed_ribbons.capacity ? source.total_ribbons : 0;

  // 2. The effect's emitter records.
  emb_vector<uint32_t> emitter_map = {}, ribbon_map = {};
  // Remembered before the emitters are added: the effect's ribbon records are then the range from
  // here to the list's new end, which the instance cycle relies on.
  const uint32_t ribbon_property_start = manager->ribbon_emitters.size;
  bool animated = false;
  bool ok = emb__add_effect_emitters_to_manager(manager, effect, &emitter_map, &ribbon_map, &animated);

  // 3. The effect's info.
  emb_sprite_data_info info = source;
  // The lists are emptied and then filled by assign, so the manager's info has lists of its own
  // that free_info_lists can release without touching the recording's.
  info.frames = {};
  info.ribbon_frames = {};
  info.ribbon_emitter_counts = {};
  ok = ok && info.frames.assign(source.frames) && info.ribbon_frames.assign(source.ribbon_frames);
  info.name = effect->name;
  info.path_hash = effect->path_hash;
  // Data passed in by the caller may not match the effect's settings, so its own frame counts are
  // used and the length and flags copied from the source info stay. Otherwise the settings supply
  // all four values.
  if (given || !settings) {
    info.frames_after_compression = data->compressed.frame_count;
    info.real_frames = data->recorded.frame_count;
  } else {
    info.frames_after_compression = settings->compressed_frames;
    info.real_frames = settings->frames;
    info.animation_length_in_time = settings->animation_length;
    info.animation_flags = settings->flags;
  }
  // Bit 0 is what the cycle reads to decide whether an animated image is being drawn.
  info.flags = animated ? 1u : 0u;
  // Read before the sprites are appended: it is the global index of the effect's first sprite and
  // the amount by which links and frame offsets are shifted.
  info.start_offset = manager->sprites.size;
  info.total_sprites = sprite_total;

  // 4. Sprites.
  ok = ok && manager->sprites.reserve(manager->sprites.size + sprite_total);
  for (uint32_t i = 0; ok && i < sprite_total; ++i) {
    // Without uids the property is kNone, which is not below the map's size, so the sprite falls
    // back to property index 0; a gap in the map ends the same way below. A missing blend stream
    // means full blend.
    const uint32_t property = sprites.uids ? sprites.uids[i].emitter_properties : kNone;
    const uint32_t mapped = property < emitter_map.size ? emitter_map.data[property] : 0;
    const float blend = sprites.blend ? sprites.blend[i] : 1.0f;
    const emb_sprite_instance sprite =
        manager_sprite(sprites.sprites[i], blend, mapped == kNone ? 0 : mapped, info.start_offset);
    ok = manager->sprites.push_back(sprite) != nullptr;
  }
  info.total_memory_for_sprites = sprite_total * uint32_t(sizeof(emb_sprite_instance));
  // Frame offsets are recorded relative to the effect and become global here. For start_offset
  // 1000 a layer offset of 40 turns into 1040. This works on the info's own copy of the frames, so
  // adding the same recording to another manager starts from the unshifted values.
  for (emb_frame_meta &frame : info.frames) {
    for (uint32_t layer = 0; layer < 4; ++layer) frame.index_offset[layer] += info.start_offset;
    frame.first_sprite = frame.index_offset[0];
  }
  // A running sum over the effects added; update_metrics leaves it alone and only a reset returns
  // it to 0.
  if (ok) manager->metrics.sprite_bytes += info.total_memory_for_sprites;

  // 5. Ribbons.
  info.ribbon_start_offset = 0;
  info.ribbon_segment_start_offset = 0;
  info.ribbon_property_start = ribbon_property_start;
  info.ribbon_property_count = manager->ribbon_emitters.size - ribbon_property_start;
  info.total_ribbons = 0;
  info.total_memory_for_ribbons = 0;
  if (ok && ribbon_total) {
    // Both offsets are read before anything is appended, for the same reason as start_offset
    // above. The segment points are copied unchanged; only the indexes that refer to them are
    // shifted.
    info.ribbon_start_offset = manager->ribbons.size;
    info.ribbon_segment_start_offset = manager->segment_points.size;
    ok = manager->segment_points.reserve(manager->segment_points.size + data->segment_points.size);
    for (uint32_t i = 0; ok && i < data->segment_points.size; ++i)
      ok = manager->segment_points.push_back(data->segment_points.data[i]) != nullptr;
    // p is the effect's own ribbon property index. ribbon_map leads from it to the manager's
    // record, which now gets the global position of its first segment. Entries that are kNone on
    // either side are passed over.
    for (uint32_t p = 0; ok && p < data->ribbon_emitter_first_segment.size && p < ribbon_map.size; ++p) {
      const uint32_t first = data->ribbon_emitter_first_segment.data[p];
      const uint32_t record = ribbon_map.data[p];
      if (first != kNone && record != kNone && record < manager->ribbon_emitters.size)
        manager->ribbon_emitters.data[record].first_segment = first + info.ribbon_segment_start_offset;
    }
    ok = ok && manager->ribbons.reserve(manager->ribbons.size + ribbon_total);
    for (uint32_t i = 0; ok && i < ribbon_total; ++i) {
      const emb_sprite_data_ribbon &r = ribbons.ribbons[i];
      // The ribbon is handled as 16 words: all are copied as recorded, then words 5, 7, 11 and 14
      // are replaced.
      uint32_t w[16];
      std::memcpy(w, &r, sizeof w);
      const uint32_t property = ribbons.uids ? ribbons.uids[i].emitter_properties : kNone;
      const uint32_t record = property < ribbon_map.size ? ribbon_map.data[property] : kNone;
      const uint32_t e =
          record < manager->ribbon_emitters.size ? manager->ribbon_emitters.data[record].color_ramp_index : 0;
      emb_animation_ribbon out;
      std::memcpy(out.words, w, sizeof w);
      // Word 5 is an index into the segment points and word 7 one into the ribbons, so each is
      // shifted by its own list's offset, and kNone stays kNone in both.
      out.words[5] = w[5] == kNone ? kNone : w[5] + info.ribbon_segment_start_offset;
      out.words[7] = w[7] == kNone ? kNone : w[7] + info.ribbon_start_offset;
      // The low 16 bits stay as recorded; the upper half is rebuilt from the emitter's colour ramp
      // index.
      out.words[11] = e << 24 | (e & 0x7FFF0000u) | (w[11] & 0xFFFFu);
      float blend = ribbons.blend ? ribbons.blend[i] : 1.0f;
      blend = blend < 0.0f ? 0.0f : (blend > 1.0f ? 1.0f : blend);
      // The upper half is the manager's ribbon emitter index, or 0 when the ribbon has none. The
      // lower half is the clamped blend scaled to 16 bits: 0.5 gives 32767.
      out.words[14] = (record == kNone ? 0 : (record & 0xFFFFu)) << 16 | uint32_t(blend * 65535.0f);
      ok = manager->ribbons.push_back(out) != nullptr;
    }
    info.total_ribbons = ribbon_total;
    info.total_memory_for_ribbons = ribbon_total * uint32_t(sizeof(emb_animation_ribbon));
    // Per frame, how many of its ribbons each of the effect's ribbon emitters has.
    const uint32_t n = info.ribbon_property_count;
    const uint32_t frames = info.ribbon_frames.size;
    // One row per frame and one column per ribbon emitter of the effect, so the entry of frame f
    // and emitter j is at f * n + j. With n = 3, emitter 1 of frame 2 is entry 7. The cycle reads
    // the table with the same formula.
    ok = ok && info.ribbon_emitter_counts.resize(frames * n, 0u);
    uint32_t largest[emb_max_animation_ribbon_emitters] = {};
    for (uint32_t f = 0; ok && f < frames; ++f) {
      const emb_ribbon_frame_meta &frame = info.ribbon_frames.data[f];
      for (uint32_t k = 0; k < frame.ribbon_count; ++k) {
        // The frame offsets are still relative to the effect here, as the uids they index are. The
        // sum is taken in 64 bits so that a large offset cannot wrap below ribbon_total.
        const uint64_t at = uint64_t(frame.index_offset) + k;
        if (at >= ribbon_total || !ribbons.uids) break;
        const uint32_t property = ribbons.uids[at].emitter_properties;
        const uint32_t record = property < ribbon_map.size ? ribbon_map.data[property] : kNone;
        // Only records in this effect's own range have a column; the subtraction below gives the
        // column number and relies on this test to stay within 0 to n - 1.
        if (record == kNone || record < ribbon_property_start || record - ribbon_property_start >= n) continue;
        const uint32_t j = record - ribbon_property_start;
        uint32_t &count = info.ribbon_emitter_counts.data[f * n + j];
        count += 1;
        if (count > largest[j]) largest[j] = count;
      }
    }
    // Each emitter adds its busiest frame to its batch's total: one with 2, 5 and 3 ribbons in
    // three frames adds 5. This is separate from batch.ribbons, which the cycle counts anew for
    // the current frame.
    for (uint32_t j = 0; ok && j < n; ++j) {
      const uint32_t batch = manager->ribbon_emitters.data[ribbon_property_start + j].batch;
      if (batch < manager->ribbon_batches.size) manager->ribbon_batches.data[batch].total += largest[j];
    }
    // Must come after the counting loop, which needs the offsets relative to the effect. From here
    // on they index the manager's ribbon list, as the cycle expects.
    for (emb_ribbon_frame_meta &frame : info.ribbon_frames) frame.index_offset += info.ribbon_start_offset;
  }
  emitter_map.free();
  ribbon_map.free();

  if (ok) {
    // Adding an effect again replaces its info, so the lists of the old one are released first.
    // The sprites and emitter records copied for it earlier stay in the shared buffers, because
    // the indexes of other effects depend on their positions.
    emb_sprite_data_info *old = manager->effects.Find(effect->path_hash);
    if (old) free_info_lists(old);
    ok = manager->effects.Insert(effect->path_hash, info) != nullptr;
  }
  if (!ok) {
    // The info did not reach the map, so its lists still belong to this function. After a
    // successful insert they belong to the map's entry and must not be freed here.
    free_info_lists(&info);
    emb_PrintMessage("Emberloom error: emb_AddSpriteDataToAnimationManager ran out of memory adding \"%s\".",
                     effect->name.data);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Instances

uint32_t emb_AddAnimationInstance(emb_animation_manager *manager, uint64_t effect_path_hash, uint32_t start_frame) {
  // Places an instance of an added effect and returns its slot, or kNone on refusal. The slot goes
  // into the current list, which the next cycle reads; it remains the instance's handle while the
  // two lists change places.
  if (!is_manager(manager)) return kNone;
  emb_vector<uint32_t> &list = manager->instance_lists[manager->current_list & 1];
  if (list.size >= manager->max_instances) return kNone;
  // The instance stores the effect's index instead of a pointer, so it does not depend on where
  // the infos lie in memory when more effects are added.
  const uint32_t effect_index = manager->effects.GetIndex(effect_path_hash);
  if (effect_index == kNone) return kNone;
  const emb_sprite_data_info &info = manager->effects.values.data[effect_index];
  if (info.frames.size == 0 || info.frame_count == 0) return kNone;
  // Both limits are tested because frame_count and the list's length are separate values, and
  // start_frame indexes the list below.
  if (start_frame >= info.frame_count || start_frame >= info.frames.size) {
    emb_PrintMessage(
        "Emberloom error: emb_AddAnimationInstance was given start frame %u of \"%s\", which has %u frames.",
        start_frame, info.name.data, info.frame_count);
    return kNone;
  }
  // Written as a negated comparison so that NaN is refused as well. The cycle divides by this
  // length.
  if (!(info.animation_length_in_time > 0.0f)) {
    emb_PrintMessage("Emberloom error: the sprite data of \"%s\" has no animation length; no instance was added.",
                     info.name.data);
    return kNone;
  }
  uint32_t slot;
  // The slot freed last is reused first; the instance array grows only when no free slot is left.
  if (manager->free_instances.size) {
    slot = manager->free_instances.back();
    manager->free_instances.pop_back();
  } else {
    if (!manager->instances.emplace_zeroed()) return kNone;
    slot = manager->instances.size - 1;
  }
  // If the slot cannot be listed it goes back to the free slots, so a later call can use it.
  if (!list.push_back(slot)) {
    manager->free_instances.push_back(slot);
    return kNone;
  }
  emb_animation_instance &instance = manager->instances.data[slot];
  // A reused slot still holds its former instance, so it is cleared before the fields are set.
  std::memset(static_cast<void *>(&instance), 0, sizeof instance);
  instance.scale = 1.0f;
  instance.sprite_count = info.frames.data[start_frame].total_sprites;
  instance.frame_count = info.frame_count;
  instance.first_sprite = info.start_offset;
  instance.effect_index = effect_index;
  // Recorded frames per compressed frame, which turns a compressed start frame back into time.
  // With 120 recorded and 60 compressed frames at 60 updates per second, start frame 30 gives 2 *
  // 16.67 * 30, about 1000 milliseconds.
  const float ratio =
      info.frames_after_compression ? float(info.real_frames) / float(info.frames_after_compression) : 1.0f;
  const float frequency = manager->update_frequency > 0.0f ? manager->update_frequency : kDefaultFrequency;
  instance.time = ratio * (1000.0f / frequency) * float(start_frame);
  instance.length = info.animation_length_in_time;
  instance.zero = 0;
  instance.animation_flags = info.animation_flags;
  return slot;
}

// Writes to the stored instance, not to the draw list. The draw list holds copies made by the
// cycle, so a new position shows after the next emb_CycleAnimationManager.
void emb_SetAnimationInstancePosition(emb_animation_manager *manager, uint32_t instance, const float position[3]) {
  emb_animation_instance *record = emb_GetAnimationInstance(manager, instance);
  if (!record || !position) return;
  std::memcpy(record->position, position, sizeof record->position);
}

// Returns the manager's own record, which the caller may change between cycles, for example to
// advance its time; the cycle reads time but does not move it on. The result is null for kNone and
// for an index past the instances.
emb_animation_instance *emb_GetAnimationInstance(emb_animation_manager *manager, uint32_t instance) {
  if (!is_manager(manager) || instance == kNone || instance >= manager->instances.size) return nullptr;
  return &manager->instances.data[instance];
}

// ---------------------------------------------------------------------------
// The cycle

void emb_CycleAnimationManager(emb_animation_manager *manager) {
  // Run once per frame, after instance times and positions are set and before the draw lists,
  // offsets or ribbon batches are read. It reads one instance list and writes the surviving slots
  // to the other.
  if (!is_manager(manager)) return;
  const uint32_t current = manager->current_list & 1;
  emb_vector<uint32_t> &list = manager->instance_lists[current];
  emb_vector<uint32_t> &next = manager->instance_lists[current ^ 1];

  // 1. This frame starts empty.
  next.clear();
  manager->draw_instances.clear();
  manager->sprite_offsets.clear();
  manager->ribbon_offsets.clear();
  manager->flags &= ~kAnimatedDrawn;
  // Only the ribbon count is reset, because step 2 adds to it; the offsets are overwritten in step
  // 4 anyway.
  for (emb_animation_ribbon_batch &batch : manager->ribbon_batches) batch.ribbons = 0;

  // 2. Each instance's frame.
  uint32_t sprite_total = 0, ribbon_total = 0;
  for (uint32_t slot : list) {
    // A slot or effect index out of range is skipped before the push to next, so that instance
    // also drops out of the following cycles.
    if (slot >= manager->instances.size) continue;
    emb_animation_instance &instance = manager->instances.data[slot];
    if (instance.effect_index >= manager->effects.values.size) continue;
    const emb_sprite_data_info &info = manager->effects.values.data[instance.effect_index];
    uint32_t f = 0;
    // A zero length, a negative time or a NaN fails this test and shows frame 0.
    if (instance.length > 0.0f && instance.time >= 0.0f) {
      // A hair of a frame keeps a time at the start of a frame (as a start
      // frame gives it) from rounding down into the frame before.
      const double position =
          double(instance.time) / double(instance.length) * double(info.frame_count) + kFrameEpsilon;
      // The frame taken is the one after the time's position, and 0 once there is none. With 10
      // frames over 1000 milliseconds, time 500 gives position 5.0001 and frame 6, time 850 gives
      // frame 9, and time 900 gives 9.0001, which has no following frame, so frame 0.
      if (position + 1.0 < double(info.frame_count)) f = uint32_t(position) + 1;
    }
    if (f < info.frames.size) {
      instance.sprite_count = info.frames.data[f].total_sprites;
      // The frame offsets were made global when the effect was added, so this is a direct index
      // into the manager's sprites.
      instance.first_sprite = info.frames.data[f].index_offset[0];
    } else {
      instance.sprite_count = 0;
    }
    if (f < info.ribbon_frames.size) {
      instance.ribbon_count = info.ribbon_frames.data[f].ribbon_count;
      instance.first_ribbon = info.ribbon_frames.data[f].index_offset;
    } else {
      instance.ribbon_count = 0;
      instance.first_ribbon = 0;
    }
    const uint32_t n = info.ribbon_property_count;
    // Adds the frame's row of the count table to the batches of the effect's ribbon emitters. The
    // index is compared in 64 bits, so a frame past the table ends the loop at once.
    for (uint32_t j = 0; j < n && uint64_t(f) * n + j < info.ribbon_emitter_counts.size; ++j) {
      const uint32_t record = info.ribbon_property_start + j;
      if (record >= manager->ribbon_emitters.size) break;
      const uint32_t batch = manager->ribbon_emitters.data[record].batch;
      if (batch < manager->ribbon_batches.size)
        manager->ribbon_batches.data[batch].ribbons += info.ribbon_emitter_counts.data[f * n + j];
    }
    next.push_back(slot);
    // Pushed as a copy, so it has to follow the updates of the sprite and ribbon fields above.
    manager->draw_instances.push_back(instance);
    if (info.flags & 1) manager->flags |= kAnimatedDrawn;
    sprite_total += instance.sprite_count;
    ribbon_total += instance.ribbon_count;
    // The sum already includes this instance, so each entry is one past its last sprite. Instances
    // of 10, 5 and 20 sprites give 10, 15 and 35; the ribbon offsets work the same way.
    manager->sprite_offsets.push_back(sprite_total);
    manager->ribbon_offsets.push_back(ribbon_total);
  }

  // 3. Metrics.
  update_metrics(manager);
  // Set after update_metrics, which covers only the list sizes.
  manager->metrics.sprites_drawn = sprite_total;
  manager->metrics.ribbons_drawn = ribbon_total;

  // 4. Batch offsets.
  uint32_t indices = 0, ribbons = 0, vertices = 0;
  for (emb_animation_ribbon_batch &batch : manager->ribbon_batches) {
    // Batches lie one behind the other in the index, vertex and instance ranges. A ribbon of s
    // segments takes 12 * (s - 1) * k indices and (2 * k + 2) * s vertices. With s = 8, k = 1 and
    // 3 ribbons the next batch starts 252 indices, 96 vertices and 3 instances further on. The
    // test for s = 0 keeps the unsigned subtraction from wrapping.
    const uint32_t r = batch.ribbons, s = batch.segments, k = batch.strip_factor;
    batch.index_offset = indices;
    batch.instance_offset = ribbons;
    batch.vertex_offset = vertices;
    indices += (s ? 12 * s - 12 : 0) * r * k;
    ribbons += r;
    vertices += (2 * k + 2) * s * r;
  }

  // 5. The lists flip.
  manager->current_list = current ^ 1;
}

// ---------------------------------------------------------------------------
// Images

void emb_AddEffectShapesToAnimationManager(emb_animation_manager *manager, emb_effect_descriptor *descriptor) {
  // Collects the images of an effect tree under their hash, so emitters that share a shape give
  // one entry and an image already held stays as it is. Call it before
  // emb_BuildAnimationManagerGPUShapes, which works on this collection.
  if (!is_manager(manager) || !descriptor) return;
  if (descriptor->type == embDescriptorType_emitter || descriptor->type == embDescriptorType_ribbon_emitter) {
    if (descriptor->shape && !manager->images.Contains(descriptor->shape->hash))
      manager->images.Insert(descriptor->shape->hash, *descriptor->shape);
    return;
  }
  for (emb_effect_descriptor *child : descriptor->children) emb_AddEffectShapesToAnimationManager(manager, child);
}

bool emb_BuildAnimationManagerGPUShapes(emb_animation_manager *manager, emb_gpu_shapes *table,
                                        emb_shape_data_callback callback) {
  // Builds from the images collected so far; an image added later needs another build to get into
  // the table.
  if (!is_manager(manager) || !table) return false;
  return emb__build_gpu_shapes(&manager->images, table, callback);
}

// ---------------------------------------------------------------------------
// Ribbons

bool emb_AnimationManagerHasRibbons(const emb_animation_manager *manager) {
  // Tells whether added effects brought ribbons, not whether the current frame draws one; for
  // that, see metrics.ribbons_drawn.
  return is_manager(manager) && manager->ribbons.size > 0;
}

void emb_CreateAnimationRibbonIterator(emb_animation_ribbon_iterator *iterator) {
  if (iterator) std::memset(static_cast<void *>(iterator), 0, sizeof *iterator);
}

// Steps to the next batch that has ribbons in this frame, fills the iterator for one draw and
// returns true; false ends the walk. The counts come from the last emb_CycleAnimationManager, so
// that has to run first.
bool emb_NextAnimationRibbonBatch(emb_animation_manager *manager, emb_animation_ribbon_iterator *iterator) {
  if (!is_manager(manager) || !iterator) return false;
  while (iterator->next_batch < manager->ribbon_batches.size) {
    emb_animation_ribbon_batch &batch = manager->ribbon_batches.data[iterator->next_batch++];
    // Uses the same formulas as step 4 of the cycle. They have to be changed together, or the
    // counts given here would not match the offsets of the batch that follows.
    const uint32_t r = batch.ribbons, s = batch.segments, k = batch.strip_factor;
    if (r == 0) continue;
    iterator->index_offset = batch.index_offset;
    iterator->vertex_offset = batch.vertex_offset;
    iterator->instance_offset = batch.instance_offset;
    iterator->index_count = (s ? 12 * s - 12 : 0) * r * k;
    iterator->vertex_count = r * s * (2 * k + 2);
    iterator->segment_points = r * s;
    // Points into the batch itself, so the block can move or vanish when effects are added or the
    // manager is reset. The words below are written through it for the current frame; words not
    // named here keep their value.
    iterator->parameters = batch.parameters;
    uint32_t *p = batch.parameters;
    p[4] = s;
    p[5] = k;
    p[6] = batch.index_offset;
    p[7] = batch.vertex_offset;
    p[8] = r;
    p[9] = batch.instance_offset;
    p[10] = 0;
    const float one = 1.0f;
    // Stored as the bit pattern of a float, since the block is an array of 32-bit integers.
    std::memcpy(&p[22], &one, sizeof one);
    p[26] = 0;
    return true;
  }
  // Rewound at the end, so the same iterator can walk the batches again in the next frame without
  // being created anew.
  iterator->next_batch = 0;
  iterator->parameters = nullptr;
  return false;
}

// Writes one GPU record per ribbon emitter, rearranged from the manager's own record. The buffer
// must hold emb_GetAnimationManagerRibbonEmitterGPUSize bytes; its size cannot be checked here.
void emb_CopyAnimationManagerRibbonEmitterProperties(const emb_animation_manager *manager, void *buffer) {
  if (!is_manager(manager) || !buffer) return;
  for (uint32_t i = 0; i < manager->ribbon_emitters.size; ++i) {
    const emb_animation_ribbon_emitter &e = manager->ribbon_emitters.data[i];
    // Starts at zero, so the words that are not assigned below reach the buffer as 0 and not as
    // leftover stack content.
    uint32_t words[embAnimation_gpu_ribbon_emitter_bytes / 4] = {};
    uint32_t w[17];
    std::memcpy(w, &e, sizeof w);
    words[2] = w[9];
    words[3] = w[3];
    words[11] = w[11];
    for (uint32_t k = 12; k < 16; ++k) words[k] = w[k];
    const float one = 1.0f;
    std::memcpy(&words[17], &one, sizeof one);
    // Two values in one word: the low 24 bits of w[1] and, above them, the low 8 bits of w[16].
    // With 0x20 and 0x32 the result is 0x32000020.
    words[19] = (w[1] & 0xFFFFFFu) | w[16] << 24;
    std::memcpy(static_cast<char *>(buffer) + size_t(i) * embAnimation_gpu_ribbon_emitter_bytes, words, sizeof words);
  }
}

// For n = 8 the record starts with 18, 32 and 96; the remaining five words are 0. The caller must
// provide all eight.
void emb_GetAnimatedRibbonCounts(uint32_t record[8], uint32_t n) {
  if (!record) return;
  record[0] = 2 * n + 2;
  record[1] = 4 * n;
  record[2] = 12 * n;
  for (uint32_t i = 3; i < 8; ++i) record[i] = 0;
}

// Repeats the first two words of the ribbon properties in the two after them. Those two are only
// written, not read, so calling it again without other changes gives the same result. Other
// descriptor types are left alone.
void emb__update_ribbon_buffer_layout(emb_effect_descriptor *descriptor) {
  if (!descriptor || descriptor->type != embDescriptorType_ribbon_emitter) return;
  emb_ribbon_properties *rp = emb__get_ribbon_properties(descriptor);
  if (!rp) return;
  uint32_t words[4];
  std::memcpy(words, rp, sizeof words);
  words[2] = words[0];
  words[3] = words[1];
  std::memcpy(rp, words, sizeof words);
}

// ---------------------------------------------------------------------------
// Metrics and accessors

void emb_GetAnimationManagerMetrics(const emb_animation_manager *manager, emb_animation_metrics *record) {
  // The record is filled whenever there is one: a manager that fails the tag test gives all zeros,
  // so callers need not clear it first.
  if (!record) return;
  if (!is_manager(manager)) {
    std::memset(record, 0, sizeof *record);
    return;
  }
  *record = manager->metrics;
}

// Brings the list counts and bytes up to date outside a cycle, for instance after the lists were
// changed by hand. The drawn totals still describe the last cycle.
void emb_UpdateAnimationManagerMetrics(emb_animation_manager *manager) {
  if (is_manager(manager)) update_metrics(manager);
}

// The accessors from here on return the manager's own storage without copying. A pointer lasts
// only until its list grows or the manager is freed, so fetch it again after adding effects. For
// an invalid manager they give null or 0.
const void *emb_GetAnimationManagerSprites(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->sprites) : nullptr;
}
// Counts the sprites stored for all added effects; emb_GetTotalSprites gives the number drawn by
// the last cycle.
uint32_t emb_GetAnimationManagerSpriteCount(const emb_animation_manager *manager) {
  return is_manager(manager) ? manager->sprites.size : 0;
}
uint32_t emb_GetAnimationManagerSpriteSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->sprites) : 0;
}
const emb_animation_emitter_properties *emb_GetAnimationManagerProperties(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->emitter_properties) : nullptr;
}
uint32_t emb_GetAnimationManagerPropertyCount(const emb_animation_manager *manager) {
  return is_manager(manager) ? manager->emitter_properties.size : 0;
}
uint32_t emb_GetAnimationManagerPropertySize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->emitter_properties) : 0;
}
// The instances as the last cycle copied them, in the same order as the entries of both offsets
// buffers.
const emb_animation_instance *emb_GetAnimationManagerRenderInstances(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->draw_instances) : nullptr;
}
uint32_t emb_GetAnimationManagerRenderInstancesSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->draw_instances) : 0;
}
const uint32_t *emb_GetOffsetsBuffer(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->sprite_offsets) : nullptr;
}
uint32_t emb_GetOffsetsBufferSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->sprite_offsets) : 0;
}
const uint32_t *emb_GetRibbonOffsetsBuffer(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->ribbon_offsets) : nullptr;
}
uint32_t emb_GetRibbonOffsetsBufferSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->ribbon_offsets) : 0;
}
const void *emb_GetAnimationManagerRibbonBuffer(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->ribbons) : nullptr;
}
uint32_t emb_GetAnimationManagerRibbonBufferSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->ribbons) : 0;
}
const void *emb_GetAnimationManagerRibbonSegments(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->segment_points) : nullptr;
}
uint32_t emb_GetAnimationManagerRibbonSegmentsSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->segment_points) : 0;
}
const emb_animation_ribbon_emitter *emb_GetAnimationManagerRibbonProperties(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->ribbon_emitters) : nullptr;
}
uint32_t emb_GetAnimationManagerRibbonPropertiesSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->ribbon_emitters) : 0;
}
// Returns the easing lookup records of the ribbon emitters' graphs, which each emitter's
// first_graph indexes. The ribbons themselves come from emb_GetAnimationManagerRibbonBuffer.
const void *emb_GetAnimationManagerRibbonInstances(const emb_animation_manager *manager) {
  return is_manager(manager) ? first_of(manager->ribbon_graphs) : nullptr;
}
uint32_t emb_GetAnimationManagerRibbonInstancesSize(const emb_animation_manager *manager) {
  return is_manager(manager) ? bytes_of(manager->ribbon_graphs) : 0;
}
// The size of what emb_CopyAnimationManagerRibbonEmitterProperties writes. It differs from
// emb_GetAnimationManagerRibbonPropertiesSize, which measures the manager's own records, and is
// capped in the same way as bytes_of.
uint32_t emb_GetAnimationManagerRibbonEmitterGPUSize(const emb_animation_manager *manager) {
  if (!is_manager(manager)) return 0;
  const uint64_t bytes = uint64_t(manager->ribbon_emitters.size) * embAnimation_gpu_ribbon_emitter_bytes;
  return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}
uint32_t emb_GetTotalSprites(const emb_animation_manager *manager) {
  return is_manager(manager) ? manager->metrics.sprites_drawn : 0;
}
// The value is the number of ribbons drawn by the last cycle, summed over its instances; segments
// are not counted in it.
uint32_t emb_GetTotalRibbonSegments(const emb_animation_manager *manager) {
  return is_manager(manager) ? manager->metrics.ribbons_drawn : 0;
}
