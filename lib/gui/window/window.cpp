/*
 * Runs a window between the platform's callbacks and the element tree. draw() builds a new frame
 * in next_ (render, layout, prepaint, paint, overlays) and then swaps it into rendered_; input,
 * cursor, focus and action dispatch work on rendered_, the frame that was last committed. State
 * changes call refresh(), which asks the platform for a frame, and a notify from an entity that
 * the last frame read does the same. The App's registry owns the windows, so deferred work and
 * native view listeners carry a window id and look it up again when they run.
 */
#include "gui/window/window.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/log.h"
#include "base/panic.h"

namespace gui {
namespace {

// Starts at 1 and counts up across all windows, so the id of a closed window is not handed out
// again and a late lookup with it finds nothing.
std::atomic<uint64_t> next_window_id{1};

// Which window placed each native view last. A view whose element moved to another window (a
// pane popped out) is hidden only by the window that shows it, not by the one it left.
struct NativeViewPlacements {
    // Weak pointers, so this table does not keep a view alive. set() holds it to one entry for
    // each live view.
    std::vector<std::pair<std::weak_ptr<NativeChildView>, uint64_t>> entries;

    // Drops the view's old entry, and those of dead views, before adding the new one. If window 1
    // placed a view and window 2 then places it, only (view, 2) is left, and window 1's next sync
    // sees 2 and does not hide it.
    void set(const std::shared_ptr<NativeChildView>& view, uint64_t window_id) {
        std::erase_if(entries,
                      [&](const auto& e) { return e.first.expired() || e.first.lock() == view; });
        entries.emplace_back(view, window_id);
    }
    std::optional<uint64_t> window_of(const std::shared_ptr<NativeChildView>& view) const {
        for (const auto& e : entries) {
            if (e.first.lock() == view)
                return e.second;
        }
        return std::nullopt;
    }
};

// Gives null when the event holds another alternative, so callers can test and use it in one if.
template <typename E>
const E* as(const PlatformInput& input) {
    return std::get_if<E>(&input);
}

// The windows whose input dispatch is on this thread's stack, innermost last. A listener may
// remove its own window; the flush at the end of its batch must not destroy the window under
// the dispatch that is still reading it.
thread_local std::vector<uint64_t> t_windows_in_input;

// Ties the stack entry to a C++ scope, so it is popped on every way out of the dispatch,
// exceptions included. Copying is deleted because a copy would pop an entry it never pushed.
struct InputScope {
    explicit InputScope(uint64_t window_id) { t_windows_in_input.push_back(window_id); }
    ~InputScope() { t_windows_in_input.pop_back(); }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;
};

// Searches the whole stack and not just its end: if a listener of window 1 leads to a dispatch in
// window 2, both are still being read and neither may be destroyed.
bool handling_input(uint64_t window_id) {
    return std::find(t_windows_in_input.begin(), t_windows_in_input.end(), window_id) !=
           t_windows_in_input.end();
}

}  // namespace

// The callbacks set here capture this, so a Window must stay at one address for its whole life.
// The registry holds it by unique_ptr, which keeps the address fixed when its vector grows.
Window::Window(App& app, std::unique_ptr<PlatformWindow> native,
               std::shared_ptr<TextSystem> text_system, RootBuilder root)
    : app_(app),
      id_(next_window_id++),
      native_(std::move(native)),
      text_system_(std::move(text_system)),
      root_(std::move(root)),
      focus_(focus_registry(app)) {
    // Runs for every notify in the app; dependencies_ is what limits redraws to entities this
    // window used in its last frame.
    notify_subscription_ = app_.on_any_notify([this](EntityId id) {
        if (dependencies_.contains(id))
            refresh();
    });
    // A frame callback with none of these flags set draws nothing. dirty_ comes from refresh(),
    // animation_requested_ lasts for one frame, and continuous_ stays until it is switched off.
    native_->on_frame = [this] {
        if (dirty_ || continuous_ || animation_requested_)
            draw();
    };
    native_->on_input = [this](const PlatformInput& input) { return handle_platform_input(input); };
    native_->on_should_close = [this] { return should_close_ ? should_close_(*this, app_) : true; };
    native_->on_close = [this] { remove(); };
    native_->on_bounds_changed = [this] {
        refresh();
        for (auto& f : bounds_observers_)
            f(*this, app_);
    };
    native_->on_active_changed = [this](bool active) {
        refresh();
        notify_observers<bool>(*activation_observers_, active);
    };
}

// The subscription finds its entry by id and not by index, since erasing others shifts the
// positions. It holds the list weakly, so dropping it after the list is gone does nothing.
template <typename Arg>
Subscription Window::add_observer(const std::shared_ptr<Observers<Arg>>& observers,
                                  std::function<void(Window&, App&, Arg)> f) {
    uint64_t id = observers->next_id++;
    // The function sits behind a shared_ptr so that the snapshot in notify_observers() keeps it
    // alive even when it removes its own entry while running.
    observers->entries.push_back(
        {id, std::make_shared<std::function<void(Window&, App&, Arg)>>(std::move(f))});
    return Subscription([weak = std::weak_ptr(observers), id] {
        if (auto live = weak.lock())
            std::erase_if(live->entries, [id](const auto& e) { return e.id == id; });
    });
}

template <typename Arg>
void Window::notify_observers(const Observers<Arg>& observers, Arg arg) {
    // A snapshot: observers may come and go while these run; one dropped meanwhile is skipped.
    auto snapshot = observers.entries;
    // Say the list is 1, 2, 3 and observer 1 drops 2 and adds 4. The snapshot still has 2, but the
    // live list does not, so 2 is skipped; 4 is not in the snapshot and first runs on the next
    // notification.
    for (const auto& entry : snapshot) {
        const auto& live = observers.entries;
        if (std::any_of(live.begin(), live.end(), [&](const auto& e) { return e.id == entry.id; }))
            (*entry.fn)(*this, app_, arg);
    }
}

Subscription Window::observe_activation(std::function<void(Window&, App&, bool)> f) {
    return add_observer<bool>(activation_observers_, std::move(f));
}

Subscription Window::observe_keystrokes(std::function<void(Window&, App&, const Keystroke&)> f) {
    return add_observer<const Keystroke&>(keystroke_observers_, std::move(f));
}

Window::~Window() = default;

void Window::refresh() {
    // drawing_ is true from begin_frame() to present_frame(), and laid_out_ turns true once the
    // root's layout is computed. A refresh from the root builder is therefore dropped, while one
    // from the root's prepaint or paint is remembered and issued by after_frame().
    if (drawing_) {
        // A notify while views render is part of this frame; one after they rendered is not.
        redraw_after_frame_ = redraw_after_frame_ || laid_out_;
        return;
    }
    dirty_ = true;
    native_->request_frame();
}

Size<> Window::viewport_size() const {
    return native_->content_size();
}

// The innermost in_element_scope() wins over the window's own size, so a replayed scope measures
// with the rem size it was captured with.
Pixels Window::rem_size() const {
    return rem_override_.empty() ? rem_size_ : rem_override_.back();
}

void Window::set_rem_size(Pixels size) {
    if (size == rem_size_)
        return;
    rem_size_ = size;
    refresh();
}

// The refinement is applied to a copy of the innermost style, so fields it leaves alone are
// inherited, and the pop brings back the outer style unchanged.
void Window::push_text_style(const TextStyleRefinement& refinement) {
    TextStyle next = next_.text_styles.back();
    refinement.apply_to(next);
    next_.text_styles.push_back(std::move(next));
}

void Window::push_text_style(TextStyle style) {
    next_.text_styles.push_back(std::move(style));
}

void Window::pop_text_style() {
    // The bottom entry is the base style and must stay, because push_text_style(), element_scope()
    // and the defer methods read back() without checking for an empty stack.
    ZCHECK(next_.text_styles.size() > 1, "text style stack underflow");
    next_.text_styles.pop_back();
}

void Window::push_element_id(const ElementId& id) {
    next_.id_path.push_back(id);
    rebuild_id_path();
}

void Window::pop_element_id() {
    ZCHECK(!next_.id_path.empty(), "element id stack underflow");
    next_.id_path.pop_back();
    rebuild_id_path();
}

// Captured by value, so it can be replayed with in_element_scope() after the stacks it came from
// have unwound, as happens with a measure callback that runs during layout.
Window::ElementScope Window::element_scope() const {
    return {next_.id_path, next_.text_styles.back(), rem_size()};
}

// Runs f with the captured id path, text style and rem size in place of the current ones, and puts
// the current ones back afterwards. With scratch set, it also takes a layout engine of its own, so
// that f can lay out a tree while another engine is still computing.
void Window::in_element_scope(const ElementScope& scope, bool scratch,
                              const std::function<void()>& f) {
    auto saved_ids = std::move(next_.id_path);
    next_.id_path = scope.id_path;
    rebuild_id_path();
    next_.text_styles.push_back(scope.text_style);
    rem_override_.push_back(scope.rem_size);
    if (scratch) {
        // Engines are made on demand and kept for reuse. The first scratch scope creates engine 0
        // and raises the depth to 1; one nested inside it creates engine 1. Once both have ended,
        // the depth is 0 and the two cleared engines wait for the next use.
        if (scratch_layouts_.size() == scratch_depth_)
            scratch_layouts_.push_back(std::make_unique<LayoutEngine>());
        ++scratch_depth_;
    }
    // A destructor does the cleanup so that the stacks are also restored when f throws.
    struct Restore {
        Window* w;
        bool scratch;
        std::vector<ElementId> ids;
        ~Restore() {
            // The depth is lowered before it is used as an index: at depth 2 this clears engine 1,
            // the one this scope took.
            if (scratch)
                w->scratch_layouts_[--w->scratch_depth_]->clear();
            w->rem_override_.pop_back();
            w->next_.text_styles.pop_back();
            w->next_.id_path = std::move(ids);
            w->rebuild_id_path();
        }
    } restore{this, scratch, std::move(saved_ids)};
    f();
}

// The ids outer and inner give "/outer/inner", and an empty path gives an empty string. It must
// run after every change to id_path, or the string and the path disagree.
void Window::rebuild_id_path() {
    next_.id_path_string.clear();
    for (const auto& id : next_.id_path) {
        next_.id_path_string += '/';
        next_.id_path_string += id.to_string();
    }
}

// Insertion order is stacking order: update_hovered() treats a later hitbox as lying above an
// earlier one. The content mask is stored as it is at this moment, so a clipped element can be hit
// only in its visible part.
HitboxId Window::insert_hitbox(Bounds<> bounds, bool block_mouse_below) {
    HitboxId id = next_hitbox_++;
    next_.hitboxes.push_back({id, bounds, next_.scene.content_mask(), block_mouse_below});
    return id;
}

void Window::set_cursor_style(CursorStyle style, HitboxId hitbox) {
    next_.cursors.emplace_back(hitbox, style);
}

void Window::on_mouse_event(MouseListener listener) {
    next_.mouse_listeners.push_back(std::move(listener));
}

// Ignored unless the element has focus, so elements may call it without checking. commit_frame()
// compares input_focus once more, since the focus can move while the rest of the frame is built.
void Window::handle_input(const FocusHandle& focus, std::unique_ptr<PlatformInputHandler> handler) {
    if (!focus_.is_focused(focus))
        return;
    next_.input_focus = focus.id();
    next_.input_handler = std::move(handler);
}

void Window::defer_draw(AnyElement element, Point<> origin, int priority) {
    defer_draw_anchored(std::move(element), origin, AnchorCorner::TopLeft, 0, priority);
}

// The element is laid out and painted after the main tree, when the stacks have unwound. Its id
// path, text style and opacity are therefore copied now, and in_deferred_scope() puts them back
// for both passes.
void Window::defer_draw_anchored(AnyElement element, Point<> anchor, AnchorCorner corner,
                                 Pixels margin, int priority) {
    Deferred d;
    d.element = std::move(element);
    d.origin = anchor;
    d.priority = priority;
    d.order = next_.deferred.size();
    d.corner = corner;
    d.margin = margin;
    d.id_path = next_.id_path;
    d.text_style = next_.text_styles.back();
    d.opacity = next_.opacity.back();
    next_.deferred.push_back(std::move(d));
}

// For an element the caller has laid out already: with laid_out set, prepaint_one_deferred() skips
// layout, anchoring and the shift into the window, and uses these bounds as they are.
void Window::defer_draw_laid_out(AnyElement element, Bounds<> bounds, int priority) {
    Deferred d;
    d.element = std::move(element);
    d.origin = bounds.origin;
    d.priority = priority;
    d.order = next_.deferred.size();
    d.laid_out = bounds;
    d.id_path = next_.id_path;
    d.text_style = next_.text_styles.back();
    d.opacity = next_.opacity.back();
    next_.deferred.push_back(std::move(d));
}

// Asks the innermost scroll container alone; false means there was none or it declined. The
// refresh is queued for after_frame(), because a direct one would be dropped if the frame had not
// been laid out yet.
bool Window::scroll_into_view(Bounds<> rect) {
    if (next_.scroll_containers.empty() || !next_.scroll_containers.back()(rect))
        return false;
    next_frame_callbacks_.push_back([](Window& w, App&) { w.refresh(); });
    return true;
}

// Good for one frame: begin_frame() clears the flag, so a running animation has to ask again each
// time it is drawn.
void Window::request_animation_frame() {
    animation_requested_ = true;
    native_->request_animation_frame();
}

void Window::start_drag(ActiveDrag drag) {
    drag_ = std::move(drag);
    refresh();
}

// Does nothing without a drag, so handle_mouse() can call it on every left release without causing
// a redraw.
void Window::end_drag() {
    if (!drag_)
        return;
    drag_.reset();
    refresh();
}

void Window::record_debug_element(int depth, std::string name, Bounds<> bounds) {
    if (record_tree_)
        next_.debug_tree.push_back({depth, std::move(name), bounds});
}

// f runs at the end of the next draw, after that frame is presented; if a frame is being built
// now, it runs at the end of that one. A callback that registers another from inside after_frame()
// gets it run one frame later.
void Window::on_next_frame(std::function<void(Window&, App&)> f) {
    next_frame_callbacks_.push_back(std::move(f));
    refresh();
}

// This request starts the loop and after_frame() keeps it going. Switching off just clears the
// flag, and the loop ends because nothing asks for the next frame.
void Window::set_continuous_rendering(bool on) {
    continuous_ = on;
    if (on)
        native_->request_animation_frame();
}

// Reading resets the counters, so each result covers the frames since the previous call.
FrameStats Window::take_frame_stats() {
    FrameStats out = stats_;
    stats_ = {};
    return out;
}

void Window::update_hovered(const std::vector<Hitbox>& hitboxes) {
    hovered_.clear();
    // Topmost first: later hitboxes paint above earlier ones.
    for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
        // The pointer must be inside the mask as well as the bounds, so the part of an element
        // scrolled out of its clip does not react.
        bool inside = it->bounds.contains(mouse_position_) &&
                      (!it->mask || it->mask->bounds.contains(mouse_position_));
        if (!inside)
            continue;
        hovered_.insert(it->id);
        // Hitboxes under a blocking one are never looked at. With a button below a blocking menu
        // and the pointer over both, only the menu counts as hovered; without the block both
        // would.
        if (it->block_mouse_below)
            break;
    }
}

