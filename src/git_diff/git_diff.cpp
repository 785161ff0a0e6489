#include "git_diff/git_diff.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "components/spinner.h"
#include "components/theme/roles.h"
#include "git_feedback/git_feedback.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::git_diff {
namespace {

constexpr float kRowRem = 1.25f;

bool same_failure(const git::GitFailure& a, const git::GitFailure& b) {
    return a.title == b.title && a.message == b.message && a.output == b.output && a.kind == b.kind;
}

}  // namespace

void set_status_failure(std::optional<git::GitFailure>& slot, bool& dismissed,
                        git::GitFailure next) {
    dismissed = dismissed && slot && same_failure(*slot, next);
    slot = std::move(next);
}

LoadOutcome run_load(const DiffRequest& request, std::optional<git::Repository> repository,
                     git::CancellationToken token) {
    LoadOutcome outcome;
    if (!repository) {
        auto found = git::discover_repository(request.root, token);
        if (!found) {
            outcome.result = std::move(found).error();
            return outcome;
        }
        if (!*found) {
            outcome.result = Error(std::string(kRepositoryGone));
            return outcome;
        }
        repository = std::move(**found);
    }
    // Each load runs under its own token: the next load is not cancelled with this one.
    outcome.repository = repository->with_cancellation(git::CancellationToken());
    git::Repository handle = repository->with_cancellation(token);
    outcome.result = git::load_diff_sides(handle, {request.root, request.path, request.staged});
    if (outcome.result && !(*outcome.result)->image && !(*outcome.result)->message)
        outcome.aligned = std::make_shared<const AlignedDiff>(
            align_sides((*outcome.result)->old_text, (*outcome.result)->new_text));
    return outcome;
}

GitDiff::GitDiff(DiffRequest request, gui::FocusHandle focus, gui::Entity<popup::PopupHost> host)
    : request_(std::move(request)), focus_(std::move(focus)), popup_host_(std::move(host)) {}
GitDiff::GitDiff(GitDiff&&) noexcept = default;
GitDiff& GitDiff::operator=(GitDiff&&) noexcept = default;
GitDiff::~GitDiff() = default;

void GitDiff::load(gui::Context<GitDiff>& cx) {
    if (load_task_)
        return;
    if (token_)
        token_->cancel();
    git::CancellationToken token;
    token_ = token;
    load_task_ = cx.spawn([request = request_, repository = repository_, token](
                              gui::WeakEntity<GitDiff> self, gui::App& app) -> gui::Task<void> {
        gui::Task<LoadOutcome> running = app.background_spawn(
            [=]() mutable { return run_load(request, std::move(repository), token); });
        LoadOutcome outcome = co_await running;
        (void)self.update(app, [&](GitDiff& d, gui::Context<GitDiff>& c) {
            d.apply_load(std::move(outcome), c);
        });
    });
}

void GitDiff::apply_load(LoadOutcome outcome, gui::Context<GitDiff>& cx) {
    // The task is still running here; dropping its handle only forgets it.
    load_task_.reset();
    token_.reset();
    repository_ = std::move(outcome.repository);
    const bool was_visible = failure_ && !dismissed_;
    const std::optional<git::GitFailure> before = failure_;
    bool changed = false;
    if (!outcome.result) {
        set_status_failure(failure_, dismissed_,
                           git::classify_git_error(kLoadTitle, outcome.result.error()));
    } else {
        failure_.reset();
        dismissed_ = false;
        auto next = std::move(*outcome.result);
        if (!(loaded_ && (loaded_ == next || git::same_loaded(*loaded_, *next)))) {
            changed = true;
            if (next->image) {
                set_images(*next->image, cx);
                aligned_.reset();
            } else {
                before_.reset();
                after_.reset();
                aligned_ = outcome.aligned;
                if (!aligned_ && !next->message)
                    aligned_ = std::make_shared<const AlignedDiff>(
                        align_sides(next->old_text, next->new_text));
            }
            loaded_ = std::move(next);
        }
    }
    const bool visible = failure_ && !dismissed_;
    const bool failure_changed =
        was_visible != visible || (visible && (!before || !same_failure(*before, *failure_)));
    if (changed) {
        ++applied_;
        cx.notify();
    } else if (failure_changed) {
        cx.notify();
    }
}

