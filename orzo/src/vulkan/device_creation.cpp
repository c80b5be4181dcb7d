// Vulkan device creation: instance with optional validation, debug
// messenger, physical device choice, compatibility report, logical device
// with queues and entry points, pipeline cache; and the device-level slots of
// the operation table (timelines, waits, queue command pools, destruction).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "bindless/bindless_internal.h"
#include "log/invariant.h"
#include "objects/objects_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Appended by orzo__vk_create_instance when validation is on and device->instance_layers is still
// empty. A layer list that already has entries is used as it stands, without this name being
// added.
constexpr const char *kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Splits a packed Vulkan version: patch in the low 12 bits, minor in the next 10, major in the 7
// above those. The major mask drops the variant bits at the top of the word. For example 4206842
// is (1 << 22) | (3 << 12) | 250 and gives 1, 3, 250.
inline void version_parts(uint32_t v, uint32_t *major, uint32_t *minor, uint32_t *patch) {
  *major = (v >> 22) & 0x7Fu;
  *minor = (v >> 12) & 0x3FFu;
  *patch = v & 0xFFFu;
}

// Linear search by string content in the names requested for the instance, not in what the loader
// offers. orzo__vk_create_instance uses it to avoid a duplicate debug utils entry, and
// choose_extensions uses it to tell an off-screen device from one with a surface.
bool has_instance_extension(orzo_device *device, const char *name) {
  for (uint32_t i = 0; i < orzo_VectorCount(device->instance_extensions); ++i)
    if (std::strcmp(device->instance_extensions[i], name) == 0) return true;
  return false;
}

// Shared by the messenger chained into vkCreateInstance and the one made by
// orzo__vk_create_debug_messenger, so both report the same messages to the same callback. It
// clears the whole structure first, so callers may pass uninitialised storage.
void fill_messenger_info(orzo_device *device, VkDebugUtilsMessengerCreateInfoEXT *info) {
  *info = {};
  info->sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  // INFO severity is not in the mask, so informational messages do not reach the callback.
  info->messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info->messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info->pfnUserCallback = orzo__vk_debug_callback;
  // The callback gets the device back through this pointer, so the device has to stay at the same
  // address for as long as the instance and the messenger can report.
  info->pUserData = device;
}

// The device's description line values.
struct description {
  char name[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE];
  char driver[64];
  uint32_t major, minor, patch, raw_api;
};

