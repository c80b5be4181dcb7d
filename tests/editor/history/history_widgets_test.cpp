// The history-recording widgets in a headless toolkit context, driven by
// mouse events: one step per finished edit, none for a drag released where it
// started or an edit the editor refuses, and the graph-edit queue.
#include "editor/history/history_fixture.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "history/history_widgets.h"

namespace {

using namespace emb_editor;

class HistoryWidgetsTest : public HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    state.current_effect = fire;
    EnsureInitialRevisions(state, library);
  }
  void TearDown() override {
    ImGui::DestroyContext(context_);
    HistoryTest::TearDown();
  }

  // One toolkit frame drawing the widget; returns the widget's result and
  // remembers its rectangle.
  bool Frame(const std::function<bool()> &widget) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("Properties", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    const bool result = widget();
    min_ = ImGui::GetItemRectMin();
    max_ = ImGui::GetItemRectMax();
    ImGui::End();
    ImGui::Render();
    return result;
  }
  ImVec2 Centre() const { return ImVec2((min_.x + max_.x) / 2, (min_.y + max_.y) / 2); }
  void Mouse(ImVec2 at, int down) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    if (down >= 0) io.AddMouseButtonEvent(0, down != 0);
  }
  // Presses at the widget's centre, moves by each offset in turn (one frame
  // each) and releases; counts the frames on which the widget said true.
  int Drag(const std::function<bool()> &widget, std::initializer_list<float> offsets) {
    Frame(widget);  // layout
    const ImVec2 c = Centre();
    int recorded = 0;
    Mouse(c, -1);
    recorded += Frame(widget);
    Mouse(c, 1);
    recorded += Frame(widget);
    for (float dx : offsets) {
      Mouse(ImVec2(c.x + dx, c.y), -1);
      recorded += Frame(widget);
    }
    Mouse(ImVec2(c.x + *(offsets.end() - 1), c.y), 0);
    recorded += Frame(widget);
    recorded += Frame(widget);
    return recorded;
  }
  size_t Steps() { return RecordOf(fire).history.size(); }

  ImGuiContext *context_ = nullptr;
  ImVec2 min_, max_;
};

TEST_F(HistoryWidgetsTest, DragRecordsOneStepWhenReleasedAfterAChange) {
  auto widget = [&] {
    return DragFloatWithHistory(state, spark, "warmup_time", "##warmup", &spark->warmup_time, 1.0f, 0, 1000, "%.1f",
                                "warm-up time");
  };
  EXPECT_EQ(Drag(widget, {10, 20, 30, 40, 50}), 1);
  EXPECT_GT(spark->warmup_time, 0);
  ASSERT_EQ(Steps(), 2u);
  EXPECT_EQ(RecordOf(fire).history[1].description,
            "Spark (particle emitter): warm-up time changed to " + Text(spark, "warmup_time") + ".###");
  // Undo gives the value before the drag.
  ASSERT_TRUE(Undo(state, fire));
  EXPECT_EQ(spark->warmup_time, 0);
}

TEST_F(HistoryWidgetsTest, DragReleasedAtItsStartRecordsNothing) {
  spark->warmup_time = 100;
  float peak = 0;
  auto widget = [&] {
    const bool recorded = DragFloatWithHistory(state, spark, "warmup_time", "##warmup", &spark->warmup_time, 1.0f, 0,
                                               1000, "%.1f", "warm-up time");
    peak = std::max(peak, spark->warmup_time);
    return recorded;
  };
  EXPECT_EQ(Drag(widget, {20, 40, 20, 0}), 0);
  EXPECT_GT(peak, 100);  // the value moved on the way
  EXPECT_EQ(spark->warmup_time, 100);
  EXPECT_EQ(Steps(), 1u);
}

TEST_F(HistoryWidgetsTest, UnsignedDragAndRefusedEdits) {
  auto widget = [&] {
    return DragUIntWithHistory(state, spark, "sort_passes", "##passes", &spark->sort_passes, 0.05f, 0, 5,
                               "sort passes");
  };
  EXPECT_EQ(Drag(widget, {30, 60, 90}), 1);
  EXPECT_GT(spark->sort_passes, 1u);
  EXPECT_EQ(Steps(), 2u);
  // The editor refuses the edit: nothing is recorded.
  refresh.refuse_edits = true;
  EXPECT_EQ(Drag(widget, {-30, -60, -90}), 0);
  EXPECT_EQ(Steps(), 2u);
}

TEST_F(HistoryWidgetsTest, CheckboxRecordsTheToggle) {
  spark->emitter_flags &= ~embEmitterFlag_base_uniform_size;
  auto widget = [&] {
    return CheckboxFlagsWithHistory(state, spark, "base_uniform_size", "Uniform##size", &spark->emitter_flags,
                                    embEmitterFlag_base_uniform_size, "uniform size");
  };
  EXPECT_EQ(Drag(widget, {0}), 1);
  EXPECT_NE(spark->emitter_flags & embEmitterFlag_base_uniform_size, 0u);
  ASSERT_EQ(Steps(), 2u);
  EXPECT_EQ(RecordOf(fire).history[1].description, "Spark (particle emitter): uniform size toggled on.###");
}

TEST_F(HistoryWidgetsTest, GraphEditsAreQueuedWhenReleasedOrForced) {
  emb_vector<GraphEditEvent> queue = {};
  emb_graph_node node = {};
  node.frame = 0.25f;
  float value = 0;
  auto widget = [&] {
    const bool changed = ImGui::DragFloat("##node", &value, 0.1f);
    QueueGraphEditEvent(&queue, kGraphNodeMoved, embGraphType_base_life, node, false, false);
    return changed;
  };
  Drag(widget, {10, 20, 30});
  ASSERT_EQ(queue.size, 1u);
  EXPECT_EQ(queue[0].action, uint32_t(kGraphNodeMoved));
  EXPECT_EQ(queue[0].graph_type, uint32_t(embGraphType_base_life));
  EXPECT_FLOAT_EQ(queue[0].node.frame, 0.25f);
  // A forced event (a menu command) is queued at once, with its angle flag.
  Frame([&] {
    QueueGraphEditEvent(&queue, kGraphReset, embGraphType_base_life, node, true, true);
    return true;
  });
  ASSERT_EQ(queue.size, 2u);
  EXPECT_EQ(queue[1].angle, 1);
  // The Properties window's hook records through the history.
  emb__add_graph_node_values(&Graph(spark, embEmitterGraph_base_life), 0.5f, 3, 0, 0, 0, 0, 0);
  for (uint32_t i = 0; i < queue.size; ++i) RecordGraphEdit(state, spark, queue[i]);
  EXPECT_EQ(RecordOf(fire).history[1].description,
            "Spark (particle emitter): base_life graph node changed to 0.250000, 0.000000.###");
  queue.free();
}

}  // namespace
