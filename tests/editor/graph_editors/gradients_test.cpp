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
