#pragma once

// A test window showing one input (built by a test's configure function) with the component
// environment installed: fonts, icons, the theme and every default key binding.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "components/highlighter/language_registry.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"

namespace zephrin::components::testing {

struct InputFixture : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::Entity<InputState>> input;
    std::vector<InputEvent> events;
    std::optional<gui::Subscription> subscription;
    std::optional<gui::TestWindow> window;
    bool disabled{false};
    bool appearance{false};
    // The window shows nothing (after the input was made): another window may show it.
    bool hidden{false};
    InputSize input_size{InputSize::medium()};
    // Options of the Input beyond the ones above, and what surrounds it (by default a full-size
    // column).
    std::function<Input(Input)> customize;
    std::function<gui::AnyElement(Input)> surround;

    void SetUp() override {
        install_widget_environment(cx.app());
        register_highlight_languages();
        ::input::input_key_bindings(cx.app());
    }

    void open(std::function<InputState(InputState)> configure = {}, gui::Size<> size = {400, 300}) {
        window = gui::testing::open_lambda(
            cx,
            [this, configure](gui::Window& w,
                              gui::Context<gui::testing::LambdaView>& c) -> gui::AnyElement {
                if (!input) {
                    input = c.app().new_entity<InputState>([&](gui::Context<InputState>& ic) {
                        InputState s(w, ic);
                        return configure ? configure(std::move(s)) : std::move(s);
                    });
                    subscription = c.app().subscribe<InputEvent>(
                        *input, [this](const auto&, const InputEvent& e, gui::App&) {
                            events.push_back(e);
                        });
                }
                if (hidden)
                    return gui::div();
                Input shown =
                    Input(*input).disabled(disabled).size(input_size).appearance(appearance);
                if (customize)
                    shown = customize(std::move(shown));
                if (surround)
                    return surround(std::move(shown));
                return gui::div().size_full().flex_col().child(std::move(shown));
            },
            size);
        window->run_until_parked();
    }
    const InputState& state() { return cx.read(*input); }
    template <typename F>
    void update(F f) {
        cx.update(*input, [&](InputState& s, gui::Context<InputState>& c) { f(s, c); });
        window->run_until_parked();
    }
    void focus() {
        update([&](InputState& s, auto& c) { s.focus(window->window(), c); });
    }
    std::string text() { return state().text_string(); }
};

}  // namespace zephrin::components::testing
