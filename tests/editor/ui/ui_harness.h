// Test support for the user-interface frame: a headless toolkit context with
// a built font atlas, an editor object with default settings and a fake
// millisecond clock, frames drawn through Editor::DrawUI to nothing, injected
// keys and mouse, the text a frame showed (the toolkit's log), and a pointer
// that finds an item by its label and clicks it.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "app/editor.h"
#include "ui/theme.h"

class UiHarness {
 public:
  static constexpr float kWidth = 1280, kHeight = 800;

  void Start() {
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    editor = std::make_unique<emb_editor::Editor>();
    editor->SetDefaultSettings();
    editor->selection.registry = &editor->descriptors;
    editor->notifications.clock = [this] { return now_ms; };
    editor->notifications.screen_width = kWidth;
    editor->notifications.screen_height = kHeight;
    editor->BuildToolTips();
    emb_editor::ApplyEditorTheme(editor.get());
    ImGuiContextHook begin{}, end{};
    begin.Type = ImGuiContextHookType_NewFramePost;
    begin.Callback = [](ImGuiContext *, ImGuiContextHook *hook) {
      if (static_cast<UiHarness *>(hook->UserData)->capture_text_) ImGui::LogToBuffer();
    };
    begin.UserData = this;
    end.Type = ImGuiContextHookType_EndFramePre;
    end.Callback = [](ImGuiContext *ctx, ImGuiContextHook *hook) {
      auto *self = static_cast<UiHarness *>(hook->UserData);
      if (self->capture_text_ && ctx->LogEnabled) self->text_ = ctx->LogBuffer.c_str();
    };
    end.UserData = this;
    ImGui::AddContextHook(context_, &begin);
    ImGui::AddContextHook(context_, &end);
  }

  void Stop() {
    if (!editor) return;
    ImGui::DestroyContext(context_);
    editor->notifications.list.clear();
    editor->settings.Free();
    editor.reset();
  }

  // One user-interface frame; the clock moves on by a frame's time.
  void Frame(int count = 1) {
    for (int i = 0; i < count; ++i) {
      editor->DrawUI();
      if (!frozen_) now_ms += 16;
    }
  }

  // The text every window showed in the next frame.
  std::string FrameText() {
    capture_text_ = true;
    text_.clear();
    Frame();
    capture_text_ = false;
    return text_;
  }

  static void Key(ImGuiKey key, bool down) { ImGui::GetIO().AddKeyEvent(key, down); }
  static void Mouse(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
  static void Button(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }

  // A press and a release where the mouse is.
  void Click() {
    Button(true);
    Frame();
    Button(false);
    Frame();
  }

  static ImGuiID HoveredId() { return ImGui::GetCurrentContext()->HoveredId; }

  // Moves the mouse over the window, row by row, until the item `label` of
  // the window is hovered.
  bool Hover(ImGuiWindow *window, const char *label) {
    if (!window) return false;
    // Items of a menu bar sit under the bar's own id.
    const ImGuiID id = (window->Flags & ImGuiWindowFlags_MenuBar) ? ImHashStr(label, 0, window->GetID("##MenuBar"))
                                                                  : window->GetID(label);
    // The search takes no time on the editor's clock.
    struct Freeze {
      uint32_t &clock, saved;
      ~Freeze() { clock = saved; }
    } freeze{now_ms, now_ms};
    frozen_ = true;
    struct Thaw {
      bool &flag;
      ~Thaw() { flag = false; }
    } thaw{frozen_};
    for (float y = 2; y < window->Size.y; y += 4) {
      for (float x = 2; x < window->Size.x; x += 8) {
        Mouse(window->Pos.x + x, window->Pos.y + y);
        Frame();
        if (HoveredId() == id) return true;
      }
    }
    return false;
  }
  bool Hover(const char *window_name, const char *label) { return Hover(ImGui::FindWindowByName(window_name), label); }

  // The innermost open popup's window.
  static ImGuiWindow *TopPopup() {
    ImGuiContext &g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.Size ? g.OpenPopupStack.back().Window : nullptr;
  }

  // Opens the menu bar's menu, then each submenu, then clicks the last
  // label. False when one of them is not found.
  bool ChooseMenu(std::initializer_list<const char *> path) {
    bool first = true;
    for (const char *label : path) {
      ImGuiWindow *window = first ? ImGui::FindWindowByName("##MainMenuBar") : TopPopup();
      if (!Hover(window, label)) return false;
      Click();
      Frame();
      first = false;
    }
    return true;
  }

  std::unique_ptr<emb_editor::Editor> editor;
  uint32_t now_ms = 1000;

 private:
  ImGuiContext *context_ = nullptr;
  bool capture_text_ = false;
  bool frozen_ = false;
  std::string text_;
};
