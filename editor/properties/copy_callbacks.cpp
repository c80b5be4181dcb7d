// The copy callbacks of a group or section dropped on another library item:
// each copies its property from the selected item to the item dropped on,
// adds what it wrote to the pending history entry and appends one line per
// copied property or graph to the text the drop's notification shows. A
// target that does not suit the property gets nothing, or only the part that
// suits, and some callbacks say so in a line.
#include <cstring>

#include "app/editor.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"
#include "library/records_internal.h"
#include "lookup/lookup_internal.h"
#include "properties/properties_internal.h"
#include "properties/row_widgets.h"

namespace emb_editor {

namespace {

// Carries settings between two descriptors in three ways: as text by library key through CopyKey,
// as graphs by type number through CopyGraph, and as whole paths through CopyMainPath. The
// callbacks share one parameter list, check their pointers and often the kinds, and then combine
// these helpers. CopyEffectGraph reads the two effect arguments, the others the two emitter
// arguments. The helpers write to the target first and append to the history afterwards, and hooks
// that refresh derived data run once the writes they depend on are done.
bool IsParticleEmitter(const emb_effect_descriptor *d) { return d && d->type == embDescriptorType_emitter; }
bool IsRibbon(const emb_effect_descriptor *d) { return d && d->type == embDescriptorType_ribbon_emitter; }
// False when either side is null, so a true result also proves that both pointers can be read.
bool SameType(const emb_effect_descriptor *a, const emb_effect_descriptor *b) { return a && b && a->type == b->type; }

void Line(emb_stream *names, const char *text) {
  // The stream is optional. The text goes through "%s" because it can contain an item's name, and
  // a percent sign there would otherwise be taken as a format.
  if (names) names->AppendLine("%s", text);
}

// One library key from the source to the target, added to the pending
// entry.
void CopyKey(Editor *editor, emb_effect_descriptor *source, emb_effect_descriptor *target, const char *key) {
  emb_str256 text;
  // The value travels as text, so this helper needs no knowledge of the field's type. The history
  // call names only the target and the key, so it has to follow the assignment.
  emb__get_property_text(&text, source, key);
  emb__assign_key(target, key, text.c_str());
  AppendPendingValue(editor->history, target, key);
}

void CopyKeys(Editor *editor, emb_effect_descriptor *source, emb_effect_descriptor *target,
              std::initializer_list<const char *> keys) {
  // Keys are applied one at a time in list order, each with its own history append.
  for (const char *key : keys) CopyKey(editor, source, target, key);
}

// A descriptor that is neither a ribbon nor a particle emitter counts as an effect, null included.
uint32_t OwnerKind(const emb_effect_descriptor *d) {
  return IsRibbon(d) ? core::kOwnerRibbon : IsParticleEmitter(d) ? core::kOwnerEmitter : core::kOwnerEffect;
}

// A graph of the type from the source to the target (each at its own
// position); the target keeps its value range and type.
bool CopyGraph(Editor *editor, emb_effect_descriptor *source, emb_effect_descriptor *target, uint32_t graph_type) {
  emb_graph *from = DescriptorGraph(editor, source, graph_type);
  emb_graph *to = DescriptorGraph(editor, target, graph_type);
  // A graph that either side lacks is skipped before anything is written, and the false result
  // lets a caller leave out its line.
  if (!from || !to) return false;
  emb__copy_graph(from, to, false);
  // The history is given the graph's position for the target's kind, not its type, so the lookup
  // must use the target and not the source.
  const int32_t position = editor->graph_tables.PositionOf(OwnerKind(target), graph_type);
  AppendPendingGraph(editor->history, target, uint32_t(position), emb__is_transform_graph(graph_type));
  return true;
}

const char *GraphTitle(Editor *editor, uint32_t graph_type) {
  const std::vector<core::GraphDescriptor> &d = editor->graph_tables.descriptors;
  // Titles are indexed by graph type. A type past the end of the table, or an entry without a
  // title, falls back to the word Graph.
  return graph_type < d.size() && d[graph_type].title ? d[graph_type].title : "Graph";
}

// The size pair of a row: one graph when the source's uniform flag is on.
void CopySizePair(Editor *editor, emb_stream *names, emb_effect_descriptor *source, emb_effect_descriptor *target,
                  uint32_t uniform_flag, uint32_t first, uint32_t second, const char *one, const char *width,
                  const char *height) {
  if (!editor || !source || !target || source == target) return;
  // Only the source's flag is consulted. For the base size row, a set flag copies graph 30 and
  // adds one line; a clear flag copies 30 and 31 and adds two.
  if (source->emitter_flags & uniform_flag) {
    CopyGraph(editor, source, target, first);
    Line(names, one);
    return;
  }
  CopyGraph(editor, source, target, first);
  CopyGraph(editor, source, target, second);
  Line(names, width);
  Line(names, height);
}

// One value of particle emitters.
void CopyParticleValue(Editor *editor, emb_stream *names, emb_effect_descriptor *source, emb_effect_descriptor *target,
                       const char *key, const char *line) {
  // IsParticleEmitter also turns away a null target. A ribbon emitter or an effect gets neither
  // the value nor the line.
  if (!editor || !source || !IsParticleEmitter(target)) return;
  CopyKey(editor, source, target, key);
  Line(names, line);
}

// Brings derived data up to date in a fixed order: the lookup of the target's graph set, the image
// texture, the GPU indexes and last the upload. Hooks that are not set are skipped.
void RefreshAfterColourCopy(Editor *editor, emb_effect_descriptor *target) {
  if (target->library) emb__update_graphset_lookup(target->library, target->core.graph_set_index);
  if (editor->property_hooks.rebuild_image_texture) editor->property_hooks.rebuild_image_texture(editor);
  // The indexes are refreshed ahead of the upload so that it can send the new ones;
  // CopyImageSettings keeps the same order.
  emb__update_emitter_gpu_indexes(target);
  if (editor->property_hooks.upload_library_gpu_data)
    editor->property_hooks.upload_library_gpu_data(editor, target->library);
}

void ColourGraphs(Editor *editor, emb_stream *names, emb_effect_descriptor *source, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  emb_graph_set *from = emb__get_descriptor_graph_set(source);
  emb_graph_set *to = emb__get_descriptor_graph_set(target);
  if (!from || !to) return;
  // Both kinds are passed because the two items need not be of the same kind.
  emb__copy_color_graphs(from, to, source->type, target->type);
  CaptureColorBase(editor->history, target);
  for (uint32_t type : {48u, 49u, 50u}) {
    const int32_t position = editor->graph_tables.PositionOf(OwnerKind(target), type);
    // A negative position is skipped. Without the check, -1 would become 4294967295 in the cast
    // and be recorded as a position.
    if (position >= 0) AppendPendingGraph(editor->history, target, uint32_t(position), false);
  }
  CopyKeys(editor, source, target, {"random_color", "exclude_from_global_hue"});
  // The refresh comes last so that it works from the copied graphs and both copied keys.
  RefreshAfterColourCopy(editor, target);
  Line(names, "Color Overtime Graph");
  Line(names, "Random Color Property");
  Line(names, "Exclude From Global Hue Adjustments Property");
}

// The source's path into the target (a new path when it has none).
emb_emitter_path *CopyMainPath(emb_effect_descriptor *source, emb_effect_descriptor *target) {
  const emb_emitter_path *from = emb__get_descriptor_path(source);
  // A null result tells the callers to stop without touching the history or the notification. It
  // covers a source without a path, a target without a library, a failed allocation and a failed
  // copy.
  if (!from || !target->library) return nullptr;
  // The hold stays in scope until the function returns, so it spans the allocation, the copy and
  // the node build.
  emb_library_hold hold(target->library);
  emb_emitter_path *to = emb__get_descriptor_path(target);
  if (!to) {
    const uint32_t index = emb__allocate_emitter_path(target->library);
    // The failure value is caught before it is stored, so the target keeps its former path_index.
    if (index == EMB_NO_INDEX) return nullptr;
    target->core.path_index = index;
    // Allocation hands back an index and not a pointer, so the path is looked up again once the
    // index is stored.
    to = emb__get_descriptor_path(target);
  }
  if (!to || !emb__copy_path(from, to)) return nullptr;
  // The nodes are built after the copy because they depend on the settings it brings.
  emb__build_path_nodes(to);
  return to;
}

void FinishPathCopy(Editor *editor, emb_stream *names, emb_effect_descriptor *target) {
  // Both callers get here only after CopyMainPath has succeeded, so the line can state the copy as
  // done.
  AppendPendingPathSettings(editor, target);
  emb_str256 text;
  text.Setf("All path settings copied to %s and path built.", target->name.c_str());
  Line(names, text.c_str());
}

void SwitchToPathEmission(Editor *editor, emb_stream *names, emb_effect_descriptor *target) {
  emb_spawn_controls *controls = emb__get_spawn_controls(target);
  // A target already on Path is left alone, which keeps an unchanged value out of the history and
  // a wrong line out of the notification.
  if (!controls || controls->emission_type == embEmissionType_path) return;
  controls->emission_type = embEmissionType_path;
  AppendPendingValue(editor->history, target, "emission_type");
  Line(names, "Emission type was also changed to path");
}

}  // namespace

void CopyEffectGraph(PropertyRow *row, emb_stream *names, Editor *editor, emb_effect_descriptor *source_effect,
                     emb_effect_descriptor *, emb_effect_descriptor *target_effect, emb_effect_descriptor *) {
  if (!row || !editor || !source_effect || !target_effect || source_effect == target_effect) return;
  // A graph missing on either effect yields no line, so the notification names only what was
  // copied.
  if (CopyGraph(editor, source_effect, target_effect, row->graph_type))
    Line(names, GraphTitle(editor, row->graph_type));
}

void CopyRowGraph(PropertyRow *row, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                  emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!row || !editor || !source || !target || source == target) return;
  // Between different kinds, only graph types that the graph tables report as shared may pass.
  // Another type ends here without a line.
  if (!SameType(source, target) && !editor->graph_tables.GraphSharedByEmitterKinds(row->graph_type)) return;
  if (!CopyGraph(editor, source, target, row->graph_type)) return;
  // A ribbon target also has its lookup data reported as changed. This follows the copy, so a
  // graph that could not be copied triggers nothing.
  if (IsRibbon(target) && editor->property_hooks.mark_lookup_data_changed)
    editor->property_hooks.mark_lookup_data_changed(editor);
  Line(names, GraphTitle(editor, row->graph_type));
}

