// The global lookup data: one table of 48-byte easing records for every easing
// graph of every particle and ribbon emitter of every live library, rebuilt as
// a whole or rewritten per emitter, with the counters the upload layer
// compares before it copies the table again.
#include "lookup/lookup_internal.h"

#include <cstring>
#include <mutex>

#include "context/context_internal.h"
#include "graphs/graphs_internal.h"
#include "library/library_internal.h"
#include "library/properties_internal.h"
#include "library/queries_internal.h"

namespace {

constexpr uint32_t kRecordBytes = sizeof(emb_easing_lookup_record);
constexpr uint32_t kRecordAlignment = 16;
// Marks on a root's emitter-flag word that keep its tree out of the table.
constexpr uint32_t kRootSkipsLookup = 0x1000;
// The companion list of the lookup data that holds released slots.
constexpr uint32_t kReleasedSlots = 0;

emb_lookup_data *lookup_data() { return emb__context ? &emb__context->lookup : nullptr; }

void prepare_records(emb_buffer *records) {
  if (records->element_size == 0) {
    records->element_size = kRecordBytes;
    records->alignment = kRecordAlignment;
  }
}

// Writes the emitter's records from `slot` on, at most one emitter's
// reservation and never past the table's count. Returns how many were written.
uint32_t write_emitter_records(emb_buffer *records, uint32_t slot, const emb_effect_descriptor *d) {
  const emb_graph_set *set = emb__get_descriptor_graph_set(d);
  if (!set) return 0;
  uint32_t written = 0;
  for (const emb_graph &graph : set->graphs) {
    if (graph.type < emb_first_easing_graph_type || graph.type > emb_last_easing_graph_type) continue;
    if (written == emb_lookup_records_per_emitter || uint64_t(slot) + written >= records->size) break;
    emb__get_easing_lookup_record(static_cast<emb_easing_lookup_record *>(records->at(slot + written)), &graph);
    ++written;
  }
  return written;
}

// State of one rebuild: the next free slot and whether memory held out.
struct rebuild_state {
  emb_buffer *records;
  uint32_t next_slot;
  bool complete;
};

// A descriptor that shares its source's lookup slot: takes the slot of the
// descriptor the path index holds for its path, when that is another
// descriptor of the same type. True when it did (and so writes nothing).
bool take_shared_slot(emb_effect_descriptor *d) {
  if (!(d->effect_flags & embEffectFlag_shared_lookup_slot)) return false;
  emb_effect_library *library = d->library;
  emb_effect_descriptor *const *source = library ? library->path_index.Find(d->path_hash) : nullptr;
  if (source && *source != d && emb__is_descriptor(*source) && (*source)->type == d->type) {
    d->lookup_slot = (*source)->lookup_slot;
    return true;
  }
  d->effect_flags &= ~embEffectFlag_shared_lookup_slot;
  return false;
}

void add_emitter(rebuild_state *state, emb_effect_descriptor *d) {
  if (!state->complete) return;
  emb_buffer *records = state->records;
  const uint32_t first_new = records->size;
  if (!records->resize(first_new + emb_lookup_records_per_emitter)) {
    state->complete = false;
    return;
  }
  // Records past the last one written are uploaded too: keep them zero.
  std::memset(records->at(first_new), 0, size_t(emb_lookup_records_per_emitter) * kRecordBytes);
  d->lookup_slot = state->next_slot;
  state->next_slot += write_emitter_records(records, state->next_slot, d);
}

// Depth first from a stack, last pushed first visited. Folders only push
// their children.
void walk_tree(rebuild_state *state, emb_effect_descriptor *root, emb_vector<emb_effect_descriptor *> *stack) {
  stack->clear();
  if (!stack->push_back(root)) {
    state->complete = false;
    return;
  }
  while (stack->size) {
    emb_effect_descriptor *d = stack->back();
    stack->pop_back();
    if (!emb__is_descriptor(d)) continue;
    if (d->type != embDescriptorType_folder && !take_shared_slot(d) && emb__is_emitter(d)) add_emitter(state, d);
    for (emb_effect_descriptor *child : d->children)
      if (!stack->push_back(child)) state->complete = false;
  }
}

void walk_library(rebuild_state *state, emb_effect_library *library, emb_vector<emb_effect_descriptor *> *stack) {
  for (emb_effect_descriptor *root : library->roots) {
    if (!emb__is_descriptor(root) || (root->emitter_flags & kRootSkipsLookup)) continue;
    walk_tree(state, root, stack);
  }
  for (emb_effect_template *effect_template : library->templates) {
    emb_effect_descriptor *d = effect_template ? emb__effect_template_descriptor(effect_template) : nullptr;
    if (d) walk_tree(state, d, stack);
  }
}

}  // namespace

