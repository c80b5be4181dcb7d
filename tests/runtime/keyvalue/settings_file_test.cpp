// Key=value settings files: what the reader takes from each kind of line, the
// writer's exact output, round trips, locale independence, and that failures
// are reported and never damage the file already on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/files_internal.h"
#include "runtime/keyvalue/keyvalue_support.h"
#include "support/fifo_guard.h"

namespace {

// A settings schema as the editor builds it: the library keys, then its own.
class SettingsFile : public KeyValueTest {
 protected:
  // The base fixture is set up first because the map is built on its runtime context. The build
  // comes before the added keys, since building drops whatever was added. A failed assertion here
  // keeps the test body from running.
  void SetUp() override {
    KeyValueTest::SetUp();
    ASSERT_TRUE(emb__init_data_type_map(&types_));
    ASSERT_TRUE(emb__add_key_type(&types_, "window_width", embValueType_int));
    ASSERT_TRUE(emb__add_key_type(&types_, "ui_scale", embValueType_float));
    ASSERT_TRUE(emb__add_key_type(&types_, "load_last_file", embValueType_bool));
    ASSERT_TRUE(emb__add_key_type(&types_, "path_color", embValueType_color));
    ASSERT_TRUE(emb__add_key_type(&types_, "note", embValueType_string));
    ASSERT_TRUE(emb__add_key_type(&types_, "autorecovery_file", embValueType_string));
    ASSERT_FALSE(folder_.path().empty());
  }
  // The order is the reverse of the setup: the map is freed while the runtime context still
  // exists.
  void TearDown() override {
    types_.types.Free();
    KeyValueTest::TearDown();
  }

  // Loads the bytes as a file into a fresh store.
  emb_key_value_map LoadBytes(const std::string &bytes, bool *result = nullptr) {
    // Each call overwrites the same file, so only the last bytes are on disk. The store is
    // returned by value and the caller has to free it; the load's result is optional because many
    // callers check the contents instead.
    std::string path = folder_.File("config.cfg");
    WriteFileBytes(path, bytes);
    emb_key_value_map store = {};
    bool ok = emb__load_key_value_file(&types_, &store, path.c_str());
    if (result) *result = ok;
    return store;
  }

