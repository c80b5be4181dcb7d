/*
 * Exercises emb_stream, a growable byte buffer that holds either NUL-terminated text or raw bytes.
 * For text, size counts the NUL, and the next append starts on top of it. GetLine and Read advance
 * position, and growth through Set or Resize puts it back to 0. A growth that fails must leave
 * data, size, capacity and position as they were, which the tests provoke with huge sizes or by
 * refusing new pools. The fixture's stream is freed before the runtime context is torn down.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emberloom.h"
#include "runtime/text/runtime_memory.h"
#include "text/text_internal.h"

namespace {

// Needs a stream that holds at least its NUL. The returned text leaves that byte out, so a size of
// 7 gives the six characters of "hello\n".
std::string Text(const emb_stream &s) {
  EXPECT_GT(s.size, 0);
  EXPECT_EQ(s.data[s.size - 1], 0) << "text streams stay NUL-terminated";
  return std::string(s.data, static_cast<size_t>(s.size - 1));
}

// Keeps an empty line apart from no line at all: an empty line has a non-null start equal to its
// end.
std::string Line(const emb_stream_line &l) { return l.start ? std::string(l.start, l.end) : "<none>"; }

struct StreamTest : RuntimeMemoryTest {
  emb_stream s{};
  // The storage goes back before the base class ends the test. Freeing a stream that is already
  // empty does nothing, so tests may free s themselves.
  void TearDown() override {
    emb__free_stream_buffer(&s);
    RuntimeMemoryTest::TearDown();
  }
};

TEST_F(StreamTest, AppendLineWritesTextLineFeedAndNul) {
  ASSERT_NE(s.AppendLine("%s", "hello"), nullptr);
  EXPECT_EQ(s.size, 5 + 2);
  EXPECT_EQ(Text(s), "hello\n");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.data) % 16, 0u);

  s.AppendLine("n=%d", 12);
  // The second line starts on the first one's NUL, at index 6; otherwise a NUL would be left in
  // the middle of the text.
  EXPECT_EQ(Text(s), "hello\nn=12\n");
  EXPECT_LT(static_cast<uint64_t>(s.size), s.capacity + 1);
}

TEST_F(StreamTest, AppendLineWithAnEmptyFormat) {
  // An empty stream without storage and an empty format: the line still needs
  // room for its line feed and NUL.
  ASSERT_NE(s.AppendLine("%s", ""), nullptr);
  EXPECT_EQ(Text(s), "\n");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
  // GCC warns about an empty format literal, which is the very input under test here, so the
  // warning is off for this call.
  ASSERT_NE(s.AppendLine(""), nullptr);
#pragma GCC diagnostic pop
  EXPECT_EQ(Text(s), "\n\n");

  // A stream whose storage is exactly full.
  emb_stream t{};
  // Set("") stores just the NUL, so size and capacity are both 1. The next line needs two bytes
  // and must grow the storage first.
  ASSERT_TRUE(t.Set(""));
  EXPECT_EQ(t.capacity, 1u);
  ASSERT_NE(t.AppendLine("%s", ""), nullptr);
  EXPECT_EQ(Text(t), "\n");
  emb__free_stream_buffer(&t);
}

TEST_F(StreamTest, LinesRoundTrip) {
  s.AppendLine("a");
  s.AppendLine("b");
  EXPECT_EQ(Text(s), "a\nb\n");
  EXPECT_EQ(Line(s.GetLine()), "a");
  EXPECT_EQ(Line(s.GetLine()), "b");
  // The NUL after the last line feed doesn't count as one more, empty line.
  emb_stream_line end = s.GetLine();
  EXPECT_EQ(end.start, nullptr);
  EXPECT_EQ(end.end, nullptr);
  EXPECT_EQ(end.length, 0);
}

TEST_F(StreamTest, GetLineCases) {
  // A carriage return is dropped before a line feed or at the end of the data, but stays in the
  // middle of a line. The data may end in a NUL or without one, and a lone NUL holds no line.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {std::string("x\r\ny"), {"x", "y"}},
      {std::string("x\r\ny\0", 5), {"x", "y"}},
      {std::string("\n\nz\n\0", 5), {"", "", "z"}},
      {std::string("only\r"), {"only"}},
      {std::string("\r\n"), {""}},
      {std::string("a\rb\n"), {"a\rb"}},
      {std::string("\0", 1), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    emb_stream t{};
    ASSERT_TRUE(t.Assign(c.bytes.data(), c.bytes.size()));
    for (const std::string &want : c.lines) {
      emb_stream_line l = t.GetLine();
      ASSERT_NE(l.start, nullptr);
      EXPECT_EQ(Line(l), want);
      // The length leaves out the line ending.
      EXPECT_EQ(l.length, static_cast<int32_t>(want.size()));
    }
    EXPECT_EQ(t.GetLine().start, nullptr);
    emb__free_stream_buffer(&t);
  }
  emb_stream empty{};
  EXPECT_EQ(empty.GetLine().start, nullptr);
}

TEST_F(StreamTest, AppendfThenAppendLineMakeOneLine) {
  // Appendf returns the characters added without the NUL and writes no line feed, so the next
  // AppendLine completes the same line.
  EXPECT_EQ(s.Appendf("%s=", "key"), 4);
  EXPECT_EQ(Text(s), "key=");
  s.AppendLine("%.2f", 1.5);
  EXPECT_EQ(Text(s), "key=1.50\n");
  EXPECT_EQ(s.Appendf("%s", ""), 0);
  EXPECT_EQ(Text(s), "key=1.50\n");
}

// Appendv takes a va_list, so this wrapper makes one from ordinary arguments.
int AppendVia(emb_stream *s, const char *format, ...) {
  va_list a;
  va_start(a, format);
  int r = s->Appendv(format, a);
  va_end(a);
  return r;
}

TEST_F(StreamTest, ManyAppendsGrowAndKeepEverything) {
  std::string want;
  for (int i = 0; i < 3000; ++i) {
    if (i % 3 == 0) {
      ASSERT_NE(s.AppendLine("line %d", i), nullptr);
      want += "line " + std::to_string(i) + "\n";
    } else {
      // The two extra characters are the brackets: "[10]" returns 4.
      ASSERT_EQ(AppendVia(&s, "[%d]", i), static_cast<int>(std::to_string(i).size() + 2));
      want += "[" + std::to_string(i) + "]";
    }
  }
  EXPECT_EQ(Text(s), want);
  EXPECT_GE(s.capacity, static_cast<uint64_t>(s.size));
}

TEST_F(StreamTest, AppendingAtTheCapacityBoundary) {
  // Texts that just fit, just do not fit, and far exceed the spare storage:
  // the stream always holds exactly what was appended and stays terminated.
  ASSERT_TRUE(s.Reserve(16));
  // The stream now has size 1 in 16 bytes. Lengths 0 to 4 bring it to 13, and length 5 with its
  // line feed needs 19, the first growth. Later lengths meet the edge of the storage at varying
  // distances.
  ASSERT_TRUE(s.Set(""));
  std::string want;
  for (int length = 0; length < 70; ++length) {
    std::string chunk(static_cast<size_t>(length), static_cast<char>('a' + length % 26));
    if (length % 2) {
      ASSERT_NE(s.AppendLine("%s", chunk.c_str()), nullptr);
      want += chunk + "\n";
    } else {
      ASSERT_EQ(s.Appendf("%s", chunk.c_str()), length);
      want += chunk;
    }
    ASSERT_EQ(Text(s), want);
    ASSERT_LT(static_cast<uint64_t>(s.size), s.capacity + 1);
  }
}

TEST_F(StreamTest, AppendOnBytesWithoutNul) {
  // A failed or empty append leaves raw bytes exactly as they were.
  const char bytes[] = {'r', 'a', 'w'};
  // The last byte is 'w', not a NUL, so an append that adds nothing must not put a terminator over
  // it.
  ASSERT_TRUE(s.Assign(bytes, 3));
  EXPECT_EQ(s.Appendf("%s", ""), 0);
  EXPECT_EQ(memcmp(s.data, "raw", 3), 0);
  refuse_new_pools = true;
  // Larger than the whole first pool, so with new pools refused the text can't be stored.
  std::string big(kFirstPool + 4096, 'g');
  EXPECT_EQ(s.Appendf("%s", big.c_str()), -1);
  EXPECT_EQ(s.size, 3);
  EXPECT_EQ(memcmp(s.data, "raw", 3), 0);
}

TEST_F(StreamTest, SetReplacesTheContents) {
  s.AppendLine("a long first line of text");
  s.GetLine();
  // After the GetLine above, position is past the first line, which makes a reset visible below.
  uint64_t capacity = s.capacity;
  ASSERT_TRUE(s.Set("short"));
  EXPECT_EQ(Text(s), "short");
  EXPECT_EQ(s.capacity, capacity);  // no growth needed
  EXPECT_NE(s.position, 0u);  // and the position is the caller's

  std::string longer(200, 'p');
  ASSERT_TRUE(s.Set(longer.c_str()));
  EXPECT_EQ(Text(s), longer);
  EXPECT_EQ(s.position, 0u);  // growth resets it
  // Null is taken as empty text: only the NUL remains.
  ASSERT_TRUE(s.Set(nullptr));
  EXPECT_EQ(s.size, 1);
}

TEST_F(StreamTest, ReadTakesBytesFromThePosition) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(s.Assign(bytes, sizeof bytes));
  unsigned char out[8] = {};
  ASSERT_TRUE(s.Read(out, 3));
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(s.position, 3u);
  memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(s.Read(out, 5));  // only 4 remain: nothing copied
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(s.position, 3u);
  EXPECT_TRUE(s.Read(out, 4));
  EXPECT_EQ(out[3], 7);
  // Reading nothing succeeds even at the end of the data.
  EXPECT_TRUE(s.Read(out, 0));
  EXPECT_FALSE(s.Read(out, 1));
  // With position at 7, adding UINT64_MAX would wrap to 6 and pass a plain check against the size
  // of 7.
  EXPECT_FALSE(s.Read(out, UINT64_MAX));  // no wrap-around in the bounds check
}

TEST_F(StreamTest, ReserveAndResize) {
  s.Set("abc");
  ASSERT_TRUE(s.Reserve(100));
  EXPECT_EQ(s.capacity, 100u);
  EXPECT_EQ(Text(s), "abc");
  // Bytes 0 to 3 hold "abc" and its NUL, so the zeroed part is checked from 4 on.
  for (int i = 4; i < 100; ++i) ASSERT_EQ(s.data[i], 0);  // new storage is zeroed
  ASSERT_TRUE(s.Reserve(10));  // never shrinks
  EXPECT_EQ(s.capacity, 100u);

  s.position = 2;
  ASSERT_TRUE(s.Resize(50));
  EXPECT_EQ(s.size, 50);
  EXPECT_EQ(s.position, 2u);  // no growth: position kept
  // 300 is beyond the capacity of 100, so this call grows the storage and resets position, unlike
  // the one before.
  ASSERT_TRUE(s.Resize(300));
  EXPECT_EQ(s.position, 0u);
  EXPECT_EQ(s.size, 300);
  // Four bytes are compared so that the NUL is covered too.
  EXPECT_EQ(memcmp(s.data, "abc", 4), 0);
}

TEST_F(StreamTest, FailedGrowthLeavesTheStreamUnchanged) {
  s.AppendLine("keep me");
  char *data = s.data;
  uint64_t capacity = s.capacity;
  int64_t size = s.size;
  s.position = 3;

  // 2^60 bytes is more than any pool can supply, so both calls fail before anything is changed.
  EXPECT_FALSE(s.Reserve(UINT64_C(1) << 60));
  EXPECT_FALSE(s.Resize(UINT64_C(1) << 60));
  EXPECT_EQ(s.data, data);
  EXPECT_EQ(s.capacity, capacity);
  EXPECT_EQ(s.size, size);
  EXPECT_EQ(s.position, 3u);
  EXPECT_EQ(Text(s), "keep me\n");

  // Formatted growth that the pools cannot hold: nothing is written anywhere.
  refuse_new_pools = true;
  std::string big(kFirstPool + 4096, 'g');
  EXPECT_EQ(s.AppendLine("%s", big.c_str()), nullptr);
  EXPECT_EQ(s.Appendf("%s", big.c_str()), -1);
  EXPECT_FALSE(s.Set(big.c_str()));
  EXPECT_EQ(s.data, data);
  EXPECT_EQ(s.capacity, capacity);
  EXPECT_EQ(s.size, size);
  EXPECT_EQ(Text(s), "keep me\n");

  // An empty stream whose first storage cannot be had stays empty.
  emb_stream t{};
  EXPECT_FALSE(t.Resize(UINT64_C(1) << 60));
  EXPECT_EQ(t.AppendLine("%s", big.c_str()), nullptr);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.size, 0);
  EXPECT_EQ(t.capacity, 0u);

  // Small appends still succeed from the pool that is there.
  refuse_new_pools = false;
  EXPECT_NE(s.AppendLine("more"), nullptr);
  EXPECT_EQ(Text(s), "keep me\nmore\n");
}

TEST_F(StreamTest, AssignCopiesExactlyAndKeepsOldDataOnFailure) {
  s.Set("old");
  const char bytes[] = {'a', 0, 'b'};
  ASSERT_TRUE(s.Assign(bytes, 3));
  EXPECT_EQ(s.size, 3);
  // "old" and its NUL needed at least 4 bytes, so a capacity of 3 shows that Assign takes storage
  // of the exact size instead of reusing what was there.
  EXPECT_EQ(s.capacity, 3u);
  EXPECT_EQ(memcmp(s.data, bytes, 3), 0);
  char *data = s.data;
  // The source has only three bytes, so the call must fail before it reads from it.
  EXPECT_FALSE(s.Assign(bytes, UINT64_C(1) << 60));
  EXPECT_EQ(s.data, data);
  EXPECT_EQ(s.size, 3);
  EXPECT_EQ(memcmp(s.data, bytes, 3), 0);
  // Assigning zero bytes succeeds and gives the storage up, leaving data null.
  ASSERT_TRUE(s.Assign(nullptr, 0));
  EXPECT_EQ(s.size, 0);
  EXPECT_EQ(s.data, nullptr);
}

TEST_F(StreamTest, TopLevelStreamsAreTaggedAndDestroyed) {
  emb_stream *t = emb__create_stream();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tag, (2u << 16) | 0x71F8u);
  EXPECT_EQ(t->size, 0);
  EXPECT_EQ(t->data, nullptr);
  t->AppendLine("x");
  EXPECT_NE(t->Destroy(), 0);  // the leak check at the end sees both blocks gone

  // A stream embedded in a record only loses its storage.
  struct Holder {
    int before;
    emb_stream stream;
    int after;
  } h{};
  h.stream.AppendLine("y");
  // The record is on the stack, so Destroy may release only the stream's buffer and not the stream
  // itself.
  h.stream.Destroy();
  EXPECT_EQ(h.stream.data, nullptr);
  EXPECT_EQ(h.stream.size, 0);
  EXPECT_EQ(h.stream.capacity, 0u);
}

TEST_F(StreamTest, EndingTheRuntimeDestroysLeftoverStreams) {
  emb_stream *left = emb__create_stream();
  ASSERT_NE(left, nullptr);
  left->AppendLine("never destroyed by its owner");
  // Ending the runtime frees the stream and its text, so left must not be used from here on. The
  // leftover is reported as a count of streams, not as a memory leak.
  Restart();
  bool reported = false;
  for (const std::string &m : Messages()) {
    EXPECT_EQ(m.find("memory leak"), std::string::npos) << m;
    if (m.find("stream: 1") != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported);
}

TEST_F(StreamTest, FreeBuffer) {
  emb__free_stream_buffer(&s);  // nothing to free
  s.AppendLine("abc");
  // A non-zero position makes the reset to 0 below visible.
  s.position = 2;
  emb__free_stream_buffer(&s);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.size, 0);
  EXPECT_EQ(s.capacity, 0u);
  EXPECT_EQ(s.position, 0u);
  // The empty stream is usable again.
  s.AppendLine("again");
  EXPECT_EQ(Text(s), "again\n");
  emb__free_stream_buffer(&s);
}

}  // namespace
