// The rows of the groups "Particle Rotation and Alignment", "Emitter
// Options" and "Spawn Options": how a sprite aligns and with which angles it
// spawns, the draw layer, loop length, relative position, camera orientation
// and Run on GPU, the spawn delay and ratio, and the single-shot settings.
#include <algorithm>
#include <cmath>

#include "graphs/graphs_internal.h"
#include "library/cloning_internal.h"
#include "library/queries_internal.h"
#include "properties/emitter_rows_internal.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// The position in this array is the value held in the low two bits of the particle flags, so the
// order is part of the data format. Inserting or reordering a name would make existing emitters
// show a different alignment.
const char *const kBillboardNames[] = {"Align to Camera", "Free Align", "Align to Camera and Vector",
                                       "Align to Vector"};
// Indexed by vector_align_type, so the order has to stay in step with the stored values 0 to 3.
const char *const kVectorAlignNames[] = {"Vector is Motion", "Vector is Initial Emission", "Vector is Emitter Rotation",
                                         "Vector is Path Gradient"};

// Gives the history text for one angle_setting bit. The switch matches exact values, so callers
// mask the setting down to a single bit first: a setting of 146 (128 + 16 + 2) masked with 2 gives
// "random roll", while 146 itself would fall through to the empty string.
const char *AngleSettingName(uint32_t bits) {
  switch (bits) {
    case 1: return "align roll";
    case 2: return "random roll";
    case 4: return "specify roll";
    case 8: return "align with emission";
    case 16: return "random pitch";
    case 32: return "random yaw";
    case 64: return "specify pitch";
    case 128: return "specify yaw";
    default: return "";
  }
}

// The usual angle slider of these rows: 0 to 360 degrees.
bool AngleRow(Editor *editor, const char *label, float *value, int32_t mode) {
  // The width applies to the next widget only, so it has to be set right before the slider.
  ImGui::SetNextItemWidth(150);
  // Callers pass mode 2 when the value is a random range and mode 1 when it is a fixed offset.
  return AngleSlider(label, value, editor->period_s, 0.5f, 0.0f, 360.0f, "%.1f", mode, 0.0f, nullptr);
}

bool LineOrPath(uint32_t type) { return type == embEmissionType_line || type == embEmissionType_path; }

constexpr uint32_t kPreviewGpuPool = 550000;  // the preview stage's GPU particle pool

}  // namespace

// --- Particle rotation and alignment.

PropertyRect DrawBillboardingRow(PropertyRow *, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                                 emb_vector<GraphEditEvent> *) {
  // Alignment lives in the particle properties, not in the emitter properties the other angle rows
  // use, so a descriptor without them draws nothing and reports an empty rectangle.
  emb_particle_properties *particle = ParticleOf(emitter);
  if (!editor || !particle) return PropertyRect{};
  // Only the two lowest bits hold the alignment. The combo works on this local copy, and the store
  // callback below writes the choice back.
  uint32_t option = particle->flags & 3u;
  PropertyRect rect{};
  // The same label inside the search results.
  auto store = [](emb_effect_descriptor *d, uint32_t value) {
    // Replaces the two alignment bits and keeps the other flags in the same word: flags 13 (binary
    // 1101) with choice 2 become 14 (binary 1110). The value must stay within 0 to 3 or it would
    // spill into the neighbouring flags.
    emb_particle_properties *p = ParticleOf(d);
    p->flags = (p->flags & ~3u) | value;
  };
  if (NamedComboRow(nullptr, editor, emitter, "billboard_option", "Alignment", kBillboardNames, 4, nullptr, 4, &option,
                    "billboard option", kRefreshByEmitter, 200, nullptr, 324, &rect, store)) {
    // The hook is optional, so it is tested before the call. When set, it gets the emitter's whole
    // library, and it runs only when the combo reports a change.
    if (editor->property_hooks.upload_library_gpu_data)
      editor->property_hooks.upload_library_gpu_data(editor, emitter->library);
  }
  return rect;
}

// Works like DrawBillboardingRow, but the choice fills a whole field, so the store callback can
// assign it without masking, and no library upload follows.
PropertyRect DrawVectorAlignmentRow(PropertyRow *, Editor *editor, emb_effect_descriptor *,
                                    emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  // Keeps the index inside the four names. The limit applies to the local copy only, so a larger
  // stored value stays as it is until another entry is picked.
  uint32_t value = std::min<uint32_t>(props->vector_align_type, 3);
  PropertyRect rect{};
  auto store = [](emb_effect_descriptor *d, uint32_t v) { PropsOf(d)->vector_align_type = v; };
  NamedComboRow(nullptr, editor, emitter, "vector_align_type", "Vector Align Type", kVectorAlignNames, 4, nullptr, 4,
                &value, "vector align type", kRefreshByEmitter, 200, nullptr, 325, &rect, store);
  return rect;
}

