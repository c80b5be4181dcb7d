// Descriptor set layouts and pipeline layouts: the builders, the records, the
// per-binding index allocators and the backend slots 44, 50, 51, 84, 85, 102
// and 106.
#include <cstring>
#include <new>

#include "context/frames_internal.h"
#include "device/device_internal.h"
#include "frame_graph/frame_graph_internal.h"
#include "layouts/layouts_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "vulkan/vulkan_internal.h"

// Builds Vulkan descriptor set layouts, their descriptor pools and pipeline layouts from lists
// collected in builders. The public functions check the builder, allocate zeroed records and reach
// the Vulkan code through the platform's slot table, so orzo__vk_fill_layout_slots has to run
// before anything can be created. A finished set layout takes over the builder's binding list and
// gets one index allocator per binding and, where possible, a pool. A pipeline layout uses up the
// builder's set list. Descriptor sets chosen during frame-graph building are only recorded here,
// with their layout, for the graph.
static_assert(sizeof(orzo_pipeline_layout) == 40, "pipeline layouts are 40-byte records");

namespace {

// The zeroing matters: clean-up after a partial failure tells what was made by testing pointers
// and handles for null.
void *zeroed_block(orzo_tlsf_allocator *allocator, size_t size) {
  void *p = allocator ? orzo__allocate_with_growth(allocator, size) : nullptr;
  if (p) std::memset(p, 0, size);
  return p;
}

const char kPipelineLayoutError[] =
    ORZO_CONSOLE_YELLOW "Error: Could not create a pipeline layout. Check for validation errors.\n" ORZO_CONSOLE_RESET;

// ---------------------------------------------------------------------------
// Backend slots

orzo_vk_set_layout_record *new_set_layout_record(orzo_tlsf_allocator *allocator) {
  return (orzo_vk_set_layout_record *)zeroed_block(allocator, sizeof(orzo_vk_set_layout_record));
}

orzo_vk_descriptor_pool_record *new_descriptor_pool_record(orzo_tlsf_allocator *allocator) {
  return (orzo_vk_descriptor_pool_record *)zeroed_block(allocator, sizeof(orzo_vk_descriptor_pool_record));
}

// Needs layout->backend to exist already and writes only the Vulkan handle into it. The bindings
// come from the builder, because the layout does not own them yet at this point.
int create_set_layout(orzo_device *device, orzo_context *, const orzo_set_layout_builder *builder,
                      orzo_set_layout *layout, int bindless) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !builder || !layout || !layout->backend) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  uint32_t count = orzo_VectorCount(builder->bindings);
  VkDescriptorSetLayoutBinding *bindings = nullptr;
  VkDescriptorBindingFlags *flags = nullptr;
  // With no bindings both arrays stay null, which Vulkan accepts for a binding count of zero.
  if (count) {
    bindings = (VkDescriptorSetLayoutBinding *)zeroed_block(allocator, sizeof(*bindings) * count);
    flags = (VkDescriptorBindingFlags *)zeroed_block(allocator, sizeof(*flags) * count);
    if (!bindings || !flags) {
      orzo_tlsf_free(allocator, bindings);
      orzo_tlsf_free(allocator, flags);
      return 0;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const orzo_layout_binding &b = builder->bindings[i];
    bindings[i].binding = b.binding;
    bindings[i].descriptorType = orzo__vk_descriptor_type(b.kind);
    bindings[i].descriptorCount = b.count;
    bindings[i].stageFlags = b.stage_flags;
    // Partially bound lets descriptors that no shader accesses stay unwritten, so a large array
    // need not be filled first.
    flags[i] = VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT;
    // Uniform buffers do not get update-after-bind, so they must be written before the set is
    // bound, while the other kinds may still change afterwards.
    if (b.kind != ORZO_DESCRIPTOR_UNIFORM_BUFFER) flags[i] |= VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT;
  }
  VkDescriptorSetLayoutBindingFlagsCreateInfo binding_flags{};
  binding_flags.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
  binding_flags.bindingCount = count;
  binding_flags.pBindingFlags = flags;
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = count;
  info.pBindings = bindings;
  // Vulkan demands the pool bit once a binding uses update-after-bind, and sets of such a layout
  // must come from a pool with the matching flag. create_descriptor_pool sets that flag from its
  // own bindless argument, so both calls must be given the same value.
  if (bindless) {
    info.pNext = &binding_flags;
    info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
  }
  orzo__set_device_allocation_tag(device, ORZO_TAG_SET_LAYOUT);
  VkResult result = vkCreateDescriptorSetLayout(backend->device, &info, &backend->callbacks, &layout->backend->layout);
  backend->last_result = result;
  // Vulkan reads the arrays only during the create call, so they can go before the result is
  // checked.
  orzo_tlsf_free(allocator, bindings);
  orzo_tlsf_free(allocator, flags);
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    // Keeps destroy_set_layout from passing an undefined handle to Vulkan.
    layout->backend->layout = VK_NULL_HANDLE;
    return 0;
  }
  return 1;
}

