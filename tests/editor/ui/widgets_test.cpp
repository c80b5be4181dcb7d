// The shared widgets in a headless toolkit context with injected mouse and
// keys: the angle slider's degrees, its clamped drag and unclamped typing,
// its dials; group panels that restore the window's width; the icon header;
// the remembered slider; the alignment helper; the disabled style.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "support/headless_ui.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

using namespace emb_editor;

constexpr float kPi = 3.14159265f;

// Each test gets its own fixture object, so SetUp opens a fresh toolkit context and TearDown
// closes it. The tests work in steps: inject an input, then draw a frame with Frame, because the
// toolkit acts on input while a frame runs. Draw lambdas write item rectangles and results to
// locals of the test, which later steps use to aim the mouse.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_.Start(800, 600); }
  void TearDown() override { ui_.Stop(); }

  // One frame of a window at (10, 10) holding what `body` draws.
  void Frame(const std::function<void()> &body) {
    // The same name, position and size in each frame keep item ids and rectangles steady between
    // frames. The window covers x 10 to 410 and y 10 to 310, inside the 800 by 600 display.
    HeadlessUi::WindowFrame("Widgets", ImVec2(10, 10), ImVec2(400, 300), ImGuiWindowFlags_NoSavedSettings, body);
  }
  static void Mouse(float x, float y) { HeadlessUi::MouseTo(x, y); }
  static void Button(bool down) { HeadlessUi::MouseButton(0, down); }
  static void Key(ImGuiKey key) { HeadlessUi::TapKey(key); }

  HeadlessUi ui_;
};

