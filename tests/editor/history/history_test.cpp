// Edit records, base snapshots, history entries, undo and redo over a small
// library built the way the editor builds one. The library's saved text (the
// runtime's library writer) is the measure of "the same library".
#include "editor/history/history_fixture.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace emb_editor;

// ---------------------------------------------------------------------------
// Records

TEST_F(HistoryTest, IdsStartAtOneAreNeverReusedAndIndexingTwiceAddsNoRecord) {
  // SetUp has already indexed the library. The effect comes first and gets 1, and its three
  // children make four records in all.
  EXPECT_EQ(fire->editor_id, 1u);
  EXPECT_EQ(state.records.Size(), 4u);
  // The descriptors already carry an id, so the second pass finds their records instead of making
  // new ones.
  IndexLibraryForEditing(state, library);
  EXPECT_EQ(state.records.Size(), 4u);
  EXPECT_EQ(RecordOf(spark).display_path, "Fire > Spark");
  EXPECT_EQ(RecordOf(spark).root, fire);
  EXPECT_EQ(RecordOf(spark).parent, fire);
  EXPECT_EQ(RecordOf(fire).display_path, "Fire");

  // A fresh library does not restart the counter.
  ClearEditRecords(state, library);
  // An id of 0 marks a descriptor without a record. The four ids given in SetUp stay used even
  // though their records are gone, so the next one is 5.
  fire->editor_id = 0;
  EnsureEditRecord(state, fire, true);
  EXPECT_EQ(fire->editor_id, 5u);
}

// Ids start at 1, so 0 must find nothing, just like an id not handed out yet.
TEST_F(HistoryTest, AbsentIdFindsNothing) {
  EXPECT_EQ(state.records.Find(0), nullptr);
  EXPECT_EQ(state.records.Find(999), nullptr);
  EXPECT_NE(state.records.Find(fire->editor_id), nullptr);
}

TEST_F(HistoryTest, RecordsFoundByIdSurviveManyInsertions) {
  // The id is kept rather than a pointer to the record, and the hue set below shows that the later
  // lookup reaches the same record.
  const uint64_t id = spark->editor_id;
  RecordOf(spark).hue = 42;
  for (int i = 0; i < 1000; ++i) {
    EditRecord r;
    // Taken from the state's own counter, so the new ids cannot clash with those from SetUp.
    r.id = state.next_id++;
    state.records.Insert(r);
  }
  ASSERT_NE(state.records.Find(id), nullptr);
  EXPECT_EQ(state.records.Find(id)->hue, 42);
}

// ---------------------------------------------------------------------------
// Base snapshots

TEST_F(HistoryTest, SnapshotRestoresEveryFieldAndKeepsRecordIndexes) {
  HistorySnapshotNode node;
  ASSERT_TRUE(CaptureBaseSnapshot(fire, &node));
  const std::string before = Text();
  // A copy of the values before the edits, used below to compare the record indexes.
  const emb_descriptor_core_values spark_core = spark->core;

  // The edits reach every place a descriptor keeps its data: its own fields, its core values, the
  // pooled controls, properties, particle data and graphs, the ribbon's record, and the order of
  // the children.
  spark->name.Set("Changed");
  spark->core.loop_length = 77;
  spark->warmup_time = 12;
  spark->property_flags ^= 0x1;
  ControlsOf(spark).emission_type = 3;
  PropertiesOf(spark).forces[0].strength = 99;
  std::memset(&ParticleOf(spark), 0x11, 16);
  emb__remove_graph_nodes(&Graph(spark, 10));
  library->ribbon_properties.data[trail->core.properties_index] = {};
  std::swap(fire->children.data[0], fire->children.data[2]);
  // If the edits did not show in the saved text, the comparison after the restore would prove
  // nothing.
  ASSERT_NE(Text(), before);

  RestoreBaseSnapshot(state, node);
  EXPECT_EQ(Text(), before);
  EXPECT_STREQ(spark->name.c_str(), "Spark");
  EXPECT_EQ(spark->core.loop_length, 0.0f + node.children[0].values.core.loop_length);
  EXPECT_EQ(fire->children.data[0], spark);
  // Compares eight indexes in a row, starting with the graph set. The restore has to write values
  // into the records that the descriptor already owns; a changed index would point it at another
  // record.
  EXPECT_EQ(0, std::memcmp(&spark->core.graph_set_index, &spark_core.graph_set_index, 8 * sizeof(uint32_t)));
  // The test captured this node itself, outside any record, so it has to free it too.
  FreeSnapshotNode(&node, library);
}

