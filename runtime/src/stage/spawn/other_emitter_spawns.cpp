// Other Emitter spawns: an emitter of emission type 7 places its new
// particles at the particles of its source emitter, read from the capture
// bank the source fills every tick (world positions after and before the
// update, life fraction, and the spawn timers that serve as the source
// particles' burst clocks).
//
// A spawn job only reads the capture bank. The bursts of single shots are
// worked out by the spawn amount of the emitter update, on the tick's thread
// before any spawn job, and kept per spawner (its location counters); the
// burst clocks advance once per tick after every spawn amount has read them.
// So spawners sharing one source neither write its streams while their spawn
// jobs run nor take each other's bursts.
#include <cstring>

#include "stage/spawn/emission_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

inline emb_emitter_instance *emitter_of(const emb_spawn_work *work) { return &work->stage->emitters[work->emitter]; }

// The readable capture bank of the emitter's source, with its live count.
struct source_bank {
  const float *x = nullptr, *y = nullptr, *z = nullptr;
  const float *previous_x = nullptr, *previous_y = nullptr, *previous_z = nullptr;
  uint32_t start = 0, count = 0, capacity = 0;

  bool open(emb_stage *stage, const emb_emitter_instance *emitter) {
    if (emitter->capture_bank == EMB_NO_INDEX || emitter->capture_bank >= stage->capture_banks.banks.size) return false;
    const emb_soa_buffer &bank = stage->capture_banks.banks.data[emitter->capture_bank];
    const emb_capture_bank_streams *streams = emb__capture_bank_streams(stage, emitter->capture_bank);
    if (!streams || !bank.capacity || !bank.count) return false;
    x = static_cast<const float *>(streams->stream[embCaptureStream_position_x]);
    y = static_cast<const float *>(streams->stream[embCaptureStream_position_y]);
    z = static_cast<const float *>(streams->stream[embCaptureStream_position_z]);
    previous_x = static_cast<const float *>(streams->stream[embCaptureStream_previous_x]);
    previous_y = static_cast<const float *>(streams->stream[embCaptureStream_previous_y]);
    previous_z = static_cast<const float *>(streams->stream[embCaptureStream_previous_z]);
    if (!x || !y || !z || !previous_x || !previous_y || !previous_z) return false;
    start = bank.start;
    count = bank.count < bank.capacity ? bank.count : bank.capacity;
    capacity = bank.capacity;
    return true;
  }
  uint32_t slot(uint32_t i) const { return uint32_t((uint64_t(start) + i) % capacity); }
};

// The emitter handle in world axes (zero with emitter_handle_auto_center).
emb_vec3 world_handle(const emb_emitter_instance *emitter) {
  if (emitter->property_flags & embPropertyFlag_emitter_handle_auto_center) return {0.0f, 0.0f, 0.0f};
  emb_vec3 h;
  emb__rotate_by_quaternion(&h,
                            {emitter->rotation[0], emitter->rotation[1], emitter->rotation[2], emitter->rotation[3]},
                            {emitter->handle_offset[0], emitter->handle_offset[1], emitter->handle_offset[2]});
  return h;
}

// New particles from `from` on that have no source to stand at: flagged for
// removal (they draw nothing) and put at the emitter, so that no stream of a
// reserved slot keeps an old particle's values.
void mark_unplaced(emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t from) {
  uint32_t *flags = static_cast<uint32_t *>(work->streams->stream[embParticleStream_flags]);
  float *px = emb__stream_f(work, embParticleStream_position_x);
  float *py = emb__stream_f(work, embParticleStream_position_y);
  float *pz = emb__stream_f(work, embParticleStream_position_z);
  for (uint32_t i = from; i < work->count; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    flags[slot] |= embParticleFlag_not_placed;
    px[slot] = emitter->position[0];
    py[slot] = emitter->position[1];
    pz[slot] = emitter->position[2];
  }
}

