// BC7 encoding of one subset: principal-axis endpoints, quantisation with the
// best p-bits, least-squares refit and the single-colour tables.
#include "images/bc7.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace emb_editor {

namespace {

// Fits the endpoints and indices of one set of texels and reports the squared error. Modes 1 and 7
// answer uniform colours from lookup tables, which must be built first. Otherwise the extremes
// along the main colour axis become the endpoints, which are quantised and scored, then refitted
// by least squares from the chosen indices and scored again. The result record carries the best
// candidate through these steps: the evaluator replaces it only on a strict improvement. Modes 1
// and 7 finally try the average colour as a single-colour block.
constexpr uint64_t kNoSolution = std::numeric_limits<uint64_t>::max();

// A value rounded to six decimals (values here are in [0, 1]).
constexpr float six_decimals(double x) { return float(double((long long)(x * 1e6 + 0.5)) / 1e6); }

// Precomputes the per-index terms of the least-squares sums: w squared, w(1 - w), (1 - w) squared
// and w itself. For weight 21, w is 0.328125 and the row is 0.107666, 0.220459, 0.451416,
// 0.328125.
constexpr Bc7WeightVectors make_weight_vectors(const uint32_t *weights, uint32_t count) {
  Bc7WeightVectors vectors{};
  for (uint32_t i = 0; i < count; ++i) {
    const double w = weights[i] / 64.0;
    vectors.v[i][0] = six_decimals(w * w);
    vectors.v[i][1] = six_decimals(w * (1.0 - w));
    vectors.v[i][2] = six_decimals((1.0 - w) * (1.0 - w));
    vectors.v[i][3] = six_decimals(w);
  }
  return vectors;
}

// Indexed by channel value and the shared p-bit.
Bc7SingleColorEntry g_mode1_table[256][2];
// Indexed by channel value and a pair q of p-bits: bit 0 belongs to the first endpoint, bit 1 to
// the second.
Bc7SingleColorEntry g_mode7_table[256][4];
std::once_flag g_tables_once;

// 7-bit value 2x + p to 8 bits.
uint32_t expand7(uint32_t x, uint32_t p) {
  const uint32_t v = (x << 1) | p;
  return (v << 1) | (v >> 6);
}

// 6-bit value 2x + p to 8 bits.
uint32_t expand6(uint32_t x, uint32_t p) {
  const uint32_t v = (x << 1) | p;
  return (v << 2) | (v >> 4);
}

// An n-bit value to 8 bits by bit replication.
uint32_t expand_n(uint32_t v, uint32_t n) { return ((v << (8 - n)) | ((v << (8 - n)) >> n)) & 0xFF; }

// Tries every endpoint pair for each channel value and p-bit choice, about three million
// combinations in all, which is why the result is kept. Among equal errors the first pair found
// stays.
void build_tables() {
  for (uint32_t t = 0; t < 256; ++t) {
    for (uint32_t p = 0; p < 2; ++p) {
      Bc7SingleColorEntry best{0xFFFF, 0, 0};
      uint32_t best_error = ~0u;
      for (uint32_t first = 0; first < 64; ++first)
        for (uint32_t second = 0; second < 64; ++second) {
          // The weights 46 and 18 are those of index 2 in the 3-bit set. SingleColorMode1 writes
          // that index for every texel, so the two have to change together.
          const int c = int((expand7(first, p) * 46 + expand7(second, p) * 18 + 32) >> 6);
          const uint32_t error = uint32_t((c - int(t)) * (c - int(t)));
          if (error < best_error) {
            best_error = error;
            // The error fits 16 bits, as the largest square is 255 * 255 = 65025.
            best = {uint16_t(error), uint8_t(first), uint8_t(second)};
          }
        }
      g_mode1_table[t][p] = best;
    }
    for (uint32_t q = 0; q < 4; ++q) {
      Bc7SingleColorEntry best{0xFFFF, 0, 0};
      uint32_t best_error = ~0u;
      for (uint32_t first = 0; first < 32; ++first)
        for (uint32_t second = 0; second < 32; ++second) {
          // The weights 43 and 21 belong to index 1 of the 2-bit set, the index SingleColorMode7
          // writes.
          const int c = int((expand6(first, q & 1) * 43 + expand6(second, q >> 1) * 21 + 32) >> 6);
          const uint32_t error = uint32_t((c - int(t)) * (c - int(t)));
          if (error < best_error) {
            best_error = error;
            best = {uint16_t(error), uint8_t(first), uint8_t(second)};
          }
        }
      g_mode7_table[t][q] = best;
    }
  }
}

struct Luma {
  int y, r, b;
};

// The luma factors add up to 512, so all three results are scaled by 512 and stay integers. For a
// grey texel both chroma values are 0.
Luma luma_chroma(const uint8_t c[4]) {
  const int y = 109 * c[0] + 366 * c[1] + 37 * c[2];
  return {y, 512 * c[0] - y, 512 * c[2] - y};
}

// Squared error of one texel against one palette colour over the channels in
// play (alpha only when `alpha`).
uint32_t texel_error(const uint8_t palette[4], const uint8_t texel[4], bool alpha, bool perceptual,
                     const uint32_t weights[4]) {
  uint32_t error = WeightedColorDistance(palette, texel, perceptual, weights);
  if (alpha) {
    const int d = int(palette[3]) - int(texel[3]);
    error += weights[3] * uint32_t(d * d);
  }
  return error;
}

// Solves for the two ends of one channel with the palette modelled as out0 * (1 - w) + out1 * w.
// Thus out1 is the end at full weight and out0 the end at weight 0. The sums A, B, C and iz depend
// only on the indices and are shared by the channels.
void solve_channel(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, const uint8_t *texels,
                   uint32_t channel, float A, float B, float C, float iz, float &out1, float &out0) {
  float X = 0.0f, Y = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const float x = float(texels[4 * i + channel]);
    X += x;
    // Y is the sum of w * x, so X - Y is the sum of (1 - w) * x, and these are the two right-hand
    // sides needed.
    Y += vectors.v[indices[i]][3] * x;
  }
  out1 = (A * Y - B * (X - Y)) * iz;
  out0 = (C * (X - Y) - B * Y) * iz;
  // Rounding can push a constant channel out of range. If all texels do share one value, both ends
  // are set to it.
  if (out1 < 0.0f || out0 > 255.0f) {
    const uint8_t v = texels[channel];
    bool same = true;
    for (uint32_t i = 1; i < count && same; ++i) same = texels[4 * i + channel] == v;
    if (same) out1 = out0 = float(v);
  }
}

