// The real editor program under Xvfb with a library open, driven with real X
// input in its Properties window: the search header is opened, "overall" is
// typed into the search field, the "Overall Scale" value found is dragged
// to the right (the preview's sprites grow), and Ctrl+Z brings the value and
// the preview back; and with the emitter selected, its "Emission Type" row
// (its group opened) switches the cloud's Area emitter to Line,
// which gathers the preview's particles on a vertical line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_input_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "support/x_input.h"

namespace {

bool IsSprite(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 150 && g > 50 && g < r - 40 && b < g - 20;
}

bool IsBright(uint32_t rgb) {
  const int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
  return r > 170 && g > 170 && b > 170;
}

// Rows of the screen area holding bright (text) pixels, merged into bands.
struct Band {
  int top, bottom;
};
std::vector<Band> TextBands(const xinput::Screen &s, int x0, int y0, int x1, int y1) {
  std::vector<Band> bands;
  bool in = false;
  for (int y = y0; y < y1; ++y) {
    bool bright = false;
    for (int x = x0; x < x1 && !bright; ++x) bright = IsBright(s.at(x, y));
    if (bright && !in) bands.push_back({y, y});
    if (bright) bands.back().bottom = y;
    in = bright;
  }
  // Glyphs with gaps (such as "i" or ":") make one band of their line.
  std::vector<Band> merged;
  for (const Band &b : bands)
    if (!merged.empty() && b.top - merged.back().bottom <= 3)
      merged.back().bottom = b.bottom;
    else
      merged.push_back(b);
  return merged;
}

// Horizontal clusters of bright pixels inside a band (gaps wider than 12).
std::vector<Band> TextClusters(const xinput::Screen &s, const Band &band, int x0, int x1) {
  std::vector<Band> clusters;
  int last = -100;
  for (int x = x0; x < x1; ++x) {
    bool bright = false;
    for (int y = band.top; y <= band.bottom && !bright; ++y) bright = IsBright(s.at(x, y));
    if (!bright) continue;
    if (x - last > 12)
      clusters.push_back({x, x});
    else
      clusters.back().bottom = x;
    last = x;
  }
  return clusters;
}

// The Properties window is docked at the right, the Preview window at the
// left.
constexpr int kPropsLeft = 830, kPropsRight = 1270, kPropsTop = 66, kPropsBottom = 700;
constexpr int kPreviewLeft = 10, kPreviewRight = 810, kPreviewTop = 110, kPreviewBottom = 740;

// The view of the Preview window and the Properties column with a library
// open and an emitter selected (the Library window at the left).
constexpr int kViewLeft = 292, kViewRight = 915, kViewTop = 110, kViewBottom = 505;
constexpr int kColumnLeft = 930, kColumnRight = 1275;

class PropertiesInput : public PreviewInputFixture {
 protected:
  PropertiesInput() : PreviewInputFixture("emb_properties_input") {}

  std::string WriteCloudLibrary() {
    SpawningCloud(60.0f, 0.6f, 0.15f);
    return SaveLibrary("cloud.emb");
  }

  std::string Png(const char *name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name; }

  // Starts the program on the library with the cloud's emitter selected
  // and waits until the preview shows its sprites and the Properties column
  // (the Library window at the left) lists the window's tab, the search
  // header and the groups from "Effect Properties" to "Emitter Emission
  // Type"; `bands` are the column's text bands then.
  void StartWithEmitterSelected(xinput::RunningEditor &editor, const std::string &library_path,
                                std::vector<Band> *bands) {
    ASSERT_TRUE(editor.Start({"--open", library_path, "--select", "Cloud/Emitter0"}, folder_.path(), {}, 5000))
        << editor.Out() << editor.Err();
    ASSERT_TRUE(xinput::WaitUntil(
        [&] {
          const xinput::Screen s = xinput::Grab(editor.window);
          if (s.empty() || xinput::CountPixels(s, kViewLeft, kViewTop, kViewRight, kViewBottom, IsSprite) < 20)
            return false;
          *bands = TextBands(s, kColumnLeft, kPropsTop, kColumnRight, kPropsBottom);
          return bands->size() >= 5;
        },
        60000))
        << editor.Out();
  }

