// Internal view of the frame staging buffers: the used ranges of one ribbon
// bucket that an append copies.
#pragma once

#include <cstdint>

#include "emberloom/frame_staging.h"
#include "stage/stage_internal.h"

// The part of a bucket's data of the last tick that goes into the staging
// buffers: ribbon slots first_ribbon .. first_ribbon + ribbons - 1 and
// segment points first_segment .. first_segment + segments - 1, plus the
// vertices and indices its draw uses. Ranges are clipped to what the bucket
// holds.
struct emb_bucket_staging_range {
  uint32_t first_ribbon;
  uint32_t ribbons;
  uint32_t first_segment;
  uint32_t segments;
  uint32_t vertices;
  uint32_t indices;
};

// True when the bucket has live ribbons in the last tick's data (the buckets
// an append copies and a ribbon iterator draws), with the range filled.
bool emb__bucket_staging_range(const emb_ribbon_bucket *bucket, emb_bucket_staging_range *range);
