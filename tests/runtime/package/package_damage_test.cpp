// Damaged and foreign package files: each header check gives its flag, a cut-off
// inventory reads as empty, a damaged entry is skipped while the rest loads,
// an inventory cut inside a record keeps the records before it, and a name
// without its NUL is still the name.
#include "runtime/package/package_support.h"

#include <functional>

namespace {

using Damage = PackageTest;

constexpr uint32_t kUnreadable = embErrorCode_unable_to_read_file;
constexpr uint32_t kShort = embErrorCode_wrong_file_size;
constexpr uint32_t kNotAPackage = embErrorCode_invalid_format;
constexpr uint32_t kNoInventory = embErrorCode_no_inventory;
constexpr uint32_t kDamaged = embErrorCode_invalid_inventory;

std::string Good() { return PackageBuilder().Add("data.txt", "text").Add("img", "0123456789").Bytes(); }

TEST_F(Damage, HeaderChecksGiveTheirFlags) {
  std::string good = Good();
  std::string wrong_magic = good;
  wrong_magic[3] = '?';
  std::string far_inventory = good;
  far_inventory.replace(16, 8, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8));
  std::string past_end = PackageBuilder().Header(good.size() + 1) + good.substr(64);
  std::string wrong_inventory = good;
  wrong_inventory[64 + 14] = 'X';  // "INV!" -> "XNV!"
  const struct {
    const char *what;
    std::string bytes;
    uint32_t result;
  } cases[] = {
      {"empty", "", kUnreadable},
      {"one byte", "E", kShort},
      {"half a header", good.substr(0, 32), kShort},
      {"63 bytes", good.substr(0, 63), kShort},
      {"header magic", wrong_magic, kNotAPackage},
      {"a text file", std::string(100, 'a'), kNotAPackage},
      {"inventory far beyond the end", far_inventory, kNoInventory},
      {"inventory one past the end", past_end, kNoInventory},
      {"inventory magic", wrong_inventory, kDamaged},
  };
  PackageScratchFolder folder;
  for (const auto &c : cases) {
    uint32_t result = 0;
    emb_package *p = ReadBytes(c.bytes, &result);
    EXPECT_EQ(result, c.result) << c.what << " (memory)";
    EXPECT_EQ(p->entries.Count(), 0u) << c.what;
    std::string file = folder.File("case.emb");
    WriteFileBytes(file, c.bytes);
    emb_package *q = New("unchanged");
    EXPECT_EQ(emb__load_package_file(file.c_str(), q), c.result) << c.what << " (file)";
    EXPECT_EQ(q->loaded_size, c.bytes.size()) << c.what;
    EXPECT_STREQ(q->path.data, "unchanged") << "a refused file does not become the package's path";
  }
}

TEST_F(Damage, FilesThatCannotBeReadAreUnreadable) {
  PackageScratchFolder folder;
  emb_package *p = New();
  EXPECT_EQ(emb__load_package_file(folder.File("missing.emb").c_str(), p), kUnreadable);
  EXPECT_EQ(emb__load_package_file(folder.path().c_str(), p), kUnreadable) << "a folder";
  EXPECT_EQ(emb__load_package_file(nullptr, p), kUnreadable);
  EXPECT_EQ(emb__load_package_file("", p), kUnreadable);
  EXPECT_EQ(emb__load_package_stream(nullptr, p), kUnreadable);
  EXPECT_EQ(emb__load_package_file(folder.File("x").c_str(), nullptr), kUnreadable);

  // A failed read leaves nothing of an earlier one behind: the package does
  // not go on answering with the old file's entries.
  std::string file = folder.File("lib.emb");
  WriteFileBytes(file, Good());
  ASSERT_EQ(emb__load_package_file(file.c_str(), p), 0u);
  ASSERT_TRUE(emb__file_in_package(p, "data.txt"));
  unlink(file.c_str());
  EXPECT_EQ(emb__load_package_file(file.c_str(), p), kUnreadable);
  EXPECT_FALSE(emb__file_in_package(p, "data.txt"));
  EXPECT_EQ(p->loaded_size, 0u);
}

