// A library with a sprite emitter and a ribbon emitter runs on a runtime
// stage; the upload layer uploads it and draws it on a validated lavapipe
// device into an off-screen image: lit pixels lie where the stage's sprites
// project, and the ribbon draws one connected strip. Sprites take their
// colour from their emitter's colour ramp at their position over life.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "orzo/device/device_fixture.h"
#include "orzo/emberloom_upload.h"
#include "orzo/frame_graph.h"
#include "orzo/images.h"
#include "orzo/layers.h"
#include "graphs/graph_sets_internal.h"
#include "runtime/stage/ribbon_fixture.h"
#include "support/leak_check_pause.h"
#include "support/offscreen_image.h"
#include "support/png_writer.h"
#include "support/shader_modules.h"

namespace {

constexpr uint32_t kSize = 96;
constexpr uint32_t kValidationFlags = ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION;

class StageDrawTest : public StaticRibbonTest {
 protected:
  void SetUp() override {
    StaticRibbonTest::SetUp();
    if (HasFatalFailure()) return;
    if (!VulkanDeviceExists()) GTEST_SKIP() << "no Vulkan physical device on this machine";
    pause_ = std::make_unique<LeakCheckPause>();
    orzo_device_builder *builder = orzo_BeginVulkanDevice(kValidationFlags);
    ASSERT_NE(builder, nullptr);
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 32ull << 20);
    device_ = orzo_EndDeviceBuilder(builder);
    ASSERT_NE(device_, nullptr);
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    info.context_memory_size = 4u << 20;
    context_ = orzo_CreateHeadlessContext(device_, &info);
    ASSERT_NE(context_, nullptr);
    const char *files[5] = {"sprite.vert", "sprite.frag", "ribbon.vert", "ribbon.frag", "ribbon.comp"};
    const uint32_t types[5] = {ORZO_SHADER_VERTEX, ORZO_SHADER_FRAGMENT, ORZO_SHADER_VERTEX, ORZO_SHADER_FRAGMENT,
                               ORZO_SHADER_COMPUTE};
    for (int i = 0; i < 5; ++i) {
      shaders_[i] = LoadShaderModule(device_, files[i], types[i]);
      ASSERT_FALSE(orzo_IsEmptyHandle(shaders_[i])) << files[i];
    }
    ASSERT_EQ(orzo_emb_CreateRenderResources(context_, &resources_, shaders_[0], shaders_[1], shaders_[2], shaders_[3],
                                             shaders_[4]),
              1);
    orzo_emb_InitDrawData(context_, &draw_, &resources_, nullptr);
  }

  void TearDown() override {
    if (device_) {
      EXPECT_EQ(Validation(), "");
      FreeRampTexture();
      orzo_emb_FreeDrawData(&draw_);
      orzo_emb_FreeRenderResources(&resources_);
      FreeRibbonBuffers();
      for (orzo_handle h : shaders_)
        if (!orzo_IsEmptyHandle(h)) orzo_FreeShader(h);
      if (context_) orzo_DestroyContext(context_);
      orzo_DestroyDevice(device_);
    }
    pause_.reset();
    if (loaded_) emb_FreeLibrary(loaded_);  // its effects leave the fixture's stages
    StaticRibbonTest::TearDown();
  }

  std::string Validation() const {
    std::string all;
    for (uint32_t i = 0; i < orzo_VectorCount(device_->validation_messages); ++i)
      all += std::string(device_->validation_messages[i]) + "\n";
    return all;
  }

  // The five ribbon buffers of this frame, sized from the frame record.
  void MakeRibbonBuffers() {
    uint64_t sizes[5];
    orzo_emb_RibbonBufferSizes(&draw_, sizes);
    orzo_emb_ribbon_buffers &b = draw_.ribbon_buffers;
    orzo_buffer **slots[5] = {&b.segments, &b.instances, &b.emitters, &b.vertices, &b.indexes};
    const uint32_t kinds[5] = {ORZO_BUFFER_STORAGE, ORZO_BUFFER_STORAGE, ORZO_BUFFER_STORAGE,
                               ORZO_BUFFER_VERTEX_STORAGE, ORZO_BUFFER_INDEX_STORAGE};
    for (int i = 0; i < 5; ++i) {
      orzo_buffer_info info;
      orzo_CreateBufferInfo(&info, kinds[i], ORZO_MEMORY_DEVICE);
      *slots[i] = orzo_CreateBuffer(device_, sizes[i] ? sizes[i] : 16, &info);
      ASSERT_NE(*slots[i], nullptr);
      b.bindless[i] = uint32_t(orzo_AcquireStorageBufferIndex(device_, *slots[i]));
    }
  }
  void FreeRibbonBuffers() {
    orzo_emb_ribbon_buffers &b = draw_.ribbon_buffers;
    orzo_buffer *all[5] = {b.segments, b.instances, b.emitters, b.vertices, b.indexes};
    for (int i = 0; i < 5; ++i) {
      if (!all[i]) continue;
      orzo_ReleaseStorageBufferIndex(device_, int32_t(b.bindless[i]));
      orzo_FreeBufferNow(all[i]);
    }
    b = {};
  }

