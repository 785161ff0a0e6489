#pragma once

// Layout trees as JSON, for the zephrin-layout tool and the browser fixtures.
//
// A node: {"style": {CSS property: CSS value text, ...}, "children": [node, ...],
//          "content": {"words": [width, ...], "line_height": px}}
// "content" (optional, leaves only) stands for inline content: words of the given widths and one
// line height, wrapped greedily at the node's content width; the first line's bottom is the
// baseline. Boxes come back as {"x", "y", "width", "height", "children": [...]}, x and y relative
// to the parent's border box.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "gui/layout/layout_engine.h"

namespace zephrin::layout_json {

// The ids a tree was requested under, in the tree's shape.
struct BuiltNode {
    gui::LayoutId id;
    std::vector<BuiltNode> children;
};

// Requests every node of `tree` from `engine`; errors name the offending node's path.
Result<BuiltNode> build_tree(gui::LayoutEngine& engine, const nlohmann::json& tree);

// Parses one CSS declaration into `style`; errors name the property and value.
Result<void> apply_property(gui::LayoutStyle& style, const std::string& property,
                            const std::string& value);

// The computed boxes of a built tree.
nlohmann::json boxes(const gui::LayoutEngine& engine, const BuiltNode& root);

}  // namespace zephrin::layout_json
