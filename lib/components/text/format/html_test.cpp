#include "components/text/format/html.h"

#include <gtest/gtest.h>

#include "components/text/test_support/tree_text.h"

namespace zephrin::components::text {
namespace {

using testing::outline;

std::string html_outline(std::string_view html) {
    auto node = parse_html(html);
    EXPECT_TRUE(node.ok()) << html;
    return node ? outline(*node) : "";
}

struct Case {
    const char* html;
    const char* outline;
};

TEST(Html, Conversion) {
    // Elements become blocks or inline content as the converter's tables say.
    std::vector<Case> cases = {
        {"<p>a <b>b</b>  c</p>", "P('a '{-} 'b'{b} ' c'{-})"},
        {"<hr>", "Group[]"},
        {"<br>", "Break"},
        {"<pre>x  y</pre>", "P('x  y'{-})"},
        {"only text", "P('only text'{-})"},
        {"<a>x</a>", "P('x'{l<>})"},
        {"<table><tr><td></td><td>b</td></tr></table>", "Table['b'{-}]"},
        {"<table><caption>c</caption><tfoot><tr><td>f</td></tr></tfoot><tr><td>x</td></tr></table>",
         "Table['x'{-}]"},
        {"<html><head><title>T</title></head><body></body></html>", "P('T')"},
        {"<b>x<i>y</i>z</b>", "P('xyz'{i,b})"},
        {"<div>t<img></div>", "P('t'{-})"},
        {"<li>alone</li>", "LI[P('alone'{-})]"},
        {"<ul>text<li>i</li></ul>", "UL[P('text'{-}), LI[P('i'{-})]]"},
        {"<h2>Head</h2>", "H2('Head'{-})"},
        {"<style>p{}</style><script>x()</script>", "Group[]"},
        {"<blockquote>q</blockquote>", "Quote[P('q'{-})]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html_outline(c.html), c.outline) << c.html;
}

TEST(Html, NestedSpansKeepTheirOffsets) {
    // Inner spans come first and are moved by the text before them; a wrapping span changes
    // nothing.
    for (const char* html : {"<b>x<i>y</i>z</b>", "<span><b>x<i>y</i>z</b></span>"}) {
        auto node = parse_html(html);
        ASSERT_TRUE(node.ok());
        const auto& items = node->as<Paragraph>()->text.items;
        const InlineItem& merged = items.back();
        EXPECT_EQ(merged.text, "xyz");
        ASSERT_GE(merged.spans.size(), 2u);
        EXPECT_EQ(merged.spans[0].range, (ByteRange{1, 2}));
        EXPECT_TRUE(merged.spans[0].italic);
        EXPECT_EQ(merged.spans[1].range, (ByteRange{0, 3}));
        EXPECT_TRUE(merged.spans[1].bold);
    }
}

TEST(Html, ImageWidths) {
    // Width comes from the attribute, else from the style declaration.
    struct W {
        const char* html;
        std::optional<ImageWidth> width;
    };
    std::vector<W> cases = {
        {"<img src=a width=\"50%\">", ImageWidth{ImageWidth::Kind::Fraction, 0.5f}},
        {"<img src=a width=\"120px\">", ImageWidth{ImageWidth::Kind::Pixels, 120}},
        {"<img src=a style=\"WIDTH : 80px\">", ImageWidth{ImageWidth::Kind::Pixels, 80}},
        {"<img src=a width=abc>", std::nullopt},
    };
    for (const W& c : cases) {
        auto node = parse_html(c.html);
        ASSERT_TRUE(node.ok());
        const auto* p = node->as<Paragraph>();
        ASSERT_NE(p, nullptr) << c.html;
        ASSERT_TRUE(p->text.items[0].image);
        EXPECT_EQ(p->text.items[0].image->width, c.width) << c.html;
    }
}

std::string collapsed_text(std::string_view html) {
    auto doc = parse_html_document(html);
    EXPECT_TRUE(doc.ok());
    collapse_whitespace(*doc);
    std::string out;
    auto walk = [&](auto& self, const HtmlNode& n) -> void {
        if (n.kind == HtmlNode::Kind::Text)
            out += "[" + n.text + "]";
        for (const HtmlNode& c : n.children)
            self(self, c);
    };
    walk(walk, *doc);
    return out;
}

TEST(HtmlWhitespace, CollapsesAsLaidOut) {
    // Runs shrink to one character; edges at block boundaries are trimmed, inline edges are not.
    std::vector<Case> cases = {
        {"<p>a <b>b</b>  c</p>", "[a ][b][ c]"},
        {"<div><div></div>\n  x  \n<div></div></div>", "[x]"},
        {"<p>a\tb</p>", "[a\tb]"},
        {"<p>a\nb</p>", "[a b]"},
        {"<p>a   b</p>", "[a b]"},
        {"<pre> a\n  b </pre>", "[ a\n  b ]"},
        {"<pre><b> a  b </b></pre>", "[a b]"},
        {"<script>  x  y  </script>", "[x  y]"},
        {"<div><span> a</span></div>", "[a]"},
        {"<p>x <!-- c --> y</p>", "[x y]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collapsed_text(c.html), c.outline) << c.html;
}

TEST(HtmlWhitespace, SpaceAtTheEndOfAnInlineElementSurvives) {
    // "<b>x </b>y" reads "x y": an inline element's end is no block boundary.
    EXPECT_EQ(collapsed_text("<p><b>x </b>y</p>"), "[x ][y]");
    EXPECT_EQ(collapsed_text("<p><b>x</b> y</p>"), "[x][ y]");
    EXPECT_EQ(collapsed_text("<p><b>x </b></p>"), "[x]");
    EXPECT_EQ(collapsed_text("<div></div><p>a<!--c--> b</p>"), "[a b]");
    auto node = parse_html("<p><b>x </b>y</p>");
    ASSERT_TRUE(node.ok());
    std::string plain;
    node->write_plain_text(plain);
    EXPECT_EQ(plain, "x y\n");
}

TEST(HtmlWhitespace, Attributes) {
    // Attribute values are trimmed and keep the first character of each white-space run.
    auto doc = parse_html_document("<p title=\"  a\t b \">x</p>");
    ASSERT_TRUE(doc.ok());
    collapse_whitespace(*doc);
    const HtmlNode* p = &doc->children[0].children[1].children[0];
    ASSERT_EQ(p->name, "p");
    EXPECT_EQ(p->attributes[0].second, "a\tb");
}

}  // namespace
}  // namespace zephrin::components::text
