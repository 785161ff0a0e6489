#include "components/text/format/parser_arena.h"

#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zephrin::components::text {
namespace {

bool all_of(const void* block, size_t n, char c) {
    const char* at = static_cast<const char*>(block);
    for (size_t i = 0; i < n; ++i)
        if (at[i] != c)
            return false;
    return true;
}

struct Arena {
    ParserArena arena;
    ParserArena::Scope scope{arena};
    cmark_mem* mem = ParserArena::allocator();

    void* filled(size_t n, char c) {
        void* block = mem->calloc(1, n);
        EXPECT_TRUE(all_of(block, n, 0)) << "a new block of " << n << " reads as zeros";
        std::memset(block, c, n);
        return block;
    }
};

TEST(ParserArena, ABlockGrownAtTheEndKeepsItsBytesAndTheNextOneComesAfterIt) {
    for (size_t grown : {size_t{120}, size_t{1000}, size_t{100000}}) {
        Arena a;
        void* block = a.filled(100, 'a');
        void* same = a.mem->realloc(block, grown);
        EXPECT_EQ(same, block) << grown;
        EXPECT_TRUE(all_of(same, 100, 'a')) << grown;
        std::memset(same, 'a', grown);
        void* next = a.filled(100, 'b');
        EXPECT_TRUE(all_of(same, grown, 'a')) << grown;
        EXPECT_TRUE(all_of(next, 100, 'b')) << grown;
    }
}

TEST(ParserArena, ABlockGrownBeforeTheEndMovesWithItsBytes) {
    Arena a;
    void* block = a.filled(50, 'a');
    void* after = a.filled(10, 'b');
    void* moved = a.mem->realloc(block, 5000);
    EXPECT_TRUE(all_of(moved, 50, 'a'));
    EXPECT_TRUE(all_of(after, 10, 'b'));
    // Shrinking keeps the block where it is.
    EXPECT_EQ(a.mem->realloc(moved, 20), moved);
    EXPECT_TRUE(all_of(moved, 20, 'a'));
}

TEST(ParserArena, AFreedBlockIsHandedOutAgainZeroed) {
    // A small block freed among others is taken again for one of its size; the last block is
    // taken back at the end. Either way the block reads as zeros again.
    for (size_t n : {size_t{8}, size_t{64}, size_t{500}}) {
        Arena a;
        void* block = a.filled(n, 'a');
        void* after = a.filled(n, 'b');
        a.mem->free(block);
        EXPECT_EQ(a.filled(n, 'c'), block) << n;
        a.mem->free(after);
        EXPECT_EQ(a.filled(n, 'd'), after) << n;
    }
}

TEST(ParserArena, ABlockLargerThanAMappingGetsOneOfItsOwn) {
    Arena a;
    const size_t n = size_t{20} << 20;
    void* small = a.filled(100, 'a');
    void* large = a.filled(n, 'b');
    void* next = a.filled(100, 'c');
    EXPECT_TRUE(all_of(small, 100, 'a'));
    EXPECT_TRUE(all_of(large, n, 'b'));
    EXPECT_TRUE(all_of(next, 100, 'c'));
}

TEST(ParserArena, WithoutAnArenaTheHeapServes) {
    // What was taken outside any arena is given back to the heap from inside one too.
    cmark_mem* mem = ParserArena::allocator();
    void* heap = mem->calloc(4, 8);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(all_of(heap, 32, 0));
    heap = mem->realloc(heap, 4096);
    Arena a;
    mem->free(heap);
    void* mine = a.filled(32, 'a');
    EXPECT_TRUE(all_of(mine, 32, 'a'));
}

}  // namespace
}  // namespace zephrin::components::text
