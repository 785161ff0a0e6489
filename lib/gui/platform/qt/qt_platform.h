#pragma once

// The platform on Qt: the Qt event loop, windows, screens, the clipboard, fonts and xdg-open.

#include <memory>

#include "gui/platform/platform.h"

namespace gui {

class QtDispatcher;
class QtTextSystem;

class QtPlatform final : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    // Platform
    void run(std::function<void()> on_launched) override;
    void quit() override;
    zephrin::Result<std::unique_ptr<PlatformWindow>> open_window(
        const WindowOptions& options) override;
    std::vector<Display> displays() const override;
    std::optional<Display> primary_display() const override;
    void activate() override;
    Dispatcher& dispatcher() override;
    std::unique_ptr<ReadableWatch> watch_readable(int fd,
                                                  std::function<void()> on_readable) override;
    std::shared_ptr<PlatformTextSystem> text_system() override;
    void write_to_clipboard(const ClipboardItem& item) override;
    std::optional<ClipboardItem> read_from_clipboard() override;
    zephrin::Result<void> open_url(std::string_view url) override;

    const QtTextSystem& qt_text_system() const { return *text_system_; }

private:
    std::unique_ptr<QtDispatcher> dispatcher_;
    std::shared_ptr<QtTextSystem> text_system_;
};

// Refuses what must not reach the URL handler as an argument: empty input, control characters,
// and anything starting with "-" (it would read as an option).
zephrin::Result<void> check_url_for_opening(std::string_view url);

}  // namespace gui
