// The forces of the GPU particle shader and the placement of particles kept
// at their spawn locations. Included by emb_gpu_particles.comp after its
// particle record, its emitter and tick accessors and its over-life graphs.
//
// A tick's force records (64 bytes each, in the tick array after the tick
// records) are evaluated per particle in the runtime's order: the summed and
// the per-location Wind, the Vortex, Attract and Shockwave records decided
// for the whole emitter, those decided per spawn location (measured in the
// location's space and summed apart), then the Noise record. Word 0 holds the
// kind in its low byte, the record flags, and in bits 16 to 23 the easing
// type of the profile curve in words 12 to 15.
//
// Spawn locations come as 32-byte records of the upload (position, handle,
// packed rotation, age, flags) from the emitter's first location on; a
// particle's location link (generation << 20 | index) names its record.

// Emitter record words and flags of this file.
const uint E_FIRST_LOCATION = 18u;
const uint E_LOCATION_COUNT = 19u;
const uint E_SPAWN_OFFSET = 24u;  // x, y, z
const uint E_NOISE_BIAS = 27u;  // the two terms of the noise speed bias
const uint E_SPAWN_DELAY = 30u;
const uint E_LOOP_LENGTH = 31u;
const uint EF_RELATIVE_LOCATIONS = 0x4000u;  // particles are kept relative to their spawn location
const uint EF_RELATIVE_ROTATIONS = 0x10000u;  // with 0x4000: the locations turn
const uint EF_NOISE = 0x40000u;  // the Noise algorithm - 1 in bits 19 to 21
const uint EF_NOISE_SPEED_BIAS = 0x400000u;
const uint EF_LOCATION_FORCES = 0x800000u;
const uint EF_ABSOLUTE_ROTATIONS = 0x1000000u;  // with 0x800000 and absolute particles: the locations turn

// Force record flag of a Noise record with a falloff curve.
const uint FORCE_NOISE_PROFILE = 0x200u;

// Tick record word: ms from the end of the tick to the end of the last one.
const uint T_MS_TO_LAST = 15u;

// Positions of the noise graphs in an emitter's block of easing records.
const uint G_TURBULENCE = 12u;
const uint G_NOISE_RESOLUTION = 15u;
const uint G_MOTION_RANDOMNESS = 16u;

const float FORCE_PI = 3.14159265;

// ---------------------------------------------------------------------------
// Hashing (the runtime's 32-bit finaliser and lattice hash)

