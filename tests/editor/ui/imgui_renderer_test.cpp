// The user-interface renderer on a validated lavapipe device with a headless
// context: a toolkit frame drawn into an image of the library, commands
// outside the screen skipped, texture requests served through the 1.92
// texture protocol (create, update after a font-size change, destroy), and
// the image button's fitted size.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <string>
#include <thread>

#include "orzo/context/context_fixture.h"
#include "support/offscreen_image.h"
#include "support/shader_modules.h"
#include "frame_graph/frame_graph_internal.h"
#include "ui/imgui_renderer.h"
#include "support/window_pixels.h"
// Xlib's macro of this name hides the toolkit texture's field.
#undef Status

namespace {

constexpr uint32_t kWidth = 128, kHeight = 96;

class ImguiRendererTest : public ContextTest {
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
    target_ = std::make_unique<OffscreenImage>(device_, kWidth, kHeight);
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

  // One toolkit frame of a plain window with an opaque red background at
  // (x, y), drawn into the target.
  std::vector<uint32_t> Frame(float x, float y, const char *text = nullptr, float font_size = 0) {
    Panel(x, y, text, font_size);
    orzo_imgui_UpdateTextures(&ui_);
    orzo_imgui_UploadDrawData(&ui_);
    const float clear[4] = {0, 0, 0, 0};
    return target_->Render(
        context_under_test_, [&](orzo_command_list &list) { orzo_imgui_RecordMainViewport(&list, &ui_); }, clear);
  }

  // The toolkit frame of that window, rendered but not drawn.
  void Panel(float x, float y, const char *text = nullptr, float font_size = 0) {
    ImGui::NewFrame();
    ImGui::GetStyle().WindowBorderSize = 0;
    ImGui::GetStyle().WindowRounding = 0;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 0, 255));
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(64, 48));
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (text) {
      if (font_size > 0) ImGui::PushFont(nullptr, font_size);
      ImGui::TextUnformatted(text);
      if (font_size > 0) ImGui::PopFont();
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::Render();
  }

  ImTextureData *FontTexture() {
    for (ImTextureData *tex : ImGui::GetPlatformIO().Textures) return tex;
    return nullptr;
  }

  orzo_context *context_under_test_ = nullptr;
  orzo_handle vertex_{}, fragment_{};
  orzo_imgui ui_{};
  std::unique_ptr<OffscreenImage> target_;
};

TEST_F(ImguiRendererTest, WindowBackgroundFillsItsRectangle) {
  auto pixels = Frame(20, 16);
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  auto at = [&](uint32_t x, uint32_t y) { return pixels[y * kWidth + x]; };
  EXPECT_EQ(Red(at(50, 40)), 255);
  EXPECT_EQ(Green(at(50, 40)), 0);
  EXPECT_EQ(Red(at(21, 17)), 255) << "just inside the top left corner";
  EXPECT_EQ(Red(at(82, 62)), 255) << "just inside the bottom right corner";
  EXPECT_EQ(at(19, 40), 0u) << "left of the window";
  EXPECT_EQ(at(50, 65), 0u) << "below the window";
  EXPECT_EQ(at(100, 10), 0u);
}

TEST_F(ImguiRendererTest, EmptyFramesAndOffScreenCommandsDrawNothing) {
  ImGui::NewFrame();
  ImGui::Render();
  orzo_imgui_UpdateTextures(&ui_);
  EXPECT_FALSE(orzo_imgui_HasDrawData(&ui_));
  EXPECT_EQ(orzo_imgui_UploadDrawData(&ui_), 0);

  // Wholly off the screen: skipped (an empty scissor would be invalid);
  // straddling the right edge: clipped to the screen.
  auto off = Frame(-500, -500);
  for (uint32_t p : off) ASSERT_EQ(p, 0u);
  auto edge = Frame(kWidth - 20, 10);
  EXPECT_EQ(Red(edge[20 * kWidth + kWidth - 1]), 255);
  EXPECT_EQ(edge[20 * kWidth + kWidth - 21], 0u);
}

