// Sprite-data playback on a validated lavapipe device: the fixed buffers and
// computes of the render set-up, their growth and upload for an animation
// manager, and the four computes dispatched on recordings made with the
// runtime, each checked against the same evaluation on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/stage/ribbon_fixture.h"
//
#include "app/editor.h"
#include "app/resource_package.h"
#include "bindless/bindless_internal.h"
#include "commands/commands_internal.h"
#include "core/camera_input.h"
#include "library/properties_internal.h"
#include "library/records_internal.h"
#include "orzo/device/device_fixture.h"
#include "orzo/emberloom_upload.h"
#include "preview/preview_internal.h"
#include "preview/sprite_data_playback.h"
#include "stage/recording/recording_internal.h"
#include "support/host_read_barrier.h"

// Derived state of an emitter (its header clashes with the stage's flag names).
float emb__update_emitter_max_life(emb_effect_descriptor *descriptor);

namespace {

using namespace emb_editor;

// The value has three uses in these tests: the slot emb_AddAnimationInstance gives back when it
// fails, the link word the computes write into billboard instances, and the first-segment word of
// a ribbon record that has no segment points.
constexpr uint32_t kNoLink = 0xFFFFFFFFu;
// TearDown compares the device's validation messages with an empty string, so one message from the
// layer fails the test that raised it, even when its own checks hold.
constexpr uint32_t kValidation = ORZO_DEVICE_FLAG_VALIDATION | ORZO_DEVICE_FLAG_KEEP_VALIDATION;

// A host-visible storage buffer with its index, freed by the fixture.
struct HostBuffer {
  // Host and the fixture's list hold copies of this struct that share one buffer. TearDown frees
  // it through the list, so a test must not free it itself.
  orzo_buffer *buffer = nullptr;
  // Stays -1 when Host is called with indexed = false, as for buffers that are just imported into
  // a frame graph. Such a buffer has no place in a push block, because the computes reach their
  // buffers through these indexes.
  int32_t index = -1;
  // The mapped memory seen as elements of T. Neither the type nor the size is checked, so the
  // caller has to stay inside the byte count it gave to Host, and the pointer lives no longer than
  // the buffer.
  template <typename T>
  T *As() const {
    return static_cast<T *>(orzo_BufferData(buffer));
  }
};

// Fixture with a validated Vulkan device and helpers for both sides of a comparison. The usual
// order in a test is Create, Stream, Record, Place, ReserveSpriteDataBuffers, Lists and Run, then
// a check of the mapped output against values worked out on the CPU from the same manager. The
// order matters: Place cycles the manager, which produces the lists that Lists copies, and changes
// made to the recording after ReserveSpriteDataBuffers are not in the device-local buffers until
// it is called again.
class SpriteDataPlaybackTest : public StaticRibbonTest {
 protected:
  // A fatal failure in the base class returns from the base SetUp alone, so it has to be tested
  // for here. On that path, and when Vulkan is missing, device_ stays null, and TearDown uses that
  // to skip the GPU part of the clean-up.
  void SetUp() override {
    StaticRibbonTest::SetUp();
    if (HasFatalFailure()) return;
    SKIP_WITHOUT_VULKAN();
    // Held from before the device is made until after it is destroyed in TearDown, so that the
    // pause spans the device's whole life.
    pause_ = std::make_unique<LeakCheckPause>();
    orzo_device_builder *builder = orzo_BeginVulkanDevice(kValidation);
    ASSERT_NE(builder, nullptr);
    orzo_DeviceBuilderSetLogPath(builder, folder_.path().c_str());
    orzo_SetDeviceBuilderMemoryPoolSize(builder, 32ull << 20);
    device_ = orzo_EndDeviceBuilder(builder);
    ASSERT_NE(device_, nullptr);
    SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
  }

  // Goes backwards through what the tests build: the playback resources and host buffers need the
  // device for their release, the validation messages are read while the device still exists, and
  // the managers are freed whether or not there was a device.
  void TearDown() override {
    if (device_) {
      FreeSpriteDataPlaybackResources(device_, &b_);
      for (HostBuffer &h : host_) {
        orzo_ReleaseStorageBufferIndex(device_, h.index);
        orzo_FreeBuffer(h.buffer);
      }
      host_.clear();
      EXPECT_EQ(ValidationMessages(), "");
      orzo_DestroyDevice(device_);
      device_ = nullptr;
    }
    CloseResourcePackage();
    for (emb_animation_manager *m : managers_) emb_FreeAnimationManager(m);
    managers_.clear();
    pause_.reset();
    StaticRibbonTest::TearDown();
  }

  std::string ValidationMessages() const { return DeviceValidationMessages(device_); }

  // ---- recordings --------------------------------------------------------

  // A still effect whose one emitter spawns `per_second` particles of `life`
  // ms, with `frames` frames of sprite data at 60 frames a second.
  emb_effect_descriptor *Stream(const char *name, float per_second, float life, uint32_t frames) {
    emb_effect_descriptor *effect = Still(name, 1, per_second);
    emb_effect_descriptor *e = effect->children.data[0];
    Constant(e->core.graph_set_index, embEmitterGraph_base_life, life);
    // Without variation the particles share one exact life, so the number alive follows from rate
    // and life: 60 a second living 100 ms settle at about 6.
    Constant(e->core.graph_set_index, embEmitterGraph_variation_life, 0.0f);
    // The maximum life is derived from the life graphs, so it is worked out again once they have
    // their new constants. Without this the recording would run on a value from before the change.
    emb__update_emitter_max_life(e);
    // Settings are added just when the effect has none, then filled in below either way. The
    // lookup is repeated afterwards because adding them is what makes it succeed.
    if (!Settings(effect)) emb__add_sprite_data_settings(library, effect);
    emb_sprite_data_settings *s = Settings(effect);
    s->frames = frames;
    s->frame_offset = 0;
    s->extra_frames_count = 0;
    s->seed = 7;
    s->flags = 0;
    s->playback_speed = 1.0f;
    // At 60 frames a second a frame lasts 16.67 ms, so a recording of 12 frames covers 200 ms of
    // the effect.
    s->recording_frame_rate = 60.0f;
    return effect;
  }
  static emb_sprite_data_settings *Settings(emb_effect_descriptor *effect) {
    return emb__get_descriptor_sprite_data_settings(effect);
  }

  // Records the effect into a new manager (which the fixture frees).
  emb_animation_manager *Record(emb_effect_descriptor *effect) {
    emb_animation_manager *m = emb_CreateAnimationManager(16, 256);
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    // Listed before the recording is made, so that the manager is freed even when recording fails.
    // A test that hands its manager to an editor must take it off this list again.
    managers_.push_back(m);
    const float camera[3] = {0.0f, 0.0f, -10.0f};
    // An EXPECT, so a failed recording marks the test as failed but still returns the manager. The
    // callers' null checks catch just a manager that could not be created.
    EXPECT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, Seeded(256), camera, nullptr)) << AllMessages();
    return m;
  }

  // The still effect's particles all sit at its origin: spread the
  // manager's sprites (position, size, stretch, direction, frame) so that
  // every placement step shows.
  static void Spread(emb_animation_manager *m) {
    // The periods 7, 5, 3 and 4 differ, so neighbouring sprites differ in several fields at once.
    // A compute that reads the wrong record, or mixes up two axes, then gives a visibly different
    // result.
    for (uint32_t i = 0; i < m->sprites.size; ++i) {
      emb_sprite_instance &s = m->sprites.data[i];
      s.position[0] = 0.25f * float(i % 7) - 0.5f;
      s.position[1] = 0.125f * float(i % 5);
      s.position[2] = -0.375f * float(i % 3);
      s.stretch = 0.1f * float(i % 4);
      // Width in the low 16 bits and height in the high 16, in steps of 1/512 unit: sprite 1 gets
      // 237 and 311. The shift binds tighter than the OR. The width fits its half for i up to
      // 1765, beyond which it would run into the height.
      s.size = (200u + 37u * i) | (300u + 11u * i) << 16;
      s.direction = 0x007F0000u;
      // The high half is the index of the sprite's emitter properties and is kept. Bit 15 is set
      // on purpose because the placed result must have it cleared: sprite 7 gets 0x8002 in its low
      // half and is expected to come out as frame 2.
      s.image_flags = (s.image_flags & 0xFFFF0000u) | 0x8000u | (i % 5);
    }
  }

  // Instances of the manager's one effect at the given (start frame,
  // position x, scale), cycled once.
  struct Placement {
    uint32_t frame;
    float x;
    float scale;
  };
  static void Place(emb_animation_manager *m, uint64_t hash, const std::vector<Placement> &placements) {
    for (const Placement &p : placements) {
      const uint32_t slot = emb_AddAnimationInstance(m, hash, p.frame);
      // A fatal failure here leaves Place alone, not the test that called it, and the cycle below
      // is then not reached.
      ASSERT_NE(slot, kNoLink);
      const float position[3] = {p.x, 1.5f, -2.0f};
      emb_SetAnimationInstancePosition(m, slot, position);
      emb_GetAnimationInstance(m, slot)->scale = p.scale;
    }
    // The cycle builds the running offsets and the list of draw instances from the instances added
    // above, so it comes after the loop. Instances added or moved later show up after another
    // cycle.
    emb_CycleAnimationManager(m);
  }

  // ---- GPU helpers -------------------------------------------------------

  HostBuffer Host(uint64_t bytes, const void *data = nullptr, uint8_t fill = 0, bool indexed = true) {
    orzo_buffer_info info{};
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_HOST);
    HostBuffer h;
    // At least 16 bytes are allocated, so that an empty list, such as the ribbon offsets of a
    // recording without ribbons, still gets a buffer and an index to put into a push block.
    h.buffer = orzo_CreateBuffer(device_, std::max<uint64_t>(bytes, 16), &info);
    EXPECT_NE(h.buffer, nullptr);
    if (!h.buffer) return h;
    // The whole buffer is filled before the data goes in. Tests pass 0xCD as the fill for outputs,
    // so bytes a compute did not touch can be told from written ones.
    std::memset(orzo_BufferData(h.buffer), fill, std::max<uint64_t>(bytes, 16));
    if (data && bytes) std::memcpy(orzo_BufferData(h.buffer), data, bytes);
    if (indexed) {
      h.index = orzo_AcquireStorageBufferIndex(device_, h.buffer);
      EXPECT_GE(h.index, 0);
    }
    host_.push_back(h);
    return h;
  }

  // The per-frame lists of the manager's last cycle as the transfer pass
  // leaves them: running sprite and ribbon offsets, draw instances.
  struct FrameLists {
    HostBuffer offsets, ribbon_offsets, instances;
  };
  // Copies the manager's lists as they are at this moment. It belongs after Place, and the copies
  // are not refreshed by a later cycle. The instance list serves sprites and ribbons alike, while
  // the two offset lists count different elements and cannot be exchanged.
  FrameLists Lists(const emb_animation_manager *m) {
    FrameLists l;
    l.offsets = Host(emb_GetOffsetsBufferSize(m), emb_GetOffsetsBuffer(m));
    l.ribbon_offsets = Host(emb_GetRibbonOffsetsBufferSize(m), emb_GetRibbonOffsetsBuffer(m));
    l.instances = Host(emb_GetAnimationManagerRenderInstancesSize(m), emb_GetAnimationManagerRenderInstances(m));
    return l;
  }

  // Ends an immediate buffer; on a loaded machine its one-second wait may
  // run out before the work is done, so the device is then waited for.
  void Finish(orzo_queue_slot *slot) {
    if (orzo_imm_EndCommandBuffer(slot) != 1) {
      EXPECT_EQ(orzo_WaitForIdleDevice(device_), 0);
    }
  }

  // One dispatch in an immediate compute buffer, its writes then visible to
  // the host.
  void Run(PlaybackCompute which, const void *push, uint32_t size, uint32_t groups) {
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_COMPUTE);
    ASSERT_NE(slot, nullptr);
    orzo_command_list list{};
    ASSERT_EQ(orzo_imm_CommandList(slot, &list), 1);
    // The push blocks carry indexes into the bindless arrays of this global set, so it has to be
    // bound before the dispatch for those indexes to mean anything.
    orzo_descriptor_set *global = device_->bindless->global_set;
    orzo_cmd_BindDescriptorSets(&list, VK_PIPELINE_BIND_POINT_COMPUTE, orzo_GetStandardPipelineLayout(device_), &global,
                                1, 0);
    EXPECT_TRUE(DispatchPlaybackCompute(&list, b_, which, push, size, groups));
    // Recorded after the dispatch and before the buffer ends. Without it the host could read the
    // mapped output before the shader's writes are visible to it, even though the work has
    // finished.
    RecordComputeToHostBarrier(orzo__command_buffer_of(&list));
    Finish(slot);
  }

  // The bytes of a device-local buffer.
  std::vector<uint8_t> ReadBack(orzo_buffer *buffer, uint64_t bytes) {
    // The playback buffers are device-local and have no host pointer, so their content goes
    // through a read-back buffer. The vector starts as zeros, and that is what the caller gets if
    // the read-back buffer cannot be made.
    std::vector<uint8_t> out(bytes);
    orzo_buffer_info info{};
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_TRANSFER, ORZO_MEMORY_READ_BACK);
    orzo_buffer *back = orzo_CreateBuffer(device_, bytes, &info);
    EXPECT_NE(back, nullptr);
    if (!back) return out;
    orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_TRANSFER);
    orzo_imm_CopyBuffer(slot, buffer, back, bytes);
    orzo_command_list list{};
    orzo_imm_CommandList(slot, &list);
    RecordTransferToHostBarrier(orzo__command_buffer_of(&list));
    Finish(slot);
    std::memcpy(out.data(), orzo_BufferData(back), bytes);
    // The immediate free needs the copy to be over. Finish has waited for it, and the bytes are
    // already in the vector.
    orzo_FreeBufferNow(back);
    return out;
  }

  void Create() {
    // The fatal check ends Create and not the test that called it. Its message carries the
    // device's log, which SetUp directed into the scratch folder, so shader and pipeline errors
    // are seen with the failure.
    ASSERT_TRUE(CreateSpriteDataPlaybackResources(device_, &b_)) << ReadText(folder_.File("orzo_log.txt"));
  }

  // ---- the CPU side ------------------------------------------------------

  // The draw instance whose running total first exceeds element i.
  static uint32_t DrawInstanceOf(const uint32_t *offsets, uint32_t count, uint32_t i) {
    // The offsets are running totals, so draw instance d owns the elements from offsets[d - 1] up
    // to but not including offsets[d]. With {5, 5, 9}, element 4 belongs to instance 0 and element
    // 5 to instance 2, because instance 1 is empty and gets stepped over. The loop stops at the
    // last instance, so an index past the total also lands there and callers must stay below the
    // total.
    uint32_t d = 0;
    while (d + 1 < count && offsets[d] <= i) ++d;
    return d;
  }

  // The billboard the compute should write for output element i, worked out from the same manager.
  // The element is traced to its draw instance, from there to a recorded sprite, and the
  // instance's scale and position are then applied. It reads the lists of the last cycle, so the
  // manager must not be cycled between the dispatch and this call.
  static emb_sprite_instance ExpectedBillboard(const emb_animation_manager *m, uint32_t i) {
    emb_animation_metrics metrics;
    emb_GetAnimationManagerMetrics(m, &metrics);
    const uint32_t *offsets = emb_GetOffsetsBuffer(m);
    const uint32_t d = DrawInstanceOf(offsets, metrics.draw_instance_count, i);
    const emb_animation_instance &inst = emb_GetAnimationManagerRenderInstances(m)[d];
    // Position inside the instance's own frame: with offsets {6, 11}, element 8 belongs to
    // instance 1 and is its sprite 2, so it is read from first_sprite + 2. The first instance has
    // no predecessor and starts at 0.
    const uint32_t local = i - (d ? offsets[d - 1] : 0);
    emb_sprite_instance s = m->sprites.data[inst.first_sprite + local];
    // Scale first, then the instance position, so the position itself is not scaled. A sprite at
    // 0.5 in an instance at 3 with scale 0.5 ends up at 3.25.
    for (uint32_t a = 0; a < 3; ++a) s.position[a] = inst.position[a] + s.position[a] * inst.scale;
    s.stretch *= inst.scale;
    // Rounds to the nearest step and clamps to what 16 bits can hold: 237 at scale 0.5 gives 118.5
    // + 0.5 = 119. The clamp keeps a large width from spilling into the height when both are
    // packed again.
    auto scaled = [&](uint32_t v) { return uint32_t(std::clamp(float(v) * inst.scale + 0.5f, 0.0f, 65535.0f)); };
    s.size = scaled(s.size & 0xFFFFu) | scaled(s.size >> 16) << 16;
    uint32_t frame = s.image_flags & 0x7FFFu;
    // Bit 0 of the manager's flags says that image frames are wrapped to the emitter's frame
    // count. That count is raised to at least 1, since a modulo by zero is undefined. Frame 3 of a
    // two-frame image becomes 1.
    if (m->flags & 1u) {
      const float frames = m->emitter_properties.data[s.image_flags >> 16].animation_frames;
      frame %= uint32_t(std::max(frames, 1.0f));
    }
    s.image_flags = (s.image_flags & 0xFFFF0000u) | frame;
    // The link of the recorded sprite is not carried over: a placed billboard has this value
    // whatever the recording held.
    s.link = kNoLink;
    return s;
  }

  // Merges a point's box into the expected boxes of draw instance d.
  struct Box {
    // The corners start inverted, so the first merge replaces them outright and needs no special
    // case. A box whose count is still 0 has no meaningful corners.
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
    uint32_t count = 0;
    // Widens the box and counts the call. The count is compared with the one the compute stored,
    // so a caller has to merge exactly once for each sprite or ribbon record.
    void Merge(const float low[3], const float high[3]) {
      for (uint32_t a = 0; a < 3; ++a) {
        min[a] = std::min(min[a], low[a]);
        max[a] = std::max(max[a], high[a]);
      }
      ++count;
    }
  };
  // One box for each draw instance, in draw order. A sprite contributes a cube around its placed
  // centre with the sprite's reach as half its side, which bounds it however it is turned. An
  // instance whose frame holds no sprites keeps a count of 0.
  static std::vector<Box> ExpectedSpriteBoxes(const emb_animation_manager *m) {
    emb_animation_metrics metrics;
    emb_GetAnimationManagerMetrics(m, &metrics);
    std::vector<Box> expected(metrics.draw_instance_count);
    const uint32_t *offsets = emb_GetOffsetsBuffer(m);
    for (uint32_t i = 0; i < emb_GetTotalSprites(m); ++i) {
      const uint32_t d = DrawInstanceOf(offsets, metrics.draw_instance_count, i);
      const emb_animation_instance &inst = emb_GetAnimationManagerRenderInstances(m)[d];
      const emb_sprite_instance &s = m->sprites.data[inst.first_sprite + i - (d ? offsets[d - 1] : 0)];
      // The absolute value is needed for mirrored instances: at scale -1.5 the centre moves to the
      // other side but the reach must stay positive, or low and high would swap.
      const float reach = SpriteReach(s, &m->emitter_properties.data[s.image_flags >> 16]) * std::fabs(inst.scale);
      float low[3], high[3];
      for (uint32_t a = 0; a < 3; ++a) {
        const float centre = inst.position[a] + s.position[a] * inst.scale;
        low[a] = centre - reach;
        high[a] = centre + reach;
      }
      expected[d].Merge(low, high);
    }
    return expected;
  }
  // Counts have to match exactly and corners within the tolerance. For an instance without
  // elements the comparison stops after the count, because the expected corners are then still the
  // inverted start values. The array must hold at least as many boxes as were expected.
  static void ExpectBoxes(const std::vector<Box> &expected, const EncodedBoundingBox *boxes, float tolerance) {
    for (size_t d = 0; d < expected.size(); ++d) {
      SCOPED_TRACE(d);
      float low[3], high[3];
      EXPECT_EQ(DecodeBoundingBox(boxes[d], low, high), expected[d].count > 0);
      EXPECT_EQ(boxes[d].count, expected[d].count);
      if (!expected[d].count) continue;
      for (uint32_t a = 0; a < 3; ++a) {
        EXPECT_NEAR(low[a], expected[d].min[a], tolerance) << "axis " << a;
        EXPECT_NEAR(high[a], expected[d].max[a], tolerance) << "axis " << a;
      }
    }
  }

  ScratchFolder folder_{"sprite_data_playback"};
  orzo_device *device_ = nullptr;
  SpriteDataPlaybackBuffers b_;
  std::vector<HostBuffer> host_;
  // Managers that the fixture frees. PlaybackDrawTest takes its own off the list again when the
  // editor takes over their ownership.
  std::vector<emb_animation_manager *> managers_;
  std::unique_ptr<LeakCheckPause> pause_;
};

