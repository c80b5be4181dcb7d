// The preview's host-visible staging buffers on a validated lavapipe device:
// a request of 0 bytes still gives a buffer of the smallest valid size (never
// a zero-size Vulkan buffer), a buffer that holds the bytes is kept, and one
// that is too small grows by half again at least.
#include <gtest/gtest.h>

#include <string>

#include "orzo/device/device_fixture.h"
#include "preview/preview.h"

namespace {

class PreviewStaging : public DeviceTest {
 protected:
  std::string Validation() const {
    std::string all;
    for (uint32_t i = 0; i < orzo_VectorCount(device_->validation_messages); ++i)
      all += std::string(device_->validation_messages[i]) + "\n";
    return all;
  }
};

}  // namespace

TEST_F(PreviewStaging, NeverZeroSizedAndGrowingByHalf) {
  ASSERT_NE(Make(ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION), nullptr);
  orzo_buffer *buffer = nullptr;
  emb_editor::EnsureStagingBuffer(device_, &buffer, 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(orzo_BufferSize(buffer), 1u);
  EXPECT_NE(orzo_BufferData(buffer), nullptr) << "host-visible";

  emb_editor::EnsureStagingBuffer(device_, &buffer, 1000);
  ASSERT_NE(buffer, nullptr);
  const uint64_t thousand = orzo_BufferSize(buffer);
  EXPECT_GE(thousand, 1000u);
  orzo_buffer *kept = buffer;
  emb_editor::EnsureStagingBuffer(device_, &buffer, 900);
  EXPECT_EQ(buffer, kept) << "a buffer that holds the bytes is kept";
  emb_editor::EnsureStagingBuffer(device_, &buffer, thousand + 1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(orzo_BufferSize(buffer), thousand + thousand / 2) << "grown by half again";
  orzo_FreeBufferNow(buffer);
  EXPECT_EQ(Validation(), "");
}
