// Test helper: the SPIR-V modules that the build compiles from shaders/, read
// from the build tree and made into shaders of a device.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orzo/shaders.h"

#ifndef EMB_SHADER_DIR
#error EMB_SHADER_DIR names the folder of the compiled shader modules
#endif

// The bytes of <build>/shaders/<file>.spv (empty when it cannot be read).
inline std::vector<char> ReadShaderModule(const std::string &file) {
  std::ifstream in(std::string(EMB_SHADER_DIR) + "/" + file + ".spv", std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shader of the device from the module compiled from file ("sprite.vert");
// the empty handle when the module is missing.
inline orzo_handle LoadShaderModule(orzo_device *device, const std::string &file, uint32_t type) {
  std::vector<char> bytes = ReadShaderModule(file);
  if (bytes.empty()) return orzo_handle{};
  return orzo_CreateShaderFromSPV(device, file.c_str(), bytes.data(), uint32_t(bytes.size()), type);
}
