// Test helper: an RGBA8 image of the library used as an off-screen colour
// target. Render() clears it, runs the caller's recording inside one
// rendering of an immediate graphics command buffer and reads the pixels
// back (r in bits 0-7 of each pixel).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "device/device_internal.h"
#include "context/frames_internal.h"
#include "images/images_internal.h"
#include "orzo/commands.h"
#include "orzo/images.h"
#include "pipelines/pipelines_internal.h"

// Holds one image by handle and looks it up again through image() on each use, so a failed
// creation shows up as a null image, zero sizes and an empty result from Render(). Render() fills
// a rendering description from that image, opens a command buffer, hands the caller a command list
// already inside the rendering, then ends it and copies the pixels out. The device is only
// borrowed and must outlive the object, whose destructor frees the image through the handle.
class OffscreenImage {
 public:
  OffscreenImage(orzo_device *device, uint32_t width, uint32_t height) : device_(device) {
    orzo_image_info info = orzo_CreateImageInfo(width, height);
    info.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
    handle_ = orzo_CreateImage(device, &info);
  }
  ~OffscreenImage() {
    if (!orzo_IsEmptyHandle(handle_)) orzo_FreeImageNow(handle_);
  }
  OffscreenImage(const OffscreenImage &) = delete;
  OffscreenImage &operator=(const OffscreenImage &) = delete;

  orzo_image *image() const { return orzo_GetImage(handle_); }
  uint32_t width() const { return image() ? image()->info.width : 0; }
  uint32_t height() const { return image() ? image()->info.height : 0; }

  // The render state a pipeline for this target is built against.
  orzo_render_state RenderState() const {
    // Needs a created image, since image() is dereferenced without a check; Render() gets here
    // only after its own null test.
    orzo_render_state state{};
    state.colour_attachment_count = 1;
    state.colour_formats[0] = image()->info.format;
    state.sample_count = 1;
    return state;
  }

  // Clears to clear_rgba (floats), records, reads back. Empty on failure.
  std::vector<uint32_t> Render(orzo_context *context, const std::function<void(orzo_command_list &)> &record,
                               const float clear_rgba[4] = nullptr) {
    orzo_image *target = image();
    std::vector<uint32_t> pixels;
    if (!target) return pixels;
    orzo_rendering_description d{};
    d.colour_count = 1;
    d.colour_formats[0] = target->info.format;
    d.colour[0].image = target->backend;
    d.colour[0].view = target->default_view->view;
    d.colour[0].mip_levels = target->info.mip_levels;
    d.colour[0].load_op = VK_ATTACHMENT_LOAD_OP_CLEAR;
    d.colour[0].store_op = VK_ATTACHMENT_STORE_OP_STORE;
    // Without a clear colour the zeroes from the description's initialisation stay, so the target
    // clears to 0 in all four channels.
    if (clear_rgba)
      for (int k = 0; k < 4; ++k) d.colour[0].clear_colour[k] = clear_rgba[k];
    d.width = target->info.width;
    d.height = target->info.height;
    // Computed from the description, so it has to follow the fields set above.
    d.render_pass_key = orzo__rendering_description_key(&d);
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_GRAPHICS);
    if (!slot) return pixels;
    orzo_command_list list{};
    orzo_imm_CommandList(slot, &list);
    list.context = context;
    list.render_state = RenderState();
    // The context is dereferenced here and must not be null.
    list.timestamps = context->timestamps;
    orzo_cmd_TransitionImage(&list, target, ORZO_LAYOUT_COLOR_ATTACHMENT, 0, target->info.mip_levels, 0, 1);
    auto begin = orzo__device_op<orzo_vk_begin_rendering_fn>(device_, ORZO_SLOT_BEGIN_RENDERING);
    auto end = orzo__device_op<orzo_vk_end_rendering_fn>(device_, ORZO_SLOT_END_RENDERING);
    // A missing backend function counts as a failed begin, just like a result other than 1; the
    // recording is then skipped.
    bool began = begin && begin(&list, &d) == 1;
    if (began) {
      // What a frame graph binds for its passes: the global set.
      orzo_bindless_state *bindless = device_->bindless;
      if (bindless && bindless->global_set)
        orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_GRAPHICS, bindless->standard_layout,
                                    &bindless->global_set, 1, 0);
      record(list);
      end(&list);
    }
    // The end call stands first in the condition so that the command buffer is ended even when the
    // rendering never began.
    if (!orzo_imm_EndCommandBuffer(slot) || !began) return pixels;
    // Widened before multiplying, so the product is not cut to 32 bits.
    pixels.resize(size_t(d.width) * d.height);
    // A failed copy empties the vector again: callers get either width * height pixels or none.
    if (!orzo_CopyImageToData(device_, target, pixels.data())) pixels.clear();
    return pixels;
  }

 private:
  orzo_device *device_;
  orzo_handle handle_{};
};

// The cast keeps the low 8 bits: for 0x80FF4020, Red is 0x20, Green 0x40, Blue 0xFF and Alpha
// 0x80.
inline uint8_t Red(uint32_t pixel) { return uint8_t(pixel); }
inline uint8_t Green(uint32_t pixel) { return uint8_t(pixel >> 8); }
inline uint8_t Blue(uint32_t pixel) { return uint8_t(pixel >> 16); }
inline uint8_t Alpha(uint32_t pixel) { return uint8_t(pixel >> 24); }
