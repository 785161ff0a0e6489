// Long messages in a scrolling list, as a conversation shows agent replies: each lays out only
// the blocks in view, and what is in view stays where it is while the rest is measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "components/text/block.h"
#include "components/text/selection.h"
#include "components/text/test_support/conversation.h"
#include "components/text/test_support/tree_text.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/element/list.h"
#include "gui/platform/platform.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

using namespace std::chrono_literals;

// Paragraphs of uneven length, a list and a code block: estimates come out wrong both ways.
std::string long_message(int m) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "M" + std::to_string(m) + " P" + std::to_string(i);
        for (int k = 0; k < (i * 7 + m) % 23; ++k)
            text += " words";
        text += "\n\n";
        if (i % 9 == 4)
            text += "- one\n- two\n  1. three\n\n";
        if (i % 11 == 6)
            text += "```\nline\nline\nline\n```\n\n";
    }
    return text + "M" + std::to_string(m) + " the end\n";
}

class ColumnTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    // `count` long messages in one list, one selection and one search, in a window `height` tall.
    gui::TestWindow open(size_t count, float height = 300) {
        list_ = gui::ListState(count, gui::ListAlignment::Top, 0);
        for (size_t i = 0; i < count; ++i) {
            texts_.push_back(long_message(static_cast<int>(i)));
            // Every parse of a view is noted with whether it ran on the main thread.
            Parser parser = [this, i](ParseCache& cache, const TextSource& source,
                                      const TextViewStyle& style, const SyntaxTheme& syntax) {
                parses_.push_back({i, cx_.dispatcher().is_main_thread()});
                if (stale_ && !cx_.dispatcher().is_main_thread())
                    return parse_content(cache, TextSource::markdown(*stale_), style, syntax);
                return parse_content(cache, source, style, syntax);
            };
            views_.push_back(cx_.app().new_entity<TextViewState>(TextViewState(std::move(parser))));
        }
        cx_.app().update(search_, [&](TextSearch& s, auto&) { s.list = list_; });
        testing::share_selection_and_search(cx_.app(), views_, texts_, selection_, search_);
        auto window = gui::TestWindow::open(
            cx_,
            [this](gui::Window& w, gui::App& a) -> gui::AnyElement {
                auto rows =
                    gui::list(*list_,
                              [this](size_t i, gui::Window& w, gui::App& a) -> gui::AnyElement {
                                  RenderContext context;
                                  context.grouped = true;
                                  return gui::div()
                                      .id(gui::ElementId("message", static_cast<uint64_t>(i)))
                                      .w_full()
                                      .p_x(gui::px(12))
                                      .pb(gui::px(12))
                                      .child(text_view(views_[i], TextSource::markdown(texts_[i]),
                                                       context, w, a));
                              })
                        .size_full();
                SelectionAreaOptions options;
                options.list = *list_;
                if (with_options_)
                    with_options_(options);
                return gui::div()
                    .size_full()
                    .text_color(gui::rgb(0xEDEDED))
                    .child(
                        text_selection_area(selection_, std::move(rows), std::move(options), w, a));
            },
            {500, height});
        window.run_until_parked();
        return window;
    }

    // Runs queued work one item at a time until a background parse of message `key` has run; what
    // it started on the main thread (installing the result) has not.
    void run_until_parsed_in_background(size_t key) {
        for (size_t seen = parses_.size();;) {
            ASSERT_TRUE(cx_.dispatcher().tick()) << "no background parse of " << key;
            for (; seen < parses_.size(); ++seen)
                if (parses_[seen] == std::pair<size_t, bool>{key, false})
                    return;
        }
    }

    // The window position of byte `index` of message `key`, mid-line, if it was drawn.
    std::optional<gui::Point<>> at(uint64_t key, size_t index) {
        for (const SelectionSegment& s : selection_.read(cx_.app()).segments) {
            if (s.key != key || index < s.start || index > s.end)
                continue;
            gui::Bounds<> r = s.placed->caret_rect(index - s.start);
            return gui::Point<>{r.origin.x + 0.5f, r.origin.y + r.size.height / 2};
        }
        return std::nullopt;
    }

    size_t offset_of(size_t key, const std::string& text) {
        const auto& doc = views_[key].read(cx_.app()).document();
        return doc->plain_text->str().find(text);
    }

    void redraw(gui::TestWindow& window) {
        window.window().refresh();
        window.run_until_parked();
    }

    std::optional<std::string> clipboard() {
        auto item = cx_.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
        if (!item)
            return std::nullopt;
        return item->text();
    }

    gui::TestAppContext cx_;
    std::optional<gui::ListState> list_;
    gui::Entity<TextSelection> selection_{cx_.app().new_entity<TextSelection>(TextSelection())};
    gui::Entity<TextSearch> search_{cx_.app().new_entity<TextSearch>(TextSearch())};
    std::vector<std::string> texts_;
    std::vector<gui::Entity<TextViewState>> views_;
    // (message, on the main thread) for each parse.
    std::vector<std::pair<size_t, bool>> parses_;
    // Parses in the background read this text instead, when set.
    std::optional<std::string> stale_;
    // Adds to the selection area's options (an overlay), when set.
    std::function<void(SelectionAreaOptions&)> with_options_;
};

