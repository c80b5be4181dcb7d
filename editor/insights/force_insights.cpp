// Insights of a particle emitter's noise, motion randomness and forces, with
// forces described as a medium whose strength is the speed of its flow.
#include <algorithm>
#include <cmath>

#include "insights/insights_internal.h"
#include "library/properties_internal.h"

namespace emb_editor {

namespace {

// Gives the fragment that AppendAttract and AppendVortexInsights drop into the middle of a
// sentence, so it has no capital or full stop. World and effect are matched by value and
// everything else reads as the emitter's space.
const char *SpacePhrase(uint32_t space) {
  if (space == embForceSpace_world) return "in world space";
  if (space == embForceSpace_effect) return "relative to the effect";
  return "relative to the emitter";
}

// Position of the first enabled Noise force, or -1.
int FindEnabledNoiseForce(const EmitterView &v) {
  // A missing property block gives the same -1 as a list without an enabled Noise force.
  // AppendNoiseAndForces relies on this: an index of 0 or more means v.props can be dereferenced.
  if (!v.props) return -1;
  // The second bound keeps the index inside the forces array if force_count is ever larger than
  // emb_max_forces. With a wind, a muted noise and an enabled noise in that order, the result is
  // 2.
  for (uint32_t i = 0; i < v.props->force_count && i < emb_max_forces; ++i)
    if (v.props->forces[i].kind == embForceKind_noise && (v.props->forces[i].flags & embForceFlag_enabled))
      return int(i);
  return -1;
}

// Shared last step of AppendNoise and AppendMotionRandomness. The sign of the bias picks the
// sentence and the printed number is its size, so -0.4 reads as affecting direction by 0.40 and
// 0.4 as affecting speed by 0.40. Zero, or no property block, adds nothing.
void AppendSpeedBias(emb_stream *out, const EmitterView &v, uint32_t i) {
  float bias = v.props ? v.props->noise_speed_bias : 0.0f;
  if (bias < 0.0f)
    out->AppendLine(
        "  * The noise is set to [only affect direction](emitter_forces:%u:force_noise_speed_bias) by %.2f, so it "
        "steers the particles rather than making their speed flicker. At the full -1 the particles read as being "
        "carried on a current rather than shaken by it.",
        i, -bias);
  else if (bias > 0.0f)
    out->AppendLine(
        "  * The noise is set to [only affect speed](emitter_forces:%u:force_noise_speed_bias) by %.2f, so it surges "
        "the particles along the heading they already have instead of deflecting them off it. At the full 1 the "
        "direction is left completely alone.",
        i, bias);
}

// Writes the intro for algorithm a, then a bullet for each setting that is away from its neutral
// value. The index i is the noise force's position in the forces array and goes into the links, so
// it has to be the same force that a was read from.
void AppendNoise(emb_stream *out, const EmitterView &v, uint32_t i, uint32_t a) {
  // Scratch text for the DescribeGraphShape calls below. They reuse it one after another, so a
  // description has to be written out before the next call fills the buffer again.
  emb_str256 shape;
  if (a == 2)
    out->AppendLine(
        "This emitter uses [simplex noise](emitter_forces:%u:force_noise_algorithm) to generate random particle "
        "movement that is reasonably organic.",
        i);
  else if (a == 3)
    out->AppendLine(
        "This emitter uses [curl noise](emitter_forces:%u:force_noise_algorithm) to generate fluid particle movement. "
        "Curl noise is more computationally expensive but can be better aesthetically than other algorithms.",
        i);
  else if (a == 4)
    out->AppendLine(
        "This emitter uses [value noise](emitter_forces:%u:force_noise_algorithm), the cheapest of the noise fields. "
        "It looks similar to simplex noise but is a little blockier, because the field is built by blending between "
        "the corners of a grid rather than from gradients. Worth reaching for when you have a lot of particles and "
        "simplex is costing more than the difference is worth.",
        i);
  // The spawn controls may be absent, so both checks that read them test the pointer first.
  const emb_spawn_controls *s = v.spawn;
  // One non-zero component is enough to report the travel, and all three are then printed: a step
  // of 0, 0.05, 0 appears as 0.000, 0.050, 0.000.
  if (s && (s->base_noise_step_x != 0.0f || s->base_noise_step_y != 0.0f || s->base_noise_step_z != 0.0f))
    out->AppendLine(
        "  * The noise offset [travels through the field](emitter_forces:%u:force_noise_offset_step) at %.3f, %.3f, "
        "%.3f per second, so particles spawned later in the emitter's life sample a different part of the noise and "
        "the pattern doesn't repeat.",
        i, s->base_noise_step_x, s->base_noise_step_y, s->base_noise_step_z);
  if (s && s->noise_offset_variation > 0.0f)
    out->AppendLine(
        "  * The particles [vary their noise offset](emitter_forces:%u:force_noise_offset_variation) by %.2f which "
        "helps make the movement of particles less uniform.",
        i, s->noise_offset_variation);
  const emb_graph *resolution = v.Graph(embEmitterGraph_variation_noise_resolution);
  // The graph bullets here share one pattern. A graph that varies is described by its shape,
  // because a single number would mislead. Otherwise its first value stands for the whole graph,
  // and it is left out when it equals the neutral value, which is 300 for this graph.
  if (GraphVaries(resolution))
    out->AppendLine(
        "  * The particles have a [noise resolution](emitter_forces:%u:force_noise_resolution) that %s over the "
        "lifetime of the emitter. Lower resolution results in more erratic movement, higher is more uniform.",
        i, DescribeGraphShape(&shape, resolution, "", 1.0f));
  else if (!GraphIsConstantAt(resolution, 300.0f))
    out->AppendLine(
        "  * The particles [have a noise resolution](emitter_forces:%u:force_noise_resolution) of %.2f. Lower "
        "resolution results in more erratic movement, higher is more uniform.",
        i, GraphFirstValue(resolution));
  const emb_graph *turbulence = v.Graph(embEmitterGraph_overtime_velocity_turbulance);
  // Neutral is 30 here, so a flat graph at 30 adds no bullet while a flat graph at 45 reports
  // 45.00.
  if (GraphVaries(turbulence))
    out->AppendLine(
        "  * The [velocity turbulence](emitter_forces:%u:force_velocity_turbulance) %s over the lifetime of the "
        "particles.",
        i, DescribeGraphShape(&shape, turbulence, "", 1.0f));
  else if (!GraphIsConstantAt(turbulence, 30.0f))
    out->AppendLine(
        "  * The [velocity turbulence](emitter_forces:%u:force_velocity_turbulance) is %.2f for the whole lifetime of "
        "the particles.",
        i, GraphFirstValue(turbulence));
  // Unlike the resolution graph above, which runs over the emitter's life, this one is a
  // multiplier over each particle's life, so its neutral value is 1.
  const emb_graph *overtime = v.Graph(embEmitterGraph_overtime_noise_resolution);
  if (GraphVaries(overtime))
    out->AppendLine(
        "  * The [noise resolution](emitter_forces:%u:force_noise_resolution_overtime) is scaled over the lifetime of "
        "the particles by a value that %s.",
        i, DescribeGraphShape(&shape, overtime, "", 1.0f));
  else if (!GraphIsConstantAt(overtime, 1.0f))
    out->AppendLine(
        "  * The [noise resolution](emitter_forces:%u:force_noise_resolution_overtime) is scaled by %.2f for the whole "
        "lifetime of the particles.",
        i, GraphFirstValue(overtime));
  AppendSpeedBias(out, v, i);
}

// Counterpart of AppendNoise for algorithm 1. It follows the same pattern of describing a varying
// graph by shape and a flat one by value, but reads the motion randomness graphs instead of the
// turbulence ones.
void AppendMotionRandomness(emb_stream *out, const EmitterView &v, uint32_t i) {
  emb_str256 shape;
  out->AppendLine(
      "This emitter uses [white noise](emitter_forces:%u:force_noise_algorithm) to generate random particle movement.",
      i);
  const emb_graph *variation = v.Graph(embEmitterGraph_variation_motion_randomness);
  if (GraphVaries(variation))
    out->AppendLine(
        "  * The particles have a [motion randomness variation](emitter_forces:%u:force_motion_randomness_variation) "
        "that %s over the lifetime of the emitter.",
        i, DescribeGraphShape(&shape, variation, " units per second", 1.0f));
  else if (!GraphIsConstantAt(variation, 1.0f))
    out->AppendLine(
        "  * The particles are pushed in a slowly turning random direction with a [motion randomness "
        "variation](emitter_forces:%u:force_motion_randomness_variation) of %.2f %s per second.",
        i, GraphFirstValue(variation), "units");
  // This graph is a multiplier, so a flat 1 changes nothing and is not mentioned. A flat 0.5 is
  // reported as scaled by 0.50.
  const emb_graph *overtime = v.Graph(embEmitterGraph_overtime_motion_randomness);
  if (GraphVaries(overtime))
    out->AppendLine(
        "  * The [motion randomness overtime](emitter_forces:%u:force_motion_randomness_overtime) is scaled over the "
        "lifetime of the particles by a value that %s.",
        i, DescribeGraphShape(&shape, overtime, "", 1.0f));
  else if (!GraphIsConstantAt(overtime, 1.0f))
    out->AppendLine(
        "  * The [motion randomness overtime](emitter_forces:%u:force_motion_randomness_overtime) is scaled by %.2f "
        "for the whole lifetime of the particles.",
        i, GraphFirstValue(overtime));
  // This is the same graph that AppendNoise reports as noise resolution, with the same neutral
  // 300. For white noise it is explained as how often particles turn, so the wording has to stay
  // separate.
  const emb_graph *resolution = v.Graph(embEmitterGraph_variation_noise_resolution);
  if (!GraphIsConstantAt(resolution, 300.0f))
    out->AppendLine(
        "  * The [motion randomness resolution](emitter_forces:%u:force_motion_randomness_resolution) is %.2f. Higher "
        "values make the particles turn to a new random direction more often.",
        i, GraphFirstValue(resolution));
  AppendSpeedBias(out, v, i);
}

// The sentence of a force that is skipped, or null when the force does work.
bool AppendSkippedForce(emb_stream *out, const emb_force &f, const char *t, uint32_t k) {
  // A vector counts as missing only when all three components are exactly 0, so an axis of 0,
  // 0.001, 0 still counts as an axis. Both flags are worked out for every kind, but only the
  // vortex test uses the axis and only the wind test uses the direction.
  bool no_axis = f.axis[0] == 0.0f && f.axis[1] == 0.0f && f.axis[2] == 0.0f;
  bool no_direction = f.direction[0] == 0.0f && f.direction[1] == 0.0f && f.direction[2] == 0.0f;
  if (!(f.flags & embForceFlag_enabled))
    out->AppendLine("  * **%s** is muted, so it does nothing until you switch it back on.", t);
  else if (f.strength == 0.0f)
    out->AppendLine(
        "  * **%s** has a [strength](emitter_forces:%u:force_strength) of 0, so there's no flow for it to describe "
        "yet.",
        t, k);
  else if (f.kind == embForceKind_attract && f.radius <= 0.0f)
    out->AppendLine(
        "  * **%s** has a [radius](emitter_forces:%u:force_radius) of 0, so it has no area to pull within and is "
        "skipped.",
        t, k);
  else if (f.kind == embForceKind_vortex && (f.radius <= 0.0f || no_axis))
    out->AppendLine(
        "  * **%s** has a [radius](emitter_forces:%u:force_radius) or [axis](emitter_forces:%u:force_axis) of 0, so it "
        "has no area or no axis to spin around and is skipped.",
        t, k, k);
  else if (f.kind == embForceKind_shockwave && (f.thickness <= 0.0f || f.radius <= 0.0f))
    out->AppendLine(
        "  * **%s** has a [thickness](emitter_forces:%u:force_shockwave_thickness) or "
        "[radius](emitter_forces:%u:force_radius) of 0, so its wave has no depth or nowhere to travel and it's "
        "skipped.",
        t, k, k);
  else if (f.kind == embForceKind_wind && no_direction)
    out->AppendLine(
        "  * **%s** has a [direction](emitter_forces:%u:force_direction) of 0, 0, 0, so it has no flow to describe and "
        "is skipped.",
        t, k);
  else
    return false;
  return true;
}

// The sign of the strength carries the direction and the printed speed is its size: -5 reads as
// pulling at 5.00 towards the origin, 5 as pushing at 5.00 away from it. A strength of 0 would
// read as a push, but AppendSkippedForce has already taken that case.
void AppendAttract(emb_stream *out, const emb_force &f, const char *t, uint32_t k) {
  bool pulls = f.strength < 0.0f;
  out->AppendLine(
      "  * **%s** [%s particles](emitter_forces:%u:force_strength) at %.2f %s per second %s [%.2f, %.2f, "
      "%.2f](emitter_forces:%u:force_origin), %s. It reaches a [radius](emitter_forces:%u:force_radius) of %.2f, with "
      "the [Force Profile](emitter_forces:%u:force_profile) shaping the pull from the origin out to that edge.",
      t, pulls ? "pulls" : "pushes", k, std::fabs(f.strength), "units", pulls ? "towards" : "away from", f.origin[0],
      f.origin[1], f.origin[2], k, SpacePhrase(f.space), k, f.radius, k);
}

void AppendShockwave(emb_stream *out, const emb_force &f, const char *t, uint32_t k, float update_period) {
  out->AppendLine(
      "  * **%s** sends a wave out from [%.2f, %.2f, %.2f](emitter_forces:%u:force_origin) at [%.2f %s per "
      "second](emitter_forces:%u:force_shockwave_speed), pushing particles outward at up to [%.2f %s per "
      "second](emitter_forces:%u:force_strength) as its front passes. The pulse is [%.2f "
      "deep](emitter_forces:%u:force_shockwave_thickness), shaped by the [Force "
      "Profile](emitter_forces:%u:force_profile), "
      "and the wave dies once its front reaches a [radius](emitter_forces:%u:force_radius) of %.2f. Its clock is the "
      "effect's age, so every emitter in the effect agrees where the front is and a looping effect fires it again each "
      "time round. At user spawn locations an Effect or Emitter space wave runs on each location's own age instead, so "
      "every location fires its own wave when it's added.",
      t, f.origin[0], f.origin[1], f.origin[2], k, f.speed, "units", k, f.strength, "units", k, f.thickness, k, k, k,
      f.radius);
  // Distance the front covers in one update, with the period converted from milliseconds to
  // seconds. At a speed of 600 and a period of 16 ms it is 9.6, so a pulse 5 deep gets the warning
  // and is told to go above 9.60. A pulse exactly as deep as the step does not.
  float d = f.speed * update_period * 0.001f;
  if (d > f.thickness)
    out->AppendLine(
        "  * The front travels further each update than the pulse is deep, so it can step straight over particles "
        "without touching them. Raise the [thickness](emitter_forces:%u:force_shockwave_thickness) above %.2f or slow "
        "the [speed](emitter_forces:%u:force_shockwave_speed).",
        k, d, k);
}

void AppendNoiseForce(emb_stream *out, const emb_force &f, const char *t, uint32_t k) {
  // A radius of 0 or less is not a reason to skip a noise force, unlike an attract, vortex or
  // shockwave force. It means there is no ball to describe, so the shorter sentence leaves out the
  // origin and the profile.
  if (f.radius > 0.0f)
    out->AppendLine(
        "  * **%s** [stirs the medium](emitter_forces:%u:force_strength) at %.2f %s per second, confined to a [ball of "
        "radius](emitter_forces:%u:force_radius) %.2f around [%.2f, %.2f, %.2f](emitter_forces:%u:force_origin), with "
        "the [Force Profile](emitter_forces:%u:force_profile) fading it out towards that edge. Particles outside it "
        "are left smooth.",
        t, k, f.strength, "units", k, f.radius, f.origin[0], f.origin[1], f.origin[2], k, k);
  else
    out->AppendLine("  * **%s** [stirs the medium](emitter_forces:%u:force_strength) at %.2f %s per second.", t, k,
                    f.strength, "units");
}

void AppendWind(emb_stream *out, const emb_force &f, const char *t, uint32_t k) {
  // The direction carries its own link, so it is formatted first and then inserted as one piece
  // into whichever sentence is chosen below.
  emb_str256 direction;
  direction.Setf("[%.2f, %.2f, %.2f](emitter_forces:%u:force_direction)", f.direction[0], f.direction[1],
                 f.direction[2], k);
  // Each space has a full sentence instead of using SpacePhrase, because the link text and the
  // explanation of what rotation does to the flow both change with it.
  if (f.space == 0)
    out->AppendLine(
        "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s in [world "
        "space](emitter_forces:%u:force_space), so it keeps pointing the same way however you rotate the effect or the "
        "emitter.",
        t, k, f.strength, "units", direction.c_str(), k);
  else if (f.space == 1)
    out->AppendLine(
        "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s [relative to the "
        "effect](emitter_forces:%u:force_space), so rotating the effect carries the flow round with it.",
        t, k, f.strength, "units", direction.c_str(), k);
  else if (f.space == 2)
    out->AppendLine(
        "  * **%s** [blows](emitter_forces:%u:force_strength) at %.2f %s per second along %s [relative to the "
        "emitter](emitter_forces:%u:force_space), so rotating the emitter carries the flow round with it.",
        t, k, f.strength, "units", direction.c_str(), k);
}

// Writes the general explanation, then one entry per force in list order, then remarks that depend
// on how many forces are doing work. It reads loop_length through v.d, so the view needs a valid
// descriptor whenever a force is active and delayed.
void AppendForces(const InsightsContext &context, emb_stream *out, const EmitterView &v) {
  if (!v.props || v.props->force_count == 0) return;
  // Clamped so the loop stays inside the forces array. The count in the opening sentence is this
  // n, which includes muted and skipped forces, while the later remark about adding forces
  // together uses the active count.
  uint32_t n = std::min(v.props->force_count, emb_max_forces);
  out->AppendLine(
      "The emitter has %i [force(s)](emitter_forces) on it. A force describes the medium the particles are suspended "
      "in rather than a push on the particle itself, so its strength is a speed in %s per second: it's how fast a "
      "particle would travel if it were weightless. Drag decides how quickly a particle takes up the flow, not whether "
      "it does.",
      int(n), "units");
  // Counts the forces that get past AppendSkippedForce. With three forces of which one is muted it
  // ends at 2, which is enough for the remark about a single flow. At 0 the global noise remark is
  // dropped too, as there are no working strengths to scale.
  int active = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const emb_force &f = v.props->forces[k];
    const char *t = ForceTypeName(f.kind);
    // Has to come before the type-specific functions. They describe a working force and do not
    // repeat the checks for strength, radius, axis, thickness or direction.
    if (AppendSkippedForce(out, f, t, k)) continue;
    ++active;
    if (f.delay > 0.0f)
      out->AppendLine(
          "  * **%s** is [delayed](emitter_forces:%u:force_delay) by %.0f milliseconds of the emitter's age before it "
          "switches on%s.",
          t, k, f.delay,
          v.d->core.loop_length > 0.0f ? ", and because the emitter loops it switches off and on again each time round"
                                       : "");
    // Wind has no case of its own and is handled by the default, so a new force kind would be
    // described as wind until it is given a case here. The update period goes only to the two
    // kinds that compare movement per update with the size of their pattern.
    switch (f.kind) {
      case embForceKind_attract: AppendAttract(out, f, t, k); break;
      case embForceKind_shockwave: AppendShockwave(out, f, t, k, context.update_period_ms); break;
      case embForceKind_noise: AppendNoiseForce(out, f, t, k); break;
      case embForceKind_vortex: AppendVortexInsights(out, f, k, "units", context.update_period_ms); break;
      default: AppendWind(out, f, t, k); break;
    }
  }
  if (active > 1)
    out->AppendLine(
        "  * The %i active forces are added together into a single flow before the particles ever see them, so "
        "stacking more of them costs no more than having one.",
        active);
  // The remark applies only when the emitter sits under a root that is a different descriptor and
  // really is an effect. The const_cast is there because the lookup takes a non-const pointer; the
  // result is only read here.
  const emb_effect_descriptor *effect = emb__get_root_effect(const_cast<emb_effect_descriptor *>(v.d));
  if (effect == v.d || !effect || effect->type != embDescriptorType_effect || active == 0) return;
  const emb_graph *global_noise = DescriptorGraph(effect, embEffectGraph_global_noise);
  // A flat graph at 1 leaves the strengths as they were described, so nothing is added. A flat 0.5
  // gives "scaled by it as well", while a varying graph gives the wording about change over time.
  if (GraphIsConstantAt(global_noise, 1.0f)) return;
  out->AppendLine(
      "  * The effect's [global noise](global_noise) graph has been changed, and it scales every force in the effect "
      "along with the noise, so these strengths are %s.",
      GraphVaries(global_noise) ? "scaled by an amount that changes over time" : "scaled by it as well");
}

}  // namespace

