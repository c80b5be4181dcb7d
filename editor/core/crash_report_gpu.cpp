// The crash report's GPU line from the rendering device's physical device.
#include "core/crash_report_gpu.h"

#include "device/device_internal.h"
#include "platform/crash_handler.h"
#include "vulkan/vulkan_internal.h"

namespace emb_editor::core {

// Asks Vulkan for the general and driver properties of the renderer's physical device, formats
// them into one text and hands it to the crash handler. Without a backend or a physical device it
// returns early and sets no text.
void DescribeGpuForCrashReport(orzo_device *device) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->physical_device) return;
  VkPhysicalDeviceDriverProperties driver{};
  driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  // Chaining the driver struct before the query lets the one call fill both; its sType tells
  // Vulkan which struct it is.
  properties.pNext = &driver;
  vkGetPhysicalDeviceProperties2(backend->physical_device, &properties);
  const VkPhysicalDeviceProperties &p = properties.properties;
  const std::string text = emb_platform::FormatCrashGpu(p.deviceName, p.vendorID, p.deviceID, p.apiVersion,
                                                        driver.driverName, driver.driverInfo, p.driverVersion);
  emb_platform::SetCrashReportGpu(text.c_str());
}

}  // namespace emb_editor::core
