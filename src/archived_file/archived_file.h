#pragma once

// ArchivedFile: a member of a ZIP file shown read-only in a pane of its own. Text members open in
// a code editor with their highlighting; pictures go to the image viewer when one is installed
// (`ArchivedImageHook`), otherwise their name is shown; anything that cannot be shown gives one
// line saying why. The member is read once, off the main thread, and never written back.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state/pane_item_state.h"
#include "archived_file/zip_member.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_kind.h"

namespace zephrin::components {
class InputState;
}

namespace zephrin::archived_file {

enum class ArchivedContent : uint8_t { Loading, Text, Image, Failed };

// What the images feature plugs in to draw a picture member (an application global). The
// picture's view takes the member view's own focus, so the keys the pane gets (its zoom keys)
// reach the picture.
struct ArchivedImageHook {
    std::function<gui::AnyElement(const ImagePreview&, const gui::FocusHandle&, gui::Window&,
                                  gui::App&)>
        render;
};

class ArchivedFile {
public:
    ArchivedFile(app_state::Member member, gui::Window& window, gui::Context<ArchivedFile>& cx);

    const app_state::Member& member() const { return member_; }
    ArchivedContent content() const { return content_; }
    const std::optional<std::string>& message() const { return message_; }
    const std::optional<gui::Entity<components::InputState>>& editor() const { return editor_; }

    void apply_preview(Result<MemberPreview> result, gui::Window& window,
                       gui::Context<ArchivedFile>& cx);
    void focus(gui::Window& window, const gui::App& app) const;
    // The ZIP (or a folder above it) was renamed.
    void follow_rename(app_state::Path archive, gui::Context<ArchivedFile>& cx);
    void close() { load_task_.reset(); }

    gui::AnyElement render(gui::Window& window, gui::Context<ArchivedFile>& cx);

private:
    app_state::Member member_;
    ArchivedContent content_{ArchivedContent::Loading};
    std::optional<std::string> message_;
    std::optional<gui::Entity<components::InputState>> editor_;
    std::optional<ImagePreview> image_;
    gui::FocusHandle focus_;
    std::optional<gui::Task<void>> load_task_;
    uint64_t window_id_{0};
};

class ArchivedPane final : public pane_group::PaneContent {
public:
    zephrin::TypeKey content_type() const override { return zephrin::TypeKey::of<ArchivedPane>(); }
    ArchivedPane(gui::App& app, gui::Entity<ArchivedFile> file)
        : app_(app), file_(std::move(file)) {}
    const gui::Entity<ArchivedFile>& file() const { return file_; }

    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;

private:
    gui::App& app_;
    gui::Entity<ArchivedFile> file_;
};

// What the pane code knows of the Archived kind: its frame and its header (archive / member,
// read-only).
pane_group::PaneKindRecord archived_pane_record();

void register_archived_pane(gui::App& app);

}  // namespace zephrin::archived_file
