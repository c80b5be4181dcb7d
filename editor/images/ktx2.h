// KTX2 files of the block-compressed image kinds (6 to 9): one BC4, BC5 or
// BC7 texture with a full mip chain, one array layer per animation frame,
// optionally supercompressed with Zstandard (level 9).
//
// Writing: EncodeBlockCompressedLevels builds the mip chain of every frame of
// an RGBA8 sheet (each level resized from the one before it), block-encodes
// it (EncodeBlockLevel) and hands the levels to WriteKtx2, which lays out the
// file:
//
//   header (80 bytes) | level index (24 bytes per level, level 0 first) |
//   data format descriptor (44 bytes, 60 for BC5) | key/value data
//   ("KTXswizzle" when the kind has one, then "KTXwriter") | levels, smallest
//   first, each aligned to the block size (1 when supercompressed)
//
// A level holds layer 0's blocks, then layer 1's, and so on, each layer in
// row-major block order.
//
// Reading: ParseKtx2Header validates a file and tells where its levels are;
// LoadKtx2 also decompresses supercompressed levels, into one C-heap block
// with the Ktx2Image record. Damaged files (short, wrong identifier, a format
// that is not one of the block kinds, levels that do not fit the file or the
// mip chain, sizes past the limits below, levels that do not decompress to
// their stated size) are rejected with a reason and nothing is read past the
// given bytes.
//
// Byte buffers are the runtime's emb_vector<uint8_t> (storage from the runtime
// allocator; a grown capacity is the larger of the need and half as much again
// as before, 8 for an empty buffer).
//
// Everything here works on its arguments only and may run on any thread.
#pragma once

#include <cstdint>

#include "emberloom/containers.h"
#include "images/image_formats.h"

