// The real editor program under Xvfb, driven with real X input: the graph
// editor is opened on the selected emitter's "Base Width" graph from the Edit
// menu's "Edit Graph" list, its node is dragged up with the mouse, the
// preview's particles grow, and Ctrl+Z brings the graph and the particles
// back. Picking the effect in the Library window clears the graph editor,
// and picking the emitter again brings its graph back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "editor/preview/preview_program_fixture.h"
#include "editor/windows/library_program_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "support/x_input.h"

namespace {

// The cloud's orange sprites.
bool IsSprite(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}

// The curve editor's node colour (255, 150, 50) and its selected colour
// (75, 175, 75).
bool IsNode(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return (r > 235 && g > 135 && g < 165 && b > 35 && b < 65) || (r > 60 && r < 90 && g > 160 && g < 190 && b < 90);
}

// The Graphs window, below the Preview window in the "Modern" layout at
// 1000 x 640.
constexpr int kGraphsLeft = 5, kGraphsRight = 635, kGraphsTop = 445, kGraphsBottom = 600;

struct Found {
  double x = 0, y = 0;
  size_t count = 0;
};
template <class F>
Found Find(const xinput::Screen &s, int x0, int y0, int x1, int y1, F match) {
  Found f;
  for (int y = y0; y < y1 && y < s.height; ++y)
    for (int x = x0; x < x1 && x < s.width; ++x)
      if (match(s.at(x, y))) {
        f.x += x;
        f.y += y;
        ++f.count;
      }
  if (f.count) f.x /= double(f.count), f.y /= double(f.count);
  return f;
}

class GraphEditorInput : public PreviewProgramFixture {
 protected:
  GraphEditorInput() : PreviewProgramFixture("emb_graph_editor_input") {}

  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
    std::ofstream(folder_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\n";
  }

  // A cloud of small, short-lived orange sprites that keeps spawning.
  std::string WriteCloudLibrary() {
    emb_effect_descriptor *e = SpawningCloud(80.0f, 0.8f, 0.1f);
    Constant(e->core.graph_set_index, embEmitterGraph_base_life, 1500.0f);
    return SaveLibrary("cloud.emb");
  }

  // Edit > Edit Graph > Base Width on the selected emitter. Each step waits
  // for its menu to show.
  void OpenBaseWidth(xinput::RunningEditor &editor) {
    xinput::ClickAt(editor.window, 78, 12);
    const xinput::Screen no_menu = xinput::Grab(editor.window);
    ASSERT_TRUE(xinput::WaitUntil(
        [&] {
          // The Edit menu's last row, "Edit Graph", highlights under the pointer.
          xinput::MoveTo(editor.window, 120, 410);
          return Find(xinput::Grab(editor.window), 60, 400, 420, 420, [](uint32_t c) {
                   return ((c >> 16) & 255) > 110 && ((c >> 8) & 255) < 80;
                 }).count > 200;
        },
        20000))
        << "the Edit menu shows";
    xinput::MoveTo(editor.window, 300, 410);
    xinput::Pause(250);
    xinput::MoveTo(editor.window, 480, 410);
    ASSERT_TRUE(xinput::WaitUntil(
        [&] { return xinput::DifferingFraction(no_menu, xinput::Grab(editor.window), 450, 40, 740, 620) > 0.2; },
        20000))
        << "the Edit Graph list shows";
    xinput::MoveTo(editor.window, 480, 360);
    xinput::Pause(250);
    xinput::ClickAt(editor.window, 497, 336);
  }

  std::string Shot(const std::string &name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }
};

}  // namespace

