// The Help window drawn for real: the interface renderer on a validated
// lavapipe device (under Xvfb), the pages and pictures from "resources.pkg",
// a page with a heading, a list, links and an image. The frame is kept as
// "help_window.png" beside the tests, and its pixels are checked: the
// picture is drawn from the package on the second frame (the first says it
// is not loaded), links are underlined, and nothing breaks validation. The
// same page is then presented in a real window and taken with the editor
// program's screenshot support ("help_window_presented.png").
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image.h>

#include <chrono>
#include <thread>

#include "app/resource_package.h"
#include "app/screenshot.h"
#include "emberloom.h"
#include "help/help.h"
#include "help/help_editor.h"
#include "help/help_internal.h"
#include "orzo/context/context_fixture.h"
#include "support/offscreen_image.h"
#include "support/png_writer.h"
#include "support/shader_modules.h"
#include "ui/imgui_renderer.h"

namespace {

using emb_editor::help::MarkdownTraceItem;

constexpr uint32_t kWidth = 720, kHeight = 760;
constexpr const char *kLato = "/usr/share/fonts/truetype/lato/";

class HelpWindowScreenshot : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display; run under xvfb-run";
    ASSERT_NE(emb_InitialiseMemory(16u << 20, nullptr), nullptr);
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    const char *name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    presented_ = std::string(name).find("Presented") != std::string::npos;
    context_ = presented_ ? Windowed(kWidth, kHeight, Info(), 0, 20) : Headless();
    if (!context_ && presented_) GTEST_SKIP() << "no window can be opened here";
    ASSERT_NE(context_, nullptr) << Log();
    vertex_ = LoadShaderModule(device_, "imgui.vert", ORZO_SHADER_VERTEX);
    fragment_ = LoadShaderModule(device_, "imgui.frag", ORZO_SHADER_FRAGMENT);
    ASSERT_EQ(orzo_imgui_Initialise(context_, &ui_, vertex_, fragment_, nullptr), 1) << Log();
    ui_ready_ = true;
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60;
    ImFont *regular = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Regular.ttf").c_str(), 18);
    if (!regular) GTEST_SKIP() << "fonts-lato is not installed";
    io.FontDefault = regular;
    // The icons of the navigation row, merged into the default font as the
    // editor does.
    emb_editor::SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
    if (emb_editor::ReadPackageFile("fonts/Lucide.ttf", "", &icon_font_)) {
      static const ImWchar kIcons[] = {0xF000, 0xF6A6, 0};
      ImFontConfig icons;
      icons.MergeMode = true;
      icons.FontDataOwnedByAtlas = false;
      icons.GlyphOffset = ImVec2(0, 2);
      icons.GlyphRanges = kIcons;
      io.Fonts->AddFontFromMemoryTTF(icon_font_.data(), int(icon_font_.size()), 18, &icons);
    }
    help_.italic_font = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Italic.ttf").c_str(), 18);
    help_.bold_font = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 18);
    ImFont *h1 = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 28);
    ImFont *h2 = io.Fonts->AddFontFromFileTTF((std::string(kLato) + "Lato-Black.ttf").c_str(), 23);
    ImGui::StyleColorsDark();
    ImGui::GetStyle().Colors[ImGuiCol_ButtonActive] = ImVec4(0.86f, 0.31f, 0.02f, 1);
    help_.SetUpMarkdown(h1, h2, help_.bold_font);

    help_.BuildHelpTopics();
    orzo_device *device = device_;
    help_.find_image = [device](const std::string &target, emb_editor::help::MarkdownImageAnswer *answer) {
      return emb_editor::help::LoadMarkdownImage(device, target, answer);
    };
    target_ = std::make_unique<OffscreenImage>(device_, kWidth, kHeight);
    emb_editor::help::SetMarkdownTrace([this](const MarkdownTraceItem &item) { items_.push_back(item); });
  }

  void TearDown() override {
    emb_editor::help::SetMarkdownTrace(nullptr);
    if (device_) {
      orzo_WaitForIdleDevice(device_);
      emb_editor::help::FreeMarkdownImages(true);
      target_.reset();
      if (ui_ready_) {
        orzo_imgui_Destroy(&ui_);
        orzo_FreeShader(vertex_);
        orzo_FreeShader(fragment_);
      }
    }
    emb_editor::CloseResourcePackage();
    emb_editor::SetResourcePackagePath("resources.pkg");
    ContextTest::TearDown();
    emb_EndEmberloom();
  }

  std::vector<uint32_t> Frame() {
    items_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    emb_editor::help::DrawHelpWindow(&help_);
    ImGui::Render();
    orzo_imgui_UpdateTextures(&ui_);
    orzo_imgui_UploadDrawData(&ui_);
    const float clear[4] = {0, 0, 0, 1};
    return target_->Render(
        context_, [&](orzo_command_list &list) { orzo_imgui_RecordMainViewport(&list, &ui_); }, clear);
  }

  // One frame presented in the window: the interface passes write the
  // swapchain image, as the editor's main frame graph does.
  bool PresentedFrame() {
    orzo_UpdateDevice(device_);
    if (!orzo_BeginFrame(context_)) return false;
    items_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    emb_editor::help::DrawHelpWindow(&help_);
    ImGui::Render();
    orzo_imgui_UpdateTextures(&ui_);
    if (orzo_BeginFrameGraph(context_, "Help Screenshot", nullptr) != 1) return false;
    orzo_ImportSwapchainResource();
    orzo_imgui_AddPasses(&ui_, ui_.main_viewport);
    orzo_ConnectSwapChainOutput();
    orzo_EndPass();
    return orzo_EndFrame(context_, orzo_EndFrameGraph()) == 1;
  }

  const MarkdownTraceItem *Find(MarkdownTraceItem::Kind kind, const std::string &prefix = "") const {
    for (const MarkdownTraceItem &item : items_)
      if (item.kind == kind && item.text.rfind(prefix, 0) == 0) return &item;
    return nullptr;
  }

  orzo_context *context_ = nullptr;
  orzo_handle vertex_{}, fragment_{};
  orzo_imgui ui_{};
  bool ui_ready_ = false;
  bool presented_ = false;
  std::unique_ptr<OffscreenImage> target_;
  emb_editor::help::HelpSystem help_;
  std::vector<MarkdownTraceItem> items_;
  std::vector<uint8_t> icon_font_;
};

