// Interface helpers: label and id texts, drag speeds, snapping, extensions,
// the two-second highlight drawn in a headless toolkit frame, and the string
// resize callback.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/ui_utilities.h"
#include "imgui.h"

using namespace emb_editor::core;

namespace {

TEST(UiText, IconLabelAndIds) {
  emb_str64 label;
  MakeIconLabel(&label, "Sparks", 3, " (copy)");
  EXPECT_STREQ(label.c_str(), "\xef\x90\x82  Sparks (copy)3");
  EXPECT_EQ(label.size, label.length() + 1);
  MakeIconLabel(&label, "Sparks", -1, "");
  EXPECT_STREQ(label.c_str(), "\xef\x90\x82  Sparks-1");
  std::string long_name(100, 'n');
  MakeIconLabel(&label, long_name.c_str(), 12345, "s");
  EXPECT_EQ(label.length(), 63u);
  EXPECT_EQ(StringWithNumber("Layer##", 7), "Layer##7");
  EXPECT_EQ(StringWithNumber("x", -42), "x-42");
  EXPECT_EQ(StringWithTextAndNumber("Force", "##", 2), "Force##2");
  EXPECT_EQ(StringWithTextAndNumber("Force", "", 2), "Force2");
}

TEST(UiNumbers, DragSpeedIsAHundredthOfTheMagnitude) {
  struct Case {
    float value, speed;
  } cases[] = {{0, 0}, {-5, 0}, {0.5f, 0.001f}, {0.99f, 0.001f}, {1, 0.01f}, {5, 0.01f}, {250, 1}, {NAN, 0}};
  for (const Case &c : cases) EXPECT_FLOAT_EQ(DragSpeedForValue(c.value), c.speed) << c.value;
}

TEST(UiNumbers, SnapToGrid) {
  EXPECT_FLOAT_EQ(SnapToGrid(0.4f, 0.5f, 0.1f), 0.6f);
  EXPECT_FLOAT_EQ(SnapToGrid(0.3f, 0.5f, 0.1f), 0.1f);
  EXPECT_FLOAT_EQ(SnapToGrid(-0.75f, 0.5f, 0), -1.0f);  // halves away from zero
  EXPECT_FLOAT_EQ(SnapToGrid(0.37f, 0, 0.1f), 0.37f);
  EXPECT_FLOAT_EQ(SnapToGrid(0.37f, -1, 0.1f), 0.37f);
}

TEST(FileNames, Extensions) {
  emb_str16 ext;
  struct Case {
    const char *path, *extension;
  } cases[] = {{"effects.emb", "emb"},
               {"effects", ""},
               {"my.fx.emb", "emb"},
               {"lib/a.b/effects", "b/effects"},
               {"", ""},
               {"name.averyveryverylongextension", ""},
               {"name.fifteen_chars_x", "fifteen_chars_x"},
               {"name.sixteen_chars_xx", ""}};
  for (const Case &c : cases) EXPECT_STREQ(FileExtensionOf(&ext, c.path)->c_str(), c.extension) << c.path;
  EXPECT_STREQ(FileExtensionOf(&ext, "a.exactly15chars")->c_str(), "exactly15chars");
}

TEST(FileNames, ReplaceExtension) {
  emb_str256 path;
  struct Case {
    const char *before, *after;
  } cases[] = {{"effects.emb", "effects.emb_r"}, {"my.fx.emb", "my.fx.emb_r"}, {"effects", "effects.emb_r"}, {"", ""}};
  for (const Case &c : cases) {
    path.Set(c.before);
    EXPECT_TRUE(ReplaceExtension(&path, "emb_r"));
    EXPECT_STREQ(path.c_str(), c.after) << c.before;
  }
  // A name that the longer extension would push past the capacity stays.
  std::string full(250, 'a');
  full += ".emb";
  path.Set(full.c_str());
  EXPECT_FALSE(ReplaceExtension(&path, "emb_r"));
  EXPECT_EQ(std::string(path.c_str()), full);
}

class HeadlessFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }
  ImGuiContext *context_ = nullptr;
};

TEST_F(HeadlessFrame, HighlightPulsesForTwoSecondsOfUpdatesAfterAJump) {
  PulsingHighlight pulse;
  int outlined = 0;  // frames whose outline added vertices (not the fully transparent ones)
  auto run = [&](int updates) {
    int drawn = 0;
    for (int u = 0; u < updates; ++u) {
      ImGui::NewFrame();
      ImGui::Begin("Path tools");
      ImDrawList *list = ImGui::GetWindowDrawList();
      int before = list->VtxBuffer.Size;
      float rect[4] = {100, 100, 140, 120};
      if (pulse.DrawPulsingHighlight(list, rect, 1.5f, 16000.0)) {
        ++drawn;
        EXPECT_FLOAT_EQ(rect[0], 85);
        EXPECT_FLOAT_EQ(rect[3], 126);
        outlined += list->VtxBuffer.Size > before;
      } else {
        EXPECT_EQ(rect[0], 100);
        EXPECT_EQ(list->VtxBuffer.Size, before);
      }
      ImGui::End();
      ImGui::EndFrame();
    }
    return drawn;
  };
  EXPECT_EQ(run(10), 0);  // never before a jump
  pulse.Start();
  // 2 s at 16 ms an update: the clock values 0, 16000, ..., 2000000.
  EXPECT_EQ(run(200), 126);
  EXPECT_GT(outlined, 110);
  pulse.Start();
  EXPECT_EQ(run(3), 3);
}

TEST_F(HeadlessFrame, StringResizeHandsTheGrownBufferBack) {
  std::string text = "abc";
  ImGuiInputTextCallbackData data;
  data.EventFlag = ImGuiInputTextFlags_CallbackResize;
  data.UserData = &text;
  data.Buf = text.data();
  data.BufTextLen = 40;
  EXPECT_EQ(InputTextStringResize(&data), 0);
  EXPECT_EQ(text.size(), 40u);
  EXPECT_EQ(data.Buf, text.data());
  EXPECT_EQ(text.substr(0, 3), "abc");
  data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
  data.BufTextLen = 2;
  InputTextStringResize(&data);
  EXPECT_EQ(text.size(), 40u);  // other events are ignored

  // Through a real widget: the text is edited in place.
  ImGui::NewFrame();
  ImGui::Begin("Edit");
  std::string name = "hello";
  ImGui::InputText("##name", name.data(), name.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                   InputTextStringResize, &name);
  ImGui::End();
  ImGui::EndFrame();
  EXPECT_EQ(name, "hello");
}

}  // namespace
