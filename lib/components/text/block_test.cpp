/*
 * Checks the block size cache first on its plain value types and then on whole text views drawn in
 * a test window. The window tests build a view from Markdown, draw it, and judge the cache by two
 * things: how far `block_measurements()` has risen, and which elements or glyphs the frame holds.
 * That counter runs for the whole process, so a test notes its value first and compares
 * differences. The view is rebuilt from fixture members and a source held by reference, so a test
 * changes those and then draws again.
 */
#include "components/text/block.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "components/text/search.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/test/test_window.h"

namespace zephrin::components::text {
namespace {

using namespace std::chrono_literals;

TEST(BlockSizes, KeepsTheLastFourWidths) {
    // A size is found only for the same kind of width and exactly the same width; a fifth width
    // pushes out the oldest.
    using Kind = gui::AvailableSpace::Kind;
    BlockSizes sizes;
    for (float w : {100.f, 200.f, 300.f, 400.f})
        sizes.insert({Kind::Definite, w}, {w, 10});
    EXPECT_EQ(sizes.find({Kind::Definite, 200})->width, 200);
    // Keys compare exactly, without rounding: 200.5 finds nothing although 200 is held.
    EXPECT_FALSE(sizes.find({Kind::Definite, 200.5f}));
    EXPECT_FALSE(sizes.find({Kind::MaxContent, 0}));
    // The fifth entry, in a store that holds four: 100 was inserted first and goes, while 200, 300
    // and 400 stay.
    sizes.insert({Kind::MaxContent, 0}, {900, 10});
    EXPECT_EQ(sizes.size(), 4u);
    EXPECT_FALSE(sizes.find({Kind::Definite, 100})) << "the oldest went";
    EXPECT_TRUE(sizes.find({Kind::Definite, 400}));
    EXPECT_EQ(sizes.find({Kind::MaxContent, 0})->width, 900);
    // A content-sized space has no width of its own, so its key carries 0 and two such keys of one
    // kind compare equal.
    EXPECT_EQ(WidthKey::of(gui::AvailableSpace::min_content()), (WidthKey{Kind::MinContent, 0}));
}

// Each call builds a separate node, so two calls with the same text give nodes that are equal in
// content without being the same object.
Node paragraph(std::string text) {
    Paragraph p;
    p.text = InlineText::from_plain(std::move(text));
    return p;
}

TEST(Measurement, IsReusedOnlyWhileNothingThatSizesTheBlockChanged) {
    // Filled by position, in the order of the fields in `MeasureInputs`: font size 14, rem size
    // 16, block spacing 14.
    MeasureInputs base{
        std::make_shared<const BlockContent>(BlockContent::single(paragraph("one"), {})),
        std::make_shared<const TextViewStyle>(),
        gui::TextStyle{},
        14,
        16,
        14};
    // Copies `base` and changes the copy. The copy still shares the content and style records of
    // `base`, so a case puts a new record in place instead of editing the shared one.
    auto with = [&](auto change) {
        MeasureInputs next = base;
        change(next);
        return next;
    };
    struct Case {
        const char* why;
        MeasureInputs next;
        bool reused;
    };
    const Case cases[] = {
        {"the same inputs", base, true},
        {"an equal node of a new parse", with([](MeasureInputs& m) {
             m.content =
                 std::make_shared<const BlockContent>(BlockContent::single(paragraph("one"), {}));
         }),
         true},
        {"an equal style record",
         with([](MeasureInputs& m) { m.style = std::make_shared<const TextViewStyle>(); }), true},
        {"other text", with([](MeasureInputs& m) {
             m.content = std::make_shared<const BlockContent>(
                 BlockContent::single(paragraph("one more"), {}));
         }),
         false},
        {"another place in its parent", with([](MeasureInputs& m) {
             // The node equals the one in `base` and just its context differs, so the context has
             // to count in `BlockContent::same`.
             m.content = std::make_shared<const BlockContent>(
                 BlockContent::single(paragraph("one"), BlockContext{0, false, false}));
         }),
         false},
        {"a group of the same node", with([](MeasureInputs& m) {
             m.content = std::make_shared<const BlockContent>(
                 BlockContent::group({paragraph("one")}, true));
         }),
         false},
        {"another view style", with([](MeasureInputs& m) {
             // `block_spacing` of the inputs stays at 14 here, so the difference can be seen only
             // by comparing the style records by value. The equal style record above shows that
             // comparing pointers would be too strict.
             auto style = std::make_shared<TextViewStyle>();
             style->block_spacing = 20;
             m.style = style;
         }),
         false},
        {"another rem size (zoom)", with([](MeasureInputs& m) { m.rem_size = 20; }), false},
        {"another font size", with([](MeasureInputs& m) { m.font_size = 15; }), false},
        {"another inherited text style",
         with([](MeasureInputs& m) { m.text_style.font_family = "Mono"; }), false},
    };
    auto previous = Measurement::for_block(nullptr, base);
    // Gives the measurement a size to lose, so that an empty `sizes` below proves a fresh start.
    previous->sizes.insert({gui::AvailableSpace::Kind::Definite, 300}, {300, 20});
    for (const Case& c : cases) {
        auto next = Measurement::for_block(previous, c.next);
        // Compares the pointers: reuse means getting the very same measurement back, along with
        // the sizes it holds.
        EXPECT_EQ(next == previous, c.reused) << c.why;
        if (!c.reused) {
            EXPECT_EQ(next->sizes.size(), 0u) << c.why;
        }
    }
    std::vector<Node> group{paragraph("a"), paragraph("b")};
    EXPECT_TRUE(BlockContent::group(group, true).same(BlockContent::group(group, true)));
    EXPECT_FALSE(BlockContent::group(group, true).same(BlockContent::group(group, false)))
        << "the last group's last block has no spacing below it";
}

// The blank line after each paragraph makes it a top-level block of its own, numbered from 0. Text
// appended to the result therefore starts a new block.
std::string numbered_paragraphs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Paragraph " + std::to_string(i) + "\n\n";
    return text;
}

class BlockLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    // A grouped text view in a clipped box of `width` (changeable) by `height`.
    gui::TestWindow show(const TextSource& source, float height = 2000,
                         gui::Size<> size = {800, 600}) {
        state_ = cx_.app().new_entity<TextViewState>(TextViewState());
        // The builder holds `source` by reference, so the caller must keep it alive as long as the
        // window, and text pushed into it later reaches the view. `width_` is read anew at each
        // build, while `height` is copied once.
        return gui::TestWindow::open(
            cx_,
            [this, &source, height](gui::Window& w, gui::App& a) -> gui::AnyElement {
                RenderContext context;
                context.grouped = true;
                return gui::div()
                    .w(gui::px(width_))
                    .h(gui::px(height))
                    .overflow_hidden()
                    .flex_col()
                    .child(text_view(*state_, source, context, w, a));
            },
            size);
    }

