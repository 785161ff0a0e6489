#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "components/text/parse.h"
#include "components/text/test_support/tree_text.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {

namespace text = components::text;

std::shared_ptr<const text::ParsedContent> parse(text::ParseCache& cache,
                                                 const text::TextSource& source) {
    static const text::TextViewStyle style;
    auto result = text::parse_content(cache, source, style, text::SyntaxTheme{"fuzz", {}});
    if (result.index() != 0)
        return nullptr;
    return std::get<0>(result);
}

}  // namespace

void run_markdown_stream(const std::uint8_t* data, std::size_t size) {
    // The first byte says how the reply arrives: its chunk size, and whether each chunk is
    // appended to the text the view holds or the whole text is handed over again.
    if (size == 0)
        return;
    const std::size_t chunk = 1 + data[0] % 97;
    const bool appended = (data[0] & 0x80) == 0;
    const std::string reply(as_text(data + 1, size - 1));

    text::ParseCache cache;
    text::TextSource source = text::TextSource::markdown("");
    std::shared_ptr<const text::ParsedContent> streamed;
    for (std::size_t i = 0; i < reply.size(); i += chunk) {
        if (appended)
            source.push_str(std::string_view(reply).substr(i, chunk));
        else
            source = text::TextSource::markdown(reply.substr(0, i + chunk));
        if (auto doc = parse(cache, source))
            streamed = std::move(doc);
    }
    if (!streamed)
        return;
    text::ParseCache fresh;
    auto whole = parse(fresh, text::TextSource::markdown(reply));
    if (!whole)
        return;
    // Reusing the blocks that no longer change must give the document a whole parse gives.
    if (text::testing::outline(streamed->root) != text::testing::outline(whole->root))
        std::abort();
    if (streamed->plain_text->str() != whole->plain_text->str())
        std::abort();
}

}  // namespace zephrin::fuzz
