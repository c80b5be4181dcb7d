// The debug overlay's geometry: glyph quads of text and solid rectangles
// gathered during the frame, cut at the room of the overlay buffers, and
// their drawing into the frame that writes the swapchain.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commands/commands_internal.h"
#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "log/log_internal.h"
#include "objects/objects_internal.h"
#include "orzo/bindless.h"
#include "orzo/buffers.h"
#include "orzo/commands.h"
#include "orzo/pipelines.h"

namespace {

// Builds the overlay on the CPU during a frame and turns it into one indexed draw. Text and
// rectangles both become quads in two growing lists on the context, vertices and indexes, which
// must stay in step. Drawing copies the lists into the buffers of the frame in flight, records the
// draw and empties the lists for the next frame. Text therefore has to be added before the draw is
// recorded, and adding does nothing unless the context has its overlay flag set.
constexpr uint32_t kGlyphSize = 8;
constexpr size_t kTextBytes = 1024;

// The context is checked first, so flags are read only from a valid one.
bool overlay_on(const orzo_context *context) {
  return orzo__as_context(context) && (context->flags & ORZO_CONTEXT_DEBUG_OVERLAY);
}

// Room for one more quad; logs the first cut of the frame.
bool quad_fits(orzo_context *context) {
  uint32_t vertices = orzo_VectorCount(context->overlay_vertex_list);
  uint32_t indexes = orzo_VectorCount(context->overlay_index_list);
  // Both rooms must hold a whole quad, and filling a room exactly is allowed. Ten characters take
  // 40 vertices and 60 indexes.
  if (vertices + 4 <= ORZO_OVERLAY_VERTEX_ROOM && indexes + 6 <= ORZO_OVERLAY_INDEX_ROOM) return true;
  if (!context->overlay_cut_logged) {
    orzo__log(context->device, "Debug overlay full at %u vertices: the rest of this frame's text is cut.\n", vertices);
    context->overlay_cut_logged = 1;
  }
  return false;
}

// Appends one quad of four vertices and its six indexes; false when memory
// ran out (the lists then end at the last whole quad).
bool add_quad(orzo_context *context, const orzo_overlay_vertex (&quad)[4]) {
  orzo_tlsf_allocator *allocator = orzo__context_allocator(context);
  // Both counts are read before anything is appended: base offsets the new indexes, and both serve
  // to undo a partial quad. With 4 vertices present, the next quad's indexes are 4, 5, 6, 6, 7, 4.
  uint32_t base = orzo_VectorCount(context->overlay_vertex_list);
  uint32_t first_index = orzo_VectorCount(context->overlay_index_list);
  bool ok = true;
  for (const orzo_overlay_vertex &v : quad) ok = ok && orzo__vector_append(allocator, context->overlay_vertex_list, v);
  for (uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u})
    ok = ok && orzo__vector_append(allocator, context->overlay_index_list, base + i);
  if (!ok) {
    if (context->overlay_vertex_list) orzo_VectorHeader(context->overlay_vertex_list)->count = base;
    if (context->overlay_index_list) orzo_VectorHeader(context->overlay_index_list)->count = first_index;
  }
  return ok;
}

}  // namespace

// Walks the bytes with a pen that starts at x, y. "ab\nc" at 10, 20 puts a at 10, b at 18, and c
// at 10 on the row 28. Glyphs that no longer fit are dropped along with the rest of the string.
void orzo__add_debug_text_glyphs(orzo_context *context, const char *text, float x, float y, uint32_t colour) {
  if (!overlay_on(context) || !text) return;
  float left = x;
  for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
    if (*c == '\n') {
      y += kGlyphSize;
      x = left;
      continue;
    }
    if (!quad_fits(context)) return;
    // Glyph 0 is the space, so 'A' (65) becomes 33. Bytes outside 32 to 127 are drawn as '?',
    // glyph 31, which gives a multi-byte character one '?' per byte.
    uint32_t glyph = (*c < 32 || *c >= 128 ? '?' : *c) - 32;
    const float s = kGlyphSize;
    // The font image is stored mirrored.
    const orzo_overlay_vertex quad[4] = {{x, y, 1, 0, colour, glyph},
                                         {x + s, y, 0, 0, colour, glyph},
                                         {x + s, y + s, 0, 1, colour, glyph},
                                         {x, y + s, 1, 1, colour, glyph}};
    if (!add_quad(context, quad)) return;
    x += s;
  }
}

