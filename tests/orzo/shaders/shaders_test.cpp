// Shaders on the real driver: GLSL compiled with defines, compile errors, the
// on-disk cache (names, reads, damaged files), SPIR-V from memory, freeing
// and the built-in overlay shaders.
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shader_fixture.h"

namespace {

// The cache hash computed independently: XXH64 (seed 0xABCDEF99) of the
// bytes 1 and type as little-endian words, "main", the source and
// name=value; per define.
uint64_t ReferenceHash(const std::string &source, uint32_t type,
                       const std::vector<std::pair<const char *, const char *>> &defines) {
  std::string bytes;
  auto word = [&](uint32_t v) {
    // Shifting the bytes out fixes their order whatever the host's is: 5 is appended as 05 00 00
    // 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i)));
  };
  word(1);
  word(type);
  bytes += "main";
  bytes += source;
  // The separators are written even for a null value, so CHECKED without a value followed by
  // GROUP_SIZE 64 appends "CHECKED=;GROUP_SIZE=64;". The order of the list is thus part of the
  // hash.
  for (auto &[name, value] : defines) {
    if (name) bytes += name;
    bytes += "=";
    if (value) bytes += value;
    bytes += ";";
  }
  return XXH64(bytes.data(), bytes.size(), 0xABCDEF99ull);
}

// The smallest module the structural check accepts (44 bytes): a header, an
// OpEntryPoint GLCompute "main" and an OpFunctionEnd.
std::string TinyComputeModule() {
  // Five header words, five for the entry point and one for the function end make 11 words, or 44
  // bytes. 0x6E69616D is "main" in little-endian order and the 0 after it ends the string. The
  // entry point names id 1 while the header's bound is also 1, so the module has a sound shape but
  // an id out of range.
  const uint32_t words[] = {0x07230203u, 0x00010000u,     0, 1, 0, (5u << 16) | 15u, 5, 1, 0x6E69616Du,
                            0,           (1u << 16) | 56u};
  // The length is given explicitly because the words contain zero bytes, at which a plain C string
  // would end.
  return std::string((const char *)words, sizeof words);
}

// Pads to 16 digits, as the cache file names do: 0x2a becomes 000000000000002a. The 17th character
// of the buffer is the terminator.
std::string Hex16(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
  return text;
}

}  // namespace

TEST_F(ShaderTest, ComputeAndGraphicsShadersCompileWithDefinesIntoValidModules) {
  ASSERT_NE(Make(kValidationFlags), nullptr);
  orzo_handle wide = Compute("scale_wide", "64");
  orzo_handle narrow = Compute("scale_narrow", "32");
  ASSERT_FALSE(orzo_IsEmptyHandle(wide));
  ASSERT_FALSE(orzo_IsEmptyHandle(narrow));
  EXPECT_NE(Code(wide), Code(narrow)) << "the define's value reaches the compiler";
  // The check compares the module's kind with the requested type as well as its shape: the same
  // bytes pass as a compute shader and are refused as a vertex shader.
  EXPECT_TRUE(orzo__is_spirv_module(Code(wide).data(), Code(wide).size(), ORZO_SHADER_COMPUTE));
  EXPECT_FALSE(orzo__is_spirv_module(Code(wide).data(), Code(wide).size(), ORZO_SHADER_VERTEX));

  orzo_shader_define_list tint = Defines({{"TINT", "vec3(1.0, 0.5, 0.25)"}});
  orzo_handle vertex = orzo_CreateShader(device_, kVertexSource, ORZO_SHADER_VERTEX, "tinted", &tint, 0);
  // The list is freed before the shader's record is examined, so the define found there later
  // cannot be the caller's.
  orzo_FreeShaderDefineList(&tint);
  orzo_handle fragment = orzo_CreateShader(device_, kFragmentSource, ORZO_SHADER_FRAGMENT, "plain", nullptr, 0);
  ASSERT_FALSE(orzo_IsEmptyHandle(vertex));
  ASSERT_FALSE(orzo_IsEmptyHandle(fragment));
  EXPECT_TRUE(orzo__is_spirv_module(Code(vertex).data(), Code(vertex).size(), ORZO_SHADER_VERTEX));
  EXPECT_TRUE(orzo__is_spirv_module(Code(fragment).data(), Code(fragment).size(), ORZO_SHADER_FRAGMENT));

  // The record keeps its own copies.
  orzo_shader *v = orzo__get_shader(vertex);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->name, "tinted");
  EXPECT_STREQ(v->source, kVertexSource);
  // An assertion rather than an expectation, since the next line indexes the first define.
  ASSERT_EQ(orzo_VectorCount(v->defines.defines), 1u);
  EXPECT_STREQ(v->defines.defines[0].name, "TINT");
  EXPECT_EQ(v->error, nullptr);
  EXPECT_EQ(v->type, ORZO_SHADER_VERTEX);

  // Validation sees the SPIR-V when the Vulkan module is created, so the message count is read
  // after this loop.
  for (orzo_handle h : {wide, narrow, vertex, fragment}) EXPECT_TRUE(MakesModule(h)) << orzo_GetShaderName(h);
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();
  // Nothing was cached: the device has no cache flag.
  EXPECT_TRUE(folder_.Tree().size() == 1 && folder_.Tree()[0] == "orzo_log.txt");
  for (orzo_handle h : {wide, narrow, vertex, fragment}) orzo_FreeShader(h);
}

