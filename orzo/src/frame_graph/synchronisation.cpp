// Orzo frame graph synchronisation: the barriers around every group that
// uses a resource (memory dependencies, layout transitions, queue-family
// hand-overs), the stages at which batches wait for other queues, the
// swapchain's acquire and present semaphores, and the submission hash.
#include <cstdio>
#include <vector>

#include "frame_graph/frame_graph_internal.h"
#include "orzo/log.h"
#include "vulkan/vulkan_internal.h"

namespace {

// Same value as VK_QUEUE_FAMILY_IGNORED: a barrier with it on both sides hands nothing over. As a
// node's initial_queue_family it selects the first-use path without a hand-over.
constexpr uint32_t FAMILY_IGNORED = 0xFFFFFFFFu;

// One use of a resource by one group: the uses of a group are folded into
// one, since nothing can be placed between them.
struct group_use {
  // Index into the graph's pass_groups.
  uint32_t group;
  uint32_t family;
  uint32_t stage;
  uint32_t access;
  uint32_t layout;
  // Set if any folded entry has a write access bit or is marked as a write.
  bool writes;
  orzo_usage_history_entry *entry;  // the last entry of the group
};

// Only neighbouring entries are folded, so the history has to be in execution order: groups 2, 2,
// 5 give two uses, with the stages and accesses of both entries of group 2 joined. The entry
// pointers lead into node->usage_history, which must not grow while the result is in use.
std::vector<group_use> fold_history(orzo_resource_node *node) {
  std::vector<group_use> uses;
  for (orzo_usage_history_entry &entry : node->usage_history) {
    bool writes = (entry.usage.access & ORZO_WRITE_ACCESSES) != 0 || entry.usage.is_write;
    if (!uses.empty() && uses.back().group == entry.group) {
      group_use &use = uses.back();
      use.stage |= entry.usage.stage;
      use.access |= entry.usage.access;
      use.writes |= writes;
      // A read that names no layout keeps the one gathered so far, while a write replaces it even
      // with 0. The use thus ends up with the layout of the last entry that had a say.
      if (entry.usage.is_write || entry.usage.layout) use.layout = entry.usage.layout;
      use.entry = &entry;
      continue;
    }
    uses.push_back(
        {entry.group, entry.queue_family, entry.usage.stage, entry.usage.access, entry.usage.layout, writes, &entry});
  }
  return uses;
}

// Slots 13 and 14: a planned barrier joins a group's barriers before or
// after it.
void orzo__vk_add_buffer_barrier(orzo_group_barriers *barriers, int before, const orzo_planned_barrier *barrier) {
  (before ? barriers->buffers_before : barriers->buffers_after).push_back(*barrier);
}
// The list stores a copy, so callers may pass a barrier from their own stack, as add_barrier's
// callers do.
void orzo__vk_add_image_barrier(orzo_group_barriers *barriers, int before, const orzo_planned_barrier *barrier) {
  (before ? barriers->images_before : barriers->images_after).push_back(*barrier);
}

// Through the graph's device when it has one; a plan made without a device
// (the compiler's own tests) adds it the same way.
void add_barrier(orzo_frame_graph *graph, uint32_t slot, orzo_vk_add_barrier_fn own, uint32_t group, bool before,
                 const orzo_planned_barrier &barrier) {
  orzo_vk_add_barrier_fn add = orzo__device_op<orzo_vk_add_barrier_fn>(graph->environment.device, slot);
  (add ? add : own)(&graph->pass_groups[group].barriers, before ? 1 : 0, &barrier);
}

// The two tests do not exclude each other: a folded use may both read and write.
bool reads(uint32_t access) { return (access & ORZO_READ_ACCESSES) != 0; }
bool writes(uint32_t access) { return (access & ORZO_WRITE_ACCESSES) != 0; }

// Stages come in as graph stage bits and are converted here, while accesses and layouts are stored
// as given. The barrier spans the node's mip levels and layers, and an aspect of 0 is stored as 1.
void add_image(orzo_frame_graph *graph, orzo_resource_node *node, uint32_t group, bool before, uint32_t src_access,
               uint32_t dst_access, uint32_t old_layout, uint32_t new_layout, uint32_t src_family, uint32_t dst_family,
               uint32_t src_stage, uint32_t dst_stage) {
  orzo_planned_barrier barrier{node,
                               src_access,
                               dst_access,
                               old_layout,
                               new_layout,
                               src_family,
                               dst_family,
                               orzo__stage_to_vk2(src_stage),
                               orzo__stage_to_vk2(dst_stage),
                               node->image.aspect ? node->image.aspect : 1,
                               node->image.mip_levels,
                               node->image.layers,
                               0};
  add_barrier(graph, ORZO_SLOT_ADD_IMAGE_BARRIER, &orzo__vk_add_image_barrier, group, before, barrier);
}

// The buffer counterpart of add_image: layouts, aspect, mip levels and layers stay 0, leaving
// accesses, stages and queue families.
void add_buffer(orzo_frame_graph *graph, orzo_resource_node *node, uint32_t group, bool before, uint32_t src_access,
                uint32_t dst_access, uint32_t src_family, uint32_t dst_family, uint32_t src_stage, uint32_t dst_stage) {
  orzo_planned_barrier barrier{node,
                               src_access,
                               dst_access,
                               0,
                               0,
                               src_family,
                               dst_family,
                               orzo__stage_to_vk2(src_stage),
                               orzo__stage_to_vk2(dst_stage),
                               0,
                               0,
                               0,
                               0};
  add_barrier(graph, ORZO_SLOT_ADD_BUFFER_BARRIER, &orzo__vk_add_buffer_barrier, group, before, barrier);
}

// The barrier just planned before a transient's first use also waits, at
// execution, for earlier executions' uses of its arena memory.
void mark_carrying(orzo_frame_graph *graph, orzo_resource_node *node, uint32_t group, bool image) {
  if (!(node->node_flags & ORZO_NODE_TRANSIENT)) return;
  orzo_group_barriers &barriers = graph->pass_groups[group].barriers;
  orzo_graph_vector<orzo_planned_barrier> &list = image ? barriers.images_before : barriers.buffers_before;
  // The first use may have needed no barrier, and then the last one in the list belongs to another
  // resource. Comparing the node keeps the mark off it.
  if (!list.empty() && list.back().node == node) list.back().carries = 1;
}

orzo_queue_batch &batch_of(orzo_frame_graph *graph, uint32_t group) {
  // The order word holds the wave in bits 16 to 23 and the batch within the wave in bits 24 to 31:
  // 0x01020005 is batch 1 of wave 2.
  uint32_t order = graph->pass_groups[group].order;
  return graph->waves[(order >> 16) & 0xFF].batches[(order >> 24) & 0xFF];
}

}  // namespace

