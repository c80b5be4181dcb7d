#version 450
#extension GL_GOOGLE_include_directive : require
// Vignette: alpha fades out from `radius` (corners are 1) over `softness`,
// by `strength` at the edge; inverted, the centre fades instead.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform VignettePush {
    uint input_index;
    uint output_index;
    float radius;
    float softness;
    float strength;
    uint invert;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float d = length(uv - 0.5) / length(vec2(0.5));
    float fade = pc.softness > 0.0 ? clamp((d - pc.radius) / pc.softness, 0.0, 1.0) : step(pc.radius, d);
    fade = fade * fade * (3.0 - 2.0 * fade);
    if (pc.invert != 0u) fade = 1.0 - fade;
    c.a *= 1.0 - pc.strength * fade;
    store_px(pc.output_index, p, c);
}
