// The post-effect catalogue, effect records and curves.
#include <cstring>
#include <type_traits>

#include "postfx/post_effects.h"

namespace emb_editor {

// Holds the fixed table of post-effect types and works on the records built from it: effects,
// their parameter curves and the stack that lists them. A type number is a row index in the table,
// and parameter i of a row belongs to curve i of an effect, so lookups by key or kind give the
// index of the curve to use. MakePostEffect turns a row into a record whose curves each hold one
// node with the default value. The curve functions then insert, remove and shift nodes in place
// and evaluate the curve at a time, relying on nodes sorted by time. Records are kept free of
// stray bytes, because they are copied and compared as raw memory.
static_assert(std::is_trivially_copyable_v<PostEffect>, "effects are copied with memcpy");
// A node is six fields of 4 bytes and a curve is 16 nodes plus its count, so 16 * 24 + 4 = 388
// bytes. A wider or additional field must be matched here and in the effect sum below.
static_assert(sizeof(PostEffectCurveNode) == 24 && sizeof(PostEffectCurve) == 16 * 24 + 4,
              "curve records have no padding");
// The sum has to be extended by hand with every new field. Without the name it comes to 16 + 3880
// + 64 + 24 + 36 + 28 = 4048 bytes. Padding would hold unspecified bytes, and two equal effects
// could then compare as different.
static_assert(sizeof(PostEffect) ==
                  16 + 10 * sizeof(PostEffectCurve) + 16 * 4 + 6 * 4 + 9 * 4 + 7 * 4 + kPostEffectNameCapacity,
              "effect records have no padding: the history compares them byte for byte");

namespace {

// Shared parameter texts.
constexpr const char *kCenterXBlur =
    "Horizontal position of the blur centre, 0 is the left edge of the frame and 1 the right";
constexpr const char *kCenterYBlur =
    "Vertical position of the blur centre, 0 is the top edge of the frame and 1 the bottom";
constexpr const char *kCenterX = "Horizontal position of the centre, 0 is the left edge of the frame and 1 the right";
constexpr const char *kCenterY = "Vertical position of the centre, 0 is the top edge of the frame and 1 the bottom";
constexpr const char *kImageX =
    "Horizontal position of the image centre, 0 is the left edge of the frame and 1 the right";
constexpr const char *kImageY =
    "Vertical position of the image centre, 0 is the top edge of the frame and 1 the bottom";
constexpr const char *kImageScale = "Size of the image, 1 is the size Fit gives it";
constexpr const char *kImageRotation = "Rotation of the image in degrees, positive turns clockwise";
constexpr const char *kImageFrame =
    "Where the animated image is in its animation, 1 is one run through all its frames. A curve from 0 to 1 "
    "plays it once across the sprite sheet, 0 to 2 plays it twice";

// Indexed by the category number in the third column of the catalogue, so the order here is tied
// to those numbers: swirl has 4 and lands on "Distort".
constexpr const char *kCategoryNames[kPostEffectCategoryCount] = {"Blur & Glow", "Color",   "Alpha & Mask",
                                                                  "Stylize",     "Distort", "Image"};

// Indexed directly by the easing number, so a new easing needs its name at the matching place.
constexpr const char *kEasingNames[kPostEffectEasingCount] = {"Constant", "Linear", "In",        "Out",
                                                              "Out In",   "In Out", "Smoothstep"};

}  // namespace

// clang-format off
const PostEffectInfo kPostEffectCatalogue[kPostEffectTypeCount] = {
  {"blur", "Blur", 0, 2, 1, {
    {"radius", "Blur Radius", "Blur radius in pixels", 4.0f, 0.0f, 128.0f, 0.1f, 0},
  }, 0, false},
  {"glow", "Glow/Bloom", 0, 4, 3, {
    {"threshold", "Threshold", "Brightness above which a pixel blooms (HDR, so values past 1 bloom hardest)", 1.0f, 0.0f, 4.0f, 0.001f, 0},
    {"knee", "Knee", "Soft shoulder around the threshold, higher gives a gentler, more gradual bloom onset", 0.5f, 0.0f, 2.0f, 0.001f, 0},
    {"intensity", "Intensity", "How strongly the bloom is added back over the image", 1.0f, 0.0f, 4.0f, 0.01f, 0},
  }, PostEffectFeature_BloomMips, false},
  {"radial_blur", "Radial Blur", 0, 1, 4, {
    {"length", "Length", "Trail length as a fraction of the distance to the centre", 0.3f, 0.0f, 1.0f, 0.001f, 0},
    {"falloff", "Falloff", "0 is a uniform smear, higher tapers the streak toward the centre", 1.0f, 0.0f, 8.0f, 0.01f, 0},
    {"center_x", "Center X", kCenterXBlur, 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"center_y", "Center Y", kCenterYBlur, 0.5f, -0.5f, 1.5f, 0.001f, 0},
  }, 0, false},
  {"vignette", "Vignette", 2, 1, 3, {
    {"radius", "Radius", "Where the fade starts (corners are 1.0)", 0.5f, 0.0f, 1.0f, 0.001f, 0},
    {"softness", "Softness", "Width of the falloff band", 0.4f, 0.0f, 1.0f, 0.001f, 0},
    {"strength", "Strength", "Alpha removed at the edge (1 is fully transparent)", 1.0f, 0.0f, 1.0f, 0.001f, 0},
  }, PostEffectFeature_Invert, true},
  {"white_mask", "White Mask", 2, 1, 1, {
    {"alpha_contrast", "Alpha Contrast", "Pushes low alpha toward 0 and high alpha toward 1, widening the range", 0.0f, 0.0f, 1.0f, 0.001f, 0},
  }, 0, false},
  {"tonemap", "Tonemap", 1, 1, 1, {
    {"white_point", "White Point", "HDR input at this value maps to white and anything above rolls off. Put this last so glow and blur keep their HDR highlights", 4.0f, 0.25f, 16.0f, 0.01f, 0},
  }, 0, false},
  {"outline", "Outline", 3, 1, 3, {
    {"thickness", "Thickness", "Outline width in pixels", 1.0f, 1.0f, 8.0f, 0.05f, 0},
    {"threshold", "Threshold", "Alpha cutoff that defines the silhouette the outline traces", 0.5f, 0.0f, 1.0f, 0.001f, 0},
    {"opacity", "Opacity", "Outline opacity (1 is solid)", 1.0f, 0.0f, 1.0f, 0.001f, 0},
  }, PostEffectFeature_Outline, false},
  {"alpha_dither", "Alpha Dither", 2, 1, 2, {
    {"threshold", "Threshold", "Alpha cutoff, pixels at or above this become solid and the rest transparent", 0.5f, 0.0f, 1.0f, 0.001f, 0},
    {"dither", "Dither", "0 is a hard 1 bit cutout, 1 is a full Bayer stipple", 0.0f, 0.0f, 1.0f, 0.001f, 0},
  }, 0, false},
  {"color_grade", "Color Grade", 1, 1, 4, {
    {"exposure", "Exposure", "Gain in stops (0 is no change)", 0.0f, -4.0f, 4.0f, 0.01f, 0},
    {"contrast", "Contrast", "Expand or compress around the 0.5 pivot (1 is no change)", 1.0f, 0.0f, 2.0f, 0.01f, 0},
    {"saturation", "Saturation", "0 is greyscale, 1 is no change, above 1 is boosted", 1.0f, 0.0f, 2.0f, 0.01f, 0},
    {"brightness", "Brightness", "Additive lift applied last (0 is no change)", 0.0f, -1.0f, 1.0f, 0.01f, 0},
  }, 0, false},
  {"alpha_levels", "Alpha Levels", 2, 1, 4, {
    {"black", "Black", "Input black point, alpha at or below this becomes transparent", 0.0f, 0.0f, 1.0f, 0.001f, 0},
    {"white", "White", "Input white point, alpha at or above this becomes solid", 1.0f, 0.0f, 1.0f, 0.001f, 0},
    {"falloff", "Falloff", "Gamma on the remapped alpha (below 1 is denser midtones, above 1 is thinner)", 1.0f, 0.1f, 4.0f, 0.01f, 0},
    {"opacity", "Opacity", "Output master multiplier (1 is unchanged)", 1.0f, 0.0f, 1.0f, 0.001f, 0},
  }, 0, false},
  {"palette", "Palette", 1, 1, 4, {
    {"amount", "Amount", "Blend from the original colour (0) to the fully palette mapped colour (1)", 1.0f, 0.0f, 1.0f, 0.001f, 0},
    {"dither", "Dither", "Ordered dither between the two nearest palette colours, 0 gives clean hard bands", 0.0f, 0.0f, 1.0f, 0.001f, 0},
    {"range_low", "Range Low", "Use all colours only: luminance at or below this maps to the darkest swatch", 0.0f, 0.0f, 1.0f, 0.001f, 0},
    {"range_high", "Range High", "Use all colours only: luminance at or above this maps to the lightest swatch", 1.0f, 0.0f, 1.0f, 0.001f, 0},
  }, PostEffectFeature_Palette, false},
  {"shatter", "Shatter", 3, 1, 4, {
    {"amount", "Amount", "0 is intact, 1 is fully flung apart, above 1 over flings and dissolves", 0.0f, 0.0f, 4.0f, 0.001f, 0},
    {"piece_size", "Piece Size", "Shard cell size in pixels", 24.0f, 2.0f, 96.0f, 0.1f, 0},
    {"scatter", "Scatter", "0 explodes straight out from the centre, 1 is random per shard directions", 0.3f, 0.0f, 1.0f, 0.001f, 0},
    {"spin", "Spin", "Per shard tumble, scaled by Amount", 0.4f, 0.0f, 1.0f, 0.001f, 0},
  }, 0, false},
  {"sharpen", "Sharpen", 3, 1, 3, {
    {"amount", "Amount", "Sharpen strength (0 is off), very high values ring", 1.0f, 0.0f, 5.0f, 0.01f, 0},
    {"radius", "Radius", "Detail scale in pixels, small for fine grain and large for broad contours", 1.0f, 0.1f, 8.0f, 0.01f, 0},
    {"threshold", "Threshold", "Minimum local difference before sharpening, raise it to leave flat areas smooth", 0.0f, 0.0f, 1.0f, 0.001f, 0},
  }, 0, false},
  {"luma_fade", "Luma Fade", 2, 1, 3, {
    {"threshold", "Threshold", "Colour brightness at or below which the pixel goes fully transparent", 0.25f, 0.0f, 1.0f, 0.001f, 0},
    {"falloff", "Falloff", "Width of the fade band above the threshold (0 is a hard cutoff)", 0.3f, 0.0f, 1.0f, 0.001f, 0},
    {"strength", "Strength", "How much of the fade to apply", 1.0f, 0.0f, 1.0f, 0.001f, 0},
  }, 0, false},
  {"hue", "Hue", 1, 1, 1, {
    {"hue", "Hue", "Rotate the colour around the wheel in degrees, alpha is untouched", 0.0f, -180.0f, 180.0f, 0.5f, 0},
  }, 0, false},
  {"chromatic_aberration", "Chromatic Aberration", 3, 1, 3, {
    {"offset", "Offset", "How far in pixels the red and blue channels split at the frame edge", 2.0f, 0.0f, 32.0f, 0.01f, 0},
    {"center_x", "Center X", "Horizontal position of the split centre, 0 is the left edge of the frame and 1 the right", 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"center_y", "Center Y", "Vertical position of the split centre, 0 is the top edge of the frame and 1 the bottom", 0.5f, -0.5f, 1.5f, 0.001f, 0},
  }, 0, false},
  {"color_balance", "Color Balance", 1, 1, 0, {}, PostEffectFeature_ColorBalance, false},
  {"dissolve", "Dissolve", 2, 1, 7, {
    {"amount", "Amount", "0 is untouched and 1 is fully dissolved, animate it with a curve to dissolve over time", 0.5f, 0.0f, 1.0f, 0.001f, 0},
    {"noise_size", "Noise Size", "Size of the dissolve pattern in pixels", 24.0f, 1.0f, 256.0f, 0.1f, 0},
    {"detail", "Detail", "0 gives smooth blobs, higher adds finer, rougher grain to the edge", 0.5f, 0.0f, 1.0f, 0.001f, 0},
    {"softness", "Softness", "Width of the fade at the cut, 0 is a hard edge", 0.02f, 0.0f, 0.5f, 0.001f, 0},
    {"edge_width", "Edge Width", "Width of the coloured band along the cut, 0 for no edge", 0.05f, 0.0f, 0.5f, 0.001f, 0},
    {"edge_glow", "Edge Glow", "Brightness of the edge colour, 0 gives a charred edge and above 1 is HDR so a Glow after this blooms it", 2.0f, 0.0f, 16.0f, 0.01f, 0},
    {"bias", "Brightness Bias", "0 dissolves by the noise alone, toward 1 the faint and dim parts go first", 0.0f, 0.0f, 1.0f, 0.001f, 0},
  }, PostEffectFeature_EdgeColor, true},
  {"swirl", "Swirl", 4, 1, 5, {
    {"angle", "Angle", "Twist at the centre in degrees, positive turns clockwise", 180.0f, -1440.0f, 1440.0f, 0.5f, 0},
    {"radius", "Radius", "How far the swirl reaches from its centre, 1.0 reaches the corners of the frame from the middle", 0.5f, 0.0f, 2.0f, 0.001f, 0},
    {"falloff", "Falloff", "How quickly the twist eases off toward the radius, higher keeps it tight around the centre", 2.0f, 0.0f, 8.0f, 0.01f, 0},
    {"center_x", "Center X", "Horizontal position of the swirl centre, 0 is the left edge of the frame and 1 the right", 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"center_y", "Center Y", "Vertical position of the swirl centre, 0 is the top edge of the frame and 1 the bottom", 0.5f, -0.5f, 1.5f, 0.001f, 0},
  }, 0, false},
  {"noise_displace", "Noise Displace", 4, 1, 5, {
    {"strength", "Strength", "Average distance in pixels the image is pushed around", 8.0f, 0.0f, 128.0f, 0.05f, 0},
    {"noise_size", "Noise Size", "Size of the noise pattern in pixels", 32.0f, 1.0f, 256.0f, 0.1f, 0},
    {"detail", "Detail", "0 gives smooth, broad warping, higher adds finer turbulence", 0.5f, 0.0f, 1.0f, 0.001f, 0},
    {"evolution", "Evolution", "Moves the noise through time, a curve from 0 to 1 (or any whole number of steps) loops seamlessly", 0.0f, -8.0f, 8.0f, 0.001f, 0},
    {"curl", "Curl", "0 is turbulent heat haze style warping, 1 is swirling, smoke like flow that never pinches or stretches", 1.0f, 0.0f, 1.0f, 0.001f, 0},
  }, 0, false},
  {"pinch", "Pinch/Bulge", 4, 1, 4, {
    {"strength", "Strength", "Negative pinches the image in toward the centre, positive bulges it out", 0.5f, -1.0f, 1.0f, 0.001f, 0},
    {"radius", "Radius", "How far the distortion reaches from its centre, 1.0 reaches the corners of the frame from the middle", 0.5f, 0.0f, 2.0f, 0.001f, 0},
    {"center_x", "Center X", kCenterX, 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"center_y", "Center Y", kCenterY, 0.5f, -0.5f, 1.5f, 0.001f, 0},
  }, 0, false},
  {"ripple", "Ripple/Shockwave", 4, 1, 6, {
    {"radius", "Radius", "Distance of the ring from its centre, 1.0 reaches the corners of the frame from the middle. Animate it to send the wave outward", 0.4f, 0.0f, 2.0f, 0.001f, 0},
    {"width", "Width", "Thickness of the ring, in the same units as Radius", 0.15f, 0.0f, 1.0f, 0.001f, 0},
    {"strength", "Strength", "How hard the ring pushes the image, positive outward and negative inward. 1 is the most before the image folds over itself into a mirrored band", 0.5f, -2.0f, 2.0f, 0.001f, 0},
    {"ripples", "Ripples", "0 is a single shockwave bump, higher packs more concentric waves into the ring", 0.0f, 0.0f, 16.0f, 0.01f, 0},
    {"center_x", "Center X", kCenterX, 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"center_y", "Center Y", kCenterY, 0.5f, -0.5f, 1.5f, 0.001f, 0},
  }, 0, false},
  {"image_mask", "Image Mask", 5, 1, 9, {
    {"image_x", "Position X", kImageX, 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"image_y", "Position Y", kImageY, 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"image_scale", "Scale", kImageScale, 1.0f, 0.01f, 8.0f, 0.001f, 0},
    {"image_rotation", "Rotation", kImageRotation, 0.0f, -360.0f, 360.0f, 0.5f, 0},
    {"threshold", "Threshold", "Mask values at or below this hide the particles completely", 0.0f, 0.0f, 1.0f, 0.001f, 0},
    {"softness", "Softness", "How far above the threshold the mask reaches full strength, 1 keeps the image's own gradient and 0 is a hard cutout", 1.0f, 0.0f, 1.0f, 0.001f, 0},
    {"feather", "Feather", "Softens the mask edge by reading a smaller mip of the image, each step doubles the blur", 0.0f, 0.0f, 6.0f, 0.01f, 0},
    {"amount", "Amount", "How much of the mask to apply, 0 leaves the particles untouched", 1.0f, 0.0f, 1.0f, 0.001f, 0},
    {"image_frame", "Frame", kImageFrame, 0.0f, 0.0f, 64.0f, 0.001f, PostEffectParamKind_ImageFrame},
  }, PostEffectFeature_Image | PostEffectFeature_Invert, true},
  {"image_layer", "Image Layer", 5, 1, 7, {
    {"image_x", "Position X", kImageX, 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"image_y", "Position Y", kImageY, 0.5f, -0.5f, 1.5f, 0.001f, 0},
    {"image_scale", "Scale", kImageScale, 1.0f, 0.01f, 8.0f, 0.001f, 0},
    {"image_rotation", "Rotation", kImageRotation, 0.0f, -360.0f, 360.0f, 0.5f, 0},
    {"opacity", "Opacity", "How solid the image is, 0 leaves it out", 1.0f, 0.0f, 1.0f, 0.001f, 0},
    {"light", "Light", "How the particles in front of the image combine with it. 0 covers the image by how solid the particles look, which suits smoke. 1 adds their light onto the image, which suits fire and glows", 0.0f, 0.0f, 1.0f, 0.001f, PostEffectParamKind_BehindOnly | PostEffectParamKind_ManualLight},
    {"image_frame", "Frame", kImageFrame, 0.0f, 0.0f, 64.0f, 0.001f, PostEffectParamKind_ImageFrame},
  }, PostEffectFeature_Image | PostEffectFeature_ImageLayer, true},
};
// clang-format on

const PostEffectInfo *GetPostEffectInfo(int32_t type) {
  // The row order of the catalogue is the type numbering: 0 is the blur row and 3 the vignette
  // row. A row put in the middle shifts the number of each row after it. The pointer leads into
  // the constant table and must not be freed; callers have to handle null for an unknown type.
  return type >= 0 && type < kPostEffectTypeCount ? &kPostEffectCatalogue[type] : nullptr;
}

const char *PostEffectCategoryName(uint32_t category) {
  // The category is unsigned, so a negative number passed in becomes a very large one and the
  // single comparison also catches it.
  return category < kPostEffectCategoryCount ? kCategoryNames[category] : "";
}

bool FindPostEffectType(const char *key, int32_t *type) {
  // The key must match exactly, including case. The output is written only on a match, so on false
  // the caller's variable keeps its old value. A null output pointer is accepted and turns the
  // call into a plain test of whether the key exists.
  if (!key) return false;
  for (int32_t t = 0; t < kPostEffectTypeCount; ++t) {
    if (std::strcmp(kPostEffectCatalogue[t].key, key) == 0) {
      if (type) *type = t;
      return true;
    }
  }
  return false;
}

int32_t FindPostEffectParam(int32_t type, const char *key) {
  // The result is valid for this type only, as the same key can stand at different places:
  // "center_x" is 2 for the radial blur but 1 for the chromatic aberration. Unknown type, null key
  // and unknown key all give -1, which must be checked before it is used as a curve index.
  const PostEffectInfo *info = GetPostEffectInfo(type);
  if (!info || !key) return -1;
  // The count is written by hand in each catalogue row. If it is lower than the number of
  // parameters listed there, the last ones are missed here and get no default curve in
  // MakePostEffect.
  for (int32_t i = 0; i < info->param_count; ++i)
    if (std::strcmp(info->params[i].key, key) == 0) return i;
  return -1;
}

int32_t FindPostEffectParamByKind(int32_t type, uint32_t bits) {
  const PostEffectInfo *info = GetPostEffectInfo(type);
  if (!info) return -1;
  // Kinds are bit flags and one shared bit is enough, so a parameter with two kinds is found
  // through either. The first match wins, and a mask of 0 matches nothing. For the image mask the
  // frame kind gives 8, its last parameter.
  for (int32_t i = 0; i < info->param_count; ++i)
    if (info->params[i].kind & bits) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Curves.

double EvaluatePostEffectEasing(int32_t type, double x) {
  // Each easing maps 0 to 0 and 1 to 1, so a segment meets its nodes exactly. The input is not
  // clamped; the callers here pass values from 0 to 1.
  switch (type) {
    case PostEffectEasing_In: return x * x;
    case PostEffectEasing_Out: return (2.0 - x) * x;
    // The two halves meet at 0.5 with value 0.5 and are flat there. At x = 0.25 the first half
    // gives (2 - 0.5) * 0.25 = 0.375, ahead of linear.
    case PostEffectEasing_OutIn: return x < 0.5 ? (2.0 - 2.0 * x) * x : 2.0 * (x - 0.5) * (x - 0.5) + 0.5;
    // The halves meet at 0.5 here too, but at their steepest. x = 0.25 gives 0.125 and x = 0.75
    // gives 2.5 * 0.75 - 1 = 0.875.
    case PostEffectEasing_InOut: return x < 0.5 ? 2.0 * x * x : (4.0 - 2.0 * x) * x - 1.0;
    case PostEffectEasing_Smoothstep: return (3.0 - 2.0 * x) * x * x;
    // Linear, Constant and unknown numbers all end here. The hold of a Constant segment is
    // therefore not made by this function but by EvaluatePostEffectCurve, which returns before it
    // gets here.
    default: return x;
  }
}

const char *PostEffectEasingName(int32_t easing) {
  return easing >= 0 && easing < kPostEffectEasingCount ? kEasingNames[easing] : "";
}

namespace {

// The node count as a usable index bound (a damaged count reads as 0..16).
int32_t node_count(const PostEffectCurve *curve) {
  int32_t n = curve->count;
  return n < 0 ? 0 : (n > kPostEffectCurveMaxNodes ? kPostEffectCurveMaxNodes : n);
}

float clamp_to(float x, float minimum, float maximum) { return x < minimum ? minimum : (x > maximum ? maximum : x); }

// Handles of node i: the out handle a third of the way (through the node's
// own easing) toward the next node, the in handle two thirds of the way from
// the previous node (through that node's easing); a node without a neighbour
// on a side gets its value there.
void place_handles(PostEffectCurve *curve, int32_t i, int32_t out_easing) {
  // Only node i is written. The out handle of the previous node and the in handle of the next one
  // also depend on this node's value, and they keep their old numbers until they are placed in
  // turn.
  const int32_t n = node_count(curve);
  PostEffectCurveNode &node = curve->nodes[i];
  const double value = node.value;
  if (i < n - 1) {
    const double next = curve->nodes[i + 1].value;
    // With linear easing, value 0 and next value 9, this gives 3. With In easing the factor is 1/9
    // and the handle is 1.
    node.out_handle = float(value + EvaluatePostEffectEasing(out_easing, 1.0 / 3.0) * (next - value));
  } else {
    node.out_handle = node.value;
  }
  if (i > 0) {
    const PostEffectCurveNode &previous = curve->nodes[i - 1];
    const double prev = previous.value;
    // The easing of a segment belongs to the node at its left end, hence the previous node's
    // easing here. From 0 to 9 with In easing the factor is 4/9 and the handle is 4.
    node.in_handle = float(prev + EvaluatePostEffectEasing(previous.easing, 2.0 / 3.0) * (value - prev));
  } else {
    node.in_handle = node.value;
  }
}

}  // namespace

void InitPostEffectCurve(PostEffectCurve *curve, float value) {
  // Clearing the whole array, not just the first node, makes two curves started with the same
  // value identical byte for byte, whatever they held before.
  std::memset(curve->nodes, 0, sizeof(curve->nodes));
  PostEffectCurveNode &node = curve->nodes[0];
  node.time = 0.0f;
  node.value = value;
  node.in_handle = value;
  node.out_handle = value;
  node.easing = PostEffectEasing_Linear;
  node.flags = 0;
  curve->count = 1;
}

int32_t InsertPostEffectCurveNode(PostEffectCurve *curve, float time, float value) {
  const int32_t n = curve->count;
  // The raw count is tested, so a count out of range is refused here instead of being clamped. An
  // empty curve is refused as well: it needs InitPostEffectCurve first, because node 0 is its
  // fixed start.
  if (n <= 0 || n >= kPostEffectCurveMaxNodes) return -1;
  int32_t i = n;
  // Later nodes move up one slot until the place is found. Node 0 never moves, so even a time
  // before it lands at index 1. An equal time goes after the existing node: inserting 0.5 into
  // times 0, 0.5, 1 moves only the last node and returns 2.
  while (i > 1 && time < curve->nodes[i - 1].time) {
    curve->nodes[i] = curve->nodes[i - 1];
    --i;
  }
  PostEffectCurveNode &node = curve->nodes[i];
  node = PostEffectCurveNode{};
  node.time = time;
  node.value = value;
  node.easing = PostEffectEasing_Linear;
  node.flags = 0;
  // The count must go up before the handles are placed, since place_handles uses it to tell
  // whether a next node exists. With the old count, a node inserted at index 1 between two others
  // would pass for the last one and get a flat out handle.
  curve->count = n + 1;
  place_handles(curve, i, node.easing);
  return i;
}

void RemovePostEffectCurveNode(PostEffectCurve *curve, int32_t index) {
  const int32_t n = node_count(curve);
  // Node 0 cannot be removed, so this function never empties a curve; such a call is ignored
  // without a result. The handles of the remaining neighbours are not placed again.
  if (index <= 0 || index >= n) return;
  std::memmove(&curve->nodes[index], &curve->nodes[index + 1], size_t(n - index - 1) * sizeof(PostEffectCurveNode));
  // The freed slot goes back to zero, as every unused slot of a new effect is.
  curve->nodes[n - 1] = PostEffectCurveNode{};
  curve->count = n - 1;
}

void FlattenPostEffectCurve(PostEffectCurve *curve) {
  // The value is read before the curve is cleared. It is the first node's value, not the one at
  // some current time, and an empty curve becomes a constant 0. Easings and curved flags are lost
  // with the other nodes.
  const float value = node_count(curve) >= 1 ? curve->nodes[0].value : 0.0f;
  InitPostEffectCurve(curve, value);
}

void OffsetPostEffectCurve(PostEffectCurve *curve, float delta, float minimum, float maximum) {
  const int32_t n = node_count(curve);
  // Handles hold absolute values, so they must move with the nodes or curved segments would change
  // shape. Each number is clamped separately, which makes the shift irreversible at a limit: 0.2
  // and 0.9 raised by 0.3 within 0 to 1 become 0.5 and 1, and lowering them again gives 0.2 and
  // 0.7.
  for (int32_t i = 0; i < n; ++i) {
    PostEffectCurveNode &node = curve->nodes[i];
    node.value = clamp_to(node.value + delta, minimum, maximum);
    node.in_handle = clamp_to(node.in_handle + delta, minimum, maximum);
    node.out_handle = clamp_to(node.out_handle + delta, minimum, maximum);
  }
}

void UpdatePostEffectCurveHandles(PostEffectCurve *curve, int32_t index) {
  if (index < 0 || index >= node_count(curve)) return;
  // Replaces both handles of this node, including ones set by hand. After a change of the node's
  // easing, the next node needs the same call, as its in handle is derived from that easing.
  place_handles(curve, index, curve->nodes[index].easing);
}

float EvaluatePostEffectCurve(const PostEffectCurve *curve, float time) {
  const int32_t n = node_count(curve);
  if (n == 0) return 0.0f;
  const PostEffectCurveNode *nodes = curve->nodes;
  // Before the first node and from the last one on, the end values hold. Past these two tests
  // there are at least two nodes and the time lies strictly between the ends, which the search
  // below depends on.
  if (n == 1 || time <= nodes[0].time) return nodes[0].value;
  if (time >= nodes[n - 1].time) return nodes[n - 1].value;

  int32_t lo = 0;
  int32_t hi = n - 1;
  // Keeps nodes[lo].time <= time < nodes[hi].time until the two are neighbours. With times 0,
  // 0.25, 0.5, 1 and time 0.3, lo becomes 1, then hi becomes 2, and the segment from 0.25 to 0.5
  // is used.
  while (lo + 1 < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (time < nodes[mid].time)
      hi = mid;
    else
      lo = mid;
  }
  const PostEffectCurveNode &a = nodes[lo];
  const PostEffectCurveNode &b = nodes[lo + 1];

  const double d = double(b.time) - double(a.time);
  // Two nodes at the same time would lead to a division by zero below. A Constant segment keeps
  // the left value right up to the next node, then jumps.
  if (d <= 0.0 || a.easing == PostEffectEasing_Constant) return a.value;
  const double u = (double(time) - double(a.time)) / d;

  // A curved flag at either end makes the whole segment a Bezier curve. Without one, the stored
  // handles are ignored and only the left node's easing shapes the segment.
  if (!((a.flags | b.flags) & kPostEffectNodeCurved))
    return float(double(a.value) + EvaluatePostEffectEasing(a.easing, u) * (double(b.value) - double(a.value)));

  // Bezier segment: its time runs along the cubic whose inner control points
  // are the easing at a third and two thirds; solve it for u.
  double s = u;
  // For linear easing the inner control points are 1/3 and 2/3, and the cubic reduces to s itself,
  // so s = u is already exact.
  if (a.easing != PostEffectEasing_Linear) {
    const double p = EvaluatePostEffectEasing(a.easing, 1.0 / 3.0);
    const double q = EvaluatePostEffectEasing(a.easing, 2.0 / 3.0);
    // Newton's method, limited to 8 steps; the last s is used even if the tolerance was not
    // reached. With In easing p is 1/9 and q is 4/9: for u = 0.5 the first step has f = 1/3 - 1/2
    // = -1/6 and slope 1, which moves s from 0.5 to about 0.667, near the solution of about 0.651.
    for (int step = 0; step < 8; ++step) {
      const double r = 1.0 - s;
      const double f = 3.0 * s * r * r * p + 3.0 * s * s * r * q + s * s * s - u;
      if (f > -0.00001 && f < 0.00001) break;
      const double slope = 6.0 * s * r * (q - p) + 3.0 * r * r * p + 3.0 * s * s * (1.0 - q);
      // A flat spot gives no direction to step in and would divide by zero, so the current s is
      // kept.
      if (slope == 0.0) break;
      s -= f / slope;
      // A step may overshoot; outside 0 to 1 the Bezier formula would extrapolate beyond the
      // segment.
      s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    }
  }
  const double r = 1.0 - s;
  // Only the left node's out handle and the right node's in handle count. For s from 0 to 1 the
  // weights sum to 1, so the result stays within the range of the four numbers. At s = 0.5 they
  // are 1/8, 3/8, 3/8 and 1/8: end values 0 with both handles 1 give 0.75.
  return float(r * r * r * double(a.value) + 3.0 * s * r * r * double(a.out_handle) +
               3.0 * s * s * r * double(b.in_handle) + s * s * s * double(b.value));
}

// ---------------------------------------------------------------------------
// Effects.

PostEffect MakePostEffect(int32_t type) {
  PostEffect effect;
  // Sets unused curves, the name and all remaining bytes to zero, so that two new effects of one
  // type are equal in a byte comparison.
  std::memset(&effect, 0, sizeof(effect));
  effect.type = type;
  effect.flags = PostEffectFlag_Enabled;
  const PostEffectInfo *info = GetPostEffectInfo(type);
  // An unknown type still yields an enabled record with that type number. Its curves keep a count
  // of 0 and evaluate to 0.
  if (info) {
    for (int32_t i = 0; i < info->param_count; ++i)
      InitPostEffectCurve(&effect.curves[i], info->params[i].default_value);
  }
  effect.outline_color = 0xff000000u;
  effect.edge_color = 0xff1a80ffu;
  effect.bloom_mip_count = 6;
  // Gamma and gain need an explicit 1, the usual neutral setting, because the clearing above left
  // them at 0.
  for (int c = 0; c < 3; ++c) {
    effect.lift[c] = 0.0f;
    effect.gamma[c] = 1.0f;
    effect.gain[c] = 1.0f;
  }
  effect.image_tint = 0xffffffffu;
  // This adds to the flags, so it has to follow the assignment that sets the enabled flag. In the
  // catalogue only the image layer has this feature.
  if (info && (info->features & PostEffectFeature_ImageLayer)) effect.flags |= PostEffectFlag_LightAuto;
  return effect;
}

uint32_t PostEffectRenderCount(const PostEffectStack *stack) {
  if (!stack) return 0;
  // Effects beyond the limit stay in the stack but are not counted. A null stack counts as empty,
  // which also keeps the loop in PostEffectStackHasType from touching its data.
  return stack->size < kPostEffectStackLimit ? stack->size : kPostEffectStackLimit;
}

bool PostEffectStackHasType(const PostEffectStack *stack, int32_t type) {
  const uint32_t n = PostEffectRenderCount(stack);
  for (uint32_t i = 0; i < n; ++i) {
    const PostEffect &effect = stack->data[i];
    // A disabled effect does not count as present, and neither does one beyond the render limit,
    // since the loop ends there.
    if (effect.type == type && (effect.flags & PostEffectFlag_Enabled)) return true;
  }
  return false;
}

}  // namespace emb_editor