  // One immediate command buffer of the kind with the global set bound.
  template <typename Fn>
  void Immediate(uint32_t kind, Fn &&fn) {
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, kind);
    ASSERT_NE(slot, nullptr);
    orzo_command_list list;
    orzo_imm_CommandList(slot, &list);
    list.context = context_;
    if (kind == ORZO_QUEUE_COMPUTE)
      orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_COMPUTE, device_->bindless->standard_layout,
                                  &device_->bindless->global_set, 1, 0);
    fn(list);
    // The wait is one second; the software driver's first dispatch of a
    // shader it has not compiled before (a cold shader cache) can take longer.
    if (orzo_imm_EndCommandBuffer(slot) != 1) {
      ASSERT_EQ(orzo_WaitForIdleDevice(device_), 0);
    }
  }

  bool Project(const float p[3], float *x, float *y) {
    const auto *u =
        (const orzo_emb_uniform *)orzo_GetUniformBufferData(orzo_GetUniformBuffer(resources_.uniform_buffer));
    orzo_vec4 view, clip;
    orzo_MatrixTransformVec4(&view, u->view, {p[0], p[1], p[2], 1});
    orzo_MatrixTransformVec4(&clip, u->projection, view);
    if (clip.w <= 0) return false;
    *x = (clip.x / clip.w * 0.5f + 0.5f) * kSize;
    *y = (clip.y / clip.w * 0.5f + 0.5f) * kSize;
    return true;
  }

  // A fountain of sprites with a static ribbon trail, as a game loads it,
  // run for 20 ticks on a stage.
  // The fountain run on a stage, its library's GPU data uploaded, the camera
  // looking at the origin where the effect sits, and the stage gathered
  // into the draw data with its ribbons.
  // `trail` adjusts the ribbon emitter before the library is saved.
  void PrepareFountainDraw(emb_stage *&stage, const std::function<void(emb_effect_descriptor *)> &trail = {}) {
    ASSERT_NO_FATAL_FAILURE(RunFountain(stage, trail));
    ASSERT_EQ(orzo_emb_UpdateLibraryGPUData(context_, &resources_, loaded_), 1);
    ASSERT_EQ(orzo_emb_UpdateImageGPUData(context_, &resources_, loaded_), 1);
    orzo_CameraPosition(&resources_.camera, orzo_Vec3Set(0.0f, 1.5f, 6.0f));
    orzo_CameraSetPitch(&resources_.camera, -14.0f);
    orzo_CameraUpdateFront(&resources_.camera);
    orzo_emb_UpdateUniform(&resources_, kSize, kSize);
    orzo_emb_PrepareDrawData(&draw_);
    ASSERT_EQ(orzo_emb_AddStage(&draw_, stage), 1);
    ASSERT_EQ(orzo_emb_HasRibbons(&draw_), 1) << "the ribbon emitter has live ribbons";
    orzo_SetLayerViewport(resources_.instance_layer, 0, 0, kSize, kSize, kSize, kSize);
  }

  void RunFountain(emb_stage *&stage_out, const std::function<void(emb_effect_descriptor *)> &trail) {
    emb_stage **out = &stage_out;
    // Graph sets with every graph, as the editor makes them.
    // Graph sets with every graph, as the editor makes them.
    emb_effect_descriptor *effect = FullStill("Fountain", 1, 30.0f);
    emb_effect_descriptor *sparks = effect->children[0];
    const uint32_t set = sparks->core.graph_set_index;
    for (uint32_t p : {embEmitterGraph_base_life}) Constant(set, p, 5000.0f);
    for (uint32_t p :
         {embEmitterGraph_variation_life, embEmitterGraph_base_velocity, embEmitterGraph_variation_velocity,
          embEmitterGraph_base_weight, embEmitterGraph_variation_weight, embEmitterGraph_variation_width,
          embEmitterGraph_variation_height, embEmitterGraph_property_splatter, embEmitterGraph_overtime_velocity,
          embEmitterGraph_overtime_weight})
      Constant(set, p, 0.0f);
    for (uint32_t p : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                       embEmitterGraph_property_emitter_depth})
      Constant(set, p, 2.0f);
    for (uint32_t p :
         {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height, embEmitterGraph_overtime_intensity})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_width, 0.3f);
    Constant(set, embEmitterGraph_base_height, 0.3f);
    sparks->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    sparks->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    ControlsOf(sparks).emission_type = embEmissionType_area;
    emb_effect_descriptor *ribbon = StaticRibbon(effect, "Trail", 16, 30.0f, 5000.0f);
    if (trail) trail(ribbon);
    // Through the library's file form, as a game loads it.
    emb_stream *bytes = emb_SaveEffectLibraryToMemory(library, nullptr, nullptr);
    ASSERT_NE(bytes, nullptr);
    loaded_ = emb_LoadEffectLibraryFromMemory(bytes->data, uint64_t(bytes->size), nullptr, nullptr, nullptr);
    bytes->Destroy();
    ASSERT_NE(loaded_, nullptr);
    emb_effect_descriptor *fountain = emb_GetEffectFromPath(loaded_, "Fountain");
    ASSERT_NE(fountain, nullptr);
    emb_stage *stage = Seeded(4096);
    ASSERT_NE(stage, nullptr);
    *out = stage;
    if (before_stage_) before_stage_(emb_GetEffectFromPath(loaded_, "Fountain/Trail"));
    ASSERT_NE(emb__add_effect_to_stage(stage, fountain), EMB_NO_INDEX);
    for (int tick = 0; tick < 20; ++tick) emb_UpdateStage(stage, 1000.0 / 60.0);
  }

  // An effect of one emitter whose sprites spread over a 3 x 2 area and live
  // one second, red when they are born and blue when they die (the gradient
  // mapper walks the ramp with the life fraction), run until its sprites
  // span every age.
  void RunRedToBlue(emb_stage *&stage_out) {
    emb_stage **out = &stage_out;
    // Graph sets with every graph, as the editor makes them.
    emb_effect_descriptor *effect = FullStill("RedToBlue", 1, 40.0f);
    emb_effect_descriptor *glow = effect->children[0];
    const uint32_t set = glow->core.graph_set_index;
    Constant(set, embEmitterGraph_base_life, 1000.0f);
    for (uint32_t p :
         {embEmitterGraph_variation_life, embEmitterGraph_base_velocity, embEmitterGraph_variation_velocity,
          embEmitterGraph_base_weight, embEmitterGraph_variation_weight, embEmitterGraph_variation_width,
          embEmitterGraph_variation_height, embEmitterGraph_property_splatter, embEmitterGraph_overtime_velocity,
          embEmitterGraph_overtime_weight, embEmitterGraph_property_emitter_depth})
      Constant(set, p, 0.0f);
    Constant(set, embEmitterGraph_property_emitter_width, 3.0f);
    Constant(set, embEmitterGraph_property_emitter_height, 2.0f);
    for (uint32_t p : {embEmitterGraph_overtime_width, embEmitterGraph_overtime_height,
                       embEmitterGraph_overtime_intensity, embEmitterGraph_overtime_blendfactor,
                       embEmitterGraph_overtime_heat_response, embEmitterGraph_overtime_curved_alpha})
      Constant(set, p, 1.0f);
    Constant(set, embEmitterGraph_base_width, 0.35f);
    Constant(set, embEmitterGraph_base_height, 0.35f);
    SetGraph(set, embEmitterGraph_overtime_red, {{0.0f, 1.0f}, {1.0f, 0.0f}});
    Constant(set, embEmitterGraph_overtime_green, 0.0f);
    SetGraph(set, embEmitterGraph_overtime_blue, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    SetGraph(set, embEmitterGraph_overtime_gradient_mapper, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    glow->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    glow->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    ControlsOf(glow).emission_type = embEmissionType_area;
    // Quads centred on their particles, so a sprite's colour is read there.
    ParticleOf(glow).image_handle_x = ParticleOf(glow).image_handle_y = 0.5f;
    // Through the file form: loading builds the library's colour ramps.
    emb_stream *bytes = emb_SaveEffectLibraryToMemory(library, nullptr, nullptr);
    ASSERT_NE(bytes, nullptr);
    loaded_ = emb_LoadEffectLibraryFromMemory(bytes->data, uint64_t(bytes->size), nullptr, nullptr, nullptr);
    bytes->Destroy();
    ASSERT_NE(loaded_, nullptr);
    ASSERT_GT(emb_GetColorRampCount(loaded_), 0u);
    emb_effect_descriptor *loaded_effect = emb_GetEffectFromPath(loaded_, "RedToBlue");
    ASSERT_NE(loaded_effect, nullptr);
    emb_stage *stage = Seeded(4096);
    ASSERT_NE(stage, nullptr);
    *out = stage;
    ASSERT_NE(emb__add_effect_to_stage(stage, loaded_effect), EMB_NO_INDEX);
    for (int tick = 0; tick < 90; ++tick) emb_UpdateStage(stage, 1000.0 / 60.0);
  }

  // The loaded library's colour ramps as the editor binds them: one
  // R16G16B16A16_SFLOAT layer of 256 rows per ramp page, in the collection
  // images binding.
  void MakeRampTexture() {
    const uint32_t count = emb_GetColorRampCount(loaded_);
    ASSERT_GT(count, 0u);
    constexpr uint32_t kRampFormat = 97;
    ASSERT_TRUE(orzo_CreateImageCollection(&ramp_collection_, kRampFormat, count));
    for (uint32_t i = 0; i < count; ++i) {
      emb_color_ramp *ramp = emb_GetColorRamp(loaded_, i);
      ASSERT_NE(ramp, nullptr);
      ASSERT_NE(orzo_AddImageCollectionBitmap(&ramp_collection_, ramp->data, ramp->size, ramp->width, ramp->height,
                                              kRampFormat),
                nullptr);
    }
    ramp_image_ = orzo_CreateImageAtlas(device_, &ramp_collection_, 256, 256, 0x109);
    orzo_image *image = orzo_GetImage(ramp_image_);
    ASSERT_NE(image, nullptr);
    int32_t index = orzo_AcquireSampledImageIndex(device_, image, ORZO_BINDLESS_COLLECTION_IMAGES);
    ASSERT_GE(index, 0);
    orzo_BindImageCollectionToImage(&ramp_collection_, ORZO_BINDLESS_COLLECTION_IMAGES, image);
    resources_.color_ramp_index = uint32_t(index);
  }

  void FreeRampTexture() {
    if (!orzo_IsEmptyHandle(ramp_image_)) orzo_FreeImageNow(ramp_image_);
    ramp_image_ = orzo_handle{};
    orzo_FreeImageCollection(&ramp_collection_);
    resources_.color_ramp_index = ORZO_EMB_NO_COLOR_RAMPS;
  }

  // Transfer, compute and draw of the ribbons alone into a cleared target.
  std::vector<uint32_t> DrawRibbonsOnly() {
    if (draw_.ribbon_buffers.segments) FreeRibbonBuffers();
    MakeRibbonBuffers();
    Immediate(ORZO_QUEUE_TRANSFER, [&](orzo_command_list &list) { orzo_emb_TransferRibbonDataTask(&list, &draw_); });
    Immediate(ORZO_QUEUE_COMPUTE, [&](orzo_command_list &list) { orzo_emb_ComputeRibbonsTask(&list, &draw_); });
    OffscreenImage target(device_, kSize, kSize);
    const float clear[4] = {0, 0, 0, 1};
    return target.Render(
        context_, [&](orzo_command_list &list) { orzo_emb_DrawRibbonsTask(&list, &draw_); }, clear);
  }

  // Runs on the loaded ribbon emitter before its effect joins the stage.
  std::function<void(emb_effect_descriptor *)> before_stage_;

  // Gives the loaded ribbon emitter `image` (one still frame whose shape
  // record is the first) before its effect joins the stage; the emitter is
  // kept in *trail so that the test takes the image back.
  void ImageTheTrail(emb_image_data *image, emb_effect_descriptor **trail) {
    image->frame_count = 1.0f;
    image->first_gpu_shape = 0;
    before_stage_ = [image, trail](emb_effect_descriptor *r) {
      ASSERT_NE(r, nullptr);
      *trail = r;
      r->shape = image;
    };
  }
  std::unique_ptr<LeakCheckPause> pause_;
  orzo_image_collection ramp_collection_{};
  orzo_handle ramp_image_{};
  emb_effect_library *loaded_ = nullptr;
  orzo_device *device_ = nullptr;
  orzo_context *context_ = nullptr;
  orzo_handle shaders_[5]{};
  orzo_emb_render_resources resources_{};
  orzo_emb_draw_data draw_{};
};

// Pixels lit (red above 64) and the share of them that one flood fill from
// the first reaches (8-neighbourhood).
double ConnectedShare(const std::vector<uint32_t> &pixels, uint32_t *lit_count) {
  std::vector<int> seen(pixels.size(), 0);
  auto lit = [&](size_t i) { return Red(pixels[i]) > 64 || Green(pixels[i]) > 64 || Blue(pixels[i]) > 64; };
  size_t first = pixels.size();
  uint32_t lit_total = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    if (lit(i)) {
      ++lit_total;
      if (first == pixels.size()) first = i;
    }
  *lit_count = lit_total;
  if (!lit_total) return 0.0;
  std::vector<size_t> stack{first};
  seen[first] = 1;
  uint32_t reached = 0;
  while (!stack.empty()) {
    size_t i = stack.back();
    stack.pop_back();
    ++reached;
    int x = int(i % kSize), y = int(i / kSize);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= int(kSize) || ny >= int(kSize)) continue;
        size_t n = size_t(ny) * kSize + nx;
        if (!seen[n] && lit(n)) {
          seen[n] = 1;
          stack.push_back(n);
        }
      }
  }
  return double(reached) / lit_total;
}

