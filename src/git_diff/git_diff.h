#pragma once

// GitDiff: the pane that shows how one file of a repository differs between two states: the
// index against the working tree ("Changes") or HEAD against the index ("Staged"). A load runs
// off the main thread: the repository is found once and kept, both sides are read through git
// (`git::load_diff_sides`, cached per repository). Text is shown in the shared side-by-side
// comparison: the older side in the comparison's own editor, the newer one in a code editor of
// the pane's, both read-only and coloured by the file's language, with changed words marked and
// unchanged runs folded as the settings say. Once the pane has been drawn it loads again every 2
// seconds while it lives; a changed result is put into the same editors (caret, selection and
// scroll stay), an unchanged one leaves the view as it is. A failure shows across the pane while
// nothing was loaded, else as a banner over the last good diff. An image shows its before and
// after pictures instead of text.
//
// A view of changes whose file was then staged whole has nothing left on its own sides: it follows
// the change and becomes the staged view of the file.
//
// The diff asks its tab to open its file with `OpenFile`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/pane_item_state.h"
#include "components/popup/popup_host.h"
#include "file_comparison/compare.h"
#include "git/diff_sides.h"
#include "git/failure.h"
#include "git/repository.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "image_viewer/image_view.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_kind.h"

namespace zephrin::components {
class InputState;
}
namespace zephrin::file_comparison {
class FileComparison;
}

namespace zephrin::git_diff {

using app_state::DiffRequest;
using app_state::Path;

inline constexpr std::string_view kRepositoryGone = "Repository no longer exists";
inline constexpr std::string_view kLoadTitle = "Could not load diff";
inline constexpr std::string_view kLfsPointer = "Git LFS pointer";
inline constexpr std::string_view kPreviewUnavailable = "Preview unavailable";
inline constexpr auto kReloadEvery = std::chrono::seconds(2);

// What one load brings back: the repository used (none when it could not be found) and the
// sides, or why they could not be read.
struct LoadOutcome {
    std::optional<git::Repository> repository;
    Result<std::shared_ptr<const git::LoadedDiff>> result{Error("not loaded")};
    // The change was staged whole: `result` holds the staged sides instead.
    bool now_staged{false};
    // The sides' texts compared, when asked for and they differ.
    std::optional<file_comparison::ComparedTexts> compared;
};

// Whether a load compares the texts it read (up to 1 MiB): a pane about to show them in a new
// comparison asks for it, so that its first frame with them has their marks; a reload into a
// comparison already shown does not, since most reloads find nothing changed.
enum class CompareTexts { No, Yes };

// Blocking: finds the repository (when `repository` is none) and reads both sides.
LoadOutcome run_load(const DiffRequest& request, std::optional<git::Repository> repository,
                     git::CancellationToken token, CompareTexts compare = CompareTexts::No);

// One side of an image comparison: decoding (`decode`), shown in its own zoomable view
// (`view`), or `failed` with its one line. Its focus handle outlives a reload of the side; the
// view is made with it, so focusing the view focuses the side.
struct ImageSide {
    git::Bytes bytes;
    gui::FocusHandle focus;
    std::optional<gui::Entity<image_viewer::ImageView>> view;
    std::optional<std::string> failed;
    std::optional<gui::Task<void>> decode;
};

// The picture of `bytes`, decoded by what the bytes are (a raster signature, else SVG text), or
// why there is none ("Git LFS pointer", "Preview unavailable").
Result<image_viewer::ImageSource> load_preview_image(const std::string& bytes);

// Stores `next` in the failure slot; the dismissed flag survives only an identical failure.
void set_status_failure(std::optional<git::GitFailure>& slot, bool& dismissed,
                        git::GitFailure next);

struct OpenFile {
    Path path;
};
// The diff's request changed (a change staged whole is followed to the staged view): its title
// and saved state change with it.
struct RequestChanged {};

class GitDiff {
public:
    GitDiff(DiffRequest request, gui::FocusHandle focus, gui::Entity<popup::PopupHost> host,
            uint64_t window);
    GitDiff(GitDiff&&) noexcept;
    GitDiff& operator=(GitDiff&&) noexcept;
    ~GitDiff();

