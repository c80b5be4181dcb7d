// The crash report's GPU line from a real rendering device (lavapipe here):
// the device's own name, its Vulkan version and its driver.
#include <gtest/gtest.h>

#include <string>

#include "core/crash_report_gpu.h"
#include "orzo/device/device_fixture.h"
#include "platform/crash_handler.h"

namespace {

using CrashReportGpuTest = DeviceTest;

TEST_F(CrashReportGpuTest, TheLineNamesTheDeviceItsVulkanVersionAndDriver) {
  emb_platform::SetCrashReportGpu("");
  emb_editor::core::DescribeGpuForCrashReport(nullptr);
  EXPECT_STREQ(emb_platform::CrashReportGpu(), "");

  orzo_device *device = Make(0, false);
  ASSERT_NE(device, nullptr);
  emb_editor::core::DescribeGpuForCrashReport(device);
  const std::string line = emb_platform::CrashReportGpu();
  const VkPhysicalDeviceProperties &p = orzo__vk_backend(device)->properties;
  EXPECT_EQ(line.rfind(std::string(p.deviceName) + " | vendor 0x", 0), 0u) << line;
  char version[64];
  std::snprintf(version, sizeof version, "| Vulkan %u.%u.%u | driver ", (p.apiVersion >> 22) & 0x7Fu,
                (p.apiVersion >> 12) & 0x3FFu, p.apiVersion & 0xFFFu);
  EXPECT_NE(line.find(version), std::string::npos) << line;
  EXPECT_NE(line.find("(raw " + std::to_string(p.driverVersion) + ")"), std::string::npos) << line;
}

}  // namespace