void solver_sums(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, float &A, float &B, float &C,
                 float &iz) {
  A = B = C = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const float *v = vectors.v[indices[i]];
    A += v[2];
    B += v[1];
    C += v[0];
  }
  const float det = A * C - B * B;
  // With all texels on one index the system has no unique solution. A zero determinant then yields
  // zero ends instead of a division by zero, and the callers keep their earlier result unless the
  // new one is better.
  iz = det == 0.0f ? 0.0f : 1.0f / det;
}

}  // namespace

// Constant initialisation puts these in place before any code runs, so they do not depend on
// Bc7InitTables.
constinit const Bc7WeightVectors Bc7WeightVectors2 = make_weight_vectors(Bc7Weights2, 4);
constinit const Bc7WeightVectors Bc7WeightVectors3 = make_weight_vectors(Bc7Weights3, 8);
constinit const Bc7WeightVectors Bc7WeightVectors4 = make_weight_vectors(Bc7Weights4, 16);

// Read-only views of the tables, which hold zeros until Bc7InitTables has run.
const Bc7SingleColorEntry (&Mode1SingleColorTable)[256][2] = g_mode1_table;
const Bc7SingleColorEntry (&Mode7SingleColorTable)[256][4] = g_mode7_table;

// Concurrent callers wait until the first one has finished building; later calls return at once.
void Bc7InitTables() { std::call_once(g_tables_once, build_tables); }

void ClampToUnit(float v[4]) {
  for (int c = 0; c < 4; ++c) v[c] = v[c] < 0.0f ? 0.0f : v[c] > 1.0f ? 1.0f : v[c];
}

