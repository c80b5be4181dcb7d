// The GPU spawn program: particle `index` of a tick whose spawn the stage
// left to the GPU, made from the tick's 320-byte spawn block (five 64-byte
// records at the tick's first spawn data index), the 64-byte location record
// of each location run after it and the tweak records they point at.
//
// Every random choice is a hash of the particle's seed word (the finaliser
// of the block's seed plus the index) and a channel constant, in 32-bit
// integer arithmetic, so each value is the bit-exact one the runtime's
// generated spawn draws for the same block and index. The floating-point
// steps follow the runtime's order of operations; they differ from it only
// where the device's transcendental functions do (sin, cos, cube roots), in
// the scrambled Halton sums (float here, double there) and in acos and
// asin, which are avoided or replaced by accurate forms below.
//
// Needs from the including shader: Particle, upload_buffers, pc.tick_index,
// pc.tick_offset, emitter_float and E_FRAME_RATE.

// Word offsets inside the spawn block.
const uint SP_SEED = 0u;
const uint SP_FLAGS = 1u;
const uint SP_RUNS = 3u;
const uint SP_BASE_DIRECTION = 4u;
const uint SP_CONE_COSINE = 7u;
const uint SP_HANDLE_WORLD = 8u;
const uint SP_SPLATTER = 11u;
const uint SP_NOISE_BLOCK = 12u;
const uint SP_ANGLE_RANGES = 16u;
const uint SP_FRAME_COUNT = 19u;
const uint SP_SIZE = 20u;
const uint SP_TICK_MS = 24u;
const uint SP_INVERSE_TICK_MS = 25u;
const uint SP_OFFSET_SCALE = 26u;
const uint SP_MULTIPLIER = 27u;
const uint SP_BASE_LIFE = 28u;
const uint SP_LIFE_VARIATION = 29u;
const uint SP_WEIGHT = 30u;
const uint SP_BASE_SPIN = 32u;
const uint SP_SPIN_VARIATION = 35u;
const uint SP_VELOCITY = 38u;
const uint SP_NOISE_VALUES = 40u;
const uint SP_START_FRAME = 42u;
const uint SP_ARC = 43u;
const uint SP_PARITY_SEED = 45u;
const uint SP_SHAPE_SIZE = 48u;
const uint SP_TYPE = 51u;
const uint SP_EMITTER_ROTATION = 52u;  // x, y, z, w
const uint SP_EMISSION_ROTATION = 56u;  // x, y, z, w
const uint SP_HANDLE = 60u;
const uint SP_DIRECTION_MODE = 63u;
const uint SP_GRID_START = 64u;
const uint SP_GRID_DIMS = 65u;
const uint SP_STEP_DIRECTION = 68u;
const uint SP_EMISSION_RANGE = 71u;
const uint SP_EMISSION_JITTER = 72u;
const uint SP_ROLL_JITTER = 73u;
const uint SP_STEP_COUNTS = 74u;
const uint SP_STEP_SETTINGS = 75u;
const uint SP_STEP_SEED = 76u;
const uint SPAWN_BLOCK_RECORDS = 5u;

// Block flags.
const uint SPF_RELATIVE = 0x1u;
const uint SPF_RANDOM_COLOR = 0x2u;
const uint SPF_RANDOM_START_FRAME = 0x4u;
const uint SPF_UNIFORM_SIZE = 0x8u;
const uint SPF_ANGLES_3D = 0x10u;
const uint SPF_FIXED_ANGLE_X = 0x20u;
const uint SPF_FIXED_ANGLE_Y = 0x40u;
const uint SPF_FIXED_ANGLE_Z = 0x80u;
const uint SPF_RELATIVE_ANGLE = 0x100u;
const uint SPF_SPREAD_CONE = 0x200u;
const uint SPF_NOISE = 0x400u;
const uint SPF_NOISE_OR_RANDOMNESS = 0x800u;
const uint SPF_FILL_AREA = 0x2000u;
const uint SPF_OPEN_ENDS = 0x4000u;
const uint SPF_UNIFORM = 0x8000u;
const uint SPF_SHAPE = 0x10000u;
const uint SPF_GRID = 0x20000u;
const uint SPF_RANDOM_GRID = 0x40000u;
const uint SPF_REVERSE_GRID = 0x80000u;
const uint SPF_EMISSION_STEPS = 0x100000u;
const uint SPF_ROLL_STEPS = 0x200000u;

// Location record flags and words.
const uint SL_ORIENTED = 0x1u;
const uint SL_LIFE = 0x2u;

// Emission types.
const uint ET_AREA = 1u;
const uint ET_LINE = 2u;
const uint ET_ELLIPSE = 3u;
const uint ET_CYLINDER = 4u;
const uint ET_DISC = 9u;

