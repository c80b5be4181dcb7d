// The real editor program under Xvfb with a library open, driven with real X
// input through the Preview window's rows: "Resimulate on edit" brings the
// playback row; its pause button freezes the preview; a click on the time
// scrubber seeks back (the cloud starts again, pre-simulated to the earlier
// time, with fewer sprites) and a drag seeks forward; a bookmark inserted
// from the scrubber's right-click menu shows as a marker under it and
// follows a drag; the camera popup's "Field of View" zooms the preview; the
// wand's "Exposure" brightens the sprites.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "editor/preview/preview_program_fixture.h"
#include "support/x_input.h"

namespace {

int Red(uint32_t p) { return int(p >> 16) & 255; }
int Green(uint32_t p) { return int(p >> 8) & 255; }
int Blue(uint32_t p) { return int(p) & 255; }

// The cloud's orange sprites.
bool Sprite(uint32_t p) { return Red(p) > 150 && Green(p) > 50 && Green(p) + 40 < Red(p) && Blue(p) + 20 < Green(p); }
// A bookmark marker: light grey, or its highlight while hovered or dragged.
bool Marker(uint32_t p) {
  const bool grey = Red(p) > 185 && std::abs(Red(p) - Green(p)) < 12 && std::abs(Green(p) - Blue(p)) < 12;
  const bool lit = Red(p) > 235 && Green(p) > 180 && Green(p) < 215 && Blue(p) < 110;
  return grey || lit;
}

class PreviewRowsInput : public PreviewProgramFixture {
 protected:
  PreviewRowsInput() : PreviewProgramFixture("emb_preview_rows") {}
  void SetUp() override {
    PreviewProgramFixture::SetUp();
    if (IsSkipped()) return;
    if (!xinput::HaveXdotool()) GTEST_SKIP() << "xdotool is missing (scripts/deps.sh installs it)";
  }

  bool Start(xinput::RunningEditor *editor, const std::string &library) {
    std::ofstream(user_.File("config.cfg"))
        << "window_maximised=0\nwindow_x=0\nwindow_y=0\nwindow_width=1000\nwindow_height=640\n"
           "show_about_at_start=0\nshow_help_window=0\nload_last_file=0\n";
    if (!editor->Start({"--open", library}, user_.path())) return false;
    xinput::MoveTo(editor->window, 900, 600);
    return xinput::WaitUntil([&] { return editor->Out().find("previewing \"Cloud\"") != std::string::npos; }, 60000);
  }

  static std::string Shot(const std::string &name) { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name + ".png"; }

