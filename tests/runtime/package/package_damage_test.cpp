// Damaged and foreign package files: each header check gives its flag, a cut-off
// inventory reads as empty, and a damaged inventory is refused as a whole
// before anything in it is trusted.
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

TEST_F(Damage, DamagedInventoryRecordsAreRefused) {
  using Edit = std::function<void(PackageBuilder *)>;
  const struct {
    const char *what;
    Edit edit;
  } cases[] = {
      {"name length 0", [](PackageBuilder *b) { b->records[1].name_length = 0; }},
      {"name length 513", [](PackageBuilder *b) { b->records[1].name_length = 513; }},
      {"name length 4 GiB", [](PackageBuilder *b) { b->records[0].name_length = 0xFFFFFFFFu; }},
      {"name without its NUL",
       [](PackageBuilder *b) {
         b->records[1].with_nul = false;
         b->records[1].name_length = uint32_t(b->records[1].name.size());
       }},
      {"512-byte name without a NUL",
       [](PackageBuilder *b) {
         b->records[1].name = std::string(512, 'w');
         b->records[1].with_nul = false;
         b->records[1].name_length = 512;
       }},
      {"count one above the records", [](PackageBuilder *b) { b->count_override = 3; }},
      {"count of 4 billion", [](PackageBuilder *b) { b->count_override = 0xFFFFFFFFu; }},
      {"offset beyond the file", [](PackageBuilder *b) { b->records[0].offset = 1u << 20; }},
      {"size beyond the file", [](PackageBuilder *b) { b->records[1].size = 1u << 20; }},
      {"entry running into the end by one byte",
       [](PackageBuilder *b) {
         uint64_t file_size = b->Bytes().size();
         b->records[1].offset = file_size - b->records[1].size + 1;
       }},
      {"offset plus size wraps around", [](PackageBuilder *b) {
         b->records[1].offset = 64;
         b->records[1].size = ~uint64_t(0) - 40;
       }},
  };
  for (const auto &c : cases) {
    PackageBuilder b;
    b.Add("data.txt", "text").Add("img", "0123456789");
    c.edit(&b);
    std::string bytes = b.Bytes();
    uint32_t result = 0;
    emb_package *p = ReadBytes(bytes, &result);
    EXPECT_EQ(result, kDamaged) << c.what;
    EXPECT_EQ(p->entries.Count(), 0u) << c.what << ": no entry of a damaged inventory stays";
    EXPECT_EQ(emb__get_package_entry(p, "data.txt"), nullptr) << c.what;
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
  // inside the data point the inventory past the end, prefixes inside the
  // inventory records are refused, and entries never come from beyond the end.
  std::string good = Good();
  const uint64_t inventory = 64 + 4 + 10;
  for (size_t n = 0; n <= good.size(); ++n) {
    uint32_t result = 0;
    emb_package *p = ReadBytes(good.substr(0, n), &result);
    uint32_t expected = n == 0 ? kUnreadable
                        : n < 64 ? kShort
                        : n < inventory ? kNoInventory
                        : n < inventory + 8 ? 0u
                        : n < good.size() ? kDamaged
                        : 0u;
    EXPECT_EQ(result, expected) << "prefix of " << n << " bytes";
    EXPECT_EQ(p->entries.Count(), n == good.size() ? 2u : 0u);
    Free(p);
  }
}

}  // namespace
