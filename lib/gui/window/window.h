#pragma once

// A window: a native window, the root view shown in it, and the frame pipeline that turns the
// root's element tree into a scene. It also routes input between frames using what the last
// frame registered: hitboxes and mouse listeners for the pointer, the dispatch tree and focus for
// keys, the focused element's text-input handler for typed text and input methods.
//
// A frame (draw): render the root (views render as they are reached), request layout nodes,
// compute the layout for the window's size and rem size, prepaint (bounds known: hitboxes, scroll
// state, text shaping), paint (primitives, listeners, key contexts), then deferred overlays by
// priority, present. The frame's hitboxes, listeners and dispatch tree replace the previous ones
// only when it is complete, so input is routed by what the user sees. Element state not used
// during a frame is dropped at its end.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/type_key.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/style.h"
#include "gui/input/dispatch_tree.h"
#include "gui/input/focus_state.h"
#include "gui/input/key_dispatch.h"
#include "gui/input/keymap.h"
#include "gui/layout/layout_engine.h"
#include "gui/platform/platform.h"
#include "gui/platform/platform_window.h"
#include "gui/scene/scene.h"
#include "gui/text/text_system.h"
#include "gui/window/cover_frames.h"
#include "gui/window/drag.h"

namespace gui {

// Which corner of an overlay sits at its anchor point.
enum class AnchorCorner { TopLeft, TopRight, BottomLeft, BottomRight };

// One element of the last frame's tree, depth-first, for tests that assert on structure.
struct ElementDebugEntry {
    int depth{0};
    std::string name;
    Bounds<> bounds;
};

using HitboxId = uint64_t;

struct Hitbox {
    HitboxId id{};
    Bounds<> bounds;
    std::optional<ContentMask> mask;
    // Hitboxes painted before this one (below it) are not hovered while this one is.
    bool block_mouse_below{false};
};

// Per-window frame counters, taken and reset together.
struct FrameStats {
    uint64_t presented_frames{0};
    uint64_t scenes{0};
    std::chrono::nanoseconds total_cpu{0};
    std::chrono::nanoseconds longest_cpu{0};
};

using MouseListener = std::function<void(const PlatformInput&, DispatchPhase, Window&, App&)>;
using RootBuilder = std::function<AnyElement(Window&, App&)>;

// The application's platform and shared window services, installed once at start-up.
struct PlatformGlobal {
    Platform* platform{nullptr};
    std::shared_ptr<TextSystem> text_system;
};

// Every open window of the app, in opening order.
struct WindowRegistry {
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::function<void(uint64_t window_id, App&)>> closed_observers;
};

class Window {
public:
    Window(App& app, std::unique_ptr<PlatformWindow> native,
           std::shared_ptr<TextSystem> text_system, RootBuilder root);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    uint64_t id() const { return id_; }
    App& app() const { return app_; }
    PlatformWindow& native() const { return *native_; }

    // ---- Frames

    // Marks the window for a new frame and asks the platform for one.
    void refresh();
    bool is_dirty() const { return dirty_; }
    // Runs one frame and presents it.
    void draw();
    FrameStats take_frame_stats();
    // Renders every display frame while set (a live frame-time graph needs it).
    void set_continuous_rendering(bool on);
    // Runs `f(Window&, App&)` after the next frame has been presented.
    void on_next_frame(std::function<void(Window&, App&)> f);

    Size<> viewport_size() const;
    Pixels rem_size() const;
    void set_rem_size(Pixels size);
    // Lets a subtree use its own rem size during `f`.
    template <typename F>
    decltype(auto) with_rem_size(std::optional<Pixels> size, F&& f) {
        if (!size)
            return f();
        rem_override_.push_back(*size);
        struct Pop {
            Window* w;
            ~Pop() { w->rem_override_.pop_back(); }
        } pop{this};
        return f();
    }

    // ---- Services for elements during a frame

    // The frame's layout engine, or the scratch engine of an element scope entered with one.
    LayoutEngine& layout_engine() {
        return scratch_depth_ ? *scratch_layouts_[scratch_depth_ - 1] : layout_;
    }
    Scene& scene() { return next_.scene; }
    TextSystem& text_system() { return *text_system_; }

    const TextStyle& text_style() const { return next_.text_styles.back(); }
    void push_text_style(const TextStyleRefinement& refinement);
    // A whole style in place of the inherited one: for an element that took its style in one walk
    // and needs it again in a walk that does not pass the boxes around it.
    void push_text_style(TextStyle style);
    void pop_text_style();

