// Orzo frame graph transients: placing every transient buffer and image of
// a graph in a per-category arena (transients whose lifetimes do not overlap
// share memory; images by the memory type they need), the context's pool of
// arenas, their backings per frame in flight (they only grow) and the
// per-frame cleanup of what execution handed back.
#include <algorithm>

#include "context/frames_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "gpu_memory/gpu_memory_internal.h"
#include "images/images_internal.h"
#include "vulkan/vulkan_internal.h"
#include "log/log_internal.h"
#include "orzo/buffers.h"
#include "orzo/context.h"
#include "orzo/images.h"

namespace {

// Backings come in whole multiples of this size, and none is smaller than one of it.
constexpr uint64_t kMiB = 0x100000;
// Every use a transient buffer can be given: transfer source and
// destination, uniform, storage, index, vertex and indirect.
constexpr uint32_t kArenaUsage = 0x1F3;
// Limits how many different categories one graph may use at once, not how high a category number
// may be: state_of hands entries out as categories turn up.
constexpr uint32_t kCategoryCount = 8;

// Divides and multiplies instead of masking, so the alignment need not be a power of two. 100 at
// alignment 64 gives 163 / 64 = 2, so 128; 0 stays 0, and an alignment of 0 or 1 leaves the value
// as it is.
uint64_t round_up(uint64_t value, uint64_t alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

// There are two frame slots and the low bit picks one. The per-slot arrays of records, arenas and
// the pool are indexed with it.
uint32_t frame_slot(orzo_context *context) { return context->frame_in_flight & 1; }

// A range below the category's end that no active record holds. Queue and wave are those of its
// last user; best_block needs them to tell whether a new record may follow that user.
struct free_block {
  uint64_t offset;
  uint64_t size;
  uint32_t last_wave_queue;
  uint32_t last_wave;
};

// The running state of one memory category while placing.
struct category_state {
  // UINT32_MAX marks an entry that no category has taken yet.
  uint32_t category = UINT32_MAX;
  // The highest byte reached so far. It never goes down while placing, and its final value is the
  // size asked of the arena's backing.
  uint64_t end = 0;
  std::vector<free_block> free;
  // Records placed and not yet given back. The pointers lead into graph->transients, so that
  // vector must not change size during placing.
  std::vector<orzo_transient_record *> active;
};

// Entries fill from the front without gaps, so the first unused one proves the category is new and
// is claimed for it. Null means that all eight are taken by other categories.
category_state *state_of(category_state *states, uint32_t category) {
  for (uint32_t i = 0; i < kCategoryCount; ++i) {
    if (states[i].category == category) return &states[i];
    if (states[i].category == UINT32_MAX) {
      states[i].category = category;
      return &states[i];
    }
  }
  return nullptr;
}

// Image flags of a transient image: device-local, its shape flags and what
// its uses need, plus transfers (read-backs and copies of any target).
uint32_t transient_image_flags(const orzo_resource_node *node) {
  uint32_t flags = ORZO_IMAGE_DEVICE_LOCAL | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
  // Only these shape flags are taken from the description; the other flags come from the recorded
  // uses, so a usage flag set by hand in the description has no effect.
  flags |= node->image.flags & (ORZO_IMAGE_CUBE | ORZO_IMAGE_FULL_MIP_CHAIN | ORZO_IMAGE_ARRAY_VIEW);
  bool depth = (orzo__usage_aspect(node->image.format) & 0x6) != 0;
  for (const orzo_usage_history_entry &entry : node->usage_history) {
    switch (entry.usage.kind) {
      case ORZO_USAGE_SAMPLED_READ: flags |= ORZO_IMAGE_SAMPLED; break;
      case ORZO_USAGE_STORAGE_IMAGE_READ:
      case ORZO_USAGE_STORAGE_IMAGE_WRITE:
      case ORZO_USAGE_STORAGE_IMAGE_READ_WRITE: flags |= ORZO_IMAGE_STORAGE; break;
      case ORZO_USAGE_INPUT_ATTACHMENT_READ: flags |= ORZO_IMAGE_INPUT_ATTACHMENT; break;
      case ORZO_USAGE_COLOUR_WRITE:
      // The format decides here, not the kind of use: an attachment use recorded as colour on a
      // depth format still has to ask for a depth attachment.
      case ORZO_USAGE_COLOUR_READ: flags |= depth ? ORZO_IMAGE_DEPTH_ATTACHMENT : ORZO_IMAGE_COLOR_ATTACHMENT; break;
      case ORZO_USAGE_DEPTH_READ:
      case ORZO_USAGE_DEPTH_WRITE:
      case ORZO_USAGE_DEPTH_READ_WRITE: flags |= ORZO_IMAGE_DEPTH_ATTACHMENT; break;
      default: break;
    }
  }
  return flags;
}

// Flags count too. A node of unchanged size that gains, say, a storage use gets a new image,
// because the uses of a Vulkan image are fixed when it is created.
bool same_image(const orzo_image_info &a, const orzo_image_info &b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth && a.format == b.format &&
         a.mip_levels == b.mip_levels && a.layers == b.layers && a.flags == b.flags && a.samples == b.samples;
}

const char *name_of(const orzo_resource_node *node) { return node->name ? node->name : "(unnamed)"; }

// The description a transient image node asks for this execution.
orzo_image_info transient_info(const orzo_resource_node *node) {
  orzo_image_info info = node->image;
  // Unset (zero) fields become 1 before anything is compared or created, so a description with 0
  // layers and one with 1 layer match the same kept image.
  info.width = info.width ? info.width : 1;
  info.height = info.height ? info.height : 1;
  info.depth = info.depth ? info.depth : 1;
  info.mip_levels = info.mip_levels ? info.mip_levels : 1;
  info.layers = info.layers ? info.layers : 1;
  info.samples = info.samples ? info.samples : 1;
  info.reserved = 1;
  // Has to come before the level count, which tests the full-chain flag in the result.
  info.flags = transient_image_flags(node);
  if ((info.flags & ORZO_IMAGE_FULL_MIP_CHAIN) && info.mip_levels < 2)
    info.mip_levels = orzo__full_mip_count(info.width, info.height);
  // A size provider may shrink an image below the levels its description
  // asks for: it gets the levels its size has.
  info.mip_levels = std::min(info.mip_levels, orzo__full_mip_count(info.width, info.height));
  return info;
}

// A new unbound image for the record: its size, alignment and category (2 +
// the memory type it needs). 0 when it cannot be made (logged).
int make_image(orzo_context *context, orzo_transient_record &record, const orzo_image_info &info) {
  // The new image belongs to record.new_image until bind_image moves it to the frame slot or
  // discard_new_images destroys it. Size and alignment are written only on success.
  orzo_transient_image_needs needs{};
  record.new_image = orzo__create_transient_image(context->device, &info, &needs);
  if (orzo_IsEmptyHandle(record.new_image)) {
    orzo__log(context->device, "Transient image %s (%ux%u, format %u) could not be created.\n", name_of(record.node),
              info.width, info.height, info.format);
    return 0;
  }
  record.new_info = info;
  record.size = needs.size;
  record.alignment = needs.alignment;
  record.category = needs.memory_type;
  return 1;
}

// Step 1 for an image: the frame slot's image is kept while its description
// is unchanged (its size and category are known); otherwise a new one is
// made, whose memory needs decide its placement.
int size_image(orzo_context *context, orzo_transient_record &record, uint32_t s) {
  orzo_image_info info = transient_info(record.node);
  // A kept image must be alive as well as equal in description. Its needs were stored when it was
  // bound, so the device is not asked again; whether it can also stay where it lies is decided
  // later, in bind_image.
  if (orzo_GetImage(record.images[s]) && same_image(record.image_infos[s], info)) {
    const orzo_transient_record::image_place &place = record.image_places[s];
    record.size = place.size;
    record.alignment = place.alignment;
    record.category = place.category;
  } else if (!make_image(context, record, info)) {
    return 0;
  }
  record.placed = 1;
  return 1;
}

// Images made for this execution and never bound go at once.
void discard_new_images(orzo_frame_graph *graph) {
  // Runs after successful placements too. bind_image empties new_image when it takes the image
  // over, so whatever is still set here was never bound. Emptying the handle keeps it from being
  // discarded twice.
  for (orzo_transient_record &record : graph->transients) {
    if (!orzo_IsEmptyHandle(record.new_image)) orzo__discard_transient_image(record.new_image);
    record.new_image = orzo_handle{};
  }
}

// Step 1: which records take memory this time, and how much.
int size_records(orzo_context *context, orzo_frame_graph *graph) {
  uint32_t s = frame_slot(context);
  for (orzo_transient_record &record : graph->transients) {
    // Cleared first, so that each record skipped below stays out of placing, binding and the
    // carried uses of this execution.
    record.placed = 0;
    record.new_image = orzo_handle{};
    orzo_resource_node *node = record.node;
    if (node->kind & ORZO_RESOURCE_IMAGE_LIKE) {
      // An image its provider gave takes no memory here; a provider that only
      // set the size leaves a transient of that size.
      if (node->image_provider && node->provider_gave_image) continue;
      // Stopping here can leave new images on earlier records; orzo__place_transients discards
      // them.
      if (!size_image(context, record, s)) return 0;
      continue;
    }
    // bind_buffer points the node at the record's own buffer. Without this reset the next line
    // would take that old window for a provider's buffer, and the record would get no memory.
    if (node->buffer == &record.buffer) node->buffer = nullptr;  // left from the previous execution
    if (node->buffer) continue;  // a provider gave it one
    record.size = round_up(node->buffer_size, record.alignment);
    // An empty buffer gets no placement and its node keeps a null buffer.
    if (record.size == 0) continue;
    record.placed = 1;
  }
  return 1;
}

// The free block that takes the record best, or -1.
int64_t best_block(const category_state &state, const orzo_transient_record &record) {
  int64_t best = -1;
  uint64_t best_waste = 0;
  // Looks for the fitting block with the least space left over. Blocks are taken one by one and
  // neighbours are not joined, so two free blocks of 64 bytes side by side do not serve a record
  // of 128.
  for (size_t i = 0; i < state.free.size(); ++i) {
    const free_block &block = state.free[i];
    // On the same queue any earlier block will do. Between queues the last user must sit in a
    // strictly earlier wave: work of one wave on two queues may run at the same time, so equal
    // waves are refused.
    bool ordered = block.last_wave_queue == record.first_wave_queue || block.last_wave < record.first_wave;
    if (!ordered) continue;
    // The fit is tested after aligning. A block at 100 of size 300 and a record of 128 at
    // alignment 64 give offset 128; 128 + 128 = 256 is within 400, so it fits.
    uint64_t offset = round_up(block.offset, record.alignment);
    if (offset + record.size > block.offset + block.size) continue;
    // Padding in front counts as waste as well: 300 - 128 = 172 in that example. Of equally good
    // blocks the first one wins.
    uint64_t waste = block.size - record.size;
    if (best < 0 || waste < best_waste) {
      best = int64_t(i);
      best_waste = waste;
    }
  }
  return best;
}

// Relies on records coming in order of first_use. Memory freed for one record counts as free for
// the records placed after it, so a later call with an earlier first_use could be given memory
// that is still in use at that point.
void place_record(category_state &state, orzo_transient_record &record) {
  // Records no longer used before this one begins give their memory back.
  for (size_t i = 0; i < state.active.size();) {
    orzo_transient_record *other = state.active[i];
    // Strictly before: a record last used at step 4 does not share with one first used at step 4.
    if (other->last_use < record.first_use) {
      state.free.push_back({other->offset, other->size, other->last_wave_queue, other->last_wave});
      // The last entry moves into the gap, so i stays where it is and that entry is examined next.
      state.active[i] = state.active.back();
      state.active.pop_back();
    } else {
      ++i;
    }
  }
  int64_t at = best_block(state, record);
  if (at >= 0) {
    // Copied, because the block is removed from the list and the leftovers are pushed to that same
    // list below.
    free_block block = state.free[size_t(at)];
    state.free[size_t(at)] = state.free.back();
    state.free.pop_back();
    record.offset = round_up(block.offset, record.alignment);
    // What is left in front and behind goes back as blocks with the old queue and wave, since this
    // record does not touch those bytes. Block 100 to 400 with a record at 128 to 256 leaves 100
    // to 128 and 256 to 400.
    if (record.offset > block.offset)
      state.free.push_back({block.offset, record.offset - block.offset, block.last_wave_queue, block.last_wave});
    uint64_t tail = record.offset + record.size;
    if (tail < block.offset + block.size)
      state.free.push_back({tail, block.offset + block.size - tail, block.last_wave_queue, block.last_wave});
  } else {
    // No block fits, so the arena grows at its end. With end 100, alignment 64 and size 50 the
    // record lies at 128 and the end becomes 178; the padding from 100 to 128 is not offered to
    // others.
    record.offset = round_up(state.end, record.alignment);
    state.end = record.offset + record.size;
  }
  state.active.push_back(&record);
}

// There is at most one match, as orzo__acquire_transient_arena returns the arena the graph already
// holds before it adds another of that category.
orzo_transient_arena *graph_arena(orzo_frame_graph *graph, uint32_t category) {
  for (orzo_transient_arena *arena : graph->arenas)
    if (arena->category == category) return arena;
  return nullptr;
}

// Category 1 is host memory and the other buffer category, 0, is device memory. Returns null when
// the buffer cannot be made; the caller reports that.
orzo_buffer *create_backing(orzo_context *context, uint32_t category, uint64_t size) {
  orzo_buffer_info info;
  orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, category == 1 ? ORZO_MEMORY_HOST : ORZO_MEMORY_DEVICE);
  // Replaces the storage-only usage set above: one backing holds buffers of different uses, and a
  // Vulkan buffer's usage cannot be widened later.
  info.usage = kArenaUsage;
  orzo_buffer *buffer = orzo_CreateDedicatedBuffer(context->device, size, &info);
  if (buffer)
    orzo__log(context->device, "Allocating transient buffer arena, size: %llu type: %i\n", (unsigned long long)size,
              int(category));
  return buffer;
}

// Device memory of an image category (2 + memory type index).
orzo_vk_memory_record *create_image_memory(orzo_context *context, uint32_t category, uint64_t size) {
  orzo_device *device = context->device;
  auto new_record = orzo__device_op<orzo_vk_new_memory_pool_record_fn>(device, ORZO_SLOT_NEW_MEMORY_POOL_RECORD);
  auto allocate = orzo__device_op<orzo_vk_allocate_memory_fn>(device, ORZO_SLOT_ALLOCATE_MEMORY);
  auto free_memory = orzo__device_op<orzo_vk_free_dedicated_memory_fn>(device, ORZO_SLOT_FREE_DEDICATED_MEMORY);
  // The record is made empty and filled by the allocation. From here on a failure has to give it
  // back through the free slot.
  orzo_vk_memory_record *memory = new_record ? new_record(device, nullptr) : nullptr;
  if (!memory) return nullptr;
  orzo_buffer_info info{};
  info.memory_properties = ORZO_MEMORY_PROPERTY_DEVICE_LOCAL;
  uint32_t type = category - 2;
  // Just one memory type is allowed: category 9 is type 7, mask 1 << 7 = 128. The range test comes
  // first because shifting a 32-bit value by 32 or more is undefined. An allocation from another
  // type counts as a failure, since the images were grouped by the type they need.
  if (type >= 32 || !allocate || !allocate(device, size, &info, 1u << type, memory) ||
      memory->memory_type_index != int32_t(type)) {
    if (free_memory) free_memory(device, memory);
    return nullptr;
  }
  orzo__log(device, "Allocating transient image arena, size: %llu type: %i\n", (unsigned long long)size, int(type));
  return memory;
}

void free_image_memory(orzo_device *device, orzo_vk_memory_record *memory) {
  auto free_memory = orzo__device_op<orzo_vk_free_dedicated_memory_fn>(device, ORZO_SLOT_FREE_DEDICATED_MEMORY);
  if (free_memory && memory) free_memory(device, memory);
}

// Slot 32: the backing of an arena: a buffer for the buffer categories,
// device memory of the category's memory type for the image ones.
void *orzo__vk_create_transient_arena(orzo_device *, orzo_context *context, uint32_t category, uint64_t size) {
  // The caller gets an untyped pointer, and only the category tells what it is. The same split at
  // 2 has to be used wherever the pointer is cast back or freed.
  if (category >= 2) return create_image_memory(context, category, size);
  return create_backing(context, category, size);
}

// Slot 33: frees a backing that slot 32 made.
void orzo__vk_free_transient_arena(orzo_device *device, orzo_context *, uint32_t category, void *backing) {
  // Null is accepted, so callers can pass each slot of an arena whether or not it was ever backed.
  if (!backing) return;
  if (category >= 2)
    free_image_memory(device, static_cast<orzo_vk_memory_record *>(backing));
  else
    orzo_FreeBufferNow(static_cast<orzo_buffer *>(backing));
}

// The category matters here only as below 2 or not, so callers that know just the kind of backing
// pass 0 for buffers and 2 for device memory.
void free_backing(orzo_context *context, uint32_t category, void *backing) {
  auto free_arena = orzo__device_op<orzo_vk_free_transient_arena_fn>(context->device, ORZO_SLOT_FREE_TRANSIENT_ARENA);
  if (free_arena) free_arena(context->device, context, category, backing);
}

// Slot 26: the backings of the frame slot that were replaced by larger
// ones; work of that slot is done when its frame comes round.
void orzo__vk_destroy_frame_buffers(orzo_context *context, uint32_t frame) {
  orzo_transient_pool *pool = context ? context->transient_pool : nullptr;
  if (!pool) return;
  frame &= 1;
  // Host and device buffers share this list; 0 stands for both when freeing.
  for (orzo_buffer *buffer : pool->retired[frame]) free_backing(context, 0, buffer);
  pool->retired[frame].clear();
  for (orzo_vk_memory_record *memory : pool->retired_memory[frame]) free_backing(context, 2, memory);
  pool->retired_memory[frame].clear();
}

// Binds the record's image for the slot: an image kept from an earlier
// execution stays when it still lies where this placement puts it (same
// memory, serial and offset), else it is made again. The node takes it.
int bind_image(orzo_context *context, orzo_transient_record &record, orzo_transient_arena *arena, uint32_t s) {
  orzo_transient_record::image_place &place = record.image_places[s];
  // The serial catches what pointer and offset cannot: a new backing whose record happens to have
  // the old address, or an arena that another graph has owned in between.
  bool moved = place.memory != arena->memory[s] || place.serial != arena->serial[s] || place.offset != record.offset;
  // An unchanged image whose place moved has to be created anew, because Vulkan lets a non-sparse
  // image be bound to memory only once. It is made from the stored description, which size_image
  // found equal to the current one.
  if (orzo_IsEmptyHandle(record.new_image) && moved && !make_image(context, record, record.image_infos[s])) return 0;
  if (!orzo_IsEmptyHandle(record.new_image)) {
    // Reads the arena's memory without a null test; place_and_bind makes sure it is there before
    // calling.
    if (!orzo__bind_transient_image(record.new_image, arena->memory[s]->memory, record.offset)) {
      orzo__log(context->device, "Transient image %s could not be bound to its arena at offset %llu.\n",
                name_of(record.node), (unsigned long long)record.offset);
      return 0;
    }
    // The image it replaces may still be used by this slot's last frame.
    orzo_FreeImage(record.images[s]);
    record.images[s] = record.new_image;
    record.image_infos[s] = record.new_info;
    // Ownership is now with images[s]; a handle left here would have the bound image discarded at
    // the end of placing.
    record.new_image = orzo_handle{};
    // Remembered for the next execution in this slot: size_image takes size, alignment and
    // category from it, and the test above compares memory, serial and offset.
    place = {record.size, record.alignment, record.offset, record.category, arena->serial[s], arena->memory[s]};
    auto name = orzo__device_op<orzo_vk_name_image_fn>(context->device, ORZO_SLOT_NAME_IMAGE);
    if (name && record.node->name) name(context->device, orzo_GetImage(record.images[s]), record.node->name);
  }
  record.node->imported_image = orzo_GetImage(record.images[s]);
  // 0 is Vulkan's undefined layout. Other transients may have written the same bytes since, so
  // even a kept image starts each execution without contents.
  record.node->current_layout = 0;
  return 1;
}

void bind_buffer(orzo_transient_record &record, orzo_transient_arena *arena, uint32_t s) {
  orzo_buffer *backing = arena->backing[s];
  // A window into the backing, not a buffer of its own: a record at 512 in a backing that starts
  // at 4096 begins at 4608. It is valid only while that backing stays in place, which is why it is
  // written anew at each execution.
  record.buffer = {record.size, backing->offset + record.offset, backing->pool, record.node->buffer_info.usage, 0};
  record.node->buffer = &record.buffer;
}

void keep_statistics(orzo_frame_graph *graph, const category_state *states, const uint64_t *totals,
                     const uint32_t *counts) {
  graph->transient_statistics_count = 0;
  for (uint32_t i = 0; i < kCategoryCount; ++i) {
    if (states[i].category == UINT32_MAX || states[i].end == 0) continue;
    orzo_transient_statistics &stats = graph->transient_statistics[graph->transient_statistics_count++];
    // The entry still holds the previous execution's category, which has to be read before it is
    // overwritten. The peak carries on only for the same category; with another one in this
    // position it starts from the current size.
    bool same = stats.category == states[i].category;
    stats.category = states[i].category;
    stats.record_count = counts[i];
    stats.executions = graph->executions + 1;
    stats.placed_size = states[i].end;
    stats.peak_size = same ? std::max(stats.peak_size, states[i].end) : states[i].end;
    // The sum of all record sizes as if nothing were shared; set against placed_size it shows what
    // sharing saves.
    stats.unaliased_size = totals[i];
  }
}

}  // namespace

