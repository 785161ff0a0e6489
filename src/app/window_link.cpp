/*
 * Forwards work to the window through two stored functions, at once or, with `defer`, after the
 * running update.
 */
#include "app/window_link.h"

#include "gui/app/app.h"

namespace zephrin::app {

bool WindowLink::update(gui::App& app, const std::function<void()>& body, Redraw redraw) const {
    return update_if(app, [&] {
        body();
        return redraw == Redraw::Yes;
    });
}

bool WindowLink::update_if(gui::App& app, const std::function<bool()>& body) const {
    // A default-made link holds an empty function, which tests false, so the body is skipped.
    return update_ && update_(app, body);
}

bool WindowLink::read(const gui::App& app, const std::function<void()>& body) const {
    return read_ && read_(app, body);
}

void WindowLink::defer(gui::App& app, std::function<void()> body, Redraw redraw) const {
    // The link is copied in, so the deferred call does not depend on this object's lifetime.
    app.defer([link = *this, body = std::move(body), redraw](gui::App& a) {
        (void)link.update(a, body, redraw);
    });
}

}  // namespace zephrin::app