// Walks the folded uses in order. The first gets a barrier before it, from the state the node
// comes in with. After that each use plans the barrier towards its successor, so between uses on
// one queue family a single barrier stands after the earlier group. A change of family takes two:
// a release after the earlier group and an acquire before the later one.
void orzo__emit_image_barriers(orzo_frame_graph *graph, orzo_resource_node *node) {
  std::vector<group_use> uses = fold_history(node);
  for (size_t i = 0; i < uses.size(); i++) {
    group_use &use = uses[i];
    if (i == 0) {
      uint32_t earlier = node->aliasing_access | node->initial_access;
      if (node->initial_queue_family == FAMILY_IGNORED) {
        // Without a hand-over the first use needs a barrier only if the layout changes or if it
        // reads what was written earlier, by this resource or by one that shared its memory.
        if (node->current_layout != use.layout || (writes(earlier) && reads(use.access)))
          add_image(graph, node, use.group, true, earlier, use.access, node->current_layout, use.layout, FAMILY_IGNORED,
                    FAMILY_IGNORED, node->aliasing_stage | node->initial_stage | 0, use.stage);
      } else {
        // A resource already held by a queue family gets its barrier regardless of layout and
        // access, with both families named.
        add_image(graph, node, use.group, true, node->initial_access, use.access, node->current_layout, use.layout,
                  node->initial_queue_family, use.family, node->initial_stage, use.stage);
      }
      mark_carrying(graph, node, use.group, true);
    } else {
      const group_use &previous = uses[i - 1];
      // The acquiring half of a hand-over. It repeats the layouts and families of the release
      // planned in the previous round, as Vulkan requires the two halves to match. The source
      // access is 0, because making the writes available is the release's part.
      if (previous.family != use.family || previous.entry->released) {
        add_image(graph, node, use.group, true, 0, use.access, previous.layout, use.layout, previous.family, use.family,
                  0x1, use.stage);
        // The batch waits for the other queue at the same stage the barrier names as its source.
        // That chains the barrier behind the wait; with different stages the layout change could
        // start before the release is done.
        batch_of(graph, use.group).cross_queue_wait_stages |= 0x1;
      }
    }
    if (i + 1 < uses.size()) {
      const group_use &next = uses[i + 1];
      if (next.family == use.family) {
        // Besides a layout change, every hazard is ordered: read after
        // write, write after write and write after read.
        if (use.layout != next.layout || use.writes || next.writes)
          add_image(graph, node, use.group, false, use.access, next.access, use.layout, next.layout, use.family,
                    next.family, use.stage, next.stage);
        // The next round reads this flag as previous.entry->released, so a value left by an
        // earlier plan has to be cleared or an acquire without a release would be added.
        use.entry->released = 0;
      } else {
        // The releasing half, recorded on the family that gives the image up. The next round plans
        // its partner before the next group.
        add_image(graph, node, use.group, false, use.access, next.access, use.layout, next.layout, use.family,
                  next.family, use.stage, 0x2000);
        use.entry->released = 1;
      }
    }
    // Tested on the folded access, so one attachment use among several in the group is enough.
    if (use.access & ORZO_ATTACHMENT_ACCESSES) graph->pass_groups[use.group].renders = 1;
  }
}

