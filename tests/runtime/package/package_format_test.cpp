// Package format: the bytes the writers produce, reading them back from files
// and from memory, lazy entry reads, replacing entries and names that are only
// keys.
#include "runtime/package/package_support.h"

#include <xxhash.h>

#include "files/files_internal.h"

#include <cerrno>
#include <map>

namespace {

using Format = PackageTest;

TEST_F(Format, AnEmptyPackageIsItsHeaderAndAnEmptyInventory) {
  PackageScratchFolder folder;
  emb_package *p = New(folder.File("empty.emb"));
  EXPECT_TRUE(emb__has_object_tag(p, emb_object_package));
  EXPECT_EQ(p->header.magic, EMB_PACKAGE_MAGIC);
  EXPECT_EQ(p->inventory_magic, EMB_PACKAGE_INVENTORY_MAGIC);
  EXPECT_TRUE(emb__has_object_tag(p->memory, emb_object_stream));
  EXPECT_EQ(std::string(p->path.data), folder.File("empty.emb"));

  emb_stream *s = Keep(emb__save_package_stream(p));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(emb__has_object_tag(s, emb_object_stream));
  std::string expected = PackageBuilder().Bytes();
  ASSERT_EQ(expected.size(), 72u);
  EXPECT_EQ(StreamBytes(s), expected);
  EXPECT_EQ(s->position, 72u);
  EXPECT_EQ(s->capacity, 72u);
  EXPECT_EQ(std::string(s->data, 4), "EMB!");
  EXPECT_EQ(GetU32(StreamBytes(s), 4), 7u);
  EXPECT_EQ(GetU64(StreamBytes(s), 16), 64u);
  EXPECT_EQ(std::string(s->data + 64, 4), "INV!");
  EXPECT_EQ(GetU32(StreamBytes(s), 68), 0u);

  ASSERT_TRUE(emb__save_package_file(p));
  EXPECT_EQ(ReadFileBytes(folder.File("empty.emb")), expected);
}

TEST_F(Format, EntriesAreWrittenInInsertionOrderBehindTheHeader) {
  PackageScratchFolder folder;
  emb_package *p = New(folder.File("lib.emb"));
  p->header.library_version = 11;
  p->header.caller_value = 48;
  std::string binary("\0\x01\xFF\0zz", 6);
  Add(p, "data.txt", "library_version=11\n");
  Add(p, "stats.struct", binary);
  Add(p, "empty", "");
  Add(p, "shapes/flare.png", "PNG!");

  PackageBuilder expected;
  expected.library_version = 11;
  expected.caller_value = 48;
  expected.Add("data.txt", "library_version=11\n")
      .Add("stats.struct", binary)
      .Add("empty", "")
      .Add("shapes/flare.png", "PNG!");

  emb_stream *s = Keep(emb__save_package_stream(p));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamBytes(s), expected.Bytes());
  EXPECT_EQ(s->position, uint64_t(s->size));
  ASSERT_TRUE(emb__save_package_file(p));
  EXPECT_EQ(ReadFileBytes(folder.File("lib.emb")), expected.Bytes());

  // The writers laid the package out: offsets, sizes, inventory offset, count.
  EXPECT_EQ(p->header.inventory_offset, expected.InventoryOffset());
  EXPECT_EQ(p->entry_count, 4u);
  EXPECT_EQ(Stored(p, "stats.struct")->offset, 64u + 19u);
  EXPECT_EQ(Stored(p, "stats.struct")->size, 6u);
  EXPECT_EQ(emb__package_written_size(p), expected.Bytes().size());
}

