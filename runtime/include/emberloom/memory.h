// Emberloom runtime: messages, the two-level segregated-fit allocator, memory
// pools and object tags.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct emb_allocator;

// Formatting and messages.
int emb__vsnprintf(char *buffer, size_t size, const char *format, va_list arguments);
void emb_PrintMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Allocator.
int emb_Free(emb_allocator *allocator, void *pointer);
void *emb_Reallocate(emb_allocator *allocator, void *pointer, size_t size);

// Front end over the context's pools.
void *emb__allocate_memory(size_t size);
void *emb__allocate_memory_aligned(size_t size, size_t alignment);
emb_allocator *emb__current_allocator();