uint force_hash(uint h) {
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// The hash of (h XOR salt) as a value in [-1, 1).
float hashed_unit(uint h, uint salt) { return float(int(force_hash(h ^ salt))) * 4.65661287e-10; }

uint lattice_hash(ivec3 c) {
    uvec3 u = uvec3(c);
    return force_hash((u.x * 1619u + u.y * 31337u) ^ (u.z * 6971u));
}

// ---------------------------------------------------------------------------
// Rotations by (w, x, y, z) quaternions, as the runtime's kernels turn

vec3 turn(vec4 q, vec3 v) {
    vec3 u = q.yzw;
    vec3 t = q.x * v - cross(u, v);
    return v - 2.0 * cross(u, t);
}

vec3 turn_back(vec4 q, vec3 v) { return turn(vec4(q.x, -q.yzw), v); }

// A packed rotation (four signed 16-bit values x, y, z, w) as (w, x, y, z).
vec4 unpack_rotation(uint low, uint high) {
    vec4 xyzw = vec4(ivec4(int(low << 16) >> 16, int(low) >> 16, int(high << 16) >> 16, int(high) >> 16)) *
                (1.0 / 32767.0);
    return xyzw.wxyz;
}

// ---------------------------------------------------------------------------
// Spawn locations

struct Location {
    bool live;
    vec3 position;
    vec4 rotation;  // w, x, y, z
    float age;  // ms, at the end of the last pending tick
};

uint location_word(uint record, uint w) { return upload_buffers[pc.location_index].words[record * 8u + w]; }

// The live location that `link` names, or a dead one.
Location particle_location(uint link) {
    Location l = Location(false, vec3(0.0), vec4(1.0, 0.0, 0.0, 0.0), 0.0);
    uint index = link & 0xFFFFFu;
    if (index >= emitter_word(E_LOCATION_COUNT)) return l;
    uint record = pc.location_offset + emitter_word(E_FIRST_LOCATION) + index;
    if (record * 8u + 8u > uint(upload_buffers[pc.location_index].words.length())) return l;
    if (location_word(record, 3u) != link) return l;
    l.live = true;
    l.position = uintBitsToFloat(uvec3(location_word(record, 0u), location_word(record, 1u), location_word(record, 2u)));
    l.rotation = unpack_rotation(location_word(record, 4u), location_word(record, 5u));
    l.age = uintBitsToFloat(location_word(record, 6u));
    return l;
}

bool relative_to_locations() { return (emitter_word(E_FLAGS) & EF_RELATIVE_LOCATIONS) != 0u; }

bool relative_rotations() { return (emitter_word(E_FLAGS) & EF_RELATIVE_ROTATIONS) != 0u; }

// Where a particle kept relative to its spawn location is in the world: its
// position turned by the emitter, times the effect's scale, plus the spawn
// offset, turned by the location and placed at it.
vec3 placed_at_location(vec3 p, Location l, vec4 emitter_q, float scale) {
    vec3 offset = uintBitsToFloat(
        uvec3(emitter_word(E_SPAWN_OFFSET), emitter_word(E_SPAWN_OFFSET + 1u), emitter_word(E_SPAWN_OFFSET + 2u)));
    vec3 w = turn(emitter_q, p) * scale + offset;
    if (relative_rotations()) w = turn(l.rotation, w);
    return w + l.position;
}

// The emitter's rotation (stored x, y, z, w) as (w, x, y, z).
vec4 emitter_quaternion() {
    const uint r = 20u;
    return uintBitsToFloat(uvec4(emitter_word(r + 3u), emitter_word(r), emitter_word(r + 1u), emitter_word(r + 2u)));
}

// The sprite of particle p: where it is drawn (at its location when it is
// kept relative to one) and whether it shows (its location still lives).
vec3 instance_position(Particle p, float scale) {
    if (!relative_to_locations()) return p.position;
    return placed_at_location(p.position, particle_location(p.location_link), emitter_quaternion(), scale);
}

bool location_shown(Particle p) { return !relative_to_locations() || particle_location(p.location_link).live; }

// The rotation of p's location when its sprite turns with it, else identity.
vec4 location_rotation(Particle p) {
    if (!relative_to_locations() || !relative_rotations()) return vec4(1.0, 0.0, 0.0, 0.0);
    return particle_location(p.location_link).rotation;
}

// ---------------------------------------------------------------------------
// The force records

vec4 force_vec(uint record, uint w) {
    uint base = (pc.tick_offset + record) * 16u + w;
    return uintBitsToFloat(uvec4(upload_buffers[pc.tick_index].words[base], upload_buffers[pc.tick_index].words[base + 1u],
                                 upload_buffers[pc.tick_index].words[base + 2u],
                                 upload_buffers[pc.tick_index].words[base + 3u]));
}

// The profile at q, eased by the curve's easing type; 0 outside [0, 1).
float profile(uint kind, vec4 curve, float q) {
    if (!(q >= 0.0 && q < 1.0)) return 0.0;
    float e = ease((kind >> 16) & 0xFFu, q);
    return (kind & FORCE_BEZIER) != 0u ? bezier(curve, e) : curve.x + (curve.w - curve.x) * e;
}

vec3 attract(vec4 w0, vec4 w4, vec4 curve, vec3 p) {
    vec3 d = p - w4.xyz;
    float dist = sqrt(dot(d, d));
    return d * (profile(floatBitsToUint(w0.x), curve, dist * w0.z) * w0.y);
}

vec3 shockwave(vec4 w0, vec4 w4, vec4 curve, float ring, vec3 p) {
    vec3 d = p - w4.xyz;
    float dist = sqrt(max(dot(d, d), 1e-12));
    float q = (ring - dist) * w0.z;
    return d * (profile(floatBitsToUint(w0.x), curve, q) * w0.y / dist);
}

// (c, s) to the power n by repeated squaring.
vec2 complex_power(vec2 b, uint n) {
    vec2 r = vec2(1.0, 0.0);
    while (n != 0u) {
        if ((n & 1u) != 0u) r = vec2(r.x * b.x - r.y * b.y, r.x * b.y + r.y * b.x);
        n >>= 1u;
        if (n != 0u) b = vec2(b.x * b.x - b.y * b.y, 2.0 * b.x * b.y);
    }
    return r;
}

// The wobble of a per-location Vortex at location age b (ms): the three
// octaves' cosine and sine terms from their start phases, amplitudes and
// rates, by the polynomials of the runtime's waves.
void location_wobble(vec4 m4, vec4 m8, vec4 m12, float b, out vec3 cosines, out vec3 sines) {
    vec3 start = vec3(m4.w, m8.w, m12.w);
    for (int j = 0; j < 3; ++j) {
        float a = m12[j] * b + start[j] + 0.5;
        a = (a - floor(a) - 0.5) * FORCE_PI;
        float q = a * a;
        float s = a * (((-0.00018363 * q + 0.00830629) * q - 0.16664824) * q + 0.9999966);
        float c = ((-1.2712094e-3 * q + 4.1487746e-2) * q - 0.49991244) * q + 0.9999933;
        cosines[j] = m8[j] * (1.0 - 2.0 * s * s);
        sines[j] = m8[j] * 2.0 * s * c;
    }
}

// The Vortex of `record` at p; its motion record follows it when it wobbles
// (for a per-location record the wobble runs on location age b).
vec3 vortex(uint record, vec4 w0, vec4 w4, vec4 w8, vec4 curve, float b, vec3 p) {
    uint kind = floatBitsToUint(w0.x);
    vec3 axis = w8.xyz;
    vec3 d = p - w4.xyz;
    d -= dot(d, axis) * axis;
    float dist = sqrt(max(dot(d, d), 1e-12));
    vec3 u = d / dist;
    float m = profile(kind, curve, dist * w0.z) * w0.y;
    if ((kind & FORCE_WOBBLE) != 0u) {
        vec4 m0 = force_vec(record + 1u, 0u), m4 = force_vec(record + 1u, 4u);
        vec4 m8 = force_vec(record + 1u, 8u), m12 = force_vec(record + 1u, 12u);
        vec3 cosines = m8.xyz, sines = m12.xyz;
        if ((kind & FORCE_PER_LOCATION) != 0u) location_wobble(m4, m8, m12, b, cosines, sines);
        vec2 angle = vec2(dot(u, m0.xyz), dot(u, m4.xyz));
        uint n = floatBitsToUint(m0.w);
        vec2 cs = complex_power(angle, n != 0u ? n : 1u);
        float factor = 1.0;
        for (int j = 0; j < 3; ++j) {
            factor += cosines[j] * cs.x + sines[j] * cs.y;
            cs = vec2(cs.x * angle.x - cs.y * angle.y, cs.x * angle.y + cs.y * angle.x);
        }
        m *= factor;
    }
    return (cross(axis, u) + w4.w * u + w8.w * axis) * m;
}

// ---------------------------------------------------------------------------
// Noise

// 3D simplex noise on the runtime's lattice hash: the four corners of the
// simplex that holds p, their offsets and hashes.
struct SimplexCell {
    vec3 d[4];
    uint h[4];
};

SimplexCell simplex_cell(vec3 p) {
    float s = (p.x + p.y + p.z) * 0.33333334;
    vec3 f = floor(p + s);
    float t = (f.x + f.y + f.z) * 0.16666667;
    vec3 d0 = p - (f - t);
    bool x_ge_y = d0.x >= d0.y, x_ge_z = d0.x >= d0.z, y_ge_z = d0.y >= d0.z, y_gt_x = d0.y > d0.x;
    bool i1 = x_ge_y && x_ge_z, j1 = y_gt_x && y_ge_z;
    bool k1 = !(i1 || j1);
    bool i2 = x_ge_y || x_ge_z, j2 = y_ge_z || y_gt_x;
    bool k2 = !(y_ge_z && x_ge_z);
    vec3 s1 = vec3(i1 ? 1.0 : 0.0, j1 ? 1.0 : 0.0, k1 ? 1.0 : 0.0);
    vec3 s2 = vec3(i2 ? 1.0 : 0.0, j2 ? 1.0 : 0.0, k2 ? 1.0 : 0.0);
    SimplexCell c;
    c.d[0] = d0;
    c.d[1] = d0 - s1 + 0.16666667;
    c.d[2] = d0 - s2 + 0.33333334;
    c.d[3] = d0 - 0.5;
    ivec3 i = ivec3(f);
    c.h[0] = lattice_hash(i);
    c.h[1] = lattice_hash(i + ivec3(s1));
    c.h[2] = lattice_hash(i + ivec3(s2));
    c.h[3] = lattice_hash(i + 1);
    return c;
}

// The corner gradient on the low four hash bits: its vector, and its dot
// product with the corner offset d in w.
vec4 corner_gradient(uint h, vec3 d) {
    bool u_is_x = (h & 8u) == 0u;
    bool v_is_y = (h & 12u) == 0u;
    bool v_is_x = (h & 13u) == 12u;
    bool v_is_z = !(v_is_y || v_is_x);
    float su = (h & 1u) != 0u ? -1.0 : 1.0;
    float sv = (h & 2u) != 0u ? -1.0 : 1.0;
    float u = (u_is_x ? d.x : d.y) * su;
    float v = (v_is_y ? d.y : (v_is_x ? d.x : d.z)) * sv;
    vec3 g = vec3((u_is_x ? su : 0.0) + (v_is_x ? sv : 0.0), (u_is_x ? 0.0 : su) + (v_is_y ? sv : 0.0),
                  v_is_z ? sv : 0.0);
    return vec4(g, u + v);
}

float corner_falloff(vec3 d) { return max(0.5 - dot(d, d), 0.0); }

float simplex_noise(vec3 p) {
    SimplexCell c = simplex_cell(p);
    float sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        float f = corner_falloff(c.d[k]);
        float f2 = f * f;
        sum += f2 * f2 * corner_gradient(c.h[k], c.d[k]).w;
    }
    return sum * 32.0;
}

