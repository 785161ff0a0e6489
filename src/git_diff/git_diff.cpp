#include "git_diff/git_diff.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <utility>

#include "agent/search_path.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::git_diff {
namespace {

// A side draws at most this many lines; a longer diff ends with a note.
constexpr size_t kShownLines = 2000;
constexpr const char* kNoGit = "git could not be started";
constexpr const char* kNoChanges = "No changes";
constexpr const char* kBinary = "Binary file changed";
constexpr const char* kLoading = "Loading…";

// "-12,3" or "+7" after the sign: the first line's number.
uint32_t hunk_start(std::string_view range) {
    if (range.empty())
        return 0;
    range.remove_prefix(1);
    uint32_t value = 0;
    std::from_chars(range.data(), range.data() + range.size(), value);
    return value;
}

}  // namespace

std::vector<std::string> diff_arguments(const DiffRequest& request, uint32_t context_lines) {
    std::vector<std::string> args{
        "-C",         request.root.string(), "diff",
        "--no-color", "--no-ext-diff",       "-U" + std::to_string(context_lines)};
    if (request.staged)
        args.emplace_back("--cached");
    // After "--", a path is never read as an option.
    args.emplace_back("--");
    args.push_back(request.path.string());
    return args;
}

LoadedDiff parse_unified_diff(std::string_view text) {
    LoadedDiff out;
    bool in_hunk = false;
    uint32_t old_no = 0;
    uint32_t new_no = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with("@@")) {
            in_hunk = true;
            // "@@ -a,b +c,d @@ context"
            size_t minus = line.find(" -");
            size_t plus = line.find(" +");
            if (minus != std::string_view::npos)
                old_no = hunk_start(line.substr(minus + 1, line.find(' ', minus + 1) - minus - 1));
            if (plus != std::string_view::npos)
                new_no = hunk_start(line.substr(plus + 1, line.find(' ', plus + 1) - plus - 1));
            DiffLine header{DiffLine::Kind::Hunk, std::nullopt, std::string(line)};
            out.old_side.push_back(header);
            out.new_side.push_back(std::move(header));
            continue;
        }
        if (!in_hunk) {
            if (line.starts_with("Binary files "))
                out.binary = true;
            continue;
        }
        if (line.empty()) {
            // A blank context line whose leading space an editor trimmed.
            out.old_side.push_back({DiffLine::Kind::Context, old_no++, {}});
            out.new_side.push_back({DiffLine::Kind::Context, new_no++, {}});
            continue;
        }
        std::string body(line.substr(1));
        switch (line.front()) {
            case ' ':
                out.old_side.push_back({DiffLine::Kind::Context, old_no++, body});
                out.new_side.push_back({DiffLine::Kind::Context, new_no++, std::move(body)});
                break;
            case '-':
                out.old_side.push_back({DiffLine::Kind::Removed, old_no++, std::move(body)});
                break;
            case '+':
                out.new_side.push_back({DiffLine::Kind::Added, new_no++, std::move(body)});
                break;
            case '\\':
                // "\ No newline at end of file"
                break;
            default:
                // The next file's header, had git given more than one.
                in_hunk = false;
                break;
        }
    }
    return out;
}

Result<LoadedDiff> run_diff(const DiffRequest& request, uint32_t context_lines,
                            const agent::ChildCancel& cancel) {
    auto git = agent::find_executable(agent::agent_search_path(), "git");
    if (!git)
        return Error(kNoGit);
    agent::ChildCommand command{*git, diff_arguments(request, context_lines), {}};
    // Nothing git runs on its own (a pager, a credential prompt) may wait for a terminal.
    command.env["GIT_PAGER"] = "cat";
    command.env["GIT_TERMINAL_PROMPT"] = "0";
    command.env["GIT_OPTIONAL_LOCKS"] = "0";
    // Git's own first line of complaint.
    auto refused = [](const agent::ProcessOutput& out) {
        std::string message(agent::trim_whitespace(agent::utf8_lossy(out.err)));
        message = message.substr(0, message.find('\n'));
        return Error(message.empty() ? std::string(kNoGit) : message);
    };
    // Outside a repository git would compare files instead: the folder must be one first.
    agent::ChildCommand check = command;
    check.args = {"-C", request.root.string(), "rev-parse", "--is-inside-work-tree"};
    auto inside = agent::run_to_completion(check, cancel);
    if (!inside)
        return inside.error();
    if (!inside->success())
        return refused(*inside);
    auto output = agent::run_to_completion(command, cancel);
    if (!output)
        return output.error();
    if (!output->success())
        return refused(*output);
    LoadedDiff loaded = parse_unified_diff(agent::utf8_lossy(output->out));
    std::error_code ec;
    const Path file = request.path.is_absolute() ? request.path : request.root / request.path;
    loaded.file_exists = std::filesystem::is_regular_file(file, ec);
    return loaded;
}

GitDiff::GitDiff(DiffRequest request, gui::Entity<DiffInner> inner, gui::FocusHandle focus)
    : request_(std::move(request)), inner_(std::move(inner)), focus_(std::move(focus)) {}
GitDiff::GitDiff(GitDiff&&) noexcept = default;
GitDiff& GitDiff::operator=(GitDiff&&) noexcept = default;
GitDiff::~GitDiff() = default;

