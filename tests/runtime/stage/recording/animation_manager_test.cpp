// The animation manager: effects' sprite data copied with global indexes,
// instances placed and cycled frame by frame. Sprite data is built by hand
// here, so every expected index is known.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/library/library_fixture.h"
#include "library/properties_internal.h"
#include "stage/recording/recording_internal.h"

namespace {

// Stands for no index. Sprite links without a partner, refused instances and ribbon emitters
// without a first segment all carry it, so it must never be a usable index.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Length of one compressed frame in milliseconds, about 16.67. Data gives each frame one tick, so
// a start frame of 1 means a start time of kTick.
constexpr float kTick = 1000.0f / 60.0f;

// Owns what the tests build. Data makes a recording, AddRibbons may extend it, and a manager from
// Manager copies it. Instances added for that effect then become draw instances when
// emb_CycleAnimationManager runs. The render instances, offsets and totals are therefore read
// after a cycle.
class AnimationManagerTest : public WithLibrary<LibraryTest> {
 protected:
  // The managers and sprite data go before the base TearDown. That call ends the runtime, which
  // frees managers still registered, so freeing them afterwards would touch memory already
  // released.
  void TearDown() override {
    for (emb_sprite_data &sd : data_) emb__free_sprite_data(&sd);
    data_.clear();
    for (emb_animation_manager *m : managers_) emb_FreeAnimationManager(m);
    managers_.clear();
    WithLibrary<LibraryTest>::TearDown();
  }

  // EXPECT is used because ASSERT can only return from a void function. A null manager is not
  // recorded, so TearDown does not meet one.
  emb_animation_manager *Manager(uint32_t instances = 8, uint32_t sprites = 64) {
    emb_animation_manager *m = emb_CreateAnimationManager(instances, sprites);
    EXPECT_NE(m, nullptr);
    if (m) managers_.push_back(m);
    return m;
  }

  // An effect of one particle emitter (and `ribbons` ribbon emitters).
  emb_effect_descriptor *Effect(const char *name, uint32_t ribbons = 0) {
    emb_effect_descriptor *effect = AddFullEffect(library, name);
    // The particle emitter is added before the ribbons, and the tests rely on that order:
    // Child(effect, 0) is the particle emitter and ribbon i is Child(effect, i + 1).
    AddFullEmitter(effect, "Sprites", 0)->property_flags |= embPropertyFlag_enabled;
    for (uint32_t i = 0; i < ribbons; ++i)
      AddFullRibbon(effect, ("Ribbon" + std::to_string(i)).c_str())->property_flags |= embPropertyFlag_enabled;
    return effect;
  }
  static emb_effect_descriptor *Child(emb_effect_descriptor *effect, uint32_t i) { return effect->children.data[i]; }

  // Sprite data of `counts.size()` compressed frames, counts[f][layer]
  // sprites each, recorded from `real` frames. Sprite k of a frame's layer
  // links to sprite k of the previous frame's layer when that exists. Every
  // sprite belongs to `properties` (emitter-properties index) and has blend
  // 0.5 when unlinked; its x position is its index.
  emb_sprite_data *Data(const std::vector<std::vector<uint32_t>> &counts, uint32_t properties, uint32_t real = 0) {
    // Growing the vector can move earlier elements, so a pointer from a previous Data call is good
    // only until the next one. Hand each recording to the manager before building another.
    data_.push_back({});
    emb_sprite_data *sd = &data_.back();
    // Everything not set below must read as zero, including the ribbon parts that stay empty
    // unless AddRibbons is called. The cast states that clearing raw bytes is intended.
    std::memset(static_cast<void *>(sd), 0, sizeof *sd);
    uint32_t total = 0;
    for (const auto &frame : counts)
      for (uint32_t c : frame) total += c;
    // The streams are sized once for all frames, so the total has to be known before the loops
    // below write into them.
    EXPECT_TRUE(emb__init_sprite_data_soa(&sd->compressed_sprites, &sd->compressed_sprite_streams, total));
    emb_sprite_data_info &info = sd->compressed;
    const uint32_t n = uint32_t(counts.size());
    // One record more than there are frames. The extra one stays zero, and frame_count below does
    // not include it.
    EXPECT_TRUE(info.frames.resize(n + 1));
    std::memset(info.frames.data, 0, sizeof(emb_frame_meta) * (n + 1));
    uint32_t running = 0;
    for (uint32_t f = 0; f < n; ++f) {
      emb_frame_meta &meta = info.frames.data[f];
      // Indexes here are local to this recording. For {{1, 1}, {2, 1}, {2}} the frames start at 0,
      // 2 and 5, and frame 1 has its layers at 2 and 4.
      meta.first_sprite = running;
      for (uint32_t layer = 0; layer < 4; ++layer) {
        // A frame may list fewer than four layers. The rest get a count of zero and an offset
        // equal to the running index, so they are empty but still in order.
        const uint32_t c = layer < counts[f].size() ? counts[f][layer] : 0;
        meta.index_offset[layer] = running;
        meta.sprite_count[layer] = c;
        meta.total_sprites += c;
        for (uint32_t k = 0; k < c; ++k) {
          const uint32_t i = running + k;
          emb_sprite_instance &s = sd->compressed_sprite_streams.sprites[i];
          std::memset(&s, 0, sizeof s);
          s.position[0] = float(i);
          s.color = 0x00102030u;
          s.image_flags = 0xABCD8003u;  // a recorded property index above, frame 3 and the continuity bit
          const emb_frame_meta *prev = f ? &info.frames.data[f - 1] : nullptr;
          // With one sprite in the previous frame's layer and two in this one, k = 0 links back
          // and k = 1 gets kNone. Frame 0 has no previous frame, so none of its sprites link.
          s.link = prev && k < prev->sprite_count[layer] ? prev->index_offset[layer] + k : kNone;
          // The first value depends on k alone, so a linked sprite has the same one as its partner
          // in the frame before.
          sd->compressed_sprite_streams.uids[i] = {100 + k, f, properties};
          sd->compressed_sprite_streams.blend[i] = s.link == kNone ? 0.5f : 1.0f;
        }
        running += c;
      }
    }
    sd->compressed_sprites.count = total;
    info.total_sprites = total;
    info.frame_count = n;
    info.animation_length_in_time = float(n) * kTick;
    // Zero for `real` means nothing was compressed away, so the recorded count equals the
    // compressed one.
    sd->recorded.frame_count = real ? real : n;
    return sd;
  }