// Returns plain copies, so the result stays usable after the local properties structure is gone.
// raw_api keeps the packed version because orzo__vk_synchronization2_met compares packed numbers,
// while major, minor and patch serve the log line.
description describe(VkPhysicalDevice physical_device) {
  VkPhysicalDeviceProperties p{};
  vkGetPhysicalDeviceProperties(physical_device, &p);
  description d{};
  // Source and destination both hold VK_MAX_PHYSICAL_DEVICE_NAME_SIZE characters, so the copy
  // takes the terminator along with the name.
  std::memcpy(d.name, p.deviceName, sizeof d.name);
  orzo__vk_driver_version_text(p.vendorID, p.driverVersion, d.driver);
  version_parts(p.apiVersion, &d.major, &d.minor, &d.patch);
  d.raw_api = p.apiVersion;
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure rules

uint32_t orzo__vk_choose_api_version(uint32_t loader_version) {
  // 0x401FFF is the highest packed 1.1 version: major 1, minor 1, patch 4095. Anything up to it
  // gives 0, which the caller treats as too old.
  if (loader_version <= 0x401FFFu) return 0;
  // The request is clamped to one of two versions and the patch is dropped: a 1.2.198 loader gives
  // 1.2.0, and a 1.4 loader still gives 1.3.0. device->api_version therefore never exceeds 1.3.
  return loader_version >= VK_API_VERSION_1_3 ? VK_API_VERSION_1_3 : VK_API_VERSION_1_2;
}

// The extension is enough by itself. Without it, synchronization2 has to come from core 1.3, and
// both the instance and the device must reach that version, hence the minimum. A 1.3 device under
// an instance created for 1.2 is not met unless it has the extension.
int orzo__vk_synchronization2_met(int extension_present, uint32_t instance_version, uint32_t device_version) {
  if (extension_present) return 1;
  // 0x402FFF is the last packed 1.2 version (1.2.4095), so the comparison holds from 1.3.0
  // upwards.
  return std::min(instance_version, device_version) > 0x402FFFu ? 1 : 0;
}

// Returns an index into the arrays or -1. The first suitable discrete GPU wins, then the first
// suitable device of whatever type. With types {integrated, discrete}, suitable {1, 1} gives 1 and
// suitable {1, 0} gives 0. A count of zero passes both loops and gives -1.
int orzo__vk_choose_physical_device(uint32_t count, const VkPhysicalDeviceType *types, const int *suitable) {
  if (count == 1) return suitable[0] ? 0 : -1;
  for (uint32_t i = 0; i < count; ++i)
    if (suitable[i] && types[i] == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return int(i);
  for (uint32_t i = 0; i < count; ++i)
    if (suitable[i]) return int(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Instance

int orzo__vk_create_instance(orzo_device *device) {
  // Works in a fixed order: settle the validation flag, check the loader version, extend the layer
  // and extension lists, then create. Returns 0 on failure, with backend->instance reset if
  // vkCreateInstance itself was the step that failed.
  orzo_vk_device_backend *backend = device->backend;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  if (device->flags & ORZO_DEVICE_FLAG_VALIDATION) {
    int available = orzo__validation_layer_available(device);
    orzo__log(device, "Checking for validation support\n");
    if (!available) {
      orzo__log(device, "Validation layers not supported. Disabling.\n");
      // Clearing the flag on the device, not just locally, also makes initialise_device skip the
      // messenger and create_vk_device skip the layer names. Missing layers therefore downgrade
      // the device instead of failing its creation.
      device->flags &= ~uint32_t(ORZO_DEVICE_FLAG_VALIDATION);
    }
  }
  // Read after the check above, since that check may have cleared the flag.
  bool validation = device->flags & ORZO_DEVICE_FLAG_VALIDATION;

  // A Vulkan 1.0 loader does not have this function, so it is looked up at run time with a null
  // instance. A null pointer is the sign of 1.0, and a failing call is treated the same way.
  auto enumerate_version = (PFN_vkEnumerateInstanceVersion)vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceVersion");
  uint32_t loader_version = 0;
  if (!enumerate_version || enumerate_version(&loader_version) != VK_SUCCESS) {
    orzo__console_warning("Vulkan 1.0 detected (vkEnumerateInstanceVersion not found). Orzo requires Vulkan 1.2+.");
    orzo__log(device, "Vulkan 1.0 detected (vkEnumerateInstanceVersion not found). Orzo requiresVulkan 1.2+.\n");
    return 0;
  }
  uint32_t major, minor, patch;
  version_parts(loader_version, &major, &minor, &patch);
  orzo__log(device, "System supports Vulkan API Version: %d.%d.%d\n", int(major), int(minor), int(patch));
  uint32_t api_version = orzo__vk_choose_api_version(loader_version);
  if (!api_version) {
    orzo__log(device, "Orzo requires minumum Vulkan version: 1.2+. Version found: %u\n", loader_version);
    return 0;
  }
  // Kept because orzo__vk_check_device_extensions needs the instance version when it decides
  // whether synchronization2 can come from core.
  device->api_version = api_version;

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Orzo";
  app.applicationVersion = 1;
  app.pEngineName = "No Engine";
  app.engineVersion = 1;
  app.apiVersion = api_version;

  if (validation) {
    if (orzo_VectorCount(device->instance_layers) == 0) orzo__add_instance_layer(device, kValidationLayer);
    // The messenger entry points belong to this extension. The check keeps the name from being
    // listed twice when the application already asked for it.
    if (!has_instance_extension(device, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
      char *name = orzo__copy_string(allocator, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
      // Once appended, the copied name belongs to the extension vector. If the copy or the append
      // fails, it is still held here and is released before returning.
      if (!name || !orzo__vector_append(allocator, device->instance_extensions, name)) {
        orzo__vector_free(allocator, name);
        return 0;
      }
    }
  }

  VkDebugUtilsMessengerCreateInfoEXT messenger_info;
  fill_messenger_info(device, &messenger_info);
  // The order matters: the count below is 1 or 2, so synchronization validation is enabled
  // whenever the chain is used, and best practices joins only with its flag.
  VkValidationFeatureEnableEXT enables[2] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT,
                                             VK_VALIDATION_FEATURE_ENABLE_BEST_PRACTICES_EXT};
  VkValidationFeaturesEXT features{};
  features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  features.enabledValidationFeatureCount = (device->flags & ORZO_DEVICE_FLAG_BEST_PRACTICES) ? 2 : 1;
  features.pEnabledValidationFeatures = enables;
  // A messenger record in the instance's pNext chain reports problems inside vkCreateInstance and
  // vkDestroyInstance, which a separately created messenger cannot cover. The records are locals,
  // which is enough because Vulkan reads them during the call.
  features.pNext = &messenger_info;

  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = orzo_VectorCount(device->instance_extensions);
  info.ppEnabledExtensionNames = device->instance_extensions;
  // Without validation neither the layers nor the features chain is attached, and the records
  // built above go unused.
  if (validation) {
    info.enabledLayerCount = orzo_VectorCount(device->instance_layers);
    info.ppEnabledLayerNames = device->instance_layers;
    info.pNext = &features;
  }
  for (uint32_t i = 0; i < info.enabledExtensionCount; ++i)
    orzo__log(device, "Extension: %s\n\n", device->instance_extensions[i]);

  orzo__set_device_allocation_tag(device, orzo__device_tag(0x02));
  VkResult result = vkCreateInstance(&info, &backend->callbacks, &backend->instance);
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    // Vulkan does not promise a usable handle after a failure. Resetting it lets destroy_device,
    // which tests the handle, skip the instance.
    backend->instance = VK_NULL_HANDLE;
    return 0;
  }
  orzo__log(device, "Validating Vulkan Instance\n");
  return 1;
}

// Returns 1 even when the messenger could not be made: a missing entry point or a failing call is
// reported and leaves messenger null, and device creation goes on without it. Needs a live
// instance, and initialise_device calls it only while the validation flag is still set.
int orzo__vk_create_debug_messenger(orzo_device *device) {
  orzo_vk_device_backend *backend = device->backend;
  orzo__log(device, "Enabling validation layers\n\n");
  VkDebugUtilsMessengerCreateInfoEXT info;
  fill_messenger_info(device, &info);
  auto create =
      (PFN_vkCreateDebugUtilsMessengerEXT)vkGetInstanceProcAddr(backend->instance, "vkCreateDebugUtilsMessengerEXT");
  // Stands as the result when the entry point cannot be found, so that case goes through the same
  // reporting as a failed call.
  VkResult result = VK_ERROR_EXTENSION_NOT_PRESENT;
  if (create) {
    orzo__set_device_allocation_tag(device, orzo__device_tag(0x04));
    result = create(backend->instance, &info, &backend->callbacks, &backend->messenger);
  }
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    backend->messenger = VK_NULL_HANDLE;
    ORZO_VK_REPORT(device, result);
  }
  // Fetched regardless of the messenger's result, so object names can work without a messenger.
  // When this pointer is null, set_object_name returns 0 and does nothing.
  backend->set_debug_utils_object_name =
      (PFN_vkSetDebugUtilsObjectNameEXT)vkGetInstanceProcAddr(backend->instance, "vkSetDebugUtilsObjectNameEXT");
  return 1;
}

// ---------------------------------------------------------------------------
// Physical device

int orzo__vk_check_device_extensions(orzo_device *device, VkPhysicalDevice physical_device, int chosen) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  uint32_t count = 0;
  VkResult result = vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr);
  VkExtensionProperties *extensions = nullptr;
  if (result == VK_SUCCESS && count > 0) {
    extensions =
        (VkExtensionProperties *)orzo__vector_set_capacity(allocator, nullptr, sizeof(VkExtensionProperties), count);
    // With no list there is nothing to search, so the device then counts as having no extensions
    // and is rejected as lacking the swapchain.
    if (!extensions)
      count = 0;
    else
      result = vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, extensions);
  }
  // VK_INCOMPLETE means the list grew between the two calls. The entries that fit are still valid
  // and are searched; other errors discard the list.
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) count = 0;

  bool swapchain = false, synchronization2 = false, dynamic_rendering = false, memory_budget = false;
  for (uint32_t i = 0; i < count; ++i) {
    const char *name = extensions[i].extensionName;
    if (!std::strcmp(name, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
      swapchain = true;
    else if (!std::strcmp(name, VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME))
      synchronization2 = true;
    else if (!std::strcmp(name, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME))
      dynamic_rendering = true;
    else if (!std::strcmp(name, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME))
      memory_budget = true;
  }
  // The flags have been taken out of the names by now. count is kept for the rejection message
  // below.
  orzo__vector_free(allocator, extensions);

  description d = describe(physical_device);
  bool synchronization2_met = orzo__vk_synchronization2_met(synchronization2, device->api_version, d.raw_api);
  if (!swapchain || !synchronization2_met) {
    orzo__log(device,
              "Device rejected: %s (Vulkan %u.%u.%u, driver %s, raw %u). Extension enumeration result %i returned "
              "%u extensions.\n",
              d.name, d.major, d.minor, d.patch, d.driver, d.raw_api, int(result), count);
    if (!swapchain) orzo__log(device, "\tMissing required device extension: %s\n", VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    if (!synchronization2_met)
      orzo__log(device, "\tMissing required device extension: %s\n", VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME);
  }
  orzo_vk_device_backend *backend = device->backend;
  // The flags describe a single device, so once one is chosen, checking another candidate must not
  // overwrite them. While none is chosen each checked candidate may write them; the call with
  // chosen set then stores the final values.
  if (chosen || backend->physical_device == VK_NULL_HANDLE || backend->physical_device == physical_device) {
    backend->dynamic_rendering_extension = dynamic_rendering;
    backend->memory_budget_extension = memory_budget;
    backend->synchronization2_extension = synchronization2;
  }
  return swapchain && synchronization2_met;
}

// Enumerates the GPUs, lets orzo__vk_choose_physical_device pick one, and copies its limits,
// features and memory layout to the backend and the device. Needs the instance. After it returns
// 1, backend->physical_device is set and the later steps read from these copies.
int orzo__vk_pick_physical_device(orzo_device *device) {
  orzo_vk_device_backend *backend = device->backend;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  uint32_t count = 0;
  VkResult result = vkEnumeratePhysicalDevices(backend->instance, &count, nullptr);
  if (result != VK_SUCCESS || count == 0) {
    orzo__log(device, "Fatal: no GPUs with Vulkan support were found.\n");
    orzo__console_warning("No GPUs with Vulkan support were found.");
    return 0;
  }
  // One block holds three arrays sized by the first count. The pointer-sized handles come first
  // and the smaller elements follow, so each array starts suitably aligned without padding.
  size_t bytes = count * (sizeof(VkPhysicalDevice) + sizeof(VkPhysicalDeviceType) + sizeof(int));
  char *scratch = (char *)orzo__allocate_with_growth(allocator, bytes);
  if (!scratch) return 0;
  VkPhysicalDevice *devices = (VkPhysicalDevice *)scratch;
  VkPhysicalDeviceType *types = (VkPhysicalDeviceType *)(devices + count);
  int *suitable = (int *)(types + count);
  // The second call may lower count. The array positions were computed from the first count and
  // stay valid, as fewer entries are used.
  result = vkEnumeratePhysicalDevices(backend->instance, &count, devices);
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) count = 0;

  orzo__log(device, "Found %i devices\n", int(count));
  for (uint32_t i = 0; i < count; ++i) orzo__log_driver_version(device, devices[i]);
  for (uint32_t i = 0; i < count; ++i) {
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(devices[i], &p);
    types[i] = p.deviceType;
    suitable[i] = orzo__device_supports_anisotropy(device, devices[i]);
  }
  // With no devices left the arrays hold nothing, so the choice is skipped and -1 leads to the
  // failure path below.
  int chosen = count ? orzo__vk_choose_physical_device(count, types, suitable) : -1;
  if (chosen >= 0) {
    bool discrete = types[chosen] == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    if (count == 1) {
      orzo__log(device, discrete ? "The one device found is suitable and is a discrete GPU\n"
                                 : "The one device found is suitable\n");
    } else {
      orzo__log(device, discrete ? "Found suitable device that is a discrete GPU: \n" : "Found suitable device:\n");
      orzo__log_driver_version(device, devices[chosen]);
    }
    // Copied out before the scratch is freed, as the handle lives in that block. The handle itself
    // belongs to the instance and is not destroyed separately.
    backend->physical_device = devices[chosen];
  }
  orzo_tlsf_free(allocator, scratch);
  if (chosen < 0) {
    orzo__log(device,
              "Fatal: none of the %i Vulkan device(s) found are suitable (missing required extensions or sampler "
              "anisotropy).\n",
              int(count));
    orzo__console_warning("No suitable GPU found. Check the log for details.");
    return 0;
  }
  // Passing chosen as 1 makes the stored extension flags those of the picked device, whatever
  // earlier candidate checks left there.
  orzo__vk_check_device_extensions(device, backend->physical_device, 1);

  vkGetPhysicalDeviceProperties(backend->physical_device, &backend->properties);
  vkGetPhysicalDeviceFeatures(backend->physical_device, &backend->features);
  const VkPhysicalDeviceLimits &limits = backend->properties.limits;
  // A sample count is usable here only if both colour and depth attachments support it. With
  // colour 0xF (1, 2, 4, 8) and depth 0x7 (1, 2, 4) the intersection is 0x7, and the loop below
  // settles on 4.
  VkSampleCountFlags counts = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
  backend->max_sample_count = VK_SAMPLE_COUNT_1_BIT;
  // Runs from high to low, so the first match is the largest. If none matches, the value of 1 set
  // above stays.
  for (VkSampleCountFlagBits bit : {VK_SAMPLE_COUNT_64_BIT, VK_SAMPLE_COUNT_32_BIT, VK_SAMPLE_COUNT_16_BIT,
                                    VK_SAMPLE_COUNT_8_BIT, VK_SAMPLE_COUNT_4_BIT, VK_SAMPLE_COUNT_2_BIT}) {
    if (counts & bit) {
      backend->max_sample_count = bit;
      break;
    }
  }
  device->min_uniform_buffer_offset_alignment = limits.minUniformBufferOffsetAlignment;
  // Vulkan's alignment limits are powers of two, so the largest is a multiple of the others and
  // one value satisfies uniform, storage and texel offsets as well as non-coherent flushes. With
  // limits of 64, 16, 16 and 128 the floor of 256 decides; a limit of 512 would raise it to 512.
  device->buffer_alignment =
      std::max<uint64_t>({256, limits.minUniformBufferOffsetAlignment, limits.minStorageBufferOffsetAlignment,
                          limits.minTexelBufferOffsetAlignment, limits.nonCoherentAtomSize});
  device->max_uniform_buffer_range = limits.maxUniformBufferRange;
  device->max_storage_buffer_range = limits.maxStorageBufferRange;
  device->max_memory_allocation_count = limits.maxMemoryAllocationCount;
  vkGetPhysicalDeviceMemoryProperties(backend->physical_device, &backend->memory_properties);
  const VkPhysicalDeviceMemoryProperties &memory = backend->memory_properties;
  orzo__log(device, "Max Memory Allocation Count: %i\n", int(limits.maxMemoryAllocationCount));
  orzo__log(device, "Memory available in GPU:\n");
  for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
    orzo__log(device, "    Heap flags: %i, Size: %llu\n", int(memory.memoryHeaps[i].flags),
              (unsigned long long)memory.memoryHeaps[i].size);
  orzo__log(device, "Memory types mapping in GPU:\n");
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
    orzo__log(device, "    %i) Heap Index: %i, Property Flags: %i\n", int(i), int(memory.memoryTypes[i].heapIndex),
              int(memory.memoryTypes[i].propertyFlags));
  return 1;
}

// ---------------------------------------------------------------------------
// Compatibility report

void orzo__vk_query_device(orzo_device *device, orzo_vk_device_query *q) {
  std::memset((void *)q, 0, sizeof *q);
  VkPhysicalDevice physical_device = device->backend->physical_device;
  q->dynamic_rendering.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
  q->synchronization2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES;
  // The feature chain is built from its tail: features12, then features11, synchronization2 and
  // dynamic_rendering. The head, VkPhysicalDeviceFeatures2, is a local whose plain features are
  // copied into q afterwards.
  q->synchronization2.pNext = &q->dynamic_rendering;
  q->features11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
  q->features11.pNext = &q->synchronization2;
  q->features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  q->features12.pNext = &q->features11;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &q->features12;
  vkGetPhysicalDeviceFeatures2(physical_device, &features);
  q->features = features.features;

  q->descriptor_indexing.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES;
  q->driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
  // The property chain runs from the local head through driver to descriptor_indexing, whose
  // limits later become the bindless ceilings.
  q->driver.pNext = &q->descriptor_indexing;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &q->driver;
  vkGetPhysicalDeviceProperties2(physical_device, &properties);
  q->properties = properties.properties;
  // The chains point into q; cut them before the structures are copied.
  q->features11.pNext = q->features12.pNext = q->synchronization2.pNext = nullptr;
  q->driver.pNext = nullptr;
}

int orzo__vk_report_compatibility(orzo_device *device, const orzo_vk_device_query *q) {
  // Judges the queried data, and stores what fill_features and choose_rendering_path need later,
  // so it has to run before the logical device is created. Returns 0 when a required feature is
  // missing, after the full report has been logged.
  orzo_vk_device_backend *backend = device->backend;
  // These are plain copies and carry no chain, since orzo__vk_query_device cleared the pNext
  // links.
  backend->features11 = q->features11;
  backend->features12 = q->features12;
  backend->synchronization2_features = q->synchronization2;
  backend->dynamic_rendering_features = q->dynamic_rendering;

  const VkPhysicalDeviceProperties &p = q->properties;
  uint32_t major, minor, patch;
  version_parts(p.apiVersion, &major, &minor, &patch);
  orzo__log(device, "=== Device Compatibility Report ===\n");
  orzo__log(device, "Device: %s (type %i)\n", p.deviceName, int(p.deviceType));
  orzo__log(device, "Vulkan API: %d.%d.%d, Driver version: %u, Vendor: 0x%04X, Device ID: 0x%04X\n", int(major),
            int(minor), int(patch), p.driverVersion, p.vendorID, p.deviceID);
  orzo__log(device, "Driver: %s (%s)\n", q->driver.driverName, q->driver.driverInfo);

  const VkPhysicalDeviceFeatures &f = q->features;
  const VkPhysicalDeviceVulkan12Features &f12 = q->features12;
  // The entries match the features that fill_features sets to VK_TRUE without a test.
  // vkCreateDevice fails when an unsupported feature is requested, so a new unconditional feature
  // there needs an entry here too.
  struct required {
    const char *name;
    VkBool32 present;
  } const requirements[] = {
      {"shaderSampledImageArrayDynamicIndexing", f.shaderSampledImageArrayDynamicIndexing},
      {"shaderUniformBufferArrayDynamicIndexing", f.shaderUniformBufferArrayDynamicIndexing},
      {"shaderStorageBufferArrayDynamicIndexing", f.shaderStorageBufferArrayDynamicIndexing},
      {"shaderStorageImageArrayDynamicIndexing", f.shaderStorageImageArrayDynamicIndexing},
      {"descriptorBindingPartiallyBound", f12.descriptorBindingPartiallyBound},
      {"runtimeDescriptorArray", f12.runtimeDescriptorArray},
      {"descriptorBindingSampledImageUpdateAfterBind", f12.descriptorBindingSampledImageUpdateAfterBind},
      {"descriptorBindingStorageImageUpdateAfterBind", f12.descriptorBindingStorageImageUpdateAfterBind},
      {"descriptorBindingStorageBufferUpdateAfterBind", f12.descriptorBindingStorageBufferUpdateAfterBind},
      {"timelineSemaphore", f12.timelineSemaphore},
      {"synchronization2", q->synchronization2.synchronization2},
  };
  bool met = true;
  // The loop does not stop at the first gap, so one log shows the complete list of missing
  // features.
  for (const required &r : requirements) {
    if (!r.present) {
      orzo__log(device, "  MISSING (required): %s\n", r.name);
      met = false;
    }
  }

  // Each optional feature gets a fixed bit. The same bits are read by the log lines below and by
  // fill_features, so a changed value must change in all of these places. Bits 0x100 to 0x800 are
  // the opt-in group that enable_capabilities tests with 0xF00.
  uint32_t optional = 0;
  auto set = [&](uint32_t bit, VkBool32 on) {
    if (on) optional |= bit;
  };
  set(0x1, f.multiDrawIndirect);
  set(0x2, f12.bufferDeviceAddress);
  set(0x4, f12.shaderStorageBufferArrayNonUniformIndexing);
  set(0x8, f12.shaderUniformBufferArrayNonUniformIndexing);
  set(0x10, f12.shaderStorageImageArrayNonUniformIndexing);
  set(0x20, f.samplerAnisotropy);
  set(0x40, f.fillModeNonSolid);
  set(0x80, f.imageCubeArray);
  set(0x100, f.tessellationShader);
  set(0x200, f.geometryShader);
  set(0x400, f.shaderInt64);
  set(0x800, f.fragmentStoresAndAtomics);
  set(0x1000, f12.shaderSampledImageArrayNonUniformIndexing);
  set(0x2000, f.textureCompressionBC);
  set(0x4000, f.textureCompressionASTC_LDR);
  set(0x8000, f.textureCompressionETC2);
  set(0x10000, f12.scalarBlockLayout);
  // Records what the hardware can do, not what is switched on; enable_capabilities derives the
  // enabled set from it.
  device->optional_capabilities = optional;
  device->minimum_spec_met = met;

  const VkPhysicalDeviceDescriptorIndexingProperties &di = q->descriptor_indexing;
  // A binding has to respect both the per-stage and the per-set limit, so the smaller one counts:
  // 500000 per stage and 1000000 per set give 500000. The index order is samplers, sampled images,
  // storage buffers, storage images, uniform buffers.
  device->bindless_ceilings[0] =
      std::min(di.maxPerStageDescriptorUpdateAfterBindSamplers, di.maxDescriptorSetUpdateAfterBindSamplers);
  device->bindless_ceilings[1] =
      std::min(di.maxPerStageDescriptorUpdateAfterBindSampledImages, di.maxDescriptorSetUpdateAfterBindSampledImages);
  device->bindless_ceilings[2] =
      std::min(di.maxPerStageDescriptorUpdateAfterBindStorageBuffers, di.maxDescriptorSetUpdateAfterBindStorageBuffers);
  device->bindless_ceilings[3] =
      std::min(di.maxPerStageDescriptorUpdateAfterBindStorageImages, di.maxDescriptorSetUpdateAfterBindStorageImages);
  device->bindless_ceilings[4] =
      std::min(di.maxPerStageDescriptorUpdateAfterBindUniformBuffers, di.maxDescriptorSetUpdateAfterBindUniformBuffers);
  orzo__log(device,
            "Bindless descriptor ceilings: samplers %u, sampled images %u, storage buffers %u, storage images %u, "
            "uniform buffers %u\n",
            device->bindless_ceilings[0], device->bindless_ceilings[1], device->bindless_ceilings[2],
            device->bindless_ceilings[3], device->bindless_ceilings[4]);

  // Refreshes the backend's extension flags for the chosen device, since the lines below report
  // from them and this function can also be reached on its own through its slot.
  orzo__vk_check_device_extensions(device, backend->physical_device, 1);
  // Both halves are needed: the extension provides the commands, and the feature bit says the GPU
  // can use them. choose_rendering_path applies the same test.
  bool dynamic_rendering = backend->dynamic_rendering_extension && q->dynamic_rendering.dynamicRendering;
  orzo__log(device, "Dynamic rendering supported: %s\n", dynamic_rendering ? "yes" : "no (legacy render passes)");
  orzo__log(device, "synchronization2 provided by: %s\n",
            backend->synchronization2_extension ? "VK_KHR_synchronization2 extension" : "core (Vulkan 1.3+)");
  orzo__log(device, "Optional capabilities (supported by hardware):\n");
  auto yes = [&](uint32_t bit) { return (optional & bit) ? "yes" : "no"; };
  orzo__log(device, "  multi_draw_indirect: %s\n", yes(0x1));
  orzo__log(device, "  buffer_device_address: %s\n", yes(0x2));
  orzo__log(device, "  nonuniform_storage_buffer_indexing: %s\n", yes(0x4));
  orzo__log(device, "  nonuniform_uniform_buffer_indexing: %s\n", yes(0x8));
  orzo__log(device, "  nonuniform_storage_image_indexing: %s\n", yes(0x10));
  orzo__log(device, "  nonuniform_sampled_image_indexing: %s\n", yes(0x1000));
  orzo__log(device, "  anisotropic_filtering: %s\n", yes(0x20));
  orzo__log(device, "  wireframe: %s\n", yes(0x40));
  orzo__log(device, "  texture_compression_bc: %s\n", yes(0x2000));
  orzo__log(device, "  texture_compression_astc_ldr: %s\n", yes(0x4000));
  orzo__log(device, "  texture_compression_etc2: %s\n", yes(0x8000));
  orzo__log(device, "  scalar_block_layout: %s\n", yes(0x10000));
  orzo__log(device, "  tessellation (opt-in): %s\n", yes(0x100));
  orzo__log(device, "  geometry_shader (opt-in): %s\n", yes(0x200));
  orzo__log(device, "  shader_int64 (opt-in): %s\n", yes(0x400));
  orzo__log(device, "  fragment_stores_and_atomics (opt-in): %s\n", yes(0x800));

  if (!met) {
    orzo__log(device, "Fatal: GPU does not meet the Orzo minimum spec (see MISSING lines above).\n");
    orzo__console_warning("GPU does not meet the Orzo minimum spec. See the log for the missing feature(s).");
    return 0;
  }
  return 1;
}

namespace {

// Slot entry that joins the query and the judgement. It needs a chosen physical device and returns
// 0 without one, the same value as an unmet minimum, but with nothing logged here.
int device_compatibility_report(orzo_device *device) {
  if (!device || !device->backend || !device->backend->physical_device) return 0;
  orzo_vk_device_query query;
  orzo__vk_query_device(device, &query);
  return orzo__vk_report_compatibility(device, &query);
}

}  // namespace

// ---------------------------------------------------------------------------
// Timelines and queue command pools

namespace {

// Fills a timeline record supplied by the caller, either a queue slot's embedded one or a block
// from orzo__create_execution_timeline. The record is written only after the semaphore exists, so
// on failure the caller's contents are unchanged.
int create_timeline_semaphore(orzo_device *device, orzo_execution_timeline *timeline) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !timeline) return 0;
  // The handle lives in its own heap block and the timeline keeps a pointer to it.
  // destroy_timeline_semaphore therefore has to destroy the semaphore and free the block.
  VkSemaphore *block = (VkSemaphore *)orzo__allocate_with_growth(orzo__device_allocator(device), sizeof(VkSemaphore));
  if (!block) return 0;
  VkSemaphoreTypeCreateInfo type{};
  type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  // The type record turns an ordinary semaphore into a counting one. It starts at 0, matching
  // timeline->value, so waiting on a new timeline is satisfied at once.
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = 0;
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  info.pNext = &type;
  orzo__set_device_allocation_tag(device, orzo__device_tag(0x06));
  VkResult result = vkCreateSemaphore(backend->device, &info, &backend->callbacks, block);
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    orzo_tlsf_free(orzo__device_allocator(device), block);
    return 0;
  }
  timeline->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_EXECUTION_TIMELINE);
  timeline->device = device;
  timeline->semaphore = block;
  timeline->value = 0;
  return 1;
}

