// Saving before a close: the confirmation's primary answer writes the scope's unsaved documents
// one at a time and closes the target once none is left. A document with a path is written where
// it is; an untitled one gets its name from the save dialog. A failed write keeps the
// confirmation up and closes nothing.

#include <filesystem>

#include "app/app_window.h"
#include "app/save_flow.h"
#include "app/texts.h"
#include "app/window_parts.h"
#include "components/input/input_state.h"
#include "components/save_dialog/save_dialog.h"
#include "document/document.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::app {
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
    auto state = item->saved_state();
    if (auto* d = std::get_if<app_state::DocumentState>(&state))
        return std::move(*d);
    return std::nullopt;
}

gui::Task<void> write_document_task(gui::WeakEntity<AppWindow> self, gui::App& app, uint32_t tab,
                                    uint32_t pane, std::string path, app_state::DraftText text,
                                    bool fresh) {
    auto write = [path, text, fresh]() -> Result<void> {
        const std::string bytes = text.to_string();
        return fresh ? write_new_file(path, bytes) : write_document(path, bytes);
    };
    gui::Task<Result<void>> writing = app.background_spawn(std::move(write));
    Result<void> written = co_await writing;
    std::optional<std::string> failure;
    if (!written)
        failure = written.error().to_string();
    (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
        w.document_written(tab, pane, path, failure, fresh);
        c.notify();
    });
}

// The folder list of the dialog: a tree of folders under `tree`'s root; a crumb re-roots it.
save_dialog::FolderList folder_list(const gui::Entity<file_tree::FileTree>& tree) {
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

gui::Task<void> write_bytes_task(gui::WeakEntity<AppWindow> self, gui::App& app, uint32_t tab,
                                 std::string path, std::shared_ptr<const std::string> bytes) {
    gui::Task<Result<void>> writing = app.background_spawn(
        [path, bytes]() -> Result<void> { return write_new_file(path, *bytes); });
    Result<void> written = co_await writing;
    std::optional<std::string> failure;
    if (!written)
        failure = written.error().to_string();
    (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
        w.bytes_written(tab, path, failure);
        c.notify();
    });
}

}  // namespace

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

