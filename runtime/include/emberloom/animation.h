// Emberloom runtime: the animation manager, which plays recorded sprite data
// back without simulating anything.
//
// A host creates a manager with room for a number of instances, adds the
// sprite data of each effect it wants to play once (the effect's compressed
// frames are copied into the manager's shared buffers with every index made
// global, recording the effect first when it has no sprite data yet), then
// places any number of instances of those effects:
//
//   emb_animation_manager *m = emb_CreateAnimationManager(64, 10000);
//   emb_AddSpriteDataToAnimationManager(m, effect, stage, camera, nullptr);
//   uint32_t a = emb_AddAnimationInstance(m, effect->path_hash, 0);
//   emb_SetAnimationInstancePosition(m, a, position);
//   each frame: advance every instance's time (emb_GetAnimationInstance),
//               emb_CycleAnimationManager(m), upload the per-frame lists.
//
// The cycle picks each instance's frame from its time and writes the
// per-frame lists a GPU pass reads with the shared ones: the draw instances
// ("Animation Instances"), the running sprite offsets ("Buffer Offsets"),
// the running ribbon offsets and the ribbon batch counts.
//
// Frame rule: an instance at time t of an effect with n compressed frames and
// length L shows frame trunc(t / L x n) + 1, or frame 0 once that reaches n;
// so time 0 shows frame 1.
//
// The manager has no lock: one thread at a time calls its operations.
// emb_EndEmberloom frees a manager the host forgot.
#pragma once

#include <cstdint>

#include "emberloom/library.h"

struct emb_stage;
struct emb_animation_manager;

// 64-byte record of one placed instance; the draw instance of a frame is a
// copy of it.
struct emb_animation_instance {
  float position[3];  // set by the host
  float scale;  // 1.0 when added
  uint32_t sprite_count;  // sprites of the current frame
  uint32_t ribbon_count;  // ribbons of the current frame
  uint32_t frame_count;  // compressed frames of the effect
  uint32_t first_sprite;  // global index of the current frame's first sprite
  uint32_t first_ribbon;  // global index of the current frame's first ribbon
  uint32_t effect_index;  // the effect's sprite-data info in the manager
  float time;  // ms, advanced by the host
  float length;  // animation length in ms
  uint32_t zero;
  uint32_t animation_flags;  // the effect's animation flags
  uint32_t host_words[2];  // not written by the manager
};
static_assert(sizeof(emb_animation_instance) == 64, "animation instances are 64 bytes");

// 32-byte property record of one particle emitter of an added effect.
struct emb_animation_emitter_properties {
  float handle[2];  // image handle x, y
  uint32_t color_ramp_index;  // the manager's own ramp: (page << 8) | row
  uint32_t flags;  // emitter flags | particle-properties flags
  uint32_t start_frame_index;  // first GPU shape of the emitter's image
  float animation_frames;  // frame count of the image
  uint32_t extra[2];  // particle-properties bytes 24-31
};
static_assert(sizeof(emb_animation_emitter_properties) == 32, "animation emitter properties are 32 bytes");

// 68-byte record of one ribbon emitter of an added effect.
struct emb_animation_ribbon_emitter {
  uint32_t segment_count;  // "ribbon_segment_count"
  uint32_t drawn_segments;  // segment count x its subdivision factor (1, 2, 4 or 8)
  uint32_t one;  // 1
  uint32_t shader_type;  // "ribbon_shader_type"
  uint32_t color_ramp_index;
  uint32_t zero;
  float frame_count;  // of its image
  uint32_t start_frame_index;  // first GPU shape of its image
  uint32_t flags;  // the emitter's flags
  uint32_t first_graph;  // first 48-byte ribbon graph record
  uint32_t batch;  // its batch record
  uint32_t first_segment;  // first segment point (global), -1 until sprite data is added
  float noise[4];  // frequency, speed, phase range, lock rate
  uint32_t noise_word;  // octaves << 4 | algorithm with "ribbon_noise", else 0
};
static_assert(sizeof(emb_animation_ribbon_emitter) == 68, "animation ribbon emitters are 68 bytes");

