// Fixture of the history tests: a small library built the way the editor
// builds one (an effect with two particle emitters and a ribbon), indexed for
// editing, with a refresh seam that records what a restore hands on. The
// library's saved text (the runtime's library writer) is the measure of "the
// same library".
#pragma once

#include "runtime/library/clone_fixture.h"

#include <string>
#include <vector>

#include "history/history_internal.h"
#include "io/io_internal.h"
#include "text/text_internal.h"

namespace emb_editor {

// Records every refresh a restore hands on; `seam` is the refresh the
// history is given.
struct RecordingRefresh {
  int uploads = 0, restarts = 0;
  std::vector<std::string> steps;  // the seams in the order they ran
  emb_effect_descriptor *selected = nullptr, *selected_parent = nullptr;
  uint32_t graph_type = 0, graph_set = 0;
  bool uniform = false;
  std::vector<emb_effect_descriptor *> relinked;
  bool refuse_edits = false;

  static RecordingRefresh &Of(void *c) { return *static_cast<RecordingRefresh *>(c); }
  static void Step(void *c, const char *name) { Of(c).steps.push_back(name); }
  static constexpr HistoryRefreshOps kOps = {
      .upload_library =
          [](void *c, emb_effect_library *) {
            ++Of(c).uploads;
            Step(c, "upload");
          },
      .restart_preview = [](void *c, emb_effect_descriptor *) { ++Of(c).restarts; },
      .complete_stage_update = [](void *c) { Step(c, "stage"); },
      .restore_spawn_maps = [](void *c, emb_effect_descriptor *) { Step(c, "spawn maps"); },
      .relink_emitter_image = [](void *c, emb_effect_descriptor *d) { Of(c).relinked.push_back(d); },
      .rebuild_image_texture = [](void *c) { Step(c, "texture"); },
      .mark_lookup_data_changed = [](void *c) { Step(c, "lookup"); },
      .select_item =
          [](void *c, emb_effect_descriptor *d, emb_effect_descriptor *parent) {
            Of(c).selected = d, Of(c).selected_parent = parent;
            Step(c, "select");
          },
      .select_graph_for_editing =
          [](void *c, uint32_t type, uint32_t set, bool u) {
            Of(c).graph_type = type, Of(c).graph_set = set, Of(c).uniform = u;
            Step(c, "open graph");
          },
      .clear_graph_selection = [](void *c) { Step(c, "clear graph"); },
      .mark_profile_for_recording = [](void *c, emb_effect_descriptor *) { Step(c, "profile"); },
      .validate_path_selection = [](void *c) { Step(c, "path selection"); },
      .on_property_edited = [](void *c, emb_effect_descriptor *, const char *) { return !Of(c).refuse_edits; },
  };
  HistoryRefresh seam{&kOps, this};

  RecordingRefresh() = default;
  RecordingRefresh(const RecordingRefresh &) = delete;  // the seam points at this one
  RecordingRefresh &operator=(const RecordingRefresh &) = delete;
};

class HistoryTest : public CloneFixture {
 protected:
  void SetUp() override {
    CloneFixture::SetUp();
    fire = NewEffect(library, "Fire");
    spark = NewEmitter(fire, "Spark", 2);
    trail = NewRibbon(fire, "Trail");
    smoke = NewEmitter(fire, "Smoke");
    state.refresh = &refresh.seam;
    IndexLibraryForEditing(state, library);
  }
  void TearDown() override {
    ClearEditRecords(state, library);
    CloneFixture::TearDown();
  }

  std::string Text() {
    emb_stream stream = {};
    EXPECT_TRUE(emb__write_library_text(library, &stream));
    std::string text = stream.data && stream.size > 0 ? std::string(stream.data, size_t(stream.size - 1)) : "";
    emb__free_stream_buffer(&stream);
    return text;
  }

  // Sets a property as a row would and records the step.
  int32_t SetValue(emb_effect_descriptor *d, const char *key, const std::string &value) {
    emb__assign_key_value_text(d, (std::string(key) + "=" + value).c_str());
    HistoryEntry e = MakeValueEntry(d);
    AppendSnapshotValue(d, &e, key);
    return AddHistoryEntry(state, fire, std::move(e));
  }

  // Replaces a graph's nodes with one node of the value and records it.
  int32_t SetGraph(emb_effect_descriptor *d, uint32_t position, float value) {
    emb_graph &g = Graph(d, position);
    emb__remove_graph_nodes(&g);
    emb__add_graph_node_values(&g, 0, value, 0, 0, 0, 0, 0);
    HistoryEntry e = MakeGraphEntry(d);
    AppendSnapshotGraph(d, &e, position, false);
    return AddHistoryEntry(state, fire, std::move(e));
  }

  // The runtime's text of one property.
  static std::string Text(const emb_effect_descriptor *d, const char *key) {
    emb_str256 text;
    emb__get_property_text(&text, d, key);
    return text.c_str();
  }
  static emb_emitter_path &Path(const emb_effect_descriptor *d) {
    return *d->library->emitter_paths.at(d->core.path_index);
  }

  // Replaces a graph's nodes with one node of the value, recording nothing.
  void SetGraphNodesOnly(emb_effect_descriptor *d, uint32_t position, float value) {
    emb_graph &g = Graph(d, position);
    emb__remove_graph_nodes(&g);
    emb__add_graph_node_values(&g, 0, value, 0, 0, 0, 0, 0);
  }

  EditRecord &RecordOf(emb_effect_descriptor *d) { return *FindEditRecord(state, d); }

  HistoryState state;
  RecordingRefresh refresh;
  emb_effect_descriptor *fire = nullptr, *spark = nullptr, *trail = nullptr, *smoke = nullptr;
};

}  // namespace emb_editor
