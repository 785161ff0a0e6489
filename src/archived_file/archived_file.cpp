/*
 * Loads one ZIP member in the background, records the outcome as a single content state, and draws
 * and focuses by that state. The constructor starts the load, apply_preview turns its result into
 * an editor, a picture or a message, and render and focus then choose by content_. ArchivedPane
 * holds the view as an entity and forwards the pane's calls to it; its saved state is just the
 * member. The function given to register_archived_pane's registration builds the view and its pane
 * again from such a state, which starts a fresh read.
 */
#include "archived_file/archived_file.h"

#include "archived_file/texts.h"
#include "common/visible_name.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "diagnostics/report.h"
#include "document/file_errors.h"
#include "document/file_kind.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_item.h"
#include "pane_group/texts.h"

namespace zephrin::archived_file {

// Returns with content_ still Loading. Only the window's id is kept for later, because the window
// may be gone by the time the result arrives.
ArchivedFile::ArchivedFile(app_state::Member member, gui::Window& window,
                           gui::Context<ArchivedFile>& cx)
    : member_(std::move(member)), focus_(window.focus_handle()), window_id_(window.id()) {
    // The coroutine carries its own copy of the member and reaches the view through a weak handle,
    // so it neither keeps the view alive nor relies on where the object lay when the load began. A
    // rename during the load changes member_ but not the path being read.
    load_task_ = cx.spawn(
        [member = member_](gui::WeakEntity<ArchivedFile> self, gui::App& app) -> gui::Task<void> {
            // Named, not awaited as a temporary: GCC destroys a lambda inside a co_await twice.
            auto reading = app.background_spawn([member] { return read_archived_member(member); });
            auto result = co_await reading;
            (void)self.update(app, [&](ArchivedFile& f, gui::Context<ArchivedFile>& c) {
                f.load_task_.reset();
                // With no window to build an editor in, the result is dropped and content_ stays
                // Loading.
                if (gui::Window* window = gui::find_window(c.app(), f.window_id_))
                    f.apply_preview(std::move(result), *window, c);
            });
        });
}

void ArchivedFile::apply_preview(Result<MemberPreview> result, gui::Window& window,
                                 gui::Context<ArchivedFile>& cx) {
    // Each branch fills the field that belongs to its content_ value: message_, editor_ or image_.
    // render dereferences editor_ unchecked for Text, so the two must be set together.
    if (!result) {
        content_ = ArchivedContent::Failed;
        message_ = document::file_operation_error(document::FileOperation::Open, member_.archive,
                                                  result.error());
    } else if (auto* text = std::get_if<TextPreview>(&*result)) {
        // Highlighting follows the member's path inside the archive, so docs/readme.md in pack.zip
        // is treated by the .md name.
        const std::string language(document::language_for_path(member_.path));
        editor_ = cx.app().new_entity<components::InputState>(
            [&](gui::Context<components::InputState>& icx) {
                return components::InputState(window, icx)
                    .code_editor(language)
                    .soft_wrap(false)
                    .default_text(text->text);
            });
        // The state is disabled before its first draw; render asks for the same on the element.
        editor_->update(cx.app(),
                        [](components::InputState& s, gui::Context<components::InputState>& c) {
                            s.set_disabled(true, c);
                        });
        content_ = ArchivedContent::Text;
    } else {
        image_ = std::get<ImagePreview>(std::move(*result));
        content_ = ArchivedContent::Image;
    }
    // While loading, the view's own handle holds the focus. It passes to the new editor only if it
    // is still there, so a focus the user has moved elsewhere is left alone.
    if (window.focused() == focus_.id())
        focus(window, cx.app());
    cx.notify();
}

// Before the text arrives, and for pictures and messages, the focus goes to the view's own handle,
// which render tracks on the root element.
void ArchivedFile::focus(gui::Window& window, const gui::App& app) const {
    if (content_ == ArchivedContent::Text && editor_)
        window.focus(app.read(*editor_).focus_handle());
    else
        window.focus(focus_);
}

// Only the path changes: content already loaded stays and nothing is read again. The notify
// redraws the view, and the pane's title, icon and saved state read member_ afresh on each call.
void ArchivedFile::follow_rename(app_state::Path archive, gui::Context<ArchivedFile>& cx) {
    member_.archive = std::move(archive);
    cx.notify();
}

gui::AnyElement ArchivedFile::render(gui::Window& window, gui::Context<ArchivedFile>& cx) {
    // Sizes are in rems to grow with the zoom: at a 16 px rem the top padding is 22 px and the
    // text 0.8125 * 16 = 13 px.
    auto root = gui::div()
                    .id("archived-file")
                    .size_full()
                    .flex()
                    .flex_col()
                    .pt(gui::rems(22.f / 16.f))
                    .track_focus(focus_)
                    .font_family("Geist")
                    .text_size(gui::abs_rems(0.8125f))
                    .text_color(gui::rgb(role::text));
    switch (content_) {
        case ArchivedContent::Text:
            return std::move(root).child(gui::div()
                                             .flex_1()
                                             .min_h(gui::px(0))
                                             // A member is never written back: the element
                                             // keeps its input disabled at every layout.
                                             .child(components::Input(*editor_)
                                                        .disabled(true)
                                                        .appearance(false)
                                                        .bordered(false)
                                                        .focus_bordered(false)
                                                        // In rems over the input's fixed
                                                        // size, to follow the zoom.
                                                        .style([](gui::Style& st) {
                                                            st.text.font_size =
                                                                gui::abs_rems(0.8125f);
                                                            // A fraction of the font size, so 13 px text gets
                                                            // lines of 18.2 px.
                                                            st.text.line_height =
                                                                gui::fraction(1.4f);
                                                        })));
        case ArchivedContent::Image: {
            // The hook is looked up at each draw, so one installed after the member was loaded is
            // used from the next draw on.
            const auto* hook = cx.app().try_global<ArchivedImageHook>();
            if (hook && hook->render && image_)
                return std::move(root).child(hook->render(*image_, focus_, window, cx.app()));
            return std::move(root).child(
                gui::div()
                    .flex_1()
                    .flex()
                    .items_center()
                    .justify_center()
                    .text_color(gui::rgb(role::muted_text))
                    .child(gui::text(common::visible_name(member_.path.filename().string()))));
        }
        case ArchivedContent::Failed:
            return std::move(root).child(gui::div()
                                             .id("archived-file-message")
                                             .flex_1()
                                             .flex()
                                             .items_center()
                                             .justify_center()
                                             .text_color(gui::rgb(role::muted_text))
                                             .child(gui::text(message_.value_or(""))));
        // Draws the bare root, which already tracks the focus, so the pane can hold it during the
        // load.
        case ArchivedContent::Loading:
            break;
    }
    // root is still intact here, because each branch that moves from it returns at once.
    return root;
}

app_state::PaneItemState ArchivedPane::saved_state() {
    return app_.read(file_).member();
}

std::string ArchivedPane::title() const {
    return diagnostics::utf8_lossy(app_.read(file_).member().path.native());
}

pane_group::PaneIcon ArchivedPane::icon() const {
    return pane_group::pane_icon::File{app_.read(file_).member().path.filename().string()};
}

void ArchivedPane::focus(gui::Window& window) {
    app_.read(file_).focus(window, app_);
}

gui::AnyElement ArchivedPane::render(gui::Window&) {
    return gui::view(file_);
}

// Lets go of the load task if one is still held; content already shown is not touched.
void ArchivedPane::close() {
    file_.update(app_, [](ArchivedFile& f, gui::Context<ArchivedFile>&) { f.close(); });
}

namespace {

pane_group::PaneHeader archived_pane_header(const pane_group::PaneItem& item) {
    pane_group::PaneHeader h;
    // m refers into state, so the saved state is kept in a local for as long as m is used. The
    // item must be of the Archived kind: std::get throws for another alternative.
    const auto state = item.saved_state();
    const auto& m = std::get<app_state::Member>(state);
    std::string archive = diagnostics::utf8_lossy(m.archive.filename().native());
    // A path that ends in a separator has an empty file name; the whole path then stands in for
    // it. Normally /zips/pack.zip with docs/readme.md gives "pack.zip / docs/readme.md".
    if (archive.empty())
        archive = diagnostics::utf8_lossy(m.archive.native());
    h.title = archive + " / " + diagnostics::utf8_lossy(m.path.native());
    h.badge = std::string(pane_group::texts::kReadOnly);
    return h;
}

// A kept member is titled by its path in the archive, and drawn as the file it names.
std::string saved_member_title(const app_state::PaneItemState& state) {
    return diagnostics::utf8_lossy(std::get<app_state::Member>(state).path.native());
}

// Works from the saved state alone, so the icon can be drawn without an ArchivedFile and without
// opening the ZIP.
pane_group::PaneIcon saved_member_icon(const app_state::PaneItemState& state) {
    return pane_group::pane_icon::File{
        pane_group::last_component(std::get<app_state::Member>(state).path)};
}

}  // namespace

pane_group::PaneKindRecord archived_pane_record() {
    return {.name = text::kArchivedKind,
            .facts = {.content_inset = 8},
            .header = archived_pane_header,
            .saved = {.title = saved_member_title, .icon = saved_member_icon}};
}

void register_archived_pane(gui::App& app) {
    // Called with the state that saved_state produced, which must hold a Member. The pane keeps a
    // reference to app, so app has to outlive it.
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        const auto& member = std::get<app_state::Member>(state);
        auto file = app.new_entity<ArchivedFile>(
            [&](gui::Context<ArchivedFile>& cx) { return ArchivedFile(member, window, cx); });
        return std::make_shared<ArchivedPane>(app, std::move(file));
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::Archived, archived_pane_record(),
                                   {nullptr, make});
}

}  // namespace zephrin::archived_file
