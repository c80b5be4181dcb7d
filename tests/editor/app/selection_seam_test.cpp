// The selection's seam into the running editor, on an editor with its real
// preview stage: selecting an effect sets its instance's attach-to-camera
// flag from its camera settings, resets the import pick, the path tool, the
// autoplay timer and an open graph, and takes the record's sprite-data view;
// selecting an emitter marks the active export profile for recording; a
// ribbon emitter's running instance is found and takes its values.
#include "editor/app/preview_editor_fixture.h"
#include "library/paths_internal.h"
#include "library/properties_internal.h"

namespace {

using namespace emb_editor;

// Each test starts from an opened library whose Fire effect has a second, ribbon emitter, so one
// fixture serves both the plain selection tests and the ribbon walk.
class SelectionSeamTest : public PreviewEditorTest {
 protected:
  void SetUp() override {
    PreviewEditorTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check the
    // code below would go on with an editor that was never set up.
    if (HasFatalFailure()) return;
    std::string text = LibraryText();
    // The Trail block goes in just ahead of Smoke's, which makes it Fire's and reachable as
    // "Fire/Trail". The searched text has to match LibraryText() exactly: on a miss find() gives
    // npos and insert() throws.
    text.insert(text.find("16776961\n16776960\nname=Smoke"), "16776985\nname=Trail\nstatic_ribbon=1\n16776986\n");
    Open(text);
    fire_ = Named("Fire");
    smoke_ = Named("Smoke");
    ASSERT_NE(fire_, nullptr);
    ASSERT_NE(smoke_, nullptr);
  }

  // The camera settings belong to the library and the effect holds only the key to them, so a
  // write through this pointer changes what the next selection reads.
  emb_preview_camera_settings *CameraOf(emb_effect_descriptor *effect) {
    return effect->library->preview_cameras.at(effect->preview_camera);
  }

  emb_effect_descriptor *fire_ = nullptr, *smoke_ = nullptr;
};

TEST_F(SelectionSeamTest, TheAttachToCameraFlagFollowsTheEffectsCameraSettings) {
  Editor &e = editor();
  ASSERT_NE(CameraOf(fire_), nullptr);
  CameraOf(fire_)->attach_effect_to_camera = 1;
  ASSERT_TRUE(e.selection_ops.SelectEffect(fire_));
  ASSERT_NE(Instance(), nullptr);
  EXPECT_NE(Instance()->flags & core::kAttachToCameraFlag, 0u);

  CameraOf(fire_)->attach_effect_to_camera = 0;
  // Smoke is selected in between so that Fire is entered anew with the cleared setting. The
  // instance is then fetched again, not kept from the first selection.
  ASSERT_TRUE(e.selection_ops.SelectEffect(smoke_));
  ASSERT_TRUE(e.selection_ops.SelectEffect(fire_));
  ASSERT_NE(Instance(), nullptr);
  EXPECT_EQ(Instance()->flags & core::kAttachToCameraFlag, 0u);
}

TEST_F(SelectionSeamTest, SelectingAnEffectResetsItsNeighboursAndTakesTheRecordsView) {
  Editor &e = editor();
  ASSERT_TRUE(e.selection_ops.SelectEffect(fire_));
  // Each piece of state gets a value different from the one expected later, so a reset that did
  // nothing would show.
  e.library_tree.previewed_import = fire_;
  e.selection.path_edit_mode = 1;
  e.path_tools.state.open_tool = 2;
  e.autoplay_clock = 1500;
  e.graph_editors.states.resize(1);
  // The pointer is taken after the resize, since growing a container may move its elements.
  e.graph_editors.current = &e.graph_editors.states[0];
  // Only Smoke's record asks for the sprite-data view. Selecting Smoke must therefore give view
  // mode 2, and going back to Fire must give 0 again.
  FindEditRecord(e.history, smoke_)->sprite_data_view = 1;

  ASSERT_TRUE(e.selection_ops.SelectEffect(smoke_));
  EXPECT_EQ(e.library_tree.previewed_import, nullptr);
  EXPECT_EQ(e.selection.path_edit_mode, 0);
  EXPECT_EQ(e.path_tools.state.open_tool, -1);
  EXPECT_EQ(e.autoplay_clock, 0);
  EXPECT_EQ(e.graph_editors.current, nullptr) << "another effect closes the open graph";
  EXPECT_EQ(e.selection_ops.view_mode, 2) << "the sprite-data-baking view";
  ASSERT_TRUE(e.selection_ops.SelectEffect(fire_));
  EXPECT_EQ(e.selection_ops.view_mode, 0);
}

TEST_F(SelectionSeamTest, SelectingAnEmitterMarksTheActiveExportProfileForRecording) {
  Editor &e = editor();
  emb_animation_settings *settings = e.GetActiveProfileSettings(fire_);
  ASSERT_NE(settings, nullptr);
  // The flag is cleared first, so finding it set afterwards can only come from SelectEmitter.
  settings->animation_flags &= ~core::kProfileNeedsRecording;
  e.selection_ops.SelectEmitter(Named("Fire/Sparks"), fire_);
  EXPECT_NE(settings->animation_flags & core::kProfileNeedsRecording, 0u);
}

TEST_F(SelectionSeamTest, ARibbonEmittersRunningInstanceIsFoundAndTakesItsValues) {
  Editor &e = editor();
  emb_effect_descriptor *trail = Named("Fire/Trail");
  ASSERT_NE(trail, nullptr);
  ASSERT_TRUE(e.selection_ops.SelectEffect(smoke_));
  Tick(10);
  EXPECT_EQ(e.FindPreviewInstance(trail), nullptr) << "another effect runs";
  // The emitter is passed with its own effect, which moves the stage from Smoke to Fire. After the
  // ticks Trail has an instance and Smoke's Puff has none.
  e.selection_ops.SelectEmitter(trail, fire_);
  Tick(10);
  emb_ribbon_emitter_instance *running = e.FindPreviewInstance(trail);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->descriptor, trail);
  EXPECT_EQ(stage()->ribbon_bucket_cursor, 0u) << "the walk leaves the cursor at the first bucket";
  EXPECT_EQ(e.FindPreviewInstance(Named("Smoke/Puff")), nullptr);

  // Flipping the bit makes the descriptor differ from the running instance whatever its value was,
  // so the two agree again only if RefreshRibbon carries the flags over.
  trail->ribbon_flags ^= 0x1u;
  e.selection_ops.seam->RefreshRibbon(trail);
  EXPECT_EQ(running->ribbon_flags, trail->ribbon_flags);
}

}  // namespace
