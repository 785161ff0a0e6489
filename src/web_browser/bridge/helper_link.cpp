#include "web_browser/bridge/helper_link.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/child_process.h"
#include "base/log.h"
#include "gui/app/app.h"

namespace zephrin::web_browser {
namespace {

namespace fs = std::filesystem;

// Where the helper program sits: beside the application's executable.
fs::path helper_program() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("zephrin-webview") : exe.parent_path() / "zephrin-webview";
}

// The receiving end, shared by the process and its reader thread: lines that arrive before an
// owner claims the helper (a spare) wait here.
struct Inbox {
    std::mutex mutex;
    LineSink lines;
    EndSink ended;
    std::vector<std::string> waiting;
    bool finished{false};
    bool closed{false};  // the owner dropped the helper: nothing more is delivered

    void deliver(std::string line) {
        LineSink sink;
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            if (!lines) {
                waiting.push_back(std::move(line));
                return;
            }
            sink = lines;
        }
        sink(line);
    }
    void finish() {
        EndSink sink;
        {
            std::lock_guard lock(mutex);
            if (closed || finished)
                return;
            finished = true;
            sink = ended;
        }
        if (sink)
            sink();
    }
    // The owner's sinks; lines that waited are delivered first (main thread).
    void claim(LineSink l, EndSink e) {
        std::vector<std::string> backlog;
        bool was_finished = false;
        {
            std::lock_guard lock(mutex);
            lines = std::move(l);
            ended = std::move(e);
            backlog.swap(waiting);
            was_finished = finished;
        }
        for (auto& line : backlog)
            lines(line);
        if (was_finished && ended)
            ended();
    }
};

// A private folder for one helper (its web processes reach it through a socket there), made
// before the helper starts and removed after it ended; empty when none can be made.
std::string make_helper_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::string base = runtime && *runtime && fs::is_directory(runtime, ec) ? std::string(runtime)
                                                                            : std::string("/tmp");
    std::string pattern = base + "/zephrin-webview-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

class HelperProcess final : public HelperLink {
public:
    HelperProcess(gui::App& app, agent::SpawnedChild child, std::string folder)
        : child_(std::move(child)), inbox_(std::make_shared<Inbox>()), folder_(std::move(folder)) {
        int out = child_.take_stdout();
        stdin_ = child_.take_stdin();
        // Thread "webview-helper": reads the helper's stdout to its end and hands every line to
        // the main thread, where the inbox delivers it.
        reader_ = std::thread([out, inbox = inbox_, &dispatcher = app.dispatcher()] {
            pthread_setname_np(pthread_self(), "webview-helper");
            std::string pending;
            char buffer[65536];
            while (true) {
                ssize_t n = ::read(out, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                pending.append(buffer, size_t(n));
                size_t start = 0;
                std::vector<std::string> lines;
                for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos;
                     start = nl + 1)
                    lines.push_back(pending.substr(start, nl - start));
                pending.erase(0, start);
                if (!lines.empty())
                    dispatcher.post([inbox, lines = std::move(lines)]() mutable {
                        for (auto& line : lines)
                            inbox->deliver(std::move(line));
                    });
            }
            ::close(out);
            dispatcher.post([inbox] { inbox->finish(); });
        });
    }

    ~HelperProcess() override {
        {
            std::lock_guard lock(inbox_->mutex);
            inbox_->closed = true;
        }
        if (stdin_ >= 0)
            ::close(stdin_);
        // The helper leaves on the end of its stdin; its group goes at once so the reader ends.
        child_.kill();
        if (reader_.joinable())
            reader_.join();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    bool send(std::string_view line) override {
        if (stdin_ < 0)
            return false;
        std::string out(line);
        out.push_back('\n');
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(stdin_, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(stdin_);
                stdin_ = -1;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

    Inbox& inbox() { return *inbox_; }

private:
    agent::SpawnedChild child_;
    std::shared_ptr<Inbox> inbox_;
    std::string folder_;
    int stdin_{-1};
    std::thread reader_;
};

std::unique_ptr<HelperProcess> spawn_helper(gui::App& app) {
    std::string folder = make_helper_folder();
    if (folder.empty()) {
        log::warn("web_browser", "Cannot start the web view helper: no private folder");
        return nullptr;
    }
    agent::ChildCommand command;
    command.program = helper_program();
    command.args = {folder};
    agent::SpawnOptions options;
    options.in = agent::Stdio::Pipe;
    options.out = agent::Stdio::Pipe;
    options.err = agent::Stdio::Null;
    auto child = agent::spawn_child(command, options, agent::ChildCancel());
    if (!child) {
        log::warn("web_browser", "Cannot start the web view helper: {}", child.error().to_string());
        std::error_code ec;
        fs::remove_all(folder, ec);
        return nullptr;
    }
    return std::make_unique<HelperProcess>(app, std::move(*child), std::move(folder));
}

struct Pool {
    std::optional<HelperStarter> custom;
    std::unique_ptr<HelperProcess> spare;
};

struct PoolGlobal {
    std::shared_ptr<Pool> pool = std::make_shared<Pool>();
};

Pool& pool(gui::App& app) {
    return *app.default_global<PoolGlobal>().pool;
}

}  // namespace

void set_helper_starter(gui::App& app, HelperStarter starter) {
    Pool& p = pool(app);
    p.spare.reset();
    p.custom = std::move(starter);
}

void keep_spare_helper(gui::App& app) {
    Pool& p = pool(app);
    if (p.custom || p.spare)
        return;
    p.spare = spawn_helper(app);
}

std::unique_ptr<HelperLink> start_helper(gui::App& app, LineSink lines, EndSink ended) {
    Pool& p = pool(app);
    if (p.custom)
        return (*p.custom)(app, std::move(lines), std::move(ended));
    std::unique_ptr<HelperProcess> helper = std::move(p.spare);
    if (!helper)
        helper = spawn_helper(app);
    if (!helper)
        return nullptr;
    helper->inbox().claim(std::move(lines), std::move(ended));
    // The next page of another window (or after a crash) should not wait for a cold start either.
    app.dispatcher().post_after(std::chrono::milliseconds(500), [&app] { keep_spare_helper(app); });
    return helper;
}

}  // namespace zephrin::web_browser