// Hash channels.
const uint CH_LIFE = 0x51A70001u;
const uint CH_RANDOM_COLOR = 0x51A70002u;
const uint CH_START_FRAME = 0x51A70003u;
const uint CH_WIDTH = 0x51A70004u;
const uint CH_HEIGHT = 0x51A70005u;
const uint CH_WEIGHT = 0x51A70006u;
const uint CH_ROLL_SPIN = 0x51A70007u;
const uint CH_PITCH_SPIN = 0x51A70008u;
const uint CH_YAW_SPIN = 0x51A70009u;
const uint CH_ANGLE_X = 0x51A7000Au;
const uint CH_ANGLE_Y = 0x51A7000Bu;
const uint CH_ANGLE_Z = 0x51A7000Cu;
const uint CH_SPLATTER_HEIGHT = 0x51A7000Du;
const uint CH_SPLATTER_ANGLE = 0x51A7000Eu;
const uint CH_SPLATTER_RADIUS = 0x51A7000Fu;
const uint CH_CONE_HEIGHT = 0x51A70010u;
const uint CH_CONE_ANGLE = 0x51A70011u;
const uint CH_NOISE_X = 0x51A70012u;
const uint CH_FACE = 0x51A70015u;
const uint CH_SHAPE_1 = 0x51A70016u;
const uint CH_SHAPE_2 = 0x51A70017u;
const uint CH_SHAPE_3 = 0x51A70018u;
const uint CH_HALTON_2 = 0x51A70019u;
const uint CH_HALTON_3 = 0x51A7001Au;
const uint CH_HALTON_5 = 0x51A7001Bu;
const uint CH_EMISSION_JITTER = 0x51A7001Cu;
const uint CH_ROLL_JITTER = 0x51A7001Du;

const float SPAWN_TWO_PI = 6.28318530718;
const float SPAWN_HALF_PI = 1.57079632679;
const float SPAWN_FULL_TURN_RANGE = 6.2821856;
const float SPAWN_GOLDEN_ANGLE = 2.3999631;
const float SPAWN_TURNS_PER_RADIAN = 0.15915494;
const float SPAWN_FLT_MIN = 1.175494351e-38;
const float SPAWN_BELOW_ONE = 0.99999994039;  // the largest float below 1

// ---------------------------------------------------------------------------
// The records

uint g_spawn_block;  // the block's first record in the 64-byte array

uint block_word(uint record, uint w) {
    return upload_buffers[pc.tick_index].words[(pc.tick_offset + g_spawn_block + record) * 16u + w];
}
uint sw(uint w) { return block_word(0u, w); }
float sf(uint w) { return uintBitsToFloat(sw(w)); }
vec3 sv3(uint w) { return vec3(sf(w), sf(w + 1u), sf(w + 2u)); }
// Stored rotations are x, y, z, w; used here as (w, x, y, z).
vec4 sq(uint w) { return vec4(sf(w + 3u), sf(w), sf(w + 1u), sf(w + 2u)); }

// ---------------------------------------------------------------------------
// Hashes and small math, as the runtime computes them

uint spawn_hash(uint h) {
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// The channel's value of seed word e, in [0, 1).
float hashed_value(uint e, uint channel) {
    uint k = (e >> 15) ^ 0xA34Eu ^ e;
    uint c = (k ^ channel) * 0x85EBCA6Bu;
    c ^= c >> 13;
    c *= 0xC2B2AE35u;
    return float((c >> 8) ^ (c >> 24)) * 5.9604644775390625e-8;
}
float signed_hashed_value(uint e, uint channel) { return 2.0 * hashed_value(e, channel) - 1.0; }

// The velocity's own value of seed word e, in [-1, 1).
float velocity_value(uint e) {
    uint c = ((e >> 15) ^ 0x4A8Bu ^ e ^ 0x2545F491u) * 0x85EBCA6Bu;
    c ^= c >> 13;
    c *= 0xC2B2AE35u;
    return float(int(c ^ (c >> 16))) * 4.656612873077392578125e-10;
}

bool finite(float v) { return !isnan(v) && !isinf(v); }

float spawn_cbrt(float v) { return v > 0.0 ? pow(v, 1.0 / 3.0) : (v < 0.0 ? -pow(-v, 1.0 / 3.0) : 0.0); }

// atan2 to single precision (the device's own is a rough approximation).
float spawn_atan(float x) {
    float a = abs(x), base = 0.0;
    if (a > 2.414213562373095) {
        base = SPAWN_HALF_PI;
        a = -1.0 / a;
    } else if (a > 0.4142135623730950) {
        base = SPAWN_HALF_PI * 0.5;
        a = (a - 1.0) / (a + 1.0);
    }
    float z = a * a;
    float r = base + ((((8.05374449538e-2 * z - 1.38776856032e-1) * z + 1.99777106478e-1) * z - 3.33329491539e-1) * z * a + a);
    return x < 0.0 ? -r : r;
}
float spawn_atan2(float y, float x) {
    if (x == 0.0) return y > 0.0 ? SPAWN_HALF_PI : (y < 0.0 ? -SPAWN_HALF_PI : 0.0);
    float r = spawn_atan(y / x);
    if (x < 0.0) r += y < 0.0 ? -2.0 * SPAWN_HALF_PI : 2.0 * SPAWN_HALF_PI;
    return r;
}
float spawn_asin(float x) { return spawn_atan2(x, sqrt((1.0 - x) * (1.0 + x))); }

vec3 spawn_normalised(vec3 v) {
    precise float len = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0.0)) return v;
    precise vec3 r = vec3(v.x / len, v.y / len, v.z / len);
    return r;
}

vec3 spawn_cross(vec3 a, vec3 b) {
    precise vec3 r = vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    return r;
}

// v turned by q = (w, x, y, z).
vec3 spawn_rotate(vec4 q, vec3 v) {
    precise float tx = q.x * v.x + q.w * v.y - q.z * v.z;
    precise float ty = q.x * v.y + q.y * v.z - q.w * v.x;
    precise float tz = q.x * v.z + q.z * v.x - q.y * v.y;
    precise vec3 r = vec3(v.x + 2.0 * (q.w * ty - q.z * tz), v.y + 2.0 * (q.y * tz - q.w * tx),
                          v.z + 2.0 * (q.z * tx - q.y * ty));
    return r;
}