    // The bounds of the element named `name` in the last frame, if it was drawn.
    static std::optional<gui::Bounds<>> bounds_of(const gui::TestWindow& window,
                                                  std::string_view name) {
        // Finds something only after a draw with recording of the element tree turned on. If
        // several elements share the name, the first one is taken.
        for (const auto& e : window.window().rendered_debug_tree())
            if (e.name == name)
                return e.bounds;
        return std::nullopt;
    }

    // Declared first and so destroyed last: the entity in `state_` is let go while its app still
    // exists.
    gui::TestAppContext cx_;
    std::optional<gui::Entity<TextViewState>> state_;
    // A plain member that the window doesn't watch: after changing it, call `refresh()` before
    // drawing.
    float width_{400};
};

TEST_F(BlockLayoutTest, LongDocumentIsDrawnInGroupsOfSixteenBlocks) {
    // 40 top-level blocks give groups of 16, 16 and 8; only the very last block goes without the
    // spacing below it, the last block of an earlier group keeps it.
    TextSource source = TextSource::markdown(numbered_paragraphs(40));
    auto window = show(source);
    window.window().set_record_element_tree(true);
    window.draw();
    for (const char* name : {"block#block-group#0", "block#block-group#1", "block#block-group#2"})
        EXPECT_TRUE(bounds_of(window, name)) << name << "\n" << window.element_tree();
    EXPECT_FALSE(bounds_of(window, "block#block-group#3"));
    std::optional<gui::Bounds<>> group0 = bounds_of(window, "block#block-group#0");
    std::optional<gui::Bounds<>> group2 = bounds_of(window, "block#block-group#2");
    ASSERT_TRUE(group0 && group2);
    float per_block = group0->size.height / 16;
    EXPECT_NEAR(group2->size.height, 8 * per_block - 14, 0.5f);
}

