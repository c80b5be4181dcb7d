// Sprite-data playback on the GPU: the fixed device buffers that hold an
// animation manager's shared lists (recorded sprites, emitter properties,
// ribbons and their segment points, the GPU shape records of its images),
// the per-frame staging buffers, the bounding-box buffers, and the four
// compute objects that expand a frame's draw instances into billboard
// instances and ribbon records or measure each frame's bounds.
//
//   CreateSpriteDataPlaybackResources(device, &b);          // at start-up
//   ReserveSpriteDataBuffers(device, &b, manager, nullptr);  // after a recording
//   each frame: cycle the manager, copy its per-frame lists, then
//   DispatchPlaybackCompute(list, b, kPlaybackSpriteCompute,
//                           &push, sizeof push, SpriteDataGroups(total));
//
// What each compute writes (one invocation per output element):
// - sprites: billboard instance i comes from draw instance d, the one whose
//   running sprite offsets enclose i, and is recorded sprite
//   first_sprite(d) + (i - offsets[d - 1]) placed by the instance: position
//   = instance position + scale x recorded position, width, height and
//   stretch times the scale (sizes rounded, at most 65535), the link word
//   none and the continuity bit clear (the recording is already resolved
//   frame by frame); with bit 0 of the manager's flags (animated images)
//   the image frame wraps into the emitter's frame count.
// - ribbons: one 48-byte record per drawn ribbon in the layout the ribbon
//   geometry shader reads (see RibbonDrawRecord).
// - bounds: per draw instance (a recorded frame while measuring) the box of
//   its sprites (position +/- the billboard's reach, see SpriteReach) or of
//   its ribbons' segment points (+/- half their width), encoded so that
//   atomics can merge it; DecodeBoundingBox turns it into floats.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "emberloom.h"
#include "orzo.h"
#include "orzo/frame_graph.h"

