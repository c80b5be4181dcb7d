// The "Image Processor" task on lavapipe with the validation layer, in a
// compute graph built as the sprite-sheet export builds its copy: a frame of
// premultiplied RGBA16F pixels (a rectangle that is no multiple of the 16 x 16
// groups) is copied into its cell of an RGBA8 sheet buffer with straight
// alpha, in each colour option, and the sheet around the cell is left alone;
// a rectangle of no pixels, or of a negative size, and a missing pipeline
// record nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/preview/preview_gpu_fixture.h"

namespace {

using namespace emb_editor;

constexpr uint32_t kFrameWidth = 40, kFrameHeight = 24;
constexpr uint32_t kSheetWidth = 64, kSheetHeight = 48;
constexpr uint32_t kUntouched = 0xA5A5A5A5u;  // the sheet's fill before a copy

// Half-float bits of a value that a half holds exactly (0, or a normal
// number).
uint16_t to_half(float value) {
  if (value == 0.0f) return 0;
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = bits >> 31, exponent = (bits >> 23) & 255, mantissa = bits & 0x7FFFFF;
  return uint16_t(sign << 15 | (exponent - 112) << 10 | mantissa >> 13);
}

// The frame's premultiplied pixel at (x, y): ramps of colour at alpha 1 or
// 0.5, some empty pixels, and some additive ones whose colour is brighter
// than their coverage.
void frame_pixel(uint32_t x, uint32_t y, float out[4]) {
  const float r = float(x % 8) / 8.0f, g = float(y % 4) / 4.0f;
  switch ((x + y) % 4) {
    case 0: out[0] = r, out[1] = g, out[2] = 0.25f, out[3] = 1.0f; break;
    case 1: out[0] = r / 2, out[1] = g / 2, out[2] = 0.125f, out[3] = 0.5f; break;
    case 2: out[0] = out[1] = out[2] = out[3] = 0.0f; break;
    default: out[0] = 1.5f, out[1] = r, out[2] = 0.5f, out[3] = 0.25f; break;
  }
}

uint32_t unorm8(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The sheet word the copy writes for a frame pixel, computed on the host:
// straight alpha (alpha raised to the brightest channel), then the colour
// option (1: white, 2: the luma in every channel).
uint32_t expected_word(const float c[4], int32_t option) {
  const float rgb[3] = {std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f)};
  float a = std::clamp(std::max(c[3], 0.0f), 0.0f, 1.0f);
  a = std::max(a, std::clamp(std::max({rgb[0], rgb[1], rgb[2]}), 0.0f, 1.0f));
  float s[3];
  for (int i = 0; i < 3; ++i) s[i] = a > 0 ? std::clamp(rgb[i] / a, 0.0f, 1.0f) : 0.0f;
  if (option == 1) s[0] = s[1] = s[2] = 1.0f;
  if (option == 2) s[0] = s[1] = s[2] = 0.2126f * s[0] + 0.7152f * s[1] + 0.0722f * s[2];
  return unorm8(s[0]) | unorm8(s[1]) << 8 | unorm8(s[2]) << 16 | unorm8(a) << 24;
}

// How far apart two RGBA8 words are in their worst channel.
int channel_distance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(int((a >> (8 * i)) & 255) - int((b >> (8 * i)) & 255)));
  return worst;
}

class ImageProcessorTest : public PreviewGpuTest {
 protected:
  void SetUp() override {
    PreviewGpuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(orzo_IsEmptyHandle(editor_->preview.computes[kComputeImageProcessor])) << "the \"Image Processor\"";

    orzo_image_info info = orzo_CreateImageInfo(kFrameWidth, kFrameHeight);
    info.format = 97;  // R16G16B16A16_SFLOAT, as the export's frame targets
    info.flags = ORZO_IMAGE_DEVICE_LOCAL | ORZO_IMAGE_SAMPLED | ORZO_IMAGE_STORAGE | ORZO_IMAGE_TRANSFER_DST;
    frame_ = orzo_CreateImage(device_, &info);
    ASSERT_NE(orzo_GetImage(frame_), nullptr);
    std::vector<uint16_t> halves(size_t(kFrameWidth) * kFrameHeight * 4);
    for (uint32_t y = 0; y < kFrameHeight; ++y)
      for (uint32_t x = 0; x < kFrameWidth; ++x) {
        float c[4];
        frame_pixel(x, y, c);
        for (int i = 0; i < 4; ++i) halves[(size_t(y) * kFrameWidth + x) * 4 + i] = to_half(c[i]);
      }
    ASSERT_EQ(orzo_CopyDataToImage(device_, halves.data(), halves.size() * 2, orzo_GetImage(frame_), kFrameWidth,
                                   kFrameHeight),
              1);
    frame_index_ = orzo_AcquireStorageImageIndex(device_, orzo_GetImage(frame_), 6);
    ASSERT_GE(frame_index_, 0);
    sheet_ = CreateExportSheet(device_, kSheetWidth, kSheetHeight);
    ASSERT_NE(sheet_.buffer, nullptr);
    ASSERT_GE(sheet_.index, 0);
  }

