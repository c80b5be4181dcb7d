// Storage-buffer records of the particle passes, laid out as the runtime
// writes them.

// 32-byte emitter properties ("particle properties" buffer). flags bits 0-1:
// billboard option (0 camera facing, 1 aligned to the direction vector);
// bit 2: additive blending. color_ramp_id: (ramp block << 8) | row, the
// layer and row of the colour-ramp texture the draw pushes.
struct ParticleProperties {
    vec2 image_handle;
    uint color_ramp_id;
    uint flags;
    uint shape_index;
    uint extra[3];
};

// 48-byte GPU shape record ("image data" buffer): the image's area in its
// texture (u, v, width, height), its bindless image index, the size of one
// animation frame in texture units and the frame count.
struct ShapeRecord {
    vec4 uv_rect;
    uint image_index;
    uint host_spare;
    float frame_width;
    float frame_height;
    uint host_value;
    float frame_count;
    uint reserved[2];
};

// 48-byte sprite instance, as a storage buffer (the previous frame's
// positions for interpolation).
struct SpriteInstance {
    vec4 position_stretch;
    uint words[8];
};

layout(set = 0, binding = 5) readonly buffer PropertiesBuffer { ParticleProperties records[]; } properties_buffers[];
layout(set = 0, binding = 5) readonly buffer ShapeBuffer { ShapeRecord records[]; } shape_buffers[];
layout(set = 0, binding = 5) readonly buffer InstanceBuffer { SpriteInstance records[]; } instance_buffers[];

const uint PROPERTY_ADDITIVE = 4u;
