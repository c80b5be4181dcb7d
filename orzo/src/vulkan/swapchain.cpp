// Vulkan backend: window surface, swapchain, acquire and present, and the
// rebuild rules; the presentation part of a windowed context.
#include "vulkan/swapchain_internal.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <cstring>

#include "log/log_internal.h"
#include "objects/objects_internal.h"

namespace {

// Used both for the support check and for the create call, so a new way of using the images, such
// as a transfer into them, needs its bit added here.
constexpr VkImageUsageFlags kWantedUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;  // 0x10

// Allocation tag kinds of the context's Vulkan objects.
constexpr uint32_t kTagSurface = 0x01;
constexpr uint32_t kTagSemaphore = 0x06;
constexpr uint32_t kTagSwapchain = 0x0D;
constexpr uint32_t kTagImageView = 0x16;

// Swapchain records, vectors and query arrays come from this context allocator, so they must be
// freed through it and before the context memory itself goes away.
orzo_tlsf_allocator *context_allocator(orzo_context *context) { return context->memory.allocator; }

// Dereferences the device and its backend without a check, so callers must have a live Vulkan
// device.
VkDevice vk_device(orzo_context *context) { return context->device->backend->device; }

// Vulkan requires an object to be destroyed with callbacks compatible with those it was created
// with. The choice here hangs on context->backend, so that pointer must stay set until the
// swapchain, views and semaphores made under it are destroyed.
const VkAllocationCallbacks *context_callbacks(orzo_context *context) {
  return context->backend ? &context->backend->callbacks : orzo__vk_callbacks(context->device);
}

// Overwrites the current tag on the context backend, or on the device when there is no context
// backend, the same split as in context_callbacks. It is called just before each create call so
// that the tag is in place while Vulkan allocates.
void set_tag(orzo_context *context, uint32_t kind) {
  if (context->backend) {
    orzo_vk_context_backend *b = context->backend;
    orzo__set_allocation_tag(&b->current_allocation_id, &b->current_tag, &b->next_allocation_id,
                             orzo__renderer_tag(kind));
  } else {
    orzo__set_device_allocation_tag(context->device, orzo__renderer_tag(kind));
  }
}

// Keeps the latest result on the device backend, shared by all contexts of that device. Successes
// overwrite earlier errors too, so it tells about the last recorded call and not about the last
// failure.
void record_result(orzo_context *context, VkResult result) {
  if (context->device->backend) context->device->backend->last_result = result;
}

// Aligned to 16 bytes and cleared, so handles start as VK_NULL_HANDLE and pointers as null. The
// teardown code depends on that to tell what was made.
void *zeroed(orzo_tlsf_allocator *allocator, size_t size) {
  void *p = orzo__allocate_aligned_with_growth(allocator, size, 16);
  if (p) std::memset(p, 0, size);
  return p;
}

// An orzo_vector of n zeroed elements (count n), or null.
template <typename T>
T *zeroed_vector(orzo_tlsf_allocator *allocator, uint32_t n) {
  T *data = (T *)orzo__vector_reserve(allocator, nullptr, sizeof(T), n);
  if (!data) return nullptr;
  std::memset((void *)data, 0, sizeof(T) * n);
  // The count covers all n elements at once, before they are filled. If creation stops at element
  // 2 of 3, teardown still walks all three and skips the null ones.
  orzo_VectorHeader(data)->count = n;
  return data;
}

// ---------------------------------------------------------------------------
// Surface (slots 67, 98)

int orzo__vk_create_window_surface(orzo_context *context) {
  // Needs the Vulkan instance and a GLFW window. A failure leaves context->surface as it was,
  // since the handle is stored after the result check.
  if (!context || !context->device || !context->device->backend || !context->window_info.window) return 0;
  set_tag(context, kTagSurface);
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  // The null allocator here must match the null callbacks in orzo__vk_destroy_window_surface; the
  // context callbacks used for other objects in this backend do not apply to the surface.
  VkResult result =
      glfwCreateWindowSurface(context->device->backend->instance, context->window_info.window, nullptr, &surface);
  record_result(context, result);
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(context->device, result);
    return 0;
  }
  context->surface = surface;
  return 1;
}

// A second call does nothing, because the handle is cleared after the first. The swapchain must be
// gone by then: Vulkan requires swapchains on a surface to be destroyed before the surface.
void orzo__vk_destroy_window_surface(orzo_context *context) {
  if (!context || context->surface == VK_NULL_HANDLE) return;
  vkDestroySurfaceKHR(context->device->backend->instance, context->surface, nullptr);
  context->surface = VK_NULL_HANDLE;
}

// ---------------------------------------------------------------------------
// Swapchain creation (slot 60) and destruction (slot 99)

