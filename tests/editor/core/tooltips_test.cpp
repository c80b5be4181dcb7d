// Tooltips in headless toolkit frames: the switch and the force flag, the
// variant for disabled controls, slots outside the table, and the quoted
// texts at their slots.
#include <gtest/gtest.h>

#include <string>

#include "core/tooltips.h"
#include "imgui.h"
#include "imgui_internal.h"

using namespace emb_editor::core;

namespace {

class ToolTipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    tips_.log = [this](const char *message) { logged_.push_back(message); };
    tips_.Build();
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // Draws a button at the window's start with the mouse on it (or away) for
  // a few frames; true when the last frame opened a tooltip.
  template <typename After>
  bool Frames(bool hovered, bool disabled, After after) {
    ImGui::GetIO().MousePos = hovered ? ImVec2(30, 40) : ImVec2(600, 450);
    bool shown = false;
    for (int frame = 0; frame < 3; ++frame) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      ImGui::Begin("Controls", nullptr, ImGuiWindowFlags_NoTitleBar);
      ImGui::BeginDisabled(disabled);
      ImGui::Button("Control", ImVec2(200, 100));
      ImGui::EndDisabled();
      int before = GImGui->TooltipOverrideCount;
      ImGuiWindow *tooltip_before = ImGui::FindWindowByName("##Tooltip_00");
      int frame_before = tooltip_before ? tooltip_before->LastFrameActive : -1;
      after();
      ImGuiWindow *tooltip = ImGui::FindWindowByName("##Tooltip_00");
      shown = tooltip && tooltip->LastFrameActive == ImGui::GetFrameCount() &&
              (tooltip->LastFrameActive != frame_before || GImGui->TooltipOverrideCount != before);
      ImGui::End();
      ImGui::EndFrame();
    }
    return shown;
  }

  ImGuiContext *context_ = nullptr;
  ToolTips tips_;
  std::vector<std::string> logged_;
};

TEST_F(ToolTipsTest, ShowNeedsHoverAndTheSwitchUnlessForced) {
  EXPECT_TRUE(Frames(true, false, [&] { tips_.Show(179, false); }));
  EXPECT_FALSE(Frames(false, false, [&] { tips_.Show(179, false); }));
  tips_.enabled = false;
  EXPECT_FALSE(Frames(true, false, [&] { tips_.Show(179, false); }));
  EXPECT_TRUE(Frames(true, false, [&] { tips_.Show(179, true); }));
  EXPECT_FALSE(Frames(true, false, [&] { tips_.ShowIf(179, true); }));
}

TEST_F(ToolTipsTest, ShowIfWorksOverDisabledControlsAndShowDoesNot) {
  EXPECT_TRUE(Frames(true, true, [&] { tips_.ShowIf(495, true); }));
  EXPECT_FALSE(Frames(true, true, [&] { tips_.ShowIf(495, false); }));
  EXPECT_FALSE(Frames(true, true, [&] { tips_.Show(495, false); }));
  EXPECT_FALSE(Frames(false, true, [&] { tips_.ShowIf(495, true); }));
}

TEST_F(ToolTipsTest, SlotOutsideTheTableShowsNothingAndIsReportedOnce) {
  EXPECT_FALSE(Frames(true, false, [&] { tips_.Show(kToolTipSlots, true); }));
  EXPECT_FALSE(Frames(true, false, [&] { tips_.ShowIf(0xFFFFFFFFu, true); }));
  EXPECT_EQ(tips_.Text(100000), nullptr);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_NE(logged_[0].find("560"), std::string::npos);
  // An empty slot still shows (the glyph alone).
  EXPECT_TRUE(Frames(true, false, [&] { tips_.Show(266, true); }));
}

TEST_F(ToolTipsTest, TableHas560SlotsWithTheQuotedTexts) {
  ASSERT_EQ(tips_.table().size(), 560u);
  EXPECT_EQ(tips_.table()[0],
            "Global multipliers apply to all emitters within an effect and multiply each corresponding Base + "
            "Variation attribute.");
  EXPECT_EQ(tips_.table()[181], "There's no force on the clipboard yet. Copy one from any emitter's force list first.");
  EXPECT_EQ(tips_.table()[268], "Select how many sub divisions the icosphere should have (0 - 5)");
  EXPECT_EQ(tips_.table()[557], "There are no unused images to clear.");
  for (uint32_t empty : {266u, 421u, 554u}) EXPECT_TRUE(tips_.table()[empty].empty()) << empty;
  // Texts that other windows quote for the slots they pass.
  struct Quoted {
    uint32_t slot;
    const char *text;
  } quoted[] = {
      {447, "Preview this revision of the effect."},
      {451, "Create a new effect from this revision."},
      {452, "Select the emitter/effect this change was made on (does not undo/redo)."},
      {467, "Import all the effects into the currently open library->"},
      {468, "Import images into the currently open library."},
      {470, "Close the import window."},
      {486, "Draw the outlines of area and line emitters."},
      {492, "Reset the graph (removes all nodes)."},
      {494, "Setup an oscillator to apply to the graph."},
      {495, "You cannot apply an oscillator to the graph when the easing type is Constant."},
      {496, "Enable bezier curve points on the graph."},
      {519, "Enable/Disable the oscillator"},
      {520, "Snap the graph values to the grid. The grid size will be the max graph value divided by 100."},
      {551, "Check to include this effect in the Sprite Data export (File > Export Sprite Data)."},
  };
  for (const Quoted &q : quoted) EXPECT_EQ(tips_.table()[q.slot], q.text) << q.slot;
  EXPECT_EQ(tips_.table()[502].rfind("Copy the graph to the graph clipboard.", 0), 0u);
  EXPECT_EQ(tips_.table()[276].rfind("Spawn particles gradually over the length of the ribbon.", 0), 0u);
  EXPECT_FALSE(tips_.table()[456].empty());
  EXPECT_FALSE(tips_.table()[457].empty());
  // Building again gives the same table, not a longer one.
  tips_.Build();
  EXPECT_EQ(tips_.table().size(), 560u);
}

}  // namespace
