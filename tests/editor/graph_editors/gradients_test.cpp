// Colour gradient presets, the preset colour adjustment and the colour
// picker's conversions (HSL, Oklab, the in-gamut chroma of OKLCH), checked
// against the published Oklab values and the HSL definitions.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/graph_editors/graph_editor_fixture.h"
#include "graph_editors/graph_editors.h"

using namespace emb_editor;

namespace {

struct Stop {
  float frame, r, g, b;
};

TEST_F(GraphEditorTest, TheFifteenPresetsHoldTheirStopsInAllThreeGraphs) {
  CreateGradientPresets(editor.get());
  const std::vector<ColorGradient> &presets = editor->graph_editors.gradient_presets;
  ASSERT_EQ(presets.size(), 15u);
  // Count, first and last stop of every preset, and a middle stop of some.
  const struct {
    uint32_t count;
    Stop first, last;
  } expected[15] = {
      {5, {0, 1, 1, 0.95f}, {1, 0.02f, 0.02f, 0.02f}},         {4, {0, 1, 1, 0.9f}, {1, 0.55f, 0.08f, 0.02f}},
      {4, {0, 1, 0.95f, 0.4f}, {1, 0.15f, 0.13f, 0.12f}},      {4, {0, 1, 0.7f, 0.2f}, {1, 0.08f, 0.07f, 0.06f}},
      {3, {0, 1, 0.6f, 0.1f}, {1, 0.15f, 0.02f, 0.01f}},       {4, {0, 1, 0.9f, 0.3f}, {1, 0.1f, 0.1f, 0.15f}},
      {3, {0, 0.55f, 0.45f, 0.35f}, {1, 0.08f, 0.07f, 0.06f}}, {3, {0, 0.6f, 0.58f, 0.55f}, {1, 0.07f, 0.07f, 0.07f}},
      {4, {0, 0.9f, 0.95f, 1}, {1, 0.03f, 0.05f, 0.2f}},       {3, {0, 1, 1, 1}, {1, 0.5f, 0.1f, 0.8f}},
      {3, {0, 0.8f, 1, 0.3f}, {1, 0.02f, 0.15f, 0.02f}},       {3, {0, 1, 0.9f, 1}, {1, 0.3f, 0.05f, 0.3f}},
      {2, {0, 0.9f, 1, 0.2f}, {1, 0.6f, 0.85f, 0.15f}},        {2, {0, 0.83f, 0.24f, 1}, {1, 0.23f, 0.17f, 1}},
      {5, {0, 1, 1, 0.41f}, {1, 0.98f, 0.5f, 0.05f}},
  };
  for (uint32_t k = 0; k < 15; ++k) {
    const ColorGradient &p = presets[k];
    const emb_graph *graphs[3] = {&p.red, &p.green, &p.blue};
    for (uint32_t c = 0; c < 3; ++c) {
      ASSERT_EQ(emb__get_graph_node_count(graphs[c]), expected[k].count) << "preset " << k << " channel " << c;
      EXPECT_EQ(graphs[c]->type, 48 + c);
      const emb_graph_node *first = emb__get_graph_node(graphs[c], 0);
      const emb_graph_node *last = emb__get_graph_node(graphs[c], expected[k].count - 1);
      const float want_first[3] = {expected[k].first.r, expected[k].first.g, expected[k].first.b};
      const float want_last[3] = {expected[k].last.r, expected[k].last.g, expected[k].last.b};
      EXPECT_FLOAT_EQ(first->frame, 0) << k;
      EXPECT_FLOAT_EQ(first->value, want_first[c]) << k << " " << c;
      EXPECT_FLOAT_EQ(last->frame, 1) << k;
      EXPECT_FLOAT_EQ(last->value, want_last[c]) << k << " " << c;
    }
  }
  // Middle stops: preset 0 at 0.4, preset 14 at 0.75.
  EXPECT_FLOAT_EQ(emb__get_graph_node(&presets[0].red, 2)->frame, 0.4f);
  EXPECT_FLOAT_EQ(emb__get_graph_node(&presets[0].green, 2)->value, 0.3f);
  EXPECT_FLOAT_EQ(emb__get_graph_node(&presets[14].blue, 3)->frame, 0.75f);
  EXPECT_FLOAT_EQ(emb__get_graph_node(&presets[14].blue, 3)->value, 0.78f);
  // A second call keeps the list as it is.
  CreateGradientPresets(editor.get());
  EXPECT_EQ(presets.size(), 15u);
}

TEST(GradientColours, PresetAdjustmentBrightensThenShiftsHueSaturationAndContrast) {
  float c[3] = {0.6f, 0.3f, 0.1f};
  AdjustGradientColour(0, 2, 1, 1, c);
  EXPECT_NEAR(c[0], 1.0f, 1e-5);
  EXPECT_NEAR(c[1], 0.6f, 1e-5);
  EXPECT_NEAR(c[2], 0.2f, 1e-5);
  float red[3] = {1, 0, 0};
  AdjustGradientColour(120, 1, 1, 1, red);
  EXPECT_NEAR(red[0], 0, 1e-5) << "a hue of 120 degrees turns red to green";
  EXPECT_NEAR(red[1], 1, 1e-5);
  float grey[3] = {0.5f, 0.5f, 0.5f};
  AdjustGradientColour(0, 1, 2, 3, grey);
  EXPECT_NEAR(grey[0], 0.5f, 1e-5) << "contrast turns about the middle grey";
  float dull[3] = {0.6f, 0.3f, 0.3f};
  AdjustGradientColour(0, 1, 0, 1, dull);
  EXPECT_NEAR(dull[1], dull[0], 1e-5) << "saturation 0 is grey";
}

TEST(GradientColours, HslConversions) {
  float r, g, b, h, s, l;
  // The top of the HSL square (lightness 1) is white at any saturation.
  for (float sat : {0.0f, 0.3f, 1.0f}) {
    HslToRgb(0.3f, sat, 1.0f, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1);
    EXPECT_FLOAT_EQ(g, 1);
    EXPECT_FLOAT_EQ(b, 1);
  }
  HslToRgb(0, 1, 0.5f, &r, &g, &b);
  EXPECT_FLOAT_EQ(r, 1);
  EXPECT_FLOAT_EQ(g, 0);
  EXPECT_FLOAT_EQ(b, 0);
  HslToRgb(0.5f, 0.000001f, 1.5f, &r, &g, &b);
  EXPECT_FLOAT_EQ(r, 1.5f) << "grey is not clamped";
  const float colours[][3] = {{0.2f, 0.7f, 0.4f}, {0.9f, 0.1f, 0.5f}, {0.3f, 0.3f, 0.8f}, {1, 0.5f, 0}};
  for (const auto &c : colours) {
    RgbToHsl(c[0], c[1], c[2], &h, &s, &l);
    HslToRgb(h, s, l, &r, &g, &b);
    EXPECT_NEAR(r, c[0], 1e-5);
    EXPECT_NEAR(g, c[1], 1e-5);
    EXPECT_NEAR(b, c[2], 1e-5);
  }
  RgbToHsl(0, 1, 0, &h, &s, &l);
  EXPECT_NEAR(h, 1.0f / 3.0f, 1e-6);
  EXPECT_FLOAT_EQ(s, 1);
  EXPECT_FLOAT_EQ(l, 0.5f);
}

TEST(GradientColours, OklabMatchesThePublishedValuesAndChromaStaysInGamut) {
  float L, a, bb, r, g, b;
  RgbToOklab(1, 1, 1, &L, &a, &bb);
  EXPECT_NEAR(L, 1.0f, 1e-4);
  EXPECT_NEAR(a, 0.0f, 1e-4);
  EXPECT_NEAR(bb, 0.0f, 1e-4);
  // sRGB red: the published Oklab value (0.62796, 0.22486, 0.12585).
  RgbToOklab(1, 0, 0, &L, &a, &bb);
  EXPECT_NEAR(L, 0.62796f, 1e-4);
  EXPECT_NEAR(a, 0.22486f, 1e-4);
  EXPECT_NEAR(bb, 0.12585f, 1e-4);
  OklabToRgb(L, a, bb, &r, &g, &b);
  EXPECT_NEAR(r, 1, 1e-3);
  EXPECT_NEAR(g, 0, 1e-3);
  EXPECT_NEAR(b, 0, 1e-3);
  OklabToRgb(0.5f, 2, -2, &r, &g, &b);
  for (float v : {r, g, b}) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1);
  }
  // Black and white have no chroma in gamut.
  EXPECT_EQ(MaxOklchChroma(0, 0.5f), 0);
  EXPECT_EQ(MaxOklchChroma(1, 0.5f), 0);
  const float k = MaxOklchChroma(0.6f, 0.5f);
  EXPECT_GT(k, 0.05f);
  OklabToRgb(0.6f, k * std::cos(0.5f), k * std::sin(0.5f), &r, &g, &b);
  for (float v : {r, g, b}) {
    EXPECT_GE(v, 0.0009f);
    EXPECT_LE(v, 0.9991f);
  }
}

}  // namespace