// ---------------------------------------------------------------------------
// Start-up

TEST_F(SpriteDataPlaybackTest, StartUpMakesEveryBufferWithItsSizeAndIndexAndTheFourComputes) {
  // The byte counts below are start capacities. At 48 bytes a sprite, 4800000 bytes hold 100000
  // sprites; at 16 bytes a point, 160000 bytes hold 10000 segment points; at 32 bytes a box, 6400
  // bytes hold 200 boxes. They are checked as lower bounds, so a larger buffer passes.
  Create();
  struct Expected {
    const char *name;
    const PlaybackBuffer &buffer;
    uint64_t bytes;
  };
  const Expected table[] = {
      {"shapes", b_.shapes, 48000},
      {"sprites", b_.sprites, 4800000},
      {"emitter properties", b_.emitter_properties, 3200},
      {"ribbon records", b_.ribbons, 640000},
      {"ribbon emitter records", b_.ribbon_emitters, 6800},
      {"segments", b_.segments, 160000},
      {"GPU ribbon emitters", b_.gpu_ribbon_emitters, 41600},
      {"ribbon instances", b_.ribbon_instances, 182400},
      {"bounding boxes", b_.bounding_boxes, 6400},
      {"ribbon bounding boxes", b_.ribbon_bounding_boxes, 6400},
  };
  std::set<int32_t> indexes;
  for (const Expected &e : table) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.buffer.buffer, nullptr);
    EXPECT_GE(orzo_BufferSize(e.buffer.buffer), e.bytes);
    EXPECT_EQ(orzo_BufferData(e.buffer.buffer), nullptr) << "device-local";
    ASSERT_GE(e.buffer.index, 0);
    EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, e.buffer.index, ORZO_BINDLESS_STORAGE_BUFFERS), 1);
    indexes.insert(e.buffer.index);
  }
  // A set drops duplicates, so ten entries prove that no two buffers share an index. With a shared
  // one, a compute would read one list as if it were another.
  EXPECT_EQ(indexes.size(), 10u) << "one index per buffer";
  for (uint32_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    for (orzo_buffer *staging : {b_.offset_staging[f], b_.ribbon_offset_staging[f], b_.instance_staging[f]}) {
      ASSERT_NE(staging, nullptr);
      EXPECT_NE(orzo_BufferData(staging), nullptr) << "host-visible";
    }
    // Room for 10 draw instances: ten 4-byte offsets make 40 bytes and ten 64-byte instances make
    // 640. FillPlaybackStaging has to grow these for larger crowds.
    EXPECT_GE(orzo_BufferSize(b_.offset_staging[f]), 40u);
    EXPECT_GE(orzo_BufferSize(b_.ribbon_offset_staging[f]), 40u);
    EXPECT_GE(orzo_BufferSize(b_.instance_staging[f]), 640u);
  }
  EXPECT_NE(b_.offset_staging[0], b_.offset_staging[1]);
  ASSERT_NE(b_.shape_table, nullptr);
  EXPECT_EQ(emb_GetGPUShapeCount(b_.shape_table), 0u);
  for (uint32_t i = 0; i < kPlaybackComputeCount; ++i) EXPECT_FALSE(orzo_IsEmptyHandle(b_.computes[i])) << i;
  EXPECT_STREQ(kPlaybackComputeNames[0], "Sprite data compute 3d");
  EXPECT_STREQ(kPlaybackShaderFiles[3], "ribbon_data_bounding_box.comp.spv");

  // Kept in a local because freeing resets b_. TearDown calls the same free again on the emptied
  // struct, so freeing twice has to be harmless.
  const int32_t first = b_.sprites.index;
  FreeSpriteDataPlaybackResources(device_, &b_);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, first, ORZO_BINDLESS_STORAGE_BUFFERS), 0);
  EXPECT_EQ(b_.shape_table, nullptr);
}

// Here the resources belong to the editor's preview renderer and b_ stays unused. The editor
// borrows the fixture's device and this context, so the renderer is freed before the context is
// destroyed, and the fixture destroys the device last.
TEST_F(SpriteDataPlaybackTest, TheRenderSetUpMakesThePlaybackResourcesAndFreesThem) {
  orzo_context_create_info info;
  orzo_CreateContextInfo(&info);
  info.context_memory_size = 2u << 20;
  orzo_context *context = orzo_CreateHeadlessContext(device_, &info);
  ASSERT_NE(context, nullptr);
  auto editor = std::make_unique<Editor>();
  editor->device = device_;
  editor->context = context;
  InitPreviewRenderer(editor.get());
  const PreviewRenderer &p = editor->preview;
  EXPECT_TRUE(p.ready);
  EXPECT_FALSE(orzo_IsEmptyHandle(p.computes[0])) << "the computes before the playback ones were made too";
  const SpriteDataPlaybackBuffers &b = p.playback;
  ASSERT_NE(b.sprites.buffer, nullptr);
  EXPECT_GE(orzo_BufferSize(b.sprites.buffer), kPlaybackSpriteBytes);
  EXPECT_GE(b.sprites.index, 0);
  EXPECT_GE(orzo_BufferSize(b.ribbon_instances.buffer), kPlaybackRibbonInstanceBytes);
  EXPECT_GE(b.ribbon_bounding_boxes.index, 0);
  EXPECT_NE(b.instance_staging[1], nullptr);
  EXPECT_NE(b.shape_table, nullptr);
  for (uint32_t i = 0; i < kPlaybackComputeCount; ++i) EXPECT_FALSE(orzo_IsEmptyHandle(b.computes[i])) << i;
  const int32_t index = b.segments.index;
  FreePreviewRenderer(editor.get());
  EXPECT_EQ(editor->preview.playback.sprites.buffer, nullptr);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, index, ORZO_BINDLESS_STORAGE_BUFFERS), 0);
  orzo_DestroyContext(context);
}

// The device buffers do not depend on the shader files, so creation reports failure but keeps
// them, and TearDown still frees them. The command list at the end was never begun, so the
// dispatch has to notice the empty compute and return false before it records anything.
TEST_F(SpriteDataPlaybackTest, WithoutTheResourcePackageTheBuffersStayAndTheComputesAreEmpty) {
  CloseResourcePackage();
  SetResourcePackagePath(folder_.File("missing.pkg"));
  EXPECT_FALSE(CreateSpriteDataPlaybackResources(device_, &b_));
  EXPECT_NE(b_.sprites.buffer, nullptr);
  for (uint32_t i = 0; i < kPlaybackComputeCount; ++i) EXPECT_TRUE(orzo_IsEmptyHandle(b_.computes[i])) << i;
  orzo_command_list list{};
  const SpriteDataComputePush push{};
  EXPECT_FALSE(DispatchPlaybackCompute(&list, b_, kPlaybackSpriteCompute, &push, sizeof push, 1));
}

// ---------------------------------------------------------------------------
// Dispatch sizes and push blocks

TEST(SpriteDataPlaybackGroups, AWholeMultipleStillGetsOneMoreGroup) {
  // The expected values fit count / 128 + 1 for the playback computes and count / 256 + 1 for the
  // bounds computes. 127 gives 1, 128 gives 2 although one group would do, and 256 gives 3 and 2.
  // A count of 0 still gives one group, so the shaders have to compare their index with the total.
  struct Case {
    uint32_t count, playback, bounds;
  };
  const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {127, 1, 1}, {128, 2, 1}, {129, 2, 1}, {255, 2, 1}, {256, 3, 2}};
  for (const Case &c : cases) {
    EXPECT_EQ(SpriteDataGroups(c.count), c.playback) << c.count;
    EXPECT_EQ(BoundsGroups(c.count), c.bounds) << c.count;
  }
}

