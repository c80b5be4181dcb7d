// The user-interface renderer over Dear ImGui 1.92's texture protocol: the
// toolkit context, the pipeline, texture requests served as bindless images,
// the upload of a frame's draw lists and their recording.
#include "ui/imgui_renderer.h"

#include <imgui_internal.h>

#include <cstring>
#include <vector>

#include "bindless/bindless_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"

namespace {

// Serves the toolkit's texture requests as bindless images and turns its draw lists into GPU
// draws. Each texture id is a pointer to an atlas region, and recording reads the image index from
// that region. Textures are updated first, then a frame's lists are merged into one vertex and one
// index staging buffer, then the commands are recorded. A caller can upload and record directly
// from staging, or add a transfer pass and a render pass to a frame graph, which is also how
// separate windows are drawn. The upload leaves the draw data pointer in the viewport record, and
// recording does nothing without it.
constexpr uint32_t kImageFlags = 0x20109;  // device-local, sampled, transfer destination, 2D-array view

// The whole texture, rebuilt as a new image (there is no partial update).
void build_texture(orzo_imgui *imgui, ImTextureData *tex) {
  // BackendUserData tells a first build from a rebuild. A rebuild frees the old image but keeps
  // the record, so the region inside it, whose address is the texture id, stays at the same place.
  orzo_device *device = imgui->device;
  auto *record = (orzo_imgui_texture *)tex->BackendUserData;
  if (record) {
    if (!orzo_IsEmptyHandle(record->image)) orzo_FreeImage(record->image);
  } else {
    record = (orzo_imgui_texture *)orzo__allocate_with_growth(orzo__device_allocator(device), sizeof *record);
    // The status is left as it was, so the next orzo_imgui_UpdateTextures tries this texture
    // again.
    if (!record) return;
    std::memset((void *)record, 0, sizeof *record);
    tex->BackendUserData = record;
  }
  // Both fields are reset before anything can fail, so the record never keeps the freed image's
  // handle or index.
  record->image = {};
  record->bindless_index = ~0u;
  const int w = tex->Width, h = tex->Height;
  std::vector<uint32_t> rgba(size_t(w) * h);
  if (tex->Format == ImTextureFormat_Alpha8) {
    const unsigned char *a = (const unsigned char *)tex->GetPixels();
    // Coverage goes into the top byte and the colour is white: a coverage of 0x80 becomes
    // 0x80FFFFFF. The vertex colour can then tint glyphs and the shader needs just one texel
    // format.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = 0x00FFFFFFu | uint32_t(a[i]) << 24;
  } else {
    std::memcpy(rgba.data(), tex->GetPixels(), rgba.size() * 4);
  }
  orzo_image_info info = orzo_CreateImageInfo(uint32_t(w), uint32_t(h));
  info.flags = kImageFlags;
  record->image = orzo_CreateImage(device, &info);
  orzo_image *image = orzo_GetImage(record->image);
  int32_t index = -1;
  // The index is acquired only once the pixels are in the image. A failure at any step leaves -1,
  // stored below as ~0u.
  if (image && orzo_CopyDataToImage(device, rgba.data(), rgba.size() * 4, image, uint32_t(w), uint32_t(h)))
    index = orzo_AcquireSampledImageIndex(device, image, ORZO_BINDLESS_COLLECTION_IMAGES);
  record->bindless_index = index < 0 ? ~0u : uint32_t(index);
  orzo_atlas_region &r = record->region;
  std::memset((void *)&r, 0, sizeof r);
  r.width = uint32_t(w);
  r.height = uint32_t(h);
  r.uv[0] = r.uv[1] = 0.0f;
  r.uv[2] = r.uv[3] = 1.0f;
  r.uv_packed[2] = r.uv_packed[3] = 32767;
  r.image_layers = 1;
  r.image_index = record->bindless_index;
  r.binding = ORZO_BINDLESS_COLLECTION_IMAGES;
  // The id is the address of the region, not an index. It stays valid as long as the record, which
  // orzo_imgui_FreeViewportData releases.
  tex->SetTexID((ImTextureID)(intptr_t)&r);
  tex->SetStatus(ImTextureStatus_OK);
}

// The reverse of the SetTexID cast in build_texture. Images passed by the application use the same
// convention, so any id that reaches the draw lists must be null or point to a live region.
const orzo_atlas_region *region_of(const ImDrawCmd &cmd) { return (const orzo_atlas_region *)(intptr_t)cmd.GetTexID(); }

}  // namespace