// Sizes the pool from layout->bindings, which must therefore be filled in before the call. Returns
// 0 when there is nothing to allocate or Vulkan refuses.
int create_descriptor_pool(orzo_device *device, orzo_context *, orzo_descriptor_pool *pool, orzo_set_layout *layout,
                           uint32_t max_sets, int bindless) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !pool || !pool->backend || !layout || max_sets == 0) return 0;
  // One size per descriptor type present.
  VkDescriptorPoolSize sizes[5] = {};
  uint32_t size_count = 0;
  for (uint32_t kind = 0; kind < 5; ++kind) {
    // Bindings of the same kind are added up. Storage-buffer bindings of 3 and 5 descriptors with
    // max_sets 4 need 8 in a bindless pool, which holds one set, and 32 otherwise.
    uint64_t total = 0;
    for (uint32_t i = 0; i < orzo_VectorCount(layout->bindings); ++i)
      if (layout->bindings[i].kind == kind) total += layout->bindings[i].count;
    if (!bindless) total *= max_sets;
    // Vulkan does not allow a pool size of zero descriptors, so absent kinds get no entry.
    if (total == 0) continue;
    // The sum is kept in 64 bits and capped here, since descriptorCount has only 32.
    if (total > UINT32_MAX) total = UINT32_MAX;
    sizes[size_count++] = {orzo__vk_descriptor_type(kind), uint32_t(total)};
  }
  if (size_count == 0) return 0;  // nothing to allocate from
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Sets of an ordinary pool can be freed one by one. The bindless pool lacks that flag, so its
  // single set goes only with a reset or the pool itself.
  info.flags =
      bindless ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  info.maxSets = bindless ? 1 : max_sets;
  info.poolSizeCount = size_count;
  info.pPoolSizes = sizes;
  orzo__set_device_allocation_tag(device, ORZO_TAG_DESCRIPTOR_POOL);
  VkResult result = vkCreateDescriptorPool(backend->device, &info, &backend->callbacks, &pool->backend->pool);
  backend->last_result = result;
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    pool->backend->pool = VK_NULL_HANDLE;
    return 0;
  }
  pool->max_sets = info.maxSets;
  return 1;
}

// Copes with a pool that was only partly built: a missing backend record or Vulkan handle is
// skipped. Destroying the Vulkan pool also frees the sets allocated from it.
void free_pool(orzo_device *device, orzo_descriptor_pool *pool) {
  if (!pool) return;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (pool->backend) {
    if (pool->backend->pool && backend && backend->device)
      vkDestroyDescriptorPool(backend->device, pool->backend->pool, &backend->callbacks);
    orzo_tlsf_free(pool->allocator, pool->backend);
  }
  orzo_tlsf_free(pool->allocator, pool);
}

// Releases the pool, the Vulkan layout and the backend record, but not the layout record itself,
// which free_set_layout_record frees afterwards. The pointers are cleared, so a second call finds
// nothing to do.
void destroy_set_layout(orzo_set_layout *layout) {
  if (!layout) return;
  orzo_device *device = layout->device;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  free_pool(device, layout->pool);
  layout->pool = nullptr;
  if (layout->backend) {
    if (layout->backend->layout && backend && backend->device)
      vkDestroyDescriptorSetLayout(backend->device, layout->backend->layout, &backend->callbacks);
    orzo_tlsf_free(layout->allocator, layout->backend);
    layout->backend = nullptr;
  }
}

