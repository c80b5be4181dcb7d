// The copy callbacks of a group or section dropped on another item: what
// they copy, what they refuse, and the lines they give the notification.
#include <cstring>
#include <string>
#include <vector>

#include "editor/properties/properties_fixture.h"
#include "history/history.h"
#include "library/queries_internal.h"
#include "properties/row_widgets.h"

using namespace emb_editor;

namespace {

// Runs the copy callbacks of property rows and checks both the lines they return and the data that
// lands on the target. The tests share one effect with an Area emitter, a Point emitter and a
// ribbon, built before the history is indexed so that the first revision holds them. A test
// changes the source, calls Copy with a row key, then reads the target back directly or through
// First. Copy also opens a pending history entry on the target, which a test must commit itself if
// it wants a step.
class CopyCallbacksTest : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    editor->graph_tables.Build();
    effect = AddEffect("Fire");
    // The two emitters start with different emission types, so a copied type shows on the target.
    source = AddEmitter(effect, embEmissionType_area);
    target = AddEmitter(effect, embEmissionType_point);
    target->name.Set("Target");
    ribbon = AddRibbon(effect);
    IndexLibraryForEditing(editor->history, library);
    RecordInitialRevision(editor->history, effect);
    editor->history.current_effect = effect;
  }
  void TearDown() override {
    // The records are cleared while the library they index is still there, hence before the base
    // class tears down.
    ClearEditRecords(editor->history, library);
    PropertiesTest::TearDown();
  }

  // Runs a row's copy callback from the source emitter to the target; the
  // lines it appended.
  std::vector<std::string> Copy(const char *key, emb_effect_descriptor *from, emb_effect_descriptor *to) {
    // The key must name an existing row that has a copy callback. A function that returns a value
    // cannot use the ASSERT macros, so the checks below only report.
    PropertyRow *row = const_cast<PropertyRow *>(Row(key));
    EXPECT_NE(row, nullptr);
    EXPECT_NE(row->copy, nullptr) << key;
    emb_stream names{};
    // Opened before the callback runs, so that a later commit on the same target can record what
    // the callback changed.
    BeginPendingEntry(editor->history, to);
    // An effect row takes its pair in the effect arguments and null for the emitters; a row of
    // another kind takes them the other way round.
    const bool effect_row = row->kind_mask == kPropertyKindEffect;
    row->copy(row, &names, editor.get(), effect_row ? from : nullptr, effect_row ? nullptr : from,
              effect_row ? to : nullptr, effect_row ? nullptr : to);
    std::vector<std::string> lines;
    // A callback that appends nothing can leave the data null, which std::string must not be built
    // from. The text is copied out before Destroy.
    std::string text = names.data ? std::string(names.data) : std::string();
    names.Destroy();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The last line may lack a newline. Empty lines are dropped: "A\n\nB" gives "A" and "B",
      // with start going 0, 2, 3 and then past the end.
      if (end == std::string::npos) end = text.size();
      if (end > start) lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  float First(emb_effect_descriptor *d, uint32_t graph_type) {
    const float *v = emb__graph_first_node_value(DescriptorGraph(editor.get(), d, graph_type));
    // -1 stands for a graph without a first node; the values the tests expect are positive, so a
    // missing graph fails them.
    return v ? *v : -1.0f;
  }
  void SetFirst(emb_effect_descriptor *d, uint32_t graph_type, float value) {
    float *v = emb__graph_first_node_value(DescriptorGraph(editor.get(), d, graph_type));
    // ASSERT_NE leaves this helper only; the calling test goes on after the failure.
    ASSERT_NE(v, nullptr);
    *v = value;
  }

  emb_effect_descriptor *effect = nullptr, *source = nullptr, *target = nullptr, *ribbon = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(CopyCallbacksTest, BaseSizeCopiesOneGraphOrTwoByTheUniformFlag) {
  SetFirst(source, 30, 2.5f);
  SetFirst(source, 31, 3.5f);
  source->emitter_flags |= embEmitterFlag_base_uniform_size;
  EXPECT_EQ(Copy("base_size", source, target), (Lines{"Base Size Graph"}));
  EXPECT_FLOAT_EQ(First(target, 30), 2.5f);
  // The height must still differ here, or the check after the second copy would prove nothing.
  EXPECT_NE(First(target, 31), 3.5f);
  source->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size);
  EXPECT_EQ(Copy("base_size", source, target), (Lines{"Base Width Graph", "Base Height Graph"}));
  EXPECT_FLOAT_EQ(First(target, 31), 3.5f);
  // Onto the source itself: nothing.
  EXPECT_TRUE(Copy("base_size", source, source).empty());
}

