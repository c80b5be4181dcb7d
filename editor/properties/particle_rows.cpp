// The particle property rows shared by particle and ribbon emitters: life,
// size, stretch, velocity, weight, drag and spin, the colour ramp with its
// interpolation and hue, blending, and the factors of emitters that spawn
// from other particles.
#include <imgui_internal.h>

#include <algorithm>

#include "graph_editors/graph_editors.h"
#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/queries_internal.h"
#include "lookup/lookup_internal.h"
#include "properties/emitter_rows_internal.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Upper bound, and negated the lower bound, for rows whose values have no natural limit, such as
// life, size, weight and spawn impulse.
constexpr float kFar = 99999.0f;

// Draws a graph row whose values also feed the emitter's colour ramp. It learns through `edited`
// whether the row changed its graph this frame and then refreshes the ramp from `ramp_graph`. The
// blend factor and heat response rows share it and differ in their row data and in that graph
// index.
PropertyRect RampRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d,
                     emb_vector<GraphEditEvent> *graph_edits, const EmitterGraphRow &r, uint32_t ramp_graph) {
  // Must start false, because it is read after the call and a frame without an edit must not
  // trigger a refresh.
  bool edited = false;
  const PropertyRect rect = DrawEmitterGraphRow(row, editor, d, graph_edits, r, &edited);
  // The refresh comes after the row has been drawn, so the ramp is rebuilt from the edited values.
  // The graph is looked up here rather than passed in, which saves the lookup on frames without an
  // edit.
  if (edited && editor) RefreshColorRampAfterGraphEdit(*editor, d, DescriptorGraph(editor, d, ramp_graph));
  return rect;
}

// Sprites aligned freely or to a vector spin about three axes.
bool ThreeAxisSpin(emb_effect_descriptor *d) {
  // The two low bits of the flags hold the alignment mode, and the modes 1 and 3 spin about three
  // axes. Flags of 7 give 7 & 3 = 3 and so three axes, while 6 gives 2 and a single one. An
  // emitter without particle properties counts as single-axis, so callers need no null check of
  // their own.
  const emb_particle_properties *particle = ParticleOf(d);
  return particle && ((particle->flags & 3u) == 1 || (particle->flags & 3u) == 3);
}

// The phases of the spin dials (base roll, pitch, yaw; variation roll,
// pitch, yaw), advanced while a dial shows a spin.
float g_spin_phase[6];

}  // namespace

// The arguments after the function name follow the same order as the EmitterGraphRow initialisers
// further down: label, key, numbers, format. ImGui hides the part of a label from "##" on but
// keeps it in the widget's id, so the suffixes "base", "variation", "factor" and "overtime" can
// keep rows with similar names apart.
EMB_EMITTER_GRAPH_ROW(DrawOvertimeAlphaSharpnessRow, "Alpha Sharpness##overtime", "alphasharpnessovertime", 95, 0,
                      0.01f, 0, 1, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawOvertimeCurvedAlphaRow, "Curved Alpha##overtime", "curvedalphaovertime", 96, 0, 0.01f, 0, 1,
                      "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawOvertimeGradientMapperRow, "Gradient Mapper##overtime", "gradientmapperovertime", 97, 0,
                      0.01f, 0, 10, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawFactorIntensityRow, "Intensity Factor##factor", "intensityfactor", 124, 1, 0.01f, 0, 999,
                      "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawOvertimeIntensityRow, "Intensity Overtime##overtime", "intensityovertime", 94, 0, 0.01f, 0,
                      20, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawBaseLifetimeRow, "Base Life##base", "baselife", 51, 1, 1, 0, kFar, "%.0f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawVariationLifeRow, "Life Variation##variation", "varlife", 71, 1, 1, 0, kFar, "%.0f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawFactorSizeRow, "Size Factor##factor", "sizefactor", 123, 1, 0.01f, 0, 999, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawOvertimeStretchRow, "Stretch##overtime", "stretchovertime", 111, 0, 0.01f, 0, 999, "%.2f", 1,
                      0)