TEST_F(WidgetTest, AngleSliderShowsDegreesAndStoresTypedValuesUnclamped) {
  float value = kPi;
  ImRect frame;
  bool changed = false;
  auto draw = [&] {
    ImGui::SetNextItemWidth(150);
    // Results are accumulated because an edit is reported only in the frame where it happens; a
    // plain assignment would lose it in the frames drawn afterwards.
    changed |= AngleSlider("Angle", &value, 0, 1, 0, 360);
    frame = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  Frame(draw);
  EXPECT_FLOAT_EQ(value, kPi) << "an untouched value comes back the same";
  EXPECT_FALSE(changed);

  // A click without a drag types: the field opens with the degrees shown.
  const ImVec2 centre(frame.Min.x + 75, frame.GetCenter().y);
  // The pointer gets a frame of its own before the press, so the slider is already hovered when
  // the button goes down.
  Mouse(centre.x, centre.y);
  Frame(draw);
  Button(true);
  Frame(draw);
  Button(false);
  Frame(draw);
  Frame(draw);
  ImGuiContext &g = *ImGui::GetCurrentContext();
  // Stops the test here if no text field opened, since the text buffer read next would then mean
  // nothing.
  ASSERT_NE(g.InputTextState.ID, 0u) << "the slider is being typed into";
  EXPECT_EQ(std::string(g.InputTextState.TextA.Data, size_t(g.InputTextState.TextLen)), "180");

  // Typing 400 (over the selected text) beyond the range keeps 400 degrees.
  ImGui::GetIO().AddInputCharactersUTF8("400");
  Frame(draw);
  Key(ImGuiKey_Enter);
  Frame(draw);
  Frame(draw);
  EXPECT_TRUE(changed);
  // 400 degrees is about 6.981 radians, above the full turn of 6.283 that a clamp to 360 would
  // give.
  EXPECT_NEAR(value, 400.0f * 6.2831855f / 360.0f, 1e-5f);
}

TEST_F(WidgetTest, AngleSliderDragStopsAtTheRange) {
  float value = 350.0f * 6.2831855f / 360.0f;
  ImRect frame;
  auto draw = [&] {
    ImGui::SetNextItemWidth(150);
    AngleSlider("Angle", &value, 0, 1, 0, 360);
    frame = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  Frame(draw);
  // Half of the 150-pixel item width is added to the left edge, because the item's rectangle can
  // also take in the label to the right of the field.
  float x = frame.Min.x + 75, y = frame.GetCenter().y;
  Mouse(x, y);
  Frame(draw);
  Button(true);
  Frame(draw);
  // Starts at 350 degrees, so the 200 pixels to the right only need to add 10 degrees to reach the
  // limit.
  for (int i = 0; i < 10; ++i) {
    x += 20;
    Mouse(x, y);
    Frame(draw);
  }
  EXPECT_FLOAT_EQ(value * 360.0f / 6.2831855f, 360.0f) << "dragging stops at the maximum";
  // 800 pixels to the left take the pointer out of the window; the drag goes on because the held
  // button keeps the slider active.
  for (int i = 0; i < 40; ++i) {
    x -= 20;
    Mouse(x, y);
    Frame(draw);
  }
  EXPECT_FLOAT_EQ(value, 0.0f) << "and at the minimum";
  Button(false);
  Frame(draw);
}

TEST_F(WidgetTest, AngleSliderDialsDrawAndTheSpinPhaseAdvances) {
  float value = 1.0f, phase = 0.5f;
  int vertices[4] = {};
  for (int dial = 0; dial < 4; ++dial) {
    Frame([&] {
      ImDrawList *list = ImGui::GetWindowDrawList();
      // The draw list only grows while the window is being filled, so the difference in size is
      // what this one call drew.
      const int before = list->VtxBuffer.Size;
      AngleSlider("##a", &value, 0.25f, 1, 0, 360, nullptr, dial, 0, &phase);
      vertices[dial] = list->VtxBuffer.Size - before;
    });
  }
  // Dial 0 is the baseline: the other three must each add vertices to the plain slider.
  EXPECT_GT(vertices[1], vertices[0]);
  EXPECT_GT(vertices[2], vertices[0]) << "the spread arc";
  EXPECT_GT(vertices[3], vertices[0]);
  // All four dials were given the same phase, so 0.75 means that a single step of 0.25 times the
  // value 1.0 was added over the four frames.
  EXPECT_FLOAT_EQ(phase, 0.5f + 0.25f * 1.0f);

  // The spread dial still draws its 10-degree arc at value 0.
  value = 0;
  int arc = 0;
  Frame([&] {
    ImDrawList *list = ImGui::GetWindowDrawList();
    const int before = list->VtxBuffer.Size;
    AngleSlider("##a", &value, 0, 1, 0, 360, nullptr, kDialSpread);
    arc = list->VtxBuffer.Size - before;
  });
  EXPECT_GT(arc, vertices[0]);
  // Spin without a phase variable skips the dial.
  int spin = 0, none = 0;
  Frame([&] {
    ImDrawList *list = ImGui::GetWindowDrawList();
    int before = list->VtxBuffer.Size;
    // Both labels are hidden, so they add no text, yet they differ to give each slider its own id.
    // With the same value shown, the counts can be compared exactly.
    AngleSlider("##a", &value, 1, 1, 0, 360, nullptr, kDialSpin, 0, nullptr);
    spin = list->VtxBuffer.Size - before;
    before = list->VtxBuffer.Size;
    AngleSlider("##b", &value, 1, 1, 0, 360, nullptr, kDialNone);
    none = list->VtxBuffer.Size - before;
  });
  EXPECT_EQ(spin, none);
}

TEST_F(WidgetTest, NestedGroupPanelsRestoreTheWindowWidthAndFrameTheirContent) {
  float outer_width = 0, inner_avail = 0, outer_avail = 0, after_width = 0, after_edge = 0, before_edge = 0;
  ImRect content, frame;
  Frame([&] {
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    outer_width = window->Size.x;
    before_edge = window->ContentRegionRect.Max.x;
    BeginGroupPanel(ImVec2(-1, -1));
    outer_avail = ImGui::GetContentRegionAvail().x;
    BeginGroupPanelTitled(ImVec2(-1, -1), "Title %d", 2);
    inner_avail = ImGui::GetContentRegionAvail().x;
    ImGui::Button("inside", ImVec2(50, 20));
    content = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    EndGroupPanelTitled();
    // Once the panel is closed it is itself the last item, so this rectangle is the panel's and no
    // longer the button's.
    frame = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    EndGroupPanel();
    // Read before the frame ends, since the next frame's window setup computes these anew and
    // would hide a width left changed.
    after_width = window->Size.x;
    after_edge = window->ContentRegionRect.Max.x;
  });
  EXPECT_EQ(after_width, outer_width);
  EXPECT_EQ(after_edge, before_edge);
  EXPECT_LT(inner_avail, outer_avail) << "the inner panel takes the inner available width";
  const float u = ImGui::GetFontSize();
  EXPECT_TRUE(frame.Contains(content));
  EXPECT_GE(content.Min.y - frame.Min.y, u - 0.5f) << "a titled panel's content starts a unit lower";

  // AlignForWidth: too wide, or alignment 0, leaves the cursor alone.
  float x0 = 0, x1 = 0, x2 = 0, x3 = 0;
  Frame([&] {
    x0 = ImGui::GetCursorPosX();
    AlignForWidth(10000, 0.5f);
    x1 = ImGui::GetCursorPosX();
    AlignForWidth(100, 0);
    x2 = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;
    AlignForWidth(100, 1);
    // Alignment 1 moves the cursor by all the spare width: with 380 available and 100 asked for,
    // by 280. Subtracting that leaves 0. Measuring from x0 relies on the first two calls not
    // having moved the cursor.
    x3 = ImGui::GetCursorPosX() - x0 - (avail - 100);
    // The toolkit expects an item after the cursor has been moved by hand; an empty one meets that
    // without drawing.
    ImGui::Dummy(ImVec2(0, 0));
  });
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(x2, x0);
  EXPECT_FLOAT_EQ(x3, 0);
}

// The top edge of the rectangle drawn last (the panel's frame).
float TopOfNewVertices(const ImDrawList *list, int from) {
  // Screen y grows downwards, so the smallest y is the top. If nothing was drawn, the huge start
  // value is returned and the caller's comparison fails.
  float top = 1e9f;
  for (int i = from; i < list->VtxBuffer.Size; ++i) top = std::fmin(top, list->VtxBuffer[i].pos.y);
  return top;
}

TEST_F(WidgetTest, TitledPanelFrameRunsThroughTheTitleLine) {
  float group_top[2] = {}, frame_top[2] = {};
  Frame([&] {
    ImDrawList *list = ImGui::GetWindowDrawList();
    for (int titled = 0; titled < 2; ++titled) {
      group_top[titled] = ImGui::GetCursorScreenPos().y;
      if (titled)
        BeginGroupPanelTitled(ImVec2(200, 0), "Title");
      else
        BeginGroupPanel(ImVec2(200, 0));
      ImGui::Button("x");
      // Taken after the button, so that only vertices added by closing the panel are measured.
      const int before = list->VtxBuffer.Size;
      if (titled)
        EndGroupPanelTitled();
      else
        EndGroupPanel();
      frame_top[titled] = TopOfNewVertices(list, before);
    }
  });
  const float u = ImGui::GetFontSize();
  EXPECT_NEAR(frame_top[0], group_top[0], 1.0f) << "an untitled frame starts at the group's top";
  // With a 13-pixel font, for example, the frame starts 6.5 pixels below the group's top.
  EXPECT_NEAR(frame_top[1], group_top[1] + 0.5f * u, 1.0f) << "a titled frame runs through the title line";
}

TEST_F(WidgetTest, IconHeaderTogglesAndDrawsTheSameIconOpenOrClosed) {
  bool open = false;
  ImRect rect;
  int vertices = -1;
  auto draw = [&] {
    ImDrawList *list = ImGui::GetWindowDrawList();
    const int before = list->VtxBuffer.Size;
    open = IconCollapsingHeader("Forces##treenode", 0, "*");
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    vertices = list->VtxBuffer.Size - before;
  };
  Frame(draw);
  EXPECT_FALSE(open);
  const int closed_vertices = vertices;
  Mouse(rect.GetCenter().x, rect.GetCenter().y);
  Frame(draw);
  Button(true);
  Frame(draw);
  Button(false);
  Frame(draw);
  EXPECT_TRUE(open);
  // Outside the window, so the open header is measured without hover, as the closed one was before
  // the mouse reached it.
  Mouse(500, 500);
  Frame(draw);
  EXPECT_TRUE(open) << "kept in the window's storage";
  EXPECT_EQ(vertices, closed_vertices) << "same icon, no arrow, in both states";
}

TEST_F(WidgetTest, RememberedSliderIsTheLastActiveOne) {
  float a = 0, b = 0;
  ImRect first;
  auto draw = [&] {
    ImGui::DragFloat("a", &a);
    first = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    RememberActiveSlider();
    ImGui::DragFloat("b", &b);
    RememberActiveSlider();
  };
  Frame(draw);
  // Read instead of assumed to be zero, so the later comparison shows that the press changed it.
  const ImGuiID before = GetRememberedActiveSlider();
  Mouse(first.Min.x + 20, first.GetCenter().y);
  Frame(draw);
  Button(true);
  Frame(draw);
  const ImGuiID id = ImGui::GetCurrentContext()->ActiveId;
  // Zero means no active item; without this check, two zero ids could match and prove nothing.
  ASSERT_NE(id, 0u);
  EXPECT_EQ(GetRememberedActiveSlider(), id);
  EXPECT_NE(id, before);
  Button(false);
  Frame(draw);
  Frame(draw);
  EXPECT_EQ(GetRememberedActiveSlider(), id) << "kept after release; b was never active";
}

TEST_F(WidgetTest, DisabledStyleIgnoresClicksAndDimsTo35Percent) {
  bool clicked = false;
  float alpha = 0;
  ImRect rect;
  auto draw = [&] {
    // Set again in each frame, so the dimming starts from a known 0.8 and should give 0.28.
    ImGui::GetStyle().Alpha = 0.8f;
    PushDisabledStyle();
    alpha = ImGui::GetStyle().Alpha;
    clicked |= ImGui::Button("off", ImVec2(60, 20));
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    PopDisabledStyle();
  };
  Frame(draw);
  Mouse(rect.GetCenter().x, rect.GetCenter().y);
  Frame(draw);
  Button(true);
  Frame(draw);
  Button(false);
  Frame(draw);
  EXPECT_FALSE(clicked);
  EXPECT_FLOAT_EQ(alpha, 0.8f * 0.35f);
  // Checks the value left after the last frame, which shows that the pop undid the dimming.
  EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 0.8f);
}

}  // namespace
