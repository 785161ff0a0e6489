// A selectable text view on its own: the pointer selects, copying copies the selection trimmed.

#include <gtest/gtest.h>

#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/platform/cursor_style.h"
#include "gui/platform/platform.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

using namespace std::chrono_literals;

// The inner double space must stay. The no-break, em and ideographic spaces take two or three
// bytes each, so trimming has to work on whole code points; the two bytes of "é" must likewise
// survive the scan from both ends.
TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtEitherEnd) {
    EXPECT_EQ(trim_white_space("  two  words \n"), "two  words");
    EXPECT_EQ(trim_white_space("\u00a0\u2003x\u3000"), "x");
    EXPECT_EQ(trim_white_space(" \t\n"), "");
    EXPECT_EQ(trim_white_space("é"), "é");
}

class ViewSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    // Copies on_link_ into the context, so a test must set the handler before calling this. state_
    // and source_ are read through this at each build, so later changes to them show up in the
    // next frame.
    gui::TestWindow open(std::string text) {
        source_ = TextSource::markdown(std::move(text));
        RenderContext context;
        context.selectable = true;
        context.on_link = on_link_;
        return gui::TestWindow::open(
            cx_,
            [this, context](gui::Window& w, gui::App& a) -> gui::AnyElement {
                // The view gets 100 px of a window 300 px high, which leaves room below it for a
                // press that misses the view.
                return gui::div()
                    .size_full()
                    .flex_col()
                    .text_color(gui::rgb(0xEDEDED))
                    .child(gui::div()
                               .h(gui::px(100))
                               .child(text_view(state_, source_, context, w, a)));
            },
            {400, 300});
    }

    // No clipboard item gives nullopt, so a test that expects "" demands that an entry was really
    // written.
    std::optional<std::string> copy(gui::TestWindow& window) {
        window.window().dispatch_action(input::Copy{});
        auto item = cx_.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
        if (!item)
            return std::nullopt;
        return item->text();
    }

    // Must stay above state_: members are initialised in the order of declaration, and state_ is
    // created from this context's app.
    gui::TestAppContext cx_;
    gui::Entity<TextViewState> state_{cx_.app().new_entity<TextViewState>(TextViewState())};
    TextSource source_ = TextSource::plain("");
    std::function<void(const std::string&)> on_link_;
};

TEST_F(ViewSelectionTest, PressDragReleaseSelectsAndCopyTrims) {
    auto window = open("  alpha beta gamma");
    // Markdown drops the leading spaces of a paragraph.
    const auto& s0 = state_.read(cx_.app());
    ASSERT_TRUE(s0.document());
    // Points are counted from the origin that the state holds, not from the window's corner. One
    // pixel in is before the middle of the first letter, and 390 px is past the end of this short
    // line.
    gui::Point<> start{s0.origin.x + 1, s0.origin.y + 5};
    gui::Point<> end{s0.origin.x + 390, s0.origin.y + 5};
    window.simulate_mouse_down(start);
    EXPECT_TRUE(state_.read(cx_.app()).dragging);
    window.simulate_mouse_move(end, gui::MouseButton::Left);
    window.simulate_mouse_up(end);
    EXPECT_FALSE(state_.read(cx_.app()).dragging);
    EXPECT_TRUE(state_.read(cx_.app()).has_selection());
    window.draw();
    EXPECT_EQ(copy(window), "alpha beta gamma");

    // A press outside the view clears the selection; copying then writes an empty entry.
    window.simulate_mouse_down({200, 250});
    window.simulate_mouse_up({200, 250});
    EXPECT_FALSE(state_.read(cx_.app()).has_selection());
    window.draw();
    // The clipboard held "alpha beta gamma" until now, so "" shows that the copy replaced the
    // entry and didn't just leave it alone.
    EXPECT_EQ(copy(window), "");
}

