// Insights of a particle emitter, first half: the emission type and shape,
// grid, direction and traversal, the spawn-location and GPU notes, the path
// settings, rotation and alignment, spawn options, the image paragraph and the
// emitter attributes that change over the effect's lifetime.
#include "insights/insights_internal.h"
#include "library/properties_internal.h"

namespace emb_editor {

// Turns the settings of one emitter into Markdown prose whose links carry property keys. ViewOf
// gathers the spawn controls, property records, path and emission type behind a descriptor, and
// the Append functions read that view and write a sentence only where a setting has something to
// say. WriteEmitterFirstHalf drives them: title, emission type and shape go straight to the
// document, while GPU and force notes are collected in a section that is flushed under its
// heading. The descriptor must not be null, but the spawn, props and particle pointers can be, so
// code here tests them before use; without spawn controls the type reads as 0, which is point.
EmitterView ViewOf(const emb_effect_descriptor *d) {
  EmitterView v = {};
  v.d = d;
  v.spawn = emb__get_spawn_controls(d);
  v.props = d->library ? d->library->emitter_properties.at(d->core.properties_index) : nullptr;
  v.particle = d->library ? d->library->particle_properties.at(d->core.particle_properties_index) : nullptr;
  v.path = emb__get_descriptor_path(d);
  v.type = v.spawn ? v.spawn->emission_type : 0;
  return v;
}

namespace {

// Resolves the hash of the emitter or ribbon this one spawns from. A hash of 0 means nothing was
// chosen, and a hash the library can't find ends the same way, so callers see null in both cases
// and print the "currently none chosen" sentence.
const emb_effect_descriptor *PairedDescriptor(const EmitterView &v) {
  if (!v.spawn || v.spawn->paired_emitter_hash == 0 || !v.d->library) return nullptr;
  emb_effect_descriptor *const *found = v.d->library->path_index.Find(v.spawn->paired_emitter_hash);
  return found ? *found : nullptr;
}

// Indexed directly by emission type, so the order of the entries is part of the data: 0 is point,
// 6 is path, 9 is disc, 10 is user. The two nulls hold slots 7 and 8 open so that disc and user
// keep their positions, and AppendEmissionType moves on to its other branches for them.
const char *const kEmissionSentences[] = {
    "This emitter uses [emission type](emission_type) point so all particles will spawn from a single point.",
    "This emitter uses [emission type](emission_type) area so all particles will spawn within an area around the "
    "position of the emitter.",
    "This emitter uses [emission type](emission_type) line so all particles will spawn along a line.",
    "This emitter uses [emission type](emission_type) ellipse so all particles will spawn within an ellipse shape "
    "around the position of the emitter.",
    "This emitter uses [emission type](emission_type) cylinder so all particles will spawn within a cylinder shape "
    "around the position of the emitter.",
    "This emitter uses [emission type](emission_type) icosphere so all particles will spawn on the surface of an "
    "icosphere at regular points depending on the [sub divisions](icosphere_sub_divisions).",
    "This emitter uses [emission type](emission_type) path so all particles will spawn along a path that you can "
    "define under Path Settings. Path Settings only show if the emitter has Path as its emission type selected.",
    nullptr,
    nullptr,
    "This emitter uses [emission type](emission_type) disc so all particles will spawn on a flat 2d disc around the "
    "position of the emitter.",
    "This emitter uses [emission type](emission_type) user, so the game places its particles with its own spawn "
    "code. The editor spawns them from a single point, as Point does.",
};

// Serves the two kinds of emitter that spawn from another one. The "other emitter" type is handled
// first and returns; whatever else the caller lets in gets the ribbon wording, so a further type
// accepted by emb__spawns_from_emitter would be described as a ribbon.
void AppendSpawnsFromOther(emb_stream *out, const EmitterView &v) {
  const emb_effect_descriptor *paired = PairedDescriptor(v);
  // The ratio flag counts only for continuous emitters, so a single burst never gets the multiply
  // sentence. AppendShape reads the same flag for area emitters, where it ties the spawn amount to
  // the area size instead.
  bool multiply = v.EmitterFlag(embEmitterFlag_use_spawn_ratio) && !v.Flag(embPropertyFlag_single);
  if (v.type == embEmissionType_other_emitter) {
    out->AppendLine(
        "This emitter uses [emission type](emission_type) \"other emitter\" so all particles will spawn at the "
        "location of particles spawned by another emitter in this effect. \n");
    // The link text is the paired emitter's name and the link target is its path in the library,
    // unlike the other links here, which point at property keys.
    if (paired)
      out->AppendLine("The emitter that this is [paired](paired_emitter) with is [%s](%s).\n", paired->name.c_str(),
                      paired->path.c_str());
    else
      out->AppendLine("Currently no emitter has been chosen to be [paired](paired_emitter) with.\n");
    out->AppendLine(
        "With this emission type the emitter also has the following graphs that allow you to scale certain "
        "attributes of particles that are spawned by this emitter according to the age of the particle where it's "
        "spawning at: [Life Factor](factor_life), [Size Factor](factor_size), [Velocity Factor](factor_velocity) and "
        "[Intensity Factor](factor_intensity).\n");
    if (multiply)
      out->AppendLine(
          "[Multiply spawn rate](use_spawn_ratio) is checked meaning that for every particle that currently exists in "
          "the source emitter the spawn rate of this emitter is multiplied. This means that no matter how many "
          "particles there are in the source emitter you will still get a consistent number of particles spawned "
          "and they won't thin out as the source emitter spawns more particles.");
    return;
  }
  out->AppendLine(
      "This emitter uses [emission type](emission_type) \"Spawn on Ribbon\" so all particles will spawn on the ribbon "
      "emitter you specify within this effect. \n");
  if (paired)
    out->AppendLine("The ribbon that this is [paired](paired_ribbon_emitter) with is [%s](%s).\n", paired->name.c_str(),
                    paired->path.c_str());
  else
    out->AppendLine("Currently no ribbon has been chosen to be [paired](paired_ribbon_emitter) with.\n");
  // On a ribbon the grid flag takes on another meaning, gradual spawning along its length, so it
  // is explained here and under its own key, spawn_on_ribbon.
  if (v.Flag(embPropertyFlag_spawn_on_grid))
    out->AppendLine(
        "[Spawn over length of ribbon](spawn_on_ribbon) is checked so particles spawn gradually along the ribbon, "
        "with the point along it picked by the age of the ribbon, rather than anywhere on its length.\n");
  out->AppendLine(
      "With this emission type the emitter also has the following graphs that allow you to scale certain attributes "
      "of particles that are spawned by this emitter according to the age of the ribbon where it's spawning at: "
      "[Life Factor](factor_life), [Size Factor](factor_size), [Velocity Factor](factor_velocity) and [Intensity "
      "Factor](factor_intensity).\n");
  if (multiply)
    out->AppendLine(
        "[Multiply spawn rate](use_spawn_ratio) is checked meaning that the spawn rate of this emitter is multiplied "
        "by the number of ribbons that currently exist in the source ribbon emitter, so you get a consistent number "
        "of particles on each ribbon however many there are.");
}

// Picks one of three sentences. No map, whether through missing spawn controls or an unresolved
// hash, means nothing spawns. With a map, fill area decides which count matters: for a map of 300
// points with 40 on the edge, filled reports 300 texels and unfilled reports "40 of its 300
// texels".
void AppendBitmap(emb_stream *out, const EmitterView &v) {
  emb_spawn_map *map = v.spawn ? emb__get_spawn_map(v.d->library, v.spawn->spawn_map_hash) : nullptr;
  if (!map)
    out->AppendLine(
        "This emitter uses [emission type](emission_type) bitmap but has no [image](spawn_map) to spawn from yet, so "
        "it won't spawn anything.");
  else if (v.Flag(embPropertyFlag_fill_area))
    out->AppendLine(
        "This emitter uses [emission type](emission_type) bitmap so particles spawn across the visible parts of its "
        "[image](spawn_map), %u texels on a %u x %u grid laid flat over the emitter's width and depth.",
        map->point_count, map->width, map->height);
  else
    out->AppendLine(
        "This emitter uses [emission type](emission_type) bitmap with [fill area](fill_area) off, so particles only "
        "spawn on the outline of its [image](spawn_map), %u of its %u texels.",
        map->edge_count, map->point_count);
}

// Writes the opening statement about where particles appear. A type that matches none of the three
// branches adds nothing to the document.
void AppendEmissionType(emb_stream *out, const EmitterView &v) {
  // The range test has to come before the lookup, as types beyond the table would read past its
  // end. Type 9 prints the disc sentence; type 7 is in range but its entry is null, so the test
  // fails and the emb__spawns_from_emitter branch gets its turn.
  if (v.type < sizeof(kEmissionSentences) / sizeof(kEmissionSentences[0]) && kEmissionSentences[v.type])
    out->AppendLine("%s", kEmissionSentences[v.type]);
  else if (emb__spawns_from_emitter(v.type))
    AppendSpawnsFromOther(out, v);
  else if (v.type == embEmissionType_bitmap)
    AppendBitmap(out, v);
}

// Describes the grid layout, then the order in which its points are visited. The row must be
// visible for this emitter as well as the flag set, because the flag can also be read by types for
// which it means something else.
void AppendGrid(emb_stream *out, const EmitterView &v) {
  if (!RowShows("spawn_on_grid", v) || !v.Flag(embPropertyFlag_spawn_on_grid) || !v.spawn) return;
  const emb_spawn_controls *s = v.spawn;
  // The case numbers follow the order of kEmissionSentences: 1 area, 2 line, 4 cylinder, 6 path, 9
  // disc. Which grid fields are used differs by shape: a line takes its point count from
  // grid_columns, while path and disc take theirs from grid_rows.
  switch (v.type) {
    case 1:
      out->AppendLine(
          "[Grid emission](spawn_on_grid) is checked so particles spawn on a grid of [%.0f x %.0f x %.0f "
          "points](grid_points) within the area rather than at random positions.",
          s->grid_rows, s->grid_columns, s->grid_depth);
      break;
    case 2:
      out->AppendLine(
          "[Grid emission](spawn_on_grid) is checked so particles spawn at [%.0f evenly spaced points](grid_points) "
          "along the line rather than at random positions.",
          s->grid_columns);
      break;
    case 4:
      out->AppendLine(
          "[Grid emission](spawn_on_grid) is checked so particles spawn on a grid of [%.0f x %.0f points](grid_points) "
          "around the cylinder rather than at random positions.",
          s->grid_rows, s->grid_columns);
      break;
    case 6:
      out->AppendLine(
          "[Grid emission](spawn_on_grid) is checked so particles spawn at each node of the path, with [%.0f "
          "points](grid_points) per segment in between, rather than at random positions along it.",
          s->grid_rows);
      break;
    case 9:
      out->AppendLine(
          "[Grid emission](spawn_on_grid) is checked so particles spawn at [%.0f evenly spaced points](grid_points) "
          "around the disc rather than at random positions.",
          s->grid_rows);
      break;
    default: break;
  }
  // Random picking makes a direction meaningless, so it is tested first and hides the clockwise
  // flag. With both flags clear the reversed order is reported; with only clockwise set the order
  // is the default and nothing is written. This runs for types that took the default case too.
  if (v.Flag(embPropertyFlag_grid_spawn_random))
    out->AppendLine(
        "The grid points are picked in a random order because [Spawn Randomly](grid_spawn_clockwise) is checked.");
  else if (!v.Flag(embPropertyFlag_grid_spawn_clockwise))
    out->AppendLine(
        "[Reverse spawn direction](grid_spawn_clockwise) is unchecked, so the grid points are visited in the opposite "
        "order to the default.");
}

// Explains which way particles set off, but only when that has an effect on screen, hence the
// early returns before the switch.
void AppendEmissionDirection(emb_stream *out, const EmitterView &v) {
  if (!RowShows("emission_direction", v) || !v.props) return;
  bool traverses = v.EmitterFlag(embEmitterFlag_edge_traversal) || v.EmitterFlag(embEmitterFlag_use_path_as_trajectory);
  // Line (2) and path (6) particles that traverse the shape are moved along it, so AppendTraversal
  // describes their motion and a sentence on emission direction would contradict it. Other types
  // ignore the traversal flags here.
  if (TypeIn(v.type, {2, 6}) && traverses) return;
  // Without any velocity over time the particles don't travel, so the direction they would take is
  // not worth a sentence.
  if (!GraphIsActive(v.Graph(embEmitterGraph_overtime_velocity))) return;
  // Value 1 has no case and, like an unknown value, falls to the default and stays silent.
  switch (v.props->emission_direction) {
    case 0:
      out->AppendLine(
          "Particles that are spawned within the emitter area travel inwards towards the center of the emitter as set "
          "by the [emission direction](emission_direction) property. ");
      break;
    case 2:
      out->AppendLine(
          "Particles that are spawned within the emitter area travel both inwards and outwards as set by the "
          "[emission direction](emission_direction) property. ");
      break;
    case 3:
      out->AppendLine(
          "Particles that are spawned within the emitter area travel in a specific direction as set by the [emission "
          "direction](emission_direction) property. The direction will be dictated by the emission pitch, yaw and "
          "range under **Emitter Attributes Overtime > Emission Direction.** ");
      break;
    case 4:
      out->AppendLine(
          "Particles that are spawned within the emitter area have their [emission direction](emission_direction) set "
          "to the surface normal of the shape depending on whether it's an ellipse, cylinder or icosphere.");
      break;
    case 5:
      out->AppendLine(
          "Particles that are spawned along a path have their [emission direction](emission_direction) aligned to the "
          "path gradient at that point.");
      break;
    default: break;
  }
}

// Covers particles that move along a line or path. Edge traversal is tested before trajectory, so
// if both flags are set only edge traversal is described and the path scale variation goes
// unmentioned.
void AppendTraversal(emb_stream *out, const EmitterView &v) {
  // Missing properties give 0, which reads as "loop back around" if edge traversal is on.
  uint32_t end = v.props ? v.props->end_behaviour : 0;
  bool edge = v.EmitterFlag(embEmitterFlag_edge_traversal);
  bool trajectory = v.EmitterFlag(embEmitterFlag_use_path_as_trajectory);
  bool scaled = GraphIsActive(v.Graph(embEmitterGraph_variation_path_trajectory_scale));
  const char *what = v.type == embEmissionType_line ? "line" : "path";
  // Lines skip the row test because the key asked about belongs to the path settings; every other
  // type must have that row showing.
  if (v.type != embEmissionType_line && !RowShows("path_reverse_direction", v)) return;
  if (edge) {
    static const char *const kEnds[] = {"loop back around", "expire", "keep going"};
    // Keeps the index inside the three entries of kEnds and reserves "keep going" for lines. An
    // end value of 2 prints "keep going" on a line and nothing at all on a path, and 3 prints
    // nothing on either.
    if (end > 2 || (v.type != embEmissionType_line && end == 2)) return;
    out->AppendLine(
        "%s [Edge traversal](edge_traversal) is switched on and set to make the particle %s when it reaches the end "
        "of the %s.",
        v.type == embEmissionType_line ? "Line" : "Path", kEnds[end], what);
  } else if (trajectory) {
    out->AppendLine(
        "[Path Is Trajectory](use_path_as_trajectory) is toggled on meaning that the particles will be positioned "
        "along the length of the %s according to the values you use on the [%s Position "
        "Overtime](overtime_path_position) "
        "graph.",
        what, v.type == embEmissionType_line ? "Line" : "Path");
    if (scaled)
      out->AppendLine(
          "[Path Scale Variation](path_scale_variation) graph is used to give the %s that is traversed a variable "
          "length.",
          what);
  }
}

// Writes the sentences about the emission area, then hands over to the grid, direction and
// traversal functions. Those make their own checks, so they can be called for any type.
void AppendShape(emb_stream *out, const EmitterView &v) {
  if (v.type == embEmissionType_icosphere && v.Flag(embPropertyFlag_grid_spawn_random))
    out->AppendLine(
        "The icosphere is set to spawn randomly over its surface rather than in sequence because [Spawn "
        "Randomly](grid_spawn_random) is checked.");
  const emb_graph *w = v.Graph(embEmitterGraph_property_emitter_width);
  const emb_graph *h = v.Graph(embEmitterGraph_property_emitter_height);
  const emb_graph *dp = v.Graph(embEmitterGraph_property_emitter_depth);
  // The size is given as one set of numbers only when none of the three graphs varies, since the
  // first value then holds for the whole effect; AppendAttributesOvertime covers changing sizes. A
  // plain 1 x 1 x 1 area is left out, but one differing side is enough: 2, 1, 1 prints "2.00 x
  // 1.00 x 1.00".
  if (RowShows("area_size", v) && !GraphVaries(w) && !GraphVaries(h) && !GraphVaries(dp) &&
      !(GraphIsConstantAt(w, 1) && GraphIsConstantAt(h, 1) && GraphIsConstantAt(dp, 1)))
    out->AppendLine("[The area size](area_size) of the emitter is %.2f x %.2f x %.2f.", GraphFirstValue(w),
                    GraphFirstValue(h), GraphFirstValue(dp));
  if (RowShows("property_emitter_width", v) && v.EmitterFlag(embEmitterFlag_use_spawn_ratio) &&
      !v.Flag(embPropertyFlag_single))
    out->AppendLine(
        "[Base spawn amount on area size](use_spawn_ratio) is checked so the amount of particles to spawn is tied to "
        "how big the emission area is. The larger the area, the more particles that will be spawned.");
  // Bitmap emitters are excluded because AppendBitmap has already explained fill area in terms of
  // texels and outline.
  if (RowShows("fill_area", v) && v.Flag(embPropertyFlag_fill_area) && v.type != embEmissionType_bitmap)
    out->AppendLine(
        "[Fill area](fill_area) is checked so particles will spawn throughout the whole volume of the shape rather "
        "than only on its surface.");
  if (RowShows("area_open_ends", v) && v.EmitterFlag(embEmitterFlag_area_open_ends))
    out->AppendLine(
        "The emitter area will have its [ends open](area_open_ends). This means that particles will spawn on the "
        "surface of the area (because [fill area](fill_area) is not checked) except for the top and bottom ends.");
  if (RowShows("uniform_distribution", v) && v.Flag(embPropertyFlag_uniform_distribution))
    out->AppendLine(
        "[Even distribution](uniform_distribution) is checked so particles are spaced evenly over the shape instead "
        "of placed at random, which avoids the clumps and gaps you get with a small number of large particles.");
  AppendGrid(out, v);
  AppendEmissionDirection(out, v);
  AppendTraversal(out, v);
}

}  // namespace

// The result is borrowed: either a string literal or the text held by the descriptor's shape,
// which stays valid only as long as that file name is neither changed nor destroyed. It is never
// null, so it can go straight into a %s.
const char *ImageName(const EmitterView &v) {
  if (!v.d->shape || v.d->shape->file_name.empty()) return "not set";
  return v.d->shape->file_name.c_str();
}

// Names follow the numeric order of the force kinds, so a new kind needs its name added in the
// same place and the bound raised. For example 2 gives "Vortex", while 5 or more falls back to
// "Force".
const char *ForceTypeName(uint32_t kind) {
  static const char *const kNames[] = {"Wind", "Attract", "Vortex", "Shockwave", "Noise"};
  return kind < 5 ? kNames[kind] : "Force";
}

namespace {

// Adds bullets about forces whose space may behave in an unexpected way at spawn locations. The
// judgement is made by the force_note_flags callback, asked once per enabled force; this function
// only turns the bits into text and writes nothing if the callback isn't set.
void AppendForceSpaceNotes(const InsightsContext &context, emb_stream *out, const EmitterView &v) {
  if (!v.props || !context.force_note_flags) return;
  // The loop is capped by emb_max_forces as well as the stored count, so too large a count can't
  // push the index past that limit. Disabled forces are skipped without renumbering, which keeps i
  // equal to the slot used in the emitter_forces links.
  for (uint32_t i = 0; i < v.props->force_count && i < emb_max_forces; ++i) {
    const emb_force &force = v.props->forces[i];
    if (!(force.flags & embForceFlag_enabled)) continue;
    uint32_t f = context.force_note_flags(context.user, v.d, i);
    const char *t = ForceTypeName(force.kind);
    bool effect_space = force.space == embForceSpace_effect;
    // Each bit is tested on its own, so one force can produce several bullets. Where a sentence
    // names the space, anything other than effect space is worded as emitter.
    if (f & 0x800)
      out->AppendLine(
          "  * **%s** is in [%s space](emitter_forces:%u:force_space), but Other Emitter and Spawn on Ribbon "
          "particles don't record a spawn location, so its field stays at the effect's position instead of following "
          "each location.",
          t, effect_space ? "Effect" : "Emitter", i);
    if (f & 0x20)
      out->AppendLine(
          "  * **%s** is in [World space](emitter_forces:%u:force_space), but the particles are "
          "[relative](relative_position), so its origin becomes an offset from each spawn location rather than a "
          "fixed point. Use Effect or Emitter space to give each location its own field.",
          t, i);
    if (f & 0x40)
      out->AppendLine(
          "  * **%s** blows [relative to the %s](emitter_forces:%u:force_space), but on non relative particles it "
          "doesn't turn with a spawn location's rotation. It only matters if your game rotates its spawn locations.",
          t, effect_space ? "effect" : "emitter", i);
    if (f & 0x80)
      out->AppendLine(
          "  * **%s** blows in [World space](emitter_forces:%u:force_space), but on [relative](relative_position) "
          "particles each spawn location's rotation turns it. It only matters if your game rotates its spawn "
          "locations.",
          t, i);
  }
}

}  // namespace

// Takes the descriptor rather than a view, so it can be used outside the document writer, and
// builds its own view for the force notes.
void AppendEmitterGpuNotes(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *emitter) {
  EmitterView v = ViewOf(emitter);
  // Without a callback the flags are 0 and the four notes below are skipped. The force notes at
  // the end don't depend on this, as they ask a separate callback.
  uint32_t n = context.emitter_note_flags ? context.emitter_note_flags(context.user, emitter) : 0;
  if (n & 0x2)
    out->AppendLine(
        "  * [Run on GPU](run_on_gpu) is on, but another emitter in the effect spawns from this one's particles, so "
        "it's simulated on the CPU.");
  if (n & 0x4)
    out->AppendLine(
        "  * [Run on GPU](run_on_gpu) is on, so [edge traversal](edge_traversal), [using the path as a "
        "trajectory](use_path_as_trajectory) and sampling graphs on path position aren't available.");
  if (n & 0x8)
    out->AppendLine(
        "  * [Run on GPU](run_on_gpu) doesn't loop singles, so the [loop amount](single_shot_limit) is fixed at 1.");
  if (n & 0x10)
    out->AppendLine(
        "  * The effect is drawn in age or depth order, but this emitter [runs on the GPU](run_on_gpu) so its "
        "particles aren't sorted.");
  AppendForceSpaceNotes(context, out, v);
}

// Must run before the other writers, because it puts the title of the document on the stream.
void WriteEmitterFirstHalf(const InsightsContext &context, InsightSections &sections,
                           const emb_effect_descriptor *emitter) {
  EmitterView v = ViewOf(emitter);
  emb_stream *out = sections.document;
  out->AppendLine("## %s - Emitter Insights", emitter->name.c_str());
  AppendEmissionType(out, v);
  AppendShape(out, v);
  // The notes go to the section stream, not to the document, and have to be there before the flush
  // below hands over the heading. By then it is known whether there was anything to say.
  AppendEmitterGpuNotes(context, &sections.section, emitter);
  sections.FlushSection("\n## Spawn Locations and GPU");
}

}  // namespace emb_editor