  // Closes the window of a changed library: the question whether to save it
  // shows three buttons under its text, and "No" (the middle one) ends the
  // program without saving. The question's screen is kept as `png` when one
  // is named.
  void CloseWithoutSaving(xinput::RunningEditor &editor, const std::string &png = "") {
    xinput::RequestClose(editor.window);
    xinput::Screen question;
    std::vector<Band> buttons;
    ASSERT_TRUE(xinput::WaitUntil(
        [&] {
          question = xinput::Grab(editor.window);
          const std::vector<Band> lines = TextBands(question, 400, 250, 880, 560);
          if (lines.size() < 2) return false;
          buttons = TextClusters(question, lines.back(), 400, 880);
          return buttons.size() == 3;
        },
        20000))
        << editor.Out();
    if (!png.empty()) xinput::SavePng(question, png);
    const std::vector<Band> lines = TextBands(question, 400, 250, 880, 560);
    xinput::ClickAt(editor.window, (buttons[1].top + buttons[1].bottom) / 2,
                    (lines.back().top + lines.back().bottom) / 2);
    EXPECT_EQ(xinput::WaitForExit(editor.pid, 60000), 0) << editor.Out() << editor.Err();
    editor.pid = 0;
  }
};

// The width of the preview's sprites: the columns between the 2nd and 98th
// percentile of sprite pixels (0 for fewer than 20 pixels).
int SpriteSpread(const xinput::Screen &s) {
  std::vector<int> columns;
  for (int y = kViewTop; y < kViewBottom; y += 2)
    for (int x = kViewLeft; x < kViewRight; x += 2)
      if (IsSprite(s.at(x, y))) columns.push_back(x);
  if (columns.size() < 20) return 0;
  std::sort(columns.begin(), columns.end());
  return columns[columns.size() * 98 / 100] - columns[columns.size() * 2 / 100];
}

size_t SpritePixels(const xinput::Screen &s) {
  return xinput::CountPixels(s, kPreviewLeft, kPreviewTop, kPreviewRight, kPreviewBottom, IsSprite);
}

}  // namespace

TEST_F(PropertiesInput, DraggingOverallScaleGrowsThePreviewAndUndoBringsItBack) {
  const std::string library_path = WriteCloudLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library_path}, folder_.path(), {}, 5000)) << editor.Out() << editor.Err();
  // The library is open once its sprites show and the Properties window
  // lists the effect's groups under the search header.
  std::vector<Band> bands;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        if (s.empty() || SpritePixels(s) < 50) return false;
        bands = TextBands(s, kPropsLeft, kPropsTop, kPropsRight, kPropsBottom);
        return bands.size() >= 4;
      },
      60000))
      << editor.Out();
  xinput::SavePng(xinput::Grab(editor.window), Png("properties_input_open.png"));
  // Band 0 is the window's tab, band 1 the search header.
  const int header_y = (bands[1].top + bands[1].bottom) / 2;
  const int below_header = bands[1].bottom + 4;
  xinput::ClickAt(editor.window, kPropsLeft + 120, header_y);
  // The header is open once the search field's line shows its clear button
  // at the right (the headers' texts stay at the left); the field then has
  // the keys.
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return !TextBands(s, kPropsRight - 150, below_header, kPropsRight, below_header + 40).empty();
      },
      30000))
      << editor.Out();
  xinput::Pause(300);
  xinput::Type("overall");
  // The search lists the effect's heading and the one row the whole word
  // finds (a row: the graph button, the value, the label; the line after it
  // is the next header, not another row).
  std::vector<Band> results;
  xinput::Screen found;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        found = xinput::Grab(editor.window);
        results = TextBands(found, kPropsLeft, kPropsTop, kPropsRight, kPropsBottom);
        // tab, header, typed text, heading, the row, the next header
        return results.size() >= 6 && TextClusters(found, results[4], kPropsLeft, kPropsRight).size() >= 3 &&
               TextClusters(found, results[5], kPropsLeft, kPropsRight).size() < 3;
      },
      30000))
      << editor.Out();
  xinput::SavePng(found, Png("properties_input_search.png"));
  // The row: the graph button's glyph, the value in the drag box, the label.
  const std::vector<Band> row = TextClusters(found, results[4], kPropsLeft, kPropsRight);
  const int drag_x = (row[1].top + row[1].bottom) / 2, drag_y = (results[4].top + results[4].bottom) / 2;

  // The preview shows the cloud again before the drag.
  xinput::Screen before;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        before = xinput::Grab(editor.window);
        return SpritePixels(before) > 50;
      },
      30000));
  const size_t small = SpritePixels(before);
  xinput::SavePng(before, Png("properties_input_before.png"));
  // The drag is held until the preview shows the bigger sprites. It starts
  // once the drag box shows the pointer over it (its hovered colour).
  xinput::MoveTo(editor.window, drag_x, drag_y);
  xinput::WaitUntil(
      [&] {
        return xinput::DifferingFraction(found, xinput::Grab(editor.window), row[1].top - 6, results[4].top - 3,
                                         row[1].bottom + 6, results[4].bottom + 3) > 0.05;
      },
      10000);
  xinput::Pause(300);
  xinput::ButtonDown(1);
  for (int step = 1; step <= 10; ++step) {
    xinput::MoveTo(editor.window, drag_x + step * 15, drag_y);
    xinput::Pause(60);
  }
  xinput::Screen grown;
  const bool grew = xinput::WaitUntil(
      [&] {
        grown = xinput::Grab(editor.window);
        return SpritePixels(grown) > small * 2;
      },
      20000);
  xinput::ButtonUp(1);
  xinput::SavePng(grown, Png("properties_input_grown.png"));
  ASSERT_TRUE(grew) << "the sprites grew: " << SpritePixels(grown) << " pixels against " << small;
  EXPECT_GT(xinput::DifferingFraction(before, grown, kPreviewLeft, kPreviewTop, kPreviewRight, kPreviewBottom), 0.01);

  // Ctrl+Z brings the value back, and the sprites shrink to their size.
  xinput::Pause(300);
  // A press the program takes while the drag still settles is lost: the
  // key is pressed again until the sprites are back (the history has one
  // step to undo, so a second press changes nothing more).
  xinput::Screen undone;
  bool shrank = false;
  for (int attempt = 0; attempt < 6 && !shrank; ++attempt) {
    xinput::Key("ctrl+z");
    shrank = xinput::WaitUntil(
        [&] {
          undone = xinput::Grab(editor.window);
          return SpritePixels(undone) < small * 3 / 2;
        },
        10000);
  }
  EXPECT_TRUE(shrank) << "the sprites are back to their size: " << SpritePixels(undone) << " pixels against " << small;
  xinput::SavePng(undone, Png("properties_input_undone.png"));

  // The library changed: closing asks whether to save it.
  CloseWithoutSaving(editor, Png("properties_input_close_question.png"));
}