namespace {

// The gradient bar of the emitter's colour over life, drawn in a window at
// the top left, with injected mouse input.
class GradientEditorTest : public GraphEditorTest {
 protected:
  void SetUp() override {
    GraphEditorTest::SetUp();
    red = Graph(embEmitterGraph_overtime_red);
    green = Graph(embEmitterGraph_overtime_red + 1);
    blue = Graph(embEmitterGraph_overtime_red + 2);
    for (emb_graph *g : {red, green, blue}) emb__reset_graph(g, 1, 19, true);
    const float c1[3] = {1, 0, 0}, c2[3] = {0, 0, 1};
    AddGradientStop(red, green, blue, 0.5f, c1);
    AddGradientStop(red, green, blue, 0.7f, c2);
  }

  // Frames of the bar; the last one's code.
  int32_t Bar(int count) {
    int32_t code = 0;
    for (int i = 0; i < count; ++i) code = Bar();
    return code;
  }
  int32_t Bar() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 400));
    ImGui::Begin("properties", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    origin = ImGui::GetCursorScreenPos();
    width = ImGui::GetContentRegionAvail().x - 40;
    const int32_t code = GradientEditor(editor.get(), "##gradient", emitter, red, green, blue, &rect);
    ImGui::End();
    ImGui::Render();
    return code;
  }
  float X(float frame) const { return origin.x + frame * width; }
  float Stop(uint32_t i, emb_graph *g = nullptr) { return emb__get_graph_node(g ? g : red, i)->frame; }

  // Presses at a stop, moves the pointer to `to` and releases; the codes of
  // the frames after the release.
  int32_t DragStop(uint32_t i, float to_x) {
    Mouse(X(Stop(i)), origin.y + 15);
    Bar();
    Bar();
    Button(true);
    Bar();
    for (int k = 1; k <= 4; ++k) {
      Mouse(X(Stop(i)) + (to_x - X(Stop(i))) * float(k) / 4, origin.y + 15);
      Bar();
    }
    Button(false);
    return Bar();
  }

  // The text the next frame showed (the bar and its popup).
  std::string BarText() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 400));
    ImGui::Begin("properties", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    ImGui::LogToBuffer();
    GradientEditor(editor.get(), "##gradient", emitter, red, green, blue, &rect);
    const std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
  }
  // A left click at (x, y) of the bar's row.
  void ClickAt(float x) {
    Mouse(x, origin.y + 15);
    Bar();
    Button(true);
    Bar();
    Button(false);
    Bar();
    Bar();
  }
  // Clicks the popup's button `label` (found by moving the pointer over the
  // popup until the button is hovered); false when it is not there.
  bool ClickPopupButton(const char *label) {
    ImGuiWindow *popup = ImGui::GetCurrentContext()->NavWindow;
    if (!popup || !(popup->Flags & ImGuiWindowFlags_Popup)) return false;
    const ImGuiID id = popup->GetID(label);
    for (float y = 3; y < popup->Size.y; y += 6)
      for (float x = 3; x < popup->Size.x; x += 8) {
        Mouse(popup->Pos.x + x, popup->Pos.y + y);
        Bar();
        if (ImGui::GetCurrentContext()->HoveredId == id) {
          Button(true);
          Bar();
          Button(false);
          Bar();
          return true;
        }
      }
    return false;
  }

  emb_graph *red = nullptr, *green = nullptr, *blue = nullptr;
  ImVec2 origin;
  float width = 0;
  ImRect rect;
};

