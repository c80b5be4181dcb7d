// Containers: growth, bucket pushes, key lookups and XXH64 throughput, with
// std::vector and std::map as references.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "bench_runtime.h"
#include "emberloom.h"

namespace {

// Times the runtime's vector, bucket array and storage map, with standard containers as references
// for pushes and lookups, and then its hash in one call and in small pieces. The growth and insert
// benchmarks build and free a container in every iteration, so allocation and release count
// towards their times. The lookup benchmarks fill a map once and time only the queries. None of
// them sets up runtime memory itself; they rely on this global being constructed before main.
BenchProgramMemory memory(size_t(256) << 20);

// A 36-byte element, so that bucket pushes move more than a single word.
struct Node {
  uint32_t id;
  float values[8];
};

void BM_VectorPushBack(benchmark::State &state) {
  const uint32_t n = uint32_t(state.range(0));
  for (auto _ : state) {
    // Starts empty with nothing reserved, so every growth step up to n elements is timed.
    emb_vector<uint64_t> v = {};
    for (uint32_t i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data);
    // Released explicitly inside the timed loop; the std::vector version pays the same cost
    // through its destructor.
    v.free();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushBack)->Arg(1000)->Arg(100000);

void BM_StdVectorPushBack(benchmark::State &state) {
  const uint32_t n = uint32_t(state.range(0));
  for (auto _ : state) {
    std::vector<uint64_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorPushBack)->Arg(1000)->Arg(100000);

void BM_BucketArrayPushBack(benchmark::State &state) {
  const uint32_t n = uint32_t(state.range(0));
  for (auto _ : state) {
    emb_bucket_array<Node> a = {};
    // Must be set before the first push, since the zeroed array has no bucket size. With 64 per
    // bucket, 1000 nodes need 16 buckets.
    a.bucket_size = 64;
    for (uint32_t i = 0; i < n; ++i) a.push_back(Node{i, {}});
    benchmark::DoNotOptimize(a.buckets.data);
    a.free();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BucketArrayPushBack)->Arg(1000)->Arg(100000);

// Inserting at the front of a bucket array carries one element per bucket.
void BM_BucketArrayInsertFront(benchmark::State &state) {
  const uint32_t n = uint32_t(state.range(0));
  for (auto _ : state) {
    emb_bucket_array<Node> a = {};
    // Small buckets make the carrying visible: by the end 1000 elements span 125 buckets, so late
    // inserts cost far more than early ones and total work grows with the square of n.
    a.bucket_size = 8;
    for (uint32_t i = 0; i < n; ++i) a.insert(0, Node{i, {}});
    benchmark::DoNotOptimize(a.buckets.data);
    a.free();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BucketArrayInsertFront)->Arg(1000);

// The fixed seed gives the storage map and std::map identical keys in identical order. Duplicates
// are not filtered out, but among 100000 random 64-bit values one is very unlikely.
std::vector<uint64_t> RandomKeys(size_t n) {
  std::mt19937_64 rng(42);
  std::vector<uint64_t> keys(n);
  for (uint64_t &k : keys) k = rng();
  return keys;
}

void BM_StorageMapGetIndex(benchmark::State &state) {
  const std::vector<uint64_t> keys = RandomKeys(size_t(state.range(0)));
  emb_storage_map<uint32_t> m = {};
  for (uint32_t i = 0; i < keys.size(); ++i) m.Insert(keys[i], i);
  size_t i = 0;
  for (auto _ : state) {
    // Every queried key is present, so only successful lookups are measured, in the order of
    // insertion.
    benchmark::DoNotOptimize(m.GetIndex(keys[i]));
    // Wraps with a comparison rather than a modulo, which would add a division to a very short
    // timed body.
    if (++i == keys.size()) i = 0;
  }
  m.Free();
}
BENCHMARK(BM_StorageMapGetIndex)->Arg(64)->Arg(1000)->Arg(100000);

void BM_StdMapFind(benchmark::State &state) {
  const std::vector<uint64_t> keys = RandomKeys(size_t(state.range(0)));
  std::map<uint64_t, uint32_t> m;
  for (uint32_t i = 0; i < keys.size(); ++i) m[keys[i]] = i;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_StdMapFind)->Arg(64)->Arg(1000)->Arg(100000);

void BM_StorageMapInsert(benchmark::State &state) {
  // Generated outside the loop, so random number generation is not counted as insertion time.
  const std::vector<uint64_t> keys = RandomKeys(size_t(state.range(0)));
  for (auto _ : state) {
    emb_storage_map<uint32_t> m = {};
    for (uint32_t i = 0; i < keys.size(); ++i) m.Insert(keys[i], i);
    benchmark::DoNotOptimize(m.keys.data);
    m.Free();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorageMapInsert)->Arg(1000)->Arg(10000);

void BM_StorageMapGetIndexByName(benchmark::State &state) {
  emb_storage_map<uint32_t> m = {};
  const char *names[] = {"emission_type",        "overtime_blendfactor", "spawn_amount",           "base_life",
                         "ribbon_segment_count", "image_index",          "overtime_heat_response", "version"};
  for (uint32_t i = 0; i < 8; ++i) m.InsertByName(names[i], i);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.GetIndexByName(names[i]));
    // The mask wraps only because there are 8 names, a power of two; a change to the list must
    // also change this and the fill loop.
    i = (i + 1) & 7;
  }
  m.Free();
}
BENCHMARK(BM_StorageMapGetIndexByName);

void BM_Hash(benchmark::State &state) {
  std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
  emb_hasher h;
  for (auto _ : state) benchmark::DoNotOptimize(emb_Hash(&h, bytes.data(), bytes.size(), 0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 16 bytes is less than one 32-byte XXH64 stripe, so that run shows mostly the fixed cost per
// call, while 1 MiB shows bulk throughput.
BENCHMARK(BM_Hash)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);

void BM_HashStreamedSmallChunks(benchmark::State &state) {
  std::vector<uint8_t> bytes(4096, 0x5A);
  emb_hasher h;
  for (auto _ : state) {
    // Seeding restarts the state for every message; without it each digest would also cover the
    // previous iterations' bytes.
    emb__hasher_seed(&h, 0);
    // Makes 512 updates of 8 bytes. Four of them fill one stripe, so this shows the overhead of
    // buffering against BM_Hash at 4096 bytes. The length must stay a multiple of 8, or the last
    // update would read past the end.
    for (size_t at = 0; at < bytes.size(); at += 8) emb__hasher_update(&h, bytes.data() + at, 8);
    benchmark::DoNotOptimize(emb__hasher_digest(&h));
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_HashStreamedSmallChunks);

}  // namespace