// The children start as Spark, Trail, Smoke. The list names Smoke, the effect itself and Spark:
// the effect is skipped, the two children take their places, and Trail, which is not listed,
// follows them.
TEST_F(HistoryTest, ReorderKeepsUnknownChildrenInTheirOrderAndSkipsStrangers) {
  const emb_effect_descriptor *order[] = {smoke, fire /* not a child */, spark};
  ReorderChildren(fire, order, 3);
  ASSERT_EQ(fire->children.size, 3u);
  EXPECT_EQ(fire->children.data[0], smoke);
  EXPECT_EQ(fire->children.data[1], spark);
  EXPECT_EQ(fire->children.data[2], trail);
  // Four names for three children, with one given twice. Such a list is refused as a whole, since
  // following it would put Trail in the list twice and lose another child.
  const emb_effect_descriptor *twice[] = {trail, trail, spark, smoke};
  ReorderChildren(fire, twice, 4);
  EXPECT_EQ(fire->children.data[0], smoke);  // unchanged
}

// ---------------------------------------------------------------------------
// Adding entries

TEST_F(HistoryTest, UnchangedStateAddsNoStepExceptTheFirst) {
  // The first step creates two entries, the initial revision at 0 and the step itself at 1, even
  // though the value is the same as before.
  EXPECT_EQ(SetValue(spark, "warmup_time", "0"), 1);  // first step always added
  EXPECT_EQ(RecordOf(fire).history.size(), 2u);
  EXPECT_EQ(RecordOf(fire).history[0].description, "Fire: Initial revision.###");
  // A step that changes nothing returns the current index, which is how a caller can tell that no
  // entry was added.
  EXPECT_EQ(SetValue(spark, "warmup_time", "0"), 1);  // same state: nothing
  EXPECT_EQ(SetValue(spark, "warmup_time", "5"), 2);
  EXPECT_EQ(RecordOf(fire).history.size(), 3u);
  EXPECT_TRUE(RecordOf(fire).history[2].is_current);
  EXPECT_FALSE(RecordOf(fire).history[1].is_current);
}

// The entries are 0 initial, 1 and 2 for the warm-up times, and 3 for hiding Smoke. Two undos lead
// back to 1, so the new step becomes 2 and the old 2 and 3 go. No entry names Smoke any more, and
// as it is hidden it is removed for good.
TEST_F(HistoryTest, NewStepAfterUndoCutsRedoAndFreesUnnamedHiddenItems) {
  SetValue(spark, "warmup_time", "1");
  SetValue(spark, "warmup_time", "2");
  // Smoke is deleted: hidden, kept for undo.
  smoke->property_flags |= kHiddenFlag;
  HistoryEntry e = MakeValueEntry(smoke);
  // Hiding is recorded like any other property, so undo and redo can replay it.
  AppendSnapshotValue(smoke, &e, "hidden");
  AddHistoryEntry(state, fire, std::move(e));
  ASSERT_EQ(RecordOf(fire).history.size(), 4u);
  ASSERT_TRUE(Undo(state, fire));
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_EQ(smoke->property_flags & kHiddenFlag, 0u);
  // Hide it again outside history, as a delete that is then undone would
  // leave it; the new step drops entries 2 and 3.
  smoke->property_flags |= kHiddenFlag;
  // Clears earlier messages, so the one found below comes from the cut.
  ClearMessages();
  EXPECT_EQ(SetValue(spark, "warmup_time", "9"), 2);
  EXPECT_EQ(RecordOf(fire).history.size(), 3u);
  EXPECT_TRUE(HasMessage("Effect removed")) << AllMessages();
  // Spark and Trail remain.
  EXPECT_EQ(fire->children.size, 2u);
}