// Made on first use and kept until orzo__free_transient_pool. Null comes back only for a null
// context.
orzo_transient_pool *orzo__transient_pool(orzo_context *context) {
  if (!context) return nullptr;
  if (!context->transient_pool) context->transient_pool = new orzo_transient_pool();
  return context->transient_pool;
}

orzo_transient_arena *orzo__acquire_transient_arena(orzo_context *context, orzo_frame_graph *graph, uint32_t category) {
  if (orzo_transient_arena *held = graph_arena(graph, category)) return held;
  orzo_transient_pool *pool = orzo__transient_pool(context);
  uint32_t s = frame_slot(context);
  orzo_transient_arena *found = nullptr;
  // An idle arena this graph owned last in this slot is preferred: its serial stays, so the
  // graph's kept images can stay bound. Otherwise any idle arena of the category will do, and only
  // then is a new one made.
  for (orzo_transient_arena *arena : pool->arenas)
    if (arena->category == category && !arena->in_use && arena->owner[s] == graph) {
      found = arena;
      break;
    }
  if (!found)
    for (orzo_transient_arena *arena : pool->arenas)
      if (arena->category == category && !arena->in_use) {
        found = arena;
        break;
      }
  if (!found) {
    found = new orzo_transient_arena();
    found->category = category;
    pool->arenas.push_back(found);
  }
  found->in_use = 1;
  // A change of owner gives the slot a new serial, so images that an earlier owner still has bound
  // there no longer match and are made again if that graph gets the arena back. The counter is
  // shared by the whole pool, so no two arenas are given the same serial.
  if (found->owner[s] != graph) {
    found->serial[s] = ++pool->serial;
    found->owner[s] = graph;
  }
  graph->arenas.push_back(found);
  return found;
}

