// Change recording over the history fixture: the descriptions of every
// recorder, the replay of the entry kinds they make (graph settings, path
// nodes, emitter snapshots, forces and noise, moves), the pending entry, the
// saved revision, the refreshes and selection of a restore, property paste
// and the chain of items that plays alone.
#include "editor/history/history_fixture.h"

#include "app/editor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace emb_editor;

// Fixture whose tests start with fire as the current effect and its initial revision already in
// the history. The helpers read fire's record, whichever item a step was made on, because steps on
// its emitters are kept there too. Entry 0 is the initial revision, so the first recorded step has
// index 1 and Steps() starts at 1.
class RecordingTest : public HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    state.current_effect = fire;
    EnsureInitialRevisions(state, library);
    // Taken after the initial revision is made and before a test edits anything, so it is the text
    // that restoring entry 0 must reproduce.
    base = Text();
  }
  // A recorder that records nothing returns -1. The cast turns that into a huge index and at()
  // throws, so the test fails there instead of reading a wrong entry.
  const HistoryEntry &Entry(int32_t index) { return RecordOf(fire).history.at(size_t(index)); }
  const HistoryEntry &Last() { return RecordOf(fire).history.back(); }
  size_t Steps() { return RecordOf(fire).history.size(); }
  // Undo to the start gives the base; redo to the end gives `last`.
  void ExpectRoundTrip(const std::string &last) {
    // The argument has been evaluated by the time this runs, so callers can pass Text() and still
    // compare with the state before the undo. The helper ends on the last entry, so an Undo after
    // it steps back from there. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(RestoreHistoryEntry(state, fire, 0));
    EXPECT_EQ(FirstDifference(Text(), base), "") << "undo to the start";
    ASSERT_TRUE(RestoreHistoryEntry(state, fire, int32_t(Steps() - 1)));
    EXPECT_EQ(FirstDifference(Text(), last), "") << "redo to the end";
  }
  // The first line where two library texts differ, both versions; empty
  // when they are the same.
  static std::string FirstDifference(const std::string &a, const std::string &b) {
    const std::vector<std::string> x = SnapshotLines(a), y = SnapshotLines(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
      const std::string l = i < x.size() ? x[i] : "(none)", r = i < y.size() ? y[i] : "(none)";
      if (l != r) return "line " + std::to_string(i) + ": " + l + " | " + r;
    }
    return "";
  }
  std::string base;
};

// ---------------------------------------------------------------------------
// Descriptions

TEST_F(RecordingTest, PropertyDescriptionsByValueType) {
  // One property change and its expected text. An empty label falls back to the key, as in the
  // sort_passes row, and an empty value_text falls back to the formatted value: floats with six
  // decimals, integers plain.
  struct Case {
    emb_effect_descriptor *item;
    const char *key, *value, *label, *value_text, *expected;
  };
  const Case cases[] = {
      {spark, "warmup_time", "5", "warm-up", "", "Spark (particle emitter): warm-up changed to 5.000000.###"},
      {spark, "sort_passes", "3", "", "", "Spark (particle emitter): sort_passes changed to 3.###"},
      {trail, "loop_length", "7", "loop", "seven", "Trail (ribbon emitter): loop changed to seven.###"},
      {fire, "loop_length", "2", "loop", "", "Fire (effect): loop changed to 2.000000.###"},
      // Bools: toggled on/off without a value text; with one, the period only
      // when the new value is false.
      {spark, "hidden", "1", "visible", "", "Spark (particle emitter): visible toggled on.###"},
      {spark, "hidden", "0", "visible", "", "Spark (particle emitter): visible toggled off.###"},
      {smoke, "hidden", "1", "deleted", "emitter", "Smoke (particle emitter): deleted emitter###"},
      {smoke, "hidden", "0", "added", "emitter", "Smoke (particle emitter): added emitter.###"},
  };
  for (const Case &c : cases) {
    emb_effect_descriptor *d = c.item;
    // The value is assigned before the change is recorded, because the recorder takes the new
    // value from the item: the snapshot must equal the key with the item's current text.
    emb__assign_key_value_text(d, (std::string(c.key) + "=" + c.value).c_str());
    const int32_t index = RecordPropertyChange(state, d, c.key, c.label, c.value_text, -1);
    ASSERT_GE(index, 0) << c.key;
    EXPECT_EQ(Entry(index).description, c.expected);
    EXPECT_EQ(Entry(index).snapshot, std::string(c.key) + "=" + Text(d, c.key) + "\n");
    // The stale mark is checked on the record of the changed item itself, while the history entry
    // above was read from the effect's record.
    EXPECT_EQ(RecordOf(d).insights_stale, 1);
  }
}

