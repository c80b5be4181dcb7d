// Insights of an effect: draw order, loop, warm-up, user spawn locations, hue
// and noise offset, the spawn-location and GPU notes, the changed global
// graphs, the linked list of its emitters and its transform graphs.
#include "insights/insights_internal.h"

namespace emb_editor {

namespace {

// Starts with a space because AppendChangedGraph joins it directly to the end of a sentence.
constexpr const char kSeveralNodes[] =
    " There are several nodes on the graph so click the ellipsis next to the input to access the graph and see the "
    "changes on the graph.";

// Order by age is tested first, so it wins if both flags are set. With neither flag nothing is
// written.
void AppendDrawOrder(emb_stream *out, const emb_effect_descriptor *effect) {
  if (effect->effect_flags & embEffectFlag_draw_order_by_age) {
    out->AppendLine(
        "  * The effect is [ordered by age](draw_order) so particle sprites will be drawn in the order that they are "
        "spawned.");
  } else if (effect->effect_flags & embEffectFlag_draw_order_by_depth) {
    // Appendf leaves the line open here, as one of the two branches below continues it on the same
    // bullet. Both of them end with the newline that AppendLine would otherwise supply.
    out->Appendf(
        "  * The effect is [ordered by depth](draw_order) so particle sprites will be drawn in depth order from the "
        "camera position. ");
    // The number of sort passes is mentioned only when the order is not guaranteed.
    if (effect->effect_flags & embEffectFlag_guaranteed_draw_order)
      out->Appendf("Particles will also be guaranteed to be in order each frame using an insertion sort algorithm.\n");
    else
      out->Appendf(
          "For extra performance the order is not guaranteed each frame. Particles are partly sorted as they're "
          "updated, plus %u [extra sort pass(es)](draw_order) each frame, which is cheaper than a full sort but can "
          "leave the odd particle out of order.\n",
          effect->sort_passes);
  }
}

// Writes one line for each setting that differs from its resting value, straight to the stream it
// is given. An effect with no order flag, no user spawn locations and all numbers at 0 gets no
// text.
void AppendEffectSettings(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *effect) {
  AppendDrawOrder(out, effect);
  if (effect->core.loop_length != 0.0f)
    out->AppendLine("  * This effect is set to [loop over](effect_loop_length) its graph data every %.0f milliseconds.",
                    effect->core.loop_length);
  // Only a positive time counts as a warm-up, whereas the loop length above is reported for any
  // value other than 0.
  if (effect->warmup_time > 0.0f)
    out->AppendLine(
        "  * The effect is [warmed up](effect_warmup_time) by %.0f milliseconds, so it's simulated that far ahead "
        "before the first frame is drawn and appears already in full flow rather than starting from nothing.",
        effect->warmup_time);
  if (effect->effect_flags & embEffectFlag_user_spawn_locations)
    out->AppendLine(
        "  * [Spawn at user locations](User Spawn Locations) is on, so particles spawn at the locations your game "
        "adds with emb_AddSpawnLocation instead of at the effect's position, letting one effect serve many sources "
        "like smoke trails for a whole fleet of ships. The spawn amount is timed from each location's own age so "
        "bursts fade out per location, while every other graph is sampled at the effect's age. Ribbons stay "
        "anchored where they spawn, so their relative position and lag are ignored.");
  // The same callback that AppendColor uses for an emitter, here given the effect's descriptor. A
  // missing callback counts as no shift.
  float hue = context.item_hue ? context.item_hue(context.user, effect) : 0.0f;
  if (hue != 0.0f)
    out->AppendLine(
        "  * The [effect hue](effect_hue) is shifted by %.1f degrees, rotating the colours of every emitter in the "
        "effect except those set to exclude themselves from global hue adjustments.",
        hue);
  if (effect->noise_base_offset_range != 0.0f)
    out->AppendLine(
        "  * The [base noise offset range](noise_base_offset_range) is set to %.1f. This is generally used when "
        "updating the effect in your games, you can change the base noise offset each frame so that the path that "
        "particles take when using a noise algorithm will have more variation and not repeat a pattern.",
        effect->noise_base_offset_range);
}

// The sentences of the global graphs, by graph position.
const char *const kGlobalSentences[embEffectGraph_count] = {
    "[The global life](global_life) graph has been changed so the lifetime of all particles in the effect will be "
    "scaled by the values in this graph.",
    "[The global amount](global_amount) graph has been changed so the spawn rate of all particles in the effect "
    "(other than emitters with single spawn particles) will be scaled by the values in this graph.",
    "[The global velocity](global_velocity) graph has been changed so the velocity of all particles in the effect "
    "will be scaled by the values in this graph.",
    "[The global noise](global_noise) graph has been changed so the strength of every force, and the random movement "
    "from noise and motion randomness, of all particles in the effect will be scaled by the values in this graph.",
    "[The global width](global_particle_size) graph has been changed so the width of all particles in the effect "
    "will be scaled by the values in this graph.",
    "[The global height](global_particle_size) graph has been changed so the height of all particles in the effect "
    "will be scaled by the values in this graph.",
    "[The global weight](global_weight) graph has been changed so the weight of all particles in the effect will be "
    "scaled by the values in this graph.",
    "[The global roll spin](global_spin) graph has been changed so the rate of spin for all particles in the effect "
    "will be scaled by the values in this graph.",
    "[The global pitch spin](global_spin) graph has been changed so the rate of spin for all particles in the effect "
    "will be scaled by the values in this graph.",
    "[The global yaw spin](global_spin) graph has been changed so the rate of spin for all particles in the effect "
    "will be scaled by the values in this graph.",
    "[The global stretch](global_stretch) graph has been changed so the amount that particles in the effect stretch "
    "based on their speed will be scaled by the values in this graph.",
    "[The overall scale](global_overall_scale) graph has been changed so the size of the effect overall will be "
    "adjusted.",
    "[The global intensity](global_intensity) graph has been changed so the intensity/transparency of all particles "
    "in the effect will be scaled by the values in this graph.",
    "[The global splatter](global_splatter) graph has been changed so the amount of positional variance when "
    "particles spawn will be scaled by this amount.",
    "[The global emitter width](global_emitter_width) graph has been changed so any emitters that have an area size "
    "in the effect, the width of that area size will be scaled by the values in this graph.",
    "[The global emitter height](global_emitter_height) graph has been changed so any emitters that have an area "
    "size in the effect, the height of that area size will be scaled by the values in this graph.",
    "[The global emitter depth](global_emitter_depth) graph has been changed so any emitters that have an area size "
    "in the effect, the depth of that area size will be scaled by the values in this graph.",
};

// Takes the place of the width sentence when the effect uses a uniform global size.
constexpr const char kGlobalSizeSentence[] =
    "[The global size](global_particle_size) graph has been changed so the size of all particles in the effect will "
    "be scaled by the values in this graph.";

// "  * <sentence>" when the graph has nodes and (its first value is not
// `neutral` or it varies), with the several-nodes note when it varies.
void AppendChangedGraph(emb_stream *out, const emb_graph *graph, float neutral, const char *sentence) {
  // Checked first, so the first value is never compared for a graph without nodes.
  if (!GraphHasNodes(graph)) return;
  bool varies = GraphVaries(graph);
  // The comparison is exact. With a neutral value of 1, a graph held at 1 is skipped and one held
  // at 1.5 is reported. One running from 1 to 2 is reported too, with the extra note, although it
  // starts at the neutral value.
  if (!varies && GraphFirstValue(graph) == neutral) return;
  out->AppendLine("  * %s%s", sentence, varies ? kSeveralNodes : "");
}

// The loop index picks both the graph and its sentence, so kGlobalSentences must keep the order of
// the embEffectGraph values. An entry out of place would describe the wrong graph.
void AppendGlobalGraphs(emb_stream *out, const emb_effect_descriptor *effect) {
  bool uniform = (effect->effect_flags & embEffectFlag_global_uniform_size) != 0;
  for (uint32_t g = 0; g < embEffectGraph_count; ++g) {
    // Under a uniform size the width graph speaks for both sides, so the height graph is skipped
    // even if it holds changes.
    if (uniform && g == embEffectGraph_global_height) continue;
    const char *sentence = uniform && g == embEffectGraph_global_width ? kGlobalSizeSentence : kGlobalSentences[g];
    // These graphs are multipliers, so 1 is the value that changes nothing.
    AppendChangedGraph(out, DescriptorGraph(effect, g), 1.0f, sentence);
  }
}

// Indexed by transform graph, so the order must match that of the embTransformGraph values. The
// array takes its length from embTransformGraph_count: a graph added there without a sentence here
// would leave a null pointer to be printed through %s.
const char *const kTransformSentences[embTransformGraph_count] = {
    "[The effect roll](effect_transform_roll) graph has been changed so the roll of the effect in 3d will be "
    "adjusted. Any emitters in the effect will roll with the effect including particles if they're set to relative "
    "position under Spawn Options of the emitter.",
    "[The effect pitch](effect_transform_pitch) graph has been changed so the pitch of the effect in 3d will be "
    "adjusted. Any emitters in the effect will pitch with the effect including particles if they're set to relative "
    "position under Spawn Options of the emitter.",
    "[The effect yaw](effect_transform_yaw) graph has been changed so the yaw of the effect in 3d will be adjusted. "
    "Any emitters in the effect will yaw with the effect including particles if they're set to relative position "
    "under Spawn Options of the emitter.",
    "[The effect translation x](effect_transform_translate_x) graph has been changed so the effect will be "
    "translated along the x axis.",
    "[The effect translation y](effect_transform_translate_y) graph has been changed so the effect will be "
    "translated along the y axis.",
    "[The effect translation z](effect_transform_translate_z) graph has been changed so the effect will be "
    "translated along the z axis.",
};

// Writes its own heading and the list directly to the stream, with no flush involved. Each direct
// child becomes a link with its name as text and its path as target, and AppendInsightLinks is
// then called for that child.
void AppendEmitterList(emb_stream *out, const emb_effect_descriptor *effect) {
  // Returns before the heading, so an effect without emitters does not show an empty list.
  if (effect->children.empty()) return;
  out->AppendLine("\n### Emitters In This Effect");
  out->AppendLine(
      "Click the links below to highlight where the emitter is in the effect. To edit any emitter in the effect "
      "simply click it in the library list.");
  for (const emb_effect_descriptor *child : effect->children) {
    out->AppendLine("  * [%s](%s)", child->name.c_str(), child->path.c_str());
    AppendInsightLinks(out, child, 1);
  }
}

}  // namespace

// Turns the bits of the effect's notes into sentences, then points to the child emitters that have
// notes of their own. The bits are tested one by one, so several sentences can appear. Without the
// effect callback the bits are 0, but the children are still visited.
void AppendEffectGpuNotes(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *effect) {
  uint32_t b = context.effect_note_flags ? context.effect_note_flags(context.user, effect) : 0;
  if (b & 0x1)
    out->AppendLine(
        "  * [Spawn at user locations](User Spawn Locations) is forced on because an emitter in this effect runs on "
        "the GPU, which always spawns at user spawn locations. Turn off Run on GPU on every emitter to change it.");
  if (b & 0x2)
    out->AppendLine(
        "  * The [warmup](effect_warmup_time) only simulates the spawn locations that exist on the update the effect "
        "is added. Locations your game adds after that start from nothing.");
  if (b & 0x4)
    out->AppendLine(
        "  * The effect is [drawn in order](draw_order), but only its CPU emitters are sorted. Emitters that run on "
        "the GPU aren't, so sort them in your own renderer if you need an order.");
  // The last sentence claims that the effect is drawn in order, so besides its bit it needs one of
  // the two order flags on the effect itself.
  bool ordered = (effect->effect_flags & (embEffectFlag_draw_order_by_age | embEffectFlag_draw_order_by_depth)) != 0;
  if ((b & 0x8) && ordered)
    out->AppendLine(
        "  * The effect is [drawn in order](draw_order), but every emitter runs on the GPU, so nothing is sorted. "
        "Sort them in your own renderer if you need an order.");
  // Emitter notes are only counted here, not quoted; the reader is sent to the emitter for the
  // text. Children with no bits set are passed over.
  for (const emb_effect_descriptor *child : effect->children) {
    uint32_t n = context.emitter_note_flags ? context.emitter_note_flags(context.user, child) : 0;
    if (n == 0) continue;
    // Each set bit is one note, so 0x5 gives 2 and reads "has 2 spawn location or GPU notes,
    // select it to see them". A single bit switches the wording to "note" and "it".
    uint32_t count = CountBits(n);
    out->AppendLine("  * [%s](%s) has %u spawn location or GPU note%s, select it to see %s.", child->name.c_str(),
                    child->path.c_str(), count, count == 1 ? "" : "s", count == 1 ? "it" : "them");
  }
}

// Builds the page from top to bottom in two ways: the title, the settings and the emitter list go
// directly to the document, while the GPU notes, global graphs and transform graphs are gathered
// in the section and flushed under a heading. The order of the calls is the order on the page.
void WriteEffectInsights(const InsightsContext &context, InsightSections &sections,
                         const emb_effect_descriptor *effect) {
  emb_stream *out = sections.document;
  out->AppendLine("## %s - Effect Insights", effect->name.c_str());
  AppendEffectSettings(context, out, effect);
  AppendEffectGpuNotes(context, &sections.section, effect);
  sections.FlushSection("\n## Spawn Locations and GPU");
  AppendGlobalGraphs(&sections.section, effect);
  sections.FlushSection("\n## Global Graph Changes");
  // Bypasses the section, so the global graph text has to be flushed before this call to stay
  // above the list.
  AppendEmitterList(out, effect);
  // Transform graphs are angles and offsets rather than multipliers, so their neutral value is 0
  // where the global graphs use 1. A roll held at 0 is skipped, and one held at 1 is reported.
  for (uint32_t g = 0; g < embTransformGraph_count; ++g)
    AppendChangedGraph(&sections.section, DescriptorTransformGraph(effect, g), 0.0f, kTransformSentences[g]);
  sections.FlushSection("\n## Effect Transform Changes");
}

}  // namespace emb_editor
