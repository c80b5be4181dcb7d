// The help pages as the editor ships them in "resources.pkg": every one of
// the 66 topics and the about page is there, each page renders in the
// editor's dialect without markup left over (at the normal and at twice the
// interface scale, every line inside the window), its links lead to topics
// that exist or to properties, its pictures are in the package, and the
// search finds pages by the words a user would type.
#include <map>
#include <sstream>
#include <regex>
#include <set>

#include "app/resource_package.h"
#include "markdown_test_support.h"
#include "support/runtime_fixture.h"

namespace {

using emb_editor::help::HelpTopicKey;
using emb_editor::help::HelpTopicSpec;
using emb_editor::help::HelpTopicTable;
using emb_editor::help::kMarkdownHeading;
using emb_editor::help::MarkdownTraceItem;

// Adds the real resource package to the drawing context, so the tests read the shipped pages and
// not made-up ones.
class HelpPages : public help_test::MarkdownContextT<RuntimeTest> {
 protected:
  void SetUp() override {
    MarkdownContextT::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The path and the log hook have to be set before the topics are built, because that step
    // reads the pages and reports what it could not load.
    emb_editor::SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
    help_.log = [this](const std::string &line) { log_.push_back(line); };
    help_.BuildHelpTopics();
  }
  void TearDown() override {
    // Closed before the path goes back to its default. Both are shared by the whole process and
    // would otherwise carry over into later tests.
    emb_editor::CloseResourcePackage();
    emb_editor::SetResourcePackagePath("resources.pkg");
    MarkdownContextT::TearDown();
  }

  std::vector<std::string> log_;
};

bool IsTopicId(const std::string &target) {
  // Accepts both "help_forces" and "path_export_help". The length test keeps size() - 5 from
  // wrapping around on short targets, and it also refuses a bare "_help".
  return target.rfind("help_", 0) == 0 || (target.size() > 5 && target.compare(target.size() - 5, 5, "_help") == 0);
}

// Markup the dialect does not know, which would be drawn as typed.
std::string ForeignMarkup(const std::string &page) {
  // Matches only at the start of a line. A star after one space is refused, but a star after two
  // spaces passes, and so does "**bold**", since the star must be followed by a space.
  static const std::regex kForeign(R"(^(- |\+ |\* |\d+\. |>|\||```| \* ))");
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, kForeign)) return line;
  // Empty means that no line matched; otherwise the caller gets the first offending line to show
  // in the failure.
  return "";
}

TEST_F(HelpPages, EveryTopicAndTheAboutPageAreInThePackage) {
  // The streamed front() is evaluated only when the check fails, so it is never called on an empty
  // log.
  EXPECT_TRUE(log_.empty()) << log_.front();
  uint32_t count = 0;
  HelpTopicTable(&count);
  size_t listed = 0;
  for (const auto &category : help_.categories) listed += category.topic_keys.size();
  EXPECT_EQ(listed, 66u);
  ASSERT_NE(help_.Topic("About"), nullptr);
}

TEST_F(HelpPages, EveryPageRendersInTheDialectAtEveryScale) {
  uint32_t count = 0;
  const HelpTopicSpec *table = HelpTopicTable(&count);
  // Group 1 is the label and group 2 the target. A leading exclamation mark belongs to the whole
  // match, which is how pictures are told from links below.
  const std::regex kLink(R"(!?\[([^\]]*)\]\(([^)]*)\))");
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].file);
    const auto *topic = help_.Topic(table[i].id);
    ASSERT_NE(topic, nullptr);
    const std::string &page = topic->page;
    EXPECT_EQ(ForeignMarkup(page), "") << "a line of markup the view draws as typed";

    // The width stays at 480 while the text doubles in size, so the second pass is the harder test
    // of line wrapping.
    for (float size : {18.0f, 36.0f}) {
      Draw(page, 480, size);
      auto texts = Texts();
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0]->element, kMarkdownHeading);
      EXPECT_EQ(texts[0]->level, 1);
      EXPECT_EQ(texts[0]->text, table[i].title) << "the page starts with its title";
      for (const MarkdownTraceItem *t : texts) {
        // Lines with this beginning are exempt from both the markup check and the width check.
        if (t->text.rfind("( Image ", 0) == 0) continue;
        for (const char *markup : {"[", "](", "`", "**", "__", " _", " *"})
          EXPECT_EQ(t->text.find(markup), std::string::npos) << "markup left in \"" << t->text << "\"";
        // One unit of tolerance for rounding in the text layout.
        EXPECT_LE(t->ink_right, content_right_ + 1.0f) << "outside the window at size " << size << ": " << t->text;
      }
      // A page has to undo every indent it makes, or whatever is drawn after it would be shifted.
      EXPECT_FLOAT_EQ(indent_after_, indent_before_);
    }

    // Links are taken from the page's source, not from the drawn text. The order of the tests
    // matters: pictures first, then topics, then web addresses, and what remains has to look like
    // a property key.
    for (std::sregex_iterator m(page.begin(), page.end(), kLink), end; m != end; ++m) {
      std::string target = (*m)[2];
      if ((*m)[0].str()[0] == '!') {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(emb_editor::ReadPackageFile(target.c_str(), "", &bytes)) << "picture " << target;
      } else if (IsTopicId(target)) {
        EXPECT_NE(help_.Topic(target.c_str()), nullptr) << "link to a missing topic " << target;
        EXPECT_NE(target, table[i].id) << "a page links to itself";
      } else if (target.rfind("https://", 0) != 0) {
        // Checks the form only: "base_amount" passes and "Base amount" does not, but whether such
        // a property exists is not asked.
        EXPECT_TRUE(std::regex_match(target, std::regex("[a-z][a-z0-9_]*"))) << "not a property key: " << target;
      }
    }
  }
}

TEST_F(HelpPages, AboutPageRendersInTheDialect) {
  Draw(help_.Topic("About")->page, 650);
  EXPECT_EQ(ForeignMarkup(help_.Topic("About")->page), "");
  // Only link markup is looked for here; the width and the other marks are not checked for this
  // page.
  for (const MarkdownTraceItem *t : Texts()) EXPECT_EQ(t->text.find("]("), std::string::npos) << t->text;
}

TEST_F(HelpPages, TheSearchFindsPagesByWhatAUserTypes) {
  const std::map<std::string, std::string> searches = {
      {"gravity", "help_particle_weight"},
      {"undo", "help_history"},
      {"sprite sheet", "help_animation_overview"},
      {"bloom", "help_animation_post_fx"},
      {"json", "path_export_help"},
      {"ktx2", "help_shapes_formats"},
      {"compute", "help_gpu_simulation"},
      {"lightning", "help_ribbon_noise"},
      {"vortex", "help_forces"},
      {"Gradient", "help_particle_color"},
      {"first steps", "help_introduction"},
      {"recovery", "help_library_formats"},
  };
  for (const auto &[text, id] : searches) {
    help_.Search(text.c_str());
    // The expected page has to be open after the search, but other pages may be open as well.
    EXPECT_TRUE(help_.Topic(id.c_str())->open) << text << " should find " << id;
  }
}

}  // namespace
