// Test helper: real devices on the machine's Vulkan driver (lavapipe in CI),
// off-screen, with their log in a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <fstream>
#include <iterator>
#include <string>

#include "device/device_internal.h"
#include "orzo.h"
#include "support/leak_check_pause.h"
#include "support/scratch_folder.h"
#include "vulkan/vulkan_internal.h"

// True when the loader finds at least one physical device. Asked once per
// process with a bare instance (no layers, no callbacks).
inline bool VulkanDeviceExists() {
  static const bool exists = [] {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return false;
    uint32_t count = 0;
    VkResult result = vkEnumeratePhysicalDevices(instance, &count, nullptr);
    vkDestroyInstance(instance, nullptr);
    return result == VK_SUCCESS && count > 0;
  }();
  return exists;
}

// The validation messages a device kept, one per line ("" for none or no
// device).
inline std::string DeviceValidationMessages(const orzo_device *device) {
  std::string all;
  if (!device) return all;
  for (uint32_t i = 0; i < orzo_VectorCount(device->validation_messages); ++i)
    if (device->validation_messages[i]) all += std::string(device->validation_messages[i]) + "\n";
  return all;
}

// A device of the machine's driver with the validation layer, whose
// messages it keeps for the test to read, and a 64 MiB memory pool; null
// when it cannot be made.
inline orzo_device *MakeValidatedTestDevice() {
  orzo_device_builder *builder = orzo_BeginVulkanDevice(ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION);
  if (!builder) return nullptr;
  orzo_SetDeviceBuilderMemoryPoolSize(builder, 64ull << 20);
  return orzo_EndDeviceBuilder(builder);
}

// A headless context of the device with 4 MiB of context memory.
inline orzo_context *MakeTestHeadlessContext(orzo_device *device) {
  orzo_context_create_info info;
  orzo_CreateContextInfo(&info);
  info.context_memory_size = 4u << 20;
  return orzo_CreateHeadlessContext(device, &info);
}

#define SKIP_WITHOUT_VULKAN()                                                               \
  do {                                                                                      \
    if (!VulkanDeviceExists()) GTEST_SKIP() << "no Vulkan physical device on this machine"; \
  } while (0)

inline std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline size_t CountOf(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// The validation-layer messages printed on the console (device flag 0x20)
// other than the loader's own informational ones, one per line.
inline std::string LayerMessagesOnConsole(const std::string &out) {
  std::string found;
  const std::string yellow = "\033[1;33m";
  for (size_t at = out.find(yellow); at != std::string::npos; at = out.find(yellow, at + 1)) {
    size_t start = at + yellow.size();
    size_t end = out.find('\n', start);
    std::string first = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t next = out.find(yellow, start);
    std::string block = out.substr(start, next == std::string::npos ? std::string::npos : next - start);
    if (block.find("Validation Layer: ") != std::string::npos && first != "Loader Message") found += block;
  }
  return found;
}

// orzo_EndDeviceBuilder with leak checking paused: device creation records
// immediate command buffers (default images, debug font), whose state the
// validation layer never frees (see support/leak_check_pause.h).
inline orzo_device *EndDeviceBuilderPaused(orzo_device_builder *builder) {
  LeakCheckPause pause;
  return orzo_EndDeviceBuilder(builder);
}

// A device made with the given flags and its log in a fresh folder; the
// device is destroyed with the fixture unless a test took it (Release).
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_VULKAN(); }
  void TearDown() override {
    if (device_) orzo_DestroyDevice(device_);
  }

  // Builds the device (asserting success through the caller's ASSERT on the
  // result).
  orzo_device *Make(uint32_t flags, bool log = true) {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(flags);
    if (!builder) return nullptr;
    orzo_DeviceBuilderSetLogPath(builder, log ? folder_.path().c_str() : nullptr);
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 16ull << 20);
    device_ = EndDeviceBuilderPaused(builder);
    return device_;
  }
  orzo_device *Release() {
    orzo_device *d = device_;
    device_ = nullptr;
    return d;
  }
  std::string Log() const { return ReadText(folder_.File("orzo_log.txt")); }

  ScratchFolder folder_{"orzo_device"};
  orzo_device *device_ = nullptr;
};