// a x b with both as (w, x, y, z).
vec4 spawn_multiply(vec4 a, vec4 b) {
    precise vec4 r = vec4(a.x * b.x - a.y * b.y - a.z * b.z - a.w * b.w, a.x * b.y + a.y * b.x + a.z * b.w - a.w * b.z,
                          a.x * b.z - a.y * b.w + a.z * b.x + a.w * b.y, a.x * b.w + a.y * b.z - a.z * b.y + a.w * b.x);
    return r;
}

// Euler angles (about x, y, z) of q = (w, x, y, z).
vec3 spawn_euler(vec4 q) {
    float sin_x = clamp(2.0 * (q.x * q.y - q.z * q.w), -1.0, 1.0);
    return vec3(spawn_asin(sin_x), spawn_atan2(2.0 * (q.z * q.x + q.w * q.y), 1.0 - 2.0 * (q.z * q.z + q.y * q.y)),
                spawn_atan2(2.0 * (q.w * q.x + q.z * q.y), 1.0 - 2.0 * (q.w * q.w + q.y * q.y)));
}

// A packed rotation (x bits 0-15, y 16-31, z 32-47, w 48-63) as (w, x, y, z).
vec4 unpack_rotation(uvec2 packed) {
    precise vec4 r = vec4(float(bitfieldExtract(int(packed.y), 16, 16)), float(bitfieldExtract(int(packed.x), 0, 16)),
                float(bitfieldExtract(int(packed.x), 16, 16)), float(bitfieldExtract(int(packed.y), 0, 16))) /
                     32767.0;
    return r;
}

vec3 fast_normalise(vec3 v) {
    precise float l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(l2 > 0.0)) return v;
    float y = uintBitsToFloat(0x5F3759DFu - (floatBitsToUint(l2) >> 1));
    precise float f = y * (1.5 - 0.5 * l2 * y * y);
    precise vec3 r = vec3(v.x * f, v.y * f, v.z * f);
    return r;
}

uint pack_direction_field(float v) {
    if (isnan(v)) v = 0.0;
    v = clamp(v, -1.0, 1.0);
    precise float s = v * 511.0 + 511.0;
    return uint(s) & 0x3FFu;
}
uint pack_direction(vec3 d) {
    return pack_direction_field(d.x) << 20 | pack_direction_field(d.y) << 10 | pack_direction_field(d.z);
}
vec3 unpack_direction_exact(uint packed) {
    uvec3 v = uvec3(packed >> 20, packed >> 10, packed) & 0x3FFu;
    precise vec3 r = vec3(v) / 511.0 - 1.0;
    return r;
}

uint pack_turns(float radians) {
    precise float v = radians * SPAWN_TURNS_PER_RADIAN * 511.0 + 511.0;
    if (!(v > 0.0)) return 0u;
    return v >= 1023.0 ? 1023u : uint(v);
}

// A unit direction at cosine c from the unit axis, at angle phi about it.
vec3 random_cone_direction(vec3 axis, float c, float phi) {
    float s = sqrt(1.0 - c * c);
    precise vec3 w = vec3(s * cos(phi), s * sin(phi), c);
    precise float m = axis.x * axis.x + axis.y * axis.y;
    if (m < SPAWN_FLT_MIN) return vec3(w.x, w.y, axis.z < 0.0 ? -c : c);
    precise float inverse_length = 1.0 / sqrt(m);
    precise vec3 k = vec3(-axis.y * inverse_length, axis.x * inverse_length, 0.0);
    // cos and sin of acos(z), without the device's rough acos.
    float z = clamp(axis.z, -1.0, 1.0);
    precise float cos_a = z;
    precise float sin_a = sqrt((1.0 - z) * (1.0 + z));
    precise vec3 kw = vec3(k.y * w.z - k.z * w.y, k.z * w.x - k.x * w.z, k.x * w.y - k.y * w.x);
    precise float kd = (k.x * w.x + k.y * w.y + k.z * w.z) * (1.0 - cos_a);
    precise vec3 r = w * cos_a + kw * sin_a + k * kd;
    return r;
}

// v turned about the unit axis k by angle (Rodrigues).
vec3 turn_about(vec3 v, vec3 k, float angle) {
    float c = cos(angle), s = sin(angle);
    vec3 kv = spawn_cross(k, v);
    precise float d = k.x * v.x + k.y * v.y + k.z * v.z;
    precise vec3 r = vec3(v.x * c + kv.x * s + k.x * d * (1.0 - c), v.y * c + kv.y * s + k.y * d * (1.0 - c),
                          v.z * c + kv.z * s + k.z * d * (1.0 - c));
    return r;
}

vec3 perpendicular(vec3 d) {
    vec3 reference = abs(d.z) > 0.999 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, 1.0);
    return spawn_normalised(spawn_cross(reference, d));
}

// A hashed permutation of 0 .. n-1 (p the permutation's seed).
uint permute_index(uint i, uint n, uint p) {
    if (n <= 1u) return 0u;
    if (i >= n) i %= n;
    uint w = n - 1u;
    w |= w >> 1;
    w |= w >> 2;
    w |= w >> 4;
    w |= w >> 8;
    w |= w >> 16;
    do {
        i ^= p;
        i *= 0xE170893Du;
        i ^= p >> 16;
        i ^= (i & w) >> 4;
        i ^= p >> 8;
        i *= 0x0929EB3Fu;
        i ^= p >> 23;
        i ^= (i & w) >> 1;
        i *= 1u | p >> 27;
        i *= 0x6935FA69u;
        i ^= (i & w) >> 11;
        i *= 0x74DCB303u;
        i ^= (i & w) >> 2;
        i *= 0x9E501CC3u;
        i ^= (i & w) >> 2;
        i *= 0xC860A3DFu;
        i &= w;
        i ^= i >> 5;
    } while (i >= n);
    // (i + p) mod n without the 33rd bit.
    uint carry;
    uint sum = uaddCarry(i, p, carry);
    if (carry == 0u) return sum % n;
    // 2^32 + sum = (2^32 mod n) + sum mod n
    uint wrap = (0xFFFFFFFFu % n + 1u) % n;
    return uint((uint(sum % n) + wrap) % n);
}

