// Opening a property by key: the reason table's texts, the refusals of
// ShowPropertyLockedPopup and their notifications, force-setting links, the
// spawn-location notes of forces, the group-end flushes of queued graph
// edits and the morph-path copy.
#include <xxhash.h>

#include <string>
#include <vector>

#include "editor/properties/properties_fixture.h"
#include "library/cloning_internal.h"

using namespace emb_editor;

namespace {

// One expected row of the editor's reason table. The id is the index into editor->disabled_reasons
// and is stored explicitly because the rows below need not be in order: row 22 comes last. An
// empty key means the reason links to no property.
struct ExpectedReason {
  uint32_t id;
  const char *message;
  const char *key;
};

// The reason rows whose wording the table fixes.
const ExpectedReason kFixedReasons[] = {
    {0, "N/A, if you're seeing this then something is wrong!", ""},
    {1,
     "you must select an effect in the library list first. If there is no library loaded then you can load one by "
     "going File > Load Library or add a new effect to the library by going to Edit > Add Effect to library->",
     ""},
    {2,
     "you must select an emitter in the library list first. Emitters are contained within effects which you can access "
     "by clicking the tree view of each effect in the library->",
     ""},
    {3, "you must select an emitter with a path for it's emission type in the library list first.", ""},
    {4,
     "you must select a ribbon in the library list first. Ribbons are contained within effects which you can access by "
     "clicking the tree view of each effect in the library.",
     ""},
    {5, "you must select a ribbon with a path defined in the library list first.", ""},
    {6, "the emitter must be an emission type of Area, Ellipse, Cylinder or Icosphere.", "emission_type"},
    {7, "the emitter must be an emission type of Area or Cylinder to have open ends.", "emission_type"},
    {8, "the emitter must be an emission type that can be filled such as Area, Ellipse, Cylinder or Icosphere.",
     "emission_type"},
    {9,
     "the emitter must be an emission type that can spawn particles on a grid such as Area, Ellipse (2d effects), Line "
     "or Cylinder.",
     "emission_type"},
    {10, "the emitter must have the Spawn on Grid option set.", "Grid Emission"},
    {11, "the emitter must be an Ico Sphere emission type.", "emission_type"},
    {12, "the emitter must be a Bitmap emission type.", "emission_type"},
    {13, "the emitter must be an Ellipse, or a Disc that is not spawning on a grid.", "emission_type"},
    {14, "the emitter must have an Ellipsoid, Disc or Cylinder emission type.", "emission_type"},
    {15, "the emitter must be a Line emission type.", "emission_type"},
    {16, "the emitter must be a Line or Path emission type.", "emission_type"},
    {17, "this emitter must not be a Point emission type.", "emission_type"},
    {18, "this emitter must not be a Point emission type.", "emission_type"},
    {19, "Not in use.", ""},
    {20,
     "the emitter must have Align to Camera or Align to Camera and Vector set under the Particle Rotation and "
     "Alignment properties.",
     "billboarding"},
    {21,
     "the emitter must have Free Align or Align to Vector set under the Particle Rotation and Alignment properties. ",
     "billboarding"},
    {23, "the emitter must have Single checked under Spawn Options", "single"},
    {24, "the emitter must have Single checked and a Decay Amount above 0 under Spawn Options", "single_decay_amount"},
    {25, "the emitter must have Single checked and no Decay Amount under Spawn Options", "single_decay_amount"},
    {26, "The emitter must have the emission type set to path.", ""},
    {27, "the path must have the arc extrusion option set.", "path_extrusion_type"},
    {28, "the path must have the linear extrusion option set.", "path_extrusion_type"},
    {29, "the path rotation range must have a value greater than 0.", "path_rotation_range"},
    {30,
     "the emitter emission type options must not have the spawn on grid set, or if it is set then it must have the "
     "spawn randomly on grid option set.",
     "spawn_on_grid"},
    {31, "the path rotation distribution must be set to Sequential, Ping Pong or Shuffled.",
     "path_rotation_distribution"},
    {32, "the emitter must be a Point emitter or have its emission direction set to Specified.", "emission_direction"},
    {33, "the emission distribution must be set to Sequential, Ping Pong or Shuffled.", "emission_distribution"},
    {34, "the particles must face the camera and use a Random angle.", "billboarding"},
    {35, "the angle distribution must be set to Sequential, Ping Pong or Shuffled.", "roll_distribution"},
    {36, "the path rotation distribution must be set to Random.", "path_rotation_distribution"},
    {37, "the emitter emission type must be Other Emitter.", "emission_type"},
    {38, "the emitter emission type must be Spawn on Ribbon", "emission_type"},
    {39, "the ribbon generation type must be set to Fixed Angle", "ribbon_generator_type"},
    {41, "the color ramp must have Use Sinusoidal Color Ramp Generation checked.", "sinusoidal_generation"},
    {42, "the emitter must be using emission type Path and have the 'Use Path as Trajectory' option checked.",
     "emission_type"},
    {43,
     "the emitter must NOT be using emission type Path or Line and have the 'Use Path as Trajectory' option checked.",
     "emission_type"},
    {44, "the emitter must NOT be using Edge Traversal or Use Path as Trajectory.", "emission_type"},
    {45, "the emitter must have a noise algorithm other than None selected.", "noise_algorithm"},
    {50, "the emitter must not have Single checked and must not be an Other Emitter or Spawn on Ribbon emission type.",
     "emission_type"},
    {51,
     "the emitter must have Align to Camera or Free Align set under the Particle Rotation and Alignment properties. "
     "The vector alignment modes already follow the emitter's rotation.",
     "billboarding"},
    {22,
     "the emitter must have Align to Camera or Align to Camera and Vector set under the Particle Rotation and "
     "Alignment properties.",
     "billboarding"},
};

// Hashes without the terminating zero and with seed 0. The tests compare the result with the
// key_hash and force_key_hash the editor stores, so a change to the editor's seed or hashed length
// has to be made here as well.
uint64_t Xxh(const char *text) { return XXH64(text, std::strlen(text), 0); }

// The hook functions have no fixture to write to, so what they see goes into file-level variables.
// These outlive a test, which is why SetUp empties them.
std::vector<std::string> g_focused;
void RecordFocus(const char *name) { g_focused.push_back(name); }

// What RecordEdit keeps of one hook call. The action is copied out because the event comes from a
// queue that the flush empties, and the checks run after that.
struct RecordedEdit {
  emb_effect_descriptor *owner;
  uint32_t action;
  int order;  // position among the hook calls
};
std::vector<RecordedEdit> g_recorded;
// One counter shared by RecordEdit and RefreshRibbonPaths, so the two kinds of call can be placed
// in a single sequence. A refresh, an edit, a refresh and an edit give the refreshes 0 and 2 and
// the edits 1 and 3.
int g_calls = 0;
std::vector<int> g_ribbon_refreshes;
void RecordEdit(Editor *, emb_effect_descriptor *owner, const GraphEditEvent &event) {
  g_recorded.push_back({owner, event.action, g_calls++});
}
void RefreshRibbonPaths(Editor *) { g_ribbon_refreshes.push_back(g_calls++); }

}  // namespace