    // Multiplied into every colour painted while pushed.
    float element_opacity() const { return next_.opacity.back(); }
    void push_opacity(float opacity) { next_.opacity.push_back(next_.opacity.back() * opacity); }
    void pop_opacity() { next_.opacity.pop_back(); }

    void push_content_mask(Bounds<> bounds) { next_.scene.push_content_mask(bounds); }
    void pop_content_mask() { next_.scene.pop_content_mask(); }
    std::optional<ContentMask> content_mask() const { return next_.scene.content_mask(); }

    void push_element_id(const ElementId& id);
    void pop_element_id();
    // The path of ids from the root to the current element, joined.
    const std::string& global_element_id() const { return next_.id_path_string; }

    // State kept per global element id (and type) across frames while each frame uses it.
    template <typename S>
    S& element_state() {
        auto key = std::make_pair(next_.id_path_string, zephrin::TypeKey::of<S>());
        auto& entry = element_states_[key];
        if (!entry.value)
            entry.value = std::make_shared<StateBox<S>>();
        entry.used_frame = frame_number_;
        return static_cast<StateBox<S>&>(*entry.value).value;
    }

    // Hitboxes: registered during prepaint, hovered by the pointer's last position.
    HitboxId insert_hitbox(Bounds<> bounds, bool block_mouse_below = false);
    bool is_hovered(HitboxId id) const { return hovered_.contains(id); }
    Point<> mouse_position() const { return mouse_position_; }
    Modifiers modifiers() const { return modifiers_; }
    // The cursor shown while `hitbox` is the topmost hovered one with a style.
    void set_cursor_style(CursorStyle style, HitboxId hitbox);

    // Scrolling ancestors: while a scrolling element prepaints its children it offers a way to
    // bring a rectangle (window coordinates) into its view, returning whether its offset moved.
    using ScrollIntoView = std::function<bool(Bounds<>)>;
    void push_scroll_container(ScrollIntoView scroll) {
        next_.scroll_containers.push_back(std::move(scroll));
    }
    void pop_scroll_container() { next_.scroll_containers.pop_back(); }
    // Scrolls the nearest scrolling ancestor of the element being prepainted so that `rect` shows
    // (an editor keeping its caret in view). The ancestors are already placed in this frame, so
    // the next one draws the new offset. False when there is no such ancestor or nothing moved.
    bool scroll_into_view(Bounds<> rect);

    // Groups: a named ancestor's hitbox, for group hover and active styles of its descendants.
    void push_group(const std::string& name, HitboxId hitbox) {
        next_.groups[name].push_back(hitbox);
    }
    void pop_group(const std::string& name) { next_.groups[name].pop_back(); }
    std::optional<HitboxId> group_hitbox(const std::string& name) const {
        auto it = next_.groups.find(name);
        if (it == next_.groups.end() || it->second.empty())
            return std::nullopt;
        return it->second.back();
    }
    // Whether the left button is held (an element under it is "active").
    bool left_mouse_down() const { return left_down_; }

    // Pointer listeners, registered during paint for the next frame's routing.
    void on_mouse_event(MouseListener listener);
    void stop_propagation() { propagate_ = false; }
    void prevent_default() { default_prevented_ = true; }
    bool default_prevented() const { return default_prevented_; }

    // Key contexts, focus targets and action listeners are recorded into this frame's tree.
    DispatchTree& dispatch_tree() { return next_.dispatch_tree; }
    // The focused element's text-input handler for this frame.
    void handle_input(const FocusHandle& focus, std::unique_ptr<PlatformInputHandler> handler);

    // Paints `element` after the main tree, above it, at `origin` with its own layout.
    void defer_draw(AnyElement element, Point<> origin, int priority);
    // Like defer_draw, with `corner` of the element at `anchor`, kept `margin` inside the window.
    void defer_draw_anchored(AnyElement element, Point<> anchor, AnchorCorner corner, Pixels margin,
                             int priority);
    // Paints an element the main tree already laid out at `bounds`, after the main tree.
    void defer_draw_laid_out(AnyElement element, Bounds<> bounds, int priority);

    // Entities a frame depends on that it did not read itself (a cached view's kept tree).
    void add_frame_dependencies(const std::unordered_set<EntityId>& ids) {
        next_.dependencies.insert(ids.begin(), ids.end());
    }