// 0 stands for no backing yet; orzo__ensure_arena_backing uses that to tell a first allocation
// from a replacement.
uint64_t backing_size(const orzo_transient_arena *arena, uint32_t slot) {
  if (arena->category >= 2) return arena->memory[slot] ? arena->memory_size[slot] : 0;
  return arena->backing[slot] ? arena->backing[slot]->size : 0;
}

int orzo__ensure_arena_backing(orzo_context *context, orzo_transient_arena *arena, uint32_t slot, uint64_t size) {
  slot &= 1;
  // Noted before anything can fail, so the peak covers requests that were not met too.
  arena->peak[slot] = std::max(arena->peak[slot], size);
  uint64_t held = backing_size(arena, slot);
  if (held && held >= size) return 1;
  // A replacement is at least half as large again as the old one, so a slowly growing graph does
  // not reallocate at each step. Holding 4 MiB and needing 5 gives 6 MiB; a first request for
  // 300000 bytes is raised to 1 MiB.
  uint64_t grown = held ? std::max(size, held + held / 2) : size;
  grown = std::max(round_up(grown, kMiB), kMiB);
  orzo_transient_pool *pool = orzo__transient_pool(context);
  orzo_buffer *backing = nullptr;
  orzo_vk_memory_record *memory = nullptr;
  auto create = orzo__device_op<orzo_vk_create_transient_arena_fn>(context->device, ORZO_SLOT_CREATE_TRANSIENT_ARENA);
  void *made = create ? create(context->device, context, arena->category, grown) : nullptr;
  if (arena->category >= 2)
    memory = static_cast<orzo_vk_memory_record *>(made);
  else
    backing = static_cast<orzo_buffer *>(made);
  // Covers a missing create slot as well as a failed allocation. The old backing, if there is one,
  // has not been touched and stays with the arena.
  if (!backing && !memory) {
    orzo__log(context->device, "Failed to allocate a transient arena backing of %llu bytes for category %u.\n",
              (unsigned long long)size, arena->category);
    return 0;
  }
  if (held) {
    // Work of this frame slot recorded before may still use it: it goes
    // at the slot's next cleanup.
    if (arena->category >= 2)
      pool->retired_memory[slot].push_back(arena->memory[slot]);
    else
      pool->retired[slot].push_back(arena->backing[slot]);
    arena->replacements[slot]++;
  }
  if (arena->category >= 2) {
    arena->memory[slot] = memory;
    arena->memory_size[slot] = grown;
  } else {
    arena->backing[slot] = backing;
  }
  // Makes bind_image create the images of this slot again, as they are bound to the memory just
  // replaced.
  arena->serial[slot] = ++pool->serial;
  // Nothing has used the new memory yet, so there are no earlier stages or writes to wait for.
  for (uint32_t q = 0; q < 3; ++q) arena->used_stages[slot][q] = arena->written_access[slot][q] = 0;
  pool->backings_made++;
  return 1;
}