// Reads rendered_, so commit_frame() calls it after the swap. If no hovered hitbox set a cursor,
// the arrow is used, which also undoes the style of an element the pointer has left.
void Window::update_cursor() {
    CursorStyle style = CursorStyle::Arrow;
    // The topmost hovered hitbox that asked for a cursor decides.
    for (auto it = rendered_.cursors.rbegin(); it != rendered_.cursors.rend(); ++it) {
        if (hovered_.contains(it->first)) {
            style = it->second;
            break;
        }
    }
    native_->set_cursor_style(style);
}

// The order matters. sync_native_views() compares next_ with rendered_, so it runs before
// commit_frame() overwrites the old frame, and inside access tracking. after_frame() comes last,
// when drawing_ is false again and its callbacks can request a new frame normally.
void Window::draw() {
    ZCHECK(!drawing_, "a window drew while drawing");
    auto started = std::chrono::steady_clock::now();
    begin_frame();
    app_.begin_access_tracking();
    build_frame();
    sync_native_views();
    track_dependencies(app_.end_access_tracking());
    commit_frame();
    present_frame();
    record_frame_time(started);
    after_frame();
}

// A frame starts from an empty record, so nothing an earlier frame (or an event between frames)
// pushed can leak into it.
void Window::begin_frame() {
    drawing_ = true;
    dirty_ = false;
    // Cleared before building and not after, so that a request made by an element in this frame is
    // still set when the next frame callback checks it.
    animation_requested_ = false;
    ++frame_number_;
    next_ = Frame{};
    layout_.clear(LayoutEngine::Room::FitLastTree);
}

