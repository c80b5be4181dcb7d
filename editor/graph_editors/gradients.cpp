// Colour gradients: the built-in presets and the adjustment of their colours,
// and the colour conversions of the colour picker (HSL and Oklab).
#include <algorithm>
#include <cmath>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "graphs/graph_sets_internal.h"
#include "library/cloning_internal.h"

namespace emb_editor {

namespace {

// Builds the built-in colour gradients into the editor's preset list and converts colours between
// sRGB, HSL, HSV and Oklab. CreateGradientPresets runs once per list: it turns each row of a
// constant table into three reused work graphs and copies those into a gradient already stored in
// the list. The colour functions share no state. The two Oklab conversions undo each other for
// colours sRGB can show, and MaxOklchChroma relies on their disagreement outside that range to
// find its edge.
struct PresetStop {
  float frame, r, g, b;
};
// Only the first `count` entries of `stops` are meaningful; the rest are zero, so a loop must stop
// at `count`.
struct Preset {
  int count;
  PresetStop stops[5];
};

// Each row starts at frame 0 and rises in frame order. CreateGradientPresets takes only the colour
// of the first stop, so a different first frame would be ignored.
const Preset kPresets[15] = {
    {5,
     {{0, 1, 1, 0.95f},
      {0.15f, 1, 0.9f, 0.3f},
      {0.4f, 0.9f, 0.3f, 0.05f},
      {0.7f, 0.3f, 0.05f, 0.02f},
      {1, 0.02f, 0.02f, 0.02f}}},
    {4, {{0, 1, 1, 0.9f}, {0.3f, 1, 0.65f, 0.1f}, {0.7f, 0.85f, 0.25f, 0.03f}, {1, 0.55f, 0.08f, 0.02f}}},
    {4, {{0, 1, 0.95f, 0.4f}, {0.3f, 1, 0.5f, 0.1f}, {0.6f, 0.7f, 0.15f, 0.05f}, {1, 0.15f, 0.13f, 0.12f}}},
    {4, {{0, 1, 0.7f, 0.2f}, {0.25f, 0.8f, 0.35f, 0.08f}, {0.55f, 0.35f, 0.15f, 0.05f}, {1, 0.08f, 0.07f, 0.06f}}},
    {3, {{0, 1, 0.6f, 0.1f}, {0.5f, 0.7f, 0.1f, 0.02f}, {1, 0.15f, 0.02f, 0.01f}}},
    {4, {{0, 1, 0.9f, 0.3f}, {0.33f, 0.9f, 0.4f, 0.1f}, {0.66f, 0.4f, 0.1f, 0.08f}, {1, 0.1f, 0.1f, 0.15f}}},
    {3, {{0, 0.55f, 0.45f, 0.35f}, {0.5f, 0.3f, 0.25f, 0.2f}, {1, 0.08f, 0.07f, 0.06f}}},
    {3, {{0, 0.6f, 0.58f, 0.55f}, {0.5f, 0.28f, 0.27f, 0.26f}, {1, 0.07f, 0.07f, 0.07f}}},
    {4, {{0, 0.9f, 0.95f, 1}, {0.3f, 0.3f, 0.8f, 1}, {0.7f, 0.1f, 0.3f, 0.9f}, {1, 0.03f, 0.05f, 0.2f}}},
    {3, {{0, 1, 1, 1}, {0.4f, 0.3f, 0.6f, 1}, {1, 0.5f, 0.1f, 0.8f}}},
    {3, {{0, 0.8f, 1, 0.3f}, {0.5f, 0.2f, 0.7f, 0.1f}, {1, 0.02f, 0.15f, 0.02f}}},
    {3, {{0, 1, 0.9f, 1}, {0.4f, 1, 0.3f, 0.6f}, {1, 0.3f, 0.05f, 0.3f}}},
    {2, {{0, 0.9f, 1, 0.2f}, {1, 0.6f, 0.85f, 0.15f}}},
    {2, {{0, 0.83f, 0.24f, 1}, {1, 0.23f, 0.17f, 1}}},
    {5,
     {{0, 1, 1, 0.41f},
      {0.25f, 0.41f, 0.67f, 1},
      {0.5f, 0.68f, 0.41f, 1},
      {0.75f, 1, 0.41f, 0.78f},
      {1, 0.98f, 0.5f, 0.05f}}},
};

constexpr uint32_t kColourValueClass = 19;

// The straight part near black meets the power curve at 0.04045, which maps to about 0.0031308,
// the threshold of LinearToSrgb. For example 0.5 becomes about 0.214.
float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float LinearToSrgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// Oklab to linear sRGB, unclamped.
void OklabToLinear(float L, float a, float b, float out[3]) {
  const float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  // Cubing undoes the cube roots of RgbToOklab and keeps the sign of negative values.
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  // White (L 1, a and b 0) makes l, m and s all 1, and each row then sums to 1. Colours outside
  // sRGB give channels below 0 or above 1, which the caller has to clamp.
  out[0] = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  out[1] = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  out[2] = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
}

}  // namespace

void InitGradient(ColorGradient *gradient) {
  emb__init_graph(&gradient->red, emb_graph_node_bucket_size);
  emb__init_graph(&gradient->green, emb_graph_node_bucket_size);
  emb__init_graph(&gradient->blue, emb_graph_node_bucket_size);
}

// The returned pointer stays valid only until the vector reallocates, so the caller reserves room
// first.
ColorGradient *PushGradientPreset(std::vector<ColorGradient> *list, const ColorGradient &gradient) {
  list->push_back(gradient);
  return &list->back();
}

void CreateGradientPresets(Editor *editor) {
  std::vector<ColorGradient> &list = editor->graph_editors.gradient_presets;
  if (!list.empty()) return;
  // One place for each row of kPresets, so that no push moves gradients whose graphs are already
  // filled.
  list.reserve(15);
  emb_graph work[3];
  for (uint32_t c = 0; c < 3; ++c) {
    emb__init_graph(&work[c], emb_graph_node_bucket_size);
    emb__reset_graph(&work[c], 0, kColourValueClass, false);
    // Red, green and blue are graph types 48, 49 and 50, the same as those of the stored graphs
    // below.
    work[c].type = 48 + c;
  }
  for (const Preset &preset : kPresets) {
    for (uint32_t c = 0; c < 3; ++c) {
      const float first = c == 0 ? preset.stops[0].r : c == 1 ? preset.stops[0].g : preset.stops[0].b;
      // The first stop's value goes in with the reset, which also starts the reused graph afresh
      // for this preset; the loop therefore begins at stop 1.
      emb__reset_graph(&work[c], first, kColourValueClass, true);
      for (int i = 1; i < preset.count; ++i) {
        const PresetStop &s = preset.stops[i];
        emb__add_graph_node_values(&work[c], s.frame, c == 0 ? s.r : c == 1 ? s.g : s.b, 0, 0, 0, 0, 0);
      }
    }
    // The gradient is pushed before it has nodes and filled through `stored`, so the copies land
    // in the list's own graphs and not in this local one.
    ColorGradient gradient;
    InitGradient(&gradient);
    ColorGradient *stored = PushGradientPreset(&list, gradient);
    stored->red.value_range_class = stored->green.value_range_class = stored->blue.value_range_class =
        kColourValueClass;
    stored->red.type = 48;
    stored->green.type = 49;
    stored->blue.type = 50;
    emb__copy_graph(&work[0], &stored->red, false);
    emb__copy_graph(&work[1], &stored->green, false);
    emb__copy_graph(&work[2], &stored->blue, false);
  }
  for (emb_graph &graph : work) emb__free_graph(&graph);
}

void AdjustGradientColour(float hue, float brightness, float saturation, float contrast, float rgb[3]) {
  // Brightness applies first and is capped per channel, so strong values can shift the hue: at 2,
  // (0.6, 0.3, 0.1) becomes (1, 0.6, 0.2).
  float r = std::min(brightness * rgb[0], 1.0f), g = std::min(brightness * rgb[1], 1.0f),
        b = std::min(brightness * rgb[2], 1.0f);
  float h = 0, s = 0, v = 0;
  ImGui::ColorConvertRGBtoHSV(r, g, b, h, s, v);
  // ImGui's hue of 0 to 1 becomes degrees here. One wrap is enough for a shift of 0 to 360: 300 +
  // 90 gives 390, then 30.
  h = h * 360 + hue;
  if (h > 360) h -= 360;
  s = std::min(s * saturation, 1.0f);
  // Contrast stretches the value around 0.5: 0.8 at contrast 1.5 gives 0.95, and contrast 0
  // flattens everything to 0.5.
  v = std::max(std::min((v - 0.5f) * contrast + 0.5f, 1.0f), 0.0f);
  ImGui::ColorConvertHSVtoRGB(h / 360, s, v, rgb[0], rgb[1], rgb[2]);
}

void HslToRgb(float h, float s, float l, float *r, float *g, float *b) {
  // Without saturation the hue has no effect, so every channel is the lightness.
  if (s < 0.00001f) {
    *r = *g = *b = l;
    return;
  }
  // The hue becomes a position in six sectors. Hue 1 gives 6, which the last branch turns into the
  // same red as hue 0, because x is then 0.
  const float h6 = 6 * h;
  // c is the spread between the largest and smallest channel, x the middle channel and m the lift
  // that centres them on l. For h 0.25, s 1, l 0.5: h6 is 1.5, c 1, x 0.5, m 0, giving (0.5, 1,
  // 0).
  const float c = (1 - std::fabs(2 * l - 1)) * s;
  const float x = c * (1 - std::fabs(std::fmod(h6, 2.0f) - 1));
  const float m = l - c / 2;
  float rp, gp, bp;
  if (h6 < 1) {
    rp = c, gp = x, bp = 0;
  } else if (h6 < 2) {
    rp = x, gp = c, bp = 0;
  } else if (h6 < 3) {
    rp = 0, gp = c, bp = x;
  } else if (h6 < 4) {
    rp = 0, gp = x, bp = c;
  } else if (h6 < 5) {
    rp = x, gp = 0, bp = c;
  } else {
    rp = c, gp = 0, bp = x;
  }
  *r = std::clamp(rp + m, 0.0f, 1.0f);
  *g = std::clamp(gp + m, 0.0f, 1.0f);
  *b = std::clamp(bp + m, 0.0f, 1.0f);
}

void RgbToHsl(float r, float g, float b, float *h, float *s, float *l) {
  const float mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
  *l = (mx + mn) / 2;
  const float d = mx - mn;
  // A grey has no hue, and returning here also keeps the divisions by d below away from zero.
  if (d < 0.00001f) {
    *h = 0;
    *s = 0;
    return;
  }
  *s = d / (1 - std::fabs(2 * *l - 1));
  float sixths;
  if (mx == r) {
    // fmod keeps the sign, so a red with more blue than green comes out negative and is moved up a
    // full turn: (1, 0, 0.5) gives -0.5, then 5.5, a hue of about 0.917.
    sixths = std::fmod((g - b) / d, 6.0f);
    if (sixths < 0) sixths += 6;
  } else if (mx == g) {
    sixths = (b - r) / d + 2;
  } else {
    sixths = (r - g) / d + 4;
  }
  *h = sixths / 6;
}

void RgbToOklab(float r, float g, float b, float *L, float *a, float *bb) {
  const float lr = SrgbToLinear(r), lg = SrgbToLinear(g), lb = SrgbToLinear(b);
  // The mixing needs linear light, hence the conversion above. Each row's weights sum to 1, so
  // greys give equal l, m and s, and a and b close to 0.
  const float l = std::cbrt(0.4122214708f * lr + 0.5363325363f * lg + 0.0514459929f * lb);
  const float m = std::cbrt(0.2119034982f * lr + 0.6806995451f * lg + 0.1073969566f * lb);
  const float s = std::cbrt(0.0883024619f * lr + 0.2817188376f * lg + 0.6299787005f * lb);
  *L = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
  *a = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
  *bb = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
}

void OklabToRgb(float L, float a, float b, float *r, float *g, float *bb) {
  float linear[3];
  OklabToLinear(L, a, b, linear);
  float *out[3] = {r, g, bb};
  // Both clamps change a colour that sRGB cannot show, and MaxOklchChroma detects exactly that
  // change.
  for (int i = 0; i < 3; ++i) *out[i] = std::clamp(LinearToSrgb(std::max(linear[i], 0.0f)), 0.0f, 1.0f);
}

float MaxOklchChroma(float L, float hue) {
  // Bisection on the chroma: a chroma is in gamut when the colour it gives
  // comes back with the same chroma (the conversion to sRGB clamped
  // nothing) and every channel lies within [0.001, 0.999].
  const float ch = std::cos(hue), sh = std::sin(hue);
  // Sixteen halvings of 0 to 0.4 narrow the bracket to about 0.000006.
  float lo = 0, hi = 0.4f;
  for (int i = 0; i < 16; ++i) {
    const float m = (lo + hi) / 2;
    float rgb[3], back_L, a, b;
    OklabToRgb(L, m * ch, m * sh, &rgb[0], &rgb[1], &rgb[2]);
    RgbToOklab(rgb[0], rgb[1], rgb[2], &back_L, &a, &b);
    bool inside = std::fabs(std::sqrt(a * a + b * b) - m) < 0.001f;
    for (float v : rgb) inside = inside && v >= 0.001f && v <= 0.999f;
    (inside ? lo : hi) = m;
  }
  // The lower bound has passed the test itself, or is still 0 when no tried chroma did.
  return lo;
}

}  // namespace emb_editor