EMB_EMITTER_GRAPH_ROW(DrawFactorVelocityRow, "Velocity Factor##factor", "velocityfactor", 122, 1, 0.01f, 0, 999, "%.2f",
                      1, 0)
EMB_EMITTER_GRAPH_ROW(DrawOvertimeVelocityAdjusterRow, "Velocity Adjuster##overtime", "velocityadjuster", 112, 0, 0.01f,
                      0, 999, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawOvertimeVelocityRow, "Acceleration##overtime", "velocityovertime", 103, 0, 0.01f, -100, 100,
                      "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawBaseWeightRow, "Base Weight##base", "baseweight", 64, 1, 0.01f, -kFar, kFar, "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawOvertimeWeightRow, "Weight Overtime##overtime", "weightovertime", 106, 1, 0.01f, 0, 999,
                      "%.2f", 1, 0)
EMB_EMITTER_GRAPH_ROW(DrawVariationWeightRow, "Weight Variation##variation", "varweight", 77, 1, 0.01f, 0, kFar, "%.2f",
                      1, 0)

PropertyRect DrawOvertimeBlendfactorRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                        emb_effect_descriptor *d, emb_vector<GraphEditEvent> *graph_edits) {
  // The row data is constant, so one static copy serves each call. The unnamed parameter is the
  // effect, which this row does not need; the emitter being edited is `d`.
  static constexpr EmitterGraphRow kRow = {
      "Blendfactor Overtime##overtime", "opacityovertime", 92, 0, 0.01f, 0, 1, "%.2f", 1, 0};
  // Graph 51 is the one handed to the ramp refresh after an edit; the heat response row below
  // passes 52.
  return RampRow(row, editor, d, graph_edits, kRow, 51);
}

// Works like the blend factor row, through RampRow, but with a range up to 10 instead of 1 and
// with its own ramp graph.
PropertyRect DrawOvertimeHeatResponseRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *d, emb_vector<GraphEditEvent> *graph_edits) {
  static constexpr EmitterGraphRow kRow = {
      "Heat Response##overtime", "heatresponseovertime", 98, 0, 0.01f, 0, 10, "%.2f", 1, 0};
  return RampRow(row, editor, d, graph_edits, kRow, 52);
}

// Needs more than a plain graph row, since a changed life factor can change how long the whole
// effect runs. It therefore asks for the edited flag and has the preview's effect length worked
// out again. That is done on `effect`, not on the emitter `d`, which is why the parameter is named
// here and left unnamed in most rows.
PropertyRect DrawFactorLifeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                               emb_effect_descriptor *d, emb_vector<GraphEditEvent> *graph_edits) {
  static constexpr EmitterGraphRow kRow = {"Life Factor##factor", "lifefactor", 121, 1, 0.01f, 0, 999, "%.2f", 1, 0};
  bool edited = false;
  const PropertyRect rect = DrawEmitterGraphRow(row, editor, d, graph_edits, kRow, &edited);
  // Runs after the row has stored the new value, because the length is computed from the graphs.
  if (edited) UpdatePreviewEffectLength(editor, effect);
  return rect;
}

// One graph serves both path and line emitters, so just the label depends on the emission type.
// The row data is a local rather than a static constant because the label is chosen again on each
// call; the emitter's type may have changed since the last frame.
PropertyRect DrawOvertimePathPositionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *d, emb_vector<GraphEditEvent> *graph_edits) {
  const EmitterGraphRow r = {EmissionTypeOf(d) == embEmissionType_path ? "Path Position Overtime##overtime"
                                                                       : "Line Position Overtime##overtime",
                             "velocityovertime",
                             104,
                             0,
                             0.01f,
                             0,
                             1,
                             "%.2f",
                             1,
                             0};
  return DrawEmitterGraphRow(row, editor, d, graph_edits, r);
}

// --- Size rows: a graph row, the uniform toggle, and the height row while
// width and height are separate.