TEST_F(GradientEditorTest, ADraggedStopStopsShortOfTheFirstAndReordersAllThreeGraphs) {
  Bar();
  ASSERT_EQ(emb__get_graph_node_count(red), 3u);
  // Past the right-hand neighbour: every graph is reordered, the dragged
  // (red) stop is now the last.
  EXPECT_EQ(DragStop(1, X(0.9f)), 5) << "the drag ends with code 5";
  EXPECT_NEAR(Stop(2), 0.9f, 0.01f);
  EXPECT_FLOAT_EQ(emb__get_graph_node(red, 2)->value, 1) << "the red stop moved with its colour";
  EXPECT_FLOAT_EQ(emb__get_graph_node(blue, 2)->value, 0);
  EXPECT_FLOAT_EQ(emb__get_graph_node(blue, 1)->value, 1) << "the blue stop is now the middle one";
  for (emb_graph *g : {green, blue}) EXPECT_NEAR(Stop(2, g), 0.9f, 0.01f);

  // Far past the left end: the stop stops at 0.001, the first keeps 0.
  DragStop(1, origin.x - 80);
  EXPECT_FLOAT_EQ(Stop(0), 0.0f);
  EXPECT_FLOAT_EQ(Stop(1), 0.001f);
  // The first stop itself is never dragged.
  DragStop(0, X(0.5f));
  EXPECT_FLOAT_EQ(Stop(0), 0.0f);
}