TEST_F(HistoryTest, UndoToZeroThenNewStepKeepsOnlyTheInitialRevision) {
  SetValue(spark, "warmup_time", "1");
  SetValue(spark, "warmup_time", "2");
  // Entry 0 stays when the later ones are cut, so the next step lands at 1 again.
  ASSERT_TRUE(RestoreHistoryEntry(state, fire, 0));
  EXPECT_EQ(SetValue(spark, "warmup_time", "3"), 1);
  EXPECT_EQ(RecordOf(fire).history.size(), 2u);
}

// ---------------------------------------------------------------------------
// Undo and redo

TEST_F(HistoryTest, UndoToZeroIsTheBaseAndRedoGivesTheLastStateBack) {
  // Takes the starting state before any edit, so that entry 0 stands for exactly the text saved on
  // the next line.
  EnsureInitialRevisions(state, library);
  const std::string base = Text();
  SetValue(fire, "loop_length", "250");
  SetGraph(spark, 10, 3.5f);
  // Children moved.
  std::swap(fire->children.data[0], fire->children.data[1]);
  // The swap moves only the pointers; the children's own positions have to be brought into line
  // before the move is recorded.
  emb__reindex_children(fire);
  HistoryEntry moved = MakeValueEntry(spark);
  // A move is a value entry with its kind changed and the full new order of the children attached,
  // so a replay does not depend on the order it finds.
  moved.kind = kEntryChildrenMoved;
  moved.order.assign(fire->children.begin(), fire->children.end());
  AddHistoryEntry(state, fire, std::move(moved));
  // An emitter added after the base, shown by its step.
  emb_effect_descriptor *late = NewEmitter(fire, "Late");
  // The new emitter needs a record of its own before it can join the effect's base snapshot. From
  // then on a restore of the base hides it rather than leaving it visible.
  IndexDescriptorChildren(state, fire, fire);
  ASSERT_TRUE(AddToBaseSnapshot(state, late, fire));
  HistoryEntry added = MakeValueEntry(late);
  AppendSnapshotValue(late, &added, "hidden");
  AddHistoryEntry(state, fire, std::move(added));
  SetValue(late, "warmup_time", "4");
  const std::string last = Text();
  ASSERT_NE(last, base);

  ASSERT_TRUE(RestoreHistoryEntry(state, fire, 0));
  // Late still exists here as a hidden child, yet the text equals the base: hidden items do not
  // count in the saved text.
  EXPECT_EQ(Text(), base);
  EXPECT_NE(late->property_flags & kHiddenFlag, 0u);
  EXPECT_EQ(fire->children.data[0], spark);
  ASSERT_TRUE(RestoreHistoryEntry(state, fire, int32_t(RecordOf(fire).history.size() - 1)));
  EXPECT_EQ(Text(), last);
  // Each of the two restores uploads the library once, however many entries it replays.
  EXPECT_EQ(refresh.uploads, 2);
  // Every restore restarts the preview; a colour ramp row newly taken may
  // restart it once more.
  EXPECT_GE(refresh.restarts, 2);
}

TEST_F(HistoryTest, ColourGraphEntryReplacesAllThreeGraphs) {
  for (uint32_t g = embEmitterGraph_overtime_red; g <= embEmitterGraph_overtime_blue; ++g) {
    emb__remove_graph_nodes(&Graph(spark, g));
    // Each channel gets a different value, so a replay that mixed up the three graphs would change
    // the saved text.
    emb__add_graph_node_values(&Graph(spark, g), 0, 0.25f * float(g - 30), 0, 0, 0, 0, 0);
  }
  HistoryEntry e = MakeGraphEntry(spark);
  AppendSnapshotGraph(spark, &e, embEmitterGraph_overtime_red, false);
  // The call above is made for the graph details it leaves in the entry. Its text covers only the
  // red graph, so it is dropped and built again from all three.
  e.snapshot.clear();
  for (uint32_t g = embEmitterGraph_overtime_red; g <= embEmitterGraph_overtime_blue; ++g) {
    HistoryEntry part = MakeGraphEntry(spark);
    AppendSnapshotGraph(spark, &part, g, false);
    // Each part goes through its own entry, and the texts are joined in the order red, green,
    // blue.
    e.snapshot += part.snapshot;
  }
  EXPECT_EQ(e.graph_type, 48u);
  AddHistoryEntry(state, fire, std::move(e));
  const std::string after = Text();
  // Extra nodes the replay must clear from each of the three graphs.
  for (uint32_t g = embEmitterGraph_overtime_red; g <= embEmitterGraph_overtime_blue; ++g)
    emb__add_graph_node_values(&Graph(spark, g), 0.5f, 0.9f, 0, 0, 0, 0, 0);
  // Entry 1 is already current, and restoring it still replays it. Every graph holds two nodes at
  // this point, so a replay that only added nodes would not end with one.
  ASSERT_TRUE(RestoreHistoryEntry(state, fire, 1));
  EXPECT_EQ(Text(), after);
  for (uint32_t g = embEmitterGraph_overtime_red; g <= embEmitterGraph_overtime_blue; ++g)
    EXPECT_EQ(emb__get_graph_node_count(&Graph(spark, g)), 1u);
}

