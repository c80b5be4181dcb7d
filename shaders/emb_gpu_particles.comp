#version 450
#extension GL_GOOGLE_include_directive : require
// The GPU emitters' particles: one dispatch per emitter record, one thread
// per ring slot to simulate. Each thread replays the emitter's pending ticks
// in order: a slot spawned in a tick takes its particle from the tick's
// 112-byte spawn record, or from the GPU spawn program (gpu_spawn.glsl)
// when the tick left its spawn to the GPU; a live particle then moves
// (speed and weight over life, forces, exact exponential drag over the
// tick) and ages, and dies once its age reaches its life. The state goes back to the pool, and the
// slots still booked after the last tick write one 48-byte sprite instance
// each at the emitter's first instance plus their place in the ring.
layout(local_size_x = 256) in;

#include "gpu_particle_records.glsl"

const float TWO_PI = 6.28318530718;
const float SIZE_SCALE = 511.984375;
const float COLOUR_SCALE = 255.9921875;

// Section 0 word 3 (0 in a spawn record) marks a particle that has died.
const float DEAD = 1.0;

uint emitter_word(uint w) { return upload_buffers[pc.emitter_index].words[pc.record * EMITTER_WORDS + w]; }
float emitter_float(uint w) { return uintBitsToFloat(emitter_word(w)); }

uint tick_word(uint tick, uint w) { return upload_buffers[pc.tick_index].words[(pc.tick_offset + tick) * 16u + w]; }
float tick_float(uint tick, uint w) { return uintBitsToFloat(tick_word(tick, w)); }

// ---------------------------------------------------------------------------
// The particle

struct Particle {
    vec3 position;
    float state;  // 0 alive, DEAD
    vec3 velocity;
    float age;  // ms
    uint uid;
    float inverse_life;
    uint direction;  // three 10-bit fields
    float velocity_scale;
    float weight;
    vec2 size;
    float intensity;
    float random;
    uint roll;  // roll angle, or three packed angles
    vec3 spin;  // roll, pitch and yaw spin
    float birth_frame;
    uint location_link;
    uint tweak;
    vec4 noise;
};

uint spawn_word(uint index, uint w) { return upload_buffers[pc.spawn_index].words[(pc.spawn_offset + index) * 28u + w]; }
float spawn_float(uint index, uint w) { return uintBitsToFloat(spawn_word(index, w)); }

Particle zero_particle() {
    return Particle(vec3(0.0), 0.0, vec3(0.0), 0.0, 0u, 0.0, 0u, 0.0, 0.0, vec2(0.0), 0.0, 0.0, 0u, vec3(0.0), 0.0, 0u, 0u,
                    vec4(0.0));
}

Particle spawned_particle(uint index) {
    Particle p;
    p.position = vec3(spawn_float(index, 0u), spawn_float(index, 1u), spawn_float(index, 2u));
    p.state = 0.0;
    p.velocity = vec3(spawn_float(index, 4u), spawn_float(index, 5u), spawn_float(index, 6u));
    p.age = spawn_float(index, 7u);
    p.uid = spawn_word(index, 8u);
    p.inverse_life = spawn_float(index, 9u);
    p.direction = spawn_word(index, 10u);
    p.velocity_scale = spawn_float(index, 11u);
    p.weight = spawn_float(index, 12u);
    p.size = vec2(spawn_float(index, 13u), spawn_float(index, 14u));
    p.intensity = spawn_float(index, 15u);
    p.random = spawn_float(index, 16u);
    p.roll = spawn_word(index, 17u);
    p.spin = vec3(spawn_float(index, 18u), spawn_float(index, 19u), spawn_float(index, 20u));
    p.birth_frame = spawn_float(index, 21u);
    p.location_link = spawn_word(index, 22u);
    p.tweak = spawn_word(index, 23u);
    p.noise = vec4(spawn_float(index, 24u), spawn_float(index, 25u), spawn_float(index, 26u), spawn_float(index, 27u));
    return p;
}

#include "gpu_spawn.glsl"

