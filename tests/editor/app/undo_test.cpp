// The Undo command on an editor with its real preview stage, library files
// and images: the Edit menu's Undo steps the edit history while CTRL+Z steps
// the post-effect stack in focus; right after a delete Undo brings the effect
// back, selected, playing and scrolled to, and then steps its edit history;
// a restored history entry relinks the emitter's image and puts the
// selection back through the editor's refresh hooks.
#include "editor/app/preview_editor_fixture.h"
#include "library/editing_internal.h"
#include "library/properties_internal.h"
#include "postfx/post_effects.h"
#include "requests/pending_operations.h"

namespace {

using namespace emb_editor;

class UndoTest : public PreviewEditorTest {
 protected:
  void SetUp() override {
    PreviewEditorTest::SetUp();
    if (HasFatalFailure()) return;
    Open();
    fire_ = Named("Fire");
    sparks_ = Named("Fire/Sparks");
    ASSERT_NE(fire_, nullptr);
    ASSERT_NE(sparks_, nullptr);
    editor().selection_ops.SelectEffect(fire_);
    editor().selection.selected_item.Set(fire_);
    editor().history.current_effect = fire_;
  }

  // One Undo in an interface frame of its own.
  void UndoInNewFrame(bool keyboard) {
    editor().files.command_handled = false;
    editor().Undo(keyboard);
  }

  // A step of the emitter's "spawn_amount" in Fire's history.
  void RecordSpawnAmount(int amount) {
    emb__assign_key_value_text(sparks_, ("spawn_amount=" + std::to_string(amount)).c_str());
    HistoryEntry entry = MakeValueEntry(sparks_);
    AppendSnapshotValue(sparks_, &entry, "spawn_amount");
    ASSERT_GE(AddHistoryEntry(editor().history, fire_, std::move(entry)), 1);
  }

  int32_t FireIndex() { return FindEditRecord(editor().history, fire_)->current_index; }

  emb_effect_descriptor *fire_ = nullptr, *sparks_ = nullptr;
};

TEST_F(UndoTest, TheMenusUndoStepsTheEditHistoryWhileCtrlZStepsThePostEffectStack) {
  Editor &e = editor();
  RecordSpawnAmount(9);
  ASSERT_EQ(FireIndex(), 1);
  AnimationProfile *profile = e.GetActiveProfile(fire_);
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(PushPostEffectHistory(&profile->history, &profile->post_effects));
  profile->post_effects.push_back(MakePostEffect(0));
  ASSERT_TRUE(PushPostEffectHistory(&profile->history, &profile->post_effects));
  e.frame.post_effect_stack_edited = 1;

  // The keys step the post-effect stack in focus, once a frame.
  UndoInNewFrame(true);
  EXPECT_EQ(profile->post_effects.size, 0u);
  EXPECT_EQ(FireIndex(), 1);
  EXPECT_TRUE(e.library_changed);
  profile->post_effects.push_back(MakePostEffect(0));
  ASSERT_TRUE(PushPostEffectHistory(&profile->history, &profile->post_effects));
  e.Undo(true);  // the same frame: the command was handled
  EXPECT_EQ(profile->post_effects.size, 1u);

  // The menu never steps the post-effect stack: it steps the edit history.
  UndoInNewFrame(false);
  EXPECT_EQ(FireIndex(), 0);
  EXPECT_EQ(profile->post_effects.size, 1u);
  // At the first step the menu's Undo changes nothing.
  UndoInNewFrame(false);
  EXPECT_EQ(FireIndex(), 0);
}

TEST_F(UndoTest, AfterADeleteUndoBringsTheEffectBackSelectedAndScrolledToThenStepsItsHistory) {
  Editor &e = editor();
  emb_effect_descriptor *smoke = Named("Smoke");
  ASSERT_NE(smoke, nullptr);
  e.selection_ops.SelectEffect(smoke);
  e.history.current_effect = smoke;
  emb_effect_descriptor *puff = Named("Smoke/Puff");
  emb__assign_key_value_text(puff, "spawn_amount=7");
  HistoryEntry entry = MakeValueEntry(puff);
  AppendSnapshotValue(puff, &entry, "spawn_amount");
  ASSERT_EQ(AddHistoryEntry(e.history, smoke, std::move(entry)), 1);

  // What the library tree's delete does.
  e.selection_ops.SelectEffect(fire_);
  e.selection.selected_item.Set(fire_);
  DeleteEffect(e.frame.deleted_effects, smoke);
  e.frame.deleted_effect_undo = 1;
  ASSERT_EQ(Named("Smoke"), nullptr);

  UndoInNewFrame(false);
  EXPECT_EQ(Named("Smoke"), smoke);
  EXPECT_TRUE(e.frame.deleted_effects.empty());
  EXPECT_EQ(e.selection.GetSelectedItem(), smoke);
  EXPECT_EQ(e.selection.GetCurrentEffect(), smoke);
  EXPECT_EQ(e.preview.effect, smoke) << "the restored effect plays";
  EXPECT_EQ(e.library_jump_id, FindEditRecord(e.history, smoke)->id) << "the tree scrolls to it";
  EXPECT_EQ(e.library_highlight_on, 1);
  EXPECT_EQ(e.frame.redelete, 1);
  EXPECT_EQ(e.frame.redelete_target, smoke);
  EXPECT_EQ(e.frame.deleted_effect_undo, 0);
  EXPECT_TRUE(e.library_changed);
  EXPECT_EQ(FindEditRecord(e.history, smoke)->current_index, 1) << "the restore is the whole step";

  // The next Undo steps the restored effect's own history.
  UndoInNewFrame(true);
  EXPECT_EQ(FindEditRecord(e.history, smoke)->current_index, 0);
  EXPECT_EQ(Named("Smoke"), smoke);
}

TEST_F(UndoTest, ARestoredEntryRelinksTheEmittersImageAndPutsTheSelectionBack) {
  Editor &e = editor();
  const ImageEntry *spark = e.images.entries.Find(HashOf(spark_));
  const ImageEntry *puff = e.images.entries.Find(HashOf(puff_));
  ASSERT_NE(spark, nullptr);
  ASSERT_NE(puff, nullptr);
  SetEmitterImage(e.images, sparks_, *puff);
  HistoryEntry entry = MakeValueEntry(sparks_);
  AppendSnapshotValue(sparks_, &entry, "image_hash");
  entry.relink_image = true;
  ASSERT_EQ(AddHistoryEntry(e.history, fire_, std::move(entry)), 1);

  e.selection_ops.SelectEmitter(sparks_, fire_);
  UndoInNewFrame(false);
  ASSERT_EQ(FireIndex(), 0);
  // The emitter stays selected with its effect through the restore.
  EXPECT_EQ(e.selection.GetSelectedEmitter(), sparks_);
  EXPECT_EQ(e.selection.GetSelectedItem(), sparks_);
  EXPECT_EQ(e.selection.GetCurrentEffect(), fire_);

  // Redo replays the step: the emitter draws the image its hash names.
  SetEmitterImage(e.images, sparks_, *spark);
  e.selection.ForgetPointers();
  e.history.selected = sparks_;
  ASSERT_TRUE(RestoreHistoryEntry(e.history, fire_, 1));
  ASSERT_NE(sparks_->shape, nullptr);
  EXPECT_EQ(sparks_->shape->hash, HashOf(puff_));
  // The remembered emitter is selected again, with its parent effect.
  EXPECT_EQ(e.selection.GetSelectedEmitter(), sparks_);
  EXPECT_EQ(e.selection.GetCurrentEffect(), fire_);
  EXPECT_EQ(e.preview.effect, fire_);
}

}  // namespace
