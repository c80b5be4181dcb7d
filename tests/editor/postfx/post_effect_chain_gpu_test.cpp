// The post-effect chain on lavapipe with the validation layer (any message
// fails the test): a known 32 x 32 frame (premultiplied RGBA16F) goes through
// the chain's passes in a frame graph of its own, from the shaders of the
// resource package, and the result is read back and checked by pixels: the
// alpha round trip, vignette, blur (also wrapped around the edges), glow,
// the mask view and the backgrounds, every effect type dispatching cleanly,
// every effect changing the frame as its tooltip says (a table on fixed
// frames), and an effect without its shader passing the frame through. Each
// result is kept as a PNG beside the test program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "images/image_library.h"
#include "images/image_textures.h"
#include "orzo/device/device_fixture.h"
#include "postfx/post_effect_images.h"
#include "postfx/post_effect_passes.h"
#include "support/leak_check_pause.h"
#include "support/png_writer.h"

namespace {

using namespace emb_editor;

// The tests name pixels by fixed coordinates (corners at 31, squares from 8 to 23, halves split at
// x = 16) and the helpers size their buffers with it, so another size would need those numbers
// worked out again.
constexpr uint32_t kSize = 32;
// The image format given to the input, the output and the graph's description alike. The texel
// buffers hold four 16-bit halves per pixel to match, so a different format would also need new
// packing and unpacking.
constexpr uint32_t kRgba16f = 97;

// Packs a float into the 16-bit half layout by moving its exponent from bias 127 to bias 15 and
// keeping the top 10 mantissa bits. For 0.5 the exponent becomes 126 - 127 + 15 = 14 with an empty
// mantissa, which gives 0x3800; 1.0 gives 0x3C00.
uint16_t to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  int32_t exponent = int32_t((x >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = x & 0x7FFFFF;
  // Values below 2^-14 become a signed zero instead of a half subnormal. The test frames hold 0 or
  // values far above that, so nothing they check is lost.
  if (exponent <= 0) return uint16_t(sign);
  // From 65536 up the result is a signed infinity.
  if (exponent >= 31) return uint16_t(sign | 0x7C00);
  uint32_t h = sign | (uint32_t(exponent) << 10) | (mantissa >> 13);
  // Bit 12 is the highest of the 13 dropped bits, so it says whether the rest is at least half a
  // step. The carry may run out of the mantissa into the exponent, which is still right: the next
  // half after a full mantissa is the next power of two.
  if (mantissa & 0x1000) ++h;  // round half up
  return uint16_t(h);
}

// The way back, for the texels the GPU wrote. Unlike to_half it also decodes subnormals, which a
// shader's falloff can leave in the output.
float from_half(uint16_t h) {
  const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
  // A normal half is its mantissa with the hidden bit 1024 put back, times 2^(exponent - 25):
  // 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1. A subnormal has no hidden bit and
  // the fixed scale 2^-24.
  float value =
      exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(mantissa | 1024), int(exponent) - 25);
  return sign ? -value : value;
}

// One premultiplied pixel. Colours may exceed 1, since the frames stand for HDR images.
struct Rgba {
  float r, g, b, a;
};

// A kSize x kSize picture in row order, transparent black until a test fills it. The accessors do
// not check their coordinates, so both must stay below kSize.
struct Frame {
  std::vector<Rgba> px = std::vector<Rgba>(kSize * kSize, Rgba{0, 0, 0, 0});
  Rgba &at(uint32_t x, uint32_t y) { return px[y * kSize + x]; }
  const Rgba &at(uint32_t x, uint32_t y) const { return px[y * kSize + x]; }
};

// Holds one validated device, an editor with the post-effect pipelines and a single effect stack.
// A test fills the stack with Add, points target 0 at it with Aim and calls Run for each frame it
// wants. Target and stack keep their settings between runs, so a test can change one setting and
// run again; gtest makes a new fixture object for each test, so nothing in them carries over to
// the next.
class PostEffectChainGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in here ends SetUp early, yet gtest still calls TearDown. That is
    // why the members start out null or empty and most of the cleanup is guarded.
    SKIP_WITHOUT_VULKAN();
    pause_ = std::make_unique<LeakCheckPause>();
    ASSERT_NE(emb_InitialiseMemory(size_t(32) << 20, nullptr), nullptr);
    device_ = MakeValidatedTestDevice();
    ASSERT_NE(device_, nullptr);
    SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
    editor_ = std::make_unique<Editor>();
    editor_->device = device_;
    // The clamp-to-edge sampler the particle resources would hold.
    orzo_sampler_info clamp;
    orzo_CreateSamplerInfoClampToEdge(&clamp);
    clamp_sampler_ = orzo_CreateSampler(device_, &clamp);
    ASSERT_NE(orzo_GetSampler(clamp_sampler_), nullptr);
    // The chain's images are sampled through this index, and AddHalfImage hands the same one to
    // the texture it creates, so it has to be set before a test adds a picture.
    editor_->preview.library_draw.sampler_index =
        uint32_t(orzo_AcquireSamplerIndex(device_, orzo_GetSampler(clamp_sampler_)));
    CreatePostEffectPipelines(editor_.get());
    const PostEffectState &s = editor_->post_effects;
    // Slots without a shader entry are passed over, as an empty handle is expected there. Any
    // other empty slot stops the test here with the shader's name, since a missing shader only
    // passes the picture through and would show up later as a puzzling pixel difference.
    for (uint32_t slot = 0; slot < kPostEffectComputeCount; ++slot) {
      if (PostEffectShaderEntry(slot)) {
        ASSERT_FALSE(orzo_IsEmptyHandle(s.computes[slot])) << PostEffectComputeName(slot);
      }
    }
    // The index is signed and a negative one means there is none. The seamless runs of the blur
    // and glow tests depend on this sampler.
    ASSERT_GE(s.wrap_sampler_index, 0);
  }

  void TearDown() override {
    // The context goes first, before the images and pipelines its graphs worked with, and the
    // editor's copy of the pointer is cleared so that the cleanup below cannot reach a destroyed
    // context.
    if (context_) orzo_DestroyContext(context_);
    context_ = nullptr;
    if (editor_) editor_->context = nullptr;
    stack_.free();
    if (editor_) {
      // The pictures AddHalfImage uploaded own GPU images, which are freed while the device still
      // exists and before ReleaseImageCollection drops the records that hold their handles.
      for (CollectionImage *image : editor_->images.collection.images)
        if (!orzo_IsEmptyHandle(image->gpu_image)) orzo_FreeImageNow(image->gpu_image);
      ClearImageList(editor_->images);
      editor_->images.entries.Free();
      ReleaseImageCollection(editor_->images.collection, nullptr);
    }
    if (editor_) DestroyPostEffectPipelines(editor_.get());
    if (!orzo_IsEmptyHandle(clamp_sampler_)) orzo_FreeSamplerNow(clamp_sampler_);
    if (device_) {
      // Read after the GPU objects are released, so messages caused by the cleanup count too, and
      // before the device is destroyed, because the messages are fetched through it.
      EXPECT_EQ(ValidationMessages(), "");
      orzo_DestroyDevice(device_);
    }
    // The editor still holds the device pointer, so it may go only after the calls above that use
    // both. The memory system is shut down after the editor, the image cache and the package, and
    // the leak check pause ends last, covering the whole life of the fixture.
    editor_.reset();
    FreePostEffectImageCache();
    CloseResourcePackage();
    emb_EndEmberloom();
    pause_.reset();
  }

  std::string ValidationMessages() const { return DeviceValidationMessages(device_); }

  // Appends an effect with its default settings. The reference points into the stack's storage, so
  // treat it as valid only until the next Add or clear; tests that go on changing an effect reach
  // it as stack_[0].
  PostEffect &Add(int32_t type) { return *stack_.push_back(MakePostEffect(type)); }

  // Points target 0 at the fixture's stack by address, so effects added or changed after this call
  // still count in the next Run. It sets neither seamless nor the background colour: those keep
  // what the test gave them, even across another Aim.
  PostEffectTarget &Aim(bool mask_view = false, int32_t background = 0) {
    PostEffectTarget &t = editor_->post_effects.targets[0];
    t.stack = &stack_;
    // Set even when the stack is empty, as the mask view and background tests run the chain
    // without a single effect.
    t.has_stack = true;
    // These two names must be the ones RunIn imports its images under and passes to
    // BuildPostEffectPasses, because the frame graph finds its resources by name.
    t.input_name = "Sprite Sheet Tab Target";
    t.output_name = "Sprite Sheet Post FX";
    t.time = 0;
    t.mask_view = mask_view;
    t.background_mode = background;
    return t;
  }

  // Runs the chain of target 0 on the (premultiplied) frame and reads the
  // output back; the result is also written to post_effect_<name>.png. All
  // runs of a test share one context, as the editor's one-off export graphs
  // do: each run's transients take over the memory the run before used.
  Frame Run(const Frame &input, const char *name) {
    // Created on the first run, so a test that never runs the chain, such as the crop tests, needs
    // no context. If creation fails the test is marked as failed and Run returns an empty frame
    // instead of going on with a null pointer.
    if (!context_) {
      orzo_context_create_info info;
      orzo_CreateContextInfo(&info);
      info.context_memory_size = 4u << 20;
      context_ = orzo_CreateHeadlessContext(device_, &info);
      EXPECT_NE(context_, nullptr);
      editor_->context = context_;
    }
    return context_ ? RunIn(context_, input, name) : Frame{};
  }

  // Uploads the frame, builds and runs a graph holding just the chain, and reads the output image
  // back. When a step fails it records a test failure and returns a transparent frame, so the
  // caller's pixel checks still have something valid to read.
  Frame RunIn(orzo_context *context, const Frame &input, const char *name) {
    Frame result;
    std::vector<uint16_t> texels(kSize * kSize * 4);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
      const Rgba &p = input.px[i];
      texels[i * 4 + 0] = to_half(p.r);
      texels[i * 4 + 1] = to_half(p.g);
      texels[i * 4 + 2] = to_half(p.b);
      texels[i * 4 + 3] = to_half(p.a);
    }
    orzo_image_info in_info = orzo_CreateImageInfo(kSize, kSize);
    in_info.format = kRgba16f;
    in_info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST;
    // The size is in bytes: 32 * 32 * 4 halves of 2 bytes make 8192.
    orzo_handle in = orzo_CreateImageWithPixels(device_, texels.data(), texels.size() * 2, &in_info);
    orzo_image_info out_info = orzo_CreateImageInfo(kSize, kSize);
    out_info.format = kRgba16f;
    // The passes write the output as a storage image, and the copy back to the CPU needs the
    // transfer source flag.
    out_info.flags = ORZO_IMAGE_STORAGE | ORZO_IMAGE_TRANSFER_SRC;
    orzo_handle out = orzo_CreateImage(device_, &out_info);
    EXPECT_TRUE(orzo_GetImage(in) && orzo_GetImage(out));
    if (!orzo_GetImage(in) || !orzo_GetImage(out)) return result;
    const PostEffectTarget &t = editor_->post_effects.targets[0];
    // Worked out from the stack as it is now, so it has to follow the test's last change to the
    // effects; the same count is then handed to the pass builder.
    const uint32_t mips = PostEffectBloomMipCount(t.stack, kSize, kSize);
    bool ran = orzo_BeginComputeFrameGraph(context, "Post FX chain", nullptr) == 1;
    if (ran) {
      orzo_ImportImageResource("Sprite Sheet Tab Target", orzo_GetImage(in), nullptr);
      orzo_ImportImageResource("Sprite Sheet Post FX", orzo_GetImage(out), nullptr);
      // Describes the imported images to the pass builder: same format and size, one layer and one
      // mip. It has to agree with the two image infos above.
      const orzo_image_resource_info description{kRgba16f, 0, kSize, kSize, 1, 1};
      const char *last = BuildPostEffectPasses(editor_.get(), 0, "Sprite Sheet Tab Target", "Sprite Sheet Post FX",
                                               description, mips, nullptr);
      // The builder returns the name of the resource that holds the final picture. The read-back
      // below looks only at the output image, so a chain that ended elsewhere would be checked
      // against the wrong pixels.
      EXPECT_STREQ(last, "Sprite Sheet Post FX");
      orzo_frame_graph *graph = orzo_EndFrameGraph();
      // The graph is flushed only if it compiled, and both calls report success as 0.
      ran = orzo_GetFrameGraphStatus(graph) == 0 && orzo_FlushFrameGraph(graph) == 0;
    }
    EXPECT_TRUE(ran);
    // The upload buffer is used again for the result; its old content is no longer needed because
    // the test still has the input frame.
    if (ran && orzo_CopyImageToData(device_, orzo_GetImage(out), texels.data()) == 1) {
      for (uint32_t i = 0; i < kSize * kSize; ++i)
        result.px[i] = {from_half(texels[i * 4]), from_half(texels[i * 4 + 1]), from_half(texels[i * 4 + 2]),
                        from_half(texels[i * 4 + 3])};
      Keep(result, name);
    }
    orzo_FreeImageNow(in);
    orzo_FreeImageNow(out);
    return result;
  }

  // Saves a frame as an 8-bit PNG for a person to look at. The tests check the float frame, so the
  // clamping here never affects a result.
  static void Keep(const Frame &frame, const char *name) {
    std::vector<uint8_t> bytes(kSize * kSize * 4);
    // Clamps to 0..1 before scaling, so HDR colours show as full brightness in the PNG instead of
    // wrapping around in the byte.
    auto byte = [](float v) { return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
      // Shown straight (the read-back is premultiplied).
      const Rgba &p = frame.px[i];
      // Divides the alpha back out, as PNG stores straight colour: a premultiplied green of 0.25
      // at alpha 0.5 gets k = 2 and is written as 0.5, byte 128. At alpha 0 the factor is 0, which
      // avoids the division and writes black.
      const float k = p.a > 0 ? 1.0f / p.a : 0.0f;
      bytes[i * 4 + 0] = byte(p.r * k);
      bytes[i * 4 + 1] = byte(p.g * k);
      bytes[i * 4 + 2] = byte(p.b * k);
      bytes[i * 4 + 3] = byte(p.a);
    }
    const std::string path = std::string(EMB_TEST_OUTPUT_DIR) + "/post_effect_" + name + ".png";
    stbi_write_png(path.c_str(), kSize, kSize, 4, bytes.data(), kSize * 4);
  }

  // A 16 x 16 picture in the editor's image library, opaque white on its left
  // half and transparent on its right; its hash.
  uint64_t AddHalfImage(bool readable_file = false) {
    // The stride and size must fit the 16 x 16 RGBA layout filled in below: 64 bytes a row, 1024
    // in all.
    ImageBitmap b{};
    b.width = b.height = 16;
    b.channels = b.bytes_per_pixel = 4;
    b.stride = 16 * 4;
    b.size = 16 * 16 * 4;
    b.format = VkFormat_R8G8B8A8_UNORM;
    b.pixels = static_cast<uint8_t *>(std::malloc(b.size));
    // The pixels are built in a vector of their own, which stays with this function for the PNG
    // encoding below whatever becomes of the bitmap's buffer once it is handed to the collection.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        // All four channels get the same value, so the transparent half is black as well and the
        // picture reads the same as straight or premultiplied colour.
        const uint8_t v = x < 8 ? 255 : 0;
        uint8_t *p = pixels.data() + (y * 16 + x) * 4;
        p[0] = p[1] = p[2] = p[3] = v;
      }
    std::memcpy(b.pixels, pixels.data(), pixels.size());
    CollectionImage *image = AddImageToCollection(editor_->images.collection, b, true, 1, 16, 16, ImageFormat_Rgba);
    EXPECT_NE(image, nullptr);
    // 0 stands for failure; the tests assert on the hash before they use it.
    if (!image) return 0;
    // Uploads the collection to the GPU. Exactly one picture has been added, hence the expected
    // count of 1.
    EXPECT_EQ(CreateParticleImageTexture(device_, editor_->images.collection,
                                         int32_t(editor_->preview.library_draw.sampler_index), nullptr),
              1u);
    // The stored file: a PNG of the same pixels, or bytes no decoder reads.
    std::vector<uint8_t> file = {4, 3, 2, 1};
    if (readable_file) {
      file.clear();
      stbi_write_png_to_func(
          [](void *user, void *data, int size) {
            // Appends what the encoder hands over, so the file comes out whole even if it arrives
            // in several pieces.
            auto *out = static_cast<std::vector<uint8_t> *>(user);
            out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
          },
          &file, 16, 16, 4, pixels.data(), 16 * 4);
    }
    return StoreStillImageRecord(editor_->images, image, "half.png", file.data(), file.size(), 16, 16,
                                 readable_file ? 0x77AA56u : 0x77AA55u);
  }

  // One pixel on a transparent frame; the colour is taken as premultiplied.
  static Frame Dot(uint32_t x, uint32_t y, Rgba colour) {
    Frame f;
    f.at(x, y) = colour;
    return f;
  }

  std::unique_ptr<LeakCheckPause> pause_;
  // A raw pointer owned by the fixture: made in SetUp and destroyed in TearDown once everything
  // created from it is gone.
  orzo_device *device_ = nullptr;
  // Null until the first Run; the editor holds the same pointer, so the two are set and cleared
  // together.
  orzo_context *context_ = nullptr;
  std::unique_ptr<Editor> editor_;
  orzo_handle clamp_sampler_{};
  // Target 0 holds its address after Aim. Its storage is released by the explicit free() in
  // TearDown.
  PostEffectStack stack_{};
};

