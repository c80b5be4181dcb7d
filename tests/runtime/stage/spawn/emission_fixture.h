// Test fixture of the emission tests: one emitter running on a stage, a spawn
// work for n new particles of its bank and readers of the streams the spawn
// steps write.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/stage/stage_fixture.h"
#include "graphs/graphs_internal.h"
#include "stage/spawn/emission_internal.h"

// Puts one emitter on a stage with neutral settings and lets a test run a single spawn step on it
// directly. A test changes the settings through the setters and references, calls Work for n
// particles, passes `work` to a step and reads the streams back by particle index. Work copies the
// emission type when it is called, so the type has to be set before it, while properties and
// controls are held by pointer. The one `work` member is shared by Work and the readers: a second
// call overwrites it, so results needed later must be copied out first, as Positions does.
class EmissionTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    effect = Effect("Shapes", 1);
    emitter_descriptor = effect->children[0];
    stage = MakeStage();
    ASSERT_NE(stage, nullptr);
    handle = emb__add_effect_to_stage(stage, effect);
    ASSERT_NE(handle, 0xFFFFFFFFu);
    auto emitters = Emitters(stage, handle);
    ASSERT_EQ(emitters.size(), 1u);
    emitter = emitters[0];
    ASSERT_NE(emitter->bank, EMB_NO_INDEX);
    // With the flags at zero a test starts without grid, fill or relative positions and switches
    // on just what it examines.
    emitter->property_flags = 0;
    emitter->emitter_flags = 0;
    emitter->control_flags = 0;
    // Equal previous and current positions make interpolation invisible: whatever the fraction,
    // the result is 0. Tests of movement set the two apart themselves.
    for (int a = 0; a < 3; ++a) {
      emitter->position[a] = emitter->previous_position[a] = 0.0f;
      emitter->transform.handle[a] = 0.0f;
      emitter->grid_cursor[a] = 0.0f;
    }
    // The quaternion is stored with w first, so this is no rotation.
    const float identity[4] = {1, 0, 0, 0};
    std::memcpy(emitter->rotation, identity, sizeof identity);
    // Three different sizes show up swapped axes. Centred shapes reach 1, 2 and 3 from the middle,
    // the numbers the shape tests compare with.
    SetSize(2.0f, 4.0f, 6.0f);
    stage->tick_ms = 1000.0 / 60.0;
    // Arc graphs: a full turn from 0 by default.
    SetGraph(embEmitterGraph_property_arc_size, 6.2831855f);
    SetGraph(embEmitterGraph_property_arc_offset, 0.0f);
    SetGraph(embEmitterGraph_property_extrusion, 0.0f);
    SetGraph(embEmitterGraph_variation_path_trajectory_scale, 0.0f);
    SetGraph(embEmitterGraph_property_emission_pitch, 0.0f);
    SetGraph(embEmitterGraph_property_emission_yaw, 0.0f);
    SetGraph(embEmitterGraph_property_emission_range, 0.0f);
  }

  // Refers to the library's own entry, not a copy, so a write here is what the step and the amount
  // functions read.
  emb_spawn_controls &SpawnControls() { return library->spawn_controls[emitter->spawn_controls]; }
  emb_emitter_properties &Properties() { return library->emitter_properties[emitter->properties]; }

  void SetSize(float w, float h, float d) {
    emitter->shape_size[0] = w, emitter->shape_size[1] = h, emitter->shape_size[2] = d;
  }
  void SetGrid(float rows, float columns, float depth) {
    SpawnControls().grid_rows = rows, SpawnControls().grid_columns = columns, SpawnControls().grid_depth = depth;
  }
  // A point emitter of lives 1000 +- 500 ms without splatter, spread or
  // impulse: the plain spawn the step tests start from.
  void SetPlainPointSpawn() {
    SetGraph(embEmitterGraph_base_life, 1000.0f);
    SetGraph(embEmitterGraph_variation_life, 500.0f);
    SetGraph(embEmitterGraph_property_splatter, 0.0f);
    SpawnControls().emission_type = embEmissionType_point;
    Properties().emission_direction = 3;
    Properties().spawn_impulse = 0.0f;
    Properties().spawn_impulse_variation = 0.0f;
  }
  // Every node of the emitter's graph at the position takes the value.
  void SetGraph(uint32_t position, float value) {
    // Flattens a curve: value and both handle heights become equal and the handles move onto the
    // node's own frame, so a lookup at any time gives the same number. A graph without nodes stays
    // as it is. The assertion below leaves only this helper, not the calling test.
    emb_graph_set *set = emb__get_library_graph_set(library, emitter->graph_set);
    ASSERT_NE(set, nullptr);
    emb_graph &graph = set->graphs[position];
    for (uint32_t n = 0; n < emb__get_graph_node_count(&graph); ++n) {
      emb_graph_node *node = emb__get_graph_node(&graph, n);
      node->value = node->left_y = node->right_y = value;
      node->left_x = node->right_x = node->frame;
    }
  }

  // A work for n new particles after the bank's live ones.
  emb_spawn_work &Work(uint32_t n, uint64_t seed = 12345) {
    // Room has to be reserved before the streams are fetched and cleared. A short reservation is
    // reported but does not stop the test, since a function that returns a reference cannot use
    // ASSERT.
    const uint32_t room = emb__reserve_particle_slots(stage, emitter, n, nullptr);
    EXPECT_EQ(room, n);
    std::memset(&work, 0, sizeof work);
    // The default seed is fixed, so two plain calls give a step the same random state.
    emb_SeedRandom(work.random, seed);
    work.stage = stage;
    work.properties = &Properties();
    work.spawn_controls = &SpawnControls();
    work.emitter = uint32_t(emitter - stage->emitters.data);
    // The low 16 bits of the handle are the effect's index.
    work.effect = handle & 0xFFFF;
    work.emission_type = SpawnControls().emission_type;
    work.streams = emb__particle_bank_streams(stage, emitter->bank);
    // After the memset the rotation and scales are zero, which would collapse each point onto the
    // origin. Identity and 1 have to be put back.
    work.rotation[0] = 1.0f;
    work.shape_scale[0] = work.shape_scale[1] = work.shape_scale[2] = 1.0f;
    work.count = n;
    // The offset counts from the ring's start, so the first new particle lands right behind those
    // already counted.
    work.ring_offset = Bank().count;
    work.overall_scale = 1.0f;
    // A fraction of 1 is the current position and 0 the previous one. With step 0 each particle of
    // the work is placed at the current position.
    work.interpolation_start = 1.0;
    work.interpolation_step = 0.0;
    // Clear the streams of the new particles.
    for (uint32_t i = 0; i < n; ++i) {
      // Old values from an earlier work would hide a step that forgets to write a stream.
      // Rotations are 64 bits wide and the others 32, so each is cleared at its own width.
      const uint32_t slot = emb__new_particle_slot(&work, i);
      for (uint32_t s = 0; s < emb_particle_stream_count; ++s) {
        if (s == embParticleStream_rotation)
          static_cast<uint64_t *>(work.streams->stream[s])[slot] = 0;
        else
          static_cast<uint32_t *>(work.streams->stream[s])[slot] = 0;
      }
    }
    return work;
  }

  emb_soa_buffer &Bank() { return stage->particle_banks.banks[emitter->bank]; }

  // F, U and Rotation read a stream as float, 32-bit word or 64-bit word without checking, so the
  // caller picks the one that fits. The index counts new particles; the slot function maps it into
  // the ring.
  float F(uint32_t stream, uint32_t i) {
    return static_cast<float *>(work.streams->stream[stream])[emb__new_particle_slot(&work, i)];
  }
  uint32_t U(uint32_t stream, uint32_t i) {
    return static_cast<uint32_t *>(work.streams->stream[stream])[emb__new_particle_slot(&work, i)];
  }
  uint64_t Rotation(uint32_t i) {
    return static_cast<uint64_t *>(work.streams->stream[embParticleStream_rotation])[emb__new_particle_slot(&work, i)];
  }
  emb_vec3 Position(uint32_t i) {
    return {F(embParticleStream_position_x, i), F(embParticleStream_position_y, i), F(embParticleStream_position_z, i)};
  }
  std::vector<emb_vec3> Positions() {
    std::vector<emb_vec3> out;
    for (uint32_t i = 0; i < work.count; ++i) out.push_back(Position(i));
    return out;
  }
  // The direction is packed in one word, so it comes back rounded and tests compare it with a
  // tolerance.
  emb_vec3 Direction(uint32_t i) { return emb__unpack_direction(U(embParticleStream_direction, i)); }

  emb_effect_descriptor *effect = nullptr;
  emb_effect_descriptor *emitter_descriptor = nullptr;
  emb_stage *stage = nullptr;
  uint32_t handle = 0;
  emb_emitter_instance *emitter = nullptr;
  emb_spawn_work work{};
};