// Releases what build_texture made for one texture and detaches it from the renderer. The
// allocator is found through the current toolkit context, so that context must be the one this
// renderer was attached to; with no such renderer the record is not freed, only unlinked.
void orzo_imgui_FreeViewportData(ImTextureData *tex) {
  if (!tex) return;
  auto *record = (orzo_imgui_texture *)tex->BackendUserData;
  const ImGuiContext *toolkit = ImGui::GetCurrentContext();
  auto *imgui = toolkit ? (orzo_imgui *)ImGui::GetIO().BackendRendererUserData : nullptr;
  if (record && imgui && orzo_IsStructType(imgui, ORZO_STRUCT_TYPE_IMGUI)) {
    // The image goes when the frames that may still sample it are done.
    if (!orzo_IsEmptyHandle(record->image)) orzo_FreeImage(record->image);
    orzo_tlsf_free(orzo__device_allocator(imgui->device), record);
  }
  // The id pointed into the record just freed, so it must not outlive it.
  tex->SetTexID(ImTextureID_Invalid);
  tex->BackendUserData = nullptr;
  // The toolkit then drops the texture, or asks for it again when it still
  // has pixels and was not to be destroyed (a texture freed by the renderer).
  tex->SetStatus(ImTextureStatus_Destroyed);
}

// Reports a viewport's size from the toolkit's ImGuiViewport, carried in the window info's user
// pointer. Framebuffer and window get the same numbers, with fractions cut off. A missing viewport
// or a size that is not positive gives 0, which also keeps a negative float out of the unsigned
// conversion. Each output pointer may be null.
void orzo_imgui_ViewportWindowSize(orzo_window_info *info, uint32_t *framebuffer_width, uint32_t *framebuffer_height,
                                   uint32_t *window_width, uint32_t *window_height) {
  const auto *viewport = info ? (const ImGuiViewport *)info->user : nullptr;
  const uint32_t width = viewport && viewport->Size.x > 0 ? uint32_t(viewport->Size.x) : 0;
  const uint32_t height = viewport && viewport->Size.y > 0 ? uint32_t(viewport->Size.y) : 0;
  if (framebuffer_width) *framebuffer_width = width;
  if (framebuffer_height) *framebuffer_height = height;
  if (window_width) *window_width = width;
  if (window_height) *window_height = height;
}

// Creates the toolkit context, sampler, pipeline template and main viewport record, and returns 1
// only when all that drawing needs is there. The struct is zeroed without a look at its old
// contents, so it must not hold a live renderer. The shaders are only stored: orzo_imgui_Destroy
// does not free them.
int orzo_imgui_Initialise(orzo_context *context, orzo_imgui *imgui, orzo_handle vertex_shader,
                          orzo_handle fragment_shader, orzo_imgui_window_destroy_fn window_destroy) {
  if (!imgui || !orzo__as_context(context)) return 0;
  std::memset((void *)imgui, 0, sizeof *imgui);
  imgui->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_IMGUI);
  imgui->context = context;
  orzo_device *device = imgui->device = context->device;
  imgui->window_destroy = window_destroy;
  imgui->toolkit = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui->toolkit);
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ORZO_IMGUI_CONFIG_FLAGS;
  // The first flag makes the toolkit post texture requests, which orzo_imgui_UpdateTextures
  // serves. The second lets it emit commands with a vertex offset, so a list can pass the reach of
  // 16-bit indices; recording must therefore add cmd.VtxOffset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_RendererHasVtxOffset;
  // orzo_imgui_FreeViewportData gets back to the device through this pointer.
  io.BackendRendererUserData = imgui;
  io.BackendRendererName = "orzo";
  io.DisplaySize = ImVec2(orzo_ScreenWidthf(context), orzo_ScreenHeightf(context));
  float scale = orzo_CurrentSwapchainScale(context);
  // A scale that is zero or negative falls back to 1; a zero here would collapse the viewport and
  // every clip rectangle when recording.
  io.DisplayFramebufferScale = ImVec2(scale > 0 ? scale : 1.0f, scale > 0 ? scale : 1.0f);

  orzo_sampler_info sampler_info;
  orzo_CreateSamplerInfoClampToEdge(&sampler_info);
  imgui->sampler = orzo_CreateSampler(device, &sampler_info);
  orzo_sampler *sampler = orzo_GetSampler(imgui->sampler);
  int32_t sampler_index = sampler ? orzo_AcquireSamplerIndex(device, sampler) : -1;
  imgui->sampler_index = sampler_index < 0 ? ~0u : uint32_t(sampler_index);
  imgui->vertex_shader = vertex_shader;
  imgui->fragment_shader = fragment_shader;
  imgui->pipeline_layout = orzo_GetStandardPipelineLayout(device);
  orzo_pipeline_template *t = imgui->pipeline_template = orzo_CreatePipelineTemplate(device, "pipeline_imgui");
  if (t) {
    // The attributes follow ImDrawVert: position at byte 0, texture coordinates at 8, packed
    // colour at 16. A changed vertex struct needs these offsets and formats changed with it.
    orzo_AddVertexInputBindingDescription(t, 0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX);
    orzo_AddVertexAttribute(t, 0, 0, VK_FORMAT_R32G32_SFLOAT, 0);
    orzo_AddVertexAttribute(t, 0, 1, VK_FORMAT_R32G32_SFLOAT, 8);
    orzo_AddVertexAttribute(t, 0, 2, VK_FORMAT_R8G8B8A8_UNORM, 16);
    orzo_SetPipelineLayout(t, imgui->pipeline_layout);
    orzo_SetPipelineShaders(t, vertex_shader, fragment_shader);
    orzo_SetPipelineCullMode(t, 0);
    orzo_SetPipelineFrontFace(t, 0);
    orzo_SetPipelineTopology(t, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    orzo_SetPipelineBlend(t, orzo_ImGuiBlendState());
    orzo_SetPipelineDepthTest(t, 0, 0);
    orzo__log(device, "ImGui pipeline\n");
  }
  auto *main = (orzo_imgui_viewport_data *)orzo__allocate_with_growth(orzo__device_allocator(device),
                                                                      sizeof(orzo_imgui_viewport_data));
  if (main) {
    std::memset((void *)main, 0, sizeof *main);
    main->context = context;
    main->imgui = imgui;
  }
  imgui->main_viewport = main;
  // A partly built renderer is torn down by the ordinary destroy function, which checks most parts
  // before freeing them. The caller then gets a zeroed struct back.
  if (!t || !main || imgui->sampler_index == ~0u) {
    orzo_imgui_Destroy(imgui);
    return 0;
  }
  return 1;
}