int create_pipeline_layout(orzo_device *device, orzo_pipeline_layout *layout,
                           const orzo_pipeline_layout_builder *builder) {
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (!backend || !backend->device || !layout || !layout->backend || !builder) return 0;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  uint32_t count = orzo_VectorCount(builder->sets);
  VkDescriptorSetLayout *sets = nullptr;
  if (count) {
    sets = (VkDescriptorSetLayout *)zeroed_block(allocator, sizeof(VkDescriptorSetLayout) * count);
    if (!sets) return 0;
  }
  // The position in the builder's list becomes the set number that shaders use.
  for (uint32_t i = 0; i < count; ++i) sets[i] = orzo__vk_set_layout(builder->sets[i]);
  VkPushConstantRange range{builder->push_constant_stages, builder->push_constant_offset, builder->push_constant_size};
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = count;
  info.pSetLayouts = sets;
  // Vulkan forbids a push-constant range of size zero, so in that case no range is passed at all.
  if (builder->push_constant_size) {
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
  }
  orzo__set_device_allocation_tag(device, ORZO_TAG_PIPELINE_LAYOUT);
  VkPipelineLayout handle = VK_NULL_HANDLE;
  VkResult result = vkCreatePipelineLayout(backend->device, &info, &backend->callbacks, &handle);
  backend->last_result = result;
  orzo_tlsf_free(allocator, sets);
  if (result != VK_SUCCESS) {
    ORZO_VK_REPORT(device, result);
    return 0;
  }
  // Stored only on success. After a failure the zeroed record still holds 0, and
  // destroy_pipeline_layout skips the Vulkan call.
  layout->backend->handle = (uint64_t)handle;
  return 1;
}

// Frees the backend record but leaves the layout record to the caller.
void destroy_pipeline_layout(orzo_pipeline_layout *layout) {
  if (!layout || !layout->backend) return;
  orzo_device *device = layout->device;
  orzo_vk_device_backend *backend = orzo__vk_backend(device);
  if (layout->backend->handle && backend && backend->device)
    vkDestroyPipelineLayout(backend->device, (VkPipelineLayout)layout->backend->handle, &backend->callbacks);
  orzo_tlsf_free(orzo__device_allocator(device), layout->backend);
  layout->backend = nullptr;
}

// ---------------------------------------------------------------------------
// Set-layout helpers

// Checks a binding list before it reaches the driver: known kinds, at least
// one descriptor, binding numbers used once.
bool bindings_are_sound(const orzo_set_layout_builder *builder, const char *name) {
  uint32_t count = orzo_VectorCount(builder->bindings);
  for (uint32_t i = 0; i < count; ++i) {
    const orzo_layout_binding &b = builder->bindings[i];
    const char *problem = nullptr;
    // Relies on the storage buffer being the highest descriptor kind. A kind added after it would
    // be rejected here, and would also need a case in orzo__vk_descriptor_type and room in the
    // pool's size table.
    if (b.kind > ORZO_DESCRIPTOR_STORAGE_BUFFER)
      problem = "has an unknown descriptor kind";
    else if (b.count == 0)
      problem = "holds no descriptors";
    // Compares only with earlier entries, so the warning falls on the later of two equal binding
    // numbers.
    for (uint32_t j = 0; j < i && !problem; ++j)
      if (builder->bindings[j].binding == b.binding) problem = "is declared twice";
    if (problem) {
      orzo__console_warning("Error: Binding %u of the descriptor set layout %s %s.", b.binding, name, problem);
      return false;
    }
  }
  return true;
}

// Takes the list by reference so that the owner's pointer becomes null as well. Entries whose
// arrays were never made are passed through too, which happens after a failed build.
void free_index_allocators(orzo_tlsf_allocator *allocator, orzo_bindless_index_allocator *&list) {
  for (uint32_t i = 0; i < orzo_VectorCount(list); ++i) {
    orzo__vector_free(allocator, list[i].free_indexes);
    orzo__vector_free(allocator, list[i].available);
  }
  orzo__vector_free(allocator, list);
  list = nullptr;
}