void orzo__carried_use(orzo_frame_graph *graph, orzo_resource_node *node, uint32_t slot, uint32_t queue,
                       uint64_t *stages, uint32_t *access) {
  *stages = 0;
  *access = 0;
  // An index past the records means the node is no transient here; it then carries nothing, and
  // both results are already zero.
  if (queue >= 3 || node->transient_index >= graph->transients.size()) return;
  // The answer is for the whole arena, not for the record's own bytes: with shared memory,
  // whatever lay there before may have been a different resource.
  const orzo_transient_record &record = graph->transients[node->transient_index];
  if (!record.placed) return;
  const orzo_transient_arena *arena = graph_arena(graph, record.category);
  if (!arena) return;
  *stages = arena->used_stages[slot & 1][queue];
  *access = arena->written_access[slot & 1][queue];
}

// Has to run while the graph still holds its arenas; after orzo__release_graph_arenas no arena is
// found and nothing is noted.
void orzo__carry_transient_uses(orzo_frame_graph *graph, uint32_t slot) {
  slot &= 1;
  for (const orzo_transient_record &record : graph->transients) {
    if (!record.placed) continue;
    orzo_transient_arena *arena = graph_arena(graph, record.category);
    if (!arena) continue;
    for (const orzo_usage_history_entry &entry : record.node->usage_history) {
      // The queue is the top byte of the order: 0x02000005 is queue 2. The arena keeps track of
      // three queues, so higher values are skipped.
      const uint32_t q = (entry.order >> 24) & 0xFF;
      if (q >= 3) continue;
      arena->used_stages[slot][q] |= orzo__stage_to_vk2(entry.usage.stage);
      // Uses add up over executions until the backing is replaced. Only writes are kept as access,
      // since reads leave no data to make available; for them the stage is enough.
      arena->written_access[slot][q] |= entry.usage.access & ORZO_WRITE_ACCESSES;
    }
  }
}