// Tears the renderer down and zeroes it, so the type check turns a second call away. Windows made
// with orzo_imgui_CreateWindow should be destroyed before this, as their teardown reads the device
// and the destroy callback from this struct.
void orzo_imgui_Destroy(orzo_imgui *imgui) {
  if (!imgui || !orzo_IsStructType(imgui, ORZO_STRUCT_TYPE_IMGUI)) return;
  if (imgui->toolkit) {
    ImGui::SetCurrentContext(imgui->toolkit);
    // Textures go first, while the toolkit context is current and still names this renderer;
    // orzo_imgui_FreeViewportData needs both to free the records.
    for (ImTextureData *tex : ImGui::GetPlatformIO().Textures)
      if (tex->BackendUserData) orzo_imgui_FreeViewportData(tex);
  }
  if (imgui->main_viewport) {
    for (uint32_t f = 0; f < 2; ++f) {
      orzo_FreeBuffer(imgui->main_viewport->vertex_staging[f]);
      orzo_FreeBuffer(imgui->main_viewport->index_staging[f]);
    }
    orzo_tlsf_free(orzo__device_allocator(imgui->device), imgui->main_viewport);
  }
  if (imgui->toolkit) {
    // The toolkit asserts on shutdown if a renderer backend is still attached, so the link is cut
    // before the context is destroyed.
    ImGui::GetIO().BackendRendererUserData = nullptr;
    ImGui::GetIO().BackendFlags &= ~(ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_RendererHasVtxOffset);
    ImGui::DestroyContext(imgui->toolkit);
  }
  for (orzo_handle &h : imgui->images)
    if (!orzo_IsEmptyHandle(h)) orzo_FreeImage(h);
  if (imgui->pipeline_template) orzo_FreePipelineTemplate(imgui->pipeline_template);
  if (!orzo_IsEmptyHandle(imgui->sampler)) orzo_FreeSamplerNow(imgui->sampler);
  std::memset((void *)imgui, 0, sizeof *imgui);
}

// Answers the toolkit's pending texture requests. It has to run after the toolkit has finished the
// frame and before that frame is recorded, or new glyphs would have no image behind them. A
// partial update request gets the same full rebuild as a new texture.
void orzo_imgui_UpdateTextures(orzo_imgui *imgui) {
  if (!imgui || !imgui->toolkit) return;
  ImGui::SetCurrentContext(imgui->toolkit);
  for (ImTextureData *tex : ImGui::GetPlatformIO().Textures) {
    // A texture to be destroyed is kept until it has gone unused for at least one frame, since the
    // current draw lists may still name it.
    if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates)
      build_texture(imgui, tex);
    else if (tex->Status == ImTextureStatus_WantDestroy && tex->UnusedFrames > 0)
      orzo_imgui_FreeViewportData(tex);
  }
}

// Besides answering, this makes the renderer's toolkit context current, even though the renderer
// is passed as const.
bool orzo_imgui_HasDrawData(const orzo_imgui *imgui) {
  if (!imgui || !imgui->toolkit) return false;
  ImGui::SetCurrentContext(imgui->toolkit);
  ImDrawData *d = ImGui::GetDrawData();
  return d && d->Valid && d->TotalVtxCount > 0 && d->TotalIdxCount > 0;
}

