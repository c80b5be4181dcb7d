// Remote mode: proxies for ranges of memory the allocator never touches, with
// the callbacks keeping each proxy's remote offset and size in step with the
// physical layout of the proxy heap.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "memory/tlsf_internal.h"
#include "orzo/memory/tlsf_pool.h"
#include "orzo.h"

namespace {

// The extension of a buffer allocator's proxy: the buffer record.
struct range_record {
  uint64_t size;  // remote size
  uint64_t offset;  // remote offset
  void *pool;
  uint32_t usage;
  uint32_t spare;
};
static_assert(sizeof(range_record) == 32);

range_record *record_of(const orzo_tlsf_block *block) {
  return (range_record *)orzo_tlsf_extension_of(orzo_tlsf_user_of(block));
}

struct remote_state {
  uint64_t pending_pool_size = 0;  // the pool add_pool is told about
  void *pending_pool = nullptr;
  int splits = 0, merges = 0, moves = 0;
  orzo_tlsf_block *moved_from = nullptr, *moved_to = nullptr;
};

void on_merge_next(void *user, orzo_tlsf_block *block, orzo_tlsf_block *next) {
  ((remote_state *)user)->merges++;
  EXPECT_EQ(record_of(block)->offset + record_of(block)->size, record_of(next)->offset);
  record_of(block)->size += record_of(next)->size;
}
void on_merge_previous(void *user, orzo_tlsf_block *previous, orzo_tlsf_block *block) {
  ((remote_state *)user)->merges++;
  EXPECT_EQ(record_of(previous)->offset + record_of(previous)->size, record_of(block)->offset);
  record_of(previous)->size += record_of(block)->size;
}
void on_split(void *user, orzo_tlsf_block *block, orzo_tlsf_block *tail, uint64_t remote_size) {
  ((remote_state *)user)->splits++;
  range_record *head = record_of(block), *rest = record_of(tail);
  EXPECT_LT(remote_size, head->size);
  rest->size = head->size - remote_size;
  rest->offset = head->offset + remote_size;
  rest->pool = head->pool;
  rest->usage = 0;
  head->size = remote_size;
}
void on_add_pool(void *user, void *extension) {
  remote_state *state = (remote_state *)user;
  range_record *first = (range_record *)extension;
  first->size = state->pending_pool_size;
  first->offset = 0;
  first->pool = state->pending_pool;
}
void on_move(void *user, orzo_tlsf_block *old_block, orzo_tlsf_block *new_block) {
  remote_state *state = (remote_state *)user;
  state->moves++;
  state->moved_from = old_block;
  state->moved_to = new_block;
  record_of(new_block)->usage = record_of(old_block)->usage;
}

constexpr uint64_t kUnit = 256;

// A remote allocator whose pools are local regions sized by the pool rule:
// (P / unit) x 2 x (extension + 24) + 24 bytes for P remote bytes (unit: the
// allocator's minimum allocation, kUnit unless a test sets another).
class RemoteTlsf : public ::testing::Test {
 protected:
  void SetUp() override {
    allocator = orzo_tlsf_initialise(state_.get());
    allocator->user_data = &state;
    allocator->block_size = orzo_tlsf_remote_block_size;
    allocator->merge_next = on_merge_next;
    allocator->merge_previous = on_merge_previous;
    allocator->split = on_split;
    allocator->add_pool = on_add_pool;
    allocator->move = on_move;
    allocator->extension_size = 32;
    allocator->minimum_allocation = kUnit;
  }
  void TearDown() override {
    for (heap_region *region : regions_) delete region;
    regions_.clear();
  }

  void *add_remote_pool(uint64_t remote_bytes, void *tag) {
    size_t local = size_t(remote_bytes / allocator->minimum_allocation * 2 * (32 + 24) + 24);
    regions_.push_back(new heap_region(local));
    state.pending_pool_size = remote_bytes;
    state.pending_pool = tag;
    void *memory = regions_.back()->get();
    EXPECT_EQ(orzo_tlsf_add_pool(allocator, memory, local), memory);
    return memory;
  }

  // Every proxy of a pool in physical order, checking that their remote
  // ranges tile [0, pool size) without gaps or overlaps.
  std::vector<tlsf_block_view> check_tiling(void *memory, uint64_t remote_bytes) {
    std::vector<tlsf_block_view> blocks = walk_pool(memory);
    uint64_t offset = 0;
    for (const tlsf_block_view &b : blocks) {
      EXPECT_EQ(record_of(b.block)->offset, offset);
      EXPECT_GT(record_of(b.block)->size, 0u);
      offset += record_of(b.block)->size;
    }
    EXPECT_EQ(offset, remote_bytes);
    return blocks;
  }

