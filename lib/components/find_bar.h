#pragma once

// FindBar: the floating find-in-page bar: the owner's query input, a match counter and previous,
// next and close buttons on a glass pill. Rebuilt by the owner on every render from its own
// search state; button presses and Enter, Shift-Enter and Escape in the query reach the owner
// through one callback.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/app/app.h"
#include "gui/element/element.h"

namespace zephrin::components {

class InputState;

enum class FindBarAction { Previous, Next, Close };

class FindBar {
public:
    using OnAction = std::function<void(FindBarAction, gui::Window&, gui::App&)>;

    FindBar(gui::Entity<InputState> query, OnAction on_action)
        : query_(std::move(query)), on_action_(std::make_shared<OnAction>(std::move(on_action))) {}

    FindBar&& current(std::optional<size_t> index) && {
        current_ = index;
        return std::move(*this);
    }
    FindBar&& match_count(size_t count) && {
        match_count_ = count;
        return std::move(*this);
    }
    FindBar&& show_count(bool show) && {
        show_count_ = show;
        return std::move(*this);
    }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

    // The counter: empty, "No results", "12" or "3 of 12".
    static std::string counter_text(size_t match_count, bool show_count,
                                    std::optional<size_t> current, bool query_empty);

private:
    std::optional<size_t> current_;
    gui::Entity<InputState> query_;
    std::shared_ptr<OnAction> on_action_;
    size_t match_count_{0};
    bool show_count_{false};
};

}  // namespace zephrin::components