// Every glyph the window's last frame drew, in drawing order.
std::vector<gui::PositionedGlyph> drawn_glyphs(const gui::TestWindow& window) {
    std::vector<gui::PositionedGlyph> out;
    for (const auto& p : window.scene().primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p.kind))
            out.insert(out.end(), run->glyphs.begin(), run->glyphs.end());
    return out;
}

std::string plain_text_of(const gui::Entity<TextViewState>& view, gui::App& app) {
    const auto& doc = view.read(app).document();
    return doc ? doc->plain_text->str() : std::string();
}

TEST_F(ColumnTest, OnlyTheBlocksInViewAreMeasuredAndHeightsConvergeOnceSeen) {
    uint64_t before = block_measurements();
    auto window = open(3);
    // About 50 top-level blocks per message; a 300 px view shows a dozen of the first.
    EXPECT_LT(block_measurements() - before, 30u);
    EXPECT_TRUE(at(0, 0));

    // Scrolled through to the end and back, every message has the height it has laid out whole.
    for (int i = 0; i < 200 && !list_->is_following_end() && list_->logical_scroll_top().item < 3;
         ++i)
        window.simulate_scroll({250, 150}, {0, -250});
    for (int i = 0; i < 200 && list_->scroll_offset() > 0; ++i)
        window.simulate_scroll({250, 150}, {0, 250});
    std::vector<float> seen;
    for (size_t i = 0; i < 3; ++i)
        seen.push_back(list_->item_height(i).value_or(0));

    // Against the same messages measured afresh with all of them in view at once.
    for (auto& view : views_)
        cx_.app().update(view, [](TextViewState& s, auto&) {
            s.column_cache = std::make_shared<BlockColumnCache>();
        });
    list_->remeasure();
    window.resize({500, 20000});
    window.run_until_parked();
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(list_->bounds_for_item(i)) << i;
        EXPECT_FLOAT_EQ(seen[i], list_->bounds_for_item(i)->size.height) << i;
    }
}

TEST_F(ColumnTest, ScrollingUpIntoAMessageNotYetMeasuredKeepsTheTextInViewInPlace) {
    auto window = open(3);
    list_->scroll_to({2, 0});  // a jump: the third message's top at the view's top
    redraw(window);
    size_t target = offset_of(2, "M2 P1 ");
    ASSERT_TRUE(at(2, target));
    float y = at(2, target)->y;
    // Up through the end of the second message, which was never in view; then down again.
    for (float step : {30.f, 45.f, 100.f, 120.f, 17.f, -60.f, -90.f}) {
        SCOPED_TRACE(step);
        window.simulate_scroll({250, 150}, {0, step});
        y += step;
        if (y > 300)
            break;
        ASSERT_TRUE(at(2, target));
        EXPECT_NEAR(at(2, target)->y, y, 0.01f);
    }
}

