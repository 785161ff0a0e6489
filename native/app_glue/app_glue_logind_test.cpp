// The app glue against a stand-in login manager served on a private bus: the idle-clock value and
// the wake signal follow logind's sleep, lock and session-activity changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "app_glue/app_glue.h"
#include "base/testing/env.h"
#include "base/testing/fresh_process.h"
#include "base/testing/wait.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

// The stand-in login manager, its session and a control interface the test drives it through.
class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public Q_SLOTS:
    QDBusObjectPath GetSession(const QString&) { return QDBusObjectPath(kSessionPath); }
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSessionPath); }
Q_SIGNALS:
    void PrepareForSleep(bool start);
};

class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
    Q_PROPERTY(bool LockedHint READ locked_hint)
public:
    bool active() const { return active_; }
    bool locked_hint() const { return locked_; }
    bool active_ = true;
    bool locked_ = false;
Q_SIGNALS:
    void Lock();
    void Unlock();
};

class FakeControl : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zephrin.test.Control")
public:
    FakeControl(QDBusConnection bus, FakeManager* manager, FakeSession* session)
        : bus_(std::move(bus)), manager_(manager), session_(session) {}
public Q_SLOTS:
    void Sleep(bool start) { Q_EMIT manager_->PrepareForSleep(start); }
    void Lock() { Q_EMIT session_->Lock(); }
    void Unlock() { Q_EMIT session_->Unlock(); }
    // Changes the session's state; announced only when `announce` is set.
    void SetState(bool active, bool locked, bool announce) {
        QVariantMap changed;
        if (active != session_->active_)
            changed["Active"] = active;
        if (locked != session_->locked_)
            changed["LockedHint"] = locked;
        session_->active_ = active;
        session_->locked_ = locked;
        if (!announce)
            return;
        auto signal = QDBusMessage::createSignal(kSessionPath, "org.freedesktop.DBus.Properties",
                                                 "PropertiesChanged");
        signal << QString("org.freedesktop.login1.Session") << changed << QStringList();
        bus_.send(signal);
    }

private:
    QDBusConnection bus_;
    FakeManager* manager_;
    FakeSession* session_;
};

[[noreturn]] void serve_fake_logind() {
    int argc = 1;
    char name[] = "fake-logind";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    FakeManager manager;
    FakeSession session;
    FakeControl control(bus, &manager, &session);
    auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
               QDBusConnection::ExportAllProperties;
    bool ok = bus.registerObject("/org/freedesktop/login1", &manager, all) &&
              bus.registerObject(kSessionPath, &session, all) &&
              bus.registerObject("/control", &control, all) &&
              bus.registerService("org.freedesktop.login1");
    if (!ok)
        ::_exit(3);
    app.exec();
    ::_exit(0);
}

// The bus daemon and the stand-in are processes of their own: runs the event loop until
// `condition` holds.
bool eventually(const std::function<bool()>& condition) {
    return zephrin::testing::wait_until(
        condition, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

std::vector<bool> g_values;
void record(bool value) {
    g_values.push_back(value);
}
int g_wakes = 0;
void woke() {
    ++g_wakes;
}

void control(const char* method, QVariantList args = {}) {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/control",
                                               "org.zephrin.test.Control", method);
    call.setArguments(args);
    QDBusConnection::systemBus().call(call, QDBus::Block, 2000);
}

// The glue observes from the process's first registration on, so the test needs a process of its
// own.
TEST(AppGlueLogind, IdleClockAndWakeFollowTheLoginManager) {
    if (!zephrin::testing::in_fresh_process())
        return;
    zephrin::testing::TempDir tmp("logind");
    auto socket = tmp / "bus";
    std::string address = "unix:path=" + socket.string();
    std::string listen = "--address=" + address;
    char daemon[] = "dbus-daemon";
    char session_flag[] = "--session";
    char nofork[] = "--nofork";
    char* daemon_argv[] = {daemon, session_flag, nofork, listen.data(), nullptr};
    pid_t bus_pid = 0;
    ASSERT_EQ(::posix_spawnp(&bus_pid, daemon, nullptr, nullptr, daemon_argv, environ), 0);
    zephrin::testing::ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", address);
    zephrin::testing::ScopedEnv session_id("XDG_SESSION_ID", "1");
    auto stop = [&](pid_t pid) {
        ::kill(pid, SIGTERM);
        int status;
        ::waitpid(pid, &status, 0);
    };
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); }))
        << "dbus-daemon did not start";

    // The stand-in runs in its own process so that the glue's blocking reads get answers.
    pid_t fake = ::fork();
    ASSERT_GE(fake, 0);
    if (fake == 0)
        serve_fake_logind();

    int argc = 1;
    char name[] = "glue-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bool served = eventually([] {
        auto* iface = QDBusConnection::systemBus().interface();
        return iface && iface->isServiceRegistered("org.freedesktop.login1").value();
    });
    ASSERT_TRUE(served);

    zephrin_observe_idle_clock(record);
    ASSERT_EQ(g_values, std::vector<bool>{true});  // active and unlocked, read at once
    zephrin_observe_system_wake(woke);

    auto next_value = [&](size_t count) {
        return eventually([&] { return g_values.size() >= count; });
    };

    control("Lock");
    ASSERT_TRUE(next_value(2));
    EXPECT_FALSE(g_values.back());
    control("Unlock");
    ASSERT_TRUE(next_value(3));
    EXPECT_TRUE(g_values.back());

    // Asleep, nothing makes the value true; the wake re-reads the session.
    control("Sleep", {true});
    ASSERT_TRUE(next_value(4));
    EXPECT_FALSE(g_values.back());
    control("Unlock");
    ASSERT_TRUE(next_value(5));
    EXPECT_FALSE(g_values.back());
    control("SetState", {true, true, false});  // locked quietly while asleep
    control("Sleep", {false});
    ASSERT_TRUE(next_value(6));
    EXPECT_FALSE(g_values.back());  // the re-read found the screen locked
    EXPECT_TRUE(eventually([] { return g_wakes == 1; }));

    control("SetState", {true, false, true});
    ASSERT_TRUE(next_value(7));
    EXPECT_TRUE(g_values.back());
    // Another session takes the console.
    control("SetState", {false, false, true});
    ASSERT_TRUE(next_value(8));
    EXPECT_FALSE(g_values.back());

    stop(fake);
    stop(bus_pid);
}

}  // namespace

#include "app_glue_logind_test.moc"