TEST_F(Format, PackagesReadBackFromFilesAndFromMemory) {
  PackageScratchFolder folder;
  std::string long_name(511, 'n');
  std::map<std::string, std::string> contents = {
      {"data.txt", "line one\nline two\n"},       {"zero", ""},
      {"nul bytes", std::string("\0\0\0a\0", 5)}, {long_name, std::string(3000, 'q')},
      {"", "the empty name is a name too"},
  };
  emb_package *written = New(folder.File("round.emb"));
  written->header.library_version = 3;
  written->header.caller_value = 0x1122334455667788ull;
  written->header.reserved_tail[31] = 0x5A;  // unknown header values survive
  for (const auto &[name, bytes] : contents) Add(written, name, bytes);
  ASSERT_TRUE(emb__save_package_file(written));
  emb_stream *saved = Keep(emb__save_package_stream(written));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(StreamBytes(saved), ReadFileBytes(folder.File("round.emb")));
  // A 511-character name is stored with its NUL: name length 512.
  EXPECT_EQ(Stored(written, long_name)->name.size, 512u);

  emb_package *from_file = New();
  ASSERT_EQ(emb__load_package_file(folder.File("round.emb").c_str(), from_file), 0u);
  EXPECT_EQ(std::string(from_file->path.data), folder.File("round.emb"));
  EXPECT_EQ(from_file->flags & embPackageFlag_in_memory, 0u);
  emb_package *from_memory = New("kept path");
  ASSERT_EQ(emb__load_package_stream(saved, from_memory), 0u);
  EXPECT_EQ(std::string(from_memory->path.data), "kept path");
  EXPECT_NE(from_memory->flags & embPackageFlag_in_memory, 0u);

  for (emb_package *p : {from_file, from_memory}) {
    EXPECT_EQ(p->loaded_size, uint64_t(saved->size));
    EXPECT_EQ(p->entry_count, contents.size());
    EXPECT_EQ(p->entries.Count(), contents.size());
    EXPECT_EQ(p->header.library_version, 3u);
    EXPECT_EQ(p->header.caller_value, 0x1122334455667788ull);
    EXPECT_EQ(p->header.reserved_tail[31], 0x5A);
    for (const auto &[name, bytes] : contents) {
      EXPECT_TRUE(emb__file_in_package(p, name.c_str())) << name;
      // Keys are the XXH64 (seed 0) of the name's characters.
      EXPECT_TRUE(p->entries.Contains(XXH64(name.data(), name.size(), 0))) << name;
      emb_package_entry *e = emb__get_package_entry(p, name.c_str());
      ASSERT_NE(e, nullptr) << name;
      EXPECT_EQ(StreamBytes(&e->data), bytes) << name;
      EXPECT_EQ(e->data.data ? e->data.data[e->size] : 0, 0) << "a zero byte follows the data";
      EXPECT_EQ(std::string(e->name.data), name);
    }
    EXPECT_FALSE(emb__file_in_package(p, "missing"));
    EXPECT_EQ(emb__get_package_entry(p, "missing"), nullptr);
  }

  // The bytes may also be put into the package's own memory stream first.
  emb_package *own = New();
  ASSERT_TRUE(own->memory->Assign(saved->data, uint64_t(saved->size)));
  ASSERT_EQ(emb__load_package_stream(own->memory, own), 0u);
  EXPECT_EQ(EntryData(own, "data.txt"), contents["data.txt"]);

  // A package read from memory, written again after its entries are loaded,
  // gives the same bytes; and so does one whose entries were never asked for.
  emb_stream *again = Keep(emb__save_package_stream(from_memory));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(StreamBytes(again), StreamBytes(saved));
  emb_package *untouched = New();
  ASSERT_EQ(emb__load_package_stream(saved, untouched), 0u);
  emb_stream *unloaded_copy = Keep(emb__save_package_stream(untouched));
  ASSERT_NE(unloaded_copy, nullptr);
  EXPECT_EQ(StreamBytes(unloaded_copy), StreamBytes(saved));
}

TEST_F(Format, EntriesAreReadOnlyWhenAskedFor) {
  PackageScratchFolder folder;
  std::string file = folder.File("lazy.emb");
  WriteFileBytes(file, PackageBuilder().Add("a", "alpha").Add("b", "bravo").Add("z", "").Bytes());

  emb_package *p = New();
  ASSERT_EQ(emb__load_package_file(file.c_str(), p), 0u);
  for (const char *name : {"a", "b"}) {
    emb_package_entry *e = Stored(p, name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, 5u);
    EXPECT_EQ(e->data.size, 0) << name << " is not read with the inventory";
  }
  EXPECT_TRUE(emb__file_in_package(p, "a"));
  EXPECT_EQ(Stored(p, "a")->data.size, 0) << "asking whether an entry exists reads nothing";
  EXPECT_EQ(EntryData(p, "a"), "alpha");
  EXPECT_EQ(Stored(p, "b")->data.size, 0) << "only the entry asked for is read";
  // A zero-size entry counts as loaded at once.
  EXPECT_TRUE(IsLoaded(Stored(p, "z")));

  // The file form reads entries from the bytes it holds, so neither a file
  // replaced meanwhile nor a changed path changes them ...
  WriteFileBytes(file, PackageBuilder().Add("a", "ALPHA").Add("b", "BRAVO").Add("z", "").Bytes());
  ASSERT_TRUE(p->path.Set(folder.File("elsewhere.emb").c_str()));
  EXPECT_EQ(EntryData(p, "b"), "bravo");

  // ... and once those bytes are gone an entry cannot be had; it stays
  // unloaded, and a zero-size entry needs no bytes at all.
  emb_package *q = New();
  ASSERT_EQ(emb__load_package_file(file.c_str(), q), 0u);
  emb__free_stream_buffer(q->memory);
  EXPECT_EQ(emb__get_package_entry(q, "a"), nullptr);
  EXPECT_FALSE(IsLoaded(Stored(q, "a")));
  EXPECT_EQ(Stored(q, "a")->data.data, nullptr);
  EXPECT_NE(emb__get_package_entry(q, "z"), nullptr);
  ASSERT_EQ(emb__load_package_file(file.c_str(), q), 0u);
  EXPECT_EQ(EntryData(q, "a"), "ALPHA");
}