// The scrambled Halton value: the radical inverse of index plus a hashed
// shift, wrapped into [0, 1). Summed in float (the runtime sums in double),
// so it can be a few units in the last place off.
float scrambled_halton(uint index, uint base, uint seed, uint dimension) {
    float radical = 0.0;
    float inverse_base = 1.0 / float(base);
    float weight = inverse_base;
    while (index != 0u) {
        radical += float(index % base) * weight;
        index /= base;
        weight *= inverse_base;
    }
    float sum = radical + float(spawn_hash(seed ^ dimension) >> 8) * 5.9604644775390625e-8;
    if (sum >= 1.0) sum -= 1.0;
    return sum < 1.0 ? sum : SPAWN_BELOW_ONE;
}

// ---------------------------------------------------------------------------
// Grids

uint grid_dim(uvec3 dims, uint a) { return max(dims[a], 1u); }
uint saturated_product(uint a, uint b) {
    uint hi, lo;
    umulExtended(a, b, hi, lo);
    return hi != 0u ? 0xFFFFFFFFu : lo;
}
uint ring_of(uint a, uint b) { return b == 1u ? a : 2u * a + 2u * b - 4u; }

uint grid_point_count(uint type, uint flags, uvec3 dims) {
    uint a = grid_dim(dims, 0u), b = grid_dim(dims, 1u), c = grid_dim(dims, 2u);
    if (type == ET_LINE) return b;
    if (type == ET_CYLINDER) return saturated_product(a, b);
    if (type != ET_AREA) return a;
    if ((flags & SPF_FILL_AREA) != 0u) return saturated_product(saturated_product(a, b), c);
    uint e = ring_of(a, b);
    if ((flags & SPF_OPEN_ENDS) != 0u) return saturated_product(c, e);
    if (c == 1u) return saturated_product(a, b);
    uint caps = saturated_product(2u * a, b), sides = saturated_product(e, c - 2u);
    uint carry;
    uint sum = uaddCarry(caps, sides, carry);
    return carry != 0u ? 0xFFFFFFFFu : sum;
}

uvec2 grid_perimeter_cell(uint k, uint a, uint b) {
    if (b <= 1u || k < a) return uvec2(k, 0u);
    if (k + 4u < a + 2u * b) return uvec2(((k - a) & 1u) != 0u ? a - 1u : 0u, (k - a) / 2u + 1u);
    return uvec2(k + 4u - a - 2u * b, b - 1u);
}

uvec3 grid_point_coordinates(uint type, uint flags, uvec3 dims, uint index) {
    uint a = grid_dim(dims, 0u), b = grid_dim(dims, 1u), c = grid_dim(dims, 2u);
    uint count = grid_point_count(type, flags, dims);
    uint i = count != 0u ? index % count : 0u;
    if (type == ET_LINE) return uvec3(0u, i, 0u);
    if (type == ET_CYLINDER) return uvec3(i % a, i / a, 0u);
    if (type != ET_AREA) return uvec3(i, 0u, 0u);
    uint layer = saturated_product(a, b);
    if ((flags & SPF_FILL_AREA) != 0u) return uvec3(i % a, (i / a) % b, i / layer);
    uint e = ring_of(a, b);
    if ((flags & SPF_OPEN_ENDS) != 0u) return uvec3(grid_perimeter_cell(i % e, a, b), i / e);
    if (c == 1u || i < layer) return uvec3(i % a, i / a, 0u);
    i -= layer;
    uint sides = saturated_product(e, c - 2u);
    if (i < sides) return uvec3(grid_perimeter_cell(i % e, a, b), i / e + 1u);
    i -= sides;
    return uvec3(i % a, i / a, c - 1u);
}

uint cell_of(float v, uint count) { return min(uint(v * float(count)), count - 1u); }

// The face of an area surface: its axis and side.
const uint FACE_AXES[6] = uint[6](0u, 0u, 1u, 1u, 2u, 2u);
const float FACE_SIGNS[6] = float[6](-1.0, 1.0, -1.0, 1.0, 1.0, -1.0);

float grid_spacing(float size, uint n) { return size / float(n > 1u ? n - 1u : 1u); }