// Runs the playback compute at the exact multiple where a whole extra group is dispatched. That
// group has no sprite to write, and the untouched fill behind the last record shows that it wrote
// nothing.
TEST_F(SpriteDataPlaybackTest, ExactlyOneHundredTwentyEightSpritesDispatchTwoGroupsThatWriteNoFurther) {
  Create();
  // The life is far longer than the 16 recorded frames, which cover about 267 ms, so no particle
  // dies while recording and the frame counts do not fall. That gives the search below small and
  // large frames to combine.
  emb_effect_descriptor *effect = Stream("Exact", 60.0f, 1.0e6f, 16);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  // Instances whose frames hold 128 sprites together: an instance placed at
  // start frame k shows frame k + 1.
  const emb_sprite_data_info &info = m->effects.values.data[0];
  // Greedy search from the last frame down, taking a frame as often as it still fits. If the last
  // frame held 15 sprites, eight instances would make 120 and a frame of 8 would complete the 128.
  // The post-decrement makes k + 1 the last frame in the first round. Empty frames are passed
  // over, since they would use up placements without adding sprites.
  uint32_t remaining = 128;
  std::vector<Placement> placements;
  for (uint32_t k = info.frame_count - 1; k-- > 0 && placements.size() < 16;) {
    const uint32_t count = info.frames.data[k + 1].total_sprites;
    while (count && count <= remaining && placements.size() < 16) {
      placements.push_back({k, float(placements.size()), 1.0f});
      remaining -= count;
    }
  }
  // Checked before the dispatch, because a total other than 128 would not exercise the extra group
  // and the test would then prove nothing.
  ASSERT_EQ(remaining, 0u) << "the recording's frame sizes cannot make 128";
  Place(m, effect->path_hash, placements);
  ASSERT_EQ(emb_GetTotalSprites(m), 128u);
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  FrameLists lists = Lists(m);
  // Room for 256 records: the second group's invocations must leave the
  // records past the 128th alone.
  HostBuffer out = Host(256 * 48, nullptr, 0xCD);
  const SpriteDataComputePush push =
      MakeSpriteDataPush(b_, m, uint32_t(lists.offsets.index), uint32_t(lists.instances.index), uint32_t(out.index));
  EXPECT_EQ(push.total_sprites, 128u);
  ASSERT_EQ(SpriteDataGroups(push.total_sprites), 2u);
  Run(kPlaybackSpriteCompute, &push, sizeof push, SpriteDataGroups(push.total_sprites));
  const auto *got = out.As<emb_sprite_instance>();
  // The fill would read as 0xCDCDCDCD here, so this value proves that the record was written and
  // not just left alone.
  EXPECT_EQ(got[127].link, kNoLink) << "the last sprite is written";
  EXPECT_NEAR(got[127].position[0], ExpectedBillboard(m, 127).position[0], 1e-5f);
  const uint8_t *past = out.As<uint8_t>() + 128 * 48;
  // 128 records of 48 bytes are 6144 bytes, and each must still hold the fill. One stray write by
  // the extra group lowers the count.
  EXPECT_EQ(std::count(past, past + 128 * 48, uint8_t(0xCD)), 128 * 48);
}

// Checks the blocks on the CPU without a dispatch. The numbers 11 to 14 are not real buffer
// indexes: they are distinct, so that two swapped arguments show up in the fields they land in.
TEST_F(SpriteDataPlaybackTest, PushBlocksCarryTheManagersCountsAndTheBufferIndexes) {
  Create();
  emb_effect_descriptor *effect = Stream("Blocks", 60.0f, 100.0f, 8);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  Place(m, effect->path_hash, {{1, 0.0f, 1.0f}, {3, 2.0f, 1.0f}});
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  const SpriteDataComputePush s = MakeSpriteDataPush(b_, m, 11, 12, 13);
  EXPECT_EQ(s.draw_instances, 2u);
  EXPECT_EQ(s.total_sprites, emb_GetTotalSprites(m));
  EXPECT_GT(s.total_sprites, 0u);
  EXPECT_EQ(s.animated, 0u) << "no emitter animates its image";
  EXPECT_EQ(s.offsets_index, 11u);
  EXPECT_EQ(s.instances_index, 12u);
  EXPECT_EQ(s.billboards_index, 13u);
  EXPECT_EQ(s.sprites_index, uint32_t(b_.sprites.index));
  EXPECT_EQ(s.shapes_index, uint32_t(b_.shapes.index));
  EXPECT_EQ(s.properties_index, uint32_t(b_.emitter_properties.index));
  EXPECT_EQ(s.zero[0] | s.zero[1] | s.zero[2], 0u);
  const SpriteBoundsPush bb = MakeSpriteBoundsPush(b_, m, 11, 12, 14);
  EXPECT_EQ(bb.offsets_index, 11u);
  EXPECT_EQ(bb.zero, 0u);
  EXPECT_EQ(bb.sprites_index, uint32_t(b_.sprites.index));
  EXPECT_EQ(bb.boxes_index, 14u);
  // Bit 0 of the manager's flags is what turns on image wrapping in the compute. Setting it by
  // hand stands for a recording with an animated emitter.
  m->flags |= 1u;
  EXPECT_EQ(MakeSpriteDataPush(b_, m, 0, 0, 0).animated, 1u);
}

// ---------------------------------------------------------------------------
// Growth and upload

TEST_F(SpriteDataPlaybackTest, ReservingNothingChangesNoBuffer) {
  // Reserving what is already held must keep both buffer and index, since push blocks hold the
  // index. The copy taken here shares its pointers with b_ and serves for comparison, so it must
  // not be freed.
  Create();
  const SpriteDataPlaybackBuffers before = b_;
  ReserveBoundingBoxBuffer(device_, &b_, 0);
  ReserveRibbonBoundingBoxBuffer(device_, &b_, 0);
  ReserveBoundingBoxBuffer(device_, &b_, 200);  // 6400 bytes: already held
  // A manager without recordings has empty lists, which covers a reserve where there is nothing to
  // grow or upload.
  emb_animation_manager *empty = emb_CreateAnimationManager(4, 0);
  ASSERT_NE(empty, nullptr);
  managers_.push_back(empty);
  ReserveSpriteDataBuffers(device_, &b_, empty, nullptr);
  for (auto member : {&SpriteDataPlaybackBuffers::shapes, &SpriteDataPlaybackBuffers::sprites,
                      &SpriteDataPlaybackBuffers::emitter_properties, &SpriteDataPlaybackBuffers::ribbons,
                      &SpriteDataPlaybackBuffers::segments, &SpriteDataPlaybackBuffers::bounding_boxes,
                      &SpriteDataPlaybackBuffers::ribbon_bounding_boxes}) {
    EXPECT_EQ((b_.*member).buffer, (before.*member).buffer);
    EXPECT_EQ(orzo_BufferSize((b_.*member).buffer), orzo_BufferSize((before.*member).buffer));
  }
  EXPECT_EQ(b_.bounding_boxes.index, before.bounding_boxes.index);
  EXPECT_EQ(b_.ribbon_bounding_boxes.index, before.ribbon_bounding_boxes.index);
}

// Growth makes a new buffer under a new bindless index. Push blocks have to be built after the
// reserve, because an index read earlier no longer belongs to the box buffer.
TEST_F(SpriteDataPlaybackTest, BoundingBoxBuffersGrowByHalfAgainWithANewIndex) {
  Create();
  const int32_t old_index = b_.bounding_boxes.index;
  // One more than the 200 held. Half again gives 200 + 100 = 300 boxes, or 9600 bytes, which is
  // more than the 201 asked for.
  ReserveBoundingBoxBuffer(device_, &b_, 201);
  EXPECT_GE(orzo_BufferSize(b_.bounding_boxes.buffer), 300u * 32u) << "200 frames held, grown by half again";
  EXPECT_NE(b_.bounding_boxes.index, old_index);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, b_.bounding_boxes.index, ORZO_BINDLESS_STORAGE_BUFFERS), 1);
  // Here the request of 1000 is larger than the 300 that growing by half would give, so the
  // request sets the size.
  ReserveRibbonBoundingBoxBuffer(device_, &b_, 1000);
  EXPECT_GE(orzo_BufferSize(b_.ribbon_bounding_boxes.buffer), 1000u * 32u);
}

TEST_F(SpriteDataPlaybackTest, GrowthUploadsEveryListAgainAndTakesNewIndexes) {
  Create();
  emb_effect_descriptor *effect = Stream("Grow", 120.0f, 150.0f, 10);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  // Before the reserve, so that the edited sprites are what gets uploaded. The read-back below
  // compares against the manager's current content.
  Spread(m);
  // Buffers far too small for the recording: they must grow before the copy.
  for (PlaybackBuffer *small : {&b_.sprites, &b_.emitter_properties}) {
    orzo_FreeBuffer(small->buffer);
    orzo_ReleaseStorageBufferIndex(device_, small->index);
    *small = PlaybackBuffer{};
    orzo_buffer_info info{};
    orzo_CreateBufferInfo(&info, ORZO_BUFFER_STORAGE, ORZO_MEMORY_DEVICE);
    small->buffer = orzo_CreateBuffer(device_, 16, &info);
    small->index = orzo_AcquireStorageBufferIndex(device_, small->buffer);
  }
  const int32_t old_sprites = b_.sprites.index;
  const uint32_t sprite_bytes = emb_GetAnimationManagerSpriteSize(m);
  // Makes sure the list is larger than the 16-byte buffer. Otherwise the refused upload below
  // would have no reason to be refused.
  ASSERT_GT(sprite_bytes, 48u * 8u);
  EXPECT_FALSE(UploadSpriteDataBuffers(device_, &b_, m)) << "a list larger than its buffer is left out";

  // Reserving both grows the buffers and fills them: no separate upload call follows before the
  // content is read back.
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  ASSERT_GE(orzo_BufferSize(b_.sprites.buffer), sprite_bytes);
  EXPECT_NE(b_.sprites.index, old_sprites);
  EXPECT_EQ(orzo_IsBindlessIndexInUse(device_, b_.sprites.index, ORZO_BINDLESS_STORAGE_BUFFERS), 1);
  const std::vector<uint8_t> sprites = ReadBack(b_.sprites.buffer, sprite_bytes);
  EXPECT_EQ(std::memcmp(sprites.data(), emb_GetAnimationManagerSprites(m), sprite_bytes), 0);
  const uint32_t property_bytes = emb_GetAnimationManagerPropertySize(m);
  ASSERT_GT(property_bytes, 0u);
  const std::vector<uint8_t> properties = ReadBack(b_.emitter_properties.buffer, property_bytes);
  EXPECT_EQ(std::memcmp(properties.data(), emb_GetAnimationManagerProperties(m), property_bytes), 0);
}

// Compares the five ribbon lists on the device with the manager's own, byte for byte. Four are
// plain copies of manager arrays. The GPU emitter records are built on request by
// emb_CopyAnimationManagerRibbonEmitterProperties, so they need a buffer of the size the manager
// reports.
TEST_F(SpriteDataPlaybackTest, RibbonListsAndTheExpandedEmitterRecordsAreUploaded) {
  Create();
  emb_effect_descriptor *effect = Stream("Trails", 30.0f, 100.0f, 12);
  StaticRibbon(effect, "Trail", 8, 30.0f, 150.0f);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(emb_AnimationManagerHasRibbons(m));
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  struct List {
    const char *name;
    const PlaybackBuffer &buffer;
    const void *data;
    uint32_t bytes;
  };
  std::vector<uint8_t> gpu(emb_GetAnimationManagerRibbonEmitterGPUSize(m));
  emb_CopyAnimationManagerRibbonEmitterProperties(m, gpu.data());
  const List lists[] = {
      {"ribbons", b_.ribbons, emb_GetAnimationManagerRibbonBuffer(m), emb_GetAnimationManagerRibbonBufferSize(m)},
      {"ribbon emitters", b_.ribbon_emitters, emb_GetAnimationManagerRibbonProperties(m),
       emb_GetAnimationManagerRibbonPropertiesSize(m)},
      {"segments", b_.segments, emb_GetAnimationManagerRibbonSegments(m), emb_GetAnimationManagerRibbonSegmentsSize(m)},
      {"GPU ribbon emitters", b_.gpu_ribbon_emitters, gpu.data(), uint32_t(gpu.size())},
      {"ribbon instances", b_.ribbon_instances, emb_GetAnimationManagerRibbonInstances(m),
       emb_GetAnimationManagerRibbonInstancesSize(m)},
  };
  for (const List &l : lists) {
    SCOPED_TRACE(l.name);
    // An empty list has nothing to read back and would ask for a buffer of zero bytes. The check
    // after the loop makes sure the expanded emitter records are not passed over this way.
    if (!l.bytes) continue;
    const std::vector<uint8_t> back = ReadBack(l.buffer.buffer, l.bytes);
    EXPECT_EQ(std::memcmp(back.data(), l.data, l.bytes), 0);
  }
  EXPECT_GT(gpu.size(), 0u);
}

