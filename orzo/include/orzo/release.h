// Orzo: releasing GPU objects and reporting memory.
//
// A GPU object may still be read by a frame in flight when the program lets
// go of it, so objects are released either at once (the Now variants, such as
// orzo_FreeBufferNow, for objects the GPU can no longer touch) or deferred:
// orzo_FreeBuffer and the other deferred frees queue the object in the
// device's list of the current frame slot (device frame counter & 1), and
// orzo_UpdateDevice, called once at the start of every frame, advances the
// counter and releases the list of the slot it comes back to:
//
//   orzo_FreeBuffer(vertices);      // counter k: queued in list k & 1
//   orzo_UpdateDevice(device);      // counter k + 1: still alive
//   orzo_UpdateDevice(device);      // counter k + 2: released
//
// The memory report lists the blocks still in use in one pool of an
// allocator; the device prints it for every pool when it finds a leak at
// shutdown.
//
// All of this runs on the main thread.
#pragma once

#include <cstdint>

struct orzo_device;
struct orzo_tlsf_allocator;
struct orzo_tlsf_block;

// Advances the device frame counter and releases everything queued while the
// counter had the new counter's parity (two updates ago). Returns the number
// of list entries processed (0 for a null device).
uint32_t orzo_UpdateDevice(orzo_device *device);

// The device frame counter (0 for a null device).
uint32_t orzo_GetDeviceFrameCounter(orzo_device *device);

// Memory report of one pool of an allocator, from its first block to the
// pool's sentinel: prints "Current used blocks in ORZO memory", each used
// block when print_each is set (struct type, Vulkan allocation with its
// timestamp, category and command, or an unknown block), then the counts of
// free and used blocks and of device, renderer and filtered Vulkan
// allocations (category and command both equal to the filters). Returns the
// number of used blocks. (Also declared in orzo/device.h.)
uint32_t orzo_PrintMemoryBlocks(orzo_tlsf_allocator *allocator, orzo_tlsf_block *first_block, int print_each,
                                uint32_t category_filter, uint32_t command_filter);

// The memory report of every pool of the device allocator, one after the
// other. Returns the used blocks of all pools (0 for a null device).
uint32_t orzo_PrintDeviceMemoryBlocks(orzo_device *device, int print_each);