namespace emb_editor {

struct Editor;

// The four compute objects, in creation order.
enum PlaybackCompute : uint32_t {
  kPlaybackSpriteCompute = 0,  // "Sprite data compute 3d"
  kPlaybackRibbonCompute = 1,  // "Ribbon data compute 3d"
  kPlaybackSpriteBoundsCompute = 2,  // "Sprite data bb 3d compute"
  kPlaybackRibbonBoundsCompute = 3,  // "Ribbon data bb 3d compute"
  kPlaybackComputeCount = 4,
};
extern const char *const kPlaybackComputeNames[kPlaybackComputeCount];
extern const char *const kPlaybackShaderFiles[kPlaybackComputeCount];
extern const char *const kPlaybackBillboardShaderFiles[2];

// Initial sizes in bytes (growth is by half again, in record units).
inline constexpr uint64_t kPlaybackShapeBytes = 48000;
inline constexpr uint64_t kPlaybackSpriteBytes = 4800000;
inline constexpr uint64_t kPlaybackPropertyBytes = 3200;
inline constexpr uint64_t kPlaybackRibbonBytes = 640000;
inline constexpr uint64_t kPlaybackRibbonEmitterBytes = 6800;
inline constexpr uint64_t kPlaybackSegmentBytes = 160000;
inline constexpr uint64_t kPlaybackGpuRibbonEmitterBytes = 41600;
inline constexpr uint64_t kPlaybackRibbonInstanceBytes = 182400;
inline constexpr uint64_t kPlaybackBoundingBoxBytes = 6400;
inline constexpr uint64_t kPlaybackOffsetStagingBytes = 40;
inline constexpr uint64_t kPlaybackInstanceStagingBytes = 640;
// Bytes of one bounding box (one recorded frame).
inline constexpr uint32_t kBoundingBoxBytes = 32;

// The device buffers of one storage buffer with its binding-5 index.
struct PlaybackBuffer {
  orzo_buffer *buffer = nullptr;
  int32_t index = -1;
};

struct SpriteDataPlaybackBuffers {
  PlaybackBuffer shapes;  // 48-byte GPU shape records of the played-back effect
  PlaybackBuffer sprites;  // 48-byte recorded sprites (a dedicated buffer)
  PlaybackBuffer emitter_properties;  // 32-byte records
  PlaybackBuffer ribbons;  // 64-byte ribbon records
  PlaybackBuffer ribbon_emitters;  // 68-byte ribbon emitter records
  PlaybackBuffer segments;  // 16-byte segment points
  PlaybackBuffer gpu_ribbon_emitters;  // 416-byte GPU ribbon emitter records
  PlaybackBuffer ribbon_instances;  // 48-byte ribbon graph records
  PlaybackBuffer bounding_boxes;  // 32 bytes per recorded frame, of sprites
  PlaybackBuffer ribbon_bounding_boxes;  // and of ribbons
  // Per frame slot, host-visible: running sprite offsets, running ribbon
  // offsets, draw instances.
  orzo_buffer *offset_staging[2] = {};
  orzo_buffer *ribbon_offset_staging[2] = {};
  orzo_buffer *instance_staging[2] = {};
  // The played-back effect's GPU shape records.
  emb_gpu_shapes *shape_table = nullptr;
  // The playback image atlas and its sampled-image index (made by the
  // recording).
  orzo_handle atlas{};
  int32_t atlas_index = -1;
  orzo_handle shaders[kPlaybackComputeCount] = {};
  orzo_handle computes[kPlaybackComputeCount] = {};
  // The playback billboards' vertex and fragment shaders (the pipeline
  // template "compute billboard template" draws with them).
  orzo_handle billboard_shaders[2] = {};
};

// Push blocks (32-bit words).
struct SpriteDataComputePush {
  uint32_t draw_instances, total_sprites, animated;
  uint32_t offsets_index, instances_index, billboards_index;
  uint32_t sprites_index, shapes_index, properties_index;
  uint32_t zero[3];
};
static_assert(sizeof(SpriteDataComputePush) == 48, "the sprite-data block is 48 bytes");
struct RibbonDataComputePush {
  uint32_t draw_instances, total_ribbons;
  uint32_t ribbon_offsets_index, instances_index, ribbons_index, output_index, ribbon_emitters_index, shapes_index;
};
static_assert(sizeof(RibbonDataComputePush) == 32, "the ribbon-data block is 32 bytes");
struct SpriteBoundsPush {
  uint32_t draw_instances, total_sprites, animated;
  uint32_t offsets_index, instances_index, zero;
  uint32_t sprites_index, shapes_index, properties_index, boxes_index;
  uint32_t zero_2[2];
};
static_assert(sizeof(SpriteBoundsPush) == 48, "the sprite bounds block is 48 bytes");
struct RibbonBoundsPush {
  uint32_t total_ribbons, instances_index, ribbons_index, segments_index, ribbon_emitters_index, boxes_index;
  uint32_t ribbon_offsets_index;
};
static_assert(sizeof(RibbonBoundsPush) == 28, "the ribbon bounds block is 28 bytes");

// The 48-byte ribbon record the ribbon compute writes per drawn ribbon:
// the ribbon's world start, half-float age fraction (low) and width (high),
// its orientation (four snorm16), its first segment point and its manager
// ribbon emitter record, the colour word (ramp and image frame), the two
// shade words, and the half-float overall scale (low) and blend (high).
struct RibbonDrawRecord {
  float start[3];
  uint32_t age_width;
  int16_t orientation[4];
  uint32_t first_segment;
  uint32_t emitter;
  uint32_t color_word;
  uint32_t shade[2];
  uint32_t scale_blend;
};
static_assert(sizeof(RibbonDrawRecord) == 48, "ribbon draw records are 48 bytes");

// Groups of the dispatches: 128 invocations per group for the playback
// computes and 256 for the bounds; a count that is a whole multiple still
// gets one more group.
inline uint32_t SpriteDataGroups(uint32_t count) { return count / 128 + 1; }
inline uint32_t BoundsGroups(uint32_t count) { return count / 256 + 1; }

// Bit 0 of the manager's flags: an effect drawn this frame animates its image.
uint32_t AnimatedImagesFlag(const emb_animation_manager *manager);

// The blocks for a manager's last cycle, with the indexes of the per-frame
// buffers ("Buffer Offsets", "Animation Instances", ...) the caller owns.
SpriteDataComputePush MakeSpriteDataPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                         uint32_t offsets_index, uint32_t instances_index, uint32_t billboards_index);
RibbonDataComputePush MakeRibbonDataPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                         uint32_t ribbon_offsets_index, uint32_t instances_index,
                                         uint32_t output_index);
SpriteBoundsPush MakeSpriteBoundsPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                      uint32_t offsets_index, uint32_t instances_index, uint32_t boxes_index);
RibbonBoundsPush MakeRibbonBoundsPush(const SpriteDataPlaybackBuffers &b, const emb_animation_manager *manager,
                                      uint32_t ribbon_offsets_index, uint32_t instances_index, uint32_t boxes_index);

// Binds the compute, pushes the block and dispatches groups x 1 x 1. False
// (nothing recorded) when the compute was not made.
bool DispatchPlaybackCompute(orzo_command_list *list, const SpriteDataPlaybackBuffers &b, PlaybackCompute which,
                             const void *push, uint32_t size, uint32_t groups);

// Start-up: the buffers of the table above with their indexes, the empty
// shape table, the four shaders from the resource package and their
// computes. What cannot be made stays empty; false (with a line on stdout)
// unless everything was made.
bool CreateSpriteDataPlaybackResources(orzo_device *device, SpriteDataPlaybackBuffers *b);
void FreeSpriteDataPlaybackResources(orzo_device *device, SpriteDataPlaybackBuffers *b);

// Builds the shape table from the manager's images, grows the buffers the
// manager's lists need (a list of 0 bytes leaves its buffer alone) and
// uploads them.
void ReserveSpriteDataBuffers(orzo_device *device, SpriteDataPlaybackBuffers *b, emb_animation_manager *manager,
                              emb_shape_data_callback shape_callback);
