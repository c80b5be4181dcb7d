// Test helper: devices with validation kept in the message table and a shader
// cache folder of their own, plus GLSL sources used by the shader and layout
// tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orzo/device/device_fixture.h"
#include "layouts/layouts_internal.h"
#include "shaders/shaders_internal.h"

inline constexpr uint32_t kValidationFlags = ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION;

// A compute shader whose group size comes from a define and that refuses to
// compile without the valueless define CHECKED.
inline const char kComputeSource[] = R"(#version 450
#ifndef CHECKED
#error CHECKED must be defined
#endif
layout(local_size_x = GROUP_SIZE) in;
layout(set = 0, binding = 0) buffer Values { float values[]; };
layout(push_constant) uniform Push { float scale; uint count; } push;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) values[i] *= push.scale;
}
)";

inline const char kVertexSource[] = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(TINT, 1.0);
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

inline const char kFragmentSource[] = R"(#version 450
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void main() { result = colour; }
)";

class ShaderTest : public DeviceTest {
 protected:
  // A device with the cache folder "<scratch>/spv/" (not created yet).
  orzo_device *MakeWithCache(uint32_t flags) {
    orzo_device_builder *builder = orzo_BeginVulkanDevice(flags);
    if (!builder) return nullptr;
    orzo_DeviceBuilderSetLogPath(builder, folder_.path().c_str());
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 16ull << 20);
    builder->shader_cache_folder = cache_folder_.c_str();
    device_ = EndDeviceBuilderPaused(builder);
    return device_;
  }

  orzo_shader_define_list Defines(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    orzo_shader_define_list list;
    orzo_InitShaderDefineList(&list, device_);
    for (auto &[name, value] : pairs) EXPECT_EQ(orzo_AddShaderDefine(&list, name, value), 1);
    return list;
  }

  // A compute shader with the given group size (and CHECKED defined).
  orzo_handle Compute(const char *name, const char *group_size, int disable_cache = 0) {
    orzo_shader_define_list d = Defines({{"CHECKED", nullptr}, {"GROUP_SIZE", group_size}});
    orzo_handle h = orzo_CreateShader(device_, kComputeSource, ORZO_SHADER_COMPUTE, name, &d, disable_cache);
    orzo_FreeShaderDefineList(&d);
    return h;
  }

  static std::string Code(orzo_handle h) {
    uint64_t size = 0;
    const void *code = orzo_GetShaderCode(h, &size);
    return code ? std::string((const char *)code, size_t(size)) : std::string();
  }

  // A Vulkan shader module of the shader is made and destroyed; true when
  // that worked.
  bool MakesModule(orzo_handle h) {
    orzo_shader *shader = orzo__get_shader(h);
    if (!shader) return false;
    VkShaderModule module = VK_NULL_HANDLE;
    if (orzo__vk_create_shader_module(device_, shader->spirv, &module) != VK_SUCCESS) return false;
    vkDestroyShaderModule(device_->backend->device, module, orzo__vk_callbacks(device_));
    return true;
  }

  std::string ValidationMessages() const {
    std::string all;
    for (uint32_t i = 0; i < orzo__validation_message_count(device_); ++i)
      all += std::string(orzo__validation_message(device_, i)) + "\n";
    return all;
  }

  std::string cache_folder_ = folder_.path() + "/spv/";
};
