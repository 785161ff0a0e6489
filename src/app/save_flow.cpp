/*
 * Carries out closes of panes, tabs, workspaces and the window, with the saves they need first.
 * When the user must be asked, the modal slot holds a Close, the state the steps share. Documents
 * are saved one at a time: confirm_close starts a save, its end arrives in document_saved or
 * document_written, and these call confirm_close again until nothing in scope is modified. Live
 * documents save themselves; those that exist only as a record are written here by a background
 * task. install comes first, since the other methods use its pointers unchecked.
 */
#include "app/save_flow.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/alerts_host.h"
#include "app/modal_layer.h"
#include "app/tab_chrome.h"
#include "app/texts.h"
#include "app/window_services.h"
#include "app/window_settings.h"
#include "components/input/input_state.h"
#include "components/save_dialog/save_dialog.h"
#include "document/document.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "tab_strip/events.h"

namespace zephrin::app {

// Lists the document panes a close would take, in tab order and then layout order, which is also
// the order confirm_close saves them in. The result holds ids rather than pointers, so callers
// look each pane up again.
std::vector<modal::PaneRef> documents_in_scope(const workbench::Workbench& wb,
                                               const workbench::CloseTarget& target) {
    using workbench::CloseKind;
    std::vector<modal::PaneRef> out;
    for (const auto& tab : wb.tabs) {
        bool picked = false;
        // target.id is a tab id for Pane and Tab but a workspace id for Workspace, so the kind
        // decides what it is compared with. For Window it is not read.
        switch (target.kind) {
            case CloseKind::Pane:
            case CloseKind::Tab:
                picked = tab.id == target.id;
                break;
            case CloseKind::Workspace:
                picked = tab.workspace == target.id;
                break;
            case CloseKind::Window:
                picked = true;
                break;
        }
        if (!picked || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            // For a Pane target with tab 4 and pane 2, where tab 4 has panes 1, 2 and 3, only pane
            // 2 gets past this test, and it is listed only if it holds a document.
            if (target.kind == CloseKind::Pane && pane != target.pane)
                continue;
            const auto* item = tab.pane_group->item(pane);
            if (item && item->kind() == app_state::PaneKind::Document)
                out.push_back({tab.id, pane});
        }
        if (target.kind == CloseKind::Pane || target.kind == CloseKind::Tab)
            break;
    }
    return out;
}

namespace {

// The text to write: the edited text of the document's draft.
std::optional<app_state::DocumentState> document_record(const workbench::Workbench& wb,
                                                        uint32_t tab, uint32_t pane) {
    const workbench::Tab* t = wb.tab(tab);
    if (!t || !t->pane_group)
        return std::nullopt;
    const auto* item = t->pane_group->item(pane);
    if (!item)
        return std::nullopt;
    // This is a separate object, so moving the document state out of it below leaves the pane item
    // as it was.
    auto state = item->saved_state();
    if (auto* d = std::get_if<app_state::DocumentState>(&state))
        return std::move(*d);
    return std::nullopt;
}

// Writes the text off the main thread; `done` gets the failure, if any, in the window's update.
gui::Task<void> write_document_task(WindowLink link, gui::App& app, std::string path,
                                    app_state::DraftText text, bool fresh,
                                    std::function<void(std::optional<std::string>)> done) {
    // The closure owns copies of the path and the text, so the background thread touches nothing
    // of the pane. `fresh` is set for a name chosen in the dialog and picks write_new_file; a
    // document that already has a path goes through write_document.
    auto write = [path, text, fresh]() -> Result<void> {
        const std::string bytes = text.to_string();
        return fresh ? write_new_file(path, bytes) : write_document(path, bytes);
    };
    gui::Task<Result<void>> writing = app.background_spawn(std::move(write));
    Result<void> written = co_await writing;
    std::optional<std::string> failure;
    if (!written)
        failure = written.error().to_string();
    (void)link.update(app, [&] { done(failure); });
}

// The folder list of the dialog: a tree of folders under `tree`'s root; a crumb re-roots it.
save_dialog::FolderList folder_list(const gui::Entity<file_tree::FileTree>& tree) {
    // Each closure that needs the tree holds its own handle and reads the tree when called, so the
    // root and the row count follow navigation without the list being rebuilt.
    save_dialog::FolderList list;
    list.root = [tree](const gui::App& app) -> std::optional<std::string> {
        return app.read(tree).root().string();
    };
    list.visible_rows = [tree](const gui::App& app) { return app.read(tree).rows().size(); };
    list.font_size = [](const gui::App&) { return 16.0f; };
    list.navigate_to = [tree](const std::string& folder, gui::Window&, gui::App& app) {
        tree.update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& c) {
            t.navigate_to(folder, c);
        });
    };
    list.render = [tree](gui::Window&, gui::App&) { return gui::AnyElement(gui::view(tree)); };
    return list;
}

