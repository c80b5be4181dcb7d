// Text streams: appending formatted lines and reading them back, against
// std::string as the reference for amortised growth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_runtime.h"
#include "emberloom.h"
#include "text/text_internal.h"

namespace {

// Both append benchmarks build their text from empty in every iteration, with the same format and
// values, so the cost of growing the buffer counts in either time. The read and split benchmarks
// prepare their input before the timed loop and measure parsing alone.
BenchProgramMemory memory(size_t(256) << 20);

void BM_StreamAppendLine(benchmark::State &state) {
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    emb_stream s{};
    for (int i = 0; i < lines; ++i) s.AppendLine("emitter_%d=%f", i, i * 0.5);
    benchmark::DoNotOptimize(s.data);
    // The free stays inside the timed loop, as the destructor of the std::string does in the
    // counterpart below.
    emb__free_stream_buffer(&s);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_StreamAppendLine)->Arg(1000)->Arg(100000);

void BM_StdStringAppendLine(benchmark::State &state) {
  const int lines = static_cast<int>(state.range(0));
  // Room for the longest line: i = 99999 gives "emitter_99999=49999.500000" and a newline, 27
  // characters, so snprintf never truncates and n stays within the buffer.
  char line[64];
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
      int n = snprintf(line, sizeof line, "emitter_%d=%f\n", i, i * 0.5);
      s.append(line, static_cast<size_t>(n));
    }
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_StdStringAppendLine)->Arg(1000)->Arg(100000);

void BM_StreamGetLine(benchmark::State &state) {
  const int lines = static_cast<int>(state.range(0));
  emb_stream s{};
  for (int i = 0; i < lines; ++i) s.AppendLine("emitter_%d=%f", i, i * 0.5);
  for (auto _ : state) {
    // The stream is filled once and read many times; without this rewind a later iteration would
    // begin where the previous one stopped.
    s.position = 0;
    int64_t total = 0;
    // The end is told by a null start, not by a length of 0, so an empty line would not stop the
    // loop.
    for (emb_stream_line l = s.GetLine(); l.start; l = s.GetLine()) total += l.length;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * s.size);
  emb__free_stream_buffer(&s);
}
BENCHMARK(BM_StreamGetLine)->Arg(100000);

void BM_SplitString(benchmark::State &state) {
  const char *line = "graph_node,0.250000,1.500000,0,0.100000,0.200000,0.300000,0.400000";
  uint32_t length = static_cast<uint32_t>(strlen(line));
  emb_vector<emb_str256> fields = {};
  for (auto _ : state) {
    fields.clear();
    emb__split_string(line, length, &fields, ',');
    benchmark::DoNotOptimize(fields.data);
  }
  fields.free();
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_SplitString);

}  // namespace
