#version 450
#extension GL_GOOGLE_include_directive : require
// Outline around the silhouette (alpha at or above the threshold): outside
// it, inside it or centred on its edge, `thickness` pixels wide, in a flat
// colour at an opacity.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform OutlinePush {
    uint input_index;
    uint output_index;
    int thickness;
    uint placement;
    float threshold;
    float opacity;
    uint colour;
    uint seamless;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    bool wrap = pc.seamless != 0u;
    vec4 c = load_px(pc.input_index, p, size, wrap);
    bool inside = c.a >= pc.threshold && c.a > 0.0;
    int t = clamp(pc.thickness, 1, 32);
    float reach = pc.placement == 2u ? max(float(t) * 0.5, 1.0) : float(t);
    int r = int(ceil(reach));
    bool edge = false;
    for (int y = -r; y <= r && !edge; ++y)
        for (int x = -r; x <= r && !edge; ++x) {
            if (float(x * x + y * y) > reach * reach) continue;
            vec4 n = load_px(pc.input_index, p + ivec2(x, y), size, wrap);
            bool other = n.a >= pc.threshold && n.a > 0.0;
            edge = other != inside;
        }
    bool draws = edge && (pc.placement == 2u || (pc.placement == 0u) != inside);
    if (!draws) {
        store_px(pc.output_index, p, c);
        return;
    }
    vec4 line = unpack_colour(pc.colour);
    line.a *= pc.opacity;
    // Outside lines lie under the particles, the others over them.
    store_px(pc.output_index, p, inside ? over(line, c) : over(c, line));
}
