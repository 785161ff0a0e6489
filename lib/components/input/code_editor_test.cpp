#include <gtest/gtest.h>

#include "components/highlighter/language_registry.h"
#include "components/input/code_editor_mode.h"
#include "components/input/test_support/input_fixture.h"
#include "components/input/text_wrapper.h"
#include "components/theme/theme.h"

namespace zephrin::components {
namespace {

struct CodeEditorTest : testing::InputFixture {
    static void SetUpTestSuite() { register_highlight_languages(); }
    const CodeEditorSyntax& syntax() { return *std::get<CodeEditorMode>(state().mode()).syntax; }
    // The colours of the glyph runs painted in the last frame, top to bottom.
    std::vector<gui::Hsla> glyph_colors() {
        std::vector<gui::Hsla> out;
        for (const auto& p : window->scene().primitives())
            if (const auto* g = std::get_if<gui::GlyphRun>(&p.kind))
                out.push_back(g->color);
        return out;
    }
};

// The first parse waits 40 ms; the parse then runs in the background and is swapped in.
TEST_F(CodeEditorTest, ParsesFortyMillisecondsAfterTheFirstRender) {
    open([](InputState s) {
        return std::move(s).code_editor("rust").default_value("fn main() {}");
    });
    EXPECT_FALSE(syntax().highlighter());
    cx.advance_clock(std::chrono::milliseconds(39));
    EXPECT_FALSE(syntax().highlighter());
    cx.advance_clock(std::chrono::milliseconds(1));
    window->run_until_parked();
    ASSERT_TRUE(syntax().highlighter());
    EXPECT_TRUE(syntax().highlighter()->has_tree());
}

// Ten keys within 40 ms start ten reparses; only the last one parses and applies.
TEST_F(CodeEditorTest, TypingBurstParsesOnce) {
    open([](InputState s) {
        return std::move(s).code_editor("rust").default_value("fn main() {}");
    });
    cx.advance_clock(std::chrono::milliseconds(40));
    size_t before = syntax().applied_parses();
    focus();
    for (int i = 0; i < 10; ++i) {
        window->simulate_input("x");
        cx.advance_clock(std::chrono::milliseconds(3));
    }
    cx.advance_clock(std::chrono::milliseconds(40));
    window->run_until_parked();
    EXPECT_EQ(syntax().applied_parses(), before + 1);
    EXPECT_EQ(syntax().highlighter()->text().to_string(), text());
}

// A parse for the old language is dropped after a switch.
TEST_F(CodeEditorTest, LanguageSwitchDropsTheOldParse) {
    open([](InputState s) { return std::move(s).code_editor("rust").default_value("{\"a\": 1}"); });
    cx.advance_clock(std::chrono::milliseconds(20));
    update([](InputState& s, auto& c) { s.set_highlight_language("json", c); });
    cx.advance_clock(std::chrono::milliseconds(100));
    window->run_until_parked();
    ASSERT_TRUE(syntax().highlighter());
    EXPECT_EQ(syntax().highlighter()->language_name(), "json");
}

// No shaping or highlighting sees more than 16 KiB of a line: a 20,000-byte JSON string is
// coloured in its first 16,384 bytes and painted in the default colour after them.
TEST_F(CodeEditorTest, LongLinesAreHighlightedForTheirFirst16KiBOnly) {
    std::string line = "\"" + std::string(19998, 'a') + "\"";
    open(
        [&](InputState s) {
            return std::move(s).code_editor("json").soft_wrap(false).default_value(line);
        },
        {800, 200});
    cx.advance_clock(std::chrono::milliseconds(40));
    window->run_until_parked();
    auto colors = glyph_colors();
    const auto& theme = theme::Theme::global(cx.app());
    gui::Hsla string_color = theme.syntax->styles.at("string");
    bool highlighted_row = false, default_row = false;
    for (const auto& c : colors) {
        highlighted_row |= c == string_color;
        default_row |= c == theme.foreground;
    }
    EXPECT_TRUE(highlighted_row);
    EXPECT_TRUE(default_row) << "the bytes after 16,384 keep the default colour";
}

// A text growing past 8 MiB loses its highlighting at that edit and never parses while it is that
// large; shrinking back below parses again from the next change.
TEST_F(CodeEditorTest, TextsOverEightMebibytesAreNotHighlighted) {
    const std::string base = "{\"a\": 1}\n";
    open([&](InputState s) { return std::move(s).code_editor("json").default_value(base); });
    cx.advance_clock(std::chrono::milliseconds(40));
    window->run_until_parked();
    ASSERT_TRUE(syntax().highlighter());
    std::string filler;
    while (filler.size() <= kLargeTextBytes)
        filler += std::string(99, ' ') + "\n";
    update([&](InputState& s, auto& c) { s.replace_bytes({base.size(), base.size()}, filler, c); });
    EXPECT_FALSE(syntax().highlighter());
    EXPECT_FALSE(syntax().parse_pending());
    cx.advance_clock(std::chrono::milliseconds(100));
    window->run_until_parked();
    EXPECT_FALSE(syntax().highlighter());
    update([&](InputState& s, auto& c) {
        s.replace_bytes({base.size(), base.size() + filler.size()}, "", c);
    });
    cx.advance_clock(std::chrono::milliseconds(40));
    window->run_until_parked();
    ASSERT_TRUE(syntax().highlighter());
    EXPECT_TRUE(syntax().highlighter()->has_tree());
}

// A language that is not registered is plain text: one unstyled span, no error.
TEST_F(CodeEditorTest, AnUnknownLanguageHighlightsAsText) {
    open([](InputState s) {
        return std::move(s).code_editor("cobol").default_value("DISPLAY 'HI'.");
    });
    cx.advance_clock(std::chrono::milliseconds(40));
    window->run_until_parked();
    ASSERT_TRUE(syntax().highlighter());
    EXPECT_EQ(syntax().highlighter()->language_name(), "text");
    const auto& theme = theme::Theme::global(cx.app());
    EXPECT_EQ(syntax().highlighter()->highlight_range(0, 13, *theme.syntax).size(), 1u);
}

// A multi-line plain field or an auto-grow one never parses.
TEST_F(CodeEditorTest, PlainFieldsNeverParse) {
    open([](InputState s) { return std::move(s).multi_line().default_value("fn main() {}"); });
    cx.advance_clock(std::chrono::milliseconds(100));
    EXPECT_FALSE(state().is_code_editor());
}

// The rightmost inked column of light text on black in `pixels` between the rows `top` and
// `bottom`; -1 when nothing there is inked.
int right_edge(const std::vector<uint8_t>& pixels, int width, float top, float bottom) {
    int right = -1;
    for (int y = int(top); y < int(bottom); ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            if (pixels[at] + pixels[at + 1] + pixels[at + 2] > 3 * 96)
                right = std::max(right, x);
        }
    return right;
}

// Columns of code line up: a code editor draws in the theme's monospace family whatever family
// surrounds it, and any input draws in the family it is placed under. Ten narrow letters then end
// where ten wide ones do, and only a proportional family tells them apart.
TEST(InputFamily, CodeIsMonospaceAndInputsKeepTheFamilyAroundThem) {
    struct Case {
        const char* why;
        bool code_editor;
        const char* family_around;
        bool columns_line_up;
    };
    const Case cases[] = {
        {"a code editor in the interface font", true, "Geist", true},
        {"a code editor under a monospace family", true, "Geist Mono", true},
        {"a plain input under a monospace family", false, "Geist Mono", true},
        {"a plain input in the interface font", false, "Geist", false},
    };
    // A window of its own for each case.
    struct Window : testing::InputFixture {
        void TestBody() override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Window fixture;
        fixture.SetUp();
        fixture.surround = [&](Input input) -> gui::AnyElement {
            return gui::div()
                .size_full()
                .flex_col()
                .bg(gui::black())
                .text_color(gui::white())
                .font_family(c.family_around)
                .child(std::move(input));
        };
        fixture.open([&](InputState s) {
            s = c.code_editor ? std::move(s).code_editor("text") : std::move(s).multi_line();
            return std::move(s).default_value("iiiiiiiiii\nmmmmmmmmmm");
        });
        fixture.window->draw();
        const auto& painted = fixture.state().last_layout();
        ASSERT_TRUE(painted);
        ASSERT_EQ(painted->lines.size(), 2u);
        const auto pixels = fixture.window->render_rgba(gui::black());
        std::vector<int> edges;
        for (const auto& line : painted->lines)
            edges.push_back(right_edge(pixels, 400, line.top, line.top + painted->line_height));
        if (c.columns_line_up)
            EXPECT_NEAR(edges[0], edges[1], 2) << "iiiiiiiiii against mmmmmmmmmm";
        else
            EXPECT_LT(edges[0] + 20, edges[1]) << "iiiiiiiiii against mmmmmmmmmm";
    }
}

}  // namespace
}  // namespace zephrin::components
