// The runtime upload layer on a validated lavapipe device with a headless
// context and a runtime context: the camera and uniform record, the frame
// set-up without ribbons, storage-buffer growth with a new bindless index and
// the old one released a frame slot later, the size checks of uploads, the
// staleness warning, and sprites drawn into an off-screen image where their
// positions project (one frame is kept as a PNG for a person to look at).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/png_writer.h"

#include "../context/context_fixture.h"
#include "orzo/emberloom_upload.h"
#include "orzo/layers.h"
#include "support/offscreen_image.h"
#include "support/shader_modules.h"

namespace {

// Side in pixels of the square target. The uniform record, the layer viewport, the off-screen
// image and Project all use this one value, so a projected position can be compared directly with
// a pixel.
constexpr uint32_t kSize = 64;

// Fixture that builds the runtime, a headless context, five shaders, the render resources and the
// draw data in that order, because each step takes what earlier ones made. A test starts with draw
// data prepared for no frame yet and with a uniform record that it has to update itself before it
// projects anything.
class UploadTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A skip or a failed assertion in the base SetUp only returns from that function, so it has to
    // be asked for here; otherwise the steps below would run without a device.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(emb_InitialiseMemory(16u << 20, nullptr), nullptr);
    // Set directly after the runtime came up, so that TearDown ends it even when one of the later
    // assertions leaves SetUp early.
    runtime_ = true;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_under_test_ = Headless();
    ASSERT_NE(context_under_test_, nullptr) << Log();
    // The order matters: the entries pair with the types below by position, and shaders_[0] to
    // shaders_[4] are handed to orzo_emb_CreateRenderResources in this same sequence.
    const char *files[5] = {"sprite.vert", "sprite.frag", "ribbon.vert", "ribbon.frag", "ribbon.comp"};
    const uint32_t types[5] = {ORZO_SHADER_VERTEX, ORZO_SHADER_FRAGMENT, ORZO_SHADER_VERTEX, ORZO_SHADER_FRAGMENT,
                               ORZO_SHADER_COMPUTE};
    for (int i = 0; i < 5; ++i) {
      shaders_[i] = LoadShaderModule(device_, files[i], types[i]);
      ASSERT_FALSE(orzo_IsEmptyHandle(shaders_[i])) << files[i];
    }
    ASSERT_EQ(orzo_emb_CreateRenderResources(context_under_test_, &resources_, shaders_[0], shaders_[1], shaders_[2],
                                             shaders_[3], shaders_[4]),
              1)
        << Log();
    orzo_emb_InitDrawData(context_under_test_, &draw_, &resources_, nullptr);
  }
  // Releases in the reverse direction of SetUp: the draw data before the resources it was
  // initialised with, then the image and the shaders, all while the device still exists. The
  // runtime ends last, after the base class has taken down its context.
  void TearDown() override {
    if (device_) {
      orzo_emb_FreeDrawData(&draw_);
      orzo_emb_FreeRenderResources(&resources_);
      if (image_.value) orzo_FreeImageNow(image_);
      // After an early exit from SetUp some entries were never loaded; these are still empty
      // handles and are passed over.
      for (orzo_handle h : shaders_)
        if (!orzo_IsEmptyHandle(h)) orzo_FreeShader(h);
    }
    ContextTest::TearDown();
    if (runtime_) emb_EndEmberloom();
  }

  // Projects a world point with the current frame's uniform record to
  // pixels of a kSize x kSize target.
  bool Project(const float p[3], float *x, float *y) {
    // The matrices come from the record that the uniform buffer holds, not from the camera, so the
    // tests check the same data that the shaders are given. Without a preceding
    // orzo_emb_UpdateUniform the result would not belong to the current camera.
    const auto *u =
        (const orzo_emb_uniform *)orzo_GetUniformBufferData(orzo_GetUniformBuffer(resources_.uniform_buffer));
    if (!u) return false;
    orzo_vec4 view, clip;
    orzo_MatrixTransformVec4(&view, u->view, {p[0], p[1], p[2], 1});
    orzo_MatrixTransformVec4(&clip, u->projection, view);
    // A point with w of 0 or less is not in front of the camera, and dividing by w would fail or
    // mirror it. On false, x and y stay unwritten. Otherwise the range -1 to 1 maps to 0 to 64: a
    // quotient of 0 gives pixel 32, and 0.5 gives (0.25 + 0.5) * 64 = 48.
    if (clip.w <= 0) return false;
    *x = (clip.x / clip.w * 0.5f + 0.5f) * kSize;
    *y = (clip.y / clip.w * 0.5f + 0.5f) * kSize;
    return true;
  }

  // A white 4 x 4 image in the sampled-image binding; its index.
  uint32_t WhiteImage() {
    orzo_image_info info = orzo_CreateImageInfo(4, 4);
    // The copy below needs the transfer-destination use, and the bindless binding needs the
    // sampled use.
    info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST;
    image_ = orzo_CreateImage(device_, &info);
    orzo_image *image = orzo_GetImage(image_);
    if (!image) return ~0u;
    // 4 x 4 pixels of 4 bytes each, 64 bytes in total. With all bits set, the order of the
    // channels makes no difference.
    std::vector<uint32_t> white(16, 0xFFFFFFFFu);
    orzo_CopyDataToImage(device_, white.data(), white.size() * 4, image, 4, 4);
    int32_t index = orzo_AcquireSampledImageIndex(device_, image, ORZO_BINDLESS_IMAGES);
    // A negative index means that none was acquired. It becomes ~0u, the value also returned for a
    // failed image, so the caller has a single failure value to test.
    return index < 0 ? ~0u : uint32_t(index);
  }

  // Returns everything printed so far, not only the text since the last call. Fetching the
  // captured text ends the capture in Google Test, so a new one starts at once and the piece is
  // added to captured_. A capture must already be running when this is called.
  std::string Out() {
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    captured_ += out;
    return captured_;
  }

  bool runtime_ = false;
  orzo_context *context_under_test_ = nullptr;
  orzo_handle shaders_[5]{};
  orzo_handle image_{};
  orzo_emb_render_resources resources_{};
  orzo_emb_draw_data draw_{};
  std::string captured_;
};