TEST_F(CopyCallbacksTest, EmissionSettingsOntoARibbonCopyNoGridFlags) {
  Spawn(source)->emission_type = embEmissionType_area;
  const Lines lines = Copy("emission_type", source, ribbon);
  EXPECT_EQ(lines, (Lines{"Not the same emitter types so some emission properties not copied"}));
  // The ribbon stays a Point although the source is an Area: the type is among the properties held
  // back.
  EXPECT_EQ(Spawn(ribbon)->emission_type, uint32_t(embEmissionType_point));

  const Lines same = Copy("emission_type", source, target);
  // Guards the indexing below. Only the first two lines and the last are fixed, the graphs between
  // them are not.
  ASSERT_GE(same.size(), 4u);
  EXPECT_EQ(same[0], "Emission Type");
  EXPECT_EQ(same[1], "Emitter Width Graph");
  EXPECT_EQ(same.back(), "Emission Direction");
  EXPECT_EQ(Spawn(target)->emission_type, uint32_t(embEmissionType_area));
}

// Each refusal gives a message to show, unlike the single-value rows, which return no lines at all
// for a ribbon.
TEST_F(CopyCallbacksTest, AngleAndRibbonSettingsRefuseOtherKinds) {
  EXPECT_EQ(Copy("billboarding", source, ribbon),
            (Lines{"Particle angle properties can only be copied to other particle emitters."}));
  EXPECT_EQ(Copy("r_emission_type", ribbon, target),
            (Lines{"None! You can only copy these properties between 2 ribbons."}));
}

TEST_F(CopyCallbacksTest, PathCopyMakesThePathAndSwitchesToPathEmission) {
  emb_emitter_path *path = AddPath(source);
  ASSERT_NE(path, nullptr);
  // Without a path beforehand, the one found after the copy must have been made by it.
  ASSERT_EQ(emb__get_descriptor_path(target), nullptr);
  const Lines lines = Copy("path_reverse_direction", source, target);
  EXPECT_EQ(lines,
            (Lines{"All path settings copied to Target and path built.", "Emission type was also changed to path"}));
  EXPECT_NE(emb__get_descriptor_path(target), nullptr);
  EXPECT_EQ(Spawn(target)->emission_type, uint32_t(embEmissionType_path));
}

