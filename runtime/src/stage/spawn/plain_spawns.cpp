// The spawn steps of a plain point spawn in one pass: the games' many small
// effects spawn a particle or two per tick from a point, and for them the
// fixed cost of each step (its set-up, its graph samples, the step calls)
// weighs more than the particles themselves. Here the steps share one
// set-up and run in the dispatcher's order, each over all the new particles
// before the next, with the same generators, draws and arithmetic as the
// steps in spawn_attributes.cpp, spawn_micro_update.cpp and
// emission_shapes.cpp: the particles come out byte for byte the same. A
// range of a split spawn (a big emitter's spawn on several jobs) takes the
// pass as well: it runs the range's particles from the draws the particles
// before it took, as the steps do.
#include <cmath>

#include "emberloom/graph_sets.h"
#include "stage/spawn/spawn_internal.h"
#include "stage/spawn/spawn_locations_internal.h"

namespace {

inline bool has_emitter_flag(const emb_emitter_instance *e, uint32_t flag) { return (e->emitter_flags & flag) != 0; }

}  // namespace

bool emb__run_plain_spawn_steps(emb_stage *stage, emb_spawn_work *work, emb_emitter_instance *emitter) {
  const uint32_t count = work->count;
  if (!count || work->store) return false;
  const uint32_t type = emb__spawn_emission_type(work);
  if (type != embEmissionType_point && type != embEmissionType_user) return false;
  const uint32_t property_flags = emitter->property_flags;
  if (property_flags & embPropertyFlag_spawn_location_source) return false;
  const emb_emitter_properties *properties = work->properties;
  if (properties && properties->emission_distribution != 0) return false;
  const bool by_distance = (work->effect_flags & 2) != 0, by_age = (work->effect_flags & 8) != 0;
  if (work->depth_list && (by_distance || by_age)) return false;

  // Every graph sample and multiplier the steps take, read before any stream
  // is written (the samples depend on the emitter frame alone).
  const auto graph = [work, emitter](uint32_t position) { return emb__sample_emitter_graph(work, emitter, position); };
  const auto multiplier = [work](uint32_t k) { return emb__spawn_multiplier(work, k); };
  // Splatter's rejection loop is left to the micro update.
  const float splatter = graph(embEmitterGraph_property_splatter) * multiplier(8);
  if (splatter != 0.0f && std::isfinite(splatter)) return false;
  const float life_base = graph(embEmitterGraph_base_life) * multiplier(0);
  const float life_variation = graph(embEmitterGraph_variation_life) * multiplier(0);
  const float velocity_scale = multiplier(3);
  const float weight_base = graph(embEmitterGraph_base_weight) * multiplier(9);
  const float weight_variation = graph(embEmitterGraph_variation_weight) * multiplier(9);
  const float pitch = graph(embEmitterGraph_property_emission_pitch);
  const float yaw = graph(embEmitterGraph_property_emission_yaw);
  const float range = graph(embEmitterGraph_property_emission_range);
  // emb__sample_spawn_size for the steps: one draw sizes both sides of a
  // uniform size, so its height variation is not read.
  const bool uniform = has_emitter_flag(emitter, embEmitterFlag_base_uniform_size);
  const float base_width = graph(embEmitterGraph_base_width);
  const float base_height = uniform ? base_width : graph(embEmitterGraph_base_height);
  const float size[4] = {base_width * multiplier(1), base_height * multiplier(2),
                         graph(embEmitterGraph_variation_width) * multiplier(1),
                         uniform ? 0.0f : graph(embEmitterGraph_variation_height) * multiplier(2)};
  const float roll_spin_base = graph(embEmitterGraph_base_roll_spin) * multiplier(4);
  const float roll_spin_variation = graph(embEmitterGraph_variation_roll_spin) * multiplier(4);

  emb_work_queue *queue = &stage->queue;
  const emb_particle_bank_streams *streams = work->streams;
  emb__begin_spawn_part(work);
  const uint32_t first = emb__spawn_first(work), end = emb__spawn_end(work);
  const uint32_t salt = emitter->salt;
  const double tick = stage->tick_ms;
  const auto slot_of = [work](uint32_t i) { return emb__new_particle_slot(work, i); };
  work->run_cursor = work->run_end = 0;

  // Age, life and identity.
  float *age = emb__stream_f(streams, embParticleStream_age);
  uint32_t *uid = emb__stream_u(streams, embParticleStream_uid);
  {
    uint64_t random[2];
    emb__init_step_random(random, work->random, salt, embSpawnStep_age);
    emb__skip_spawn_draws(random, work, embSpawnDraws_age);
    const double d = tick / double(count);
    const bool whole_recording = has_emitter_flag(emitter, embEmitterFlag_wrap_single_sprite) &&
                                 (property_flags & embPropertyFlag_single) && work->spawn_controls &&
                                 work->spawn_controls->single_shot_limit == 0 &&
                                 (stage->flags & embStageFlag_recording_loop);
    const float recorded_life = whole_recording ? std::fmax(stage->recording_ms - 1.0f, 1.0f) : 0.0f;
    const bool colour = (property_flags & embPropertyFlag_random_color) != 0;
    uint32_t *flags = emb__stream_u(streams, embParticleStream_flags);
    float *inverse_life = emb__stream_f(streams, embParticleStream_inverse_life);
    float *fraction = emb__stream_f(streams, embParticleStream_life_fraction);
    float *intensity = emb__stream_f(streams, embParticleStream_intensity);
    float *random_value = emb__stream_f(streams, embParticleStream_random);
    uint32_t uid_counter = work->uid_counter;
    for (uint32_t i = first; i < end; ++i) {
      const uint32_t slot = slot_of(i);
      flags[slot] = embParticleFlag_spawned;
      const float a = float(double(i) * d);
      age[slot] = a;
      uid[slot] = emb__hash32(uid_counter++);
      float life;
      if (whole_recording) {
        life = recorded_life;
      } else {
        life = life_base + life_variation * emb__step_random(random);
        if (!(life > 1.0f)) life = 1.0f;
      }
      intensity[slot] = 1.0f;
      if (colour) random_value[slot] = emb__step_random(random);
      const float inverse = 1.0f / life;
      inverse_life[slot] = inverse;
      fraction[slot] = inverse * a;
    }
    work->uid_counter = uid_counter;
  }

  // Position: the point between the emitter's previous and current position
  // at each particle's spawn moment, plus the turned handle.
  float *px = emb__stream_f(streams, embParticleStream_position_x);
  float *py = emb__stream_f(streams, embParticleStream_position_y);
  float *pz = emb__stream_f(streams, embParticleStream_position_z);
  if (property_flags & embPropertyFlag_relative_position) {
    for (uint32_t i = first; i < end; ++i) {
      const uint32_t slot = slot_of(i);
      px[slot] = py[slot] = pz[slot] = 0.0f;
    }
  } else {
    emb_vec3 handle{0, 0, 0};
    if (!(property_flags & embPropertyFlag_emitter_handle_auto_center)) {
      emb__rotate_by_quaternion(
          &handle, {emitter->rotation[0], emitter->rotation[1], emitter->rotation[2], emitter->rotation[3]},
          {emitter->transform.handle[0], emitter->transform.handle[1], emitter->transform.handle[2]});
    }
    const float from[3] = {emitter->previous_position[0], emitter->previous_position[1], emitter->previous_position[2]};
    const float to[3] = {emitter->position[0], emitter->position[1], emitter->position[2]};
    for (uint32_t i = first; i < end; ++i) {
      const uint32_t slot = slot_of(i);
      const float t = tick > 0.0 ? float(1.0 - double(age[slot]) / tick) : 1.0f;
      px[slot] = (1.0f - t) * from[0] + t * to[0] + handle.x;
      py[slot] = (1.0f - t) * from[1] + t * to[1] + handle.y;
      pz[slot] = (1.0f - t) * from[2] + t * to[2] + handle.z;
    }
  }

  // Velocity scale and weight.
  {
    float *scale = emb__stream_f(streams, embParticleStream_velocity_scale);
    for (uint32_t i = first; i < end; ++i) scale[slot_of(i)] = velocity_scale;
  }
  {
    uint64_t random[2];
    emb__init_step_random(random, work->random, salt, embSpawnStep_weight);
    emb__skip_spawn_draws(random, work, embSpawnDraws_weight);
    const float b = weight_base, t = weight_variation;
    float *weight = emb__stream_f(streams, embParticleStream_weight);
    for (uint32_t i = first; i < end; ++i) weight[slot_of(i)] = emb__draw_spawn_weight(random, b, t);
  }

  // Emission direction and spawn impulse. A point emits up turned by the
  // sampled pitch and yaw (and the emitter's rotation): one direction for
  // the whole spawn, spread per particle from the work's pair when the range
  // is not 0.
  {
    const emb_emission_turn turn = emb__emission_turn(pitch, yaw);
    const float impulse = properties ? properties->spawn_impulse : 0.0f;
    const float impulse_variation = properties ? properties->spawn_impulse_variation : 0.0f;
    emb_vec3 axis;
    emb__direction_from_pitch_yaw(&axis, emitter, type, {0.0f, 1.0f, 0.0f}, turn);
    const float spread = range * 0.5f;
    const uint32_t fixed = spread != 0.0f ? 0 : emb__pack_direction(emb__fast_normalise(axis));
    const float cosine = spread != 0.0f ? std::cos(spread) : 1.0f;
    float *vx = emb__stream_f(streams, embParticleStream_velocity_x);
    float *vy = emb__stream_f(streams, embParticleStream_velocity_y);
    float *vz = emb__stream_f(streams, embParticleStream_velocity_z);
    uint32_t *direction = emb__stream_u(streams, embParticleStream_direction);
    emb__enter_spawn_part_direction(work);
    for (uint32_t i = first; i < end; ++i) {
      const uint32_t slot = slot_of(i);
      uint32_t packed = fixed;
      if (spread != 0.0f) {
        const float r1 = emb__step_random(work->random);
        const float r2 = emb__step_random(work->random);
        emb_vec3 v;
        emb__random_cone_direction(&v, axis, 1.0f - (1.0f - cosine) * r1, emb_two_pi - emb_two_pi * r2);
        packed = emb__pack_direction(emb__fast_normalise(v));
      }
      direction[slot] = packed;
      if (impulse != 0.0f || impulse_variation != 0.0f) {
        const float speed = impulse + 2.0f * emb__spawn_impulse_random(uid[slot]) * impulse_variation;
        const emb_vec3 u = emb__unpack_direction(packed);
        vx[slot] = speed * u.x, vy[slot] = speed * u.y, vz[slot] = speed * u.z;
      } else {
        vx[slot] = vy[slot] = vz[slot] = 0.0f;
      }
    }
    emb__leave_spawn_part_direction(work);
  }

  if (emitter->control_flags & 0x10003)
    emb__spawn_particle_noise(queue, work);
  else if (emitter->control_flags & 0x4)
    emb__spawn_particle_motion_randomness(queue, work);

  // Image frame.
  {
    uint64_t random[2];
    emb__init_step_random(random, work->random, salt, embSpawnStep_image_frame);
    emb__skip_spawn_draws(random, work, embSpawnDraws_image_frame);
    const emb_image_data *image = emitter->descriptor ? emitter->descriptor->shape : nullptr;
    const float frames = image ? image->frame_count : 1.0f;
    const bool random_start = (property_flags & embPropertyFlag_image_random_start_frame) && frames > 1.0f;
    const float start = work->spawn_controls ? work->spawn_controls->image_start_frame : 0.0f;
    uint32_t *link = emb__stream_u(streams, embParticleStream_sprite_link);
    float *frame = emb__stream_f(streams, embParticleStream_image_frame);
    for (uint32_t i = first; i < end; ++i) {
      const uint32_t slot = slot_of(i);
      link[slot] = 0xFFFFFFFFu;
      frame[slot] = random_start ? emb__step_random(random) * frames : start;
    }
  }

  // Size.
  {
    uint64_t random[2];
    emb__init_step_random(random, work->random, salt, embSpawnStep_size);
    emb__skip_spawn_draws(random, work, embSpawnDraws_size);
    float *width = emb__stream_f(streams, embParticleStream_width);
    float *height = emb__stream_f(streams, embParticleStream_height);
    for (uint32_t i = first; i < end; ++i) {
      const uint32_t slot = slot_of(i);
      emb__draw_spawn_size(random, uniform, size, &width[slot], &height[slot]);
    }
  }

  // Spin: 2D particles with a random or aligned roll here; 3D particles and
  // roll distributions take the spin step.
  {
    const uint32_t setting = properties ? properties->angle_setting : 0;
    const bool align_roll = (setting & 0x4) != 0;
    const uint32_t distribution = properties ? properties->roll_distribution : 0;
    if ((emitter->state_flags & embSimulationFlag_billboard_free) || (!align_roll && distribution != 0)) {
      emb__spawn_particle_spin(queue, work);
    } else {
      uint64_t random[2];
      emb__init_step_random(random, work->random, salt, embSpawnStep_spin);
      emb__skip_spawn_draws(random, work, embSpawnDraws_spin);
      const float offset = emitter->descriptor ? emitter->descriptor->angle_offset : 0.0f;
      float *roll_spin = emb__stream_f(streams, embParticleStream_roll_spin);
      float *roll = emb__stream_f(streams, embParticleStream_roll);
      for (uint32_t i = first; i < end; ++i) {
        const uint32_t slot = slot_of(i);
        roll_spin[slot] = roll_spin_base + roll_spin_variation - 2.0f * roll_spin_variation * emb__step_random(random);
        roll[slot] = align_roll ? offset : emb__step_random(random) * offset;
      }
    }
  }

  if (stage->spawn_callback) emb__call_spawn_callback(work, emitter);
  return true;
}
