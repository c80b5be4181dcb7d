// The markdown view in a headless toolkit context: each construct of the
// dialect (headings, list items, rules, emphasis, links and images) and what
// is drawn as typed, the wrap rules at the current font size, links that
// wrap, clicks, the hover memory of each view and the NUL end.
#include "markdown_test_support.h"

namespace {

using emb_editor::help::kMarkdownEmphasis;
using emb_editor::help::kMarkdownHeading;
using emb_editor::help::kMarkdownLink;
using emb_editor::help::kMarkdownListItem;
using emb_editor::help::kMarkdownText;
using emb_editor::help::MarkdownTraceItem;
using help_test::MarkdownContext;

// Each test draws a short source and compares the trace with what the dialect should give: the
// element, level, font and place of each piece. Positions are compared with a tolerance of half a
// pixel or more, while lines and fonts are compared directly.
class MarkdownView : public MarkdownContext {};

struct HeadingCase {
  const char *source;
  const char *text;
  int32_t element;
  // The number of # signs, or 0 where the line is drawn as plain text.
  int32_t level;
  int font;  // 1, 2, 3 heading fonts; 0 the regular font
};

// The level goes on counting past the fonts: "#### Deep" reports level 4 but is drawn in the third
// heading font. Without a space after the #, the sign stays in the text. The last case shows that
// a heading is one piece, with links and emphasis inside it left as typed.
TEST_F(MarkdownView, HeadingsTakeTheirLevelsFont) {
  const HeadingCase cases[] = {
      {"# Title", "Title", kMarkdownHeading, 1, 1},
      {"## Second", "Second", kMarkdownHeading, 2, 2},
      {"### Third", "Third", kMarkdownHeading, 3, 3},
      {"#### Deep", "Deep", kMarkdownHeading, 4, 3},
      {"#Title", "#Title", kMarkdownText, 0, 0},
      {"  # Indented", "Indented", kMarkdownHeading, 1, 1},
      {"# Not [a](link) *here*", "Not [a](link) *here*", kMarkdownHeading, 1, 1},
  };
  for (const HeadingCase &c : cases) {
    SCOPED_TRACE(c.source);
    Draw(c.source);
    auto texts = Texts();
    // An assertion rather than an expectation, because the checks below index the first piece.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text, c.text);
    EXPECT_EQ(texts[0]->element, c.element);
    EXPECT_EQ(texts[0]->level, c.level);
    // Indexed by HeadingCase::font. The third heading font is bold_, as SetUp passed it to
    // SetUpMarkdown in that place.
    ImFont *fonts[] = {regular_, heading1_, heading2_, bold_};
    EXPECT_EQ(texts[0]->font, fonts[c.font]);
    // LegacySize is the size the font was loaded with, so a level 1 heading must be drawn at 28
    // and plain text at 18.
    EXPECT_FLOAT_EQ(texts[0]->font_size, fonts[c.font]->LegacySize);
  }
}

// The gap runs from the bottom of the heading to the top of the line after it. Level 4 leaves one
// item spacing, level 3 leaves two, and level 1 adds 5 pixels to those two.
TEST_F(MarkdownView, OnlyHeadingsUpToLevelThreeAddSpaceAfterThem) {
  auto gap = [&](const char *source) {
    Draw(source);
    return Find("x")->min.y - Texts()[0]->max.y;
  };
  float level1 = gap("# H\nx"), level3 = gap("### H\nx"), level4 = gap("#### H\nx");
  float spacing = ImGui::GetStyle().ItemSpacing.y;
  EXPECT_NEAR(level4, spacing, 0.5f);
  EXPECT_NEAR(level3, 2 * spacing, 0.5f) << "a zero-size dummy adds one item spacing";
  EXPECT_NEAR(level1, 5 + 2 * spacing, 0.5f);
}

// A star in the first column or after one space is ordinary text. Two spaces make a top-level
// item, and four put "sub" one indent step deeper. "again" has to come back to the first depth, so
// a deeper item must not leave its indent behind.
TEST_F(MarkdownView, ListItemsNeedTwoLeadingSpacesAndIndentByDepth) {
  Draw("* item");
  EXPECT_EQ(Count(MarkdownTraceItem::kBullet), 0u);
  // The star is still part of the text, which shows that the line was not taken as a list item.
  ASSERT_NE(Find("* item"), nullptr);
  EXPECT_EQ(Find("* item")->element, kMarkdownText);

  Draw(" * item");
  EXPECT_EQ(Count(MarkdownTraceItem::kBullet), 0u) << "one space is not enough";

  Draw("  * top\n    * sub\n  * again");
  std::vector<const MarkdownTraceItem *> bullets;
  for (const MarkdownTraceItem &item : items_)
    if (item.kind == MarkdownTraceItem::kBullet) bullets.push_back(&item);
  ASSERT_EQ(bullets.size(), 3u);
  float step = ImGui::GetStyle().IndentSpacing;
  EXPECT_NEAR(bullets[0]->min.x, content_left_, 0.5f) << "a top-level item takes its indent step for the bullet";
  EXPECT_NEAR(bullets[1]->min.x - bullets[0]->min.x, step, 0.5f);
  EXPECT_NEAR(bullets[2]->min.x, bullets[0]->min.x, 0.5f);
  ASSERT_NE(Find("top"), nullptr);
  EXPECT_EQ(Find("top")->element, kMarkdownListItem);
  EXPECT_GT(Find("top")->min.x, bullets[0]->max.x - 0.5f);
  // The view has to undo each indent it adds, or whatever the window draws next would be shifted.
  EXPECT_FLOAT_EQ(indent_after_, indent_before_);
}

// The text after the bullet is far wider than 300 pixels, so it breaks several times. Each
// continuation must start at the x of the first word, not under the bullet.
TEST_F(MarkdownView, LongListItemsWrapUnderTheirFirstLetter) {
  std::string item = "  * ";
  for (int i = 0; i < 30; ++i) item += "word ";
  item += "end\nafter";
  Draw(item, 300);
  std::vector<const MarkdownTraceItem *> pieces;
  for (const MarkdownTraceItem *t : Texts())
    if (t->element == kMarkdownListItem) pieces.push_back(t);
  // Three pieces give at least two continuation lines to compare with the first.
  ASSERT_GE(pieces.size(), 3u);
  for (size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_NEAR(pieces[i]->min.x, pieces[0]->min.x, 0.5f) << "continuation line " << i;
    EXPECT_GT(pieces[i]->min.y, pieces[i - 1]->min.y);
    EXPECT_LE(pieces[i]->ink_right, content_right_ + 1.0f);
  }
  EXPECT_NEAR(Find("after")->min.x, content_left_, 0.5f) << "the wrap indent ends with its line";
  EXPECT_FLOAT_EQ(indent_after_, indent_before_);
}

// A rule needs one symbol repeated over the whole line: "*_*" mixes two, "*** x" has text after
// it, and "  ***" does not start in the first column. "a\n***" and "***\nb" show that neighbouring
// lines do not matter.
TEST_F(MarkdownView, RulesAreThreeOrMoreStarsOrUnderscoresFromTheFirstColumn) {
  struct RuleCase {
    const char *source;
    size_t separators;
  };
  const RuleCase cases[] = {
      {"***", 1}, {"___", 1}, {"*****", 1}, {"a\n***", 1}, {"***\nb", 1}, {"***\n", 1},
      {"---", 0}, {"**", 0},  {"  ***", 0}, {"*_*", 0},    {"*** x", 0},
  };
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.source);
    Draw(c.source);
    EXPECT_EQ(Count(MarkdownTraceItem::kSeparator), c.separators);
  }
  Draw("---");
  // Dashes are no rule in this dialect, so they must appear as text and not vanish.
  ASSERT_NE(Find("---"), nullptr);
}

