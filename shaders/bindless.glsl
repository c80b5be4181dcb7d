// The global descriptor set as every shader of the library sees it: samplers,
// sampled images, the debug font's image array, storage buffers and uniform
// buffers, each reached by an index the draw pushes.
#extension GL_EXT_nonuniform_qualifier : require

layout(set = 0, binding = 0) uniform sampler bindless_samplers[];
layout(set = 0, binding = 1) uniform texture2D bindless_images[];
layout(set = 0, binding = 3) uniform texture2DArray bindless_collection_images[];

// The 148-byte frame record of the particle passes.
layout(set = 0, binding = 7) uniform FrameUniform {
    mat4 view;
    mat4 projection;
    vec2 screen_size;
    float zero;
    float one;
    float update_time;
} frame_uniforms[];
