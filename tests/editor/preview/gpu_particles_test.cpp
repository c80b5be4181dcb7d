// The GPU particle shader on a validated lavapipe device, against the
// runtime's own CPU path: one effect plays on a stage with a GPU pool (its
// emitter runs on the GPU: the stage hands over spawn, tick and force
// records, the shader simulates them into the pool and writes sprite
// instances) and on a stage without one (the same emitter runs on the CPU).
// After 60 ticks, fetched one at a time and several at once, the pool and
// the instances hold the CPU's particles: the same ones alive, at the same
// positions and ages, drawn with the same instance words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "graphs/graph_sets_internal.h"
#include "library/editing_internal.h"
#include "library/paths_internal.h"
#include "library/paths_internal.h"
#include "lookup/lookup_internal.h"
#include "stage/control/control_kernels_internal.h"
#include "stage/spawn/emission_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "stage/spawn/emission_internal.h"
#include "stage/spawn/spawn_locations_internal.h"
#include "orzo/bindless.h"
#include "orzo/buffers.h"
#include "orzo/device/device_fixture.h"
#include "preview/preview.h"
#include "runtime/stage/gpu_fixture.h"
#include "support/host_read_barrier.h"
#include "support/leak_check_pause.h"
#include "support/shader_modules.h"

namespace {

constexpr uint32_t kValidation =
    ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_PRINT_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION;
constexpr double kTickMs = 1000.0 / 60.0;
constexpr uint32_t kInstances = 4096;

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A GPU particle as the pool holds it, with its instance.
struct PoolParticle {
  bool alive;
  float position[3];
  float age;
  uint32_t attributes[16];  // the attribute section's words
  emb_sprite_instance instance;
};

class GpuParticleShader : public GpuEmitterTest {
 protected:
  void SetUp() override {
    GpuEmitterTest::SetUp();
    if (HasFatalFailure()) return;
    SKIP_WITHOUT_VULKAN();
    pause_ = std::make_unique<LeakCheckPause>();
    testing::internal::CaptureStdout();
    capturing_ = true;
    orzo_device_builder *builder = orzo_BeginVulkanDevice(kValidation);
    ASSERT_NE(builder, nullptr);
    orzo_DeviceBuilderSetLogPath(builder, device_folder_.path().c_str());
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 32ull << 20);
    device_ = EndDeviceBuilderPaused(builder);
    ASSERT_NE(device_, nullptr);
    shader_ = LoadShaderModule(device_, "emb_gpu_particles.comp", ORZO_SHADER_COMPUTE);
    ASSERT_FALSE(orzo_IsEmptyHandle(shader_)) << "the compiled GPU particle shader";
    compute_ = orzo_CreateCompute(device_, "GPU Particles Compute", shader_);
    ASSERT_FALSE(orzo_IsEmptyHandle(compute_));
  }

  void TearDown() override {
    if (device_) {
      for (Buffer *b : {&pool_, &instances_, &other_instances_, &upload_, &lookup_}) Free(b);
      if (!orzo_IsEmptyHandle(compute_)) orzo_FreeCompute(compute_);
      if (!orzo_IsEmptyHandle(shader_)) orzo_FreeShader(shader_);
      EXPECT_EQ(ValidationMessages(), "");
      orzo_DestroyDevice(device_);
      device_ = nullptr;
    }
    if (capturing_) {
      std::string out = testing::internal::GetCapturedStdout();
      if (HasFailure()) std::fputs(out.c_str(), stderr);
      EXPECT_EQ(LayerMessagesOnConsole(out), "");
      EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
    }
    pause_.reset();
    GpuEmitterTest::TearDown();
  }

  std::string ValidationMessages() const { return DeviceValidationMessages(device_); }

  // A host-visible storage buffer with its storage index.
  struct Buffer {
    orzo_buffer *buffer = nullptr;
    int32_t index = -1;
    uint8_t *data() const { return static_cast<uint8_t *>(orzo_BufferData(buffer)); }
  };
  void Make(Buffer *b, uint64_t bytes) {
    Free(b);
    orzo_buffer_info info;
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
    b->buffer = orzo_CreateBuffer(device_, bytes, &info);
    ASSERT_NE(b->buffer, nullptr);
    b->index = orzo_AcquireStorageBufferIndex(device_, b->buffer);
    ASSERT_GE(b->index, 0);
    std::memset(b->data(), 0, bytes);
  }
  void Free(Buffer *b) {
    if (b->index >= 0) orzo_ReleaseStorageBufferIndex(device_, b->index);
    if (b->buffer) orzo_FreeBufferNow(b->buffer);
    *b = Buffer{};
  }

  // The pool of the stage's capacity and room for the instances; garbage in
  // the pool so that nothing passes by reading zeros.
  void MakeBuffers(emb_stage *stage) {
    emb_GetGPUParticleBufferSizes(&layout_, stage);
    ASSERT_GT(layout_.total_bytes, 0u);
    Make(&pool_, layout_.total_bytes);
    std::memset(pool_.data(), 0x5A, layout_.total_bytes);
    Make(&instances_, uint64_t(kInstances) * sizeof(emb_sprite_instance));
  }

  // A second instance buffer: the shader then writes into each in turn, as
  // into the preview layer's two per-frame buffers, and the one it wrote
  // before holds the last output's instances.
  void AlternateInstanceBuffers() {
    Make(&other_instances_, uint64_t(kInstances) * sizeof(emb_sprite_instance));
    std::memset(other_instances_.data(), 0x5A, orzo_BufferSize(other_instances_.buffer));
  }
  const Buffer &PreviousInstances() const { return current_ == &instances_ ? other_instances_ : instances_; }