TEST_F(UploadTest, ThePointAtTheCameraTargetProjectsToTheScreenCentre) {
  orzo_emb_UpdateUniform(&resources_, kSize, kSize);
  const orzo_camera &c = resources_.camera;
  // 60 degrees in radians, about 1.0472.
  EXPECT_NEAR(c.field_of_view, 60.0f * 3.14159265f / 180.0f, 1e-5f);
  // Any point straight along the front vector has to land in the middle of the image; the distance
  // of 5 only keeps it in front of the camera.
  float target[3] = {c.position.x + 5 * c.front.x, c.position.y + 5 * c.front.y, c.position.z + 5 * c.front.z};
  float x, y;
  ASSERT_TRUE(Project(target, &x, &y));
  EXPECT_NEAR(x, kSize / 2.0f, 1e-3f);
  EXPECT_NEAR(y, kSize / 2.0f, 1e-3f);
  // Up in the world is up on the screen: y grows downwards in the image.
  float above[3] = {target[0], target[1] + 1, target[2]};
  ASSERT_TRUE(Project(above, &x, &y));
  EXPECT_LT(y, kSize / 2.0f);
  const auto *u = (const orzo_emb_uniform *)orzo_GetUniformBufferData(orzo_GetUniformBuffer(resources_.uniform_buffer));
  EXPECT_EQ(u->one, 1.0f);
  EXPECT_NEAR(u->update_time, 1.0f / 60, 1e-7f);
}

