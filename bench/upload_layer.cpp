// The upload layer's CPU cost per frame for 100k and 1M sprites: the frame
// set-up (orzo_emb_PrepareDrawData) and the append of the sprites into the
// instance layer as orzo_emb_AddStage does it, reported in ns per sprite;
// and, for the record, the GPU frame time of the same sprites drawn into a
// 512 x 512 image on the machine's driver (lavapipe here: a CPU renderer, so
// that figure is not a target).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "images/images_internal.h"
#include "orzo.h"
#include "pipelines/pipelines_internal.h"

namespace {

// Loads SPIR-V shaders into one headless Vulkan set-up, created on first use and shared by both
// benchmarks, and feeds it synthetic sprites. Both prepare the draw data and then gather the
// sprites into the instance layer in each iteration. The first benchmark ends there and measures
// CPU work only, while the second goes on to record the upload and the draw into an image. Each
// reports a skip when the set-up did not become ready.
orzo_handle Module(orzo_device *device, const char *file, uint32_t type) {
  std::ifstream in(std::string(EMB_SHADER_DIR) + "/" + file + ".spv", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as no bytes and gives the empty handle, which the
  // destructor of Setup passes over.
  if (bytes.empty()) return {};
  return orzo_CreateShaderFromSPV(device, file, bytes.data(), uint32_t(bytes.size()), type);
}

struct Setup {
  orzo_device *device = nullptr;
  orzo_context *context = nullptr;
  orzo_handle shaders[5]{};
  orzo_emb_render_resources resources{};
  orzo_emb_draw_data draw{};
  // Set once the context and the render resources exist; the benchmarks test it before they touch
  // either.
  bool ready = false;

  Setup() {
    emb_InitialiseMemory(64u << 20, nullptr);
    orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
    if (!builder) return;
    orzo_DeviceBuilderSetLogPath(builder, nullptr);
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 256ull << 20);
    device = orzo_EndDeviceBuilder(builder);
    if (!device) return;
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    info.context_memory_size = 8u << 20;
    context = orzo_CreateHeadlessContext(device, &info);
    const char *files[5] = {"sprite.vert", "sprite.frag", "ribbon.vert", "ribbon.frag", "ribbon.comp"};
    const uint32_t types[5] = {ORZO_SHADER_VERTEX, ORZO_SHADER_FRAGMENT, ORZO_SHADER_VERTEX, ORZO_SHADER_FRAGMENT,
                               ORZO_SHADER_COMPUTE};
    for (int i = 0; i < 5; ++i) shaders[i] = Module(device, files[i], types[i]);
    // The && keeps orzo_emb_CreateRenderResources from being called with a null context.
    ready = context && orzo_emb_CreateRenderResources(context, &resources, shaders[0], shaders[1], shaders[2],
                                                      shaders[3], shaders[4]);
    orzo_emb_InitDrawData(context, &draw, &resources, nullptr);
    orzo_emb_UpdateUniform(&resources, 512, 512);
    orzo_SetLayerViewport(resources.instance_layer, 0, 0, 512, 512, 512, 512);
  }
  // Tears down against the order of creation: draw data and resources first, then the shaders, the
  // context, and last the device they were all made from.
  ~Setup() {
    if (!device) return;
    orzo_emb_FreeDrawData(&draw);
    orzo_emb_FreeRenderResources(&resources);
    for (orzo_handle h : shaders)
      if (!orzo_IsEmptyHandle(h)) orzo_FreeShader(h);
    if (context) orzo_DestroyContext(context);
    orzo_DestroyDevice(device);
    emb_EndEmberloom();
  }
};

// The static is built by the first call, ahead of the timed loops, so device creation never counts
// in a result and happens once per program.
Setup &Shared() {
  static Setup setup;
  return setup;
}

// Sprites spread over the camera's view.
std::vector<emb_sprite_instance> Sprites(uint32_t count) {
  std::vector<emb_sprite_instance> out(count);
  for (uint32_t i = 0; i < count; ++i) {
    emb_sprite_instance &s = out[i];
    // Clears the fields that are not set below, so the sprites are the same in every run.
    std::memset(&s, 0, sizeof s);
    // The three moduli give x from -2 to 2, y from 0 to 3 and z from -1 to 1. As 101, 37 and 53
    // are distinct primes, a position comes back only after 101 * 37 * 53 = 198061 sprites: 100000
    // sprites all differ, a million repeat the pattern about five times.
    s.position[0] = float(i % 101) / 25.0f - 2.0f;
    s.position[1] = float(i % 37) / 12.0f;
    s.position[2] = float(i % 53) / 26.0f - 1.0f;
    s.orientation[3] = 32767;
    // The shift binds tighter than the or, so both 16-bit halves hold 20.
    s.size = 20u | 20u << 16;
    s.color_step = 255;
    s.color = 255;
    s.link = 0x0FFFFFFFu;
  }
  return out;
}

// Splits the sprites into equal runs: 100000 make four of 25000, and layer 2 starts at sprite
// 50000. The division drops a remainder, so counts should be multiples of 4 for every sprite to be
// drawn.
void Gather(orzo_emb_render_resources &r, const std::vector<emb_sprite_instance> &sprites) {
  // Four draw layers, as a stage's output holds them.
  uint32_t quarter = uint32_t(sprites.size() / 4);
  for (uint32_t l = 0; l < 4; ++l) {
    orzo_StartInstanceDrawing(r.instance_layer, r.sprite_pipeline);
    orzo_DrawInstanceBuffer(r.instance_layer, sprites.data() + l * quarter, quarter);
  }
  orzo_StartInstanceDrawing(r.instance_layer, r.sprite_pipeline);
}

void BM_UploadLayerGatherSprites(benchmark::State &state) {
  Setup &s = Shared();
  if (!s.ready) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  std::vector<emb_sprite_instance> sprites = Sprites(uint32_t(state.range(0)));
  for (auto _ : state) {
    orzo_emb_PrepareDrawData(&s.draw);
    Gather(s.resources, sprites);
    // Reading the count back gives the loop a result the compiler must keep.
    benchmark::DoNotOptimize(orzo_LayerInstanceCount(s.resources.instance_layer));
  }
  state.counters["ns_per_sprite"] = benchmark::Counter(double(state.iterations()) * double(sprites.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UploadLayerGatherSprites)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One whole frame on the device: gather, upload, draw, wait.
void BM_UploadLayerFrameOnDevice(benchmark::State &state) {
  Setup &s = Shared();
  if (!s.ready) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  std::vector<emb_sprite_instance> sprites = Sprites(uint32_t(state.range(0)));
  // The image is made once, outside the timed loop, and reused as the target of each frame.
  orzo_image_info info = orzo_CreateImageInfo(512, 512);
  info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC;
  orzo_handle handle = orzo_CreateImage(s.device, &info);
  orzo_image *image = orzo_GetImage(handle);
  for (auto _ : state) {
    orzo_emb_PrepareDrawData(&s.draw);
    Gather(s.resources, sprites);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(s.device, ORZO_QUEUE_GRAPHICS);
    orzo_command_list list{};
    orzo_imm_CommandList(slot, &list);
    // No frame graph pass runs here, so the context and the attachment state of the list are
    // filled in by hand. Format and count must agree with the rendering description below.
    list.context = s.context;
    list.render_state.colour_attachment_count = 1;
    list.render_state.colour_formats[0] = image->info.format;
    list.render_state.sample_count = 1;
    // Upload and layout transition are recorded before rendering begins, since Vulkan does not
    // allow copy commands inside a rendering scope and the image must be in its attachment layout
    // by then.
    orzo_UploadInstanceLayerData(&list, s.resources.instance_layer);
    orzo_cmd_TransitionImage(&list, image, ORZO_LAYOUT_COLOR_ATTACHMENT, 0, 1, 0, 1);
    orzo_rendering_description d{};
    d.colour_count = 1;
    d.colour_formats[0] = image->info.format;
    d.colour[0].image = image->backend;
    d.colour[0].view = image->default_view->view;
    d.colour[0].mip_levels = 1;
    // Each frame starts from a cleared image, so nothing drawn by the previous iteration is
    // carried over.
    d.colour[0].load_op = VK_ATTACHMENT_LOAD_OP_CLEAR;
    d.colour[0].store_op = VK_ATTACHMENT_STORE_OP_STORE;
    d.width = d.height = 512;
    // Computed last, because the key is derived from the description and the fields above must
    // already be set.
    d.render_pass_key = orzo__rendering_description_key(&d);
    auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(s.device, ORZO_SLOT_BEGIN_RENDERING);
    auto end = orzo__device_op<orzo_vk_end_rendering_fn>(s.device, ORZO_SLOT_END_RENDERING);
    // Only a result of 1 opens the rendering scope; otherwise the bind, the draw and the matching
    // end are all left out, but the command buffer is still ended.
    if (begin(&list, &d) == 1) {
      orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_GRAPHICS, s.device->bindless->standard_layout,
                                  &s.device->bindless->global_set, 1, 0);
      orzo_emb_DrawInstanceLayer(&list, &s.resources);
      end(&list);
    }
    orzo_imm_EndCommandBuffer(slot);
  }
  orzo_FreeImageNow(handle);
  state.counters["sprites"] = double(sprites.size());
}
// A fixed count of five frames keeps the library from searching for an iteration count of its own.
BENCHMARK(BM_UploadLayerFrameOnDevice)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
