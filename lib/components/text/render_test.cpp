#include "components/text/render.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "components/text/text_view.h"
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
    t.rows.push_back(
        {InlineText::from_plain(""), InlineText::from_plain(""), InlineText::from_plain("")});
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
    void SetUp() override { components::testing::install_widget_environment(cx_); }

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
    EXPECT_EQ(components::testing::compare_with_reference(window, "rich_text_message"), "");
}

TEST_F(RenderTest, ParseFailureShowsTheMessage) {
    // A failed parse shows "Failed to parse content" above the parser's message.
    ParseResult failed = std::string("markdown parser: out of memory");
    auto window = show(failed, {400, 120});
    auto tree = window.element_tree();
    EXPECT_NE(tree.find("Failed to parse content"), std::string::npos);
    EXPECT_NE(tree.find("markdown parser: out of memory"), std::string::npos);
}

// The rendered entries named `name`, each with the one that follows it (its first child) and the
// one before it (its parent, for elements drawn first in their parent).
struct Placed {
    gui::Bounds<> own;
    gui::Bounds<> first_child;
    gui::Bounds<> parent;
};

std::vector<Placed> placed(const gui::TestWindow& window, std::string_view name) {
    std::vector<Placed> out;
    const auto& tree = window.window().rendered_debug_tree();
    for (size_t i = 0; i < tree.size(); ++i) {
        if (tree[i].name != name)
            continue;
        Placed p{tree[i].bounds, {}, {}};
        if (i + 1 < tree.size())
            p.first_child = tree[i + 1].bounds;
        if (i > 0)
            p.parent = tree[i - 1].bounds;
        out.push_back(p);
    }
    return out;
}

std::vector<float> space_below_own(const std::vector<Placed>& all) {
    std::vector<float> out;
    for (const Placed& p : all)
        out.push_back(p.own.size.height - p.first_child.size.height);
    return out;
}

std::vector<float> space_below_parent(const std::vector<Placed>& all) {
    std::vector<float> out;
    for (const Placed& p : all)
        out.push_back(p.parent.size.height - p.own.size.height);
    return out;
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.01f) << what << " " << i;
}

TEST_F(RenderTest, TheSpaceBelowABlockFollowsItsPlace) {
    // Blocks keep 14 px below them but for the last child and blocks inside a list item; a code
    // block keeps it inside a list item unless it is the item's last block; a heading has 4.2 px.
    ParseCache cache;
    auto doc =
        parse_content(cache,
                      TextSource::markdown("a\n\n- x\n  ```\n  c\n  ```\n  y\n\n###### h\n\n> q\n\n"
                                           "---\n\n```\nlast\n```"),
                      {}, {});
    auto window = show(doc, {520, 640});
    window.window().set_record_element_tree(true);
    window.draw();
    expect_near(space_below_own(placed(window, "div#p")), {14, 0, 0, 0}, "paragraphs a, x, y, q");
    expect_near(space_below_parent(placed(window, "div#codeblock")), {14, 0},
                "code in the item, last code");
    expect_near(space_below_own(placed(window, "div#h#6")), {4.2f}, "heading");
    expect_near(space_below_own(placed(window, "div#ul")), {14}, "list");
    expect_near(space_below_parent(placed(window, "div#blockquote")), {14}, "quote");
    expect_near(space_below_parent(placed(window, "div#divider")), {14}, "rule");
    EXPECT_NEAR(placed(window, "div#divider")[0].own.size.height, 2, 0.01f);
}

std::shared_ptr<const ParsedContent> document_of(std::vector<Node> blocks) {
    auto doc = std::make_shared<ParsedContent>();
    doc->root = Group{std::move(blocks)};
    std::string plain;
    doc->root.write_plain_text(plain);
    doc->plain_text = std::make_shared<const PlainText>(std::move(plain));
    doc->contains_image = doc->root.contains_image();
    return doc;
}

