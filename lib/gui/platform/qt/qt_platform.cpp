#include "gui/platform/qt/qt_platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_dispatcher.h"
#include "gui/platform/qt/qt_text_system.h"
#include "gui/platform/qt/qt_window.h"

namespace gui {
namespace {

// Metadata travels beside the text with a hash of the text it belongs to, so metadata left over
// from our copy is never attached to text another program put there since.
constexpr const char* kMetadataMime = "application/x-zephrin-metadata";
constexpr const char* kMetadataTextHashMime = "application/x-zephrin-metadata-text-hash";

QByteArray text_hash(const std::string& text) {
    return QByteArray::number(qulonglong(ClipboardImage{ImageFormat::Png, text}.id()));
}

Display to_display(QScreen* screen, qsizetype index) {
    QRect g = screen->geometry();
    return Display{uint64_t(index),
                   {{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}},
                   float(screen->devicePixelRatio()),
                   screen == QGuiApplication::primaryScreen()};
}

}  // namespace

zephrin::Result<void> check_url_for_opening(std::string_view url) {
    if (url.empty())
        return zephrin::Error("cannot open an empty URL");
    if (url.front() == '-')
        return zephrin::Error("cannot open \"" + std::string(url) + "\": not a URL or path");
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

QtPlatform::~QtPlatform() = default;

void QtPlatform::run(std::function<void()> on_launched) {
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
    qsizetype index = screens.indexOf(QGuiApplication::primaryScreen());
    if (index < 0)
        return std::nullopt;
    return to_display(screens[index], index);
}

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

std::shared_ptr<PlatformTextSystem> QtPlatform::text_system() {
    return text_system_;
}

void QtPlatform::write_to_clipboard(const ClipboardItem& item) {
    auto* data = new QMimeData();
    bool has_text = false;
    for (const auto& entry : item.entries) {
        if (auto* s = std::get_if<ClipboardString>(&entry)) {
            if (has_text)
                continue;  // one text per item, as every clipboard holds it
            has_text = true;
            data->setText(QString::fromStdString(s->text));
            if (s->metadata) {
                data->setData(kMetadataMime, QByteArray::fromStdString(*s->metadata));
                data->setData(kMetadataTextHashMime, text_hash(s->text));
            }
        } else {
            const auto& image = std::get<ClipboardImage>(entry);
            data->setData(mime_type(image.format), QByteArray::fromStdString(image.bytes));
        }
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<ClipboardItem> QtPlatform::read_from_clipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return std::nullopt;
    ClipboardItem item;
    if (data->hasText()) {
        ClipboardString s{data->text().toStdString(), std::nullopt};
        if (data->hasFormat(kMetadataMime) &&
            data->data(kMetadataTextHashMime) == text_hash(s.text))
            s.metadata = data->data(kMetadataMime).toStdString();
        item.entries.push_back(std::move(s));
    }
    for (auto format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Gif, ImageFormat::Webp,
                        ImageFormat::Tiff, ImageFormat::Bmp}) {
        if (data->hasFormat(mime_type(format)))
            item.entries.push_back(
                ClipboardImage{format, data->data(mime_type(format)).toStdString()});
    }
    if (item.entries.empty())
        return std::nullopt;
    return item;
}

zephrin::Result<void> QtPlatform::open_url(std::string_view url) {
    if (auto ok = check_url_for_opening(url); !ok.ok())
        return ok;
    // Started detached and without a shell: the URL is one argument, never a command line.
    if (!QProcess::startDetached("xdg-open",
                                 {QString::fromUtf8(url.data(), qsizetype(url.size()))}))
        return zephrin::Error("cannot start xdg-open");
    return {};
}

}  // namespace gui
