// Editing operations on an effect library's descriptor tree and on the small
// per-descriptor records the editor changes directly.
//
// Invariants kept by every operation: each attached descriptor has a
// library-unique uid (handed out only here and by cloning), each descriptor's
// index and parent match its place in the tree, and the path index is rebuilt
// after every change that can alter a path.
//
// The operations trust their caller to pass descriptors of the right type
// (force operations an emitter, bookmark operations an effect, attach
// operations a detached descriptor); null pointers and pointers without a
// descriptor tag are ignored (null results, false, or nothing done). No
// locking: the caller edits a library only while no stage update reads it.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// ---------------------------------------------------------------------------
// Attaching descriptors. Each attach sets the descriptor's library, gives it
// the library's next uid (the first uid of a library is 1), places it,
// reindexes and rebuilds the path index, and returns the attached descriptor.
// When the list it goes into cannot grow, the result is null and the
// descriptor is left detached and unchanged. Names are not checked: a
// duplicated path is numbered by the path index.

// Appends a root: type effect (a folder stays a folder).
emb_effect_descriptor *emb__add_library_effect(emb_effect_library *library, emb_effect_descriptor *effect);
// As emb__add_library_effect, placed right after the anchor among the roots
// (appended when the anchor is not a root).
emb_effect_descriptor *emb__insert_library_effect_after(emb_effect_library *library, emb_effect_descriptor *effect,
                                                        emb_effect_descriptor *anchor);
// Creates a folder with the name (null gives "") and appends it to the roots;
// null when memory ran out or the name holds '=', ',' or a line break (which
// is reported with a message).
emb_effect_descriptor *emb__add_library_folder(emb_effect_library *library, const emb_str64 *name);
// Appends an effect (type effect) to the children of an attached descriptor.
emb_effect_descriptor *emb__add_sub_effect(emb_effect_descriptor *parent, emb_effect_descriptor *effect);
// Appends an emitter (type 1) or ribbon emitter (type 2) to an attached
// effect. An Other Emitter or Spawn on Ribbon child whose paired emitter hash
// names an indexed descriptor outside this effect loses the link (hash 0): an
// emitter spawns only from a sibling. Returns the effect's last child.
emb_effect_descriptor *emb__add_emitter_to_effect(emb_effect_descriptor *effect, emb_effect_descriptor *emitter,
                                                  uint32_t type);
// Gives an attached effect its effect graph set: below a root effect (walking
// up through non-folder parents) it shares the root effect's set; a root
// effect, or one directly in a folder, gets a new set of kind 0. Returns the
// effect, or null when no set could be had.
emb_effect_descriptor *emb__add_effect_graphs(emb_effect_library *library, emb_effect_descriptor *effect);

// ---------------------------------------------------------------------------
// Moving, renaming, hiding

// Swap a root with the next (down) or previous (up) root; the moved root is
// returned, or null (nothing changed) when it is already last / first or is
// not a root of the library.
emb_effect_descriptor *emb__library_move_effect_down(emb_effect_library *library, emb_effect_descriptor *root);
emb_effect_descriptor *emb__library_move_effect_up(emb_effect_library *library, emb_effect_descriptor *root);
// The same among a child's siblings; null for a descriptor without a parent.
emb_effect_descriptor *emb__move_emitter_down(emb_effect_descriptor *child);
emb_effect_descriptor *emb__move_emitter_up(emb_effect_descriptor *child);

// Renames a root when no other root (hidden roots and folders included) has
// the name ignoring ASCII letter case; the path index is then rebuilt. False,
// and nothing changed, for an empty name, a taken one, or one the library text
// cannot hold ('=', ',' or a line break; reported with a message). Names are clipped to
// 63 bytes (never inside a UTF-8 sequence) before they are compared and stored.
bool emb__rename_effect_allowed(emb_effect_library *library, emb_effect_descriptor *root, const char *name);
// The same among the other children of the descriptor's parent (a descriptor
// without a parent is renamed as a root of its library).
bool emb__rename_child_allowed(emb_effect_descriptor *child, const char *name);
// Whether a root other than `root` (which may be null) has the name.
bool emb__library_effect_name_exists(const emb_effect_library *library, const emb_effect_descriptor *root,
                                     const char *name);
// Whether a child of `parent` other than `excluded` (which may be null) has
// the name.
bool emb__effect_name_exists(const emb_effect_descriptor *parent, const emb_effect_descriptor *excluded,
                             const char *name);

// Hidden flag on (the editor's delete) or off, then the path index is rebuilt:
// a hidden descriptor and its subtree are left out of it, keeping their records.
void emb__hide_descriptor(emb_effect_descriptor *descriptor);
void emb__show_descriptor(emb_effect_descriptor *descriptor);

// The key of the editor's record of a descriptor (0 = none).
void emb__set_descriptor_id(emb_effect_descriptor *descriptor, uint64_t id);
uint64_t emb__get_descriptor_id(const emb_effect_descriptor *descriptor);

// ---------------------------------------------------------------------------
// Play selection (enabled flag 0x4000, isolated-out flag 0x80000)

