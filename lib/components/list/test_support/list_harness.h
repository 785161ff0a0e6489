#pragma once

// A list in a test window: the theme, the list key bindings and test query inputs installed, an
// owner view that shows the list through a List element and records its events.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "components/actions.h"
#include "components/list/list.h"
#include "components/list/test_support/test_query_input.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"
#include "gui/test/test_window.h"

namespace zephrin::components::list::testing {

// A list over delegate Rows in a window of its own, shown as an owner would show it.
template <typename Rows>
class ListHarness {
public:
    using State = ListState<Rows>;

    // The view that owns the list and records its events.
    struct Owner {
        gui::Entity<State> list;
        std::vector<ListEvent> events;
        std::optional<gui::AbsoluteLength> rounding;
        std::optional<std::string> placeholder;
        bool scrollbar{false};
        // The owner says nothing about the scrollbar: the state's default holds.
        bool scrollbar_unsaid{false};
        std::vector<gui::Subscription> subscriptions;
        gui::AnyElement render(gui::Window&, gui::Context<Owner>& cx) {
            if (!list)
                return gui::div();
            List<Rows> l(list);
            if (rounding)
                l = std::move(l).item_rounding(*rounding);
            if (placeholder)
                l = std::move(l).search_placeholder(*placeholder);
            const auto& theme = theme::Theme::global(cx.app());
            if (!scrollbar_unsaid)
                l = std::move(l).show_scrollbar(scrollbar);
            return gui::div()
                .size_full()
                .bg(theme.background)
                .text_color(theme.foreground)
                .child(std::move(l));
        }
    };

    enum class Inputs { Test, Real };
    // `environment` replaces the default set-up (the test platform without fonts, the theme);
    // Inputs::Real gives the list a real text input instead of a TestQueryInput.
    explicit ListHarness(Rows rows, Searchable searchable = Searchable::Yes,
                         gui::Size<> size = {300, 200},
                         std::function<void(gui::App&)> environment = {},
                         Inputs query_inputs = Inputs::Test) {
        gui::App& app = cx.app();
        if (environment) {
            environment(app);
        } else {
            gui::install_test_platform(app);
            theme::Theme::install(app);
            theme::Theme::apply_palette(app);
        }
        register_actions();
        app.default_global<gui::Keymap>().add_bindings({
            {"escape", ui::Cancel{}, "List"},
            {"enter", ui::Confirm{false}, "List"},
            {"secondary-enter", ui::Confirm{true}, "List"},
            {"up", ui::SelectUp{}, "List"},
            {"down", ui::SelectDown{}, "List"},
        });
        if (query_inputs == Inputs::Test)
            testing::install_test_query_inputs(app, inputs);
        owner = cx.new_entity<Owner>(Owner{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(owner), size));
        gui::Entity<State> list = State::create(std::move(rows), searchable, window->window(), app);
        cx.update(owner, [&](Owner& o, gui::Context<Owner>& ocx) {
            o.list = list;
            o.subscriptions.push_back(ocx.template subscribe<ListEvent>(
                list, [](Owner& self, const gui::Entity<State>&, const ListEvent& e,
                         gui::Context<Owner>&) { self.events.push_back(e); }));
            ocx.notify();
        });
        window->window().focus(state().focus_handle);
        window->run_until_parked();
    }

    const State& state() { return cx.read(list()); }
    gui::Entity<State> list() { return cx.read(owner).list; }
    template <typename F>
    void update(F f) {
        cx.update(list(), [&](State& s, gui::Context<State>& c) {
            f(s, c);
            c.notify();
        });
        window->run_until_parked();
    }
    std::vector<ListEvent> take_events() {
        std::vector<ListEvent> out;
        cx.update(owner,
                  [&](Owner& o, gui::Context<Owner>&) { out = std::exchange(o.events, {}); });
        return out;
    }
    void press(const char* keys) {
        window->simulate_keystrokes(keys);
        window->run_until_parked();
    }
    TestQueryInput& input() { return *inputs->back(); }
    void type_query(const std::string& text) { input().set_text(text, cx.app()); }

    gui::TestAppContext cx;
    std::shared_ptr<std::vector<std::shared_ptr<TestQueryInput>>> inputs =
        std::make_shared<std::vector<std::shared_ptr<TestQueryInput>>>();
    gui::Entity<Owner> owner;
    std::optional<gui::TestWindow> window;
};

}  // namespace zephrin::components::list::testing
