// The plot layer with injected mouse input in a headless toolkit context:
// conversions between plot and pixel units, limits set once and always,
// constraints, links, fitting, drag tools (clicked, hovered, held; delayed
// drawing; no-inputs), pan and wheel zoom, and the plot as the last item for
// a context popup.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "support/headless_ui.h"
#include "ui/plot.h"

using namespace emb_editor;

namespace {

class PlotTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_.Start(800, 600); }
  void TearDown() override { ui_.Stop(); }

  // One frame with a 600 x 400 plot "##p" at the top left of a window; the
  // body runs between BeginPlot and EndPlot, `after` after EndPlot.
  void Frame(const std::function<void()> &body, const std::function<void()> &after = {}, int32_t flags = 0) {
    HeadlessUi::WindowFrame("w", ImVec2(0, 0), ImVec2(700, 500),
                            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoDecoration, [&] {
                              if (!plot::BeginPlot("##p", ImVec2(600, 400), plot::kPlotCanvasOnly | flags)) return;
                              body();
                              limits = plot::GetPlotLimits();
                              origin = plot::PlotToPixels(0, 0);
                              unit = plot::PlotToPixels(1, 1);
                              plot::EndPlot();
                              if (after) after();
                            });
  }

  static void Mouse(float x, float y) { HeadlessUi::MouseTo(x, y); }
  static void Button(int button, bool down) { HeadlessUi::MouseButton(button, down); }

  // Limits 0..10 on both axes, set once.
  static void TenByTen() {
    plot::SetupAxes("x", "y");
    plot::SetupAxisLimits(plot::kAxisX, 0, 10);
    plot::SetupAxisLimits(plot::kAxisY, 0, 10);
  }

  HeadlessUi ui_;
  plot::PlotRect limits;
  ImVec2 origin, unit;
};

TEST_F(PlotTest, ConversionsRoundTripAndLimitsSetOnceKeepTheView) {
  Frame([] { TenByTen(); });
  EXPECT_DOUBLE_EQ(limits.x.min, 0);
  EXPECT_DOUBLE_EQ(limits.x.max, 10);
  EXPECT_GT(unit.x, origin.x) << "x grows to the right";
  EXPECT_LT(unit.y, origin.y) << "y grows upwards";
  Frame([] {
    TenByTen();
    const ImVec2 p = plot::PlotToPixels(3.25, 7.5);
    const plot::PlotPoint back = plot::PixelsToPlot(p);
    EXPECT_NEAR(back.x, 3.25, 1e-4);
    EXPECT_NEAR(back.y, 7.5, 1e-4);
    const ImVec2 pos = plot::GetPlotPos();
    EXPECT_NEAR(plot::PlotToPixels(0, 10).x, pos.x, 1e-3);
    EXPECT_NEAR(plot::PlotToPixels(0, 10).y, pos.y, 1e-3);
    EXPECT_NE(plot::GetPlotDrawList(), nullptr);
  });
  // Limits set once are not set again: a wheel zoom stays.
  Mouse((origin.x + unit.x) / 2 + 100, (origin.y + unit.y) / 2 - 50);
  Frame([] { TenByTen(); });
  ImGui::GetIO().AddMouseWheelEvent(0, 2);
  Frame([] { TenByTen(); });
  Frame([] { TenByTen(); });
  EXPECT_LT(limits.x.Size(), 10 - 1e-3) << "the wheel zoomed in";
  EXPECT_LT(limits.y.Size(), 10 - 1e-3);
  // Limits set always win every frame.
  Frame([] {
    plot::SetupAxisLimits(plot::kAxisX, -1, 1, plot::kCondAlways);
    plot::SetupAxisLimits(plot::kAxisY, 0, 10);
  });
  EXPECT_DOUBLE_EQ(limits.x.min, -1);
  EXPECT_DOUBLE_EQ(limits.x.max, 1);
}

