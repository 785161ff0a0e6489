/*
 * Drives the text view's state on a test clock: a test offers a source, moves time forward and
 * then reads the document, the parse count or a drawn frame. The first text is parsed inside the
 * offer, while later changes wait 16 ms, so advance_clock must come before run_until_parked and
 * both before a check on a later parse. The window tests don't call offer themselves; they change
 * a captured source and draw, which hands it to the view. The table test near the end needs
 * neither clock nor app.
 */
#include "components/text/text_view.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/test/test_window.h"

namespace zephrin::components::text {
namespace {

using namespace std::chrono_literals;

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    gui::App& app() { return cx_; }

    // The offer runs inside app().update because the state needs a Context of its own type.
    // Leaving out the style offers a default-built one, which counts as equal to any other default
    // style.
    void offer(const gui::Entity<TextViewState>& state, const TextSource& source,
               const TextViewStyle& style = {}) {
        app().update(state, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
            s.offer(source, style, cx);
        });
    }

    // Gives "" while there is no document. The parsed texts expected here end in a newline, so a
    // missing document can't pass for one of them.
    std::string plain(const gui::Entity<TextViewState>& state) {
        const auto& doc = state.read(app()).document();
        return doc ? doc->plain_text->str() : "";
    }

    gui::TestAppContext cx_;
};

TEST_F(TextViewTest, FirstTextParsesAtOnceAndOnlyOnce) {
    // The first text is there without waiting; offering the same text again parses nothing.
    auto state = app().new_entity<TextViewState>(TextViewState());
    TextSource source = TextSource::markdown("# Hi");
    offer(state, source);
    EXPECT_EQ(plain(state), "Hi\n");
    // Each round moves 20 ms, longer than the 16 ms wait, so a parse scheduled by a repeated offer
    // would have run and been counted.
    for (int i = 0; i < 5; ++i) {
        offer(state, source);
        cx_.advance_clock(20ms);
        cx_.run_until_parked();
    }
    EXPECT_EQ(state.read(app()).parses(), 1u);
}

TEST_F(TextViewTest, BurstOfAppendsIsOneParse) {
    // Ten appends within 5 ms give one parse, 16 ms after the first, of all ten.
    auto state = app().new_entity<TextViewState>(TextViewState());
    TextSource source = TextSource::markdown("a");
    offer(state, source);
    // The offers fall at 0, 0.5 and so on up to 4.5 ms, and the loop ends at 5 ms, still inside
    // the wait that the first append started.
    for (int i = 0; i < 10; ++i) {
        source.push_str("b");
        offer(state, source);
        cx_.advance_clock(500us);
        cx_.run_until_parked();
    }
    EXPECT_EQ(state.read(app()).parses(), 1u);
    // 5 ms + 11 ms reaches exactly 16 ms after the first append. If each append restarted the
    // wait, the last one would be due at 20.5 ms and the count would still be 1 here.
    cx_.advance_clock(11ms);
    cx_.run_until_parked();
    EXPECT_EQ(state.read(app()).parses(), 2u);
    EXPECT_EQ(plain(state), "abbbbbbbbbb\n");
    // Another 100 ms shows that the burst left no second parse waiting.
    cx_.advance_clock(100ms);
    cx_.run_until_parked();
    EXPECT_EQ(state.read(app()).parses(), 2u);
}

TEST_F(TextViewTest, ChangingTheFormatReparses) {
    // The same text as plain text is a new source.
    auto state = app().new_entity<TextViewState>(TextViewState());
    offer(state, TextSource::markdown("**x**"));
    // As Markdown the asterisks would be markup and vanish from the plain text, so finding them
    // below proves that the second source was parsed as plain text.
    offer(state, TextSource::plain("**x**"));
    cx_.advance_clock(16ms);
    cx_.run_until_parked();
    EXPECT_EQ(plain(state), "**x**\n");
}

