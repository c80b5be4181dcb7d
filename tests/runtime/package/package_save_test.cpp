// Saving packages to files: a save either replaces the old file with the whole
// new package or fails and leaves the old file exactly as it was.
#include "runtime/package/package_support.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>

namespace {

class Save : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    ASSERT_FALSE(folder_.path().empty());
    path_ = folder_.File("library.emb");
    old_bytes_ = PackageBuilder().Add("data.txt", "old library").Bytes();
    WriteFileBytes(path_, old_bytes_);
  }

  void ExpectOldFileUntouched() {
    EXPECT_EQ(ReadFileBytes(path_), old_bytes_);
    EXPECT_EQ(folder_.Tree(), std::vector<std::string>{"library.emb"}) << "no file is left beside it";
  }

  // A package of `entries` entries of `bytes` bytes each, to be saved at path_.
  emb_package *Big(int entries, size_t bytes) {
    emb_package *p = New(path_);
    for (int i = 0; i < entries; ++i) Add(p, "entry " + std::to_string(i), std::string(bytes, char('a' + i % 26)));
    return p;
  }

  PackageScratchFolder folder_;
  std::string path_;
  std::string old_bytes_;
};

TEST_F(Save, ASaveReplacesTheOldFileWhole) {
  emb_package *p = Big(3, 100);
  ASSERT_TRUE(emb__save_package_file(p));
  emb_stream *s = Keep(emb__save_package_stream(p));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadFileBytes(path_), StreamBytes(s));
  EXPECT_EQ(folder_.Tree(), std::vector<std::string>{"library.emb"});

  // Saving a shorter package over a longer one leaves no old bytes behind.
  emb_package *small = New(path_);
  Add(small, "x", "y");
  ASSERT_TRUE(emb__save_package_file(small));
  EXPECT_EQ(ReadFileBytes(path_), PackageBuilder().Add("x", "y").Bytes());
}

TEST_F(Save, SavingAPackageReadFromAFileKeepsEveryEntry) {
  // Entries never asked for are loaded before the old file is replaced, so the
  // package saved over its own file loses none of their bytes.
  std::string bytes = PackageBuilder().Add("data.txt", "text").Add("img", std::string(5000, 'i')).Add("z", "").Bytes();
  WriteFileBytes(path_, bytes);
  emb_package *p = New();
  ASSERT_EQ(emb__load_package_file(path_.c_str(), p), 0u);
  EXPECT_EQ(EntryData(p, "data.txt"), "text");
  ASSERT_TRUE(emb__save_package_file(p));
  EXPECT_EQ(ReadFileBytes(path_), bytes);
  // A later read of an entry still finds it (all are loaded by now).
  EXPECT_EQ(EntryData(p, "img"), std::string(5000, 'i'));
}

TEST_F(Save, AnEntryThatCannotBeLoadedFailsTheSave) {
  // A package in file form whose bytes and file are gone cannot give its
  // entries: the save must fail instead of writing them empty.
  std::string source = folder_.File("source.emb");
  WriteFileBytes(source, PackageBuilder().Add("data.txt", "text").Add("img", "pixels").Bytes());
  emb_package *p = New();
  ASSERT_EQ(emb__load_package_file(source.c_str(), p), 0u);
  EXPECT_EQ(EntryData(p, "data.txt"), "text");
  emb__free_stream_buffer(p->memory);
  unlink(source.c_str());
  ASSERT_TRUE(p->path.Set(path_.c_str()));
  EXPECT_FALSE(emb__save_package_file(p));
  EXPECT_EQ(emb__save_package_stream(p), nullptr);
  ExpectOldFileUntouched();
}

// Saves with files limited to `bytes` and exits: 0 when the save reported the
// failed write, 1 when it claimed success, 2 for any other failure.
[[noreturn]] void SaveWithFileSizeLimit(emb_package *package, rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  bool saved = emb__save_package_file(package);
  std::_Exit(saved ? 1 : errno == EFBIG ? 0 : 2);
}