  // Ribbons for the data: per frame, per ribbon emitter properties index, a
  // count of ribbons.
  void AddRibbons(emb_sprite_data *sd, const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> &frames) {
    // Needs a recording from Data and has to run before the recording is added to a manager, which
    // copies it. Ribbons are stored frame after frame and, within a frame, in the order of the
    // pairs.
    uint32_t total = 0;
    for (const auto &f : frames)
      for (const auto &p : f) total += p.second;
    EXPECT_TRUE(emb__init_sprite_data_ribbon_soa(&sd->compressed_ribbons, &sd->compressed_ribbon_streams, total));
    EXPECT_TRUE(sd->compressed.ribbon_frames.resize(uint32_t(frames.size())));
    uint32_t running = 0;
    for (uint32_t f = 0; f < frames.size(); ++f) {
      emb_ribbon_frame_meta &meta = sd->compressed.ribbon_frames.data[f];
      // The first value is where the frame's ribbons start in the shared stream. For frames of 2 +
      // 1 and 3 ribbons the starts are 0 and 3, while ribbon_count climbs in the inner loop.
      meta = {running, 0, 0};
      for (const auto &p : frames[f])
        for (uint32_t k = 0; k < p.second; ++k) {
          emb_sprite_data_ribbon &r = sd->compressed_ribbon_streams.ribbons[running];
          std::memset(&r, 0, sizeof r);
          r.first_segment = k;
          r.captured_index = kNone;
          r.color_word = 0x1234;
          // The properties index in the third place is the only value here that ties a ribbon to
          // its emitter, so the per-emitter counts of the batches depend on it.
          sd->compressed_ribbon_streams.uids[running] = {k, 0, p.first};
          sd->compressed_ribbon_streams.blend[running] = 1.0f;
          ++running;
          ++meta.ribbon_count;
        }
    }
    sd->compressed_ribbons.count = total;
    sd->compressed.total_ribbons = total;
  }

  // Typed view of the manager's sprite buffer. It is indexed globally: the second effect's sprites
  // follow all those of the first.
  static const emb_sprite_instance *Sprites(const emb_animation_manager *m) {
    return static_cast<const emb_sprite_instance *>(emb_GetAnimationManagerSprites(m));
  }
  // Gives a reference into the manager's own draw list, not a copy. Draw instances are in the
  // order in which the instances were added.
  static const emb_animation_instance &Drawn(const emb_animation_manager *m, uint32_t i) {
    return emb_GetAnimationManagerRenderInstances(m)[i];
  }

  std::vector<emb_sprite_data> data_;
  // Holds only managers made through Manager. One created directly is left for the runtime to
  // free.
  std::vector<emb_animation_manager *> managers_;
};

TEST_F(AnimationManagerTest, CreationRegistersAndTheShutdownFreesAForgottenManager) {
  // Created without Manager on purpose: recorded in managers_, it would be freed by TearDown and
  // the runtime would have nothing to clean up.
  emb_animation_manager *m = emb_CreateAnimationManager(4, 16);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->tag, 0x000371F8u);
  EXPECT_EQ(m->flags, 2u);
  EXPECT_FLOAT_EQ(m->update_frequency, 60.0f);
  // A lower bound, since a reservation may be rounded up. Both instance lists matter, because each
  // cycle writes to the one that was not current.
  EXPECT_GE(m->sprites.capacity, 16u);
  EXPECT_GE(m->instance_lists[1].capacity, 4u);
  EXPECT_TRUE(emb__is_registered_animation_manager(m));
  // Adding an effect gives the manager storage for copied data, so the shutdown has to release
  // that too and not just the manager itself.
  emb_effect_descriptor *effect = Effect("Kept");
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr,
                                                  Data({{2}, {3}}, Child(effect, 0)->core.properties_index)));
  // Not freed here: ending the runtime frees it, and the leak check of the
  // fixture's shutdown fails the test if anything stays behind.
}

