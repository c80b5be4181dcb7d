// Internal view of the effect library: creation and release of libraries,
// descriptor trees and their records, the path index, and the
// structure-of-arrays buffers that banks, paths and sprite data use.
//
// None of these take locks; the caller edits a library only while no stage
// update reads it.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

struct emb_stage;

// ---------------------------------------------------------------------------
// Objects and tags

// True when the library is non-null, carries the library tag and is one of the
// runtime context's live libraries (checked without reading the pointer when
// it is not registered).
bool emb__is_live_library(const emb_effect_library *library);
// True when the descriptor is non-null and carries the descriptor tag.
bool emb__is_descriptor(const emb_effect_descriptor *descriptor);
// True when the library is non-null and carries the library tag (whether or
// not it is registered).
inline bool emb__has_library_tag(const emb_effect_library *library) {
  return emb__has_object_tag(library, emb_object_effect_library);
}

// Sets every container of a zeroed library to its empty state and creates its
// GPU shape table and empty file path. False when memory ran out (whatever was
// made is released again).
bool emb__init_library(emb_effect_library *library);

// Frees everything the library owns except the library object, its file path
// and its GPU emitter slots; with keep_images the image maps and the GPU shape
// table stay. The library is left as an empty library: the properties and
// colour ramp versions advance, the ramp row counter and the next uid are 0.
void emb__free_library_contents(emb_effect_library *library, bool keep_images);

// The library's file path ("" when none) and its setter (the text is copied;
// false when memory ran out, the old path then stays).
const char *emb__library_file_path(const emb_effect_library *library);
bool emb__set_library_file_path(emb_effect_library *library, const char *path);

// ---------------------------------------------------------------------------
// Descriptor trees and records

// Frees a descriptor and its whole subtree: their graph sets (a sub-effect's
// set shared with its root effect is freed once), their records and their
// memory. Does nothing unless the tag is that of a descriptor. Descriptors
// whose library is not live are freed without touching record arrays. The
// caller removes the descriptor from its parent's child list or the roots.
void emb__free_effect_descriptor(emb_effect_descriptor *descriptor);

// Queues the GPU-side slots of a descriptor tree for release: owned colour
// ramp rows on the library's list, lookup slots on the runtime's list. Does
// nothing unless the descriptor and its library carry valid tags.
void emb__release_descriptor_gpu_slots(emb_effect_descriptor *descriptor);

// Releases the records a descriptor's core values name (not its graph sets).
// Particle properties shared with a clone's source (effect flag 0x2000) are
// kept.
void emb__release_descriptor_records(emb_effect_descriptor *descriptor);
// Releases the records of a core-value block of a descriptor of that type.
void emb__release_property_records(emb_effect_library *library, uint32_t type, const emb_descriptor_core_values *core);
// As emb__release_property_records after freeing the block's graph set and
// transform graph set (for core-value blocks saved by the editor's history).
void emb__free_library_records(emb_effect_library *library, uint32_t type, const emb_descriptor_core_values *core);

// Free one record and put its index on the kind's free list. Indexes that are
// EMB_NO_INDEX or past the array are ignored.
void emb__free_graph_set(emb_effect_library *library, uint32_t index);
void emb__free_emitter_properties(emb_effect_library *library, uint32_t index);
void emb__free_emitter_path(emb_effect_library *library, uint32_t index);

// A force slot's reset values: all zero except flags 1 (enabled), no graph
// set and direction (1, 0, 0).
void emb__reset_force(emb_force *force);

// Frees a recording's buffers and lists (storage shared between its recorded
// and compressed buffers is freed once) and clears its ribbon totals.
void emb__free_sprite_data(emb_sprite_data *sprite_data);

// ---------------------------------------------------------------------------
// Tree indexes and the path index

// Sets index and parent of every root and its subtree.
void emb__reindex_library(emb_effect_library *library);
// Sets index and parent of the descriptor's subtree.
void emb__reindex_children(emb_effect_descriptor *descriptor);

// Rebuilds the path index from the visible roots.
void emb__update_library_path_index(emb_effect_library *library);
// Indexes a descriptor under the path (made unique first when another
// descriptor holds it) and then its visible subtree.
void emb__add_path_to_index(emb_effect_library *library, emb_effect_descriptor *descriptor, const char *path);
// Gives a visible root whose path another descriptor holds a unique root name
// as its path (its name stays), then indexes it and its subtree.
void emb__make_root_path_unique(emb_effect_descriptor *root);
// A name that no visible root uses (compared ignoring case): the name's base
// (the name up to its last '.') alone or followed by ".1", ".2", ...
void emb__unique_root_name(emb_str64 *out, const emb_vector<emb_effect_descriptor *> *roots, const char *name);