void destroy_swapchain_objects(orzo_swapchain *swapchain) {
  // Tears down a complete or half-built swapchain but leaves the record itself to the caller.
  // Freed pointers are set to null and the count to zero, so running it twice is harmless. The
  // device must no longer be using the images or semaphores.
  orzo_context *context = swapchain->context;
  orzo_tlsf_allocator *allocator = context_allocator(context);
  VkDevice device = vk_device(context);
  const VkAllocationCallbacks *callbacks = context_callbacks(context);
  // Views go first, while the images they refer to still exist; those images die with the
  // swapchain further down.
  for (uint32_t i = 0; i < orzo_VectorCount(swapchain->views); ++i)
    if (swapchain->views[i] != VK_NULL_HANDLE) vkDestroyImageView(device, swapchain->views[i], callbacks);
  orzo__vector_free(allocator, swapchain->views);
  swapchain->views = nullptr;
  // Frees just the bookkeeping. The VkImage handles belong to the VkSwapchainKHR and must not be
  // passed to vkDestroyImage.
  orzo__vector_free(allocator, swapchain->images);
  swapchain->images = nullptr;
  orzo_vk_swapchain_record *backend = swapchain->backend;
  // The backend record is null if creation stopped before step 9, in which case there are no
  // semaphores and no Vulkan swapchain to destroy.
  if (backend) {
    for (uint32_t i = 0; i < orzo_VectorCount(backend->render_finished); ++i)
      if (backend->render_finished[i] != VK_NULL_HANDLE)
        vkDestroySemaphore(device, backend->render_finished[i], callbacks);
    orzo__vector_free(allocator, backend->render_finished);
    for (VkSemaphore &s : backend->image_available) {
      if (s != VK_NULL_HANDLE) vkDestroySemaphore(device, s, callbacks);
      s = VK_NULL_HANDLE;
    }
    if (backend->swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device, backend->swapchain, callbacks);
    orzo_tlsf_free(allocator, backend);
    swapchain->backend = nullptr;
  }
  swapchain->image_count = 0;
}

// Returns a binary semaphore, or VK_NULL_HANDLE after reporting the error. Callers treat null as
// the end of swapchain creation.
VkSemaphore create_semaphore(orzo_context *context) {
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  set_tag(context, kTagSemaphore);
  VkSemaphore semaphore = VK_NULL_HANDLE;
  VkResult result = vkCreateSemaphore(vk_device(context), &info, context_callbacks(context), &semaphore);
  record_result(context, result);
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(context->device, result);
    return VK_NULL_HANDLE;
  }
  return semaphore;
}

// Steps 1-9 need the surface's arrays; they are freed on every path.
struct surface_query {
  VkSurfaceCapabilitiesKHR capabilities{};
  VkSurfaceFormatKHR *formats = nullptr;
  uint32_t format_count = 0;
  VkPresentModeKHR *modes = nullptr;
  uint32_t mode_count = 0;
  // Set by query_surface before it allocates either array. If the capability query fails earlier,
  // both array pointers are still null and the destructor does not touch this.
  orzo_tlsf_allocator *allocator = nullptr;
  ~surface_query() {
    if (formats) orzo_tlsf_free(allocator, formats);
    if (modes) orzo_tlsf_free(allocator, modes);
  }
};

// Fills q with the capabilities, formats and present modes. Returns 0 when the capabilities fail
// or an allocation fails. An empty format or mode list is not a failure: its pointer stays null
// and the choosing functions fall back to defaults.
int query_surface(orzo_context *context, surface_query *q) {
  VkPhysicalDevice physical = context->device->backend->physical_device;
  VkResult result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, context->surface, &q->capabilities);
  record_result(context, result);
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(context->device, result);
    return 0;
  }
  q->allocator = context_allocator(context);
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, context->surface, &q->format_count, nullptr);
  if (q->format_count) {
    q->formats =
        (VkSurfaceFormatKHR *)orzo__allocate_with_growth(q->allocator, sizeof(VkSurfaceFormatKHR) * q->format_count);
    if (!q->formats) return 0;
    // Vulkan writes back the number of entries it stored, so format_count afterwards describes the
    // filled part of the array. The mode list works the same way.
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, context->surface, &q->format_count, q->formats);
  }
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, context->surface, &q->mode_count, nullptr);
  if (q->mode_count) {
    q->modes = (VkPresentModeKHR *)orzo__allocate_with_growth(q->allocator, sizeof(VkPresentModeKHR) * q->mode_count);
    if (!q->modes) return 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, context->surface, &q->mode_count, q->modes);
  }
  return 1;
}