TEST_F(AnimationManagerTest, AManagerWhoseTagWasOverwrittenIsNotFreed) {
  emb_animation_manager *m = Manager();
  m->tag = 0x12345678u;
  // The tag no longer matches, so the call must leave the manager alone. That it is still
  // registered shows nothing was released.
  emb_FreeAnimationManager(m);
  EXPECT_TRUE(emb__is_registered_animation_manager(m));
  // Without the right tag the free in TearDown would be refused as well.
  m->tag = emb_animation_manager_tag;  // the fixture frees it
}

TEST_F(AnimationManagerTest, SpriteDataIsCopiedWithGlobalIndexes) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *a = Effect("A"), *b = Effect("B");
  const uint32_t pa = Child(a, 0)->core.properties_index, pb = Child(b, 0)->core.properties_index;
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, a, nullptr, nullptr, Data({{2}, {3}}, pa)));
  // B has 2 + 3 + 2 = 7 sprites and A has 2 + 3 = 5, so every index of B is expected to move up by
  // 5.
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, b, nullptr, nullptr, Data({{1, 1}, {2, 1}, {2}}, pb)));
  ASSERT_EQ(emb_GetAnimationManagerSpriteCount(m), 5u + 7u);
  EXPECT_EQ(emb_GetAnimationManagerSpriteSize(m), 12u * 48u);
  ASSERT_EQ(emb_GetAnimationManagerPropertyCount(m), 2u);

  const emb_sprite_data_info *ia = m->effects.Find(a->path_hash), *ib = m->effects.Find(b->path_hash);
  ASSERT_NE(ia, nullptr);
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(ia->start_offset, 0u);
  EXPECT_EQ(ib->start_offset, 5u);
  EXPECT_STREQ(ib->name.data, "B");
  EXPECT_EQ(ib->total_memory_for_sprites, 7u * 48u);
  // B's frame 1 starts at local index 2, after the two sprites of frame 0. Its layer 1 follows two
  // sprites later at 4. Adding the offset 5 gives 7 and 9.
  EXPECT_EQ(ib->frames.data[1].index_offset[0], 5u + 2u);
  EXPECT_EQ(ib->frames.data[1].index_offset[1], 5u + 4u);
  EXPECT_EQ(ib->frames.data[1].first_sprite, 5u + 2u);

  const emb_sprite_instance *s = Sprites(m);
  // B's frame 1: layer 0 sprite 0 links to B's sprite 0, its second sprite
  // has no partner, layer 1's sprite links to B's sprite 1.
  EXPECT_EQ(s[5 + 2].link, 5u + 0u);
  EXPECT_EQ(s[5 + 3].link, kNone);
  EXPECT_EQ(s[5 + 4].link, 5u + 1u);
  EXPECT_EQ(s[5 + 0].link, kNone);
  EXPECT_EQ(s[1].link, kNone);
  // A's frame 1 starts at index 2, so sprite 3 is its second one and links to the second sprite of
  // frame 0. A starts at offset 0, so its links keep their values.
  EXPECT_EQ(s[3].link, 1u);
  // The manager's emitter record index replaces the recorded one; the frame
  // and continuity bits stay.
  EXPECT_EQ(s[0].image_flags, 0x00008003u);
  // The upper 16 bits change from the recorded 0xABCD to 1, the record of the second effect added.
  // The lower 0x8003 is untouched.
  EXPECT_EQ(s[5].image_flags, 0x00018003u);
  // Blend factor x 255 in byte 39; the colour bytes stay.
  EXPECT_EQ(s[0].color, 0x7F102030u);
  // Sprite 3 is linked and has blend 1.0, which gives 255 or 0xFF. Sprite 0 is unlinked: 0.5 x 255
  // is 127.5 and is cut to 0x7F.
  EXPECT_EQ(s[3].color, 0xFF102030u);
  EXPECT_EQ(m->metrics.sprite_bytes, 12u * 48u);
}

