// The help contents: the 13 categories and 66 topics in their order, a
// missing or empty help file leaving out its topic with one log line, the
// page history, the keyword search, and the Help window driving them in a
// headless toolkit context.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "help/help.h"
#include "markdown_test_support.h"

namespace {

using emb_editor::help::HelpSystem;
using emb_editor::help::HelpTopicKey;
using emb_editor::help::HelpTopicSpec;
using emb_editor::help::HelpTopicTable;

// The log callback that build installs writes here, so the lines outlive the call. build empties
// it first; a test that installs its own callbacks has to clear it itself, or it counts lines left
// by an earlier test.
std::vector<std::string> g_log;

// Both callbacks must be in place before BuildHelpTopics, which reads the pages and logs through
// them. The reader captures the two sets by value because the default arguments are temporaries
// that are gone once build returns, while the reader stays in the help object.
void build(HelpSystem *help, const std::set<std::string> &missing = {}, const std::set<std::string> &empty = {}) {
  g_log.clear();
  help->read_file = [missing, empty](const std::string &name, std::string *text) {
    // The two failures take different routes: a missing name makes the read itself fail, while an
    // empty one succeeds and hands back no text.
    if (missing.count(name)) return false;
    *text = empty.count(name) ? "" : "# Page " + name + "\nSee [forces](help_forces).";
    return true;
  };
  help->log = [](const std::string &line) { g_log.push_back(line); };
  help->BuildHelpTopics();
}

TEST(HelpTopics, ThirteenCategoriesListSixtySixTopicsInTableOrder) {
  uint32_t count = 0;
  const HelpTopicSpec *table = HelpTopicTable(&count);
  ASSERT_EQ(count, 66u);
  HelpSystem help;
  build(&help);
  EXPECT_TRUE(g_log.empty());
  ASSERT_EQ(help.categories.size(), 13u);
  const char *names[] = {"Getting Started",
                         "Editor Settings",
                         "Preview and Camera Settings",
                         "Effect Globals",
                         "Emitter Properties",
                         "Path Settings",
                         "Particle Behaviour Overtime",
                         "Ribbon Behaviour",
                         "Editing Graphs",
                         "Particle Images",
                         "History and Undo",
                         "Exporting Sprite Sheets",
                         "Baking Sprite Data"};
  // The row index runs on across the categories and is not reset for each, so the topic keys of
  // all categories, read one after another, must repeat the table's order and not just hold the
  // same topics.
  uint32_t row = 0;
  std::set<std::string> ids, files;
  for (uint32_t c = 0; c < 13; ++c) {
    EXPECT_EQ(help.categories[c].title, names[c]);
    for (uint64_t key : help.categories[c].topic_keys) {
      const HelpTopicSpec &spec = table[row++];
      EXPECT_EQ(key, HelpTopicKey(spec.id));
      const auto *topic = help.Topic(key);
      ASSERT_NE(topic, nullptr);
      EXPECT_EQ(topic->title, spec.title);
      EXPECT_EQ(topic->category, c);
      EXPECT_LE(topic->title.size(), 63u);
      EXPECT_LE(topic->keywords.size(), 255u);
      // The cast is needed because std::isupper is undefined for negative values, which a plain
      // char may hold for bytes outside ASCII.
      for (char ch : topic->keywords) EXPECT_FALSE(std::isupper((unsigned char)ch)) << spec.id;
      ids.insert(spec.id);
      files.insert(spec.file);
    }
  }
  // The row count alone would not notice two table rows sharing an id or a file: the row would
  // still reach 66 while the set stopped at 65.
  EXPECT_EQ(row, 66u);
  EXPECT_EQ(ids.size(), 66u);
  EXPECT_EQ(files.size(), 66u);
  EXPECT_EQ(help.Topic("help_shapes_formats")->keywords,
            "shape formats png ktx2 bc4 bc5 bc7 block compression convert channels alpha luminance zstd "
            "supercompression");
  // The about page is in the map but in no category.
  ASSERT_NE(help.Topic("About"), nullptr);
  // 66 listed topics plus the about page.
  EXPECT_EQ(help.topics.size(), 67u);
}

TEST(HelpTopics, AMissingOrEmptyFileLeavesOutItsTopicWithOneLogLine) {
  HelpSystem help;
  build(&help, {"docs/forces.md"}, {"docs/history.md"});
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_NE(g_log[0].find("docs/forces.md"), std::string::npos);
  EXPECT_NE(g_log[1].find("docs/history.md"), std::string::npos);
  EXPECT_EQ(help.Topic("help_forces"), nullptr);
  EXPECT_EQ(help.categories.size(), 13u) << "categories stay listed";
  // The indices follow the name list of the first test: 6 is "Particle Behaviour Overtime" and 10
  // is "History and Undo".
  EXPECT_EQ(help.categories[6].topic_keys.size(), 9u);
  EXPECT_TRUE(help.categories[10].topic_keys.empty()) << "History and Undo keeps its header, empty";

  // A link to the missing topic matches nothing now.
  std::string said;
  help.hooks.notify = [&](const char *title, const std::string &message) {
    said = std::string(title) + ": " + message;
  };
  // The pages that did load still contain this link, yet the build logged only its two file lines.
  // A dead target is reported when the link is followed.
  help.OnLink("help_forces", false);
  EXPECT_EQ(said, "Unknown link: help_forces");
}

TEST(HelpTopics, WithoutThePackageEveryCategoryIsListedEmpty) {
  HelpSystem help;
  g_log.clear();
  help.read_file = [](const std::string &, std::string *) { return false; };
  help.log = [](const std::string &line) { g_log.push_back(line); };
  help.BuildHelpTopics();
  EXPECT_EQ(help.categories.size(), 13u);
  for (const auto &category : help.categories) EXPECT_TRUE(category.topic_keys.empty());
  EXPECT_TRUE(help.topics.empty());
  // The 66 topic files and the about page each fail once. The about page is no exception, which is
  // why the topic map above is empty too.
  EXPECT_EQ(g_log.size(), 67u) << "one line per missing file";
}

TEST(HelpHistory, PushBackForwardAndHome) {
  HelpSystem help;
  build(&help);
  uint64_t k = HelpTopicKey("help_forces"), j = HelpTopicKey("help_history");
  help.PushHelpPage(k);
  // Key 0 stands for the contents and sits in front of the first visited page, so that Back has
  // somewhere to return to.
  EXPECT_EQ(help.history, (std::vector<uint64_t>{0, k}));
  EXPECT_EQ(help.history_index, 1u);
  help.PushHelpPage(k);
  EXPECT_EQ(help.history.size(), 2u) << "the current page again changes nothing";
  // The history is now {0, k, j} with the index at 2; the steps below walk it down to 0 and up
  // again.
  help.PushHelpPage(j);

  // Back opens the previous page; at the contents everything is closed.
  EXPECT_TRUE(help.Back());
  EXPECT_TRUE(help.Topic(k)->open);
  EXPECT_TRUE(help.Back());
  EXPECT_EQ(help.history_index, 0u);
  for (const auto &[key, topic] : help.topics) EXPECT_FALSE(topic.open);
  EXPECT_FALSE(help.Back()) << "nothing before the contents";
  EXPECT_TRUE(help.Forward());
  EXPECT_TRUE(help.Forward());
  EXPECT_TRUE(help.Topic(j)->open);
  // A topic's category field is an index into the categories, and opening the topic must open that
  // category as well.
  EXPECT_TRUE(help.categories[help.Topic(j)->category].open);
  EXPECT_FALSE(help.Forward()) << "forward stops at the last entry";

  // A visit from the middle drops the forward part.
  help.Back();
  // Two steps back from index 2 reach the contents, so the push that follows drops both k and the
  // old j before adding j: {0, k, j} becomes {0, j}.
  help.Back();
  help.PushHelpPage(j);
  EXPECT_EQ(help.history, (std::vector<uint64_t>{0, j}));

  help.Home();
  EXPECT_EQ(help.history.back(), 0u);
  for (const auto &category : help.categories) EXPECT_FALSE(category.open);
}

TEST(HelpSearch, FewerThanThreeCharactersOnlyCollapse) {
  HelpSystem help;
  build(&help);
  // Something has to be open first; on a freshly built help the checks for closed topics would
  // pass even if Search did nothing.
  help.OpenTopic(HelpTopicKey("help_forces"));
  for (const char *text : {"", "g", "gp"}) {
    help.Search(text);
    for (const auto &[key, topic] : help.topics) EXPECT_FALSE(topic.open) << text;
    for (const auto &category : help.categories) EXPECT_FALSE(category.open) << text;
  }
  help.Search("GPU");
  std::set<std::string> open;
  for (const auto &[key, topic] : help.topics)
    if (topic.open) open.insert(topic.title);
  // Comparing the whole set also catches topics opened by mistake, which a check of the one
  // expected topic would miss.
  EXPECT_EQ(open, (std::set<std::string>{"Running Emitters on the GPU"}));
  EXPECT_TRUE(help.categories[4].open);
  EXPECT_FALSE(help.categories[0].open);

  help.Search("zstd");
  EXPECT_TRUE(help.Topic("help_shapes_formats")->open);
  help.Search("undo");
  EXPECT_TRUE(help.Topic("help_history")->open);
  EXPECT_FALSE(help.Topic("help_shapes_formats")->open) << "each search starts closed";
}

class HelpWindow : public help_test::MarkdownContext {
 protected:
  // This does not clear the recorded items, so a test that wants to judge a single frame clears
  // them itself first. The fixed place and size keep positions recorded in one frame valid for the
  // mouse in the next.
  void Frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 780));
    emb_editor::help::DrawHelpWindow(&help_);
    ImGui::Render();
    AnswerTextureRequests();
  }
};

TEST_F(HelpWindow, AnOpenTopicDrawsItsPageAndIsRecorded) {
  build(&help_);
  items_.clear();
  Frame();
  EXPECT_TRUE(items_.empty()) << "all closed: no page drawn";
  help_.OpenTopic(HelpTopicKey("help_forces"));
  Frame();
  ASSERT_NE(Find("Page docs/forces.md"), nullptr);
  EXPECT_EQ(Find("Page docs/forces.md")->element, emb_editor::help::kMarkdownHeading);
  EXPECT_TRUE(help_.any_category_open);

  // Clicking its link (to itself) keeps one history entry for it.
  Frame();
  const auto *link = Find("forces");
  ASSERT_NE(link, nullptr);
  MouseTo(ImVec2(link->min.x + 2, link->min.y + 4));
  Frame();
  // Press and release each get a frame of their own, since the toolkit recognises a click from the
  // change of the button between frames.
  MouseButton(true);
  Frame();
  MouseButton(false);
  Frame();
  // The clicked link leads to the page already current, so its visit must not add a second entry.
  EXPECT_EQ(help_.history, (std::vector<uint64_t>{0, HelpTopicKey("help_forces")}));
}

}  // namespace
