// The web-view helper program itself, driven over its line protocol on a private X server: what
// its pages may reach, what a refusal shows, that a closed view's page stops, and that a page
// shows again where another window covered it. Skipped where no X server can be started.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "webview_helper/line_protocol.h"

namespace {

namespace fs = std::filesystem;
namespace wp = zephrin::webview_protocol;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kOutside = "This address is outside the browser's allowed access";

// A child process in a group of its own, with its stdout on a pipe; the whole group is killed and
// reaped with the handle (the helper's web processes included).
class Child {
public:
    // `extra_fd` is kept open in the child under the same number (Xvfb's -displayfd).
    static std::unique_ptr<Child> start(const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& env,
                                        int extra_fd = -1, bool pipe_stdin = false) {
        int out[2], in[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0)
            return nullptr;
        if (pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0)
            return nullptr;
        pid_t pid = ::fork();
        if (pid < 0)
            return nullptr;
        if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], STDOUT_FILENO);
            if (pipe_stdin)
                ::dup2(in[0], STDIN_FILENO);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            if (extra_fd >= 0)
                ::fcntl(extra_fd, F_SETFD, 0);
            for (const auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        ::close(out[1]);
        if (pipe_stdin)
            ::close(in[0]);
        return std::unique_ptr<Child>(new Child(pid, out[0], in[1]));
    }
    pid_t pid() const { return pid_; }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (in_ >= 0)
            ::close(in_);
        if (out_ >= 0)
            ::close(out_);
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool send(const std::string& line) {
        std::string out = line + "\n";
        return ::write(in_, out.data(), out.size()) == ssize_t(out.size());
    }
    // The next line of its stdout, none at the deadline or at its end.
    std::optional<std::string> next_line(Clock::time_point deadline) {
        while (true) {
            if (auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buffer[65536];
            ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, size_t(n));
        }
    }

private:
    Child(pid_t pid, int out, int in) : pid_(pid), out_(out), in_(in) {}
    pid_t pid_;
    int out_;
    int in_;
    std::string pending_;
};

// A loopback HTTP server for timer pages: "/page?N" is a page that fetches "/tick?N" every
// 100 ms; the ticks of each N are counted.
class TickServer {
public:
    TickServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TickServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string page(int n) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/page?" + std::to_string(n);
    }
    int ticks(int n) {
        std::lock_guard lock(mutex_);
        return ticks_[n];
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 2000) <= 0)
                    break;
                ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            // A connection the engine opens ahead of need may close without a request.
            if (request.size() < 4) {
                ::close(c);
                continue;
            }
            std::string path = request.substr(4, request.find(' ', 4) - 4);
            std::string body = "ok";
            if (path.rfind("/tick?", 0) == 0) {
                std::lock_guard lock(mutex_);
                ticks_[std::atoi(path.c_str() + 6)]++;
            } else if (path.rfind("/page?", 0) == 0) {
                body =
                    "<html><head><title>Timer</title></head><body><script>setInterval("
                    "function(){fetch('/tick?" +
                    path.substr(6) + "&'+Date.now())},100);</script></body></html>";
            }
            std::string response =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                "Cache-Control: no-store\r\nConnection: close\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)::write(c, response.data(), response.size());
            ::close(c);
        }
    }
    int fd_{-1};
    int port_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<int, int> ticks_;
    std::thread thread_;
};

struct PageState {
    std::string url, title, error;
    bool loading{false};
    bool back{false};
    bool forward{false};
};

// A loopback HTTP server that answers every path with one fixed response head and body.
class FixedServer {
public:
    explicit FixedServer(std::string head) : head_(std::move(head)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd p{c, POLLIN, 0};
                    if (::poll(&p, 1, 2000) <= 0)
                        break;
                    ssize_t n = ::read(c, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    request.append(buffer, size_t(n));
                }
                const std::string body = "zephrin";
                const std::string response =
                    "HTTP/1.1 200 OK\r\n" + head_ +
                    "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
                (void)::write(c, response.data(), response.size());
                ::close(c);
            }
        });
    }
    ~FixedServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::string head_;
    int fd_{-1};
    int port_{0};
    std::thread thread_;
};

class HelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        int display_pipe[2];
        ASSERT_EQ(::pipe2(display_pipe, O_CLOEXEC), 0);
        xvfb_ = Child::start({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-nolisten",
                              "tcp", "-screen", "0", "1024x768x24"},
                             {}, display_pipe[1]);
        ::close(display_pipe[1]);
        std::string number;
        char c;
        pollfd p{display_pipe[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(display_pipe[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        ::close(display_pipe[0]);
        if (!xvfb_ || number.empty())
            GTEST_SKIP() << "no private X server (Xvfb) could be started";
        display_ = ":" + number;
        helper_ = Child::start(
            {zephrin::testing::build_path("ZEPHRIN_WEBVIEW_HELPER"), run_.path().string()},
            {{"DISPLAY", ":" + number}, {"GDK_BACKEND", "x11"}}, -1, true);
        ASSERT_TRUE(helper_);
        ASSERT_TRUE(
            wait_for([](const std::vector<std::string_view>& w) { return w[0] == "ready"; }));
    }

    // Reads the helper's lines until `done` holds for one (true) or the deadline passes; every
    // state line read on the way is kept in `states`.
    bool wait_for(const std::function<bool(const std::vector<std::string_view>&)>& done,
                  std::chrono::milliseconds within = 30s) {
        const auto deadline = Clock::now() + within;
        while (auto line = helper_->next_line(deadline)) {
            auto words = wp::split(*line);
            if (words.empty())
                continue;
            if (words[0] == "state" && words.size() >= 3)
                if (auto json = wp::decode(words[2])) {
                    auto j = nlohmann::json::parse(*json, nullptr, false);
                    if (j.is_object())
                        states.push_back({j.value("url", ""), j.value("title", ""),
                                          j.value("error", ""), j.value("loading", false),
                                          j.value("back", false), j.value("forward", false)});
                }
            if (words[0] == "navigate" && words.size() >= 3)
                if (auto url = wp::decode(words[2]))
                    navigations.push_back(*url);
            if (done(words))
                return true;
        }
        return false;
    }
    // Until a state line matches.
    bool wait_for_state(const std::function<bool(const PageState&)>& match,
                        std::chrono::milliseconds within = 30s) {
        return wait_for(
            [&](const std::vector<std::string_view>& w) {
                return w[0] == "state" && !states.empty() && match(states.back());
            },
            within);
    }
    void open_view(int view) {
        helper_->send("new " + std::to_string(view));
        ASSERT_TRUE(wait_for([&](const std::vector<std::string_view>& w) {
            if (w[0] != "window" || w.size() < 3 || w[1] != std::to_string(view))
                return false;
            windows[view] = std::string(w[2]);
            return true;
        }));
    }
    void load(int view, const std::string& url) {
        helper_->send("load " + std::to_string(view) + " " + wp::encode(url) + " -");
    }
    // Shows `html` as the page of the local `url`, as the application shows a folder's listing.
    void load_listing(int view, const std::string& url, const std::string& html) {
        helper_->send("load " + std::to_string(view) + " " + wp::encode(url) + " " +
                      wp::encode(html));
    }
    // Lets the helper's lines of the next moments go by (kept in `states` and `navigations`).
    void settle(std::chrono::milliseconds within) {
        wait_for([](const std::vector<std::string_view>&) { return false; }, within);
    }
    bool loaded(const std::string& title) {
        return wait_for_state([&](const PageState& s) { return s.title == title && !s.loading; });
    }
    // The X11 window of a view, from the helper's "window" line.
    std::map<int, std::string> windows;
    void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string file_url(const fs::path& path) { return "file://" + path.string(); }

    // Runs xdotool with these arguments on the private X server; false when it cannot.
    bool xdotool(const std::string& arguments) {
        const std::string command = "DISPLAY=" + display_ + " xdotool " + arguments;
        return std::system(command.c_str()) == 0;
    }

    std::string display_;
    zephrin::testing::TempDir run_{"webview-run"};
    zephrin::testing::TempDir pages_{"webview-pages"};
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> helper_;
    std::vector<PageState> states;
    std::vector<std::string> navigations;
};

// A page that goes to the address in its query once it has loaded.
constexpr const char* kGoPage =
    "<html><head><title>Go</title></head><body><script>window.onload = function() {"
    "setTimeout(function() { location.href = decodeURIComponent(location.search.slice(1)); },"
    " 50); };</script></body></html>";

// A local page may go to files below its folder (links resolved first), is refused with the
// fixed text anywhere else, and hands a folder back to the application to list. A refusal leaves
// the page's address as it was.
TEST_F(HelperTest, APageGoesOnlyBelowItsFolderAndFoldersGoBackToTheApplication) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    const fs::path other = fs::canonical(pages_.path()) / "other";
    write(site / "go.html", kGoPage);
    write(site / "inner.html", "<title>Inner</title>");
    write(site / "sub" / "deep.html", "<title>Deep</title>");
    write(other / "o.html", "<title>Other</title>");
    fs::create_directory_symlink(site / "sub", site / "inside-link");
    fs::create_directory_symlink(other, site / "outside-link");
    open_view(1);

    enum class Outcome { Shown, Refused, Listed };
    struct Case {
        const char* why;
        std::string target;
        Outcome outcome;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"a file beside the page", file_url(site / "inner.html"), Outcome::Shown, "Inner"},
        {"a file further down", file_url(site / "sub" / "deep.html"), Outcome::Shown, "Deep"},
        {"a link that resolves inside", file_url(site / "inside-link" / "deep.html"),
         Outcome::Shown, "Deep"},
        {"a sibling folder's file", file_url(other / "o.html"), Outcome::Refused, ""},
        {"a link that resolves outside", file_url(site / "outside-link" / "o.html"),
         Outcome::Refused, ""},
        {"a missing file", file_url(site / "none.html"), Outcome::Refused, ""},
        {"a page made of its own address", "data:text/html,<title>Data</title>", Outcome::Refused,
         ""},
        {"another scheme", "ftp://example.invalid/", Outcome::Refused, ""},
        {"a local address with a host", "file://elsewhere" + (site / "inner.html").string(),
         Outcome::Refused, ""},
        {"a folder", file_url(site / "sub") + "/", Outcome::Listed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string go = file_url(site / "go.html") + "?" + wp::encode(c.target);
        // What the last case's page still reports is no part of this one.
        wait_for([](const std::vector<std::string_view>&) { return false; }, 300ms);
        states.clear();
        navigations.clear();
        load(1, go);
        switch (c.outcome) {
            case Outcome::Shown:
                EXPECT_TRUE(wait_for_state([&](const PageState& s) {
                    return s.title == c.title && !s.loading;
                })) << c.target;
                break;
            case Outcome::Refused:
                ASSERT_TRUE(wait_for_state([](const PageState& s) { return !s.error.empty(); }))
                    << c.target;
                EXPECT_EQ(states.back().error, kOutside);
                // The page's address as the engine writes it, from its first report.
                EXPECT_EQ(states.back().url, states.front().url)
                    << "a refused navigation names the page shown";
                break;
            case Outcome::Listed:
                ASSERT_TRUE(wait_for([](const std::vector<std::string_view>& w) {
                    return w[0] == "navigate";
                })) << c.target;
                EXPECT_EQ(navigations, std::vector<std::string>{c.target});
                break;
        }
        if (c.outcome != Outcome::Refused) {
            for (const PageState& s : states)
                EXPECT_EQ(s.error, "") << s.url;
        }
    }
}

// Frames of a page that the rules refuse, whatever their address (a local file outside the
// page's folder or missing, another scheme, documents made of their own address, a srcdoc
// document, a folder), are cancelled silently: the page stays, with no error, and no folder goes
// to the application to list. Nor does a frame's allowed navigation become the address a later
// refusal of the page names.
TEST_F(HelperTest, ARefusedSubframeLeavesThePageAsItIs) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    const fs::path other = fs::canonical(pages_.path()) / "other";
    write(site / "inner.html", "<title>Inner</title>");
    write(site / "sub" / "deep.html", "<title>Deep</title>");
    write(other / "o.html", "<title>Other</title>");
    write(site / "frames.html",
          "<html><head><title>Frames</title></head><body>"
          "<iframe src=\"inner.html\"></iframe>"
          "<iframe src=\"../other/o.html\"></iframe>"
          "<iframe src=\"missing.html\"></iframe>"
          "<iframe src=\"sub/\"></iframe>"
          "<iframe src=\"ftp://example.invalid/\"></iframe>"
          "<iframe src=\"about:version\"></iframe>"
          "<iframe src=\"file://elsewhere" +
              (other / "o.html").string() +
              "\"></iframe>"
              "<iframe src=\"data:text/html,<p>data</p>\"></iframe>"
              "<iframe id=\"srcdoc\" srcdoc=\"<p>srcdoc</p>\"></iframe>"
              "<script>var b = new Blob(['<p>blob</p>'], {type: 'text/html'});"
              "var f = document.createElement('iframe'); f.src = URL.createObjectURL(b);"
              "document.body.appendChild(f);"
              "window.onload = function() { setTimeout(function() {"
              "var d = document.getElementById('srcdoc').contentDocument;"
              "document.title = 'Framed:' + (d && d.body ? d.body.textContent : ''); }, 300);"
              "setTimeout(function() { location.href = '" +
              file_url(other / "o.html") +
              "'; }, 1500); };"
              "</script></body></html>");
    open_view(1);
    load(1, file_url(site / "frames.html"));
    ASSERT_TRUE(
        wait_for_state([](const PageState& s) { return s.title.rfind("Framed:", 0) == 0; }));
    EXPECT_EQ(states.back().title, "Framed:") << "the srcdoc frame shows nothing";
    // Late refusals would come now.
    wait_for([](const std::vector<std::string_view>&) { return false; }, 500ms);
    for (const PageState& s : states) {
        EXPECT_EQ(s.error, "");
        EXPECT_EQ(s.url, file_url(site / "frames.html"));
    }
    EXPECT_TRUE(navigations.empty()) << "a frame's folder is no folder for the page to list";
    ASSERT_TRUE(wait_for_state([](const PageState& s) { return !s.error.empty(); }));
    EXPECT_EQ(states.back().error, kOutside);
    EXPECT_EQ(states.back().url, file_url(site / "frames.html"));
}

