// Test support for the markdown view: a headless toolkit context with the
// editor's Lato fonts, one window of a chosen width per frame, the trace of
// what the view drew, and mouse moves and clicks.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "help/help.h"
#include "help/help_internal.h"

namespace help_test {

using emb_editor::help::MarkdownTraceItem;

// ImGui takes font files by path, so the folder ends in a slash and a file name can be appended
// directly.
inline constexpr const char *kLatoFolder = "/usr/share/fonts/truetype/lato/";

// RenderMarkdown reports each drawn piece to the trace callback set in SetUp, which fills items_;
// Texts, Find, Count and Joined then read that list. The pointers they hand out point into items_,
// and the next Draw clears it, so a test must copy any position it still needs before drawing
// again. Base lets another fixture supply its own SetUp and TearDown around this one.
template <class Base = ::testing::Test>
class MarkdownContextT : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    // A fatal failure in the base leaves only the base's SetUp, so it has to be checked again
    // here.
    if (this->HasFatalFailure()) return;
    // A skip returns before the context exists, and TearDown still runs after it, which is why
    // TearDown tests context_ for null.
    if (!std::filesystem::exists(std::string(kLatoFolder) + "Lato-Regular.ttf"))
      GTEST_SKIP() << "fonts-lato is not installed";
    context_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // With this flag ImGui hands texture work to the renderer as requests; AnswerTextureRequests
    // plays that renderer.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = ImVec2(1000, 800);
    io.DeltaTime = 1.0f / 60;
    // Null names keep ImGui from reading or writing settings and log files during tests.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    regular_ = Font("Lato-Regular.ttf", 18);
    italic_ = Font("Lato-Italic.ttf", 18);
    bold_ = Font("Lato-Black.ttf", 18);
    heading1_ = Font("Lato-Black.ttf", 28);
    heading2_ = Font("Lato-Black.ttf", 23);
    io.FontDefault = regular_;
    help_.bold_font = bold_;
    help_.italic_font = italic_;
    help_.SetUpMarkdown(heading1_, heading2_, bold_);
    // The callback holds this fixture's address, so TearDown removes it before the fixture goes.
    emb_editor::help::SetMarkdownTrace([this](const MarkdownTraceItem &item) { items_.push_back(item); });
  }
  void TearDown() override {
    emb_editor::help::SetMarkdownTrace(nullptr);
    if (context_) ImGui::DestroyContext(context_);
    context_ = nullptr;
    Base::TearDown();
  }

  ImFont *Font(const char *file, float size) {
    return ImGui::GetIO().Fonts->AddFontFromFileTTF((std::string(kLatoFolder) + file).c_str(), size);
  }

  // One frame: a window at (0, 0) of the width, the text drawn into it at
  // the font size (0: the font's own).
  const std::vector<MarkdownTraceItem> &Draw(const std::string &text, float width = 500, float font_size = 0) {
    return DrawRaw(text.data(), text.size(), width, font_size);
  }
  const std::vector<MarkdownTraceItem> &DrawRaw(const char *text, size_t length, float width, float font_size) {
    // Pointers from an earlier Find or Texts are invalid from here on.
    items_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 780));
    ImGui::Begin("View", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // A null font keeps the current face and changes only its size.
    if (font_size > 0) ImGui::PushFont(nullptr, font_size);
    // The edges are read before rendering because drawing moves the cursor.
    content_left_ = ImGui::GetCursorScreenPos().x;
    content_right_ = content_left_ + ImGui::GetContentRegionAvail().x;
    indent_before_ = ImGui::GetCurrentWindow()->DC.Indent.x;
    emb_editor::help::RenderMarkdown(text, length, help_.config);
    indent_after_ = ImGui::GetCurrentWindow()->DC.Indent.x;
    if (font_size > 0) ImGui::PopFont();
    ImGui::End();
    ImGui::Render();
    AnswerTextureRequests();
    return items_;
  }

  static void AnswerTextureRequests() {
    // The list belongs to the draw data, so this runs after ImGui::Render. A new texture gets its
    // ID before its status becomes OK; the ID only has to differ from the invalid one, as nothing
    // is sent to a screen.
    for (ImTextureData *tex : *ImGui::GetDrawData()->Textures) {
      if (tex->Status == ImTextureStatus_WantCreate) tex->SetTexID(static_cast<ImTextureID>(7));
      if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates)
        tex->SetStatus(ImTextureStatus_OK);
      if (tex->Status == ImTextureStatus_WantDestroy) {
        tex->SetTexID(ImTextureID_Invalid);
        tex->SetStatus(ImTextureStatus_Destroyed);
      }
    }
  }

  // Input events are queued and take effect at the next NewFrame, so a test sees them only after
  // another Draw.
  void MouseTo(ImVec2 at) { ImGui::GetIO().AddMousePosEvent(at.x, at.y); }
  void MouseButton(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }
  // Press and release over a point, drawing the text in each frame.
  void Click(const std::string &text, ImVec2 at, float width = 500) {
    // The first frame lets the view find the mouse over the link before the button goes down;
    // press and release then get a frame each.
    MouseTo(at);
    Draw(text, width);
    MouseButton(true);
    Draw(text, width);
    MouseButton(false);
    Draw(text, width);
  }

  std::vector<const MarkdownTraceItem *> Texts() const {
    std::vector<const MarkdownTraceItem *> out;
    for (const MarkdownTraceItem &item : items_)
      if (item.kind == MarkdownTraceItem::kText && !item.text.empty()) out.push_back(&item);
    return out;
  }
  // Matches the whole text of a piece, not a part of it, and returns the first in drawing order,
  // or null.
  const MarkdownTraceItem *Find(const std::string &text) const {
    for (const MarkdownTraceItem &item : items_)
      if (item.kind == MarkdownTraceItem::kText && item.text == text) return &item;
    return nullptr;
  }
  size_t Count(MarkdownTraceItem::Kind kind) const {
    size_t n = 0;
    for (const MarkdownTraceItem &item : items_) n += item.kind == kind;
    return n;
  }
  // Pieces are joined without separators, so a space dropped at a line break stays missing.
  std::string Joined() const {
    std::string out;
    for (const MarkdownTraceItem *item : Texts()) out += item->text;
    return out;
  }

  ImGuiContext *context_ = nullptr;
  ImFont *regular_ = nullptr, *italic_ = nullptr, *bold_ = nullptr, *heading1_ = nullptr, *heading2_ = nullptr;
  emb_editor::help::HelpSystem help_;
  std::vector<MarkdownTraceItem> items_;
  float content_left_ = 0, content_right_ = 0, indent_before_ = 0, indent_after_ = 0;
};

using MarkdownContext = MarkdownContextT<>;

}  // namespace help_test