TEST_F(TextViewTest, OnlyAChangedStyleReparses) {
    // An equal style costs nothing; another code font family is a new parse.
    auto state = app().new_entity<TextViewState>(TextViewState());
    TextSource source = TextSource::markdown("`x`");
    offer(state, source);
    // A separate object with equal values, so the check covers comparison by value and not by
    // identity.
    TextViewStyle same;
    offer(state, source, same);
    cx_.advance_clock(16ms);
    cx_.run_until_parked();
    EXPECT_EQ(state.read(app()).parses(), 1u);
    TextViewStyle geist;
    geist.font_family = "Geist";
    offer(state, source, geist);
    cx_.advance_clock(16ms);
    cx_.run_until_parked();
    EXPECT_EQ(state.read(app()).parses(), 2u);
}

TEST_F(TextViewTest, FailedParseKeepsTheLastDocument) {
    // A failure shows its message above the last good document; the next good parse clears it.
    auto fail_on_bang = [](ParseCache& cache, const TextSource& s, const TextViewStyle& st,
                           const SyntaxTheme& sy) -> ParseResult {
        // Returning a string is the failure side of ParseResult; other input goes to the real
        // parser, so one state can fail and then recover.
        if (s.text().find('!') != std::string::npos)
            return std::string("1:1: bad input (test:bang)");
        return parse_content(cache, s, st, sy);
    };
    auto state = app().new_entity<TextViewState>(TextViewState(fail_on_bang));
    TextSource source = TextSource::markdown("kept text");
    // The builder captures source and state by reference, so a change to source reaches the view
    // at the next draw.
    auto window = gui::TestWindow::open(
        cx_,
        [&](gui::Window& w, gui::App& a) -> gui::AnyElement {
            return gui::div().size_full().child(text_view(state, source, RenderContext{}, w, a));
        },
        {400, 200});
    source.push_str("!");
    window.draw();
    cx_.advance_clock(16ms);
    window.run_until_parked();
    // The tree is a string taken at this moment, so it has to be fetched again after the next
    // parse.
    std::string tree = window.element_tree();
    EXPECT_NE(tree.find("Failed to parse content"), std::string::npos);
    EXPECT_NE(tree.find("1:1: bad input (test:bang)"), std::string::npos);
    EXPECT_NE(tree.find("kept text"), std::string::npos);
    source = TextSource::markdown("fine again");
    window.draw();
    cx_.advance_clock(16ms);
    window.run_until_parked();
    tree = window.element_tree();
    EXPECT_EQ(tree.find("Failed to parse content"), std::string::npos);
    EXPECT_NE(tree.find("fine again"), std::string::npos);
}

// The glyph colours' alpha of the last frame, in paint order, one per glyph run.
std::vector<float> run_alphas(const gui::TestWindow& window) {
    std::vector<float> out;
    for (const auto& p : window.scene().primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p.kind))
            out.push_back(run->color.a);
    return out;
}

TEST_F(TextViewTest, StreamedTextFadesInAndSettles) {
    // "ab" grows to "abcd" with a 180 ms reveal: "cd" starts transparent and is opaque 180 ms
    // later, while "ab" never fades.
    auto state = app().new_entity<TextViewState>(TextViewState());
    TextSource source = TextSource::markdown("ab");
    RevealOptions reveal{std::chrono::milliseconds(180), 0, false};
    auto window = gui::TestWindow::open(
        cx_,
        [&](gui::Window& w, gui::App& a) -> gui::AnyElement {
            return gui::div()
                .size_full()
                .text_color(gui::rgb(0xEDEDED))
                .child(text_view(state, source, RenderContext{}, reveal, w, a));
        },
        {400, 100});
    // gui::rgb gives the text an alpha of 1, so a lower alpha in a run can come only from the
    // reveal.
    for (float alpha : run_alphas(window))
        EXPECT_FLOAT_EQ(alpha, 1);
    source.push_str("cd");
    // The draw offers the grown text, the 16 ms let its parse run, and the frame that follows
    // catches "cd" at the start of its fade.
    window.draw();
    cx_.advance_clock(16ms);
    window.run_until_parked();
    EXPECT_EQ(state.read(app()).document()->plain_text->str(), "abcd\n");
    auto faded = run_alphas(window);
    // On an empty vector min_element returns end(), which must not be dereferenced, so the test
    // stops here if nothing was painted.
    ASSERT_FALSE(faded.empty()) << window.element_tree();
    // The lowest alpha belongs to "cd" and the highest to "ab". The bound of 0.2 leaves room for a
    // fade that has already moved a little.
    EXPECT_LT(*std::min_element(faded.begin(), faded.end()), 0.2f);
    EXPECT_FLOAT_EQ(*std::max_element(faded.begin(), faded.end()), 1);
    cx_.advance_clock(200ms);
    window.draw();
    for (float alpha : run_alphas(window))
        EXPECT_FLOAT_EQ(alpha, 1);
}