// One ribbon batch per distinct segment count.
struct emb_animation_ribbon_batch {
  uint64_t key;  // the segment count
  uint32_t segments;  // s
  uint32_t strip_factor;  // k, 1 when created
  uint32_t total;  // the largest per-frame ribbon count of each added effect, summed
  uint32_t ribbons;  // r drawn this frame
  uint32_t instance_offset;  // of this frame
  uint32_t index_offset;
  uint32_t vertex_offset;
  uint32_t parameters[29];  // the 116-byte block the batch iterator fills
};

// Counts and byte sizes of the manager's lists (emb_GetAnimationManagerMetrics).
struct emb_animation_metrics {
  uint64_t sprite_bytes;  // all added sprites
  uint32_t offset_count;  // running sprite offsets
  uint32_t draw_instance_count;
  uint64_t offsets_bytes;  // offset count x 4
  uint64_t draw_instances_bytes;  // draw instance count x 64
  uint32_t sprites_drawn;  // this frame
  uint64_t reserved_0;
  uint32_t ribbon_offset_count;
  uint32_t ribbon_offsets_bytes;  // ribbon offset count x 4
  uint32_t ribbons_drawn;  // this frame
  uint64_t reserved_1;
};

// Walks the ribbon batches that have ribbons this frame.
struct emb_animation_ribbon_iterator {
  uint64_t zero;
  uint32_t index_offset;
  uint32_t vertex_offset;
  uint32_t index_count;  // (12s - 12) x r x k
  uint32_t vertex_count;  // r x s x (2k + 2)
  uint32_t instance_offset;
  uint32_t zero_2;
  uint32_t segment_points;  // r x s
  uint8_t spare[16];
  uint32_t zero_3;
  uint32_t *parameters;  // the batch's parameter block
  uint32_t next_batch;
};

// Element sizes of the manager's lists.
enum : uint32_t {
  embAnimation_sprite_bytes = 48,
  embAnimation_instance_bytes = 64,
  embAnimation_emitter_bytes = 32,
  embAnimation_ribbon_bytes = 64,
  embAnimation_segment_bytes = 16,
  embAnimation_ribbon_emitter_bytes = 68,
  embAnimation_ribbon_graph_bytes = 48,
  embAnimation_gpu_ribbon_emitter_bytes = 416,
};

// An effect adds at most this many ribbon emitters.
inline constexpr uint32_t emb_max_animation_ribbon_emitters = 64;

// A new manager reserving max_instances instance slots and room for
// sprite_capacity sprites, registered with the runtime context; null when
// memory ran out or no context exists.
emb_animation_manager *emb_CreateAnimationManager(uint32_t max_instances, uint32_t sprite_capacity);
// Frees the manager and everything it holds; anything whose tag is not an
// animation manager's is ignored.
void emb_FreeAnimationManager(emb_animation_manager *manager);
// Empties every list and map (storage is kept) so that another set of
// effects can be added.
void emb_ResetAnimationManager(emb_animation_manager *manager);

// Copies the effect's compressed sprite data into the manager under the
// effect's path hash (replacing an earlier copy). Without sprite data given
// the library's is used; when the library has none either, the effect is
// recorded first on the stage with the manager's update frequency and the
// camera position. False, with a message, when the effect cannot be added
// (not an effect, nothing recorded, more than 64 ribbon emitters, memory).
bool emb_AddSpriteDataToAnimationManager(emb_animation_manager *manager, emb_effect_descriptor *effect,
                                         emb_stage *stage, const float camera_position[3],
                                         emb_sprite_data *sprite_data);
// Places an instance of an added effect starting at a compressed frame and
// returns its slot, or -1 when every reserved slot is taken, the effect has
// no frames in the manager, or the start frame is not below its frame count
// (the last two with a message).
uint32_t emb_AddAnimationInstance(emb_animation_manager *manager, uint64_t effect_path_hash, uint32_t start_frame);
// Moves an instance; -1 and slots beyond the instance count are ignored.
void emb_SetAnimationInstancePosition(emb_animation_manager *manager, uint32_t instance, const float position[3]);
// The instance record of a slot, for the host to advance its time or change
// its scale; null for -1 and slots beyond the instance count.
emb_animation_instance *emb_GetAnimationInstance(emb_animation_manager *manager, uint32_t instance);
// The per-frame build: each instance's frame, the draw instances, the running
// offsets, the ribbon batch counts; then the instance lists flip.
void emb_CycleAnimationManager(emb_animation_manager *manager);

