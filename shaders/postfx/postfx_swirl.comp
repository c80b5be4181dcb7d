#version 450
#extension GL_GOOGLE_include_directive : require
// Swirl: a twist around the centre by the angle, easing off toward the
// radius by the falloff.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform SwirlPush {
    uint input_index;
    uint output_index;
    float angle;
    float radius;
    float falloff;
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
    float d = length(v) / half_diagonal(size);
    vec2 source = pos;
    if (d < pc.radius && pc.radius > 0.0) {
        float w = pow(1.0 - d / pc.radius, pc.falloff);
        float a = -pc.angle * w;  // read from where the twist came from
        source = centre + vec2(cos(a) * v.x - sin(a) * v.y, sin(a) * v.x + cos(a) * v.y);
    }
    store_px(pc.output_index, p, load_bilinear_px(pc.input_index, source, size, false));
}