void CopyBaseSizeGraphs(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                        emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  // Graph 30 serves both as the single size and as the width. When the source is uniform, graph 31
  // of the target is left untouched.
  CopySizePair(editor, names, source, target, embEmitterFlag_base_uniform_size, 30, 31, "Base Size Graph",
               "Base Width Graph", "Base Height Graph");
}

void CopyVariationSizeGraphs(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                             emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  // The variation pair follows base_uniform_size, just as the base size does: a source with it set
  // gives graph 39 alone, otherwise 39 and 40.
  CopySizePair(editor, names, source, target, embEmitterFlag_base_uniform_size, 39, 40, "Size Variation Graph",
               "Width Variation Graph", "Height Variation Graph");
}

void CopySizeOvertimeGraphs(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                            emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  // Size over lifetime goes by its own flag, so a source can be uniform here and still copy
  // separate base width and height graphs.
  CopySizePair(editor, names, source, target, embEmitterFlag_lifetime_uniform_size, 60, 61, "Size Overtime Graph",
               "Width Overtime Graph", "Height Overtime Graph");
}

void CopyEmitterColorGraphs(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                            emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  // The emitter and ribbon callbacks do the same work; ColourGraphs takes the kinds from the
  // descriptors, not from the callback chosen.
  ColourGraphs(editor, names, source, target);
}