  orzo_tlsf_allocator *allocator = nullptr;
  remote_state state;

 private:
  heap_region state_{sizeof(orzo_tlsf_allocator)};
  std::vector<heap_region *> regions_;
};

TEST_F(RemoteTlsf, PoolStartsAsOneRangeAndProxiesSplitIt) {
  int tag;
  void *memory = add_remote_pool(1 << 20, &tag);
  std::vector<tlsf_block_view> blocks = check_tiling(memory, 1 << 20);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(record_of(blocks[0].block)->pool, &tag);
  EXPECT_EQ(orzo_tlsf_remote_block_size(blocks[0].block), 1u << 20);

  // The result is the extension; the proxy asks for (r / unit) x 56 local bytes
  // and keeps that plus the extension.
  range_record *a = (range_record *)orzo_tlsf_allocate_remote(allocator, 4096);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 4096u);
  EXPECT_EQ(a->offset, 0u);
  EXPECT_EQ(a->pool, &tag);
  orzo_tlsf_block *block = orzo_tlsf_block_of(orzo_tlsf_proxy_of(a));
  EXPECT_EQ(orzo_tlsf_local_size(block), 32u + 4096 / kUnit * 56);
  EXPECT_EQ(state.splits, 1);

  // Requests below the unit are raised to it.
  range_record *b = (range_record *)orzo_tlsf_allocate_remote(allocator, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, kUnit);
  EXPECT_EQ(b->offset, 4096u);
  check_tiling(memory, 1 << 20);
  EXPECT_TRUE(orzo__tlsf_check(allocator));

  // Free both: the callbacks join the remote ranges back into one.
  EXPECT_EQ(orzo_tlsf_free(allocator, orzo_tlsf_proxy_of(a)), 1);
  EXPECT_EQ(orzo_tlsf_free(allocator, orzo_tlsf_proxy_of(b)), 1);
  blocks = check_tiling(memory, 1 << 20);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].free);
}

// Classes follow remote sizes: a small local proxy with a large remote range
// serves a large remote request.
TEST_F(RemoteTlsf, FitsAreDecidedByRemoteSize) {
  add_remote_pool(64 * kUnit, nullptr);
  range_record *a = (range_record *)orzo_tlsf_allocate_remote(allocator, 16 * kUnit);
  range_record *b = (range_record *)orzo_tlsf_allocate_remote(allocator, 8 * kUnit);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(orzo_tlsf_allocate_remote(allocator, 48 * kUnit), nullptr);  // 40 units left
  range_record *c = (range_record *)orzo_tlsf_allocate_remote(allocator, 40 * kUnit);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->offset, 24 * kUnit);
  EXPECT_EQ(orzo_tlsf_allocate_remote(allocator, kUnit), nullptr);  // remote space exhausted
  orzo_tlsf_free(allocator, orzo_tlsf_proxy_of(a));
  range_record *d = (range_record *)orzo_tlsf_allocate_remote(allocator, 16 * kUnit);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->offset, 0u);
}

// A proxy that takes a free range whole, or grows over all of its free
// follower's range, is not cut into a tail standing for no remote bytes.
TEST_F(RemoteTlsf, ExactRemoteFitLeavesNoEmptyTail) {
  void *memory = add_remote_pool(32 * kUnit, nullptr);
  range_record *a = (range_record *)orzo_tlsf_allocate_remote(allocator, 32 * kUnit);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 32 * kUnit);
  EXPECT_EQ(walk_pool(memory).size(), 1u);
  orzo_tlsf_free(allocator, orzo_tlsf_proxy_of(a));

  a = (range_record *)orzo_tlsf_allocate_remote(allocator, 8 * kUnit);
  ASSERT_EQ(walk_pool(memory).size(), 2u);
  int splits = state.splits;
  // 8 + 24 units: the follower's whole range; the local heap has room to split.
  void *p = orzo_tlsf_reallocate_remote(allocator, orzo_tlsf_proxy_of(a), 32 * 56, 32 * kUnit);
  EXPECT_EQ(p, orzo_tlsf_proxy_of(a));
  EXPECT_EQ(a->size, 32 * kUnit);
  EXPECT_EQ(state.splits, splits);
  EXPECT_EQ(check_tiling(memory, 32 * kUnit).size(), 1u);
  // Shrinking to the same remote size keeps the proxy whole as well.
  EXPECT_EQ(orzo_tlsf_reallocate_remote(allocator, p, 56, 32 * kUnit), p);
  EXPECT_EQ(walk_pool(memory).size(), 1u);
  EXPECT_TRUE(orzo__tlsf_check(allocator));
}

