// Services beside the history: the colour base of emitters and the hue and
// saturation shift computed from it, unique names among siblings, property
// paste between emitters and the chain of items that plays alone.
#include <algorithm>
#include <cmath>
#include <string>

#include "history/history_internal.h"
#include "lookup/lookup_internal.h"

namespace emb_editor {

// ---------------------------------------------------------------------------
// Colour graphs and their base

bool HasColourGraphs(const emb_effect_descriptor *d) {
  return d->type == embDescriptorType_emitter || d->type == embDescriptorType_ribbon_emitter;
}

// The live red, green and blue graphs (types 48, 49, 50) of an emitter, or
// nulls.
static void ColourGraphs(const emb_effect_descriptor *d, emb_graph *out[3]) {
  out[0] = out[1] = out[2] = nullptr;
  emb_graph_set *set = DescriptorGraphSet(d, false);
  if (!set) return;
  // The pointers handed out lead into the set itself, so they hold only while its graphs stay in
  // place. Type 49 lands in slot 49 - 48 = 1, the green one.
  for (emb_graph &g : set->graphs)
    if (g.type >= embGraphType_overtime_red && g.type < embGraphType_overtime_red + 3)
      out[g.type - embGraphType_overtime_red] = &g;
}

void FreeColourBase(EditRecord *record) {
  // The flag alone tells whether the three graphs were initialised. Clearing it at the end makes a
  // second call do nothing.
  if (!record->colour_base_ready) return;
  for (emb_graph &g : record->colour_base) emb__free_graph(&g);
  record->colour_base_ready = false;
}

void CaptureColorBaseOf(HistoryState &state, emb_effect_descriptor *d) {
  if (HasColourGraphs(d)) {
    // For an emitter without a record, EnsureEditRecord stores one and calls back here to capture.
    // That inner call finds the stored record, so the recursion stops after one level.
    EditRecord *record = EnsureEditRecord(state, d, false);
    emb_graph *live[3];
    ColourGraphs(d, live);
    // The shift needs all three channels at each node, so an incomplete set leaves an earlier base
    // as it was.
    if (live[0] && live[1] && live[2]) {
      // The base graphs are initialised on the first capture only; later captures copy over them
      // until FreeColourBase releases them.
      if (!record->colour_base_ready) {
        for (emb_graph &g : record->colour_base) emb__init_graph(&g, emb_graph_node_bucket_size);
        record->colour_base_ready = true;
      }
      for (int c = 0; c < 3; ++c) emb__copy_graph(live[c], &record->colour_base[c], true);
    }
    record->hue = 0;
  }
}

// Hidden emitters are captured too, whereas ApplyHueSaturation leaves their graphs alone.
void CaptureColorBase(HistoryState &state, emb_effect_descriptor *d) {
  CaptureColorBaseOf(state, d);
  for (emb_effect_descriptor *child : d->children) CaptureColorBase(state, child);
}

// ---------------------------------------------------------------------------
// Hue and saturation

void RgbToHsv(const float rgb[3], float hsv[3]) {
  // Hue comes out in degrees. For (0.2, 0.4, 0.8) delta is 0.6 and blue is largest: hue 60 * (-0.2
  // / 0.6 + 4) = 220, saturation 0.6 / 0.8 = 0.75, value 0.8.
  const float max = std::max({rgb[0], rgb[1], rgb[2]}), min = std::min({rgb[0], rgb[1], rgb[2]});
  const float delta = max - min;
  float h = 0;
  // A grey has no hue: it keeps 0, and the division by a zero delta is avoided.
  if (delta > 0) {
    if (max == rgb[0])
      h = 60.0f * std::fmod((rgb[1] - rgb[2]) / delta, 6.0f);
    else if (max == rgb[1])
      h = 60.0f * ((rgb[2] - rgb[0]) / delta + 2.0f);
    else
      h = 60.0f * ((rgb[0] - rgb[1]) / delta + 4.0f);
    // With red largest and blue above green the hue is negative, as std::fmod keeps the sign: (1,
    // 0, 0.5) gives -30, which becomes 330.
    if (h < 0) h += 360.0f;
  }
  hsv[0] = h;
  hsv[1] = max > 0 ? delta / max : 0;
  hsv[2] = max;
}

void HsvToRgb(const float hsv[3], float rgb[3]) {
  const float h = std::fmod(hsv[0], 360.0f), s = hsv[1], v = hsv[2];
  // For (220, 0.75, 0.8) this gives c = 0.6, x = 0.2 and m = 0.2. The branch below 240 sets green
  // to x and blue to c, and adding m gives (0.2, 0.4, 0.8) again.
  const float c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1)), m = v - c;
  float r = 0, g = 0, b = 0;
  if (h < 60)
    r = c, g = x;
  else if (h < 120)
    r = x, g = c;
  else if (h < 180)
    g = c, b = x;
  else if (h < 240)
    g = x, b = c;
  else if (h < 300)
    r = x, b = c;
  else
    r = c, b = x;
  rgb[0] = r + m, rgb[1] = g + m, rgb[2] = b + m;
}

