#version 450
#extension GL_GOOGLE_include_directive : require
// Noise displace: the frame pushed around by a noise field, turbulent or
// (by the curl) a divergence-free flow, moving through time by the
// evolution, which loops at whole numbers.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform NoisePush {
    uint input_index;
    uint output_index;
    float strength;
    float noise_size;
    float persistence;
    float evolution;
    float curl;
    float time_scale;  // noise cells per unit of evolution
    float normalisation;
    uint seamless;
} pc;

float field(vec2 x, vec2 cells, float layer) {
    float z = pc.evolution * pc.time_scale;
    float period = pc.time_scale;  // one loop per whole unit of evolution
    vec3 per = vec3(cells, period > 0.0 ? period : 0.0);
    return fbm(vec3(x, z) + vec3(0, 0, layer * 31.0), per, pc.persistence) - 0.5;
}

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    bool wrap = pc.seamless != 0u;
    vec2 cells = noise_cells(size, pc.noise_size, wrap);
    vec2 scale = wrap ? cells / vec2(size) : vec2(1.0 / pc.noise_size);
    vec2 x = (vec2(p) + 0.5) * scale;
    vec2 turbulent = vec2(field(x, cells, 0.0), field(x, cells, 1.0));
    const float e = 0.05;
    float dy = (field(x + vec2(0, e), cells, 2.0) - field(x - vec2(0, e), cells, 2.0)) / (2.0 * e);
    float dx = (field(x + vec2(e, 0), cells, 2.0) - field(x - vec2(e, 0), cells, 2.0)) / (2.0 * e);
    vec2 flow = vec2(dy, -dx) * 0.25;
    vec2 shift = mix(turbulent * 2.0, flow, pc.curl) * pc.strength * max(pc.normalisation, 0.0) * 4.0;
    store_px(pc.output_index, p, load_bilinear_px(pc.input_index, vec2(p) + 0.5 + shift, size, wrap));
}