// Gives the tests one effect holding one emitter and one ribbon, with nothing selected. A test
// that needs a selection makes it itself, since an unselected effect is one of the refusals under
// test.
class LockedPopupTest : public PropertiesTest {
 protected:
  // The base SetUp has to come first because the lines after it use the editor and the Add
  // helpers. Just the focus hook is installed here; tests that flush graph edits or refresh colour
  // ramps add the hooks they need.
  void SetUp() override {
    PropertiesTest::SetUp();
    g_focused.clear();
    g_recorded.clear();
    g_ribbon_refreshes.clear();
    g_calls = 0;
    editor->property_hooks.focus_window = RecordFocus;
    effect = AddEffect();
    emitter = AddEmitter(effect);
    ribbon = AddRibbon(effect);
  }
  // The newest notice is at the back of the list; null means none is listed. Call it again after
  // each popup instead of keeping the pointer, because the call may have changed the list.
  const core::Notification *LastNotice() {
    return editor->notifications.list.empty() ? nullptr : &editor->notifications.list.back();
  }
  // Refusal tests build their expected text from the table through this, so they check which row
  // was chosen. The wording itself is checked once, in ReasonTableTexts, and can change without
  // touching them.
  std::string Reason(uint32_t id) { return editor->disabled_reasons[id].message.c_str(); }
  // A key hash of 0 stands for "no property to open", so a refused or unknown key must leave it at
  // 0.
  bool TargetSet() { return editor->property_target.key_hash != 0; }

  emb_effect_descriptor *effect = nullptr, *emitter = nullptr, *ribbon = nullptr;
};

