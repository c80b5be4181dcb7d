// Temporary front end over the process heap, replaced by the pool allocator.
#include "emberloom.h"

#include <cstdio>
#include <cstdlib>

int emb__vsnprintf(char *buffer, size_t size, const char *format, va_list arguments) {
  return vsnprintf(buffer, size, format, arguments);
}
void emb_PrintMessage(const char *format, ...) {
  char text[1024];
  va_list a;
  va_start(a, format);
  vsnprintf(text, sizeof text, format, a);
  va_end(a);
  printf("%s\n", text);
}
int emb_Free(emb_allocator *, void *p) {
  if (!p) return 0;
  free(p);
  return 1;
}
void *emb_Reallocate(emb_allocator *, void *p, size_t n) {
  if (n == 0) { free(p); return nullptr; }
  return realloc(p, n);
}
void *emb__allocate_memory(size_t n) { return malloc(n); }
void *emb__allocate_memory_aligned(size_t n, size_t a) {
  return aligned_alloc(a < 16 ? 16 : a, (n + a - 1) / a * a);
}
emb_allocator *emb__current_allocator() { return reinterpret_cast<emb_allocator *>(8); }