// Path settings copied onto another Path emitter: the target's path takes
// every setting and the nodes, and the step the drop records holds all of
// them, so that the history goes back to the target's own path and forward
// to the copy again.
TEST_F(CopyCallbacksTest, PathSettingsCopiedOntoAnotherPathEmitterAreOneHistoryStep) {
  // With both emitters already on Path emission, the copy has no type to switch and gives one line
  // instead of two.
  Spawn(source)->emission_type = embEmissionType_path;
  Spawn(target)->emission_type = embEmissionType_path;
  emb_emitter_path *from = AddPath(source);
  emb_emitter_path *to = AddPath(target);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  from->flags |= 0x10 | 0x20;  // reverse direction, yaw-only range
  from->rotation_range = 0.75f;
  from->rotation_distribution = 2;
  from->rotation_divisions = 4;
  from->rotation_jitter = 0.25f;
  from->rotation_flags = 1;
  from->rotation_pitch = 0.5f;
  from->rotation_yaw = -0.25f;
  from->maximum_active_paths = 3;
  from->maximum_path_cycles = 5;
  from->rotation_lifetime = 900;
  from->rotation_stagger = 120;
  from->handle_x = 1;
  from->handle_y = 2;
  from->handle_z = 3;
  from->extrusion_type = 1;
  // Moves the source's nodes away from where AddPath put them, so that copied nodes can be told
  // from the target's own.
  for (emb_path_node &node : from->nodes) node.x += 4;
  emb__build_path_nodes(from);
  emb__build_path_nodes(to);
  // A history in which the target keeps its own path at step 0.
  ClearEditRecords(editor->history, library);
  // The revision from SetUp was taken before the paths existed, so step 0 is recorded anew with
  // them.
  IndexLibraryForEditing(editor->history, library);
  RecordInitialRevision(editor->history, effect);
  // Kept by value, because the copy overwrites this same path in place.
  const std::vector<emb_path_node> own_nodes(to->nodes.begin(), to->nodes.end());
  const uint32_t own_active_paths = to->maximum_active_paths;

  EXPECT_EQ(Copy("path_reverse_direction", source, target),
            (Lines{"All path settings copied to Target and path built."}));
  ASSERT_EQ(emb__get_descriptor_path(target), to) << "the target's own path takes the copy";
  // Closes the entry Copy opened; until then the last entry in the record is still step 0.
  ASSERT_GE(CommitPendingHistoryEntry(editor->history, target, "path settings copied"), 1);
  // The commit names the emitter, but the step is found in the record of its effect.
  const EditRecord *record = FindEditRecord(editor->history, effect);
  ASSERT_NE(record, nullptr);
  const HistoryEntry &step = record->history.back();

  // The step's lines: the 20 path keys, in order, with the copied values.
  static const char *const kKeys[] = {"path_extrusion_type",
                                      "path_rotation_range",
                                      "path_rotation_pitch",
                                      "path_rotation_yaw",
                                      "path_rotation_lifetime",
                                      "path_rotation_stagger",
                                      "path_handle_x",
                                      "path_handle_y",
                                      "path_handle_z",
                                      "maximum_active_paths",
                                      "maximum_path_cycles",
                                      "path_node_count",
                                      "path_mode_origin",
                                      "path_mode_node",
                                      "path_rotation_range_yaw_only",
                                      "path_rotation_steps_restart",
                                      "path_rotation_distribution",
                                      "path_rotation_divisions",
                                      "path_rotation_jitter",
                                      "path_reverse_direction"};
  size_t at = 0;
  for (const char *key : kKeys) {
    emb_str256 value;
    emb__get_property_text(&value, source, key);
    const std::string line = std::string(key) + "=" + value.c_str() + "\n";
    // Searching from the end of the last match enforces the order. The newline in the line keeps a
    // value of 3 from matching 30.
    const size_t found = step.snapshot.find(line, at);
    EXPECT_NE(found, std::string::npos) << key << " in order in:\n" << step.snapshot;
    // A missing key leaves the position alone, so the keys after it are still checked.
    if (found != std::string::npos) at = found + line.size();
  }
  ASSERT_EQ(step.main_nodes.size(), size_t(from->nodes.size)) << "the step keeps the copied nodes";
  EXPECT_FLOAT_EQ(step.main_nodes[0].x, from->nodes[0].x);

  // Back to step 0: the target's own path; forward: the copy again.
  ASSERT_TRUE(RestoreHistoryEntry(editor->history, effect, 0));
  // The path is fetched again after each restore, so the test does not rely on the path object
  // staying the same.
  to = emb__get_descriptor_path(target);
  ASSERT_NE(to, nullptr);
  EXPECT_FLOAT_EQ(to->rotation_range, 0.0f);
  EXPECT_EQ(to->maximum_active_paths, own_active_paths);
  // 0x30 covers both flags set on the source, 0x10 and 0x20; the target's own path had neither.
  EXPECT_EQ(to->flags & 0x30u, 0u);
  ASSERT_EQ(to->nodes.size, uint32_t(own_nodes.size()));
  EXPECT_FLOAT_EQ(to->nodes[0].x, own_nodes[0].x);
  ASSERT_TRUE(RestoreHistoryEntry(editor->history, effect, 1));
  to = emb__get_descriptor_path(target);
  ASSERT_NE(to, nullptr);
  EXPECT_FLOAT_EQ(to->rotation_range, 0.75f);
  EXPECT_EQ(to->rotation_distribution, 2u);
  EXPECT_EQ(to->rotation_divisions, 4u);
  EXPECT_FLOAT_EQ(to->rotation_jitter, 0.25f);
  EXPECT_EQ(to->rotation_flags & 1u, 1u);
  EXPECT_FLOAT_EQ(to->rotation_pitch, 0.5f);
  EXPECT_FLOAT_EQ(to->rotation_yaw, -0.25f);
  EXPECT_EQ(to->maximum_active_paths, 3u);
  EXPECT_EQ(to->maximum_path_cycles, 5u);
  EXPECT_FLOAT_EQ(to->rotation_lifetime, 900.0f);
  EXPECT_FLOAT_EQ(to->rotation_stagger, 120.0f);
  EXPECT_FLOAT_EQ(to->handle_x, 1.0f);
  EXPECT_FLOAT_EQ(to->handle_y, 2.0f);
  EXPECT_FLOAT_EQ(to->handle_z, 3.0f);
  EXPECT_EQ(to->extrusion_type, 1);
  EXPECT_EQ(to->flags & 0x30u, 0x30u);
  // The size is asserted first, as the next line reads node 0.
  ASSERT_EQ(to->nodes.size, from->nodes.size);
  EXPECT_FLOAT_EQ(to->nodes[0].x, from->nodes[0].x);
}

