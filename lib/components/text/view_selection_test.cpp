// A selectable text view on its own: the pointer selects, copying copies the selection trimmed.

#include <gtest/gtest.h>

#include "components/input/actions.h"
#include "components/test_support/widget_test.h"
#include "components/text/text_view.h"
#include "gui/element/div.h"
#include "gui/platform/platform.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

using namespace std::chrono_literals;

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtEitherEnd) {
    EXPECT_EQ(trim_white_space("  two  words \n"), "two  words");
    EXPECT_EQ(trim_white_space("\u00a0\u2003x\u3000"), "x");
    EXPECT_EQ(trim_white_space(" \t\n"), "");
    EXPECT_EQ(trim_white_space("é"), "é");
}

class ViewSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { testing::install_widget_environment(cx_); }

    gui::TestWindow open(std::string text) {
        source_ = TextSource::markdown(std::move(text));
        RenderContext context;
        context.selectable = true;
        return gui::TestWindow::open(
            cx_,
            [this, context](gui::Window& w, gui::App& a) -> gui::AnyElement {
                return gui::div().size_full().flex_col().text_color(gui::rgb(0xEDEDED)).child(
                    gui::div().h(gui::px(100)).child(text_view(state_, source_, context, w, a)));
            },
            {400, 300});
    }

    std::optional<std::string> copy(gui::TestWindow& window) {
        window.window().dispatch_action(input::Copy{});
        auto item = cx_.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
        if (!item) return std::nullopt;
        return item->text();
    }

    gui::TestAppContext cx_;
    gui::Entity<TextViewState> state_{cx_.app().new_entity<TextViewState>(TextViewState())};
    TextSource source_ = TextSource::plain("");
};

TEST_F(ViewSelectionTest, PressDragReleaseSelectsAndCopyTrims) {
    auto window = open("  alpha beta gamma");
    // Markdown drops the leading spaces of a paragraph.
    const auto& s0 = state_.read(cx_.app());
    ASSERT_TRUE(s0.document());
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
    EXPECT_EQ(copy(window), "");
}

TEST_F(ViewSelectionTest, DoubleClickSelectsTheWordAndANewDocumentClearsIt) {
    auto window = open("alpha beta");
    const auto& s0 = state_.read(cx_.app());
    gui::Point<> on_alpha{s0.origin.x + 8, s0.origin.y + 5};
    window.simulate_mouse_down(on_alpha, gui::MouseButton::Left, 2);
    window.simulate_mouse_up(on_alpha, gui::MouseButton::Left, 2);
    EXPECT_EQ(state_.read(cx_.app()).click_count, 2u);
    window.draw();
    EXPECT_EQ(copy(window), "alpha");

    source_.push_str(" more");
    window.draw();
    cx_.advance_clock(16ms);
    window.run_until_parked();
    EXPECT_FALSE(state_.read(cx_.app()).has_selection());
}

}  // namespace
}  // namespace zephrin::components::text