// The counterpart of write_document_task for ready-made bytes, which go to a new file. The shared
// pointer keeps them alive during the write even if the dialog that held them goes away.
gui::Task<void> write_bytes_task(WindowLink link, gui::App& app, std::string path,
                                 std::shared_ptr<const std::string> bytes,
                                 std::function<void(std::optional<std::string>)> done) {
    gui::Task<Result<void>> writing = app.background_spawn(
        [path, bytes]() -> Result<void> { return write_new_file(path, *bytes); });
    Result<void> written = co_await writing;
    std::optional<std::string> failure;
    if (!written)
        failure = written.error().to_string();
    (void)link.update(app, [&] { done(failure); });
}

}  // namespace

// Gives the document behind a pane that has a live view. Nullopt covers a missing tab or pane, a
// pane with no live view and a live view of another type; saving and discarding then turn to the
// stored record.
std::optional<gui::Entity<document::Document>> live_document(const workbench::Workbench& wb,
                                                             uint32_t tab, uint32_t pane) {
    const workbench::Tab* t = wb.tab(tab);
    const pane_group::PaneItem* item = t && t->pane_group ? t->pane_group->item(pane) : nullptr;
    if (!item)
        return std::nullopt;
    if (const auto* content =
            item->live() ? item->live()->view_as<document::DocumentPane>() : nullptr)
        return content->document();
    return std::nullopt;
}

// Makes the dialog's directory follow the folder tree: the selected folder if there is one,
// otherwise the tree's root. open_save_dialog hooks it to the tree's notifications.
void follow_folder_tree(save_dialog::SaveDialog& dialog, const file_tree::FileTree& tree,
                        gui::Context<save_dialog::SaveDialog>& cx) {
    const app_state::Path folder = tree.selection() ? *tree.selection() : tree.root();
    // Without the comparison, a tree notification that leaves the folder unchanged would still
    // clear the dialog's error and rewrite the name field. During a save the directory stays put.
    if (folder.empty() || dialog.saving || folder == app_state::Path(dialog.directory))
        return;
    std::string name = cx.app().read(dialog.name_input).text_string();
    // A folder part typed into the name is dropped once a folder is picked in the tree:
    // "a/b/notes.txt" has its last slash at 3, so four characters go and "notes.txt" remains.
    if (auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    dialog.directory = folder.string();
    dialog.error.reset();
    dialog.name_input.update(
        cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
            s.set_value(name, c);
        });
    cx.notify();
}

namespace {

// The document whose save a close confirmation waits for, or whose name its dialog asks.
bool concerns(const modal::Close& close, const modal::PaneRef& document) {
    // An empty `saving` compares unequal to any document. A dialog that carries bytes is left out
    // because its pane reference only says where it was opened, not which document is being
    // written.
    return close.saving == document ||
           (close.dialog && !close.dialog->bytes && close.dialog->document == document);
}

}  // namespace