TEST_F(PostEffectChainGpuTest, TheAlphaRoundTripLeavesTheFrameUnchanged) {
  Frame input;
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      // Alpha rises from 0 at x = 0 to 1 at x = 31 and each colour is multiplied by it. The first
      // column is the delicate one: its alpha is 0, so undoing the premultiplication must not turn
      // it into garbage.
      const float a = float(x) / float(kSize - 1);
      input.at(x, y) = {a * float(y) / 31.0f, a * 0.5f, a * float(31 - y) / 31.0f, a};
    }
  Aim();
  Add(PostEffectType_Hue);  // a rotation by 0: the chain's conversions alone
  const Frame out = Run(input, "round_trip");
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const Rgba &a = input.at(x, y), &b = out.at(x, y);
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      // One step of an 8-bit channel is allowed for rounding in the half floats and the
      // conversions there and back.
      EXPECT_NEAR(b.r, a.r, 1.0f / 255);
      EXPECT_NEAR(b.g, a.g, 1.0f / 255);
      EXPECT_NEAR(b.b, a.b, 1.0f / 255);
      EXPECT_NEAR(b.a, a.a, 1.0f / 255);
      // Stops at the first bad pixel; a broken chain would otherwise report up to 4096 failures.
      if (HasFailure()) return;
    }
}

