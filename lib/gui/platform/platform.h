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
    virtual std::shared_ptr<PlatformTextSystem> text_system() = 0;

    virtual void write_to_clipboard(const ClipboardItem& item) = 0;
    virtual std::optional<ClipboardItem> read_from_clipboard() = 0;

    // Opens a URL (or file path) with the user's preferred application.
    virtual zephrin::Result<void> open_url(std::string_view url) = 0;
};

}  // namespace gui