namespace {

// Follows the same walk as the images, but with no layouts to change: only hazards, shared memory
// and hand-overs call for a barrier.
void buffer_barriers(orzo_frame_graph *graph, orzo_resource_node *node) {
  std::vector<group_use> uses = fold_history(node);
  bool compute_graph = (graph->flags & ORZO_GRAPH_COMPUTE) != 0;
  for (size_t i = 0; i < uses.size(); i++) {
    group_use &use = uses[i];
    if (i == 0) {
      uint32_t earlier = node->aliasing_access | node->initial_access;
      bool planned = true;
      if (node->initial_queue_family == FAMILY_IGNORED) {
        // Memory that another resource used before needs a barrier whatever the access is.
        // Otherwise only a read after an earlier write does: a first read after nothing but reads
        // plans none.
        planned = node->aliasing_stage || (writes(earlier) && reads(use.access));
        if (planned)
          add_buffer(graph, node, use.group, true, earlier, use.access, FAMILY_IGNORED, FAMILY_IGNORED,
                     node->aliasing_stage | node->initial_stage, use.stage);
      } else {
        add_buffer(graph, node, use.group, true, node->initial_access, use.access, node->initial_queue_family,
                   use.family, node->initial_stage, use.stage);
      }
      if (planned) {
        mark_carrying(graph, node, use.group, false);
      } else if (node->node_flags & ORZO_NODE_TRANSIENT) {
        // No barrier is needed within this execution, yet the transient's memory may still be in
        // use by an earlier one. The barrier is built through add_buffer like the others, with
        // source stage and access 0, and then moved to buffers_carried, so it does not count among
        // the barriers before the group.
        add_buffer(graph, node, use.group, true, 0, use.access, FAMILY_IGNORED, FAMILY_IGNORED, 0, use.stage);
        orzo_group_barriers &barriers = graph->pass_groups[use.group].barriers;
        // Takes the barrier that was just appended, so nothing may be added between the two steps,
        // and the copy has to come before pop_back.
        barriers.buffers_carried.push_back(barriers.buffers_before.back());
        barriers.buffers_carried.back().carries = 1;
        barriers.buffers_before.pop_back();
      }
    } else {
      const group_use &previous = uses[i - 1];
      if (previous.family != use.family || previous.entry->released) {
        // Unlike the image path, the acquire names the previous use's access and stage, and the
        // batch waits at that same stage: after a use at 0x800 the barrier starts from 0x800 and
        // the batch's wait stages gain 0x800.
        add_buffer(graph, node, use.group, true, previous.access, use.access, previous.family, use.family,
                   previous.stage, use.stage);
        batch_of(graph, use.group).cross_queue_wait_stages |= previous.stage;
      }
    }
    if (i + 1 < uses.size()) {
      const group_use &next = uses[i + 1];
      if (next.family == use.family) {
        // Any pair with a write is ordered; reads after reads need nothing.
        if (use.writes || next.writes)
          add_buffer(graph, node, use.group, false, use.access, next.access, use.family, next.family, use.stage,
                     next.stage);
        // Cleared for the same reason as with images: the next round decides by this flag whether
        // to plan an acquire.
        use.entry->released = 0;
      } else {
        add_buffer(graph, node, use.group, false, use.access, next.access, use.family, next.family, use.stage, 0x2000);
        use.entry->released = 1;
      }
    } else if (compute_graph && (node->node_flags & ORZO_NODE_TRANSIENT)) {
      // Reached for the last use only, since it is the alternative to having a successor. In a
      // graph without the compute flag nothing follows a buffer's last use.
      add_buffer(graph, node, use.group, false, use.access, 0x18000, use.family, FAMILY_IGNORED, use.stage, 0x10000);
    }
  }
}

// Shader stages of a render group: vertex and fragment, the stages orzo
// pipelines have.
constexpr uint32_t GRAPHICS_SHADER_STAGES = 0x8 | 0x80;
constexpr uint32_t COMPUTE_SHADER_STAGE = 0x800;
// Access bits have Vulkan's own values and go into the barrier as they are, whereas the stage
// constants pass through orzo__stage_to_vk2 first.
constexpr uint32_t SHADER_READ_ACCESS = 0x20;
constexpr uint32_t SHADER_WRITE_ACCESS = 0x40;

// Either of the bits 0x4 and 0x8 is enough. A group with mask 0x808 counts as rendering, and
// order_dispatches_after_draws then does not consider it as a dispatch.
bool renders(const orzo_pass_group &group) { return (group.requested.stage_mask & 0x0C) != 0; }

// A compute group that writes a buffer (a storage buffer output).
bool dispatch_writes_buffers(const orzo_pass_group &group) {
  if (!(group.requested.stage_mask & COMPUTE_SHADER_STAGE)) return false;
  // Only declared storage buffer outputs count; a dispatch that writes images alone gets no extra
  // wait.
  for (const orzo_resource_usage &output : group.outputs.records)
    if (output.kind == ORZO_USAGE_STORAGE_BUFFER_WRITE || output.kind == ORZO_USAGE_STORAGE_BUFFER_READ_WRITE)
      return true;
  return false;
}

// Declared uses are ordered resource by resource, but a shader reaches any
// buffer of the bindless array, declared or not: a draw may read the buffer
// a later dispatch writes. A dispatch that writes buffers after draws in its
// batch (since the last such wait) therefore waits for their shaders behind
// one memory barrier.
void order_dispatches_after_draws(orzo_frame_graph *graph) {
  // A 32-bit order shifted right by 16 is at most 0xFFFF, so this start value matches no batch and
  // the first group opens a new one.
  uint32_t batch_word = UINT32_MAX;
  bool drawn = false;  // a render group ran since the last wait, in this batch
  for (uint32_t g : graph->execution_list) {
    orzo_pass_group &group = graph->pass_groups[g];
    // Reset for every group, so that a group which needs no wait does not keep one from an earlier
    // plan.
    group.barriers.shaders_before = orzo_planned_barrier{};
    // Wave and batch number together, 0x0102 for batch 1 of wave 2. A new word forgets the draws
    // seen so far, because this wait only covers draws of the same batch.
    const uint32_t word = group.order >> 16;
    if (word != batch_word) {
      batch_word = word;
      drawn = false;
    }
    if (renders(group)) {
      drawn = true;
    } else if (drawn && dispatch_writes_buffers(group)) {
      orzo_planned_barrier &b = group.barriers.shaders_before;
      // The draws' reads need no access bit: a write after a read is ordered by the stages alone.
      // Only shader writes have to be made available to the dispatch.
      b.src_stage = orzo__stage_to_vk2(GRAPHICS_SHADER_STAGES);
      b.src_access = SHADER_WRITE_ACCESS;
      b.dst_stage = orzo__stage_to_vk2(COMPUTE_SHADER_STAGE);
      b.dst_access = SHADER_READ_ACCESS | SHADER_WRITE_ACCESS;
      b.src_family = b.dst_family = FAMILY_IGNORED;
      // One wait covers all draws before it. In the sequence draw, dispatch A, dispatch B, draw,
      // dispatch C, with all three writing buffers, A and C get the barrier and B does not.
      drawn = false;
    }
  }
}

// Lowest to highest bit: may queue q run a use at these stages?
uint32_t supported_wait_stage(const orzo_graph_queue &queue, uint32_t stage) {
  // The mask is kept whole or given up whole. On a queue with only the transfer capability 0x1000
  // comes back unchanged, but 0x1800 becomes 0x1, since 0x800 needs compute. The loop ends when
  // the bit is shifted out.
  for (uint32_t bit = 1; bit; bit <<= 1) {
    if (!(stage & bit)) continue;
    uint32_t needs = 0;
    if (bit == 0x2)
      needs = ORZO_QUEUE_GRAPHICS | ORZO_QUEUE_COMPUTE;
    else if (bit == 0x800)
      needs = ORZO_QUEUE_COMPUTE;
    else if (bit == 0x1000)
      needs = ORZO_QUEUE_GRAPHICS | ORZO_QUEUE_COMPUTE | ORZO_QUEUE_TRANSFER;
    else if ((bit >= 0x4 && bit <= 0x400) || bit == 0x8000 || bit == 0x20000)
      needs = ORZO_QUEUE_GRAPHICS;
    // One of the listed capabilities is enough, and a stage bit with no entry above passes on any
    // queue.
    if (needs && !(queue.capabilities & needs)) return 0x1;
  }
  return stage;
}

void swapchain_semaphores(orzo_frame_graph *graph) {
  orzo_resource_node *node = graph->swapchain_node;
  if (!node || graph->waves.empty()) return;
  // The first use is a position in the execution list, not a group index, so it goes through
  // execution_list first. UINT32_MAX means that no group uses the swapchain.
  if (node->first_use != UINT32_MAX) {
    uint32_t g = graph->execution_list[node->first_use];
    const orzo_pass_group &group = graph->pass_groups[g];
    // The batch number doubles as the index into the environment's queues, which is why q serves
    // both the capability check and the batch that waits.
    uint32_t q = (group.order >> 24) & 0xFF, w = (group.order >> 16) & 0xFF;
    uint64_t hash = orzo__name_hash(node->name);
    // Inputs are searched before outputs; if the name is in neither table, the wait falls back to
    // stage 0x1.
    const orzo_resource_usage *use = orzo__table_find(group.inputs, hash);
    if (!use) use = orzo__table_find(group.outputs, hash);
    uint32_t stage = supported_wait_stage(graph->environment.queues[q], use ? use->stage : 0x1);
    node->initial_stage = stage;
    graph->waves[w].batches[q].waits.push_back({1, stage});
  } else {
    // Nothing that was kept uses the imported swapchain. The first filled batch of wave 0 still
    // receives a wait, then the graph is marked invalid and the function returns before any signal
    // is added.
    for (orzo_queue_batch &batch : graph->waves[0].batches) {
      if (!batch.header) continue;
      uint32_t caps = graph->environment
                          .queues[batch.queue_type == ORZO_QUEUE_COMPUTE    ? 1
                                  : batch.queue_type == ORZO_QUEUE_TRANSFER ? 2
                                                                            : 0]
                          .capabilities;
      // Transfer is tested first, so a queue with both transfer and compute waits at 0x1000, one
      // with compute alone at 0x800 and one with neither at 0x1.
      uint32_t stage = (caps & ORZO_QUEUE_TRANSFER) ? 0x1000 : (caps & ORZO_QUEUE_COMPUTE) ? 0x800 : 0x1;
      batch.waits.push_back({1, stage});
      break;
    }
    graph->status |= ORZO_GRAPH_STATUS_INVALID;
    std::fprintf(stderr,
                 "Frame graph \"%s\" imports the swapchain but no pass that is kept writes it; it is refused.\n",
                 graph->name ? graph->name : "");
    return;
  }
  if (graph->present_wave < graph->waves.size()) {
    orzo_queue_batch &batch = graph->waves[graph->present_wave].batches[0];
    // The signal is added only if batch 0 of the present wave is filled and writes the swapchain.
    if (batch.header && batch.writes_swapchain) batch.signals.push_back({2, 0x2000});
  }
}

// Covers only the shape of the submission: the number of waves, each wave's queue mask and the
// family of each filled batch. One wave with mask 1 and a single batch on family 0 hashes the
// words 1, 1, 0. Barriers and wait stages do not enter, so plans that differ only in those get the
// same hash.
uint64_t submission_hash(const orzo_frame_graph *graph) {
  std::vector<uint32_t> words;
  words.push_back(uint32_t(graph->waves.size()));
  for (const orzo_wave_submission &wave : graph->waves) {
    words.push_back(wave.queue_mask);
    for (const orzo_queue_batch &batch : wave.batches)
      if (batch.header) words.push_back(batch.queue_family);
  }
  return orzo_Hash(words.data(), words.size() * sizeof(uint32_t), ORZO_HASH_SEED);
}

}  // namespace

// Barriers, waits and signals are appended, so the lists must be empty when planning starts, or a
// second run would double them. Later versions are skipped, as are resources without any recorded
// use.
void orzo__plan_synchronisation(orzo_frame_graph *graph) {
  for (orzo_resource_node &node : graph->resources) {
    if (node.version != 0 || node.usage_history.empty()) continue;
    if (node.kind & ORZO_RESOURCE_IMAGE_LIKE)
      orzo__emit_image_barriers(graph, &node);
    else
      buffer_barriers(graph, &node);
  }
  order_dispatches_after_draws(graph);
  swapchain_semaphores(graph);
  graph->submission_hash = submission_hash(graph);
}

// Puts the same two functions into the slots that add_barrier falls back to, so with these slots a
// graph with a device collects its barriers just as one without.
void orzo__vk_fill_barrier_slots(orzo_platform *platform) {
  orzo__set_slot(platform, ORZO_SLOT_ADD_BUFFER_BARRIER, &orzo__vk_add_buffer_barrier);
  orzo__set_slot(platform, ORZO_SLOT_ADD_IMAGE_BARRIER, &orzo__vk_add_image_barrier);
}