TEST_F(ShaderTest, ValuelessDefineIsPassedWithoutAValue) {
  ASSERT_NE(Make(0), nullptr);
  // Without CHECKED the source's #error fires.
  orzo_shader_define_list only_size = Defines({{"GROUP_SIZE", "8"}});
  // Compile errors are printed to stdout, so the capture has to surround the creation call.
  testing::internal::CaptureStdout();
  orzo_handle missing = orzo_CreateShader(device_, kComputeSource, ORZO_SHADER_COMPUTE, "unchecked", &only_size, 0);
  std::string out = testing::internal::GetCapturedStdout();
  orzo_FreeShaderDefineList(&only_size);
  EXPECT_TRUE(orzo_IsEmptyHandle(missing));
  EXPECT_NE(out.find("CHECKED must be defined"), std::string::npos) << out;

  orzo_handle checked = Compute("checked", "8");
  EXPECT_FALSE(orzo_IsEmptyHandle(checked));
  orzo_shader *shader = orzo__get_shader(checked);
  ASSERT_NE(shader, nullptr);
  // Compute() adds CHECKED first, which puts it at index 0. A null value stays null in the record
  // instead of turning into an empty string.
  EXPECT_EQ(shader->defines.defines[0].value, nullptr);
  orzo_FreeShader(checked);
}

