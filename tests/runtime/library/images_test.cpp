// Images and GPU shapes: header probes on real PNG and KTX2 files (whole,
// truncated and lying), file-size registration, names read from library
// files, find by name, emitter bindings, the GPU shape table, image
// replacement with its host callbacks, and the folder loader of shape files.
#include "runtime/library/library_fixture.h"

#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <thread>

#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/paths_internal.h"
#include "package/package_internal.h"
#include "runtime/library/image_files.h"
#include "stage/stage_internal.h"
#include "support/scratch_folder.h"
#include "text/text_internal.h"

namespace {

using image_files::MakeKtx2;
using image_files::MakePng;
using Bytes = std::vector<uint8_t>;

// The tests look images up by this value, so it has to agree with the hash emb_ReimportShape files
// a replacement under: XXH64 of all bytes with seed 0.
uint64_t HashOf(const Bytes &bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

// Copies the first n bytes to imitate a truncated file. n must not exceed bytes.size(), or the end
// iterator would run past the buffer.
Bytes Cut(const Bytes &bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + long(n)); }

// Fixture for the image tests on top of a fresh library. AddImage stores an image, Image finds it
// again by hash, and AddEmitterDrawing adds something that draws it. Adding or removing images can
// move the stored records, so tests keep hashes across such calls and fetch the pointer anew.
class ImagesTest : public WithLibrary<LibraryTest> {
 protected:
  // Registers an image as the library reader does: file info, then the record
  // under the content hash.
  emb_image_data *AddImage(const char *name, const Bytes &bytes, float frames, float frame_w, float frame_h,
                           uint32_t format = embImageFormat_rgba) {
    emb_image_data record;
    // Fields not set below start as zero, host_image among them, so an added image has no host
    // handle until a test gives it one. The cast to void pointer marks the raw clear of a class
    // type as intended.
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.file_name.Set(name);
    record.hash = HashOf(bytes);
    record.frame_count = frames;
    record.frame_width = frame_w;
    record.frame_height = frame_h;
    record.format = format;
    // The file info keeps the size of the whole file, which the record lacks: it only knows the
    // size of one frame. Replacement needs both to work out the old grid, for example 128 / 64 = 2
    // columns.
    EXPECT_NE(emb__record_shape(library, record.hash, name, bytes.data(), bytes.size()), nullptr);
    // The returned pointer is good for changes made right away, such as setting host_image, but
    // not after the next AddImage.
    emb_image_data *stored = emb__add_shape(library, &record);
    EXPECT_NE(stored, nullptr);
    return stored;
  }

  // Returns null when no image has the hash, which tests also use to show that a replaced or
  // removed image is gone.
  emb_image_data *Image(uint64_t hash) { return library->images.Find(hash); }

  // An effect with one particle emitter drawing the image.
  emb_effect_descriptor *AddEmitterDrawing(uint64_t hash, const char *effect_name = "Effect") {
    // Only the hash is written here, not the emitter's shape pointer; a rebind or a library update
    // has to follow before emitter->shape can be relied on. The effect itself is reached later
    // through emitter->parent.
    emb_effect_descriptor *effect = AddFullEffect(library, effect_name);
    emb_effect_descriptor *emitter = AddFullEmitter(effect, "Emitter", 0);
    library->spawn_controls[emitter->core.spawn_controls_index].image_hash = hash;
    return emitter;
  }
};

// ---------------------------------------------------------------------------
// Host callbacks that record what they were given

struct HostLog {
  // One call of Loader. hash_seen and host_seen are values taken during the call, since the record
  // behind the pointer is changed by Loader itself and can be changed again before the test looks.
  struct Load {
    std::string name;
    emb_image_data *record;
    uint64_t hash_seen;
    void *host_seen;
    const void *bytes;
    uint64_t size;
    void *user;
  };
  // Holds a copy of the old record rather than its pointer, because the tests read it after the
  // replacement, when the old hash is no longer in the library.
  struct Release {
    emb_image_data copy;
    void *user;
  };
  std::vector<Load> loads;
  std::vector<Release> releases;
  // Both callbacks append here, so their order relative to each other can be checked; the two
  // separate lists could not show it.
  std::vector<std::string> order;
  // Only the addresses matter: each load hands out the next one as host handle, so a test can tell
  // which load produced it. The index wraps, so a ninth load would get tokens[0] again.
  int tokens[8] = {};
  int next_token = 0;

  // Static so that it fits a plain function pointer; the log comes back through the user pointer.
  // The name must not be null, since it is stored as a std::string.
  static void Loader(const char *name, emb_image_data *image, const void *bytes, uint64_t size, void *user) {
    auto *log = static_cast<HostLog *>(user);
    // Recorded before host_image is assigned below. Swapped, host_seen would show the new token
    // and the check that a new record starts without a handle would fail.
    log->loads.push_back({name, image, image->hash, image->host_image, bytes, size, user});
    log->order.push_back("load");
    image->host_image = &log->tokens[log->next_token++ % 8];
  }
  static void Releaser(const emb_image_data *old_image, void *user) {
    auto *log = static_cast<HostLog *>(user);
    // Copies the record while the callback still has it.
    log->releases.push_back({*old_image, user});
    log->order.push_back("release");
  }
};

// One call of RecordShapeData: which host image it was for and which frame of that image.
struct ShapeCall {
  void *host;
  uint32_t frame;
};
// Global because the shape callback has no user pointer. Tests that count calls clear it just
// before the build they measure, as entries of earlier builds and tests would otherwise remain.
std::vector<ShapeCall> g_shape_calls;

// Shape callback that leaves a mark per frame: frame 2 gives host_value 0xAB0002. The non-zero
// fill of host_area makes a record the callback touched differ from a zero-filled one.
void RecordShapeData(void *host_image, emb_gpu_shape *shape, uint32_t frame) {
  g_shape_calls.push_back({host_image, frame});
  shape->host_value = 0xAB0000u | frame;
  std::memset(shape->host_area, 0x5A, sizeof shape->host_area);
}

// ---------------------------------------------------------------------------
// Header probes and formats

TEST_F(ImagesTest, DetectFormatTellsPngFromEverythingElse) {
  const Bytes png = MakePng(4, 4);
  const Bytes ktx = MakeKtx2(image_files::kVkBc7Unorm, 4, 4, 1);
  EXPECT_EQ(emb__detect_image_format(png.data(), png.size()), embImageFormat_rgba);
  EXPECT_EQ(emb__detect_image_format(png.data(), 8), embImageFormat_rgba) << "the signature alone";
  // One byte short of the 8-byte PNG signature, so it must no longer count as a PNG.
  EXPECT_EQ(emb__detect_image_format(png.data(), 7), embImageFormat_rgba_raw);
  EXPECT_EQ(emb__detect_image_format(ktx.data(), ktx.size()), embImageFormat_rgba_raw);
  // A null pointer with a non-zero size must be answered without reading from it.
  EXPECT_EQ(emb__detect_image_format(nullptr, 100), embImageFormat_rgba_raw);
}

// The channels of the file choose the format, and a single-channel file also needs the replaced
// image's format: alpha kinds stay alpha, others become luminance. A grey PNG therefore yields
// alpha for an alpha BC4 image but luminance for an RGBA one. Compression follows the new file,
// not the old image.
TEST_F(ImagesTest, ReplacementFormatFollowsColourTypeAndVkFormat) {
  struct Case {
    const char *what;
    Bytes bytes;
    // Format of the image being replaced. Among these rows it makes a difference only for grey PNG
    // and BC4 files.
    uint32_t current;
    uint32_t want;
  };
  const uint32_t kAlpha = embImageFormat_alpha, kAlphaBc4 = embImageFormat_alpha_bc4, kRgba = embImageFormat_rgba;
  // The cut rows sit on both sides of the last byte needed. In a KTX2 file vkFormat takes bytes 12
  // to 15, so 16 bytes are enough and 15 are not. In a PNG the colour type is byte 25, after
  // signature, chunk length, chunk type, width, height and depth, so 26 bytes are enough and 25
  // are not.
  const Case cases[] = {
      {"grey PNG for an Alpha image", MakePng(4, 4, 0), kAlpha, embImageFormat_alpha},
      {"grey PNG for an Alpha (BC4) image", MakePng(4, 4, 0), kAlphaBc4, embImageFormat_alpha},
      {"grey PNG for an RGBA image", MakePng(4, 4, 0), kRgba, embImageFormat_luminance},
      {"grey PNG for a Luminance (BC4) image", MakePng(4, 4, 0), embImageFormat_luminance_bc4,
       embImageFormat_luminance},
      {"grey + alpha PNG", MakePng(4, 4, 4), kAlpha, embImageFormat_luminance_alpha},
      {"RGB PNG", MakePng(4, 4, 2), kAlpha, embImageFormat_rgba},
      {"palette PNG", MakePng(4, 4, 3), kRgba, embImageFormat_rgba},
      {"RGBA PNG", MakePng(4, 4, 6), kAlpha, embImageFormat_rgba},
      {"BC4 unorm for an Alpha image", MakeKtx2(image_files::kVkBc4Unorm, 4, 4, 1), kAlpha, embImageFormat_alpha_bc4},
      {"BC4 snorm for an Alpha (BC4) image", MakeKtx2(image_files::kVkBc4Snorm, 4, 4, 1), kAlphaBc4,
       embImageFormat_alpha_bc4},
      {"BC4 for an RGBA image", MakeKtx2(image_files::kVkBc4Unorm, 4, 4, 1), kRgba, embImageFormat_luminance_bc4},
      {"BC5 unorm", MakeKtx2(image_files::kVkBc5Unorm, 4, 4, 1), kAlpha, embImageFormat_luminance_alpha_bc5},
      {"BC5 snorm", MakeKtx2(image_files::kVkBc5Snorm, 4, 4, 1), kRgba, embImageFormat_luminance_alpha_bc5},
      {"BC7 unorm", MakeKtx2(image_files::kVkBc7Unorm, 4, 4, 1), kRgba, embImageFormat_rgba_bc7},
      {"BC7 sRGB", MakeKtx2(image_files::kVkBc7Srgb, 4, 4, 1), kAlpha, embImageFormat_rgba_bc7},
      {"uncompressed KTX2", MakeKtx2(image_files::kVkRgba8Unorm, 4, 4, 1), kRgba, embImageFormat_undetermined},
      {"KTX2 cut to 16 bytes", Cut(MakeKtx2(image_files::kVkBc7Unorm, 4, 4, 1), 16), kRgba, embImageFormat_rgba_bc7},
      {"KTX2 cut to 15 bytes", Cut(MakeKtx2(image_files::kVkBc7Unorm, 4, 4, 1), 15), kRgba,
       embImageFormat_undetermined},
      {"PNG cut to 26 bytes", Cut(MakePng(4, 4, 0), 26), kRgba, embImageFormat_luminance},
      {"PNG cut to 25 bytes", Cut(MakePng(4, 4, 0), 25), kRgba, embImageFormat_undetermined},
      {"PNG cut to 24 bytes", Cut(MakePng(4, 4, 0), 24), kRgba, embImageFormat_undetermined},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!'}, kRgba,
       embImageFormat_undetermined},
  };
  for (const Case &c : cases)
    EXPECT_EQ(emb__reimport_shape_format(c.bytes.data(), c.bytes.size(), c.current), c.want) << c.what;
  EXPECT_EQ(emb__reimport_shape_format(nullptr, 64, kRgba), embImageFormat_undetermined);
}

