#pragma once

// A view that keeps its last rendered tree and renders again only after one of the entities its
// render read was notified (or while `force_repaint` is set, e.g. for a view whose overlays must
// record cover frames every frame), or while an animation in the kept tree runs. The kept tree is
// laid out and painted anew each frame.

#include <memory>
#include <unordered_set>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/window/window.h"

namespace gui {

template <typename V>
class CachedView final : public Element {
public:
    explicit CachedView(Entity<V> entity)
        : entity_(std::move(entity)), id_(ElementId("cached-view", entity_.id().as_u64())) {}
    // Renders every frame while set.
    CachedView&& force_repaint(bool on) && {
        force_ = on;
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override {
        state_ = &window.element_state<Cache>();
        auto& st = *state_;
        if (!st.dirty)
            st.dirty = std::make_shared<bool>(true);
        if (!st.tree || *st.dirty || force_) {
            app.begin_access_tracking();
            st.tree = app.update(
                entity_, [&](V& v, Context<V>& cx) { return AnyElement(v.render(window, cx)); });
            auto read = app.end_access_tracking();
            st.deps = std::make_shared<std::unordered_set<EntityId>>(read.begin(), read.end());
            *st.dirty = false;
            std::weak_ptr<bool> dirty = st.dirty;
            std::weak_ptr<std::unordered_set<EntityId>> deps = st.deps;
            st.subscription = app.on_any_notify([dirty, deps](EntityId id) {
                auto d = dirty.lock();
                auto ids = deps.lock();
                if (d && ids && ids->contains(id))
                    *d = true;
            });
            ++st.renders;
        }
        // The window still redraws when what this view read changes.
        window.add_frame_dependencies(*st.deps);
        const uint64_t rebuilds = window.kept_tree_rebuilds();
        LayoutId id = st.tree ? st.tree.request_layout(window, app)
                              : window.layout_engine().request_layout({}, {});
        // An animation in the kept tree moves on only in a tree built anew.
        if (window.kept_tree_rebuilds() != rebuilds)
            *st.dirty = true;
        return id;
    }
    void prepaint(Bounds<> bounds, Window& window, App& app) override {
        if (state_->tree)
            state_->tree.prepaint(bounds, window, app);
    }
    void paint(Bounds<> bounds, Window& window, App& app) override {
        if (state_->tree)
            state_->tree.paint(bounds, window, app);
    }
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "cached-view"; }

    struct Cache {
        AnyElement tree;
        std::shared_ptr<bool> dirty;
        std::shared_ptr<std::unordered_set<EntityId>> deps =
            std::make_shared<std::unordered_set<EntityId>>();
        Subscription subscription;
        uint64_t renders{0};
    };

private:
    Entity<V> entity_;
    std::optional<ElementId> id_;
    bool force_{false};
    Cache* state_{nullptr};
};

template <typename V>
CachedView<V> cached_view(Entity<V> entity) {
    return CachedView<V>(std::move(entity));
}

}  // namespace gui