TEST_F(SpriteDataPlaybackTest, FrameStagingGrowsAndKeepsThisFramesLists) {
  Create();
  emb_effect_descriptor *effect = Stream("Crowd", 60.0f, 100.0f, 8);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  std::vector<Placement> crowd;
  // Twelve instances need 768 bytes and twelve offsets 48, against the 640 and 40 the start sizes
  // have to provide. The modulo keeps the start frame at 6 or below, which fits the eight recorded
  // frames.
  for (uint32_t i = 0; i < 12; ++i) crowd.push_back({i % 7, float(i), 1.0f});  // more than the 10 the staging holds
  Place(m, effect->path_hash, crowd);
  // Remembered so that the end of the test can show slot 0 was not replaced while slot 1 grew. The
  // two slots serve different frames in flight, so the GPU may still be reading the other one.
  orzo_buffer *const other_slot = b_.instance_staging[0];
  FillPlaybackStaging(device_, &b_, m, 1);
  const uint32_t instance_bytes = emb_GetAnimationManagerRenderInstancesSize(m);
  ASSERT_EQ(instance_bytes, 12u * 64u);
  ASSERT_GE(orzo_BufferSize(b_.instance_staging[1]), instance_bytes);
  EXPECT_EQ(
      std::memcmp(orzo_BufferData(b_.instance_staging[1]), emb_GetAnimationManagerRenderInstances(m), instance_bytes),
      0);
  EXPECT_EQ(std::memcmp(orzo_BufferData(b_.offset_staging[1]), emb_GetOffsetsBuffer(m), 48), 0);
  EXPECT_EQ(b_.instance_staging[0], other_slot) << "only the given slot";
}

// ---------------------------------------------------------------------------
// The computes against the CPU

TEST_F(SpriteDataPlaybackTest, BillboardInstancesArePlacedFromEachDrawInstancesFrame) {
  // Dispatches the sprite compute and compares field by field with ExpectedBillboard. The four
  // placements differ in start frame, position and scale, so an error in finding the draw instance
  // shows up as well as one in the arithmetic.
  Create();
  emb_effect_descriptor *effect = Stream("Billboards", 120.0f, 120.0f, 10);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  Spread(m);
  Place(m, effect->path_hash, {{2, 0.0f, 1.0f}, {5, 3.0f, 0.5f}, {8, -4.0f, 2.25f}, {0, 1.0f, 1.0f}});
  // Still images have to come first: the manager's flag and the emitters' frame counts set for the
  // second round are not taken back.
  for (const bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated images" : "still images");
    if (animated) {
      // Two-frame images: the recorded frames 0-4 wrap to 0 and 1.
      for (emb_animation_emitter_properties &p : m->emitter_properties) p.animation_frames = 2.0f;
      m->flags |= 1u;
    }
    // Called in both rounds because the emitter properties change in between, and the compute
    // reads the uploaded copy and not the manager's.
    ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
    const uint32_t total = emb_GetTotalSprites(m);
    ASSERT_GT(total, 20u);
    FrameLists lists = Lists(m);
    HostBuffer out = Host(uint64_t(total) * 48, nullptr, 0xCD);
    const SpriteDataComputePush push =
        MakeSpriteDataPush(b_, m, uint32_t(lists.offsets.index), uint32_t(lists.instances.index), uint32_t(out.index));
    Run(kPlaybackSpriteCompute, &push, sizeof push, SpriteDataGroups(total));
    const auto *got = out.As<emb_sprite_instance>();
    for (uint32_t i = 0; i < total; ++i) {
      SCOPED_TRACE(i);
      const emb_sprite_instance want = ExpectedBillboard(m, i);
      for (uint32_t a = 0; a < 3; ++a) EXPECT_NEAR(got[i].position[a], want.position[a], 1e-5f);
      EXPECT_NEAR(got[i].stretch, want.stretch, 1e-6f);
      EXPECT_EQ(std::memcmp(got[i].orientation, want.orientation, 8), 0);
      // One step of slack, since the rounding of a scaled size may fall to the other side on the
      // GPU. The fields that are merely copied are compared exactly.
      EXPECT_NEAR(double(got[i].size & 0xFFFFu), double(want.size & 0xFFFFu), 1.0);
      EXPECT_NEAR(double(got[i].size >> 16), double(want.size >> 16), 1.0);
      EXPECT_EQ(got[i].direction, want.direction);
      EXPECT_EQ(got[i].color_step, want.color_step);
      EXPECT_EQ(got[i].color, want.color);
      EXPECT_EQ(got[i].image_flags, want.image_flags);
      EXPECT_EQ(got[i].link, kNoLink);
      // Stops at the first bad record, as an error in placement usually repeats for the rest and
      // would bury the message that matters.
      if (HasFailure()) break;
    }
  }
}

TEST_F(SpriteDataPlaybackTest, RibbonRecordsArePlacedFromEachDrawInstancesFrame) {
  // The recorded ribbon is an array of words, of which this test uses: 0 to 2 start, 3 age, 4
  // width, 5 first segment point, 8 and 9 orientation, 10 scale, 11 colour, 12 and 13 shade, and
  // 14 with the emitter in the high half and the blend in the low half.
  Create();
  emb_effect_descriptor *effect = Stream("Ribbons", 30.0f, 100.0f, 12);
  StaticRibbon(effect, "Trail", 8, 60.0f, 150.0f);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < m->ribbons.size; ++i) {  // distinct starts, widths and blends
    float start[3] = {0.5f * float(i), -0.25f * float(i % 3), 1.0f};
    std::memcpy(&m->ribbons.data[i].words[0], start, sizeof start);
    const float width = 0.25f + 0.125f * float(i % 4), scale = 1.0f + 0.5f * float(i % 2);
    std::memcpy(&m->ribbons.data[i].words[4], &width, 4);
    std::memcpy(&m->ribbons.data[i].words[10], &scale, 4);
    // The emitter index in the high half is kept and the blend gets a value that differs from
    // ribbon to ribbon. The product is masked to 16 bits: ribbon 16 gives 65584, which becomes 48.
    m->ribbons.data[i].words[14] = (m->ribbons.data[i].words[14] & 0xFFFF0000u) | (i * 4099u & 0xFFFFu);
  }
  Place(m, effect->path_hash, {{4, 0.0f, 1.0f}, {9, 2.0f, 0.5f}, {6, -1.0f, 2.0f}});
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  // Despite its name the total counts ribbon records, not segment points: the loop below turns
  // each element into an index into m->ribbons.
  const uint32_t total = emb_GetTotalRibbonSegments(m);
  ASSERT_GT(total, 3u);
  FrameLists lists = Lists(m);
  HostBuffer out = Host(uint64_t(total) * 48, nullptr, 0xCD);
  // Takes the ribbon offsets where the sprite push takes the sprite offsets. With the wrong list
  // the elements would be handed to the wrong draw instances.
  const RibbonDataComputePush push = MakeRibbonDataPush(b_, m, uint32_t(lists.ribbon_offsets.index),
                                                        uint32_t(lists.instances.index), uint32_t(out.index));
  EXPECT_EQ(push.ribbons_index, uint32_t(b_.ribbons.index));
  EXPECT_EQ(push.ribbon_emitters_index, uint32_t(b_.ribbon_emitters.index));
  Run(kPlaybackRibbonCompute, &push, sizeof push, SpriteDataGroups(total));

  emb_animation_metrics metrics;
  emb_GetAnimationManagerMetrics(m, &metrics);
  const uint32_t *offsets = emb_GetRibbonOffsetsBuffer(m);
  const auto *got = out.As<RibbonDrawRecord>();
  // Two half floats are packed in one word, low half first. The cast to 16 bits drops the high
  // part when the low one is wanted.
  auto half = [](uint32_t word, bool high) { return emb__half_to_float(uint16_t(high ? word >> 16 : word)); };
  for (uint32_t j = 0; j < total; ++j) {
    SCOPED_TRACE(j);
    const uint32_t d = DrawInstanceOf(offsets, metrics.draw_instance_count, j);
    const emb_animation_instance &inst = emb_GetAnimationManagerRenderInstances(m)[d];
    const uint32_t *w = m->ribbons.data[inst.first_ribbon + j - (d ? offsets[d - 1] : 0)].words;
    float f[16];
    // Copies the bits so that float fields can be read as floats, while the integer fields are
    // read through w.
    std::memcpy(f, w, sizeof f);
    for (uint32_t a = 0; a < 3; ++a) EXPECT_NEAR(got[j].start[a], inst.position[a] + f[a] * inst.scale, 1e-5f);
    EXPECT_NEAR(half(got[j].age_width, false), f[3], 1e-3f);
    // The width is expected unscaled. The instance scale goes into the scale field checked further
    // down, so applying it here too would count it twice.
    EXPECT_NEAR(half(got[j].age_width, true), f[4], 1e-3f);
    EXPECT_EQ(std::memcmp(got[j].orientation, &w[8], 8), 0);
    EXPECT_EQ(got[j].first_segment, w[5]);
    EXPECT_EQ(got[j].emitter, w[14] >> 16);
    EXPECT_EQ(got[j].color_word, w[11]);
    EXPECT_EQ(got[j].shade[0], w[12]);
    EXPECT_EQ(got[j].shade[1], w[13]);
    // A recorded scale of 1.5 in an instance of scale 2 has to give 3. The tolerances are wider
    // for the packed fields because half floats carry far fewer digits than the recorded floats.
    EXPECT_NEAR(half(got[j].scale_blend, false), f[10] * inst.scale, 2e-3f);
    EXPECT_NEAR(half(got[j].scale_blend, true), float(w[14] & 0xFFFFu) / 65535.0f, 1e-3f);
    if (HasFailure()) break;
  }
}

TEST_F(SpriteDataPlaybackTest, SpriteBoundsAreMeasuredPerDrawInstance) {
  Create();
  emb_effect_descriptor *effect = Stream("Bounds", 120.0f, 120.0f, 10);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  Spread(m);
  // A handle off the centre and a direction-aligned emitter widen the reach.
  m->emitter_properties.data[0].handle[0] = 0.25f;
  // Together with 0.25 on the other axis this puts the handle off the centre, so a sprite extends
  // further to one side than to the other and the reach has to follow the longer side.
  m->emitter_properties.data[0].handle[1] = 1.0f;
  // Replaces the low two bits with 1 and keeps the other flags. With this setting the stretch
  // lengthens the sprite, as the reach worked out at the end shows.
  m->emitter_properties.data[0].flags = (m->emitter_properties.data[0].flags & ~3u) | 1u;
  // One instance per frame as a measurement places them, and one moved and
  // scaled.
  std::vector<Placement> frames;
  // Start frames 0 to 8 show recorded frames 1 to 9, so the recording is measured in one dispatch
  // with a box for each instance. The tenth instance adds an offset and a negative scale.
  for (uint32_t f = 0; f < 9; ++f) frames.push_back({f, 0.0f, 1.0f});
  frames.push_back({4, 5.0f, -1.5f});
  Place(m, effect->path_hash, frames);
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  ReserveBoundingBoxBuffer(device_, &b_, uint32_t(frames.size()));
  const uint32_t total = emb_GetTotalSprites(m);
  FrameLists lists = Lists(m);
  // Filled with zeros by default, which is the state of an empty box. The compute merges into what
  // is there, so another fill would leave false bounds and counts.
  HostBuffer boxes = Host(frames.size() * sizeof(EncodedBoundingBox));
  const SpriteBoundsPush push = MakeSpriteBoundsPush(b_, m, uint32_t(lists.offsets.index),
                                                     uint32_t(lists.instances.index), uint32_t(boxes.index));
  // The bounds computes take 256 elements a group, so BoundsGroups belongs here and
  // SpriteDataGroups would dispatch about twice as many groups.
  Run(kPlaybackSpriteBoundsCompute, &push, sizeof push, BoundsGroups(total));

  ExpectBoxes(ExpectedSpriteBoxes(m), boxes.As<EncodedBoundingBox>(), 1e-4f);
  // The widened reach: the handle and the stretch count.
  emb_sprite_instance probe{};
  // 512 steps are one unit, so this is a 1 x 1 sprite. Without emitter properties neither handle
  // nor stretch counts and the reach is half the diagonal, 0.707.
  probe.size = 512u | 512u << 16;
  probe.stretch = 1.0f;
  EXPECT_NEAR(SpriteReach(probe, nullptr), 0.5f * std::sqrt(2.0f), 1e-3f);
  // The handle at 0.25 leaves 0.75 on the longer side, a full extent of 1.5. The handle at 1 gives
  // a full extent of 2, doubled to 4 by a stretch of 1. Half the diagonal of 1.5 x 4 is about
  // 2.14.
  EXPECT_NEAR(SpriteReach(probe, &m->emitter_properties.data[0]), 0.5f * std::sqrt(1.5f * 1.5f + 4.0f * 4.0f), 1e-2f);
}