TEST_F(ShaderTest, CompileErrorIsReportedWithItsMessageAndGivesTheEmptyHandle) {
  // Caching is switched on so that the folder listing further down can show that a failed compile
  // leaves nothing on disk.
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  const char broken[] = "#version 450\nvoid main() { undeclared_thing = 1; }\n";
  testing::internal::CaptureStdout();
  orzo_handle h = orzo_CreateShader(device_, broken, ORZO_SHADER_FRAGMENT, "broken", nullptr, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(orzo_IsEmptyHandle(h));
  // The empty handle is accepted here, and so is a null size pointer.
  EXPECT_EQ(orzo_GetShaderCode(h, nullptr), nullptr);

  const std::string line = "Shader compilation failed: broken, ";
  // On stdout the line is preceded by a terminal colour sequence; in the log the text is searched
  // for without it.
  EXPECT_NE(out.find("\033[1;33m" + line), std::string::npos) << out;
  EXPECT_NE(out.find("undeclared_thing"), std::string::npos) << out;
  std::string log = Log();
  size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  // Searching from the position of the failure line ties the compiler's message to this failure
  // and not to earlier log text.
  EXPECT_NE(log.find("undeclared_thing", at), std::string::npos) << log;
  EXPECT_EQ(folder_.Tree(), std::vector<std::string>{"orzo_log.txt"}) << "no cache file and no folder";

  // The slot was given back: the next shader takes it again.
  orzo_handle next = Compute("next", "4");
  EXPECT_FALSE(orzo_IsEmptyHandle(next));
  EXPECT_EQ(orzo_HandleIndex(next.value), 0u);
  orzo_FreeShader(next);

  // The check slot compiles without keeping anything.
  testing::internal::CaptureStdout();
  // Returns 0 or 1 instead of a handle, so there is nothing to free after either call.
  EXPECT_EQ(orzo_CheckShaderCompiles(device_, broken, ORZO_SHADER_FRAGMENT, "checked broken"), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Shader compilation failed: checked broken, "), std::string::npos) << out;
  EXPECT_EQ(orzo_CheckShaderCompiles(device_, kFragmentSource, ORZO_SHADER_FRAGMENT, "fine"), 1);
}

TEST_F(ShaderTest, CacheIsWrittenOnceUnderTheContentHashAndReadBack) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  orzo_handle first = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(first));
  // The defines must be listed as Compute() adds them, CHECKED before GROUP_SIZE, or the reference
  // hash would differ.
  uint64_t hash = ReferenceHash(kComputeSource, ORZO_SHADER_COMPUTE, {{"CHECKED", nullptr}, {"GROUP_SIZE", "64"}});
  const std::string path = cache_folder_ + "scale." + Hex16(hash);
  EXPECT_EQ(orzo_GetShaderCachePath(first), path);
  EXPECT_EQ(orzo__get_shader(first)->cache_hash, hash);
  std::string compiled = Code(first);
  EXPECT_EQ(ReadFileBytes(path), compiled) << "the raw module";
  std::vector<std::string> tree = folder_.Tree();
  // The three entries are the log, the folder and the module. A temporary file that was not
  // renamed or removed would make a fourth.
  EXPECT_EQ(tree.size(), 3u) << "log, spv/ and one file, no temporary left";
  std::string log = Log();
  EXPECT_EQ(CountOf(log, "Folder created successfully: " + cache_folder_ + "\n"), 1u) << log;
  orzo_FreeShader(first);

  // The file is what the second creation gets: replace it with another
  // valid compute module to tell a read from a compile.
  orzo_handle other = Compute("other", "16", /*disable_cache=*/1);
  std::string other_code = Code(other);
  // The two group sizes must give different code, otherwise the comparison after the second
  // creation could not tell a cache read from a fresh compile.
  ASSERT_NE(other_code, compiled);
  orzo_FreeShader(other);
  WriteFileBytes(path, other_code);
  // Name, source, type and defines are those of the first creation, so the path is the same one
  // and now holds the module built for group size 16.
  orzo_handle second = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(second));
  EXPECT_EQ(Code(second), other_code);
  log = Log();
  EXPECT_EQ(CountOf(log, "Loaded shader scale from cache (" + path + ").\n"), 1u) << log;
  EXPECT_EQ(ReadFileBytes(path), other_code) << "a read does not write";
  orzo_FreeShader(second);
  EXPECT_EQ(folder_.Tree().size(), 3u) << "disable_cache wrote nothing";
}

// The temporary file beside the cache file is made new: a link standing
// under its name (or a file an earlier run left) is taken away, and the file
// it named keeps its bytes.
TEST_F(ShaderTest, CacheWriteNeverWritesThroughWhatStandsUnderItsTemporaryName) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  // The path is worked out beforehand because the obstacle has to stand there before the shader is
  // created.
  uint64_t hash = ReferenceHash(kComputeSource, ORZO_SHADER_COMPUTE, {{"CHECKED", nullptr}, {"GROUP_SIZE", "64"}});
  const std::string path = cache_folder_ + "scale." + Hex16(hash);
  // The library makes this folder itself when it writes, but the link below needs it earlier.
  ASSERT_EQ(::mkdir(cache_folder_.c_str(), 0755), 0);
  const std::string precious = folder_.File("precious.bin");
  WriteFileBytes(precious, "keep me");
  // The temporary name is the cache path followed by the process id and ".tmp". The library runs
  // in this same process, so getpid() gives the id it will use.
  const std::string temporary = path + "." + std::to_string(long(::getpid())) + ".tmp";
  ASSERT_EQ(::symlink(precious.c_str(), temporary.c_str()), 0);
  orzo_handle shader = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  EXPECT_EQ(ReadFileBytes(path), Code(shader));
  // Had the write opened the existing name, it would have followed the link and replaced these
  // bytes.
  EXPECT_EQ(ReadFileBytes(precious), "keep me");
  struct stat st;
  // lstat looks at the name itself and not at a link's target, so a leftover link would be found
  // as well as a leftover file.
  EXPECT_NE(::lstat(temporary.c_str(), &st), 0) << "no temporary left";
  orzo_FreeShader(shader);
}

