// PNG and JPEG files from outside before and through stb_image: files of the
// other formats stb_image knows (TGA, HDR, PGM, GIF, BMP, PSD), headers that
// claim more than their data holds, data that inflates past its header, JPEG
// files with an overlong Huffman table, too many scans or a colour component
// without data are refused with a reason and an empty bitmap, as is the file
// on which stb_image's JPEG decoder overflows; good JPEG files written by
// libjpeg decode as stb_image's JPEG decoder (compiled here as a reference
// only) decodes them, good PNG files built with zlib decode to their texels,
// and the most compressible files of the largest sizes still pass the checks.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

// An independent JPEG decoder for the comparisons, local to this file: the
// editor decodes JPEG with libjpeg-turbo and has no stb JPEG code.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#include <stb_image.h>

#include "images/image_codec.h"
#include "images/image_file_check.h"

using namespace emb_editor;

namespace {

using Bytes = std::vector<uint8_t>;

void PutBe16(Bytes &b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void PutBe32(Bytes &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
void PutLe16(Bytes &b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
Bytes Text(const char *s) { return Bytes(s, s + std::strlen(s)); }
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------------------
// PNG files built with zlib.

Bytes Chunk(const char type[4], const Bytes &data) {
  Bytes out;
  PutBe32(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  PutBe32(body, uint32_t(::crc32(0, body.data(), uInt(body.size()))));
  return out + body;
}

Bytes Deflate(const Bytes &raw) {
  uLongf size = ::compressBound(uLong(raw.size()));
  Bytes packed(size);
  EXPECT_EQ(::compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
  packed.resize(size);
  return packed;
}

// A PNG whose IDAT holds `raw` (filter bytes included) deflated.
Bytes Png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, const Bytes &raw, uint8_t interlace = 0,
          const Bytes &before_data = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colour, 0, 0, interlace});
  return png + Chunk("IHDR", ihdr) + before_data + Chunk("IDAT", Deflate(raw)) + Chunk("IEND", {});
}

// ---------------------------------------------------------------------------
// JPEG files written and read by libjpeg.

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1); }

// A test pattern's sample of channel k at (x, y).
uint8_t Pattern(uint32_t x, uint32_t y, uint32_t k) { return uint8_t((x * 7 + y * 5 + k * 60) ^ ((x / 4) * (y / 4))); }

struct JpegOptions {
  uint32_t width, height, components;  // 1 grey, 3 RGB, 4 CMYK (Adobe's inverted ink)
  bool progressive;
  bool subsampled;  // 4:2:0 chroma, else 4:4:4
  bool flat;  // every sample 128: the fewest bits a file can take
  bool optimised;  // Huffman tables fitted to the data
};

Bytes WriteJpeg(const JpegOptions &o) {
  jpeg_compress_struct c = {};
  JpegError error;
  c.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  Bytes out;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&c);
    std::free(buffer);
    ADD_FAILURE() << "libjpeg could not write the file";
    return out;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = o.width;
  c.image_height = o.height;
  c.input_components = int(o.components);
  c.in_color_space = o.components == 4 ? JCS_CMYK : o.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  c.optimize_coding = o.optimised;
  if (o.components == 3 && !o.subsampled) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  if (o.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(o.width) * o.components);
  while (c.next_scanline < c.image_height) {
    for (uint32_t x = 0; x < o.width; ++x)
      for (uint32_t k = 0; k < o.components; ++k)
        row[x * o.components + k] = o.flat ? 128 : Pattern(x, c.next_scanline, k);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// stb_image's reading of a file as RGB or grey samples.
struct JpegTexels {
  uint32_t width = 0, height = 0, components = 0;
  Bytes samples;
};

JpegTexels ReadJpeg(const Bytes &file) {
  int w = 0, h = 0, n = 0;
  stbi_info_from_memory(file.data(), int(file.size()), &w, &h, &n);
  JpegTexels out;
  stbi_uc *pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, n == 1 ? 1 : 3);
  if (!pixels) {
    ADD_FAILURE() << "the reference could not read the file: " << stbi_failure_reason();
    return out;
  }
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.components = n == 1 ? 1 : 3;
  out.samples.assign(pixels, pixels + size_t(w) * h * out.components);
  stbi_image_free(pixels);
  return out;
}

// A JPEG file's marker segments, each with the entropy-coded data that
// follows it (for a scan), and the file made again from them.
struct JpegSegment {
  uint8_t marker;
  Bytes bytes;  // from 0xFF through the segment
  Bytes data;
};

std::vector<JpegSegment> Segments(const Bytes &j) {
  std::vector<JpegSegment> out;
  size_t p = 2;
  while (p + 1 < j.size()) {
    const uint8_t marker = j[p + 1];
    if (marker == 0xD9) {
      out.push_back({marker, Bytes(j.begin() + long(p), j.begin() + long(p) + 2), {}});
      break;
    }
    const size_t length = size_t(j[p + 2]) << 8 | j[p + 3];
    JpegSegment s = {marker, Bytes(j.begin() + long(p), j.begin() + long(p + 2 + length)), {}};
    p += 2 + length;
    if (marker == 0xDA) {
      size_t q = p;
      while (q + 1 < j.size() && !(j[q] == 0xFF && j[q + 1] != 0 && (j[q + 1] < 0xD0 || j[q + 1] > 0xD7))) ++q;
      s.data.assign(j.begin() + long(p), j.begin() + long(q));
      p = q;
    }
    out.push_back(s);
  }
  return out;
}

Bytes Join(const std::vector<JpegSegment> &segments) {
  Bytes out = {0xFF, 0xD8};
  for (const JpegSegment &s : segments) out = out + s.bytes + s.data;
  return out;
}

// A grey baseline JPEG of `blocks` 8 x 8 blocks in a row whose every block
// adds 32767 to the DC value (a DC table of one code, category 15, and an AC
// table of end-of-block only), under a quantisation of 255: past 257 blocks
// the DC value times its quantiser no longer fits an int, which stb_image's
// JPEG decoder computes regardless.
Bytes DcOverflowJpeg(uint32_t blocks) {
  Bytes j = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  j.resize(j.size() + 64, 255);
  j = j + Bytes{0xFF, 0xC0, 0, 11, 8, 0, 8};
  PutBe16(j, blocks * 8);
  j = j + Bytes{1, 1, 0x11, 0};
  for (uint8_t table : {0x00, 0x10}) {
    j = j + Bytes{0xFF, 0xC4, 0, 20, table, 1};
    j.resize(j.size() + 15, 0);
    j.push_back(table ? 0x00 : 15);
  }
  j = j + Bytes{0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
  std::string bits;
  for (uint32_t i = 0; i < blocks; ++i) bits += "0" + std::string(15, '1') + "0";
  bits.append((8 - bits.size() % 8) % 8, '1');
  for (size_t i = 0; i < bits.size(); i += 8) {
    j.push_back(uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
    if (j.back() == 0xFF) j.push_back(0);
  }
  return j + Bytes{0xFF, 0xD9};
}

// ---------------------------------------------------------------------------

struct Decoded {
  ImageBitmap b = {};
  ~Decoded() { FreeImageBitmap(b); }
  const uint8_t *Texel(uint32_t x, uint32_t y) const { return b.pixels + size_t(y) * b.stride + size_t(x) * 4; }
};

bool IsEmpty(const ImageBitmap &b) {
  const ImageBitmap zero = {};
  return std::memcmp(&b, &zero, sizeof b) == 0;
}

const JpegOptions kColour = {16, 12, 3, false, false, false, false};

TEST(ImageFileCheck, HostileFilesAreRefusedWithAReasonAndAnEmptyBitmap) {
  Bytes tga_19;  // run-length RGBA, 16000 x 7000, one byte of data
  tga_19.insert(tga_19.end(), {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  PutLe16(tga_19, 16000);
  PutLe16(tga_19, 7000);
  tga_19.insert(tga_19.end(), {32, 8, 0xFF});
  const Bytes hdr = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n") + Bytes(800, 0x80);
  const Bytes pgm16 = Text("P5\n4 4\n65535\n") + Bytes{0x12, 0x34, 0x12};
  const Bytes gif = Text("GIF89a") + Bytes{16, 0, 16, 0, 0, 0, 0, ',', 0, 0, 0, 0, 16, 0, 16, 0, 0, 2, 2, 'D', 1, 0};
  const Bytes bmp = Text("BM") + Bytes(60, 0);
  const Bytes psd = Text("8BPS") + Bytes(40, 0);

  const Bytes png_huge = Png(16384, 16384, 8, 6, Bytes(64, 0));
  const Bytes png_wide = Png(ImageMaxDecodedSide + 1, 1, 8, 0, Bytes(ImageMaxDecodedSide + 2, 0));
  // 1 x 1 whose data inflates to 6 MiB: the decoder would grow its buffer.
  const Bytes png_bomb = Png(1, 1, 8, 0, Bytes(6 << 20, 0));

  const Bytes jpeg = WriteJpeg(kColour);
  const Bytes progressive = WriteJpeg({17, 9, 3, true, true, false, false});
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(progressive.empty());
  // A Huffman table of 300 symbols, whose code lengths the decoder would
  // write past its table before it checks them.
  std::vector<JpegSegment> segments = Segments(jpeg);
  for (JpegSegment &s : segments)
    if (s.marker == 0xC4) {
      Bytes body = {0x00, 0, 0, 0, 0, 0, 0, 0, 255, 45, 0, 0, 0, 0, 0, 0, 0};
      body.resize(body.size() + 300, 7);
      s.bytes = {0xFF, 0xC4};
      PutBe16(s.bytes, uint32_t(body.size() + 2));
      s.bytes = s.bytes + body;
      break;
    }
  const Bytes jpeg_huffman = Join(segments);
  // The frame header claiming 16384 x 16384 over a few hundred bytes.
  segments = Segments(jpeg);
  for (JpegSegment &s : segments)
    if (s.marker == 0xC0) s.bytes[5] = 0x40, s.bytes[6] = 0, s.bytes[7] = 0x40, s.bytes[8] = 0;
  const Bytes jpeg_huge = Join(segments);
  // The last scan of the progressive file seventy times.
  segments = Segments(progressive);
  JpegSegment last = {};
  for (const JpegSegment &s : segments)
    if (s.marker == 0xDA) last = s;
  std::vector<JpegSegment> many(segments.begin(), segments.end() - 1);
  many.insert(many.end(), 70, last);
  many.push_back(segments.back());
  const Bytes jpeg_scans = Join(many);
  // The baseline scan naming the second component twice and the third never:
  // the decoder would hand back the third's buffer unwritten.
  segments = Segments(jpeg);
  for (JpegSegment &s : segments)
    if (s.marker == 0xDA) s.bytes[9] = s.bytes[7];
  const Bytes jpeg_unscanned = Join(segments);
  segments = Segments(jpeg);
  std::vector<JpegSegment> headers;
  for (const JpegSegment &s : segments)
    if (s.marker != 0xDA) headers.push_back(s);
  const Bytes jpeg_no_scan = Join(headers);
  segments = Segments(jpeg);
  for (JpegSegment &s : segments)
    if (s.marker == 0xC0) s.bytes[1] = 0xC9;
  const Bytes jpeg_arithmetic = Join(segments);
  const Bytes jpeg_past_end = {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 'J', 'F', 'I', 'F'};
  // An 8 x 8 grey PNG whose first IDAT chunk is empty (the decoder would
  // copy it into a buffer it has not made), its data in a second one.
  const Bytes png_empty_idat = {
      0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,  0,   0,   13,  'I', 'H',  'D',  'R',  0,    0,    0,    8,
      0,    0,    0,    8,    8,    0,    0,    0,    0,  0,   0,   0,   0,   0,    0,    0,    0,    'I',  'D',  'A',
      'T',  0,    0,    0,    0,    0,    0,    0,    11, 'I', 'D', 'A', 'T', 0x78, 0x5E, 0x63, 0x74, 0x60, 0x82, 0x00,
      0x16, 0x01, 0x8A, 0x18, 0,    0,    0,    0,    0,  0,   0,   0,   'I', 'E',  'N',  'D',  0xAE, 0x42, 0x60, 0x82};

  const struct {
    const char *name;
    Bytes bytes;
    const char *reason;  // a part of it
  } cases[] = {
      {"19-byte TGA of 16000 x 7000", tga_19, "not a PNG or JPEG file"},
      {"HDR of 16384 x 16384", hdr, "not a PNG or JPEG file"},
      {"16-bit PGM", pgm16, "not a PNG or JPEG file"},
      {"GIF", gif, "not a PNG or JPEG file"},
      {"BMP", bmp, "not a PNG or JPEG file"},
      {"PSD", psd, "not a PNG or JPEG file"},
      {"PNG of 16384 x 16384 in 100 bytes", png_huge, "too short for its image size"},
      {"PNG wider than the side limit", png_wide, "image too large"},
      {"PNG whose data inflates past its size", png_bomb, "more image data than its size"},
      {"PNG without its header", Bytes(png_huge.begin(), png_huge.begin() + 20), "no header"},
      {"PNG whose first image data chunk is empty", png_empty_idat, "first image data chunk is empty"},
      {"JPEG with a table of 300 codes", jpeg_huffman, "Huffman table"},
      {"JPEG of 16384 x 16384 in 700 bytes", jpeg_huge, "too short for its image size"},
      {"JPEG of 80 scans", jpeg_scans, "too many scans"},
      {"JPEG with a component in no scan", jpeg_unscanned, "colour component"},
      {"JPEG without a scan", jpeg_no_scan, "no image data"},
      {"JPEG whose marker runs past the end", jpeg_past_end, "past the end"},
      {"JPEG start of image only", {0xFF, 0xD8, 0xFF}, "no frame header"},
      {"JPEG cut in its scan", Bytes(jpeg.begin(), jpeg.end() - 40), "cut short"},
      {"arithmetic-coded JPEG", jpeg_arithmetic, "no frame header"},
  };
  for (const auto &c : cases) {
    for (ImageFormat kind : {ImageFormat_Rgba, ImageFormat_Alpha}) {
      Decoded d;
      d.b.width = 5;
      const char *reason = nullptr;
      EXPECT_FALSE(DecodeImage(c.bytes.data(), c.bytes.size(), kind, 0, 0, d.b, &reason)) << c.name;
      EXPECT_TRUE(IsEmpty(d.b)) << c.name;
      ASSERT_NE(reason, nullptr) << c.name;
      EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
  }
  // The file that overflows stb_image's JPEG decoder is no fault of libjpeg's.
  {
    const Bytes overflow = DcOverflowJpeg(300);
    Decoded d;
    const char *reason = nullptr;
    ASSERT_TRUE(DecodeImage(overflow.data(), overflow.size(), ImageFormat_Rgba, 0, 0, d.b, &reason)) << reason;
    EXPECT_EQ(d.b.width, 2400u);
    EXPECT_EQ(d.b.height, 8u);
  }
  // The same files are good without their damage.
  for (const Bytes *good : {&jpeg, &progressive}) {
    Decoded d;
    EXPECT_TRUE(DecodeImage(good->data(), good->size(), ImageFormat_Rgba, 0, 0, d.b));
  }
}

TEST(ImageFileCheck, JpegFilesDecodeAsAnIndependentDecoderReadsThem) {
  const struct {
    const char *name;
    JpegOptions options;
  } cases[] = {
      {"baseline 4:4:4", kColour},
      {"baseline 4:2:0, odd size", {37, 23, 3, false, true, false, false}},
      {"progressive 4:4:4, optimised tables", {33, 17, 3, true, false, false, true}},
      {"grey", {24, 16, 1, false, false, false, false}},
      {"grey progressive", {9, 31, 1, true, false, false, false}},
      {"CMYK", {12, 10, 4, false, false, false, false}},
  };
  for (const auto &c : cases) {
    const Bytes file = WriteJpeg(c.options);
    const JpegTexels reference = ReadJpeg(file);
    ASSERT_EQ(reference.width, c.options.width) << c.name;
    Decoded d;
    const char *reason = nullptr;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), ImageFormat_Rgba, 0, 0, d.b, &reason)) << c.name << reason;
    ASSERT_EQ(d.b.width, c.options.width);
    ASSERT_EQ(d.b.height, c.options.height);
    // The two decoders' inverse transforms and chroma upsampling differ in
    // their rounding: a few levels apart at most, about one on average.
    int worst = 0;
    uint64_t total = 0, samples = 0;
    for (uint32_t y = 0; y < d.b.height; ++y)
      for (uint32_t x = 0; x < d.b.width; ++x) {
        const uint8_t *texel = d.Texel(x, y);
        EXPECT_EQ(texel[3], 255);
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t from = reference.components == 3 ? k : 0;
          const int diff =
              std::abs(int(texel[k]) - reference.samples[(size_t(y) * d.b.width + x) * reference.components + from]);
          worst = diff > worst ? diff : worst;
          total += uint64_t(diff);
          ++samples;
        }
      }
    // Upsampled chroma differs most at edges; ink multiplies two errors.
    const int limit = c.options.subsampled ? 24 : c.options.components == 4 ? 8 : 4;
    EXPECT_LE(worst, limit) << c.name;
    EXPECT_LE(double(total) / double(samples), 1.0) << c.name;
  }
  // A grey file read as the alpha kind: white texels, alpha the grey value.
  const Bytes grey = WriteJpeg({8, 8, 1, false, false, false, false});
  const JpegTexels reference = ReadJpeg(grey);
  Decoded d;
  ASSERT_TRUE(DecodeImage(grey.data(), grey.size(), ImageFormat_Alpha, 0, 0, d.b));
  EXPECT_EQ(d.Texel(3, 5)[0], 255);
  EXPECT_LE(std::abs(int(d.Texel(3, 5)[3]) - reference.samples[5 * 8 + 3]), 2);
}

TEST(ImageFileCheck, PngLayoutsDecodeToTheirTexels) {
  // Interlaced, paletted, with transparency: 5 x 5 of the indices (x + y) mod 4.
  const Bytes palette = Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}) + Chunk("tRNS", Bytes{255, 128, 0});
  Bytes interlaced;
  const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const auto &pass : passes) {
    if (pass[0] >= 5 || pass[1] >= 5) continue;
    for (uint32_t y = pass[1]; y < 5; y += pass[3]) {
      interlaced.push_back(0);
      for (uint32_t x = pass[0]; x < 5; x += pass[2]) interlaced.push_back(uint8_t((x + y) % 4));
    }
  }
  const Bytes png_palette = Png(5, 5, 8, 3, interlaced, 1, palette);
  const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {9, 9, 9, 255}};
  Decoded d;
  const char *reason = nullptr;
  ASSERT_TRUE(DecodeImage(png_palette.data(), png_palette.size(), ImageFormat_Rgba, 0, 0, d.b, &reason)) << reason;
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(std::memcmp(d.Texel(x, y), colours[(x + y) % 4], 4), 0) << x << "," << y;

  // One bit of grey: 10 x 2, rows 1011 0011 11 and its inverse.
  const Bytes png_bits = Png(10, 2, 1, 0, {0, 0b10110011, 0b11000000, 0, 0b01001100, 0b00000000});
  Decoded bits;
  ASSERT_TRUE(DecodeImage(png_bits.data(), png_bits.size(), ImageFormat_Luminance, 0, 0, bits.b));
  const char *row0 = "1011001111";
  for (uint32_t x = 0; x < 10; ++x) {
    EXPECT_EQ(bits.Texel(x, 0)[0], row0[x] == '1' ? 255 : 0) << x;
    EXPECT_EQ(bits.Texel(x, 1)[0], row0[x] == '1' ? 0 : 255) << x;
  }

  // 16-bit RGBA: the high byte of each sample.
  Bytes raw16 = {0};
  for (uint32_t v : {0x1234u, 0xABCDu, 0x00FFu, 0xFF00u}) PutBe16(raw16, v);
  const Bytes png16 = Png(1, 1, 16, 6, raw16);
  Decoded wide;
  ASSERT_TRUE(DecodeImage(png16.data(), png16.size(), ImageFormat_Rgba, 0, 0, wide.b));
  EXPECT_EQ(Bytes(wide.Texel(0, 0), wide.Texel(0, 0) + 4), (Bytes{0x12, 0xAB, 0x00, 0xFF}));
}

