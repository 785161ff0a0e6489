/*
 * Maps language names to shared entries and compiles an entry's tree-sitter queries when it is
 * first looked up. Registration only stores the record. A lookup copies the entry pointer out
 * under the registry's mutex, then compiles under the entry's own once flag, so a slow compile
 * holds up only callers that want the same entry. JSON is present from the start; the other
 * languages, among them the "text" fallback, exist only after register_highlight_languages has
 * run.
 */
#include "components/highlighter/language_registry.h"

// Must precede the PCRE2 header: it selects the 8-bit functions, which match the bytes of
// std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <tree_sitter/api.h>

#include <mutex>
#include <unordered_map>

#include "base/panic.h"
#include "components/highlighter/syntax_highlighter.h"

extern "C" {
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_html();
const TSLanguage* tree_sitter_css();
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_go();
}

namespace zephrin::components {

namespace queries {
extern const char* const html_highlights;
extern const char* const html_injections;
extern const char* const css_highlights;
extern const char* const bash_highlights;
extern const char* const rust_highlights;
extern const char* const python_highlights;
extern const char* const javascript_highlights;
extern const char* const javascript_locals;
extern const char* const typescript_highlights;
extern const char* const go_highlights;
}  // namespace queries

namespace {

// The JSON patterns in their order: later patterns win where captures overlap.
constexpr const char* kJsonQuery = R"q((comment) @comment
(string) @string
(escape_sequence) @string.escape
(number) @number
(pair key: (string) @property)
[(true) (false)] @boolean
(null) @constant.builtin
["," ":" "{" "}" "[" "]"] @punctuation
)q";

// Appended after the base Rust query, so these patterns win where captures overlap. In `Some(1)`
// the name starts with a capital and becomes a constructor, but its lower-case letters keep it out
// of the constant pattern. `MAX_LEN` passes that pattern, and so does a one-letter identifier such
// as `X`, since the second character class may match nothing.
constexpr const char* kRustAdditions = R"q((call_expression
  function: [
    (identifier) @constructor
    (scoped_identifier name: (identifier) @constructor)
  ]
  (#match? @constructor "^[A-Z]"))
(generic_function
  function: [
    (identifier) @constructor
    (scoped_identifier name: (identifier) @constructor)
  ]
  (#match? @constructor "^[A-Z]"))
((identifier) @constant
  (#match? @constant "^[A-Z][A-Z0-9_]*$"))
[(integer_literal) (float_literal)] @number
(boolean_literal) @boolean
(escape_sequence) @string.escape
(lifetime) @type
(closure_parameters (identifier) @variable.parameter)
["=" "==" "!=" "!" "+" "-" "/" "%" "+=" "-=" "*=" "/=" "%=" "&&" "||" "|" "^" "&=" "|=" "^="
 "<<" ">>" "<<=" ">>=" "<" ">" "<=" ">=" "->" "=>" "?" "@" ".." "..." "..="] @operator
(type_arguments ["<" ">"] @punctuation.bracket)
(type_parameters ["<" ">"] @punctuation.bracket)
(macro_invocation "!" @function.macro)
(macro_invocation
  macro: (scoped_identifier name: (identifier) @function.macro))
)q";

// The once flag guards `compiled`, which is written at most once and stays null when a query
// fails. `language` is set before the entry enters the map and is not changed afterwards, so it
// can be read without the mutex.
struct Entry {
    HighlightLanguage language;
    std::once_flag once;
    std::shared_ptr<const CompiledLanguage> compiled;
};

// Entries are shared so that a lookup still compiling one keeps it alive when the name is
// registered again.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Entry>> entries;
};

// Created on first use, with the thread-safe initialisation of a local static, and never deleted,
// so it remains usable while other statics are destroyed at exit. JSON goes straight into the map
// because register_language would call registry() again during its own initialisation.
Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;
        auto e = std::make_shared<Entry>();
        e->language = json_language();
        reg->entries.emplace("json", std::move(e));
        return reg;
    }();
    return *r;
}

// Gives the type-erased regex pointer its PCRE2 type back, which lets the header do without PCRE2.
void free_regex(const void* p) {
    pcre2_code_free(static_cast<pcre2_code*>(const_cast<void*>(p)));
}

}  // namespace

// Returns null when either the query or one of its literal match patterns does not compile, so a
// query is never half usable.
std::unique_ptr<CompiledQuery> CompiledQuery::compile(const TSLanguage* grammar,
                                                      std::string_view source) {
    uint32_t error_offset = 0;
    TSQueryError error = TSQueryErrorNone;
    TSQuery* q = ts_query_new(grammar, source.data(), static_cast<uint32_t>(source.size()),
                              &error_offset, &error);
    if (!q)
        return nullptr;
    // The constructor is private, hence no make_unique. From the next line on, `out` owns the
    // query and frees it in its destructor.
    std::unique_ptr<CompiledQuery> out(new CompiledQuery);
    out->query_ = q;
    uint32_t captures = ts_query_capture_count(q);
    for (uint32_t i = 0; i < captures; ++i) {
        uint32_t len = 0;
        const char* name = ts_query_capture_name_for_id(q, i, &len);
        out->capture_names_.emplace_back(name, len);
    }
    uint32_t patterns = ts_query_pattern_count(q);
    // One list per pattern, even for those without predicates, so that any valid pattern index can
    // be used directly.
    out->predicates_.resize(patterns);
    for (uint32_t p = 0; p < patterns; ++p) {
        uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(q, p, &count);
        QueryPredicate current;
        bool has_name = false;
        // Tree-sitter gives a pattern's predicates as one flat run of steps, each predicate ended
        // by a Done step. `(#match? @constant "^[A-Z]")` arrives as the string `match?`, a capture
        // id, the string `^[A-Z]` and Done; it is stored with the name "match?" and two arguments.
        for (uint32_t i = 0; i < count; ++i) {
            const TSQueryPredicateStep& step = steps[i];
            if (step.type == TSQueryPredicateStepTypeDone) {
                if (current.name == "match?" || current.name == "not-match?" ||
                    current.name == "any-match?") {
                    // Only a literal second argument is a regex to compile; in other shapes
                    // `regex` stays null, which users of the predicate must allow for.
                    if (current.args.size() == 2 && !current.args[1].is_capture) {
                        int err = 0;
                        PCRE2_SIZE off = 0;
                        const std::string& pattern = current.args[1].text;
                        pcre2_code* re =
                            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                          pattern.size(), PCRE2_UTF, &err, &off, nullptr);
                        if (!re) {
                            // The query is deleted here, so the pointer has to be cleared or the
                            // destructor of `out` would delete it a second time.
                            ts_query_delete(q);
                            out->query_ = nullptr;
                            return nullptr;
                        }
                        current.regex = std::shared_ptr<const void>(re, free_regex);
                    }
                }
                out->predicates_[p].push_back(std::move(current));
                // A moved-from predicate has unspecified contents, so the next one starts from a
                // fresh value.
                current = QueryPredicate{};
                has_name = false;
                continue;
            }
            uint32_t len = 0;
            if (step.type == TSQueryPredicateStepTypeCapture) {
                current.args.push_back({true, step.value_id, {}});
            } else {
                const char* s = ts_query_string_value_for_id(q, step.value_id, &len);
                // The first string of a predicate is its name, and later strings are literal
                // arguments.
                if (!has_name) {
                    current.name.assign(s, len);
                    has_name = true;
                } else {
                    current.args.push_back({false, 0, std::string(s, len)});
                }
            }
        }
    }
    return out;
}