// Render, layout, prepaint, paint, then the deferred overlays.
void Window::build_frame() {
    Size<> viewport = viewport_size();
    // The window's own dispatch node: with nothing focused, keys dispatch from here, above every
    // element's context.
    next_.dispatch_tree.push_node();
    app_.batch([&](App& app) {
        AnyElement root = root_(*this, app);
        // The drag preview follows the pointer above everything else.
        if (drag_ && drag_->preview) {
            // Subtracting the offset keeps the grabbed spot under the pointer: at position (120,
            // 80) with offset (10, 5), the preview's top-left goes to (110, 75), as long as it
            // fits in the window there.
            defer_draw(drag_->preview(*this, app), drag_->position - drag_->cursor_offset,
                       kDragPreviewPriority);
        }
        Bounds<> bounds;
        if (root) {
            LayoutId node = root.request_layout(*this, app);
            layout_.compute_layout(node,
                                   {AvailableSpace::definite(viewport.width),
                                    AvailableSpace::definite(viewport.height)},
                                   rem_size());
            // From here on the views have rendered, so a refresh() needs another frame to show its
            // change.
            laid_out_ = true;
            bounds = layout_.layout_bounds(node);
            root.prepaint(bounds, *this, app);
        }
        // Overlays take part in hit-testing before anything paints, so what lies under them
        // is not painted hovered.
        prepaint_deferred();
        // Prepaint has registered the hitboxes of the tree and its overlays by now, so painting
        // sees the hover state of this frame and not of the last.
        update_hovered(next_.hitboxes);
        if (root)
            root.paint(bounds, *this, app);
        paint_deferred();
    });
    next_.dispatch_tree.pop_node();
    next_.scene.finish();
}