TEST_F(ColumnTest, DragAcrossTwoLongMessagesCopiesTailBlankLineHead) {
    auto window = open(2);
    // The end of the first message and the start of the second in view.
    list_->scroll_to({1, 0});
    redraw(window);
    window.simulate_scroll({250, 150}, {0, 120});
    size_t tail = offset_of(0, "the end");
    ASSERT_NE(tail, std::string::npos);
    ASSERT_TRUE(at(0, tail) && at(1, 2));
    window.simulate_mouse_down(*at(0, tail));
    window.simulate_mouse_move(*at(1, 2), gui::MouseButton::Left);
    window.simulate_mouse_up(*at(1, 2));
    window.run_until_parked();
    window.window().dispatch_action(input::Copy{});
    EXPECT_EQ(clipboard(), "the end\n\nM1");
}

TEST_F(ColumnTest, FindSteppingShowsAMatchDeepInAMessageNotYetMeasured) {
    auto window = open(3);
    search_set_query(search_, "M1 P33 ", cx_.app());
    cx_.advance_clock(80ms);
    window.run_until_parked();
    ASSERT_EQ(search_.read(cx_.app()).matches.size(), 1u);
    if (!search_.read(cx_.app()).active)
        search_select_next(search_, cx_.app());
    for (int i = 0; i < 4; ++i)
        redraw(window);
    std::optional<gui::Point<>> match = at(1, offset_of(1, "M1 P33 "));
    ASSERT_TRUE(match);
    EXPECT_GE(match->y, 0);
    EXPECT_LE(match->y, 300);
}