  emb_key_type_map types_ = {};
  ScratchFolder folder_{"emb_keyvalue"};
};

// One row gives a whole file and the entry expected under one key. The file is a std::string so
// that it can hold a zero byte. When the key is expected to be absent, the fields after it are not
// compared.
struct LineCase {
  std::string file;
  const char *key;
  bool present;
  uint32_t type;
  const char *text;
  int32_t int_value;
  uint32_t uint_value;
  bool bool_value;
  float float_value;
};

// Each row is loaded into a store of its own, so no entry carries over from one row to the next.
TEST_F(SettingsFile, EachLineIsReadByItsKeysType) {
  using namespace std::string_literals;
  // Numbers out of range stop at the nearest limit: an int of 99999999999 becomes INT32_MAX, and
  // the same colour 0xFFFFFFFF, which is -1 as an int. A negative colour wraps instead, -65281 to
  // 0xFFFF00FF. A number key with nothing after the '=' makes no entry, but text that is no number
  // makes an entry of 0. Zero bytes are dropped, so "nul\0l" reads as "null"; that row needs the s
  // suffix, or its text would end at the zero byte.
  const LineCase cases[] = {
      // ints: the leading decimal number, bool = number != 0
      {"window_width=1280\n", "window_width", true, 1, "", 1280, 0, true, 0},
      {"window_width=-7\n", "window_width", true, 1, "", -7, 0, true, 0},
      {"window_width=12abc\n", "window_width", true, 1, "", 12, 0, true, 0},
      {"window_width=  42\n", "window_width", true, 1, "", 42, 0, true, 0},
      {"window_width=abc\n", "window_width", true, 1, "", 0, 0, false, 0},
      {"window_width=99999999999\n", "window_width", true, 1, "", INT32_MAX, 0, true, 0},
      {"window_width=-99999999999\n", "window_width", true, 1, "", INT32_MIN, 0, true, 0},
      {"window_width=\n", "window_width", false, 0, "", 0, 0, false, 0},
      {"window_width\n", "window_width", false, 0, "", 0, 0, false, 0},
      // floats, always with a decimal point
      {"ui_scale=1.25\n", "ui_scale", true, 3, "", 0, 0, false, 1.25f},
      {"ui_scale=2.5e1xyz\n", "ui_scale", true, 3, "", 0, 0, false, 25.0f},
      {"ui_scale=1,5\n", "ui_scale", true, 3, "", 0, 0, false, 1.0f},
      {"ui_scale=abc\n", "ui_scale", true, 3, "", 0, 0, false, 0.0f},
      {"ui_scale=-0.000001\n", "ui_scale", true, 3, "", 0, 0, false, -0.000001f},
      // bools: number != 0, stored in the bool and the int value
      {"load_last_file=1\n", "load_last_file", true, 5, "", 1, 0, true, 0},
      {"load_last_file=0\n", "load_last_file", true, 5, "", 0, 0, false, 0},
      {"load_last_file=2\n", "load_last_file", true, 5, "", 1, 0, true, 0},
      {"load_last_file=yes\n", "load_last_file", true, 5, "", 0, 0, false, 0},
      {"resimulate_on_edit=1\n", "resimulate_on_edit", true, 5, "", 1, 0, true, 0},
      // colours: unsigned decimal; whatever follows the digits is ignored
      {"path_color=4294902015ll\n", "path_color", true, 6, "", -65281, 0xFFFF00FFu, true, 0},
      {"path_color=4294902015\r\n", "path_color", true, 6, "", -65281, 0xFFFF00FFu, true, 0},
      {"path_color=-65281\n", "path_color", true, 6, "", -65281, 0xFFFF00FFu, true, 0},
      {"path_color=99999999999\n", "path_color", true, 6, "", -1, 0xFFFFFFFFu, true, 0},
      {"path_color=0\n", "path_color", true, 6, "", 0, 0, false, 0},
      // strings: taken literally, split at the first '=' only
      {"note=a=b=c\n", "note", true, 0, "a=b=c", 0, 0, false, 0},
      {"note==starts\n", "note", true, 0, "=starts", 0, 0, false, 0},
      {"note=100% done %s %n\n", "note", true, 0, "100% done %s %n", 0, 0, false, 0},
      {"note=  spaced  \n", "note", true, 0, "  spaced  ", 0, 0, false, 0},
      {"note=C:/effects/fire.emb\r\n", "note", true, 0, "C:/effects/fire.emb", 0, 0, false, 0},
      {"note=\n", "note", true, 0, "", 0, 0, false, 0},
      {"note=x", "note", true, 0, "x", 0, 0, false, 0},
      {"note=first\nnote=second\n", "note", true, 0, "second", 0, 0, false, 0},
      {"\xEF\xBB\xBFnote=bom\n", "note", true, 0, "bom", 0, 0, false, 0},
      {"note=nul\0l\n"s, "note", true, 0, "null", 0, 0, false, 0},
      {"window_width=1\rnote=old mac\r", "note", true, 0, "old mac", 0, 0, false, 0},
      {"unknown_key=5\nnote=after\n", "note", true, 0, "after", 0, 0, false, 0},
      {"\n\n\r\n=\n==\nnote=after blank lines\n", "note", true, 0, "after blank lines", 0, 0, false, 0},
      {"name=Fire\n", "name", true, 0, "Fire", 0, 0, false, 0},
      {"=note\n", "note", false, 0, "", 0, 0, false, 0},
      {"Note=x\n", "note", false, 0, "", 0, 0, false, 0},
      {"note =x\n", "note", false, 0, "", 0, 0, false, 0},
      {"note\n", "note", false, 0, "", 0, 0, false, 0},
      // library keys of types a settings file does not carry
      {"spawn_amount=5\n", "spawn_amount", false, 0, "", 0, 0, false, 0},
      {"image_hash=5\n", "image_hash", false, 0, "", 0, 0, false, 0},
      {"global_life=1\n", "global_life", false, 0, "", 0, 0, false, 0},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "file \"" << c.file << "\"");
    bool ok = false;
    emb_key_value_map store = LoadBytes(c.file, &ok);
    // Unknown keys, blank lines and lines without '=' are skipped and do not make the load fail.
    EXPECT_TRUE(ok);
    const emb_key_value_entry *e = emb__find_key_value(&store, c.key);
    EXPECT_EQ(e != nullptr, c.present);
    // Both conditions are needed: an entry found against expectation is already reported above,
    // and its row has no values to compare with.
    if (e && c.present) {
      EXPECT_EQ(e->type, c.type);
      EXPECT_STREQ(e->key.c_str(), c.key);
      EXPECT_STREQ(e->text.c_str(), c.text);
      // Only strings have a text size, which includes the terminator, so "note=" gives 1. The
      // other types leave it 0.
      EXPECT_EQ(e->text.size, c.type == 0 ? std::strlen(c.text) + 1 : 0u);
      EXPECT_EQ(e->int_value, c.int_value);
      EXPECT_EQ(e->uint_value, c.uint_value);
      EXPECT_EQ(e->bool_value, c.bool_value);
      EXPECT_EQ(e->float_value, c.float_value);
    }
    store.Free();
  }
}

