// Orzo frame graph cache: cache keys, the graphs a context keeps between
// frames, their lookup by the whole key and their release.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "frame_graph/frame_graph_internal.h"
#include "orzo/log.h"
#include "orzo/objects.h"

namespace {

// Keeps finished frame graphs per context in one process-wide map, so that a later frame with an
// equal key can reuse them. Storing puts a graph into its context's hash-sorted list, and lookup
// narrows by hash and then compares the stored key bytes, because unequal keys can share a hash.
// One mutex guards the map in storing, lookup, counting and flushing. The cache owns what it
// keeps: a graph goes away when another with the same key replaces it or when its context is
// flushed.
struct cache_entry {
  uint64_t hash;
  orzo_frame_graph *graph;
};

// Kept graphs of one context, sorted by key hash; graphs whose different
// keys collide in their hash sit side by side.
struct graph_cache {
  std::vector<cache_entry> entries;
};

std::mutex g_caches_lock;
std::map<orzo_context *, graph_cache> g_caches;

bool same_key(const orzo_frame_graph *graph, const orzo_frame_graph_cache_key *key) {
  const orzo_graph_vector<unsigned char> &bytes = graph->cache_key_bytes;
  // Data counts only when both pointer and size are set, the same rule as in the hash. A null
  // pointer with size 64 gives 0, so just a 16-byte stored key can match.
  uint64_t data_size = key->data && key->size ? key->size : 0;
  if (bytes.size() != 16 + data_size) return false;
  if (std::memcmp(bytes.data(), key, 16) != 0) return false;
  return data_size == 0 || std::memcmp(bytes.data() + 16, key->data, data_size) == 0;
}

bool same_key(const orzo_frame_graph *a, const orzo_frame_graph *b) { return a->cache_key_bytes == b->cache_key_bytes; }

void release_graph(orzo_frame_graph *graph) {
  // The mark goes first, so the destroy call sees a graph that the cache no longer holds.
  graph->flags &= ~uint32_t(ORZO_GRAPH_KEPT);
  orzo__destroy_frame_graph(graph);
}

}  // namespace

uint64_t orzo__cache_key_hash(const orzo_frame_graph_cache_key *key) {
  if (!key) return 0;
  uint64_t hash = orzo_Hash(key, 16, ORZO_HASH_SEED);
  if (key->data && key->size) hash += orzo_Hash(key->data, key->size, ORZO_HASH_SEED);
  return hash;
}

orzo_frame_graph_cache_key *orzo_InitialiseCacheKey(orzo_frame_graph_cache_key *key, orzo_context *context,
                                                    const void *data, uint64_t size) {
  if (!key) return nullptr;
  *key = {};
  orzo_graph_environment environment{};
  orzo__graph_environment(context, &environment);
  if (environment.has_swapchain) {
    key->width = environment.swapchain_width;
    key->height = environment.swapchain_height;
    key->format = environment.swapchain_format;
    key->vsync = environment.vsync ? 1 : 0;
  }
  // Just the pointer is stored, so the caller's data must outlive every hash or comparison made
  // with this key.
  key->data = data;
  key->size = size;
  return key;
}

void orzo__cache_frame_graph(orzo_frame_graph *graph) {
  // A graph whose arena had to chain more than its first block is run but
  // never kept, whether or not it has a key.
  if (orzo__graph_arena_grew(graph)) {
    uint64_t capacity = orzo__graph_arena_capacity(graph);
    std::printf(
        "\033[1;33mCannot cache the frame graph this frame as the frame graph allocator was not big enough. "
        "Consider increasing the size of the frame graph allocator by setting frame_graph_allocation_size "
        "in the create info of the context when you create it. The current capacity of the frame graph "
        "after being grown is %llu bytes.\n\033[0m",
        (unsigned long long)capacity);
    return;
  }
  if (!graph->has_cache_key || graph->status != 0) return;
  std::lock_guard<std::mutex> lock(g_caches_lock);
  graph_cache &cache = g_caches[graph->context];
  // Stops at the first entry whose hash is not smaller. With hashes 3, 7, 7, 9 and a new 7 it
  // stops at index 1; the loop below then checks both sevens before the insert at that index.
  auto at = cache.entries.begin();
  while (at != cache.entries.end() && at->hash < graph->cache_key_hash) ++at;
  for (auto it = at; it != cache.entries.end() && it->hash == graph->cache_key_hash; ++it) {
    if (!same_key(it->graph, graph)) continue;
    // Storing the same graph twice must not destroy it. A different graph with an equal key is
    // destroyed here, which ends the life of pointers that earlier lookups returned.
    if (it->graph != graph) release_graph(it->graph);
    it->graph = graph;
    graph->flags |= ORZO_GRAPH_KEPT;
    return;
  }
  cache.entries.insert(at, {graph->cache_key_hash, graph});
  graph->flags |= ORZO_GRAPH_KEPT;
}

orzo_frame_graph *orzo__cache_lookup(orzo_context *context, uint64_t hash, const orzo_frame_graph_cache_key *key) {
  if (!key) return nullptr;
  std::lock_guard<std::mutex> lock(g_caches_lock);
  auto found = g_caches.find(context);
  if (found == g_caches.end()) return nullptr;
  for (const cache_entry &entry : found->second.entries)
    if (entry.hash == hash && same_key(entry.graph, key)) return entry.graph;
  return nullptr;
}

orzo_frame_graph *orzo_GetCachedFrameGraph(orzo_context *context, const orzo_frame_graph_cache_key *key) {
  if (!key) return nullptr;
  return orzo__cache_lookup(context, orzo__cache_key_hash(key), key);
}

uint32_t orzo__cached_graph_count(orzo_context *context) {
  std::lock_guard<std::mutex> lock(g_caches_lock);
  auto found = g_caches.find(context);
  return found == g_caches.end() ? 0 : uint32_t(found->second.entries.size());
}

void orzo_FlushCachedFrameGraphs(orzo_context *context) {
  std::vector<cache_entry> entries;
  {
    std::lock_guard<std::mutex> lock(g_caches_lock);
    auto found = g_caches.find(context);
    if (found == g_caches.end()) return;
    // The list is detached under the lock and destroyed after it is released, so other threads
    // find no entry that is about to die and need not wait for the destruction.
    entries.swap(found->second.entries);
    g_caches.erase(found);
  }
  for (const cache_entry &entry : entries) release_graph(entry.graph);
}
