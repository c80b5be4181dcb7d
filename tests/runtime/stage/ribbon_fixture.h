// Fixtures of the ribbon tests: static ribbon emitters at rest on their
// prepared paths, run through the tick; and a stage whose one effect has
// ribbon emitters of given segment counts, for the bucket and batch tests.
#pragma once

#include "runtime/stage/tick_fixture.h"

#include <initializer_list>
#include <string>

#include "library/paths_internal.h"
#include "stage/ribbons/ribbons_internal.h"

class StaticRibbonTest : public TickTest {
 protected:
  // A static ribbon emitter: every transform at rest, `per_second` ribbons
  // of `life` ms and width 0.5, `segments` segments on a prepared 6-node path.
  emb_effect_descriptor *StaticRibbon(emb_effect_descriptor *effect, const char *name, uint32_t segments = 16,
                                      float per_second = 60.0f, float life = 1000.0f) {
    emb_effect_descriptor *r = Ribbon(effect, name);
    r->ribbon_flags |= embRibbonFlag_static_ribbon;
    r->property_flags &= ~uint32_t(embPropertyFlag_single | embPropertyFlag_relative_position);
    r->core.transform_graph_set_index = AddGraphSet(library, embGraphSetKind_transform, 6, 1);
    for (uint32_t p = 0; p < embTransformGraph_count; ++p) Constant(r->core.transform_graph_set_index, p, 0.0f);
    const uint32_t set = r->core.graph_set_index;
    Constant(set, embRibbonGraph_base_amount, per_second);
    Constant(set, embRibbonGraph_variation_amount, 0.0f);
    Constant(set, embRibbonGraph_base_life, life);
    Constant(set, embRibbonGraph_variation_life, 0.0f);
    Constant(set, embRibbonGraph_base_width, 0.5f);
    Constant(set, embRibbonGraph_variation_width, 0.0f);
    Constant(set, embRibbonGraph_property_splatter, 0.0f);
    r->core.delay_spawning = 0.0f;
    r->core.loop_length = 0.0f;
    library->ribbon_properties[r->core.properties_index].ribbon_segment_count = segments;
    ControlsOf(r).emission_type = embEmissionType_point;
    emb__build_path_nodes(&library->emitter_paths[r->core.path_index]);
    emb__build_path_nodes(&library->emitter_paths[r->core.morph_path_index]);
    return r;
  }
};

class RibbonBucketTest : public StageTest {
 protected:
  emb_stage *stage = nullptr;

  // A stage with one effect whose ribbon emitters have the given segment
  // counts (one bucket per distinct count).
  void Build(std::initializer_list<uint32_t> segment_counts) {
    stage = MakeStage();
    ASSERT_NE(stage, nullptr);
    emb_effect_descriptor *effect = Effect("Trails", 0);
    uint32_t n = 0;
    for (uint32_t segments : segment_counts) {
      emb_effect_descriptor *r = Ribbon(effect, ("Ribbon" + std::to_string(n++)).c_str());
      library->ribbon_properties[r->core.properties_index].ribbon_segment_count = segments;
    }
    ASSERT_NE(emb__add_effect_to_stage(stage, effect), EMB_NO_INDEX);
  }
  emb_ribbon_bucket &Bucket(uint32_t i) { return stage->ribbon_buckets.values[i]; }
};
