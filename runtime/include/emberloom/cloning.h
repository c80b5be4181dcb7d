// Emberloom runtime: cloning descriptor trees and copying records, effect
// timing and capacity estimates.
//
// Descriptors reach their settings through indexes into their library's
// record arrays, so a clone is never a byte copy of a tree: every record is
// taken afresh in the target library and filled from the source, graph sets
// are copied (or, inside one library and on request, shared), colour ramps
// are looked up again and links between sibling emitters are pointed at the
// clone's own emitters. A clone made into another library never keeps an
// index or pointer that belongs to the source library: it gets its own graph
// sets, preview camera and sprite-data settings there, and its image binding
// is that of the target library's image with the same hash (or none).
//
// The estimates answer, without simulating, whether an effect ends, when its
// last particle has died and how many particles an emitter has alive at most
// (to size a GPU emitter's ring).
//
// The operations are declared in library/cloning_internal.h (internal view of
// the runtime); the GPU capacity is the public entry. Like the rest of the
// library data model nothing here takes a lock.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

// Option bits of a clone (the editor passes 0x0A for every clone it makes).
enum emb_clone_flags : uint32_t {
  // Keep the editor id; otherwise the clone's editor id is 0.
  embCloneFlag_keep_editor_id = 0x01,
  // Give the clone its own copies of its graph sets and transform graph sets.
  // Without it a clone inside the source's library keeps the source's sets
  // (they are then shared: free only one of the two trees, or neither). A
  // clone into another library always gets its own copies.
  embCloneFlag_copy_graph_sets = 0x02,
  // Set effect flag 0x1000 (embEffectFlag_cloned) on cloned effects.
  embCloneFlag_mark_cloned = 0x04,
  // Give a cloned effect its own preview camera, copied from the source's.
  // (A clone into another library always gets its own copy.)
  embCloneFlag_copy_camera = 0x08,
  // Only together with 0x02 and with the target library being the source's:
  // the clone shares the source's particle properties and colour ramp and is
  // marked with effect flags 0x6000.
  embCloneFlag_share_particle_properties = 0x10,
};

// The clone options the editor uses: own graph sets and own preview camera.
inline constexpr uint32_t emb_editor_clone_flags = embCloneFlag_copy_graph_sets | embCloneFlag_copy_camera;

// Particles a GPU emitter's ring must hold: 0 unless the descriptor is a
// particle emitter with "run_on_gpu"; its own GPU capacity when that is set
// (not 0); else the particle estimate times the parent effect's spawn
// location count (1 when that is 0 or there is no parent effect). Saturates
// at 0xFFFFFFFF.
uint32_t emb_GetEmitterGPUCapacity(const emb_effect_descriptor *descriptor);
