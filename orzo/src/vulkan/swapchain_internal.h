// Orzo Vulkan backend: the window surface, the swapchain (format, present
// mode, extent, images, views and semaphores), acquisition, presentation and
// the rules that decide when the swapchain is rebuilt.
//
// orzo__create_window_context / orzo__destroy_window_context build and tear
// down only the presentation part of a context (memory, backend state,
// surface, swapchain and a graphics queue held for the context's life);
// orzo_CreateContext (context/context.cpp) builds the whole context.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "memory/tlsf_internal.h"
#include "orzo/window.h"
#include "context/frames_internal.h"
#include "vulkan/vulkan_internal.h"

struct orzo_swapchain;

// Slots of this area.
enum : uint32_t {
  ORZO_SLOT_PRESENT = 15,
  ORZO_SLOT_ACQUIRE_NEXT_IMAGE = 17,
  ORZO_SLOT_CREATE_SWAPCHAIN = 60,
  ORZO_SLOT_CREATE_WINDOW_SURFACE = 67,
  ORZO_SLOT_DESTROY_WINDOW_SURFACE = 98,
  ORZO_SLOT_DESTROY_SWAPCHAIN = 99,
  ORZO_SLOT_SWAPCHAIN_ACQUIRE_SEMAPHORE = 119,
  ORZO_SLOT_SWAPCHAIN_RENDER_SEMAPHORE = 120,
  ORZO_SLOT_SWAPCHAIN_CURRENT_IMAGE = 121,
};

// Swapchain flags.
enum : uint32_t {
  ORZO_SWAPCHAIN_REBUILT = 0x4,  // rebuilt since the last successful acquire
};

// Results of acquire (slot 17).
enum : int {
  ORZO_ACQUIRE_FAILED = -1,  // no image: time-out, lost surface or device (the frame is skipped)
  ORZO_ACQUIRE_OUT_OF_DATE = 0,  // no image: the swapchain must be rebuilt
  ORZO_ACQUIRE_OK = 1,  // an image was acquired (also when suboptimal)
};

// The backend record of a swapchain.
struct orzo_vk_swapchain_record {
  VkSwapchainKHR swapchain;
  VkSemaphore *render_finished;  // orzo_vector: one per image
  VkSemaphore image_available[ORZO_FRAMES_IN_FLIGHT];  // one per frame in flight
  VkPresentModeKHR present_mode;  // the mode it was made with
};

// struct type 0x1A "swapchain", fields in order.
struct orzo_swapchain {
  uint32_t struct_type;
  orzo_context *context;
  orzo_vk_swapchain_record *backend;
  const char *name;  // the window title it was made with (not copied)
  orzo_vk_image_record *images;  // orzo_vector: one per swapchain image
  VkImageView *views;  // orzo_vector: one per image (null when its creation failed)
  float reciprocal_width;
  float reciprocal_height;
  uint32_t width;
  uint32_t height;
  VkSurfaceFormatKHR format;
  uint32_t image_count;
  uint32_t current_image;  // written by acquire
  uint32_t flags;  // ORZO_SWAPCHAIN_*
};

// ---------------------------------------------------------------------------
// Slot signatures

// 1 keep the swapchain, 0 rebuild it, -1 presentation failed (lost surface
// or device: neither presenting nor rebuilding can go on).
typedef int (*orzo_vk_present_fn)(orzo_context *, orzo_queue_slot *queue);
// ORZO_ACQUIRE_*: waits at most ORZO_ACQUIRE_TIMEOUT_NS for an image.
typedef int (*orzo_vk_acquire_next_image_fn)(orzo_swapchain *);
typedef int (*orzo_vk_create_swapchain_fn)(orzo_context *);
typedef int (*orzo_vk_create_window_surface_fn)(orzo_context *);
typedef void (*orzo_vk_destroy_window_surface_fn)(orzo_context *);
typedef void (*orzo_vk_destroy_swapchain_fn)(orzo_swapchain *);
typedef VkSemaphore (*orzo_vk_swapchain_acquire_semaphore_fn)(orzo_swapchain *, uint32_t frame_index);
typedef VkSemaphore (*orzo_vk_swapchain_render_semaphore_fn)(orzo_swapchain *, uint32_t image_index);
typedef VkImage (*orzo_vk_swapchain_current_image_fn)(orzo_swapchain *);

// Fills slots 15, 17, 60, 67, 98, 99, 119, 120 and 121.
void orzo__vk_fill_swapchain_slots(orzo_platform *platform);

// ---------------------------------------------------------------------------
// Swapchain lifecycle

// A new swapchain stored in the context (slot 60 fills it), or null.
orzo_swapchain *orzo__create_swapchain(orzo_context *context, const char *name);
// Slot 99, then the record is freed and the context's pointer cleared.
void orzo__destroy_swapchain(orzo_swapchain *swapchain);
// Waits for the device, destroys the swapchain (and the context's legacy
// framebuffers) and makes a new one with the same name, marked
// ORZO_SWAPCHAIN_REBUILT. 1 on success; 0 leaves the context without a
// swapchain.
int orzo__rebuild_swapchain(orzo_context *context);

// The presentation part of a windowed context: memory (memory_size bytes from
// the device allocator), backend state, surface, swapchain (titled with the
// window title) and a claimed graphics queue that presents. vsync sets
// ORZO_CONTEXT_VSYNC. Null on failure, with the messages of the step that
// failed.
orzo_context *orzo__create_window_context(orzo_device *device, const orzo_window_info *window, const char *title,
                                          int vsync, uint32_t preferred_format, uint64_t memory_size);
void orzo__destroy_window_context(orzo_context *context);

// Fills an embedded execution timeline (type word, device, value 0) and
// creates its semaphore (slot 11). 0 on failure, with the record cleared.
// The context's queue and frame timelines are records of this kind.
int orzo__init_execution_timeline(orzo_device *device, orzo_execution_timeline *timeline);

// ---------------------------------------------------------------------------
// Choices (pure over what the surface reports)

// The surface format for the preferred format (0: no preference), with the
// fallback order; the log lines go to the context's device log.
VkSurfaceFormatKHR orzo__vk_choose_surface_format(orzo_context *context, const VkSurfaceFormatKHR *formats,
                                                  uint32_t count);
// FIFO with vsync or no modes; else the first MAILBOX or IMMEDIATE; else FIFO.
VkPresentModeKHR orzo__vk_choose_present_mode(int vsync, const VkPresentModeKHR *modes, uint32_t count);
// minImageCount + 1, lowered to maxImageCount when that is not 0.
uint32_t orzo__vk_swapchain_image_count(const VkSurfaceCapabilitiesKHR *capabilities);
// The first of OPAQUE, PRE_MULTIPLIED, POST_MULTIPLIED, INHERIT supported;
// OPAQUE when none is.
VkCompositeAlphaFlagBitsKHR orzo__vk_choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);
// The framebuffer size clamped per axis to the capabilities' image extents.
VkExtent2D orzo__vk_swapchain_extent(const VkSurfaceCapabilitiesKHR *capabilities, uint32_t framebuffer_width,
                                     uint32_t framebuffer_height);
// The present rule over a present result: 1 keeps the swapchain; 0 asks for a
// rebuild (out of date; suboptimal with a changed framebuffer size; a dirty
// context, whose vsync flag is toggled and dirty mark cleared).
int orzo__present_keeps_swapchain(orzo_context *context, VkResult result);
