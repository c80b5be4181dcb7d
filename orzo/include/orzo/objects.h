// Orzo: object headers, generation-checked handles, resource stores and the
// library's growable arrays.
//
// The struct-type word
// --------------------
// Every record handed out by pointer or handle begins with a 32-bit word:
//   bits 0-15   0x4E57 (the bytes 'W' 'N' in memory), the mark;
//   bits 16-23  the struct type id;
//   bits 24-31  0.
// A pointer a caller hands back can so be tested before use:
//
//   if (!orzo_IsStructType(record, ORZO_STRUCT_TYPE_IMAGE)) return nullptr;
//
// The ORZO_STRUCT_TYPE_* constants hold the type with the mark bits clear
// (id << 16); the header word written into a record is
// orzo_StructTypeWord(type) = type | 0x4E57.
//
// Buffers, bitmaps, image collections and atlas regions carry no header.
//
// Handles and resource stores
// ---------------------------
// Long-lived GPU objects (images, image views, samplers, shaders, computes,
// uniform buffers, layers) live in typed resource stores and are referred to
// by 16-byte handles {value, store}: the value holds the slot index (bits
// 0-31) and the slot's generation (bits 32-55). A slot's generation grows each
// time the slot is taken again, and a released slot's alive bit is clear, so
// a handle kept after its object was released resolves to nothing, even after
// the slot holds a new object. Items are allocated 32 at a time and never
// move while their slot lives. The store operations are internal to the
// library (objects/objects_internal.h); orzo_GetCheckedObject is the one
// lookup behind every typed getter.
//
// orzo_vector
// -----------
// The library's growable array is a plain data pointer (T *) that points
// directly behind a 16-byte orzo_vector_header. A null pointer is the empty
// vector (count and capacity 0).
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>

#include "orzo/memory.h"

typedef uint32_t orzo_struct_type;

// The mark in bits 0-15 of every header word.
constexpr uint32_t ORZO_STRUCT_TYPE_MARK = 0x4E57u;
// The bits of a header word that hold the type (bits 16-31).
constexpr uint32_t ORZO_STRUCT_TYPE_BITS = 0xFFFF0000u;

// Type id -> type value (id in bits 16-23, mark bits clear).
constexpr orzo_struct_type orzo_StructType(uint32_t id) { return (id & 0xFFu) << 16; }
// Type value -> the header word written at the start of a record.
constexpr uint32_t orzo_StructTypeWord(orzo_struct_type type) { return type | ORZO_STRUCT_TYPE_MARK; }

// Types with a name (orzo__struct_type_name gives it).
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY = 0x01u << 16;  // "image_view_array"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE = 0x02u << 16;  // "image"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMGUI_IMAGE = 0x03u << 16;  // "imgui_image"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE_COLLECTION = 0x04u << 16;  // "image_collection"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SAMPLER = 0x05u << 16;  // "sampler"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_LAYER = 0x07u << 16;  // "layer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PIPELINE = 0x08u << 16;  // "pipeline"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PIPELINE_TEMPLATE = 0x09u << 16;  // "pipeline_template"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SET_LAYOUT = 0x0Au << 16;  // "set_layout"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DESCRIPTOR_SET = 0x0Bu << 16;  // "descriptor_set"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_UNIFORM_BUFFER = 0x0Du << 16;  // "uniform_buffer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR = 0x0Eu << 16;  // "buffer_allocator"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DESCRIPTOR_POOL = 0x0Fu << 16;  // "descriptor_pool"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_COMPUTE = 0x10u << 16;  // "compute"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_BUFFER = 0x11u << 16;  // "buffer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DEVICE_MEMORY_POOL = 0x12u << 16;  // "device_memory_pool"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_TIMER = 0x13u << 16;  // "timer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_WINDOW = 0x14u << 16;  // "window"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SHADER = 0x15u << 16;  // "shader"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMGUI = 0x16u << 16;  // "imgui"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_QUEUE = 0x17u << 16;  // "queue"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_EXECUTION_TIMELINE = 0x18u << 16;  // "execution_timeline"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_FRAME_GRAPH_SEMAPHORES = 0x19u << 16;  // "frame_graph_semaphores"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SWAPCHAIN = 0x1Au << 16;  // "swapchain"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_FRAME_GRAPH = 0x1Bu << 16;  // "frame_graph"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PASS_NODE = 0x1Cu << 16;  // "pass_node"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RESOURCE_NODE = 0x1Du << 16;  // "resource_node"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_WAVE_SUBMISSION = 0x1Eu << 16;  // "wave_submission"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DEVICE = 0x20u << 16;  // "device"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_APP = 0x21u << 16;  // "app"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_VECTOR = 0x22u << 16;  // "vector"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_BITMAP = 0x23u << 16;  // "bitmap"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RENDER_TARGET_GROUP = 0x24u << 16;  // "render_target_group"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SLANG_INFO = 0x25u << 16;  // "slang_info"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RENDER_PASS = 0x26u << 16;  // "render_pass"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_MESH = 0x27u << 16;  // "mesh"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_TEXTURE_ASSET = 0x28u << 16;  // "texture_asset"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_ATLAS_REGION = 0x2Au << 16;  // "atlas_region"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE_VIEW = 0x2Bu << 16;  // "image_view"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SLANG_SESSION = 0x34u << 16;  // "slang_session"

