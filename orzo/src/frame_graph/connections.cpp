// Orzo frame graph connections: the usage-kind table, the rules that pick a
// usage kind for each connect call, and the storing of usage records in a
// pass's input and output tables.
#include <cstring>

#include "frame_graph/frame_graph_internal.h"
#include "orzo/log.h"

namespace {

constexpr uint32_t PASS_STAGE = 0xFFFFFFFFu;  // the stage the caller gives

struct usage_row {
  uint32_t stage;
  uint32_t access;
  uint32_t layout;
  uint32_t aspect_by_format;  // 1: the aspect follows the format, else the fixed aspect below
  uint32_t aspect;
  uint32_t write;
  uint32_t usage_bits;  // buffer usage or image flags
  uint32_t image;
};

// Rows by usage kind; a zero row (kind 14, out of range) is no kind.
const usage_row *usage_kind_row(uint32_t kind) {
  static const usage_row rows[] = {
      {},  // 0
      // 1 vertex buffer read: also read by the vertex shader as a storage
      // buffer (the particle shaders read their instances that way)
      {0x4 | 0x8, 0x4 | 0x20, 0, 0, 0, 0, 0x80, 0},
      {0x20004, 0x6, 0, 0, 0, 0, 0x40, 0},  // 2 index buffer read
      {PASS_STAGE, 0x8, 0, 0, 0, 0, 0x10, 0},  // 3 uniform buffer read
      {PASS_STAGE, 0x20, 0, 0, 0, 0, 0x20, 0},  // 4 storage buffer read
      {PASS_STAGE, 0x40, 0, 0, 0, 1, 0x20, 0},  // 5 storage buffer write
      {PASS_STAGE, 0x60, 0, 0, 0, 1, 0x20, 0},  // 6 storage buffer read-write
      {0x2, 0x1, 0, 0, 0, 0, 0x100, 0},  // 7 indirect arguments
      {0x1000, 0x1800, 0, 0, 0, 1, 0x3, 0},  // 8 transfer read-write
      {PASS_STAGE, 0x20, 5, 1, 0, 0, 0x08, 1},  // 9 sampled image read
      {PASS_STAGE, 0x20, 1, 1, 0, 0, 0x18, 1},  // 10 storage image read
      {PASS_STAGE, 0x40, 1, 1, 0, 1, 0x10, 1},  // 11 storage image write
      {PASS_STAGE, 0x60, 1, 1, 0, 1, 0x18, 1},  // 12 storage image read-write
      {0x400, 0x100, 2, 0, 0x1, 1, 0x20, 1},  // 13 colour attachment write
      {},  // 14
      {0x400, 0x80, 2, 0, 0x1, 0, 0x20, 1},  // 15 colour attachment read
      {0x300, 0x200, 4, 0, 0x2, 0, 0x40, 1},  // 16 depth read
      {0x300, 0x400, 3, 0, 0x2, 1, 0x40, 1},  // 17 depth write
      {0x300, 0x600, 3, 0, 0x2, 1, 0x40, 1},  // 18 depth read-write
      {PASS_STAGE, 0x10, 5, 1, 0, 0, 0x200, 1},  // 19 input attachment
      {0x1000, 0x800, 6, 1, 0, 0, 0x180, 1},  // 20 transfer source
      {0x2000, 0, 1000001002, 1, 0, 1, 0x20, 1},  // 21 present
      {0x1000, 0x1000, 7, 1, 0, 1, 0x180, 1},  // 22 transfer destination
  };
  if (kind >= sizeof rows / sizeof rows[0] || rows[kind].stage == 0) return nullptr;
  return &rows[kind];
}

bool is_image_like(const orzo_resource_node *node) { return (node->kind & ORZO_RESOURCE_IMAGE_LIKE) != 0; }
bool is_depth_format(uint32_t format) { return format >= 124 && format <= 130; }

// Inputs count a reader first; outputs add to the pass's group key.
void store_usage(orzo_pass_node *pass, const orzo_resource_usage &record, bool output) {
  orzo_resource_node *node = record.resource;
  if (!output) {
    node->reader_count++;
    orzo__table_store(pass->inputs, record);
    return;
  }
  orzo__table_store(pass->outputs, record);
  struct {
    orzo_resource_node *resource;
    uint32_t stage, layout, aspect, kind;
  } head{record.resource, record.stage, record.layout, record.aspect, record.kind};
  static_assert(sizeof head == 24);
  pass->group_key += orzo_Hash(&head, sizeof head, 0) + node->id;
}

void add_buffer_usage(orzo_pass_node *pass, orzo_resource_node *node, uint32_t kind, uint32_t stage, bool output) {
  orzo_resource_usage record{};
  if (!orzo__buffer_usage_record(node, kind, stage, &record)) return;
  store_usage(pass, record, output);
}

void add_image_usage(orzo_pass_node *pass, orzo_resource_node *node, uint32_t kind, uint32_t stage, uint32_t load,
                     uint32_t store, uint32_t stencil_load, uint32_t stencil_store, const float clear[4]) {
  orzo_resource_usage record = orzo__image_usage_record(node, kind, node->image.format, load, stencil_load, stage);
  record.store_op = store;
  record.stencil_store_op = stencil_store;
  std::memcpy(record.clear, clear, sizeof record.clear);
  store_usage(pass, record, record.is_write != 0);
}

void connect_image_input(orzo_pass_node *pass, orzo_resource_node *node) {
  const float zero[4] = {};
  uint32_t kind = ORZO_USAGE_STORAGE_IMAGE_READ;
  uint32_t stage = 0x800;
  if (pass->queue_class == 1) {
    kind = ORZO_USAGE_SAMPLED_READ;
    stage = 0x80;
  } else if (pass->queue_class == 3) {
    kind = ORZO_USAGE_TRANSFER_SOURCE;
    stage = 0x1000;
  } else if (!(node->image.flags & 0x10)) {
    // A compute pass reading an image that is not a storage image samples it.
    kind = ORZO_USAGE_SAMPLED_READ;
  }
  add_image_usage(pass, node, kind, stage, 2, 1, 2, 1, zero);
  node->node_flags |= ORZO_NODE_IMAGE_READ;
}

void connect_buffer_input(orzo_pass_node *pass, orzo_resource_node *node) {
  if (pass->queue_class == 1) {
    if (node->kind & ORZO_RESOURCE_INDEX)
      add_buffer_usage(pass, node, ORZO_USAGE_INDEX_READ, 0x20004, false);
    else if (node->kind & ORZO_RESOURCE_INDIRECT)
      add_buffer_usage(pass, node, ORZO_USAGE_INDIRECT_READ, 0x2, false);
    else
      add_buffer_usage(pass, node, ORZO_USAGE_VERTEX_READ, 0x4, false);
  } else if (pass->queue_class == 2) {
    add_buffer_usage(pass, node, ORZO_USAGE_STORAGE_BUFFER_READ_WRITE, 0x800, false);
  } else {
    add_buffer_usage(pass, node, ORZO_USAGE_TRANSFER_BUFFER, 0x1000, false);
  }
}

void connect_image_output(orzo_pass_node *pass, orzo_resource_node *node) {
  bool written = (node->node_flags & ORZO_NODE_IMAGE_WRITTEN) != 0;
  if (pass->queue_class == 1) {
    if (is_depth_format(node->image.format)) {
      const float clear[4] = {1.0f, 0.0f, 0.0f, 0.0f};
      uint32_t kind = ORZO_USAGE_DEPTH_WRITE;
      if (written && (node->node_flags & ORZO_NODE_IMAGE_READ)) kind = ORZO_USAGE_DEPTH_READ;
      uint32_t load = written ? 0 : 1;
      add_image_usage(pass, node, kind, 0x300, load, 0, load, 0, clear);
    } else {
      add_image_usage(pass, node, ORZO_USAGE_COLOUR_WRITE, 0x400, written ? 0 : 1, 0, 2, 1, node->clear_color);
    }
  } else if (pass->queue_class == 2) {
    const float zero[4] = {};
    add_image_usage(pass, node, ORZO_USAGE_STORAGE_IMAGE_WRITE, 0x800, 2, 1, 2, 1, zero);
  } else {
    const float zero[4] = {};
    add_image_usage(pass, node, ORZO_USAGE_TRANSFER_DESTINATION, 0x1000, 2, 1, 2, 1, zero);
  }
  node->node_flags |= ORZO_NODE_IMAGE_WRITTEN;
  if (node->image.samples > 1) pass->pass_flags |= ORZO_PASS_MULTISAMPLED;
}

void connect_buffer_output(orzo_pass_node *pass, orzo_resource_node *node) {
  if (pass->queue_class == 2)
    add_buffer_usage(pass, node, ORZO_USAGE_STORAGE_BUFFER_WRITE, 0x800, true);
  else if (pass->queue_class == 3)
    add_buffer_usage(pass, node, ORZO_USAGE_TRANSFER_BUFFER, 0x1000, true);
  // Render passes write no buffers: nothing is recorded.
}

}  // namespace

