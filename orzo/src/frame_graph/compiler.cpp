// Orzo frame graph compiler: culling, merging render passes into groups,
// versions of written resources, queues, levels (Kahn's algorithm), waves of
// per-queue batches, the synchronisation pass, the execution order and the
// lifetimes of transient resources.
#include <algorithm>
#include <cstdio>

#include "frame_graph/frame_graph_internal.h"
#include "orzo/context.h"
#include "orzo/log.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Turns the graph being built into an ordered plan in a fixed chain of steps, each reading what
// the ones before left in the graph. Passes that nobody needs are culled, the rest become groups,
// and groups are tied together by the versions of the resources they read and write. Those ties
// give levels, levels are packed into waves with one batch per queue, and the resulting order
// gives each transient its first and last use. Groups are referred to by index throughout, and a
// step that fails leaves a status on the graph and ends the compile.
orzo_resource_node *version_zero(orzo_resource_node *node) { return node->root ? node->root : node; }

// The result indexes both the environment's queues and a wave's batches: 0 is graphics, 1 compute,
// 2 transfer. Any other type falls back to 0.
uint32_t queue_index_of(uint32_t queue_type) {
  return queue_type == ORZO_QUEUE_COMPUTE ? 1 : queue_type == ORZO_QUEUE_TRANSFER ? 2 : 0;
}

// Zero means that no output is needed. An essential output counts 1 even without readers, so a
// pass with one essential output and one read by three passes weighs 4.
uint32_t output_weight(const orzo_pass_node &pass) {
  uint32_t weight = 0;
  for (const orzo_resource_usage &output : pass.outputs.records)
    weight += (output.resource->node_flags & ORZO_NODE_ESSENTIAL) ? 1 : output.resource->reader_count;
  return weight;
}

void cull_pass(orzo_pass_node &pass) {
  pass.pass_flags |= ORZO_PASS_CULLED;
  // Dropping the reads may leave an earlier producer without readers, which is how culling spreads
  // backwards. The test keeps the unsigned count from wrapping below zero.
  for (const orzo_resource_usage &input : pass.inputs.records)
    if (input.resource->reader_count) input.resource->reader_count--;
}

// Sweeps until nothing more is culled. A pass is needed while one of its
// outputs is essential or read.
void cull_passes(orzo_frame_graph *graph) {
  // Missing outputs and a missing task are tested in this first sweep alone, since culling other
  // passes cannot change them. Later sweeps look at the weight, which can fall.
  for (orzo_pass_node &pass : graph->passes) {
    if (pass.pass_flags & (ORZO_PASS_DO_NOT_CULL | ORZO_PASS_CULLED)) continue;
    if (pass.outputs.records.empty() || !pass.task || output_weight(pass) == 0) cull_pass(pass);
  }
  // Sweeps run forwards while culling spreads backwards, so a chain can need several. If A feeds
  // B, B feeds C and C is unneeded, C goes in the first sweep, B in the next and A in the one
  // after.
  for (bool culled = true; culled;) {
    culled = false;
    for (orzo_pass_node &pass : graph->passes) {
      if (pass.pass_flags & (ORZO_PASS_DO_NOT_CULL | ORZO_PASS_CULLED)) continue;
      if (output_weight(pass) == 0) {
        cull_pass(pass);
        culled = true;
      }
    }
  }
}

// Compares the kinds of use, not the resources, and ignores the order in which the outputs were
// declared.
bool output_kinds_match(const orzo_pass_node &first, const orzo_pass_node &pass) {
  if (first.outputs.records.size() != pass.outputs.records.size()) return false;
  for (const orzo_resource_usage &output : pass.outputs.records) {
    bool found = false;
    for (const orzo_resource_usage &theirs : first.outputs.records) found |= theirs.kind == output.kind;
    if (!found) return false;
  }
  return true;
}

