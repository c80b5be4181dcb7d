// The colour picker's HSL mode with injected mouse input in headless frames:
// the square picks saturation across and lightness up (its top edge is
// white at any saturation), its cursor follows the colour's HSL values, the
// hue bar keeps saturation and lightness, the triangle's corners and centre
// give the Part's colours and the cursor sits where the pointer picked; the
// other modes keep the toolkit's HSV picking.
#include <gtest/gtest.h>

#include "editor/graph_editors/graph_editor_fixture.h"
#include "graph_editors/graph_editors.h"

namespace {

using namespace emb_editor;

class ColourPickerTest : public GraphEditorTest {
 protected:
  // One frame of the picker at a fixed place and width; the picker's result.
  bool Frame(ImGuiColorEditFlags flags) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 600));
    ImGui::Begin("picker", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    at = ImGui::GetCursorScreenPos();
    const ImGuiStyle &style = ImGui::GetStyle();
    bar = ImGui::GetFrameHeight();
    square = kWidth - (bar + style.ItemInnerSpacing.x);
    ImGui::SetNextItemWidth(kWidth);
    const bool changed = ColorPicker("##picker", colour, flags | ImGuiColorEditFlags_NoInputs, &mode, nullptr);
    ImGui::End();
    ImGui::Render();
    return changed;
  }
  // Presses at a point, holds for a frame and releases; whether any frame
  // reported a change.
  bool Click(ImGuiColorEditFlags flags, ImVec2 p) {
    Mouse(p.x, p.y);
    Frame(flags);
    Button(true);
    bool changed = Frame(flags);
    changed |= Frame(flags);
    Button(false);
    changed |= Frame(flags);
    return changed;
  }
  // A point of the hue bar picker's square by fraction across and down.
  ImVec2 InSquare(float across, float down) const {
    return ImVec2(at.x + across * (square - 1), at.y + down * (square - 1));
  }
  ImVec2 InHueBar(float hue) const {
    return ImVec2(at.x + square + ImGui::GetStyle().ItemInnerSpacing.x + bar / 2, at.y + hue * (square - 1));
  }
  // The hue wheel's triangle at hue 0 (the hue corner to the right).
  ImVec2 WheelCentre() const { return ImVec2(at.x + (square + bar) / 2, at.y + square / 2); }
  float TriangleRadius() const {
    const float outer = square * 0.5f, inner = outer - square * 0.08f;
    return inner - float(int(square * 0.027f));
  }
  // The centre of the cursor circle drawn in the colour shown (the picker's
  // colour at full alpha).
  ImVec2 Cursor() const { return DrawnAt(ImGui::ColorConvertFloat4ToU32(ImVec4(colour[0], colour[1], colour[2], 1))); }

  void ExpectColour(float r, float g, float b, float tolerance = 0.01f) const {
    EXPECT_NEAR(colour[0], r, tolerance);
    EXPECT_NEAR(colour[1], g, tolerance);
    EXPECT_NEAR(colour[2], b, tolerance);
  }

  static constexpr float kWidth = 300;
  float colour[4] = {1, 0, 0, 1};
  int32_t mode = 2;
  ImVec2 at;
  float bar = 0, square = 0;
};

constexpr ImGuiColorEditFlags kBar =
    ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoAlpha;
constexpr ImGuiColorEditFlags kWheel =
    ImGuiColorEditFlags_PickerHueWheel | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoAlpha;

TEST_F(ColourPickerTest, TheSquarePicksSaturationAndLightnessInHslModeAndValueOtherwise) {
  struct Case {
    int32_t mode;
    float across, down;
    float r, g, b;
  };
  const Case cases[] = {
      {2, 0.5f, 0.0f, 1, 1, 1},  // the top edge is white at any saturation
      {2, 1.0f, 0.0f, 1, 1, 1},
      {2, 1.0f, 0.25f, 1, 0.5f, 0.5f},  // S 1, L 0.75
      {2, 1.0f, 0.5f, 1, 0, 0},  // S 1, L 0.5: the pure hue
      {2, 0.5f, 0.75f, 0.375f, 0.125f, 0.125f},  // S 0.5, L 0.25
      {0, 1.0f, 0.25f, 0.75f, 0, 0},  // HSV: S 1, V 0.75
      {0, 0.5f, 0.0f, 1, 0.5f, 0.5f},
      {3, 1.0f, 0.25f, 0.75f, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.across << ", " << c.down);
    colour[0] = 0.5f, colour[1] = 0, colour[2] = 0;  // dark red: hue 0
    mode = c.mode;
    Frame(kBar);
    EXPECT_TRUE(Click(kBar, InSquare(c.across, c.down)));
    ExpectColour(c.r, c.g, c.b);
    EXPECT_EQ(mode, c.mode) << "picking leaves the mode alone";
  }
}