Particle load_particle(uint slot) {
    vec4 s0 = pool_buffers[pc.state_index].v[slot * 2u];
    vec4 s1 = pool_buffers[pc.state_index].v[slot * 2u + 1u];
    uint a = (pc.attribute_offset + slot) * 4u;
    vec4 a0 = pool_buffers[pc.attribute_index].v[a];
    vec4 a1 = pool_buffers[pc.attribute_index].v[a + 1u];
    vec4 a2 = pool_buffers[pc.attribute_index].v[a + 2u];
    vec4 a3 = pool_buffers[pc.attribute_index].v[a + 3u];
    Particle p;
    p.position = s0.xyz;
    p.state = s0.w;
    p.velocity = s1.xyz;
    p.age = s1.w;
    p.uid = floatBitsToUint(a0.x);
    p.inverse_life = a0.y;
    p.direction = floatBitsToUint(a0.z);
    p.velocity_scale = a0.w;
    p.weight = a1.x;
    p.size = a1.yz;
    p.intensity = a1.w;
    p.random = a2.x;
    p.roll = floatBitsToUint(a2.y);
    p.spin = vec3(a2.zw, a3.x);
    p.birth_frame = a3.y;
    p.location_link = floatBitsToUint(a3.z);
    p.tweak = floatBitsToUint(a3.w);
    p.noise = pool_buffers[pc.noise_index].v[pc.noise_offset + slot];
    return p;
}

void store_particle(uint slot, Particle p) {
    pool_buffers[pc.state_index].v[slot * 2u] = vec4(p.position, p.state);
    pool_buffers[pc.state_index].v[slot * 2u + 1u] = vec4(p.velocity, p.age);
    uint a = (pc.attribute_offset + slot) * 4u;
    pool_buffers[pc.attribute_index].v[a] =
        vec4(uintBitsToFloat(p.uid), p.inverse_life, uintBitsToFloat(p.direction), p.velocity_scale);
    pool_buffers[pc.attribute_index].v[a + 1u] = vec4(p.weight, p.size, p.intensity);
    pool_buffers[pc.attribute_index].v[a + 2u] = vec4(p.random, uintBitsToFloat(p.roll), p.spin.xy);
    pool_buffers[pc.attribute_index].v[a + 3u] =
        vec4(p.spin.z, p.birth_frame, uintBitsToFloat(p.location_link), uintBitsToFloat(p.tweak));
    pool_buffers[pc.noise_index].v[pc.noise_offset + slot] = p.noise;
}

// ---------------------------------------------------------------------------
// Graphs over life, from the emitter's easing records

float ease(uint type, float x) {
    if (type == 0u) return 0.0;  // Constant
    if (type == 4u) return x * x * x;
    if (type == 5u) {
        float u = 1.0 - x;
        return 1.0 - u * u * u;
    }
    if (type == 6u) {
        if (x < 0.5) return 4.0 * x * x * x;
        float u = 2.0 - 2.0 * x;
        return 1.0 - u * u * u * 0.5;
    }
    if (type == 17u) return (3.0 - 2.0 * x) * x * x;
    if (type == 18u) {
        if (x < 0.5) return (2.0 - 2.0 * x) * x;
        float d = x - 0.5;
        return 2.0 * d * d + 0.5;
    }
    return x;  // Linear and unknown types
}

float bezier(vec4 c, float e) {
    float u = 1.0 - e;
    return u * u * u * c.x + 3.0 * u * u * e * c.y + 3.0 * u * e * e * c.z + e * e * e * c.w;
}

// The graph `position` of the emitter's block at x: eased, along the Bezier
// curve or the straight line, times the oscillator; `fallback` while the
// lookup data do not reach the block.
float graph_value(uint position, float x, float fallback) {
    uint r = (emitter_word(E_LOOKUP) + position) * 3u;
    if (r + 2u >= uint(lookup_buffers[pc.lookup_index].v.length())) return fallback;
    vec4 values = lookup_buffers[pc.lookup_index].v[r];
    vec4 oscillator = lookup_buffers[pc.lookup_index].v[r + 1u];
    uvec2 kind = floatBitsToUint(lookup_buffers[pc.lookup_index].v[r + 2u].xy);
    if (kind.x == 0u) return values.x;
    float e = ease(kind.x, x);
    float value = (kind.y & 1u) != 0u ? bezier(values, e) : values.x + (values.w - values.x) * e;
    if ((kind.y & 2u) != 0u && oscillator.x != 0.0 && oscillator.y != 0.0) {
        float a = (e + oscillator.z) * oscillator.x * TWO_PI;
        value *= sin(a) * oscillator.y + 0.5 + oscillator.w;
    }
    return value;
}