TEST_F(UploadTest, AFrameWithoutRibbonsHasOneByteStagingAndRecordsNoRibbonWork) {
  orzo_emb_PrepareDrawData(&draw_);
  // Staging buffers are held per frame in flight, so only the slot of the current frame is looked
  // at.
  uint32_t f = orzo_CurrentFrameInFlight(context_under_test_);
  for (orzo_buffer *b : {draw_.segment_staging[f], draw_.instance_staging[f], draw_.emitter_staging[f]}) {
    ASSERT_NE(b, nullptr);
    EXPECT_GE(orzo_BufferSize(b), 1u);
  }
  // The capacity is the size the buffer really has, which may be larger than the single byte asked
  // for.
  EXPECT_EQ(draw_.frame.segment_capacity, orzo_BufferSize(draw_.segment_staging[f]));
  EXPECT_EQ(orzo_emb_HasRibbons(&draw_), 0);
  // Left without initial values, so the zeros checked below have to be written by the call.
  uint64_t sizes[5];
  orzo_emb_RibbonBufferSizes(&draw_, sizes);
  for (uint64_t s : sizes) EXPECT_EQ(s, 0u);
  // The ribbon steps record nothing: a list without a command buffer
  // would fail loudly if they did.
  orzo_command_list list{};
  list.context = context_under_test_;
  orzo_emb_TransferRibbonDataTask(&list, &draw_);
  orzo_emb_ComputeRibbonsTask(&list, &draw_);
  orzo_emb_DrawRibbonsTask(&list, &draw_);
}

TEST_F(UploadTest, GrowingTheBufferTakesANewIndexAndReleasesTheOldOneLater) {
  // Both old values are kept because the upload overwrites the buffer pointer and the index in the
  // resources.
  uint32_t old_index = resources_.properties_index;
  orzo_buffer *old_buffer = resources_.properties_buffer;
  std::vector<uint32_t> words(12000);  // 48000 bytes: past the 32000 made at creation
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = i * 7 + 1;
  ASSERT_EQ(orzo_emb_UploadBuffer(context_under_test_, &resources_.properties_buffer, &resources_.properties_index, 32,
                                  words.data(), words.size() * 4, "particle properties"),
            1)
      << Out();
  EXPECT_NE(resources_.properties_buffer, old_buffer);
  EXPECT_GE(orzo_BufferSize(resources_.properties_buffer), words.size() * 4);
  EXPECT_NE(resources_.properties_index, old_index);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, int32_t(old_index), ORZO_BINDLESS_STORAGE_BUFFERS), 1)
      << "frames in flight may still read the old index";
  // Each call moves the device on by a frame. After three of them the slot in which the index was
  // retired has come round again, and the index may be given to another buffer.
  for (int i = 0; i < 3; ++i) orzo_UpdateDevice(device_);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, int32_t(old_index), ORZO_BINDLESS_STORAGE_BUFFERS), 0)
      << "released once its frame slot came back";
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, int32_t(resources_.properties_index), ORZO_BINDLESS_STORAGE_BUFFERS), 1);

  // A smaller upload fits: same buffer, same index.
  uint32_t index = resources_.properties_index;
  // 64 bytes fit easily into the buffer of at least 48000, so nothing is replaced and shaders can
  // go on using the index they have.
  ASSERT_EQ(orzo_emb_UploadBuffer(context_under_test_, &resources_.properties_buffer, &resources_.properties_index, 32,
                                  words.data(), 64, "particle properties"),
            1);
  EXPECT_EQ(resources_.properties_index, index);
}

