// The layer wrappers of command lists, drawn on lavapipe and checked by
// their pixels: a layer's viewport and scissor, the run of instances a draw
// instruction names, a mesh layer's vertex and index buffers, and the
// viewport over the swapchain of the list's context.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../context/context_fixture.h"
#include "commands/commands_internal.h"
#include "images/images_internal.h"
#include "layers/layers_internal.h"
#include "orzo/commands.h"
#include "orzo/images.h"
#include "orzo/layers.h"
#include "orzo/pipelines.h"
#include "pipelines/pipelines_internal.h"
#include "vulkan/swapchain_internal.h"

namespace {

constexpr uint32_t kSize = 64;

// A triangle over the whole target.
const char kCoverVertex[] = R"(#version 450
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// One 8-pixel column of a 64-pixel target per instance, at the instance's
// index: six vertices of a quad.
const char kColumnVertex[] = R"(#version 450
void main() {
    const vec2 corners[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));
    vec2 c = corners[gl_VertexIndex];
    vec2 pixel = vec2((float(gl_InstanceIndex) + c.x) * 8.0, c.y * 64.0);
    gl_Position = vec4(pixel / 32.0 - 1.0, 0.0, 1.0);
}
)";
// The position of a mesh vertex (56-byte stride) as it stands.
const char kMeshVertex[] = R"(#version 450
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
)";
const char kRed[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(1.0, 0.0, 0.0, 1.0); }
)";

bool Red(uint32_t pixel) { return (pixel & 0xFF) > 200 && ((pixel >> 8) & 0xFF) < 50; }

class CommandListTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_under_test_ = Headless();
    ASSERT_NE(context_under_test_, nullptr) << Log();
    red_ = Shader(kRed, ORZO_SHADER_FRAGMENT, "red");
    orzo_image_info info = orzo_CreateImageInfo(kSize, kSize);
    info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
    target_handle_ = orzo_CreateImage(device_, &info);
    target_ = orzo_GetImage(target_handle_);
    ASSERT_NE(target_, nullptr);
  }
  void TearDown() override {
    for (orzo_handle l : layers_) orzo_FreeLayer(l);
    for (orzo_mesh *m : meshes_) orzo_FreeMesh(m);
    for (orzo_pipeline_template *t : templates_) orzo_FreePipelineTemplate(t);
    for (orzo_handle s : shaders_) orzo_FreeShader(s);
    if (!orzo_IsEmptyHandle(target_handle_)) orzo_FreeImageNow(target_handle_);
    ContextTest::TearDown();
  }

  orzo_handle Shader(const char *source, uint32_t type, const char *name) {
    shaders_.push_back(orzo_CreateShader(device_, source, type, name, nullptr, 1));
    return shaders_.back();
  }
  orzo_pipeline_template *Template(const char *name, const char *vertex, bool vertex_input = false) {
    orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device_, name);
    orzo_SetPipelineShaders(t, Shader(vertex, ORZO_SHADER_VERTEX, name), red_);
    if (vertex_input) {
      orzo_AddVertexInputBindingDescription(t, 0, sizeof(orzo_mesh_vertex), VK_VERTEX_INPUT_RATE_VERTEX);
      orzo_AddVertexAttribute(t, 0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
    } else {
      orzo_SetPipelineDisableVertexInput(t);
    }
    templates_.push_back(t);
    return t;
  }
  orzo_layer *Layer(orzo_handle handle) {
    layers_.push_back(handle);
    return orzo_IsEmptyHandle(handle) ? nullptr : (orzo_layer *)orzo_GetCheckedObject(&handle);
  }

  // Clears the target, binds the template's pipeline, runs record inside
  // the rendering and reads the target back (empty on failure).
  std::vector<uint32_t> Draw(orzo_pipeline_template *t, const std::function<void(orzo_command_list &)> &record,
                             orzo_context *context = nullptr) {
    orzo_rendering_description d{};
    d.colour_count = 1;
    d.colour_formats[0] = target_->info.format;
    d.colour[0].image = target_->backend;
    d.colour[0].view = target_->default_view->view;
    d.colour[0].mip_levels = 1;
    d.colour[0].load_op = VK_ATTACHMENT_LOAD_OP_CLEAR;
    d.colour[0].store_op = VK_ATTACHMENT_STORE_OP_STORE;
    d.width = d.height = kSize;
    d.render_pass_key = orzo__rendering_description_key(&d);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_GRAPHICS);
    if (!slot) return {};
    orzo_command_list list{};
    orzo_imm_CommandList(slot, &list);
    list.context = context ? context : context_under_test_;
    list.render_state.colour_attachment_count = 1;
    list.render_state.colour_formats[0] = target_->info.format;
    list.render_state.sample_count = 1;
    orzo_cmd_TransitionImage(&list, target_, ORZO_LAYOUT_COLOR_ATTACHMENT, 0, 1, 0, 1);
    auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(device_, ORZO_SLOT_BEGIN_RENDERING);
    auto end = orzo__device_op<orzo_vk_end_rendering_fn>(device_, ORZO_SLOT_END_RENDERING);
    bool drawn = false;
    if (begin(&list, &d) == 1) {
      if (orzo_pipeline *pipeline = orzo_GetPipeline(t, &list)) {
        orzo_cmd_BindPipeline(&list, pipeline);
        record(list);
        drawn = true;
      }
      end(&list);
    }
    if (!orzo_imm_EndCommandBuffer(slot) || !drawn) return {};
    std::vector<uint32_t> pixels(size_t(kSize) * kSize);
    if (!orzo_CopyImageToData(device_, target_, pixels.data())) return {};
    return pixels;
  }

  // The red pixels of the image, as the rectangle they cover (x0, y0, x1,
  // y1, exclusive ends) and their count.
  struct Covered {
    uint32_t x0 = kSize, y0 = kSize, x1 = 0, y1 = 0, count = 0;
  };
  static Covered RedArea(const std::vector<uint32_t> &pixels) {
    Covered c;
    for (uint32_t y = 0; y < kSize && !pixels.empty(); ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        if (!Red(pixels[y * kSize + x])) continue;
        c.count++;
        c.x0 = std::min(c.x0, x);
        c.y0 = std::min(c.y0, y);
        c.x1 = std::max(c.x1, x + 1);
        c.y1 = std::max(c.y1, y + 1);
      }
    return c;
  }

  orzo_context *context_under_test_ = nullptr;
  orzo_handle red_{}, target_handle_{};
  orzo_image *target_ = nullptr;
  std::vector<orzo_handle> shaders_, layers_;
  std::vector<orzo_mesh *> meshes_;
  std::vector<orzo_pipeline_template *> templates_;
};