// The window redraws when anything the frame read, or depends on without reading, notifies.
void Window::track_dependencies(const std::vector<EntityId>& read) {
    // Replaced and not merged, so an entity that this frame no longer used stops causing redraws.
    // It must happen before commit_frame() resets next_.
    dependencies_ = std::move(next_.dependencies);
    dependencies_.insert(read.begin(), read.end());
}

// The built frame replaces the presented one whole.
void Window::commit_frame() {
    if (next_.input_handler && next_.input_focus && focus_.focused() == next_.input_focus) {
        native_->set_input_handler(std::move(next_.input_handler));
    } else {
        // Clears the handler of an element that lost focus or is gone; otherwise typed text would
        // still reach it.
        native_->set_input_handler(nullptr);
    }
    rendered_ = std::exchange(next_, Frame{});
    // Element state nobody touched this frame belongs to elements that are gone.
    std::erase_if(element_states_,
                  [&](const auto& entry) { return entry.second.used_frame != frame_number_; });
    update_cursor();
}

void Window::present_frame() {
    native_->present(rendered_.scene);
    text_system_->finish_frame();
    // Held until the scene is presented; the listeners and callbacks in after_frame() can then
    // call refresh() and get a real frame request.
    drawing_ = false;
    laid_out_ = false;
}