TEST_F(SpriteDataPlaybackTest, RibbonBoundsCoverEverySegmentPointAndHalfTheWidth) {
  Create();
  emb_effect_descriptor *effect = Stream("RibbonBounds", 30.0f, 100.0f, 12);
  StaticRibbon(effect, "Trail", 8, 60.0f, 150.0f);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < m->ribbons.size; ++i) {
    const float start[3] = {0.5f * float(i), 0.0f, -1.0f};
    std::memcpy(&m->ribbons.data[i].words[0], start, sizeof start);
    // 23170 / 32767 is 0.7071, the sine and cosine of 45 degrees, so this is a quaternion for 90
    // degrees. It takes (x, y, z) to (-y, x, z), which lets the CPU side below rotate without
    // quaternion code.
    const int16_t quarter_turn[4] = {0, 0, 23170, 23170};  // about z
    std::memcpy(&m->ribbons.data[i].words[8], quarter_turn, 8);
  }
  std::vector<Placement> frames;
  // Nine instances with start frames 2 to 10. The one at frame 6 is also moved by 3 and doubled,
  // so the placement takes part in the bounds.
  for (uint32_t f = 2; f < 11; ++f) frames.push_back({f, f == 6 ? 3.0f : 0.0f, f == 6 ? 2.0f : 1.0f});
  Place(m, effect->path_hash, frames);
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  ReserveRibbonBoundingBoxBuffer(device_, &b_, uint32_t(frames.size()));
  const uint32_t total = emb_GetTotalRibbonSegments(m);
  ASSERT_GT(total, 0u);
  FrameLists lists = Lists(m);
  HostBuffer boxes = Host(frames.size() * sizeof(EncodedBoundingBox));
  const RibbonBoundsPush push = MakeRibbonBoundsPush(b_, m, uint32_t(lists.ribbon_offsets.index),
                                                     uint32_t(lists.instances.index), uint32_t(boxes.index));
  EXPECT_EQ(push.segments_index, uint32_t(b_.segments.index));
  Run(kPlaybackRibbonBoundsCompute, &push, sizeof push, BoundsGroups(total));

  emb_animation_metrics metrics;
  emb_GetAnimationManagerMetrics(m, &metrics);
  std::vector<Box> expected(metrics.draw_instance_count);
  const uint32_t *offsets = emb_GetRibbonOffsetsBuffer(m);
  const auto *points = static_cast<const emb_sprite_data_segment_point *>(emb_GetAnimationManagerRibbonSegments(m));
  const uint32_t point_count = emb_GetAnimationManagerRibbonSegmentsSize(m) / 16;
  for (uint32_t j = 0; j < total; ++j) {
    const uint32_t d = DrawInstanceOf(offsets, metrics.draw_instance_count, j);
    const emb_animation_instance &inst = emb_GetAnimationManagerRenderInstances(m)[d];
    const uint32_t *w = m->ribbons.data[inst.first_ribbon + j - (d ? offsets[d - 1] : 0)].words;
    float f[16];
    std::memcpy(f, w, sizeof f);
    // A record without segment points adds neither corners nor a count to the box of its instance.
    if (w[5] == kNoLink) continue;
    // At least one point, and no more than are left in the list: with 8 segments, a first point of
    // 60 and 64 points in total, 4 are read.
    const uint32_t n = std::min(std::max(m->ribbon_emitters.data[w[14] >> 16].segment_count, 1u), point_count - w[5]);
    // A recorded scale of 0 or less counts as 1, so that a ribbon without a set scale does not
    // shrink to a point.
    const float overall = f[10] > 0.0f ? f[10] : 1.0f;
    const float half_width = 0.5f * std::fabs(f[4] * overall * inst.scale);
    Box box;
    for (uint32_t k = 0; k < n; ++k) {
      const emb_sprite_data_segment_point &p = points[w[5] + k];
      const float rotated[3] = {-p.y, p.x, p.z};  // the quarter turn about z
      float low[3], high[3];
      for (uint32_t a = 0; a < 3; ++a) {
        // The point is rotated and scaled by the ribbon, moved to the ribbon's start, and then the
        // instance scale and position apply to the sum. The ribbon's own scale therefore leaves
        // its start where it is.
        const float at = inst.position[a] + (f[a] + rotated[a] * overall) * inst.scale;
        low[a] = at - half_width;
        high[a] = at + half_width;
      }
      box.Merge(low, high);
    }
    // Merges the finished box of the ribbon once, so the count goes up by one for each ribbon and
    // not for each point. The inner box's own count is not used.
    expected[d].Merge(box.min, box.max);
  }
  ExpectBoxes(expected, boxes.As<EncodedBoundingBox>(), 2e-3f);
}

// ---------------------------------------------------------------------------
// The pass tasks in a frame graph

// Copies each input buffer of the pass into the output of the same name
// with " Copy" appended.
struct ReadBackPass {
  std::vector<std::string> names;
};
// The graph runs this during the flush, so the ReadBackPass behind data has to live until then. A
// name that the pass has not connected on both sides yields no copy, which a test notices by the
// fill left in its output.
void read_back(orzo_command_list *list, void *data) {
  for (const std::string &name : static_cast<ReadBackPass *>(data)->names) {
    orzo_buffer *from = orzo_GetPassInputBuffer(list, name.c_str());
    orzo_buffer *to = orzo_GetPassOutputBuffer(list, (name + " Copy").c_str());
    if (from && to) orzo_cmd_CopyBuffer(list, from, to, std::min(from->size, to->size));  // graph buffers
  }
}

// The validation layer counts every written index of the bindless array as
// used, and written, by each dispatch: a dispatch after a transfer write of
// one command buffer is reported as a hazard even when it only reads that
// buffer. So the transfer task runs in a graph of its own here, and the
// computes read lists the host wrote.

struct PlaybackGraphTest : SpriteDataPlaybackTest {
  // Prepares one recording with three instances, uploaded and cycled, for passes run through a
  // real frame graph on a headless context.
  void SetUp() override {
    SpriteDataPlaybackTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone. Without this
    // check the code below would go on with a null device.
    if (IsSkipped() || HasFatalFailure()) return;
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    info.context_memory_size = 2u << 20;
    context_ = orzo_CreateHeadlessContext(device_, &info);
    ASSERT_NE(context_, nullptr);
    Create();
    effect_ = Stream("Graph", 120.0f, 120.0f, 10);
    m_ = Record(effect_);
    ASSERT_NE(m_, nullptr);
    Spread(m_);
    Place(m_, effect_->path_hash, {{1, 0.0f, 1.0f}, {4, 2.0f, 0.5f}, {7, -3.0f, 1.5f}});
    ReserveSpriteDataBuffers(device_, &b_, m_, nullptr);
    // The pass callbacks get a pointer to this member and read it when the graph is flushed. A
    // test that wants another manager played changes the field before the flush.
    data_ = {device_, &b_, m_, nullptr};
  }
  void TearDown() override {
    // The context was created on the fixture's device, which the base TearDown destroys, so the
    // context has to go first.
    if (context_) orzo_DestroyContext(context_);
    context_ = nullptr;
    SpriteDataPlaybackTest::TearDown();
  }

  // The lists of the cycle as graph imports under their resource names.
  void ImportLists(const FrameLists &lists) {
    // The tasks find their buffers by these resource names, so the spelling is part of the
    // contract. Import after the graph has begun; the nodes are kept in inputs_ for ConnectLists
    // and replaced by the next import, since a later graph needs nodes of its own.
    orzo_resource_node *offsets = orzo_ImportBufferResource("Buffer Offsets", lists.offsets.buffer, nullptr);
    orzo_resource_node *ribbon_offsets =
        orzo_ImportBufferResource("Ribbon Buffer Offsets", lists.ribbon_offsets.buffer, nullptr);
    orzo_resource_node *instances = orzo_ImportBufferResource("Animation Instances", lists.instances.buffer, nullptr);
    inputs_ = {offsets, ribbon_offsets, instances};
  }
  void ConnectLists() {
    // Connects to the pass that is open at the moment, so it has to be called between the begin
    // and the end of a pass.
    for (orzo_resource_node *node : inputs_) orzo_ConnectInput(node);
  }
  void Flush() {
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    // A graph that did not compile is not flushed. The check ends Flush and not the test, whose
    // comparisons then fail on the untouched fill.
    ASSERT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
  }

  orzo_context *context_ = nullptr;
  emb_effect_descriptor *effect_ = nullptr;
  emb_animation_manager *m_ = nullptr;
  PlaybackPassData data_;
  std::vector<orzo_resource_node *> inputs_;
};

TEST_F(PlaybackGraphTest, TheTransferTaskFillsTheSizedListsFromThisSlotsStaging) {
  // Whichever frame slot the flush runs in holds this frame's lists.
  FillPlaybackStaging(device_, &b_, m_, 0);
  FillPlaybackStaging(device_, &b_, m_, 1);
  const uint32_t offset_bytes = emb_GetOffsetsBufferSize(m_);
  const uint32_t instance_bytes = emb_GetAnimationManagerRenderInstancesSize(m_);
  ASSERT_EQ(instance_bytes, 3u * 64u);
  // Without an index, since these buffers are reached through the graph and not through the
  // bindless array.
  HostBuffer offsets = Host(offset_bytes, nullptr, 0xCD, false);
  HostBuffer instances = Host(instance_bytes, nullptr, 0xCD, false);
  ReadBackPass copies{{"Buffer Offsets", "Animation Instances"}};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "transfer", nullptr), 1);
  const PlaybackResources r = AddPlaybackResources(&data_);
  // The names are the inputs' names with " Copy" added, which is how read_back looks up its
  // outputs. A different spelling would copy nothing.
  static const char *const kCopies[2] = {"Buffer Offsets Copy", "Animation Instances Copy"};
  orzo_resource_node *offsets_copy = orzo_ImportBufferResource(kCopies[0], offsets.buffer, nullptr);
  orzo_resource_node *instances_copy = orzo_ImportBufferResource(kCopies[1], instances.buffer, nullptr);
  // No later pass of the graph reads the copies, so they are marked as results that are wanted in
  // their own right.
  orzo_FlagResourceEssential(offsets_copy);
  orzo_FlagResourceEssential(instances_copy);
  orzo_BeginTransferPass("Transfer Animation Data");
  orzo_ConnectOutput(r.offsets);
  orzo_ConnectOutput(r.ribbon_offsets);
  orzo_ConnectOutput(r.instances);
  orzo_SetPassTask(TransferAnimationDataCallback, &data_);
  orzo_EndPass();
  orzo_BeginTransferPass("Read Back");
  orzo_ConnectInput(r.offsets);
  orzo_ConnectInput(r.instances);
  orzo_ConnectOutput(offsets_copy);
  orzo_ConnectOutput(instances_copy);
  orzo_SetPassTask(read_back, &copies);
  orzo_EndPass();
  Flush();
  // The copy takes the smaller of the two sizes, so a list sized too small in the graph would
  // leave 0xCD at the end and fail here.
  EXPECT_EQ(std::memcmp(offsets.As<uint8_t>(), emb_GetOffsetsBuffer(m_), offset_bytes), 0);
  EXPECT_EQ(std::memcmp(instances.As<uint8_t>(), emb_GetAnimationManagerRenderInstances(m_), instance_bytes), 0);
}

TEST_F(PlaybackGraphTest, TheSpriteDataTaskWritesTheBillboardInstances) {
  // Runs the same compute as the direct dispatch test, but through the pass task, which has to
  // find the input lists and the output by name and work out its own group count.
  const uint32_t total = emb_GetTotalSprites(m_);
  ASSERT_GT(total, 10u);
  const FrameLists lists = Lists(m_);
  HostBuffer billboards = Host(uint64_t(total) * 48, nullptr, 0xCD, false);
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "sprites", nullptr), 1);
  ImportLists(lists);
  orzo_resource_node *out = orzo_ImportBufferResource("Billboard Instances", billboards.buffer, nullptr);
  orzo_FlagResourceEssential(out);
  orzo_BeginComputePass("Compute Sprite Data");
  ConnectLists();
  orzo_ConnectOutput(out);
  orzo_SetPassTask(ComputeSpriteDataCallback, &data_);
  orzo_EndPass();
  Flush();
  const auto *got = billboards.As<emb_sprite_instance>();
  for (uint32_t i = 0; i < total; ++i) {
    SCOPED_TRACE(i);
    const emb_sprite_instance want = ExpectedBillboard(m_, i);
    for (uint32_t a = 0; a < 3; ++a) EXPECT_NEAR(got[i].position[a], want.position[a], 1e-5f);
    EXPECT_EQ(got[i].image_flags, want.image_flags);
    EXPECT_EQ(got[i].link, kNoLink);
    if (HasFailure()) break;
  }
}

TEST_F(PlaybackGraphTest, TheBoundsTaskMeasuresIntoClearedBoxes) {
  const FrameLists lists = Lists(m_);
  // Stale bytes in the box buffer: the clear task must remove them.
  ReserveBoundingBoxBuffer(device_, &b_, 3);
  HostBuffer boxes = Host(3 * sizeof(EncodedBoundingBox), nullptr, 0xCD, false);
  orzo_queue_slot *slot = orzo_imm_BeginCommandBuffer(device_, ORZO_QUEUE_TRANSFER);
  ASSERT_NE(slot, nullptr);
  // Covers 96 bytes, the three boxes of 32 bytes that the three instances need. If the clear were
  // left out, these keys and counts would still be in the result.
  orzo_imm_FillBuffer(slot, b_.bounding_boxes.buffer, 0, 96, 0x7F7F7F7Fu);
  Finish(slot);
  ReadBackPass copies{{"Bounding Boxes"}};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "bounds", nullptr), 1);
  ImportLists(lists);
  orzo_resource_node *box_node = orzo_ImportBufferResource("Bounding Boxes", b_.bounding_boxes.buffer, nullptr);
  static const char *const kCopy = "Bounding Boxes Copy";
  orzo_resource_node *copy = orzo_ImportBufferResource(kCopy, boxes.buffer, nullptr);
  orzo_FlagResourceEssential(copy);
  orzo_BeginTransferPass("Clear Bounding Boxes");
  orzo_ConnectOutput(box_node);
  orzo_SetPassTask(ClearBoundingBoxesCallback, &data_);
  orzo_EndPass();
  orzo_BeginComputePass("Compute Bounding Boxes");
  ConnectLists();
  // Connected as input and as output because the compute merges into the cleared boxes instead of
  // overwriting them. The input also ties this pass to the clear that comes before it.
  orzo_ConnectInput(box_node);
  orzo_ConnectOutput(box_node);
  orzo_SetPassTask(ComputeBoundingBoxesCallback, &data_);
  orzo_EndPass();
  orzo_BeginTransferPass("Read Back");
  orzo_ConnectInput(box_node);
  orzo_ConnectOutput(copy);
  orzo_SetPassTask(read_back, &copies);
  orzo_EndPass();
  Flush();
  ExpectBoxes(ExpectedSpriteBoxes(m_), boxes.As<EncodedBoundingBox>(), 1e-4f);
}