TEST_F(Save, AFullDiskIsReportedAndTheOldFileSurvives) {
  // A file-size limit makes writes fail as on a full disk; it is set in a
  // child process so that the other tests are not affected. Both a failure in
  // the buffered small writes and one in a large entry's write are covered.
  emb_package *many_small = Big(200, 100);
  EXPECT_EXIT(SaveWithFileSizeLimit(many_small, 4096), testing::ExitedWithCode(0), "");
  ExpectOldFileUntouched();
  emb_package *one_large = Big(1, 100000);
  EXPECT_EXIT(SaveWithFileSizeLimit(one_large, 50000), testing::ExitedWithCode(0), "");
  ExpectOldFileUntouched();
  // Past the data, in the inventory.
  emb_package *late = Big(1, 4000);
  for (int i = 0; i < 300; ++i) Add(late, "name number " + std::to_string(i) + std::string(200, 'n'), "");
  EXPECT_EXIT(SaveWithFileSizeLimit(late, 4096 + 16384), testing::ExitedWithCode(0), "");
  ExpectOldFileUntouched();
}

TEST_F(Save, SavesThatCannotBeMadeAreRefused) {
  emb_package *p = Big(1, 10);

  p->header.magic = 0;
  EXPECT_FALSE(emb__save_package_file(p));
  EXPECT_EQ(emb__save_package_stream(p), nullptr);
  p->header.magic = EMB_PACKAGE_MAGIC;
  p->inventory_magic = 0x12345678;
  EXPECT_FALSE(emb__save_package_file(p));
  EXPECT_EQ(emb__save_package_stream(p), nullptr);
  p->inventory_magic = EMB_PACKAGE_INVENTORY_MAGIC;
  ExpectOldFileUntouched();

  ASSERT_TRUE(p->path.Set(""));
  errno = 0;
  EXPECT_FALSE(emb__save_package_file(p));
  EXPECT_EQ(errno, EINVAL);

  // The target is a folder, or lies in a folder that does not exist.
  ASSERT_TRUE(p->path.Set(folder_.path().c_str()));
  EXPECT_FALSE(emb__save_package_file(p));
  EXPECT_EQ(errno, EISDIR);
  ASSERT_TRUE(p->path.Set(folder_.File("no/such/folder.emb").c_str()));
  EXPECT_FALSE(emb__save_package_file(p));
  EXPECT_EQ(errno, ENOENT);

  // A read-only file is not replaced.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  ASSERT_TRUE(p->path.Set(path_.c_str()));
  EXPECT_FALSE(emb__save_package_file(p));
  EXPECT_EQ(errno, EACCES);
  ExpectOldFileUntouched();

  EXPECT_FALSE(emb__save_package_file(nullptr));
  EXPECT_EQ(emb__save_package_stream(nullptr), nullptr);
}

TEST_F(Save, TheReplacedFileKeepsItsPermissionsAndALinkIsReplaced) {
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  const std::string old_bytes = ReadFileBytes(path_);
  emb_package *p = Big(2, 10);
  ASSERT_TRUE(emb__save_package_file(p));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A link under the name is replaced by the package; the file it pointed at
  // is never written.
  WriteFileBytes(path_, old_bytes);
  std::string link = folder_.File("link.emb");
  ASSERT_EQ(symlink("library.emb", link.c_str()), 0);
  ASSERT_TRUE(p->path.Set(link.c_str()));
  ASSERT_TRUE(emb__save_package_file(p));
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced";
  EXPECT_EQ(ReadFileBytes(path_), old_bytes);
  emb_package *q = New();
  ASSERT_EQ(emb__load_package_file(link.c_str(), q), 0u);
  EXPECT_EQ(EntryData(q, "entry 1"), std::string(10, 'b'));
}

}  // namespace
