// Effect libraries: creation, registration with the runtime context and
// release of everything a library owns.
#include "library/library_internal.h"

#include <cstring>

#include "containers/containers_internal.h"
#include "context/context_internal.h"
#include "graphs/graphs_internal.h"

namespace {

constexpr uint32_t kPathBucketSize = 8;
constexpr uint32_t kLibraryVersion = 1;
constexpr uint32_t kFileVersion = 7;

// Handed to the context together with the library at registration. It answers 0 once the tag is
// cleared, so the template list is only read through a tagged library.
uint32_t template_count(const emb_effect_library *library) {
  return emb__has_library_tag(library) ? library->templates.size : 0;
}

// Drops whatever the map held without freeing it, so it suits only a map that owns no storage yet.
// The assignment wipes the hasher as well, which is why the seeding comes second.
template <typename V>
void reset_map(emb_storage_map<V> *map) {
  *map = {};
  emb__hasher_seed(&map->hasher, 0);
}

// Hands the library's GPU emitter slots back to the context's table.
void return_gpu_emitter_slots(emb_effect_library *library) {
  // A library that holds no slots leaves the context's slot version and freed-library count as
  // they were.
  if (library->gpu_emitter_slots.size == 0) {
    library->gpu_emitter_slots.free();
    return;
  }
  emb_runtime_context *context = emb__context;
  if (context) {
    // One new version is shared by every slot handed back in this call.
    const uint32_t version = ++context->gpu_emitter_slot_version;
    context->freed_library_count += 1;
    while (library->gpu_emitter_slots.size) {
      const uint32_t slot = library->gpu_emitter_slots.back();
      library->gpu_emitter_slots.pop_back();
      // An index past the context's table is dropped. With slots {4, 9} and a table of 8, 9 is
      // popped first and skipped, then 4 is zeroed, stamped with the version and put on the free
      // list.
      if (slot >= context->gpu_emitter_slots.size) continue;
      emb_gpu_emitter_slot &record = context->gpu_emitter_slots.data[slot];
      record.words[0] = 0;
      record.words[1] = 0;
      record.version = version;
      context->gpu_emitter_free_slots.push_back(slot);
    }
  }
  library->gpu_emitter_slots.free();
}

void free_templates(emb_effect_library *library) {
  while (library->templates.size) {
    // The size from before the call tells whether the free removed the entry. If 3 becomes 2,
    // nothing more is popped; if it is still 3, the entry is popped here, so every pass shortens
    // the list.
    const uint32_t before = library->templates.size;
    emb_FreeEffectTemplate(library->templates.back());
    // The template's free takes it out of the list; never loop on one it kept.
    if (library->templates.size >= before) library->templates.pop_back();
  }
  library->templates.free();
}

// Works from the inside out: each graph's storage, then the set's list of graphs, then the array
// of sets, because each outer level holds the only way to reach the inner one.
void free_graph_sets(emb_effect_library *library) {
  for (emb_graph_set &set : library->graph_sets) {
    for (emb_graph &graph : set.graphs) emb__free_graph(&graph);
    set.graphs.free();
  }
  library->graph_sets.free();
}

void free_emitter_paths(emb_effect_library *library) {
  for (uint32_t i = 0; i < library->emitter_paths.size; ++i) {
    emb_emitter_path *path = library->emitter_paths.at(i);
    if (!path) continue;
    path->nodes.free();
    path->length_table.free();
    // Paths still in use own their sampling points: free them, not just reset.
    emb__free_soa_buffer(&path->points);
  }
  library->emitter_paths.free();
}

}  // namespace

bool emb__is_live_library(const emb_effect_library *library) {
  if (!library || !emb__is_registered_library(library)) return false;
  return emb__has_library_tag(library);
}

// Overwrites every container without freeing it, so running it on a library that already owns
// storage would leak that storage.
bool emb__init_library(emb_effect_library *library) {
  library->emitter_paths = {};
  library->emitter_paths.bucket_size = kPathBucketSize;
  reset_map(&library->path_index);
  reset_map(&library->images);
  reset_map(&library->image_file_info);
  reset_map(&library->spawn_maps);
  reset_map(&library->sprite_data);
  reset_map(&library->color_ramp_map);
  library->roots = {};
  library->emitter_properties = {};
  library->spawn_controls = {};
  library->ribbon_properties = {};
  library->particle_properties = {};
  library->graph_sets = {};
  library->graph_sets.alignment = 16;
  library->sprite_data_settings = {};
  library->preview_cameras = {};
  library->free_graph_sets = {};
  library->free_emitter_properties = {};
  library->free_spawn_controls = {};
  library->free_ribbon_properties = {};
  library->free_particle_properties = {};
  library->free_emitter_paths = {};
  library->color_ramp_slots_to_release = {};
  library->color_ramps = {};
  library->ramp_versions = {};
  library->gpu_emitter_slots = {};
  library->templates = {};
  library->file_path = {};
  library->file_path.alignment = 16;

  // The steps that can fail come last, so a failure of the file path has only the shape table to
  // undo.
  library->gpu_shapes = emb_CreateGPUShapes();
  if (!library->gpu_shapes) return false;
  if (!emb__set_library_file_path(library, "")) {
    emb_FreeGPUShapes(library->gpu_shapes);
    library->gpu_shapes = nullptr;
    return false;
  }
  return true;
}

