/*
 * Runs windows without a desktop: a fake platform window keeps the last presented scene, while
 * text and rasterising go through Qt. The test-side handle turns simulated input into platform
 * events and lets the app settle before and after each one, so a test acts on a current layout and
 * sees finished effects. It finds its window by id on each use, because any step may close it.
 * Pixel and element queries read the last drawn frame and do not draw a new one.
 */
#include "gui/test/test_window.h"

#include "base/panic.h"
#include "gui/input/keystroke.h"
#include "gui/platform/qt/png_reference.h"
#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_native_view.h"
#include "gui/platform/qt/qt_renderer.h"
#include "gui/platform/qt/qt_text_system.h"

namespace gui {

TestPlatformWindow::TestPlatformWindow(const WindowOptions& options)
    : bounds_(options.bounds), title_(options.title) {
    if (options.centered)
        bounds_.origin = {0, 0};
    state_ = options.state;
}

TestPlatformWindow::~TestPlatformWindow() = default;

// Created on first use at the current size, so windows that host no native content never pay for
// it; later calls return the same host.
NativeContentHost* TestPlatformWindow::native_content_host() {
    if (!content_host_)
        content_host_ = QtNativeHost::create_standalone(*this, bounds_.size);
    return content_host_.get();
}

// Keeps a copy, so the presented scene stays readable after the caller reuses its own. Presenting
// also fulfils the pending frame request.
void TestPlatformWindow::present(const Scene& scene) {
    presented_ = scene;
    ++presented_count_;
    frame_requested_ = false;
}

void TestPlatformWindow::close() {
    // A should-close callback that returns false vetoes the close, and on_close is then not
    // called.
    if (on_should_close && !on_should_close())
        return;
    if (on_close)
        on_close();
}

void TestPlatformWindow::resize(Size<> size) {
    // The new size is stored and passed to the content host before the callback, so a listener
    // that reads the bounds sees the new values.
    bounds_.size = size;
    if (content_host_)
        content_host_->resize(size);
    if (on_bounds_changed)
        on_bounds_changed();
}

TestPlatform::TestPlatform(Dispatcher& dispatcher) : dispatcher_(dispatcher) {
    // Comes before the text system because Qt's font classes need an application object.
    ensure_qt_application();
    text_system_ = std::make_shared<QtTextSystem>();
}

TestPlatform::~TestPlatform() = default;

zephrin::Result<std::unique_ptr<PlatformWindow>> TestPlatform::open_window(
    const WindowOptions& options) {
    return std::unique_ptr<PlatformWindow>(std::make_unique<TestPlatformWindow>(options));
}

std::vector<Display> TestPlatform::displays() const {
    // One fixed display, so placement does not depend on the machine running the tests.
    return {Display{0, {{0, 0}, {1920, 1080}}, 1, true}};
}
std::optional<Display> TestPlatform::primary_display() const {
    return displays().front();
}
std::shared_ptr<PlatformTextSystem> TestPlatform::text_system() {
    return text_system_;
}

namespace {
// Owns the platform for the App's lifetime, since PlatformGlobal is given only a raw pointer. Its
// presence also marks the platform as installed.
struct TestPlatformHolder {
    std::shared_ptr<TestPlatform> platform;
};
}  // namespace

// The first call wins: a later one returns at once and ignores its fonts. A test that needs fonts
// must therefore install them before opening a window, which calls this with none.
void install_test_platform(App& app, const std::vector<std::span<const uint8_t>>& fonts) {
    if (app.has_global<TestPlatformHolder>())
        return;
    auto platform = std::make_shared<TestPlatform>(app.dispatcher());
    auto text = std::make_shared<TextSystem>(platform->text_system());
    if (!fonts.empty()) {
        auto added = text->add_fonts(fonts);
        ZCHECK(added.ok(), "test fonts could not be registered");
    }
    app.set_global(TestPlatformHolder{platform});
    app.set_global(PlatformGlobal{platform.get(), text});
}

TestWindow TestWindow::open(TestAppContext& cx, RootBuilder root, Size<> size) {
    install_test_platform(cx.app());
    WindowOptions options;
    options.bounds = {{0, 0}, size};
    auto window = open_window(cx.app(), options, std::move(root));
    ZCHECK(window.ok(), "test window did not open");
    (*window)->set_record_element_tree(true);
    TestWindow out(cx, *window);
    // Draws the first frame, with element recording already on, so the tree and bounds can be
    // queried as soon as this returns.
    out.run_until_parked();
    return out;
}

Window& TestWindow::window() const {
    // Looked up afresh each time, so use after closing panics here instead of following a stale
    // pointer.
    Window* window = find_window(cx_->app(), window_id_);
    ZCHECK(window, "the test window was used after it closed");
    return *window;
}

bool TestWindow::is_open() const {
    return find_window(cx_->app(), window_id_) != nullptr;
}

void TestWindow::draw() {
    window().draw();
}

void TestWindow::run_until_parked() {
    // Drawing can queue work (focus listeners, next-frame callbacks) that dirties the window again.
    for (int i = 0; i < 100; ++i) {
        cx_->run_until_parked();
        // Looked up inside the loop because the work just run may have closed the window.
        Window* window = find_window(cx_->app(), window_id_);
        if (!window || !window->is_dirty())
            return;
        window->draw();
    }
    zephrin::panic("test window kept redrawing");
}

// Input for a window that has closed goes nowhere, as on the desktop: a click whose press closed
// the window still releases the button.
void TestWindow::send(const PlatformInput& input) {
    // Settling first gives the event an up-to-date layout to hit. It can also close the window, so
    // the open check has to follow it.
    run_until_parked();
    if (!is_open())
        return;
    window().handle_platform_input(input);
    run_until_parked();
}

void TestWindow::simulate_keystroke(std::string_view text) {
    run_until_parked();
    if (!is_open())
        return;
    KeyDownEvent event{parse_keystroke(text), false};
    // Keys that type a character carry it, as a keyboard layout would.
    if (event.keystroke.key_char.empty() && !event.keystroke.modifiers.control &&
        !event.keystroke.modifiers.platform) {
        // "a" carries "a", shift with "a" carries "A", and "space" carries a blank. Longer key
        // names carry nothing and so type no text.
        const std::string& key = event.keystroke.key;
        if (key == "space") {
            event.keystroke.key_char = " ";
        } else if (key.size() == 1) {
            char c = key[0];
            if (event.keystroke.modifiers.shift && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            event.keystroke.key_char = std::string(1, c);
        }
    }
    bool handled = window().handle_platform_input(event);
    // Text is typed only if no key handler took the event. The window is checked again because
    // handling the key may have closed it.
    if (!handled && !event.keystroke.key_char.empty() && is_open()) {
        if (auto* handler = native().input_handler())
            handler->replace_text_in_range(std::nullopt, event.keystroke.key_char);
    }
    run_until_parked();
}

bool TestWindow::simulate_key_up(std::string_view keystroke) {
    run_until_parked();
    if (!is_open())
        return false;
    bool handled = window().handle_platform_input(KeyUpEvent{parse_keystroke(keystroke)});
    run_until_parked();
    return handled;
}

// Splits on spaces and skips empty pieces, so "a  b" sends two keystrokes. The space key itself
// must be written as "space".
void TestWindow::simulate_keystrokes(std::string_view list) {
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(' ', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (end > start)
            simulate_keystroke(list.substr(start, end - start));
        start = end + 1;
    }
}

void TestWindow::simulate_input(std::string_view text) {
    run_until_parked();
    if (!is_open())
        return;
    // Hands the whole text to the focused input handler in one call, with no key events, so key
    // bindings do not run. Without a handler the text is dropped.
    if (auto* handler = native().input_handler())
        handler->replace_text_in_range(std::nullopt, text);
    run_until_parked();
}

void TestWindow::simulate_mouse_move(Point<> position, std::optional<MouseButton> pressed) {
    MouseMoveEvent e;
    e.position = position;
    e.has_pressed_button = pressed.has_value();
    if (pressed)
        e.pressed_button = *pressed;
    send(e);
}

void TestWindow::simulate_mouse_down(Point<> position, MouseButton button, int click_count) {
    MouseDownEvent e;
    e.position = position;
    e.button = button;
    e.click_count = click_count;
    send(e);
}

void TestWindow::simulate_mouse_up(Point<> position, MouseButton button, int click_count) {
    MouseUpEvent e;
    e.position = position;
    e.button = button;
    e.click_count = click_count;
    send(e);
}

void TestWindow::simulate_click(Point<> position, MouseButton button) {
    // The pointer moves first, so hover state is settled at the position before the press arrives.
    simulate_mouse_move(position);
    simulate_mouse_down(position, button);
    simulate_mouse_up(position, button);
}

void TestWindow::simulate_scroll(Point<> position, Point<> delta, bool lines) {
    simulate_mouse_move(position);
    ScrollWheelEvent e;
    e.position = position;
    e.delta = delta;
    e.is_lines = lines;
    send(e);
}

void TestWindow::resize(Size<> size) {
    // Goes through the platform window so that its bounds callback fires as for a real resize,
    // then settles to redraw at the new size.
    native().resize(size);
    run_until_parked();
}

std::unique_ptr<QtRenderer> TestWindow::rasterise(Hsla clear) const {
    auto text = cx_->app().global<PlatformGlobal>().text_system;
    auto renderer = std::make_unique<QtRenderer>(text->platform().as_qt());
    // Works on a copy, so sorting leaves the window's own scene untouched.
    Scene scene = window().rendered_scene();
    scene.finish();
    Size<> size = window().viewport_size();
    renderer->render(scene, {static_cast<int>(size.width), static_cast<int>(size.height)}, 1,
                     clear);
    return renderer;
}

std::string TestWindow::element_tree() const {
    std::string out;
    auto num = [](float v) {
        // to_string gives six decimals: 12.5 becomes "12.500000" and is trimmed to "12.5". For 100
        // the trim stops at the point, leaving "100.", whose point is then removed; the zeros
        // before it survive.
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    };
    for (const auto& e : window().rendered_debug_tree()) {
        // Two spaces per depth level, so an element "row" at depth 1 reads "  row 0,12.5 100x20".
        out.append(static_cast<size_t>(e.depth) * 2, ' ');
        out += e.name + " " + num(e.bounds.origin.x) + "," + num(e.bounds.origin.y) + " " +
               num(e.bounds.size.width) + "x" + num(e.bounds.size.height) + "\n";
    }
    return out;
}

std::optional<Bounds<>> TestWindow::element_bounds(std::string_view name) const {
    // The first match in recorded order wins, so elements sharing a name are not told apart.
    for (const auto& e : window().rendered_debug_tree()) {
        if (e.name == name)
            return e.bounds;
    }
    return std::nullopt;
}

std::vector<uint8_t> TestWindow::render_rgba(Hsla clear) const {
    return rasterise(clear)->rgba_pixels();
}

std::string TestWindow::compare_with_reference(const std::string& path, Hsla clear) const {
    // The temporary renderer lives until the end of the full expression, so its image stays valid
    // during the comparison.
    return compare_image_with_png(rasterise(clear)->image(), path);
}

zephrin::Result<void> TestWindow::save_png(const std::string& path, Hsla clear) const {
    return rasterise(clear)->save_png(path);
}

}  // namespace gui