// The analytic gradient of the simplex noise at p (without its factor 32).
vec3 simplex_gradient(vec3 p) {
    SimplexCell c = simplex_cell(p);
    vec3 g = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        vec4 gd = corner_gradient(c.h[k], c.d[k]);
        float f = corner_falloff(c.d[k]);
        float f2 = f * f;
        g += f2 * f2 * gd.xyz + (f2 * f * gd.w * -8.0) * c.d[k];
    }
    return g;
}

vec3 lattice_values(uint h) { return vec3(uvec3(h >> 20, h >> 10, h) & 1023u) * 1.9569471e-3 - 1.0; }

vec3 smooth_weights(vec3 f) { return (3.0 - 2.0 * f) * (f * f); }

// Three channels of value noise: hashed lattice values blended along x, then
// y, then z.
vec3 value_noise(vec3 p) {
    vec3 f = floor(p);
    vec3 w = smooth_weights(p - f);
    ivec3 i = ivec3(f);
    vec3 along_y[2];
    for (int c = 0; c < 2; ++c) {
        vec3 along_x[2];
        for (int b = 0; b < 2; ++b) {
            vec3 v0 = lattice_values(lattice_hash(i + ivec3(0, b, c)));
            vec3 v1 = lattice_values(lattice_hash(i + ivec3(1, b, c)));
            along_x[b] = v0 + (v1 - v0) * w.x;
        }
        along_y[c] = along_x[0] + (along_x[1] - along_x[0]) * w.y;
    }
    return along_y[0] + (along_y[1] - along_y[0]) * w.z;
}

