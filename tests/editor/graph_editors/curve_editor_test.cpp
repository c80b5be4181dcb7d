// The curve editor with injected mouse and keys: node drags snap their frame
// to 5 ms unless Ctrl is held and become one undo step, the loop-length line
// scales the nodes from their frames at the start of the drag, and the
// context menu follows the graph. The selection rules, the snapping and
// easing functions and the paste groups are checked as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "editor/graph_editors/graph_editor_fixture.h"
#include "containers/containers_internal.h"
#include "graph_editors/graph_editors.h"
#include "lookup/lookup_internal.h"
#include "ui/ui_frame.h"

using namespace emb_editor;

namespace {

class CurveEditorTest : public GraphEditorTest {
 protected:
  // The Edit menu's Undo in an interface frame of its own.
  void MenuUndo() {
    editor->files.command_handled = false;
    editor->Undo(false);
  }

  // The base width graph (a curve graph over milliseconds) with one node at
  // frame 0, open in the curve editor.
  emb_graph *OpenBaseWidth() {
    emb_graph *g = Graph(embEmitterGraph_base_width);
    emb__reset_graph(g, 1.0f, g->value_range_class, true);
    SelectGraphForEditing(editor.get(), 30, emitter->core.graph_set_index, false, false, false);
    Frame(3);
    return g;
  }

  // The pixel x of frame 0 (the first node) and of 1000 ms (the loop line),
  // read from the drawn node and line.
  void MeasureFrames() {
    const ImVec2 node = DrawnAt(editor->graph_editors.style.node);
    const ImVec2 loop = DrawnAt(editor->graph_editors.style.loop_line);
    ASSERT_GE(node.x, 0) << "the node is drawn";
    ASSERT_GE(loop.x, 0) << "the loop-length line is drawn";
    x0_ = node.x;
    y0_ = node.y;
    // Lines are drawn half a pixel off their place (the toolkit's pixel centres).
    per_ms_ = (loop.x - 0.5f - node.x) / 1000.0f;
    ASSERT_GT(per_ms_, 0.05f);
  }
  // Adds a node as an undo step of its own.
  void AddNode(emb_graph *g, float frame, float value) {
    emb_graph_node *node = emb__add_graph_node_values(g, frame, value, 0, 0, 0, 0, 0);
    ASSERT_NE(node, nullptr);
    RecordGraphEdit(editor->history, emitter, GraphEditEvent{30, kGraphNodeAdded, *node, 0});
  }
  float PixelOf(double frame) const { return float(x0_ + frame * per_ms_); }
  // The toolkit places the pointer on whole pixels: the first whole pixel at
  // or after a frame, and the frame that pixel shows.
  float WholePixelOf(double frame) const { return std::ceil(PixelOf(frame)); }
  double FrameAt(float pixel) const { return (pixel - x0_) / per_ms_; }