TEST_F(RecordingTest, GraphEditDescriptionsByAction) {
  // Every coordinate of the node gets its own value, so a description that picked the wrong pair
  // would show: 0.5, 2 is the node, 0.25, 1 the left handle and 0.75, 3 the right handle.
  GraphEditEvent event = {};
  event.graph_type = embGraphType_base_life;
  event.node.frame = 0.5f;
  event.node.value = 2;
  event.node.left_x = 0.25f;
  event.node.left_y = 1;
  event.node.right_x = 0.75f;
  event.node.right_y = 3;
  struct Case {
    uint32_t action;
    const char *text;
  };
  const Case cases[] = {
      {kGraphNodeMoved, "base_life graph node changed to 0.500000, 2.000000."},
      {kGraphFramesScaled, "base_life node frames were scaled to loop length."},
      {kGraphNodeAdded, "Added node to base_life graph at 0.500000, 2.000000."},
      {kGraphMatchedToStart, "base_life graph node was matched to start node."},
      {kGraphLeftHandle, "base_life graph left curve changed to 0.250000, 1.000000."},
      {kGraphRightHandle, "base_life graph right curve changed to 0.750000, 3.000000."},
      {kGraphNodeDeleted, "node on base_life graph was deleted."},
      {kGraphCurveToggled, "base_life graph node curve was toggled off."},
      {kGraphReset, "base_life graph was reset"},
      {kGraphPasted, "pasted nodes on base_life graph."},
      {55, ""},
  };
  // Only the action changes between the cases. The node's flags are still 0, which is why the
  // curve toggle reads off here. The last case is an action with no text of its own and yields
  // just the item prefix and the closing marks.
  for (const Case &c : cases) {
    event.action = c.action;
    EXPECT_EQ(DescribeGraphEdit(spark, event), std::string("Spark (particle emitter): ") + c.text + "###");
  }
  event.action = kGraphCurveToggled;
  event.node.flags = 1;
  EXPECT_EQ(DescribeGraphEdit(spark, event), "Spark (particle emitter): base_life graph node curve was toggled on.###");
  // Angles are described in degrees.
  event.action = kGraphNodeMoved;
  // Only the value is converted: pi becomes 180.000000 while the frame stays 0.500000. The curve
  // flag left set from the check above does not affect a move.
  event.angle = 1;
  event.node.value = 3.14159265f;
  EXPECT_EQ(DescribeGraphEdit(fire, event), "Fire (effect): base_life graph node changed to 0.500000, 180.000000.###");
}

TEST_F(RecordingTest, FixedDescriptions) {
  // Green is reduced to a single node at frame 0 before the colour base is captured, so the base
  // and the recorded colour step both start from a changed graph. The expected text has no item
  // prefix, unlike most of the others in this test.
  emb__remove_graph_nodes(&Graph(spark, embEmitterGraph_overtime_green));
  emb__add_graph_node_values(&Graph(spark, embEmitterGraph_overtime_green), 0, 0, 0, 0, 0, 0, 0);
  CaptureColorBase(state, spark);
  EXPECT_EQ(Entry(RecordColorGraphsChange(state, spark, "Color was adjusted.", true)).description,
            "Color was adjusted.###");
  // 42.25 is exact in binary, so printing it with one decimal is a tie that rounds to the even
  // digit, giving 42.2 and not 42.3.
  ApplyHueSaturation(state, fire, 42.25f, 1);
  EXPECT_EQ(Entry(RecordHueAdjustment(state, fire, 42.25f, 1)).description, "Fire (effect): hue adjusted to 42.2.###");
  // The two child slots are swapped directly and the children reindexed before the move is
  // recorded. The description of a move has the item's name without its kind.
  std::swap(fire->children.data[0], fire->children.data[1]);
  emb__reindex_children(fire);
  EXPECT_EQ(Entry(RecordMoved(state, spark)).description, "Spark: was moved.###");
  EXPECT_EQ(RecordMoved(state, fire), -1);  // an item without a parent cannot be moved
  emb__add_force(spark, embForceKind_wind);
  EXPECT_EQ(Entry(RecordForcesChange(state, spark, "force added.", false, nullptr)).description,
            "Spark (particle emitter): force added.###");
  ControlsOf(spark).emission_type = 6;
  Path(spark).nodes.data[0].x += 1;
  // The comparison is exact down to the closing marks: this text and the labelled entry's below
  // end in two hashes, the neighbouring ones in three.
  EXPECT_EQ(Entry(RecordPathChanges(state, spark, &Path(spark))).description,
            "Spark (particle emitter): Recorded all path changes.##");
  // A prepared entry is built by the caller and moved into the recorder, so it must not be used
  // afterwards. The description comes from the label, the format and its arguments 1 and 2, not
  // from the snapshot value appended here.
  HistoryEntry prepared = MakeValueEntry(spark);
  AppendSnapshotValue(spark, &prepared, "warmup_time");
  spark->warmup_time = 9;
  EXPECT_EQ(Entry(RecordPreparedChange(state, spark, std::move(prepared), "offset", "%i, %i", 1, 2)).description,
            "Spark (particle emitter): offset changed to 1, 2.###");
  emb__add_graph_node_values(&Graph(trail, 0), 0.5f, 0.5f, 0, 0, 0, 0, 0);
  HistoryEntry labelled = MakeGraphEntry(trail);
  AppendSnapshotGraph(trail, &labelled, 0, false);
  // The call is given no item. The prefix naming the trail comes from the item the entry was made
  // for.
  EXPECT_EQ(Entry(RecordLabelledEntry(state, std::move(labelled), "graph was flipped")).description,
            "Trail (ribbon emitter): graph was flipped##");
  // A long label is cut to the description's 511 characters.
  const std::string long_label(600, 'x');
  spark->warmup_time = 10;
  // The 26-character item prefix and the 600 characters of the label come to 626, so the limit is
  // passed before the text reaches the new value.
  EXPECT_EQ(Entry(RecordPropertyChange(state, spark, "warmup_time", long_label.c_str(), "", 0)).description.size(),
            511u);
}