vec3 grid_point(uint flags, uint e, uint index, out vec3 normal) {
    normal = vec3(0.0);
    uvec3 dims = uvec3(max(sw(SP_GRID_DIMS), 1u), max(sw(SP_GRID_DIMS + 1u), 1u), max(sw(SP_GRID_DIMS + 2u), 1u));
    uint type = sw(SP_TYPE);
    uint area_flags = flags & (SPF_FILL_AREA | SPF_OPEN_ENDS);
    bool area_surface = type == ET_AREA && (flags & SPF_FILL_AREA) == 0u;
    uvec3 cell;
    if ((flags & SPF_RANDOM_GRID) != 0u) {
        cell = uvec3(cell_of(hashed_value(e, CH_SHAPE_1), dims.x), cell_of(hashed_value(e, CH_SHAPE_2), dims.y),
                     cell_of(hashed_value(e, CH_SHAPE_3), dims.z));
        if (area_surface) {
            uint f = cell_of(hashed_value(e, CH_FACE), (flags & SPF_OPEN_ENDS) != 0u ? 4u : 6u);
            uint axis = FACE_AXES[f];
            cell[axis] = FACE_SIGNS[f] > 0.0 ? dims[axis] - 1u : 0u;
            normal[axis] = FACE_SIGNS[f];
        }
    } else {
        uint count = grid_point_count(type, area_flags, dims);
        uint k = index % count;
        uint start = sw(SP_GRID_START);
        uint offset = (flags & SPF_REVERSE_GRID) != 0u ? count - k - 1u : k;
        // (start + offset) mod count, with start below the count.
        uint carry;
        uint g = uaddCarry(start, offset, carry);
        if (carry != 0u || g >= count) g -= count;
        cell = grid_point_coordinates(type, area_flags, dims, g);
        if (area_surface) {
            for (uint a = 0u; a < 3u; ++a) normal[a] = cell[a] == 0u ? -1.0 : (cell[a] == dims[a] - 1u ? 1.0 : 0.0);
        }
    }
    vec3 size = sv3(SP_SHAPE_SIZE);
    float w = size.x, h = size.y, d = size.z;
    if (type == ET_AREA)
        return vec3(float(cell.x) * grid_spacing(w, dims.x) - w * 0.5, float(cell.y) * grid_spacing(h, dims.y) - h * 0.5,
                    float(cell.z) * grid_spacing(d, dims.z) - d * 0.5);
    if (type == ET_LINE) return vec3(0.0, float(cell.y) * grid_spacing(h, dims.y), 0.0);
    float a = float(cell.x) * sf(SP_ARC) / float(dims.x) + sf(SP_ARC + 1u);
    if (type == ET_CYLINDER) return vec3(cos(a) * w * 0.5, float(cell.y) * grid_spacing(h, dims.y), -sin(a) * d * 0.5);
    return vec3(cos(a) * w * 0.5, 0.0, -sin(a) * d * 0.5);
}

// ---------------------------------------------------------------------------
// Shapes and directions

vec3 shape_point(uint flags, uint e, uint index, out vec3 normal) {
    if ((flags & SPF_GRID) != 0u) return grid_point(flags, e, index, normal);
    normal = vec3(0.0);
    bool fill = (flags & SPF_FILL_AREA) != 0u;
    bool uniform_spread = (flags & SPF_UNIFORM) != 0u;
    vec3 size = sv3(SP_SHAPE_SIZE);
    float w = size.x, h = size.y, d = size.z;
    float r1 = hashed_value(e, CH_SHAPE_1), r2 = hashed_value(e, CH_SHAPE_2), r3 = hashed_value(e, CH_SHAPE_3);
    uint seed = sw(SP_SEED);
    uint halton_index = index + seed + 1u;
    uint type = sw(SP_TYPE);
    if (type == ET_AREA) {
        vec3 p = vec3(r1 * w - w * 0.5, r2 * h - h * 0.5, r3 * d - d * 0.5);
        if (!fill) {
            uint f = cell_of(hashed_value(e, CH_FACE), (flags & SPF_OPEN_ENDS) != 0u ? 4u : 6u);
            vec3 half_size = vec3(w * 0.5, h * 0.5, d * 0.5);
            p[FACE_AXES[f]] = FACE_SIGNS[f] * half_size[FACE_AXES[f]];
            normal[FACE_AXES[f]] = FACE_SIGNS[f];
        }
        return p;
    }
    if (type == ET_LINE) return vec3(0.0, r1 * h, 0.0);
    if (type == ET_ELLIPSE) {
        if (uniform_spread) {
            r1 = scrambled_halton(halton_index, 2u, seed, CH_HALTON_2);
            r2 = scrambled_halton(halton_index, 3u, seed, CH_HALTON_3);
            r3 = scrambled_halton(halton_index, 5u, seed, CH_HALTON_5);
        }
        float u = r1 * SPAWN_TWO_PI;
        float lo = sf(SP_ARC), hi = sf(SP_ARC + 1u);
        float c = lo + (hi - lo) * r2;
        float f = fill ? spawn_cbrt(r3) : 1.0;
        float s = sqrt(max(0.0, 1.0 - c * c));
        return vec3(cos(u) * w * 0.5 * f * s, h * 0.5 * f * c, sin(u) * d * 0.5 * f * s);
    }
    if (type == ET_CYLINDER) {
        if (!fill) {
            float a = r1 * sf(SP_ARC) + sf(SP_ARC + 1u);
            return vec3(cos(a) * w * 0.5, r2 * h, -sin(a) * d * 0.5);
        }
        float radius = sqrt(r1), a = r2 * SPAWN_TWO_PI;
        return vec3(cos(a) * w * 0.5 * radius, r3 * h, sin(a) * d * 0.5 * radius);
    }
    if (type == ET_DISC) {
        if (uniform_spread) {
            r1 = scrambled_halton(halton_index, 2u, seed, CH_HALTON_2);
            r2 = scrambled_halton(halton_index, 3u, seed, CH_HALTON_5);
        }
        float a = r1 * sf(SP_ARC) + sf(SP_ARC + 1u);
        float radius = fill ? sqrt(r2) : 1.0;
        return vec3(cos(a) * w * 0.5 * radius, 0.0, -sin(a) * d * 0.5 * radius);
    }
    return vec3(0.0);
}

