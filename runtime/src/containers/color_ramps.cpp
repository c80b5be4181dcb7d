// Colour-ramp pages: rows handed out in order, a new 256-row page whenever
// the previous one is full. Ramps are never released one by one.
#include "containers/containers_internal.h"

// Hands out ramp rows from 256-row pages and turns the returned handles back into texel pointers.
// ramp_count alone decides where the next row lies: with 300 rows handed out it is page 1, row 44,
// handle 0x1002C. The count rises only once the page exists, so a failed allocation leaves the
// store as it was. After a reset an old handle gives null until its row is handed out again.
uint32_t emb__allocate_color_ramp(emb_color_ramp_store *store, emb_graph_set *set, emb__color_ramp_writer writer) {
  uint32_t page = store->ramp_count >> 8;
  uint32_t row = store->ramp_count & 0xFF;
  if (page >= EMB_COLOR_RAMP_MAX_PAGES || page > store->pages.size) return EMB_COLOR_RAMP_NONE;
  if (page == store->pages.size) {
    void *texels = emb__container_allocate(EMB_COLOR_RAMP_PAGE_BYTES, 16);
    if (!texels) return EMB_COLOR_RAMP_NONE;
    std::memset(texels, 0, EMB_COLOR_RAMP_PAGE_BYTES);
    emb_color_ramp record = {EMB_COLOR_RAMP_WIDTH,
                             EMB_COLOR_RAMP_HEIGHT,
                             EMB_COLOR_RAMP_TEXEL_BYTES,
                             1,
                             EMB_COLOR_RAMP_ROW_PITCH,
                             EMB_COLOR_RAMP_PAGE_BYTES,
                             texels};
    if (!store->pages.push_back(record)) {
      // The store has no record of these texels yet, so nothing else could free them.
      emb__container_free(texels);
      return EMB_COLOR_RAMP_NONE;
    }
  }
  if (writer) writer(set, &store->pages[page], row);
  ++store->ramp_count;
  return ((page & 0x7FFF) << 16) | row;
}

void *emb__color_ramp_row(const emb_color_ramp_store *store, uint32_t handle) {
  uint32_t page = (handle >> 16) & 0x7FFF;
  uint32_t row = handle & 0xFFFF;
  if (row >= EMB_COLOR_RAMP_HEIGHT || page >= store->pages.size) return nullptr;
  // Refuses rows of an existing page that are not handed out yet: with a count of 300, page 1 row
  // 44 gives null.
  if ((uint64_t(page) << 8 | row) >= store->ramp_count) return nullptr;
  const emb_color_ramp &record = store->pages[page];
  if (!record.data) return nullptr;
  return static_cast<uint8_t *>(record.data) + row * record.row_pitch;
}

void emb__reset_color_ramps(emb_color_ramp_store *store) {
  for (emb_color_ramp &page : store->pages) emb__container_free(page.data);
  store->pages.clear();
  store->ramp_count = 0;
}

void emb__free_color_ramps(emb_color_ramp_store *store) {
  emb__reset_color_ramps(store);
  store->pages.free();
}
