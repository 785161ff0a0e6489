#pragma once

// Windows in tests: a platform whose windows draw nothing on screen but keep the presented scene,
// shape text with the real text system (Qt, offscreen) and rasterise on demand for pixel checks.
// `TestWindow` drives one: draw, simulate keys, typing, clicks, moves and wheel, read back.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/test/test_app_context.h"
#include "gui/window/window.h"

namespace gui {

class QtNativeHost;
class QtRenderer;

class TestPlatformWindow final : public PlatformWindow {
public:
    explicit TestPlatformWindow(const WindowOptions& options);
    ~TestPlatformWindow() override;

    // PlatformWindow
    Bounds<> bounds() const override { return bounds_; }
    Size<> content_size() const override { return bounds_.size; }
    float scale_factor() const override { return 1; }
    bool is_active() const override { return active_; }
    bool is_maximized() const override { return state_ == WindowState::Maximized; }
    bool is_fullscreen() const override { return state_ == WindowState::Fullscreen; }
    std::optional<uint64_t> display_id() const override { return 0; }
    void set_title(std::string_view title) override { title_ = title; }
    void activate() override { active_ = true; }
    void set_state(WindowState state) override { state_ = state; }
    void set_cursor_style(CursorStyle style) override { cursor_ = style; }
    void request_frame() override { frame_requested_ = true; }
    void request_animation_frame() override {
        frame_requested_ = true;
        ++animation_frames_asked_;
    }
    void present(const Scene& scene) override;
    void close() override;
    void set_input_handler(std::unique_ptr<PlatformInputHandler> handler) override {
        input_handler_ = std::move(handler);
    }
    void start_window_move() override { ++window_moves_; }
    int window_moves() const { return window_moves_; }
    // A real (offscreen) Qt window made on first use, so native child views can be tested.
    NativeContentHost* native_content_host() override;

    void resize(Size<> size);
    // The desktop making another window active (false) or this one again (true).
    void set_active(bool active) {
        active_ = active;
        if (on_active_changed)
            on_active_changed(active);
    }
    const std::string& title() const { return title_; }
    CursorStyle cursor() const { return cursor_; }
    bool frame_requested() const { return frame_requested_; }
    void clear_frame_request() { frame_requested_ = false; }
    // How many of the frames asked for were an animation's next step.
    int animation_frames_asked() const { return animation_frames_asked_; }
    PlatformInputHandler* input_handler() const { return input_handler_.get(); }
    const Scene& presented() const { return presented_; }
    size_t presented_count() const { return presented_count_; }

private:
    Bounds<> bounds_;
    std::string title_;
    bool active_{true};
    WindowState state_{WindowState::Normal};
    CursorStyle cursor_{CursorStyle::Arrow};
    bool frame_requested_{false};
    int animation_frames_asked_{0};
    std::unique_ptr<PlatformInputHandler> input_handler_;
    Scene presented_;
    size_t presented_count_{0};
    int window_moves_{0};
    std::unique_ptr<QtNativeHost> content_host_;
};

class TestPlatform final : public Platform {
public:
    explicit TestPlatform(Dispatcher& dispatcher);
    ~TestPlatform() override;

    // Platform
    void run(std::function<void()> on_launched) override { on_launched(); }
    void quit() override {}
    zephrin::Result<std::unique_ptr<PlatformWindow>> open_window(
        const WindowOptions& options) override;
    std::vector<Display> displays() const override;
    std::optional<Display> primary_display() const override;
    void activate() override {}
    Dispatcher& dispatcher() override { return dispatcher_; }
    // The test loop polls no descriptors: a watch never fires.
    std::unique_ptr<ReadableWatch> watch_readable(int, std::function<void()>) override {
        return std::make_unique<ReadableWatch>();
    }
    std::shared_ptr<PlatformTextSystem> text_system() override;
    void write_to_clipboard(const ClipboardItem& item) override { clipboard_ = item; }
    std::optional<ClipboardItem> read_from_clipboard() override { return clipboard_; }
    zephrin::Result<void> open_url(std::string_view url) override {
        opened_urls.emplace_back(url);
        return zephrin::ok();
    }

    std::vector<std::string> opened_urls;

private:
    Dispatcher& dispatcher_;
    std::shared_ptr<PlatformTextSystem> text_system_;
    std::optional<ClipboardItem> clipboard_;
};

// Installs a TestPlatform (and a text system with `fonts`) on the app once.
void install_test_platform(App& app, const std::vector<std::span<const uint8_t>>& fonts = {});

class TestWindow {
public:
    // Opens a window of `size` on the test platform showing what `root` renders, and draws it.
    static TestWindow open(TestAppContext& cx, RootBuilder root, Size<> size = {800, 600});

    // The window; a test that reaches for it after it closed fails here.
    Window& window() const;
    TestPlatformWindow& native() const {
        return static_cast<TestPlatformWindow&>(window().native());
    }
    // False once the app has destroyed the window (after `Window::remove` and the work it queued).
    bool is_open() const;

    // Runs pending work, then draws while the window is dirty and still open.
    void run_until_parked();
    void draw();

    // Keys in keymap notation ("ctrl-s", "a", "shift-tab"); unbound printable keys reach the
    // focused element's input handler as typed text, as the platform's input method would do.
    void simulate_keystroke(std::string_view keystroke);
    void simulate_keystrokes(std::string_view space_separated);
    // The release of a key, in keymap notation with the modifiers still held; returns whether a
    // listener handled it.
    bool simulate_key_up(std::string_view keystroke);
    // Text as an input method commits it.
    void simulate_input(std::string_view text);

    void simulate_mouse_move(Point<> position, std::optional<MouseButton> pressed = std::nullopt);
    void simulate_mouse_down(Point<> position, MouseButton button = MouseButton::Left,
                             int click_count = 1);
    void simulate_mouse_up(Point<> position, MouseButton button = MouseButton::Left,
                           int click_count = 1);
    void simulate_click(Point<> position, MouseButton button = MouseButton::Left);
    void simulate_scroll(Point<> position, Point<> delta, bool lines = false);
    void resize(Size<> size);

    const Scene& scene() const { return window().rendered_scene(); }
    // The last frame's element tree, one element a line, indented by depth:
    // "div#name 10,20 100x30". Overlays follow the main tree at depth 0.
    std::string element_tree() const;
    // The bounds of the first element of the last frame whose debug name is `name`.
    std::optional<Bounds<>> element_bounds(std::string_view name) const;
    // The last frame rasterised: straight-alpha RGBA rows, width × height of the window.
    std::vector<uint8_t> render_rgba(Hsla clear = white()) const;
    zephrin::Result<void> save_png(const std::string& path, Hsla clear = white()) const;
    // Empty when the last frame matches the reference PNG at `path` (see png_reference.h).
    std::string compare_with_reference(const std::string& path, Hsla clear = white()) const;

private:
    TestWindow(TestAppContext& cx, Window* window) : cx_(&cx), window_id_(window->id()) {}
    void send(const PlatformInput& input);
    std::unique_ptr<QtRenderer> rasterise(Hsla clear) const;

    TestAppContext* cx_;
    // Looked up on every use: the app owns the window and may destroy it under the test.
    uint64_t window_id_;
};

}  // namespace gui
