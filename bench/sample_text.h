#pragma once

// Lines of code-like text with a non-ASCII arrow, the same for every text benchmark, so their
// figures compare.

#include <string>

namespace zephrin::bench {

inline std::string sample_line(int i) {
    static const char* words[] = {
        "render", "agent", "workspace", "terminal",   "const", "auto", "return", "std::vector<int>",
        "=",      "{",     "}",         "// comment", "if",    "(x",   "> 0)",   "→"};
    std::string line;
    for (int w = 0; w < 12; ++w) {
        if (w)
            line += ' ';
        line += words[(i * 7 + w * 3) % 16];
    }
    return line + " " + std::to_string(i);
}

}  // namespace zephrin::bench
