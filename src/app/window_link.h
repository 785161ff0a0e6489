#pragma once

// WindowLink: how a part of the main window comes back to it after the moment it acted in (a task
// that ended, a click in a menu it made, an event of a view it holds): `update` runs a body inside
// the window's update and redraws the window after; nothing runs once the window is gone. The
// window's value keeps one address in its entity from the moment it installs its parts, so a body
// may name the part that made it.

#include <cstdint>
#include <functional>

namespace gui {
class App;
}

namespace zephrin::app {

class WindowLink {
public:
    // Whether the window draws again after the body.
    enum class Redraw : uint8_t { Yes, No };
    // Runs the body inside the window's update, redrawing when it returns true; false when the
    // window is gone.
    using Update = std::function<bool(gui::App&, const std::function<bool()>& body)>;
    // Runs the body reading the window; false when the window is gone.
    using Read = std::function<bool(const gui::App&, const std::function<void()>& body)>;

    WindowLink() = default;
    explicit WindowLink(Update update, Read read = {})
        : update_(std::move(update)), read_(std::move(read)) {}

    // `body` inside the window's update, now; false (and nothing run) once the window is gone.
    bool update(gui::App& app, const std::function<void()>& body,
                Redraw redraw = Redraw::Yes) const;
    // `body` inside the window's update, now, redrawing the window only when it returns true.
    bool update_if(gui::App& app, const std::function<bool()>& body) const;
    // The same as `update` once the update running now is over: what a view reports from inside its
    // own update, or a click, is answered after it.
    void defer(gui::App& app, std::function<void()> body, Redraw redraw = Redraw::Yes) const;
    // `body` reading the window without updating it (from another view's render, say); false
    // (and nothing run) once the window is gone.
    bool read(const gui::App& app, const std::function<void()>& body) const;

private:
    Update update_;
    Read read_;
};

}  // namespace zephrin::app