float gradient_term(float p, float half_size) { return half_size != 0.0 ? 2.0 * p / (half_size * half_size) : 0.0; }

// The start direction of a point on the shape, turned by the emission.
vec3 emission_direction(vec3 position, vec3 normal, uint index, bool face_normal) {
    vec3 size = sv3(SP_SHAPE_SIZE);
    if (position.x == 0.0 && position.y == 0.0 && position.z == 0.0) position = size;
    vec3 out_direction = vec3(0.0, 1.0, 0.0);
    vec3 half_size = vec3(size.x * 0.5, size.y * 0.5, size.z * 0.5);
    uint mode = sw(SP_DIRECTION_MODE);
    uint type = sw(SP_TYPE);
    if (mode == 0u) {
        out_direction = spawn_normalised(-position);
    } else if (mode == 1u) {
        out_direction = spawn_normalised(position);
    } else if (mode == 2u) {
        bool outwards = ((index + sw(SP_PARITY_SEED)) & 1u) != 0u;
        out_direction = spawn_normalised(outwards ? position : -position);
    } else if (mode == 4u) {
        if (type == ET_ELLIPSE)
            out_direction = spawn_normalised(vec3(gradient_term(position.x, half_size.x), gradient_term(position.y, half_size.y),
                                                  gradient_term(position.z, half_size.z)));
        else if (type == ET_CYLINDER)
            out_direction =
                spawn_normalised(vec3(gradient_term(position.x, half_size.x), 0.0, gradient_term(position.z, half_size.z)));
        else if (type == ET_AREA && face_normal)
            out_direction = normal;
    }
    if (out_direction.x == 0.0 && out_direction.y == 0.0 && out_direction.z == 0.0) out_direction = vec3(0.0, 1.0, 0.0);
    return spawn_rotate(sq(SP_EMISSION_ROTATION), out_direction);
}

// Where steps that do not restart every tick count from. The runtime counts
// them from the emitter's running spawn total, which the spawn block does
// not carry: here each tick's walk starts at its first particle.
uint step_running_total() { return 0u; }

// Step k of a step walk over n steps.
uint step_index(uint i, uint n, uint distribution, uint seed) {
    if (n < 2u) return 0u;
    if (distribution == 2u) {
        uint period = 2u * n - 2u;
        uint k = i % period;
        return k >= n ? period - k : k;
    }
    if (distribution == 3u) return permute_index(i % n, n, (i / n) * 0x9E3779B9u ^ seed);
    return i % n;
}

vec3 emission_step_direction(uint e, uint index, vec3 direction) {
    uint n = sw(SP_STEP_COUNTS) & 0xFFFFu;
    if (n < 2u) return direction;
    uint settings = sw(SP_STEP_SETTINGS);
    bool restart = ((settings >> 4) & 1u) != 0u;
    bool ring = ((settings >> 5) & 1u) != 0u;
    bool spiral = ((settings >> 6) & 1u) != 0u;
    uint i = index + (restart ? 0u : step_running_total());
    uint k = step_index(i, n, settings & 3u, sw(SP_STEP_SEED));
    vec3 base = spawn_normalised(direction);
    float range = sf(SP_EMISSION_RANGE);
    float jitter = sf(SP_EMISSION_JITTER);
    if (spiral) {
        float cap = 1.0 - cos(range * 0.5);
        float height = 1.0 - (float(k) + 0.5) * cap / float(n);
        vec3 out_direction = random_cone_direction(base, height, float(k) * SPAWN_GOLDEN_ANGLE);
        if (jitter > 0.0) {
            float half_angle = sqrt(SPAWN_TWO_PI * cap / float(n)) * jitter * 0.5;
            float c = 1.0 - (1.0 - cos(half_angle)) * hashed_value(e, CH_CONE_HEIGHT);
            out_direction = random_cone_direction(out_direction, c, hashed_value(e, CH_CONE_ANGLE) * SPAWN_TWO_PI);
        }
        return out_direction;
    }
    float cone = range;
    if (ring) range = SPAWN_TWO_PI;
    float start, step;
    if (range >= SPAWN_FULL_TURN_RANGE) {
        step = range / float(n);
        start = 0.0;
    } else {
        start = -range * 0.5;
        step = range / float(n - 1u);
    }
    float angle = float(k) * step + start;
    float s = step * jitter * 0.5;
    if (s > 0.0) angle += (2.0 * hashed_value(e, CH_EMISSION_JITTER) - 1.0) * s;
    if (ring) return random_cone_direction(base, cos(cone * 0.5), angle);
    return turn_about(base, perpendicular(base), angle);
}

float roll_step_angle(uint e, uint index) {
    uint n = sw(SP_STEP_COUNTS) >> 16;
    float range = sf(SP_ANGLE_RANGES + 2u);
    if (n < 2u) return range * 0.5;
    uint settings = sw(SP_STEP_SETTINGS);
    bool restart = ((settings >> 8) & 1u) != 0u;
    uint i = index + (restart ? 0u : step_running_total());
    uint k = step_index(i, n, (settings >> 2) & 3u, sw(SP_STEP_SEED));
    float step = range >= SPAWN_FULL_TURN_RANGE ? range / float(n) : range / float(n - 1u);
    float angle = float(k) * step;
    float s = step * sf(SP_ROLL_JITTER) * 0.5;
    if (s > 0.0) angle += (2.0 * hashed_value(e, CH_ROLL_JITTER) - 1.0) * s;
    return angle;
}

// ---------------------------------------------------------------------------
// The particle