TEST_F(PostEffectChainGpuTest, VignetteDarkensTheCornersAndKeepsTheCentre) {
  Frame input;
  for (Rgba &p : input.px) p = {1, 1, 1, 1};
  Aim();
  Add(PostEffectType_Vignette);
  const Frame out = Run(input, "vignette");
  // The corner's alpha falls and the premultiplied colour has to fall with it. A chain that faded
  // alpha alone would leave red at 1 and fail the second check.
  for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_LT(out.at(x, y).a, 0.05f) << x << ", " << y;
    EXPECT_LT(out.at(x, y).r, 0.05f) << "premultiplied out";
  }
  // With an even frame size the centre lies between pixels 15 and 16, so both are next to it and
  // must stay at full strength.
  EXPECT_NEAR(out.at(16, 16).a, 1.0f, 1e-3f);
  EXPECT_NEAR(out.at(15, 15).r, 1.0f, 1e-3f);
  // Measured from the centre at (16, 16), pixel (16, 4) is about 11.5 away and (2, 2) about 19.
  EXPECT_GT(out.at(16, 4).a, out.at(2, 2).a) << "the edge's middle is nearer the centre than the corner";
  // Inverted, the centre goes and the corners stay.
  stack_[0].flags |= PostEffectFlag_Invert;
  const Frame inverted = Run(input, "vignette_inverted");
  EXPECT_LT(inverted.at(16, 16).a, 0.05f);
  EXPECT_NEAR(inverted.at(0, 0).a, 1.0f, 1e-3f);
}

TEST_F(PostEffectChainGpuTest, BlurSpreadsADotSymmetrically) {
  Aim();
  PostEffect &blur = Add(PostEffectType_Blur);
  // Makes the curve a constant, so the radius is 3 pixels whatever the target's time is. From the
  // dot at 16 the blur reaches pixels 13 to 19, and pixel 20 has to be exactly 0.
  InitPostEffectCurve(&blur.curves[0], 3.0f);
  const Frame out = Run(Dot(16, 16, {1, 0.5f, 0.25f, 1}), "blur");
  const float centre = out.at(16, 16).a;
  EXPECT_LT(centre, 0.5f);
  EXPECT_GT(centre, 0.01f);
  for (uint32_t d = 1; d <= 3; ++d) {
    SCOPED_TRACE(d);
    const float right = out.at(16 + d, 16).a;
    EXPECT_GT(right, 0.0f);
    EXPECT_LT(right, centre);
    // The four directions are compared with the right-hand one, which catches a kernel shifted by
    // a pixel or a horizontal and a vertical pass that differ.
    EXPECT_NEAR(out.at(16 - d, 16).a, right, 1e-3f);
    EXPECT_NEAR(out.at(16, 16 + d).a, right, 1e-3f);
    EXPECT_NEAR(out.at(16, 16 - d).a, right, 1e-3f);
    EXPECT_NEAR(out.at(16 + d, 16 + d).a, out.at(16 - d, 16 - d).a, 1e-3f);
    // The colour stays the dot's (straight colour times the alpha).
    EXPECT_NEAR(out.at(16 + d, 16).g / right, 0.5f, 0.01f);
  }
  EXPECT_EQ(out.at(16 + 4, 16).a, 0.0f) << "beyond the radius";
  EXPECT_EQ(out.at(0, 0).a, 0.0f);
  // Wrapped around the edges when the sheet tiles.
  const Frame edge_clamped = Run(Dot(0, 16, {1, 1, 1, 1}), "blur_edge");
  EXPECT_EQ(edge_clamped.at(31, 16).a, 0.0f);
  // Pixel 31 becomes the direct left neighbour of pixel 0, so it has to receive as much as pixel 1
  // on the other side. The dot sits at x = 0 for that reason.
  editor_->post_effects.targets[0].seamless = true;
  const Frame wrapped = Run(Dot(0, 16, {1, 1, 1, 1}), "blur_seamless");
  EXPECT_GT(wrapped.at(31, 16).a, 0.0f);
  EXPECT_NEAR(wrapped.at(31, 16).a, wrapped.at(1, 16).a, 1e-3f);
}