TEST_F(LockedPopupTest, ReasonTableTexts) {
  ASSERT_EQ(editor->disabled_reasons.size, kDisabledReasonCount);
  // Looks rows up by id, not by position in kFixedReasons. The string's size counts the
  // terminating zero while length() does not: "Not in use." has 11 characters and a size of 12.
  for (const ExpectedReason &r : kFixedReasons) {
    EXPECT_STREQ(editor->disabled_reasons[r.id].message.c_str(), r.message) << r.id;
    EXPECT_EQ(editor->disabled_reasons[r.id].message.size, std::strlen(r.message) + 1) << r.id;
    EXPECT_STREQ(editor->disabled_reasons[r.id].key.c_str(), r.key) << r.id;
  }
  // Guards against a row being dropped from the list above. The 47 rows here and the five ids
  // checked next make up the 52 rows, ids 0 to 51. A new reason needs a place in one of the two
  // groups.
  EXPECT_EQ(std::size(kFixedReasons), 47u);
  // The rows the tables leave to the editor have some text, and the ribbon
  // rows' reasons name the switch that makes them available.
  for (uint32_t id : {40u, 46u, 47u, 48u, 49u}) EXPECT_GT(editor->disabled_reasons[id].message.length(), 10u) << id;
  EXPECT_STREQ(editor->disabled_reasons[46].key.c_str(), "r_path_morph");
  EXPECT_STREQ(editor->disabled_reasons[47].key.c_str(), "r_noise_enable");
  EXPECT_STREQ(editor->disabled_reasons[48].key.c_str(), "r_lag_enable");
  // Row 21 keeps its trailing blank.
  EXPECT_EQ(Reason(21).back(), ' ');
  // Every reason a table element uses exists; building again keeps 52 rows.
  for (const PropertyGroup &g : editor->property_groups) {
    // reason_id is used as an index into the table, so a value equal to the count would already
    // read past its end.
    EXPECT_LT(g.reason_id, kDisabledReasonCount);
    for (const PropertySection &s : g.sections) EXPECT_LT(s.reason_id, kDisabledReasonCount);
  }
  // The build has to replace the rows and not append to them; appending would leave 104.
  BuildDisabledReasons(*editor);
  EXPECT_EQ(editor->disabled_reasons.size, kDisabledReasonCount);
}

// A key that isn't in the index is dropped before anything visible happens: no focus, no notice,
// no target. That differs from a refusal, where the key is known, the window is focused and a
// notice explains why.
TEST_F(LockedPopupTest, UnknownKeyDoesNothing) {
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "not_a_property"));
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "close_path_graphs")) << "layout rows are not in the index";
  EXPECT_TRUE(g_focused.empty());
  EXPECT_TRUE(editor->notifications.list.empty());
  EXPECT_FALSE(TargetSet());
}

