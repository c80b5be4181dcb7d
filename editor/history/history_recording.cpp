// Recording changes: every edit the user can undo becomes one history entry.
// A recorder reads the new values back as the runtime's text (the old value
// is never kept: the base snapshot and the earlier entries supply it), writes
// the entry's snapshot, composes the label the History window shows, marks
// the item's insights stale and appends the entry to the current effect's
// history. Also the pending entry that collects a multi-value step.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "history/history_internal.h"

namespace emb_editor {

namespace {

// Descriptions live in 512-character fields: 511 characters at most.
constexpr size_t kDescriptionCapacity = 511;

std::string Cap(std::string text) {
  if (text.size() > kDescriptionCapacity) text.resize(kDescriptionCapacity);
  return text;
}

// The capacity counts characters without the terminator, hence the extra byte. Longer output is
// cut by vsnprintf: a capacity of 255 gives a 256-byte buffer and at most 255 characters.
std::string VFormat(size_t capacity, const char *format, va_list args) {
  std::vector<char> buffer(capacity + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return buffer.data();
}

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(kDescriptionCapacity, format, args);
  va_end(args);
  return text;
}

std::string PropertyText(const emb_effect_descriptor *d, const char *key) {
  emb_str256 text;
  emb__get_property_text(&text, d, key);
  return text.c_str();
}

// Strips all the trailing zero bytes, so it works whether or not the stream's size counts a
// terminator. The result is a copy, and the caller still has to free the stream.
std::string StreamText(const emb_stream &stream) {
  if (!stream.data || stream.size == 0) return "";
  size_t size = size_t(stream.size);
  while (size > 0 && stream.data[size - 1] == '\0') --size;
  return std::string(stream.data, size);
}

// Ends the text with exactly the newline it needs: "a" becomes "a\n", "a\n" stays as it is, and an
// empty text adds no blank line to the snapshot.
void AppendLine(std::string *out, const std::string &line) {
  *out += line;
  if (!line.empty() && line.back() != '\n') *out += '\n';
}

// The type of a key in the runtime's key-type map; the graph settings keys
// are typed here, the map does not hold them.
uint32_t ValueType(const char *key) {
  struct SettingType {
    const char *key;
    uint32_t type;
  };
  static const SettingType kSettings[] = {
      {"easing_type", embValueType_uint},
      {"oscillator_type", embValueType_int},
      {"oscillator_frequency", embValueType_float},
      {"oscillator_amplitude", embValueType_float},
      {"oscillator_offset_x", embValueType_float},
      {"oscillator_offset_y", embValueType_float},
      {"enable_oscillator", embValueType_bool},
      {"use_bezier_sampling", embValueType_bool},
      {"multi_node", embValueType_bool},
  };
  uint32_t type = 0;
  // The runtime's map is asked first, so the local table decides only for keys the map lacks.
  if (emb__find_key_type(emb__library_key_types(), key, &type)) return type;
  for (const SettingType &s : kSettings)
    if (std::strcmp(s.key, key) == 0) return s.type;
  // No value type matches this, so the describing functions take their default branch and leave
  // out the change text.
  return UINT32_MAX;
}

// Reads a leading decimal number: "1" is true, while "0", an empty text and a word such as "true"
// are all false.
bool ReadsTrue(const char *text) { return std::strtoll(text, nullptr, 10) != 0; }

// Relies on the transform graph types being consecutive in the enum. A transform type added
// outside this range would be searched for in the main set.
bool IsTransformGraphType(uint32_t type) {
  return type >= embGraphType_transform_roll && type <= embGraphType_transform_translate_z;
}

// Position of the graph of a type in the descriptor's main (or transform)
// set, or -1.
int32_t GraphPosition(const emb_effect_descriptor *d, uint32_t graph_type, bool transform) {
  const emb_graph_set *set = DescriptorGraphSet(d, transform);
  if (!set) return -1;
  for (uint32_t i = 0; i < set->graphs.size; ++i)
    if (set->graphs[i].type == graph_type) return int32_t(i);
  return -1;
}

// Position of a graph given by address, and which set holds it.
int32_t GraphPosition(const emb_effect_descriptor *d, const emb_graph *graph, bool *transform) {
  // Compares addresses, so the graph must be an element of one of this descriptor's sets; a copy
  // with equal contents is not found. The transform output is written only on a match.
  for (bool t : {false, true}) {
    const emb_graph_set *set = DescriptorGraphSet(d, t);
    if (!set) continue;
    for (uint32_t i = 0; i < set->graphs.size; ++i)
      if (&set->graphs[i] == graph) {
        *transform = t;
        return int32_t(i);
      }
  }
  return -1;
}

void MarkInsightsStale(HistoryState &state, const emb_effect_descriptor *d) {
  if (EditRecord *record = FindEditRecord(state, d)) record->insights_stale = 1;
}

// The topmost effect of an item: the history it belongs to.
emb_effect_descriptor *RootEffectOf(HistoryState &state, emb_effect_descriptor *d) {
  if (!d) return nullptr;
  const EditRecord *record = FindEditRecord(state, d);
  // The root noted in the edit record is preferred, but it is checked for being live before its
  // type is read, since it may have gone since. Otherwise the parents are followed, and an item
  // with no effect above it gives null.
  if (record && IsLiveDescriptor(record->root) && record->root->type == embDescriptorType_effect) return record->root;
  emb_effect_descriptor *root = emb__get_root_effect(d);
  return root && root->type == embDescriptorType_effect ? root : nullptr;
}

// Common end of most recorders. The stale mark is set before the append because AddHistoryEntry
// returns early when the hash is unchanged, without marking anything. A result of -1 means that no
// effect was found to hold the entry.
int32_t AddToHistory(HistoryState &state, emb_effect_descriptor *d, HistoryEntry entry, bool stale = true) {
  emb_effect_descriptor *effect = HistoryTargetEffect(state, d);
  if (!effect) return -1;
  if (stale) MarkInsightsStale(state, d);
  return AddHistoryEntry(state, effect, std::move(entry));
}

// A negative selector means "the path being edited now": edit mode 2 gives the morph path and any
// other mode the main path. Zero and above pass through unchanged.
int32_t ResolvePathSelector(const HistoryState &state, int32_t selector) {
  if (selector >= 0) return selector;
  return state.path_edit_mode == 2 ? int32_t(kMorphPath) : int32_t(kMainPath);
}

// The value line of a key; a morph-path selector reads the morph path's
// values, as the replay writes them there.
void AppendValue(emb_effect_descriptor *d, HistoryEntry *entry, const char *key) {
  // The property reader looks at path_index, so the morph path's index is put there for the length
  // of one read. It must be put back before the entry is appended, or the descriptor would keep
  // the wrong main path and be hashed with it.
  const uint32_t saved = d->core.path_index;
  if (entry->path_selector == kMorphPath && d->core.morph_path_index != EMB_NO_INDEX)
    d->core.path_index = d->core.morph_path_index;
  AppendSnapshotValue(d, entry, key);
  d->core.path_index = saved;
}

HistoryEntry MakeEntry(emb_effect_descriptor *d, uint32_t kind) {
  HistoryEntry e = MakeValueEntry(d);
  e.kind = kind;
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptions

const char *KindWord(const emb_effect_descriptor *d) {
  switch (d->type) {
    case embDescriptorType_effect: return "effect";
    case embDescriptorType_emitter: return "particle emitter";
    case embDescriptorType_ribbon_emitter: return "ribbon emitter";
    default: return "";
  }
}

// An emitter named Sparks gives "Sparks (particle emitter): ". Folders get no prefix at all.
std::string DescriptionPrefix(const emb_effect_descriptor *d) {
  if (d->type == embDescriptorType_folder) return "";
  return Format("%s (%s): ", d->name.c_str(), KindWord(d));
}

std::string DescribeValueChange(const emb_effect_descriptor *d, const char *key, const char *label,
                                const char *value_text) {
  // An empty label or value text counts as not given. The key then stands in for the label, and
  // the value is read back from the descriptor.
  const char *name = label && *label ? label : key;
  const bool has_text = value_text && *value_text;
  const std::string value = has_text ? std::string(value_text) : PropertyText(d, key);
  std::string text = DescriptionPrefix(d);
  switch (ValueType(key)) {
    case embValueType_string:
    case embValueType_int:
    case embValueType_uint:
    case embValueType_float:
    case embValueType_unused_4:
    case embValueType_uint64: text += Format("%s changed to %s.", name, value.c_str()); break;
    // On or off is decided by the stored property even when a text is supplied, since that text is
    // only wording for the label.
    case embValueType_bool:
      if (has_text)
        text += Format(ReadsTrue(PropertyText(d, key).c_str()) ? "%s %s" : "%s %s.", name, value_text);
      else
        text += Format(ReadsTrue(value.c_str()) ? "%s toggled on." : "%s toggled off.", name);
      break;
    default: break;
  }
  return Cap(text + "###");
}

std::string DescribeGraphEdit(const emb_effect_descriptor *d, const GraphEditEvent &event) {
  // The string is kept in a local because g points into it for the rest of the function.
  const std::string graph = emb__get_graph_type_name(event.graph_type).c_str();
  const char *g = graph.c_str();
  const emb_graph_node &n = event.node;
  // Only the vertical value of a node or handle goes through this; frames and horizontal handle
  // positions are never angles. For an angle graph, a value of pi / 2 is shown as 90.
  auto deg = [&](float v) { return event.angle ? emb_RadiansToDegrees(v) : v; };
  std::string text = DescriptionPrefix(d);
  switch (event.action) {
    case kGraphNodeMoved: text += Format("%s graph node changed to %f, %f.", g, n.frame, deg(n.value)); break;
    case kGraphFramesScaled: text += Format("%s node frames were scaled to loop length.", g); break;
    case kGraphNodeAdded: text += Format("Added node to %s graph at %f, %f.", g, n.frame, deg(n.value)); break;
    case kGraphMatchedToStart: text += Format("%s graph node was matched to start node.", g); break;
    case kGraphLeftHandle: text += Format("%s graph left curve changed to %f, %f.", g, n.left_x, deg(n.left_y)); break;
    case kGraphRightHandle:
      text += Format("%s graph right curve changed to %f, %f.", g, n.right_x, deg(n.right_y));
      break;
    case kGraphNodeDeleted: text += Format("node on %s graph was deleted.", g); break;
    case kGraphCurveToggled:
      text += Format("%s graph node curve was toggled %s.", g, (n.flags & 1) ? "on" : "off");
      break;
    case kGraphReset: text += Format("%s graph was reset", g); break;
    case kGraphPasted: text += Format("pasted nodes on %s graph.", g); break;
    default: break;
  }
  return Cap(text + "###");
}

// Follows DescribeValueChange, but reads the value from the graph and puts the graph's name before
// the setting. The graph must not be null.
std::string DescribeSettingChange(const emb_effect_descriptor *d, const emb_graph *graph, const char *key,
                                  const char *label, const char *value_text) {
  const std::string graph_name = emb__get_graph_type_name(graph->type).c_str();
  const char *g = graph_name.c_str();
  const char *name = label && *label ? label : key;
  const bool has_text = value_text && *value_text;
  // Read even when a value text is supplied, because the bool case below needs the real setting.
  emb_str256 setting;
  emb__get_graph_setting_text(&setting, graph, key);
  const std::string value = has_text ? std::string(value_text) : std::string(setting.c_str());
  std::string text = DescriptionPrefix(d);
  switch (ValueType(key)) {
    case embValueType_string:
    case embValueType_int:
    case embValueType_uint:
    case embValueType_float:
    case embValueType_unused_4:
    case embValueType_uint64: text += Format("%s: %s changed to %s.", g, name, value.c_str()); break;
    case embValueType_bool:
      if (has_text)
        text += Format(ReadsTrue(setting.c_str()) ? "%s: %s %s" : "%s: %s %s.", g, name, value_text);
      else
        text += Format(ReadsTrue(setting.c_str()) ? "%s: %s toggled on." : "%s: %s toggled off.", g, name);
      break;
    default: break;
  }
  return Cap(text + "###");
}

// The current effect wins over the item's own root, so an edit goes to the history of the effect
// being worked on. The argument matters only when there is no live current effect, and it may be
// null.
emb_effect_descriptor *HistoryTargetEffect(HistoryState &state, emb_effect_descriptor *d) {
  // A current effect that is gone is cleared in the state itself, so later calls do not meet the
  // stale pointer either.
  if (state.current_effect && !IsLiveDescriptor(state.current_effect)) state.current_effect = nullptr;
  if (state.current_effect) return state.current_effect;
  return RootEffectOf(state, d);
}

// ---------------------------------------------------------------------------
// Recorders

int32_t RecordPropertyChange(HistoryState &state, emb_effect_descriptor *d, const char *key, const char *label,
                             const char *value_text, int32_t path_selector) {
  HistoryEntry entry = MakeValueEntry(d);
  // Has to be set before AppendValue, which uses it to choose the path it reads. Resolving it now
  // also fixes the choice in the entry, whatever the edit mode is at replay.
  entry.path_selector = uint32_t(ResolvePathSelector(state, path_selector));
  AppendValue(d, &entry, key);
  entry.description = DescribeValueChange(d, key, label, value_text);
  return AddToHistory(state, d, std::move(entry));
}

// Writes to the history of the effect passed in, whatever the current effect is. An effect that is
// not live is refused with -1 before anything is built.
int32_t RecordPropertyChangeIn(HistoryState &state, emb_effect_descriptor *effect, emb_effect_descriptor *d,
                               const char *key, const char *label, const char *value_text) {
  if (!IsLiveDescriptor(effect)) return -1;
  HistoryEntry entry = MakeValueEntry(d);
  AppendSnapshotValue(d, &entry, key);
  entry.description = DescribeValueChange(d, key, label, value_text);
  MarkInsightsStale(state, d);
  return AddHistoryEntry(state, effect, std::move(entry));
}

// The caller has already filled the snapshot and selector; only the description is composed here.
// The formatted value is limited to 255 characters before it goes into the sentence.
int32_t RecordPreparedChange(HistoryState &state, emb_effect_descriptor *d, HistoryEntry entry, const char *what,
                             const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string value = VFormat(255, format, args);
  va_end(args);
  entry.description = Cap(DescriptionPrefix(d) + Format("%s changed to %s.###", what, value.c_str()));
  return AddToHistory(state, d, std::move(entry));
}

int32_t RecordLabelledEntry(HistoryState &state, HistoryEntry entry, const char *text) {
  // Taken out first, because the entry is moved away in the final call while the descriptor is
  // still needed.
  emb_effect_descriptor *d = entry.descriptor;
  if (!d) return -1;
  // A description composed in one format stays empty for a folder.
  if (d->type != embDescriptorType_folder)
    entry.description = Format("%s (%s): %s##", d->name.c_str(), KindWord(d), text);
  return AddToHistory(state, d, std::move(entry));
}

int32_t RecordGraphEdit(HistoryState &state, emb_effect_descriptor *d, const GraphEditEvent &event) {
  // A uniform size switch is stored as a property, not in the graph's nodes, so it is recorded as
  // a value change. The graph type picks the key: the base width graph gives "base_uniform_size".
  // Types without a key continue as ordinary graph edits.
  if (event.action == kGraphUniformSize) {
    const char *key = event.graph_type == embGraphType_global_width     ? "global_uniform_size"
                      : event.graph_type == embGraphType_base_width     ? "base_uniform_size"
                      : event.graph_type == embGraphType_overtime_width ? "lifetime_uniform_size"
                                                                        : nullptr;
    if (key) return RecordPropertyChange(state, d, key, "uniform size", "", -1);
  }
  const bool transform = IsTransformGraphType(event.graph_type);
  // The event names only a type, so the graph is searched for by type. If the descriptor lacks it,
  // the entry is still appended, with a description but no node text.
  const int32_t position = GraphPosition(d, event.graph_type, transform);
  HistoryEntry entry = MakeGraphEntry(d);
  entry.graph_type = event.graph_type;
  if (position >= 0) {
    AppendSnapshotGraph(d, &entry, uint32_t(position), transform);
    // The replay of a red-graph step empties all three colour graphs: the
    // step keeps the green and blue nodes too.
    if (!transform && event.graph_type == embGraphType_overtime_red)
      for (uint32_t c = 1; c < 3; ++c) {
        const int32_t channel = GraphPosition(d, embGraphType_overtime_red + c, false);
        if (channel >= 0) AppendSnapshotGraph(d, &entry, uint32_t(channel), false);
      }
    // Adding green and blue has overwritten these fields. With red at 4 and blue at 6 the index
    // would read 6, so the edited graph is put back.
    entry.graph_index = position;
    entry.graph_type = event.graph_type;
  }
  entry.description = DescribeGraphEdit(d, event);
  return AddToHistory(state, d, std::move(entry));
}

int32_t RecordOscillatorChange(HistoryState &state, emb_effect_descriptor *d, const emb_graph *graph, const char *key,
                               const char *label, const char *value_text) {
  bool transform = false;
  const int32_t position = GraphPosition(d, graph, &transform);
  // A graph that is not in either of the descriptor's sets cannot be named by position, so nothing
  // is recorded.
  if (position < 0) return -1;
  HistoryEntry entry = MakeEntry(d, kEntryGraphSettings);
  entry.graph_index = position;
  entry.graph_type = graph->type;
  entry.transform_graph = transform;
  emb_str256 setting;
  emb__get_graph_setting_text(&setting, graph, key);
  emb_stream name = {};
  // The node lines are written only to learn the graph's key, which is the text before the first
  // comma. A first line starting "abc,0.5" gives "abc"; a graph that writes no lines falls back to
  // its type name.
  emb__add_graph_nodes_to_stream(d, &name, graph, true);
  const std::string first = StreamText(name);
  emb__free_stream_buffer(&name);
  // The graph's key as its node lines write it.
  const std::string graph_key =
      first.empty() ? emb__get_graph_type_name(graph->type).c_str() : first.substr(0, first.find(','));
  // One line of the form graph key, comma, setting key, equals sign, value. The value is the
  // graph's present one, so the setting must be changed before recording.
  entry.snapshot = graph_key + "," + key + "=" + setting.c_str() + "\n";
  entry.description = DescribeSettingChange(d, graph, key, label, value_text);
  return AddToHistory(state, d, std::move(entry));
}

int32_t RecordColorGraphsChange(HistoryState &state, emb_effect_descriptor *d, const char *text, bool recapture) {
  // The entry is filed under the red graph, so a descriptor without one records nothing. Green and
  // blue are added only when present.
  const int32_t red = GraphPosition(d, embGraphType_overtime_red, false);
  if (red < 0) return -1;
  HistoryEntry entry = MakeGraphEntry(d);
  for (uint32_t c = 0; c < 3; ++c) {
    const int32_t channel = GraphPosition(d, embGraphType_overtime_red + c, false);
    if (channel >= 0) AppendSnapshotGraph(d, &entry, uint32_t(channel), false);
  }
  entry.graph_index = red;
  entry.graph_type = embGraphType_overtime_red;
  // Has to come after the loop: AppendSnapshotGraph turns this flag on for colour graphs, and the
  // caller's choice must replace it.
  entry.recapture_colour_base = recapture;
  entry.description = Cap(std::string(text) + "###");
  return AddToHistory(state, d, std::move(entry));
}

// The entry carries the two numbers and no snapshot text. The effect's record receives the same
// pair, whether or not the append below finds a change.
int32_t RecordHueAdjustment(HistoryState &state, emb_effect_descriptor *effect, float hue, float saturation) {
  HistoryEntry entry = MakeEntry(effect, kEntryHue);
  entry.hue = hue;
  entry.saturation = saturation;
  entry.description = Format("%s (effect): hue adjusted to %.1f.###", effect->name.c_str(), double(hue));
  if (EditRecord *record = FindEditRecord(state, effect)) record->hue = hue, record->saturation = saturation;
  return AddToHistory(state, effect, std::move(entry));
}

// An item without a parent has no sibling order to store, so it gives -1.
int32_t RecordMoved(HistoryState &state, emb_effect_descriptor *d) {
  if (!d->parent) return -1;
  HistoryEntry entry = MakeEntry(d, kEntryChildrenMoved);
  // Holds the whole sibling list as it stands after the move, not just the item's new position, so
  // the move must be done before this call.
  entry.order.assign(d->parent->children.begin(), d->parent->children.end());
  entry.description = Format("%s: was moved.###", d->name.c_str());
  return AddToHistory(state, d, std::move(entry));
}

// Writes the value lines first and the node lines of the noise graphs after them. Graphs the
// descriptor does not have are skipped.
void AppendNoiseSettings(const emb_effect_descriptor *d, std::string *out) {
  static const char *const kValues[] = {"noise_speed_bias", "base_noise_step_x", "base_noise_step_y",
                                        "base_noise_step_z", "noise_offset_variation"};
  static const uint32_t kGraphs[] = {embGraphType_variation_noise_resolution, embGraphType_overtime_velocity_turbulance,
                                     embGraphType_overtime_noise_resolution, embGraphType_variation_motion_randomness,
                                     embGraphType_overtime_motion_randomness};
  for (const char *key : kValues) *out += std::string(key) + "=" + PropertyText(d, key) + "\n";
  for (uint32_t type : kGraphs) {
    const int32_t position = GraphPosition(d, type, false);
    if (position < 0) continue;
    // A scratch entry: AppendSnapshotGraph also sets graph fields, and only its text is wanted
    // here.
    HistoryEntry lines;
    AppendSnapshotGraph(d, &lines, uint32_t(position), false);
    *out += lines.snapshot;
  }
}

int32_t RecordForcesChange(HistoryState &state, emb_effect_descriptor *emitter, const char *text, bool with_noise,
                           const char *extra) {
  // The snapshot is built in a fixed order: the forces, their graph nodes, their graph settings,
  // and last the optional noise part.
  HistoryEntry entry = MakeEntry(emitter, kEntryForcesAndNoise);
  emb_stream stream = {};
  emb__stream_forces(emitter, &stream);
  AppendLine(&entry.snapshot, StreamText(stream));
  emb__free_stream_buffer(&stream);
  // Cleared after the free, so the next writer starts with an empty stream and not with a pointer
  // to released memory.
  stream = {};
  emb__stream_force_graphs(emitter, &stream);
  AppendLine(&entry.snapshot, StreamText(stream));
  emb__free_stream_buffer(&stream);
  stream = {};
  emb__stream_force_graph_settings(emitter, &stream);
  AppendLine(&entry.snapshot, StreamText(stream));
  emb__free_stream_buffer(&stream);
  // The marker line goes in when either part is wanted, so extra lines stand below it even without
  // noise settings. An empty extra text adds the marker alone.
  if (with_noise || extra) {
    entry.snapshot += "emitter_noise_settings\n";
    if (with_noise) AppendNoiseSettings(emitter, &entry.snapshot);
    if (extra && *extra) AppendLine(&entry.snapshot, extra);
  }
  entry.description = Format("%s (particle emitter): %s###", emitter->name.c_str(), text);
  return AddToHistory(state, emitter, std::move(entry));
}

int32_t RecordPathChanges(HistoryState &state, emb_effect_descriptor *d, emb_emitter_path *path) {
  if (!path) return -1;
  HistoryEntry entry = MakeEntry(d, kEntryPathNodes);
  // Any path other than the descriptor's morph path is filed as the main one, so the caller must
  // pass a path that belongs to this descriptor.
  entry.path_selector = path == DescriptorPath(d, true) ? kMorphPath : kMainPath;
  // The nodes are copied into the entry, so later edits to the path do not alter this step.
  entry.main_nodes.assign(path->nodes.begin(), path->nodes.end());
  entry.description = (HasColourGraphs(d) ? DescriptionPrefix(d) : std::string()) + "Recorded all path changes.##";
  return AddToHistory(state, d, std::move(entry), false);
}

// Meant to be called repeatedly with a running change number. With 7 already recorded, 7 again
// returns -1, while 8 is stored and makes an entry.
int32_t RecordPathChangesIfChanged(HistoryState &state, emb_effect_descriptor *d, emb_emitter_path *path,
                                   int32_t changes, int32_t *recorded) {
  if (!d || !path || !HasColourGraphs(d) || changes == *recorded) return -1;
  // A path of another descriptor is turned away before the recorded number is touched, so its
  // changes still count as unrecorded.
  if (path != DescriptorPath(d, false) && path != DescriptorPath(d, true)) return -1;
  *recorded = changes;
  return RecordPathChanges(state, d, path);
}

int32_t RecordPathHandleChange(HistoryState &state, emb_effect_descriptor *d, emb_emitter_path *path) {
  if (!path) return -1;
  const bool morph = path == DescriptorPath(d, true);
  HistoryEntry entry = MakeValueEntry(d);
  entry.path_selector = morph ? kMorphPath : kMainPath;
  // The selector is set before these reads, so for the morph path the values come from that path,
  // matching the numbers in the description.
  for (const char *key : {"path_handle_x", "path_handle_y", "path_handle_z"}) AppendValue(d, &entry, key);
  return RecordPreparedChange(state, d, std::move(entry), morph ? "morph path handle" : "path handle", "%f, %f, %f",
                              double(path->handle_x), double(path->handle_y), double(path->handle_z));
}

// ---------------------------------------------------------------------------
// The pending entry

void BeginPendingEntry(HistoryState &state, emb_effect_descriptor *d) {
  // Makes sure entry 0 exists at the start of the step, so a first base snapshot is captured here
  // and not after the step's values have been changed.
  if (emb_effect_descriptor *root = RootEffectOf(state, d)) {
    EditRecord *record = EnsureEditRecord(state, root, true);
    if (record->history.empty()) RecordInitialRevision(state, root);
  }
  // Replaces whatever was pending. A step begun earlier and not committed is dropped without an
  // entry.
  state.pending = MakeEntry(d, kEntryEmitterSnapshot);
  state.pending_open = true;
  state.pending_path_changed = false;
}

void AppendPendingValue(HistoryState &state, emb_effect_descriptor *d, const char *key) {
  // Values offered outside a begun step are ignored, so shared code can call this whether or not a
  // step is being collected.
  if (!state.pending_open) return;
  AppendSnapshotValue(d, &state.pending, key);
  // A changed image hash needs more than its text line, so the entry is also flagged for relinking
  // the image.
  if (std::strcmp(key, "image_hash") == 0) state.pending.relink_image = true;
}

void AppendPendingGraph(HistoryState &state, emb_effect_descriptor *d, uint32_t index, bool transform) {
  if (!state.pending_open) return;
  // The graph fields of the pending entry stay "no single graph".
  HistoryEntry lines;
  AppendSnapshotGraph(d, &lines, index, transform);
  state.pending.snapshot += lines.snapshot;
  // Combined with "or", so a later graph that is not a colour graph does not clear what an earlier
  // one set.
  state.pending.recapture_colour_base |= lines.recapture_colour_base;
}

void MarkPendingPathChanged(HistoryState &state) {
  // The flag alone is enough for a commit to make an entry, even when no values or graphs were
  // added.
  if (state.pending_open) state.pending_path_changed = true;
}

int32_t CommitPendingHistoryEntry(HistoryState &state, emb_effect_descriptor *d, const char *format, ...) {
  if (!state.pending_open) return -1;
  // Closed before any of the early returns, so a commit that records nothing does not leave the
  // step open.
  state.pending_open = false;
  state.image_usage_request = 1;
  HistoryEntry entry = std::move(state.pending);
  // A moved-from entry has unspecified contents, so the pending one is reset explicitly.
  state.pending = HistoryEntry();
  // A step that collected no text and no path change makes no entry.
  if (entry.snapshot.empty() && !state.pending_path_changed) return -1;
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(255, format, args);
  va_end(args);
  entry.description = Cap(DescriptionPrefix(d) + text + ".###");
  // The nodes are copied now, not when the path was marked, so changes made between the mark and
  // the commit are included. Both paths are stored when the descriptor has them, whichever one was
  // edited.
  if (state.pending_path_changed) {
    if (emb_emitter_path *main = DescriptorPath(d, false))
      entry.main_nodes.assign(main->nodes.begin(), main->nodes.end());
    if (emb_emitter_path *morph = DescriptorPath(d, true))
      entry.morph_nodes.assign(morph->nodes.begin(), morph->nodes.end());
    state.pending_path_changed = false;
  }
  // Goes by the item's own root effect, as BeginPendingEntry does, and not by the current effect.
  // The entry therefore lands in the history whose initial revision was ensured at the start.
  emb_effect_descriptor *root = RootEffectOf(state, d);
  if (!root) return -1;
  MarkInsightsStale(state, d);
  const int32_t index = AddHistoryEntry(state, root, std::move(entry));
  // AddHistoryEntry marks the current effect, which may be a different one or none, and marks
  // nothing when the hash is unchanged. The root is therefore marked here directly.
  MarkEffectNeedsRecording(state, root);
  return index;
}

}  // namespace emb_editor