TEST_F(Damage, ACutOffInventoryReadsAsEmpty) {
  // Files that end at the inventory offset, or inside the inventory's magic or
  // count, keep the new package's "INV!" and count 0.
  PackageBuilder b;
  b.Add("data.txt", "text");
  std::string whole = b.Bytes();
  const size_t inventory = size_t(b.InventoryOffset());
  for (size_t cut : {inventory, inventory + 2, inventory + 4, inventory + 7}) {
    uint32_t result = 1;
    emb_package *p = ReadBytes(whole.substr(0, cut), &result);
    EXPECT_EQ(result, 0u) << "cut at " << cut;
    EXPECT_EQ(p->entries.Count(), 0u);
    EXPECT_EQ(p->entry_count, 0u);
    EXPECT_EQ(p->loaded_size, cut);
  }
  // A header alone, pointing at its own end, is an empty package too.
  uint32_t result = 1;
  ReadBytes(PackageBuilder().Header(64), &result);
  EXPECT_EQ(result, 0u);
}

TEST_F(Damage, ADamagedEntryIsSkippedAndTheRestReads) {
  // The damaged record sits between two sound ones: it is walked over, its
  // entry reads as absent, both neighbours load and the read reports 0x2
  // with the damaged entry's name.
  using Edit = std::function<void(PackageBuilder::Record *, uint64_t file_size)>;
  const struct {
    const char *what;
    Edit edit;
    std::string reported;
  } cases[] = {
      {"name length 0",
       [](PackageBuilder::Record *r, uint64_t) {
         r->name = "";
         r->with_nul = false;
         r->name_length = 0;
       },
       ""},
      {"name length 513",
       [](PackageBuilder::Record *r, uint64_t) {
         r->name = std::string(512, 'w');
         r->name_length = 513;
       },
       std::string(511, 'w')},
      {"512-byte name without a NUL",
       [](PackageBuilder::Record *r, uint64_t) {
         r->name = std::string(512, 'w');
         r->with_nul = false;
         r->name_length = 512;
       },
       std::string(511, 'w')},
      {"unprintable bytes in the name",
       [](PackageBuilder::Record *r, uint64_t) {
         r->name = "a\nb";
         r->name_length = 4;
         r->size = 1u << 20;
       },
       "a?b"},
      {"offset beyond the file", [](PackageBuilder::Record *r, uint64_t) { r->offset = 1u << 20; }, "img"},
      {"size beyond the file", [](PackageBuilder::Record *r, uint64_t) { r->size = 1u << 20; }, "img"},
      {"entry running past the end by one byte",
       [](PackageBuilder::Record *r, uint64_t file_size) { r->offset = file_size - r->size + 1; }, "img"},
      {"offset plus size wraps around",
       [](PackageBuilder::Record *r, uint64_t) {
         r->offset = 64;
         r->size = ~uint64_t(0) - 40;
       },
       "img"},
  };
  for (const auto &c : cases) {
    PackageBuilder b;
    b.Add("data.txt", "text").Add("img", "0123456789").Add("tail", "end");
    c.edit(&b.records[1], b.Bytes().size());
    uint32_t result = 0;
    emb_package *p = ReadBytes(b.Bytes(), &result);
    EXPECT_EQ(result, uint32_t(embErrorCode_data_could_not_be_loaded)) << c.what;
    EXPECT_EQ(p->entries.Count(), 2u) << c.what;
    EXPECT_EQ(EntryData(p, "data.txt"), "text") << c.what;
    EXPECT_EQ(EntryData(p, "tail"), "end") << c.what;
    EXPECT_EQ(EntryData(p, "img"), "<absent>") << c.what;
    EXPECT_EQ(p->damaged_entries, 1u) << c.what;
    EXPECT_EQ(std::string(p->first_damaged_name.c_str()), c.reported) << c.what;
  }

  // Several damaged records: every one is counted, the first is named, and
  // a later sound read forgets them.
  PackageBuilder b;
  b.Add("a", "1").Add("b", "2").Add("c", "3");
  b.records[0].size = 1u << 20;
  b.records[2].offset = 1u << 20;
  uint32_t result = 0;
  emb_package *p = ReadBytes(b.Bytes(), &result);
  EXPECT_EQ(result, uint32_t(embErrorCode_data_could_not_be_loaded));
  EXPECT_EQ(EntryData(p, "b"), "2");
  EXPECT_EQ(p->damaged_entries, 2u);
  EXPECT_STREQ(p->first_damaged_name.c_str(), "a");
  EXPECT_EQ(emb__load_package_stream(StreamOf(Good()), p), 0u);
  EXPECT_EQ(p->damaged_entries, 0u);
  EXPECT_STREQ(p->first_damaged_name.c_str(), "");
}