// Particle `index` of the `count` a tick spawns from the block at `block`.
Particle gpu_spawned_particle(uint block, uint index, uint count) {
    g_spawn_block = block;
    uint flags = sw(SP_FLAGS);
    bool relative = (flags & SPF_RELATIVE) != 0u;
    uint e = spawn_hash(sw(SP_SEED) + index);
    Particle p;
    p.state = 0.0;
    p.uid = e;

    // The location run of the index: the last run that starts at or before
    // it (the runs' first indexes ascend), when the index is inside it.
    uint runs = sw(SP_RUNS);
    uint lo = 0u, hi = runs;
    while (lo < hi) {
        uint mid = (lo + hi) / 2u;
        if (block_word(SPAWN_BLOCK_RECORDS + mid, 1u) <= index)
            lo = mid + 1u;
        else
            hi = mid;
    }
    uint run = SPAWN_BLOCK_RECORDS + (lo > 0u ? lo - 1u : 0u);
    bool located = lo > 0u && index - block_word(run, 1u) < block_word(run, 2u);
    uint location_flags = located ? block_word(run, 7u) : 0u;
    uint tweak = located ? block_word(run, 3u) : 0xFFFFFFFFu;
    bool tweaked = tweak != 0xFFFFFFFFu;
    // Tweak words: width, height, velocity, 1 / life, spin, intensity,
    // splatter, weight, noise offset, shape scale.
    float tweak_value[12];
    for (uint w = 0u; w < 12u; ++w) tweak_value[w] = tweaked ? uintBitsToFloat(block_word(tweak, w)) : 1.0;

    // 1. Age within the tick and life.
    uint first = located ? block_word(run, 1u) : 0u;
    uint run_count = located ? block_word(run, 2u) : count;
    float tick = sf(SP_TICK_MS);
    p.age = float(index >= first ? index - first : 0u) * tick / float(run_count != 0u ? run_count : 1u);
    float life = sf(SP_BASE_LIFE) + hashed_value(e, CH_LIFE) * sf(SP_LIFE_VARIATION);
    float inverse = 1.0 / (life > 1.0 ? life : 1.0);
    if (tweaked && (location_flags & SL_LIFE) != 0u) {
        inverse *= tweak_value[3];
        if (tick > 0.0 && inverse > sf(SP_INVERSE_TICK_MS)) inverse = sf(SP_INVERSE_TICK_MS);
    }
    p.inverse_life = inverse;

    // 2. Where the location was at the particle's time (world-space
    // emitters; relative ones keep local positions).
    vec3 at = vec3(0.0);
    if (located && !relative) {
        float c = tick > 0.0 ? 1.0 - p.age / tick : 1.0;
        vec3 now = uintBitsToFloat(uvec3(block_word(run, 4u), block_word(run, 5u), block_word(run, 6u)));
        vec3 before = uintBitsToFloat(uvec3(block_word(run, 8u), block_word(run, 9u), block_word(run, 10u)));
        precise vec3 blended = vec3(c * now.x + (1.0 - c) * before.x, c * now.y + (1.0 - c) * before.y,
                                    c * now.z + (1.0 - c) * before.z);
        at = blended;
    }
    vec3 shape_scale = vec3(tweak_value[9], tweak_value[10], tweak_value[11]);
    bool oriented = located && (location_flags & SL_ORIENTED) != 0u;
    vec4 location_rotation =
        oriented ? unpack_rotation(uvec2(block_word(run, 12u), block_word(run, 13u))) : vec4(1.0, 0.0, 0.0, 0.0);

    // 3. Splatter: a point in the ball of radius splatter.
    vec3 splatter = vec3(0.0);
    float splatter_radius = sf(SP_SPLATTER);
    if (splatter_radius != 0.0 && finite(splatter_radius)) {
        float radius = spawn_cbrt(hashed_value(e, CH_SPLATTER_RADIUS)) * splatter_radius;
        float z = 1.0 - 2.0 * hashed_value(e, CH_SPLATTER_HEIGHT);
        float a = hashed_value(e, CH_SPLATTER_ANGLE) * SPAWN_TWO_PI;
        float r = sqrt(max(0.0, 1.0 - z * z));
        splatter = vec3(radius * r * cos(a) * shape_scale.x, radius * r * sin(a) * shape_scale.y,
                        radius * z * shape_scale.z);
    }

    // 4. Shape, position and start direction.
    precise vec3 position;
    vec3 direction;
    float scale = sf(SP_OFFSET_SCALE);
    if ((flags & SPF_SHAPE) != 0u) {
        vec3 normal;
        vec3 point = shape_point(flags, e, index, normal) * shape_scale;
        precise vec3 local = point + splatter + sv3(SP_HANDLE);
        bool face = sw(SP_TYPE) == ET_AREA && (flags & SPF_FILL_AREA) == 0u;
        direction = emission_direction(local, normal, index, face);
        if (relative) {
            position = local;
        } else {
            vec4 turn = sq(SP_EMITTER_ROTATION);
            if (oriented) turn = spawn_multiply(location_rotation, turn);
            position = spawn_rotate(turn, local) * scale + at;
        }
    } else {
        vec3 h = relative ? sv3(SP_HANDLE) : sv3(SP_HANDLE_WORLD);
        float s = relative ? 1.0 : scale;
        position = at + h + splatter * s;
        direction = sv3(SP_BASE_DIRECTION);
    }
    p.position = position;

    // 5. Emission steps, or a spread inside the cone.
    if ((flags & SPF_EMISSION_STEPS) != 0u) {
        direction = emission_step_direction(e, index, sv3(SP_STEP_DIRECTION));
    } else if ((flags & SPF_SPREAD_CONE) != 0u) {
        float c = 1.0 - (1.0 - sf(SP_CONE_COSINE)) * hashed_value(e, CH_CONE_HEIGHT);
        direction = random_cone_direction(direction, c, hashed_value(e, CH_CONE_ANGLE) * SPAWN_TWO_PI);
    }

    // 6. Unit direction, turned with the location.
    direction = fast_normalise(direction);
    if (oriented) direction = spawn_rotate(location_rotation, direction);
    p.direction = pack_direction(direction);

    // 7. Velocity along the packed direction; the velocity tweak goes into
    // the velocity scale.
    float speed = 0.0;
    float base_speed = sf(SP_VELOCITY), speed_variation = sf(SP_VELOCITY + 1u);
    if (base_speed != 0.0 || speed_variation != 0.0) speed = base_speed + velocity_value(e) * speed_variation;
    p.velocity = unpack_direction_exact(p.direction) * speed;
    p.velocity_scale = sf(SP_MULTIPLIER) * (tweaked ? tweak_value[2] : 1.0);

    // 8. Weight and size.
    float weight = sf(SP_WEIGHT), weight_variation = sf(SP_WEIGHT + 1u);
    if (weight == 0.0)
        p.weight = 0.0;
    else if (weight_variation > 0.0)
        p.weight = weight + signed_hashed_value(e, CH_WEIGHT) * weight_variation;
    else
        p.weight = weight;
    float wv = hashed_value(e, CH_WIDTH);
    float hv = (flags & SPF_UNIFORM_SIZE) != 0u ? wv : hashed_value(e, CH_HEIGHT);
    p.size = vec2(sf(SP_SIZE) + wv * sf(SP_SIZE + 2u), sf(SP_SIZE + 1u) + hv * sf(SP_SIZE + 3u));

    // 9. Spins and angles.
    bool three_d = (flags & SPF_ANGLES_3D) != 0u;
    p.spin = vec3(sf(SP_BASE_SPIN) + signed_hashed_value(e, CH_ROLL_SPIN) * sf(SP_SPIN_VARIATION), 0.0, 0.0);
    if (three_d) {
        p.spin.y = sf(SP_BASE_SPIN + 1u) + signed_hashed_value(e, CH_PITCH_SPIN) * sf(SP_SPIN_VARIATION + 1u);
        p.spin.z = sf(SP_BASE_SPIN + 2u) + signed_hashed_value(e, CH_YAW_SPIN) * sf(SP_SPIN_VARIATION + 2u);
    }
    bool relative_angle = (flags & SPF_RELATIVE_ANGLE) != 0u && oriented;
    vec3 ranges = sv3(SP_ANGLE_RANGES);
    if (three_d) {
        vec3 a = vec3((flags & SPF_FIXED_ANGLE_X) != 0u ? ranges.x : hashed_value(e, CH_ANGLE_X) * ranges.x,
                      (flags & SPF_FIXED_ANGLE_Y) != 0u ? ranges.y : hashed_value(e, CH_ANGLE_Y) * ranges.y,
                      (flags & SPF_FIXED_ANGLE_Z) != 0u ? ranges.z : hashed_value(e, CH_ANGLE_Z) * ranges.z);
        if (relative_angle) a += spawn_euler(location_rotation);
        p.roll = pack_turns(a.x) << 20 | pack_turns(a.y) << 10 | pack_turns(a.z);
    } else {
        float roll;
        if ((flags & SPF_ROLL_STEPS) != 0u)
            roll = roll_step_angle(e, index);
        else
            roll = (flags & SPF_FIXED_ANGLE_Z) != 0u ? ranges.z : hashed_value(e, CH_ANGLE_Z) * ranges.z;
        if (relative_angle) roll += uintBitsToFloat(block_word(run, 11u));
        p.roll = floatBitsToUint(roll);
    }

    // 10. Noise offsets and the location's tweaks.
    p.noise = vec4(0.0);
    if ((flags & SPF_NOISE) != 0u) {
        float offset = tweaked ? tweak_value[8] : 0.0;
        for (uint c = 0u; c < 3u; ++c)
            p.noise[c] = hashed_value(e, CH_NOISE_X + c) * sf(SP_NOISE_VALUES) + sf(SP_NOISE_VALUES + 1u) +
                         sf(SP_NOISE_BLOCK + c) + offset;
    }
    if ((flags & SPF_NOISE_OR_RANDOMNESS) != 0u) p.noise.w = sf(SP_NOISE_BLOCK + 3u);
    p.intensity = tweaked ? tweak_value[5] : 1.0;
    if (tweaked) {
        p.size *= vec2(tweak_value[0], tweak_value[1]);
        p.weight *= tweak_value[7];
        p.spin *= tweak_value[4];
    }
    p.random = (flags & SPF_RANDOM_COLOR) != 0u ? hashed_value(e, CH_RANDOM_COLOR) : 0.0;
    p.location_link = located ? block_word(run, 0u) : 0u;
    p.tweak = located ? block_word(run, 14u) : 0u;

    // 11. Image frame at birth.
    float start = (flags & SPF_RANDOM_START_FRAME) != 0u ? hashed_value(e, CH_START_FRAME) * sf(SP_FRAME_COUNT)
                                                          : sf(SP_START_FRAME);
    p.birth_frame = start - p.age * (emitter_float(E_FRAME_RATE) * 0.001);
    return p;
}