TEST_F(PlotTest, ConstraintsLinksAndFitting) {
  // A view wider than its constraint is clipped to it.
  Frame([] {
    plot::SetupAxisLimits(plot::kAxisX, -50, 50);
    plot::SetupAxisLimitsConstraints(plot::kAxisX, 0, 20);
  });
  EXPECT_DOUBLE_EQ(limits.x.min, 0);
  EXPECT_DOUBLE_EQ(limits.x.max, 20);

  // Links read and write the shared range.
  double lo = 2, hi = 4;
  Frame([&] { plot::SetupAxisLinks(plot::kAxisY, &lo, &hi); });
  EXPECT_DOUBLE_EQ(limits.y.min, 2);
  EXPECT_DOUBLE_EQ(limits.y.max, 4);

  // Fitting takes the lines and the tools that fit, not the no-fit ones.
  plot::SetNextAxesToFit();
  const double xs[3] = {1, 2, 3}, ys[3] = {-4, 8, 2};
  Frame([&] {
    TenByTen();
    plot::PlotLine("##l", xs, ys, 3, IM_COL32_WHITE, 2);
    double px = 6, py = 1;
    plot::DragPoint(1, &px, &py, IM_COL32_WHITE);
    double far_x = 1000, far_y = 1000;
    plot::DragPoint(2, &far_x, &far_y, IM_COL32_WHITE, 4, plot::kDragNoFit);
  });
  Frame([] { TenByTen(); });
  EXPECT_DOUBLE_EQ(limits.x.min, 1);
  EXPECT_DOUBLE_EQ(limits.x.max, 6);
  EXPECT_DOUBLE_EQ(limits.y.min, -4);
  EXPECT_DOUBLE_EQ(limits.y.max, 8);
}

TEST_F(PlotTest, DragPointReportsClickHoverAndHoldAndFollowsThePointer) {
  double x = 5, y = 5;
  bool clicked = false, hovered = false, held = false, moved = false;
  auto body = [&] {
    TenByTen();
    moved = plot::DragPoint(7, &x, &y, IM_COL32(255, 0, 0, 255), 5, plot::kDragDelayed, &clicked, &hovered, &held);
  };
  Frame(body);
  const ImVec2 at(origin.x + (unit.x - origin.x) * 5, origin.y + (unit.y - origin.y) * 5);
  Mouse(at.x, at.y);
  Frame(body);
  EXPECT_TRUE(hovered);
  EXPECT_FALSE(held);
  Button(0, true);
  Frame(body);
  EXPECT_TRUE(clicked) << "pressed this frame";
  EXPECT_TRUE(held);
  EXPECT_FALSE(moved) << "no movement yet";
  const ImVec2 to(origin.x + (unit.x - origin.x) * 7, origin.y + (unit.y - origin.y) * 2);
  Mouse(to.x, to.y);
  Frame(body);
  EXPECT_TRUE(moved);
  EXPECT_FALSE(clicked);
  EXPECT_NEAR(x, 7, 0.05);
  EXPECT_NEAR(y, 2, 0.05);
  // While held the view does not pan under the tool.
  EXPECT_DOUBLE_EQ(limits.x.min, 0);
  Button(0, false);
  Frame(body);
  EXPECT_FALSE(held);
  EXPECT_TRUE(hovered);

  // A tool without inputs is never hovered.
  bool other_hovered = true;
  Frame([&] {
    TenByTen();
    double ox = x, oy = y;
    plot::DragPoint(8, &ox, &oy, IM_COL32_WHITE, 5, plot::kDragNoInputs, nullptr, &other_hovered);
  });
  EXPECT_FALSE(other_hovered);
}