// The renderer's set-up: the docking and platform-window configuration bits,
// the renderer's back-end flags and the log line; and the size callback of a
// window that shows a toolkit viewport.
TEST_F(ImguiRendererTest, InitialiseSetsItsFlagsAndLogsThePipeline) {
  const ImGuiIO &io = ImGui::GetIO();
  EXPECT_EQ(io.ConfigFlags & 0x480, 0x480);
  EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_RendererHasTextures);
  EXPECT_EQ(CountOf(Log(), "ImGui pipeline\n"), 1u) << Log();

  ImGuiViewport viewport;
  viewport.Size = ImVec2(300.7f, 200.2f);
  orzo_window_info info{};
  info.user = &viewport;
  uint32_t sizes[4] = {9, 9, 9, 9};
  orzo_imgui_ViewportWindowSize(&info, &sizes[0], &sizes[1], &sizes[2], &sizes[3]);
  EXPECT_EQ(sizes[0], 300u);
  EXPECT_EQ(sizes[1], 200u);
  EXPECT_EQ(sizes[2], 300u);
  EXPECT_EQ(sizes[3], 200u);
  info.user = nullptr;
  orzo_imgui_ViewportWindowSize(&info, &sizes[0], &sizes[1], &sizes[2], &sizes[3]);
  EXPECT_EQ(sizes[0] + sizes[1] + sizes[2] + sizes[3], 0u) << "no viewport, no size";
}

TEST_F(ImguiRendererTest, TextureRequestsCreateUpdateAndDestroy) {
  Frame(8, 8, "Hello");
  ImTextureData *font = FontTexture();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Status, ImTextureStatus_OK);
  auto *region = (const orzo_atlas_region *)(intptr_t)font->GetTexID();
  ASSERT_NE(region, nullptr);
  auto *record = (orzo_imgui_texture *)font->BackendUserData;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(region, &record->region);
  uint32_t first_index = region->image_index;
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, int32_t(first_index), ORZO_BINDLESS_COLLECTION_IMAGES), 1);
  EXPECT_EQ(region->width, uint32_t(font->Width));

  // New glyphs at a new size: the texture is rebuilt with a new index under
  // the same identifier, and the glyphs show.
  auto big = Frame(8, 8, "W", 40.0f);
  EXPECT_EQ(font->Status, ImTextureStatus_OK);
  EXPECT_EQ((const orzo_atlas_region *)(intptr_t)font->GetTexID(), region) << "the identifier stays";
  EXPECT_NE(region->image_index, first_index) << "a new image";
  uint32_t lit = 0;
  for (uint32_t y = 8; y < 56; ++y)
    for (uint32_t x = 8; x < 72; ++x) lit += Green(big[y * kWidth + x]) > 128;
  EXPECT_GT(lit, 30u) << "the 40-pixel W is drawn in white over the red background";

  // Destroy: the record goes, and the index comes back.
  uint32_t index = region->image_index;
  font->Status = ImTextureStatus_WantDestroy;
  font->UnusedFrames = 1;
  orzo_imgui_UpdateTextures(&ui_);
  EXPECT_EQ(font->Status, ImTextureStatus_Destroyed);
  orzo_imgui_FreeViewportData(font);  // again: nothing left to free
  EXPECT_EQ(font->BackendUserData, nullptr);
  EXPECT_EQ(font->GetTexID(), ImTextureID_Invalid);
  for (int i = 0; i < 4; ++i) orzo_UpdateDevice(device_);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, int32_t(index), ORZO_BINDLESS_COLLECTION_IMAGES), 0);
}