namespace {

// Describes one size property for SizeRow: which flag bit makes it uniform, which rows to show in
// either state and how to set up the toggle between them. The three size properties differ in this
// data alone and share their drawing code.
struct SizeRowSpec {
  // Bit of emitter_flags; while it is set, width and height are scaled together and one row is
  // shown.
  uint32_t flag;
  // `uniform_row` is drawn while the flag is set, and `width_row` followed by `height_row` while
  // it is clear. The first two carry the same key, because uniform scaling edits the width graph.
  EmitterGraphRow uniform_row, width_row, height_row;
  // Graph index for the height row. It has to be given explicitly, because the graph type of the
  // property row itself already stands for the width graph.
  uint32_t height_graph;
  const char *toggle_id;
  const char *toggle_tooltip;
  // Graph index passed along with the toggle, and also the fallback for finding the width graph
  // when no property row is given.
  uint32_t event_graph;
};

// Indexes into kSizeRows, so the order here must match the order of the entries: kVariationSize is
// 2 and picks the third one.
enum : uint32_t { kBaseSize, kOvertimeSize, kVariationSize };
// Base and variation name the same flag, so switching uniform scaling in one of these rows
// switches it in the other as well, and their event graph is 30 in both. The overtime entry has a
// flag of its own and can be uniform while the base size is not.
const SizeRowSpec kSizeRows[] = {
    {embEmitterFlag_base_uniform_size,
     {"Base Size##base", "basewidth", 59, 1, 0.001f, 0, kFar, "%.3f", 1, 0},
     {"Base Width##base", "basewidth", 60, 1, 0.001f, 0, kFar, "%.3f", 1, 0},
     {"Base Height##base", "baseheight", 61, 1, 0.001f, 0, kFar, "%.3f", 1, 0},
     31,
     "base",
     "Toggle uniform scaling",
     30},
    {embEmitterFlag_lifetime_uniform_size,
     {"Size Overtime##overtime", "widthovertime", 100, 0, 0.01f, 0, 999, "%.2f", 1, 0},
     {"Width Overtime##overtime", "widthovertime", 100, 0, 0.01f, 0, 999, "%.2f", 1, 0},
     {"Height Overtime##overtime", "heightovertime", 102, 0, 0.01f, 0, 999, "%.2f", 1, 0},
     61,
     "overtime",
     "Toggle lifetime uniform scaling",
     60},
    {embEmitterFlag_base_uniform_size,
     {"Size Variation##variation", "varwidth", 73, 1, 0.001f, 0, kFar, "%.3f", 1, 0},
     {"Width Variation##variation", "varwidth", 74, 1, 0.001f, 0, kFar, "%.3f", 1, 0},
     {"Height Variation##variation", "varheight", 75, 1, 0.001f, 0, kFar, "%.3f", 1, 0},
     40,
     "variation",
     "Toggle base/variation uniform scaling",
     30},
};

// Draws the uniform or width row, then the toggle, then the height row if the two sizes are
// separate. The layout is chosen from the flag as it was on entry.
PropertyRect SizeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d,
                     emb_vector<GraphEditEvent> *graph_edits, const SizeRowSpec &s) {
  if (!editor || !d) return PropertyRect{};
  // Read once, before the toggle is drawn. A click on the toggle this frame therefore changes the
  // rows from the next frame on, and the current frame stays consistent: a frame that began with
  // the uniform row does not end with a height row.
  const bool uniform = (d->emitter_flags & s.flag) != 0;
  // The uniform and width rows take the same place in the layout, so only their data is swapped.
  GraphRowSpec spec = EmitterGraphRowSpec(uniform ? s.uniform_row : s.width_row);
  spec.editor_option = uniform;
  PropertyRect rect = DrawGraphPropertyRow(row, editor, d, graph_edits, spec, nullptr, nullptr);
  // Prefers the graph type of the property row and falls back to the spec when the function is
  // called without a row.
  emb_graph *width = DescriptorGraph(editor, d, row ? row->graph_type : s.event_graph);
  // The toggle changes the flag through the pointer to emitter_flags and asks for a restart of the
  // preview, as particles already spawned would otherwise keep the old scaling.
  GraphToggleRow(row, editor, graph_edits, &d->emitter_flags, s.flag, s.event_graph, width, s.toggle_id,
                 s.toggle_tooltip, kRefreshRestart, width);
  // The returned rectangle has to grow with the extra height row, so that it covers both graph
  // rows.
  if (!uniform)
    rect = SpanRects(rect, DrawEmitterGraphRow(row, editor, d, graph_edits, s.height_row, nullptr, s.height_graph));
  return rect;
}

}  // namespace

