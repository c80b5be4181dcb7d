// The micro update at spawn: splatter, emission direction, spawn impulse and
// the entry of each new particle into its effect's depth list.
#include <cmath>

#include "emberloom/graph_sets.h"
#include "lookup/lookup_internal.h"
#include "stage/ribbons/ribbons_internal.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

// Finishes a batch of particles whose positions already lie in the streams: it scatters them,
// settles and packs their emission directions, derives a starting velocity and links them to depth
// entries. The passes run in that order because directions and depth distances are worked out from
// the scattered positions. One random state runs through the splatter and cone draws, so changing
// how many numbers one step takes shifts those after it. The spawn impulse is drawn from the
// particle's uid and leaves that sequence alone.
inline bool has_property(const emb_emitter_instance *e, uint32_t flag) { return (e->property_flags & flag) != 0; }
inline bool has_emitter_flag(const emb_emitter_instance *e, uint32_t flag) { return (e->emitter_flags & flag) != 0; }

// The particle's position relative to the emitter at its spawn moment, in
// the emitter's unrotated, unscaled frame.
emb_vec3 relative_point(emb_spawn_work *work, const emb_emitter_instance *emitter, uint32_t i, emb_vec3 p) {
  // The origin is taken at this particle's own point of the interpolation: with a start of 0.5 and
  // a step of 0.25, particle 2 uses 1.0.
  const emb_vec3 at = emb__interpolate_spawn_position(work, emitter, i,
                                                      work->interpolation_start + double(i) * work->interpolation_step);
  const float s = work->overall_scale;
  // A scale of 0 has no inverse; 0 collapses the point onto the origin instead of producing
  // infinities.
  const float inv = s != 0.0f ? 1.0f / s : 0.0f;
  emb_vec3 q{(p.x - at.x) * inv, (p.y - at.y) * inv, (p.z - at.z) * inv};
  // The rotation is stored w first, so negating the last three gives the conjugate, which undoes
  // the emitter's turn if the quaternion has unit length.
  const emb_quaternion r{work->rotation[0], -work->rotation[1], -work->rotation[2], -work->rotation[3]};
  emb__rotate_by_quaternion(&q, r, q);
  return q;
}

}  // namespace

