#version 450
#extension GL_GOOGLE_include_directive : require
// Dissolve: pixels disappear where a noise pattern falls under the
// amount, with a soft cut and a glowing coloured band along it; the bias
// lets faint and dim parts go first.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform DissolvePush {
    uint input_index;
    uint output_index;
    float amount;
    float noise_size;
    float detail;
    float softness;
    float edge_width;
    float edge_glow;
    float bias;
    uint edge_colour;
    uint seamless;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    bool wrap = pc.seamless != 0u;
    vec4 c = load_px(pc.input_index, p, size, wrap);
    vec2 cells = noise_cells(size, pc.noise_size, wrap);
    vec2 scale = wrap ? cells / vec2(size) : vec2(1.0 / pc.noise_size);
    float n = fbm(vec3((vec2(p) + 0.5) * scale, 0.0), vec3(cells, 0.0), pc.detail);
    n = clamp((n - 0.5) * 1.6 + 0.5, 0.0, 1.0);
    float v = mix(n, n * clamp(luma(c.rgb) * c.a, 0.0, 1.0), pc.bias);
    float cut = pc.amount * (1.0 + pc.softness + pc.edge_width) - pc.softness;
    float keep = smoothstep(cut, cut + pc.softness, v);
    if (pc.amount >= 1.0) keep = 0.0;
    if (pc.edge_width > 0.0 && pc.amount > 0.0) {
        float band = 1.0 - smoothstep(cut + pc.softness, cut + pc.softness + pc.edge_width, v);
        vec3 edge = unpack_colour(pc.edge_colour).rgb * pc.edge_glow;
        c.rgb = mix(c.rgb, edge, band);
    }
    c.a *= keep;
    store_px(pc.output_index, p, c);
}