TEST_F(Damage, AnInventoryCutInsideARecordKeepsTheRecordsBeforeIt) {
  // The data ends inside a record (a name length running past the end reads
  // as the data ending there): the records before it stand, the read gives
  // 0 (only a wrong inventory magic is an invalid inventory), and the cut
  // record is counted and named as far as it was read, for the loaders'
  // report.
  const struct {
    const char *what;
    uint32_t record;
    uint32_t name_length;
    size_t cut;  // bytes cut off the end
    std::vector<std::string> kept;
    std::string reported;
  } cases[] = {
      {"first name length 4 GiB", 0, 0xFFFFFFFFu, 0, {}, "data.txt"},
      {"last name running past the end", 1, 30, 0, {"data.txt"}, "img"},
      {"cut inside the last offset", 1, 0, 3, {"data.txt"}, "img"},
      {"cut inside the last name", 1, 0, 18, {"data.txt"}, "im"},
      {"cut inside the last name length", 1, 0, 22, {"data.txt"}, ""},
  };
  for (const auto &c : cases) {
    PackageBuilder b;
    b.Add("data.txt", "text").Add("img", "0123456789");
    if (c.name_length) b.records[c.record].name_length = c.name_length;
    std::string bytes = b.Bytes();
    bytes.resize(bytes.size() - c.cut);
    uint32_t result = 1;
    emb_package *p = ReadBytes(bytes, &result);
    EXPECT_EQ(result, 0u) << c.what;
    EXPECT_EQ(p->entries.Count(), c.kept.size()) << c.what;
    for (const std::string &name : c.kept) EXPECT_NE(EntryData(p, name.c_str()), "<absent>") << c.what;
    EXPECT_EQ(EntryData(p, "img"), "<absent>") << c.what;
    EXPECT_EQ(p->damaged_entries, 1u) << c.what;
    EXPECT_EQ(std::string(p->first_damaged_name.c_str()), c.reported) << c.what;
  }
}

