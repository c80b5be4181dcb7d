// The markdown view: one pass over the text per frame, drawing each line part
// as soon as it is known. No copies of the text are made; every piece goes to
// the toolkit as a start and end pointer.
#include <cstdio>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "help/help_internal.h"
#include "help/markdown.h"

namespace emb_editor::help {

namespace {

// The link the mouse was over, and the id of the view it belongs to.
struct HoverMemory {
  // The start of the link's text, used as an identity: it is compared but not read through, so the
  // text must keep its address between frames for the hover to carry over.
  const char *link = nullptr;
  ImGuiID id = 0;
};
// Shared by all views, with room for one link. A view writes it when it has a hovered link or
// already owns the entry, so the others do not wipe it.
HoverMemory g_hover;

std::function<void(const MarkdownTraceItem &)> g_trace;
// What format() last started, kept so that trace() can label the pieces drawn inside it.
int32_t g_element = kMarkdownText, g_level = 0;
bool g_hovered = false;

// Call it straight after drawing an item and before the format ends: it reads the last item's
// rectangle and the current font.
void trace(MarkdownTraceItem::Kind kind, const char *start = nullptr, const char *end = nullptr) {
  if (!g_trace) return;
  MarkdownTraceItem item;
  item.kind = kind;
  if (start && end > start) item.text.assign(start, end);
  item.element = g_element;
  item.level = g_level;
  item.hovered = g_hovered;
  item.font = ImGui::GetFont();
  item.font_size = ImGui::GetFontSize();
  item.min = ImGui::GetItemRectMin();
  item.max = ImGui::GetItemRectMax();
  item.ink_right = item.max.x;
  if (kind == MarkdownTraceItem::kText && start) {
    const char *ink = end;
    while (ink > start && ink[-1] == ' ') --ink;
    // Trailing spaces are left out of the ink: for "ab  " the right edge is that of "ab", while
    // max still covers the whole item.
    item.ink_right = item.min.x + ImGui::CalcTextSize(start, ink).x;
  }
  g_trace(item);
}

void draw_piece(const char *start, const char *end) {
  ImGui::TextUnformatted(start, end);
  trace(MarkdownTraceItem::kText, start, end);
}

// Calls come in pairs with the same type and level, since a callback may push on start what it
// pops on end. The element is recorded before the start callback and reset after the end one.
void format(const MarkdownViewConfig &config, int32_t type, int32_t level, bool hovered, bool start) {
  if (start) {
    g_element = type;
    g_level = level;
    g_hovered = hovered;
  }
  MarkdownFormatRequest request;
  request.type = type;
  request.level = level;
  request.hovered = hovered;
  request.config = &config;
  if (config.format_callback) config.format_callback(request, start);
  if (!start) {
    g_element = kMarkdownText;
    g_level = 0;
    g_hovered = false;
  }
}

const char *wrap_position(const char *start, const char *end, float width) {
  // Returning the start means that nothing fits; next_piece then forces progress itself.
  if (width <= 0 || start >= end) return start;
  return ImGui::GetFont()->CalcWordWrapPosition(ImGui::GetFontSize(), start, end, width);
}

// The first break of a run: a word cut in the middle moves whole to the next
// line when it fits on a fresh one.
const char *first_break(const char *start, const char *end) {
  float width = ImGui::GetContentRegionAvail().x;
  const char *brk = wrap_position(start, end, width);
  // A word character at the break means a word was cut. If "hello" has room for three letters here
  // but fits on a fresh line, the break goes back to the start and the word moves down; a word too
  // long for that line too stays cut.
  if (brk > start && brk < end && IsMarkdownWordCharacter(*brk)) {
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    float fresh = width + (window->DC.CursorPos.x - window->Pos.x);
    const char *again = wrap_position(start, end, fresh);
    if (again >= end || !IsMarkdownWordCharacter(*again)) brk = start;
  }
  // Where nothing fits after the text already on this line, the toolkit
  // still hands out one character; it goes to the next line with the rest.
  if (brk > start && ImGui::GetCurrentWindow()->DC.IsSameLine && ImGui::CalcTextSize(start, brk).x > width) brk = start;
  return brk;
}

// The piece after `brk` on its own line: one space skipped, at least one
// character long.
const char *next_piece(const char **start, const char *end) {
  // Reads a character, so the caller must make sure the start lies before the end. Skipping the
  // space can reach the end, which gives an empty last piece.
  if (**start == ' ') ++*start;
  const char *brk = wrap_position(*start, end, ImGui::GetContentRegionAvail().x);
  // Without this step a region with no width would keep the callers' loops running forever.
  if (brk <= *start && *start < end) brk = *start + 1;
  return brk;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// State of one link while its line is read.
enum LinkState { kNoLink, kLinkText, kLinkBetween, kLinkTarget };
enum EmphasisState { kNoEmphasis, kOpeningRun, kEmphasisText };

// Reset at each line start. After the first drawn part, spaces and list_item are cleared so that
// later parts of the line get no second indent or bullet.
struct Line {
  const char *start = nullptr;
  const char *drawn = nullptr;  // first character not drawn yet
  bool leading = true;
  int32_t spaces = 0;
  bool list_item = false;
  int32_t heading = 0;
};

struct Link {
  LinkState state = kNoLink;
  const char *open = nullptr;  // the "[" (or the "!" of an image)
  const char *text = nullptr, *text_end = nullptr;
  const char *target = nullptr;
  // Open parentheses in the target, so balanced pairs may be part of it: "(a(b)c)" counts 1, 2, 1,
  // 0 and ends at the last one.
  int32_t depth = 0;
  bool image = false;
};

struct Emphasis {
  EmphasisState state = kNoEmphasis;
  char symbol = 0;
  // Number of opening symbols: 1 and 2 are the emphasis levels, and a longer run is not closed, so
  // it stays plain text.
  int32_t run = 0;
  const char *open = nullptr;  // first symbol of the opening run
  const char *text = nullptr;
};

// Reads the text one character at a time and draws late: nothing is drawn until a link or emphasis
// completes or the line ends. Then the plain text from line_.drawn is drawn first, the element
// after it, and drawn moves past its closing symbol. Markup left unfinished therefore comes out as
// ordinary text.
class View {
 public:
  View(const char *text, const char *end, const MarkdownViewConfig &config) : text_(text), end_(end), config_(config) {}

  void Run() {
    id_ = ImGui::GetID("MDLHS");
    // Starts from last frame's link, so pieces drawn before the one under the mouse show hovered
    // too.
    hovered_ = g_hover.id == id_ ? g_hover.link : nullptr;
    line_.start = line_.drawn = text_;
    for (const char *c = text_; c < end_; ++c) {
      if (skip_ && c <= skip_) continue;
      if (*c == '\n') {
        EndLine(c);
        StartLine(c + 1);
        continue;
      }
      Step(c);
    }
    // The last line has no line feed. If the text ends with one, nothing is left here and no extra
    // blank line is drawn.
    if (IsRule(line_.start, end_))
      Separator();
    else if (line_.drawn < end_)
      DrawPart(line_.drawn, end_, kMarkdownText, 0);
    RemoveWrapIndent();
    // Also runs with a null link when this view owns the entry, which clears a hover that has
    // ended.
    if (hovered_ || g_hover.id == id_) {
      g_hover.link = hovered_;
      g_hover.id = id_;
    }
  }

 private:
  void StartLine(const char *start) {
    line_ = Line();
    // An open link or emphasis is dropped here, so neither can span two lines.
    line_.start = line_.drawn = start;
    link_ = Link();
    emphasis_ = Emphasis();
  }

  // A carriage return before the line feed (notes written on Windows)
  // belongs to the line ending, not to the text.
  void EndLine(const char *lf) {
    const char *end = lf > line_.drawn && lf[-1] == '\r' ? lf - 1 : lf;
    // A line of equal symbols is still in its opening run at this point, so none of it has been
    // drawn as text.
    if (IsRule(line_.start, end))
      Separator();
    else
      DrawPart(line_.drawn, end, kMarkdownText, 0);
    RemoveWrapIndent();
  }

  void RemoveWrapIndent() {
    // The test matters because the toolkit takes an indent of 0 as its default width, not as none.
    if (wrap_indent_ > 0) ImGui::Unindent(wrap_indent_);
    wrap_indent_ = 0;
  }

  // "***" is a rule; "**", "* * *" and a line with leading or trailing spaces are not.
  static bool IsRule(const char *start, const char *end) {
    if (end - start < 3 || (*start != '*' && *start != '_')) return false;
    for (const char *c = start; c < end; ++c)
      if (*c != *start) return false;
    return true;
  }

  void Separator() {
    ImGui::Separator();
    trace(MarkdownTraceItem::kSeparator);
  }

  void Step(const char *c) {
    if (line_.leading) {
      if (*c == ' ') {
        ++line_.spaces;
        return;
      }
      line_.leading = false;
      if (*c == '#') {
        const char *h = c;
        while (h < end_ && *h == '#') ++h;
        // The space is required: "## Title" gives level 2, while "##Title" stays plain text.
        if (h < end_ && *h == ' ') line_.heading = int32_t(h - c);
      } else if (*c == '*' && line_.spaces >= 2 && c + 1 < end_ && c[1] == ' ') {
        line_.list_item = true;
      }
    }
    // A heading is drawn whole at the end of its line; links and emphasis inside it stay as typed.
    if (line_.heading > 0) return;
    if (link_.state != kNoLink || *c == '[') {
      StepLink(c);
      return;
    }
    StepEmphasis(c);
  }

  void StepLink(const char *c) {
    switch (link_.state) {
      case kNoLink:
      case kLinkText:
        if (*c == '[') {
          // A further "[" starts over, so in "[a [b](c)" the link is "b" and "[a " is drawn as
          // plain text.
          link_ = Link();
          link_.state = kLinkText;
          link_.image = c > line_.start && c[-1] == '!';
          // Including the "!" keeps it from being drawn as text before the image.
          link_.open = link_.image ? c - 1 : c;
          link_.text = c + 1;
        } else if (*c == ']') {
          link_.text_end = c;
          link_.state = kLinkBetween;
        }
        break;
      case kLinkBetween:
        if (*c == '(') {
          link_.state = kLinkTarget;
          link_.target = c + 1;
          link_.depth = 1;
        }
        break;
      case kLinkTarget:
        if (*c == '(') ++link_.depth;
        if (*c == ')' && --link_.depth == 0) CompleteLink(c);
        break;
    }
  }

  void CompleteLink(const char *close) {
    emphasis_ = Emphasis();
    // Drawn even when empty, because this part carries the line's indent and bullet. The two
    // resets must come after it.
    DrawPart(line_.drawn, link_.open, kMarkdownText, 0);
    line_.spaces = 0;
    line_.list_item = false;
    ImGui::SameLine(0, 0);
    // Event() measures the target up to here, so this must be set before the link or image is
    // drawn.
    current_close_ = close;
    if (link_.image)
      DrawImage(close);
    else
      DrawWrappedMarkdownLink();
    ImGui::SameLine(0, 0);
    line_.drawn = close + 1;
    link_ = Link();
  }

  void StepEmphasis(const char *c) {
    bool symbol = *c == '*' || *c == '_';
    switch (emphasis_.state) {
      case kNoEmphasis:
        // Opening needs the line start or a space before the symbol, so the underscore in
        // snake_case stays text. The first test also keeps c[-1] inside the line.
        if (symbol && (c == line_.start || is_space(c[-1]))) {
          emphasis_.state = kOpeningRun;
          emphasis_.symbol = *c;
          emphasis_.run = 1;
          emphasis_.open = c;
        }
        break;
      case kOpeningRun:
        if (*c == emphasis_.symbol) {
          ++emphasis_.run;
        } else if (is_space(*c)) {
          emphasis_ = Emphasis();
        } else {
          emphasis_.state = kEmphasisText;
          emphasis_.text = c;
        }
        break;
      case kEmphasisText:
        if (*c != emphasis_.symbol || emphasis_.run > 2) break;
        if (emphasis_.run == 1) {
          CloseEmphasis(c, c);
        } else if (c + 1 < end_ && c[1] == emphasis_.symbol) {
          CloseEmphasis(c, c + 1);
        } else {
          emphasis_ = Emphasis();
        }
        break;
    }
  }

  void CloseEmphasis(const char *text_end, const char *last) {
    if (emphasis_.open > line_.start) {
      DrawPart(line_.drawn, emphasis_.open, kMarkdownText, 0);
      ImGui::SameLine(0, 0);
    }
    line_.list_item = false;
    line_.spaces = 0;
    DrawPart(emphasis_.text, text_end, kMarkdownEmphasis, emphasis_.run);
    ImGui::SameLine(0, 0);
    line_.drawn = last + 1;
    skip_ = last;
    emphasis_ = Emphasis();
  }

  // One line part: the text between start and end, indented by the line's
  // leading spaces and formatted as its kind.
  void DrawPart(const char *start, const char *end, int32_t kind, int32_t level) {
    // Two spaces make one step, and a list item's first two are part of its marker: "    * a"
    // gives 4 / 2 - 1 = 1 step, "  * a" none.
    int32_t steps = line_.spaces / 2 - (line_.list_item ? 1 : 0);
    if (steps < 0) steps = 0;
    // Indent also moves the cursor back to the line's left edge, so it would break a part that
    // follows SameLine; the callers zero the spaces before drawing those.
    for (int32_t i = 0; i < steps; ++i) ImGui::Indent();
    // Leading spaces are indent, not text.
    if (start == line_.start) start += line_.spaces;
    // A line of nothing but spaces would otherwise start past its end.
    if (start > end) start = end;
    if (kind == kMarkdownEmphasis) {
      format(config_, kMarkdownEmphasis, level, false, true);
      DrawWrappedMarkdownText(start, end, false, &wrap_indent_);
      format(config_, kMarkdownEmphasis, level, false, false);
    } else if (line_.list_item && start < end && *start == '*') {
      format(config_, kMarkdownListItem, 0, false, true);
      ImGui::Bullet();
      trace(MarkdownTraceItem::kBullet);
      ImGui::SameLine();
      DrawWrappedMarkdownText(start + 2 < end ? start + 2 : end, end, true, &wrap_indent_);
      format(config_, kMarkdownListItem, 0, false, false);
    } else if (line_.heading > 0 && start == line_.start + line_.spaces) {
      format(config_, kMarkdownHeading, line_.heading, false, true);
      // Skips the hashes and the space after them: for "## Title" the text starts 3 characters in.
      const char *text = start + line_.heading + 1;
      DrawWrappedMarkdownText(text < end ? text : end, end, false, &wrap_indent_);
      format(config_, kMarkdownHeading, line_.heading, false, false);
    } else {
      format(config_, kMarkdownText, 0, false, true);
      DrawWrappedMarkdownText(start, end, false, &wrap_indent_);
      format(config_, kMarkdownText, 0, false, false);
    }
    for (int32_t i = 0; i < steps; ++i) ImGui::Unindent();
  }

  // The pieces of a wrapped link. Each break is found inside the link's own
  // format, whose font may be wider than the text around it.
  void DrawWrappedMarkdownLink() {
    const char *piece = link_.text, *end = link_.text_end;
    bool over_any = false, first = true;
    for (;;) {
      const char *brk = nullptr;
      // The call stands before the "||" so that later pieces are still drawn once one has been
      // hovered.
      over_any = DrawMarkdownLinkPart(&piece, end, first, &brk) || over_any;
      first = false;
      if (brk >= end) break;
      piece = brk;
    }
    if (!over_any && hovered_ == link_.text) hovered_ = nullptr;
  }

  // The next piece of a link from `*piece`, up to the break found in the
  // link's format (returned in `*brk`), drawn unwrapped; every piece of a
  // link shows hovered while the mouse is over any of them, and a release
  // over the piece follows the link. Whether the mouse is over this piece.
  bool DrawMarkdownLinkPart(const char **piece, const char *end, bool first, const char **brk) {
    format(config_, kMarkdownLink, 0, hovered_ == link_.text, true);
    *brk = first ? first_break(*piece, end) : next_piece(piece, end);
    // The break is already chosen, so the toolkit must not wrap the piece again by a position the
    // caller has set.
    ImGui::PushTextWrapPos(-1.0f);
    ImGui::TextUnformatted(*piece, *brk);
    ImGui::PopTextWrapPos();
    const bool over = ImGui::IsItemHovered();
    if (over) hovered_ = link_.text;
    const bool hovered = over || hovered_ == link_.text;
    // format() recorded last frame's state at the start; the trace should show the current one.
    g_hovered = hovered;
    trace(MarkdownTraceItem::kText, *piece, *brk);
    format(config_, kMarkdownLink, 0, hovered, false);
    // The callback runs in the middle of drawing, so it must not free or change the text being
    // rendered.
    if (over && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && config_.link_callback)
      config_.link_callback(Event(false));
    return over;
  }

  // The pieces are not NUL-terminated and go with their lengths: "[ab](cd)" gives 2 and 2.
  MarkdownLinkEvent Event(bool image) const {
    MarkdownLinkEvent event;
    event.text = link_.text;
    event.text_length = int32_t(link_.text_end - link_.text);
    event.target = link_.target;
    event.target_length = int32_t(current_close_ - link_.target);
    event.user_data = config_.user_data;
    event.is_image = image;
    return event;
  }

  void DrawImage(const char *close) {
    MarkdownImageAnswer answer;
    if (config_.image_callback) answer = config_.image_callback(Event(true));
    if (answer.valid) {
      ImGui::PushStyleColor(ImGuiCol_Border, answer.border);
      ImGui::ImageWithBg(answer.texture, answer.size, answer.uv0, answer.uv1, answer.background, answer.tint);
      ImGui::PopStyleColor();
      trace(MarkdownTraceItem::kImage);
    } else {
      ImGui::Text("( Image %.*s not loaded )", int(close - link_.target), link_.target);
      if (g_trace) {
        char line[512];
        int n = std::snprintf(line, sizeof line, "( Image %.*s not loaded )", int(close - link_.target), link_.target);
        // snprintf returns the full length even when it cuts the line, so the end is held at the
        // last character stored, 511 at most.
        trace(MarkdownTraceItem::kText, line, line + (n < int(sizeof line) ? n : int(sizeof line) - 1));
      }
    }
    // Tests the last item, so the placeholder text can be clicked too if the answer allows it.
    if (answer.use_link_callback && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        config_.link_callback)
      config_.link_callback(Event(true));
  }

  const char *skip_ = nullptr;  // a closing symbol already taken
  const char *text_, *end_;
  const MarkdownViewConfig &config_;
  ImGuiID id_ = 0;
  const char *hovered_ = nullptr;
  float wrap_indent_ = 0;
  const char *current_close_ = nullptr;
  Line line_;
  Link link_;
  Emphasis emphasis_;
};

}  // namespace

// Decides where a cut counts as inside a word. Characters not listed belong to the word, so "a-b"
// moves as one.
bool IsMarkdownWordCharacter(char c) {
  return c != ' ' && c != '.' && c != ',' && c != ';' && c != '!' && c != '?' && c != '"';
}

// The function stays in place until replaced; an empty one turns tracing off.
void SetMarkdownTrace(std::function<void(const MarkdownTraceItem &item)> trace_function) {
  g_trace = std::move(trace_function);
}

void DrawWrappedMarkdownText(const char *start, const char *end, bool indent_to_here, float *wrap_indent) {
  float before = ImGui::GetContentRegionAvail().x;
  const char *brk = first_break(start, end);
  // May be empty when the first word moves down; the empty item still ends the current line.
  draw_piece(start, brk);
  if (indent_to_here) {
    // The cursor is now on the next line, further left. With 180 wide after the bullet and 200
    // here, an indent of 20 puts wrapped lines under the text. The caller has to undo what is
    // added to wrap_indent.
    float needed = ImGui::GetContentRegionAvail().x - before;
    if (needed > 0) {
      ImGui::Indent(needed);
      *wrap_indent += needed;
    }
  }
  while (brk < end) {
    const char *piece = brk;
    brk = next_piece(&piece, end);
    draw_piece(piece, brk);
  }
}

void DrawUnderLine(const ImVec4 &colour) {
  ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  min.y = max.y;
  ImGui::GetWindowDrawList()->AddLine(min, max, ImGui::ColorConvertFloat4ToU32(colour), 1.0f);
}

void MarkdownDefaultFormat(const MarkdownFormatRequest &request, bool start) {
  const MarkdownViewConfig &config = *request.config;
  const ImGuiStyle &style = ImGui::GetStyle();
  switch (request.type) {
    case kMarkdownHeading: {
      // Limits the level to the three formats: 0 and 1 use index 0, 2 uses 1, and 3 or more uses
      // 2.
      int32_t index = request.level < 1 ? 0 : request.level > 3 ? 2 : request.level - 1;
      const MarkdownHeadingFormat &heading = config.heading_formats[index];
      if (start) {
        if (!(config.flags & kMarkdownNoHeadingNewLine)) ImGui::NewLine();
        if (heading.font) ImGui::PushFont(heading.font, heading.size > 0 ? heading.size : heading.font->LegacySize);
      } else {
        if (heading.separator) {
          ImVec2 cursor = ImGui::GetCursorPos();
          ImGui::Separator();
          if (config.flags & kMarkdownKeepCursorAfterSeparator) ImGui::SetCursorPos(cursor);
        }
        if (heading.font) ImGui::PopFont();
        ImGui::NewLine();
      }
      break;
    }
    case kMarkdownLink:
      if (start) {
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_ButtonActive]);
      } else {
        ImGui::PopStyleColor();
        // The underline takes the last item's rectangle, so nothing may be drawn between the link
        // text and this call.
        DrawUnderLine(request.hovered ? style.Colors[ImGuiCol_ButtonActive] : style.Colors[ImGuiCol_ButtonHovered]);
      }
      break;
    case kMarkdownEmphasis:
      if (request.level == 1) {
        if (start)
          ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
        else
          ImGui::PopStyleColor();
      } else if (ImFont *font = config.heading_formats[2].font) {
        if (start)
          ImGui::PushFont(font, 0.0f);
        else
          ImGui::PopFont();
      }
      break;
    default: break;
  }
}

void RenderMarkdown(const char *text, size_t length, const MarkdownViewConfig &config) {
  if (!text) return;
  // The search stops at the length, so the text needs no closing NUL.
  const char *nul = static_cast<const char *>(std::memchr(text, 0, length));
  const char *end = nul ? nul : text + length;
  View view(text, end, config);
  view.Run();
}

}  // namespace emb_editor::help
