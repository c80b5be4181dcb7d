#version 450
#extension GL_GOOGLE_include_directive : require
// Colour grade: exposure in stops, contrast around 0.5, saturation against
// the luminance, then brightness added.
#include "postfx_common.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform ColorGradePush {
    uint input_index;
    uint output_index;
    float exposure;
    float contrast;
    float saturation;
    float brightness;
} pc;

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = load_px(pc.input_index, p, size, false);
    vec3 x = c.rgb * exp2(pc.exposure);
    x = (x - 0.5) * pc.contrast + 0.5;
    x = mix(vec3(luma(x)), x, pc.saturation);
    x += pc.brightness;
    c.rgb = max(x, vec3(0.0));
    store_px(pc.output_index, p, c);
}
