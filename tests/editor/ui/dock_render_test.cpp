// Docked windows drawn by the editor's user-interface renderer on a validated
// lavapipe device: each node's window fills the node below its tab strip,
// splitter gaps and strips show no window, and a tab dragged over a node's
// edge shows the drop preview over the part it would take. The last frame
// is kept as "docked_windows.png" in the test output folder for a person to
// look at.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "orzo/context/context_fixture.h"
#include "support/offscreen_image.h"
#include "support/png_writer.h"
#include "support/shader_modules.h"
#include "ui/dock/dock_internal.h"
#include "ui/imgui_renderer.h"

namespace emb_editor {
namespace dock {
namespace {

constexpr uint32_t kWidth = 480, kHeight = 320;

class DockRender : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_under_test_ = Headless();
    ASSERT_NE(context_under_test_, nullptr) << Log();
    vertex_ = LoadShaderModule(device_, "imgui.vert", ORZO_SHADER_VERTEX);
    fragment_ = LoadShaderModule(device_, "imgui.frag", ORZO_SHADER_FRAGMENT);
    ASSERT_EQ(orzo_imgui_Initialise(context_under_test_, &ui_, vertex_, fragment_, nullptr), 1) << Log();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60;
    ImGui::GetStyle().WindowBorderSize = 0;
    EnableDocking();
    SetColour(kColourDockingPreview, ImVec4(0, 0, 1, 1));
    SetColour(kColourDockingEmptyBg, ImVec4(0, 0, 0, 1));
    target_ = std::make_unique<OffscreenImage>(device_, kWidth, kHeight);

    const ImGuiID root = ImHashStr("EMBDock", 0, ImHashStr("Emberloom Docspace"));
    char text[800];
    std::snprintf(text, sizeof text,
                  "[Window][Red]\nDockId=0x00000010,0\n\n[Window][Blue]\nDockId=0x00000010,1\n\n"
                  "[Window][Green]\nDockId=0x00000011,0\n\n[Docking][Data]\n"
                  "DockSpace ID=0x%08X Pos=0,0 Size=480,320 Split=X\n"
                  "  DockNode ID=0x00000010 Parent=0x%08X SizeRef=200,320\n"
                  "  DockNode ID=0x00000011 Parent=0x%08X SizeRef=280,320\n\n",
                  root, root, root);
    ImGui::LoadIniSettingsFromMemory(text, std::strlen(text));
  }
  void TearDown() override {
    if (device_) {
      target_.reset();
      orzo_imgui_Destroy(&ui_);
      orzo_FreeShader(vertex_);
      orzo_FreeShader(fragment_);
    }
    ContextTest::TearDown();
  }

  // One frame of the host and three windows, each with an opaque background
  // of its own colour, drawn into the target.
  std::vector<uint32_t> Frame() {
    ImGui::NewFrame();
    BeginHost(ImVec2(0, 0), ImVec2(kWidth, kHeight));
    const std::pair<const char *, ImU32> windows[] = {
        {"Red", IM_COL32(255, 0, 0, 255)}, {"Blue", IM_COL32(0, 0, 255, 255)}, {"Green", IM_COL32(0, 255, 0, 255)}};
    for (const auto &w : windows) {
      ImGui::PushStyleColor(ImGuiCol_WindowBg, w.second);
      if (Begin(w.first)) ImGui::TextUnformatted(w.first);
      End();
      ImGui::PopStyleColor();
    }
    EndHost();
    ImGui::Render();
    orzo_imgui_UpdateTextures(&ui_);
    orzo_imgui_UploadDrawData(&ui_);
    const float clear[4] = {0, 0, 0, 0};
    return target_->Render(
        context_under_test_, [&](orzo_command_list &list) { orzo_imgui_RecordMainViewport(&list, &ui_); }, clear);
  }
  static uint32_t At(const std::vector<uint32_t> &pixels, float x, float y) {
    return pixels[uint32_t(y) * kWidth + uint32_t(x)] & 0xFFFFFFu;
  }
  // The frame as an opaque PNG (the toolkit's blending leaves the alpha
  // channel to chance).
  static void Keep(const char *file, std::vector<uint32_t> pixels) {
    for (uint32_t &p : pixels) p |= 0xFF000000u;
    const std::string path = std::string(EMB_TEST_OUTPUT_DIR) + "/" + file;
    stbi_write_png(path.c_str(), kWidth, kHeight, 4, pixels.data(), kWidth * 4);
  }
  ImRect NodeRect(const char *name) { return FindNode(CurrentDock(), NodeOf(name))->rect; }

