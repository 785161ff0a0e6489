#include "gui/platform/qt/qt_window.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>

#include "gui/platform/qt/frame_pacing.h"
#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_events.h"
#include "gui/platform/qt/qt_native_view.h"
#include "gui/platform/qt/qt_renderer.h"
#include "gui/scene/scene.h"

namespace gui {
namespace {

Qt::CursorShape to_qt_cursor(CursorStyle style) {
    switch (style) {
        case CursorStyle::Arrow:
            return Qt::ArrowCursor;
        case CursorStyle::IBeam:
            return Qt::IBeamCursor;
        case CursorStyle::PointingHand:
            return Qt::PointingHandCursor;
        case CursorStyle::Crosshair:
            return Qt::CrossCursor;
        case CursorStyle::ClosedHand:
            return Qt::ClosedHandCursor;
        case CursorStyle::OpenHand:
            return Qt::OpenHandCursor;
        case CursorStyle::ResizeLeftRight:
            return Qt::SizeHorCursor;
        case CursorStyle::ResizeUpDown:
            return Qt::SizeVerCursor;
        case CursorStyle::ResizeColumn:
            return Qt::SplitHCursor;
        case CursorStyle::ResizeRow:
            return Qt::SplitVCursor;
        case CursorStyle::OperationNotAllowed:
            return Qt::ForbiddenCursor;
        case CursorStyle::DragCopy:
            return Qt::DragCopyCursor;
        case CursorStyle::None:
            return Qt::BlankCursor;
    }
    return Qt::ArrowCursor;
}

QRect to_rounded_qrect(const Bounds<>& b) {
    return QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height).toRect();
}

Point<> to_point(const QPointF& p) {
    return {float(p.x()), float(p.y())};
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// Why a frame is asked for: content that changed, or an animation's next step.
enum class Asked { Content, Animation };

}  // namespace

// The Qt side: receives Qt's events and forwards them to the owning QtWindow's callbacks.
class QtWindow::Native final : public QWindow {
public:
    Native(QtWindow& owner, const QtTextSystem* text_system)
        : owner_(owner), renderer_(text_system), backing_store_(this) {
        setSurfaceType(QSurface::RasterSurface);
        setFlags(Qt::Window | Qt::FramelessWindowHint);
    }

    // Frames are drawn straight into the backing store, which keeps them for a later expose: a
    // frame buffer of our own would be a second copy of the window's pixels. As the store keeps
    // the last frame, a frame that differs from it in small parts (a hover, a caret, a typed
    // key and the tab's modified mark, a streamed line of a chat) is drawn and sent to the
    // window system only there.
    void present(const Scene& scene) {
        float dpr = float(devicePixelRatio());
        QRect rect(QPoint(0, 0), size());
        const bool resized = backing_store_.size() != size();
        if (resized)
            backing_store_.resize(size());
        std::vector<QRect> parts;
        QRegion logical;
        if (!resized && has_frame_ && frame_in_store_ && last_scene_ && last_dpr_ == dpr) {
            const std::vector<Bounds<>> changed = QtRenderer::damage_rects(*last_scene_, scene);
            if (changed.empty()) {
                painted_ = QRegion();
                return;  // the window already shows this frame
            }
            // Whole logical pixels (what the store is painted and flushed by), drawn over every
            // device pixel they touch.
            qint64 area = 0;
            for (const Bounds<>& c : changed) {
                const QRect part = QRectF(c.origin.x, c.origin.y, c.size.width, c.size.height)
                                       .toAlignedRect()
                                       .intersected(rect);
                if (part.isEmpty())
                    continue;
                logical += part;
                area += qint64(part.width()) * part.height();
                parts.push_back(
                    QRectF(part.x() * dpr, part.y() * dpr, part.width() * dpr, part.height() * dpr)
                        .toAlignedRect());
            }
            // Past half the window a whole frame costs about the same.
            if (area * 2 >= qint64(rect.width()) * rect.height())
                parts.clear();
        }
        QPaintDevice* device = nullptr;
        if (!parts.empty()) {
            backing_store_.beginPaint(logical);
            device = backing_store_.paintDevice();
            if (device && device->devType() == QInternal::Image) {
                renderer_.render_regions_into(*static_cast<QImage*>(device), scene, dpr,
                                              transparent_black(), parts);
                backing_store_.endPaint();
                painted_ = QRegion();
                for (const QRect& part : parts)
                    painted_ += part;
                last_scene_ = scene;
                if (isExposed())
                    backing_store_.flush(logical);
                return;
            }
            backing_store_.endPaint();
        }
        backing_store_.beginPaint(rect);
        device = backing_store_.paintDevice();
        if (device && device->devType() == QInternal::Image) {
            renderer_.render_into(*static_cast<QImage*>(device), scene, dpr, transparent_black());
            frame_in_store_ = true;
        } else {
            // A backing store that is no image can't be read back for blurs: draw into our own.
            Size<int> pixels{int(std::ceil(rect.width() * dpr)),
                             int(std::ceil(rect.height() * dpr))};
            renderer_.render(scene, pixels, dpr, transparent_black());
            QPainter p(device);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(rect), renderer_.image());
            frame_in_store_ = false;
        }
        backing_store_.endPaint();
        has_frame_ = true;
        last_scene_ = scene;
        last_dpr_ = dpr;
        painted_ = QRegion(QRect(QPoint(0, 0), (QSizeF(size()) * dpr).toSize()));
        flush();
    }