// The text after the padding looks like a setting, so a reader that cut the line and took the rest
// for a new one would store 99. The paddings put it at different offsets: with 507 it starts at 4
// + 507 = 511, and with 1018 at 1022, twice 511, which is where a reader taking 511 characters at
// a time would begin its next piece.
TEST_F(SettingsFile, LinesTooLongForTheBufferAreSkippedWhole) {
  // Whatever the length, the tail of an overlong line is never read as a line
  // of its own; the next real line is.
  for (size_t pad : {size_t(400), size_t(506), size_t(507), size_t(508), size_t(1018), size_t(1019), size_t(1020),
                     size_t(4092), size_t(9000)}) {
    SCOPED_TRACE(pad);
    // Even when the line is short enough to be read, its key is everything before the '=', "junk"
    // and padding included, and that is not a known key.
    std::string line = "junk" + std::string(pad, 'x') + "window_width=99";
    emb_key_value_map store = LoadBytes(line + "\nnote=after\n");
    EXPECT_FALSE(emb__map_has_name(&store, "window_width"));
    // Reading must resume at the next real line end, not give up on the rest of the file.
    EXPECT_STREQ(emb__get_key_value_string(&store, "note"), "after");
    store.Free();
  }
  // The same with a string value: 511 characters fit, 512 do not, and the
  // line is dropped rather than cut to a different value.
  std::string fits(511, 'v'), too_long(512, 'v'), very_long(3000, 'v');
  // The limit applies to the value: this line has 516 characters, five for "note=" and 511 for the
  // text.
  emb_key_value_map store = LoadBytes("note=" + fits + "\n");
  EXPECT_EQ(std::string(emb__get_key_value_string(&store, "note")), fits);
  store.Free();
  for (const std::string &value : {too_long, very_long}) {
    // The long value ends in something that looks like a setting. If its tail were read as a line,
    // the 5 from the first line would turn into 7.
    store = LoadBytes("window_width=5\nnote=" + value + "window_width=7\n");
    EXPECT_FALSE(emb__map_has_name(&store, "note"));
    EXPECT_EQ(emb__get_key_value_int(&store, "window_width"), 5);
    store.Free();
  }
}

