// Loading and saving whole libraries: a large library (thousands of effects,
// each with a particle emitter and a ribbon emitter with their graphs, forces
// and paths, and a few images) saved and loaded as a package (in memory and
// through a file) and as a folder library (the text form). The figures are
// dominated by writing and parsing the library text and by the derived state
// a load rebuilds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "emberloom.h"
#include "graphs/graph_sets_internal.h"
#include "io/io_internal.h"
#include "io/library_files_internal.h"
#include "library/editing_internal.h"
#include "library/images_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "package/package_internal.h"
#include "text/text_internal.h"

namespace {

// Times saving, loading and validating large libraries as package files, memory streams and
// folders. make_large_library writes one effect built in code as text, repeats that text under new
// names and packs it with the images; load_large_library runs the result through the loader. The
// save benchmarks time writing that library, while the load and validation ones first save it once
// and then time reading it. The image bytes sit in one map for the whole process, filled while the
// package is made and read back by the save callback.
struct runtime_memory {
  runtime_memory() {
    emb_SetMessageCallback([](const char *, void *) {}, nullptr);
    emb_InitialiseMemory(size_t(512) << 20, nullptr);
  }
};
// The local static is constructed on the first call only, so however many benchmarks run, the
// runtime memory is initialised once. It has to happen before the first emb_CreateLibrary, which
// is why make_large_library calls it first.
void ensure_runtime() { static runtime_memory memory; }

// The process id keeps runs at the same time from writing over each other's files. An unset or
// empty TMPDIR falls back to /tmp: process 42 with ".emb" gets /tmp/emb_bench_library_42.emb.
std::string scratch_path(const char *name) {
  const char *base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/emb_bench_library_" + std::to_string(getpid()) + name;
}

// The image files of the benchmark libraries, by hash.
std::map<uint64_t, std::vector<uint8_t>> &image_files() {
  // Entries are never erased, so they outlive the libraries made from them. Inserting into a
  // std::map moves no existing entry, so the pointers shape_bytes hands out survive the addition
  // of other images.
  static std::map<uint64_t, std::vector<uint8_t>> files;
  return files;
}

// Save callback that finds an image by its content hash. The caller gets a pointer into the map
// and must not free it; for an unknown hash the outputs stay untouched and the result is false.
bool shape_bytes(const emb_image_data *image, const void **bytes, uint64_t *size, void *) {
  auto found = image_files().find(image->hash);
  if (found == image_files().end()) return false;
  *bytes = found->second.data();
  *size = found->second.size();
  return true;
}

// Decodes nothing and just stores the user pointer, which is null in the calls here, so load times
// include no image decoding.
void shape_loader(const char *, emb_image_data *image, const void *, uint64_t, void *user) { image->host_image = user; }

// A PNG header with a 4 KiB body that differs per image.
std::vector<uint8_t> image_bytes(uint32_t n) {
  std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,  0, 0, 13, 'I', 'H', 'D',
                                'R',  0,   0,   0,   64,   0,    0,    0,    64, 8, 6, 0,  0,   0};
  // The offset n * 31 makes the bodies differ: image 0 starts its body with 0, image 1 with 31.
  // Different bytes are needed because the images are keyed by their hash.
  for (uint32_t i = 0; i < 4096; ++i) bytes.push_back(uint8_t(i * 7 + n * 31));
  return bytes;
}

// Builds an emitter by allocating each block of settings in the effect's library and storing its
// index in the descriptor. The graph initialisers receive only the descriptor, so the matching
// graph set index must be stored before each of them is called. Particle emitters also get
// particle properties and two forces; ribbon emitters get neither.
emb_effect_descriptor *add_emitter(emb_effect_descriptor *effect, const char *name, bool ribbon) {
  emb_effect_library *library = effect->library;
  const uint32_t type = ribbon ? embDescriptorType_ribbon_emitter : embDescriptorType_emitter;
  emb_effect_descriptor *d = emb_CreateEffectDescriptor(emb_descriptor_type(type));
  d->name.Set(name);
  emb__add_emitter_to_effect(effect, d, type);
  d->core.spawn_controls_index = emb__allocate_spawn_controls(library);
  if (ribbon) {
    d->core.properties_index = emb__allocate_ribbon_properties(library);
    d->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_ribbon_emitter);
    emb__init_ribbon_graphs(d, true);
  } else {
    d->core.properties_index = emb__allocate_emitter_properties(library);
    d->core.particle_properties_index = emb__allocate_particle_properties(library);
    d->core.graph_set_index = emb__add_graph_set(library, embGraphSetKind_emitter);
    emb__init_emitter_graphs(d, true);
    emb__add_force(d, embForceKind_wind);
    emb__add_force(d, embForceKind_vortex);
  }
  d->core.transform_graph_set_index = emb__add_transform_graphs(library);
  emb__init_transform_graphs(d, true);
  d->core.path_index = emb__add_emitter_path(library);
  return d;
}

// The text of a library of `effects` effects, built from one effect made in
// code (so that the large library is the loader's own result), and the
// package holding it with its images.
struct large_library {
  std::string text;
  // Not released by this struct; whoever receives it must call emb__free_package, as
  // load_large_library does.
  emb_package *package;
};

