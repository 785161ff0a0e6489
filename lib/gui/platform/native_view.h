#pragma once

// Native child views: OS views (a web page's view) shown inside a window, always above the
// window's own drawing. The framework places one at its element's bounds each frame and, where an
// overlay lies over it, cuts the covered parts out of it and keeps input away from it, so the
// overlay shows. The platform backend implements the views and the host they live in.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "gui/core/geometry.h"
#include "gui/core/input_events.h"

namespace gui {

class NativeContentHost;
class NativeView;
class QtNativeHost;

// What a native view has to do this frame.
struct NativeCover {
    // Whether any overlay (or an active drag) lies over the view; input must not reach it then.
    bool covered{false};
    // The whole window is covered (a modal backdrop, a popup layer, a drag).
    bool full{false};
    // The covered parts of the view, in window coordinates (clipped to the view's region).
    std::vector<Bounds<>> masks;
    friend bool operator==(const NativeCover&, const NativeCover&) = default;
};

// The native view's side of a frame, told by the window after paint.
class NativeChildView {
public:
    virtual ~NativeChildView() = default;

    // Where its element painted this frame (window coordinates, logical pixels). Comes before
    // apply_cover in every frame the element painted.
    virtual void place(Bounds<> bounds) { (void)bounds; }
    virtual void apply_cover(const NativeCover& cover) = 0;
    // Its element did not paint this frame (a tab not shown, a pane closed): the view hides and
    // takes no input until it is painted again.
    virtual void hide() {}

    // Keyboard focus between the view and the window. A view that takes keyboard focus by itself
    // (a click into it) calls the focus-in listener so the window can move its own focus to the
    // element that shows the view.
    virtual bool has_focus() const { return false; }
    // Hands keyboard focus back to the window, when the view holds it.
    virtual void release_focus() {}
    virtual void set_focus_in_listener(std::function<void()> listener) { (void)listener; }

    // The same object as a platform view the window can move between hosts, when it is one.
    virtual NativeView* as_native_view() { return nullptr; }
};

// A platform view placed over the window. Besides following its element frame by frame (the
// NativeChildView side), the owner of an engine can drive it directly.
class NativeView : public NativeChildView {
public:
    NativeView* as_native_view() final { return this; }
    // Window coordinates, logical pixels.
    virtual void set_bounds(Bounds<> bounds) = 0;
    virtual void set_shown(bool shown) = 0;
    // Parts of the window (window coordinates) the view must leave to the window's drawing, and
    // whether it takes no input at all.
    virtual void set_cut_outs(std::vector<Bounds<>> cut_outs, bool input_blocked) = 0;
    // Gives the view keyboard focus.
    virtual void focus() = 0;
    // Moves the view into another window's host (its pane moved to another window).
    virtual void move_to(NativeContentHost& host) = 0;
    // For a window adopted from another process: the toolkit learns nothing of that window's
    // keyboard focus, so the engine's process reports it and the view keeps its focus state from
    // these reports from then on.
    virtual void set_engine_focus(bool focused) { (void)focused; }

    virtual Bounds<> bounds() const = 0;
    virtual bool is_shown() const = 0;
    virtual bool is_input_blocked() const = 0;
    // The parts of the view left visible, in view coordinates; none when nothing is cut out.
    virtual std::optional<std::vector<Bounds<>>> mask() const = 0;
    // Whether the last cover the window asked for is in effect (it stepped aside).
    virtual bool stepped_aside() const = 0;
};

// The window's native content host: the OS surface native views are children of.
class NativeContentHost {
public:
    virtual ~NativeContentHost() = default;

    // A new empty child surface an engine can draw into, hidden until placed.
    virtual std::shared_ptr<NativeView> create_view() = 0;
    // Takes a window of another toolkit or process (an X11 window id) in as a child view.
    virtual zephrin::Result<std::shared_ptr<NativeView>> adopt_foreign(uint64_t window_id) = 0;
    // The host's own OS window id, for an engine that embeds itself into it.
    virtual uint64_t window_id() const = 0;

    // A key-down a native view hands back (one of the application's own shortcuts): dispatched
    // as if the window had received it. Returns whether something handled it.
    virtual bool forward_key_down(const KeyDownEvent& event) = 0;
    // Whether a native view inside the host holds keyboard focus.
    virtual bool native_view_has_focus() const = 0;
    // Gives keyboard focus back to the window when a native view holds it.
    virtual void take_focus_back() = 0;

    // The same object as the toolkit's host, when it is one.
    virtual QtNativeHost* as_qt() { return nullptr; }
};

}  // namespace gui