TEST_F(Format, TheLaterOfTwoEntriesOfOneNameStays) {
  // In a file: two inventory records with the same name.
  PackageBuilder b;
  b.Add("dup", "first").Add("other", "x").Add("dup", "second");
  uint32_t result = 1;
  emb_package *p = ReadBytes(b.Bytes(), &result);
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(p->entry_count, 3u) << "the count is kept as stored";
  EXPECT_EQ(p->entries.Count(), 2u);
  EXPECT_EQ(EntryData(p, "dup"), "second");
  EXPECT_EQ(EntryData(p, "other"), "x");

  // In memory: adding a name again replaces the entry and frees the old data
  // (the leak check at shutdown sees it).
  emb_package *q = New();
  Add(q, "dup", std::string(1000, 'a'));
  Add(q, "keep", "k");
  Add(q, "dup", "b");
  EXPECT_EQ(q->entries.Count(), 2u);
  EXPECT_EQ(q->entry_count, 3u);
  EXPECT_EQ(EntryData(q, "dup"), "b");
  emb_stream *s = Keep(emb__save_package_stream(q));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamBytes(s), PackageBuilder().Add("dup", "b").Add("keep", "k").Bytes())
      << "the replaced entry keeps its place";
  EXPECT_EQ(q->entry_count, 2u);
}

TEST_F(Format, ManyEntriesAreFoundByName) {
  // Thousands of records, with and without repeated names: every name finds
  // its own (latest) bytes and the entries keep their first places.
  for (bool repeats : {false, true}) {
    PackageBuilder b;
    std::map<std::string, std::string> latest;
    std::vector<std::string> order;
    for (int i = 0; i < 3000; ++i) {
      std::string name = "frames/" + std::to_string(i * 7919 % 3001) + ".bin";
      std::string bytes = std::to_string(i) + std::string(size_t(i % 5), 'x');
      if (repeats && i % 1000 == 999) name = order[size_t(i / 3)];
      if (!latest.count(name)) order.push_back(name);
      latest[name] = bytes;
      b.Add(name, bytes);
    }
    uint32_t result = 1;
    emb_package *p = ReadBytes(b.Bytes(), &result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(p->entries.Count(), latest.size());
    for (uint32_t i = 0; i + 1 < p->entries.keys.size; ++i)
      ASSERT_LT(p->entries.keys[i].key, p->entries.keys[i + 1].key) << "keys are sorted";
    for (uint32_t i = 0; i < order.size(); ++i) EXPECT_EQ(std::string(p->entries.values[i].name.data), order[i]);
    for (const auto &[name, bytes] : latest) ASSERT_EQ(EntryData(p, name), bytes) << name;
    Free(p);
  }
}

TEST_F(Format, EntriesFilledByTheCallerAreAddedAsTheyStand) {
  emb_package *p = New();
  emb_package_entry entry;
  memset(static_cast<void *>(&entry), 0, sizeof entry);
  entry.name.Set("data.txt");
  ASSERT_TRUE(entry.data.Set("library_version=5\n"));  // text with its NUL
  ASSERT_TRUE(emb__add_entry_to_package(p, &entry));
  // The package owns the buffer now: it is found, counts as loaded and is
  // returned as it is, never read over from the (empty) package bytes.
  emb_package_entry *stored = emb__get_package_entry(p, "data.txt");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->data.data, entry.data.data);
  EXPECT_EQ(stored->size, 19u);
  EXPECT_STREQ(stored->data.data, "library_version=5\n");

  // A name size of 0 hashes no bytes: it is the empty name.
  emb_package_entry nameless;
  memset(static_cast<void *>(&nameless), 0, sizeof nameless);
  ASSERT_TRUE(emb__add_entry_to_package(p, &nameless));
  EXPECT_TRUE(emb__file_in_package(p, ""));
  // The writers refuse a name they could not store correctly.
  EXPECT_EQ(emb__save_package_stream(p), nullptr);
  EXPECT_TRUE(p->entries.Remove(XXH64("", 0, 0)));
  EXPECT_NE(Keep(emb__save_package_stream(p)), nullptr);

  EXPECT_FALSE(emb__add_entry_to_package(nullptr, &entry));
  EXPECT_FALSE(emb__add_package_data(p, "x", nullptr, 3));
}

