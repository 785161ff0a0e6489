#pragma once

// Input: what an owner puts in its tree to show an InputState. Built fresh in every render from
// the state's handle; it carries the key context "Input", the focus, the listeners of the input
// actions and of the pointer, and the state's own view as its innermost child.

#include <optional>
#include <string>
#include <utility>

#include "components/input/input_state.h"
#include "gui/element/element.h"

namespace zephrin::components {

class Input final : public gui::Element {
public:
    explicit Input(gui::Entity<InputState> state) : state_(std::move(state)) {}

    Input&& size(InputSize size) && {
        size_ = size;
        return std::move(*this);
    }
    Input&& disabled(bool on) && {
        disabled_ = on;
        return std::move(*this);
    }
    Input&& appearance(bool on) && {
        appearance_ = on;
        return std::move(*this);
    }
    Input&& bordered(bool on) && {
        bordered_ = on;
        return std::move(*this);
    }
    Input&& focus_bordered(bool on) && {
        focus_bordered_ = on;
        return std::move(*this);
    }
    Input&& top_padding(float px) && {
        top_padding_ = px;
        return std::move(*this);
    }
    // A multi-line input gets a handle at its bottom edge that drags its height between these
    // limits (rems).
    Input&& resizable(float min_height, float max_height) && {
        resizable_ = std::pair{min_height, max_height};
        return std::move(*this);
    }
    // Extra room above the search panel's row.
    Input&& search_panel_offset(float px) && {
        search_panel_offset_ = px;
        return std::move(*this);
    }
    // The owner's own styling, applied over the input's root style.
    Input&& style(gui::StyleRefinement f) && {
        refine_ = std::move(f);
        return std::move(*this);
    }

    // The text style of the typed text, over the input's own: the element shapes its lines while
    // it is placed, where a style set on the elements around it does not reach, so an owner that
    // wants another face, size or colour for the text hands it here.
    Input&& text_style(gui::TextStyleRefinement style) && {
        text_style_ = std::move(style);
        return std::move(*this);
    }

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "input"; }

private:
    gui::Entity<InputState> state_;
    InputSize size_{InputSize::medium()};
    bool disabled_{false};
    bool appearance_{false};
    bool bordered_{true};
    bool focus_bordered_{true};
    float top_padding_{0};
    std::optional<std::pair<float, float>> resizable_;
    float search_panel_offset_{0};
    gui::StyleRefinement refine_;
    std::optional<gui::TextStyleRefinement> text_style_;
    bool multi_line_{false};
    // The limits of a resize drag, when this frame shows the resize handle.
    std::optional<std::pair<float, float>> resize_limits_;
    gui::AnyElement root_;
};

}  // namespace zephrin::components
