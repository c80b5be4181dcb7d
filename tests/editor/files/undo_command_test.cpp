// The Undo command: its routing over the four histories (the menu's Undo
// and CTRL+Z take their own routes), a deleted item brought back, and the
// selected item's edit history stepped.
#include "editor/files/library_files_fixture.h"

#include "library/editing_internal.h"
#include "library/properties_internal.h"

namespace files_test {
namespace {

// --- Undo routing.

struct UndoCase {
  // Also the suffix of the generated test's name, so it must be unique among the cases and free of
  // spaces and punctuation.
  const char *name;
  bool keyboard, post_effects, path_tool, deleted;
  // Both the value RouteUndo returns and the number the chosen callback writes: 1 post effects, 2
  // path, 3 restored item, 4 edit history.
  int32_t route;
};

class UndoRouting : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoRouting, TakesItsRoute) {
  const UndoCase &c = GetParam();
  bool handled = false;
  int32_t called = 0;
  UndoContext context;
  context.keyboard = c.keyboard;
  context.post_effect_selected = c.post_effects;
  context.path_edit_active = c.path_tool;
  context.command_handled = &handled;
  context.post_effect_undo = [&] { called = 1; };
  context.path_undo = [&] { called = 2; };
  // Unlike the others, this callback reports whether it did anything. On false the routing goes on
  // to the edit history, so it marks itself as called only when an item was there to restore.
  context.restore_deleted = [&] {
    if (c.deleted) called = 3;
    return c.deleted;
  };
  context.history_undo = [&] { called = 4; };
  EXPECT_EQ(RouteUndo(context), c.route);
  EXPECT_EQ(called, c.route);
  EXPECT_TRUE(handled);
  // Once handled in a frame, a second Undo does nothing.
  called = 0;
  // The flag is still true from the first call, so no callback may run and the route is 0.
  EXPECT_EQ(RouteUndo(context), 0);
  EXPECT_EQ(called, 0);
}

// The first and fourth cases show that focus and the path tool count only for the keyboard: the
// same state from the menu gives 4. The last one sets the order, with post effects taking the key
// before a pending restore.
INSTANTIATE_TEST_SUITE_P(Cases, UndoRouting,
                         ::testing::Values(UndoCase{"MenuWithPostEffectsFocused", false, true, false, false, 4},
                                           UndoCase{"KeyboardWithPostEffectsFocused", true, true, false, false, 1},
                                           UndoCase{"KeyboardWithAPathTool", true, false, true, false, 2},
                                           UndoCase{"MenuWithAPathTool", false, false, true, false, 4},
                                           UndoCase{"AfterADelete", false, false, false, true, 3},
                                           UndoCase{"KeyboardAfterADelete", true, false, false, true, 3},
                                           UndoCase{"PostEffectsBeforeADelete", true, true, false, true, 1}),
                         [](const ::testing::TestParamInfo<UndoCase> &info) { return std::string(info.param.name); });

class UndoCommandTest : public LibraryFilesTest {};

TEST_F(UndoCommandTest, ADeletedEffectComesBackThenTheEditHistoryIsStepped) {
  Run(kFileJobOpen, WriteFolderLibrary("Library", LibraryText()));
  ASSERT_EQ(files_.last_job_result, 0);
  emb_effect_descriptor *fire = Effect("Fire");
  emb_effect_descriptor *sparks = Effect("Fire/Sparks");
  ASSERT_NE(sparks, nullptr);
  // At the first step Undo changes nothing.
  EXPECT_FALSE(UndoSelectedHistory(history_, sparks, fire));

  emb__assign_key_value_text(sparks, "spawn_amount=9");
  HistoryEntry entry = MakeValueEntry(sparks);
  AppendSnapshotValue(sparks, &entry, "spawn_amount");
  // The edit is to the sub-effect, but its entry goes into the record of the root effect, which is
  // why the last check looks up fire.
  ASSERT_EQ(AddHistoryEntry(history_, fire, std::move(entry)), 1);

  emb_effect_descriptor *smoke = Effect("Smoke");
  // Hiding keeps the descriptor alive: lookup by path fails until the restore, which must then
  // give back this same pointer.
  emb__hide_descriptor(smoke);
  DeletedItems deleted;
  deleted.list.push_back(smoke);
  deleted.restore_request = true;
  emb_effect_descriptor *restored = nullptr;
  deleted.restored = [&](emb_effect_descriptor *item) { restored = item; };
  EXPECT_EQ(Effect("Smoke"), nullptr);

  UndoContext context;
  bool handled = false;
  context.command_handled = &handled;
  context.restore_deleted = [&] { return RestoreLastDeleted(deleted, history_); };
  // The selection is read when the callback runs, not when it is set, so changing it between two
  // Undos redirects the second.
  context.history_undo = [&] { UndoSelectedHistory(history_, deleted.selected ? deleted.selected : sparks, fire); };
  EXPECT_EQ(RouteUndo(context), 3);
  EXPECT_EQ(Effect("Smoke"), smoke);
  EXPECT_EQ(restored, smoke);
  EXPECT_EQ(deleted.selected, smoke);
  EXPECT_EQ(deleted.jump_to, smoke);
  EXPECT_TRUE(deleted.redo_delete);
  EXPECT_FALSE(deleted.restore_request);

  // The next Undo (a new frame) steps the edit history of the selection.
  handled = false;
  // The restore left smoke selected; without this the step would be taken for smoke instead of
  // sparks.
  deleted.selected = sparks;
  // Route 4 needs RestoreLastDeleted to return false this time, as its only item is already back.
  EXPECT_EQ(RouteUndo(context), 4);
  EXPECT_EQ(FindEditRecord(history_, fire)->current_index, 0);
}

}  // namespace
}  // namespace files_test