    const DiffRequest& request() const { return request_; }
    const Path& root() const { return request_.root; }
    const Path& path() const { return request_.path; }
    bool staged() const { return request_.staged; }
    const std::shared_ptr<const git::LoadedDiff>& loaded() const { return loaded_; }
    // The text comparison shown now, and the newer side's editor in it.
    const std::optional<gui::Entity<file_comparison::FileComparison>>& comparison() const {
        return comparison_;
    }
    const std::optional<gui::Entity<components::InputState>>& newer_editor() const {
        return newer_;
    }
    const std::optional<git::GitFailure>& failure() const { return failure_; }
    bool failure_dismissed() const { return dismissed_; }
    bool loading() const { return load_task_.has_value(); }
    // What cancels the running load (its git processes with it); none when no load runs.
    const std::optional<git::CancellationToken>& load_token() const { return token_; }
    const std::optional<ImageSide>& before_image() const { return before_; }
    const std::optional<ImageSide>& after_image() const { return after_; }
    // How many outcomes changed what the pane shows (an unchanged reload adds none).
    uint64_t applied() const { return applied_; }

    // A handle on the repository the diff was opened from, so the first load need not find it.
    void set_repository(git::Repository repository) { repository_ = std::move(repository); }
    // Starts a load unless one runs.
    void load(gui::Context<GitDiff>& cx);
    void apply_load(LoadOutcome outcome, gui::Window& window, gui::Context<GitDiff>& cx);
    void request_open_file(gui::Context<GitDiff>& cx);
    void focus(gui::Window& window, gui::App& app) const;
    // Cancels the running load and the reloads, and lets the comparison go.
    void close(gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<GitDiff>& cx);

private:
    void start_refresh(gui::Context<GitDiff>& cx);
    void set_images(const std::pair<git::Bytes, git::Bytes>& images, gui::Context<GitDiff>& cx);
    // Returns whether the side went away while the keyboard was in it.
    bool set_image_side(std::optional<ImageSide>& side, const git::Bytes& bytes, bool after,
                        gui::Context<GitDiff>& cx);
    gui::AnyElement render_image_side(const char* id, const ImageSide& side, const char* label,
                                      gui::Window& window, gui::Context<GitDiff>& cx);
    void show_text(const git::LoadedDiff& loaded,
                   std::optional<file_comparison::ComparedTexts> compared, gui::Window& window,
                   gui::Context<GitDiff>& cx);
    // Lets the text comparison go; the keyboard, when it was inside, stays with the pane.
    void release_text(gui::Window& window, gui::Context<GitDiff>& cx);
    gui::AnyElement render_images(gui::Window& window, gui::Context<GitDiff>& cx);

    DiffRequest request_;
    std::optional<git::Repository> repository_;
    std::shared_ptr<const git::LoadedDiff> loaded_;
    std::optional<git::GitFailure> failure_;
    bool dismissed_{false};
    gui::FocusHandle focus_;
    gui::Entity<popup::PopupHost> popup_host_;
    std::optional<gui::Task<void>> load_task_;
    std::optional<git::CancellationToken> token_;
    std::optional<gui::Task<void>> refresh_task_;
    bool started_{false};
    std::optional<ImageSide> before_;
    std::optional<ImageSide> after_;
    std::optional<gui::Entity<file_comparison::FileComparison>> comparison_;
    std::optional<gui::Entity<components::InputState>> newer_;
    // The newer editor follows the word-wrap setting while it lives.
    std::optional<gui::Subscription> wrap_follow_;
    uint64_t window_{0};
    uint64_t applied_{0};
};

GitDiff new_git_diff_item(DiffRequest request, gui::Window& window, gui::Context<GitDiff>& cx);

// A diff as the content of a pane. Registered for the GitDiff kind at launch
// (`register_git_diff_pane`). Its `OpenFile` reaches the window as `pane_signal::OpenFile`.
class GitDiffPane final : public pane_group::PaneContent, public pane_group::DiffContent {
public:
    zephrin::TypeKey content_type() const override { return zephrin::TypeKey::of<GitDiffPane>(); }
    GitDiffPane(gui::App& app, gui::Entity<GitDiff> diff);
    static std::shared_ptr<GitDiffPane> make(const DiffRequest& request, gui::Window& window,
                                             gui::App& app);

    const gui::Entity<GitDiff>& diff() const { return diff_; }

    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;
    pane_group::DiffContent* as_diff() override { return this; }

    // DiffContent
    pane_group::DiffFacts diff_facts() const override;
    void open_file() override;

private:
    gui::App& app_;
    gui::Entity<GitDiff> diff_;
    std::vector<gui::Subscription> subscriptions_;
};

// What the pane code knows of the GitDiff kind: its frame and its header (path, badge, options).
pane_group::PaneKindRecord git_diff_pane_record();

void register_git_diff_pane(gui::App& app);

}  // namespace zephrin::git_diff
