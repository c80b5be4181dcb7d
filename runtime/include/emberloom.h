// Emberloom runtime particle library: the one header a game includes.
//
// Host threads and how long returned pointers hold (each header has the
// details for its calls):
// - Stage calls (emberloom/stage.h) may come from any host thread, on one
//   stage at once: each waits for the stage's running update and holds the
//   stage for its length.
// - The pointers the output getters return (emb_GetInstanceBuffer,
//   emb_GetLayerInstanceBuffer and the others of emberloom/stage_output.h,
//   ribbons.h, frame_staging.h, gpu_particles.h) hold until the next update
//   of that stage is requested, from any thread: that update may rewrite,
//   swap or grow the buffers they point into. A host that reads them on one
//   thread while another thread asks for updates orders the two itself
//   (emb_CompleteStageUpdate, read, then the next emb_UpdateStage).
// - A library and everything in it (its descriptors, images and templates)
//   belong to one host thread at a time while they are edited or freed.
//   emb_FreeLibrary must not overlap any other call that is given the library
//   or one of its descriptors on another host thread (adding one of its
//   effects to a stage, editing, saving, querying it), and no call may be
//   given them once it has begun: the host orders the free after every such
//   call has returned. (A free that overlaps such a call can be neither
//   detected nor refused: the call may be reading memory the free releases.)
//   Stages that play the library are handled by the free itself: it removes
//   the library's effects and holds those stages while it runs.
#pragma once

#include "emberloom/memory.h"  // messages, allocator, pools, object tags
#include "emberloom/containers.h"  // emb_vector, emb_buffer, emb_bucket_array, emb_storage_map, hashing
#include "emberloom/strings.h"  // fixed strings, emb_stream, splitting
#include "emberloom/context.h"  // runtime context, worker threads, job queues
#include "emberloom/files.h"  // file and path utilities
#include "emberloom/math.h"  // math, colour conversion, random numbers
#include "emberloom/noise.h"  // four-lane noise, easing curves, orientation packing
#include "emberloom/graphs.h"  // attribute graphs, easing and graph sampling
#include "emberloom/library.h"  // effect libraries and the descriptor tree
#include "emberloom/keyvalue.h"  // key vocabulary, graph names, typed key/value store, settings files
#include "emberloom/graph_sets.h"  // graph sets and default graphs
#include "emberloom/records.h"  // property records and their defaults
#include "emberloom/editing.h"  // library editing operations
#include "emberloom/paths.h"  // emitter paths and library refresh passes
#include "emberloom/lookup.h"  // lookup data, colour ramps, derived state
#include "emberloom/queries.h"  // library queries, accessors and small operations
#include "emberloom/package.h"  // the package container of named entries
#include "emberloom/properties.h"  // descriptor line operations and property query by key
#include "emberloom/images.h"  // images and GPU shapes
#include "emberloom/cloning.h"  // cloning descriptors, copying records, effect timing and estimates
#include "emberloom/library_text.h"  // the library text reader and writer, loading and saving libraries
#include "emberloom/stage.h"  // stages: particle simulation
#include "emberloom/stage_output.h"  // what renderers read of a stage: sprite instances, counts, interpolation
#include "emberloom/library_files.h"  // loading, saving and validating libraries
#include "emberloom/spawn_locations.h"  // user spawn locations: add, move and tweak the places effects spawn at
#include "emberloom/ribbons.h"  // drawing a stage's ribbons: the ribbon batch iterator
#include "emberloom/gpu_particles.h"  // particles that run on the GPU: the GPU particle frame, buffer sizes, pool usage
#include "emberloom/frame_staging.h"  // frame staging buffers: ribbon data and GPU particle frames for upload
#include "emberloom/recording.h"  // sprite-data recording
#include "emberloom/animation.h"  // the animation manager: playing recorded sprite data