// The same frames through a frame graph: the upload pass fills the graph's
// transient buffers, the draw pass renders into an imported image cleared
// by the graph. The graph is kept and run again for a frame with more
// vertices and indexes: its buffers follow the draw data.
TEST_F(ImguiRendererTest, FrameGraphPassesDrawTheWindowIntoAnImportedImage) {
  struct placement {
    float x, y;
    const char *text;
  };
  const int kind = 7;
  int built = 0;
  for (placement p : {placement{20, 16, nullptr}, placement{40, 30, "Longer text\nfor more\nvertices"}}) {
    Panel(p.x, p.y, p.text);
    orzo_frame_graph_cache_key key{};
    orzo_InitialiseCacheKey(&key, context_under_test_, &kind, sizeof kind);
    orzo_frame_graph *graph = orzo_GetCachedFrameGraph(context_under_test_, &key);
    if (!graph) {
      ++built;
      ASSERT_EQ(orzo_BeginComputeFrameGraph(context_under_test_, "interface", &key), 1);
      orzo_resource_node *target = orzo_ImportImageResource("target", target_->image(), nullptr);
      orzo_SetResourceClearColor(target, 0, 0, 1, 1);
      orzo_FlagResourceEssential(target);
      orzo_pass_node *draw = orzo_imgui_AddPasses(&ui_, ui_.main_viewport);
      ASSERT_NE(draw, nullptr);
      orzo_ConnectOutput(target);
      graph = orzo_EndFrameGraph();
    } else {
      orzo_imgui_UpdateTextures(&ui_);
    }
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u) << Log();
    ASSERT_EQ(orzo_FlushFrameGraph(graph), 0) << Log();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    ASSERT_EQ(orzo_CopyImageToData(device_, target_->image(), pixels.data()), 1);
    // Colour only: the toolkit's blend state decides the alpha.
    auto at = [&](float x, float y) { return pixels[uint32_t(y) * kWidth + uint32_t(x)] & 0xFFFFFFu; };
    const uint32_t blue = 0xFF0000u, red = 0xFFu;
    EXPECT_EQ(at(p.x + 1, p.y + 1), red) << "inside the top left corner";
    EXPECT_EQ(at(p.x + 62, p.y + 46), red) << "inside the bottom right corner";
    EXPECT_EQ(at(p.x - 1, p.y + 20), blue) << "left of the window: the clear colour";
    EXPECT_EQ(at(p.x + 20, p.y + 49), blue) << "below the window";
    EXPECT_EQ(at(p.x + 65, p.y + 20), blue) << "right of the window";
    if (p.text) {
      uint32_t lit = 0;
      for (uint32_t y = uint32_t(p.y); y < uint32_t(p.y) + 48; ++y)
        for (uint32_t x = uint32_t(p.x); x < uint32_t(p.x) + 64; ++x) lit += (at(x, y) >> 8 & 0xFF) > 128;
      EXPECT_GT(lit, 20u) << "the text drawn from the grown buffers";
    }
  }
  EXPECT_EQ(built, 1) << "the second frame runs the kept graph";
  EXPECT_EQ(ValidationMessages(), "");
}

TEST_F(ImguiRendererTest, EmptyDrawDataAddsNoPasses) {
  ImGui::NewFrame();
  ImGui::Render();
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_under_test_, "interface", nullptr), 1);
  EXPECT_EQ(orzo_imgui_AddPasses(&ui_, ui_.main_viewport), nullptr);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  EXPECT_EQ(orzo_GetFrameGraphStatus(graph), uint32_t(ORZO_GRAPH_STATUS_NOTHING_TO_RUN));
  EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
}

TEST_F(ImguiRendererTest, ImageButtonFitsATwoByOneRegion) {
  orzo_atlas_region region{};
  region.width = 200;
  region.height = 100;
  region.uv[2] = region.uv[3] = 1;
  ImVec2 fitted = orzo_imgui_FitImage(&region, 64, 64);
  EXPECT_EQ(fitted.x, 64.0f);
  EXPECT_EQ(fitted.y, 32.0f);
  region.width = 50;
  fitted = orzo_imgui_FitImage(&region, 64, 64);
  EXPECT_EQ(fitted.x, 32.0f);
  EXPECT_EQ(fitted.y, 64.0f);

  region.width = 200;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("Buttons", nullptr, ImGuiWindowFlags_NoDecoration);
  ImVec2 cursor = ImGui::GetCursorScreenPos();
  orzo_imgui_ImageButton(&region, "wide", 64, 64, 4);
  ImDrawList *list = ImGui::GetWindowDrawList();
  // The image's quad: the last four vertices.
  const ImDrawVert *v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
  EXPECT_FLOAT_EQ(v[2].pos.x - v[0].pos.x, 64.0f);
  EXPECT_FLOAT_EQ(v[2].pos.y - v[0].pos.y, 32.0f);
  EXPECT_FLOAT_EQ(v[0].pos.y - cursor.y, 4 + 16.0f) << "centred vertically in the padded box";
  ImGui::End();
  ImGui::Render();
}

