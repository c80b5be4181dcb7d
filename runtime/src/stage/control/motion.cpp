// Particle motion: speed and weight from the over-life graphs, forces, exact
// exponential drag over the tick and an explicit position step, four
// particles at a time. The general and path-sampled variants (each with the
// per-particle or the simple force kernel) come from one template; the
// emitter-level choices are template arguments so the inner loop tests none.
#include <cmath>
#include <cstring>

#include "emberloom/graph_sets.h"
#include "stage/control/control_internal.h"

// ORs bits into *flags and clears none, so the velocity and weight graphs can share one flags
// word. A missing or constant graph adds nothing. An oscillator with zero amplitude or zero
// frequency counts as absent, and the graph value is then not multiplied by an oscillator factor.
void emb__motion_graph_flags(const emb_graph *graph, uint32_t bezier_bit, uint32_t oscillator_bit, uint32_t *flags) {
  if (!graph || graph->easing_type == embEasingType_constant) return;
  if (graph->flags & embGraphFlag_bezier) *flags |= bezier_bit;
  if ((graph->flags & embGraphFlag_oscillator) && graph->oscillator_amplitude != 0.0f &&
      graph->oscillator_frequency != 0.0f)
    *flags |= oscillator_bit;
}

// Null means there is no graph set or the position lies past its end. Callers take that as a
// neutral case: speed and weight become zero, the velocity adjuster stays 1.
const emb_graph *emb__control_graph(const emb_control_context *ctx, uint32_t position) {
  const emb_graph_set *set = ctx->graph_set;
  return set && position < set->graphs.size ? &set->graphs.data[position] : nullptr;
}

namespace {

// Clears only the sign bit, so a NaN stays a NaN and still fails later comparisons.
inline __m128 lane_abs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// Drag over dt at decay rate k: the velocity fraction removed and the
// integral that scales the acceleration.
void drag_terms(float k, float dt, float *factor, float *integral) {
  // With k = 2 and dt = 0.5 the factor is 1 - e^-1, about 0.632, and the integral about 0.316. A
  // rate of zero would divide zero by zero, so it takes the limit instead: nothing removed, the
  // acceleration applied for the whole dt. Negative rates are treated the same way.
  if (k > 0.0f) {
    *factor = 1.0f - std::exp(-k * dt);
    *integral = *factor / k;
  } else {
    *factor = 0.0f;
    *integral = dt;
  }
}

// An aligned load: the stream must start on a 16-byte boundary and slot must be a multiple of
// four. The other stream helpers here rely on the same rule.
inline __m128 load(const emb_control_context *ctx, uint32_t stream, uint32_t slot) {
  return _mm_load_ps(static_cast<const float *>(ctx->streams->stream[stream]) + slot);
}
inline __m128i load_u(const emb_control_context *ctx, uint32_t stream, uint32_t slot) {
  return _mm_load_si128(
      reinterpret_cast<const __m128i *>(static_cast<const uint32_t *>(ctx->streams->stream[stream]) + slot));
}
inline void store(const emb_control_context *ctx, uint32_t stream, uint32_t slot, __m128 v) {
  _mm_store_ps(static_cast<float *>(ctx->streams->stream[stream]) + slot, v);
}
// As store, compared with what the stream holds (emb__store_changed).
inline void store_changed(const emb_control_context *ctx, uint32_t stream, uint32_t slot, __m128 v) {
  float *at = static_cast<float *>(ctx->streams->stream[stream]) + slot;
  emb__store_changed(at, v, _mm_load_ps(at));
}

// A missing graph yields zero in all lanes, hence no speed or no weight, rather than a neutral
// factor of 1.
inline __m128 graph_value(const emb_graph *graph, emb_wide_easing_function easing, uint32_t flags, uint32_t bezier_bit,
                          uint32_t oscillator_bit, __m128 x) {
  if (!graph) return _mm_setzero_ps();
  return emb__motion_graph_value(graph, easing, (flags & bezier_bit) != 0, (flags & oscillator_bit) != 0, x);
}

// A graph's value when it is the same for every input that keeps the easing
// finite: a plain graph (curve_bits clear) whose lanes start and end at it.
struct fixed_graph {
  bool fixed = false;
  __m128 value = _mm_setzero_ps();
};
// curve_bits must hold just this graph's own bezier and oscillator bits from the setup flags. If
// either is set the value varies with the input, even when start and end are equal, so the
// shortcut is refused.
fixed_graph fixed(const emb_graph *graph, uint32_t curve_bits) {
  fixed_graph f;
  float value = 0.0f;
  if (graph && curve_bits == 0 && emb__graph_lanes_constant(graph, &value)) {
    f.fixed = true;
    f.value = _mm_set1_ps(value);
  }
  return f;
}

// The setup doubles as scratch space: input, speed, weight, position and velocity of the current
// group are written into it before the force kernel runs, and the force is read back from it
// afterwards. Two concurrent calls therefore must not share one setup.
template <bool PathSampled, bool Forces>
void update_groups(const emb_control_context *ctx, emb_motion_setup *s) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 tick_ms = _mm_set1_ps(ctx->tick_ms);
  const __m128 tick_seconds = _mm_set1_ps(ctx->tick_seconds);
  // The uid only seeds the random draws for impulse and drag variation, so its stream is not read
  // when neither is on.
  const bool need_uid = (s->flags & (embMotion_spawn_impulse | embMotion_drag_variation)) != 0;
  const bool impulse = (s->flags & embMotion_spawn_impulse) != 0;
  const bool variation = (s->flags & embMotion_drag_variation) != 0;
  // Without forces the simple kernel would only hand on the constant force:
  // none is called then.
  void (*force_kernel)(const emb_control_context *, emb_motion_setup *, uint32_t) =
      Forces ? emb__apply_forces : (s->flags & embMotion_has_forces ? emb__apply_simple_forces : nullptr);
  // Plain graphs that start and end at one value give it for every input
  // that keeps the easing finite: the degree-3 easings stay finite up to 2^20.
  const fixed_graph velocity =
      fixed(s->velocity_graph, s->flags & (embMotion_velocity_bezier | embMotion_velocity_oscillator));
  const fixed_graph weight = fixed(s->weight_graph, s->flags & (embMotion_weight_bezier | embMotion_weight_oscillator));
  const __m128 input_bound = _mm_set1_ps(1048576.0f);