// Draws the roll choice as two radio buttons and one angle slider below them. Each button handles
// its own edit straight after it is drawn, so the slider already follows a click made in the same
// frame.
PropertyRect DrawCameraAlignedShapeAngleRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                            emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  // Bits 2 and 4 are the random and specified roll. The buttons share this copy and use the bit
  // itself as their value, so the result can be merged back into the setting without a lookup.
  int roll = int(props->angle_setting & 6u);
  ImGui::RadioButton(SearchLabel(row, "Random").c_str(), &roll, 2);
  // Taken before the next widget is drawn, because it refers to the last item. It becomes the top
  // left corner of the whole row.
  const PropertyRect first = LastItemRect();
  ImGui::SameLine(0, -1);
  editor->ShowToolTip(328);
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
    // Clears the opposite bit and merges the chosen one, leaving the pitch, yaw and align bits
    // alone. From 20 (16 + 4), a click on Random gives roll 2, and (20 & ~4) | 2 is 18: random
    // pitch plus random roll.
    props->angle_setting = (props->angle_setting & ~4u) | uint32_t(roll);
    RecordPropertyChange(editor->history, emitter, "angle_setting", "angle setting",
                         AngleSettingName(props->angle_setting & 2u), -1);
  }
  ImGui::RadioButton(SearchLabel(row, "Specify").c_str(), &roll, 4);
  editor->ShowToolTip(329);
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr)) {
    // The mirror image of the Random case: bit 2 is cleared and 4 is merged in, so 18 goes back to
    // 20.
    props->angle_setting = (props->angle_setting & ~2u) | uint32_t(roll);
    RecordPropertyChange(editor->history, emitter, "angle_setting", "angle setting",
                         AngleSettingName(props->angle_setting & 4u), -1);
  }
  // Read from the stored setting after both buttons were handled, so the label, slider mode and
  // tooltip match the new choice at once.
  const bool random = (props->angle_setting & 2u) != 0;
  // Both modes edit the same angle_offset field. Switching between Random and Specify keeps the
  // number, so 90 as a range turns into 90 as an offset.
  AngleRow(editor, SearchLabel(row, random ? "Angle Range" : "Angle Offset").c_str(), &emitter->angle_offset,
           random ? 2 : 1);
  editor->ShowToolTip(random ? 328 : 336);
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, emitter, "angle_offset", random ? "angle range" : "angle offset", "", -1);
  return SpanRects(first, LastItemRect());
}

