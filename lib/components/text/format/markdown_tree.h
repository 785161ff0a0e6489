#pragma once

// The markdown syntax tree the converters read: CommonMark and GFM node kinds with byte-offset
// positions into the parsed text. `parse_markdown` builds it from the parser's own tree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/text/node.h"

namespace zephrin::components::text {

enum class MdKind : uint8_t {
    Document,
    BlockQuote,
    List,
    ListItem,
    Paragraph,
    Heading,
    Code,
    Html,
    ThematicBreak,
    Table,
    TableRow,
    TableCell,
    FootnoteDefinition,
    Definition,
    Text,
    InlineCode,
    Emphasis,
    Strong,
    Delete,
    Link,
    LinkReference,
    Image,
    ImageReference,
    FootnoteReference,
    Break,
    FrontMatter,  // YAML or TOML at the very start, only with `MarkdownOptions::front_matter`
    Other,
};

enum class MdAlign : uint8_t { None, Left, Right, Center };

struct MdNode {
    MdKind kind{MdKind::Other};
    std::optional<ByteRange> position;
    std::vector<MdNode> children;
    std::string value;  // text, code, HTML
    std::string url;    // link, image, definition
    std::optional<std::string> title;
    std::string identifier;  // footnotes, references, definitions
    std::optional<std::string> label;
    std::optional<std::string> lang;
    std::optional<std::string> meta;
    std::string alt;              // image
    uint8_t depth{};              // heading
    bool ordered{};               // list
    bool spread{};                // list, list item
    std::optional<bool> checked;  // list item
    std::vector<MdAlign> align;   // table
};

// Constructs not listed are always on.
struct MarkdownOptions {
    bool autolink_literals{true};
    bool footnotes{true};
    bool strikethrough{true};
    bool single_tilde{false};
    bool tables{true};
    bool task_lists{true};
    // The parser consumes link reference definitions without a node, and drops footnote
    // definitions nothing refers to: with this set they come back as top-level `Definition` and
    // `FootnoteDefinition` nodes, found in the lines no block covers.
    bool definitions{false};
    // Positions that cover the node's whole source, as an editor needs them: an ATX heading
    // with its closing "#" run, a code span with its backticks.
    bool exact_positions{false};
    // A YAML ("---") or TOML ("+++") block at the very start becomes a `FrontMatter` node.
    bool front_matter{false};
};

}  // namespace zephrin::components::text