TEST_F(AnimationManagerTest, EmitterPropertyRecordsComeFromTheEmitterAndItsImage) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Imaged");
  emb_effect_descriptor *e = Child(effect, 0);
  emb_image_data image = {};
  image.hash = 77;
  image.frame_count = 4.0f;
  image.first_gpu_shape = 9;
  ASSERT_NE(library->images.Insert(image.hash, image), nullptr);
  // The shape points into the library's image table, which is why it is cleared again at the end
  // of the test.
  e->shape = library->images.Find(image.hash);
  e->emitter_flags = 0x10;
  ParticleOf(e).image_handle_x = 0.25f;
  ParticleOf(e).flags = 0x2;
  ParticleOf(e).extra[1] = 0xAAAA;
  ParticleOf(e).extra[2] = 0xBBBB;
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr, Data({{1}}, e->core.properties_index)));
  const emb_animation_emitter_properties &p = emb_GetAnimationManagerProperties(m)[0];
  EXPECT_FLOAT_EQ(p.handle[0], 0.25f);
  // The record joins both flag sources: 0x10 from the emitter and 0x2 from its particle
  // properties.
  EXPECT_EQ(p.flags, 0x12u);
  EXPECT_EQ(p.start_frame_index, 9u);
  EXPECT_FLOAT_EQ(p.animation_frames, 4.0f);
  // The indexes shift by one: the record's extra[0] and extra[1] come from extra[1] and extra[2]
  // of the particle properties.
  EXPECT_EQ(p.extra[0], 0xAAAAu);
  EXPECT_EQ(p.extra[1], 0xBBBBu);
  EXPECT_EQ(emb_GetAnimationManagerPropertySize(m), 32u);
  // Not animated: the image has frames but "image_animate" is clear.
  EXPECT_EQ(m->effects.Find(effect->path_hash)->flags, 0u);
  e->shape = nullptr;
}

TEST_F(AnimationManagerTest, EqualColourGraphsShareOneRampOfTheManager) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *a = Effect("A"), *b = Effect("B");
  ASSERT_TRUE(
      emb_AddSpriteDataToAnimationManager(m, a, nullptr, nullptr, Data({{1}}, Child(a, 0)->core.properties_index)));
  ASSERT_TRUE(
      emb_AddSpriteDataToAnimationManager(m, b, nullptr, nullptr, Data({{1}}, Child(b, 0)->core.properties_index)));
  // Both effects are built the same way, so their graphs are equal. The second one must find the
  // first ramp instead of adding another.
  EXPECT_EQ(m->color_ramps.ramp_count, 1u);
  EXPECT_EQ(emb_GetAnimationManagerProperties(m)[0].color_ramp_index,
            emb_GetAnimationManagerProperties(m)[1].color_ramp_index);
}

TEST_F(AnimationManagerTest, TheFrameRuleShowsFrameOneAtTimeZero) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Four");
  // Four frames of 1, 2, 3 and 4 sprites, 400 ms long.
  emb_sprite_data *sd = Data({{1}, {2}, {3}, {4}}, Child(effect, 0)->core.properties_index);
  // Four frames in 400 ms make 100 ms each, which keeps the boundaries in the table at round
  // numbers.
  sd->compressed.animation_length_in_time = 400.0f;
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr, sd));
  const uint32_t slot = emb_AddAnimationInstance(m, effect->path_hash, 0);
  ASSERT_NE(slot, kNone);
  struct Case {
    float time;
    // The frame shown is one past the frame the time falls in, and wraps at the end. At 250 ms the
    // time is in frame 2 and frame 3 is shown; from 300 ms on, frame 0 is shown. A time beyond the
    // length also gives frame 0.
    uint32_t frame;
  } cases[] = {{0.0f, 1}, {99.0f, 1}, {100.0f, 2}, {250.0f, 3}, {299.0f, 3}, {300.0f, 0}, {399.0f, 0}, {5000.0f, 0}};
  for (const Case &c : cases) {
    emb_GetAnimationInstance(m, slot)->time = c.time;
    emb_CycleAnimationManager(m);
    // Still one draw instance after every pass: a cycle rebuilds the draw list and does not append
    // to it.
    ASSERT_EQ(emb_GetAnimationManagerRenderInstancesSize(m), 64u);
    const emb_animation_instance &drawn = Drawn(m, 0);
    EXPECT_EQ(drawn.sprite_count, c.frame + 1) << "time " << c.time;
    // Frame f has f + 1 sprites, so f(f + 1) / 2 sprites come before it. Frame 3 starts at 1 + 2 +
    // 3 = 6.
    EXPECT_EQ(drawn.first_sprite, c.frame * (c.frame + 1) / 2) << "time " << c.time;
    EXPECT_EQ(emb_GetTotalSprites(m), c.frame + 1);
  }
}

