// The rows of the effect table: the effect's own settings (offset, loop
// length, warm-up, noise offset range, user spawn locations, draw order,
// hue) and its attribute graphs (rotation, translation and the global
// multipliers); and the summary of an effect's GPU emitters that the
// draw-order and spawn-location rows show.
#include <imgui.h>

#include "app/editor.h"
#include "history/history_widgets.h"
#include "lookup/lookup_internal.h"
#include "properties/effect_rows.h"
#include "properties/properties_internal.h"
#include "properties/row_widgets.h"
#include "ui/widgets.h"

namespace emb_editor {

// Counts the effect's direct child emitters and how many of them run on the GPU, then turns the
// counts and the effect's flags into note bits. With three emitters, two on the GPU, and age order
// on, the result has kGpuNoteSomeOnGpu and kGpuNoteUnorderedGpu. With all three on the GPU it has
// kGpuNoteSomeOnGpu and kGpuNoteAllOnGpu instead.
uint32_t EffectGpuNoteFlags(const emb_effect_descriptor *descriptor) {
  if (!descriptor || descriptor->type != embDescriptorType_effect) return 0;
  uint32_t particle_emitters = 0, on_gpu = 0;
  for (const emb_effect_descriptor *child : descriptor->children) {
    // Children of other types are left out of both counts, so one GPU emitter beside a ribbon
    // still counts as all on the GPU.
    if (!child || child->type != embDescriptorType_emitter) continue;
    ++particle_emitters;
    if (child->emitter_flags & embEmitterFlag_run_on_gpu) ++on_gpu;
  }
  uint32_t flags = 0;
  if (on_gpu > 0) flags |= kGpuNoteSomeOnGpu;
  if ((descriptor->effect_flags & embEffectFlag_user_spawn_locations) && descriptor->warmup_time > 0)
    flags |= kGpuNoteWarmUpWithUserLocations;
  // The test for more than zero keeps an effect without emitters, where both counts are 0, from
  // reporting all on GPU. Returning here also skips the unordered note, which is meant for a mix
  // of GPU and other emitters.
  if (particle_emitters > 0 && on_gpu == particle_emitters) return flags | kGpuNoteAllOnGpu;
  if (on_gpu > 0 && (descriptor->effect_flags & (embEffectFlag_draw_order_by_age | embEffectFlag_draw_order_by_depth)))
    flags |= kGpuNoteUnorderedGpu;
  return flags;
}

namespace {

// One graph row of the table; the fields not named keep the usual values.
struct EffectGraphRow {
  // The macro below fills these fields by position, so their order is the order of the arguments
  // in each row. Reordering speed, minimum and maximum would still compile and silently swap the
  // values.
  const char *label;
  const char *id;
  uint32_t tooltip;
  uint32_t trigger;
  float speed, minimum, maximum;
  const char *format;
};

constexpr float kAngleRange = 1080.0f;
constexpr float kTranslateRange = 99999.0f;

// Starts from the defaults of MakeGraphRowSpec and overrides the trigger, speed and limits. A null
// format keeps the default one. The edited flag is optional; DrawGlobalLifeRow passes it because
// it has work to do after a change.
PropertyRect GraphRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                      emb_vector<GraphEditEvent> *graph_edits, const EffectGraphRow &r, bool *edited = nullptr) {
  GraphRowSpec spec = MakeGraphRowSpec(r.label, r.id, r.tooltip);
  spec.trigger = r.trigger;
  spec.speed = r.speed;
  spec.minimum = r.minimum;
  spec.maximum = r.maximum;
  if (r.format) spec.format = r.format;
  return DrawGraphPropertyRow(row, editor, effect, graph_edits, spec, edited, nullptr);
}

// Each use defines one complete row function with the signature that the rows share. The unnamed
// second descriptor is the selected emitter or ribbon slot, which these rows do not need. The
// variadic part lets the commas of the field list through into the braces.
#define EMB_EFFECT_GRAPH_ROW(name, ...)                                                                       \
  PropertyRect name(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *, \
                    emb_vector<GraphEditEvent> *graph_edits) {                                                \
    static constexpr EffectGraphRow kRow = {__VA_ARGS__};                                                     \
    return GraphRow(row, editor, effect, graph_edits, kRow);                                                  \
  }

}  // namespace

