#version 450
#extension GL_GOOGLE_include_directive : require
// Ribbon strips built by the ribbon compute shader: 32-byte world-space
// vertices through the frame's view and projection.
#include "bindless.glsl"
#include "ribbon_batch.glsl"

layout(location = 0) in vec3 in_position;
layout(location = 1) in uint in_color;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in uint in_image;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_color;
layout(location = 2) flat out uint out_image;

void main() {
    mat4 view = frame_uniforms[batch.uniform_index].view;
    mat4 projection = frame_uniforms[batch.uniform_index].projection;
    gl_Position = projection * view * vec4(in_position, 1.0);
    out_uv = in_uv;
    out_color = unpackUnorm4x8(in_color);
    out_image = in_image;
}
