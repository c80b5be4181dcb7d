// Post-effect catalogue, effect records and curves: the catalogue's entries and
// invariants, MakePostEffect, the curve edits and the curve evaluation
// (checked against a reference written here from the curve's definition).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "postfx/post_effects.h"

using namespace emb_editor;

namespace {

// One expected catalogue entry. The values are written out here instead of being taken from the
// catalogue, so an accidental change there makes the test fail.
struct EntryCase {
  int32_t type;
  const char *key;
  const char *label;
  uint32_t category;
  uint32_t passes;
  // Compared as a whole number, so an extra bit fails as well as a missing one. The entries with
  // 65 and 192 combine bits: 64 + 1 and 128 + 64.
  uint32_t features;
  bool skip_when_fitting;
  const char *params;  // parameter keys in slot order, comma-separated
};

// One row for each effect type. The order of the parameter keys matters, because a key's position
// is its slot number in the catalogue and in the effect's curves.
const EntryCase kEntries[] = {
    {0, "blur", "Blur", 0, 2, 0, false, "radius"},
    {1, "glow", "Glow/Bloom", 0, 4, 2, false, "threshold,knee,intensity"},
    {2, "radial_blur", "Radial Blur", 0, 1, 0, false, "length,falloff,center_x,center_y"},
    {3, "vignette", "Vignette", 2, 1, 1, true, "radius,softness,strength"},
    {4, "white_mask", "White Mask", 2, 1, 0, false, "alpha_contrast"},
    {5, "tonemap", "Tonemap", 1, 1, 0, false, "white_point"},
    {6, "outline", "Outline", 3, 1, 4, false, "thickness,threshold,opacity"},
    {7, "alpha_dither", "Alpha Dither", 2, 1, 0, false, "threshold,dither"},
    {8, "color_grade", "Color Grade", 1, 1, 0, false, "exposure,contrast,saturation,brightness"},
    {9, "alpha_levels", "Alpha Levels", 2, 1, 0, false, "black,white,falloff,opacity"},
    {10, "palette", "Palette", 1, 1, 8, false, "amount,dither,range_low,range_high"},
    {11, "shatter", "Shatter", 3, 1, 0, false, "amount,piece_size,scatter,spin"},
    {12, "sharpen", "Sharpen", 3, 1, 0, false, "amount,radius,threshold"},
    {13, "luma_fade", "Luma Fade", 2, 1, 0, false, "threshold,falloff,strength"},
    {14, "hue", "Hue", 1, 1, 0, false, "hue"},
    {15, "chromatic_aberration", "Chromatic Aberration", 3, 1, 0, false, "offset,center_x,center_y"},
    {16, "color_balance", "Color Balance", 1, 1, 16, false, ""},
    {17, "dissolve", "Dissolve", 2, 1, 32, true, "amount,noise_size,detail,softness,edge_width,edge_glow,bias"},
    {18, "swirl", "Swirl", 4, 1, 0, false, "angle,radius,falloff,center_x,center_y"},
    {19, "noise_displace", "Noise Displace", 4, 1, 0, false, "strength,noise_size,detail,evolution,curl"},
    {20, "pinch", "Pinch/Bulge", 4, 1, 0, false, "strength,radius,center_x,center_y"},
    {21, "ripple", "Ripple/Shockwave", 4, 1, 0, false, "radius,width,strength,ripples,center_x,center_y"},
    {22, "image_mask", "Image Mask", 5, 1, 65, true,
     "image_x,image_y,image_scale,image_rotation,threshold,softness,feather,amount,image_frame"},
    {23, "image_layer", "Image Layer", 5, 1, 192, true,
     "image_x,image_y,image_scale,image_rotation,opacity,light,image_frame"},
};

// Joins the keys with commas so that a single string comparison checks their names, order and
// number. An effect without parameters gives an empty string, as color_balance does.
std::string JoinParamKeys(const PostEffectInfo &info) {
  std::string keys;
  for (int32_t i = 0; i < info.param_count; ++i) {
    if (i) keys += ",";
    keys += info.params[i].key;
  }
  return keys;
}

// Looks at raw bytes and not at fields, so padding counts too, and a float of -0.0 would not pass
// as zero.
bool AllZero(const void *bytes, size_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The easing shapes, written out independently of the code under test.
double ReferenceEasing(int32_t type, double x) {
  // Types 4 and 5 both join two parabolas at x = 0.5 but bend in opposite ways: at x = 0.25 type 4
  // gives 0.5 - 2 * 0.0625 = 0.375 and type 5 gives 2 * 0.0625 = 0.125. Types not listed are
  // linear.
  switch (type) {
    case 2: return x * x;
    case 3: return 1.0 - (1.0 - x) * (1.0 - x);
    case 4: return x < 0.5 ? 0.5 - 2.0 * (0.5 - x) * (0.5 - x) : 0.5 + 2.0 * (x - 0.5) * (x - 0.5);
    case 5: return x < 0.5 ? 2.0 * x * x : 1.0 - 2.0 * (1.0 - x) * (1.0 - x);
    case 6: return x * x * (3.0 - 2.0 * x);
    default: return x;
  }
}

// A Bezier segment evaluated by solving its time polynomial by bisection.
double ReferenceBezier(const PostEffectCurveNode &a, const PostEffectCurveNode &b, double u) {
  // Times of the two inner control points, taken from the first node's easing at one third and two
  // thirds. Type 2 gives 1/9 and 4/9. Linear easing gives 1/3 and 2/3, for which the time
  // polynomial reduces to s itself.
  const double p = a.easing == 1 ? 1.0 / 3.0 : ReferenceEasing(a.easing, 1.0 / 3.0);
  const double q = a.easing == 1 ? 2.0 / 3.0 : ReferenceEasing(a.easing, 2.0 / 3.0);
  // Time within the segment as a function of the curve parameter, from 0 at s = 0 to 1 at s = 1.
  // With both control times between 0 and 1 it never falls, which the bisection depends on.
  auto x_of = [&](double s) { return 3 * s * (1 - s) * (1 - s) * p + 3 * s * s * (1 - s) * q + s * s * s; };
  double lo = 0.0, hi = 1.0;
  // A hundred halvings are more than a double can resolve, so what the comparison's tolerance has
  // to cover is the error of the tested solver and not of this one.
  for (int i = 0; i < 100; ++i) {
    double mid = 0.5 * (lo + hi);
    (x_of(mid) < u ? lo : hi) = mid;
  }
  const double s = 0.5 * (lo + hi), r = 1.0 - s;
  // The same parameter is put into the value polynomial, which uses the out handle of the first
  // node and the in handle of the second. The other two handles have no influence on this segment.
  return r * r * r * a.value + 3 * s * r * r * a.out_handle + 3 * s * s * r * b.in_handle + s * s * s * b.value;
}

// A handle that is not given takes the node's value. NAN marks it as not given because every
// ordinary number, zero included, is a handle a test may want.
PostEffectCurveNode Node(float time, float value, int32_t easing = 1, uint32_t flags = 0, float in = NAN,
                         float out = NAN) {
  return {time, value, std::isnan(in) ? value : in, std::isnan(out) ? value : out, easing, flags};
}

// Builds a curve directly, without the insert function and the handles it would work out. The list
// may hold at most the curve's sixteen nodes.
PostEffectCurve CurveOf(std::initializer_list<PostEffectCurveNode> nodes) {
  PostEffectCurve curve;
  // Clears padding and unused slots too, since tests compare whole curves with memcmp and expect
  // free slots to be zero.
  std::memset(&curve, 0, sizeof(curve));
  for (const PostEffectCurveNode &n : nodes) curve.nodes[curve.count++] = n;
  return curve;
}

}  // namespace

// ---------------------------------------------------------------------------
// Catalogue.

TEST(PostEffectCatalogue, EntriesMatchTheTableInTypeOrder) {
  // Ties the table to the number of types, so a type added to the catalogue fails here until it
  // gets a row.
  ASSERT_EQ(sizeof(kEntries) / sizeof(kEntries[0]), size_t(kPostEffectTypeCount));
  for (const EntryCase &c : kEntries) {
    SCOPED_TRACE(c.key);
    const PostEffectInfo *info = GetPostEffectInfo(c.type);
    // Stops the test on a null entry, because the checks below read through the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->key, c.key);
    EXPECT_STREQ(info->label, c.label);
    EXPECT_EQ(info->category, c.category);
    EXPECT_EQ(info->pass_count, c.passes);
    EXPECT_EQ(info->features, c.features);
    EXPECT_EQ(info->skip_when_fitting, c.skip_when_fitting);
    EXPECT_EQ(JoinParamKeys(*info), c.params);
  }
  EXPECT_EQ(GetPostEffectInfo(-1), nullptr);
  // The types run from 0 to 23, so 24 is the first value past the end and must give null like -1
  // does.
  EXPECT_EQ(GetPostEffectInfo(24), nullptr);
}

TEST(PostEffectCatalogue, ParametersAreWellFormed) {
  // Effects are looked up by key, so a key used twice would make one of them impossible to find.
  // Inserting into the set reports false for a repeat.
  std::set<std::string> effect_keys;
  for (int32_t t = 0; t < kPostEffectTypeCount; ++t) {
    const PostEffectInfo &info = kPostEffectCatalogue[t];
    SCOPED_TRACE(info.key);
    EXPECT_TRUE(effect_keys.insert(info.key).second) << "effect key repeats";
    EXPECT_LT(info.category, kPostEffectCategoryCount);
    EXPECT_GE(info.param_count, 0);
    EXPECT_LE(info.param_count, kPostEffectMaxParams);
    // A new set for each effect: parameter keys have to be unique within one effect only, and
    // "threshold" for one is used by several.
    std::set<std::string> keys;
    for (int32_t i = 0; i < info.param_count; ++i) {
      const PostEffectParamInfo &p = info.params[i];
      SCOPED_TRACE(p.key);
      EXPECT_TRUE(keys.insert(p.key).second) << "parameter key repeats within the effect";
      EXPECT_GT(std::strlen(p.label), 0u);
      EXPECT_GT(std::strlen(p.tooltip), 0u);
      EXPECT_LT(p.minimum, p.maximum);
      EXPECT_GE(p.default_value, p.minimum);
      EXPECT_LE(p.default_value, p.maximum);
      EXPECT_GT(p.step, 0.0f);
      // Only the three lowest bits may be used, which is why a mask of 7 finds a parameter of any
      // special kind in the look-ups below.
      EXPECT_EQ(p.kind & ~7u, 0u);
      // Keys fit the "%s_node" key of a 64-character string.
      EXPECT_LT(std::strlen(p.key) + 5, 64u);
    }
    // Slots after the last parameter must have a null key, so the unused part of the array can be
    // told from the used part.
    for (uint32_t i = uint32_t(info.param_count); i < kPostEffectParamSlots; ++i)
      EXPECT_EQ(info.params[i].key, nullptr);
  }
  EXPECT_STREQ(PostEffectCategoryName(0), "Blur & Glow");
  EXPECT_STREQ(PostEffectCategoryName(5), "Image");
  // One past the last category gives an empty string and not null, so a caller can print the
  // result as it is.
  EXPECT_STREQ(PostEffectCategoryName(6), "");
}

// Spot checks of numbers that the general test only holds to ranges. The floats are compared
// exactly, which works because both sides are stored values and nothing is computed.
TEST(PostEffectCatalogue, SampledParameterValues) {
  struct ParamCase {
    int32_t type;
    int32_t slot;
    float default_value, minimum, maximum, step;
    uint32_t kind;
    const char *label;
  };
  const ParamCase cases[] = {
      {PostEffectType_Blur, 0, 4, 0, 128, 0.1f, 0, "Blur Radius"},
      {PostEffectType_Tonemap, 0, 4, 0.25f, 16, 0.01f, 0, "White Point"},
      {PostEffectType_Outline, 0, 1, 1, 8, 0.05f, 0, "Thickness"},
      {PostEffectType_Hue, 0, 0, -180, 180, 0.5f, 0, "Hue"},
      {PostEffectType_Dissolve, 6, 0, 0, 1, 0.001f, 0, "Brightness Bias"},
      {PostEffectType_Swirl, 0, 180, -1440, 1440, 0.5f, 0, "Angle"},
      {PostEffectType_ImageMask, 8, 0, 0, 64, 0.001f, 1, "Frame"},
      {PostEffectType_ImageLayer, 5, 0, 0, 1, 0.001f, 6, "Light"},
      {PostEffectType_ImageLayer, 2, 1, 0.01f, 8, 0.001f, 0, "Scale"},
  };
  for (const ParamCase &c : cases) {
    const PostEffectParamInfo &p = kPostEffectCatalogue[c.type].params[c.slot];
    SCOPED_TRACE(p.key);
    EXPECT_EQ(p.default_value, c.default_value);
    EXPECT_EQ(p.minimum, c.minimum);
    EXPECT_EQ(p.maximum, c.maximum);
    EXPECT_EQ(p.step, c.step);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_STREQ(p.label, c.label);
  }
}

TEST(PostEffectCatalogue, LookUps) {
  for (int32_t t = 0; t < kPostEffectTypeCount; ++t) {
    int32_t found = -1;
    EXPECT_TRUE(FindPostEffectType(kPostEffectCatalogue[t].key, &found));
    EXPECT_EQ(found, t);
  }
  // A value that is no valid type. It must still be there after all the failed look-ups, since a
  // failure may not write to the output.
  int32_t type = 99;
  EXPECT_FALSE(FindPostEffectType("Blur", &type));  // case-sensitive
  EXPECT_FALSE(FindPostEffectType("blur ", &type));
  EXPECT_FALSE(FindPostEffectType("", &type));
  EXPECT_FALSE(FindPostEffectType(nullptr, &type));
  EXPECT_EQ(type, 99);

  // Shared keys are found within one effect only.
  EXPECT_EQ(FindPostEffectParam(PostEffectType_Glow, "threshold"), 0);
  EXPECT_EQ(FindPostEffectParam(PostEffectType_Outline, "threshold"), 1);
  EXPECT_EQ(FindPostEffectParam(PostEffectType_ImageMask, "threshold"), 4);
  EXPECT_EQ(FindPostEffectParam(PostEffectType_Blur, "threshold"), -1);
  // Color Balance has no parameters, so the search has nothing to go through and still has to
  // answer -1.
  EXPECT_EQ(FindPostEffectParam(PostEffectType_ColorBalance, "radius"), -1);
  EXPECT_EQ(FindPostEffectParam(24, "radius"), -1);
  EXPECT_EQ(FindPostEffectParam(-1, "radius"), -1);

  EXPECT_EQ(FindPostEffectParamByKind(PostEffectType_ImageMask, PostEffectParamKind_ImageFrame), 8);
  EXPECT_EQ(FindPostEffectParamByKind(PostEffectType_ImageLayer, PostEffectParamKind_ImageFrame), 6);
  EXPECT_EQ(FindPostEffectParamByKind(PostEffectType_ImageLayer, PostEffectParamKind_ManualLight), 5);
  // The kind is matched as a bit mask and the first slot sharing a bit wins. Both slot 5 (kind 6)
  // and the image frame in slot 6 match 7, and the lower one is returned.
  EXPECT_EQ(FindPostEffectParamByKind(PostEffectType_ImageLayer, 7), 5);
  EXPECT_EQ(FindPostEffectParamByKind(PostEffectType_Blur, 7), -1);
  EXPECT_EQ(FindPostEffectParamByKind(30, 7), -1);
}

// ---------------------------------------------------------------------------
// Effects.

TEST(PostEffectRecord, MakePostEffectForEveryType) {
  for (int32_t t = 0; t < kPostEffectTypeCount; ++t) {
    const PostEffectInfo &info = kPostEffectCatalogue[t];
    SCOPED_TRACE(info.key);
    const PostEffect e = MakePostEffect(t);
    EXPECT_EQ(e.type, t);
    // Every new effect is enabled, and the image layer alone also starts with its light set to
    // automatic.
    const uint32_t expected_flags =
        uint32_t(PostEffectFlag_Enabled) | (t == PostEffectType_ImageLayer ? uint32_t(PostEffectFlag_LightAuto) : 0u);
    EXPECT_EQ(e.flags, expected_flags);
    EXPECT_EQ(e.image_hash, 0u);
    for (uint32_t i = 0; i < kPostEffectParamSlots; ++i) {
      const PostEffectCurve &c = e.curves[i];
      // A parameter in use starts as a constant: one linear node at time 0 whose value and both
      // handles are the catalogue's default. Slots beyond the parameter count stay entirely zero,
      // with a node count of 0.
      if (int32_t(i) < info.param_count) {
        const float v = info.params[i].default_value;
        ASSERT_EQ(c.count, 1);
        EXPECT_EQ(c.nodes[0].time, 0.0f);
        EXPECT_EQ(c.nodes[0].value, v);
        EXPECT_EQ(c.nodes[0].in_handle, v);
        EXPECT_EQ(c.nodes[0].out_handle, v);
        EXPECT_EQ(c.nodes[0].easing, PostEffectEasing_Linear);
        EXPECT_EQ(c.nodes[0].flags, 0u);
        // The other fifteen of the sixteen nodes must be zero, which the byte comparison at the
        // end of this test depends on.
        EXPECT_TRUE(AllZero(&c.nodes[1], sizeof(PostEffectCurveNode) * 15));
      } else {
        EXPECT_TRUE(AllZero(&c, sizeof(c))) << "slot " << i;
      }
    }
    EXPECT_TRUE(AllZero(e.palette, sizeof(e.palette)));
    EXPECT_EQ(e.palette_count, 0);
    EXPECT_EQ(e.palette_use_all, 0);
    EXPECT_EQ(e.outline_placement, 0);
    EXPECT_EQ(e.outline_color, 0xff000000u);
    EXPECT_EQ(e.edge_color, 0xff1a80ffu);
    EXPECT_EQ(e.bloom_mip_count, 6);
    // Lift 0 with gamma 1 and gain 1 leaves colours as they are, so a new colour balance has no
    // visible effect until it is edited.
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(e.lift[c], 0.0f);
      EXPECT_EQ(e.gamma[c], 1.0f);
      EXPECT_EQ(e.gain[c], 1.0f);
    }
    // The fields are joined with a bitwise or, which is zero only if each one of them is zero.
    EXPECT_EQ(e.shape_fit | e.shape_channel | e.shape_filter | e.shape_flip | e.image_placement | e.image_blend, 0);
    EXPECT_EQ(e.image_tint, 0xffffffffu);
    EXPECT_TRUE(AllZero(e.image_name, sizeof(e.image_name)));
  }
  // Two effects of one type are equal byte for byte: the history relies on it.
  const PostEffect a = MakePostEffect(PostEffectType_Dissolve);
  const PostEffect b = MakePostEffect(PostEffectType_Dissolve);
  // The comparison includes padding and unused slots, so a field added to the record has to be
  // given a definite value in MakePostEffect as well.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(PostEffect)), 0);
}