// Walks the three levels a property has to pass, from the outside in: group, section, row. The
// first one that fails supplies the reason. Note that the notice texts use other words than the
// types: a failing PropertyGroup is announced as a "section" and a failing PropertySection as a
// "group".
TEST_F(LockedPopupTest, FailingGroupSectionAndRowEachSayWhy) {
  // No effect: the effect groups refuse with reason 1.
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "global_life"));
  // Stops the test here if no notice was raised, since the following lines dereference the
  // pointer.
  ASSERT_NE(LastNotice(), nullptr);
  EXPECT_EQ(LastNotice()->title, "Unable to Open Property");
  EXPECT_EQ(LastNotice()->message, "Cannot open the section containing that property because " + Reason(1));
  EXPECT_STREQ(LastNotice()->icon, "\xEF\x88\x86");  // U+F206
  EXPECT_EQ(g_focused, std::vector<std::string>{"Properties"}) << "focused even when refused";
  EXPECT_FALSE(TargetSet());

  // A section that fails inside a group that passes.
  SelectEffect(effect);
  // This is the section that holds global_amount. It is a reference into the live table, so the
  // changes below affect the editor directly and have to be undone before the row checks further
  // down.
  PropertySection &multipliers = editor->property_groups[1].sections[2];
  const PropertyAvailabilityTest kept = multipliers.is_available;
  multipliers.is_available = [](Editor *, emb_effect_descriptor *, emb_effect_descriptor *, emb_emitter_path *) {
    return false;
  };
  // A reason other than the 0 put back below, so the notice can be traced to this section and not
  // to a default.
  multipliers.reason_id = 4;
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "global_amount"));
  EXPECT_EQ(LastNotice()->message, "Cannot open the group containing that property because " + Reason(4));
  multipliers.is_available = kept;
  multipliers.reason_id = 0;

  // A row: a Point emitter has no area; the notice links the emission type.
  SelectEmitter(effect, emitter);
  // Group and section pass for a selected emitter, so the refusal comes from the row. Rows 17 and
  // 18 have the same text, so the comparison with Reason(17) would hold for either of them.
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "area_size"));
  EXPECT_EQ(LastNotice()->message, "Cannot highlight the property because " + Reason(17));
  // The reason's key is looked up like any other property key, and the notice carries the location
  // found. Row 17 has the key "emission_type", which sits in section 0, row 0 of its group.
  EXPECT_TRUE(LastNotice()->has_related_property);
  const PropertyLocation *emission_type = FindPropertyLocation(*editor, "emission_type");
  EXPECT_EQ(LastNotice()->related_property.group, emission_type->group);
  EXPECT_EQ(LastNotice()->related_property.section, 0u);
  EXPECT_EQ(LastNotice()->related_property.row, 0u);
  // With a message the caller wants to apply a change.
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "grid_points", -1, nullptr, "Set the grid"));
  // The extra message changes the wording of a row refusal from "highlight the property" to "make
  // changes to the property"; the reason after it is picked in the same way.
  EXPECT_EQ(LastNotice()->message, "Cannot make changes to the property because " + Reason(10));
  EXPECT_FALSE(LastNotice()->has_related_property) << "\"Grid Emission\" names no row";
  // Four refusals have gone by, and none of them may leave a half-filled target behind.
  EXPECT_FALSE(TargetSet());
}

// On success the location found in the index is copied into property_target together with the key
// hash and the caller's message. Opening another property must overwrite the whole target and not
// merge into it.
TEST_F(LockedPopupTest, OpeningCopiesTheLocation) {
  SelectEmitter(effect, emitter);
  ASSERT_TRUE(ShowPropertyLockedPopup(*editor, "base_size", -1, nullptr, "Make the particles bigger"));
  const PropertyLocation *location = FindPropertyLocation(*editor, "base_size");
  EXPECT_EQ(editor->property_target.group, location->group);
  EXPECT_EQ(editor->property_target.section_id, location->section_id);
  EXPECT_EQ(editor->property_target.row, location->row);
  EXPECT_EQ(editor->property_target.key_hash, Xxh("base_size"));
  EXPECT_STREQ(editor->property_target.message.c_str(), "Make the particles bigger");
  // An ordinary property names no force setting. A leftover hash here would make the target point
  // into a force.
  EXPECT_EQ(editor->property_target.force_key_hash, 0u);
  EXPECT_TRUE(editor->notifications.list.empty());
  // Effect rows open while an emitter is selected too.
  EXPECT_TRUE(ShowPropertyLockedPopup(*editor, "global_life"));
  EXPECT_EQ(editor->property_target.group, 1u);
  // The second call passes no message, so the text stored by the first one has to be gone.
  EXPECT_EQ(editor->property_target.message.length(), 0u);
}

// Emitters and ribbons each have path groups that stay closed until the selected descriptor has a
// path, with reason 3 for an emitter and 5 for a ribbon. The emission type is set beforehand so
// that AddPath is the one change between refusal and success.
TEST_F(LockedPopupTest, PathGroupsNeedAPath) {
  Spawn(emitter)->emission_type = embEmissionType_path;
  SelectEmitter(effect, emitter);
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "path_offset"));
  EXPECT_EQ(LastNotice()->message, "Cannot open the section containing that property because " + Reason(3));
  AddPath(emitter);
  EXPECT_TRUE(ShowPropertyLockedPopup(*editor, "path_offset"));

  // The emitter's path from above must not count for the ribbon: availability depends on the
  // selected descriptor.
  SelectEmitter(effect, ribbon);
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "r_path_offset"));
  EXPECT_EQ(LastNotice()->message, "Cannot open the section containing that property because " + Reason(5));
  // Emitter groups stay closed to a ribbon.
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "emission_type"));
  EXPECT_EQ(LastNotice()->message, "Cannot open the section containing that property because " + Reason(2));
  // An ordinary ribbon row opens although the ribbon still has no path, so the refusal above
  // belongs to the path group and not to ribbons in general.
  EXPECT_TRUE(ShowPropertyLockedPopup(*editor, "r_segment_count"));
}