// Returns early for a null, zeroed or already destroyed timeline, so repeated calls and queue
// slots that were only cleared do nothing. The record itself is not freed, because it may be
// embedded in a queue slot.
void destroy_timeline_semaphore(orzo_execution_timeline *timeline) {
  if (!timeline || !timeline->semaphore || !timeline->device) return;
  orzo_device *device = timeline->device;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  // Without a live logical device the Vulkan call is skipped, but the host block below is still
  // released.
  if (backend && backend->device) vkDestroySemaphore(backend->device, *timeline->semaphore, &backend->callbacks);
  orzo_tlsf_free(orzo__device_allocator(device), timeline->semaphore);
  timeline->semaphore = nullptr;
}

// Waits until the semaphore reaches timeline->value as it stands at the call. Returns 0 when
// reached, 1 on timeout, and 2 for an unusable timeline, a missing device or another Vulkan error.
// A timeout of 0 only polls.
int wait_timeline(orzo_execution_timeline *timeline, uint64_t timeout_us) {
  if (!timeline || !timeline->semaphore || !timeline->device) return 2;
  orzo_vk_device_backend *backend = orzo__vk_backend(timeline->device);
  if (!backend || !backend->device) return 2;
  VkSemaphoreWaitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  info.semaphoreCount = 1;
  info.pSemaphores = timeline->semaphore;
  info.pValues = &timeline->value;
  // Vulkan takes nanoseconds, so 2500 microseconds become 2500000. Values whose product would
  // overflow 64 bits become UINT64_MAX instead of wrapping round to a short wait.
  uint64_t timeout = timeout_us > UINT64_MAX / 1000 ? UINT64_MAX : timeout_us * 1000;
  VkResult result = vkWaitSemaphores(backend->device, &info, timeout);
  backend->last_result = result;
  return result == VK_SUCCESS ? 0 : result == VK_TIMEOUT ? 1 : 2;
}