// What a local page loads (scripts here) comes only from below its folder, judged on the
// resolved path: a link inside the folder that leads out reads nothing.
TEST_F(HelperTest, ALocalPageLoadsNothingThroughALinkThatLeadsOutOfItsFolder) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    const fs::path other = fs::canonical(pages_.path()) / "other";
    write(site / "code" / "own.js", "");
    write(other / "away.js", "");
    fs::create_directory_symlink(site / "code", site / "inside-link");
    fs::create_directory_symlink(other, site / "outside-link");
    write(site / "scripts.html",
          "<html><head><title>Scripts</title></head><body><script>"
          "var seen = {}, names = ['own', 'inside', 'outside'];"
          "function mark(name, ok) { seen[name] = ok ? 'ok' : 'no';"
          "  if (Object.keys(seen).length == 3)"
          "    document.title = names.map(function(n) { return n + ':' + seen[n]; }).join(' '); }"
          "</script>"
          "<script src=\"code/own.js\" onload=\"mark('own', 1)\" onerror=\"mark('own', 0)\">"
          "</script><script src=\"inside-link/own.js\" onload=\"mark('inside', 1)\" "
          "onerror=\"mark('inside', 0)\"></script>"
          "<script src=\"outside-link/away.js\" onload=\"mark('outside', 1)\" "
          "onerror=\"mark('outside', 0)\"></script></body></html>");
    open_view(1);
    load(1, file_url(site / "scripts.html"));
    ASSERT_TRUE(wait_for_state([](const PageState& s) { return s.title.rfind("own:", 0) == 0; }));
    EXPECT_EQ(states.back().title, "own:ok inside:ok outside:no");
}

