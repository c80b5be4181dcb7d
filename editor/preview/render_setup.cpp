// The editor's render set-up: the particle draw state, the editor's shaders
// from the resource package, its pipeline templates, the repeat sampler and
// the checker image, the compute objects, the preview stage with its GPU
// particle pool.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/editor.h"
#include "app/resource_package.h"
#include "core/cameras.h"
#include "preview/preview_internal.h"

namespace emb_editor {

const char *const kEditorShaderFiles[12] = {
    "emb_anim_billboard_vert.spv", "emb_imgui_frag.spv",   "ground_grid.spv",
    "ground_grid_vert.spv",        "fullscreen.spv",       "tonemap.spv",
    "composite_bloom_frag.spv",    "widget_vert.spv",      "widget_frag.spv",
    "widget_mesh_vert.spv",        "widget_line_vert.spv", "widget_line_frag.spv",
};

namespace {

enum EditorShader : uint32_t {
  kBillboardVert,
  kImguiFrag,
  kGridFrag,
  kGridVert,
  kFullscreen,
  kTonemapFrag,
  kCompositeFrag,
  kWidgetVert,
  kWidgetFrag,
  kWidgetMeshVert,
  kWidgetLineVert,
  kWidgetLineFrag,
};
const uint32_t kEditorShaderStages[12] = {0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1};

const char *const kParticleShaderFiles[5] = {"emb_vertex.spv", "emb_frag.spv", "emb_ribbon_vert.spv",
                                             "emb_ribbon_frag.spv", "emb_ribbon_comp.spv"};
const uint32_t kParticleShaderStages[5] = {0, 1, 0, 1, 2};

// The GPU particle shader's compute comes last (CreateGpuParticleCompute).
const char *const kComputeFiles[3] = {"compute.comp.spv", "downsample_comp.spv", "upsample_comp.spv"};
const char *const kComputeNames[3] = {"Image Processor", "Downsampler Compute", "Upsampler Compute"};

// Vulkan formats of the vertex layouts.
enum : uint32_t {
  kR8G8B8A8Unorm = 37,
  kR8G8B8A8Snorm = 38,
  kR16G16Sint = 82,
  kR16G16B16A16Unorm = 91,
  kR16G16B16A16Snorm = 92,
  kR32Uint = 98,
  kR32Sfloat = 100,
  kR32G32Sfloat = 103,
  kR32G32B32Sfloat = 106,
  kR32G32B32A32Sfloat = 109,
};

orzo_pipeline_template *no_input_template(orzo_device *device, const char *name, orzo_handle vs, orzo_handle fs) {
  orzo_pipeline_template *t = orzo_CreatePipelineTemplate(device, name);
  if (!t) return nullptr;
  orzo_SetPipelineShaders(t, vs, fs);
  orzo_SetPipelineDisableVertexInput(t);
  return t;
}

void create_templates(PreviewRenderer &p, orzo_device *device) {
  orzo_handle *s = p.shaders;
  // The particle billboards of the editor (48-byte sprite instances).
  if ((p.emb_pipeline = orzo_CreatePipelineTemplate(device, "emb pipeline"))) {
    orzo_pipeline_template *t = p.emb_pipeline;
    orzo_AddVertexInputBindingDescription(t, 0, 48, 1);
    const uint32_t formats[8] = {kR32G32B32A32Sfloat, kR16G16B16A16Snorm, kR16G16Sint, kR8G8B8A8Snorm,
                                 kR16G16Sint,         kR8G8B8A8Unorm,     kR32Uint,    kR32Uint};
    const uint32_t offsets[8] = {0, 16, 24, 28, 32, 36, 40, 44};
    for (uint32_t i = 0; i < 8; ++i) orzo_AddVertexAttribute(t, 0, i, formats[i], offsets[i]);
    orzo_SetPipelineShaders(t, s[kBillboardVert], p.particle_shaders[1]);
    orzo_SetPipelineBlend(t, orzo_PreMultiplyBlendState());
    orzo_SetPipelineDepthTest(t, 1, 0);
  }
  // The sprite-data passes draw the same instances.
  if (p.emb_pipeline) p.compute_billboard = orzo_CopyPipelineTemplate("compute billboard template", p.emb_pipeline);
  if ((p.ground_plane = no_input_template(device, "Ground Plane", s[kGridVert], s[kGridFrag]))) {
    orzo_SetPipelineBlend(p.ground_plane, orzo_PreMultiplyBlendState());
    orzo_SetPipelineDepthTest(p.ground_plane, 1, 1);
  }
  if ((p.widget = orzo_CreatePipelineTemplate(device, "Widget Pipeline"))) {
    orzo_AddVertexInputBindingDescription(p.widget, 0, 16, 0);
    orzo_AddVertexAttribute(p.widget, 0, 0, kR32G32B32Sfloat, 0);
    orzo_AddVertexAttribute(p.widget, 0, 1, kR8G8B8A8Unorm, 12);
    orzo_SetPipelineShaders(p.widget, s[kWidgetVert], s[kWidgetFrag]);
    orzo_SetPipelineBlend(p.widget, orzo_PreMultiplyBlendState());
    orzo_SetPipelineDepthTest(p.widget, 1, 1);
    orzo_SetPipelineCullMode(p.widget, 0);
  }
  if ((p.widget_mesh = orzo_CreatePipelineTemplate(device, "Widget Mesh Pipeline"))) {
    orzo_pipeline_template *t = p.widget_mesh;
    orzo_AddVertexInputBindingDescription(t, 0, 56, 0);
    orzo_AddVertexAttribute(t, 0, 0, kR32G32B32Sfloat, 0);
    orzo_AddVertexAttribute(t, 0, 1, kR8G8B8A8Unorm, 12);
    orzo_AddVertexAttribute(t, 0, 2, kR32G32B32Sfloat, 16);
    orzo_AddVertexAttribute(t, 0, 3, kR32G32Sfloat, 28);
    orzo_AddVertexAttribute(t, 0, 4, kR16G16B16A16Unorm, 40);
    orzo_AddVertexAttribute(t, 0, 5, kR32Uint, 48);
    orzo_AddVertexInputBindingDescription(t, 1, 28, 1);
    orzo_AddVertexAttribute(t, 1, 6, kR32G32B32Sfloat, 0);
    orzo_AddVertexAttribute(t, 1, 7, kR8G8B8A8Unorm, 12);
    orzo_AddVertexAttribute(t, 1, 8, kR32G32B32Sfloat, 16);
    orzo_SetPipelineShaders(t, s[kWidgetMeshVert], s[kWidgetFrag]);
    orzo_SetPipelineBlend(t, orzo_PreMultiplyBlendState());
    orzo_SetPipelineDepthTest(t, 1, 1);
    orzo_SetPipelineCullMode(t, 0);
  }
  if ((p.widget_line = orzo_CreatePipelineTemplate(device, "Widget Line Pipeline"))) {
    orzo_pipeline_template *t = p.widget_line;
    orzo_AddVertexInputBindingDescription(t, 0, 32, 1);
    orzo_AddVertexAttribute(t, 0, 0, kR32G32B32Sfloat, 0);
    orzo_AddVertexAttribute(t, 0, 1, kR32G32B32Sfloat, 12);
    orzo_AddVertexAttribute(t, 0, 2, kR8G8B8A8Unorm, 24);
    orzo_AddVertexAttribute(t, 0, 3, kR32Sfloat, 28);
    orzo_SetPipelineShaders(t, s[kWidgetLineVert], s[kWidgetLineFrag]);
    orzo_SetPipelineBlend(t, orzo_PreMultiplyBlendState());
    orzo_SetPipelineDepthTest(t, 1, 1);
    orzo_SetPipelineCullMode(t, 0);
  }
  p.shape_preview = no_input_template(device, "Shape Preview", s[kFullscreen], s[kImguiFrag]);
  p.tonemap = no_input_template(device, "Tonemap", s[kFullscreen], s[kTonemapFrag]);
  if ((p.pass_through = no_input_template(device, "pipeline_pass_through", s[kFullscreen], s[kCompositeFrag])))
    orzo_SetPipelineBlend(p.pass_through, orzo_AdditiveBlendState());
}

// The interface's image template with additive blending, for images the
// interface adds over what lies below (the shape preview).
// The playback billboards draw the sprite-data compute's instances with
// their own shaders, blended like the preview's sprites, without depth.
void UsePlaybackBillboardShaders(PreviewRenderer *p) {
  const orzo_handle *s = p->playback.billboard_shaders;
  if (!p->compute_billboard || orzo_IsEmptyHandle(s[0]) || orzo_IsEmptyHandle(s[1])) return;
  orzo_SetPipelineShaders(p->compute_billboard, s[0], s[1]);
  orzo_SetPipelineDepthTest(p->compute_billboard, 0, 0);
}

void create_sprite_blend(PreviewRenderer &p, const Editor *editor) {
  if (!editor->ui_renderer || !editor->ui.pipeline_template) return;
  if ((p.sprite_blend = orzo_CopyPipelineTemplate("ImGui Sprite Blend", editor->ui.pipeline_template)))
    orzo_SetPipelineBlend(p.sprite_blend, orzo_AdditiveBlendState());
}

// 16 x 16, four 8 x 8 cells: white top left and bottom right, grey elsewhere.
void create_checker(PreviewRenderer &p, orzo_device *device) {
  uint8_t pixels[16 * 16 * 4];
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      uint8_t v = ((x < 8) == (y < 8)) ? 255 : 136;
      uint8_t *px = pixels + (y * 16 + x) * 4;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  orzo_image_info info = orzo_CreateImageInfo(16, 16);
  info.flags = ORZO_IMAGE_SAMPLED | ORZO_IMAGE_TRANSFER_DST;
  p.checker = orzo_CreateImageWithPixels(device, pixels, sizeof pixels, &info);
  if (orzo_image *image = orzo_GetImage(p.checker))
    p.checker_index = orzo_AcquireSampledImageIndex(device, image, ORZO_BINDLESS_IMAGES);
}

// Linear filtering with mipmaps, repeat addressing: the ground grid's.
void create_repeat_sampler(PreviewRenderer &p, orzo_device *device) {
  orzo_sampler_info sampler_info;
  orzo_CreateSamplerInfoRepeat(&sampler_info);
  p.repeat_sampler = orzo_CreateSampler(device, &sampler_info);
  if (orzo_sampler *sampler = orzo_GetSampler(p.repeat_sampler))
    p.repeat_sampler_index = orzo_AcquireSamplerIndex(device, sampler);
}

void create_computes(PreviewRenderer &p, orzo_device *device) {
  for (uint32_t i = 0; i < kComputeGpuParticles; ++i) {
    p.compute_shaders[i] = LoadPackageShaderInContext(device, "shaders", kComputeFiles[i], ORZO_SHADER_COMPUTE);
    if (!orzo_IsEmptyHandle(p.compute_shaders[i]))
      p.computes[i] = orzo_CreateCompute(device, kComputeNames[i], p.compute_shaders[i]);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

orzo_handle LoadPackageShaderInContext(orzo_device *device, const char *, const char *file, uint32_t stage) {
  return LoadShaderFromPackage(device, file, stage);
}

orzo_handle Editor::LoadPackageShader(const char *, const char *, const char *file, uint32_t stage) {
  return LoadShaderFromPackage(device, file, stage);
}

void Editor::CreateEditorPipelines() {
  PreviewRenderer &p = preview;
  if (!device) return;
  for (uint32_t i = 0; i < 12; ++i)
    p.shaders[i] = LoadPackageShader("editor", "main", kEditorShaderFiles[i], kEditorShaderStages[i]);
  create_templates(p, device);
  create_sprite_blend(p, this);
  create_repeat_sampler(p, device);
  orzo_emb_CreateLookupBuffers(context, &p.lookups);
}

// 100000 sprites per layer, room for 550000 GPU particles.
bool CreatePreviewStage(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  if (p.stage) return true;
  emb_stage_info info;
  emb_CreateStageInfo(&info, 0);
  info.ms_per_tick = editor->period_ms;
  info.sprites_per_layer = 100000;
  info.gpu_particle_capacity = 550000;
  p.stage = emb_CreateStage(&info);
  return p.stage != nullptr;
}

void InitPreviewRenderer(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  orzo_device *device = editor->device;
  if (!editor->context || !device) return;
  for (uint32_t i = 0; i < 5; ++i)
    p.particle_shaders[i] =
        editor->LoadPackageShader("particles", "main", kParticleShaderFiles[i], kParticleShaderStages[i]);
  p.library_draw_ready =
      orzo_emb_CreateRenderResources(editor->context, &p.library_draw, p.particle_shaders[0], p.particle_shaders[1],
                                     p.particle_shaders[2], p.particle_shaders[3], p.particle_shaders[4]) == 1;
  p.import_draw_ready =
      orzo_emb_CreateRenderResources(editor->context, &p.import_draw, p.particle_shaders[0], p.particle_shaders[1],
                                     p.particle_shaders[2], p.particle_shaders[3], p.particle_shaders[4]) == 1;
  editor->CreateEditorPipelines();
  if (p.library_draw_ready) {
    orzo_emb_InitDrawData(editor->context, &p.particle_draw, &p.library_draw, &p.lookups);
    p.particle_draw.host_sprites = 1;  // Editor::RenderParticles writes the preview's sprites
  }
  InitPresetPreview(editor);
  create_checker(p, device);
  CreateEditorLayers(editor->context, &p.layers);
  InitWholeImageRegion(&p.preview_region, 0, 0);
  create_computes(p, device);
  CreatePreviewStage(editor);
  editor->CreateGpuParticleCompute();
  CreateSpriteDataPlaybackResources(device, &p.playback);
  CreateAnimationViewUniform(editor);
  UsePlaybackBillboardShaders(&p);
  p.lookup_state.MarkChanged();
  orzo_CreateCamera(&editor->cameras.preview);
  emb_preview_camera_settings defaults{};
  defaults.position_y = 3.5f;
  defaults.position_z = 7.5f;
  defaults.pitch = -0.5235988f;
  defaults.yaw = -1.5707964f;
  defaults.fov = 1.0471976f;
  defaults.floor_height = -10.0f;
  defaults.isometric_scale = 5.0f;
  defaults.view_mode = core::kViewPerspective;
  p.camera_settings = defaults;
  core::ApplyCameraSettings(defaults, &editor->cameras.preview);
  p.ready = p.library_draw_ready && p.stage;
  if (!p.ready) std::printf("Preview: the particle shaders or the preview stage are missing; the preview is empty.\n");
}

void FreePreviewRenderer(Editor *editor) {
  PreviewRenderer &p = editor->preview;
  FreePresetPreview(editor);
  if (p.stage) emb_FreeStage(p.stage);
  p.stage = nullptr;
  if (p.playback_manager) emb_FreeAnimationManager(p.playback_manager);
  p.playback_manager = p.measured_manager = nullptr;
  // The library is the files' (freed with them).
  p.library = nullptr;
  p.effect = nullptr;
  if (!editor->device) return;
  orzo_device *device = editor->device;
  FreeEditorLayers(&p.layers);
  DestroyPostEffectPipelines(editor);
  FreeSpriteDataPlaybackResources(device, &p.playback);
  FreeAnimationViewUniform(editor);
  if (p.library_draw_ready) {
    orzo_emb_FreeDrawData(&p.particle_draw);
    orzo_emb_FreeRenderResources(&p.library_draw);
  }
  if (p.import_draw_ready) orzo_emb_FreeRenderResources(&p.import_draw);
  p.import_draw_ready = false;
  orzo_emb_FreeLookupBuffers(editor->context, &p.lookups);
  orzo_FreeImage(p.checker);
  orzo_FreeSampler(p.repeat_sampler);
  for (orzo_pipeline_template *t : {p.emb_pipeline, p.ground_plane, p.widget, p.widget_mesh, p.widget_line,
                                    p.shape_preview, p.tonemap, p.pass_through, p.compute_billboard, p.sprite_blend})
    if (t) orzo_FreePipelineTemplate(t);
  for (orzo_handle &c : p.computes)
    if (!orzo_IsEmptyHandle(c)) orzo_FreeCompute(c);
  for (orzo_buffer *b : {p.gpu_pool, p.gpu.upload_staging[0], p.gpu.upload_staging[1], p.lookup_staging})
    if (b) orzo_FreeBuffer(b);
  if (p.gpu_pool_index >= 0) orzo_ReleaseStorageBufferIndex(device, p.gpu_pool_index);
  for (orzo_handle &s : p.particle_shaders)
    if (!orzo_IsEmptyHandle(s)) orzo_FreeShader(s);
  for (orzo_handle &s : p.shaders)
    if (!orzo_IsEmptyHandle(s)) orzo_FreeShader(s);
  for (orzo_handle &s : p.compute_shaders)
    if (!orzo_IsEmptyHandle(s)) orzo_FreeShader(s);
  p = PreviewRenderer{};
}

}  // namespace emb_editor
