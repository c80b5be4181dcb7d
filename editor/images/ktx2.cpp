/*
 * Turns block-compressed images into KTX2 files and back, on top of growable byte buffers that
 * report failure instead of aborting. When writing, EncodeBlockCompressedLevels cuts frames from a
 * sheet and appends each frame's blocks to one buffer per mip level, and WriteKtx2 then places
 * those buffers behind header, index and descriptors. When reading, LoadKtx2 relies on
 * ParseKtx2Header having checked every offset and length, so it must not be given an unparsed
 * record. No state outlives a call. Most steps chain through an `ok` flag, so the first failure
 * skips the rest and the cleanup below still runs.
 */
#include "images/ktx2.h"

#include <cstdlib>
#include <cstring>

#include <zstd.h>

#include "emberloom/images.h"
#include "images/block_codecs.h"
#include "images/image_resize.h"

static_assert(emb_editor::Ktx2MaxLayers == emb_max_image_frames, "a KTX2 layer is one animation frame");

namespace emb_editor {

// ---------------------------------------------------------------------------
// Byte buffers.

bool ByteArrayReserve(ByteArray &buffer, uint64_t n) {
  // Without this test the cast would drop the high bits: a request for 2^32 + 1 bytes would
  // succeed with a size of 1.
  if (n > UINT32_MAX) return false;
  return buffer.reserve(uint32_t(n));
}

bool ByteArrayResize(ByteArray &buffer, uint64_t n) {
  if (n > UINT32_MAX) return false;
  return buffer.resize(uint32_t(n));
}

bool ByteArrayResizeFill(ByteArray &buffer, uint64_t n, uint8_t byte) {
  // The old size has to be read before the resize overwrites it. When n is smaller than the old
  // size the buffer only shrinks and nothing is filled.
  const uint32_t old = buffer.size;
  if (!ByteArrayResize(buffer, n)) return false;
  if (n > old) std::memset(buffer.data + old, byte, size_t(n - old));
  return true;
}

bool ByteArrayAppend(ByteArray &buffer, const void *bytes, uint64_t n) {
  // An empty append succeeds before `bytes` is looked at, so a null pointer with n of 0 is
  // accepted.
  if (n == 0) return true;
  const uint32_t old = buffer.size;
  // Written as a subtraction from the limit, so that a huge n cannot wrap the sum and pass the
  // test.
  if (n > uint64_t(UINT32_MAX) - old) return false;
  // `bytes` may lie inside the buffer, which growing moves.
  const uint8_t *source = static_cast<const uint8_t *>(bytes);
  bool inside = buffer.data && source >= buffer.data && source < buffer.data + buffer.size;
  // The position is kept as an offset because the old pointer is stale once the resize has moved
  // the storage; the source is rebuilt from it afterwards.
  const size_t offset = inside ? size_t(source - buffer.data) : 0;
  if (!ByteArrayResize(buffer, uint64_t(old) + n)) return false;
  if (inside) source = buffer.data + offset;
  std::memmove(buffer.data + old, source, size_t(n));
  return true;
}

bool ByteArrayAppendU16(ByteArray &buffer, uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  return ByteArrayAppend(buffer, bytes, 2);
}

// Shifting the value out byte by byte gives the same file on hosts of either byte order; ReadU32
// is the inverse.
bool ByteArrayAppendU32(ByteArray &buffer, uint32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return ByteArrayAppend(buffer, bytes, 4);
}

bool ByteArrayAppendU64(ByteArray &buffer, uint64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return ByteArrayAppend(buffer, bytes, 8);
}

void ByteArrayWriteCallback(void *context, void *data, int size) {
  if (context && data && size > 0) ByteArrayAppend(*static_cast<ByteArray *>(context), data, uint64_t(size));
}

namespace {

// Assembled from single bytes, so `p` needs no alignment. The caller must have checked that 4
// bytes are there.
uint32_t ReadU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t ReadU64(const uint8_t *p) { return uint64_t(ReadU32(p)) | uint64_t(ReadU32(p + 4)) << 32; }

void WriteU64At(uint8_t *p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

// Bytes of one level of every layer, or UINT64_MAX when that does not fit 64
// bits.
uint64_t LevelBytes(uint32_t width, uint32_t height, uint32_t level, uint32_t block_bytes, uint32_t layers) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the test; such a level counts as one
  // texel wide.
  const uint64_t w = level < 32 ? (width >> level) : 0;
  const uint64_t h = level < 32 ? (height >> level) : 0;
  // Two 32-bit sides can give 2^60 blocks, which overflow 64 bits once multiplied by block size
  // and layers, so the product is formed in 128 bits.
  const unsigned __int128 blocks = (unsigned __int128)(((w ? w : 1) + 3) / 4) * (((h ? h : 1) + 3) / 4);
  const unsigned __int128 bytes = blocks * block_bytes * layers;
  return bytes > UINT64_MAX ? UINT64_MAX : uint64_t(bytes);
}

// Returns false so that a check can store its reason and leave in one statement.
bool Fail(const char **error, const char *reason) {
  if (error) *error = reason;
  return false;
}

// The key/value data: the optional "KTXswizzle" entry and the "KTXwriter"
// entry, each padded to a multiple of 4 bytes.
bool AppendKeyValue(ByteArray &kvd, const char *key, const char *value) {
  // Both lengths include the terminating NUL, and the length written covers key and value but not
  // the padding. "KTXwriter" takes 10 bytes and "Emberloom Editor" 17, so 27 is written; with the
  // 4-byte length that makes 31, padded to 32.
  const uint32_t key_bytes = uint32_t(std::strlen(key)) + 1;
  const uint32_t value_bytes = uint32_t(std::strlen(value)) + 1;
  if (!ByteArrayAppendU32(kvd, key_bytes + value_bytes) || !ByteArrayAppend(kvd, key, key_bytes) ||
      !ByteArrayAppend(kvd, value, value_bytes))
    return false;
  return ByteArrayResizeFill(kvd, (uint64_t(kvd.size) + 3) & ~uint64_t(3), 0);
}

// Appends one basic descriptor. BC5 is described as two samples, one per 8-byte half of the block,
// and the other formats as a single sample. The total must equal the dfd_length that WriteKtx2
// computes by the same formula, or the offsets in the header would be wrong.
bool AppendDataFormatDescriptor(ByteArray &out, const BlockFormat &row, bool supercompressed) {
  const uint32_t samples = row.channels == 2 ? 2 : 1;
  const uint32_t total = 28 + 16 * samples;
  bool ok = ByteArrayAppendU32(out, total);
  ok = ok && ByteArrayAppendU32(out, 0);  // vendor Khronos, basic descriptor
  ok = ok && ByteArrayAppendU16(out, 2);  // version
  // The size of the descriptor block alone: the total less the leading 4-byte length field.
  ok = ok && ByteArrayAppendU16(out, uint16_t(24 + 16 * samples));
  const uint8_t model[4] = {uint8_t(row.dfd_color_model), 1 /* BT.709 */, 1 /* linear */, 0 /* straight alpha */};
  ok = ok && ByteArrayAppend(out, model, 4);
  // Each dimension is stored minus one, so 3 means 4 texels.
  const uint8_t dimensions[4] = {3, 3, 0, 0};  // 4 x 4 x 1 x 1 texels
  ok = ok && ByteArrayAppend(out, dimensions, 4);
  uint8_t planes[8] = {};
  // The bytes of a supercompressed level have no fixed size per block, so the plane size is
  // written as 0 there.
  planes[0] = supercompressed ? 0 : uint8_t(row.block_bytes);
  ok = ok && ByteArrayAppend(out, planes, 8);
  for (uint32_t i = 0; i < samples && ok; ++i) {
    // Sample i starts at bit 64 * i and its length is stored minus one. BC5 gives bits 0 and 64
    // with length 63; a single sample in a 16-byte block gives bit 0 with length 127.
    ok = ByteArrayAppendU16(out, uint16_t(64 * i));
    const uint8_t bits[2] = {uint8_t(samples == 2 ? 63 : row.block_bytes * 8 - 1), uint8_t(i)};
    ok = ok && ByteArrayAppend(out, bits, 2);
    ok = ok && ByteArrayAppendU32(out, 0);  // sample positions
    ok = ok && ByteArrayAppendU32(out, 0);
    ok = ok && ByteArrayAppendU32(out, 0xFFFFFFFFu);
  }
  return ok;
}

}  // namespace

uint32_t Ktx2MipLevelCount(uint32_t width, uint32_t height) {
  uint32_t size = width > height ? width : height;
  uint32_t levels = 0;
  // Counts halvings until nothing is left: 300, 150, 75, 37, 18, 9, 4, 2, 1 makes 9 levels. A
  // 32-bit size gives at most 32, which is Ktx2MaxLevels.
  while (size) {
    ++levels;
    size >>= 1;
  }
  return levels;
}

// ---------------------------------------------------------------------------
// Writing.

bool EncodeBlockLevel(const BlockFormat &row, const uint8_t *texels, uint32_t width, uint32_t height, ByteArray &out) {
  if (width == 0 || height == 0) return true;
  const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
  const uint32_t channels = row.channels;
  // Tested before `out` grows, so a refused row leaves it untouched. Four channels at most keep
  // the 16 gathered texels within the 64 bytes of `gathered`.
  if (channels == 0 || channels > 4 || row.block_bytes < 8 * (channels == 4 ? 2 : channels)) return false;
  const uint32_t start = out.size;
  if (!ByteArrayResize(out, uint64_t(start) + uint64_t(bw) * bh * row.block_bytes)) return false;
  // Taken after the resize, which may move the storage.
  uint8_t *block = out.data + start;
  uint8_t gathered[64];
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      for (uint32_t y = 0; y < 4; ++y) {
        // Rows and columns past the image are clamped to the last one. With a width of 5 the
        // second block reads columns 4, 4, 4, 4, so the padding adds no foreign colours to the
        // block.
        const uint32_t sy = 4 * by + y < height ? 4 * by + y : height - 1;
        for (uint32_t x = 0; x < 4; ++x) {
          const uint32_t sx = 4 * bx + x < width ? 4 * bx + x : width - 1;
          std::memcpy(gathered + (4 * y + x) * channels, texels + (size_t(sy) * width + sx) * channels, channels);
        }
      }
      EncodeBlockByChannels(row, gathered, block);
      block += row.block_bytes;
    }
  }
  return true;
}

