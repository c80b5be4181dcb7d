/*
 * Exercises the runtime's file helpers against a real file system: folders, renames, whole-file
 * replacement and reads into an emb_stream, then the making of file names. Tests that touch the
 * disk use FilesTest, which pairs a scratch folder with the runtime's memory pools. The rename
 * helper takes its move and sleep as functions and the replace helper takes a writer, so scripted
 * versions can force errors without a real fault. The scripted moves share global counters that
 * have to be reset before each case. Failures are checked twice over: by the error number, and by
 * what is left in the file, folder or stream.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emberloom.h"
#include "files/files_internal.h"
#include "runtime/text/runtime_memory.h"
#include "support/fifo_guard.h"
#include "support/message_capture.h"
#include "support/scratch_folder.h"
#include "text/text_internal.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh temporary folder.
struct FilesTest : RuntimeMemoryTest {
  // GoogleTest builds a new fixture object for each test, so each one gets its own folder.
  ScratchFolder scratch{"emb_files"};
  std::string root;
  void SetUp() override {
    RuntimeMemoryTest::SetUp();
    // With an empty root, Path("a") would become "/a", and the tests would create and remove files
    // at the top of the file system.
    ASSERT_FALSE(scratch.path().empty());
    root = scratch.path();
  }
  std::string Path(const std::string &relative) const { return root + "/" + relative; }
  void Write(const std::string &relative, const std::string &bytes) const { WriteFileBytes(Path(relative), bytes); }
  std::string Contents(const std::string &relative) const { return ReadFileBytes(Path(relative)); }
};

TEST_F(FilesTest, CreateFolderMakesEveryLevel) {
  ASSERT_TRUE(emb__create_folder(Path("a/b/c").c_str()));
  EXPECT_TRUE(fs::is_directory(Path("a")));
  EXPECT_TRUE(fs::is_directory(Path("a/b")));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  EXPECT_TRUE(emb__create_folder(Path("a/b/c").c_str()));  // already there
  EXPECT_TRUE(emb__create_folder(Path("a/b/d/").c_str()));  // trailing separator
  EXPECT_TRUE(fs::is_directory(Path("a/b/d")));
  EXPECT_TRUE(emb__create_folder(Path("x//y").c_str()));
  EXPECT_TRUE(fs::is_directory(Path("x/y")));
}

// On Linux a backslash is an ordinary character in a name, so a plain mkdir would make a single
// folder with backslashes in it; the helper has to split there itself.
TEST_F(FilesTest, CreateFolderTakesBackslashesAsSeparators) {
  std::string path = root + "\\win\\style";
  ASSERT_TRUE(emb__create_folder(path.c_str()));
  EXPECT_TRUE(fs::is_directory(Path("win/style")));
}

TEST_F(FilesTest, CreateFolderRefusals) {
  Write("file", "x");
  EXPECT_FALSE(emb__create_folder(Path("file").c_str()));
  // A regular file in the middle of the path cannot hold a folder, so the level below it fails as
  // well.
  EXPECT_FALSE(emb__create_folder(Path("file/below").c_str()));
  EXPECT_FALSE(emb__create_folder(""));
  EXPECT_FALSE(emb__create_folder(nullptr));

  // A path too long for the folder routines is refused whole: no level of it
  // is created, and it is never cut into a different path.
  std::string longest = Path("deep");
  while (longest.size() < 511) longest += "/" + std::string(std::min<size_t>(100, 510 - longest.size()), 'd');
  // The last piece is shortened to land exactly here: from a length s above 410 the loop adds one
  // slash and 510 - s letters, which gives 511. Pieces of at most 100 letters also stay below the
  // file system's limit for a single name.
  ASSERT_EQ(longest.size(), 511u);
  EXPECT_TRUE(emb__create_folder(longest.c_str()));
  EXPECT_TRUE(fs::is_directory(longest));
  std::string too_long = Path("long/") + std::string(600, 'l');
  EXPECT_FALSE(emb__create_folder(too_long.c_str()));
  // The first level alone would have been short enough to create, so its absence shows that the
  // length is checked before any folder is made.
  EXPECT_FALSE(fs::exists(Path("long")));
}

TEST_F(FilesTest, FolderIsEmpty) {
  EXPECT_TRUE(emb__folder_is_empty(root.c_str()));
  // A folder that does not exist counts as empty.
  EXPECT_TRUE(emb__folder_is_empty(Path("missing").c_str()));
  // A name with a leading dot is an entry like any other, and so is the subfolder below; only "."
  // and ".." may be passed over.
  Write(".hidden", "");
  EXPECT_FALSE(emb__folder_is_empty(root.c_str()));
  fs::remove(Path(".hidden"));
  fs::create_directory(Path("sub"));
  EXPECT_FALSE(emb__folder_is_empty(root.c_str()));
  EXPECT_TRUE(emb__folder_is_empty(Path("sub").c_str()));
}

TEST_F(FilesTest, ExistsDirectoryAndRemove) {
  Write("f.txt", "abc");
  fs::create_directory(Path("d"));
  // The link's target does not exist. The path still counts as existing, since the link itself is
  // there, but not as a directory.
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  struct Case {
    std::string path;
    bool exists, directory;
  } cases[] = {{Path("f.txt"), true, false},
               {Path("d"), true, true},
               {Path("none"), false, false},
               {Path("dangling"), true, false},
               {root, true, true}};
  for (const Case &c : cases) {
    EXPECT_EQ(emb__path_exists(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(emb__path_is_directory(c.path.c_str()), c.directory) << c.path;
  }
  EXPECT_TRUE(emb__remove_file(Path("f.txt").c_str()));
  EXPECT_FALSE(fs::exists(Path("f.txt")));
  EXPECT_FALSE(emb__remove_file(Path("f.txt").c_str()));
  EXPECT_FALSE(emb__remove_file(Path("d").c_str()));  // folders are not files
  EXPECT_TRUE(fs::is_directory(Path("d")));
}

TEST_F(FilesTest, RenameMovesAndReplaces) {
  Write("new", "new bytes");
  Write("old", "old bytes");
  ASSERT_TRUE(emb__rename_file(Path("new").c_str(), Path("old").c_str()));
  EXPECT_FALSE(fs::exists(Path("new")));
  EXPECT_EQ(Contents("old"), "new bytes");
  ASSERT_TRUE(emb__rename_file(Path("old").c_str(), Path("moved").c_str()));
  EXPECT_EQ(Contents("moved"), "new bytes");

  // Cleared so that the ENOENT checked below can only come from this call.
  errno = 0;
  EXPECT_FALSE(emb__rename_file(Path("missing").c_str(), Path("moved").c_str()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Contents("moved"), "new bytes");
}

// A plain rename needs write permission on the folder, not on the file it replaces, so it would
// succeed here. The refusal has to come from the helper's own look at the target.
TEST_F(FilesTest, RenameOntoReadOnlyFileFailsAtOnce) {
  Write("src", "replacement");
  Write("locked", "protected");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0444), 0);
  // The lambdas below capture nothing, so they can reach the list only if it is static. It then
  // outlives the test body, hence the clear.
  static std::vector<uint32_t> sleeps;
  sleeps.clear();
  errno = 0;
  EXPECT_FALSE(emb__rename_file_with(
      Path("src").c_str(), Path("locked").c_str(),
      [](const char *a, const char *b) { return rename(a, b) == 0 ? 0 : errno; },
      [](uint32_t ms) { sleeps.push_back(ms); }));
  EXPECT_EQ(errno, EACCES);
  // Waiting does not change permissions, so a refused target must not go through the retry delays.
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(Contents("locked"), "protected");
  EXPECT_EQ(Contents("src"), "replacement");
}

// Scripted moves: the first `busy` tries fail with EBUSY.
int busy_left;
int moves;
std::vector<uint32_t> slept;
// A move returns 0 or an error number, not -1 with errno set. The counter is decremented after the
// comparison: with busy_left at 2 the calls return EBUSY, EBUSY, 0.
int ScriptedMove(const char *, const char *) {
  ++moves;
  return busy_left-- > 0 ? EBUSY : 0;
}
// Models a target on another file system, which a rename can never reach however often it is
// tried.
int CrossDeviceMove(const char *, const char *) {
  ++moves;
  return EXDEV;
}
void RecordSleep(uint32_t ms) { slept.push_back(ms); }

TEST_F(FilesTest, RenameRetriesWhileTheTargetIsBusy) {
  Write("a", "1");
  const std::string a = Path("a"), b = Path("b");
  struct Case {
    int busy;
    bool succeeds;
    int tries;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {0, true, 1, {}},
      {2, true, 3, {10, 20}},
      {19, true, 20, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190}},
      {100, false, 20, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200}},
  };
  // The delay grows by 10 ms per try. With 2 busy tries the moves are try, 10 ms, try, 20 ms, try.
  // The limit is 20 tries: 19 failures still succeed on the last one, while the endless case gives
  // up after 20 tries and 20 sleeps, which would add up to 2100 ms if RecordSleep really slept.
  for (const Case &c : cases) {
    busy_left = c.busy;
    moves = 0;
    slept.clear();
    errno = 0;
    EXPECT_EQ(emb__rename_file_with(a.c_str(), b.c_str(), ScriptedMove, RecordSleep), c.succeeds) << c.busy;
    EXPECT_EQ(moves, c.tries) << c.busy;
    EXPECT_EQ(slept, c.sleeps) << c.busy;
    if (!c.succeeds) {
      EXPECT_EQ(errno, EBUSY);
    }
  }
  // Errors that waiting cannot cure fail at once.
  moves = 0;
  slept.clear();
  EXPECT_FALSE(emb__rename_file_with(a.c_str(), b.c_str(), CrossDeviceMove, RecordSleep));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(moves, 1);
  EXPECT_TRUE(slept.empty());
}

// Writers for emb__replace_file: the text given as context, or a failure.
int WriteText(int fd, const void *context) {
  const std::string &text = *static_cast<const std::string *>(context);
  // The size is cast to the signed type so that a result of -1 compares as different. A short
  // write counts as a failure too.
  return write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : EIO;
}
// Leaves real bytes behind before reporting a full disk, so a helper that wrote straight into the
// target would be caught with a damaged file.
int WriteHalfThenFail(int fd, const void *context) {
  const std::string &text = *static_cast<const std::string *>(context);
  if (write(fd, text.data(), text.size() / 2) < 0) return errno;
  return ENOSPC;
}

TEST_F(FilesTest, ReplaceFileSwapsInTheWholeNewFile) {
  const std::string text = "every byte of the new file";
  ASSERT_TRUE(emb__replace_file(Path("made").c_str(), WriteText, &text));
  EXPECT_EQ(Contents("made"), text);

  // The new file keeps the permissions of the file it replaces.
  Write("old", "old bytes");
  ASSERT_EQ(chmod(Path("old").c_str(), 0640), 0);
  ASSERT_TRUE(emb__replace_file(Path("old").c_str(), WriteText, &text));
  EXPECT_EQ(Contents("old"), text);
  struct stat st;
  ASSERT_EQ(stat(Path("old").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, here 0640 as set before the
  // replacement.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> entries = scratch.Entries();
  std::sort(entries.begin(), entries.end());
  // Sorted because a folder lists its entries in no fixed order. Finding just these two names also
  // shows that no temporary file stayed behind.
  EXPECT_EQ(entries, (std::vector<std::string>{"made", "old"}));
}

TEST_F(FilesTest, ReplaceFileReplacesALinkAndNeverWritesItsTarget) {
  // A link under the name, to a file, to a read-only file, to a file that is
  // not there, to a folder and to /dev/null: each link is replaced by the
  // saved file, and what it pointed to is left as it was.
  const std::string text = "the saved file";
  Write("target", "someone else's file");
  Write("locked", "read-only");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0444), 0);
  fs::create_directory(Path("folder"));
  const struct {
    const char *link;
    std::string points_at;
  } cases[] = {{"to_file", Path("target")},   {"relative", "target"},        {"to_locked", Path("locked")},
               {"dangling", Path("missing")}, {"to_folder", Path("folder")}, {"to_device", "/dev/null"}};
  MessageCapture messages;
  // Following the link would do something different in each case: overwrite another file, fail on
  // a read-only one, create the missing one, fail on the folder, or lose the bytes in the device.
  for (const auto &c : cases) {
    const std::string link = Path(c.link);
    ASSERT_EQ(symlink(c.points_at.c_str(), link.c_str()), 0) << c.link;
    // Starts as the opposite of the expected value, so the call has to write it; the last check of
    // this test does the same with true.
    bool replaced = false;
    ASSERT_TRUE(emb__replace_file(link.c_str(), WriteText, &text, &replaced)) << c.link << ": " << strerror(errno);
    EXPECT_TRUE(replaced) << c.link;
    EXPECT_FALSE(fs::is_symlink(link)) << c.link;
    EXPECT_EQ(Contents(c.link), text) << c.link;
  }
  EXPECT_EQ(Contents("target"), "someone else's file");
  EXPECT_EQ(Contents("locked"), "read-only");
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_TRUE(fs::is_empty(Path("folder")));
  EXPECT_TRUE(messages.Messages().empty()) << "the caller that asks reports the link itself";

  // Without the flag the runtime reports the link once, in a tip; a regular
  // file replaced is no news.
  ASSERT_EQ(symlink("target", Path("told").c_str()), 0);
  ASSERT_TRUE(emb__replace_file(Path("told").c_str(), WriteText, &text));
  // By now the name is a regular file, because the first call replaced the link, so two calls give
  // a single message.
  ASSERT_TRUE(emb__replace_file(Path("told").c_str(), WriteText, &text));
  EXPECT_EQ(messages.Messages(),
            std::vector<std::string>{"Emberloom tip: \"" + Path("told") +
                                     "\" was a symbolic link. The save replaced the link and left what it pointed to "
                                     "as it was."});
  EXPECT_EQ(Contents("target"), "someone else's file");
  bool replaced = true;
  ASSERT_TRUE(emb__replace_file(Path("told").c_str(), WriteText, &text, &replaced));
  EXPECT_FALSE(replaced);
}

TEST_F(FilesTest, ReplaceFileFailuresKeepTheOldFile) {
  const std::string text = "replacement bytes";
  Write("old", "old bytes");
  errno = 0;
  // The writer's own error number reaches the caller through errno, and the half-written bytes
  // never appear under the real name.
  EXPECT_FALSE(emb__replace_file(Path("old").c_str(), WriteHalfThenFail, &text));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(Contents("old"), "old bytes");

  Write("locked", "protected");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0444), 0);
  errno = 0;
  // The same rule as for renames: a read-only file is protected even though the folder would allow
  // swapping it out.
  EXPECT_FALSE(emb__replace_file(Path("locked").c_str(), WriteText, &text));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(Contents("locked"), "protected");

  ASSERT_TRUE(emb__create_folder(Path("folder").c_str()));
  errno = 0;
  EXPECT_FALSE(emb__replace_file(Path("folder").c_str(), WriteText, &text));
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  // Unlike emb__create_folder, replacing a file does not create missing parent folders.
  EXPECT_FALSE(emb__replace_file(Path("missing/file").c_str(), WriteText, &text));
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(emb__replace_file("", WriteText, &text));
  EXPECT_EQ(errno, EINVAL);

  // No temporary file is left behind by any of them.
  std::vector<std::string> entries = scratch.Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"folder", "locked", "old"}));
}

TEST_F(FilesTest, OpenFile) {
  FILE *f = emb__open_file(Path("out.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fwrite("xyz", 1, 3, f), 3u);
  // Close-on-exec keeps the descriptor from leaking into programs that the process starts.
  EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
  // The three bytes may still sit in the stdio buffer; closing writes them out before the file is
  // read back by its path.
  fclose(f);
  EXPECT_EQ(Contents("out.bin"), "xyz");
  EXPECT_EQ(emb__open_file(Path("missing/x").c_str(), "rb"), nullptr);
  EXPECT_EQ(emb__open_file(nullptr, "rb"), nullptr);
}

TEST_F(FilesTest, ReadEntireFile) {
  // The length is given because the text contains a NUL, at which the plain constructor would
  // stop. The NUL and the CR LF pair must come back unchanged.
  const std::string bytes("bin\0ary\r\ndata", 13);
  Write("f", bytes);
  emb_stream s{};
  ASSERT_EQ(emb__read_entire_file(Path("f").c_str(), &s, false), 0);
  EXPECT_EQ(s.size, 13);
  EXPECT_EQ(std::string(s.data, 13), bytes);
  EXPECT_EQ(s.position, 0u);

  // Reading again into the used stream starts from the beginning, with the
  // terminating NUL counted.
  s.GetLine();
  ASSERT_EQ(emb__read_entire_file(Path("f").c_str(), &s, true), 0);
  EXPECT_EQ(s.size, 14);
  EXPECT_EQ(s.data[13], 0);
  EXPECT_EQ(s.position, 0u);

  Write("empty", "");
  ASSERT_EQ(emb__read_entire_file(Path("empty").c_str(), &s, false), 0);
  EXPECT_EQ(s.size, 0);
  // With the terminator asked for, even an empty file gives one byte, so the data can be used as a
  // C string.
  ASSERT_EQ(emb__read_entire_file(Path("empty").c_str(), &s, true), 0);
  EXPECT_EQ(s.size, 1);
  EXPECT_EQ(s.data[0], 0);

  Write("lines.txt", "a\nb\n");
  ASSERT_EQ(emb__read_entire_file(Path("lines.txt").c_str(), &s, true), 0);
  emb_stream_line l = s.GetLine();
  // The end pointer stops before the line break, so the range holds just "a".
  EXPECT_EQ(std::string(l.start, l.end), "a");
  emb__free_stream_buffer(&s);
}

TEST_F(FilesTest, ReadEntireFileFailuresAreErrors) {
  fs::create_directory(Path("dir"));
  struct Case {
    std::string path;
    int error;
  } cases[] = {{Path("missing"), ENOENT}, {Path("dir"), EISDIR}};
  for (const Case &c : cases) {
    emb_stream s{};
    // Earlier contents in the stream make sure that a failure really empties it; a fresh stream
    // would have size 0 anyway.
    s.Set("stale contents");
    EXPECT_EQ(emb__read_entire_file(c.path.c_str(), &s, true), c.error) << c.path;
    EXPECT_EQ(s.size, 0) << "a failed read leaves no stale bytes behind";
    emb__free_stream_buffer(&s);
  }
}

TEST_F(FilesTest, ReadEntireFileWithoutMemory) {
  Write("f", std::string(100, 'm'));
  emb_stream s{};
  ExhaustPools();
  // The error is returned directly, and the stream holds no buffer afterwards. Once the pools are
  // released, the same stream works again: 100 bytes plus the terminator make 101.
  EXPECT_EQ(emb__read_entire_file(Path("f").c_str(), &s, true), ENOMEM);
  EXPECT_EQ(s.size, 0);
  EXPECT_EQ(s.data, nullptr);
  ReleasePools();
  EXPECT_EQ(emb__read_entire_file(Path("f").c_str(), &s, true), 0);
  EXPECT_EQ(s.size, 101);
  emb__free_stream_buffer(&s);
}

TEST_F(FilesTest, ReadEntireFileRefusesFilesOf2GiBOrMore) {
  // Sparse files: nothing of them is written or read.
  struct Case {
    off_t length;
    // 2^31 is the first length that a signed 32-bit size cannot hold. 2^32 + 5 would turn into 5
    // if cut to 32 bits, so it catches a length that is narrowed before it is checked. The off_t
    // cast keeps the shift itself from overflowing an int.
    int error;
  } cases[] = {{off_t(1) << 31, EFBIG}, {(off_t(1) << 32) + 5, EFBIG}};
  for (const Case &c : cases) {
    std::string path = Path("huge");
    Write("huge", "");
    ASSERT_EQ(truncate(path.c_str(), c.length), 0);
    emb_stream s{};
    EXPECT_EQ(emb__read_entire_file(path.c_str(), &s, false), c.error);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.data, nullptr);
  }
}

TEST_F(FilesTest, ReadEntireFileSeekFailureAndShortReadAreErrors) {
  // A pipe is no regular file; sysfs files report a length that the read
  // does not deliver.
  emb_stream s{};
  // The skip further down returns from the middle of the test, so the buffer is freed by a
  // destructor instead of a last statement.
  struct Free {
    emb_stream *s;
    ~Free() { emb__free_stream_buffer(s); }
  } free_at_end{&s};
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // Data is waiting in the pipe, so a read would succeed; the refusal is about the kind of file,
  // not about missing bytes.
  ASSERT_EQ(write(pipe_ends[1], "abc", 3), 3);
  // An anonymous pipe has no path of its own, but Linux makes each open descriptor reachable under
  // /proc/self/fd.
  std::string pipe_path = "/proc/self/fd/" + std::to_string(pipe_ends[0]);
  s.Set("stale");
  EXPECT_EQ(emb__read_entire_file(pipe_path.c_str(), &s, true), emb__not_a_regular_file);
  EXPECT_EQ(s.size, 0);
  close(pipe_ends[0]);
  close(pipe_ends[1]);

  const char *sysfs = "/sys/devices/system/cpu/online";
  struct stat st;
  // Such entries usually report a whole page as their length and deliver a few bytes. A system
  // without that padding cannot produce the short read, so the rest is skipped there.
  if (stat(sysfs, &st) != 0 || st.st_size < 64) GTEST_SKIP() << "no sysfs file with a padded length";
  s.Set("stale");
  EXPECT_EQ(emb__read_entire_file(sysfs, &s, false), EIO);
  EXPECT_EQ(s.size, 0);
}

TEST_F(FilesTest, ReadsTakeOnlyRegularFilesAndNeverWait) {
  // A FIFO (nobody writes it: an open that waits would never return), a link
  // to one, a character device and a link to it, a socket-like /proc entry:
  // each is refused at once, with the stream emptied.
  ASSERT_TRUE(MakeFifo(Path("fifo")));
  ASSERT_EQ(symlink(Path("fifo").c_str(), Path("fifo_link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("zero_link").c_str()), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {{Path("fifo"), emb__not_a_regular_file},
               {Path("fifo_link"), emb__not_a_regular_file},
               {"/dev/zero", emb__not_a_regular_file},
               {Path("zero_link"), emb__not_a_regular_file},
               {"/dev/null", emb__not_a_regular_file}};
  for (const auto &c : cases) {
    emb_stream s{};
    s.Set("stale");
    int error = 0;
    // Run under a time limit, because opening a FIFO for reading normally blocks until a writer
    // appears, and a regression would otherwise hang the whole test program.
    EXPECT_TRUE(ReturnsWithin(10, Path("fifo"), [&] { error = emb__read_entire_file(c.path.c_str(), &s, true); }))
        << c.path << " blocked the read";
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(s.size, 0) << c.path;
    emb__free_stream_buffer(&s);
    // -2 is neither a descriptor nor the failure value, so a call that never finished cannot pass
    // for a proper refusal.
    int fd = -2, open_error = 0;
    EXPECT_TRUE(ReturnsWithin(10, Path("fifo"), [&] {
      fd = emb__open_regular_file(c.path.c_str(), 0);
      // Copied at once inside the lambda: errno is kept per thread, and later calls may overwrite
      // it.
      open_error = errno;
    }));
    EXPECT_EQ(fd, -1) << c.path;
    EXPECT_EQ(open_error, c.error) << c.path;
  }

  // A regular file opens in blocking mode, close-on-exec.
  Write("plain", "plain bytes");
  const int fd = emb__open_regular_file(Path("plain").c_str(), 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
}

TEST_F(FilesTest, ReadsWithoutFollowingAndWithALimit) {
  Write("file", "0123456789");
  ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
  emb_stream s{};
  // Links are followed unless the read says otherwise.
  ASSERT_EQ(emb__read_regular_file(Path("link").c_str(), &s, false, 100, 0), 0);
  EXPECT_EQ(std::string(s.data, size_t(s.size)), "0123456789");
  // ELOOP is also what open reports when O_NOFOLLOW meets a symbolic link as the last part of the
  // path.
  EXPECT_EQ(emb__read_regular_file(Path("link").c_str(), &s, false, 100, emb_open_no_follow), ELOOP);
  EXPECT_EQ(s.size, 0);
  // The limit counts the file's bytes and not the terminator: 10 bytes pass a limit of 10 although
  // the stream ends up with 11.
  ASSERT_EQ(emb__read_regular_file(Path("file").c_str(), &s, true, 10, emb_open_no_follow), 0);
  EXPECT_EQ(s.size, 11);
  // One byte over the limit is refused before anything is allocated.
  EXPECT_EQ(emb__read_regular_file(Path("file").c_str(), &s, true, 9, 0), EFBIG);
  EXPECT_EQ(s.data, nullptr);

  // Relative to a folder: the name is looked up in that folder.
  const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const int fd = emb__open_regular_file_at(folder, "file", emb_open_no_follow);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(emb__read_open_file(fd, &s, false, 100), 0);
  EXPECT_EQ(std::string(s.data, size_t(s.size)), "0123456789");
  // Reading from an open descriptor leaves it open, so closing it stays with the caller.
  close(fd);
  EXPECT_EQ(emb__open_regular_file_at(folder, "link", emb_open_no_follow), -1);
  EXPECT_EQ(errno, ELOOP);
  close(folder);
  emb__free_stream_buffer(&s);
}

// The split is at the last dot, unless that is the first character: ".config" has no extension,
// while "..x" splits at its second dot into "." and ".x". The dot belongs to the extension, even
// when nothing follows it.
TEST(SplitExtension, Cases) {
  struct Case {
    const char *name, *stem, *extension;
  } cases[] = {
      {".config", ".config", ""},     {"a.b.c", "a.b", ".c"}, {"fire.png", "fire", ".png"}, {"noext", "noext", ""},
      {"trailing.", "trailing", "."}, {"", "", ""},           {"..x", ".", ".x"},
  };
  for (const Case &c : cases) {
    emb_str256 stem, extension;
    // Filled with a visible letter so that a missing terminator shows up as trailing q's in the
    // comparison.
    memset(&stem, 'q', sizeof stem);
    memset(&extension, 'q', sizeof extension);
    emb__split_extension(c.name, &stem, &extension);
    EXPECT_STREQ(stem.data, c.stem) << c.name;
    EXPECT_EQ(stem.size, strlen(c.stem) + 1) << c.name;
    EXPECT_STREQ(extension.data, c.extension) << c.name;
    EXPECT_EQ(extension.size, strlen(c.extension) + 1) << c.name;
  }
}

// Forbidden and control characters each become one underscore, and trailing dots and spaces are
// dropped. A device name is recognised in any letter case by the part before the first dot, so
// "Lpt9.tar.gz" gets a prefix and "com10" does not. "nul." shows both rules at work and ends as
// "_nul". If nothing is left, the name becomes "unnamed".
TEST(SanitizeFileName, Cases) {
  struct Case {
    std::string text, result;
  } cases[] = {
      {"aux.txt", "_aux.txt"},
      {"con", "_con"},
      {"console", "console"},
      {"a:b?", "a_b_"},
      {"name. . ..", "name"},
      {"COM1.emb", "_COM1.emb"},
      {"com10", "com10"},
      {"Lpt9.tar.gz", "_Lpt9.tar.gz"},
      {"nul.", "_nul"},
      {"", "unnamed"},
      {" . ", "unnamed"},
      {"<>:\"/\\|?*", "_________"},
      {"tab\there\x7f\x01", "tab_here__"},
      {"Feu d'\xC3\xA9t\xC3\xA9", "Feu d'\xC3\xA9t\xC3\xA9"},
      {" leading space", " leading space"},
  };
  for (const Case &c : cases) {
    emb_str256 out;
    emb__sanitize_file_name(c.text.c_str(), &out);
    EXPECT_EQ(std::string(out.data), c.result) << c.text;
    EXPECT_EQ(out.size, c.result.size() + 1) << c.text;
  }
  emb_str256 out;
  emb__sanitize_file_name(nullptr, &out);
  EXPECT_STREQ(out.data, "unnamed");
  EXPECT_EQ(out.size, 8u);
}

TEST(SanitizeFileName, KeepsAtMost250Bytes) {
  emb_str256 out;
  emb__sanitize_file_name(std::string(300, 'x').c_str(), &out);
  EXPECT_EQ(std::string(out.data), std::string(250, 'x'));

  // Spaces and dots at the cut are dropped as trailing ones.
  std::string dotted = std::string(245, 'x') + "  ..." + std::string(50, 'y');
  emb__sanitize_file_name(dotted.c_str(), &out);
  // 245 letters, two spaces and three dots make exactly 250, so the cut falls right after the
  // dots. They are trailing now, although they were not in the full text.
  EXPECT_EQ(std::string(out.data), std::string(245, 'x'));

  // A cut inside a two-byte character drops its first byte too.
  std::string accents = std::string(249, 'x') + "\xC3\xA9" + "tail";
  emb__sanitize_file_name(accents.c_str(), &out);
  // The character's first byte is number 250 and its second would be 251. Keeping only the first
  // would leave invalid UTF-8, so the result has 249 bytes.
  EXPECT_EQ(std::string(out.data), std::string(249, 'x'));
  std::string fits = std::string(248, 'x') + "\xC3\xA9" + "tail";
  emb__sanitize_file_name(fits.c_str(), &out);
  // Here the character takes bytes 249 and 250 and fits whole.
  EXPECT_EQ(std::string(out.data), std::string(248, 'x') + "\xC3\xA9");

  // The device-name prefix still fits: 1 + 250 characters.
  std::string device = "con." + std::string(296, 'e');
  emb__sanitize_file_name(device.c_str(), &out);
  // The prefix is added on top of the 250 kept characters, and the size counts the terminator: 1 +
  // 250 + 1.
  EXPECT_EQ(out.size, 252u);
  EXPECT_EQ(out.data[0], '_');
}

struct UniqueNames : RuntimeMemoryTest {
  // Filled by the calls themselves: each name made is added, so later calls in the same test
  // collide with earlier ones.
  emb_vector<emb_str256> used = {};
  void TearDown() override {
    // Freed before the base class tears down the runtime memory that the list was allocated from.
    used.free();
    RuntimeMemoryTest::TearDown();
  }
  std::string Make(const char *base, const char *extension, uint32_t hash, bool with_hash) {
    emb_str256 b, result;
    b.Set(base);
    // EXPECT instead of ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(emb__make_unique_file_name(&b, extension, hash, with_hash, &used, &result));
    EXPECT_EQ(result.size, strlen(result.data) + 1);
    return result.data;
  }
};

TEST_F(UniqueNames, CollisionsTakeTheHashThenACounter) {
  EXPECT_EQ(Make("fire", ".png", 0x1a2b, false), "fire.png");
  EXPECT_EQ(Make("fire", ".png", 0x1a2b, false), "fire_00001a2b.png");
  EXPECT_EQ(Make("fire", ".png", 0x1a2b, false), "fire_00001a2b_1.png");
  EXPECT_EQ(Make("fire", ".png", 0x1a2b, false), "fire_00001a2b_2.png");
  // "Fire.PNG" collides with "fire.png", its hashed form with the second name, and counters 1 and
  // 2 with the next two, so 3 is the first free one. The spelling asked for is kept in the result.
  EXPECT_EQ(Make("Fire", ".PNG", 0x1a2b, false), "Fire_00001a2b_3.PNG");  // case-insensitive
  EXPECT_EQ(used.size, 5u);
  EXPECT_EQ(emb__count_name_matches(&used, "FIRE.png"), 1u);
  EXPECT_EQ(emb__count_name_matches(&used, "smoke.png"), 0u);
}

TEST_F(UniqueNames, HashFlagAndEmptyList) {
  // With the flag the hash is part of the name from the start, so the first collision goes
  // straight to the counter. The plain name stays free for the call without the flag.
  EXPECT_EQ(Make("smoke", ".ktx2", 0xdeadbeef, true), "smoke_deadbeef.ktx2");
  EXPECT_EQ(Make("smoke", ".ktx2", 0xdeadbeef, true), "smoke_deadbeef_1.ktx2");
  EXPECT_EQ(Make("smoke", ".ktx2", 0xdeadbeef, false), "smoke.ktx2");
  emb_str256 base, result;
  base.Set("plain");
  // Without a list there is nothing to collide with and nowhere to record the name, so the base
  // comes back unchanged.
  ASSERT_TRUE(emb__make_unique_file_name(&base, "", 1, false, nullptr, &result));
  EXPECT_STREQ(result.data, "plain");
}

TEST_F(UniqueNames, FailedListGrowthIsReported) {
  emb_str256 base, result;
  base.Set("fire");
  ExhaustPools();
  EXPECT_FALSE(emb__make_unique_file_name(&base, ".png", 7, false, &used, &result));
  // The name is already worked out when recording it fails. The caller gets false because a later
  // call could hand out the same name again.
  EXPECT_STREQ(result.data, "fire.png");
  EXPECT_EQ(used.size, 0u);
}

TEST_F(UniqueNames, LongBasesKeepTheirSuffixes) {
  // A base that fills the string would push every suffix past the capacity
  // and make every candidate the same name.
  std::string base(255, 'b');
  std::vector<std::string> names;
  // Without shortening the base, the second call would already have no room for its hash.
  for (int i = 0; i < 6; ++i) names.push_back(Make(base.c_str(), ".png", 0x42, false));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_LE(names[i].size(), 255u);
    EXPECT_EQ(names[i].substr(names[i].size() - 4), ".png");
    for (size_t j = 0; j < i; ++j) EXPECT_NE(names[i], names[j]);
  }
  // The third name is the first with a counter. Its suffix takes 15 characters, so at most 240 of
  // the 255 base letters can remain.
  EXPECT_NE(names[2].find("_00000042_1.png"), std::string::npos);
}

}  // namespace