TEST_F(PostEffectChainGpuTest, GlowBrightensAroundAHotPixel) {
  Aim();
  Add(PostEffectType_Glow);
  // The hot pixel is opaque with values far above 1, which only works because the input is
  // RGBA16F. Its red, 8, is four times its blue, 2, so the tint of the light around it is easy to
  // tell.
  Frame input = Dot(16, 16, {8, 6, 2, 1});
  input.at(4, 4) = {0.5f, 0.5f, 0.5f, 1};  // below the threshold
  const Frame out = Run(input, "glow");
  for (auto [x, y] : {std::pair{19u, 16u}, {13u, 16u}, {16u, 19u}, {16u, 13u}}) {
    // The surroundings were fully transparent, so alpha above 0 there shows that the glow adds
    // coverage of its own and not just colour that the empty alpha would hide.
    EXPECT_GT(out.at(x, y).a, 0.0f) << x << ", " << y;
    EXPECT_GT(out.at(x, y).r, out.at(x, y).b) << "the glow keeps the pixel's colour";
  }
  // Above the input's own 8: the glow is added to the picture, and the output is not clamped at 1.
  EXPECT_GT(out.at(16, 16).r, 8.0f) << "the source itself brightens";
  EXPECT_GT(out.at(17, 16).r, out.at(20, 16).r) << "falling off with distance";
  EXPECT_NEAR(out.at(4, 4).r, 0.5f, 0.02f) << "a dim pixel does not bloom";
  EXPECT_LT(out.at(0, 31).a, 0.02f);
  // At the frame's edge the light stays on its side, unless the sheet tiles.
  const Frame edge = Run(Dot(0, 16, {8, 8, 8, 1}), "glow_edge");
  // Pixels 2 and 30 are both two steps from the dot at x = 0, the second one only across the
  // wrapped edge. That makes them the fair pair to compare, here and in the seamless run below.
  EXPECT_GT(edge.at(2, 16).a, 0.0f);
  EXPECT_LT(edge.at(30, 16).a, 0.01f);
  editor_->post_effects.targets[0].seamless = true;
  const Frame wrapped = Run(Dot(0, 16, {8, 8, 8, 1}), "glow_seamless");
  EXPECT_GT(wrapped.at(30, 16).a, 0.05f);
  EXPECT_NEAR(wrapped.at(30, 16).a, wrapped.at(2, 16).a, 0.05f) << "as much light on either side";
  // Switched back by hand so that the last run uses the first run's settings apart from the
  // intensity; the target would otherwise stay seamless.
  editor_->post_effects.targets[0].seamless = false;
  // Intensity 0 leaves the frame as it was.
  InitPostEffectCurve(&stack_[0].curves[2], 0.0f);
  const Frame off = Run(input, "glow_off");
  EXPECT_EQ(off.at(19, 16).a, 0.0f);
  EXPECT_NEAR(off.at(16, 16).r, 8.0f, 0.01f);
}

TEST_F(PostEffectChainGpuTest, TheMaskViewShowsCoverageOverMagenta) {
  Frame input = Dot(3, 3, {1, 0, 0, 1});
  input.at(5, 5) = {0, 0.25f, 0, 0.5f};
  // The mask view must be drawn both by a chain without effects and after an effect's pass, so the
  // same pixels are checked for the two cases.
  for (bool effects : {false, true}) {
    SCOPED_TRACE(effects ? "after an effect" : "without effects");
    stack_.clear();
    if (effects) Add(PostEffectType_Hue);
    Aim(true);
    const Frame out = Run(input, effects ? "mask_view_effects" : "mask_view");
    const Rgba &empty = out.at(20, 20), &red = out.at(3, 3), &half = out.at(5, 5);
    EXPECT_NEAR(empty.r, 1, 1e-3f);
    EXPECT_NEAR(empty.g, 0, 1e-3f);
    EXPECT_NEAR(empty.b, 1, 1e-3f);
    EXPECT_NEAR(empty.a, 1, 1e-3f);
    EXPECT_NEAR(red.r, 1, 1e-3f);
    EXPECT_NEAR(red.b, 0, 1e-3f);
    // The premultiplied pixel {0, 0.25, 0} at alpha 0.5 over magenta {1, 0, 1}: red is 0 + 0.5 * 1
    // = 0.5 and green 0.25 + 0.5 * 0 = 0.25. Using the colour as straight would halve the green to
    // 0.125. The result is opaque.
    EXPECT_NEAR(half.r, 0.5f, 2e-3f);
    EXPECT_NEAR(half.g, 0.25f, 2e-3f);
    EXPECT_NEAR(half.a, 1, 1e-3f);
  }
}

TEST_F(PostEffectChainGpuTest, BackgroundsFillWhatIsTransparent) {
  const Frame input = Dot(3, 3, {0, 0, 1, 1});
  // Background mode 1 is the flat colour and 2 the checker. The reference is target 0 itself, so
  // the assignments below reach the next Run without another Aim.
  PostEffectTarget &t = Aim(false, 1);
  t.background_colour[0] = 0.2f;
  t.background_colour[1] = 0.4f;
  t.background_colour[2] = 0.6f;
  const Frame flat = Run(input, "background_flat");
  EXPECT_NEAR(flat.at(20, 20).r, 0.2f, 1e-3f);
  EXPECT_NEAR(flat.at(20, 20).g, 0.4f, 1e-3f);
  EXPECT_NEAR(flat.at(20, 20).b, 0.6f, 1e-3f);
  EXPECT_NEAR(flat.at(20, 20).a, 1, 1e-3f);
  // The opaque blue pixel covers the background completely, so none of the background's 0.2 red
  // may show through.
  EXPECT_NEAR(flat.at(3, 3).b, 1, 1e-3f);
  EXPECT_NEAR(flat.at(3, 3).r, 0, 1e-3f);
  t.background_mode = 2;
  const Frame checker = Run(input, "background_checker");
  // The three points lie 8 pixels apart, one step to the right and then one step down. Across one
  // step the cell colour must change, and after both steps it must be back to the first.
  const Rgba &a = checker.at(12, 2), &b = checker.at(20, 2), &c = checker.at(20, 10);
  EXPECT_NEAR(a.a, 1, 1e-3f);
  EXPECT_GT(std::fabs(a.r - b.r), 0.1f) << "neighbouring cells differ";
  EXPECT_NEAR(a.r, c.r, 1e-3f) << "diagonal cells match";
  EXPECT_NEAR(a.r, a.b, 1e-3f) << "grey";
  EXPECT_NEAR(checker.at(3, 3).b, 1, 1e-3f);
}