void CopyRibbonColorGraphs(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                           emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  ColourGraphs(editor, names, source, target);
}

void CopyEmissionSettings(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                          emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  const emb_spawn_controls *controls = emb__get_spawn_controls(source);
  // The source's spawn controls decide which graphs go along; without them nothing is copied, not
  // even the emission type.
  if (!controls) return;
  // Emission type and size graphs move only between items of one kind. A mixed pair gets the
  // explanatory line and then fails the test for two particle emitters below, so nothing is
  // written to the target.
  if (SameType(source, target)) {
    CopyKey(editor, source, target, "emission_type");
    Line(names, "Emission Type");
    const uint32_t type = controls->emission_type;
    // A Bitmap source does not end here: it is neither Line, Point nor User, so graphs 21, 22 and
    // 23 follow as well.
    if (type == embEmissionType_bitmap) {
      CopyKeys(editor, source, target,
               {"spawn_map_hash", "spawn_map_source_hash", "spawn_map_source_frame", "spawn_map_resolution",
                "spawn_map_threshold", "spawn_map_channel"});
      Line(names, "Bitmap Settings");
    }
    // A Line takes graph 22 alone, as its length. Point and User copy no size graph.
    if (type == embEmissionType_line) {
      CopyGraph(editor, source, target, 22);
      Line(names, "Line Length Graph");
    } else if (type != embEmissionType_point && type != embEmissionType_user) {
      CopyGraph(editor, source, target, 21);
      CopyGraph(editor, source, target, 22);
      CopyGraph(editor, source, target, 23);
      Line(names, "Emitter Width Graph");
      Line(names, "Emitter Height Graph");
      Line(names, "Emitter Depth Graph");
    }
  } else {
    Line(names, "Not the same emitter types so some emission properties not copied");
  }
  // Two ribbon emitters stop before this part, having received only the emission type and what
  // goes with it.
  if (IsParticleEmitter(source) && IsParticleEmitter(target)) {
    CopyKeys(editor, source, target,
             {"fill_area", "spawn_on_grid", "grid_spawn_clockwise", "area_open_ends", "edge_traversal", "grid_rows",
              "grid_columns", "grid_depth", "emission_direction"});
    for (const char *line :
         {"Fill Area", "Spawn on Grid", "Spawn Clockwise/Anti Clockwise", "Open Ended", "Edge Traversal"})
      Line(names, line);
    // The same grid keys are copied either way; only the label differs for an Icosphere.
    Line(names, controls->emission_type == embEmissionType_icosphere ? "Icosphere Sub Divisions" : "Grid Points");
    Line(names, "Emission Direction");
  }
}