TEST_F(Damage, ANameWithoutItsNulIsStillTheName) {
  // The name bytes go into a zeroed field: a record whose name lacks its NUL
  // is the entry of that name, and it is written back with the NUL.
  PackageBuilder b;
  b.Add("data.txt", "text").Add("img", "0123456789");
  b.records[0].with_nul = false;
  b.records[0].name_length = 8;
  b.records[1].name = std::string("img\0junk", 8);
  b.records[1].with_nul = false;
  b.records[1].name_length = 8;
  uint32_t result = 1;
  emb_package *p = ReadBytes(b.Bytes(), &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(p->damaged_entries, 0u);
  EXPECT_EQ(EntryData(p, "data.txt"), "text");
  EXPECT_EQ(EntryData(p, "img"), "0123456789");
  EXPECT_EQ(Stored(p, "data.txt")->name.size, 9u);
  EXPECT_EQ(Stored(p, "img")->name.size, 9u) << "the stored bytes and the field's NUL";
  emb_stream *written = emb__save_package_stream(p);
  ASSERT_NE(written, nullptr);
  emb_package *again = ReadBytes(std::string(written->data, size_t(written->size)), &result);
  written->Destroy();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(EntryData(again, "data.txt"), "text");

  // 512 name bytes hold no room for the NUL: without one among them the
  // record is damaged; with one inside them the name ends there.
  PackageBuilder c;
  c.Add("data.txt", "text").Add("img", "0123456789");
  c.records[1].name = std::string(512, 'w');
  c.records[1].with_nul = false;
  c.records[1].name_length = 512;
  p = ReadBytes(c.Bytes(), &result);
  EXPECT_EQ(result, uint32_t(embErrorCode_data_could_not_be_loaded));
  EXPECT_EQ(p->entries.Count(), 1u);
  c.records[1].name = "inner" + std::string(1, '\0') + std::string(506, 'w');
  p = ReadBytes(c.Bytes(), &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(EntryData(p, "inner"), "0123456789");
}

TEST_F(Damage, ADamagedLaterRecordOfANameKeepsTheEarlierOne) {
  // Of two sound records with one name the later wins; a later record that
  // is damaged is skipped and reported, and the earlier, readable one stays.
  PackageBuilder b;
  b.Add("img", "first").Add("img", "second");
  uint32_t result = 1;
  emb_package *p = ReadBytes(b.Bytes(), &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(EntryData(p, "img"), "second");
  b.records[1].size = 1u << 20;
  p = ReadBytes(b.Bytes(), &result);
  EXPECT_EQ(result, uint32_t(embErrorCode_data_could_not_be_loaded));
  EXPECT_EQ(EntryData(p, "img"), "first");
  EXPECT_EQ(p->damaged_entries, 1u);
  EXPECT_STREQ(p->first_damaged_name.c_str(), "img");
}

TEST_F(Damage, ACountAboveTheRecordsEndsWithTheData) {
  for (uint32_t count : {3u, 4u, 0xFFFFFFFFu}) {
    PackageBuilder b;
    b.Add("data.txt", "text").Add("img", "0123456789");
    b.count_override = count;
    uint32_t result = 1;
    emb_package *p = ReadBytes(b.Bytes(), &result);
    EXPECT_EQ(result, 0u) << count;
    EXPECT_EQ(p->entry_count, count) << "the stored count is kept as read";
    EXPECT_EQ(p->entries.Count(), 2u) << count;
    EXPECT_EQ(EntryData(p, "img"), "0123456789");
    EXPECT_EQ(p->damaged_entries, 0u);
  }
}

TEST_F(Damage, InventoryEdgesThatAreStillSound) {
  // An entry that ends exactly at the end of the file, and a zero-size entry at
  // the very end, are inside the file.
  PackageBuilder b;
  b.Add("a", "12345").Add("tail", "");
  std::string bytes = b.Bytes();
  b.records[0].offset = bytes.size() - 5;
  b.records[1].offset = bytes.size();
  bytes = b.Bytes();
  uint32_t result = 1;
  emb_package *p = ReadBytes(bytes, &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(EntryData(p, "a"), bytes.substr(bytes.size() - 5));
  EXPECT_EQ(EntryData(p, "tail"), "");

  // A NUL inside a name ends the key; the stored name keeps its bytes.
  PackageBuilder c;
  c.Add("key", "v");
  c.records[0].name = std::string("key\0junk", 8);
  c.records[0].name_length = 9;
  p = ReadBytes(c.Bytes(), &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(EntryData(p, "key"), "v");
  EXPECT_EQ(Stored(p, "key")->name.size, 9u);

  // Trailing bytes after the inventory are ignored.
  p = ReadBytes(Good() + "trailing", &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(EntryData(p, "img"), "0123456789");
}

TEST_F(Damage, EveryTruncationOfAGoodPackageIsHandled) {
  // Every prefix reads without fault: header prefixes are short, prefixes
  // inside the data point the inventory past the end, and a prefix that cuts
  // the inventory (inside a record or between records) keeps the records
  // before the cut; entries never come from beyond the end.
  std::string good = Good();
  const uint64_t inventory = 64 + 4 + 10;
  const uint64_t first_record_end = inventory + 8 + 4 + 9 + 16;
  for (size_t n = 0; n <= good.size(); ++n) {
    uint32_t result = 0;
    emb_package *p = ReadBytes(good.substr(0, n), &result);
    uint32_t expected = n == 0 ? kUnreadable : n < 64 ? kShort : n < inventory ? kNoInventory : 0u;
    EXPECT_EQ(result, expected) << "prefix of " << n << " bytes";
    EXPECT_EQ(p->entries.Count(), n == good.size() ? 2u : n >= first_record_end ? 1u : 0u) << n;
    const bool cut_inside_a_record = n > inventory + 8 && n != first_record_end && n < good.size();
    EXPECT_EQ(p->damaged_entries, cut_inside_a_record ? 1u : 0u) << n;
    Free(p);
  }
}

}  // namespace