// A closed view's page stops at once: its timer fetches nothing more, while another view's page
// goes on.
TEST_F(HelperTest, AClosedViewsPageStopsAtOnce) {
    TickServer server;
    open_view(1);
    open_view(2);
    load(1, server.page(1));
    load(2, server.page(2));
    // The pages run in the engine's own process: their ticks are the only clock this test has.
    const auto ticking = [&](int n, int at_least) {
        return zephrin::testing::wait_until([&] { return server.ticks(n) >= at_least; });
    };
    ASSERT_TRUE(ticking(1, 3));
    ASSERT_TRUE(ticking(2, 3));
    helper_->send("close 1");
    // A fetch under way may still land while the other page ticks twice more.
    ASSERT_TRUE(ticking(2, server.ticks(2) + 2));
    const int closed = server.ticks(1);
    const int open = server.ticks(2);
    ASSERT_TRUE(ticking(2, open + 5)) << "the other view's page runs on";
    EXPECT_EQ(server.ticks(1), closed) << "the closed view's timer no longer fires";
}

// A listing loaded again for the folder the view shows replaces the page's document in place: no
// new navigation, no history entry. A listing of another folder is a page of its own.
TEST_F(HelperTest, AListingLoadedAgainForTheShownFolderIsRewrittenInPlace) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    fs::create_directories(site / "sub");
    const std::string folder = file_url(site) + "/";
    open_view(1);
    load_listing(1, folder, "<title>First</title><p>first</p>");
    ASSERT_TRUE(loaded("First"));
    settle(300ms);
    states.clear();
    load_listing(1, folder, "<title>Second</title><p>second</p>");
    ASSERT_TRUE(wait_for_state([](const PageState& s) { return s.title == "Second"; }));
    settle(300ms);
    for (const PageState& s : states) {
        EXPECT_FALSE(s.loading) << "the page is rewritten, not navigated";
        EXPECT_FALSE(s.back) << "no history entry";
        EXPECT_EQ(s.url, folder);
        EXPECT_EQ(s.error, "");
    }
    load_listing(1, file_url(site / "sub") + "/", "<title>Third</title>");
    ASSERT_TRUE(loaded("Third"));
    EXPECT_TRUE(states.back().back);
}