void SaveFlow::install(WindowServices& window, ModalLayer& modal, AlertsHost& alerts,
                       TabChrome& chrome) {
    window_ = &window;
    modal_ = &modal;
    alerts_ = &alerts;
    chrome_ = &chrome;
}

// The common entry for real closes. The workbench decides whether there is nothing to do, the user
// must be asked, or the close can go ahead at once.
void SaveFlow::request_close(const workbench::CloseTarget& target) {
    if (window_->quitting())
        return;
    // The workbench is told whether a close confirmation is already showing, since that is modal
    // state it is handed rather than state it is asked for here.
    bool pending = modal_->slot().is<modal::Close>();
    switch (window_->workbench().request_close(target, pending)) {
        case workbench::CloseDecision::Nothing:
            return;
        case workbench::CloseDecision::Ask:
            // The target is stored in the slot because the answer comes later, through answer().
            // No document is being saved yet and no dialog is open, hence the two empty fields.
            modal_->show(modal::Close{target, std::nullopt, nullptr});
            window_->keys_next().window = true;
            return;
        case workbench::CloseDecision::CloseNow:
            break;
    }
    close_target_now(target);
}

void SaveFlow::close_window() {
    // Onboarding gives way to closing the window, so that a confirmation can take the modal slot.
    if (modal_->slot().is<modal::Onboarding>())
        modal_->show(modal::None{});
    request_close({workbench::CloseKind::Window});
}

void SaveFlow::close_tab(uint32_t id) {
    // The sidebar's close really closes, asking first when the tab is busy.
    request_close({workbench::CloseKind::Tab, workbench::kClosePane, id, 0});
}

void SaveFlow::close_pane(uint32_t tab, uint32_t pane, workbench::PaneConversion convert_to) {
    // A busy pane (a working chat, an unsaved document, a running program) asks first.
    request_close({workbench::CloseKind::Pane, convert_to, tab, pane});
}

void SaveFlow::close_tab_command(uint32_t id) {
    // With vertical tabs shown the command is a real close, the same request close_tab makes, and
    // it may ask first.
    if (vertical_tabs_shown(window_->app())) {
        request_close({workbench::CloseKind::Tab, workbench::kClosePane, id, 0});
        return;
    }
    // The tab bar only hides the tab: it keeps its panes and work and can come back.
    if (window_->quitting() || modal_->slot().is<modal::Close>())
        return;
    workbench::Workbench& bench = window_->workbench();
    const workbench::Tab* t = bench.tab(id);
    if (!t || t->bar_closed)
        return;
    // The tab survives being hidden, so a title being typed for it is kept. close_target_now
    // discards such an edit instead, because there the tab goes away.
    if (chrome_->renaming(tab_strip::RenameTarget::Tab, id))
        chrome_->finish_rename(tab_strip::RenameEnd::Commit);
    // Read before the tab is hidden, since hiding the active tab can change active_tab. Key focus
    // and the modal layer are touched only when the tab in view was the one hidden.
    bool was_active = bench.active_tab == id;
    bench.close_tab_in_bar(id);
    if (was_active) {
        window_->keys_next().pane = true;
        modal_->show(modal::None{});
    }
    window_->save_session();
}

