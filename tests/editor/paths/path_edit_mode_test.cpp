// The path edit mode on the editor: entering a mode repairs a stale node
// selection of the path it edits, and leaving it records the path's changes
// in the effect's history once (none when nothing changed).
#include <gtest/gtest.h>

#include "editor/app/preview_editor_fixture.h"
#include "history/history.h"
#include "library/paths_internal.h"
#include "library/records_internal.h"
#include "paths/path_panels.h"

namespace {

class PathEditModeTest : public PreviewEditorTest {};

TEST_F(PathEditModeTest, LeavingAModeRecordsItsChangesOnceAndEnteringRepairsTheSelection) {
  Open();
  emb_effect_descriptor *fire = Named("Fire");
  emb_effect_descriptor *sparks = Named("Fire/Sparks");
  ASSERT_NE(sparks, nullptr);
  ASSERT_NE(emb__ensure_emitter_path(sparks), EMB_NO_INDEX);
  editor().selection_ops.SelectEmitter(sparks, fire);
  editor().selection.SelectPathsOf(sparks, embEmissionType_path);  // as a Path emitter
  editor().FillPathContext();
  emb_editor::PathTools &tools = editor().path_tools;
  emb_emitter_path *path = tools.context.main_path;
  ASSERT_NE(path, nullptr);
  emb__build_path_nodes(path);

  // A selection past the path's nodes is dropped on entering the mode.
  tools.state.range_start = 50;
  tools.state.range_end = 60;
  emb_editor::SetPathEditMode(editor(), 1);
  EXPECT_EQ(editor().selection.path_edit_mode, 1);
  EXPECT_EQ(emb_editor::GetCurrentPath(tools), path);
  EXPECT_EQ(tools.state.range_start, -1);
  EXPECT_EQ(tools.state.range_end, -1);

  emb_editor::StartPathHistory(tools, path);
  emb_editor::ExtendPath(tools, path, false);
  emb_editor::EditRecord *record = emb_editor::FindEditRecord(editor().history, fire);
  const size_t before = record ? record->history.size() : 0;
  emb_editor::SetPathEditMode(editor(), 0);
  record = emb_editor::FindEditRecord(editor().history, fire);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->history.size(), before + 1) << "the edited path is recorded when its mode is left";

  // Entering and leaving again without a change records nothing more.
  emb_editor::SetPathEditMode(editor(), 1);
  emb_editor::SetPathEditMode(editor(), 0);
  EXPECT_EQ(record->history.size(), before + 1);
}

}  // namespace
