#include "components/text/render.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::components::text {
namespace {

TEST(ListMarkers, ByDepth) {
    // Numbered lists count 1, A, a by depth (a again deeper); bullets cycle ●, ○, ▪.
    EXPECT_EQ(list_marker(true, 0, 0), "1. ");
    EXPECT_EQ(list_marker(true, 0, 11), "12. ");
    EXPECT_EQ(list_marker(true, 1, 0), "A. ");
    EXPECT_EQ(list_marker(true, 1, 26), "A. ");
    EXPECT_EQ(list_marker(true, 2, 1), "b. ");
    EXPECT_EQ(list_marker(true, 3, 0), "a. ");
    EXPECT_EQ(list_marker(false, 0, 5), "●");
    EXPECT_EQ(list_marker(false, 1, 0), "○");
    EXPECT_EQ(list_marker(false, 2, 0), "▪");
    EXPECT_EQ(list_marker(false, 3, 0), "●");
}

TEST(TableColumns, WeightsAreCappedCharacterCounts) {
    // A column weighs its longest cell in characters, at most 120; short rows count where present.
    Table t;
    t.rows.push_back({InlineText::from_plain("é"), InlineText::from_plain(std::string(500, 'x'))});
    t.rows.push_back({InlineText::from_plain("abc")});
    t.rows.push_back({InlineText::from_plain(""), InlineText::from_plain(""), InlineText::from_plain("")});
    EXPECT_EQ(table_column_weights(t), (std::vector<size_t>{3, 120, 0}));
}

TEST(InlineHighlights, SpansBecomeLayeredRuns) {
    // Bold inside a link gives weight, link colour and underline in one run.
    ParseCache cache;
    auto doc = std::get<0>(parse_content(cache, TextSource::markdown("[**b**](u) x"), {}, {}));
    const auto& text = doc->root.as<Group>()->children[0].as<Paragraph>()->text;
    auto runs = inline_highlights(text, {});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].range, (ByteRange{0, 1}));
    EXPECT_EQ(runs[0].style.font_weight, 700);
    EXPECT_TRUE(runs[0].style.underline);
    EXPECT_TRUE(runs[0].style.color);
    EXPECT_FALSE(runs[1].style.font_weight);
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { testing::install_widget_environment(cx_); }

    gui::TestWindow show(const ParseResult& doc, gui::Size<> size) {
        return gui::TestWindow::open(
            cx_,
            [doc](gui::Window& w, gui::App& app) -> gui::AnyElement {
                return gui::div()
                    .size_full()
                    .p(gui::px(16))
                    .bg(gui::rgb(0x0F0F0F))
                    .text_color(gui::rgb(0xEDEDED))
                    .child(render_document(doc, RenderContext{}, w, app));
            },
            size);
    }

    gui::TestAppContext cx_;
};

constexpr const char* kMessage =
    "# Release notes\n\n"
    "1. Parse\n"
    "   1. Blocks\n"
    "      1. Lists\n"
    "      2. Tables\n"
    "   2. Inlines\n"
    "2. Render\n\n"
    "- [x] tests written\n"
    "- [ ] benchmarks run\n\n"
    "| name | kind | size |\n"
    "|:-----|:----:|-----:|\n"
    "| node.cpp | model | 12 |\n"
    "| render.cpp | view | 340 |\n\n"
    "```cpp\nint main() {\n    return 0;\n}\n```\n\n"
    "> Quoted advice stays muted.\n\n"
    "See the [project page](https://example.com) for more.\n";

TEST_F(RenderTest, MessageLooksAsDesigned) {
    // Heading, nested 1/A/a lists, task boxes, an aligned table, a code block with its copy
    // button, a quote and a link.
    ParseCache cache;
    auto doc = parse_content(cache, TextSource::markdown(kMessage), {}, {});
    auto window = show(doc, {520, 640});
    auto tree = window.element_tree();
    for (const char* id : {"h", "ol", "ul", "table", "codeblock", "copy-code", "blockquote"})
        EXPECT_NE(tree.find(std::string("#") + id), std::string::npos) << id;
    EXPECT_EQ(testing::compare_with_reference(window, "rich_text_message"), "");
}

TEST_F(RenderTest, ParseFailureShowsTheMessage) {
    // A failed parse shows "Failed to parse content" above the parser's message.
    ParseResult failed = std::string("markdown parser: out of memory");
    auto window = show(failed, {400, 120});
    auto tree = window.element_tree();
    EXPECT_NE(tree.find("Failed to parse content"), std::string::npos);
    EXPECT_NE(tree.find("markdown parser: out of memory"), std::string::npos);
}

}  // namespace
}  // namespace zephrin::components::text
