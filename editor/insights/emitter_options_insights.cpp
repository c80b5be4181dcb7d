// Insights of a particle emitter, second half of its settings: the path
// settings, rotation and alignment, spawn options, the image paragraph and the
// emitter attributes over the effect's lifetime; then the whole document.
#include <cmath>

#include "insights/insights_internal.h"

namespace emb_editor {

namespace {

// Completes the emitter document: WriteEmitterInsights calls the first half, then the Append
// functions here in reading order. Some write straight to the document, headings included; spawn
// options and overtime attributes are gathered in the section stream first and flushed under a
// heading, so text must be written before its flush. Every function works from the same
// EmitterView and keeps no state of its own. Neutral settings are mostly passed over, so the text
// describes what the user has changed. The two bits below are tested against the flags of the
// emitter's path.
constexpr uint32_t kPathReversed = 0x10, kPathYawOnly = 0x20;

// Reads v.path without a null test, so it may only be called once AppendPathSettings has found the
// path rows to be showing. It decides whether there is anything to say before it writes the
// heading, which avoids a heading with nothing under it.
void AppendPathExtrusion(emb_stream *out, const EmitterView &v) {
  const emb_graph *arc = v.Graph(embEmitterGraph_property_arc_size);
  const emb_graph *offset = v.Graph(embEmitterGraph_property_arc_offset);
  int32_t type = v.path->extrusion_type;
  // A full circle with no offset is the neutral arc, so it doesn't count as used. An arc held at
  // emb_two_pi with an inactive offset writes nothing; the same arc with an active offset, or an
  // arc held at half that size, is described.
  bool arc_used = type == 0 && GraphIsActive(arc) && (!GraphIsConstantAt(arc, emb_two_pi) || GraphIsActive(offset));
  bool linear_used = type == 1 && GraphIsActive(v.Graph(embEmitterGraph_property_extrusion));
  if (!arc_used && !linear_used) return;
  out->AppendLine("\n### Path Extrusion");
  // Extrusion type 0 and type 1 exclude each other, so at most one of the two tests above is true
  // and the else branch is certain to be linear.
  if (arc_used)
    out->AppendLine(
        "  * The path is being extruded using [Arc extrusion](path_extrusion_type) meaning that when particles are "
        "spawned on the path they are rotated in an arc around the y axis using the values on the [arc "
        "size](path_arc_size) and [arc offset](path_arc_offset) graphs.");
  else
    out->AppendLine(
        "  * The path is being extruded using [Linear extrusion](path_extrusion_type) meaning that when particles are "
        "spawned on the path they are positioned either side of the path randomly with the amount specified on the "
        "[extrusion](path_extrusion_amount) graph.");
}

// Everything here depends on a rotation range: when it is 0 the function leaves at once, and the
// active path count, path limit, lifetime and stagger are not mentioned even if they are set.
void AppendPathRotation(emb_stream *out, const EmitterView &v) {
  const emb_emitter_path *p = v.path;
  if (p->rotation_range == 0.0f) return;
  out->AppendLine("\n### Path Rotation");
  // The range is stored in radians and shown in degrees, so 0.5 is printed as 28.6.
  out->AppendLine(
      "  * The path is rotated within a range of %.1f degrees set by the [path rotation range](path_rotation_range) "
      "value. Paths are rotated within a cone around the [pitch and yaw](path_rotation_pitch_yaw) values.",
      p->rotation_range * 57.29578f);
  // The fields are filled by position: distribution, divisions, jitter, flags. Sprite angle and
  // emission direction use the same struct and helper, so a change to its field order affects all
  // three places.
  InsightDistribution steps = {p->rotation_distribution, p->rotation_divisions, p->rotation_jitter, p->rotation_flags};
  AppendDistributionInsights(out, steps, "path rotation", "path_rotation_distribution", "path_rotation_steps");
  // The y-axis note applies only to distribution 0; with any other distribution the bit is
  // ignored.
  if (p->rotation_distribution == 0 && (p->flags & kPathYawOnly))
    out->AppendLine(
        "  * [Rotation Range on Y Axis Only](path_rotation_range_type) is checked so the path will only be rotated "
        "around the y-axis.");
  // One active path is the ordinary case, so 0 and 1 both stay silent and the sentence starts at
  // 2.
  if (p->maximum_active_paths > 1)
    out->AppendLine(
        "  * There is more than 1 [maximum active paths](path_maximum_active_paths) so the emitter will rotate %u "
        "paths within the range set by [path rotation range](path_rotation_range) and cycle through spawning along "
        "those paths.",
        p->maximum_active_paths);
  if (p->maximum_path_cycles != 0)
    out->AppendLine(
        "  * [Maximum paths](path_maximum_paths) is set to %u so the emitter will only spawn this number of paths "
        "before it stops spawning. A path ends when its rotation lifetime runs out or, when spawning on the grid in "
        "order, when it reaches the end of the grid.",
        p->maximum_path_cycles);
  if (p->rotation_lifetime > 0.0f)
    out->AppendLine(
        "  * [Rotation lifetime](path_rotation_cycle_length) is set to %.0f so the emitter will generate newly rotated "
        "paths after this length of milliseconds.",
        p->rotation_lifetime);
  if (p->rotation_stagger > 0.0f)
    out->AppendLine(
        "  * [Rotation stagger](path_rotation_stagger) is set to %.0f milliseconds so the emitter will stagger the "
        "start of each active path up to the [maximum active paths](path_maximum_active_paths) one after the other. "
        "After that each path is replaced as soon as it ends, so they stay staggered.",
        p->rotation_stagger);
}

// Writes the path chapter, including its extrusion and rotation parts. The visible row is what
// tells this function that v.path can be read, so that test has to stay ahead of the first use of
// p.
void AppendPathSettings(emb_stream *out, const EmitterView &v) {
  if (!RowShows("path_reverse_direction", v)) return;
  const emb_emitter_path *p = v.path;
  out->AppendLine("\n## Path Settings");
  out->AppendLine("### Path Generation");
  out->AppendLine(
      "  * There are %i nodes used to create the path. You can use the [path tools](path_tools) in the preview tab to "
      "draw the path with various options available to get the path that you want.",
      p->node_count);
  if (p->flags & kPathReversed)
    out->AppendLine(
        "  * The path is [reversed](path_reverse_direction) when created. This means that when using [spawn on "
        "grid](spawn_on_grid) it will start spawning from the opposite end of the path. It also means that traversing "
        "the path and [sampling](path_position_dictates_life) based on the position on the path is reversed as well.");
  // One non-zero component is enough to report the offset, and all three are then printed, so 0,
  // 2, 0 reads "0.00, 2.00, 0.00".
  if (p->handle_x != 0.0f || p->handle_y != 0.0f || p->handle_z != 0.0f)
    out->AppendLine(
        "  * The [offset](path_offset) of the path is set to %.2f, %.2f, %.2f. You can right click on any node on the "
        "path (with [path tools](path_tools) active) and set the offset to that node. The offset sets the origin of "
        "the path.",
        p->handle_x, p->handle_y, p->handle_z);
  AppendPathExtrusion(out, v);
  AppendPathRotation(out, v);
  bool color = v.EmitterFlag(embEmitterFlag_alt_color_lifetime_sampling);
  bool velocity = v.EmitterFlag(embEmitterFlag_alt_velocity_lifetime_sampling);
  bool size = v.EmitterFlag(embEmitterFlag_alt_size_lifetime_sampling);
  // Returns before the heading if no graph is sampled by path position. Anything added to this
  // chapter that doesn't concern sampling must go above this line, or it would be lost whenever
  // the three flags are off.
  if (!color && !velocity && !size) return;
  out->AppendLine("\n### Graph Sampling Based on Path Position");
  if (color)
    out->AppendLine(
        "  * [Color overtime](path_position_dictates_life) is checked so the particles will sample from the color, "
        "intensity and blendfactor overtime graphs based on their position on the path.");
  if (velocity)
    out->AppendLine(
        "  * [Velocity overtime](path_position_dictates_life) is checked so the particles will sample from the "
        "velocity overtime graph based on their position on the path.");
  if (size)
    out->AppendLine(
        "  * [Size overtime](path_position_dictates_life) is checked so the particles will sample from the size "
        "overtime graph based on their position on the path.");
}

// The heading needs no test, because one of the billboarding sentences is always written beneath
// it.
void AppendRotationAndAlignment(emb_stream *out, const EmitterView &v) {
  out->AppendLine("\n## Particle Rotation and Alignment");
  // The order matches the two-bit billboarding value, so the entries can't be rearranged on their
  // own.
  static const char *const kBillboarding[] = {
      "[The billboarding option](billboarding) is set to always face the camera. You can rotate the sprite with the "
      "[angle setting](camera_aligned_shape_angle).",
      "[The billboarding option](billboarding) is set to free align, so the sprite of the particle can be any "
      "rotation. Use [the angle values](free_aligned_shape_angle) to adjust the rotation of the sprite.",
      "[The billboarding option](billboarding) is set to always face the camera and align to vector. This means that "
      "the particle can be [stretched](overtime_stretch) along the alignment of the vector you set with the [vector "
      "alignment](vector_alignment) option.",
      "[The billboarding option](billboarding) is set to align to vector. This means that the particle will orient "
      "itself to the alignment vector you specify under the [vector alignment](vector_alignment) dropdown.",
  };
  // Keeping only the low two bits limits the index to 0 to 3, one for each entry of the table.
  // Flags of 0x16, for example, give 2, facing the camera while aligned to a vector. Without a
  // particle record the value is 0, always facing the camera.
  uint32_t billboarding = v.particle ? (v.particle->flags & 3) : 0;
  out->AppendLine("%s", kBillboarding[billboarding]);
  // How the angles are distributed only matters when the roll is random, so the steps are left out
  // for other angle settings.
  if (v.props && (v.props->angle_setting & embAngleSetting_random_roll)) {
    InsightDistribution steps = {v.props->roll_distribution, v.props->roll_divisions, v.props->roll_jitter,
                                 v.props->roll_bits};
    AppendDistributionInsights(out, steps, "sprite angle", "roll_distribution", "roll_steps");
  }
}

// Describes a burst emitter: how many particles appear, then how long they live. The caller has
// already checked that s is not null and that the single flag is set.
void AppendSingleSpawn(emb_stream *out, const emb_spawn_controls *s) {
  // Appendf adds no line break, and the text ends in a space, so the next sentence carries on in
  // the same paragraph. Only the variation sentence brings a line break of its own.
  out->Appendf(
      "Rather than spawn particles every frame continuously according to the [spawn rate](base_amount), this emitter "
      "will spawn %i particle(s) immediately in the first frame only. The [amount to spawn](spawn_amount) is set "
      "here. ",
      s->spawn_amount);
  if (s->spawn_amount_variation != 0)
    out->Appendf(
        "This spawn amount will also vary each instance of the effect by %i set using [spawn amount "
        "variation](spawn_amount_variation).\n",
        s->spawn_amount_variation);
  // A decay tail takes priority over the loop amount, since particles then loop once whatever the
  // limit says. With a decay amount of 20 and a limit of 3 only the decay is described. With no
  // decay, 3 means three loops and then expiry, and 0 means looping forever.
  if (s->single_decay_amount != 0)
    out->AppendLine(
        "After the burst a further %u particle(s) spawn over %.0f milliseconds, tapering off to nothing, as set with "
        "[decay amount](single_decay_amount), [decay time](single_decay_time) and [decay shape](single_decay_shape). "
        "While there's a decay tail the particles loop over their graphs once and then expire.",
        uint32_t(s->single_decay_amount), s->single_decay_time);
  else if (s->single_shot_limit != 0)
    out->AppendLine(
        "The particles will loop over their graphs %i time(s) as set using [single loop amount](single_shot_limit), "
        "after which they will expire.",
        s->single_shot_limit);
  else
    out->AppendLine(
        "Because the [single loop amount](single_shot_limit) is set to 0, the particle will not expire and will loop "
        "over its graphs forever until you restart or remove the effect. If you are using this effect to create a "
        "looped animation sprite sheet or bake the sprite data with the sprite data tab, you can also check [wrap "
        "sprite in animation](wrap_single_sprite) which is useful for glow emitters that need to wrap around to the "
        "start of the animation.");
}

// Lists the options that differ from their neutral value, with the burst paragraph last because it
// can run to several sentences. The caller passes the section stream here, not the document.
void AppendSpawnOptions(emb_stream *out, const EmitterView &v) {
  const emb_effect_descriptor *d = v.d;
  // Any layer but 0 is reported, negative ones included, whereas loop length and spawn delay below
  // must be greater than 0.
  if (v.spawn && v.spawn->layer != 0)
    out->AppendLine(
        "The [layer](layer) of the emitter is set to %i so any particles will be drawn over the top of emitter "
        "particles that have a lower layer number.",
        v.spawn->layer);
  if (d->core.loop_length > 0.0f)
    out->AppendLine("This emitter is set to [loop over](emitter_loop_length) its graph data every %.0f milliseconds.",
                    d->core.loop_length);
  if (d->core.delay_spawning > 0.0f)
    out->AppendLine(
        "Particles will [delay their spawning](delay_spawning) by %.0f milliseconds from the time that the emitter is "
        "created.",
        d->core.delay_spawning);
  if (v.Flag(embPropertyFlag_relative_position))
    out->AppendLine("All particles will stay [relative](relative_position) to the emitter as it changes position.");
  if (v.EmitterFlag(embEmitterFlag_orient_to_camera))
    out->AppendLine(
        "The emitter will [orient to the camera](orient_to_camera) once when it's created, so its shape faces the "
        "viewer. It doesn't keep tracking the camera after that, and its pitch, yaw and roll graphs still apply on "
        "top.");
  // With auto centre on, the stored handle is not reported, even if it still holds numbers.
  if (!v.Flag(embPropertyFlag_emitter_handle_auto_center) &&
      (d->emitter_handle_x != 0.0f || d->emitter_handle_y != 0.0f || d->emitter_handle_z != 0.0f))
    out->AppendLine("The emitter is [offset](emitter_offset) by %.2f, %.2f, %.2f from the effect's position.",
                    d->emitter_handle_x, d->emitter_handle_y, d->emitter_handle_z);
  if (v.Flag(embPropertyFlag_single) && v.spawn) AppendSingleSpawn(out, v.spawn);
}

// Builds a single paragraph from pieces. Each piece after the first starts with its own space and
// none ends the line, so the separate line break further down is what closes the paragraph in
// every case.
void AppendImageParagraph(emb_stream *out, const EmitterView &v) {
  const emb_effect_descriptor *d = v.d;
  out->AppendLine("## Particle Image");
  out->Appendf("The [image](image) being used to draw the particles for this emitter is %s. ", ImageName(v));
  // An emitter without a shape counts as having one frame, so the animation text is skipped;
  // ImageName says "not set" for it.
  float frames = d->shape ? d->shape->frame_count : 1.0f;
  if (frames > 1.0f) {
    out->Appendf("This image has %.0f frames of animation", frames);
    // Reverse and play once are mentioned only for an animated image, as they mean nothing for a
    // static frame. The random start frame is handled after both branches because it applies to
    // either.
    if (v.Flag(embPropertyFlag_image_animate)) {
      out->Appendf(" and is set to [animate](animation_options) over all the frames at %.0f frames per second.",
                   v.spawn ? v.spawn->image_frame_rate : 0.0f);
      if (v.Flag(embPropertyFlag_image_reverse_animation))
        out->Appendf(" This animation will run in [reverse](animation_options).");
      if (v.Flag(embPropertyFlag_image_play_once))
        out->Appendf(" Once the animation reaches the end of the frames then it will stop animating.");
    } else {
      out->Appendf(
          " but does not [animate](animation_options), it will just be a static frame set by the [start "
          "frame](animation_options).");
    }
    if (v.Flag(embPropertyFlag_image_random_start_frame))
      out->Appendf(
          " Note that [random start frame](animation_options) is set so a random image from the animation frames will "
          "be picked for each particle that is spawned.");
  }
  out->Appendf("\n");
  // A handle of 0.5, 0.5 is the centre of the image and needs no remark. Moving one axis is
  // enough: 0.5 and 1 print "0.50, 1.00". The leading line break sets the sentence apart as a new
  // paragraph.
  if (v.particle && (v.particle->image_handle_x != 0.5f || v.particle->image_handle_y != 0.5f))
    out->AppendLine(
        "\nThe [handle](image_handle) of the image is offset to %.2f, %.2f rather than the centre, so if the image is "
        "rotated it will be rotated around this point.",
        v.particle->image_handle_x, v.particle->image_handle_y);
}

// Explains how the emission direction is spread and oriented. It starts with the same velocity
// test as AppendEmissionDirection, so neither talks about directions for particles that don't
// travel.
void AppendEmissionSpread(emb_stream *out, const EmitterView &v) {
  if (!GraphIsActive(v.Graph(embEmitterGraph_overtime_velocity))) return;
  bool range = GraphIsActive(v.Graph(embEmitterGraph_property_emission_range));
  if (range)
    out->AppendLine(
        "The [emission range](property_emission_range) graph is used to spread the initial direction that the "
        "particles travel in over a cone.");
  if (GraphIsActive(v.Graph(embEmitterGraph_property_emission_pitch)) ||
      GraphIsActive(v.Graph(embEmitterGraph_property_emission_yaw)))
    out->AppendLine(
        "The [emission pitch](property_emission_pitch) and [yaw](property_emission_yaw) graphs are used to orient the "
        "emission direction.");
  // A distribution places directions within the emission range, so without a range there is
  // nothing to lay out. Distribution 0 is passed over as well, and missing properties end the
  // function here.
  if (!range || !v.props || v.props->emission_distribution == 0) return;
  // Spiral is tested before ring, so if both bits are set the result is 2 and the text says
  // spiral. With neither bit it is 0, the fan. The numbers index kLayouts just below.
  uint32_t layout = (v.props->emission_bits & embEmissionBit_spiral) ? 2
                    : (v.props->emission_bits & embEmissionBit_ring) ? 1
                                                                     : 0;
  static const char *const kLayouts[] = {"a fan spread across the emission range",
                                         "a ring around the edge of the emission range",
                                         "a spiral spread evenly over the whole emission cone"};
  out->AppendLine("The emission directions are [laid out](emission_steps) as %s.", kLayouts[layout]);
  // Only the restart bit is passed on. The same field holds the ring and spiral bits, and they
  // must not reach the helper, which takes this value as its step flags.
  InsightDistribution steps = {v.props->emission_distribution, v.props->emission_divisions, v.props->emission_jitter,
                               v.props->emission_bits & embEmissionBit_steps_restart};
  AppendDistributionInsights(out, steps, "emission direction", "emission_distribution", "emission_steps");
}

// Reports what changes or restricts the emitter during the effect. A fixed area size belongs to
// AppendShape, so size is mentioned here only if one of its graphs varies.
void AppendAttributesOvertime(emb_stream *out, const EmitterView &v) {
  bool size_varies = GraphVaries(v.Graph(embEmitterGraph_property_emitter_width)) ||
                     GraphVaries(v.Graph(embEmitterGraph_property_emitter_height)) ||
                     GraphVaries(v.Graph(embEmitterGraph_property_emitter_depth));
  // Either row can let the size sentence through, because a line shows its length under a key of
  // its own. The type then picks the wording and the graphs that are linked.
  if ((RowShows("property_emitter_width", v) || RowShows("property_emitter_line_length", v)) && size_varies) {
    if (v.type == embEmissionType_line)
      out->AppendLine(
          "The size of the line that the emitter spawns particles on changes over the lifetime of the effect. See the "
          "[line length](property_emitter_line_length) graph.");
    else
      out->AppendLine(
          "The size of the emitter changes over the lifetime of the effect. See the [emitter "
          "width](property_emitter_width), [emitter height](property_emitter_height) and [emitter "
          "depth](property_emitter_depth) graphs.");
  }
  // Only an arc held at the full circle is skipped. Unlike the path extrusion test there is no
  // check that the graph is active, and an offset on a full circle is not mentioned, since the
  // offset sentence sits inside this block.
  if (RowShows("property_arc_size", v) && !GraphIsConstantAt(v.Graph(embEmitterGraph_property_arc_size), emb_two_pi)) {
    out->AppendLine(
        "Rather than spawn particles across the whole circular area of the emitter the [arc size](property_arc_size) "
        "graph is used to restrict the spawning of particles to a specific arc of the area.");
    if (GraphIsActive(v.Graph(embEmitterGraph_property_arc_offset)))
      out->AppendLine("The [arc offset](property_arc_offset) graph turns where that arc starts.");
  }
  if (GraphIsActive(v.Graph(embEmitterGraph_property_splatter)))
    out->AppendLine(
        "[Splatter](property_splatter) is used to add an extra random offset to their initial spawn position.");
  AppendEmissionSpread(out, v);
  // One active rotation graph is enough for the sentence, which names all three. The relative
  // position remark is nested here because it only adds to what the rotation does.
  if (GraphIsActive(v.Transform(embTransformGraph_pitch)) || GraphIsActive(v.Transform(embTransformGraph_roll)) ||
      GraphIsActive(v.Transform(embTransformGraph_yaw))) {
    out->AppendLine(
        "The emitter uses the rotation graphs [pitch](emitter_transform_pitch), [yaw](emitter_transform_yaw) and "
        "[roll](emitter_transform_roll) to rotate the emitter. This means that when particles are spawned their spawn "
        "points will be rotated in line with the emitter rotation. ");
    if (v.Flag(embPropertyFlag_relative_position))
      out->AppendLine(
          "In addition, because the emitter has the [relative position](relative_position) property checked, "
          "particles will move and rotate with the angle of the emitter.");
  }
  if (GraphIsActive(v.Transform(embTransformGraph_translate_x)) ||
      GraphIsActive(v.Transform(embTransformGraph_translate_y)) ||
      GraphIsActive(v.Transform(embTransformGraph_translate_z)))
    out->AppendLine(
        "The translate graphs [x](emitter_transform_translate_x), [y](emitter_transform_translate_y) and "
        "[z](emitter_transform_translate_z) are used to move the emitter over time.");
}

}  // namespace

// Entry point for the whole emitter document. The order of the calls is the order of the chapters.
// The first half builds its own view from the same descriptor, so nothing but the streams in
// sections passes between the two.
void WriteEmitterInsights(const InsightsContext &context, InsightSections &sections,
                          const emb_effect_descriptor *emitter) {
  EmitterView v = ViewOf(emitter);
  emb_stream *out = sections.document;
  WriteEmitterFirstHalf(context, sections, emitter);
  AppendPathSettings(out, v);
  AppendRotationAndAlignment(out, v);
  // Written to the section stream, which the flush on the next line moves under its heading. A
  // direct write to the document between the two would land ahead of that heading.
  AppendSpawnOptions(&sections.section, v);
  sections.FlushSection("\n## Spawn Options");
  // The image heading has no leading line break, unlike the other headings, so the blank line
  // before it is added here.
  out->Appendf("\n");
  AppendImageParagraph(out, v);
  AppendAttributesOvertime(&sections.section, v);
  sections.FlushSection("\n## Emitter Attributes Overtime");
  // Takes the whole of sections rather than one stream, and its result is closed with FlushGroup
  // instead of FlushSection. The attributes section must already be flushed at this point so that
  // its text doesn't end up under the behaviour heading.
  AppendParticleBehaviour(context, sections, v);
  sections.FlushGroup("\n## Particle Behaviour Overtime");
}

}  // namespace emb_editor
