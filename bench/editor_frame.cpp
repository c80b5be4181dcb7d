// The editor's frame CPU time with an effect of 100,000 CPU particles, and
// with a GPU effect that asks for 1,000,000 particles, in the preview, in
// milliseconds per frame: the preview's submission of the
// stage's sprites, the main frame graph (from its cache), the upload of the
// instances and the recording and submission of the frame, as the editor
// measures them from its 60th frame on. Each iteration writes the effect
// library with the runtime's writer, starts emberloom-editor on it for 300
// frames and reads the figure it prints. Needs a display (run under
// xvfb-run; lavapipe serves). The GPU effect's two emitters each spawn
// 100,000 a second for 5 s lives. The preview's pool holds 550,016 slots: the
// first emitter's ring takes 503,360 of them and the second gets none (the
// stage's tips say so), so about half a million particles run on the GPU.
// They are spawned on the CPU (an icosphere at the preview's user spawn
// location), handed over as spawn records, simulated and drawn by the GPU
// particle shader.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_runtime.h"
#include "bench_stage.h"
#include "library/records_internal.h"

extern char **environ;

namespace {

// 20,000 particles a second living 5 s: 100,000 once the effect has warmed
// up (it starts warmed up by its own warm-up time).
bool write_library(const std::string &path, float per_second, float life_ms, uint32_t gpu_emitters = 0) {
  BenchRuntime runtime(size_t(64) << 20);
  emb_BeginEmberloom(1, 0, nullptr);
  emb_effect_library *library = emb_CreateLibrary();
  emb_effect_descriptor *effect = attach_effect(library, "Fountain");
  emb__add_effect_camera_settings(library, effect);
  effect->warmup_time = life_ms;
  for (uint32_t i = 0; i < (gpu_emitters ? gpu_emitters : 1); ++i) {
    emb_effect_descriptor *e = attach_emitter(library, effect, i);
    e->core.particle_properties_index = emb__allocate_particle_properties(library);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_amount), per_second);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_life), life_ms);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_variation_life), 0.0f);
    emb__clear_to_constant(emitter_graph(library, e, embEmitterGraph_base_velocity), 2.0f);
    library->spawn_controls[e->core.spawn_controls_index].emission_type = embEmissionType_area;
    if (gpu_emitters) {
      e->emitter_flags |= embEmitterFlag_run_on_gpu;
      library->spawn_controls[e->core.spawn_controls_index].emission_type = embEmissionType_icosphere;
    }
  }
  finish_library(library);
  bool saved = emb_SaveEffectLibrary(library, path.c_str(), nullptr, nullptr);
  emb_FreeLibrary(library);
  return saved;
}

double run_editor(const std::string &folder, const std::string &library) {
  std::string err = folder + "/stderr.txt";
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("EMB_USER_DIR=", 0) != 0) env.push_back(*e);
  env.push_back("EMB_USER_DIR=" + folder);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {EMB_EDITOR_PROGRAM,    "--open", library,
                                   "--quit-after-frames", "300",    "--print-timings"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::ifstream file(err);
  double ms = -1;
  for (std::string line; std::getline(file, line);)
    if (std::sscanf(line.c_str(), "preview_frame_cpu_ms=%lf", &ms) == 1) return ms;
  return -1;
}

void run_benchmark(benchmark::State &state, float per_second, uint32_t gpu_emitters) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  char pattern[] = "/tmp/emb_bench_frame_XXXXXX";
  std::string folder = mkdtemp(pattern);
  const std::string library = folder + "/fountain.emb";
  if (!write_library(library, per_second, 5000.0f, gpu_emitters)) {
    state.SkipWithError("the library could not be written");
    return;
  }
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    double ms = run_editor(folder, library);
    if (ms < 0) {
      state.SkipWithError("the editor did not run the effect and close");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
    total += ms;
    ++runs;
  }
  if (runs) state.counters["frame_cpu_ms"] = total / double(runs);
  std::system(("rm -rf '" + folder + "'").c_str());
}

void BM_EditorFrameCpu100kParticles(benchmark::State &state) { run_benchmark(state, 20000.0f, 0); }
BENCHMARK(BM_EditorFrameCpu100kParticles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EditorFrameCpu1MGpuParticles(benchmark::State &state) { run_benchmark(state, 100000.0f, 2); }
// One run: lavapipe draws and simulates half a million GPU particles a frame
// slowly, and the figure is the mean of 240 frames already.
BENCHMARK(BM_EditorFrameCpu1MGpuParticles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