TEST_F(AnimationManagerTest, InstancesShareTheirEffectsSprites) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *a = Effect("A"), *b = Effect("B");
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, a, nullptr, nullptr,
                                                  Data({{1}, {2}, {3}}, Child(a, 0)->core.properties_index)));
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, b, nullptr, nullptr,
                                                  Data({{5}, {6}}, Child(b, 0)->core.properties_index)));
  const uint32_t first = emb_AddAnimationInstance(m, a->path_hash, 0);
  const uint32_t second = emb_AddAnimationInstance(m, a->path_hash, 1);
  const uint32_t third = emb_AddAnimationInstance(m, b->path_hash, 0);
  ASSERT_NE(first, kNone);
  ASSERT_NE(second, kNone);
  ASSERT_NE(third, kNone);
  const float here[3] = {1.0f, 2.0f, 3.0f}, there[3] = {-4.0f, 5.0f, 6.0f};
  emb_SetAnimationInstancePosition(m, first, here);
  emb_SetAnimationInstancePosition(m, second, there);
  // A refused instance comes back as kNone, so passing that result on must be harmless.
  emb_SetAnimationInstancePosition(m, kNone, here);  // ignored
  emb_SetAnimationInstancePosition(m, 99, here);  // ignored
  // The second instance starts one compressed frame in.
  EXPECT_FLOAT_EQ(emb_GetAnimationInstance(m, second)->time, kTick);
  emb_CycleAnimationManager(m);

  ASSERT_EQ(emb_GetAnimationManagerRenderInstancesSize(m), 3u * 64u);
  const emb_animation_instance &d0 = Drawn(m, 0), &d1 = Drawn(m, 1), &d2 = Drawn(m, 2);
  EXPECT_EQ(d0.effect_index, d1.effect_index);
  EXPECT_EQ(d0.frame_count, 3u);
  EXPECT_FLOAT_EQ(d0.position[0], 1.0f);
  EXPECT_FLOAT_EQ(d1.position[0], -4.0f);
  // At time 0 the first instance shows frame 1, which follows the single sprite of frame 0. The
  // second has time kTick and shows frame 2, after 1 + 2 sprites.
  EXPECT_EQ(d0.first_sprite, 1u) << "frame 1";
  EXPECT_EQ(d1.first_sprite, 3u) << "frame 2";
  EXPECT_EQ(d0.sprite_count, 2u);
  EXPECT_EQ(d1.sprite_count, 3u);
  // Apart from position, time and frame fields the draw instances are alike.
  emb_animation_instance x = d0, y = d1;
  // Works on copies, since d0 and d1 refer to the manager's own list. After clearing the fields
  // that may differ, the byte comparison below covers all the others.
  for (emb_animation_instance *i : {&x, &y}) {
    std::memset(i->position, 0, sizeof i->position);
    i->time = 0.0f;
    i->sprite_count = i->first_sprite = 0;
  }
  EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0);
  // B's sprites start after A's six.
  EXPECT_EQ(d2.first_sprite, 6u + 5u);
  // B also shows frame 1 at time 0. Its six sprites start after A's six and the five of B's frame
  // 0.
  EXPECT_EQ(d2.sprite_count, 6u);

  ASSERT_EQ(emb_GetOffsetsBufferSize(m), 12u);
  const uint32_t *offsets = emb_GetOffsetsBuffer(m);
  // Each entry is the running total including its own instance: 2, then 2 + 3 = 5, then 5 + 6 =
  // 11. The last entry therefore equals the total drawn.
  EXPECT_EQ(offsets[0], 2u);
  EXPECT_EQ(offsets[1], 5u);
  EXPECT_EQ(offsets[2], 11u);
  EXPECT_EQ(emb_GetTotalSprites(m), 11u);
}

TEST_F(AnimationManagerTest, TheInstanceListsFlipEachCycle) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Flip");
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr,
                                                  Data({{1}, {1}}, Child(effect, 0)->core.properties_index)));
  const uint32_t a = emb_AddAnimationInstance(m, effect->path_hash, 0);
  const uint32_t b = emb_AddAnimationInstance(m, effect->path_hash, 0);
  // New instances join the current list. A cycle reads that list, writes the instances to the
  // other one and makes that one current.
  EXPECT_EQ(m->current_list, 0u);
  EXPECT_EQ(m->instance_lists[0].size, 2u);
  EXPECT_EQ(m->instance_lists[1].size, 0u);
  emb_CycleAnimationManager(m);
  EXPECT_EQ(m->current_list, 1u);
  ASSERT_EQ(m->instance_lists[1].size, 2u);
  EXPECT_EQ(m->instance_lists[1].data[0], a);
  EXPECT_EQ(m->instance_lists[1].data[1], b);
  // The list just read keeps its entries until a later cycle writes to it again.
  EXPECT_EQ(m->instance_lists[0].size, 2u);
  // An instance added now joins the current list only until the next cycle
  // reads it from there.
  const uint32_t c = emb_AddAnimationInstance(m, effect->path_hash, 0);
  emb_CycleAnimationManager(m);
  EXPECT_EQ(m->current_list, 0u);
  // Three and not five: the two old entries of list 0 are dropped before the cycle writes to it.
  ASSERT_EQ(m->instance_lists[0].size, 3u);
  EXPECT_EQ(m->instance_lists[0].data[2], c);
  EXPECT_EQ(emb_GetAnimationManagerRenderInstancesSize(m), 3u * 64u);
}