TEST_F(ImagesTest, RecordShapeReadsWholeFileSizesFromHeaders) {
  // Zero for width and height stands for a file whose size could not be read.
  struct Case {
    const char *what;
    Bytes bytes;
    uint32_t width, height;
  };
  // The cut keeps 8 signature bytes plus the 25 bytes of the IHDR chunk: length 4, type 4, body 13
  // and CRC 4.
  Bytes lying_png = Cut(MakePng(8, 8), 33);  // signature and IHDR, nothing else
  // Bytes 16 to 19 are the big-endian IHDR width. The height in bytes 20 to 23 stays 8, and the
  // expected result shows that sizes are reported as the header states them, without a check
  // against the data or the CRC.
  lying_png[16] = lying_png[17] = lying_png[18] = lying_png[19] = 0xFF;
  Bytes lying_ktx = MakeKtx2(image_files::kVkBc7Unorm, 4, 4, 1);
  lying_ktx[20] = lying_ktx[21] = lying_ktx[22] = lying_ktx[23] = 0xFF;  // pixelWidth
  lying_ktx[32] = lying_ktx[33] = lying_ktx[34] = lying_ktx[35] = 0xFF;  // layerCount
  // A PNG height ends at byte 23, so 24 bytes are the least that give a size. A KTX2 height ends
  // at byte 27, yet 36 bytes are needed, because the layer count in bytes 32 to 35 must be present
  // as well.
  const Case cases[] = {
      {"PNG", MakePng(96, 40), 96, 40},
      {"grey PNG", MakePng(3, 300, 0), 3, 300},
      {"PNG cut to 24 bytes", Cut(MakePng(96, 40), 24), 96, 40},
      {"PNG cut to 23 bytes", Cut(MakePng(96, 40), 23), 0, 0},
      {"PNG header that lies", lying_png, 0xFFFFFFFFu, 8},
      {"KTX2", MakeKtx2(image_files::kVkBc7Unorm, 256, 128, 4), 256, 128},
      {"KTX2 cut to 36 bytes", Cut(MakeKtx2(image_files::kVkBc5Unorm, 64, 32, 1), 36), 64, 32},
      {"KTX2 cut to 35 bytes", Cut(MakeKtx2(image_files::kVkBc5Unorm, 64, 32, 1), 35), 0, 0},
      {"KTX2 header that lies", lying_ktx, 0xFFFFFFFFu, 4},
      {"neither", Bytes(64, 0x42), 0, 0},
  };
  for (const Case &c : cases) {
    const uint64_t hash = HashOf(c.bytes);
    emb_image_file_info *info = emb__record_shape(library, hash, c.what, c.bytes.data(), c.bytes.size());
    ASSERT_NE(info, nullptr) << c.what;
    EXPECT_EQ(info->width, c.width) << c.what;
    EXPECT_EQ(info->height, c.height) << c.what;
    // Looks the info up again by hash to show that it was stored under that key and not merely
    // returned.
    EXPECT_STREQ(library->image_file_info.Find(hash)->file_name.c_str(), c.what);
  }
  // Holds because every row has different bytes and so its own hash. Files without a readable size
  // are registered too, with 0 x 0.
  EXPECT_EQ(library->image_file_info.Count(), std::size(cases));

  // Null name and null bytes still give an entry: the name becomes empty and the claimed 100 bytes
  // are not read.
  const emb_image_file_info *none = emb__record_shape(library, 77, nullptr, nullptr, 100);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->width, 0u);
  EXPECT_EQ(none->height, 0u);
  EXPECT_STREQ(none->file_name.c_str(), "");
  EXPECT_EQ(emb__record_shape(nullptr, 1, "x", nullptr, 0), nullptr);
}

// Both calls use hash 5, which is not the real hash of either file: the function takes the key as
// given, and the second call overwrites size and name instead of adding an entry.
TEST_F(ImagesTest, RecordShapeReplacesTheRecordOfItsHashAndClipsLongNames) {
  const Bytes small = MakePng(8, 8);
  emb__record_shape(library, 5, "first.png", small.data(), small.size());
  const Bytes big = MakePng(16, 32);
  // Longer than a stored name can be; the check at the end expects the first 255 characters to
  // remain.
  const std::string long_name(300, 'n');
  emb__record_shape(library, 5, long_name.c_str(), big.data(), big.size());
  ASSERT_EQ(library->image_file_info.Count(), 1u);
  const emb_image_file_info *info = library->image_file_info.Find(5);
  EXPECT_EQ(info->width, 16u);
  EXPECT_EQ(info->height, 32u);
  EXPECT_EQ(std::string(info->file_name.c_str()), std::string(255, 'n'));
}

TEST_F(ImagesTest, ProbeHoldsTheLayerCountOfKtx2) {
  // The MakeKtx2 file holds one layer of block data here, although its layerCount field is 0.
  const Bytes zero_layers = MakeKtx2(image_files::kVkBc7Unorm, 8, 8, 0);
  const emb_image_header header = emb__probe_image_header(zero_layers.data(), zero_layers.size());
  EXPECT_EQ(header.kind, embImageFile_ktx2);
  EXPECT_EQ(header.layers, 1u) << "layerCount 0 is one frame";
  const Bytes six = MakeKtx2(image_files::kVkBc7Unorm, 8, 8, 6);
  EXPECT_EQ(emb__probe_image_header(six.data(), six.size()).layers, 6u);
  // The temporary PNG lives until the end of this statement, long enough for the probe. Eight
  // bytes are enough to know the kind but not the size, so kind and has_size must be judged
  // separately.
  const emb_image_header png = emb__probe_image_header(MakePng(2, 2).data(), 8);
  EXPECT_EQ(png.kind, embImageFile_png);
  EXPECT_FALSE(png.has_size);
}

// ---------------------------------------------------------------------------
// Names and frame counts read from files