TEST_F(PlotTest, DragLinesMoveAlongTheirAxisAndAnEmptyDragPansTheView) {
  double vx = 5, hy = 2;
  bool vheld = false, hheld = false;
  auto body = [&] {
    TenByTen();
    plot::DragLineX(1, &vx, IM_COL32_WHITE, 3, plot::kDragNone, nullptr, nullptr, &vheld);
    plot::DragLineY(1, &hy, IM_COL32_WHITE, 3, plot::kDragNone, nullptr, nullptr, &hheld);
  };
  Frame(body);
  auto px = [&](double x) { return origin.x + float((unit.x - origin.x) * x); };
  auto py = [&](double y) { return origin.y + float((unit.y - origin.y) * y); };
  Mouse(px(5), py(8));
  Frame(body);
  Button(0, true);
  Frame(body);
  Mouse(px(6), py(9));
  Frame(body);
  EXPECT_TRUE(vheld);
  EXPECT_FALSE(hheld);
  EXPECT_NEAR(vx, 6, 0.05) << "the vertical line takes the pointer's x";
  EXPECT_DOUBLE_EQ(hy, 2) << "the other line stays";
  Button(0, false);
  Frame(body);

  // A left drag on empty space pans the view.
  Mouse(px(2), py(6));
  Frame(body);
  Button(0, true);
  Frame(body);
  Mouse(px(3), py(6));
  Frame(body);
  Button(0, false);
  Frame(body);
  EXPECT_NEAR(limits.x.min, -1, 0.05) << "dragged one unit to the right";
  EXPECT_NEAR(vx, 6, 0.05);
}

TEST_F(PlotTest, ThePlotIsTheLastItemSoAContextPopupOpensFromIt) {
  bool menu = false, hovered_after = false, mouse_in_plot = false;
  auto after = [&] {
    hovered_after = ImGui::IsItemHovered();
    menu = ImGui::BeginPopupContextItem();
    if (menu) ImGui::EndPopup();
  };
  auto body = [&] {
    TenByTen();
    mouse_in_plot = plot::IsPlotHovered();
  };
  Frame(body, after);
  Mouse((origin.x + unit.x) / 2 + 40, (origin.y + unit.y) / 2 - 40);
  Frame(body, after);
  EXPECT_TRUE(hovered_after);
  EXPECT_TRUE(mouse_in_plot);
  Button(1, true);
  Frame(body, after);
  Button(1, false);
  Frame(body, after);
  Frame(body, after);
  EXPECT_TRUE(menu) << "the right-button release over the plot opens its popup";
}

TEST_F(PlotTest, TinyPlotsDrawInsideATooltipWithTheirOwnStyle) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("w");
  ImGui::BeginTooltip();
  plot::PushStyleVar(plot::kStylePlotPadding, ImVec2(0, 0));
  plot::PushStyleColor(plot::kColourPlotBg, IM_COL32(10, 20, 30, 255));
  bool drawn = false;
  ImVec2 pos, frame_min, plot_size;
  if (plot::BeginPlot("##tiny", ImVec2(200, 100), plot::kPlotCanvasOnly | plot::kPlotNoInputs)) {
    plot::SetupAxes("a", "b", plot::kAxisNoDecorations, plot::kAxisNoDecorations);
    pos = plot::GetPlotPos();
    const plot::PlotRect view = plot::GetPlotLimits();
    const ImVec2 far_corner = plot::PlotToPixels(view.x.max, view.y.min);
    plot_size = ImVec2(far_corner.x - pos.x, far_corner.y - pos.y);
    drawn = true;
    plot::EndPlot();
    frame_min = ImGui::GetItemRectMin();
    EXPECT_EQ(ImGui::GetItemRectSize().x, 200);
    EXPECT_EQ(ImGui::GetItemRectSize().y, 100);
  }
  plot::PopStyleColor();
  plot::PopStyleVar();
  ImGui::EndTooltip();
  ImGui::End();
  ImGui::Render();
  EXPECT_TRUE(drawn);
  // No padding and no decorations: the plot area is the whole frame.
  EXPECT_EQ(pos.x, frame_min.x);
  EXPECT_EQ(pos.y, frame_min.y);
  EXPECT_NEAR(plot_size.x, 200, 1e-3);
  EXPECT_NEAR(plot_size.y, 100, 1e-3);
}

}  // namespace