TEST_F(StageDrawTest, SpritesAndARibbonOfAStageAreDrawn) {
  emb_stage *stage = nullptr;
  ASSERT_NO_FATAL_FAILURE(PrepareFountainDraw(stage));
  uint32_t sprites = orzo_LayerInstanceCount(resources_.instance_layer);
  ASSERT_GT(sprites, 0u);
  MakeRibbonBuffers();
  Immediate(ORZO_QUEUE_TRANSFER, [&](orzo_command_list &list) {
    orzo_UploadInstanceLayerData(&list, resources_.instance_layer);
    orzo_emb_TransferRibbonDataTask(&list, &draw_);
  });
  Immediate(ORZO_QUEUE_COMPUTE, [&](orzo_command_list &list) { orzo_emb_ComputeRibbonsTask(&list, &draw_); });

  OffscreenImage target(device_, kSize, kSize);
  const float clear[4] = {0, 0, 0, 1};
  // The ribbon alone: one connected strip.
  auto ribbon = target.Render(
      context_, [&](orzo_command_list &list) { orzo_emb_DrawRibbonsTask(&list, &draw_); }, clear);
  ASSERT_EQ(ribbon.size(), size_t(kSize) * kSize);
  uint32_t ribbon_lit = 0;
  double share = ConnectedShare(ribbon, &ribbon_lit);
  EXPECT_GT(ribbon_lit, 20u) << "the strip covers pixels";
  EXPECT_GT(share, 0.9) << "one connected strip";

  // Sprites and ribbon together; kept as a PNG for a person to look at.
  auto frame = target.Render(
      context_,
      [&](orzo_command_list &list) {
        orzo_emb_DrawInstanceLayer(&list, &resources_);
        orzo_emb_DrawRibbonsTask(&list, &draw_);
      },
      clear);
  ASSERT_EQ(frame.size(), size_t(kSize) * kSize);
  stbi_write_png(EMB_TEST_OUTPUT_DIR "/upload_stage_frame.png", kSize, kSize, 4, frame.data(), kSize * 4);

  // Lit pixels where every sprite projects: the quad lies on its image
  // handle, so within the sprite's size (a few pixels) of the point.
  const emb_sprite_instance *instances = emb_GetInstanceBuffer(stage);
  auto lit = [&](int x, int y) {
    uint32_t p = frame[size_t(y) * kSize + size_t(x)];
    return Red(p) > 64 || Green(p) > 64 || Blue(p) > 64;
  };
  uint32_t checked = 0;
  for (uint32_t i = 0; i < sprites; ++i) {
    float x, y;
    if (!Project(instances[i].position, &x, &y) || x < 4 || y < 4 || x >= kSize - 4 || y >= kSize - 4) continue;
    bool near = false;
    for (int dy = -3; dy <= 3 && !near; ++dy)
      for (int dx = -3; dx <= 3 && !near; ++dx) near = lit(int(x) + dx, int(y) + dy);
    EXPECT_TRUE(near) << "sprite " << i << " at " << x << "," << y;
    ++checked;
  }
  // Away from every sprite and the ribbon nothing is lit.
  uint32_t stray = 0;
  for (uint32_t py = 0; py < kSize; ++py)
    for (uint32_t px = 0; px < kSize; ++px) {
      if (!lit(int(px), int(py)) || Red(ribbon[py * kSize + px]) > 64) continue;
      bool near = false;
      for (uint32_t i = 0; i < sprites && !near; ++i) {
        float x, y;
        if (Project(instances[i].position, &x, &y)) near = std::fabs(x - px) < 6 && std::fabs(y - py) < 6;
      }
      stray += !near;
    }
  EXPECT_EQ(stray, 0u);
  EXPECT_GT(checked, 0u);
}

