// The editor's BC7 block codec: one 16-byte BC7 block <-> one 4x4 block of
// RGBA8 texels.
//
// Texel blocks are 16 texels in row-major order (texel t = 4 * row + column),
// four bytes each (red, green, blue, alpha), 64 bytes in all. Blocks are the
// published BC7 format (mode table, bit layout, partition and anchor tables,
// index weights and endpoint bit replication as the format defines them).
//
// Decoding handles all eight modes. Encoding produces only modes 6 and 1 for
// opaque blocks and modes 6, 5 and 7 for blocks with any alpha below 255,
// always with rotation 0 and index selector 0:
//
//   const emb_editor::Bc7EncoderParams &params = emb_editor::Bc7SharedEncoderParams();
//   uint8_t block[16];
//   emb_editor::Bc7EncodeBlock(block, texels, params);
//   emb_editor::Bc7DecodeBlock(block, texels_out);
//
// Errors are unsigned sums of weighted squared 8-bit differences; a candidate
// solution replaces the best one only when it is strictly better, so the order
// in which candidates are tried decides ties. The encoder is deterministic.
//
// Threads: the encoder's single-colour tables are built once per process
// (Bc7InitTables, under call-once: a second thread arriving meanwhile waits)
// and only read afterwards; everything else lives on the caller's stack, so
// blocks may be encoded and decoded on any number of threads at once. Nothing
// here allocates.
#pragma once

#include <cstdint>