// Makes the record that a queue slot keeps: a command pool for the family, with the other members
// empty. The caller owns the record and releases it through destroy_queue_command_pool. Null means
// no device, no memory or a failed Vulkan call.
orzo_vk_queue_record *create_queue_command_pool(orzo_device *device, uint32_t family_index) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device) return nullptr;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  orzo_vk_queue_record *record = (orzo_vk_queue_record *)orzo__allocate_with_growth(allocator, sizeof *record);
  if (!record) return nullptr;
  *record = {};
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  info.queueFamilyIndex = family_index;
  orzo__set_device_allocation_tag(device, orzo__device_tag(0x07));
  VkResult result = vkCreateCommandPool(backend->device, &info, &backend->callbacks, &record->command_pool);
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    orzo_tlsf_free(allocator, record);
    return nullptr;
  }
  return record;
}

// Releases the pool and the record of one slot. The slot's pointer is cleared at the end, so a
// second call returns at the first test. The work that used the pool must have finished, which is
// why the teardown paths wait for the device first.
void destroy_queue_command_pool(orzo_device *device, orzo_queue_slot *slot) {
  if (!slot || !slot->queue_record) return;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  orzo_vk_queue_record *record = slot->queue_record;
  if (backend && backend->device) {
    // The command buffer is freed while its pool still exists; after the pool is destroyed its
    // handle would no longer be valid.
    if (record->command_buffer) vkFreeCommandBuffers(backend->device, record->command_pool, 1, &record->command_buffer);
    vkDestroyCommandPool(backend->device, record->command_pool, &backend->callbacks);
  }
  orzo_tlsf_free(orzo__device_allocator(device), record);
  slot->queue_record = nullptr;
}

// Returns the VkResult as an int, so success is 0 here, unlike the neighbouring functions that
// return 1. A device that does not exist yet gives VK_ERROR_INITIALIZATION_FAILED.
int device_wait_idle(orzo_device *device) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device) return int(VK_ERROR_INITIALIZATION_FAILED);
  VkResult result = vkDeviceWaitIdle(backend->device);
  backend->last_result = result;
  return int(result);
}

// Attaches a debug name and returns 1 on success. It returns 0 without touching last_result when
// there is no device, no name or no naming entry point, so a caller can treat the name as
// optional.
int set_object_name(orzo_device *device, VkObjectType type, uint64_t handle, const char *name) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !backend->set_debug_utils_object_name || !name) return 0;
  VkDebugUtilsObjectNameInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name;
  VkResult result = backend->set_debug_utils_object_name(backend->device, &info);
  backend->last_result = result;
  return result == VK_SUCCESS;
}

}  // namespace

