// The 84-byte push block of the ground grid: spacing and fade distances,
// the background colour and its half, the camera, the floor height, the
// checker image with its sampler and the frame uniform.
layout(push_constant) uniform GridPush {
    vec4 scale_fade;        // grid scale, fade start, fade end, 1
    vec4 background;        // the background colour
    vec4 background_half;   // the background colour x 0.5
    vec4 camera_position;   // xyz, 1
    float floor_height;
    float fade_end_again;
    uint checker_index;
    uint sampler_index;
    uint uniform_index;
} grid;
