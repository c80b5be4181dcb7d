#version 450
#extension GL_GOOGLE_include_directive : require
// The ground grid's quad: six vertices of a square on the floor plane,
// centred under the camera and as wide as the far fade distance.
#include "bindless.glsl"
#include "ground_grid.glsl"

layout(location = 0) out vec3 out_world;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

void main() {
    vec2 corner = corners[gl_VertexIndex % 6];
    float extent = max(grid.fade_end_again, 1.0);
    vec3 world = vec3(grid.camera_position.x + corner.x * extent, grid.floor_height,
                      grid.camera_position.z + corner.y * extent);
    out_world = world;
    mat4 view = frame_uniforms[grid.uniform_index].view;
    mat4 projection = frame_uniforms[grid.uniform_index].projection;
    gl_Position = projection * view * vec4(world, 1.0);
}
