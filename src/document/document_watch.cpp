// A text document following its file: the folder that holds the file is watched through the
// application's one watcher, every change notice about the file (after 80 ms of quiet) starts a
// refresh, and the refresh's result is applied only when nothing it was computed from changed
// meanwhile. Failures are retried after 2, 4, 8, 16 and then every 30 seconds.

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/log.h"
#include "base/temp_ledger.h"
#include "common/file_watcher.h"
#include "components/input/input_state.h"
#include "document/document.h"
#include "document/file_errors.h"
#include "document/paths.h"
#include "document/texts.h"
#include "file_comparison/file_comparison.h"
#include "gui/executor/channel.h"
#include "gui/window/window.h"
#include "watch/watcher.h"

namespace zephrin::document {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "zephrin::document";

// Not found: the file, or a folder on its way, is not there any more.
bool is_gone(const Error& error) {
    const auto* os = error.find_payload<OsErrorCode>();
    return os && (os->code == ENOENT || os->code == ENOTDIR);
}
constexpr auto kQuietPeriod = 80ms;

// Seconds before the next try after `failures` failures in a row: 2, 4, 8, 16, then 30.
std::chrono::seconds retry_delay(uint32_t failures) {
    const uint32_t exponent = std::min<uint32_t>(failures, 5);
    return std::chrono::seconds(std::min<uint32_t>(1u << exponent, 30));
}

}  // namespace

// The watch of the file's folder and the channel its notices arrive on (one waiting at most).
struct Document::Watch {
    watch::Subscription subscription;
    Path target;
};

void Document::unwatch() {
    watch_.reset();
    watcher_task_.reset();
    retry_task_.reset();
    refresh_task_.reset();
    refresh_again_ = false;
    saved_identity_.reset();
    modified_task_.reset();
    force_reload_.reset();
}

void Document::watch_file(gui::Context<Document>& cx) {
    unwatch();
    if (!path_ || closed_)
        return;
    const Path parent = path_->parent_path();
    if (parent.empty()) {
        schedule_refresh_retry(text::kNoParent, cx);
        return;
    }
    std::error_code ec;
    const Path folder = std::filesystem::canonical(parent, ec);
    if (ec) {
        const bool gone = ec.value() == ENOENT || ec.value() == ENOTDIR;
        schedule_refresh_retry(ec.message(), cx, gone ? Gone::Yes : Gone::No);
        return;
    }
    const std::string name = path_->filename().string();
    if (name.empty() || name == "." || name == "..") {
        schedule_refresh_retry(text::kNoFilename, cx);
        return;
    }
    auto watcher = common::file_watcher(cx.app());
    if (!watcher) {
        schedule_refresh_retry(watcher.error().message(), cx);
        return;
    }
    auto watch = std::make_shared<Watch>();
    watch->target = folder / name;
    auto [sender, receiver] = gui::bounded_channel<int>(1);
    // On the watcher's thread: only what concerns the file, and never more than one waiting.
    auto subscription =
        (*watcher)->subscribe(folder, [sender, target = watch->target](const watch::Event& e) {
            const bool concerns = e.kind == watch::EventKind::Error ||
                                  e.kind == watch::EventKind::Rescan || same_path(e.path, target) ||
                                  (e.to && same_path(*e.to, target));
            if (concerns)
                (void)sender.try_send(1);
        });
    if (!subscription) {
        schedule_refresh_retry(subscription.error().message(), cx);
        return;
    }
    watch->subscription = std::move(*subscription);
    watch_ = std::move(watch);
    watcher_task_ =
        cx.spawn([receiver = std::move(receiver)](gui::WeakEntity<Document> self,
                                                  gui::App& app) mutable -> gui::Task<void> {
            for (;;) {
                auto notice = co_await receiver.recv();
                if (!notice)
                    co_return;
                // A burst of events (a rename over the file, many appends) becomes one refresh.
                co_await gui::timer(kQuietPeriod);
                while (receiver.try_recv()) {
                }
                bool alive = self.update(app, [](Document& d,
                                                 gui::Context<Document>& c) { d.start_refresh(c); })
                                 .ok();
                if (!alive)
                    co_return;
            }
        });
    start_refresh(cx);
}

