// The editor's layers and widget buffers of the render set-up on a validated
// lavapipe device: the Animation view's frame and lengths, the two billboard
// layers (one on the headless export context), the host-visible widget
// buffers of both frame slots and the widget sphere in its mesh layer.
#include <gtest/gtest.h>

#include "orzo/buffers.h"
#include "orzo/context/context_fixture.h"
#include "orzo/layers.h"
#include "preview/preview.h"

namespace {

class EditorLayersTest : public ContextTest {};

TEST_F(EditorLayersTest, LayersBuffersAndTheWidgetSphereAreMadeAndGoBack) {
  ASSERT_NE(MakeWindowed(kValidation), nullptr);
  orzo_context *context = Headless();
  ASSERT_NE(context, nullptr) << Log();
  emb_editor::EditorLayers layers;
  ASSERT_TRUE(emb_editor::CreateEditorLayers(context, &layers)) << Log();
  EXPECT_EQ(layers.animation_frame_size[0], 256.0f);
  EXPECT_EQ(layers.animation_frame_size[1], 256.0f);
  EXPECT_STREQ(layers.default_shape_name, "default_shape");
  EXPECT_EQ(layers.preset_region.width, 256u);
  EXPECT_EQ(layers.preset_region.height, 256u);
  EXPECT_EQ(layers.preset_region.uv[2], 1.0f);
  EXPECT_EQ(layers.shape_region.binding, uint32_t(ORZO_BINDLESS_COLLECTION_IMAGES));
  EXPECT_EQ(layers.export_length, 32u);
  EXPECT_EQ(layers.sprite_data_length, 32u);
  EXPECT_FALSE(orzo_IsEmptyHandle(layers.anim_billboard_layer));
  ASSERT_NE(layers.export_context, nullptr);
  EXPECT_NE(layers.export_context, context);
  EXPECT_FALSE(orzo_IsEmptyHandle(layers.export_billboard_layer));
  for (uint32_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    ASSERT_NE(layers.widget_vertices[f], nullptr);
    ASSERT_NE(layers.widget_indexes[f], nullptr);
    ASSERT_NE(layers.sphere_instances[f], nullptr);
    ASSERT_NE(layers.line_instances[f], nullptr);
    EXPECT_GE(orzo_BufferSize(layers.widget_vertices[f]), emb_editor::kWidgetMeshBytes);
    EXPECT_GE(orzo_BufferSize(layers.widget_indexes[f]), emb_editor::kWidgetMeshBytes);
    EXPECT_GE(orzo_BufferSize(layers.sphere_instances[f]), emb_editor::kSphereInstanceBytes);
    EXPECT_GE(orzo_BufferSize(layers.line_instances[f]), emb_editor::kLineInstanceBytes);
    EXPECT_NE(orzo_BufferData(layers.line_instances[f]), nullptr) << "host-visible";
  }
  EXPECT_NE(layers.widget_vertices[0], layers.widget_vertices[1]) << "one buffer per frame slot";
  // The sphere: 8 rings and 8 sectors give 81 vertices, its indexes drawn by
  // the layer's one record.
  uint32_t draws = 0;
  const orzo_mesh_draw *draw = orzo_GetMeshDraws(layers.widget_mesh_layer, &draws);
  ASSERT_EQ(draws, 1u);
  EXPECT_EQ(layers.sphere_draw, 0u);
  EXPECT_EQ(draw[0].vertex_count, 81u);
  EXPECT_EQ(draw[0].index_count, layers.sphere_index_count);
  EXPECT_GT(layers.sphere_index_count, 0u);
  emb_editor::FreeEditorLayers(&layers);
  EXPECT_EQ(layers.export_context, nullptr);
  EXPECT_TRUE(orzo_IsEmptyHandle(layers.widget_mesh_layer));
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
