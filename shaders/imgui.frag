#version 450
// Toolkit triangles: vertex colour times the layered texture of the command.
#extension GL_EXT_nonuniform_qualifier : require

layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 1) uniform texture2D textures[];
layout(set = 0, binding = 3) uniform texture2DArray texture_arrays[];

layout(push_constant) uniform imgui_push {
    vec4 transform;
    uint texture_index;
    uint sampler_index;
    uint layer;
} pc;

layout(location = 0) in vec4 in_color;
layout(location = 1) in vec3 in_uv;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = in_color * texture(sampler2DArray(texture_arrays[nonuniformEXT(pc.texture_index)],
                                                  samplers[nonuniformEXT(pc.sampler_index)]), in_uv);
}