// With nothing selected, global_life and global_amount fail at the same group and get the same
// text from reason 1. The second one still adds a notice, so repeats have to be recognised by
// property and not by message.
TEST_F(LockedPopupTest, ASecondRefusalWhileListedAddsNoNotice) {
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "global_life"));
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "global_life"));
  EXPECT_EQ(editor->notifications.list.size(), 1u);
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "global_amount"));
  EXPECT_EQ(editor->notifications.list.size(), 2u) << "another property gets its own notice";
  editor->notifications.list.clear();
  EXPECT_FALSE(ShowPropertyLockedPopup(*editor, "global_life"));
  EXPECT_EQ(editor->notifications.list.size(), 1u) << "once gone, it may be raised again";
}

// A link has the form emitter_forces:<force index>:<setting key>. The row opens whenever the link
// is well formed and the selection allows it; the force setting is added to the target just when
// that force exists and has the setting. A force_key_hash of 0 means the row alone was opened.
TEST_F(LockedPopupTest, ForceLinksNameTheForceSettingWhenItApplies) {
  SelectEmitter(effect, emitter);
  AddForce(emitter, embForceKind_wind);
  AddForce(emitter, embForceKind_noise);
  const uint32_t third = AddForce(emitter, embForceKind_vortex);
  // Force indices start at 0, so the third force is number 2 in the links below.
  ASSERT_EQ(third, 2u);

  ASSERT_TRUE(OpenForceSettingLink(*editor, "emitter_forces:2:force_axis"));
  EXPECT_EQ(editor->property_target.key_hash, Xxh("emitter_forces"));
  EXPECT_EQ(editor->property_target.force_index, 2u);
  EXPECT_EQ(editor->property_target.force_key_hash, Xxh("force_axis"));

  // The axis does not apply to Wind: the row opens without a force.
  ASSERT_TRUE(OpenForceSettingLink(*editor, "emitter_forces:0:force_axis"));
  EXPECT_EQ(editor->property_target.key_hash, Xxh("emitter_forces"));
  // The same setting that worked for the Vortex at index 2 is dropped for the Wind at index 0, and
  // the index goes back to 0 with it.
  EXPECT_EQ(editor->property_target.force_index, 0u);
  EXPECT_EQ(editor->property_target.force_key_hash, 0u);

  // Past the emitter's forces, or a negative number: no force either.
  ASSERT_TRUE(OpenForceSettingLink(*editor, "emitter_forces:7:force_radius"));
  EXPECT_EQ(editor->property_target.force_key_hash, 0u);
  // The number may have a leading blank and a minus sign and still count as a number, so this is a
  // valid link to a force that doesn't exist. Contrast "x", which makes the link malformed in the
  // next test.
  ASSERT_TRUE(OpenForceSettingLink(*editor, "emitter_forces: -1:force_strength"));
  EXPECT_EQ(editor->property_target.force_key_hash, 0u);
  // Twenty nines don't fit in 64 bits. The value must not wrap around to an index that happens to
  // exist.
  ASSERT_TRUE(OpenForceSettingLink(*editor, "emitter_forces:99999999999999999999:force_strength"));
  EXPECT_EQ(editor->property_target.force_key_hash, 0u);
  // A good link after several bad ones gets its force again, so nothing of the earlier failures
  // sticks.
  ASSERT_TRUE(OpenForceSettingLink(*editor, "emitter_forces:1:force_strength"));
  EXPECT_EQ(editor->property_target.force_index, 1u);
  EXPECT_EQ(editor->property_target.force_key_hash, Xxh("force_strength"));

  // A ribbon has no forces panel: the link is handled and refused.
  SelectEmitter(effect, ribbon);
  const size_t notices = editor->notifications.list.size();
  // The return value tells whether the text was a force link, not whether the property opened.
  // Here it is true although the row is refused and a notice is added.
  EXPECT_TRUE(OpenForceSettingLink(*editor, "emitter_forces:0:force_strength"));
  EXPECT_EQ(editor->notifications.list.size(), notices + 1);
}

