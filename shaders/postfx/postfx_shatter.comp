#version 450
#extension GL_GOOGLE_include_directive : require
// Shatter: the frame cut into square shards that fly out from the centre
// (or in random directions by the scatter) and tumble by the spin; past 1
// they fade out.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform ShatterPush {
    uint input_index;
    uint output_index;
    float amount;
    float piece_size;
    float scatter;
    float spin;
} pc;

vec2 rot(vec2 v, float a) { return vec2(cos(a) * v.x - sin(a) * v.y, sin(a) * v.x + cos(a) * v.y); }

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 pos = vec2(p) + 0.5;
    vec2 centre = vec2(size) * 0.5;
    float cell = max(pc.piece_size, 2.0);
    float reach = half_diagonal(size);
    // Search the shards near where this pixel would come from.
    vec4 result = vec4(0.0);
    vec2 source = pos;
    for (int step_ = 0; step_ < 4; ++step_) {
        vec2 id = floor(source / cell);
        vec2 mid = (id + 0.5) * cell;
        float h = hash31(vec3(id, 3.0)), g = hash31(vec3(id, 7.0));
        vec2 out_dir = normalize(mid - centre + vec2(1e-3));
        vec2 random_dir = vec2(cos(h * 6.2831853), sin(h * 6.2831853));
        vec2 dir = normalize(mix(out_dir, random_dir, pc.scatter) + vec2(1e-4));
        vec2 offset = dir * pc.amount * reach * (0.5 + g);
        float angle = (g - 0.5) * 6.2831853 * pc.spin * pc.amount;
        vec2 local = rot(pos - (mid + offset), -angle);
        vec2 candidate = mid + local;
        if (all(equal(floor(candidate / cell), id))) {
            vec4 c = load_bilinear_px(pc.input_index, candidate, size, false);
            c.a *= clamp(2.0 - pc.amount, 0.0, 1.0);
            result = c;
            break;
        }
        source = candidate;
    }
    store_px(pc.output_index, p, pc.amount <= 0.0 ? load_px(pc.input_index, p, size, false) : result);
}
