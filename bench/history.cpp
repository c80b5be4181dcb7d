// The edit history on a library of 1000 effects of two emitters each: one
// property step recorded and undone (the undo replays from the base
// snapshot), an undo at the end of a history of 100 steps of mixed kinds,
// and the memory one history entry holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_emitters.h"
#include "graphs/graph_sets_internal.h"
#include "graphs/graphs_internal.h"
#include "history/history_internal.h"
#include "library/records_internal.h"

namespace {

// Measures recording, undoing and redoing edits on a generated library, and the size of a single
// entry. The file-scope object sets up 512 MB of memory before main starts, and so before a
// benchmark creates its library. The two undo benchmarks index the library and store its initial
// revisions first, then change a value and record the change afterwards. At the end the edit
// records are cleared while the library they belong to still exists.
struct Memory {
  Memory() { emb_InitialiseMemory(size_t(512) << 20, nullptr); }
} memory;

emb_effect_library *build_library(uint32_t effects) {
  emb_effect_library *library = emb_CreateLibrary();
  char name[32];
  for (uint32_t i = 0; i < effects; ++i) {
    emb_effect_descriptor *effect = emb_CreateEffectDescriptor(embDescriptorType_effect);
    std::snprintf(name, sizeof name, "Effect %u", i);
    effect->name.Set(name);
    emb__add_library_effect(library, effect);
    emb__add_effect_graphs(library, effect);
    emb__init_effect_graphs(effect, true);
    // The index is stored first because emb__init_transform_graphs is given the effect alone.
    effect->core.transform_graph_set_index = emb__add_transform_graphs(library);
    emb__init_transform_graphs(effect, true);
    // The order matters: the benchmarks take children.data[0] as the emitter they edit.
    attach_editor_emitter(effect, "Spark");
    attach_editor_emitter(effect, "Smoke");
  }
  return library;
}

void BM_AddStepAndUndo(benchmark::State &state) {
  emb_effect_library *library = build_library(1000);
  emb_editor::HistoryState history;
  emb_editor::IndexLibraryForEditing(history, library);
  emb_editor::EnsureInitialRevisions(history, library);
  // An effect from the middle of the list; the index needs a library of at least 501 effects.
  emb_effect_descriptor *effect = library->roots.data[500];
  emb_effect_descriptor *spark = effect->children.data[0];
  int value = 0;
  for (auto _ : state) {
    // The value runs from 1 to 1000 and wraps: counter 999 gives 1000, counter 1000 gives 1.
    // Successive steps thus never write the same value.
    emb__assign_key_value_text(spark, ("warmup_time=" + std::to_string(++value % 1000 + 1)).c_str());
    emb_editor::RecordPropertyChange(history, spark, "warmup_time", "warm-up", "", 0);
    // The step was recorded on the child emitter, but the undo is asked of the effect that owns
    // it.
    emb_editor::Undo(history, effect);
  }
  state.counters["us_per_step"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  emb_editor::ClearEditRecords(history, library);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_AddStepAndUndo)->Unit(benchmark::kMicrosecond);

// Undo and redo at the end of a history of 100 steps: values, graph nodes,
// graph settings and path nodes, so each restore replays them all.
void BM_UndoRedoAfter100Steps(benchmark::State &state) {
  emb_effect_library *library = build_library(1000);
  emb_editor::HistoryState history;
  emb_editor::IndexLibraryForEditing(history, library);
  emb_editor::EnsureInitialRevisions(history, library);
  emb_effect_descriptor *effect = library->roots.data[500];
  history.current_effect = effect;
  emb_effect_descriptor *spark = effect->children.data[0];
  emb_graph_set *set = library->graph_sets.at(spark->core.graph_set_index);
  // Taken once for the set-up steps and not used again after the first undo.
  emb_graph *life = &set->graphs.data[embEmitterGraph_base_life];
  // The remaining fields stay zero, and the same event serves all the node moves.
  emb_editor::GraphEditEvent event = {};
  event.graph_type = life->type;
  event.action = emb_editor::kGraphNodeMoved;
  for (int i = 0; i < 100; ++i) {
    // Steps 0 to 99 give 34 property values, 33 node moves and 33 oscillator changes, and no two
    // neighbours are of the same kind. Step 99 falls in case 0, so the timed loop takes back and
    // restores warmup_time=100.
    switch (i % 3) {
      case 0:
        emb__assign_key_value_text(spark, ("warmup_time=" + std::to_string(i + 1)).c_str());
        emb_editor::RecordPropertyChange(history, spark, "warmup_time", "", "", 0);
        break;
      case 1:
        life->nodes[0].value = float(i);
        emb_editor::RecordGraphEdit(history, spark, event);
        break;
      default:
        life->oscillator_frequency = float(i);
        emb_editor::RecordOscillatorChange(history, spark, life, "oscillator_frequency", "", "");
        break;
    }
  }
  for (auto _ : state) {
    // Undo and redo come in pairs, so each iteration starts from the same place at the end of the
    // history.
    emb_editor::Undo(history, effect);
    emb_editor::Redo(history, effect);
  }
  // Two restores per iteration, one undo and one redo, hence the factor of 2.
  state.counters["us_per_restore"] =
      benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  emb_editor::ClearEditRecords(history, library);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_UndoRedoAfter100Steps)->Unit(benchmark::kMicrosecond);

void BM_EntryMemory(benchmark::State &state) {
  emb_effect_library *library = build_library(1);
  emb_effect_descriptor *spark = library->roots.data[0]->children.data[0];
  size_t bytes = 0;
  for (auto _ : state) {
    emb_editor::HistoryEntry entry = emb_editor::MakeValueEntry(spark);
    emb_editor::AppendSnapshotValue(spark, &entry, "warmup_time");
    entry.description = "Spark (particle emitter): warmup_time changed to 1.000000.###";
    // Capacities are summed rather than sizes, so reserved but unused room counts as well. The
    // result is overwritten in each iteration, and the last one is reported.
    bytes = sizeof(entry) + entry.snapshot.capacity() + entry.description.capacity() + entry.second_text.capacity() +
            entry.main_nodes.capacity() * sizeof(emb_path_node) + entry.morph_nodes.capacity() * sizeof(emb_path_node) +
            entry.order.capacity() * sizeof(void *);
    benchmark::DoNotOptimize(entry);
  }
  state.counters["bytes_per_entry"] = double(bytes);
  emb_FreeLibrary(library);
}
BENCHMARK(BM_EntryMemory);

}  // namespace
