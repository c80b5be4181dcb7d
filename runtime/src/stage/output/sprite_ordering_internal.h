// Sprite ordering: the depth lists of effects drawn back to front, and the
// order in which a stage ticks its effects.
//
// An effect drawn in depth order (descriptor flag 0x2) or in order of age
// (0x8) keeps, per draw layer, a depth list of {particle id, sort value}
// entries, largest value first (farthest from the camera, or oldest). Each
// particle remembers the position of its entry in its depth-index stream, so
// that the sprite output writes the particle's sprite at that position of the
// effect's layer range. The entries up to the list's size at the start of the
// tick are in order; the spawn jobs append the new particles' entries behind
// them.
//
// Per tick, on the tick's thread unless said otherwise:
//   after the spawn jobs   emb__order_effect_sprites: the new entries are sorted
//                          and merged into the ordered ones;
//   after the age jobs     emb__compact_effect_depth_lists: entries of removed
//                          particles (id 0xFFFFFFFF) leave the lists;
//                          emb__sort_effect_depth_lists: with flag 0x4 a full
//                          insertion sort per layer as a job on the stage's
//                          queue (drained at the end of the tick), else
//                          sort_passes bubble passes inline.
// Every move of an entry writes its new position into the depth-index stream
// of the particle its id names (bank = id >> 20, slot = id & 0xFFFFF). An id
// that names no live bank slot is dropped by the merge and the compaction, so
// the full sort only ever sees valid ids.
#pragma once

#include <cstdint>

#include "stage/stage_internal.h"

struct emb_work_queue;

// Writes position into the depth-index stream of the particle the id names.
// False (and nothing written) for a removed id or one that names no slot of a
// bank of the stage.
bool emb__set_particle_depth_index(emb_stage *stage, uint32_t id, uint32_t position);

// Merges this tick's new entries of one layer of an effect (those past the
// layer's size at the start of the tick) into its ordered entries, largest
// value first; equal values keep old entries first. The merged list becomes
// the layer's current list. A layer without new entries is left as it is.
void emb__order_effect_sprites(emb_stage *stage, uint32_t effect, uint32_t layer);

// For each layer of the effect, keeps the entries of live particles in order
// (their depth indexes become their new positions) in the other list, which
// becomes current.
void emb__compact_effect_depth_lists(emb_stage *stage, uint32_t effect);

// The depth sort of an effect drawn in depth order (flag 0x2; others are left
// alone): with flag 0x4 (order guaranteed every tick) one full sort per
// non-trivial layer, posted on the stage's queue (run at once without
// workers); the caller drains the queue before the lists are read again.
// Without 0x4, the effect's sort_passes bubble passes over each layer.
void emb__sort_effect_depth_lists(emb_stage *stage, uint32_t effect);

// Job function of a full sort (data: emb_depth_sort_job): insertion sort of
// the list, largest value first, setting the depth index of every entry it
// moves.
void emb__insertion_sort_depth(emb_work_queue *queue, void *job);

// `passes` bubble passes over the list: for k = 1 .. size - 1, entry k and
// entry k - 1 swap when k's value is greater (both depth indexes set).
void emb__depth_sort_passes(emb_stage *stage, emb_vector<emb_depth_entry> *list, uint32_t passes);

// Orders the stage's current effect list by order key, lowest first; with
// effect distance order (stage flag 0x80000) equal keys go farthest first,
// otherwise they keep their order. Stable.
void emb__sort_effects(emb_stage *stage);

// qsort comparison of GPU emitter sort entries (emb_gpu_sort_entry): by key,
// then by record index, both ascending.
int emb__sort_gpu_group_compare(const void *a, const void *b);
