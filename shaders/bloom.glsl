// The bloom chain's storage images (binding 6) with a bilinear read: the
// levels a compute pass wrote are read back as storage images, clamped to
// their edges.
layout(set = 0, binding = 6, rgba16f) uniform image2D storage_images[];

vec3 load_bilinear(uint index, vec2 uv) {
    ivec2 size = imageSize(storage_images[nonuniformEXT(index)]);
    vec2 p = uv * vec2(size) - 0.5;
    ivec2 i = ivec2(floor(p));
    vec2 f = p - vec2(i);
    ivec2 top = size - 1;
    vec3 a = imageLoad(storage_images[nonuniformEXT(index)], clamp(i, ivec2(0), top)).rgb;
    vec3 b = imageLoad(storage_images[nonuniformEXT(index)], clamp(i + ivec2(1, 0), ivec2(0), top)).rgb;
    vec3 c = imageLoad(storage_images[nonuniformEXT(index)], clamp(i + ivec2(0, 1), ivec2(0), top)).rgb;
    vec3 d = imageLoad(storage_images[nonuniformEXT(index)], clamp(i + ivec2(1, 1), ivec2(0), top)).rgb;
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