TEST_F(SettingsFile, LoadingOverDefaultsReplacesOnlyTheKeysInTheFile) {
  emb_key_value_map store = {};
  ASSERT_TRUE(emb__set_key_value_int(&store, "window_width", 1920));
  ASSERT_TRUE(emb__set_key_value_float(&store, "ui_scale", 1.0f));
  ASSERT_TRUE(emb__set_key_value_string(&store, "note", "default"));
  std::string path = folder_.File("config.cfg");
  // "window_width" appears twice, and the later line wins. The order in the file also differs from
  // the order in the store, which shows that replacing does not move entries.
  WriteFileBytes(path, "note=from file\nwindow_width=800\npath_color=255\nwindow_width=1024\n");
  ASSERT_TRUE(emb__load_key_value_file(&types_, &store, path.c_str()));
  // Three defaults and the new "path_color".
  ASSERT_EQ(store.Count(), 4u);
  // Present keys keep their place; a new key goes at the end.
  EXPECT_STREQ(store.values[0].key.c_str(), "window_width");
  EXPECT_EQ(store.values[0].int_value, 1024);
  EXPECT_STREQ(store.values[1].key.c_str(), "ui_scale");
  // The file does not mention this key, so the default stays.
  EXPECT_EQ(store.values[1].float_value, 1.0f);
  EXPECT_STREQ(store.values[2].text.c_str(), "from file");
  EXPECT_STREQ(store.values[3].key.c_str(), "path_color");
  EXPECT_EQ(store.values[3].uint_value, 255u);
  store.Free();
}

TEST_F(SettingsFile, WrittenFileIsExactAndReadsBackEqual) {
  emb_key_value_map store = {};
  // Entries are written in the order they were inserted, so the expected text below follows the
  // order of these calls.
  ASSERT_TRUE(emb__set_key_value_int(&store, "window_width", 1280));
  ASSERT_TRUE(emb__set_key_value_float(&store, "ui_scale", 1.5f));
  ASSERT_TRUE(emb__set_key_value_bool(&store, "load_last_file", true));
  ASSERT_TRUE(emb__set_key_value_color(&store, "path_color", 0xFFFF00FFu));
  // The percent signs show that a value is written as data: used as a format string, "%s" and "%n"
  // would not come out as they are.
  ASSERT_TRUE(emb__set_key_value_string(&store, "note", "100% done, a=b and %s %n"));
  ASSERT_TRUE(emb__set_key_value_string(&store, "autorecovery_file", ""));
  ASSERT_TRUE(emb__set_key_value_int(&store, "resimulate_on_edit", INT32_MIN));  // retyped: written as an int
  ASSERT_TRUE(emb__set_key_value_string(&store, "name",
                                        "Fe\xC3\xBC"
                                        "er"));
  // The fraction is exact in binary and fits in six decimals, so nothing is lost on the way
  // through the file and the byte comparison below can hold.
  ASSERT_TRUE(emb__set_key_value_float(&store, "loop_length", -1234.125f));
  ASSERT_TRUE(emb__set_key_value_bool(&store, "hidden", false));
  // The library lists this key as a corner. The writer goes by the type of the entry and not by
  // the key, so it is written as a colour.
  ASSERT_TRUE(emb__set_key_value_color(&store, "max_corner", 0));
  // An entry of a type settings files do not carry is left out.
  emb_key_value_entry uint_entry = {};
  // The entry is built by hand to get a type that the file format leaves out. It goes in last on
  // purpose: with it dropped, the other entries keep the same index in both stores.
  uint_entry.type = embValueType_uint;
  uint_entry.key.Set("spawn_amount");
  uint_entry.uint_value = 3;
  store.InsertByName("spawn_amount", uint_entry);

  std::string path = folder_.File("config.cfg");
  ASSERT_TRUE(emb__save_key_value_file(&store, path.c_str()));
  EXPECT_EQ(ReadFileBytes(path),
            "window_width=1280\n"
            "ui_scale=1.500000\n"
            "load_last_file=1\n"
            "path_color=4294902015\n"
            "note=100% done, a=b and %s %n\n"
            "autorecovery_file=\n"
            "resimulate_on_edit=-2147483648\n"
            "name=Fe\xC3\xBC"
            "er\n"
            "loop_length=-1234.125000\n"
            "hidden=0\n"
            "max_corner=0\n");

  // Read back with the types the entries had.
  emb_key_type_map schema = {};
  // The library's types would not do here, since two of the keys were stored under other types:
  // "resimulate_on_edit" as an int and "max_corner" as a colour. "spawn_amount" is declared as a
  // string so that a line for it would be loaded and raise the count; its absence then proves that
  // the writer left it out.
  const struct {
    const char *key;
    uint32_t type;
  } keys[] = {
      {"window_width", 1},      {"ui_scale", 3},           {"load_last_file", 5}, {"path_color", 6},  {"note", 0},
      {"autorecovery_file", 0}, {"resimulate_on_edit", 1}, {"name", 0},           {"loop_length", 3}, {"hidden", 5},
      {"max_corner", 6},        {"spawn_amount", 0}};
  for (const auto &k : keys) ASSERT_TRUE(emb__add_key_type(&schema, k.key, k.type));
  emb_key_value_map back = {};
  ASSERT_TRUE(emb__load_key_value_file(&schema, &back, path.c_str()));
  // Twelve entries went in and the uint one was not written, so eleven come back.
  ASSERT_EQ(back.Count(), store.Count() - 1);
  for (uint32_t i = 0; i < back.Count(); ++i) {
    const emb_key_value_entry &a = store.values[i], &b = back.values[i];
    SCOPED_TRACE(a.key.c_str());
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);  // every byte: fields, sizes and the zeroes behind them
  }
  schema.types.Free();
  back.Free();
  store.Free();
}

