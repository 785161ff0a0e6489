// A diff pane of a 5,000-line change to a Rust file, from the moment it is made (the click in the
// git panel, whose status read is fresh) to the first drawn frame that shows both sides with their
// changed lines and words marked, beside `git diff` of the same file started as a shell starts it
// and read to its end. Nothing of the file is cached when a round starts. Rounds alternate
// between the two; the medians and their ratio are printed. The pane's work off the main thread
// runs on the test dispatcher's one thread (the two sides' reads still overlap), so the figure
// is what the work costs without the overlap of comparing and drawing a real machine gives.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
#include "settings/settings_global.h"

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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    zephrin::testing::TempDir dir("git-diff-bench");
    const fs::path root = dir.path();
    run(root, {"init", "-q", "-b", "main"});
    std::ofstream(root / "big.rs", std::ios::binary) << rust_file(97);
    run(root, {"add", "big.rs"});
    run(root, {"-c", "user.name=B", "-c", "user.email=b@example.com", "commit", "-q", "-m", "x"});
    // Every line differs in one number: a replaced block of 5,000 lines with word emphasis.
    std::ofstream(root / "big.rs", std::ios::binary) << rust_file(89);

    gui::TestAppContext cx;
    std::vector<std::span<const uint8_t>> fonts;
    for (const auto& f : assets::builtin_fonts())
        fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
    gui::install_test_platform(cx.app(), fonts);
    components::theme::Theme::install(cx.app());
    auto [tx, rx] = persist::channel<std::string>(1);
    settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
    components::register_highlight_languages();
    auto host = cx.new_entity<Host>(Host{});
    auto window = gui::TestWindow::open(cx, gui::root_view(host), {1100, 740});

    // The panel that was clicked has read the repository's status a moment ago.
    auto found = git::discover_repository(root, git::CancellationToken());
    if (!found || !*found) {
        std::fprintf(stderr, "no repository\n");
        return 1;
    }
    const git::Repository panel_repository = **found;

    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        {
            std::ofstream(root / "big.rs", std::ios::binary) << rust_file(round % 2 ? 83 : 89);
            const auto start = Clock::now();
            const size_t printed = bare_git(root, {"--no-pager", "diff", "--", "big.rs"});
            peer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!printed) {
                std::fprintf(stderr, "git diff printed nothing\n");
                return 1;
            }
        }
        // The file changed again and the panel's refresh saw it; nothing of the file is cached, as
        // at the first look at it.
        std::ofstream(root / "big.rs", std::ios::binary) << rust_file(round % 2 ? 83 : 89);
        {
            std::lock_guard lock(panel_repository.shared->blob_mutex);
            panel_repository.shared->blobs.clear();
        }
        panel_repository.shared->status_generation.fetch_add(1);
        (void)git::cached_repository_status(panel_repository);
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
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!shown) {
            std::fprintf(stderr, "the diff never showed its rows\n");
            return 1;
        }
        cx.update(host, [&](Host& h, gui::Context<Host>& c) {
            h.diff.reset();
            c.notify();
        });
        cx.update(diff, [](git_diff::GitDiff& d, gui::Context<git_diff::GitDiff>& c) {
            d.close(c.app());
        });
        window.run_until_parked();
        window.draw();
    }
    const double a = median(ours), b = median(peer);
    std::printf("diff pane of a %d-line change, click to rows drawn (median of %d)\n", kLines,
                kRounds);
    std::printf("  ours     %8.1f ms\n  git diff %8.1f ms\n  ratio    %8.1f x\n", a, b, a / b);
    return 0;
}
