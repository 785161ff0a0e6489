/*
 * Runs an owned element's walks with its id on the window's id path, so descendants' ids nest
 * under it and siblings start from the same path.
 */
#include "gui/element/element.h"

#include "gui/element/text.h"
#include "gui/window/window.h"

namespace gui {

// Name "row" with index 3 gives "row#3", signed or unsigned, though those two ids compare unequal.
std::string ElementId::to_string() const {
    std::string out = name;
    if (const auto* i = std::get_if<int64_t>(&index))
        out += "#" + std::to_string(*i);
    if (const auto* u = std::get_if<uint64_t>(&index))
        out += "#" + std::to_string(*u);
    return out;
}

AnyElement::AnyElement(std::string text) : element_(std::make_unique<Text>(std::move(text))) {}

namespace {
// Pushes an element's id for the duration of one of its walks.
struct IdScope {
    // The stored flag keeps the destructor's pop matched to this push, whatever the element
    // reports later.
    IdScope(Window& w, const Element& e) : window(w), pushed(e.element_id().has_value()) {
        if (pushed)
            window.push_element_id(*e.element_id());
    }
    ~IdScope() {
        if (pushed)
            window.pop_element_id();
    }
    Window& window;
    bool pushed;
};
}  // namespace

LayoutId AnyElement::request_layout(Window& window, App& app) {
    // Dereferences the element, so callers must test for an empty AnyElement first.
    IdScope scope(window, *element_);
    layout_id_ = element_->request_layout(window, app);
    return layout_id_;
}

void AnyElement::prepaint(Bounds<> bounds, Window& window, App& app) {
    IdScope scope(window, *element_);
    if (!window.records_element_tree())
        return element_->prepaint(bounds, window, app);
    int depth = window.debug_depth();
    std::string name = element_->debug_name();
    bool named = !name.empty();
    // Unnamed elements (wrappers) are left out of the dump.
    if (named)
        window.record_debug_element(depth, std::move(name), bounds);
    // From depth 2, a named element's children record at 3, an unnamed one's at 2.
    window.set_debug_depth(named ? depth + 1 : depth);
    element_->prepaint(bounds, window, app);
    // The next sibling starts at this depth again.
    window.set_debug_depth(depth);
}

void AnyElement::paint(Bounds<> bounds, Window& window, App& app) {
    IdScope scope(window, *element_);
    element_->paint(bounds, window, app);
}

}  // namespace gui
