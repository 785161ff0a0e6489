// Starts real `zephrin` processes with a private state folder and checks what a user would see:
// single instance, orderly quit, crash and its report, and the start-up messages.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/database_file.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zephrin::testing::read_file;
using zephrin::testing::TempDir;

// Waits for the application's processes, which run on their own.
bool eventually(const std::function<bool()>& condition) {
    return zephrin::testing::wait_until(condition);
}

// A file of /proc, or nothing once its process has gone: a process that ends while it is read
// fails the read itself, which the standard streams report by throwing.
std::string read_proc(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// A process that is gone or only a zombie has ended.
bool ended(pid_t pid) {
    const std::string line = read_proc("/proc/" + std::to_string(pid) + "/stat");
    if (line.empty())
        return true;
    auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The living (not zombie) watchdog process of `app`, found by its command line.
std::optional<pid_t> watchdog_of(pid_t app) {
    std::string wanted = std::string("--diagnostics-watch") + '\0' + std::to_string(app) + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = read_proc(entry.path() / "cmdline");
        pid_t pid = static_cast<pid_t>(std::stoi(name));
        if (cmdline.find(wanted) != std::string::npos && !ended(pid))
            return pid;
    }
    return std::nullopt;
}

// One private world per test: state folder, HOME, and a desktop opener that records its calls.
class Harness : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp_ / "bin");
        set_opener_status(0);
        // The app reads the harness accounts at launch through Node.js and npm; a Node.js that
        // fails at once keeps every run off the network and its children short-lived.
        set_node_script("exit 1\n");
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            if (!ended(pid))
                ::kill(pid, SIGKILL);
            int status;
            ::waitpid(pid, &status, 0);
        }
    }

    void set_opener_status(int status) {
        auto script = tmp_ / "bin" / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \""
                              << (tmp_ / "opened").string() << "\"\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // What `node` (found before the system's, and run by npm too) does in the app's children.
    void set_node_script(const std::string& body) {
        auto script = tmp_ / "bin" / "node";
        std::ofstream(script) << "#!/bin/sh\n" << body;
        fs::permissions(script, fs::perms::owner_all);
    }

    fs::path state() const { return tmp_ / "state"; }

    pid_t start(std::vector<std::string> args, const std::string& tag,
                std::map<std::string, std::string> extra_env = {}) {
        std::map<std::string, std::string> env = {
            {"ZEPHRIN_STATE_DIR", state().string()},
            {"HOME", (tmp_ / "home").string()},
            {"PATH", (tmp_ / "bin").string() + ":/usr/bin:/bin"},
            {"ZEPHRIN_LOG", "info"},
            {"ZEPHRIN_LOG_STYLE", "never"},
        };
        // The window opens on Qt's offscreen platform unless the caller's environment says else.
        const char* qpa = std::getenv("QT_QPA_PLATFORM");
        env["QT_QPA_PLATFORM"] = qpa ? qpa : "offscreen";
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            env["XDG_RUNTIME_DIR"] = runtime;
        for (auto& [k, v] : extra_env)
            env[k] = v;
        std::vector<std::string> env_strings;
        for (auto& [k, v] : env)
            env_strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        args.insert(args.begin(), zephrin::testing::build_path("ZEPHRIN_EXE"));
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        auto out = (tmp_ / (tag + ".out")).string();
        auto err = (tmp_ / (tag + ".err")).string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, zephrin::testing::build_path("ZEPHRIN_EXE"), &actions, nullptr,
                               argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        started_.push_back(pid);
        return pid;
    }

    // The exit status, or -1 when the process did not end in time.
    int wait_exit(pid_t pid) {
        int status = 0;
        bool done = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!done)
            return -1;
        std::erase(started_, pid);
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
    }

    std::string out(const std::string& tag) const { return read_file(tmp_ / (tag + ".out")); }
    std::string err(const std::string& tag) const { return read_file(tmp_ / (tag + ".err")); }

    std::optional<fs::path> session_folder_of(pid_t pid) const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(state() / "crash", ec)) {
            auto name = e.path().filename().string();
            if (name.size() > 8 && name.ends_with("-" + std::to_string(pid)))
                return e.path();
        }
        return std::nullopt;
    }

    // Starts an owner and waits until it is fully up: socket bound, log open, watchdog running.
    struct Running {
        pid_t pid;
        fs::path folder;
        pid_t watchdog;
    };
    Running start_owner(const std::string& tag) {
        pid_t pid = start({}, tag);
        std::optional<fs::path> folder;
        std::optional<pid_t> watchdog;
        bool up = eventually([&] {
            folder = session_folder_of(pid);
            // The app's other children (account reads) are not the watchdog.
            watchdog = watchdog_of(pid);
            return fs::exists(state() / "instance.sock") && folder &&
                   fs::exists(*folder / "app.log") && watchdog;
        });
        EXPECT_TRUE(up) << err(tag);
        return Running{pid, folder.value_or(fs::path{}), watchdog.value_or(-1)};
    }

    std::vector<fs::path> reports(const fs::path& folder, const std::string& kind) const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            if (e.path().filename().string().starts_with(kind + "-"))
                found.push_back(e.path());
        }
        return found;
    }

    // In memory: the quit gives its cleanups two seconds from its start, after the stores'
    // writes, and a busy disk's flushes alone can take longer, which the app rightly reports.
    TempDir tmp_{"harness", zephrin::testing::memory_backed_folder()};
    std::vector<pid_t> started_;
};

