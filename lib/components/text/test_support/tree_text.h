#pragma once

// Compact renderings of a node tree for table-driven tests.

#include <string>

#include "components/text/node.h"

namespace zephrin::components::text::testing {

// "Group[Paragraph('a', 'b'*)]"-style outline: kinds, item texts, span flags (b i s c l).
std::string outline(const Node& node);
std::string outline(const InlineText& text);

}  // namespace zephrin::components::text::testing