namespace emb_editor {

// ---------------------------------------------------------------------------
// Format tables.

// Subset of each texel for the 64 two-subset and the 64 three-subset
// partitions, in the format's numbering.
extern const uint8_t Bc7PartitionTable2[64][16];
extern const uint8_t Bc7PartitionTable3[64][16];
// Anchor texel of subset 1 of the two-subset partitions, and of subsets 1 and
// 2 of the three-subset partitions (subset 0's anchor is always texel 0).
extern const uint8_t Bc7AnchorTable2[64];
extern const uint8_t Bc7AnchorTable3Second[64];
extern const uint8_t Bc7AnchorTable3Third[64];
// The subset of a texel in a block of 1, 2 or 3 subsets.
inline uint32_t Bc7SubsetOf(uint32_t texel, uint32_t subsets, uint32_t partition) {
  if (subsets == 2) return Bc7PartitionTable2[partition][texel];
  if (subsets == 3) return Bc7PartitionTable3[partition][texel];
  return 0;
}
// Index weights (0..64) of the 2-, 3- and 4-bit indices.
inline constexpr uint32_t Bc7Weights2[4] = {0, 21, 43, 64};
inline constexpr uint32_t Bc7Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
inline constexpr uint32_t Bc7Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// ---------------------------------------------------------------------------
// Decoding.

// Decodes one block into 16 RGBA8 texels. Returns false for the reserved mode
// (byte 0 is 0) and leaves `texels` untouched; the caller then writes 16
// texels of (0, 0, 0, 0). The mode is the lowest set bit of byte 0. Modes 0 to
// 3 decode with alpha 255. Modes 4 and 5 apply their rotation (1, 2, 3: alpha
// exchanged with red, green, blue) after interpolation.
bool Bc7DecodeBlock(const uint8_t block[16], uint8_t texels[64]);

// ---------------------------------------------------------------------------
// Encoder records.

// The encoder's settings. Bc7SharedEncoderParams holds the values the editor
// uses, which are the defaults below.
struct Bc7EncoderParams {
  uint32_t max_partitions = 64;  // partitions the search may visit (capped at 64; < 2: partition 0)
  uint32_t channel_weights[4] = {1, 1, 1, 1};  // error weights of red, green, blue, alpha
  uint32_t refinement_level = 0;  // extra effort; only 0 is implemented
  bool perceptual = false;  // error on luma/chroma differences instead of RGB
  bool least_squares_refit = true;  // refit endpoints from the first solution's indices
  bool partition_filter = true;  // skip unpromising partitions after the first 14
  bool try_mode5 = true;  // alpha blocks: try mode 5
  bool try_mode7 = true;  // alpha blocks: try mode 7
};

// For each weight w of an index table (taken as w / 64) the least-squares
// terms {w^2, w (1 - w), (1 - w)^2, w}, each rounded to six decimals.
struct Bc7WeightVectors {
  float v[16][4];
};
extern const Bc7WeightVectors Bc7WeightVectors2;  // 2-bit indices (entries 0..3)
extern const Bc7WeightVectors Bc7WeightVectors3;  // 3-bit indices (entries 0..7)
extern const Bc7WeightVectors Bc7WeightVectors4;  // 4-bit indices (entries 0..15)

// One fit request: the texels of one subset (or of the whole block) and the
// settings of the mode it is fitted for.
struct Bc7CellParams {
  uint32_t texel_count;  // 1..16
  const uint8_t *texels;  // texel_count RGBA8 texels
  uint32_t weight_count;  // 4, 8 or 16
  const uint32_t *weights;  // Bc7Weights2/3/4 of that size
  const Bc7WeightVectors *weight_vectors;  // the matching weight vectors
  uint32_t component_bits;  // endpoint bits per channel, p-bit not counted
  uint32_t channel_weights[4];  // error weights (already scaled for the perceptual option)
  bool has_alpha;  // alpha takes part in the fit and the error
  bool has_pbits;
  bool shared_pbit;  // one p-bit for both endpoints
  bool perceptual;
};

// The best solution of a cell found so far.
struct Bc7CellResult {
  uint64_t error;  // UINT64_MAX: no solution yet
  uint8_t first[4];  // quantised endpoints (RGBA), without the p-bit
  uint8_t second[4];
  uint32_t pbit_first;
  uint32_t pbit_second;
  uint8_t *indices;  // texel_count indices, in the cell's texel order
  uint8_t *scratch_indices;  // texel_count bytes of scratch space
};

// The logical content of one block, as handed to the packer.
struct Bc7BlockDesc {
  uint32_t mode;
  uint32_t partition;
  uint8_t selectors[16];  // colour indices (all channels outside modes 4 and 5), texel order
  uint8_t alpha_selectors[16];  // alpha indices of modes 4 and 5
  uint8_t first[3][4];  // per subset, RGBA, quantised values without the p-bit;
  uint8_t second[3][4];  // mode 5 keeps its 8-bit alpha endpoints in byte 3 of subset 0
  uint32_t pbits[3][2];  // per subset: first, second endpoint (shared modes use [s][0])
  uint32_t rotation;
  uint32_t index_selector;
};

// One entry of the single-colour tables.
struct Bc7SingleColorEntry {
  uint16_t error;
  uint8_t first;
  uint8_t second;
};

// Indexed [target 0..255][p-bit]: the 6-bit endpoints whose 3-bit palette
// entry 2 (weight 18) comes closest to the target when both carry the p-bit.
extern const Bc7SingleColorEntry (&Mode1SingleColorTable)[256][2];
// Indexed [target][q], q bit 0 = p-bit of the first endpoint, bit 1 = of the
// second: the 5-bit endpoints whose 2-bit palette entry 1 (weight 21) comes
// closest to the target.
extern const Bc7SingleColorEntry (&Mode7SingleColorTable)[256][4];

// ---------------------------------------------------------------------------
// Encoding: the block.

// Builds the single-colour tables, once per process (later calls and calls
// from other threads return when the one build has finished).
void Bc7InitTables();

// The process-wide encoder record, with the tables built: the first call sets
// both up (call-once), later calls only read.
const Bc7EncoderParams &Bc7SharedEncoderParams();

// Encodes 16 RGBA8 texels into one block. Returns true when the block took the
// alpha path (some alpha below 255: modes 6, 5, 7), false for the opaque path
// (modes 6, 1).
bool Bc7EncodeBlock(uint8_t out[16], const uint8_t texels[64], const Bc7EncoderParams &params);

// The two search paths; `cell` carries the channel weights and the perceptual
// flag (the rest is filled per fit).
void Bc7EncodeOpaqueBlock(uint8_t out[16], const uint8_t texels[64], const Bc7EncoderParams &params,
                          Bc7CellParams &cell);
void Bc7EncodeAlphaBlock(uint8_t out[16], const uint8_t texels[64], const Bc7EncoderParams &params,
                         Bc7CellParams &cell);

// The mode-5 trial: colour fitted with 7-bit endpoints and 2-bit indices,
// alpha with 8-bit endpoints and its own 2-bit indices. Fills mode, endpoints
// and both index sets of `desc`; returns colour + alpha error in
// `total_error`, the alpha part in `alpha_error`.
void Bc7TryMode5(const uint8_t texels[64], const Bc7EncoderParams &params, Bc7CellParams &cell, uint32_t alpha_min,
                 uint32_t alpha_max, Bc7BlockDesc &desc, uint64_t &total_error, uint64_t &alpha_error);

// The best two-subset partition for mode 1 (RGB, 3-bit indices) or mode 7
// (RGBA, 2-bit indices) by quick error estimates; 0 when fewer than two
// partitions may be visited.
uint32_t Bc7EstimatePartition(const uint8_t texels[64], const Bc7EncoderParams &params,
                              const uint32_t channel_weights[4], uint32_t mode);

// Quick error of `count` texels against the palette spanned by their per-channel
// minimum and maximum (RGB with 8 entries / RGBA with 4). Returns as soon as the
// running sum exceeds `bound`.
uint64_t EstimateSubsetErrorRgb(uint32_t count, const uint8_t *texels, bool perceptual,
                                const uint32_t channel_weights[4], uint64_t bound);
uint64_t EstimateSubsetErrorRgba(uint32_t count, const uint8_t *texels, bool perceptual,
                                 const uint32_t channel_weights[4], uint64_t bound);

// Writes `desc` as a block: the format's bit layout for the mode, after each
// subset's indices are brought into the form the format requires (the anchor
// index's top bit clear: otherwise the subset's indices are complemented and
// its endpoints exchanged).
void Bc7PackBlock(uint8_t out[16], const Bc7BlockDesc &desc);

// The order in which the search visits the 64 two-subset partitions, and the
// filter masks of partitions 0..35 (bit b + 1: worth visiting after partition b
// won the first 14 positions).
extern const uint8_t PartitionSearchOrder[64];
extern const uint32_t PartitionFilterMasks[36];

// ---------------------------------------------------------------------------
// Encoding: one subset.

// Finds endpoints, p-bits and indices for one cell in `mode` (1, 5, 6 or 7);
// returns the error, which is also left in `result` with the solution.
uint64_t Bc7FitCell(uint32_t mode, const Bc7CellParams &cell, Bc7CellResult &result, const Bc7EncoderParams &params);

// Quantises two float endpoints (0..1 per channel) with the best p-bits,
// evaluates them unless `result` already holds exactly this solution, and
// returns the result's error.
uint64_t Bc7QuantizeAndEvaluate(uint32_t mode, float first[4], float second[4], const Bc7CellParams &cell,
                                Bc7CellResult &result);

// Mode 1 only: where a channel quantised to equal values although the float
// endpoints differ, moves one value a step apart (the first down when it is
// above max / 2, else the second up).
void Bc7FixEqualEndpoints(uint32_t mode, uint8_t first[4], uint8_t second[4], const float first_f[4],
                          const float second_f[4], uint32_t max);

// Picks the indices of the cell's texels for the quantised endpoints and their
// p-bits; stores the solution in `result` when strictly better. Returns this
// solution's error.
uint64_t Bc7EvaluateEndpoints(const uint8_t first[4], const uint8_t second[4], const uint32_t pbits[2],
                              const Bc7CellParams &cell, Bc7CellResult &result);

// Least-squares endpoints (0..255 scale) for the given indices: out1 is the
// endpoint at weight 1, out0 the one at weight 0. The RGB solver gives alpha
// 255; the alpha solver reads only the alpha channel.
void LeastSquaresEndpointsRgb(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, float out1[4],
                              float out0[4], const uint8_t *texels);
void LeastSquaresEndpointsRgba(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, float out1[4],
                               float out0[4], const uint8_t *texels);
void LeastSquaresAlpha(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, float &out1,
                       float &out0, const uint8_t *texels);

// Single-colour solutions from the tables: every index 2 (mode 1) or 1
// (mode 7). They fill `result` (error, endpoints, p-bits) and write the
// indices to `indices`; the return value is the error against the cell.
uint64_t SingleColorMode1(const Bc7CellParams &cell, Bc7CellResult &result, uint32_t r, uint32_t g, uint32_t b,
                          uint8_t *indices);
uint64_t SingleColorMode7(const Bc7CellParams &cell, Bc7CellResult &result, uint32_t r, uint32_t g, uint32_t b,
                          uint32_t a, uint8_t *indices);

// Weighted squared distance of red, green and blue between a palette colour
// and a texel (luma/chroma differences with the perceptual option).
uint32_t WeightedColorDistance(const uint8_t palette[4], const uint8_t texel[4], bool perceptual,
                               const uint32_t channel_weights[4]);

// Clamps each of the four components to [0, 1].
void ClampToUnit(float v[4]);

}  // namespace emb_editor