// Creates a standalone timeline, as opposed to those embedded in queue slots, and goes through the
// operation table for the semaphore. The record is zeroed before the slot function sees it. The
// caller ends its life with orzo__destroy_execution_timeline.
orzo_execution_timeline *orzo__create_execution_timeline(orzo_device *device) {
  if (!device) return nullptr;
  auto create = orzo__device_op<orzo_vk_create_timeline_semaphore_fn>(device, ORZO_SLOT_CREATE_TIMELINE_SEMAPHORE);
  if (!create) return nullptr;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  orzo_execution_timeline *timeline =
      (orzo_execution_timeline *)orzo__allocate_with_growth(allocator, sizeof(orzo_execution_timeline));
  if (!timeline) return nullptr;
  *timeline = {};
  if (!create(device, timeline)) {
    orzo_tlsf_free(allocator, timeline);
    return nullptr;
  }
  // Counted after everything has succeeded, so failed attempts leave the count alone. The atomic
  // access keeps the counter right when threads create and destroy timelines at the same time.
  std::atomic_ref<int32_t>(device->live_execution_timelines).fetch_add(1);
  return timeline;
}

void orzo__destroy_execution_timeline(orzo_execution_timeline *timeline) {
  if (!orzo_IsStructType(timeline, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE)) return;
  // Read first, because the device is still needed for the counter, the slot lookup and the
  // allocator while the record is being taken apart.
  orzo_device *device = timeline->device;
  std::atomic_ref<int32_t>(device->live_execution_timelines).fetch_sub(1);
  auto destroy = orzo__device_op<orzo_vk_destroy_timeline_semaphore_fn>(device, ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE);
  if (destroy) destroy(timeline);
  // The type word is cleared before the block goes back to the allocator, so the freed memory no
  // longer carries the mark of a timeline.
  timeline->struct_type = 0;
  orzo_tlsf_free(orzo__device_allocator(device), timeline);
}

// ---------------------------------------------------------------------------
// Logical device

namespace {

// Expects a single bit, not a mask. The default text is also compared by read_queue_families to
// collapse several unknown bits into one, so the wording has to stay equal in both places.
const char *queue_flag_name(uint32_t bit) {
  switch (bit) {
    case VK_QUEUE_GRAPHICS_BIT: return "GRAPHICS";
    case VK_QUEUE_COMPUTE_BIT: return "COMPUTE";
    case VK_QUEUE_TRANSFER_BIT: return "TRANSFER";
    case VK_QUEUE_SPARSE_BINDING_BIT: return "SPARSE BINDING";
    case VK_QUEUE_PROTECTED_BIT: return "PROTECTED";
    case 0x20: return "VIDEO_DECODE";
    case 0x40: return "VIDEO_ENCODE";
    case 0x100: return "OPTICAL_FLOW";
    default: return "Unknown Queue Flag";
  }
}

// Keeps device->labels sorted by id and holds one entry per id: a known id gets its text replaced.
// Returns 0 when the vector cannot grow, leaving the existing labels as they were.
int add_label(orzo_device *device, uint32_t id, const char *text) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  uint32_t count = orzo_VectorCount(device->labels);
  uint32_t at = 0;
  while (at < count && device->labels[at].id < id) ++at;
  if (at < count && device->labels[at].id == id) {
    device->labels[at].text = text;
    return 1;
  }
  if (!orzo__vector_push(allocator, device->labels)) return 0;
  // Opens a gap at the insertion point. With ids {2, 5} and a new id 3, at is 1 and one label
  // moves up. count is the size before the push, so just the old entries are moved; memmove is
  // needed because the ranges overlap.
  std::memmove(device->labels + at + 1, device->labels + at, (count - at) * sizeof(orzo_label));
  device->labels[at] = {id, text};
  return 1;
}

}  // namespace

// Takes down the queue slots and their family groups, the lists by queue kind, and the labels.
// Call it while the VkDevice is still alive: the slot functions skip their Vulkan calls without a
// device. The pointers are set to null so that a later creation starts empty.
void orzo__vk_destroy_queues(orzo_device *device) {
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  auto destroy_timeline =
      orzo__device_op<orzo_vk_destroy_timeline_semaphore_fn>(device, ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE);
  auto destroy_pool =
      orzo__device_op<orzo_vk_destroy_queue_command_pool_fn>(device, ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOL);
  for (uint32_t f = 0; f < orzo_VectorCount(device->families); ++f) {
    orzo_queue_family_group *group = device->families[f];
    // Families without graphics, compute or transfer have no record and leave a null entry at
    // their index.
    if (!group) continue;
    for (uint32_t q = 0; q < group->slot_count; ++q) {
      orzo_queue_slot *slot = &group->slots[q];
      if (destroy_timeline) destroy_timeline(&slot->timeline);
      if (destroy_pool) destroy_pool(device, slot);
    }
    orzo_tlsf_free(allocator, group->slots);
    orzo_tlsf_free(allocator, group);
  }
  orzo__vector_free(allocator, device->families);
  device->families = nullptr;
  // These lists hold pointers to the same groups that were freed above, and one group can appear
  // in several lists. Only the list storage is released here.
  for (auto &list : device->kind_groups) {
    orzo__vector_free(allocator, list);
    list = nullptr;
  }
  orzo__vector_free(allocator, device->labels);
  device->labels = nullptr;
}

namespace {

// Scratch of the queue create infos: one priority per queue of the largest
// family, one create info per family with graphics, compute or transfer.
struct QueueScratch {
  float *priorities = nullptr;
  VkDeviceQueueCreateInfo *infos = nullptr;
  // Number of create infos in use. It can be smaller than the family count, as skipped families
  // get no entry.
  uint32_t count = 0;
};

// Both arrays have to outlive vkCreateDevice, because the create infos point into priorities.
// orzo__vk_create_logical_device therefore calls this right after that call, or when building the
// families fails.
void free_queue_scratch(orzo_tlsf_allocator *allocator, QueueScratch *scratch) {
  orzo_tlsf_free(allocator, scratch->priorities);
  orzo_tlsf_free(allocator, scratch->infos);
}

// The feature structures handed to vkCreateDevice, chained by pNext into one
// another; filled in place, since the chain points into the record.
struct FeatureChain {
  VkPhysicalDeviceFeatures features;
  VkPhysicalDeviceVulkan12Features f12;
  VkPhysicalDeviceVulkan11Features f11;
  VkPhysicalDeviceSynchronization2Features sync2;
  VkPhysicalDeviceDynamicRenderingFeatures dynamic;
};

struct ExtensionList {
  // Four is exactly what can be added: the swapchain, synchronization2, the memory budget and
  // dynamic rendering. The code that appends does no bounds check, so a further extension needs a
  // larger array.
  const char *names[4];
  uint32_t count = 0;
};

// Reads and logs the physical device's queue families; *max_queues gets the
// largest queue count of a family.
int read_queue_families(orzo_device *device, uint32_t *family_count_out, uint32_t *max_queues_out) {
  orzo_vk_device_backend *backend = device->backend;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  VkPhysicalDevice physical_device = backend->physical_device;
  uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
  // recreate_device comes through here a second time with the list of the previous run still
  // stored, so that one is released first.
  orzo__vector_free(allocator, backend->queue_families);
  // Room for at least one entry is requested, so a null result means a failed allocation and not
  // an empty family list.
  backend->queue_families = (VkQueueFamilyProperties *)orzo__vector_set_capacity(
      allocator, nullptr, sizeof(VkQueueFamilyProperties), family_count ? family_count : 1);
  if (!backend->queue_families) return 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, backend->queue_families);
  // Vulkan wrote the elements directly into the storage, so the vector's own count has to be set
  // by hand for orzo_VectorCount to see them.
  orzo_VectorHeader(backend->queue_families)->count = family_count;
  orzo__log(device, "Iterate available queues:\n");
  uint32_t max_queues = 0;
  for (uint32_t i = 0; i < family_count; ++i) {
    const VkQueueFamilyProperties &family = backend->queue_families[i];
    char names[256] = "";
    size_t used = 0;
    uint32_t flags = family.queueFlags;
    if (!flags) std::snprintf(names, sizeof names, "NONE");
    bool unknown = false;
    // Walks the bits from low to high, clearing each one found. It ends as soon as no flags are
    // left, and the test on bit stops it once the shift has pushed the bit out of the word.
    for (uint32_t bit = 1; bit && flags; bit <<= 1) {
      if (!(flags & bit)) continue;
      flags &= ~bit;
      const char *name = queue_flag_name(bit);
      bool is_unknown = std::strcmp(name, "Unknown Queue Flag") == 0;
      if (is_unknown && unknown) continue;  // named once
      unknown = unknown || is_unknown;
      int n = std::snprintf(names + used, sizeof names - used, "%s%s", used ? ", " : "", name);
      // snprintf returns the length it wanted to write, which can exceed the space left. Clamping
      // used to 255 keeps the next offset inside the buffer; further names are then cut off.
      if (n > 0) used = std::min(sizeof names - 1, used + size_t(n));
    }
    orzo__log(device, "Index: %i) %s, Queue count: %i\n", int(i), names, int(family.queueCount));
    max_queues = std::max(max_queues, family.queueCount);
  }
  *family_count_out = family_count;
  *max_queues_out = max_queues;
  return 1;
}

