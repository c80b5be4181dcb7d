// The link router bound to the real editor object: a property key opens its
// row's request in the Properties window, a force setting link opens the
// forces row for that force, an effect name or item path becomes the
// Library window's jump target with its parents opened and its pulse started,
// "path_tools" starts the path tools' pulse, and what the library does not
// hold is an unknown link.
#include <gtest/gtest.h>

#include <string>

#include "editor/properties/properties_fixture.h"
#include "help/help_editor.h"
#include "history/history.h"

namespace {

using namespace emb_editor;

class EditorHelpLinks : public PropertiesTest {
 protected:
  void SetUp() override {
    PropertiesTest::SetUp();
    editor->files.current.library = library;
    editor->selection_ops.history = &editor->history;  // as Editor::Init wires it
    help::ConnectHelpToEditor(&editor->help_system, editor.get());
    folder = Attach(nullptr, embDescriptorType_folder, "Fires");
    campfire = AddEffect("Campfire");
    // The effect moves into the folder, as a tree drop leaves it.
    library->roots.pop_back();
    emb__reindex_library(library);
    folder->children.push_back(campfire);
    campfire->parent = folder;
    emb__reindex_children(folder);
    emb__update_library_path_index(library);
    spark = AddEmitter(campfire);
    IndexLibraryForEditing(editor->history, library);
  }
  void TearDown() override {
    ClearEditRecords(editor->history, library);
    editor->files.current.library = nullptr;
    PropertiesTest::TearDown();
  }

  bool Noticed(const char *title) {
    for (const core::Notification &n : editor->notifications.list)
      if (n.title == title) return true;
    return false;
  }

  emb_effect_descriptor *folder = nullptr, *campfire = nullptr, *spark = nullptr;
};

TEST_F(EditorHelpLinks, PropertyKeysAndForceSettingsOpenTheirRows) {
  SelectEmitter(campfire, spark);
  editor->help_system.OnLink("base_amount", false);
  const PropertyLocation *location = FindPropertyLocation(*editor, "base_amount");
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(editor->property_target.key_hash, location->key_hash);

  AddForce(spark, 0);
  editor->property_target = PropertyLocation{};
  editor->help_system.OnLink("emitter_forces:0:force_strength", false);
  const PropertyLocation *forces = FindPropertyLocation(*editor, "emitter_forces");
  ASSERT_NE(forces, nullptr);
  EXPECT_EQ(editor->property_target.key_hash, forces->key_hash);
  EXPECT_FALSE(Noticed("Unknown link"));
}

TEST_F(EditorHelpLinks, EffectNamesAndPathsJumpToTheLibraryItem) {
  struct Case {
    const char *target;
    emb_effect_descriptor *const *item;
  } cases[] = {{"Campfire", &campfire}, {"Fires/Campfire", &campfire}, {"Fires", &folder}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    editor->library_jump_id = 0;
    editor->library_highlight_on = 0;
    FindEditRecord(editor->history, folder)->tree_open_request = 0;
    editor->help_system.OnLink(c.target, false);
    EditRecord *record = FindEditRecord(editor->history, *c.item);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(editor->library_jump_id, record->id);
    EXPECT_EQ(editor->library_highlight_on, 1);
    EXPECT_EQ(editor->library_highlight.clock_us, 0.0);
    EXPECT_EQ(FindEditRecord(editor->history, folder)->tree_open_request, *c.item == campfire ? 1 : 0)
        << "the item's ancestors open in the tree";
  }
  // A name the library does not hold jumps nowhere and is an unknown link.
  editor->library_jump_id = 0;
  editor->help_system.OnLink("Waterfall", false);
  EXPECT_EQ(editor->library_jump_id, 0u);
  EXPECT_TRUE(Noticed("Unknown link"));
}

TEST_F(EditorHelpLinks, PathToolsStartTheirPulse) {
  EXPECT_GT(editor->path_tools_highlight.clock_us, core::PulsingHighlight::kDuration);
  editor->help_system.OnLink("path_tools", false);
  EXPECT_EQ(editor->path_tools_highlight.clock_us, 0.0);
}

}  // namespace