// Squared colour distance without alpha, which callers add themselves where it counts.
uint32_t WeightedColorDistance(const uint8_t palette[4], const uint8_t texel[4], bool perceptual,
                               const uint32_t weights[4]) {
  if (perceptual) {
    const Luma p = luma_chroma(palette), x = luma_chroma(texel);
    // The shift leaves a scale of two per grey level: greys 101 and 100 differ by 512 in y, giving
    // 2 and a square of 4. It rounds towards minus infinity, so swapping palette and texel can
    // change the result slightly.
    const int dy = (p.y - x.y) >> 8, dr = (p.r - x.r) >> 8, db = (p.b - x.b) >> 8;
    return weights[0] * uint32_t(dy * dy) + weights[1] * uint32_t(dr * dr) + weights[2] * uint32_t(db * db);
  }
  const int dr = int(palette[0]) - int(texel[0]);
  const int dg = int(palette[1]) - int(texel[1]);
  const int db = int(palette[2]) - int(texel[2]);
  return weights[0] * uint32_t(dr * dr) + weights[1] * uint32_t(dg * dg) + weights[2] * uint32_t(db * db);
}

void LeastSquaresEndpointsRgb(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, float out1[4],
                              float out0[4], const uint8_t *texels) {
  float A, B, C, iz;
  solver_sums(count, indices, vectors, A, B, C, iz);
  for (uint32_t c = 0; c < 3; ++c) solve_channel(count, indices, vectors, texels, c, A, B, C, iz, out1[c], out0[c]);
  // Alpha is set to the opaque value because the caller divides all four channels by 255 and
  // quantises them.
  out1[3] = out0[3] = 255.0f;
}

void LeastSquaresEndpointsRgba(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, float out1[4],
                               float out0[4], const uint8_t *texels) {
  float A, B, C, iz;
  solver_sums(count, indices, vectors, A, B, C, iz);
  for (uint32_t c = 0; c < 4; ++c) solve_channel(count, indices, vectors, texels, c, A, B, C, iz, out1[c], out0[c]);
}

void LeastSquaresAlpha(uint32_t count, const uint8_t *indices, const Bc7WeightVectors &vectors, float &out1,
                       float &out0, const uint8_t *texels) {
  float A, B, C, iz;
  solver_sums(count, indices, vectors, A, B, C, iz);
  solve_channel(count, indices, vectors, texels, 3, A, B, C, iz, out1, out0);
}

// Encodes the subset as one colour, every texel on index 2. It overwrites the result without
// comparing errors, so a caller with something to keep must pass a copy.
uint64_t SingleColorMode1(const Bc7CellParams &cell, Bc7CellResult &result, uint32_t r, uint32_t g, uint32_t b,
                          uint8_t *indices) {
  const Bc7SingleColorEntry *er = g_mode1_table[r], *eg = g_mode1_table[g], *eb = g_mode1_table[b];
  // The channels share one p-bit, so it is chosen by the summed table error over all three. A tie
  // gives 0.
  const uint32_t p =
      uint32_t(er[1].error) + eg[1].error + eb[1].error < uint32_t(er[0].error) + eg[0].error + eb[0].error ? 1 : 0;
  const uint8_t first[4] = {er[p].first, eg[p].first, eb[p].first, 0};
  const uint8_t second[4] = {er[p].second, eg[p].second, eb[p].second, 0};
  uint8_t colour[4] = {0, 0, 0, 0};
  for (int c = 0; c < 3; ++c) colour[c] = uint8_t((expand7(first[c], p) * 46 + expand7(second[c], p) * 18 + 32) >> 6);
  uint64_t error = 0;
  for (uint32_t i = 0; i < cell.texel_count; ++i) {
    // Measured against the real texels rather than taken from the table, since Bc7FitCell also
    // calls this with the average of a subset that is not uniform.
    error += WeightedColorDistance(colour, cell.texels + 4 * i, cell.perceptual, cell.channel_weights);
    indices[i] = 2;
  }
  std::memcpy(result.first, first, 4);
  std::memcpy(result.second, second, 4);
  result.pbit_first = p;
  // Mode 1 packs only the first p-bit of a subset.
  result.pbit_second = 0;
  result.error = error;
  return error;
}

