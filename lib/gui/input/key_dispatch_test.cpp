#include "gui/input/key_dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gui/input/test_support/test_actions.h"

namespace gui {
namespace {

using testing::Named;
using Ping = Named<"test::Ping">;
using Pong = Named<"test::Pong">;

KeyDownEvent key(const char* text) {
    return KeyDownEvent{parse_keystroke(text), false};
}

// A window-like tree: root (Root) > workspace (Workspace) > pane (Chat) > input (Input), with
// the input focusable. Listeners append to `log`.
class DispatchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        input_handle_.emplace(registry_.create());
        rebuild();
    }

    // Adds a listener for Ping on `node` that logs "<name>:<phase>" and stops or continues.
    void listen(DispatchNodeId node, const std::string& name, DispatchPhase phase, bool stop) {
        nodes_[node].push_back(Listener{name, phase, stop});
    }

    // Paints the tree again with the listeners registered so far, as a window does each frame.
    void rebuild() {
        tree_.clear();
        auto open = [&](const char* context, DispatchNodeId expected) {
            DispatchNodeId id = tree_.push_node();
            EXPECT_EQ(id, expected);
            tree_.set_key_context(KeyContext(context));
            for (const Listener& l : nodes_[id]) {
                tree_.on_action<Ping>(
                    l.phase, [this, l](const Ping&, DispatchPhase ph, ActionPropagation& p) {
                        log_.push_back(l.name +
                                       (ph == DispatchPhase::Capture ? ":capture" : ":bubble"));
                        if (!l.stop)
                            p.propagate();
                    });
            }
            for (const auto& k : key_listeners_[id])
                tree_.on_key_down(k.first, k.second);
        };
        open("Root", root_);
        open("Workspace", workspace_);
        open("Chat", pane_);
        open("Input", input_);
        tree_.set_focusable(*input_handle_);
        for (int i = 0; i < 4; ++i)
            tree_.pop_node();
    }

    struct Listener {
        std::string name;
        DispatchPhase phase;
        bool stop;
    };

    FocusRegistry registry_;
    std::optional<FocusHandle> input_handle_;
    DispatchTree tree_;
    const DispatchNodeId root_{0}, workspace_{1}, pane_{2}, input_{3};
    std::map<DispatchNodeId, std::vector<Listener>> nodes_;
    std::map<DispatchNodeId, std::vector<std::pair<DispatchPhase, KeyDownListener>>> key_listeners_;
    std::vector<std::string> log_;
    GlobalActionListeners global_;
};

// Capture runs root to focus, bubble focus to root, then the application-level listeners.
TEST_F(DispatchFixture, CaptureThenBubbleThenGlobal) {
    for (auto [node, name] : {std::pair{root_, "root"},
                              {workspace_, "workspace"},
                              {pane_, "pane"},
                              {input_, "input"}}) {
        listen(node, name, DispatchPhase::Capture, false);
        listen(node, name, DispatchPhase::Bubble, false);
    }
    global_.add<Ping>([&](const Ping&, ActionPropagation&) { log_.push_back("global"); });
    rebuild();
    EXPECT_TRUE(dispatch_action(tree_, input_, Ping{}, &global_));
    EXPECT_EQ(log_, (std::vector<std::string>{"root:capture", "workspace:capture", "pane:capture",
                                              "input:capture", "input:bubble", "pane:bubble",
                                              "workspace:bubble", "root:bubble", "global"}));
}

// A listener stops the action unless it marks it to continue.
TEST_F(DispatchFixture, ListenerStopsUnlessItContinues) {
    struct Case {
        DispatchNodeId stopper;
        DispatchPhase phase;
        std::vector<std::string> expected;
    };
    // Every node listens in both phases and continues, except the stopper in its phase.
    const Case cases[] = {
        {0, DispatchPhase::Capture, {"n0:capture"}},
        {2, DispatchPhase::Capture, {"n0:capture", "n1:capture", "n2:capture"}},
        {3,
         DispatchPhase::Bubble,
         {"n0:capture", "n1:capture", "n2:capture", "n3:capture", "n3:bubble"}},
        {1,
         DispatchPhase::Bubble,
         {"n0:capture", "n1:capture", "n2:capture", "n3:capture", "n3:bubble", "n2:bubble",
          "n1:bubble"}},
    };
    for (const auto& c : cases) {
        nodes_.clear();
        log_.clear();
        for (DispatchNodeId n = 0; n < 4; ++n) {
            for (DispatchPhase ph : {DispatchPhase::Capture, DispatchPhase::Bubble}) {
                listen(n, "n" + std::to_string(n), ph, n == c.stopper && ph == c.phase);
            }
        }
        bool global_ran = false;
        GlobalActionListeners global;
        global.add<Ping>([&](const Ping&, ActionPropagation&) { global_ran = true; });
        rebuild();
        dispatch_action(tree_, input_, Ping{}, &global);
        EXPECT_EQ(log_, c.expected);
        EXPECT_FALSE(global_ran);
    }
}