// ---------------------------------------------------------------------------
// Curve edits.

TEST(PostEffectCurveEdit, InsertKeepsNodeZeroFirstAndPlacesHandles) {
  // Node 0 keeps its place whatever time is inserted; only the nodes after it are sorted by time.
  PostEffectCurve c = CurveOf({});
  EXPECT_EQ(InsertPostEffectCurveNode(&c, 0.5f, 1.0f), -1) << "an empty curve takes no nodes";
  EXPECT_EQ(c.count, 0);

  InitPostEffectCurve(&c, 2.0f);
  c.nodes[0].time = 0.25f;  // as a curve read from text may have it
  EXPECT_EQ(InsertPostEffectCurveNode(&c, 0.75f, 8.0f), 1);
  // Time 0.1 lies before node 0 at 0.25, yet the new node goes behind it and pushes the one at
  // 0.75 to index 2. The times then read 0.25, 0.1, 0.75.
  EXPECT_EQ(InsertPostEffectCurveNode(&c, 0.1f, 4.0f), 1) << "earlier than node 0 goes to index 1";
  ASSERT_EQ(c.count, 3);
  EXPECT_EQ(c.nodes[0].value, 2.0f);
  EXPECT_EQ(c.nodes[1].time, 0.1f);
  EXPECT_EQ(c.nodes[2].time, 0.75f);
  // Node 1: in handle two thirds of the way from node 0, out handle a third of
  // the way to node 2 (both Linear).
  EXPECT_FLOAT_EQ(c.nodes[1].in_handle, 2.0f + 2.0f / 3.0f * 2.0f);
  // The next node's value is 8, so the handle is 4 + (8 - 4) / 3, about 5.33. The in handle above
  // is 2 + (4 - 2) * 2 / 3, about 3.33.
  EXPECT_FLOAT_EQ(c.nodes[1].out_handle, 4.0f + 1.0f / 3.0f * 4.0f);
  EXPECT_EQ(c.nodes[1].easing, PostEffectEasing_Linear);
  EXPECT_EQ(c.nodes[1].flags, 0u);

  // The in handle follows the previous node's easing.
  PostEffectCurve eased = CurveOf({Node(0.0f, 0.0f, PostEffectEasing_In)});
  EXPECT_EQ(InsertPostEffectCurveNode(&eased, 1.0f, 9.0f), 1);
  // Two thirds squared is 4/9, and 4/9 of the step from 0 to 9 is 4. Linear easing would have
  // given 6.
  EXPECT_FLOAT_EQ(eased.nodes[1].in_handle, float(ReferenceEasing(2, 2.0 / 3.0) * 9.0));
  EXPECT_EQ(eased.nodes[1].out_handle, 9.0f) << "the last node's out handle is its value";

  // A full curve takes no more and is left exactly as it was.
  PostEffectCurve full;
  InitPostEffectCurve(&full, 1.0f);
  // Node 0 and these fifteen fill all sixteen slots. The assertion makes sure that the next insert
  // is refused for lack of room and for no other reason.
  for (int i = 1; i < 16; ++i) ASSERT_GE(InsertPostEffectCurveNode(&full, i / 16.0f, float(i)), 1);
  const PostEffectCurve before = full;
  EXPECT_EQ(InsertPostEffectCurveNode(&full, 0.5f, 3.0f), -1);
  EXPECT_EQ(std::memcmp(&before, &full, sizeof(full)), 0);
}