bool WriteKtx2(const BlockFormat &row, uint32_t width, uint32_t height, uint32_t layers, ByteArray *levels,
               uint32_t level_count, bool supercompress, ByteArray &out) {
  if (!levels || level_count == 0 || level_count > Ktx2MaxLevels) return false;
  uint64_t uncompressed[Ktx2MaxLevels];
  // Recorded before compression replaces the buffers, because the level index needs both lengths
  // and ParseKtx2Header compares the uncompressed one with the image size.
  for (uint32_t i = 0; i < level_count; ++i) uncompressed[i] = levels[i].size;

  // Compress every level first, so that a failure leaves the level buffers
  // and `out` as they were.
  if (supercompress) {
    ByteArray compressed[Ktx2MaxLevels] = {};
    ByteArray scratch = {};
    bool ok = true;
    for (uint32_t i = 0; i < level_count && ok; ++i) {
      // The bound is the largest size the compressed data can take, so the compressor cannot run
      // out of room. One scratch buffer serves all levels, and only the bytes actually written are
      // copied out of it.
      const size_t bound = ZSTD_compressBound(levels[i].size);
      ok = !ZSTD_isError(bound) && ByteArrayResize(scratch, bound);
      if (!ok) break;
      const size_t written = ZSTD_compress(scratch.data, scratch.size, levels[i].data, levels[i].size, Ktx2ZstdLevel);
      ok = !ZSTD_isError(written) && ByteArrayAppend(compressed[i], scratch.data, written);
    }
    scratch.free();
    if (!ok) {
      for (ByteArray &c : compressed) c.free();
      return false;
    }
    for (uint32_t i = 0; i < level_count; ++i) {
      levels[i].free();
      levels[i] = compressed[i];
    }
  }

  // `out` may already hold bytes. Offsets in the file are measured from here, and a failure cuts
  // back to here.
  const uint32_t base = out.size;
  // A layer count of 0 marks a texture that is not an array; ParseKtx2Header reads it back as 1.
  const uint32_t layer_count_field = layers >= 2 ? layers : 0;
  const uint32_t samples = row.channels == 2 ? 2 : 1;
  const uint32_t dfd_length = 28 + 16 * samples;
  // With 3 levels the descriptor starts at 80 + 3 * 24 = 152; for BC5, 60 bytes long, the
  // key/value data then start at 212.
  const uint32_t dfd_offset = Ktx2HeaderBytes + Ktx2LevelIndexEntryBytes * level_count;

  ByteArray kvd = {};
  bool ok = true;
  if (row.swizzle) ok = AppendKeyValue(kvd, "KTXswizzle", row.swizzle);
  ok = ok && AppendKeyValue(kvd, "KTXwriter", Ktx2WriterName);

  ok = ok && ByteArrayAppend(out, Ktx2Identifier, sizeof(Ktx2Identifier));
  // The order is fixed by the format: after the 12-byte identifier these land at bytes 12 to 47,
  // where ParseKtx2Header reads them. The offsets and lengths that follow fill the header up to 80
  // bytes, the last two being 0 because there is no supercompression global data.
  const uint32_t fields[9] = {row.ktx2_vk_format,
                              1,
                              width,
                              height,
                              0,
                              layer_count_field,
                              1,
                              level_count,
                              supercompress ? Ktx2SupercompressionZstd : Ktx2SupercompressionNone};
  for (uint32_t f : fields) ok = ok && ByteArrayAppendU32(out, f);
  ok = ok && ByteArrayAppendU32(out, dfd_offset) && ByteArrayAppendU32(out, dfd_length) &&
       ByteArrayAppendU32(out, dfd_offset + dfd_length) && ByteArrayAppendU32(out, kvd.size) &&
       ByteArrayAppendU64(out, 0) && ByteArrayAppendU64(out, 0);
  // Zeros hold the place of the level index, whose entries are known only once the levels are
  // placed below.
  ok = ok && ByteArrayResizeFill(out, uint64_t(out.size) + Ktx2LevelIndexEntryBytes * level_count, 0);
  ok = ok && AppendDataFormatDescriptor(out, row, supercompress);
  ok = ok && ByteArrayAppend(out, kvd.data, kvd.size);
  kvd.free();

  const uint32_t alignment = supercompress ? 1 : row.block_bytes;
  // Runs from the smallest level to level 0, while the index stays ordered by level number, so
  // each entry is written at its own slot n.
  for (uint32_t n = level_count; n-- > 0 && ok;) {
    const uint64_t unaligned = out.size - base;
    // Rounds up to the next multiple of the alignment: 236 with 16-byte blocks becomes (236 + 15)
    // / 16 * 16 = 240, which adds 4 zero bytes.
    const uint64_t aligned = (unaligned + alignment - 1) / alignment * alignment;
    ok = ByteArrayResizeFill(out, base + aligned, 0) && ByteArrayAppend(out, levels[n].data, levels[n].size);
    if (!ok) break;
    // Computed anew for each level, since the append above may have moved `out`.
    uint8_t *entry = out.data + base + Ktx2HeaderBytes + Ktx2LevelIndexEntryBytes * n;
    WriteU64At(entry, aligned);
    WriteU64At(entry + 8, levels[n].size);
    WriteU64At(entry + 16, uncompressed[n]);
  }
  // Restores the old size, which drops the partial file; capacity gained meanwhile stays with the
  // buffer.
  if (!ok) out.size = base;
  return ok;
}