// This function and the two size rows after it just pick their entry of kSizeRows; null arguments
// are handled in SizeRow, which returns an empty rectangle.
PropertyRect DrawBaseSizeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                             emb_vector<GraphEditEvent> *graph_edits) {
  return SizeRow(row, editor, d, graph_edits, kSizeRows[kBaseSize]);
}

PropertyRect DrawOvertimeSizeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                 emb_vector<GraphEditEvent> *graph_edits) {
  return SizeRow(row, editor, d, graph_edits, kSizeRows[kOvertimeSize]);
}

PropertyRect DrawVariationSizeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                  emb_vector<GraphEditEvent> *graph_edits) {
  return SizeRow(row, editor, d, graph_edits, kSizeRows[kVariationSize]);
}

// --- Spin rows: one graph row per axis (roll, then pitch and yaw for
// sprites that spin about three axes), one under the other.

namespace {

// One line of a spin row: its row data, the graph it edits and how the preview is refreshed after
// an edit.
struct SpinAxis {
  EmitterGraphRow row;
  // kRowGraphType for the first axis, which uses the graph type of the property row. Pitch and yaw
  // share that property row, so they must name their graphs themselves.
  uint32_t graph_type;
  // Kept per axis because the overtime rows refresh roll differently from pitch and yaw.
  uint32_t refresh_kind;
};

// The first `count` axes; each dial advances its own phase (none: no dial
// phases). The rectangle spans the rows.
PropertyRect SpinAxisRows(PropertyRow *row, Editor *editor, emb_effect_descriptor *d,
                          emb_vector<GraphEditEvent> *graph_edits, const SpinAxis *axes, int count, float *phases) {
  // Stays empty when `count` is 0.
  PropertyRect rect{};
  for (int i = 0; i < count; ++i) {
    const SpinAxis &a = axes[i];
    // The phase pointer is null for rows without a spinning dial. Otherwise `phases` must have
    // room for `count` values, one for each axis drawn.
    const PropertyRect part = DrawEmitterGraphRow(row, editor, d, graph_edits, a.row, nullptr, a.graph_type,
                                                  a.refresh_kind, 0, phases ? &phases[i] : nullptr);
    // The first row sets the rectangle instead of being joined to the empty one. Joining a row at
    // (200, 300) with a rectangle at the origin would stretch the result to (0, 0).
    rect = i == 0 ? part : SpanRects(rect, part);
  }
  return rect;
}

}  // namespace

// Base spin uses the first three entries of g_spin_phase, one for each of roll, pitch and yaw. For
// a sprite with one axis the count is 1, so kAxes[0] is drawn alone and the other two phases stand
// still.
PropertyRect DrawBaseSpinRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                             emb_vector<GraphEditEvent> *graph_edits) {
  // Roll must come first, since a count of 1 takes the first entry; this holds for the other spin
  // tables too.
  static const SpinAxis kAxes[3] = {
      {{"Base Roll Spin##base", "basespin", 65, 1, 0.5f, 0, 36000, "%.1f", kDialSpin, 0},
       kRowGraphType,
       kGraphRowRefreshByType},
      {{"Base Pitch Spin##base", "basepitchspin", 66, 1, 0.5f, 0, 36000, "%.1f", kDialSpin, 0},
       33,
       kGraphRowRefreshByType},
      {{"Base Yaw Spin##base", "baseyawspin", 67, 1, 0.5f, 0, 36000, "%.1f", kDialSpin, 0},
       34,
       kGraphRowRefreshByType}};
  return SpinAxisRows(row, editor, d, graph_edits, kAxes, ThreeAxisSpin(d) ? 3 : 1, &g_spin_phase[0]);
}