// The colour effects on flat patches: each case sets one effect's curves and
// checks the patches' colours (premultiplied read-back of opaque pixels, so
// the colour itself).
TEST_F(PostEffectChainGpuTest, ColourEffectsChangeColoursAsTheirSettingsSay) {
  Frame input;
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) input.at(x, y) = x < 16 ? Rgba{1, 0, 0, 1} : Rgba{0.25f, 0.5f, 0.125f, 1};
  input.at(0, 31) = {4, 4, 4, 1};  // an HDR highlight
  // The numbers follow from the input. A hue turn of 120 moves each channel on by one place, so
  // {0.25, 0.5, 0.125} becomes {0.125, 0.25, 0.5}. Exposure 1 doubles the colours. With the third
  // value at 0 each patch turns to its luma, 0.2126 for red and about 0.42 for the other.
  // Brightness 0.25 is added to every channel. Results above 1 are expected to survive.
  struct Case {
    const char *name;
    int32_t type;
    // Only the listed slots are set, counted from slot 0; later curves of the effect keep their
    // defaults. The order therefore has to follow the effect's parameter order.
    std::vector<float> values;  // constants of the curves, by slot
    Rgba red, other;  // expected at (4, 4) and (24, 4)
    float tolerance;
  } const cases[] = {
      {"hue_120", PostEffectType_Hue, {120}, {0, 1, 0, 1}, {0.125f, 0.25f, 0.5f, 1}, 0.01f},
      {"grade_exposure", PostEffectType_ColorGrade, {1, 1, 1, 0}, {2, 0, 0, 1}, {0.5f, 1, 0.25f, 1}, 0.01f},
      {"grade_grey",
       PostEffectType_ColorGrade,
       {0, 1, 0, 0},
       {0.2126f, 0.2126f, 0.2126f, 1},
       {0.41968f, 0.41968f, 0.41968f, 1},
       0.005f},
      {"grade_brightness",
       PostEffectType_ColorGrade,
       {0, 1, 1, 0.25f},
       {1.25f, 0.25f, 0.25f, 1},
       {0.5f, 0.75f, 0.375f, 1},
       0.01f},
      {"tonemap", PostEffectType_Tonemap, {4}, {0.53125f, 0, 0, 1}, {0.203125f, 0.34375f, 0.11198f, 1}, 0.005f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stack_.clear();
    PostEffect &e = Add(c.type);
    for (size_t i = 0; i < c.values.size(); ++i) InitPostEffectCurve(&e.curves[i], c.values[i]);
    Aim();
    const Frame out = Run(input, c.name);
    // Both points lie well inside their patches, away from the seam at x = 16 and from the
    // highlight pixel at (0, 31).
    for (auto [at, want] : {std::pair{&out.at(4, 4), c.red}, {&out.at(24, 4), c.other}}) {
      EXPECT_NEAR(at->r, want.r, c.tolerance);
      EXPECT_NEAR(at->g, want.g, c.tolerance);
      EXPECT_NEAR(at->b, want.b, c.tolerance);
      EXPECT_NEAR(at->a, want.a, 1e-3f);
    }
    // With white point 4 the expected colours fit c * (1 + c / 16) / (1 + c): 1 gives 1.0625 / 2 =
    // 0.53125 and 0.5 gives 0.34375. The highlight of 4 gives 4 * 1.25 / 5 = 1.
    if (c.type == PostEffectType_Tonemap) {
      EXPECT_NEAR(out.at(0, 31).r, 1.0f, 0.005f) << "the white point maps to 1";
    }
  }
}

TEST_F(PostEffectChainGpuTest, OutlineTracesTheSilhouette) {
  Frame input;
  for (uint32_t y = 10; y < 22; ++y)
    for (uint32_t x = 10; x < 22; ++x) input.at(x, y) = {1, 1, 1, 1};
  // Says for each placement on which side of the silhouette's border red must appear. The centred
  // outline of width 2 has one pixel on either side, so both sampled pixels are drawn.
  struct Case {
    int32_t placement;
    bool outside_drawn, inside_drawn;
  } const cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.placement);
    stack_.clear();
    PostEffect &e = Add(PostEffectType_Outline);
    InitPostEffectCurve(&e.curves[0], 2);
    e.outline_placement = c.placement;
    // Packed with red in the lowest byte and alpha in the highest.
    e.outline_color = 0xFF0000FFu;  // opaque red
    Aim();
    const Frame out = Run(input, c.placement == 0   ? "outline_outside"
                                 : c.placement == 1 ? "outline_inside"
                                                    : "outline_centred");
    // The square covers pixels 10 to 21, so x = 9 is the first pixel outside its left edge and x =
    // 10 the first inside.
    const Rgba &outside = out.at(9, 16), &inside = out.at(10, 16), &centre = out.at(16, 16), &far = out.at(3, 3);
    EXPECT_EQ(far.a, 0.0f);
    EXPECT_NEAR(centre.g, 1, 1e-3f) << "the middle keeps its colour";
    if (c.outside_drawn) {
      EXPECT_NEAR(outside.a, 1, 1e-3f);
      EXPECT_NEAR(outside.r, 1, 1e-3f);
      EXPECT_NEAR(outside.g, 0, 1e-3f);
    } else {
      EXPECT_EQ(outside.a, 0.0f);
    }
    // The square is white and the outline pure red, so green tells them apart: 0 where the outline
    // covers the square, 1 where the square shows.
    EXPECT_NEAR(inside.g, c.inside_drawn ? 0.0f : 1.0f, 1e-3f);
  }
}

TEST_F(PostEffectChainGpuTest, ImageMaskAndLayerPlaceTheirPicture) {
  const uint64_t hash = AddHalfImage();
  ASSERT_NE(hash, 0u);
  Frame red;
  for (Rgba &p : red.px) p = {1, 0, 0, 1};
  PostEffect &mask = Add(PostEffectType_ImageMask);
  mask.image_hash = hash;
  // Each of the 16 texels becomes 2 frame pixels, so the opaque half covers x from 0 to 15. The
  // checks at x = 4 and x = 28 lie well inside either half, clear of filtering at the seam.
  mask.shape_fit = 2;  // "Stretch": the picture covers the frame
  Aim();
  const Frame masked = Run(red, "image_mask");
  EXPECT_NEAR(masked.at(4, 16).a, 1, 1e-3f) << "under the picture";
  EXPECT_NEAR(masked.at(4, 16).r, 1, 1e-3f);
  EXPECT_NEAR(masked.at(28, 16).a, 0, 1e-3f) << "where the picture is transparent";
  stack_[0].flags |= PostEffectFlag_Invert;
  const Frame inverted = Run(red, "image_mask_inverted");
  EXPECT_NEAR(inverted.at(4, 16).a, 0, 1e-3f);
  EXPECT_NEAR(inverted.at(28, 16).a, 1, 1e-3f);
  // Flipped, the picture's halves change sides.
  stack_[0].flags &= ~uint32_t(PostEffectFlag_Invert);
  // Mirrors the picture left to right; the invert flag was cleared first, as the two together
  // would cancel out for this picture.
  stack_[0].shape_flip = 1;
  const Frame flipped = Run(red, "image_mask_flipped");
  EXPECT_NEAR(flipped.at(4, 16).a, 0, 1e-3f);
  EXPECT_NEAR(flipped.at(28, 16).a, 1, 1e-3f);

  // Turned 90 degrees clockwise, the picture's left half lies at the top.
  stack_[0].shape_flip = 0;
  // Curve 3 is the rotation in degrees. The checks move to x = 16 with y = 4 and y = 28, because
  // the seam between the halves is now horizontal.
  InitPostEffectCurve(&stack_[0].curves[3], 90);
  const Frame turned = Run(red, "image_mask_turned");
  EXPECT_NEAR(turned.at(16, 4).a, 1, 1e-3f);
  EXPECT_NEAR(turned.at(16, 28).a, 0, 1e-3f);
  // Half the size at the top-left quarter's centre: only that quarter's
  // left half shows.
  InitPostEffectCurve(&stack_[0].curves[3], 0);
  // Centre (0.25, 0.25) and size 0.5 put the picture on pixels 0 to 15 both ways, with its opaque
  // half on x from 0 to 7. So (2, 8) is covered, (12, 8) is inside the picture but transparent,
  // and (2, 24) is below it.
  InitPostEffectCurve(&stack_[0].curves[0], 0.25f);
  InitPostEffectCurve(&stack_[0].curves[1], 0.25f);
  InitPostEffectCurve(&stack_[0].curves[2], 0.5f);
  const Frame placed = Run(red, "image_mask_placed");
  EXPECT_NEAR(placed.at(2, 8).a, 1, 1e-3f);
  EXPECT_NEAR(placed.at(12, 8).a, 0, 1e-3f);
  EXPECT_NEAR(placed.at(2, 24).a, 0, 1e-3f) << "outside the picture the mask is empty";

  // A layer behind the particles fills the transparent left half with white.
  stack_.clear();
  PostEffect &layer = Add(PostEffectType_ImageLayer);
  layer.image_hash = hash;
  layer.shape_fit = 2;
  layer.flags &= ~uint32_t(PostEffectFlag_LightAuto);
  // The dot lies under the picture's transparent right half, so its blue must come through
  // untouched while the empty left half turns white.
  const Frame layered = Run(Dot(20, 20, {0, 0, 1, 1}), "image_layer");
  EXPECT_NEAR(layered.at(4, 4).a, 1, 1e-3f);
  EXPECT_NEAR(layered.at(4, 4).g, 1, 1e-3f);
  EXPECT_NEAR(layered.at(28, 4).a, 0, 1e-3f);
  EXPECT_NEAR(layered.at(20, 20).b, 1, 1e-3f) << "the particle stays";
  EXPECT_NEAR(layered.at(20, 20).r, 0, 1e-3f);
  // An image that is not in the library passes the frame through.
  stack_[0].image_hash = 99;
  const Frame missing = Run(red, "image_layer_missing");
  EXPECT_NEAR(missing.at(28, 4).r, 1, 1e-3f);
  EXPECT_NEAR(missing.at(4, 4).g, 0, 1e-3f);
}

