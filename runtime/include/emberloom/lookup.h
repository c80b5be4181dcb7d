// Emberloom runtime: lookup data and colour ramps for the GPU.
//
// Emitters that run on the GPU cannot walk graphs, so two compiled forms of
// graph data are built for them:
//
//   - the global lookup data: one table of 48-byte easing records for every
//     easing graph (types 55 to 93) of every particle and ribbon emitter of
//     every live library. Each emitter's lookup_slot names its first record;
//     its records follow in the position order of its graph set. A particle
//     emitter has 21 records, a ribbon emitter 23; the table reserves 38 per
//     emitter.
//   - colour ramps: per library, rows of 256 half-float RGBA texels holding an
//     emitter's colour times brightness, and alpha, over its particles' life,
//     kept in pages (emb_color_ramp) of 256 rows.
//
// Colour-ramp slot word of a graph set (emb_graph_set::color_ramp_id): bit 31
// set when the set owns its row, bits 16 to 30 the page, bits 0 to 7 the row
// within the page (rows are numbered in order of allocation: row n lives in
// page n >> 8 at row n & 0xFF, so bits 8 to 15 are always zero). Particle
// properties hold the colour ramp id (page << 8) | row. Sets with equal colour
// graphs share one row until one of them is given its own.
//
// A renderer uploads again whenever one of the version counters moved: the
// global lookup data version, the freed-library count and the two spare
// counters for the table; a library's colour ramp version and per-page ramp
// versions (emb_effect_library::ramp_versions) for its ramps; its properties
// version for its particle properties.
//
// The operations that build these, and the derived state of emitters after a
// load or an edit (control flags, maximum particle life, colour ramp ids and
// shape indexes, paired-emitter marks), are declared in
// lookup/lookup_internal.h. None of them takes a lock: run them only while no
// stage update reads the libraries.
#pragma once

#include <cstdint>

// One easing record of the global lookup data, uploaded to the GPU byte for
// byte (little endian).
struct emb_easing_lookup_record {
  float start_value;  // node 0's value
  float first_control;  // node 0's right handle value, or the 1/3 point (Bezier flag clear)
  float second_control;  // node 1's left handle value, or the 2/3 point (Bezier flag clear)
  float end_value;  // node 1's value; 0 for a graph of one node
  float oscillator_frequency;
  float oscillator_amplitude;
  float oscillator_offset_x;
  float oscillator_offset_y;
  uint32_t easing_type;  // emb_easing_type
  uint32_t flags;  // graph flags & 3: bit 0 Bezier, bit 1 oscillator
  uint32_t reserved[2];  // zero
};
static_assert(sizeof(emb_easing_lookup_record) == 48, "easing lookup records are 48 bytes");

// Records reserved for each emitter in the global lookup data.
inline constexpr uint32_t emb_lookup_records_per_emitter = 38;
// Records an emitter of each kind writes.
inline constexpr uint32_t emb_emitter_lookup_record_count = 21;
inline constexpr uint32_t emb_ribbon_lookup_record_count = 23;

// The table itself is read with emb_GetGlobalLookupData,
// emb_GetGlobalLookupDataSize and emb_GetGlobalLookupDataVersion
// (emberloom/queries.h).

// Incremented each time emb_FreeLibrary frees a library that held GPU
// emitter slots.
uint32_t emb_GetGraphFreedLibraryCount();
// Two further counters of the runtime context that the upload layer compares;
// no runtime operation advances them, so they stay 0.
uint32_t emb_GetGraphLookupCounterB();
uint32_t emb_GetGraphLookupCounterC();
