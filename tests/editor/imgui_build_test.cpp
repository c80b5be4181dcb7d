// The Dear ImGui build the editor links: the 1.92 series, compiled with our
// configuration header (32-bit indices, FreeType fonts) so that the library
// and its users agree on the data layout; fonts rasterised by FreeType at any
// size through the texture requests a renderer answers; and the GLFW
// platform back-end driving frames from a real window.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_impl_glfw.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr const char *kLato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";

// A context set up as the editor's renderer sets it: the renderer answers
// texture requests, so the atlas grows on demand instead of being built up
// front.
class ImguiContext : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(640.0f, 480.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // The atlas texture of the last frame's draw data.
  static ImTextureData *AtlasTexture() {
    ImDrawData *data = ImGui::GetDrawData();
    if (!data || !data->Textures || data->Textures->Size == 0) return nullptr;
    return (*data->Textures)[0];
  }

  // What a renderer does with the requests: every texture that asks to be
  // created or updated is marked uploaded under a made-up identifier.
  static void AnswerTextureRequests() {
    for (ImTextureData *tex : *ImGui::GetDrawData()->Textures) {
      if (tex->Status == ImTextureStatus_WantCreate) tex->SetTexID(static_cast<ImTextureID>(7));
      if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates)
        tex->SetStatus(ImTextureStatus_OK);
    }
  }

  static size_t CoveredTexels(const ImTextureData *tex) {
    size_t covered = 0;
    const unsigned char *pixels = static_cast<const unsigned char *>(tex->Pixels);
    for (int i = 0; i < tex->Width * tex->Height; ++i)
      if (pixels[i * tex->BytesPerPixel + tex->BytesPerPixel - 1] != 0) ++covered;
    return covered;
  }

  ImGuiContext *context_ = nullptr;
};

TEST(ImguiBuild, VersionAndDataLayoutOfTheLibraryMatchTheHeaders) {
  EXPECT_GE(IMGUI_VERSION_NUM, 19200);
  EXPECT_LE(IMGUI_VERSION_NUM, 19299);
  EXPECT_EQ(sizeof(ImDrawIdx), 4u);
  // The compiled library checks the sizes its users see against its own:
  // a library built without our configuration header fails here.
  EXPECT_TRUE(ImGui::DebugCheckVersionAndDataLayout(IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle), sizeof(ImVec2),
                                                    sizeof(ImVec4), sizeof(ImDrawVert), sizeof(ImDrawIdx)));
}

TEST_F(ImguiContext, FontsAreLoadedByFreeType) {
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  // The atlas picks its loader when the first font is added.
  ASSERT_NE(atlas->AddFontDefault(), nullptr);
  EXPECT_EQ(atlas->FontLoader, ImGuiFreeType::GetFontLoader());
  ASSERT_NE(atlas->FontLoaderName, nullptr);
  EXPECT_STREQ(atlas->FontLoaderName, "FreeType");
}

TEST_F(ImguiContext, LatoGlyphsArriveThroughTextureRequestsAtEverySize) {
  if (!std::filesystem::exists(kLato)) GTEST_SKIP() << kLato << " is missing (fonts-lato)";
  ImFont *font = ImGui::GetIO().Fonts->AddFontFromFileTTF(kLato, 18.0f);
  ASSERT_NE(font, nullptr);

  ImGui::NewFrame();
  ImGui::PushFont(font, 20.0f);
  ImGui::Text("Emberloom");
  ImGui::PopFont();
  ImGui::Render();

  ImDrawData *data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  ASSERT_GT(data->CmdListsCount, 0);
  EXPECT_GT(data->TotalIdxCount, 0);
  EXPECT_EQ(data->CmdLists[0]->IdxBuffer.size_in_bytes(), data->CmdLists[0]->IdxBuffer.Size * 4);

  ImTextureData *tex = AtlasTexture();
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->Status, ImTextureStatus_WantCreate);
  EXPECT_EQ(tex->Format, ImTextureFormat_RGBA32);
  EXPECT_GT(tex->Width, 0);
  EXPECT_GT(tex->Height, 0);
  const size_t covered_small = CoveredTexels(tex);
  EXPECT_GT(covered_small, 0u);
  AnswerTextureRequests();
  EXPECT_EQ(tex->GetTexID(), static_cast<ImTextureID>(7));

  // A new size bakes new glyphs: the atlas asks for an update (or, grown, a
  // new texture), and the glyphs are twice as tall.
  ImGui::NewFrame();
  ImGui::PushFont(font, 40.0f);
  ImGui::Text("Emberloom");
  ImGui::PopFont();
  ImGui::Render();
  tex = AtlasTexture();
  ASSERT_NE(tex, nullptr);
  EXPECT_TRUE(tex->Status == ImTextureStatus_WantUpdates || tex->Status == ImTextureStatus_WantCreate)
      << "status " << tex->Status;
  EXPECT_GT(CoveredTexels(tex), covered_small);
  AnswerTextureRequests();

  const ImFontGlyph *small = font->GetFontBaked(20.0f)->FindGlyph('E');
  const ImFontGlyph *large = font->GetFontBaked(40.0f)->FindGlyph('E');
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_NEAR((large->Y1 - large->Y0) / (small->Y1 - small->Y0), 2.0f, 0.25f);
}

// ---------------------------------------------------------------------------
// The GLFW platform back-end on a real window (Xvfb in CI)

class ImguiGlfw : public ImguiContext {
 protected:
  void SetUp() override {
    if (glfwInit() != GLFW_TRUE)
      GTEST_SKIP() << "no X display can be opened (DISPLAY unset or no server); run under xvfb-run";
    glfw_ = true;
    ImguiContext::SetUp();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window_ = glfwCreateWindow(320, 200, "imgui", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(ImGui_ImplGlfw_InitForOther(window_, true));
    backend_ = true;
  }
  void TearDown() override {
    if (!glfw_) return;
    if (backend_) ImGui_ImplGlfw_Shutdown();
    ImguiContext::TearDown();
    if (window_) glfwDestroyWindow(window_);
    glfwTerminate();
  }

  void Frame() {
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::Begin("panel");
    ImGui::SetItemTooltip("tip");
    ImGui::End();
    ImGui::Render();
    AnswerTextureRequests();
  }

  GLFWwindow *window_ = nullptr;
  bool glfw_ = false;
  bool backend_ = false;
};

TEST_F(ImguiGlfw, FramesTakeTheWindowSizeAndItsKeys) {
  ImGuiIO &io = ImGui::GetIO();
  ASSERT_NE(io.BackendPlatformName, nullptr);
  EXPECT_NE(std::strstr(io.BackendPlatformName, "glfw"), nullptr);

  Frame();
  EXPECT_EQ(io.DisplaySize.x, 320.0f);
  EXPECT_EQ(io.DisplaySize.y, 200.0f);
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_A));

  // A key event from the window reaches the key API through the back-end's
  // callback (installed with the window's own callbacks).
  ImGui_ImplGlfw_KeyCallback(window_, GLFW_KEY_A, glfwGetKeyScancode(GLFW_KEY_A), GLFW_PRESS, 0);
  Frame();
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_A));
  ImGui_ImplGlfw_KeyCallback(window_, GLFW_KEY_A, glfwGetKeyScancode(GLFW_KEY_A), GLFW_RELEASE, 0);
  Frame();
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_A));
}

}  // namespace