TEST_F(ViewSelectionTest, DoubleClickSelectsTheWordAndANewDocumentClearsIt) {
    auto window = open("alpha beta");
    const auto& s0 = state_.read(cx_.app());
    gui::Point<> on_alpha{s0.origin.x + 8, s0.origin.y + 5};
    // The last argument is the click count; 2 makes this press a double click, and 8 px from the
    // origin lies on the first word.
    window.simulate_mouse_down(on_alpha, gui::MouseButton::Left, 2);
    window.simulate_mouse_up(on_alpha, gui::MouseButton::Left, 2);
    EXPECT_EQ(state_.read(cx_.app()).click_count, 2u);
    window.draw();
    EXPECT_EQ(copy(window), "alpha");

    // The longer text becomes a new document only after a draw has offered it and the 16 ms wait
    // has passed.
    source_.push_str(" more");
    window.draw();
    cx_.advance_clock(16ms);
    window.run_until_parked();
    EXPECT_FALSE(state_.read(cx_.app()).has_selection());
}

TEST_F(ViewSelectionTest, AClickOnALinkFollowsItUnlessTextIsSelected) {
    // Without a handler only web and mail addresses go to the platform's opener; with one, only
    // the handler runs. A click while text is selected only ends the selection.
    struct Case {
        const char* markdown;
        bool handler;
        std::vector<std::string> opened;
        std::vector<std::string> handled;
    };
    const std::vector<Case> cases = {
        {"[web](https://example.com/a) tail", false, {"https://example.com/a"}, {}},
        {"[mail](mailto:a@b.com) tail", false, {"mailto:a@b.com"}, {}},
        {"[run](javascript:alert) tail", false, {}, {}},
        {"[file](file:///tmp/x.md) tail", false, {}, {}},
        {"[web](https://example.com/a) tail", true, {}, {"https://example.com/a"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> handled;
        // The handler refers to this case's own list, so it is set anew in each round, and before
        // open copies it.
        on_link_ = c.handler ? std::function<void(const std::string&)>(
                                   [&](const std::string& url) { handled.push_back(url); })
                             : nullptr;
        // A new state keeps the selection and document of the previous case out of this one.
        state_ = cx_.app().new_entity<TextViewState>(TextViewState());
        auto window = open(c.markdown);
        auto& opened =
            static_cast<gui::TestPlatform*>(cx_.app().global<gui::PlatformGlobal>().platform)
                ->opened_urls;
        // The platform and its list outlive a case, so addresses opened by earlier cases are
        // dropped first.
        opened.clear();
        const auto& s = state_.read(cx_.app());
        // The link's label starts the line, so 6 px from the origin falls on it in each of the
        // cases.
        gui::Point<> on_link{s.origin.x + 6, s.origin.y + 5};

        // Select the tail, then click the link: the selection goes, the link is not followed.
        window.simulate_mouse_down({s.origin.x + 390, s.origin.y + 5});
        // Dragging leftwards from beyond the end to 60 px selects the tail and stays clear of the
        // link's label at the start.
        window.simulate_mouse_move({s.origin.x + 60, s.origin.y + 5}, gui::MouseButton::Left);
        window.simulate_mouse_up({s.origin.x + 60, s.origin.y + 5});
        window.draw();
        ASSERT_TRUE(state_.read(cx_.app()).has_selection()) << c.markdown;
        window.simulate_click(on_link);
        window.draw();
        EXPECT_TRUE(opened.empty()) << c.markdown;
        EXPECT_TRUE(handled.empty()) << c.markdown;

        // The click before this one ended the selection, so the same click at the same point now
        // reaches the link.
        window.simulate_click(on_link);
        window.draw();
        EXPECT_EQ(opened, c.opened) << c.markdown;
        EXPECT_EQ(handled, c.handled) << c.markdown;
        // The pointer still rests on the link, and the hand is expected even for addresses that
        // are not opened.
        EXPECT_EQ(window.native().cursor(), gui::CursorStyle::PointingHand) << c.markdown;
    }
}

}  // namespace
}  // namespace zephrin::components::text