struct EmphasisCase {
  const char *source;
  const char *emphasised;  // null: everything plain
  // The number of symbols on each side: 1 for "*word*", 2 for "**word**".
  int32_t level;
};

// The plain cases each break one rule. "a*b*" opens after a letter, "* b*" has a space behind the
// opening star, "**a*b**" meets a single star before its double one, and "***a***" has three. In
// "*a_b*" the underscore is a different symbol, so it neither closes the emphasis nor opens
// another.
TEST_F(MarkdownView, EmphasisOpensAfterSpaceAndClosesAtItsSymbol) {
  const EmphasisCase cases[] = {
      {"*word*", "word", 1},         {"_word_", "word", 1},
      {"**word**", "word", 2},       {"__two words__", "two words", 2},
      {"say *this* now", "this", 1}, {"tab\t_x_", "x", 1},
      {"a*b*", nullptr, 0},          {"* b*", nullptr, 0},
      {"**a*b**", nullptr, 0},       {"***a***", nullptr, 0},
      {"*never closed", nullptr, 0}, {"snake_case_name", nullptr, 0},
      {"*a_b*", "a_b", 1},
  };
  for (const EmphasisCase &c : cases) {
    SCOPED_TRACE(c.source);
    Draw(c.source);
    const MarkdownTraceItem *emphasis = nullptr;
    // Keeps the last emphasised piece; the table expects at most one in each source.
    for (const MarkdownTraceItem *t : Texts())
      if (t->element == kMarkdownEmphasis) emphasis = t;
    if (!c.emphasised) {
      EXPECT_EQ(emphasis, nullptr);
      // The joined pieces must equal the source with its symbols, however many pieces the view
      // used.
      EXPECT_EQ(Joined(), c.source) << "drawn as typed";
      continue;
    }
    ASSERT_NE(emphasis, nullptr);
    EXPECT_EQ(emphasis->text, c.emphasised);
    EXPECT_EQ(emphasis->level, c.level);
    if (c.level == 1) {
      EXPECT_EQ(emphasis->font, italic_);
    }
  }
}

