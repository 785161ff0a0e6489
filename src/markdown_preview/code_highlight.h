#pragma once

// Code block colours for the preview: the fence's word resolved to a registered language and
// highlighted by the tree-sitter highlighter, with a cache shared by every build of one preview
// (builds also run in the background), so re-parsing a document whose code did not change
// highlights nothing again.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown_preview/rows.h"

namespace zephrin::components::theme {
struct SyntaxTheme;
}

namespace zephrin::markdown_preview {

// The language a fence's (lower-cased) word names, or "text" for none.
std::string_view fence_language(std::string_view word);

// Results by content key. Bounded: at most 512 entries and 2 MiB of runs; a new entry that would
// break a limit clears the whole map first.
class HighlightCache {
public:
    static constexpr size_t kMaxEntries = 512;
    static constexpr size_t kMaxBytes = 2 * 1024 * 1024;

    std::shared_ptr<const std::vector<CodeHighlight>> find(uint64_t key);
    void insert(uint64_t key, std::shared_ptr<const std::vector<CodeHighlight>> runs);
    size_t size();

private:
    std::mutex mutex_;
    std::unordered_map<uint64_t, std::shared_ptr<const std::vector<CodeHighlight>>> map_;
    size_t bytes_{0};
};

// The highlighter one build uses: the theme's syntax map of when the build started and the
// preview's cache.
class TreeSitterHighlighter final : public CodeHighlighter {
public:
    TreeSitterHighlighter(std::shared_ptr<HighlightCache> cache,
                          std::shared_ptr<const components::theme::SyntaxTheme> syntax);
    std::vector<CodeHighlight> highlight(std::string_view word, std::string_view code) override;
    // A new theme's colours (main thread; builds in the background have their own highlighter).
    void set_syntax(std::shared_ptr<const components::theme::SyntaxTheme> syntax) {
        syntax_ = std::move(syntax);
    }
    void set_cache(std::shared_ptr<HighlightCache> cache) { cache_ = std::move(cache); }

private:
    std::shared_ptr<HighlightCache> cache_;
    std::shared_ptr<const components::theme::SyntaxTheme> syntax_;
};

}  // namespace zephrin::markdown_preview
