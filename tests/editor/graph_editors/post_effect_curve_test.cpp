// The post-effect curve popup with injected mouse input: it opens on request
// for a valid target and fits the curve, a double click adds a node at the
// clicked time, a dragged node snaps with snapping on and never passes its
// neighbours, and an invalid target closes it. Snapping and clamping as a
// table.
#include <gtest/gtest.h>

#include "editor/graph_editors/graph_editor_fixture.h"
#include "graph_editors/graph_editors.h"
#include "ui/plot.h"

using namespace emb_editor;

namespace {

class PostEffectCurveTest : public GraphEditorTest {
 protected:
  void SetUp() override {
    GraphEditorTest::SetUp();
    ASSERT_NE(stack.push_back(MakePostEffect(PostEffectType_Blur)), nullptr);
    PostEffectCurveEditorState &s = editor->graph_editors.postfx_curve;
    s.effect = 0;
    s.param = 0;
    s.open_request = 1;
  }
  void TearDown() override {
    stack.free();
    GraphEditorTest::TearDown();
  }

  bool Popup(float time = 0.5f) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(100, 100));
    ImGui::Begin("export", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    const bool changed = DrawPostEffectCurveEditor(editor.get(), &stack, time, 0);
    ImGui::End();
    ImGui::Render();
    return changed;
  }
  // The plot's pixel for a time and value, from the drawn curve's end points:
  // node 0's circle and the curve's flat continuation.
  PostEffectCurve &Curve() { return stack[0].curves[0]; }

  PostEffectStack stack{};
};

TEST_F(PostEffectCurveTest, OpensFitsAddsNodesByDoubleClickAndKeepsNodesInOrder) {
  Popup();
  Popup();
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  const PostEffectCurveEditorState &s = editor->graph_editors.postfx_curve;
  EXPECT_DOUBLE_EQ(s.time_min, 0);
  EXPECT_DOUBLE_EQ(s.time_max, 1);
  ASSERT_EQ(Curve().count, 1) << "an empty curve became the parameter's default";

  // Node 0 sits at time 0: found by its colour; the time axis spans the
  // plot from there.
  const ImVec2 node0 = DrawnAt(s.node);
  ASSERT_GE(node0.x, 0);
  // A double click further right adds a node there.
  const ImVec2 at(node0.x + 300, node0.y - 20);
  Mouse(at.x, at.y);
  Popup();
  for (int i = 0; i < 2; ++i) {
    Button(true);
    Popup();
    Button(false);
    Popup();
  }
  ASSERT_EQ(Curve().count, 2) << "the double click added a node";
  EXPECT_GT(Curve().nodes[1].time, 0.2f);
  const float added = Curve().nodes[1].time;

  // Dragging the new node left past node 0 stops at node 0's time.
  Mouse(at.x, at.y);
  Popup();
  Popup();
  Button(true);
  Popup();
  for (int k = 1; k <= 4; ++k) {
    Mouse(at.x - 120.0f * k, at.y);
    Popup();
  }
  Button(false);
  Popup();
  EXPECT_LT(Curve().nodes[1].time, added);
  EXPECT_FLOAT_EQ(Curve().nodes[1].time, 0.0f) << "clamped to the previous node's time";
  EXPECT_FLOAT_EQ(Curve().nodes[0].time, 0.0f) << "node 0 never moves in time";

  // An invalid target closes the popup.
  editor->graph_editors.postfx_curve.param = 40;
  Popup();
  Popup();
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
}

TEST(PostEffectCurveRules, SnapAndClamp) {
  EXPECT_FLOAT_EQ(SnapAndClamp(0.234, 0.01, 0, 0, 1), 0.23f);
  EXPECT_FLOAT_EQ(SnapAndClamp(0.234, 0, 0, 0, 1), 0.234f) << "no step: unchanged";
  EXPECT_FLOAT_EQ(SnapAndClamp(1.7, 0.25, 0.1, 0, 10), 1.6f) << "around the origin";
  EXPECT_FLOAT_EQ(SnapAndClamp(7.3, 1, 0, 0, 5), 5.0f) << "snapped, then clamped";
}

}  // namespace