// Reading the arguments in order: label, id, tooltip 1, trigger 0, speed 0.5, the two limits and
// the format. ImGui does not display what follows ## in a label but does use it for the widget's
// identity.
EMB_EFFECT_GRAPH_ROW(DrawEffectRollRow, "Effect Angle Roll##effect", "globaleffectroll", 1, 0, 0.5f, -kAngleRange,
                     kAngleRange, "%.1f")
EMB_EFFECT_GRAPH_ROW(DrawEffectPitchRow, "Effect Angle Pitch##effect", "globaleffectpitch", 1, 0, 0.5f, -kAngleRange,
                     kAngleRange, "%.1f")
EMB_EFFECT_GRAPH_ROW(DrawEffectYawRow, "Effect Angle Yaw##effect", "globaleffectyaw", 1, 0, 0.5f, -kAngleRange,
                     kAngleRange, "%.1f")
EMB_EFFECT_GRAPH_ROW(DrawEffectTranslateXRow, "Translate X##effect", "keyframeeffecttranslatex", 47, 0, 0.01f,
                     -kTranslateRange, kTranslateRange, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawEffectTranslateYRow, "Translate Y##effect", "keyframeeffecttranslatey", 48, 0, 0.01f,
                     -kTranslateRange, kTranslateRange, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawEffectTranslateZRow, "Translate Z##effect", "keyframeeffecttranslatez", 49, 0, 0.01f,
                     -kTranslateRange, kTranslateRange, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalAmountRow, "Global Amount##global", "globalamount", 3, 1, 0.01f, 0, 999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalVelocityRow, "Global Velocity##global", "globalvelocity", 5, 1, 0.01f, -999, 999,
                     nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalNoiseRow, "Global Noise##global", "globalnoise", 6, 1, 0.01f, -999, 999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalWeightRow, "Global Weight##global", "globalweight", 7, 1, 0.01f, 0, 999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalStretchRow, "Global Stretch##global", "globalstretch", 14, 1, 0.01f, 0, 999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawOverallScaleRow, "Overall Scale##global", "globalzoom", 13, 1, 0.01f, 0, 999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalIntensityRow, "Global Intensity##global", "globalopacity", 11, 0, 0.01f, 0, 5, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalSplatterRow, "Global Splatter##global", "globalsplatter", 12, 1, 0.01f, 0, 999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalEmitterWidthRow, "Global Emitter Width##global", "globalemitter_width", 16, 1, 0.01f, 0,
                     999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalEmitterHeightRow, "Global Emitter Height##global", "globalemitter_height", 17, 1, 0.01f,
                     0, 999, nullptr)
EMB_EFFECT_GRAPH_ROW(DrawGlobalEmitterDepthRow, "Global Emitter Depth##global", "globalemitter_depth", 18, 1, 0.01f, 0,
                     999, nullptr)

#undef EMB_EFFECT_GRAPH_ROW

PropertyRect DrawGlobalLifeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *,
                               emb_vector<GraphEditEvent> *graph_edits) {
  // Written out instead of using the macro, because the macro's functions give no access to the
  // edited flag.
  static constexpr EffectGraphRow kRow = {"Global Life##global", "globallife", 2, 1, 0.01f, 0, 999, nullptr};
  bool edited = false;
  const PropertyRect rect = GraphRow(row, editor, effect, graph_edits, kRow, &edited);
  // Global life scales every particle's life: the emitters' longest life
  // follows.
  if (edited && effect)
    for (emb_effect_descriptor *child : effect->children) emb__update_emitter_max_life(child);
  return rect;
}

