/*
 * Runs a pane that shows one file's git diff as text, pictures or a message, and keeps it current
 * by polling. load() takes copies of the request and repository to run_load() on a background
 * task; the outcome returns to apply_load(), which changes the pane only where the result differs.
 * A set load_task_ means a load is running, and further calls are dropped until it ends. failure_
 * and dismissed_ live beside loaded_, so a failed refresh leaves the last good diff on screen. The
 * pane is reached through weak handles, and close() ends its work when it is released.
 */
#include "git_diff/git_diff.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "components/input/input_state.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "document/file_kind.h"
#include "file_comparison/file_comparison.h"
#include "git_feedback/git_feedback.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::git_diff {
namespace {

// Without a settings global, wrapping is off.
bool word_wrap(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().editor_word_wrap;
}

bool same_failure(const git::GitFailure& a, const git::GitFailure& b) {
    return a.title == b.title && a.message == b.message && a.output == b.output && a.kind == b.kind;
}

}  // namespace

// A dismissal outlives a repeat of the same failure, so polling does not bring the notice back; a
// failure that differs in title, message, output or kind shows again. The comparison has to come
// before the move, which overwrites the old failure.
void set_status_failure(std::optional<git::GitFailure>& slot, bool& dismissed,
                        git::GitFailure next) {
    dismissed = dismissed && slot && same_failure(*slot, next);
    slot = std::move(next);
}

namespace {

// Whether the status lists the request's file with a change in the index.
bool staged_whole(const git::Repository& repo, const DiffRequest& request) {
    // A status that cannot be read counts as not staged, so the caller keeps the result it has.
    auto status = git::cached_repository_status(repo);
    if (!status)
        return false;
    // Status paths use forward slashes, so the request's path is brought to that form before the
    // comparison.
    const std::string path = request.path.generic_string();
    for (const auto& file : (*status)->files)
        if (file.path == path)
            return file.index_status != '.' && !file.unmerged && !file.untracked;
    return false;
}

// Texts up to this size are compared within the load, which takes a few milliseconds more; a
// larger text would stay off the screen while it is compared, so it is shown first and its marks
// follow from the comparison's own work.
constexpr size_t kCompareWithLoad = size_t{1} << 20;

}  // namespace