TEST_F(MarkdownView, EmphasisStaysOnItsLineAndKeepsTheTextAroundIt) {
  Draw("say *this* now\n*next* line");
  // The spaces around the emphasis belong to the plain pieces, hence "say " and " now".
  const MarkdownTraceItem *say = Find("say "), *now = Find(" now"), *next = Find("next");
  ASSERT_TRUE(say && now && next);
  EXPECT_FLOAT_EQ(say->min.y, now->min.y);
  EXPECT_GT(now->min.x, Find("this")->max.x - 0.5f);
  EXPECT_GT(next->min.y, say->max.y);
  EXPECT_NEAR(next->min.x, content_left_, 0.5f);
  // The star before "line" could close the one before "unclosed" if the search ran past the line
  // end. Instead the first star is drawn as text and the second line has its own emphasis.
  Draw("*unclosed\nnext *line*");
  EXPECT_NE(Find("*unclosed"), nullptr) << "emphasis never spans lines";
  ASSERT_NE(Find("line"), nullptr);
  EXPECT_EQ(Find("line")->element, kMarkdownEmphasis);
}

TEST_F(MarkdownView, LinksDrawInlineAndTheirTargetsMayHoldParentheses) {
  Draw("see [the docs](help_forces) now");
  const MarkdownTraceItem *see = Find("see "), *link = Find("the docs"), *now = Find(" now");
  ASSERT_TRUE(see && link && now);
  EXPECT_EQ(link->element, kMarkdownLink);
  EXPECT_EQ(link->font, bold_);
  EXPECT_FLOAT_EQ(see->min.y, link->min.y);
  EXPECT_FLOAT_EQ(link->min.y, now->min.y);
  // The space in "see " counts towards its width, so the link starts exactly where that piece
  // ends.
  EXPECT_NEAR(link->min.x, see->max.x, 0.5f);
  EXPECT_EQ(Joined(), "see the docs now");

  std::string clicked;
  // Collects what the router says about a target it cannot resolve; the message is the target
  // itself.
  help_.hooks.notify = [&](const char *, const std::string &message) { clicked = message; };
  // Drawn once to learn where the link is; the click then lands a few pixels inside its first
  // letter.
  Draw("[a](b(c)d)");
  ASSERT_NE(Find("a"), nullptr);
  Click("[a](b(c)d)", ImVec2(Find("a")->min.x + 2, Find("a")->min.y + 4));
  EXPECT_EQ(clicked, "b(c)d") << "the whole target reaches the router (and matches nothing)";

  // The bracket and the parenthesis need not touch: the text between them is dropped and the whole
  // still counts as one link.
  Draw("[text] and more (x)");
  EXPECT_EQ(Texts().size(), 1u) << "characters between ] and ( are not drawn";
  EXPECT_EQ(Find("text")->element, kMarkdownLink);

  // Each source lacks a part of a link. In "[a](b(c)" the parentheses are counted, so the single
  // closing one ends only the inner pair and the target stays open. The second line shows that the
  // unfinished link does not swallow the text after it.
  for (const char *broken : {"[open", "[text](open", "[a](b(c)", "]x(y)"}) {
    SCOPED_TRACE(broken);
    Draw(std::string(broken) + "\nnext");
    EXPECT_EQ(Texts()[0]->text, broken) << "drawn as typed";
    EXPECT_NE(Find("next"), nullptr);
  }
}

