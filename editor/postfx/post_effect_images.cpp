// Placement of the image effects' pictures (see post_effect_images.h).
#include "postfx/post_effect_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/editor.h"
#include "images/image_library.h"

namespace emb_editor {

namespace {

float clampf(float x, float a, float b) { return x < a ? a : (x > b ? b : x); }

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

ImageEntry *FindPostEffectImage(Editor *editor, const PostEffect &effect) {
  if (!editor || effect.image_hash == 0) return nullptr;
  ImageEntry *entry = editor->images.Find(effect.image_hash);
  if (!entry || !entry->collection_image) return nullptr;
  const CollectionImage &image = *entry->collection_image;
  if (orzo_IsEmptyHandle(image.gpu_image) || !orzo_GetImage(image.gpu_image) || image.frame_count == 0) return nullptr;
  return entry;
}

uint32_t PostEffectImageFrameAt(float value, uint32_t frame_count) {
  if (frame_count <= 1 || !(value > 0)) return 0;
  const double frame = std::floor(double(frame_count) * double(value) + 0.0001);
  return uint32_t(std::fmod(frame, double(frame_count)));
}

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

bool BuildPostEffectImageTransform(Editor *editor, const PostEffect &effect, uint32_t input_index,
                                   uint32_t output_index, float fw, float fh, float x, float y, float scale,
                                   float degrees, float frame_value, uint8_t block[kPostEffectImageBlockSize]) {
  std::memset(block, 0, kPostEffectImageBlockSize);
  put_u32(block, 0, input_index);
  put_u32(block, 4, output_index);
  put_i32(block, 8, -1);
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
  const float k = std::max(iw / sw, ih / sh);
  put_f32(block, 48, k > 1 ? std::log2(k) : 0.0f);
  put_u32(block, 16, PostEffectImageFrameAt(frame_value, image->frame_count));
  return true;
}

uint32_t MakePostEffectImagePushConstants(Editor *editor, const PostEffect &effect, const float params[10],
                                          uint32_t input_index, uint32_t output_index, uint32_t width, uint32_t height,
                                          int32_t rendered_index, uint8_t out[128]) {
  const float *P = params;
  const bool mask = effect.type == PostEffectType_ImageMask;
  if (!mask && effect.type != PostEffectType_ImageLayer) return 0;
  std::memset(out, 0, 128);
  const float frame = clampf(mask ? P[8] : P[6], 0, 64);
  BuildPostEffectImageTransform(editor, effect, input_index, output_index, float(width), float(height),
                                clampf(P[0], -0.5f, 1.5f), clampf(P[1], -0.5f, 1.5f), clampf(P[2], 0.01f, 8),
                                clampf(P[3], -360, 360), frame, out);
  uint32_t flags;
  std::memcpy(&flags, out + 20, 4);
  if (mask) {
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
  for (uint32_t c = 0; c < 3; ++c) put_f32(out, 60 + 4 * c, float((effect.image_tint >> (8 * c)) & 0xFF) / 255.0f);
  put_i32(out, 72, -1);
  if (rendered_index >= 0 && !front && (effect.flags & PostEffectFlag_LightAuto)) {
    put_i32(out, 72, rendered_index);
    flags |= 8;
  }
  put_u32(out, 20, flags);
  return 76;
}

void SetPostEffectShapeName(PostEffect *effect, const char *name) {
  if (!effect) return;
  std::memset(effect->image_name, 0, sizeof effect->image_name);
  if (name) std::strncpy(effect->image_name, name, sizeof effect->image_name - 1);
}

void ReplacePostEffectShapeHash(PostEffectStack *stack, uint64_t old_hash, uint64_t new_hash, const char *name) {
  if (!stack) return;
  for (PostEffect &effect : *stack) {
    const PostEffectInfo *info = GetPostEffectInfo(effect.type);
    if (!info || !(info->features & PostEffectFeature_Image) || effect.image_hash != old_hash) continue;
    effect.image_hash = new_hash;
    if (name) SetPostEffectShapeName(&effect, name);
  }
}

}  // namespace emb_editor
