// Samplers: the two description presets, creation in the device's sampler
// store, the device's shared samplers by description, and release.
#include <cstring>

#include "bindless/bindless_internal.h"
#include "device/device_internal.h"
#include "images/images_internal.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"
#include "objects/objects_internal.h"
#include "release/release_internal.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Release zeroes the struct type, so a record that has been released fails this check and gives
// null, as does an item of another type.
orzo_sampler *sampler_of(orzo_handle handle) {
  void *item = orzo_GetCheckedObject(&handle);
  return orzo_IsStructType(item, ORZO_STRUCT_TYPE_SAMPLER) ? (orzo_sampler *)item : nullptr;
}

orzo_sampler_info *preset(orzo_sampler_info *info, uint32_t address_mode) {
  if (!info) return nullptr;
  // The shared-sampler cache hashes and compares descriptions as raw bytes, so leftover data in an
  // unset field or in padding would make equal presets look different.
  std::memset((void *)info, 0, sizeof *info);
  info->mag_filter = VK_FILTER_LINEAR;
  info->min_filter = VK_FILTER_LINEAR;
  info->mipmap_mode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  info->address_mode_u = info->address_mode_v = info->address_mode_w = address_mode;
  info->border_color = 0;
  info->mip_lod_bias = 0.0f;
  info->anisotropy_enable = 0;
  info->max_anisotropy = 1.0f;
  info->compare_enable = 0;
  info->compare_op = VK_COMPARE_OP_ALWAYS;
  info->min_lod = 0.0f;
  info->max_lod = 14.0f;
  return info;
}

// The key of a description in the shared-sampler cache: its bytes.
uint64_t sampler_key(const orzo_sampler_info *info) { return orzo_Hash(info, sizeof *info, ORZO_HASH_SEED); }

// Lower bound of key in the sorted cache.
uint32_t lower_bound(const orzo_sampler_cache_entry *entries, uint64_t key) {
  // Returns the first entry not below key, or the count when there is none. With keys 10, 20, 20,
  // 30, searching 20 gives 1, the first of the equals, and 25 gives 3, where it would be inserted.
  uint32_t low = 0, high = orzo_VectorCount(entries);
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    if (entries[mid].key < key)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

}  // namespace

