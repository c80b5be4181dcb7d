#version 450
#extension GL_GOOGLE_include_directive : require
// Ripple: a ring around the centre at the radius, the width thick, that
// pushes the frame outward (or inward) along the ring profile
// (1 - k^2)^2 cos(k R); the strength comes scaled so that 1 is the most
// before the frame folds over.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform RipplePush {
    uint input_index;
    uint output_index;
    float radius;
    float width;
    float strength;
    float rings;
    float center_x;
    float center_y;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 pos = vec2(p) + 0.5;
    vec2 centre = vec2(pc.center_x, pc.center_y) * vec2(size);
    vec2 v = pos - centre;
    float scale = half_diagonal(size);
    float d = length(v) / scale;
    vec2 source = pos;
    if (pc.width > 0.0 && d > 0.0) {
        float k = (d - pc.radius) / pc.width;
        if (abs(k) < 1.0) {
            float q = 1.0 - k * k;
            float profile = q * q * cos(k * pc.rings * 3.1415927);
            source = pos - v / length(v) * pc.strength * pc.width * profile * scale;
        }
    }
    store_px(pc.output_index, p, load_bilinear_px(pc.input_index, source, size, false));
}
