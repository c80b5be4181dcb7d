#version 450
#extension GL_GOOGLE_include_directive : require
// The preview's final look: exposure and a filmic curve with a white point
// on the HDR particles, contrast, saturation, lift/gamma/gain, vignette,
// chromatic aberration, radial blur and sharpening, then the particles over
// the background image (premultiplied). The background itself is passed
// through untouched, so its colour reaches the screen exactly.
#include "bindless.glsl"

layout(push_constant) uniform TonemapPush {
    uint input_index;
    uint background_index;
    uint sampler_index;
    float exposure;
    float white_point;
    float contrast;
    float saturation;
    float vignette_strength;
    float vignette_radius;
    float chromatic_aberration;
    float lift_r, lift_g, lift_b;
    float gamma_r, gamma_g, gamma_b;
    float gain_r, gain_g, gain_b;
    float radial_blur;
    float blur_centre_x, blur_centre_y;
    float blur_falloff;
    float blur_radius;
    float blur_radius_falloff;
    float sharpen;
    float texel_x, texel_y;
    uint zero;
    uint has_background;
} pc;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

vec4 hdr_at(vec2 uv) {
    return texture(sampler2DArray(bindless_collection_images[nonuniformEXT(pc.input_index)],
                                  bindless_samplers[nonuniformEXT(pc.sampler_index)]), vec3(uv, 0.0));
}

// Reinhard extended with a white point: colours at the white point map to 1.
vec3 curve(vec3 c) {
    float w2 = max(pc.white_point * pc.white_point, 1e-4);
    return c * (1.0 + c / w2) / (1.0 + c);
}

void main() {
    vec2 uv = in_uv;
    vec4 hdr;
    if (pc.chromatic_aberration > 0.0) {
        vec2 offset = (uv - 0.5) * pc.chromatic_aberration * 0.02;
        vec4 g = hdr_at(uv);
        hdr = vec4(hdr_at(uv + offset).r, g.g, hdr_at(uv - offset).b, g.a);
    } else {
        hdr = hdr_at(uv);
    }
    if (pc.radial_blur > 0.0) {
        vec2 centre = vec2(pc.blur_centre_x, pc.blur_centre_y);
        vec2 to_centre = centre - uv;
        float d = length(to_centre);
        float weight = pc.blur_radius > 0.0 ? smoothstep(pc.blur_radius, pc.blur_radius + max(pc.blur_radius_falloff, 1e-3), d) : 1.0;
        weight *= pow(clamp(d, 0.0, 1.0), max(pc.blur_falloff, 0.0));
        vec4 sum = hdr;
        for (int i = 1; i < 12; ++i) sum += hdr_at(uv + to_centre * (float(i) / 12.0) * pc.radial_blur * 0.25 * weight);
        hdr = sum / 12.0;
    }
    if (pc.sharpen > 0.0) {
        vec2 t = vec2(pc.texel_x, pc.texel_y);
        vec4 blur = (hdr_at(uv + vec2(t.x, 0)) + hdr_at(uv - vec2(t.x, 0)) + hdr_at(uv + vec2(0, t.y)) + hdr_at(uv - vec2(0, t.y))) * 0.25;
        hdr = max(hdr + (hdr - blur) * pc.sharpen, vec4(0.0));
    }
    vec3 c = curve(max(hdr.rgb, vec3(0.0)) * pc.exposure);
    c = (c - 0.5) * pc.contrast + 0.5;
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = mix(vec3(luma), c, pc.saturation);
    vec3 lift = vec3(pc.lift_r, pc.lift_g, pc.lift_b);
    vec3 gamma = max(vec3(pc.gamma_r, pc.gamma_g, pc.gamma_b), vec3(1e-3));
    vec3 gain = vec3(pc.gain_r, pc.gain_g, pc.gain_b);
    c = pow(max(c * gain + lift * (1.0 - c), vec3(0.0)), 1.0 / gamma);
    if (pc.vignette_strength > 0.0) {
        float d = length(uv - 0.5) * 1.41421356;
        c *= 1.0 - pc.vignette_strength * smoothstep(pc.vignette_radius, 1.0, d);
    }
    // The particle layer is premultiplied: its coverage hides the background.
    float coverage = clamp(hdr.a, 0.0, 1.0);
    vec3 background = vec3(0.0);
    if (pc.has_background != 0u)
        background = texture(sampler2DArray(bindless_collection_images[nonuniformEXT(pc.background_index)],
                                            bindless_samplers[nonuniformEXT(pc.sampler_index)]), vec3(uv, 0.0)).rgb;
    // Without particles the colour curve must leave the background as it is.
    bool empty = all(lessThanEqual(hdr.rgb, vec3(0.0))) && coverage <= 0.0;
    vec3 result = empty ? background : clamp(c, 0.0, 1.0) + background * (1.0 - coverage);
    out_color = vec4(clamp(result, 0.0, 1.0), 1.0);
}