TEST_F(GraphEditorInput, DraggingTheBaseWidthNodeGrowsTheParticlesAndUndoShrinksThem) {
  const std::string library_path = WriteCloudLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library_path, "--select", "Cloud/Emitter0"}, folder_.path(), {}, 5000))
      << editor.Out() << editor.Err();
  // "Modern" layout at 1000 x 640: the Preview window at the top left, the
  // Graphs window below it.
  const int left = 10, right = 630, top = 95, bottom = 405;
  auto sprites = [&](const xinput::Screen &s) { return Find(s, left, top, right, bottom, IsSprite).count; };
  xinput::MoveTo(editor.window, 800, 400);
  ASSERT_TRUE(xinput::WaitUntil([&] { return sprites(xinput::Grab(editor.window)) > 20; }, 60000)) << editor.Out();
  const size_t small = sprites(xinput::Grab(editor.window));

  OpenBaseWidth(editor);
  if (HasFatalFailure()) return;
  xinput::SavePng(xinput::Grab(editor.window), Shot("graph_editor_opened"));

  // The node of the Base Width graph shows in the Graphs window.
  Found node;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        node = Find(xinput::Grab(editor.window), kGraphsLeft, kGraphsTop, kGraphsRight, kGraphsBottom, IsNode);
        return node.count > 10;
      },
      20000))
      << "the graph's node shows in the Graphs window";

  // The node is pressed and dragged up; the button is held until the bigger
  // particles show in the preview.
  const int nx = int(node.x + 1.5), ny = int(node.y);
  xinput::MoveTo(editor.window, nx, ny);
  xinput::Pause(250);
  xinput::ButtonDown(1);
  xinput::Pause(250);
  for (int i = 1; i <= 6; ++i) {
    xinput::MoveTo(editor.window, nx, ny - 3 * i);
    xinput::Pause(60);
  }
  const bool grew = xinput::WaitUntil([&] { return sprites(xinput::Grab(editor.window)) > small * 3 + 200; }, 30000);
  xinput::SavePng(xinput::Grab(editor.window), Shot("graph_editor_dragged"));
  xinput::ButtonUp(1);
  ASSERT_TRUE(grew) << "the particles grew while the node was dragged up (" << small << " sprite pixels before)";
  xinput::MoveTo(editor.window, 800, 300);
  xinput::Pause(250);
  EXPECT_GT(sprites(xinput::Grab(editor.window)), small * 3 + 200) << "the particles stay big after the release";

  // Ctrl+Z takes the drag back: new particles are small again. The keys are
  // held until the screen shows it (one undo per press).
  xinput::KeyDown("Control_L");
  xinput::Pause(100);
  xinput::KeyDown("z");
  const bool shrank = xinput::WaitUntil([&] { return sprites(xinput::Grab(editor.window)) < small * 2 + 100; }, 30000);
  xinput::KeyUp("z");
  xinput::KeyUp("Control_L");
  xinput::SavePng(xinput::Grab(editor.window), Shot("graph_editor_undone"));
  EXPECT_TRUE(shrank) << "the particles are small again after Ctrl+Z";

  // The library has unsaved changes: closing asks first, and "No" closes
  // without saving.
  bool asked = false;
  EXPECT_EQ(editor.CloseAnsweringNo(&asked), 0) << editor.Out() << editor.Err();
  EXPECT_TRUE(asked) << "the unsaved-changes question shows";
}

TEST_F(GraphEditorInput, PickingTheEffectClearsTheGraphAndPickingTheEmitterAgainReopensIt) {
  const std::string library_path = WriteCloudLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library_path, "--select", "Cloud/Emitter0"}, folder_.path(), {}, 5000))
      << editor.Out() << editor.Err();
  auto nodes = [&] {
    return Find(xinput::Grab(editor.window), kGraphsLeft, kGraphsTop, kGraphsRight, kGraphsBottom, IsNode).count;
  };
  xinput::MoveTo(editor.window, 800, 400);
  // The Library window's last row: "Cloud", closed.
  std::vector<int> rows;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        rows = library_program::LibraryRows(xinput::Grab(editor.window));
        return rows.size() >= 2;
      },
      60000))
      << "rows at " << library_program::Describe(rows) << editor.Out();
  const int cloud_y = rows.back();
  OpenBaseWidth(editor);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(xinput::WaitUntil([&] { return nodes() > 10; }, 20000)) << "the graph's node shows";

  // The effect never showed a graph: picking it clears the graph editor.
  xinput::ClickAt(editor.window, 70, cloud_y);
  xinput::MoveTo(editor.window, 800, 300);
  const bool cleared = xinput::WaitUntil([&] { return nodes() == 0; }, 20000);
  xinput::SavePng(xinput::Grab(editor.window), Shot("graph_editor_effect_picked"));
  ASSERT_TRUE(cleared) << "the node left the Graphs window";

  // The effect's arrow opens its row; the emitter below it is picked and its
  // Base Width graph shows again.
  xinput::ClickAt(editor.window, 24, cloud_y);
  xinput::MoveTo(editor.window, 800, 300);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        rows = library_program::LibraryRows(xinput::Grab(editor.window));
        return rows.back() > cloud_y + 10;
      },
      20000))
      << "rows at " << library_program::Describe(rows);
  xinput::ClickAt(editor.window, 100, rows.back());
  xinput::MoveTo(editor.window, 800, 300);
  const bool reopened = xinput::WaitUntil([&] { return nodes() > 10; }, 20000);
  xinput::SavePng(xinput::Grab(editor.window), Shot("graph_editor_emitter_picked"));
  EXPECT_TRUE(reopened) << "the emitter's graph shows again";
  EXPECT_EQ(editor.Close(), 0) << editor.Out() << editor.Err();
}