  float x0_ = 0, y0_ = 0, per_ms_ = 0;
};

TEST_F(CurveEditorTest, ADraggedNodeSnapsToFiveMillisecondsUnlessCtrlIsHeldAndIsOneUndoStep) {
  emb_graph *g = OpenBaseWidth();
  MeasureFrames();
  AddNode(g, 2000, 1.0f);
  Frame(2);
  ASSERT_EQ(emb__get_graph_node_count(g), 2u);
  const size_t entries = EffectRecord()->history.size();

  // Pressed and released without moving: nothing changes, nothing recorded.
  Drag(ImVec2(PixelOf(2000), y0_), ImVec2(PixelOf(2000), y0_), 1);
  EXPECT_FLOAT_EQ(emb__get_graph_node(g, 1)->frame, 2000);
  EXPECT_EQ(EffectRecord()->history.size(), entries);

  Drag(ImVec2(PixelOf(2000), y0_), ImVec2(PixelOf(1237), y0_));
  EXPECT_FLOAT_EQ(emb__get_graph_node(g, 1)->frame, 1235) << "1237 snaps to the nearest multiple of 5";
  EXPECT_EQ(EffectRecord()->history.size(), entries + 1) << "one step at the release";

  Key(ImGuiKey_LeftCtrl, true);
  const ImVec2 away(PixelOf(1500), y0_);
  Drag(ImVec2(PixelOf(1235), y0_), ImVec2(WholePixelOf(1237), y0_), 4, &away);
  Key(ImGuiKey_LeftCtrl, false);
  Frame();
  const double pointer = FrameAt(WholePixelOf(1237));
  ASSERT_NEAR(pointer, 1237, 5);
  EXPECT_NEAR(emb__get_graph_node(g, 1)->frame, pointer, 0.05) << "with Ctrl the frame is the pointer's";
  EXPECT_GT(std::fabs(std::remainder(emb__get_graph_node(g, 1)->frame, 5.0)), 0.1) << "not snapped";
  EXPECT_EQ(EffectRecord()->history.size(), entries + 2);

  // The first node keeps frame 0 but takes the new value.
  Drag(ImVec2(x0_, y0_), ImVec2(PixelOf(600), y0_ - 40));
  EXPECT_FLOAT_EQ(emb__get_graph_node(g, 0)->frame, 0);
  EXPECT_GT(emb__get_graph_node(g, 0)->value, 1.0f);

  // Undo takes the last drag back, then the Ctrl drag (one undo a frame).
  MenuUndo();
  EXPECT_FLOAT_EQ(emb__get_graph_node(Graph(embEmitterGraph_base_width), 0)->value, 1.0f);
  MenuUndo();
  ASSERT_EQ(emb__get_graph_node_count(Graph(embEmitterGraph_base_width)), 2u);
  EXPECT_FLOAT_EQ(emb__get_graph_node(Graph(embEmitterGraph_base_width), 1)->frame, 1235);
}

// The alpha over life is baked into the emitter's colour-ramp row with its
// colours: a drag of its node in the curve editor bakes the row again, which
// the emitter's particles then sample.
TEST_F(CurveEditorTest, DraggingTheAlphaGraphBakesTheEmittersColourRampAgain) {
  emb_graph *alpha = Graph(embEmitterGraph_overtime_blendfactor);
  ASSERT_EQ(alpha->type, 51u);
  emb__reset_graph(alpha, 1.0f, alpha->value_range_class, true);
  emb_graph_set *set = emb__get_descriptor_graph_set(emitter);
  emb__update_graphset_lookup(library, emitter->core.graph_set_index);
  auto last_alpha = [&] {
    const void *row = emb__color_ramp_row(&library->color_ramps, uint32_t(set->color_ramp_id) & 0x7FFFFFFFu);
    if (!row) return -1.0f;
    uint16_t texel[4];
    std::memcpy(texel, static_cast<const uint8_t *>(row) + 255 * 8, sizeof texel);
    return emb__cvt_half_to_float(texel[3]);
  };
  ASSERT_NEAR(last_alpha(), 1.0f, 1e-3f);

  SelectGraphForEditing(editor.get(), 51, emitter->core.graph_set_index, false, false, false);
  Frame(3);
  const ImVec2 node = DrawnAt(editor->graph_editors.style.node);
  ASSERT_GE(node.x, 0) << "the node is drawn";
  Drag(node, ImVec2(node.x, node.y + 80));
  const float value = emb__get_graph_node(alpha, 0)->value;
  ASSERT_LT(value, 0.9f) << "the node was dragged down";
  EXPECT_NEAR(last_alpha(), value, 2e-3f) << "the ramp row follows the graph";
  EXPECT_EQ(Particle(emitter)->color_ramp_id, emb__color_ramp_id_of_slot(uint32_t(set->color_ramp_id) & 0x7FFFFFFFu))
      << "the emitter names its row";
}

TEST_F(CurveEditorTest, CtrlDraggingTheLoopLineScalesTheNodesFromWhereTheDragStarted) {
  emb_graph *g = OpenBaseWidth();
  MeasureFrames();
  AddNode(g, 500, 1.0f);
  Frame(2);
  const float line_y = y0_ - 20;
  Mouse(PixelOf(1000), line_y);
  Frame(2);
  Key(ImGuiKey_LeftCtrl, true);
  Button(true);
  Frame();
  // Out to 1100 ms and back to 1003 ms: the drag moves more than the
  // toolkit's drag threshold.
  for (int i = 1; i <= 3; ++i) {
    Mouse(PixelOf(1000 + 33 * i), line_y);
    Frame();
  }
  // The first whole pixel past 1002.5 ms, which rounds to 1005.
  const float end_x = WholePixelOf(1002.6);
  ASSERT_LT(FrameAt(end_x), 1007.5);
  Mouse(end_x, line_y);
  Frame();
  // Several more frames at the end of the drag: no compounding.
  Frame(5);
  EXPECT_FLOAT_EQ(emitter->core.loop_length, 1005) << FrameAt(end_x) << " snaps to 1005";
  EXPECT_FLOAT_EQ(emb__get_graph_node(g, 1)->frame, 502.5f) << "500 x 1005 / 1000";
  const size_t entries = EffectRecord()->history.size();
  Button(false);
  Key(ImGuiKey_LeftCtrl, false);
  Frame();
  EXPECT_FLOAT_EQ(emb__get_graph_node(g, 1)->frame, 502.5f);
  EXPECT_GT(EffectRecord()->history.size(), entries) << "the release records the drag";
  // Undo brings back the loop length and the frames.
  for (size_t i = entries; i < EffectRecord()->history.size(); ++i) MenuUndo();
  EXPECT_FLOAT_EQ(emitter->core.loop_length, 1000);
  ASSERT_EQ(emb__get_graph_node_count(Graph(embEmitterGraph_base_width)), 2u);
  EXPECT_FLOAT_EQ(emb__get_graph_node(Graph(embEmitterGraph_base_width), 1)->frame, 500);
}

TEST_F(CurveEditorTest, TheContextMenuFollowsTheGraphAndClosesASecondAfterItWasLeft) {
  emb_graph *g = OpenBaseWidth();
  MeasureFrames();
  // Right-click on the loop line: its items show, "Scale nodes to Loop
  // Length" disabled while the graph has one node.
  Mouse(PixelOf(1000), y0_ - 20);
  Frame(2);
  Button(true, 1);
  Frame();
  Button(false, 1);
  Frame(2);
  ImGuiWindow *menu = ImGui::GetCurrentContext()->NavWindow;
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->Flags & ImGuiWindowFlags_Popup) << "the context menu is open";
  ImGuiContext &ctx = *ImGui::GetCurrentContext();
  bool found_scale = false;
  for (int i = 0; i < 3 && !found_scale; ++i) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 600));
    ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    ImGui::LogToBuffer();
    GraphEditor(editor.get());
    const std::string text = ctx.LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
    found_scale = text.find("Scale nodes to Loop Length") != std::string::npos;
    EXPECT_NE(text.find("Add Node"), std::string::npos);
    EXPECT_NE(text.find("Clear Graph"), std::string::npos);
  }
  EXPECT_TRUE(found_scale);
  EXPECT_EQ(emb__get_graph_node_count(g), 1u);

  // The pointer enters the menu, then leaves it: it closes once a second has
  // passed since it opened.
  Mouse(menu->Pos.x + 10, menu->Pos.y + 10);
  Frame(2);
  Mouse(PixelOf(3000), y0_ + 30);
  Frame(10);
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "still open within the second";
  Frame(70);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) << "closed a second after it opened";
}

