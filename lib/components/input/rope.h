#pragma once

// Rope: the text of an input, a persistent B-tree of UTF-8 chunks. Every node is immutable and
// shared, so a copy is one reference count and an edit rebuilds only the path it touches
// (O(log n)). Each node carries a summary (bytes, UTF-16 code units, line feeds), which makes the
// conversions between byte offsets, UTF-16 offsets and lines O(log n) as well.
//
// The rope only ever holds valid UTF-8: text handed to it is checked and every invalid sequence
// becomes U+FFFD first. Chunks always end on character boundaries.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zephrin::components {

struct TextSummary {
    size_t bytes{0};
    size_t utf16{0};
    size_t line_feeds{0};

    TextSummary& operator+=(const TextSummary& o) {
        bytes += o.bytes;
        utf16 += o.utf16;
        line_feeds += o.line_feeds;
        return *this;
    }
    friend bool operator==(const TextSummary&, const TextSummary&) = default;
};

// The summary of a piece of valid UTF-8.
TextSummary summarize(std::string_view utf8);
// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid part).
std::string sanitize_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

namespace rope_detail {
struct Node;
}

class Rope {
public:
    using NodePtr = std::shared_ptr<const rope_detail::Node>;

    Rope();
    // Invalid UTF-8 in `text` is replaced by U+FFFD.
    explicit Rope(std::string_view text);

    size_t len() const;
    size_t len_utf16() const;
    // Line feeds + 1: a text with n line feeds has n + 1 lines.
    size_t line_count() const;
    bool empty() const { return len() == 0; }
    TextSummary summary() const;

    // ---- Offsets (all clamp: offsets past the end mean the end)

    bool is_char_boundary(size_t offset) const;
    // An offset inside a character moves to that character's start, or with `up` to the next
    // character's start.
    size_t clamp_to_char_boundary(size_t offset, bool up = false) const;
    // UTF-16 code units before `offset` (rounded down to a character boundary first).
    size_t offset_to_utf16(size_t offset) const;
    // The byte offset of a UTF-16 offset; one between the halves of a surrogate pair lands on
    // the pair's character start.
    size_t utf16_to_offset(size_t utf16) const;
    // Where line `line` starts (after its line feed); lines past the last give len().
    size_t line_start(size_t line) const;
    // The line holding `offset`: the number of line feeds before it.
    size_t line_of_offset(size_t offset) const;
    // End of the line's content, its line feed excluded; past the last line, len().
    size_t line_end(size_t line) const;
    uint8_t byte_at(size_t offset) const;
    // The character starting at `offset` (a boundary), or U+0000 at the end.
    char32_t char_at(size_t offset) const;
    // The start of the character before `offset` (a boundary), 0 at the start.
    size_t prev_char_boundary(size_t offset) const;
    size_t next_char_boundary(size_t offset) const;

    // ---- Text

    // A rope of bytes start..end (rounded outward to character boundaries), sharing storage.
    Rope slice(size_t start, size_t end) const;
    std::string substr(size_t start, size_t end) const;
    std::string to_string() const { return substr(0, len()); }

    // Replaces start..end (start rounded down, end up to character boundaries) by `text`
    // (sanitised). Returns the range actually replaced.
    std::pair<size_t, size_t> replace(size_t start, size_t end, std::string_view text);
    void insert(size_t at, std::string_view text) { replace(at, at, text); }
    void remove(size_t start, size_t end) { replace(start, end, {}); }
    // Replaces start..end by another rope (shares its storage).
    void splice(size_t start, size_t end, const Rope& piece);

    // ---- Chunks

    // The chunk holding `offset` (the last chunk for the end) and where it starts.
    std::pair<std::string_view, size_t> chunk_at(size_t offset) const;
    // Calls `f(std::string_view piece, size_t piece_start)` for the parts of chunks inside
    // start..end, in order; `f` returns false to stop.
    template <typename F>
    void for_each_chunk(size_t start, size_t end, F&& f) const;

    // Same storage and bounds: one is an unchanged copy of the other.
    bool same_storage(const Rope& other) const { return root_ == other.root_; }
    friend bool operator==(const Rope& a, const Rope& b);

    // Tree height (a leaf alone is 0), for tests of balance.
    size_t height() const;

private:
    explicit Rope(NodePtr root) : root_(std::move(root)) {}
    void visit_chunks(size_t start, size_t end,
                      const std::function<bool(std::string_view, size_t)>& f) const;

    NodePtr root_;
};

template <typename F>
void Rope::for_each_chunk(size_t start, size_t end, F&& f) const {
    visit_chunks(start, end, [&](std::string_view piece, size_t at) { return f(piece, at); });
}

}  // namespace zephrin::components