const std::optional<LoadedDiff>& GitDiff::loaded(const gui::App& app) const {
    return app.read(inner_).loaded;
}

void GitDiff::load(gui::Context<GitDiff>& cx) {
    if (cancel_)
        cancel_->cancel();
    agent::ChildCancel cancel;
    cancel_ = cancel;
    const uint32_t context = cx.app().has_global<settings::Settings>()
                                 ? settings::current_config(cx.app()).diff_context_lines
                                 : settings::Config{}.diff_context_lines;
    load_ = cx.spawn([request = request_, context, cancel](gui::WeakEntity<GitDiff> self,
                                                           gui::App& app) -> gui::Task<void> {
        gui::Task<Result<LoadedDiff>> running =
            app.background_spawn([=] { return run_diff(request, context, cancel); });
        Result<LoadedDiff> result = co_await running;
        (void)self.update(app, [&](GitDiff& d, gui::Context<GitDiff>& c) {
            // The task is still running here; dropping its handle only forgets it.
            d.load_.reset();
            d.inner_.update(c.app(), [&](DiffInner& inner, gui::Context<DiffInner>& ic) {
                if (result) {
                    inner.old_lines = result->old_side;
                    inner.new_lines = result->new_side;
                    inner.loaded = std::move(*result);
                    inner.error.reset();
                } else {
                    inner.error = result.error().to_string();
                }
                ic.notify();
            });
        });
    });
}

void GitDiff::request_open_file(gui::Context<GitDiff>& cx) {
    const auto& loaded = this->loaded(cx.app());
    if (!loaded || !loaded->file_exists)
        return;
    cx.emit(OpenFile{request_.path.is_absolute() ? request_.path : request_.root / request_.path});
}

void GitDiff::focus(gui::Window& window) const {
    window.focus(focus_);
}

void GitDiff::close() {
    if (cancel_)
        cancel_->cancel();
    cancel_.reset();
    load_.reset();
}

gui::AnyElement GitDiff::render(gui::Window& window, gui::Context<GitDiff>& cx) {
    (void)window;
    const DiffInner& inner = cx.app().read(inner_);
    auto root = gui::div()
                    .id("git-diff")
                    .size_full()
                    .flex()
                    .flex_col()
                    .bg(gui::rgb(role::window_background))
                    .track_focus(focus_)
                    .text_size(gui::abs_rems(0.8125f));
    auto note = [](std::string text) {
        return gui::div()
            .size_full()
            .flex()
            .items_center()
            .justify_center()
            .text_color(gui::rgb(role::muted_text))
            .child(std::move(text));
    };
    if (inner.error)
        return std::move(root).child(note(*inner.error));
    if (!inner.loaded)
        return std::move(root).child(note(kLoading));
    if (inner.loaded->binary)
        return std::move(root).child(note(kBinary));
    if (inner.old_lines.empty() && inner.new_lines.empty())
        return std::move(root).child(note(kNoChanges));
    auto side = [](const std::vector<DiffLine>& lines) {
        auto column = gui::div().flex_1().min_w(gui::px(0)).flex().flex_col().overflow_hidden();
        const size_t shown = std::min(lines.size(), kShownLines);
        for (size_t i = 0; i < shown; ++i) {
            const DiffLine& line = lines[i];
            uint32_t color = role::text;
            if (line.kind == DiffLine::Kind::Added)
                color = role::diff_added;
            else if (line.kind == DiffLine::Kind::Removed)
                color = role::diff_removed;
            else if (line.kind == DiffLine::Kind::Hunk)
                color = role::accent;
            std::string number = line.number ? std::to_string(*line.number) : std::string();
            column = std::move(column).child(
                gui::div()
                    .flex()
                    .flex_row()
                    .child(gui::div()
                               .w(gui::rems(3.0f))
                               .text_color(gui::rgb(role::muted_text))
                               .child(std::move(number)))
                    .child(gui::div().text_color(gui::rgb(color)).child(line.text)));
        }
        if (lines.size() > shown)
            column =
                std::move(column).child(gui::div()
                                            .text_color(gui::rgb(role::muted_text))
                                            .child("… " + std::to_string(lines.size() - shown)));
        return column;
    };
    // The pane's header lies over the top of the content: the lines start below it.
    return std::move(root).child(gui::div()
                                     .flex_1()
                                     .min_h(gui::px(0))
                                     .pt(gui::rems(1.875f))
                                     .flex()
                                     .flex_row()
                                     .overflow_hidden()
                                     .child(side(inner.old_lines))
                                     .child(side(inner.new_lines)));
}

GitDiff new_git_diff_item(DiffRequest request, gui::Window& window, gui::Context<GitDiff>& cx) {
    // Runs once, whatever pane, tab or window let the diff go.
    cx.on_release([](GitDiff& d, gui::App&) { d.close(); }).detach();
    auto inner = cx.app().new_entity<DiffInner>(DiffInner{});
    GitDiff diff(std::move(request), inner, window.focus_handle());
    diff.subscriptions_.push_back(cx.observe(inner, [](GitDiff&, const gui::Entity<DiffInner>&,
                                                       gui::Context<GitDiff>& c) { c.notify(); }));
    diff.load(cx);
    return diff;
}

}  // namespace zephrin::git_diff