// The history has entries 0 and 1, so 5 is past its end and -1 before its start. The refusal must
// come before any work, leaving the text, the current index and the preview alone.
TEST_F(HistoryTest, RestoreOfAbsentEntryChangesNothing) {
  SetValue(spark, "warmup_time", "1");
  const std::string text = Text();
  EXPECT_FALSE(RestoreHistoryEntry(state, fire, 5));
  EXPECT_FALSE(RestoreHistoryEntry(state, fire, -1));
  EXPECT_FALSE(Redo(state, fire));
  EXPECT_EQ(Text(), text);
  EXPECT_EQ(RecordOf(fire).current_index, 1);
  EXPECT_EQ(refresh.uploads, 0);
}

TEST_F(HistoryTest, SelectionStaysWhenVisibleElseFallsToEntryItem) {
  SetValue(spark, "warmup_time", "1");
  SetValue(trail, "warmup_time", "2");
  // Smoke is in neither step and stays visible after the undo, so the selection has no reason to
  // move.
  state.selected = smoke;
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_EQ(state.selected, smoke);
  // An item created after the target step comes back hidden: the target's
  // own item is selected.
  emb_effect_descriptor *late = NewEmitter(fire, "Late");
  IndexDescriptorChildren(state, fire, fire);
  ASSERT_TRUE(AddToBaseSnapshot(state, late, fire));
  HistoryEntry added = MakeValueEntry(late);
  AppendSnapshotValue(late, &added, "hidden");
  // Trail's step was undone, so this entry takes its place at index 2. The next undo leads back to
  // entry 1, which belongs to Spark.
  AddHistoryEntry(state, fire, std::move(added));
  state.selected = late;
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_NE(late->property_flags & kHiddenFlag, 0u);
  EXPECT_EQ(state.selected, spark);
}

