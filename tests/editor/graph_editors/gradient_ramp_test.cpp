// The gradient bar's fill, read from the frame's draw list: before the
// runtime has baked the emitter's colour ramp, one quad per stop segment;
// afterwards the 255 quads of the baked row, so a red-to-blue gradient blended
// in HSL shows magenta halfway where the straight segments show a dark
// purple, and the ramp's brightness (clamped to 1) shows with it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/graph_editors/graph_editor_fixture.h"
#include "graph_editors/graph_editors.h"
#include "graphs/graph_sets_internal.h"
#include "lookup/lookup_internal.h"

namespace {

using namespace emb_editor;

class GradientRampTest : public GraphEditorTest {
 protected:
  void SetUp() override {
    GraphEditorTest::SetUp();
    red = Graph(embEmitterGraph_overtime_red);
    green = Graph(embEmitterGraph_overtime_red + 1);
    blue = Graph(embEmitterGraph_overtime_red + 2);
    // Red at birth, blue at death.
    emb__reset_graph(red, 1, 19, true);
    emb__reset_graph(green, 0, 19, true);
    emb__reset_graph(blue, 0, 19, true);
    const float to[3] = {0, 0, 1};
    AddGradientStop(red, green, blue, 1, to);
  }

  emb_graph_set *Set() { return &library->graph_sets.data[emitter->core.graph_set_index]; }

  // One frame of the bar; fills `top` with the vertices of the bar's top
  // edge (fill quads), left to right.
  void Bar() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 200));
    ImGui::Begin("properties", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    origin = ImGui::GetCursorScreenPos();
    width = ImGui::GetContentRegionAvail().x - 40;
    ImRect rect;
    GradientEditor(editor.get(), "##gradient", emitter, red, green, blue, &rect);
    ImGui::End();
    ImGui::Render();
    top.clear();
    for (ImDrawList *list : ImGui::GetDrawData()->CmdLists)
      for (const ImDrawVert &v : list->VtxBuffer)
        if (v.pos.y == origin.y && v.pos.x >= origin.x && v.pos.x <= origin.x + width && (v.col >> 24) == 255)
          top.push_back(v);
  }
  // The colour of the fill's top-edge vertex nearest a bar position.
  ImVec4 ColourAt(float fraction) const {
    const ImDrawVert *best = nullptr;
    for (const ImDrawVert &v : top)
      if (!best ||
          std::fabs(v.pos.x - (origin.x + fraction * width)) < std::fabs(best->pos.x - (origin.x + fraction * width)))
        best = &v;
    return best ? ImGui::ColorConvertU32ToFloat4(best->col) : ImVec4(-1, -1, -1, -1);
  }

  emb_graph *red = nullptr, *green = nullptr, *blue = nullptr;
  ImVec2 origin;
  float width = 0;
  std::vector<ImDrawVert> top;
};

TEST_F(GradientRampTest, BeforeTheFirstBakeTheBarDrawsStraightSegmentsBetweenTheStops) {
  ASSERT_EQ(library->color_ramps.ramp_count, 0u) << "nothing baked yet";
  Set()->color_interpolation_mode = 2;
  Bar();
  // Two stops: the segment 0..1 and the last stop's empty one, two top
  // vertices each.
  EXPECT_EQ(top.size(), 4u);
  const ImVec4 start = ColourAt(0);
  EXPECT_NEAR(start.x, 1, 0.01f);
  EXPECT_NEAR(start.z, 0, 0.01f);
}

TEST_F(GradientRampTest, TheBarShowsTheBakedRampSoTheInterpolationModeShows) {
  struct Case {
    uint32_t mode;
    float r, g, b;  // halfway
  };
  // Red to blue: HSL takes the shorter way round the hue circle (through
  // magenta); linear sRGB goes straight through (0.5, 0, 0.5).
  const Case cases[] = {{2, 1, 0, 1}, {0, 0.5f, 0, 0.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    Set()->color_interpolation_mode = c.mode;
    ASSERT_TRUE(emb__update_graphset_lookup(library, emitter->core.graph_set_index) ||
                library->color_ramps.ramp_count > 0);
    Bar();
    EXPECT_EQ(top.size(), 255u * 2) << "255 quads of the row's 256 texels";
    const ImVec4 mid = ColourAt(0.5f);
    EXPECT_NEAR(mid.x, c.r, 0.04f);
    EXPECT_NEAR(mid.y, c.g, 0.04f);
    EXPECT_NEAR(mid.z, c.b, 0.04f);
    const ImVec4 end = ColourAt(1);
    EXPECT_NEAR(end.x, 0, 0.01f);
    EXPECT_NEAR(end.z, 1, 0.01f);
  }
}

TEST_F(GradientRampTest, TheBakedRampCarriesTheBrightnessClampedToOne) {
  // Half brightness over the whole life darkens the bar; four times makes
  // every channel that is lit saturate at 1, never above.
  emb_graph *brightness = Graph(emb_emitter_ramp_positions[4]);
  ASSERT_NE(brightness, nullptr);
  for (float level : {0.5f, 4.0f}) {
    SCOPED_TRACE(level);
    emb__reset_graph(brightness, level, brightness->value_range_class, true);
    emb__update_graphset_lookup(library, emitter->core.graph_set_index);
    Bar();
    const ImVec4 start = ColourAt(0);
    EXPECT_NEAR(start.x, std::fmin(level, 1.0f), 0.01f);
    EXPECT_NEAR(start.y, 0, 0.01f);
  }
}

}  // namespace