void Document::start_refresh(gui::Context<Document>& cx) {
    if (!path_ || content_ != Content::Text || !editor_ || closed_)
        return;
    if (saving_ || refresh_task_) {
        refresh_again_ = true;
        return;
    }
    const uint64_t version = editor_version(cx.app());
    const bool force = force_reload_ && *force_reload_ == version;
    force_reload_.reset();
    refresh_again_ = false;
    ReloadInput input{*path_, saved_, saved_identity_, editor_snapshot(cx.app()), force};
    if (saved_on_disk_ && saved_on_disk_->text.same(saved_))
        input.saved_on_disk = saved_on_disk_->identity;
    if (restored_) {
        // Nothing can be typed before the draft is in the editor.
        const bool untouched = !restored_->version || *restored_->version == version;
        if (const auto* ledger = cx.app().try_global<TempLedger>())
            input.own_saves = OwnSaveCheck{ledger->folder, restored_->mark, untouched};
    }
    const auto editor = *editor_;
    refresh_task_ = cx.spawn(
        [input_in = std::move(input), version_in = version, editor_in = editor, force_in = force](
            gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
            // Copied into the frame: the task forgets its own handle below, and with it this
            // lambda.
            const ReloadInput input = input_in;
            const uint64_t version = version_in;
            const auto editor = editor_in;
            const bool force = force_in;
            // Named, not awaited as a temporary: GCC destroys a lambda inside a co_await twice.
            auto reading = app.background_spawn([input] { return reload_document(input); });
            auto result = co_await reading;
            (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
                d.refresh_task_.reset();
                // Computed for another path or another editor: nothing of it applies.
                if (!d.path_ || !same_path(*d.path_, input.path) || d.content_ != Content::Text ||
                    !d.editor_ || d.editor_->id() != editor.id())
                    return;
                if (!result) {
                    d.schedule_refresh_retry(result.error().message(), c,
                                             is_gone(result.error()) ? Gone::Yes : Gone::No);
                } else {
                    d.refresh_failures_ = 0;
                    d.status_.reset();
                    d.missing_ = false;
                    d.reported_failure_.reset();
                    d.retry_task_.reset();
                    if (d.saving_ || !d.saved_.same(input.saved) ||
                        d.editor_version(c.app()) != version) {
                        // Stale: the text or the saved text moved while the file was read.
                        d.refresh_again_ = true;
                    } else {
                        d.saved_identity_ = result->identity;
                        d.saved_on_disk_.reset();
                        // A restored draft older than the user's own save in the file gives
                        // way to it, as to a reload the user asked for.
                        const bool to_file = force || result->own_save == OwnSaveStep::TakeFile;
                        const bool modified_and_not_forced = result->modified && !to_file;
                        if (d.apply_reload(std::move(*result), modified_and_not_forced, c))
                            d.restored_.reset();
                        if (to_file)
                            c.emit(DocumentEvent{event::Clean{}});
                        if (force) {
                            if (gui::Window* w = gui::find_window(c.app(), d.window_id_))
                                d.focus(*w, c.app());
                        }
                    }
                }
                if (d.refresh_again_) {
                    d.refresh_again_ = false;
                    d.start_refresh(c);
                }
                c.notify();
            });
        });
}

bool Document::apply_reload(ReloadResult result, bool modified_and_not_forced,
                            gui::Context<Document>& cx) {
    if (result.own_save == OwnSaveStep::Rebase) {
        // The file holds the user's own save, made after the draft's saved text: it is the saved
        // text now, and the edits stay over it.
        set_saved(std::move(result.text), cx);
        refresh_modified(cx);
        cx.notify();
        return true;
    }
    if (result.editor_matches_file || !modified_and_not_forced) {
        if (result.edits) {
            bool applied = editor_->update(
                cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
                    return s.apply_edits(*result.edits, c);
                });
            if (!applied) {
                refresh_again_ = true;
                return false;
            }
        }
        set_saved(editor_snapshot(cx.app()), cx);
        // The editor holds the file's text now, and so does the saved text.
        if (result.settled)
            saved_on_disk_ = SavedOnDisk{*result.settled, saved_};
        if (modified_and_not_forced)
            cx.emit(DocumentEvent{event::Clean{}});
    } else if (result.saved_matches_file) {
        if (result.settled)
            saved_on_disk_ = SavedOnDisk{*result.settled, saved_};
        conflict_.reset();
        save_error_.reset();
        close_comparison(cx);
    } else {
        if (comparison_)
            comparison_->update(cx.app(), [&](file_comparison::FileComparison& f,
                                              gui::Context<file_comparison::FileComparison>& c) {
                f.set_left_text(result.text.rope, c);
            });
        conflict_ = std::move(result.text);
        save_error_.reset();
    }
    cx.notify();
    return true;
}

void Document::schedule_refresh_retry(const std::string& message, gui::Context<Document>& cx,
                                      Gone gone) {
    // A file that stays away fails the same way at every try: said once, not every 30 s.
    if (reported_failure_ != message) {
        std::fprintf(stderr, "%s%s\n", text::kRefreshing, message.c_str());
        log::warn(kTarget, "{}{}", text::kRefreshing, message);
        reported_failure_ = message;
    }
    // The text is now the only copy: the document says so at once and counts as unsaved, so
    // Save (and the question before closing) writes it back. Retries go on quietly, so a file
    // put back is read again.
    if (gone == Gone::Yes && !missing_) {
        missing_ = true;
        status_ = text::kDeletedOrMoved;
        cx.notify();
    }
    if (retry_task_)
        return;
    if (refresh_failures_ < UINT32_MAX)
        ++refresh_failures_;
    if (missing_)
        status_ = text::kDeletedOrMoved;
    else if (refresh_failures_ >= 3)
        status_ = text::kUpdatesUnavailable;
    const auto delay = retry_delay(refresh_failures_);
    retry_task_ = cx.spawn(
        [delay_in = delay](gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
            const auto delay = delay_in;
            co_await gui::timer(delay);
            (void)self.update(app, [](Document& d, gui::Context<Document>& c) {
                d.retry_task_.reset();
                // A folder that was deleted ended its watch: it is watched anew once it is back.
                if (d.watch_ && d.watch_->subscription.active())
                    d.start_refresh(c);
                else
                    d.watch_file(c);
            });
        });
    cx.notify();
}

}  // namespace zephrin::document