namespace emb_editor {

// ---------------------------------------------------------------------------
// Byte buffers. Every operation returns false, leaving the buffer as it was,
// when the size does not fit a 32-bit count or the allocation fails.

using ByteArray = emb_vector<uint8_t>;

// Capacity becomes exactly n when that is more than now.
bool ByteArrayReserve(ByteArray &buffer, uint64_t n);
// Size n; new bytes are not initialised.
bool ByteArrayResize(ByteArray &buffer, uint64_t n);
// Size n; bytes from the old size on are set to `byte`.
bool ByteArrayResizeFill(ByteArray &buffer, uint64_t n, uint8_t byte);
bool ByteArrayAppend(ByteArray &buffer, const void *bytes, uint64_t n);
// Little-endian.
bool ByteArrayAppendU16(ByteArray &buffer, uint16_t value);
bool ByteArrayAppendU32(ByteArray &buffer, uint32_t value);
bool ByteArrayAppendU64(ByteArray &buffer, uint64_t value);
// The output callback of stb_image_write: appends `size` bytes to the
// ByteArray that `context` points to.
void ByteArrayWriteCallback(void *context, void *data, int size);

// ---------------------------------------------------------------------------
// The file.

inline constexpr uint8_t Ktx2Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr uint32_t Ktx2HeaderBytes = 80;
inline constexpr uint32_t Ktx2LevelIndexEntryBytes = 24;
inline constexpr uint32_t Ktx2MaxLevels = 32;
inline constexpr uint32_t Ktx2SupercompressionNone = 0;
inline constexpr uint32_t Ktx2SupercompressionZstd = 2;
inline constexpr int Ktx2ZstdLevel = 9;
// Most array layers a file may have: an image's animation frames.
inline constexpr uint32_t Ktx2MaxLayers = 4096;
// Most bytes LoadKtx2 decompresses a file's levels into.
inline constexpr uint64_t Ktx2MaxDecompressedBytes = uint64_t(1) << 30;
// The value of the "KTXwriter" entry.
inline constexpr const char *Ktx2WriterName = "Emberloom Editor";

// The parsed header of one KTX2 file and where its levels are.
struct Ktx2Image {
  uint32_t width;  // pixelWidth (of one layer)
  uint32_t height;  // pixelHeight
  uint32_t layers;  // layerCount, 1 when the file says 0
  uint32_t level_count;
  uint32_t block_bytes;  // of the BlockFormat row whose KTX2 vkFormat matches
  uint32_t vk_format;
  uint32_t supercompression;  // 0 none, 2 Zstandard
  const uint8_t *stored_data[Ktx2MaxLevels];  // per level, its bytes in the file (null once decompressed)
  uint64_t stored_length[Ktx2MaxLevels];  // per level, byteLength
  const uint8_t *level_data[Ktx2MaxLevels];  // per level, its blocks ready for upload
  uint64_t uncompressed_length[Ktx2MaxLevels];  // per level, uncompressedByteLength
};

// Levels of a full mip chain: floor(log2(max(width, height))) + 1; 0 when both
// sizes are 0.
uint32_t Ktx2MipLevelCount(uint32_t width, uint32_t height);

// Block-encodes one level of one layer: `texels` holds width x height texels
// of row.channels bytes, rows packed. Appends ceil(width / 4) x ceil(height / 4)
// blocks (row-major, edge texels repeated into the part of a block beyond the
// image) to `out`. A width or height of 0 appends nothing. False, with `out`
// unchanged, when `out` cannot grow.
bool EncodeBlockLevel(const BlockFormat &row, const uint8_t *texels, uint32_t width, uint32_t height, ByteArray &out);

// Appends a KTX2 file to `out`: `levels` holds `level_count` buffers, level 0
// the largest, each holding every layer's blocks of that level. Offsets in the
// file count from the file's start (callers clear `out` first). With
// `supercompress` each level buffer is replaced by its Zstandard-compressed
// bytes once all levels are compressed. False, with nothing appended and the
// level buffers as they were, when compression or an allocation fails or the
// level count is not 1 to 32.
bool WriteKtx2(const BlockFormat &row, uint32_t width, uint32_t height, uint32_t layers, ByteArray *levels,
               uint32_t level_count, bool supercompress, ByteArray &out);

// Builds the mip chain and blocks of every layer of an RGBA8 sheet (rows
// packed, bitmap_width x 4 bytes each) and appends the KTX2 file to `out`.
// Frames lie in rows of bitmap_width / layer_width columns (at least 1); frame
// i is layer i, and its texels outside the sheet are 0. Layers below 2 count
// as 1; a layer width or height of 0 means the sheet's. False, with `out`
// unchanged, when `format` is not a block kind, the sheet has no pixels or a
// size is 0, the layers exceed Ktx2MaxLayers, or writing fails.
bool EncodeBlockCompressedLevels(const uint8_t *pixels, uint32_t bitmap_width, uint32_t bitmap_height,
                                 ImageFormat format, uint32_t layers, uint32_t layer_width, uint32_t layer_height,
                                 bool supercompress, ByteArray &out);

// Validates a file and fills `out` (zeroed first; meaningful only on
// success). Level data of a supercompressed file are left null. On failure
// `error`, when given, receives a short reason.
bool ParseKtx2Header(const uint8_t *bytes, uint64_t size, Ktx2Image &out, const char **error = nullptr);

// Parses and, when supercompressed, decompresses every level. The result is
// one C-heap block (free it with FreeKtx2). Without supercompression its level
// data point into `bytes`, which must outlive it; with supercompression the
// levels follow the record in the block and the stored-data pointers are null.
// Null on failure, with `error` receiving a reason when given.
Ktx2Image *LoadKtx2(const uint8_t *bytes, uint64_t size, const char **error = nullptr);
void FreeKtx2(Ktx2Image *image);

// Whether the stored file of an image of kind `format` must be re-encoded to
// match the wanted supercompression: for a block kind whose bytes are a KTX2
// file of at least 80 bytes, whether its supercompressionScheme being non-zero
// differs from `want`; for a block kind with other bytes, `want`; for any
// other kind false.
bool NeedsSupercompressionReencode(ImageFormat format, const uint8_t *bytes, uint64_t size, bool want);

}  // namespace emb_editor
