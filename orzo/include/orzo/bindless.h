// Orzo bindless descriptors: the global descriptor set through which shaders
// reach every buffer, image and sampler by index.
//
// The device creates the global set layout "Orzo Global Descriptor Layout",
// its one descriptor set and the standard pipeline layout (the global set as
// set 0, 128 bytes of push constants for vertex, fragment and compute). Each
// binding has a lock-free index allocator; an index handed out stays valid
// until it is released.
//
//   int32_t index = orzo_AcquireStorageBufferIndex(device, buffer);   // -1 when binding 5 is full
//   ... shaders read the buffer as buffers[index] ...
//   orzo_ReleaseStorageBufferIndex(device, index);
#pragma once

#include <cstdint>

struct orzo_device;
struct orzo_buffer;
struct orzo_set_layout;
struct orzo_pipeline_layout;

// Bindings of the global set.
enum : uint32_t {
  ORZO_BINDLESS_SAMPLERS = 0,
  ORZO_BINDLESS_IMAGES = 1,
  ORZO_BINDLESS_CUBE_IMAGES = 2,
  ORZO_BINDLESS_COLLECTION_IMAGES = 3,  // image collections, the debug font, editor images
  ORZO_BINDLESS_SMALL_IMAGES = 4,
  ORZO_BINDLESS_STORAGE_BUFFERS = 5,
  ORZO_BINDLESS_STORAGE_IMAGES = 6,
  ORZO_BINDLESS_UNIFORM_BUFFERS = 7,
  ORZO_BINDLESS_CUBE_ARRAY_IMAGES = 8,
  ORZO_BINDLESS_BINDING_COUNT = 9,
};

// An index of binding 5 written with the buffer's range, or -1 when the
// binding is full or an argument is null.
int32_t orzo_AcquireStorageBufferIndex(orzo_device *device, const orzo_buffer *buffer);
// Gives a binding-5 index back at once; -1 is ignored.
void orzo_ReleaseStorageBufferIndex(orzo_device *device, int32_t index);
// Gives it back when the device's current frame slot is released, so that
// frames still in flight keep reading the old descriptor. 1 when queued (or
// -1 was given), 0 when the list could not grow (the index is then kept).
int orzo_ReleaseStorageBufferIndexDeferred(orzo_device *device, int32_t index);
// Any binding of the global set: gives an index back at once (a
// sampled-image slot shows the default image again), or when the device's
// current frame slot is released, like orzo_ReleaseStorageBufferIndexDeferred.
// -1 is ignored; the deferred call returns 0 when the list could not grow.
void orzo_ReleaseBindlessIndex(orzo_device *device, uint32_t binding, int32_t index);
int orzo_ReleaseBindlessIndexDeferred(orzo_device *device, uint32_t binding, int32_t index);
// 1 when index of the global binding is handed out, else 0 (also for a
// binding or index out of range).
int orzo_IsBindlessIndexInUse(orzo_device *device, int32_t index, uint32_t binding);
// The number of descriptors of a binding of the global set (its indexes are
// 0 .. size - 1); 0 for a binding out of range or a device without the set.
// Shaders that take an index from data bound it by this before they read.
uint32_t orzo_GetBindlessBindingSize(orzo_device *device, uint32_t binding);

// The device's global set layout and standard pipeline layout (null when the
// device has none).
orzo_set_layout *orzo_GetGlobalSetLayout(orzo_device *device);
orzo_pipeline_layout *orzo_GetStandardPipelineLayout(orzo_device *device);
