#include <gtest/gtest.h>

#include <algorithm>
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

    // Paints the tree without the elements in `hidden` (and what they hold); `extra`, when
    // given, is drawn in the panel after the button; with `sidebar_first` the sidebar is painted
    // before the panel (it is then the outermost focusable element).
    void paint(std::vector<const FocusHandle*> hidden = {}, const FocusHandle* extra = nullptr,
               bool sidebar_first = false) {
        auto shown = [&](const FocusHandle& h) {
            return std::find(hidden.begin(), hidden.end(), &h) == hidden.end();
        };
        auto leaf = [&](const FocusHandle& h) {
            if (!shown(h))
                return;
            tree_.push_node();
            tree_.set_focusable(h);
            tree_.pop_node();
        };
        tree_.clear();
        tree_.push_node();  // root
        if (sidebar_first)
            leaf(sidebar_);
        if (shown(panel_)) {
            tree_.push_node();
            tree_.set_focusable(panel_);
            leaf(field_);
            leaf(button_);
            if (extra)
                leaf(*extra);
            tree_.pop_node();
        }
        if (!sidebar_first)
            leaf(sidebar_);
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

// Keys go on while the focused element is not drawn: from its nearest focusable ancestor that
// is still drawn, as it was drawn last, or from the outermost focusable element; the focus
// itself stays, and the element has the keys again once it is drawn again.
TEST_F(FocusFixture, KeysOfAnUndrawnElementStartFromItsNearestDrawnAncestor) {
    struct Case {
        const char* rule;
        std::vector<const FocusHandle*> hidden;
        const FocusHandle* keys;
    };
    const Case cases[] = {
        {"the field goes: its panel", {&field_}, &panel_},
        {"the panel goes with it: the outermost element", {&panel_}, &sidebar_},
        {"both go: the outermost element", {&panel_, &sidebar_}, nullptr},
    };
    // The sidebar is painted first, so the outermost element is not the field's panel.
    for (const auto& c : cases) {
        paint({}, nullptr, true);
        state_.focus(field_);
        state_.commit(tree_);
        paint(c.hidden, nullptr, true);
        state_.commit(tree_);
        EXPECT_TRUE(state_.is_focused(field_)) << c.rule;
        if (c.keys)
            EXPECT_EQ(state_.focused_node(tree_), tree_.node_for_focus(c.keys->id())) << c.rule;
        else
            EXPECT_EQ(state_.focused_node(tree_), std::nullopt) << c.rule;
        paint();
        state_.commit(tree_);
        EXPECT_EQ(state_.focused_node(tree_), tree_.node_for_focus(field_.id())) << c.rule;
    }
    // An element focused before it was ever drawn has no ancestors yet: the outermost element.
    paint({&field_}, nullptr, true);
    state_.focus(button_);
    state_.commit(tree_);
    state_.focus(field_);
    state_.commit(tree_);
    EXPECT_EQ(state_.focused_node(tree_), tree_.node_for_focus(sidebar_.id()));
    // Nothing focused: the root, as before.
    state_.blur();
    EXPECT_EQ(state_.focused_node(tree_), std::nullopt);
}

// A focused element whose handle is released (a panel that closed) hands the focus to its
// nearest drawn ancestor: at once for keys, and for good at the next commit, with the events.
TEST_F(FocusFixture, AReleasedFocusMovesToItsNearestDrawnAncestor) {
    std::optional<FocusHandle> popup = registry_.create();
    paint({}, &*popup);
    state_.focus(*popup);
    state_.commit(tree_);
    listen_all();
    popup.reset();
    EXPECT_EQ(state_.focused_node(tree_), tree_.node_for_focus(panel_.id()));
    paint();
    state_.commit(tree_);
    EXPECT_TRUE(state_.is_focused(panel_));
    EXPECT_EQ(events_, (std::vector<std::string>{"panel:focus"}));

    // Drawn under nothing focusable: the outermost element takes it.
    std::optional<FocusHandle> lone = registry_.create();
    tree_.clear();
    tree_.push_node();
    tree_.push_node();
    tree_.set_focusable(*lone);
    tree_.pop_node();
    tree_.push_node();
    tree_.set_focusable(sidebar_);
    tree_.pop_node();
    tree_.pop_node();
    state_.focus(*lone);
    state_.commit(tree_);
    lone.reset();
    paint({&panel_});
    state_.commit(tree_);
    EXPECT_TRUE(state_.is_focused(sidebar_));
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
