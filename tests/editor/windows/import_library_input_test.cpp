// The real editor program under Xvfb with a library of orange dots open,
// driven with real X input: File > Import Library takes a library of blue
// dots (the file dialog answers at once), and pressing its effect's row in
// the Import Library window plays it in the preview, drawn with the import
// library's own images: the preview shows blue dots and no orange ones.
//
// Nothing waits for a fixed time for a result: each step is waited for on
// the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_input_fixture.h"
#include "editor/windows/library_program_fixture.h"
#include "support/x_input.h"

namespace {

bool IsOrange(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}
bool IsBlue(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return b > 150 && b > g + 40 && g > r + 20;
}

// The Preview window's view in the "Modern" layout of a 1280 x 800 window.
constexpr int kViewLeft = 292, kViewRight = 915, kViewTop = 130, kViewBottom = 505;

class ImportLibraryInput : public PreviewInputFixture {
 protected:
  ImportLibraryInput() : PreviewInputFixture("emb_import_library_input", "load_last_file=0\n") {}

  // "Cloud" of orange dots in `file`; then, in a library of its own,
  // "Comet" of blue dots in `import_file`.
  void WriteLibraries(const char *file, const char *import_file) {
    SpawningCloud(60.0f, 0.6f, 0.15f);
    SaveLibrary(file);
    emb_effect_library *open = library;
    library = emb_CreateLibrary();
    ASSERT_NE(library, nullptr);
    emb_effect_descriptor *emitter = SpawningCloud(60.0f, 0.6f, 0.15f);
    emitter->parent->name.Set("Comet");
    // The saver writes the last dot made for every image record: the
    // cloud's orange record is read back as an edited image of blue too.
    ControlsOf(emitter).image_hash = AddDot(40, 120, 255);
    SaveLibrary(import_file);
    emb_FreeLibrary(library);
    library = open;
  }

  // A file dialog that answers with the path.
  std::string WriteDialog(const std::string &answer) {
    const std::string bin = folder_.File("bin");
    ::mkdir(bin.c_str(), 0755);
    const std::string dialog = bin + "/zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho '" << answer << "'\n";
    ::chmod(dialog.c_str(), 0755);
    return bin;
  }

  std::string Png(const char *name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name; }
};

TEST_F(ImportLibraryInput, APressedImportEffectPlaysWithTheImportLibrarysImages) {
  WriteLibraries("cloud.emb", "comet.emb");
  const std::string bin = WriteDialog(folder_.File("comet.emb"));
  const char *path = std::getenv("PATH");
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", folder_.File("cloud.emb")}, folder_.path(),
                           {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")}, 3000))
      << editor.Out() << editor.Err();
  auto count = [](const xinput::Screen &s, bool (*is)(uint32_t)) {
    return xinput::CountPixels(s, kViewLeft, kViewTop, kViewRight, kViewBottom, is);
  };
  xinput::Screen shot;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        shot = xinput::Grab(editor.window);
        return count(shot, IsOrange) > 50;
      },
      60000))
      << editor.Out();
  xinput::SavePng(shot, Png("import_library_open.png"));

  // File > Import Library: the menu's fifth entry.
  xinput::ClickAt(editor.window, 28, 12);
  xinput::Screen menu;
  std::vector<int> entries;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        menu = xinput::Grab(editor.window);
        entries = library_program::TextRows(menu, 10, 200, 28, 300);
        return entries.size() >= 5;
      },
      20000))
      << library_program::Describe(entries);
  xinput::SavePng(menu, Png("import_library_menu.png"));
  // Pressed once the entry shows the pointer over it.
  xinput::MoveTo(editor.window, 60, entries[4]);
  xinput::WaitUntil(
      [&] {
        return xinput::DifferingFraction(menu, xinput::Grab(editor.window), 10, entries[4] - 8, 400, entries[4] + 8) >
               0.2;
      },
      20000);
  xinput::ClickAt(editor.window, 60, entries[4]);
  xinput::MoveTo(editor.window, 640, 700);

  // The Import Library window comes as a tab beside the library's; its tab
  // shows once the import is loaded.
  xinput::Screen tabbed;
  const bool tab_shown = xinput::WaitUntil(
      [&] {
        tabbed = xinput::Grab(editor.window);
        return xinput::CountPixels(tabbed, 110, 68, 270, 86, library_program::IsText) > 30;
      },
      60000);
  xinput::SavePng(tabbed, Png("import_library_loaded.png"));
  ASSERT_TRUE(tab_shown) << editor.Out() << editor.Err();
  xinput::ClickAt(editor.window, 160, 76);
  // Its tree shows Comet below the tool bar and the filter.
  std::vector<int> rows;
  xinput::Screen window;
  const bool listed = xinput::WaitUntil(
      [&] {
        window = xinput::Grab(editor.window);
        rows = library_program::TextRows(window, 30, 270, 130, 300);
        return !rows.empty() && xinput::DifferingFraction(tabbed, window, 4, 90, 270, 300) > 0.01;
      },
      30000);
  xinput::SavePng(window, Png("import_library_window.png"));
  ASSERT_TRUE(listed) << "rows " << library_program::Describe(rows);

  // A press on Comet's row plays it in the preview with its blue dots.
  xinput::ClickAt(editor.window, 70, rows.back());
  xinput::MoveTo(editor.window, 640, 700);
  xinput::Screen playing;
  const bool blue = xinput::WaitUntil(
      [&] {
        playing = xinput::Grab(editor.window);
        return count(playing, IsBlue) > 50 && count(playing, IsOrange) == 0;
      },
      60000);
  xinput::SavePng(playing, Png("import_library_playing.png"));
  EXPECT_TRUE(blue) << "blue " << count(playing, IsBlue) << ", orange " << count(playing, IsOrange) << "\n"
                    << editor.Out() << editor.Err();
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}

}  // namespace