TEST_F(AnimationManagerTest, RefusedInstances) {
  emb_animation_manager *m = Manager(2);
  emb_effect_descriptor *effect = Effect("Two"), *silent = Effect("Silent");
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr,
                                                  Data({{1}, {1}}, Child(effect, 0)->core.properties_index)));
  emb_sprite_data *still = Data({{1}}, Child(silent, 0)->core.properties_index);
  // Replaces the length Data computed. The recording itself can still be added; it is the instance
  // that gets refused.
  still->compressed.animation_length_in_time = 0.0f;
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, silent, nullptr, nullptr, still));

  EXPECT_EQ(emb_AddAnimationInstance(m, 12345, 0), kNone) << "an effect the manager does not hold";
  // Drops earlier messages so that the counts below see only the refusals that follow.
  ClearMessages();
  // The recording has two frames, so 0 and 1 are valid start frames and 2 is the first invalid
  // one.
  EXPECT_EQ(emb_AddAnimationInstance(m, effect->path_hash, 2), kNone) << "start frame at the frame count";
  EXPECT_EQ(CountMessages("start frame 2"), 1u) << AllMessages();
  EXPECT_EQ(emb_AddAnimationInstance(m, silent->path_hash, 0), kNone) << "no animation length";
  EXPECT_EQ(CountMessages("no animation length"), 1u) << AllMessages();
  EXPECT_NE(emb_AddAnimationInstance(m, effect->path_hash, 1), kNone);
  // Both reserved slots are still free here, which shows that the three refusals above used none.
  EXPECT_NE(emb_AddAnimationInstance(m, effect->path_hash, 0), kNone);
  EXPECT_EQ(emb_AddAnimationInstance(m, effect->path_hash, 0), kNone) << "both reserved slots are taken";
  EXPECT_EQ(m->instances.size, 2u);
}

TEST_F(AnimationManagerTest, AnEffectWithMoreThan64RibbonEmittersIsRefused) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Many", 65);
  ClearMessages();
  EXPECT_FALSE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr,
                                                   Data({{1}}, Child(effect, 0)->core.properties_index)));
  EXPECT_EQ(CountMessages("has 65 ribbon emitters"), 1u) << AllMessages();
  // The refusal must come before anything is stored: no effect, sprites or ribbon emitters may
  // stay behind.
  EXPECT_EQ(m->effects.Count(), 0u);
  EXPECT_EQ(emb_GetAnimationManagerSpriteCount(m), 0u);
  EXPECT_EQ(m->ribbon_emitters.size, 0u);
}

TEST_F(AnimationManagerTest, AnimatedImagesSetTheCycleFlag) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *plain = Effect("Plain"), *animated = Effect("Animated");
  emb_image_data image = {};
  image.hash = 5;
  image.frame_count = 8.0f;
  ASSERT_NE(library->images.Insert(image.hash, image), nullptr);
  emb_effect_descriptor *e = Child(animated, 0);
  e->shape = library->images.Find(image.hash);
  e->property_flags |= embPropertyFlag_image_animate;
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, plain, nullptr, nullptr,
                                                  Data({{1}}, Child(plain, 0)->core.properties_index)));
  ASSERT_TRUE(
      emb_AddSpriteDataToAnimationManager(m, animated, nullptr, nullptr, Data({{1}}, e->core.properties_index)));
  ASSERT_NE(emb_AddAnimationInstance(m, plain->path_hash, 0), kNone);
  emb_CycleAnimationManager(m);
  // The animated effect is already in the manager at this point. The flag follows the instances
  // drawn in the cycle, not the effects held.
  EXPECT_EQ(m->flags & 1u, 0u) << "no drawn effect uses an animated image";
  ASSERT_NE(emb_AddAnimationInstance(m, animated->path_hash, 0), kNone);
  emb_CycleAnimationManager(m);
  EXPECT_EQ(m->flags & 1u, 1u);
  e->shape = nullptr;
}

