#pragma once

// ListItem: the row element of every list. A row builder starts one for the row's index path,
// adds its content, may restyle it, attaches the pointer handlers and sets the state flags (the
// list's selection and context row turned into flags). Built anew on every render; it holds no
// state between frames (pointer hover is the framework's, under the row's id).

#include <memory>
#include <vector>

#include "components/list/index_path.h"
#include "gui/element/div.h"

namespace zephrin::components::list {

class ListItem final : public gui::Element {
public:
    // A row with id "index-path(section,row,column)".
    explicit ListItem(const IndexPath& path);
    ListItem(ListItem&&) noexcept = default;
    // Builders chain on rvalues, so `item = std::move(item).selected(true)` assigns an item to
    // itself, which a member-wise move would leave empty.
    ListItem& operator=(ListItem&& other) noexcept {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    // "index-path(12,4,0)"
    static std::string element_name(const IndexPath& path);

    // ---- State flags
    ListItem&& selected(bool on) && {
        selected_ = on;
        return std::move(*this);
    }
    ListItem&& context_selected(bool on) && {
        context_selected_ = on;
        return std::move(*this);
    }
    ListItem&& hoverable(bool on) && {
        hoverable_ = on;
        return std::move(*this);
    }
    // Rounds all four corners and leaves the hover and selected backgrounds to the list, which
    // paints its own highlight boxes with the same radius.
    ListItem&& rounded(gui::AbsoluteLength radius) && {
        radius_ = radius;
        highlighted_by_list_ = true;
        return std::move(*this);
    }

    // ---- Content and style (applied over the row's defaults)
    ListItem&& child(gui::AnyElement e) && {
        if (e)
            children_.push_back(std::move(e));
        return std::move(*this);
    }
    ListItem&& children(std::vector<gui::AnyElement> es) && {
        for (auto& e : es)
            std::move(*this).child(std::move(e));
        return std::move(*this);
    }
    ListItem&& style(gui::StyleRefinement f) && {
        style_.push_back(std::move(f));
        return std::move(*this);
    }
    ListItem&& p(gui::DefiniteLength l) && {
        return std::move(*this).style(
            [l](gui::Style& s) { s.layout.padding = gui::Edges<gui::DefiniteLength>::all(l); });
    }
    ListItem&& h(gui::DefiniteLength l) && {
        return std::move(*this).style(
            [l](gui::Style& s) { s.layout.size.height = gui::length(l); });
    }

    // ---- Pointer handlers, forwarded to the row's outer box
    ListItem&& on_click(gui::Div::ClickFn f) && {
        base_ = std::move(base_).on_click(std::move(f));
        return std::move(*this);
    }
    ListItem&& on_mouse_down(gui::MouseButton button, gui::Div::MouseDownFn f) && {
        base_ = std::move(base_).on_mouse_down(button, std::move(f));
        return std::move(*this);
    }
    ListItem&& on_mouse_move(gui::Div::MouseMoveFn f) && {
        base_ = std::move(base_).on_mouse_move(std::move(f));
        return std::move(*this);
    }

    bool is_selected() const { return selected_; }
    bool is_context_selected() const { return context_selected_; }
    bool is_highlighted_by_list() const { return highlighted_by_list_; }

    // gui::Element
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "list-item"; }

private:
    gui::AnyElement build(gui::App& app);

    gui::Div base_;
    std::vector<gui::StyleRefinement> style_;
    std::optional<gui::AbsoluteLength> radius_;
    std::vector<gui::AnyElement> children_;
    bool selected_{false};
    bool context_selected_{false};
    bool highlighted_by_list_{false};
    bool hoverable_{true};
    gui::AnyElement built_;
};

}  // namespace zephrin::components::list
