// The real editor program under Xvfb with a library open, driven with real X
// input: an effect picked in the Library window and deleted with Ctrl+D
// comes back with Ctrl+Z, and deleted again comes back with the Edit menu's
// Undo; Ctrl+S then writes the library with the effect in it.
//
// Nothing waits for a fixed time for a result: each key is held until the
// tree shows its result, and each menu is clicked once it shows.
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

// Fire (effect): Sparks; Smoke (effect): Puff.
std::string WriteUndoPackage(const std::string &path) {
  return WritePackage(path, [](const std::string &hash) {
    return EffectText("Fire", "Sparks", hash) + EffectText("Smoke", "Puff", hash);
  });
}

std::vector<std::string> SavedRoots(const std::string &path) {
  std::vector<std::string> roots;
  emb_InitialiseMemory(0x1000000, nullptr);
  if (emb_effect_library *library = emb_LoadEffectLibrary(path.c_str(), nullptr, nullptr, nullptr)) {
    for (emb_effect_descriptor *root : library->roots) roots.push_back(root->name.c_str());
    emb_FreeLibrary(library);
  }
  emb_EndEmberloom();
  return roots;
}

class UndoInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(folder_.File("config.cfg")) << kConfig;
  }
  std::string Shot(const std::string &name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  // Holds the key combination until the tree shows `count` rows.
  bool HoldUntilRows(xinput::RunningEditor &editor, const char *key, size_t count, std::vector<int> *rows) {
    xinput::KeyDown("ctrl");
    xinput::KeyDown(key);
    const bool shown = xinput::WaitUntil(
        [&] {
          *rows = LibraryRows(xinput::Grab(editor.window));
          return rows->size() == count;
        },
        20000);
    xinput::KeyUp(key);
    xinput::KeyUp("ctrl");
    return shown;
  }

  ScratchFolder folder_{"emb_undo_input"};
  ScratchFolder library_folder_{"emb_undo_input_library"};
};

TEST_F(UndoInput, ADeletedEffectComesBackWithCtrlZAndWithTheEditMenusUndo) {
  const std::string library = WriteUndoPackage(library_folder_.File("Undo.emb"));
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library}, folder_.path())) << editor.Out() << editor.Err();
  ASSERT_TRUE(xinput::WaitUntil([&] { return editor.Out().find("Library: loaded") != std::string::npos; }, 60000))
      << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 600, 300);

  // Below the window's tab and the filter field, the two root rows.
  std::vector<int> rows;
  xinput::Screen start;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        start = xinput::Grab(editor.window);
        rows = LibraryRows(start);
        return rows.size() >= 4;
      },
      30000))
      << "rows at " << Describe(rows);
  xinput::SavePng(start, Shot("undo_input_start"));
  const size_t all_rows = rows.size();
  const int smoke_y = rows.back();

  // Smoke is picked: its row shows highlighted.
  xinput::ClickAt(editor.window, 60, smoke_y);
  const xinput::Screen picked = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    return xinput::DifferingFraction(start, s, 4, smoke_y - 6, 190, smoke_y + 6) > 0.2;
  });
  xinput::SavePng(picked, Shot("undo_input_picked"));
  ASSERT_GT(xinput::DifferingFraction(start, picked, 4, smoke_y - 6, 190, smoke_y + 6), 0.2) << "Smoke's row is picked";

  // Ctrl+D deletes it; Ctrl+Z brings it back in its place.
  ASSERT_TRUE(HoldUntilRows(editor, "d", all_rows - 1, &rows)) << "rows at " << Describe(rows);
  xinput::SavePng(xinput::Grab(editor.window), Shot("undo_input_deleted"));
  ASSERT_TRUE(HoldUntilRows(editor, "z", all_rows, &rows)) << "rows at " << Describe(rows);
  EXPECT_NEAR(rows.back(), smoke_y, 3);
  const xinput::Screen restored = xinput::Grab(editor.window);
  xinput::SavePng(restored, Shot("undo_input_restored_by_keys"));

  // The restored effect is the selected item: Ctrl+D deletes it again, and
  // the Edit menu's Undo brings it back.
  ASSERT_TRUE(HoldUntilRows(editor, "d", all_rows - 1, &rows)) << "rows at " << Describe(rows);
  const xinput::Screen deleted = xinput::Grab(editor.window);
  xinput::ClickAt(editor.window, 78, 12);
  const xinput::Screen edit_menu = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    return xinput::DifferingFraction(deleted, s, 60, 30, 300, 300) > 0.2;
  });
  xinput::SavePng(edit_menu, Shot("undo_input_edit_menu"));
  // "Undo" is the popup's first row of text.
  std::vector<int> items;
  for (int y : TextRows(edit_menu, 70, 200, 28, 300))
    if (xinput::DifferingFraction(deleted, edit_menu, 70, y - 3, 200, y + 3) > 0.2) items.push_back(y);
  ASSERT_FALSE(items.empty()) << "the Edit menu's items show";
  xinput::ClickAt(editor.window, 100, items.front());
  xinput::MoveTo(editor.window, 600, 300);
  EXPECT_TRUE(xinput::WaitUntil(
      [&] {
        rows = LibraryRows(xinput::Grab(editor.window));
        return rows.size() == all_rows;
      },
      20000))
      << "rows at " << Describe(rows);
  xinput::SavePng(xinput::Grab(editor.window), Shot("undo_input_restored_by_menu"));

  // Ctrl+S, held until the file changes, writes the library in place with
  // both effects.
  const int64_t written = ModifiedNs(library);
  xinput::KeyDown("ctrl");
  xinput::KeyDown("s");
  const bool saved_file = xinput::WaitUntil([&] { return ModifiedNs(library) != written; }, 30000);
  xinput::KeyUp("s");
  xinput::KeyUp("ctrl");
  ASSERT_TRUE(saved_file) << editor.Out();
  std::vector<std::string> saved;
  EXPECT_TRUE(xinput::WaitUntil(
      [&] {
        saved = SavedRoots(library);
        return saved.size() == 2;
      },
      20000));
  EXPECT_EQ(saved, (std::vector<std::string>{"Fire", "Smoke"}));
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

}  // namespace
