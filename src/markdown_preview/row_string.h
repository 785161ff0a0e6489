#pragma once

// RowString: an immutable string a markdown row keeps (a link's or an image's address, a code
// block's language, an ordered list marker's digits). Most rows have none of these, so the
// handle is one pointer where a `std::string` takes four, and an empty string owns no memory;
// the length sits in front of the characters, in the same block. It reads as a
// `std::string_view` and converts to a `std::string`.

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
    RowString() = default;
    RowString(std::string_view text) { set(text); }
    RowString(const std::string& text) { set(text); }
    RowString(const char* text) { set(text); }
    RowString(const RowString& other) { set(other.view()); }
    RowString(RowString&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    ~RowString() { release(); }

    RowString& operator=(const RowString& other) {
        if (this != &other) {
            RowString copy(other);
            std::swap(block_, copy.block_);
        }
        return *this;
    }
    RowString& operator=(RowString&& other) noexcept {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }

    std::string_view view() const {
        if (!block_)
            return {};
        uint32_t size = 0;
        std::memcpy(&size, block_, sizeof size);
        return {block_ + sizeof size, size};
    }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }
    size_t size() const { return view().size(); }
    bool empty() const { return block_ == nullptr; }
    const char* data() const { return view().data(); }

    friend bool operator==(const RowString& a, const RowString& b) { return a.view() == b.view(); }
    friend bool operator==(const RowString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const RowString& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const RowString& a, const char* b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const RowString& s);

private:
    void set(std::string_view text) {
        if (text.empty())
            return;
        ZCHECK(text.size() <= UINT32_MAX, "a row's string is longer than its size's range");
        const uint32_t size = static_cast<uint32_t>(text.size());
        block_ = static_cast<char*>(::operator new(sizeof size + text.size()));
        std::memcpy(block_, &size, sizeof size);
        std::memcpy(block_ + sizeof size, text.data(), text.size());
    }
    void release() { ::operator delete(std::exchange(block_, nullptr)); }

    char* block_{nullptr};
};

}  // namespace zephrin::markdown_preview