// Back and forward return to pages under the roots they were opened in, without the application:
// a page of the parent folder is outside the root of a page opened below it, yet going back to it
// is allowed through its own scope. Returning to a listing has the application list the folder
// again, in place: the page is never the engine's own view of the folder.
TEST_F(HelperTest, BackAndForwardReturnToPagesUnderTheRootsTheyWereOpenedIn) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "a.html", "<title>A</title>");
    write(site / "sub" / "b.html", "<title>B</title>");
    const std::string listing = file_url(site / "sub") + "/";
    open_view(1);
    load(1, file_url(site / "a.html"));
    ASSERT_TRUE(loaded("A"));
    load(1, file_url(site / "sub" / "b.html"));
    ASSERT_TRUE(loaded("B"));
    load_listing(1, listing, "<title>Listing</title>");
    ASSERT_TRUE(loaded("Listing"));
    states.clear();
    const struct {
        int action;
        const char* title;
    } steps[] = {{0, "B"}, {0, "A"}, {1, "B"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        helper_->send("action 1 " + std::to_string(step.action));
        EXPECT_TRUE(loaded(step.title));
    }
    EXPECT_TRUE(navigations.empty()) << "files need no application";
    helper_->send("action 1 1");
    ASSERT_TRUE(
        wait_for([](const std::vector<std::string_view>& w) { return w[0] == "navigate"; }));
    EXPECT_EQ(navigations, std::vector<std::string>{listing});
    load_listing(1, listing, "<title>Listed again</title>");
    ASSERT_TRUE(loaded("Listed again"));
    EXPECT_TRUE(states.back().back);
    EXPECT_FALSE(states.back().forward);
    for (const PageState& s : states)
        EXPECT_EQ(s.error, "") << s.url;
}

// A link meant for a new window opens in the same view, and one the rules refuse says so.
TEST_F(HelperTest, ALinkForANewWindowOpensInTheSameView) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "inner.html", "<title>Inner</title>");
    write(fs::canonical(pages_.path()) / "other" / "o.html", "<title>Other</title>");
    const struct {
        const char* href;
        const char* title;  // none: refused
    } cases[] = {{"inner.html", "Inner"}, {"../other/o.html", nullptr}};
    open_view(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        write(site / "links.html",
              std::string("<html><head><title>Links</title></head><body style=\"margin:0\">"
                          "<a target=\"_blank\" href=\"") +
                  c.href +
                  "\" style=\"display:block;position:fixed;left:0;top:0;width:100%;"
                  "height:100%\">open</a></body></html>");
        load(1, file_url(site / "links.html"));
        ASSERT_TRUE(loaded("Links"));
        if (!xdotool("windowmove " + windows[1] + " 0 0"))
            GTEST_SKIP() << "no xdotool to click with";
        ASSERT_TRUE(xdotool("mousemove 200 200 click 1"));
        if (c.title) {
            ASSERT_TRUE(loaded(c.title));
            EXPECT_EQ(states.back().url, file_url(site / "inner.html"));
            EXPECT_TRUE(states.back().back) << "in this view's own history";
            EXPECT_EQ(states.back().error, "");
        } else {
            ASSERT_TRUE(wait_for_state([](const PageState& s) { return !s.error.empty(); }));
            EXPECT_EQ(states.back().error, kOutside);
            EXPECT_EQ(states.back().url, file_url(site / "links.html"));
        }
    }
}

