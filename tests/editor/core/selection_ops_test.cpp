// Selection operations over a small library indexed for editing: what
// selecting an effect or emitter leaves selected, playing and placed; the
// tree's cursor keys and their repeat; Left and Right on tree nodes; solo
// playback. The preview stage is a recording fake.
#include "runtime/library/clone_fixture.h"

#include <vector>

#include "core/selection_ops.h"
#include "imgui.h"
#include "library/editing_internal.h"
#include "library/properties_internal.h"

namespace {

using namespace emb_editor;
using namespace emb_editor::core;

// Runs the selection operations against a library of two effects and a folder, with the preview
// replaced by a struct that counts and stores the calls it receives. The fixture builds the
// library, indexes it, and hands the operations pointers to the selection, history, cameras,
// registry and this fake. A test then selects directly or feeds in key states, and reads the
// result from the selection, the operations and the fake. Indexing has to follow the building,
// since an effect added afterwards has no id and is refused.
struct FakeStage {
  int clears = 0, adds = 0, graph_clears = 0, restarts = 0;
  // Returned for every added effect without counting up, so a test can recognise 7 as the handle
  // that came from the stage.
  int32_t next_handle = 7;
  bool graph_open = false;
  float age = 0;
  // Starts at -1 so that a restart recorded at age 0 can be told from no restart at all.
  float restart_age = -1;
  bool restart_reseed = false;
  float placed[3] = {};
  // Handed out by address: flags set through that pointer land here, where a test can read them.
  uint32_t profile_flags = 0;
  std::vector<emb_effect_descriptor *> refreshed;

  // Turns the context pointer back into the fake. The operations are plain function pointers made
  // from lambdas without captures, so this pointer is their one way to reach the counters.
  static FakeStage &Of(void *c) { return *static_cast<FakeStage *>(c); }
  static constexpr SelectionSeamOps kOps = {
      .clear_stage = [](void *c) { ++Of(c).clears; },
      .add_effect = [](void *c, emb_effect_descriptor *) -> int32_t {
        ++Of(c).adds;
        return Of(c).next_handle;
      },
      .place_effect = [](void *c, int32_t, const float *p) { std::copy(p, p + 3, Of(c).placed); },
      .effect_age_ms = [](void *c, int32_t) { return Of(c).age; },
      .refresh_emitter = [](void *c, emb_effect_descriptor *d) { Of(c).refreshed.push_back(d); },
      .restart_preview =
          [](void *c, float start, bool reseed) {
            ++Of(c).restarts;
            Of(c).restart_age = start;
            Of(c).restart_reseed = reseed;
          },
      .graph_open = [](void *c) { return Of(c).graph_open; },
      .clear_graph_selection = [](void *c) { ++Of(c).graph_clears; },
      .active_profile_flags = [](void *c, emb_effect_descriptor *) { return &Of(c).profile_flags; },
  };
  // Holds the address of this very object, so a copied FakeStage would still report to the first
  // one. Keep the fake in place once its seam is handed out.
  SelectionSeam seam{&kOps, this};
};

class SelectionOpsTest : public CloneFixture {
 protected:
  void SetUp() override {
    CloneFixture::SetUp();
    fire = NewEffect(library, "Fire");
    spark = NewEmitter(fire, "Spark");
    trail = NewRibbon(fire, "Trail");
    smoke = NewEmitter(fire, "Smoke");
    water = NewEffect(library, "Water");
    folder = Make(embDescriptorType_folder, "Folder");
    // The library returns the descriptor to use from here on, so the pointer made before is
    // replaced.
    folder = emb__add_library_effect(library, folder);
    // Gives the items the ids and edit records that selecting and the tree keys look up. Anything
    // added after this line has neither.
    IndexLibraryForEditing(history, library);
    selection.registry = &registry;
    orzo_CreateCamera(&cameras.preview);
    ops.selection = &selection;
    ops.history = &history;
    ops.cameras = &cameras;
    ops.seam = &stage.seam;
    ops.registry = &registry;
    // The tree's rows from top to bottom. The cursor is an index into this list: 0 is Fire, 2 is
    // Trail, 5 is the folder.
    ops.visible_items = {fire, spark, trail, smoke, water, folder};
  }
  void TearDown() override {
    // The edit records belong to library items, so they are cleared while the library still
    // exists.
    ClearEditRecords(history, library);
    CloneFixture::TearDown();
  }
  static bool Enabled(const emb_effect_descriptor *d) { return d->property_flags & embPropertyFlag_enabled; }
  static bool IsolatedOut(const emb_effect_descriptor *d) { return d->property_flags & embPropertyFlag_isolated_out; }
  void SetEmission(emb_effect_descriptor *d, uint32_t type) { emb__get_spawn_controls(d)->emission_type = type; }