// Set or clear enabled on every descendant, depth first.
void emb__enable_all_emitters(emb_effect_descriptor *descriptor);
void emb__disable_all_emitters(emb_effect_descriptor *descriptor);
// Enables the chosen child and disables its siblings; when the chosen child
// spawns from another emitter (Other Emitter) or from a ribbon (Spawn on
// Ribbon), the descriptor its paired hash names is enabled too.
void emb__disable_emitters_except(emb_effect_descriptor *effect, emb_effect_descriptor *chosen);
// Solo play: every child but the chosen one is marked isolated-out.
void emb__isolate_emitter(emb_effect_descriptor *effect, emb_effect_descriptor *chosen);
// Clears isolated-out on every child.
void emb__reset_isolated_emitters(emb_effect_descriptor *effect);

// ---------------------------------------------------------------------------
// Forces of a particle emitter (its emitter properties hold eight slots)

// Adds a force of the kind (emb_force_kind) in the slot after the last: space
// emitter, enabled, a new force graph set with the default profile, and the
// kind's defaults. Null when eight forces exist, the emitter has no emitter
// properties, or no graph set could be had.
emb_force *emb__add_force(emb_effect_descriptor *emitter, uint32_t kind);
// Removes the force in the slot: its graph set is freed, the later forces move
// down one slot and the slot past the new count is reset. A slot that holds no
// force (outside 0..count - 1) is ignored.
void emb__remove_force(emb_effect_descriptor *emitter, int32_t slot);

// ---------------------------------------------------------------------------
// Colour keys

// Inserts a node at the time into the emitter's "overtime_red", "_green" and
// "_blue" graphs with the red, green and blue values. Only particle and
// ribbon emitters have colour graphs; other descriptors are left alone.
void emb__add_color_key(emb_effect_descriptor *descriptor, float time, float red, float green, float blue);

// ---------------------------------------------------------------------------
// Spawn maps

// The key of a spawn map's mask: XXH64 of the width x height bytes with the
// seed (width << 32) | height; a digest of 0 becomes 1, so 0 never names a map.
uint64_t emb__spawn_map_hash(const uint8_t *bytes, uint32_t width, uint32_t height);
uint64_t emb__nonzero_spawn_map_key(uint64_t digest);
// Stores a copy of a mask (one byte per pixel, row by row) and builds its
// point list; returns its key. A mask already stored is not added again (its
// key is returned). 0 for null bytes, a side of 0 or above 4096, or when
// memory ran out.
uint64_t emb__add_spawn_map(emb_effect_library *library, const uint8_t *bytes, uint32_t width, uint32_t height);
// Frees a stored map's mask and point list and removes it; hash 0 and keys
// not stored are ignored.
void emb__remove_spawn_map(emb_effect_library *library, uint64_t hash);

// ---------------------------------------------------------------------------
// Images

// Removes an image from the image map (the records behind it move down and
// keep their hashes) and from the image file info map. False when the library
// has no image with the hash. Descriptors' image pointers are rebound by the
// caller afterwards.
bool emb__remove_shape(emb_effect_library *library, uint64_t hash);
// Whether a particle emitter of the library (hidden ones included) draws the
// image.
bool emb__is_shape_in_use(const emb_effect_library *library, uint64_t hash);
// Whether the library's image map holds the hash.
bool emb__library_has_shape(const emb_effect_library *library, uint64_t hash);

// ---------------------------------------------------------------------------
// Bookmarks of an effect. Used slots are the leading slots (a time of 0 marks
// a free slot), kept sorted by time.

// Adds a bookmark in the first free slot: the time (at least 1 ms), the name
// (null gives "") clipped to 62 bytes. Returns its slot after sorting, or -1
// when all eight are used or the name holds '=', ',' or a line break (such a
// name is reported with a message).
int32_t emb__add_bookmark(emb_effect_descriptor *descriptor, float time, const char *name);
// Removes a used bookmark; later ones move down. Other slots are ignored.
void emb__remove_bookmark(emb_effect_descriptor *descriptor, int32_t slot);
// Turns the start (1) or end (2) flag of a used bookmark on or off. Turning
// one on takes it from every other bookmark and the other flag from this one;
// bookmarks at or before a new start, or at or after a new end, lose both, so
// there is at most one start and one end and the start lies before the end.
void emb__set_bookmark_flag(emb_effect_descriptor *descriptor, int32_t slot, uint32_t flag, bool on);
// Stable insertion sort of the used slots by time; returns the new slot of the
// tracked slot (which is returned unchanged when it is not a used slot).
int32_t emb__sort_bookmarks(emb_effect_descriptor *descriptor, int32_t tracked);
// Moves used slots down over free ones (after loading), then sorts.
void emb__compact_bookmarks(emb_effect_descriptor *descriptor);
// Number of used slots: the index of the first free slot (8 when none).
uint32_t emb__count_bookmarks(const emb_effect_descriptor *descriptor);
// Time of the first used bookmark with the start / end flag; 0 when none.
float emb__effect_start_time(const emb_effect_descriptor *descriptor);
float emb__effect_end_time(const emb_effect_descriptor *descriptor);