// Step 2: logs every family's support; the first graphics family that can
// present becomes the context's graphics family. 0 when there is none.
int choose_present_family(orzo_context *context) {
  orzo_device *device = context->device;
  VkQueueFamilyProperties *families = device->backend->queue_families;
  uint32_t count = orzo_VectorCount(families);
  int found = -1;
  // Goes on after a match so that the log shows every family. With family 0 graphics without
  // present, family 1 present without graphics, and families 2 and 3 both, found becomes 2 and
  // stays 2.
  for (uint32_t f = 0; f < count; ++f) {
    VkBool32 supported = VK_FALSE;
    if (vkGetPhysicalDeviceSurfaceSupportKHR(device->backend->physical_device, f, context->surface, &supported) !=
        VK_SUCCESS)
      supported = VK_FALSE;
    orzo__log(device, "Queue family %i present support: %s\n", int(f), supported ? "yes" : "no");
    if (supported && found < 0 && (families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) found = int(f);
  }
  if (found < 0) {
    orzo__log(device, "Fatal: no graphics-capable queue family can present to this window surface.\n");
    orzo__console_warning("No graphics queue family supports presentation to the window surface.\n");
    return 0;
  }
  // orzo__create_window_context reads this later to claim a queue, so the swapchain has to be
  // created before the queue is chosen.
  context->graphics_family = uint32_t(found);
  return 1;
}

// Builds everything into the record already stored in context->swapchain and returns 1 or 0. On
// failure it leaves the partial objects in place; orzo__create_swapchain then destroys them, which
// is why each object is stored in the record as soon as it exists.
int orzo__vk_create_swapchain(orzo_context *context) {
  if (!context || !context->swapchain || context->surface == VK_NULL_HANDLE) return 0;
  orzo_swapchain *swapchain = context->swapchain;
  orzo_device *device = context->device;
  orzo_tlsf_allocator *allocator = context_allocator(context);

  // 1. What the surface offers.
  surface_query q;
  if (!query_surface(context, &q)) return 0;
  const VkSurfaceCapabilitiesKHR &caps = q.capabilities;

  // 2. A graphics family that presents.
  if (!choose_present_family(context)) return 0;

  // 3, 4. Format and present mode.
  VkSurfaceFormatKHR format = orzo__vk_choose_surface_format(context, q.formats, q.format_count);
  // The vsync flag is read afresh on each creation, so a flip made by
  // orzo__present_keeps_swapchain takes effect with the next rebuild.
  VkPresentModeKHR mode =
      orzo__vk_choose_present_mode((context->flags & ORZO_CONTEXT_VSYNC) != 0, q.modes, q.mode_count);

  // 5. Size.
  uint32_t fb_w = 0, fb_h = 0, win_w = 0, win_h = 0;
  // Without a get_size callback all four sizes stay 0. The extent then becomes the surface minimum
  // and the scale 1.0.
  if (context->window_info.get_size) context->window_info.get_size(&context->window_info, &fb_w, &fb_h, &win_w, &win_h);
  context->window_width = win_w;
  context->window_height = win_h;
  VkExtent2D extent = orzo__vk_swapchain_extent(&caps, fb_w, fb_h);
  // Framebuffer pixels per window unit, taken from the clamped extent. An extent 2560 wide for a
  // window 1280 wide gives 2.0; a window width of 0 gives 1.0 and avoids a division by zero.
  context->framebuffer_scale = win_w ? float(extent.width) / float(win_w) : 1.0f;
  context->window_extent_width = extent.width;
  context->window_extent_height = extent.height;
  swapchain->width = extent.width;
  swapchain->height = extent.height;

  // 6, 7, 8. Image count, usage, composite alpha.
  uint32_t image_count = orzo__vk_swapchain_image_count(&caps);
  // A missing usage bit is logged and creation goes ahead with the full wanted set, leaving the
  // verdict to vkCreateSwapchainKHR.
  if ((caps.supportedUsageFlags & kWantedUsage) != kWantedUsage)
    orzo__log(device, "Swapchain: surface does not support all desired usage flags (wanted 0x%X, got 0x%X).\n",
              unsigned(kWantedUsage), unsigned(caps.supportedUsageFlags & kWantedUsage));
  VkCompositeAlphaFlagBitsKHR alpha = orzo__vk_choose_composite_alpha(caps.supportedCompositeAlpha);
  if (alpha != VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
    orzo__log(device, "Swapchain: OPAQUE composite alpha unavailable, using 0x%X.\n", unsigned(alpha));

  // 9. The swapchain.
  orzo_vk_swapchain_record *backend = (orzo_vk_swapchain_record *)zeroed(allocator, sizeof *backend);
  if (!backend) return 0;
  // Stored before the Vulkan call so that teardown finds and frees the record on any later
  // failure.
  swapchain->backend = backend;
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = context->surface;
  // This is a minimum. The driver may create more images, so the arrays below are sized from the
  // count it reports and not from image_count.
  info.minImageCount = image_count;
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = kWantedUsage;
  // Exclusive sharing fits because rendering and presenting use the same family, which
  // choose_present_family has made sure can do both.
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Passing the surface's current transform asks the presentation engine for no extra rotation.
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  // No old swapchain is handed over, so the previous one for this surface must already be
  // destroyed. orzo__rebuild_swapchain does that before it creates the new one.
  info.oldSwapchain = VK_NULL_HANDLE;
  set_tag(context, kTagSwapchain);
  VkResult result = vkCreateSwapchainKHR(vk_device(context), &info, context_callbacks(context), &backend->swapchain);
  record_result(context, result);
  if (result != VK_SUCCESS) {
    // The output handle cannot be relied on after a failure; clearing it keeps teardown from
    // destroying a swapchain that was not made.
    backend->swapchain = VK_NULL_HANDLE;
    orzo__console_warning(
        "vkCreateSwapchainKHR failed with VkResult %i (extent %ux%u, image count %u, format %i, present mode "
        "%i)\n",
        int(result), extent.width, extent.height, image_count, int(format.format), int(mode));
    return 0;
  }
  swapchain->format = format;
  backend->present_mode = mode;

  // 10. Images.
  uint32_t actual = 0;
  vkGetSwapchainImagesKHR(vk_device(context), backend->swapchain, &actual, nullptr);
  if (actual == 0) return 0;
  // A temporary list of bare handles, freed on both paths below once the image records exist or
  // have failed to allocate.
  VkImage *vk_images = (VkImage *)orzo__allocate_with_growth(allocator, sizeof(VkImage) * actual);
  if (!vk_images) return 0;
  result = vkGetSwapchainImagesKHR(vk_device(context), backend->swapchain, &actual, vk_images);
  record_result(context, result);
  swapchain->images = zeroed_vector<orzo_vk_image_record>(allocator, actual);
  // Negative values are errors in Vulkan, while positive ones such as VK_INCOMPLETE are status
  // codes and pass this test.
  if (result < 0 || !swapchain->images) {
    orzo_tlsf_free(allocator, vk_images);
    return 0;
  }
  swapchain->image_count = actual;
  for (uint32_t i = 0; i < actual; ++i) {
    orzo_vk_image_record &image = swapchain->images[i];
    image.image = vk_images[i];
    // New swapchain images have undefined contents and layout, so the first barrier on each must
    // start from this tracked layout.
    image.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    image.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    image.view_aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    image.format = uint32_t(format.format);
    image.width = extent.width;
    image.height = extent.height;
    image.depth = 1;
  }
  orzo_tlsf_free(allocator, vk_images);

  // 11. Semaphores, then views.
  for (VkSemaphore &s : backend->image_available)
    if ((s = create_semaphore(context)) == VK_NULL_HANDLE) return 0;
  // One semaphore per image, in contrast to the acquire semaphores, which go by frame.
  // Presentation may still be waiting on a semaphore when the frame slot comes round again;
  // getting the same image back from an acquire shows that its earlier present has let go of it.
  backend->render_finished = zeroed_vector<VkSemaphore>(allocator, actual);
  if (!backend->render_finished) return 0;
  for (uint32_t i = 0; i < actual; ++i)
    if ((backend->render_finished[i] = create_semaphore(context)) == VK_NULL_HANDLE) return 0;
  swapchain->views = zeroed_vector<VkImageView>(allocator, actual);
  if (!swapchain->views) return 0;
  for (uint32_t i = 0; i < actual; ++i) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = swapchain->images[i].image;
    // An array view with a single layer, so shaders and passes see the image as a 2D array of
    // length 1.
    view.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    view.format = format.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    set_tag(context, kTagImageView);
    result = vkCreateImageView(vk_device(context), &view, context_callbacks(context), &swapchain->views[i]);
    record_result(context, result);
    if (result != VK_SUCCESS) {
      ORZO_VK_REPORT(device, result);
      // The null entry keeps the vector index equal to the image index, and teardown skips it.
      swapchain->views[i] = VK_NULL_HANDLE;
    }
  }
  return 1;
}

// The type check turns away anything that is not a swapchain record. The record stays allocated,
// since orzo__destroy_swapchain still needs it after this call.
void orzo__vk_destroy_swapchain(orzo_swapchain *swapchain) {
  if (!orzo_IsStructType(swapchain, ORZO_STRUCT_TYPE_SWAPCHAIN)) return;
  destroy_swapchain_objects(swapchain);
}

// ---------------------------------------------------------------------------
// Acquire (slot 17), present (slot 15), accessors (slots 119-121)

int orzo__vk_acquire_next_image(orzo_swapchain *swapchain) {
  // Acquires the next image and stores its index in current_image, which present and the
  // current-image accessor read. On any outcome other than success or suboptimal, current_image
  // keeps its old value.
  if (!swapchain || !swapchain->backend || swapchain->backend->swapchain == VK_NULL_HANDLE) return ORZO_ACQUIRE_FAILED;
  orzo_context *context = swapchain->context;
  uint32_t index = 0;
  // Bounded: a window that yields no image (hidden, or a compositor that
  // holds them all) must not freeze the main thread.
  VkResult result =
      vkAcquireNextImageKHR(vk_device(context), swapchain->backend->swapchain, ORZO_ACQUIRE_TIMEOUT_NS,
                            swapchain->backend->image_available[context->frame_in_flight & 1], VK_NULL_HANDLE, &index);
  record_result(context, result);
  // Suboptimal still delivers an image and signals the semaphore, so the frame has to be drawn.
  // Whether to rebuild is decided after the present.
  if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
    swapchain->current_image = index;
    return ORZO_ACQUIRE_OK;
  }
  // No image was acquired. This gets its own code so that the caller can tell a swapchain in need
  // of a rebuild from a failure.
  if (result == VK_ERROR_OUT_OF_DATE_KHR) return ORZO_ACQUIRE_OUT_OF_DATE;
  // VK_TIMEOUT and VK_NOT_READY leave the semaphore unsignalled: nothing
  // may wait on it, so the frame is skipped. Lost surfaces and devices are
  // failures.
  if (result == VK_TIMEOUT || result == VK_NOT_READY)
    orzo__log(context->device, "Swapchain: no image was ready within %llu ms; the frame is skipped.\n",
              (unsigned long long)(ORZO_ACQUIRE_TIMEOUT_NS / 1000000));
  else
    ORZO_VK_REPORT(context->device, result);
  return ORZO_ACQUIRE_FAILED;
}