TEST_F(RemoteTlsf, ReallocateGrowsInPlaceShrinksAndMoves) {
  void *memory = add_remote_pool(64 * kUnit, nullptr);
  range_record *a = (range_record *)orzo_tlsf_allocate_remote(allocator, 4 * kUnit);
  void *pa = orzo_tlsf_proxy_of(a);
  a->usage = 7;

  // Grow into the free follower: same proxy, larger range.
  void *grown = orzo_tlsf_reallocate_remote(allocator, pa, 8 * 56, 8 * kUnit);
  EXPECT_EQ(grown, pa);
  EXPECT_EQ(a->size, 8 * kUnit);
  check_tiling(memory, 64 * kUnit);

  // Shrink: same proxy, the rest of the range goes back.
  EXPECT_EQ(orzo_tlsf_reallocate_remote(allocator, pa, 2 * 56, 2 * kUnit), pa);
  EXPECT_EQ(a->size, 2 * kUnit);
  std::vector<tlsf_block_view> blocks = check_tiling(memory, 64 * kUnit);
  EXPECT_TRUE(orzo__tlsf_check(allocator));

  // With a used follower the proxy moves; the move callback is told and the
  // allocator copies nothing itself.
  range_record *b = (range_record *)orzo_tlsf_allocate_remote(allocator, 2 * kUnit);
  ASSERT_EQ(b->offset, 2 * kUnit);
  void *moved = orzo_tlsf_reallocate_remote(allocator, pa, 16 * 56, 16 * kUnit);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, pa);
  EXPECT_EQ(state.moves, 1);
  EXPECT_EQ(state.moved_from, orzo_tlsf_block_of(pa));
  EXPECT_EQ(state.moved_to, orzo_tlsf_block_of(moved));
  range_record *m = (range_record *)orzo_tlsf_extension_of(moved);
  EXPECT_EQ(m->size, 16 * kUnit);
  EXPECT_EQ(m->usage, 7u);
  check_tiling(memory, 64 * kUnit);

  // Too large: null, the proxy stays.
  EXPECT_EQ(orzo_tlsf_reallocate_remote(allocator, moved, 128 * 56, 128 * kUnit), nullptr);
  EXPECT_EQ(m->size, 16 * kUnit);

  // Null allocates (user pointer back); remote size 0 frees.
  void *fresh = orzo_tlsf_reallocate_remote(allocator, nullptr, 56, kUnit);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(orzo_tlsf_reallocate_remote(allocator, fresh, 56, 0), nullptr);
  orzo_tlsf_free(allocator, moved);
  orzo_tlsf_free(allocator, orzo_tlsf_proxy_of(b));
  blocks = check_tiling(memory, 64 * kUnit);
  EXPECT_EQ(blocks.size(), 1u);
}