// Like the mode 1 version, with alpha as a fourth channel and every texel on index 1. Like it,
// this replaces the result unconditionally.
uint64_t SingleColorMode7(const Bc7CellParams &cell, Bc7CellResult &result, uint32_t r, uint32_t g, uint32_t b,
                          uint32_t a, uint8_t *indices) {
  const Bc7SingleColorEntry *e[4] = {g_mode7_table[r], g_mode7_table[g], g_mode7_table[b], g_mode7_table[a]};
  uint32_t q = 0, best = ~0u;
  for (uint32_t k = 0; k < 4; ++k) {
    // The pair of p-bits applies to all four channels, so the table errors are added per pair and
    // the lowest sum wins.
    const uint32_t sum = uint32_t(e[0][k].error) + e[1][k].error + e[2][k].error + e[3][k].error;
    if (sum < best) {
      best = sum;
      q = k;
    }
  }
  uint8_t first[4], second[4], colour[4];
  for (int c = 0; c < 4; ++c) {
    first[c] = e[c][q].first;
    second[c] = e[c][q].second;
    colour[c] = uint8_t((expand6(first[c], q & 1) * 43 + expand6(second[c], q >> 1) * 21 + 32) >> 6);
  }
  uint64_t error = 0;
  for (uint32_t i = 0; i < cell.texel_count; ++i) {
    error += texel_error(colour, cell.texels + 4 * i, true, cell.perceptual, cell.channel_weights);
    indices[i] = 1;
  }
  std::memcpy(result.first, first, 4);
  std::memcpy(result.second, second, 4);
  result.pbit_first = q & 1;
  result.pbit_second = q >> 1;
  result.error = error;
  return error;
}

// Builds the palette for quantised endpoints, gives each texel an index and stores the candidate
// if it beats the result. It returns this candidate's own error, which may be higher than the
// stored one.
uint64_t Bc7EvaluateEndpoints(const uint8_t first[4], const uint8_t second[4], const uint32_t pbits[2],
                              const Bc7CellParams &cell, Bc7CellResult &result) {
  const uint32_t channels = cell.has_alpha ? 4 : 3;
  uint8_t e0[4], e1[4];
  for (uint32_t c = 0; c < 4; ++c) {
    if (cell.has_pbits) {
      const uint32_t p0 = pbits[0], p1 = cell.shared_pbit ? pbits[0] : pbits[1];
      // The p-bit becomes the lowest bit before expansion. In mode 1 a stored 50 with p-bit 1 is
      // 101 in 7 bits and 203 in 8.
      e0[c] = uint8_t(expand_n((uint32_t(first[c]) << 1) | p0, cell.component_bits + 1));
      e1[c] = uint8_t(expand_n((uint32_t(second[c]) << 1) | p1, cell.component_bits + 1));
    } else {
      e0[c] = uint8_t(expand_n(first[c], cell.component_bits));
      e1[c] = uint8_t(expand_n(second[c], cell.component_bits));
    }
  }
  const uint32_t n = cell.weight_count;
  uint8_t palette[16][4];
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t w = cell.weights[k];
      palette[k][c] = uint8_t((e0[c] * (64 - w) + e1[c] * w + 32) >> 6);
    }
  std::memcpy(palette[0], e0, 4);
  std::memcpy(palette[n - 1], e1, 4);

  int d[4] = {0, 0, 0, 0};
  float length2 = 0.0f;
  for (uint32_t c = 0; c < channels; ++c) {
    d[c] = int(e1[c]) - int(e0[c]);
    length2 += float(d[c] * d[c]);
  }
  // Scales a projection to a level number. The small constant avoids a division by zero when both
  // endpoints are equal; the projection is then 0 too.
  const float f = float(n) / (length2 + 1.25e-6f);

  uint8_t indices[16];
  uint64_t total = 0;
  for (uint32_t i = 0; i < cell.texel_count; ++i) {
    const uint8_t *texel = cell.texels + 4 * i;
    uint32_t chosen;
    uint32_t error;
    if (cell.perceptual) {
      chosen = 0;
      error = ~0u;
      // Every level is tried, because a projection in RGB does not necessarily find the nearest
      // one under the luma and chroma distance.
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t e = texel_error(palette[k], texel, cell.has_alpha, true, cell.channel_weights);
        if (e < error) {
          error = e;
          chosen = k;
        }
      }
    } else {
      int dot = 0;
      for (uint32_t c = 0; c < channels; ++c) dot += (int(texel[c]) - int(e0[c])) * d[c];
      // Gives the upper of two neighbouring candidates. Halfway along 16 levels this is int(8 +
      // 0.5) = 8, so levels 7 and 8 are compared. The clamp keeps s - 1 and s inside the palette
      // for texels beyond either end.
      int s = int(float(dot) * f + 0.5f);
      s = s < 1 ? 1 : s > int(n - 1) ? int(n - 1) : s;
      const uint32_t below = texel_error(palette[s - 1], texel, cell.has_alpha, false, cell.channel_weights);
      const uint32_t at = texel_error(palette[s], texel, cell.has_alpha, false, cell.channel_weights);
      if (below < at) {
        chosen = uint32_t(s - 1);
        error = below;
      } else {
        chosen = uint32_t(s);
        error = at;
      }
    }
    indices[i] = uint8_t(chosen);
    total += error;
  }
  // Only a strict improvement replaces the stored candidate, so later trials cannot make the
  // result worse.
  if (total < result.error) {
    result.error = total;
    std::memcpy(result.first, first, 4);
    std::memcpy(result.second, second, 4);
    result.pbit_first = pbits[0];
    result.pbit_second = pbits[1];
    std::memcpy(result.indices, indices, cell.texel_count);
  }
  return total;
}