TEST_F(BlockLayoutTest, SixteenBlocksAreNotGrouped) {
    TextSource source = TextSource::markdown(numbered_paragraphs(16));
    auto window = show(source);
    window.window().set_record_element_tree(true);
    window.draw();
    // Grouping starts above `kBlockGroupSize`, not at it. The 16 blocks are still cached one by
    // one, with indexes 0 to 15.
    EXPECT_FALSE(bounds_of(window, "block#block-group#0"));
    EXPECT_TRUE(bounds_of(window, "block#block#15")) << window.element_tree();
}

TEST_F(BlockLayoutTest, StreamingIntoTheLastBlockMeasuresOnlyIt) {
    // The other blocks keep their measurements: the last group and its last block are measured
    // again, nothing else.
    TextSource source = TextSource::markdown(numbered_paragraphs(40) + "Last words");
    auto window = show(source);
    window.draw();
    // Read after a first full draw, so that the initial measurements don't count.
    uint64_t before = block_measurements();
    for (int i = 0; i < 3; ++i) {
        source.push_str(" more");
        window.draw();
        // Lets the waiting work run before the next chunk is pushed, so that each chunk is laid
        // out by itself.
        cx_.advance_clock(16ms);
        window.run_until_parked();
    }
    // Makes sure all three chunks reached the parsed document; otherwise a low count could just
    // mean that text never arrived.
    ASSERT_NE(state_->read(cx_.app()).document()->plain_text->str().find("words more more more"),
              std::string::npos);
    // The 41 blocks form groups of 16, 16 and 9. Each chunk costs two measurements, the third
    // group and the block that grew, which makes six for three chunks.
    EXPECT_EQ(block_measurements() - before, 3u * 2u);
}

TEST_F(BlockLayoutTest, WidthsAlreadySeenAreNotMeasuredAgain) {
    // Back and forth between two widths measures each block once per width; a zoom change
    // measures every block again.
    TextSource source = TextSource::markdown(numbered_paragraphs(20));
    auto window = show(source);
    width_ = 500;
    window.window().refresh();
    window.draw();
    // By now the blocks have been measured at 400, on opening, and at 500. Two widths fit well
    // within the four sizes a block keeps.
    uint64_t settled = block_measurements();
    for (float w : {400.f, 500.f, 400.f}) {
        width_ = w;
        window.window().refresh();
        window.draw();
    }
    EXPECT_EQ(block_measurements(), settled);
    window.window().set_rem_size(20);
    window.draw();
    // A lower bound, because the groups around the 20 blocks are measured as well.
    EXPECT_GE(block_measurements() - settled, 20u);
}