// The bullet belongs to the line, not to each piece in it. The text behind the link is therefore
// reported as plain text, or it would get a second bullet in the middle of the line.
TEST_F(MarkdownView, ListItemsMayStartWithALinkAndTextAfterALinkHasNoBullet) {
  Draw("  * [first](help_forces) then text");
  EXPECT_EQ(Count(MarkdownTraceItem::kBullet), 1u);
  const MarkdownTraceItem *link = Find("first"), *rest = Find(" then text");
  ASSERT_TRUE(link && rest);
  EXPECT_FLOAT_EQ(link->min.y, rest->min.y);
  EXPECT_EQ(rest->element, kMarkdownText);
}

TEST_F(MarkdownView, ImagesWithoutATextureSayTheyAreNotLoaded) {
  // With no texture to show, the view writes the target into a message, so a reader can see which
  // picture is missing.
  Draw("![logo](docs/images/x.png)");
  ASSERT_NE(Find("( Image docs/images/x.png not loaded )"), nullptr);
  EXPECT_EQ(Count(MarkdownTraceItem::kImage), 0u);

  // An image the callback supplies: wider than the window it is scaled to
  // the content width keeping its aspect; narrower it keeps its size.
  help_.find_image = [](const std::string &target, emb_editor::help::MarkdownImageAnswer *answer) {
    answer->valid = true;
    answer->texture = ImTextureRef(static_cast<ImTextureID>(7));
    // Both sizes have an aspect of 2:1. The first is wider than the 400 pixel window and has to
    // shrink; the second fits.
    answer->size = target == "wide" ? ImVec2(1000, 500) : ImVec2(64, 32);
    return true;
  };
  Draw("![w](wide)", 400);
  ASSERT_EQ(Count(MarkdownTraceItem::kImage), 1u);
  const MarkdownTraceItem *image = nullptr;
  for (const MarkdownTraceItem &item : items_)
    if (item.kind == MarkdownTraceItem::kImage) image = &item;
  float width = content_right_ - content_left_;
  EXPECT_NEAR(image->max.x - image->min.x, width, 1.0f);
  // Half the width, because the 1000 by 500 picture keeps its proportions when scaled.
  EXPECT_NEAR(image->max.y - image->min.y, width / 2, 1.0f);
  Draw("![n](narrow)", 400);
  // The second Draw cleared the trace, so the picture has to be looked up again.
  for (const MarkdownTraceItem &item : items_)
    if (item.kind == MarkdownTraceItem::kImage) image = &item;
  EXPECT_NEAR(image->max.x - image->min.x, 64, 0.5f);
}

TEST_F(MarkdownView, EmptyLinesGiveBlankSpaceAndDrawingStopsAtNul) {
  Draw("a\nb");
  // The distance from one line to the next. An empty line must take the same distance, so "a" and
  // "b" end up two of them apart.
  float line = Find("b")->min.y - Find("a")->min.y;
  Draw("a\n\nb");
  EXPECT_NEAR(Find("b")->min.y - Find("a")->min.y, 2 * line, 0.5f);

  // The length passed covers all ten bytes, so only the NUL at index 4 can stop the drawing before
  // "xyzwv".
  const char text[10] = {'a', 'b', 'c', 'd', 0, 'x', 'y', 'z', 'w', 'v'};
  DrawRaw(text, sizeof text, 500, 0);
  EXPECT_EQ(Joined(), "abcd");
  // The length of 4 counts the NUL itself, which must not be drawn as a character.
  DrawRaw("abc\0", 4, 500, 0);
  EXPECT_EQ(Joined(), "abc");
}