  emb_prefetch_queue *ahead = ctx->job && ctx->job->run ? ctx->job->run->ahead : nullptr;
  for (uint32_t g = 0; g < ctx->group_count; ++g) {
    const uint32_t slot = emb__control_group_slot(ctx, g);
    if (ahead) emb__prefetch_some(ahead, emb_ahead_lines_per_group);
    // 1-3: graph input, speed and weight.
    __m128 x;
    if (PathSampled)
      x = _mm_div_ps(load(ctx, embParticleStream_path_position, slot), s->path_nodes);
    else
      x = load(ctx, embParticleStream_life_fraction, slot);
    s->input = x;
    // One lane out of range or NaN sends all four through the graph. Otherwise the shortcut could
    // hide what the full formula gives: with equal ends and an infinite easing, 0 times infinity
    // is NaN.
    const bool bounded = _mm_movemask_ps(_mm_cmple_ps(lane_abs(x), input_bound)) == 0xF;  // NaN is not
    const __m128 speed = velocity.fixed && bounded
                             ? velocity.value
                             : graph_value(s->velocity_graph, s->velocity_easing, s->flags, embMotion_velocity_bezier,
                                           embMotion_velocity_oscillator, x);
    const __m128 pull = weight.fixed && bounded ? weight.value
                                                : graph_value(s->weight_graph, s->weight_easing, s->flags,
                                                              embMotion_weight_bezier, embMotion_weight_oscillator, x);
    s->speed = _mm_mul_ps(speed, load(ctx, embParticleStream_velocity_scale, slot));
    s->weight = _mm_mul_ps(pull, load(ctx, embParticleStream_weight, slot));

    // 4: forces over the current position and velocity.
    for (uint32_t c = 0; c < 3; ++c) {
      s->position[c] = load(ctx, embParticleStream_position_x + c, slot);
      s->velocity[c] = load(ctx, embParticleStream_velocity_x + c, slot);
    }
    if (force_kernel)
      force_kernel(ctx, s, slot);
    else
      for (uint32_t c = 0; c < 3; ++c) s->force[c] = s->constant_force[c];

    // 5-6: direction, velocity, age, uid.
    __m128 d[3];
    emb__unpack_direction(load_u(ctx, embParticleStream_direction, slot), &d[0], &d[1], &d[2]);
    // Works on a copy, so the newborn impulse does not alter s->velocity, which keeps the loaded
    // values until the new velocity is known.
    __m128 v[3] = {s->velocity[0], s->velocity[1], s->velocity[2]};
    const __m128 age = load(ctx, embParticleStream_age, slot);
    const __m128i uid = need_uid ? load_u(ctx, embParticleStream_uid, slot) : _mm_setzero_si128();

    // 7: a particle born this tick on a single-particle emitter starts at
    // its impulse along its direction.
    if (impulse) {
      // The draw lies in -1 to 1, so an impulse of 10 with a variation of 2 gives amounts from 8
      // to 12.
      const __m128 amount =
          _mm_add_ps(_mm_mul_ps(emb__lane_signed_unit(uid, 0x2545F491u), s->spawn_impulse_variation), s->spawn_impulse);
      // Age exactly zero marks a newborn. With a non-zero tick its lived part is also zero, so
      // drag and acceleration below change nothing: the impulse is stored as its velocity and it
      // does not move yet.
      const __m128 newborn = _mm_cmpeq_ps(age, _mm_setzero_ps());
      for (uint32_t c = 0; c < 3; ++c) v[c] = _mm_blendv_ps(v[c], _mm_mul_ps(amount, d[c]), newborn);
    }

    // 8: acceleration, weight pulling down.
    __m128 a[3];
    // The graph speed acts as an acceleration along the particle's direction. It is not assigned
    // as the velocity, so drag decides how fast the particle ends up.
    for (uint32_t c = 0; c < 3; ++c) a[c] = _mm_add_ps(_mm_mul_ps(s->speed, d[c]), s->force[c]);
    a[1] = _mm_sub_ps(a[1], s->weight);

    // 9-10: the part of the tick the particle lived, and its drag.
    const __m128 part = _mm_min_ps(_mm_div_ps(age, tick_ms), one);
    __m128 factor = s->drag_factor, integral = s->drag_integral;
    if (variation) {
      // Maps the signed draw to 0..1. The same uid gives the same u every tick, so a particle
      // keeps its place in the drag range for life.
      const __m128 u =
          _mm_add_ps(_mm_mul_ps(emb__lane_signed_unit(uid, 0x9E3779B9u), _mm_set1_ps(0.5f)), _mm_set1_ps(0.5f));
      // Blends linearly between the terms of the lowest and highest rate, which avoids an
      // exponential per particle.
      factor = _mm_add_ps(factor, _mm_mul_ps(u, s->drag_factor_delta));
      integral = _mm_add_ps(integral, _mm_mul_ps(u, s->drag_integral_delta));
    }
    // A particle aged 5 ms in a 20 ms tick has part 0.25 and takes a quarter of the full-tick
    // terms; older ones have part 1. For a zero tick and zero age the division gives NaN, and
    // _mm_min_ps then returns its second operand, 1, so the operand order there matters.
    factor = _mm_mul_ps(factor, part);
    integral = _mm_mul_ps(integral, part);
    const __m128 keep = _mm_sub_ps(one, factor);

    // 11-13: new velocity, then the position step with it.
    for (uint32_t c = 0; c < 3; ++c) {
      // For a full tick this solves v' = a - k v with a held constant. Without drag it reduces to
      // v + a dt.
      v[c] = _mm_add_ps(_mm_mul_ps(keep, v[c]), _mm_mul_ps(integral, a[c]));
      s->velocity[c] = v[c];
      store_changed(ctx, embParticleStream_velocity_x + c, slot, v[c]);
      // Uses the velocity just computed, not the old one. The adjuster and the overall scale
      // stretch only the distance moved; the stored velocity stays unscaled.
      const __m128 step = _mm_mul_ps(_mm_mul_ps(s->velocity_adjuster, _mm_mul_ps(tick_seconds, v[c])), part);
      s->position[c] = _mm_add_ps(s->position[c], _mm_mul_ps(s->overall_scale, step));
      store(ctx, embParticleStream_position_x + c, slot, s->position[c]);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Four-lane pieces

__m128 emb__motion_graph_value(const emb_graph *graph, emb_wide_easing_function easing, bool bezier, bool oscillator,
                               __m128 x) {
  const __m128 *lanes = graph->lanes;
  // A null easing means linear: the input is used as it is.
  const __m128 e = easing ? easing(&x) : x;
  const __m128 start = lanes[embGraphLane_start_value];
  const __m128 end = lanes[embGraphLane_end_value];
  __m128 value;
  if (bezier) {
    const __m128 three = _mm_set1_ps(3.0f);
    // Cubic Bezier in the eased input: e = 0 gives the start value, e = 1 the end value, and the
    // two control values bend the curve between them.
    const __m128 u = _mm_sub_ps(_mm_set1_ps(1.0f), e);
    const __m128 uu = _mm_mul_ps(u, u), ee = _mm_mul_ps(e, e);
    value = _mm_mul_ps(_mm_mul_ps(uu, u), start);
    value = _mm_add_ps(value, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, uu), e), lanes[embGraphLane_first_control]));
    value = _mm_add_ps(value, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, u), ee), lanes[embGraphLane_second_control]));
    value = _mm_add_ps(value, _mm_mul_ps(_mm_mul_ps(ee, e), end));
  } else {
    // Inputs are not clamped, so an e outside 0..1 extrapolates past the start or end value.
    value = _mm_add_ps(start, _mm_mul_ps(_mm_sub_ps(end, start), e));
  }
  if (oscillator) {
    // Frequency counts full cycles while e runs from 0 to 1, and the x offset shifts e before that
    // scaling.
    const __m128 a = _mm_mul_ps(
        _mm_mul_ps(_mm_add_ps(e, lanes[embGraphLane_oscillator_offset_x]), lanes[embGraphLane_oscillator_frequency]),
        _mm_set1_ps(emb_two_pi));
    // The wave swings around 0.5 plus the y offset and multiplies the value. Amplitude 0.5 with no
    // offset sweeps the factor between 0 and 1.
    const __m128 factor = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(emb__lane_oscillation(a), lanes[embGraphLane_oscillator_amplitude]), _mm_set1_ps(0.5f)),
        lanes[embGraphLane_oscillator_offset_y]);
    value = _mm_mul_ps(value, factor);
  }
  return value;
}