// All checks come before the first change, so a refused pass leaves the group as it was. A pass
// that joins adds its inputs and flags, while the group's outputs stay those of its first pass.
bool join_group(orzo_frame_graph *graph, orzo_pass_group &group, orzo_pass_node &pass) {
  const orzo_pass_node &first = *group.passes.front();
  if (pass.stage_mask != group.requested.stage_mask || !output_kinds_match(first, pass)) return false;
  for (const orzo_resource_usage &input : pass.inputs.records)
    if (!orzo_IsStructType(input.resource, ORZO_STRUCT_TYPE_RESOURCE_NODE)) return false;
  group.passes.push_back(&pass);
  group.group_flags |= pass.pass_flags;
  for (const orzo_resource_usage &input : pass.inputs.records) orzo__table_store(group.inputs, input);
  (void)graph;
  return true;
}

// A zeroed backend record of the compile from the graph's arena (slot 71 for
// a group's barriers, 83 for a queue batch); null without a device.
void *compile_record(orzo_frame_graph *graph, uint32_t slot) {
  auto make = orzo__device_op<orzo_vk_new_compile_record_fn>(graph->environment.device, slot);
  return make ? make(graph->arena) : nullptr;
}

void new_group(orzo_frame_graph *graph, orzo_pass_node &pass) {
  orzo_pass_group group{};
  group.backend_record = compile_record(graph, ORZO_SLOT_NEW_COMPILE_RECORD);
  // The pass kind doubles as the queue type. Slot and family are placeholders until assign_queues
  // fills them in.
  group.requested = {0, 0, pass.stage_mask, pass.kind};
  group.key = pass.group_key;
  group.passes.push_back(&pass);
  group.group_flags = pass.pass_flags;
  for (const orzo_resource_usage &output : pass.outputs.records) {
    orzo_resource_node *node = output.resource;
    // An output that is neither read nor essential stays out of the group, so it gets no version,
    // no producer and no place in the usage history.
    if (!node->reader_count && !(node->node_flags & ORZO_NODE_ESSENTIAL)) continue;
    orzo__table_store(group.outputs, output);
    if (node->kind & ORZO_RESOURCE_SWAPCHAIN) group.group_flags |= ORZO_GROUP_WRITES_SWAPCHAIN;
  }
  for (const orzo_resource_usage &input : pass.inputs.records) orzo__table_store(group.inputs, input);
  graph->pass_groups.push_back(std::move(group));
  // The map holds an index rather than a pointer, because pass_groups may move its elements when
  // it grows.
  orzo__insert_key(graph->group_keys, pass.group_key, uint32_t(graph->pass_groups.size() - 1));
}

bool form_groups(orzo_frame_graph *graph) {
  for (orzo_pass_node &pass : graph->passes) {
    if (pass.pass_flags & ORZO_PASS_CULLED) {
      graph->culled_pass_count++;
      continue;
    }
    // Only render passes may merge. Others get their id mixed into the key, plus one so that id 0
    // changes it too: id 4 adds 5. The key is changed in place, so this must happen once per pass.
    if (pass.kind != ORZO_PASS_RENDER) pass.group_key += pass.id + 1;
    int64_t at = orzo__find_key(graph->group_keys, pass.group_key);
    if (at < 0) {
      new_group(graph, pass);
    } else if (!join_group(graph, graph->pass_groups[graph->group_keys[at].second], pass)) {
      std::fprintf(stderr,
                   "Frame graph \"%s\": pass \"%s\" cannot share its attachments' group; the graph is refused.\n",
                   graph->name ? graph->name : "", pass.name ? pass.name : "");
      return false;
    }
  }
  return true;
}

// Passes marked as not to be culled survive without a task, so having groups does not yet mean
// there is work to run.
bool any_task(const orzo_frame_graph *graph) {
  for (const orzo_pass_group &group : graph->pass_groups)
    for (const orzo_pass_node *pass : group.passes)
      if (pass->task) return true;
  return false;
}

