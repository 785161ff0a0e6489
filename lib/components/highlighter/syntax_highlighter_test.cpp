#include "components/highlighter/syntax_highlighter.h"

#include <gtest/gtest.h>

namespace zephrin::components {
namespace {

const gui::Hsla kString = gui::hsla(0.3f, 0.5f, 0.5f, 1);
const gui::Hsla kProperty = gui::hsla(0.9f, 0.5f, 0.5f, 1);
const gui::Hsla kConstructor = gui::hsla(0.1f, 0.5f, 0.5f, 1);
const gui::Hsla kConstant = gui::hsla(0.2f, 0.5f, 0.5f, 1);
const gui::Hsla kKeyword = gui::hsla(0.7f, 0.5f, 0.5f, 1);

SyntaxTheme test_theme() {
    SyntaxTheme t;
    t.name = "test";
    t.styles = {{"string", kString},
                {"property", kProperty},
                {"constructor", kConstructor},
                {"constant", kConstant},
                {"keyword", kKeyword}};
    return t;
}

struct HighlighterTest : ::testing::Test {
    static void SetUpTestSuite() { register_highlight_languages(); }

    SyntaxHighlighter parsed(std::string_view language, const std::string& text) {
        auto h = LanguageRegistry::language_or_text(language);
        h.update(Rope(text), std::nullopt);
        return h;
    }
    // The colour at byte `at`.
    std::optional<gui::Hsla> color_at(const SyntaxHighlighter& h, size_t at, size_t len) {
        for (const auto& span : h.highlight_range(0, len, test_theme()))
            if (span.range.start <= at && at < span.range.end)
                return span.style.color;
        return std::nullopt;
    }
};

// Every language of the start-up table compiles its queries.
TEST_F(HighlighterTest, EveryRegisteredLanguageCompiles) {
    for (const char* name : {"json", "html", "text", "css", "bash", "rust", "python", "javascript",
                             "typescript", "tsx", "go"})
        EXPECT_NE(LanguageRegistry::lookup(name), nullptr) << name;
    EXPECT_EQ(LanguageRegistry::lookup("Rust"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(LanguageRegistry::lookup("dockerfile"), nullptr) << "no grammar here: plain text";
    EXPECT_EQ(LanguageRegistry::language_or_text("dockerfile").language_name(), "text");
}

// The text language and empty ranges give one unstyled span.
TEST_F(HighlighterTest, TextIsOneUnstyledSpan) {
    auto h = parsed("markdown", "# title\nbody");
    EXPECT_EQ(h.language_name(), "text");
    auto spans = h.highlight_range(0, 12, test_theme());
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], (HighlightSpan{{0, 12}, {}}));
    auto json = parsed("json", "{}");
    EXPECT_EQ(json.highlight_range(1, 1, test_theme()), (std::vector<HighlightSpan>{{{1, 1}, {}}}));
}

// A later pattern wins: the JSON key takes `property`, values `string`; spans cover the range.
TEST_F(HighlighterTest, LaterPatternsWinAndSpansCoverTheRange) {
    std::string text = R"({"key": "value"})";
    auto h = parsed("json", text);
    EXPECT_EQ(color_at(h, 2, text.size()), kProperty);
    EXPECT_EQ(color_at(h, 10, text.size()), kString);
    auto spans = h.highlight_range(0, text.size() + 5, test_theme());
    EXPECT_EQ(spans.front().range.start, 0u);
    EXPECT_EQ(spans.back().range.end, text.size() + 5);
    for (size_t i = 1; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].range.start, spans[i - 1].range.end);
        EXPECT_FALSE(spans[i].style == spans[i - 1].style);
    }
}

// A capture name without its own colour falls back to its first part.
TEST_F(HighlighterTest, CaptureNamesFallBackToTheirFirstPart) {
    SyntaxTheme t;
    t.styles = {{"string", kString}};
    auto h = parsed("json", R"({"k": 1})");
    auto spans = h.highlight_range(0, 8, t);
    bool key_coloured = false;
    for (const auto& s : spans)
        if (s.range.start <= 1 && 2 <= s.range.end)
            key_coloured = s.style.color == kString;
    EXPECT_TRUE(key_coloured);
}

// Host-evaluated predicates: a call of a capitalised name is a constructor, all caps a constant.
TEST_F(HighlighterTest, RustPredicates) {
    std::string text = "fn main() { let x = Some(MAX_LEN); }";
    auto h = parsed("rust", text);
    EXPECT_EQ(color_at(h, text.find("Some"), text.size()), kConstructor);
    EXPECT_EQ(color_at(h, text.find("MAX_LEN"), text.size()), kConstant);
    EXPECT_EQ(color_at(h, 0, text.size()), kKeyword);
}

// HTML script bodies are parsed as JavaScript.
TEST_F(HighlighterTest, HtmlInjectsJavaScript) {
    std::string text = "<p>x</p><script>const s = \"hi\";</script>";
    auto h = parsed("html", text);
    EXPECT_EQ(h.injection_count(), 1u);
    EXPECT_EQ(color_at(h, text.find("const"), text.size()), kKeyword);
    EXPECT_EQ(color_at(h, text.find("\"hi\"") + 1, text.size()), kString);
}