TEST_F(RenderTest, HeadingsOfOtherLevelsAndStrayItemsAreBodyTextOrNothing) {
    // Levels 0 and 7 read at body size and weight, level 5 at body size but bolder, level 1 at
    // twice the size. An item outside a list and a paragraph standing in a list show nothing.
    auto heading = [](uint8_t level, const char* text) {
        return Heading{InlineText::from_plain(text), level};
    };
    std::vector<Node> blocks;
    blocks.emplace_back(heading(0, "zero"));
    blocks.emplace_back(heading(7, "seven"));
    blocks.emplace_back(heading(5, "five"));
    blocks.emplace_back(Paragraph{InlineText::from_plain("body")});
    blocks.emplace_back(heading(1, "one"));
    blocks.emplace_back(
        ListItem{{Paragraph{InlineText::from_plain("stray item")}}, false, std::nullopt});
    blocks.emplace_back(List{{Paragraph{InlineText::from_plain("stray text")}}, false});
    auto window = show(ParseResult(document_of(std::move(blocks))), {520, 400});
    std::vector<const gui::GlyphRun*> runs;
    for (const auto& p : window.scene().primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p.kind))
            runs.push_back(run);
    ASSERT_EQ(runs.size(), 5u) << window.element_tree();
    const gui::GlyphRun& body = *runs[3];
    EXPECT_EQ(body.font_size, 14);
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(runs[i]->font, body.font) << i;
        EXPECT_EQ(runs[i]->font_size, body.font_size) << i;
    }
    EXPECT_NE(runs[2]->font, body.font);
    EXPECT_EQ(runs[2]->font_size, body.font_size);
    EXPECT_EQ(runs[4]->font_size, 28);
    std::string tree = window.element_tree();
    EXPECT_EQ(tree.find("stray"), std::string::npos) << tree;
}

TEST_F(RenderTest, PicturesCutAParagraphIntoTextElements) {
    // 'a ', a picture and ' b' are items 0, 1 and 2: the text before the picture is element 1,
    // the picture element 1, the text after it element 3. A paragraph's element is named by the
    // byte its last piece of text starts at.
    ParseCache cache;
    std::string filler(118, 'f');
    auto doc = parse_content(
        cache, TextSource::markdown(filler + "\n\nhello\n\na ![i](data:,x) b\n\n![i](data:,x) c"),
        {}, {});
    auto window = show(doc, {520, 400});
    window.window().set_record_element_tree(true);
    window.draw();
    std::vector<std::string> names;
    for (const auto& e : window.window().rendered_debug_tree())
        if (e.name.starts_with("div#text#") || e.name.starts_with("div#image#") ||
            e.name.starts_with("div#paragraph#") || e.name.starts_with("inline text"))
            names.push_back(e.name);
    std::vector<std::string> want = {
        "div#paragraph#0",    "div#text#1",  "inline text \"" + filler + "\"",
        "div#paragraph#120",  "div#text#1",  "inline text \"hello\"",
        "div#paragraph#142",  "div#text#1",  "inline text \"a \"",
        "div#image#1",        "div#text#3",  "inline text \" b\"",
        "div#paragraph#159",  "div#image#0", "div#text#2",
        "inline text \" c\"",
    };
    EXPECT_EQ(names, want);
}

TEST_F(RenderTest, PillsInsideABlockAreBevelledPerLineAndPillsAcrossBlocksAreNot) {
    // The plain text is "alpha beta\ngamma delta\n": a pill over "alpha" shows, one from "beta"
    // into "gamma" crosses two blocks and shows in neither; a pill that wraps onto a second line
    // gets a bevelled rectangle and a tooltip element per line.
    struct Case {
        std::vector<TextPill> pills;
        float width;
        size_t rects;
    };
    const std::vector<Case> cases = {
        {{{0, 5, "first"}}, 400, 1},
        {{{6, 14, "across"}}, 400, 0},
        {{{0, 5, "first"}, {6, 14, "across"}}, 400, 1},
        {{{11, 22, "wrapped"}}, 60, 2},
    };
    for (const Case& c : cases) {
        auto state = cx_.app().new_entity<TextViewState>(TextViewState());
        cx_.app().update(state, [&](TextViewState& s, auto&) { s.set_pills(c.pills); });
        auto window = gui::TestWindow::open(
            cx_,
            [&](gui::Window& w, gui::App& a) -> gui::AnyElement {
                return gui::div()
                    .w(gui::px(c.width))
                    .flex_col()
                    .text_color(gui::rgb(0xEDEDED))
                    .child(text_view(state, TextSource::markdown("alpha beta\n\ngamma delta"),
                                     RenderContext{}, w, a));
            },
            {400, 200});
        window.window().set_record_element_tree(true);
        window.draw();
        size_t shadows = 0;
        for (const auto& p : window.scene().primitives())
            if (std::holds_alternative<gui::Shadow>(p.kind))
                ++shadows;
        EXPECT_EQ(shadows, c.rects) << c.pills.size() << " pills at width " << c.width;
        size_t tooltips = 0;
        for (const auto& e : window.window().rendered_debug_tree())
            if (e.name.starts_with("div#pill-tooltip#"))
                ++tooltips;
        EXPECT_EQ(tooltips, c.rects) << c.pills.size() << " pills at width " << c.width;
    }
}

}  // namespace
}  // namespace zephrin::components::text
