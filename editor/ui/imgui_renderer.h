// The user-interface renderer: Dear ImGui 1.92's frames drawn with the
// rendering library. It owns the toolkit context, the "pipeline_imgui"
// template with its two shaders (the build's SPIR-V modules imgui.vert and
// imgui.frag), serves the toolkit's texture requests (create, update,
// destroy) as GPU images with bindless indexes in binding 3, uploads a
// frame's draw lists and records them into a render pass:
//
//   orzo_imgui ui;
//   orzo_imgui_Initialise(context, &ui, vertex_shader, fragment_shader, nullptr);
//   each frame: ImGui::NewFrame(); ... ImGui::Render();
//     orzo_imgui_UpdateTextures(&ui);
//     if (orzo_imgui_HasDrawData(&ui)) {
//       orzo_imgui_UploadDrawData(&ui);                  // host-visible vertex and index buffers
//       ... inside a render pass: orzo_imgui_RecordDrawCommands(list, &ui);
//     }
//   or, in a frame graph being built:
//     orzo_pass_node *draw = orzo_imgui_AddPasses(&ui, ui.main_viewport);
//     if (draw) orzo_ConnectOutput(target);  // the open draw pass writes the target
//   orzo_imgui_Destroy(&ui);
//
// Every texture the toolkit draws, and every region an application passes as
// an image, is an orzo_atlas_region: the texture identifier is its address.
//
// The 1.92 release series has no multi-viewport support, so the toolkit never
// asks for platform windows: an extra window of the interface is one of our
// own GLFW windows with a rendering context of its own
// (orzo_imgui_CreateWindow, orzo_imgui_RenderWindow, orzo_imgui_DestroyWindow),
// drawing draw data the caller gives it.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "orzo.h"
#include "orzo/frame_graph.h"

// The toolkit configuration flags the renderer sets: docking (0x80) and
// platform windows (0x400), the bits the toolkit's docking branch gives them.
// The 1.92 release core reads neither: the editor's own dock layer
// (ui/dock) and the extra windows below stand in for them.
inline constexpr int ORZO_IMGUI_CONFIG_FLAGS = 0x480;

// 28 bytes: the shaders' push block "imgui_push".
struct orzo_imgui_push {
  float transform[4];  // scale x, scale y, translate x, translate y
  uint32_t texture_index;  // binding 3
  uint32_t sampler_index;  // binding 0
  uint32_t layer;
};
static_assert(sizeof(orzo_imgui_push) == 28);

// One toolkit texture: its image, its index in binding 3 and the region that
// covers it (whose address is the texture identifier).
struct orzo_imgui_texture {
  orzo_handle image;
  uint32_t bindless_index;
  orzo_atlas_region region;
};

struct orzo_imgui;

// The draw state of one window the toolkit draws into.
struct orzo_imgui_viewport_data {
  orzo_context *context;
  orzo_imgui *imgui;
  ImDrawData *draw_data;  // the frame's, set by the upload
  orzo_imgui_push push;
  orzo_buffer *vertex_staging[2];  // per frame in flight
  orzo_buffer *index_staging[2];
  // An extra window's own copy of the draw data it is given each frame (the
  // frame graph it keeps refers to it); null for the main viewport.
  ImDrawData *window_draw_data;
};

typedef void (*orzo_imgui_window_destroy_fn)(orzo_context *context);

// Struct type 0x16; the caller owns the record.
struct orzo_imgui {
  uint32_t struct_type;
  orzo_context *context;
  orzo_device *device;
  ImGuiContext *toolkit;
  orzo_handle images[2];
  orzo_pipeline_template *pipeline_template;
  orzo_pipeline_layout *pipeline_layout;
  orzo_handle vertex_shader;
  orzo_handle fragment_shader;
  uint32_t sampler_index;
  orzo_handle sampler;
  orzo_imgui_viewport_data *main_viewport;
  orzo_imgui_window_destroy_fn window_destroy;
};

// Creates the toolkit context (made current; ORZO_IMGUI_CONFIG_FLAGS set)
// and the renderer's resources, then appends "ImGui pipeline" to the
// device's log. The shaders are the caller's (they outlive the renderer). 1,
// or 0 with everything released.
int orzo_imgui_Initialise(orzo_context *context, orzo_imgui *imgui, orzo_handle vertex_shader,
                          orzo_handle fragment_shader, orzo_imgui_window_destroy_fn window_destroy);