TEST(PostEffectCurveEdit, RemoveFlattenOffsetAndHandles) {
  PostEffectCurve c = CurveOf({Node(0, 1), Node(0.5f, 2), Node(1, 3)});
  // Node 0 cannot be removed, so a curve in use never becomes empty this way. Index 3 equals the
  // count and is out of range, as -1 is; all three calls must change nothing.
  RemovePostEffectCurveNode(&c, 0);
  RemovePostEffectCurveNode(&c, 3);
  RemovePostEffectCurveNode(&c, -1);
  EXPECT_EQ(c.count, 3);
  RemovePostEffectCurveNode(&c, 1);
  ASSERT_EQ(c.count, 2);
  // The node at time 1 has moved down from index 2 to close the gap.
  EXPECT_EQ(c.nodes[1].value, 3.0f);
  EXPECT_TRUE(AllZero(&c.nodes[2], sizeof(PostEffectCurveNode))) << "the freed slot is zero again";

  // Adds 1.5 and clamps to the range from 0 to 4: the value 1 becomes 2.5, while 3 would become
  // 4.5 and is held at 4. The handles move and clamp with their nodes, and the times stay.
  OffsetPostEffectCurve(&c, 1.5f, 0.0f, 4.0f);
  EXPECT_EQ(c.nodes[0].value, 2.5f);
  EXPECT_EQ(c.nodes[0].in_handle, 2.5f);
  EXPECT_EQ(c.nodes[1].value, 4.0f) << "clamped to the maximum";
  EXPECT_EQ(c.nodes[1].out_handle, 4.0f);
  EXPECT_EQ(c.nodes[1].time, 1.0f);
  OffsetPostEffectCurve(&c, -10.0f, -1.0f, 4.0f);
  EXPECT_EQ(c.nodes[0].value, -1.0f) << "clamped to the minimum";

  PostEffectCurve h =
      CurveOf({Node(0, 0, PostEffectEasing_Smoothstep), Node(0.5f, 3, PostEffectEasing_Out), Node(1, 6)});
  h.nodes[1].flags = kPostEffectNodeCurved;
  UpdatePostEffectCurveHandles(&h, 1);
  // The in handle uses the easing of the node before: smoothstep at 2/3 is 20/27, and times the
  // step of 3 that is about 2.22.
  EXPECT_FLOAT_EQ(h.nodes[1].in_handle, float(ReferenceEasing(6, 2.0 / 3.0) * 3.0));
  // The out handle uses the node's own easing: type 3 at 1/3 is 5/9, so it lies at 3 + 5/9 * 3,
  // about 4.67.
  EXPECT_FLOAT_EQ(h.nodes[1].out_handle, float(3.0 + ReferenceEasing(3, 1.0 / 3.0) * 3.0));
  const PostEffectCurve untouched = h;
  UpdatePostEffectCurveHandles(&h, 3);
  UpdatePostEffectCurveHandles(&h, -1);
  EXPECT_EQ(std::memcmp(&untouched, &h, sizeof(h)), 0);

  FlattenPostEffectCurve(&h);
  PostEffectCurve constant;
  InitPostEffectCurve(&constant, 0.0f);
  // Flattening keeps the first node's value, here 0, and resets everything else, including its
  // easing and the freed nodes. The result matches a newly initialised curve byte for byte.
  EXPECT_EQ(std::memcmp(&constant, &h, sizeof(h)), 0);
  PostEffectCurve empty = CurveOf({});
  FlattenPostEffectCurve(&empty);
  // An empty curve also ends up with one node, at value 0, so there is always a node to edit after
  // flattening.
  EXPECT_EQ(empty.count, 1);
  EXPECT_EQ(empty.nodes[0].value, 0.0f);
}