// Approximates sin(a), computed as the cosine of the distance between a and pi/2. For a = pi that
// distance is pi/2 and the result is about 0.
__m128 emb__lane_oscillation(__m128 a) {
  const __m128 half_pi = _mm_set1_ps(1.57079637f);
  const __m128 pi = _mm_set1_ps(emb_pi);
  const __m128 three_halves_pi = _mm_set1_ps(4.71238899f);
  const __m128 two_pi = _mm_set1_ps(emb_two_pi);
  __m128 y = lane_abs(_mm_sub_ps(_mm_set1_ps(1.57079601f), a));
  // Removes whole turns. Rounding towards zero acts as a floor only because the absolute value
  // above made y non-negative.
  y = _mm_sub_ps(y, _mm_mul_ps(_mm_round_ps(_mm_mul_ps(y, _mm_set1_ps(0.159154907f)), _MM_FROUND_TO_ZERO), two_pi));
  // Fold into [0, pi/2]: four quarter turns, the middle two negated.
  const __m128 below_half = _mm_cmplt_ps(y, half_pi);
  const __m128 below_pi = _mm_cmplt_ps(y, pi);
  const __m128 below_three = _mm_cmplt_ps(y, three_halves_pi);
  // The blends go from the widest range to the narrowest, each overriding the one before, so their
  // order matters. For y = 2 the result is pi - 2, about 1.14, with the sign flipped at the end.
  __m128 q = _mm_sub_ps(two_pi, y);
  q = _mm_blendv_ps(q, _mm_sub_ps(y, pi), below_three);
  q = _mm_blendv_ps(q, _mm_sub_ps(pi, y), below_pi);
  q = _mm_blendv_ps(q, y, below_half);
  const __m128 q2 = _mm_mul_ps(q, q);
  // Even polynomial for the cosine on [0, pi/2], evaluated in q squared from the highest term
  // down. Its peak is 0.999993, a little under 1.
  __m128 c = _mm_sub_ps(_mm_set1_ps(0.0414877459f), _mm_mul_ps(_mm_set1_ps(0.00127120945f), q2));
  c = _mm_add_ps(_mm_set1_ps(-0.499912441f), _mm_mul_ps(q2, c));
  c = _mm_add_ps(_mm_set1_ps(0.999993324f), _mm_mul_ps(q2, c));
  // Selects y from pi/2 up to 3 pi/2, where the cosine is negative.
  const __m128 negate = _mm_andnot_ps(below_half, below_three);
  return _mm_xor_ps(c, _mm_and_ps(negate, _mm_set1_ps(-0.0f)));
}