// Copies the manager's lists and the shape table into the buffers in one
// immediate command buffer (waited for) and takes the storage indexes again.
// A list larger than its buffer is left out (reserve first). False when the
// copies could not be made.
bool UploadSpriteDataBuffers(orzo_device *device, SpriteDataPlaybackBuffers *b, const emb_animation_manager *manager);
// Grow the bounding-box buffers to 32 bytes per frame (by half again); a
// count of 0 changes nothing. Growth of these device-local buffers does not
// keep their bytes.
void ReserveBoundingBoxBuffer(orzo_device *device, SpriteDataPlaybackBuffers *b, uint32_t frames);
void ReserveRibbonBoundingBoxBuffer(orzo_device *device, SpriteDataPlaybackBuffers *b, uint32_t frames);

// Copies the manager's per-frame lists (running sprite and ribbon offsets,
// draw instances) into the staging buffers of a frame slot, growing them
// when needed.
void FillPlaybackStaging(orzo_device *device, SpriteDataPlaybackBuffers *b, const emb_animation_manager *manager,
                         uint32_t slot);

// The editor's forms: its device and playback buffers.
void ReserveSpriteDataBuffers(Editor *editor, emb_animation_manager *manager);
void UploadSpriteDataBuffers(Editor *editor, emb_animation_manager *manager);
void ReserveBoundingBoxBuffer(Editor *editor, uint32_t frames);
void ReserveRibbonBoundingBoxBuffer(Editor *editor, uint32_t frames);

// ---------------------------------------------------------------------------
// Frame-graph passes of playback and measurement

// What the playback pass tasks work on (their task data): the device, the
// buffers, the played-back manager and the manager being measured (null
// when none; the bounds tasks then measure the played-back one).
struct PlaybackPassData {
  orzo_device *device = nullptr;
  SpriteDataPlaybackBuffers *buffers = nullptr;
  emb_animation_manager *playback = nullptr;
  emb_animation_manager *measured = nullptr;
};

// The graph buffers of one cycle, sized every execution from the manager's
// lists (at least 16 bytes each, so that an empty list still binds):
// "Buffer Offsets", "Animation Instances", "Billboard Instances" (48 per
// sprite drawn), "Ribbons" (48 per ribbon drawn), "Ribbon Buffer Offsets".
// Their user data is the pass data.
struct PlaybackResources {
  orzo_resource_node *offsets = nullptr;
  orzo_resource_node *instances = nullptr;
  orzo_resource_node *billboards = nullptr;
  orzo_resource_node *ribbons = nullptr;
  orzo_resource_node *ribbon_offsets = nullptr;
};
PlaybackResources AddPlaybackResources(PlaybackPassData *data);

// Pass tasks (task data: PlaybackPassData). Each records nothing (and marks
// its timers skipped) when a buffer it needs is missing. The validation
// layer counts every written storage index as used by each dispatch, so a
// graph that puts a transfer and one of these dispatches (or two
// dispatches) in one command buffer without a barrier between them is
// reported as a hazard there although the buffers differ.
// Outputs "Buffer Offsets", "Animation Instances" (and "Ribbon Buffer
// Offsets" when the manager holds ribbons): this frame slot's staging
// copied in, as much as both hold.
void TransferAnimationDataCallback(orzo_command_list *list, void *data);
// Inputs the three per-frame lists; outputs "Billboard Instances" and
// "Ribbons" (the ribbon dispatch only with ribbons drawn).
void ComputeSpriteDataCallback(orzo_command_list *list, void *data);
// Outputs "Bounding Boxes" and "Ribbon Bounding Boxes" where present:
// filled with 0, as the bounds computes need them.
void ClearBoundingBoxesCallback(orzo_command_list *list, void *data);
// Inputs "Buffer Offsets", "Animation Instances"; output "Bounding Boxes".
void ComputeBoundingBoxesCallback(orzo_command_list *list, void *data);
// Inputs "Ribbon Buffer Offsets", "Animation Instances"; output "Ribbon
// Bounding Boxes".
void ComputeRibbonBoundingBoxesCallback(orzo_command_list *list, void *data);

// ---------------------------------------------------------------------------
// Bounding boxes

// A box as the bounds computes leave it in a buffer filled with 0 first:
// words 0-2 hold the minimum and 4-6 the maximum, each as an order key; word
// 3 counts the sprites or ribbons merged.
struct EncodedBoundingBox {
  uint32_t min_key[3];
  uint32_t count;
  uint32_t max_key[3];
  uint32_t zero;
};
static_assert(sizeof(EncodedBoundingBox) == kBoundingBoxBytes, "bounding boxes are 32 bytes");

// The order key of a float (keys compare as the floats do): the minimum
// word holds ~key, so both merge with an atomic maximum from 0.
uint32_t BoundsOrderKey(float value);
// The box in floats; false (box zero) when nothing was merged into it.
bool DecodeBoundingBox(const EncodedBoundingBox &box, float min[3], float max[3]);

// How far a billboard's corners reach from its centre in world units (its
// width and height from the 16-bit fields, the image handle of its emitter,
// its stretch when it is aligned to its direction), before the instance's
// scale.
float SpriteReach(const emb_sprite_instance &sprite, const emb_animation_emitter_properties *properties);

}  // namespace emb_editor