// ---------------------------------------------------------------------------
// Evaluation.

TEST(PostEffectCurveEvaluate, ConstantsAndEnds) {
  PostEffectCurve empty = CurveOf({});
  EXPECT_EQ(EvaluatePostEffectCurve(&empty, 0.5f), 0.0f);

  PostEffectCurve one;
  InitPostEffectCurve(&one, 3.25f);
  // A single node gives its value at any time, including times outside 0 to 1.
  for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f}) EXPECT_EQ(EvaluatePostEffectCurve(&one, t), 3.25f);

  // Before the first node and after the last the curve holds the end values.
  PostEffectCurve c = CurveOf({Node(0.2f, 5), Node(0.8f, 9)});
  EXPECT_EQ(EvaluatePostEffectCurve(&c, 0.0f), 5.0f);
  EXPECT_EQ(EvaluatePostEffectCurve(&c, 0.2f), 5.0f);
  EXPECT_EQ(EvaluatePostEffectCurve(&c, 0.8f), 9.0f);
  EXPECT_EQ(EvaluatePostEffectCurve(&c, 1.0f), 9.0f);

  // "Constant" holds until the next node's time, where the next value takes over.
  PostEffectCurve steps =
      CurveOf({Node(0, 1, PostEffectEasing_Constant), Node(0.5f, 3, PostEffectEasing_Constant), Node(1, 5)});
  EXPECT_EQ(EvaluatePostEffectCurve(&steps, 0.25f), 1.0f);
  EXPECT_EQ(EvaluatePostEffectCurve(&steps, 0.4999f), 1.0f);
  EXPECT_EQ(EvaluatePostEffectCurve(&steps, 0.5f), 3.0f);
  EXPECT_EQ(EvaluatePostEffectCurve(&steps, 0.99f), 3.0f);

  // Two nodes at one time: the later one takes over there.
  PostEffectCurve jump = CurveOf({Node(0, 0), Node(0.5f, 1), Node(0.5f, 7), Node(1, 7)});
  EXPECT_FLOAT_EQ(EvaluatePostEffectCurve(&jump, 0.25f), 0.5f);
  EXPECT_EQ(EvaluatePostEffectCurve(&jump, 0.5f), 7.0f);
}

