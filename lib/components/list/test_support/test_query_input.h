#pragma once

// A query input for list tests: its text is set by the test, and each set counts as a replacement
// of the text. Installed as the app's query input factory; the last one made is kept for the test.

#include <memory>
#include <string>
#include <vector>

#include "components/list/query_input.h"
#include "gui/app/app.h"
#include "gui/element/div.h"

namespace zephrin::components::list::testing {

// The actions of a single-line text input, as the test input binds them in the "Input" context:
// it keeps none of them and lets each go on, as a single-line input does with row moves, Enter
// and Escape.
struct InputMoveDown final : gui::ActionOf<InputMoveDown> {
    static constexpr std::string_view kName = "test_input::MoveDown";
};
struct InputMoveUp final : gui::ActionOf<InputMoveUp> {
    static constexpr std::string_view kName = "test_input::MoveUp";
};
struct InputEnter final : gui::ActionOf<InputEnter> {
    static constexpr std::string_view kName = "test_input::Enter";
};
struct InputEscape final : gui::ActionOf<InputEscape> {
    static constexpr std::string_view kName = "test_input::Escape";
};

class TestQueryInput final : public QueryInput {
public:
    explicit TestQueryInput(std::string placeholder) : placeholder_(std::move(placeholder)) {}

    std::string text(const gui::App&) const override { return text_; }
    void set_placeholder(const std::string& placeholder, gui::App&) override {
        if (placeholder != placeholder_) {
            placeholder_ = placeholder;
            ++placeholder_changes;
        }
    }
    gui::AnyElement element() const override {
        gui::Div d = gui::div().id("test-query-input").h(gui::px(20)).w_full().key_context("Input");
        if (focus_handle)
            d = std::move(d).track_focus(*focus_handle);
        auto pass = [log = heard](auto name) {
            return [log, name](const auto&, gui::ActionPropagation& p, gui::Window&, gui::App&) {
                log->push_back(name);
                p.propagate();
            };
        };
        return std::move(d)
            .on_action<InputMoveDown>(pass("down"))
            .on_action<InputMoveUp>(pass("up"))
            .on_action<InputEnter>(pass("enter"))
            .on_action<InputEscape>(pass("escape"));
    }
    // Set by a test that focuses the input; the actions the input heard.
    std::optional<gui::FocusHandle> focus_handle;
    std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
    void focus(gui::Window&, gui::App&) override {}
    gui::Subscription on_change(std::function<void(gui::App&)> f, gui::App&) override {
        auto slot = std::make_shared<std::function<void(gui::App&)>>(std::move(f));
        listeners_.push_back(slot);
        return gui::Subscription([slot] { *slot = nullptr; });
    }

    // Replaces the text and tells the listeners, as an edit would.
    void set_text(const std::string& text, gui::App& app) override {
        text_ = text;
        app.batch([&](gui::App& a) {
            for (auto& l : listeners_) {
                if (*l)
                    (*l)(a);
            }
        });
    }
    const std::string& placeholder() const { return placeholder_; }
    int placeholder_changes{0};

private:
    std::string text_;
    std::string placeholder_;
    std::vector<std::shared_ptr<std::function<void(gui::App&)>>> listeners_;
};

// Installs the factory; `made` collects every input it makes.
inline void install_test_query_inputs(
    gui::App& app, std::shared_ptr<std::vector<std::shared_ptr<TestQueryInput>>> made) {
    app.set_global(
        QueryInputFactory{[made](const std::string& placeholder, gui::Window&, gui::App&) {
            auto input = std::make_shared<TestQueryInput>(placeholder);
            made->push_back(input);
            return std::shared_ptr<QueryInput>(input);
        }});
}

}  // namespace zephrin::components::list::testing
