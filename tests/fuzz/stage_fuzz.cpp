// Fuzz target of running loaded effects on a stage.
//
// A game loads effect libraries it did not write. Whatever a library holds, it
// must either load with flags or play without a crash, a hang, an access out of
// bounds, undefined behaviour or a leak. Each input is one byte of options
// followed by a library text, which goes into a package beside two images (so
// that image lines find bytes) and is loaded the way a game loads a package.
// Every effect of the library, folders and sub-effects included, then goes on
// a small stage, which runs a few dozen ticks while the target moves the
// effects and the camera, adds and moves spawn locations, warms an effect up
// and reads everything a renderer reads: the sprite instances of each layer,
// the ribbon batches and staging buffers, and the GPU particle frame. Then
// the stage and the library are freed, in the order the options choose.
//
// Option bits (the first byte):
//   0x01  two worker threads (else every job runs inline)
//   0x02  a GPU particle pool
//   0x04  effects ordered by camera distance
//   0x08  one instance buffer that does not grow (else two that may grow)
//   0x10  a warm-up request on every effect
//   0x20  the library is freed while its effects run on the stage
//   0x40  tick lengths vary (0 ms, long and short ticks), else a steady 60 Hz
//   0x80  the stage is cleared half-way and the effects added again
//
// The host gives the runtime a bounded amount of memory, as a console game
// would: an effect that asks for more must meet refused pools without harm.
// A bank holds up to 2^20 particles, and an effect may well ask for that many
// each tick; the budget keeps banks well below that (a bank that cannot grow
// spawns fewer), and an input stops ticking once the stage holds more than
// kParticleBound particles, so that it costs a tick or two, not dozens. The
// bound holds inside warm-ups too: the stage's warm-up budget is the bound,
// so one update spends at most that many particle-passes (and the pass that
// crosses it) on warm-ups, and every warm-up pass is checked against it.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "emberloom.h"
#include "fuzz_support.h"
#include "io/io_internal.h"
#include "memory/memory_internal.h"
#include "package/package_internal.h"
#include "stage/stage_internal.h"
#include "stage/tick_internal.h"

namespace {

[[noreturn]] void fail(const char *what) {
  fprintf(stderr, "stage fuzz: %s\n", what);
  abort();
}

void quiet(const char *, void *) {}

// With EMB_STAGE_FUZZ_VERBOSE set, each input prints what it reached (for
// checking that the seed corpus plays what it is meant to).
bool g_verbose = false;
struct reach {
  uint32_t sprites, ribbons, gpu_emitters, batches, ticks;
} g_reach;

// ---------------------------------------------------------------------------
// Host memory: pools from malloc up to a budget.

constexpr size_t kFirstPool = size_t(32) << 20;
constexpr size_t kBudget = size_t(160) << 20;
constexpr uint64_t kParticleBound = 1u << 16;
size_t g_given = 0;

void *allocate(void *, size_t size, size_t) {
  if (g_given + size > kBudget) return nullptr;
  void *p = std::aligned_alloc(16, (size + 15) / 16 * 16);
  if (p) g_given += size;
  return p;
}

void deallocate(void *, void *pointer, size_t size, size_t) {
  std::free(pointer);
  g_given -= size;
}

// ---------------------------------------------------------------------------
// Images

int g_handle;

void loader(const char *, emb_image_data *image, const void *, uint64_t, void *) { image->host_image = &g_handle; }

const uint8_t k_png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                         'R',  0,   0,   0,   16,   0,    0,    0,    8, 8, 6, 0,  0,   0};
const uint8_t k_raw[] = {1, 2, 3, 4, 5, 6, 7, 8};

// ---------------------------------------------------------------------------
// A small generator for the positions the target moves things to, seeded
// from the input so that a run replays.

struct random_source {
  uint64_t state;
  uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float unit() { return float(next() >> 40) / float(1 << 24); }  // [0, 1)
  float signed_range(float r) { return (unit() * 2.0f - 1.0f) * r; }  // [-r, r)
};

// Every effect of the library in tree order: root effects, effects in folders
// and the sub-effects below them.
void collect_effects(emb_effect_descriptor *d, std::vector<emb_effect_descriptor *> *out, uint32_t depth) {
  if (!d || depth > 300) return;
  if (d->type == embDescriptorType_effect) out->push_back(d);
  for (uint32_t i = 0; i < d->children.size; ++i) collect_effects(d->children.data[i], out, depth + 1);
}

// AddressSanitizer sees the runtime's pools as whole blocks of the host's, not
// the blocks the runtime hands out inside them: a count that runs past its
// array is checked here against the runtime block the array lies in.
void check_inside_block(const void *array, uint64_t count, uint64_t element_bytes, const char *what) {
  if (!count) return;
  if (!array) fail(what);
  emb_block_header *block = emb__block_from_payload(const_cast<void *>(array));
  if (emb__block_is_free(block) || count * element_bytes > emb__block_size(block)) fail(what);
}

