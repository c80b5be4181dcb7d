// Layer internals: the layer record kept in the context's layer store, the
// common set-up, instance-buffer growth and the frame-graph hooks.
#pragma once

#include <cstdint>

#include "orzo/layers.h"

struct orzo_tlsf_allocator;

// One frame in flight of a layer.
struct orzo_layer_frame {
  orzo_buffer *host_buffer;  // host-visible, coherent; transfer source and destination
  orzo_buffer *device_buffer;  // GPU instance layers only
  unsigned char *write_pointer;  // into the host buffer's mapping
  uint32_t instance_count;
  uint64_t upload_size;  // instance count x size when the open instruction was last closed
  uint32_t bindless_index;  // of the device buffer, ~0u when none
};

// Struct type 0x07, the item of the context's layer store. Fields in order.
struct orzo_layer {
  uint32_t struct_type;
  uint64_t handle_value;
  orzo_resource_store *store;
  const char *name;
  orzo_context *context;
  uint32_t current_frame;
  uint32_t previous_frame;
  orzo_layer_frame frames[2];
  uint32_t upload_pending[2];
  // Mesh layers.
  orzo_buffer *vertex_buffer;
  orzo_buffer *index_buffer;
  uint64_t vertex_write_offset;
  uint64_t index_write_offset;
  orzo_mesh_draw *mesh_draws;  // orzo_vector
  orzo_draw_instruction open;
  uint64_t instance_size;
  uint32_t colour;  // r bits 0-7 ... a bits 24-31
  float intensity;
  struct {
    int32_t x, y;
    uint32_t width, height;
  } scissor;
  orzo_viewport_record viewport;
  orzo_draw_instruction *instructions[2];  // orzo_vector per frame in flight
  uint32_t iterator;
  uint32_t open_flag;
  void *resource_node;  // the frame-graph resource that carries the layer this frame
  orzo_buffer *resource_buffer;  // the buffer placed for that resource
  uint32_t flags;  // ORZO_LAYER_*
};

// The layer of a handle, or null.
orzo_layer *orzo__get_layer(orzo_handle handle);
// Common set-up of a fresh layer record: host buffers, counts, instruction
// arrays, colour, intensity, scissor and viewport. 0 when a buffer could not
// be made (the caller releases what was made).
int orzo__init_layer(orzo_layer *layer, uint64_t instance_size, uint32_t capacity);
// Closes the open instruction (appending it when it holds instances).
void orzo__end_instance_instruction(orzo_layer *layer);
// Empties the current frame's instruction list.
void orzo__reset_layer_frame(orzo_layer *layer);
// Grows the current frame's host buffer (and a GPU layer's device copy) to
// hold bytes_needed; 1 on success.
int orzo__grow_layer_instance_buffer(orzo_layer *layer, uint64_t unit, uint64_t bytes_needed);

// Frame-graph resource callbacks: the byte count an instance layer's
// transient takes (0: none this frame), and the device buffer of a GPU layer
// for the current and previous frame with its bindless index.
uint64_t orzo__layer_resource_size(orzo_layer *layer, void *node);
orzo_buffer *orzo__layer_current_buffer(orzo_layer *layer, void *node, uint32_t *bindless_index);
orzo_buffer *orzo__layer_previous_buffer(orzo_layer *layer, void *node, uint32_t *bindless_index);

// Item size of the context's layer store.
inline constexpr uint32_t ORZO_LAYER_RECORD_SIZE = sizeof(orzo_layer);