orzo_sampler_info *orzo_CreateSamplerInfoClampToEdge(orzo_sampler_info *info) {
  return preset(info, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
}

orzo_sampler_info *orzo_CreateSamplerInfoRepeat(orzo_sampler_info *info) {
  return preset(info, VK_SAMPLER_ADDRESS_MODE_REPEAT);
}

orzo_handle orzo_CreateSampler(orzo_device *device, const orzo_sampler_info *info) {
  if (!orzo__as_device(device) || !info) return {};
  orzo_resource_store *store = &device->stores[ORZO_STORE_SAMPLERS];
  uint64_t value = orzo__acquire_store_slot(store);
  auto *sampler = value ? (orzo_sampler *)orzo__get_store_item_unchecked(store, value) : nullptr;
  if (!sampler) {
    orzo__log(device, "Unable to take a slot in the sampler store.\n");
    return {};
  }
  // The failure path below relies on this, since release reads the backend pointer.
  std::memset((void *)sampler, 0, sizeof *sampler);
  orzo_SetStructType(sampler, ORZO_STRUCT_TYPE_SAMPLER);
  sampler->handle_value = value;
  sampler->store = store;
  sampler->device = device;
  sampler->info = *info;
  // Set before any step that can fail: release passes this field on as a bindless index, and the 0
  // left by the memset would name a real entry.
  sampler->bindless_index = -1;
  auto new_record = orzo__device_op<orzo_vk_new_handle_record_fn>(device, ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_86);
  sampler->backend = new_record ? new_record(device) : nullptr;
  auto create = orzo__device_op<orzo_vk_create_sampler_fn>(device, ORZO_SLOT_CREATE_SAMPLER);
  if (!sampler->backend || !create || !create(sampler)) {
    orzo__log(device, "Unable to create a sampler.\n");
    // The ordinary release also serves a half-built record: it skips a null backend and gives the
    // slot back.
    orzo__release_sampler(sampler);
    return {};
  }
  // Comes last, so the slot is marked alive only once the backend sampler exists.
  orzo__mark_store_item_alive(store, orzo_HandleIndex(value));
  return {value, store};
}

orzo_handle orzo_GetCachedSampler(orzo_device *device, const orzo_sampler_info *info) {
  if (!orzo__as_device(device) || !info || !device->images) return {};
  orzo_image_state *state = device->images;
  uint64_t key = sampler_key(info);
  uint32_t at = lower_bound(state->cached_samplers, key);
  // Equal keys of different descriptions are told apart by the description.
  for (uint32_t i = at; i < orzo_VectorCount(state->cached_samplers) && state->cached_samplers[i].key == key; ++i) {
    // An entry whose handle no longer resolves to a sampler is passed over, and a new sampler is
    // then made for the description.
    orzo_sampler *cached = sampler_of(state->cached_samplers[i].sampler);
    if (cached && std::memcmp(&cached->info, info, sizeof *info) == 0) return state->cached_samplers[i].sampler;
  }
  orzo_handle made = orzo_CreateSampler(device, info);
  if (orzo_IsEmptyHandle(made)) return {};
  orzo_tlsf_allocator *allocator = orzo__device_allocator(device);
  orzo_sampler_cache_entry *grown = (orzo_sampler_cache_entry *)orzo__vector_grow(allocator, state->cached_samplers,
                                                                                  sizeof(orzo_sampler_cache_entry));
  // Without a cache entry no later call could find this sampler, so it is released and the call
  // fails. The old vector stays in the state.
  if (!grown) {
    orzo__log(device, "Unable to keep a shared sampler.\n");
    orzo_FreeSamplerNow(made);
    return {};
  }
  state->cached_samplers = grown;
  uint32_t count = orzo_VectorCount(grown);
  // Opens a gap at the lower bound to keep the keys sorted. With count 3 and at 1, entries 1 and 2
  // move to 2 and 3. The ranges overlap, hence memmove.
  std::memmove((void *)(grown + at + 1), (void *)(grown + at), sizeof(orzo_sampler_cache_entry) * (count - at));
  grown[at] = {key, made};
  orzo_VectorHeader(grown)->count = count + 1;
  return made;
}

orzo_sampler *orzo_GetSampler(orzo_handle handle) { return sampler_of(handle); }

const orzo_sampler_info *orzo_SamplerInfo(const orzo_sampler *sampler) {
  return orzo_IsStructType(sampler, ORZO_STRUCT_TYPE_SAMPLER) ? &sampler->info : nullptr;
}

int32_t orzo_SamplerBindlessIndex(const orzo_sampler *sampler) {
  return orzo_IsStructType(sampler, ORZO_STRUCT_TYPE_SAMPLER) ? sampler->bindless_index : -1;
}

void orzo_FreeSampler(orzo_handle handle) {
  orzo_sampler *sampler = sampler_of(handle);
  if (!sampler || sampler->queued) return;
  // The flag is set only when the record was really queued, so a failed attempt can be repeated,
  // while a second free of a queued sampler does nothing.
  if (orzo__defer_release(sampler->device, sampler)) sampler->queued = 1;
}

// Releases without deferring, so no pending GPU work may still use the sampler.
void orzo_FreeSamplerNow(orzo_handle handle) {
  orzo_sampler *sampler = sampler_of(handle);
  if (!sampler) return;
  if (sampler->queued) {
    // Compacts each deferred list in place without this record, as a pointer left behind would be
    // released again later. A list a, sampler, b becomes a, b with count 2.
    for (void **&list : sampler->device->deferred_objects) {
      uint32_t count = orzo_VectorCount(list), kept = 0;
      for (uint32_t i = 0; i < count; ++i)
        if (list[i] != sampler) list[kept++] = list[i];
      if (list) orzo_VectorHeader(list)->count = kept;
    }
  }
  orzo__release_sampler(sampler);
}

void orzo__release_sampler(orzo_sampler *sampler) {
  if (!orzo_IsStructType(sampler, ORZO_STRUCT_TYPE_SAMPLER)) return;
  orzo_device *device = sampler->device;
  orzo_bindless_state *bindless = device ? device->bindless : nullptr;
  if (bindless) orzo__release_bindless_index(bindless->global_layout, ORZO_BINDLESS_SAMPLERS, sampler->bindless_index);
  sampler->bindless_index = -1;
  auto destroy = orzo__device_op<orzo_vk_destroy_sampler_fn>(device, ORZO_SLOT_DESTROY_SAMPLER);
  // Must precede freeing the backend record, which holds the VkSampler.
  if (destroy && sampler->backend) destroy(sampler);
  if (sampler->backend) {
    orzo_tlsf_free(orzo__device_allocator(device), sampler->backend);
    sampler->backend = nullptr;
  }
  // Makes a repeated release of this record return at the type check.
  sampler->struct_type = 0;
  orzo__release_store_slot(sampler->store, orzo_HandleIndex(sampler->handle_value));
}

// Adapts the release to a hook signature. The allocator argument is ignored because release takes
// the allocator from the sampler's device.
void orzo__release_sampler_object(orzo_tlsf_allocator *, void *record) {
  orzo__release_sampler((orzo_sampler *)record);
}