// A left or right press on the page is told to the application with the view's point; the middle
// button is the page's alone.
TEST_F(HelperTest, PressesOnThePageAreToldToTheApplication) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "a.html", "<title>A</title>");
    open_view(1);
    load(1, file_url(site / "a.html"));
    ASSERT_TRUE(loaded("A"));
    if (!xdotool("windowmove " + windows[1] + " 0 0"))
        GTEST_SKIP() << "no xdotool to click with";
    std::vector<std::string> pressed;
    const auto press = [&](const std::string& button) {
        EXPECT_TRUE(xdotool("mousemove 120 90 click " + button));
        pressed.clear();
        return wait_for(
            [&](const std::vector<std::string_view>& w) {
                if (w[0] != "pointer")
                    return false;
                pressed.assign(w.begin() + 1, w.end());
                return true;
            },
            3s);
    };
    EXPECT_FALSE(press("2")) << "the middle button";
    ASSERT_TRUE(press("1"));
    EXPECT_EQ(pressed, (std::vector<std::string>{"1", "1", "0", "120", "90"}));
    ASSERT_TRUE(press("3"));
    EXPECT_EQ(pressed, (std::vector<std::string>{"1", "3", "0", "120", "90"}));
}

// Keys typed into a view's window reach its page, before and after the application tells the view
// to take the keyboard: the page is the window's only widget, so it holds the keys whenever the
// window has them.
TEST_F(HelperTest, KeysTypedIntoAFocusedViewReachItsPage) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "keys.html",
          "<html><head><title>Keys</title></head><body><script>"
          "document.addEventListener('keydown', function(e) {"
          " document.title = 'key ' + e.key; });</script></body></html>");
    open_view(1);
    load(1, file_url(site / "keys.html"));
    ASSERT_TRUE(loaded("Keys"));
    if (!xdotool("windowmove " + windows[1] + " 0 0"))
        GTEST_SKIP() << "no xdotool to type with";
    ASSERT_TRUE(xdotool("windowfocus --sync " + windows[1]));
    const auto reaches_the_page = [&](const std::string& key) {
        EXPECT_TRUE(xdotool("key " + key));
        return wait_for_state([&](const PageState& s) { return s.title == "key " + key; }, 10s);
    };
    EXPECT_TRUE(reaches_the_page("a"));
    helper_->send("active 1 1");
    EXPECT_TRUE(reaches_the_page("b"));
}

// A response the page cannot show is refused with its text, and the address it came from stays
// the one the error names: a download, and a type the engine cannot display.
TEST_F(HelperTest, DownloadsAndUndisplayableResponsesAreRefusedWithTheirTexts) {
    const struct {
        const char* why;
        const char* head;
        const char* error;
    } cases[] = {
        {"a download",
         "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=z.txt",
         "Downloads are not supported yet"},
        {"an undisplayable type",
         "Content-Type: application/x-zephrin-unknown\r\nX-Content-Type-Options: nosniff",
         "This response cannot be displayed in the browser"},
    };
    open_view(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FixedServer server(c.head);
        load(1, server.url("/file"));
        ASSERT_TRUE(wait_for_state(
            [&](const PageState& s) { return !s.error.empty() && s.url == server.url("/file"); }));
        EXPECT_EQ(states.back().error, c.error);
        EXPECT_EQ(states.back().url, server.url("/file"));
    }
}

// The page's own process ending leaves the page with the text that asks for a reload.
TEST_F(HelperTest, APageWhoseProcessEndsSaysSo) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "a.html", "<title>A</title>");
    open_view(1);
    load(1, file_url(site / "a.html"));
    ASSERT_TRUE(loaded("A"));
    // The engine's web processes are the helper's descendants.
    const auto parent_of = [](pid_t pid) -> std::pair<pid_t, std::string> {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            return {0, ""};
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        return {parent, stat.substr(open + 1, close - open - 1)};
    };
    int killed = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const pid_t pid = pid_t(std::atoi(entry.path().filename().c_str()));
        if (pid <= 0 || parent_of(pid).second.rfind("WebKitWebProces", 0) != 0)
            continue;
        for (pid_t up = parent_of(pid).first, level = 0; up > 1 && level < 8;
             up = parent_of(up).first, ++level) {
            if (up == helper_->pid()) {
                killed += ::kill(pid, SIGKILL) == 0;
                break;
            }
        }
    }
    ASSERT_GT(killed, 0) << "no web process of the helper's was found";
    ASSERT_TRUE(wait_for_state([](const PageState& s) { return !s.error.empty(); }));
    EXPECT_EQ(states.back().error, "The page stopped responding. Reload to try again.");
}

