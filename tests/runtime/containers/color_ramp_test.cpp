/*
 * Checks how color ramp rows are handed out from pages of 256 rows, how a returned handle leads
 * back to its texels, and what is left after a refused allocation, a reset or a free. The tests
 * share one fixture store that starts zero filled and is freed before the base fixture's TearDown
 * runs. Where the writer matters, a test passes RecordingWriter, which marks the row it is given
 * and logs the call in a file-level list that SetUp clears.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "containers/containers_internal.h"
#include "emberloom.h"
#include "runtime/containers/allocation_hook.h"
#include "runtime/containers/container_memory.h"

namespace {

struct WriterCall {
  emb_graph_set *set;
  emb_color_ramp *page;
  uint32_t row;
};
// The writer is a plain function and can capture nothing, so its calls land in this global. It
// outlives each test, hence the clear in SetUp.
std::vector<WriterCall> g_calls;

// Writes the row number into the first texel of the row.
void RecordingWriter(emb_graph_set *set, emb_color_ramp *page, uint32_t row) {
  g_calls.push_back({set, page, row});
  // The row offset is in bytes, so it is added before the cast to 16-bit components: with a pitch
  // of 2048, row 3 starts at byte 6144.
  uint16_t *texel = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(page->data) + row * page->row_pitch);
  // The added one tells row 0 from zeroed memory; row 0 holds 1 and row 255 holds 256.
  texel[0] = uint16_t(row + 1);
}

class ColorRamps : public ContainerMemoryTest {
 protected:
  void SetUp() override {
    ContainerMemoryTest::SetUp();
    g_calls.clear();
  }
  void TearDown() override {
    // Must come before the base TearDown, while the runtime context still exists. One test has
    // already freed the store by then, so a second free has to be harmless.
    emb__free_color_ramps(&store_);
    ContainerMemoryTest::TearDown();
  }
  emb_color_ramp_store store_ = {};
};

TEST_F(ColorRamps, FirstRampOpensAPage) {
  // RecordingWriter only stores this pointer and never reads through it, so an arbitrary non-null
  // address is enough.
  emb_graph_set *set = reinterpret_cast<emb_graph_set *>(0x1000);
  EXPECT_EQ(emb__allocate_color_ramp(&store_, set, RecordingWriter), 0u);
  ASSERT_EQ(store_.pages.size, 1u);
  const emb_color_ramp &page = store_.pages[0];
  EXPECT_EQ(page.width, 256u);
  EXPECT_EQ(page.height, 256u);
  EXPECT_EQ(page.bytes_per_texel, 8u);
  EXPECT_EQ(page.layers, 1u);
  // 256 texels of 8 bytes make a row of 2048 bytes, and 256 such rows make the 524288 bytes below.
  EXPECT_EQ(page.row_pitch, 2048u);
  EXPECT_EQ(page.size, 524288u);
  ASSERT_NE(page.data, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(page.data) % 16, 0u);
  EXPECT_EQ(store_.ramp_count, 1u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].set, set);
  EXPECT_EQ(g_calls[0].page, &store_.pages[0]);
  EXPECT_EQ(g_calls[0].row, 0u);
  EXPECT_EQ(sizeof(emb_color_ramp), 40u);
}

TEST_F(ColorRamps, HandlesNamePageAndRow) {
  std::vector<uint32_t> handles;
  for (int i = 0; i < 600; ++i) handles.push_back(emb__allocate_color_ramp(&store_, nullptr, RecordingWriter));
  EXPECT_EQ(handles[1], 1u);
  EXPECT_EQ(handles[255], 255u);
  EXPECT_EQ(handles[256], 0x10000u);  // row 256 starts the second page
  EXPECT_EQ(handles[257], 0x10001u);
  // Ramp 599 lies in page 2 (599 / 256) at row 87, which gives the handle 0x20057: page in the
  // upper half, row in the low bits.
  EXPECT_EQ(handles[599], 0x20000u | (599 - 512));
  EXPECT_EQ(store_.pages.size, 3u);
  EXPECT_EQ(store_.ramp_count, 600u);
  // Every row was written in its own page, and rows never overlap.
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(g_calls[i].row, uint32_t(i & 0xFF));
    uint16_t *texel = static_cast<uint16_t *>(emb__color_ramp_row(&store_, handles[i]));
    ASSERT_NE(texel, nullptr);
    EXPECT_EQ(texel[0], uint16_t((i & 0xFF) + 1));
    // An owned-ramp word (bit 31) names the same row.
    EXPECT_EQ(emb__color_ramp_row(&store_, handles[i] | 0x80000000u), texel);
  }
  // Page 2 exists, but its rows are used only up to 87, so the lookup has to check the ramp count
  // as well as the page count.
  EXPECT_EQ(emb__color_ramp_row(&store_, 0x20000u | 88), nullptr);  // not handed out yet
  EXPECT_EQ(emb__color_ramp_row(&store_, 0x30000u), nullptr);
  // Bit 8 belongs neither to the row (bits 0 to 7) nor to the page (from bit 16), so this handle
  // must not spill over into row 0 of the next page.
  EXPECT_EQ(emb__color_ramp_row(&store_, 0x100u), nullptr);  // row beyond 255
}

TEST_F(ColorRamps, WithoutWriterTheRowIsLeftZeroedForTheCaller) {
  uint32_t first = emb__allocate_color_ramp(&store_, nullptr, nullptr);
  uint32_t second = emb__allocate_color_ramp(&store_, nullptr, nullptr);
  uint8_t *row = static_cast<uint8_t *>(emb__color_ramp_row(&store_, second));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row, static_cast<uint8_t *>(emb__color_ramp_row(&store_, first)) + 2048);
  std::vector<uint8_t> zeros(EMB_COLOR_RAMP_PAGE_BYTES, 0);
  EXPECT_EQ(std::memcmp(store_.pages[0].data, zeros.data(), zeros.size()), 0);
}

TEST_F(ColorRamps, FailureHandsOutNothing) {
  // Fills the first page exactly, so that the next ramp is the one that needs memory for a new
  // page.
  for (int i = 0; i < 256; ++i) emb__allocate_color_ramp(&store_, nullptr, nullptr);
  {
    AllocationHook hook;
    hook.FailAll();
    EXPECT_EQ(emb__allocate_color_ramp(&store_, nullptr, RecordingWriter), EMB_COLOR_RAMP_NONE);
    EXPECT_EQ(store_.ramp_count, 256u);
    EXPECT_EQ(store_.pages.size, 1u);
    EXPECT_TRUE(g_calls.empty());
  }
  {
    // The page texels come, the page record does not fit (the page list is
    // full at 8): the texels are released again.
    for (int i = 0; i < 7 * 256; ++i) emb__allocate_color_ramp(&store_, nullptr, nullptr);
    ASSERT_EQ(store_.pages.size, store_.pages.capacity);
    AllocationHook hook;
    // Lets the texel request through and refuses the one that would grow the page list.
    hook.AllowNext(1);
    EXPECT_EQ(emb__allocate_color_ramp(&store_, nullptr, nullptr), EMB_COLOR_RAMP_NONE);
    EXPECT_EQ(store_.ramp_count, 8u * 256);
    EXPECT_EQ(store_.pages.size, 8u);
  }
  // Ramp 2048 opens page 8, and 8 << 16 is 0x80000. The refused attempts used up no row.
  EXPECT_EQ(emb__allocate_color_ramp(&store_, nullptr, nullptr), 0x80000u);
}

TEST_F(ColorRamps, PageLimitIsRefusedNotWrapped) {
  // 32768 pages hold every row the 15-bit page field can name.
  store_.ramp_count = EMB_COLOR_RAMP_MAX_PAGES << 8;
  // One page more would give the handle 32768 << 16 = 0x80000000, which is the owned-ramp bit, so
  // the request has to fail before the page number reaches it.
  EXPECT_EQ(emb__allocate_color_ramp(&store_, nullptr, RecordingWriter), EMB_COLOR_RAMP_NONE);
  EXPECT_TRUE(g_calls.empty());
  // No pages back the count set above, so it returns to match the empty page list before TearDown
  // frees the store.
  store_.ramp_count = 0;
}

TEST_F(ColorRamps, ResetStartsOverAndKeepsRecordStorage) {
  for (int i = 0; i < 300; ++i) emb__allocate_color_ramp(&store_, nullptr, nullptr);
  // Remembered to show that a reset empties the page list without giving up its array; only the
  // free further down sets the pointer to null.
  emb_color_ramp *records = store_.pages.data;
  emb__reset_color_ramps(&store_);
  EXPECT_EQ(store_.ramp_count, 0u);
  EXPECT_EQ(store_.pages.size, 0u);
  EXPECT_EQ(store_.pages.data, records);
  EXPECT_EQ(emb__allocate_color_ramp(&store_, nullptr, nullptr), 0u);
  EXPECT_EQ(store_.pages.size, 1u);
  emb__free_color_ramps(&store_);
  EXPECT_EQ(store_.pages.data, nullptr);
  EXPECT_EQ(store_.ramp_count, 0u);
}

}  // namespace
