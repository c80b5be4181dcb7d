#version 450
// Debug overlay: the vertex colour, its alpha masked by the glyph (the font
// image holds coverage in its red channel).
#extension GL_EXT_nonuniform_qualifier : require

layout(set = 0, binding = 0) uniform sampler samplers[];
layout(set = 0, binding = 3) uniform texture2DArray texture_arrays[];

layout(push_constant) uniform OverlayPush {
    vec4 transform;
    uint font_index;
    uint sampler_index;
} pc;

layout(location = 0) in vec4 in_color;
layout(location = 1) in vec3 in_uv;

layout(location = 0) out vec4 out_color;

void main() {
    vec4 texel = texture(sampler2DArray(texture_arrays[nonuniformEXT(pc.font_index)],
                                        samplers[nonuniformEXT(pc.sampler_index)]), in_uv);
    out_color = vec4(in_color.rgb, in_color.a * texel.r);
}