TEST_F(PropertiesInput, SwitchingTheEmissionTypeGathersThePreviewsParticlesOnALine) {
  const std::string library_path = WriteCloudLibrary();
  xinput::RunningEditor editor;
  std::vector<Band> bands;
  ASSERT_NO_FATAL_FAILURE(StartWithEmitterSelected(editor, library_path, &bands));
  // The group headers: tab, search header, "Effect Properties", "Effect
  // Attributes Overtime", "Emitter Emission Type", ... Opening the last
  // shows its rows, the "Emission Type" combo first.
  const Band group = bands[4];
  xinput::ClickAt(editor.window, kColumnLeft + 120, (group.top + group.bottom) / 2);
  std::vector<Band> results;
  xinput::Screen found;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        found = xinput::Grab(editor.window);
        results = TextBands(found, kColumnLeft, kPropsTop, kColumnRight, kPropsBottom);
        return results.size() >= 6 && results[5].top > group.bottom &&
               TextClusters(found, results[5], kColumnLeft, kColumnRight).size() >= 2 &&
               xinput::DifferingFraction(xinput::Grab(editor.window), found, kColumnLeft, group.bottom + 2,
                                         kColumnRight, group.bottom + 40) < 0.01;
      },
      30000))
      << editor.Out();
  const Band row_band = results[5];
  // The area emitter: a cloud of sprites (the pointer rests over the
  // preview's lower half, away from them).
  xinput::MoveTo(editor.window, (kViewLeft + kViewRight) / 2, kViewBottom - 30);
  xinput::Screen point;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        point = xinput::Grab(editor.window);
        return SpriteSpread(point) > 40;
      },
      30000))
      << [&] {
           xinput::SavePng(point, Png("properties_emission_area.png"));
           return std::to_string(xinput::CountPixels(point, kViewLeft, kViewTop, kViewRight, kViewBottom, IsSprite));
         }();
  const int wide = SpriteSpread(point);
  xinput::SavePng(point, Png("properties_emission_area.png"));
  const std::vector<Band> row = TextClusters(found, row_band, kColumnLeft, kColumnRight);
  const int combo_x = (row[0].top + row[0].bottom) / 2, combo_y = (row_band.top + row_band.bottom) / 2;
  xinput::ClickAt(editor.window, combo_x, combo_y);
  // The list of the types opens below the combo: Point, Area, Line, ...
  // It is found as the rows of the column that changed.
  int list_top = 0, list_bottom = 0;
  xinput::Screen list;
  const bool listed = xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        if (s.empty()) return false;
        list = s;
        list_top = list_bottom = 0;
        for (int y = row_band.bottom + 6; y < kPropsBottom; ++y) {
          int changed = 0;
          for (int x = kColumnLeft; x < kColumnLeft + 180; x += 2) changed += s.at(x, y) != found.at(x, y);
          if (changed < 20) continue;
          if (!list_top) list_top = y;
          list_bottom = y;
        }
        return list_top && list_bottom - list_top > 150;
      },
      30000);
  xinput::SavePng(list, Png("properties_emission_list.png"));
  ASSERT_TRUE(listed) << "the list from " << list_top << " to " << list_bottom;
  // The items' pitch: the median step between the tops of their text lines
  // (bands of a line's height; two lines that touch make one band).
  std::vector<Band> items;
  for (const Band &b : TextBands(list, kColumnLeft + 10, list_top, kColumnLeft + 150, list_bottom))
    if (b.bottom - b.top >= 8) items.push_back(b);
  ASSERT_GE(items.size(), 4u);
  // The first lines are the list's (the rows below it shift as well).
  std::vector<int> steps;
  for (size_t i = 1; i < items.size() && i <= 4; ++i) steps.push_back(items[i].top - items[i - 1].top);
  std::sort(steps.begin(), steps.end());
  const int pitch = steps[steps.size() / 2];
  const int line_y = (items[0].top + items[0].bottom) / 2 + 2 * pitch;
  std::string items_text = "list " + std::to_string(list_top) + "-" + std::to_string(list_bottom) + ", pitch " +
                           std::to_string(pitch) + ", click " + std::to_string(line_y) + ", items";
  for (const Band &b : items) items_text += " " + std::to_string(b.top) + "-" + std::to_string(b.bottom);
  xinput::Pause(300);
  xinput::ClickAt(editor.window, combo_x, line_y);
  // The Line emitter spawns its new particles on its vertical line; the
  // cloud's particles die within five seconds of preview time (which runs
  // slower on a loaded machine).
  xinput::MoveTo(editor.window, (kViewLeft + kViewRight) / 2, kViewBottom - 30);
  xinput::Screen area;
  const bool spread = xinput::WaitUntil(
      [&] {
        area = xinput::Grab(editor.window);
        const int spread = SpriteSpread(area);
        return spread > 0 && spread < wide / 2;
      },
      120000);
  xinput::SavePng(area, Png("properties_emission_line.png"));
  ASSERT_TRUE(spread) << "spread " << SpriteSpread(area) << " against " << wide << "; " << items_text;
  EXPECT_GT(xinput::DifferingFraction(point, area, kViewLeft, kViewTop, kViewRight, kViewBottom), 0.001);

  // The library changed: "No" to the question closes without saving.
  CloseWithoutSaving(editor);
}

