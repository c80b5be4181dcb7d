#version 450
// Widget lines with soft edges, premultiplied.
layout(location = 0) in vec4 in_color;
layout(location = 1) in float in_across;
layout(location = 0) out vec4 out_color;

void main() {
    float edge = 1.0 - smoothstep(0.6, 1.0, abs(in_across));
    float a = in_color.a * edge;
    out_color = vec4(in_color.rgb * a, a);
}