// False means "not a force link", with no focus and no target, so the caller can treat the text as
// something else. An unknown setting name belongs here, unlike a known setting that the force
// lacks.
TEST_F(LockedPopupTest, MalformedForceLinksAreNotForceLinks) {
  SelectEmitter(effect, emitter);
  // The list covers missing parts, an index that isn't a number, a lost colon, a setting name with
  // a stray character, a surplus fourth part, wrong case, a wrong row key and a plain property
  // key.
  for (const char *link :
       {"emitter_forces", "emitter_forces:", "emitter_forces::force_axis", "emitter_forces:x:force_axis",
        "emitter_forces:2force_axis", "emitter_forces:2", "emitter_forces:2:", "emitter_forces:2:force_axis_",
        "emitter_forces:2:force_axis:3", "Emitter_forces:2:force_axis", "emitter_force:2:force_axis", "base_size"}) {
    EXPECT_FALSE(OpenForceSettingLink(*editor, link)) << link;
  }
  EXPECT_FALSE(OpenForceSettingLink(*editor, nullptr));
  EXPECT_FALSE(TargetSet());
  EXPECT_TRUE(g_focused.empty());
}

// Checks which warning applies to a force when the effect uses its own spawn locations. Forces
// with a position (Attract, Vortex, Shockwave, and Noise once it has both a radius and a graph)
// are judged by where that position lies, while Wind is judged by whether its direction turns.
TEST_F(LockedPopupTest, ForceSpawnLocationNotes) {
  struct Case {
    const char *name;
    uint32_t kind, space;
    float radius;
    bool graph;
    uint32_t emission_type;
    bool relative;
    uint32_t notes;
  };
  // Spelled out as the plain numbers stored in emb_force::space. Any other value is handled as
  // world, which the case with space 7 checks.
  const uint32_t world = 0, effect_space = 1, emitter_space = 2;
  const Case cases[] = {
      {"attract, effect space, spawned", embForceKind_attract, effect_space, 1, false, embEmissionType_other_emitter,
       false, kForceNoteNoSpawnLocation},
      {"vortex, world, spawned", embForceKind_vortex, world, 1, false, embEmissionType_spawn_on_ribbon, false, 0},
      {"shockwave, world, relative", embForceKind_shockwave, world, 1, false, embEmissionType_area, true,
       kForceNoteRelativeWorldOrigin},
      {"shockwave, emitter space, relative", embForceKind_shockwave, emitter_space, 1, false, embEmissionType_area,
       true, 0},
      {"noise with radius and profile, world, relative", embForceKind_noise, world, 2, true, embEmissionType_point,
       true, kForceNoteRelativeWorldOrigin},
      {"noise without radius", embForceKind_noise, world, 0, true, embEmissionType_point, true, 0},
      {"noise without profile", embForceKind_noise, effect_space, 2, false, embEmissionType_other_emitter, false, 0},
      {"wind, world, relative", embForceKind_wind, world, 0, false, embEmissionType_point, true, kForceNoteTurnedWind},
      {"wind, world, not relative", embForceKind_wind, world, 0, false, embEmissionType_point, false, 0},
      {"wind, effect space, not relative", embForceKind_wind, effect_space, 0, false, embEmissionType_point, false,
       kForceNoteUnturnedWind},
      {"wind, effect space, spawned", embForceKind_wind, effect_space, 0, false, embEmissionType_other_emitter, false,
       0},
      {"space 7 counts as world", embForceKind_attract, 7, 1, false, embEmissionType_area, true,
       kForceNoteRelativeWorldOrigin},
  };
  // Without this flag the function returns 0 whatever the force is, so the cases would prove
  // nothing.
  effect->effect_flags |= embEffectFlag_user_spawn_locations;
  for (const Case &c : cases) {
    emb_force force = {};
    force.kind = c.kind;
    force.space = c.space;
    force.radius = c.radius;
    // Index 0 is a valid graph set, so a zeroed force counts as having one. "No graph" has to be
    // written as EMB_NO_INDEX.
    force.graph_set = c.graph ? 0 : EMB_NO_INDEX;
    Spawn(emitter)->emission_type = c.emission_type;
    // The emitter is reused for all cases, so the flags are assigned outright and nothing carries
    // over from the case before.
    emitter->property_flags = c.relative ? uint32_t(embPropertyFlag_relative_position) : 0u;
    EXPECT_EQ(ForceSpawnLocationNotes(emitter, &force), c.notes) << c.name;
  }
  // A Line emitter that traverses its edge or follows its path counts as relative.
  emb_force wind = {};
  // The zeroed force has space 0, which is world. With the property flags cleared below, a
  // TurnedWind note can come just from the emitter flags.
  wind.kind = embForceKind_wind;
  emitter->property_flags = 0;
  Spawn(emitter)->emission_type = embEmissionType_line;
  emitter->emitter_flags = embEmitterFlag_edge_traversal;
  EXPECT_EQ(ForceSpawnLocationNotes(emitter, &wind), kForceNoteTurnedWind);
  emitter->emitter_flags = embEmitterFlag_use_path_as_trajectory;
  EXPECT_EQ(ForceSpawnLocationNotes(emitter, &wind), kForceNoteTurnedWind);
  Spawn(emitter)->emission_type = embEmissionType_area;
  EXPECT_EQ(ForceSpawnLocationNotes(emitter, &wind), 0u) << "those settings mean nothing on an Area emitter";
  // Without user spawn locations there are no notes.
  effect->effect_flags &= ~embEffectFlag_user_spawn_locations;
  // Makes the emitter relative again, so the cleared effect flag is what keeps the result at 0.
  emitter->property_flags = embPropertyFlag_relative_position;
  EXPECT_EQ(ForceSpawnLocationNotes(emitter, &wind), 0u);
  EXPECT_EQ(ForceSpawnLocationNotes(nullptr, &wind), 0u);
}

