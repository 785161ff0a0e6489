#pragma once

// HTML to the rich text tree. Only markdown brings HTML here: HTML blocks and inline fragments.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/text/format/html_dom.h"
#include "components/text/node.h"

namespace zephrin::components::text {

// Parses `html` as a whole document and converts it. Fails when the parser gives up or the
// document nests deeper than the view is willing to lay out.
Result<Node> parse_html(std::string_view html);

// The parser's document copied into our own nodes.
Result<HtmlNode> parse_html_document(std::string_view html);

// Trims and collapses the white space of the document's text nodes as HTML lays text out, and
// drops comments, the document type and empty text.
void collapse_whitespace(HtmlNode& document);
bool is_block_element(std::string_view name);

std::optional<ImageWidth> html_image_width(const HtmlNode& img);

}  // namespace zephrin::components::text