TEST_F(ImagesTest, ShapeNamesFromFilesStayInsideTheShapesFolder) {
  // The name is a std::string so that rows can build names of exactly 255 and 256 characters.
  struct Case {
    std::string name;
    bool safe;
  };
  // Refused are both kinds of slash on any platform, two dots in a row anywhere, a single dot,
  // control bytes including 0x7F, and a colon as second character. A colon further on, as in
  // ab:c.png, is allowed. The length limit is 255 characters, the same number a registered file
  // name keeps.
  const Case cases[] = {
      {"spark.png", true},
      {"Spark Sheet (2).ktx2", true},
      {"a.b.c", true},
      {".hidden", true},
      {"ab:c.png", true},
      {"x:y.png", false},  // drive-relative
      {std::string(255, 'a'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"../secret.png", false},
      {"..\\secret.png", false},
      {"a..b", false},
      {"sub/spark.png", false},
      {"sub\\spark.png", false},
      {"/etc/passwd", false},
      {"\\\\server\\share", false},
      {"C:spark.png", false},
      {"c:\\spark.png", false},
      {"tab\there", false},
      {"bell\a", false},
      {"del\x7f", false},
      {std::string(256, 'a'), false},
  };
  // Length 0 means that the name runs up to its terminating NUL.
  for (const Case &c : cases) EXPECT_EQ(emb__is_safe_shape_name(c.name.c_str(), 0), c.safe) << '"' << c.name << '"';
  // With an explicit length, a NUL inside counts as a control byte.
  EXPECT_FALSE(emb__is_safe_shape_name("ok\0.png", 7));
  // Only the first 6 characters, ok.png, are judged, so a name can be checked in place inside a
  // comma-separated line.
  EXPECT_TRUE(emb__is_safe_shape_name("ok.png,rest", 6));
  EXPECT_FALSE(emb__is_safe_shape_name(nullptr, 0));
}

// Frame counts are stored as floats, and converting NaN, a negative or a huge float to an unsigned
// integer is undefined in C++, so the range has to be settled before the conversion. Fractions
// round up: 0.5 gives 1 and 2.5 gives 3. NaN and negative values give 0, and large ones stop at
// emb_max_image_frames.
TEST_F(ImagesTest, FrameTotalsAreHeldToASaneRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, uint32_t> cases[] = {
      {1.0f, 1},
      {3.0f, 3},
      {0.0f, 0},
      {-2.0f, 0},
      {nan, 0},
      {0.5f, 1},
      {2.5f, 3},
      {4096.0f, 4096},
      {4097.0f, emb_max_image_frames},
      {1e9f, emb_max_image_frames},
      {inf, emb_max_image_frames},
      {-inf, 0},
  };
  for (const auto &[count, want] : cases) EXPECT_EQ(emb__image_frame_total(count), want) << count;
}

// ---------------------------------------------------------------------------
// Find by name and bindings

TEST_F(ImagesTest, FindByNameComparesTheLastComponentIgnoringCase) {
  // The seeds make the three files differ although their size is the same; equal bytes would give
  // equal hashes and thus a single image.
  const Bytes a = MakePng(8, 8, 6, 1), b = MakePng(8, 8, 6, 2), c = MakePng(8, 8, 6, 3);
  emb_image_data *spark = AddImage("Spark.png", a, 1, 8, 8);
  // Saved now because the next AddImage may move the record that spark points to.
  const uint64_t spark_hash = spark->hash;
  AddImage("smoke.png", b, 1, 8, 8);
  AddImage("other.png", c, 1, 8, 8);
  const uint64_t smoke_hash = HashOf(b);
  // The third image's file is registered under another name than its record.
  emb__record_shape(library, HashOf(c), "Flame_Sheet.png", c.data(), c.size());

  EXPECT_EQ(emb__find_shape_by_name(library, "spark.png"), Image(spark_hash));
  EXPECT_EQ(emb__find_shape_by_name(library, "SPARK.PNG"), Image(spark_hash));
  EXPECT_EQ(emb__find_shape_by_name(library, "C:\\art\\fx/Smoke.png"), Image(smoke_hash));
  EXPECT_EQ(emb__find_shape_by_name(library, "/home/artist/smoke.PNG"), Image(smoke_hash));
  EXPECT_EQ(emb__find_shape_by_name(library, "flame_sheet.png"), Image(HashOf(c))) << "by its file's name";
  // The record's own name still works although the file is registered under another one, so either
  // name finds the image.
  EXPECT_EQ(emb__find_shape_by_name(library, "other.png"), Image(HashOf(c)));
  // The last component has to match in full, extension included.
  EXPECT_EQ(emb__find_shape_by_name(library, "spark"), nullptr);
  // Nothing follows the slash, so there is no name to compare.
  EXPECT_EQ(emb__find_shape_by_name(library, "folder/"), nullptr);
  EXPECT_EQ(emb__find_shape_by_name(library, nullptr), nullptr);

  // Two images of one name: the first in map (insertion) order wins, whatever
  // the order of their hashes.
  const Bytes d = MakePng(8, 8, 6, 4);
  AddImage("spark.png", d, 1, 8, 8);
  EXPECT_EQ(emb__find_shape_by_name(library, "spark.png"), Image(spark_hash));
}

// An emitter keeps a raw pointer into the image map as well as the image's hash. The hash is what
// counts: whenever records move, the pointer has to be looked up again from it.
TEST_F(ImagesTest, EmittersAreReboundWheneverTheImageMapChanges) {
  const Bytes first = MakePng(8, 8, 6, 1);
  emb_image_data *image = AddImage("first.png", first, 1, 8, 8);
  const uint64_t first_hash = image->hash;
  emb_effect_descriptor *emitter = AddEmitterDrawing(first_hash);
  emb_effect_descriptor *ribbon = AddFullRibbon(emitter->parent, "Ribbon");
  ControlsOf(ribbon).image_hash = first_hash;
  emb_effect_descriptor *orphan = AddFullEmitter(emitter->parent, "Orphan", 0);
  ControlsOf(orphan).image_hash = 12345;  // an image the library does not hold
  orphan->shape = image;  // a binding left over from before
  emb__rebind_library_shapes(library);
  EXPECT_EQ(emitter->shape, Image(first_hash));
  EXPECT_EQ(ribbon->shape, Image(first_hash));
  EXPECT_EQ(orphan->shape, nullptr) << "no image, no binding";

  // Enough images to move the map's records many times over.
  std::vector<uint64_t> hashes;
  for (uint32_t i = 0; i < 40; ++i) {
    const Bytes more = MakePng(4, 4, 6, 100 + i);
    hashes.push_back(AddImage(("more" + std::to_string(i) + ".png").c_str(), more, 1, 4, 4)->hash);
    // No rebind is called in this loop, so adding an image must itself renew the bindings.
    // Comparing with a new lookup shows that the pointer follows the record wherever the map puts
    // it.
    ASSERT_EQ(emitter->shape, Image(first_hash)) << "after insert " << i;
  }
  // Changing the hash by hand leaves the old binding in place until the explicit rebind below.
  ControlsOf(orphan).image_hash = hashes[20];
  emb__rebind_library_shapes(library);
  EXPECT_EQ(orphan->shape, Image(hashes[20]));

  // Removing records moves the later ones down: rebinding follows them and
  // drops the binding of the removed image.
  ASSERT_TRUE(emb__remove_shape(library, hashes[5]));
  // Unlike adding, removing is followed here by an explicit rebind. Until that runs, the emitters'
  // pointers may refer to a moved or removed record.
  ASSERT_TRUE(emb__remove_shape(library, first_hash));
  emb__rebind_library_shapes(library);
  EXPECT_EQ(emitter->shape, nullptr);
  EXPECT_EQ(ribbon->shape, nullptr);
  ASSERT_NE(orphan->shape, nullptr);
  EXPECT_EQ(orphan->shape, Image(hashes[20]));
  // Checks the record behind the pointer too, since a pointer left at its old place in the map
  // could now show a neighbour.
  EXPECT_EQ(orphan->shape->hash, hashes[20]);
}

// ---------------------------------------------------------------------------
// GPU shape tables

TEST_F(ImagesTest, GpuShapeTableGrowsClearsAndReports) {
  emb_gpu_shapes *table = emb_CreateGPUShapes();
  ASSERT_NE(table, nullptr);
  // The tag is the table's first word and tells a real table from other memory; the array used
  // further down differs from it in one digit and is treated as no table.
  EXPECT_EQ(table->tag, 0x000571F8u);
  EXPECT_EQ(table->shapes.size, 0u);
  // No storage is taken until the first record is added, so the buffer pointer below is still
  // null.
  EXPECT_EQ(table->shapes.capacity, 0u);
  EXPECT_EQ(table->shapes.alignment, 16u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(table), nullptr);

  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 20; ++i) {
    emb_gpu_shape record = {};
    // Marks each record with its own index, so that reading record 13 after the growth shows that
    // the contents were carried over.
    record.host_value = i;
    ASSERT_TRUE(emb_AddGPUShape(table, &record));
    // Notes a capacity only when it changes, which leaves the growth steps.
    if (capacities.empty() || capacities.back() != table->shapes.capacity) capacities.push_back(table->shapes.capacity);
  }
  // Starts at 8 and then grows by half: 8, 12, 18, 27. Twenty records no longer fit in 18, so the
  // last step is reached.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{8, 12, 18, 27}));
  EXPECT_EQ(emb_GetGPUShapeCount(table), 20u);
  // The record size of 48 bytes is part of the layout shared with the GPU; a new field that
  // changes it fails here.
  EXPECT_EQ(emb_GetGPUShapeSizeInBytes(table), 20u * 48u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(emb_GetGPUShapeBuffer(table)) % 16, 0u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(table)[13].host_value, 13u);

  // Kept to compare after the clear: the count drops to zero while the storage stays, so refilling
  // up to 27 records needs no new memory.
  emb_gpu_shape *storage = emb_GetGPUShapeBuffer(table);
  emb_ClearGPUShapes(table);
  EXPECT_EQ(emb_GetGPUShapeCount(table), 0u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(table), storage) << "storage kept";
  EXPECT_EQ(table->shapes.capacity, 27u);

  // Pointers that are not tables are ignored.
  emb_gpu_shape record = {};
  EXPECT_FALSE(emb_AddGPUShape(nullptr, &record));
  EXPECT_FALSE(emb_AddGPUShape(table, nullptr));
  EXPECT_EQ(emb_GetGPUShapeCount(nullptr), 0u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(nullptr), nullptr);
  uint32_t not_a_table[16] = {0x000471F8};
  EXPECT_EQ(emb_GetGPUShapeCount(reinterpret_cast<emb_gpu_shapes *>(not_a_table)), 0u);
  emb_ClearGPUShapes(nullptr);
  // The array lives on the stack, so an attempt to free it would corrupt the heap. The tag has to
  // be tested before anything is released.
  emb_FreeGPUShapes(reinterpret_cast<emb_gpu_shapes *>(not_a_table));
  emb_FreeGPUShapes(table);
}