// Counts elapsed time from the start of draw() through the present call. The listeners and
// callbacks of after_frame() are not included.
void Window::record_frame_time(std::chrono::steady_clock::time_point started) {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - started);
    stats_.presented_frames++;
    stats_.scenes++;
    stats_.total_cpu += elapsed;
    stats_.longest_cpu = std::max(stats_.longest_cpu, elapsed);
}

void Window::after_frame() {
    // Focus and blur listeners see the tree of the frame just presented.
    app_.batch([&](App&) { focus_.commit(rendered_.dispatch_tree); });
    sync_native_focus();
    // The list is moved out before the loop, so a callback may register another without changing
    // the vector being walked.
    auto callbacks = std::move(next_frame_callbacks_);
    next_frame_callbacks_.clear();
    for (auto& f : callbacks)
        app_.batch([&](App& app) { f(*this, app); });
    if (std::exchange(redraw_after_frame_, false))
        refresh();
    if (continuous_)
        native_->request_animation_frame();
}

// Used for both prepaint and paint, so an overlay sees the same id path, and with it the same
// element ids, in the two passes. The debug depth starts at 0 because an overlay is recorded as a
// tree of its own.
template <typename F>
void Window::in_deferred_scope(Deferred& d, F&& f) {
    auto saved_ids = std::move(next_.id_path);
    next_.id_path = d.id_path;
    rebuild_id_path();
    next_.text_styles.push_back(d.text_style);
    next_.opacity.push_back(d.opacity);
    int saved_depth = next_.debug_depth;
    next_.debug_depth = 0;
    f();
    next_.debug_depth = saved_depth;
    next_.opacity.pop_back();
    next_.text_styles.pop_back();
    next_.id_path = std::move(saved_ids);
    rebuild_id_path();
}

void Window::prepaint_one_deferred(Deferred& d) {
    in_deferred_scope(d, [&] {
        Bounds<> b;
        if (d.laid_out) {
            b = *d.laid_out;
        } else {
            LayoutId node = d.element.request_layout(*this, app_);
            layout_.compute_layout(
                node, {AvailableSpace::max_content(), AvailableSpace::max_content()}, rem_size());
            b = layout_.layout_bounds(node);
            Point<> anchor = d.origin;
            // The anchor is where the named corner of the element goes. With anchor (300, 40) and
            // size 120 by 50, TopRight gives origin (180, 40) and BottomRight gives (180, -10),
            // which the shift below then moves down to the margin.
            switch (d.corner) {
                case AnchorCorner::TopLeft:
                    b.origin = anchor;
                    break;
                case AnchorCorner::TopRight:
                    b.origin = {anchor.x - b.size.width, anchor.y};
                    break;
                case AnchorCorner::BottomLeft:
                    b.origin = {anchor.x, anchor.y - b.size.height};
                    break;
                case AnchorCorner::BottomRight:
                    b.origin = {anchor.x - b.size.width, anchor.y - b.size.height};
                    break;
            }
            // Kept inside the window (by the margin) where it fits; the top-left wins otherwise.
            Size<> viewport = viewport_size();
            float m = d.margin;
            // With a viewport 800 wide, margin 8 and width 200, an origin of 700 becomes min(700,
            // 592) = 592 and the right edge lands at 792. With width 900 the limit is -108, so max
            // picks 8 and the element overflows on the right.
            b.origin.x = std::max(m, std::min(b.origin.x, viewport.width - m - b.size.width));
            b.origin.y = std::max(m, std::min(b.origin.y, viewport.height - m - b.size.height));
        }
        d.bounds = b;
        next_.scene.push_layer(d.priority);
        d.element.prepaint(b, *this, app_);
        next_.scene.pop_layer();
        d.prepainted = true;
    });
}

void Window::prepaint_deferred() {
    // Prepainting may defer more; take rounds until nothing new arrives.
    while (!next_.deferred.empty()) {
        auto round = std::move(next_.deferred);
        next_.deferred.clear();
        // Within a round, higher priorities prepaint later, so their hitboxes lie on top of lower
        // ones. The stable sort keeps the deferral order for equal priorities.
        std::stable_sort(round.begin(), round.end(), [](const Deferred& a, const Deferred& b) {
            return a.priority < b.priority;
        });
        for (auto& d : round) {
            prepaint_one_deferred(d);
            next_.prepared_deferred.push_back(std::move(d));
        }
    }
}