// "Crop to Mask": the bounds of the half picture (its left half) and the
// frame rectangle the masks can show.
TEST_F(PostEffectChainGpuTest, MaskCropFollowsThePicturesBounds) {
  // The bounds come from the stored file, so this test needs a PNG that can be decoded, unlike the
  // tests that only draw the picture.
  const uint64_t hash = AddHalfImage(true);
  ASSERT_NE(hash, 0u);
  ImageEntry *entry = editor_->images.Find(hash);
  ASSERT_NE(entry, nullptr);
  const PostEffectImageBounds *bounds = GetPostEffectImageBounds(*entry);
  ASSERT_NE(bounds, nullptr);
  // Both rectangles are fractions of the picture. For the opaque left half, 8 of 16 texels, the
  // third value is 0.5 and the full height gives 1.
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(bounds->rects[k].size, 4u);
    EXPECT_FLOAT_EQ(bounds->rects[k][0], 0);
    EXPECT_FLOAT_EQ(bounds->rects[k][1], 0);
    EXPECT_FLOAT_EQ(bounds->rects[k][2], 0.5f);
    EXPECT_FLOAT_EQ(bounds->rects[k][3], 1);
  }
  EXPECT_EQ(GetPostEffectImageBounds(*entry), bounds) << "cached";

  int32_t rect[4] = {};
  // With nothing to crop by, the function returns false, and the caller must not use the
  // rectangle.
  EXPECT_FALSE(ComputePostEffectMaskCrop(editor_.get(), &stack_, 32, 32, 4, rect)) << "no mask";
  PostEffect &mask = Add(PostEffectType_ImageMask);
  mask.image_hash = hash;
  mask.shape_fit = 2;
  // The left half widened by one texel (2 frame pixels): x 0 to 18.
  ASSERT_TRUE(ComputePostEffectMaskCrop(editor_.get(), &stack_, 32, 32, 4, rect));
  // The rectangle is x, y, width, height in frame pixels. The bounds end at texel 8, the extra
  // texel makes it 9, and 9 * 2 = 18; on the left the widening stops at the frame's edge.
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 0, 18, 32}));
  // A second, mirrored mask keeps the right half: the crop is the overlap.
  PostEffect &mirrored = Add(PostEffectType_ImageMask);
  // Copies from stack_[0] and not from the earlier reference, because the Add before it may have
  // moved the stack's elements.
  mirrored = stack_[0];
  mirrored.shape_flip = 1;
  ASSERT_TRUE(ComputePostEffectMaskCrop(editor_.get(), &stack_, 32, 32, 4, rect));
  // Mirrored, the picture covers texels 8 to 16, widened to 7, which is frame pixels 14 to 32. The
  // overlap with 0 to 18 starts at 14 and is 4 wide.
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{14, 0, 4, 32}));
  // A mask whose amount dips below 1, or an inverted one, does not crop.
  ASSERT_GE(InsertPostEffectCurveNode(&stack_[1].curves[7], 0.5f, 0.5f), 0);
  ASSERT_TRUE(ComputePostEffectMaskCrop(editor_.get(), &stack_, 32, 32, 4, rect));
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 0, 18, 32}));
  // An inverted mask shows what lies outside its picture, so its bounds limit nothing. Neither
  // mask counts any more, and the result is the same as without one.
  stack_[0].flags |= PostEffectFlag_Invert;
  EXPECT_FALSE(ComputePostEffectMaskCrop(editor_.get(), &stack_, 32, 32, 4, rect));
}

// When the stored bytes cannot be decoded, the bounds fall back to the full picture. That keeps
// the crop harmless: it still succeeds but covers the whole frame, so no visible pixel is cut
// away.
TEST_F(PostEffectChainGpuTest, AnUnreadableImageBoundsItsWholeFrame) {
  const uint64_t hash = AddHalfImage(false);
  ASSERT_NE(hash, 0u);
  const PostEffectImageBounds *bounds = GetPostEffectImageBounds(*editor_->images.Find(hash));
  ASSERT_NE(bounds, nullptr);
  EXPECT_FLOAT_EQ(bounds->rects[0][2], 1);
  EXPECT_FLOAT_EQ(bounds->rects[1][3], 1);
  PostEffect &mask = Add(PostEffectType_ImageMask);
  mask.image_hash = hash;
  mask.shape_fit = 2;
  int32_t rect[4] = {};
  ASSERT_TRUE(ComputePostEffectMaskCrop(editor_.get(), &stack_, 32, 32, 1, rect));
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 0, 32, 32}));
}

