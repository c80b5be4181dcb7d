// A headless toolkit context for the tests that draw widgets with neither a
// window nor a renderer: a display of a given size, frames of 1/60 s, no ini
// file and the default font's atlas built; one frame of a single window
// around what a test draws; injected mouse and keys (they reach the widgets
// in the next frame).
#pragma once

#include <imgui.h>

class HeadlessUi {
 public:
  HeadlessUi() = default;
  HeadlessUi(const HeadlessUi &) = delete;
  HeadlessUi &operator=(const HeadlessUi &) = delete;
  ~HeadlessUi() { Stop(); }

  // Creates the context, current from then on.
  ImGuiContext *Start(float width, float height) {
    Stop();
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    return context_;
  }
  void Stop() {
    if (context_) ImGui::DestroyContext(context_);
    context_ = nullptr;
  }
  ImGuiContext *context() const { return context_; }

  // One frame with one window at `pos` of `size`; `body` draws inside it.
  // The frame is rendered, so that its draw data can be read.
  template <typename F>
  static void WindowFrame(const char *title, ImVec2 pos, ImVec2 size, ImGuiWindowFlags flags, F &&body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(title, nullptr, flags);
    body();
    ImGui::End();
    ImGui::Render();
  }

  static void MouseTo(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
  static void MouseButton(int button, bool down) { ImGui::GetIO().AddMouseButtonEvent(button, down); }
  static void KeyEvent(ImGuiKey key, bool down) { ImGui::GetIO().AddKeyEvent(key, down); }
  // A key pressed and released.
  static void TapKey(ImGuiKey key) {
    KeyEvent(key, true);
    KeyEvent(key, false);
  }

 private:
  ImGuiContext *context_ = nullptr;
};
