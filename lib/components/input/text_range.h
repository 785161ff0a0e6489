#pragma once

// Byte ranges into an input's UTF-8 text: half-open, start <= end after normalising.

#include <algorithm>
#include <cstddef>

namespace zephrin::components {

struct ByteRange {
    size_t start{0};
    size_t end{0};

    size_t len() const { return end > start ? end - start : 0; }
    bool empty() const { return start >= end; }
    // The same range with its ends in order.
    ByteRange normalized() const { return {std::min(start, end), std::max(start, end)}; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A range of text lines, half-open.
struct LineRange {
    size_t start{0};
    size_t end{0};
    friend bool operator==(const LineRange&, const LineRange&) = default;
};

}  // namespace zephrin::components