// Every step is invertible, so different inputs give different hashes. Zero maps to zero.
__m128i emb__lane_hash(__m128i h) {
  h = _mm_xor_si128(h, _mm_srli_epi32(h, 15));
  h = _mm_mullo_epi32(h, _mm_set1_epi32(int32_t(0x85EBCA6Bu)));
  h = _mm_xor_si128(h, _mm_srli_epi32(h, 13));
  h = _mm_mullo_epi32(h, _mm_set1_epi32(int32_t(0xC2B2AE35u)));
  return _mm_xor_si128(h, _mm_srli_epi32(h, 16));
}

// A repeatable draw from -1 to 1: it depends on nothing but uid and salt, so it needs no stored
// state. Separate uses need different salts, or one particle's impulse and drag would vary in
// step.
__m128 emb__lane_signed_unit(__m128i uid, uint32_t salt) {
  const __m128i h = emb__lane_hash(_mm_xor_si128(uid, _mm_set1_epi32(int32_t(salt))));
  // (signed h) / 2^32 x 2, exact as one multiply by 2^-31.
  return _mm_mul_ps(_mm_cvtepi32_ps(h), _mm_set1_ps(4.65661287e-10f));
}

// ---------------------------------------------------------------------------
// Set-up

void emb__setup_velocity_motion(const emb_control_context *ctx, emb_motion_setup *setup) {
  // Flags are only added here, and the drag deltas and impulse values are written only together
  // with their flag. The update reads them under that same flag.
  const emb_graph *graph = emb__control_graph(ctx, embEmitterGraph_overtime_velocity);
  setup->velocity_graph = graph;
  setup->velocity_easing = graph ? emb__get_easing_function(graph->easing_type) : nullptr;
  emb__motion_graph_flags(graph, embMotion_velocity_bezier, embMotion_velocity_oscillator, &setup->flags);

  const emb_emitter_properties *properties = ctx->job ? ctx->job->properties : nullptr;
  const float dt = ctx->tick_ms * 0.001f;
  // The property serves directly as the decay rate per second: a value of 2 leaves e^-2, about
  // 0.135, of the velocity after one second.
  const float k = properties ? properties->drag_half_life : 0.0f;
  float factor, integral;
  drag_terms(k, dt, &factor, &integral);
  setup->drag_factor = _mm_set1_ps(factor);
  setup->drag_integral = _mm_set1_ps(integral);
  // Stores the distance to the terms at the highest rate. For k = 1, variation 1 and dt = 0.1 the
  // factor rises from 0.095 to 0.181, while the integral falls from 0.095 to 0.091, so its delta
  // is negative.
  if (properties && properties->drag_variation > 0.0f) {
    float f2, i2;
    drag_terms(k + properties->drag_variation, dt, &f2, &i2);
    setup->drag_factor_delta = _mm_set1_ps(f2 - factor);
    setup->drag_integral_delta = _mm_set1_ps(i2 - integral);
    setup->flags |= embMotion_drag_variation;
  }
  // A variation alone is enough to enable the impulse, which then points forwards or backwards
  // depending on the draw.
  if (properties && ctx->emitter && (ctx->emitter->state_flags & embEmitterSim_single) &&
      (properties->spawn_impulse != 0.0f || properties->spawn_impulse_variation != 0.0f)) {
    setup->spawn_impulse = _mm_set1_ps(properties->spawn_impulse);
    setup->spawn_impulse_variation = _mm_set1_ps(properties->spawn_impulse_variation);
    setup->flags |= embMotion_spawn_impulse;
  }
}