// Breaks of a paragraph at a font size: every piece inside the window, the
// pieces rejoin to the text with one space per break, and no word is cut.
void ExpectWrappedParagraph(const std::vector<const MarkdownTraceItem *> &pieces, const std::string &text,
                            float right) {
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i]->ink_right, right + 1.0f) << pieces[i]->text;
    // One space stands for the one dropped at each break. A word cut in two would gain a space
    // here and the final comparison would fail.
    if (i > 0) joined += ' ';
    joined += pieces[i]->text;
    // A leading space would mean that the break left its space on the new line, shifting the text
    // from the left edge.
    EXPECT_NE(pieces[i]->text.front(), ' ');
  }
  EXPECT_EQ(joined, text);
}

TEST_F(MarkdownView, ParagraphsWrapWithinTheWindowAtTheCurrentFontSize) {
  std::string text;
  // Every third word is the short one, giving "emit particles particles emit ...", so lines do not
  // all break after the same number of words.
  for (int i = 0; i < 40; ++i) text += (i ? " " : "") + std::string(i % 3 ? "particles" : "emit");
  Draw(text, 320);
  auto normal = Texts();
  ASSERT_GE(normal.size(), 3u);
  ExpectWrappedParagraph(normal, text, content_right_);
  // Only the count is kept, since the pieces themselves are gone after the next Draw.
  size_t lines_at_18 = normal.size();
  for (const MarkdownTraceItem *piece : normal) EXPECT_FLOAT_EQ(piece->font_size, 18);

  Draw(text, 320, 36);
  auto large = Texts();
  ExpectWrappedParagraph(large, text, content_right_);
  // Doubling the size halves what fits on a line. The last line may be only partly filled, so one
  // line fewer is allowed: 10 lines must become at least 19.
  EXPECT_GE(large.size(), 2 * lines_at_18 - 1) << "twice the size, about twice the lines";
  for (const MarkdownTraceItem *piece : large) EXPECT_FLOAT_EQ(piece->font_size, 36);
}

TEST_F(MarkdownView, AWordThatNoLongerFitsAfterALinkMovesWholeToTheNextLine) {
  // The window is sized so that the link takes most of the line.
  Draw("[a fairly long link text](x)", 1000);
  // Measured in a window wide enough that nothing wraps, from the left edge of the content.
  float link_width = Find("a fairly long link text")->max.x - content_left_;
  Draw("Supercalifragilistic", 1000);
  float word_width = Find("Supercalifragilistic")->max.x - content_left_;
  // Leaves room for the link and half of the word, so the word cannot follow the link on its line.
  // The padding is added twice because the width is that of the window, not of its content.
  float width = link_width + word_width * 0.5f + 2 * ImGui::GetStyle().WindowPadding.x;
  Draw("[a fairly long link text](x)Supercalifragilistic", width);
  const MarkdownTraceItem *word = Find("Supercalifragilistic");
  ASSERT_NE(word, nullptr) << "the word is not cut";
  EXPECT_NEAR(word->min.x, content_left_, 0.5f);
  EXPECT_GT(word->min.y, Find("a fairly long link text")->min.y);

  // A full stop right after a link that reaches the edge follows it to the
  // next line instead of hanging out of the window.
  Draw("[a fairly long link text](x).", width - word_width * 0.5f + 1);
  // Taking the half word away again leaves one pixel of content behind the link.
  for (const MarkdownTraceItem *piece : Texts()) EXPECT_LE(piece->ink_right, content_right_ + 1.0f) << piece->text;
  ASSERT_NE(Find("."), nullptr);

  // A word longer than a whole line is cut where it must be.
  std::string huge(200, 'w');
  // Without spaces there is no place to break. Joined adds no separators, so the comparison also
  // shows that no letter is lost or repeated at a cut.
  Draw(huge, 200);
  ASSERT_GE(Texts().size(), 2u);
  EXPECT_EQ(Joined(), huge);
}

