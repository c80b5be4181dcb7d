// Space and the selection, in headless interface frames of an editor with
// its Library and Properties windows: a space typed into the Properties
// window's search field is text (the selection stays and the field holds
// it); Space pressed while no text field has the keys clears the selection.
#include "editor/windows/library_tree_fixture.h"

#include <cstring>

#include "properties/properties_window.h"
#include "properties/property_tables.h"

namespace {

using namespace emb_editor;

class SpaceKeyTest : public LibraryTreeTest {
 protected:
  void SetUp() override {
    LibraryTreeTest::SetUp();
    Editor &e = editor();
    BuildPropertyTables(e);
    BuildDisabledReasons(e);
    JoinPropertiesWindowToEditor(e);
    Load(Effect("Fire:Sparks"));
    Select(Item("Fire/Sparks"));
    ui.Frame(2);
    // Without a dock layer the window floats: room for its rows.
    ImGui::SetWindowSize("Properties", ImVec2(500, 700));
    ImGui::SetWindowPos("Properties", ImVec2(600, 40));
    ui.Frame(2);
  }
  void TearDown() override {
    FreePropertyTables(editor());
    LibraryTreeTest::TearDown();
  }

  // A space typed as a keyboard sends it: the key and its character.
  void TypeSpace() {
    UiHarness::Key(ImGuiKey_Space, true);
    ImGui::GetIO().AddInputCharacter(' ');
    ui.Frame();
  }
  void ReleaseSpace() {
    UiHarness::Key(ImGuiKey_Space, false);
    ui.Frame();
  }
};

TEST_F(SpaceKeyTest, ASpaceTypedIntoThePropertiesSearchIsTextAndKeepsTheSelection) {
  Editor &e = editor();
  ASSERT_TRUE(e.selection.HasSelectedEmitter());
  // The search header opened with a click gives its field the keys.
  ASSERT_TRUE(ui.Hover("Properties", "Search All Properties"));
  ui.Click();
  ui.Frame(2);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the search field has the keys";
  ImGui::GetIO().AddInputCharactersUTF8("a");
  ui.Frame();
  TypeSpace();
  e.SpaceClearsSelection();
  ImGui::GetIO().AddInputCharactersUTF8("b");
  ui.Frame();
  e.SpaceClearsSelection();
  ReleaseSpace();
  EXPECT_STREQ(e.property_search_text, "a b");
  EXPECT_TRUE(e.selection.HasCurrentEffect());
  EXPECT_TRUE(e.selection.HasSelectedEmitter()) << "the emitter is still selected";

  // With the field left (Escape), Space clears the selection.
  UiHarness::Key(ImGuiKey_Escape, true);
  ui.Frame();
  UiHarness::Key(ImGuiKey_Escape, false);
  ui.Frame(2);
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  TypeSpace();
  e.SpaceClearsSelection();
  ReleaseSpace();
  EXPECT_FALSE(e.selection.HasCurrentEffect()) << "Space cleared the selection";
}

}  // namespace
