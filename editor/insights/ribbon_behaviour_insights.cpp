// Insights of a ribbon emitter's behaviour: lifetime, spawn rate, width, noise,
// lag, colour, UV animation and the changes along its length.
#include "graphs/graphs_internal.h"
#include "insights/insights_internal.h"
#include "library/properties_internal.h"

namespace emb_editor {

namespace {

// Writes the markdown bullets that describe a ribbon emitter's behaviour, one topic per Append
// function, into a single shared section stream. AppendRibbonBehaviour runs each of them and
// flushes the stream under that topic's heading before the next one starts. Most graphs are read
// through G and sorted into three cases: a changing graph gets a sentence about the change, a
// constant one gets its value, and one resting at its neutral value gets no line. That neutral
// value differs per graph, for example 1000 for base lifetime, 1 for scales and 0 for variations.
// The link targets inside the sentences are property keys, which the Insights window looks up when
// they are clicked.
const emb_graph *G(const emb_effect_descriptor *d, uint32_t position) { return DescriptorGraph(d, position); }

// The const_cast only satisfies the root lookup's signature; nothing is modified here. An item
// that is its own root does not count. The test uses the effect that lookup returns, while
// EmitterNoteFlags looks at the direct parent.
bool SpawnsAtUserLocations(const emb_effect_descriptor *d) {
  const emb_effect_descriptor *effect = emb__get_root_effect(const_cast<emb_effect_descriptor *>(d));
  return effect && effect != d && effect->type == embDescriptorType_effect &&
         (effect->effect_flags & embEffectFlag_user_spawn_locations);
}

void AppendLifetime(emb_stream *out, const emb_effect_descriptor *d) {
  const emb_graph *base = G(d, embRibbonGraph_base_life), *variation = G(d, embRibbonGraph_variation_life);
  // A base lifetime constant at 1000 is passed over in silence; one constant at 2500 is written as
  // "expire after 2500 milliseconds".
  if (GraphVaries(base))
    out->AppendLine(
        "  * The [base lifetime](r_base_lifetime) of the ribbons spawned by this emitter changes over the lifetime of "
        "the effect.");
  else if (!GraphIsConstantAt(base, 1000.0f))
    out->AppendLine(
        "  * Ribbons spawned by this emitter will expire after %.0f milliseconds as set on the [base "
        "life](r_base_lifetime) graph.",
        GraphFirstValue(base));
  // Judged apart from the base graph, so the section can hold no line, either one, or both.
  if (GraphVaries(variation))
    out->AppendLine(
        "  * The lifetime of the ribbons also varies by an amount that changes over the lifetime of the emitter, set "
        "on "
        "the [variation life](r_variation_life) graph.");
  else if (GraphIsActive(variation))
    out->AppendLine(
        "  * The lifetime of the ribbons varies by up to %.0f milliseconds as set on the [variation "
        "life](r_variation_life) graph.",
        GraphFirstValue(variation));
}

void AppendSpawnRate(emb_stream *out, const emb_effect_descriptor *d) {
  // A single emitter releases its ribbons in one go, so the rate and its variation are not
  // described at all.
  if (d->property_flags & embPropertyFlag_single) {
    out->AppendLine(
        "  * This emitter is set to [spawn](r_single) all of its ribbons in one go as specified under spawn options.");
    return;
  }
  const emb_graph *base = G(d, embRibbonGraph_base_amount);
  // A constant rate of 1 gets no line, while a constant 20 is written as "20 ribbons per second".
  if (GraphVaries(base))
    out->AppendLine("  * The [spawn rate](r_base_amount) of the ribbon emitter changes over its lifetime.");
  else if (!GraphIsConstantAt(base, 1.0f))
    out->AppendLine(
        "  * This emitter will continuously spawn ribbons at a rate of %.0f ribbons per second as set on the [spawn "
        "rate](r_base_amount) graph.",
        GraphFirstValue(base));
  if (GraphIsActive(G(d, embRibbonGraph_variation_amount)))
    out->AppendLine("  * The spawn rate will also [vary](r_variation_amount).");
}

void AppendWidth(emb_stream *out, const emb_effect_descriptor *d) {
  // Backing storage for the text from DescribeGraphShape, which has to stay alive until AppendLine
  // has formatted it.
  emb_str256 shape;
  const emb_graph *base = G(d, embRibbonGraph_base_width);
  // A constant 0.2 is passed over; a constant 0.35 is written as 0.35.
  if (GraphVaries(base))
    out->AppendLine(
        "  * The [base width](r_base_ribbon_width) of the ribbon changes over the lifetime of the emitter.");
  else if (!GraphIsConstantAt(base, 0.2f))
    out->AppendLine("  * The [base width](r_base_ribbon_width) of the ribbon is %.2f.", GraphFirstValue(base));
  if (GraphIsActive(G(d, embRibbonGraph_variation_width)))
    out->AppendLine(
        "  * The [width variation](r_variation_ribbon_width) is used so each ribbon's base width varies on spawn.");
  // This graph and the overall scale below are multipliers, so 1 is neutral: a width graph
  // constant at 0.5 is described as holding the ribbon at 0.50 times its base width.
  const emb_graph *overtime = G(d, embRibbonGraph_overtime_width);
  if (GraphVaries(overtime))
    out->AppendLine(
        "  * The [width overtime](r_overtime_width) graph scales the ribbon width over the lifetime of each ribbon.");
  else if (!GraphIsConstantAt(overtime, 1.0f))
    out->AppendLine("  * The [width overtime](r_overtime_width) holds the ribbon at %.2f times its base width.",
                    GraphFirstValue(overtime));
  const emb_graph *scale = G(d, embRibbonGraph_overtime_overall_scale);
  if (GraphVaries(scale))
    out->AppendLine(
        "  * The [overall ribbon scale](r_overtime_ribbon_scale) %s over the ribbon's lifetime, as a multiple of its "
        "size.",
        DescribeGraphShape(&shape, scale, "", 1.0f));
  else if (!GraphIsConstantAt(scale, 1.0f))
    out->AppendLine("  * The [overall ribbon scale](r_overtime_ribbon_scale) holds the ribbon at %.2f times its size.",
                    GraphFirstValue(scale));
  // Only a change along the length is mentioned; a constant graph gets no line here, whatever its
  // value.
  if (GraphVaries(G(d, embRibbonGraph_overlength_width)))
    out->AppendLine(
        "  * The [width over length](r_width_overlength) graph changes the ribbon's width along its length, allowing "
        "tapered or bulging ribbon shapes.");
}

void AppendNoise(emb_stream *out, const emb_effect_descriptor *d) {
  const emb_ribbon_properties *p = emb__get_ribbon_properties(d);
  // The properties pointer is dereferenced further down without another check, so a null one has
  // to leave here.
  if (!(d->ribbon_flags & embRibbonFlag_ribbon_noise) || !p) return;
  const emb_graph *amount_graph = G(d, embRibbonGraph_overtime_noise_amount);
  bool amount_varies = GraphVaries(amount_graph);
  // A changing graph is reported by its peak, which keeps the "up to" wording true. A graph going
  // 0, 3, 1 gives 3.00; its first value would give 0 and wrongly end in the branch below.
  float amount = amount_varies ? emb__get_graph_max_value(amount_graph) : GraphFirstValue(amount_graph);
  // With no displacement the remaining settings have no visible result, so this one line replaces
  // all the other noise lines.
  if (amount <= 0.0f) {
    out->AppendLine(
        "  * [Noise](r_noise_enable) is enabled but the [noise amount](r_overtime_noise_amount) is 0, so nothing moves "
        "yet and it costs nothing.");
    return;
  }
  // Only algorithm 4 is described as value noise; each other number is worded as simplex.
  bool value = p->ribbon_noise_algorithm == 4;
  out->AppendLine(
      "  * The ribbon is displaced from its path by [%s noise](r_noise_algorithm) by up to [%.2f "
      "units](r_overtime_noise_amount)%s.",
      value ? "value" : "simplex", amount, amount_varies ? ", changing over the ribbon's lifetime" : "");
  if (value)
    out->AppendLine(
        "  * Value noise stalls each time it crosses a cell boundary, so the ribbon steps between fixed poses rather "
        "than flowing. Switch to simplex for fluid motion.");
  // An exact comparison works because 4 is exactly representable as a float; even a slightly
  // different frequency gets the line.
  if (p->ribbon_noise_frequency != 4.0f)
    out->AppendLine(
        "  * The [noise frequency](r_noise_frequency) of %.2f sets how many noise cells the ribbon spans, so how "
        "tightly the wobble is packed along its length.",
        p->ribbon_noise_frequency);
  // The sentence sets two numbers against each other, the octaves and then the ribbon's segment
  // count, so the arguments must keep that order.
  if (p->ribbon_noise_octaves > 1)
    out->AppendLine(
        "  * [%u octaves](r_noise_octaves) layer finer copies of the noise on top of the main shape for extra detail. "
        "High frequencies with several octaves can ask for more detail than %u segments can draw, which shows up as "
        "jitter.",
        p->ribbon_noise_octaves, p->ribbon_segment_count);
  // Kept in a variable because it also decides below whether the noise counts as moving. A scroll
  // graph constant at any value does not count as scrolling.
  bool scrolls = GraphVaries(G(d, embRibbonGraph_overtime_noise_scroll));
  if (scrolls)
    out->AppendLine(
        "  * The [noise scroll](r_overtime_noise_scroll) slides the pattern along the ribbon over its lifetime, "
        "sending "
        "a travelling wave down it.");
  float speed = p->ribbon_noise_speed;
  // Speed and scroll are weighed together. A speed of 2.5 gets its own line and a speed of 1 gets
  // none; speed 0 with a changing scroll adds nothing more, and speed 0 without one is reported as
  // a fixed shape.
  if (speed != 0.0f || scrolls) {
    // The inner test stays nested so that a speed of 1, or scroll alone, cannot fall through to
    // the fixed-shape line.
    if (speed != 0.0f && speed != 1.0f)
      out->AppendLine(
          "  * A [noise speed](r_noise_speed) of %.2f sets how far the ribbon moves through the noise field over its "
          "lifetime, so how fast the shape churns in place.",
          speed);
  } else {
    out->AppendLine(
        "  * There's no [noise speed](r_noise_speed) or [noise scroll](r_overtime_noise_scroll), so the noise holds a "
        "fixed shape rather than moving.");
  }
  // A lock rate of 0 or below gets no line.
  if (p->ribbon_noise_lock_rate > 0.0f)
    out->AppendLine(
        "  * The [lock rate](r_noise_lock_rate) of %.2f snaps the noise between discrete poses instead of moving "
        "smoothly, which reads more like lightning than seaweed.",
        p->ribbon_noise_lock_rate);
  // Three outcomes: 0 is explained as identical movement, 8 is passed over, and another value such
  // as 3 is printed as 3.00.
  float phase = p->ribbon_noise_phase_range;
  if (phase == 0.0f)
    out->AppendLine(
        "  * The [phase range](r_noise_phase_range) is 0 so every ribbon from this emitter moves identically, which "
        "suits a bolt built from several overlapping ribbons.");
  else if (phase != 8.0f)
    out->AppendLine(
        "  * The [phase range](r_noise_phase_range) of %.2f sets how far apart in the noise field each ribbon from "
        "this "
        "emitter sits.",
        phase);
  if (!GraphIsLineBetween(G(d, embRibbonGraph_overlength_noise_envelope), 0.0f, 0.0f))
    out->AppendLine(
        "  * The [noise envelope](r_overlength_noise_envelope) has been reshaped, changing how the noise is spread "
        "along the ribbon. Wherever it drops to 0 the ribbon is pinned and reads as attached.");
}

void AppendLag(emb_stream *out, const emb_effect_descriptor *d) {
  if (!(d->ribbon_flags & embRibbonFlag_ribbon_lag)) return;
  // The two conditions that cancel lag are tested before anything describes it. Each writes its
  // reason and returns, so the lag time and graphs are described only for a ribbon that can
  // actually trail. If both apply, only this first reason is given.
  if (!(d->property_flags & embPropertyFlag_relative_position)) {
    out->AppendLine(
        "  * [Lag](r_lag_enable) is checked but does nothing because the ribbon isn't set to [relative "
        "position](r_relative_position). A ribbon in world space is left where it spawned, so there's nothing to trail "
        "behind the emitter.");
    return;
  }
  if (SpawnsAtUserLocations(d)) {
    out->AppendLine(
        "  * [Lag](r_lag_enable) is checked but is ignored because the effect spawns at user locations, where ribbons "
        "stay anchored where they spawned.");
    return;
  }
  const emb_ribbon_properties *p = emb__get_ribbon_properties(d);
  out->AppendLine(
      "  * The ribbon [trails behind the emitter](r_lag_enable) as it moves, with its tail reaching up to [%.0f "
      "milliseconds](r_lag_time) back through where the emitter has been.",
      p ? p->ribbon_lag_time : 0.0f);
  const emb_graph *amount = G(d, embRibbonGraph_overtime_lag_amount);
  emb_str256 shape;
  // A constant amount other than 0 gets no line of its own, since the sentence above already says
  // that the ribbon trails.
  if (GraphVaries(amount))
    out->AppendLine(
        "  * The [lag amount](r_overtime_lag_amount) %s over the ribbon's lifetime, so it can snap into place on spawn "
        "and go slack later or the other way round.",
        DescribeGraphShape(&shape, amount, "", 1.0f));
  else if (!GraphIsActive(amount))
    out->AppendLine(
        "  * The [lag amount](r_overtime_lag_amount) is 0, so the ribbon stays locked to the emitter until you raise "
        "it.");
  // A straight line from 0 to 1 is the profile that goes unmentioned. This check runs even when
  // the lag amount is 0.
  if (!GraphIsLineBetween(G(d, embRibbonGraph_overlength_lag_profile), 0.0f, 1.0f))
    out->AppendLine(
        "  * The [lag profile](r_overlength_lag_profile) has been reshaped, changing which parts of the ribbon stay "
        "anchored to the emitter and which fall furthest behind.");
}

void AppendColor(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *d) {
  const emb_graph *rgb[3] = {G(d, embRibbonGraph_overtime_red), G(d, embRibbonGraph_overtime_green),
                             G(d, embRibbonGraph_overtime_blue)};
  // One changing channel is enough to treat the colour as a ramp. The random colour flag matters
  // only inside this branch, so with three constant channels it is not mentioned.
  if (GraphVaries(rgb[0]) || GraphVaries(rgb[1]) || GraphVaries(rgb[2])) {
    if (d->property_flags & embPropertyFlag_random_color)
      out->AppendLine(
          "  * The ribbon picks a [random color](r_random_color) from the [color ramp](r_overtime_color) when "
          "spawned.");
    else
      out->AppendLine(
          "  * The ribbon [changes color](r_overtime_color) over its lifetime according to the [gradient "
          "mapper](r_overtime_gradient_mapper) graph.");
  } else if (!GraphIsConstantAt(rgb[0], 1) || !GraphIsConstantAt(rgb[1], 1) || !GraphIsConstantAt(rgb[2], 1)) {
    // Reached only when no channel changes and at least one is not 1. Red 1, green 0.5, blue 1
    // gets this line; all three at 1 get none.
    out->AppendLine("  * The ribbon [stays the same color](r_overtime_color) for the duration of its lifetime.");
  }
  // The callback is optional, and without it the hue reads as 0 and no line is written. In the
  // Insights window it is RecordHue, which reads the item's edit record.
  float hue = context.item_hue ? context.item_hue(context.user, d) : 0.0f;
  if (hue != 0.0f)
    out->AppendLine(
        "  * The [emitter hue](r_emitter_hue) is shifted by %.1f degrees, rotating every colour in the ramp around the "
        "colour wheel.",
        hue);
  if (d->property_flags & embPropertyFlag_exclude_from_global_hue)
    out->AppendLine(
        "  * The ribbon is [excluded from the global hue](r_exclude_from_global_hue) so hue changes on the effect "
        "won't "
        "affect it.");
  // The five graphs share one type, so swapping two of them would still compile and attach the
  // wrong sentences: blend factor, heat response, intensity, alpha sharpness, curved alpha.
  AppendAppearanceInsights(out, "ribbon", G(d, embRibbonGraph_overtime_blendfactor),
                           G(d, embRibbonGraph_overtime_heat_response), G(d, embRibbonGraph_overtime_intensity),
                           G(d, embRibbonGraph_overtime_alpha_sharpness), G(d, embRibbonGraph_overtime_curved_alpha),
                           "r_");
}

void AppendUvAnimation(emb_stream *out, const emb_effect_descriptor *d) {
  const emb_graph *offset = G(d, embRibbonGraph_overtime_uv_offset_y);
  // An offset is neutral at 0, hence the activity test for the constant case; a constant 0.25 is
  // written as a fixed offset of 0.25.
  if (GraphVaries(offset))
    out->AppendLine(
        "  * The ribbon scrolls its texture along the length of the ribbon using the [UV offset "
        "y](r_overtime_uv_offset_y) graph.");
  else if (GraphIsActive(offset))
    out->AppendLine(
        "  * The ribbon's texture is shifted along its length by a fixed [UV offset y](r_overtime_uv_offset_y) of "
        "%.2f.",
        GraphFirstValue(offset));
  const emb_graph *scale = G(d, embRibbonGraph_overtime_uv_scale_y);
  // A repeat count is neutral at 1 rather than 0, so this needs the constant comparison where the
  // offset above uses the activity test.
  if (GraphVaries(scale))
    out->AppendLine(
        "  * The [UV scale y](r_overtime_uv_scale_y) changes how many times the texture repeats along the ribbon over "
        "its lifetime.");
  else if (!GraphIsConstantAt(scale, 1.0f))
    out->AppendLine(
        "  * The [UV scale y](r_overtime_uv_scale_y) of %.2f changes how many times the texture repeats along the "
        "ribbon, where 1 stretches it over the whole length.",
        GraphFirstValue(scale));
}

void AppendOverLength(emb_stream *out, const emb_effect_descriptor *d) {
  // One test covers both a changing graph and one held at another value: constant 0.5 and a fade
  // from 1 to 0 give the same sentence, which therefore quotes no number. The next two graphs work
  // the same way.
  if (!GraphIsConstantAt(G(d, embRibbonGraph_overlength_intensity), 1.0f))
    out->AppendLine(
        "  * The [intensity over length](r_overlength_intensity) graph scales the ribbon's intensity along its length "
        "so the ribbon can fade in or out from one end to the other.");
  if (!GraphIsConstantAt(G(d, embRibbonGraph_overlength_alpha_sharpness), 1.0f))
    out->AppendLine(
        "  * The [alpha sharpness over length](r_overlength_alpha_sharpness) graph changes the alpha sharpness along "
        "the ribbon's length.");
  if (!GraphIsConstantAt(G(d, embRibbonGraph_overlength_curved_alpha), 1.0f))
    out->AppendLine(
        "  * The [curved alpha over length](r_overlength_curved_alpha) graph changes the curved alpha along the "
        "ribbon's length.");
  // The neutral shape here is the straight line from 0 to 1, under which each point along the
  // ribbon maps to its own position; a constant 1 would count as a remap.
  if (!GraphIsLineBetween(G(d, embRibbonGraph_overlength_gradient_map), 0.0f, 1.0f))
    out->AppendLine(
        "  * The [gradient map over length](r_overlength_gradient_map) graph remaps the ribbon's color along its "
        "length.");
  const emb_graph *clip_offset = G(d, embRibbonGraph_overtime_clip_offset);
  // Offset 0 starts at the beginning of the path and needs no line.
  if (GraphVaries(clip_offset))
    out->AppendLine(
        "  * The [clip offset](r_overtime_clip_offset) graph slides the drawn section along the path over the ribbon's "
        "lifetime.");
  else if (GraphIsActive(clip_offset))
    out->AppendLine(
        "  * The [clip offset](r_overtime_clip_offset) is held at %.2f, so the ribbon is drawn from that far along the "
        "path.",
        GraphFirstValue(clip_offset));
  const emb_graph *clip_size = G(d, embRibbonGraph_overtime_clip_size);
  // Size 1 draws the whole path and gets no line; a constant 0.25 is described as drawing only
  // that much of it.
  if (GraphVaries(clip_size))
    out->AppendLine(
        "  * The [clip size](r_overtime_clip_size) graph sets how much of the path length is drawn over the ribbon's "
        "lifetime, with the ribbon's geometry packed into that section.");
  else if (!GraphIsConstantAt(clip_size, 1.0f))
    out->AppendLine(
        "  * The [clip size](r_overtime_clip_size) is held at %.2f, so only that much of the path length is drawn, "
        "with the ribbon's geometry packed into that section.",
        GraphFirstValue(clip_size));
}

}  // namespace

// Expects a non-null ribbon emitter, as the Append functions read its flags without a check. Each
// flush must directly follow the function whose lines it titles, because they all write to the
// same stream; a flush moved or dropped would put lines under the wrong heading. The order of the
// pairs is the order of the subsections. Only the colour function takes the context, for its hue
// callback.
void AppendRibbonBehaviour(const InsightsContext &context, InsightSections &sections,
                           const emb_effect_descriptor *ribbon) {
  emb_stream *s = &sections.section;
  AppendLifetime(s, ribbon);
  sections.FlushSubsection("### Ribbon Lifetime");
  AppendSpawnRate(s, ribbon);
  sections.FlushSubsection("### Spawn Rate");
  AppendWidth(s, ribbon);
  sections.FlushSubsection("### Ribbon Width");
  AppendNoise(s, ribbon);
  sections.FlushSubsection("### Ribbon Noise");
  AppendLag(s, ribbon);
  sections.FlushSubsection("### Ribbon Lag");
  AppendColor(context, s, ribbon);
  sections.FlushSubsection("### Ribbon Color");
  AppendUvAnimation(s, ribbon);
  sections.FlushSubsection("### Ribbon UV Animation");
  AppendOverLength(s, ribbon);
  sections.FlushSubsection("### Changes Over Length");
}

}  // namespace emb_editor
