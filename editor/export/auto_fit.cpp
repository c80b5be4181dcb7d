// Auto-fit: frames the recorded effect in the active profile's frame. It
// starts from the recording's world boxes, then renders every export frame
// (image masks and the other effects that do not belong to the framing
// switched off) and measures the drawn pixels, moving and zooming the
// perspective camera, or moving the effect and setting the orthographic
// scale, for at most ten measurements.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "app/editor.h"
#include "export/export.h"
#include "stage/recording/recording_internal.h"

namespace emb_editor {

// Fits the recording to the frame by measuring, correcting and measuring again.
// AutoFitAnimationFrame derives the view axes, a first scale and an upper limit from the recorded
// boxes, then hands SearchAutoFit a callback that places the camera or effect, renders the export
// frames and gathers their pixel bounds. The search sees nothing but those bounds, so it works the
// same for both kinds of camera. The profile's settings are edited in place while it runs; a copy
// taken beforehand is put back when no measurement was acceptable.
PixelBounds EmptyPixelBounds(int32_t width, int32_t height) { return PixelBounds{width, height, -1, -1, true}; }

// Scans a row from the left for its first pixel with alpha, then from the right for its last;
// blank rows change nothing. Alphas 0, 9, 0, 5 give columns 1 and 3, both inclusive.
void AddFramePixelBounds(const uint8_t *rgba, int32_t width, int32_t height, PixelBounds *b) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t *row = rgba + size_t(y) * size_t(width) * 4;
    int32_t first = -1;
    for (int32_t x = 0; x < width; ++x)
      if (row[x * 4 + 3]) {
        first = x;
        break;
      }
    if (first < 0) continue;
    int32_t last = first;
    // Stops short of the first hit, since last already equals it; a row with one drawn pixel needs
    // no second find.
    for (int32_t x = width - 1; x > first; --x)
      if (row[x * 4 + 3]) {
        last = x;
        break;
      }
    b->min_x = std::min(b->min_x, first);
    b->max_x = std::max(b->max_x, last);
    b->min_y = std::min(b->min_y, y);
    b->max_y = std::max(b->max_y, y);
    b->empty = false;
  }
}

// Keeps a bracket: lo is the largest scale found too small, hi the smallest found too large. The
// result is the best measurement that touched no edge, even when the search ends before reaching
// one pixel.
AutoFitResult SearchAutoFit(int32_t W, int32_t H, float start_scale, float smax,
                            const std::function<PixelBounds(float, float, float)> &measure) {
  AutoFitResult result;
  const float hw = float(W) / 2, hh = float(H) / 2;
  // The margin is 3% of the shorter side, at least 2 pixels. A 512 x 512 frame gets 15.36, so the
  // target half extent is 240.64.
  const float margin = std::max(2.0f, 0.03f * float(std::min(W, H)));
  const float tx = std::max(1.0f, hw - margin), ty = std::max(1.0f, hh - margin);
  float lo = 0, hi = FLT_MAX, s = start_scale, best = FLT_MAX;
  float mx = 0, my = 0;
  bool have_pair = false;
  float s0 = 0, e0 = 0;
  for (int32_t it = 0; it < 10; ++it) {
    const float sc = std::min(s, smax);
    ++result.iterations;
    const PixelBounds b = measure(sc, mx, my);
    if (b.empty) {
      // The seventh empty measurement gives up. Until then an empty frame counts as too large a
      // scale: from 100 the next try is 50, or 80 when lo is 64.
      if (++result.empty_measurements > 6) break;
      hi = std::min(hi, sc);
      s = lo > 0 ? std::sqrt(sc * lo) : sc / 2;
      continue;
    }
    // The maximum is inclusive, hence the + 1: columns 10 to 19 have centre 15 and half extent 5.
    const float cx = float(b.min_x + b.max_x + 1) / 2, cy = float(b.min_y + b.max_y + 1) / 2;
    const float ex = float(b.max_x - b.min_x + 1) / 2, ey = float(b.max_y - b.min_y + 1) / 2;
    const float ox = ex - tx, oy = ey - ty;
    const bool sides = b.min_x < 1 || b.max_x >= W - 1;
    const bool top_bottom = b.min_y < 1 || b.max_y >= H - 1;
    // Drawing that touches an edge may be cut off, so its extent is only a lower bound. Touching
    // while still smaller than the target means off-centre: the scale stays and only the
    // recentring below acts.
    const bool too_large = (sides && ox >= 0) || (top_bottom && oy >= 0);
    float candidate = sc;
    bool choose = false, recentre_x = true, recentre_y = true, stop = false;
    if (too_large) {
      hi = std::min(hi, sc);
      // Zero is never above lo, so the bracket's middle is taken below. An axis that touches an
      // edge is not recentred, because the centre of a cut drawing misleads.
      candidate = 0;
      choose = true;
      recentre_x = !sides;
      recentre_y = !top_bottom;
    } else if (!sides && !top_bottom) {
      // The axis with the larger overshoot decides the scale, so the other one fits as well.
      const bool y_axis = ox < oy;
      const float e = y_axis ? oy : ox;
      const float error = std::max({std::fabs(cx - hw), std::fabs(e), std::fabs(cy - hh)});
      // Stored together with the moves used for this measurement, before the recentring below
      // changes them.
      if (error < best) {
        best = error;
        result.found = true;
        result.scale = sc;
        result.move_x = mx;
        result.move_y = my;
      }
      if (error <= 1.0f) break;
      if (e >= 0)
        hi = std::min(hi, sc);
      else
        lo = std::max(lo, sc);
      // First guess by proportion: a half extent of 120 against a target of 240 doubles the scale.
      candidate = sc * (y_axis ? ty / ey : tx / ex);
      if (have_pair && std::fabs(sc - s0) > 0.001f * sc) {
        // With two measurements a secant replaces the proportion. Errors of -120 at scale 1 and
        // -40 at 1.5 give slope 160 and a candidate of 1.75.
        const float slope = (e - e0) / (sc - s0);
        if (slope > 0) candidate = sc - e / slope;
      }
      have_pair = true;
      s0 = sc;
      e0 = e;
      choose = true;
    }
    float next = candidate;
    if (choose) {
      // A candidate outside the bracket is replaced by its geometric middle, 2 for 1 and 4; with
      // one end still open, the known end is doubled or halved.
      if (next <= lo || next >= hi) next = hi == FLT_MAX ? 2 * lo : lo == 0 ? hi / 2 : std::sqrt(hi * lo);
      // A step changes the scale by at most a factor of eight. The inner max keeps the upper bound
      // from falling below the lower one, which std::clamp requires.
      next = std::clamp(next, sc / 8, std::max(sc / 8, std::min(8 * sc, smax)));
      // Ends when the bracket is within 0.2%, or when the limit was just measured and a larger
      // scale is still wanted.
      if ((hi != FLT_MAX && hi <= 1.002f * lo) || (smax <= sc && smax <= next)) stop = true;
    }
    // Divided by the scale to turn pixels into world units: 30 pixels at 60 per unit move 0.5.
    if (recentre_x) mx += (hw - cx) / sc;
    if (recentre_y) my += (hh - cy) / sc;
    s = next;
    if (stop) break;
  }
  return result;
}