// One allocator per binding: an empty free stack with room for every index
// (at least 8) and a zeroed bitmap with a bit for every index.
bool build_index_allocators(orzo_tlsf_allocator *allocator, orzo_set_layout *layout) {
  uint32_t count = orzo_VectorCount(layout->bindings);
  if (count == 0) return true;
  layout->index_allocators = (orzo_bindless_index_allocator *)orzo__vector_set_capacity(
      allocator, nullptr, sizeof(orzo_bindless_index_allocator), count);
  if (!layout->index_allocators) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const orzo_layout_binding &b = layout->bindings[i];
    // The entry is counted and zeroed before its arrays are allocated. If one of them fails,
    // free_index_allocators still visits this entry and releases whatever it did get.
    orzo_bindless_index_allocator &a = layout->index_allocators[orzo_VectorHeader(layout->index_allocators)->count++];
    std::memset((void *)&a, 0, sizeof a);
    a.capacity = b.count;
    a.kind = b.kind;
    a.binding = b.binding;
    // A binding of 3 descriptors gets stack room for 8 and one 64-bit word; one of 100 gets room
    // for 100 and two words.
    uint32_t stack = b.count < 8 ? 8 : b.count;
    a.free_indexes = (uint32_t *)orzo__vector_set_capacity(allocator, nullptr, sizeof(uint32_t), stack);
    uint32_t words = (b.count + 63) / 64;
    a.available = (uint64_t *)orzo__vector_set_capacity(allocator, nullptr, sizeof(uint64_t), words ? words : 1);
    if (!a.free_indexes || !a.available) return false;
    std::memset(a.free_indexes, 0, sizeof(uint32_t) * stack);
    std::memset(a.available, 0, sizeof(uint64_t) * (words ? words : 1));
    // The bitmap's vector count is set to its full word count, while the stack's count is left
    // alone because it starts empty. The last word can have bits beyond the binding: 100
    // descriptors give 128 bits.
    orzo_VectorHeader(a.available)->count = words;
  }
  return true;
}