// Carries out a close that is already decided and asks nothing itself. It can still do nothing:
// when a save blocks the target, or when the workbench closes nothing.
void SaveFlow::close_target_now(const workbench::CloseTarget& target) {
    if (target.kind == workbench::CloseKind::Window) {
        window_->quit_application();
        return;
    }
    workbench::Workbench& bench = window_->workbench();
    if (bench.close_blocked_by_save(target))
        return;
    // Carrying out any close withdraws a confirmation still showing.
    if (modal_->slot().is<modal::Close>())
        modal_->show(modal::None{});
    // A pane with a conversion asked for is turned into another kind in place. Its tab stays, so
    // this path ends here without closing the target or activating a tab. Chat homes are updated
    // before the conversion replaces what the pane holds.
    if (target.kind == workbench::CloseKind::Pane && target.convert_to != workbench::kClosePane) {
        auto* t = bench.tab(target.id);
        if (!t || !t->pane_group)
            return;
        bench.update_chat_homes();
        if (t->pane_group->convert_pane(target.pane, *target.convert_to,
                                        new_pane_choice(window_->app()).second))
            window_->save_session();
        return;
    }
    // A title being edited for what goes away is dropped, not applied to its neighbour.
    if (chrome_->renaming() && (target.kind == workbench::CloseKind::Workspace ||
                                (target.kind == workbench::CloseKind::Tab &&
                                 chrome_->renaming(tab_strip::RenameTarget::Tab, target.id))))
        chrome_->finish_rename(tab_strip::RenameEnd::Discard);
    if (!bench.close_target(target))
        return;
    // The closed target may have included the active tab, so the window is pointed at whichever
    // tab the workbench now names as active.
    window_->activate_tab(bench.active_tab);
}

// Routes the user's answer to the confirmation or to the save dialog inside it. Both live in the
// same Close, so each branch checks whether a dialog is open.
void SaveFlow::answer(ModalAction action, uint8_t argument) {
    gui::App& app = window_->app();
    switch (action) {
        case ModalAction::CancelSave:
        case ModalAction::ConfirmSave: {
            const auto* close = modal_->slot().get_if<modal::Close>();
            if (!close || !close->dialog)
                return;
            auto dialog = close->dialog->dialog;
            // Confirming only starts the save. The chosen path comes back as a SaveRequested event
            // and reaches on_save_path, so the Close must stay in the slot until then.
            if (action == ModalAction::ConfirmSave) {
                dialog.update(
                    app, [](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                        d.request_save(c);
                    });
            } else if (!app.read(dialog).saving) {
                // A write under way finishes first; otherwise the close is abandoned.
                window_->refresh_after_settings();
            }
            return;
        }
        case ModalAction::DialogButton: {
            const auto* close = modal_->slot().get_if<modal::Close>();
            if (argument == kCancel) {
                window_->refresh_after_settings();
                return;
            }
            // While the save dialog is open, the confirmation's save and discard buttons do
            // nothing; the dialog is answered by ConfirmSave and CancelSave.
            if (!close || close->dialog)
                return;
            // Copied because showing None below replaces the Close that `close` points into.
            workbench::CloseTarget target = close->target;
            // Discarding is not accepted for a workspace. For other targets the edits are dropped
            // before the close, so the documents no longer count as modified when it is carried
            // out.
            if (argument == kDiscard) {
                if (target.kind == workbench::CloseKind::Workspace)
                    return;
                modal_->show(modal::None{});
                discard_unsaved_documents(target);
                close_target_now(target);
                return;
            }
            confirm_close();
            return;
        }
        default:
            return;
    }
}

// Saves the next modified document in scope, or closes when none is left. With A clean and B and C
// modified, the first call saves B, the call after that save ends saves C, and the third closes
// the target. A save-only Close has no close to carry out and is left alone.
void SaveFlow::confirm_close() {
    const auto* close = modal_->slot().get_if<modal::Close>();
    if (!close || close->save_only)
        return;
    workbench::Workbench& bench = window_->workbench();
    workbench::CloseTarget target = close->target;
    auto scope = documents_in_scope(bench, target);
    // Nothing new starts while any document in scope is still being written, so saves never
    // overlap within one close. The pane group can be used unchecked here, as documents_in_scope
    // lists only tabs that have one.
    for (const auto& ref : scope) {
        const auto* item = bench.tab(ref.tab)->pane_group->item(ref.pane);
        // That save's end comes back here.
        if (item->document_saving())
            return;
    }
    for (const auto& ref : scope) {
        const auto* item = bench.tab(ref.tab)->pane_group->item(ref.pane);
        if (!item->document_modified())
            continue;
        workbench::Tab* t = bench.tab(ref.tab);
        // The pane is brought forward in its tab, so the document being saved is the selected one
        // if a dialog has to ask for its name.
        t->pane_group->select_pane(ref.pane, window_->app().now());
        modal::Close next = *close;
        // Must be set before save_document runs: document_saved uses it to recognise that this
        // save belongs to the waiting close, and open_save_dialog copies the Close from the slot.
        next.saving = ref;
        *modal_->slot().get_if<modal::Close>() = std::move(next);
        save_document(ref.tab, ref.pane);
        return;
    }
    modal_->show(modal::None{});
    close_target_now(target);
}