// Draws pitch, yaw and roll in one loop, each with two radio buttons and a slider. The buttons
// change local copies only; the setting is written once after the loop, together with a single
// history entry for the axis that was clicked.
PropertyRect DrawFreeAlignedShapeAngleRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                          emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  // One axis of the loop: its two bits in angle_setting, the texts and tooltips of its widgets,
  // the key of its angle field and the names used in the history.
  struct Axis {
    uint32_t random, specify;
    const char *random_label, *specify_label;
    uint32_t random_tooltip, specify_tooltip;
    const char *key;
    const char *amount_label, *offset_label, *amount_history, *offset_history, *setting_history;
  };
  // The bits must agree with AngleSettingName, which turns them into history text. The rows appear
  // in table order: pitch, yaw, roll.
  static constexpr Axis kAxes[3] = {
      {16, 64, "Random Pitch", "Specify Pitch", 333, 330, "angle_offset_pitch", "Pitch Amount", "Pitch Offset",
       "pitch amount", "pitch offset", "pitch setting"},
      {32, 128, "Random Yaw", "Specify Yaw", 334, 331, "angle_offset_yaw", "Yaw Amount", "Yaw Offset", "yaw amount",
       "yaw offset", "yaw setting"},
      {2, 4, "Random Roll", "Specify Roll", 335, 332, "angle_offset", "Roll Amount", "Roll Offset", "roll amount",
       "roll offset", "roll setting"},
  };
  // Runs parallel to kAxes, so both must keep the same order or a slider would edit the angle of
  // another axis.
  float *values[3] = {&emitter->angle_offset_pitch, &emitter->angle_offset_yaw, &emitter->angle_offset};
  int copies[3];
  int edited_axis = -1;
  PropertyRect rect{};
  for (int a = 0; a < 3; ++a) {
    const Axis &axis = kAxes[a];
    // Holds just this axis's two bits, so a copy that was not clicked can later be merged back
    // without changing anything.
    copies[a] = int(props->angle_setting & (axis.random | axis.specify));
    bool edited = ImGui::RadioButton(SearchLabel(row, axis.random_label).c_str(), &copies[a], int(axis.random));
    // Only the first axis sets the left and top edges. Its second button then extends the right
    // edge, and the last slider sets the bottom after the loop.
    if (a == 0) rect = LastItemRect();
    ImGui::SameLine(0, -1);
    editor->ShowToolTip(axis.random_tooltip);
    // The button call stands to the left of the || on purpose. With the operands swapped, a click
    // on the random button would short-circuit the expression and this button would not be drawn
    // in that frame.
    edited = ImGui::RadioButton(SearchLabel(row, axis.specify_label).c_str(), &copies[a], int(axis.specify)) || edited;
    if (a == 0) rect.max_x = LastItemRect().max_x;
    editor->ShowToolTip(axis.specify_tooltip);
    // Keeps the first clicked axis, since only one axis is written and recorded per frame.
    if (edited && edited_axis < 0) edited_axis = a;
    // Uses the local copy rather than the stored setting, which is not updated until after the
    // loop. The label therefore follows the click immediately.
    const bool random = (uint32_t(copies[a]) & axis.random) != 0;
    // As in the camera-aligned row, one field per axis serves as both amount and offset, and the
    // chosen button decides which name and mode the slider gets.
    AngleRow(editor, SearchLabel(row, random ? axis.amount_label : axis.offset_label).c_str(), values[a],
             random ? 2 : 1);
    editor->ShowToolTip(336);
    if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
      RecordPropertyChange(editor->history, emitter, axis.key, random ? axis.amount_history : axis.offset_history, "",
                           -1);
  }
  rect.max_y = LastItemRect().max_y;
  if (edited_axis >= 0) {
    const Axis &axis = kAxes[edited_axis];
    // Clears both bits of the clicked axis, then merges all three copies. From 146 (yaw 128, pitch
    // 16, roll 2), a click on Specify Pitch makes the copies 64, 128 and 2; 146 without 16 and 64
    // is 130, and merging gives 194. The yaw and roll bits were already set, so only pitch
    // changes.
    props->angle_setting =
        (props->angle_setting & ~(axis.random | axis.specify)) | uint32_t(copies[0] | copies[1] | copies[2]);
    // After the write the clicked axis has one bit left, so the mask yields a value
    // AngleSettingName knows.
    RecordPropertyChange(editor->history, emitter, "angle_setting", axis.setting_history,
                         AngleSettingName(props->angle_setting & (axis.random | axis.specify)), -1);
    // The result is ignored because the history entry has already been written above.
    editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
  }
  return rect;
}

PropertyRect DrawRelativeAngleRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "relative_angle", "Relative Angle", &emitter->emitter_flags,
                     embEmitterFlag_relative_angle, "relative angle", 337);
}

PropertyRect AngleDistributionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  PropertyCombo(editor, emitter, InSearchResults(row), "Angle Distribution", "roll_distribution",
                &props->roll_distribution, nullptr);
  // Covers the last item drawn by the combo helper only.
  return LastItemRect();
}

// Draws the step and jitter widgets for the roll distribution. The helper may leave several items
// behind, so the rectangle runs from the cursor position before the call to the last item after
// it.
PropertyRect AngleStepsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                           emb_vector<GraphEditEvent> *) {
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !props) return PropertyRect{};
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The cast treats the members starting at roll_distribution as an emb_distribution_steps. Their
  // order and types in emb_emitter_properties must match that struct, so moving or inserting a
  // member there breaks this row.
  DivisionsJitterRow(editor, emitter, InSearchResults(row), "Angle", "roll",
                     reinterpret_cast<emb_distribution_steps *>(&props->roll_distribution), nullptr);
  const PropertyRect last = LastItemRect();
  return PropertyRect{start.x, start.y, last.max_x, last.max_y};
}

// --- Emitter options.

PropertyRect DrawLayerRow(PropertyRow *, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                          emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  // The field edits a copy, so a number out of range never reaches the emitter. With layer 2
  // stored, an entry of 7 is dropped and the field starts from 2 again.
  int layer = spawn->layer;
  ImGui::SetNextItemWidth(150);
  ImGui::InputInt("Layer", &layer, 1, 100, 0);
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(338);
  // Values outside the four draw layers are not stored.
  if (layer != spawn->layer && layer >= 0 && layer <= 3) {
    // The preview stage reads the layer while it updates.
    if (editor->preview.stage) emb_CompleteStageUpdate(editor->preview.stage);
    // The write comes after the running stage update has been completed; putting it earlier would
    // change the layer while that update may still be reading it.
    spawn->layer = std::clamp(layer, 0, 3);
  }
  if (editor->OnPropertyEdited(kRefreshRestart, 0, nullptr))
    RecordPropertyChange(editor->history, emitter, "layer", "", "", -1);
  return rect;
}