uint32_t orzo__usage_aspect(uint32_t format) {
  if (format >= 124 && format <= 126) return 0x2;
  if (format == 127) return 0x4;
  if (format >= 128 && format <= 130) return 0x6;
  return 0x1;
}

uint64_t orzo__stage_to_vk2(uint32_t stage) {
  uint64_t wide = stage & ~ORZO_STAGE_INDEX_INPUT;
  if (stage & ORZO_STAGE_INDEX_INPUT) wide |= ORZO_VK_STAGE2_INDEX_INPUT;
  return wide;
}

orzo_resource_usage orzo__image_usage_record(orzo_resource_node *node, uint32_t kind, uint32_t format, uint32_t load,
                                             uint32_t stencil_load, uint32_t stage) {
  orzo_resource_usage record{};
  record.resource = node;
  record.kind = kind;
  record.load_op = load;
  record.stencil_load_op = stencil_load;
  const usage_row *row = usage_kind_row(kind);
  if (!row || !row->image) return record;
  record.stage = row->stage == PASS_STAGE ? stage : row->stage;
  record.access = row->access;
  if (kind == ORZO_USAGE_COLOUR_WRITE && load == 0) record.access = 0x180;
  if (kind == ORZO_USAGE_DEPTH_WRITE && (load == 0 || stencil_load == 0)) record.access = 0x600;
  record.layout = row->layout;
  record.aspect = row->aspect_by_format ? orzo__usage_aspect(format) : row->aspect;
  record.is_write = row->write;
  node->image.flags |= row->usage_bits;
  return record;
}