float ShiftHue(float base, float hue) {
  const float sum = base + hue;
  // One subtraction suffices for two angles of at most 360: 300 + 90 gives 30. A sum of exactly
  // 360 stays, and HsvToRgb folds it to 0.
  return sum > 360.0f ? sum - 360.0f : sum;
}

static void ShiftInto(const EditRecord &record, emb_graph *live[3], float hue, float factor) {
  // Colours are read from the base and written only to the live graphs, so applying one hue after
  // another does not add the shifts up.
  const emb_graph *base = record.colour_base;
  // Nodes are paired by index across all six graphs. Live nodes beyond the shortest one keep their
  // value.
  const uint32_t count = std::min({base[0].nodes.size, base[1].nodes.size, base[2].nodes.size, live[0]->nodes.size,
                                   live[1]->nodes.size, live[2]->nodes.size});
  for (uint32_t i = 0; i < count; ++i) {
    float rgb[3], hsv[3];
    // The factor scales all channels alike, which changes brightness but neither hue nor
    // saturation until a channel is cut off at 1. A factor of 2 turns (0.2, 0.4, 0.8) into (0.4,
    // 0.8, 1).
    for (int c = 0; c < 3; ++c) rgb[c] = std::min(factor * base[c].nodes[i].value, 1.0f);
    RgbToHsv(rgb, hsv);
    hsv[0] = ShiftHue(hsv[0], hue);
    HsvToRgb(hsv, rgb);
    for (int c = 0; c < 3; ++c) live[c]->nodes[i].value = rgb[c];
  }
}

void ApplyHueSaturation(HistoryState &state, emb_effect_descriptor *d, float hue, float factor) {
  // A hidden emitter keeps its colours, but the walk at the end still goes on to its children.
  if (HasColourGraphs(d) && !(d->property_flags & kHiddenFlag)) {
    EditRecord *record = FindEditRecord(state, d);
    emb_graph *live[3];
    ColourGraphs(d, live);
    if (record && record->colour_base_ready && live[0] && live[1] && live[2]) {
      record->hue = hue;
      record->saturation = factor;
      // The live nodes are written before the lookup update, which would otherwise run on the
      // previous colours.
      ShiftInto(*record, live, hue, factor);
      // A colour ramp row newly taken needs the preview restarted.
      if (emb__update_graphset_lookup(d->library, d->core.graph_set_index) && state.refresh)
        state.refresh->RestartPreview(emb__get_root_effect(d));
    }
  }
  for (emb_effect_descriptor *child : d->children) ApplyHueSaturation(state, child, hue, factor);
}

void ApplyHueSaturationToGraphs(const EditRecord &record, emb_graph_set *set, float hue, float factor) {
  if (!record.colour_base_ready || !set) return;
  // Starting from nulls lets the check below notice a channel the set does not have; the set is
  // then left unchanged.
  emb_graph *live[3] = {};
  for (emb_graph &g : set->graphs)
    if (g.type >= embGraphType_overtime_red && g.type < embGraphType_overtime_red + 3)
      live[g.type - embGraphType_overtime_red] = &g;
  if (live[0] && live[1] && live[2]) ShiftInto(record, live, hue, factor);
}

// ---------------------------------------------------------------------------
// Property paste

void CopyEmitterProperties(HistoryState &state, emb_effect_descriptor *selected) {
  // With nothing selected the earlier source stays. The pointer is not owned, so
  // PasteEmitterProperties tests whether it is still live.
  if (selected) state.copy_source = selected;
}

void ClearCopiedProperties(HistoryState &state) {
  state.copy_source = nullptr;
  state.properties_copied = false;
  state.copy_word = 0;
}

namespace {

bool Answers(const emb_effect_descriptor *d, const char *key) {
  emb_property_value value;
  return emb__descriptor_property(d, key, &value);
}

std::string Text(const emb_effect_descriptor *d, const char *key) {
  emb_str256 text;
  emb__get_property_text(&text, d, key);
  return text.c_str();
}

// The target takes the source's value of the key; the key's value line is
// recorded when that changed it.
void PasteKey(emb_effect_descriptor *source, emb_effect_descriptor *target, const char *key, HistoryEntry *entry) {
  // A key that either side does not know is skipped, so one key list can serve items of different
  // types.
  if (!Answers(source, key) || !Answers(target, key)) return;
  const std::string before = Text(target, key);
  const std::string value = Text(source, key);
  if (value == before) return;
  emb__assign_key_value_text(target, (std::string(key) + "=" + value).c_str());
  // The target is read again instead of relying on the assignment: a value that did not take
  // effect leaves no line in the entry.
  if (Text(target, key) != before) AppendSnapshotValue(target, entry, key);
}

}  // namespace