TEST_F(CurveEditorTest, SelectionFillsTheGraphSetsAndTitles) {
  struct Case {
    uint32_t type;
    uint32_t slot_count, active_slot, first;
  };
  const Case cases[] = {{21, 3, 0, 21}, {23, 3, 2, 21}, {98, 3, 1, 97}, {18, 2, 1, 17}, {35, 1, 0, 35}, {60, 1, 0, 60}};
  for (const Case &c : cases) {
    SelectGraphForEditing(editor.get(), c.type, emitter->core.graph_set_index, false, false, false);
    GraphEditorState *s = editor->graph_editors.current;
    ASSERT_NE(s, nullptr) << c.type;
    EXPECT_EQ(s->slot_count, c.slot_count) << c.type;
    EXPECT_EQ(s->active_slot, c.active_slot) << c.type;
    EXPECT_EQ(s->slots[0].type, c.first) << c.type;
    EXPECT_EQ(s->owner, emitter) << c.type;
  }
  // Roll spin with three-axis alignment edits pitch, yaw and roll together.
  SetBillboard(emitter, 1);
  SelectGraphForEditing(editor.get(), 35, emitter->core.graph_set_index, false, false, false);
  EXPECT_EQ(editor->graph_editors.current->slot_count, 3u);
  EXPECT_EQ(editor->graph_editors.current->active_slot, 2u);
  // A global graph belongs to the effect; linked size words it as size.
  SelectGraphForEditing(editor.get(), 4, effect->core.graph_set_index, true, false, false);
  EXPECT_EQ(editor->graph_editors.current->owner, effect);
  EXPECT_STREQ(editor->graph_editors.current->title, "Global Size");
  EXPECT_STREQ(editor->graph_editors.current->value_axis, "Size Multiplier %");
  // "Y" of an emitter-size set makes the height graph current.
  SelectGraphForEditing(editor.get(), 21, emitter->core.graph_set_index, false, false, false);
  SwitchEditedGraph(editor.get(), 22);
  EXPECT_EQ(editor->graph_editors.current, &editor->graph_editors.states[22]);
  EXPECT_EQ(editor->graph_editors.current->active_slot, 1u);
  ClearGraphSelection(editor.get());
  EXPECT_EQ(editor->graph_editors.current, nullptr);
  ClearGraphSelection(editor.get());

  Spawn(emitter)->emission_type = embEmissionType_point;
  EXPECT_EQ(ResolveDisplayedGraphType(22, emitter), core::kNoGraphType);
  Spawn(emitter)->emission_type = embEmissionType_line;
  EXPECT_EQ(ResolveDisplayedGraphType(22, emitter), 22u);
  EXPECT_EQ(ResolveDisplayedGraphType(5, emitter), core::kNoGraphType);
}

