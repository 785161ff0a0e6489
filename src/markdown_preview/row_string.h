#pragma once

// RowString: an immutable string a markdown row keeps (a link's or an image's address, a code
// block's language, an ordered list marker's digits). Most rows have none of these, so the
// handle is one word where a `std::string` takes four. Up to seven bytes (a list number, most
// languages) stand in the word itself: a long numbered list then costs no allocation per row,
// and freeing its rows leaves no crowd of tiny blocks for the allocator to sort through. A
// longer string is a block holding its length, then its bytes; an empty one owns no memory.
// It reads as a `std::string_view` and converts to a `std::string`.

#include <bit>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/panic.h"

namespace zephrin::markdown_preview {

class RowString {
public:
    // The most bytes kept in the handle itself.
    static constexpr size_t kInline = 7;

    RowString() = default;
    RowString(std::string_view text) { set(text); }
    RowString(const std::string& text) { set(text); }
    RowString(const char* text) { set(text); }
    RowString(const RowString& other) { set(other.view()); }
    RowString(RowString&& other) noexcept { take(other); }
    ~RowString() { release(); }

    RowString& operator=(const RowString& other) {
        if (this != &other) {
            RowString copy(other);
            release();
            take(copy);
        }
        return *this;
    }
    RowString& operator=(RowString&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    std::string_view view() const {
        if (is_inline())
            return {word_ + 1, static_cast<size_t>(static_cast<unsigned char>(word_[0]) >> 1)};
        const char* block = heap();
        if (!block)
            return {};
        uint32_t size = 0;
        std::memcpy(&size, block, sizeof size);
        return {block + sizeof size, size};
    }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }
    size_t size() const { return view().size(); }
    bool empty() const { return size() == 0; }
    const char* data() const { return view().data(); }
    // Whether the bytes stand in the handle (no block of their own).
    bool is_inline() const { return (static_cast<unsigned char>(word_[0]) & 1) != 0; }

    friend bool operator==(const RowString& a, const RowString& b) { return a.view() == b.view(); }
    friend bool operator==(const RowString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const RowString& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const RowString& a, const char* b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const RowString& s);

private:
    // The handle's word: inline, its first byte is the length shifted left with the low bit
    // set, the bytes after it the text; otherwise it is the block's address (or null), whose
    // low bit an allocation's alignment keeps clear.
    static_assert(std::endian::native == std::endian::little);
    static_assert(sizeof(char*) == 8);

    char* heap() const {
        char* block = nullptr;
        std::memcpy(&block, word_, sizeof block);
        return block;
    }
    void set(std::string_view text) {
        if (text.empty())
            return;
        if (text.size() <= kInline) {
            word_[0] = static_cast<char>((text.size() << 1) | 1);
            std::memcpy(word_ + 1, text.data(), text.size());
            return;
        }
        ZCHECK(text.size() <= UINT32_MAX, "a row's string is longer than its size's range");
        const uint32_t size = static_cast<uint32_t>(text.size());
        char* block = static_cast<char*>(::operator new(sizeof size + text.size()));
        std::memcpy(block, &size, sizeof size);
        std::memcpy(block + sizeof size, text.data(), text.size());
        std::memcpy(word_, &block, sizeof block);
    }
    // Takes `other`'s word, leaving it empty.
    void take(RowString& other) {
        std::memcpy(word_, other.word_, sizeof word_);
        std::memset(other.word_, 0, sizeof other.word_);
    }
    void release() {
        if (!is_inline())
            ::operator delete(heap());
        std::memset(word_, 0, sizeof word_);
    }

    alignas(char*) char word_[8]{};
};

}  // namespace zephrin::markdown_preview