void GitDiff::request_open_file(gui::Context<GitDiff>& cx) {
    if (!loaded_ || !loaded_->is_file)
        return;
    cx.emit(OpenFile{request_.path.is_absolute() ? request_.path : request_.root / request_.path});
}

void GitDiff::focus(gui::Window& window) const {
    // An image comparison takes the keyboard in its newer side, else in its older one.
    if (after_)
        window.focus(after_->focus);
    else if (before_)
        window.focus(before_->focus);
    else
        window.focus(focus_);
}

void GitDiff::close() {
    if (token_)
        token_->cancel();
    token_.reset();
    load_task_.reset();
    refresh_task_.reset();
    before_.reset();
    after_.reset();
}

void GitDiff::start_refresh(gui::Context<GitDiff>& cx) {
    refresh_task_ = cx.spawn([](gui::WeakEntity<GitDiff> self, gui::App& app) -> gui::Task<void> {
        while (true) {
            co_await gui::timer(kReloadEvery);
            auto alive = self.update(app, [](GitDiff& d, gui::Context<GitDiff>& c) { d.load(c); });
            if (!alive)
                co_return;
        }
    });
}

gui::AnyElement GitDiff::render_text(gui::Window& window, gui::Context<GitDiff>& cx) {
    (void)cx;
    const float rem = window.rem_size();
    const float row_height = rem * kRowRem;
    auto aligned = aligned_;
    const size_t count = aligned->rows.size();
    auto segments = std::make_shared<components::ListSegments>();
    if (count) {
        segments->segments.push_back({0, count, 0, row_height});
        segments->item_count = count;
        segments->total_height = row_height * static_cast<float>(count);
    }
    const size_t digits =
        std::to_string(std::max(aligned->old_lines.size(), aligned->new_lines.size())).size();
    const float gutter = rem * (0.5f + 0.5f * static_cast<float>(std::max<size_t>(digits, 2)));
    auto cell = [gutter](const std::vector<std::string>& lines, std::optional<uint32_t> line,
                         DiffRow::Kind kind, bool old_side) {
        gui::Hsla fill = gui::transparent_black();
        if (kind != DiffRow::Kind::Same && line)
            fill = old_side ? gui::rgb(role::diff_removed).opacity(0.14f)
                            : gui::rgb(role::diff_added).opacity(0.14f);
        else if (!line)
            fill = gui::white().opacity(0.025f);
        auto number = gui::div()
                          .w(gui::px(gutter))
                          .flex_none()
                          .pr(gui::rems(0.5f))
                          .text_right()
                          .text_color(gui::rgb(role::muted_text).opacity(0.7f));
        auto text = gui::div()
                        .flex_1()
                        .min_w(gui::px(0))
                        .overflow_hidden()
                        .whitespace_nowrap()
                        .text_color(gui::rgb(role::text));
        if (line) {
            number = std::move(number).child(std::to_string(*line + 1));
            text = std::move(text).child(lines[*line]);
        }
        return gui::div()
            .flex_1()
            .min_w(gui::px(0))
            .h_full()
            .flex_row()
            .items_center()
            .bg(fill)
            .child(std::move(number))
            .child(std::move(text));
    };
    components::RenderItems render_rows = [aligned, cell, row_height](
                                              components::ItemIndexRange range, gui::Window&,
                                              gui::App&) {
        std::vector<gui::AnyElement> out;
        for (size_t i = range.start; i < range.end && i < aligned->rows.size(); ++i) {
            const DiffRow& row = aligned->rows[i];
            out.push_back(gui::div()
                              .id(gui::ElementId("git-diff-row", static_cast<int64_t>(i)))
                              .w_full()
                              .h(gui::px(row_height))
                              .flex_row()
                              .child(cell(aligned->old_lines, row.old_line, row.kind, true))
                              .child(gui::div().w(gui::px(1)).h_full().bg(gui::rgb(role::divider)))
                              .child(cell(aligned->new_lines, row.new_line, row.kind, false)));
        }
        return out;
    };
    auto label = [](const char* text) {
        return gui::div()
            .flex_1()
            .min_w(gui::px(0))
            .pl(gui::rems(0.75f))
            .truncate()
            .text_size(gui::abs_rems(0.75f))
            .text_color(gui::rgb(role::muted_text))
            .child(std::string(text));
    };
    return gui::div()
        .id("git-diff-comparison")
        .size_full()
        .flex_col()
        .child(gui::div()
                   .flex_none()
                   .h(gui::rems(1.875f))
                   .flex_row()
                   .items_center()
                   .child(label(loaded_->old_label))
                   .child(label(loaded_->new_label)))
        .child(gui::div()
                   .flex_1()
                   .min_h(gui::px(0))
                   .font_family("Geist Mono")
                   .text_size(gui::abs_rems(0.75f))
                   .text_color(gui::rgb(role::text))
                   .child(components::VirtualList("git-diff-rows", std::move(segments),
                                                  std::move(render_rows))
                              .track_scroll(scroll_)
                              .size_full()));
}