TEST_F(BlockLayoutTest, BlocksOutOfViewAreNotDrawn) {
    // In a 100 px box only the first blocks are drawn; the rest cost their cached size.
    TextSource source = TextSource::markdown(numbered_paragraphs(40));
    auto window = show(source, 100);
    window.window().set_record_element_tree(true);
    window.draw();
    std::string tree = window.element_tree();
    EXPECT_NE(tree.find("Paragraph 0"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Paragraph 39"), std::string::npos) << tree;
    // Paragraph 20 belongs to the second group and 39 to the third, so the content of neither
    // group was rendered.
    EXPECT_EQ(tree.find("Paragraph 20"), std::string::npos) << tree;
}

TEST_F(BlockLayoutTest, AViewInARowIsMeasuredOnlyAtItsWidth) {
    // Standing in a row (as a transcript row holds a message), a view is as wide as the row gives
    // it: its blocks are measured once, at that width, and never at their narrowest.
    TextSource source = TextSource::markdown(numbered_paragraphs(10));
    auto state = cx_.app().new_entity<TextViewState>(TextViewState());
    // Read before the window opens, because opening it already lays out the first frame.
    uint64_t before = block_measurements();
    [[maybe_unused]] auto window =
        gui::TestWindow::open(cx_,
                              [&](gui::Window& w, gui::App& a) -> gui::AnyElement {
                                  RenderContext context;
                                  context.grouped = true;
                                  return gui::div()
                                      .w(gui::px(400))
                                      .flex_row()
                                      .child(text_view(state, source, context, w, a));
                              },
                              {500, 600});
    // Ten blocks are too few for groups, so nothing else adds to the count. Measuring them at
    // their narrowest as well would give 20.
    EXPECT_EQ(block_measurements() - before, 10u);
}

TEST_F(BlockLayoutTest, TheBlockOfTheActiveMatchIsDrawnOutOfView) {
    // A found match far below the box still gets its line located: its block is laid out although
    // it lies outside the box, and takes the match waiting to be shown.
    TextSource source = TextSource::markdown(numbered_paragraphs(40));
    auto search = cx_.app().new_entity<TextSearch>(TextSearch());
    auto window = show(source, 100);
    // The 0 is the key under which the source is handed to the search on the next line; the two
    // must agree for the view to find its matches.
    cx_.app().update(*state_, [&](TextViewState& s, auto&) { s.set_search(search, 0); });
    search_set_sources(search, {{0, source}}, cx_.app());
    search_set_query(search, "Paragraph 39", cx_.app());
    cx_.advance_clock(80ms);
    cx_.run_until_parked();
    ASSERT_EQ(search.read(cx_.app()).matches.size(), 1u);
    // The match is still waiting here. The draw below has to take it, which clears `active`.
    ASSERT_TRUE(search.read(cx_.app()).active);
    window.window().set_record_element_tree(true);
    window.draw();
    EXPECT_FALSE(search.read(cx_.app()).active);
    EXPECT_NE(window.element_tree().find("Paragraph 39"), std::string::npos);
    // Once shown, the block is out of view again like any other.
    window.window().refresh();
    window.draw();
    // The box doesn't scroll, so with no match waiting nothing brings the last paragraph into the
    // frame.
    EXPECT_EQ(window.element_tree().find("Paragraph 39"), std::string::npos);
}

TEST_F(BlockLayoutTest, CachedBlocksDrawLikeTheWholeDocument) {
    // A grouped view and a view laid out whole put every glyph in the same place.
    TextSource source = TextSource::markdown(
        numbered_paragraphs(20) +
        "- a list\n- of two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n");
    // Each call has its own state and window, so the two layouts share no sizes. The window is
    // 2000 high to keep the whole document in view, since blocks outside it would draw no glyphs
    // and the counts would differ.
    auto glyphs = [&](bool grouped) {
        auto state = cx_.app().new_entity<TextViewState>(TextViewState());
        auto window = gui::TestWindow::open(cx_,
                                            [&](gui::Window& w, gui::App& a) -> gui::AnyElement {
                                                RenderContext context;
                                                context.grouped = grouped;
                                                return gui::div()
                                                    .w(gui::px(400))
                                                    .flex_col()
                                                    .child(text_view(state, source, context, w, a));
                                            },
                                            {500, 2000});
        std::vector<std::pair<float, float>> out;
        for (const auto& p : window.scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p.kind))
                for (const auto& g : run->glyphs)
                    out.emplace_back(g.position.x, g.position.y);
        return out;
    };
    auto whole = glyphs(false);
    auto cached = glyphs(true);
    // Two empty lists would agree without proving anything.
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.size(), cached.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_NEAR(whole[i].first, cached[i].first, 0.01f) << i;
        EXPECT_NEAR(whole[i].second, cached[i].second, 0.01f) << i;
        // One block at the wrong height shifts all that follows it, so the loop stops at the first
        // vertical mismatch instead of reporting every later glyph.
        if (std::abs(whole[i].second - cached[i].second) > 0.01f)
            break;
    }
}

}  // namespace
}  // namespace zephrin::components::text
