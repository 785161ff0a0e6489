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
        return gui::div().id("test-query-input").h(gui::px(20)).w_full();
    }
    void focus(gui::Window&, gui::App&) override {}
    gui::Subscription on_change(std::function<void(gui::App&)> f, gui::App&) override {
        auto slot = std::make_shared<std::function<void(gui::App&)>>(std::move(f));
        listeners_.push_back(slot);
        return gui::Subscription([slot] { *slot = nullptr; });
    }

    // Replaces the text and tells the listeners, as an edit would.
    void set_text(std::string text, gui::App& app) {
        text_ = std::move(text);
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
inline void install_test_query_inputs(gui::App& app,
                                      std::shared_ptr<std::vector<std::shared_ptr<TestQueryInput>>> made) {
    app.set_global(QueryInputFactory{[made](const std::string& placeholder, gui::Window&, gui::App&) {
        auto input = std::make_shared<TestQueryInput>(placeholder);
        made->push_back(input);
        return std::shared_ptr<QueryInput>(input);
    }});
}

}  // namespace zephrin::components::list::testing
