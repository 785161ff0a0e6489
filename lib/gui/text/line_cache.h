#pragma once

// The shaped lines of this frame and the last, by key (the line's text and style as bytes). A
// frame's keys are packed in one buffer and its entries in an open-addressed table, and both keep
// their room from frame to frame: a miss allocates nothing beyond the shaped line itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/text/line_layout.h"

namespace gui {

class LineCache {
public:
    // The line under `key` from this frame, or from the last one (which keeps it for this frame
    // too); null when neither has it.
    std::shared_ptr<const LineLayout> find(std::string_view key, size_t hash);
    // Adds a line that find() did not have.
    void insert(std::string_view key, size_t hash, std::shared_ptr<const LineLayout> line);
    // Ends a frame: lines not asked for during it go.
    void finish_frame();
    void clear();
    size_t size() const { return current_.lines.size() + previous_.lines.size() - moved_; }

private:
    struct Frame {
        struct Line {
            size_t hash;
            uint32_t key_start, key_len;
            std::shared_ptr<const LineLayout> layout;
        };
        std::vector<Line> lines;
        std::string keys;
        // Line index + 1 per slot, 0 when empty; a power of two in size, at most half full.
        std::vector<uint32_t> table;

        Line* find(std::string_view key, size_t hash);
        void insert(std::string_view key, size_t hash, std::shared_ptr<const LineLayout> layout);
        // Empties the frame; `busy` lines is what the next frames are expected to hold.
        void clear(size_t busy);
        void place(uint32_t line);
    };
    Frame current_, previous_;
    size_t moved_{};  // lines of the last frame asked for again, now in this frame's table
};

}  // namespace gui
