#pragma once

// Markdown to the rich text tree: `parse_markdown` runs the CommonMark/GFM parser and corrects
// its tree; `convert_markdown_block` and `convert_markdown_inline` map that tree onto nodes.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/text/format/markdown_tree.h"
#include "components/text/node.h"
#include "components/text/syntax.h"

namespace zephrin::components::text {

struct TextViewStyle;

struct LinkDefinition {
    std::string url;
    std::string identifier;
    std::optional<std::string> title;
    friend bool operator==(const LinkDefinition&, const LinkDefinition&) = default;
};

// Identifier to definition, copied on write: a copy of the table shares it until one side inserts.
class LinkDefinitions {
public:
    void insert(std::string identifier, LinkDefinition definition);
    const LinkDefinition* find(const std::string& identifier) const;
    size_t size() const { return map_ ? map_->size() : 0; }
    friend bool operator==(const LinkDefinitions& a, const LinkDefinitions& b);

private:
    std::shared_ptr<std::map<std::string, LinkDefinition>> map_;
};

struct ConvertContext {
    LinkDefinitions definitions;
    std::shared_ptr<const TextViewStyle> style;
};

// The parser's tree with positions as byte offsets into `text`, corrected for lone dash lines in
// list items, empty task items and bare e-mail addresses. Fails only with the parser's message.
Result<MdNode> parse_markdown(std::string_view text, const MarkdownOptions& options = {});
// The same, `use` run on the result before the parser's own tree is freed. What `use` allocates
// and keeps is then not taken among that tree's freed blocks, which a long text has by the
// hundred thousand: once both trees are gone their pages can go back to the system whole.
void parse_markdown_then(std::string_view text, const MarkdownOptions& options,
                         const std::function<void(Result<MdNode>&)>& use);

Node convert_markdown_block(MdNode node, ConvertContext& context, const SyntaxTheme& syntax);
std::string convert_markdown_inline(const MdNode& node, InlineText& target,
                                    ConvertContext& context);

// The byte ranges of code, HTML, images, links, code blocks and definitions, in tree order.
std::vector<ByteRange> collect_literal_ranges(const MdNode& tree);
void offset_positions(MdNode& tree, size_t count);

}  // namespace zephrin::components::text