TEST(PostEffectCurveEvaluate, EasedSegmentsFollowTheirShape) {
  for (int32_t easing = 1; easing <= 7; ++easing) {  // 7: any other value is linear
    SCOPED_TRACE(easing);
    PostEffectCurve c = CurveOf({Node(0, 2, easing), Node(1, 6)});
    // 0.4999 and 0.5 lie on the two sides of the point where the types 4 and 5 change from one
    // parabola to the other.
    for (double x : {0.0, 0.1, 0.25, 0.4999, 0.5, 0.6, 0.9, 1.0}) {
      // The curve takes its time as a float, so the reference gets the same rounded number. With
      // type 2 at 0.25 both give 2 + 0.0625 * 4 = 2.25.
      EXPECT_NEAR(EvaluatePostEffectCurve(&c, float(x)), 2.0 + ReferenceEasing(easing, double(float(x))) * 4.0, 1e-5)
          << x;
      // The easing function works in doubles throughout, which allows a much tighter tolerance
      // than for the curve.
      EXPECT_NEAR(EvaluatePostEffectEasing(easing, x), ReferenceEasing(easing, x), 1e-12);
    }
  }
  EXPECT_EQ(EvaluatePostEffectEasing(0, 0.3), 0.3);
  EXPECT_STREQ(PostEffectEasingName(4), "Out In");
  EXPECT_STREQ(PostEffectEasingName(7), "");
}