bool orzo__buffer_usage_record(orzo_resource_node *node, uint32_t kind, uint32_t stage, orzo_resource_usage *record) {
  const usage_row *row = usage_kind_row(kind);
  if (!row || row->image) return false;
  *record = {};
  record->resource = node;
  record->kind = kind;
  record->stage = row->stage == PASS_STAGE ? stage : row->stage;
  record->access = row->access;
  node->buffer_info.usage |= row->usage_bits;
  return true;
}

void orzo_ConnectInput(orzo_resource_node *node) {
  orzo_pass_node *pass = orzo__current_pass();
  if (!pass || !node) return;
  if (is_image_like(node))
    connect_image_input(pass, node);
  else
    connect_buffer_input(pass, node);
}

void orzo_ConnectOutput(orzo_resource_node *node) {
  orzo_pass_node *pass = orzo__current_pass();
  if (!pass || !node) return;
  if (is_image_like(node))
    connect_image_output(pass, node);
  else
    connect_buffer_output(pass, node);
}

void orzo_ConnectSwapChainOutput() {
  orzo_pass_node *pass = orzo__current_pass();
  orzo_frame_graph *graph = orzo__building_graph();
  if (!pass || !graph || !graph->swapchain_node || pass->queue_class != 1) return;
  orzo_resource_node *node = graph->swapchain_node;
  add_image_usage(pass, node, ORZO_USAGE_COLOUR_WRITE, 0x400, 1, 0, 2, 1, graph->environment.swapchain_clear);
  node->node_flags |= ORZO_NODE_IMAGE_WRITTEN;
}