// A long random run of edits of every kind, undos and redos: after every
// step, undo to the start gives the base text and redo to the end gives the
// last state.
TEST_F(HistoryTest, LongRandomRunAlwaysUndoesToBaseAndRedoesToEnd) {
  state.current_effect = fire;
  EnsureInitialRevisions(state, library);
  const std::string base = Text();
  // The fixed seed gives the same sequence on each run, so a failing step number can be reached
  // again. The helper takes a remainder instead of a standard distribution, whose results may
  // differ between libraries.
  std::mt19937 random(1234);
  auto uniform = [&](int n) { return int(random() % uint32_t(n)); };
  auto number = [&](int n) { return std::to_string(uniform(n)); };
  emb_effect_descriptor *items[] = {fire, spark, trail, smoke};
  emb_effect_descriptor *emitters[] = {spark, trail, smoke};
  const char *keys[] = {"warmup_time", "sort_passes", "emitter_handle_x", "loop_length"};
  // Kept in step with the history: texts[i] is the saved text right after entry i.
  std::vector<std::string> texts = {base};  // the library after each entry
  int32_t before = 0;
  auto recorded = [&](int32_t index) {
    if (index == before) return;  // the step changed nothing
    ASSERT_GT(index, 0);
    // Drops the texts of entries cut from the redo side, so the new text lands at its own index.
    // For index 3 the texts 0 to 2 stay and the new one becomes texts[3].
    texts.resize(size_t(index));
    texts.push_back(Text());
  };
  auto colours = [&](emb_effect_descriptor *d) {
    for (uint32_t c = 0; c < 3; ++c) {
      emb_graph &g = Graph(d, d == trail ? 0 : embEmitterGraph_overtime_red + c);
      if (d == trail) break;  // the ribbon's colour graphs are edited through its own rows
      emb__remove_graph_nodes(&g);
      emb__add_graph_node_values(&g, 0, float(uniform(10)) / 10, 0, 0, 0, 0, 0);
      emb__add_graph_node_values(&g, 1, float(uniform(10)) / 10, 0, 0, 0, 0, 0);
    }
  };
  for (int step = 0; step < 2000; ++step) {
    before = RecordOf(fire).current_index;
    emb_effect_descriptor *emitter = emitters[uniform(3)];
    // Cases 0 to 10 have one chance in fourteen each; the remaining three go to the plain property
    // edits in the default case.
    switch (uniform(14)) {
      case 0:
        if (before > 0) Undo(state, fire);
        break;
      case 1: Redo(state, fire); break;
      case 2: recorded(SetGraph(emitter, 10, float(uniform(100)) / 10.0f)); break;
      case 3: {  // graph setting
        emb_graph &g = Graph(emitter, 10);
        g.oscillator_frequency = float(uniform(20));
        recorded(RecordOscillatorChange(state, emitter, &g, "oscillator_frequency", "frequency", ""));
        break;
      }
      case 4: {  // path nodes, the ribbon's morph path too
        // Only the ribbon has a morph path here, so the second draw is made for it alone.
        const bool morph = emitter == trail && uniform(2) == 1;
        emb_emitter_path &path =
            *library->emitter_paths.at(morph ? trail->core.morph_path_index : emitter->core.path_index);
        path.nodes.data[uniform(int(path.nodes.size))].y = float(uniform(40)) / 4;
        // The node was changed directly, so the path has to be built again before it is recorded.
        emb__build_path_nodes(&path);
        recorded(RecordPathChanges(state, emitter, &path));
        break;
      }
      case 5: {  // forces and noise
        // Adds a force while there are fewer than three, otherwise removes one if there is any, so
        // the count stays between 0 and 3.
        if (PropertiesOf(spark).force_count < 3 && uniform(2) == 0)
          emb__add_force(spark, embForceKind_wind);
        else if (PropertiesOf(spark).force_count > 0)
          emb__remove_force(spark, uniform(int(PropertiesOf(spark).force_count)));
        if (PropertiesOf(spark).force_count > 0) PropertiesOf(spark).forces[0].strength = float(uniform(30));
        const bool noise = uniform(2) == 0;
        if (noise) emb__assign_key_value_text(spark, ("noise_speed_bias=0." + number(10)).c_str());
        recorded(RecordForcesChange(state, spark, "forces changed.", noise, nullptr));
        break;
      }
      case 6: {  // pending multi-value step
        // Everything between the begin and the commit becomes a single entry: two values of
        // different kinds and, half of the time, a path.
        BeginPendingEntry(state, smoke);
        emb__assign_key_value_text(smoke, ("warmup_time=" + number(50)).c_str());
        AppendPendingValue(state, smoke, "warmup_time");
        SetGraphNodesOnly(smoke, embEmitterGraph_base_life, float(uniform(100)));
        AppendPendingGraph(state, smoke, embEmitterGraph_base_life, false);
        if (uniform(2) == 0) {
          Path(smoke).nodes.data[0].x = float(uniform(10));
          emb__build_path_nodes(&Path(smoke));
          // The path is not appended like the values; the mark tells the commit to include it.
          MarkPendingPathChanged(state);
        }
        recorded(CommitPendingHistoryEntry(state, smoke, "properties copied from %s", "Spark"));
        break;
      }
      case 7: {  // children moved
        // Read before the rotation, which sends the first child to the end: A, B, C becomes B, C,
        // A.
        emb_effect_descriptor *first = fire->children.data[0];
        std::rotate(fire->children.data, fire->children.data + 1, fire->children.data + fire->children.size);
        emb__reindex_children(fire);
        recorded(RecordMoved(state, first));
        break;
      }
      case 8: {  // colour graphs, the colour base taken again
        emb_effect_descriptor *d = uniform(2) ? spark : smoke;
        colours(d);
        const int32_t index = RecordColorGraphsChange(state, d, "Color was adjusted.", true);
        // Later hue steps are calculated from the colour base, so it has to follow the colours
        // just set.
        CaptureColorBase(state, d);
        recorded(index);
        break;
      }
      case 9: {  // hue
        const float hue = float(uniform(36) * 10);
        ApplyHueSaturation(state, fire, hue, 1);
        recorded(RecordHueAdjustment(state, fire, hue, 1));
        break;
      }
      case 10: {  // paste between the particle emitters
        emb__assign_key_value_text(spark, ("spawn_amount=" + number(60)).c_str());
        recorded(RecordPropertyChange(state, spark, "spawn_amount", "", "", 0));
        // This case can add two entries. The index is read again so that the paste is compared
        // with the state after the first of them.
        before = RecordOf(fire).current_index;
        CopyEmitterProperties(state, spark);
        PasteEmitterProperties(state, smoke);
        // The paste records its own entry, so the new index is read from the record.
        recorded(RecordOf(fire).current_index);
        break;
      }
      default: {
        emb_effect_descriptor *d = items[uniform(4)];
        const char *key = keys[uniform(4)];
        // Only the effect is given a loop length; the other items fall back to the warm-up time.
        if (std::string(key) == "loop_length" && d != fire) key = "warmup_time";
        recorded(SetValue(d, key, number(50)));
        break;
      }
    }
    // An assertion inside the helper leaves only the helper, so the loop has to stop here itself.
    if (HasFatalFailure()) return;
    // The full check runs at every fiftieth step and at each of the last fifty, 89 times in all.
    if (step % 50 != 0 && step < 1950) continue;
    const int32_t here = RecordOf(fire).current_index;
    const std::string now = Text();
    // Also covers the undos and redos of the run, which must leave the text belonging to the entry
    // they reached.
    ASSERT_EQ(now, texts[size_t(here)]) << "step " << step;
    ASSERT_TRUE(RestoreHistoryEntry(state, fire, 0));
    ASSERT_EQ(Text(), base) << "step " << step;
    const int32_t last = int32_t(RecordOf(fire).history.size() - 1);
    ASSERT_TRUE(RestoreHistoryEntry(state, fire, last));
    ASSERT_EQ(Text(), texts[size_t(last)]) << "step " << step;
    // Returns to where the run was, with the redo entries still in place, so the check does not
    // influence the steps that follow.
    ASSERT_TRUE(RestoreHistoryEntry(state, fire, here));
    ASSERT_EQ(Text(), now) << "step " << step;
  }
  // Every kind was recorded on the way.
  std::set<uint32_t> kinds;
  // Looks at the entries that survived the cuts, to make sure that the run was not limited to a
  // few kinds of edit.
  for (const HistoryEntry &e : RecordOf(fire).history) kinds.insert(e.kind);
  EXPECT_GE(kinds.size(), 6u);
}

}  // namespace

