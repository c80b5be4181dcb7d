// Insights of a ribbon emitter: introduction and emission, path settings and
// morphing, ribbon options, spawn options, texture, attributes over the
// effect's lifetime and the ribbon's behaviour.
#include <cmath>

#include "graphs/graphs_internal.h"
#include "insights/insights_internal.h"
#include "library/properties_internal.h"

namespace emb_editor {

namespace {

// Both bits are tested against emb_emitter_path::flags, which is a different word from the
// descriptor flags that Flag and RibbonFlag read, so they must not be passed to those helpers.
constexpr uint32_t kPathReversed = 0x10, kPathYawOnly = 0x20;

// Gathered once per ribbon and passed by const reference to the writers below. The pointers are
// borrowed from the descriptor, so a view must not outlive it. The writers test spawn, props and
// path before reading through them, as the getters may come back with nothing.
struct RibbonView {
  const emb_effect_descriptor *d;
  const emb_spawn_controls *spawn;
  const emb_ribbon_properties *props;
  const emb_emitter_path *path;
  uint32_t type;
  bool user_locations;

  // Flag and RibbonFlag test separate words, property_flags and ribbon_flags. An embPropertyFlag
  // value given to RibbonFlag would compile and test an unrelated bit.
  bool Flag(uint32_t bit) const { return (d->property_flags & bit) != 0; }
  bool RibbonFlag(uint32_t bit) const { return (d->ribbon_flags & bit) != 0; }
  // Graph takes embRibbonGraph positions and Transform takes embTransformGraph positions. Both
  // parameters are plain uint32_t, so the compiler does not catch a mix-up.
  const emb_graph *Graph(uint32_t position) const { return DescriptorGraph(d, position); }
  const emb_graph *Transform(uint32_t position) const { return DescriptorTransformGraph(d, position); }
};

RibbonView RibbonViewOf(const emb_effect_descriptor *d) {
  RibbonView v = {};
  v.d = d;
  v.spawn = emb__get_spawn_controls(d);
  v.props = emb__get_ribbon_properties(d);
  v.path = emb__get_descriptor_path(d);
  // Without spawn controls the type reads as 0, the Point case: the introduction then describes a
  // point emitter and the notes on area size and arc size are left out.
  v.type = v.spawn ? v.spawn->emission_type : 0;
  // The cast is there because the root lookup takes a non-const pointer; the result is only read
  // here.
  const emb_effect_descriptor *effect = emb__get_root_effect(const_cast<emb_effect_descriptor *>(d));
  // True when the ribbon sits under a separate root that really is an effect and that root spawns
  // at user locations. The flag comes from the root's effect_flags, not from the ribbon, and a
  // ribbon that is its own root gives false.
  v.user_locations = effect && effect != d && effect->type == embDescriptorType_effect &&
                     (effect->effect_flags & embEffectFlag_user_spawn_locations);
  return v;
}

void AppendIntroduction(emb_stream *out, const RibbonView &v) {
  out->AppendLine(
      "Ribbons take the nodes of a path and use a compute shader to construct a strip of geometry. The shape of the "
      "ribbon is driven by the path you define, the segment count and the chosen ribbon generation type.\n");
  // Read once here but used by the Ellipse and Cylinder sentences alone, where it picks between
  // the inside and the surface wording.
  bool fill = v.Flag(embPropertyFlag_fill_area);
  switch (v.type) {
    case 0:
      out->AppendLine(
          "This ribbon uses [emission type](r_emission_type) Point so every ribbon spawns at the emitter position.");
      break;
    case 1:
      out->AppendLine(
          "This ribbon uses [emission type](r_emission_type) Area so each ribbon spawns at a random position within "
          "the [area size](r_area_size).");
      break;
    case 3:
      out->AppendLine(
          "This ribbon uses [emission type](r_emission_type) Ellipse so each ribbon spawns %s an ellipse sized by the "
          "[area size](r_area_size), as set with [fill area](r_fill_area).",
          fill ? "inside" : "on the surface of");
      break;
    case 4:
      out->AppendLine(
          "This ribbon uses [emission type](r_emission_type) Cylinder so each ribbon spawns %s a cylinder sized by the "
          "[area size](r_area_size), as set with [fill area](r_fill_area).",
          fill ? "inside" : "on the wall of");
      break;
    // An emission type without a case adds no sentence, so the reader gets just the general text
    // above. A new type needs its own case to be described.
    default: break;
  }
  // The flag alone is not enough: it is mentioned for the two shapes handled here, Ellipse and
  // Cylinder, and passes in silence for other types even when set.
  if ((v.type == 3 || v.type == 4) && v.RibbonFlag(embRibbonFlag_ribbon_orient_to_surface_normal))
    out->AppendLine(
        "[Orient to surface normal](r_orient_to_surface_normal) is on so each ribbon's path points out along the "
        "shape's surface normal where it spawns, and [path rotation](r_path_rotation_range) spreads it around that "
        "normal.");
}

void AppendMorphing(emb_stream *out, const RibbonView &v) {
  if (!v.RibbonFlag(embRibbonFlag_ribbon_path_morph)) return;
  out->AppendLine("\n### Path Morphing");
  out->AppendLine(
      "  * [Path morphing](r_path_morph) is on, so the ribbon can blend from its main path towards a second morph path "
      "that you edit with the [path tools](path_tools).");
  const emb_graph *amount = v.Graph(embRibbonGraph_overtime_morph_amount);
  // Storage handed to DescribeGraphShape. It is declared outside the branch, so it is still alive
  // while AppendLine formats the description.
  emb_str256 shape;
  // The order of the tests matters. A varying graph may start at 0, so it is caught first. The
  // next test checks for nodes before it reads the first value, and a graph with no nodes ends up
  // in the last branch, as does a constant 0. For example, a constant 0.25 is reported as held at
  // 0.25, while a graph running from 0 to 1 gets its shape described.
  if (GraphVaries(amount))
    out->AppendLine(
        "  * The [morph amount](r_overtime_morph_amount) blends between the two paths over the ribbon's lifetime. It "
        "%s, where 0 is the main path and 1 is the morph path.",
        DescribeGraphShape(&shape, amount, "", 1.0f));
  else if (GraphHasNodes(amount) && GraphFirstValue(amount) != 0.0f)
    out->AppendLine(
        "  * The [morph amount](r_overtime_morph_amount) is held at %.2f, so the ribbon sits that far between the main "
        "path and the morph path for its whole life.",
        GraphFirstValue(amount));
  else
    out->AppendLine(
        "  * The [morph amount](r_overtime_morph_amount) is 0, so the ribbon stays on its main path until you raise "
        "it.");
  // Independent of the three cases above: an active bias is mentioned even when the morph amount
  // is 0.
  if (GraphIsActive(v.Graph(embRibbonGraph_overlength_morph_bias)))
    out->AppendLine(
        "  * The [morph bias](r_overlength_morph_bias) makes one end of the ribbon lead the morph and the other lag "
        "behind it.");
}

void AppendPathSettings(emb_stream *out, const RibbonView &v) {
  // A ribbon without a path gets no heading at all, and no morphing text either, because
  // AppendMorphing is called from the end of this function.
  if (!v.path) return;
  const emb_emitter_path *p = v.path;
  out->AppendLine("\n## Path Settings");
  out->AppendLine("### Path Generation");
  out->AppendLine(
      "  * There are %i nodes used to create the path. You can use the [path tools](path_tools) in the preview tab to "
      "draw the path with various options available to get the path that you want.",
      p->node_count);
  if (p->flags & kPathReversed)
    out->AppendLine(
        "  * The path is [reversed](r_path_reverse_direction) when created. This means that traversing the path and "
        "the order in which ribbon segments are emitted is reversed so graphs like [uv offset](r_overtime_uv_offset_y) "
        "and [clip offset](r_overtime_clip_offset) will operate in reverse.");
  // The comparison with zero is exact, so one non-zero component is enough to print all three.
  // With two decimals an offset of 0.001 is shown as 0.00.
  if (p->handle_x != 0.0f || p->handle_y != 0.0f || p->handle_z != 0.0f)
    out->AppendLine(
        "  * The [offset](r_path_offset) of the path is set to %.2f, %.2f, %.2f. You can right click on any node on "
        "the "
        "path (with [path tools](path_tools) active) and set the offset to that node. The offset sets the origin of "
        "the path.",
        p->handle_x, p->handle_y, p->handle_z);
  // A range of zero hides the distribution and the y-axis note too, since neither has an effect to
  // describe without a range.
  if (p->rotation_range != 0.0f) {
    out->AppendLine("\n### Path Rotation");
    // The range is stored in radians and shown in degrees: 0.7854 * 57.29578 is printed as 45.0.
    out->AppendLine(
        "  * The path is rotated within a range of %.1f degrees set by the [path rotation "
        "range](r_path_rotation_range) value. Paths are rotated within a cone around the [pitch and "
        "yaw](r_path_rotation_pitch_yaw) values.",
        p->rotation_range * 57.29578f);
    // Filled by position, so the four values have to stay in the member order of
    // InsightDistribution. The label and the two link names passed below make the shared writer
    // speak of path rotation and point to the ribbon's own controls.
    InsightDistribution steps = {p->rotation_distribution, p->rotation_divisions, p->rotation_jitter,
                                 p->rotation_flags};
    AppendDistributionInsights(out, steps, "path rotation", "r_path_rotation_distribution", "r_path_rotation_steps");
    // The y-axis restriction is mentioned for distribution 0 alone; with another distribution the
    // bit may be set and is left out of the text.
    if (p->rotation_distribution == 0 && (p->flags & kPathYawOnly))
      out->AppendLine(
          "  * [Rotation Range on Y Axis Only](r_path_rotation_range_type) is checked so the path will only be rotated "
          "around the y-axis.");
  }
  // Comes last so that its heading falls under Path Settings, after the optional rotation part.
  AppendMorphing(out, v);
}

void AppendRibbonOptions(emb_stream *out, const RibbonView &v) {
  out->AppendLine("\n## Ribbon Options");
  // The fallback equals the count that prints nothing, so missing properties and an ordinary 128
  // segments read the same.
  uint32_t segments = v.props ? v.props->ribbon_segment_count : 128;
  if (segments != 128)
    out->AppendLine(
        "  * The ribbon uses %u [segments](r_segment_count). Higher segment counts give a smoother ribbon at the cost "
        "of more geometry being generated.",
        segments);
  // Missing properties fall back to type 0, so the text then describes the ribbon as facing the
  // camera. A type without a case adds no line.
  switch (v.props ? v.props->ribbon_shader_type : 0) {
    case 0:
      out->AppendLine(
          "  * The [ribbon generation type](r_ribbon_generation_type) is set to **Always Face Camera** so the ribbon's "
          "width axis is always rotated to face the camera.");
      break;
    case 1:
      out->AppendLine(
          "  * The [ribbon generation type](r_ribbon_generation_type) is set to **Fixed Angle** so the ribbon's width "
          "is oriented along a fixed normal that you can specify with the [fixed angle "
          "normal](r_overtime_fixed_angle_normal). The angle of the ribbon along its length can be modified using the "
          "[overtime fixed angle](r_overtime_fixed_angle) graph.");
      break;
    case 2:
      out->AppendLine(
          "  * The [ribbon generation type](r_ribbon_generation_type) is set to **Frenet-Serret Frame** so the "
          "ribbon's orientation is computed from the curvature of the path. This produces ribbons that twist "
          "naturally as the path bends in 3d space.");
      break;
    default: break;
  }
  if (v.d->core.loop_length > 0.0f)
    out->AppendLine("  * This ribbon is set to [loop over](r_loop_length) its graph data every %.0f milliseconds.",
                    v.d->core.loop_length);
  // One checkbox leads to two different explanations: spawning at user locations overrides
  // relative position, so user_locations has to be tested before the ribbon is said to move with
  // its emitter.
  if (v.Flag(embPropertyFlag_relative_position)) {
    if (v.user_locations)
      out->AppendLine(
          "  * [Relative position](r_relative_position) is checked but the effect spawns at user locations, so the "
          "ribbon stays anchored where it spawned instead.");
    else
      out->AppendLine(
          "  * The ribbon will stay [relative](r_relative_position) to the emitter as it changes position so the "
          "ribbon moves with the emitter.");
  }
  // This bit lives in emitter_flags, a third flag word that neither helper of RibbonView covers.
  if (v.d->emitter_flags & embEmitterFlag_orient_to_camera)
    out->AppendLine(
        "  * The ribbon emitter will [orient to the camera](r_orient_to_camera) once when it's created. It doesn't "
        "keep "
        "tracking the camera after that, and its pitch, yaw and roll graphs still apply on top.");
}

// The caller passes the section stream here instead of the document. A continuous emitter without
// a delay writes nothing to it, and the heading is supplied afterwards by FlushSection.
void AppendSpawnOptions(emb_stream *out, const RibbonView &v) {
  if (v.d->core.delay_spawning > 0.0f)
    out->AppendLine(
        "Ribbons will [delay their spawning](r_delay_spawning) by %.0f milliseconds from the time that the ribbon "
        "emitter is created.",
        v.d->core.delay_spawning);
  // Continuous emitters stop here, after the possible delay sentence. The test of spawn also
  // guards the dereference on the next line.
  if (!v.Flag(embPropertyFlag_single) || !v.spawn) return;
  const emb_spawn_controls *s = v.spawn;
  // Written with Appendf and a trailing space, not as a full line, so that the variation or expiry
  // sentence that follows carries on in the same paragraph.
  out->Appendf(
      "Rather than spawn ribbons every frame continuously according to the [spawn rate](r_base_amount), this emitter "
      "will spawn %i ribbon(s) immediately in the first frame only. The [amount to spawn](r_spawn_amount) is set "
      "here. ",
      s->spawn_amount);
  if (s->spawn_amount_variation != 0)
    out->Appendf(
        "This spawn amount will also vary each instance of the effect by %i set using [spawn amount "
        "variation](r_spawn_amount_variation).\n",
        s->spawn_amount_variation);
  // A decay tail takes precedence over the loop limit. With a decay amount of 5 and a limit of 3
  // the text says that the ribbons loop once, and the 3 is not mentioned. A limit of 0 without a
  // decay tail means endless looping.
  if (s->single_decay_amount != 0)
    out->AppendLine(
        "After the burst a further %u ribbon(s) spawn over %.0f milliseconds, tapering off to nothing, as set with "
        "[decay amount](r_single_decay_amount), [decay time](r_single_decay_time) and [decay "
        "shape](r_single_decay_shape). While there's a decay tail the ribbons loop over their graphs once and then "
        "expire.",
        uint32_t(s->single_decay_amount), s->single_decay_time);
  else if (s->single_shot_limit != 0)
    out->AppendLine(
        "The ribbons will loop over their graphs %i time(s) as set using [single loop amount](r_single_shot_limit), "
        "after which they will expire.",
        s->single_shot_limit);
  else
    out->AppendLine(
        "Because the [single loop amount](r_single_shot_limit) is set to 0, the ribbons will not expire and will loop "
        "over their graphs forever until you restart or remove the effect.");
}

void AppendTexture(emb_stream *out, const RibbonView &v) {
  const emb_effect_descriptor *d = v.d;
  out->AppendLine("## Ribbon Texture");
  // A ribbon without a shape and a shape with an empty file name read the same. The pointer refers
  // to text inside the shape, so it is used at once and not kept.
  const char *name = d->shape && !d->shape->file_name.empty() ? d->shape->file_name.c_str() : "not set";
  out->Appendf("The [image](r_image) being used to draw this ribbon is %s. ", name);
  // A missing shape counts as a single frame, which skips the whole animation part. The count is a
  // float, hence the %.0f below.
  float frames = d->shape ? d->shape->frame_count : 1.0f;
  // The pieces below build one paragraph: each opens with a space and none ends the line. The
  // newline after this block closes the paragraph whether or not there was animation text.
  if (frames > 1.0f) {
    out->Appendf("This image has %.0f frames of animation", frames);
    if (v.Flag(embPropertyFlag_image_animate)) {
      out->Appendf(" and is set to [animate](r_animation_options) over all the frames at %.0f frames per second.",
                   v.spawn ? v.spawn->image_frame_rate : 0.0f);
      if (v.Flag(embPropertyFlag_image_reverse_animation))
        out->Appendf(" This animation will run in [reverse](r_animation_options).");
      if (v.Flag(embPropertyFlag_image_play_once))
        out->Appendf(" Once the animation reaches the end of the frames then it will stop animating.");
    } else {
      out->Appendf(
          " but does not [animate](r_animation_options), it will just be a static frame set by the [start "
          "frame](r_animation_options).");
    }
    // Outside the choice above on purpose: a random start frame matters for a static image as well
    // as for an animated one.
    if (v.Flag(embPropertyFlag_image_random_start_frame))
      out->Appendf(
          " Note that [random start frame](r_animation_options) is set so a random image from the animation frames "
          "will be picked for each ribbon that is spawned.");
  }
  out->Appendf("\n");
}

void AppendAttributesOvertime(emb_stream *out, const RibbonView &v) {
  // A point emitter has no area, so its size graphs are ignored. For the other types a size that
  // stays constant is not mentioned, whatever its value.
  if (v.type != 0 && (GraphVaries(v.Graph(embRibbonGraph_property_emitter_width)) ||
                      GraphVaries(v.Graph(embRibbonGraph_property_emitter_height)) ||
                      GraphVaries(v.Graph(embRibbonGraph_property_emitter_depth))))
    out->AppendLine(
        "The size of the area that the ribbon is generated within changes over the lifetime of the effect. See the "
        "[emitter width](r_property_emitter_width), [emitter height](r_property_emitter_height) and [emitter "
        "depth](r_property_emitter_depth) graphs.");
  // A constant full turn means no restriction and prints nothing. A constant half turn, or a graph
  // that varies, does print. The arc offset is nested inside because the start of a band has no
  // meaning when spawning covers the whole shape.
  if (TypeIn(v.type, {3, 4, 9}) && !GraphIsConstantAt(v.Graph(embRibbonGraph_property_arc_size), emb_two_pi)) {
    out->AppendLine(
        "Rather than spawn ribbons around the whole shape the [arc size](r_property_arc_size) graph restricts spawning "
        "to a band of it.");
    if (GraphIsActive(v.Graph(embRibbonGraph_property_arc_offset)))
      out->AppendLine("The [arc offset](r_property_arc_offset) graph turns where that band starts.");
  }
  if (GraphIsActive(v.Graph(embRibbonGraph_property_splatter)))
    out->AppendLine(
        "[Splatter](r_property_splatter) is used to add an extra random offset to the spawn position of each ribbon.");
  // One active axis is enough to print the sentence, which links all three graphs. The translate
  // test below works the same way.
  if (GraphIsActive(v.Transform(embTransformGraph_pitch)) || GraphIsActive(v.Transform(embTransformGraph_roll)) ||
      GraphIsActive(v.Transform(embTransformGraph_yaw)))
    out->AppendLine(
        "The ribbon emitter uses the rotation graphs [pitch](r_emitter_transform_pitch), "
        "[yaw](r_emitter_transform_yaw) "
        "and [roll](r_emitter_transform_roll) to rotate the emitter so the ribbon is generated with that rotation "
        "applied.");
  if (GraphIsActive(v.Transform(embTransformGraph_translate_x)) ||
      GraphIsActive(v.Transform(embTransformGraph_translate_y)) ||
      GraphIsActive(v.Transform(embTransformGraph_translate_z)))
    out->AppendLine(
        "The translate graphs [x](r_emitter_transform_translate_x), [y](r_emitter_transform_translate_y) and "
        "[z](r_emitter_transform_translate_z) are used to move the ribbon emitter over time.");
}

}  // namespace

// The order of the calls is the order of the page. Some parts go straight to the document and
// others collect in sections first, so every flush has to come before the next direct write or its
// text would land too late. The ribbon must not be null, as its name is read without a test.
void WriteRibbonInsights(const InsightsContext &context, InsightSections &sections,
                         const emb_effect_descriptor *ribbon) {
  RibbonView v = RibbonViewOf(ribbon);
  emb_stream *out = sections.document;
  out->AppendLine("## %s - Ribbon Insights", ribbon->name.c_str());
  AppendIntroduction(out, v);
  AppendPathSettings(out, v);
  AppendRibbonOptions(out, v);
  // The spawn options and the attributes share sections.section. Each fill is followed by its own
  // flush, otherwise the spawn text would end up under the attributes heading.
  AppendSpawnOptions(&sections.section, v);
  sections.FlushSection("\n## Spawn Options");
  out->Appendf("\n");
  AppendTexture(out, v);
  AppendAttributesOvertime(&sections.section, v);
  sections.FlushSection("\n## Ribbon Attributes Overtime");
  // Takes the sections as a whole and the plain descriptor, since it lies outside the helpers that
  // share RibbonView. FlushGroup then closes what it wrote under one heading.
  AppendRibbonBehaviour(context, sections, ribbon);
  sections.FlushGroup("\n## Ribbon Behaviour");
}

}  // namespace emb_editor