void Window::paint_deferred() {
    // Elements deferred while the main tree painted get laid out and prepainted now.
    while (!next_.deferred.empty()) {
        auto late = std::move(next_.deferred);
        next_.deferred.clear();
        for (auto& d : late) {
            prepaint_one_deferred(d);
            next_.prepared_deferred.push_back(std::move(d));
        }
    }
    // Overlays prepainted just above may have added hitboxes, so the hover state is taken again
    // before any overlay paints.
    update_hovered(next_.hitboxes);
    // The list was filled in rounds, each sorted by itself or not at all, so it is sorted again as
    // a whole: an overlay deferred by another one can still paint below it if its priority is
    // lower.
    std::stable_sort(next_.prepared_deferred.begin(), next_.prepared_deferred.end(),
                     [](const Deferred& a, const Deferred& b) { return a.priority < b.priority; });
    // Moved out because painting can defer more elements, and the nested call at the end fills
    // prepared_deferred again.
    auto list = std::move(next_.prepared_deferred);
    next_.prepared_deferred.clear();
    for (auto& d : list) {
        in_deferred_scope(d, [&] {
            next_.scene.push_layer(d.priority);
            d.element.paint(d.bounds, *this, app_);
            next_.scene.pop_layer();
        });
    }
    // Whatever painting those deferred goes last, in one more pass.
    if (!next_.deferred.empty())
        paint_deferred();
}

// Places the native views this frame painted, tells each which parts are covered by elements drawn
// over it, and hides those that were in the last frame but not in this one.
void Window::sync_native_views() {
    std::vector<Bounds<>> covers = next_.cover.frames;
    if (next_.tooltip_bounds)
        covers.push_back(*next_.tooltip_bounds);
    // A drag counts as a full cover: every painted native view is then masked over its whole
    // bounds, whatever lies above it.
    bool full = next_.cover.full_cover || drag_.has_value();
    std::vector<const NativeChildView*> painted;
    auto& placements = app_.default_global<NativeViewPlacements>();
    for (const auto& region : next_.cover.regions) {
        auto view = region.view.lock();
        if (!view)
            continue;
        NativeCover cover;
        cover.full = full;
        if (full)
            cover.masks.push_back(region.bounds);
        for (const auto& c : covers) {
            // Only the overlapping part becomes a mask: a view at (0, 0) sized 400 by 300 and a
            // tooltip at (350, 250) sized 100 by 100 give a mask at (350, 250) sized 50 by 50.
            if (!full && c.intersects(region.bounds))
                cover.masks.push_back(c.intersect(region.bounds));
        }
        cover.covered = full || !cover.masks.empty();
        // Clipped away is not covered: the rest of the view still takes input.
        if (!full && region.clip) {
            for (const auto& outside : outside_of(region.bounds, *region.clip))
                cover.masks.push_back(outside);
        }
        if (auto* platform_view = view ? view->as_native_view() : nullptr) {
            if (auto* host = native_content_host())
                platform_view->move_to(*host);
        }
        placements.set(view, id_);
        view->place(region.bounds);
        view->apply_cover(cover);
        // A region without a focus handle gets null, which removes the listener that an earlier
        // frame may have set.
        view->set_focus_in_listener(region.focus ? native_focus_listener(*region.focus) : nullptr);
        painted.push_back(view.get());
    }
    // Views shown in the last frame whose element did not paint in this one.
    for (const auto& region : rendered_.cover.regions) {
        auto view = region.view.lock();
        if (!view || std::find(painted.begin(), painted.end(), view.get()) != painted.end())
            continue;
        // The view was shown here last frame, but another window may have placed it since; hiding
        // it then would blank it in its new window.
        if (placements.window_of(view) != id_)
            continue;
        view->hide();
        view->set_focus_in_listener(nullptr);
    }
}

std::function<void()> Window::native_focus_listener(const WeakFocusHandle& focus) {
    // Views can outlive the window; they reach it through the registry.
    App* app = &app_;
    uint64_t window_id = id_;
    return [app, window_id, focus] {
        Window* window = find_window(*app, window_id);
        auto handle = focus.upgrade();
        if (window && handle)
            app->batch([&](App&) { window->focus(*handle); });
    };
}

// A native view keeps keyboard focus only while the window's focus is on the element showing it:
// focusing anything else in the window takes keyboard focus back from the view.
void Window::sync_native_focus() {
    auto focused = focus_.focused();
    for (const auto& region : rendered_.cover.regions) {
        if (!region.focus)
            continue;
        auto view = region.view.lock();
        if (!view || !view->has_focus())
            continue;
        if (!focused || *focused != region.focus->id())
            view->release_focus();
    }
}

// ---- Focus and actions

FocusHandle Window::focus_handle() {
    return focus_registry(app_).create();
}

void Window::focus(const FocusHandle& handle) {
    // Setting the same focus again costs no redraw, for example when a native view reports focus
    // for an element that already has it.
    if (focus_.is_focused(handle))
        return;
    focus_.focus(handle);
    refresh();
}

void Window::blur() {
    focus_.blur();
    refresh();
}

bool Window::is_focused(const FocusHandle& handle) const {
    return focus_.is_focused(handle);
}