void orzo_imgui_Destroy(orzo_imgui *imgui);
// Serves every pending texture request of the toolkit.
void orzo_imgui_UpdateTextures(orzo_imgui *imgui);
// Frees a toolkit texture of the current toolkit context: its image (when
// its frames are done), its record, its identifier and back-end data; its
// status becomes destroyed.
void orzo_imgui_FreeViewportData(ImTextureData *texture);
// True when the last frame's draw data has a vertex and an index.
bool orzo_imgui_HasDrawData(const orzo_imgui *imgui);
// Copies the draw data into host-visible buffers of this frame in flight
// (released when the frame comes back) and sets the transform. 1 when there
// is something to draw.
int orzo_imgui_UploadDrawData(orzo_imgui *imgui);
int orzo_imgui_UploadViewportData(orzo_imgui_viewport_data *viewport, ImDrawData *draw_data);
// Records the uploaded draw lists into the list's render pass (screen-sized
// viewport; commands clipped to the screen, skipped when empty, off-screen or
// naming a texture or sampler index not in use).
void orzo_imgui_RecordDrawCommands(orzo_command_list *list, orzo_imgui_viewport_data *viewport);
// The same over the main viewport.
void orzo_imgui_RecordMainViewport(orzo_command_list *list, orzo_imgui *imgui);
// The same from the given vertex and index buffers (a frame graph's).
void orzo_imgui_RecordDrawCommands(orzo_command_list *list, orzo_imgui_viewport_data *viewport,
                                   orzo_buffer *vertex_buffer, orzo_buffer *index_buffer);

// Frame-graph passes of a viewport, added to the graph being built on this
// thread after serving texture requests: the transient buffers "Viewport
// Vertex Buffer" and "Viewport Index Buffer", the transfer pass "Upload
// ImGui Viewport" that fills them and the render pass "Dear ImGui Viewport
// Pass" that draws them; the caller connects that pass's output. Null (and
// nothing added) when the toolkit's draw data is empty.
orzo_pass_node *orzo_imgui_AddPasses(orzo_imgui *imgui, orzo_imgui_viewport_data *viewport);
// The two passes' tasks; task data: the viewport data.
void orzo_imgui_UploadBuffersTask(orzo_command_list *list, void *viewport);
void orzo_imgui_DrawViewportTask(orzo_command_list *list, void *viewport);
// Buffer providers that size the two buffers from the draw data held as the
// node's user data (vertices x 20, indexes x 4 bytes); they give no buffer.
orzo_buffer *orzo_imgui_SizeVertexBuffer(orzo_context *context, orzo_resource_node *node);
orzo_buffer *orzo_imgui_SizeIndexBuffer(orzo_context *context, orzo_resource_node *node);

// Extra windows. CreateWindow makes a rendering context for the window (the
// default context description, with the given title) and the viewport record
// that draws into it; null when the context cannot be made. RenderWindow
// serves the toolkit's texture requests, begins the window's frame (0 when it
// cannot begin: the frame is skipped), runs the window's kept frame graph
// "ImGui Viewport" (the swapchain written by the interface passes, or by a
// "Blank Viewport" pass when the draw data is null or empty) and presents it;
// the draw data's lists must live until it returns. DestroyWindow calls the
// renderer's window-destroy callback with the window's context, prints the
// context's reports and destroys the context and the record; the GLFW window
// stays the caller's.
orzo_imgui_viewport_data *orzo_imgui_CreateWindow(orzo_imgui *imgui, const orzo_window_info *window, const char *title);
// The size callback of a window that shows a toolkit viewport (the window
// info's user pointer): all four sizes are the viewport's, truncated to
// integers; 0 without a viewport.
void orzo_imgui_ViewportWindowSize(orzo_window_info *info, uint32_t *framebuffer_width, uint32_t *framebuffer_height,
                                   uint32_t *window_width, uint32_t *window_height);
int orzo_imgui_RenderWindow(orzo_imgui_viewport_data *viewport, ImDrawData *draw_data);
void orzo_imgui_DestroyWindow(orzo_imgui_viewport_data *viewport);

// Image widgets over atlas regions.
bool orzo_imgui_ImageButton(const orzo_atlas_region *region, const char *label, float width, float height,
                            float padding);
void orzo_imgui_Image(const orzo_atlas_region *region, float width, float height);
// The size orzo_imgui_ImageButton gives a region inside width x height.
ImVec2 orzo_imgui_FitImage(const orzo_atlas_region *region, float width, float height);
// Draws a region centred in the width x height area at the cursor without
// moving the cursor: at that size when the region is exactly width x height,
// else fitted to the area by its aspect ratio (full width when it is wider
// than the area, full height otherwise). A callback given is added to the
// window's draw list first and runs when the commands are recorded (with an
// orzo_imgui_callback_record as its user data), so it may bind the pipeline
// the image is drawn with.
void orzo_imgui_DrawImageFitted(const orzo_atlas_region *region, float width, float height,
                                ImDrawCallback callback = nullptr, void *callback_data = nullptr);

// What a user callback of a draw list finds as the command's user data while
// the commands are recorded: the data it was added with, the slot of the
// pipeline bound last (a callback that binds a pipeline stores it there, and
// the application images after it are drawn with it) and the command list.
struct orzo_imgui_callback_record {
  void *user_data;
  orzo_pipeline **last_bound;
  orzo_command_list *list;
};
