#pragma once

// The connection to one web-view helper program (native/webview_helper): lines go to its stdin,
// and its stdout lines come back on the main thread through the sink. When the helper ends (it
// crashed or was killed) the end sink runs once, on the main thread; the application itself is
// never taken down with it.
//
// Starting a helper takes about a second (GTK, WebKit and the first web process) and holds some
// 120 MiB, so none starts with the application: the first browser pane starts one as it opens
// (its start page leaves the user time to type), and from then on one spare helper is kept
// started, so the next window's page (or one after a crash) costs a navigation. Tests install a
// starter of their own (`set_helper_starter`) and speak the protocol with a fake helper.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace gui {
class App;
}

namespace zephrin::web_browser {

class HelperLink {
public:
    virtual ~HelperLink() = default;
    // Writes one line (without its line feed); false once the helper is gone.
    virtual bool send(std::string_view line) = 0;
};

using LineSink = std::function<void(std::string_view line)>;
using EndSink = std::function<void()>;
// Starts a helper, or gives none when it cannot be started.
using HelperStarter =
    std::function<std::unique_ptr<HelperLink>(gui::App&, LineSink lines, EndSink ended)>;

// Replaces how helpers start (tests); the spare kept by the default starter is dropped.
void set_helper_starter(gui::App& app, HelperStarter starter);
// A helper, from the installed starter: the spare when one is ready (a new spare then starts).
std::unique_ptr<HelperLink> start_helper(gui::App& app, LineSink lines, EndSink ended);
// Starts the spare helper now, when the default starter is in use and none is kept yet.
void keep_spare_helper(gui::App& app);

}  // namespace zephrin::web_browser
