// The real editor program under Xvfb, driven with real X input: the
// Properties window's search finds the emitter's colour-over-life row, a
// click on the gradient bar's first stop opens its popup with the colour
// picker, the picker's mode combo switches the gradient to "HSL" (the bar's
// baked ramp from red to blue then passes through magenta rather than dark
// purple) and a pick in the middle of the picker's triangle recolours the
// stop (the bar's left end turns from red to (2/3, 1/3, 1/3)).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/preview/preview_input_fixture.h"
#include "graphs/graph_sets_internal.h"
#include "support/x_input.h"

namespace {

int R(uint32_t rgb) { return int(rgb >> 16) & 255; }
int G(uint32_t rgb) { return int(rgb >> 8) & 255; }
int B(uint32_t rgb) { return int(rgb) & 255; }

bool IsBright(uint32_t rgb) { return R(rgb) > 170 && G(rgb) > 170 && B(rgb) > 170; }

struct Band {
  int top, bottom;
};
std::vector<Band> TextBands(const xinput::Screen &s, int x0, int y0, int x1, int y1) {
  std::vector<Band> bands;
  bool in = false;
  for (int y = y0; y < y1 && y < s.height; ++y) {
    bool bright = false;
    for (int x = x0; x < x1 && x < s.width && !bright; ++x) bright = IsBright(s.at(x, y));
    if (bright && !in) bands.push_back({y, y});
    if (bright) bands.back().bottom = y;
    in = bright;
  }
  std::vector<Band> merged;
  for (const Band &b : bands)
    if (!merged.empty() && b.top - merged.back().bottom <= 3)
      merged.back().bottom = b.bottom;
    else
      merged.push_back(b);
  return merged;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  double x = 0, y = 0;
  size_t count = 0;
  bool empty() const { return count == 0; }
};
template <class F>
Box Find(const xinput::Screen &s, int x0, int y0, int x1, int y1, F match) {
  Box b;
  for (int y = std::max(0, y0); y < y1 && y < s.height; ++y)
    for (int x = std::max(0, x0); x < x1 && x < s.width; ++x)
      if (match(s.at(x, y))) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
        b.x += x, b.y += y;
        ++b.count;
      }
  if (b.count) b.x /= double(b.count), b.y /= double(b.count);
  return b;
}

// The gradient bar from red to blue: every pixel has no green and some red
// or blue.
bool IsBar(uint32_t rgb) { return G(rgb) < 30 && R(rgb) + B(rgb) > 200; }

class ColourPickerInput : public PreviewInputFixture {
 protected:
  ColourPickerInput() : PreviewInputFixture("emb_colour_picker_input") {}

  // The cloud, its particles red at birth and blue at death, blended in
  // linear sRGB.
  std::string WriteLibrary() {
    emb_effect_descriptor *e = SpawningCloud(40.0f, 0.6f, 0.15f);
    const uint32_t set = e->core.graph_set_index;
    Constant(set, embEmitterGraph_overtime_red, 1.0f);
    Constant(set, embEmitterGraph_overtime_red + 1, 0.0f);
    Constant(set, embEmitterGraph_overtime_red + 2, 0.0f);
    const float ends[3] = {0, 0, 1};
    for (uint32_t c = 0; c < 3; ++c)
      emb__add_graph_node_values(&library->graph_sets.data[set].graphs.data[embEmitterGraph_overtime_red + c], 1,
                                 ends[c], 0, 0, 0, 0, 0);
    library->graph_sets.data[set].color_interpolation_mode = 0;
    return SaveLibrary("cloud.emb");
  }

  std::string Png(const char *name) const { return std::string(EMB_TEST_OUTPUT_DIR) + "/" + name; }
};

constexpr int kColumnLeft = 930, kColumnRight = 1275, kPropsTop = 66, kPropsBottom = 700;

}  // namespace