PropertyRect DrawGlobalSizeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *,
                               emb_vector<GraphEditEvent> *graph_edits) {
  if (!effect) return PropertyRect{};
  // Read once, before the toggle below can change the flag. A click on the toggle therefore
  // changes the label and the height row on the next frame, not halfway through this one.
  const bool uniform = (effect->effect_flags & embEffectFlag_global_uniform_size) != 0;
  // Both labels edit the graph with the id "globalwidth", so switching modes keeps its values. In
  // uniform mode that one graph stands for the whole size.
  GraphRowSpec spec = MakeGraphRowSpec(uniform ? "Global Size##global" : "Global Width##global", "globalwidth", 4);
  spec.editor_option = uniform;
  PropertyRect rect = DrawGraphPropertyRow(row, editor, effect, graph_edits, spec, nullptr, nullptr);
  // Here 4 selects a graph of the effect, whereas the 4 given to MakeGraphRowSpec above is a
  // tooltip number.
  emb_graph *width = DescriptorGraph(editor, effect, 4);
  GraphToggleRow(row, editor, graph_edits, &effect->effect_flags, embEffectFlag_global_uniform_size, 4, width, "global",
                 "Toggle global uniform scaling", kRefreshByEmitter, width);
  if (!uniform) {
    // Height shares tooltip 4 with width but has a graph of its own, type 5, which must be set
    // explicitly. The returned rectangle then covers both rows.
    GraphRowSpec height = MakeGraphRowSpec("Global Height##global", "globalheight", 4);
    height.graph_type = 5;
    rect = SpanRects(rect, DrawGraphPropertyRow(row, editor, effect, graph_edits, height, nullptr, nullptr));
  }
  return rect;
}

PropertyRect DrawGlobalSpinRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *,
                               emb_vector<GraphEditEvent> *graph_edits) {
  // The four arrays run in parallel, with index 0 for roll, 1 for pitch and 2 for yaw. Tooltips
  // and graph types overlap in number but differ in meaning: pitch has tooltip 9 and graph type 8.
  static const char *const kLabels[3] = {"Global Roll Spin##global", "Global Pitch Spin##global",
                                         "Global Yaw Spin##global"};
  static const char *const kIds[3] = {"globalspin", "globalpitchspin", "globalyawspin"};
  static const uint32_t kTooltips[3] = {8, 9, 10};
  static const uint32_t kTypes[3] = {kRowGraphType, 8, 9};
  PropertyRect rect{};
  for (int i = 0; i < 3; ++i) {
    GraphRowSpec spec = MakeGraphRowSpec(kLabels[i], kIds[i], kTooltips[i]);
    // Lowers the limit below zero, so that spin can run in either direction.
    spec.minimum = -999;
    spec.graph_type = kTypes[i];
    const PropertyRect part = DrawGraphPropertyRow(row, editor, effect, graph_edits, spec, nullptr, nullptr);
    // The first part is assigned, not merged, so the zeroed starting rectangle never enters the
    // span.
    rect = i == 0 ? part : SpanRects(rect, part);
  }
  return rect;
}

// --- Settings rows.

PropertyRect DrawEffectOffsetRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                 emb_effect_descriptor *, emb_vector<GraphEditEvent> *) {
  if (!editor || !effect) return PropertyRect{};
  // DragFloat3 needs three floats side by side, so the handles are copied into an array and
  // written back after the widget, on every frame.
  float handle[3] = {effect->emitter_handle_x, effect->emitter_handle_y, effect->emitter_handle_z};
  ImGui::SetNextItemWidth(150);
  // Equal minimum and maximum mean no limits to ImGui, so the offset can be dragged without bound.
  ImGui::DragFloat3(SearchLabel(row, "Effect Offset").c_str(), handle, 0.01f, 0.0f, 0.0f, "%.2f");
  effect->emitter_handle_x = handle[0];
  effect->emitter_handle_y = handle[1];
  effect->emitter_handle_z = handle[2];
  const PropertyRect rect = LastItemRect();
  // Refers to the drag widget as the last item, so it has to be asked before another widget is
  // drawn. Both editor fields are refreshed each time the row is drawn and fall back to inactive
  // once the user lets go.
  editor->effect_offset_active = ImGui::IsItemActive();
  editor->offset_request = editor->effect_offset_active ? 1 : 0;
  // All three axes go into a single history entry, so they are recorded as one change. The entry
  // is built from the effect, which is why the handles are written back before this point.
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
    HistoryEntry entry = MakeValueEntry(effect);
    AppendSnapshotValue(effect, &entry, "emitter_handle_x");
    AppendSnapshotValue(effect, &entry, "emitter_handle_y");
    AppendSnapshotValue(effect, &entry, "emitter_handle_z");
    RecordPreparedChange(editor->history, effect, std::move(entry), "effect handle", "%f, %f, %f", handle[0], handle[1],
                         handle[2]);
  }
  editor->ShowToolTip(312);
  return rect;
}

