// An effect of a library file runs end to end: the library is saved and
// loaded back, a stage takes the effect, ticks, and the renderer's view of
// the stage (48-byte sprite instances per draw layer) holds one instance per
// live particle with its emitter's size, properties index and a link chain
// across output ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "graphs/graph_sets_internal.h"
#include "runtime/stage/tick_fixture.h"

namespace {

uint32_t Word(const emb_sprite_instance &s, uint32_t w) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(&s) + 4 * w, 4);
  return v;
}

class EndToEnd : public TickTest {
 protected:
  emb_effect_library *loaded = nullptr;

  void TearDown() override {
    // The stages go before the library their effects came from.
    for (emb_stage *stage : own_) emb_FreeStage(stage);
    own_.clear();
    if (loaded) emb_FreeLibrary(loaded);
    loaded = nullptr;
    TickTest::TearDown();
  }

  // "Sparks": a point emitter on layer 0 and an area emitter on layer 2,
  // both still (no velocity, no forces), long-lived, with known sizes.
  void BuildLibrary() {
    // Graph sets with every graph's type, as the editor makes them, so that
    // the library text carries them all.
    emb_effect_descriptor *effect = Effect("Sparks", 2);
    ASSERT_TRUE(emb__init_effect_graphs(effect, true));
    ASSERT_TRUE(emb__init_transform_graphs(effect, true));
    for (emb_effect_descriptor *e : effect->children) {
      ASSERT_TRUE(emb__init_emitter_graphs(e, true));
      ASSERT_TRUE(emb__init_transform_graphs(e, true));
    }
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(effect->core.transform_graph_set_index, p, 0.0f);
    for (uint32_t p = 0; p < embEffectGraph_count; ++p) Constant(effect->core.graph_set_index, p, 1.0f);
    effect->core.loop_length = 0.0f;
    effect->warmup_time = 0.0f;
    for (emb_effect_descriptor *e : effect->children) Quiet(e, 120.0f);
    emb_effect_descriptor *point = effect->children[0];
    emb_effect_descriptor *area = effect->children[1];
    Controls(area).emission_type = embEmissionType_area;
    Controls(area).layer = 2;
    for (emb_effect_descriptor *e : {point, area}) {
      const uint32_t set = e->core.graph_set_index;
      Constant(set, embEmitterGraph_base_life, 5000.0f);
      Constant(set, embEmitterGraph_variation_life, 0.0f);
      Constant(set, embEmitterGraph_base_velocity, 0.0f);
      Constant(set, embEmitterGraph_variation_velocity, 0.0f);
      Constant(set, embEmitterGraph_base_weight, 0.0f);
      Constant(set, embEmitterGraph_variation_weight, 0.0f);
      Constant(set, embEmitterGraph_variation_width, 0.0f);
      Constant(set, embEmitterGraph_variation_height, 0.0f);
      Constant(set, embEmitterGraph_property_emitter_width, 2.0f);
      Constant(set, embEmitterGraph_property_emitter_height, 2.0f);
      Constant(set, embEmitterGraph_property_emitter_depth, 2.0f);
      Constant(set, embEmitterGraph_property_splatter, 0.0f);
      Constant(set, embEmitterGraph_overtime_width, 1.0f);
      Constant(set, embEmitterGraph_overtime_height, 1.0f);
      Constant(set, embEmitterGraph_overtime_intensity, 1.0f);
      Constant(set, embEmitterGraph_overtime_velocity, 0.0f);
      Constant(set, embEmitterGraph_overtime_weight, 0.0f);
      e->emitter_flags &= ~uint32_t(embEmitterFlag_base_uniform_size | embEmitterFlag_lifetime_uniform_size);
      e->property_flags &= ~uint32_t(embPropertyFlag_relative_position);
    }
    Constant(point->core.graph_set_index, embEmitterGraph_base_width, 0.25f);
    Constant(point->core.graph_set_index, embEmitterGraph_base_height, 0.5f);
    Constant(area->core.graph_set_index, embEmitterGraph_base_width, 1.0f);
    Constant(area->core.graph_set_index, embEmitterGraph_base_height, 1.0f);

    emb_stream *bytes = emb_SaveEffectLibraryToMemory(library, nullptr, nullptr);
    ASSERT_NE(bytes, nullptr);
    loaded = emb_LoadEffectLibraryFromMemory(bytes->data, uint64_t(bytes->size), nullptr, nullptr, nullptr);
    bytes->Destroy();
    ASSERT_NE(loaded, nullptr);
  }

  emb_stage *Stage() {
    emb_stage_info info;
    emb_CreateStageInfo(&info, 0);
    info.sprites_per_layer = 512;
    emb_stage *stage = emb_CreateStage(&info);
    EXPECT_NE(stage, nullptr);
    if (stage) {
      emb_SetStageSeed(stage, 99);
      own_.push_back(stage);
    }
    return stage;
  }

  // The particle-properties index of the loaded effect's emitter n.
  static uint32_t PropertiesIndex(const emb_effect_descriptor *effect, uint32_t n) {
    return effect->children[n]->core.particle_properties_index;
  }

 private:
  std::vector<emb_stage *> own_;
};

}  // namespace