// Sits outside the anonymous namespace, so other source files can call it, and takes the unit name
// as a parameter where the functions above have it fixed. It makes no check for a muted force, a
// zero radius or a zero axis, so the caller has to rule those out as AppendForces does.
void AppendVortexInsights(emb_stream *out, const emb_force &f, uint32_t k, const char *unit, float update_period) {
  const char *t = ForceTypeName(f.kind);
  out->AppendLine(
      "  * **%s** [spins particles](emitter_forces:%u:force_strength) at %.2f %s per second around its "
      "[axis](emitter_forces:%u:force_axis) [%.2f, %.2f, %.2f] through [%.2f, %.2f, "
      "%.2f](emitter_forces:%u:force_origin), [%s](emitter_forces:%u:force_space). It reaches a "
      "[radius](emitter_forces:%u:force_radius) of %.2f out from the axis, with the [Force "
      "Profile](emitter_forces:%u:force_profile) shaping the spin from the axis to that edge.",
      t, k, f.strength, unit, k, f.axis[0], f.axis[1], f.axis[2], f.origin[0], f.origin[1], f.origin[2], k,
      SpacePhrase(f.space), k, k, f.radius, k);
  // The ratio is relative to the spin and its sign gives the direction: 0.5 reads as leaning
  // outward at 0.50 times the spin, -0.5 as inward at the same 0.50.
  if (f.radial_ratio != 0.0f)
    out->AppendLine(
        "  * The flow also leans [%s](emitter_forces:%u:force_radial_ratio) at %.2f times the spin, spiralling "
        "particles %s the axis.",
        f.radial_ratio > 0.0f ? "outward" : "inward", k, std::fabs(f.radial_ratio),
        f.radial_ratio > 0.0f ? "away from" : "in towards");
  if (f.axial_ratio != 0.0f)
    out->AppendLine(
        "  * The flow also [travels along the axis](emitter_forces:%u:force_axial_ratio) at %.2f times the spin, "
        "lifting the circle into a helix.",
        k, f.axial_ratio);
  // Everything below describes the fluctuation, so later bullets that have nothing to do with it
  // must go above this return.
  if (f.fluctuation <= 0.0f) return;
  // Keeps the lobe count between 1 and 8: 0 becomes 1 and 12 becomes 8. The finer layers are
  // reported as one and two lobes more, so 3 gives 4 and 5, and the largest figures that can be
  // shown are 9 and 10.
  uint32_t lobes = f.lobes == 0 ? 1 : std::min(f.lobes, 8u);
  emb_str256 phrase;
  // A fluctuation of 0.4 reads as up to 40%. The narrow band from 0.999 to 1.001 treats values
  // that are 1 apart from rounding as exactly 1, where the weakest places just reach zero. Above
  // it the variation outweighs the spin and those places reverse.
  if (f.fluctuation < 0.999f)
    phrase.Setf("makes the spin up to %.0f%% stronger or weaker", double(f.fluctuation) * 100.0);
  else if (f.fluctuation <= 1.001f)
    phrase.Set("makes the spin stronger in some places and drop to nothing in the weakest");
  else
    phrase.Set("varies the spin so strongly that its weakest places push back against it");
  out->AppendLine(
      "  * Its [fluctuation](emitter_forces:%u:force_vortex_fluctuation) %s depending on where a particle sits around "
      "the axis, in [%u lobes](emitter_forces:%u:force_vortex_fluctuation_lobes) layered with finer patterns of %u and "
      "%u lobes.",
      k, phrase.c_str(), lobes, k, lobes + 1, lobes + 2);
  float speed = f.fluctuation_speed;
  // Only an exact 0 counts as standing still. Returning here skips the sentence about turning,
  // which would have no direction to name, and the blur check, which has nothing to measure.
  if (speed == 0.0f) {
    out->AppendLine(
        "  * The fluctuation pattern [stands still](emitter_forces:%u:force_vortex_fluctuation_speed), so particles "
        "bunch up where it is weak and race through where it is strong. The finer layers stand still with it, so the "
        "[seed](emitter_forces:%u:force_vortex_fluctuation_seed) only changes the pattern's shape.",
        k, k);
    return;
  }
  out->AppendLine(
      "  * The fluctuation pattern [turns at %.2f revolutions per "
      "second](emitter_forces:%u:force_vortex_fluctuation_speed) "
      "%s the spin, and its finer layers turn at their own [seeded](emitter_forces:%u:force_vortex_fluctuation_seed) "
      "speeds, so the bunching keeps shifting without ever repeating.",
      std::fabs(speed), k, speed > 0.0f ? "with" : "against", k);
  // Half the angle, in radians, by which the main lobe pattern shifts in one update. Averaging a
  // sine wave over that shift shrinks it by sin(b) / b, so a result under 0.5 means more than half
  // the contrast is lost. At 5 revolutions per second and 16 ms, 8 lobes give b of about 2.01 and
  // a factor of 0.45, which triggers the hint; 4 lobes give 0.84 and do not.
  float b = float(lobes) * 3.1415927f * std::fabs(speed) * update_period * 0.001f;
  // The lower limit on b is tested first, which keeps the division away from zero for very slow
  // patterns. Those barely move between updates, so there is no blur to report.
  if (b > 0.0001f && std::fabs(std::sin(b) / b) < 0.5f)
    out->AppendLine(
        "  * The pattern turns so fast that between updates it mostly blurs into an even spin. Slow the [fluctuation "
        "speed](emitter_forces:%u:force_vortex_fluctuation_speed) or use fewer "
        "[lobes](emitter_forces:%u:force_vortex_fluctuation_lobes) to see the bunching.",
        k, k);
}

