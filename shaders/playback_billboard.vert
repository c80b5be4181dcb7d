#version 450
#extension GL_GOOGLE_include_directive : require
// Billboards of sprite-data playback: the 48-byte instances the sprite-data
// compute expands from a recording (already placed, scaled and resolved to
// their image frame, so nothing is interpolated), faced to the camera of the
// frame uniform and moved by a tile offset in clip space (a seamless sheet
// draws everything at offsets -2, 0 and 2 of the view's width and height).
// The emitter records are the animation manager's 32-byte properties: image
// handle, ramp, flags, first GPU shape of the emitter's image, frame count.
#include "bindless.glsl"
#include "particle_records.glsl"

layout(location = 0) in vec4 in_position_stretch;
layout(location = 1) in vec4 in_orientation;
layout(location = 2) in ivec2 in_size;  // 16-bit unsigned fields read as signed
layout(location = 3) in vec4 in_direction;
layout(location = 4) in ivec2 in_color_step;
layout(location = 5) in vec4 in_color;
layout(location = 6) in uint in_image_flags;
layout(location = 7) in uint in_link;

// 36 bytes: atlas (sampled image index, ~0 for none), shapes, emitter
// properties, sampler, two zero words, frame uniform, tile offset x and y.
layout(push_constant) uniform PlaybackPush {
    uint atlas_index;
    uint shapes_index;
    uint properties_index;
    uint sampler_index;
    uint zero_0;
    uint zero_1;
    uint uniform_index;
    float tile_x;
    float tile_y;
} push;

struct PlaybackEmitter {
    vec2 image_handle;
    uint color_ramp;
    uint flags;
    uint first_shape;
    float frame_count;
    uint extra[2];
};
layout(set = 0, binding = 5) readonly buffer PlaybackEmitterBuffer { PlaybackEmitter records[]; } emitter_buffers[];

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_color;
layout(location = 2) out vec2 out_corner;
layout(location = 3) flat out uint out_flags;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
const uint NONE = 0xFFFFFFFFu;

void main() {
    uint property = in_image_flags >> 16;
    uint emitters = uint(emitter_buffers[push.properties_index].records.length());
    PlaybackEmitter props = emitter_buffers[push.properties_index].records[min(property, max(emitters, 1u) - 1u)];

    vec2 corner = corners[gl_VertexIndex % 6];
    vec2 size = vec2(uvec2(in_size) & 0xFFFFu) / 511.984375;
    vec2 handle = props.image_handle * 2.0 - 1.0;
    vec2 local = (corner - handle) * 0.5 * size;

    mat4 view = frame_uniforms[push.uniform_index].view;
    mat4 projection = frame_uniforms[push.uniform_index].projection;
    vec4 centre = view * vec4(in_position_stretch.xyz, 1.0);

    vec4 q = in_orientation;
    float roll = 2.0 * atan(q.z, max(abs(q.w), 1e-6) * sign(q.w + 1e-9));
    vec2 x_axis = vec2(cos(roll), sin(roll));
    vec2 y_axis = vec2(-x_axis.y, x_axis.x);
    if ((props.flags & 3u) == 1u) {
        vec3 d = mat3(view) * in_direction.xyz;
        if (dot(d.xy, d.xy) > 1e-8) {
            y_axis = normalize(d.xy);
            x_axis = vec2(y_axis.y, -y_axis.x);
            local.y *= 1.0 + in_position_stretch.w;
        }
    }
    centre.xy += x_axis * local.x + y_axis * local.y;
    gl_Position = projection * centre;
    gl_Position.xy += vec2(push.tile_x, push.tile_y) * gl_Position.w;

    // The frame's rectangle in the atlas, when there is one.
    vec2 uv = corner * vec2(0.5, -0.5) + 0.5;
    out_uv = uv;
    if (push.atlas_index != NONE) {
        uint records = uint(shape_buffers[push.shapes_index].records.length());
        uint frame = in_image_flags & 0x7FFFu;
        uint record = min(props.first_shape + frame, max(records, 1u) - 1u);
        ShapeRecord shape = shape_buffers[push.shapes_index].records[record];
        out_uv = mix(shape.uv_rect.xy, shape.uv_rect.zw, uv);
    }
    float intensity = float(uint(in_color_step.x) & 0xFFFFu) / 255.9921875;
    out_color = vec4(intensity, intensity, intensity, in_color.x);
    out_corner = corner;
    out_flags = props.flags;
}