  // Fetches the stage's pending GPU data and runs the shader over it as the
  // preview's "Simulate GPU Particles" pass does: one dispatch per emitter
  // record with particles, with the pass's push block.
  void FetchAndSimulate(emb_stage *stage) {
    if (other_instances_.buffer) current_ = current_ == &instances_ ? &other_instances_ : &instances_;
    emb_gpu_particle_frame frame{};
    ASSERT_TRUE(emb_GetGPUParticleFrame(stage, &frame));
    last_frame_ = frame;
    if (!upload_.buffer || orzo_BufferSize(upload_.buffer) < frame.total_bytes)
      Make(&upload_, std::max<uint64_t>(frame.total_bytes, 1 << 16));
    ASSERT_TRUE(emb_CopyGPUParticleFrame(&frame, upload_.data(), orzo_BufferSize(upload_.buffer)));
    // The tick and emitter records stay readable after the shader ran.
    upload_copy_.assign(upload_.data(), upload_.data() + frame.total_bytes);
    const uint64_t lookup_bytes = emb_GetGlobalLookupDataSize();
    ASSERT_GT(lookup_bytes, 0u);
    if (!lookup_.buffer || orzo_BufferSize(lookup_.buffer) < lookup_bytes) Make(&lookup_, lookup_bytes);
    std::memcpy(lookup_.data(), emb_GetGlobalLookupData(), lookup_bytes);

    std::vector<emb_editor::GpuDispatch> plan = emb_editor::PlanGpuDispatches(upload_.data(), frame.emitter_count);
    dispatches_ += uint32_t(plan.size());
    if (plan.empty()) return;
    const uint32_t offsets[3] = {frame.records_element, frame.location_element, frame.spawn_element};
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_COMPUTE);
    ASSERT_NE(slot, nullptr);
    orzo_command_list list;
    ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
    auto *compute = static_cast<orzo_compute *>(orzo_GetCheckedObject(&compute_));
    orzo_descriptor_set *global = device_->bindless->global_set;
    orzo_cmd_BindComputePipeline(&list, compute);
    orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_COMPUTE, orzo_GetStandardPipelineLayout(device_), &global,
                                1, 0);
    for (const emb_editor::GpuDispatch &d : plan) {
      uint32_t push[16];
      emb_editor::MakeGpuParticlePush(push, d.record, uint32_t(pool_.index), uint32_t(current_->index),
                                      uint32_t(lookup_.index), uint32_t(upload_.index), layout_, offsets);
      orzo_cmd_SendPushConstants(&list, push, sizeof push);
      orzo_cmd_DispatchCompute(&list, d.groups, 1, 1);
    }
    RecordComputeToHostBarrier(orzo__command_buffer_of(&list));
    // The wait is one second; the software driver's first dispatch of a
    // shader it has not compiled before (a cold shader cache) can take longer.
    if (orzo_imm_EndCommandBuffer(slot) != 1) {
      ASSERT_EQ(orzo_WaitForIdleDevice(device_), 0);
    }
  }

  uint32_t Word(uint64_t byte) const {
    uint32_t w;
    std::memcpy(&w, upload_copy_.data() + byte, 4);
    return w;
  }
  // The particles of emitter record 0 still booked after the last fetched
  // tick, by uid.
  std::map<uint32_t, PoolParticle> PoolParticles() const {
    std::map<uint32_t, PoolParticle> out;
    const uint32_t ring_first = Word(0), ring = Word(4), first_tick = Word(8), ticks = Word(12);
    const uint32_t first_instance = Word(36);
    const uint64_t last = last_frame_.records_offset + uint64_t(first_tick + ticks - 1) * 64;
    const uint32_t read = Word(last), live = Word(last + 4);
    const float *state = reinterpret_cast<const float *>(pool_.data());
    const uint32_t *attributes = reinterpret_cast<const uint32_t *>(pool_.data() + layout_.section2_offset);
    const emb_sprite_instance *sprites = reinterpret_cast<const emb_sprite_instance *>(current_->data());
    for (uint32_t o = 0; o < live; ++o) {
      const uint32_t slot = ring_first + (read + o) % ring;
      PoolParticle p;
      p.alive = state[slot * 8 + 3] == 0.0f;
      for (int c = 0; c < 3; ++c) p.position[c] = state[slot * 8 + c];
      p.age = state[slot * 8 + 7];
      p.instance = sprites[first_instance + o];
      std::memcpy(p.attributes, attributes + slot * 16, sizeof p.attributes);
      out[attributes[slot * 16]] = p;
    }
    return out;
  }

  // The pool after the last fetch against the CPU emitter's particles
  // (emitter 0 of the effect): the same particles booked and alive, at the
  // same positions and ages, with the attributes they were born with and the
  // same instance words; at least min_compared of them drawn.
  void ExpectPoolHoldsTheCpuParticles(emb_stage *cpu, uint32_t cpu_handle, uint32_t min_compared, bool single = false) {
    // The CPU emitter's particles. A particle past its life stays in the CPU
    // bank, marked for removal, until the older ones before it have gone; on
    // the GPU it has died.
    const emb_emitter_instance *emitter = Emitters(cpu, cpu_handle)[0];
    const emb_soa_buffer &bank = Bank(cpu, emitter);
    emb_particle_bank_streams *streams = emb__particle_bank_streams(cpu, emitter->bank);
    auto stream = [&](uint32_t s, uint32_t slot) { return emb__stream_f(streams, s)[slot]; };
    // The CPU's sprites of the last tick (a sprite shows where its particle is
    // after the tick's motion, placed at its location when it is relative; the
    // particles that died in that tick are among them).
    const emb_sprite_instance *cpu_sprites = emb_GetInstanceBuffer(cpu);
    ASSERT_NE(cpu_sprites, nullptr);
    const uint32_t cpu_sprite_count = emb_GetLayerInstanceCount(cpu, 0);
    auto nearest_sprite = [&](const float at[3]) {
      const emb_sprite_instance *best = nullptr;
      float best_d = 0.0f;
      for (uint32_t i = 0; i < cpu_sprite_count; ++i) {
        float d = 0.0f;
        for (int k = 0; k < 3; ++k) d += (cpu_sprites[i].position[k] - at[k]) * (cpu_sprites[i].position[k] - at[k]);
        if (!best || d < best_d) best = &cpu_sprites[i], best_d = d;
      }
      return best;
    };

    std::map<uint32_t, PoolParticle> pool = PoolParticles();
    uint32_t gpu_alive = 0, cpu_alive = 0, expired = 0, compared = 0;
    for (const auto &entry : pool) gpu_alive += entry.second.alive;
    for (uint32_t i = 0; i < bank.count; ++i) {
      const uint32_t slot = (bank.start + i) % bank.capacity;
      const uint32_t uid = emb__stream_u(streams, embParticleStream_uid)[slot];
      SCOPED_TRACE("particle " + std::to_string(i) + " uid " + std::to_string(uid));
      auto found = pool.find(uid);
      ASSERT_NE(found, pool.end()) << "the GPU booked the same particles";
      const PoolParticle &g = found->second;
      // Alive now, and alive when the last tick drew it (before it aged).
      const float age = stream(embParticleStream_age, slot),
                  inverse_life = stream(embParticleStream_inverse_life, slot);
      const bool alive = age * inverse_life < 1.0f;
      const bool drawn = (age - float(kTickMs)) * inverse_life < 1.0f;
      EXPECT_EQ(g.alive, alive);
      cpu_alive += alive;
      if (!drawn) {
        ++expired;
        EXPECT_EQ(g.instance.size, 0u) << "a particle that died draws nothing";
        continue;
      }
      if (alive) {
        EXPECT_NEAR(g.age, age, 1e-3f);
      }
      ExpectSpawnAttributes(g, streams, slot);
      float want_position[3];
      for (uint32_t c = 0; c < 3; ++c) {
        want_position[c] = stream(embParticleStream_position_x + c, slot);
        EXPECT_NEAR(g.position[c], want_position[c], 1e-3f * (1.0f + std::fabs(want_position[c]))) << "axis " << c;
      }
      // The instance of the last tick: the same position, size, colour words,
      // image word and orientation, within a step of rounding.
      const emb_sprite_instance &got = g.instance;
      const emb_sprite_instance *sprite = nearest_sprite(got.position);
      ASSERT_NE(sprite, nullptr) << "the CPU's sprite of the particle";
      const emb_sprite_instance &want = *sprite;
      for (uint32_t c = 0; c < 3; ++c)
        EXPECT_NEAR(got.position[c], want.position[c], 1e-3f * (1.0f + std::fabs(want.position[c])));
      EXPECT_NEAR(got.stretch, want.stretch, 1e-4f);
      auto near16 = [](uint32_t a, uint32_t b, int shift, int tolerance) {
        return std::abs(int((a >> shift) & 0xFFFF) - int((b >> shift) & 0xFFFF)) <= tolerance;
      };
      EXPECT_TRUE(near16(got.size, want.size, 0, 2) && near16(got.size, want.size, 16, 2))
          << std::hex << got.size << " " << want.size;
      EXPECT_TRUE(near16(got.color_step, want.color_step, 0, 2) && near16(got.color_step, want.color_step, 16, 2))
          << std::hex << got.color_step << " " << want.color_step;
      for (int b = 0; b < 32; b += 8)
        EXPECT_LE(std::abs(int((got.color >> b) & 0xFF) - int((want.color >> b) & 0xFF)), 1) << "colour byte " << b / 8;
      EXPECT_EQ(got.image_flags & 0xFFFF7FFFu, want.image_flags & 0xFFFF7FFFu) << "frame and properties";
      for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(got.orientation[c] - want.orientation[c]), 8) << "quaternion " << c;
      EXPECT_EQ(got.direction, want.direction);
      if (HasFailure()) break;
      ++compared;
    }
    EXPECT_EQ(gpu_alive, cpu_alive) << "the same particles alive";
    if (single) {
      EXPECT_EQ(compared, 1u) << "the one particle";
    } else {
      EXPECT_GT(compared, min_compared);
      EXPECT_GT(expired, 0u) << "some particles died within the second";
      EXPECT_GT(pool.size(), size_t(bank.count)) << "booked particles the CPU has removed are dead on the GPU too";
    }
    for (const auto &entry : pool) {
      bool in_bank = false;
      for (uint32_t i = 0; i < bank.count && !in_bank; ++i)
        in_bank = emb__stream_u(streams, embParticleStream_uid)[(bank.start + i) % bank.capacity] == entry.first;
      if (!in_bank) {
        EXPECT_FALSE(entry.second.alive) << "uid " << entry.first;
      }
    }
  }

  // What a particle keeps from its birth, from the pool's attribute words
  // against the CPU's streams: life, direction, sizes, weight, angles,
  // spins, colour seed, image frame and its location.
  static void ExpectSpawnAttributes(const PoolParticle &g, emb_particle_bank_streams *streams, uint32_t slot) {
    auto f = [&](uint32_t s) { return emb__stream_f(streams, s)[slot]; };
    auto u = [&](uint32_t s) { return emb__stream_u(streams, s)[slot]; };
    auto near = [](float got, float want) { return std::fabs(got - want) <= 1e-5f * std::fabs(want) + 1e-7f; };
    EXPECT_PRED2(near, as_float(g.attributes[1]), f(embParticleStream_inverse_life)) << "1 / life";
    for (int shift : {0, 10, 20})
      EXPECT_LE(
          std::abs(int((g.attributes[2] >> shift) & 0x3FF) - int((u(embParticleStream_direction) >> shift) & 0x3FF)), 1)
          << "direction field at bit " << shift;
    EXPECT_PRED2(near, as_float(g.attributes[3]), f(embParticleStream_velocity_scale)) << "velocity scale";
    EXPECT_PRED2(near, as_float(g.attributes[4]), f(embParticleStream_weight)) << "weight";
    EXPECT_PRED2(near, as_float(g.attributes[5]), f(embParticleStream_width)) << "width";
    EXPECT_PRED2(near, as_float(g.attributes[6]), f(embParticleStream_height)) << "height";
    EXPECT_PRED2(near, as_float(g.attributes[7]), f(embParticleStream_intensity)) << "intensity";
    EXPECT_PRED2(near, as_float(g.attributes[8]), f(embParticleStream_random)) << "colour seed";
    EXPECT_EQ(g.attributes[9], u(embParticleStream_roll)) << "angles";
    EXPECT_PRED2(near, as_float(g.attributes[10]), f(embParticleStream_roll_spin)) << "roll spin";
    EXPECT_PRED2(near, as_float(g.attributes[11]), f(embParticleStream_pitch_spin)) << "pitch spin";
    EXPECT_PRED2(near, as_float(g.attributes[12]), f(embParticleStream_yaw_spin)) << "yaw spin";
    EXPECT_EQ(g.attributes[14], u(embParticleStream_location_link)) << "location link";
  }

  ScratchFolder device_folder_{"emb_gpu_particles"};
  std::unique_ptr<LeakCheckPause> pause_;
  bool capturing_ = false;
  orzo_device *device_ = nullptr;
  orzo_handle shader_{}, compute_{};
  emb_gpu_particle_buffer_sizes layout_{};
  Buffer pool_, instances_, other_instances_, upload_, lookup_;
  Buffer *current_ = &instances_;  // the instance buffer of the last dispatch
  std::vector<uint8_t> upload_copy_;
  emb_gpu_particle_frame last_frame_{};
  uint32_t dispatches_ = 0;
};