    // What the last present drew, in device pixels (empty when the frame was already shown).
    const QRegion& painted() const { return painted_; }

    const QImage& image() {
        if (frame_in_store_) {
            if (QPaintDevice* device = backing_store_.paintDevice();
                device && device->devType() == QInternal::Image)
                return *static_cast<QImage*>(device);
        }
        return renderer_.image();
    }

    void flush() {
        // A resized store lost its frame; the resize asks for a new one.
        if (!isExposed() || !has_frame_ || backing_store_.size() != size())
            return;
        backing_store_.flush(QRect(QPoint(0, 0), size()));
    }

    // Asks for a frame, no sooner than the display can show one after the last (see
    // frame_pacing.h). A frame asked for while input is handled (a key, a click) comes at once:
    // what the user just did is what they look at. Frames are posted to the window, not asked
    // of Qt's requestUpdate, which delivers them only after a timer of its own (5 ms): a key
    // would wait for that timer every time. Our window already draws every change of a turn of
    // the loop in one frame.
    //
    // What input sets off often shows a moment later, not while it is handled: a shell's echo of
    // a typed key, an edit finished off the main thread, a click's diff whose repository, status
    // and sides arrive one after another, each redrawing. The first frames of new content asked
    // for soon after input come at once too, or the answer would wait for the refresh interval
    // an earlier step's frame started. An animation's next step is no answer: it keeps to the
    // display's rate, and uses up none of them.
    void request_paced_update(Asked asked) {
        if (frame_posted_)
            return;
        if (handling_input_ > 0) {
            post_frame();
            return;
        }
        if (asked == Asked::Content && answers_left_ > 0 && last_input_ &&
            FrameClock::now() - *last_input_ < kAnswerWindow) {
            --answers_left_;
            post_frame();
            return;
        }
        if (pacing_armed_)
            return;
        const double hz = screen() ? screen()->refreshRate() : 0;
        const auto wait = frame_wait(last_frame_, FrameClock::now(), hz, {});
        if (wait <= std::chrono::nanoseconds(0)) {
            post_frame();
            return;
        }
        pacing_armed_ = true;
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(wait), Qt::PreciseTimer,
                           this, [this] {
                               pacing_armed_ = false;
                               post_frame();
                           });
    }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::UpdateRequest:
                frame_posted_ = false;
                last_frame_ = FrameClock::now();
                if (owner_.on_frame)
                    owner_.on_frame();
                return true;
            case QEvent::InputMethod:
                input_method(static_cast<QInputMethodEvent*>(e));
                return true;
            case QEvent::InputMethodQuery:
                input_method_query(static_cast<QInputMethodQueryEvent*>(e));
                return true;
            case QEvent::Leave:
                if (owner_.on_input) {
                    QPointF p = mapFromGlobal(QCursor::pos());
                    owner_.on_input(MouseExitEvent{
                        to_point(p), modifiers_from_qt(QGuiApplication::keyboardModifiers())});
                }
                return QWindow::event(e);
            default:
                return QWindow::event(e);
        }
    }

    void exposeEvent(QExposeEvent*) override {
        if (!isExposed())
            return;
        if (has_frame_)
            flush();
        requestUpdate();
    }

    void resizeEvent(QResizeEvent*) override {
        if (owner_.on_bounds_changed)
            owner_.on_bounds_changed();
        requestUpdate();
    }

    void moveEvent(QMoveEvent*) override {
        if (owner_.on_bounds_changed)
            owner_.on_bounds_changed();
    }

    void closeEvent(QCloseEvent* e) override {
        if (owner_.on_should_close && !owner_.on_should_close()) {
            e->ignore();
            return;
        }
        e->accept();
        // Reported after this event returns: the handler may well destroy this window.
        QPointer<QWindow> self(this);
        QTimer::singleShot(0, qApp, [self, this] {
            if (self && owner_.on_close)
                owner_.on_close();
        });
    }

    void keyPressEvent(QKeyEvent* e) override { key(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
    void focusOutEvent(QFocusEvent*) override { repeats_.clear(); }

    void mousePressEvent(QMouseEvent* e) override { mouse_down(e); }
    // Qt delivers every press, then a double-click event on top; we count clicks ourselves.
    void mouseDoubleClickEvent(QMouseEvent*) override {}

    void mouseReleaseEvent(QMouseEvent* e) override {
        auto button = mouse_button_from_qt(e->button());
        if (!button || !owner_.on_input)
            return;
        HandlingInput input(*this);
        owner_.on_input(MouseUpEvent{*button, to_point(e->position()),
                                     modifiers_from_qt(e->modifiers()),
                                     button == last_button_ ? click_count_ : 1});
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        if (!owner_.on_input)
            return;
        MouseMoveEvent move{to_point(e->position()), modifiers_from_qt(e->modifiers())};
        for (auto b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton,
                       Qt::ForwardButton}) {
            if (e->buttons() & b) {
                move.has_pressed_button = true;
                move.pressed_button = *mouse_button_from_qt(b);
                break;
            }
        }
        owner_.on_input(move);
    }

    void wheelEvent(QWheelEvent* e) override {
        if (owner_.on_input)
            owner_.on_input(
                scroll_wheel_from_qt(*e, QGuiApplication::styleHints()->wheelScrollLines()));
    }

private:
    // The frame comes with the next turn of the loop, after the events already queued.
    void post_frame() {
        if (frame_posted_)
            return;
        frame_posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
    }

    // Marks the input being handled, so the frames it asks for are not paced.
    struct HandlingInput {
        explicit HandlingInput(Native& n) : native(n) {
            ++native.handling_input_;
            native.last_input_ = FrameClock::now();
            native.answers_left_ = kAnswers;
        }
        ~HandlingInput() { --native.handling_input_; }
        HandlingInput(const HandlingInput&) = delete;
        HandlingInput& operator=(const HandlingInput&) = delete;
        Native& native;
    };

    void key(QKeyEvent* e, bool down) {
        auto keystroke = keystroke_from_qt(*e);
        if (!keystroke)
            return;
        HandlingInput input(*this);
        bool held = false;
        if (down)
            held = repeats_.press(*e);
        else
            repeats_.release(*e);
        bool handled = false;
        if (owner_.on_input) {
            if (down)
                handled = owner_.on_input(KeyDownEvent{*keystroke, held});
            else
                handled = owner_.on_input(KeyUpEvent{*keystroke});
        }
        // A key nothing took types its text into the focused input, unless a command modifier
        // makes it a shortcut. Enter, tab and the like type nothing: key bindings own them.
        const auto& m = keystroke->modifiers;
        if (down && !handled && owner_.input_handler_ && !keystroke->key_char.empty() &&
            !m.control && !m.platform)
            owner_.input_handler_->replace_text_in_range(std::nullopt, keystroke->key_char);
    }

    // Counts clicks ourselves: Qt reports double clicks but never triple ones.
    void mouse_down(QMouseEvent* e) {
        auto button = mouse_button_from_qt(e->button());
        if (!button)
            return;
        HandlingInput input(*this);
        auto now = std::chrono::steady_clock::now();
        auto interval =
            std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
        QPointF p = e->position();
        bool continues = button == last_button_ && now - last_press_ <= interval &&
                         std::abs(p.x() - last_position_.x()) <= distance &&
                         std::abs(p.y() - last_position_.y()) <= distance;
        click_count_ = continues ? click_count_ + 1 : 1;
        // A click on the window's own drawing takes keyboard focus back from a native view.
        if (QWindow* focused = QGuiApplication::focusWindow();
            focused && focused != this && isAncestorOf(focused))
            requestActivate();
        last_button_ = button;
        last_press_ = now;
        last_position_ = p;
        if (owner_.on_input)
            owner_.on_input(MouseDownEvent{*button, to_point(p), modifiers_from_qt(e->modifiers()),
                                           click_count_, false});
    }

    void input_method(QInputMethodEvent* e) {
        auto* handler = owner_.input_handler_.get();
        if (!handler) {
            e->ignore();
            return;
        }
        HandlingInput input(*this);
        QString commit = e->commitString(), preedit = e->preeditString();
        std::optional<Utf16Range> replace;
        if (e->replacementLength() > 0) {
            // Relative to the cursor (the start of any marked text).
            size_t cursor = 0;
            if (auto marked = handler->marked_text_range())
                cursor = marked->start;
            else if (auto sel = handler->selected_text_range())
                cursor = sel->range.start;
            long start = long(cursor) + e->replacementStart();
            if (start < 0)
                start = 0;
            replace = Utf16Range{size_t(start), size_t(start) + size_t(e->replacementLength())};
        }
        if (!commit.isEmpty() || replace)
            handler->replace_text_in_range(replace, utf8(commit));
        if (!preedit.isEmpty()) {
            std::optional<Utf16Range> selection;
            for (const auto& a : e->attributes()) {
                if (a.type == QInputMethodEvent::Cursor) {
                    size_t at = size_t(std::clamp<int>(a.start, 0, int(preedit.size())));
                    selection = Utf16Range{at, at};
                }
            }
            handler->replace_and_mark_text_in_range(std::nullopt, utf8(preedit), selection);
        } else if (commit.isEmpty() && !replace && handler->marked_text_range()) {
            // Composition cancelled: the marked text goes away.
            handler->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
        }
        e->accept();
    }

    void input_method_query(QInputMethodQueryEvent* e) {
        auto* handler = owner_.input_handler_.get();
        auto queries = e->queries();
        if (queries & Qt::ImEnabled)
            e->setValue(Qt::ImEnabled, handler != nullptr);
        if (!handler) {
            e->accept();
            return;
        }
        auto selection = handler->selected_text_range();
        Utf16Range sel = selection ? selection->range : Utf16Range{};
        size_t cursor = selection && selection->reversed ? sel.start : sel.end;
        size_t anchor = selection && selection->reversed ? sel.end : sel.start;
        // Input methods look at a window of text around the cursor, not the whole document.
        Utf16Range around{sel.start > 256 ? sel.start - 256 : 0, sel.end + 256};
        std::optional<std::string> surrounding = handler->text_for_range(around);
        if (queries & Qt::ImCursorRectangle) {
            auto b = handler->bounds_for_range({cursor, cursor});
            e->setValue(
                Qt::ImCursorRectangle,
                b ? QRectF(b->origin.x, b->origin.y, std::max(1.f, b->size.width), b->size.height)
                  : QRectF());
        }
        if (queries & Qt::ImSurroundingText)
            e->setValue(Qt::ImSurroundingText, QString::fromStdString(surrounding.value_or("")));
        if (queries & Qt::ImCursorPosition)
            e->setValue(Qt::ImCursorPosition, int(cursor - around.start));
        if (queries & Qt::ImAnchorPosition)
            e->setValue(Qt::ImAnchorPosition, int(anchor - around.start));
        if (queries & Qt::ImCurrentSelection) {
            Utf16Range r = sel;
            e->setValue(Qt::ImCurrentSelection,
                        QString::fromStdString(handler->text_for_range(r).value_or("")));
        }
        if (queries & Qt::ImHints)
            e->setValue(Qt::ImHints, int(Qt::ImhMultiLine));
        e->accept();
    }

    QtWindow& owner_;
    QtRenderer renderer_;
    QBackingStore backing_store_;
    // When the last frame began, whether a frame is already asked for after a wait, whether
    // one is posted, and how deep input handling is (frames it asks for are not paced).
    std::optional<FrameClock::time_point> last_frame_;
    bool pacing_armed_{false};
    bool frame_posted_{false};
    int handling_input_{0};
    // When input was last handled, and how many frames asked for soon after it still come at
    // once (see request_paced_update).
    static constexpr int kAnswers = 8;
    static constexpr std::chrono::milliseconds kAnswerWindow{100};
    std::optional<FrameClock::time_point> last_input_;
    int answers_left_{0};
    bool has_frame_{false};
    bool frame_in_store_{false};
    // The frame the store holds, to find what the next one changes.
    std::optional<Scene> last_scene_;
    float last_dpr_{0};
    QRegion painted_;
    std::optional<MouseButton> last_button_;
    std::chrono::steady_clock::time_point last_press_{};
    QPointF last_position_;
    int click_count_{0};
    KeyRepeats repeats_;
};

