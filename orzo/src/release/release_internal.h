// Orzo release internals: the deferred-release lists of the device, the
// release dispatcher by struct type, the sweep of objects without a store, the
// shutdown passes and the allocation printer of the memory reports.
#pragma once

#include <cstdint>

#include "orzo/objects.h"
#include "orzo/release.h"

struct orzo_device;
struct orzo_tlsf_allocator;
struct orzo_tlsf_block;

// Queues a record that begins with a struct-type word in the device's object
// list of the current frame slot (frame counter & 1); orzo_UpdateDevice
// releases it through orzo__release_object two updates later. 1 when
// queued; 0 (logged) when the list could not grow, and the record is then
// left alive rather than released under a frame that may still use it.
int orzo__defer_release(orzo_device *device, void *record);

// The dispatcher: releases a record by its struct-type word. allocator is
// where the record lives (the device's or a context's). Records of a kind
// without a release routine are left as they are. Kinds:
//   0x0E buffer allocator, 0x18 execution timeline, 0x32 pipeline layout,
//   0x33 shader define list (a block of allocator), 0x15 shader, 0x0A set
//   layout; the kinds of the areas below through their release routines.
void orzo__release_object(orzo_tlsf_allocator *allocator, void *record);

// Release routines of kinds whose areas provide them, each defined by the
// area of its kind. record carries the kind's struct-type word; allocator is
// where the record lives.
void orzo__release_image_object(orzo_tlsf_allocator *allocator, void *record);  // 0x02
void orzo__release_image_view_object(orzo_tlsf_allocator *allocator, void *record);  // 0x2B
void orzo__release_image_view_array_object(orzo_tlsf_allocator *allocator, void *record);  // 0x01
void orzo__release_sampler_object(orzo_tlsf_allocator *allocator, void *record);  // 0x05
void orzo__release_layer_object(orzo_tlsf_allocator *allocator, void *record);  // 0x07
void orzo__release_pipeline_template_object(orzo_tlsf_allocator *allocator, void *record);  // 0x09
void orzo__release_uniform_buffer_object(orzo_tlsf_allocator *allocator, void *record);  // 0x0D
void orzo__release_compute_object(orzo_tlsf_allocator *allocator, void *record);  // 0x10
void orzo__release_context_object(orzo_tlsf_allocator *allocator, void *record);  // 0x2D

// Processes the lists of frame slot (0 or 1): the buffer list (every buffer
// still allocated released), then the entries the object list held when the
// pass began, through the dispatcher. Entries queued meanwhile (a layer
// queues its buffers) stay for the next pass over the slot. Returns the
// entries processed.
uint32_t orzo__release_deferred_slot(orzo_device *device, uint32_t frame_slot);

// Device shutdown, first: both slots are processed until both lists of both
// kinds are empty.
void orzo__release_all_deferred(orzo_device *device);

// Flags of orzo__release_unstored_objects.
enum : uint32_t {
  ORZO_RELEASE_CONTEXTS = 0x1,  // also contexts
  ORZO_RELEASE_TIMELINES = 0x2,  // also execution timelines
};
// Every used block of the owner's allocator (the device's or a context's),
// in all its pools, whose user area begins with the struct-type word of a
// pipeline template, buffer allocator, pipeline layout or shader define list
// (and of the kinds of flags) is collected, then each is released through
// the dispatcher. Returns the number released.
uint32_t orzo__release_unstored_objects(void *owner, uint32_t flags);

// Device shutdown, before the buffer allocators go: prints (console, yellow,
// and log) the buffers of device-level allocators that were never freed,
// one line per allocator with their count and bytes. Returns the number.
uint32_t orzo__report_unfreed_buffers(orzo_device *device);

// The first block of pool index of the device allocator (pool 0 follows the
// allocator state at the start of the OS block); null past the pools.
orzo_tlsf_block *orzo__device_pool_first_block(orzo_device *device, uint32_t pool_index);

// One line of the memory report for the used block at user: a named struct
// type (skipped when struct_type_filter is not 0 and differs), a Vulkan
// allocation (no struct-type filter; skipped when a category or command filter
// is given and differs), or an unknown block of more than 3 bytes.
void orzo__print_allocation(orzo_tlsf_allocator *allocator, void *user, orzo_tlsf_block *block,
                            uint32_t category_filter, uint32_t command_filter, uint32_t struct_type_filter);

// Names of the allocation tag: category 1 "Renderer", 2 "Device"; commands
// 1 "Surface" .. 26 "Compute Pipeline"; "UNKNOWN" otherwise.
const char *orzo__allocation_category_name(uint32_t category);
const char *orzo__allocation_command_name(uint32_t command);