// Where this tick's walk over the sources starts: the saved cursor (a damaged
// or negative value starts at 0).
uint32_t cursor_start(const emb_emitter_instance *emitter, uint32_t sources) {
  const float c = emitter->saved_source_cursor;
  if (!sources || !(c > 0.0f) || !(c < 4294967040.0f)) return 0;
  return uint32_t(c) % sources;
}

}  // namespace

void emb__spawn_particle_other_emitter(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  source_bank source;
  if (!source.open(work->stage, emitter)) {
    mark_unplaced(work, emitter, 0);
    return;
  }
  const double tick = work->stage->tick_ms;
  const emb_vec3 handle = world_handle(emitter);
  const float *age = emb__stream_f(work, embParticleStream_age);
  float *px = emb__stream_f(work, embParticleStream_position_x);
  float *py = emb__stream_f(work, embParticleStream_position_y);
  float *pz = emb__stream_f(work, embParticleStream_position_z);
  // The same walk as the attribute steps: from the saved cursor, one source
  // per particle, wrapping at the source's live count.
  uint32_t cursor = cursor_start(emitter, source.count);
  for (uint32_t i = 0; i < work->count; ++i) {
    const uint32_t from = source.slot(cursor);
    if (++cursor >= source.count) cursor = 0;
    const uint32_t slot = emb__new_particle_slot(work, i);
    const float m = tick > 0.0 ? float(1.0 - double(age[slot]) / tick) : 1.0f;
    px[slot] = (1.0f - m) * source.previous_x[from] + m * source.x[from] + handle.x;
    py[slot] = (1.0f - m) * source.previous_y[from] + m * source.y[from] + handle.y;
    pz[slot] = (1.0f - m) * source.previous_z[from] + m * source.z[from] + handle.z;
  }
  // The next tick continues where this one stopped.
  emitter->source_cursor = float(cursor);
}

void emb__spawn_particle_other_emitter_single(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_emitter_instance *emitter = emitter_of(work);
  source_bank source;
  // This spawner's bursts of the tick: {source ring index, count} in ring
  // order, one per bursting source.
  const emb_vector<emb_source_burst> &bursts = emitter->source_bursts;
  const uint32_t b = work->bursting_sources < bursts.size ? work->bursting_sources : bursts.size;
  if (!source.open(work->stage, emitter) || b == 0) {
    mark_unplaced(work, emitter, 0);
    return;
  }
  const emb_spawn_controls *controls = work->spawn_controls;
  const bool decaying = controls && controls->single_decay_amount != 0 && controls->single_decay_time > 0.0f;
  const uint32_t c = work->count;
  const uint32_t share = c / b;
  uint32_t extra = c % b;
  const emb_vec3 handle = world_handle(emitter);
  float *px = emb__stream_f(work, embParticleStream_position_x);
  float *py = emb__stream_f(work, embParticleStream_position_y);
  float *pz = emb__stream_f(work, embParticleStream_position_z);
  uint32_t placed = 0;
  // A source bursts once, while its burst clock was still 0, or by the share
  // of its decay in this tick.
  for (uint32_t k = 0; k < b && placed < c; ++k) {
    const uint32_t index = bursts.data[k].source, burst = bursts.data[k].count;
    if (index >= source.count || burst == 0) continue;
    const uint32_t from = source.slot(index);
    uint32_t n;
    if (decaying) {
      n = burst;
    } else {
      n = share;
      if (extra > 0) {
        n += 1;
        extra -= 1;
      }
    }
    if (n > c - placed) n = c - placed;
    for (uint32_t j = 0; j < n; ++j, ++placed) {
      const uint32_t slot = emb__new_particle_slot(work, placed);
      px[slot] = source.x[from] + handle.x;
      py[slot] = source.y[from] + handle.y;
      pz[slot] = source.z[from] + handle.z;
    }
  }
  if (placed < c) mark_unplaced(work, emitter, placed);
}