TEST_F(HelpWindowScreenshot, APageWithHeadingListLinkAndImage) {
  ASSERT_NE(help_.Topic("help_emitter_emission_type"), nullptr) << "the page is not in the package";
  help_.OnLink("help_emitter_emission_type", false);

  Frame();
  ASSERT_NE(Find(MarkdownTraceItem::kText, "( Image docs/images/emission_shapes.png not loaded )"), nullptr)
      << "the first frame asks for the picture";
  EXPECT_EQ(emb_editor::help::MarkdownImageCount(), 1u);
  // A target the package lacks makes no entry and is asked for again.
  emb_editor::help::MarkdownImageAnswer missing;
  EXPECT_FALSE(emb_editor::help::LoadMarkdownImage(device_, "docs/images/none.png", &missing));
  EXPECT_FALSE(emb_editor::help::LoadMarkdownImage(device_, "docs/help/history.md", &missing)) << "not a picture";
  EXPECT_EQ(emb_editor::help::MarkdownImageCount(), 1u);
  Frame();  // the scroll to the topic settles
  std::vector<uint32_t> pixels = Frame();
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  std::vector<uint32_t> opaque = pixels;
  for (uint32_t &p : opaque) p |= 0xFF000000u;
  stbi_write_png((std::string(EMB_TEST_OUTPUT_DIR) + "/help_window.png").c_str(), kWidth, kHeight, 4, opaque.data(),
                 kWidth * 4);
  auto at = [&](float x, float y) { return pixels[size_t(y) * kWidth + size_t(x)]; };

  const MarkdownTraceItem *heading = Find(MarkdownTraceItem::kText, "Emitter Emission Type");
  const MarkdownTraceItem *bullet = Find(MarkdownTraceItem::kBullet);
  const MarkdownTraceItem *image = Find(MarkdownTraceItem::kImage);
  ASSERT_TRUE(heading && bullet && image);
  EXPECT_EQ(heading->element, emb_editor::help::kMarkdownHeading);

  // The picture: its orange sparks are on screen where the view put it.
  size_t sparks = 0;
  for (float y = image->min.y; y < image->max.y; ++y)
    for (float x = image->min.x; x < image->max.x; ++x) {
      uint32_t p = at(x, y);
      if (Red(p) > 200 && Green(p) > 70 && Green(p) < 130 && Blue(p) < 60) ++sparks;
    }
  EXPECT_GT(sparks, 200u) << "the picture is drawn";

  // A link: drawn in the link colour and underlined.
  const MarkdownTraceItem *link = nullptr;
  for (const MarkdownTraceItem &item : items_)
    if (item.element == emb_editor::help::kMarkdownLink) link = &item;
  ASSERT_NE(link, nullptr);
  size_t underline = 0;
  for (float x = link->min.x; x < link->max.x; ++x) {
    uint32_t p = at(x, link->max.y);
    if (Red(p) + Green(p) + Blue(p) > 60) ++underline;
  }
  EXPECT_GT(underline, size_t((link->max.x - link->min.x) * 0.8f)) << "the link is underlined";
  size_t heading_ink = 0;
  for (float y = heading->min.y; y < heading->max.y; ++y)
    for (float x = heading->min.x; x < heading->max.x; ++x) heading_ink += Red(at(x, y)) > 200;
  EXPECT_GT(heading_ink, 100u) << "the heading is drawn";
}

// The same page in a real window under Xvfb, taken with the editor
// program's screenshot support once the presented frame has reached the X
// server.
TEST_F(HelpWindowScreenshot, PresentedWindowScreenshot) {
  help_.OnLink("help_emitter_emission_type", false);
  int presented = 0;
  for (int frame = 0; frame < 6; ++frame) presented += PresentedFrame();
  ASSERT_GE(presented, 3) << Log();
  orzo_WaitForIdleDevice(device_);
  const MarkdownTraceItem *image = Find(MarkdownTraceItem::kImage);
  ASSERT_NE(image, nullptr) << "the picture is drawn from the second frame on";
  const std::string path = std::string(EMB_TEST_OUTPUT_DIR) + "/help_window_presented.png";
  // The driver hands the image to the X server on a connection of its own:
  // the window is read again (for at most a second) until the picture shows.
  size_t sparks = 0;
  for (int attempt = 0; attempt < 20 && sparks <= 200; ++attempt) {
    ASSERT_TRUE(emb_editor::SaveWindowScreenshot((GLFWwindow *)window_.window, path));
    int w = 0, h = 0, channels = 0;
    unsigned char *png = stbi_load(path.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(w, int(kWidth));
    ASSERT_EQ(h, int(kHeight));
    sparks = 0;
    for (int y = int(image->min.y); y < int(image->max.y); ++y)
      for (int x = int(image->min.x); x < int(image->max.x); ++x) {
        const unsigned char *p = png + (size_t(y) * w + x) * 4;
        if (p[0] > 200 && p[1] > 70 && p[1] < 130 && p[2] < 60) ++sparks;
      }
    stbi_image_free(png);
    if (sparks <= 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(sparks, 200u) << "the picture shows in the presented window";
}

}  // namespace