TEST_F(ColourPickerTest, InHslModeTheSquareCursorFollowsLightnessAndTheHueBarKeepsIt) {
  mode = 2;
  Frame(kBar);
  Click(kBar, InSquare(1.0f, 0.25f));
  ExpectColour(1, 0.5f, 0.5f);
  // Frames later the cursor still sits at (S, 1 - L) = (1, 0.25), where an
  // HSV reading of the same colour (S 0.5, V 1) would put it at the top.
  Frame(kBar);
  Frame(kBar);
  const ImVec2 cursor = Cursor();
  EXPECT_NEAR(cursor.x, at.x + square - 2, 1.5f);
  EXPECT_NEAR(cursor.y, at.y + 0.25f * square, 1.5f);

  // A hue pick keeps saturation 1 and lightness 0.75.
  Click(kBar, InHueBar(1.0f / 3));
  float r, g, b;
  HslToRgb(1.0f / 3, 1, 0.75f, &r, &g, &b);
  ExpectColour(r, g, b);
  ExpectColour(0.5f, 1, 0.5f);
}

TEST_F(ColourPickerTest, TheTriangleGivesHueSaturationAndLightnessInHslMode) {
  mode = 2;
  Frame(kWheel);
  const ImVec2 centre = WheelCentre();
  const float r = TriangleRadius();
  // Just inside the hue corner: full saturation at half lightness.
  Click(kWheel, ImVec2(centre.x + r - 4, centre.y));
  ExpectColour(1, 0, 0, 0.05f);
  // Just inside the white corner (lower left at hue 0) and the black corner
  // (upper left).
  colour[0] = 1, colour[1] = 0, colour[2] = 0;
  Frame(kWheel);
  Click(kWheel, ImVec2(centre.x - 0.5f * r + 3, centre.y + 0.866f * r - 3));
  EXPECT_GT(colour[0], 0.95f);
  EXPECT_GT(colour[1], 0.9f);
  EXPECT_GT(colour[2], 0.9f);
  colour[0] = 1, colour[1] = 0, colour[2] = 0;
  Frame(kWheel);
  Click(kWheel, ImVec2(centre.x - 0.5f * r + 3, centre.y - 0.866f * r + 3));
  EXPECT_LT(colour[0], 0.05f);
  EXPECT_LT(colour[1], 0.05f);
  EXPECT_LT(colour[2], 0.05f);
  // The centre: u = v = w = 1/3, so L = 1/2, S = 1/3; the cursor is drawn
  // where the pointer picked.
  colour[0] = 1, colour[1] = 0, colour[2] = 0;
  Frame(kWheel);
  Click(kWheel, centre);
  float er, eg, eb;
  HslToRgb(0, 1.0f / 3, 0.5f, &er, &eg, &eb);
  ExpectColour(er, eg, eb, 0.02f);
  Frame(kWheel);
  const ImVec2 cursor = Cursor();
  EXPECT_NEAR(cursor.x, centre.x, 1.5f);
  EXPECT_NEAR(cursor.y, centre.y, 1.5f);
}

TEST_F(ColourPickerTest, DrawingInHslModeChangesNothingAndKeepsAGreyColourGrey) {
  mode = 2;
  colour[0] = colour[1] = colour[2] = 0.4f;
  for (ImGuiColorEditFlags flags : {kBar, kWheel}) {
    EXPECT_FALSE(Frame(flags));
    EXPECT_FALSE(Frame(flags));
    ExpectColour(0.4f, 0.4f, 0.4f, 0);
  }
}

}  // namespace