// The range runs from 0 to 2147483648, which is 2 to the power of 31, and the format shows whole
// milliseconds.
PropertyRect DrawEmitterLoopLengthRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                      emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return DragFloatRow(row, editor, emitter, "loop_length", "Loop Length (millisecs)", &emitter->core.loop_length, 1.0f,
                      0.0f, 2147483648.0f, "%.0f", nullptr, 269);
}

// Draws the checkbox greyed when the emission setup makes the option not applicable: a line or
// path whose particles travel along it, or emission from another emitter. The flag itself is left
// as it was, so it shows its old value once the setup changes back.
PropertyRect DrawRelativePositionRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                     emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  const uint32_t type = EmissionTypeOf(emitter);
  // Both traversal flags count only for line and path emission. An area emitter that still carries
  // one of them keeps a normal checkbox.
  const bool traversed = LineOrPath(type) && (emitter->emitter_flags &
                                              (embEmitterFlag_edge_traversal | embEmitterFlag_use_path_as_trajectory));
  const bool other = type == embEmissionType_other_emitter;
  // The pop further down tests the same two constants, which keeps the style stack balanced.
  if (traversed || other) PushDisabledStyle();
  CheckboxFlagsWithHistory(editor->history, emitter, "relative_position", SearchLabel(row, "Relative Position").c_str(),
                           &emitter->property_flags, embPropertyFlag_relative_position, "");
  if (traversed || other) PopDisabledStyle();
  // Must follow the checkbox directly, before the tooltip can draw anything else.
  const PropertyRect rect = LastItemRect();
  if (other)
    editor->ShowToolTipIf(341, true);
  else
    editor->ShowToolTip(traversed ? 340 : 339);
  return rect;
}

PropertyRect DrawOrientToCameraRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                   emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "orient_to_camera", "Orient to Camera on Creation", &emitter->emitter_flags,
                     embEmitterFlag_orient_to_camera, "orient to camera", 349);
}

