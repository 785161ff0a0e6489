// A diff pane of a 5,000-line change to a Rust file, from the moment it is made to the first drawn
// frame that shows both sides with their changed lines and words marked, beside `git diff
// --no-color` of the same file as a whole process (started as a shell starts it, read to its end,
// reaped). Two figures, each from rounds that alternate with the peer (which goes first swaps
// every round), as medians and their ratio:
//
// - the first diff of a process: a fresh process makes the pane with nothing known yet (as a diff
//   pane restored at launch does), so the time holds the lookup of the user's git through a login
//   shell (unless the lookup the app starts after its first frame, `--lookup-at-launch`, finished
//   first), finding the repository, its status and both sides;
// - a later diff: the panel that was clicked holds the repository and read its status a moment
//   ago; nothing of the file is cached.
//
// The pane's work off the main thread runs on the test dispatcher's one thread (the two sides'
// reads still overlap), so the figure is what the work costs without the overlap of comparing and
// drawing a real machine gives. The pane is drawn in a test window: the event loop, the tab
// switch, the frame's drawing into pixels and its way to the screen are outside these clocks, and
// the output says so; bench/diff-tab-click times the click on a tab to the rows on screen in the
// real window, with this program's --prepare-window and --peer as its helpers.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_state/store.h"
#include "assets/assets.h"
#include "base/testing/env.h"
#include "components/highlighter/language_registry.h"
#include "components/theme/theme.h"
#include "file_comparison/file_comparison.h"
#include "git/repository.h"
#include "git_diff/git_diff.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "left_out.h"
#include "peer_read.h"
#include "settings/config.h"
#include "settings/settings_global.h"
#include "workbench/workbench.h"

namespace {

namespace fs = std::filesystem;
using namespace zephrin;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 5'000;
constexpr int kRounds = 15;

std::string rust_file(int modulus) {
    std::string s;
    for (int i = 0; i < kLines; ++i)
        s += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i % modulus) +
             ");\n";
    return s;
}

// `git -C <root> <args>` as a shell would start it, its output read to the end: the peer.
size_t bare_git(const fs::path& root, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", root.string()});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    size_t total = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        total += static_cast<size_t>(n);
    ::close(pipe_fds[0]);
    int status = 0;
    if (rc == 0)
        ::waitpid(pid, &status, 0);
    return total;
}

git::GitOutput run(const fs::path& root, std::vector<std::string> args) {
    agent::ChildCommand c = git::git_command(root);
    c.args.insert(c.args.end(), args.begin(), args.end());
    auto out =
        git::run_git_blocking(c, std::nullopt, git::CancellationToken(), std::chrono::minutes(1));
    return out ? *out : git::GitOutput{};
}

struct Host {
    std::optional<gui::Entity<git_diff::GitDiff>> diff;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        if (!diff)
            return gui::div();
        return gui::div().size_full().child(gui::view(*diff));
    }
};

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The window the panes are drawn in, with the fonts, theme, settings and languages of the app.
struct Ui {
    gui::TestAppContext cx;
    gui::Entity<Host> host;
    gui::TestWindow window;

    Ui()
        : host(make_host(cx)),
          window(gui::TestWindow::open(cx, gui::root_view(host), {1100, 740})) {}

    static gui::Entity<Host> make_host(gui::TestAppContext& cx) {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        components::theme::Theme::install(cx.app());
        // The fonts the launch picks: the editors draw in the app's own code font.
        components::theme::apply_launch_defaults(components::theme::Theme::global_mut(cx.app()));
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        components::register_highlight_languages();
        return cx.new_entity<Host>(Host{});
    }

    // Makes the pane (the click) and draws until its rows are on screen; the milliseconds it took,
    // or a negative number when the rows never showed.
    double open_until_shown(const fs::path& root) {
        const auto start = Clock::now();
        auto diff = cx.new_entity<git_diff::GitDiff>([&](gui::Context<git_diff::GitDiff>& c) {
            return git_diff::new_git_diff_item({root, "big.rs", false}, window.window(), c);
        });
        cx.update(host, [&](Host& h, gui::Context<Host>& c) {
            h.diff = diff;
            c.notify();
        });
        bool shown = false;
        for (int frame = 0; frame < 1000 && !shown; ++frame) {
            window.run_until_parked();
            window.draw();
            const auto& comparison = cx.read(diff).comparison();
            shown = comparison && !cx.read(*comparison).computing() &&
                    cx.read(*comparison).inserted_lines() > 0;
        }
        const double took = ms_since(start);
        cx.update(host, [&](Host& h, gui::Context<Host>& c) {
            h.diff.reset();
            c.notify();
        });
        cx.update(diff, [](git_diff::GitDiff& d, gui::Context<git_diff::GitDiff>& c) {
            d.close(c.app());
        });
        window.run_until_parked();
        window.draw();
        return shown ? took : -1;
    }
};