// The device's family records (by family index, null for a family without
// graphics, compute or transfer), its groups by queue kind and the queue
// create infos. Fails without a graphics family. The caller frees the
// scratch whatever the result.
int build_queue_families(orzo_device *device, uint32_t family_count, uint32_t max_queues, QueueScratch *scratch) {
  orzo_vk_device_backend *backend = device->backend;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  device->families = (orzo_queue_family_group **)orzo__vector_set_capacity(
      allocator, nullptr, sizeof(orzo_queue_family_group *), family_count ? family_count : 1);
  if (!device->families) return 0;
  orzo_VectorHeader(device->families)->count = family_count;
  // Cleared at once, so that families which are skipped, or not reached because of a failure, read
  // as null.
  std::memset(device->families, 0, family_count * sizeof(orzo_queue_family_group *));
  // One array serves all families, because Vulkan reads just queueCount values from it. With
  // families of 16, 2 and 8 queues it holds 16 floats, all 1.0, so no queue is preferred over
  // another.
  scratch->priorities = (float *)orzo__allocate_with_growth(allocator, sizeof(float) * (max_queues ? max_queues : 1));
  scratch->infos = (VkDeviceQueueCreateInfo *)orzo__allocate_with_growth(
      allocator, sizeof(VkDeviceQueueCreateInfo) * (family_count ? family_count : 1));
  if (!scratch->priorities || !scratch->infos) return 0;
  for (uint32_t i = 0; i < max_queues; ++i) scratch->priorities[i] = 1.0f;
  bool graphics = false;
  for (uint32_t i = 0; i < family_count; ++i) {
    const VkQueueFamilyProperties &family = backend->queue_families[i];
    uint32_t flags = family.queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    // A family that does nothing but video decoding, for example, ends here: its index stays null
    // in device->families and no queue is requested from it.
    if (!flags || family.queueCount == 0) continue;
    orzo_queue_family_group *group =
        (orzo_queue_family_group *)orzo__allocate_with_growth(allocator, sizeof(orzo_queue_family_group));
    if (!group) return 0;
    *group = {};
    group->family_index = i;
    group->flags = flags;
    group->slot_count = family.queueCount;
    // Stored before the steps that can still fail, so the group is reachable from the device from
    // here on.
    device->families[i] = group;
    graphics = graphics || (flags & VK_QUEUE_GRAPHICS_BIT);
    // The infos are packed while device->families is indexed by family. If family 1 of three is
    // skipped, infos holds two entries with family indices 0 and 2.
    VkDeviceQueueCreateInfo &q = scratch->infos[scratch->count++];
    q = {};
    q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    q.queueFamilyIndex = i;
    q.queueCount = family.queueCount;
    q.pQueuePriorities = scratch->priorities;
    // kind is a combination of the three low bits: graphics 1, compute 2, transfer 4. The group
    // joins each list whose bits it covers completely: flags 7 joins lists 1 to 7, while flags 6
    // (compute and transfer) joins 2, 4 and 6. Lists are in family order.
    for (uint32_t kind = 1; kind < 8; ++kind) {
      if ((flags & kind) != kind) continue;
      if (!orzo__vector_append(allocator, device->kind_groups[kind], group)) return 0;
    }
  }
  if (!graphics) {
    orzo__log(device, "Fatal Error: Unable to find graphics queue/present support!\n");
    return 0;
  }
  return 1;
}

// The opt-in features the settings request and the GPU has; logs those it
// lacks. Returns the enabled capability bits (also kept on the device).
uint32_t enable_capabilities(orzo_device *device) {
  uint32_t requested = device->settings.opt_in_features;
  uint32_t optional = device->optional_capabilities;
  // Only the four opt-in bits can be reported as lacking. Requesting 0x300 on a GPU whose optional
  // bits include 0x100 but not 0x200 gives 0x200.
  uint32_t lacking = requested & 0xF00u & ~optional;
  if (lacking)
    orzo__log(device, "Requested opt-in features not supported by this GPU (0x%X) - they will be disabled.\n", lacking);
  uint32_t enabled = orzo__vk_enabled_capabilities(optional, requested);
  device->enabled_capabilities = enabled;
  return enabled;
}

// The features of the enabled capabilities, the ones the renderer always
// needs and those taken over from what the GPU supports. The dynamic
// rendering record is not chained yet.
void fill_features(const orzo_vk_device_backend *backend, uint32_t enabled, FeatureChain *chain) {
  // Expects a zeroed chain: members not mentioned here stay off. It fills the records in place and
  // links them through their own addresses, so the chain must not be copied or moved afterwards.
  const VkPhysicalDeviceFeatures &supported = backend->features;
  VkPhysicalDeviceFeatures &features = chain->features;
  features.samplerAnisotropy = (enabled & 0x20) != 0;
  features.multiDrawIndirect = (enabled & 0x1) != 0;
  features.fillModeNonSolid = (enabled & 0x40) != 0;
  features.imageCubeArray = (enabled & 0x80) != 0;
  features.shaderInt64 = (enabled & 0x400) != 0;
  features.tessellationShader = (enabled & 0x100) != 0;
  features.geometryShader = (enabled & 0x200) != 0;
  features.fragmentStoresAndAtomics = (enabled & 0x800) != 0;
  features.textureCompressionBC = (enabled & 0x2000) != 0;
  features.textureCompressionASTC_LDR = (enabled & 0x4000) != 0;
  features.textureCompressionETC2 = (enabled & 0x8000) != 0;
  // These four, and the VK_TRUE entries of f12 and sync2 below, are requested without a test
  // because the compatibility report has already refused a GPU that lacks them.
  features.shaderSampledImageArrayDynamicIndexing = VK_TRUE;
  features.shaderUniformBufferArrayDynamicIndexing = VK_TRUE;
  features.shaderStorageBufferArrayDynamicIndexing = VK_TRUE;
  features.shaderStorageImageArrayDynamicIndexing = VK_TRUE;
  // Point size in these stages is a separate feature, so it is requested just when one of the
  // stages is enabled and the GPU supports it.
  if ((features.tessellationShader || features.geometryShader) && supported.shaderTessellationAndGeometryPointSize)
    features.shaderTessellationAndGeometryPointSize = VK_TRUE;

  const VkPhysicalDeviceVulkan12Features &s12 = backend->features12;
  VkPhysicalDeviceVulkan12Features &f12 = chain->f12;
  f12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  f12.descriptorBindingSampledImageUpdateAfterBind = VK_TRUE;
  f12.descriptorBindingStorageImageUpdateAfterBind = VK_TRUE;
  f12.descriptorBindingStorageBufferUpdateAfterBind = VK_TRUE;
  f12.descriptorBindingPartiallyBound = VK_TRUE;
  f12.runtimeDescriptorArray = VK_TRUE;
  f12.timelineSemaphore = VK_TRUE;
  // From here to hostQueryReset the GPU's own answer is passed on, so the feature is on where it
  // exists and its absence does not fail device creation.
  f12.descriptorBindingUniformBufferUpdateAfterBind = s12.descriptorBindingUniformBufferUpdateAfterBind;
  f12.descriptorBindingUniformTexelBufferUpdateAfterBind = s12.descriptorBindingUniformTexelBufferUpdateAfterBind;
  f12.descriptorBindingStorageTexelBufferUpdateAfterBind = s12.descriptorBindingStorageTexelBufferUpdateAfterBind;
  f12.descriptorBindingVariableDescriptorCount = s12.descriptorBindingVariableDescriptorCount;
  f12.samplerMirrorClampToEdge = s12.samplerMirrorClampToEdge;
  f12.hostQueryReset = s12.hostQueryReset;
  f12.shaderStorageBufferArrayNonUniformIndexing = (enabled & 0x4) != 0;
  f12.shaderUniformBufferArrayNonUniformIndexing = (enabled & 0x8) != 0;
  f12.shaderStorageImageArrayNonUniformIndexing = (enabled & 0x10) != 0;
  f12.shaderSampledImageArrayNonUniformIndexing = (enabled & 0x1000) != 0;
  f12.bufferDeviceAddress = (enabled & 0x2) != 0;
  f12.scalarBlockLayout = (enabled & 0x10000) != 0;

  VkPhysicalDeviceVulkan11Features &f11 = chain->f11;
  f11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
  f11.multiview = backend->features11.multiview;
  f11.shaderDrawParameters = backend->features11.shaderDrawParameters;
  // The links run sync2, then f11, then f12. The dynamic rendering record goes in front of sync2
  // later, if choose_rendering_path selects it.
  f11.pNext = &chain->f12;

  chain->sync2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES;
  chain->sync2.synchronization2 = VK_TRUE;
  chain->sync2.pNext = &chain->f11;

  chain->dynamic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
  // Set even when the record ends up unused; without a link to it and without becoming the chain
  // head, it has no effect on vkCreateDevice.
  chain->dynamic.dynamicRendering = VK_TRUE;
}

