// Colour ramps: rows in every interpolation mode against independent colour
// arithmetic, key times, the colour hash against libxxhash, shared and owned
// rows, released rows, pages and versions.
#include "runtime/lookup/lookup_fixture.h"

#include <xxhash.h>

#include <vector>

namespace {

using RampTest = LookupTest;

// Positions in a particle emitter's set only: position 31 has graph type 48, which a ribbon's set
// keeps at position 13, so ribbons need their own index.
constexpr uint32_t kRed = 31, kGreen = 32, kBlue = 33, kAlpha = 34, kBrightness = 39;
constexpr float kTolerance = 2e-3f;  // half floats carry 11 significant bits

// ---- reference colour arithmetic (double precision) ------------------------

double Decode(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
// Inverse of Decode, each with a straight piece near black and a power curve above it. Encode(0.5)
// is about 0.735, so a blend in linear light looks brighter than the stored mid-point.
double Encode(double y) { return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055; }

// Carries either encoded sRGB or Oklab coordinates; the function that takes or returns it decides
// which, and nothing checks a mix-up.
struct Colour {
  double x, y, z;
};

// Takes encoded sRGB, so the channels are decoded before the matrix; the cube root comes between
// the two matrices and FromOklab undoes it by cubing.
Colour ToOklab(Colour c) {
  const double r = Decode(c.x), g = Decode(c.y), b = Decode(c.z);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// A straight line between two colours in Oklab can leave the sRGB range, so channels are clamped
// to 0..1 in linear light before encoding.
Colour FromOklab(Colour lab) {
  const double l = std::pow(lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z, 3.0);
  const double m = std::pow(lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z, 3.0);
  const double s = std::pow(lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z, 3.0);
  auto channel = [](double v) { return Encode(std::min(std::max(v, 0.0), 1.0)); };
  return {channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
          channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
          channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

// The tolerance is absolute up to 1 and relative above it, because half-float steps grow with the
// value: an expected 2.0 allows 0.004, an expected 0.5 allows 0.002.
void ExpectTexel(const LookupTest::Texel &t, double r, double g, double b, double a, const char *where) {
  SCOPED_TRACE(where);
  EXPECT_NEAR(t.r, r, kTolerance * std::max(1.0, std::fabs(r)));
  EXPECT_NEAR(t.g, g, kTolerance * std::max(1.0, std::fabs(g)));
  EXPECT_NEAR(t.b, b, kTolerance * std::max(1.0, std::fabs(b)));
  EXPECT_NEAR(t.a, a, kTolerance * std::max(1.0, std::fabs(a)));
}

// ---- fixture helpers -------------------------------------------------------

class RampRowTest : public WithLibrary<RampTest> {
 protected:
  // Alpha and brightness start at a constant 1 so that a test only has to set the colours it is
  // about; without a brightness node the colour would read back as 0.
  void SetUp() override {
    WithLibrary::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be tested
    // here before the library is used.
    if (HasFatalFailure()) return;
    effect = AddEffect(library, "Fire");
    emitter = AddEmitter(effect, "Flame");
    SetConstant(&Graph(kAlpha), 1.0f);
    SetConstant(&Graph(kBrightness), 1.0f);
  }
  // Looks the graph up through the set index on each call, so no reference has to outlive a change
  // to the library's set array.
  emb_graph &Graph(uint32_t position) { return GraphOf(emitter, position); }
  // Builds the emitter's ramp (a rebuild gives it row 0) and returns its slot.
  uint32_t Build(uint32_t mode) {
    // The mode belongs to the graph set and must be stored before the rebuild that reads it.
    SetOf(emitter).color_interpolation_mode = mode;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(emb__rebuild_color_ramps(library));
    // The signed id is read as a slot word: bit 31 marks a row owned by one set, and the lower
    // bits name the page and row.
    return uint32_t(SetOf(emitter).color_ramp_id);
  }
  Texel At(uint32_t slot, uint32_t k) { return TexelAt(library, slot, k); }

  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *emitter = nullptr;
};

// Texel k samples time k / 256, and brightness multiplies the colour but not alpha. At k = 64, t
// is 0.25 and the texel is (0.5, 1.0, 1.5, 0.875), so values above 1 must survive storage.
TEST_F(RampRowTest, LinearSrgbScalesColourByBrightnessAndEndsOnLastValues) {
  SetNodes(&Graph(kRed), {{0, 0}, {1, 1}});
  SetConstant(&Graph(kGreen), 0.5f);
  SetNodes(&Graph(kBlue), {{0, 1}, {1, 0}});
  SetNodes(&Graph(kAlpha), {{0, 1}, {1, 0.5f}});
  SetConstant(&Graph(kBrightness), 2.0f);
  const uint32_t slot = Build(embColorInterpolation_linear_srgb);
  for (uint32_t k : {0u, 1u, 64u, 128u, 200u, 254u}) {
    const double t = k / 256.0;
    ExpectTexel(At(slot, k), 2 * t, 1.0, 2 * (1 - t), 1 - 0.5 * t, "texel");
  }
  // The last texel takes the values at time 1, not at 255 / 256. Sampling at 255 / 256 would give
  // red 1.992, which is outside the 0.004 allowed around 2.0.
  ExpectTexel(At(slot, 255), 2.0, 1.0, 0.0, 0.5, "texel 255");
}

// The stored values are decoded, blended and encoded again. At k = 128 green comes out near 0.60,
// where a blend of the stored 0.2 and 0.8 would give 0.5.
TEST_F(RampRowTest, LinearRgbBlendsInLinearLight) {
  SetNodes(&Graph(kRed), {{0, 0}, {1, 1}});
  SetNodes(&Graph(kGreen), {{0, 0.2f}, {1, 0.8f}});
  const uint32_t slot = Build(embColorInterpolation_linear_rgb);
  for (uint32_t k : {32u, 128u, 230u}) {
    const double t = k / 256.0;
    const double r = Encode(t * Decode(1.0));
    const double g = Encode(Decode(0.2) + (Decode(0.8) - Decode(0.2)) * t);
    ExpectTexel(At(slot, k), r, g, 0.0, 1.0, "texel");
  }
  // Mid-way in linear light is far from the stored values' mid-point.
  EXPECT_GT(At(slot, 128).r, 0.7f);
}

// The expected colours move in a straight line through Oklab's three coordinates, without turning
// a hue angle, so this mode is held to a Cartesian blend.
TEST_F(RampRowTest, OklchBlendsBetweenKeysInOklab) {
  SetNodes(&Graph(kRed), {{0, 1}, {1, 0}});
  SetConstant(&Graph(kGreen), 0.0f);
  SetNodes(&Graph(kBlue), {{0, 0}, {1, 1}});
  const uint32_t slot = Build(embColorInterpolation_oklch);
  const Colour from = ToOklab({1, 0, 0}), to = ToOklab({0, 0, 1});
  for (uint32_t k : {0u, 64u, 128u, 192u, 254u}) {
    const double u = k / 256.0;
    const Colour c =
        FromOklab({from.x + (to.x - from.x) * u, from.y + (to.y - from.y) * u, from.z + (to.z - from.z) * u});
    ExpectTexel(At(slot, k), c.x, c.y, c.z, 1.0, "texel");
  }
}

// The hues are 0.2 apart across the wrap at 1 and 0.8 apart the other way. The long way round
// would pass hue 0.5, a cyan, at texel 128.
TEST_F(RampRowTest, HslTakesTheShorterArcThroughRed) {
  // Hue 0.9 (1, 0, 0.6) to hue 0.1 (1, 0.6, 0), both at saturation 1 and
  // lightness 0.5.
  SetConstant(&Graph(kRed), 1.0f);
  // Green and blue are both 0.3 half-way if blended directly, so the pure red expected at texel
  // 128 also tells this mode from a plain channel blend.
  SetNodes(&Graph(kGreen), {{0, 0}, {1, 0.6f}});
  SetNodes(&Graph(kBlue), {{0, 0.6f}, {1, 0}});
  uint32_t slot = Build(embColorInterpolation_hsl);
  ExpectTexel(At(slot, 0), 1.0, 0.0, 0.6, 1.0, "start");
  ExpectTexel(At(slot, 64), 1.0, 0.0, 0.3, 1.0, "hue 0.95");
  ExpectTexel(At(slot, 128), 1.0, 0.0, 0.0, 1.0, "hue 0 (red)");
  ExpectTexel(At(slot, 192), 1.0, 0.3, 0.0, 1.0, "hue 0.05");

  // And back the other way, from hue 0.1 to hue 0.9.
  SetNodes(&Graph(kGreen), {{0, 0.6f}, {1, 0}});
  SetNodes(&Graph(kBlue), {{0, 0}, {1, 0.6f}});
  // The hue difference is now +0.8 and has to be taken as -0.2, which covers the other sign of the
  // wrap.
  slot = Build(embColorInterpolation_hsl);
  ExpectTexel(At(slot, 64), 1.0, 0.3, 0.0, 1.0, "hue 0.05");
  ExpectTexel(At(slot, 128), 1.0, 0.0, 0.0, 1.0, "hue 0 (red)");
  ExpectTexel(At(slot, 192), 1.0, 0.0, 0.3, 1.0, "hue 0.95");
}

// Only the colour graphs lack nodes here; alpha and brightness keep their constant 1 from SetUp.
// The comparison is exact, so no conversion between colour spaces may leave a residue in black.
TEST_F(RampRowTest, EmptyColourGraphsAreBlackInEveryMode) {
  const uint32_t modes[] = {0, 1, 2, 3, 7};
  for (uint32_t mode : modes) {
    SCOPED_TRACE(mode);
    const uint32_t slot = Build(mode);
    for (uint32_t k = 0; k < 256; ++k) {
      const Texel t = At(slot, k);
      ASSERT_EQ(t.r, 0.0f) << k;
      ASSERT_EQ(t.g, 0.0f) << k;
      ASSERT_EQ(t.b, 0.0f) << k;
      ASSERT_EQ(t.a, 1.0f) << k;
    }
  }
}

TEST_F(RampRowTest, KeyTimesMergeWhenCloseAndStopAt256) {
  // A key 0.00005 after another is the same key: the drop to 0 at 0.50005
  // never becomes a key, so the colour blends from 1 at 0.5 towards 0 at 1.
  SetNodes(&Graph(kRed), {{0, 0}, {0.5f, 1}, {0.50005f, 0}, {1, 0}});
  // Texel 192 lies half-way between the keys at 0.5 and 1. Halving the Oklab coordinates leaves
  // 1/8 of the linear light, which encodes to about 0.39; with the drop kept as a key it would be
  // 0.
  uint32_t slot = Build(embColorInterpolation_oklch);
  EXPECT_GT(At(slot, 192).r, 0.3f);

  // 256 distinct red frames below 0.5, then green's frame 1 as the 257th key:
  // ignored, so everything after the last red frame holds its colour.
  auto fill = [&](uint32_t red_nodes) {
    // Nodes are pushed directly because the count varies at run time. Their handles stay 0, which
    // is harmless as colour graphs are blended without them.
    emb_graph &red = Graph(kRed);
    emb__remove_graph_nodes(&red);
    for (uint32_t i = 0; i < red_nodes; ++i) {
      emb_graph_node node = {};
      // Frames are 1/512 apart, about 0.002, which is far enough for each to stay a separate key.
      // With 256 nodes the last one is at 255 / 512, just below 0.5.
      node.frame = float(i) / 512.0f;
      node.value = 0.5f;
      node.index = i;
      ASSERT_NE(red.nodes.push_back(node), nullptr);
    }
    // Green's node at frame 0 falls on red's first key and adds none, so only its node at frame 1
    // raises the count.
    SetNodes(&Graph(kGreen), {{0, 0}, {1, 1}});
  };
  fill(256);
  slot = Build(embColorInterpolation_oklch);
  const Texel held = At(slot, 254);
  // Both texels lie past the last key at about 0.498, so they hold green's value there, roughly
  // 0.5; had frame 1 counted, texel 254 would be close to 1.
  EXPECT_NEAR(At(slot, 160).g, held.g, 1e-6f);
  EXPECT_LT(held.g, 0.6f);
  // With one red frame fewer, green's frame 1 is the 256th key and counts.
  fill(255);
  slot = Build(embColorInterpolation_oklch);
  EXPECT_GT(At(slot, 254).g, At(slot, 160).g + 0.05f);
}

// The colour hash's input, built independently as a list of floats.
std::vector<float> HashInput(const emb_graph_set &set) {
  // The order of the values is part of the hash: mode, then red, green and blue, then alpha and
  // brightness. Integers go in as floats.
  std::vector<float> in = {float(set.color_interpolation_mode)};
  for (uint32_t p : {kRed, kGreen, kBlue})
    for (uint32_t n = 0; n < set.graphs.data[p].nodes.size; ++n) {
      in.push_back(set.graphs.data[p].nodes[n].frame);
      in.push_back(set.graphs.data[p].nodes[n].value);
    }
  for (uint32_t p : {kAlpha, kBrightness}) {
    const emb_graph &g = set.graphs.data[p];
    // Flags are added even when the graph has no nodes, so an empty alpha or brightness graph
    // still contributes one float.
    in.push_back(float(g.flags));
    for (uint32_t n = 0; n < g.nodes.size; ++n) {
      const emb_graph_node &node = g.nodes[n];
      for (float v : {node.frame, node.value, node.left_x, node.left_y, node.right_x, node.right_y}) in.push_back(v);
    }
  }
  return in;
}

// The input here is 27 floats: 1 for the mode, 4 for red, none for green, 2 for blue, 13 for alpha
// (flags and two nodes of six) and 7 for brightness, whose single node comes from SetUp.
TEST_F(RampRowTest, ColourHashIsXxh64OfModeNodesAndAlphaAndBrightness) {
  SetNodes(&Graph(kRed), {{0, 0.25f}, {0.5f, 1}});
  SetNodes(&Graph(kBlue), {{0, 0.75f}});
  SetNodes(&Graph(kAlpha), {{0, 1}, {1, 0}});
  Graph(kBrightness).flags = embGraphFlag_multi_node;
  SetOf(emitter).color_interpolation_mode = 2;

  const std::vector<float> in = HashInput(SetOf(emitter));
  const uint64_t hash = emb__hash_color_graphs(&SetOf(emitter));
  EXPECT_EQ(hash, XXH64(in.data(), in.size() * sizeof(float), 0));

  // Colour handles do not count; alpha handles, flags and the mode do.
  Graph(kRed).nodes[0].right_y = 0.9f;
  EXPECT_EQ(emb__hash_color_graphs(&SetOf(emitter)), hash);
  Graph(kAlpha).nodes[0].right_y = 0.9f;
  const uint64_t alpha_changed = emb__hash_color_graphs(&SetOf(emitter));
  EXPECT_NE(alpha_changed, hash);
  Graph(kBrightness).flags = 0;
  // Compared with the hash just before this change, not the first one, so that the flags alone
  // must account for the difference.
  EXPECT_NE(emb__hash_color_graphs(&SetOf(emitter)), alpha_changed);
  const uint64_t before_mode = emb__hash_color_graphs(&SetOf(emitter));
  SetOf(emitter).color_interpolation_mode = 1;
  EXPECT_NE(emb__hash_color_graphs(&SetOf(emitter)), before_mode);
}

// ---- rows of a library ------------------------------------------------------

TEST_F(RampTest, EqualColourGraphsShareARowUntilOneTakesItsOwn) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *a = AddEmitter(effect, "A");
  emb_effect_descriptor *b = AddEmitter(effect, "B");
  emb_effect_descriptor *c = AddRibbon(effect, "C");
  for (emb_effect_descriptor *d : {a, b}) SetConstant(&GraphOf(d, kRed), 0.5f);
  // Position 13 of a ribbon's set has type 48, the same as kRed in an emitter's set.
  SetConstant(&GraphOf(c, 13), 0.25f);
  for (emb_effect_descriptor *d : {a, b}) {
    SetConstant(&GraphOf(d, kAlpha), 1.0f);
    SetConstant(&GraphOf(d, kBrightness), 1.0f);
  }

  const int32_t version = library->color_ramp_version;
  ASSERT_TRUE(emb__rebuild_color_ramps(library));
  EXPECT_EQ(library->color_ramp_version, version + 1);
  EXPECT_EQ(SetOf(a).color_ramp_id, 0);
  EXPECT_EQ(SetOf(b).color_ramp_id, 0);
  EXPECT_EQ(SetOf(c).color_ramp_id, 1);
  // An id of 0 is therefore no proof that a set has a ramp; it is also the value of a set without
  // one.
  EXPECT_EQ(SetOf(effect).color_ramp_id, 0);  // effects have no ramp
  EXPECT_EQ(library->color_ramps.ramp_count, 2u);
  EXPECT_EQ(library->color_ramp_map.Count(), 2u);
  ASSERT_EQ(library->ramp_versions.size, 1u);
  EXPECT_EQ(library->ramp_versions.data[0], uint32_t(library->color_ramp_version));
  EXPECT_NEAR(TexelAt(library, 0, 10).r, 0.5f, kTolerance);
  EXPECT_NEAR(TexelAt(library, 1, 10).r, 0.0f, kTolerance);  // the ribbon has no alpha or brightness

  // B gets a row of its own; A keeps the shared one.
  SetConstant(&GraphOf(b, kRed), 0.75f);
  // True means that a new row was taken and the set's id changed; a refill of a row already owned
  // returns false.
  EXPECT_TRUE(emb__update_graph_set_color_ramp(library, &SetOf(b)));
  const uint32_t owned = uint32_t(SetOf(b).color_ramp_id);
  // Rows 0 and 1 are in use after the rebuild, so B gets row 2 of page 0, with bit 31 set to mark
  // it as owned.
  EXPECT_EQ(owned, 0x80000002u);
  EXPECT_EQ(SetOf(a).color_ramp_id, 0);
  EXPECT_NEAR(TexelAt(library, owned, 10).r, 0.75f, kTolerance);
  EXPECT_NEAR(TexelAt(library, 0, 10).r, 0.5f, kTolerance);
  EXPECT_EQ(library->ramp_versions.data[0], uint32_t(library->color_ramp_version));

  // Once owned, the row is refilled in place.
  SetConstant(&GraphOf(b, kRed), 0.125f);
  const int32_t before = library->color_ramp_version;
  EXPECT_FALSE(emb__update_graphset_lookup(library, b->core.graph_set_index));
  EXPECT_EQ(uint32_t(SetOf(b).color_ramp_id), owned);
  EXPECT_NEAR(TexelAt(library, owned, 10).r, 0.125f, kTolerance);
  // A refill changes texels without changing any id, so the version is the only sign that the page
  // must be uploaded again.
  EXPECT_EQ(library->color_ramp_version, before + 1);
  EXPECT_EQ(library->color_ramps.ramp_count, 3u);

  // The particle properties carry the ids (page << 8 | row).
  emb__refresh_library_gpu_indexes(library);
  EXPECT_EQ(ParticleOf(a).color_ramp_id, 0u);
  // The owned bit is not carried over: slot word 0x80000002 becomes page 0, row 2.
  EXPECT_EQ(ParticleOf(b).color_ramp_id, 2u);
  EXPECT_FALSE(emb__update_graphset_lookup(library, 9999));
  emb_FreeLibrary(library);
}

TEST_F(RampTest, ReleasedRowsAreReusedLastFirst) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *a = AddEmitter(effect, "A");
  emb_effect_descriptor *b = AddEmitter(effect, "B");
  // Both emitters have equal, empty colour graphs and share row 0, which leaves rows 1 and 2 for
  // the updates below.
  ASSERT_TRUE(emb__rebuild_color_ramps(library));
  ASSERT_TRUE(emb__update_graph_set_color_ramp(library, &SetOf(a)));  // row 1
  ASSERT_TRUE(emb__update_graph_set_color_ramp(library, &SetOf(b)));  // row 2
  EXPECT_EQ(uint32_t(SetOf(a).color_ramp_id), 0x80000001u);

  emb_effect_descriptor *doomed = AddEffect(library, "Doomed");
  emb_effect_descriptor *d = AddEmitter(doomed, "D");
  ASSERT_TRUE(emb__update_graph_set_color_ramp(library, &SetOf(d)));  // row 3
  emb__release_descriptor_gpu_slots(effect);  // B is visited first: rows 2 and 1 released, in that order
  ASSERT_EQ(library->color_ramp_slots_to_release.size, 2u);
  // A stale entry naming no row of the store is dropped, not used.
  library->color_ramp_slots_to_release.push_back(0x00050007u);

  emb_effect_descriptor *e = AddEmitter(doomed, "E");
  emb_effect_descriptor *f = AddEmitter(doomed, "F");
  // The list is taken from its end: the stale entry, page 5 and row 7, goes first and is
  // discarded, then E gets row 1 and F row 2.
  EXPECT_TRUE(emb__update_graph_set_color_ramp(library, &SetOf(e)));
  EXPECT_TRUE(emb__update_graph_set_color_ramp(library, &SetOf(f)));
  EXPECT_EQ(uint32_t(SetOf(e).color_ramp_id), 0x80000001u);
  EXPECT_EQ(uint32_t(SetOf(f).color_ramp_id), 0x80000002u);
  // Rows 0 to 3 were handed out before the release, so an unchanged count shows that no new row
  // was added.
  EXPECT_EQ(library->color_ramps.ramp_count, 4u);
  EXPECT_EQ(library->color_ramp_slots_to_release.size, 0u);

  // A rebuild empties the list and shares rows again.
  library->color_ramp_slots_to_release.push_back(1u);
  ASSERT_TRUE(emb__rebuild_color_ramps(library));
  EXPECT_EQ(library->color_ramp_slots_to_release.size, 0u);
  // The emitters' colour graphs are all still empty and hash alike, so one row serves them all,
  // including those that owned a row.
  EXPECT_EQ(library->color_ramps.ramp_count, 1u);
  EXPECT_EQ(SetOf(f).color_ramp_id, 0);
  emb_FreeLibrary(library);
}

TEST_F(RampTest, Row256StartsTheSecondPage) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");  // set 0: no ramp
  // Sets 1 to 255 take rows 0 to 254, the two emitters rows 255 and 256.
  for (uint32_t i = 0; i < 255; ++i) AddTypedSet(library, embGraphSetKind_emitter);
  emb_effect_descriptor *row255 = AddEmitter(effect, "Row255");
  emb_effect_descriptor *row256 = AddEmitter(effect, "Row256");
  for (uint32_t i = 1; i < library->graph_sets.size; ++i) {
    emb_graph_set &set = library->graph_sets.data[i];
    // Each set gets its own red value, its row number over 512, so no two share a row and a texel
    // read back tells which row it came from.
    SetConstant(&set.graphs.data[kRed], float(i - 1) / 512.0f);
    SetConstant(&set.graphs.data[kBrightness], 1.0f);
  }

  // Without the last set the first page fills up exactly; given its own row,
  // the last set then opens page 1.
  SetOf(row256).owner_kind = embGraphSetKind_effect;
  ASSERT_TRUE(emb__rebuild_color_ramps(library));
  EXPECT_EQ(library->color_ramps.pages.size, 1u);
  EXPECT_EQ(library->color_ramps.ramp_count, 256u);
  SetOf(row256).owner_kind = embGraphSetKind_emitter;
  const int32_t version = library->color_ramp_version;
  ASSERT_TRUE(emb__update_graph_set_color_ramp(library, &SetOf(row256)));
  // The page number starts at bit 16 of the slot word: owned bit, page 1, row 0.
  EXPECT_EQ(uint32_t(SetOf(row256).color_ramp_id), 0x80010000u);
  EXPECT_EQ(library->color_ramps.pages.size, 2u);
  ASSERT_EQ(library->ramp_versions.size, 2u);
  // Only the page that was written takes the new version; the full first page keeps its old one
  // and needs no second upload.
  EXPECT_EQ(library->ramp_versions.data[0], uint32_t(version));
  EXPECT_EQ(library->ramp_versions.data[1], uint32_t(version + 1));

  // A rebuild hands row 256 out shared: slot word 0x10000, colour ramp id 0x100.
  ASSERT_TRUE(emb__rebuild_color_ramps(library));
  EXPECT_EQ(uint32_t(SetOf(row256).color_ramp_id), 0x10000u);
  EXPECT_EQ(uint32_t(SetOf(row255).color_ramp_id), 0xFFu);
  emb__refresh_library_gpu_indexes(library);
  // The two encodings differ: the slot word shifts the page by 16 bits and the particle property
  // by 8, so page 1, row 0 is 0x10000 in one and 0x100 in the other.
  EXPECT_EQ(ParticleOf(row256).color_ramp_id, 0x100u);
  EXPECT_EQ(ParticleOf(row255).color_ramp_id, 0xFFu);
  EXPECT_NEAR(TexelAt(library, 0x10000u, 3).r, 256.0f / 512.0f, kTolerance);
  EXPECT_NEAR(TexelAt(library, 0xFFu, 3).r, 255.0f / 512.0f, kTolerance);
  EXPECT_EQ(emb_GetColorRampCount(library), 2u);
  emb_FreeLibrary(library);
}

TEST_F(RampTest, EffectRefreshGivesEveryEmitterChildItsOwnRow) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *empty = AddEffect(library, "Empty");
  // The effect has no children yet, so there is no row to take and the call returns false.
  EXPECT_FALSE(emb__refresh_descriptor_color_ramps(effect));
  emb_effect_descriptor *a = AddEmitter(effect, "A");
  emb_effect_descriptor *r = AddRibbon(effect, "R");
  AddChild(effect, embDescriptorType_effect, "Sub");
  ASSERT_TRUE(emb__rebuild_color_ramps(library));

  EXPECT_FALSE(emb__refresh_descriptor_color_ramps(a));
  EXPECT_FALSE(emb__refresh_descriptor_color_ramps(empty));
  EXPECT_TRUE(emb__refresh_descriptor_color_ramps(effect));
  // The owned bit is the sign bit of the id, so a negative id means the set has its own row.
  EXPECT_LT(SetOf(a).color_ramp_id, 0);
  EXPECT_LT(SetOf(r).color_ramp_id, 0);
  EXPECT_NE(SetOf(a).color_ramp_id, SetOf(r).color_ramp_id);
  EXPECT_FALSE(emb__refresh_descriptor_color_ramps(effect));  // refilled, none taken
  emb_FreeLibrary(library);
}

TEST_F(RampTest, RebuildReportsMemoryRunningOut) {
  emb_effect_library *library = emb_CreateLibrary();
  ASSERT_NE(library, nullptr);
  emb_effect_descriptor *effect = AddEffect(library, "Fire");
  emb_effect_descriptor *a = AddEmitter(effect, "A");
  // An id left from an earlier state, which a failed rebuild must clear so that the set does not
  // name a row that is gone.
  SetOf(a).color_ramp_id = int32_t(0x80000003u);

  ExhaustPools();
  EXPECT_FALSE(emb__rebuild_color_ramps(library));
  EXPECT_EQ(SetOf(a).color_ramp_id, 0);
  EXPECT_FALSE(emb__update_graph_set_color_ramp(library, &SetOf(a)));
  // A failed update must leave the id as it was, without marking a row as owned that could not be
  // allocated.
  EXPECT_EQ(SetOf(a).color_ramp_id, 0);
  ReleasePools();

  ASSERT_TRUE(emb__rebuild_color_ramps(library));
  EXPECT_EQ(library->color_ramps.ramp_count, 1u);
  emb_FreeLibrary(library);
}

}  // namespace