TEST_F(AnimationManagerTest, RibbonBatchesCountTheRibbonsDrawn) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Ribbons", 2);
  emb_effect_descriptor *r0 = Child(effect, 1), *r1 = Child(effect, 2);
  emb__get_ribbon_properties(r0)->ribbon_segment_count = 4;
  emb__get_ribbon_properties(r1)->ribbon_segment_count = 6;
  emb_sprite_data *sd = Data({{1}, {1}}, Child(effect, 0)->core.properties_index);
  const uint32_t p0 = r0->core.properties_index, p1 = r1->core.properties_index;
  // Frame 0: 2 ribbons of r0, 1 of r1; frame 1: 3 of r0.
  AddRibbons(sd, {{{p0, 2}, {p1, 1}}, {{p0, 3}}});
  EXPECT_TRUE(sd->segment_points.resize(5));
  // One entry for each ribbon properties record of the library, indexed by properties index. Only
  // r1 gets a first segment, so r0's record must keep kNone.
  EXPECT_TRUE(sd->ribbon_emitter_first_segment.resize(library->ribbon_properties.size, kNone));
  sd->ribbon_emitter_first_segment.data[p1] = 2;
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr, sd));
  EXPECT_TRUE(emb_AnimationManagerHasRibbons(m));
  ASSERT_EQ(m->ribbon_batches.size, 2u);
  EXPECT_EQ(m->ribbon_batches.data[0].total, 3u) << "the largest per-frame count of r0";
  EXPECT_EQ(m->ribbon_batches.data[1].total, 1u);
  EXPECT_EQ(emb_GetAnimationManagerRibbonSegmentsSize(m), 5u * 16u);
  // Room for all recorded ribbons, 2 + 1 + 3 = 6 at 64 bytes each, whatever is drawn later.
  EXPECT_EQ(emb_GetAnimationManagerRibbonBufferSize(m), 6u * 64u);
  EXPECT_EQ(emb_GetAnimationManagerRibbonProperties(m)[1].first_segment, 2u);
  EXPECT_EQ(emb_GetAnimationManagerRibbonProperties(m)[0].first_segment, kNone);
  EXPECT_EQ(emb_GetAnimationManagerRibbonProperties(m)[1].drawn_segments % 6u, 0u);

  // Two instances: one at frame 1 (time 0), one at frame 0 (the end).
  const uint32_t a = emb_AddAnimationInstance(m, effect->path_hash, 0);
  const uint32_t b = emb_AddAnimationInstance(m, effect->path_hash, 0);
  // Far beyond the length, so this instance shows frame 0 while the other shows frame 1.
  emb_GetAnimationInstance(m, b)->time = 10000.0f;
  ASSERT_NE(a, kNone);
  emb_CycleAnimationManager(m);
  const emb_animation_ribbon_batch &b0 = m->ribbon_batches.data[0], &b1 = m->ribbon_batches.data[1];
  // Instance a draws three ribbons of r0 from frame 1, and b draws two of r0 and one of r1 from
  // frame 0. The batch adds up the instances, so it can exceed `total`.
  EXPECT_EQ(b0.ribbons, 3u + 2u);
  EXPECT_EQ(b1.ribbons, 1u);
  // A ribbon of 4 segments takes 12 x 4 - 12 = 36 indexes, 12 for each of its 3 gaps. Five such
  // ribbons come before the second batch, which starts at 180.
  EXPECT_EQ(b1.index_offset, (12u * 4 - 12) * 5);
  EXPECT_EQ(b1.instance_offset, 5u);
  // Four vertices per segment, four segments and five ribbons put 80 vertices before the second
  // batch.
  EXPECT_EQ(b1.vertex_offset, 4u * 4 * 5);
  // The value equals the ribbons drawn, 5 + 1, and not their segments.
  EXPECT_EQ(emb_GetTotalRibbonSegments(m), 6u);
  ASSERT_EQ(emb_GetRibbonOffsetsBufferSize(m), 8u);
  EXPECT_EQ(emb_GetRibbonOffsetsBuffer(m)[0], 3u);
  // Running totals as in the sprite offsets: three ribbons for the first instance, then three more
  // for the second.
  EXPECT_EQ(emb_GetRibbonOffsetsBuffer(m)[1], 6u);
  EXPECT_EQ(Drawn(m, 0).first_ribbon, 3u) << "frame 1's ribbons follow frame 0's three";

  emb_animation_ribbon_iterator it;
  emb_CreateAnimationRibbonIterator(&it);
  // The iterator yields the batches in their stored order and returns false once both have been
  // visited.
  ASSERT_TRUE(emb_NextAnimationRibbonBatch(m, &it));
  EXPECT_EQ(it.index_count, (12u * 4 - 12) * 5);
  EXPECT_EQ(it.vertex_count, 5u * 4 * 4);
  EXPECT_EQ(it.segment_points, 20u);
  EXPECT_EQ(it.parameters[4], 4u);
  EXPECT_EQ(it.parameters[8], 5u);
  ASSERT_TRUE(emb_NextAnimationRibbonBatch(m, &it));
  EXPECT_EQ(it.index_offset, b1.index_offset);
  EXPECT_EQ(it.instance_offset, 5u);
  EXPECT_EQ(it.index_count, (12u * 6 - 12) * 1);
  float one;
  // The parameters are 32-bit words, some holding floats. Copying the bytes reads the float
  // without breaking the aliasing rules.
  std::memcpy(&one, &it.parameters[22], sizeof one);
  EXPECT_FLOAT_EQ(one, 1.0f);
  EXPECT_FALSE(emb_NextAnimationRibbonBatch(m, &it));

  // GPU ribbon emitter records.
  ASSERT_EQ(emb_GetAnimationManagerRibbonEmitterGPUSize(m), 2u * 416u);
  // Each record is 416 bytes or 104 words, so the second starts at word 104. The fill pattern
  // makes a word that was not written differ from an expected zero.
  std::vector<uint32_t> gpu(2 * 104, 0xEEEEEEEEu);
  emb_CopyAnimationManagerRibbonEmitterProperties(m, gpu.data());
  const emb_animation_ribbon_emitter &e1 = emb_GetAnimationManagerRibbonProperties(m)[1];
  EXPECT_EQ(gpu[104 + 11], 2u);
  // Two values share this word: the drawn segments in the lower 24 bits and the noise word in the
  // upper 8.
  EXPECT_EQ(gpu[104 + 19], (e1.drawn_segments & 0xFFFFFFu) | e1.noise_word << 24);
  EXPECT_EQ(gpu[104 + 0], 0u);
  std::memcpy(&one, &gpu[104 + 17], sizeof one);
  EXPECT_FLOAT_EQ(one, 1.0f);
}

