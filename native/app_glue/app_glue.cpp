/*
 * Draws the application icon and turns logind's D-Bus signals into two plain callbacks, one for
 * waking from sleep and one for the idle state. Both observers begin with logind_bus; when it
 * yields no connection they log one degraded note and connect nothing. The idle path also looks up
 * the session, reads its state with blocking calls, feeds it into IdleFlags and hands the
 * resulting flag to the callback after the signals it handles. The application object must exist
 * before the entry points are called, and each observer is set up at most once per process.
 */
#include "app_glue/app_glue.h"

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVariantMap>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app_glue/idle_flags.h"
#include "base/log.h"

namespace zephrin::native {
namespace {

constexpr const char* kTarget = "zephrin::native::app";
constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Limits each blocking call below, not a whole operation. read_session makes two calls, so it can
// hold the calling thread for about 1000 ms when logind does not answer.
constexpr int kCallTimeoutMs = 500;

// The application icon, drawn for this application: a rounded tile with a "Z" stroke.
constexpr const char* kIconSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 512 512'>"
    "<rect x='16' y='16' width='480' height='480' rx='112' fill='#17181c'/>"
    "<path d='M150 150h212L150 362h212' fill='none' stroke='#f2f2f4' stroke-width='44' "
    "stroke-linecap='round' stroke-linejoin='round'/></svg>";

// Both observers can end up here; the once flag keeps the log to a single line per process.
void note_degraded() {
    static std::once_flag once;
    std::call_once(once, [] {
        log::warn(
            kTarget,
            "logind is not reachable over the system D-Bus; treating the machine as awake, active "
            "and unlocked");
    });
}

// The system bus with logind on it, or nothing (no event loop, no bus, no logind).
std::optional<QDBusConnection> logind_bus() {
    if (!QCoreApplication::instance())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    // The reply is itself a D-Bus call that can fail, so validity is tested before the value is
    // used.
    auto registered = bus.interface()->isServiceRegistered(QString::fromLatin1(kService));
    if (!registered.isValid() || !registered.value())
        return std::nullopt;
    return bus;
}

// A non-empty XDG_SESSION_ID such as "3" becomes GetSession("3"); when it is unset or empty,
// logind is asked which session this process belongs to. An error reply or a timeout gives
// nothing.
std::optional<QString> session_path(QDBusConnection& bus) {
    QDBusMessage call;
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
        call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, "GetSession");
        call << QString::fromUtf8(id);
    } else {
        call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, "GetSessionByPID");
        // logind declares this argument as an unsigned 32-bit integer, and Qt derives the D-Bus
        // type from the C++ type, so the cast is part of the call's signature.
        call << static_cast<uint>(::getpid());
    }
    QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
}

std::optional<bool> session_property(QDBusConnection& bus, const QString& path, const char* name) {
    auto call = QDBusMessage::createMethodCall(kService, path, kProperties, "Get");
    call << QString::fromLatin1(kSession) << QString::fromLatin1(name);
    QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps its result in a D-Bus variant, so there are two layers to take off
    // before the bool appears.
    QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    if (!value.canConvert<bool>())
        return std::nullopt;
    return value.toBool();
}

// A session whose state cannot be read counts as locked and not active.
SessionState read_session(QDBusConnection& bus, const QString& path) {
    auto active = session_property(bus, path, "Active");
    auto locked = session_property(bus, path, "LockedHint");
    // One missing answer discards the other: if Active reads true but LockedHint times out, the
    // default state is returned, not a half-known one.
    if (!active || !locked)
        return SessionState{};
    return SessionState{*active, *locked};
}

}  // namespace

// Relays logind's sleep signal to the wake callback.
class WakeObserver : public QObject {
    Q_OBJECT
public:
    explicit WakeObserver(void (*callback)()) : callback_(callback) {}

public Q_SLOTS:
    void prepare_for_sleep(bool starting) {
        // logind sends PrepareForSleep twice, with true before the sleep and false after it; only
        // the second is a wake.
        if (!starting)
            callback_();
    }

private:
    void (*callback_)();
};

// Keeps the idle flags current from logind's signals and reports every change.
class IdleObserver : public QObject {
    Q_OBJECT
public:
    // The connection is kept by value. A copy refers to the same underlying bus connection, so it
    // stays usable after the caller's local one is gone.
    IdleObserver(QDBusConnection bus, QString session, void (*callback)(bool))
        : bus_(std::move(bus)), session_(std::move(session)), callback_(callback) {}

