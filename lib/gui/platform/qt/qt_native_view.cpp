#include "gui/platform/qt/qt_native_view.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_window.h"

namespace gui {
namespace {

// Coordinates come from layout and from engine owners: a value that is not a number counts as
// zero, and everything stays far inside what the window system's integers hold.
constexpr float kCoordinateLimit = 1'000'000;

float sane(float v) {
    return std::isfinite(v) ? std::clamp(v, -kCoordinateLimit, kCoordinateLimit) : 0.f;
}

// Negative or invalid sizes become empty.
Bounds<> sanitized(const Bounds<>& b) {
    return {{sane(b.origin.x), sane(b.origin.y)},
            {std::max(0.f, sane(b.size.width)), std::max(0.f, sane(b.size.height))}};
}

// The view's own rectangle snaps to whole logical pixels the way the window draws its element.
QRect to_geometry(const Bounds<>& bounds) {
    Bounds<> b = sanitized(bounds);
    int left = int(std::lround(b.origin.x)), top = int(std::lround(b.origin.y));
    int right = int(std::lround(b.origin.x + b.size.width));
    int bottom = int(std::lround(b.origin.y + b.size.height));
    return QRect(QPoint(left, top), QSize(std::max(0, right - left), std::max(0, bottom - top)));
}

// A cut-out grows to whole pixels: an overlay must never be hidden under a sliver of the view.
QRect to_cut_out(const Bounds<>& bounds) {
    Bounds<> b = sanitized(bounds);
    return QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height).toAlignedRect();
}

CutOutMode default_cut_out_mode() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? CutOutMode::Hide
                                                                                : CutOutMode::Mask;
}

// The X11 connection, on the xcb platform only (others may offer the interface without one).
xcb_connection_t* x11_connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool window_has_focus(const QWindow* window) {
    QWindow* focused = QGuiApplication::focusWindow();
    return window && focused && (focused == window || window->isAncestorOf(focused));
}

}  // namespace

// ---- QtNativeView

struct QtNativeView::State {
    QPointer<QWindow> host;
    QPointer<QWindow> content;
    ContentOwnership ownership{ContentOwnership::Owned};
    CutOutMode cut_out_mode{CutOutMode::Mask};

    Bounds<> bounds;
    bool shown{false};
    // An overlay covers the whole window: hidden whatever the owner asked.
    bool covered_fully{false};
    std::vector<Bounds<>> cut_outs;
    bool input_blocked{false};

    // What apply() put into the window, checked by stepped_aside().
    QRegion applied_mask;
    bool want_visible{false};

    std::function<void()> focus_in;
    bool had_focus{false};
    // Set once the engine of an adopted window reported its focus: from then on its reports are
    // the focus state.
    bool engine_reports{false};
    bool engine_focus{false};
    QMetaObject::Connection focus_connection;
    QMetaObject::Connection host_connection;
};

QtNativeView::QtNativeView(QWindow* host, QWindow* content, ContentOwnership ownership,
                           CutOutMode cut_out_mode)
    : d_(std::make_unique<State>()) {
    d_->host = host;
    d_->content = content;
    d_->ownership = ownership;
    d_->cut_out_mode = cut_out_mode;
    if (!content)
        return;
    content->setVisible(false);
    content->setParent(host);
    guard_borrowed_content();
    State* d = d_.get();
    d_->focus_connection =
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, content, [d](QWindow*) {
            bool now = window_has_focus(d->content);
            bool gained = now && !d->had_focus;
            d->had_focus = now;
            if (gained && d->focus_in) {
                // The listener may replace itself.
                auto listener = d->focus_in;
                listener();
            }
        });
}

// A borrowed window outlives our host: it is taken out before the host deletes its children.
void QtNativeView::guard_borrowed_content() {
    QObject::disconnect(d_->host_connection);
    if (d_->ownership != ContentOwnership::Borrowed || !d_->host || !d_->content)
        return;
    QPointer<QWindow> guarded = d_->content;
    d_->host_connection = QObject::connect(d_->host, &QObject::destroyed, d_->content, [guarded] {
        if (guarded) {
            guarded->setVisible(false);
            guarded->setParent(nullptr);
        }
    });
}

QtNativeView::~QtNativeView() {
    QObject::disconnect(d_->focus_connection);
    QObject::disconnect(d_->host_connection);
    QWindow* content = d_->content;
    if (!content)
        return;
    release_focus();
    content->setVisible(false);
    if (d_->ownership == ContentOwnership::Owned) {
        // A foreign window is only wrapped: unparented first, it survives its wrapper and our
        // host window instead of being destroyed with them.
        if (content->flags() & Qt::ForeignWindow)
            content->setParent(nullptr);
        delete content;
        return;
    }
    content->setMask(QRegion());
    content->setFlag(Qt::WindowTransparentForInput, false);
    content->setParent(nullptr);
}