namespace {

int place_and_bind(orzo_context *context, orzo_frame_graph *graph) {
  uint32_t s = frame_slot(context);
  // The passes cannot be merged. Sizes and categories come first, then all offsets, because only
  // the last record settles how large each backing must be, and images and buffers can be bound
  // only once that backing exists.
  if (!size_records(context, graph)) return 0;
  category_state states[kCategoryCount];
  uint64_t totals[kCategoryCount] = {};
  uint32_t counts[kCategoryCount] = {};
  for (orzo_transient_record &record : graph->transients) {
    if (!record.placed) continue;
    category_state *state = state_of(states, record.category);
    if (!state) {
      orzo__log(context->device, "Transient resource %s is in a ninth memory category; it is not placed.\n",
                name_of(record.node));
      return 0;
    }
    // The entry's position in states is also the index into totals and counts, and keep_statistics
    // relies on that.
    totals[state - states] += record.size;
    counts[state - states] += 1;
    place_record(*state, record);
  }
  keep_statistics(graph, states, totals, counts);
  for (category_state &state : states) {
    if (state.category == UINT32_MAX || state.end == 0) continue;
    orzo_transient_arena *arena = orzo__acquire_transient_arena(context, graph, state.category);
    // On failure the arenas already acquired stay with the graph and in use until
    // orzo__release_graph_arenas hands them back.
    if (!orzo__ensure_arena_backing(context, arena, s, state.end)) return 0;
  }
  for (orzo_transient_record &record : graph->transients) {
    if (!record.placed) continue;
    orzo_transient_arena *arena = graph_arena(graph, record.category);
    bool image = record.category >= 2;
    // Guards the bind functions, which use the slot's backing without testing it.
    if (!arena || (image ? !arena->memory[s] : !arena->backing[s])) {
      orzo__log(context->device,
                "Transient resource %s resolved to a 0 byte placement in category %u, no arena to place it in.\n",
                name_of(record.node), record.category);
      return 0;
    }
    if (!image)
      bind_buffer(record, arena, s);
    else if (!bind_image(context, record, arena, s))
      return 0;
  }
  return 1;
}

}  // namespace