// Draws the checkbox, adjusts the settings that depend on it, records everything as one change,
// and then reports where the emitter will really run and whether the preview pool can hold it. The
// status lines appear only while the flag is on.
PropertyRect DrawRunOnGpuRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                             emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  emb_emitter_properties *props = PropsOf(emitter);
  if (!editor || !spawn || !props) return PropertyRect{};
  const bool source = (emitter->property_flags & embPropertyFlag_spawn_location_source) != 0;
  const bool on = (emitter->emitter_flags & embEmitterFlag_run_on_gpu) != 0;
  // With a spawn location source the option cannot be switched on, but an emitter that already has
  // the flag keeps a live checkbox so that it can be switched off. The state is read before the
  // checkbox is drawn, so the push and the pop agree even if the click flips the flag.
  const bool locked = source && !on;
  if (locked) PushDisabledStyle();
  ImGui::CheckboxFlags(SearchLabel(row, "Run on GPU").c_str(), &emitter->emitter_flags, embEmitterFlag_run_on_gpu);
  if (locked) PopDisabledStyle();
  PropertyRect rect = LastItemRect();
  // Asks about the last item, so it has to be read before the tooltips and text that follow.
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
  if (locked)
    editor->ShowToolTipIf(343, true);
  else
    editor->ShowToolTip(342);
  // These copies are taken after the checkbox has changed the flags but before the adjustments
  // below. Comparing against them finds just the side effects; the run_on_gpu bit itself is
  // recorded regardless.
  const uint32_t flags_before = emitter->emitter_flags;
  const int32_t limit_before = spawn->single_shot_limit;
  const float rate_before = props->spawn_distance_max_rate;
  // Runs only when the box was switched on. Switching it off again does not bring back the cleared
  // flags or the earlier limit and rate.
  if (released && (emitter->emitter_flags & embEmitterFlag_run_on_gpu)) {
    // What a GPU emitter cannot do is switched off; what it needs is set.
    emitter->emitter_flags &=
        ~uint32_t(embEmitterFlag_edge_traversal | embEmitterFlag_use_path_as_trajectory |
                  embEmitterFlag_alt_velocity_lifetime_sampling | embEmitterFlag_alt_color_lifetime_sampling |
                  embEmitterFlag_alt_size_lifetime_sampling);
    // The limit changes only for single emitters, which matches DrawSingleShotLimitRow, where the
    // field is greyed for a GPU emitter.
    if (emitter->property_flags & embPropertyFlag_single) spawn->single_shot_limit = 1;
    // A positive rate is kept; zero or a negative one becomes 200.
    if (props->spawn_distance_max_rate <= 0) props->spawn_distance_max_rate = 200;
    emb_effect_descriptor *parent = emitter->parent;
    if (parent && parent->type == embDescriptorType_effect) parent->effect_flags |= embEffectFlag_user_spawn_locations;
  }
  if (editor->OnPropertyEdited(kRefreshRestart, 1, nullptr)) {
    // One entry collects the flag and its side effects, so they form a single step in the history.
    // For an emitter with edge traversal on and a rate of 0, it holds run_on_gpu, edge_traversal
    // and spawn_distance_max_rate.
    HistoryEntry entry = MakeValueEntry(emitter);
    AppendSnapshotValue(emitter, &entry, "run_on_gpu");
    // Pairs a flag with its history key. The list must name the same flags that are cleared above,
    // or a cleared one would be missing from the entry.
    struct Off {
      uint32_t bit;
      const char *key;
    };
    static constexpr Off kOff[] = {{embEmitterFlag_edge_traversal, "edge_traversal"},
                                   {embEmitterFlag_use_path_as_trajectory, "use_path_as_trajectory"},
                                   {embEmitterFlag_alt_velocity_lifetime_sampling, "alt_velocity_lifetime_sampling"},
                                   {embEmitterFlag_alt_color_lifetime_sampling, "alt_color_lifetime_sampling"},
                                   {embEmitterFlag_alt_size_lifetime_sampling, "alt_size_lifetime_sampling"}};
    // Adds a flag only if it was on before and is off now, so flags that were off already do not
    // clutter the entry.
    for (const Off &off : kOff)
      if ((flags_before & off.bit) && !(emitter->emitter_flags & off.bit))
        AppendSnapshotValue(emitter, &entry, off.key);
    if (spawn->single_shot_limit != limit_before) AppendSnapshotValue(emitter, &entry, "single_shot_limit");
    if (props->spawn_distance_max_rate != rate_before) AppendSnapshotValue(emitter, &entry, "spawn_distance_max_rate");
    RecordPreparedChange(editor->history, emitter, std::move(entry), "run on gpu", "%s",
                         (emitter->emitter_flags & embEmitterFlag_run_on_gpu) ? "on" : "off");
  }
  if (!(emitter->emitter_flags & embEmitterFlag_run_on_gpu)) return rect;
  // Extends the row's rectangle to the last item drawn, so it is called after the final status
  // line of a branch.
  auto grow = [&rect] {
    const PropertyRect last = LastItemRect();
    rect.max_x = std::max(rect.max_x, last.max_x);
    rect.max_y = std::max(rect.max_y, last.max_y);
  };
  // The flag is on, yet a spawn location source keeps the emitter on the CPU. The pool figures
  // would mean nothing here, so the row ends with this notice.
  if (source) {
    ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1), "\uF43E Running on the CPU");
    editor->ShowToolTipIf(343, true);
    grow();
    return rect;
  }
  const uint32_t capacity = emb_GetEmitterGPUCapacity(emitter);
  ImGui::TextDisabled("GPU capacity: %u", capacity);
  editor->ShowToolTipIf(344, true);
  // Adds up the capacity of the effect's emitters that compete for the pool: GPU flag on, enabled,
  // not hidden and without a spawn location source. Without an effect the sum stays 0 and the
  // shared-pool warning cannot appear.
  uint32_t needed = 0;
  if (effect)
    for (const emb_effect_descriptor *child : effect->children)
      if (child && (child->emitter_flags & embEmitterFlag_run_on_gpu) &&
          (child->property_flags & embPropertyFlag_enabled) && !(child->property_flags & embPropertyFlag_hidden) &&
          !(child->property_flags & embPropertyFlag_spawn_location_source))
        needed += emb_GetEmitterGPUCapacity(child);
  // The emitter's own need is tested first because it is the harder failure. One emitter needing
  // 600000 of 550000 slots gets the red warning; two needing 300000 each fit alone but total
  // 600000, so both get the orange one. A need of exactly 550000 passes.
  if (kPreviewGpuPool < capacity) {
    ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "\uF43E More than the preview's GPU pool of %u, so nothing spawns",
                       kPreviewGpuPool);
    editor->ShowToolTipIf(345, true);
  } else if (kPreviewGpuPool < needed) {
    ImGui::TextColored(ImVec4(1, 0.6f, 0.2f, 1),
                       "\uF43E The effect's GPU emitters need %u of the preview's %u pool slots, so some won't spawn",
                       needed, kPreviewGpuPool);
    editor->ShowToolTipIf(345, true);
  }
  // The flag alone does not decide where spawning happens. Mode 0 means the GPU, mode 1 means the
  // emission type forces the CPU, and other values are reported as a spawn source.
  const uint32_t mode = emb__get_gpu_spawn_mode(emitter);
  if (mode == 0)
    ImGui::TextDisabled("Spawns on the GPU");
  else if (mode == 1)
    ImGui::TextDisabled("Spawns on the CPU: %s emission type", EmissionTypeName(spawn->emission_type));
  else
    ImGui::TextDisabled("Spawns on the CPU: a spawn source");
  editor->ShowToolTipIf(mode == 0 ? 346 : 347, true);
  grow();
  return rect;
}

