// The editor's main frame graph built as on a cache miss against a one-queue
// environment without a device, and lookups of its resources and passes by
// name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/editor.h"
#include "frame_graph/frame_graph_internal.h"
#include "preview/preview_internal.h"

// The environment's depth format: D32_SFLOAT, as lavapipe's device depth format.
constexpr uint32_t kGraphDepthFormat = 126;

class MainFrameGraphFixture : public ::testing::Test {
 protected:
  // A preview view of the size, in an editor of its own.
  void SetUpGraph(float preview_width, float preview_height) {
    orzo_graph_environment env{};
    env.queues[0] = {1, 0, ORZO_QUEUE_GRAPHICS | ORZO_QUEUE_COMPUTE | ORZO_QUEUE_TRANSFER};
    env.swapchain_width = 1200;
    env.swapchain_height = 720;
    env.swapchain_format = 44;
    env.has_swapchain = 1;
    env.device_format = kGraphDepthFormat;
    env.sample_count = 4;
    env.buffer_alignment = 256;
    env.graph_allocation_size = 1u << 20;
    orzo__override_graph_environment(&env);
    editor_ = std::make_unique<emb_editor::Editor>();
    editor_->preview.preview_width = preview_width;
    editor_->preview.preview_height = preview_height;
  }
  void TearDown() override {
    if (orzo_frame_graph *last = orzo__building_graph()) orzo__destroy_frame_graph(last);
    orzo_FlushCachedFrameGraphs(nullptr);
    orzo__override_graph_environment(nullptr);
  }

  // The graph of the feature bits with 7 bloom levels.
  orzo_frame_graph *Build(uint32_t features) {
    editor_->preview.key = emb_editor::MainFrameGraphKey{};
    editor_->preview.key.features = features;
    editor_->preview.key.bloom_mips = 7;
    orzo_frame_graph_cache_key key{};
    return emb_editor::BuildMainFrameGraphForKey(editor_.get(), key);
  }

  static const orzo_resource_node *resource(const orzo_frame_graph *graph, const char *name) {
    for (const orzo_resource_node &node : graph->resources)
      if (node.name && std::strcmp(node.name, name) == 0) return &node;
    return nullptr;
  }
  // The pass and its place in the order of building (-1 when absent).
  static int pass_at(const orzo_frame_graph *graph, const char *name) {
    for (size_t i = 0; i < graph->passes.size(); ++i)
      if (graph->passes[i].name && std::strcmp(graph->passes[i].name, name) == 0) return int(i);
    return -1;
  }
  static const orzo_pass_node *pass(const orzo_frame_graph *graph, const char *name) {
    int at = pass_at(graph, name);
    return at < 0 ? nullptr : &graph->passes[size_t(at)];
  }
  static bool reads(const orzo_pass_node *p, const char *name) {
    return p && orzo__table_find(p->inputs, orzo__name_hash(name)) != nullptr;
  }
  static const orzo_resource_usage *writes(const orzo_pass_node *p, const char *name) {
    return p ? orzo__table_find(p->outputs, orzo__name_hash(name)) : nullptr;
  }
  static std::vector<std::string> pass_names(const orzo_frame_graph *graph) {
    std::vector<std::string> names;
    for (const orzo_pass_node &p : graph->passes) names.push_back(p.name ? p.name : "");
    return names;
  }
  // The position of the pass's group in the execution order, or -1 when the
  // compiler dropped the pass.
  static int executed_at(const orzo_frame_graph *graph, const orzo_pass_node *p) {
    for (size_t i = 0; i < graph->execution_list.size(); ++i)
      for (const orzo_pass_node *q : graph->pass_groups[graph->execution_list[i]].passes)
        if (q == p) return int(i);
    return -1;
  }

  std::unique_ptr<emb_editor::Editor> editor_;
};
