#version 450
#extension GL_GOOGLE_include_directive : require
// Pinch and bulge: positions within the radius drawn in toward the centre
// (negative) or pushed out from it (positive).
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform PinchPush {
    uint input_index;
    uint output_index;
    float strength;
    float radius;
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
    float reach = pc.radius * half_diagonal(size);
    float d = length(v);
    vec2 source = pos;
    if (d < reach && reach > 0.0 && d > 0.0) {
        float r = d / reach;
        source = centre + v / d * pow(r, exp2(pc.strength)) * reach;
    }
    store_px(pc.output_index, p, load_bilinear_px(pc.input_index, source, size, false));
}
