#pragma once

// Our copy of an HTML document tree: the parser's tree is read-only, and the white-space pass
// rewrites text, attributes and child lists in place.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zephrin::components::text {

struct HtmlNode {
    enum class Kind : uint8_t { Document, Doctype, Text, Comment, Element, ProcessingInstruction };
    Kind kind{Kind::Element};
    std::string name;  // elements: local name, lower case
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // text and comments
    std::vector<HtmlNode> children;

    bool is_element(std::string_view n) const { return kind == Kind::Element && name == n; }
};

}  // namespace zephrin::components::text
