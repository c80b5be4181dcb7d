// Insights of a particle emitter's behaviour over time: lifetime, spawn rate,
// size, movement, weight, spin and colour. Noise, motion randomness and forces
// are written between weight and spin by AppendNoiseAndForces.
#include <algorithm>
#include <cmath>

#include "insights/insights_internal.h"
#include "library/properties_internal.h"

namespace emb_editor {

namespace {

// Both parts must hold: a line or path emitter without the flag, or the flag on another emission
// type, gives false. AppendMovement and AppendWeight both ask here, so their sentences on drag,
// launch speed and fall speed agree on which emitters carry speed from frame to frame.
bool InTrajectoryState(const EmitterView &v) {
  return TypeIn(v.type, {embEmissionType_line, embEmissionType_path}) &&
         v.EmitterFlag(embEmitterFlag_use_path_as_trajectory);
}

// Writes up to two lines, one for the base graph and one for the variation graph, each in the form
// that suits its graph. A base life held at 2500 with a variation held at 300 gives "2500
// milliseconds" and "up to 300 milliseconds".
void AppendLifetime(emb_stream *out, const EmitterView &v) {
  const emb_graph *base = v.Graph(embEmitterGraph_base_life);
  const emb_graph *variation = v.Graph(embEmitterGraph_variation_life);
  // A varying graph is handled first because the later form prints only GraphFirstValue, which
  // describes the whole graph only when it holds one value. A base life constant at 1000 gets no
  // line.
  if (GraphVaries(base))
    out->AppendLine(
        "  * The [base lifetime](base_lifetime) of the particles spawned by this emitter changes over the lifetime of "
        "the effect.");
  else if (!GraphIsConstantAt(base, 1000.0f))
    out->AppendLine(
        "  * Particles that are spawned by this emitter will expire after %.0f milliseconds as set on the [base "
        "life](base_lifetime) graph.",
        GraphFirstValue(base));
  // Tested apart from the base life, so the variation is still reported when the base stayed
  // silent at 1000.
  if (GraphVaries(variation))
    out->AppendLine(
        "  * The lifetime of the particles also varies by an amount that changes over the lifetime of the emitter, set "
        "on the [variation life](variation_life) graph.");
  else if (GraphIsActive(variation))
    out->AppendLine(
        "  * The lifetime of the particles varies by up to %.0f milliseconds as set on the [variation "
        "life](variation_life) graph.",
        GraphFirstValue(variation));
}

// Describes the base rate in one of several forms, then adds lines for the variation and for
// spawning by distance travelled. The forms are tested in order and the first match wins, so
// moving a general test above a narrow one would hide the narrow one.
void AppendSpawnRate(emb_stream *out, const EmitterView &v) {
  // A single-shot emitter gets this one line only. The return also skips the spawn-distance lines
  // below.
  if (v.Flag(embPropertyFlag_single)) {
    out->AppendLine(
        "  * This emitter is set to [spawn](single) all of its particles in one go as specified under spawn options.");
    return;
  }
  const emb_graph *base = v.Graph(embEmitterGraph_base_amount);
  const emb_graph *variation = v.Graph(embEmitterGraph_variation_amount);
  // Spawning ends when the last values of both graphs add up to nothing. A base going from 50 at 0
  // ms to 0 at 2000 ms, with a variation ending at 0, is finite. If that variation ended at 5, the
  // sum would be 5 and the base would be reported as merely changing.
  bool finite = GraphLastValue(base) + GraphLastValue(variation) <= 0.0f;
  // The finite sentence takes the starting rate from the first value and the stopping time from
  // the last node, so the example above reads 50 particles per second, stopping after 2000
  // milliseconds. In the last form of this chain, a steady rate of 1 gets no line.
  if (finite && GraphVaries(base))
    out->AppendLine(
        "  * This is a finite emitter, meaning that it will spawn particles for a time before stopping. This is set on "
        "the [base spawn rate](base_amount) and [spawn rate variation](variation_amount) graphs. When the emitter is "
        "first created it will spawn %.0f particles per second and then after %.0f milliseconds it will stop.",
        GraphFirstValue(base), GraphLastTime(base));
  else if (finite)
    out->AppendLine("  * The [spawn rate](base_amount) is 0 so this emitter doesn't spawn any particles over time.");
  else if (GraphVaries(base))
    out->AppendLine("  * The [spawn rate](base_amount) of the emitter changes over its lifetime.");
  else if (!GraphIsConstantAt(base, 1.0f))
    out->AppendLine(
        "  * This emitter will continuously spawn particles at a rate of %.0f particles per second as set on the "
        "[spawn rate](base_amount) graph.",
        GraphFirstValue(base));
  if (GraphIsActive(variation)) out->AppendLine("  * The spawn rate will also [vary](variation_amount).");
  // Without properties the spacing is 0, which also keeps the block below from reading v.props
  // when it is null.
  float spacing = v.props ? v.props->spawn_distance_spacing : 0.0f;
  if (spacing > 0.0f) {
    out->AppendLine(
        "  * A further particle is spawned every %.3f units the emitter travels, set with [spawn distance "
        "spacing](spawn_distance_spacing), so trails stay evenly filled however fast the emitter moves.",
        spacing);
    float rate = v.props->spawn_distance_max_rate;
    // The product is the speed at which the cap is reached: particles per second times units per
    // particle. A limit of 30 with a spacing of 0.5 gives 15.00 units per second. A limit of 0 or
    // less counts as no limit and gets no line.
    if (rate > 0.0f)
      out->AppendLine(
          "  * Those extra particles are [limited](spawn_distance_max_rate) to %.1f per second, so above %.2f units "
          "per "
          "second the trail starts to thin out.",
          rate, rate * spacing);
  }
}

// With the uniform flag the width graph stands for both sides and the height graph is never read.
// Without it, each side gets its own base line and its own variation line.
void AppendBaseSize(emb_stream *out, const EmitterView &v) {
  const emb_graph *width = v.Graph(embEmitterGraph_base_width);
  const emb_graph *height = v.Graph(embEmitterGraph_base_height);
  if (v.EmitterFlag(embEmitterFlag_base_uniform_size)) {
    if (GraphVaries(width))
      out->AppendLine("  * The [base size](base_size) of the particles changes over the lifetime of the emitter.");
    else if (!GraphIsConstantAt(width, 0.1f))
      out->AppendLine("  * The [base size](base_size) of the particles is %.2f.", GraphFirstValue(width));
    if (GraphIsActive(v.Graph(embEmitterGraph_variation_width)))
      out->AppendLine("  * The size varies based on the [size variation](variation_size) graph.");
    // Leaving here keeps the separate width and height lines out of a uniform emitter's text.
    return;
  }
  // After this line both sides are always stated, even at 0.1, the value the uniform branch passes
  // over in silence, since the reader has just been told that they differ.
  out->AppendLine(
      "  * The [base size](base_size) of the particles is not uniform so the width and height can be independently "
      "changed.");
  if (GraphVaries(width))
    out->AppendLine("  * The [base width](base_size) of the particles changes over the lifetime of the emitter.");
  else
    out->AppendLine("  * The [base width](base_size) of the particles is %.2f.", GraphFirstValue(width));
  if (GraphVaries(height))
    out->AppendLine("  * The [base height](base_size) of the particles changes over the lifetime of the emitter.");
  else
    out->AppendLine("  * The [base height](base_size) of the particles is %.2f.", GraphFirstValue(height));
  if (GraphIsActive(v.Graph(embEmitterGraph_variation_width)))
    out->AppendLine("  * The [width varies](variation_size) per particle.");
  if (GraphIsActive(v.Graph(embEmitterGraph_variation_height)))
    out->AppendLine("  * The [height varies](variation_size) per particle.");
}

// The graphs here are multiples of the base size, so a constant 1 changes nothing and gets no
// line. The output joins that of AppendBaseSize under one heading.
void AppendSizeOvertime(emb_stream *out, const EmitterView &v) {
  const emb_graph *width = v.Graph(embEmitterGraph_overtime_width);
  const emb_graph *height = v.Graph(embEmitterGraph_overtime_height);
  // Handed to DescribeGraphShape, whose result is printed through %s. It is declared at function
  // level so that it outlives the AppendLine call that reads the text.
  emb_str256 shape;
  if (v.EmitterFlag(embEmitterFlag_lifetime_uniform_size)) {
    // Tested before GraphVaries, so that a graph passing both tests gets the more exact pulsating
    // sentence.
    if (GraphOscillates(width))
      out->AppendLine(
          "  * The [size over the lifetime](overtime_size) of the particles is set to oscillate which can give it a "
          "pulsating effect.");
    else if (GraphVaries(width))
      out->AppendLine(
          "  * The [size over the lifetime](overtime_size) of the particles is scaled by a value that %s, as a "
          "multiple of the base size.",
          DescribeGraphShape(&shape, width, "", 1.0f));
    else if (!GraphIsConstantAt(width, 1.0f))
      out->AppendLine(
          "  * The [size over the lifetime](overtime_size) of the particles is held at %.2f times the base size.",
          GraphFirstValue(width));
  } else {
    out->AppendLine(
        "  * The [size over the lifetime](overtime_size) of the particles is not uniform so their width and height "
        "can be independently changed.");
    if (GraphVaries(width))
      out->AppendLine("  * The width of the particle changes over its lifetime.");
    else if (!GraphIsConstantAt(width, 1.0f))
      out->AppendLine("  * The width of the particle is held at %.2f times its base width.", GraphFirstValue(width));
    if (GraphVaries(height))
      out->AppendLine("  * The height of the particle changes over its lifetime.");
    else if (!GraphIsConstantAt(height, 1.0f))
      out->AppendLine("  * The height of the particle is held at %.2f times its base height.", GraphFirstValue(height));
  }
  // Stretch follows speed, so an active stretch graph alone says nothing; the velocity graph must
  // be active too. This holds for uniform and separate sizes alike.
  if (GraphIsActive(v.Graph(embEmitterGraph_overtime_velocity)) &&
      GraphIsActive(v.Graph(embEmitterGraph_overtime_stretch)))
    out->AppendLine(
        "  * The particles will [stretch](overtime_stretch) along their velocity vector based on the speed that "
        "they're travelling each frame.");
}

// Reports the acceleration first, then drag, launch speed, drag variation and the velocity
// adjuster. A trajectory emitter gets only the first two, because the rest act on a speed that it
// does not carry over.
void AppendMovement(emb_stream *out, const EmitterView &v) {
  const emb_graph *velocity = v.Graph(embEmitterGraph_overtime_velocity);
  bool trajectory = InTrajectoryState(v);
  float drag = v.props ? v.props->drag_half_life : 0.0f;
  float impulse = v.props ? v.props->spawn_impulse : 0.0f;
  float impulse_variation = v.props ? v.props->spawn_impulse_variation : 0.0f;
  bool speed = GraphIsActive(velocity);
  // Without an active velocity graph there is something to say only when particles are launched
  // with an impulse off a trajectory. Returning here also drops the drag and adjuster lines, so a
  // motionless emitter gets no movement text at all.
  if (!speed && (trajectory || (impulse <= 0.0f && impulse_variation <= 0.0f))) return;
  emb_str256 shape;
  // Getting here without speed means that the early return was passed, so an impulse or its
  // variation is above 0 and "launched" is true.
  if (!speed)
    out->AppendLine(
        "  * There's no [acceleration](overtime_velocity), so the particles only move with the speed they're launched "
        "at.");
  else if (GraphVaries(velocity))
    out->AppendLine(
        "  * The particles are pushed along their emission direction with an [acceleration](overtime_velocity) that "
        "%s over their lifetime.",
        DescribeGraphShape(&shape, velocity, " units per second", 1.0f));
  else
    out->AppendLine(
        "  * The particles are pushed along their emission direction with an [acceleration](overtime_velocity) of "
        "%.2f %s per second, held steady for their whole life.",
        GraphFirstValue(velocity), "units");
  // Despite its name, drag_half_life is used as a rate: speed settles where acceleration equals
  // drag times speed, hence the division, and 0.693 (ln 2) over the rate is the halving time. An
  // acceleration of 10 with a drag of 0.5 gives a top speed of 20.00 and a halving every 1.386
  // seconds. The test for more than 0 also guards both divisions.
  if (drag > 0.0f) {
    // The value is still shown for a trajectory, but without a top speed or halving time, since
    // neither applies there.
    if (trajectory)
      out->AppendLine(
          "  * This emitter has a [drag](drag_half_life) value of %.3f saved on it but drag does nothing here, which "
          "is why the property is hidden. Using the path or line as a trajectory places the particles along it fresh "
          "every frame rather than carrying their speed over from the last one, so there's no speed for drag to slow "
          "down. The value is kept in case you switch back to a movement type that uses it.",
          drag);
    else
      out->AppendLine(
          "  * The particles have [drag](drag_half_life) of %.3f, which is the friction pushing back against the "
          "acceleration above. The two balance out at a top speed of %.2f %s per second, and once nothing is pushing "
          "any more the particles halve their speed every %.3f seconds until they stop. Set drag to 0 and they never "
          "stop gaining speed.",
          drag, GraphFirstValue(velocity) / drag, "units", 0.693f / drag);
  }
  // Everything below describes speed that lasts from one frame to the next, which trajectory
  // emitters do not have.
  if (trajectory) return;
  // The variation goes both ways, and the lower end is held at 0 so that no negative launch speed
  // is printed. An impulse of 2 with a variation of 5 reads "0.00 to 7.00".
  if (impulse > 0.0f || impulse_variation > 0.0f)
    out->AppendLine(
        "  * Each particle is launched with a [spawn impulse](spawn_impulse) of %.2f to %.2f %s per second along its "
        "emission direction, so it starts at speed instead of building up to it.",
        std::max(impulse - impulse_variation, 0.0f), impulse + impulse_variation, "units");
  // Unlike the impulse, this variation only adds: a drag of 0.5 with a variation of 0.25 gives
  // 0.500 to 0.750. It is reported even when the drag itself is 0, as the range then starts there.
  if (v.props && v.props->drag_variation > 0.0f)
    out->AppendLine(
        "  * [Drag varies](drag_variation) per particle between %.3f and %.3f, so some particles are heavier through "
        "the air than others.",
        drag, drag + v.props->drag_variation);
  const emb_graph *adjuster = v.Graph(embEmitterGraph_overtime_velocity_adjuster);
  // A multiplier held at 1 has no effect and gets no line. Other constants are called a fixed
  // amount, without the number.
  if (!GraphIsConstantAt(adjuster, 1.0f))
    out->AppendLine(
        "  * The [velocity adjuster](overtime_velocity_adjuster) multiplies the speed of every particle by %s. Unlike "
        "the other overtime graphs it's timed by the age of the emitter, not each particle, so it speeds up or slows "
        "down every particle in the emitter together.",
        GraphVaries(adjuster) ? "a value that changes over time" : "a fixed amount");
}

// Weight is the base plus its variation, scaled by the overtime graph. If the overtime graph is
// inactive, or both of the others are, no weight acts and nothing is written.
void AppendWeight(emb_stream *out, const EmitterView &v) {
  const emb_graph *base = v.Graph(embEmitterGraph_base_weight);
  const emb_graph *variation = v.Graph(embEmitterGraph_variation_weight);
  const emb_graph *overtime = v.Graph(embEmitterGraph_overtime_weight);
  if (!GraphIsActive(overtime) || (!GraphIsActive(base) && !GraphIsActive(variation))) return;
  emb_str256 shape;
  // The sign becomes a word and the number is printed without it: -3 reads "up" and 3.00. An
  // inactive base adds no line, so an emitter with only a variation starts with the next block.
  if (GraphVaries(base))
    out->AppendLine("  * The particles have a [base weight](base_weight) that %s over the lifetime of the emitter.",
                    DescribeGraphShape(&shape, base, " units per second", 1.0f));
  else if (GraphIsActive(base))
    out->AppendLine("  * The particles are pulled %s by a [base weight](base_weight) of %.2f %s per second.",
                    GraphFirstValue(base) > 0.0f ? "down" : "up", std::fabs(GraphFirstValue(base)), "units");
  if (GraphVaries(variation))
    out->AppendLine(
        "  * The particles have a [weight variation](variation_weight) that %s over the lifetime of the emitter.",
        DescribeGraphShape(&shape, variation, " units per second", 1.0f));
  else if (GraphIsActive(variation))
    out->AppendLine("  * The particles [vary their weight](variation_weight) by %.2f %s per second.",
                    GraphFirstValue(variation), "units");
  // A straight rise from 0 to 1 is passed over as the ordinary shape; other shapes are described,
  // or given as a number when constant.
  if (!GraphIsLineBetween(overtime, 0.0f, 1.0f)) {
    if (GraphVaries(overtime))
      out->AppendLine(
          "  * The weight is [scaled](overtime_weight) over the lifetime of the particles by a value that %s.",
          DescribeGraphShape(&shape, overtime, "", 1.0f));
    else
      out->AppendLine("  * The weight is [scaled](overtime_weight) by %.2f for the whole lifetime of the particles.",
                      GraphFirstValue(overtime));
  }
  // The closing note on fall speed needs a base weight to compute with, so an emitter with only a
  // variation stops here, as does one on a trajectory.
  if (InTrajectoryState(v) || !GraphIsActive(base)) return;
  float drag = v.props ? v.props->drag_half_life : 0.0f;
  // The same balance as in AppendMovement, with weight as the push: a base weight of 9 or -9 with
  // a drag of 3 gives a fall speed of 3.00. Without drag there is no such limit, and the other
  // branch avoids dividing by 0.
  if (drag > 0.0f)
    out->AppendLine(
        "  * Weight is gravity here, so the particles start with no fall speed and pick it up. [Drag](drag_half_life) "
        "holds them at a fall speed of %.2f %s per second.",
        std::fabs(GraphFirstValue(base)) / drag, "units");
  else
    out->AppendLine(
        "  * Weight is gravity here, so the particles start with no fall speed and keep gaining it for their whole "
        "life. Add [drag](drag_half_life) to hold them at a fall speed instead.");
}

// The mode sits in the lowest two bits of the particle flags, so the result is 0 to 3; an emitter
// without particle data counts as 0.
uint32_t Billboarding(const EmitterView &v) { return v.particle ? (v.particle->flags & 3) : 0; }

// The three numbers are graph indices for v.Graph. As with weight, the overtime graph scales the
// rest, so an axis spins only if that graph is active together with the base or the variation.
bool AxisHasSpin(const EmitterView &v, uint32_t base, uint32_t variation, uint32_t overtime) {
  return GraphIsActive(v.Graph(overtime)) && (GraphIsActive(v.Graph(base)) || GraphIsActive(v.Graph(variation)));
}

// Roll applies in every billboarding mode, pitch and yaw only in modes 1 and 3. The function
// writes nothing when no axis that counts is spinning.
void AppendSpin(emb_stream *out, const EmitterView &v) {
  uint32_t billboarding = Billboarding(v);
  bool free = billboarding == 1 || billboarding == 3;
  bool roll = AxisHasSpin(v, embEmitterGraph_base_roll_spin, embEmitterGraph_variation_roll_spin,
                          embEmitterGraph_overtime_roll_spin);
  // Because of the free test, active pitch or yaw graphs in modes 0 and 2 do not count. With no
  // roll either, such an emitter gets no spin text.
  bool other = free && (AxisHasSpin(v, embEmitterGraph_base_pitch_spin, embEmitterGraph_variation_pitch_spin,
                                    embEmitterGraph_overtime_pitch_spin) ||
                        AxisHasSpin(v, embEmitterGraph_base_yaw_spin, embEmitterGraph_variation_yaw_spin,
                                    embEmitterGraph_overtime_yaw_spin));
  if (!roll && !other) return;
  // Called even if only pitch or yaw spins, with an empty axis name for roll; the calls below pass
  // "pitch " and "yaw " with the space that separates them from the next word.
  AppendSpinInsights(out, v.Graph(embEmitterGraph_base_roll_spin), v.Graph(embEmitterGraph_variation_roll_spin),
                     v.Graph(embEmitterGraph_overtime_roll_spin), "");
  if (!free) return;
  // Taken after the roll text and before the other axes, so that the closing note appears only if
  // pitch or yaw added something. Taken any earlier, roll text alone would bring up the note.
  int64_t before = StreamTextLength(out);
  AppendSpinInsights(out, v.Graph(embEmitterGraph_base_pitch_spin), v.Graph(embEmitterGraph_variation_pitch_spin),
                     v.Graph(embEmitterGraph_overtime_pitch_spin), "pitch ");
  AppendSpinInsights(out, v.Graph(embEmitterGraph_base_yaw_spin), v.Graph(embEmitterGraph_variation_yaw_spin),
                     v.Graph(embEmitterGraph_overtime_yaw_spin), "yaw ");
  if (StreamTextLength(out) > before)
    out->AppendLine(
        "  * Because the particles in this emitter are [not set to only face the camera](billboarding), they can be "
        "spun on the pitch and yaw axis as well as the roll axis.");
}

// Mode 0 never gets here, as AppendColor writes no line for it; a number above 3 is shown as
// "Unknown".
const char *ColorInterpolationName(uint32_t mode) {
  switch (mode) {
    case 1: return "OKLCH";
    case 2: return "HSL";
    case 3: return "Linear RGB";
    default: return "Unknown";
  }
}

// Covers the colour ramp, then the hue shift, then the remaining appearance graphs. The three
// parts are independent, so a ramp that gets no line can still be followed by a hue line.
void AppendColor(const InsightsContext &context, emb_stream *out, const EmitterView &v) {
  const emb_graph *rgb[3] = {v.Graph(embEmitterGraph_overtime_red), v.Graph(embEmitterGraph_overtime_green),
                             v.Graph(embEmitterGraph_overtime_blue)};
  // One moving channel is enough: a ramp in which only blue changes is still a colour change.
  bool varies = GraphVaries(rgb[0]) || GraphVaries(rgb[1]) || GraphVaries(rgb[2]);
  if (varies) {
    // The same ramp has two uses: with the flag set a colour is picked from it at spawn, otherwise
    // it is followed over the particle's life.
    if (v.Flag(embPropertyFlag_random_color))
      out->AppendLine(
          "  * The particle picks a [random color](random_color) from the [color ramp](overtime_color) when spawned.");
    else
      out->AppendLine(
          "  * The particle [changes color](overtime_color) over its lifetime according to the [gradient "
          "mapper](overtime_gradient_mapper) graph.");
    // Asked only for a varying ramp, since blending between equal stops would show no difference.
    // The set may be null, and mode 0 is left unmentioned.
    const emb_graph_set *set = emb__get_descriptor_graph_set(v.d);
    if (set && set->color_interpolation_mode != 0)
      out->AppendLine("  * The colours between the ramp's stops are blended in [%s](color_interpolation_mode).",
                      ColorInterpolationName(set->color_interpolation_mode));
  } else if (!GraphIsConstantAt(rgb[0], 1) || !GraphIsConstantAt(rgb[1], 1) || !GraphIsConstantAt(rgb[2], 1)) {
    // Reached when no channel varies and at least one is not constant at 1, so a plain white ramp
    // gets no line.
    out->AppendLine("  * The particle [stays the same color](overtime_color) for the duration of its lifetime.");
  }
  // The hue comes from an optional callback of the context; without it the shift counts as 0 and
  // the line is left out.
  float hue = context.item_hue ? context.item_hue(context.user, v.d) : 0.0f;
  if (hue != 0.0f)
    out->AppendLine(
        "  * The [emitter hue](emitter_hue) is shifted by %.1f degrees, rotating every colour in the ramp around the "
        "colour wheel.",
        hue);
  // Does not depend on the emitter's own hue, so both lines can appear together.
  if (v.Flag(embPropertyFlag_exclude_from_global_hue))
    out->AppendLine(
        "  * The emitter is [excluded from the global hue](exclude_from_global_hue) so hue changes on the effect won't "
        "affect it.");
  AppendAppearanceInsights(out, "particle", v.Graph(embEmitterGraph_overtime_blendfactor),
                           v.Graph(embEmitterGraph_overtime_heat_response), v.Graph(embEmitterGraph_overtime_intensity),
                           v.Graph(embEmitterGraph_overtime_alpha_sharpness),
                           v.Graph(embEmitterGraph_overtime_curved_alpha), "");
}

}  // namespace

// Each helper appends to the shared section, and the flush after it puts that text under its
// heading. A helper moved past its flush would have its lines appear under the next heading. Size
// is the one group here with two helpers before a single flush.
void AppendParticleBehaviour(const InsightsContext &context, InsightSections &sections, const EmitterView &v) {
  emb_stream *section = &sections.section;
  AppendLifetime(section, v);
  sections.FlushSubsection("### Particle Lifetime");
  AppendSpawnRate(section, v);
  sections.FlushSubsection("### Particle Spawn Rate");
  AppendBaseSize(section, v);
  AppendSizeOvertime(section, v);
  sections.FlushSubsection("### Particle Size");
  AppendMovement(section, v);
  sections.FlushSubsection("### Particle Movement");
  AppendWeight(section, v);
  sections.FlushSubsection("### Particle Weight");
  // Takes the sections rather than the stream, and no flush for it follows here. The weight text
  // must already be flushed at this point, or it would mix with what this call writes.
  AppendNoiseAndForces(context, sections, v);
  AppendSpin(section, v);
  sections.FlushSubsection("### Particle Spin");
  AppendColor(context, section, v);
  sections.FlushSubsection("### Particle Color");
}

}  // namespace emb_editor