TEST_F(ShaderTest, CacheNamesFollowNameTypeDefinesAndTheirOrder) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<std::pair<const char *, const char *>> defines;
  };
  // Case 0 is the baseline. Case 1 changes the shader's name alone; cases 2 to 4 keep the name and
  // change the defines.
  const Case cases[] = {
      {"a", ORZO_SHADER_VERTEX, {{"TINT", "vec3(1)"}}},
      {"b", ORZO_SHADER_VERTEX, {{"TINT", "vec3(1)"}}},  // same hash, other file
      {"a", ORZO_SHADER_VERTEX, {{"TINT", "vec3(0.5)"}}},  // value
      {"a", ORZO_SHADER_VERTEX, {{"TINT", "vec3(1)"}, {"X", nullptr}}},  // valueless define
      {"a", ORZO_SHADER_VERTEX, {{"X", nullptr}, {"TINT", "vec3(1)"}}},  // order
  };
  std::vector<std::string> paths;
  std::vector<uint64_t> hashes;
  for (const Case &c : cases) {
    orzo_shader_define_list list;
    orzo_InitShaderDefineList(&list, device_);
    for (auto &[n, v] : c.defines) orzo_AddShaderDefine(&list, n, v);
    // The hash is checked twice: here from a direct call, and below through the path and record of
    // a created shader, which also shows that creation passes "main" as the entry point.
    EXPECT_EQ(orzo__shader_cache_hash(kVertexSource, c.type, "main", &list),
              ReferenceHash(kVertexSource, c.type, c.defines));
    orzo_handle h = orzo_CreateShader(device_, kVertexSource, c.type, c.name, &list, 0);
    orzo_FreeShaderDefineList(&list);
    ASSERT_FALSE(orzo_IsEmptyHandle(h));
    paths.push_back(orzo_GetShaderCachePath(h));
    hashes.push_back(orzo__get_shader(h)->cache_hash);
    EXPECT_EQ(paths.back(), cache_folder_ + c.name + "." + Hex16(ReferenceHash(kVertexSource, c.type, c.defines)));
    EXPECT_TRUE(ReadFileBytes(paths.back()) == Code(h));
    orzo_FreeShader(h);
  }
  // The name is not hashed but is part of the file name, so the first two cases share a hash and
  // still get separate files.
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_NE(paths[0], paths[1]);
  for (size_t i = 2; i < hashes.size(); ++i) EXPECT_NE(hashes[i], hashes[0]) << i;
  // Both cases hold the same two defines, but "TINT=vec3(1);X=;" and "X=;TINT=vec3(1);" are
  // different bytes.
  EXPECT_NE(hashes[3], hashes[4]);
  // The type is hashed too; a null source adds nothing.
  EXPECT_NE(orzo__shader_cache_hash(kVertexSource, ORZO_SHADER_FRAGMENT, "main", nullptr),
            orzo__shader_cache_hash(kVertexSource, ORZO_SHADER_VERTEX, "main", nullptr));
  // What remains to be hashed is the word 1, the word 0 and "main", 12 bytes in total. A null
  // define list adds nothing either.
  EXPECT_EQ(orzo__shader_cache_hash(nullptr, 0, "main", nullptr), ReferenceHash("", 0, {}));
}

