// Package container: writing and reading packages of many entries, in memory
// and through files. Entries are 256 bytes each (names "entry/NNNNN.png"), so
// the figures are dominated by per-entry work (hashing, the sorted key map,
// inventory records) rather than by copying bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emberloom.h"
#include "package/package_internal.h"

namespace {

struct runtime_memory {
  runtime_memory() {
    // Installed before the memory is set up, so messages raised during that step are dropped too.
    emb_SetMessageCallback([](const char *, void *) {}, nullptr);
    emb_InitialiseMemory(size_t(256) << 20, nullptr);
  }
};
// The static local is built on the first call and then kept, so the benchmarks here share one 256
// MiB pool whichever of them a filter selects.
void ensure_runtime() { static runtime_memory memory; }

constexpr size_t entry_bytes = 256;

std::string entry_name(int64_t i) {
  char name[32];
  // Zero-padded to five digits: 7 gives "entry/00007.png". The largest run here ends at 9999, so
  // all names have the same length.
  snprintf(name, sizeof name, "entry/%05lld.png", static_cast<long long>(i));
  return name;
}

// The caller owns the package and must release it with emb__free_package. An empty path is passed
// where the package stays in memory.
emb_package *make_package(int64_t entries, const char *path) {
  emb_package *package = emb__create_package(path);
  std::vector<char> bytes(entry_bytes);
  for (int64_t i = 0; i < entries; ++i) {
    // Each entry holds all 256 byte values once, starting at the low byte of i. Entries 256 apart,
    // such as 0 and 256, therefore have equal contents under different names.
    for (size_t b = 0; b < entry_bytes; ++b) bytes[b] = char(i + int64_t(b));
    emb__add_package_data(package, entry_name(i).c_str(), bytes.data(), bytes.size());
  }
  return package;
}

std::string scratch_path() {
  const char *base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. The process id keeps two runs at the same time
  // from writing to one file; within a process the name is the same for each benchmark, so each
  // one unlinks it when done.
  return std::string(base && *base ? base : "/tmp") + "/emb_bench_package_" + std::to_string(getpid()) + ".emb";
}

void BM_WritePackageToStream(benchmark::State &state) {
  ensure_runtime();
  emb_package *package = make_package(state.range(0), "");
  for (auto _ : state) {
    emb_stream *stream = emb__save_package_stream(package);
    benchmark::DoNotOptimize(stream->data);
    // Released inside the loop, so the figure includes the release and the streams do not pile up
    // in the fixed pool.
    stream->Destroy();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  emb__free_package(package);
}

// Reading the inventory only: what opening a package costs before any entry
// is asked for.
void BM_ReadPackageInventory(benchmark::State &state) {
  ensure_runtime();
  emb_package *source = make_package(state.range(0), "");
  emb_stream *bytes = emb__save_package_stream(source);
  for (auto _ : state) {
    // A new package for each iteration, so its creation and release are part of the figure along
    // with the load.
    emb_package *package = emb__create_package("");
    uint32_t result = emb__load_package_stream(bytes, package);
    benchmark::DoNotOptimize(result);
    emb__free_package(package);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  bytes->Destroy();
  emb__free_package(source);
}

// Reading the inventory and then every entry by name.
void BM_ReadPackageAllEntries(benchmark::State &state) {
  ensure_runtime();
  emb_package *source = make_package(state.range(0), "");
  emb_stream *bytes = emb__save_package_stream(source);
  std::vector<std::string> names;
  // The names are formatted before the timing starts, so the loop pays for the lookups and not for
  // building strings.
  for (int64_t i = 0; i < state.range(0); ++i) names.push_back(entry_name(i));
  for (auto _ : state) {
    emb_package *package = emb__create_package("");
    emb__load_package_stream(bytes, package);
    for (const std::string &name : names) benchmark::DoNotOptimize(emb__get_package_entry(package, name.c_str()));
    emb__free_package(package);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  bytes->Destroy();
  emb__free_package(source);
}

// A whole save to a file: written beside the target, flushed to the disk and
// renamed over it.
void BM_SavePackageFile(benchmark::State &state) {
  ensure_runtime();
  std::string path = scratch_path();
  emb_package *package = make_package(state.range(0), path.c_str());
  for (auto _ : state) {
    // Saves to the same path each time, so from the second iteration on the save replaces an
    // existing file.
    bool saved = emb__save_package_file(package);
    benchmark::DoNotOptimize(saved);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The size is asked of the package after the loop, so this has to come before the package is
  // freed.
  state.SetBytesProcessed(state.iterations() * int64_t(emb__package_written_size(package)));
  emb__free_package(package);
  unlink(path.c_str());
}

void BM_LoadPackageFile(benchmark::State &state) {
  ensure_runtime();
  std::string path = scratch_path();
  emb_package *source = make_package(state.range(0), path.c_str());
  // The file must be on disk before the timed loads. The source package stays alive only to give
  // the written size at the end.
  emb__save_package_file(source);
  for (auto _ : state) {
    emb_package *package = emb__create_package("");
    uint32_t result = emb__load_package_file(path.c_str(), package);
    benchmark::DoNotOptimize(result);
    emb__free_package(package);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * int64_t(emb__package_written_size(source)));
  emb__free_package(source);
  unlink(path.c_str());
}

BENCHMARK(BM_WritePackageToStream)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ReadPackageInventory)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ReadPackageAllEntries)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SavePackageFile)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPackageFile)->Arg(100)->Arg(10000);

}  // namespace
