// A text input editing a runtime stream in place: the stream grows with the
// widget's buffer, and a shortened text leaves nothing behind its NUL.
#include <cstring>
#include <string>

#include "core/ui_utilities.h"
#include "imgui.h"
#include "support/runtime_fixture.h"
#include "text/text_internal.h"

namespace {

using namespace emb_editor::core;

class StreamInputTest : public RuntimeTest {
 protected:
  void TearDown() override {
    emb__free_stream_buffer(&stream);
    RuntimeTest::TearDown();
  }
  emb_stream stream = {};
};

TEST_F(StreamInputTest, ResizeGrowsTheStreamAndEditsClearTheTail) {
  ASSERT_TRUE(stream.Set("hello world"));
  ImGuiInputTextCallbackData data;
  data.UserData = &stream;
  data.EventFlag = ImGuiInputTextFlags_CallbackResize;
  data.Buf = stream.data;
  data.BufSize = 64;
  data.BufTextLen = 11;
  EXPECT_EQ(InputTextStreamResize(&data), 0);
  EXPECT_EQ(stream.size, 64);
  EXPECT_GE(stream.capacity, 64u);
  EXPECT_EQ(data.Buf, stream.data);
  EXPECT_STREQ(stream.data, "hello world");

  // A resize to less than the stream holds changes nothing.
  data.BufSize = 20;
  InputTextStreamResize(&data);
  EXPECT_EQ(stream.size, 64);

  // The text was cut to "hello": the size ends right after its NUL and the
  // old tail is gone.
  std::memcpy(stream.data, "hello", 6);
  data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
  data.BufTextLen = 5;
  InputTextStreamResize(&data);
  EXPECT_EQ(stream.size, 6);
  for (uint64_t i = 5; i < stream.capacity; ++i) ASSERT_EQ(stream.data[i], 0) << i;
  // A longer text keeps the size.
  data.BufTextLen = 9;
  InputTextStreamResize(&data);
  EXPECT_EQ(stream.size, 6);
}

TEST_F(StreamInputTest, ThroughARealWidget) {
  ASSERT_TRUE(stream.Set("notes"));
  ImGuiContext *context = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::Begin("Notes");
  ImGui::InputTextMultiline("##notes", stream.data, size_t(stream.size), ImVec2(200, 100),
                            ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit,
                            InputTextStreamResize, &stream);
  ImGui::End();
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
  EXPECT_STREQ(stream.data, "notes");
  EXPECT_EQ(stream.size, 6);
}

}  // namespace