// The noise speed bias: the part of f along the particle's velocity v kept
// or stressed by the emitter's two bias terms.
vec3 speed_bias(vec3 v, vec3 f) {
    if ((emitter_word(E_FLAGS) & EF_NOISE_SPEED_BIAS) == 0u) return f;
    vec2 bias = uintBitsToFloat(uvec2(emitter_word(E_NOISE_BIAS), emitter_word(E_NOISE_BIAS + 1u)));
    vec3 u = v * (1.0 / sqrt(max(dot(v, v), 1e-8)));
    float u2 = dot(u, u);
    return (1.0 + bias.x * u2) * f + (bias.y * u2 * dot(u, f)) * u;
}

// v scaled to length `scale`, biased by speed.
vec3 noise_direction(vec3 v, float scale, vec3 velocity) {
    return speed_bias(velocity, v * (scale / sqrt(max(dot(v, v), 1e-12))));
}

// The Noise record's force on p (`weight`: its falloff and location gates).
vec3 noise_force(vec4 w0, Particle p, float x, float scale, float weight) {
    uint algorithm = ((emitter_word(E_FLAGS) >> 19) & 7u) + 1u;
    float amount = w0.y;
    if (algorithm == 1u) {
        // White noise: two hashed directions per particle, blended over its age.
        float m = graph_value(G_MOTION_RANDOMNESS, x, 0.0);
        float start = hashed_unit(p.uid, 0x27D4EB2Fu) * 0.5 + 0.5;
        float t = start * 256.0 + 1.33333333e-5 * p.noise.w * p.age;
        uint i = uint(int(t));
        float e = t - float(int(t));
        float s = (3.0 - 2.0 * e) * (e * e);
        uint a = force_hash(p.uid ^ i), b = force_hash(p.uid ^ (i + 1u));
        vec3 v = vec3(hashed_unit(a, 0x1B56C4F9u), hashed_unit(a, 0xB5297A4Du), hashed_unit(a, 0x68E31DA4u)) * (1.0 - s) +
                 vec3(hashed_unit(b, 0x1B56C4F9u), hashed_unit(b, 0xB5297A4Du), hashed_unit(b, 0x68E31DA4u)) * s;
        return noise_direction(v, m * amount * weight, p.velocity);
    }
    // The coherent noises sample the field at the particle's position over
    // its resolution, shifted by its own offset.
    float turbulence = graph_value(G_TURBULENCE, x, 0.0);
    float res = p.noise.w * graph_value(G_NOISE_RESOLUTION, x, 0.0) * scale;
    if (res == 0.0) return vec3(0.0);  // the field would sit at infinity
    vec3 q = p.position / res + scale * p.noise.xyz;
    float strength = turbulence * amount * weight;
    if (algorithm == 2u) {
        float shift = 100.0 + x;
        vec3 v = vec3(simplex_noise(q), simplex_noise(vec3(q.x, q.y + shift, q.z)), simplex_noise(vec3(q.x, q.y, q.z + shift)));
        return noise_direction(v, strength, p.velocity);
    }
    if (algorithm == 3u) {
        // Curl of three simplex gradient fields.
        vec3 g0 = simplex_gradient(q);
        vec3 g1 = simplex_gradient(q + (100.0 + x));
        vec3 g2 = simplex_gradient(q + (200.0 + x));
        float s = strength * 30.857;
        return speed_bias(p.velocity, s * vec3(g2.y - g1.z, g0.z - g2.x, g1.x - g0.y));
    }
    if (algorithm == 4u) return noise_direction(value_noise(q), strength, p.velocity);
    return vec3(0.0);
}