// Every type's shader with its push constants, twelve to a stack.
TEST_F(PostEffectChainGpuTest, EveryEffectTypeRunsCleanly) {
  Frame input;
  for (uint32_t y = 8; y < 24; ++y)
    for (uint32_t x = 8; x < 24; ++x) input.at(x, y) = {0.8f, 0.4f, 0.2f, 1};
  // Types 0 to 11 and then 12 to 23. The dispatches themselves are the main check here, through
  // the graph's status in RunIn and the validation messages read in TearDown.
  for (int32_t first : {0, 12}) {
    SCOPED_TRACE(first);
    stack_.clear();
    for (int32_t type = first; type < first + 12; ++type) {
      PostEffect &e = Add(type);
      // The palette effect gets two colours to map to, so its shader runs on a filled palette.
      if (type == PostEffectType_Palette) {
        e.palette[0] = 0xFF0000FFu;
        e.palette[1] = 0xFFFFFFFFu;
        e.palette_count = 2;
      }
    }
    Aim();
    const Frame out = Run(input, first == 0 ? "all_types_1" : "all_types_2");
    float covered = 0;
    for (const Rgba &p : out.px) {
      ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.a));
      covered += p.a;
    }
    // The square starts with a coverage of 16 * 16 = 256. The bound is loose on purpose, as twelve
    // stacked effects may fade, cut and move most of it.
    EXPECT_GT(covered, 1.0f) << "something of the square is left";
  }
}

// ---------------------------------------------------------------------------
// Every effect the table above and the tests before it leave out, on fixed
// frames, checked against what its tooltip promises. The frames: a 16 x 16
// square of 2-pixel checks in two colours in the middle of the frame; the
// same square white, its left half at alpha 0.3 and its right half at 0.7;
// and an opaque square dark on its left half and bright on its right.

float Luma(const Rgba &p) { return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b; }

// Summed difference of neighbouring pixels inside the square.
float LocalContrast(const Frame &f) {
  float sum = 0;
  // The loops stop at 22 because each pixel is compared with its neighbour at + 1, and 23 is the
  // square's last column and row. The jump from the square to the empty frame around it is thereby
  // left out.
  for (uint32_t y = 9; y < 23; ++y)
    for (uint32_t x = 9; x < 23; ++x)
      sum += std::fabs(Luma(f.at(x, y)) - Luma(f.at(x + 1, y))) + std::fabs(Luma(f.at(x, y)) - Luma(f.at(x, y + 1)));
  return sum;
}

// Adds up alpha, so a full opaque square counts 256. With outside_square only pixels beyond 8 to
// 23 count, which is 0 for the unchanged input frames.
float Coverage(const Frame &f, bool outside_square = false) {
  float sum = 0;
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
      if (!outside_square || !inside) sum += f.at(x, y).a;
    }
  return sum;
}

// The sum of absolute differences over all four channels and pixels; one fully changed opaque
// pixel can add a few units.
float Difference(const Frame &a, const Frame &b) {
  float sum = 0;
  for (uint32_t i = 0; i < kSize * kSize; ++i)
    sum += std::fabs(a.px[i].r - b.px[i].r) + std::fabs(a.px[i].g - b.px[i].g) + std::fabs(a.px[i].b - b.px[i].b) +
           std::fabs(a.px[i].a - b.px[i].a);
  return sum;
}

Frame CheckedSquare() {
  Frame f;
  // Integer division makes the 2-pixel checks: at (8, 8) 4 + 4 is even and gives the blue colour,
  // at (10, 8) 5 + 4 is odd and gives the orange one. The palette case relies on these two
  // positions.
  for (uint32_t y = 8; y < 24; ++y)
    for (uint32_t x = 8; x < 24; ++x)
      f.at(x, y) = ((x / 2 + y / 2) % 2) ? Rgba{0.9f, 0.3f, 0.1f, 1} : Rgba{0.2f, 0.6f, 0.8f, 1};
  return f;
}

Frame TwoAlphaSquare() {
  Frame f;
  for (uint32_t y = 8; y < 24; ++y)
    for (uint32_t x = 8; x < 24; ++x) {
      const float a = x < 16 ? 0.3f : 0.7f;
      // White in premultiplied form, so each colour channel equals the alpha.
      f.at(x, y) = {a, a, a, a};
    }
  return f;
}

Frame DarkBrightSquare() {
  Frame f;
  // The step from dark to bright lies between x = 15 and x = 16; the checks sample x = 12 and x =
  // 20, the middle of either half.
  for (uint32_t y = 8; y < 24; ++y)
    for (uint32_t x = 8; x < 24; ++x) f.at(x, y) = x < 16 ? Rgba{0.1f, 0.1f, 0.1f, 1} : Rgba{0.8f, 0.8f, 0.8f, 1};
  return f;
}