// Presents current_image. Returns -1 for a failure, 1 to keep the swapchain and 0 when it should
// be rebuilt. It needs a successful acquire first, and a submit that signals the render-finished
// semaphore of that image.
int orzo__vk_present(orzo_context *context, orzo_queue_slot *queue) {
  if (!context || !context->swapchain || !context->swapchain->backend || !queue) return -1;
  orzo_swapchain *swapchain = context->swapchain;
  VkSemaphore wait = swapchain->backend->render_finished[swapchain->current_image];
  VkPresentInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &wait;
  info.swapchainCount = 1;
  info.pSwapchains = &swapchain->backend->swapchain;
  info.pImageIndices = &swapchain->current_image;
  VkResult result = vkQueuePresentKHR(queue->queue, &info);
  record_result(context, result);
  if (result < 0 && result != VK_ERROR_OUT_OF_DATE_KHR) {
    ORZO_VK_REPORT(context->device, result);
    // A lost surface or device cannot be mended by a rebuild.
    if (result != VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT) return -1;
  }
  // Out of date also ends up here without an error report, as it is an ordinary result of resizing
  // a window.
  return orzo__present_keeps_swapchain(context, result);
}

// Takes a frame index, not an image index. The mask folds any counter onto the two semaphores, for
// example 5 & 1 = 1, and matches the mask used by the acquire.
VkSemaphore orzo__vk_swapchain_acquire_semaphore(orzo_swapchain *swapchain, uint32_t frame_index) {
  if (!swapchain || !swapchain->backend) return VK_NULL_HANDLE;
  return swapchain->backend->image_available[frame_index & 1];
}

