#pragma once

// List<D>: what a view puts in its tree to show a ListState<D>. Built fresh on every render of the
// owning view, it carries the caller's style and a few options; when laid out it writes the
// options into the list state (without notifying it) and stands aside for a full-size box "list"
// holding the list state's view. Padding and maximum height go to the list state, which applies
// them inside, to its rows; they never reach the outer box.

#include <memory>
#include <vector>

#include "components/list/list_state.h"
#include "gui/element/view.h"

namespace zephrin::components::list {

template <typename D>
class List final : public gui::Element {
public:
    explicit List(gui::Entity<ListState<D>> state) : state_(std::move(state)) {}
    List(List&&) noexcept = default;
    // Safe when an rvalue builder's result is assigned back to the same list.
    List& operator=(List&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    List&& search_placeholder(std::string text) && {
        options_.search_placeholder = std::move(text);
        return std::move(*this);
    }
    List&& caption(std::string text) && {
        options_.caption = std::move(text);
        return std::move(*this);
    }
    List&& show_scrollbar(bool on) && {
        scrollbar_ = on;
        return std::move(*this);
    }
    List&& item_rounding(gui::AbsoluteLength radius) && {
        item_rounding_ = radius;
        return std::move(*this);
    }

    // ---- Style: padding and maximum height are the list's options; the rest styles the box.
    List&& p(gui::DefiniteLength l) && {
        options_.padding = {l, l, l, l};
        return std::move(*this);
    }
    List&& p_x(gui::DefiniteLength l) && {
        options_.padding.left = options_.padding.right = l;
        return std::move(*this);
    }
    List&& p_y(gui::DefiniteLength l) && {
        options_.padding.top = options_.padding.bottom = l;
        return std::move(*this);
    }
    List&& pt(gui::DefiniteLength l) && {
        options_.padding.top = l;
        return std::move(*this);
    }
    List&& pr(gui::DefiniteLength l) && {
        options_.padding.right = l;
        return std::move(*this);
    }
    List&& pb(gui::DefiniteLength l) && {
        options_.padding.bottom = l;
        return std::move(*this);
    }
    List&& pl(gui::DefiniteLength l) && {
        options_.padding.left = l;
        return std::move(*this);
    }
    List&& max_h(gui::DefiniteLength l) && {
        options_.max_height = l;
        return std::move(*this);
    }
    List&& style(gui::StyleRefinement f) && {
        style_.push_back(std::move(f));
        return std::move(*this);
    }
    List&& w(gui::DefiniteLength l) && {
        return std::move(*this).style([l](gui::Style& s) { s.layout.size.width = gui::length(l); });
    }
    List&& h(gui::DefiniteLength l) && {
        return std::move(*this).style(
            [l](gui::Style& s) { s.layout.size.height = gui::length(l); });
    }
    List&& flex_1() && {
        return std::move(*this).style([](gui::Style& s) {
            s.layout.flex_grow = 1;
            s.layout.flex_shrink = 1;
            s.layout.flex_basis = gui::length(gui::fraction(0));
        });
    }

    const ListOptions& options() const { return options_; }

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        state_.update(app, [&](ListState<D>& s, gui::Context<ListState<D>>&) {
            s.options = options_;
            // Without a word from the building view the list keeps the state's own default.
            s.options.show_scrollbar = scrollbar_.value_or(s.scrollbar_default);
            s.item_rounding = item_rounding_;
        });
        gui::Div box = gui::div().id("list").size_full();
        for (const auto& f : style_)
            f(box.style());
        replacement_ = std::move(box).child(gui::view(state_));
        return replacement_.request_layout(window, app);
    }
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        replacement_.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        replacement_.paint(bounds, window, app);
    }
    std::string debug_name() const override { return "list-element"; }

private:
    gui::Entity<ListState<D>> state_;
    ListOptions options_;
    std::optional<bool> scrollbar_;
    std::optional<gui::AbsoluteLength> item_rounding_;
    std::vector<gui::StyleRefinement> style_;
    gui::AnyElement replacement_;
};

}  // namespace zephrin::components::list