void emb__spawn_particle_micro_update(emb_work_queue *, emb_spawn_work *work) {
  if (!work->count) return;
  emb_stage *stage = work->stage;
  emb_emitter_instance *emitter = &stage->emitters[work->emitter];
  const uint32_t type = emb__spawn_emission_type(work);
  uint64_t random[2];
  emb__init_step_random(random, work->random, emitter->salt, embSpawnStep_micro_update);

  const float pitch = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_pitch);
  const float yaw = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_yaw);
  const float range = emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_emission_range);
  const emb_emission_turn turn = emb__emission_turn(pitch, yaw);
  const float splatter =
      emb__sample_emitter_graph(work, emitter, embEmitterGraph_property_splatter) * emb__spawn_multiplier(work, 8);
  const bool relative = has_property(emitter, embPropertyFlag_relative_position);
  // Relative particles keep unscaled local positions, so their splatter must stay unscaled as
  // well.
  const float scale = relative ? 1.0f : work->overall_scale;
  const uint32_t setting = work->properties ? work->properties->emission_direction : 3;
  const float impulse = work->properties ? work->properties->spawn_impulse : 0.0f;
  const float impulse_variation = work->properties ? work->properties->spawn_impulse_variation : 0.0f;

  float *px = emb__stream_f(work, embParticleStream_position_x);
  float *py = emb__stream_f(work, embParticleStream_position_y);
  float *pz = emb__stream_f(work, embParticleStream_position_z);
  float *vx = emb__stream_f(work, embParticleStream_velocity_x);
  float *vy = emb__stream_f(work, embParticleStream_velocity_y);
  float *vz = emb__stream_f(work, embParticleStream_velocity_z);
  uint32_t *direction = emb__stream_u(work, embParticleStream_direction);
  uint32_t *uid = emb__stream_u(work, embParticleStream_uid);

  // Splatter: a point drawn uniformly in the ball of radius S. A size of 0
  // (or one that is not a finite number) draws nothing: the rejection test
  // would never pass.
  if (splatter != 0.0f && std::isfinite(splatter)) {
    const float s = std::fabs(splatter);
    // With tweaked locations, each run's particles scale by their location's
    // splatter tweak.
    const emb_spawn_location_store *store = work->store;
    const bool tweaked = work->run_count && store && (store->flags & embStoreFlag_tweaks);
    const emb_vector<emb_location_run> &runs = stage->location_runs;
    uint32_t run = 0, run_end = 0;
    float tweak = 1.0f;
    // Spawn on Ribbon: each particle's splatter scales by the width of the
    // ribbon it was placed on, walked from the saved source cursor.
    emb_ribbon_source ribbons;
    const bool on_ribbons =
        type == embEmissionType_spawn_on_ribbon && emb__open_ribbon_source(stage, emitter, &ribbons);
    const float saved = emitter->saved_source_cursor;
    // The saved cursor is a float, and converting one outside the range of uint32_t is undefined,
    // hence the test before the cast; a NaN fails it and starts at 0. A saved 7 with 5 ribbons
    // starts at ribbon 2.
    uint32_t cursor = on_ribbons && saved > 0.0f && saved < 4294967040.0f ? uint32_t(saved) % ribbons.count : 0;
    for (uint32_t i = 0; i < work->count; ++i) {
      const uint32_t slot = emb__new_particle_slot(work, i);
      const float width = on_ribbons ? emb__ribbon_source_width(stage, emitter, &ribbons, cursor++) : 1.0f;
      if (tweaked) {
        // Runs cover consecutive particles, and run_end is the sum of the counts read so far. With
        // runs of 3 and 2, particle 0 loads the first (run_end 3) and particle 3 the second
        // (run_end 5). It is a loop so that runs with a count of 0 are passed over.
        while (i >= run_end && run < work->run_count && work->first_run + run < runs.size) {
          const emb_location_run &r = runs[work->first_run + run];
          run_end += r.count;
          tweak = r.location < store->runtime_tweaks.size
                      ? store->runtime_tweaks[r.location].values[embLocationTweak_splatter]
                      : 1.0f;
          ++run;
        }
      }
      // Draws from the cube of half-width s until the point falls in the ball. The test divides by
      // s first, so squares of a very large or tiny radius neither overflow nor vanish: (0.5, 0.5,
      // 0.5) sums to 0.75 and is kept, (0.8, 0.8, 0) sums to 1.28 and is redrawn.
      float x, y, z;
      do {
        x = (emb__step_random(random) * 2.0f - 1.0f) * s;
        y = (emb__step_random(random) * 2.0f - 1.0f) * s;
        z = (emb__step_random(random) * 2.0f - 1.0f) * s;
      } while ((x / s) * (x / s) + (y / s) * (y / s) + (z / s) * (z / s) > 1.0f);
      px[slot] += x * tweak * scale * width;
      py[slot] += y * tweak * scale * width;
      pz[slot] += z * tweak * scale * width;
    }
  }

  const bool point_like = type == embEmissionType_point || type == embEmissionType_user;
  // Directions that depend on where the particle sits need its place in the emitter's frame. World
  // positions are taken back there by relative_point; in the other cases the handle is added to
  // the position as it stands.
  const bool use_relative = !point_like && setting != 3 && setting != 5 && !relative &&
                            !(emitter->control_flags & embControlFlag_edge_traversal) &&
                            !has_emitter_flag(emitter, embEmitterFlag_edge_traversal);
  // For unfilled areas and bitmaps under setting 4 the direction stream is an input: it must
  // already hold a packed direction, which the loop below reads before overwriting it.
  const bool keep_surface = setting == 4 && (type == embEmissionType_area || type == embEmissionType_bitmap) &&
                            !has_property(emitter, embPropertyFlag_fill_area);
  const bool keep_gradient = setting == 5 && (type == embEmissionType_path || type == embEmissionType_spawn_on_ribbon);
  const bool fixed_up = type == embEmissionType_line && (emitter->control_flags & embControlFlag_edge_traversal);
  const float *handle = emitter->transform.handle;
  // Laid-out directions: the sequence continues from the emitter's running
  // spawn total, or with user locations from each location's own running
  // index; with the restart bit it starts at 0 (at each location).
  const emb_emitter_properties *properties = work->properties;
  const bool distributed = properties && properties->emission_distribution != 0 && (point_like || setting == 3);
  const bool restart = properties && (properties->emission_bits & 1);
  // Declared outside the loop because its state carries over from one particle to the next.
  emb_run_index_walk walk = {};

  for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end; ++i) {
    const uint32_t slot = emb__new_particle_slot(work, i);
    emb_vec3 d;
    if (keep_gradient) {
      d = emb__unpack_direction(direction[slot]);
    } else if (keep_surface) {
      emb_vec3 v;
      emb__direction_from_pitch_yaw(&v, emitter, type, emb__unpack_direction(direction[slot]), turn);
      if (range != 0.0f) {
        // Separate declarations fix the order of the two draws, which function arguments would
        // not. The cosine is spread evenly between 1 and cos(range / 2), which covers the cone's
        // cap evenly by area: for a range of pi and r1 = 0.5 it is 0.5, or 60 degrees off the
        // axis.
        const float r1 = emb__step_random(random), r2 = emb__step_random(random);
        emb__random_cone_direction(&v, v, 1.0f - (1.0f - std::cos(range * 0.5f)) * r1, emb_two_pi * (1.0f - r2));
      }
      d = emb__fast_normalise(v);
    } else if (fixed_up) {
      direction[slot] = emb_packed_direction_up;
      d = {0.0f, 1.0f, 0.0f};
    } else {
      const emb_vec3 p{px[slot], py[slot], pz[slot]};
      const emb_vec3 local = use_relative ? relative_point(work, emitter, i, p)
                                          : emb_vec3{p.x + handle[0], p.y + handle[1], p.z + handle[2]};
      if (distributed) {
        const emb_emission_distribution record = emb__emission_distribution(
            properties, range, emb__spawn_distribution_index(work, &walk, i, restart), emitter->salt);
        emb__get_emission_direction(&d, work, emitter, turn, range, local, {1.0f, 1.0f, 1.0f}, &record);
      } else {
        emb__get_emission_direction(&d, work, emitter, turn, range, local, {1.0f, 1.0f, 1.0f});
      }
    }
    if (!fixed_up) direction[slot] = emb__pack_direction(d);

    if (impulse != 0.0f || impulse_variation != 0.0f) {
      // The uid stream must be filled before this step. An impulse of 10 with a variation of 2 and
      // a random value of 0.25 gives 10 + 2 * 0.25 * 2 = 11.
      const float speed = impulse + 2.0f * emb__spawn_impulse_random(uid[slot]) * impulse_variation;
      // Reads the direction back from its packed form, so the velocity follows exactly what is
      // stored, including the fixed upward case, and not the unrounded d.
      const emb_vec3 u = emb__unpack_direction(direction[slot]);
      vx[slot] = speed * u.x, vy[slot] = speed * u.y, vz[slot] = speed * u.z;
    } else {
      vx[slot] = vy[slot] = vz[slot] = 0.0f;
    }
  }

  // Depth list: the entries of this job were reserved before it started;
  // nothing is written past the list.
  emb_vector<emb_depth_entry> *list = work->depth_list;
  // If both bits are set, distance wins.
  const bool by_distance = (work->effect_flags & 2) != 0, by_age = (work->effect_flags & 8) != 0;
  if (list && (by_distance || by_age)) {
    uint32_t *depth = emb__stream_u(work, embParticleStream_depth_index);
    const float *age = emb__stream_f(work, embParticleStream_age);
    const float *camera = stage->camera_position;
    for (uint32_t i = emb__spawn_first(work), end = emb__spawn_end(work); i < end && work->depth_entries < list->size;
         ++i) {
      const uint32_t slot = emb__new_particle_slot(work, i);
      emb_depth_entry &e = (*list)[work->depth_entries];
      // The slot takes the low 20 bits and the bank those above: bank 3, slot 5 gives 3145733. A
      // slot of 1048576 or more would run into the bank.
      e.id = (emitter->bank << 20) | slot;
      if (by_distance) {
        const float dx = px[slot] - camera[0], dy = py[slot] - camera[1], dz = pz[slot] - camera[2];
        // The squared distance sorts in the same order as the distance, so no root is taken.
        e.value = dx * dx + dy * dy + dz * dz;
      } else {
        e.value = age[slot];
      }
      // Links the particle back to the entry just written, then moves the job's counter on.
      depth[slot] = work->depth_entries++;
    }
  }
}