// Particles alive in the stage's banks (CPU emitters), checked for sound
// ring records.
uint64_t bank_particles(const emb_stage *stage) {
  uint64_t n = 0;
  for (const emb_soa_buffer &bank : stage->particle_banks.banks) {
    if (bank.count > bank.capacity) fail("a particle bank holds more than its capacity");
    if (bank.data && bank.capacity) {
      if (bank.start >= bank.capacity) fail("a particle bank starts past its capacity");
      check_inside_block(bank.data, bank.total_bytes, 1, "a particle bank runs past its block");
    }
    n += bank.count;
  }
  return n;
}

uint64_t live_particles(emb_stage *stage) {
  emb_CompleteStageUpdate(stage);
  return bank_particles(stage);
}

// Set when a warm-up pass found more than kParticleBound particles; the input
// then stops ticking after its update. The observer runs on the tick's
// thread (the stage's own thread with workers).
std::atomic<bool> g_warmup_over_bound{false};

void observe_warmups(emb_stage *stage, uint32_t phase, void *) {
  if (phase != embTickPhase_control || !(stage->flags & embStageFlag_warming)) return;
  if (bank_particles(stage) > kParticleBound) g_warmup_over_bound.store(true, std::memory_order_relaxed);
}

// Reads everything a renderer reads after an update.
void read_outputs(emb_stage *stage, std::vector<uint8_t> *scratch) {
  emb_sprite_instance *all = emb_GetInstanceBuffer(stage);
  uint32_t total = 0;
  uint64_t sum = 0;
  for (uint32_t layer = 0; layer < 4; ++layer) {
    const uint32_t count = emb_GetLayerInstanceCount(stage, layer);
    const emb_sprite_instance *sprites = emb_GetLayerInstanceBuffer(stage, layer);
    if (count && !sprites) fail("a layer has sprites and no buffer");
    if (count && sprites != all + total) fail("the layers do not follow one another");
    // Touch every instance: ASan sees a count past the buffer.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t w[12];
      std::memcpy(w, &sprites[i], sizeof w);
      for (uint32_t k = 0; k < 12; ++k) sum += w[k];
    }
    total += count;
  }
  if (emb_GetParticleCount(stage) != total) fail("the particle count differs from the layer counts");
  check_inside_block(all, total, sizeof(emb_sprite_instance), "the sprite count runs past the instance buffer");
  (void)emb_GetStageInterpolation(stage, 0.5f, 16.0f);
  (void)sum;

  // Ribbons through the frame staging buffers, as a renderer draws them.
  uint64_t bytes[3];
  emb_stage *const stages[1] = {stage};
  if (emb_GetFrameBufferSizes(stages, 1, bytes)) {
    const uint64_t need = bytes[0] + bytes[1] + bytes[2];
    if (need > (uint64_t(64) << 20)) fail("implausible ribbon staging sizes");
    scratch->assign(size_t(need), 0);
    emb_frame_buffers frame;
    emb_AttachFrameBuffers(&frame, scratch->data(), bytes[0], scratch->data() + bytes[0], bytes[1],
                           scratch->data() + bytes[0] + bytes[1], bytes[2]);
    emb_ribbon_buffer_offsets start = {};
    if (!emb_AddStageToFrameBuffers(&frame, stage, &start)) fail("the sized staging buffers did not take the stage");
    emb_ribbon_iterator it;
    emb_CreateRibbonIterator(&it, &start);
    uint32_t batches = 0;
    while (emb_NextRibbonBatch(stage, &it)) {
      uint32_t *block = emb_GetRibbonBatchParameters(&it);
      if (!block) fail("a ribbon batch without its parameter block");
      for (uint32_t w = 10; w < 28; ++w) block[w] = w;  // the renderer's own fields
      if (++batches > 100000) fail("the ribbon walk does not end");
    }
    if (batches > g_reach.batches) g_reach.batches = batches;
  }
  const uint32_t ribbons = emb_GetRibbonAliveCount(stage);
  if (ribbons > g_reach.ribbons) g_reach.ribbons = ribbons;
  if (total > g_reach.sprites) g_reach.sprites = total;
  (void)emb_HasActiveRibbons(stage);

  // The GPU particle frame into an upload block of its size.
  emb_gpu_particle_frame gpu;
  if (emb_GetGPUParticleFrame(stage, &gpu)) {
    const uint64_t need = emb_GetGPUParticleFrameBytes(&gpu);
    if (need > gpu.total_bytes) fail("the GPU frame needs more than its total");
    if (gpu.total_bytes > (uint64_t(64) << 20)) fail("implausible GPU frame size");
    check_inside_block(gpu.emitter_records, gpu.emitter_count, embGPUFrame_emitter_record_bytes,
                       "the GPU emitter records run past their array");
    check_inside_block(gpu.records, uint64_t(gpu.tick_count) + gpu.other_count, embGPUFrame_record_bytes,
                       "the GPU records run past their array");
    check_inside_block(gpu.spawn_records, gpu.spawn_count, embGPUFrame_spawn_record_bytes,
                       "the GPU spawn records run past their array");
    check_inside_block(gpu.location_records, gpu.location_count, embGPUFrame_location_record_bytes,
                       "the GPU location records run past their array");
    scratch->assign(size_t(gpu.total_bytes), 0);
    if (!emb_CopyGPUParticleFrame(&gpu, scratch->data(), gpu.total_bytes)) fail("the GPU frame does not fit its total");
    if (gpu.emitter_count > g_reach.gpu_emitters) g_reach.gpu_emitters = gpu.emitter_count;
  }
  emb_gpu_particle_usage usage;
  emb_GetGPUParticleUsage(&usage, stage);
}

