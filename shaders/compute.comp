#version 450
#extension GL_GOOGLE_include_directive : require
// The image processor of sprite-sheet export ("Correct Alpha"): copies a
// rectangle of a rendered frame (RGBA16F, premultiplied alpha) into its cell
// of the 8-bit sheet (RGBA8 words of a storage buffer, `sheet_width` words a
// row, which the host reads back), with straight alpha, converted by the colour option:
// 0 full colour, 1 one colour with the alpha (white, the frame's alpha),
// 2 grey scale (the luma in every colour channel). 16 x 16 groups over the
// rectangle; 40-byte parameter record.
#extension GL_EXT_nonuniform_qualifier : require

layout(local_size_x = 16, local_size_y = 16) in;
layout(set = 0, binding = 6, rgba16f) uniform readonly image2D frame_images[];
layout(set = 0, binding = 5) writeonly buffer SheetWords { uint words[]; } sheet_buffers[];

layout(push_constant) uniform CopyPush {
    int cell_x;
    int cell_y;
    int color_option;
    uint source_index;
    uint sheet_index;
    int rect_x;
    int rect_y;
    int rect_width;
    int rect_height;
    uint sheet_width;
} pc;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= pc.rect_width || p.y >= pc.rect_height) return;
    vec4 c = imageLoad(frame_images[nonuniformEXT(pc.source_index)], ivec2(pc.rect_x, pc.rect_y) + p);
    c = max(c, vec4(0.0));
    float a = clamp(c.a, 0.0, 1.0);
    // Additive sprites leave colour above their coverage: the colour is
    // divided back out of the alpha, and alpha rises to cover the brightest
    // channel so nothing is lost to the 8-bit clamp.
    vec3 rgb = c.rgb;
    float peak = max(max(rgb.r, rgb.g), rgb.b);
    a = max(a, clamp(peak, 0.0, 1.0));
    vec3 straight = a > 0.0 ? clamp(rgb / a, 0.0, 1.0) : vec3(0.0);
    if (pc.color_option == 1) {
        straight = vec3(1.0);
    } else if (pc.color_option == 2) {
        float l = dot(straight, vec3(0.2126, 0.7152, 0.0722));
        straight = vec3(l);
    }
    uint at = uint(pc.cell_y + p.y) * pc.sheet_width + uint(pc.cell_x + p.x);
    sheet_buffers[nonuniformEXT(pc.sheet_index)].words[at] = packUnorm4x8(vec4(straight, a));
}