TEST(PostEffectCurveEvaluate, SegmentsFoundAmongManyNodes) {
  PostEffectCurve c = CurveOf({});
  // Fills all sixteen slots. The values repeat 0, 2, 4, 1, 3, so neighbours always differ and
  // choosing the wrong segment shows up in the result.
  for (int i = 0; i < 16; ++i) c.nodes[c.count++] = Node(i / 15.0f, float((i * 7) % 5));
  // Twenty steps for each of the fifteen segments, so the samples fall on the node times as well
  // as between them.
  for (int k = 0; k <= 300; ++k) {
    const float t = k / 300.0f;
    // Finds the segment by a plain walk from the start: the last node whose time is not after t,
    // but at most node 14, so that a following node exists.
    int seg = 0;
    while (seg + 2 < 16 && t >= c.nodes[seg + 1].time) ++seg;
    const PostEffectCurveNode &a = c.nodes[seg], &b = c.nodes[seg + 1];
    double expected;
    if (t <= c.nodes[0].time)
      expected = c.nodes[0].value;
    else if (t >= c.nodes[15].time)
      expected = c.nodes[15].value;
    else
      expected = a.value + (double(t) - a.time) / (double(b.time) - a.time) * (b.value - a.value);
    EXPECT_NEAR(EvaluatePostEffectCurve(&c, t), expected, 1e-5) << t;
  }
}