void follow_folder_tree(save_dialog::SaveDialog& dialog, const file_tree::FileTree& tree,
                        gui::Context<save_dialog::SaveDialog>& cx) {
    const app_state::Path folder = tree.selection() ? *tree.selection() : tree.root();
    if (folder.empty() || dialog.saving || folder == app_state::Path(dialog.directory))
        return;
    std::string name = cx.app().read(dialog.name_input).text_string();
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

gui::Window* AppWindow::main_window() const {
    return gui::find_window(*app_, window_id_);
}

void AppWindow::confirm_close() {
    const auto* close = parts_->modal.get_if<modal::Close>();
    if (!close || close->save_only)
        return;
    workbench::CloseTarget target = close->target;
    auto scope = documents_in_scope(workbench_, target);
    for (const auto& ref : scope) {
        const auto* item = workbench_.tab(ref.tab)->pane_group->item(ref.pane);
        // That save's end comes back here.
        if (item->document_saving())
            return;
    }
    for (const auto& ref : scope) {
        const auto* item = workbench_.tab(ref.tab)->pane_group->item(ref.pane);
        if (!item->document_modified())
            continue;
        workbench::Tab* t = workbench_.tab(ref.tab);
        t->pane_group->select_pane(ref.pane, app_->now());
        modal::Close next = *close;
        next.saving = ref;
        *parts_->modal.get_if<modal::Close>() = std::move(next);
        save_document(ref.tab, ref.pane);
        return;
    }
    set_modal(modal::None{});
    close_target_now(target);
}

void AppWindow::discard_unsaved_documents(const workbench::CloseTarget& target) {
    for (const auto& ref : documents_in_scope(workbench_, target)) {
        if (auto document = live_document(workbench_, ref.tab, ref.pane)) {
            document->update(*app_, [](document::Document& d, gui::Context<document::Document>& c) {
                d.discard_edits(c);
            });
            continue;
        }
        // A document never shown keeps its edits in its record: the record goes without them.
        pane_group::PaneGroup* group = workbench_.tab(ref.tab)->pane_group.get();
        auto state = group->item(ref.pane)->saved_state();
        auto* d = std::get_if<app_state::DocumentState>(&state);
        if (!d || !d->draft)
            continue;
        d->draft.reset();
        group->set_pane_item(ref.pane, pane_group::PaneItem(std::move(state)));
    }
}

void AppWindow::save_document(uint32_t tab, uint32_t pane) {
    // A live document saves itself and reports how it went (on_document_report).
    if (auto document = live_document(workbench_, tab, pane)) {
        document->update(
            *app_, [](document::Document& d, gui::Context<document::Document>& c) { d.save(c); });
        return;
    }
    auto record = document_record(workbench_, tab, pane);
    if (!record || !record->draft)
        return;
    if (!record->path) {
        open_save_dialog(tab, pane);
        return;
    }
    workbench_.tab(tab)->pane_group->item(pane)->set_document_saving(true);
    auto text = record->draft->text;
    std::string path = record->path->string();
    if (!self_)
        return;
    app_->foreground_executor()
        .spawn(
            write_document_task(*self_, *app_, tab, pane, std::move(path), std::move(text), false))
        .detach();
}

void AppWindow::open_save_dialog(uint32_t tab, uint32_t pane, std::optional<BytesRequest> bytes) {
    auto* close = parts_->modal.get_if<modal::Close>();
    gui::Window* window = main_window();
    workbench::Tab* t = workbench_.tab(tab);
    if ((close && close->dialog) || !window || !t || !t->pane_group || !self_ || quitting_)
        return;
    if (bytes && !bytes->bytes)
        return;
    t->pane_group->dismiss_transients();
    std::string folder = t->pane_group->directory().string();
    std::string name = bytes ? bytes->name : "Untitled " + std::to_string(tab) + ".txt";
    auto input =
        app_->new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            auto state =
                components::InputState(*window, icx).placeholder(text::kSaveNamePlaceholder);
            state.set_value(name, icx);
            state.select_all(icx);
            return state;
        });
    // The folder tree is offered only for a folder that is there.
    std::optional<gui::Entity<file_tree::FileTree>> tree;
    std::error_code ec;
    auto resolved = std::filesystem::canonical(folder, ec);
    if (!ec && std::filesystem::is_directory(resolved, ec)) {
        folder = resolved.string();
        const bool dotfiles = settings::config_or_defaults(*app_).file_tree_show_dotfiles;
        (void)dotfiles;
        tree = app_->new_entity<file_tree::FileTree>([&](gui::Context<file_tree::FileTree>& c) {
            return file_tree::FileTree(std::nullopt, file_tree::TreeMode::FolderChooser, *window,
                                       c);
        });
        tree->update(*app_, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& c) {
            t.navigate_to(resolved.string(), c);
        });
    }
    std::optional<save_dialog::FolderList> folders;
    if (tree)
        folders = folder_list(*tree);
    auto dialog =
        app_->new_entity<save_dialog::SaveDialog>([&](gui::Context<save_dialog::SaveDialog>& dcx) {
            return save_dialog::SaveDialog(folder, input, std::move(folders), "", *window, dcx);
        });
    auto slot = std::make_shared<SaveDialogSlot>(
        SaveDialogSlot{dialog, {tab, pane}, {}, tree, bytes ? bytes->bytes : nullptr});
    auto weak = *self_;
    if (tree)
        slot->subscriptions.push_back(
            app_->observe(*tree, [dialog = dialog.downgrade()](
                                     const gui::Entity<file_tree::FileTree>& t, gui::App& app) {
                (void)dialog.update(
                    app, [&](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                        follow_folder_tree(d, app.read(t), c);
                    });
            }));
    // The dialog reports from inside its own update: the window answers after it.
    slot->subscriptions.push_back(app_->subscribe<save_dialog::SaveRequested>(
        dialog, [weak, tab, pane](const auto&, const save_dialog::SaveRequested& r, gui::App& app) {
            app.defer([weak, tab, pane, path = r.path](gui::App& a) {
                (void)weak.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    w.on_save_path(tab, pane, path);
                    c.notify();
                });
            });
        }));
    slot->subscriptions.push_back(app_->subscribe<gui::DismissEvent>(
        dialog, [weak](const auto&, const gui::DismissEvent&, gui::App& app) {
            app.defer([weak](gui::App& a) {
                (void)weak.update(a, [](AppWindow& w, gui::Context<AppWindow>& c) {
                    w.handle_modal_action(ModalAction::CancelSave, 0);
                    c.notify();
                });
            });
        }));
    // Outside a close, the dialog stands alone: after the save its tab is shown.
    modal::Close next = close ? *close
                              : modal::Close{workbench::CloseTarget{workbench::CloseKind::Tab,
                                                                    workbench::kClosePane, tab, 0},
                                             std::nullopt, nullptr, true};
    next.dialog = slot;
    if (!bytes)
        next.saving = modal::PaneRef{tab, pane};
    set_modal(std::move(next));
    // The terms prompt keeps the window: the dialog was not shown.
    if (const auto* shown = parts_->modal.get_if<modal::Close>(); !shown || shown->dialog != slot)
        return;
    window->focus(app_->read(input).focus_handle());
}