void assign_queues(orzo_frame_graph *graph) {
  const orzo_graph_environment &env = graph->environment;
  for (orzo_pass_group &group : graph->pass_groups) {
    uint32_t slot = queue_index_of(group.requested.queue_type);
    const orzo_graph_queue &queue = env.queues[slot];
    // A queue that is absent or cannot do this kind of work is replaced by graphics. The type
    // changes along with the slot, because levels and waves build their masks from it.
    if (!queue.present || !(queue.capabilities & group.requested.queue_type)) {
      group.requested.queue_type = ORZO_QUEUE_GRAPHICS;
      slot = 0;
    }
    group.requested.slot = slot;
    group.requested.queue_family = env.queues[slot].family;
    // From here the two may differ: requested keeps the choice made here, while
    // move_single_queue_levels changes effective alone.
    group.effective = group.requested;
  }
}

// Inputs follow the latest version; outputs write a version of their own.
// Returns false when the graph is invalid.
bool bind_versions(orzo_frame_graph *graph) {
  // Index order decides who sees which version. With a write in group 0, a read in group 1 and
  // another write in group 2, the reader is bound before the second version exists and so reads
  // the first.
  for (uint32_t g = 0; g < graph->pass_groups.size(); g++) {
    orzo_pass_group &group = graph->pass_groups[g];
    for (orzo_resource_usage &input : group.inputs.records) {
      orzo_graph_vector<orzo_resource_node *> *versions = orzo__version_list(graph, input.resource->base_id);
      if (!versions) return false;
      input.resource = versions->back();
      input.resource->reading_groups.push_back(g);
    }
    std::vector<orzo_resource_usage> implicit;
    for (orzo_resource_usage &output : group.outputs.records) {
      orzo_resource_node *connected = output.resource;
      orzo_graph_vector<orzo_resource_node *> *versions = orzo__new_resource_version(connected);
      if (!versions) return false;
      orzo_resource_node *latest = versions->back();
      // The output writes the connected node itself, so there is no older content to follow and no
      // implicit read is needed.
      if (latest == connected) continue;
      // A swapchain image cannot take a further version, so a second write to it refuses the whole
      // graph.
      if (connected->kind & ORZO_RESOURCE_SWAPCHAIN) return false;
      output.resource = latest;
      // A later writer of another queue type than the one before it
      // must follow that writer, not only the first one.
      orzo_resource_node *previous = (*versions)[versions->size() - 2];
      if (previous->producer_group != UINT32_MAX && previous->producer_group != g) {
        const orzo_pass_group &before = graph->pass_groups[previous->producer_group];
        if (before.requested.queue_type != group.requested.queue_type) group.after.push_back(previous->producer_group);
      }
      uint64_t hash = orzo__name_hash(connected->name);
      // The group already reads this resource by name, and that input gives the dependency.
      // Otherwise a read of the connected node is made up below, so that build_levels gets an edge
      // from its producer to this group.
      if (orzo__table_find(group.inputs, hash)) continue;
      uint32_t kind = ORZO_USAGE_STORAGE_IMAGE_READ;
      if (group.requested.queue_type == ORZO_QUEUE_GRAPHICS && group.passes.front()->kind == ORZO_PASS_RENDER)
        kind = (connected->image.flags & 0x40) ? ORZO_USAGE_DEPTH_READ_WRITE : ORZO_USAGE_COLOUR_READ;
      orzo_resource_usage read{};
      if (connected->kind & ORZO_RESOURCE_IMAGE_LIKE) {
        read = orzo__image_usage_record(connected, kind, connected->image.format, output.load_op,
                                        output.stencil_load_op, output.stage);
      } else {
        read.resource = connected;
        read.access = 0x20;
        read.layout = 0;
      }
      // The made-up read takes over stage, load and store settings and clear values from the write
      // it stands in front of, so both describe the same use of the resource.
      read.stage = output.stage;
      read.load_op = output.load_op;
      read.store_op = output.store_op;
      read.stencil_load_op = output.stencil_load_op;
      read.stencil_store_op = output.stencil_store_op;
      std::copy(output.clear, output.clear + 4, read.clear);
      read.kind = kind;
      read.is_write = 0;
      // The count was taken from declared reads, so the made-up one is added by hand;
      // transient_lifetimes drops a transient with neither readers nor the essential flag.
      connected->reader_count++;
      // Held back until all outputs are done, so the name lookup above sees declared inputs only.
      implicit.push_back(read);
    }
    for (const orzo_resource_usage &read : implicit) orzo__table_store(group.inputs, read);
    for (const orzo_resource_usage &output : group.outputs.records) {
      // Each version has a single producer group, which build_levels relies on for its edges. A
      // second group claiming the same node makes the graph invalid.
      if (output.resource->producer_group != UINT32_MAX && output.resource->producer_group != g) return false;
      output.resource->producer_group = g;
    }
  }
  return true;
}