void CopyEmissionDistribution(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                              emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  // The target test also covers null. The source's kind is not tested, so the copy relies on these
  // keys being readable from it.
  if (!editor || !source || !IsParticleEmitter(target) || source == target) return;
  CopyKeys(
      editor, source, target,
      {"emission_distribution", "emission_divisions", "emission_jitter", "emission_steps_restart", "emission_layout"});
  Line(names, "Emission distribution");
}

void CopyRollDistribution(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                          emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !IsParticleEmitter(target) || source == target) return;
  // These keys form one setting for the user, so they are reported as a single line.
  CopyKeys(editor, source, target, {"roll_distribution", "roll_divisions", "roll_jitter", "roll_steps_restart"});
  Line(names, "Angle distribution");
}

// This callback and the five after it only choose a key and a label; CopyParticleValue does the
// checks and the write.
void CopyDragHalfLife(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                      emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  CopyParticleValue(editor, names, source, target, "drag_half_life", "Drag half life");
}

void CopyDragVariation(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                       emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  CopyParticleValue(editor, names, source, target, "drag_variation", "Drag variation");
}

void CopySpawnDistanceSpacing(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                              emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  CopyParticleValue(editor, names, source, target, "spawn_distance_spacing", "Spawn distance spacing");
}

void CopySpawnDistanceMaxRate(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                              emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  CopyParticleValue(editor, names, source, target, "spawn_distance_max_rate", "Spawn distance max rate");
}

void CopySpawnImpulse(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                      emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  CopyParticleValue(editor, names, source, target, "spawn_impulse", "Spawn impulse");
}

void CopySpawnImpulseVariation(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                               emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  CopyParticleValue(editor, names, source, target, "spawn_impulse_variation", "Spawn impulse variation");
}

void CopyEmitterHandle(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                       emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  // No kind is tested, so handles also pass between a particle emitter and a ribbon emitter.
  if (!editor || !source || !target || source == target) return;
  CopyKeys(editor, source, target,
           {"emitter_handle_x", "emitter_handle_y", "emitter_handle_z", "emitter_handle_auto_center"});
  Line(names, "Center Emitter Handle");
  Line(names, "Emitter Handle/Offset");
}