TEST(ImageFileCheck, TheMostCompressibleFilesOfLargeSizesPass) {
  // A PNG of 4096 x 4096 zero texels deflates about a thousand to one, near
  // the most deflate can; a flat grey JPEG with fitted tables takes about two
  // bits a block. Both pass the checks, and the largest side decodes.
  const uint32_t side = 4096;
  Bytes raw(size_t(side) * (side + 1), 0);
  const Bytes png = Png(side, side, 8, 0, raw);
  ASSERT_LT(png.size() * 900, raw.size());
  ImageFileCheck check;
  const char *reason = nullptr;
  EXPECT_TRUE(CheckImageFile(png.data(), png.size(), check, &reason)) << reason;
  EXPECT_EQ(check.type, ImageFileType_Png);
  EXPECT_EQ(check.width, side);

  const Bytes jpeg = WriteJpeg({2048, 2048, 1, true, false, true, true});
  EXPECT_TRUE(CheckImageFile(jpeg.data(), jpeg.size(), check, &reason)) << reason;
  EXPECT_EQ(check.type, ImageFileType_Jpeg);
  Decoded flat;
  ASSERT_TRUE(DecodeImage(jpeg.data(), jpeg.size(), ImageFormat_Rgba, 0, 0, flat.b, &reason)) << reason;
  EXPECT_EQ(flat.Texel(2047, 2047)[0], 128);

  const Bytes strip = Png(ImageMaxDecodedSide, 1, 8, 0, Bytes{0} + Bytes(ImageMaxDecodedSide, 200));
  Decoded d;
  ASSERT_TRUE(DecodeImage(strip.data(), strip.size(), ImageFormat_Luminance, 0, 0, d.b, &reason)) << reason;
  EXPECT_EQ(d.b.width, ImageMaxDecodedSide);
  EXPECT_EQ(d.Texel(ImageMaxDecodedSide - 1, 0)[0], 200);
}

}  // namespace
