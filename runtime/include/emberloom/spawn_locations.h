// Emberloom runtime: user spawn locations.
//
// An effect saved with "Spawn at User Locations" spawns its particles at
// places the game adds, moves and tweaks: one effect instance can serve a
// whole fleet of smoke trails. A location handle is
// (effect handle << 32) | (generation << 20) | index; -1 is no location. A
// handle goes stale when its location is retired (its index is reused with a
// new generation) or the stage is cleared; calls with a stale handle do
// nothing.
//
// These calls write only the location's host-side record; the next
// emb_UpdateStage brings the running view of the locations up to date before
// its ticks start. Any host thread may call them: like every stage call they
// hold the stage for their length, so they wait for a running update (and for
// a clear or an add of another thread, which replace the stores and move the
// handles on). From inside the stage's own update they act at once.
#pragma once

#include <cstdint>

#include "emberloom/stage.h"

// Bits of the flags argument of emb_AddSpawnLocation.
enum : uint64_t {
  embSpawnLocation_untimed = 0x1,  // lives until removed instead of for the effect's lifetime
  embSpawnLocation_no_ageing = 0x2,  // does not age (and so neither counts down nor spawns)
  embSpawnLocation_end_effect = 0x4,  // the effect ends once it has no location left
};

// Adds a location at the position to a running effect and returns its handle,
// or -1: for an invalid or stale effect handle, when memory ran out, and for
// an effect that was not saved with Spawn at User Locations (the first such
// call on a stage prints a tip). A timed location (the default when the
// effect has a finite lifetime) lives as long as the effect would.
uint64_t emb_AddSpawnLocation(emb_stage *stage, uint32_t effect, const float position[3], uint64_t flags);

// Moves a location; its particles interpolate from the old position.
void emb_UpdateSpawnLocation(emb_stage *stage, uint64_t location, const float position[3]);

// Tweaks of one location's new particles (multipliers default to 1, the noise
// offset to 0). Width, height and depth scale the emission shape.
void emb_SetSpawnLocationParticleWidth(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationParticleHeight(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationVelocity(emb_stage *stage, uint64_t location, float value);
// Life multiplier; raising it above 1 also lengthens a timed location's life
// by the extra particle lifetimes.
void emb_SetSpawnLocationLife(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationSpin(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationIntensity(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationSplatter(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationWeight(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationNoiseOffset(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationWidth(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationHeight(emb_stage *stage, uint64_t location, float value);
void emb_SetSpawnLocationDepth(emb_stage *stage, uint64_t location, float value);

// ---------------------------------------------------------------------------
// Effect controls
//
// These wait until no update of the stage is running and hold the stage for
// their length (from inside the stage's own update they act at once), then
// take effect from the next update. Any host thread may call them. Invalid
// and stale effect handles are ignored.

// Places the effect: the position is its offset in the world.
void emb_SetEffectPositionVec3(emb_stage *stage, uint32_t effect, const float position[3]);

// The stage camera: the direction it looks along and its position, from
// which effect distances and sprite depths are measured. Either may be null
// to keep the stored one.
void emb_SetStageCamera(emb_stage *stage, const float front[3], const float position[3]);

// True once the effect has finished (all its particles died after its
// emitters stopped), and for an invalid or stale handle (a finished effect's
// slot is retired by the next update, so its handle goes stale).
bool emb_IsEffectFinished(emb_stage *stage, uint32_t effect);

// While disabled, no emitter of the stage spawns new particles; particles
// already alive live on.
void emb_DisableStageSpawning(emb_stage *stage, bool disable);
