// Internal view of the containers: the allocation hook, the hasher's stripe
// step and the colour-ramp page store.
#pragma once

#include "emberloom/containers.h"

// Allocation hook: consulted before every container allocation or
// reallocation (alignment 0 for ordinary storage); returning false makes that
// request fail as if the allocator had no memory. For tests and diagnostics:
// set it while no other thread uses containers. Null removes the hook.
using emb__container_allocation_hook = bool (*)(void *user, size_t bytes, size_t alignment);
void emb__set_container_allocation_hook(emb__container_allocation_hook hook, void *user);

// Mixes one 32-byte stripe into the four lanes.
void emb__hasher_stripe(emb_hasher *hasher, const void *stripe);

// Fills one row of a ramp page from a graph set's colour graphs.
struct emb_graph_set;
using emb__color_ramp_writer = void (*)(emb_graph_set *set, emb_color_ramp *page, uint32_t row);

// Hands out the next ramp row: page = count >> 8, row = count & 0xFF. A page is
// allocated (524288 bytes, 16-byte aligned, zero-filled) when the row opens a
// new one. The writer, when given, fills the row from the graph set; without
// one the row is left zeroed for the caller to fill. Returns
// ((page & 0x7FFF) << 16) | row, or EMB_COLOR_RAMP_NONE when the page could
// not be allocated or all 32768 pages are in use (the store is then unchanged).
uint32_t emb__allocate_color_ramp(emb_color_ramp_store *store, emb_graph_set *set, emb__color_ramp_writer writer);
// The texels of a handed-out ramp (bit 31 of the handle is ignored), or null
// when the handle names no ramp of the store.
void *emb__color_ramp_row(const emb_color_ramp_store *store, uint32_t handle);
// Frees every page's texels; the ramp count becomes 0 and the page records
// keep their storage.
void emb__reset_color_ramps(emb_color_ramp_store *store);
// As reset, and frees the page records too.
void emb__free_color_ramps(emb_color_ramp_store *store);
