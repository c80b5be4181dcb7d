// The SPIR-V modules built from shaders/: each one loads as a shader of a
// validated lavapipe device and links into the pipeline that draws with it
// (graphics pipelines with their vertex formats, the ribbon compute), with no
// validation message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../context/context_fixture.h"
#include "emberloom/stage_output.h"
#include "orzo/pipelines.h"
#include "pipelines/pipelines_internal.h"
#include "shaders/shaders_internal.h"
#include "support/shader_modules.h"

namespace {

// Translates the library's own vertex formats into VkFormat values, so the sprite layout can be
// fed from the library's table. A format without a case ends as VK_FORMAT_UNDEFINED, so a sprite
// attribute in a new format needs a case here too.
uint32_t VulkanFormat(emb_vertex_format format) {
  switch (format) {
    case embVertexFormat_r32g32b32a32_sfloat: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case embVertexFormat_r16g16b16a16_snorm: return VK_FORMAT_R16G16B16A16_SNORM;
    case embVertexFormat_r16g16_uint: return VK_FORMAT_R16G16_UINT;
    case embVertexFormat_r8g8b8a8_snorm: return VK_FORMAT_R8G8B8A8_SNORM;
    case embVertexFormat_r8g8b8a8_unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case embVertexFormat_r32_uint: return VK_FORMAT_R32_UINT;
  }
  return VK_FORMAT_UNDEFINED;
}

// format holds a VkFormat value; offset counts bytes from the start of one vertex or instance.
struct Attribute {
  uint32_t location, format, offset;
};

// One graphics pipeline of the library: its two modules and vertex format.
struct GraphicsCase {
  // Serves both as the trace label of a failure and as the name given to the pipeline template.
  const char *name;
  const char *vertex;
  const char *fragment;
  uint32_t stride;
  uint32_t input_rate;
  std::vector<Attribute> attributes;
};

// Reads the table the library exports, so a changed sprite layout reaches the test by itself. The
// other layouts are written out by hand in kGraphics and have to be edited there.
std::vector<Attribute> SpriteAttributes() {
  std::vector<Attribute> out;
  for (const emb_vertex_attribute &a : emb_sprite_instance_attributes)
    out.push_back({a.location, VulkanFormat(a.format), a.offset});
  return out;
}

// The hand-written strides are the packed sums of their attributes: a ribbon vertex is 12 + 4 + 8
// + 4 + 4 = 32 bytes, a toolkit vertex 8 + 8 + 4 = 20, and an overlay vertex adds one 4-byte word
// to reach 24.
const GraphicsCase kGraphics[] = {
    {"sprites", "sprite.vert", "sprite.frag", emb_sprite_instance_stride, VK_VERTEX_INPUT_RATE_INSTANCE,
     SpriteAttributes()},
    {"ribbons",
     "ribbon.vert",
     "ribbon.frag",
     32,
     VK_VERTEX_INPUT_RATE_VERTEX,
     {{0, VK_FORMAT_R32G32B32_SFLOAT, 0},
      {1, VK_FORMAT_R32_UINT, 12},
      {2, VK_FORMAT_R32G32_SFLOAT, 16},
      {3, VK_FORMAT_R32_UINT, 24},
      {4, VK_FORMAT_R32_UINT, 28}}},
    {"toolkit",
     "imgui.vert",
     "imgui.frag",
     20,
     VK_VERTEX_INPUT_RATE_VERTEX,
     {{0, VK_FORMAT_R32G32_SFLOAT, 0}, {1, VK_FORMAT_R32G32_SFLOAT, 8}, {2, VK_FORMAT_R8G8B8A8_UNORM, 16}}},
    {"overlay",
     "debug_overlay.vert",
     "debug_overlay.frag",
     24,
     VK_VERTEX_INPUT_RATE_VERTEX,
     {{0, VK_FORMAT_R32G32_SFLOAT, 0},
      {1, VK_FORMAT_R32G32_SFLOAT, 8},
      {2, VK_FORMAT_R8G8B8A8_UNORM, 16},
      {3, VK_FORMAT_R32_UINT, 20}}},
};

class ShaderModuleTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns from that function alone, so it has to
    // be checked here before a device is made.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(MakeWindowed(kValidation), nullptr);
    context_under_test_ = Headless();
    ASSERT_NE(context_under_test_, nullptr) << Log();
  }
  // Templates and the compute pipeline go before the shaders they were made from. The base
  // TearDown runs last, once the objects made on device_ have been freed.
  void TearDown() override {
    for (orzo_pipeline_template *t : templates_) orzo_FreePipelineTemplate(t);
    if (!orzo_IsEmptyHandle(compute_)) orzo_FreeCompute(compute_);
    if (device_)
      for (orzo_handle h : shaders_) orzo_FreeShader(h);
    ContextTest::TearDown();
  }

  // Remembers a loaded shader for TearDown, so a test may stop at a failed assertion without
  // freeing it. An empty handle is returned but not recorded.
  orzo_handle Load(const char *file, uint32_t type) {
    orzo_handle h = LoadShaderModule(device_, file, type);
    if (!orzo_IsEmptyHandle(h)) shaders_.push_back(h);
    return h;
  }

  // Fills in the state a pipeline is built against: one colour attachment of the given format and
  // one sample. Nothing is recorded into this list; it is passed to orzo_GetPipeline as a
  // description.
  orzo_command_list List(uint32_t format) {
    orzo_command_list list{};
    list.struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_COMMAND_LIST);
    list.context = context_under_test_;
    list.device = device_;
    list.render_state.colour_attachment_count = 1;
    list.render_state.colour_formats[0] = format;
    list.render_state.sample_count = 1;
    return list;
  }

  orzo_context *context_under_test_ = nullptr;
  std::vector<orzo_handle> shaders_;
  std::vector<orzo_pipeline_template *> templates_;
  orzo_handle compute_{};
};