void run_one(const uint8_t *data, size_t size) {
  if (size == 0) return;
  const uint8_t options = data[0];
  g_reach = {};
  const char *text = reinterpret_cast<const char *>(data + 1);
  const size_t length = size - 1;

  emb_package *package = emb__create_package("");
  if (!package || !emb__add_package_data(package, "a.png", k_png, sizeof k_png) ||
      !emb__add_package_data(package, "b.bin", k_raw, sizeof k_raw) ||
      !emb__add_package_data(package, "data.txt", text, length))
    fail("out of memory");
  // A package carries its format version in its header; the text's own
  // "file_version=" line stands for it here, so that older versions (and
  // their conversions) are played too.
  static const char k_version_key[] = "\nfile_version=";
  for (size_t i = 0; i + sizeof k_version_key < length && i < 256; ++i) {
    if (std::memcmp(text + i, k_version_key, sizeof k_version_key - 1) != 0) continue;
    uint32_t version = 0;
    for (size_t k = i + sizeof k_version_key - 1; k < length && text[k] >= '0' && text[k] <= '9' && version < 1000; ++k)
      version = version * 10 + uint32_t(text[k] - '0');
    if (version <= EMB_LIBRARY_TEXT_FILE_VERSION) package->header.file_version = version;
    break;
  }
  emb_effect_library *library = emb_CreateLibrary();
  if (!library) fail("out of memory");
  library->error_status = emb__load_library_data(package, library, loader, nullptr, nullptr);
  emb__free_package(package);
  const uint32_t load_flags = library->error_status;

  std::vector<emb_effect_descriptor *> effects;
  for (uint32_t i = 0; i < library->roots.size; ++i) collect_effects(library->roots.data[i], &effects, 0);

  uint64_t seed = 0x243F6A8885A308D3ull;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001B3ull;
  random_source random = {seed};

  g_warmup_over_bound.store(false, std::memory_order_relaxed);
  const bool workers = options & 0x01;
  if (workers && !emb_BeginEmberloom(3, 0, nullptr)) fail("the workers did not start");

  emb_stage_info info;
  emb_CreateStageInfo(&info, (options & 0x04) ? 1 : 0);
  info.sprites_per_layer = 64;
  info.max_effects = 8;
  info.max_emitters = 32;
  info.max_ribbon_emitters = 8;
  info.ribbon_segments = 1024;
  info.ribbon_instances = 64;
  info.particles_per_job = 256;
  info.gpu_particle_capacity = (options & 0x02) ? 2048 : 0;
  info.warmup_particle_passes = kParticleBound;
  if (options & 0x08) {
    info.double_instance_buffers = 0;
    info.grow_instance_buffer = 0;
  }
  emb_stage *stage = emb_CreateStage(&info);
  if (!stage) fail("no stage");
  stage->tick_jobs.observe = observe_warmups;
  emb_SetStageSeed(stage, seed);

  std::vector<uint32_t> handles;
  std::vector<uint64_t> locations;
  auto add_all = [&] {
    handles.clear();
    locations.clear();
    for (emb_effect_descriptor *effect : effects) {
      const uint32_t handle = emb__add_effect_to_stage(stage, effect);
      if (handle == EMB_NO_INDEX) continue;
      handles.push_back(handle);
      if (options & 0x10) emb_AddWarmupToEffect(stage, handle, random.unit() * 200.0f);
      const float at[3] = {random.signed_range(5.0f), random.signed_range(5.0f), random.signed_range(5.0f)};
      const uint64_t location = emb_AddSpawnLocation(stage, handle, at, random.next() & 7);
      if (location != ~uint64_t(0)) locations.push_back(location);
    }
  };
  add_all();

  std::vector<uint8_t> scratch;
  bool library_freed = false;
  constexpr uint32_t kTicks = 36;
  for (uint32_t tick = 0; tick < kTicks; ++tick) {
    double ms = 1000.0 / 60.0;
    if (options & 0x40) {
      const uint32_t pick = uint32_t(random.next() % 6);
      ms = pick == 0 ? 0.0 : pick == 1 ? 100.0 : pick == 2 ? 1.0 : pick == 3 ? 33.3 : 1000.0 / 60.0;
    }
    emb_UpdateStage(stage, ms);
    emb_CompleteStageUpdate(stage);
    if (g_warmup_over_bound.load(std::memory_order_relaxed)) break;
    read_outputs(stage, &scratch);
    g_reach.ticks = tick + 1;

    // Move the effects, the camera and the spawn locations between ticks.
    if (tick % 4 == 1) {
      for (uint32_t handle : handles) {
        const float at[3] = {random.signed_range(10.0f), random.signed_range(10.0f), random.signed_range(10.0f)};
        emb_SetEffectPositionVec3(stage, handle, at);
      }
      const float front[3] = {random.signed_range(1.0f), random.signed_range(1.0f), 1.0f};
      const float eye[3] = {random.signed_range(20.0f), random.signed_range(20.0f), -20.0f};
      emb_SetStageCamera(stage, front, eye);
    }
    if (tick % 5 == 2) {
      for (uint64_t location : locations) {
        const float at[3] = {random.signed_range(5.0f), random.signed_range(5.0f), random.signed_range(5.0f)};
        emb_UpdateSpawnLocation(stage, location, at);
        emb_SetSpawnLocationParticleWidth(stage, location, random.unit() * 2.0f);
        emb_SetSpawnLocationVelocity(stage, location, random.unit() * 2.0f);
        emb_SetSpawnLocationLife(stage, location, random.unit() * 2.0f);
        emb_SetSpawnLocationWidth(stage, location, random.unit() * 3.0f);
      }
      for (uint32_t handle : handles) {
        const float at[3] = {random.signed_range(5.0f), random.signed_range(5.0f), random.signed_range(5.0f)};
        const uint64_t location = emb_AddSpawnLocation(stage, handle, at, random.next() & 7);
        if (location != ~uint64_t(0)) locations.push_back(location);
      }
    }
    if (tick == 12) emb_DisableStageSpawning(stage, true);
    if (tick == 14) emb_DisableStageSpawning(stage, false);
    if ((options & 0x80) && tick == kTicks / 2) {
      emb_ClearStage(stage, uint32_t(random.next() & 1));
      add_all();
    }
    if ((options & 0x20) && tick == kTicks - 6 && !library_freed) {
      emb_FreeLibrary(library);
      library_freed = true;
      handles.clear();
      locations.clear();
    }
    for (uint32_t handle : handles) (void)emb_IsEffectFinished(stage, handle);
    // Particles that live for no time at all are drawn once and gone: the
    // sprites count too.
    const uint64_t live = live_particles(stage);
    const uint32_t sprites = emb_GetParticleCount(stage);
    if (g_verbose) fprintf(stderr, "tick %u: %llu live, %u sprites\n", tick, (unsigned long long)live, sprites);
    if (live > kParticleBound || sprites > kParticleBound) break;
  }

  if (g_verbose)
    fprintf(stderr,
            "stage fuzz: options 0x%02x, flags 0x%x, %zu effects, %zu on the stage, %zu locations; at most %u sprites, "
            "%u ribbons, %u ribbon batches, %u GPU emitters, %u ticks\n",
            options, load_flags, effects.size(), handles.size(), locations.size(), g_reach.sprites, g_reach.ribbons,
            g_reach.batches, g_reach.gpu_emitters, g_reach.ticks);
  emb_FreeStage(stage);
  if (!library_freed) emb_FreeLibrary(library);
  if (workers) emb_SuspendContext();
}

// A warm-up input: one effect with a point emitter and a ribbon, so that the
// tables built on first use exist before the block counts are compared.
const char k_warm_up[] =
    "\x03library_version=1\nfile_version=7\n16776960\nname=Warm\n16776962\nname=E\n16776963\n"
    "16776985\nname=R\n16776986\n16776961\n16776972\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_verbose = getenv("EMB_STAGE_FUZZ_VERBOSE") != nullptr;
  emb_SetMessageCallback(quiet, nullptr);
  static const emb_allocation_callbacks callbacks = {nullptr, allocate, deallocate};
  if (!emb_InitialiseMemory(kFirstPool, &callbacks)) fail("no runtime memory");
  run_one(reinterpret_cast<const uint8_t *>(k_warm_up), sizeof k_warm_up - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!runs_without_leaked_blocks([&] { run_one(data, size); })) fail("runtime blocks leaked");
  return 0;
}
