#pragma once

// A Rust file of the given number of lines, four-line functions one after another: the document
// the editor and highlighter benchmarks type into.

#include <cstddef>
#include <string>

namespace zephrin::bench {

inline std::string rust_file(size_t lines) {
    std::string s;
    s.reserve(lines * 48);
    for (size_t i = 0; i < lines; ++i) {
        switch (i % 4) {
            case 0:
                s += "fn item_" + std::to_string(i) + "(x: i32) -> i32 {\n";
                break;
            case 1:
                s += "    let value = x * " + std::to_string(i % 97) + " + 1; // step\n";
                break;
            case 2:
                s += "    println!(\"{}\", value);\n";
                break;
            default:
                s += "    value }\n";
                break;
        }
    }
    return s;
}

}  // namespace zephrin::bench