// Works on its arguments alone and touches no pane, which lets it run in the background. Failures
// travel in outcome.result.
LoadOutcome run_load(const DiffRequest& request, std::optional<git::Repository> repository,
                     git::CancellationToken token, CompareTexts compare) {
    LoadOutcome outcome;
    // The panel the diff was opened from holds the repository already: its handle is taken
    // over, so a first load runs no discovery.
    if (!repository)
        repository = git::live_repository(request.root, token);
    if (!repository) {
        // A search that failed and a search that found no repository are different outcomes with
        // different errors. Both return before outcome.repository is set, so after apply_load()
        // the pane holds no handle from this load.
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
    // The reads use the handle with this load's token, so cancelling it reaches them.
    git::Repository handle = repository->with_cancellation(token);
    outcome.result = git::load_diff_sides(handle, {request.root, request.path, request.staged});
    // Equal sides in an unstaged diff can mean that the file was staged since the pane opened. If
    // a.txt is staged whole, its unstaged sides are equal and its index status is M, so the staged
    // sides are read instead. They replace the result only if they could be read and differ;
    // otherwise the unstaged result stands and no error is raised.
    if (!request.staged && outcome.result && !(*outcome.result)->image &&
        (*outcome.result)->old_text == (*outcome.result)->new_text &&
        staged_whole(handle, request)) {
        auto staged = git::load_diff_sides(handle, {request.root, request.path, true});
        if (staged && (*staged)->old_text != (*staged)->new_text) {
            outcome.result = std::move(staged);
            outcome.now_staged = true;
        }
    }
    // Equal texts need no comparison, as the pane builds no editors for them. The larger side
    // decides the limit: a 10-byte text against one of 2 MiB is left for later.
    if (compare == CompareTexts::Yes && outcome.result && !(*outcome.result)->image) {
        const git::LoadedDiff& loaded = **outcome.result;
        if (loaded.old_text != loaded.new_text &&
            std::max(loaded.old_text.size(), loaded.new_text.size()) <= kCompareWithLoad) {
            // The ropes travel with the result because show_text() builds the editors from these
            // same ropes.
            file_comparison::ComparedTexts compared{
                components::Rope(loaded.old_text), components::Rope(loaded.new_text), {}};
            compared.result = file_comparison::compare_texts(compared.old_text, compared.new_text);
            outcome.compared = std::move(compared);
        }
    }
    return outcome;
}

GitDiff::GitDiff(DiffRequest request, gui::FocusHandle focus, gui::Entity<popup::PopupHost> host,
                 uint64_t window)
    : request_(std::move(request)),
      focus_(std::move(focus)),
      popup_host_(std::move(host)),
      window_(window) {}
GitDiff::GitDiff(GitDiff&&) noexcept = default;
GitDiff& GitDiff::operator=(GitDiff&&) noexcept = default;
GitDiff::~GitDiff() = default;

// The first draw, the timer, a retry and the creation of the pane all come here, and a call during
// a running load does nothing.
void GitDiff::load(gui::Context<GitDiff>& cx) {
    if (load_task_)
        return;
    if (token_)
        token_->cancel();
    // The copy kept in token_ is the one close() cancels; the background work holds its own.
    git::CancellationToken token;
    token_ = token;
    // The reads start now, not once the task below first runs: that waits for the frame being
    // drawn, and a first diff's rows wait for the reads.
    const CompareTexts compare = comparison_ ? CompareTexts::No : CompareTexts::Yes;
    // Request and repository are captured by value, so the pane may change or go away while the
    // reads run. An existing comparison makes the load skip comparing, since its editors are
    // reused and would not take the result.
    gui::Task<LoadOutcome> running = cx.background_spawn(
        [request = request_, repository = repository_, token, compare]() mutable {
            return run_load(request, std::move(repository), token, compare);
        });
    load_task_ = cx.spawn([running = std::move(running)](gui::WeakEntity<GitDiff> self,
                                                         gui::App& app) mutable -> gui::Task<void> {
        // If the pane is gone by now, the update fails and the outcome is dropped.
        LoadOutcome outcome = co_await running;
        (void)self.update(app, [&](GitDiff& d, gui::Context<GitDiff>& c) {
            // A pane whose window closed drops what its load brought.
            gui::Window* window = gui::find_window(c.app(), d.window_);
            // Task and token are cleared here too; otherwise load() would take this load as still
            // running and refuse the next one.
            if (!window) {
                d.load_task_.reset();
                d.token_.reset();
                return;
            }
            d.apply_load(std::move(outcome), *window, c);
        });
    });
}

// Runs with a live window after each load that ends, whether it succeeded or failed. On failure
// loaded_ stays as it is, and render() puts the notice above the old content or, if there is none,
// in its place.
void GitDiff::apply_load(LoadOutcome outcome, gui::Window& window, gui::Context<GitDiff>& cx) {
    // The task is still running here; dropping its handle only forgets it.
    load_task_.reset();
    token_.reset();
    repository_ = std::move(outcome.repository);
    // Both are taken before anything changes, to tell at the end whether the notice on screen
    // differs.
    const bool was_visible = failure_ && !dismissed_;
    const std::optional<git::GitFailure> before = failure_;
    bool changed = false;
    if (!outcome.result) {
        set_status_failure(failure_, dismissed_,
                           git::classify_git_error(kLoadTitle, outcome.result.error()));
    } else {
        // Success also forgets the dismissal, so the same failure shows again if it returns later.
        failure_.reset();
        dismissed_ = false;
        // From now on loads ask for the staged sides directly. The event tells listeners that the
        // request is no longer the one the pane was opened with.
        if (outcome.now_staged && !request_.staged) {
            request_.staged = true;
            cx.emit(RequestChanged{});
        }
        auto next = std::move(*outcome.result);
        // A poll that brings the same content stops here, leaving editors, pictures and applied_
        // untouched.
        if (!(loaded_ && (loaded_ == next || git::same_loaded(*loaded_, *next)))) {
            changed = true;
            // Pictures and text exclude each other: each branch lets go of the other kind first,
            // because render() and focus() choose by which members are set.
            if (next->image) {
                release_text(window, cx);
                set_images(*next->image, cx);
            } else {
                // The pictures go; the keyboard, when it was in one, stays with the pane.
                for (const auto* side : {&before_, &after_})
                    if (*side && window.contains_focused((*side)->focus))
                        window.focus(focus_);
                before_.reset();
                after_.reset();
                if (next->old_text != next->new_text)
                    show_text(*next, std::move(outcome.compared), window, cx);
                else
                    release_text(window, cx);
            }
            loaded_ = std::move(next);
        }
    }
    // A repeat of a dismissed failure is invisible before and after, so it causes no redraw; a
    // visible one redraws only if its content differs.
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

// Puts new texts into the existing editors, or builds an editor for the newer side and a
// comparison around it. Called with sides that differ; equal sides go to release_text() instead.
void GitDiff::show_text(const git::LoadedDiff& loaded,
                        std::optional<file_comparison::ComparedTexts> compared, gui::Window& window,
                        gui::Context<GitDiff>& cx) {
    using file_comparison::FileComparison;
    if (comparison_ && newer_) {
        // The same editors take the new texts: caret, selection and scroll stay where they were.
        newer_->update(cx.app(),
                       [&](components::InputState& s, gui::Context<components::InputState>& ic) {
                           s.reload_text(components::Rope(loaded.new_text), ic);
                       });
        comparison_->update(cx.app(), [&](FileComparison& f, gui::Context<FileComparison>& c) {
            f.set_titles(loaded.old_label, loaded.new_label, c);
            f.set_left_text(components::Rope(loaded.old_text), c);
        });
        return;
    }
    release_text(window, cx);
    const std::string language(document::language_for_path(request_.path));
    const bool wrap = word_wrap(cx.app());
    // The texts the load compared are the editors' own, so the comparison finds them its own.
    components::Rope old_text = compared ? compared->old_text : components::Rope(loaded.old_text);
    components::Rope new_text = compared ? compared->new_text : components::Rope(loaded.new_text);
    auto newer =
        cx.app().new_entity<components::InputState>([&](gui::Context<components::InputState>& c) {
            return components::InputState(window, c)
                .code_editor(language)
                .soft_wrap(wrap)
                .default_text(std::move(new_text));
        });
    // The subscription holds the editor weakly, so it does not keep it alive. It lives in
    // wrap_follow_ and goes with the editor in release_text() and close().
    if (cx.app().has_global<settings::Settings>())
        wrap_follow_ = cx.app().observe_global<settings::Settings>(
            [editor = newer.downgrade()](gui::App& app) {
                const bool now = word_wrap(app);
                (void)editor.update(
                    app, [&](components::InputState& s, gui::Context<components::InputState>& c) {
                        s.set_soft_wrap(now, c);
                    });
            });
    // `newer` is shared: the comparison shows it, and newer_ keeps a handle for reloading and
    // focus. The ropes were copied out above, so `compared` can be moved away here.
    auto comparison = cx.app().new_entity<FileComparison>([&](gui::Context<FileComparison>& c) {
        return FileComparison(std::move(old_text), language, newer, window, c, std::move(compared));
    });
    comparison.update(cx.app(), [&](FileComparison& f, gui::Context<FileComparison>& c) {
        f.set_titles(loaded.old_label, loaded.new_label, c);
    });
    // The keyboard that was on the pane itself goes into the comparison.
    const bool focus_new = window.is_focused(focus_);
    newer_ = newer;
    comparison_ = std::move(comparison);
    if (focus_new)
        newer.update(cx.app(),
                     [&](components::InputState& s, gui::Context<components::InputState>& c) {
                         s.focus(window, c);
                     });
}

// Does nothing without a comparison. The keyboard goes back to the pane first, so that it is not
// left in an editor about to disappear.
void GitDiff::release_text(gui::Window& window, gui::Context<GitDiff>& cx) {
    if (!comparison_)
        return;
    if (newer_ && window.contains_focused(cx.app().read(*newer_).focus_handle()))
        window.focus(focus_);
    // The older side's editor is reached through the comparison, so this check must come before
    // the handle is moved out.
    if (window.contains_focused(cx.app().read(cx.app().read(*comparison_).left()).focus_handle()))
        window.focus(focus_);
    // The members are cleared while a local handle keeps the comparison for its release, so the
    // pane no longer refers to it by the time release runs.
    auto comparison = std::move(*comparison_);
    comparison_.reset();
    newer_.reset();
    wrap_follow_.reset();
    comparison.update(cx.app(),
                      [](file_comparison::FileComparison& f,
                         gui::Context<file_comparison::FileComparison>& c) { f.release(c); });
}

// Before the first successful load, or when the result is no file, the request is ignored. With
// root /r, the path src/a.c opens /r/src/a.c.
void GitDiff::request_open_file(gui::Context<GitDiff>& cx) {
    if (!loaded_ || !loaded_->is_file)
        return;
    cx.emit(OpenFile{request_.path.is_absolute() ? request_.path : request_.root / request_.path});
}

// While nothing is loaded, or just a message is shown, the pane's own handle takes the keyboard.
void GitDiff::focus(gui::Window& window, gui::App& app) const {
    // An image comparison takes the keyboard in its newer side, else in its older one; a text
    // comparison in its newer editor.
    if (after_)
        window.focus(after_->focus);
    else if (before_)
        window.focus(before_->focus);
    else if (newer_)
        window.focus(app.read(*newer_).focus_handle());
    else
        window.focus(focus_);
}

// Cancels before dropping the task, so that reads still running are told to stop. There is no
// window here, hence no focus to hand back as in release_text(). Dropping refresh_task_ ends the
// polling.
void GitDiff::close(gui::App& app) {
    if (token_)
        token_->cancel();
    token_.reset();
    load_task_.reset();
    refresh_task_.reset();
    before_.reset();
    after_.reset();
    wrap_follow_.reset();
    newer_.reset();
    if (comparison_) {
        auto comparison = std::move(*comparison_);
        comparison_.reset();
        comparison.update(app,
                          [](file_comparison::FileComparison& f,
                             gui::Context<file_comparison::FileComparison>& c) { f.release(c); });
    }
}

// Waits before loading, because render() has just asked for a load itself. A tick that falls into
// a running load is dropped by load(), so slow reads do not pile up. The loop ends once the pane
// is gone.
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

gui::AnyElement GitDiff::render(gui::Window& window, gui::Context<GitDiff>& cx) {
    // Refreshed on each draw, so a pane moved to another window has its next result applied there.
    window_ = window.id();
    // Polling begins with the first draw, not at creation. If the load begun at creation is still
    // running, this call to load() does nothing.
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
    // Shared by the two notices below and weak towards the pane, so a notice that outlives the
    // pane does nothing.
    auto retry = std::make_shared<const std::function<void(gui::Window&, gui::App&)>>(
        [weak](gui::Window&, gui::App& a) {
            (void)weak.update(a, [](GitDiff& d, gui::Context<GitDiff>& c) { d.load(c); });
        });
    // With content loaded, the failure is a strip above it that can be dismissed.
    if (failure_ && !dismissed_ && loaded_) {
        auto notice =
            git_feedback::Notice::make("git-diff-error", *failure_, popup_host_.downgrade());
        notice.on_retry = retry;
        notice.on_dismiss = std::make_shared<const std::function<void(gui::Window&, gui::App&)>>(
            [weak](gui::Window&, gui::App& a) {
                (void)weak.update(a, [](GitDiff& d, gui::Context<GitDiff>& c) {
                    // failure_ is kept, since set_status_failure() needs it to recognize a repeat.
                    d.dismissed_ = true;
                    c.notify();
                });
            });
        root = std::move(root).child(std::move(notice).render(window, cx.app()));
    }
    auto body = gui::div().flex_1().min_h(gui::px(0)).flex_col();
    if (loaded_ && (before_ || after_)) {
        body = std::move(body).child(render_images(window, cx));
    } else if (loaded_ && comparison_) {
        body = std::move(body).child(gui::view(*comparison_));
    } else if (loaded_) {
        // Reached when a load succeeded but left neither pictures nor a comparison, as with equal
        // texts; a missing message leaves the area empty.
        body = std::move(body)
                   .justify_center()
                   .p_x(gui::rems(1))
                   .text_center()
                   .text_color(gui::rgb(role::muted_text))
                   .child(loaded_->message.value_or(""));
    } else if (failure_) {
        // Nothing has ever loaded, so the notice fills the body and gets no dismiss action, as
        // there would be nothing beneath it.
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
    cx.on_release([](GitDiff& d, gui::App& app) { d.close(app); }).detach();
    auto host = cx.app().new_entity<popup::PopupHost>(popup::PopupHost());
    GitDiff diff(std::move(request), window.focus_handle(), std::move(host), window.id());
    // Starts reading before the first draw. `diff` is still a local that will be moved, which
    // works because the load reaches the pane through its weak entity handle and not through this
    // object's address.
    diff.load(cx);
    return diff;
}

}  // namespace zephrin::git_diff