// Records are laid out image after image in map order, one per frame, and first_gpu_shape is the
// running total before each image. The shape callback runs per frame, but only for images that
// have a host handle.
TEST_F(ImagesTest, BuildGivesEveryFrameARecordAndEveryImageItsFirstIndex) {
  int host_a = 0, host_c = 0;
  emb_image_data *a = AddImage("three.png", MakePng(96, 32, 6, 1), 3, 32, 32);
  // Set straight after AddImage, before the next one can move the record.
  a->host_image = &host_a;
  AddImage("still.png", MakePng(16, 8, 6, 2), 1, 16, 8);  // no host handle: no callback
  emb_image_data *c = AddImage("two.png", MakePng(64, 32, 6, 3), 2, 32, 32);
  c->host_image = &host_c;
  AddImage("empty.png", MakePng(4, 4, 6, 4), 0, 4, 4);
  AddImage("last.png", MakePng(4, 4, 6, 5), 1, 4, 4);

  emb_gpu_shapes *table = emb_CreateGPUShapes();
  ASSERT_NE(table, nullptr);
  g_shape_calls.clear();
  ASSERT_TRUE(emb__build_gpu_shapes(&library->images, table, RecordShapeData));

  const auto &images = library->images.values;
  // The frame counts 3, 1, 2, 0, 1 add up to first indexes 0, 3, 4, 6, 6 and 7 records in all. The
  // image without frames takes no record, so it shares index 6 with the one after it.
  const uint32_t want_first[] = {0, 3, 4, 6, 6};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(images[i].first_gpu_shape, want_first[i]) << i;
  ASSERT_EQ(emb_GetGPUShapeCount(table), 7u);
  const emb_gpu_shape *records = emb_GetGPUShapeBuffer(table);
  for (uint32_t f = 0; f < 3; ++f) {
    EXPECT_EQ(records[f].frame_width, 32.0f);
    EXPECT_EQ(records[f].frame_count, 3.0f);
    EXPECT_EQ(records[f].host_value, 0xAB0000u | f);
    // The values are joined with a bitwise or, so one check covers both reserved words.
    EXPECT_EQ(records[f].reserved[0] | records[f].reserved[1], 0u);
  }
  EXPECT_EQ(records[3].frame_width, 16.0f);
  EXPECT_EQ(records[3].frame_height, 8.0f);
  EXPECT_EQ(records[3].frame_count, 1.0f);
  EXPECT_EQ(records[3].host_value, 0u) << "zero-filled without a host handle";
  for (uint8_t byte : records[3].host_area) EXPECT_EQ(byte, 0);
  EXPECT_EQ(records[6].frame_width, 4.0f);

  ASSERT_EQ(g_shape_calls.size(), 5u);
  // Frame numbers are relative to the image and restart at 0 for the second one; they are not
  // indexes into the table.
  const ShapeCall want_calls[] = {{&host_a, 0}, {&host_a, 1}, {&host_a, 2}, {&host_c, 0}, {&host_c, 1}};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g_shape_calls[i].host, want_calls[i].host) << i;
    EXPECT_EQ(g_shape_calls[i].frame, want_calls[i].frame) << i;
  }

  // A rebuild starts over; without a callback host fields stay zero.
  ASSERT_TRUE(emb__build_gpu_shapes(&library->images, table, nullptr));
  // Seven again and not 14: the build clears the table before filling it.
  EXPECT_EQ(emb_GetGPUShapeCount(table), 7u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(table)[0].host_value, 0u);
  emb_FreeGPUShapes(table);
}

// The totals after clamping are 0, 0, 3, emb_max_image_frames and 1. Counting and filling must use
// the same clamped total, or the first indexes after a damaged image would no longer match the
// records.
TEST_F(ImagesTest, BuildHoldsDamagedFrameCounts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AddImage("negative.png", MakePng(4, 4, 6, 1), -3.0f, 4, 4);
  AddImage("nan.png", MakePng(4, 4, 6, 2), nan, 4, 4);
  AddImage("fraction.png", MakePng(4, 4, 6, 3), 2.5f, 4, 4);  // would never equal a frame index
  AddImage("huge.png", MakePng(4, 4, 6, 4), 3e9f, 4, 4);
  AddImage("after.png", MakePng(4, 4, 6, 5), 1.0f, 4, 4);

  emb_gpu_shapes *table = emb_CreateGPUShapes();
  ASSERT_TRUE(emb__build_gpu_shapes(&library->images, table, nullptr));
  const auto &images = library->images.values;
  EXPECT_EQ(images[0].first_gpu_shape, 0u);
  EXPECT_EQ(images[1].first_gpu_shape, 0u);
  EXPECT_EQ(images[2].first_gpu_shape, 0u);
  EXPECT_EQ(images[3].first_gpu_shape, 3u);
  EXPECT_EQ(images[4].first_gpu_shape, 3u + emb_max_image_frames);
  EXPECT_EQ(emb_GetGPUShapeCount(table), 3u + emb_max_image_frames + 1u);
  // The record carries the clamped count and not the stored 3e9, so it agrees with the number of
  // records that exist.
  EXPECT_EQ(emb_GetGPUShapeBuffer(table)[3].frame_count, float(emb_max_image_frames));
  emb_FreeGPUShapes(table);
}

TEST_F(ImagesTest, BuildThatCannotGetMemoryLeavesAnEmptyTable) {
  AddImage("a.png", MakePng(4, 4, 6, 1), 4, 4, 4);
  AddImage("b.png", MakePng(4, 4, 6, 2), 1, 4, 4);
  // Created before the pools are exhausted, so that the failure comes from growing the table and
  // not from creating it.
  emb_gpu_shapes *table = emb_CreateGPUShapes();
  ExhaustPools();
  EXPECT_FALSE(emb__build_gpu_shapes(&library->images, table, nullptr));
  // Memory is given back before the checks and the clean-up go on.
  ReleasePools();
  EXPECT_EQ(emb_GetGPUShapeCount(table), 0u);
  // A successful build would give this image index 4, after the four frames of the first. With an
  // empty table that index would point past the end, so it must be 0.
  EXPECT_EQ(library->images.values[1].first_gpu_shape, 0u);
  EXPECT_FALSE(emb__build_gpu_shapes(&library->images, nullptr, nullptr));
  emb_FreeGPUShapes(table);
}