// ---------------------------------------------------------------------------
// One tick's forces on a particle

// The site of a particle for the per-location records: its position in its
// location's space (absolute particles; relative ones stay in their own),
// whether the location lives, its rotation and its age for delays.
struct ForceSite {
    vec3 local;
    bool live;
    bool turned;  // per-location sums turn back by the location's rotation
    vec4 rotation;
    float age;  // ms: location age less the spawn delay, wrapped by the loop length
};

ForceSite force_site(uint tick, Particle p) {
    ForceSite s = ForceSite(p.position, false, false, vec4(1.0, 0.0, 0.0, 0.0), 0.0);
    uint flags = emitter_word(E_FLAGS);
    if ((flags & (EF_RELATIVE_LOCATIONS | EF_LOCATION_FORCES)) == 0u) return s;
    Location l = particle_location(p.location_link);
    s.live = l.live;
    s.rotation = l.rotation;
    // The location's age at this tick: the record holds it after the last.
    float age = l.live ? l.age - tick_float(tick, T_MS_TO_LAST) : 0.0;
    float b = max(age - emitter_float(E_SPAWN_DELAY), 0.0);
    float loop_length = emitter_float(E_LOOP_LENGTH);
    if (loop_length > 0.0) b -= floor(b * (1.0 / loop_length)) * loop_length;
    s.age = b;
    if ((flags & EF_RELATIVE_LOCATIONS) == 0u) {
        s.turned = (flags & EF_ABSOLUTE_ROTATIONS) != 0u;
        vec3 d = p.position - l.position;
        s.local = s.turned ? turn_back(l.rotation, d) : d;
    }
    return s;
}