// `--version` names the version the rest of the application shows (the settings page, the crash
// reports below, the updater's "Version …"), without starting anything.
TEST_F(Harness, VersionPrintsTheApplicationsOneVersion) {
    pid_t pid = start({"--version"}, "version");
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(out("version"), "Zephrin 1.0.69\n");
    EXPECT_FALSE(fs::exists(state())) << "nothing was started";
}

TEST_F(Harness, SecondLaunchActivatesTheFirstAndExitsQuietly) {
    auto first = start_owner("first");
    pid_t second = start({}, "second");
    EXPECT_EQ(wait_exit(second), 0);
    EXPECT_EQ(out("second"), "");
    EXPECT_EQ(err("second"), "");
    EXPECT_TRUE(eventually([&] {
        return read_file(first.folder / "app.log").find("activation request") != std::string::npos;
    }));
    // The second launch left no diagnostics of its own.
    EXPECT_FALSE(session_folder_of(second));
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(wait_exit(first.pid), 0);
}

TEST_F(Harness, SigtermQuitsInOrderWithoutACrashReport) {
    auto app = start_owner("app");
    ::kill(app.pid, SIGTERM);
    ::kill(app.pid, SIGTERM);  // a second signal starts no second quit
    EXPECT_EQ(wait_exit(app.pid), 0);
    EXPECT_TRUE(eventually([&] { return ended(app.watchdog); }));
    EXPECT_TRUE(reports(app.folder, "crash").empty());
    EXPECT_FALSE(fs::exists(tmp_ / "opened"));
}

// The session saved at launch is submitted moments before the signal: the quit stores it before
// the process ends, and the exit is orderly.
TEST_F(Harness, SigtermRightAfterLaunchStoresTheSessionAndExitsZero) {
    auto app = start_owner("app");
    ASSERT_TRUE(eventually([&] {
        return read_file(app.folder / "app.log").find("launch finished") != std::string::npos;
    })) << err("app");
    ::kill(app.pid, SIGTERM);
    ::kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_exit(app.pid), 0) << err("app");
    auto db = zephrin::open_database_file(state() / "workspaces.sqlite3");
    ASSERT_TRUE(db.ok());
    auto st = db->prepare("SELECT state FROM session WHERE id = 1");
    ASSERT_TRUE(st.ok());
    auto row = st->step();
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_NE(st->column_text(0).find("\"workspaces\""), std::string::npos);
    EXPECT_EQ(read_file(app.folder / "app.log").find("quitting"),
              read_file(app.folder / "app.log").rfind("quitting"));
}

// Account reads that hang in their children (an adapter install without network) neither hold
// the quit nor outlive the app.
TEST_F(Harness, SigtermEndsHangingAccountReadsAtOnce) {
    const fs::path pids = tmp_ / "node-pids";
    set_node_script("echo $$ >> '" + pids.string() + "'\nexec sleep 60\n");
    auto app = start_owner("app");
    // A read is installing its adapter (the other one waits for that install to finish). The
    // reads begin a few seconds after the first frame, which a loaded machine may be slow to draw.
    ASSERT_TRUE(eventually([&] { return !read_file(pids).empty(); })) << err("app");
    ::kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_exit(app.pid), 0) << err("app");
    // Had the reads held the quit, the teardown would have been cut short after two seconds and
    // said so. The app's own account of it, not the wall clock, which a busy machine stretches.
    EXPECT_EQ(err("app").find("cleanup exceeded two seconds"), std::string::npos) << err("app");
    // A child that was still writing its line is one that was only starting: whole lines only.
    std::string written = read_file(pids);
    written.erase(written.find_last_of('\n') + 1);
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(eventually([&] { return ended(std::stoi(line)); })) << line;
}