TEST_F(AnimationManagerTest, MetricsGiveCountTimesElementSize) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Metrics");
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr,
                                                  Data({{1}, {2}}, Child(effect, 0)->core.properties_index)));
  for (int i = 0; i < 3; ++i) ASSERT_NE(emb_AddAnimationInstance(m, effect->path_hash, 0), kNone);
  emb_CycleAnimationManager(m);
  emb_animation_metrics metrics;
  emb_GetAnimationManagerMetrics(m, &metrics);
  EXPECT_EQ(metrics.draw_instance_count, 3u);
  EXPECT_EQ(metrics.draw_instances_bytes, 3u * 64u);
  EXPECT_EQ(metrics.offset_count, 3u);
  EXPECT_EQ(metrics.offsets_bytes, 3u * 4u);
  // Each instance gets a ribbon offset even though this effect has no ribbons.
  EXPECT_EQ(metrics.ribbon_offsets_bytes, 3u * 4u);
  // Three instances at time 0 each show frame 1 with two sprites. The byte count below covers the
  // stored sprites, 1 + 2, however many instances draw them.
  EXPECT_EQ(metrics.sprites_drawn, 6u);
  EXPECT_EQ(metrics.sprite_bytes, 3u * 48u);
}

TEST_F(AnimationManagerTest, ResetEmptiesEverythingAndKeepsStorage) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Reset", 1);
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr,
                                                  Data({{2}, {2}}, Child(effect, 0)->core.properties_index)));
  ASSERT_NE(emb_AddAnimationInstance(m, effect->path_hash, 0), kNone);
  emb_CycleAnimationManager(m);
  const uint32_t capacity = m->sprites.capacity;
  emb_ResetAnimationManager(m);
  EXPECT_EQ(emb_GetAnimationManagerSpriteCount(m), 0u);
  EXPECT_EQ(m->effects.Count(), 0u);
  EXPECT_EQ(m->instances.size, 0u);
  EXPECT_EQ(m->ribbon_emitters.size, 0u);
  EXPECT_EQ(m->color_ramps.ramp_count, 0u);
  EXPECT_EQ(m->metrics.sprite_bytes, 0u);
  EXPECT_EQ(m->sprites.capacity, capacity);
  // The instance is refused because the reset removed the effect, so its hash is no longer found.
  EXPECT_EQ(emb_AddAnimationInstance(m, effect->path_hash, 0), kNone);
  // It takes effects again.
  ASSERT_TRUE(emb_AddSpriteDataToAnimationManager(m, effect, nullptr, nullptr,
                                                  Data({{1}}, Child(effect, 0)->core.properties_index)));
  // Only the new sprite counts, so indexes start from zero again after a reset.
  EXPECT_EQ(emb_GetAnimationManagerSpriteCount(m), 1u);
}

TEST_F(AnimationManagerTest, ShapesOfTheAddedEffectsBuildAGpuShapeTable) {
  emb_animation_manager *m = Manager();
  emb_effect_descriptor *effect = Effect("Shapes", 1);
  emb_image_data image = {};
  image.hash = 41;
  image.frame_count = 3.0f;
  image.frame_width = 8.0f;
  ASSERT_NE(library->images.Insert(image.hash, image), nullptr);
  Child(effect, 0)->shape = library->images.Find(image.hash);
  Child(effect, 1)->shape = library->images.Find(image.hash);
  emb_AddEffectShapesToAnimationManager(m, effect);
  // Emitter and ribbon use the same image, which must be collected once.
  EXPECT_EQ(m->images.Count(), 1u);
  emb_gpu_shapes *table = emb_CreateGPUShapes();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(emb_BuildAnimationManagerGPUShapes(m, table, nullptr));
  // The table holds one shape for each of the image's three frames, not one per image.
  EXPECT_EQ(emb_GetGPUShapeCount(table), 3u);
  // The table belongs to the test; freeing the manager does not cover it.
  emb_FreeGPUShapes(table);
  Child(effect, 0)->shape = Child(effect, 1)->shape = nullptr;
}

TEST_F(AnimationManagerTest, SmallHelpers) {
  uint32_t counts[8];
  // Filled with ones so that the zeros expected from index 3 on must have been written by the
  // call.
  std::memset(counts, 0xFF, sizeof counts);
  emb_GetAnimatedRibbonCounts(counts, 5);
  EXPECT_EQ(counts[0], 12u);
  EXPECT_EQ(counts[1], 20u);
  EXPECT_EQ(counts[2], 60u);
  for (uint32_t i = 3; i < 8; ++i) EXPECT_EQ(counts[i], 0u);

  emb_effect_descriptor *effect = Effect("Layout", 1);
  emb_ribbon_properties *rp = emb__get_ribbon_properties(Child(effect, 1));
  rp->ribbon_segment_count = 12;
  rp->unkeyed_1[0] = 3;
  emb__update_ribbon_buffer_layout(Child(effect, 1));
  // The first result equals the segment count of 12, and the one after it equals the 3 put into
  // unkeyed_1[0].
  EXPECT_EQ(rp->unkeyed_1[1], 12u);
  EXPECT_EQ(rp->unkeyed_1[2], 3u);
}

}  // namespace
