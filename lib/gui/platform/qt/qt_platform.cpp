/*
 * Connects the platform interface to Qt: its application object, event loop, screens, clipboard
 * and socket notifiers, plus the xdg-open program for URLs. Constructing a QtPlatform first makes
 * sure the application object exists, and the rest relies on that object. run() then blocks in
 * Qt's loop, which delivers the launch callback and the readable watches, until quit() ends it. A
 * window or URL that cannot be opened comes back as an error, while a missing primary screen or
 * clipboard content comes back as an empty optional.
 */
#include "gui/platform/qt/qt_platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_dispatcher.h"
#include "gui/platform/qt/qt_text_system.h"
#include "gui/platform/qt/qt_window.h"

namespace gui {
namespace {

// The index doubles as the display's id. Both callers take it from QGuiApplication::screens(), so
// displays() and primary_display() agree on it, but it is a position: when a screen is removed,
// those after it move down by one.
Display to_display(QScreen* screen, qsizetype index) {
    QRect g = screen->geometry();
    return Display{uint64_t(index),
                   {{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}},
                   float(screen->devicePixelRatio()),
                   screen == QGuiApplication::primaryScreen()};
}

// The notifier belongs to the application object, so a watch that outlives the loop finds it
// gone instead of touching a dead event dispatcher; the callback belongs to the notifier, so a
// watch dropped from inside the callback does not destroy the callback while it runs.
class QtReadableWatch final : public ReadableWatch {
public:
    // The notifier does not take over the descriptor; closing it stays with the caller.
    QtReadableWatch(int fd, std::function<void()> on_readable)
        : notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance())) {
        QObject::connect(notifier_.data(), &QSocketNotifier::activated, notifier_.data(),
                         [on_readable = std::move(on_readable)] { on_readable(); });
    }
    ~QtReadableWatch() override {
        if (!notifier_)
            return;
        // deleteLater() acts only once control is back in the event loop, so the notifier is
        // disabled first: a descriptor that is still readable must not call back in between.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }

private:
    QPointer<QSocketNotifier> notifier_;
};

}  // namespace

zephrin::Result<void> check_url_for_opening(std::string_view url) {
    if (url.empty())
        return zephrin::Error("cannot open an empty URL");
    if (url.front() == '-')
        return zephrin::Error("cannot open \"" + std::string(url) + "\": not a URL or path");
    // The bytes are read as unsigned so that UTF-8 passes: 0xC3, the first byte of "é", would be
    // negative as a signed char and count as below 0x20. An embedded NUL is refused here too.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return zephrin::Error("cannot open a URL with control characters");
    return {};
}

QtPlatform::QtPlatform() {
    ensure_qt_application();
    dispatcher_ = std::make_unique<QtDispatcher>();
    text_system_ = std::make_shared<QtTextSystem>();
}

// Defaulted here and not in the header, where QtDispatcher is only declared and unique_ptr could
// not delete it.
QtPlatform::~QtPlatform() = default;

void QtPlatform::run(std::function<void()> on_launched) {
    // The zero timer fires only once exec() is processing events, so the callback runs inside the
    // loop and may be empty.
    if (on_launched)
        QTimer::singleShot(0, qApp, std::move(on_launched));
    // The application decides when to quit (last window closed is its own rule).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::exec();
}

void QtPlatform::quit() {
    QCoreApplication::quit();
}

zephrin::Result<std::unique_ptr<PlatformWindow>> QtPlatform::open_window(
    const WindowOptions& options) {
    auto window = QtWindow::open(options, text_system_.get());
    if (!window.ok())
        return std::move(window).error();
    return std::unique_ptr<PlatformWindow>(std::move(*window));
}

std::vector<Display> QtPlatform::displays() const {
    std::vector<Display> out;
    auto screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i)
        out.push_back(to_display(screens[i], i));
    return out;
}

std::optional<Display> QtPlatform::primary_display() const {
    auto screens = QGuiApplication::screens();
    // Without any screen primaryScreen() is null, indexOf() gives -1 and the result is empty.
    qsizetype index = screens.indexOf(QGuiApplication::primaryScreen());
    if (index < 0)
        return std::nullopt;
    return to_display(screens[index], index);
}

// Raises each visible top-level window but asks focus for one: Qt's current focus window, else the
// first visible one. With A hidden, B and C visible and none focused, B and C are raised and B is
// activated.
void QtPlatform::activate() {
    QWindow* focus = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (!w->isVisible())
            continue;
        w->raise();
        if (!focus)
            focus = w;
    }
    if (QGuiApplication::focusWindow())
        focus = QGuiApplication::focusWindow();
    if (focus)
        focus->requestActivate();
}

Dispatcher& QtPlatform::dispatcher() {
    return *dispatcher_;
}

std::unique_ptr<ReadableWatch> QtPlatform::watch_readable(int fd,
                                                          std::function<void()> on_readable) {
    return std::make_unique<QtReadableWatch>(fd, std::move(on_readable));
}

std::shared_ptr<PlatformTextSystem> QtPlatform::text_system() {
    return text_system_;
}

void QtPlatform::write_to_clipboard(const ClipboardItem& item) {
    ClipboardOffer offer = clipboard_offer(item);
    auto* data = new QMimeData();
    if (offer.text)
        data->setText(QString::fromStdString(*offer.text));
    for (const auto& f : offer.formats)
        data->setData(QString::fromStdString(f.mime), QByteArray::fromStdString(f.bytes));
    // The clipboard takes ownership of the data, so it is not deleted here, and the previous
    // contents are replaced as a whole.
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<ClipboardItem> QtPlatform::read_from_clipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return std::nullopt;
    // Only the types the reader looks at are copied out of the clipboard.
    ClipboardOffer offer;
    if (data->hasText())
        offer.text = data->text().toStdString();
    std::vector<const char*> wanted{kClipboardMetadataMime, kClipboardMetadataTextHashMime};
    for (ImageFormat format : kClipboardImageFormats)
        wanted.push_back(mime_type(format));
    // Formats the clipboard lacks are skipped, so the offer holds metadata first, then images in
    // the order of kClipboardImageFormats.
    for (const char* mime : wanted)
        if (data->hasFormat(mime))
            offer.formats.push_back({mime, data->data(mime).toStdString()});
    return read_clipboard_offer(offer);
}

zephrin::Result<void> QtPlatform::open_url(std::string_view url) {
    if (auto ok = check_url_for_opening(url); !ok.ok())
        return ok;
    // Started detached and without a shell: the URL is one argument, never a command line.
    if (!QProcess::startDetached("xdg-open",
                                 {QString::fromUtf8(url.data(), qsizetype(url.size()))}))
        return zephrin::Error("cannot start xdg-open");
    // Success means that xdg-open started; nothing waits for its exit status.
    return {};
}

}  // namespace gui
