/*
 * Serves the parser's calloc, realloc and free from zero-filled mappings, or from the C heap when
 * no arena is current or the block lies outside its mappings. The static entry points pass a
 * request to the arena in `current_`, which reuses a freed small block or cuts a new one from the
 * end of the last chunk. The size in a block's header tells later steps where it ends. A block
 * must be resized and freed while its own arena's scope is the innermost, because ownership is
 * tested against that arena alone.
 */
#include "components/text/format/parser_arena.h"

#include <cmark-gfm.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zephrin::components::text {

namespace {

size_t rounded(size_t n) {
    constexpr size_t unit = 16;
    return (n + unit - 1) & ~(unit - 1);
}

}  // namespace

thread_local ParserArena* ParserArena::current_ = nullptr;

ParserArena::~ParserArena() {
    for (const Chunk& c : chunks_)
        ::munmap(c.base, c.size);
}

cmark_mem* ParserArena::allocator() {
    static cmark_mem mem{&ParserArena::calloc_in, &ParserArena::realloc_in, &ParserArena::free_in};
    return &mem;
}

ParserArena::Scope::Scope(ParserArena& arena) : previous_(current_) {
    current_ = &arena;
}

ParserArena::Scope::~Scope() {
    current_ = previous_;
}

namespace {

size_t& size_of(void* block) {
    return *reinterpret_cast<size_t*>(static_cast<char*>(block) - 16);
}

}  // namespace

bool ParserArena::owns(const void* block) const {
    const char* at = static_cast<const char*>(block);
    for (const Chunk& c : chunks_)
        if (at >= c.base && at < c.base + c.size)
            return true;
    return false;
}

bool ParserArena::is_last(void* block) const {
    const Chunk& c = chunks_.back();
    return static_cast<char*>(block) + rounded(size_of(block)) == c.base + c.used;
}

// Fresh mappings are zeroed and a block freed at the end is zeroed before it is given up; a
// reused one is zeroed here, so every block starts zeroed as `calloc` promises.
void* ParserArena::allocate(size_t n) {
    // A request of 20 bytes rounds to 32 and looks in list 2. Size 0 rounds to 0 and skips the
    // lists, as it has no room for a link.
    if (const size_t r = rounded(n); r != 0 && r <= kSmall) {
        void*& head = free_[r / kHeader];
        if (head) {
            void* block = head;
            head = *static_cast<void**>(block);
            std::memset(block, 0, r);
            size_of(block) = n;
            return block;
        }
    }
    const size_t need = kHeader + rounded(n);
    // Only the last chunk is cut from, so a tail too short for the request stays unused once a new
    // chunk follows.
    if (chunks_.empty() || chunks_.back().size - chunks_.back().used < need) {
        const size_t size = std::max(kChunk, need);
        void* base =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        chunks_.push_back({static_cast<char*>(base), size, 0});
    }
    Chunk& c = chunks_.back();
    void* block = c.base + c.used + kHeader;
    c.used += need;
    size_of(block) = n;
    return block;
}

void* ParserArena::reallocate(void* block, size_t n) {
    const size_t old = size_of(block);
    if (n <= old)
        return block;
    // Growing 100 bytes to 120 moves the end from 112 to 128, so 16 free bytes in the chunk are
    // enough.
    if (is_last(block) && rounded(n) - rounded(old) <= chunks_.back().size - chunks_.back().used) {
        Chunk& c = chunks_.back();
        c.used = c.used - rounded(old) + rounded(n);
        size_of(block) = n;
        return block;
    }
    void* moved = allocate(n);
    if (moved) {
        // Copy before releasing: `release` overwrites the start of the block with a list link or
        // zeros it. If `allocate` failed, the old block stays valid.
        std::memcpy(moved, block, old);
        release(block);
    }
    return moved;
}

void ParserArena::release(void* block) {
    if (!is_last(block)) {
        if (const size_t r = rounded(size_of(block)); r != 0 && r <= kSmall) {
            void*& head = free_[r / kHeader];
            *static_cast<void**>(block) = head;
            head = block;
        }
        return;
    }
    Chunk& c = chunks_.back();
    std::memset(block, 0, size_of(block));
    c.used -= kHeader + rounded(size_of(block));
}

void* ParserArena::calloc_in(size_t count, size_t size) {
    if (!current_)
        return std::calloc(count, size);
    // Dividing first catches a product that would wrap around to a small size.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    return current_->allocate(count * size);
}

void* ParserArena::realloc_in(void* block, size_t n) {
    if (!block)
        return calloc_in(1, n);
    if (!current_ || !current_->owns(block))
        return std::realloc(block, n);
    return current_->reallocate(block, n);
}

void ParserArena::free_in(void* block) {
    if (!block)
        return;
    if (!current_ || !current_->owns(block)) {
        std::free(block);
        return;
    }
    current_->release(block);
}

}  // namespace zephrin::components::text