TEST_F(RecordingTest, UniformSizeActionRecordsTheFlagOtherActionsTheGraph) {
  GraphEditEvent event = {};
  event.graph_type = embGraphType_base_width;
  event.action = kGraphUniformSize;
  // The toggle comes before the recording. The expected 0 and off mean that the flag was set in
  // the fixture and that the entry holds the value after the edit.
  spark->emitter_flags ^= embEmitterFlag_base_uniform_size;
  const int32_t index = RecordGraphEdit(state, spark, event);
  // The event arrives through the graph-edit recorder but must become a property entry, since the
  // uniform size is a flag of the emitter and not node data.
  EXPECT_EQ(Entry(index).kind, kEntryPropertyValues);
  EXPECT_EQ(Entry(index).snapshot, "base_uniform_size=0\n");
  EXPECT_EQ(Entry(index).description, "Spark (particle emitter): uniform size toggled off.###");

  // A transform graph edit is a kind 1 entry of the transform set.
  emb_graph &roll = TransformGraph(spark, 0);
  ASSERT_EQ(roll.type, embGraphType_transform_roll);
  emb__add_graph_node_values(&roll, 0.5f, 1.5f, 0, 0, 0, 0, 0);
  event.graph_type = embGraphType_transform_roll;
  event.action = kGraphNodeAdded;
  const int32_t graph = RecordGraphEdit(state, spark, event);
  EXPECT_EQ(Entry(graph).kind, kEntryGraphNodes);
  EXPECT_TRUE(Entry(graph).transform_graph);
  // The index counts within the transform set. It is the same number as the emitter's own first
  // graph, so only transform_graph tells the two apart on replay.
  EXPECT_EQ(Entry(graph).graph_index, 0);
  // Two steps of different kinds are replayed together here: the flag from the first and the added
  // roll node from the second must both come back.
  ExpectRoundTrip(Text());
}

// ---------------------------------------------------------------------------
// Replay of the recorded kinds

TEST_F(RecordingTest, RedGraphEditKeepsGreenAndBlue) {
  // Green and blue differ from their defaults; a red edit must not lose
  // them on redo, although the replay empties all three colour graphs.
  emb_graph &green = Graph(spark, embEmitterGraph_overtime_green);
  emb__remove_graph_nodes(&green);
  emb__add_graph_node_values(&green, 0, 0.3f, 0, 0, 0, 0, 0);
  // With true the step also takes the colour base again; HueUndoTest below passes false to record
  // without that.
  RecordColorGraphsChange(state, spark, "Color was adjusted.", true);
  emb_graph &red = Graph(spark, embEmitterGraph_overtime_red);
  emb__add_graph_node_values(&red, 0.5f, 0.2f, 0, 0, 0, 0, 0);
  GraphEditEvent event = {};
  event.graph_type = embGraphType_overtime_red;
  event.action = kGraphNodeAdded;
  RecordGraphEdit(state, spark, event);
  // The edit touches red only, but the whole library text is compared, so green falling back from
  // 0.3 to its default on redo would be reported.
  ExpectRoundTrip(Text());
}

TEST_F(RecordingTest, GraphSettingReplaysOntoItsGraph) {
  emb_graph &g = Graph(spark, 10);
  g.oscillator_frequency = 3.5f;
  const int32_t index = RecordOscillatorChange(state, spark, &g, "oscillator_frequency", "frequency", "");
  EXPECT_EQ(Entry(index).kind, kEntryGraphSettings);
  // The recorder is given a pointer to the graph, not its number. The entry must hold the position
  // worked out from that pointer, as replay finds the graph by it.
  EXPECT_EQ(Entry(index).graph_index, 10);
  const std::string graph_name = emb__get_graph_type_name(g.type).c_str();
  EXPECT_EQ(Entry(index).description,
            "Spark (particle emitter): " + graph_name + ": frequency changed to 3.500000.###");
  ExpectRoundTrip(Text());
  EXPECT_FLOAT_EQ(Graph(spark, 10).oscillator_frequency, 3.5f);
  // The round trip ended on the last entry, so this undo returns to the initial revision and the
  // frequency must no longer be 3.5.
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_NE(Graph(spark, 10).oscillator_frequency, 3.5f);

  // A bool setting.
  g.flags |= embGraphFlag_oscillator;
  EXPECT_EQ(Entry(RecordOscillatorChange(state, spark, &g, "enable_oscillator", "oscillator", "")).description,
            "Spark (particle emitter): " + graph_name + ": oscillator toggled on.###");
}

