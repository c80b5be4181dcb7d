// Placement of the image effects' pictures (see post_effect_images.h).
#include "postfx/post_effect_images.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>
#include <tuple>
#include <utility>

#include "app/editor.h"
#include "images/image_codec.h"
#include "images/image_library.h"

namespace emb_editor {

namespace {

// A NaN fails both comparisons and comes back unchanged, so callers that must not pass one on test
// for it themselves.
float clampf(float x, float a, float b) { return x < a ? a : (x > b ? b : x); }

// These helpers copy bytes, so a value can sit at any offset of a byte block without an aligned
// pointer or a type-punned cast.
void put_u32(uint8_t *b, uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
void put_i32(uint8_t *b, uint32_t at, int32_t v) { std::memcpy(b + at, &v, 4); }
void put_f32(uint8_t *b, uint32_t at, float v) { std::memcpy(b + at, &v, 4); }
float get_f32(const uint8_t *b, uint32_t at) {
  float v;
  std::memcpy(&v, b + at, 4);
  return v;
}

// Frame size of the image, 0 counting as 1.
void frame_size(const CollectionImage *image, float *w, float *h) {
  *w = image && image->frame_width ? float(image->frame_width) : 1.0f;
  *h = image && image->frame_height ? float(image->frame_height) : 1.0f;
}

}  // namespace

// A non-null result guarantees a non-null collection_image with at least one frame; the callers
// below dereference it without another check. Hash 0 stands for no image.
ImageEntry *FindPostEffectImage(Editor *editor, const PostEffect &effect) {
  if (!editor || effect.image_hash == 0) return nullptr;
  ImageEntry *entry = editor->images.Find(effect.image_hash);
  if (!entry || !entry->collection_image) return nullptr;
  const CollectionImage &image = *entry->collection_image;
  if (orzo_IsEmptyHandle(image.gpu_image) || !orzo_GetImage(image.gpu_image) || image.frame_count == 0) return nullptr;
  return entry;
}

// Written as a negated comparison so that NaN also gives frame 0. With 4 frames, 0.5 gives frame
// 2, 1 wraps to frame 0 and 1.25 gives frame 1.
uint32_t PostEffectImageFrameAt(float value, uint32_t frame_count) {
  if (frame_count <= 1 || !(value > 0)) return 0;
  // The small addend keeps a value meant to land on a frame from falling just short: 0.7 as a
  // float is slightly under 0.7, so with 10 frames the product is 6.9999999 and would floor to 6,
  // not 7.
  const double frame = std::floor(double(frame_count) * double(value) + 0.0001);
  // The modulo comes before the cast, so a large value still ends below frame_count and within the
  // integer's range.
  return uint32_t(std::fmod(frame, double(frame_count)));
}

// A 200 x 100 image in a 400 x 400 frame at scale 1 becomes 400 x 200 in case 0 (factor 2), 800 x
// 400 in case 1 (factor 4), 400 x 400 in case 2 and stays 200 x 100 otherwise. The lower limit on
// each side matters because callers divide by the results.
void PostEffectImageSize(const PostEffect &effect, const CollectionImage *image, float fw, float fh, float scale,
                         float *width, float *height) {
  float iw, ih;
  frame_size(image, &iw, &ih);
  float w, h;
  switch (effect.shape_fit) {
    case 0: {
      const float k = std::min(fw / iw, fh / ih);
      w = iw * k;
      h = ih * k;
      break;
    }
    case 1: {
      const float k = std::max(fw / iw, fh / ih);
      w = iw * k;
      h = ih * k;
      break;
    }
    case 2:
      w = fw;
      h = fh;
      break;
    default:
      w = iw;
      h = ih;
      break;
  }
  *width = std::max(w * scale, 0.001f);
  *height = std::max(h * scale, 0.001f);
}

// Writes the inverse of the picture's placement: for a frame pixel (px, py), u = m24 px + m32 py +
// m40 and v = m28 px + m36 py + m44, the number in each name being its byte offset. Unrotated at x
// = y = 0.5 in a 400 x 400 frame with a drawn size of 400 x 200, m44 is -0.5, so py = 100 gives v
// = 0, the picture's top edge.
bool BuildPostEffectImageTransform(Editor *editor, const PostEffect &effect, uint32_t input_index,
                                   uint32_t output_index, float fw, float fh, float x, float y, float scale,
                                   float degrees, float frame_value, uint8_t block[kPostEffectImageBlockSize]) {
  std::memset(block, 0, kPostEffectImageBlockSize);
  put_u32(block, 0, input_index);
  put_u32(block, 4, output_index);
  // Index -1 goes in before the lookup, so the early return below still leaves a complete block
  // that passes the frame through.
  put_i32(block, 8, -1);
  // Offset 20 is a shared flag word: this function sets only bit 1, and
  // MakePostEffectImagePushConstants reads it back to add its own bits.
  put_u32(block, 20, effect.shape_filter == 1 ? 2u : 0u);
  ImageEntry *entry = FindPostEffectImage(editor, effect);
  if (!entry) return false;
  const CollectionImage *image = entry->collection_image;
  put_i32(block, 8, orzo_ImageBindlessIndex(orzo_GetImage(image->gpu_image), ORZO_BINDLESS_COLLECTION_IMAGES));
  put_u32(block, 12, editor->preview.library_draw.sampler_index);
  float sw, sh;
  PostEffectImageSize(effect, image, fw, fh, scale, &sw, &sh);
  const float r = emb_DegreesToRadians(degrees), c = std::cos(r), s = std::sin(r);
  float m24 = c / sw, m28 = -s / sh, m32 = s / sw, m36 = c / sh;
  float m40 = 0.5f - (fh * y * s + fw * x * c) / sw, m44 = 0.5f - (fh * y * c - fw * x * s) / sh;
  // A flip replaces u by 1 - u, which negates both factors of u and turns its offset into 1 -
  // offset. The v flip below works the same way.
  if (effect.shape_flip & 1) {
    m24 = -m24;
    m32 = -m32;
    m40 = 1 - m40;
  }
  if (effect.shape_flip & 2) {
    m28 = -m28;
    m36 = -m36;
    m44 = 1 - m44;
  }
  put_f32(block, 24, m24);
  put_f32(block, 28, m28);
  put_f32(block, 32, m32);
  put_f32(block, 36, m36);
  put_f32(block, 40, m40);
  put_f32(block, 44, m44);
  float iw, ih;
  frame_size(image, &iw, &ih);
  // Image pixels per drawn pixel on the more reduced axis; its log2 is the mip level. An image
  // 1024 wide drawn 256 wide gives 4, so level 2, while an enlarged picture stays at level 0.
  const float k = std::max(iw / sw, ih / sh);
  put_f32(block, 48, k > 1 ? std::log2(k) : 0.0f);
  put_u32(block, 16, PostEffectImageFrameAt(frame_value, image->frame_count));
  return true;
}

// The two passes share the first 52 bytes but read the curves and flag bits differently: the frame
// value is slot 8 for a mask and slot 6 for a layer, and bits 0 and 2 have separate meanings in
// each branch.
uint32_t MakePostEffectImagePushConstants(Editor *editor, const PostEffect &effect, const float params[10],
                                          uint32_t input_index, uint32_t output_index, uint32_t width, uint32_t height,
                                          int32_t rendered_index, uint8_t out[128]) {
  const float *P = params;
  const bool mask = effect.type == PostEffectType_ImageMask;
  if (!mask && effect.type != PostEffectType_ImageLayer) return 0;
  std::memset(out, 0, 128);
  const float frame = clampf(mask ? P[8] : P[6], 0, 64);
  // The result is ignored on purpose, since a missing image already left index -1 in the block.
  // ComputePostEffectMaskCrop repeats these clamp ranges; change both together, or the crop no
  // longer matches what is drawn.
  BuildPostEffectImageTransform(editor, effect, input_index, output_index, float(width), float(height),
                                clampf(P[0], -0.5f, 1.5f), clampf(P[1], -0.5f, 1.5f), clampf(P[2], 0.01f, 8),
                                clampf(P[3], -360, 360), frame, out);
  uint32_t flags;
  std::memcpy(&flags, out + 20, 4);
  if (mask) {
    // For a mask, slot 6 adds up to 6 mip levels to the level the transform chose, which softens
    // the picture.
    put_f32(out, 48, get_f32(out, 48) + clampf(P[6], 0, 6));
    if (effect.shape_channel == 1) flags |= 1;
    if (effect.flags & PostEffectFlag_Invert) flags |= 4;
    put_u32(out, 20, flags);
    put_f32(out, 52, clampf(P[4], 0, 1));
    put_f32(out, 56, clampf(P[5], 0, 1));
    put_f32(out, 60, clampf(P[7], 0, 1));
    return 64;
  }
  const bool front = effect.image_placement == 1;
  if (front) {
    flags |= 1;
    if (effect.image_blend == 1) flags |= 4;
  }
  put_f32(out, 52, clampf(P[4], 0, 1));
  put_f32(out, 56, clampf(P[5], 0, 1));
  // The tint's lowest byte goes first, to offsets 60, 64 and 68; a byte of 0x80 becomes 128 / 255,
  // about 0.502.
  for (uint32_t c = 0; c < 3; ++c) put_f32(out, 60 + 4 * c, float((effect.image_tint >> (8 * c)) & 0xFF) / 255.0f);
  put_i32(out, 72, -1);
  // The rendered frame is handed over only to a layer that is not in front and has the flag;
  // otherwise the index stays -1 and bit 3 stays clear, so the two always agree.
  if (rendered_index >= 0 && !front && (effect.flags & PostEffectFlag_LightAuto)) {
    put_i32(out, 72, rendered_index);
    flags |= 8;
  }
  put_u32(out, 20, flags);
  return 76;
}

// ---------------------------------------------------------------------------
// Bounds cache and mask crop

namespace {

// Keyed by image hash. Records stay until FreePostEffectImageCache, including those of images that
// could not be decoded.
emb_storage_map<PostEffectImageBounds> g_bounds_cache{};

void set_rect(emb_vector<float> &rects, uint32_t frame, float a, float b, float c, float d) {
  float *r = rects.data + 4 * frame;
  r[0] = a;
  r[1] = b;
  r[2] = c;
  r[3] = d;
}

// Scans one cell of the decoded sheet into both rectangles of the frame.
void scan_cell(const ImageBitmap &bitmap, uint32_t x0, uint32_t y0, uint32_t cw, uint32_t ch, uint32_t frame,
               PostEffectImageBounds &bounds) {
  // Index 0 collects pixels with any alpha, index 1 only those that also have a non-zero colour. A
  // high bound still at -1 after the scan means that no pixel counted.
  int64_t lo[2][2] = {{INT64_MAX, INT64_MAX}, {INT64_MAX, INT64_MAX}}, hi[2][2] = {{-1, -1}, {-1, -1}};
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      // Assumes 4 bytes a pixel and a cell wholly inside the bitmap; GetPostEffectImageBounds
      // checks both before calling.
      const uint8_t *p = bitmap.pixels + size_t(y0 + y) * bitmap.stride + size_t(x0 + x) * 4;
      if (p[3] == 0) continue;
      // An opaque black pixel widens the alpha rectangle but not the colour one.
      const bool coloured = p[0] || p[1] || p[2];
      for (int k = 0; k < (coloured ? 2 : 1); ++k) {
        lo[k][0] = std::min<int64_t>(lo[k][0], x);
        lo[k][1] = std::min<int64_t>(lo[k][1], y);
        hi[k][0] = std::max<int64_t>(hi[k][0], x);
        hi[k][1] = std::max<int64_t>(hi[k][1], y);
      }
    }
  for (int k = 0; k < 2; ++k) {
    // The inverted rectangle marks an empty frame, which the crop recognises by u0 < u1 failing.
    // Otherwise the high edge is exclusive: pixels 2 to 5 of a cell 8 wide give 0.25 to 0.75.
    if (hi[k][0] < 0)
      set_rect(bounds.rects[k], frame, 1, 1, 0, 0);
    else
      set_rect(bounds.rects[k], frame, float(lo[k][0]) / float(cw), float(lo[k][1]) / float(ch),
               float(hi[k][0] + 1) / float(cw), float(hi[k][1] + 1) / float(ch));
  }
}

}  // namespace

const PostEffectImageBounds *GetPostEffectImageBounds(const ImageEntry &entry) {
  if (const PostEffectImageBounds *found = g_bounds_cache.Find(entry.hash)) return found;
  // The record goes in before decoding, so an image that fails to decode is not tried again on
  // each call.
  PostEffectImageBounds *bounds = g_bounds_cache.Insert(entry.hash, PostEffectImageBounds{});
  if (!bounds) return nullptr;
  const CollectionImage *image = entry.collection_image;
  const uint32_t n = std::max(entry.frame_count, 1u);
  const uint32_t cw = image && image->frame_width ? image->frame_width : std::max(uint32_t(entry.frame_width), 1u);
  const uint32_t ch = image && image->frame_height ? image->frame_height : std::max(uint32_t(entry.frame_height), 1u);
  for (emb_vector<float> &rects : bounds->rects) {
    if (!rects.resize(4 * n)) return bounds;
    std::memset(rects.data, 0, sizeof(float) * 4 * n);
  }
  ImageBitmap bitmap{};
  const bool decoded = entry.file_bytes.size > 0 &&
                       DecodeImage(entry.file_bytes.data, entry.file_bytes.size, entry.format,
                                   uint32_t(entry.frame_width), uint32_t(entry.frame_height), bitmap) &&
                       bitmap.pixels && bitmap.bytes_per_pixel == 4;
  const uint32_t w = decoded ? bitmap.width : 0, h = decoded ? bitmap.height : 0;
  // Cells run left to right, then down: a sheet 1024 wide with cells of 256 holds 4 a row, so
  // frame 5 starts at (256, 256). The minimum of 1 avoids a division by zero when nothing was
  // decoded and w is 0.
  const uint32_t per_row = std::max(w / cw, 1u);
  for (uint32_t j = 0; j < n; ++j) {
    const uint64_t x0 = uint64_t(j % per_row) * cw, y0 = uint64_t(j / per_row) * ch;
    // A cell that cannot be read counts as fully covered, so the crop can come out too large but
    // does not cut into the picture. The 64-bit sums keep the test from wrapping.
    if (!decoded || x0 + cw > w || y0 + ch > h) {
      for (emb_vector<float> &rects : bounds->rects) set_rect(rects, j, 0, 0, 1, 1);
      continue;
    }
    scan_cell(bitmap, uint32_t(x0), uint32_t(y0), cw, ch, j, *bounds);
  }
  FreeImageBitmap(bitmap);
  return bounds;
}

// The rectangle arrays are freed through the records, so this must come before the map itself
// goes. Pointers from GetPostEffectImageBounds are invalid afterwards.
void FreePostEffectImageCache() {
  for (PostEffectImageBounds &bounds : g_bounds_cache.values)
    for (emb_vector<float> &rects : bounds.rects) rects.free();
  g_bounds_cache.Free();
}

// Each mask's area is the box around its picture at all sampled times, since one crop serves the
// whole animation; the areas of different masks are then intersected, starting from the full
// frame.
bool ComputePostEffectMaskCrop(Editor *editor, const PostEffectStack *stack, uint32_t fw, uint32_t fh, uint32_t n,
                               int32_t rect[4]) {
  if (!stack || fw == 0 || fh == 0) return false;
  float left = 0, top = 0, right = float(fw), bottom = float(fh);
  const uint32_t samples = std::max(n, 1u);
  bool any = false;
  for (uint32_t i = 0; i < PostEffectRenderCount(stack); ++i) {
    const PostEffect &e = (*stack)[i];
    // An inverted mask shows what lies outside its picture, so the picture's box puts no limit on
    // the result.
    if (e.type != PostEffectType_ImageMask || !(e.flags & PostEffectFlag_Enabled) || (e.flags & PostEffectFlag_Invert))
      continue;
    ImageEntry *entry = FindPostEffectImage(editor, e);
    if (!entry) continue;
    const CollectionImage *image = entry->collection_image;
    float iw, ih;
    frame_size(image, &iw, &ih);
    const orzo_image_info *gpu = orzo_ImageInfo(orzo_GetImage(image->gpu_image));
    const float top_level = gpu && gpu->mip_levels > 0 ? float(gpu->mip_levels - 1) : 0.0f;
    float min_x = FLT_MAX, min_y = FLT_MAX, max_x = -FLT_MAX, max_y = -FLT_MAX;
    bool qualifies = true;
    for (uint32_t s = 0; s < samples && qualifies; ++s) {
      // The samples stop short of the end: n = 4 gives 0, 0.25, 0.5 and 0.75.
      const float t = float(s) / float(samples);
      float P[10];
      for (uint32_t k = 0; k < 10; ++k) P[k] = EvaluatePostEffectCurve(&e.curves[k], t);
      // A single sample below 1, or a NaN, drops the mask altogether, because the frame may then
      // show outside the picture at that time.
      if (!(P[7] >= 1)) {
        qualifies = false;
        break;
      }
      const float x = clampf(P[0], -0.5f, 1.5f), y = clampf(P[1], -0.5f, 1.5f);
      float sw, sh;
      PostEffectImageSize(e, image, float(fw), float(fh), clampf(P[2], 0.01f, 8), &sw, &sh);
      const float r = emb_DegreesToRadians(clampf(P[3], -360, 360));
      const uint32_t frame = PostEffectImageFrameAt(clampf(P[8], 0, 64), image->frame_count);
      const PostEffectImageBounds *bounds = GetPostEffectImageBounds(*entry);
      if (!bounds || uint32_t(e.shape_channel) > 1 || frame >= bounds->rects[e.shape_channel].size / 4) continue;
      const float *b = bounds->rects[e.shape_channel].data + 4 * frame;
      float u0 = b[0], v0 = b[1], u1 = b[2], v1 = b[3];
      // An empty frame shows nothing and adds no area. If every sample is empty, the box keeps its
      // inverted start values.
      if (!(u0 < u1 && v0 < v1)) continue;
      const float k = std::max(iw / sw, ih / sh);
      // The same level as in the push constants, held to the mip levels the GPU image has.
      float level = (k > 1 ? std::log2(k) : 0.0f) + clampf(P[6], 0, 6);
      level = clampf(level, 0, top_level);
      // Filtering can spread a pixel by one texel of the coarser mip, so the bounds grow by that
      // much. Level 1.5 rounds up to 2, a texel of 4 image pixels, or 4 / 256 of an image 256
      // wide.
      const float texel = std::exp2(std::ceil(level));
      u0 = clampf(u0 - texel / iw, 0, 1);
      v0 = clampf(v0 - texel / ih, 0, 1);
      u1 = clampf(u1 + texel / iw, 0, 1);
      v1 = clampf(v1 + texel / ih, 0, 1);
      // Mirroring swaps the roles of the edges: 0.1 to 0.4 becomes 0.6 to 0.9. The pair holds both
      // new values before either variable is overwritten.
      if (e.shape_flip & 1) std::tie(u0, u1) = std::make_pair(1 - u1, 1 - u0);
      if (e.shape_flip & 2) std::tie(v0, v1) = std::make_pair(1 - v1, 1 - v0);
      const float c = std::cos(r), sn = std::sin(r);
      // Places the four corners by rotating them about the picture's centre, the forward form of
      // the mapping that BuildPostEffectImageTransform inverts.
      for (float a : {(u0 - 0.5f) * sw, (u1 - 0.5f) * sw})
        for (float bb : {(v0 - 0.5f) * sh, (v1 - 0.5f) * sh}) {
          const float px = float(fw) * x + a * c - bb * sn, py = float(fh) * y + a * sn + bb * c;
          min_x = std::min(min_x, px);
          min_y = std::min(min_y, py);
          max_x = std::max(max_x, px);
          max_y = std::max(max_y, py);
        }
    }
    if (!qualifies) continue;
    any = true;
    // Masks covering x from 0 to 200 and from 150 to 400 leave 150 to 200.
    left = std::max(left, min_x);
    top = std::max(top, min_y);
    right = std::min(right, max_x);
    bottom = std::min(bottom, max_y);
  }
  if (!any) return false;
  const int32_t w = int32_t(fw), h = int32_t(fh);
  // Clamped as floats first: an empty mask leaves the largest float here.
  const int32_t x0 = int32_t(std::floor(clampf(left, 0, float(w - 1))));
  const int32_t y0 = int32_t(std::floor(clampf(top, 0, float(h - 1))));
  // Edges round outward and the size is at least 1 x 1. As x0 is at most w - 1, x0 + 1 never
  // exceeds w, which std::clamp requires. An empty result in a 400 x 300 frame gives {399, 299, 1,
  // 1}.
  const int32_t x1 = std::clamp(int32_t(std::ceil(clampf(right, 0, float(w)))), x0 + 1, w);
  const int32_t y1 = std::clamp(int32_t(std::ceil(clampf(bottom, 0, float(h)))), y0 + 1, h);
  rect[0] = x0;
  rect[1] = y0;
  rect[2] = x1 - x0;
  rect[3] = y1 - y0;
  return true;
}

// Clearing the whole field leaves no bytes of a longer old name behind; PushPostEffectHistory
// compares effects byte by byte and would see them as a change. The name must not point into this
// effect's own image_name, which is cleared first.
void SetPostEffectShapeName(PostEffect *effect, const char *name) {
  if (!effect) return;
  std::memset(effect->image_name, 0, sizeof effect->image_name);
  if (name) std::strncpy(effect->image_name, name, sizeof effect->image_name - 1);
}

void ReplacePostEffectShapeHash(PostEffectStack *stack, uint64_t old_hash, uint64_t new_hash, const char *name) {
  if (!stack) return;
  for (PostEffect &effect : *stack) {
    const PostEffectInfo *info = GetPostEffectInfo(effect.type);
    // The feature test leaves alone an effect of another type that happens to carry the same hash.
    // An old_hash of 0 would match every image effect that has no image yet.
    if (!info || !(info->features & PostEffectFeature_Image) || effect.image_hash != old_hash) continue;
    effect.image_hash = new_hash;
    if (name) SetPostEffectShapeName(&effect, name);
  }
}

}  // namespace emb_editor
