// The 112-byte parameter block of one ribbon batch, pushed to the ribbon
// compute and draw shaders. Words 0-9 and 10, 26 are the runtime's; the rest
// the renderer fills before each push. The compute takes one word more
// (116 bytes): the size of the image binding its image mode reads.
layout(push_constant) uniform RibbonBatch {
    vec3 camera_position;
    float camera_zero;
    uint segments_per_ribbon;
    uint vertex_factor;
    uint index_offset;
    uint vertex_offset;
    uint ribbon_count;
    uint instance_offset;
    uint segment_offset;        // word 10
    uint uniform_index;         // 44
    uint emitter_index;         // 48
    uint compute_lookup_index;  // 52
    uint instances_index;       // 56
    uint segments_index;        // 60
    uint vertices_index;        // 64
    uint indexes_index;         // 68
    uint image_data_index;      // 72
    uint sampler_index;         // 76
    uint color_ramp_index;      // 80: collection image + 1, 0 for none
    uint draw_lookup_index;     // 84
    float interpolation;        // 88
    float time_ms;              // 92
    float tile_offset_x;        // 96: clip-space tile offsets of a seamless sheet (0 elsewhere)
    float tile_offset_y;        // 100
    uint emitter_offset;        // word 26
    uint image_mode;            // 108: 0 no images, 1 runtime shapes, 2 the editor's layered shapes
    uint image_slots;           // 112: compute only; image indexes from the shape records stay below it
} batch;
