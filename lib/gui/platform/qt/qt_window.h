#pragma once

// A top-level window on Qt: frameless (the application draws its own title area), presenting
// scenes rendered by QtRenderer through a raster backing store, and turning Qt's input into the
// framework's events.

#include <memory>

#include "base/result.h"
#include "gui/platform/platform_window.h"

class QImage;
class QRect;
class QRegion;
class QWindow;

namespace gui {

class QtNativeHost;
class QtTextSystem;

class QtWindow final : public PlatformWindow {
public:
    static zephrin::Result<std::unique_ptr<QtWindow>> open(const WindowOptions& options,
                                                           const QtTextSystem* text_system);
    ~QtWindow() override;

    // PlatformWindow
    Bounds<> bounds() const override;
    Size<> content_size() const override;
    float scale_factor() const override;
    bool is_active() const override;
    bool is_maximized() const override;
    bool is_fullscreen() const override;
    std::optional<uint64_t> display_id() const override;
    void set_title(std::string_view title) override;
    void activate() override;
    void set_state(WindowState state) override;
    void set_cursor_style(CursorStyle style) override;
    void request_frame() override;
    void request_animation_frame() override;
    void present(const Scene& scene) override;
    void close() override;
    void set_input_handler(std::unique_ptr<PlatformInputHandler> handler) override;
    NativeContentHost* native_content_host() override;

    // Lets the window manager move the window with the pointer (a drag on the title area).
    void start_window_move() override;

    std::string title() const;
    std::optional<Size<>> min_size() const;
    bool is_visible() const;
    // Whether the window asked the window system for an alpha channel.
    bool is_translucent() const;
    CursorStyle cursor_style() const { return cursor_style_; }
    PlatformInputHandler* input_handler() const override { return input_handler_.get(); }
    // The last presented frame, in device pixels (for tests and screenshots).
    const QImage& rendered_image() const;
    // The device pixels the last present drew: the whole window, only what changed since the
    // frame before, or nothing when the frame was the same.
    QRect last_painted() const;
    // The same as the rectangles drawn, which may lie far apart.
    QRegion last_painted_region() const;
    // The Qt window, for tests that send it events.
    QWindow* native_handle() const;

private:
    class Native;
    friend class Native;
    QtWindow() = default;

    std::unique_ptr<Native> native_;
    // Made on first use; goes before the window its views are children of.
    std::unique_ptr<QtNativeHost> content_host_;
    std::unique_ptr<PlatformInputHandler> input_handler_;
    CursorStyle cursor_style_{CursorStyle::Arrow};
};

}  // namespace gui
