// Fixture of the path-tool tests: a runtime context, a particle emitter
// descriptor standing for the selected emitter, two loose path records (main
// and morph) and the path part of its edit record, wired into a PathTools.
#pragma once

#include <gtest/gtest.h>

#include "support/runtime_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "library/paths_internal.h"
#include "library/library_internal.h"
#include "paths/path_tools.h"
#include "viewport/viewport_internal.h"

namespace emb_editor::test {

// Builds a small editing world for the path tests: zeroed path records, an edit record, and a
// tools context whose pointers lead to them. SetUp allocates and wires these, a test loads nodes
// and a selection, then calls the tools, which report edits through callbacks that count on the
// fixture. A path holds editable nodes and the points built from them, so node changes go through
// SetNodes or need a rebuild afterwards.
struct LoosePath {
  emb_emitter_path path;
  LoosePath() {
    std::memset(static_cast<void *>(&path), 0, sizeof path);
    emb__reset_soa_buffer(&path.points);
  }
  ~LoosePath() {
    path.nodes.free();
    path.length_table.free();
    emb__free_soa_buffer(&path.points);
  }
  // The destructor frees three allocations of the record, so a copy would free them a second time.
  LoosePath(const LoosePath &) = delete;
  LoosePath &operator=(const LoosePath &) = delete;
};

class PathToolsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    record = new PathEditRecord();
    main = new LoosePath();
    morph = new LoosePath();
    // Supplies an address only: the int holds no descriptor fields, so EmitterHandleTest swaps in
    // a real emitter before it drags the handle.
    tools.context.emitter = reinterpret_cast<emb_effect_descriptor *>(&emitter_stand_in);
    tools.context.record = record;
    tools.context.main_path = &main->path;
    tools.context.morph_path = &morph->path;
    tools.context.path_edit_mode = 1;
    // The lambda captures nothing; the fixture reaches it through context.user and is cast back
    // here.
    tools.context.on_path_edited = [](void *user, emb_emitter_path *) {
      ++static_cast<PathToolsTest *>(user)->refreshes;
    };
    tools.context.on_path_handle_changed = [](void *user, emb_emitter_path *) {
      ++static_cast<PathToolsTest *>(user)->handle_records;
    };
    tools.context.user = this;
  }
  void TearDown() override {
    // tools is a member and outlives TearDown, so its state is emptied here, while the runtime is
    // still up.
    tools.state = PathEditState{};
    delete record;
    delete main;
    delete morph;
    RuntimeTest::TearDown();
  }

  emb_emitter_path *Path() { return &main->path; }

  // Sets the nodes and builds the path.
  static void SetNodes(emb_emitter_path *path, const std::vector<emb_vec3> &nodes) {
    path->nodes.clear();
    for (const emb_vec3 &v : nodes) path->nodes.push_back(emb_path_node{v.x, v.y, v.z});
    path->node_count_2 = static_cast<uint32_t>(nodes.size());
    emb__build_path_nodes(path);
  }
  // n nodes along +Y, `spacing` apart, from `from`.
  static std::vector<emb_vec3> Line(int n, float spacing = 0.25f, emb_vec3 from = {0, 0, 0}) {
    std::vector<emb_vec3> v;
    for (int i = 0; i < n; ++i) v.push_back({from.x, from.y + spacing * static_cast<float>(i), from.z});
    return v;
  }
  // A wavy 3D curve.
  static std::vector<emb_vec3> Wavy(int n) {
    std::vector<emb_vec3> v;
    for (int i = 0; i < n; ++i)
      v.push_back({std::cos(0.7f * i) * 3.0f, 0.8f * static_cast<float>(i), std::sin(0.45f * i) * 2.0f});
    return v;
  }
  static emb_vec3 Node(const emb_emitter_path *path, int i) {
    return {path->nodes.data[i].x, path->nodes.data[i].y, path->nodes.data[i].z};
  }
  static std::vector<emb_vec3> Nodes(const emb_emitter_path *path) {
    std::vector<emb_vec3> v;
    for (uint32_t i = 0; i < path->nodes.size; ++i) v.push_back(Node(path, static_cast<int>(i)));
    return v;
  }
  // Sets the range alone: selection_changed and the gizmo pivot stay as they were, so a test that
  // depends on them updates them itself.
  void Select(int a, int b) {
    tools.state.range_start = a;
    tools.state.range_end = b;
  }
  PathHistory &History(int k = 0) { return record->histories[k]; }

  PathTools tools;
  PathEditRecord *record = nullptr;
  LoosePath *main = nullptr;
  LoosePath *morph = nullptr;
  int emitter_stand_in = 0;
  int refreshes = 0;
  int handle_records = 0;
};

// Copying both arguments first evaluates each of them once; a tolerance of 0 demands equal
// components.
#define EXPECT_VEC_NEAR(a, b, tol)       \
  do {                                   \
    const emb_vec3 va_ = (a), vb_ = (b); \
    EXPECT_NEAR(va_.x, vb_.x, tol);      \
    EXPECT_NEAR(va_.y, vb_.y, tol);      \
    EXPECT_NEAR(va_.z, vb_.z, tol);      \
  } while (0)

}  // namespace emb_editor::test
