#version 450
#extension GL_GOOGLE_include_directive : require
// Widget spheres: the unit sphere mesh scaled, moved and tinted per
// 28-byte instance, lit a little from the camera so its shape reads.
#include "bindless.glsl"
#include "widget.glsl"

layout(location = 0) in vec3 in_position;
layout(location = 1) in vec4 in_color;
layout(location = 2) in vec3 in_normal;
layout(location = 3) in vec2 in_uv;
layout(location = 4) in vec4 in_extra;
layout(location = 5) in uint in_user;
layout(location = 6) in vec3 instance_position;
layout(location = 7) in vec4 instance_color;
layout(location = 8) in vec3 instance_scale;
layout(location = 0) out vec4 out_color;

void main() {
    mat4 view = frame_uniforms[widget.uniform_index].view;
    vec3 world = instance_position + in_position * instance_scale;
    vec3 n = normalize(mat3(view) * in_normal);
    float light = 0.6 + 0.4 * clamp(n.z, 0.0, 1.0);
    gl_Position = frame_uniforms[widget.uniform_index].projection * view * vec4(world, 1.0);
    out_color = vec4(in_color.rgb * instance_color.rgb * light, in_color.a * instance_color.a);
}