void QtNativeView::place(Bounds<> bounds) {
    // Applied with the cover that follows, so the view never shows for a moment where an
    // overlay is about to cover it.
    d_->bounds = bounds;
    d_->shown = true;
}

void QtNativeView::apply_cover(const NativeCover& cover) {
    d_->covered_fully = cover.full;
    d_->cut_outs = cover.full ? std::vector<Bounds<>>{} : cover.masks;
    d_->input_blocked = cover.covered;
    apply();
}

void QtNativeView::hide() {
    d_->shown = false;
    apply();
}

void QtNativeView::set_bounds(Bounds<> bounds) {
    d_->bounds = bounds;
    apply();
}

void QtNativeView::set_shown(bool shown) {
    d_->shown = shown;
    apply();
}

void QtNativeView::set_cut_outs(std::vector<Bounds<>> cut_outs, bool input_blocked) {
    d_->covered_fully = false;
    d_->cut_outs = std::move(cut_outs);
    d_->input_blocked = input_blocked;
    apply();
}

void QtNativeView::apply() {
    QWindow* content = d_->content;
    if (!content)
        return;
    QRect geometry = to_geometry(d_->bounds);
    QRegion visible_part;
    bool cut = false;
    if (!d_->cut_outs.empty()) {
        QRect own(QPoint(0, 0), geometry.size());
        visible_part = QRegion(own);
        for (const auto& c : d_->cut_outs)
            visible_part -= to_cut_out(c).translated(-geometry.topLeft());
        cut = visible_part != QRegion(own);
        if (!cut)
            visible_part = QRegion();
    }
    // An empty mask means "no mask" to Qt: a view cut away entirely is hidden instead.
    bool cut_entirely = cut && (visible_part.isEmpty() || d_->cut_out_mode == CutOutMode::Hide);
    if (cut_entirely)
        visible_part = QRegion();
    bool visible = d_->shown && !d_->covered_fully && !cut_entirely && !geometry.isEmpty();
    d_->want_visible = visible;
    d_->applied_mask = visible_part;

    // Keyboard focus never stays in a view that is hidden or takes no input.
    if ((!visible || d_->input_blocked) && window_has_focus(content))
        release_focus();
    if (content->geometry() != geometry && !geometry.isEmpty())
        content->setGeometry(geometry);
    if (content->mask() != visible_part)
        content->setMask(visible_part);
    bool transparent = content->flags().testFlag(Qt::WindowTransparentForInput);
    if (transparent != d_->input_blocked)
        content->setFlag(Qt::WindowTransparentForInput, d_->input_blocked);
    if (content->isVisible() != visible)
        content->setVisible(visible);
}

bool QtNativeView::stepped_aside() const {
    QWindow* content = d_->content;
    if (!content)
        return true;
    return content->isVisible() == d_->want_visible && content->mask() == d_->applied_mask &&
           content->flags().testFlag(Qt::WindowTransparentForInput) == d_->input_blocked;
}

bool QtNativeView::has_focus() const {
    if (d_->engine_reports)
        return d_->engine_focus && d_->content;
    return window_has_focus(d_->content);
}

void QtNativeView::release_focus() {
    if (!has_focus() || !d_->host)
        return;
    if (d_->engine_reports) {
        d_->engine_focus = false;
        // Qt would stamp its request with the time of the last event it saw, which is older than
        // the focus change that gave the other process's window the keys: the server would ignore
        // it. Focus goes back with the server's current time instead.
        if (xcb_connection_t* connection = x11_connection()) {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(d_->host->winId()),
                                XCB_CURRENT_TIME);
            xcb_flush(connection);
            return;
        }
    }
    d_->host->requestActivate();
}

void QtNativeView::set_engine_focus(bool focused) {
    d_->engine_reports = true;
    bool gained = focused && !d_->engine_focus;
    d_->engine_focus = focused;
    if (gained && d_->focus_in) {
        auto listener = d_->focus_in;
        listener();
    }
}

void QtNativeView::set_focus_in_listener(std::function<void()> listener) {
    d_->focus_in = std::move(listener);
}

void QtNativeView::focus() {
    QWindow* content = d_->content;
    if (!content || !content->isVisible() || d_->input_blocked)
        return;
    if (content->type() == Qt::ForeignWindow) {
        // requestActivate does nothing for another process's window: X11 focuses it by its id.
        if (xcb_connection_t* connection = x11_connection()) {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(content->winId()),
                                XCB_CURRENT_TIME);
            xcb_flush(connection);
            return;
        }
    }
    content->requestActivate();
}

