#version 450
#extension GL_GOOGLE_include_directive : require
// Grid lines on the floor, one pixel wide at any distance (screen-space
// derivatives), every tenth line brighter, fading out between the fade
// distances from the camera. Premultiplied output over the background; depth
// is written for the lines' cores only.
#include "bindless.glsl"
#include "ground_grid.glsl"

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_color;

float line_coverage(vec2 p) {
    vec2 d = fwidth(p);
    vec2 g = abs(fract(p - 0.5) - 0.5) / max(d, vec2(1e-6));
    return 1.0 - min(min(g.x, g.y), 1.0);
}

void main() {
    float scale = max(grid.scale_fade.x, 1e-4);
    vec2 p = in_world.xz / scale;
    float minor = line_coverage(p);
    float major = line_coverage(p / 10.0);
    float distance_to_camera = length(in_world.xz - grid.camera_position.xz);
    float fade_start = grid.scale_fade.y, fade_end = max(grid.scale_fade.z, fade_start + 1e-3);
    float fade = 1.0 - smoothstep(fade_start, fade_end, distance_to_camera);
    vec3 minor_colour = grid.background.rgb + vec3(0.12);
    vec3 major_colour = grid.background.rgb + vec3(0.25);
    // Axis lines in muted red (x) and blue (z).
    vec2 axis_d = fwidth(in_world.xz);
    float x_axis = 1.0 - min(abs(in_world.z) / max(axis_d.y, 1e-6), 1.0);
    float z_axis = 1.0 - min(abs(in_world.x) / max(axis_d.x, 1e-6), 1.0);
    vec3 colour = mix(minor_colour, major_colour, major);
    colour = mix(colour, vec3(0.55, 0.2, 0.2), x_axis);
    colour = mix(colour, vec3(0.2, 0.3, 0.6), z_axis);
    float alpha = max(max(minor * 0.6, major), max(x_axis, z_axis)) * fade;
    if (alpha <= 0.0) discard;
    out_color = vec4(colour * alpha, alpha);
    // Only a line's core, where a visible line covers at least half the
    // pixel, hides what lies below the floor. Its soft edges keep the far
    // depth the buffer is cleared to (the depth test is less-or-equal, so
    // they still pass and blend), and sprites behind them show through
    // instead of a dark fringe of background along each line.
    float core = max(max(minor, major), max(x_axis, z_axis)) * fade;
    gl_FragDepth = core >= 0.5 ? gl_FragCoord.z : 1.0;
}