// Listeners of another action type are not called; an action nobody takes is dropped.
TEST_F(DispatchFixture, UnhandledActionIsDropped) {
    listen(pane_, "pane", DispatchPhase::Bubble, true);
    rebuild();
    EXPECT_FALSE(dispatch_action(tree_, input_, Pong{}, &global_));
    EXPECT_TRUE(log_.empty());
}

// Without focus the action travels from the root only.
TEST_F(DispatchFixture, WithoutFocusDispatchStartsAtTheRoot) {
    listen(root_, "root", DispatchPhase::Bubble, false);
    listen(input_, "input", DispatchPhase::Bubble, false);
    rebuild();
    dispatch_action(tree_, std::nullopt, Ping{}, nullptr);
    EXPECT_EQ(log_, (std::vector<std::string>{"root:bubble"}));
}

// Keys: a consuming capture listener hides the key from every binding and handler.
TEST_F(DispatchFixture, ConsumingCaptureListenerHidesTheKey) {
    Keymap keymap;
    keymap.add_bindings({{"escape", Ping{}, "Chat"}});
    listen(pane_, "pane", DispatchPhase::Bubble, true);
    std::vector<std::string> keys;
    key_listeners_[root_].push_back(
        {DispatchPhase::Capture, [&](const KeyDownEvent& e, DispatchPhase, KeyPropagation& p) {
             keys.push_back("root:capture:" + e.keystroke.key);
             if (e.keystroke.key == "escape")
                 p.consume();
         }});
    key_listeners_[input_].push_back(
        {DispatchPhase::Bubble, [&](const KeyDownEvent& e, DispatchPhase, KeyPropagation&) {
             keys.push_back("input:bubble:" + e.keystroke.key);
         }});
    rebuild();
    auto result = dispatch_key_down(tree_, input_, key("escape"), keymap, &global_);
    EXPECT_EQ(result.outcome, KeyDownResult::Outcome::ConsumedByCapture);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(keys, (std::vector<std::string>{"root:capture:escape"}));
}

// A bound key dispatches its action; an unbound or no-op-bound key goes to the bubble key
// listeners and then back as typed input.
TEST_F(DispatchFixture, KeyOutcomes) {
    Keymap keymap;
    keymap.add_bindings({
        {"ctrl-p", Ping{}, "Chat"},
        {"ctrl-o", Pong{}, "Chat"},  // nobody listens to Pong
        {"tab", Ping{}, "Root"},
        {"tab", NoAction{}, "Chat"},
    });
    listen(pane_, "pane", DispatchPhase::Bubble, true);
    std::vector<std::string> keys;
    key_listeners_[input_].push_back(
        {DispatchPhase::Bubble, [&](const KeyDownEvent& e, DispatchPhase, KeyPropagation& p) {
             keys.push_back("input:" + e.keystroke.key);
             if (e.keystroke.key == "x")
                 p.prevent_default();
         }});
    key_listeners_[root_].push_back(
        {DispatchPhase::Bubble, [&](const KeyDownEvent& e, DispatchPhase, KeyPropagation&) {
             keys.push_back("root:" + e.keystroke.key);
         }});
    rebuild();
    struct Case {
        const char* typed;
        KeyDownResult::Outcome outcome;
        std::vector<std::string> actions;
        std::vector<std::string> keys;
    };
    using O = KeyDownResult::Outcome;
    const Case cases[] = {
        {"ctrl-p", O::Action, {"pane:bubble"}, {}},
        {"ctrl-o", O::DroppedAction, {}, {}},
        {"a", O::TypedInput, {}, {"input:a", "root:a"}},
        {"tab", O::TypedInput, {}, {"input:tab", "root:tab"}},
        {"x", O::Handled, {}, {"input:x", "root:x"}},
    };
    for (const auto& c : cases) {
        log_.clear();
        keys.clear();
        auto result = dispatch_key_down(tree_, input_, key(c.typed), keymap, &global_);
        EXPECT_EQ(result.outcome, c.outcome) << c.typed;
        EXPECT_EQ(log_, c.actions) << c.typed;
        EXPECT_EQ(keys, c.keys) << c.typed;
    }
}