    // Asks for one more frame at the next display refresh (animations), without dirtying now.
    void request_animation_frame();
    // An element of a kept tree (a cached view's) that can only change by being built again (an
    // animation step) asks for that: the cached view around it renders again in the next frame.
    void ask_kept_tree_rebuild() { ++kept_tree_rebuilds_; }
    uint64_t kept_tree_rebuilds() const { return kept_tree_rebuilds_; }
    bool animation_frame_requested() const { return animation_requested_; }

    // ---- Laying out a detached tree later in the frame

    // Where an element stands while it is walked: its id path, the text style it inherits and the
    // rem size. A measure callback runs while the frame's layout is computed, outside every
    // element's walk; an element that lays out a tree of its own there takes its scope when its
    // node is requested and enters it again.
    struct ElementScope {
        std::vector<ElementId> id_path;
        TextStyle text_style;
        Pixels rem_size{16};
    };
    ElementScope element_scope() const;
    // Runs `f` inside `scope`, restoring the current one afterwards. With `scratch`, `f` sees a
    // fresh layout engine in place of the current one (the one being computed must not grow
    // under it); scopes nest.
    void in_element_scope(const ElementScope& scope, bool scratch, const std::function<void()>& f);

    // ---- Floating elements, native child views and cover frames

    // Overlays record what they cover while painting; native views record their region.
    void push_cover_frame(Bounds<> bounds) { next_.cover.frames.push_back(bounds); }
    void push_full_cover() { next_.cover.full_cover = true; }
    void push_native_region(NativeRegion region) {
        next_.cover.regions.push_back(std::move(region));
    }
    // True when every native view of the last frame reported it stepped aside (or there is none).
    bool native_views_uncovered() const { return rendered_.cover.all_ready(std::nullopt); }
    // Like native_views_uncovered, asking only the regions that intersect `rect`.
    bool native_regions_hit(std::optional<Bounds<>> rect) const {
        return rendered_.cover.all_ready(rect);
    }
    const CoverFrames& cover_frames() const { return rendered_.cover; }
    // The surface native views live in (a web page's view is made inside it); none when the
    // platform has no native child views.
    NativeContentHost* native_content_host() { return native_->native_content_host(); }
    // The framework's own floating element (the tooltip) of the last frame.
    std::optional<Bounds<>> tooltip_bounds() const { return rendered_.tooltip_bounds; }
    void set_tooltip_bounds(Bounds<> bounds) { next_.tooltip_bounds = bounds; }

    // ---- In-app drag and drop

    const std::optional<ActiveDrag>& active_drag() const { return drag_; }
    bool has_active_drag() const { return drag_.has_value(); }
    template <typename T>
    bool is_dragging() const {
        return drag_ && drag_->payload_type == zephrin::TypeKey::of<T>();
    }
    void start_drag(ActiveDrag drag);
    void end_drag();

    // ---- Debugging

    // Keeps the frame's element tree for rendered_debug_tree (tests turn it on).
    void set_record_element_tree(bool on) { record_tree_ = on; }
    bool records_element_tree() const { return record_tree_; }
    // Records an element of the frame's tree (AnyElement does this for every element).
    void record_debug_element(int depth, std::string name, Bounds<> bounds);
    int debug_depth() const { return next_.debug_depth; }
    void set_debug_depth(int depth) { next_.debug_depth = depth; }
    const std::vector<ElementDebugEntry>& rendered_debug_tree() const {
        return rendered_.debug_tree;
    }

    // ---- Focus and actions

    FocusHandle focus_handle();
    void focus(const FocusHandle& handle);
    void blur();
    bool is_focused(const FocusHandle& handle) const;
    bool contains_focused(const FocusHandle& handle) const;
    std::optional<FocusId> focused() const { return focus_.focused(); }
    void focus_next();
    void focus_previous();
    FocusState& focus_state() { return focus_; }

    // The key contexts of the last frame that keys are matched against when `focus` holds the
    // focus (the window's focused element when none is given).
    std::vector<KeyContext> key_context_stack(std::optional<FocusId> focus = std::nullopt) const;

