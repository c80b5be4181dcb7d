// The markdown view: draws a text in the editor's small markdown dialect
// (headings, "  * " list items, links and images, emphasis, rules) straight
// into the current toolkit window, parsing it anew every frame. Styling and
// images come from callbacks in the configuration; a click on a link goes to
// its link callback. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <imgui.h>

namespace emb_editor::help {

struct MarkdownViewConfig;

// Kinds of formatted element.
enum MarkdownElement : int32_t {
  kMarkdownText = 0,
  kMarkdownHeading = 1,
  kMarkdownListItem = 2,
  kMarkdownLink = 3,
  kMarkdownEmphasis = 4,
};

// What the format callback is asked to style, once with start true just
// before the element's text and once with start false just after it.
struct MarkdownFormatRequest {
  int32_t type = kMarkdownText;
  int32_t level = 0;  // heading level, or emphasis 1 or 2; 0 otherwise
  bool hovered = false;  // links only
  const MarkdownViewConfig *config = nullptr;
};

// A link or image of the text: pointers into the caller's characters.
struct MarkdownLinkEvent {
  const char *text = nullptr;
  int32_t text_length = 0;
  const char *target = nullptr;
  int32_t target_length = 0;
  void *user_data = nullptr;
  bool is_image = false;
};

// The image callback's answer for an image link.
struct MarkdownImageAnswer {
  bool valid = false;
  bool use_link_callback = false;
  ImTextureRef texture;
  ImVec2 size = ImVec2(100, 100);
  ImVec2 uv0 = ImVec2(0, 0), uv1 = ImVec2(1, 1);
  ImVec4 tint = ImVec4(1, 1, 1, 1);
  ImVec4 border = ImVec4(0, 0, 0, 0);
  ImVec4 background = ImVec4(0, 0, 0, 0);
};

struct MarkdownHeadingFormat {
  ImFont *font = nullptr;  // null: the current font
  bool separator = false;
  float size = 0;  // 0: the font's own size
};

using MarkdownLinkFunction = void (*)(const MarkdownLinkEvent &event);
using MarkdownImageFunction = MarkdownImageAnswer (*)(const MarkdownLinkEvent &event);
using MarkdownFormatFunction = void (*)(const MarkdownFormatRequest &request, bool start);

// Flags of MarkdownViewConfig::flags (read by the default format).
enum : uint32_t {
  kMarkdownNoHeadingNewLine = 0x2,  // no new line around headings
  kMarkdownKeepCursorAfterSeparator = 0x4,
};

void MarkdownDefaultFormat(const MarkdownFormatRequest &request, bool start);

struct MarkdownViewConfig {
  MarkdownLinkFunction link_callback = nullptr;
  MarkdownImageFunction image_callback = nullptr;
  MarkdownHeadingFormat heading_formats[3];
  void *user_data = nullptr;
  MarkdownFormatFunction format_callback = MarkdownDefaultFormat;
  uint32_t flags = 0;
};

// Draws the text at the current cursor: up to `length` bytes or the first
// NUL, whichever comes first. The caller's indent is the same afterwards.
void RenderMarkdown(const char *text, size_t length, const MarkdownViewConfig &config);

// A line under the last item, one pixel thick.
void DrawUnderLine(const ImVec4 &colour);

}  // namespace emb_editor::help