TEST_F(RecordingTest, PathNodesReplayOntoMainOrMorphPath) {
  emb_emitter_path &main = Path(trail);
  emb_emitter_path &morph = *trail->library->emitter_paths.at(trail->core.morph_path_index);
  main.nodes.data[1].y = 4;
  emb__build_path_nodes(&main);
  // The selector follows from which of the trail's two paths is passed in. Without it, a morph
  // node edit could be replayed onto the main path.
  EXPECT_EQ(Entry(RecordPathChanges(state, trail, &main)).path_selector, kMainPath);
  morph.nodes.data[2].z = -3;
  emb__build_path_nodes(&morph);
  const int32_t index = RecordPathChanges(state, trail, &morph);
  EXPECT_EQ(Entry(index).path_selector, kMorphPath);
  EXPECT_EQ(RecordOf(fire).history.size(), 3u);
  const std::string last = Text();
  ExpectRoundTrip(last);
  // Both references were taken before the restores, so reading the values through them also
  // requires that a restore writes into the existing path objects instead of replacing them.
  EXPECT_FLOAT_EQ(main.nodes.data[1].y, 4);
  EXPECT_FLOAT_EQ(morph.nodes.data[2].z, -3);
  // Recorded only when the tools counted changes since the last record.
  int32_t recorded = 2;
  EXPECT_EQ(RecordPathChangesIfChanged(state, trail, &main, 2, &recorded), -1);
  main.nodes.data[0].x = 8;
  EXPECT_GT(RecordPathChangesIfChanged(state, trail, &main, 3, &recorded), index);
  EXPECT_EQ(recorded, 3);
}

TEST_F(RecordingTest, PathHandleOfTheMorphPathReplaysOntoTheMorphPath) {
  emb_emitter_path &morph = *trail->library->emitter_paths.at(trail->core.morph_path_index);
  morph.handle_x = 1.5f;
  morph.handle_z = -2;
  const int32_t index = RecordPathHandleChange(state, trail, &morph);
  // All three coordinates are described although only x and z were set; y shows its untouched 0.
  EXPECT_EQ(Entry(index).description,
            "Trail (ribbon emitter): morph path handle changed to 1.500000, 0.000000, -2.000000.###");
  EXPECT_EQ(Entry(index).path_selector, kMorphPath);
  const std::string last = Text();
  ExpectRoundTrip(last);
  EXPECT_FLOAT_EQ(morph.handle_x, 1.5f);
  // The main path has the same handle setting, so this shows that the replay did not write the
  // morph path's value there as well.
  EXPECT_FLOAT_EQ(Path(trail).handle_x, 0);
}

TEST_F(RecordingTest, ForcesAndNoiseReplayWholly) {
  PropertiesOf(spark).forces[0].strength = 12;
  // One of the spark's two forces goes, which leaves the count of 1 checked at the end. With the
  // changed strength, the noise graph and the noise bias, a single entry has to carry four
  // different edits.
  emb__remove_force(spark, 1);
  emb_graph &noise = Graph(spark, embEmitterGraph_overtime_velocity_turbulance);
  emb__remove_graph_nodes(&noise);
  emb__add_graph_node_values(&noise, 0, 0.75f, 0, 0, 0, 0, 0);
  emb__add_graph_node_values(&noise, 1, 0.5f, 0, 0, 0, 0, 0);
  emb__assign_key_value_text(spark, "noise_speed_bias=0.5");
  const int32_t index = RecordForcesChange(state, spark, "forces changed.", true, nullptr);
  EXPECT_EQ(Entry(index).kind, kEntryForcesAndNoise);
  EXPECT_NE(Entry(index).snapshot.find("emitter_noise_settings\nnoise_speed_bias=0.5"), std::string::npos);
  const std::string one_force = Text();
  // The second step takes the count from one to three and changes the last force added, so redo
  // has to create forces before it can set their values.
  emb__add_force(spark, embForceKind_wind);
  emb__add_force(spark, embForceKind_wind);
  PropertiesOf(spark).forces[2].strength = 4;
  RecordForcesChange(state, spark, "force added.", false, nullptr);
  const std::string three_forces = Text();
  ExpectRoundTrip(three_forces);
  EXPECT_EQ(PropertiesOf(spark).force_count, 3u);
  // Undo shrinks the list from three forces to one. A replay that only overwrote existing forces
  // would leave the two extra ones behind.
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_EQ(Text(), one_force);
  EXPECT_EQ(PropertiesOf(spark).force_count, 1u);
}