// The covering triangle drawn through a layer's viewport and scissor fills
// exactly the layer's rectangle.
TEST_F(CommandListTest, LayerViewportDrawsIntoTheLayersRectangle) {
  orzo_pipeline_template *t = Template("cover", kCoverVertex);
  orzo_handle handle = orzo_CreateInstanceLayer(context_under_test_, "Viewport", 16, 4);
  orzo_layer *layer = Layer(handle);
  ASSERT_NE(layer, nullptr);
  orzo_SetLayerViewport(handle, 16, 8, 20, 24, 20.0f, 24.0f);
  const Covered c = RedArea(Draw(t, [&](orzo_command_list &list) {
    orzo_cmd_LayerViewport(&list, layer);
    orzo_cmd_Draw(&list, 3, 1, 0, 0);
  }));
  EXPECT_EQ(c.count, 20u * 24u);
  EXPECT_EQ(c.x0, 16u);
  EXPECT_EQ(c.y0, 8u);
  EXPECT_EQ(c.x1, 36u);
  EXPECT_EQ(c.y1, 32u);
  EXPECT_EQ(ValidationMessages(), "");
}

// A draw instruction draws its own run of instances: the second of two
// instructions (instances 2, 3 and 4) fills columns 2 to 4 only.
TEST_F(CommandListTest, DrawLayerInstructionDrawsItsRunOfInstances) {
  orzo_pipeline_template *t = Template("columns", kColumnVertex);
  orzo_handle handle = orzo_CreateInstanceLayer(context_under_test_, "Columns", 16, 8);
  ASSERT_NE(Layer(handle), nullptr);
  const uint32_t instances[5 * 4] = {};
  orzo_StartInstanceDrawing(handle, t);
  ASSERT_EQ(orzo_DrawInstanceBuffer(handle, instances, 2), 0);
  orzo_StartInstanceDrawing(handle, t);
  ASSERT_EQ(orzo_DrawInstanceBuffer(handle, instances, 3), 0);
  orzo_StartInstanceDrawing(handle, t);  // closes the second
  orzo_draw_instruction *first = orzo_NextInstruction(handle);
  orzo_draw_instruction *second = orzo_NextInstruction(handle);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->instance_start, 2u);
  EXPECT_EQ(second->instance_count, 3u);
  const Covered c = RedArea(Draw(t, [&](orzo_command_list &list) {
    orzo_cmd_Clip(&list, 0, 0, kSize, kSize, 0, 1);
    orzo_cmd_DrawLayerInstruction(&list, 6, second);
  }));
  EXPECT_EQ(c.x0, 16u);
  EXPECT_EQ(c.x1, 40u);
  EXPECT_EQ(c.count, 24u * kSize);
  // An instruction without instances draws nothing.
  orzo_draw_instruction empty = *second;
  empty.instance_count = 0;
  EXPECT_EQ(RedArea(Draw(t,
                         [&](orzo_command_list &list) {
                           orzo_cmd_Clip(&list, 0, 0, kSize, kSize, 0, 1);
                           orzo_cmd_DrawLayerInstruction(&list, 6, &empty);
                         }))
                .count,
            0u);
  EXPECT_EQ(ValidationMessages(), "");
}