TEST_F(MarkdownView, AWrappedLinkIsHoveredOnEveryLineAndOneClickCallsOnce) {
  // The link callback is a plain function and cannot capture, so it writes to a static list. The
  // list outlives the test and is cleared first.
  static std::vector<std::string> targets;
  targets.clear();
  struct Counter {
    // The target is given by pointer and length, so the copy must use that length and not look for
    // a terminator.
    static void Call(const emb_editor::help::MarkdownLinkEvent &event) {
      targets.emplace_back(event.target, size_t(event.target_length));
    }
  };
  help_.config.link_callback = Counter::Call;
  const std::string text = "[this link has many words and wraps over more than one line](help_forces)";
  Draw(text, 220);
  std::vector<const MarkdownTraceItem *> pieces = Texts();
  // At least two pieces are needed, or the hover test below would not cover a wrapped link.
  ASSERT_GE(pieces.size(), 2u);
  for (const MarkdownTraceItem *piece : pieces) {
    EXPECT_FALSE(piece->hovered);
    EXPECT_EQ(piece->font, bold_);
    EXPECT_LE(piece->ink_right, content_right_ + 1.0f) << "breaks measured in the link's own font: " << piece->text;
  }

  // Over the second piece: both are hovered from the next frame on.
  ImVec2 over(pieces[1]->min.x + 3, pieces[1]->min.y + 4);
  MouseTo(over);
  Draw(text, 220);
  // The first piece is drawn before the view can find the mouse over the second one. The hover
  // noticed in one frame therefore reaches the whole link only in the next.
  Draw(text, 220);
  for (const MarkdownTraceItem *piece : Texts()) EXPECT_TRUE(piece->hovered) << piece->text;
  MouseButton(true);
  Draw(text, 220);
  MouseButton(false);
  Draw(text, 220);
  // One more frame after the release, so that a call repeated late or made once per piece would be
  // counted.
  Draw(text, 220);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], "help_forces");

  // Away from it: nothing is hovered any more.
  MouseTo(ImVec2(900, 700));
  // Hover is remembered from the frame before, so it takes a second frame to disappear.
  Draw(text, 220);
  Draw(text, 220);
  for (const MarkdownTraceItem *piece : Texts()) EXPECT_FALSE(piece->hovered);
}

// Both windows draw the same text from the same address, so the text alone cannot tell the views
// apart. Draw makes only one window, which is why the test builds its own frame.
TEST_F(MarkdownView, EachViewKeepsItsOwnHoveredLink) {
  const std::string text = "[link](help_forces)";
  auto frame = [&] {
    items_.clear();
    ImGui::NewFrame();
    for (int i = 0; i < 2; ++i) {
      // The windows start 200 pixels apart and are 150 high, so they do not overlap and the mouse
      // is over one at a time.
      ImGui::SetNextWindowPos(ImVec2(0, i * 200.0f));
      ImGui::SetNextWindowSize(ImVec2(300, 150));
      ImGui::Begin(i ? "Second" : "First", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      emb_editor::help::RenderMarkdown(text.data(), text.size(), help_.config);
      ImGui::End();
    }
    ImGui::Render();
    AnswerTextureRequests();
  };
  frame();
  ASSERT_EQ(Texts().size(), 2u);
  // The first window is drawn first, so the first traced piece is its link.
  MouseTo(ImVec2(Texts()[0]->min.x + 2, Texts()[0]->min.y + 4));
  frame();
  frame();
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0]->hovered);
  EXPECT_FALSE(texts[1]->hovered) << "the second view shares the text but not the hover";
}

TEST_F(MarkdownView, WindowsLineEndsAndTooNarrowWindowsAreHandled) {
  // Find compares whole texts, so a carriage return left at the end of "Title" or "item" would
  // make the search fail.
  Draw("# Title\r\n  * item\r\n***\r\nend *word*\r\n");
  ASSERT_NE(Find("Title"), nullptr);
  EXPECT_EQ(Find("Title")->element, kMarkdownHeading);
  EXPECT_EQ(Count(MarkdownTraceItem::kBullet), 1u);
  EXPECT_NE(Find("item"), nullptr);
  EXPECT_EQ(Count(MarkdownTraceItem::kSeparator), 1u) << "a rule ended by CR LF";
  ASSERT_NE(Find("word"), nullptr);
  EXPECT_EQ(Find("word")->element, kMarkdownEmphasis);

  // A window narrower than one character still ends, one character a line.
  Draw("abc def [link](x)", 2);
  // Spaces are left out because a break may drop them. The rest must come through in order: each
  // line has to take at least one character, or the drawing would never end.
  std::string joined;
  for (const MarkdownTraceItem *t : Texts())
    for (char c : t->text)
      if (c != ' ') joined += c;
  EXPECT_EQ(joined, "abcdeflink");
}

}  // namespace