// The file holds the module and nothing else, so a module another host or
// tool wrote under the name (here: another generator word) is loaded as it
// stands, without compiling or rewriting.
TEST_F(ShaderTest, ACacheFileAnotherHostWroteLoads) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  // With the cache disabled for this call no file is written, yet the shader still reports the
  // path it would have had.
  orzo_handle compiled_here = Compute("scale", "64", /*disable_cache=*/1);
  ASSERT_FALSE(orzo_IsEmptyHandle(compiled_here));
  const std::string path = orzo_GetShaderCachePath(compiled_here);
  std::string foreign = Code(compiled_here);
  orzo_FreeShader(compiled_here);
  const uint32_t generator = 0x00220001u;
  // Byte 8 starts the third header word, after the magic and the version. The instructions stay as
  // they were, so the module remains valid while its bytes differ from what a compile gives.
  std::memcpy(&foreign[8], &generator, 4);
  ::mkdir(cache_folder_.c_str(), 0777);
  WriteFileBytes(path, foreign);
  orzo_handle loaded = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(loaded));
  // A compile would have produced the original generator word, so equality with the altered bytes
  // proves the read.
  EXPECT_EQ(Code(loaded), foreign);
  EXPECT_EQ(CountOf(Log(), "Loaded shader scale from cache (" + path + ").\n"), 1u) << Log();
  EXPECT_EQ(ReadFileBytes(path), foreign) << "not rewritten";
  orzo_FreeShader(loaded);
}

TEST_F(ShaderTest, DamagedCacheFileIsIgnoredAndRewritten) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  orzo_handle good = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(good));
  const std::string path = orzo_GetShaderCachePath(good);
  const std::string compiled = Code(good);
  orzo_FreeShader(good);
  // The final 1 disables the cache for this shader, so the folder holds just the file under test.
  orzo_handle fragment = orzo_CreateShader(device_, kFragmentSource, ORZO_SHADER_FRAGMENT, "f", nullptr, 1);
  const std::string wrong_kind = Code(fragment);
  orzo_FreeShader(fragment);

  struct Case {
    const char *what;
    std::string bytes;
    bool logged;
  };
  std::string flipped_magic = compiled;
  // One changed bit in the first byte would be enough; the XOR flips four of them and leaves the
  // length and the other words intact.
  flipped_magic[0] ^= 0x55;
  // An id bound of 1 leaves every id of the module out of range: sound in
  // shape, refused by the validator.
  std::string past_bound = compiled;
  const uint32_t bound = 1;
  // Byte 12 is the fourth header word, which holds the bound. Ids have to be smaller than it.
  std::memcpy(&past_bound[12], &bound, 4);
  const std::string file = compiled;
  // The damage ranges from plain text to modules that fail just one check. For the cut at a word,
  // a module of 1004 bytes is shortened to 1004 / 8 * 4 = 500. An empty file is the one case
  // passed over without a log line.
  const Case cases[] = {
      {"text", "not a shader at all, just some words", true},
      {"truncated inside an instruction", file.substr(0, compiled.size() / 2 + 2), true},
      {"truncated at a word", file.substr(0, (compiled.size() / 8) * 4), true},
      {"bad magic", flipped_magic, true},
      {"another kind of shader", wrong_kind, true},
      {"the module with bytes after it", compiled + "ORZOSUM1xxxxxxxx", true},
      {"ids past the header's bound", past_bound, true},
      {"a structurally sound 44-byte module", TinyComputeModule(), true},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path, c.bytes);
    // The log keeps growing through the loop, so the test compares the count before and after the
    // creation instead of expecting a fixed total.
    size_t before = CountOf(Log(), "Ignored the damaged shader cache file " + path);
    orzo_handle h = Compute("scale", "64");
    ASSERT_FALSE(orzo_IsEmptyHandle(h));
    EXPECT_EQ(Code(h), compiled);
    // The repaired file is checked in each round, before the next round damages it again.
    EXPECT_EQ(ReadFileBytes(path), file) << "rewritten";
    EXPECT_EQ(CountOf(Log(), "Ignored the damaged shader cache file " + path), before + (c.logged ? 1 : 0));
    orzo_FreeShader(h);
  }
  // The first creation compiled and the later ones met a damaged file, so no load may have been
  // logged.
  EXPECT_EQ(CountOf(Log(), "Loaded shader scale from cache"), 0u);
}

