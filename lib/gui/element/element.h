#pragma once

// Elements are what a view's render returns: a fresh tree every frame. Each element takes part
// in three walks of one frame, in this order:
//   request_layout: ask the window's layout engine for a node (children first), return its id;
//   prepaint: bounds are known; register hitboxes, scroll state, shape text;
//   paint: push primitives to the scene and listeners to the window.
// Bounds handed to prepaint and paint are absolute (window coordinates).

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "gui/core/geometry.h"
#include "gui/element/element_id.h"
#include "gui/layout/layout_engine.h"

namespace gui {

class App;
class Window;

class Element {
public:
    virtual ~Element() = default;
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    virtual void prepaint(Bounds<> bounds, Window& window, App& app) {
        (void)bounds, (void)window, (void)app;
    }
    virtual void paint(Bounds<> bounds, Window& window, App& app) = 0;
    // Elements with an id push it onto the window's id path around their walks.
    virtual const std::optional<ElementId>& element_id() const {
        static const std::optional<ElementId> none;
        return none;
    }
    // A short name for element-tree dumps in tests.
    virtual std::string debug_name() const { return "element"; }
};

// An owned element of any kind.
class AnyElement {
public:
    AnyElement() = default;
    template <typename E>
    requires std::derived_from<std::decay_t<E>, Element> AnyElement(E&& element)
        : element_(std::make_unique<std::decay_t<E>>(std::forward<E>(element))) {}
    explicit AnyElement(std::unique_ptr<Element> element) : element_(std::move(element)) {}
    // Plain strings become text elements.
    AnyElement(std::string text);
    AnyElement(const char* text) : AnyElement(std::string(text)) {}

    explicit operator bool() const { return element_ != nullptr; }
    Element* get() const { return element_.get(); }
    Element* operator->() const { return element_.get(); }

    // The three walks, with the id scope and layout bookkeeping done once here.
    LayoutId request_layout(Window& window, App& app);
    void prepaint(Bounds<> bounds, Window& window, App& app);
    void paint(Bounds<> bounds, Window& window, App& app);
    LayoutId layout_id() const { return layout_id_; }

private:
    std::unique_ptr<Element> element_;
    LayoutId layout_id_{};
};

}  // namespace gui