void CopyLayerSettings(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                       emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  // These settings go across kinds too; distinct, non-null items are the only condition.
  if (!editor || !source || !target || source == target) return;
  CopyKeys(editor, source, target, {"layer", "loop_length", "relative_position"});
  Line(names, "Layer");
  Line(names, "Loop Length");
  Line(names, "Relative Position");
}

void CopyImageSettings(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                       emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  CopyKeys(editor, source, target,
           {"image_hash", "image_frame_rate", "image_start_frame", "image_animate", "image_play_once",
            "image_random_start_frame", "image_reverse_animation"});
  Line(names, "Image");
  Line(names, "Animation Options");
  Line(names, "Frame Rate");
  // The image handle moves only between two particle emitters. With a ribbon emitter on either
  // side, the target gets the seven keys above but keeps its own handle.
  if (IsParticleEmitter(source) && IsParticleEmitter(target)) {
    CopyKeys(editor, source, target, {"image_handle_x", "image_handle_y"});
    Line(names, "Image Handle");
  }
  // The upload waits until the last image key is written. Both steps depend on the hook: without
  // it, the GPU indexes are not refreshed here either.
  if (editor->property_hooks.upload_library_gpu_data) {
    emb__update_emitter_gpu_indexes(target);
    editor->property_hooks.upload_library_gpu_data(editor, target->library);
  }
}

void CopyAngleSettings(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                       emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  // A mixed pair is refused as a whole, with a line that says why.
  if (!SameType(source, target)) {
    Line(names, "Particle angle properties can only be copied to other particle emitters.");
    return;
  }
  // The three angle_offset keys are reported together as Angle Offsets, so seven keys give five
  // lines.
  CopyKeys(editor, source, target,
           {"billboard_option", "relative_angle", "vector_align_type", "angle_offset", "angle_offset_pitch",
            "angle_offset_yaw", "angle_setting"});
  for (const char *line :
       {"Billboard Option", "Vector Align Type", "Angle Offsets", "Angle Settings", "Relative Angle"})
    Line(names, line);
}

void CopySpawnSettings(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                       emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  CopyKeys(editor, source, target,
           {"spawn_amount", "single_shot_limit", "single_decay_amount", "single_decay_time", "single_decay_shape",
            "delay_spawning", "single"});
  for (const char *line : {"Spawn Amount", "Single Shot Limit", "Single Decay", "Delay Spawning"}) Line(names, line);
  // Sprite wrapping is copied only between two particle emitters, while the spawn keys above go to
  // either kind.
  if (IsParticleEmitter(source) && IsParticleEmitter(target)) {
    CopyKey(editor, source, target, "wrap_single_sprite");
    Line(names, "Single Option");
    Line(names, "Wrap Single Sprite in Animation");
  }
}

void CopyEmitterPath(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                     emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  // The path has to succeed first: if it fails, the target keeps its emission type and nothing is
  // reported.
  if (!CopyMainPath(source, target)) return;
  FinishPathCopy(editor, names, target);
  SwitchToPathEmission(editor, names, target);
}

void CopyRibbonPath(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                    emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  if (!CopyMainPath(source, target)) return;
  bool morph_copied = false;
  emb_effect_library *library = target->library;
  // CopyMainPath has already required a target library, so the null test is a second guard. The
  // source's morph index is looked up in the target's library, which relies on both items sharing
  // one.
  const emb_emitter_path *morph = library ? library->emitter_paths.at(source->core.morph_path_index) : nullptr;
  if (!morph) {
    // With no morph path to copy, the flag is cleared so that the target does not go on morphing
    // with an old path of its own. The other ribbon flags are kept.
    target->ribbon_flags &= ~uint32_t(embRibbonFlag_ribbon_path_morph);
  } else {
    emb_library_hold hold(library);
    emb_emitter_path *to = library->emitter_paths.at(target->core.morph_path_index);
    if (!to) {
      const uint32_t index = emb__add_emitter_path(library);
      // If no path can be added, the index stays as it was, the second lookup finds nothing just
      // like the first, and the copy below is skipped.
      if (index != EMB_NO_INDEX) target->core.morph_path_index = index;
      to = library->emitter_paths.at(target->core.morph_path_index);
    }
    if (to && emb__copy_path(morph, to)) {
      emb__build_path_nodes(to);
      // Clears the target's morph bit and takes over the source's, leaving other ribbon flags
      // alone. A target with the bit set and a source without it ends up without it, even though
      // the morph path itself was copied.
      target->ribbon_flags = (target->ribbon_flags & ~uint32_t(embRibbonFlag_ribbon_path_morph)) |
                             (source->ribbon_flags & embRibbonFlag_ribbon_path_morph);
      morph_copied = true;
    }
  }
  // Either branch can change the flag, so it is recorded once here for both.
  AppendPendingValue(editor->history, target, "ribbon_path_morph");
  FinishPathCopy(editor, names, target);
  if (morph_copied) Line(names, "The morph path was copied too");
  // A ribbon target keeps its emission type; only a particle emitter is switched to Path.
  if (IsParticleEmitter(target)) SwitchToPathEmission(editor, names, target);
}

