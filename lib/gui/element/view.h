#pragma once

// Views: entities that render. A view type V has `AnyElement render(Window&, Context<V>&)` (any
// element type convertible to AnyElement will do). `view(entity)` embeds it in a parent's tree;
// it renders when reached, inside an update of the entity, so the window learns which entities
// its frame depends on.

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/window/window.h"

namespace gui {

template <typename V>
class ViewElement final : public Element {
public:
    explicit ViewElement(Entity<V> entity) : entity_(std::move(entity)) {}

    LayoutId request_layout(Window& window, App& app) override {
        rendered_ = app.update(
            entity_, [&](V& v, Context<V>& cx) { return AnyElement(v.render(window, cx)); });
        return rendered_ ? rendered_.request_layout(window, app)
                         : window.layout_engine().request_layout({}, {});
    }
    void prepaint(Bounds<> bounds, Window& window, App& app) override {
        if (rendered_)
            rendered_.prepaint(bounds, window, app);
    }
    void paint(Bounds<> bounds, Window& window, App& app) override {
        if (rendered_)
            rendered_.paint(bounds, window, app);
    }
    std::string debug_name() const override { return "view"; }

private:
    Entity<V> entity_;
    AnyElement rendered_;
};

template <typename V>
AnyElement view(Entity<V> entity) {
    return AnyElement(ViewElement<V>(std::move(entity)));
}

// A root builder for open_window that shows `entity`.
template <typename V>
RootBuilder root_view(Entity<V> entity) {
    return [entity](Window&, App&) { return view(entity); };
}

}  // namespace gui