bool build_levels(orzo_frame_graph *graph) {
  uint32_t count = uint32_t(graph->pass_groups.size());
  std::vector<uint32_t> in_degree(count, 0);
  std::vector<std::vector<uint32_t>> successors(count);
  auto add_edge = [&](uint32_t from, uint32_t to) {
    // A group that reads what it writes would otherwise wait for itself and be reported as a
    // cycle. The range test also stops an unset producer, UINT32_MAX, from indexing the list.
    if (from == to || from >= count) return;
    if (std::find(successors[from].begin(), successors[from].end(), to) != successors[from].end()) return;
    successors[from].push_back(to);
    in_degree[to]++;
  };
  for (uint32_t g = 0; g < count; g++) {
    for (const orzo_resource_usage &input : graph->pass_groups[g].inputs.records)
      if (input.resource->producer_group != UINT32_MAX) add_edge(input.resource->producer_group, g);
    for (uint32_t before : graph->pass_groups[g].after) add_edge(before, g);
  }
  std::vector<uint32_t> current;
  for (uint32_t g = 0; g < count; g++)
    if (!in_degree[g]) current.push_back(g);
  uint32_t placed = 0;
  // Each round takes the groups whose predecessors all lie in earlier levels. With edges 0 to 2, 1
  // to 2 and 2 to 3, the levels are {0, 1}, {2} and {3}.
  while (!current.empty()) {
    orzo_graph_level level{uint32_t(graph->levels.size()), 0, {current.begin(), current.end()}};
    for (uint32_t g : current) level.queue_mask |= graph->pass_groups[g].requested.queue_type;
    placed += uint32_t(current.size());
    std::vector<uint32_t> next;
    for (uint32_t g : current)
      for (uint32_t s : successors[g])
        if (--in_degree[s] == 0) next.push_back(s);
    graph->levels.push_back(std::move(level));
    current = std::move(next);
  }
  // Groups on a cycle, and those behind it, never reach an in-degree of zero, so fewer are placed
  // than exist.
  return placed == count;
}

// Subtracting one and masking clears the lowest set bit: 4 & 3 is 0, so one bit was set, while 6 &
// 5 leaves 4. An empty mask gives false.
bool one_bit(uint32_t mask) { return mask && !(mask & (mask - 1)); }

// A level whose groups all want the same queue gains nothing from running beside graphics, so it
// moves there and needs no handover between queues. The level's queue_mask keeps the requested
// types, which add_sync_pass reads later.
void move_single_queue_levels(orzo_frame_graph *graph) {
  const orzo_graph_queue &graphics = graph->environment.queues[0];
  for (orzo_graph_level &level : graph->levels) {
    if (!one_bit(level.queue_mask)) continue;
    for (uint32_t g : level.groups) {
      orzo_group_queue &effective = graph->pass_groups[g].effective;
      if (effective.queue_type == ORZO_QUEUE_GRAPHICS) continue;
      effective.slot = 0;
      effective.queue_family = graphics.family;
      effective.queue_type = ORZO_QUEUE_GRAPHICS;
    }
  }
}