TEST_F(SettingsFile, NumbersIgnoreTheProcessLocale) {
  DecimalCommaScope comma;
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be made on this machine";
  // If the C library still printed "1.5", the checks below would pass without testing anything, so
  // the test first proves that the comma is in force.
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale is not in effect";

  emb_key_value_map store = {};
  ASSERT_TRUE(emb__set_key_value_float(&store, "ui_scale", 1.5f));
  ASSERT_TRUE(emb__set_key_value_float(&store, "loop_length", 2000.25f));
  std::string path = folder_.File("config.cfg");
  ASSERT_TRUE(emb__save_key_value_file(&store, path.c_str()));
  EXPECT_EQ(ReadFileBytes(path), "ui_scale=1.500000\nloop_length=2000.250000\n");
  store.Free();

  // With the locale in force, a reader that followed it would take "1,5" as 1.5 and stop at the
  // point in "2.75", giving 2.0.
  store = LoadBytes("ui_scale=2.75\nloop_length=1,5\n");
  EXPECT_EQ(emb__get_key_value_float(&store, "ui_scale"), 2.75f);
  EXPECT_EQ(emb__get_key_value_float(&store, "loop_length"), 1.0f);  // a comma ends the number
  store.Free();

  // The text form of a property value has to keep the decimal point as well.
  emb_property_value value = {};
  value.type = embValueType_float;
  value.float_value = 0.5f;
  emb_str256 text = {};
  EXPECT_STREQ(emb__format_property_value(&value, &text), "float_value");
  EXPECT_STREQ(text.c_str(), "0.500000");
}