// Mean colour of the lit pixels at the two ends of a strip: the first and
// last eighth of the lit pixels along the axis the strip spans most.
struct StripEnds {
  double first[3], last[3];
  uint32_t lit;
};

StripEnds EndsOf(const std::vector<uint32_t> &pixels) {
  auto lit = [&](uint32_t p) { return Red(p) > 40 || Green(p) > 40 || Blue(p) > 40; };
  int min_x = kSize, max_x = -1, min_y = kSize, max_y = -1;
  StripEnds ends{};
  for (uint32_t i = 0; i < pixels.size(); ++i) {
    if (!lit(pixels[i])) continue;
    int x = int(i % kSize), y = int(i / kSize);
    min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    ++ends.lit;
  }
  if (!ends.lit) return ends;
  const bool along_x = max_x - min_x >= max_y - min_y;
  const int low = along_x ? min_x : min_y, span = std::max(along_x ? max_x - min_x : max_y - min_y, 1);
  uint32_t counts[2] = {};
  for (uint32_t i = 0; i < pixels.size(); ++i) {
    if (!lit(pixels[i])) continue;
    const double t = double((along_x ? int(i % kSize) : int(i / kSize)) - low) / span;
    double *sum = t < 0.125 ? ends.first : t > 0.875 ? ends.last : nullptr;
    if (!sum) continue;
    ++counts[sum == ends.last];
    sum[0] += Red(pixels[i]), sum[1] += Green(pixels[i]), sum[2] += Blue(pixels[i]);
  }
  for (int c = 0; c < 3; ++c) {
    ends.first[c] /= std::max(counts[0], 1u);
    ends.last[c] /= std::max(counts[1], 1u);
  }
  return ends;
}

