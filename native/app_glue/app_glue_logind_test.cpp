// The app glue against a stand-in login manager served on a private bus: the idle-clock value and
// the wake signal follow logind's sleep, lock and session-activity changes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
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
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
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

// Ends a child process when the test leaves its scope, however it leaves.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() {
        if (exited())
            return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    // Whether the child has ended by itself (it is then reaped).
    bool exited() {
        int status;
        if (!gone_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
            gone_ = true;
        return gone_;
    }

private:
    pid_t pid_;
    bool gone_ = false;
};

// Reads from `fd` until a line ends there, for as long as a real peer is given; false when the
// writer closed its end or the time ran out first.
bool read_line(int fd) {
    const auto give_up = std::chrono::steady_clock::now() + zephrin::testing::kRealThreadDeadline;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (std::memchr(buffer, '\n', static_cast<size_t>(n)))
            return true;
    }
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
    // The stand-in may be slow to answer on a loaded machine; what matters is that it answers.
    auto timeout = static_cast<int>(zephrin::testing::kRealThreadDeadline.count());
    QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, timeout);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << "the stand-in did not answer " << method << ": " << reply.errorMessage().toStdString();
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
    char print_address[] = "--print-address=1";
    char* daemon_argv[] = {daemon, session_flag, nofork, listen.data(), print_address, nullptr};
    // The daemon prints its address once it accepts connections; its socket file appears earlier,
    // and a bus connection refused then stays broken for the rest of the process.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addclose(&actions, ready[1]);
    pid_t bus_pid = 0;
    int spawned = ::posix_spawnp(&bus_pid, daemon, &actions, nullptr, daemon_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    ASSERT_EQ(spawned, 0);
    // Stopped on every way out: a failed assertion that left them running would keep the test's
    // output open and turn the failure into a hang.
    ChildGuard bus_guard(bus_pid);
    ASSERT_TRUE(read_line(ready[0])) << "dbus-daemon never reported that it listens";
    ::close(ready[0]);
    zephrin::testing::ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", address);
    zephrin::testing::ScopedEnv session_id("XDG_SESSION_ID", "1");

    // The stand-in runs in its own process so that the glue's blocking reads get answers.
    pid_t fake = ::fork();
    ASSERT_GE(fake, 0);
    if (fake == 0)
        serve_fake_logind();
    ChildGuard fake_guard(fake);

    int argc = 1;
    char name[] = "glue-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_TRUE(QDBusConnection::systemBus().isConnected()) << "the test cannot reach the bus";
    bool served = false;
    eventually([&] {
        auto* iface = QDBusConnection::systemBus().interface();
        served = iface && iface->isServiceRegistered("org.freedesktop.login1").value();
        return served || fake_guard.exited();
    });
    ASSERT_TRUE(served) << "the stand-in login manager never took its name on the bus";

    zephrin_observe_idle_clock(record);
    ASSERT_EQ(g_values, std::vector<bool>{true});  // active and unlocked, read at once
    zephrin_observe_system_wake(woke);

    auto seen = [] {
        std::string text = "values so far:";
        for (bool value : g_values)
            text += value ? " true" : " false";
        return text;
    };
    auto next_value = [&](size_t count) {
        return eventually([&] { return g_values.size() >= count; });
    };

    control("Lock");
    ASSERT_TRUE(next_value(2)) << "no value after Lock; " << seen();
    EXPECT_FALSE(g_values.back());
    control("Unlock");
    ASSERT_TRUE(next_value(3)) << "no value after Unlock; " << seen();
    EXPECT_TRUE(g_values.back());

    // Asleep, nothing makes the value true; the wake re-reads the session.
    control("Sleep", {true});
    ASSERT_TRUE(next_value(4)) << "no value after going to sleep; " << seen();
    EXPECT_FALSE(g_values.back());
    control("Unlock");
    ASSERT_TRUE(next_value(5)) << "no value after Unlock while asleep; " << seen();
    EXPECT_FALSE(g_values.back());
    control("SetState", {true, true, false});  // locked quietly while asleep
    control("Sleep", {false});
    ASSERT_TRUE(next_value(6)) << "no value after the wake; " << seen();
    EXPECT_FALSE(g_values.back());  // the re-read found the screen locked
    EXPECT_TRUE(eventually([] { return g_wakes == 1; }))
        << "the wake callback ran " << g_wakes << " times, not once";

    control("SetState", {true, false, true});
    ASSERT_TRUE(next_value(7)) << "no value after the unlock was announced; " << seen();
    EXPECT_TRUE(g_values.back());
    // Another session takes the console.
    control("SetState", {false, false, true});
    ASSERT_TRUE(next_value(8)) << "no value after the session resigned; " << seen();
    EXPECT_FALSE(g_values.back());
}

}  // namespace

#include "app_glue_logind_test.moc"