// A mesh appended to a mesh layer is drawn from the layer's own vertex and
// index buffers: the second mesh (a quad over the right half) at its
// record's offsets.
TEST_F(CommandListTest, MeshLayerBuffersDrawTheMeshAtItsRecord) {
  orzo_pipeline_template *t = Template("mesh", kMeshVertex, true);
  auto quad = [&](float x0, float x1) {
    orzo_mesh *mesh = orzo_NewMesh(context_under_test_);
    meshes_.push_back(mesh);
    const float corners[4][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
    for (const auto &c : corners) {
      orzo_mesh_vertex v{};
      v.position[0] = c[0];
      v.position[1] = c[1];
      orzo_PushMeshVertex(mesh, &v);
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) orzo_PushIndex(mesh, i);
    return mesh;
  };
  orzo_mesh *left = quad(-1.0f, -0.5f), *right = quad(0.0f, 1.0f);
  orzo_handle handle =
      orzo_CreateMeshLayer(context_under_test_, "Meshes", 16, 2 * orzo_MeshVertexDataSize(left), 2 * 24);
  orzo_layer *layer = Layer(handle);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(orzo_AddToMeshLayer(handle, left, 0), 0u);
  ASSERT_EQ(orzo_AddToMeshLayer(handle, right, 1), 1u);
  uint32_t count = 0;
  const orzo_mesh_draw *records = orzo_GetMeshDraws(handle, &count);
  ASSERT_EQ(count, 2u);
  const orzo_mesh_draw draw = records[1];
  const Covered c = RedArea(Draw(t, [&](orzo_command_list &list) {
    orzo_cmd_Clip(&list, 0, 0, kSize, kSize, 0, 1);
    orzo_cmd_BindMeshVertexBuffer(&list, layer);
    orzo_cmd_BindMeshIndexBuffer(&list, layer);
    orzo_cmd_DrawIndexed(&list, draw.index_count, 1, draw.index_offset, int32_t(draw.vertex_offset), 0);
  }));
  EXPECT_EQ(c.x0, kSize / 2);
  EXPECT_EQ(c.x1, kSize);
  EXPECT_EQ(c.count, kSize / 2 * kSize);
  EXPECT_EQ(ValidationMessages(), "");
}

// The screen-sized viewport covers the swapchain of the list's context
// (48 x 40 here), wherever the target is larger; a context without a
// swapchain records nothing.
TEST_F(CommandListTest, ScreenSizedViewportCoversTheSwapchain) {
  orzo_window_info window = orzo_implglfw_CreateWindow(60, 420, 48, 40, 0, "Screen Sized");
  if (!window.window) GTEST_SKIP() << "no window can be opened here";
  PumpEvents();
  orzo_context_create_info info = Info();
  info.title = "Screen Sized";
  orzo_context *windowed = orzo_CreateContext(device_, &window, &info);
  ASSERT_NE(windowed, nullptr) << Log();
  ASSERT_NE(windowed->swapchain, nullptr);
  const uint32_t w = windowed->swapchain->width, h = windowed->swapchain->height;
  ASSERT_LE(w, kSize);
  ASSERT_LE(h, kSize);
  orzo_pipeline_template *t = Template("screen", kCoverVertex);
  const Covered c = RedArea(Draw(
      t,
      [&](orzo_command_list &list) {
        orzo_cmd_SetScreenSizedViewport(&list, 0, 1);
        orzo_cmd_Draw(&list, 3, 1, 0, 0);
      },
      windowed));
  EXPECT_EQ(c.x0, 0u);
  EXPECT_EQ(c.y0, 0u);
  EXPECT_EQ(c.x1, w);
  EXPECT_EQ(c.y1, h);
  EXPECT_EQ(c.count, w * h);
  orzo_DestroyContext(windowed);
  orzo_implglfw_DestroyWindowInfo(&window);

  // Headless: nothing recorded, so the clip set first stands.
  const Covered headless = RedArea(Draw(t, [&](orzo_command_list &list) {
    orzo_cmd_Clip(&list, 0, 0, 8, 8, 0, 1);
    orzo_cmd_SetScreenSizedViewport(&list, 0, 1);
    orzo_cmd_Draw(&list, 3, 1, 0, 0);
  }));
  EXPECT_EQ(headless.count, 64u);
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
