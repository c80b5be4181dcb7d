#version 450
#extension GL_GOOGLE_include_directive : require
// Ribbon strips built by the ribbon compute shader: 32-byte world-space
// vertices through the frame's view and projection, with the strip's
// intensity and alpha (two halves), texture coordinates, image and place on
// the colour ramp.
#include "bindless.glsl"
#include "ribbon_batch.glsl"

layout(location = 0) in vec3 in_position;
layout(location = 1) in uint in_color;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in uint in_image;
layout(location = 4) in uint in_ramp;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_color;
layout(location = 2) flat out uint out_image;
layout(location = 3) out vec2 out_ramp_uv;

void main() {
    mat4 view = frame_uniforms[batch.uniform_index].view;
    mat4 projection = frame_uniforms[batch.uniform_index].projection;
    gl_Position = projection * view * vec4(in_position, 1.0);
    // A seamless sprite sheet draws its strips again a view's width or height
    // away; every other draw leaves both offsets 0.
    gl_Position.xy += vec2(batch.tile_offset_x, batch.tile_offset_y) * gl_Position.w;
    vec2 shade = unpackHalf2x16(in_color);
    out_color = vec4(shade.xxx, shade.y);
    out_uv = in_uv;
    out_image = in_image;
    // Ramp texels 0 to 255 over positions 0 to 1, sampled at texel centres.
    float position = float(in_ramp & 0xFFFFu) / 65535.0;
    out_ramp_uv = vec2((position * 255.0 + 0.5) / 256.0, (float(in_ramp >> 16 & 0xFFu) + 0.5) / 256.0);
}