  orzo_context *context_under_test_ = nullptr;
  orzo_handle vertex_{}, fragment_{};
  orzo_imgui ui_{};
  std::unique_ptr<OffscreenImage> target_;
};

TEST_F(DockRender, DockedWindowsFillTheirNodesAndADraggedTabShowsThePreview) {
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 3; ++i) pixels = Frame();
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  const uint32_t red = 0x0000FFu, green = 0x00FF00u, blue = 0xFF0000u;
  const ImRect left = NodeRect("Red"), right = NodeRect("Green");
  const float strip = TabStripHeight();
  EXPECT_EQ(At(pixels, left.GetCenter().x, left.GetCenter().y), red) << "the selected tab's window";
  EXPECT_EQ(At(pixels, left.Min.x + 2, left.Min.y + strip + 2), red);
  EXPECT_EQ(At(pixels, left.Max.x - 2, left.Max.y - 2), red);
  EXPECT_EQ(At(pixels, right.GetCenter().x, right.GetCenter().y), green);
  EXPECT_EQ(At(pixels, right.Max.x - 2, right.Max.y - 2), green);
  // The hidden Blue window draws nothing; the gap between the nodes and the
  // strips above them are not covered by any window.
  for (float y : {strip + 10, kHeight * 0.5f, kHeight - 5.0f}) {
    const uint32_t gap = At(pixels, left.Max.x + SplitterThickness() * 0.5f, y);
    EXPECT_NE(gap, red);
    EXPECT_NE(gap, green);
  }
  EXPECT_NE(At(pixels, right.Max.x - 5, right.Min.y + strip * 0.5f), green);
  size_t blue_pixels = 0;
  for (uint32_t p : pixels) blue_pixels += (p & 0xFFFFFFu) == blue;
  EXPECT_EQ(blue_pixels, 0u);

  // Hold the Blue tab, drag it out and over the right node's right edge.
  WindowRecord *record = FindWindowRecord(CurrentDock(), ImHashStr("Blue"));
  const ImVec2 tab(record->tab_rect.Min.x + 4, record->tab_rect.GetCenter().y);
  ImGuiIO &io = ImGui::GetIO();
  io.AddMousePosEvent(tab.x, tab.y);
  Frame();
  io.AddMouseButtonEvent(0, true);
  Frame();
  for (ImVec2 p : {tab + ImVec2(0, 60), ImVec2(right.Max.x - 15, right.GetCenter().y)}) {
    io.AddMousePosEvent(p.x, p.y);
    Frame();
    pixels = Frame();
  }
  // The right half of the right node is tinted by the preview, its left half
  // is not; the dragged window floats under the mouse meanwhile.
  const ImVec2 tinted(right.Max.x - 5, right.Max.y - 10), plain(right.Min.x + 10, right.Max.y - 10);
  EXPECT_GT(At(pixels, tinted.x, tinted.y) >> 16 & 0xFF, 40u) << std::hex << At(pixels, tinted.x, tinted.y);
  EXPECT_EQ(At(pixels, plain.x, plain.y), green);
  EXPECT_EQ(NodeOf("Blue"), 0u);
  Keep("docked_windows_drag.png", pixels);

  // Released: the right node is split, Blue on its right.
  io.AddMouseButtonEvent(0, false);
  Frame();
  pixels = Frame();
  const ImRect blue_node = NodeRect("Blue"), green_node = NodeRect("Green");
  EXPECT_NEAR(blue_node.Max.x, kWidth, 1.0f);
  EXPECT_LT(green_node.Max.x, blue_node.Min.x);
  EXPECT_EQ(At(pixels, blue_node.GetCenter().x, blue_node.GetCenter().y), blue);
  EXPECT_EQ(At(pixels, green_node.GetCenter().x, green_node.GetCenter().y), green);
  EXPECT_EQ(At(pixels, left.GetCenter().x, left.GetCenter().y), red);
  Keep("docked_windows.png", pixels);
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
}  // namespace dock
}  // namespace emb_editor
