// Internal functions of the help area: the markdown view's drawing steps and
// its trace of what it drew (for tests), the link router's pieces and the
// help search.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <imgui.h>

#include "help/markdown.h"

namespace emb_editor::help {

// One item the markdown view drew, with the rectangle the toolkit gave it.
struct MarkdownTraceItem {
  enum Kind { kText, kBullet, kSeparator, kImage };
  Kind kind = kText;
  std::string text;  // kText: the characters of the piece
  int32_t element = kMarkdownText;  // the element being formatted
  int32_t level = 0;
  bool hovered = false;  // link pieces
  ImFont *font = nullptr;
  float font_size = 0;
  ImVec2 min, max;
  float ink_right = 0;  // kText: right end of the characters without trailing spaces
};

// Every item drawn while a trace is set goes to it; an empty function stops.
void SetMarkdownTrace(std::function<void(const MarkdownTraceItem &item)> trace);

// The view's drawing steps.
void DrawWrappedMarkdownText(const char *start, const char *end, bool indent_to_here, float *wrap_indent);
// Whether a character continues a word for the wrap rules.
bool IsMarkdownWordCharacter(char c);

// True when the needle (lower-cased) is a substring of the lower-cased
// haystack.
bool KeywordsContain(const std::string &keywords, const std::string &needle);

// Whether a link target is a web address the editor may open.
bool IsWebAddress(const std::string &target);

}  // namespace emb_editor::help