// What a case sets up beside its forces.
enum : uint32_t {
  kNoise = 0x1,  // noise offsets and resolutions at spawn, turbulence and resolution over life
  kSpeedBias = 0x2,  // the noise speed bias
  kAtLocations = 0x4,  // spawns (an icosphere) at user locations: one from the start, a second from tick 20
  kRelative = 0x8,  // particles kept relative to their spawn location
  kMoving = 0x10,  // the effect and its locations move every tick
  kSingle = 0x20,  // one particle with a spawn impulse
  kFineNoise = 0x40,  // with kNoise: resolutions of 0.3 (a field six times finer)
  kTurned = 0x80,  // with kAtLocations: the locations are turned
};

// The forces of one case.
struct ForceCase {
  const char *name;
  void (*add)(const std::function<emb_force *(uint32_t)> &force);
  uint32_t records;  // 64-byte force records of a tick, motion records included
  uint32_t wobbles;  // records followed by a motion record
  uint32_t scene = 0;  // k* above
  uint32_t easing = embEasingType_linear;  // of the forces' profiles
  uint32_t flags = 0;  // word-0 bits that some record of the last tick has
};

// Wind along x; an Attract towards (0, 2, 0) and a Vortex round the y axis.
void WindAttractVortex(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *wind = force(embForceKind_wind);
  wind->direction[0] = 1.0f, wind->direction[1] = wind->direction[2] = 0.0f;
  wind->strength = 0.8f;
  emb_force *attract = force(embForceKind_attract);
  attract->origin[0] = attract->origin[2] = 0.0f, attract->origin[1] = 2.0f;
  attract->strength = 1.5f;
  emb_force *vortex = force(embForceKind_vortex);
  vortex->origin[0] = vortex->origin[1] = vortex->origin[2] = 0.0f;
  vortex->axis[0] = vortex->axis[2] = 0.0f, vortex->axis[1] = 1.0f;
  vortex->strength = 2.0f;
  vortex->radial_ratio = 0.2f;
  vortex->axial_ratio = 0.1f;
  vortex->fluctuation = 0.0f;
}

// A Shockwave ring growing from (0, -1, 0) at 3 units a second, and a Vortex
// round a tilted axis whose swirl fluctuates (three lobes): its motion
// record follows it.
void ShockwaveAndWobblingVortex(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *ring = force(embForceKind_shockwave);
  ring->origin[0] = ring->origin[2] = 0.0f, ring->origin[1] = -1.0f;
  ring->strength = 4.0f;
  ring->speed = 3.0f;
  ring->thickness = 1.5f;
  emb_force *vortex = force(embForceKind_vortex);
  vortex->origin[0] = vortex->origin[1] = vortex->origin[2] = 0.0f;
  vortex->axis[0] = 0.3f, vortex->axis[1] = 1.0f, vortex->axis[2] = 0.0f;
  vortex->strength = 3.0f;
  vortex->radial_ratio = -0.3f;
  vortex->axial_ratio = 0.2f;
  vortex->fluctuation = 0.8f;
  vortex->fluctuation_speed = 1.5f;
  vortex->lobes = 3;
  vortex->seed = 7;
}

// A Noise force of each algorithm (the first enabled one acts; a second
// one is left out), with the noise graphs of kNoise.
void SimplexNoise(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *noise = force(embForceKind_noise);
  noise->noise_algorithm = 2;
  noise->strength = 3.0f;
  noise->radius = 0.0f;  // no falloff
  emb_force *unused = force(embForceKind_noise);
  unused->noise_algorithm = 3;
  unused->strength = 50.0f;
}

// Curl noise falling off over 3 units round (0, 1.5, 0), with a Wind.
void CurlNoiseWithFalloff(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *wind = force(embForceKind_wind);
  wind->direction[0] = 0.0f, wind->direction[1] = 0.0f, wind->direction[2] = 1.0f;
  wind->strength = 0.5f;
  emb_force *noise = force(embForceKind_noise);
  noise->noise_algorithm = 3;
  noise->strength = 2.0f;
  noise->radius = 3.0f;
  noise->origin[0] = noise->origin[2] = 0.0f, noise->origin[1] = 1.5f;
}

void ValueNoise(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *noise = force(embForceKind_noise);
  noise->noise_algorithm = 4;
  noise->strength = 4.0f;
  noise->radius = 0.0f;
}

void WhiteNoise(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *noise = force(embForceKind_noise);
  noise->noise_algorithm = 1;
  noise->strength = 2.5f;
  noise->radius = 0.0f;
}

// Strong simplex noise, for the fine field of kFineNoise.
void StrongSimplexNoise(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *noise = force(embForceKind_noise);
  noise->noise_algorithm = 2;
  noise->strength = 7.0f;
  noise->radius = 0.0f;
}

// Simplex noise in the effect's space that falls off over 2.5 units round
// (0, 1, 0) of each location: measured from the absolute particles' own.
void NoiseFalloffPerLocation(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *noise = force(embForceKind_noise);
  noise->space = 1;
  noise->noise_algorithm = 2;
  noise->strength = 5.0f;
  noise->radius = 2.5f;
  noise->origin[0] = noise->origin[2] = 0.0f, noise->origin[1] = 1.0f;
}

// Forces in the effect's space at user locations: the absolute particles
// take an Attract and a Vortex per location, measured from their own.
void AttractAndVortexPerLocation(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *attract = force(embForceKind_attract);
  attract->space = 1;
  attract->origin[0] = 0.5f, attract->origin[1] = 2.0f, attract->origin[2] = 0.0f;
  attract->strength = 1.5f;
  emb_force *vortex = force(embForceKind_vortex);
  vortex->space = 1;
  vortex->origin[0] = vortex->origin[1] = vortex->origin[2] = 0.0f;
  vortex->axis[0] = vortex->axis[2] = 0.0f, vortex->axis[1] = 1.0f;
  vortex->strength = 2.5f;
  vortex->radial_ratio = 0.3f;
  vortex->axial_ratio = 0.1f;
  vortex->fluctuation = 0.0f;
}