// Frees the record and what it owns except the binding list.
void free_set_layout_record(orzo_set_layout *layout) {
  // Kept in a local because the record is wiped before it is freed.
  orzo_tlsf_allocator *allocator = layout->allocator;
  free_index_allocators(allocator, layout->index_allocators);
  // The destroy function reads the device and allocator from the record, so it has to run before
  // the wipe.
  auto destroy = orzo__device_op<orzo_vk_destroy_set_layout_fn>(layout->device, ORZO_SLOT_DESTROY_SET_LAYOUT);
  if (destroy) destroy(layout);
  orzo__vector_free(allocator, layout->name);
  // The condition variables and mutex were built with placement new, so their destructors must be
  // called by hand. No thread may still hold the lock or wait on them.
  layout->condition[1].~condition_variable();
  layout->condition[0].~condition_variable();
  layout->lock.~mutex();
  std::memset((void *)layout, 0, sizeof *layout);
  orzo_tlsf_free(allocator, layout);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

VkDescriptorType orzo__vk_descriptor_type(uint32_t kind) {
  switch (kind) {
    case ORZO_DESCRIPTOR_SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case ORZO_DESCRIPTOR_SAMPLED_IMAGE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case ORZO_DESCRIPTOR_STORAGE_IMAGE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case ORZO_DESCRIPTOR_UNIFORM_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    // Any other value becomes a storage buffer, so unknown kinds have to be caught earlier, as
    // bindings_are_sound does.
    default: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
}

VkPipelineLayout orzo__vk_pipeline_layout(const orzo_pipeline_layout *layout) {
  return layout && layout->backend ? (VkPipelineLayout)layout->backend->handle : VK_NULL_HANDLE;
}

// orzo__global_set_layout: bindless/bindless.cpp.

// ---------------------------------------------------------------------------
// Set layouts

orzo_set_layout_builder orzo_NewSetLayoutBuilder(orzo_device *device) {
  // An invalid device gives a builder without an allocator. Adding a binding to it then returns 0,
  // and freeing it does nothing.
  orzo_set_layout_builder builder{};
  if (orzo__as_device(device)) builder.allocator = orzo__device_allocator(device);
  return builder;
}

int orzo_AddLayoutBinding(orzo_set_layout_builder *builder, orzo_layout_binding binding) {
  if (!builder || !builder->allocator) return 0;
  return orzo__vector_append(builder->allocator, builder->bindings, binding) ? 1 : 0;
}

// Clears the list pointer, so calling it twice is harmless, as is calling it after
// orzo_FinishDescriptorSetLayout has taken the list. The allocator stays, so the builder can be
// filled again.
void orzo_FreeSetLayoutBuilder(orzo_set_layout_builder *builder) {
  if (!builder || !builder->allocator) return;
  orzo__vector_free(builder->allocator, builder->bindings);
  builder->bindings = nullptr;
}

// On success the binding list belongs to the layout and the builder is left empty. On failure null
// is returned and the builder still owns its list, so the caller has to free the builder.
orzo_set_layout *orzo_FinishDescriptorSetLayout(orzo_device *device, orzo_set_layout_builder *builder,
                                                const char *name) {
  if (!orzo__as_device(device) || !builder) return nullptr;
  if (!name) name = "";
  if (!bindings_are_sound(builder, name)) return nullptr;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);

  // 1. The record with its name, lock and backend record.
  orzo_set_layout *layout = (orzo_set_layout *)zeroed_block(allocator, sizeof(orzo_set_layout));
  if (!layout) return nullptr;
  // Zeroed bytes are not a constructed mutex or condition variable. They are built before the
  // first path that calls free_set_layout_record, which runs their destructors.
  new (&layout->lock) std::mutex;
  new (&layout->condition[0]) std::condition_variable;
  new (&layout->condition[1]) std::condition_variable;
  layout->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_SET_LAYOUT);
  layout->device = device;
  layout->allocator = allocator;
  layout->name = orzo__copy_string(allocator, name);
  auto new_record = orzo__device_op<orzo_vk_new_set_layout_record_fn>(device, ORZO_SLOT_NEW_SET_LAYOUT_RECORD);
  layout->backend = new_record ? new_record(allocator) : nullptr;

  // 2.
  auto create = orzo__device_op<orzo_vk_create_set_layout_fn>(device, ORZO_SLOT_CREATE_SET_LAYOUT);
  // The final 1 asks for a bindless layout. layout->bindings is still null here, so undoing a
  // failure leaves the builder's list untouched.
  if (!layout->name || !layout->backend || !create || !create(device, nullptr, builder, layout, 1)) {
    free_set_layout_record(layout);
    return nullptr;
  }

  // 3. The bindings move to the layout; a missing pool is not fatal.
  layout->flags |= ORZO_SET_LAYOUT_CREATED;
  // Has to come before the pool is made, because create_descriptor_pool counts the descriptors in
  // layout->bindings.
  layout->bindings = builder->bindings;
  builder->bindings = nullptr;
  auto new_pool_record =
      orzo__device_op<orzo_vk_new_descriptor_pool_record_fn>(device, ORZO_SLOT_NEW_DESCRIPTOR_POOL_RECORD);
  auto create_pool = orzo__device_op<orzo_vk_create_descriptor_pool_fn>(device, ORZO_SLOT_CREATE_DESCRIPTOR_POOL);
  orzo_descriptor_pool *pool = (orzo_descriptor_pool *)zeroed_block(allocator, sizeof(orzo_descriptor_pool));
  if (pool) {
    pool->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_DESCRIPTOR_POOL);
    pool->allocator = allocator;
    pool->max_sets = 1;
    pool->backend = new_pool_record ? new_pool_record(allocator) : nullptr;
    // One set, bindless, to match the layout created above. A layout without bindings ends up with
    // no pool, since there is nothing to size it by, so users of layout->pool must expect null.
    if (pool->backend && create_pool && create_pool(device, nullptr, pool, layout, 1, 1))
      layout->pool = pool;
    else
      free_pool(device, pool);
  }

  // 4.
  if (!build_index_allocators(allocator, layout)) {
    // Gives the list back before the record goes, which keeps the rule that a failed call leaves
    // the builder as its owner.
    builder->bindings = layout->bindings;
    layout->bindings = nullptr;
    free_set_layout_record(layout);
    return nullptr;
  }
  return layout;
}

