#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The chain's conversions: premultiplied to straight alpha (mode 0) and back
// (1), the mask view from a straight (2) or a still premultiplied (3) input,
// the premultiplied input passed through (4); the result optionally over a
// flat colour (background 1) or a checkerboard (2). Mode bit 8: the input is
// read through its sampled index.
#include "postfx_common.glsl"
#include "../bindless.glsl"

layout(local_size_x = 16, local_size_y = 16) in;

layout(push_constant) uniform AlphaConvertPush {
    uint input_index;
    uint output_index;
    uint mode;
    int background_mode;
    float background[3];
} pc;

const vec3 kMaskColour = vec3(1.0, 0.0, 1.0);

void main() {
    ivec2 size = imageSize(storage_images[nonuniformEXT(pc.output_index)]);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = (pc.mode & 0x100u) != 0u ? texelFetch(bindless_images[nonuniformEXT(pc.input_index)], p, 0)
                                      : load_px(pc.input_index, p, size, false);
    uint mode = pc.mode & 0xFFu;
    vec4 premultiplied;
    if (mode == 0u) {
        store_px(pc.output_index, p, c.a > 1e-6 ? vec4(c.rgb / c.a, c.a) : vec4(0.0));
        return;
    }
    premultiplied = (mode == 1u || mode == 2u) ? vec4(c.rgb * c.a, c.a) : c;
    if (mode == 2u || mode == 3u) {
        // The mask view: what the particles cover over magenta.
        store_px(pc.output_index, p, vec4(premultiplied.rgb + kMaskColour * (1.0 - premultiplied.a), 1.0));
        return;
    }
    if (pc.background_mode == 1) {
        vec3 bg = vec3(pc.background[0], pc.background[1], pc.background[2]);
        premultiplied = vec4(premultiplied.rgb + bg * (1.0 - premultiplied.a), 1.0);
    } else if (pc.background_mode == 2) {
        float cell = float(((p.x >> 3) + (p.y >> 3)) & 1);
        vec3 bg = vec3(mix(0.8, 0.55, cell));
        premultiplied = vec4(premultiplied.rgb + bg * (1.0 - premultiplied.a), 1.0);
    }
    store_px(pc.output_index, p, premultiplied);
}