    // Nothing here compares with the previous value, so the callback must accept the same value
    // twice in a row.
    void report() { callback_(flags_.value()); }
    void refresh() { flags_.refresh(read_session(bus_, session_)); }

public Q_SLOTS:
    void prepare_for_sleep(bool starting) {
        if (starting) {
            flags_.will_sleep();
        } else {
            // The session is read afresh after the sleep, so the flags do not depend on signals
            // from before it.
            flags_.did_wake(read_session(bus_, session_));
        }
        report();
    }
    void lock() {
        flags_.set_locked(true);
        report();
    }
    void unlock() {
        flags_.set_locked(false);
        report();
    }
    void properties_changed(const QString& interface, const QVariantMap& changed,
                            const QStringList& invalidated) {
        // PropertiesChanged names the interface it speaks for, and the same object path can carry
        // others.
        if (interface != QLatin1String(kSession))
            return;
        bool touched = false;
        if (changed.contains("Active") || invalidated.contains("Active")) {
            // A property listed only as invalidated comes without its value, so it has to be asked
            // for. If it then proves active, the state is read a second time: four calls, up to
            // about 2 seconds at the timeout.
            bool active = changed.contains("Active") ? changed.value("Active").toBool()
                                                     : read_session(bus_, session_).active;
            if (active) {
                flags_.became_active(read_session(bus_, session_));
            } else {
                flags_.resign_active();
            }
            touched = true;
        }
        // Applied after the Active branch, so a LockedHint carried by the signal has the last word
        // over the one just read.
        if (changed.contains("LockedHint")) {
            flags_.set_locked(changed.value("LockedHint").toBool());
            touched = true;
        }
        // One signal gives at most one report: Active and LockedHint changing together reach the
        // callback as a single, final value.
        if (touched)
            report();
    }

private:
    QDBusConnection bus_;
    QString session_;
    void (*callback_)(bool);
    IdleFlags flags_;
};

}  // namespace zephrin::native

using zephrin::native::IdleObserver;
using zephrin::native::WakeObserver;

namespace {
// At four bytes a pixel, 256 by 256 takes 262,144 bytes; doubling the side would make it four
// times that.
constexpr int kIconSize = 256;

// The icon drawn at the size task switchers show, without the image-format plugins: the X icon
// property holds every pixel, and a larger icon costs the launch megabytes of writes.
QImage draw_app_icon() {
    QSvgRenderer renderer(QByteArray(zephrin::native::kIconSvg));
    if (!renderer.isValid())
        return {};
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. The tile covers only 8 to 248 of the 256, so the margin
    // and rounded corners would otherwise show them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Ended by hand because the image is returned before the painter's destructor would run.
    painter.end();
    return image;
}

// The application's icon, drawn whenever a window asks for it rather than kept: a window copies
// its pixels into its own icon property once, so a kept copy would sit unused for the whole run.
class AppIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        QSvgRenderer renderer(QByteArray(zephrin::native::kIconSvg));
        renderer.render(painter, rect);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        QImage image = draw_app_icon();
        if (image.isNull())
            return {};
        // The aspect ratio is kept, so a 64 by 32 request yields a 32 by 32 pixmap.
        if (size != image.size())
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(kIconSize, kIconSize)};
    }
    // The engine has no state, so a new one is a complete copy.
    QIconEngine* clone() const override { return new AppIconEngine; }
};
}  // namespace

extern "C" void zephrin_set_app_icon(void) {
    // The cast gives null both without an application and with one that has no GUI.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (!QSvgRenderer(QByteArray(zephrin::native::kIconSvg)).isValid())
        return;
    // QIcon takes ownership of the engine.
    QGuiApplication::setWindowIcon(QIcon(new AppIconEngine));
}

extern "C" void zephrin_observe_system_wake(void (*callback)(void)) {
    static bool observed = false;
    if (observed)
        return;
    // Set before the bus is tried, so a failed first attempt is final and later callbacks are
    // ignored.
    observed = true;
    auto bus = zephrin::native::logind_bus();
    if (!bus) {
        zephrin::native::note_degraded();
        return;
    }
    auto* observer = new WakeObserver(callback);  // lives for the rest of the process
    bus->connect(zephrin::native::kService, zephrin::native::kManagerPath,
                 zephrin::native::kManager, "PrepareForSleep", observer,
                 SLOT(prepare_for_sleep(bool)));
}

extern "C" void zephrin_observe_idle_clock(void (*callback)(bool)) {
    static bool observed = false;
    if (observed)
        return;
    observed = true;
    auto bus = zephrin::native::logind_bus();
    std::optional<QString> session;
    if (bus)
        session = zephrin::native::session_path(*bus);
    if (!bus || !session) {
        zephrin::native::note_degraded();
        // Runs before this function returns and is the only report in this case, since no signal
        // is connected.
        callback(true);
        return;
    }
    namespace n = zephrin::native;
    auto* observer =
        new IdleObserver(*bus, *session, callback);  // lives for the rest of the process
    // SLOT texts are matched against the class at run time, so a renamed slot or changed parameter
    // still compiles but no longer connects.
    bus->connect(n::kService, n::kManagerPath, n::kManager, "PrepareForSleep", observer,
                 SLOT(prepare_for_sleep(bool)));
    bus->connect(n::kService, *session, n::kSession, "Lock", observer, SLOT(lock()));
    bus->connect(n::kService, *session, n::kSession, "Unlock", observer, SLOT(unlock()));
    bus->connect(n::kService, *session, n::kProperties, "PropertiesChanged", observer,
                 SLOT(properties_changed(QString, QVariantMap, QStringList)));
    // Read after the signals are connected, so a change during setup is not lost between the two.
    // The first report reaches the callback before this function returns.
    observer->refresh();
    observer->report();
}

#include "app_glue.moc"