namespace {

struct Vec3 {
  float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalise(Vec3 a) {
  const float n = std::sqrt(dot(a, a));
  return n > 0 ? a * (1.0f / n) : Vec3{0, 0, -1};
}
Vec3 of(orzo_vec3 v) { return {v.x, v.y, v.z}; }

}  // namespace

void Editor::AutoFitAnimationFrame() {
  emb_effect_descriptor *effect = selection.HasCurrentEffect() ? selection.GetCurrentEffect() : nullptr;
  AnimationProfile *profile = effect ? GetActiveProfile(effect) : nullptr;
  emb_animation_manager *m = preview.playback_manager;
  if (!profile || !m || !emb__has_object_tag(m, emb_object_animation_manager)) return;
  const emb_sprite_data_info *info = m->effects.Find(effect->path_hash);
  emb_animation_settings &s = profile->settings;
  if (!info || info->frames.size == 0 || (s.animation_flags & kAnimationSeamless) || s.export_frame_count < 1) return;

  // The world box of the frames that hold anything.
  Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  bool any = false;
  const Vec3 position{s.position_x, s.position_y, s.position_z};
  for (const emb_frame_meta &f : info->frames) {
    const Vec3 a{f.min_corner[0], f.min_corner[1], f.min_corner[2]},
        b{f.max_corner[0], f.max_corner[1], f.max_corner[2]};
    // Frames with a zero box are left out; they would stretch the union towards the effect's
    // position.
    if (!(dot(b - a, b - a) > 0)) continue;
    any = true;
    const Vec3 p = position + a, q = position + b;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  }
  if (!any) return;
  const Vec3 C = (lo + hi) * 0.5f;
  ApplyProfileCamera(&s);
  const orzo_camera &camera = cameras.animation;
  const uint32_t mode = uint32_t(s.animation_view_mode);
  const bool orthographic = mode == core::kViewFlat || mode == core::kViewIsometric;
  Vec3 F{0, 0, -1}, R{1, 0, 0}, U{0, 1, 0};
  if (mode == core::kViewIsometric) {
    const Vec3 p = of(camera.position);
    // The isometric view looks from the camera's position at the origin; a position almost at the
    // origin has no direction, so -Z stands in.
    F = dot(p, p) < 1e-8f ? Vec3{0, 0, -1} : normalise(p * -1.0f);
    R = normalise(cross(F, of(camera.up)));
    U = cross(R, F);
  } else if (mode != core::kViewFlat) {
    F = normalise(of(camera.front));
    R = normalise(cross(F, of(camera.up)));
    U = cross(R, F);
  }
  float hx = 0, hy = 0, near = 0;
  // The bits of c choose a corner: 5 takes hi.x, lo.y and hi.z. near ends as the depth of the
  // corner closest to the eye, relative to the centre, and is never above 0.
  for (int c = 0; c < 8; ++c) {
    const Vec3 corner = Vec3{(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z} - C;
    hx = std::max(hx, std::fabs(dot(corner, R)));
    hy = std::max(hy, std::fabs(dot(corner, U)));
    near = std::min(near, dot(corner, F));
  }

  // The renderer, with the effects that do not belong to the framing off.
  PostEffectStack stack{};
  stack.assign(profile->post_effects);
  for (PostEffect &e : stack) {
    const PostEffectInfo *entry = GetPostEffectInfo(e.type);
    if (entry && entry->skip_when_fitting) e.flags &= ~uint32_t(PostEffectFlag_Enabled);
  }
  // Taken before place() starts to overwrite the profile's settings through s.
  const emb_animation_settings saved = s;
  ExportFrameState state;
  if (!PrepareFrameExport(effect, &stack, true, &state)) {
    FinishFrameExport(state);
    stack.free();
    return;
  }
  const int32_t W = state.width, H = state.height;
  const float aspect = float(W) / float(H);
  const float hh = float(H) / 2;
  const float t = std::tan(s.camera_fov / 2);
  // Pixel rows grow downwards, so vertical moves are counted along the down axis.
  const Vec3 D = U * -1.0f;
  float scale, smax = FLT_MAX;
  Vec3 P = position;
  if (orthographic) {
    // Takes the box centre's offsets along R and U out of the position, which brings the centre to
    // the middle of the view.
    P = position - U * dot(C, U) - R * dot(C, R);
    scale = hh / std::max({0.01f, hy, hx / aspect});
  } else {
    const float dist = std::max(hy / t, hx / (t * aspect));
    scale = hh / (std::max(dist - near, 0.5f) * t);
    // Keeps the nearest corner 0.1 in front of the eye, and the eye at least 0.5 from the centre:
    // with near at -3 the closest distance is 3.1.
    smax = hh / (std::max(0.1f - near, 0.5f) * t);
  }
  // Starts below the estimate, to make it less likely that the first measurement touches an edge.
  scale *= 0.7f;

  ExportSheet image = CreateExportSheet(device, uint32_t(W), uint32_t(H));
  const int32_t index = image.index;
  FrameCopyConstants constants{0, 0, s.color_option, state.output_index, uint32_t(std::max(index, 0)), 0, 0, W, H};
  auto place = [&](float sc, float mx, float my) {
    if (orthographic) {
      s.camera_isometric_scale = hh / sc;
      const Vec3 p = P + R * mx + D * my;
      s.position_x = p.x;
      s.position_y = p.y;
      s.position_z = p.z;
    } else {
      const Vec3 target = C - R * mx - D * my;
      // Inverts the scale formula: a half height of 256, t of 0.5 and scale 128 put the eye 4
      // units away.
      const Vec3 eye = target - F * (hh / (t * sc));
      s.camera_position_x = eye.x;
      s.camera_position_y = eye.y;
      s.camera_position_z = eye.z;
    }
    // The renderer works from its own copy of the settings, which has to follow each move.
    state.settings = s;
    ApplyProfileCamera(&s);
  };
  const AutoFitResult fit = SearchAutoFit(W, H, scale, smax, [&](float sc, float mx, float my) {
    place(sc, mx, my);
    PixelBounds b = EmptyPixelBounds(W, H);
    // Without a sheet each measurement is empty, so the search ends with nothing found and the
    // settings are restored.
    if (index < 0) return b;
    for (int32_t i = 0; i < state.frame_count; ++i)
      if (RenderExportFrame(state, i, image, constants))
        AddFramePixelBounds(static_cast<const uint8_t *>(orzo_BufferData(image.buffer)), W, H, &b);
    return b;
  });
  FreeExportSheet(device, &image);
  FinishFrameExport(state);
  stack.free();
  if (!fit.found) {
    s = saved;
    ApplyProfileCamera(&s);
    return;
  }
  // The last measurement need not be the best one, so the chosen placement is applied again.
  place(fit.scale, fit.move_x, fit.move_y);
  if (!orthographic) {
    const Vec3 d = Vec3{s.position_x, s.position_y, s.position_z} -
                   Vec3{s.camera_position_x, s.camera_position_y, s.camera_position_z};
    s.animation_offset_into_camera = std::sqrt(dot(d, d));
  }
}

}  // namespace emb_editor
