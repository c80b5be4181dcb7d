// The link router: topic ids open their page, property keys, force settings,
// effect names and "path_tools" reach their windows, web addresses open only
// after a confirmation and only through xdg-open with an argument vector,
// "key=value" links change the selected emitter (asking first when they come
// from author notes), and everything else says "Unknown link".
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "help/help.h"
#include "platform/platform.h"

namespace {

using emb_editor::help::HelpSystem;
using emb_editor::help::HelpTopicKey;
using emb_editor::help::kLinkFromAuthorNotes;
using emb_editor::help::kLinkFromHelp;
using emb_editor::help::PendingLinkConfirmation;

// Each hook that acts writes one line into calls_, so a test can compare everything a link caused,
// including nothing at all, with a list of strings.
class LinkRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every page is just a heading made of its file name, so the topics can be built without any
    // files.
    help_.read_file = [](const std::string &name, std::string *text) {
      *text = "# " + name;
      return true;
    };
    help_.log = [](const std::string &) {};
    help_.BuildHelpTopics();
    auto &h = help_.hooks;
    // The key sets overlap on purpose: base_amount is both a property and a library key,
    // global_size only a property and base_life only a library key. A bare key is looked up here,
    // a "key=value" link in is_library_key.
    h.is_property_key = [](const std::string &key) { return key == "base_amount" || key == "global_size"; };
    h.show_property = [this](const std::string &key) { calls_.push_back("property " + key); };
    h.is_force_key = [](const std::string &key) { return key == "force_strength"; };
    h.reveal_force_property = [this](uint32_t force, const std::string &key) {
      calls_.push_back("force " + std::to_string(force) + " " + key);
    };
    // False means that no such effect exists, which lets the router go on to the unknown-link
    // notice.
    h.jump_to_effect = [this](const std::string &name) {
      if (name != "Campfire") return false;
      calls_.push_back("effect " + name);
      return true;
    };
    h.pulse_path_tools = [this] { calls_.push_back("path tools"); };
    h.is_library_key = [](const std::string &key) { return key == "base_amount" || key == "base_life"; };
    h.has_selected_emitter = [this] { return emitter_selected_; };
    // Receives the link already split at its equals signs: "base_life=0=1.5" arrives as three
    // fields and is recorded as "apply base_life 0 1.5".
    h.apply_to_selected_emitter = [this](const std::vector<std::string> &fields) {
      std::string line = "apply";
      for (const std::string &f : fields) line += " " + f;
      calls_.push_back(line);
    };
    h.open_address = [this](const std::string &address) {
      calls_.push_back("open " + address);
      return true;
    };
    h.notify = [this](const char *title, const std::string &message) {
      calls_.push_back(std::string("notify ") + title + ": " + message);
    };
  }

  // Clears the record first, so the result holds only what this link did. A later Confirm adds to
  // the same list.
  std::vector<std::string> Route(const std::string &target, bool image = false) {
    calls_.clear();
    help_.OnLink(target, image);
    return calls_;
  }

  HelpSystem help_;
  std::vector<std::string> calls_;
  bool emitter_selected_ = true;
};

using Calls = std::vector<std::string>;

TEST_F(LinkRouting, TopicIdsOpenTheirPageCategoryAndHistory) {
  // Opening a topic is the help system's own work, so no hook is called.
  EXPECT_EQ(Route("help_forces"), Calls{});
  const auto &topic = *help_.Topic("help_forces");
  EXPECT_TRUE(topic.open);
  EXPECT_TRUE(topic.scroll_to);
  EXPECT_EQ(help_.categories[topic.category].title, "Particle Behaviour Overtime");
  EXPECT_TRUE(help_.categories[topic.category].open);
  // The history begins with an entry 0 and the topic is added behind it, so the index moves to 1.
  EXPECT_EQ(help_.history, (std::vector<uint64_t>{0, HelpTopicKey("help_forces")}));
  EXPECT_EQ(help_.history_index, 1u);
}

