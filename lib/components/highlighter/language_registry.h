#pragma once

// The process-wide table of languages the syntax highlighter can parse, keyed by name. Each
// language is a tree-sitter grammar with a highlights query and an optional injections query;
// the queries are compiled on first use, once, and a language whose queries do not compile
// behaves as if it were not registered. One mutex guards the map, held only for the map access.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
typedef struct TSLanguage TSLanguage;
typedef struct TSQuery TSQuery;
}

namespace zephrin::components {

class SyntaxHighlighter;

struct HighlightLanguage {
    std::string name;
    std::string highlights_query;
    std::string injections_query;
    const TSLanguage* grammar{nullptr};
    // Scopes and definitions of local names ("@local.scope", "@local.definition"), for the
    // highlights' "#is? local" and "#is-not? local" tests; empty when the grammar has none.
    std::string locals_query{};

    HighlightLanguage with_injections(std::string query) && {
        injections_query = std::move(query);
        return std::move(*this);
    }
    HighlightLanguage with_locals(std::string query) && {
        locals_query = std::move(query);
        return std::move(*this);
    }
};

// One text predicate or directive of a query pattern, its arguments as written.
struct QueryPredicate {
    struct Arg {
        bool is_capture{false};
        uint32_t capture{0};
        std::string text;
    };
    std::string name;  // "match?", "eq?", "any-of?", "set!", ...
    std::vector<Arg> args;
    std::shared_ptr<const void> regex;  // compiled pattern of match? predicates
};

// A query compiled against its grammar, with each pattern's predicates and properties.
class CompiledQuery {
public:
    static std::unique_ptr<CompiledQuery> compile(const TSLanguage* grammar,
                                                  std::string_view source);
    ~CompiledQuery();
    CompiledQuery(const CompiledQuery&) = delete;
    CompiledQuery& operator=(const CompiledQuery&) = delete;

    const TSQuery* get() const { return query_; }
    const std::vector<QueryPredicate>& predicates(uint32_t pattern) const {
        return predicates_[pattern];
    }
    // The value a `#set!` directive of the pattern gives `key`, if any.
    std::optional<std::string> property(uint32_t pattern, std::string_view key) const;
    const std::string& capture_name(uint32_t id) const { return capture_names_[id]; }

private:
    CompiledQuery() = default;
    TSQuery* query_{nullptr};
    std::vector<std::vector<QueryPredicate>> predicates_;
    std::vector<std::string> capture_names_;
};

struct CompiledLanguage {
    HighlightLanguage language;
    std::unique_ptr<CompiledQuery> highlights;
    std::unique_ptr<CompiledQuery> injections;  // none when the language has no injections
    std::unique_ptr<CompiledQuery> locals;      // none when the language has no locals query
};

class LanguageRegistry {
public:
    static void register_language(std::string_view name, HighlightLanguage language);
    // The compiled language, or none when unknown or its queries do not compile.
    static std::shared_ptr<const CompiledLanguage> lookup(std::string_view name);
    // The registration record, uncompiled.
    static std::optional<HighlightLanguage> registered(std::string_view name);
    static std::optional<SyntaxHighlighter> language(std::string_view name);
    // `language(name)`, falling back to "text".
    static SyntaxHighlighter language_or_text(std::string_view name);
};

HighlightLanguage json_language();
// Registers the languages of the application, in their start-up order.
void register_highlight_languages();

}  // namespace zephrin::components