// Drops the edits of the documents in scope without writing anything. A document with no draft in
// its record has nothing to drop and is skipped.
void SaveFlow::discard_unsaved_documents(const workbench::CloseTarget& target) {
    workbench::Workbench& bench = window_->workbench();
    for (const auto& ref : documents_in_scope(bench, target)) {
        if (auto document = live_document(bench, ref.tab, ref.pane)) {
            document->update(window_->app(),
                             [](document::Document& d, gui::Context<document::Document>& c) {
                                 d.discard_edits(c);
                             });
            continue;
        }
        // A document never shown keeps its edits in its record: the record goes without them.
        pane_group::PaneGroup* group = bench.tab(ref.tab)->pane_group.get();
        auto state = group->item(ref.pane)->saved_state();
        auto* d = std::get_if<app_state::DocumentState>(&state);
        if (!d || !d->draft)
            continue;
        d->draft.reset();
        // saved_state gave a separate object, so clearing the draft there has no effect on the
        // pane until an item built from it is put in place.
        group->set_pane_item(ref.pane, pane_group::PaneItem(std::move(state)));
    }
}

// Starts a save and returns; the outcome arrives later. A live document is told to save, a record
// with a path is written in the background, and a record without one opens the dialog. A record
// with no draft has nothing to write.
void SaveFlow::save_document(uint32_t tab, uint32_t pane) {
    gui::App& app = window_->app();
    workbench::Workbench& bench = window_->workbench();
    // A live document saves itself and reports how it went (the documents part hears it).
    if (auto document = live_document(bench, tab, pane)) {
        document->update(
            app, [](document::Document& d, gui::Context<document::Document>& c) { d.save(c); });
        return;
    }
    auto record = document_record(bench, tab, pane);
    if (!record || !record->draft)
        return;
    if (!record->path) {
        open_save_dialog(tab, pane);
        return;
    }
    // Marked before the task is spawned, so a confirm_close that runs meanwhile sees the write and
    // waits. document_written clears the mark on success and on failure.
    bench.tab(tab)->pane_group->item(pane)->set_document_saving(true);
    auto text = record->draft->text;
    std::string path = record->path->string();
    app.foreground_executor()
        .spawn(write_document_task(window_->link(), app, path, std::move(text), false,
                                   [this, tab, pane, path](std::optional<std::string> failure) {
                                       document_written(tab, pane, path, std::move(failure), false);
                                   }))
        .detach();
}