// The device extensions. The swapchain needs the surface extension on the
// instance; an off-screen device (no window library extensions) goes
// without it. The memory budget extension only when the device asks for it.
void choose_extensions(orzo_device *device, ExtensionList *list) {
  // Fills the list from the flags that orzo__vk_check_device_extensions stored, so the physical
  // device must have been checked before. choose_rendering_path may add one more name afterwards.
  orzo_vk_device_backend *backend = device->backend;
  if (has_instance_extension(device, VK_KHR_SURFACE_EXTENSION_NAME))
    list->names[list->count++] = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  else
    orzo__log(device, "No surface extension on the instance: %s not enabled (off-screen device)\n",
              VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // Absent when the GPU offers synchronization2 through core 1.3 alone; the feature record in the
  // chain then enables it without an extension name.
  if (backend->synchronization2_extension) list->names[list->count++] = VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME;
  // Reset on each creation and set again only when the extension is both requested and advertised,
  // so it tells whether budget queries are usable on the current device.
  backend->memory_budget = 0;
  if (device->flags & ORZO_DEVICE_FLAG_MEMORY_BUDGET) {
    if (backend->memory_budget_extension) {
      list->names[list->count++] = VK_EXT_MEMORY_BUDGET_EXTENSION_NAME;
      backend->memory_budget = 1;
      orzo__log(device,
                "Memory budget extension enabled, orzo_GetDeviceMemoryBudget will report per heap budget and "
                "usage\n");
    } else {
      orzo__log(device,
                "Memory budget was requested but %s does not advertise it, orzo_GetDeviceMemoryBudget will "
                "report unsupported\n",
                VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    }
  }
}

// Dynamic rendering when the GPU has it and the device does not refuse it
// (its extension and feature record join the chain), else legacy render
// passes.
void choose_rendering_path(orzo_device *device, ExtensionList *list, FeatureChain *chain) {
  orzo_vk_device_backend *backend = device->backend;
  bool dynamic_available = backend->dynamic_rendering_extension && backend->dynamic_rendering_features.dynamicRendering;
  // The backend member and the LEGACY_RENDER_PASSES flag are set as opposites in both branches.
  // create_vk_device picks the chain head by the member, and resolve_entry_points picks the
  // commands by it.
  backend->dynamic_rendering = 0;
  if (dynamic_available && !(device->flags & ORZO_DEVICE_FLAG_NO_DYNAMIC_RENDERING)) {
    list->names[list->count++] = VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME;
    // Puts the dynamic rendering record at the front of the chain. The path needs all three: the
    // extension name, this link and the member that makes it the head.
    chain->dynamic.pNext = &chain->sync2;
    backend->dynamic_rendering = 1;
    device->flags &= ~uint32_t(ORZO_DEVICE_FLAG_LEGACY_RENDER_PASSES);
    orzo__log(device, "Dynamic rendering extension available, using dynamic render passes\n");
  } else {
    orzo__log(device, "Dynamic rendering not available, using legacy VkRenderPass fallback\n");
    device->flags |= ORZO_DEVICE_FLAG_LEGACY_RENDER_PASSES;
  }
}

VkResult create_vk_device(orzo_device *device, const FeatureChain &chain, const ExtensionList &extensions,
                          const QueueScratch &queues) {
  // Reads what the previous steps prepared and keeps none of it: the chain, the names and the
  // queue infos have to be valid just until vkCreateDevice returns. The caller handles a failing
  // result.
  orzo_vk_device_backend *backend = device->backend;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.pNext = backend->dynamic_rendering ? (const void *)&chain.dynamic : (const void *)&chain.sync2;
  info.queueCreateInfoCount = queues.count;
  info.pQueueCreateInfos = queues.infos;
  // The 1.0 features go in through this pointer because the pNext chain holds no
  // VkPhysicalDeviceFeatures2; Vulkan does not allow both at once.
  info.pEnabledFeatures = &chain.features;
  info.enabledExtensionCount = extensions.count;
  info.ppEnabledExtensionNames = extensions.names;
  if (device->flags & ORZO_DEVICE_FLAG_VALIDATION) {
    info.enabledLayerCount = orzo_VectorCount(device->instance_layers);
    info.ppEnabledLayerNames = device->instance_layers;
  }
  orzo__log(device, "Creating logical device\n");
  orzo__set_device_allocation_tag(device, orzo__device_tag(0x03));
  VkResult result = vkCreateDevice(backend->physical_device, &info, &backend->callbacks, &backend->device);
  backend->last_result = result;
  return result;
}

// The rendering and synchronization2 entry points (core names first, then
// the KHR aliases). Fails without synchronization2.
int resolve_entry_points(orzo_device *device) {
  // Needs the new VkDevice, as the pointers are fetched for that device and become invalid with
  // it. orzo__vk_create_logical_device therefore calls it again on each re-creation.
  orzo_vk_device_backend *backend = device->backend;
  VkDevice vk = backend->device;
  if (backend->dynamic_rendering) {
    // The KHR names are asked for directly, since this path is taken only with the KHR extension
    // enabled.
    backend->cmd_begin_rendering = (PFN_vkCmdBeginRenderingKHR)vkGetDeviceProcAddr(vk, "vkCmdBeginRenderingKHR");
    backend->cmd_end_rendering = (PFN_vkCmdEndRenderingKHR)vkGetDeviceProcAddr(vk, "vkCmdEndRenderingKHR");
  } else {
    backend->cmd_begin_rendering = nullptr;
    backend->cmd_end_rendering = nullptr;
    orzo__vk_use_legacy_render_passes(device->platform);
  }
  bool fallback = false;
  // Tries the core name and then the KHR alias. A device that provides synchronization2 through
  // the extension on Vulkan 1.2 answers just to the alias. fallback becomes true if at least one
  // function needed it and affects nothing but the log.
  auto resolve = [&](const char *core, const char *khr) {
    PFN_vkVoidFunction fn = vkGetDeviceProcAddr(vk, core);
    if (!fn) {
      fn = vkGetDeviceProcAddr(vk, khr);
      if (fn) fallback = true;
    }
    return fn;
  };
  backend->cmd_pipeline_barrier2 =
      (PFN_vkCmdPipelineBarrier2)resolve("vkCmdPipelineBarrier2", "vkCmdPipelineBarrier2KHR");
  backend->queue_submit2 = (PFN_vkQueueSubmit2)resolve("vkQueueSubmit2", "vkQueueSubmit2KHR");
  backend->cmd_write_timestamp2 = (PFN_vkCmdWriteTimestamp2)resolve("vkCmdWriteTimestamp2", "vkCmdWriteTimestamp2KHR");
  // Barriers and submission decide the result. cmd_write_timestamp2 is not tested, so it can be
  // null on a device that was created successfully.
  if (backend->cmd_pipeline_barrier2 && backend->queue_submit2) {
    orzo__log(device, "synchronization2 entry points resolved: %s\n", fallback ? "KHR aliases" : "core");
    return 1;
  }
  orzo__log(device, "Fatal Error: could not resolve the synchronization2 entry points (neither core nor KHR).\n");
  return 0;
}

// One slot per queue of each family record: its queue, command pool record
// and timeline semaphore.
int create_queue_slots(orzo_device *device, uint32_t family_count) {
  // Needs the family groups, the VkDevice and the operation table. It stops at the first failure
  // and leaves the slots made so far attached to their groups.
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  VkDevice vk = device->backend->device;
  auto create_pool = orzo__device_op<orzo_vk_create_queue_command_pool_fn>(device, ORZO_SLOT_CREATE_QUEUE_COMMAND_POOL);
  auto create_timeline =
      orzo__device_op<orzo_vk_create_timeline_semaphore_fn>(device, ORZO_SLOT_CREATE_TIMELINE_SEMAPHORE);
  for (uint32_t f = 0; f < family_count; ++f) {
    orzo_queue_family_group *group = device->families[f];
    if (!group) continue;
    group->slots = (orzo_queue_slot *)orzo__allocate_aligned_with_growth(
        allocator, sizeof(orzo_queue_slot) * group->slot_count, 16);
    if (!group->slots) {
      group->slot_count = 0;
      return 0;
    }
    // Slots not reached because of a failure stay zero, and the timeline and pool destroy
    // functions return early for such slots.
    std::memset((void *)group->slots, 0, sizeof(orzo_queue_slot) * group->slot_count);
    for (uint32_t q = 0; q < group->slot_count; ++q) {
      orzo_queue_slot *slot = &group->slots[q];
      slot->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_QUEUE);
      slot->index = q;
      slot->family_index = f;
      slot->device = device;
      slot->group = group;
      // A missing pool record is accepted: the slot then has a null queue_record. The timeline
      // below is required, and its failure ends the creation.
      slot->queue_record = create_pool ? create_pool(device, f) : nullptr;
      if (!create_timeline || !create_timeline(device, &slot->timeline)) {
        orzo__log(device, "Fatal Error: could not create the queue timeline semaphores.\n");
        return 0;
      }
      vkGetDeviceQueue(vk, f, q, &slot->queue);
      // The record keeps its own copy of the queue handle, so code that has just the record can
      // reach the queue.
      if (slot->queue_record) slot->queue_record->queue = slot->queue;
    }
    // At the start all slots of the group count as free.
    group->free_count = group->slot_count;
  }
  return 1;
}

}  // namespace