// Makes one complete effect in a temporary library, writes it as text, and cuts that text into a
// head, one effect block and a closing line. The block is then repeated once per requested effect.
// All the copies refer to the same eight images, so the image data does not grow with the effect
// count.
large_library make_large_library(int64_t effects) {
  ensure_runtime();
  emb_effect_library *base = emb_CreateLibrary();
  std::vector<uint64_t> hashes;
  for (uint32_t i = 0; i < 8; ++i) {
    std::vector<uint8_t> bytes = image_bytes(i);
    const uint64_t hash = emb_Hash(nullptr, bytes.data(), bytes.size(), 0);
    char name[32];
    std::snprintf(name, sizeof name, "image_%u.png", i);
    emb__record_shape(base, hash, name, bytes.data(), bytes.size());
    emb_image_data record;
    // Clears the whole record first, so that the fields not assigned below are zero rather than
    // indeterminate.
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.file_name.Set(name);
    record.hash = hash;
    record.frame_count = 1;
    record.frame_width = record.frame_height = 64;
    record.format = embImageFormat_rgba;
    emb__add_shape(base, &record);
    // Must use the same hash as the record: both shape_bytes and the packing loop below look the
    // bytes up by the record's hash.
    image_files()[hash] = bytes;
    hashes.push_back(hash);
  }
  emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
  effect->name.Set("Base");
  emb__add_library_effect(base, effect);
  emb__add_effect_graphs(base, effect);
  emb__init_effect_graphs(effect, true);
  effect->core.transform_graph_set_index = emb__add_transform_graphs(base);
  emb__init_transform_graphs(effect, true);
  emb__add_sprite_data_settings(base, effect);
  emb__add_effect_camera_settings(base, effect);
  emb__add_bookmark(effect, 500.0f, "Hit");
  // Only the first two images are used by emitters; the other six are just carried in the library.
  // Each returned pointer is used at once, before the next add_emitter allocates more spawn
  // controls.
  emb__get_spawn_controls(add_emitter(effect, "Sparks", false))->image_hash = hashes[0];
  emb__get_spawn_controls(add_emitter(effect, "Trail", true))->image_hash = hashes[1];

  emb_stream stream = {};
  emb__write_library_text(base, &stream);
  // The last byte counted by the stream's size is left out of the text. Copying into a string lets
  // the stream buffer be freed straight away.
  const std::string whole(stream.data, size_t(stream.size - 1));
  emb__free_stream_buffer(&stream);
  // The search includes the newline before the marker so that it matches a whole line; adding 1
  // leaves that newline in the head and starts the block at the marker itself. A match at offset
  // 50 makes the block begin at 51.
  const size_t effect_begin = whole.find("\n16776960\n") + 1;
  // Searching from the end finds the library's closing line. It is kept out of the block, since it
  // may appear only once, after the last copy.
  const size_t library_end = whole.rfind("16776972\n");
  const std::string head = whole.substr(0, effect_begin);
  const std::string block = whole.substr(effect_begin, library_end - effect_begin);
  const size_t name_at = block.find("name=Base\n");

  large_library result;
  result.text = head;
  // The new name line has 17 characters for numbers of up to five digits against 10 for
  // "name=Base\n", so each copy grows by 7. Allowing 8 per effect avoids repeated reallocation of
  // a very large string.
  result.text.reserve(head.size() + size_t(effects) * (block.size() + 8));
  for (int64_t i = 0; i < effects; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "name=Effect%05lld\n", static_cast<long long>(i));
    // Replaces the effect's own name line only; the 10 skipped characters are "name=Base\n". Copy
    // 12 becomes "name=Effect00012", so effect names are unique while the emitter names repeat in
    // every effect.
    result.text += block.substr(0, name_at) + name + block.substr(name_at + 10);
  }
  result.text += "16776972\n";

  result.package = emb__create_package("");
  emb__add_package_data(result.package, "data.txt", result.text.data(), result.text.size());
  // Walks the images of the base library, so it has to run before that library is freed.
  for (const emb_image_data &image : base->images.values) {
    const std::vector<uint8_t> &bytes = image_files()[image.hash];
    emb__add_package_data(result.package, image.file_name.c_str(), bytes.data(), bytes.size());
  }
  emb_FreeLibrary(base);
  return result;
}

// A large library as the loaders make it.
emb_effect_library *load_large_library(int64_t effects) {
  large_library large = make_large_library(effects);
  emb_effect_library *library = emb_CreateLibrary();
  emb__load_library_data(large.package, library, shape_loader, nullptr, nullptr);
  emb__free_package(large.package);
  return library;
}

void BM_SaveLibraryPackageToMemory(benchmark::State &state) {
  emb_effect_library *library = load_large_library(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    emb_stream *stream = emb_SaveEffectLibraryToMemory(library, shape_bytes, nullptr);
    // A failed save counts as 0 bytes. The same library is saved each time, so the size of the
    // last save stands for all of them in the throughput figure.
    bytes = stream ? stream->size : 0;
    benchmark::DoNotOptimize(stream);
    // Freeing the stream happens inside the timed loop and is part of the result.
    if (stream) stream->Destroy();
  }
  state.counters["effects"] = double(state.range(0));
  state.SetBytesProcessed(state.iterations() * bytes);
  emb_FreeLibrary(library);
}