  void TearDown() override {
    if (editor_) {
      FreeExportSheet(device_, &sheet_);
      if (!orzo_IsEmptyHandle(frame_)) orzo_FreeImageNow(frame_);
    }
    PreviewGpuTest::TearDown();
  }

  uint32_t *Sheet() { return static_cast<uint32_t *>(orzo_BufferData(sheet_.buffer)); }

  // The record of a copy of the frame's rectangle into the sheet's cell.
  FrameCopyConstants Record(int32_t option, int32_t cell_x, int32_t cell_y, int32_t x, int32_t y, int32_t width,
                            int32_t height) const {
    return FrameCopyConstants{cell_x, cell_y, option, uint32_t(frame_index_), uint32_t(sheet_.index), x,
                              y,      width,  height};
  }

  // Fills the sheet with kUntouched and runs the copy pass, as the export's
  // graph runs it, with the record.
  bool Run(const FrameCopyConstants &record) {
    std::fill(Sheet(), Sheet() + size_t(kSheetWidth) * kSheetHeight, kUntouched);
    if (orzo_BeginComputeFrameGraph(context_, "image processor", nullptr) != 1) return false;
    orzo_resource_node *frame = orzo_ImportImageResource("Sprite Sheet Frame Target", orzo_GetImage(frame_), nullptr);
    orzo_resource_node *sheet = orzo_ImportBufferResource("Sprite Sheet Target", sheet_.buffer, nullptr);
    orzo_FlagResourceEssential(sheet);
    task_ = ImageProcessorTask{editor_.get(), record, kSheetWidth};
    orzo_BeginComputePass("Correct Alpha");
    orzo_ConnectInput(frame);
    orzo_ConnectOutput(sheet);
    orzo_SetPassTask(ImageProcessorCallback, &task_);
    orzo_EndPass();
    return FlushExportGraph(context_, orzo_EndFrameGraph());
  }

  orzo_handle frame_{};
  int32_t frame_index_ = -1;
  ExportSheet sheet_;
  ImageProcessorTask task_;
};

TEST_F(ImageProcessorTest, TheRectangleLandsInItsCellWithStraightAlphaInEachColourOption) {
  // A rectangle of 21 x 19 pixels from (5, 3): two groups wide and tall, the
  // second ones mostly outside it.
  constexpr int32_t kX = 5, kY = 3, kW = 21, kH = 19, kCellX = 30, kCellY = 17;
  for (int32_t option : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "colour option " << option);
    ASSERT_TRUE(Run(Record(option, kCellX, kCellY, kX, kY, kW, kH)));
    int wrong = 0, outside_written = 0;
    for (uint32_t y = 0; y < kSheetHeight; ++y)
      for (uint32_t x = 0; x < kSheetWidth; ++x) {
        const uint32_t word = Sheet()[size_t(y) * kSheetWidth + x];
        const bool inside =
            int32_t(x) >= kCellX && int32_t(x) < kCellX + kW && int32_t(y) >= kCellY && int32_t(y) < kCellY + kH;
        if (!inside) {
          outside_written += word != kUntouched;
          continue;
        }
        float c[4];
        frame_pixel(uint32_t(kX + int32_t(x) - kCellX), uint32_t(kY + int32_t(y) - kCellY), c);
        const uint32_t expected = expected_word(c, option);
        if (channel_distance(word, expected) > 1 && wrong++ < 4)
          ADD_FAILURE() << "sheet (" << x << ", " << y << "): " << std::hex << word << ", expected " << expected;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside_written, 0) << "only the cell is written";
  }
}

TEST_F(ImageProcessorTest, ACopyOfNoPixelsOrWithoutItsPipelineRecordsNothing) {
  struct Case {
    const char *what;
    int32_t width, height;
  } const cases[] = {
      {"no width", 0, 8}, {"no height", 8, 0}, {"a negative width", -20, 8}, {"a negative height", 8, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Run(Record(0, 0, 0, 0, 0, c.width, c.height)));
    EXPECT_EQ(std::count(Sheet(), Sheet() + size_t(kSheetWidth) * kSheetHeight, kUntouched),
              ptrdiff_t(kSheetWidth) * kSheetHeight);
  }
  // The pipeline missing from the package: the task is skipped.
  const orzo_handle pipeline = editor_->preview.computes[kComputeImageProcessor];
  editor_->preview.computes[kComputeImageProcessor] = orzo_handle{};
  const bool ran = Run(Record(0, 0, 0, 0, 0, 8, 8));
  editor_->preview.computes[kComputeImageProcessor] = pipeline;
  ASSERT_TRUE(ran);
  EXPECT_EQ(Sheet()[0], kUntouched);
  // And with it back the same record copies.
  ASSERT_TRUE(Run(Record(0, 0, 0, 0, 0, 8, 8)));
  EXPECT_NE(Sheet()[0], kUntouched);
}

}  // namespace
