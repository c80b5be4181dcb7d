// Formatting, the message callback and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>
#include <thread>
#include <vector>

#include "memory/memory_internal.h"
#include "runtime/memory/memory_test_support.h"
#include "support/decimal_comma_locale.h"

namespace {

// Measures with a null buffer, then formats with the same argument list: the
// formatter must not consume the caller's list.
std::string measure_then_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string measure_then_format(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = emb__vsnprintf(nullptr, 0, format, arguments);
  // A failing (negative) result becomes an empty string instead of a huge size.
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is the string's own terminator: 18 characters need a size of 19, or the last
  // would be cut.
  if (n > 0) emb__vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

TEST(Formatting, ClipsToTheBufferAndReportsWhatWasStored) {
  // expected_result is the length stored, not the length wanted as snprintf gives: with size 11,
  // the 11 characters of "value 12345" lose one to the NUL and 10 comes back.
  struct row {
    size_t size;
    const char *expected_text;
    int expected_result;
  };
  const row rows[] = {
      {64, "value 12345", 11},  // fits
      {12, "value 12345", 11},  // exactly fits with its NUL
      {11, "value 1234", 10},  // one short: cut, terminated
      {2, "v", 1},
      {1, "", 0},
  };
  for (const row &r : rows) {
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(emb__snprintf(buffer, r.size, "value %d", 12345), r.expected_result) << r.size;
    EXPECT_STREQ(buffer, r.expected_text) << r.size;
    if (r.size < sizeof buffer) {
      EXPECT_EQ(buffer[r.size], 'x') << "nothing written past the size";
    }
  }
  char untouched = 'x';
  // A size of 0 with a real buffer stores nothing and returns 0; measuring is chosen by the null
  // buffer, which gives 11 below.
  EXPECT_EQ(emb__snprintf(&untouched, 0, "value %d", 1), 0);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(emb__snprintf(nullptr, 0, "value %d", 12345), 11) << "measuring";
  EXPECT_EQ(emb__snprintf(nullptr, 0, "%s", ""), 0);
}

TEST(Formatting, ArgumentListSurvivesMeasuring) {
  EXPECT_EQ(measure_then_format("%s=%d (%.2f) %s", "key", 42, 2.5, "tail"), "key=42 (2.50) tail");
  std::string long_text(3000, 'q');
  EXPECT_EQ(measure_then_format("<%s>", long_text.c_str()), "<" + long_text + ">");
}

TEST(Formatting, NumbersIgnoreTheProcessLocale) {
  ProcessDecimalCommaScope locale;
  // Under a locale with a decimal point the checks below would prove nothing about the formatter,
  // so the test is skipped.
  if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale is installed, and localedef could not build one";
  char buffer[64];
  emb__snprintf(buffer, sizeof buffer, "%.1f MB, %g, %f", 256.0, 0.25, 1.0);
  EXPECT_STREQ(buffer, "256.0 MB, 0.25, 1.000000");
  EXPECT_EQ(emb__snprintf(nullptr, 0, "%.3f", 1.5), 5);

  MessageCapture capture;
  emb_PrintMessage("Emberloom tip: %.1f MB", 12.5);
  EXPECT_TRUE(capture.Has("Emberloom tip: 12.5 MB"));

  // The caller's own locale is back afterwards.
  snprintf(buffer, sizeof buffer, "%.1f", 1.5);
  // Also shows that the comma locale was in force, so the decimal points above came from the
  // formatter.
  EXPECT_STREQ(buffer, "1,5");
}

TEST(Messages, CallbackReceivesTheTextAndItsUserPointer) {
  struct seen {
    std::string text;
    void *user = nullptr;
    int calls = 0;
  } record;
  emb_message_callback previous;
  void *previous_user;
  emb_GetMessageCallback(&previous, &previous_user);

  // A lambda without captures converts to the callback type, so it reaches record only through the
  // user pointer.
  emb_SetMessageCallback(
      [](const char *text, void *user) {
        auto *r = static_cast<seen *>(user);
        r->text = text;
        r->user = user;
        r->calls += 1;
      },
      &record);
  emb_PrintMessage("Emberloom error: %s %i.", "code", 7);
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(record.text, "Emberloom error: code 7.");
  EXPECT_EQ(record.user, &record);

  emb_message_callback current;
  void *user;
  emb_GetMessageCallback(&current, &user);
  EXPECT_EQ(user, &record);

  // A null callback puts the default back: standard output with a line feed.
  emb_SetMessageCallback(nullptr, &record);
  emb_GetMessageCallback(&current, &user);
  EXPECT_EQ(current, &emb__stdout_print);
  EXPECT_EQ(user, nullptr);
  testing::internal::CaptureStdout();
  emb_PrintMessage("Emberloom tip: %s", "to the console");
  // The line feed comes from the default printer: the callback above received its text without
  // one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Emberloom tip: to the console\n");

  // record is a local of this test, so a callback left installed would write through a dangling
  // pointer. The checks above are EXPECT, which do not return early, so this line is reached.
  emb_SetMessageCallback(previous, previous_user);
}

TEST(Messages, LongMessagesAreCutTo1023Characters) {
  MessageCapture capture;
  std::string long_text(2000, 'm');
  emb_PrintMessage("%s", long_text.c_str());
  std::vector<std::string> messages = capture.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], long_text.substr(0, 1023));

  capture.Clear();
  // The longest text that passes whole; the 2000 characters above arrive as one message of 1023,
  // with the rest dropped.
  std::string fits(1023, 'f');
  emb_PrintMessage("%s", fits.c_str());
  EXPECT_EQ(capture.Messages(), std::vector<std::string>{fits});
}

TEST(Messages, ConcurrentMessagesArriveWhole) {
  MessageCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) emb_PrintMessage("Emberloom tip: thread %d message %d", t, i);
    });
  for (std::thread &t : threads) t.join();
  std::vector<std::string> messages = capture.Messages();
  ASSERT_EQ(messages.size(), 8u * 200u);
  // Arrival order across threads is not fixed, so both sides are sorted, as strings: "message 10"
  // comes before "message 2". Equal vectors then rule out torn, lost and repeated messages.
  std::sort(messages.begin(), messages.end());
  std::vector<std::string> expected;
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 200; ++i)
      expected.push_back("Emberloom tip: thread " + std::to_string(t) + " message " + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(messages, expected);
}

TEST(Clock, MillisecondsAdvanceMonotonically) {
  int64_t first = emb__millisecs();
  int64_t previous = first;
  for (int i = 0; i < 1000; ++i) {
    int64_t now = emb__millisecs();
    // Two readings may fall in the same millisecond, so equality is allowed.
    ASSERT_GE(now, previous);
    previous = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  int64_t later = emb__millisecs();
  // Allows one millisecond below the 25 slept. The two bounds also check the unit: a nanosecond
  // count would reach 25000000, while a count of seconds would stay below 24.
  EXPECT_GE(later - first, 24);
  EXPECT_LT(later - first, 60000);
}

}  // namespace