TEST_F(ColourPickerInput, TheGradientPopupsPickerSwitchesToHslAndPicksInItsTriangle) {
  const std::string library_path = WriteLibrary();
  xinput::RunningEditor editor;
  ASSERT_TRUE(editor.Start({"--open", library_path, "--select", "Cloud/Emitter0"}, folder_.path(), {}, 5000))
      << editor.Out() << editor.Err();
  std::vector<Band> bands;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        if (s.empty()) return false;
        bands = TextBands(s, kColumnLeft, kPropsTop, kColumnRight, kPropsBottom);
        return bands.size() >= 4;
      },
      60000))
      << editor.Out();
  // The search header (under the window's tab) opens the search field; the
  // search for "ramp" lists the colour-over-life row with its gradient bar.
  const int below_header = bands[1].bottom + 4;
  xinput::ClickAt(editor.window, kColumnLeft + 120, (bands[1].top + bands[1].bottom) / 2);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return !TextBands(s, kColumnRight - 150, below_header, kColumnRight, below_header + 40).empty();
      },
      30000))
      << editor.Out();
  xinput::Pause(300);
  xinput::Type("ramp");
  Box bar;
  xinput::Screen found;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        found = xinput::Grab(editor.window);
        bar = Find(found, kColumnLeft, kPropsTop, kColumnRight, kPropsBottom, IsBar);
        return bar.count > 2000 && bar.right - bar.left > 150 && bar.bottom - bar.top >= 20;
      },
      30000))
      << [&] {
           xinput::SavePng(found, Png("colour_picker_input_search.png"));
           return "bar pixels " + std::to_string(bar.count);
         }();
  xinput::SavePng(found, Png("colour_picker_input_bar.png"));
  const int bar_y = bar.top + 4, mid_x = (bar.left + bar.right) / 2;
  // Linear sRGB: halfway from red to blue is dark purple.
  const uint32_t mid_before = found.at(mid_x, bar_y);
  EXPECT_LT(R(mid_before), 180) << std::hex << mid_before;
  EXPECT_LT(B(mid_before), 180) << std::hex << mid_before;

  // A click on the first stop opens the popup with the stop's picker: its
  // hue wheel is found by the pure colours of its ring below the bar.
  xinput::ClickAt(editor.window, bar.left + 1, (bar.top + bar.bottom) / 2);
  Box cyan, yellow, magenta;
  xinput::Screen popup;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        popup = xinput::Grab(editor.window);
        const int y0 = bar.bottom + 4;
        cyan = Find(popup, 0, y0, popup.width, popup.height,
                    [](uint32_t c) { return R(c) < 25 && G(c) > 235 && B(c) > 235; });
        yellow = Find(popup, 0, y0, popup.width, popup.height,
                      [](uint32_t c) { return R(c) > 235 && G(c) > 235 && B(c) < 25; });
        magenta = Find(popup, 0, y0, popup.width, popup.height,
                       [](uint32_t c) { return R(c) > 235 && G(c) < 25 && B(c) > 235; });
        return cyan.count > 20 && yellow.count > 20 && magenta.count > 20;
      },
      30000))
      << [&] {
           xinput::SavePng(popup, Png("colour_picker_input_popup.png"));
           return "ring pixels " + std::to_string(cyan.count) + " " + std::to_string(yellow.count) + " " +
                  std::to_string(magenta.count);
         }();
  xinput::SavePng(popup, Png("colour_picker_input_popup.png"));
  // The ring's cyan, yellow and magenta sit 120 degrees apart: their mean is
  // the wheel's centre; the ring's middle radius is 0.92 of its outer one.
  const double cx = (cyan.x + yellow.x + magenta.x) / 3, cy = (cyan.y + yellow.y + magenta.y) / 3;
  const double ring = std::hypot(cyan.x - cx, cyan.y - cy), outer = ring / 0.92;
  ASSERT_GT(outer, 30) << "a wheel at " << cx << ", " << cy;

  // The mode combo under the picker's value fields (the RGB, HSV and hex
  // lines): its list holds the four modes, "HSL" third.
  std::vector<Band> lines;
  for (const Band &b : TextBands(popup, int(cx - outer), int(cy + outer) + 2, int(cx + outer), int(cy + outer) + 160))
    if (b.bottom - b.top >= 5) lines.push_back(b);
  ASSERT_GE(lines.size(), 4u) << "the value fields and the combo under the wheel";
  const Band combo = lines[3];
  xinput::ClickAt(editor.window, int(cx), (combo.top + combo.bottom) / 2);
  std::vector<Band> items;
  xinput::Screen list;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        list = xinput::Grab(editor.window);
        items.clear();
        for (const Band &b : TextBands(list, int(cx - outer), combo.bottom + 6, int(cx + outer), combo.bottom + 130))
          if (b.bottom - b.top >= 5) items.push_back(b);
        return items.size() >= 4;
      },
      20000))
      << [&] {
           xinput::SavePng(list, Png("colour_picker_input_modes.png"));
           return "mode lines " + std::to_string(items.size());
         }();
  xinput::SavePng(list, Png("colour_picker_input_modes.png"));
  xinput::ClickAt(editor.window, int(cx), (items[2].top + items[2].bottom) / 2);
  // HSL: the baked ramp goes round the hue circle through magenta.
  xinput::Screen hsl;
  const bool magenta_now = xinput::WaitUntil(
      [&] {
        hsl = xinput::Grab(editor.window);
        const uint32_t c = hsl.at(mid_x, bar_y);
        return R(c) > 200 && B(c) > 200 && G(c) < 40;
      },
      20000);
  xinput::SavePng(hsl, Png("colour_picker_input_hsl.png"));
  EXPECT_TRUE(magenta_now) << std::hex << hsl.at(mid_x, bar_y);

  // The middle of the triangle: lightness 1/2 and saturation 1/3 at the
  // stop's hue (red), so the stop becomes (2/3, 1/3, 1/3).
  xinput::ClickAt(editor.window, int(cx), int(cy));
  xinput::Screen picked;
  const bool recoloured = xinput::WaitUntil(
      [&] {
        picked = xinput::Grab(editor.window);
        const uint32_t c = picked.at(bar.left + 8, bar_y);
        return std::abs(R(c) - 170) < 14 && std::abs(G(c) - 85) < 14 && std::abs(B(c) - 85) < 14;
      },
      20000);
  xinput::SavePng(picked, Png("colour_picker_input_picked.png"));
  EXPECT_TRUE(recoloured) << std::hex << picked.at(bar.left + 8, bar_y);

  // A click on the Library window's empty space closes the popup; "No" to
  // the save question closes the program.
  xinput::ClickAt(editor.window, 140, 350);
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        const xinput::Screen s = xinput::Grab(editor.window);
        return Find(s, 0, bar.bottom + 4, s.width, s.height, [](uint32_t c) {
                 return R(c) < 25 && G(c) > 235 && B(c) > 235;
               }).count == 0;
      },
      20000))
      << "the popup closed";
  const xinput::Screen closed = xinput::Grab(editor.window);
  xinput::RequestClose(editor.window);
  xinput::Screen question;
  std::vector<Band> buttons;
  ASSERT_TRUE(xinput::WaitUntil(
      [&] {
        question = xinput::Grab(editor.window);
        if (xinput::DifferingFraction(closed, question, 400, 250, 880, 560) < 0.05) return false;
        const std::vector<Band> lines = TextBands(question, 400, 250, 880, 560);
        if (lines.size() < 2) return false;
        int clusters = 0, last = -100;
        for (int x = 400; x < 880; ++x) {
          bool bright = false;
          for (int y = lines.back().top; y <= lines.back().bottom && !bright; ++y) bright = IsBright(question.at(x, y));
          if (!bright) continue;
          if (x - last > 12) {
            ++clusters;
            buttons.push_back({x, x});
          } else {
            buttons.back().bottom = x;
          }
          last = x;
        }
        if (clusters != 3) buttons.clear();
        return clusters == 3;
      },
      20000))
      << editor.Out();
  xinput::SavePng(question, Png("colour_picker_input_question.png"));
  const std::vector<Band> question_lines = TextBands(question, 400, 250, 880, 560);
  xinput::ClickAt(editor.window, (buttons[1].top + buttons[1].bottom) / 2,
                  (question_lines.back().top + question_lines.back().bottom) / 2);
  EXPECT_EQ(xinput::WaitForExit(editor.pid, 60000), 0) << editor.Out() << editor.Err();
  editor.pid = 0;
}