vec3 tick_forces(uint tick, Particle p) {
    vec3 f = vec3(0.0);
    vec3 located = vec3(0.0);  // the per-location radial records, in location space
    ForceSite site = force_site(tick, p);
    float x = p.age * p.inverse_life;
    uint first = tick_word(tick, T_FIRST_FORCE);
    uint count = tick_word(tick, T_FORCES);
    for (uint i = 0u; i < count; ++i) {
        uint record = first + i;
        vec4 w0 = force_vec(record, 0u);
        uint kind = floatBitsToUint(w0.x);
        uint type = kind & 0xFFu;
        bool per_location = (kind & FORCE_PER_LOCATION) != 0u;
        bool timed = (kind & FORCE_TIMED_WIND) != 0u;
        vec4 w4 = force_vec(record, 4u), w8 = force_vec(record, 8u), curve = force_vec(record, 12u);
        if (type == FORCE_WIND) {
            // A timed Wind acts where the location's age reached its start,
            // and on particles without a location.
            if (!timed || !site.live || site.age >= w0.w) f += w8.xyz;
        } else if (type == FORCE_NOISE) {
            float weight = 1.0;
            if ((kind & FORCE_NOISE_PROFILE) != 0u) {
                vec3 at = per_location ? site.local : p.position;
                weight = profile(kind, curve, sqrt(dot(at - w4.xyz, at - w4.xyz)) * w0.z);
                if (per_location && !site.live) weight = 0.0;
            }
            if (timed && !(site.live && site.age >= w0.w)) weight = 0.0;
            if ((emitter_word(E_FLAGS) & EF_NOISE) != 0u) f += noise_force(w0, p, x, tick_float(tick, T_SCALE), weight);
        } else if (!per_location) {
            if (type == FORCE_ATTRACT)
                f += attract(w0, w4, curve, p.position);
            else if (type == FORCE_VORTEX)
                f += vortex(record, w0, w4, w8, curve, 0.0, p.position);
            else if (type == FORCE_SHOCKWAVE)
                f += shockwave(w0, w4, curve, w0.w, p.position);
        } else if (site.live) {
            vec3 g = vec3(0.0);
            if (type == FORCE_ATTRACT) {
                g = attract(w0, w4, curve, site.local);
            } else if (type == FORCE_VORTEX) {
                g = vortex(record, w0, w4, w8, curve, site.age, site.local);
            } else if (type == FORCE_SHOCKWAVE) {
                // The ring grows with the location's age, until it passes the radius.
                float ring = w4.w * site.age + w0.w;
                if (ring <= w8.w) g = shockwave(w0, w4, curve, ring, site.local);
            }
            // Other kinds wait for their delay at each location.
            if (type != FORCE_SHOCKWAVE && w0.w > 0.0 && site.age < w0.w) g = vec3(0.0);
            located += g;
        }
        if ((kind & FORCE_WOBBLE) != 0u) ++i;  // its motion record
    }
    return f + (site.turned ? turn(site.rotation, located) : located);
}