// A launch that runs no git never asks the user's login shell for git's PATH: the shell's
// start-up files run only for the first git command of the process.
TEST_F(Harness, ALaunchWithoutGitLeavesTheLoginShellAlone) {
    const fs::path shell = tmp_ / "bin" / "login-shell";
    const fs::path asked = tmp_ / "shell-asked";
    // The lookup runs the shell in the home folder.
    fs::create_directories(tmp_ / "home");
    std::ofstream(shell) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << asked.string()
                         << "'\nexit 0\n";
    fs::permissions(shell, fs::perms::owner_all);
    // The adapters' version checks (npm view) start with the upkeep a few seconds after the
    // first frame, which is when a lookup made at launch would have run too.
    const fs::path checks = tmp_ / "version-checks";
    set_node_script("case \"$*\" in *' view '*) echo $$ >> '" + checks.string() +
                    "';; esac\nexit 1\n");
    pid_t app = start({}, "app", {{"SHELL", shell.string()}});
    ASSERT_TRUE(eventually([&] { return !read_file(checks).empty(); })) << err("app");
    ::kill(app, SIGTERM);
    EXPECT_EQ(wait_exit(app), 0) << err("app");
    EXPECT_EQ(read_file(asked).find("ZEPHRIN_GIT_PATH"), std::string::npos) << read_file(asked);
}

TEST_F(Harness, KilledAppLeavesACrashReportThatIsShown) {
    auto app = start_owner("app");
    ::kill(app.pid, SIGKILL);
    wait_exit(app.pid);
    ASSERT_TRUE(eventually([&] { return fs::exists(state() / "crash" / "last-opened"); }));
    auto crashes = reports(app.folder, "crash");
    ASSERT_EQ(crashes.size(), 1u);
    auto text = read_file(crashes[0]);
    EXPECT_EQ(
        text.rfind("Zephrin 1.0.69 \xE2\x80\x94 crash\nProcess: " + std::to_string(app.pid) + "\n",
                   0),
        0u)
        << text;
    EXPECT_NE(
        text.find("\n\nThe app exited without completing a normal shutdown. It may have crashed or "
                  "been force-quit.\nSee app.log and any panic reports in this folder.\n"),
        std::string::npos);
    EXPECT_EQ(read_file(tmp_ / "opened"), app.folder.string() + "\n");
    EXPECT_EQ(read_file(state() / "crash" / "last-opened"),
              app.folder.filename().string() + "/" + crashes[0].filename().string());
}

TEST_F(Harness, NextRunRevealsACrashThatWasNotShown) {
    set_opener_status(1);  // the file manager fails while the watchdog reports
    auto crashed = start_owner("crashed");
    ::kill(crashed.pid, SIGKILL);
    wait_exit(crashed.pid);
    ASSERT_TRUE(eventually(
        [&] { return !reports(crashed.folder, "crash").empty() && ended(crashed.watchdog); }));
    EXPECT_FALSE(fs::exists(state() / "crash" / "last-opened"));

    set_opener_status(0);
    auto next = start_owner("next");
    ASSERT_TRUE(eventually([&] { return fs::exists(state() / "crash" / "last-opened"); }));
    EXPECT_EQ(read_file(state() / "crash" / "last-opened"),
              crashed.folder.filename().string() + "/" +
                  reports(crashed.folder, "crash")[0].filename().string());
    ::kill(next.pid, SIGTERM);
    EXPECT_EQ(wait_exit(next.pid), 0);
}

TEST_F(Harness, AskpassModeNeverTouchesTheStateFolder) {
    pid_t askpass = start({"--ssh-askpass"}, "askpass");
    wait_exit(askpass);
    EXPECT_FALSE(fs::exists(state()));

    // Anywhere but first, the flag is just an argument: the application starts.
    pid_t app = start({"somewhere", "--ssh-askpass"}, "app");
    // Its session folder exists once SIGTERM is handled.
    EXPECT_TRUE(eventually([&] { return session_folder_of(app).has_value(); }));
    ::kill(app, SIGTERM);
    EXPECT_EQ(wait_exit(app), 0);
}

// The application side of one askpass exchange: accepts one connection, reads the request frame
// (a four-byte length, most significant byte first, then the text) and answers with `reply` as
// given. Waits for the helper for as long as the exchange lasts: a loaded machine may take long
// to start it, and the test's own wait for the helper's exit bounds a helper that never connects.
class AskpassPeer {
public:
    AskpassPeer(const fs::path& path, std::string reply) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
        thread_ = std::thread([this, reply = std::move(reply)] { serve(reply); });
    }
    ~AskpassPeer() {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : {listener_, stop_[0], stop_[1]})
            ::close(fd);
    }