// Follows one library through a build without a callback, one with it, one with a stale binding
// and one without images. The version moves by 2 when a table is built and by 1 when it is
// released, so a caller can notice both.
TEST_F(ImagesTest, UpdateLibraryGpuShapesRebuildsAndRewritesShapeIndexes) {
  int host = 0;
  emb_image_data *sheet = AddImage("sheet.png", MakePng(64, 64, 6, 1), 4, 32, 32);
  sheet->host_image = &host;
  emb_image_data *still = AddImage("still.png", MakePng(8, 8, 6, 2), 1, 8, 8);
  // The hash outlives the record, which is removed further down.
  const uint64_t still_hash = still->hash;
  emb_effect_descriptor *emitter = AddEmitterDrawing(still_hash);
  emb__rebind_library_shapes(library);

  // Without a shape callback the records carry only the runtime's fields.
  const uint32_t v0 = emb_GetGPUShapesVersion(library->gpu_shapes);
  const int32_t properties_version = library->properties_version;
  emb_UpdateLibraryGPUShapes(library);
  EXPECT_EQ(emb_GetGPUShapesVersion(library->gpu_shapes), v0 + 2);
  EXPECT_EQ(emb_GetGPUShapeCount(library->gpu_shapes), 5u);
  EXPECT_EQ(Image(still_hash)->first_gpu_shape, 4u);
  // The sheet takes records 0 to 3, so the still image is at 4, and that index is copied into the
  // emitter's particle properties. It has to be rewritten on each rebuild, because an image's
  // place depends on the images before it.
  EXPECT_EQ(ParticleOf(emitter).shape_index, 4u);
  EXPECT_GT(library->properties_version, properties_version);

  library->shape_callback = RecordShapeData;
  g_shape_calls.clear();
  emb_UpdateLibraryGPUShapes(library);
  // Four calls for the sheet's frames; the still image has no host handle and gets none.
  EXPECT_EQ(g_shape_calls.size(), 4u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(library->gpu_shapes)[2].host_value, 0xAB0002u);

  // A stale binding (its image removed without a rebind) is not followed.
  ASSERT_TRUE(emb__remove_shape(library, still_hash));
  emb_UpdateLibraryGPUShapes(library);
  // The update has to find the image by hash and drop the pointer if there is none; reading
  // through the old pointer would touch a removed record. The shape index then falls back to 0.
  EXPECT_EQ(emitter->shape, nullptr);
  EXPECT_EQ(ParticleOf(emitter).shape_index, 0u);

  // A library without images: the table is released and counts once.
  ASSERT_TRUE(emb__remove_shape(library, HashOf(MakePng(64, 64, 6, 1))));
  const uint32_t v1 = emb_GetGPUShapesVersion(library->gpu_shapes);
  emb_UpdateLibraryGPUShapes(library);
  EXPECT_EQ(emb_GetGPUShapesVersion(library->gpu_shapes), v1 + 1);
  // The storage is really released here, unlike with emb_ClearGPUShapes, which keeps its capacity.
  EXPECT_EQ(library->gpu_shapes->shapes.capacity, 0u);
  EXPECT_EQ(emb_GetGPUShapeBuffer(library->gpu_shapes), nullptr);

  emb_UpdateLibraryGPUShapes(nullptr);
}

// ---------------------------------------------------------------------------
// Replacement

class ReimportTest : public ImagesTest {
 protected:
  // A 4-frame sheet: frames 64 x 64 in a 128 x 128 file, drawn by an emitter.
  void MakeSheet() {
    // Seed 1 is the sheet's own pattern; replacements use other seeds so that their hashes differ.
    // Two columns and two rows of 64 x 64 give the 4 frames.
    sheet_bytes = MakePng(128, 128, 6, 1);
    sheet_hash = HashOf(sheet_bytes);
    emb_image_data *sheet = AddImage("sheet.png", sheet_bytes, 4, 64, 64);
    // A non-null old handle is what makes a replacement call the release callback.
    sheet->host_image = &old_host;
    emitter = AddEmitterDrawing(sheet_hash);
    emb__update_library_shapes(library, sheet_hash);
  }

  // Runs a replacement with both HostLog callbacks. Bit 0 of allow permits a changed layout, and
  // frames 0 keeps the current count. Tests that need null arguments or no callbacks call
  // emb_ReimportShape directly.
  uint32_t Reimport(const Bytes &bytes, uint32_t allow, uint32_t frames, const char *name = "sheet.png") {
    return emb_ReimportShape(library, name, bytes.data(), bytes.size(), allow, frames, HostLog::Loader,
                             HostLog::Releaser, &log);
  }

  // The image, its file info and its emitter are as MakeSheet left them and
  // no callback ran.
  void ExpectSheetUntouched() {
    emb_image_data *sheet = Image(sheet_hash);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->frame_count, 4.0f);
    EXPECT_EQ(sheet->frame_width, 64.0f);
    EXPECT_EQ(sheet->frame_height, 64.0f);
    EXPECT_EQ(sheet->host_image, &old_host);
    // The sheet plus whatever the test itself added. A refused replacement must not leave a
    // half-added record behind.
    EXPECT_EQ(library->images.Count(), 1u + extra_images);
    ASSERT_NE(library->image_file_info.Find(sheet_hash), nullptr);
    EXPECT_EQ(library->image_file_info.Find(sheet_hash)->width, 128u);
    EXPECT_EQ(ControlsOf(emitter).image_hash, sheet_hash);
    EXPECT_TRUE(log.loads.empty());
    EXPECT_TRUE(log.releases.empty());
  }

  Bytes sheet_bytes;
  // Key of the sheet as MakeSheet stored it. It stays the old hash after a replacement, so it can
  // show that the old entry is gone.
  uint64_t sheet_hash = 0;
  // Only its address is used, as the host handle of the original sheet.
  int old_host = 0;
  // Number of images the test added besides the sheet; to be set before ExpectSheetUntouched.
  uint32_t extra_images = 0;
  emb_effect_descriptor *emitter = nullptr;
  HostLog log;
};

TEST_F(ReimportTest, LargerSheetKeepsTheGridAndChangesTheFrameSize) {
  MakeSheet();
  // The old grid is 128 / 64 = 2 columns by 2 rows. Kept on a 256 x 256 file, it gives frames of
  // 256 / 2 = 128 and still 4 of them.
  const Bytes bigger = MakePng(256, 256, 6, 2);
  EXPECT_EQ(Reimport(bigger, 1, 0), 0x8u | 0x4000u);

  const uint64_t new_hash = HashOf(bigger);
  // The map is keyed by content hash, so new bytes mean a new key: the old entry must go and
  // everything that referred to it must follow.
  EXPECT_EQ(Image(sheet_hash), nullptr);
  emb_image_data *image = Image(new_hash);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->hash, new_hash);
  EXPECT_EQ(image->frame_width, 128.0f);
  EXPECT_EQ(image->frame_height, 128.0f);
  EXPECT_EQ(image->frame_count, 4.0f);
  EXPECT_EQ(image->format, embImageFormat_rgba);
  EXPECT_EQ(image->host_image, &log.tokens[0]) << "the loader's handle";

  // The file info moved to the new hash under the registered name.
  EXPECT_EQ(library->image_file_info.Find(sheet_hash), nullptr);
  const emb_image_file_info *info = library->image_file_info.Find(new_hash);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->file_name.c_str(), "sheet.png");
  EXPECT_EQ(info->width, 256u);
  EXPECT_EQ(info->height, 256u);

  EXPECT_EQ(ControlsOf(emitter).image_hash, new_hash);
  // Checks the pointer as well as the hash above, since the replacement puts the record in another
  // entry.
  EXPECT_EQ(emitter->shape, image);

  // The loader saw the new record and bytes; the release saw the old record.
  ASSERT_EQ(log.loads.size(), 1u);
  EXPECT_EQ(log.loads[0].name, "sheet.png");
  // The loader got the stored record itself, not a temporary, which is why the handle it wrote is
  // found in the library afterwards.
  EXPECT_EQ(log.loads[0].record, image);
  EXPECT_EQ(log.loads[0].hash_seen, new_hash);
  // The old handle is not carried over to the new record; otherwise a loader might take the old
  // host image for the new one.
  EXPECT_EQ(log.loads[0].host_seen, nullptr);
  EXPECT_EQ(log.loads[0].bytes, bigger.data());
  EXPECT_EQ(log.loads[0].size, bigger.size());
  EXPECT_EQ(log.loads[0].user, &log);
  ASSERT_EQ(log.releases.size(), 1u);
  EXPECT_EQ(log.releases[0].copy.host_image, &old_host);
  EXPECT_EQ(log.releases[0].copy.hash, sheet_hash);
  EXPECT_EQ(log.releases[0].copy.frame_width, 64.0f);
  // The new image is loaded before the old one is released, so both host images exist for a
  // moment.
  EXPECT_EQ(log.order, (std::vector<std::string>{"load", "release"}));
}

TEST_F(ReimportTest, LayoutChangeMustBeAllowedOrAskedFor) {
  MakeSheet();
  // With 256 x 256 the kept grid would turn 64-pixel frames into 128-pixel ones. That is a layout
  // change, neither allowed by bit 0 nor asked for through a frame count.
  EXPECT_EQ(Reimport(MakePng(256, 256, 6, 2), 0, 0), 0x2000u);
  ExpectSheetUntouched();
  EXPECT_EQ(Reimport(MakePng(256, 256, 6, 2), 0xFFFFFFFEu, 0), 0x2000u) << "only bit 0 counts";
  ExpectSheetUntouched();
  // The same size is no layout change.
  EXPECT_EQ(Reimport(MakePng(128, 128, 6, 3), 0, 0), 0x8u);
  EXPECT_EQ(Image(HashOf(MakePng(128, 128, 6, 3)))->frame_width, 64.0f);
}