// Takes an image index, not a frame index. The submit must signal the semaphore of the acquired
// image, because orzo__vk_present waits on render_finished[current_image].
VkSemaphore orzo__vk_swapchain_render_semaphore(orzo_swapchain *swapchain, uint32_t image_index) {
  if (!swapchain || !swapchain->backend || image_index >= orzo_VectorCount(swapchain->backend->render_finished))
    return VK_NULL_HANDLE;
  return swapchain->backend->render_finished[image_index];
}

// Gives the image of the latest successful acquire. The bounds check also covers a swapchain whose
// image list is empty.
VkImage orzo__vk_swapchain_current_image(orzo_swapchain *swapchain) {
  if (!swapchain || swapchain->current_image >= orzo_VectorCount(swapchain->images)) return VK_NULL_HANDLE;
  return swapchain->images[swapchain->current_image].image;
}

// Claims a free queue of the family by compare-and-swap.
orzo_queue_slot *claim_queue(orzo_device *device, uint32_t family) {
  // Returns a slot that the caller then owns until release_queue, or null if the family has no
  // group or every slot is taken. The family index must be within the device's family table.
  if (!device->families) return nullptr;
  orzo_queue_family_group *group = device->families[family];
  if (!group) return nullptr;
  for (uint32_t i = 0; i < group->slot_count; ++i) {
    uint32_t expected = 0;
    // Ownership is settled by this swap from 0 to 1, so two threads creating contexts cannot get
    // the same slot. With slots claimed as 1, 0, 0 the first swap fails and the second returns
    // slot 1. free_count is bookkeeping and plays no part in the choice.
    if (std::atomic_ref<uint32_t>(group->slots[i].claimed).compare_exchange_strong(expected, 1)) {
      std::atomic_ref<uint32_t>(group->free_count).fetch_sub(1);
      return &group->slots[i];
    }
  }
  return nullptr;
}