emb_effect_library *emb_CreateLibrary() {
  auto *library = static_cast<emb_effect_library *>(emb__allocate_memory_aligned(sizeof(emb_effect_library), 16));
  if (!library) return nullptr;
  // Fields that emb__init_library does not assign, such as the change counters and next_uid, get
  // their starting 0 from this.
  std::memset(static_cast<void *>(library), 0, sizeof *library);
  library->tag = emb_library_tag;
  library->library_version = kLibraryVersion;
  library->file_version = kFileVersion;
  // The library is not registered yet at this point, so a failure needs no more than freeing the
  // block.
  if (!emb__init_library(library)) {
    emb_Free(emb__current_allocator(), library);
    return nullptr;
  }
  library->library_id = int32_t(emb__next_library_id());
  // Registration comes last, so emb__is_live_library accepts the library only once it is fully set
  // up.
  emb__register_library(library, emb_FreeLibrary, template_count);
  return library;
}

const char *emb__library_file_path(const emb_effect_library *library) {
  if (!library || !library->file_path.data || library->file_path.size == 0) return "";
  return library->file_path.data;
}

bool emb__set_library_file_path(emb_effect_library *library, const char *path) {
  if (!library) return false;
  if (!path) path = "";
  const size_t length = std::strlen(path);
  // The stored size counts the NUL and has 32 bits; a length of UINT32_MAX would wrap length + 1
  // to 0.
  if (length >= UINT32_MAX) return false;
  emb_vector<char> &buffer = library->file_path;
  if (buffer.capacity < length + 1 && !buffer.reserve(uint32_t(length + 1))) return false;
  // The path may point into this same buffer. Such a text already fits the capacity, so no reserve
  // has moved it, and memmove copes with the overlap. "fire" is stored with size 5.
  std::memmove(buffer.data, path, length);
  buffer.data[length] = 0;
  buffer.size = uint32_t(length + 1);
  return true;
}

void emb__free_library_contents(emb_effect_library *library, bool keep_images) {
  if (!library) return;
  free_templates(library);

  // Freeing a descriptor also releases its graph sets and records and puts their indexes on the
  // free lists, so the roots go before those arrays and lists do.
  for (emb_effect_descriptor *root : library->roots) emb__free_effect_descriptor(root);
  library->roots.free();

  library->path_index.Free();
  if (!keep_images) {
    library->images.Free();
    library->image_file_info.Free();
    if (emb__has_object_tag(library->gpu_shapes, emb_object_gpu_shapes)) emb_FreeGPUShapes(library->gpu_shapes);
    library->gpu_shapes = nullptr;
  }

  // The map's records hold the pointers to the pixels and points, so these are freed before the
  // map itself.
  for (emb_spawn_map &map : library->spawn_maps.values) {
    map.pixels.free();
    if (map.points) emb_Free(emb__current_allocator(), map.points);
    map.points = nullptr;
    map.point_count = 0;
    map.point_capacity = 0;
  }
  library->spawn_maps.Free();

  free_graph_sets(library);

  emb__free_color_ramps(&library->color_ramps);
  free_emitter_paths(library);

  for (emb_sprite_data &sprite_data : library->sprite_data.values) emb__free_sprite_data(&sprite_data);
  library->sprite_data.Free();
  library->emitter_properties.free();
  library->spawn_controls.free();
  library->ribbon_properties.free();
  library->particle_properties.free();
  library->sprite_data_settings.free();
  library->preview_cameras.free();
  library->free_graph_sets.free();
  library->free_emitter_properties.free();
  library->free_spawn_controls.free();
  library->free_ribbon_properties.free();
  library->free_particle_properties.free();
  library->free_emitter_paths.free();
  library->color_ramp_slots_to_release.free();
  library->color_ramp_map.Free();
  library->ramp_versions.free();

  // The two versions move on instead of returning to 0, so that a copy kept for comparison differs
  // from them after the release.
  emb__bump_version(&library->properties_version);
  emb__bump_version(&library->color_ramp_version);
  library->color_ramps.ramp_count = 0;
  library->next_uid = 0;
}

void emb_FreeLibrary(emb_effect_library *library) {
  if (!library) return;
  // Registration is checked first: it needs no access through the pointer.
  if (!emb__is_live_library(library)) {
    emb_PrintMessage("Emberloom error: emb_FreeLibrary was given %p, which is not a live effect library.",
                     static_cast<void *>(library));
    return;
  }

  {
    // Every stage that plays the library is held until the library is gone:
    // no update, whichever thread asked for it, reads it meanwhile, and an
    // add that waited for a held stage finds the library no longer live.
    emb_library_hold hold(library);
    // Running effects are matched to the library through their descriptors, so they must leave the
    // stages before the contents are freed.
    for (uint32_t i = 0; i < hold.count(); ++i) emb__remove_library_effects_from_stage(hold.stage(i), library);
    return_gpu_emitter_slots(library);
    emb__free_library_contents(library, false);
    library->file_path.free();
    // Comes after the contents are freed: descriptors of a library that is no longer live are
    // freed without releasing their records.
    emb__unregister_library(library);
    library->tag = 0;  // a stale pointer no longer passes the tag check
  }
  // The object's memory goes only after the scope above has ended the hold, when the library is
  // already unregistered and untagged.
  emb_Free(emb__current_allocator(), library);
}