emb_easing_lookup_record *emb__get_easing_lookup_record(emb_easing_lookup_record *out, const emb_graph *graph) {
  std::memset(out, 0, sizeof *out);
  if (!graph) return out;
  const uint32_t count = graph->nodes.size;
  const bool bezier = (graph->flags & embGraphFlag_bezier) != 0;
  if (count > 0) {
    const emb_graph_node &first = graph->nodes[0];
    out->start_value = first.value;
    out->end_value = count > 1 ? graph->nodes[1].value : 0.0f;
    if (bezier) {
      out->first_control = first.right_y;
      out->second_control = count > 1 ? graph->nodes[1].left_y : 0.0f;
    } else {
      const float rise = out->end_value - out->start_value;
      out->first_control = out->start_value + rise * (1.0f / 3.0f);
      out->second_control = out->start_value + rise * (2.0f / 3.0f);
    }
  }
  out->oscillator_frequency = graph->oscillator_frequency;
  out->oscillator_amplitude = graph->oscillator_amplitude;
  out->oscillator_offset_x = graph->oscillator_offset_x;
  out->oscillator_offset_y = graph->oscillator_offset_y;
  out->easing_type = graph->easing_type;
  out->flags = graph->flags & (embGraphFlag_bezier | embGraphFlag_oscillator);
  return out;
}

bool emb__update_global_lookup_data() {
  emb_lookup_data *lookup = lookup_data();
  if (!lookup) return false;
  prepare_records(&lookup->records);
  lookup->records.clear();
  // Every slot is handed out anew, so none is waiting for release any more.
  for (emb_vector<uint32_t> &list : lookup->companions) list.clear();
  lookup->version += 1;

  rebuild_state state = {&lookup->records, 0, true};
  // Libraries are neither registered nor freed while the table is built, so
  // their order is read once; the walk itself runs without the registry lock.
  emb_vector<emb_effect_library *> libraries = {};
  {
    std::lock_guard<std::mutex> guard(emb__context->registries.lock);
    if (!libraries.assign(emb__context->registries.libraries.values)) state.complete = false;
  }
  emb_vector<emb_effect_descriptor *> stack = {};
  for (emb_effect_library *library : libraries)
    if (emb__has_library_tag(library)) walk_library(&state, library, &stack);
  stack.free();
  libraries.free();
  return state.complete;
}

bool emb__update_emitter_lookup_data(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor) || !emb__is_emitter(descriptor)) return false;
  emb_lookup_data *lookup = lookup_data();
  if (!lookup) return false;
  if (uint64_t(lookup->records.size) < uint64_t(descriptor->lookup_slot) + emb_lookup_records_per_emitter)
    return emb__update_global_lookup_data();
  lookup->version += 1;
  write_emitter_records(&lookup->records, descriptor->lookup_slot, descriptor);
  return true;
}

void emb__queue_lookup_slot_release(uint32_t lookup_slot) {
  emb_lookup_data *lookup = lookup_data();
  if (lookup) lookup->companions[kReleasedSlots].push_back(lookup_slot);
}

const emb_vector<uint32_t> *emb__released_lookup_slots() {
  emb_lookup_data *lookup = lookup_data();
  return lookup ? &lookup->companions[kReleasedSlots] : nullptr;
}

uint32_t emb_GetGraphFreedLibraryCount() { return emb__context ? emb__context->freed_library_count : 0; }
uint32_t emb_GetGraphLookupCounterB() { return emb__context ? emb__context->lookup_counter_b : 0; }
uint32_t emb_GetGraphLookupCounterC() { return emb__context ? emb__context->lookup_counter_c : 0; }