TEST_F(ImguiRendererTest, FittedImageIsCentredAndLeavesTheCursor) {
  orzo_atlas_region region{};
  region.width = 200;
  region.height = 100;
  region.uv[2] = region.uv[3] = 1;
  static int called = 0;
  auto callback = [](const ImDrawList *, const ImDrawCmd *) { ++called; };
  int data = 7;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("Fitted", nullptr, ImGuiWindowFlags_NoDecoration);
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImDrawList *list = ImGui::GetWindowDrawList();
  orzo_imgui_DrawImageFitted(&region, 64, 64, callback, &data);
  EXPECT_EQ(ImGui::GetCursorScreenPos().x, cursor.x);
  EXPECT_EQ(ImGui::GetCursorScreenPos().y, cursor.y) << "the cursor does not move";
  const ImDrawVert *v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
  EXPECT_FLOAT_EQ(v[2].pos.x - v[0].pos.x, 64.0f);
  EXPECT_FLOAT_EQ(v[2].pos.y - v[0].pos.y, 32.0f);
  EXPECT_FLOAT_EQ(v[0].pos.y - cursor.y, 16.0f) << "centred vertically";
  // The callback comes before the image's command.
  bool callback_seen = false;
  for (const ImDrawCmd &cmd : list->CmdBuffer) {
    if (cmd.UserCallback && cmd.UserCallbackData == &data) callback_seen = true;
    if (!cmd.TexRef._TexData && cmd.TexRef._TexID == (ImTextureID)(intptr_t)&region) {
      EXPECT_TRUE(callback_seen);
    }
  }
  EXPECT_TRUE(callback_seen);
  // A region of exactly the area is drawn at that size; a taller one fills
  // the height.
  region.width = region.height = 64;
  orzo_imgui_DrawImageFitted(&region, 64, 64);
  v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
  EXPECT_FLOAT_EQ(v[2].pos.x - v[0].pos.x, 64.0f);
  EXPECT_FLOAT_EQ(v[2].pos.y - v[0].pos.y, 64.0f);
  region.width = 32;
  orzo_imgui_DrawImageFitted(&region, 64, 32);
  v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
  EXPECT_FLOAT_EQ(v[2].pos.x - v[0].pos.x, 16.0f);
  EXPECT_FLOAT_EQ(v[0].pos.x - cursor.x, 24.0f) << "centred horizontally";
  ImGui::End();
  ImGui::Render();
  EXPECT_EQ(called, 0) << "callbacks run when the commands are recorded";
}

// A user callback runs while the commands are recorded, with the record of
// its data, the last-bound pipeline slot and the command list; an
// application image after it is drawn with the pipeline it leaves in that
// slot (here one whose fragment shader writes solid green).
TEST_F(ImguiRendererTest, UserCallbacksGetTheirRecordAndTheirPipelineDrawsTheImagesAfterThem) {
  Frame(8, 8, "Hi");  // builds the font texture
  ImTextureData *font = FontTexture();
  ASSERT_NE(font, nullptr);
  const orzo_atlas_region *atlas = (const orzo_atlas_region *)(intptr_t)font->GetTexID();
  ASSERT_NE(atlas, nullptr);
  static const char kGreen[] = R"(#version 450
layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec3 in_uv;
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.0, 1.0, 0.0, 1.0) + 0.0 * (in_colour + vec4(in_uv, 0.0)); }
)";
  orzo_handle green_shader = orzo_CreateShader(device_, kGreen, ORZO_SHADER_FRAGMENT, "solid green", nullptr, 1);
  orzo_pipeline_template *green = orzo_CopyPipelineTemplate("solid green", ui_.pipeline_template);
  ASSERT_NE(green, nullptr);
  orzo_SetPipelineShaders(green, vertex_, green_shader);
  struct Seen {
    int calls = 0;
    void *user_data = nullptr;
    orzo_pipeline *bound = nullptr;
    orzo_pipeline_template *green = nullptr;
  };
  static Seen seen;
  seen = Seen{};
  seen.green = green;
  static int marker = 0;
  auto callback = [](const ImDrawList *, const ImDrawCmd *cmd) {
    auto *record = static_cast<orzo_imgui_callback_record *>(cmd->UserCallbackData);
    ++seen.calls;
    seen.user_data = record->user_data;
    seen.bound = *record->last_bound;
    orzo_pipeline *pipeline = orzo_GetPipeline(seen.green, record->list);
    orzo_cmd_BindPipeline(record->list, pipeline);
    *record->last_bound = pipeline;
  };
  ImGui::NewFrame();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 255, 255));
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
  ImGui::Begin("Images", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::SetCursorScreenPos(ImVec2(16, 16));
  orzo_imgui_DrawImageFitted(atlas, 32, 32, callback, &marker);
  ImGui::Dummy(ImVec2(32, 32));  // the area's item (the image itself adds none)
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::Render();
  orzo_imgui_UpdateTextures(&ui_);
  orzo_imgui_UploadDrawData(&ui_);
  const float clear[4] = {0, 0, 0, 0};
  auto pixels = target_->Render(
      context_under_test_, [&](orzo_command_list &list) { orzo_imgui_RecordMainViewport(&list, &ui_); }, clear);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.user_data, &marker);
  EXPECT_NE(seen.bound, nullptr) << "the window background bound the toolkit's pipeline before the callback";
  const uint32_t cx = 16 + 16, cy = 16 + 16;  // the image's centre
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
  EXPECT_EQ(Green(pixels[cy * kWidth + cx]), 255) << "drawn with the callback's pipeline";
  EXPECT_EQ(Red(pixels[cy * kWidth + cx]), 0);
  EXPECT_EQ(Blue(pixels[4 * kWidth + 4]), 255) << "the window around it keeps the toolkit's pipeline";
  orzo_FreePipelineTemplate(green);
  orzo_FreeShader(green_shader);
  EXPECT_EQ(ValidationMessages(), "");
}