namespace {

using namespace emb_editor;

// ---------------------------------------------------------------------------
// Hue and names

TEST(HueShift, WrapsOnlyAbove360) {
  // 20 and 350 add up to 370, which wraps to 10. 340 and 20 make exactly 360, and that stays 360
  // instead of becoming 0.
  EXPECT_FLOAT_EQ(ShiftHue(20, 350), 10);
  EXPECT_FLOAT_EQ(ShiftHue(350, 20), 10);
  EXPECT_FLOAT_EQ(ShiftHue(340, 20), 360);
  EXPECT_FLOAT_EQ(ShiftHue(0, 0), 0);
}

// A grey has no hue of its own, but its equal channels must still survive the way there and back.
// Green at 120 shows that hue is measured in degrees.
TEST(HueShift, HsvRoundTripOfPrimariesAndGreys) {
  const float cases[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.7f, 0.4f}};
  for (const auto &rgb : cases) {
    float hsv[3], back[3];
    RgbToHsv(rgb, hsv);
    HsvToRgb(hsv, back);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], rgb[c], 1e-5f);
  }
  float hsv[3];
  const float green[3] = {0, 1, 0};
  RgbToHsv(green, hsv);
  EXPECT_FLOAT_EQ(hsv[0], 120);
}

class NamesTest : public HistoryTest {};

