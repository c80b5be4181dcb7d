// The real editor program under Xvfb with a library open, driven with real X
// input over its Library window: a row dragged onto a folder row moves the
// effect into that folder (the tree shows one root row fewer), and Ctrl+S
// writes the library, whose saved text holds the effect inside the folder.
//
// Nothing waits for a fixed time for a result: the drag is held until the
// drop hint shows beside the pointer, and each result is waited for on the
// screen or in the file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/windows/library_program_fixture.h"
#include "emberloom.h"
#include "support/scratch_folder.h"
#include "support/x_input.h"

namespace {

using namespace library_program;

// Group (folder): Ember (effect): Glow; Fire (effect): Sparks; Smoke
// (effect): Puff.
std::string WriteFolderPackage(const std::string &path) {
  return WritePackage(path, [](const std::string &hash) {
    return "16776973\nname=Group\n" + EffectText("Ember", "Glow", hash) + "16776974\n" +
           EffectText("Fire", "Sparks", hash) + EffectText("Smoke", "Puff", hash);
  });
}

// The names of the library's root items and of the folder's children, as
// the file holds them.
struct SavedTree {
  std::vector<std::string> roots, folder;
};
SavedTree ReadTree(const std::string &path) {
  SavedTree tree;
  emb_InitialiseMemory(0x1000000, nullptr);
  if (emb_effect_library *library = emb_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr)) {
    for (emb_effect_descriptor *root : library->roots) {
      tree.roots.push_back(root->name.c_str());
      if (root->type == embDescriptorType_folder)
        for (emb_effect_descriptor *child : root->children) tree.folder.push_back(child->name.c_str());
    }
    emb_FreeLibrary(library);
  }
  emb_EndEmberloom();
  return tree;
}

class LibraryTreeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(folder_.File("config.cfg")) << kConfig;
  }
  std::string Shot(const std::string &name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  ScratchFolder folder_{"emb_library_tree_input"};
  ScratchFolder library_folder_{"emb_library_tree_input_library"};
};

TEST_F(LibraryTreeInput, ARowDraggedOntoAFolderMovesTheEffectIntoIt) {
  const std::string library = WriteFolderPackage(library_folder_.File("Tree.emb"));
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library}, folder_.path())) << editor.Out() << editor.Err();
  ASSERT_TRUE(xinput::WaitUntil([&] { return editor.Out().find("Library: loaded") != std::string::npos; }, 60000))
      << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 600, 300);

  // The tree shows, below the window's tab and the filter field, three root
  // rows: Group, Fire, Smoke.
  std::vector<int> rows;
  xinput::Screen before;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        before = xinput::Grab(editor.window);
        rows = LibraryRows(before);
        return rows.size() >= 5;
      },
      30000))
      << "rows at " << Describe(rows);
  xinput::SavePng(before, Shot("library_tree_before_drag"));
  const size_t rows_before = rows.size();
  const int smoke_y = rows.back(), group_y = rows[rows.size() - 3];

  // Press on Smoke and carry it onto Group; the button stays down until the
  // pointer's tooltip shows the move hint beside the folder row.
  xinput::MoveTo(editor.window, 60, smoke_y);
  xinput::Pause(300);
  xinput::ButtonDown(1);
  const int steps = 12;
  for (int i = 1; i <= steps; ++i) {
    xinput::MoveTo(editor.window, 60 + 3 * i, smoke_y + (group_y - smoke_y) * i / steps);
    xinput::Pause(80);
  }
  xinput::Screen dragging;
  const bool hint_shown = xinput::WaitUntil(
      [&] {
        // Small moves keep the toolkit's hover fresh while we wait.
        xinput::MoveTo(editor.window, 97, group_y + 1);
        xinput::MoveTo(editor.window, 96, group_y);
        dragging = xinput::Grab(editor.window);
        // The tooltip sits below and right of the pointer.
        return xinput::CountPixels(dragging, 100, group_y + 8, 330, group_y + 50, IsText) > 20;
      },
      20000);
  xinput::SavePng(dragging, Shot("library_tree_dragging"));
  xinput::ButtonUp(1);
  ASSERT_TRUE(hint_shown) << "the drag's tooltip showed over the folder row";

  // Smoke has gone from the root rows (the folder stays closed).
  xinput::MoveTo(editor.window, 600, 300);
  xinput::Screen after;
  EXPECT_TRUE(xinput::WaitUntil(
      [&] {
        after = xinput::Grab(editor.window);
        rows = LibraryRows(after);
        return rows.size() == rows_before - 1 && rows.back() < smoke_y - 10;
      },
      20000))
      << "rows at " << Describe(rows);
  xinput::SavePng(after, Shot("library_tree_after_drag"));

  // Ctrl+S, over the Library window's tab, writes the library in place; its
  // text holds Smoke in the folder.
  ASSERT_TRUE(SaveWithCtrlS(editor.window, 100, 70, library)) << editor.Out();
  SavedTree saved;
  EXPECT_TRUE(xinput::WaitUntil(
      [&] {
        saved = ReadTree(library);
        return saved.folder.size() == 2;
      },
      20000));
  EXPECT_EQ(saved.roots, (std::vector<std::string>{"Group", "Fire"}));
  EXPECT_EQ(saved.folder, (std::vector<std::string>{"Ember", "Smoke"}));
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

}  // namespace