int orzo__place_transients(orzo_context *context, orzo_frame_graph *graph) {
  if (graph->transients.empty()) return 1;
  int placed = place_and_bind(context, graph);
  // Needed on failure and on success alike; the result is held back so that this runs on both
  // paths.
  discard_new_images(graph);
  return placed;
}

// Covers both frame slots. The emptied handles make size_image create images anew if the graph
// runs again; the stored places may stay, as they are used only for a live image.
void orzo__release_transient_images(orzo_frame_graph *graph) {
  for (orzo_transient_record &record : graph->transients)
    for (orzo_handle &image : record.images) {
      if (orzo_GetImage(image)) orzo_FreeImage(image);
      image = orzo_handle{};
    }
}

void orzo__release_graph_arenas(orzo_context *context, orzo_frame_graph *graph) {
  orzo_transient_pool *pool = orzo__transient_pool(context);
  if (!pool) return;
  // Not idle yet: in_use stays set until the cleanup of this slot, so no other graph gets the
  // memory while this frame's work may still be using it.
  for (orzo_transient_arena *arena : graph->arenas) pool->returned[frame_slot(context)].push_back(arena);
  graph->arenas.clear();
}

// Must be called only when the earlier work of this slot has finished, because replaced backings
// are freed here and returned arenas become available to any graph.
void orzo__frame_cleanup(orzo_context *context, uint32_t frame) {
  orzo_transient_pool *pool = context ? context->transient_pool : nullptr;
  if (!pool) return;
  orzo_BeginCPUMarker(context, "Frame Cleanup");
  frame &= 1;
  auto destroy_frame_buffers =
      orzo__device_op<orzo_vk_destroy_frame_buffers_fn>(context->device, ORZO_SLOT_DESTROY_FRAME_BUFFERS);
  if (destroy_frame_buffers) destroy_frame_buffers(context, frame);
  for (orzo_transient_arena *arena : pool->returned[frame]) arena->in_use = 0;
  pool->returned[frame].clear();
  orzo_EndCPUMarker(context);
}