// The groups of a frame share one queue, and whichever flush runs first must record its events and
// empty it. The variants differ in the owner they pass on: FlushEffectGraphEdits names the effect,
// FlushGraphEdits the selected emitter, and FlushPathGraphEdits also refreshes ribbon paths.
TEST_F(LockedPopupTest, GroupEndFlushesRecordAndEmptyTheQueue) {
  editor->property_hooks.record_graph_edit = RecordEdit;
  editor->property_hooks.refresh_selected_ribbon_paths = RefreshRibbonPaths;
  emb_vector<GraphEditEvent> queue = {};
  auto queue_edits = [&](std::initializer_list<uint32_t> actions) {
    for (uint32_t action : actions) {
      GraphEditEvent event = {};
      event.action = action;
      // push_back returns null when it can't store the event. A failing ASSERT leaves this lambda
      // and not the whole test.
      ASSERT_NE(queue.push_back(event), nullptr);
    }
  };

  // An empty list records nothing.
  PropertyRect rect = FlushGraphEdits(nullptr, editor.get(), effect, emitter, &queue);
  EXPECT_TRUE(g_recorded.empty());
  // With no draw list and no events the flush still returns a rectangle, and it is empty.
  EXPECT_EQ(rect.max_x, 0.0f);
  FlushGraphEdits(nullptr, editor.get(), effect, emitter, nullptr);

  queue_edits({74, 103});
  FlushEffectGraphEdits(nullptr, editor.get(), effect, emitter, &queue);
  ASSERT_EQ(g_recorded.size(), 2u);
  EXPECT_EQ(g_recorded[0].owner, effect);
  EXPECT_EQ(g_recorded[0].action, 74u);
  EXPECT_EQ(g_recorded[1].action, 103u);
  EXPECT_EQ(queue.size, 0u);
  // A later group of the frame records nothing again.
  FlushGraphEdits(nullptr, editor.get(), effect, emitter, &queue);
  EXPECT_EQ(g_recorded.size(), 2u);

  g_recorded.clear();
  queue_edits({122});
  FlushGraphEdits(nullptr, editor.get(), effect, emitter, &queue);
  ASSERT_EQ(g_recorded.size(), 1u);
  EXPECT_EQ(g_recorded[0].owner, emitter);

  // The path flush refreshes a ribbon's path before each of its events, and
  // only for a ribbon that has a path.
  g_recorded.clear();
  queue_edits({74});
  FlushPathGraphEdits(nullptr, editor.get(), effect, ribbon, &queue);
  EXPECT_TRUE(g_ribbon_refreshes.empty());
  AddPath(ribbon);
  g_recorded.clear();
  // Earlier flushes have advanced the counter, so it restarts here to make the positions below
  // begin at 0.
  g_calls = 0;
  queue_edits({74, 75});
  FlushPathGraphEdits(nullptr, editor.get(), effect, ribbon, &queue);
  ASSERT_EQ(g_recorded.size(), 2u);
  // The refresh comes before its own edit, giving refresh 0, edit 1, refresh 2, edit 3. Refreshing
  // once for the whole queue would give 0 alone, with the edits at 1 and 2.
  EXPECT_EQ(g_ribbon_refreshes, (std::vector<int>{0, 2}));
  EXPECT_EQ(g_recorded[0].order, 1);
  EXPECT_EQ(g_recorded[1].order, 3);
  // The test owns the queue's memory; emptying the queue in a flush does not replace this call.
  queue.free();
}

