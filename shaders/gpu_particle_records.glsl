// The records of the GPU particle shader: the 64-byte push block, the upload
// that the editor copies from the stage's GPU particle frame (128-byte emitter
// records at offset 0, then 64-byte tick and force records, 32-byte location
// records and 112-byte spawn records at their element offsets), the pool
// with its three per-slot sections and the easing records of the lookup data.
#extension GL_EXT_nonuniform_qualifier : require

layout(push_constant) uniform GpuParticlePush {
    uint record;  // the emitter record of this dispatch
    uint state_index;  // pool section 0: 32 bytes per slot
    uint attribute_index;  // pool section 1: 64 bytes per slot
    uint noise_index;  // pool section 2: 16 bytes per slot
    uint instance_index;  // the layer's current instance buffer
    uint lookup_index;  // easing records (48 bytes each)
    uint emitter_index;  // the upload, once per array
    uint tick_index;
    uint spawn_index;
    uint location_index;
    uint attribute_offset;  // section 1, in 64-byte units
    uint noise_offset;  // section 2, in 16-byte units
    uint tick_offset;  // the 64-byte array, in elements
    uint spawn_offset;  // the 112-byte array, in elements
    uint location_offset;  // the 32-byte array, in elements
    uint zero;
} pc;

layout(set = 0, binding = 5) readonly buffer UploadWords { uint words[]; } upload_buffers[];
layout(set = 0, binding = 5) buffer PoolVectors { vec4 v[]; } pool_buffers[];
layout(set = 0, binding = 5) readonly buffer LookupVectors { vec4 v[]; } lookup_buffers[];
layout(set = 0, binding = 5) writeonly buffer InstanceWords { uvec4 v[]; } instance_out[];

// Word offsets inside a 128-byte emitter record.
const uint EMITTER_WORDS = 32u;
const uint E_RING_FIRST = 0u;
const uint E_RING_SLOTS = 1u;
const uint E_FIRST_TICK = 2u;
const uint E_TICK_COUNT = 3u;
const uint E_READ = 4u;
const uint E_SLOTS = 5u;
const uint E_FLAGS = 6u;
const uint E_LOOKUP = 7u;
const uint E_PROPERTY = 8u;
const uint E_FIRST_INSTANCE = 9u;
const uint E_INTENSITY = 13u;
const uint E_STRETCH = 14u;
const uint E_FRAME_RATE = 15u;
const uint E_END_FRAME = 16u;
const uint E_ROTATION = 20u;  // x, y, z, w

// Emitter flags.
const uint EF_ALIGN_DIRECTION = 0x2u;
const uint EF_ALIGN_EMITTER = 0x4u;
const uint EF_RANDOM_COLOR = 0x8u;
const uint EF_LIFETIME_UNIFORM = 0x10u;
const uint EF_BASE_UNIFORM = 0x20u;
const uint EF_HIDDEN = 0x40u;
const uint EF_SPIN_ROLL = 0x80u;
const uint EF_SPIN_3D = 0x100u;
const uint EF_THREE_D = 0x200u;
const uint EF_RELATIVE_ANGLE = 0x400u;
const uint EF_PLAY_ONCE = 0x800u;
const uint EF_REVERSE = 0x1000u;
const uint EF_DRAG_VARIATION = 0x2000u;
const uint EF_ALIGN_RELATIVE = 0x20000u;

// Word offsets inside a 64-byte tick record.
const uint T_READ = 0u;
const uint T_LIVE = 1u;
const uint T_SPAWNED = 2u;
const uint T_FIRST_SPAWN = 3u;
const uint T_MS = 4u;
const uint T_SECONDS = 5u;
const uint T_SCALE = 6u;
const uint T_ADJUSTER = 7u;
const uint T_DRAG_FACTOR = 8u;
const uint T_DRAG_INTEGRAL = 9u;
const uint T_DRAG_FACTOR_DELTA = 10u;
const uint T_DRAG_INTEGRAL_DELTA = 11u;
const uint T_FIRST_FORCE = 12u;
const uint T_FORCES = 13u;
const uint T_GPU_SPAWN = 14u;

// Force kinds and flags of word 0 of a force record.
const uint FORCE_WIND = 0u;
const uint FORCE_ATTRACT = 1u;
const uint FORCE_VORTEX = 2u;
const uint FORCE_SHOCKWAVE = 3u;
const uint FORCE_NOISE = 4u;
const uint FORCE_BEZIER = 0x100u;
const uint FORCE_WOBBLE = 0x400u;
const uint FORCE_PER_LOCATION = 0x800u;
const uint FORCE_TIMED_WIND = 0x1000u;

// Positions of the over-life graphs in an emitter's block of easing records.
const uint G_INTENSITY = 0u;
const uint G_ALPHA_SHARPNESS = 1u;
const uint G_CURVED_ALPHA = 2u;
const uint G_GRADIENT_MAPPER = 3u;
const uint G_VELOCITY = 4u;
const uint G_WIDTH = 5u;
const uint G_HEIGHT = 6u;
const uint G_WEIGHT = 7u;
const uint G_PITCH_SPIN = 8u;
const uint G_YAW_SPIN = 9u;
const uint G_ROLL_SPIN = 10u;
const uint G_STRETCH = 11u;