namespace {

// Shared by the two time settings and by the noise offset range, which is not a time. The value
// pointer leads straight into the effect, so an edit takes hold in place, and the key names the
// property for the history.
PropertyRect MillisecondsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, const char *key,
                             const char *label, float *value, float speed, const char *format, uint32_t tooltip) {
  ImGui::SetNextItemWidth(150);
  // The range runs from 0 to 2147483648, which is 2 to the power of 31 and can be held exactly by
  // a float.
  DragFloatWithHistory(editor->history, effect, key, SearchLabel(row, label).c_str(), value, speed, 0.0f, 2147483648.0f,
                       format, "");
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(tooltip);
  return rect;
}

}  // namespace

PropertyRect DrawLoopLengthRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *,
                               emb_vector<GraphEditEvent> *) {
  // The guard has to come before the call, since the address of a field of the effect is formed
  // there.
  if (!editor || !effect) return PropertyRect{};
  return MillisecondsRow(row, editor, effect, "loop_length", "Effect Loop Length (millisecs)",
                         &effect->core.loop_length, 1.0f, "%.0f", 313);
}

PropertyRect DrawWarmUpTimeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *,
                               emb_vector<GraphEditEvent> *) {
  if (!editor || !effect) return PropertyRect{};
  // A warm-up time above 0 together with user spawn locations makes EffectGpuNoteFlags add
  // kGpuNoteWarmUpWithUserLocations.
  return MillisecondsRow(row, editor, effect, "warmup_time", "Warm Up Time (millisecs)", &effect->warmup_time, 1.0f,
                         "%.0f", 314);
}

PropertyRect DrawNoiseOffsetRangeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                     emb_effect_descriptor *, emb_vector<GraphEditEvent> *) {
  if (!editor || !effect) return PropertyRect{};
  // Finer steps than the two time rows: 0.01 per unit of drag, shown with two decimals.
  return MillisecondsRow(row, editor, effect, "noise_base_offset_range", "Base Noise Offset Range",
                         &effect->noise_base_offset_range, 0.01f, "%.2f", 315);
}

PropertyRect DrawUserSpawnLocationsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                       emb_effect_descriptor *, emb_vector<GraphEditEvent> *) {
  if (!editor || !effect) return PropertyRect{};
  // A single GPU emitter is enough to lock the checkbox for the whole effect.
  const bool gpu = (EffectGpuNoteFlags(effect) & kGpuNoteSomeOnGpu) != 0;
  // GPU emitters always spawn at the user's locations.
  ImGui::BeginDisabled(gpu);
  // Being disabled does not alter the stored flag; the box goes on showing it.
  // ForceSpawnLocationNotes also reads this flag from the parent effect to decide whether a force
  // gets notes.
  CheckboxFlagsWithHistory(editor->history, effect, "user_spawn_locations",
                           SearchLabel(row, "Spawn at User Locations").c_str(), &effect->effect_flags,
                           embEffectFlag_user_spawn_locations, "");
  ImGui::EndDisabled();
  const PropertyRect rect = LastItemRect();
  // While the box is locked, tooltip 317 replaces the usual 316.
  if (gpu)
    editor->ShowToolTipIf(317, true);
  else
    editor->ShowToolTip(316);
  return rect;
}