TEST(CurveEditorRules, SnappingEasingAndPasteGroups) {
  // Snapping a radian value of 0.5 (28.6 degrees) shows 22.5 degrees.
  EXPECT_NEAR(SnappedNodeValue(0.5, true, 0) * 57.29578, 22.5, 1e-4);
  EXPECT_NEAR(SnappedNodeValue(0.5, true, 0), 0.3927, 1e-4);
  EXPECT_NEAR(SnappedNodeValue(12.34, false, 0.8), 12.0, 1e-5) << "10 pixels span 0.8: step 1";
  EXPECT_NEAR(SnappedNodeValue(12.34, false, 0.04), 12.3, 1e-5) << "0.04 is nearer 0.1 than 0.01";
  EXPECT_NEAR(SnappedNodeValue(12.34, false, 0.02), 12.34, 1e-5) << "step 0.01";
  EXPECT_FLOAT_EQ(SnappedNodeValue(12.34, false, 1e-20), 12.34f) << "no span: not snapped";

  const struct {
    uint32_t type;
    double x, y;
  } easing[] = {{4, 0.5, 0.125},   {5, 0.5, 0.875}, {6, 0.5, 0.5}, {17, 0.5, 0.5}, {18, 0.25, 0.375},
                {18, 0.75, 0.625}, {9, 0.3, 0.3},   {0, 0.7, 0.0}, {16, 0.4, 0.4}};
  for (const auto &e : easing) EXPECT_NEAR(EvaluateEasing(nullptr, e.type, e.x), e.y, 1e-12) << e.type << " " << e.x;

  const struct {
    uint32_t from, to;
    bool ok;
  } paste[] = {{5, 30, false},  {5, 0, true},    {30, 27, true}, {17, 95, true}, {70, 70, true},
               {70, 60, false}, {53, 60, false}, {60, 48, true}, {99, 21, true}, {53, 53, true}};
  for (const auto &p : paste) EXPECT_EQ(GraphPasteCompatible(p.from, p.to), p.ok) << p.from << " onto " << p.to;
}

}  // namespace

namespace {

// The window: a placeholder with no graph, the graph and owner in its title
// otherwise, and while hovered the emitter-area graphs ask the preview for
// the shape outline.
TEST_F(CurveEditorTest, TheWindowTitlesTheGraphAndAsksForTheShapeOutlineWhileHovered) {
  auto frame = [&] {
    ImGui::NewFrame();
    editor->frame.show_area_widget = 0;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 400));
    ImGui::LogToBuffer();
    GraphEditorWindow(editor.get());
    const std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::Render();
    return text;
  };
  ClearGraphSelection(editor.get());
  frame();
  EXPECT_NE(frame().find("Select a graph to edit"), std::string::npos);
  ImGuiWindow *window = ImGui::FindWindowByName("Graphs###graphs1");
  ASSERT_NE(window, nullptr);

  SelectGraphForEditing(editor.get(), 21, emitter->core.graph_set_index, false, false, false);
  Mouse(300, 200);
  frame();
  frame();
  window = ImGui::FindWindowByName("Emitter Width (Sparks)###graphs1");
  ASSERT_NE(window, nullptr) << "titled with the graph and its owner";
  EXPECT_EQ(window->ID, ImHashStr("###graphs1")) << "the same window id whatever the title";
  EXPECT_EQ(editor->frame.show_area_widget, 1);
  Mouse(900, 700);
  frame();
  EXPECT_EQ(editor->frame.show_area_widget, 0) << "not while the pointer is elsewhere";
}

}  // namespace