// Merges all draw lists into the staging buffers of the current frame slot and sets the transform
// that recording pushes. Returns 1 only when there is something to draw. The draw data is kept by
// pointer, not copied, so it must stay alive and unchanged until it has been recorded.
int orzo_imgui_UploadViewportData(orzo_imgui_viewport_data *v, ImDrawData *d) {
  if (!v || !orzo__as_context(v->context)) return 0;
  // Two slots alternate, so the buffers of the frame before are left alone while this frame's are
  // replaced.
  uint32_t f = v->context->frame_in_flight & 1;
  orzo_FreeBuffer(v->vertex_staging[f]);
  orzo_FreeBuffer(v->index_staging[f]);
  v->vertex_staging[f] = v->index_staging[f] = nullptr;
  // Cleared before the checks below: after an empty frame or a failed buffer, recording sees null
  // and draws nothing instead of last frame's lists.
  v->draw_data = nullptr;
  if (!d || !d->Valid || d->TotalVtxCount <= 0 || d->TotalIdxCount <= 0) return 0;
  orzo_device *device = v->context->device;
  orzo_buffer_info vertices, indexes;
  orzo_CreateBufferInfo(&vertices, ORZO_BUFFER_VERTEX, ORZO_MEMORY_HOST);
  orzo_CreateBufferInfo(&indexes, ORZO_BUFFER_INDEX, ORZO_MEMORY_HOST);
  uint64_t vertex_bytes = uint64_t(d->TotalVtxCount) * sizeof(ImDrawVert);
  uint64_t index_bytes = uint64_t(d->TotalIdxCount) * sizeof(ImDrawIdx);
  v->vertex_staging[f] = orzo_CreateBuffer(device, vertex_bytes, &vertices);
  v->index_staging[f] = orzo_CreateBuffer(device, index_bytes, &indexes);
  if (!v->vertex_staging[f] || !v->index_staging[f]) return 0;
  auto *vtx = (ImDrawVert *)orzo_BufferData(v->vertex_staging[f]);
  auto *idx = (ImDrawIdx *)orzo_BufferData(v->index_staging[f]);
  // Lists are packed in CmdLists order with no gaps. The recording loop adds up list sizes in the
  // same order to find each list again, so the two loops must stay in step.
  for (const ImDrawList *list : d->CmdLists) {
    std::memcpy(vtx, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    std::memcpy(idx, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    vtx += list->VtxBuffer.Size;
    idx += list->IdxBuffer.Size;
  }
  float w = d->DisplaySize.x, h = d->DisplaySize.y;
  // Maps toolkit coordinates to clip space as position * scale + offset. With a display 1280 wide
  // at x = 100, the scale is 2/1280 = 0.0015625 and the offset -1 - 200/1280 = -1.15625, so x =
  // 100 gives -1 and x = 1380 gives 1.
  v->push.transform[0] = 2.0f / w;
  v->push.transform[1] = 2.0f / h;
  v->push.transform[2] = -1.0f - d->DisplayPos.x * 2.0f / w;
  v->push.transform[3] = -1.0f - d->DisplayPos.y * 2.0f / h;
  v->draw_data = d;
  return 1;
}

// The direct route for the main viewport, without a frame graph. orzo_imgui_RecordMainViewport
// must follow within the same frame in flight, as it picks the staging buffers by the same slot
// number.
int orzo_imgui_UploadDrawData(orzo_imgui *imgui) {
  if (!imgui || !imgui->toolkit) return 0;
  ImGui::SetCurrentContext(imgui->toolkit);
  return orzo_imgui_UploadViewportData(imgui->main_viewport, ImGui::GetDrawData());
}

// Draws straight from the staging buffers of the current frame slot, those
// orzo_imgui_UploadViewportData filled in this frame.
void orzo_imgui_RecordDrawCommands(orzo_command_list *list, orzo_imgui_viewport_data *v) {
  if (!list || !v || !v->draw_data || !v->imgui) return;
  uint32_t f = v->context->frame_in_flight & 1;
  orzo_imgui_RecordDrawCommands(list, v, v->vertex_staging[f], v->index_staging[f]);
}

// Walks the draw lists and issues one indexed draw for each command that is visible and has a
// usable image. The buffers must hold the lists as orzo_imgui_UploadViewportData packed them; they
// may be the staging buffers or copies of them.
void orzo_imgui_RecordDrawCommands(orzo_command_list *list, orzo_imgui_viewport_data *v, orzo_buffer *vertex_buffer,
                                   orzo_buffer *index_buffer) {
  if (!list || !v || !v->draw_data || !v->imgui) return;
  if (!vertex_buffer || !index_buffer) return;
  ImDrawData *d = v->draw_data;
  orzo_device *device = v->imgui->device;
  // Viewport and scissor are in framebuffer pixels, while the draw data is in display units: 1280
  // units at a scale of 2 make 2560 pixels.
  const float screen_w = d->DisplaySize.x * d->FramebufferScale.x;
  const float screen_h = d->DisplaySize.y * d->FramebufferScale.y;
  orzo_cmd_BindVertexBuffer(list, 0, 1, vertex_buffer);
  orzo_cmd_BindIndexBuffer(list, index_buffer);
  orzo_cmd_ViewPort(list, {0, 0, screen_w, screen_h, 0, 1});
  orzo_pipeline *own = orzo_GetPipeline(v->imgui->pipeline_template, list);
  // The pipeline for the next application image. Callbacks can replace it through the pointer they
  // are given below.
  orzo_pipeline *bound = nullptr;
  uint32_t vertex_offset = 0, index_offset = 0;
  for (const ImDrawList *draw_list : d->CmdLists) {
    for (const ImDrawCmd &cmd : draw_list->CmdBuffer) {
      if (cmd.UserCallback) {
        // This is a marker value, not a function, and must not be called.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
        // The callback receives a record holding its own data, the pipeline slot and the command
        // list. It travels in a copy of the command, so the draw list keeps its original pointer,
        // and it lives on the stack, so the callback must not hold on to it.
        orzo_imgui_callback_record record{cmd.UserCallbackData, &bound, list};
        ImDrawCmd call = cmd;
        call.UserCallbackData = &record;
        cmd.UserCallback(draw_list, &call);
        continue;
      }
      const orzo_atlas_region *region = region_of(cmd);
      // A draw is dropped when its image or the sampler has no live bindless slot, which covers
      // images that failed to build and regions whose image has been released.
      if (!region || !orzo_IsBindlessIndexInUse(device, int32_t(region->image_index), region->binding) ||
          !orzo_IsBindlessIndexInUse(device, int32_t(v->imgui->sampler_index), ORZO_BINDLESS_SAMPLERS))
        continue;
      // Clip rectangles are in desktop coordinates, so the display's origin is taken off before
      // scaling: with the origin at 200 and a scale of 2, a clip edge at 260 lands on pixel 120.
      float x0 = (cmd.ClipRect.x - d->DisplayPos.x) * d->FramebufferScale.x;
      float y0 = (cmd.ClipRect.y - d->DisplayPos.y) * d->FramebufferScale.y;
      float x1 = (cmd.ClipRect.z - d->DisplayPos.x) * d->FramebufferScale.x;
      float y1 = (cmd.ClipRect.w - d->DisplayPos.y) * d->FramebufferScale.y;
      if (x1 > screen_w) x1 = screen_w;
      if (y1 > screen_h) y1 = screen_h;
      // Negative edges become 0, as Vulkan does not allow a negative scissor offset; edges below
      // one pixel snap to 0 too. The test that follows drops rectangles that are empty or wholly
      // outside, so the unsigned width and height cannot wrap.
      if (x0 < 1) x0 = 0;
      if (y0 < 1) y0 = 0;
      if (x1 <= x0 || y1 <= y0) continue;
      // The toolkit's own textures use its pipeline; an application's
      // images the one bound last (a callback's, else the toolkit's).
      const bool toolkit_texture = cmd.TexRef._TexData != nullptr;
      // A texture reference with texture data behind it is the toolkit's own; images added by
      // region pointer have none. Drawing with a toolkit texture puts its pipeline back into
      // `bound`, so a callback's pipeline lasts only until the next text or frame drawn that way.
      if (toolkit_texture || !bound) {
        if (!own) continue;
        if (own != bound) orzo_cmd_BindPipeline(list, own);
        bound = own;
      } else {
        // Bound again for each such draw, because a callback may have changed the slot since the
        // last one.
        orzo_cmd_BindPipeline(list, bound);
      }
      // The transform is shared by the whole viewport; the image, sampler and layer are filled
      // into a copy for each draw.
      orzo_imgui_push push = v->push;
      push.texture_index = region->image_index;
      push.sampler_index = v->imgui->sampler_index;
      push.layer = region->layer;
      orzo_cmd_SendPushConstants(list, &push, sizeof push);
      orzo_cmd_Scissor(list, {int32_t(x0), int32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)});
      // Command offsets count from the start of their own list, so the sizes of the lists before
      // are added. If the first list has 400 vertices and 600 indices, a command in the second
      // with index offset 30 starts at index 630 and adds 400 to each vertex index.
      orzo_cmd_DrawIndexed(list, cmd.ElemCount, 1, cmd.IdxOffset + index_offset, int32_t(cmd.VtxOffset + vertex_offset),
                           0);
    }
    vertex_offset += uint32_t(draw_list->VtxBuffer.Size);
    index_offset += uint32_t(draw_list->IdxBuffer.Size);
  }
  // Opens the scissor again, so that later draws in the same pass are not cut to the last
  // command's rectangle.
  orzo_cmd_Scissor(list, {0, 0, uint32_t(screen_w), uint32_t(screen_h)});
}

void orzo_imgui_RecordMainViewport(orzo_command_list *list, orzo_imgui *imgui) {
  if (imgui) orzo_imgui_RecordDrawCommands(list, imgui->main_viewport);
}

namespace {

// The tasks find their buffers by these names, so the passes and the tasks must share the same
// constants.
const char kVertexBufferName[] = "Viewport Vertex Buffer";
const char kIndexBufferName[] = "Viewport Index Buffer";

ImDrawData *node_draw_data(orzo_resource_node *node) {
  return node ? static_cast<ImDrawData *>(orzo_GetResourceUserData(node)) : nullptr;
}

}  // namespace

// Sets the buffer's size from the draw data attached to the node, so a graph kept from an earlier
// frame can follow a changed vertex count. Missing or invalid draw data gives size 0. The result
// goes to the node; the return value is always null.
orzo_buffer *orzo_imgui_SizeVertexBuffer(orzo_context *, orzo_resource_node *node) {
  ImDrawData *d = node_draw_data(node);
  uint64_t count = d && d->Valid && d->TotalVtxCount > 0 ? uint64_t(d->TotalVtxCount) : 0;
  orzo_SetResourceBufferSize(node, count * sizeof(ImDrawVert));
  return nullptr;
}

orzo_buffer *orzo_imgui_SizeIndexBuffer(orzo_context *, orzo_resource_node *node) {
  ImDrawData *d = node_draw_data(node);
  uint64_t count = d && d->Valid && d->TotalIdxCount > 0 ? uint64_t(d->TotalIdxCount) : 0;
  orzo_SetResourceBufferSize(node, count * sizeof(ImDrawIdx));
  return nullptr;
}

// Fills the staging buffers, then copies them into the graph's buffers. The draw data comes from
// the vertex buffer's node, where add_viewport_passes put it.
void orzo_imgui_UploadBuffersTask(orzo_command_list *list, void *data) {
  auto *v = static_cast<orzo_imgui_viewport_data *>(data);
  if (!list || !v) return;
  ImDrawData *d = node_draw_data(orzo_GetPassOutputResource(list, kVertexBufferName));
  if (!orzo_imgui_UploadViewportData(v, d)) return;
  orzo_buffer *vertices = orzo_GetPassOutputBuffer(list, kVertexBufferName);
  orzo_buffer *indexes = orzo_GetPassOutputBuffer(list, kIndexBufferName);
  if (!vertices || !indexes) {
    // With no buffers to copy into, the draw data is withdrawn so that the draw pass skips its
    // work instead of reading buffers that were not filled.
    v->draw_data = nullptr;
    return;
  }
  uint32_t f = v->context->frame_in_flight & 1;
  orzo_cmd_CopyBuffer(list, v->vertex_staging[f], vertices, uint64_t(d->TotalVtxCount) * sizeof(ImDrawVert));
  orzo_cmd_CopyBuffer(list, v->index_staging[f], indexes, uint64_t(d->TotalIdxCount) * sizeof(ImDrawIdx));
}

// Draws from the graph's buffers instead of staging. It depends on the upload task having run
// earlier in the same frame, since that task sets the draw data and the transform; the input
// connections express this order.
void orzo_imgui_DrawViewportTask(orzo_command_list *list, void *data) {
  auto *v = static_cast<orzo_imgui_viewport_data *>(data);
  if (!list || !v) return;
  orzo_imgui_RecordDrawCommands(list, v, orzo_GetPassInputBuffer(list, kVertexBufferName),
                                orzo_GetPassInputBuffer(list, kIndexBufferName));
}

namespace {

bool has_draw_data(const ImDrawData *d) { return d && d->Valid && d->TotalVtxCount > 0 && d->TotalIdxCount > 0; }

// The two buffers and the two passes of one viewport's draw data (which the
// buffers' size providers and the upload task read back from the buffers'
// user data).
orzo_pass_node *add_viewport_passes(orzo_imgui_viewport_data *viewport, ImDrawData *d) {
  orzo_buffer_resource_info vertex_info{16, 0, uint64_t(d->TotalVtxCount) * sizeof(ImDrawVert)};
  orzo_buffer_resource_info index_info{32, 0, uint64_t(d->TotalIdxCount) * sizeof(ImDrawIdx)};
  orzo_resource_node *vertices = orzo_AddTransientBufferResource(kVertexBufferName, &vertex_info);
  orzo_resource_node *indexes = orzo_AddTransientBufferResource(kIndexBufferName, &index_info);
  // Fails before any pass is opened, so the caller can still open one of its own, as
  // orzo_imgui_RenderWindow does.
  if (!vertices || !indexes) return nullptr;
  // The nodes keep this pointer for as long as the graph is kept, so the draw data must stay at
  // the same address until then.
  orzo_SetResourceUserData(vertices, d);
  orzo_SetResourceUserData(indexes, d);
  orzo_SetResourceBufferProvider(vertices, orzo_imgui_SizeVertexBuffer);
  orzo_SetResourceBufferProvider(indexes, orzo_imgui_SizeIndexBuffer);
  orzo_BeginTransferPass("Upload ImGui Viewport");
  orzo_ConnectOutput(vertices);
  orzo_ConnectOutput(indexes);
  orzo_SetPassTask(orzo_imgui_UploadBuffersTask, viewport);
  // This pass is left open on return: the caller connects its outputs and ends it.
  orzo_pass_node *draw = orzo_BeginRenderPass("Dear ImGui Viewport Pass");
  orzo_ConnectInput(vertices);
  orzo_ConnectInput(indexes);
  orzo_SetPassTask(orzo_imgui_DrawViewportTask, viewport);
  return draw;
}

void blank_viewport_task(orzo_command_list *, void *) {}

}  // namespace

// Adds the interface to the frame graph being built and returns the draw pass, still open, or null
// when there is nothing to draw. Textures are served even then, so requests do not pile up over
// empty frames. The draw data is the main one of the toolkit context, whichever viewport record is
// given.
orzo_pass_node *orzo_imgui_AddPasses(orzo_imgui *imgui, orzo_imgui_viewport_data *viewport) {
  if (!imgui || !imgui->toolkit || !viewport) return nullptr;
  orzo_imgui_UpdateTextures(imgui);
  if (!orzo_imgui_HasDrawData(imgui)) return nullptr;
  return add_viewport_passes(viewport, ImGui::GetDrawData());
}

// Gives a window its own rendering context on the shared device. Returns null on failure, with the
// new context destroyed again if the record cannot be allocated.
orzo_imgui_viewport_data *orzo_imgui_CreateWindow(orzo_imgui *imgui, const orzo_window_info *window,
                                                  const char *title) {
  if (!imgui || !imgui->device || !window || !window->window) return nullptr;
  orzo_context_create_info info;
  orzo_CreateContextInfo(&info);
  if (title) info.title = title;
  orzo_context *context = orzo_CreateContext(imgui->device, window, &info);
  if (!context) return nullptr;
  auto *v = (orzo_imgui_viewport_data *)orzo__allocate_with_growth(orzo__device_allocator(imgui->device),
                                                                   sizeof(orzo_imgui_viewport_data));
  if (!v) {
    orzo_DestroyContext(context);
    return nullptr;
  }
  std::memset((void *)v, 0, sizeof *v);
  v->context = context;
  v->imgui = imgui;
  // The record is raw zeroed memory without constructors, so the draw data is a separate object,
  // which orzo_imgui_DestroyWindow deletes.
  v->window_draw_data = new ImDrawData();
  return v;
}

// Renders one frame of a separate window, reusing a kept graph where there is one. Returns 0 when
// the window is incomplete or the frame cannot begin, else what orzo_EndFrame returns.
int orzo_imgui_RenderWindow(orzo_imgui_viewport_data *v, ImDrawData *draw_data) {
  if (!v || !v->imgui || !v->context || !v->window_draw_data) return 0;
  orzo_imgui_UpdateTextures(v->imgui);
  if (!orzo_BeginFrame(v->context)) return 0;
  // The kept graph refers to the window's own copy of the draw data, so the
  // caller's may move from frame to frame. A graph with the interface passes
  // and a blank one are kept apart.
  const bool drawn = has_draw_data(draw_data);
  // The copy takes the list pointers, not the vertices, so the toolkit's lists must stay unchanged
  // until this call is over. An empty frame clears the copy so that no pointers to old lists
  // remain.
  if (drawn) {
    *v->window_draw_data = *draw_data;
  } else {
    v->window_draw_data->Clear();
  }
  uint8_t key_data[16] = {};
  // This byte is all that tells the two graphs of a window apart: 1 with the interface passes, 0
  // for the blank one.
  key_data[12] = drawn ? 1 : 0;
  orzo_frame_graph_cache_key key{};
  orzo_InitialiseCacheKey(&key, v->context, key_data, sizeof key_data);
  orzo_frame_graph *graph = orzo_GetCachedFrameGraph(v->context, &key);
  if (!graph && orzo_BeginFrameGraph(v->context, "ImGui Viewport", &key)) {
    orzo_ImportSwapchainResource();
    // Either branch leaves a render pass open, and the swapchain output is then connected to it.
    // An empty window thus still has a pass that writes to its swapchain.
    if (!drawn || !add_viewport_passes(v, v->window_draw_data)) {
      orzo_BeginRenderPass("Blank Viewport");
      orzo_SetPassTask(blank_viewport_task, nullptr);
    }
    orzo_ConnectSwapChainOutput();
    orzo_EndPass();
    graph = orzo_EndFrameGraph();
  }
  // Reached even without a graph, because the frame was begun and has to be ended.
  return orzo_EndFrame(v->context, graph);
}

// The callback runs first, while the context it is given still exists. The device is read at the
// start, as the record itself is freed last through the device's allocator.
void orzo_imgui_DestroyWindow(orzo_imgui_viewport_data *v) {
  if (!v) return;
  orzo_device *device = v->imgui ? v->imgui->device : nullptr;
  if (v->imgui && v->imgui->window_destroy) v->imgui->window_destroy(v->context);
  if (v->context) {
    orzo_PrintReports(v->context);
    orzo_DestroyContext(v->context);
  }
  for (uint32_t f = 0; f < 2; ++f) {
    orzo_FreeBuffer(v->vertex_staging[f]);
    orzo_FreeBuffer(v->index_staging[f]);
  }
  delete v->window_draw_data;
  if (device) orzo_tlsf_free(orzo__device_allocator(device), v);
}

// Shrinks one side of a square box to the image's proportions. For a 64 by 64 box, a 200 by 100
// image has r = 2 and gives 64 by 32, and a 100 by 200 image has r = 0.5 and gives 32 by 64. A
// missing or zero-height region gives the whole box, which avoids the division by zero.
ImVec2 orzo_imgui_FitImage(const orzo_atlas_region *region, float width, float height) {
  if (!region || region->height == 0) return ImVec2(width, height);
  float r = float(region->width) / float(region->height);
  return r > 1.0f ? ImVec2(width, height / r) : ImVec2(r * width, height);
}

// A button showing a region, fitted and centred, that returns true when pressed. The id comes from
// the label, so buttons in one window need different labels even when they share an image. The
// region must stay alive until the frame is recorded, as the draw list holds only its address.
bool orzo_imgui_ImageButton(const orzo_atlas_region *region, const char *label, float width, float height,
                            float padding) {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (window->SkipItems || !region) return false;
  ImGui::PushID(label);
  const ImGuiID id = window->GetID("#image");
  ImGui::PopID();
  const ImGuiStyle &style = ImGui::GetStyle();
  // Negative padding means the style's own. Padding is added outside the image size: width 32 with
  // padding 4 makes a button 40 wide.
  ImVec2 pad = padding < 0 ? style.FramePadding : ImVec2(padding, padding);
  ImVec2 size(width, height);
  ImRect box(window->DC.CursorPos,
             ImVec2(window->DC.CursorPos.x + size.x + pad.x * 2, window->DC.CursorPos.y + size.y + pad.y * 2));
  ImGui::ItemSize(box);
  // The space has already been claimed by ItemSize, so a button scrolled out of view keeps the
  // layout steady while its drawing is skipped.
  if (!ImGui::ItemAdd(box, id)) return false;
  bool hovered = false, held = false;
  bool pressed = ImGui::ButtonBehavior(box, id, &hovered, &held);
  ImU32 colour = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                    : hovered       ? ImGuiCol_ButtonHovered
                                                    : ImGuiCol_Button);
  // Rounding is kept within the padding, so the rounded corners do not cut into the image area.
  float rounding = ImMin(ImMin(pad.x, pad.y), style.FrameRounding);
  ImGui::RenderNavCursor(box, id);
  ImGui::RenderFrame(box.Min, box.Max, colour, true, rounding);
  ImVec2 fitted = orzo_imgui_FitImage(region, width, height);
  ImVec2 centre((box.Min.x + box.Max.x) * 0.5f, (box.Min.y + box.Max.y) * 0.5f);
  ImVec2 a(centre.x - fitted.x * 0.5f, centre.y - fitted.y * 0.5f), b(a.x + fitted.x, a.y + fitted.y);
  window->DrawList->AddImage(ImTextureRef((ImTextureID)(intptr_t)region), a, b, ImVec2(region->uv[0], region->uv[1]),
                             ImVec2(region->uv[2], region->uv[3]), IM_COL32_WHITE);
  return pressed;
}