// In mode 1 separates channels whose endpoints differed as floats but became equal by rounding,
// which would leave that channel a single level.
void Bc7FixEqualEndpoints(uint32_t mode, uint8_t first[4], uint8_t second[4], const float first_f[4],
                          const float second_f[4], uint32_t max) {
  if (mode != 1) return;
  for (int c = 0; c < 3; ++c) {
    if (first[c] != second[c] || first_f[c] == second_f[c]) continue;
    // The direction keeps the values in range. With max = 63, a pair at 40 becomes 39 and 40, and
    // a pair at 10 becomes 10 and 11.
    if (first[c] > max / 2)
      --first[c];
    else
      ++second[c];
  }
}

// Takes endpoints in 0..1, clamps them in place, rounds them to the mode's precision with the best
// p-bits and evaluates them. It returns the best error held in the result so far, so 0 tells the
// caller to stop.
uint64_t Bc7QuantizeAndEvaluate(uint32_t mode, float first[4], float second[4], const Bc7CellParams &cell,
                                Bc7CellResult &result) {
  ClampToUnit(first);
  ClampToUnit(second);
  const uint32_t bits = cell.component_bits;
  const uint32_t channels = cell.has_alpha ? 4 : 3;
  uint8_t q0[4], q1[4];
  uint32_t pbits[2] = {0, 0};

  if (!cell.has_pbits) {
    const float scale = float((1u << bits) - 1);
    for (int c = 0; c < 4; ++c) {
      int a = int(scale * first[c] + 0.5f), b = int(scale * second[c] + 0.5f);
      q0[c] = uint8_t(a < 0 ? 0 : a > 255 ? 255 : a);
      q1[c] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
    }
  } else {
    const float S = float((1u << (bits + 1)) - 1);
    const int top = int((1u << (bits + 1)) - 2);
    // x: the (bits + 1)-bit value with p as its lowest bit; err: its error
    // against the float endpoint on the 0..255 scale.
    uint8_t x[2][2][4];  // [endpoint][p][channel]
    float err[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    float shared_err[2] = {0.0f, 0.0f};
    const float *ends[2] = {first, second};
    for (int p = 0; p < 2; ++p)
      for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 4; ++c) {
          const float v = ends[e][c];
          // Finds the nearest value whose lowest bit is p. With 6 component bits and v = 0.3, S *
          // v is 38.1, giving 38 for p = 0 and 39 for p = 1. They expand to 76 and 78 against a
          // target of 76.5, so p = 0 fits better.
          int value = p + 2 * int((S * v - float(p)) * 0.5f + 0.5f);
          value = value < p ? p : value > top + p ? top + p : value;
          x[e][p][c] = uint8_t(value);
          // Without alpha the fourth channel is still quantised, but it must not influence the
          // p-bit.
          if (uint32_t(c) >= channels) continue;
          const uint32_t shifted = uint32_t(value) << (7 - bits);
          const float expanded = float((shifted | (shifted >> (bits + 1))) & 0xFF);
          const float d = expanded - 255.0f * v;
          err[e][p] += d * d;
          const float u = expanded / 255.0f - v;
          // Adds up both endpoints, because a shared p-bit has to suit the two together.
          shared_err[p] += u * u;
        }
    if (cell.shared_pbit) {
      const uint32_t p = shared_err[1] < shared_err[0] ? 1 : 0;
      pbits[0] = pbits[1] = p;
    } else {
      pbits[0] = err[0][1] < err[0][0] ? 1 : 0;
      pbits[1] = err[1][1] < err[1][0] ? 1 : 0;
    }
    for (int c = 0; c < 4; ++c) {
      // Drops the p-bit, which is stored apart from the component bits.
      q0[c] = uint8_t(x[0][pbits[0]][c] >> 1);
      q1[c] = uint8_t(x[1][pbits[1]][c] >> 1);
    }
  }

  if (mode == 1) Bc7FixEqualEndpoints(mode, q0, q1, first, second, (1u << bits) - 1);

  // The same endpoints and p-bits were already scored, so a second evaluation would change
  // nothing. The error test comes first, as the stored endpoints mean nothing before a candidate
  // has been accepted.
  if (result.error != kNoSolution && std::memcmp(result.first, q0, 4) == 0 && std::memcmp(result.second, q1, 4) == 0 &&
      (!cell.has_pbits || (result.pbit_first == pbits[0] && result.pbit_second == pbits[1])))
    return result.error;

  Bc7EvaluateEndpoints(q0, q1, pbits, cell, result);
  return result.error;
}