    // Dispatches `action` from the focused element through the last frame's tree.
    bool dispatch_action(const Action& action);
    // Notes the focused element now and dispatches from it after the current event.
    void dispatch_action_after_event(const Action& action);
    // Whether `keystroke`, typed now, matches a binding beyond its first one in the focused
    // element's contexts, which an action every receiver let go on would fall through to.
    bool reaches_further_binding(const Keystroke& keystroke);

    // ---- Input from the platform

    bool handle_platform_input(const PlatformInput& input);

    // ---- Life cycle

    void set_title(std::string_view title) { native_->set_title(title); }
    void activate() { native_->activate(); }
    // Returns false to refuse a close the user asked for.
    void on_should_close(std::function<bool(Window&, App&)> f) { should_close_ = std::move(f); }
    void on_bounds_changed(std::function<void(Window&, App&)> f) {
        bounds_observers_.push_back(std::move(f));
    }
    // `f(window, app, active)` each time the window becomes the active (key) window, and each
    // time it stops being it, until the returned subscription is dropped: a view shown in the
    // window subscribes while it lives (one that refreshes when the user comes back to it).
    // Observers may subscribe and unsubscribe from inside a notification.
    Subscription observe_activation(std::function<void(Window&, App&, bool active)> f);
    // observe_activation for the life of the window.
    void on_active_changed(std::function<void(Window&, App&, bool)> f) {
        observe_activation(std::move(f)).detach();
    }
    bool is_active() const { return native_->is_active(); }
    // `f(window, app, keystroke)` after each key press in this window has gone through the
    // dispatch tree (so the focus it moved has moved), until the returned subscription is
    // dropped: a popup that closes when the user's shortcuts take the keyboard elsewhere.
    // Observers may subscribe and unsubscribe from inside a notification.
    Subscription observe_keystrokes(std::function<void(Window&, App&, const Keystroke&)> f);
    // Closes the window after the current event, without asking.
    void remove();

    // The scene of the last presented frame (tests compare it).
    const Scene& rendered_scene() const { return rendered_.scene; }
    const std::vector<Hitbox>& rendered_hitboxes() const { return rendered_.hitboxes; }

private:
    struct StateBase {
        virtual ~StateBase() = default;
    };
    template <typename S>
    struct StateBox final : StateBase {
        S value{};
    };
    struct StateEntry {
        std::shared_ptr<StateBase> value;
        uint64_t used_frame{0};
    };
    struct PairHash {
        size_t operator()(const std::pair<std::string, zephrin::TypeKey>& p) const {
            return std::hash<std::string>{}(p.first) ^ (p.second.hash() * 31);
        }
    };
    struct Deferred {
        AnyElement element;
        Point<> origin;
        int priority{0};
        size_t order{0};
        AnchorCorner corner{AnchorCorner::TopLeft};
        Pixels margin{0};
        std::optional<Bounds<>> laid_out;
        // The scope the element was deferred from, restored around its walks.
        std::vector<ElementId> id_path;
        TextStyle text_style;
        float opacity{1};
        // Set once prepainted.
        Bounds<> bounds;
        bool prepainted{false};
    };
    // Everything one frame builds. A frame starts from an empty one (`next_`) and, once
    // complete, replaces the presented one (`rendered_`) whole: input between frames is routed
    // by what the user sees, and no part of an older frame can outlive the swap.
    struct Frame {
        Scene scene;
        std::vector<Hitbox> hitboxes;
        std::vector<std::pair<HitboxId, CursorStyle>> cursors;
        std::vector<MouseListener> mouse_listeners;
        DispatchTree dispatch_tree;
        std::vector<ElementDebugEntry> debug_tree;
        std::optional<Bounds<>> tooltip_bounds;
        // What overlays cover and where native views sit.
        CoverFrames cover;
        // The focused element's text-input handler, handed to the platform with the frame.
        std::optional<FocusId> input_focus;
        std::unique_ptr<PlatformInputHandler> input_handler;
        // Entities the frame depends on without reading them (a cached view's kept tree).
        std::unordered_set<EntityId> dependencies;
        // Overlays deferred while drawing, and those prepainted and waiting to paint.
        std::vector<Deferred> deferred;
        std::vector<Deferred> prepared_deferred;
        // The scope elements push and pop while they are walked.
        std::vector<TextStyle> text_styles{TextStyle{}};
        std::vector<float> opacity{1.f};
        std::vector<ElementId> id_path;
        std::string id_path_string;
        std::unordered_map<std::string, std::vector<HitboxId>> groups;
        std::vector<ScrollIntoView> scroll_containers;
        int debug_depth{0};
    };

