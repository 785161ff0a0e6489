/*
 * Turns a code block into coloured byte ranges. The fence's word is resolved to a language, the
 * content is looked up in the shared cache by a hash, and on a miss the code is parsed and the
 * result stored for the next build. The cache guards its map and byte count with one mutex, while
 * parsing runs outside it.
 */
#include "markdown_preview/code_highlight.h"

#include <functional>

#include "components/highlighter/language_registry.h"
#include "components/highlighter/syntax_highlighter.h"
#include "components/input/rope.h"
#include "components/theme/theme.h"
#include "document/file_kind.h"

namespace zephrin::markdown_preview {

std::string_view fence_language(std::string_view word) {
    static const std::pair<std::string_view, std::string_view> kAliases[] = {
        {"xml", "html"},
        {"xhtml", "html"},
        {"rust", "rust"},
        {"node", "javascript"},
        {"javascript", "javascript"},
        {"typescript", "typescript"},
        {"shell", "bash"},
        {"shellscript", "bash"},
        {"console", "bash"},
        {"jsonc", "json"},
        {"json5", "json"},
        {"python", "python"},
        {"python3", "python"},
        {"golang", "go"},
        {"docker", "dockerfile"},
    };
    // Aliases are matched exactly, so the word must already be lower-cased. Anything else is
    // looked up as a file extension.
    for (const auto& [alias, language] : kAliases)
        if (alias == word)
            return language;
    return document::language_for_extension(word);
}

std::shared_ptr<const std::vector<CodeHighlight>> HighlightCache::find(uint64_t key) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : it->second;
}

void HighlightCache::insert(uint64_t key, std::shared_ptr<const std::vector<CodeHighlight>> runs) {
    // The charge is the allocated capacity, not the used size, and runs must not be null. A result
    // too large for the whole budget is dropped before it can push out the others.
    const size_t charge = runs->capacity() * sizeof(CodeHighlight);
    if (charge > kMaxBytes)
        return;
    std::lock_guard lock(mutex_);
    if (bytes_ + charge > kMaxBytes || map_.size() >= kMaxEntries) {
        map_.clear();
        bytes_ = 0;
    }
    // An entry already under this key stays and is not charged twice, which can happen when two
    // builds highlight the same code.
    if (map_.emplace(key, std::move(runs)).second)
        bytes_ += charge;
}

size_t HighlightCache::size() {
    std::lock_guard lock(mutex_);
    return map_.size();
}

TreeSitterHighlighter::TreeSitterHighlighter(
    std::shared_ptr<HighlightCache> cache,
    std::shared_ptr<const components::theme::SyntaxTheme> syntax)
    : cache_(std::move(cache)), syntax_(std::move(syntax)) {}

std::vector<CodeHighlight> TreeSitterHighlighter::highlight(std::string_view word,
                                                            std::string_view code) {
    const std::string_view language = fence_language(word);
    if (language == "text" || !syntax_)
        return {};
    // The key holds the language, the style map's name and the code, each closed by 0xFF.
    std::string keyed;
    keyed.reserve(language.size() + syntax_->name.size() + code.size() + 3);
    // The closing byte keeps the parts apart: 0xFF does not occur in UTF-8, so moving a character
    // from one part to the next gives a different key.
    for (std::string_view part : {language, std::string_view(syntax_->name), code}) {
        keyed += part;
        keyed += '\xFF';
    }
    const uint64_t key = std::hash<std::string>{}(keyed);
    if (cache_)
        if (auto hit = cache_->find(key))
            return *hit;
    components::SyntaxHighlighter highlighter =
        components::LanguageRegistry::language_or_text(language);
    highlighter.update(components::Rope(code), std::nullopt);
    auto runs = std::make_shared<std::vector<CodeHighlight>>();
    for (const auto& span : highlighter.highlight_range(0, code.size(), *syntax_)) {
        // Spans without a colour are left out, so the runs can have gaps.
        if (span.style == components::HighlightStyle{} || !span.style.color)
            continue;
        runs->push_back({{span.range.start, span.range.end}, span.style.color->to_rgba().to_u32()});
    }
    if (cache_)
        cache_->insert(key, runs);
    return *runs;
}

}  // namespace zephrin::markdown_preview