PropertyRect DrawDrawOrderRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *,
                              emb_vector<GraphEditEvent> *) {
  if (!editor || !effect) return PropertyRect{};
  // Taken before the checkboxes are drawn, so a change of order made in this frame reaches the
  // warning below on the next one.
  const uint32_t notes = EffectGpuNoteFlags(effect);
  const bool all_gpu = (notes & kGpuNoteAllOnGpu) != 0;
  // When all emitters are on the GPU, tooltip 320 stands in for the usual text of both order
  // boxes.
  auto tooltip = [&](uint32_t id) {
    if (all_gpu)
      editor->ShowToolTipIf(320, true);
    else
      editor->ShowToolTip(id);
  };
  // Stays in force until EndDisabled at the bottom, so no return may be added in between.
  ImGui::BeginDisabled(all_gpu);
  // Age and depth order exclude each other.
  if (CheckboxFlagsWithHistory(editor->history, effect, "draw_order_by_age",
                               SearchLabel(row, "Draw in Age Order").c_str(), &effect->effect_flags,
                               embEffectFlag_draw_order_by_age, ""))
    effect->effect_flags &= ~uint32_t(embEffectFlag_draw_order_by_depth);
  const PropertyRect first = LastItemRect();
  tooltip(319);
  // Suppose age order is on and the user ticks this box: depth is set and the age flag is cleared
  // at once. The age box has already been drawn, so it shows the change on the next frame. In the
  // other direction this box comes later and is already clear in the same frame.
  if (CheckboxFlagsWithHistory(editor->history, effect, "draw_order_by_depth",
                               SearchLabel(row, "Draw in Depth Order").c_str(), &effect->effect_flags,
                               embEffectFlag_draw_order_by_depth, ""))
    effect->effect_flags &= ~uint32_t(embEffectFlag_draw_order_by_age);
  tooltip(318);
  // Appears only when some emitters, but not all, are on the GPU and one of the two orders is on.
  if (notes & kGpuNoteUnorderedGpu) {
    ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "\uF43E GPU emitters aren't ordered");
    editor->ShowToolTipIf(321, true);
  }
  // Tests the flag itself rather than the notes, so these controls appear in the same frame in
  // which depth order is ticked.
  if (effect->effect_flags & embEffectFlag_draw_order_by_depth) {
    CheckboxFlagsWithHistory(editor->history, effect, "guaranteed_draw_order",
                             SearchLabel(row, "Guarantee Order Each Frame").c_str(), &effect->effect_flags,
                             embEffectFlag_guaranteed_draw_order, "");
    editor->ShowToolTip(322);
    // The number of extra passes, 0 to 5, is offered only while the order is not guaranteed.
    if (!(effect->effect_flags & embEffectFlag_guaranteed_draw_order)) {
      ImGui::SetNextItemWidth(150);
      DragUIntWithHistory(editor->history, effect, "sort_passes", SearchLabel(row, "Extra Sort Passes").c_str(),
                          &effect->sort_passes, 1.0f, 0, 5, "");
      editor->ShowToolTip(323);
    }
  }
  // The last item differs with the state: the depth box, the warning, the guarantee box or the
  // pass count. The span from the age box therefore covers whatever was drawn.
  const PropertyRect rect = SpanRects(first, LastItemRect());
  ImGui::EndDisabled();
  return rect;
}

PropertyRect DrawEffectHueRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect, emb_effect_descriptor *,
                              emb_vector<GraphEditEvent> *) {
  if (!editor || !effect) return PropertyRect{};
  // The slider's hue lives in the history's edit record, not in the effect, so without a record
  // there is nothing to draw.
  EditRecord *record = EnsureEditRecord(editor->history, effect, false);
  if (!record) return PropertyRect{};
  ImGui::SetNextItemWidth(200);
  // The clamp flag holds typed values to the range 0 to 360 as well as dragged ones.
  ImGui::SliderFloat(SearchLabel(row, "Hue##Effect").c_str(), &record->hue, 0.0f, 360.0f, "%.1f",
                     ImGuiSliderFlags_ClampOnInput);
  RememberActiveSlider();
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(363);
  // Copied once, so that the adjustment and the history entry below use the same pair of values.
  const float hue = record->hue, saturation = record->saturation;
  // Follows each reported edit, so the effect changes while the slider moves. The order counts:
  // colours first, then the image texture, then the GPU indexes, and the upload last so that it
  // sends the updated data. Both hooks are optional.
  if (editor->OnPropertyEdited(kRefreshCopy, 0, nullptr)) {
    ApplyHueSaturation(editor->history, effect, hue, saturation);
    if (editor->property_hooks.rebuild_image_texture) editor->property_hooks.rebuild_image_texture(editor);
    emb__update_effect_gpu_indexes(effect);
    if (editor->property_hooks.upload_library_gpu_data)
      editor->property_hooks.upload_library_gpu_data(editor, effect->library);
  }
  // ImGui reports this once, when the slider is released after a change, so a long drag leaves one
  // history entry instead of one per frame.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    editor->MarkLibraryChanged();
    RecordHueAdjustment(editor->history, effect, hue, saturation);
  }
  return rect;
}

}  // namespace emb_editor
