#pragma once

// Memory of its own for a long text's parser tree, given back whole once the tree is freed. Taken
// from the heap, the tree's blocks (freed by the hundred thousand while the parser goes on) would
// leave gaps that what the caller builds from the tree fills, and the pages holding that would
// stay resident long after the tree is gone.

#include <cstddef>
#include <vector>

struct cmark_mem;

namespace zephrin::components::text {

// Blocks are set down one after another in large mappings; the last one grows and shrinks in
// place as the parser's buffers do, and a small one freed is handed out again for one of its
// size. The parser reaches it through `allocator()`, whose functions have no place for a context:
// they use the arena of the innermost `Scope` on the calling thread.
class ParserArena {
public:
    ParserArena() = default;
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;
    ~ParserArena();

    // The parser's allocator. A block that is not the arena's goes back to the heap, and one
    // asked for outside any scope comes from it.
    static cmark_mem* allocator();

    // Makes an arena the one the allocator uses on this thread until the scope ends.
    class Scope {
    public:
        explicit Scope(ParserArena& arena);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        ParserArena* previous_;
    };

private:
    struct Chunk {
        char* base{nullptr};
        size_t size{0};
        size_t used{0};
    };

    bool owns(const void* block) const;
    bool is_last(void* block) const;
    void* allocate(size_t n);
    void* reallocate(void* block, size_t n);
    void release(void* block);

    static void* calloc_in(size_t count, size_t size);
    static void* realloc_in(void* block, size_t n);
    static void free_in(void* block);

    // Each block is preceded by its size, in a header that keeps the block aligned.
    static constexpr size_t kHeader = 16;
    static constexpr size_t kChunk = size_t{8} << 20;
    static constexpr size_t kSmall = 512;  // the largest block size kept for reuse

    static thread_local ParserArena* current_;
    std::vector<Chunk> chunks_;
    void* free_[kSmall / kHeader + 1]{};  // freed small blocks by size, linked through themselves
};

}  // namespace zephrin::components::text