// Opens the dialog that asks for a file name, either for a document or, when `bytes` is given, for
// content that belongs to no document. It can join a waiting close or stand alone. One dialog is
// open at a time, and none opens while the window quits.
void SaveFlow::open_save_dialog(uint32_t tab, uint32_t pane, std::optional<BytesRequest> bytes) {
    gui::App& app = window_->app();
    auto* close = modal_->slot().get_if<modal::Close>();
    gui::Window* window = window_->main_window();
    workbench::Tab* t = window_->workbench().tab(tab);
    if ((close && close->dialog) || !window || !t || !t->pane_group || window_->quitting())
        return;
    if (bytes && !bytes->bytes)
        return;
    t->pane_group->dismiss_transients();
    std::string folder = t->pane_group->directory().string();
    // For tab 3 the suggested name is "Untitled 3.txt". The whole name is selected below, so
    // typing replaces it.
    std::string name = bytes ? bytes->name : "Untitled " + std::to_string(tab) + ".txt";
    auto input =
        app.new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            auto state =
                components::InputState(*window, icx).placeholder(text::kSaveNamePlaceholder);
            state.set_value(name, icx);
            state.select_all(icx);
            return state;
        });
    // The folder tree is offered only for a folder that is there.
    std::optional<gui::Entity<file_tree::FileTree>> tree;
    // The error_code overloads report a missing or unreadable folder without throwing. In that
    // case `folder` keeps its unresolved text and the dialog is built without a folder list.
    std::error_code ec;
    auto resolved = std::filesystem::canonical(folder, ec);
    if (!ec && std::filesystem::is_directory(resolved, ec)) {
        folder = resolved.string();
        tree = app.new_entity<file_tree::FileTree>([&](gui::Context<file_tree::FileTree>& c) {
            return file_tree::FileTree(std::nullopt, file_tree::TreeMode::FolderChooser, *window,
                                       c);
        });
        tree->update(app, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& c) {
            t.navigate_to(resolved.string(), c);
        });
    }
    std::optional<save_dialog::FolderList> folders;
    if (tree)
        folders = folder_list(*tree);
    auto dialog =
        app.new_entity<save_dialog::SaveDialog>([&](gui::Context<save_dialog::SaveDialog>& dcx) {
            return save_dialog::SaveDialog(folder, input, std::move(folders), "", *window, dcx);
        });
    // The slot keeps the dialog, its tree and its subscriptions together, so they last as long as
    // the Close that holds it. A null bytes pointer marks a document save, and later steps test
    // exactly that. The tree observer holds only a weak handle to the dialog, so it does not keep
    // the dialog alive.
    auto slot = std::make_shared<SaveDialogSlot>(
        SaveDialogSlot{dialog, {tab, pane}, {}, tree, bytes ? bytes->bytes : nullptr});
    const WindowLink& link = window_->link();
    if (tree)
        slot->subscriptions.push_back(app.observe(
            *tree,
            [dialog = dialog.downgrade()](const gui::Entity<file_tree::FileTree>& t, gui::App& a) {
                (void)dialog.update(
                    a, [&](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                        follow_folder_tree(d, a.read(t), c);
                    });
            }));
    // The dialog reports from inside its own update: the window answers after it.
    slot->subscriptions.push_back(app.subscribe<save_dialog::SaveRequested>(
        dialog,
        [this, link, tab, pane](const auto&, const save_dialog::SaveRequested& r, gui::App& a) {
            link.defer(a, [this, tab, pane, path = r.path] { on_save_path(tab, pane, path); });
        }));
    slot->subscriptions.push_back(app.subscribe<gui::DismissEvent>(
        dialog, [this, link](const auto&, const gui::DismissEvent&, gui::App& a) {
            link.defer(a, [this] { answer(ModalAction::CancelSave, 0); });
        }));
    // Outside a close, the dialog stands alone: after the save its tab is shown.
    modal::Close next = close ? *close
                              : modal::Close{workbench::CloseTarget{workbench::CloseKind::Tab,
                                                                    workbench::kClosePane, tab, 0},
                                             std::nullopt, nullptr, true};
    next.dialog = slot;
    // With bytes there is no document to wait for, so `saving` keeps whatever the Close already
    // had.
    if (!bytes)
        next.saving = modal::PaneRef{tab, pane};
    modal_->show(std::move(next));
    // The terms prompt keeps the window: the dialog was not shown.
    if (const auto* shown = modal_->slot().get_if<modal::Close>(); !shown || shown->dialog != slot)
        return;
    window->focus(app.read(input).focus_handle());
}