TEST_F(UploadTest, UploadsRefuseBadArguments) {
  // A null buffer with index ~0u is the state before a first upload. The refused calls come first,
  // so the null check after them shows that neither created a buffer.
  orzo_buffer *slot = nullptr;
  uint32_t index = ~0u;
  uint32_t word = 5;
  EXPECT_EQ(orzo_emb_UploadBuffer(context_under_test_, &slot, &index, 4, nullptr, 4, "image data"), 0);
  EXPECT_EQ(orzo_emb_UploadBuffer(context_under_test_, &slot, &index, 0, &word, 4, "image data"), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(orzo_emb_UploadBuffer(context_under_test_, &slot, &index, 4, &word, 0, "image data"), 1)
      << "nothing to upload";
  EXPECT_EQ(orzo_emb_UploadBuffer(context_under_test_, &slot, &index, 4, &word, 4, "image data"), 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(index, ~0u);
  // This buffer does not belong to resources_, so the fixture will not release it. The index goes
  // first, while the buffer it refers to still exists.
  orzo_ReleaseStorageBufferIndex(device_, int32_t(index));
  orzo_FreeBuffer(slot);
}

TEST_F(UploadTest, TheStalenessWarningIsPrintedOnce) {
  orzo_emb_global_data global{};
  resources_.global_data = &global;  // never uploaded: stale
  // The return value reports the stale state on every call; only the printed text is limited to
  // one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(orzo_emb_CheckStaleGPUData(&resources_, nullptr), 1);
  std::string out = Out();
  const std::string warning = "Emberloom global library data changed since it was uploaded";
  size_t first = out.find(warning);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(warning, first + 1), std::string::npos);

  // The lookup-version form, on resources that have not warned yet.
  resources_.global_data = nullptr;
  // Clears the mark left by the first warning. With it still set, the second form would print
  // nothing and the search below would fail.
  resources_.warned = 0;
  orzo_emb_lookup_buffers lookups{};
  // One more than the current version is sure to differ from it, which is what makes the buffers
  // count as stale.
  lookups.uploaded_version = emb_GetGlobalLookupDataVersion() + 1;
  for (int i = 0; i < 3; ++i) orzo_emb_CheckStaleGPUData(&resources_, &lookups);
  // With equal versions the answer is 0 although a warning was printed earlier, so the result does
  // not depend on warned.
  lookups.uploaded_version = emb_GetGlobalLookupDataVersion();
  EXPECT_EQ(orzo_emb_CheckStaleGPUData(&resources_, &lookups), 0);
  // Out also returns the first warning again. The two texts differ after their first word, so that
  // one cannot be counted here.
  out = Out();
  const std::string library_warning = "Emberloom GPU data changed since it was uploaded";
  first = out.find(library_warning);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find(library_warning, first + 1), std::string::npos);
}