// --- Spawn options.

PropertyRect DrawDelaySpawningRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  // Set by the row helper when it writes a history entry, so the preview length is recalculated
  // for a recorded change and not on each frame the row is drawn.
  bool recorded = false;
  const PropertyRect rect =
      DragFloatRow(row, editor, emitter, "delay_spawning", "Delay Spawning (millisecs)", &emitter->core.delay_spawning,
                   1.0f, 0.0f, 2147483648.0f, "%.0f", nullptr, 270, &recorded);
  if (recorded) UpdatePreviewEffectLength(editor, effect);
  return rect;
}

PropertyRect DrawUseSpawnRatioRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                  emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  ImGui::Spacing();
  const uint32_t type = EmissionTypeOf(emitter);
  // One flag has three meanings depending on the emission type, so the label changes with it:
  // particles in a source emitter, ribbons in a source ribbon emitter, or the size of the area.
  const char *label = type == embEmissionType_other_emitter     ? "Multiply spawn rate by particles in source emitter"
                      : type == embEmissionType_spawn_on_ribbon ? "Multiply spawn rate by number of ribbons in source "
                                                                  "ribbon emitter"
                                                                : "Base spawn amount on area size";
  emb_str256 text;
  const bool plain = type != embEmissionType_other_emitter && type != embEmissionType_spawn_on_ribbon;
  // The suffix is hidden text that separates this checkbox from its twin in the normal group. With
  // "##" the visible label still counts towards the widget's id; with "###" only the part from the
  // marks onward does.
  text.Setf("%s%s", label, InSearchResults(row) ? (plain ? "###search" : "##search") : "");
  CheckboxFlagsWithHistory(editor->history, emitter, "use_spawn_ratio", text.c_str(), &emitter->emitter_flags,
                           embEmitterFlag_use_spawn_ratio, "");
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(plain ? 277 : 278);
  return rect;
}

// Wrapping a sprite goes with being a single, so switching Single off also clears the wrap flag.
// That happens only once the change was recorded, and it adds a second history entry of its own.
PropertyRect DrawSingleRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *emitter,
                           emb_vector<GraphEditEvent> *) {
  if (!editor || !emitter) return PropertyRect{};
  bool recorded = false;
  const PropertyRect rect = CheckboxRow(row, editor, emitter, "single", "Single", &emitter->property_flags,
                                        embPropertyFlag_single, nullptr, 350, &recorded);
  if (recorded && !(emitter->property_flags & embPropertyFlag_single) &&
      (emitter->emitter_flags & embEmitterFlag_wrap_single_sprite)) {
    emitter->emitter_flags &= ~uint32_t(embEmitterFlag_wrap_single_sprite);
    RecordPropertyChange(editor->history, emitter, "wrap_single_sprite", "", "", -1);
  }
  return rect;
}

namespace {

// Counts the points of the emission grid, for display in DrawSpawnAmountRow. Which of rows,
// columns and depth matter depends on the shape: a line uses columns, an ellipse or disc uses
// rows, and a cylinder uses both. Unlisted shapes give 0.
uint32_t GridPointCount(emb_effect_descriptor *emitter) {
  const emb_spawn_controls *s = SpawnOf(emitter);
  if (!s) return 0;
  // Dimensions are floats, so fractions are cut off and anything below 1 counts as 1: 4.7 rows
  // become 4, and 0 rows become 1.
  const uint32_t r = uint32_t(std::max(1.0f, s->grid_rows)), c = uint32_t(std::max(1.0f, s->grid_columns)),
                 d = uint32_t(std::max(1.0f, s->grid_depth));
  // For an area of 4 rows, 5 columns and depth 3, a filled grid has 4 * 5 * 3 = 60 points. With
  // open ends, each depth layer is the outline of rows by columns: ((4 + 5) * 2 - 4) * 3 = 42. The
  // closed shell has two full end faces plus an outline for each inner column: 10 * 3 + 24 = 54.
  switch (s->emission_type) {
    case embEmissionType_area:
      if (emitter->property_flags & embPropertyFlag_fill_area) return r * c * d;
      if (emitter->emitter_flags & embEmitterFlag_area_open_ends) return ((r + c) * 2 - 4) * d;
      // The test on c guards unsigned arithmetic: with one column, c - 2 would wrap to a huge
      // number.
      return ((d + r) * 2 - 4) * (c > 2 ? c - 2 : 0) + 2 * d * r;
    case embEmissionType_line: return c;
    case embEmissionType_ellipse:
    case embEmissionType_disc: return r;
    case embEmissionType_cylinder: return c * r;
    // Rows act as the level passed to the point count, limited to 5 here however many rows are
    // set.
    case embEmissionType_icosphere: return emb__icosphere_point_count(std::min<uint32_t>(r, 5));
    default: return 0;
  }
}

// Tells whether the amount can be matched to grid points. It needs the spawn-on-grid flag and a
// suitable shape; cylinders and discs qualify only when they are not filled. The emitter must not
// be null, which the caller has already ensured.
bool SpawnAmountOnGrid(emb_effect_descriptor *emitter) {
  if (!(emitter->property_flags & embPropertyFlag_spawn_on_grid)) return false;
  switch (EmissionTypeOf(emitter)) {
    case embEmissionType_area:
    case embEmissionType_line:
    case embEmissionType_ellipse:
    case embEmissionType_icosphere: return true;
    case embEmissionType_cylinder:
    case embEmissionType_disc: return !(emitter->property_flags & embPropertyFlag_fill_area);
    default: return false;
  }
}

}  // namespace

