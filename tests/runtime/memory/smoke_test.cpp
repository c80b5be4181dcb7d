/*
 * Allocates ten bytes, then expects emb_Free to return 1 for them.
 */
#include <gtest/gtest.h>
#include "emberloom.h"
TEST(Smoke, Allocates) { void *p = emb__allocate_memory(10); ASSERT_NE(p, nullptr); EXPECT_EQ(emb_Free(emb__current_allocator(), p), 1); }