// Forces timed per location: of the two locations (1 s and 2/3 s old at the
// end) only the older has reached the Wind's and the Noise's delay; a
// Shockwave ring grows from each location as it ages (until it passes its
// radius: by the last tick at both, so that its record is gone), and a
// fluctuating Vortex wobbles on each location's age.
void TimedPerLocation(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *wind = force(embForceKind_wind);
  wind->space = 1;
  wind->delay = 800.0f;
  wind->direction[0] = -1.0f, wind->direction[1] = 0.5f, wind->direction[2] = 0.0f;
  wind->strength = 2.0f;
  emb_force *ring = force(embForceKind_shockwave);
  ring->space = 1;
  ring->origin[0] = ring->origin[1] = ring->origin[2] = 0.0f;
  ring->strength = 3.0f;
  ring->speed = 5.0f;
  ring->thickness = 2.5f;
  ring->radius = 2.0f;  // the older location's ring passes it after 400 ms
  emb_force *vortex = force(embForceKind_vortex);
  vortex->space = 1;
  vortex->origin[0] = vortex->origin[1] = vortex->origin[2] = 0.0f;
  vortex->axis[0] = 0.2f, vortex->axis[1] = 1.0f, vortex->axis[2] = 0.0f;
  vortex->strength = 2.0f;
  vortex->radial_ratio = -0.2f;
  vortex->axial_ratio = 0.1f;
  vortex->fluctuation = 0.7f;
  vortex->fluctuation_speed = 2.0f;
  vortex->lobes = 2;
  vortex->seed = 11;
  emb_force *noise = force(embForceKind_noise);
  noise->space = 1;
  noise->delay = 800.0f;
  noise->noise_algorithm = 2;
  noise->strength = 3.0f;
  noise->radius = 0.0f;
}

// Relative particles: a Wind and an Attract in world space, prepared in the
// emitter's frame, and a delayed Vortex decided per location.
void RelativeForces(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *wind = force(embForceKind_wind);
  wind->direction[0] = 1.0f, wind->direction[1] = wind->direction[2] = 0.0f;
  wind->strength = 0.6f;
  emb_force *attract = force(embForceKind_attract);
  attract->origin[0] = attract->origin[2] = 0.0f, attract->origin[1] = 2.0f;
  attract->strength = 1.0f;
  emb_force *vortex = force(embForceKind_vortex);
  vortex->space = 1;
  vortex->delay = 200.0f;
  vortex->origin[0] = vortex->origin[1] = vortex->origin[2] = 0.0f;
  vortex->axis[0] = vortex->axis[2] = 0.0f, vortex->axis[1] = 1.0f;
  vortex->strength = 2.0f;
  vortex->radial_ratio = 0.2f;
  vortex->axial_ratio = 0.0f;
  vortex->fluctuation = 0.0f;
}

void JustWind(const std::function<emb_force *(uint32_t)> &force) {
  emb_force *wind = force(embForceKind_wind);
  wind->direction[0] = 0.3f, wind->direction[1] = 0.0f, wind->direction[2] = 1.0f;
  wind->strength = 1.2f;
}

class GpuParticleShaderFountain : public GpuParticleShader, public ::testing::WithParamInterface<ForceCase> {
 protected:
  // Sprites of 0.6 x 0.4 shooting up in a cone, slowing over their lives
  // (velocity graph 1 -> 0.4) under weight, drag with a variation, a Wind,
  // an Attract and a Vortex; 600 to 1000 ms lives, so that some die within
  // the second; the ramp position, intensity and width follow the life.
  emb_effect_descriptor *Fountain(const ForceCase &c) {
    // Graph sets with every graph, as the editor makes them.
    emb_effect_descriptor *effect = FullStill("Fountain", 1, 240.0f);
    emb_effect_descriptor *e = effect->children[0];
    e->emitter_flags |= embEmitterFlag_run_on_gpu;
    e->core.gpu_capacity = 2048;
    const uint32_t set = e->core.graph_set_index;
    Constant(set, embEmitterGraph_base_life, 600.0f);
    Constant(set, embEmitterGraph_variation_life, 400.0f);
    Constant(set, embEmitterGraph_base_velocity, 3.0f);
    Constant(set, embEmitterGraph_variation_velocity, 1.0f);
    Constant(set, embEmitterGraph_property_emission_range, 0.6f);
    Constant(set, embEmitterGraph_base_weight, 2.0f);
    Constant(set, embEmitterGraph_variation_weight, 0.5f);
    Constant(set, embEmitterGraph_base_width, 0.6f);
    Constant(set, embEmitterGraph_base_height, 0.4f);
    Constant(set, embEmitterGraph_variation_width, 0.0f);
    Constant(set, embEmitterGraph_variation_height, 0.0f);
    SetGraph(set, embEmitterGraph_overtime_velocity, {{0.0f, 1.0f}, {1.0f, 0.4f}});
    SetGraph(set, embEmitterGraph_overtime_intensity, {{0.0f, 1.0f}, {1.0f, 0.25f}});
    SetGraph(set, embEmitterGraph_overtime_gradient_mapper, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    SetGraph(set, embEmitterGraph_overtime_width, {{0.0f, 0.5f}, {1.0f, 1.5f}});
    Constant(set, embEmitterGraph_overtime_height, 1.0f);
    Constant(set, embEmitterGraph_overtime_weight, 1.0f);
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);

    emb_emitter_properties &p = PropertiesOf(e);
    p.drag_half_life = 1.5f;
    p.drag_variation = 0.75f;
    Scene(effect, c.scene);
    // Forces in world space without delay, falling off linearly from 1 to
    // 0.25 over 8 units.
    auto force = [&](uint32_t kind) {
      emb_force *f = emb__add_force(e, kind);
      EXPECT_NE(f, nullptr);
      f->space = 0;  // world
      f->delay = 0.0f;
      f->radius = 8.0f;
      emb_graph &falloff = library->graph_sets[f->graph_set].graphs[0];
      falloff.easing_type = c.easing;
      falloff.nodes[0].value = falloff.nodes[0].right_y = 1.0f;
      falloff.nodes[1].value = falloff.nodes[1].left_y = 0.25f;
      emb__update_graph_easing(&falloff);
      return f;
    };
    c.add(force);
    EXPECT_TRUE(emb__prepare_library_after_load(library));
    // The noise kinds of the forces set up after they were added. (The update
    // also makes the effect spawn at user locations, as GPU emitters' effects
    // do; the cases without locations spawn at the effect.)
    const uint32_t effect_flags = effect->effect_flags;
    emb__update_emitter_flags(e);
    effect->effect_flags = effect_flags;
    e->control_flags |= embControlFlag_forces;
    EXPECT_NE(e->control_flags & embControlFlag_forces, 0u) << "the emitter has forces";
    EXPECT_TRUE(emb__update_global_lookup_data());
    return effect;
  }
  // The case's scene beside its forces (k* flags).
  void Scene(emb_effect_descriptor *effect, uint32_t scene) {
    emb_effect_descriptor *e = effect->children[0];
    const uint32_t set = e->core.graph_set_index;
    emb_emitter_properties &p = PropertiesOf(e);
    if (scene & kNoise) {
      // Offsets spread over 2 units, resolutions of 1.5 that shrink to a half
      // over the life; a turbulence that rises, a motion randomness that falls.
      Constant(set, embEmitterGraph_variation_noise_resolution, 1.5f);
      Constant(set, embEmitterGraph_variation_motion_randomness, 1.0f);
      ControlsOf(e).noise_offset_variation = 2.0f;
      ControlsOf(e).base_noise_step_x = 0.4f;
      ControlsOf(e).base_noise_step_y = -0.2f;
      ControlsOf(e).base_noise_step_z = 0.1f;
      SetGraph(set, embEmitterGraph_overtime_noise_resolution, {{0.0f, 1.0f}, {1.0f, 0.5f}});
      SetGraph(set, embEmitterGraph_overtime_velocity_turbulance, {{0.0f, 0.5f}, {1.0f, 1.5f}});
      SetGraph(set, embEmitterGraph_overtime_motion_randomness, {{0.0f, 1.0f}, {1.0f, 0.3f}});
    }
    if (scene & kFineNoise) Constant(set, embEmitterGraph_variation_noise_resolution, 0.3f);
    if (scene & kSpeedBias) p.noise_speed_bias = 0.6f;
    if (scene & kAtLocations) {
      effect->effect_flags |= embEffectFlag_user_spawn_locations;
      ControlsOf(e).emission_type = embEmissionType_icosphere;
      for (uint32_t g : {embEmitterGraph_property_emitter_width, embEmitterGraph_property_emitter_height,
                         embEmitterGraph_property_emitter_depth})
        Constant(set, g, 0.5f);
    }
    if (scene & kRelative) e->property_flags |= embPropertyFlag_relative_position;
    if (scene & kTurned) {
      // Sprites aligned with the emitter and at its angle, turned by their
      // location.
      p.vector_align_type = 2;
      e->emitter_flags |= embEmitterFlag_relative_angle;
      if (emb_particle_properties *sprite = emb__get_particle_properties(e)) sprite->flags &= ~3u;  // facing the camera
      emb__update_emitter_flag_word(e);
    }
    if (scene & kSingle) {
      // One particle that lives past the run, pushed out along its direction.
      e->property_flags |= embPropertyFlag_single;
      ControlsOf(e).spawn_amount = 1;
      ControlsOf(e).spawn_amount_variation = 0;
      Constant(set, embEmitterGraph_base_life, 3000.0f);
      Constant(set, embEmitterGraph_variation_life, 0.0f);
      p.spawn_impulse = 4.0f;
      p.spawn_impulse_variation = 1.5f;
    }
  }