// Differs from the base row in that the first label depends on the number of axes.
PropertyRect DrawVariationSpinRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                  emb_vector<GraphEditEvent> *graph_edits) {
  // Kept in a local so that the label and the count below cannot disagree.
  const bool three = ThreeAxisSpin(d);
  // Not static, because a static table would keep the label chosen on the first call for each
  // emitter shown later.
  const SpinAxis axes[3] = {
      {{three ? "Roll Spin Variation##variation" : "Spin Variation##variation", "varspin", 78, 1, 0.5f, 0, 36000,
        "%.1f", kDialSpin, 0},
       kRowGraphType,
       kGraphRowRefreshByType},
      {{"Pitch Spin Variation##variation", "varpitchspin", 79, 1, 0.5f, 0, 36000, "%.1f", kDialSpin, 0},
       43,
       kGraphRowRefreshByType},
      {{"Yaw Spin Variation##variation", "varyawspin", 80, 1, 0.5f, 0, 36000, "%.1f", kDialSpin, 0},
       44,
       kGraphRowRefreshByType}};
  // Starts at entry 3 of the phases, after the three of the base row. Sharing entries would
  // advance the same dial twice in a frame when both rows are on screen.
  return SpinAxisRows(row, editor, d, graph_edits, axes, three ? 3 : 1, &g_spin_phase[3]);
}

// Spin over time is a factor and has no dial, so no phases are passed. Its range runs to negative
// values, which reverse the spin.
PropertyRect DrawOvertimeSpinRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                 emb_vector<GraphEditEvent> *graph_edits) {
  // The single-axis row edits the same key as the roll row below, but with another label and
  // another way of refreshing the preview. It therefore has its own entry instead of reusing
  // kAxes[0].
  static const SpinAxis kOneAxis = {{"Spin Overtime##overtime", "spinovertime", 107, 1, 0.01f, -999, 999, "%.2f", 1, 0},
                                    kRowGraphType,
                                    kRefreshByEmitter};
  static const SpinAxis kAxes[3] = {
      {{"Roll Spin Overtime##overtime", "spinovertime", 107, 0, 0.01f, -999, 999, "%.2f", 1, 0},
       kRowGraphType,
       kRefreshCopyAndRefreshPaused},
      {{"Pitch Spin Overtime##overtime", "spinpitchovertime", 108, 0, 0.01f, -999, 999, "%.2f", 1, 0},
       64,
       kGraphRowRefreshByType},
      {{"Yaw Spin Overtime##overtime", "spinyawovertime", 109, 0, 0.01f, -999, 999, "%.2f", 1, 0},
       65,
       kGraphRowRefreshByType}};
  // The one entry is passed by address as an array of length 1.
  if (!ThreeAxisSpin(d)) return SpinAxisRows(row, editor, d, graph_edits, &kOneAxis, 1, nullptr);
  return SpinAxisRows(row, editor, d, graph_edits, kAxes, 3, nullptr);
}

// --- Drag rows.

namespace {

// Shared by the drag and spawn impulse rows: draws the field, shows the tooltip and records the
// change. `value` points into the emitter's properties, so the drag changes the emitter at once,
// and history follows when OnPropertyEdited reports true. `editor` must not be null; the four
// callers check it first.
PropertyRect EmitterDragRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *d, const char *key,
                            const char *label, float *value, float minimum, float maximum, const char *format,
                            uint32_t tooltip, bool snap_small) {
  ImGui::SetNextItemWidth(150);
  ImGui::DragFloat(SearchLabel(row, label).c_str(), value, 0.01f, minimum, maximum, format);
  // The rectangle, the deactivation test and the edit check below refer to the last ImGui item, so
  // no other widget may be submitted between them and the drag field.
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(tooltip);
  // Turns a leftover such as 0.0008 into an exact 0 when the edit ends. It waits for the end so
  // that the value does not jump during a drag, and runs before the change is recorded so that
  // history holds the snapped value.
  if (snap_small && ImGui::IsItemDeactivatedAfterEdit() && *value <= 0.001f) *value = 0;
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, d, key, "", "", -1);
  return rect;
}

}  // namespace