// The copy must carry over plain fields and nodes while having a node buffer of its own. The
// values 0.75 and 2.5 are exact in binary, so they can be compared with EXPECT_EQ.
TEST_F(LockedPopupTest, DuplicatedPathIsAnEqualCopyAtANewIndex) {
  EXPECT_EQ(DuplicateEmitterPath(ribbon), -1) << "no path, nothing made";
  const uint32_t paths = library->emitter_paths.size;
  // This pointer is read again after the copy has been added to emitter_paths, so the test relies
  // on existing entries staying where they are when the list grows.
  emb_emitter_path *path = AddPath(ribbon);
  ASSERT_NE(path, nullptr);
  path->rotation_range = 0.75f;
  path->extrusion_type = 1;
  path->nodes.data[3].x = 2.5f;
  const uint32_t nodes = path->nodes.size;
  const int32_t copy_index = DuplicateEmitterPath(ribbon);
  // Must hold before the cast below: -1 would turn into 4294967295 and be used as an index.
  ASSERT_GE(copy_index, 0);
  EXPECT_NE(uint32_t(copy_index), ribbon->core.path_index);
  // One entry from AddPath and one from the copy.
  EXPECT_EQ(library->emitter_paths.size, paths + 2);
  const emb_emitter_path *copy = library->emitter_paths.at(uint32_t(copy_index));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->rotation_range, 0.75f);
  EXPECT_EQ(copy->extrusion_type, 1);
  ASSERT_EQ(copy->nodes.size, nodes);
  EXPECT_EQ(copy->nodes.data[3].x, 2.5f);
  // A shared buffer would let an edit of one path change the other.
  EXPECT_NE(copy->nodes.data, path->nodes.data);
  EXPECT_EQ(ribbon->core.morph_path_index, EMB_NO_INDEX) << "the caller stores the index";
}

namespace {
// Names of the hooks in the order they ran, so a test can compare the whole sequence at once.
std::vector<std::string> g_refresh_steps;
}  // namespace

// The texture is rebuilt before the library data is uploaded. An emitter stops there; a ribbon
// goes on with its paths, if it has one, and then its lookup data.
TEST_F(LockedPopupTest, ColourRampRefreshAfterABlendGraphEdit) {
  editor->property_hooks.rebuild_image_texture = [](Editor *) { g_refresh_steps.push_back("texture"); };
  editor->property_hooks.upload_library_gpu_data = [](Editor *, emb_effect_library *) {
    g_refresh_steps.push_back("upload");
  };
  editor->property_hooks.refresh_selected_ribbon_paths = [](Editor *) { g_refresh_steps.push_back("paths"); };
  editor->property_hooks.mark_lookup_data_changed = [](Editor *) { g_refresh_steps.push_back("lookup"); };

  emb_graph_set *set = emb__get_descriptor_graph_set(emitter);
  ASSERT_NE(set, nullptr);
  emb_graph *blend = &set->graphs[embEmitterGraph_overtime_blendfactor];
  // Taken before the refresh. The check below asks just that the version differs, not by how much.
  const int32_t version = library->color_ramp_version;
  RefreshColorRampAfterGraphEdit(*editor, emitter, blend);
  EXPECT_EQ(g_refresh_steps, (std::vector<std::string>{"texture", "upload"}));
  EXPECT_NE(set->color_ramp_id & 0x80000000, 0) << "the emitter owns a ramp row";
  EXPECT_NE(library->color_ramp_version, version);

  // A ribbon also refreshes its paths when it has one, and its lookup data.
  g_refresh_steps.clear();
  RefreshColorRampAfterGraphEdit(*editor, ribbon, nullptr);
  EXPECT_EQ(g_refresh_steps, (std::vector<std::string>{"texture", "upload", "lookup"}));
  AddPath(ribbon);
  g_refresh_steps.clear();
  RefreshColorRampAfterGraphEdit(*editor, ribbon, nullptr);
  EXPECT_EQ(g_refresh_steps, (std::vector<std::string>{"texture", "upload", "paths", "lookup"}));
  g_refresh_steps.clear();
  // Without a descriptor there is nothing to refresh, so no hook may run even though a graph is
  // given.
  RefreshColorRampAfterGraphEdit(*editor, nullptr, blend);
  EXPECT_TRUE(g_refresh_steps.empty());
}
