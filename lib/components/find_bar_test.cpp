/*
 * Checks the counter's wording from a table, and the bar's behaviour in a test window with
 * simulated input. The content callback builds a new FindBar from the fixture's fields when it
 * runs, while the query entity is created once and kept. Tests set the match fields before open()
 * and afterwards read actions_, to which the bar's callback appends.
 */
#include "components/find_bar.h"

#include <gtest/gtest.h>

#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"

namespace zephrin::components {
namespace {

TEST(FindBarCounter, ReadsAsTheOwnerAsks) {
    struct Case {
        const char* why;
        size_t matches;
        bool show_count;
        std::optional<size_t> current;
        bool query_empty;
        const char* text;
    };
    // The hidden count row has a current match as well, which shows that show_count is checked
    // before current.
    const Case cases[] = {
        {"no query, no matches", 0, true, std::nullopt, true, ""},
        {"a query without matches", 0, true, std::nullopt, false, "No results"},
        {"page find hides the count", 5, false, 2, false, ""},
        {"a count without a current match", 12, true, std::nullopt, false, "12"},
        {"the first of twelve", 12, true, 0, false, "1 of 12"},
        {"the third of twelve", 12, true, 2, false, "3 of 12"},
    };
    // The rows share one assertion, so the reason is printed to tell which of them failed.
    for (const auto& c : cases)
        EXPECT_EQ(FindBar::counter_text(c.matches, c.show_count, c.current, c.query_empty), c.text)
            << c.why;
}

class FindBarTest : public ::testing::Test {
protected:
    // The actions are registered before the key bindings that lead to them. The keystroke tests
    // rely on both, since the bar listens for input actions and not for raw keys.
    void SetUp() override {
        testing::install_widget_environment(cx_);
        input::register_input_actions();
        input::input_key_bindings(cx_);
    }
    gui::TestWindow open(std::string text = "") {
        // text is captured by value because the callback can run again after open() has returned.
        auto w = gui::TestWindow::open(
            cx_,
            [this, text](gui::Window& w, gui::App& app) -> gui::AnyElement {
                // The input state needs a window, so it is made inside the first draw. Later draws
                // reuse it; a new one each time would lose the text and the focus.
                if (!query_) {
                    query_ = app.new_entity<InputState>([&](gui::Context<InputState>& cx) {
                        return std::move(InputState(w, cx).default_value(text));
                    });
                }
                return gui::div()
                    .size_full()
                    .p(gui::px(8))
                    .bg(gui::rgb(0x202020))
                    .child(FindBar(*query_, [this](FindBarAction a, gui::Window&,
                                                   gui::App&) { actions_.push_back(a); })
                               .match_count(matches_)
                               .show_count(show_count_)
                               .current(current_)
                               .render(w, app));
            },
            {400, 60});
        w.window().set_record_element_tree(true);
        w.window().refresh();
        w.run_until_parked();
        // Focus can be set only after a draw has filled query_. It puts the input in the path of
        // the simulated keys, whose actions then reach the bar around it.
        w.window().focus(cx_.read(*query_).focus_handle());
        w.run_until_parked();
        return w;
    }
    gui::TestAppContext cx_;
    std::optional<gui::Entity<InputState>> query_;
    std::vector<FindBarAction> actions_;
    size_t matches_{0};
    bool show_count_{true};
    std::optional<size_t> current_;
};

// matches_ stays 0 here, which disables the arrow buttons but not the keys.
TEST_F(FindBarTest, EnterAndShiftEnterReachTheOwnerEvenWithoutMatches) {
    auto window = open();
    window.simulate_keystroke("enter");
    window.simulate_keystroke("shift-enter");
    ASSERT_EQ(actions_.size(), 2u);
    EXPECT_EQ(actions_[0], FindBarAction::Next);
    EXPECT_EQ(actions_[1], FindBarAction::Previous);
}

TEST_F(FindBarTest, EscapeClosesAndGoesNoFurther) {
    auto window = open();
    window.simulate_keystroke("escape");
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0], FindBarAction::Close);
}

TEST_F(FindBarTest, ArrowButtonsAreDisabledWithoutMatchesAndCloseIsNot) {
    // A query with text is needed for "No results"; with an empty one and no matches the counter
    // would stay blank.
    auto window = open("zz");
    // All three buttons are clicked at their centres. The two disabled arrows add nothing to
    // actions_, so the single entry must come from the close button.
    for (const char* id : {"div#find-previous", "div#find-next", "div#find-close"}) {
        auto b = window.element_bounds(id);
        ASSERT_TRUE(b) << id;
        window.simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
    }
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0], FindBarAction::Close);
    EXPECT_NE(window.element_tree().find("No results"), std::string::npos);
}

TEST_F(FindBarTest, WithMatchesTheArrowsWork) {
    matches_ = 12;
    // The index counts from 0, so the first match is shown as 1.
    current_ = 0;
    auto window = open("a");
    EXPECT_NE(window.element_tree().find("1 of 12"), std::string::npos);
    auto next = window.element_bounds("div#find-next");
    ASSERT_TRUE(next);
    // The button is 1.5 rem square, 24 pixels at a rem of 16, so a point 5 pixels in from its
    // corner still hits it.
    window.simulate_click({next->origin.x + 5, next->origin.y + 5});
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0], FindBarAction::Next);
}

TEST_F(FindBarTest, Look) {
    // With show_count_ left at true, these values put "3 of 12" in the picture that is compared.
    matches_ = 12;
    current_ = 2;
    auto window = open("needle");
    EXPECT_EQ(testing::compare_with_reference(window, "find_bar"), "");
}

}  // namespace
}  // namespace zephrin::components