// The child of one first-diff round: prints "first diff <ms>" and exits.
int first_diff_child(const fs::path& root, bool lookup_at_launch) {
    // The app starts its lookup of git on its thread pool once its first frame is up; the click
    // comes once the lookup has finished (its own time is printed beside).
    Ui ui;
    const auto launched = Clock::now();
    std::thread lookup;
    double lookup_ms = 0;
    if (lookup_at_launch)
        lookup = std::thread([&] {
            (void)git::git_login_shell_path();
            lookup_ms = ms_since(launched);
        });
    if (lookup.joinable())
        lookup.join();
    const double took = ui.open_until_shown(root);
    if (lookup_at_launch)
        std::printf("lookup %.3f\n", lookup_ms);
    if (took < 0) {
        std::fprintf(stderr, "the diff never showed its rows\n");
        return 1;
    }
    std::printf("first diff %.3f\n", took);
    return 0;
}

// One first-diff round: this program again as a fresh process; its figure, or negative, and the
// time its lookup of git took when it started one at launch.
double first_diff_round(const char* self, const fs::path& root, bool lookup_at_launch,
                        std::vector<double>& lookups) {
    std::string command = std::string("'") + self + "' --first-diff '" + root.string() + "'";
    if (lookup_at_launch)
        command += " --lookup-at-launch";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
        return -1;
    char line[256] = {};
    double took = -1;
    double lookup = -1;
    while (std::fgets(line, sizeof line, child)) {
        std::sscanf(line, "first diff %lf", &took);
        std::sscanf(line, "lookup %lf", &lookup);
    }
    if (lookup >= 0)
        lookups.push_back(lookup);
    if (::pclose(child) != 0)
        return -1;
    return took;
}

double peer_round(const fs::path& root) {
    const auto start = Clock::now();
    const size_t printed = bare_git(root, {"--no-pager", "diff", "--no-color", "--", "big.rs"});
    const double took = ms_since(start);
    return printed ? took : -1;
}

void print_figure(const char* what, const std::vector<double>& ours,
                  const std::vector<double>& peer) {
    const double a = bench::median(ours), b = bench::median(peer);
    std::printf("%s (median of %zu alternated rounds)\n", what, ours.size());
    std::printf("  ours     %8.1f ms\n  git diff %8.1f ms\n  ratio    %8.1f x\n", a, b, a / b);
}

// A repository holding big.rs as committed, changed in the working tree when `changed`.
void make_repository(const fs::path& root, bool changed) {
    fs::create_directories(root);
    run(root, {"init", "-q", "-b", "main"});
    std::ofstream(root / "big.rs", std::ios::binary) << rust_file(97);
    run(root, {"add", "big.rs"});
    run(root, {"-c", "user.name=B", "-c", "user.email=b@example.com", "commit", "-q", "-m", "x"});
    if (changed)
        std::ofstream(root / "big.rs", std::ios::binary) << rust_file(89);
}

// The state bench/diff-tab-click starts the application on: in DIR/state, one workspace with two
// tabs, each one diff pane of big.rs: the shown one of DIR/same (no change: "No text changes"),
// the other of DIR/changed (the 5,000 changed lines), a repository nothing else holds.
int prepare_window(const fs::path& dir) {
    using namespace zephrin::app_state;
    const fs::path state = dir / "state", project = dir / "project";
    fs::create_directories(state);
    fs::create_directories(project);
    make_repository(dir / "same", false);
    make_repository(dir / "changed", true);
    auto config = settings::Config::make_default();
    config.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-12-17T00:00:00Z"};
    config.onboarding_complete = true;
    if (auto written = settings::write_settings_file(state / "config.json", config);
        !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
        return 1;
    }
    SessionState session;
    session.workspaces.push_back(workbench::Workbench::new_workspace(1, project));
    for (const char* repo : {"same", "changed"}) {
        TabState tab;
        tab.workspace = 1;
        tab.idle_deadline = AwakeTime{1'000'000, 0};
        tab.pane_group.directory = project;
        tab.pane_group.layout = {LayoutNode{PaneNode{1}}, 1, 2};
        tab.pane_group.panes.emplace_back(1,
                                          DiffRequest{fs::canonical(dir / repo), "big.rs", false});
        session.tabs.push_back(std::move(tab));
    }
    session.active_workspace = 1;
    session.active = 0;
    auto launched =
        open_store_at_launch(std::make_shared<agent::AgentStores>(), state, default_checkpoint);
    if (!launched.store.has_writer()) {
        std::fprintf(stderr, "cannot open the session store in %s\n", state.c_str());
        return 1;
    }
    launched.store.save_snapshot(std::make_shared<const SessionState>(std::move(session)));
    return 0;  // the store flushes as it goes
}

}  // namespace