TEST_F(RecordingTest, PendingEntryCollectsValuesGraphsAndPaths) {
  // Nothing happens without a begin, and an empty commit records nothing.
  EXPECT_EQ(CommitPendingHistoryEntry(state, smoke, "nothing"), -1);
  // A begin followed directly by a commit must not leave an empty step: the result is -1 and only
  // the initial revision remains.
  BeginPendingEntry(state, smoke);
  EXPECT_EQ(CommitPendingHistoryEntry(state, smoke, "nothing"), -1);
  EXPECT_EQ(Steps(), 1u);

  // One step is gathered from several edits. Each edit is made on the item first and then
  // announced to the pending entry, which becomes a history entry only at the commit.
  BeginPendingEntry(state, smoke);
  emb__assign_key_value_text(smoke, "warmup_time=3");
  AppendPendingValue(state, smoke, "warmup_time");
  emb__assign_key_value_text(smoke, "image_hash=77");
  AppendPendingValue(state, smoke, "image_hash");
  emb_graph &red = Graph(smoke, embEmitterGraph_overtime_red);
  emb__remove_graph_nodes(&red);
  emb__add_graph_node_values(&red, 0, 0.4f, 0, 0, 0, 0, 0);
  emb__add_graph_node_values(&red, 1, 0.6f, 0, 0, 0, 0, 0);
  AppendPendingGraph(state, smoke, embEmitterGraph_overtime_red, false);
  Path(smoke).nodes.data[0].x = 5;
  emb__build_path_nodes(&Path(smoke));
  MarkPendingPathChanged(state);
  const int32_t index = CommitPendingHistoryEntry(state, smoke, "%s graph copied from %s", "color", "Spark");
  ASSERT_EQ(index, 1);
  EXPECT_EQ(Entry(index).kind, kEntryEmitterSnapshot);
  EXPECT_EQ(Entry(index).description, "Smoke (particle emitter): color graph copied from Spark.###");
  // The test sets neither of these two flags itself. The entry has to derive them from what was
  // appended: an image hash and a colour graph.
  EXPECT_TRUE(Entry(index).relink_image);
  EXPECT_TRUE(Entry(index).recapture_colour_base);
  EXPECT_FALSE(Entry(index).main_nodes.empty());
  EXPECT_EQ(state.image_usage_request, 1);
  const std::string last = Text();
  // Emptied so that the checks below see only the relinks made by the restores, not those made
  // while recording.
  refresh.relinked.clear();
  ExpectRoundTrip(last);
  EXPECT_EQ(emb__get_graph_node_count(&red), 2u);
  // Each base restore relinks every emitter to the image its hash names;
  // the replayed entry relinks its own emitter once more, last.
  ASSERT_FALSE(refresh.relinked.empty());
  EXPECT_EQ(refresh.relinked.back(), smoke);
  // The search stops before the final element, which the previous check has already matched.
  // Finding the emitter in the rest proves an earlier relink. Taking one off the end needs a list
  // that is not empty, hence the ASSERT above.
  EXPECT_NE(std::find(refresh.relinked.begin(), refresh.relinked.end() - 1, smoke), refresh.relinked.end() - 1)
      << "the base restore relinked it";
}

TEST_F(RecordingTest, PendingEntryKeepsBothPathsOfARibbon) {
  emb_emitter_path &main = Path(trail);
  emb_emitter_path &morph = *library->emitter_paths.at(trail->core.morph_path_index);
  // Nodes of both paths change within one pending entry. The path mark names no path, so the
  // commit itself has to store the node lists of both for a ribbon.
  BeginPendingEntry(state, trail);
  main.nodes.data[1].x = 2;
  emb__build_path_nodes(&main);
  morph.nodes.data[3].z = -6;
  emb__build_path_nodes(&morph);
  // A main-path setting of the step must not reach the morph path on redo.
  main.handle_y = 0.5f;
  AppendPendingValue(state, trail, "path_handle_y");
  MarkPendingPathChanged(state);
  const int32_t index = CommitPendingHistoryEntry(state, trail, "path copied from %s", "Spark");
  ASSERT_EQ(index, 1);
  EXPECT_FALSE(Entry(index).morph_nodes.empty());
  const std::string last = Text();
  ExpectRoundTrip(last);
  EXPECT_FLOAT_EQ(main.nodes.data[1].x, 2);
  EXPECT_FLOAT_EQ(morph.nodes.data[3].z, -6);
  EXPECT_FLOAT_EQ(main.handle_y, 0.5f);
  // Had the setting been replayed onto both paths, this would be 0.5 as well.
  EXPECT_FLOAT_EQ(morph.handle_y, 0);
}

TEST_F(RecordingTest, PendingEntryOnAFolderEffectHasNoPrefixOnlyForFolders) {
  BeginPendingEntry(state, fire);
  emb__assign_key_value_text(fire, "loop_length=9");
  AppendPendingValue(state, fire, "loop_length");
  // The commit takes a format and its arguments, and puts the effect's own name and kind in front
  // of the result.
  EXPECT_EQ(Entry(CommitPendingHistoryEntry(state, fire, "properties copied from %s", "Ice")).description,
            "Fire (effect): properties copied from Ice.###");
  ExpectRoundTrip(Text());
}

// ---------------------------------------------------------------------------
// Saved revision and sprite data

TEST_F(RecordingTest, StepsMarkUnsavedAndSpriteDataStale) {
  EXPECT_FALSE(HasUnsavedSteps(state, fire));
  emb_sprite_data_settings *sprite = emb__get_descriptor_sprite_data_settings(fire);
  ASSERT_NE(sprite, nullptr);
  // Cleared first, so the bit checked below can only have been set by recording the step.
  sprite->flags = 0;
  spark->warmup_time = 2;
  RecordPropertyChange(state, spark, "warmup_time", "", "", 0);
  EXPECT_TRUE(HasUnsavedSteps(state, fire));
  EXPECT_EQ(sprite->flags & 4u, 4u);
  EXPECT_NE(std::find(refresh.steps.begin(), refresh.steps.end(), "profile"), refresh.steps.end());
  // Marking as saved moves the saved revision to the present step; the next recorded change makes
  // the effect unsaved again.
  MarkAllSaved(state, library);
  EXPECT_FALSE(HasUnsavedSteps(state, fire));
  spark->warmup_time = 3;
  RecordPropertyChange(state, spark, "warmup_time", "", "", 0);
  EXPECT_TRUE(HasUnsavedSteps(state, fire));
  // The initial revision of another effect does not count as a change.
  emb_effect_descriptor *ice = NewEffect(library, "Ice");
  EnsureInitialRevisions(state, library);
  EXPECT_FALSE(HasUnsavedSteps(state, ice));
}