TEST_F(NamesTest, UniqueNamesSkipVisibleSiblingsOnly) {
  struct Case {
    const char *name;
    const char *expected;
  };
  // Siblings: Spark, Trail, Smoke; a hidden "Ghost".
  emb_effect_descriptor *ghost = NewEmitter(fire, "Ghost");
  ghost->property_flags |= kHiddenFlag;
  // Makes "Smoke.1" a taken name, so a copy of Smoke has to go on to 2.
  spark->name.Set("Smoke.1");
  // The part after the last dot is cut first: "Smoke.7" is treated as "Smoke", which is taken, as
  // is "Smoke.1", giving "Smoke.2". "A.B.C" becomes "A.B" and is free. "smoke" clashes without
  // regard to case but keeps its own letters. "Fire" is only the parent's name, and Ghost is
  // hidden, so neither blocks a name.
  const Case cases[] = {{"Smoke", "Smoke.2"},   {"smoke", "smoke.2"}, {"A.B.C", "A.B"},      {"Fire.Big", "Fire"},
                        {"Smoke.7", "Smoke.2"}, {"Ghost", "Ghost"},   {"Trail.x", "Trail.1"}};
  for (const Case &c : cases) {
    emb_str64 name, out;
    name.Set(c.name);
    MakeUniqueName(&out, fire->children.data, fire->children.size, name);
    EXPECT_STREQ(out.c_str(), c.expected) << c.name;
  }
}

TEST_F(NamesTest, HueEntryReplaysAndUndoingPastItRestoresTheBaseColours) {
  EnsureInitialRevisions(state, library);
  emb_graph &red = Graph(spark, embEmitterGraph_overtime_red);
  emb_graph &green = Graph(spark, embEmitterGraph_overtime_green);
  emb_graph &blue = Graph(spark, embEmitterGraph_overtime_blue);
  // Makes Spark pure red, so that a turn by 120 degrees must give pure green.
  for (emb_graph *g : {&red, &green, &blue}) {
    emb__remove_graph_nodes(g);
    emb__add_graph_node_values(g, 0, g == &red ? 1.0f : 0.0f, 0, 0, 0, 0, 0);
  }
  HistoryEntry colours = MakeGraphEntry(spark);
  AppendSnapshotGraph(spark, &colours, embEmitterGraph_overtime_red, false);
  colours.snapshot.clear();
  for (uint32_t g = embEmitterGraph_overtime_red; g <= embEmitterGraph_overtime_blue; ++g) {
    HistoryEntry part = MakeGraphEntry(spark);
    AppendSnapshotGraph(spark, &part, g, false);
    colours.snapshot += part.snapshot;
  }
  AddHistoryEntry(state, fire, std::move(colours));
  const std::string red_text = Text();
  // Taken after the red is set, because the hue is turned from this base and not from the colours
  // Spark had at first.
  CaptureColorBase(state, fire);
  ApplyHueSaturation(state, fire, 120, 1);  // red becomes green
  EXPECT_NEAR(green.nodes[0].value, 1.0f, 1e-5f);
  EXPECT_NEAR(red.nodes[0].value, 0.0f, 1e-5f);
  HistoryEntry hue = MakeValueEntry(fire);
  hue.kind = kEntryHue;
  hue.hue = 120;
  hue.saturation = 1;
  AddHistoryEntry(state, fire, std::move(hue));
  // The effect's record holds the hue as well, and the undo below has to bring it back to 0.
  RecordOf(fire).hue = 120;
  const std::string green_text = Text();
  ASSERT_NE(green_text, red_text);
  ASSERT_TRUE(Undo(state, fire));
  // Undoing the hue step has to bring back the exact red of the entry before it, not a colour
  // turned back by calculation with rounding errors.
  EXPECT_EQ(Text(), red_text);
  EXPECT_EQ(RecordOf(fire).hue, 0);
  ASSERT_TRUE(Redo(state, fire));
  // The entry holds only hue and saturation, so redo must calculate the green again and arrive at
  // the same text.
  EXPECT_EQ(Text(), green_text);
}

}  // namespace