#include "gpu_forces.glsl"

// ---------------------------------------------------------------------------
// One tick of motion and ageing

uint hash(uint h) {
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

float signed_unit(uint uid, uint salt) { return float(int(hash(uid ^ salt))) * 4.65661287e-10; }

vec3 unpack_direction(uint packed) {
    uvec3 v = uvec3(packed >> 20, packed >> 10, packed) & 0x3FFu;
    return vec3(v) * 0.00195694715 - 1.0;
}

void move(inout Particle p, uint tick) {
    float tick_ms = tick_float(tick, T_MS);
    float x = p.age * p.inverse_life;
    float speed = graph_value(G_VELOCITY, x, 0.0) * p.velocity_scale;
    float weight = graph_value(G_WEIGHT, x, 0.0) * p.weight;
    vec3 d = unpack_direction(p.direction);
    vec3 a = speed * d + tick_forces(tick, p);
    a.y -= weight;
    float part = min(p.age / tick_ms, 1.0);
    float factor = tick_float(tick, T_DRAG_FACTOR);
    float integral = tick_float(tick, T_DRAG_INTEGRAL);
    if ((emitter_word(E_FLAGS) & EF_DRAG_VARIATION) != 0u) {
        float u = signed_unit(p.uid, 0x9E3779B9u) * 0.5 + 0.5;
        factor += u * tick_float(tick, T_DRAG_FACTOR_DELTA);
        integral += u * tick_float(tick, T_DRAG_INTEGRAL_DELTA);
    }
    factor *= part;
    integral *= part;
    p.velocity = (1.0 - factor) * p.velocity + integral * a;
    vec3 step = tick_float(tick, T_ADJUSTER) * (tick_float(tick, T_SECONDS) * p.velocity) * part;
    p.position += tick_float(tick, T_SCALE) * step;
}

void age(inout Particle p, uint tick) {
    p.age += tick_float(tick, T_MS);
    if (p.age * p.inverse_life >= 1.0 || !location_shown(p)) p.state = DEAD;
}

// ---------------------------------------------------------------------------
// The sprite instance

#include "gpu_instance_link.glsl"

uint pack_unsigned(float v, float scale, float hi) { return uint(clamp(v * scale, 0.0, hi)); }
uint pack_signed(float v, float scale, float lo, float hi) { return uint(int(clamp(v * scale, lo, hi))); }

// v turned by the quaternion (w, x, y, z) as the runtime turns it.
vec3 rotate(vec4 q, vec3 v) {
    vec3 t = vec3(q.x * v.x + q.w * v.y - q.z * v.z, q.x * v.y + q.y * v.z - q.w * v.x,
                  q.x * v.z + q.z * v.x - q.y * v.y);
    return v + 2.0 * vec3(q.w * t.y - q.z * t.z, q.y * t.z - q.w * t.x, q.z * t.x - q.y * t.y);
}

vec4 emitter_rotation() {
    // Stored x, y, z, w; used as w, x, y, z.
    return vec4(emitter_float(E_ROTATION + 3u), emitter_float(E_ROTATION), emitter_float(E_ROTATION + 1u),
                emitter_float(E_ROTATION + 2u));
}

float field_angle(uint packed, uint shift) { return (float((packed >> shift) & 0x3FFu) * (2.0 / 1022.0) - 1.0) * TWO_PI; }

// conj(r) x q with both as (w, x, y, z).
vec4 conjugate_product(vec4 r, vec4 q) {
    return vec4(r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w, r.x * q.y - r.y * q.x + r.w * q.z - r.z * q.w,
                r.x * q.z - r.z * q.x + r.y * q.w - r.w * q.y, r.x * q.w - r.w * q.x + r.z * q.y - r.y * q.z);
}

uvec2 orientation(Particle p, float life, uint flags) {
    float seconds = p.age * 0.001;
    vec3 angles = vec3(0.0);  // about x, y and z
    if ((flags & EF_THREE_D) != 0u) {
        angles = vec3(field_angle(p.roll, 20u), field_angle(p.roll, 10u), field_angle(p.roll, 0u));
        if ((flags & EF_SPIN_3D) != 0u) {
            angles.x += p.spin.y * graph_value(G_PITCH_SPIN, life, 0.0) * seconds;
            angles.y += p.spin.z * graph_value(G_YAW_SPIN, life, 0.0) * seconds;
        }
    } else {
        angles.z = uintBitsToFloat(p.roll);
    }
    if ((flags & (EF_SPIN_ROLL | EF_SPIN_3D)) != 0u) angles.z += p.spin.x * graph_value(G_ROLL_SPIN, life, 0.0) * seconds;
    vec3 s = sin(angles * 0.5), c = cos(angles * 0.5);
    vec4 q = vec4(c.x * c.y * c.z + s.x * s.y * s.z, s.x * c.y * c.z + c.x * s.y * s.z, c.x * s.y * c.z - s.x * c.y * s.z,
                  c.x * c.y * s.z - s.x * s.y * c.z);
    if ((flags & EF_RELATIVE_ANGLE) != 0u) q = conjugate_product(emitter_rotation(), conjugate_product(location_rotation(p), q));
    uint x = pack_signed(q.y, 32767.0, -32767.0, 32767.0) & 0xFFFFu;
    uint y = pack_signed(q.z, 32767.0, -32767.0, 32767.0);
    uint z = pack_signed(q.w, 32767.0, -32767.0, 32767.0) & 0xFFFFu;
    uint w = pack_signed(q.x, 32767.0, -32767.0, 32767.0);
    return uvec2(x | y << 16, z | w << 16);
}

uint image_frame(Particle p, float rate) {
    float frame = p.birth_frame + p.age * rate * 0.001;
    float last = emitter_float(E_END_FRAME);
    if (!(last >= 0.0)) last = 0.0;
    float count = last + 1.0;
    float wrapped = frame - trunc(frame / count) * count;
    uint flags = emitter_word(E_FLAGS);
    bool reverse = (flags & EF_REVERSE) != 0u, once = (flags & EF_PLAY_ONCE) != 0u;
    float f = reverse && once ? max(last - frame, 0.0) : reverse ? last - wrapped : once ? min(frame, last) : wrapped;
    return uint(clamp(f, 0.0, 32767.0));
}

// The instance of particle p, whose age is `shown` ms as it is drawn; ms
// `aged` later is its age once its last tick has passed.
void write_instance(uint index, Particle p, float scale, float aged) {
    uint words = uint(instance_out[pc.instance_index].v.length());
    if (index >= words / 3u) return;
    uint base = index * 3u;
    if (p.state != 0.0) {
        // Died before its booked retirement: nothing drawn.
        instance_out[pc.instance_index].v[base] = uvec4(floatBitsToUint(p.position), 0u);
        instance_out[pc.instance_index].v[base + 1u] = uvec4(0u);
        instance_out[pc.instance_index].v[base + 2u] = uvec4(0u, 0u, emitter_word(E_PROPERTY), index);
        return;
    }
    uint flags = emitter_word(E_FLAGS);
    float life = clamp(p.age * p.inverse_life, 0.0, 1.0);
    float stretch = graph_value(G_STRETCH, life, 0.0) * emitter_float(E_STRETCH);

    float wv = graph_value(G_WIDTH, life, 1.0);
    float hv = (flags & EF_LIFETIME_UNIFORM) != 0u ? wv : graph_value(G_HEIGHT, life, 1.0);
    float width = scale * wv * p.size.x;
    float height = scale * hv * p.size.y;
    if ((flags & EF_LIFETIME_UNIFORM) != 0u && (flags & EF_BASE_UNIFORM) != 0u) height = min(width, height);
    uint size = pack_unsigned(width, SIZE_SCALE, 65535.0) | pack_unsigned(height, SIZE_SCALE, 65535.0) << 16;
    if ((flags & EF_HIDDEN) != 0u || !location_shown(p)) size = 0u;

    vec3 along = vec3(0.0);
    if ((flags & EF_ALIGN_DIRECTION) != 0u) {
        along = unpack_direction(p.direction);
        if ((flags & EF_ALIGN_RELATIVE) != 0u) along = rotate(emitter_rotation(), along);
    } else if ((flags & EF_ALIGN_EMITTER) != 0u) {
        along = rotate(emitter_rotation(), vec3(0.0, 1.0, 0.0));
    }
    along = turn(location_rotation(p), along);
    uint direction = (pack_signed(along.x, 127.0, -127.0, 127.0) & 0xFFu) |
                     (pack_signed(along.y, 127.0, -127.0, 127.0) & 0xFFu) << 8 |
                     (pack_signed(along.z, 127.0, -127.0, 127.0) & 0xFFu) << 16;

    float intensity = graph_value(G_INTENSITY, life, 1.0) * emitter_float(E_INTENSITY) * p.intensity;
    float ramp = (flags & EF_RANDOM_COLOR) != 0u ? p.random : graph_value(G_GRADIENT_MAPPER, life, 0.0);
    uint colour = pack_unsigned(intensity, COLOUR_SCALE, 65535.0) | pack_unsigned(ramp, COLOUR_SCALE, 65535.0) << 16;
    uint alpha = pack_unsigned(graph_value(G_CURVED_ALPHA, life, 1.0), 255.0, 255.0) |
                 pack_unsigned(graph_value(G_ALPHA_SHARPNESS, life, 0.0), 255.0, 255.0) << 8 |
                 pack_unsigned(life, 255.0, 255.0) << 16;

    Particle later = p;
    later.age += aged;
    uint image = image_frame(later, emitter_float(E_FRAME_RATE)) | emitter_word(E_PROPERTY);

    uvec2 q = orientation(p, life, flags);
    // Linked to the particle's instance of the last output, drawn between
    // the two by the interpolation value.
    uvec2 link = instance_link(index);
    instance_out[pc.instance_index].v[base] = uvec4(floatBitsToUint(instance_position(p, scale)), floatBitsToUint(stretch));
    instance_out[pc.instance_index].v[base + 1u] = uvec4(q, size, direction);
    instance_out[pc.instance_index].v[base + 2u] = uvec4(colour, alpha, image | link.y, link.x);
}

// ---------------------------------------------------------------------------

void main() {
    uint thread = gl_GlobalInvocationID.x;
    if (thread >= emitter_word(E_SLOTS)) return;
    uint ring = emitter_word(E_RING_SLOTS);
    if (ring == 0u) return;
    uint index = (emitter_word(E_READ) + thread) % ring;
    uint slot = emitter_word(E_RING_FIRST) + index;
    uint first_tick = emitter_word(E_FIRST_TICK);
    uint ticks = emitter_word(E_TICK_COUNT);

    Particle p = zero_particle();
    bool have = false;  // the slot held a particle at some tick of this frame
    bool loaded = false;
    bool booked = false;  // still booked after the last tick
    float shown_scale = 1.0;
    Particle shown = p;
    for (uint k = 0u; k < ticks; ++k) {
        uint tick = first_tick + k;
        uint live = tick_word(tick, T_LIVE);
        uint spawned = tick_word(tick, T_SPAWNED);
        uint offset = (index + ring - tick_word(tick, T_READ) % ring) % ring;
        booked = offset < live;
        if (!booked) continue;
        if (offset >= live - spawned) {
            // Spawned this tick: from the tick's spawn records, or made by
            // the GPU spawn program from its spawn block.
            uint spawn = offset - (live - spawned);
            if (tick_word(tick, T_GPU_SPAWN) != 0u)
                p = gpu_spawned_particle(tick_word(tick, T_FIRST_SPAWN), spawn, spawned);
            else
                p = spawned_particle(tick_word(tick, T_FIRST_SPAWN) + spawn);
            loaded = true;
        } else if (!loaded) {
            p = load_particle(slot);
            loaded = true;
        }
        have = true;
        if (p.state != 0.0) {
            shown = p;
            continue;
        }
        move(p, tick);
        shown = p;
        shown_scale = tick_float(tick, T_SCALE);
        age(p, tick);
    }
    if (!have) return;
    store_particle(slot, p);
    if (booked) {
        uint last = first_tick + ticks - 1u;
        uint offset = (index + ring - tick_word(last, T_READ) % ring) % ring;
        write_instance(emitter_word(E_FIRST_INSTANCE) + offset, shown, shown_scale, tick_float(last, T_MS));
    }
}
