// Emberloom runtime: what renderers read of a stage after an update.
//
// After each output tick a stage holds the sprites of its CPU particles as
// 48-byte emb_sprite_instance records (emberloom/stage.h), the four draw
// layers one after another in instance buffer 0: layer L occupies instances
// [start L, start L + count L), start 0 = 0 and each start the sum of the
// lower layers' counts (counts 10, 0, 5, 3 give starts 0, 10, 10, 15).
//
//   emb_UpdateStage(stage, ms);                      // hand the update off
//   ...                                              // the frame goes on
//   const emb_sprite_instance *sprites = emb_GetInstanceBuffer(stage);  // waits
//   for (uint32_t layer = 0; layer < 4; ++layer)
//     draw(emb_GetLayerInstanceBuffer(stage, layer), emb_GetLayerInstanceCount(stage, layer));
//
// Every call here except emb_GetParticleCount first waits until no update of
// the stage is running, and holds the stage for its length; any host thread
// may call them. The pointers they return stay valid until the host requests
// the next update (from any thread), which may swap or grow the buffers.
//
// Vertex input of the sprite shaders: one binding of stride 48 at the
// instance rate with the attributes of emb_sprite_instance_attributes.
#pragma once

#include <cstdint>

#include "emberloom/stage.h"

// Vertex formats of the instance attributes (the Vulkan format each names).
enum emb_vertex_format : uint32_t {
  embVertexFormat_r32g32b32a32_sfloat = 0,  // VK_FORMAT_R32G32B32A32_SFLOAT
  embVertexFormat_r16g16b16a16_snorm = 1,  // VK_FORMAT_R16G16B16A16_SNORM
  embVertexFormat_r16g16_uint = 2,  // VK_FORMAT_R16G16_UINT
  embVertexFormat_r8g8b8a8_snorm = 3,  // VK_FORMAT_R8G8B8A8_SNORM
  embVertexFormat_r8g8b8a8_unorm = 4,  // VK_FORMAT_R8G8B8A8_UNORM
  embVertexFormat_r32_uint = 5,  // VK_FORMAT_R32_UINT
};

struct emb_vertex_attribute {
  uint32_t location;  // shader input location
  uint32_t offset;  // byte offset in the record
  emb_vertex_format format;
};

inline constexpr uint32_t emb_sprite_instance_stride = 48;

// The eight attributes of one sprite instance, as the sprite output packs
// them:
//   0  position x, y, z and stretch (f32)
//   1  orientation quaternion x, y, z, w (component x 32767)
//   2  width, height (size x 511.984375, unsigned: 65535 stands for 128.0)
//   3  alignment vector x, y, z (component x 127), fourth byte 0
//   4  intensity, colour-ramp position (value x 255.9921875, unsigned)
//   5  curved alpha, alpha sharpness, life fraction (value x 255), fourth byte 0
//   6  image frame (bits 0-14), continuity (bit 15), property index (bits 16-31)
//   7  link to the previous output's instance: index (bits 0-27), its buffer
//      (bit 30), relative (bit 31)
inline constexpr emb_vertex_attribute emb_sprite_instance_attributes[8] = {
    {0, 0, embVertexFormat_r32g32b32a32_sfloat}, {1, 16, embVertexFormat_r16g16b16a16_snorm},
    {2, 24, embVertexFormat_r16g16_uint},        {3, 28, embVertexFormat_r8g8b8a8_snorm},
    {4, 32, embVertexFormat_r16g16_uint},        {5, 36, embVertexFormat_r8g8b8a8_unorm},
    {6, 40, embVertexFormat_r32_uint},           {7, 44, embVertexFormat_r32_uint},
};

// The first sprite of instance buffer 0, the one the last output tick wrote
// (null for a null or invalid stage, or before any buffer exists). Right
// after emb_FreeLibrary removed effects from the stage the instances still
// include them until the next update: the first call then prints a tip
// (once per stage).
emb_sprite_instance *emb_GetInstanceBuffer(emb_stage *stage);

// The first sprite of a draw layer (0 to 3) in instance buffer 0; null for a
// layer past 3. Prints the same tip as emb_GetInstanceBuffer. The pointer
// holds until the next update of the stage is requested (from any host
// thread), which may rewrite the buffer it points into.
emb_sprite_instance *emb_GetLayerInstanceBuffer(emb_stage *stage, uint32_t layer);

// Sprites of a draw layer written by the last tick (0 for a layer past 3).
uint32_t emb_GetLayerInstanceCount(emb_stage *stage, uint32_t layer);

// Sprites written by the last tick over all layers (the editor's "CPU
// Particles"). Does not wait for the update: while one runs it gives the
// count of the tick before.
uint32_t emb_GetParticleCount(emb_stage *stage);

// Where between the previous and the current positions to draw sprites: with
// T the milliseconds the last update request that wrote sprites asked for,
// 1 when T is 0, else clamp(1 - (1 - lerp) x frame_ms / T, 0, 1). lerp is the
// host timer's interpolation factor, frame_ms the frame time. NaN inputs give
// 1 (the current positions).
float emb_GetStageInterpolation(emb_stage *stage, float lerp, float frame_ms);

// Over every stage of the runtime context: the largest ribbon data the stages
// can produce in bytes, to size per-frame staging buffers: ribbon segments x
// 16, ribbon instances x 48, ribbon emitters x 416.
uint64_t emb_GetRibbonSegmentBytes();
uint64_t emb_GetRibbonInstanceBytes();
uint64_t emb_GetRibbonEmitterBytes();

// Whether the last tick of the stage had live ribbons; with null, whether any
// stage of the runtime context had (false without stages).
bool emb_HasActiveRibbons(emb_stage *stage);
