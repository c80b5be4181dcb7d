// Placement of the image effects' pictures without a device: the frame of an
// animated image, the drawn size by fit mode, and the push constants of both
// image passes when the effect has no usable image (the frame passes
// through).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/editor.h"
#include "images/image_library.h"
#include "postfx/post_effect_images.h"
#include "support/runtime_fixture.h"

namespace {

using namespace emb_editor;

// Copies the bytes out instead of casting the pointer, since the block is a plain byte array and a
// cast would break the aliasing rules. The offset counts bytes, so the second 32-bit field is at
// 4.
uint32_t u32_at(const uint8_t *b, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, b + at, 4);
  return v;
}
float f32_at(const uint8_t *b, uint32_t at) {
  float v;
  std::memcpy(&v, b + at, 4);
  return v;
}

// The fraction of the value picks the frame: 2.25 of 4 gives 0.25 * 4 = 1, and 1 wraps to 0.
// 0.9999 * 4 = 3.9996 is cut to 3, never rounded up to a frame past the end. Negative values and a
// frame count of 0 give frame 0.
TEST(PostEffectImagePlacement, FrameOfAnAnimatedImage) {
  struct Case {
    float value;
    uint32_t frames, frame;
  } const cases[] = {{0, 4, 0},       {0.3f, 1, 0},  {0.5f, 4, 2},  {1, 4, 0},
                     {0.9999f, 4, 3}, {2.25f, 4, 1}, {-0.5f, 4, 0}, {0.25f, 0, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(PostEffectImageFrameAt(c.value, c.frames), c.frame) << c.value << " of " << c.frames;
}

// A 100 x 50 picture goes into a 200 x 200 frame, so the side ratios are 2 and 4. Fit 0 takes the
// smaller (200 x 100), fit 1 the larger (400 x 200), fit 2 stretches both sides, and fit 3 keeps
// the picture's size. An unknown fit such as 7 acts like 3, and a scale of 0 stops at 0.001 a
// side.
TEST(PostEffectImagePlacement, DrawnSizeByFitMode) {
  CollectionImage image{};
  image.frame_width = 100;
  image.frame_height = 50;
  PostEffect effect = MakePostEffect(PostEffectType_ImageMask);
  struct Case {
    int32_t fit;
    float scale, w, h;
  } const cases[] = {{0, 1, 200, 100}, {1, 1, 400, 200},   {2, 1, 200, 200},      {3, 1, 100, 50},
                     {7, 1, 100, 50},  {0, 0.5f, 100, 50}, {0, 0, 0.001f, 0.001f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fit);
    effect.shape_fit = c.fit;
    float w, h;
    PostEffectImageSize(effect, &image, 200, 200, c.scale, &w, &h);
    EXPECT_FLOAT_EQ(w, c.w);
    EXPECT_FLOAT_EQ(h, c.h);
  }
  // A frame size of 0 counts as 1.
  image.frame_width = 0;
  // Fit 3 at scale 1 returns the frame size itself, so the substituted width shows directly in the
  // result.
  effect.shape_fit = 3;
  float w, h;
  PostEffectImageSize(effect, &image, 200, 200, 1, &w, &h);
  EXPECT_FLOAT_EQ(w, 1);
}

class PostEffectImagePushTest : public RuntimeTest {};

TEST_F(PostEffectImagePushTest, WithoutAnImageBothPassesSendIndexMinusOne) {
  Editor editor;
  // The order differs from the block's: the mask writes params[6] at 48, then params[4] and
  // params[5] at 52 and 56. The tenth value is not given and is 0.
  float params[10] = {0.5f, 0.5f, 1, 0, 0.2f, 0.7f, 9, 0.5f, 1};
  uint8_t block[128];
  PostEffect mask = MakePostEffect(PostEffectType_ImageMask);
  mask.image_hash = 1234;  // not in the library
  mask.shape_filter = 1;
  mask.shape_channel = 1;
  mask.flags |= PostEffectFlag_Invert;
  // The return value is the number of bytes to push: 64 for the mask and 76 for the layer. The
  // last index, -1 here and 9 below, is the rendered frame's.
  ASSERT_EQ(MakePostEffectImagePushConstants(&editor, mask, params, 5, 6, 64, 64, -1, block), 64u);
  EXPECT_EQ(u32_at(block, 0), 5u);
  EXPECT_EQ(u32_at(block, 4), 6u);
  EXPECT_EQ(u32_at(block, 8), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(block, 20), 2u | 1u | 4u) << "nearest, luminance, invert";
  EXPECT_FLOAT_EQ(f32_at(block, 48), 6.0f) << "feather clamped to 6";
  EXPECT_FLOAT_EQ(f32_at(block, 52), 0.2f);
  EXPECT_FLOAT_EQ(f32_at(block, 56), 0.7f);
  EXPECT_FLOAT_EQ(f32_at(block, 60), 0.5f);

  PostEffect layer = MakePostEffect(PostEffectType_ImageLayer);
  // The tint is unpacked from its lowest byte up: 0xFF, 0x40 and 0x80 become 1, 64/255 and 128/255
  // at offsets 60, 64 and 68.
  layer.image_tint = 0xFF8040FFu;
  ASSERT_EQ(MakePostEffectImagePushConstants(&editor, layer, params, 5, 6, 64, 64, 9, block), 76u);
  EXPECT_EQ(u32_at(block, 8), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(block, 72), 9u) << "behind with Auto Light reads the rendered frame";
  EXPECT_EQ(u32_at(block, 20), 8u);
  EXPECT_FLOAT_EQ(f32_at(block, 60), 1.0f);
  EXPECT_FLOAT_EQ(f32_at(block, 64), 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(f32_at(block, 68), 128.0f / 255.0f);
  // Auto Light is still set here, so placement alone takes away both the frame index at 72 and bit
  // 8.
  layer.image_placement = 1;
  layer.image_blend = 1;
  MakePostEffectImagePushConstants(&editor, layer, params, 5, 6, 64, 64, 9, block);
  EXPECT_EQ(u32_at(block, 72), 0xFFFFFFFFu) << "in front never does";
  EXPECT_EQ(u32_at(block, 20), 1u | 4u);
  layer.image_placement = 0;
  // The layer is behind again but without Auto Light, which tests the other condition for the
  // index. image_blend is still 1 from above, so the flags of 0 show that the blend counts only in
  // front.
  layer.flags &= ~uint32_t(PostEffectFlag_LightAuto);
  MakePostEffectImagePushConstants(&editor, layer, params, 5, 6, 64, 64, 9, block);
  EXPECT_EQ(u32_at(block, 72), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(block, 20), 0u) << "behind adds no blend bit";
  EXPECT_EQ(
      MakePostEffectImagePushConstants(&editor, MakePostEffect(PostEffectType_Blur), params, 0, 0, 1, 1, -1, block),
      0u);
}

TEST_F(PostEffectImagePushTest, ImageReferencesFollowARenameOrReplacement) {
  PostEffectStack stack{};
  PostEffect mask = MakePostEffect(PostEffectType_ImageMask);
  mask.image_hash = 10;
  SetPostEffectShapeName(&mask, "old.png");
  PostEffect blur = MakePostEffect(PostEffectType_Blur);
  blur.image_hash = 10;  // not an image effect: kept
  PostEffect other = MakePostEffect(PostEffectType_ImageLayer);
  other.image_hash = 11;
  // The mask is in the stack twice, so a replacement that stopped at the first match would fail on
  // stack[3].
  for (const PostEffect &e : {mask, blur, other, mask}) ASSERT_NE(stack.push_back(e), nullptr);
  ReplacePostEffectShapeHash(&stack, 10, 20, nullptr);
  EXPECT_EQ(stack[0].image_hash, 20u);
  EXPECT_STREQ(stack[0].image_name, "old.png") << "no name given: the name stays";
  EXPECT_EQ(stack[1].image_hash, 10u);
  EXPECT_EQ(stack[2].image_hash, 11u);
  EXPECT_EQ(stack[3].image_hash, 20u);
  const std::string long_name(80, 'n');
  // With the same hash on both sides the call is a plain rename. The 80 letters are cut to 63, and
  // the bytes from 63 on must be zero, not just the terminator.
  ReplacePostEffectShapeHash(&stack, 20, 20, long_name.c_str());
  EXPECT_EQ(std::string(stack[0].image_name), long_name.substr(0, 63));
  for (uint32_t i = 63; i < kPostEffectNameCapacity; ++i) EXPECT_EQ(stack[0].image_name[i], 0) << i;
  // A shorter name leaves no bytes of the longer one behind.
  SetPostEffectShapeName(&stack[3], "ab");
  SetPostEffectShapeName(&stack[3], "c");
  // Stacks are compared byte by byte with memcmp in the history tests, so a leftover "b" after the
  // terminator would make two equal names differ.
  for (uint32_t i = 1; i < kPostEffectNameCapacity; ++i) EXPECT_EQ(stack[3].image_name[i], 0) << i;
  EXPECT_EQ(stack[3].image_name[0], 'c');
  stack.free();
}

}  // namespace