TEST_F(LinkRouting, EachKindOfTargetReachesItsOwnPlace) {
  // A force link needs a number and a known force key: index 12 shows that more than one digit is
  // read, while "x", an empty index and "colour" are refused. A refused target is repeated whole
  // in the notice.
  const std::map<std::string, Calls> cases = {
      {"base_amount", {"property base_amount"}},
      {"emitter_forces:2:force_strength", {"force 2 force_strength"}},
      {"emitter_forces:12:force_strength", {"force 12 force_strength"}},
      {"emitter_forces:x:force_strength", {"notify Unknown link: emitter_forces:x:force_strength"}},
      {"emitter_forces:1:colour", {"notify Unknown link: emitter_forces:1:colour"}},
      {"emitter_forces::force_strength", {"notify Unknown link: emitter_forces::force_strength"}},
      {"Campfire", {"effect Campfire"}},
      {"path_tools", {"path tools"}},
      {"base_life=2.5", {"apply base_life 2.5"}},
      {"base_life=0=1.5", {"apply base_life 0 1.5"}},
      {"unknown_key=1", {"notify Unknown link: unknown_key=1"}},
      {"help_typo", {"notify Unknown link: help_typo"}},
      {"file:///etc/passwd", {"notify Unknown link: file:///etc/passwd"}},
      {"javascript:alert(1)", {"notify Unknown link: javascript:alert(1)"}},
      {"rm -rf ~", {"notify Unknown link: rm -rf ~"}},
      {"", {"notify Unknown link: "}},
  };
  for (const auto &[target, expected] : cases) EXPECT_EQ(Route(target), expected) << target;
  // The second argument marks the target as an image. The same text as an ordinary link would have
  // to give a notice.
  EXPECT_EQ(Route("docs/images/missing.png", true), Calls{}) << "an image link ends quietly";
}

TEST_F(LinkRouting, KeyValueLinksNeedASelectedEmitter) {
  emitter_selected_ = false;
  // With no emitter selected the link is dropped without a question and without an unknown-link
  // notice, because the key itself is valid.
  EXPECT_EQ(Route("base_life=2"), Calls{});
  EXPECT_EQ(help_.confirmation.kind, PendingLinkConfirmation::kNone);
}

TEST_F(LinkRouting, WebAddressesOpenOnlyAfterTheUserAgrees) {
  // The second address contains equals signs, so it also shows that web addresses are recognised
  // before "key=value" links.
  for (const char *address : {"https://example.org/docs", "http://example.org/?page=2&x=y"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Route(address), Calls{}) << "nothing opens before the answer";
    EXPECT_EQ(help_.confirmation.kind, PendingLinkConfirmation::kOpenAddress);
    EXPECT_EQ(help_.confirmation.target, address) << "the question shows the whole address";
    calls_.clear();
    help_.Confirm(false);
    EXPECT_EQ(calls_, Calls{});
    EXPECT_EQ(help_.confirmation.kind, PendingLinkConfirmation::kNone);
    // The refusal used up the question, so the link has to be followed again before it can be
    // agreed to.
    Route(address);
    help_.Confirm(true);
    EXPECT_EQ(calls_, Calls{std::string("open ") + address});
  }
  // A failed open says so.
  help_.hooks.open_address = [](const std::string &) { return false; };
  Route("https://example.org");
  calls_.clear();
  help_.Confirm(true);
  EXPECT_EQ(calls_, Calls{"notify Could not open the link: https://example.org"});
}

TEST_F(LinkRouting, AuthorNotesAskBeforeChangingTheEmitter) {
  // The source is a setting of the help system, not part of the link, and it holds for each link
  // routed until it is changed.
  help_.link_source = kLinkFromAuthorNotes;
  EXPECT_EQ(Route("base_life=9"), Calls{});
  EXPECT_EQ(help_.confirmation.kind, PendingLinkConfirmation::kApplyValue);
  EXPECT_EQ(help_.confirmation.target, "base_life=9");
  help_.Confirm(true);
  EXPECT_EQ(calls_, Calls{"apply base_life 9"});

  // The selection went away while the question was open: nothing changes.
  Route("base_life=9");
  // The selection is checked again when the answer comes, not only when the link is clicked.
  // Otherwise agreeing would apply the value with no emitter to receive it.
  emitter_selected_ = false;
  calls_.clear();
  help_.Confirm(true);
  EXPECT_EQ(calls_, Calls{});

  // Help pages apply at once.
  emitter_selected_ = true;
  help_.link_source = kLinkFromHelp;
  EXPECT_EQ(Route("base_life=9"), Calls{"apply base_life 9"});
}

TEST(LinkOpener, AddressesGoToXdgOpenAsOneArgumentWithoutAShell) {
  std::vector<std::vector<std::string>> started;
  // Takes the place of starting a process: the argument vector is recorded and nothing is run.
  emb_platform::SetSpawnHook([&](const std::vector<std::string> &argv) {
    started.push_back(argv);
    return true;
  });
  EXPECT_FALSE(emb_platform::OpenLink("https://example.org/a b")) << "not one well-formed address";
  // Passed on, this would reach xdg-open as an option instead of an address.
  EXPECT_FALSE(emb_platform::OpenLink("--help"));
  // The $(id) has to arrive exactly as typed. A shell would have replaced it with the output of a
  // command.
  EXPECT_TRUE(emb_platform::OpenLink("https://example.org/?q=$(id)"));
  // The hook is global and refers to the local vector, so it is removed before that vector goes
  // out of scope.
  emb_platform::SetSpawnHook(nullptr);
  // One start for three calls: the two refused strings never got as far as the hook.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "https://example.org/?q=$(id)"}));
}

}  // namespace