// Draws the optional matching checkbox and then the amount, which is either the editable field or
// a greyed count from the grid. The checkbox is evaluated first so that a click switches the field
// in the same frame.
PropertyRect DrawSpawnAmountRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  // The row starts at the checkbox if there is one, otherwise at the amount field.
  PropertyRect first{};
  bool have_first = false;
  bool matched = false;
  if (SpawnAmountOnGrid(emitter)) {
    first = CheckboxRow(row, editor, emitter, "match_amount_to_grid_points", "Match Amount to Grid Points",
                        &emitter->emitter_flags, embEmitterFlag_match_amount_to_grid_points, nullptr, 350);
    have_first = true;
    matched = (emitter->emitter_flags & embEmitterFlag_match_amount_to_grid_points) != 0;
  }
  ImGui::SetNextItemWidth(150);
  if (matched) {
    // The count goes into a local variable, so spawn_amount keeps its own number and shows it
    // again when matching is switched off.
    uint32_t count = GridPointCount(emitter);
    PushDisabledStyle();
    ImGui::DragScalar("Spawn Amount", ImGuiDataType_U32, &count, 1.0f);
    PopDisabledStyle();
  } else {
    ImGui::DragScalar("Spawn Amount", ImGuiDataType_U32, &spawn->spawn_amount, 1.0f);
    editor->ShowToolTip(352);
  }
  // Measured before the graph icon is drawn, so the icon is not part of the returned rectangle.
  const PropertyRect last = LastItemRect();
  if (!have_first) first = last;
  if (editor->OnPropertyEdited(kRefreshRestart, 1, nullptr))
    RecordPropertyChange(editor->history, emitter, "spawn_amount", "", "", -1);
  if (effect) {
    emb_graph *amount = DescriptorGraph(editor, effect, 1);
    // The icon appears only if the effect's graph has nodes and its maximum differs from 1. An
    // empty graph, or one peaking at exactly 1, leaves the row plain.
    if (amount && amount->nodes.size && emb__get_graph_max_value(amount) != 1.0f) {
      ImGui::SameLine(0, -1);
      ImGui::Text("\uF3C6");
      editor->ShowToolTipIf(554, true);
    }
  }
  return SpanRects(first, last);
}

PropertyRect DrawSpawnAmountVariationRow(PropertyRow *, Editor *editor, emb_effect_descriptor *,
                                         emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  ImGui::SetNextItemWidth(150);
  ImGui::DragScalar("Spawn Amount Variation", ImGuiDataType_U32, &spawn->spawn_amount_variation, 1.0f);
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(353);
  if (editor->OnPropertyEdited(kRefreshRestart, 1, nullptr))
    RecordPropertyChange(editor->history, emitter, "spawn_amount_variation", "", "", -1);
  return rect;
}