// Collects groups into one open wave with up to three batches, one per queue slot. Nothing reaches
// the graph until close, so the last wave must be closed explicitly.
struct wave_builder {
  orzo_frame_graph *graph;
  orzo_wave_submission wave{};
  bool used_queue[3] = {};
  bool open_has_batch() const { return wave.queue_mask != 0; }
  void close() {
    if (!open_has_batch()) return;
    wave.header = orzo_StructTypeWord(ORZO_STRUCT_TYPE_WAVE_SUBMISSION);
    // Queues are marked as used only when the wave closes, so first_on_queue is set for a batch
    // exactly when no earlier wave used that slot.
    for (int q = 0; q < 3; q++)
      if (wave.batches[q].header) used_queue[q] = true;
    graph->waves.push_back(std::move(wave));
    wave = {};
  }
  void place(uint32_t g) {
    orzo_pass_group &group = graph->pass_groups[g];
    uint32_t q = group.effective.slot;
    orzo_queue_batch &batch = wave.batches[q];
    // A zero header means the batch has not been opened. Its first group sets family and type, and
    // later groups in the same slot only add to the list and stage mask.
    if (!batch.header) {
      batch.header = orzo_StructTypeWord(ORZO_STRUCT_TYPE_WAVE_SUBMISSION);
      batch.queue_family = group.effective.queue_family;
      batch.queue_type = group.effective.queue_type;
      batch.first_on_queue = used_queue[q] ? 0 : 1;
      batch.backend_record = compile_record(graph, ORZO_SLOT_NEW_COMPILE_RECORD_SMALL);
    }
    batch.groups.push_back(g);
    batch.stage_mask |= group.effective.stage_mask;
    wave.queue_mask |= group.effective.queue_type;
    if (group.group_flags & ORZO_GROUP_WRITES_SWAPCHAIN) {
      batch.writes_swapchain = 1;
      // The open wave is not in the list yet, so the current size is the index it will get. If
      // several waves write the swapchain, the last one stands.
      graph->present_wave = uint32_t(graph->waves.size());
    }
  }
};

bool build_waves(orzo_frame_graph *graph) {
  wave_builder builder{graph};
  for (const orzo_graph_level &level : graph->levels) {
    uint32_t mask = 0;
    for (uint32_t g : level.groups) mask |= graph->pass_groups[g].effective.queue_type;
    if (!mask) return false;
    // A single-queue level extends the open wave if that already has a batch for the queue; a
    // mixed level gets a wave to itself. Levels of graphics, graphics, graphics with compute,
    // graphics become three waves, the first holding two levels.
    if (one_bit(mask)) {
      uint32_t q = queue_index_of(mask);
      // Without this a batch for another queue would join a wave whose groups it may depend on.
      if (builder.open_has_batch() && !builder.wave.batches[q].header) builder.close();
      for (uint32_t g : level.groups) builder.place(g);
    } else {
      builder.close();
      for (uint32_t g : level.groups) builder.place(g);
      builder.close();
    }
  }
  builder.close();
  return true;
}