void QtNativeView::move_to(NativeContentHost& host) {
    QWindow* target = qt_host_window(host);
    if (!target || target == d_->host || !d_->content)
        return;
    // Hidden while it moves; the next apply shows it at its place in the new window.
    release_focus();
    d_->content->setVisible(false);
    d_->content->setParent(target);
    d_->host = target;
    guard_borrowed_content();
}

Bounds<> QtNativeView::bounds() const {
    return d_->bounds;
}

bool QtNativeView::is_shown() const {
    return d_->content && d_->content->isVisible();
}

bool QtNativeView::is_input_blocked() const {
    return d_->input_blocked;
}

std::optional<std::vector<Bounds<>>> QtNativeView::mask() const {
    if (!d_->content || d_->content->mask().isEmpty())
        return std::nullopt;
    std::vector<Bounds<>> out;
    for (const QRect& r : d_->content->mask())
        out.push_back({{float(r.x()), float(r.y())}, {float(r.width()), float(r.height())}});
    return out;
}

QWindow* QtNativeView::window() const {
    return d_->content;
}

// ---- QtNativeHost

struct QtNativeHost::State {
    QPointer<QWindow> host;
    PlatformWindow* owner{nullptr};
    // Set for standalone hosts.
    std::unique_ptr<QWindow> own_window;
    CutOutMode cut_out_mode{default_cut_out_mode()};
};

QtNativeHost::QtNativeHost(QWindow* host, PlatformWindow& owner) : d_(std::make_unique<State>()) {
    d_->host = host;
    d_->owner = &owner;
}

QtNativeHost::~QtNativeHost() = default;

std::unique_ptr<QtNativeHost> QtNativeHost::create_standalone(PlatformWindow& owner, Size<> size) {
    ensure_qt_application();
    auto window = std::make_unique<QWindow>();
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->resize(QSizeF(size.width, size.height).toSize());
    window->show();
    auto host = std::make_unique<QtNativeHost>(window.get(), owner);
    host->d_->own_window = std::move(window);
    return host;
}

void QtNativeHost::resize(Size<> size) {
    if (d_->own_window)
        d_->own_window->resize(QSizeF(size.width, size.height).toSize());
}

std::shared_ptr<NativeView> QtNativeHost::create_view() {
    return adopt(new QWindow(), ContentOwnership::Owned);
}

zephrin::Result<std::shared_ptr<NativeView>> QtNativeHost::adopt_foreign(uint64_t window_id) {
    if (window_id == 0)
        return zephrin::Error("no window to embed");
    QWindow* foreign = QWindow::fromWinId(WId(window_id));
    if (!foreign)
        return zephrin::Error("this display server cannot embed windows of other applications");
    return std::shared_ptr<NativeView>(adopt(foreign, ContentOwnership::Owned));
}

uint64_t QtNativeHost::window_id() const {
    return d_->host ? uint64_t(d_->host->winId()) : 0;
}

bool QtNativeHost::forward_key_down(const KeyDownEvent& event) {
    if (!d_->owner || !d_->owner->on_input)
        return false;
    if (d_->owner->on_input(event))
        return true;
    // As with a key of the window's own, a key nothing took types its text into the focused
    // input, unless a command modifier makes it a shortcut: typing that X11 sent to a view under
    // the pointer lands where the window's focus is.
    const auto& m = event.keystroke.modifiers;
    PlatformInputHandler* input = d_->owner->input_handler();
    if (!input || event.keystroke.key_char.empty() || m.control || m.platform)
        return false;
    input->replace_text_in_range(std::nullopt, event.keystroke.key_char);
    return true;
}

bool QtNativeHost::native_view_has_focus() const {
    QWindow* focused = QGuiApplication::focusWindow();
    return d_->host && focused && focused != d_->host && d_->host->isAncestorOf(focused);
}

void QtNativeHost::take_focus_back() {
    if (native_view_has_focus())
        d_->host->requestActivate();
}

std::shared_ptr<QtNativeView> QtNativeHost::adopt(QWindow* content, ContentOwnership ownership) {
    return std::make_shared<QtNativeView>(d_->host, content, ownership, d_->cut_out_mode);
}

void QtNativeHost::set_cut_out_mode(CutOutMode mode) {
    d_->cut_out_mode = mode;
}

QWindow* QtNativeHost::host_window() const {
    return d_->host;
}

QWindow* qt_host_window(NativeContentHost& host) {
    QtNativeHost* qt = host.as_qt();
    return qt ? qt->host_window() : nullptr;
}

}  // namespace gui