TEST_F(ColumnTest, BlocksLaidOutOneByOneDrawLikeTheWholeDocument) {
    // A message in a list's row and the same message laid out whole put every glyph in the same
    // place.
    std::string text = long_message(0);
    auto glyphs = [&](bool in_list) {
        auto state = cx_.app().new_entity<TextViewState>(TextViewState());
        gui::ListState list(1);
        auto window = gui::TestWindow::open(
            cx_,
            [&](gui::Window& w, gui::App& a) -> gui::AnyElement {
                auto row = [&, in_list](size_t, gui::Window& w, gui::App& a) -> gui::AnyElement {
                    RenderContext context;
                    context.grouped = in_list;
                    return gui::div()
                        .w_full()
                        .p_x(gui::px(12))
                        .child(text_view(state, TextSource::markdown(text), context, w, a));
                };
                if (in_list)
                    return gui::div().size_full().child(gui::list(list, row).size_full());
                return gui::div().size_full().flex_col().child(row(0, w, a));
            },
            {500, 8000});
        std::vector<std::pair<float, float>> out;
        for (const auto& p : window.scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p.kind))
                for (const auto& g : run->glyphs)
                    out.emplace_back(g.position.x, g.position.y);
        std::sort(out.begin(), out.end(), [](auto a, auto b) {
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        return out;
    };
    auto whole = glyphs(false);
    auto column = glyphs(true);
    ASSERT_GT(whole.size(), 1000u);
    ASSERT_EQ(whole.size(), column.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_NEAR(whole[i].first, column[i].first, 0.01f) << i;
        EXPECT_NEAR(whole[i].second, column[i].second, 0.01f) << i;
        if (std::abs(whole[i].second - column[i].second) > 0.01f)
            break;
    }
}

TEST_F(ColumnTest, TheNextMessageIsParsedAheadInTheBackgroundAsTheMainThreadWouldParseIt) {
    auto window = open(4);
    // The first message fills the view: the second is parsed ahead, off the main thread; the
    // third, farther than a view's height below, is not yet.
    using Parses = std::vector<std::pair<size_t, bool>>;
    EXPECT_EQ(parses_, (Parses{{0, true}, {1, false}}));
    std::shared_ptr<const ParsedContent> ahead = views_[1].read(cx_.app()).document();
    ASSERT_TRUE(ahead);
    EXPECT_FALSE(views_[2].read(cx_.app()).document());

    ParseCache cache;
    const RenderContext context;
    ParseResult here = parse_content(cache, TextSource::markdown(texts_[1]), *context.style,
                                     *context.style->syntax);
    ASSERT_EQ(here.index(), 0u);
    EXPECT_EQ(ahead->plain_text->str(), std::get<0>(here)->plain_text->str());
    EXPECT_EQ(text::testing::outline(ahead->root), text::testing::outline(std::get<0>(here)->root));

    // Shown, it draws what was parsed ahead without parsing again; the next one is parsed ahead.
    list_->scroll_to({1, 0});
    redraw(window);
    EXPECT_EQ(views_[1].read(cx_.app()).document(), ahead);
    EXPECT_TRUE(at(1, 0));
    EXPECT_EQ(parses_, (Parses{{0, true}, {1, false}, {2, false}}));

    // It looks as it does in a view that parsed it on the main thread.
    std::vector<gui::PositionedGlyph> drawn = drawn_glyphs(window);
    ASSERT_GT(drawn.size(), 100u);
    auto fresh = cx_.app().new_entity<TextViewState>(TextViewState());
    cx_.app().update(fresh, [&](TextViewState& s, auto&) {
        s.join_selection(selection_, 1);
        s.set_search(search_, 1);
    });
    views_[1] = fresh;
    redraw(window);
    EXPECT_EQ(fresh.read(cx_.app()).parses(), 1u);
    EXPECT_EQ(drawn_glyphs(window), drawn);
}

TEST_F(ColumnTest, AParseAheadThatTheFrameShowingTheMessageOvertookIsDropped) {
    // The background parse reads another text, so that installing its result would show.
    auto window = open(4);
    stale_ = "stale";
    // The second message in view: the third is now ahead (drawn, nothing run since).
    list_->scroll_to({1, 0});
    window.window().refresh();
    window.draw();
    run_until_parsed_in_background(2);
    // Shown before the result from the background is installed: parsed here, at once.
    list_->scroll_to({2, 0});
    window.window().refresh();
    window.draw();
    EXPECT_EQ(parses_.back(), (std::pair<size_t, bool>{2, true}));
    std::shared_ptr<const ParsedContent> shown = views_[2].read(cx_.app()).document();
    ASSERT_TRUE(shown);
    window.run_until_parked();
    EXPECT_EQ(views_[2].read(cx_.app()).document(), shown);
    EXPECT_EQ(views_[2].read(cx_.app()).parses(), 1u);
    EXPECT_EQ(plain_text_of(views_[2], cx_.app()).find("stale"), std::string::npos);
}

TEST_F(ColumnTest, AMessageChangedWhileParsedAheadIsParsedAgain) {
    auto window = open(4);
    list_->scroll_to({1, 0});
    window.window().refresh();
    window.draw();
    run_until_parsed_in_background(2);
    texts_[2] = long_message(7);
    window.window().refresh();
    window.draw();  // still ahead, with the new text
    cx_.advance_clock(kParseInterval);
    window.run_until_parked();
    EXPECT_NE(plain_text_of(views_[2], cx_.app()).find("M7 P1 "), std::string::npos);
    for (const auto& [key, main_thread] : parses_)
        if (key == 2) {
            EXPECT_FALSE(main_thread);
        }
    list_->scroll_to({2, 0});
    redraw(window);
    EXPECT_TRUE(at(2, offset_of(2, "M7 P1 ")));
}

// Only the left button's release ends a drag selection: the right button going up meanwhile
// leaves it following the pointer.
TEST_F(ColumnTest, ARightButtonReleasedDuringADragLeavesTheDragGoing) {
    auto window = open(1);
    // The first paragraph is "M0 P0".
    ASSERT_TRUE(at(0, 1) && at(0, 3) && at(0, 5));
    window.simulate_mouse_down(*at(0, 1));
    window.simulate_mouse_move(*at(0, 3), gui::MouseButton::Left);
    window.simulate_mouse_up(*at(0, 3), gui::MouseButton::Right);
    window.run_until_parked();
    EXPECT_TRUE(selection_.read(cx_.app()).dragging);
    window.simulate_mouse_move(*at(0, 5), gui::MouseButton::Left);
    window.simulate_mouse_up(*at(0, 5));
    window.run_until_parked();
    EXPECT_FALSE(selection_.read(cx_.app()).dragging);
    window.window().dispatch_action(input::Copy{});
    EXPECT_EQ(clipboard(), "0 P0");
}

// A press on the overlay (the chat's card above a selection) reaches the overlay and leaves the
// selection as it was, neither cleared nor started again under the card: whether the card keeps
// the pointer from what lies under it or takes the press for itself, as a button on it does.
TEST_F(ColumnTest, APressOnTheOverlayLeavesTheSelectionAsItWas) {
    struct Case {
        const char* name;
        bool blocks_pointer;
        bool takes_press;
    };
    const Case cases[] = {{"blocking the pointer", true, false}, {"taking the press", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gui::Bounds<> card{{20, 40}, {160, 40}};
        int presses = 0;
        with_options_ = [&](SelectionAreaOptions& options) {
            options.overlay_bounds = card;
            auto overlay =
                gui::div()
                    .id("card")
                    .absolute()
                    .left(gui::px(card.origin.x))
                    .top(gui::px(card.origin.y))
                    .w(gui::px(card.size.width))
                    .h(gui::px(card.size.height))
                    .bg(gui::rgb(0x202020))
                    .on_mouse_down(gui::MouseButton::Left,
                                   [&](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                       ++presses;
                                       if (c.takes_press)
                                           w.stop_propagation();
                                   });
            options.overlay = c.blocks_pointer ? gui::AnyElement(std::move(overlay).block_mouse())
                                               : gui::AnyElement(std::move(overlay));
        };
        texts_.clear();
        views_.clear();
        cx_.app().update(selection_, [](TextSelection& s, auto&) { s.clear(); });
        auto window = open(1);
        // The first paragraph is "M0 P0", above the card.
        ASSERT_TRUE(at(0, 1) && at(0, 5));
        window.simulate_mouse_down(*at(0, 1));
        window.simulate_mouse_move(*at(0, 5), gui::MouseButton::Left);
        window.simulate_mouse_up(*at(0, 5));
        window.run_until_parked();
        window.simulate_click({card.origin.x + 60, card.origin.y + 20});
        window.run_until_parked();
        EXPECT_EQ(presses, 1);
        EXPECT_FALSE(selection_.read(cx_.app()).dragging);
        std::optional<std::string> selected;
        cx_.app().update(selection_,
                         [&](TextSelection& s, auto&) { selected = s.selected_text(); });
        EXPECT_EQ(selected, "0 P0");
    }
}

TEST_F(ColumnTest, DraggingASelectionToTheViewsEdgeScrollsOnEveryFrameWhileThePointerRests) {
    auto window = open(3);
    std::optional<gui::Point<>> start = at(0, 2);
    ASSERT_TRUE(start);
    window.simulate_mouse_down(*start);
    window.simulate_mouse_move({250, 295}, gui::MouseButton::Left);
    window.run_until_parked();
    // Nothing moves from here on: each frame asks for the next and scrolls on.
    float offset = list_->scroll_offset();
    EXPECT_GT(offset, 0);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(window.window().animation_frame_requested()) << frame;
        window.draw();
        EXPECT_GT(list_->scroll_offset(), offset) << frame;
        offset = list_->scroll_offset();
    }
    window.simulate_mouse_up({250, 295});
    window.run_until_parked();
    window.draw();
    EXPECT_FALSE(window.window().animation_frame_requested());
}

}  // namespace
}  // namespace zephrin::components::text
