// Emberloom runtime: sprite-data recording.
//
// Sprite data is an effect's animation recorded once and played back without
// simulation (emb_sprite_data, library.h): for every recorded frame the
// 48-byte sprite instances of the four draw layers and the effect's ribbons,
// with per-frame offsets so that any frame can be drawn directly, and with a
// link from each sprite to the same particle's sprite in the previous frame
// (-1 for none) so that playback can blend between frames.
//
// Recording runs the effect on a stage tick by tick twice, seeded alike: a
// counting pass that learns how many sprites and ribbons each frame holds,
// and a capture pass that copies them into buffers sized exactly. The frames
// are then compressed to fewer frames when the settings' playback speed is
// below 1 (0.5 halves the frame count); at 1 the compressed view shares the
// recorded storage.
//
// The recording owns the stage while it runs: updates asked for by other
// threads are dropped and effects added from other threads are refused. The
// stage is cleared afterwards.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

struct emb_stage;

// 64-byte recorded ribbon.
struct emb_sprite_data_ribbon {
  float position[3];  // world space when the ribbon was relative
  float age_fraction;  // age / lifetime
  float width;
  uint32_t first_segment;  // index into the sprite data's segment points, -1 for none
  uint32_t state;  // bit 0 alive, bit 1 relative (cleared once moved to world space)
  uint32_t captured_index;  // the same ribbon in the previous frame, -1 for none
  int16_t orientation[4];  // x, y, z, w x 32767
  float scale;  // the effect's overall scale
  uint32_t color_word;  // image frame in bits 0-12
  uint32_t shade[2];  // intensity and gradient position; curved alpha and alpha sharpness
  uint32_t zero;
  uint32_t number;  // the ribbon's number
};
static_assert(sizeof(emb_sprite_data_ribbon) == 64, "recorded ribbons are 64 bytes");

// Bits of emb_sprite_data_settings::flags.
enum : uint32_t {
  embSpriteData_loop = 0x1,  // "Loop Animation"
  embSpriteData_needs_recording = 0x4,  // the host's mark
  embSpriteData_auto_length = 0x10,  // "Auto Set Frames"
};

// Records the effect's sprite data on the stage with the effect's settings:
// one tick lasts 1000 / updates_per_second ms and the stage's camera sits at
// camera_position (may be null for the origin) while it runs. Without a
// sprite data record the result goes into the library's sprite-data map under
// the effect's path hash. The settings receive the frames recorded, the
// compressed frame count, the animation length and the clamped recording
// frame rate. False, with a message, when the arguments are unusable (no
// effect, no stage, no settings, a rate that is not above 0) or memory ran
// out; a requested frame count of 0 records nothing and leaves the sprite
// data untouched (also false).
bool emb_RecordSpriteData(emb_effect_descriptor *effect, emb_sprite_data_settings *settings,
                          emb_sprite_data *sprite_data, emb_stage *stage, float updates_per_second,
                          const float camera_position[3]);