// Local requests are measured in local bytes: a remote unit far larger than a
// proxy must not inflate them. With 64 KiB and 1 KiB units (the host buffer
// pools) a moved proxy takes only the range it asks for, and a proxy grows in
// place into a free follower that is just large enough.
TEST_F(RemoteTlsf, LargeUnitsMoveAndGrowByTheRemoteSizeAskedFor) {
  struct row {
    uint64_t unit;
    uint64_t pool_units;
  };
  for (const row r : {row{64 * 1024, 512}, row{1024, 4096}}) {
    SCOPED_TRACE(r.unit);
    SetUp();
    allocator->minimum_allocation = r.unit;
    void *memory = add_remote_pool(r.pool_units * r.unit, nullptr);

    // In place: a 1-unit range before a free 3-unit range (and a used
    // one after it) grows to 3 units without moving.
    range_record *c = (range_record *)orzo_tlsf_allocate_remote(allocator, r.unit);
    range_record *f = (range_record *)orzo_tlsf_allocate_remote(allocator, 3 * r.unit);
    range_record *blocker1 = (range_record *)orzo_tlsf_allocate_remote(allocator, r.unit);
    ASSERT_NE(blocker1, nullptr);
    ASSERT_EQ(blocker1->offset, 4 * r.unit);
    orzo_tlsf_free(allocator, orzo_tlsf_proxy_of(f));
    void *pc = orzo_tlsf_proxy_of(c);
    EXPECT_EQ(orzo_tlsf_reallocate_remote(allocator, pc, 3 * 56, 3 * r.unit), pc);
    EXPECT_EQ(c->size, 3 * r.unit);
    EXPECT_EQ(c->offset, 0u);
    check_tiling(memory, r.pool_units * r.unit);

    // Moved: a 2-unit range with a used follower grows to 4 units and
    // takes 4 units of the free rest, not all of it.
    range_record *a = (range_record *)orzo_tlsf_allocate_remote(allocator, 2 * r.unit);
    range_record *blocker2 = (range_record *)orzo_tlsf_allocate_remote(allocator, 2 * r.unit);
    ASSERT_EQ(a->offset, 5 * r.unit);
    ASSERT_EQ(blocker2->offset, 7 * r.unit);
    void *moved = orzo_tlsf_reallocate_remote(allocator, orzo_tlsf_proxy_of(a), 4 * 56, 4 * r.unit);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, orzo_tlsf_proxy_of(a));
    range_record *m = (range_record *)orzo_tlsf_extension_of(moved);
    EXPECT_EQ(m->size, 4 * r.unit);
    EXPECT_EQ(m->offset, 9 * r.unit);
    check_tiling(memory, r.pool_units * r.unit);
    range_record *rest = (range_record *)orzo_tlsf_allocate_remote(allocator, (r.pool_units - 13) * r.unit);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->offset, 13 * r.unit);
    EXPECT_TRUE(orzo__tlsf_check(allocator));

    for (void *p : {pc, orzo_tlsf_proxy_of(blocker1), orzo_tlsf_proxy_of(blocker2), moved, orzo_tlsf_proxy_of(rest)})
      orzo_tlsf_free(allocator, p);
    EXPECT_EQ(check_tiling(memory, r.pool_units * r.unit).size(), 1u);
    TearDown();
  }
}

// Growing the last proxy of a pool looks at the sentinel, which has no
// extension: it must not be read (AddressSanitizer sees the region's end).
TEST_F(RemoteTlsf, GrowingTheLastProxyDoesNotReadPastThePool) {
  add_remote_pool(8 * kUnit, nullptr);
  range_record *a = (range_record *)orzo_tlsf_allocate_remote(allocator, 8 * kUnit);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(orzo_tlsf_reallocate_remote(allocator, orzo_tlsf_proxy_of(a), 16 * 56, 16 * kUnit), nullptr);
  EXPECT_EQ(a->size, 8 * kUnit);
}

TEST_F(RemoteTlsf, RandomProxiesTileTwoPools) {
  int tags[2];
  void *pools[2] = {add_remote_pool(256 * kUnit, &tags[0]), add_remote_pool(128 * kUnit, &tags[1])};
  std::mt19937 random(77);
  std::vector<void *> live;
  for (int step = 0; step < 3000; ++step) {
    uint32_t op = random() % 10;
    if (op < 4 || live.empty()) {
      if (void *e = orzo_tlsf_allocate_remote(allocator, (1 + random() % 24) * kUnit))
        live.push_back(orzo_tlsf_proxy_of(e));
    } else if (op < 6) {
      size_t i = random() % live.size();
      uint64_t units = 1 + random() % 24;
      if (void *p = orzo_tlsf_reallocate_remote(allocator, live[i], size_t(units * 56), units * kUnit)) {
        // At least what was asked: a proxy taken whole from the head of
        // its exact class may stand for a little more.
        EXPECT_GE(((range_record *)orzo_tlsf_extension_of(p))->size, units * kUnit);
        live[i] = p;
      }
    } else {
      size_t i = random() % live.size();
      ASSERT_EQ(orzo_tlsf_free(allocator, live[i]), 1);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 200 == 0) {
      ASSERT_TRUE(orzo__tlsf_check(allocator)) << step;
      check_tiling(pools[0], 256 * kUnit);
      check_tiling(pools[1], 128 * kUnit);
    }
  }
  for (void *p : live) orzo_tlsf_free(allocator, p);
  for (int i = 0; i < 2; ++i) {
    std::vector<tlsf_block_view> left = check_tiling(pools[i], i == 0 ? 256 * kUnit : 128 * kUnit);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(record_of(left[0].block)->pool, &tags[i]);
  }
  EXPECT_TRUE(orzo__tlsf_check(allocator));
}

}  // namespace