// A space typed into the search field is text, not the key that clears the
// selection: after "a b" is typed into the field the search header opened,
// and " c" into the field clicked again after a click elsewhere, the
// emitter is still selected, so the Properties window still shows its
// search header and the field (with its clear button) where they were.
TEST_F(PropertiesInput, ASpaceTypedIntoTheSearchFieldKeepsTheSelection) {
  const std::string library_path = WriteCloudLibrary();
  xinput::RunningEditor editor;
  std::vector<Band> bands;
  ASSERT_NO_FATAL_FAILURE(StartWithEmitterSelected(editor, library_path, &bands));
  // Band 0 is the window's tab, band 1 the search header; a click opens it
  // and gives its field the keys.
  const Band header = bands[1];
  const int below_header = header.bottom + 4;
  xinput::ClickAt(editor.window, kColumnLeft + 120, (header.top + header.bottom) / 2);
  auto field_shown = [&](const xinput::Screen &s) {
    return !TextBands(s, kColumnRight - 120, below_header, kColumnRight, below_header + 40).empty();
  };
  xinput::Screen open;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        open = xinput::Grab(editor.window);
        return field_shown(open);
      },
      30000))
      << editor.Out();
  xinput::Pause(300);
  open = xinput::Grab(editor.window);
  // What the Properties window shows of the selection: the search header
  // and the field's line, unchanged but for the typed text at its left.
  auto selection_shown = [&](const xinput::Screen &s) {
    return field_shown(s) &&
           xinput::DifferingFraction(open, s, kColumnLeft, header.top - 2, kColumnRight, header.bottom + 2) < 0.02;
  };
  xinput::Type("a b");
  xinput::Pause(1500);
  const xinput::Screen typed = xinput::Grab(editor.window);
  xinput::SavePng(typed, Png("properties_input_space_typed.png"));
  EXPECT_TRUE(selection_shown(typed)) << "the emitter is still selected";
  EXPECT_GT(xinput::DifferingFraction(open, typed, kColumnLeft, below_header, kColumnLeft + 150, below_header + 30),
            0.0)
      << "the field shows the typed text";

  // The field clicked again after a click on the Graphs window (which takes
  // the keys from it) takes a space too. The pointer then rests on the
  // header again, which shows it hovered as before.
  xinput::ClickAt(editor.window, 600, 680);
  xinput::ClickAt(editor.window, kColumnLeft + 100, below_header + 12);
  xinput::Type(" c");
  xinput::MoveTo(editor.window, kColumnLeft + 120, (header.top + header.bottom) / 2);
  xinput::Pause(1500);
  const xinput::Screen again = xinput::Grab(editor.window);
  xinput::SavePng(again, Png("properties_input_space_again.png"));
  EXPECT_TRUE(selection_shown(again)) << "the emitter is still selected";
  editor.Close();
}
