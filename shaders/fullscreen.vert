#version 450
// One triangle that covers the whole target; the texture coordinate runs
// 0..1 over the visible part, top left at (0, 0).
layout(location = 0) out vec2 out_uv;

void main() {
    vec2 uv = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    out_uv = uv;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