  ScratchFolder user_{"emb_preview_rows_user"};
};

// The sprites over the canvas of the Preview window ("Modern" layout: right
// of the library column, above the Graphs window, below the rows).
size_t Sprites(const xinput::Screen &s) { return xinput::CountPixels(s, 226, 170, 716, 405, Sprite); }

// The canvas' pixels near white: the sprites' cores once the exposure has
// pushed their orange up.
size_t Hot(const xinput::Screen &s) {
  return xinput::CountPixels(s, 226, 180, 716, 405, [](uint32_t p) { return Red(p) > 240 && Green(p) > 215; });
}

// The playback row under the tool row: its pause button and the start of the
// scrubber's track (the grab's centre at 1 ms).
constexpr int kRowY = 141;
constexpr int kPauseX = 267;
constexpr int kTrackLeft = 349;
// The bookmark markers' row under the scrubber.
constexpr int kMarkerY = 158;

// The mean x of the marker pixels under the track (-1 for none).
double MarkerX(const xinput::Screen &s) {
  double sum = 0;
  size_t n = 0;
  for (int y = kMarkerY - 4; y < kMarkerY + 4; ++y)
    for (int x = 340; x < 716; ++x)
      if (Marker(s.at(x, y))) sum += x, ++n;
  return n >= 6 ? sum / double(n) : -1.0;
}

// The mean x of the scrubber's orange grab on the track (-1 for none).
double GrabX(const xinput::Screen &s) {
  double sum = 0;
  size_t n = 0;
  for (int y = kRowY - 6; y < kRowY + 6; ++y)
    for (int x = 340; x < 716; ++x) {
      const uint32_t p = s.at(x, y);
      if (Red(p) > 110 && Red(p) * 10 > Green(p) * 16 && Blue(p) < 70) sum += x, ++n;
    }
  return n >= 6 ? sum / double(n) : -1.0;
}

TEST_F(PreviewRowsInput, PlaybackRowScrubberBookmarksCameraAndPostProcessing) {
  // A cloud that keeps spawning: the longer it runs, the more sprites.
  SpawningCloud(25.0f, 2.0f, 0.12f);
  const std::string library = SaveLibrary("cloud.emb");
  xinput::RunningEditor editor;
  ASSERT_TRUE(Start(&editor, library)) << editor.Out() << editor.Err();
  xinput::Screen start;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        start = xinput::Grab(editor.window);
        return !start.empty() && Sprites(start) > 40;
      },
      30000))
      << "the cloud shows";
  xinput::SavePng(start, Shot("preview_rows_start"));

  // "Resimulate on edit": the playback row shows under the tool row (the
  // pointer then leaves the row, so that no tooltip covers it).
  xinput::ClickAt(editor.window, 698, 102);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen row;
  const bool shown = xinput::WaitUntil(
      [&] {
        row = xinput::Grab(editor.window);
        return xinput::DifferingFraction(start, row, 226, 116, 360, 142) > 0.3;
      },
      20000);
  xinput::SavePng(row, Shot("preview_rows_playback_row"));
  ASSERT_TRUE(shown) << "the playback row shows";

  // The cloud grows while it plays; the pause button freezes it.
  xinput::Screen grown;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        grown = xinput::Grab(editor.window);
        return Sprites(grown) > 250;
      },
      60000))
      << "the cloud grows: " << Sprites(grown);
  xinput::ClickAt(editor.window, kPauseX, kRowY);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen paused, later;
  const bool frozen = xinput::WaitUntil(
      [&] {
        paused = xinput::Grab(editor.window);
        xinput::Pause(1500);
        later = xinput::Grab(editor.window);
        return xinput::DifferingFraction(paused, later, 226, 160, 716, 405) == 0.0;
      },
      30000);
  xinput::SavePng(later, Shot("preview_rows_paused"));
  ASSERT_TRUE(frozen) << "the paused preview stays still";
  const size_t at_pause = Sprites(paused);

  // A click near the scrubber's left end seeks back: the effect starts again
  // at the earlier time, with fewer sprites.
  xinput::ClickAt(editor.window, kTrackLeft + 8, kRowY);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen back;
  const bool earlier = xinput::WaitUntil(
      [&] {
        back = xinput::Grab(editor.window);
        return Sprites(back) * 3 < at_pause;
      },
      30000);
  xinput::SavePng(back, Shot("preview_rows_seek_back"));
  EXPECT_TRUE(earlier) << "sprites at the pause " << at_pause << ", after the seek " << Sprites(back);

  // A drag of the scrubber to the right seeks forward (the effect is
  // simulated on to the new time): more sprites again.
  const size_t at_back = Sprites(back);
  xinput::DragFromTo(editor.window, 1, kTrackLeft + 8, kRowY, kTrackLeft + 300, kRowY);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen ahead;
  const bool later_time = xinput::WaitUntil(
      [&] {
        ahead = xinput::Grab(editor.window);
        return Sprites(ahead) > at_back * 2 + 100;
      },
      30000);
  xinput::SavePng(ahead, Shot("preview_rows_seek_forward"));
  EXPECT_TRUE(later_time) << "sprites after the seek back " << at_back << ", after the drag " << Sprites(ahead);

  // A right click on the scrubber offers "Insert bookmark": its marker shows
  // under the track where the click was.
  const int mark_x = kTrackLeft + 150;
  xinput::ClickAt(editor.window, mark_x, kRowY);  // (a left click first: the marker's time)
  xinput::MoveTo(editor.window, mark_x, kRowY);
  xinput::Pause(300);
  xinput::Click(3);
  xinput::Screen menu;
  const bool offered = xinput::WaitUntil(
      [&] {
        menu = xinput::Grab(editor.window);
        return xinput::DifferingFraction(ahead, menu, mark_x, kRowY + 4, mark_x + 100, kRowY + 30) > 0.3;
      },
      20000);
  xinput::SavePng(menu, Shot("preview_rows_bookmark_menu"));
  ASSERT_TRUE(offered) << "the scrubber's menu shows";
  xinput::ClickAt(editor.window, mark_x + 40, kRowY + 8);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen marked;
  const bool marker = xinput::WaitUntil(
      [&] {
        marked = xinput::Grab(editor.window);
        return MarkerX(marked) >= 0;
      },
      20000);
  xinput::SavePng(marked, Shot("preview_rows_bookmark"));
  ASSERT_TRUE(marker) << "the bookmark's marker shows";
  EXPECT_NEAR(MarkerX(marked), mark_x, 4);

  // The marker dragged to the left follows the pointer.
  const int moved_x = mark_x - 100;
  xinput::DragFromTo(editor.window, 1, int(MarkerX(marked)), kMarkerY, moved_x, kMarkerY);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen dragged;
  const bool follows = xinput::WaitUntil(
      [&] {
        dragged = xinput::Grab(editor.window);
        return std::abs(MarkerX(dragged) - moved_x) < 4;
      },
      20000);
  xinput::SavePng(dragged, Shot("preview_rows_bookmark_dragged"));
  EXPECT_TRUE(follows) << "the marker is at " << MarkerX(dragged) << ", dragged to " << moved_x;

  // A click on the marker without a drag seeks there: the scrubber's grab
  // moves to it.
  EXPECT_NEAR(GrabX(dragged), mark_x, 6);
  xinput::ClickAt(editor.window, int(MarkerX(dragged)), kMarkerY);
  xinput::MoveTo(editor.window, 900, 600);
  xinput::Screen sought;
  const bool seeks = xinput::WaitUntil(
      [&] {
        sought = xinput::Grab(editor.window);
        return std::abs(GrabX(sought) - moved_x) < 6;
      },
      20000);
  xinput::SavePng(sought, Shot("preview_rows_bookmark_seek"));
  EXPECT_TRUE(seeks) << "the grab is at " << GrabX(sought) << ", the bookmark at " << moved_x;

  // The tool row's camera button opens the camera popup over the preview.
  auto open_popup = [&](int x, const char *name) {
    const xinput::Screen closed = xinput::Grab(editor.window);
    xinput::ClickAt(editor.window, x, 102);
    xinput::Screen open;
    const bool opened = xinput::WaitUntil(
        [&] {
          open = xinput::Grab(editor.window);
          return xinput::DifferingFraction(closed, open, 240, 200, 500, 400) > 0.3;
        },
        20000);
    xinput::SavePng(open, Shot(name));
    return opened;
  };
  // A field typed in (a Ctrl+click makes a drag field a text field), then
  // the popup closed by a click beside it.
  auto type_into = [&](int x, int y, const std::string &text) {
    xinput::KeyDown("ctrl");
    xinput::ClickAt(editor.window, x, y);
    xinput::KeyUp("ctrl");
    xinput::Key("ctrl+a");
    xinput::Type(text);
    xinput::Key("Return");
    xinput::ClickAt(editor.window, 900, 600);
  };
  // "Field of View" from 60 down to 20 degrees: the sprites grow.
  const xinput::Screen wide = xinput::Grab(editor.window);
  ASSERT_TRUE(open_popup(238, "preview_rows_camera_popup")) << "the camera popup shows";
  type_into(380, 146, "20");
  xinput::Screen narrow;
  const bool zoomed = xinput::WaitUntil(
      [&] {
        narrow = xinput::Grab(editor.window);
        return Sprites(narrow) > Sprites(wide) * 2 + 50;
      },
      20000);
  xinput::SavePng(narrow, Shot("preview_rows_field_of_view"));
  EXPECT_TRUE(zoomed) << "sprites at 60 degrees " << Sprites(wide) << ", at 20 " << Sprites(narrow);

  // The wand's "Exposure" raised to 4: the preview brightens.
  const xinput::Screen dim = xinput::Grab(editor.window);
  ASSERT_TRUE(open_popup(268, "preview_rows_post_processing")) << "the post-processing popup shows";
  type_into(356, 66, "4");
  xinput::Screen bright;
  const bool brighter = xinput::WaitUntil(
      [&] {
        bright = xinput::Grab(editor.window);
        return Hot(bright) > Hot(dim) + 100;
      },
      20000);
  xinput::SavePng(bright, Shot("preview_rows_exposure"));
  EXPECT_TRUE(brighter) << "hot pixels at exposure 1 " << Hot(dim) << ", at 4 " << Hot(bright);

  // The library has unsaved changes (the bookmark): closing asks first, and
  // "No" closes without saving.
  bool asked = false;
  EXPECT_EQ(editor.CloseAnsweringNo(&asked), 0) << editor.Out() << editor.Err();
  EXPECT_TRUE(asked) << "the unsaved-changes question shows";
}

}  // namespace