// Adds the images of an emitter or ribbon emitter (of every emitter below an
// effect or folder) to the manager's image map.
void emb_AddEffectShapesToAnimationManager(emb_animation_manager *manager, emb_effect_descriptor *descriptor);
// Builds a GPU shape table from the manager's images. False when the table
// could not be built.
bool emb_BuildAnimationManagerGPUShapes(emb_animation_manager *manager, emb_gpu_shapes *table,
                                        emb_shape_data_callback callback);

bool emb_AnimationManagerHasRibbons(const emb_animation_manager *manager);
void emb_CreateAnimationRibbonIterator(emb_animation_ribbon_iterator *iterator);
// Advances to the next batch with ribbons this frame; false when none is left
// (the next call starts from the first batch again).
bool emb_NextAnimationRibbonBatch(emb_animation_manager *manager, emb_animation_ribbon_iterator *iterator);
// Writes one 416-byte GPU ribbon emitter record per ribbon emitter record
// into a buffer of emb_GetAnimationManagerRibbonEmitterGPUSize bytes.
void emb_CopyAnimationManagerRibbonEmitterProperties(const emb_animation_manager *manager, void *buffer);
// Fills the first three words with 2n + 2, 4n and 12n and the next five
// with zero.
void emb_GetAnimatedRibbonCounts(uint32_t record[8], uint32_t n);

void emb_GetAnimationManagerMetrics(const emb_animation_manager *manager, emb_animation_metrics *record);
// Recomputes the counts and byte sizes of the metrics from the list sizes.
void emb_UpdateAnimationManagerMetrics(emb_animation_manager *manager);

// The ribbon emitter's bucket key words: copies the first two words of its
// ribbon properties (the segment count and the word after it) over the next
// two. Call after editing "ribbon_segment_count" or "ribbon_shader_type".
void emb__update_ribbon_buffer_layout(emb_effect_descriptor *descriptor);

// Accessors: the first element of a list (null when empty), its element
// count or its byte size (count x element size).
// Sprites of every added effect (48 bytes each). (Named apart from the GPU
// shape table's emb_GetGPUShapeBuffer family, which hosts call with null.)
const void *emb_GetAnimationManagerSprites(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerSpriteCount(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerSpriteSize(const emb_animation_manager *manager);
const emb_animation_emitter_properties *emb_GetAnimationManagerProperties(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerPropertyCount(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerPropertySize(const emb_animation_manager *manager);
// Draw instances and running offsets of the last cycle.
const emb_animation_instance *emb_GetAnimationManagerRenderInstances(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerRenderInstancesSize(const emb_animation_manager *manager);
const uint32_t *emb_GetOffsetsBuffer(const emb_animation_manager *manager);
uint32_t emb_GetOffsetsBufferSize(const emb_animation_manager *manager);
const uint32_t *emb_GetRibbonOffsetsBuffer(const emb_animation_manager *manager);
uint32_t emb_GetRibbonOffsetsBufferSize(const emb_animation_manager *manager);
const void *emb_GetAnimationManagerRibbonBuffer(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerRibbonBufferSize(const emb_animation_manager *manager);
const void *emb_GetAnimationManagerRibbonSegments(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerRibbonSegmentsSize(const emb_animation_manager *manager);
const emb_animation_ribbon_emitter *emb_GetAnimationManagerRibbonProperties(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerRibbonPropertiesSize(const emb_animation_manager *manager);
const void *emb_GetAnimationManagerRibbonInstances(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerRibbonInstancesSize(const emb_animation_manager *manager);
uint32_t emb_GetAnimationManagerRibbonEmitterGPUSize(const emb_animation_manager *manager);
// Sprites and ribbons drawn in the last cycle.
uint32_t emb_GetTotalSprites(const emb_animation_manager *manager);
uint32_t emb_GetTotalRibbonSegments(const emb_animation_manager *manager);