zephrin::Result<std::unique_ptr<QtWindow>> QtWindow::open(const WindowOptions& options,
                                                          const QtTextSystem* text_system) {
    ensure_qt_application();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (options.display_id) {
        auto screens = QGuiApplication::screens();
        if (*options.display_id < uint64_t(screens.size()))
            screen = screens[qsizetype(*options.display_id)];
    }
    if (!screen)
        return zephrin::Error("no display to open a window on");
    std::unique_ptr<QtWindow> window(new QtWindow());
    window->native_ = std::make_unique<Native>(*window, text_system);
    auto& native = *window->native_;
    native.setScreen(screen);
    if (options.background == WindowBackground::Blurred) {
        // An alpha channel is all Qt can ask for; the blur itself is the compositor's.
        QSurfaceFormat format = native.format();
        format.setAlphaBufferSize(8);
        native.setFormat(format);
    }
    QRect geometry = to_rounded_qrect(options.bounds);
    if (options.centered)
        geometry.moveCenter(screen->availableGeometry().center());
    if (options.min_size) {
        native.setMinimumSize(QSizeF(options.min_size->width, options.min_size->height).toSize());
        geometry.setWidth(std::max(geometry.width(), native.minimumWidth()));
        geometry.setHeight(std::max(geometry.height(), native.minimumHeight()));
    }
    native.setGeometry(geometry);
    native.setTitle(QString::fromStdString(options.title));
    QWindow* q = &native;
    QtWindow* owner = window.get();
    QObject::connect(q, &QWindow::activeChanged, q, [owner, q] {
        if (owner->on_active_changed)
            owner->on_active_changed(q->isActive());
    });
    // Another screen may have another scale factor: the next frame must be drawn for it.
    QObject::connect(q, &QWindow::screenChanged, q, [owner, q] {
        if (owner->on_bounds_changed)
            owner->on_bounds_changed();
        q->requestUpdate();
    });
    if (options.show) {
        switch (options.state) {
            case WindowState::Normal:
                native.show();
                break;
            case WindowState::Maximized:
                native.showMaximized();
                break;
            case WindowState::Fullscreen:
                native.showFullScreen();
                break;
        }
        if (options.focus)
            native.requestActivate();
    } else if (options.state != WindowState::Normal) {
        native.setWindowStates(options.state == WindowState::Maximized ? Qt::WindowMaximized
                                                                       : Qt::WindowFullScreen);
    }
    return window;
}