  HistoryState history;
  DescriptorRegistry registry;
  Selection selection;
  EditorCameras cameras;
  FakeStage stage;
  SelectionOps ops;
  emb_effect_descriptor *fire = nullptr, *spark = nullptr, *trail = nullptr, *smoke = nullptr, *water = nullptr,
                        *folder = nullptr;
};

TEST_F(SelectionOpsTest, SelectingAnEffectRunsItAloneAndRecordsItsFirstRevision) {
  // Puts real numbers in the path selection first, so the -1 below shows that selecting an effect
  // cleared it.
  selection.SetSelectedPaths(2, 3);
  ASSERT_TRUE(ops.SelectEffect(fire));
  EXPECT_TRUE(selection.HasCurrentEffect());
  EXPECT_EQ(selection.GetCurrentEffect(), fire);
  EXPECT_FALSE(selection.HasSelectedEmitter());
  EXPECT_EQ(selection.main_path, -1);
  EXPECT_EQ(ops.preview_handle, 7);
  EXPECT_EQ(stage.adds, 1);
  EXPECT_GE(stage.clears, 1);
  // The effect itself and its three children.
  EXPECT_EQ(ops.descriptor_count, 4u);
  EXPECT_EQ(ops.current_effect_name, "Fire");
  EXPECT_EQ(ops.camera_settings_index, fire->preview_camera);
  EXPECT_EQ(FindEditRecord(history, fire)->history.size(), 1u);
  for (auto *d : {spark, trail, smoke}) EXPECT_TRUE(Enabled(d));
}

TEST_F(SelectionOpsTest, EffectWithoutAnIdChangesNothing) {
  ASSERT_TRUE(ops.SelectEffect(fire));
  // Created after the fixture indexed the library. The refusal comes before the stage is touched,
  // so the add count stays at 1.
  emb_effect_descriptor *loose = NewEffect(library, "Loose");  // never indexed
  EXPECT_FALSE(ops.SelectEffect(loose));
  EXPECT_EQ(selection.GetCurrentEffect(), fire);
  EXPECT_EQ(stage.adds, 1);
}

TEST_F(SelectionOpsTest, OtherEffectClosesTheOpenGraphAndReselectingKeepsThePlace) {
  stage.graph_open = true;
  ASSERT_TRUE(ops.SelectEffect(fire));
  // The graph is open, but no other effect was selected before, so there is nothing to close it
  // for.
  EXPECT_EQ(stage.graph_clears, 0);
  const float placed[3] = {ops.effect_position[0], ops.effect_position[1], ops.effect_position[2]};
  // Reselecting must keep this offset and also pass it to the stage. A position worked out again
  // from the camera would lose the move.
  ops.effect_position[0] = placed[0] + 4;  // the user moved it
  ASSERT_TRUE(ops.SelectEffect(fire));
  EXPECT_EQ(stage.graph_clears, 0);
  EXPECT_FLOAT_EQ(ops.effect_position[0], placed[0] + 4);
  EXPECT_FLOAT_EQ(stage.placed[0], placed[0] + 4);
  ASSERT_TRUE(ops.SelectEffect(water));
  EXPECT_EQ(stage.graph_clears, 1);
}

TEST_F(SelectionOpsTest, NewEffectStandsInFrontOfTheStoredCamera) {
  emb_preview_camera_settings &c = library->preview_cameras.data[fire->preview_camera];
  c.position_x = 0, c.position_y = 3, c.position_z = 0;
  // The pitch is a quarter turn down. From height 3 the floor at 0 is 3 units away, less than the
  // offset of 5, so the effect stands on the floor; using the full offset would put it at -2.
  c.pitch = -1.5707963f, c.yaw = 0, c.floor_height = 0, c.view_mode = 1, c.effect_z_offset = 5;
  c.isometric = 0;
  ASSERT_TRUE(ops.SelectEffect(fire));
  // Looking straight down from 3 units up: the floor is nearer than the offset.
  EXPECT_NEAR(ops.effect_position[1], 0.0f, 1e-3f);
  EXPECT_NEAR(cameras.preview.position.y, 3.0f, 1e-6f);
  EXPECT_NEAR(cameras.effect_ray.y, -1.0f, 1e-3f);
}

TEST_F(SelectionOpsTest, FreedCurrentEffectIsFoundStaleWithoutReadingIt) {
  ASSERT_TRUE(ops.SelectEffect(water));
  // The memory is still there in this test, so the null answers below come from the registry entry
  // being gone and not from the descriptor's contents.
  registry.Remove(water);  // what deleting it does before the memory goes
  EXPECT_FALSE(selection.HasCurrentEffect());
  EXPECT_EQ(selection.GetCurrentEffect(), nullptr);
}

// One row for each way the path choice can go: a particle emitter with emission type 0 or 6, or a
// ribbon, which selects its paths whatever its emission type.
struct PathCase {
  uint32_t emission;
  bool ribbon;
  bool selects_path;
};

TEST_F(SelectionOpsTest, PathsFollowTheEmitterKind) {
  const PathCase cases[] = {{0, false, false}, {6, false, true}, {0, true, true}};
  for (const PathCase &c : cases) {
    emb_effect_descriptor *item = c.ribbon ? trail : spark;
    if (!c.ribbon) SetEmission(spark, c.emission);
    ops.SelectEmitter(item, fire);
    SCOPED_TRACE(testing::Message() << "emission " << c.emission << " ribbon " << c.ribbon);
    if (c.selects_path) {
      // The indices are compared as signed numbers because the selection uses -1 for no path.
      EXPECT_EQ(selection.main_path, int32_t(item->core.path_index));
      EXPECT_EQ(selection.morph_path, int32_t(item->core.morph_path_index));
    } else {
      EXPECT_EQ(selection.main_path, -1);
      EXPECT_EQ(selection.morph_path, -1);
    }
  }
}

TEST_F(SelectionOpsTest, SelectingAnEmitterSelectsItsEffectAndRestartsThePreview) {
  ops.SelectEmitter(trail, fire);
  EXPECT_EQ(selection.GetCurrentEffect(), fire);
  EXPECT_TRUE(selection.HasSelectedRibbon());
  EXPECT_FALSE(selection.HasSelectedEmitter());
  EXPECT_EQ(selection.GetSelectedItem(), trail);
  EXPECT_EQ(selection.selected_emitter_record, FindEditRecord(history, trail));
  EXPECT_EQ(ops.selected_item_name, "Trail");
  EXPECT_EQ(stage.restarts, 1);
  EXPECT_FALSE(stage.restart_reseed);
  // Masking and comparing with the whole constant requires every one of its bits, where a plain
  // non-zero test would accept a single one.
  EXPECT_EQ(stage.profile_flags & kProfileNeedsRecording, kProfileNeedsRecording);

  // A particle emitter takes the ribbon's place, so at most one of the two kinds is selected.
  ops.SelectEmitter(spark, fire);
  EXPECT_TRUE(selection.HasSelectedEmitter());
  EXPECT_EQ(selection.GetSelectedRibbon(), nullptr);
}

// The restart goes one period back from the reached age: 250 - 10 = 240. At age 0 it is held at 0
// and does not become -10.
TEST_F(SelectionOpsTest, ResimulationRestartsJustBeforeTheReachedAge) {
  ops.resimulate_on_edit = 1;
  ops.period_ms = 10;
  stage.age = 250;
  ops.SelectEmitter(spark, fire);
  EXPECT_TRUE(stage.restart_reseed);
  EXPECT_FLOAT_EQ(stage.restart_age, 240);
  stage.age = 0;
  ops.SelectEmitter(spark, fire);
  EXPECT_FLOAT_EQ(stage.restart_age, 0);
}

TEST_F(SelectionOpsTest, OnlyPlaySelectedLeavesTheEmitterAloneEnabled) {
  ops.only_play_selected = 1;
  ops.SelectEmitter(smoke, fire);
  EXPECT_TRUE(Enabled(smoke));
  EXPECT_FALSE(Enabled(spark));
  EXPECT_FALSE(Enabled(trail));
  ops.only_play_selected = 0;
  // Selecting the same emitter again with the option off must bring back the siblings that the
  // first call disabled.
  ops.SelectEmitter(smoke, fire);
  for (auto *d : {spark, trail, smoke}) EXPECT_TRUE(Enabled(d));
}

TEST_F(SelectionOpsTest, SoloIsolatesTheSelectedEmitterAndPushesEveryParticleEmitter) {
  ops.solo = 1;
  ops.SelectEmitter(spark, fire);
  EXPECT_FALSE(IsolatedOut(spark));
  EXPECT_TRUE(IsolatedOut(trail));
  EXPECT_TRUE(IsolatedOut(smoke));
  // Selecting may already have pushed emitters, so the list is emptied to keep just what
  // UpdateSoloEmitter sends.
  stage.refreshed.clear();
  ops.solo = 0;
  ops.UpdateSoloEmitter();
  for (auto *d : {spark, trail, smoke}) EXPECT_FALSE(IsolatedOut(d));
  // The ribbon loses its isolation flag too but is not pushed, and the two particle emitters come
  // in library order.
  EXPECT_EQ(stage.refreshed, (std::vector<emb_effect_descriptor *>{spark, smoke}));
}

TEST_F(SelectionOpsTest, SoloWithAStaleEmitterClearsItAndTheIsolation) {
  ops.solo = 1;
  ops.SelectEmitter(spark, fire);
  // Makes the selected emitter stale while solo is still on. With nothing left to isolate, the
  // update has to release the siblings, or they would stay silenced.
  registry.Remove(spark);
  ops.UpdateSoloEmitter();
  EXPECT_EQ(selection.GetSelectedEmitter(), nullptr);
  EXPECT_EQ(selection.selected_emitter_record, nullptr);
  for (auto *d : {trail, smoke}) EXPECT_FALSE(IsolatedOut(d));
}

TEST_F(SelectionOpsTest, ListItemsSelectByKind) {
  // A cursor beyond the list is pulled back to the last row, here from 99 to 5, and the corrected
  // value is stored.
  ops.tree_cursor = 99;  // past the end: the last item
  ops.SelectListItem();
  EXPECT_EQ(ops.tree_cursor, 5);
  EXPECT_EQ(selection.GetSelectedItem(), folder);
  EXPECT_EQ(selection.GetCurrentEffect(), nullptr);
  EXPECT_EQ(ops.scroll_to_selection, 1);

  ops.tree_cursor = 2;
  ops.SelectListItem();
  EXPECT_EQ(selection.GetSelectedItem(), trail);
  EXPECT_EQ(selection.GetSelectedRibbon(), trail);

  ops.tree_cursor = 4;
  ops.SelectListItem();
  EXPECT_EQ(selection.GetSelectedItem(), water);
  EXPECT_EQ(selection.GetCurrentEffect(), water);
}

// Five moves happen at updates 0, 31, 37, 43 and 49. The first selects row 0, so the cursor ends
// on row 4.
TEST_F(SelectionOpsTest, HeldDownMovesAtOnceThenAfter31UpdatesThenEvery6) {
  TreeKeys down;
  down.down = true;
  std::vector<int> moves;
  for (int update = 0; update < 50; ++update) {
    // The first press selects row 0, where the cursor may already be. Counting no selection as -1
    // makes that step show up as a move.
    const int32_t before = selection.HasSelectedItem() ? ops.tree_cursor : -1;
    ops.HandleLibraryTreeKeys(down);
    if ((selection.HasSelectedItem() ? ops.tree_cursor : -1) != before) moves.push_back(update);
    // Advances the repeat timer once per pass, after the keys, so the loop index equals the number
    // of updates since the key went down.
    ops.repeat->Update();
  }
  ASSERT_EQ(moves.size(), 5u);
  EXPECT_EQ(moves[0], 0);
  EXPECT_EQ(moves[4], 49);
  EXPECT_EQ(ops.tree_cursor, 4);
  EXPECT_EQ(moves[1], 31);
  EXPECT_EQ(moves[2], 37);
  EXPECT_EQ(moves[3], 43);
  // Passing no keys is how a release is reported; it ends the hold, so the next press acts at
  // once.
  ops.HandleLibraryTreeKeys(TreeKeys{});
  EXPECT_FALSE(ops.repeat->key_held);
}

TEST(LibraryTreeKeys, ReadFromTheToolkit) {
  ImGuiContext *context = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // There is no renderer in this test. The flag tells ImGui that textures are handled by the
  // backend, so NewFrame does not insist on a font atlas built beforehand.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = ImVec2(320, 240);
  io.DeltaTime = 1.0f / 60.0f;
  io.AddKeyEvent(ImGuiKey_DownArrow, true);
  io.AddKeyEvent(ImGuiKey_UpArrow, true);
  io.AddKeyEvent(ImGuiKey_Escape, true);
  // Queued key events reach the key state here, so the keys are read between NewFrame and
  // EndFrame.
  ImGui::NewFrame();
  TreeKeys keys = ReadLibraryTreeKeys(true);
  ImGui::EndFrame();
  EXPECT_TRUE(keys.down);
  EXPECT_FALSE(keys.up);  // Down wins when both are held
  EXPECT_TRUE(keys.escape);
  EXPECT_FALSE(keys.left || keys.right);
  EXPECT_TRUE(keys.selected_node_open);
  // Up is never released, so letting go of Down is enough to uncover it in the second frame.
  io.AddKeyEvent(ImGuiKey_DownArrow, false);
  io.AddKeyEvent(ImGuiKey_Escape, false);
  io.AddKeyEvent(ImGuiKey_LeftArrow, true);
  ImGui::NewFrame();
  keys = ReadLibraryTreeKeys(false);
  ImGui::EndFrame();
  EXPECT_TRUE(keys.up);
  EXPECT_TRUE(keys.left);
  EXPECT_FALSE(keys.escape);
  ImGui::DestroyContext(context);
}

TEST_F(SelectionOpsTest, UpWithoutSelectionPicksTheLastAndStopsOnTheFirst) {
  TreeKeys up;
  up.up = true;
  ops.HandleLibraryTreeKeys(up);
  EXPECT_EQ(selection.GetSelectedItem(), folder);
  ops.tree_cursor = 0;
  ops.SelectListItem();
  // Releases the Up key from the first step. Without this the next call would count as a held key
  // waiting for its repeat, and the cursor would stay at 0 without testing the top of the list.
  ops.HandleLibraryTreeKeys(TreeKeys{});
  ops.HandleLibraryTreeKeys(up);
  EXPECT_EQ(ops.tree_cursor, 0);
  EXPECT_EQ(selection.GetSelectedItem(), fire);
}

TEST_F(SelectionOpsTest, LeftClosesTheRightNode) {
  TreeKeys left;
  left.left = true;
  auto closing = [&](emb_effect_descriptor *d) { return FindEditRecord(history, d)->tree_closing; };
  // Cleared by hand so that a 1 found later can be put down to the key.
  for (auto *d : {fire, folder}) FindEditRecord(history, d)->tree_closing = 0;

  ops.SelectEffect(fire);
  // The tree keys act on the selected item, which is kept apart from the current effect, so the
  // test sets it explicitly.
  selection.selected_item.Set(fire);
  left.selected_node_open = true;
  ops.HandleLibraryTreeKeys(left);
  EXPECT_EQ(closing(fire), 1);

  FindEditRecord(history, fire)->tree_closing = 0;
  // An emitter row that is not open has nothing to close itself, so Left closes the effect that
  // holds it.
  ops.SelectEmitter(smoke, fire);
  left.selected_node_open = false;
  ops.HandleLibraryTreeKeys(left);
  EXPECT_EQ(closing(fire), 1);

  ops.tree_cursor = 5;  // the folder: picked from the tree, the effect stays current
  ops.SelectListItem();
  ops.HandleLibraryTreeKeys(left);
  EXPECT_EQ(closing(folder), 1);
}

TEST_F(SelectionOpsTest, RightOpensTheSelectedNodeAndEscapeIsKept) {
  // The open request is set to 0 further down, after selecting, so that only the Right key can
  // account for the 1.
  ops.SelectEffect(fire);
  selection.selected_item.Set(fire);
  FindEditRecord(history, fire)->tree_open_request = 0;
  TreeKeys keys;
  keys.right = true;
  keys.escape = true;
  ops.HandleLibraryTreeKeys(keys);
  EXPECT_EQ(FindEditRecord(history, fire)->tree_open_request, 1);
  EXPECT_EQ(ops.escape, 1);
}

TEST_F(SelectionOpsTest, ClearSelectionDropsPointersPathsAndTheStage) {
  ops.SelectEmitter(trail, fire);
  // Selecting has already cleared the stage, so the test compares against this count instead of a
  // fixed number.
  const int clears = stage.clears;
  ops.ClearSelection();
  EXPECT_EQ(stage.clears, clears + 1);
  EXPECT_FALSE(selection.HasCurrentEffect());
  EXPECT_FALSE(selection.HasSelectedItem());
  EXPECT_EQ(selection.selected_emitter_record, nullptr);
  EXPECT_EQ(selection.main_path, -1);
}

}  // namespace