TEST_F(PlaybackGraphTest, WithRibbonsTheSpriteDataTaskAlsoWritesTheRibbonsAndTheirBoundsAreMeasured) {
  emb_effect_descriptor *effect = Stream("GraphRibbons", 30.0f, 100.0f, 12);
  StaticRibbon(effect, "Trail", 8, 60.0f, 150.0f);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  Place(m, effect->path_hash, {{5, 1.0f, 1.0f}, {9, -2.0f, 0.5f}});
  ReserveSpriteDataBuffers(device_, &b_, m, nullptr);
  const uint32_t sprites = emb_GetTotalSprites(m), ribbons = emb_GetTotalRibbonSegments(m);
  ASSERT_GT(ribbons, 0u);
  ASSERT_GT(sprites, 0u);
  // Switches the passes from the fixture's sprite-only recording to the one with a ribbon. The
  // lists imported below come from the same manager, and both have to match.
  data_.playback = m;
  const FrameLists lists = Lists(m);
  HostBuffer billboards = Host(uint64_t(sprites) * 48, nullptr, 0xCD, false);
  HostBuffer records = Host(uint64_t(ribbons) * 48, nullptr, 0xCD, false);
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "ribbons", nullptr), 1);
  ImportLists(lists);
  orzo_resource_node *billboard_node = orzo_ImportBufferResource("Billboard Instances", billboards.buffer, nullptr);
  orzo_resource_node *ribbon_node = orzo_ImportBufferResource("Ribbons", records.buffer, nullptr);
  orzo_FlagResourceEssential(billboard_node);
  orzo_FlagResourceEssential(ribbon_node);
  orzo_BeginComputePass("Compute Sprite Data");
  ConnectLists();
  orzo_ConnectOutput(billboard_node);
  orzo_ConnectOutput(ribbon_node);
  orzo_SetPassTask(ComputeSpriteDataCallback, &data_);
  orzo_EndPass();
  Flush();
  const auto *got = records.As<RibbonDrawRecord>();
  const uint32_t *offsets = emb_GetRibbonOffsetsBuffer(m);
  for (uint32_t j = 0; j < ribbons; ++j) {
    SCOPED_TRACE(j);
    const uint32_t d = DrawInstanceOf(offsets, 2, j);
    const emb_animation_instance &inst = emb_GetAnimationManagerRenderInstances(m)[d];
    const uint32_t *w = m->ribbons.data[inst.first_ribbon + j - (d ? offsets[d - 1] : 0)].words;
    float start[3];
    std::memcpy(start, w, sizeof start);
    for (uint32_t a = 0; a < 3; ++a) EXPECT_NEAR(got[j].start[a], inst.position[a] + start[a] * inst.scale, 1e-5f);
    EXPECT_EQ(got[j].first_segment, w[5]);
  }
  // Word 11 is the last of the first 48-byte record. A written record holds the no-link value
  // there, so the fill remaining would mean the sprite half of the task did not run.
  EXPECT_NE(billboards.As<uint32_t>()[11], 0xCDCDCDCDu) << "the billboards were written too";

  // The ribbon bounds task into the ribbon box buffer.
  ReserveRibbonBoundingBoxBuffer(device_, &b_, 2);
  // Starts a second graph in the same test. The clear task is the one used for sprite boxes and
  // here finds the ribbon boxes as its output.
  HostBuffer boxes = Host(2 * sizeof(EncodedBoundingBox), nullptr, 0xCD, false);
  ReadBackPass copies{{"Ribbon Bounding Boxes"}};
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "ribbon bounds", nullptr), 1);
  ImportLists(lists);
  orzo_resource_node *box_node =
      orzo_ImportBufferResource("Ribbon Bounding Boxes", b_.ribbon_bounding_boxes.buffer, nullptr);
  static const char *const kCopy = "Ribbon Bounding Boxes Copy";
  orzo_resource_node *copy = orzo_ImportBufferResource(kCopy, boxes.buffer, nullptr);
  orzo_FlagResourceEssential(copy);
  orzo_BeginTransferPass("Clear Bounding Boxes");
  orzo_ConnectOutput(box_node);
  orzo_SetPassTask(ClearBoundingBoxesCallback, &data_);
  orzo_EndPass();
  orzo_BeginComputePass("Compute Ribbon Bounding Boxes");
  ConnectLists();
  orzo_ConnectInput(box_node);
  orzo_ConnectOutput(box_node);
  orzo_SetPassTask(ComputeRibbonBoundingBoxesCallback, &data_);
  orzo_EndPass();
  orzo_BeginTransferPass("Read Back");
  orzo_ConnectInput(box_node);
  orzo_ConnectOutput(copy);
  orzo_SetPassTask(read_back, &copies);
  orzo_EndPass();
  Flush();
  const auto *box = boxes.As<EncodedBoundingBox>();
  // Ribbons without segment points are not counted, so the sum may be smaller than the number of
  // ribbon records but not larger. Instances whose box is empty are passed over.
  uint32_t merged = 0;
  for (uint32_t d = 0; d < 2; ++d) {
    float low[3], high[3];
    if (!DecodeBoundingBox(box[d], low, high)) continue;
    merged += box[d].count;
    for (uint32_t a = 0; a < 3; ++a) EXPECT_LE(low[a], high[a]) << d << " axis " << a;
  }
  EXPECT_GT(merged, 0u) << "the boxes of ribbons with segment points";
  EXPECT_LE(merged, ribbons);
}

TEST_F(PlaybackGraphTest, TasksWithoutTheirManagerOrOutputRecordNothing) {
  // Has the device and buffers but no manager. The first pass runs with it, while the second pass
  // has a manager but an output under a name its task does not look for.
  PlaybackPassData empty{device_, &b_, nullptr, nullptr};
  const FrameLists lists = Lists(m_);
  HostBuffer billboards = Host(256, nullptr, 0xCD, false);
  HostBuffer other = Host(256, nullptr, 0xCD, false);
  ASSERT_EQ(orzo_BeginComputeFrameGraph(context_, "nothing", nullptr), 1);
  ImportLists(lists);
  orzo_resource_node *out = orzo_ImportBufferResource("Billboard Instances", billboards.buffer, nullptr);
  orzo_resource_node *not_boxes = orzo_ImportBufferResource("Other Boxes", other.buffer, nullptr);
  orzo_FlagResourceEssential(out);
  orzo_FlagResourceEssential(not_boxes);
  orzo_BeginComputePass("Compute Sprite Data");
  ConnectLists();
  orzo_ConnectOutput(out);
  orzo_SetPassTask(ComputeSpriteDataCallback, &empty);  // no manager
  orzo_EndPass();
  orzo_BeginComputePass("Compute Bounding Boxes");
  ConnectLists();
  orzo_ConnectOutput(not_boxes);
  orzo_SetPassTask(ComputeBoundingBoxesCallback, &data_);  // no "Bounding Boxes"
  orzo_EndPass();
  Flush();
  // Both tasks should return before recording a dispatch, so the outputs keep their fill. ASSERT
  // stops at the first changed byte instead of reporting up to 256.
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(billboards.As<uint8_t>()[i], 0xCD) << i;
    ASSERT_EQ(other.As<uint8_t>()[i], 0xCD) << i;
  }
}

TEST(SpriteDataPlaybackBoxes, OrderKeysCompareAsTheFloatsAndEmptyBoxesDecodeToZero) {
  const float values[] = {-1e30f, -2.5f, -1e-20f, -0.0f, 0.0f, 1e-20f, 0.75f, 3.0f, 1e30f};
  for (size_t i = 1; i < sizeof values / sizeof values[0]; ++i)
    EXPECT_LE(BoundsOrderKey(values[i - 1]), BoundsOrderKey(values[i])) << values[i];
  // A zeroed box is the empty one: decoding returns false and overwrites the 9s with zeros, so a
  // caller that ignores the result still does not read old corners.
  EncodedBoundingBox box{};
  float low[3] = {9, 9, 9}, high[3] = {9, 9, 9};
  EXPECT_FALSE(DecodeBoundingBox(box, low, high));
  EXPECT_EQ(low[0], 0.0f);
  EXPECT_EQ(high[2], 0.0f);
  for (uint32_t a = 0; a < 3; ++a) {
    // The minimum is stored as the complement of its key, so a smaller coordinate gives a larger
    // stored number. Both corners can then grow from zero by an integer maximum. The values here
    // are minima of -1.5, -3 and -4.5 and maxima of 0, 2 and 4.
    box.min_key[a] = ~BoundsOrderKey(-1.5f * float(a + 1));
    box.max_key[a] = BoundsOrderKey(2.0f * float(a));
  }
  box.count = 3;
  ASSERT_TRUE(DecodeBoundingBox(box, low, high));
  EXPECT_EQ(low[1], -3.0f);
  EXPECT_EQ(high[0], 0.0f);
  EXPECT_EQ(high[2], 4.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Playback drawn through the main frame graph's playback passes

float half_to_float(uint16_t h) {
  // Sign, 5 exponent bits and 10 mantissa bits. 0x3C00 has exponent 15 and mantissa 0, so it is
  // 1024 x 2^-10 = 1. Exponent 0 has no implied leading bit and scales by 2^-24. Exponent 31 gets
  // no special treatment, so an infinity comes out as 65536.
  const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
  float value =
      exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(mantissa | 1024), int(exponent) - 25);
  return sign ? -value : value;
}

// A recording of sprites and a ribbon played by an editor's render set-up
// into an imported 128 x 128 target through AddSpriteDataPlaybackPasses:
// the transfer of the cycle's lists, both computes, the ribbon geometry and
// the draw, all in one graph, with the validation layer watching.
struct PlaybackDrawTest : SpriteDataPlaybackTest {
  // Target, viewport and uniform share this side length, which makes the aspect ratio 1 and lets
  // Project turn clip coordinates straight into target pixels.
  static constexpr uint32_t kSide = 128;

  // The effect as the editor's current one, with an edit record; its active
  // profile's settings (null when it has none).
  emb_animation_settings *SelectEffect() {
    // The registry and history pointers are set first because the selection and the profile lookup
    // work through them. Tests that use the returned settings free the editor's profile lists at
    // their end.
    Editor &e = *editor_;
    e.selection.registry = &e.descriptors;
    e.files.history = &e.history;
    EXPECT_NE(EnsureEditRecord(e.history, effect_, false), nullptr);
    e.descriptors.Add(effect_);
    e.selection.current_effect.Set(effect_);
    return e.GetActiveProfileSettings(effect_);
  }

  void SetUp() override {
    SpriteDataPlaybackTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    context_ = MakeTestHeadlessContext(device_);
    ASSERT_NE(context_, nullptr);
    editor_ = std::make_unique<Editor>();
    editor_->device = device_;
    editor_->context = context_;
    editor_->paused = 1;  // the strips' interpolation is 1
    InitPreviewRenderer(editor_.get());
    ASSERT_TRUE(editor_->preview.ready) << ReadText(folder_.File("orzo_log.txt"));
    ASSERT_NE(editor_->preview.compute_billboard, nullptr);
    // The camera 10 units in front of the origin, looking down -z.
    orzo_camera &camera = editor_->cameras.preview;
    orzo_CreateCamera(&camera);
    camera.position = orzo_Vec3Set(0, 0, 10);
    // A yaw of minus 90 degrees looks down -z. With a field of view of 60 degrees, half the view
    // at the origin's depth of 10 is 10 x tan(30 degrees) = 5.77 units, the number the tests'
    // positions are measured against.
    camera.yaw = -1.5707964f;
    camera.pitch = 0;
    camera.field_of_view = 1.0471976f;
    orzo_CameraUpdateFront(&camera);
    PreviewRenderer &p = editor_->preview;
    p.library_draw.camera = camera;
    orzo_emb_UpdateUniform(&p.library_draw, float(kSide), float(kSide));
    orzo_SetLayerViewport(LibraryLayer(editor_.get()), 0, 0, kSide, kSide, float(kSide), float(kSide));
    orzo_image_info image = orzo_CreateImageInfo(kSide, kSide);
    image.format = 97;  // R16G16B16A16_SFLOAT, as the preview's target
    image.flags = ORZO_IMAGE_COLOR_ATTACHMENT | ORZO_IMAGE_TRANSFER_SRC | ORZO_IMAGE_TRANSFER_DST;
    target_ = orzo_CreateImage(device_, &image);
    ASSERT_NE(orzo_GetImage(target_), nullptr);

    effect_ = Stream("Played", 60.0f, 1000.0f, 12);
    StaticRibbon(effect_, "Trail", 8, 30.0f, 1000.0f);
    m_ = Record(effect_);
    ASSERT_NE(m_, nullptr);
    ASSERT_TRUE(emb_AnimationManagerHasRibbons(m_));
    // The editor owns the manager it plays from here on.
    managers_.pop_back();
    editor_->SetPlaybackAnimationManager(m_);
    const uint32_t slot = emb_AddAnimationInstance(m_, effect_->path_hash, 6);
    ASSERT_NE(slot, kNoLink);
    const float origin[3] = {0, 0, 0};
    // With the instance at the origin a recorded position is also a world position, so tests can
    // pass the same point to Arrange and Project.
    emb_SetAnimationInstancePosition(m_, slot, origin);
  }

  // The renderer goes first, with its playback buffers and the manager, then the target, then the
  // context. The base class destroys the device and checks the validation messages. After a
  // skipped SetUp the three members are empty and the steps are passed over.
  void TearDown() override {
    if (editor_) {
      FreePreviewRenderer(editor_.get());  // frees the manager too
      editor_.reset();
    }
    if (!orzo_IsEmptyHandle(target_)) orzo_FreeImageNow(target_);
    if (context_) orzo_DestroyContext(context_);
    context_ = nullptr;
    SpriteDataPlaybackTest::TearDown();
  }

  // Every recorded sprite made a bright, opaque, upright 0.5 x 0.5 square at
  // the point (relative to the instance); every ribbon starts at `ribbon`.
  void Arrange(const float sprite[3], const float ribbon[3]) {
    for (uint32_t i = 0; i < m_->sprites.size; ++i) {
      emb_sprite_instance &s = m_->sprites.data[i];
      std::memcpy(s.position, sprite, sizeof s.position);
      s.stretch = 0;
      s.orientation[0] = s.orientation[1] = s.orientation[2] = 0;
      // Together with the three zeros this is the identity rotation, so the square faces the
      // camera unturned.
      s.orientation[3] = 32767;
      s.size = 256u | 256u << 16;
      s.color_step = 255u;
      s.color = 0xFFu;
      // Sets the image frame to 0 and keeps the high half, the emitter index, which the shaders
      // need to find the sprite's properties.
      s.image_flags &= 0xFFFF0000u;
    }
    // Centred on their point.
    for (emb_animation_emitter_properties &e : m_->emitter_properties) e.handle[0] = e.handle[1] = 0.5f;
    // Overwrites the first three words, the start point, and leaves the ribbon's width, segments
    // and emitter as recorded.
    for (uint32_t i = 0; i < m_->ribbons.size; ++i) std::memcpy(m_->ribbons.data[i].words, ribbon, 12);
    // The edits above are made in host memory. Without this upload the draw would still use the
    // recording as it was before.
    ReserveSpriteDataBuffers(editor_.get(), m_);
  }

  // One frame: the cycle, this slot's staging, the graph; the target's
  // texels (RGBA16F) come back. The sheet is the Animation view's target,
  // seen through its own uniform.
  std::vector<uint16_t> Play(bool sheet = false) {
    // Returned empty when the graph cannot begin or the image cannot be read, so callers check the
    // size before they look at pixels.
    std::vector<uint16_t> texels;
    emb_CycleAnimationManager(m_);
    PreviewRenderer &p = editor_->preview;
    // Both slots are filled because it does not matter here which one the flush will use. This
    // follows the cycle, whose lists are being staged.
    for (uint32_t slot = 0; slot < 2; ++slot) FillPlaybackStaging(device_, &p.playback, m_, slot);
    // This frame slot's uniform.
    orzo_emb_UpdateUniform(&p.library_draw, float(kSide), float(kSide));
    if (sheet) editor_->UpdateAnimationCamera();
    UpdateAnimationViewState(editor_.get());
    UpdateSpriteDataView(editor_.get(), sheet);
    // The floor and seamless choices are set after UpdateSpriteDataView, so that the passes see
    // what the test asked for and not what the view update left.
    p.sprite_view.draw_floor = draw_floor_;
    p.sprite_view.seamless = seamless_;
    // Nodes belong to one graph, so those remembered from the previous call are dropped before a
    // new graph begins.
    ResetSpriteDataPlaybackNodes();
    if (orzo_BeginComputeFrameGraph(context_, "playback", nullptr) != 1) return texels;
    orzo_resource_node *target = orzo_ImportImageResource(sheet ? "Sprite Sheet Tab Target" : "Preview Tab Target",
                                                          orzo_GetImage(target_), nullptr);
    // With a black clear colour a lit pixel can come from nothing but a draw.
    orzo_SetResourceClearColor(target, 0, 0, 0, 0);
    orzo_FlagResourceEssential(target);
    editor_->AddSpriteDataPlaybackPasses(target);
    orzo_frame_graph *graph = orzo_EndFrameGraph();
    EXPECT_EQ(orzo_GetFrameGraphStatus(graph), 0u);
    EXPECT_EQ(orzo_FlushFrameGraph(graph), 0);
    texels.resize(size_t(kSide) * kSide * 4);
    if (orzo_CopyImageToData(device_, orzo_GetImage(target_), texels.data()) != 1) texels.clear();
    return texels;
  }

  // The pixel a world point lands on, through the library draw state's
  // uniform of this frame.
  void Project(const float world[3], float *x, float *y) {
    // Follows the vertex transform on the CPU: view, projection, divide by w, then from -1..1 to
    // 0..128. The matrices are stored by columns, so row i of column k is at k * 4 + i. A point at
    // x = -2 and depth 10 lands near pixel 41.8. Y is not flipped here, so the result counts rows
    // from the top just as the target's memory does.
    const orzo_emb_render_resources &r = editor_->preview.library_draw;
    const auto *u =
        static_cast<const orzo_emb_uniform *>(orzo_GetUniformBufferData(orzo_GetUniformBuffer(r.uniform_buffer)));
    const float v[4] = {world[0], world[1], world[2], 1};
    float eye[4] = {}, clip[4] = {};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) eye[i] += u->view[k * 4 + i] * v[k];
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) clip[i] += u->projection[k * 4 + i] * eye[k];
    *x = (clip[0] / clip[3] * 0.5f + 0.5f) * kSide;
    *y = (clip[1] / clip[3] * 0.5f + 0.5f) * kSide;
  }

  // The centre of the lit pixels (pixel centres); false for none.
  static bool LitCentre(const std::vector<uint16_t> &t, float *x, float *y) {
    // Averages the positions of the lit pixels, using pixel centres so that the result is
    // comparable with Project. It is meant for a single shape: two separate ones would give a
    // point between them.
    double n = 0, sx = 0, sy = 0;
    for (uint32_t py = 0; py < kSide; ++py)
      for (uint32_t px = 0; px < kSide; ++px)
        if (Lit(t, px, py) > 0.05f) n += 1, sx += px + 0.5, sy += py + 0.5;
    if (n == 0) return false;
    *x = float(sx / n);
    *y = float(sy / n);
    return true;
  }
  // The lit pixels are centred on where the point projects.
  static void ExpectCentredOn(const std::vector<uint16_t> &t, float x, float y) {
    // The sum of the three colours is read at one pixel, so the point has to lie inside the
    // target. Callers wrap the call in ASSERT_NO_FATAL_FAILURE when they go on afterwards, because
    // the fatal check returns from this helper alone.
    float cx = 0, cy = 0;
    ASSERT_TRUE(LitCentre(t, &cx, &cy)) << "nothing drawn";
    EXPECT_NEAR(cx, x, 1.0f);
    EXPECT_NEAR(cy, y, 1.0f);
    EXPECT_GT(Lit(t, uint32_t(x), uint32_t(y)), 0.5f) << "bright at the centre";
  }
  static float Lit(const std::vector<uint16_t> &t, uint32_t x, uint32_t y) {
    // Four half floats a pixel, in rows from the start of the buffer. Alpha is left out of the
    // sum, and coordinates are not checked against the side length.
    const size_t at = (size_t(y) * kSide + x) * 4;
    return half_to_float(t[at]) + half_to_float(t[at + 1]) + half_to_float(t[at + 2]);
  }
  // Counts over the full height for columns from x0 up to but not including x1, so two halves that
  // share a border do not count a pixel twice.
  static uint32_t LitCount(const std::vector<uint16_t> &t, uint32_t x0, uint32_t x1) {
    uint32_t n = 0;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = x0; x < x1; ++x) n += Lit(t, x, y) > 0.05f;
    return n;
  }

  orzo_context *context_ = nullptr;
  std::unique_ptr<Editor> editor_;
  orzo_handle target_{};
  emb_effect_descriptor *effect_ = nullptr;
  // Owned by the editor once SetUp has handed it over. A test that gives the editor another
  // manager has to update this pointer, since Arrange and Play work on it.
  emb_animation_manager *m_ = nullptr;
  uint8_t draw_floor_ = 0;
  uint8_t seamless_ = 0;
};