// One quad whatever the size, with u running left to right, unlike the mirrored glyphs above.
void orzo__add_debug_rectangle(orzo_context *context, float x, float y, float width, float height, uint32_t colour) {
  if (!overlay_on(context) || !quad_fits(context)) return;
  const uint32_t g = ORZO_OVERLAY_BLOCK_GLYPH;
  const orzo_overlay_vertex quad[4] = {{x, y, 0, 0, colour, g},
                                       {x + width, y, 1, 0, colour, g},
                                       {x + width, y + height, 1, 1, colour, g},
                                       {x, y + height, 0, 1, colour, g}};
  add_quad(context, quad);
}

void orzo_DrawDebugText(orzo_context *context, float x, float y, uint32_t colour, const char *format, ...) {
  if (!overlay_on(context) || !format) return;
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  // Longer output is cut to 1023 characters plus the terminator, so the glyph loop always finds
  // its end.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  orzo__add_debug_text_glyphs(context, text, x, y, colour);
}

namespace {

int draw_overlay(orzo_command_list *list, float width, float height, bool screen_sized);

}  // namespace

int orzo__draw_debug_overlay(orzo_command_list *list) {
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  if (!context) return 0;
  return draw_overlay(list, orzo_ScreenWidthf(context), orzo_ScreenHeightf(context), true);
}

int orzo__draw_debug_overlay_sized(orzo_command_list *list, float width, float height) {
  return draw_overlay(list, width, height, false);
}

namespace {

int draw_overlay(orzo_command_list *list, float width, float height, bool screen_sized) {
  orzo_context *context = list ? orzo__as_context(list->context) : nullptr;
  if (!context) return 0;
  uint32_t vertices = orzo_VectorCount(context->overlay_vertex_list);
  uint32_t indexes = orzo_VectorCount(context->overlay_index_list);
  // Sets the counts to zero but keeps the lists' memory for the next frame, and lets the next cut
  // be logged again.
  auto empty = [&] {
    if (context->overlay_vertex_list) orzo_VectorHeader(context->overlay_vertex_list)->count = 0;
    if (context->overlay_index_list) orzo_VectorHeader(context->overlay_index_list)->count = 0;
    context->overlay_cut_logged = 0;
  };
  // One buffer pair per frame in flight, since the GPU may still be reading the other pair.
  uint32_t f = context->frame_in_flight & 1;
  orzo_buffer *vertex_buffer = context->overlay_vertices[f], *index_buffer = context->overlay_indexes[f];
  orzo_device *device = context->device;
  if (!overlay_on(context) || vertices == 0 || indexes == 0 || !vertex_buffer || !index_buffer || width <= 0 ||
      height <= 0) {
    // Skipped geometry is dropped too, or it would pile up and appear in a later frame.
    empty();
    return 0;
  }
  // The lists were cut at the buffers' room; check the real sizes anyway.
  uint64_t vertex_bytes = uint64_t(vertices) * sizeof(orzo_overlay_vertex), index_bytes = uint64_t(indexes) * 4;
  orzo_pipeline *pipeline = context->overlay_template ? orzo_GetPipeline(context->overlay_template, list) : nullptr;
  if (!pipeline || vertex_bytes > orzo_BufferSize(vertex_buffer) || index_bytes > orzo_BufferSize(index_buffer)) {
    empty();
    return 0;
  }
  std::memcpy(orzo_BufferData(vertex_buffer), context->overlay_vertex_list, size_t(vertex_bytes));
  std::memcpy(orzo_BufferData(index_buffer), context->overlay_index_list, size_t(index_bytes));
  // Scale, then offset, from pixels to clip space: at a width of 1920, x = 960 gives 960 * 2 /
  // 1920 - 1 = 0.
  struct {
    float transform[4];
    uint32_t font_index;
    uint32_t sampler_index;
  } push = {{2.0f / width, 2.0f / height, -1.0f, -1.0f},
            uint32_t(device->debug_font_image_index),
            uint32_t(device->debug_font_sampler_index)};
  // The struct is sent as raw bytes, so it must have no padding: 16 + 4 + 4.
  static_assert(sizeof push == 24);
  orzo_cmd_BindPipeline(list, pipeline);
  orzo_cmd_BindVertexBuffer(list, 0, 1, vertex_buffer);
  orzo_cmd_BindIndexBuffer(list, index_buffer);
  orzo_cmd_SendPushConstants(list, &push, sizeof push);
  // Without a swapchain there is no screen to size by, so the given width and height set the area.
  if (screen_sized && context->swapchain)
    orzo_cmd_SetScreenSizedViewport(list, 0, 1);
  else
    orzo_cmd_Clip(list, 0, 0, width, height, 0, 1);
  orzo_cmd_DrawIndexed(list, indexes, 1, 0, 0, 0);
  empty();
  return 1;
}

}  // namespace