TEST(RevealEffects, HighlightsAreCutToEachTextOnCharacterBoundaries) {
    gui::TimePoint t{};
    // Builds a highlight over the document bytes from s up to but not including e; the 2 is the
    // blur that each effect must carry over.
    auto h = [&](size_t s, size_t e) {
        return RevealHighlight{s, e, t, std::chrono::milliseconds(100), 2, 1};
    };
    struct Case {
        const char* why;
        std::vector<RevealHighlight> reveal;
        // Where the text begins in the document. The highlights count from the document's start,
        // the expected ranges from the text's.
        size_t start;
        std::string text;
        std::vector<std::pair<size_t, size_t>> ranges;
    };
    // With a start of 10, the highlight 12 to 14 becomes 2 to 4, and an end of 40 becomes 30 and
    // is cut to the length 6. In "aébc" the é takes bytes 1 and 2, so a start of 2 moves back to
    // 1. In the overlap case 14 to 16 is listed first, yet 10 to 15 wins because it starts
    // earlier; the other keeps just 5 to 6.
    const Case cases[] = {
        {"inside", {h(12, 14)}, 10, "abcdef", {{2, 4}}},
        {"past the end is cut", {h(14, 40)}, 10, "abcdef", {{4, 6}}},
        {"before the start is cut", {h(0, 12)}, 10, "abcdef", {{0, 2}}},
        {"elsewhere", {h(0, 5), h(30, 40)}, 10, "abcdef", {}},
        {"inside a multi-byte character moves to its start",
         {h(12, 14)},
         10,
         "a\u00e9bc",
         {{1, 4}}},
        {"overlaps give way to the earlier",
         {h(14, 16), h(10, 15)},
         10,
         "abcdef",
         {{0, 5}, {5, 6}}},
    };
    for (const auto& c : cases) {
        auto effects = reveal_effects(c.reveal, c.start, c.text);
        std::vector<std::pair<size_t, size_t>> got;
        for (const auto& e : effects) {
            got.emplace_back(e.start, e.end);
            EXPECT_FLOAT_EQ(e.blur, 2) << c.why;
            EXPECT_TRUE(e.reveal) << c.why;
        }
        EXPECT_EQ(got, c.ranges) << c.why;
    }
}

TEST_F(TextViewTest, DroppedStateEndsTheParseTask) {
    // A state released while its parse waits leaves nothing behind: the waiting parse never runs.
    auto parsed = std::make_shared<std::vector<std::string>>();
    auto recording = [parsed](ParseCache& cache, const TextSource& s, const TextViewStyle& st,
                              const SyntaxTheme& sy) -> ParseResult {
        parsed->push_back(s.text());
        return parse_content(cache, s, st, sy);
    };
    // The optional lets the test release its handle in the middle of the function instead of at
    // the end of the scope.
    std::optional<gui::Entity<TextViewState>> state =
        app().new_entity<TextViewState>(TextViewState(recording));
    TextSource source = TextSource::markdown("a");
    offer(*state, source);
    source.push_str("b");
    offer(*state, source);
    state.reset();
    // 50 ms is well past the 16 ms wait, so a surviving task would have added "ab" to the list.
    cx_.advance_clock(50ms);
    cx_.run_until_parked();
    EXPECT_EQ(*parsed, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace zephrin::components::text
