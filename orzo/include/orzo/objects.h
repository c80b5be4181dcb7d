// Orzo: the struct-type word that opens every record of the rendering library.
//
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
#pragma once

#include <cstdint>
#include <cstring>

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
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE_VIEW_ARRAY       = 0x01u << 16; // "image_view_array"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE                  = 0x02u << 16; // "image"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMGUI_IMAGE            = 0x03u << 16; // "imgui_image"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE_COLLECTION       = 0x04u << 16; // "image_collection"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SAMPLER                = 0x05u << 16; // "sampler"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_LAYER                  = 0x07u << 16; // "layer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PIPELINE               = 0x08u << 16; // "pipeline"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PIPELINE_TEMPLATE      = 0x09u << 16; // "pipeline_template"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SET_LAYOUT             = 0x0Au << 16; // "set_layout"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DESCRIPTOR_SET         = 0x0Bu << 16; // "descriptor_set"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_UNIFORM_BUFFER         = 0x0Du << 16; // "uniform_buffer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_BUFFER_ALLOCATOR       = 0x0Eu << 16; // "buffer_allocator"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DESCRIPTOR_POOL        = 0x0Fu << 16; // "descriptor_pool"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_COMPUTE                = 0x10u << 16; // "compute"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_BUFFER                 = 0x11u << 16; // "buffer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DEVICE_MEMORY_POOL     = 0x12u << 16; // "device_memory_pool"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_TIMER                  = 0x13u << 16; // "timer"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_WINDOW                 = 0x14u << 16; // "window"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SHADER                 = 0x15u << 16; // "shader"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMGUI                  = 0x16u << 16; // "imgui"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_QUEUE                  = 0x17u << 16; // "queue"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_EXECUTION_TIMELINE     = 0x18u << 16; // "execution_timeline"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_FRAME_GRAPH_SEMAPHORES = 0x19u << 16; // "frame_graph_semaphores"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SWAPCHAIN              = 0x1Au << 16; // "swapchain"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_FRAME_GRAPH            = 0x1Bu << 16; // "frame_graph"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PASS_NODE              = 0x1Cu << 16; // "pass_node"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RESOURCE_NODE          = 0x1Du << 16; // "resource_node"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_WAVE_SUBMISSION        = 0x1Eu << 16; // "wave_submission"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DEVICE                 = 0x20u << 16; // "device"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_APP                    = 0x21u << 16; // "app"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_VECTOR                 = 0x22u << 16; // "vector"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_BITMAP                 = 0x23u << 16; // "bitmap"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RENDER_TARGET_GROUP    = 0x24u << 16; // "render_target_group"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SLANG_INFO             = 0x25u << 16; // "slang_info"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RENDER_PASS            = 0x26u << 16; // "render_pass"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_MESH                   = 0x27u << 16; // "mesh"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_TEXTURE_ASSET          = 0x28u << 16; // "texture_asset"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_ATLAS_REGION           = 0x2Au << 16; // "atlas_region"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_IMAGE_VIEW             = 0x2Bu << 16; // "image_view"
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SLANG_SESSION          = 0x34u << 16; // "slang_session"

// Types in use without a name (they print "UNKNOWN").
constexpr orzo_struct_type ORZO_STRUCT_TYPE_COMMAND_LIST           = 0x29u << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_CONTEXT                = 0x2Du << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_DEVICE_BUILDER         = 0x2Eu << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_RESOURCE_STORE         = 0x30u << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_PIPELINE_LAYOUT        = 0x32u << 16;
constexpr orzo_struct_type ORZO_STRUCT_TYPE_SHADER_DEFINE_LIST     = 0x33u << 16;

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