TEST_F(PostEffectChainGpuTest, EveryEffectChangesTheFrameAsItsTooltipSays) {
  using Check = std::function<void(const Frame &in, const Frame &out)>;
  // One row per effect. Parameters are given by key, so a row does not depend on slot order;
  // settings covers what is not a curve, such as palette colours or the colour balance gain, and
  // stays null elsewhere.
  struct Case {
    const char *name;
    int32_t type;
    std::vector<std::pair<const char *, float>> values;  // parameter key, constant
    Frame (*input)();
    Check check;
    std::function<void(PostEffect &)> settings = nullptr;
  };
  const Case cases[] = {
      {"tooltip_blur",
       PostEffectType_Blur,
       {{"radius", 3}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         // Only relations are checked, not exact pixels, so a change to a shader's kernel passes
         // as long as the effect still does what it promises.
         EXPECT_LT(LocalContrast(out), 0.5f * LocalContrast(in)) << "blurring lowers local contrast";
       }},
      {"tooltip_sharpen",
       PostEffectType_Sharpen,
       {{"amount", 2}, {"radius", 1}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         EXPECT_GT(LocalContrast(out), 1.2f * LocalContrast(in)) << "sharpening raises local contrast";
       }},
      {"tooltip_radial_blur",
       PostEffectType_RadialBlur,
       {{"length", 0.5f}, {"falloff", 0}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         EXPECT_LT(LocalContrast(out), 0.8f * LocalContrast(in)) << "the smear toward the centre softens the checks";
       }},
      {"tooltip_white_mask",
       PostEffectType_WhiteMask,
       {{"alpha_contrast", 1}},
       TwoAlphaSquare,
       [](const Frame &, const Frame &out) {
         EXPECT_LT(out.at(12, 16).a, 0.25f) << "low alpha goes toward 0";
         EXPECT_GT(out.at(20, 16).a, 0.75f) << "high alpha goes toward 1";
       }},
      {"tooltip_alpha_dither",
       PostEffectType_AlphaDither,
       {{"threshold", 0.5f}, {"dither", 0}},
       TwoAlphaSquare,
       [](const Frame &, const Frame &out) {
         EXPECT_NEAR(out.at(12, 16).a, 0, 1e-3f) << "below the cutoff: transparent";
         EXPECT_NEAR(out.at(20, 16).a, 1, 1e-3f) << "at or above it: solid";
       }},
      {"tooltip_alpha_levels",
       PostEffectType_AlphaLevels,
       {{"black", 0.4f}, {"white", 0.6f}},
       TwoAlphaSquare,
       [](const Frame &, const Frame &out) {
         // Stretching 0.4..0.6 to 0..1 puts alpha 0.3 at -0.5 and 0.7 at 1.5, which clamp to 0 and
         // 1.
         EXPECT_NEAR(out.at(12, 16).a, 0, 1e-3f) << "at or below the black point: transparent";
         EXPECT_NEAR(out.at(20, 16).a, 1, 1e-3f) << "at or above the white point: solid";
       }},
      {"tooltip_palette",
       PostEffectType_Palette,
       {{"amount", 1}, {"dither", 0}},
       CheckedSquare,
       [](const Frame &, const Frame &out) {
         for (uint32_t y = 8; y < 24; ++y)
           for (uint32_t x = 8; x < 24; ++x) {
             const Rgba &p = out.at(x, y);
             const bool red = std::fabs(p.r - 1) < 0.02f && p.g < 0.02f && p.b < 0.02f;
             const bool blue = p.r < 0.02f && p.g < 0.02f && std::fabs(p.b - 1) < 0.02f;
             EXPECT_TRUE(red || blue) << "every pixel maps to a palette colour: " << x << ", " << y;
             // Leaves the check at the first pixel that is no swatch, to keep the failure report
             // short.
             if (!red && !blue) return;
           }
         // By squared distance orange {0.9, 0.3, 0.1} is 0.11 from red and 1.71 from blue, and the
         // blue check is 0.44 from blue and 1.64 from red, so neither choice is close.
         EXPECT_GT(out.at(10, 8).r, 0.9f) << "the orange checks take the red swatch";
         EXPECT_GT(out.at(8, 8).b, 0.9f) << "the blue checks take the blue swatch";
       },
       [](PostEffect &e) {
         e.palette[0] = 0xFF0000FFu;  // red
         e.palette[1] = 0xFFFF0000u;  // blue
         e.palette_count = 2;
       }},
      {"tooltip_shatter",
       PostEffectType_Shatter,
       {{"amount", 0.3f}, {"piece_size", 6}},
       CheckedSquare,
       [](const Frame &, const Frame &out) {
         EXPECT_GT(Coverage(out, true), 1.0f) << "shards are flung out of the square";
       }},
      {"tooltip_luma_fade",
       PostEffectType_LumaFade,
       {{"threshold", 0.25f}, {"falloff", 0}, {"strength", 1}},
       DarkBrightSquare,
       [](const Frame &, const Frame &out) {
         EXPECT_NEAR(out.at(12, 16).a, 0, 1e-3f) << "dark pixels go transparent";
         EXPECT_NEAR(out.at(20, 16).a, 1, 1e-3f) << "bright pixels stay";
       }},
      {"tooltip_chromatic_aberration",
       PostEffectType_ChromaticAberration,
       {{"offset", 4}},
       DarkBrightSquare,
       [](const Frame &, const Frame &out) {
         float split = 0;
         // The input is grey, with red equal to blue in every pixel, so any difference can only
         // come from the channels being shifted apart.
         for (const Rgba &p : out.px) split = std::fmax(split, std::fabs(p.r - p.b));
         EXPECT_GT(split, 0.2f) << "red and blue part at the edges of a grey picture";
         // Pixel 16 is the first bright column, right at the step, where a green channel shifted
         // toward it from the left would read the dark value.
         EXPECT_NEAR(out.at(16, 16).g, 0.8f, 0.01f) << "green stays in place";
       }},
      {"tooltip_color_balance",
       PostEffectType_ColorBalance,
       {},
       DarkBrightSquare,
       [](const Frame &in, const Frame &out) {
         // With a gain of 2 red should go from 0.8 to about 1.6; the bound of 1.2 leaves room for
         // how the effect weighs its ranges.
         EXPECT_GT(out.at(20, 16).r, 1.5f * in.at(20, 16).r) << "the red gain brightens red";
         EXPECT_NEAR(out.at(20, 16).g, in.at(20, 16).g, 0.02f);
         EXPECT_NEAR(out.at(20, 16).b, in.at(20, 16).b, 0.02f);
       },
       [](PostEffect &e) { e.gain[0] = 2; }},
      {"tooltip_dissolve",
       PostEffectType_Dissolve,
       {{"amount", 0.5f}, {"noise_size", 4}, {"edge_width", 0}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         // Of the square's 256, between about 38 and 218 must be left, which fits an amount of one
         // half without depending on the noise pattern.
         EXPECT_LT(Coverage(out), 0.85f * Coverage(in)) << "part of the picture is dissolved";
         EXPECT_GT(Coverage(out), 0.15f * Coverage(in)) << "part of it is left";
       }},
      {"tooltip_swirl",
       PostEffectType_Swirl,
       {{"angle", 180}, {"radius", 1}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         EXPECT_GT(Difference(in, out), 20.0f) << "the picture is twisted";
         EXPECT_NEAR(Coverage(out), Coverage(in), 0.3f * Coverage(in)) << "and not lost";
       }},
      {"tooltip_noise_displace",
       PostEffectType_NoiseDisplace,
       {{"strength", 8}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) { EXPECT_GT(Difference(in, out), 20.0f) << "pixels are pushed around"; }},
      {"tooltip_bulge",
       PostEffectType_Pinch,
       {{"strength", 0.5f}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         // A bulge enlarges the square, so its coverage has to rise from 256 above about 282,
         // while the pinch below has to bring it under about 230.
         EXPECT_GT(Coverage(out), 1.1f * Coverage(in)) << "positive strength bulges the square out";
       }},
      {"tooltip_pinch",
       PostEffectType_Pinch,
       {{"strength", -0.5f}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         EXPECT_LT(Coverage(out), 0.9f * Coverage(in)) << "negative strength pinches it in";
       }},
      {"tooltip_ripple",
       PostEffectType_Ripple,
       {{"radius", 0.4f}, {"width", 0.15f}, {"strength", 0.5f}},
       CheckedSquare,
       [](const Frame &in, const Frame &out) {
         EXPECT_GT(Difference(in, out), 5.0f) << "the ring pushes the picture";
         const Rgba &a = in.at(16, 16), &b = out.at(16, 16);
         EXPECT_NEAR(b.r, a.r, 1e-3f) << "inside the ring nothing moves";
         EXPECT_NEAR(b.a, a.a, 1e-3f);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stack_.clear();
    PostEffect &e = Add(c.type);
    for (const auto &[key, value] : c.values) {
      // Looks the slot up by key. A parameter that is renamed or removed stops the test with the
      // key's name here, before a negative slot could index the curves.
      const int32_t slot = FindPostEffectParam(c.type, key);
      ASSERT_GE(slot, 0) << key;
      InitPostEffectCurve(&e.curves[slot], value);
    }
    if (c.settings) c.settings(e);
    Aim();
    const Frame input = c.input();
    const Frame out = Run(input, c.name);
    c.check(input, out);
  }
}

// An effect whose shader is missing hands the picture on unchanged, and so
// does a glow missing one of its stages.
TEST_F(PostEffectChainGpuTest, AnEffectWithoutItsShaderPassesThePictureThrough) {
  PostEffectState &s = editor_->post_effects;
  // An effect's type doubles as its slot in computes, while the glow's stages have slots of their
  // own. Taking away the upsample stage leaves the glow's other shaders in place, which tests the
  // partly missing case.
  for (uint32_t slot : {uint32_t(PostEffectType_Sharpen), kPostEffectBloomUpsample}) {
    orzo_FreeCompute(s.computes[slot]);
    // The freed handle is replaced by an empty one, so that the chain sees the shader as missing
    // and TearDown does not meet a stale handle.
    s.computes[slot] = orzo_handle{};
  }
  const Frame input = CheckedSquare();
  for (int32_t type : {PostEffectType_Sharpen, PostEffectType_Glow}) {
    SCOPED_TRACE(type);
    stack_.clear();
    PostEffect &e = Add(type);
    if (type == PostEffectType_Glow) InitPostEffectCurve(&e.curves[0], 0);  // a working glow would bloom it all
    Add(PostEffectType_Hue);  // the pass after it reads what it left
    Aim();
    const Frame out = Run(input, type == PostEffectType_Sharpen ? "missing_sharpen" : "missing_glow_stage");
    // The sum runs over 4096 channel values, so a limit of 1 allows only for rounding in the
    // conversions; a sharpened or blooming picture would be far above it.
    EXPECT_LT(Difference(input, out), 1.0f);
  }
}

}  // namespace