// Handles the path chosen in the dialog, in one of three ways: bytes are written to a new file, a
// live document saves itself there, and a record's draft is written by a background task. The
// dialog stays open until the outcome is known, so that a failure can be shown in it.
void SaveFlow::on_save_path(uint32_t tab, uint32_t pane, std::string path) {
    gui::App& app = window_->app();
    workbench::Workbench& bench = window_->workbench();
    auto* close = modal_->slot().get_if<modal::Close>();
    if (close && close->dialog && close->dialog->bytes) {
        app.foreground_executor()
            .spawn(write_bytes_task(window_->link(), app, std::move(path), close->dialog->bytes,
                                    [this, tab](std::optional<std::string> failure) {
                                        bytes_written(tab, std::move(failure));
                                    }))
            .detach();
        return;
    }
    if (close && close->dialog) {
        if (auto document = live_document(bench, tab, pane)) {
            // Set before the document starts, so its later report is matched to this Close by
            // document_saved or document_save_failed.
            close->saving = modal::PaneRef{tab, pane};
            document->update(app, [&](document::Document& d, gui::Context<document::Document>& c) {
                d.save_to_file(path, c);
            });
            return;
        }
    }
    auto record = document_record(bench, tab, pane);
    // With no draft left to write, no task will run to report an end, so the dialog is told here
    // that its save is over. Otherwise it would keep counting as saving, and CancelSave is ignored
    // in that state.
    if (!record || !record->draft || !close || !close->dialog) {
        if (close && close->dialog)
            close->dialog->dialog.update(
                app, [](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                    d.finish_saving(std::nullopt, c);
                });
        return;
    }
    bench.tab(tab)->pane_group->item(pane)->set_document_saving(true);
    app.foreground_executor()
        .spawn(write_document_task(window_->link(), app, path, record->draft->text, true,
                                   [this, tab, pane, path](std::optional<std::string> failure) {
                                       document_written(tab, pane, path, std::move(failure), true);
                                   }))
        .detach();
}

// The end of a record's write, for both outcomes. The tab or pane may have gone while the write
// ran, so both are looked up again and the item may be null.
void SaveFlow::document_written(uint32_t tab, uint32_t pane, const std::string& path,
                                std::optional<std::string> failure, bool from_dialog) {
    gui::App& app = window_->app();
    workbench::Tab* t = window_->workbench().tab(tab);
    pane_group::PaneItem* item = t && t->pane_group ? t->pane_group->item(pane) : nullptr;
    if (item)
        item->set_document_saving(false);
    auto* close = modal_->slot().get_if<modal::Close>();
    if (failure) {
        if (close && from_dialog && close->dialog) {
            // The dialog shows why and takes another name.
            close->dialog->dialog.update(
                app, [&](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                    d.finish_saving(*failure, c);
                });
            return;
        }
        // The close stops waiting for this document but stays in the slot, so the user can answer
        // it again after the alert.
        if (close)
            close->saving.reset();
        alerts_->report_failed_save(path, *failure);
        return;
    }
    if (item) {
        // What is on disk now is the document's text: the record loses its draft.
        auto state = item->saved_state();
        if (auto* d = std::get_if<app_state::DocumentState>(&state)) {
            // A document saved through the dialog gains its path here. The old item is closed
            // before one built from the updated record takes its place, and the session is saved
            // with the new state.
            d->path = std::filesystem::path(path);
            d->draft.reset();
            item->close();
            t->pane_group->set_pane_item(pane, pane_group::PaneItem(std::move(state)));
            window_->save_session();
        }
    }
    if (!close)
        return;
    if (close->save_only) {
        modal_->show(modal::None{});
        window_->activate_tab(tab);
        return;
    }
    // Cleared before going on, so that confirm_close starts from a Close with no save or dialog of
    // its own and can move to the next document.
    close->saving.reset();
    close->dialog.reset();
    confirm_close();
}