void BM_SaveLibraryPackageFile(benchmark::State &state) {
  emb_effect_library *library = load_large_library(state.range(0));
  const std::string path = scratch_path(".emb");
  for (auto _ : state) {
    // Every iteration saves to the same path, so from the second one on the target already exists.
    bool saved = emb_SaveEffectLibrary(library, path.c_str(), shape_bytes, nullptr);
    benchmark::DoNotOptimize(saved);
  }
  state.counters["effects"] = double(state.range(0));
  emb_FreeLibrary(library);
  unlink(path.c_str());
}

void BM_LoadLibraryPackageFile(benchmark::State &state) {
  emb_effect_library *source = load_large_library(state.range(0));
  const std::string path = scratch_path(".emb");
  emb_SaveEffectLibrary(source, path.c_str(), shape_bytes, nullptr);
  // The source is freed before timing starts, so that the loop holds only the library it is
  // loading.
  emb_FreeLibrary(source);
  for (auto _ : state) {
    emb_effect_library *library = emb_LoadEffectLibrary(path.c_str(), shape_loader, nullptr, nullptr);
    benchmark::DoNotOptimize(library->roots.size);
    // Freeing the library is kept out of the load time, but has to happen in each iteration or the
    // loaded libraries would pile up in memory.
    state.PauseTiming();
    emb_FreeLibrary(library);
    state.ResumeTiming();
  }
  state.counters["effects"] = double(state.range(0));
  unlink(path.c_str());
}

void BM_LoadLibraryFromMemory(benchmark::State &state) {
  emb_effect_library *source = load_large_library(state.range(0));
  // The stream is the input of every load, so it is destroyed only after the loop.
  emb_stream *bytes = emb_SaveEffectLibraryToMemory(source, shape_bytes, nullptr);
  emb_FreeLibrary(source);
  for (auto _ : state) {
    emb_effect_library *library =
        emb_LoadEffectLibraryFromMemory(bytes->data, uint64_t(bytes->size), shape_loader, nullptr, nullptr);
    benchmark::DoNotOptimize(library->roots.size);
    state.PauseTiming();
    emb_FreeLibrary(library);
    state.ResumeTiming();
  }
  state.counters["effects"] = double(state.range(0));
  bytes->Destroy();
}

// Removes a folder library written by the benchmarks.
void remove_folder(const std::string &folder) {
  unlink((folder + "/effects.txt").c_str());
  for (uint32_t i = 0; i < 8; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/shapes/image_%u.png", i);
    unlink((folder + name).c_str());
  }
  rmdir((folder + "/shapes").c_str());
  rmdir(folder.c_str());
}

void BM_SaveLibraryFolder(benchmark::State &state) {
  emb_effect_library *library = load_large_library(state.range(0));
  const std::string folder = scratch_path("_folder");
  for (auto _ : state) {
    bool saved = emb_SaveEffectLibraryFolder(library, folder.c_str(), shape_bytes, nullptr);
    benchmark::DoNotOptimize(saved);
  }
  state.counters["effects"] = double(state.range(0));
  emb_FreeLibrary(library);
  remove_folder(folder);
}

void BM_LoadLibraryFolder(benchmark::State &state) {
  emb_effect_library *source = load_large_library(state.range(0));
  const std::string folder = scratch_path("_folder");
  emb_SaveEffectLibraryFolder(source, folder.c_str(), shape_bytes, nullptr);
  emb_FreeLibrary(source);
  for (auto _ : state) {
    // The same call as for a package file; only the path, here a directory, differs.
    emb_effect_library *library = emb_LoadEffectLibrary(folder.c_str(), shape_loader, nullptr, nullptr);
    benchmark::DoNotOptimize(library->roots.size);
    state.PauseTiming();
    emb_FreeLibrary(library);
    state.ResumeTiming();
  }
  state.counters["effects"] = double(state.range(0));
  remove_folder(folder);
}

// Validation reads headers only, whatever the library's size.
void BM_ValidateLibraryPackage(benchmark::State &state) {
  emb_effect_library *source = load_large_library(state.range(0));
  const std::string path = scratch_path(".emb");
  emb_SaveEffectLibrary(source, path.c_str(), shape_bytes, nullptr);
  emb_FreeLibrary(source);
  for (auto _ : state) benchmark::DoNotOptimize(emb_ValidateEffectLibraryFile(path.c_str()));
  state.counters["effects"] = double(state.range(0));
  unlink(path.c_str());
}

// The argument is the number of effects. Each has two emitters, so 4000 effects make 12000
// descriptors.
BENCHMARK(BM_SaveLibraryPackageToMemory)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLibraryPackageFile)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLibraryPackageFile)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLibraryFromMemory)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLibraryFolder)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLibraryFolder)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateLibraryPackage)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