// Reloading a listing has the application list the folder again rather than the engine read it;
// any other page reloads itself.
TEST_F(HelperTest, ReloadingAListingAsksTheApplicationForItAgain) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    fs::create_directories(site);
    const std::string folder = file_url(site) + "/";
    open_view(1);
    load_listing(1, folder, "<title>Listing</title>");
    ASSERT_TRUE(loaded("Listing"));
    helper_->send("action 1 2");
    ASSERT_TRUE(
        wait_for([](const std::vector<std::string_view>& w) { return w[0] == "navigate"; }));
    EXPECT_EQ(navigations, std::vector<std::string>{folder});
}

// A user agent of the application's choosing is the one pages see, from a reload on; the one
// already in force reloads nothing, and "-" gives the engine's own back.
TEST_F(HelperTest, TheChosenUserAgentIsWhatThePageSees) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "agent.html",
          "<html><head><script>document.title = 'UA:' + navigator.userAgent;"
          "</script></head><body></body></html>");
    open_view(1);
    load(1, file_url(site / "agent.html"));
    ASSERT_TRUE(wait_for_state([](const PageState& s) { return s.title.rfind("UA:", 0) == 0; }));
    const std::string engine_own = states.back().title;
    ASSERT_NE(engine_own, "UA:ZephrinTest/1");
    helper_->send("agent 1 " + wp::encode("ZephrinTest/1"));
    EXPECT_TRUE(loaded("UA:ZephrinTest/1"));
    settle(300ms);
    states.clear();
    helper_->send("agent 1 " + wp::encode("ZephrinTest/1"));
    settle(1500ms);
    for (const PageState& s : states)
        EXPECT_FALSE(s.loading) << "the agent in force reloads nothing";
    helper_->send("agent 1 -");
    EXPECT_TRUE(loaded(engine_own));
}

// A page's script dialogs are answered at once without showing anything, so a page that asks in
// a loop runs on to its end: an alert returns, a confirm is declined and a prompt gets null.
TEST_F(HelperTest, APagesDialogsAreAnsweredWithoutBeingShown) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "dialogs.html",
          "<html><head><title>Asking</title></head><body><script>"
          "var n = 0; for (var i = 0; i < 50; ++i) { alert('again ' + i); ++n; }"
          "var yes = confirm('sure?'); var text = prompt('name?', 'default');"
          "document.title = 'asked ' + n + ' ' + yes + ' ' + text;"
          "</script></body></html>");
    open_view(1);
    load(1, file_url(site / "dialogs.html"));
    EXPECT_TRUE(loaded("asked 50 false null"))
        << "last title: " << (states.empty() ? std::string("none") : states.back().title);
}

// A still image of the page is written where the application asks, with its size; before any
// load there is none.
TEST_F(HelperTest, ASnapshotIsWrittenWithItsSizeAndNoneBeforeALoad) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    write(site / "a.html", "<title>A</title><body style=\"background:#00f\"></body>");
    const fs::path image = fs::canonical(run_.path()) / "shot";
    std::vector<std::string> answer;
    const auto snapshot = [&](int generation) {
        helper_->send("snapshot 1 " + std::to_string(generation) + " " +
                      wp::encode(image.string() + std::to_string(generation)));
        answer.clear();
        return wait_for([&](const std::vector<std::string_view>& w) {
            if (w[0] != "snapshot" || w.size() < 5)
                return false;
            answer.assign(w.begin() + 1, w.end());
            return true;
        });
    };
    open_view(1);
    ASSERT_TRUE(snapshot(7));
    EXPECT_EQ(answer, (std::vector<std::string>{"1", "7", "0", "0"}));
    EXPECT_FALSE(fs::exists(image.string() + "7"));
    load(1, file_url(site / "a.html"));
    ASSERT_TRUE(loaded("A"));
    ASSERT_TRUE(snapshot(8));
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(answer[1], "8");
    const int width = std::atoi(answer[2].c_str()), height = std::atoi(answer[3].c_str());
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    const std::string file = image.string() + "8";
    ASSERT_EQ(fs::file_size(file), uintmax_t(width) * uintmax_t(height) * 4);
    // Blue, green, red, alpha: the page's blue fills the middle of the image.
    std::ifstream in(file, std::ios::binary);
    in.seekg((std::streamoff(height / 2) * width + width / 2) * 4);
    unsigned char pixel[4] = {};
    in.read(reinterpret_cast<char*>(pixel), 4);
    EXPECT_EQ(pixel[0], 0xff);
    EXPECT_EQ(pixel[1], 0x00);
    EXPECT_EQ(pixel[2], 0x00);
    EXPECT_EQ(pixel[3], 0xff);
}