TEST_F(RecordingTest, DeletingTheHistoryKeepsOnlyTheInitialRevision) {
  // Resetting a history that has only its initial revision changes nothing in its length.
  ResetEffectHistory(state, fire);
  EXPECT_EQ(Steps(), 1u);
  spark->warmup_time = 2;
  RecordPropertyChange(state, spark, "warmup_time", "", "", 0);
  spark->warmup_time = 3;
  RecordPropertyChange(state, spark, "warmup_time", "", "", 0);
  const std::string now = Text();
  // Dropping the steps is not an undo: the library keeps the latest value, 3, and the one entry
  // left is the current one.
  ResetEffectHistory(state, fire);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_TRUE(Entry(0).is_current);
  EXPECT_EQ(Text(), now);
}

// ---------------------------------------------------------------------------
// Restore: refreshes and selection

TEST_F(RecordingTest, RestoreRunsItsRefreshesInOrder) {
  spark->warmup_time = 2;
  RecordPropertyChange(state, spark, "warmup_time", "", "", 0);
  state.path_edit_mode = 1;
  // Recording the step runs refreshes of its own, so the list is emptied to leave only those of
  // the restore.
  refresh.steps.clear();
  ASSERT_TRUE(Undo(state, fire));
  const std::vector<std::string> expected = {"stage",  "spawn maps", "texture", "upload",
                                             "lookup", "select",     "profile", "path selection"};
  // Selection may also clear the curve editor; keep only the listed steps.
  std::vector<std::string> seen;
  // The filter keeps order and repeats, so a listed refresh that ran twice or out of turn still
  // fails the comparison.
  for (const std::string &s : refresh.steps)
    if (std::find(expected.begin(), expected.end(), s) != expected.end()) seen.push_back(s);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(state.image_usage_request, 1);
}

TEST_F(RecordingTest, RestoreOpensTheEntryGraphWhenTheSelectionIsGone) {
  GraphEditEvent event = {};
  event.graph_type = embGraphType_base_width;
  event.action = kGraphNodeAdded;
  emb__add_graph_node_values(&Graph(spark, embEmitterGraph_base_width), 0.5f, 2, 0, 0, 0, 0, 0);
  RecordGraphEdit(state, spark, event);
  // A visible selection stays and no graph opens.
  state.selected = smoke;
  refresh.steps.clear();
  ASSERT_TRUE(Undo(state, fire));
  ASSERT_TRUE(Redo(state, fire));
  EXPECT_EQ(refresh.selected, smoke);
  EXPECT_EQ(std::count(refresh.steps.begin(), refresh.steps.end(), "open graph"), 0);
  // A selection hidden by the restore (an item added after the step): the
  // entry's item is selected and its graph opened, uniform because the
  // emitter's base size is uniform.
  emb_effect_descriptor *late = NewEmitter(fire, "Late");
  IndexDescriptorChildren(state, fire, fire);
  // The late emitter is put into the base snapshot before its added step is recorded. Restoring
  // the entry before that step then hides the emitter instead of removing it, so the pointer can
  // still be read below.
  ASSERT_TRUE(AddToBaseSnapshot(state, late, fire));
  RecordPropertyChangeIn(state, fire, late, "hidden", "added", "emitter");
  state.selected = late;
  // Entry 1 is the graph edit on the spark. The selected late emitter is hidden at that point,
  // which lets the entry's own item and graph take over.
  ASSERT_TRUE(RestoreHistoryEntry(state, fire, 1));
  EXPECT_NE(late->property_flags & kHiddenFlag, 0u);
  EXPECT_EQ(refresh.selected, spark);
  EXPECT_EQ(refresh.selected_parent, fire);
  EXPECT_EQ(refresh.graph_type, embGraphType_base_width);
  EXPECT_TRUE(refresh.uniform);
  // An entry that names no graph clears the curve editor.
  spark->warmup_time = 5;
  RecordPropertyChange(state, spark, "warmup_time", "", "", 0);
  // With no selection to keep, the restore follows the entry, and a property change has no graph
  // to open.
  state.selected = nullptr;
  refresh.steps.clear();
  ASSERT_TRUE(RestoreHistoryEntry(state, fire, 2));
  EXPECT_EQ(std::count(refresh.steps.begin(), refresh.steps.end(), "clear graph"), 1);
  EXPECT_EQ(std::count(refresh.steps.begin(), refresh.steps.end(), "open graph"), 0);
}

// ---------------------------------------------------------------------------
// Paste and playing chains

TEST_F(RecordingTest, PasteCopiesSpawnAndEmitterSettingsAsOneStep) {
  for (const char *line : {"emission_type=3", "spawn_amount=40", "delay_spawning=250", "angle_setting=2",
                           "vector_align_type=1", "loop_length=3"}) {
    emb__assign_key_value_text(spark, line);
    // The key is the part before the equals sign, for example spawn_amount from spawn_amount=40.
    // Every line of the list has that sign, so the search cannot return null.
    const std::string key(line, std::strchr(line, '=') - line);
    RecordPropertyChange(state, spark, key.c_str(), "", "", 0);
  }
  state.copy_source = nullptr;
  // Without a copied source the paste is refused and returns false.
  EXPECT_FALSE(PasteEmitterProperties(state, smoke));
  CopyEmitterProperties(state, spark);
  const size_t before = Steps();
  ASSERT_TRUE(PasteEmitterProperties(state, smoke));
  // Six settings differ between the two emitters, yet the paste must add exactly one entry, so
  // that a single undo takes all of them back.
  ASSERT_EQ(Steps(), before + 1);
  EXPECT_EQ(Last().description, "properties pasted from Spark.###");
  EXPECT_TRUE(Last().relink_image);
  for (const char *key :
       {"emission_type", "spawn_amount", "delay_spawning", "angle_setting", "vector_align_type", "loop_length"}) {
    EXPECT_EQ(Text(smoke, key), Text(spark, key)) << key;
    EXPECT_NE(Last().snapshot.find(std::string(key) + "="), std::string::npos) << key;
  }
  // Unchanged keys are not recorded.
  EXPECT_EQ(Last().snapshot.find("grid_rows="), std::string::npos);
  ExpectRoundTrip(Text());
}