// A graph whose last level uses several queues ends with a group on the
// graphics queue that only joins them.
void add_sync_pass(orzo_frame_graph *graph) {
  // Tests the requested queues of the last level. One that used compute alone has one bit and gets
  // no sync pass, while graphics with compute does.
  if (graph->levels.empty() || one_bit(graph->levels.back().queue_mask)) return;
  orzo_pass_node *pass = orzo__new_pass_node(graph, "Sync Pass", ORZO_PASS_RENDER);
  pass->queue_class = 4;
  pass->pass_flags = ORZO_PASS_SYNC;
  pass->group_key = orzo_Hash("Sync Pass", 9, ORZO_HASH_SEED);
  pass->stage_mask = 0x2000;
  orzo_pass_group group{};
  const orzo_graph_queue &graphics = graph->environment.queues[0];
  group.requested = {0, graphics.family, 0x2000, ORZO_QUEUE_GRAPHICS};
  group.effective = group.requested;
  group.passes.push_back(pass);
  group.group_flags = ORZO_GROUP_SYNC;
  group.key = pass->group_key;
  group.backend_record = compile_record(graph, ORZO_SLOT_NEW_COMPILE_RECORD);
  graph->pass_groups.push_back(std::move(group));
  uint32_t g = uint32_t(graph->pass_groups.size() - 1);
  orzo__insert_key(graph->group_keys, pass->group_key, g);
  // Level and wave are appended by hand because build_levels and build_waves have already run.
  // This has to come before order_execution, which gives the new group its order and its place in
  // the execution list.
  graph->levels.push_back({uint32_t(graph->levels.size()), ORZO_QUEUE_GRAPHICS, {g}});
  orzo_wave_submission wave{};
  wave.header = orzo_StructTypeWord(ORZO_STRUCT_TYPE_WAVE_SUBMISSION);
  wave.queue_mask = ORZO_QUEUE_GRAPHICS;
  orzo_queue_batch &batch = wave.batches[0];
  batch.header = wave.header;
  batch.queue_family = graphics.family;
  batch.queue_type = ORZO_QUEUE_GRAPHICS;
  batch.groups.push_back(g);
  batch.stage_mask = 0x2000;
  batch.backend_record = compile_record(graph, ORZO_SLOT_NEW_COMPILE_RECORD_SMALL);
  graph->waves.push_back(std::move(wave));
}

void note_use(orzo_frame_graph *graph, orzo_queue_batch &batch, const orzo_pass_group &group, uint32_t g,
              orzo_resource_usage usage, uint32_t position, uint32_t queue_index, bool output) {
  // Whether a buffer use writes follows from the table it came from: an
  // input only reads, whatever its access bits allow the shader.
  if (!(usage.resource->kind & ORZO_RESOURCE_IMAGE_LIKE)) {
    if (output)
      usage.is_write = 1;
    else
      usage.access &= ORZO_READ_ACCESSES;
  }
  orzo_resource_node *node = usage.resource;
  // First use, last use and history are gathered on version zero, since all versions stand for one
  // resource. A rewrite at position 6 thus extends the life of what was first written at position
  // 2.
  orzo_resource_node *root = version_zero(node);
  if (root->first_use == UINT32_MAX || position < root->first_use) root->first_use = position;
  root->last_use = std::max(root->last_use, position);
  if (node->producer_group != UINT32_MAX && node->producer_group != g) {
    // Reads the queue back from the producer's order word. Only a producer on another queue adds
    // this use's stages to those the batch must wait at.
    uint32_t producer_queue = (graph->pass_groups[node->producer_group].order >> 24) & 0xFF;
    if (producer_queue != queue_index) batch.cross_queue_wait_stages |= usage.stage;
  }
  root->usage_history.push_back({g, usage, group.effective.queue_family, group.order, 0});
}

void order_execution(orzo_frame_graph *graph) {
  uint32_t position = 0;
  for (uint32_t w = 0; w < graph->waves.size(); w++) {
    orzo_wave_submission &wave = graph->waves[w];
    for (uint32_t q = 0; q < 3; q++) {
      orzo_queue_batch &batch = wave.batches[q];
      if (!batch.header) continue;
      for (uint32_t i = 0; i < batch.groups.size(); i++) {
        uint32_t g = batch.groups[i];
        // Packs queue, wave and index into one word: wave 2, queue 1, index 3 gives 0x01020003.
        // The layout leaves 8 bits for the wave and 16 for the index.
        graph->pass_groups[g].order = (w << 16) | (q << 24) | i;
      }
    }
  }
  // A second walk, because note_use reads the order of producer groups and copies this group's
  // order into the history, so the words must be set first.
  for (uint32_t w = 0; w < graph->waves.size(); w++) {
    orzo_wave_submission &wave = graph->waves[w];
    for (uint32_t q = 0; q < 3; q++) {
      orzo_queue_batch &batch = wave.batches[q];
      if (!batch.header) continue;
      for (uint32_t g : batch.groups) {
        orzo_pass_group &group = graph->pass_groups[g];
        graph->execution_list.push_back(g);
        for (const orzo_resource_usage &input : group.inputs.records)
          note_use(graph, batch, group, g, input, position, q, false);
        for (const orzo_resource_usage &output : group.outputs.records)
          note_use(graph, batch, group, g, output, position, q, true);
        // Positions advance once per group, so all its inputs and outputs share one, and a
        // position is also an index into execution_list.
        position++;
      }
    }
  }
}