bool Window::contains_focused(const FocusHandle& handle) const {
    if (drawing_) {
        // While the frame is built, the elements concerned may not have painted yet (a prepaint
        // callback asks before its own tree paints): until both have, the last frame answers.
        const DispatchTree& tree = next_.dispatch_tree;
        auto current = focus_.focused();
        if (current && tree.node_for_focus(*current) && tree.node_for_focus(handle.id()))
            return focus_.contains_focused(handle, tree);
    }
    return focus_.contains_focused(handle, rendered_.dispatch_tree);
}

void Window::focus_next() {
    if (focus_.focus_next(rendered_.dispatch_tree))
        refresh();
}

void Window::focus_previous() {
    if (focus_.focus_previous(rendered_.dispatch_tree))
        refresh();
}

Keymap& Window::keymap() {
    return app_.default_global<Keymap>();
}
GlobalActionListeners& Window::global_listeners() {
    return app_.default_global<GlobalActionListeners>();
}

bool Window::dispatch_action(const Action& action) {
    bool handled = false;
    app_.batch([&](App&) {
        handled = gui::dispatch_action(rendered_.dispatch_tree,
                                       focus_.focused_node(rendered_.dispatch_tree), action,
                                       &global_listeners());
    });
    return handled;
}

bool Window::reaches_further_binding(const Keystroke& keystroke) {
    return keystroke_reaches_further_binding(
        rendered_.dispatch_tree, focus_.focused_node(rendered_.dispatch_tree), keystroke, keymap());
}

// The focus is recorded now, but the tree is looked up at delivery, so the action goes to the
// element focused at the call through whatever frame is current by then. If the window has closed
// meanwhile, the action is dropped.
void Window::dispatch_action_after_event(const Action& action) {
    auto deferred = defer_dispatch(focus_.focused(), action);
    uint64_t window_id = id_;
    app_.defer([deferred, window_id](App& app) {
        if (Window* w = find_window(app, window_id))
            deliver_deferred(w->rendered_.dispatch_tree, deferred, &w->global_listeners());
    });
}

// ---- Input

bool Window::handle_platform_input(const PlatformInput& input) {
    // Covers the whole dispatch, including the end of its batches, so a listener that removes this
    // window cannot have it destroyed before this function returns.
    InputScope scope(id_);
    if (const auto* key = as<KeyDownEvent>(input)) {
        modifiers_ = key->keystroke.modifiers;
        return handle_key_down(*key);
    }
    if (const auto* key = as<KeyUpEvent>(input)) {
        modifiers_ = key->keystroke.modifiers;
        return handle_key_up(*key);
    }
    return handle_mouse(input);
}

bool Window::handle_key_up(const KeyUpEvent& event) {
    bool handled = false;
    app_.batch([&](App&) {
        handled = dispatch_key_up(rendered_.dispatch_tree,
                                  focus_.focused_node(rendered_.dispatch_tree), event);
    });
    return handled;
}

bool Window::handle_key_down(const KeyDownEvent& event) {
    KeyDownResult result;
    app_.batch([&](App&) {
        result =
            dispatch_key_down(rendered_.dispatch_tree, focus_.focused_node(rendered_.dispatch_tree),
                              event, keymap(), &global_listeners());
        // Observers run after the bindings and listeners, and whatever the outcome was, so they
        // also see keystrokes that were handled.
        notify_observers<const Keystroke&>(*keystroke_observers_, event.keystroke);
    });
    // Typed text goes to the focused element's input handler through the platform (the input
    // method path), so report it unhandled.
    return result.outcome != KeyDownResult::Outcome::TypedInput;
}

bool Window::handle_mouse(const PlatformInput& input) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (requires { e.position; })
                mouse_position_ = e.position;
            if constexpr (requires { e.modifiers; })
                modifiers_ = e.modifiers;
            // Comes after the general position update so that it overrides it. The point lies
            // outside the window's content, so elements inside it stop being hovered.
            if constexpr (std::is_same_v<E, MouseExitEvent>)
                mouse_position_ = {-1, -1};
            if constexpr (std::is_same_v<E, MouseDownEvent>) {
                if (e.button == MouseButton::Left)
                    left_down_ = true;
            }
            if constexpr (std::is_same_v<E, MouseUpEvent>) {
                if (e.button == MouseButton::Left)
                    left_down_ = false;
            }
            if constexpr (std::is_same_v<E, MouseMoveEvent>) {
                // A move without the left button held means the release was missed, so the drag
                // ends here, with no drop. A move with another button pressed ends it too.
                if (drag_ && !(e.has_pressed_button && e.pressed_button == MouseButton::Left)) {
                    // The button was released where this window could not see it.
                    end_drag();
                } else if (drag_) {
                    drag_->position = e.position;
                    refresh();
                }
            }
        },
        input);
    // hovered_ and rendered_.hitboxes carry ids from the same frame, so the two sets differ when
    // the pointer crosses a hitbox edge, and a move within one element costs no redraw.
    auto before = hovered_;
    update_hovered(rendered_.hitboxes);
    if (before != hovered_) {
        update_cursor();
        refresh();
    }
    // Listeners change these two flags through the window, so they must be reset, or one event's
    // stop would carry over to the next.
    propagate_ = true;
    default_prevented_ = false;
    // Listeners registered by this event may add listeners; iterate over a copy of the list.
    auto listeners = rendered_.mouse_listeners;
    app_.batch([&](App& app) {
        for (auto& l : listeners) {
            if (!propagate_)
                break;
            l(input, DispatchPhase::Capture, *this, app);
        }
        // With listeners A and B registered in that order, capture runs A, B and bubble runs B, A,
        // so the one painted last bubbles first. Stopping in capture leaves propagate_ false, and
        // the bubble pass does not run at all.
        for (auto it = listeners.rbegin(); it != listeners.rend() && propagate_; ++it) {
            (*it)(input, DispatchPhase::Bubble, *this, app);
        }
    });
    // A drag ends with the left button's release, wherever it happens, after drop listeners ran.
    if (const auto* up = as<MouseUpEvent>(input); up && up->button == MouseButton::Left)
        end_drag();
    // True tells the platform that the event was handled: a listener stopped it or prevented the
    // default.
    return !propagate_ || default_prevented_;
}