TEST_F(ReimportTest, FrameLayoutsOfSpriteSheets) {
  // The three frame values are read only for rows that succeed; rows expecting 0x2000 leave them
  // at 0.
  struct Case {
    const char *what;
    uint32_t w, h;  // new file
    uint32_t frames;  // requested
    uint32_t want;  // result
    float frame_w, frame_h, frame_count;
  };
  // The old frame size is tried first: 128 x 192 holds 2 x 3 frames of 64. Otherwise the 2 old
  // columns are kept: 200 / 2 = 100 wide and, for 6 frames in 3 rows, 300 / 3 = 100 high. A width
  // of 201 does not divide by 2 and is refused. A single frame takes the whole file.
  const Case cases[] = {
      // Six frames of 64 x 64 fit neither the old size ((2 x 2) < 6) nor a
      // grid of 2 columns and 3 rows in 128 x 128.
      {"6 frames in 128 x 128", 128, 128, 6, 0x2000, 0, 0, 0},
      {"6 frames of the old size", 128, 192, 6, 0x8 | 0x100 | 0x4000, 64, 64, 6},
      {"2 frames of the old size", 128, 128, 2, 0x8 | 0x100 | 0x4000, 64, 64, 2},
      {"6 frames on the old grid", 200, 300, 6, 0x8 | 0x100 | 0x4000, 100, 100, 6},
      {"4 frames on the old grid", 200, 300, 4, 0x8 | 0x4000, 100, 150, 4},
      {"odd size on the old grid", 201, 300, 4, 0x2000, 0, 0, 0},
      {"one frame", 50, 70, 1, 0x8 | 0x100 | 0x4000, 50, 70, 1},
      {"more frames than an image may have", 128, 128, emb_max_image_frames + 1, 0x2000, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs the original 4-frame sheet, which a successful row before it has replaced, so
    // the library and the log start anew.
    emb_FreeLibrary(library);
    library = emb_CreateLibrary();
    ASSERT_NE(library, nullptr);
    log = HostLog();
    MakeSheet();
    const Bytes bytes = MakePng(c.w, c.h, 6, 9);
    // allow is 0 in all rows: asking for a frame count is itself the permission to change the
    // layout.
    EXPECT_EQ(Reimport(bytes, 0, c.frames), c.want);
    if (c.want == 0x2000) {
      ExpectSheetUntouched();
      continue;
    }
    emb_image_data *image = Image(HashOf(bytes));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->frame_width, c.frame_w);
    EXPECT_EQ(image->frame_height, c.frame_h);
    EXPECT_EQ(image->frame_count, c.frame_count);
    // The emitter's last frame is an index, so 6 frames end at 5.
    EXPECT_EQ(emitter->core.image_end_frame, c.frame_count - 1.0f);
  }
}

TEST_F(ReimportTest, OldSheetSizeFallsBackToTheFrameOfAStillImage) {
  // A still image without file info: its frame is its sheet.
  const Bytes still = MakePng(64, 32, 6, 1);
  emb_image_data record;
  std::memset(static_cast<void *>(&record), 0, sizeof record);
  record.file_name.Set("still.png");
  record.hash = HashOf(still);
  record.frame_count = 1;
  record.frame_width = 64;
  record.frame_height = 32;
  ASSERT_NE(emb__add_shape(library, &record), nullptr);
  // The old sheet counts as 64 x 32 with one column. Two frames of that size do not fit into 100 x
  // 50, so the column is kept and the height is split: 100 wide and 50 / 2 = 25 high.
  const Bytes strip = MakePng(100, 50, 6, 2);
  EXPECT_EQ(emb_ReimportShape(library, "still.png", strip.data(), strip.size(), 0, 2, nullptr, nullptr, nullptr),
            0x8u | 0x100u | 0x4000u);
  emb_image_data *image = Image(HashOf(strip));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->frame_width, 100.0f);
  EXPECT_EQ(image->frame_height, 25.0f);
  EXPECT_EQ(image->frame_count, 2.0f);

  // A sheet without file info has no old grid to keep.
  record.hash = 99;
  record.frame_count = 4;
  record.file_name.Set("sheet.png");
  ASSERT_NE(emb__add_shape(library, &record), nullptr);
  const Bytes odd = MakePng(100, 50, 6, 3);
  // Refused although the change is allowed and the count is given: one stored frame of a 4-frame
  // sheet does not tell how many columns the sheet had.
  EXPECT_EQ(emb_ReimportShape(library, "sheet.png", odd.data(), odd.size(), 1, 4, nullptr, nullptr, nullptr), 0x2000u);
}

TEST_F(ReimportTest, FrameCountChangeClampsStartFramesAndRebuildsShapes) {
  MakeSheet();
  library->shape_callback = RecordShapeData;
  emb_effect_descriptor *other = AddFullEmitter(emitter->parent, "Other", 0);
  ControlsOf(other).image_hash = sheet_hash;
  // Frame 3 is valid for 4 frames but not for the 2 that follow, while the other emitter's frame 1
  // is valid for both.
  ControlsOf(emitter).image_start_frame = 3;
  ControlsOf(other).image_start_frame = 1;
  emb__update_library_shapes(library, sheet_hash);

  // 128 x 64 holds exactly two frames of the old 64 x 64 size.
  const Bytes two = MakePng(128, 64, 6, 2);
  EXPECT_EQ(Reimport(two, 0, 2), 0x8u | 0x80u | 0x100u | 0x4000u);
  const uint64_t new_hash = HashOf(two);
  emb_image_data *image = Image(new_hash);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->frame_count, 2.0f);
  EXPECT_EQ(image->frame_width, 64.0f);
  EXPECT_EQ(ControlsOf(emitter).image_start_frame, 1.0f) << "held to the last frame";
  EXPECT_EQ(ControlsOf(other).image_start_frame, 1.0f);
  EXPECT_EQ(emitter->core.image_end_frame, 1.0f);
  EXPECT_EQ(other->shape, image);
  // The table was rebuilt during the replacement: 2 records in place of the sheet's 4.
  EXPECT_EQ(emb_GetGPUShapeCount(library->gpu_shapes), 2u);
  EXPECT_EQ(ParticleOf(emitter).shape_index, image->first_gpu_shape);
}

TEST_F(ReimportTest, IdenticalBytesDoNothing) {
  MakeSheet();
  // Taken before the two calls to show that a replacement without effect does not even rebuild the
  // shape table.
  const uint32_t version = emb_GetGPUShapesVersion(library->gpu_shapes);
  EXPECT_EQ(Reimport(sheet_bytes, 1, 0), 0u);
  EXPECT_EQ(Reimport(sheet_bytes, 0, 4), 0u) << "asking for the count it has";
  ExpectSheetUntouched();
  EXPECT_EQ(emb_GetGPUShapesVersion(library->gpu_shapes), version);
  // The same bytes with another layout are a replacement.
  EXPECT_EQ(Reimport(sheet_bytes, 0, 1), 0x8u | 0x100u | 0x4000u);
  EXPECT_EQ(Image(sheet_hash)->frame_count, 1.0f);
  EXPECT_EQ(Image(sheet_hash)->frame_width, 128.0f);
  // Old and new hash are the same here, so removing the old info after storing the new one would
  // delete the entry just written.
  EXPECT_NE(library->image_file_info.Find(sheet_hash), nullptr);
}

TEST_F(ReimportTest, BytesOfAnotherImageAreRefused) {
  MakeSheet();
  const Bytes other = MakePng(32, 32, 6, 5);
  AddImage("other.png", other, 1, 32, 32);
  extra_images = 1;
  // Accepting these bytes would put two images under one hash, which a map keyed by hash cannot
  // hold.
  EXPECT_EQ(Reimport(other, 1, 0), 0x1000u);
  ExpectSheetUntouched();
  EXPECT_EQ(Image(HashOf(other))->frame_width, 32.0f);
  EXPECT_STREQ(Image(HashOf(other))->file_name.c_str(), "other.png");
}

TEST_F(ReimportTest, UnusableBytesAndUnknownNames) {
  MakeSheet();
  const Bytes png = MakePng(128, 128, 6, 2);
  // 24 bytes give the width and height, but the colour type is byte 25, so the format cannot be
  // told.
  EXPECT_EQ(Reimport(Cut(png, 24), 1, 0), 0x10u) << "too short for the colour type";
  EXPECT_EQ(Reimport(Cut(png, 25), 1, 0), 0x10u);
  EXPECT_EQ(Reimport(MakeKtx2(image_files::kVkRgba8Unorm, 128, 128, 1), 1, 0), 0x10u);
  EXPECT_EQ(Reimport(Bytes(100, 7), 1, 0), 0x10u);
  EXPECT_EQ(emb_ReimportShape(library, "sheet.png", nullptr, 100, 1, 0, nullptr, nullptr, nullptr), 0x10u);
  EXPECT_EQ(emb_ReimportShape(library, "sheet.png", png.data(), 0, 1, 0, nullptr, nullptr, nullptr), 0x10u);
  EXPECT_EQ(Reimport(png, 1, 0, "missing.png"), 0x800u);
  EXPECT_EQ(Reimport(png, 1, 0, nullptr), 0x800u);
  EXPECT_EQ(emb_ReimportShape(nullptr, "sheet.png", png.data(), png.size(), 1, 0, nullptr, nullptr, nullptr), 0x800u);
  // A copy with the same hash and name but another address. The internal call accepts only a
  // pointer to a record held by the library, so equal contents are not enough.
  emb_image_data stranger = *Image(sheet_hash);
  EXPECT_EQ(emb__reimport_shape(library, &stranger, png.data(), png.size(), 1, 0, nullptr, nullptr, nullptr), 0x800u)
      << "not a record of the library";
  // One check at the end is enough for all refusals above, since a change made by any of them
  // would still show.
  ExpectSheetUntouched();
  // Found by a path and another case.
  EXPECT_EQ(Reimport(png, 0, 0, "D:\\art/SHEET.png"), 0x8u);
}