QtWindow::~QtWindow() = default;

Bounds<> QtWindow::bounds() const {
    QRect g = native_->geometry();
    return {{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}};
}

Size<> QtWindow::content_size() const {
    QSize s = native_->size();
    return {float(s.width()), float(s.height())};
}

float QtWindow::scale_factor() const {
    return float(native_->devicePixelRatio());
}
bool QtWindow::is_active() const {
    return native_->isActive();
}
bool QtWindow::is_maximized() const {
    return native_->windowStates() & Qt::WindowMaximized;
}
bool QtWindow::is_fullscreen() const {
    return native_->windowStates() & Qt::WindowFullScreen;
}

std::optional<uint64_t> QtWindow::display_id() const {
    auto screens = QGuiApplication::screens();
    qsizetype index = screens.indexOf(native_->screen());
    if (index < 0)
        return std::nullopt;
    return uint64_t(index);
}

void QtWindow::set_title(std::string_view title) {
    native_->setTitle(QString::fromUtf8(title.data(), qsizetype(title.size())));
}

std::string QtWindow::title() const {
    return native_->title().toStdString();
}

std::optional<Size<>> QtWindow::min_size() const {
    QSize s = native_->minimumSize();
    if (s.isEmpty())
        return std::nullopt;
    return Size<>{float(s.width()), float(s.height())};
}