// Only regular files are read, and the open never waits: a FIFO (which
// would block an ordinary open until a writer came) or a folder in the cache
// file's place is passed over, and the compiled module replaces it.
TEST_F(ShaderTest, CacheReadsOnlyRegularFilesWithoutBlocking) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  orzo_handle good = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(good));
  const std::string path = orzo_GetShaderCachePath(good);
  const std::string file = ReadFileBytes(path);
  orzo_FreeShader(good);
  // The FIFO has to come first: it is replaced by a regular file, which the next round can remove,
  // whereas the folder stays in place.
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
    orzo_handle h = Compute("scale", "64");
    ASSERT_FALSE(orzo_IsEmptyHandle(h));
    // The log is cumulative, so the folder round finds its own line and the one from the FIFO
    // round.
    EXPECT_EQ(CountOf(Log(), "Ignored the shader cache file " + path + " of shader scale: not a regular file"),
              fifo ? 1u : 2u);
    orzo_FreeShader(h);
    if (!fifo) continue;  // a folder cannot be renamed over; it stays
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // This has to stop the test on failure, because reading a FIFO in the next line could wait for
    // a writer.
    ASSERT_TRUE(S_ISREG(info.st_mode)) << "the FIFO was replaced by the compiled module";
    EXPECT_EQ(ReadFileBytes(path), file);
  }
  EXPECT_EQ(CountOf(Log(), "Loaded shader scale from cache"), 0u);
}

TEST_F(ShaderTest, WithoutTheCacheFlagNoFileIsReadOrWritten) {
  ASSERT_NE(MakeWithCache(0), nullptr);
  orzo_handle h = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(h));
  // The path is computed even without the cache flag, which tells the test where to place its own
  // file.
  std::string path = orzo_GetShaderCachePath(h);
  orzo_FreeShader(h);
  EXPECT_EQ(folder_.Tree(), std::vector<std::string>{"orzo_log.txt"});
  // A file put there by hand is not read either.
  ASSERT_EQ(mkdir(cache_folder_.c_str(), 0700), 0);
  // These bytes reveal both mistakes: a read would find an invalid module, and a write would
  // replace them.
  WriteFileBytes(path, "garbage");
  h = Compute("scale", "64");
  EXPECT_FALSE(orzo_IsEmptyHandle(h));
  EXPECT_EQ(ReadFileBytes(path), "garbage");
  EXPECT_EQ(Log().find("cache"), std::string::npos) << Log();
  orzo_FreeShader(h);
}

TEST_F(ShaderTest, NamesCannotLeaveTheCacheFolder) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  struct Case {
    const char *name;
    const char *stem;
  };
  // Slashes and backslashes become underscores, and so does each dot in a run of two or more,
  // while single dots stay. "../../escape" gives 2 + 1 + 2 + 1 = 6 underscores before the word,
  // and "a...b" gives three.
  const Case cases[] = {
      {"../../escape", "______escape"},
      {"sub/dir\\name", "sub_dir_name"},
      {"..", "__"},
      {"a.b.c", "a.b.c"},
      {"a...b", "a___b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orzo_handle h = Compute(c.name, "8");
    ASSERT_FALSE(orzo_IsEmptyHandle(h));
    EXPECT_STREQ(orzo_GetShaderName(h), c.name) << "the name itself is kept";
    std::string path = orzo_GetShaderCachePath(h);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the hash
    // that follows the stem is not checked.
    EXPECT_EQ(path.rfind(cache_folder_ + c.stem + ".", 0), 0u) << path;
    EXPECT_TRUE(ReadFileBytes(path) == Code(h));
    orzo_FreeShader(h);
  }
  // Looks at the whole scratch folder, so a file that landed beside spv/ would be noticed.
  for (const std::string &entry : folder_.Tree())
    EXPECT_TRUE(entry == "orzo_log.txt" || entry == "spv" || entry.rfind("spv/", 0) == 0) << entry;
}