// In a KTX2 file the frames are array layers, each as large as the file's width and height, so no
// grid is worked out. The frame count has to equal the layer count, whatever is allowed.
TEST_F(ReimportTest, Ktx2LayersAreFrames) {
  MakeSheet();
  // layerCount 0 is one frame, so it must be asked for.
  const Bytes single = MakeKtx2(image_files::kVkBc7Unorm, 64, 64, 0, 1);
  EXPECT_EQ(Reimport(single, 1, 0), 0x2000u) << "4 frames kept, but the file has one";
  ExpectSheetUntouched();
  EXPECT_EQ(Reimport(single, 1, 1), 0x8u | 0x100u | 0x4000u);
  emb_image_data *image = Image(HashOf(single));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->frame_count, 1.0f);
  EXPECT_EQ(image->frame_width, 64.0f);
  EXPECT_EQ(image->format, embImageFormat_rgba_bc7);
  EXPECT_EQ(library->image_file_info.Find(HashOf(single))->width, 64u);

  // Six layers of 32 x 32.
  const Bytes layered = MakeKtx2(image_files::kVkBc4Unorm, 32, 32, 6, 2);
  EXPECT_EQ(emb_ReimportShape(library, "sheet.png", layered.data(), layered.size(), 0, 6, nullptr, nullptr, nullptr),
            0x8u | 0x100u | 0x4000u);
  image = Image(HashOf(layered));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->frame_count, 6.0f);
  EXPECT_EQ(image->frame_width, 32.0f);
  // BC4 has one channel, and the image it replaces was BC7 RGBA, so it becomes luminance and not
  // alpha.
  EXPECT_EQ(image->format, embImageFormat_luminance_bc4);
  EXPECT_EQ(emb_ReimportShape(library, "sheet.png", single.data(), single.size(), 1, 2, nullptr, nullptr, nullptr),
            0x2000u)
      << "a count other than the layers";

  // A header that claims more layers than an image may have.
  Bytes lying = MakeKtx2(image_files::kVkBc7Unorm, 32, 32, 6, 3);
  // Bytes 32 to 35 are the layerCount field, which now claims 0xFFFFFFFF layers.
  lying[32] = lying[33] = lying[34] = lying[35] = 0xFF;
  EXPECT_EQ(emb_ReimportShape(library, "sheet.png", lying.data(), lying.size(), 1, 0, nullptr, nullptr, nullptr),
            0x2000u);
  // The count asked for matches the claimed one here, so it is the upper limit on frames that has
  // to refuse it.
  EXPECT_EQ(
      emb_ReimportShape(library, "sheet.png", lying.data(), lying.size(), 1, 0xFFFFFFFFu, nullptr, nullptr, nullptr),
      0x2000u);
  EXPECT_EQ(Image(HashOf(layered))->frame_count, 6.0f);
}

TEST_F(ReimportTest, ShortKtx2KeepsTheLayout) {
  MakeSheet();
  // 30 bytes include vkFormat in bytes 12 to 15 but not layerCount in bytes 32 to 35. The format
  // is known while size and layers are not, so the stored 4 frames of 64 x 64 stay.
  const Bytes short_ktx = Cut(MakeKtx2(image_files::kVkBc5Unorm, 512, 512, 9), 30);
  EXPECT_EQ(Reimport(short_ktx, 0, 3), 0x2000u) << "a count other than the kept one";
  ExpectSheetUntouched();
  EXPECT_EQ(Reimport(short_ktx, 0, 0), 0x8u);
  emb_image_data *image = Image(HashOf(short_ktx));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->frame_count, 4.0f);
  EXPECT_EQ(image->frame_width, 64.0f);
  EXPECT_EQ(image->format, embImageFormat_luminance_alpha_bc5);
  // The info of the new file records that its size is unknown, and does not inherit the old 128.
  EXPECT_EQ(library->image_file_info.Find(HashOf(short_ktx))->width, 0u);
}

TEST_F(ReimportTest, GreyscaleKeepsAlphaKind) {
  MakeSheet();
  // Written straight into the record, so that the replacement sees an alpha image without a BC4
  // file being loaded first.
  Image(sheet_hash)->format = embImageFormat_alpha_bc4;
  const Bytes grey = MakePng(128, 128, 0, 2);
  EXPECT_EQ(Reimport(grey, 0, 0), 0x8u);
  // The alpha kind is kept but the BC4 part is not, because a PNG is uncompressed.
  EXPECT_EQ(Image(HashOf(grey))->format, embImageFormat_alpha);
  const Bytes grey2 = MakePng(128, 128, 0, 3);
  Image(HashOf(grey))->format = embImageFormat_rgba;
  EXPECT_EQ(Reimport(grey2, 0, 0), 0x8u);
  EXPECT_EQ(Image(HashOf(grey2))->format, embImageFormat_luminance);
}

TEST_F(ReimportTest, NoReleaseWithoutAnOldHostHandle) {
  MakeSheet();
  Image(sheet_hash)->host_image = nullptr;
  EXPECT_EQ(Reimport(MakePng(128, 128, 6, 2), 0, 0), 0x8u);
  // The loader still runs, as the new image needs its handle whether or not there was an old one.
  EXPECT_EQ(log.loads.size(), 1u);
  EXPECT_TRUE(log.releases.empty());
}

TEST_F(ReimportTest, DamagedStoredFrameSizesAreRefusedNotConverted) {
  MakeSheet();
  emb_image_data *sheet = Image(sheet_hash);
  // Frame sizes are floats read from stored data. NaN, a negative value and 1e30 cannot be turned
  // into a column count, so each is refused as a layout that cannot be kept.
  sheet->frame_width = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Reimport(MakePng(256, 256, 6, 2), 1, 0), 0x2000u);
  sheet->frame_width = -64.0f;
  EXPECT_EQ(Reimport(MakePng(256, 256, 6, 2), 1, 0), 0x2000u);
  sheet->frame_width = 1e30f;
  EXPECT_EQ(Reimport(MakePng(256, 256, 6, 2), 1, 0), 0x2000u);
  // A frame count past the largest one is held to it.
  sheet->frame_width = 64.0f;
  sheet->frame_count = 1e30f;
  const Bytes bigger = MakePng(256, 256, 6, 2);
  // The stored count is clamped here, whereas a request for more than emb_max_image_frames frames
  // is refused.
  EXPECT_EQ(Reimport(bigger, 1, 0), 0x8u | 0x4000u);
  EXPECT_EQ(Image(HashOf(bigger))->frame_count, float(emb_max_image_frames));
}
// A replacement waits for the stage that plays the library to be let go
// (as a running update of another thread holds it), and holds it meanwhile.
TEST_F(ReimportTest, ReplacementWaitsForRunningStageUpdates) {
  MakeSheet();
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.max_effects = 4;
  emb_stage *stage = emb_CreateStage(&info);
  ASSERT_NE(stage, nullptr);
  // Puts the effect on the stage, which ties the stage to this library; a replacement has to wait
  // for such stages.
  ASSERT_NE(emb__add_effect_to_stage(stage, emitter->parent), EMB_NO_INDEX);
  // A refusal changes nothing and does not wait.
  emb__claim_stage(&stage->control);
  // This thread holds the claim itself, so a refusal that waited for the stage would hang here for
  // good.
  EXPECT_EQ(Reimport(MakePng(256, 256, 6, 2), 0, 0), 0x2000u);

  // Atomic because the update thread writes it while this thread may be reading it.
  std::atomic<bool> update_finished{false};
  // Plays the running update: it lets go of the stage that the main thread claimed. The pause
  // gives the replacement below time to arrive at the wait.
  std::thread update([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Set before the release. The other way round, the replacement could finish between the two
    // steps and find the flag still false.
    update_finished = true;
    emb__release_stage(&stage->control);
  });
  const uint32_t result = Reimport(MakePng(128, 128, 6, 2), 0, 0);
  // Read before the join, since after it the flag would be true in any case.
  const bool finished_first = update_finished;
  // Joined before the checks, because destroying a joinable std::thread ends the program.
  update.join();
  EXPECT_EQ(result, 0x8u);
  EXPECT_TRUE(finished_first) << "the record changed while a stage update ran";
  emb_FreeStage(stage);
}

// ---------------------------------------------------------------------------
// Folder libraries

class FolderShapesTest : public ImagesTest {
 protected:
  // The library folder is one level below the scratch folder, so names such as ../../secret.png
  // still point inside the scratch folder, where a test can put a file to be found by mistake.
  void SetUp() override {
    ImagesTest::SetUp();
    ASSERT_FALSE(scratch.path().empty());
    root = scratch.path();
    folder = root / "Library";
    std::filesystem::create_directories(folder / "shapes");
    package = emb__create_package("");
    ASSERT_NE(package, nullptr);
  }
  // Frees the package and the text before the base fixture takes down the library.
  void TearDown() override {
    emb__free_package(package);
    emb__free_stream_buffer(&text);
    ImagesTest::TearDown();
  }