// Runs the steps in the order their data requires: families, features, extensions, rendering path,
// device, entry points, slots. initialise_device and recreate_device both use it. Failures are
// returned without undoing earlier steps, apart from the scratch, which is freed on each path.
int orzo__vk_create_logical_device(orzo_device *device) {
  orzo_vk_device_backend *backend = device->backend;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);

  uint32_t family_count = 0, max_queues = 0;
  if (!read_queue_families(device, &family_count, &max_queues)) return 0;
  QueueScratch queues;
  if (!build_queue_families(device, family_count, max_queues, &queues)) {
    free_queue_scratch(allocator, &queues);
    return 0;
  }
  // VK_QUEUE_FAMILY_IGNORED is the largest 32-bit value, so this label sorts behind those of real
  // family indices.
  add_label(device, VK_QUEUE_FAMILY_IGNORED, "Ignored");

  FeatureChain chain{};
  fill_features(backend, enable_capabilities(device), &chain);
  ExtensionList extensions;
  choose_extensions(device, &extensions);
  // Comes after fill_features, which links sync2 to the rest, and before create_vk_device, which
  // needs the final extension list and chain head.
  choose_rendering_path(device, &extensions, &chain);

  VkResult result = create_vk_device(device, chain, extensions, queues);
  free_queue_scratch(allocator, &queues);
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    backend->device = VK_NULL_HANDLE;
    return 0;
  }
  if (!resolve_entry_points(device)) return 0;
  if (!create_queue_slots(device, family_count)) return 0;
  orzo__reset_linear_arena(&device->scratch);
  return 1;
}

// ---------------------------------------------------------------------------
// Initialisation, destruction, re-creation

namespace {

// Starts an empty cache, with no initial data. The cache is a child of the VkDevice, so
// recreate_device destroys it with the old device and calls this again for the new one.
int create_pipeline_cache(orzo_device *device) {
  orzo_vk_device_backend *backend = device->backend;
  VkPipelineCacheCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  orzo__set_device_allocation_tag(device, orzo__device_tag(0x0E));
  VkResult result = vkCreatePipelineCache(backend->device, &info, &backend->callbacks, &backend->pipeline_cache);
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    backend->pipeline_cache = VK_NULL_HANDLE;
    return 0;
  }
  return 1;
}

// Device creation as a whole, from the builder to the live device: docs/architecture.md.
int initialise_device(orzo_device *device) {
  // Runs each stage in order and returns 0 at the first one that fails; earlier stages are not
  // rolled back here. The device needs its backend record beforehand, with the requested flags and
  // extension names already set.
  if (!device || !device->backend) return 0;
  orzo_vk_device_backend *backend = device->backend;
  if (!orzo__vk_create_instance(device)) return 0;
  // The flag is tested after the instance was created, because that step clears it when the layer
  // is not available.
  if (device->flags & ORZO_DEVICE_FLAG_VALIDATION) orzo__vk_create_debug_messenger(device);
  if (!orzo__vk_pick_physical_device(device)) return 0;
  // Goes through the operation table and doubles as a gate: a GPU below the minimum stops here. It
  // also stores the feature records that the logical device needs.
  auto report = orzo__device_op<orzo_vk_device_compatibility_report_fn>(device, ORZO_SLOT_DEVICE_COMPATIBILITY_REPORT);
  if (!report || !report(device)) return 0;
  if (!orzo__vk_create_logical_device(device)) return 0;

  VkPhysicalDeviceVulkan11Properties p11{};
  p11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &p11;
  vkGetPhysicalDeviceProperties2(backend->physical_device, &properties);
  device->max_image_dimension_2d = properties.properties.limits.maxImageDimension2D;
  device->max_multiview_view_count = p11.maxMultiviewViewCount;

  // The default GPU memory pool sizes are set by the memory-pool area when
  // it lands; nothing to do here yet.
  return create_pipeline_cache(device);
}

// Takes the device down from children to parents: queues and pipeline cache, then the VkDevice,
// then the instance, and the backend record last. Each handle is tested, so a creation that
// stopped early can pass through. Afterwards device->backend is null and a further call finds
// nothing to do.
void destroy_device(orzo_device *device) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend) return;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  if (backend->device) {
    // Vulkan forbids destroying objects that the GPU is still using, so pending work has to finish
    // before the semaphores, pools and cache go.
    vkDeviceWaitIdle(backend->device);
    // Queues left by a creation that failed half-way.
    orzo__vk_destroy_queues(device);
    if (backend->pipeline_cache) vkDestroyPipelineCache(backend->device, backend->pipeline_cache, &backend->callbacks);
    backend->pipeline_cache = VK_NULL_HANDLE;
  } else {
    // Without a VkDevice there are no Vulkan objects to destroy, but the family lists and labels
    // are host memory and still have to be freed.
    orzo__vk_destroy_queues(device);
  }
  orzo__vk_release_shader_compiler(backend);
  if (backend->messenger) {
    // The destroy function is an extension entry point and is fetched through the instance, so
    // this has to happen before vkDestroyInstance.
    auto destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)vkGetInstanceProcAddr(backend->instance,
                                                                              "vkDestroyDebugUtilsMessengerEXT");
    if (destroy) destroy(backend->instance, backend->messenger, &backend->callbacks);
    backend->messenger = VK_NULL_HANDLE;
  }
  if (backend->device) vkDestroyDevice(backend->device, &backend->callbacks);
  if (backend->instance) vkDestroyInstance(backend->instance, &backend->callbacks);
  orzo__vector_free(allocator, backend->queue_families);
  orzo_tlsf_free(allocator, backend);
  device->backend = nullptr;
}

// Replaces the VkDevice while keeping the instance, the physical device and the stored
// compatibility data; the report is not run again. What existed before is noted in flags ahead of
// its release, so only those parts are rebuilt. A 0 after the old device is gone leaves the device
// without a complete logical device.
int recreate_device(orzo_device *device) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device) return 0;
  vkDeviceWaitIdle(backend->device);
  if (backend->pipeline_cache) vkDestroyPipelineCache(backend->device, backend->pipeline_cache, &backend->callbacks);
  backend->pipeline_cache = VK_NULL_HANDLE;
  orzo__vk_destroy_queues(device);
  // Has to be read before the release below, after which the old state can no longer be told.
  const bool had_global_set = orzo__global_set_layout(device) != nullptr;
  // Every GPU object of the old logical device goes with it: images,
  // samplers and views, then the memory pools; the defaults are made again.
  const bool had_images = device->images != nullptr;
  orzo__release_device_images(device);
  const bool had_memory = device->gpu_memory != nullptr;
  if (had_memory) orzo__release_gpu_memory(device);
  orzo__release_global_layout(device);  // a child of the VkDevice: made again below
  vkDestroyDevice(backend->device, &backend->callbacks);
  // Cleared before creating the new one, so that a failure before vkCreateDevice does not leave
  // the handle of a destroyed device behind.
  backend->device = VK_NULL_HANDLE;
  if (!orzo__vk_create_logical_device(device)) return 0;
  if (!create_pipeline_cache(device)) return 0;
  // Comes before the default resources, which are images and need GPU memory settings in place.
  if (had_memory) orzo__set_default_pool_sizes(device);
  if (had_global_set && !orzo__create_global_layout(device)) return 0;
  if (had_images) {
    orzo__create_default_resources(device);
    orzo__create_debug_font(device);
  }
  return 1;
}

}  // namespace

// Connects the functions above to the operation table. orzo__device_op casts a slot back to the
// function type named by its caller, so a changed signature here has to be matched by that type
// and by the call sites.
void orzo__vk_fill_device_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_CREATE_TIMELINE_SEMAPHORE, &create_timeline_semaphore);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE, &destroy_timeline_semaphore);
  orzo__set_slot(platform, ORZO_SLOT_WAIT_TIMELINE, &wait_timeline);
  orzo__set_slot(platform, ORZO_SLOT_DEVICE_WAIT_IDLE, &device_wait_idle);
  orzo__set_slot(platform, ORZO_SLOT_INITIALISE_DEVICE, &initialise_device);
  orzo__set_slot(platform, ORZO_SLOT_DEVICE_COMPATIBILITY_REPORT, &device_compatibility_report);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_QUEUE_COMMAND_POOL, &create_queue_command_pool);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_DEVICE, &destroy_device);
  orzo__set_slot(platform, ORZO_SLOT_RECREATE_DEVICE, &recreate_device);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_QUEUE_COMMAND_POOL, &destroy_queue_command_pool);
  orzo__set_slot(platform, ORZO_SLOT_SET_OBJECT_NAME, &set_object_name);
}

// Fills the table for the Vulkan backend area by area. A null platform fails the invariant and
// returns before a slot is written.
void orzo__vk_fill_platform(orzo_platform *platform) {
  if (!ORZO_INVARIANT(platform)) return;
  orzo__vk_fill_support_slots(platform);
  orzo__vk_fill_device_slots(platform);
  orzo__vk_fill_memory_slots(platform);
  orzo__vk_fill_swapchain_slots(platform);
  orzo__vk_fill_shader_slots(platform);
  orzo__vk_fill_layout_slots(platform);
  orzo__vk_fill_bindless_slots(platform);
  orzo__vk_fill_command_slots(platform);
  orzo__vk_fill_image_slots(platform);
  orzo__vk_fill_image_command_slots(platform);
  orzo__vk_fill_frame_slots(platform);
  orzo__vk_fill_pipeline_slots(platform);
  orzo__vk_fill_rendering_slots(platform);
  orzo__vk_fill_frame_graph_slots(platform);
  orzo__vk_fill_execution_slots(platform);
  orzo__vk_fill_barrier_slots(platform);
  orzo__vk_fill_transient_slots(platform);
}