bool QtWindow::is_translucent() const {
    return native_->requestedFormat().hasAlpha();
}

bool QtWindow::is_visible() const {
    return native_->isVisible();
}

void QtWindow::activate() {
    native_->raise();
    native_->requestActivate();
}

void QtWindow::set_state(WindowState state) {
    switch (state) {
        case WindowState::Normal:
            native_->showNormal();
            break;
        case WindowState::Maximized:
            native_->showMaximized();
            break;
        case WindowState::Fullscreen:
            native_->showFullScreen();
            break;
    }
}

void QtWindow::set_cursor_style(CursorStyle style) {
    if (style == cursor_style_)
        return;
    cursor_style_ = style;
    native_->setCursor(QCursor(to_qt_cursor(style)));
}

void QtWindow::request_frame() {
    native_->request_paced_update(Asked::Content);
}

void QtWindow::request_animation_frame() {
    native_->request_paced_update(Asked::Animation);
}

void QtWindow::present(const Scene& scene) {
    native_->present(scene);
}

void QtWindow::close() {
    native_->close();
}

void QtWindow::set_input_handler(std::unique_ptr<PlatformInputHandler> handler) {
    bool changed = bool(handler) != bool(input_handler_);
    input_handler_ = std::move(handler);
    if (changed && QGuiApplication::focusWindow() == native_.get())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImQueryAll);
}

NativeContentHost* QtWindow::native_content_host() {
    if (!content_host_)
        content_host_ = std::make_unique<QtNativeHost>(native_.get(), *this);
    return content_host_.get();
}

void QtWindow::start_window_move() {
    native_->startSystemMove();
}

const QImage& QtWindow::rendered_image() const {
    return native_->image();
}

QRect QtWindow::last_painted() const {
    return native_->painted().boundingRect();
}

QRegion QtWindow::last_painted_region() const {
    return native_->painted();
}

QWindow* QtWindow::native_handle() const {
    return native_.get();
}

}  // namespace gui