bool EncodeBlockCompressedLevels(const uint8_t *pixels, uint32_t bitmap_width, uint32_t bitmap_height,
                                 ImageFormat format, uint32_t layers, uint32_t layer_width, uint32_t layer_height,
                                 bool supercompress, ByteArray &out) {
  const BlockFormat *row = FindBlockFormat(format);
  if (layers < 2) layers = 1;
  if (layer_width == 0) layer_width = bitmap_width;
  if (layer_height == 0) layer_height = bitmap_height;
  if (!row || !pixels || bitmap_width == 0 || bitmap_height == 0 || layer_width == 0 || layer_height == 0 ||
      layers > Ktx2MaxLayers)
    return false;
  // The resizer takes int sizes and the buffers 32-bit byte counts.
  const uint32_t channels = row->channels;
  // Computed in 64 bits so that an oversized layer is caught by the test below rather than
  // wrapping to a small buffer.
  const uint64_t layer_bytes = uint64_t(layer_width) * layer_height * channels;
  if (layer_width > INT32_MAX || layer_height > INT32_MAX || bitmap_width > INT32_MAX / 4 || layer_bytes > UINT32_MAX)
    return false;

  // A layer wider than the sheet would give 0 columns and a division by zero below, so one column
  // is the least.
  const uint32_t columns = bitmap_width / layer_width ? bitmap_width / layer_width : 1;
  const uint32_t level_count = Ktx2MipLevelCount(layer_width, layer_height);
  if (level_count > Ktx2MaxLevels) return false;

  // Buffer j collects the blocks of level j. Because the outer loop runs over the layers, each
  // buffer ends up with layer 0's blocks first, then layer 1's, as the file requires.
  ByteArray levels[Ktx2MaxLevels] = {};
  ByteArray channel = {};
  ByteArray scratch[2] = {};
  bool ok = ByteArrayResize(channel, layer_bytes);

  for (uint32_t i = 0; i < layers && ok; ++i) {
    // Frame i of the sheet, keeping the kind's channels.
    std::memset(channel.data, 0, channel.size);
    // In a sheet 512 wide with 128 x 128 frames there are 4 columns, so frame 6 sits in column 2,
    // row 1, at (256, 128).
    const uint64_t x0 = uint64_t(layer_width) * (i % columns);
    const uint64_t y0 = uint64_t(layer_height) * (i / columns);
    // Both loops stop at the edge of the sheet; texels beyond it keep the 0 from the memset, which
    // also clears the previous frame.
    for (uint32_t y = 0; y < layer_height && y0 + y < bitmap_height; ++y) {
      const uint8_t *source = pixels + ((y0 + y) * bitmap_width + x0) * 4;
      uint8_t *target = channel.data + size_t(y) * layer_width * channels;
      for (uint32_t x = 0; x < layer_width && x0 + x < bitmap_width; ++x, source += 4, target += channels) {
        // The two-channel kind packs red and alpha side by side, and the single-channel kinds keep
        // just one of them. Other formats copy all four bytes.
        switch (format) {
          case ImageFormat_LuminanceAlphaBc5:
            target[0] = source[0];
            target[1] = source[3];
            break;
          case ImageFormat_LuminanceBc4: target[0] = source[0]; break;
          case ImageFormat_AlphaBc4: target[0] = source[3]; break;
          default: std::memcpy(target, source, 4); break;
        }
      }
    }

    // Each level is resized from the one before it.
    const uint8_t *level = channel.data;
    uint32_t w = layer_width, h = layer_height;
    for (uint32_t j = 0; j < level_count && ok; ++j) {
      const uint32_t lw = (layer_width >> j) ? (layer_width >> j) : 1;
      const uint32_t lh = (layer_height >> j) ? (layer_height >> j) : 1;
      if (j > 0) {
        // Levels alternate between two buffers, so the resize never writes over or reallocates the
        // level it reads from: level 2 goes to scratch[0] while level 1 is still in scratch[1].
        ByteArray &target = scratch[j % 2];
        ok = ByteArrayResize(target, uint64_t(lw) * lh * channels);
        if (!ok) break;
        // The RA and RGBA layouts tell the resizer which channel is alpha, so colour is weighted
        // by it and transparent texels do not tint their neighbours.
        const stbir_pixel_layout layout = channels == 1 ? STBIR_1CHANNEL : channels == 2 ? STBIR_RA : STBIR_RGBA;
        ok = stbir_resize_uint8_linear(level, int(w), int(h), 0, target.data, int(lw), int(lh), 0, layout) != nullptr;
        if (!ok) break;
        level = target.data;
      }
      // Updated only after the resize, which needs the size of the previous level as its input.
      w = lw;
      h = lh;
      ok = EncodeBlockLevel(*row, level, w, h, levels[j]);
    }
  }

  channel.free();
  scratch[0].free();
  scratch[1].free();
  ok = ok && WriteKtx2(*row, layer_width, layer_height, layers, levels, level_count, supercompress, out);
  // Runs on success and failure alike. After supercompression these are the compressed buffers
  // that WriteKtx2 put in place of the originals.
  for (ByteArray &level : levels) level.free();
  return ok;
}

