// Notifications: durations and the OK button by message length, placement,
// ids and de-duplication, property links, and calls from other threads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "core/notifications.h"

using namespace emb_editor::core;

namespace {

// Checks what each kind of call puts in the notification list, with the clock replaced by a plain
// number so that times come out exact. Calls made on the test's own thread appear in the list at
// once, and their newest record is read from its back. Calls made on other threads wait in a queue
// until DeliverQueued moves them over.
class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads now_ at each call, so a test moves time by assigning that field.
    n_.clock = [this] { return now_; };
    n_.screen_width = 1920;
    n_.screen_height = 1080;
    n_.dpi_factor = 1.5f;
  }
  // Unsigned subtraction gives the right duration even when the expiry has wrapped past zero.
  uint32_t Duration() const { return n_.list.back().expiry - now_; }
  Notifications n_;
  uint32_t now_ = 10000;
};

TEST_F(NotificationsTest, NotifyDurationHasA2500MsFloorAndTheOkButtonFrom81Characters) {
  // The duration is 1000 ms plus 50 per character, raised to 2500 if lower: 31 characters give
  // 1000 + 1550 = 2550. The button appears above 5000, so 80 characters just miss it.
  struct Case {
    size_t length;
    uint32_t duration;
    bool ok;
  } cases[] = {{0, 2500, false}, {30, 2500, false}, {31, 2550, false}, {80, 5000, false}, {81, 5050, true}};
  for (const Case &c : cases) {
    std::string text(c.length, 'x');
    n_.Notify("i", "Title", "%s", text.c_str());
    EXPECT_EQ(Duration(), c.duration) << c.length;
    EXPECT_EQ(n_.list.back().has_ok_button, c.ok) << c.length;
    EXPECT_EQ(n_.list.back().message, text);
  }
}

// The given time gets the same 1000 ms plus 50 per character: 2000 + 1000 + 50 = 3050 for one
// letter, and -900 + 1000 = 100 with no floor.
TEST_F(NotificationsTest, TimedAddsTheExtraWithoutFloorAndUsesThe3000Threshold) {
  n_.NotifyTimed(2000, "i", "T", "");
  EXPECT_EQ(Duration(), 3000u);
  EXPECT_FALSE(n_.list.back().has_ok_button);
  n_.NotifyTimed(2000, "i", "T", "x");
  EXPECT_EQ(Duration(), 3050u);
  EXPECT_TRUE(n_.list.back().has_ok_button);
  n_.NotifyTimed(-900, "i", "T", "");
  EXPECT_EQ(Duration(), 100u);
  n_.NotifyOnce("i", -1, "T", "");
  EXPECT_EQ(Duration(), 1000u);  // no floor either
}

TEST_F(NotificationsTest, ExpiryWrapsWithTheClock) {
  now_ = 0xFFFFFF00u;
  n_.Notify("i", "T", "");
  // The start is 256 ms before the wrap, so the expiry is 2500 - 256 = 2244, a smaller number than
  // now_.
  EXPECT_EQ(n_.list.back().expiry, uint32_t(0xFFFFFF00u + 2500u));
  EXPECT_FALSE(n_.list.back().has_ok_button);
}

TEST_F(NotificationsTest, RecordStartsBelowTheScreenAtTheRightEdge) {
  static const char kIcon[] = "\xef\x81\xb1";
  n_.Notify(kIcon, "Saved", "%d of %s", 3, "four");
  const Notification &r = n_.list.back();
  EXPECT_EQ(r.icon, kIcon);
  EXPECT_EQ(r.title, "Saved");
  EXPECT_EQ(r.message, "3 of four");
  // The offset of 750 is 500 scaled by the factor of 1.5.
  EXPECT_FLOAT_EQ(r.target_x, 1920 - 750);
  EXPECT_FLOAT_EQ(r.current_x, 1920 - 750);
  EXPECT_FLOAT_EQ(r.current_y, 1130);
  EXPECT_FLOAT_EQ(r.target_y, 0);
  EXPECT_FLOAT_EQ(r.slide_speed, 1);
  EXPECT_EQ(r.frames_drawn, 0);
  EXPECT_EQ(r.has_crash_report_button, 0);
}

