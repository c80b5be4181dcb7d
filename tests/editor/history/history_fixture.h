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

// Records every refresh a restore hands on.
struct RecordingRefresh : HistoryRefresh {
  int uploads = 0, restarts = 0;
  std::vector<std::string> steps;  // the seams in the order they ran
  emb_effect_descriptor *selected = nullptr, *selected_parent = nullptr;
  uint32_t graph_type = 0, graph_set = 0;
  bool uniform = false;
  std::vector<emb_effect_descriptor *> relinked;
  bool refuse_edits = false;
  void UploadLibrary(emb_effect_library *) override { ++uploads, steps.push_back("upload"); }
  void RestartPreview(emb_effect_descriptor *) override { ++restarts; }
  void CompleteStageUpdate() override { steps.push_back("stage"); }
  void RestoreSpawnMaps(emb_effect_descriptor *) override { steps.push_back("spawn maps"); }
  void RelinkEmitterImage(emb_effect_descriptor *d) override { relinked.push_back(d); }
  void RebuildImageTexture() override { steps.push_back("texture"); }
  void MarkLookupDataChanged() override { steps.push_back("lookup"); }
  void SelectItem(emb_effect_descriptor *d, emb_effect_descriptor *parent) override {
    selected = d, selected_parent = parent;
    steps.push_back("select");
  }
  void SelectGraphForEditing(uint32_t type, uint32_t set, bool u) override {
    graph_type = type, graph_set = set, uniform = u;
    steps.push_back("open graph");
  }
  void ClearGraphSelection() override { steps.push_back("clear graph"); }
  void MarkProfileForRecording(emb_effect_descriptor *) override { steps.push_back("profile"); }
  void ValidatePathSelection() override { steps.push_back("path selection"); }
  bool OnPropertyEdited(emb_effect_descriptor *, const char *) override { return !refuse_edits; }
};

class HistoryTest : public CloneFixture {
 protected:
  void SetUp() override {
    CloneFixture::SetUp();
    fire = NewEffect(library, "Fire");
    spark = NewEmitter(fire, "Spark", 2);
    trail = NewRibbon(fire, "Trail");
    smoke = NewEmitter(fire, "Smoke");
    state.refresh = &refresh;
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