// An extra window of our own: a "Blank Viewport" frame without draw data,
// then the toolkit's frame drawn into it (read back from the X screen), and
// its context handed to the window-destroy callback when it goes.
TEST_F(ImguiRendererTest, ExtraWindowDrawsBlankThenTheInterfaceAndGivesItsContextBack) {
  orzo_window_info window = orzo_implglfw_CreateWindow(1040, 560, 160, 120, 0, "Extra Window");
  if (!window.window) GTEST_SKIP() << "no window can be opened here";
  MoveWindowForReadback((GLFWwindow *)window.window, 1040, 560);
  static orzo_context *destroyed = nullptr;
  destroyed = nullptr;
  ui_.window_destroy = [](orzo_context *context) { destroyed = context; };
  orzo_imgui_viewport_data *extra = orzo_imgui_CreateWindow(&ui_, &window, "Extra Window");
  ASSERT_NE(extra, nullptr) << Log();
  orzo_context *context = extra->context;

  EXPECT_EQ(orzo_imgui_RenderWindow(extra, nullptr), 1);
  uint8_t blank_key[16] = {};
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, context, blank_key, sizeof blank_key);
  orzo_frame_graph *blank = orzo_GetCachedFrameGraph(context, &key);
  ASSERT_NE(blank, nullptr) << "the blank graph is kept";
  bool blank_pass = false;
  for (const orzo_pass_node &pass : blank->passes) blank_pass |= std::string(pass.name) == "Blank Viewport";
  EXPECT_TRUE(blank_pass);

  // The toolkit's frame: a red panel at (20, 16), drawn into the window
  // (its draw data copied, so the toolkit may move on).
  std::vector<uint32_t> pixels;
  for (int frame = 0; frame < 3; ++frame) {
    Panel(20, 16);
    EXPECT_EQ(orzo_imgui_RenderWindow(extra, ImGui::GetDrawData()), 1);
  }
  orzo_WaitForIdleDevice(device_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    pixels = ReadWindowPixels((GLFWwindow *)window.window, 160, 120);
    if (pixels.empty() || ((pixels[40 * 160 + 50] >> 16) & 0xFF) > 200u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool read_back = !pixels.empty();
  if (read_back) {
    EXPECT_GT((pixels[40 * 160 + 50] >> 16) & 0xFF, 200u) << "inside the panel";
    EXPECT_LT((pixels[5 * 160 + 5] >> 16) & 0xFF, 60u) << "outside it";
  }
  orzo_imgui_DestroyWindow(extra);
  EXPECT_EQ(destroyed, context);
  orzo_implglfw_DestroyWindowInfo(&window);
  EXPECT_EQ(ValidationMessages(), "");
  if (!read_back) GTEST_SKIP() << "the X library cannot be loaded: the window's pixels were not checked";
}

}  // namespace
