// The real editor program under Xvfb with a library whose emitter spawns its
// particles along a path, driven with real X input: the path toolbar over the
// Preview canvas turns path editing on, the "Free Draw" tool of the edit
// panel takes a zigzag drawn with the left button on the canvas, "Relax
// Nodes" smooths it, and the toolbar's undo and redo step back and forth. The
// path's line and the particles spawned along it follow every step.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "editor/preview/preview_program_fixture.h"
#include "library/records_internal.h"
#include "support/x_input.h"

namespace {

int Red(uint32_t p) { return int(p >> 16) & 255; }
int Green(uint32_t p) { return int(p >> 8) & 255; }
int Blue(uint32_t p) { return int(p) & 255; }

// The path line and node balls (100, 200, 255).
bool PathBlue(uint32_t p) { return Blue(p) > 200 && Green(p) > 150 && Red(p) < 150 && Red(p) + 60 < Blue(p); }
// The orange sprites.
bool Sprite(uint32_t p) { return Red(p) > 150 && Green(p) > 50 && Green(p) + 40 < Red(p) && Blue(p) + 20 < Green(p); }
// The active toolbar button's orange over the toolbar's dark background.
bool ActiveOrange(uint32_t p) { return Red(p) > 90 && Red(p) > Green(p) + 45 && Green(p) > Blue(p); }

// Where matching pixels of a rectangle lie: their count, mean and spread.
struct Spread {
  size_t count = 0;
  double x = 0, y = 0, sx = 0, sy = 0;
  int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
};
Spread SpreadOf(const xinput::Screen &s, const std::function<bool(uint32_t)> &match, int x0, int y0, int x1, int y1) {
  Spread r;
  double xx = 0, yy = 0;
  for (int y = std::max(0, y0); y < std::min(s.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(s.width, x1); ++x)
      if (match(s.at(x, y))) {
        ++r.count;
        r.x += x, r.y += y, xx += double(x) * x, yy += double(y) * y;
        r.min_x = std::min(r.min_x, x), r.max_x = std::max(r.max_x, x);
        r.min_y = std::min(r.min_y, y), r.max_y = std::max(r.max_y, y);
      }
  if (r.count) {
    r.x /= double(r.count), r.y /= double(r.count);
    r.sx = std::sqrt(std::max(0.0, xx / double(r.count) - r.x * r.x));
    r.sy = std::sqrt(std::max(0.0, yy / double(r.count) - r.y * r.y));
  }
  return r;
}

// Rows of one colour down a column: the edit panel's headers (and full-width
// buttons) at the panel's right edge.
struct Band {
  int top = 0, bottom = 0;
  int Centre() const { return (top + bottom) / 2; }
};
constexpr int kPanelEdge = 555;
std::vector<Band> BandsOf(const xinput::Screen &s, int x, int y0, int y1) {
  std::vector<Band> bands;
  if (s.empty() || x >= s.width) return bands;
  auto near = [](uint32_t p, uint32_t q) {
    return std::abs(Red(p) - Red(q)) < 6 && std::abs(Green(p) - Green(q)) < 6 && std::abs(Blue(p) - Blue(q)) < 6;
  };
  int top = y0;
  for (int y = y0 + 1; y <= std::min(y1, s.height); ++y) {
    if (y < std::min(y1, s.height) && near(s.at(x, y), s.at(x, top))) continue;
    if (y - top >= 18 && y - top <= 40) bands.push_back({top, y - 1});
    top = y;
  }
  return bands;
}
// The canvas right of the edit panel (below the Preview's tool row).
constexpr int kCanvas[4] = {574, 132, 716, 408};

class PathToolsInput : public PreviewProgramFixture {
 protected:
  PathToolsInput() : PreviewProgramFixture("emb_path_tools_input") {}
  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
  }

  // A cloud of small orange dots spawned along the emitter's path (an
  // emitter size of 1 leaves the path unscaled), a path of four nodes at the effect (what a cleared path holds), so that a
  // drawn stroke replaces it.
  std::string WritePathLibrary() {
    emb_effect_descriptor *e = SpawningCloud(60.0f, 1.0f, 0.1f);
    ControlsOf(e).emission_type = embEmissionType_path;
    Constant(e->core.graph_set_index, embEmitterGraph_property_arc_size, 0.0f);
    EXPECT_NE(emb__ensure_emitter_path(e), EMB_NO_INDEX);
    emb_emitter_path *path = library->emitter_paths.at(e->core.path_index);
    EXPECT_NE(path, nullptr);
    if (path) {
      path->nodes.clear();
      for (int i = 0; i < 4; ++i) path->nodes.push_back(emb_path_node{0, 0, 0});
      path->node_count = 4;
      path->node_count_2 = 4;
      path->handle_x = path->handle_y = path->handle_z = 0;
    }
    return SaveLibrary("path.emb");
  }

  static std::string Shot(const std::string &name) { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  ScratchFolder user_{"emb_path_tools_input_user"};
};

TEST_F(PathToolsInput, FreeDrawSmoothUndoRedoMoveThePathAndItsParticles) {
  const std::string library = WritePathLibrary();
  std::ofstream(user_.File("config.cfg"))
      << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
         "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\ndraw_outlines=1\n";
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library, "--select", "Cloud/Emitter0"}, user_.path()))
      << editor.Out() << editor.Err();
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen start = xinput::GrabWhen(
      editor.window, [&](const xinput::Screen &s) { return SpreadOf(s, Sprite, 226, 120, 716, 405).count > 30; },
      60000);
  xinput::SavePng(start, Shot("path_tools_start"));
  ASSERT_GT(SpreadOf(start, Sprite, 226, 120, 716, 405).count, 30u) << "the particles show";

  // The toolbar's first button (the main path's) at the canvas's top left,
  // under the Preview's tool row, clicked once its light glyph shows, turns
  // path editing on: it shows in the active orange.
  auto light = [](uint32_t p) { return Red(p) > 170 && Green(p) > 170 && Blue(p) > 170; };
  Spread glyph;
  xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    glyph = SpreadOf(s, light, 232, 124, 264, 175);
    return glyph.count > 10;
  });
  ASSERT_GT(glyph.count, 10u) << "the path toolbar shows";
  const int button_top = glyph.min_y - 12;
  xinput::ClickAt(editor.window, int(glyph.x), int(glyph.y));
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen moded = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    return SpreadOf(s, ActiveOrange, 226, button_top, 268, button_top + 48).count > 100;
  });
  xinput::SavePng(moded, Shot("path_tools_mode"));
  const Spread a = SpreadOf(moded, ActiveOrange, 226, button_top, 268, button_top + 48);
  ASSERT_GT(a.count, 100u) << "the main path button shows active";
  const int column = (a.min_x + a.max_x) / 2, h = a.max_y - a.min_y + 1;

  // Node editing on: the "Edit Path" panel docks to the toolbar's right,
  // its tool headers one under another.
  const int enable_y = a.min_y + h + 22 + h / 2;
  xinput::ClickAt(editor.window, column, enable_y);
  xinput::MoveTo(editor.window, 900, 600);
  std::vector<Band> headers;
  xinput::Screen panel = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    headers = BandsOf(s, kPanelEdge, a.min_y + 60, 560);
    return headers.size() >= 8;
  });
  xinput::SavePng(panel, Shot("path_tools_panel"));
  ASSERT_GE(headers.size(), 8u) << "the edit panel shows its eight tool headers";

  // "Free Draw" (the last header) opens and points the camera down at the
  // path; the canvas right of the panel changes with the view.
  xinput::ClickAt(editor.window, 350, headers[7].Centre());
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen top_down = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    return xinput::DifferingFraction(s, panel, kCanvas[0], kCanvas[1], kCanvas[2], kCanvas[3]) > 0.2;
  });
  xinput::SavePng(top_down, Shot("path_tools_free_draw"));

  // A zigzag drawn with the left button held, each corner held until the
  // path's line reaches it or two new frames have shown with the pointer
  // there (the stroke takes the pointer once a frame; the line can fall
  // short of the corner and the first corners come before the path has the
  // four nodes it is drawn with).
  const int corners[][2] = {{588, 150}, {704, 198}, {588, 246}, {704, 294}, {588, 342}, {704, 390}};
  xinput::MoveTo(editor.window, corners[0][0], corners[0][1]);
  xinput::Pause(300);
  xinput::ButtonDown(1);
  for (size_t c = 1; c < std::size(corners); ++c) {
    const int fx = corners[c - 1][0], fy = corners[c - 1][1], tx = corners[c][0], ty = corners[c][1];
    for (int step = 1; step <= 8; ++step) {
      xinput::MoveTo(editor.window, fx + (tx - fx) * step / 8, fy + (ty - fy) * step / 8);
      xinput::Pause(30);
    }
    xinput::Screen last = xinput::Grab(editor.window);
    int frames = 0;
    xinput::WaitUntil(
        [&] {
          const xinput::Screen now = xinput::Grab(editor.window);
          if (SpreadOf(now, PathBlue, tx - 25, ty - 25, tx + 25, ty + 25).count > 5) return true;
          if (xinput::DifferingFraction(last, now, kCanvas[0], kCanvas[1], kCanvas[2], kCanvas[3]) > 0.001) {
            ++frames;
            last = now;
          }
          return frames >= 2;
        },
        20000);
  }
  xinput::ButtonUp(1);
  xinput::MoveTo(editor.window, 900, 600);
  Spread drawn_path, drawn_sprites;
  xinput::Screen drawn = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    drawn_path = SpreadOf(s, PathBlue, kCanvas[0], kCanvas[1], kCanvas[2], kCanvas[3]);
    drawn_sprites = SpreadOf(s, Sprite, kCanvas[0], kCanvas[1], kCanvas[2], kCanvas[3]);
    return drawn_path.count > 200 && drawn_path.max_y - drawn_path.min_y > 200 && drawn_sprites.count > 30 &&
           drawn_sprites.max_y - drawn_sprites.min_y > 120;
  });
  xinput::SavePng(drawn, Shot("path_tools_drawn"));
  std::printf("drawn path %zu sx %.1f sy %.1f sprites %zu sx %.1f\n", drawn_path.count, drawn_path.sx, drawn_path.sy,
              drawn_sprites.count, drawn_sprites.sx);
  ASSERT_GT(drawn_path.count, 200u) << "the drawn path shows down the canvas";
  ASSERT_GT(drawn_sprites.max_y - drawn_sprites.min_y, 120) << "the particles spawn along the drawn path";

  // "Relax Nodes" opens (free drawing ends) with its "Apply" button across
  // the panel under the header's two fields.
  xinput::ClickAt(editor.window, 350, headers[2].Centre());
  xinput::MoveTo(editor.window, 900, 600);
  std::vector<Band> relax_bands;
  xinput::Screen relax_open = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    relax_bands = BandsOf(s, kPanelEdge, headers[2].bottom + 2, 560);
    return !relax_bands.empty() && relax_bands[0].top > headers[2].bottom + 40;
  });
  xinput::SavePng(relax_open, Shot("path_tools_relax_open"));
  ASSERT_FALSE(relax_bands.empty()) << "the relax panel shows its Apply button";

  // Its Apply smooths the zigzag: a shorter, narrower line, and the
  // particles spawn along the smoothed path.
  auto measure = [&](const xinput::Screen &s, Spread *line, Spread *sprites) {
    *line = SpreadOf(s, PathBlue, kCanvas[0], kCanvas[1], kCanvas[2], kCanvas[3]);
    *sprites = SpreadOf(s, Sprite, kCanvas[0], kCanvas[1], kCanvas[2], kCanvas[3]);
  };
  auto smoothed = [&](const Spread &line, const Spread &sprites) {
    return line.count > 100 && line.sx < drawn_path.sx * 0.85 && sprites.count > 30 &&
           sprites.sx < drawn_sprites.sx * 0.85;
  };
  auto as_drawn = [&](const Spread &line, const Spread &sprites) {
    return std::abs(line.sx - drawn_path.sx) < drawn_path.sx * 0.05 && sprites.count > 30 &&
           sprites.sx > drawn_sprites.sx * 0.9;
  };
  Spread line, sprites;
  xinput::ClickAt(editor.window, 420, relax_bands[0].Centre());
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen relaxed = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    measure(s, &line, &sprites);
    return smoothed(line, sprites);
  });
  xinput::SavePng(relaxed, Shot("path_tools_relaxed"));
  std::printf("relaxed path %zu sx %.1f sprites %zu sx %.1f\n", line.count, line.sx, sprites.count, sprites.sx);
  ASSERT_TRUE(smoothed(line, sprites)) << "the path and its particles follow the smoothing";
  const Spread relaxed_line = line;

  // The toolbar's undo brings the zigzag back, its redo the smoothed path.
  xinput::ClickAt(editor.window, column, a.min_y + 3 * h + 45 + h / 2);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen undone = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    measure(s, &line, &sprites);
    return as_drawn(line, sprites);
  });
  xinput::SavePng(undone, Shot("path_tools_undone"));
  std::printf("undone path %zu sx %.1f sprites %zu sx %.1f\n", line.count, line.sx, sprites.count, sprites.sx);
  ASSERT_TRUE(as_drawn(line, sprites)) << "undo restores the drawn path and its particles";

  xinput::ClickAt(editor.window, column, a.min_y + 4 * h + 46 + h / 2);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen redone = xinput::GrabWhen(editor.window, [&](const xinput::Screen &s) {
    measure(s, &line, &sprites);
    return smoothed(line, sprites) && std::abs(line.sx - relaxed_line.sx) < relaxed_line.sx * 0.05;
  });
  xinput::SavePng(redone, Shot("path_tools_redone"));
  std::printf("redone path %zu sx %.1f sprites %zu sx %.1f\n", line.count, line.sx, sprites.count, sprites.sx);
  EXPECT_TRUE(smoothed(line, sprites)) << "redo smooths the path again";

  // The edited library asks before closing; "No" ends the program unsaved.
  EXPECT_EQ(editor.CloseAnsweringNo(), 0) << editor.Out() << editor.Err();
}

}  // namespace