TEST_F(PlaybackDrawTest, SpritesAreDrawnWhereTheRecordingHasThem) {
  // The second point lies behind the camera, which stands at z = 10 and looks down -z. Ribbons
  // started there cannot add lit pixels.
  const float sprite[3] = {-2.0f, 1.0f, 0.0f}, far_away[3] = {0.0f, 0.0f, 1000.0f};
  Arrange(sprite, far_away);
  const std::vector<uint16_t> t = Play();
  ASSERT_EQ(t.size(), size_t(kSide) * kSide * 4);
  ASSERT_GT(emb_GetTotalSprites(m_), 0u);
  float x, y;
  Project(sprite, &x, &y);
  // Keeps the square clear of the border and in the left half, which the later counts rely on. At
  // this depth 0.5 units are about 5.5 pixels.
  ASSERT_GT(x, 8.0f);
  ASSERT_LT(x, float(kSide) / 2);
  ASSERT_NO_FATAL_FAILURE(ExpectCentredOn(t, x, y));
  // Nothing else: the far side and the corners keep the clear colour.
  EXPECT_EQ(LitCount(t, kSide / 2, kSide), 0u);
  EXPECT_EQ(Lit(t, 0, 0), 0.0f);
  EXPECT_EQ(Lit(t, kSide - 1, kSide - 1), 0.0f);
  // The square is about 0.5 units wide: a few pixels around the centre, not
  // the whole left half.
  const uint32_t lit = LitCount(t, 0, kSide / 2);
  EXPECT_GT(lit, 4u);
  EXPECT_LT(lit, kSide * kSide / 8);

  // Moved with the instance: the instance position is added on the GPU.
  const float moved[3] = {4.0f, -1.0f, 0.0f};
  // No new Arrange is needed: the recording is unchanged, and the instance position travels in the
  // staged list that Play fills again.
  emb_SetAnimationInstancePosition(m_, 0, moved);
  const std::vector<uint16_t> shifted = Play();
  ASSERT_EQ(shifted.size(), t.size());
  const float world[3] = {sprite[0] + moved[0], sprite[1] + moved[1], sprite[2] + moved[2]};
  Project(world, &x, &y);
  ASSERT_NO_FATAL_FAILURE(ExpectCentredOn(shifted, x, y));
  EXPECT_EQ(LitCount(shifted, 0, kSide / 2), 0u) << "nothing left where the instance was";
}

TEST_F(PlaybackDrawTest, RibbonsAreComputedAndDrawn) {
  const float far_away[3] = {0.0f, 0.0f, 1000.0f}, origin[3] = {0.0f, 0.0f, 0.0f};
  Arrange(far_away, origin);
  const PreviewRenderer &p = editor_->preview;
  // The counters run on over the renderer's life, so differences are compared and not absolute
  // values.
  const uint64_t dispatches = p.playback_ribbon_dispatches, draws = p.playback_ribbon_draws;
  const std::vector<uint16_t> t = Play();
  ASSERT_EQ(t.size(), size_t(kSide) * kSide * 4);
  ASSERT_GT(emb_GetTotalRibbonSegments(m_), 0u);
  EXPECT_GT(p.playback_ribbon_dispatches, dispatches);
  EXPECT_GT(p.playback_ribbon_draws, draws);
  EXPECT_GT(LitCount(t, 0, kSide), 0u) << "the strips cover pixels";

  // A seamless sheet draws everything nine times: the strips appear again a
  // view's width to either side (which the view itself cannot show) and the
  // draw count grows ninefold.
  const uint64_t before = p.playback_ribbon_draws;
  Play();
  const uint64_t one = p.playback_ribbon_draws - before;
  seamless_ = 1;
  Play();
  // Takes off the plain frame measured before, which leaves the seamless one. If a plain frame
  // made 2 draws, the total would be 20 and the remainder 18.
  EXPECT_EQ(p.playback_ribbon_draws - before - one, 9 * one);
}

TEST_F(PlaybackDrawTest, WithoutRibbonsNothingIsDispatchedForThemAndTheStripBuffersStaySmall) {
  // A recording of sprites alone.
  emb_effect_descriptor *effect = Stream("Sprites only", 60.0f, 1000.0f, 6);
  emb_animation_manager *m = Record(effect);
  ASSERT_NE(m, nullptr);
  ASSERT_FALSE(emb_AnimationManagerHasRibbons(m));
  // The same hand-over as in SetUp: off the fixture's list, into the editor, and into m_ so that
  // Arrange and Play use the new recording.
  managers_.pop_back();
  editor_->SetPlaybackAnimationManager(m);
  m_ = m;
  ASSERT_NE(emb_AddAnimationInstance(m, effect->path_hash, 3), kNoLink);
  uint64_t vertices = 0, indexes = 0;
  // Even without ribbons the sizes are not zero, so the geometry buffers can still be created at a
  // minimum size.
  PlaybackRibbonBufferSizes(m, &vertices, &indexes);
  EXPECT_EQ(vertices, 32u);
  EXPECT_EQ(indexes, 4u);
  const float sprite[3] = {0, 0, 0}, unused[3] = {0, 0, 0};
  Arrange(sprite, unused);
  const PreviewRenderer &p = editor_->preview;
  const std::vector<uint16_t> t = Play();
  ASSERT_EQ(t.size(), size_t(kSide) * kSide * 4);
  ASSERT_GT(emb_GetTotalSprites(m), 0u);
  // Absolute zeros are right here, because no earlier frame of this test has played the recording
  // with the ribbon.
  EXPECT_EQ(p.playback_ribbon_dispatches, 0u);
  EXPECT_EQ(p.playback_ribbon_draws, 0u);
  ExpectCentredOn(t, kSide / 2.0f, kSide / 2.0f);
}