void orzo_FreeDescriptorSetLayout(orzo_set_layout *layout) {
  if (!orzo_IsStructType(layout, ORZO_STRUCT_TYPE_SET_LAYOUT)) return;
  // The list is freed separately because free_set_layout_record leaves it alone, and it must
  // happen first, while the record and its allocator pointer are still valid.
  orzo__vector_free(layout->allocator, layout->bindings);
  layout->bindings = nullptr;
  free_set_layout_record(layout);
}

// ---------------------------------------------------------------------------
// Pipeline layouts

orzo_pipeline_layout_builder orzo_NewLayoutBuilder(orzo_device *device) {
  orzo_pipeline_layout_builder builder{};
  builder.device = orzo__as_device(device);
  // By default the range covers bytes 0 to 127 for all shader stages. Every Vulkan device supports
  // at least 128 bytes of push constants.
  builder.push_constant_stages = ORZO_ALL_SHADER_STAGES;
  builder.push_constant_offset = 0;
  builder.push_constant_size = 128;
  // When the device has a global set layout it goes in first and becomes set 0, so the caller's
  // own layouts start at set 1.
  orzo_set_layout *global = builder.device ? orzo__global_set_layout(builder.device) : nullptr;
  if (global) orzo_AddToPipelineLayout(&builder, global);
  return builder;
}

// Keeps just the pointer, so the set layout must stay alive until orzo_CreatePipelineLayout has
// read it. The order of calls fixes the set numbers.
int orzo_AddToPipelineLayout(orzo_pipeline_layout_builder *builder, orzo_set_layout *set) {
  if (!builder || !orzo__as_device(builder->device) || !orzo_IsStructType(set, ORZO_STRUCT_TYPE_SET_LAYOUT)) return 0;
  return orzo__vector_append(orzo__device_allocator(builder->device), builder->sets, set) ? 1 : 0;
}

// Uses up the set list on success and on failure alike, once the device has proved valid. A second
// pipeline layout therefore needs a new builder, because the old one has lost its sets, the global
// one included.
orzo_pipeline_layout *orzo_CreatePipelineLayout(orzo_pipeline_layout_builder *builder) {
  if (!builder) return nullptr;
  orzo_device *device = orzo__as_device(builder->device);
  if (!device) return nullptr;
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  auto free_sets = [&] {
    orzo__vector_free(allocator, builder->sets);
    builder->sets = nullptr;
  };

  // Every set must be a created layout, and the push-constant range must
  // be whole words inside the device's push-constant space.
  bool sound = true;
  for (uint32_t i = 0; i < orzo_VectorCount(builder->sets); ++i)
    if (!orzo_IsStructType(builder->sets[i], ORZO_STRUCT_TYPE_SET_LAYOUT) ||
        !(builder->sets[i]->flags & ORZO_SET_LAYOUT_CREATED) || !orzo__vk_set_layout(builder->sets[i]))
      sound = false;
  if (builder->push_constant_size) {
    // Added in 64 bits so that a huge offset cannot wrap: 4294967292 + 8 would come out as 4 in 32
    // bits and pass. With a limit of 128, offset 64 and size 128 end at 192 and are refused.
    uint64_t end = uint64_t(builder->push_constant_offset) + builder->push_constant_size;
    uint32_t limit = device->backend ? device->backend->properties.limits.maxPushConstantsSize : 128;
    if (builder->push_constant_offset % 4 || builder->push_constant_size % 4 || end > limit ||
        builder->push_constant_stages == 0)
      sound = false;
  }
  if (!sound) {
    orzo__console("%s", kPipelineLayoutError);
    free_sets();
    return nullptr;
  }

  // 1.
  orzo_pipeline_layout *layout = (orzo_pipeline_layout *)zeroed_block(allocator, sizeof(orzo_pipeline_layout));
  if (!layout) {
    free_sets();
    return nullptr;
  }
  layout->struct_type = orzo_StructTypeWord(ORZO_STRUCT_TYPE_PIPELINE_LAYOUT);
  layout->device = device;
  layout->push_constant_stages = builder->push_constant_stages;
  layout->push_constant_offset = builder->push_constant_offset;
  layout->push_constant_size = builder->push_constant_size;
  auto new_record = orzo__device_op<orzo_vk_new_handle_record_fn>(device, ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_73);
  layout->backend = new_record ? new_record(device) : nullptr;

  // 2, 3.
  auto create = orzo__device_op<orzo_vk_create_pipeline_layout_fn>(device, ORZO_SLOT_CREATE_PIPELINE_LAYOUT);
  if (!layout->backend || !create || !create(device, layout, builder)) {
    orzo__console("%s", kPipelineLayoutError);
    auto destroy = orzo__device_op<orzo_vk_destroy_pipeline_layout_fn>(device, ORZO_SLOT_DESTROY_PIPELINE_LAYOUT);
    // The destroy function frees the backend record as well and does nothing when there is none.
    // Without that function the record is freed directly, and in both cases the layout record
    // follows.
    if (destroy)
      destroy(layout);
    else if (layout->backend)
      orzo_tlsf_free(allocator, layout->backend);
    orzo_tlsf_free(allocator, layout);
    free_sets();
    return nullptr;
  }
  // 4.
  free_sets();
  return layout;
}

