#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/input/focus_state.h"

namespace gui {
namespace {

// Focus handles are reference-counted: the id lives while a strong handle does.
TEST(FocusHandle, LivesWhileAStrongHandleDoes) {
    FocusRegistry registry;
    std::optional<FocusHandle> a = registry.create();
    FocusId id = a->id();
    WeakFocusHandle weak = a->downgrade();
    std::optional<FocusHandle> b = *a;  // copy
    a.reset();
    EXPECT_TRUE(registry.alive(id));
    ASSERT_TRUE(weak.upgrade().has_value());
    EXPECT_EQ(weak.upgrade()->id(), id);
    b.reset();
    EXPECT_FALSE(registry.alive(id));
    EXPECT_FALSE(weak.upgrade().has_value());
    // Ids are never reused.
    EXPECT_NE(registry.create().id(), id);
}

TEST(FocusHandle, WeakHandleOutlivesTheRegistry) {
    WeakFocusHandle weak;
    {
        FocusRegistry registry;
        FocusHandle h = registry.create();
        weak = h.downgrade();
    }
    EXPECT_FALSE(weak.upgrade().has_value());
}

// A small window tree: root > panel(focusable) > { field(focusable), button(focusable) },
// root > sidebar(focusable). Built in paint order.
class FocusFixture : public ::testing::Test {
protected:
    void SetUp() override { paint(); }

    void paint() {
        tree_.clear();
        tree_.push_node();  // root
        tree_.push_node();
        tree_.set_focusable(panel_);
        tree_.push_node();
        tree_.set_focusable(field_);
        tree_.pop_node();
        tree_.push_node();
        tree_.set_focusable(button_);
        tree_.pop_node();
        tree_.pop_node();
        tree_.push_node();
        tree_.set_focusable(sidebar_);
        tree_.pop_node();
        tree_.pop_node();
    }

    std::string name(FocusId id) const {
        if (id == panel_.id())
            return "panel";
        if (id == field_.id())
            return "field";
        if (id == button_.id())
            return "button";
        if (id == sidebar_.id())
            return "sidebar";
        return "?";
    }

    void listen_all() {
        for (const FocusHandle* h : {&panel_, &field_, &button_, &sidebar_}) {
            for (auto [kind, label] : {std::pair{FocusEventKind::Focus, "focus"},
                                       {FocusEventKind::Blur, "blur"},
                                       {FocusEventKind::FocusIn, "in"},
                                       {FocusEventKind::FocusOut, "out"}}) {
                std::string entry = name(h->id()) + ":" + label;
                state_.listen(h->id(), kind,
                              [this, entry](const FocusChange&) { events_.push_back(entry); });
            }
        }
    }

    FocusRegistry registry_;
    FocusHandle panel_ = registry_.create();
    FocusHandle field_ = registry_.create();
    FocusHandle button_ = registry_.create();
    FocusHandle sidebar_ = registry_.create();
    DispatchTree tree_;
    FocusState state_{registry_};
    std::vector<std::string> events_;
};

TEST_F(FocusFixture, FocusedAndContainsFocused) {
    state_.focus(field_);
    EXPECT_TRUE(state_.is_focused(field_));
    EXPECT_FALSE(state_.is_focused(panel_));
    EXPECT_TRUE(state_.contains_focused(panel_, tree_));
    EXPECT_TRUE(state_.contains_focused(field_, tree_));
    EXPECT_FALSE(state_.contains_focused(button_, tree_));
    EXPECT_FALSE(state_.contains_focused(sidebar_, tree_));
    EXPECT_EQ(state_.focused_node(tree_), tree_.node_for_focus(field_.id()));
    state_.blur();
    EXPECT_FALSE(state_.focused().has_value());
    EXPECT_FALSE(state_.contains_focused(panel_, tree_));
}

// Focus of a released handle is no focus.
TEST_F(FocusFixture, ReleasedHandleLosesFocus) {
    std::optional<FocusHandle> temp = registry_.create();
    state_.focus(*temp);
    EXPECT_TRUE(state_.focused().has_value());
    temp.reset();
    EXPECT_FALSE(state_.focused().has_value());
}

// Focus events come from comparing the previous focus path with the new one.
TEST_F(FocusFixture, EventsFromThePreviousAndNewPath) {
    listen_all();
    struct Step {
        const FocusHandle* target;  // null: blur
        std::vector<std::string> events;
    };
    const Step steps[] = {
        {&field_, {"panel:in", "field:focus", "field:in"}},
        {&button_, {"field:blur", "field:out", "button:focus", "button:in"}},
        {&panel_, {"panel:focus", "button:blur", "button:out"}},
        {&sidebar_, {"panel:blur", "panel:out", "sidebar:focus", "sidebar:in"}},
        {nullptr, {"sidebar:blur", "sidebar:out"}},
    };
    for (const auto& step : steps) {
        events_.clear();
        if (step.target) {
            state_.focus(*step.target);
        } else {
            state_.blur();
        }
        EXPECT_TRUE(state_.commit(tree_).has_value());
        EXPECT_EQ(events_, step.events) << (step.target ? name(step.target->id()) : "blur");
    }
    // Nothing changed: no events.
    events_.clear();
    EXPECT_FALSE(state_.commit(tree_).has_value());
    EXPECT_TRUE(events_.empty());
}

// Tab stops: lower tab indexes first, equal ones in window order, wrapping at the ends.
TEST_F(FocusFixture, TabOrder) {
    field_.tab_stop(true).tab_index(1);
    button_.tab_stop(true);
    sidebar_.tab_stop(true);  // panel is not a stop
    paint();
    std::vector<std::string> forward;
    for (int i = 0; i < 4; ++i) {
        state_.focus_next(tree_);
        forward.push_back(name(*state_.focused()));
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"button", "sidebar", "field", "button"}));
    std::vector<std::string> backward;
    for (int i = 0; i < 4; ++i) {
        state_.focus_previous(tree_);
        backward.push_back(name(*state_.focused()));
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"field", "sidebar", "button", "field"}));
    // From an element that is not a stop, previous goes to the last stop.
    state_.focus(panel_);
    state_.focus_previous(tree_);
    EXPECT_EQ(name(*state_.focused()), "field");
}

TEST_F(FocusFixture, NoTabStopsMeansNoMove) {
    state_.focus(panel_);
    EXPECT_FALSE(state_.focus_next(tree_));
    EXPECT_TRUE(state_.is_focused(panel_));
}

// Save the focused element, and restore it if it still exists.
TEST_F(FocusFixture, SaveAndRestore) {
    state_.focus(field_);
    WeakFocusHandle saved = state_.save();
    state_.focus(sidebar_);
    state_.restore(saved);
    EXPECT_TRUE(state_.is_focused(field_));

    std::optional<FocusHandle> temp = registry_.create();
    state_.focus(*temp);
    WeakFocusHandle gone = state_.save();
    state_.focus(field_);
    temp.reset();
    state_.restore(gone);
    EXPECT_FALSE(state_.focused().has_value());
}

}  // namespace
}  // namespace gui