// Destruction is deferred and goes by id, so calling this twice is harmless: the second run finds
// no such window and returns.
void Window::remove() {
    uint64_t window_id = id_;
    app_.defer([window_id](App& app) { destroy_removed(app, window_id); });
}

void Window::destroy_removed(App& app, uint64_t window_id) {
    auto& registry = app.default_global<WindowRegistry>();
    auto it = std::find_if(registry.windows.begin(), registry.windows.end(),
                           [&](const auto& w) { return w->id() == window_id; });
    if (it == registry.windows.end())
        return;
    // The flush that runs a removal can be the one at the end of this window's own render or
    // input dispatch, with that still on the stack: the window goes on the next turn instead.
    if ((*it)->drawing_ || handling_input(window_id)) {
        app.defer_to_next_turn([window_id](App& a) { destroy_removed(a, window_id); });
        return;
    }
    // The window leaves the registry before it is destroyed, so code run by its destructor cannot
    // find it there. Observers run after that and get just the id. Their list is copied first, as
    // one of them may register another.
    std::unique_ptr<Window> closing = std::move(*it);
    registry.windows.erase(it);
    auto observers = registry.closed_observers;
    closing.reset();
    for (auto& f : observers)
        f(window_id, app);
}

// ---- Registry

zephrin::Result<Window*> open_window(App& app, const WindowOptions& options, RootBuilder root) {
    const auto* platform = app.try_global<PlatformGlobal>();
    ZCHECK(platform && platform->platform, "open_window before the platform was installed");
    auto native = platform->platform->open_window(options);
    // Returns before the registry is touched, so a failed open leaves nothing behind to clean up.
    if (!native)
        return std::move(native).error().context("Cannot open window");
    auto window =
        std::make_unique<Window>(app, std::move(*native), platform->text_system, std::move(root));
    Window* raw = window.get();
    app.default_global<WindowRegistry>().windows.push_back(std::move(window));
    // Marks the new window dirty and asks for its first frame; until that is drawn, rendered_ is
    // empty and input finds no listeners.
    raw->refresh();
    return raw;
}

// A snapshot of plain pointers, so windows may open while the caller walks it. The registry keeps
// ownership, and a pointer is valid until its window is destroyed; keep the id for later use.
std::vector<Window*> windows(App& app) {
    std::vector<Window*> out;
    for (auto& w : app.default_global<WindowRegistry>().windows)
        out.push_back(w.get());
    return out;
}

// Null means the window has closed, a normal result for deferred work that every caller has to
// check.
Window* find_window(App& app, uint64_t id) {
    for (auto& w : app.default_global<WindowRegistry>().windows) {
        if (w->id() == id)
            return w.get();
    }
    return nullptr;
}

// No subscription is returned, so whatever f captures must stay valid for as long as windows can
// close.
void on_window_closed(App& app, std::function<void(uint64_t, App&)> f) {
    app.default_global<WindowRegistry>().closed_observers.push_back(std::move(f));
}

FocusRegistry& focus_registry(App& app) {
    return app.default_global<FocusRegistry>();
}

std::vector<KeyContext> Window::key_context_stack(std::optional<FocusId> focus) const {
    if (focus)
        return rendered_.dispatch_tree.context_stack_for(focus);
    if (rendered_.dispatch_tree.size() == 0)
        return {};
    // Node 0 is the window's own node, which build_frame() pushes first, so with nothing focused
    // the contexts are those of the window itself. The size check above covers the time before the
    // first frame, when that node does not exist.
    return rendered_.dispatch_tree.context_stack(
        focus_.focused_node(rendered_.dispatch_tree).value_or(0));
}

}  // namespace gui