// ---------------------------------------------------------------------------
// Reading.

bool ParseKtx2Header(const uint8_t *bytes, uint64_t size, Ktx2Image &out, const char **error) {
  std::memset(&out, 0, sizeof(out));
  if (!bytes || size < Ktx2HeaderBytes) return Fail(error, "the file is shorter than a KTX2 header");
  if (std::memcmp(bytes, Ktx2Identifier, sizeof(Ktx2Identifier)) != 0)
    return Fail(error, "the file does not begin with the KTX2 identifier");
  const uint32_t vk_format = ReadU32(bytes + 12);
  const BlockFormat *row = FindBlockFormatByKtx2VkFormat(vk_format);
  if (!row) return Fail(error, "the texture format is not BC4, BC5 or BC7");
  if (ReadU32(bytes + 28) != 0) return Fail(error, "the texture is not two-dimensional (pixelDepth is not 0)");
  if (ReadU32(bytes + 36) != 1) return Fail(error, "the texture is not a single face (faceCount is not 1)");
  const uint32_t scheme = ReadU32(bytes + 44);
  if (scheme != Ktx2SupercompressionNone && scheme != Ktx2SupercompressionZstd)
    return Fail(error, "the supercompression scheme is neither none nor Zstandard");
  const uint32_t width = ReadU32(bytes + 20), height = ReadU32(bytes + 24);
  const uint32_t level_count = ReadU32(bytes + 40);
  uint32_t layers = ReadU32(bytes + 32);
  if (layers == 0) layers = 1;
  if (width == 0 || height == 0 || level_count == 0) return Fail(error, "the width, height or level count is 0");
  if (layers > Ktx2MaxLayers) return Fail(error, "the file has more layers than an image has frames");
  // This also keeps level_count at 32 or less, so the per-level arrays of Ktx2Image cannot be
  // overrun below.
  if (level_count > Ktx2MipLevelCount(width, height))
    return Fail(error, "the level count exceeds the mip chain of the image");
  const uint64_t index_end = Ktx2HeaderBytes + uint64_t(Ktx2LevelIndexEntryBytes) * level_count;
  if (size < index_end) return Fail(error, "the file ends inside the level index");

  out.width = width;
  out.height = height;
  out.layers = layers;
  out.level_count = level_count;
  out.block_bytes = row->block_bytes;
  out.vk_format = vk_format;
  out.supercompression = scheme;
  for (uint32_t j = 0; j < level_count; ++j) {
    const uint8_t *entry = bytes + Ktx2HeaderBytes + Ktx2LevelIndexEntryBytes * j;
    const uint64_t offset = ReadU64(entry), length = ReadU64(entry + 8), uncompressed = ReadU64(entry + 16);
    const uint64_t expected = LevelBytes(width, height, j, row->block_bytes, layers);
    // The size is derived again from the dimensions and not taken from the file, so a later upload
    // can trust that every layer's blocks are present.
    if (expected == UINT64_MAX || uncompressed != expected)
      return Fail(error, "a level's uncompressed length does not match the image size");
    if (length == 0) return Fail(error, "a level is empty");
    // Comparing with size - offset avoids offset + length, which could wrap for large values in
    // the file.
    if (offset > size || length > size - offset) return Fail(error, "a level lies past the end of the file");
    if (offset < index_end) return Fail(error, "a level overlaps the file header");
    if (scheme == Ktx2SupercompressionNone && length != uncompressed)
      return Fail(error, "a level's stored length differs from its uncompressed length");
    // Compares with every earlier level as half-open ranges: bytes 100 to 149 and a level starting
    // at 150 touch but do not overlap. The sums cannot wrap, as each range is already known to end
    // within the file.
    for (uint32_t k = 0; k < j; ++k) {
      const uint64_t other = uint64_t(out.stored_data[k] - bytes);
      if (offset < other + out.stored_length[k] && other < offset + length) return Fail(error, "two levels overlap");
    }
    out.stored_data[j] = bytes + offset;
    out.stored_length[j] = length;
    out.uncompressed_length[j] = uncompressed;
    out.level_data[j] = scheme == Ktx2SupercompressionNone ? bytes + offset : nullptr;
  }
  return true;
}