TEST_F(Format, EntryNamesAreKeysNeverPaths) {
  PackageScratchFolder folder;
  emb_package *p = New(folder.File("names.emb"));
  const char *names[] = {"../escape.txt", "/etc/passwd-copy", "shapes/../../up.png", "a\\b:c*?.txt", "..", "."};
  for (const char *name : names) Add(p, name, std::string("bytes of ") + name);
  ASSERT_TRUE(emb__save_package_file(p));

  emb_package *q = New();
  ASSERT_EQ(emb__load_package_file(folder.File("names.emb").c_str(), q), 0u);
  for (const char *name : names) EXPECT_EQ(EntryData(q, name), std::string("bytes of ") + name);
  ASSERT_TRUE(emb__save_package_file(q));
  // Reading, loading and saving touched no file but the package itself.
  EXPECT_EQ(folder.Tree(), std::vector<std::string>{"names.emb"});
  struct stat st;
  EXPECT_NE(stat((folder.path() + "/../escape.txt").c_str(), &st), 0);
}

TEST_F(Format, AllocationFailuresAreReported) {
  emb_package *p = New();
  Add(p, "present", "x");
  std::string bytes = PackageBuilder().Add("one", "1").Add("two", "22").Bytes();
  emb_stream *source = StreamOf(bytes);

  ExhaustPools();
  EXPECT_EQ(emb__create_package("x"), nullptr);
  std::string big(4096, 'b');
  EXPECT_FALSE(emb__add_package_data(p, "big", big.data(), big.size()));
  EXPECT_EQ(emb__save_package_stream(p), nullptr);
  emb_package *q = p;  // reading into an existing package needs memory for the copy
  EXPECT_EQ(emb__load_package_stream(source, q), uint32_t(embErrorCode_unable_to_read_file));
  EXPECT_EQ(q->entries.Count(), 0u);
  ReleasePools();

  ASSERT_EQ(emb__load_package_stream(source, q), 0u);
  EXPECT_EQ(EntryData(q, "two"), "22");
}

// The seed corpus of the package reader's fuzz target: small packages made by
// the writer. With EMB_WRITE_PACKAGE_CORPUS=1 the files are written afresh.
TEST_F(Format, FuzzSeedCorpusIsTheWritersOutput) {
  std::string source = __FILE__;
  std::string corpus = source.substr(0, source.rfind("/runtime/package/")) + "/fuzz/corpus/package";
  struct Seed {
    const char *file;
    std::vector<std::pair<std::string, std::string>> entries;
    uint32_t library_version;
  };
  const Seed seeds[] = {
      {"empty.emb", {}, 0},
      {"library.emb",
       {{"data.txt", "library_version=5\nfile_version=7\n"},
        {"stats.struct", std::string(72, '\0')},
        {"flare.png", "\x89PNG\r\n\x1a\n"}},
       5},
      {"zero_and_nul.emb", {{"zero", ""}, {"", std::string("\0\x01\0", 3)}, {"dup", "a"}}, 1},
      {"long_name.emb", {{std::string(511, 'L'), "long"}}, 2},
  };
  bool write = std::getenv("EMB_WRITE_PACKAGE_CORPUS") != nullptr;
  struct stat st;
  if (!write && stat(corpus.c_str(), &st) != 0) GTEST_SKIP() << "no corpus at " << corpus;
  for (const Seed &seed : seeds) {
    emb_package *p = New();
    p->header.library_version = seed.library_version;
    for (const auto &[name, bytes] : seed.entries) Add(p, name, bytes);
    emb_stream *s = Keep(emb__save_package_stream(p));
    ASSERT_NE(s, nullptr);
    std::string path = corpus + "/" + seed.file;
    if (write) {
      ASSERT_TRUE(emb__create_folder(corpus.c_str()));
      WriteFileBytes(path, StreamBytes(s));
    }
    EXPECT_EQ(ReadFileBytes(path), StreamBytes(s)) << path;
  }
}

}  // namespace
