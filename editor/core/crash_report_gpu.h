// The crash report's description of the GPU the editor renders with, taken
// from the rendering device once it exists.
#pragma once

#include "orzo.h"

namespace emb_editor::core {

// Stores the device's name, ids, Vulkan version and driver for the crash
// report's "GPU:" line; nothing without a device.
void DescribeGpuForCrashReport(orzo_device *device);

}  // namespace emb_editor::core
