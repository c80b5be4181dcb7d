// Colour-space conversion (HSV, Oklab) and the small colour helpers.
#include "emberloom/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Converts single colours between RGB and HSV, with hue in degrees, and from Oklab to clamped
// sRGB, next to two small value helpers. The functions keep no state and write through output
// pointers they don't check. Both HSV directions keep hue below 360, so the sector chosen from it
// stays within 0 to 5.
void emb__hsv_to_rgb(emb_vec3 *out, emb_vec3 hsv) {
  const float s = hsv.y, v = hsv.z;
  if (!(s > 0.0f)) {
    *out = {v, v, v};
    return;
  }
  float hue = hsv.x;
  if (!std::isfinite(hue)) {
    hue = 0.0f;
  } else if (hue < 0.0f || hue >= 360.0f) {
    hue = std::fmod(hue, 360.0f);
    if (hue < 0.0f) hue += 360.0f;
    if (hue >= 360.0f) hue = 0.0f;  // -tiny + 360 rounds to 360
  }
  float h = hue / 60.0f;
  if (h >= 6.0f) h = 0.0f;  // a hue just below 360 whose sixth rounds to 6
  const int sector = static_cast<int>(std::floor(h));
  const float f = h - static_cast<float>(sector);
  // p is the smallest component, q the falling one and t the rising one. Hue 90 with s = v = 1
  // gives h = 1.5, sector 1, f = 0.5 and q = 0.5, hence (0.5, 1, 0).
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - s * f);
  const float t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
    case 0: *out = {v, t, p}; break;
    case 1: *out = {q, v, p}; break;
    case 2: *out = {p, v, t}; break;
    case 3: *out = {p, q, v}; break;
    case 4: *out = {t, p, v}; break;
    default: *out = {v, p, q}; break;
  }
}

void emb__rgb_to_hsv(emb_vec3 *out, emb_vec3 rgb) {
  const float r = rgb.x, g = rgb.y, b = rgb.z;
  const float max = std::max(r, std::max(g, b));
  const float min = std::min(r, std::min(g, b));
  const float chroma = max - min;
  if (chroma < 1e-5f) {
    *out = {0.0f, 0.0f, max};
    return;
  }
  // Reached only with real chroma but no positive channel. Hue is NaN there, yet saturation 0
  // makes emb__hsv_to_rgb return before it reads the hue.
  if (!(max > 0.0f)) {
    *out = {std::numeric_limits<float>::quiet_NaN(), 0.0f, max};
    return;
  }
  float hue;
  if (r == max) {
    hue = (g - b) / chroma;
  } else if (g == max) {
    hue = (b - r) / chroma + 2.0f;
  } else {
    hue = (r - g) / chroma + 4.0f;
  }
  hue *= 60.0f;
  if (hue < 0.0f) hue += 360.0f;
  if (hue >= 360.0f) hue = 0.0f;  // -tiny + 360 rounds to 360
  *out = {hue, chroma / max, max};
}

// Linear light to the sRGB transfer curve, clamped into [0, 1].
static float encode_srgb(float x) {
  // The negated test also turns NaN into 0.
  if (!(x > 0.0f)) return 0.0f;
  const float e = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
  return std::min(e, 1.0f);
}

void emb__oklab_to_srgb(emb_vec3 *out, float L, float a, float b) {
  const float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  // Cubing undoes the cube roots taken on the way into Oklab.
  const float l = l_ * l_ * l_;
  const float m = m_ * m_ * m_;
  const float s = s_ * s_ * s_;
  const float red = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  const float green = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  const float blue = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
  *out = {encode_srgb(red), encode_srgb(green), encode_srgb(blue)};
}

bool emb__split_signed_unit(float v, float *first, float *second) {
  const float c = std::clamp(v, -1.0f, 1.0f);
  // std::clamp passes NaN through, so it is caught here and treated as zero.
  if (c == 0.0f || std::isnan(c)) {
    *first = 0.0f;
    *second = 0.0f;
    return false;
  }
  *first = -std::max(c, 0.0f);
  *second = c;
  return true;
}

bool emb__is_color_graph(uint32_t graph_type) { return graph_type >= 48 && graph_type <= 52; }