TEST_F(NotificationsTest, LongTitlesAreCutWithoutSplittingACharacter) {
  std::string title(254, 'a');
  title += "\xc3\xa9\xc3\xa9";  // two 2-byte characters across the limit
  n_.Notify("i", title.c_str(), "");
  EXPECT_EQ(n_.list.back().title, std::string(254, 'a'));
}

TEST_F(NotificationsTest, NotifyOnceAddsOneWhileListedAndANewOneAfterRemoval) {
  int32_t id = -1;
  // The caller passes back the id it got last time; -1 stands for none yet. After removal the old
  // id is no longer found, and the new record takes the next number instead of reusing 0.
  for (int frame = 0; frame < 5; ++frame) id = n_.NotifyOnce("i", id, "Notice", "Paused");
  EXPECT_EQ(n_.list.size(), 1u);
  EXPECT_EQ(id, 0);
  n_.list.clear();  // slid out and removed by the drawing code
  int32_t again = n_.NotifyOnce("i", id, "Notice", "Paused");
  EXPECT_EQ(again, 1);
  EXPECT_EQ(n_.list.size(), 1u);
}

TEST_F(NotificationsTest, IdsCountUpAcrossAllFourOperations) {
  n_.Notify("i", "a", "");
  n_.NotifyTimed(5000, "i", "b", "");
  EXPECT_EQ(n_.NotifyOnce("i", -1, "c", ""), 2);
  EXPECT_EQ(n_.NotifyProperty("i", -1, "k", "d", ""), 3);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(n_.list[size_t(i)].id, i);
}

TEST_F(NotificationsTest, PropertyLinkIsAttachedOnlyForAKnownKey) {
  n_.find_property = [](const char *key, PropertyLink *link) {
    if (std::string(key) != "base_life") return false;
    *link = {3, 1, 7};
    return true;
  };
  int32_t id = n_.NotifyProperty("i", -1, "base_life", "Life", "Check %s", "this");
  EXPECT_TRUE(n_.list.back().has_related_property);
  EXPECT_EQ(n_.list.back().related_property.row, 7u);
  // The id is still listed, so the call returns it and adds nothing, even though the message
  // differs.
  EXPECT_EQ(n_.NotifyProperty("i", id, "base_life", "Life", ""), id);
  EXPECT_EQ(n_.list.size(), 1u);
  n_.NotifyProperty("i", -1, "no_such_key", "Other", "");
  EXPECT_EQ(n_.list.size(), 2u);
  EXPECT_FALSE(n_.list.back().has_related_property);
  EXPECT_EQ(n_.list.back().related_property.group, 0u);
}

TEST_F(NotificationsTest, ResetLayoutPlacesEveryNotificationAnew) {
  n_.Notify("i", "a", "");
  n_.Notify("i", "b", "");
  for (auto &r : n_.list) {
    r.frames_drawn = 9;
    r.current_x = 5;
  }
  // At a factor of 2 the offset becomes 1000, so a reset that kept the old placement would fail.
  n_.dpi_factor = 2;
  n_.ResetNotificationLayout();
  for (auto &r : n_.list) {
    EXPECT_EQ(r.frames_drawn, 0);
    EXPECT_FLOAT_EQ(r.current_x, 1920 - 1000);
  }
}

TEST_F(NotificationsTest, OtherThreadsQueueAndTheMainThreadAddsThem) {
  int32_t shown = n_.NotifyOnce("i", -1, "Job", "once");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t, shown] {
      for (int i = 0; i < 50; ++i) n_.Notify("i", "Job", "thread %d item %d", t, i);
      // Still listed when delivered: de-duplicated on the main thread.
      EXPECT_EQ(n_.NotifyOnce("i", shown, "Job", "once"), shown);
    });
  // All calls must be queued before the delivery below, or the counts would depend on timing.
  for (auto &th : threads) th.join();
  EXPECT_EQ(n_.list.size(), 1u);  // nothing written from the job threads
  n_.DeliverQueued();
  // One record from before plus 4 * 50 queued ones. The repeated NotifyOnce calls add none and use
  // up no ids, so the highest is 200.
  ASSERT_EQ(n_.list.size(), 201u);
  std::set<int32_t> ids;
  for (auto &r : n_.list) ids.insert(r.id);
  EXPECT_EQ(ids.size(), 201u);
  EXPECT_EQ(*ids.rbegin(), 200);
  n_.DeliverQueued();
  EXPECT_EQ(n_.list.size(), 201u);
}

}  // namespace
