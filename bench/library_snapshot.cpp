// The recovery and save snapshots of the editor's library files: the part a
// save or an auto-save does on the main thread (serialising the open library
// with its export profiles into package bytes) against the part on the
// writer thread (reading the bytes back as a check and writing them beside
// the target), and the library text alone, which is most of the main
// thread's part. A library of 1000 effects, each with a particle emitter.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_runtime.h"
#include "context/context_internal.h"
#include "files/library_files.h"
#include "io/io_internal.h"

namespace {

using namespace emb_editor;

std::string scratch(const char *name) {
  const char *base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/emb_bench_snapshot_" + std::to_string(getpid()) + name;
}

struct OpenLibrary {
  HistoryState history;
  emb_key_type_map schema{};
  LibraryFiles files;
  std::string folder = scratch("_library");

  explicit OpenLibrary(int effects) {
    ::mkdir(folder.c_str(), 0755);
    std::string text = "library_version=1\nfile_version=7\n16776966\n16776967\n";
    for (int i = 0; i < effects; ++i)
      text += "16776960\nname=Effect " + std::to_string(i) + "\n16776962\nname=Sparks\n16776963\n16776961\n";
    text += "16776972\n";
    std::ofstream(folder + "/effects.txt", std::ios::binary) << text;
    RegisterAnimationProfileSchema(&schema);
    files.history = &history;
    files.profile_schema = &schema;
    files.RequestJob(kFileJobOpen, folder, "");
    files.RunFileJobToEnd();
  }
  ~OpenLibrary() {
    files.FreeAll();
    ClearEditRecords(history, nullptr);
    schema.types.Free();
    std::remove((folder + "/effects.txt").c_str());
    ::rmdir(folder.c_str());
  }
};

void MainThreadSnapshot(benchmark::State &state) {
  BenchRuntime runtime(size_t(256) << 20);
  OpenLibrary open(int(state.range(0)));
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    SnapshotLibraryPackage(open.files.current, open.history, false, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(MainThreadSnapshot)->Arg(1000)->Unit(benchmark::kMillisecond);

void WriterThreadCheckAndWrite(benchmark::State &state) {
  BenchRuntime runtime(size_t(256) << 20);
  OpenLibrary open(int(state.range(0)));
  std::vector<uint8_t> bytes;
  SnapshotLibraryPackage(open.files.current, open.history, false, &bytes);
  const std::string target = scratch("_recovery.emb_r");
  for (auto _ : state) benchmark::DoNotOptimize(WritePackageSnapshot(bytes, target, nullptr));
  std::remove(target.c_str());
}
BENCHMARK(WriterThreadCheckAndWrite)->Arg(1000)->Unit(benchmark::kMillisecond);

void LibraryTextOnly(benchmark::State &state) {
  BenchRuntime runtime(size_t(256) << 20);
  OpenLibrary open(int(state.range(0)));
  for (auto _ : state) {
    emb_stream stream = {};
    emb__write_library_text(open.files.current.library, &stream);
    benchmark::DoNotOptimize(stream.data);
    stream.Destroy();
  }
}
BENCHMARK(LibraryTextOnly)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