// Snaps small values, so dragging down to the bottom of the range switches drag off completely
// instead of leaving a trace of it.
PropertyRect DrawDragHalfLifeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                 emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(d);
  // The properties must be checked before the address of one of their fields is taken; the three
  // rows below do the same.
  if (!editor || !props) return PropertyRect{};
  return EmitterDragRow(row, editor, d, "drag_half_life", "Drag##base", &props->drag_half_life, 0, 10, "%.3f", 41,
                        true);
}

PropertyRect DrawDragVariationRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                  emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(d);
  if (!editor || !props) return PropertyRect{};
  return EmitterDragRow(row, editor, d, "drag_variation", "Drag Variation##base", &props->drag_variation, 0, 10, "%.3f",
                        42, true);
}

// Snapping must stay off here, because the impulse may be negative: with the test `*value <=
// 0.001f`, an impulse of -5 would be set to 0 at the end of the edit.
PropertyRect DrawSpawnImpulseRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                 emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(d);
  if (!editor || !props) return PropertyRect{};
  return EmitterDragRow(row, editor, d, "spawn_impulse", "Spawn Impulse##base", &props->spawn_impulse, -kFar, kFar,
                        "%.2f", 43, false);
}

// A variation starts at 0, unlike the impulse it belongs to, and is kept as entered without
// snapping.
PropertyRect DrawSpawnImpulseVariationRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                          emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(d);
  if (!editor || !props) return PropertyRect{};
  return EmitterDragRow(row, editor, d, "spawn_impulse_variation", "Spawn Impulse Variation##base",
                        &props->spawn_impulse_variation, 0, kFar, "%.2f", 44, false);
}

// --- Colour rows.

PropertyRect DrawRandomColorRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                emb_vector<GraphEditEvent> *) {
  // Checked here because the address of the emitter's flag word is taken in the call.
  if (!d) return PropertyRect{};
  return CheckboxRow(row, editor, d, "random_color", "Random Colour from Gradient", &d->property_flags,
                     embPropertyFlag_random_color, nullptr, 88);
}

// Toggles another bit of the same property_flags word as the random colour row.
PropertyRect DrawExcludeFromGlobalHueRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  if (!d) return PropertyRect{};
  return CheckboxRow(row, editor, d, "exclude_from_global_hue", "Exclude from Global Hue Adjustments",
                     &d->property_flags, embPropertyFlag_exclude_from_global_hue, nullptr, 91);
}

// Edits the red, green and blue graphs together through one gradient bar. GradientEditor reports
// what was done as a code, and this function turns the code into a history text.
PropertyRect DrawOvertimeColorRow(PropertyRow *, Editor *editor, emb_effect_descriptor *effect,
                                  emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  if (!editor || !d) return PropertyRect{};
  emb_graph *red = DescriptorGraph(editor, d, 48), *green = DescriptorGraph(editor, d, 49),
            *blue = DescriptorGraph(editor, d, 50);
  // The gradient needs the three channels at once, so a missing one hides the whole row.
  if (!red || !green || !blue) return PropertyRect{};
  ImRect bar;
  const int32_t code = GradientEditor(editor, "color_invis_button", d, red, green, blue, &bar);
  // Indexed by the code from GradientEditor, so the order must follow its codes: 3 gives "Color
  // stop was added." Entry 0 stands for no edit and is not recorded.
  static const char *const kTexts[] = {"",
                                       "Color was adjusted.",
                                       "Color was picked from palette.",
                                       "Color stop was added.",
                                       "Color stop was deleted.",
                                       "Color stop was moved.",
                                       "Preset gradient was applied.",
                                       "Gradient was flipped.",
                                       "Gradient was reset.",
                                       "Color ramp was pasted."};
  // Codes of 0 or less, and codes past the end of the table, leave history alone. The upper check
  // also keeps the index inside kTexts.
  if (code > 0 && code < int32_t(std::size(kTexts))) {
    RecordColorGraphsChange(editor->history, d, kTexts[code], true);
    CaptureColorBase(editor->history, d);
    if (effect)
      if (EditRecord *record = EnsureEditRecord(editor->history, effect, false)) record->hue = 0;
  }
  return PropertyRect{bar.Min.x, bar.Min.y, bar.Max.x, bar.Max.y};
}