CompiledQuery::~CompiledQuery() {
    if (query_)
        ts_query_delete(query_);
}

// The first `set!` with the key wins. For `(#set! injection.language "css")` the key
// "injection.language" gives "css"; a directive with a key but no value gives an empty string,
// which differs from no value at all. `pattern` is not range-checked.
std::optional<std::string> CompiledQuery::property(uint32_t pattern, std::string_view key) const {
    for (const auto& p : predicates_[pattern]) {
        if (p.name == "set!" && !p.args.empty() && !p.args[0].is_capture && p.args[0].text == key)
            return p.args.size() > 1 ? p.args[1].text : std::string();
    }
    return std::nullopt;
}

// Registering a name again replaces its entry with one whose once flag is unused, so the next
// lookup compiles the new queries. Compiled languages already handed out live on through their
// shared pointers.
void LanguageRegistry::register_language(std::string_view name, HighlightLanguage language) {
    auto e = std::make_shared<Entry>();
    e->language = std::move(language);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries[std::string(name)] = std::move(e);
}

// Returns a copy made under the lock, so a later registration under the same name does not affect
// it.
std::optional<HighlightLanguage> LanguageRegistry::registered(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(std::string(name));
    if (it == r.entries.end())
        return std::nullopt;
    return it->second->language;
}

