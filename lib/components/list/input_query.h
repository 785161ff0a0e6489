#pragma once

// The list's query input as a single-line text input (InputState): what lists use when the
// application installs no other QueryInputFactory.

#include <memory>

#include "components/input/input_state.h"
#include "components/list/query_input.h"

namespace zephrin::components::list {

class InputStateQuery final : public QueryInput {
public:
    explicit InputStateQuery(gui::Entity<InputState> input) : input_(std::move(input)) {}
    // A new single-line input with `placeholder`, made in `window`.
    static std::shared_ptr<InputStateQuery> create(const std::string& placeholder,
                                                   gui::Window& window, gui::App& app);

    std::string text(const gui::App& app) const override;
    void set_placeholder(const std::string& placeholder, gui::App& app) override;
    gui::AnyElement element() const override;
    void focus(gui::Window& window, gui::App& app) override;
    void set_text(const std::string& text, gui::App& app) override;
    bool composing(const gui::App& app) const override;
    gui::Subscription on_change(std::function<void(gui::App&)> on_change, gui::App& app) override;

    const gui::Entity<InputState>& input() const { return input_; }

private:
    gui::Entity<InputState> input_;
};

}  // namespace zephrin::components::list