void orzo_FreePipelineLayout(orzo_pipeline_layout *layout) {
  if (!orzo_IsStructType(layout, ORZO_STRUCT_TYPE_PIPELINE_LAYOUT)) return;
  // Read out first, since the device is still needed to free the record after its backend is gone.
  orzo_device *device = layout->device;
  auto destroy = orzo__device_op<orzo_vk_destroy_pipeline_layout_fn>(device, ORZO_SLOT_DESTROY_PIPELINE_LAYOUT);
  if (destroy)
    destroy(layout);
  else if (layout->backend)
    orzo_tlsf_free(orzo__device_allocator(device), layout->backend);
  layout->struct_type = 0;
  orzo_tlsf_free(orzo__device_allocator(device), layout);
}

// Callers look up each slot at the time of use and take a missing create function as failure. The
// function type named at each orzo__device_op call must match the signature of the function stored
// here.
void orzo__vk_fill_layout_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_CREATE_PIPELINE_LAYOUT, &create_pipeline_layout);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_SET_LAYOUT, &create_set_layout);
  orzo__set_slot(platform, ORZO_SLOT_CREATE_DESCRIPTOR_POOL, &create_descriptor_pool);
  orzo__set_slot(platform, ORZO_SLOT_NEW_SET_LAYOUT_RECORD, &new_set_layout_record);
  orzo__set_slot(platform, ORZO_SLOT_NEW_DESCRIPTOR_POOL_RECORD, &new_descriptor_pool_record);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_PIPELINE_LAYOUT, &destroy_pipeline_layout);
  orzo__set_slot(platform, ORZO_SLOT_DESTROY_SET_LAYOUT, &destroy_set_layout);
}

// ---------------------------------------------------------------------------
// Descriptor sets of the frame graph being built

void orzo_SetDescriptorSets(orzo_pipeline_layout *layout, orzo_descriptor_set *const *sets, uint32_t count) {
  // The graph being built on this thread keeps them for its passes.
  if (orzo__set_graph_descriptor_sets(layout, sets, count)) return;
  // Reached only when the call above did not take the sets. The build state must then have both a
  // place for the bindings and an arena for the copy.
  orzo_frame_graph_build_state *state = orzo__current_build_state();
  if (!state || !state->bindings || !state->arena) {
    orzo__console_warning("orzo_SetDescriptorSets is called outside the building of a frame graph.\n");
    return;
  }
  // A count without an array is ignored, and the sets chosen earlier stay in force.
  if (count && !sets) return;
  orzo_descriptor_set **copy = nullptr;
  if (count) {
    // Only the pointer array is copied, so the caller's array may go away after the call while the
    // descriptor sets themselves must live on. The copy comes from the graph's arena and is not
    // freed here.
    copy = (orzo_descriptor_set **)orzo__linear_allocate(state->arena, sizeof(orzo_descriptor_set *) * count);
    if (!copy) {
      // The graph keeps the sets it had rather than a half-copied list.
      orzo__console_warning("Unable to store %u descriptor sets for the frame graph.\n", count);
      return;
    }
    std::memcpy((void *)copy, (const void *)sets, sizeof(orzo_descriptor_set *) * count);
  }
  // Replaces the earlier choice rather than adding to it. A count of 0 clears the list but still
  // records the layout.
  state->bindings->sets = copy;
  state->bindings->count = count;
  state->bindings->layout = layout;
}