// Frees at once, without waiting, so the device must be done with both slots. The arenas are
// deleted as well, and a graph that still lists one would be left with a dangling pointer.
void orzo__free_transient_pool(orzo_context *context) {
  orzo_transient_pool *pool = context ? context->transient_pool : nullptr;
  if (!pool) return;
  for (uint32_t f = 0; f < 2; ++f) {
    for (orzo_buffer *buffer : pool->retired[f]) free_backing(context, 0, buffer);
    for (orzo_vk_memory_record *memory : pool->retired_memory[f]) free_backing(context, 2, memory);
  }
  for (orzo_transient_arena *arena : pool->arenas) {
    // Slots that never got a backing hold null, which the free function ignores.
    for (orzo_buffer *backing : arena->backing) free_backing(context, 0, backing);
    for (orzo_vk_memory_record *memory : arena->memory) free_backing(context, 2, memory);
    delete arena;
  }
  delete pool;
  context->transient_pool = nullptr;
}

// Create and free belong together: the untyped backing made by one is cast back by the other
// according to the category. Until the create slot is set, no arena can get a backing and placing
// fails.
void orzo__vk_fill_transient_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_CREATE_TRANSIENT_ARENA, &orzo__vk_create_transient_arena);
  orzo__set_slot(platform, ORZO_SLOT_FREE_TRANSIENT_ARENA, &orzo__vk_free_transient_arena);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_FRAME_BUFFERS, &orzo__vk_destroy_frame_buffers);
}
