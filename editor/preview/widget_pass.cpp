// The viewport widgets drawn over the tonemapped preview, inside the tonemap
// pass: the line instances, the widget triangle mesh and the sphere instances
// of the current frame slot, as many as the widget build of this frame
// counted. Each draw needs its records, its buffers and its pipeline; what is
// missing is skipped without a word.
//
// The tonemap pass has no depth attachment: the widget pipelines keep their
// depth test and write, which Vulkan ignores without one, so the widgets
// draw over the picture in the order below.
#include <algorithm>

#include "app/editor.h"
#include "preview/preview_internal.h"
#include "viewport/widget_geometry.h"

namespace emb_editor {

namespace {

orzo_pipeline *pipeline_of(orzo_pipeline_template *t, orzo_command_list *list) {
  return t ? orzo_GetPipeline(t, list) : nullptr;
}

// Records a buffer can hold: a count past it is cut (the build never writes
// more, but the pass does not trust a count it did not write).
uint32_t fitting(const orzo_buffer *buffer, uint64_t record_bytes, uint32_t count) {
  const uint64_t room = buffer ? orzo_BufferSize(buffer) / record_bytes : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(count, room));
}

// The library layer's viewport (set to the preview's size for this frame)
// and the frame uniform's index as the 4-byte push block.
void begin_widget_draw(orzo_command_list *list, Editor *editor, orzo_pipeline *pipeline) {
  uint32_t w, h;
  PreviewTargetSize(editor, &w, &h);
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_Clip(list, 0, 0, float(w), float(h), 0, 1);
  const uint32_t uniform =
      orzo_GetUniformBufferDescriptorIndex(orzo_GetUniformBuffer(editor->preview.library_draw.uniform_buffer));
  orzo_cmd_SendPushConstants(list, &uniform, sizeof uniform);
}

}  // namespace

void DrawPreviewWidgets(orzo_command_list *list, Editor *editor) {
  PreviewRenderer &p = editor->preview;
  const EditorLayers &l = p.layers;
  const uint32_t slot = orzo_CurrentFrameInFlight(editor->context) & 1u;

  orzo_buffer *lines = l.line_instances[slot];
  const uint32_t line_count = fitting(lines, sizeof(WidgetLine), l.line_count);
  if (line_count > 0) {
    if (orzo_pipeline *pipeline = pipeline_of(p.widget_line, list)) {
      begin_widget_draw(list, editor, pipeline);
      orzo_cmd_BindVertexBuffer(list, 0, 1, lines);
      orzo_cmd_Draw(list, 6, line_count, 0, 0);
    }
  }

  orzo_buffer *vertices = l.widget_vertices[slot];
  orzo_buffer *indexes = l.widget_indexes[slot];
  const uint32_t index_count = fitting(indexes, sizeof(uint32_t), l.widget_index_count);
  if (index_count > 0 && vertices) {
    if (orzo_pipeline *pipeline = pipeline_of(p.widget, list)) {
      begin_widget_draw(list, editor, pipeline);
      orzo_cmd_BindVertexBuffer(list, 0, 1, vertices);
      orzo_cmd_BindIndexBuffer(list, indexes);
      orzo_cmd_DrawIndexed(list, index_count, 1, 0, 0, 0);
    }
  }

  orzo_buffer *spheres = l.sphere_instances[slot];
  const uint32_t sphere_count = fitting(spheres, sizeof(WidgetSphereInstance), l.sphere_count);
  uint32_t draws = 0;
  const orzo_mesh_draw *records = orzo_GetMeshDraws(l.widget_mesh_layer, &draws);
  orzo_layer *mesh_layer = orzo_IsEmptyHandle(l.widget_mesh_layer)
                               ? nullptr
                               : static_cast<orzo_layer *>(orzo_GetCheckedObject(&l.widget_mesh_layer));
  if (sphere_count > 0 && records && l.sphere_draw < draws && mesh_layer) {
    if (orzo_pipeline *pipeline = pipeline_of(p.widget_mesh, list)) {
      const orzo_mesh_draw &sphere = records[l.sphere_draw];
      begin_widget_draw(list, editor, pipeline);
      orzo_cmd_BindMeshVertexBuffer(list, mesh_layer);
      orzo_cmd_BindVertexBuffer(list, 1, 1, spheres);
      orzo_cmd_BindMeshIndexBuffer(list, mesh_layer);
      orzo_cmd_DrawIndexed(list, sphere.index_count, sphere_count, sphere.index_offset,
                           static_cast<int32_t>(sphere.vertex_offset), 0);
    }
  }
}

}  // namespace emb_editor
