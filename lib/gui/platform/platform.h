#pragma once

// The platform as the application sees it: the main loop, windows, displays, the clipboard, the
// text system and the system URL handler.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gui/platform/clipboard.h"
#include "gui/platform/platform_window.h"

namespace gui {

class Dispatcher;
class PlatformTextSystem;

// A descriptor the main loop watches; destroying it ends the watch, also from inside its own
// callback.
class ReadableWatch {
public:
    virtual ~ReadableWatch() = default;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Runs the main loop until `quit`; `on_launched` runs once the loop is up.
    virtual void run(std::function<void()> on_launched) = 0;
    virtual void quit() = 0;

    virtual zephrin::Result<std::unique_ptr<PlatformWindow>> open_window(
        const WindowOptions& options) = 0;
    virtual std::vector<Display> displays() const = 0;
    virtual std::optional<Display> primary_display() const = 0;
    // Brings the application forward even when another one is active.
    virtual void activate() = 0;

    // Runs the framework's main-thread work inside this platform's loop.
    virtual Dispatcher& dispatcher() = 0;
    // Calls `on_readable` on the main thread whenever `fd` has something to read (or is at its
    // end), until the returned watch goes; the callback reads it, or is called again. For an
    // event that waits on a descriptor without a thread of its own. The descriptor stays the
    // caller's and must outlive the watch.
    virtual std::unique_ptr<ReadableWatch> watch_readable(int fd,
                                                          std::function<void()> on_readable) = 0;
    virtual std::shared_ptr<PlatformTextSystem> text_system() = 0;

    virtual void write_to_clipboard(const ClipboardItem& item) = 0;
    virtual std::optional<ClipboardItem> read_from_clipboard() = 0;

    // Opens a URL (or file path) with the user's preferred application.
    virtual zephrin::Result<void> open_url(std::string_view url) = 0;
};

}  // namespace gui
