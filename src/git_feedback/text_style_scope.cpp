/*
 * Builds its content anew for each measurement and once more in prepaint, each time inside an
 * element scope captured with this element's text style pushed. The order of calls matters:
 * request_layout captures the scope that prepaint and paint dereference, and prepaint stores the
 * tree and bounds that paint draws.
 */
#include "git_feedback/text_style_scope.h"

namespace zephrin::git_feedback {

gui::LayoutId TextStyleScope::request_layout(gui::Window& window, gui::App& app) {
    content_ = {};
    // The style is on the stack just long enough for the scope to capture it; without the pop,
    // elements requested after this one would inherit it.
    window.push_text_style(style_);
    scope_ = std::make_shared<const gui::Window::ElementScope>(window.element_scope());
    window.pop_text_style();
    gui::LayoutStyle style;
    style.size.width = gui::length(gui::fraction(1.f));
    gui::Window* w = &window;
    gui::App* a = &app;
    // Measured while the frame's layout is computed: built again in the scope, on a scratch
    // engine, never in the engine being computed.
    auto measure = [build = build_, scope = scope_, w, a](
                       gui::Size<std::optional<gui::Pixels>> known,
                       gui::Size<gui::AvailableSpace> available) {
        // A width already fixed by the parent wins over the offered space, and the height is left
        // open so the content reports its full height at that width.
        gui::AvailableSpace width =
            known.width ? gui::AvailableSpace::definite(*known.width) : available.width;
        gui::Size<> size;
        w->in_element_scope(*scope, true, [&] {
            gui::AnyElement content = (*build)(*w, *a);
            gui::LayoutId root = content.request_layout(*w, *a);
            size = w->layout_engine().measure(root, {width, gui::AvailableSpace::max_content()},
                                              w->rem_size());
        });
        // Dimensions the layout has already fixed are returned unchanged, whatever the content
        // measured.
        if (known.width)
            size.width = *known.width;
        if (known.height)
            size.height = *known.height;
        return size;
    };
    return window.layout_engine().request_measured_layout(style, std::move(measure));
}

void TextStyleScope::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    window.in_element_scope(*scope_, false, [&] {
        content_ = (*build_)(window, app);
        gui::LayoutId root = content_.request_layout(window, app);
        window.layout_engine().compute_layout(root,
                                              {gui::AvailableSpace::definite(bounds.size.width),
                                               gui::AvailableSpace::definite(bounds.size.height)},
                                              window.rem_size());
        content_bounds_ = window.layout_engine().layout_bounds(root);
        // The content was laid out as a root of its own, so it is moved to where this element
        // stands.
        content_bounds_.origin = bounds.origin;
        content_.prepaint(content_bounds_, window, app);
    });
}

void TextStyleScope::paint(gui::Bounds<>, gui::Window& window, gui::App& app) {
    // request_layout empties the content, so there is nothing to paint until prepaint has run.
    if (!content_)
        return;
    window.in_element_scope(*scope_, false, [&] { content_.paint(content_bounds_, window, app); });
}

}  // namespace zephrin::git_feedback