// A connection of the test's own to the private X server: it reads the screen's pixels back and
// puts windows of its own over the helper's.
class Screen {
public:
    explicit Screen(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Screen() { xcb_disconnect(connection_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    bool ok() const { return root_ != 0; }

    // The colour shown at (x, y), as 0xRRGGBB.
    uint32_t pixel(int x, int y) {
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                              int16_t(x), int16_t(y), 1, 1, ~0u),
                                nullptr);
        if (!image)
            return 0xdeadbeef;
        uint32_t out = 0;
        if (xcb_get_image_data_length(image) >= 4)
            std::memcpy(&out, xcb_get_image_data(image), 4);
        std::free(image);
        return out & 0xffffff;
    }
    // Until (x, y) shows `colour`; false when it does not within `within`.
    bool shows(int x, int y, uint32_t colour, std::chrono::milliseconds within) {
        return zephrin::testing::wait_until([&] { return pixel(x, y) == colour; }, within);
    }
    // Places a window as the application places a view it took in (there is no window manager:
    // the helper's unmanaged windows go where they are put).
    void place(uint32_t window, int x, int y, int width, int height) {
        const uint32_t at[] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
        xcb_configure_window(connection_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             at);
        xcb_flush(connection_);
    }
    // The pointer goes to (x, y) of the screen.
    void point_at(int x, int y) {
        xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(x), int16_t(y));
        xcb_flush(connection_);
    }
    // A window of one colour, drawn by the server itself, shown above everything.
    uint32_t show_window(int x, int y, int width, int height, uint32_t colour) {
        const uint32_t window = xcb_generate_id(connection_);
        const uint32_t values[] = {colour, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }
    void close_window(uint32_t window) {
        xcb_destroy_window(connection_, window);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_{nullptr};
    xcb_window_t root_{0};
};

// Where another window covered the page, the page is drawn again once it is uncovered: X11 keeps
// nothing of a covered window, and the engine must paint the exposed part anew. Seen as a window
// is dragged across the page (it moves on, still covering some of it: the page stays partly
// covered throughout) and as it goes away, twice, so the second time the page had been drawn
// again once already.
TEST_F(HelperTest, WhatAnotherWindowCoveredOfThePageIsDrawnAgain) {
    const fs::path site = fs::canonical(pages_.path()) / "site";
    constexpr uint32_t kPage = 0x2050d0, kCover = 0xffcc00;
    write(site / "still.html",
          "<title>Still</title><body style=\"margin:0;background:#2050d0\"></body>");
    open_view(1);
    load(1, file_url(site / "still.html"));
    ASSERT_TRUE(loaded("Still"));
    Screen screen(display_);
    ASSERT_TRUE(screen.ok());
    // Away from the page: the pointer leaving the page for a window over it has the engine draw
    // the page anew by itself.
    screen.point_at(1000, 700);
    // Sized by the application, not by GTK: the engine's drawing of a part differs then.
    screen.place(uint32_t(std::stoul(windows[1])), 0, 0, 900, 600);
    ASSERT_TRUE(screen.shows(40, 40, kPage, 30s)) << "the page never showed";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const uint32_t cover = screen.show_window(100, 120, 240, 160, kCover);
        ASSERT_TRUE(screen.shows(200, 200, kCover, 10s));
        screen.place(cover, 400, 300, 240, 160);
        ASSERT_TRUE(screen.shows(500, 380, kCover, 10s));
        EXPECT_TRUE(screen.shows(200, 200, kPage, 10s))
            << "left behind the dragged window: " << std::hex << screen.pixel(200, 200);
        screen.close_window(cover);
        EXPECT_TRUE(screen.shows(500, 380, kPage, 10s))
            << "left where the window was: " << std::hex << screen.pixel(500, 380);
        EXPECT_EQ(screen.pixel(40, 40), kPage) << "the part never covered";
    }
}

}  // namespace