TEST_F(CopyCallbacksTest, SingleValuesOnlyBetweenParticleEmitters) {
  Props(source)->drag_half_life = 7.0f;
  EXPECT_EQ(Copy("drag_half_life", source, target), (Lines{"Drag half life"}));
  EXPECT_FLOAT_EQ(Props(target)->drag_half_life, 7.0f);
  EXPECT_TRUE(Copy("drag_half_life", source, ribbon).empty());
}

TEST_F(CopyCallbacksTest, EffectGraphsCopyBetweenEffects) {
  emb_effect_descriptor *other = AddEffect("Smoke");
  SetFirst(effect, 11, 4.0f);
  SetFirst(effect, 94, 0.5f);
  // These are effect rows, so Copy hands both descriptors over as effects. Only the number of
  // lines is checked, not their text.
  EXPECT_EQ(Copy("global_overall_scale", effect, other).size(), 1u);
  EXPECT_FLOAT_EQ(First(other, 11), 4.0f);
  EXPECT_EQ(Copy("effect_transform_roll", effect, other).size(), 1u);
  EXPECT_FLOAT_EQ(First(other, 94), 0.5f);
  EXPECT_TRUE(Copy("global_overall_scale", effect, effect).empty());
}

// The collectors fill the drag payload with the copyable rows whose tests
// pass for the emitter.
TEST_F(CopyCallbacksTest, GroupCollectorTakesTheAvailableCopyableRows) {
  for (PropertyGroup &group : editor->property_groups) {
    if (std::strcmp(group.label.c_str(), "Effect Attributes Overtime") != 0) continue;
    // Emptied first, so that rows left from earlier cannot count towards the 20.
    editor->property_drag_payload.rows.size = 0;
    // The group belongs to the effect, so no emitter is passed.
    group.collect_copy_rows(&group, editor.get(), effect, nullptr);
    EXPECT_EQ(editor->property_drag_payload.rows.size, 20u);
  }
}

}  // namespace