// Fills the shared section stream and flushes it under a heading three times. Each flush has to
// follow its own text directly, or that text would end up under the next heading. The first
// enabled Noise force decides which of the first two parts is written, and AppendForces then
// covers the whole list.
void AppendNoiseAndForces(const InsightsContext &context, InsightSections &sections, const EmitterView &v) {
  emb_stream *section = &sections.section;
  int noise = FindEnabledNoiseForce(v);
  uint32_t i = noise < 0 ? 0 : uint32_t(noise);
  // Without an enabled Noise force a is 0, which fails both tests below, so the placeholder index
  // 0 never reaches a link. Algorithm 1 leads to motion randomness and 2 or more to particle
  // noise, so at most one of the two is written.
  uint32_t a = noise < 0 ? 0 : v.props->forces[i].noise_algorithm;
  // The two flags count only for line and path emitters. When either applies, the particle noise
  // text is left out, but motion randomness and forces are still described.
  bool traverses =
      TypeIn(v.type, {embEmissionType_line, embEmissionType_path}) &&
      (v.EmitterFlag(embEmitterFlag_edge_traversal) || v.EmitterFlag(embEmitterFlag_use_path_as_trajectory));
  if (a >= 2 && !traverses && GraphIsActive(v.Graph(embEmitterGraph_overtime_velocity_turbulance)))
    AppendNoise(section, v, i, a);
  sections.FlushSubsection("### Particle Noise");
  if (a == 1 && GraphIsActive(v.Graph(embEmitterGraph_overtime_motion_randomness)))
    AppendMotionRandomness(section, v, i);
  sections.FlushSubsection("### Particle Motion Randomness");
  AppendForces(context, section, v);
  sections.FlushSubsection("### Forces");
}

}  // namespace emb_editor