// Draws a region centred in the given box at the cursor, keeping its proportions. It neither moves
// the cursor nor claims space, so the caller has to reserve the box.
void orzo_imgui_DrawImageFitted(const orzo_atlas_region *region, float width, float height, ImDrawCallback callback,
                                void *callback_data) {
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (!region || window->SkipItems) return;
  ImVec2 size(width, height);
  if ((float(region->width) != width || float(region->height) != height) && region->height > 0 && height > 0) {
    const float r = float(region->width) / float(region->height);
    // The side that would overflow sets the scale. A 200 by 100 image in a 100 by 100 box has r =
    // 2, above the box's 1, and becomes 100 by 50, drawn 25 below the cursor.
    size = r > width / height ? ImVec2(width, width / r) : ImVec2(r * height, height);
  }
  // The callback must come before the image in the draw list, so that a pipeline it selects
  // applies to this image.
  if (callback) window->DrawList->AddCallback(callback, callback_data);
  const ImVec2 cursor = window->DC.CursorPos;
  const ImVec2 a(cursor.x + (width - size.x) * 0.5f, cursor.y + (height - size.y) * 0.5f);
  window->DrawList->AddImage(ImTextureRef((ImTextureID)(intptr_t)region), a, ImVec2(a.x + size.x, a.y + size.y),
                             ImVec2(region->uv[0], region->uv[1]), ImVec2(region->uv[2], region->uv[3]),
                             IM_COL32_WHITE);
}

// Stretches the region to the given size without keeping its proportions and, unlike
// orzo_imgui_DrawImageFitted, takes part in the layout as an ordinary toolkit item.
void orzo_imgui_Image(const orzo_atlas_region *region, float width, float height) {
  if (!region) return;
  ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)region), ImVec2(width, height), ImVec2(region->uv[0], region->uv[1]),
               ImVec2(region->uv[2], region->uv[3]));
}