TEST(PostEffectCurveEvaluate, BezierSegments) {
  // Linear easing: the curve parameter is the segment's time itself.
  PostEffectCurve lin = CurveOf({Node(0, 0, 1, kPostEffectNodeCurved, 0, 4), Node(1, 1, 1, 0, -3, 1)});
  for (double u : {0.0, 0.2, 0.5, 0.7, 1.0}) {
    const double r = 1 - u;
    // The term for the first value is left out because that value is 0. At u = 0.5 the sum is 1.5
    // - 1.125 + 0.125 = 0.5.
    EXPECT_NEAR(EvaluatePostEffectCurve(&lin, float(u)), 3 * u * r * r * 4 + 3 * u * u * r * -3 + u * u * u, 1e-5);
  }
  // Either end node being curved makes it a Bezier segment.
  PostEffectCurve end_curved = CurveOf({Node(0, 0, 1, 0, 0, 4), Node(1, 1, 1, kPostEffectNodeCurved, -3, 1)});
  // Equal to the last bit: which of the two nodes carries the flag may not change the calculation.
  EXPECT_EQ(EvaluatePostEffectCurve(&end_curved, 0.3f), EvaluatePostEffectCurve(&lin, 0.3f));

  // Other easings solve the time polynomial (at most 8 Newton steps, close
  // to the exact solve within the step's tolerance).
  for (int32_t easing : {2, 3, 4, 5, 6}) {
    SCOPED_TRACE(easing);
    // The segment starts at 0.25 and is 0.5 long, so the test also covers the conversion of time
    // into the segment's own range: t = 0.3 becomes u = 0.1.
    PostEffectCurve c = CurveOf({Node(0.25f, 1, easing, kPostEffectNodeCurved, 1, 3), Node(0.75f, 2, 1, 0, 0, 2)});
    for (double t : {0.3, 0.4, 0.5, 0.6, 0.7}) {
      const double u = (double(float(t)) - 0.25) / 0.5;
      EXPECT_NEAR(EvaluatePostEffectCurve(&c, float(t)), ReferenceBezier(c.nodes[0], c.nodes[1], u), 2e-4) << t;
    }
  }
  // The value follows the handles, not the end values' range.
  PostEffectCurve overshoot =
      CurveOf({Node(0, 0, 1, kPostEffectNodeCurved, 0, 10), Node(1, 0, 1, kPostEffectNodeCurved, 10, 0)});
  // Both end values are 0 and both inner handles are 10, so halfway the curve is at 2 * 0.375 * 10
  // = 7.5. The evaluation must not clamp this to the end values.
  EXPECT_NEAR(EvaluatePostEffectCurve(&overshoot, 0.5f), 7.5f, 1e-5);
}