    // The steps of draw(), in order.
    void begin_frame();
    void build_frame();
    void track_dependencies(const std::vector<EntityId>& read);
    void commit_frame();
    void present_frame();
    void record_frame_time(std::chrono::steady_clock::time_point started);
    void after_frame();

    void update_hovered(const std::vector<Hitbox>& hitboxes);
    void update_cursor();
    bool handle_mouse(const PlatformInput& input);
    bool handle_key_down(const KeyDownEvent& event);
    bool handle_key_up(const KeyUpEvent& event);
    void prepaint_deferred();
    void prepaint_one_deferred(Deferred& d);
    void paint_deferred();
    static void destroy_removed(App& app, uint64_t window_id);
    void sync_native_views();
    void sync_native_focus();
    std::function<void()> native_focus_listener(const WeakFocusHandle& focus);
    template <typename F>
    void in_deferred_scope(Deferred& d, F&& f);
    void rebuild_id_path();
    Keymap& keymap();
    GlobalActionListeners& global_listeners();

    App& app_;
    uint64_t id_;
    std::unique_ptr<PlatformWindow> native_;
    std::shared_ptr<TextSystem> text_system_;
    RootBuilder root_;

    bool dirty_{true};
    bool drawing_{false};
    // Set once the frame's root is laid out: what is notified from then on (a paint callback that
    // finds the pane's size changed what its view shows) was read too early for this frame, and
    // gets the next one.
    bool laid_out_{false};
    bool redraw_after_frame_{false};
    bool continuous_{false};
    uint64_t frame_number_{0};
    Pixels rem_size_{16};
    std::vector<Pixels> rem_override_;
    FrameStats stats_;
    std::vector<std::function<void(Window&, App&)>> next_frame_callbacks_;

    LayoutEngine layout_;
    // Scratch engines of nested element scopes, kept for reuse; the first `scratch_depth_` are in
    // use.
    std::vector<std::unique_ptr<LayoutEngine>> scratch_layouts_;
    size_t scratch_depth_{0};
    Frame next_;
    Frame rendered_;
    std::unordered_map<std::pair<std::string, zephrin::TypeKey>, StateEntry, PairHash>
        element_states_;
    bool animation_requested_{false};
    uint64_t kept_tree_rebuilds_{0};
    std::optional<ActiveDrag> drag_;
    bool record_tree_{false};

    HitboxId next_hitbox_{1};
    std::unordered_set<HitboxId> hovered_;
    Point<> mouse_position_{-1, -1};
    bool left_down_{false};
    Modifiers modifiers_;
    bool propagate_{true};
    bool default_prevented_{false};

    FocusState focus_;

    std::unordered_set<EntityId> dependencies_;
    Subscription notify_subscription_;

    std::function<bool(Window&, App&)> should_close_;
    std::vector<std::function<void(Window&, App&)>> bounds_observers_;
    // Shared with the subscriptions, which may outlive the window.
    template <typename Arg>
    struct Observers {
        struct Entry {
            uint64_t id{};
            std::shared_ptr<std::function<void(Window&, App&, Arg)>> fn;
        };
        std::vector<Entry> entries;
        uint64_t next_id{1};
    };
    template <typename Arg>
    static Subscription add_observer(const std::shared_ptr<Observers<Arg>>& observers,
                                     std::function<void(Window&, App&, Arg)> f);
    template <typename Arg>
    void notify_observers(const Observers<Arg>& observers, Arg arg);
    std::shared_ptr<Observers<bool>> activation_observers_ = std::make_shared<Observers<bool>>();
    std::shared_ptr<Observers<const Keystroke&>> keystroke_observers_ =
        std::make_shared<Observers<const Keystroke&>>();
};

// Opens a window on the app's platform (PlatformGlobal) showing what `root` renders.
zephrin::Result<Window*> open_window(App& app, const WindowOptions& options, RootBuilder root);
// The open windows, in opening order.
std::vector<Window*> windows(App& app);
Window* find_window(App& app, uint64_t id);
// `f(window_id, App&)` after any window closed.
void on_window_closed(App& app, std::function<void(uint64_t, App&)> f);
// The app-wide focus registry all windows create handles from (handles can move between windows).
FocusRegistry& focus_registry(App& app);

}  // namespace gui
