#pragma once

// Text of a view's source to its document: the node tree, its plain text and the conversion
// context. A view keeps a `ParseCache` so a text that only grew re-parses from its last blocks.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "components/text/format/markdown.h"
#include "components/text/node.h"
#include "components/text/plain_text.h"
#include "components/text/source.h"

namespace zephrin::components::text {

struct ParseCache {
    std::optional<SyntaxTheme> syntax;
    // The text parsed last; held, not copied.
    std::optional<TextSource> source;
    // Whether that text holds a definition or citation marker, which a later block can change
    // the meaning of earlier ones with.
    bool has_marker{};
    NodePrefix blocks;
    // Whether any of `blocks` holds a picture: each block is looked at once, when it settles.
    bool blocks_contain_image{};
    // The plain text of `blocks`, shared by the documents made from them: their cells keep
    // their ranges, so it is not flattened again.
    PlainPrefix plain_prefix;
    size_t resume{};
    std::shared_ptr<const TextViewStyle> style;
};

struct ParsedContent {
    PlainTextRef plain_text = std::make_shared<const PlainText>();
    Node root = Group{};
    ConvertContext context;
    // Whether `root` holds a picture, found once rather than by every frame that draws it.
    bool contains_image{};
};

using ParseResult = std::variant<std::shared_ptr<const ParsedContent>, std::string>;

// A document, or the parser's error message.
ParseResult parse_content(ParseCache& cache, const TextSource& source, const TextViewStyle& style,
                          const SyntaxTheme& syntax);

// Rewrites ":codex-file-citation{path="/abs/file"}" directives outside code and links into
// markdown links to the file. Nothing when no directive was rewritten.
std::optional<std::string> rewrite_citations(std::string_view slice, const MdNode& tree);

}  // namespace zephrin::components::text