TEST_F(ShaderTest, ShaderFromSpirvBytesCopiesThemAndNeverTouchesTheCache) {
  ASSERT_NE(MakeWithCache(kValidationFlags | ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  orzo_handle compiled = Compute("source", "32", 1);
  std::string bytes = Code(compiled);
  orzo_FreeShader(compiled);

  orzo_handle h =
      orzo_CreateShaderFromSPV(device_, "from memory", bytes.data(), uint32_t(bytes.size()), ORZO_SHADER_COMPUTE);
  ASSERT_FALSE(orzo_IsEmptyHandle(h));
  const std::string original = bytes;
  // Byte 20 is the first one after the header. Changing the caller's buffer would show in Code(h)
  // if the shader merely pointed to it.
  bytes[20] ^= 1;  // the shader holds a copy
  EXPECT_EQ(Code(h), original);
  // The buffer is restored for the zero-length call further down, where the size must be the one
  // thing wrong with the input.
  bytes = original;
  orzo_shader *shader = orzo__get_shader(h);
  EXPECT_EQ(shader->source, nullptr);
  EXPECT_EQ(shader->cache_hash, 0u);
  // Without source there is no hash to append, so the path is the folder and the plain name. It is
  // recorded even though no file is written there.
  EXPECT_STREQ(shader->cache_path, (cache_folder_ + "from memory").c_str());
  EXPECT_TRUE(MakesModule(h));
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();
  EXPECT_NE(Log().find("Read shader from memory from memory and added to renderer shaders.\n"), std::string::npos);
  orzo_FreeShader(h);
  EXPECT_EQ(folder_.Tree(), std::vector<std::string>{"orzo_log.txt"});

  // No bytes: the all-zero handle and no log line.
  std::string before = Log();
  orzo_handle none = orzo_CreateShaderFromSPV(device_, "none", bytes.data(), 0, ORZO_SHADER_COMPUTE);
  EXPECT_EQ(none.value, 0u);
  EXPECT_EQ(none.store, nullptr);
  // The other way to have no bytes: a null pointer with a nonzero size is refused as well.
  EXPECT_TRUE(orzo_IsEmptyHandle(orzo_CreateShaderFromSPV(device_, "none", nullptr, 16, ORZO_SHADER_COMPUTE)));
  EXPECT_EQ(Log(), before);
}

TEST_F(ShaderTest, FreedHandlesGoStaleAndShutdownFreesTheRest) {
  ASSERT_NE(Make(0), nullptr);
  orzo_handle a = Compute("a", "8");
  orzo_handle b = Compute("b", "8");
  ASSERT_FALSE(orzo_IsEmptyHandle(a));
  orzo_shader *shader = orzo__get_shader(a);
  // These stand in for pipeline objects. The shader's lists are compared by address here, so plain
  // integers are enough.
  int template_a = 0, template_b = 0, compute = 0;
  EXPECT_EQ(orzo__add_shader_template(shader, &template_a), 1);
  EXPECT_EQ(orzo__add_shader_template(shader, &template_b), 1);
  // Adding a known address again still reports success, but the list keeps its two entries.
  EXPECT_EQ(orzo__add_shader_template(shader, &template_a), 1);
  EXPECT_EQ(orzo__add_shader_compute(shader, &compute), 1);
  EXPECT_EQ(orzo_VectorCount(shader->templates), 2u) << "no duplicates";
  EXPECT_EQ(orzo_VectorCount(shader->computes), 1u);

  struct Hook {
    int calls = 0;
    orzo_shader *seen = nullptr;
  } hook;
  shader->release_user_data = &hook;
  // The lambda captures nothing so that it can convert to a C function pointer; the Hook reaches
  // it through the user pointer.
  shader->release_callback = [](orzo_shader *s, void *user) {
    Hook *h = (Hook *)user;
    h->calls++;
    h->seen = s;
  };
  orzo_FreeShader(a);
  EXPECT_EQ(hook.calls, 1);
  // The pointers are compared but not followed, since the record has been released by now.
  EXPECT_EQ(hook.seen, shader);
  EXPECT_EQ(orzo__get_shader(a), nullptr);
  EXPECT_EQ(orzo_GetShaderName(a), nullptr);
  orzo_FreeShader(a);  // stale: ignored
  EXPECT_EQ(hook.calls, 1);

  orzo_handle c = Compute("c", "8");  // takes a's slot with a new generation
  // Both handles have the same index, so the generation is what keeps the old handle from reaching
  // the new shader.
  EXPECT_EQ(orzo_HandleIndex(c.value), orzo_HandleIndex(a.value));
  EXPECT_EQ(orzo__get_shader(a), nullptr);
  EXPECT_STREQ(orzo_GetShaderName(c), "c");
  EXPECT_STREQ(orzo_GetShaderName(b), "b");

  // b and c are left for the device: shutdown frees them without a leak.
  orzo_device *device = Release();
  // The device is destroyed inside the test and with stdout captured, because the shutdown message
  // is printed there.
  testing::internal::CaptureStdout();
  orzo_DestroyDevice(device);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
}

TEST_F(ShaderTest, OverlayShadersComeFromTheirSlots) {
  ASSERT_NE(MakeWithCache(kValidationFlags | ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  // The function is fetched from the device's table by slot number and called through the type
  // named here, which therefore has to match the signature stored in that slot.
  auto vertex_slot = orzo__device_op<orzo_vk_create_overlay_shader_fn>(device_, ORZO_SLOT_CREATE_OVERLAY_VERTEX_SHADER);
  auto fragment_slot =
      orzo__device_op<orzo_vk_create_overlay_shader_fn>(device_, ORZO_SLOT_CREATE_OVERLAY_FRAGMENT_SHADER);
  ASSERT_NE(vertex_slot, nullptr);
  ASSERT_NE(fragment_slot, nullptr);
  orzo_handle vertex = vertex_slot(device_);
  orzo_handle fragment = fragment_slot(device_);
  ASSERT_FALSE(orzo_IsEmptyHandle(vertex));
  ASSERT_FALSE(orzo_IsEmptyHandle(fragment));
  EXPECT_STREQ(orzo_GetShaderName(vertex), "DB Overlay Vertex");
  EXPECT_STREQ(orzo_GetShaderName(fragment), "DB Overlay fragment");
  EXPECT_EQ(orzo__get_shader(fragment)->type, ORZO_SHADER_FRAGMENT);
  EXPECT_TRUE(MakesModule(vertex));
  EXPECT_TRUE(MakesModule(fragment));
  EXPECT_EQ(orzo__validation_message_count(device_), 0u) << ValidationMessages();
  // The cache flag is on for this device, so an empty scratch folder apart from the log shows that
  // these shaders bypass it.
  EXPECT_EQ(folder_.Tree(), std::vector<std::string>{"orzo_log.txt"}) << "built-in shaders skip the cache";
  orzo_FreeShader(vertex);
  orzo_FreeShader(fragment);
}

TEST_F(ShaderTest, CacheWriteFailuresAreLoggedAndNeverFailTheShader) {
  // The cache folder is a plain file: nothing can be opened inside it.
  cache_folder_ = folder_.File("not_a_folder") + "/";
  WriteFileBytes(folder_.File("not_a_folder"), "x");
  // The device is made after cache_folder_ was changed, since MakeWithCache passes that string to
  // the builder.
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  orzo_handle h = Compute("scale", "64");
  ASSERT_FALSE(orzo_IsEmptyHandle(h));
  std::string path = orzo_GetShaderCachePath(h);
  EXPECT_NE(Log().find("Failed to open file for writing: " + path + "\n"), std::string::npos) << Log();
  // A plain file occupies the folder's name, so no folder may be reported as created.
  EXPECT_EQ(CountOf(Log(), "Folder created successfully"), 0u);
  orzo_FreeShader(h);
}

TEST_F(ShaderTest, CacheFileThatCannotBeReplacedLeavesNoTemporaryBehind) {
  ASSERT_NE(MakeWithCache(ORZO_DEVICE_FLAG_CACHE_SHADERS), nullptr);
  orzo_handle h = Compute("scale", "64");
  std::string path = orzo_GetShaderCachePath(h);
  orzo_FreeShader(h);
  // A folder where the file should be: opening it for reading fails, so
  // the shader is compiled, and the rename over it fails too.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  // An empty folder is enough: a file cannot be renamed over a directory.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  h = Compute("scale", "64");
  EXPECT_FALSE(orzo_IsEmptyHandle(h));
  // This differs from the message for a file that cannot be opened: here the temporary file could
  // be written beside the folder, and the failure came with the rename.
  EXPECT_NE(Log().find("Failed to write entire shader to file: " + path + "\n"), std::string::npos) << Log();
  std::vector<std::string> tree = folder_.Tree();
  // The failed rename leaves the temporary file behind unless it is removed explicitly, so the
  // names are searched for its suffix.
  for (const std::string &entry : tree) EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
  orzo_FreeShader(h);
}