void transient_lifetimes(orzo_frame_graph *graph) {
  for (orzo_resource_node &node : graph->resources) {
    // Later versions are skipped because note_use recorded the lifetime on version zero.
    if (node.version != 0) continue;
    if (node.node_flags & ORZO_NODE_TRANSIENT) {
      bool needed = node.reader_count || (node.node_flags & ORZO_NODE_ESSENTIAL);
      // UINT32_MAX marks a resource that no group used. A transient used from position 1 to 4 is
      // created by the group at execution_list[1] and released by the one at execution_list[4].
      if (needed && node.first_use != UINT32_MAX && node.first_use <= node.last_use) {
        graph->pass_groups[graph->execution_list[node.first_use]].created.push_back(&node);
        graph->pass_groups[graph->execution_list[node.last_use]].released.push_back(&node);
      } else {
        graph->dropped_transient_count++;
      }
    }
    if (node.buffer_provider || node.image_provider) graph->provided_resources.push_back(&node);
  }
}

// Memory that a transient takes over may still be in use by one released
// earlier in the same batch: the new one waits for those stages and writes.
void aliasing_hazards(orzo_frame_graph *graph) {
  uint32_t batch_word = UINT32_MAX;
  uint32_t image_stage = 0, image_access = 0, buffer_stage = 0, buffer_access = 0;
  for (uint32_t g : graph->execution_list) {
    orzo_pass_group &group = graph->pass_groups[g];
    // Drops the index and keeps queue and wave, which together name the batch. A batch's groups
    // are neighbours in the execution list, so a changed word means a new batch and the gathered
    // stages start again from zero.
    uint32_t word = group.order >> 16;
    if (word != batch_word) {
      batch_word = word;
      image_stage = image_access = buffer_stage = buffer_access = 0;
    }
    // Created nodes come before released ones on purpose. A transient that ends in this group is
    // still in use while the new one starts, so it only matters to groups that follow.
    for (orzo_resource_node *node : group.created) {
      bool image = (node->kind & 0x41) != 0;
      node->aliasing_stage |= image ? image_stage : buffer_stage;
      node->aliasing_access |= image ? image_access : buffer_access;
    }
    // Every write of the released one counts, not only its last use: a
    // write followed by reads was made visible to those reads alone, and the
    // new one's first use (a layout transition at least) writes the memory.
    for (orzo_resource_node *node : group.released) {
      if (node->usage_history.empty()) continue;
      // The stage of the last use counts even for a plain read, so the new owner waits for readers
      // too. Access bits are gathered from writes alone.
      bool image = (node->kind & 0x41) != 0;
      (image ? image_stage : buffer_stage) |= node->usage_history.back().usage.stage;
      for (const orzo_usage_history_entry &entry : node->usage_history) {
        const uint32_t written = entry.usage.access & ORZO_WRITE_ACCESSES;
        if (!written) continue;
        (image ? image_stage : buffer_stage) |= entry.usage.stage;
        (image ? image_access : buffer_access) |= written;
      }
    }
  }
}