// HTML style bodies are parsed as CSS, each region as a document of its own.
TEST_F(HighlighterTest, HtmlInjectsCssIntoStyleElements) {
    std::string text = "<style>p { color: red; }</style><script>let a = 1;</script>";
    auto h = parsed("html", text);
    EXPECT_EQ(h.injection_count(), 2u);
    EXPECT_EQ(color_at(h, text.find("color"), text.size()), kProperty);
    EXPECT_EQ(color_at(h, text.find("let"), text.size()), kKeyword);
}

// Registering a name again replaces it for new highlighters; one made before keeps its language.
TEST_F(HighlighterTest, ARegistrationReplacesTheEarlierOne) {
    auto json = LanguageRegistry::registered("json");
    ASSERT_TRUE(json);
    HighlightLanguage strings_only = *json;
    strings_only.highlights_query = "(string) @string\n";
    LanguageRegistry::register_language("probe-json", strings_only);
    auto before = LanguageRegistry::language_or_text("probe-json");
    HighlightLanguage keys = *json;
    keys.highlights_query = "(pair key: (string) @property)\n";
    LanguageRegistry::register_language("probe-json", keys);
    auto after = LanguageRegistry::language_or_text("probe-json");
    std::string text = R"({"k": "v"})";
    before.update(Rope(text), std::nullopt);
    after.update(Rope(text), std::nullopt);
    EXPECT_EQ(color_at(before, 2, text.size()), kString);
    EXPECT_EQ(color_at(after, 2, text.size()), kProperty);
}

// Each text predicate is evaluated on the node's text; the negated forms are the opposites.
TEST_F(HighlighterTest, TextPredicatesAndTheirNegations) {
    auto json = LanguageRegistry::registered("json");
    ASSERT_TRUE(json);
    struct Case {
        const char* predicate;
        bool string_styled;  // on the string "v"
    } cases[] = {
        {R"((#eq? @string "\"v\""))", true},
        {R"((#not-eq? @string "\"v\""))", false},
        {R"((#any-of? @string "\"v\"" "\"w\""))", true},
        {R"((#any-of? @string "\"w\""))", false},
        {R"((#not-any-of? @string "\"v\"" "\"w\""))", false},
        {R"((#not-any-of? @string "\"w\""))", true},
        {R"((#match? @string "^.v.$"))", true},
        {R"((#not-match? @string "^.v.$"))", false},
    };
    const std::string text = R"({"k": "v"})";
    for (const auto& c : cases) {
        HighlightLanguage probe = *json;
        probe.highlights_query =
            std::string("((pair value: (string) @string) ") + c.predicate + ")\n";
        LanguageRegistry::register_language("probe-predicates", probe);
        auto h = LanguageRegistry::language_or_text("probe-predicates");
        h.update(Rope(text), std::nullopt);
        EXPECT_EQ(color_at(h, 7, text.size()) == kString, c.string_styled) << c.predicate;
    }
}

// "#is-not? local": a builtin name shadowed by a local definition is not highlighted as the
// builtin in the definition's scope, and is outside it.
TEST_F(HighlighterTest, ABuiltinNameDefinedLocallyIsNotTheBuiltin) {
    const gui::Hsla builtin = gui::hsla(0.5f, 0.5f, 0.5f, 1);
    SyntaxTheme theme = test_theme();
    theme.styles["variable.builtin"] = builtin;
    auto color = [&](const SyntaxHighlighter& h, size_t at, size_t len) {
        for (const auto& span : h.highlight_range(0, len, theme))
            if (span.range.start <= at && at < span.range.end)
                return span.style.color;
        return std::optional<gui::Hsla>();
    };
    //                        0         1         2         3         4         5
    //                        0123456789012345678901234567890123456789012345678901234567
    const std::string text = "function f() { const console = 1; console; }\nconsole;\n";
    auto h = parsed("javascript", text);
    EXPECT_NE(color(h, 34, text.size()), std::optional<gui::Hsla>(builtin)) << "the local one";
    EXPECT_EQ(color(h, 45, text.size()), std::optional<gui::Hsla>(builtin)) << "outside its scope";
}

// A cancelled parse leaves no tree and one unstyled span.
TEST_F(HighlighterTest, CancelledParseHasNoTree) {
    auto h = parsed("rust", "fn main() {}");
    ASSERT_TRUE(h.has_tree());
    std::atomic<bool> cancel{true};
    h.parse(Rope("fn main() { 1 }"), SyntaxTree(), cancel);
    EXPECT_FALSE(h.has_tree()) << "no tree from before is kept for another text";
    EXPECT_EQ(h.highlight_range(0, 12, test_theme()).size(), 1u);
}

// The TypeScript query joins the JavaScript one first, then its own, then string fragments.
TEST_F(HighlighterTest, TypeScriptHighlights) {
    std::string text = "interface A { b: string }\nconst c = 'd';";
    auto h = parsed("typescript", text);
    EXPECT_EQ(color_at(h, text.find("const"), text.size()), kKeyword);
    EXPECT_EQ(color_at(h, text.find("'d'") + 1, text.size()), kString);
}

// Edits with a tree edit reparse incrementally to the same result as a fresh parse.
TEST_F(HighlighterTest, IncrementalUpdate) {
    auto h = parsed("json", R"({"a": 1})");
    Rope next(R"({"a": "x"})");
    h.update(next, TextEdit{6, 7, 9, {0, 6}, {0, 7}, {0, 9}});
    auto fresh = parsed("json", next.to_string());
    EXPECT_EQ(h.highlight_range(0, next.len(), test_theme()),
              fresh.highlight_range(0, next.len(), test_theme()));
}

}  // namespace
}  // namespace zephrin::components