TEST_F(RecordingTest, PasteAcrossKindsCopiesOnlySpawnSettings) {
  emb__assign_key_value_text(spark, "spawn_amount=40");
  RecordPropertyChange(state, spark, "spawn_amount", "", "", 0);
  emb__assign_key_value_text(spark, "angle_setting=2");
  RecordPropertyChange(state, spark, "angle_setting", "", "", 0);
  CopyEmitterProperties(state, spark);
  // The source is a particle emitter and the target a ribbon. The spawn amount is carried over,
  // while the angle setting must not appear in the entry.
  ASSERT_TRUE(PasteEmitterProperties(state, trail));
  EXPECT_NE(Last().snapshot.find("spawn_amount="), std::string::npos);
  EXPECT_EQ(Last().snapshot.find("angle_setting="), std::string::npos);
  ExpectRoundTrip(Text());
  // Clearing drops the source pointer, after which a paste is refused just as it was before any
  // copy.
  ClearCopiedProperties(state);
  EXPECT_EQ(state.copy_source, nullptr);
  EXPECT_FALSE(PasteEmitterProperties(state, trail));
}

TEST_F(RecordingTest, PairedHashIsPastedOnlyBetweenSiblings) {
  emb_effect_descriptor *ice = NewEffect(library, "Ice");
  emb_effect_descriptor *frost = NewEmitter(ice, "Frost");
  IndexLibraryForEditing(state, library);
  ControlsOf(spark).paired_emitter_hash = 1234;
  CopyEmitterProperties(state, spark);
  // Spark and smoke have the same parent effect, so the paired hash is copied and recorded.
  ASSERT_TRUE(PasteEmitterProperties(state, smoke));
  EXPECT_EQ(ControlsOf(smoke).paired_emitter_hash, 1234u);
  EXPECT_NE(Last().snapshot.find("paired_emitter_hash=1234"), std::string::npos);
  state.current_effect = ice;
  // The frost belongs to another effect. The paste still succeeds with the other settings, but the
  // hash stays 0. The current effect is switched first, to the one that holds the target.
  ASSERT_TRUE(PasteEmitterProperties(state, frost));
  EXPECT_EQ(ControlsOf(frost).paired_emitter_hash, 0u);
}

TEST_F(RecordingTest, PlayingChainEnablesAncestorsAndSubtree) {
  emb_effect_descriptor *sub = NewSubEffect(smoke, "Sub");
  emb_effect_descriptor *leaf = NewEmitter(sub, "Leaf");
  IndexLibraryForEditing(state, library);
  emb__disable_all_emitters(fire);
  // The enabled flag is cleared by hand on all five items, so each flag found set below must come
  // from the two marking calls.
  for (emb_effect_descriptor *d : {fire, smoke, sub, leaf, spark}) d->property_flags &= ~kEnabledFlag;
  // The two calls meet at the sub-effect: one covers the fire and the smoke above it, the other
  // the leaf below it. The spark is on neither route and stays disabled.
  MarkAncestorsPlaying(state, sub);
  MarkSubtreePlaying(sub);
  for (emb_effect_descriptor *d : {fire, smoke, sub, leaf})
    EXPECT_NE(d->property_flags & kEnabledFlag, 0u) << d->name.c_str();
  EXPECT_EQ(spark->property_flags & kEnabledFlag, 0u);
}

}  // namespace

namespace {

using namespace emb_editor;

class HueUndoTest : public RecordingTest {};

// Undoing past the only hue step keeps a colour step replayed before it
// (recorded without taking the colour base again).
TEST_F(HueUndoTest, UndoPastHueKeepsEarlierColourSteps) {
  emb_graph &green = Graph(spark, embEmitterGraph_overtime_green);
  emb__remove_graph_nodes(&green);
  emb__add_graph_node_values(&green, 0, 0.2f, 0, 0, 0, 0, 0);
  emb__add_graph_node_values(&green, 1, 0.4f, 0, 0, 0, 0, 0);
  RecordColorGraphsChange(state, spark, "Hue was adjusted.", false);
  // The text with the colour step but without the hue, which is exactly what undoing the hue step
  // has to give back.
  const std::string coloured = Text();
  ApplyHueSaturation(state, fire, 90, 1);
  RecordHueAdjustment(state, fire, 90, 1);
  // Makes sure the hue change altered the text; otherwise the comparison after the undo would
  // prove nothing.
  ASSERT_NE(Text(), coloured);
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_EQ(FirstDifference(Text(), coloured), "");
  // With no hue step left in effect, the record must return to the neutral pair, hue 0 and
  // saturation 1, and not keep the 90 degrees.
  EXPECT_EQ(RecordOf(fire).hue, 0);
  EXPECT_EQ(RecordOf(fire).saturation, 1);
}

}  // namespace

