// A document as a pane's content: what the pane code asks of it, and its events handed on to the
// window that holds the pane.

#include "diagnostics/report.h"
#include "document/document.h"
#include "document/texts.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_item.h"
#include "pane_group/texts.h"

namespace zephrin::document {

DocumentPane::DocumentPane(gui::App& app, gui::Entity<Document> document)
    : app_(app), document_(std::move(document)) {
    subscriptions_.push_back(app_.subscribe<DocumentEvent>(
        document_, [this](const gui::Entity<Document>&, const DocumentEvent& event, gui::App& a) {
            pane_group::send_pane_signal(
                a, *this,
                pane_group::pane_signal::DocumentReport{event_kind(event), event_text(event)});
        }));
    // The tab row and the pane's Save button follow whether there is anything to save.
    subscriptions_.push_back(app_.observe(document_, [this, modified = false, saving = false](
                                                         const gui::Entity<Document>& d,
                                                         gui::App& a) mutable {
        const Document& doc = a.read(d);
        if (doc.modified() == modified && doc.saving() == saving)
            return;
        modified = doc.modified();
        saving = doc.saving();
        // The draft goes with the window's next save: one of a text of some megabytes is
        // both its texts written again, and keys that make the text differ from the file and
        // then match it again (a character typed and taken back) would each write it.
        pane_group::send_pane_signal(
            a, *this,
            pane_group::pane_signal::Changed{pane_group::pane_signal::SaveSession::WithNextSave});
    }));
}

std::shared_ptr<DocumentPane> DocumentPane::make(const app_state::DocumentState& state,
                                                 gui::Window& window, gui::App& app) {
    auto document = app.new_entity<Document>([&](gui::Context<Document>& cx) {
        return state.path ? new_pane_item_entity(*state.path, state.root, cx)
                          : new_untitled_entity(state.root, cx);
    });
    document.update(app, [&](Document& d, gui::Context<Document>& cx) {
        // Unsaved edits come with the record (a pane moved to another tab or window, a restored
        // session): the file is not read over them.
        if (state.draft) {
            d.restore_draft(*state.draft, window, cx);
        } else {
            d.open(window, cx);
        }
    });
    return std::make_shared<DocumentPane>(app, std::move(document));
}

app_state::PaneItemState DocumentPane::saved_state() {
    const Document& d = app_.read(document_);
    return app_state::DocumentState{d.directory(), d.path(), d.draft(app_)};
}

std::string DocumentPane::title() const {
    return app_.read(document_).display_name();
}

pane_group::PaneIcon DocumentPane::icon() const {
    return pane_group::pane_icon::File{app_.read(document_).display_name()};
}

void DocumentPane::focus(gui::Window& window) {
    app_.read(document_).focus(window, app_);
}

gui::AnyElement DocumentPane::render(gui::Window&) {
    return gui::view(document_);
}

void DocumentPane::close() {
    subscriptions_.clear();
    document_.update(app_, [](Document& d, gui::Context<Document>& cx) {
        // A playing video stops and lets its player go, keeping its place.
        const auto* hooks = cx.app().try_global<DocumentHooks>();
        if (d.content() == Content::Video && hooks && hooks->hide_video)
            hooks->hide_video(d, cx);
        d.close(cx.app());
    });
}

void DocumentPane::tab_hidden() {
    document_.update(app_, [](Document& d, gui::Context<Document>& cx) {
        const auto* hooks = cx.app().try_global<DocumentHooks>();
        if (d.content() == Content::Video && hooks && hooks->hide_video)
            hooks->hide_video(d, cx);
    });
}

bool DocumentPane::modified() const {
    return app_.read(document_).modified();
}

bool DocumentPane::saving() const {
    return app_.read(document_).saving();
}

pane_group::DocumentFacts DocumentPane::document_facts() const {
    const Document& d = app_.read(document_);
    pane_group::DocumentFacts facts;
    facts.has_path = d.path().has_value();
    facts.text_loaded = d.text_loaded();
    facts.comparing = d.comparison_open();
    switch (d.preview()) {
        case Preview::Markdown:
            facts.preview = pane_group::DocumentPreview::Markdown;
            break;
        case Preview::Svg:
        case Preview::SvgPending:
            facts.preview = pane_group::DocumentPreview::Svg;
            break;
        case Preview::None:
            facts.preview = pane_group::DocumentPreview::None;
            break;
    }
    facts.preview_shown = d.preview_shown();
    facts.modified = d.modified();
    facts.saving = d.saving();
    return facts;
}

void DocumentPane::save() {
    document_.update(app_, [](Document& d, gui::Context<Document>& c) { d.save(c); });
}

void DocumentPane::toggle_preview() {
    document_.update(app_, [](Document& d, gui::Context<Document>& c) { d.toggle_preview(c); });
}

void DocumentPane::reveal(const pane_group::TextPosition& at) {
    document_.update(app_, [&](Document& d, gui::Context<Document>& c) {
        // Kept until the text is loaded when it is still being read.
        d.pending_position = Position{at.line, at.column, at.end_column};
        d.input_update(c);
    });
}

namespace {

pane_group::PaneHeader document_pane_header(const pane_group::PaneItem& item) {
    pane_group::PaneHeader h;
    const auto state = item.saved_state();
    const auto& d = std::get<app_state::DocumentState>(state);
    std::optional<pane_group::DocumentFacts> facts;
    if (const pane_group::DocumentContent* document = item.document())
        facts = document->document_facts();
    const bool comparing = facts && facts->comparing;
    // A video plays over the whole pane, and a comparison names both sides itself.
    if (!comparing && !(d.path && pane_group::is_video_path(*d.path))) {
        h.title = item.title();
        if (d.path)
            h.path = diagnostics::utf8_lossy(d.path->native());
    }
    if (facts) {
        h.save = facts->modified || facts->saving || !facts->has_path;
        h.saving = facts->saving;
        h.preview_switch =
            facts->preview != pane_group::DocumentPreview::None && facts->text_loaded && !comparing;
        h.preview_shown = facts->preview_shown;
    }
    return h;
}

std::string saved_document_title(const app_state::PaneItemState& state) {
    const auto& d = std::get<app_state::DocumentState>(state);
    return d.path ? diagnostics::utf8_lossy(d.path->filename().native())
                  : std::string(pane_group::texts::kUntitled);
}

// The theme picks the icon by the title: a file's name, or "Untitled".
pane_group::PaneIcon saved_document_icon(const app_state::PaneItemState& state) {
    return pane_group::pane_icon::File{saved_document_title(state)};
}

app_state::PaneItemState fresh_document(const app_state::Path& directory, float) {
    return app_state::DocumentState{directory, std::nullopt, std::nullopt};
}

}  // namespace

pane_group::PaneKindRecord document_pane_record() {
    return {
        .name = text::kDocumentKind,
        .facts = {.convert_icon = "icons/file-line.svg",
                  .content_inset = 8,
                  .title_bar = pane_group::TitleBarReach::Whole},
        .header = document_pane_header,
        .saved = {
            .title = saved_document_title, .icon = saved_document_icon, .fresh = fresh_document}};
}

void register_document_pane(gui::App& app) {
    register_document_actions();
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        return DocumentPane::make(std::get<app_state::DocumentState>(state), window, app);
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::Document, document_pane_record(),
                                   {nullptr, make});
}

}  // namespace zephrin::document