// The Animation view's staging of the main loop: the profile's position and
// playback time go to every instance, the manager is cycled and this frame
// slot's staging holds its lists; a profile that needs recording, or a
// library being loaded, stages nothing.
TEST_F(PlaybackDrawTest, TheAnimationViewStagesTheProfilesPositionAndTime) {
  Editor &e = *editor_;
  // The current effect with its active profile, recorded; the library's
  // sprite data of the effect (the Sprite Data view's recording, no source
  // given) is loaded into the editor's manager again.
  emb_animation_settings *settings = SelectEffect();
  ASSERT_NE(settings, nullptr);
  // The flag would hold back the staging, as the end of this test shows, so it is cleared before
  // time is expected to move.
  settings->animation_flags &= ~uint32_t(kAnimationNeedsRecording);

  ASSERT_TRUE(e.RecordAnimation(effect_, nullptr, int32_t(Settings(effect_)->frames))) << AllMessages();
  emb_animation_manager *m = e.preview.playback_manager;
  ASSERT_EQ(m, m_) << "the editor's manager, emptied and loaded";
  EXPECT_EQ(e.animation_count, 1u);
  EXPECT_GT(e.animation_length_ms, 100.0f);
  EXPECT_EQ(e.preview.playback_pass.playback, m);
  settings->position_x = 1.5f;
  settings->position_y = -0.5f;
  settings->position_z = 2.0f;
  e.animation_view_drawn = 1;
  e.animation_playing = 1;
  e.animation_playback_ms = 0;

  // Read before staging, since the lists go into the staging of the frame slot that is current.
  // The lowest bit picks one of the two.
  const uint32_t slot = orzo_CurrentFrameInFlight(context_) & 1;
  e.StageAnimationInstances(40.0f);
  EXPECT_FLOAT_EQ(e.animation_playback_ms, 40.0f);
  emb_animation_metrics metrics;
  emb_GetAnimationManagerMetrics(m, &metrics);
  ASSERT_EQ(metrics.draw_instance_count, 1u) << "cycled";
  const emb_animation_instance &drawn = emb_GetAnimationManagerRenderInstances(m)[0];
  EXPECT_FLOAT_EQ(drawn.position[0], 1.5f);
  EXPECT_FLOAT_EQ(drawn.position[1], -0.5f);
  EXPECT_FLOAT_EQ(drawn.position[2], 2.0f);
  EXPECT_FLOAT_EQ(drawn.time, 40.0f);
  const SpriteDataPlaybackBuffers &b = e.preview.playback;
  EXPECT_EQ(std::memcmp(orzo_BufferData(b.instance_staging[slot]), &drawn, sizeof drawn), 0);
  EXPECT_EQ(std::memcmp(orzo_BufferData(b.offset_staging[slot]), emb_GetOffsetsBuffer(m), emb_GetOffsetsBufferSize(m)),
            0);

  // Played backwards: the time counts down from the length.
  settings->animation_flags |= kAnimationReverse;
  // The clock itself still counts up, to 40 + 10 = 50 ms, and just the time given to the instance
  // is turned round to the length minus 50.
  e.StageAnimationInstances(10.0f);
  emb_GetAnimationManagerMetrics(m, &metrics);
  EXPECT_FLOAT_EQ(emb_GetAnimationManagerRenderInstances(m)[0].time, e.animation_length_ms - 50.0f);
  settings->animation_flags &= ~uint32_t(kAnimationReverse);

  // Past the length the playback starts again.
  e.animation_playback_ms = e.animation_length_ms - 1.0f;
  // One millisecond before the end plus 5 passes the length. The clock goes back to exactly 0 and
  // does not carry the remaining 4 ms over.
  e.StageAnimationInstances(5.0f);
  EXPECT_EQ(e.animation_playback_ms, 0.0f);

  // Nothing is staged while the profile needs recording or a library loads.
  settings->position_x = 9.0f;
  settings->animation_flags |= kAnimationNeedsRecording;
  e.StageAnimationInstances(10.0f);
  // The last cycled list still has the old position, so neither the new x of 9 nor another cycle
  // came through. The same is checked for a loading library, and 9 arrives once both conditions
  // are gone.
  EXPECT_FLOAT_EQ(emb_GetAnimationManagerRenderInstances(m)[0].position[0], 1.5f);
  settings->animation_flags &= ~uint32_t(kAnimationNeedsRecording);
  e.library_loading = 1;
  e.StageAnimationInstances(10.0f);
  EXPECT_FLOAT_EQ(emb_GetAnimationManagerRenderInstances(m)[0].position[0], 1.5f);
  e.library_loading = 0;
  e.StageAnimationInstances(10.0f);
  EXPECT_FLOAT_EQ(emb_GetAnimationManagerRenderInstances(m)[0].position[0], 9.0f);

  // SelectEffect caused these profiles to be made in the editor. Their lists are freed explicitly
  // before the map entries are dropped.
  for (auto &[id, profiles] : e.files.current.profiles) FreeAnimationProfiles(&profiles.list);
  e.files.current.profiles.clear();
}

// The Animation view is seen through the active profile's camera: its
// uniform holds the profile's view and projection, frame size and time, and
// the sheet's sprites land where that camera projects them, not where the
// preview camera would.
TEST_F(PlaybackDrawTest, TheAnimationViewDrawsThroughTheProfilesCamera) {
  Editor &e = *editor_;
  emb_animation_settings *settings = SelectEffect();
  ASSERT_NE(settings, nullptr);
  // Looking down -x from 10 units along +x, 60 degrees, a square frame.
  settings->frame_width = settings->frame_height = float(kSide);
  settings->animation_view_mode = 1;
  settings->camera_position_x = 10, settings->camera_position_y = 0, settings->camera_position_z = 0;
  // A yaw of 180 degrees looks down -x, towards the origin from the camera's place at x = 10.
  settings->camera_yaw = 3.14159265f;
  settings->camera_pitch = 0;
  settings->camera_fov = 1.0471976f;
  settings->current_frame = 3;
  settings->animation_flags = 0;
  e.animation_view_drawn = 1;
  e.animation_playback_ms = 400;

  // Hand projection: the right vector is -z, the depth 10, so (0, 1, -2)
  // is 2 units right and 1 up of the centre at tan(30 degrees) per unit of
  // depth; the framebuffer's y runs down.
  const float sprite[3] = {0.0f, 1.0f, -2.0f}, far_away[3] = {0.0f, 0.0f, 1000.0f};
  const float t30 = std::tan(0.5235988f);
  // 2 / 10 / 0.577 is 0.346, so the sprite is expected at column 86.2, and in the same way at row
  // 52.9. The preview camera sees the same point at the middle column, 64, which keeps the two
  // cameras apart.
  const float want_x = (2.0f / 10.0f / t30 * 0.5f + 0.5f) * kSide;
  const float want_y = (-1.0f / 10.0f / t30 * 0.5f + 0.5f) * kSide;
  float preview_x, preview_y;
  Project(sprite, &preview_x, &preview_y);
  ASSERT_GT(std::fabs(preview_x - want_x), 10.0f) << "the preview camera sees it elsewhere";

  Arrange(sprite, far_away);
  const std::vector<uint16_t> t = Play(true);
  ASSERT_EQ(t.size(), size_t(kSide) * kSide * 4);
  ASSERT_NO_FATAL_FAILURE(ExpectCentredOn(t, want_x, want_y));

  // The uniform of this frame: the same projection, the frame size and the
  // current frame's time (3 frames of 16.67 ms).
  const PreviewRenderer &p = e.preview;
  ASSERT_FALSE(orzo_IsEmptyHandle(p.animation_uniform));
  auto uniform = [&] {
    return static_cast<const core::AnimationViewData *>(
        orzo_GetUniformBufferData(orzo_GetUniformBuffer(p.animation_uniform)));
  };
  // Written again because the uniform has a copy for each frame slot and the flush in Play may
  // have moved on to the next one.
  e.UpdateAnimationCamera();
  const core::AnimationViewData *u = uniform();
  ASSERT_NE(u, nullptr);
  const float v[4] = {sprite[0], sprite[1], sprite[2], 1};
  float eye[4] = {}, clip[4] = {};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) eye[i] += u->view[k * 4 + i] * v[k];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) clip[i] += u->projection[k * 4 + i] * eye[k];
  EXPECT_NEAR((clip[0] / clip[3] * 0.5f + 0.5f) * kSide, want_x, 0.01f);
  EXPECT_NEAR((clip[1] / clip[3] * 0.5f + 0.5f) * kSide, want_y, 0.01f);
  EXPECT_EQ(u->frame_width, float(kSide));
  EXPECT_EQ(u->frame_height, float(kSide));
  struct Case {
    uint32_t flags;
    float playback;
    int32_t time;
  } const cases[] = {{0, 400, 50}, {0x20, 400, 350}, {0x20, 20, 0}, {0x21, 80.5f, 30}};
  // Frame 3 stands for 50 ms. The first case gives that alone. With 0x20 the expected time is the
  // playback time less those 50 ms: 400 gives 350, 20 would go below zero and gives 0, and 80.5
  // gives 30.5, cut to 30. The extra low bit in the last case changes nothing.
  for (const Case &c : cases) {
    settings->animation_flags = c.flags;
    e.animation_playback_ms = c.playback;
    e.UpdateAnimationCamera();
    EXPECT_EQ(uniform()->time_ms, c.time) << c.flags << " " << c.playback;
  }
  settings->animation_flags = 0;

  // A profile turned to look from the other side follows at once: the
  // sprite moves to the mirrored column.
  settings->camera_position_x = -10;
  settings->camera_yaw = 0;
  // Only the camera has changed, so the recording is not uploaded again. From the opposite side
  // left and right swap, and the expected column becomes 128 - 86.2 = 41.8.
  const std::vector<uint16_t> mirrored = Play(true);
  ASSERT_EQ(mirrored.size(), t.size());
  ASSERT_NO_FATAL_FAILURE(ExpectCentredOn(mirrored, kSide - want_x, want_y));

  // The library draw state's uniform still shows the preview camera.
  Project(sprite, &preview_x, &preview_y);
  // The sprite has x = 0, so the preview camera sees it in the middle column. A sheet drawn
  // through the profile's camera must not have overwritten this uniform.
  EXPECT_NEAR(preview_x, kSide / 2.0f, 0.5f);

  for (auto &[id, profiles] : e.files.current.profiles) FreeAnimationProfiles(&profiles.list);
  e.files.current.profiles.clear();
}

// The Sprite Data view's pass draws the ground grid under the playback; the
// Animation view's never does.
TEST_F(PlaybackDrawTest, TheGroundGridIsDrawnUnderTheSpriteDataView) {
  const float far_away[3] = {0.0f, 0.0f, 1000.0f};
  Arrange(far_away, far_away);
  // Looking down at the floor from above.
  orzo_camera &camera = editor_->cameras.preview;
  camera.position = orzo_Vec3Set(0, 6, 0);
  camera.pitch = -1.5f;
  orzo_CameraUpdateFront(&camera);
  // Play builds the uniform from the draw state's own copy of the camera, so moving the editor's
  // camera alone would not change the picture.
  editor_->preview.library_draw.camera = camera;
  std::vector<uint16_t> t = Play();
  ASSERT_EQ(t.size(), size_t(kSide) * kSide * 4);
  EXPECT_EQ(LitCount(t, 0, kSide), 0u) << "no floor asked for";
  draw_floor_ = 1;
  t = Play();
  EXPECT_GT(LitCount(t, 0, kSide), kSide) << "the grid covers the floor in view";
  // The floor is still asked for through draw_floor_, so the dark picture shows that the Animation
  // view suppresses it.
  editor_->animation_view_drawn = 1;
  t = Play();
  EXPECT_EQ(LitCount(t, 0, kSide), 0u) << "not in the Animation view";
}

// The Sprite Data view's staging: without compute playback the time snaps
// to whole recorded frames (10 frames over 1000 ms at 250 ms play 200 ms).
TEST_F(PlaybackDrawTest, TheSpriteDataViewSnapsItsTimeToWholeFramesWithoutComputePlayback) {
  Editor &e = *editor_;
  e.selection.registry = &e.descriptors;
  ASSERT_NE(EnsureEditRecord(e.history, effect_, false), nullptr);
  e.descriptors.Add(effect_);
  e.selection.current_effect.Set(effect_);
  e.sprite_view_drawn = 1;
  emb_animation_instance *instance = emb_GetAnimationInstance(m_, 0);
  ASSERT_NE(instance, nullptr);
  emb_CycleAnimationManager(m_);  // the instance joins the current list
  const float length = instance->length;
  const uint32_t frames = instance->frame_count;
  ASSERT_GT(frames, 1u);
  ASSERT_GT(length, 0.0f);
  // The duration of one recorded frame as the instance itself reports it, so the cases below hold
  // for whatever length the recording has.
  const float frame = length / float(frames);
  struct Case {
    int32_t compute;
    float played;
  } const cases[] = {{0, 2.0f * frame}, {1, 2.5f * frame}};
  // Both cases advance by two and a half frames. Without compute playback the instance gets 2.0
  // frames, with it the full 2.5. The clock is reset in each round, as it would otherwise add up.
  for (const Case &c : cases) {
    e.sprite_data_use_compute = c.compute;
    e.sprite_data_playback_ms = 0;
    e.StageSpriteDataInstances(2.5f * frame);
    // The editor's clock keeps the exact time in both cases. If it were snapped too, steps shorter
    // than a frame would be lost and playback would stand still.
    EXPECT_FLOAT_EQ(e.sprite_data_playback_ms, 2.5f * frame);
    EXPECT_NEAR(emb_GetAnimationManagerRenderInstances(m_)[0].time, c.played, 1e-3f) << c.compute;
  }
  const uint32_t slot = orzo_CurrentFrameInFlight(context_) & 1;
  EXPECT_EQ(std::memcmp(orzo_BufferData(e.preview.playback.instance_staging[slot]),
                        emb_GetAnimationManagerRenderInstances(m_), sizeof(emb_animation_instance)),
            0);
  // Past the length the playback starts again; off the view nothing moves.
  e.sprite_data_playback_ms = length - 1.0f;
  // Passing the length sets the clock to 0. The following call with the view not drawn must leave
  // it there, although 5 ms are passed in.
  e.StageSpriteDataInstances(5.0f);
  EXPECT_EQ(e.sprite_data_playback_ms, 0.0f);
  e.sprite_view_drawn = 0;
  e.StageSpriteDataInstances(5.0f);
  EXPECT_EQ(e.sprite_data_playback_ms, 0.0f);
}

// A seamless sheet draws the billboards again a view's width to either side:
// a sprite cut by the left edge shows its other part at the right edge.
TEST_F(PlaybackDrawTest, SeamlessTilingWrapsASpriteCutByTheEdge) {
  const float far_away[3] = {0.0f, 0.0f, 1000.0f};
  // At the left edge of the view, half of it outside.
  const float edge[3] = {-10.0f * 0.57735027f, 0.0f, 0.0f};
  Arrange(edge, far_away);
  std::vector<uint16_t> t = Play();
  ASSERT_EQ(t.size(), size_t(kSide) * kSide * 4);
  float x, y;
  Project(edge, &x, &y);
  ASSERT_NEAR(x, 0.0f, 1.0f);
  EXPECT_GT(LitCount(t, 0, 4), 0u) << "the part inside the view";
  EXPECT_EQ(LitCount(t, kSide - 4, kSide), 0u) << "one draw: nothing at the right edge";
  seamless_ = 1;
  // The recording is unchanged, so the copy at the right edge can come from nothing but the
  // repeated draws. The tiles are a full view's width apart, which puts the hidden half of the
  // sprite into the last columns.
  t = Play();
  EXPECT_GT(LitCount(t, 0, 4), 0u);
  EXPECT_GT(LitCount(t, kSide - 4, kSide), 0u) << "the tile a view's width to the right";
  // Columns 32 to 95 have to stay dark. A wrong tile distance would bring a copy of the sprite
  // into this range.
  EXPECT_EQ(LitCount(t, kSide / 4, kSide * 3 / 4), 0u) << "nothing between";
}