namespace {

using namespace emb_editor;

// The Properties window's default graph-edit hook records into the editor's
// history, into the current effect's history.
class EditorHookTest : public HistoryTest {};

TEST_F(EditorHookTest, PropertiesHookRecordsIntoTheCurrentEffect) {
  auto editor = std::make_unique<Editor>();
  editor->selection.registry = &editor->descriptors;
  // The fixture has already indexed these items into its own state. Its records are cleared and
  // the ids set to 0 before the same items are indexed into the editor's history.
  ClearEditRecords(state, library);
  for (emb_effect_descriptor *d : {fire, spark, trail, smoke}) d->editor_id = 0;
  IndexLibraryForEditing(editor->history, library);
  EnsureInitialRevisions(editor->history, library);
  for (emb_effect_descriptor *d : {fire, spark, trail, smoke}) editor->descriptors.Add(d);
  editor->selection.current_effect.Set(fire);
  ASSERT_EQ(editor->property_hooks.record_graph_edit, &RecordGraphEditForEditor);

  emb__add_graph_node_values(&Graph(spark, embEmitterGraph_base_life), 0.5f, 3, 0, 0, 0, 0, 0);
  GraphEditEvent event = {};
  event.graph_type = embGraphType_base_life;
  event.action = kGraphNodeAdded;
  editor->property_hooks.record_graph_edit(editor.get(), spark, event);
  const EditRecord *record = FindEditRecord(editor->history, fire);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->history.size(), 2u);
  // The event's node was left at zero, so the description shows 0, 0 although the graph itself got
  // a node at 0.5, 3. The text is made from the event, not from the graph.
  EXPECT_EQ(record->history[1].description,
            "Spark (particle emitter): Added node to base_life graph at 0.000000, 0.000000.###");
  // The items belong to the fixture's library and not to the editor, so the editor's records,
  // selection pointers and registry entries are dropped while the items still exist.
  ClearEditRecords(editor->history, library);
  editor->selection.ForgetPointers();
  editor->descriptors.Clear();
}

// Clearing the edit records for a library that is being discarded (no
// library given) frees every record with its history and colour base and
// leaves the library's items as they are; the editor's shutdown does it for
// records no library file holds any more.
TEST_F(EditorHookTest, ClearingTheRecordsFreesThemAndLeavesTheLibraryAlone) {
  ASSERT_EQ(SetValue(spark, "warmup_time", "5"), 1);
  CaptureColorBaseOf(state, spark);
  // Checked first so that the clearing below really has a colour base to free.
  ASSERT_TRUE(RecordOf(spark).colour_base_ready);
  const std::string before = Text();
  ClearEditRecords(state, nullptr);
  EXPECT_EQ(state.records.Size(), 0u);
  EXPECT_EQ(FindEditRecord(state, spark), nullptr);
  // The text still has the changed warm-up time: clearing the records forgets the steps without
  // undoing them.
  EXPECT_EQ(Text(), before);
}

TEST_F(EditorHookTest, ShutdownClearsTheEditorsRecords) {
  auto editor = std::make_unique<Editor>();
  ClearEditRecords(state, library);
  for (emb_effect_descriptor *d : {fire, spark, trail, smoke}) d->editor_id = 0;
  IndexLibraryForEditing(editor->history, library);
  EnsureInitialRevisions(editor->history, library);
  CaptureColorBaseOf(editor->history, spark);
  // One record for each item: the effect and its three emitters.
  ASSERT_EQ(editor->history.records.Size(), 4u);
  ASSERT_TRUE(FindEditRecord(editor->history, spark)->colour_base_ready);
  // No library file of the editor holds these records, so only the
  // shutdown's own clearing frees them (the colour base's graphs would be
  // left to the runtime's leak check otherwise).
  editor->Shutdown();
  // The editor object outlives its shutdown here, so its history can still be read and must be
  // empty.
  EXPECT_EQ(editor->history.records.Size(), 0u);
  EXPECT_EQ(FindEditRecord(editor->history, fire), nullptr);
}

TEST_F(EditorHookTest, RestoreRenamesRebuildThePaths) {
  // This fixture does not choose a current effect or make the initial revisions, so the test does
  // both before recording.
  state.current_effect = fire;
  EnsureInitialRevisions(state, library);
  emb__update_library_path_index(library);
  EXPECT_STREQ(spark->path.c_str(), "Fire/Spark");
  emb__assign_key_value_text(spark, "name=Ember");
  RecordPropertyChange(state, spark, "name", "name", "", 0);
  // After a direct rename the paths are rebuilt by an explicit call. The undo and redo below have
  // no such call, so the restore has to rebuild them itself.
  emb__update_library_path_index(library);
  EXPECT_STREQ(spark->path.c_str(), "Fire/Ember");
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_STREQ(spark->path.c_str(), "Fire/Spark");
  ASSERT_TRUE(Redo(state, fire));
  EXPECT_STREQ(spark->path.c_str(), "Fire/Ember");
}

}  // namespace