// The end of a bytes write. If the dialog is no longer in the slot, there is nothing left to
// update and the result is ignored.
void SaveFlow::bytes_written(uint32_t tab, std::optional<std::string> failure) {
    auto* close = modal_->slot().get_if<modal::Close>();
    if (!close || !close->dialog || !close->dialog->bytes)
        return;
    if (failure) {
        // The dialog says why and takes another name.
        close->dialog->dialog.update(window_->app(), [&](save_dialog::SaveDialog& d,
                                                         gui::Context<save_dialog::SaveDialog>& c) {
            d.finish_saving(*failure, c);
        });
        return;
    }
    modal_->show(modal::None{});
    window_->activate_tab(tab);
}

// Called for a live document's finished save. Saves that no Close is waiting for, such as an
// ordinary save while nothing is closing, change nothing here.
void SaveFlow::document_saved(uint32_t tab, uint32_t pane) {
    const modal::PaneRef document{tab, pane};
    auto* close = modal_->slot().get_if<modal::Close>();
    if (!close || !concerns(*close, document))
        return;
    if (close->save_only) {
        if (close->dialog) {
            modal_->show(modal::None{});
            window_->activate_tab(tab);
        }
        return;
    }
    close->saving.reset();
    close->dialog.reset();
    const workbench::Tab* t = window_->workbench().tab(tab);
    const pane_group::PaneItem* item = t && t->pane_group ? t->pane_group->item(pane) : nullptr;
    // A document edited again during its save is still modified, so the close does not go on by
    // itself; the confirmation remains for the user to answer.
    if (item && !item->document_modified())
        confirm_close();
}

// Called for a live document's failed save. If the dialog is asking for this document's name, the
// reason goes there and the dialog can be used again; otherwise it goes to an alert.
void SaveFlow::document_save_failed(uint32_t tab, uint32_t pane, const std::string& reason) {
    gui::App& app = window_->app();
    const modal::PaneRef document{tab, pane};
    auto* close = modal_->slot().get_if<modal::Close>();
    if (close) {
        // Only the wait for this document is dropped. A failure elsewhere must not make the close
        // forget the document it is really waiting for.
        if (close->saving == document)
            close->saving.reset();
        if (close->dialog && !close->dialog->bytes && close->dialog->document == document) {
            close->dialog->dialog.update(
                app, [&](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                    d.finish_saving(reason, c);
                });
            return;
        }
    }
    // Besides the document's own message line: a save that did not happen is never silent,
    // wherever the user looks.
    std::string name = "document";
    // The alert names the file when the live document has a path; an untitled document, or a pane
    // with no live document any more, is reported as "document".
    if (auto live = live_document(window_->workbench(), tab, pane); live && app.read(*live).path())
        name = app.read(*live).path()->string();
    alerts_->report_failed_save(name, reason);
}

void SaveFlow::document_save_conflict(uint32_t tab, uint32_t pane) {
    // The document wants to be looked at, while a close of its scope waits.
    const auto* close = modal_->slot().get_if<modal::Close>();
    if (!close || close->save_only)
        return;
    workbench::Workbench& bench = window_->workbench();
    // A conflict in a document outside the closing target does not pull the user away from where
    // they are.
    auto scope = documents_in_scope(bench, close->target);
    const modal::PaneRef document{tab, pane};
    if (std::find(scope.begin(), scope.end(), document) == scope.end())
        return;
    workbench::Tab* t = bench.tab(tab);
    if (!t || !t->pane_group)
        return;
    gui::App& app = window_->app();
    // The pane is selected first and its tab activated after, so the tab comes up showing the
    // document in question. The Close in the slot is not changed, so the close goes on waiting.
    t->pane_group->select_pane(pane, app.now());
    window_->activate_tab(tab);
    if (gui::Window* window = window_->main_window())
        if (auto live = live_document(bench, tab, pane))
            app.read(*live).focus(*window, app);
}

}  // namespace zephrin::app