  // Gives a location an orientation, as a host's tweak record would (the
  // next update takes it over).
  static void TurnLocation(emb_stage *stage, uint64_t location, emb_quaternion q) {
    emb_stage_hold hold(stage);
    std::lock_guard<std::mutex> lock(emb__spawn_location_lock());
    emb_spawn_location_store *store = emb__get_spawn_location_store(stage, location);
    ASSERT_NE(store, nullptr);
    const uint32_t index = uint32_t(location) & 0xFFFFF;
    store->host_tweaks[index].rotation = emb__pack_rotation(q);
    store->host[index].flags |= embHostLocation_tweaks;
  }

  // The locations of a case: the first at the start, the second from tick
  // 20; with kMoving both (and the effect) travel every tick.
  void PlaceLocations(emb_stage *stage, uint32_t handle, uint32_t tick, uint32_t scene, std::vector<uint64_t> *at) {
    if (!(scene & kAtLocations)) return;
    const float first[3] = {1.0f, 0.0f, -0.5f}, second[3] = {-2.0f, 0.5f, 1.0f};
    if (tick == 0) at->push_back(emb_AddSpawnLocation(stage, handle, first, embSpawnLocation_untimed));
    if (tick == 20) at->push_back(emb_AddSpawnLocation(stage, handle, second, embSpawnLocation_untimed));
    if ((scene & kTurned) && (tick == 0 || tick == 20)) {
      const float axis[2][3] = {{0.3f, 1.0f, 0.2f}, {1.0f, 0.0f, 0.5f}}, angle[2] = {0.9f, -0.6f};
      const float *a = axis[tick ? 1 : 0];
      const float half = angle[tick ? 1 : 0] * 0.5f, n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      const float k = std::sin(half) / n;
      TurnLocation(stage, at->back(), emb_quaternion{std::cos(half), a[0] * k, a[1] * k, a[2] * k});
    }
    if (!(scene & kMoving)) return;
    const float t = float(tick) * float(kTickMs) * 0.001f;
    const float effect_at[3] = {1.5f * t, 0.3f * t, -t};
    emb_SetEffectPositionVec3(stage, handle, effect_at);
    for (size_t i = 0; i < at->size(); ++i) {
      const float *base = i == 0 ? first : second;
      const float moved[3] = {base[0] + effect_at[0], base[1] + effect_at[1] + 0.5f * std::sin(4.0f * t),
                              base[2] + effect_at[2]};
      emb_UpdateSpawnLocation(stage, (*at)[i], moved);
    }
  }
  emb_stage *Stage(uint32_t gpu_capacity) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = kInstances;
    info.gpu_particle_capacity = gpu_capacity;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 99);
    return stage;
  }
};