bool PasteEmitterProperties(HistoryState &state, emb_effect_descriptor *target) {
  emb_effect_descriptor *source = state.copy_source;
  if (!IsLiveDescriptor(source) || !IsLiveDescriptor(target) || source == target) return false;
  HistoryEntry entry = MakeValueEntry(target);
  // The pasted keys include image_hash, so replaying the entry has to link the image again as
  // well.
  entry.relink_image = true;
  static const char *const kSpawnKeys[] = {"delay_spawning",     "emission_type",       "image_end_frame",
                                           "image_frame_rate",   "grid_rows",           "grid_columns",
                                           "grid_depth",         "image_hash",          "layer",
                                           "single_shot_limit",  "single_decay_amount", "single_decay_time",
                                           "single_decay_shape", "spawn_amount",        "spawn_amount_variation",
                                           "image_start_frame"};
  for (const char *key : kSpawnKeys) PasteKey(source, target, key, &entry);
  if (source->parent == target->parent) PasteKey(source, target, "paired_emitter_hash", &entry);
  // These settings pass only between items of the same type. Between an emitter and a ribbon
  // emitter only the shared keys above and loop_length below are tried.
  if (source->type == target->type && source->type == embDescriptorType_emitter) {
    static const char *const kEmitterKeys[] = {
        "angle_offset",       "angle_offset_pitch", "angle_offset_yaw", "angle_setting",  "billboard_option",
        "emission_direction", "end_behaviour",      "image_handle_x",   "image_handle_y", "vector_align_type"};
    for (const char *key : kEmitterKeys) PasteKey(source, target, key, &entry);
  } else if (source->type == target->type && source->type == embDescriptorType_ribbon_emitter) {
    static const char *const kRibbonKeys[] = {"ribbon_fixed_angle_normal_x", "ribbon_fixed_angle_normal_y",
                                              "ribbon_fixed_angle_normal_z", "ribbon_segment_count",
                                              "ribbon_shader_type"};
    for (const char *key : kRibbonKeys) PasteKey(source, target, key, &entry);
  }
  PasteKey(source, target, "loop_length", &entry);
  entry.description = std::string("properties pasted from ") + source->name.c_str() + ".###";
  if (EditRecord *record = FindEditRecord(state, target)) record->insights_stale = 1;
  emb_effect_descriptor *effect = HistoryTargetEffect(state, target);
  if (effect) AddHistoryEntry(state, effect, std::move(entry));
  // Comes after the paste, so that the link follows the image hash the target has now.
  if (state.refresh) state.refresh->RelinkEmitterImage(target);
  return true;
}

// ---------------------------------------------------------------------------
// Playing chains

void MarkAncestorsPlaying(HistoryState &state, emb_effect_descriptor *d) {
  const EditRecord *record = FindEditRecord(state, d);
  // The record's link is preferred to the tree's. It is null for an effect inside a folder, so an
  // indexed chain ends at the effect and the folder is not flagged.
  emb_effect_descriptor *parent = record ? record->parent : d->parent;
  // The limit ends the climb even if the links should form a loop.
  for (int guard = 0; parent && guard < 256; ++guard) {
    parent->property_flags |= kEnabledFlag;
    record = FindEditRecord(state, parent);
    parent = record ? record->parent : parent->parent;
  }
}

void MarkSubtreePlaying(emb_effect_descriptor *d) {
  d->property_flags |= kEnabledFlag;
  for (emb_effect_descriptor *child : d->children) MarkSubtreePlaying(child);
}

// ---------------------------------------------------------------------------
// Names

emb_str64 *MakeUniqueName(emb_str64 *out, const emb_effect_descriptor *const *siblings, uint32_t count,
                          const emb_str64 &name) {
  std::string base = name.c_str();
  // "Spark.2" is reduced to "Spark" even if "Spark.2" is free. A leading dot (".5") or a final one
  // ("Spark.") leaves the name whole.
  const size_t dot = base.rfind('.');
  // A trailing part after a dot is dropped ("A.B.C" gives "A.B").
  if (dot != std::string::npos && dot > 0 && dot + 1 < base.size()) base.resize(dot);
  // Hidden siblings do not hold on to their names. An item that is itself in the list and visible
  // counts as using its own name.
  auto used = [&](const std::string &candidate) {
    for (uint32_t i = 0; i < count; ++i)
      if (!(siblings[i]->property_flags & kHiddenFlag) &&
          emb__names_match(siblings[i]->name.c_str(), candidate.c_str()))
        return true;
    return false;
  };
  std::string candidate = base;
  // With "Spark" and "Spark.1" taken the result is "Spark.2". The loop ends because there are
  // finitely many siblings to take a candidate.
  for (int n = 1; used(candidate); ++n) candidate = base + "." + std::to_string(n);
  out->Set(candidate.c_str());
  return out;
}

}  // namespace emb_editor
