// Emberloom runtime: the library getters a renderer uses to upload library
// data (particle properties, colour ramps, GPU shapes, emitter paths, the
// global lookup data) and the plain state words of a library.
//
// Every getter reads; none allocates, locks or prints. A null library (or
// descriptor) gives null or 0. The pointers returned stay valid until the
// library is next edited, refreshed or freed; the version counters say when a
// copy taken earlier is out of date.
//
// The internal queries, accessors and numeric helpers of the data model are
// declared in library/queries_internal.h.
#pragma once

#include <cstdint>

#include "emberloom/containers.h"
#include "emberloom/library.h"

// ---------------------------------------------------------------------------
// Library state

// emb_error_flags left by the library's last load; 0 for a null library.
uint32_t emb_GetLibraryErrorStatus(const emb_effect_library *library);
// Format version of the file the library was loaded from (7 for a new one).
uint32_t emb_GetLibraryFileVersion(const emb_effect_library *library);

// Number of top-level effects and folders of the library.
uint32_t emb_GetLibraryRootCount(const emb_effect_library *library);
// Root n of the library (in display order), or null when n is not below the
// root count.
emb_effect_descriptor *emb_GetLibraryRoot(emb_effect_library *library, uint32_t n);

// ---------------------------------------------------------------------------
// GPU data of a library

// The particle-properties array (one 32-byte record per particle emitter,
// uploaded unchanged), or null when it is empty.
emb_particle_properties *emb_GetParticleProperties(emb_effect_library *library);
// Bytes of the particle-properties array: record count x 32.
uint64_t emb_GetPropertiesBufferSize(const emb_effect_library *library);
// Advances whenever a particle-properties record is added or an emitter's
// shape index is rewritten.
int32_t emb_GetPropertiesVersion(const emb_effect_library *library);

// Number of colour-ramp blocks (256 x 256 half-float RGBA texels each).
uint32_t emb_GetColorRampCount(const emb_effect_library *library);
// Colour-ramp block n, or null when n is not below the block count.
emb_color_ramp *emb_GetColorRamp(emb_effect_library *library, uint32_t n);
// Advances on every change of the library's colour ramps.
int32_t emb_GetColorRampVersion(const emb_effect_library *library);

// The library's table of 48-byte GPU shape records.
emb_gpu_shapes *emb_GetLibraryGPUShapes(emb_effect_library *library);

// The descriptor's emitter path, or null when it has none.
emb_emitter_path *emb_GetEmitterPath(emb_effect_descriptor *descriptor);

// ---------------------------------------------------------------------------
// Global lookup data of the runtime (one 48-byte easing record per easing
// graph of every emitter of every live library). Null, 0 and 0 while no
// runtime context exists.

void *emb_GetGlobalLookupData();
// Record count x record size, in bytes.
uint64_t emb_GetGlobalLookupDataSize();
uint32_t emb_GetGlobalLookupDataVersion();
