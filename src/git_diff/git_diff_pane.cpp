// A git diff as a pane's content: what the pane code asks of it, and its request to open its file
// handed on to the window that holds the pane.

#include "diagnostics/report.h"
#include "git_diff/git_diff.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_item.h"
#include "pane_group/texts.h"

namespace zephrin::git_diff {
namespace {

// A diff is titled by its file's name and which changes it shows, live or kept.
std::string diff_title(const DiffRequest& d) {
    // Only the last path component is used, so src/main.rs staged reads as main.rs, the separator
    // and the staged text. File names need not be valid UTF-8, hence the lossy conversion.
    return diagnostics::utf8_lossy(d.path.filename().native()) +
           pane_group::texts::kTitleSeparator +
           (d.staged ? pane_group::texts::kStaged : pane_group::texts::kChanges);
}

}  // namespace

// Both handlers capture this and the app is held by reference, so the pane must stay at one
// address while subscribed and the app must outlive it.
GitDiffPane::GitDiffPane(gui::App& app, gui::Entity<GitDiff> diff)
    : app_(app), diff_(std::move(diff)) {
    subscriptions_.push_back(app_.subscribe<OpenFile>(
        diff_, [this](const gui::Entity<GitDiff>&, const OpenFile& open, gui::App& a) {
            pane_group::send_pane_signal(
                a, *this, pane_group::pane_signal::OpenFile{open.path.string(), false});
        }));
    subscriptions_.push_back(app_.subscribe<RequestChanged>(
        diff_, [this](const gui::Entity<GitDiff>&, const RequestChanged&, gui::App& a) {
            // Nothing is cached here: title() and saved_state() read the diff's request on each
            // call, so the signal alone is enough for a holder to ask again.
            pane_group::send_pane_signal(a, *this, pane_group::pane_signal::Changed{});
        }));
}

std::shared_ptr<GitDiffPane> GitDiffPane::make(const DiffRequest& request, gui::Window& window,
                                               gui::App& app) {
    auto diff = app.new_entity<GitDiff>(
        [&](gui::Context<GitDiff>& cx) { return new_git_diff_item(request, window, cx); });
    return std::make_shared<GitDiffPane>(app, std::move(diff));
}

app_state::PaneItemState GitDiffPane::saved_state() {
    return app_.read(diff_).request();
}

std::string GitDiffPane::title() const {
    return diff_title(app_.read(diff_).request());
}

pane_group::PaneIcon GitDiffPane::icon() const {
    return pane_group::pane_icon::Asset{pane_group::icons::kGitBranch};
}

void GitDiffPane::focus(gui::Window& window) {
    app_.read(diff_).focus(window, app_);
}

gui::AnyElement GitDiffPane::render(gui::Window&) {
    return gui::view(diff_);
}

void GitDiffPane::close() {
    // Handlers go before the diff closes, so nothing it emits from here on is sent as a signal of
    // a closing pane.
    subscriptions_.clear();
    diff_.update(app_, [](GitDiff& d, gui::Context<GitDiff>& c) { d.close(c.app()); });
}

pane_group::DiffFacts GitDiffPane::diff_facts() const {
    const auto& loaded = app_.read(diff_).loaded();
    // Until a load has succeeded both facts are false; the null test must come first because
    // is_file is read through the pointer.
    return pane_group::DiffFacts{loaded != nullptr, loaded && loaded->is_file};
}

void GitDiffPane::open_file() {
    // This comes back through the constructor's OpenFile subscription, which turns it into the
    // pane signal; after close() that link is gone.
    diff_.update(app_, [](GitDiff& d, gui::Context<GitDiff>& c) { d.request_open_file(c); });
}

namespace {

// What a diff pane waiting for its view names its kind by.
constexpr const char* kDiffKind = "Diff";

pane_group::PaneHeader git_diff_pane_header(const pane_group::PaneItem& item) {
    pane_group::PaneHeader h;
    const auto state = item.saved_state();
    // d points into the local state, which therefore has to live until the header is filled.
    const auto& d = std::get<app_state::DiffRequest>(state);
    // The header shows the whole path of the request, whereas the title has just the file name.
    h.title = diagnostics::utf8_lossy(d.path.native());
    h.badge = std::string(d.staged ? pane_group::texts::kStaged : pane_group::texts::kChanges);
    h.diff = true;
    // A pane still waiting for its view has no diff to ask, so h.open_file keeps its default and
    // the rest comes from the saved request.
    if (const pane_group::DiffContent* diff = item.diff()) {
        const pane_group::DiffFacts facts = diff->diff_facts();
        h.open_file = facts.loaded && facts.file_exists;
    }
    return h;
}

std::string saved_diff_title(const app_state::PaneItemState& state) {
    return diff_title(std::get<app_state::DiffRequest>(state));
}

pane_group::PaneIcon saved_diff_icon(const app_state::PaneItemState&) {
    return pane_group::pane_icon::Asset{pane_group::icons::kGitBranch};
}

}  // namespace

pane_group::PaneKindRecord git_diff_pane_record() {
    return {.name = kDiffKind,
            .facts = {.content_inset = 8},
            .header = git_diff_pane_header,
            .saved = {.title = saved_diff_title, .icon = saved_diff_icon}};
}

void register_git_diff_pane(gui::App& app) {
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        // std::get throws on a state of another kind, so this factory may be registered for
        // GitDiff alone.
        return GitDiffPane::make(std::get<app_state::DiffRequest>(state), window, app);
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::GitDiff, git_diff_pane_record(),
                                   {nullptr, make});
}

}  // namespace zephrin::git_diff