int main(int argc, char** argv) {
    // bench/diff-tab-click's helpers: the state it starts the application on, and one round of
    // the peer ("peer <ms>").
    if (argc == 3 && std::strcmp(argv[1], "--prepare-window") == 0)
        return prepare_window(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--peer") == 0) {
        const double took = peer_round(argv[2]);
        std::printf("peer %.3f\n", took);
        return took < 0 ? 1 : 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--first-diff") == 0)
        return first_diff_child(argv[2],
                                argc >= 4 && std::strcmp(argv[3], "--lookup-at-launch") == 0);
    bench::print_left_out(
        "the event loop, the tab switch, and the frame drawn into pixels and put on screen (a test "
        "window keeps the scene it is handed); bench/diff-tab-click times a click on the tab to "
        "the rows on a real window's screen");
    zephrin::testing::TempDir dir("git-diff-bench");
    const fs::path root = dir.path();
    run(root, {"init", "-q", "-b", "main"});
    std::ofstream(root / "big.rs", std::ios::binary) << rust_file(97);
    run(root, {"add", "big.rs"});
    run(root, {"-c", "user.name=B", "-c", "user.email=b@example.com", "commit", "-q", "-m", "x"});
    // Every line differs in one number: a replaced block of 5,000 lines with word emphasis.
    std::ofstream(root / "big.rs", std::ios::binary) << rust_file(89);

    // The first diff of a process, without and with the lookup the launch starts.
    for (const bool at_launch : {false, true}) {
        std::vector<double> ours, peer, lookups;
        for (int round = 0; round < kRounds; ++round) {
            const bool peer_first = round % 2 == 0;
            const double p1 = peer_first ? peer_round(root) : 0;
            const double o = first_diff_round(argv[0], root, at_launch, lookups);
            const double p = peer_first ? p1 : peer_round(root);
            if (o < 0 || p < 0) {
                std::fprintf(stderr, "a first-diff round failed\n");
                return 1;
            }
            ours.push_back(o);
            peer.push_back(p);
        }
        print_figure(at_launch ? "first diff of a process, clicked after the launch's lookup of git"
                               : "first diff of a process, git looked up on first use",
                     ours, peer);
        if (at_launch)
            std::printf("  (the lookup itself, from the first frame: %.1f ms)\n",
                        bench::median(lookups));
    }

    Ui ui;
    // The panel that was clicked has read the repository's status a moment ago.
    auto found = git::discover_repository(root, git::CancellationToken());
    if (!found || !*found) {
        std::fprintf(stderr, "no repository\n");
        return 1;
    }
    const git::Repository panel_repository = **found;

    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        const bool peer_first = round % 2 == 0;
        std::ofstream(root / "big.rs", std::ios::binary) << rust_file(round % 2 ? 83 : 89);
        const double p1 = peer_first ? peer_round(root) : 0;
        // The file changed again and the panel's refresh saw it; nothing of the file is cached.
        {
            std::lock_guard lock(panel_repository.shared->blob_mutex);
            panel_repository.shared->blobs.clear();
        }
        panel_repository.shared->status_generation.fetch_add(1);
        (void)git::cached_repository_status(panel_repository);
        const double o = ui.open_until_shown(root);
        const double p = peer_first ? p1 : peer_round(root);
        if (o < 0 || p < 0) {
            std::fprintf(stderr, "the diff never showed its rows\n");
            return 1;
        }
        ours.push_back(o);
        peer.push_back(p);
    }
    print_figure("later diff, the panel's status fresh, click to rows drawn", ours, peer);
    return 0;
}