TEST_F(UploadTest, SpritesLightThePixelsWhereTheyProject) {
  // Must come before the sprites are placed: their positions are taken from the camera, and
  // Project reads the record written here.
  orzo_emb_UpdateUniform(&resources_, kSize, kSize);
  uint32_t white = WhiteImage();
  ASSERT_NE(white, ~0u);
  // One emitter: camera facing, alpha blended, shape 0; shape 0: the whole
  // white image.
  emb_particle_properties properties{};
  // With the handle at 0.5 on both axes the sprite is centred on its position, so the projected
  // position is expected to be lit.
  properties.image_handle_x = properties.image_handle_y = 0.5f;
  ASSERT_EQ(orzo_emb_UploadBuffer(context_under_test_, &resources_.properties_buffer, &resources_.properties_index, 32,
                                  &properties, sizeof properties, "particle properties"),
            1);
  float shape[12] = {0, 0, 1, 1};
  // Copies the bits of the integer index into a float slot. A plain assignment would convert the
  // value: index 3 would arrive as 3.0f, whose bits are 0x40400000.
  std::memcpy(&shape[4], &white, 4);
  shape[6] = shape[7] = 1.0f;
  shape[9] = 1.0f;
  ASSERT_EQ(orzo_emb_UploadBuffer(context_under_test_, &resources_.image_data_buffer, &resources_.image_data_index, 48,
                                  shape, sizeof shape, "image data"),
            1);

  // Three sprites of 0.25 units around the camera target.
  const orzo_camera &c = resources_.camera;
  float target[3] = {c.position.x + 6 * c.front.x, c.position.y + 6 * c.front.y, c.position.z + 6 * c.front.z};
  const float offsets[3][3] = {{0, 0, 0}, {-1.2f, 0.6f, 0}, {1.0f, -0.8f, 0}};
  std::vector<emb_sprite_instance> sprites(3);
  for (int i = 0; i < 3; ++i) {
    emb_sprite_instance &s = sprites[i];
    std::memset(&s, 0, sizeof s);
    for (int k = 0; k < 3; ++k) s.position[k] = target[k] + offsets[i][k];
    s.orientation[3] = 32767;  // no roll
    // 0.25 * 511.984375 is 127.996, cut to 127. Width and height share one word, the second in the
    // upper 16 bits, which gives 0x007F007F. Cutting makes the sprite slightly smaller than 0.25,
    // about 0.248.
    uint32_t side = uint32_t(0.25f * 511.984375f);
    s.size = side | side << 16;
    s.color_step = 255u;  // intensity 1
    s.color = 255u;  // curved alpha 1
    s.image_flags = 0;  // frame 0, properties 0
    s.link = 0x0FFFFFFFu;  // no previous instance
  }
  orzo_ResetLayer(resources_.instance_layer);
  orzo_StartInstanceDrawing(resources_.instance_layer, resources_.sprite_pipeline);
  ASSERT_EQ(orzo_DrawInstanceBuffer(resources_.instance_layer, sprites.data(), 3), 0);
  orzo_StartInstanceDrawing(resources_.instance_layer, resources_.sprite_pipeline);
  orzo_SetLayerViewport(resources_.instance_layer, 0, 0, kSize, kSize, kSize, kSize);
  {
    // The instances are copied in a submission of their own, which is ended before the draw is
    // recorded further down.
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_TRANSFER);
    ASSERT_NE(slot, nullptr);
    orzo_command_list list;
    orzo_imm_CommandList(slot, &list);
    // The list was made from a slot of the device, so the context that owns the layer is filled in
    // by hand.
    list.context = context_under_test_;
    orzo_UploadInstanceLayerData(&list, resources_.instance_layer);
    ASSERT_EQ(orzo_imm_EndCommandBuffer(slot), 1);
  }
  OffscreenImage target_image(device_, kSize, kSize);
  // Cleared to black, so any red in the result has to come from a sprite.
  const float clear[4] = {0, 0, 0, 1};
  auto pixels = target_image.Render(
      context_under_test_, [&](orzo_command_list &list) { orzo_emb_DrawInstanceLayer(&list, &resources_); }, clear);
  ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);

  // Kept in the test output folder, so that a person can look at it.
  std::string png = EMB_TEST_OUTPUT_DIR "/upload_sprites_frame.png";
  // The last argument is the length of a row in bytes, 64 * 4 = 256. The function returns 0 when
  // the file could not be written.
  ASSERT_NE(stbi_write_png(png.c_str(), kSize, kSize, 4, pixels.data(), kSize * 4), 0);
  RecordProperty("frame", png);

  auto lit = [&](int x, int y) { return Red(pixels[size_t(y) * kSize + x]) > 128; };
  std::vector<bool> expected(size_t(kSize) * kSize, false);
  for (int i = 0; i < 3; ++i) {
    float x, y;
    ASSERT_TRUE(Project(sprites[i].position, &x, &y));
    // Has to stop the test on failure, because a position outside the image would make lit read
    // outside the pixels.
    ASSERT_TRUE(x > 2 && x < kSize - 2 && y > 2 && y < kSize - 2) << x << "," << y;
    EXPECT_TRUE(lit(int(x), int(y))) << "sprite " << i << " at " << x << "," << y;
    // Allows each sprite a box of 7 x 7 pixels around its centre. The bounds test inside is needed
    // because the margin above is only 2: a centre at x = 2.5 gives pixel 2, and dx = -3 leads to
    // -1.
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        int px = int(x) + dx, py = int(y) + dy;
        if (px >= 0 && py >= 0 && px < int(kSize) && py < int(kSize)) expected[size_t(py) * kSize + px] = true;
      }
  }
  uint32_t stray = 0, count = 0;
  for (uint32_t i = 0; i < pixels.size(); ++i) {
    if (Red(pixels[i]) > 128) ++count;
    if (Red(pixels[i]) > 128 && !expected[i]) ++stray;
  }
  // Three sprites with more than three lit pixels means that they cover areas and not just single
  // points.
  EXPECT_GT(count, 3u);
  EXPECT_EQ(stray, 0u) << "lit pixels away from every sprite";
}

}  // namespace