// Accepts null, so a context that failed before claiming a queue can be destroyed by the same
// path. Work on the queue must be finished, as another context may claim it at once.
void release_queue(orzo_queue_slot *slot) {
  if (!slot) return;
  std::atomic_ref<uint32_t>(slot->claimed).store(0);
  std::atomic_ref<uint32_t>(slot->group->free_count).fetch_add(1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Choices

VkSurfaceFormatKHR orzo__vk_choose_surface_format(orzo_context *context, const VkSurfaceFormatKHR *formats,
                                                  uint32_t count) {
  // Tries the preferred format, then BGRA8 sRGB, RGBA8 sRGB, BGRA8 UNORM and RGBA8 UNORM, each
  // with the sRGB colour space, and finally the first entry reported. The context may be null,
  // which means no preference.
  orzo_device *device = context ? context->device : nullptr;
  const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  if (count == 0 || !formats) {
    // Nothing reported: the default, as for a single UNDEFINED entry.
    return {VK_FORMAT_B8G8R8A8_SRGB, srgb};
  }
  // A single UNDEFINED entry is how a surface says that it has no preferred format, so any choice
  // is allowed.
  if (count == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
    orzo__log(device, "Swapchain: Surface format is UNDEFINED. Choosing VK_FORMAT_B8G8R8A8_SRGB by default.\n");
    return {VK_FORMAT_B8G8R8A8_SRGB, srgb};
  }
  uint32_t preferred = context ? context->preferred_format : 0;
  if (preferred == 0) {
    orzo__log(device, "Swapchain: User preference is UNDEFINED. Defaulting preference to VK_FORMAT_B8G8R8A8_SRGB.\n");
    preferred = VK_FORMAT_B8G8R8A8_SRGB;
  } else {
    orzo__log(device, "Swapchain: User preference is Format %d.\n", int(preferred));
  }
  // Both format and colour space must match. A preferred format offered with just an HDR colour
  // space counts as unavailable.
  auto find = [&](VkFormat wanted) -> const VkSurfaceFormatKHR * {
    for (uint32_t i = 0; i < count; ++i)
      if (formats[i].format == wanted && formats[i].colorSpace == srgb) return &formats[i];
    return nullptr;
  };
  if (const VkSurfaceFormatKHR *f = find(VkFormat(preferred))) {
    orzo__log(device, "Swapchain: Found exact user preference: Format %d, Colorspace %d\n", int(f->format),
              int(f->colorSpace));
    return *f;
  }
  orzo__log(device, "Swapchain: User preferred format (%d) with SRGB colorspace not available.\n", int(preferred));
  if (const VkSurfaceFormatKHR *f = find(VK_FORMAT_B8G8R8A8_SRGB)) {
    orzo__log(device, "Swapchain: Falling back to available VK_FORMAT_B8G8R8A8_SRGB.\n");
    return *f;
  }
  if (const VkSurfaceFormatKHR *f = find(VK_FORMAT_R8G8B8A8_SRGB)) {
    orzo__log(device, "Swapchain: Falling back to available VK_FORMAT_R8G8B8A8_SRGB.\n");
    return *f;
  }
  orzo__log(device, "Swapchain: No SRGB formats with SRGB colorspace available.\n");
  if (const VkSurfaceFormatKHR *f = find(VK_FORMAT_B8G8R8A8_UNORM)) {
    orzo__log(device,
              "Swapchain: Falling back to VK_FORMAT_B8G8R8A8_UNORM with SRGB colorspace (Manual gamma "
              "needed).\n");
    return *f;
  }
  if (const VkSurfaceFormatKHR *f = find(VK_FORMAT_R8G8B8A8_UNORM)) {
    orzo__log(device,
              "Swapchain: Falling back to VK_FORMAT_R8G8B8A8_UNORM with SRGB colorspace (Manual gamma "
              "needed).\n");
    return *f;
  }
  orzo__log(device, "Swapchain: No UNORM formats with SRGB colorspace available.\n");
  orzo__log(device,
            "Swapchain: Critical Fallback! Using first available format: Format %d, Colorspace %d. Check "
            "results!\n",
            int(formats[0].format), int(formats[0].colorSpace));
  return formats[0];
}

// FIFO is the one mode Vulkan requires every surface to support, so it serves both for vsync and
// as the fallback.
VkPresentModeKHR orzo__vk_choose_present_mode(int vsync, const VkPresentModeKHR *modes, uint32_t count) {
  if (vsync || !modes || count == 0) return VK_PRESENT_MODE_FIFO_KHR;
  // The driver's order decides between mailbox and immediate: a list of FIFO, IMMEDIATE, MAILBOX
  // gives IMMEDIATE.
  for (uint32_t i = 0; i < count; ++i)
    if (modes[i] == VK_PRESENT_MODE_MAILBOX_KHR || modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR) return modes[i];
  return VK_PRESENT_MODE_FIFO_KHR;
}

// One more than the minimum, so that the application is less likely to wait on images the driver
// holds. A maximum of 0 means no limit: min 2, max 0 gives 3, while min 2, max 2 gives 2.
uint32_t orzo__vk_swapchain_image_count(const VkSurfaceCapabilitiesKHR *capabilities) {
  uint32_t count = capabilities->minImageCount + 1;
  if (capabilities->maxImageCount != 0 && count > capabilities->maxImageCount) count = capabilities->maxImageCount;
  return count;
}

// Returns one bit in order of preference, opaque first so that the window does not blend with what
// lies behind it. A mask of pre-multiplied and inherit gives pre-multiplied.
VkCompositeAlphaFlagBitsKHR orzo__vk_choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
  const VkCompositeAlphaFlagBitsKHR order[] = {
      VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
      VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR};
  for (VkCompositeAlphaFlagBitsKHR bit : order)
    if (supported & bit) return bit;
  return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

// Each side is clamped on its own. With limits of 1 to 4096, a framebuffer of 5000 by 0 gives 4096
// by 1.
VkExtent2D orzo__vk_swapchain_extent(const VkSurfaceCapabilitiesKHR *capabilities, uint32_t framebuffer_width,
                                     uint32_t framebuffer_height) {
  auto clamp = [](uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  return {clamp(framebuffer_width, capabilities->minImageExtent.width, capabilities->maxImageExtent.width),
          clamp(framebuffer_height, capabilities->minImageExtent.height, capabilities->maxImageExtent.height)};
}

int orzo__present_keeps_swapchain(orzo_context *context, VkResult result) {
  // The dirty flag stands for a pending vsync switch, applied below by flipping the flag. It
  // forces a rebuild whatever the present returned.
  bool dirty = (context->flags & ORZO_CONTEXT_SWAPCHAIN_DIRTY) != 0;
  if (!dirty && result != VK_ERROR_OUT_OF_DATE_KHR) {
    if (result != VK_SUBOPTIMAL_KHR) return 1;
    uint32_t fb_w = 0, fb_h = 0, win_w = 0, win_h = 0;
    if (context->window_info.get_size)
      context->window_info.get_size(&context->window_info, &fb_w, &fb_h, &win_w, &win_h);
    // Suboptimal alone does not cause a rebuild: if the framebuffer still has the swapchain's
    // size, a new one could come out just as suboptimal and be rebuilt every frame. An 800x600
    // swapchain is kept at 800x600 and replaced once the window reports 1024x768.
    if (context->swapchain && fb_w == context->swapchain->width && fb_h == context->swapchain->height) return 1;
  }
  if (dirty) {
    // The flip comes before the rebuild, which reads the vsync flag to choose the present mode.
    // Clearing the dirty flag with it keeps a later present from flipping it back.
    context->flags ^= ORZO_CONTEXT_VSYNC;
    context->flags &= ~ORZO_CONTEXT_SWAPCHAIN_DIRTY;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Lifecycle

orzo_swapchain *orzo__create_swapchain(orzo_context *context, const char *name) {
  if (!context) return nullptr;
  orzo_swapchain *swapchain = (orzo_swapchain *)zeroed(context_allocator(context), sizeof(orzo_swapchain));
  if (!swapchain) return nullptr;
  swapchain->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_SWAPCHAIN);
  swapchain->context = context;
  swapchain->name = name;
  // Set before the backend call because orzo__vk_create_swapchain takes its target from
  // context->swapchain.
  context->swapchain = swapchain;
  auto create = orzo__device_op<orzo_vk_create_swapchain_fn>(context->device, ORZO_SLOT_CREATE_SWAPCHAIN);
  if (!create || !create(context)) {
    // Whatever the failed step made is destroyed with the record.
    destroy_swapchain_objects(swapchain);
    context->swapchain = nullptr;
    orzo_tlsf_free(context_allocator(context), swapchain);
    return nullptr;
  }
  // Computed after the backend has filled in the real extent. A width of 1280 gives 1/1280, and a
  // zero size gives 0 instead of infinity.
  swapchain->reciprocal_width = swapchain->width ? 1.0f / float(swapchain->width) : 0.0f;
  swapchain->reciprocal_height = swapchain->height ? 1.0f / float(swapchain->height) : 0.0f;
  return swapchain;
}

// Frees the record as well, so the pointer is dead afterwards. The caller must have waited for the
// device to go idle; this function does not wait.
void orzo__destroy_swapchain(orzo_swapchain *swapchain) {
  if (!orzo_IsStructType(swapchain, ORZO_STRUCT_TYPE_SWAPCHAIN)) return;
  orzo_context *context = swapchain->context;
  auto destroy = orzo__device_op<orzo_vk_destroy_swapchain_fn>(context->device, ORZO_SLOT_DESTROY_SWAPCHAIN);
  if (destroy) destroy(swapchain);
  destroy_swapchain_objects(swapchain);  // nothing left when slot 99 ran
  // Cleared so that the context does not keep a pointer to freed memory and a later rebuild or
  // teardown sees that there is no swapchain.
  if (context->swapchain == swapchain) context->swapchain = nullptr;
  swapchain->struct_type = 0;
  orzo_tlsf_free(context_allocator(context), swapchain);
}

// Replaces the swapchain with a new record, so pointers to the old one must be fetched again from
// the context. On failure context->swapchain is null and further calls return 0 at once.
int orzo__rebuild_swapchain(orzo_context *context) {
  if (!context || !context->swapchain) return 0;
  // Read now because the record holding it is freed below.
  const char *name = context->swapchain->name;
  // Both frames in flight and everything else on the device are done with
  // the old images and semaphores once the device is idle.
  auto wait_idle = orzo__device_op<orzo_vk_device_wait_idle_fn>(context->device, ORZO_SLOT_DEVICE_WAIT_IDLE);
  if (wait_idle) wait_idle(context->device);
  orzo__destroy_swapchain(context->swapchain);
  // Framebuffers of legacy render passes name the old images' views.
  auto release_framebuffers =
      orzo__device_op<orzo_vk_release_frame_framebuffers_fn>(context->device, ORZO_SLOT_RELEASE_FRAME_FRAMEBUFFERS);
  if (release_framebuffers && context->frame_commands)
    for (uint32_t f = 0; f < ORZO_FRAMES_IN_FLIGHT; ++f) release_framebuffers(context, f);
  orzo_swapchain *swapchain = orzo__create_swapchain(context, name);
  if (!swapchain) return 0;
  // Set on the new record, since the flags of the old one were lost with it.
  swapchain->flags |= ORZO_SWAPCHAIN_REBUILT;
  return 1;
}

// Sets up memory, backend, surface, swapchain and queue in that order, each step needing the ones
// before it. A failure after the memory step goes through orzo__destroy_window_context, which
// copes with the parts that were not made.
orzo_context *orzo__create_window_context(orzo_device *device, const orzo_window_info *window, const char *title,
                                          int vsync, uint32_t preferred_format, uint64_t memory_size) {
  if (!device || !device->backend || !window || !window->window) return nullptr;
  orzo_tlsf_allocator *device_allocator = orzo__device_allocator(device);
  orzo_context *context = (orzo_context *)zeroed(device_allocator, sizeof(orzo_context));
  if (!context) return nullptr;
  context->device = device;
  // Requests below 64 KiB are raised to 65536 bytes; larger ones are passed on unchanged.
  if (memory_size < (64u << 10)) memory_size = 64u << 10;
  if (!orzo__init_context_memory(context, memory_size)) {
    // Context memory does not exist yet, so the full teardown cannot run; the bare record is
    // handed back to the device allocator.
    orzo_tlsf_free(device_allocator, context);
    return nullptr;
  }
  context->device = device;
  context->window_info = *window;
  context->preferred_format = preferred_format;
  if (vsync) context->flags |= ORZO_CONTEXT_VSYNC;
  orzo__log(device, "Create swap chain\n");

  auto new_backend = orzo__device_op<orzo_vk_new_context_backend_fn>(device, ORZO_SLOT_NEW_CONTEXT_BACKEND);
  context->backend = new_backend ? new_backend(context) : nullptr;
  bool ok = context->backend != nullptr;

  auto create_surface = orzo__device_op<orzo_vk_create_window_surface_fn>(device, ORZO_SLOT_CREATE_WINDOW_SURFACE);
  if (ok && (!create_surface || !create_surface(context))) {
    orzo__log(device, "Unable to create window surface!\n");
    orzo__console_warning("Unable to create window surface!\n");
    ok = false;
  }
  if (ok && !orzo__create_swapchain(context, title)) ok = false;
  // graphics_family was filled in while the swapchain was created, so the claim cannot move up.
  // Every slot of that family may already belong to other contexts, which fails this one.
  if (ok && !(context->graphics_queue = claim_queue(device, context->graphics_family))) {
    orzo__log(device, "No free queue in the presenting queue family %u.\n", context->graphics_family);
    ok = false;
  }
  if (!ok) {
    orzo__console_warning("Unable to initialise the renderer. Check any validation errors.\n");
    orzo__destroy_window_context(context);
    return nullptr;
  }
  context->flags |= ORZO_CONTEXT_INITIALISED;
  return context;
}

// Undoes the creation roughly in reverse and also serves as its failure path, so any member may
// still be null. The idle wait comes first because the calls after it destroy objects the GPU
// might be using.
void orzo__destroy_window_context(orzo_context *context) {
  if (!context) return;
  orzo_device *device = context->device;
  auto wait_idle = orzo__device_op<orzo_vk_device_wait_idle_fn>(device, ORZO_SLOT_DEVICE_WAIT_IDLE);
  if (wait_idle) wait_idle(device);
  orzo__destroy_queue_frame_records(context);
  orzo__destroy_frame_graph_semaphore_sets(context);
  release_queue(context->graphics_queue);
  context->graphics_queue = nullptr;
  // Must come before the surface is destroyed and before the backend is freed, since the swapchain
  // objects were created with callbacks held in that backend.
  if (context->swapchain) orzo__destroy_swapchain(context->swapchain);
  auto destroy_surface = orzo__device_op<orzo_vk_destroy_window_surface_fn>(device, ORZO_SLOT_DESTROY_WINDOW_SURFACE);
  if (destroy_surface) destroy_surface(context);
  orzo_tlsf_allocator *allocator = context_allocator(context);
  if (context->backend) orzo_tlsf_free(allocator, context->backend);
  context->backend = nullptr;
  // Releases the memory behind the context allocator, so whatever was allocated from it has to be
  // freed by now. The context record came from the device allocator and is freed last.
  orzo__free_context_memory(context);
  orzo_tlsf_free(orzo__device_allocator(device), context);
}

// The caller owns the timeline storage. It starts at value 0, and a failed creation resets the
// whole struct, so a half-set timeline is not mistaken for a valid one.
int orzo__init_execution_timeline(orzo_device *device, orzo_execution_timeline *timeline) {
  if (!timeline) return 0;
  timeline->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_EXECUTION_TIMELINE);
  timeline->device = device;
  timeline->semaphore = nullptr;
  timeline->value = 0;
  auto create = orzo__device_op<orzo_vk_create_timeline_semaphore_fn>(device, ORZO_SLOT_CREATE_TIMELINE_SEMAPHORE);
  if (!create || !create(device, timeline)) {
    *timeline = {};
    return 0;
  }
  return 1;
}

// Puts the functions of this backend into the platform table, from which orzo__device_op fetches
// them by slot. The signatures must agree with the function types named at those calls, and a slot
// left empty is treated there as a failed create or a skipped step.
void orzo__vk_fill_swapchain_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_PRESENT, &orzo__vk_present);
  orzo__set_slot(platform, ORZO_SLOT_ACQUIRE_NEXT_IMAGE, &orzo__vk_acquire_next_image);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_SWAPCHAIN, &orzo__vk_create_swapchain);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_WINDOW_SURFACE, &orzo__vk_create_window_surface);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_WINDOW_SURFACE, &orzo__vk_destroy_window_surface);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_SWAPCHAIN, &orzo__vk_destroy_swapchain);
  orzo__set_slot(platform, ORZO_SLOT_SWAPCHAIN_ACQUIRE_SEMAPHORE, &orzo__vk_swapchain_acquire_semaphore);
  orzo__set_slot(platform, ORZO_SLOT_SWAPCHAIN_RENDER_SEMAPHORE, &orzo__vk_swapchain_render_semaphore);
  orzo__set_slot(platform, ORZO_SLOT_SWAPCHAIN_CURRENT_IMAGE, &orzo__vk_swapchain_current_image);
}
