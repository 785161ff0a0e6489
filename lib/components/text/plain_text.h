#pragma once

// A document's plain text. The documents parsed one after another from a growing text share the
// plain text of the blocks that no longer change: each holds that shared prefix and a tail of its
// own, so a new document costs its tail, not the whole text. The whole text is joined only when a
// reader asks for it in one piece.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zephrin::components::text {

namespace detail {
// Bytes that are only ever appended to: a byte once written never changes, so any number of
// texts may read the part written before them while the writer appends after it.
struct SharedChars {
    std::unique_ptr<char[]> data;
    size_t capacity{};
};
}  // namespace detail

class PlainText {
public:
    PlainText() = default;
    explicit PlainText(std::string text) : tail_(std::move(text)) {}
    PlainText(std::shared_ptr<const detail::SharedChars> chars, size_t prefix_length,
              std::string tail)
        : chars_(std::move(chars)), prefix_length_(prefix_length), tail_(std::move(tail)) {}
    PlainText(const PlainText&) = delete;
    PlainText& operator=(const PlainText&) = delete;

    size_t size() const { return prefix_length_ + tail_.size(); }
    bool empty() const { return size() == 0; }
    char operator[](size_t i) const {
        return i < prefix_length_ ? chars_->data[i] : tail_[i - prefix_length_];
    }
    // The longest run of bytes stored together from `i` on (empty at the end).
    std::string_view run_at(size_t i) const;
    // Bytes [start, end) as one string.
    std::string substr(size_t start, size_t end) const;
    // The whole text in one piece, joined on first use and kept.
    const std::string& str() const;

    // The length of the common beginning of two texts; a prefix they share is not compared.
    friend size_t common_prefix(const PlainText& a, const PlainText& b);
    friend bool operator==(const PlainText& a, const PlainText& b);

private:
    std::shared_ptr<const detail::SharedChars> chars_;
    size_t prefix_length_{};
    std::string tail_;
    mutable std::once_flag joined_once_;
    mutable std::string joined_;
};

using PlainTextRef = std::shared_ptr<const PlainText>;

// The writer of a shared prefix: appends bytes and hands out texts that begin with all of them.
// Used by one thread at a time; the texts it made may be read on any thread meanwhile.
class PlainPrefix {
public:
    PlainPrefix() = default;
    // Two writers of one prefix would write over each other's bytes.
    PlainPrefix(const PlainPrefix&) = delete;
    PlainPrefix& operator=(const PlainPrefix&) = delete;
    PlainPrefix(PlainPrefix&&) = default;
    PlainPrefix& operator=(PlainPrefix&&) = default;

    size_t size() const { return size_; }
    void append(std::string_view bytes);
    // The bytes appended so far followed by `tail`.
    PlainTextRef with_tail(std::string tail) const;

private:
    std::shared_ptr<detail::SharedChars> chars_;
    size_t size_{};
};

}  // namespace zephrin::components::text