// A ribbon whose colour ramp runs from red to blue is red at one end of
// its strip and blue at the other; without a ramp texture it stays white.
TEST_F(StageDrawTest, ARibbonTakesItsColourRampAlongItsLength) {
  emb_stage *stage = nullptr;
  ASSERT_NO_FATAL_FAILURE(PrepareFountainDraw(stage, [&](emb_effect_descriptor *r) {
    // Every graph of the set, as the editor makes it, so that the file
    // form keeps the colour graphs.
    ASSERT_TRUE(emb__init_ribbon_graphs(r, true));
    const uint32_t set = r->core.graph_set_index;
    SetGraph(set, embRibbonGraph_overtime_red, {{0.0f, 1.0f}, {1.0f, 0.0f}});
    Constant(set, embRibbonGraph_overtime_green, 0.0f);
    SetGraph(set, embRibbonGraph_overtime_blue, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    Constant(set, embRibbonGraph_overtime_blendfactor, 1.0f);
    Constant(set, embRibbonGraph_overtime_heat_response, 1.0f);
  }));

  StripEnds white = EndsOf(DrawRibbonsOnly());
  ASSERT_GT(white.lit, 20u);
  for (int c = 0; c < 3; ++c) EXPECT_GT(white.first[c], 100.0) << "no ramp bound: white, channel " << c;

  ASSERT_NO_FATAL_FAILURE(MakeRampTexture());
  std::vector<uint32_t> pixels = DrawRibbonsOnly();
  stbi_write_png(EMB_TEST_OUTPUT_DIR "/upload_ribbon_ramp.png", kSize, kSize, 4, pixels.data(), kSize * 4);
  StripEnds ends = EndsOf(pixels);
  ASSERT_GT(ends.lit, 20u);
  const double *red = ends.first[0] > ends.first[2] ? ends.first : ends.last;
  const double *blue = red == ends.first ? ends.last : ends.first;
  EXPECT_GT(red[0], 3 * red[2] + 20) << "one end takes the ramp's first colour";
  EXPECT_GT(blue[2], 3 * blue[0] + 20) << "the other end takes its last colour";
  EXPECT_LT(red[1] + blue[1], 20.0) << "no green anywhere on the ramp";
}

// A ribbon with an image samples it along the strip: a 16 x 16 image whose
// left half is green and right half red gives a strip green at one end and
// red at the other (the soft edge of an unimaged strip is gone too).
TEST_F(StageDrawTest, AnImagedRibbonSamplesItsImageAlongTheStrip) {
  std::vector<uint32_t> texels(16 * 16);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = (i % 16) < 8 ? 0xFF00FF00u : 0xFF0000FFu;
  orzo_image_info info = orzo_CreateImageInfo(16, 16);
  info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST;
  orzo_handle halves = orzo_CreateImageWithPixels(device_, texels.data(), texels.size() * 4, &info);
  ASSERT_NE(orzo_GetImage(halves), nullptr);
  const int32_t index = orzo_AcquireSampledImageIndex(device_, orzo_GetImage(halves), ORZO_BINDLESS_IMAGES);
  ASSERT_GE(index, 0);

  // The emitter's image: one still frame whose shape record is the first.
  emb_image_data image{};
  emb_effect_descriptor *trail = nullptr;
  ImageTheTrail(&image, &trail);
  emb_stage *stage = nullptr;
  ASSERT_NO_FATAL_FAILURE(PrepareFountainDraw(stage));
  emb_gpu_shape shape{};
  const float area[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  std::memcpy(shape.host_area, area, sizeof area);
  std::memcpy(shape.host_area + 16, &index, 4);
  shape.frame_width = shape.frame_height = shape.frame_count = 1.0f;
  ASSERT_EQ(orzo_emb_UploadBuffer(context_, &resources_.image_data_buffer, &resources_.image_data_index,
                                  uint32_t(sizeof shape), &shape, sizeof shape, "image data"),
            1);

  std::vector<uint32_t> pixels = DrawRibbonsOnly();
  stbi_write_png(EMB_TEST_OUTPUT_DIR "/upload_ribbon_image.png", kSize, kSize, 4, pixels.data(), kSize * 4);
  if (trail) trail->shape = nullptr;
  orzo_FreeImage(halves);
  StripEnds ends = EndsOf(pixels);
  ASSERT_GT(ends.lit, 20u);
  const double *green = ends.first[1] > ends.first[0] ? ends.first : ends.last;
  const double *red = green == ends.first ? ends.last : ends.first;
  EXPECT_GT(green[1], 3 * green[0] + 20) << "one end samples the image's left half";
  EXPECT_GT(red[0], 3 * red[1] + 20) << "the other end its right half";
}

// A shape record of the other kind (a layered record, whose bytes 16 to 23
// hold a packed rectangle, read as the runtime's) names an image index far
// past the image binding: the strip is drawn without an image, white as an
// unimaged strip, and nothing is read outside the binding.
TEST_F(StageDrawTest, AShapeRecordOfTheOtherKindDrawsTheStripWithoutAnImage) {
  emb_image_data image{};
  emb_effect_descriptor *trail = nullptr;
  ImageTheTrail(&image, &trail);
  emb_stage *stage = nullptr;
  ASSERT_NO_FATAL_FAILURE(PrepareFountainDraw(stage));
  ASSERT_GT(orzo_GetBindlessBindingSize(device_, ORZO_BINDLESS_IMAGES), 0u);
  EXPECT_EQ(orzo_GetBindlessBindingSize(device_, ORZO_BINDLESS_BINDING_COUNT), 0u);
  emb_gpu_shape shape{};
  const float area[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  std::memcpy(shape.host_area, area, sizeof area);
  const uint64_t packed = 0x3F8000003F800000ull;  // a rectangle's words, not an index
  std::memcpy(shape.host_area + 16, &packed, 8);
  shape.host_value = (3u << 16) | 0u;
  shape.frame_width = shape.frame_height = shape.frame_count = 1.0f;
  ASSERT_EQ(orzo_emb_UploadBuffer(context_, &resources_.image_data_buffer, &resources_.image_data_index,
                                  uint32_t(sizeof shape), &shape, sizeof shape, "image data"),
            1);
  std::vector<uint32_t> pixels = DrawRibbonsOnly();
  if (trail) trail->shape = nullptr;
  StripEnds ends = EndsOf(pixels);
  ASSERT_GT(ends.lit, 20u) << "the strip is still drawn";
  for (int c = 0; c < 3; ++c) EXPECT_GT(ends.first[c], 100.0) << "untinted, channel " << c;
}

// With the global lookup data bound, the strip's intensity follows the
// emitter's intensity over its length: from full at one end to none at the
// other. Unbound, the strip is evenly lit.
TEST_F(StageDrawTest, ARibbonFadesByItsIntensityOverLength) {
  emb_stage *stage = nullptr;
  ASSERT_NO_FATAL_FAILURE(PrepareFountainDraw(stage, [&](emb_effect_descriptor *r) {
    ASSERT_TRUE(emb__init_ribbon_graphs(r, true));
    SetGraph(r->core.graph_set_index, embRibbonGraph_overlength_intensity, {{0.0f, 1.0f}, {1.0f, 0.0f}});
  }));
  StripEnds even = EndsOf(DrawRibbonsOnly());
  ASSERT_GT(even.lit, 20u);
  EXPECT_GT(even.first[0], 100.0);
  EXPECT_GT(even.last[0], 100.0);

  orzo_emb_lookup_buffers lookups{};
  ASSERT_EQ(orzo_emb_CreateLookupBuffers(context_, &lookups), 1);
  const uint32_t f = orzo_CurrentFrameInFlight(context_) & 1;
  ASSERT_GT(emb_GetGlobalLookupDataSize(), 0u);
  ASSERT_EQ(orzo_emb_UploadBuffer(context_, &lookups.buffers[f], &lookups.indexes[f], 48, emb_GetGlobalLookupData(),
                                  size_t(emb_GetGlobalLookupDataSize()), "lookup data"),
            1);
  draw_.lookups = &lookups;
  std::vector<uint32_t> pixels = DrawRibbonsOnly();
  draw_.lookups = nullptr;
  orzo_emb_FreeLookupBuffers(context_, &lookups);
  stbi_write_png(EMB_TEST_OUTPUT_DIR "/upload_ribbon_fade.png", kSize, kSize, 4, pixels.data(), kSize * 4);
  StripEnds ends = EndsOf(pixels);
  ASSERT_GT(ends.lit, 10u);
  const double bright = std::max(ends.first[0], ends.last[0]), dim = std::min(ends.first[0], ends.last[0]);
  EXPECT_GT(bright, 100.0) << "full intensity at the start";
  EXPECT_LT(dim, bright * 0.5) << "fading out towards the end";
}

// The three ribbon passes in a headless frame graph: the graph places the
// five ribbon buffers as transients sized by their callbacks, the compute
// reads and writes them through storage indexes of the slices, and the
// draw pass writes the target the caller gave.
TEST_F(StageDrawTest, RibbonPassesOfAFrameGraphDrawTheRibbonIntoTheTarget) {
  emb_stage *stage = nullptr;
  ASSERT_NO_FATAL_FAILURE(PrepareFountainDraw(stage));

  OffscreenImage target(device_, kSize, kSize);
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "ribbons", nullptr), 1);
  orzo_resource_node *image = orzo_ImportImageResource("target", target.image(), nullptr);
  ASSERT_NE(image, nullptr);
  orzo_SetResourceClearColor(image, 0, 0, 0, 1);
  orzo_FlagResourceEssential(image);
  EXPECT_NE(orzo_emb_AddRibbonPasses(&draw_, image), nullptr);
  orzo_frame_graph *graph = orzo_EndFrameGraph();
  ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
  ASSERT_EQ(orzo_FlushFrameGraph(graph), 0);
  std::vector<uint32_t> pixels(size_t(kSize) * kSize);
  ASSERT_EQ(orzo_CopyImageToData(device_, target.image(), pixels.data()), 1);
  stbi_write_png(EMB_TEST_OUTPUT_DIR "/upload_ribbon_passes.png", kSize, kSize, 4, pixels.data(), kSize * 4);
  uint32_t lit = 0;
  double share = ConnectedShare(pixels, &lit);
  EXPECT_GT(lit, 20u) << "the strip covers pixels";
  EXPECT_GT(share, 0.9) << "one connected strip";
  // The graph's buffers are not kept past the frame.
  draw_.ribbon_buffers = {};
}

// Young sprites are drawn red and old ones blue, each in the colour its
// ramp holds at its life fraction; without the ramp texture the same sprites
// are untinted (red and blue alike), so the colour is the ramp's.
TEST_F(StageDrawTest, SpritesTakeTheirColourFromTheRampOverTheirLife) {
  emb_stage *stage = nullptr;
  ASSERT_NO_FATAL_FAILURE(RunRedToBlue(stage));
  ASSERT_EQ(orzo_emb_UpdateLibraryGPUData(context_, &resources_, loaded_), 1);
  ASSERT_EQ(orzo_emb_UpdateImageGPUData(context_, &resources_, loaded_), 1);
  EXPECT_EQ(orzo_emb_ColorRampPushWord(&resources_), 0u) << "no ramp texture yet";
  ASSERT_NO_FATAL_FAILURE(MakeRampTexture());
  EXPECT_EQ(orzo_emb_ColorRampPushWord(&resources_), resources_.color_ramp_index + 1);
  orzo_CameraPosition(&resources_.camera, orzo_Vec3Set(0.0f, 0.0f, 4.0f));
  orzo_CameraSetPitch(&resources_.camera, 0.0f);
  orzo_CameraUpdateFront(&resources_.camera);
  orzo_emb_UpdateUniform(&resources_, kSize, kSize);
  orzo_emb_PrepareDrawData(&draw_);
  ASSERT_EQ(orzo_emb_AddStage(&draw_, stage), 1);
  orzo_SetLayerViewport(resources_.instance_layer, 0, 0, kSize, kSize, kSize, kSize);
  const uint32_t sprites = orzo_LayerInstanceCount(resources_.instance_layer);
  ASSERT_GT(sprites, 20u);
  Immediate(ORZO_QUEUE_TRANSFER,
            [&](orzo_command_list &list) { orzo_UploadInstanceLayerData(&list, resources_.instance_layer); });

  OffscreenImage target(device_, kSize, kSize);
  const float clear[4] = {0, 0, 0, 1};
  auto draw = [&] {
    return target.Render(
        context_, [&](orzo_command_list &list) { orzo_emb_DrawInstanceLayer(&list, &resources_); }, clear);
  };
  const std::vector<uint32_t> tinted = draw();
  ASSERT_EQ(tinted.size(), size_t(kSize) * kSize);
  stbi_write_png(EMB_TEST_OUTPUT_DIR "/upload_ramp_colours.png", kSize, kSize, 4, tinted.data(), kSize * 4);
  const uint32_t ramp_index = resources_.color_ramp_index;
  resources_.color_ramp_index = ORZO_EMB_NO_COLOR_RAMPS;
  const std::vector<uint32_t> plain = draw();
  resources_.color_ramp_index = ramp_index;
  ASSERT_EQ(plain.size(), tinted.size());

  // Each sprite's centre pixel, unless a sprite of another age class lies
  // close enough to cover it.
  const emb_sprite_instance *instances = emb_GetInstanceBuffer(stage);
  auto life = [&](uint32_t i) { return float((instances[i].color >> 16) & 0xFF) / 255.0f; };
  auto age_class = [&](uint32_t i) { return life(i) < 0.2f ? 0 : life(i) > 0.8f ? 2 : 1; };
  uint32_t young = 0, old = 0;
  for (uint32_t i = 0; i < sprites; ++i) {
    float x, y;
    if (age_class(i) == 1 || !Project(instances[i].position, &x, &y)) continue;
    if (x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2) continue;
    bool covered = false;
    for (uint32_t j = 0; j < sprites && !covered; ++j) {
      float ox, oy;
      if (j == i || age_class(j) == age_class(i) || !Project(instances[j].position, &ox, &oy)) continue;
      covered = std::fabs(ox - x) < 6 && std::fabs(oy - y) < 6;
    }
    if (covered) continue;
    const uint32_t p = tinted[size_t(y) * kSize + size_t(x)];
    const uint32_t q = plain[size_t(y) * kSize + size_t(x)];
    if (age_class(i) == 0) {
      EXPECT_GT(Red(p), 100) << "young sprite " << i << " (life " << life(i) << ")";
      EXPECT_LT(Blue(p) + 40, Red(p)) << "young sprite " << i << " (life " << life(i) << ")";
      ++young;
    } else {
      EXPECT_GT(Blue(p), 100) << "old sprite " << i << " (life " << life(i) << ")";
      EXPECT_LT(Red(p) + 40, Blue(p)) << "old sprite " << i << " (life " << life(i) << ")";
      ++old;
    }
    EXPECT_LT(std::abs(int(Red(q)) - int(Blue(q))), 16) << "untinted sprite " << i;
    EXPECT_EQ(Green(p), 0) << "the ramp has no green";
  }
  EXPECT_GT(young, 0u);
  EXPECT_GT(old, 0u);
}

}  // namespace