TEST_F(SettingsFile, LoadFailuresAreReportedAndChangeNothing) {
  emb_key_value_map store = {};
  ASSERT_TRUE(emb__set_key_value_int(&store, "window_width", 1920));

  // errno is cleared first so that ENOENT can only come from this load.
  errno = 0;
  EXPECT_FALSE(emb__load_key_value_file(&types_, &store, folder_.File("missing.cfg").c_str()));
  EXPECT_EQ(errno, ENOENT);
  // A folder opens but cannot be read.
  EXPECT_FALSE(emb__load_key_value_file(&types_, &store, folder_.path().c_str()));
  EXPECT_FALSE(emb__load_key_value_file(nullptr, &store, folder_.File("x").c_str()));
  EXPECT_FALSE(emb__load_key_value_file(&types_, nullptr, folder_.File("x").c_str()));
  EXPECT_FALSE(emb__load_key_value_file(&types_, &store, nullptr));
  EXPECT_EQ(store.Count(), 1u);
  // None of the failed loads may have touched the value that was set at the start.
  EXPECT_EQ(emb__get_key_value_int(&store, "window_width"), 1920);

  // Only regular files of at most 4 MiB are read: a link to /dev/zero (which
  // never ends), a FIFO nobody writes (which never opens) and a larger file
  // are refused at once.
  const std::string zero = folder_.File("zero.cfg"), fifo = folder_.File("fifo.cfg"), big = folder_.File("big.cfg");
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_TRUE(MakeFifo(fifo));
  // The file starts with a real setting and is then stretched with zero bytes to one byte over the
  // limit. Had the refused load read it, the store would hold 7.
  WriteFileBytes(big, "window_width=7\n");
  ASSERT_EQ(truncate(big.c_str(), off_t(emb_key_value_file_limit) + 1), 0);
  const struct {
    std::string path;
    int error;
  } refused[] = {{zero, emb__not_a_regular_file}, {fifo, emb__not_a_regular_file}, {big, EFBIG}};
  for (const auto &c : refused) {
    // The result starts as true, so a load that never finished cannot pass for one that was
    // refused.
    bool loaded = true;
    int error = 0;
    EXPECT_TRUE(ReturnsWithin(20, fifo, [&] {
      loaded = emb__load_key_value_file(&types_, &store, c.path.c_str());
      // errno is copied right after the load, inside the same function, because it belongs to the
      // calling thread and later calls may change it.
      error = errno;
    })) << c.path;
    EXPECT_FALSE(loaded) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
  // One byte less puts the file exactly on the limit, which is still allowed. The zero bytes
  // behind the first line are dropped, so the 7 is read.
  ASSERT_EQ(truncate(big.c_str(), off_t(emb_key_value_file_limit)), 0);
  EXPECT_TRUE(emb__load_key_value_file(&types_, &store, big.c_str())) << "the limit itself is read";
  EXPECT_EQ(emb__get_key_value_int(&store, "window_width"), 7);
  // The load above changed the value, and the checks at the end of this test expect 1920 again.
  ASSERT_TRUE(emb__set_key_value_int(&store, "window_width", 1920));
  EXPECT_EQ(store.Count(), 1u);

  // An empty file reads fine and changes nothing.
  std::string empty = folder_.File("empty.cfg");
  WriteFileBytes(empty, "");
  EXPECT_TRUE(emb__load_key_value_file(&types_, &store, empty.c_str()));
  EXPECT_EQ(store.Count(), 1u);

  // When the store cannot grow, nothing of the file is applied.
  std::string path = folder_.File("config.cfg");
  std::string many;
  // Each line has 5 + 400 + 1 = 406 bytes, so the 40 lines make 16240 bytes for the load to handle
  // with the pools empty.
  for (int i = 0; i < 40; ++i) many += "note=" + std::string(400, char('a' + i % 26)) + "\n";
  WriteFileBytes(path, "window_width=5\n" + many + "path_color=9\n");
  ExhaustPools();
  // The first line only replaces a present key, which by itself needs no memory. It must still not
  // be applied, since a later line of the file cannot be: the store takes all of the file or
  // nothing.
  EXPECT_FALSE(emb__load_key_value_file(&types_, &store, path.c_str()));
  EXPECT_EQ(errno, ENOMEM);
  ReleasePools();
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(emb__get_key_value_int(&store, "window_width"), 1920);
  store.Free();
}

// The file on disk and the store hold different values for the same two keys, so the bytes found
// after a save tell which of the two is there.
class SettingsFileSave : public SettingsFile {
 protected:
  void SetUp() override {
    SettingsFile::SetUp();
    path_ = folder_.File("config.cfg");
    WriteFileBytes(path_, kOld);
    ASSERT_TRUE(emb__set_key_value_int(&store_, "window_width", 800));
    ASSERT_TRUE(emb__set_key_value_string(&store_, "note", "new"));
  }
  void TearDown() override {
    store_.Free();
    SettingsFile::TearDown();
  }
  // The old file is still there, whole, with nothing left beside it.
  void ExpectOldFileUntouched() {
    EXPECT_EQ(ReadFileBytes(path_), kOld);
    // The whole folder listing is compared, so a temporary file left behind by a failed save would
    // show up as a second name.
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"config.cfg"});
  }

  static constexpr const char *kOld = "window_width=1920\nnote=old\n";
  std::string path_;
  emb_key_value_map store_ = {};
};