TEST_F(GradientEditorTest, TheFirstStopCannotBeDeletedAndFlipNeedsTwoStops) {
  const std::string kDelete = "\xef\x94\xbe", kFlip = "\xef\x8b\xa5";
  Bar();
  // A click on the first stop: its popup offers no delete.
  ClickAt(X(0) + 1);
  std::string text = BarText();
  EXPECT_EQ(text.find(kDelete), std::string::npos) << "no delete for the first stop";
  EXPECT_FALSE(ClickPopupButton((kDelete + "##DeleteColorOvertime").c_str()));
  // A click elsewhere closes the popup.
  Mouse(600, 380);
  Bar();
  Button(true);
  Bar();
  Button(false);
  Bar(3);
  ASSERT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  // The middle stop can be deleted.
  ClickAt(X(Stop(1)));
  ASSERT_TRUE(ClickPopupButton((kDelete + "##DeleteColorOvertime").c_str()));
  EXPECT_EQ(emb__get_graph_node_count(red), 2u);
  EXPECT_EQ(emb__get_graph_node_count(blue), 2u);
  Bar(3);

  // Flip on empty space of the bar reverses the colours of two stops...
  ClickAt(X(0.3f));
  ASSERT_TRUE(ClickPopupButton((kFlip + "##flipcolor").c_str()));
  EXPECT_FLOAT_EQ(emb__get_graph_node(blue, 0)->value, 1);
  EXPECT_FLOAT_EQ(emb__get_graph_node(red, 0)->value, 0);
  Bar(3);
  // ...and does nothing with one stop.
  for (emb_graph *g : {red, green, blue}) emb__reset_graph(g, 0.25f, 19, true);
  ClickAt(X(0.3f));
  ClickPopupButton((kFlip + "##flipcolor").c_str());
  EXPECT_EQ(emb__get_graph_node_count(red), 1u);
  EXPECT_FLOAT_EQ(emb__get_graph_node(red, 0)->value, 0.25f);
}

TEST_F(GradientEditorTest, MovingAndAddingStopsKeepsFrameZeroForTheFirstStop) {
  EXPECT_EQ(MoveGradientStop(red, green, blue, 2, -5), 1) << "moved before the stop at 0.5";
  EXPECT_FLOAT_EQ(Stop(1), 0.001f);
  EXPECT_EQ(MoveGradientStop(red, green, blue, 0, 0.5f), 0) << "the first stop does not move";
  EXPECT_FLOAT_EQ(Stop(0), 0.0f);
  const float white[3] = {1, 1, 1};
  AddGradientStop(red, green, blue, 0, white);
  EXPECT_FLOAT_EQ(Stop(1), 0.001f) << "a stop added at 0 goes to 0.001";
  EXPECT_EQ(emb__get_graph_node_count(blue), 4u);
}

}  // namespace

namespace {

// The colour picker: the toolkit's picker, its mode combo, and the OKLCH
// chroma row only in OKLCH mode; drawing alone changes nothing.
TEST_F(GraphEditorTest, ColourPickerShowsTheChromaRowInOklchModeAndChangesNothingByItself) {
  auto frame = [&](int32_t *mode, float *colour, bool *changed) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 500));
    ImGui::Begin("picker");
    ImGui::LogToBuffer();
    *changed = ColorPicker3("##picker", colour, ImGuiColorEditFlags_PickerHueWheel, mode);
    const std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    return text;
  };
  float colour[3] = {0.8f, 0.3f, 0.2f};
  int32_t mode = 1;
  bool changed = true;
  std::string text = frame(&mode, colour, &changed);
  text = frame(&mode, colour, &changed);
  EXPECT_NE(text.find("Chroma"), std::string::npos);
  EXPECT_NE(text.find("OKLCH"), std::string::npos);
  EXPECT_FALSE(changed);
  EXPECT_FLOAT_EQ(colour[0], 0.8f);
  mode = 0;
  text = frame(&mode, colour, &changed);
  EXPECT_EQ(text.find("Chroma"), std::string::npos);
  EXPECT_NE(text.find("Linear sRGB"), std::string::npos);
  EXPECT_FALSE(changed);
}

}  // namespace