// The mode belongs to the emitter's graph set and decides how colours between two stops are mixed,
// so a change means rebuilding the ramp as well as recording it.
PropertyRect DrawColorInterpolationModeRow(PropertyRow *, Editor *editor, emb_effect_descriptor *,
                                           emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_graph_set *set = d ? emb__get_descriptor_graph_set(d) : nullptr;
  if (!editor || !set) return PropertyRect{};
  static const char *const kNames[] = {"Linear sRGB", "OKLCH", "HSL", "Linear RGB"};
  static const char *const kHistoryNames[] = {"Linear SRGB", "OKLCH", "HSL", "Linear RGB"};
  // A stored mode above 3 would index past the names, so it is shown as the last one: 7 appears as
  // "Linear RGB". The stored value itself changes only when the user picks an entry.
  int mode = int(std::min<uint32_t>(set->color_interpolation_mode, 3));
  ImGui::SetNextItemWidth(200);
  if (ImGui::Combo("Color Interpolation", &mode, kNames, 4)) {
    // Has to be stored before the calls below, so that the ramp is rebuilt with the new mode.
    set->color_interpolation_mode = uint32_t(mode);
    // The red graph stands for the whole colour ramp in the two calls that follow.
    emb_graph *red = DescriptorGraph(editor, d, 48);
    editor->OnColorGraphEdited(red, d);
    editor->OnPropertyEdited(kRefreshByEmitter, 2, red);
    RecordUnhashedChange(editor, d, "color_interpolation_mode", "color interpolation mode", kHistoryNames[mode]);
  }
  return LastItemRect();
}

// The slider works directly on the hue in the emitter's edit record, not on a field of the
// emitter. While it moves, the colours are recomputed and sent on to the preview; the history
// entry waits until it is released.
PropertyRect DrawEmitterHueRow(PropertyRow *, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                               emb_vector<GraphEditEvent> *) {
  if (!editor || !d) return PropertyRect{};
  EditRecord *record = EnsureEditRecord(editor->history, d, false);
  emb_graph_set *set = emb__get_descriptor_graph_set(d);
  if (!record || !set) return PropertyRect{};
  ImGui::SetNextItemWidth(200);
  // The clamp flag also covers typed input, so entering 400 gives 360.
  const bool changed =
      ImGui::SliderFloat("Hue##Emitter", &record->hue, 0.0f, 360.0f, "%.1f", ImGuiSliderFlags_ClampOnInput);
  RememberActiveSlider();
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(362);
  if (changed) {
    // The saturation from the record is applied along with the hue, so that moving the hue keeps
    // an earlier saturation change.
    ApplyHueSaturationToGraphs(*record, set, record->hue, record->saturation);
    // The preview restarts only if the lookup update reports true.
    if (emb__update_graphset_lookup(d->library, d->core.graph_set_index)) editor->RestartPreview(0);
    // Ribbons with a path are refreshed separately. The hooks are optional function pointers and
    // are tested before each call.
    if (IsRibbon(d) && emb__get_descriptor_path(d) && editor->property_hooks.refresh_selected_ribbon_paths)
      editor->property_hooks.refresh_selected_ribbon_paths(editor);
    if (editor->property_hooks.rebuild_image_texture) editor->property_hooks.rebuild_image_texture(editor);
    // The emitter's GPU indexes are updated before the upload, so the data sent for the library
    // already includes them and the new colours.
    emb__update_emitter_gpu_indexes(d);
    if (editor->property_hooks.upload_library_gpu_data)
      editor->property_hooks.upload_library_gpu_data(editor, d->library);
  }
  // True once, when the slider is released after a change. Dragging from 0 to 90 recolours the
  // emitter on many frames but leaves a single history entry.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    editor->MarkLibraryChanged();
    RecordColorGraphsChange(editor->history, d, "Hue was adjusted.", false);
  }
  return rect;
}

}  // namespace emb_editor