// The base a duplicated name or path component is numbered from: the text up
// to its last '.' (when that '.' is not the first character), else the whole
// text. Writes at most capacity - 1 characters and a NUL; returns the length.
uint32_t emb__unique_name_base(char *out, uint32_t capacity, const char *text, uint32_t length);

// ---------------------------------------------------------------------------
// Structure-of-arrays buffers

// Puts the buffer in the empty state without freeing its data block: byte
// sizes, ring start, count and capacity 0, block 4, alignment 4, no owner, no
// data; its stream list's storage is freed.
void emb__reset_soa_buffer(emb_soa_buffer *buffer);
// Frees the data block and the stream list's storage, then resets the buffer.
void emb__free_soa_buffer(emb_soa_buffer *buffer);
// Lists a stream of element_size bytes whose pointer the owner record keeps at
// owner_offset. False when the list could not grow.
bool emb__add_soa_stream(emb_soa_buffer *buffer, uint64_t element_size, uint64_t owner_offset);
// Allocates a buffer whose streams were listed: capacity is the request padded
// to the next multiple of the block size (a whole block more when it already
// is one), every stream's area starts on the alignment, the block is zeroed
// and the stream pointers are written into the owner record. False when the
// allocation failed (the buffer then has no data and capacity 0).
bool emb__finish_soa_buffer(emb_soa_buffer *buffer, void *owner, uint32_t capacity, uint32_t alignment, uint32_t spare);
// Grows the buffer to n elements when its capacity is below n, else by half;
// unless exact the capacity is padded as in finishing. With keep_data the live
// elements are copied in ring order to the start of their new streams; the
// rest is zero. The ring start becomes 0 and the owner's pointers are
// rewritten. False, with the buffer unchanged, when memory ran out.
bool emb__grow_soa_buffer(emb_soa_buffer *buffer, uint32_t n, bool keep_data, bool exact);
// Capacity the buffer would be given for a request: the next multiple of its
// block size above the request.
uint32_t emb__padded_soa_capacity(uint32_t requested, uint32_t block);

// ---------------------------------------------------------------------------
// Hooks defined by areas above the library, which it calls: the stage side of
// freeing a library (with the stage's creation), the lookup-slot release (with
// the lookup-data rebuild) and template freeing (with the template's creation).

// Stage side of emb_FreeLibrary, called for every stage that plays the library
// while the caller holds it (emb_library_hold): marks the stage's running
// effects whose descriptors belong to the library as removed with their
// library (state bits 0x18), removes them from the stage and sets stage flag
// 0x10 when any matched.
void emb__remove_library_effects_from_stage(emb_stage *stage, const emb_effect_library *library);

// The one rule of library edits that free or move memory a stage update reads
// (emb_FreeLibrary, emb_ChangeEmitterBaseLife, emb_CollapseEmitterVariationLife,
// emb_UpdateLibraryGPUShapes, emb_ReimportShape, and the editing operations
// emb__add_library_effect, emb__insert_library_effect_after,
// emb__add_sub_effect, emb__add_emitter_to_effect, emb__add_effect_graphs,
// emb__add_force, emb__remove_force, emb__add_color_key, emb__add_spawn_map,
// emb__remove_spawn_map and emb__remove_shape): for the length of the edit,
// hold every stage that plays the library. The hold
// claims each stage of the runtime context in registration order (waiting
// for its running update, whichever thread asked for it), keeps the stages
// whose running effects come from the library and gives the others back at
// once; no update of a held stage starts until the hold ends. A library that
// never had an effect on a stage (one being loaded) holds nothing. The stage whose
// update the calling thread runs (an edit from a host callback) is skipped.
// A hold made while the thread already holds one (an edit calling another)
// holds nothing more.
class emb_library_hold {
 public:
  explicit emb_library_hold(const emb_effect_library *library);
  ~emb_library_hold();
  emb_library_hold(const emb_library_hold &) = delete;
  emb_library_hold &operator=(const emb_library_hold &) = delete;

  // The stages held, in registration order.
  uint32_t count() const { return stages_.size; }
  emb_stage *stage(uint32_t i) const { return stages_.data[i]; }

 private:
  emb_vector<emb_stage *> stages_ = {};
  bool outer_ = false;
};
// Puts a lookup slot of the global lookup data on the runtime's list of slots
// to release.
void emb__queue_lookup_slot_release(uint32_t lookup_slot);
// Frees a template and takes it out of its library's template list.
void emb_FreeEffectTemplate(emb_effect_template *effect_template);

// Advances a signed change counter (the properties and colour-ramp versions).
// It wraps instead of overflowing: versions are only compared for change.
inline void emb__bump_version(int32_t *version) { *version = int32_t(uint32_t(*version) + 1u); }