void emb__setup_weight_motion(const emb_control_context *ctx, emb_motion_setup *setup) {
  const emb_graph *graph = emb__control_graph(ctx, embEmitterGraph_overtime_weight);
  setup->weight_graph = graph;
  setup->weight_easing = graph ? emb__get_easing_function(graph->easing_type) : nullptr;
  emb__motion_graph_flags(graph, embMotion_weight_bezier, embMotion_weight_oscillator, &setup->flags);
}

void emb__setup_motion_scales(const emb_control_context *ctx, emb_motion_setup *setup) {
  const emb_graph *adjuster = emb__control_graph(ctx, embEmitterGraph_overtime_velocity_adjuster);
  float value = 1.0f;
  // Sampled once at the emitter's age, not the particle's, so all particles in the update share
  // one adjuster value.
  if (adjuster && ctx->emitter) value = emb__sample_graph(adjuster, float(ctx->emitter->age), ctx->emitter->age_s);
  setup->velocity_adjuster = _mm_set1_ps(value);
  setup->overall_scale = _mm_set1_ps(ctx->job ? ctx->job->overall_scale : 1.0f);
}

// ---------------------------------------------------------------------------
// The position update

void emb__update_particles_position(const emb_control_context *ctx, emb_motion_setup *setup,
                                    emb_position_variant variant) {
  // Particles are handled in whole groups of four slots, which a smaller bank cannot hold. The
  // velocity, weight and scale set-up must have filled the setup before this point.
  if (!ctx->streams || ctx->capacity < 4) return;
  switch (variant) {
    case embPositionUpdate_general_forces: update_groups<false, true>(ctx, setup); break;
    case embPositionUpdate_general: update_groups<false, false>(ctx, setup); break;
    case embPositionUpdate_path_sampled_forces: update_groups<true, true>(ctx, setup); break;
    case embPositionUpdate_path_sampled: update_groups<true, false>(ctx, setup); break;
    default: break;  // path and line motion move their particles themselves
  }
}