// Needs at least one texel, since the mean divides by the count, and valid index and scratch
// buffers in the result. Any earlier error in the result is discarded.
uint64_t Bc7FitCell(uint32_t mode, const Bc7CellParams &cell, Bc7CellResult &result, const Bc7EncoderParams &params) {
  result.error = kNoSolution;
  const uint32_t count = cell.texel_count;
  const uint8_t *texels = cell.texels;

  // Uniform colour: modes 1 and 7 read the answer from their tables.
  if (mode == 1 || mode == 7) {
    // Mode 1 has no alpha, so texels differing only there still count as uniform.
    const uint32_t compared = mode == 1 ? 3 : 4;
    bool uniform = true;
    for (uint32_t i = 1; i < count && uniform; ++i) uniform = std::memcmp(texels, texels + 4 * i, compared) == 0;
    if (uniform) {
      if (mode == 1) return SingleColorMode1(cell, result, texels[0], texels[1], texels[2], result.indices);
      return SingleColorMode7(cell, result, texels[0], texels[1], texels[2], texels[3], result.indices);
    }
  }

  float mean[4] = {0.0f, 0.0f, 0.0f, 0.0f}, unit_mean[4];
  {
    uint32_t sums[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < 4; ++c) sums[c] += texels[4 * i + c];
    for (int c = 0; c < 4; ++c) {
      mean[c] = float(sums[c]) / float(count);
      unit_mean[c] = float(sums[c]) / float(count * 255);
    }
    ClampToUnit(unit_mean);
  }

  // Principal axis of the texels around their mean.
  float axis[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (!cell.has_alpha) {
    float rr = 0, rg = 0, rb = 0, gg = 0, gb = 0, bb = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const float r = texels[4 * i] - mean[0], g = texels[4 * i + 1] - mean[1], b = texels[4 * i + 2] - mean[2];
      rr += r * r;
      rg += r * g;
      rb += r * b;
      gg += g * g;
      gb += g * b;
      bb += b * b;
    }
    // Three rounds of power iteration on the covariance matrix turn this start vector towards the
    // direction of greatest spread. Dividing by the largest component keeps the numbers from
    // growing between rounds.
    float v[3] = {0.9f, 1.0f, 0.7f};
    for (int iteration = 0; iteration < 3; ++iteration) {
      const float r = rr * v[0] + rg * v[1] + rb * v[2];
      const float g = rg * v[0] + gg * v[1] + gb * v[2];
      const float b = rb * v[0] + gb * v[1] + bb * v[2];
      v[0] = r;
      v[1] = g;
      v[2] = b;
      const float largest = std::fmax(std::fabs(r), std::fmax(std::fabs(g), std::fabs(b)));
      if (largest > 1e-10f)
        for (float &component : v) component /= largest;
    }
    const float length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (length2 >= 1e-10f) {
      const float inverse = 1.0f / std::sqrt(length2);
      for (int c = 0; c < 3; ++c) axis[c] = v[c] * inverse;
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      float d[4], n[4];
      for (int c = 0; c < 4; ++c) d[c] = texels[4 * i + c] - mean[c];
      // Approximates the axis in one pass: each texel's offset is weighted by its projection on
      // the axis gathered so far. Offsets on the opposite side get a negative weight, so they
      // reinforce the direction instead of cancelling it.
      for (int c = 0; c < 4; ++c) n[c] = i == 0 ? d[c] : axis[c];
      const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3];
      if (n2 != 0.0f) {
        const float inverse = 1.0f / std::sqrt(n2);
        for (float &component : n) component *= inverse;
      }
      const float dot = d[0] * n[0] + d[1] * n[1] + d[2] * n[2] + d[3] * n[3];
      for (int c = 0; c < 4; ++c) axis[c] += d[c] * dot;
    }
    const float a2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3];
    if (a2 != 0.0f) {
      const float inverse = 1.0f / std::sqrt(a2);
      for (float &component : axis) component *= inverse;
    }
  }
  // The axis is either of unit length or zero here. It is zero for uniform texels, and in the
  // alpha branch also when the first texel equals the mean. A fixed direction then takes its
  // place.
  if (axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3] < 0.5f) {
    if (cell.perceptual) {
      axis[0] = 0.213f;
      axis[1] = 0.715f;
      axis[2] = 0.072f;
      axis[3] = cell.has_alpha ? 0.715f : 0.0f;
    } else {
      axis[0] = axis[1] = axis[2] = 1.0f;
      axis[3] = cell.has_alpha ? 1.0f : 0.0f;
    }
    const float inverse =
        1.0f / std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3]);
    for (float &component : axis) component *= inverse;
  }

  float lowest = 1e9f, highest = -1e9f;
  for (uint32_t i = 0; i < count; ++i) {
    float dot = 0.0f;
    for (int c = 0; c < 4; ++c) dot += axis[c] * (texels[4 * i + c] - mean[c]);
    lowest = std::fmin(lowest, dot);
    highest = std::fmax(highest, dot);
  }

  float low[4], high[4];
  for (int c = 0; c < 4; ++c) {
    // The mean is already in 0..1, while the axis offsets are in byte units and need the division
    // by 255.
    low[c] = unit_mean[c] + axis[c] * lowest / 255.0f;
    high[c] = unit_mean[c] + axis[c] * highest / 255.0f;
  }
  ClampToUnit(low);
  ClampToUnit(high);
  // Puts the end with the smaller channel sum first. This suits Bc7FixEqualEndpoints, which moves
  // the first end down or the second up.
  const bool high_first = high[0] + high[1] + high[2] + high[3] < low[0] + low[1] + low[2] + low[3];
  float first[4], second[4];
  std::memcpy(first, high_first ? high : low, sizeof first);
  std::memcpy(second, high_first ? low : high, sizeof second);

  if (Bc7QuantizeAndEvaluate(mode, first, second, cell, result) == 0) return 0;

  if (params.least_squares_refit) {
    float out1[4], out0[4];
    // The refit starts from the indices of the best candidate so far, so it must follow a
    // completed evaluation.
    if (cell.has_alpha)
      LeastSquaresEndpointsRgba(count, result.indices, *cell.weight_vectors, out1, out0, texels);
    else
      LeastSquaresEndpointsRgb(count, result.indices, *cell.weight_vectors, out1, out0, texels);
    for (int c = 0; c < 4; ++c) {
      out1[c] /= 255.0f;
      out0[c] /= 255.0f;
    }
    // The end at full weight is passed as the first endpoint, reversing the direction. That is
    // fine because the evaluation chooses new indices for the reversed palette.
    if (Bc7QuantizeAndEvaluate(mode, out1, out0, cell, result) == 0) return 0;
  }

  if (mode == 1 || mode == 7) {
    uint32_t m[4];
    for (int c = 0; c < 4; ++c) m[c] = uint32_t(unit_mean[c] * 255.0f + 0.5f);
    Bc7CellResult single = result;
    // The trial writes its indices to the scratch buffer; otherwise a losing trial would destroy
    // the indices of the best candidate.
    single.indices = result.scratch_indices;
    const uint64_t error = mode == 1 ? SingleColorMode1(cell, single, m[0], m[1], m[2], single.indices)
                                     : SingleColorMode7(cell, single, m[0], m[1], m[2], m[3], single.indices);
    // The average colour can win for a nearly uniform subset, as the tables combine both endpoints
    // to hit a value more closely than one quantised endpoint can.
    if (error < result.error) {
      result.error = single.error;
      std::memcpy(result.first, single.first, 4);
      std::memcpy(result.second, single.second, 4);
      result.pbit_first = single.pbit_first;
      result.pbit_second = single.pbit_second;
      std::memcpy(result.indices, single.indices, count);
    }
  }
  return result.error;
}

}  // namespace emb_editor