void transient_records(orzo_frame_graph *graph) {
  // Nodes that no group creates keep this value, which tells them apart from the one holding
  // record 0.
  for (orzo_resource_node &node : graph->resources) node.transient_index = UINT32_MAX;
  // Walking in execution order leaves the records sorted by first use, because each node is
  // created by the group at its first use.
  for (uint32_t g : graph->execution_list) {
    for (orzo_resource_node *node : graph->pass_groups[g].created) {
      orzo_transient_record record{};
      record.node = node;
      bool buffer = !(node->kind & ORZO_RESOURCE_IMAGE_LIKE);
      record.category = buffer ? ((node->buffer_info.memory_properties & 0x02) ? 1 : 0) : UINT32_MAX;
      record.alignment = buffer ? graph->environment.buffer_alignment : 0;
      record.first_use = node->first_use;
      record.last_use = node->last_use;
      // Order 0x01020003 becomes 0x0102, which names queue 1 and wave 2; the low byte alone gives
      // the wave.
      uint32_t first = graph->pass_groups[graph->execution_list[node->first_use]].order >> 16;
      uint32_t last = graph->pass_groups[graph->execution_list[node->last_use]].order >> 16;
      record.first_wave_queue = first;
      record.last_wave_queue = last;
      record.first_wave = first & 0xFF;
      record.last_wave = last & 0xFF;
      node->transient_index = uint32_t(graph->transients.size());
      graph->transients.push_back(record);
    }
  }
}

uint32_t refuse(orzo_frame_graph *graph, uint32_t status, const char *why) {
  graph->status |= status;
  std::fprintf(stderr, "Frame graph \"%s\" %s.\n", graph->name ? graph->name : "", why);
  return status;
}

void compile(orzo_frame_graph *graph) {
  // A graph that already carries an error is left alone. A mere mark of having nothing to run does
  // not count, as that is decided anew below.
  if (graph->status & ~uint32_t(ORZO_GRAPH_STATUS_NOTHING_TO_RUN)) return;
  cull_passes(graph);
  if (!form_groups(graph)) {
    // form_groups has already printed which pass was at fault, so only the status is set here.
    graph->status |= ORZO_GRAPH_STATUS_INVALID;
    return;
  }
  if (graph->pass_groups.empty() || !any_task(graph)) {
    graph->status |= ORZO_GRAPH_STATUS_NOTHING_TO_RUN;
    return;
  }
  // Queues come before versions because bind_versions compares queue types and picks the kind of
  // implicit reads by them. Levels in turn need the producers that it sets.
  assign_queues(graph);
  if (!bind_versions(graph)) {
    refuse(graph, ORZO_GRAPH_STATUS_INVALID, "writes a resource twice in a way that cannot be ordered; it is refused");
    return;
  }
  if (!build_levels(graph)) {
    refuse(graph, ORZO_GRAPH_STATUS_CYCLE, "has a dependency cycle; it is refused");
    return;
  }
  move_single_queue_levels(graph);
  if (!build_waves(graph)) {
    refuse(graph, ORZO_GRAPH_STATUS_INVALID, "has a level without a queue; it is refused");
    return;
  }
  add_sync_pass(graph);
  order_execution(graph);
  transient_lifetimes(graph);
  aliasing_hazards(graph);
  transient_records(graph);
  orzo__plan_synchronisation(graph);
  if (graph->flags & ORZO_GRAPH_IMPORTS_SWAPCHAIN) graph->flags |= ORZO_GRAPH_PRESENTS;
  // Set last, so a graph that was refused or has nothing to run never carries this flag.
  graph->flags |= ORZO_GRAPH_COMPILED;
}

}  // namespace

// Returns the graph even when the compile stopped early, so callers must look at its status or
// flags. Null means only that no graph is being built.
orzo_frame_graph *orzo__compile_frame_graph() {
  orzo_frame_graph *graph = orzo__building_graph();
  if (!graph) return nullptr;
  orzo_graph_arena_scope scope(graph->arena);
  if (graph->context) orzo_BeginCPUMarker(graph->context, "Compile %s", graph->name ? graph->name : "frame graph");
  compile(graph);
  if (graph->context) orzo_EndCPUMarker(graph->context);
  return graph;
}