std::shared_ptr<const CompiledLanguage> LanguageRegistry::lookup(std::string_view name) {
    std::shared_ptr<Entry> e;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.entries.find(std::string(name));
        if (it == r.entries.end())
            return nullptr;
        e = it->second;
    }
    // Concurrent callers wait here until the first has finished. An early return also counts as
    // finished: a failed compile is not tried again until the name is registered anew.
    std::call_once(e->once, [&] {
        auto c = std::make_shared<CompiledLanguage>();
        c->language = e->language;
        c->highlights = CompiledQuery::compile(e->language.grammar, e->language.highlights_query);
        // The highlights query is compiled unconditionally, whereas the next two are skipped when
        // their source is empty and stay null.
        if (!c->highlights)
            return;
        if (!e->language.injections_query.empty()) {
            c->injections =
                CompiledQuery::compile(e->language.grammar, e->language.injections_query);
            if (!c->injections)
                return;
        }
        if (!e->language.locals_query.empty()) {
            c->locals = CompiledQuery::compile(e->language.grammar, e->language.locals_query);
            if (!c->locals)
                return;
        }
        // Published only once every query has compiled, so a caller sees a complete language or
        // none.
        e->compiled = std::move(c);
    });
    return e->compiled;
}

std::optional<SyntaxHighlighter> LanguageRegistry::language(std::string_view name) {
    auto compiled = lookup(name);
    if (!compiled)
        return std::nullopt;
    return SyntaxHighlighter(std::move(compiled));
}

// Panics through the check if "text" is missing, so the application's languages must be registered
// first.
SyntaxHighlighter LanguageRegistry::language_or_text(std::string_view name) {
    if (auto h = language(name))
        return std::move(*h);
    auto text = language("text");
    ZCHECK(text.has_value(), "the `text` language is registered");
    return std::move(*text);
}

// Called while the registry is being initialised, so it must not use the registry itself.
HighlightLanguage json_language() {
    return {"json", kJsonQuery, "", tree_sitter_json()};
}

void register_highlight_languages() {
    // No Dockerfile grammar is available: "dockerfile" is not registered and shows as text.
    LanguageRegistry::register_language(
        "html",
        HighlightLanguage{"html", queries::html_highlights, "", tree_sitter_html()}.with_injections(
            queries::html_injections));
    // "text" borrows JSON's grammar, which the registry holds from its creation.
    auto json = LanguageRegistry::registered("json");
    ZCHECK(json.has_value(), "built-in JSON grammar");
    LanguageRegistry::register_language("text",
                                        {"text", "", json->injections_query, json->grammar});
    auto add = [](const char* name, std::string query, const TSLanguage* grammar) {
        LanguageRegistry::register_language(name, {name, std::move(query), "", grammar});
    };
    add("css", queries::css_highlights, tree_sitter_css());
    add("bash", queries::bash_highlights, tree_sitter_bash());
    // The newline keeps the end of one query from running into the start of the next.
    add("rust", std::string(queries::rust_highlights) + "\n" + kRustAdditions, tree_sitter_rust());
    add("python", queries::python_highlights, tree_sitter_python());
    LanguageRegistry::register_language(
        "javascript", HighlightLanguage{"javascript",
                                        std::string(queries::javascript_highlights) +
                                            "\n(string_fragment) @string\n",
                                        "", tree_sitter_javascript()}
                          .with_locals(queries::javascript_locals));
    // Order matters: TypeScript's patterns follow JavaScript's and so override them where they
    // overlap.
    std::string ts = std::string(queries::javascript_highlights) + "\n" +
                     queries::typescript_highlights + "\n(string_fragment) @string\n";
    // TypeScript's highlights build on JavaScript's, and so do its scopes.
    for (auto [name, grammar] :
         {std::pair{"typescript", tree_sitter_typescript()}, std::pair{"tsx", tree_sitter_tsx()}})
        LanguageRegistry::register_language(
            name, HighlightLanguage{name, ts, "", grammar}.with_locals(queries::javascript_locals));
    add("go", queries::go_highlights, tree_sitter_go());
}

}  // namespace zephrin::components