void CopyRibbonSettings(PropertyRow *, emb_stream *names, Editor *editor, emb_effect_descriptor *,
                        emb_effect_descriptor *source, emb_effect_descriptor *, emb_effect_descriptor *target) {
  if (!editor || !source || !target || source == target) return;
  if (!SameType(source, target)) {
    Line(names, "None! You can only copy these properties between 2 ribbons.");
    return;
  }
  emb_ribbon_properties *from = emb__get_ribbon_properties(source);
  emb_ribbon_properties *to = emb__get_ribbon_properties(target);
  // The block copy carries over the whole record but adds nothing to the history; the keys copied
  // below do that for the settings they name. The cast to a void pointer keeps compilers from
  // warning about a raw copy onto a class type.
  if (from && to) std::memcpy(static_cast<void *>(to), from, sizeof *to);
  const emb_spawn_controls *controls = emb__get_spawn_controls(source);
  // When spawn controls or ribbon properties are missing, this block is passed over and just the
  // two keys at the end are copied.
  if (IsRibbon(source) && IsRibbon(target) && controls && from) {
    CopyKeys(editor, source, target,
             {"emission_type", "ribbon_segment_count", "ribbon_shader_type", "ribbon_fixed_angle_normal_x",
              "ribbon_fixed_angle_normal_y", "ribbon_fixed_angle_normal_z"});
    for (const char *line : {"Emission Type", "Segment Count", "Static Spawn", "Compute Shader Type"})
      Line(names, line);
    emb_str256 generator;
    emb__get_property_text(&generator, source, "ribbon_generation_type");
    // The generation type was fetched by key and is therefore compared as text. The result decides
    // only whether these two lines are shown.
    if (std::strcmp(generator.c_str(), "1") == 0) {
      Line(names, "Fixed Angle Graph");
      Line(names, "Fixed Angle Normal");
    }
    const uint32_t type = controls->emission_type;
    // Traced by type: a Point source copies graph 86 alone, a Line copies 21, 22, 23 and 86, and a
    // Cylinder copies 21, 22, 23, 25, 26 and 86.
    if (type != embEmissionType_point) {
      for (uint32_t graph : {21u, 22u, 23u}) CopyGraph(editor, source, target, graph);
      Line(names, "Ribbon Spawn Width Graph");
      Line(names, "Ribbon Spawn Height Graph");
      Line(names, "Ribbon Spawn Depth Graph");
    }
    // The arc graphs and the two keys with them are written for these two shapes only, so with
    // another source type the target keeps its own values.
    if (type == embEmissionType_ellipse || type == embEmissionType_cylinder) {
      CopyGraph(editor, source, target, 25);
      CopyGraph(editor, source, target, 26);
      Line(names, "Arc Size Graph");
      Line(names, "Arc Offset Graph");
      CopyKeys(editor, source, target, {"fill_area", "ribbon_orient_to_surface_normal"});
      Line(names, "Fill Area");
      Line(names, "Orient to Surface Normal");
    }
    // Graph 86 stands outside the type tests, so each ribbon pair that reaches this block gets it,
    // without a line of its own.
    CopyGraph(editor, source, target, 86);
  }
  CopyKeys(editor, source, target, {"relative_position", "orient_to_camera"});
  Line(names, "Relative Position");
  Line(names, "Orient to Camera on Creation");
}

}  // namespace emb_editor
