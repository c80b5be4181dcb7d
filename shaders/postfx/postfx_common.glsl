// What every post-effect compute shader shares: the chain's images as
// RGBA16F storage images (binding 6, colours in straight alpha), edge
// handling (clamped, or wrapped around the frame when the sheet tiles),
// bilinear reads, packed colours and the noise of the noise-based effects.
#extension GL_EXT_nonuniform_qualifier : require

layout(set = 0, binding = 6, rgba16f) uniform image2D storage_images[];

vec4 load_px(uint index, ivec2 p, ivec2 size, bool wrap) {
    p = wrap ? ((p % size) + size) % size : clamp(p, ivec2(0), size - 1);
    return imageLoad(storage_images[nonuniformEXT(index)], p);
}

// A bilinear read at a position in pixels (pixel centres at +0.5), colours
// weighted by alpha so that transparent texels lend no colour.
vec4 load_bilinear_px(uint index, vec2 pos, ivec2 size, bool wrap) {
    vec2 q = pos - 0.5;
    ivec2 i = ivec2(floor(q));
    vec2 f = q - vec2(i);
    vec4 a = load_px(index, i, size, wrap), b = load_px(index, i + ivec2(1, 0), size, wrap);
    vec4 c = load_px(index, i + ivec2(0, 1), size, wrap), d = load_px(index, i + ivec2(1, 1), size, wrap);
    vec4 pa = vec4(a.rgb * a.a, a.a), pb = vec4(b.rgb * b.a, b.a);
    vec4 pc_ = vec4(c.rgb * c.a, c.a), pd = vec4(d.rgb * d.a, d.a);
    vec4 m = mix(mix(pa, pb, f.x), mix(pc_, pd, f.x), f.y);
    return m.a > 1e-6 ? vec4(m.rgb / m.a, m.a) : vec4(0.0);
}

void store_px(uint index, ivec2 p, vec4 colour) { imageStore(storage_images[nonuniformEXT(index)], p, colour); }

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// Straight-alpha "over": top over bottom.
vec4 over(vec4 top, vec4 bottom) {
    float a = top.a + bottom.a * (1.0 - top.a);
    if (a <= 1e-6) return vec4(0.0);
    return vec4((top.rgb * top.a + bottom.rgb * bottom.a * (1.0 - top.a)) / a, a);
}

// Red in bits 0-7 up to alpha in bits 24-31.
vec4 unpack_colour(uint c) { return unpackUnorm4x8(c); }

// 4 x 4 ordered-dither threshold in 0..1.
float bayer4(ivec2 p) {
    const float m[16] = float[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);
    return (m[(p.y & 3) * 4 + (p.x & 3)] + 0.5) / 16.0;
}

// Normalised distance from a centre given in frame units: 1 reaches the
// corners of the frame from its middle.
float half_diagonal(ivec2 size) { return 0.5 * length(vec2(size)); }

float hash31(vec3 p) {
    p = fract(p * vec3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yxz + 33.33);
    return fract((p.x + p.y) * p.z);
}

// Value noise on integer cells, periodic by `period` cells in each axis
// (0 = not periodic), smooth between cells.
float value_noise(vec3 x, vec3 period) {
    vec3 i = floor(x), f = x - i;
    vec3 u = f * f * (3.0 - 2.0 * f);
    float v[8];
    for (int k = 0; k < 8; ++k) {
        vec3 c = i + vec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        c = mix(c, mod(c, max(period, vec3(1.0))), step(vec3(0.5), period));
        v[k] = hash31(c);
    }
    return mix(mix(mix(v[0], v[1], u.x), mix(v[2], v[3], u.x), u.y),
               mix(mix(v[4], v[5], u.x), mix(v[6], v[7], u.x), u.y), u.z);
}

// Four octaves of value noise (amplitude p^k, frequency 2^k), 0..1 around
// 0.5; `period` is the periodicity of the first octave.
float fbm(vec3 x, vec3 period, float persistence) {
    float sum = 0.0, total = 0.0, a = 1.0, f = 1.0;
    for (int k = 0; k < 4; ++k) {
        sum += a * value_noise(x * vec3(f, f, 1.0) + vec3(0, 0, 17.0 * float(k)), period * vec3(f, f, 1.0));
        total += a;
        a *= persistence;
        f *= 2.0;
    }
    return sum / max(total, 1e-6);
}

// Cells across the frame for a cell size in pixels: a whole number when the
// sheet tiles (so the noise repeats at the frame edge), 0 (no period)
// otherwise.
vec2 noise_cells(ivec2 size, float cell, bool wrap) {
    return wrap ? max(round(vec2(size) / cell), vec2(1.0)) : vec2(0.0);
}