gui::AnyElement GitDiff::render(gui::Window& window, gui::Context<GitDiff>& cx) {
    if (!started_) {
        started_ = true;
        load(cx);
        start_refresh(cx);
    }
    auto weak = cx.weak_entity();
    auto root = gui::div()
                    .id("git-diff")
                    .size_full()
                    .flex_col()
                    .pt(gui::rems(1.375f))
                    .bg(gui::rgb(role::window_background))
                    .track_focus(focus_)
                    .font_family("Geist")
                    .text_size(gui::abs_rems(0.8125f))
                    .text_color(gui::rgb(role::text));
    auto retry = std::make_shared<const std::function<void(gui::Window&, gui::App&)>>(
        [weak](gui::Window&, gui::App& a) {
            (void)weak.update(a, [](GitDiff& d, gui::Context<GitDiff>& c) { d.load(c); });
        });
    if (failure_ && !dismissed_ && loaded_) {
        auto notice =
            git_feedback::Notice::make("git-diff-error", *failure_, popup_host_.downgrade());
        notice.on_retry = retry;
        notice.on_dismiss = std::make_shared<const std::function<void(gui::Window&, gui::App&)>>(
            [weak](gui::Window&, gui::App& a) {
                (void)weak.update(a, [](GitDiff& d, gui::Context<GitDiff>& c) {
                    d.dismissed_ = true;
                    c.notify();
                });
            });
        root = std::move(root).child(std::move(notice).render(window, cx.app()));
    }
    auto body = gui::div().flex_1().min_h(gui::px(0)).flex_col();
    if (loaded_ && (before_ || after_)) {
        body = std::move(body).child(render_images(window, cx));
    } else if (loaded_ && aligned_) {
        body = std::move(body).child(render_text(window, cx));
    } else if (loaded_) {
        body = std::move(body)
                   .justify_center()
                   .p_x(gui::rems(1))
                   .text_center()
                   .text_color(gui::rgb(role::muted_text))
                   .child(loaded_->message.value_or(""));
    } else if (failure_) {
        auto notice =
            git_feedback::Notice::make("git-diff-failed", *failure_, popup_host_.downgrade());
        notice.on_retry = retry;
        notice.full = true;
        body = std::move(body).flex_row().child(std::move(notice).render(window, cx.app()));
    } else {
        body = std::move(body).items_center().justify_center().child(
            components::spinner().render(window, cx.app()));
    }
    return std::move(root).child(std::move(body)).child(gui::view(popup_host_));
}

GitDiff new_git_diff_item(DiffRequest request, gui::Window& window, gui::Context<GitDiff>& cx) {
    // Runs once, whatever pane, tab or window let the diff go.
    cx.on_release([](GitDiff& d, gui::App&) { d.close(); }).detach();
    auto host = cx.app().new_entity<popup::PopupHost>(popup::PopupHost());
    GitDiff diff(std::move(request), window.focus_handle(), std::move(host));
    diff.load(cx);
    return diff;
}

}  // namespace zephrin::git_diff