// Types in use without a name (they print "UNKNOWN").
constexpr orzo_struct_type ORZO_STRUCT_TYPE_COMMAND_LIST = 0x29u << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_CONTEXT = 0x2Du << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DEVICE_BUILDER = 0x2Eu << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RESOURCE_STORE = 0x30u << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PIPELINE_LAYOUT = 0x32u << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SHADER_DEFINE_LIST = 0x33u << 16;

// The struct-type word at the start of a record (0 for null). Read bytewise,
// so any address will do.
inline uint32_t orzo_StructTypeOf(const void *record) {
  uint32_t word = 0;
  if (record) std::memcpy(&word, record, sizeof word);
  return word;
}

// True when record is non-null and begins with the header word of type: the
// mark in bits 0-15 and, with those bits cleared, exactly type.
inline bool orzo_IsStructType(const void *record, orzo_struct_type type) {
  uint32_t word = orzo_StructTypeOf(record);
  return (word & 0xFFFFu) == ORZO_STRUCT_TYPE_MARK && (word & ORZO_STRUCT_TYPE_BITS) == type;
}

// Writes the header word of type at the start of record.
inline void orzo_SetStructType(void *record, orzo_struct_type type) {
  uint32_t word = orzo_StructTypeWord(type);
  std::memcpy(record, &word, sizeof word);
}

// ---------------------------------------------------------------------------
// Handles

struct orzo_resource_store;

// Passed and returned by value. Both words zero: the empty handle, which every
// creator returns on failure.
struct orzo_handle {
  uint64_t value;  // slot index in bits 0-31, generation in bits 32-55, bits 56-63 zero
  orzo_resource_store *store;  // the store that holds the object
};

inline constexpr uint32_t ORZO_MAX_GENERATION = 0xFFFFFFu;  // generations run 1 .. 2^24 - 1

inline uint32_t orzo_HandleIndex(uint64_t value) { return uint32_t(value); }
inline uint32_t orzo_HandleGeneration(uint64_t value) { return uint32_t(value >> 32) & ORZO_MAX_GENERATION; }
inline bool orzo_IsEmptyHandle(orzo_handle handle) { return handle.value == 0 && handle.store == nullptr; }

// A typed slot store (struct type 0x30). Fields in order; every operation on
// it runs inside its lock.
struct orzo_resource_store {
  uint32_t struct_type;  // header word, type 0x30
  orzo_bucket_array blocks;  // the items: 32 per block, blocks 16-byte aligned
  orzo_tlsf_allocator *allocator;  // the owner's allocator
  uint32_t slot_count;  // slots ever created (the next new index)
  uint32_t item_size;
  uint32_t item_type;  // struct type of the items (mark bits clear), e.g. ORZO_STRUCT_TYPE_IMAGE
  uint32_t *generations;  // orzo_vector: one generation per slot
  uint32_t *free_slots;  // orzo_vector used as a stack of released slot indexes
  uint64_t *alive;  // orzo_vector of bit words: bit i % 64 of word i / 64 for slot i
  void *owner;  // the device or context
  std::mutex lock;
};

// The object behind a non-empty handle: its item when the handle's generation
// matches the slot's, the slot is alive and the index is in range; else null
// (also for a null handle pointer or a handle without a store).
void *orzo_GetCheckedObject(const orzo_handle *handle);

// ---------------------------------------------------------------------------
// orzo_vector

// The four words in front of a vector's data.
struct orzo_vector_header {
  uint32_t struct_type;  // header word, type 0x22 "vector"
  uint32_t allocation_id;  // from the allocator owner's running counter; names the array in memory reports
  uint32_t count;  // elements in use
  uint32_t capacity;  // elements allocated
};

inline orzo_vector_header *orzo_VectorHeader(const void *data) {
  return data ? (orzo_vector_header *)((char *)data - sizeof(orzo_vector_header)) : nullptr;
}
inline uint32_t orzo_VectorCount(const void *data) { return data ? orzo_VectorHeader(data)->count : 0; }
inline uint32_t orzo_VectorCapacity(const void *data) { return data ? orzo_VectorHeader(data)->capacity : 0; }
