#include <cstdlib>

#include "components/text/format/html.h"
#include "components/text/format/markdown.h"
#include "components/text/syntax.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {

namespace text = components::text;

// Every position is a byte range inside the text it was parsed from.
void check_positions(const text::MdNode& node, std::size_t size) {
    if (node.position && (node.position->start > node.position->end || node.position->end > size))
        std::abort();
    for (const auto& child : node.children)
        check_positions(child, size);
}

}  // namespace

void run_markdown(const std::uint8_t* data, std::size_t size) {
    // An agent's reply, as the text view converts it.
    auto tree = text::parse_markdown(as_text(data, size));
    if (!tree)
        return;
    check_positions(*tree, size);
    for (const auto& range : text::collect_literal_ranges(*tree))
        if (range.start > range.end || range.end > size)
            std::abort();
    text::ConvertContext context;
    for (const auto& n : tree->children)
        if (n.kind == text::MdKind::Definition)
            context.definitions.insert(n.identifier,
                                       text::LinkDefinition{n.url, n.identifier, n.title});
    // With colours, so that fenced code of a registered language goes through its grammar.
    static const text::SyntaxTheme syntax{"fuzz",
                                          {{"keyword", gui::Hsla{0.6f, 0.5f, 0.5f, 1.f}},
                                           {"string", gui::Hsla{0.3f, 0.5f, 0.5f, 1.f}},
                                           {"comment", gui::Hsla{0.f, 0.f, 0.5f, 1.f}},
                                           {"function", gui::Hsla{0.1f, 0.5f, 0.5f, 1.f}},
                                           {"type", gui::Hsla{0.8f, 0.5f, 0.5f, 1.f}},
                                           {"tag", gui::Hsla{0.9f, 0.5f, 0.5f, 1.f}}}};
    for (auto& n : tree->children)
        text::convert_markdown_block(std::move(n), context, syntax);
}

void run_html(const std::uint8_t* data, std::size_t size) {
    // Any outcome is fine: the run looks for crashes, not for a parse.
    (void)text::parse_html(as_text(data, size));
}

}  // namespace zephrin::fuzz
