#pragma once

// A native window as the framework drives it: options to open it, queries, callbacks for input
// and life-cycle events, animation frames and presenting a finished scene.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gui/core/geometry.h"
#include "gui/core/input_events.h"
#include "gui/platform/cursor_style.h"
#include "gui/platform/input_handler.h"
#include "gui/platform/native_view.h"

namespace gui {

class Scene;

struct Display {
    uint64_t id{};
    Bounds<> bounds;  // logical pixels in the desktop's coordinate space
    float scale_factor{1};
    bool primary{false};
    friend bool operator==(const Display&, const Display&) = default;
};

enum class WindowState { Normal, Maximized, Fullscreen };

// Opaque, or translucent so that a compositor that blurs what lies behind windows can show
// through where the scene leaves the background transparent.
enum class WindowBackground { Opaque, Blurred };

struct WindowOptions {
    // Logical pixels. With `centered`, the origin is ignored and the window is centred on the
    // display (`display_id`, else the primary one).
    Bounds<> bounds{{0, 0}, {1100, 740}};
    bool centered{true};
    std::optional<uint64_t> display_id;
    std::optional<Size<>> min_size;
    WindowState state{WindowState::Normal};
    WindowBackground background{WindowBackground::Opaque};
    std::string title;
    bool show{true};
    bool focus{true};
};

using PlatformInput = std::variant<KeyDownEvent, KeyUpEvent, MouseDownEvent, MouseUpEvent,
                                   MouseMoveEvent, MouseExitEvent, ScrollWheelEvent>;

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Queries.
    virtual Bounds<> bounds() const = 0;      // outer bounds on the desktop
    virtual Size<> content_size() const = 0;  // the drawable area
    virtual float scale_factor() const = 0;
    virtual bool is_active() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual std::optional<uint64_t> display_id() const = 0;

    // Commands.
    virtual void set_title(std::string_view title) = 0;
    virtual void activate() = 0;  // raise and focus
    virtual void set_state(WindowState state) = 0;
    virtual void set_cursor_style(CursorStyle style) = 0;
    // Asks for one `on_frame` call at the next display refresh.
    virtual void request_frame() = 0;
    // The same for an animation's next step (a spinner's turn, a window drawn continuously):
    // nothing the user is waiting for, so a platform that lets frames answering input come at
    // once may still hold this one to the display's rate.
    virtual void request_animation_frame() { request_frame(); }
    // Rasterises the scene and shows it.
    virtual void present(const Scene& scene) = 0;
    // Closes the window as if the user asked, consulting `on_should_close`.
    virtual void close() = 0;
    // The focused element's text-input handler, or none.
    virtual void set_input_handler(std::unique_ptr<PlatformInputHandler> handler) = 0;
    // The handler last set, for windows that keep it; none otherwise.
    virtual PlatformInputHandler* input_handler() const { return nullptr; }
    // Hands the current pointer drag to the window manager, which moves the window from here on
    // (a title bar drawn by the application).
    virtual void start_window_move() {}
    // What a double click on such a title bar does: maximise, or restore a maximised window.
    virtual void titlebar_double_click() {
        set_state(is_maximized() ? WindowState::Normal : WindowState::Maximized);
    }
    // The surface native child views live in; none where the platform has no such views.
    virtual NativeContentHost* native_content_host() { return nullptr; }

    // Callbacks, set by the window layer right after opening.
    std::function<void()> on_frame;
    // Returns true when the event was handled (a handled key does not reach the input handler).
    std::function<bool(const PlatformInput&)> on_input;
    std::function<bool()> on_should_close;  // false refuses
    std::function<void()> on_close;
    std::function<void()> on_bounds_changed;
    std::function<void(bool active)> on_active_changed;
};

}  // namespace gui