  // Binary mode keeps the bytes unchanged; the PNG signature contains line-end bytes that a text
  // stream could translate. The file is closed on return, so the loader sees all of it. The parent
  // folder must exist.
  void WriteFile(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Replaces the text with the given effects text and reads the images it lists into the package.
  // Returns 0 or error flags.
  uint32_t Load(const std::string &effects) {
    EXPECT_TRUE(text.Set(effects.c_str()));
    return emb__add_folder_shapes_to_package(folder.c_str(), package, &text);
  }
  // A missing entry gives empty bytes, so a comparison with a real file fails without a crash. The
  // data is copied and so stays valid when the package is cleared.
  Bytes Entry(const char *name) {
    emb_package_entry *entry = emb__get_package_entry(package, name);
    if (!entry) return {};
    return Bytes(entry->data.data, entry->data.data + entry->size);
  }

  ScratchFolder scratch{"emb_images"};
  std::filesystem::path root, folder;
  emb_package *package = nullptr;
  emb_stream text = {};
};

TEST_F(FolderShapesTest, ImageLinesNameTheFilesOfTheShapesFolder) {
  const Bytes spark = MakePng(16, 16, 6, 1), smoke = MakeKtx2(image_files::kVkBc7Unorm, 8, 8, 2, 2);
  WriteFile(folder / "shapes" / "spark.png", spark);
  WriteFile(folder / "shapes" / "smoke_file.ktx2", smoke);
  // With 6 fields the first one is both name and file. With 8 fields the last one names the file
  // and the first is only a label. The first image line ends in a carriage return and a line feed,
  // which must not become part of its last field.
  const std::string effects =
      "library_version=1\n"
      "file_version=7\n"
      "16776966\n"
      "spark.png,0,1,16,16,1\r\n"
      "Smoke,0,2,8,8,9,123,smoke_file.ktx2\n"
      "16776967\n";
  EXPECT_EQ(Load(effects), 0u);
  EXPECT_EQ(package->entries.Count(), 2u);
  EXPECT_EQ(Entry("spark.png"), spark);
  EXPECT_EQ(Entry("smoke_file.ktx2"), smoke);
  // Entries are stored under the file name, not under the image's label.
  EXPECT_FALSE(emb__file_in_package(package, "Smoke"));
  const emb_package_entry *entry = emb__get_package_entry(package, "spark.png");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(entry->data.data) % 16, 0u);
}

TEST_F(FolderShapesTest, BadLinesSetTheFlagAndTheScanGoesOn) {
  const Bytes good = MakePng(4, 4, 6, 1), late = MakePng(4, 4, 6, 2);
  WriteFile(folder / "shapes" / "good.png", good);
  WriteFile(folder / "shapes" / "late.png", late);
  WriteFile(folder / "shapes" / "empty.png", {});
  struct Case {
    const char *what;
    std::string line;
  };
  // Each of these lines goes between two good ones, so the rows show both that the error is
  // reported and that reading continues.
  const Case bad[] = {
      {"five fields", "good.png,0,1,4,4"},
      {"empty line", ""},
      {"missing file", "missing.png,0,1,4,4,1"},
      {"empty file", "empty.png,0,1,4,4,1"},
      {"name already in the package", "good.png,0,1,4,4,1"},
      {"a folder, not a file", ".,0,1,4,4,1"},
  };
  for (const Case &c : bad) {
    SCOPED_TRACE(c.what);
    // The package is shared by all rows; without this, good.png would already be in it and raise
    // the error by itself.
    emb__clear_package_entries(package);
    const std::string effects = "16776966\ngood.png,0,1,4,4,1\n" + c.line + "\nlate.png,0,1,4,4,1\n16776967\n";
    EXPECT_EQ(Load(effects), uint32_t(embErrorCode_error_loading_shapes));
    EXPECT_EQ(Entry("good.png"), good);
    EXPECT_EQ(Entry("late.png"), late) << "lines after a bad one are still read";
    // Two entries: the bad line added nothing, not even an empty entry for the empty file.
    EXPECT_EQ(package->entries.Count(), 2u);
  }
}

TEST_F(FolderShapesTest, OnlyTheImagesBlockIsRead) {
  const Bytes a = MakePng(4, 4, 6, 1);
  WriteFile(folder / "shapes" / "a.png", a);
  const std::string effects =
      "library_version=1\n"
      "a.png,0,1,4,4,1\n"  // before the images block
      "16776966\n"
      "16776967\n"
      "a.png,0,1,4,4,1\n"  // after its end: the scan is over
      "16776966\n"
      "missing.png,0,1,4,4,1\n";
  // Code 0 also shows that missing.png was not looked for; a missing file inside the block would
  // have set the error flag.
  EXPECT_EQ(Load(effects), 0u);
  EXPECT_EQ(package->entries.Count(), 0u);

  // Another block code closes the images block for the lines after it.
  EXPECT_EQ(Load("16776966\n42\nmissing.png,0,1,4,4,1\n16776966\na.png,0,1,4,4,1"), 0u);
  // In this text 42 ends the block, so missing.png is skipped without an error, and the second
  // 16776966 opens the block again for a.png.
  EXPECT_EQ(Entry("a.png"), a) << "a last line without a line feed";
}

TEST_F(FolderShapesTest, NamesThatLeaveTheShapesFolderAreRefused) {
  const Bytes secret = MakePng(4, 4, 6, 7);
  // The files exist where the refused names lead. A missing file sets the same error flag, so only
  // a file that could be read makes the entry count show a name that got through.
  WriteFile(root / "secret.png", secret);
  WriteFile(folder / "secret.png", secret);
  WriteFile(folder / "shapes" / "ok.png", MakePng(4, 4, 6, 8));
  std::filesystem::create_directories(folder / "shapes" / "sub");
  WriteFile(folder / "shapes" / "sub" / "inner.png", secret);
  const std::string absolute = (root / "secret.png").string();
  const std::string names[] = {
      "../secret.png", "../../secret.png",    "..\\secret.png", absolute,
      "sub/inner.png", "sub\\inner.png",      "C:secret.png",   "..",
      "ok.png\t",      std::string(256, 'x'),
  };
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    emb__clear_package_entries(package);
    // Each name is tried in both places a file name can stand: as eighth field of the first line
    // and as first field of the second. The line for ok.png shows that reading goes on after both.
    EXPECT_EQ(Load("16776966\n" + name + ",0,1,4,4,1,0," + name + "\n" + name + ",0,1,4,4,1\nok.png,0,1,4,4,1\n"),
              uint32_t(embErrorCode_error_loading_shapes));
    EXPECT_EQ(package->entries.Count(), 1u) << "only ok.png";
    EXPECT_TRUE(emb__file_in_package(package, "ok.png"));
  }
}

TEST_F(FolderShapesTest, PathsThatDoNotFitAreRefused) {
  // A folder path that leaves no room for "/shapes/" and a long name.
  std::filesystem::path deep = root;
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  std::filesystem::create_directories(deep / "shapes");
  // 224 characters are fewer than the 255 a name may have, so it is the length of the whole path
  // that has to refuse it.
  const std::string name = std::string(220, 'n') + ".png";
  WriteFile(deep / "shapes" / name, MakePng(4, 4));
  WriteFile(deep / "shapes" / "short.png", MakePng(4, 4));
  // Set directly because Load reads from the fixture's own folder, not from the deep one.
  ASSERT_TRUE(text.Set(("16776966\n" + name + ",0,1,4,4,1\nshort.png,0,1,4,4,1\n").c_str()));
  EXPECT_EQ(emb__add_folder_shapes_to_package(deep.c_str(), package, &text),
            uint32_t(embErrorCode_error_loading_shapes));
  // The shorter path in the same folder still fits, so the limit applies to each file and not to
  // the folder as a whole.
  EXPECT_EQ(package->entries.Count(), 1u);
  EXPECT_TRUE(emb__file_in_package(package, "short.png"));

  EXPECT_EQ(emb__add_folder_shapes_to_package(nullptr, package, &text), uint32_t(embErrorCode_error_loading_shapes));
  EXPECT_EQ(emb__add_folder_shapes_to_package("", package, &text), uint32_t(embErrorCode_error_loading_shapes))
      << "an empty folder would make the path absolute";
  EXPECT_EQ(emb__add_folder_shapes_to_package(folder.c_str(), nullptr, &text),
            uint32_t(embErrorCode_error_loading_shapes));
  EXPECT_EQ(emb__add_folder_shapes_to_package(folder.c_str(), package, nullptr),
            uint32_t(embErrorCode_error_loading_shapes));
  // A zeroed stream has no buffer. It counts as an effects text without images and gives 0, while
  // a null stream pointer above is an error.
  emb_stream none = {};
  EXPECT_EQ(emb__add_folder_shapes_to_package(folder.c_str(), package, &none), 0u) << "no text, no images";
}

}  // namespace