TEST(ShaderModules, EveryModuleIsValidSpirv) {
  for (const char *file : {"sprite.vert", "sprite.frag", "ribbon.vert", "ribbon.frag", "ribbon.comp", "imgui.vert",
                           "imgui.frag", "debug_overlay.vert", "debug_overlay.frag"}) {
    std::vector<char> bytes = ReadShaderModule(file);
    // Twenty bytes are the five words of a SPIR-V header. Stopping here also keeps the four-byte
    // copy below inside the buffer when a file is missing or short.
    ASSERT_GE(bytes.size(), 20u) << file << " was not built into " << EMB_SHADER_DIR;
    EXPECT_EQ(bytes.size() % 4, 0u) << file;
    uint32_t magic;
    std::memcpy(&magic, bytes.data(), 4);
    EXPECT_EQ(magic, 0x07230203u) << file;
  }
}

TEST_F(ShaderModuleTest, GraphicsModulesLinkIntoTheirPipelines) {
  for (const GraphicsCase &c : kGraphics) {
    SCOPED_TRACE(c.name);
    orzo_handle vertex = Load(c.vertex, ORZO_SHADER_VERTEX);
    orzo_handle fragment = Load(c.fragment, ORZO_SHADER_FRAGMENT);
    ASSERT_FALSE(orzo_IsEmptyHandle(vertex));
    ASSERT_FALSE(orzo_IsEmptyHandle(fragment));
    orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device_, c.name);
    ASSERT_NE(t, nullptr);
    // Recorded before the pipeline is requested, so that a failed assertion further down still
    // leaves the template to TearDown.
    templates_.push_back(t);
    orzo_SetPipelineShaders(t, vertex, fragment);
    orzo_AddVertexInputBindingDescription(t, 0, c.stride, c.input_rate);
    for (const Attribute &a : c.attributes) orzo_AddVertexAttribute(t, 0, a.location, a.format, a.offset);
    orzo_SetPipelineBlend(t, orzo_PreMultiplyBlendState());
    orzo_command_list list = List(VK_FORMAT_R8G8B8A8_UNORM);
    orzo_pipeline *pipeline = orzo_GetPipeline(t, &list);
    ASSERT_NE(pipeline, nullptr) << Log();
    EXPECT_NE(orzo__vk_pipeline(pipeline), VK_NULL_HANDLE);
    // Checked inside the loop so that the trace names the pipeline whose creation raised the
    // message.
    EXPECT_EQ(ValidationMessages(), "");
  }
}

TEST_F(ShaderModuleTest, RibbonComputeBuilds) {
  orzo_handle shader = Load("ribbon.comp", ORZO_SHADER_COMPUTE);
  ASSERT_FALSE(orzo_IsEmptyHandle(shader));
  compute_ = orzo_CreateCompute(device_, "ribbon_emitters", shader);
  EXPECT_FALSE(orzo_IsEmptyHandle(compute_)) << Log();
  EXPECT_EQ(ValidationMessages(), "");
}

}  // namespace