Ktx2Image *LoadKtx2(const uint8_t *bytes, uint64_t size, const char **error) {
  Ktx2Image parsed;
  if (!ParseKtx2Header(bytes, size, parsed, error)) return nullptr;

  if (parsed.supercompression == Ktx2SupercompressionNone) {
    // Copied into its own heap block even though no level data follow, so FreeKtx2 can release
    // either kind of result with one call.
    auto *image = static_cast<Ktx2Image *>(std::malloc(sizeof(Ktx2Image)));
    if (!image) {
      Fail(error, "out of memory");
      return nullptr;
    }
    std::memcpy(image, &parsed, sizeof(Ktx2Image));
    return image;
  }

  uint64_t total = 0;
  for (uint32_t j = 0; j < parsed.level_count; ++j) {
    // Every level must be a Zstandard frame; one that states its content
    // size must state the level's.
    const unsigned long long content = ZSTD_getFrameContentSize(parsed.stored_data[j], parsed.stored_length[j]);
    if (content == ZSTD_CONTENTSIZE_ERROR) {
      Fail(error, "a level is not Zstandard data");
      return nullptr;
    }
    if (content != ZSTD_CONTENTSIZE_UNKNOWN && content != parsed.uncompressed_length[j]) {
      Fail(error, "a level does not decompress to its uncompressed length");
      return nullptr;
    }
    total += parsed.uncompressed_length[j];
    // Tested after every addition. Level 0 comes first and is the largest, so an excessive size
    // stops the loop before the sum could wrap.
    if (total > Ktx2MaxDecompressedBytes) {
      Fail(error, "the levels are too large to load");
      return nullptr;
    }
  }

  // Record and levels share one allocation: the record first, then the levels packed in order from
  // level 0.
  auto *block = static_cast<uint8_t *>(std::malloc(sizeof(Ktx2Image) + size_t(total)));
  if (!block) {
    Fail(error, "out of memory");
    return nullptr;
  }
  auto *image = reinterpret_cast<Ktx2Image *>(block);
  std::memcpy(image, &parsed, sizeof(Ktx2Image));
  uint8_t *level = block + sizeof(Ktx2Image);
  for (uint32_t j = 0; j < parsed.level_count; ++j) {
    const size_t capacity = size_t(parsed.uncompressed_length[j]);
    const size_t result = ZSTD_decompress(level, capacity, parsed.stored_data[j], size_t(parsed.stored_length[j]));
    // A frame that yields fewer bytes than expected is no error to Zstandard, so the count is
    // compared as well; otherwise the end of the level would stay uninitialised.
    if (ZSTD_isError(result) || result != capacity) {
      std::free(block);
      Fail(error, "a level does not decompress to its uncompressed length");
      return nullptr;
    }
    image->level_data[j] = level;
    level += capacity;
  }
  // The levels no longer depend on `bytes`, which the caller may now release, so no pointers into
  // it are left behind. The stored lengths remain.
  for (const uint8_t *&stored : image->stored_data) stored = nullptr;
  return image;
}

void FreeKtx2(Ktx2Image *image) { std::free(image); }

bool NeedsSupercompressionReencode(ImageFormat format, const uint8_t *bytes, uint64_t size, bool want) {
  if (!IsBlockFormat(format)) return false;
  if (!bytes || size < Ktx2HeaderBytes || std::memcmp(bytes, Ktx2Identifier, sizeof(Ktx2Identifier)) != 0) return want;
  // Looks at the scheme field alone, without validating the rest, so a damaged file that still has
  // its identifier is judged by that field.
  const bool supercompressed = ReadU32(bytes + 44) != 0;
  return supercompressed != want;
}

}  // namespace emb_editor
