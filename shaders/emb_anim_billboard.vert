#version 450
#extension GL_GOOGLE_include_directive : require
// The editor's particle quads: the same 48-byte instances and push block as
// the runtime sprite shader, drawn from the preview layer and the Animation
// view's playback buffers. The editor's images are layered textures of its
// image collection, one layer per animation frame, and every frame has a GPU
// shape record of its own: the texture rectangle (left, top, right, bottom)
// and (collection image index << 16) | layer in the record's host value.
#include "bindless.glsl"
#include "particle_records.glsl"

layout(location = 0) in vec4 in_position_stretch;
layout(location = 1) in vec4 in_orientation;
layout(location = 2) in uvec2 in_size;
layout(location = 3) in vec4 in_direction;
layout(location = 4) in uvec2 in_color_step;
layout(location = 5) in vec4 in_color;
layout(location = 6) in uint in_image_flags;
layout(location = 7) in uint in_link;

// 32 bytes: lookup, image data, properties, sampler, previous instances,
// interpolation (float bits), frame uniform, colour-ramp texture.
layout(push_constant) uniform SpritePush {
    uint lookup_index;
    uint image_data_index;
    uint properties_index;
    uint sampler_index;
    uint previous_instances_index;
    uint interpolation_bits;
    uint uniform_index;
    uint color_ramp;  // colour-ramp texture's bindless index + 1 (binding 3); 0: none
} push;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_color;
layout(location = 2) flat out uint out_image_index;
layout(location = 3) flat out uint out_flags;
layout(location = 4) flat out uint out_ramp_layer;
layout(location = 5) out vec2 out_ramp_uv;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
const uint NO_LINK = 0x0FFFFFFFu;

vec3 interpolated_position() {
    vec3 current = in_position_stretch.xyz;
    uint index = in_link & 0x0FFFFFFFu;
    if (index == NO_LINK) return current;
    // Only a particle that continues from the last output has a previous
    // instance there.
    if ((in_image_flags & 0x8000u) == 0u) return current;
    if ((in_link & 0x80000000u) != 0u) index = uint(gl_InstanceIndex) - index;
    if (index >= uint(instance_buffers[push.previous_instances_index].records.length())) return current;
    float t = clamp(uintBitsToFloat(push.interpolation_bits), 0.0, 1.0);
    if (!(t < 1.0)) return current;  // also NaN: no previous frame to move from
    vec3 previous = instance_buffers[push.previous_instances_index].records[index].position_stretch.xyz;
    return mix(previous, current, t);
}

void main() {
    uint property = in_image_flags >> 16;
    ParticleProperties props = properties_buffers[push.properties_index].records[property];
    uint records = uint(shape_buffers[push.image_data_index].records.length());
    uint record = min(props.shape_index, max(records, 1u) - 1u);
    float frames = shape_buffers[push.image_data_index].records[record].frame_count;
    if (frames > 1.0) record = min(record + min(in_image_flags & 0x7FFFu, uint(frames) - 1u), max(records, 1u) - 1u);
    ShapeRecord shape = shape_buffers[push.image_data_index].records[record];

    vec2 corner = corners[gl_VertexIndex % 6];
    vec2 size = vec2(in_size) / 511.984375;
    vec2 handle = props.image_handle * 2.0 - 1.0;
    vec2 local = (corner - handle) * 0.5 * size;

    mat4 view = frame_uniforms[push.uniform_index].view;
    mat4 projection = frame_uniforms[push.uniform_index].projection;
    vec4 centre = view * vec4(interpolated_position(), 1.0);

    // Roll about the view axis from the orientation quaternion.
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

    // The frame's rectangle in its layer.
    vec2 uv = corner * vec2(0.5, -0.5) + 0.5;
    out_uv = mix(shape.uv_rect.xy, shape.uv_rect.zw, uv);
    float intensity = float(in_color_step.x) / 255.9921875;
    float ramp_position = float(in_color_step.y) / 255.9921875;
    out_color = vec4(intensity, intensity, intensity, in_color.x);
    out_image_index = shape.host_value;
    out_flags = props.flags;
    // The ramp id is (block << 8) | row: one texture layer per block of 256
    // rows. Texel k of a row holds the colour at k / 256, so the position
    // lands on texel centres and stays inside the row.
    out_ramp_layer = props.color_ramp_id >> 8;
    out_ramp_uv = vec2(clamp(ramp_position, 0.0, 255.0 / 256.0) + 0.5 / 256.0,
                       (float(props.color_ramp_id & 0xFFu) + 0.5) / 256.0);
}
