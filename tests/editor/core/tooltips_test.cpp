// Tooltips in headless toolkit frames: the switch and the force flag, the
// variant for disabled controls, slots outside the table, and the quoted
// texts at their slots.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/editor.h"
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
    editor_->BuildToolTips();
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
  std::unique_ptr<emb_editor::Editor> editor_ = std::make_unique<emb_editor::Editor>();
  ToolTips &tips_ = editor_->tool_tips;
  std::vector<std::string> logged_;
};

TEST_F(ToolTipsTest, ShowNeedsHoverAndTheSwitchUnlessForced) {
  EXPECT_TRUE(Frames(true, false, [&] { editor_->ShowToolTip(179, false); }));
  EXPECT_FALSE(Frames(false, false, [&] { editor_->ShowToolTip(179, false); }));
  tips_.enabled = false;
  EXPECT_FALSE(Frames(true, false, [&] { editor_->ShowToolTip(179, false); }));
  EXPECT_TRUE(Frames(true, false, [&] { editor_->ShowToolTip(179, true); }));
  EXPECT_FALSE(Frames(true, false, [&] { editor_->ShowToolTipIf(179, true); }));
}

TEST_F(ToolTipsTest, ShowIfWorksOverDisabledControlsAndShowDoesNot) {
  EXPECT_TRUE(Frames(true, true, [&] { editor_->ShowToolTipIf(495, true); }));
  EXPECT_FALSE(Frames(true, true, [&] { editor_->ShowToolTipIf(495, false); }));
  EXPECT_FALSE(Frames(true, true, [&] { editor_->ShowToolTip(495, false); }));
  EXPECT_FALSE(Frames(false, true, [&] { editor_->ShowToolTipIf(495, true); }));
}

TEST_F(ToolTipsTest, SlotOutsideTheTableShowsNothingAndIsReportedOnce) {
  EXPECT_FALSE(Frames(true, false, [&] { editor_->ShowToolTip(kToolTipSlots, true); }));
  EXPECT_FALSE(Frames(true, false, [&] { editor_->ShowToolTipIf(0xFFFFFFFFu, true); }));
  EXPECT_EQ(tips_.Text(100000), nullptr);
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_NE(logged_[0].find("560"), std::string::npos);
  // An empty slot still shows (the glyph alone).
  EXPECT_TRUE(Frames(true, false, [&] { editor_->ShowToolTip(266, true); }));
}

TEST_F(ToolTipsTest, TableHas560SlotsWithTheQuotedTexts) {
  ASSERT_EQ(tips_.table().size(), 560u);
  EXPECT_EQ(tips_.table()[0],
            "Global multipliers apply to all emitters within an effect and multiply each corresponding Base + "
            "Variation attribute.");
  EXPECT_EQ(tips_.table()[181], "There's no force on the clipboard yet. Copy one from any emitter's force list first.");
  EXPECT_EQ(tips_.table()[268], "Select how many sub divisions the icosphere should have (0 - 5)");
  EXPECT_EQ(tips_.table()[557], "There are no unused images to clear.");
  for (uint32_t empty : {266u, 421u}) EXPECT_TRUE(tips_.table()[empty].empty()) << empty;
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
  editor_->BuildToolTips();
  EXPECT_EQ(tips_.table().size(), 560u);
}

// Every slot the windows pass has a real text: the property rows, forces,
// path tools, toolbars, curve editor, export panels and image library.
TEST_F(ToolTipsTest, EverySlotTheWindowsUseHasAText) {
  const uint32_t used[] = {
      4,   21,  22,  23,  24,  25,  26,  27,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  51,  52,  53,
      54,  59,  60,  61,  64,  65,  66,  67,  69,  71,  72,  73,  74,  75,  77,  78,  79,  80,  82,  83,  84,  88,  91,
      92,  94,  95,  96,  97,  98,  100, 101, 102, 103, 104, 106, 107, 108, 109, 111, 112, 114, 116, 117, 118, 119, 120,
      121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
      144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166,
      167, 168, 169, 170, 178, 179, 180, 181, 182, 183, 184, 205, 206, 207, 208, 209, 213, 214, 215, 216, 225, 226, 227,
      228, 229, 230, 231, 232, 234, 235, 236, 237, 238, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253,
      254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 267, 269, 270, 271, 272, 274, 276, 277, 278, 279, 280,
      282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 301, 303, 304, 305, 306, 307,
      308, 309, 310, 316, 317, 318, 319, 320, 321, 322, 323, 324, 325, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337,
      338, 339, 340, 341, 342, 343, 344, 345, 346, 347, 348, 349, 350, 352, 353, 354, 355, 356, 357, 358, 360, 362, 363,
      371, 375, 376, 377, 378, 379, 380, 381, 382, 383, 384, 385, 386, 432, 433, 440, 443, 444, 445, 446, 447, 451, 452,
      453, 454, 455, 456, 457, 458, 459, 460, 461, 462, 463, 464, 465, 466, 467, 468, 469, 470, 471, 472, 473, 474, 475,
      476, 477, 478, 480, 481, 482, 483, 484, 485, 486, 487, 488, 489, 490, 491, 492, 494, 495, 496, 497, 502, 503, 504,
      517, 519, 520, 521, 522, 523, 524, 525, 526, 527, 528, 529, 530, 531, 532, 533, 534, 535, 536, 537, 538, 539, 540,
      542, 543, 545, 546, 547, 548, 549, 551, 552, 553, 554, 555, 556, 559};
  for (uint32_t slot : used) {
    ASSERT_LT(slot, kToolTipSlots);
    const std::string &text = tips_.table()[slot];
    EXPECT_GE(text.size(), 12u) << slot << ": " << text;
    for (const char *placeholder : {"TODO", "TBD", "lorem", "placeholder", "Tooltip", "tooltip", "slot"})
      EXPECT_EQ(text.find(placeholder), std::string::npos) << slot << ": " << text;
  }
  // Beyond the slots in use, every slot but the two blank ones is filled.
  for (uint32_t slot = 0; slot < kToolTipSlots; ++slot) {
    if (slot != 266 && slot != 421) {
      EXPECT_FALSE(tips_.table()[slot].empty()) << slot;
    }
  }
}

TEST_F(ToolTipsTest, TextsTheWindowsQuoteAreAtTheirSlots) {
  const std::vector<std::string> &t = tips_.table();
  EXPECT_EQ(t[554],
            "Note that the Global Amount graph under Effect Attributes has values other then 1 which will affect the "
            "actual number of particles spawned in this emitter.");
  EXPECT_EQ(t[556],
            "This is the default image used by the editor and cannot be deleted. If it's not used in any emitters "
            "then it will not be saved with the library.");
  EXPECT_EQ(t[469], "Click and drag onto the Images tab to import.");
  EXPECT_EQ(t[241], "Spawn particles from a singe point.");
  EXPECT_EQ(t[376], "Initialise a new path.");
  EXPECT_EQ(t[497], "Enable bezier curve points currently disabled because the current easing is Constant.");
  EXPECT_EQ(t[54].find("\n\n(Single/One Shot is currently selected"), t[54].find("\n\n"));
  EXPECT_NE(t[54].find("\n\n"), std::string::npos);
}

}  // namespace
