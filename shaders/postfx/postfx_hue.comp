#version 450
#extension GL_GOOGLE_include_directive : require
// Hue: the colour rotated around the grey axis by an angle in radians;
// alpha is untouched.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform HuePush {
    uint input_index;
    uint output_index;
    float angle;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    float cs = cos(pc.angle), sn = sin(pc.angle);
    const float k = 0.57735026;  // 1 / sqrt(3)
    vec3 axis = vec3(k);
    c.rgb = c.rgb * cs + cross(axis, c.rgb) * sn + axis * dot(axis, c.rgb) * (1.0 - cs);
    c.rgb = max(c.rgb, vec3(0.0));
    store_px(pc.output_index, p, c);
}
