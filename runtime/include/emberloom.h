// Emberloom runtime particle library: the one header a game includes.
#pragma once

#include "emberloom/memory.h"      // messages, allocator, pools, object tags
#include "emberloom/containers.h"  // emb_vector, emb_buffer, emb_bucket_array, emb_storage_map, hashing
#include "emberloom/strings.h"     // fixed strings, emb_stream, splitting