private:
    void serve(const std::string& reply) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        int ready;
        while ((ready = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
        }
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            return;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        std::string got;
        char buf[4096];
        auto wanted = [&] {
            if (got.size() < 4)
                return size_t{4};
            size_t n = 0;
            for (int i = 0; i < 4; ++i)
                n = (n << 8) | static_cast<unsigned char>(got[i]);
            return 4 + n;
        };
        while (got.size() < wanted()) {
            ssize_t n = ::read(connection, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        size_t sent = 0;
        while (sent < reply.size()) {
            ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::close(connection);
    }

    int listener_{-1};
    int stop_[2]{-1, -1};
    std::thread thread_;
};

std::string askpass_frame(const std::string& body, std::optional<uint32_t> length = std::nullopt) {
    uint32_t n = length.value_or(static_cast<uint32_t>(body.size()));
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    return out + body;
}

// ssh runs the executable as its password helper: the answer is printed with status 0; every
// refused form ends with status 1 and prints nothing.
TEST_F(Harness, AskpassPrintsTheAnswerOrNothing) {
    struct Case {
        const char* why;
        std::optional<std::string> reply;  // none: no socket variable at all
        std::string prompt;
        int status;
        std::string printed;
    };
    const std::string prompt = "me@box's password: ";
    const std::vector<Case> cases = {
        {"answer", askpass_frame("\"hunter2\""), prompt, 0, "hunter2\n"},
        {"no socket variable", std::nullopt, prompt, 1, ""},
        {"request over 64 KiB", askpass_frame("\"x\""), std::string(65'537, 'p'), 1, ""},
        {"reply length over the limit", askpass_frame("", 65'537), prompt, 1, ""},
        {"null reply", askpass_frame("null"), prompt, 1, ""},
        {"line feed", askpass_frame("\"a\\nb\""), prompt, 1, ""},
        {"carriage return", askpass_frame("\"a\\rb\""), prompt, 1, ""},
        {"NUL", askpass_frame("\"a\\u0000b\""), prompt, 1, ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        std::string tag = "askpass" + std::to_string(round++);
        std::map<std::string, std::string> env;
        std::optional<AskpassPeer> peer;
        if (c.reply) {
            fs::path socket = tmp_ / (tag + ".sock");
            peer.emplace(socket, *c.reply);
            env["ZEPHRIN_ASKPASS_SOCKET"] = socket.string();
        }
        pid_t helper = start({"--ssh-askpass", c.prompt}, tag, env);
        EXPECT_EQ(wait_exit(helper), c.status) << c.why;
        EXPECT_EQ(out(tag), c.printed) << c.why;
    }
    EXPECT_FALSE(fs::exists(state()));
}

TEST_F(Harness, UnusableInstanceEndpointStopsStartUp) {
    fs::create_directories(state());
    std::ofstream(state() / "instance.sock") << "not a socket";
    pid_t app = start({}, "app");
    EXPECT_EQ(wait_exit(app), 1);
    EXPECT_EQ(err("app"), "Cannot open Zephrin session: Instance endpoint must be a socket\n");
}

TEST_F(Harness, WithoutACrashFolderTheLogGoesToStandardError) {
    fs::create_directories(state());
    std::ofstream(state() / "crash") << "in the way";
    pid_t app = start({}, "app", {{"ZEPHRIN_LOG", "warn/x/y"}});
    EXPECT_TRUE(eventually([&] { return err("app").find("Crash logging unavailable: ") == 0; }))
        << err("app");
    EXPECT_TRUE(eventually([&] {
        return err("app").find(
                   "warning: invalid logging spec 'warn/x/y' (too many '/'s), ignoring it\n") !=
               std::string::npos;
    })) << err("app");
    // The process runs on, without a watchdog.
    EXPECT_TRUE(eventually([&] { return fs::exists(state() / "instance.sock"); }));
    EXPECT_FALSE(watchdog_of(app));
    ::kill(app, SIGTERM);
    EXPECT_EQ(wait_exit(app), 0);
}

}  // namespace

namespace {

TEST_F(Harness, WithoutADisplayStartUpEndsInOrder) {
    pid_t app =
        start({}, "app", {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(wait_exit(app), 1);
    EXPECT_NE(err("app").find("Cannot open the main window: no display"), std::string::npos)
        << err("app");
    auto folder = session_folder_of(app);
    ASSERT_TRUE(folder);
    // The watchdog was told the end is intended: it ends without a crash report.
    EXPECT_TRUE(eventually([&] { return !watchdog_of(app); }));
    EXPECT_TRUE(reports(*folder, "crash").empty());
}

}  // namespace