TEST_F(SettingsFileSave, ReplacesTheOldFileAndKeepsItsPermissions) {
  // The mode is set explicitly, so that a replacement created with other permissions would be
  // noticed.
  ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  ASSERT_TRUE(emb__save_key_value_file(&store_, path_.c_str()));
  EXPECT_EQ(ReadFileBytes(path_), "window_width=800\nnote=new\n");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask keeps the permission bits and the set-id and sticky bits, and drops the file type.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"config.cfg"});
}

TEST_F(SettingsFileSave, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  // Like every save, the settings file replaces what stands under its name:
  // the file a link points at is never written.
  const std::string before = ReadFileBytes(path_);
  std::string link = folder_.File("link.cfg");
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(emb__save_key_value_file(&store_, link.c_str()));
  struct stat st;
  // lstat looks at the name itself. stat would follow a link and report a regular file whether or
  // not the link had been replaced.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileBytes(link), "window_width=800\nnote=new\n");
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(SettingsFileSave, RefusesEntriesThatWouldNotReadBackAsOneLine) {
  // The key "a=b" would read back as the key "a" with the value "b=value". The text "\n" gets as
  // far as the writer because the setter never removes a first character.
  const struct {
    const char *key;
    const char *text;
  } cases[] = {
      {"note", "line one\nwindow_width=1"},  // would inject a setting
      {"note", "carriage\rreturn"},         {"note", "\n"}, {"a=b", "value"}, {"key\nwith_break", "value"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    emb_key_value_map store = {};
    // A good entry stands before the bad one, so a writer that wrote entries straight into the
    // file until it met a bad one would have damaged it already.
    ASSERT_TRUE(emb__set_key_value_int(&store, "window_width", 5));
    // The setter accepts these keys and texts; it is the save that refuses them, as a whole.
    ASSERT_TRUE(emb__set_key_value_string(&store, c.key, c.text));
    errno = 0;
    EXPECT_FALSE(emb__save_key_value_file(&store, path_.c_str()));
    EXPECT_EQ(errno, EINVAL);
    ExpectOldFileUntouched();
    store.Free();
  }
  // One list collects the messages of all cases, so the first belongs to the "note" text with a
  // line break and the last to the key that contains one.
  std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("\"key\nwith_break\""), std::string::npos) << messages.back();
  EXPECT_NE(messages.front().find("line break"), std::string::npos) << messages.front();
}

TEST_F(SettingsFileSave, FailuresLeaveTheOldFileWhole) {
  // No such folder.
  EXPECT_FALSE(emb__save_key_value_file(&store_, folder_.File("missing/config.cfg").c_str()));
  EXPECT_EQ(errno, ENOENT);
  // A read-only file is not replaced (checked by its permission bits, which
  // holds even for a user whom the system lets write anywhere).
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_FALSE(emb__save_key_value_file(&store_, path_.c_str()));
  EXPECT_EQ(errno, EACCES);
  // The permissions are put back before the next saves, which would otherwise be refused for the
  // read-only file and not for their own reason.
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  ExpectOldFileUntouched();
  // A folder in the file's place.
  std::string sub = folder_.File("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  EXPECT_FALSE(emb__save_key_value_file(&store_, sub.c_str()));
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The folder has to go again, because the check at the end accepts no name besides the settings
  // file.
  ASSERT_EQ(rmdir(sub.c_str()), 0);
  EXPECT_FALSE(emb__save_key_value_file(nullptr, path_.c_str()));
  EXPECT_FALSE(emb__save_key_value_file(&store_, ""));
  ExpectOldFileUntouched();
}

// Saves with files limited to `bytes` and exits: 0 when the save reported the
// failed write, 1 when it claimed success, 2 for any other failure.
[[noreturn]] void SaveWithFileSizeLimit(const emb_key_value_map *store, const std::string &path, rlim_t bytes) {
  // By default this signal ends the process when a write crosses the limit. With it ignored, the
  // write fails with EFBIG and the save gets the chance to report it.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  bool saved = emb__save_key_value_file(store, path.c_str());
  // _Exit leaves the child at once, without running exit handlers or static destructors.
  std::_Exit(saved ? 1 : errno == EFBIG ? 0 : 2);
}

TEST_F(SettingsFileSave, AFullDiskIsReportedAndTheOldFileSurvives) {
  // A file-size limit makes writes fail as on a full disk; it is set in a
  // child process so that the rest of the tests are not affected.
  emb_key_value_map big = {};
  // Each line has at least 4 + 1 + 1 + 500 + 1 = 507 bytes, so the 40 lines come to more than
  // 20000 and cross the 4096 limit during the ninth.
  for (int i = 0; i < 40; ++i) {
    std::string key = "key_" + std::to_string(i);
    ASSERT_TRUE(emb__set_key_value_string(&big, key.c_str(), std::string(500, 'z').c_str()));
  }
  // The statement runs in the child, and only exit code 0 is accepted: a claimed success or
  // another error fails the test. The file is then checked from this process, whose own limit has
  // not changed.
  EXPECT_EXIT(SaveWithFileSizeLimit(&big, path_, 4096), testing::ExitedWithCode(0), "");
  ExpectOldFileUntouched();
  big.Free();
}

TEST_F(SettingsFile, PropertyValuesAsText) {
  emb_property_value v = {};
  emb_str256 text = {};
  // The bits are written through the 64-bit member and read back through the one that the type
  // selects: uint32_t(-42) is 4294967254, and the same 32 bits as an int are -42.
  const struct {
    uint32_t type;
    uint64_t bits;
    const char *name;
    const char *text;
  } cases[] = {
      {embValueType_int, uint32_t(-42), "int_value", "-42"},
      {embValueType_uint, 0xFFFFFFFFu, "uint_value", "4294967295"},
      {embValueType_bool, 1, "bool_value", "1"},
      {embValueType_bool, 0, "bool_value", "0"},
      {embValueType_uint64, 0xFFFFFFFFFFFFFFFFull, "uint64_value", "18446744073709551615"},
  };
  for (const auto &c : cases) {
    v = {};
    v.type = c.type;
    v.uint64_value = c.bits;
    EXPECT_STREQ(emb__format_property_value(&v, &text), c.name);
    EXPECT_STREQ(text.c_str(), c.text);
    // The size is checked for each case because the text is reused and a shorter number follows a
    // longer one: "1" after "4294967295" must give 2.
    EXPECT_EQ(text.size, std::strlen(c.text) + 1);
  }
  v = {};
  v.type = embValueType_float;
  v.float_value = 0.5f;
  EXPECT_STREQ(emb__format_property_value(&v, &text), "float_value");
  EXPECT_STREQ(text.c_str(), "0.500000");
  v.type = embValueType_string;
  v.string_value = "50% of %s";
  EXPECT_STREQ(emb__format_property_value(&v, &text), "string_value");
  EXPECT_STREQ(text.c_str(), "50% of %s");
  // A null string still counts as a string: its name is returned and the earlier text is replaced
  // by an empty one.
  v.string_value = nullptr;
  EXPECT_STREQ(emb__format_property_value(&v, &text), "string_value");
  EXPECT_STREQ(text.c_str(), "");
  // Other types name nothing and leave the text alone.
  text.Set("kept");
  // The returned name is an empty string and not null, so a caller can tell these types apart by
  // looking at its first character. Colours (6) are among them, although the settings writer does
  // handle those.
  for (uint32_t type : {4u, 6u, 8u, 9u, 10u, 11u, 12u}) {
    v.type = type;
    EXPECT_STREQ(emb__format_property_value(&v, &text), "") << type;
    EXPECT_STREQ(text.c_str(), "kept") << type;
  }
}

}  // namespace