TEST_F(EndToEnd, LoadedEffectDrawsItsParticlesPerLayer) {
  BuildLibrary();
  emb_effect_descriptor *effect = emb_GetEffectFromPath(loaded, "Sparks");
  ASSERT_NE(effect, nullptr);
  ASSERT_EQ(effect->children.size, 2u);
  emb_stage *stage = Stage();
  ASSERT_NE(stage, nullptr);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);

  // uid -> (instance index, buffer bit) of the last output tick.
  std::map<uint32_t, uint32_t> last_index[4];
  uint32_t total = 0;
  for (uint32_t tick = 0; tick < 12; ++tick) {
    emb_UpdateStage(stage, 1000.0 / 60.0);
    emb_sprite_instance *all = emb_GetInstanceBuffer(stage);
    const uint32_t buffer = stage->instance_buffer & 1;
    std::vector<emb_emitter_instance *> emitters = Emitters(stage, handle);
    ASSERT_EQ(emitters.size(), 2u);

    uint32_t expected_start = 0;
    total = 0;
    for (uint32_t layer = 0; layer < emb_stage_layers; ++layer) {
      const uint32_t count = emb_GetLayerInstanceCount(stage, layer);
      emb_sprite_instance *sprites = emb_GetLayerInstanceBuffer(stage, layer);
      ASSERT_EQ(sprites, all + expected_start) << "layers follow one another";
      expected_start += count;
      total += count;
      // Only layers 0 and 2 have emitters; each instance is one particle.
      const emb_emitter_instance *owner = layer == 0 ? emitters[0] : (layer == 2 ? emitters[1] : nullptr);
      if (!owner) {
        EXPECT_EQ(count, 0u) << "layer " << layer;
        continue;
      }
      const emb_soa_buffer &bank = Bank(stage, owner);
      ASSERT_EQ(count, bank.count) << "tick " << tick << " layer " << layer;
      const uint32_t n = layer == 0 ? 0 : 1;
      const float base_w = n == 0 ? 0.25f : 1.0f, base_h = n == 0 ? 0.5f : 1.0f;
      const uint32_t *uids =
          static_cast<const uint32_t *>(emb__particle_bank_streams(stage, owner->bank)->stream[embParticleStream_uid]);

      std::map<uint32_t, uint32_t> now;
      for (uint32_t i = 0; i < count; ++i) {
        const emb_sprite_instance &s = sprites[i];
        const uint32_t index = expected_start - count + i;
        for (float c : s.position) ASSERT_TRUE(std::isfinite(c));
        if (n == 0) {
          // A still point emitter at the origin.
          EXPECT_NEAR(s.position[0], 0.0f, 1e-5f);
          EXPECT_NEAR(s.position[1], 0.0f, 1e-5f);
        } else {
          for (float c : s.position) EXPECT_LE(std::fabs(c), 1.0f + 1e-4f) << "inside the 2 x 2 x 2 area";
        }
        const uint32_t size = Word(s, 6);
        EXPECT_NEAR(double(size & 0xFFFF), double(base_w) * 511.984375, 1.0) << "tick " << tick;
        EXPECT_NEAR(double(size >> 16), double(base_h) * 511.984375, 1.0) << "tick " << tick;
        EXPECT_EQ(Word(s, 10) >> 16, PropertiesIndex(effect, n)) << "the emitter's particle properties";
        EXPECT_EQ(Word(s, 9) >> 24, 0u);
        EXPECT_NEAR(double(Word(s, 8) & 0xFFFF), 255.9921875, 1.0) << "intensity 1";

        // The link: a particle seen at the last output links to its
        // instance there, in the other buffer; a new one to itself.
        const uint32_t uid = uids[(bank.start + i) % bank.capacity];
        const uint32_t link = Word(s, 11);
        auto before = last_index[layer].find(uid);
        if (before != last_index[layer].end()) {
          EXPECT_EQ(link & 0x0FFFFFFF, before->second) << "tick " << tick;
          EXPECT_EQ((link >> 30) & 1, buffer ^ 1) << "tick " << tick;
          EXPECT_EQ(Word(s, 10) & 0x8000, 0x8000u) << "it continues";
        } else {
          EXPECT_EQ(link & 0x0FFFFFFF, index) << "tick " << tick;
          EXPECT_EQ((link >> 30) & 1, buffer) << "tick " << tick;
        }
        now[uid] = index;
      }
      last_index[layer] = now;
    }
    EXPECT_EQ(emb_GetParticleCount(stage), total);
  }
  EXPECT_GT(last_index[0].size(), 10u) << "the point emitter kept spawning";
  EXPECT_GT(last_index[2].size(), 10u) << "the area emitter kept spawning";
}

TEST_F(EndToEnd, OldestParticlesShowTheLargestLifeFraction) {
  BuildLibrary();
  emb_effect_descriptor *effect = emb_GetEffectFromPath(loaded, "Sparks");
  ASSERT_NE(effect, nullptr);
  emb_stage *stage = Stage();
  ASSERT_NE(stage, nullptr);
  const uint32_t handle = emb__add_effect_to_stage(stage, effect);
  ASSERT_NE(handle, EMB_NO_INDEX);
  // Thirty ticks of 50 ms: particles of a 5 s life reach up to 0.3.
  for (uint32_t tick = 0; tick < 30; ++tick) emb_UpdateStage(stage, 50.0);
  const uint32_t count = emb_GetLayerInstanceCount(stage, 0);
  ASSERT_GT(count, 100u);
  const emb_sprite_instance *sprites = emb_GetLayerInstanceBuffer(stage, 0);
  const uint32_t first = (Word(sprites[0], 9) >> 16) & 0xFF;
  const uint32_t last = (Word(sprites[count - 1], 9) >> 16) & 0xFF;
  // The oldest were spawned in the first tick and shown after 29 ticks of
  // ageing: 1.45 s to 1.5 s of 5 s.
  EXPECT_GE(first, uint32_t(255 * 0.28));
  EXPECT_LE(first, uint32_t(255 * 0.31));
  EXPECT_LE(last, uint32_t(255 * 0.02));
}
