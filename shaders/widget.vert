#version 450
#extension GL_GOOGLE_include_directive : require
// Widget triangles: 16-byte world-space vertices with a colour.
#include "bindless.glsl"
#include "widget.glsl"

layout(location = 0) in vec3 in_position;
layout(location = 1) in vec4 in_color;
layout(location = 0) out vec4 out_color;

void main() {
    gl_Position = frame_uniforms[widget.uniform_index].projection * frame_uniforms[widget.uniform_index].view *
                  vec4(in_position, 1.0);
    out_color = in_color;
}