void AppWindow::on_save_path(uint32_t tab, uint32_t pane, std::string path) {
    auto* close = parts_->modal.get_if<modal::Close>();
    if (close && close->dialog && close->dialog->bytes) {
        app_->foreground_executor()
            .spawn(write_bytes_task(*self_, *app_, tab, std::move(path), close->dialog->bytes))
            .detach();
        return;
    }
    if (close && close->dialog) {
        if (auto document = live_document(workbench_, tab, pane)) {
            close->saving = modal::PaneRef{tab, pane};
            document->update(*app_,
                             [&](document::Document& d, gui::Context<document::Document>& c) {
                                 d.save_to_file(path, c);
                             });
            return;
        }
    }
    auto record = document_record(workbench_, tab, pane);
    if (!record || !record->draft || !close || !close->dialog) {
        if (close && close->dialog)
            close->dialog->dialog.update(
                *app_, [](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                    d.finish_saving(std::nullopt, c);
                });
        return;
    }
    workbench_.tab(tab)->pane_group->item(pane)->set_document_saving(true);
    app_->foreground_executor()
        .spawn(write_document_task(*self_, *app_, tab, pane, std::move(path), record->draft->text,
                                   true))
        .detach();
}

void AppWindow::document_written(uint32_t tab, uint32_t pane, const std::string& path,
                                 std::optional<std::string> failure, bool from_dialog) {
    workbench::Tab* t = workbench_.tab(tab);
    pane_group::PaneItem* item = t && t->pane_group ? t->pane_group->item(pane) : nullptr;
    if (item)
        item->set_document_saving(false);
    auto* close = parts_->modal.get_if<modal::Close>();
    if (failure) {
        if (close && from_dialog && close->dialog) {
            // The dialog shows why and takes another name.
            close->dialog->dialog.update(
                *app_, [&](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                    d.finish_saving(*failure, c);
                });
            return;
        }
        if (close)
            close->saving.reset();
        parts_->alerts.report_failed_save(path, *failure);
        return;
    }
    if (item) {
        // What is on disk now is the document's text: the record loses its draft.
        auto state = item->saved_state();
        if (auto* d = std::get_if<app_state::DocumentState>(&state)) {
            d->path = std::filesystem::path(path);
            d->draft.reset();
            item->close();
            t->pane_group->set_pane_item(pane, pane_group::PaneItem(std::move(state)));
            save_session();
        }
    }
    if (!close)
        return;
    if (close->save_only) {
        set_modal(modal::None{});
        activate_tab(tab);
        return;
    }
    close->saving.reset();
    close->dialog.reset();
    confirm_close();
}

void AppWindow::bytes_written(uint32_t tab, const std::string& path,
                              std::optional<std::string> failure) {
    auto* close = parts_->modal.get_if<modal::Close>();
    if (!close || !close->dialog || !close->dialog->bytes)
        return;
    if (failure) {
        // The dialog says why and takes another name.
        close->dialog->dialog.update(
            *app_, [&](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>& c) {
                d.finish_saving(*failure, c);
            });
        return;
    }
    (void)path;
    set_modal(modal::None{});
    activate_tab(tab);
}

}  // namespace zephrin::app