TEST_P(GpuParticleShaderFountain, SixtyTicksMatchTheCpuPathOfTheSameEmitter) {
  const ForceCase &c = GetParam();
  emb_effect_descriptor *effect = Fountain(c);
  if (c.scene & kNoise) {
    ASSERT_NE(effect->children[0]->control_flags & embControlFlag_noise_kinds, 0u) << "the emitter uses noise";
  }
  emb_stage *gpu = Stage(2048);
  emb_stage *cpu = Stage(0);
  ASSERT_TRUE(gpu && cpu);
  const uint32_t gpu_handle = emb__add_effect_to_stage(gpu, effect);
  const uint32_t cpu_handle = emb__add_effect_to_stage(cpu, effect);
  ASSERT_NE(gpu_handle, EMB_NO_INDEX);
  ASSERT_NE(cpu_handle, EMB_NO_INDEX);
  ASSERT_NE(Emitters(gpu, gpu_handle)[0]->gpu_record, EMB_NO_INDEX) << "runs on the GPU";
  ASSERT_EQ(Emitters(cpu, cpu_handle)[0]->gpu_record, EMB_NO_INDEX) << "runs on the CPU";
  MakeBuffers(gpu);
  if (HasFatalFailure()) return;

  // Fetched after every tick at first, then after 2, 3 and 5 ticks at once
  // (frames of the preview that fell behind): 60 ticks in all.
  const uint32_t groups[] = {1, 1, 1, 1, 1, 2, 3, 5, 1, 2, 3, 5, 8, 2, 4, 6, 4, 2, 8};
  uint32_t ticks = 0;
  std::vector<uint64_t> gpu_locations, cpu_locations;
  for (uint32_t n : groups) {
    for (uint32_t i = 0; i < n; ++i, ++ticks) {
      PlaceLocations(gpu, gpu_handle, ticks, c.scene, &gpu_locations);
      PlaceLocations(cpu, cpu_handle, ticks, c.scene, &cpu_locations);
      emb_UpdateStage(gpu, kTickMs);
      emb_UpdateStage(cpu, kTickMs);
    }
    FetchAndSimulate(gpu);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(ticks, 60u);
  // The last tick's forces, as the case expects them.
  {
    const uint32_t first_tick = Word(8), count = Word(12);
    const uint64_t tick = last_frame_.records_offset + uint64_t(first_tick + count - 1) * 64;
    ASSERT_EQ(Word(tick + 52), GetParam().records);
    uint32_t wobbles = 0;
    for (uint32_t r = 0; r < GetParam().records;
         r += 1 + ((Word(last_frame_.records_offset + uint64_t(Word(tick + 48) + r) * 64) & 0x400u) != 0))
      wobbles += (Word(last_frame_.records_offset + uint64_t(Word(tick + 48) + r) * 64) & 0x400u) != 0;
    EXPECT_EQ(wobbles, GetParam().wobbles);
    uint32_t flags = 0;
    for (uint32_t r = 0; r < GetParam().records; ++r)
      flags |= Word(last_frame_.records_offset + uint64_t(Word(tick + 48) + r) * 64);
    EXPECT_EQ(flags & c.flags, c.flags) << std::hex << flags << ": the records the case is about";
    if (c.scene & kTurned) {
      EXPECT_NE(Word(24) & 0x400u, 0u) << "sprites at the emitter's angle";
    }
  }

  ExpectPoolHoldsTheCpuParticles(cpu, cpu_handle, 100, (c.scene & kSingle) != 0);
  EXPECT_GT(dispatches_, 0u);
}

// The force flags of word 0 the cases look for.
constexpr uint32_t kPerLocation = 0x800, kTimed = 0x1000, kFalloff = 0x200;
constexpr uint32_t kSmoothStep = embEasingType_smooth_step << 16, kInCubic = embEasingType_in_cubic << 16;

INSTANTIATE_TEST_SUITE_P(
    Forces, GpuParticleShaderFountain,
    ::testing::Values(
        ForceCase{"WindAttractVortex", WindAttractVortex, 3, 0},
        ForceCase{"ShockwaveAndWobblingVortex", ShockwaveAndWobblingVortex, 3, 1},
        ForceCase{"SmoothStepProfiles", WindAttractVortex, 3, 0, 0, embEasingType_smooth_step, kSmoothStep},
        ForceCase{"InCubicProfiles", ShockwaveAndWobblingVortex, 3, 1, 0, embEasingType_in_cubic, kInCubic},
        ForceCase{"SimplexNoise", SimplexNoise, 1, 0, kNoise},
        ForceCase{"CurlNoiseWithFalloffAndSpeedBias", CurlNoiseWithFalloff, 2, 0, kNoise | kSpeedBias,
                  embEasingType_out_cubic, kFalloff},
        ForceCase{"ValueNoise", ValueNoise, 1, 0, kNoise},
        ForceCase{"FineStrongSimplexNoise", StrongSimplexNoise, 1, 0, kNoise | kFineNoise},
        ForceCase{"FineValueNoise", ValueNoise, 1, 0, kNoise | kFineNoise},
        ForceCase{"WhiteNoiseWithSpeedBias", WhiteNoise, 1, 0, kNoise | kSpeedBias},
        ForceCase{"AttractAndVortexPerLocation", AttractAndVortexPerLocation, 2, 0, kAtLocations, embEasingType_linear,
                  kPerLocation},
        ForceCase{"NoiseFalloffPerLocation", NoiseFalloffPerLocation, 1, 0, kAtLocations | kNoise,
                  embEasingType_smooth_step, kPerLocation | kFalloff | kSmoothStep},
        ForceCase{"TimedWindShockwaveWobbleAndNoisePerLocation", TimedPerLocation, 4, 1, kAtLocations | kNoise,
                  embEasingType_linear, kPerLocation | kTimed},
        ForceCase{"RelativeParticlesOnAMovingEffect", RelativeForces, 3, 0, kAtLocations | kRelative | kMoving,
                  embEasingType_linear, kPerLocation},
        ForceCase{"RelativeParticlesAtTurnedLocations", RelativeForces, 3, 0, kAtLocations | kRelative | kTurned,
                  embEasingType_linear, kPerLocation},
        ForceCase{"AttractAndVortexPerTurnedLocation", AttractAndVortexPerLocation, 2, 0, kAtLocations | kTurned,
                  embEasingType_linear, kPerLocation},
        ForceCase{"SingleParticleWithImpulse", JustWind, 1, 0, kSingle}),
    [](const ::testing::TestParamInfo<ForceCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Spawns the GPU makes: emitters at user spawn locations

// One emission shape, with the property flags and settings it is tried with.
struct ShapeCase {
  const char *name;
  uint32_t type;
  uint32_t property_flags;  // fill, uniform distribution, grid
  uint32_t direction;  // emission direction mode
  float grid[3];  // rows, columns, depth of a grid
  uint32_t emission_bits = 0;  // emission and roll steps (restarting each tick) when not 0
  uint32_t extras = 0;  // kOriented, kThreeD, kSplatter
};

enum : uint32_t {
  kOriented = 0x1,  // the tweaked location is turned; angles are relative to it
  kThreeD = 0x2,  // sprites turn freely: pitch and yaw as well as roll
  kSplatter = 0x4,  // points scattered in a ball round the shape point
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class GpuParticleShaderSpawn : public GpuParticleShader, public ::testing::WithParamInterface<ShapeCase> {
 protected:
  // Sprites spawned on the case's shape of 2 x 1.5 x 1 at user spawn
  // locations, shooting out in a cone with variation in every attribute
  // the spawn draws: 600 to 1000 ms lives, speed 3 +- 1, weight, sizes,
  // spins, angles and a random colour.
  emb_effect_descriptor *Sprayer(const ShapeCase &c) {
    emb_effect_descriptor *effect = FullStill("Sprayer", 1, 120.0f);
    effect->effect_flags |= embEffectFlag_user_spawn_locations;
    emb_effect_descriptor *e = effect->children[0];
    e->emitter_flags |= embEmitterFlag_run_on_gpu;
    e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
    e->property_flags &= ~uint32_t(embPropertyFlag_relative_position | embPropertyFlag_fill_area |
                                   embPropertyFlag_uniform_distribution | embPropertyFlag_spawn_on_grid);
    e->property_flags |= c.property_flags | embPropertyFlag_random_color;
    e->core.gpu_capacity = 2048;
    emb_spawn_controls &controls = ControlsOf(e);
    controls.emission_type = c.type;
    controls.grid_rows = c.grid[0], controls.grid_columns = c.grid[1], controls.grid_depth = c.grid[2];
    emb_emitter_properties &properties = PropertiesOf(e);
    properties.emission_direction = c.direction;
    if (c.emission_bits) {
      properties.emission_distribution = 3;  // permuted
      properties.emission_divisions = 7;
      properties.emission_jitter = 0.5f;
      properties.emission_bits = c.emission_bits;
      properties.roll_distribution = 2;  // ping-pong
      properties.roll_divisions = 5;
      properties.roll_jitter = 0.25f;
      properties.roll_bits = 1;
    }
    const uint32_t set = e->core.graph_set_index;
    Constant(set, embEmitterGraph_property_emitter_width, 2.0f);
    Constant(set, embEmitterGraph_property_emitter_height, 1.5f);
    Constant(set, embEmitterGraph_property_emitter_depth, 1.0f);
    Constant(set, embEmitterGraph_property_emission_range, 0.7f);
    Constant(set, embEmitterGraph_base_life, 600.0f);
    Constant(set, embEmitterGraph_variation_life, 400.0f);
    Constant(set, embEmitterGraph_base_velocity, 3.0f);
    Constant(set, embEmitterGraph_variation_velocity, 1.0f);
    Constant(set, embEmitterGraph_base_weight, 1.0f);
    Constant(set, embEmitterGraph_variation_weight, 0.5f);
    Constant(set, embEmitterGraph_base_width, 0.3f);
    Constant(set, embEmitterGraph_base_height, 0.2f);
    Constant(set, embEmitterGraph_variation_width, 0.2f);
    Constant(set, embEmitterGraph_variation_height, 0.1f);
    Constant(set, embEmitterGraph_base_roll_spin, 1.0f);
    Constant(set, embEmitterGraph_variation_roll_spin, 2.0f);
    SetGraph(set, embEmitterGraph_overtime_velocity, {{0.0f, 1.0f}, {1.0f, 0.5f}});
    SetGraph(set, embEmitterGraph_overtime_intensity, {{0.0f, 1.0f}, {1.0f, 0.25f}});
    SetGraph(set, embEmitterGraph_overtime_width, {{0.0f, 0.5f}, {1.0f, 1.5f}});
    Constant(set, embEmitterGraph_overtime_height, 1.0f);
    Constant(set, embEmitterGraph_overtime_weight, 1.0f);
    Constant(set, embEmitterGraph_overtime_roll_spin, 1.0f);
    e->angle_offset = 3.0f;  // random roll up to 3 radians
    e->angle_offset_pitch = 1.0f, e->angle_offset_yaw = 2.0f;
    if (c.extras & kOriented) e->emitter_flags |= embEmitterFlag_relative_angle;
    if (c.extras & kThreeD) {
      emb_particle_properties *particle = emb__get_particle_properties(e);
      EXPECT_NE(particle, nullptr);
      if (particle) particle->flags = (particle->flags & ~3u) | 1u;  // billboard free
      Constant(set, embEmitterGraph_base_pitch_spin, 0.5f);
      Constant(set, embEmitterGraph_variation_yaw_spin, 1.5f);
    }
    if (c.extras & kSplatter) Constant(set, embEmitterGraph_property_splatter, 0.4f);
    emb__update_emitters_flags(effect);
    EXPECT_TRUE(emb__prepare_library_after_load(library));
    EXPECT_TRUE(emb__update_global_lookup_data());
    return effect;
  }
  emb_stage *Stage(uint32_t gpu_capacity) {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = kInstances;
    info.gpu_particle_capacity = gpu_capacity;
    emb_stage *stage = MakeStage(info);
    if (stage) emb_SetStageSeed(stage, 7);
    return stage;
  }
  // Three locations: one that moves every tick, one still with tweaks
  // (wider particles, slower, a larger shape), and a plain still one.
  struct Locations {
    uint64_t moving, tweaked;
  };
  Locations Place(emb_stage *stage, uint32_t handle, bool oriented) {
    const float a[3] = {-2.0f, 0.5f, 0.0f}, b[3] = {2.5f, 1.0f, -1.0f};
    Locations l{emb_AddSpawnLocation(stage, handle, a, embSpawnLocation_untimed),
                emb_AddSpawnLocation(stage, handle, b, embSpawnLocation_untimed)};
    EXPECT_NE(l.moving, ~uint64_t(0));
    EXPECT_NE(l.tweaked, ~uint64_t(0));
    const float c[3] = {0.0f, -1.0f, 2.0f};
    EXPECT_NE(emb_AddSpawnLocation(stage, handle, c, embSpawnLocation_untimed), ~uint64_t(0));
    emb_SetSpawnLocationParticleWidth(stage, l.tweaked, 1.5f);
    emb_SetSpawnLocationVelocity(stage, l.tweaked, 0.8f);
    emb_SetSpawnLocationSpin(stage, l.tweaked, 0.5f);
    emb_SetSpawnLocationWidth(stage, l.tweaked, 1.25f);
    if (oriented) {
      // A quarter turn about a tilted axis (the store keeps it packed).
      emb_spawn_location_store *store = emb__get_spawn_location_store(stage, l.tweaked);
      EXPECT_NE(store, nullptr);
      const float s = std::sin(0.4f), k = 1.0f / std::sqrt(3.0f);
      if (store)
        store->host_tweaks[uint32_t(l.tweaked) & 0xFFFFF].rotation =
            emb__pack_rotation({std::cos(0.4f), s * k, s * k, -s * k});
    }
    return l;
  }
  static void Move(emb_stage *stage, const Locations &l, uint32_t tick) {
    const float t = float(tick) * 0.05f;
    const float at[3] = {-2.0f + std::cos(t), 0.5f + 0.3f * t, std::sin(t)};
    emb_UpdateSpawnLocation(stage, l.moving, at);
  }
};

TEST_P(GpuParticleShaderSpawn, SixtyTicksMatchTheCpuSpawnOfTheSameEmitter) {
  emb_effect_descriptor *effect = Sprayer(GetParam());
  emb_stage *gpu = Stage(2048);
  emb_stage *cpu = Stage(0);
  ASSERT_TRUE(gpu && cpu);
  const uint32_t gpu_handle = emb__add_effect_to_stage(gpu, effect);
  const uint32_t cpu_handle = emb__add_effect_to_stage(cpu, effect);
  ASSERT_NE(gpu_handle, EMB_NO_INDEX);
  ASSERT_NE(cpu_handle, EMB_NO_INDEX);
  ASSERT_NE(Emitters(gpu, gpu_handle)[0]->gpu_record, EMB_NO_INDEX) << "runs on the GPU";
  ASSERT_EQ(Emitters(cpu, cpu_handle)[0]->gpu_record, EMB_NO_INDEX) << "runs on the CPU";
  const bool oriented = (GetParam().extras & kOriented) != 0;
  const Locations on_gpu = Place(gpu, gpu_handle, oriented), on_cpu = Place(cpu, cpu_handle, oriented);
  MakeBuffers(gpu);
  if (HasFatalFailure()) return;

  const uint32_t groups[] = {1, 1, 1, 1, 1, 2, 3, 5, 1, 2, 3, 5, 8, 2, 4, 6, 4, 2, 8};
  uint32_t ticks = 0, gpu_spawn_ticks = 0, block_flags = 0;
  float splatter = 0.0f;
  for (uint32_t n : groups) {
    for (uint32_t i = 0; i < n; ++i, ++ticks) {
      Move(gpu, on_gpu, ticks);
      Move(cpu, on_cpu, ticks);
      emb_UpdateStage(gpu, kTickMs);
      emb_UpdateStage(cpu, kTickMs);
    }
    FetchAndSimulate(gpu);
    if (HasFatalFailure()) return;
    const uint32_t first_tick = Word(8), count = Word(12);
    for (uint32_t t = 0; t < count; ++t) {
      const uint64_t tick = last_frame_.records_offset + uint64_t(first_tick + t) * 64;
      if (!Word(tick + 56)) continue;
      ++gpu_spawn_ticks;
      const uint64_t block = last_frame_.records_offset + uint64_t(Word(tick + 12)) * 64;
      block_flags = Word(block + 4), splatter = as_float(Word(block + 44));
    }
  }
  ASSERT_EQ(ticks, 60u);
  EXPECT_GT(gpu_spawn_ticks, 50u) << "the spawns ran on the GPU";
  EXPECT_EQ(last_frame_.spawn_count, 0u) << "and none on the CPU";
  uint32_t drawn = 0;
  for (const auto &entry : PoolParticles()) drawn += entry.second.alive && entry.second.instance.size != 0;
  EXPECT_GT(drawn, 50u) << "the emitter draws";
  ExpectPoolHoldsTheCpuParticles(cpu, cpu_handle, 50);
  // The spawn block asks for what the case is about.
  const ShapeCase &c = GetParam();
  const uint32_t want = (c.property_flags & embPropertyFlag_fill_area ? 0x2000u : 0u) |
                        (c.property_flags & embPropertyFlag_uniform_distribution ? 0x8000u : 0u) |
                        (c.property_flags & embPropertyFlag_spawn_on_grid ? 0x20000u : 0u) |
                        (c.emission_bits ? 0x300000u : 0u) | (c.extras & kThreeD ? 0x10u : 0u) |
                        (c.extras & kOriented ? 0x100u : 0u);
  EXPECT_EQ(block_flags & want, want) << std::hex << block_flags;
  EXPECT_EQ(splatter != 0.0f, (c.extras & kSplatter) != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GpuParticleShaderSpawn,
    ::testing::Values(
        ShapeCase{"Point", embEmissionType_point, 0, 3, {1, 1, 1}},
        ShapeCase{"PointSteps", embEmissionType_point, 0, 3, {1, 1, 1}, 1},
        ShapeCase{"PointSpiralSteps", embEmissionType_point, 0, 3, {1, 1, 1}, 1 | 4},
        ShapeCase{"DiscRingSteps", embEmissionType_disc, 0, 3, {1, 1, 1}, 1 | 2},
        ShapeCase{"User", embEmissionType_user, 0, 3, {1, 1, 1}},
        ShapeCase{"PointSplatterThreeD", embEmissionType_point, 0, 3, {1, 1, 1}, 0, kSplatter | kThreeD},
        ShapeCase{"AreaOrientedLocation", embEmissionType_area, 0, 4, {1, 1, 1}, 0, kOriented},
        ShapeCase{"DiscOrientedThreeD",
                  embEmissionType_disc,
                  embPropertyFlag_fill_area,
                  1,
                  {1, 1, 1},
                  0,
                  kOriented | kThreeD | kSplatter},
        ShapeCase{"AreaSurfaceFacing", embEmissionType_area, 0, 4, {1, 1, 1}},
        ShapeCase{"AreaFilledOutwards", embEmissionType_area, embPropertyFlag_fill_area, 1, {1, 1, 1}},
        ShapeCase{"AreaGrid", embEmissionType_area, embPropertyFlag_spawn_on_grid, 3, {4, 3, 2}},
        ShapeCase{"Line", embEmissionType_line, 0, 3, {1, 1, 1}},
        ShapeCase{"LineGrid", embEmissionType_line, embPropertyFlag_spawn_on_grid, 1, {1, 5, 1}},
        ShapeCase{"EllipseShell", embEmissionType_ellipse, 0, 4, {1, 1, 1}},
        ShapeCase{"EllipseUniformFilled",
                  embEmissionType_ellipse,
                  embPropertyFlag_fill_area | embPropertyFlag_uniform_distribution,
                  2,
                  {1, 1, 1}},
        ShapeCase{"Cylinder", embEmissionType_cylinder, 0, 4, {1, 1, 1}},
        ShapeCase{"CylinderFilledInwards", embEmissionType_cylinder, embPropertyFlag_fill_area, 0, {1, 1, 1}},
        ShapeCase{"Disc", embEmissionType_disc, embPropertyFlag_fill_area, 1, {1, 1, 1}},
        ShapeCase{"DiscUniformRing", embEmissionType_disc, embPropertyFlag_uniform_distribution, 3, {1, 1, 1}}),
    [](const ::testing::TestParamInfo<ShapeCase> &info) { return info.param.name; });

// Where the sprite shaders draw an instance (the own-th of its buffer) at
// interpolation t: on the line from the instance its link names in the
// previous buffer to its own position when it continues from the last
// output, else where it is.
void DrawnPosition(const emb_sprite_instance &s, uint32_t own, const emb_sprite_instance *previous,
                   uint32_t previous_count, float t, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = s.position[c];
  uint32_t index = s.link & embSpriteLink_index;
  if (index == embSpriteLink_index || !(s.image_flags & 0x8000u)) return;
  if (s.link & embSpriteLink_relative) index = own - index;
  if (index >= previous_count) return;
  for (int c = 0; c < 3; ++c) out[c] = previous[index].position[c] * (1.0f - t) + s.position[c] * t;
}

// The shader writes into the preview layer's two buffers in turn, as the
// preview does from one output to the next, and the sprites it writes
// continue from those of the last output: drawn between two outputs, a GPU
// sprite lies between its particle's two positions, where the CPU sprite of
// the same particle of the same emitter lies.
class GpuSpriteInterpolation : public GpuParticleShaderFountain {};

TEST_P(GpuSpriteInterpolation, SpritesBetweenTwoOutputsLieWhereTheCpuDrawsThem) {
  emb_effect_descriptor *effect = Fountain(GetParam());
  emb_stage *gpu = Stage(2048);
  emb_stage *cpu = Stage(0);
  ASSERT_TRUE(gpu && cpu);
  const uint32_t gpu_handle = emb__add_effect_to_stage(gpu, effect);
  const uint32_t cpu_handle = emb__add_effect_to_stage(cpu, effect);
  ASSERT_NE(gpu_handle, EMB_NO_INDEX);
  ASSERT_NE(cpu_handle, EMB_NO_INDEX);
  MakeBuffers(gpu);
  if (HasFatalFailure()) return;
  AlternateInstanceBuffers();
  if (HasFatalFailure()) return;

  // Each GPU sprite of a particle booked at the last fetch links to that
  // fetch's instance of the same particle and is drawn halfway between the
  // two at 0.5; a newer one is drawn where it is.
  uint32_t continuing = 0, fresh = 0;
  auto check_links = [&](const std::map<uint32_t, PoolParticle> &before) {
    const auto *previous = reinterpret_cast<const emb_sprite_instance *>(PreviousInstances().data());
    for (const auto &[uid, g] : PoolParticles()) {
      if (g.instance.size == 0) continue;  // died before its retirement: not drawn
      SCOPED_TRACE("uid " + std::to_string(uid));
      auto was = before.find(uid);
      if (was == before.end()) {
        EXPECT_EQ(g.instance.image_flags & 0x8000u, 0u) << "a particle new since the last fetch has no continuity";
        ++fresh;
        continue;
      }
      ASSERT_NE(g.instance.image_flags & 0x8000u, 0u) << "continues from the last fetch";
      const uint32_t link = g.instance.link & embSpriteLink_index;
      ASSERT_EQ(g.instance.link & embSpriteLink_relative, 0u);
      ASSERT_LT(link, kInstances);
      ASSERT_EQ(std::memcmp(previous[link].position, was->second.instance.position, 12), 0)
          << "linked to its own instance of the last fetch";
      float at[3];
      DrawnPosition(g.instance, 0, previous, kInstances, 0.5f, at);
      for (int c = 0; c < 3; ++c) {
        const float half = 0.5f * (was->second.instance.position[c] + g.instance.position[c]);
        ASSERT_NEAR(at[c], half, 1e-5f * (1.0f + std::fabs(half))) << "axis " << c;
      }
      ++continuing;
    }
  };

  // Outputs one and two ticks apart, each fetched and simulated at once or
  // several fetched together (a preview that did not draw for a while), for
  // two seconds: well past the first particles' booked retirement, so that
  // the ring's read position moves between fetches. The last output is two
  // ticks after the one before and fetched alone.
  struct Step {
    uint32_t updates, ticks;
  };
  const Step pattern[] = {{1, 1}, {1, 1}, {1, 2}, {1, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 1}, {3, 1}, {1, 2}, {1, 2},
                          {1, 1}, {2, 2}, {1, 1}, {1, 1}, {1, 2}, {1, 1}, {4, 1}, {1, 1}, {1, 2}, {1, 1}, {1, 1},
                          {2, 1}, {1, 1}, {1, 2}, {1, 1}, {1, 1}, {3, 2}, {1, 1}, {1, 2}, {1, 1}, {1, 2}, {1, 1}};
  std::vector<Step> steps;
  uint32_t ticks = 0;
  while (ticks < 120)
    for (const Step &step : pattern) {
      steps.push_back(step);
      ticks += step.updates * step.ticks;
    }
  steps.push_back({1, 2});
  std::map<uint32_t, PoolParticle> before;
  std::vector<emb_sprite_instance> cpu_before;
  uint32_t retiring_fetches = 0;  // fetches after which the ring had retired particles
  for (const Step &step : steps) {
    const bool fetched_before = !upload_copy_.empty();
    if (fetched_before) before = PoolParticles();
    for (uint32_t u = 0; u < step.updates; ++u) {
      const emb_sprite_instance *sprites = emb_GetInstanceBuffer(cpu);
      cpu_before.assign(sprites, sprites + emb_GetLayerInstanceCount(cpu, 0));
      emb_UpdateStage(gpu, step.ticks * kTickMs);
      emb_UpdateStage(cpu, step.ticks * kTickMs);
    }
    FetchAndSimulate(gpu);
    if (HasFatalFailure()) return;
    retiring_fetches += Word(44) != 0;  // the emitter record's particles retired since the last fetch
    if (fetched_before) check_links(before);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(retiring_fetches, 10u);
  EXPECT_GT(continuing, 1000u);
  EXPECT_GT(fresh, 100u) << "particles spawned since the last fetch";

  // The CPU sprite of each particle, drawn between its own two outputs, lies
  // where the GPU sprite of the same particle is drawn.
  const auto *previous = reinterpret_cast<const emb_sprite_instance *>(PreviousInstances().data());
  const std::map<uint32_t, PoolParticle> pool = PoolParticles();
  const emb_emitter_instance *emitter = Emitters(cpu, cpu_handle)[0];
  const emb_soa_buffer &bank = Bank(cpu, emitter);
  emb_particle_bank_streams *streams = emb__particle_bank_streams(cpu, emitter->bank);
  const emb_sprite_instance *cpu_sprites = emb_GetInstanceBuffer(cpu);
  const uint32_t cpu_count = emb_GetLayerInstanceCount(cpu, 0);
  std::map<std::vector<float>, uint32_t> sprite_at;
  for (uint32_t i = 0; i < cpu_count; ++i)
    sprite_at[{cpu_sprites[i].position[0], cpu_sprites[i].position[1], cpu_sprites[i].position[2]}] = i;
  uint32_t compared = 0, moved = 0;
  for (uint32_t i = 0; i < bank.count; ++i) {
    const uint32_t slot = (bank.start + i) % bank.capacity;
    const uint32_t uid = emb__stream_u(streams, embParticleStream_uid)[slot];
    SCOPED_TRACE("uid " + std::to_string(uid));
    auto g = pool.find(uid);
    ASSERT_NE(g, pool.end());
    if (g->second.instance.size == 0) continue;
    std::vector<float> key(3);
    for (uint32_t c = 0; c < 3; ++c) key[c] = emb__stream_f(streams, embParticleStream_position_x + c)[slot];
    auto sprite = sprite_at.find(key);
    ASSERT_NE(sprite, sprite_at.end()) << "the CPU's sprite of the particle";
    const emb_sprite_instance &want = cpu_sprites[sprite->second];
    EXPECT_EQ(g->second.instance.image_flags & 0x8000u, want.image_flags & 0x8000u) << "the same continuity";
    for (float t : {0.25f, 0.5f, 0.8f}) {
      float cpu_at[3], gpu_at[3];
      DrawnPosition(want, sprite->second, cpu_before.data(), uint32_t(cpu_before.size()), t, cpu_at);
      DrawnPosition(g->second.instance, 0, previous, kInstances, t, gpu_at);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(gpu_at[c], cpu_at[c], 1e-3f * (1.0f + std::fabs(cpu_at[c]))) << "axis " << c << " at " << t;
      moved += std::fabs(cpu_at[1] - want.position[1]) > 1e-3f;
    }
    if (HasFailure()) break;
    ++compared;
  }
  EXPECT_GT(compared, 100u);
  EXPECT_GT(moved, 100u) << "the sprites drawn between outputs are not where the last output left them";
}

INSTANTIATE_TEST_SUITE_P(Forces, GpuSpriteInterpolation,
                         ::testing::Values(ForceCase{"WindAttractVortex", WindAttractVortex, 3, 0}),
                         [](const ::testing::TestParamInfo<ForceCase> &info) { return info.param.name; });

}  // namespace
