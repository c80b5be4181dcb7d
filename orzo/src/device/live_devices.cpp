// The process-wide list of live devices. A device enters it when its
// creation has finished and leaves it at the end of its shutdown, so that a
// call on a destroyed device, or on an object whose memory went with its
// device, is refused before any of that memory is read.
#include <algorithm>
#include <mutex>
#include <vector>

#include "device/device_internal.h"
#include "log/invariant.h"
#include "log/log_internal.h"
#include "memory/tlsf_internal.h"

namespace {

struct live_device {
  orzo_device *device;
  bool shutting_down;  // orzo_DestroyDevice has begun; internal calls still pass
};

std::mutex &registry_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<live_device> &registry() {
  static std::vector<live_device> devices;
  return devices;
}

live_device *find(orzo_device *device) {
  for (live_device &entry : registry())
    if (entry.device == device) return &entry;
  return nullptr;
}

// True when the bytes lie in one of the blocks the device's allocator was
// given: its first block from the system and the pools growth added.
bool holds(orzo_device *device, const void *address, size_t bytes) {
  return orzo__owner_pools_hold(&device->memory, address, bytes);
}

}  // namespace

void orzo__register_live_device(orzo_device *device) {
  if (!ORZO_INVARIANT(device)) return;
  std::lock_guard<std::mutex> guard(registry_lock());
  if (!find(device)) registry().push_back({device, false});
}

bool orzo__begin_device_shutdown(orzo_device *device) {
  std::lock_guard<std::mutex> guard(registry_lock());
  live_device *entry = find(device);
  if (!entry || entry->shutting_down) return false;
  entry->shutting_down = true;
  return true;
}

void orzo__unregister_live_device(orzo_device *device) {
  std::lock_guard<std::mutex> guard(registry_lock());
  std::vector<live_device> &devices = registry();
  devices.erase(std::remove_if(devices.begin(), devices.end(),
                               [device](const live_device &entry) { return entry.device == device; }),
                devices.end());
}

bool orzo__is_live_device(const void *device) {
  if (!device) return false;
  std::lock_guard<std::mutex> guard(registry_lock());
  return find((orzo_device *)device) != nullptr;
}

orzo_device *orzo__live_device_holding(const void *address, size_t bytes) {
  if (!address) return nullptr;
  std::lock_guard<std::mutex> guard(registry_lock());
  for (const live_device &entry : registry())
    if (holds(entry.device, address, bytes)) return entry.device;
  return nullptr;
}

orzo_device *orzo__live_device_of_store(const orzo_resource_store *store, uint32_t store_index) {
  if (!store || store_index >= ORZO_DEVICE_STORE_COUNT) return nullptr;
  std::lock_guard<std::mutex> guard(registry_lock());
  for (const live_device &entry : registry())
    if (&entry.device->stores[store_index] == store) return entry.device;
  return nullptr;
}

void orzo__refuse_call(const char *call, const char *what) {
  orzo__console_warning("%s ignored: the %s does not belong to a live device (was its device destroyed?).\n", call,
                        what);
}
