// The user-interface renderer's CPU cost for one frame of about 10k toolkit
// vertices: texture requests, the upload of the draw lists into this frame's
// buffers and the recording of their commands into a render pass (one
// immediate command buffer on the machine's driver, lavapipe here; the
// submit and wait are outside the timing).
#include <benchmark/benchmark.h>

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
#include "ui/imgui_renderer.h"

namespace {

// Measures the processor time of one interface frame, from building its windows to recording their
// draws into a pass on an offscreen image. Device, context, shaders, renderer and target are
// created once and shared by the iterations; each iteration builds the ImGui frame, hands its
// textures and draw lists to the renderer, then records into a new immediate command buffer.
// Ending that buffer happens with the timer paused. Shader modules are loaded from .spv files read
// whole.
orzo_handle Module(orzo_device *device, const char *file, uint32_t type) {
  std::ifstream in(std::string(EMB_SHADER_DIR) + "/" + file + ".spv", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened also leaves the vector empty, so a missing shader yields a
  // zero-initialised handle instead of a module made from no bytes.
  if (bytes.empty()) return {};
  return orzo_CreateShaderFromSPV(device, file, bytes.data(), uint32_t(bytes.size()), type);
}

void BM_ImguiFrameOfTenThousandVertices(benchmark::State &state) {
  orzo_device_builder *builder = orzo_BeginVulkanDevice(0);
  if (!builder) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  orzo_DeviceBuilderSetLogPath(builder, nullptr);
  orzo_device *device = orzo_EndDeviceBuilder(builder);
  orzo_context_create_info info;
  orzo_CreateContextInfo(&info);
  orzo_context *context = device ? orzo_CreateHeadlessContext(device, &info) : nullptr;
  orzo_handle vs = Module(device, "imgui.vert", ORZO_SHADER_VERTEX);
  orzo_handle fs = Module(device, "imgui.frag", ORZO_SHADER_FRAGMENT);
  orzo_imgui ui{};
  if (!context || !orzo_imgui_Initialise(context, &ui, vs, fs, nullptr)) {
    state.SkipWithError("renderer not created");
    return;
  }
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1280, 800);
  // With no ini file, window state saved by an earlier run can't change the measured layout.
  io.IniFilename = nullptr;
  // No platform backend feeds ImGui here, so display size and time step are set by hand; a fixed
  // step keeps frames alike.
  io.DeltaTime = 1.0f / 60;
  orzo_image_info image_info = orzo_CreateImageInfo(1280, 800);
  image_info.flags = ORZO_IMAGE_COLOR_ATTACHMENT;
  orzo_handle target = orzo_CreateImage(device, &image_info);
  orzo_image *image = orzo_GetImage(target);
  int vertices = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 800));
    ImGui::Begin("Stats", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int i = 0; i < 60; ++i) ImGui::Text("Emitter %d: %d particles, %.2f ms", i, i * 37, i * 0.013);
    // Graph bars: four vertices each.
    ImDrawList *bars = ImGui::GetWindowDrawList();
    for (int i = 0; i < 1130; ++i) {
      // Integer division makes rows of 80 bars: i = 1129 falls in column 9, row 14, at x = 490, y
      // = 300. The 1130 bars add 4520 vertices; those of zero height (i % 17 == 0) still add four
      // each.
      float x = 400.0f + float(i % 80) * 10.0f, y = 20.0f + float(i / 80) * 20.0f;
      bars->AddRectFilled(ImVec2(x, y), ImVec2(x + 8, y + float(i % 17)), IM_COL32(80, 160, 255, 255));
    }
    ImGui::End();
    ImGui::Render();
    // Valid only after Render(), which finalises the draw data.
    vertices = ImGui::GetDrawData()->TotalVtxCount;
    orzo_imgui_UpdateTextures(&ui);
    orzo_imgui_UploadDrawData(&ui);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device, ORZO_QUEUE_GRAPHICS);
    orzo_command_list list{};
    orzo_imm_CommandList(slot, &list);
    list.context = context;
    // These formats and the sample count must agree with the rendering description below, since
    // both describe the same pass.
    list.render_state.colour_attachment_count = 1;
    list.render_state.colour_formats[0] = image->info.format;
    list.render_state.sample_count = 1;
    orzo_cmd_TransitionImage(&list, image, ORZO_LAYOUT_COLOR_ATTACHMENT, 0, 1, 0, 1);
    orzo_rendering_description d{};
    d.colour_count = 1;
    d.colour_formats[0] = image->info.format;
    d.colour[0].image = image->backend;
    d.colour[0].view = image->default_view->view;
    d.colour[0].mip_levels = 1;
    d.colour[0].load_op = VK_ATTACHMENT_LOAD_OP_CLEAR;
    d.colour[0].store_op = VK_ATTACHMENT_STORE_OP_STORE;
    d.width = 1280;
    d.height = 800;
    // Computed from the description, so the fields above have to be filled in first.
    d.render_pass_key = orzo__rendering_description_key(&d);
    auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(device, ORZO_SLOT_BEGIN_RENDERING);
    auto end = orzo__device_op<orzo_vk_end_rendering_fn>(device, ORZO_SLOT_END_RENDERING);
    // Draws and the matching end are recorded only if the pass began; the command buffer is ended
    // either way.
    if (begin(&list, &d) == 1) {
      orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_GRAPHICS, device->bindless->standard_layout,
                                  &device->bindless->global_set, 1, 0);
      orzo_imgui_RecordMainViewport(&list, &ui);
      end(&list);
    }
    state.PauseTiming();
    orzo_imm_EndCommandBuffer(slot);
    orzo_UpdateDevice(device);
    state.ResumeTiming();
  }
  state.counters["vertices"] = vertices;
  // The device goes last because everything released before it was created from it.
  orzo_FreeImageNow(target);
  orzo_imgui_Destroy(&ui);
  orzo_FreeShader(vs);
  orzo_FreeShader(fs);
  orzo_DestroyContext(context);
  orzo_DestroyDevice(device);
}
BENCHMARK(BM_ImguiFrameOfTenThousandVertices)->Unit(benchmark::kMicrosecond);

}  // namespace