// When the first candidate's action has no listener at all, the next remaining one is tried.
TEST_F(DispatchFixture, UnhandledCandidateFallsThrough) {
    Keymap keymap;
    keymap.add_bindings({
        {"ctrl-k", Ping{}, "Workspace"},
        {"ctrl-k", Pong{}, "Input"},  // deeper, but nobody listens to Pong
    });
    listen(workspace_, "workspace", DispatchPhase::Bubble, true);
    rebuild();
    auto result = dispatch_key_down(tree_, input_, key("ctrl-k"), keymap, &global_);
    EXPECT_EQ(result.outcome, KeyDownResult::Outcome::Action);
    ASSERT_NE(result.binding, nullptr);
    EXPECT_EQ(result.binding->action().name(), "test::Ping");
    EXPECT_EQ(log_, (std::vector<std::string>{"workspace:bubble"}));
}

// Application-level listeners act in the bubble phase only, after the window's elements.
TEST_F(DispatchFixture, GlobalListenersRunLast) {
    Keymap keymap;
    keymap.add_bindings({{"ctrl-p", Ping{}}});
    listen(pane_, "pane", DispatchPhase::Bubble, false);
    int first = 0, second = 0;
    global_.add<Ping>([&](const Ping&, ActionPropagation& p) {
        ++first;
        p.propagate();
    });
    global_.add<Ping>([&](const Ping&, ActionPropagation&) { ++second; });
    rebuild();
    auto result = dispatch_key_down(tree_, input_, key("ctrl-p"), keymap, &global_);
    EXPECT_EQ(result.outcome, KeyDownResult::Outcome::Action);
    EXPECT_EQ(log_, (std::vector<std::string>{"pane:bubble"}));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// Keymap queries take the focused element's context stack, or the root's without focus.
TEST_F(DispatchFixture, ContextStackForFocus) {
    auto names = [](const std::vector<KeyContext>& stack) {
        std::vector<std::string> out;
        for (const auto& c : stack)
            out.push_back(c.identifiers().front());
        return out;
    };
    EXPECT_EQ(names(tree_.context_stack_for(input_handle_->id())),
              (std::vector<std::string>{"Root", "Workspace", "Chat", "Input"}));
    EXPECT_EQ(names(tree_.context_stack_for(std::nullopt)), (std::vector<std::string>{"Root"}));
    FocusHandle unpainted = registry_.create();
    EXPECT_EQ(names(tree_.context_stack_for(unpainted.id())), (std::vector<std::string>{"Root"}));
    EXPECT_TRUE(DispatchTree().context_stack_for(std::nullopt).empty());
}

// "Dispatch after the current event": the focused element is noted now and the action goes out
// along the tree of the later moment; an element no longer painted dispatches from the root.
TEST_F(DispatchFixture, DeferredDispatchUsesTheLaterTree) {
    DeferredDispatch deferred = defer_dispatch(input_handle_->id(), Ping{});
    listen(pane_, "pane", DispatchPhase::Bubble, false);
    listen(root_, "root", DispatchPhase::Bubble, false);
    rebuild();
    EXPECT_TRUE(deliver_deferred(tree_, deferred, nullptr));
    EXPECT_EQ(log_, (std::vector<std::string>{"pane:bubble", "root:bubble"}));

    log_.clear();
    DispatchTree later;
    later.push_node();
    later.on_action<Ping>(
        DispatchPhase::Bubble,
        [&](const Ping&, DispatchPhase, ActionPropagation&) { log_.push_back("later-root"); });
    later.pop_node();
    EXPECT_TRUE(deliver_deferred(later, deferred, nullptr));
    EXPECT_EQ(log_, (std::vector<std::string>{"later-root"}));
}

// A search field inside a list: Root > List (a finder) > Input (single or multi line). Both
// contexts bind the same keys; the input's handlers stop or pass on by the input's mode.
class SearchFieldFixture : public ::testing::Test {
protected:
    using MoveUp = Named<"input::MoveUp">;
    using Escape = Named<"input::Escape">;
    using SelectUp = Named<"ui::SelectUp">;
    using Cancel = Named<"ui::Cancel">;
    using Confirm = Named<"ui::Confirm">;
    using Close = Named<"finder::Close">;

    void SetUp() override {
        keymap_.add_bindings({
            {"up", SelectUp{}, "List"},
            {"enter", Confirm{}, "List"},
            {"escape", Cancel{}, "List"},
            {"up", MoveUp{}, "Input"},
            {"enter", testing::Enter{}, "Input"},
            {"escape", Escape{}, "Input"},
        });
    }

    // Paints the tree; the list stops what it handles, the input passes on what it does not keep.
    void paint(bool multi_line, bool finder_closes_on_escape) {
        tree_.clear();
        tree_.push_node();
        tree_.set_key_context(KeyContext("Root"));
        tree_.push_node();
        tree_.set_key_context(KeyContext("List"));
        listen<SelectUp>("list:select-up", Keep::Stop);
        listen<Confirm>("list:confirm", Keep::Stop);
        listen<Cancel>("list:cancel", Keep::Stop);
        if (finder_closes_on_escape)
            listen<Escape>("finder:close", Keep::Stop);
        tree_.push_node();
        tree_.set_key_context(KeyContext("Input"));
        tree_.set_focusable(*focus_);
        listen<MoveUp>("input:move-up", multi_line ? Keep::Stop : Keep::PassOn);
        listen<testing::Enter>("input:enter", multi_line ? Keep::Stop : Keep::PassOn);
        listen<Escape>("input:escape", Keep::PassOn);
        // Bound to shift-up for the input's own selection; it keeps the action.
        listen<SelectUp>("input:select-up", Keep::Stop);
        tree_.pop_node();
        tree_.pop_node();
        tree_.pop_node();
    }

    enum class Keep { Stop, PassOn };
    template <typename A>
    void listen(std::string name, Keep keep) {
        tree_.on_action<A>(DispatchPhase::Bubble,
                           [this, name, keep](const A&, DispatchPhase, ActionPropagation& p) {
                               log_.push_back(name);
                               if (keep == Keep::PassOn)
                                   p.propagate();
                           });
    }

    FocusRegistry registry_;
    std::optional<FocusHandle> focus_{registry_.create()};
    DispatchTree tree_;
    Keymap keymap_;
    std::vector<std::string> log_;
    const DispatchNodeId input_{2};
};

// When every receiver of a candidate's action lets it go on, the next candidate is dispatched;
// a receiver that stops it ends the keystroke there.
TEST_F(SearchFieldFixture, PassedOnActionFallsThroughToTheNextBinding) {
    struct Case {
        const char* why;
        bool multi_line;
        bool finder_closes;
        const char* typed;
        std::vector<std::string> log;
        const char* dispatched;
    };
    const Case cases[] = {
        {"a single-line input lets up move the list's selection (not its own shift-up one)",
         false,
         false,
         "up",
         {"input:move-up", "list:select-up"},
         "ui::SelectUp"},
        {"a multi-line input keeps up for its cursor",
         true,
         false,
         "up",
         {"input:move-up"},
         "input::MoveUp"},
        {"enter in a single-line input reaches the input and then confirms the row",
         false,
         false,
         "enter",
         {"input:enter", "list:confirm"},
         "ui::Confirm"},
        {"escape ends a composition and cancels the list",
         false,
         false,
         "escape",
         {"input:escape", "list:cancel"},
         "ui::Cancel"},
        {"an enclosing element that stops the passed-on action keeps it from falling through",
         false,
         true,
         "escape",
         {"input:escape", "finder:close"},
         "input::Escape"},
    };
    for (const Case& c : cases) {
        paint(c.multi_line, c.finder_closes);
        log_.clear();
        KeyDownResult result = dispatch_key_down(tree_, input_, key(c.typed), keymap_, nullptr);
        EXPECT_EQ(result.outcome, KeyDownResult::Outcome::Action) << c.why;
        EXPECT_EQ(log_, c.log) << c.why;
        ASSERT_NE(result.binding, nullptr) << c.why;
        EXPECT_EQ(result.binding->action().name(), c.dispatched) << c.why;
    }
}

// A keystroke every receiver passes on, with no binding after it, is still an action the window
// took (it is not typed into the input), reported with the last binding heard.
TEST_F(SearchFieldFixture, PassedOnLastCandidateStaysAnAction) {
    Keymap keymap;
    keymap.add_bindings({{"escape", Escape{}, "Input"}});
    paint(false, false);
    KeyDownResult result = dispatch_key_down(tree_, input_, key("escape"), keymap, nullptr);
    EXPECT_EQ(result.outcome, KeyDownResult::Outcome::Action);
    EXPECT_EQ(log_, (std::vector<std::string>{"input:escape"}));
}

// The query answers whether a keystroke has a binding beyond its first in the focused contexts.
TEST_F(SearchFieldFixture, ReachesFurtherBindingQuery) {
    paint(false, false);
    struct Case {
        const char* typed;
        std::optional<DispatchNodeId> focused;
        bool further;
    };
    const Case cases[] = {
        {"up", input_, true},              // Input's, then List's
        {"up", DispatchNodeId{1}, false},  // from the list itself only List's
        {"a", input_, false},              // unbound
        {"up", std::nullopt, false},       // no focus: the root's stack binds nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            keystroke_reaches_further_binding(tree_, c.focused, parse_keystroke(c.typed), keymap_),
            c.further)
            << c.typed << " from " << (c.focused ? std::to_string(*c.focused) : "root");
    }
}

}  // namespace
}  // namespace gui