// Edits the number of particles in the tail after a single burst. Any amount other than 0 also
// fixes the loop limit at 1 and clears wrapping, and the three values share one history entry.
PropertyRect DrawSingleDecayAmountRow(PropertyRow *, Editor *editor, emb_effect_descriptor *effect,
                                      emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  ImGui::SetNextItemWidth(150);
  ImGui::DragScalar("Decay Amount", ImGuiDataType_U32, &spawn->single_decay_amount, 1.0f);
  const PropertyRect rect = LastItemRect();
  editor->ShowToolTip(355);
  // Remember which side effects really happened, so the entry below lists only values that
  // changed.
  bool limit_changed = false, wrap_cleared = false;
  // Waits until the edit is finished, so passing through non-zero amounts during a drag does not
  // touch the other settings. Setting the amount to 0 does not restore an earlier limit or wrap
  // flag.
  if (ImGui::IsItemDeactivatedAfterEdit() && spawn->single_decay_amount != 0) {
    // A burst with a tail loops exactly once and does not wrap.
    limit_changed = spawn->single_shot_limit != 1;
    spawn->single_shot_limit = 1;
    if (emitter->type == embDescriptorType_emitter && (emitter->emitter_flags & embEmitterFlag_wrap_single_sprite)) {
      emitter->emitter_flags &= ~uint32_t(embEmitterFlag_wrap_single_sprite);
      wrap_cleared = true;
    }
  }
  if (editor->OnPropertyEdited(kRefreshRestart, 1, nullptr)) {
    // With a limit of 3 and wrapping on, entering 50 records the decay amount, the limit and the
    // wrap flag together. With a limit of 1 and no wrapping, it records the amount alone.
    HistoryEntry entry = MakeValueEntry(emitter);
    AppendSnapshotValue(emitter, &entry, "single_decay_amount");
    if (limit_changed) AppendSnapshotValue(emitter, &entry, "single_shot_limit");
    if (wrap_cleared) AppendSnapshotValue(emitter, &entry, "wrap_single_sprite");
    RecordPreparedChange(editor->history, emitter, std::move(entry), "single decay amount", "%u",
                         uint32_t(spawn->single_decay_amount));
    UpdatePreviewEffectLength(editor, effect);
  }
  return rect;
}

// The lower bound is 1 millisecond rather than 0. As with the spawn delay, a recorded change also
// updates the length of the preview effect.
PropertyRect DrawSingleDecayTimeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *effect,
                                    emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!spawn) return PropertyRect{};
  bool recorded = false;
  const PropertyRect rect =
      DragFloatRow(row, editor, emitter, "single_decay_time", "Decay Time (millisecs)", &spawn->single_decay_time, 1.0f,
                   1.0f, 2147483648.0f, "%.0f", nullptr, 356, &recorded);
  if (recorded) UpdatePreviewEffectLength(editor, effect);
  return rect;
}

PropertyRect DrawSingleDecayShapeRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                     emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!spawn) return PropertyRect{};
  const PropertyRect first = DragFloatRow(row, editor, emitter, "single_decay_shape", "Decay Shape",
                                          &spawn->single_decay_shape, 0.01f, 0.0f, 8.0f, "%.2f", nullptr, 357);
  // The preview is recomputed from the current value each time the row is drawn, so it follows the
  // slider during a drag.
  float curve[32];
  // Dividing by 31 rather than 32 makes the 32 samples run from exactly 1 down to exactly 0. A
  // shape of 1 gives a straight line; a shape of 2 gives about 0.23 at sample 16, from 15 / 31
  // squared. With shape 0, pow returns 1 even for a base of 0, so the line stays flat at the top.
  for (int i = 0; i < 32; ++i) curve[i] = std::pow(1.0f - float(i) / 31.0f, spawn->single_decay_shape);
  // The scale is fixed at 0 to 1. Automatic scaling would stretch the plot to its own extremes.
  ImGui::PlotLines("##decay_shape_preview", curve, 32, 0, nullptr, 0.0f, 1.0f, ImVec2(150, 40), sizeof(float));
  return SpanRects(first, LastItemRect());
}

PropertyRect DrawSingleShotLimitRow(PropertyRow *, Editor *editor, emb_effect_descriptor *,
                                    emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(emitter);
  if (!editor || !spawn) return PropertyRect{};
  // With a decay tail or on the GPU a single loops exactly once.
  const bool fixed = spawn->single_decay_amount != 0 || (emitter->emitter_flags & embEmitterFlag_run_on_gpu);
  ImGui::SetNextItemWidth(150);
  if (fixed) PushDisabledStyle();
  const uint32_t minimum = 0, maximum = 255;
  // The clamp flag makes the limits of 0 and 255 hold for typed numbers as well as for drags.
  ImGui::DragScalar("Single Loop Amount", ImGuiDataType_U32, &spawn->single_shot_limit, 1.0f, &minimum, &maximum,
                    nullptr, ImGuiSliderFlags_AlwaysClamp);
  if (fixed) PopDisabledStyle();
  const PropertyRect rect = LastItemRect();
  if (fixed)
    editor->ShowToolTipIf(354, true);
  else
    editor->ShowToolTip(354);
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, emitter, "single_shot_limit", "", "", -1);
  return rect;
}

// Two other rows also clear this flag: DrawSingleRow when Single is switched off, and
// DrawSingleDecayAmountRow when a decay tail is set.
PropertyRect DrawWrapSingleSpriteRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                     emb_effect_descriptor *emitter, emb_vector<GraphEditEvent> *) {
  if (!emitter) return PropertyRect{};
  return CheckboxRow(row, editor, emitter, "wrap_single_sprite", "Wrap Sprite", &emitter->emitter_flags,
                     embEmitterFlag_wrap_single_sprite, nullptr, 358);
}

}  // namespace emb_editor
