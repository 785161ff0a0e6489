// The window's idle pass: what it decided done (drafts of put-away chats stored, documents letting
// go of their text, idle terminals archived), and the agent layer's stores the window reads chats
// back from. Kept apart from the frame so the window's drawing does not parse the agent layer.

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

#include "agent/journal/drafts.h"
#include "agent_glue/agent_global.h"
#include "app/app_window.h"
#include "app/app_window_parts.h"
#include "app/save_flow.h"
#include "document/document.h"
#include "document/file_read.h"
#include "terminal/archive/terminal_archive.h"
#include "terminal/view/terminal_archiving.h"
#include "workbench/texts.h"

namespace zephrin::app {

session_restore::ChatInputs AppWindow::stored_chat_inputs(gui::App& app) {
    return session_restore::journal_chat_inputs(agent_glue::agent_stores(app));
}

void AppWindow::run_idle_work(std::vector<workbench::IdleWork> work, gui::Context<AppWindow>& cx) {
    for (auto& item : work) {
        if (auto* draft = std::get_if<workbench::idle_work::SaveDraft>(&item)) {
            // The store write runs off the main thread; only its failure comes back, as a line.
            cx.background_spawn([stores = agent_glue::agent_stores(cx.app()),
                                 chat = std::move(draft->chat)] {
                  if (auto r = agent::save_draft(*stores, chat); !r.ok())
                      std::fprintf(stderr, "%s%s\n", workbench::texts::kClearingInactiveChatDraft,
                                   r.error().to_string().c_str());
              }).detach();
        } else if (auto* unload = std::get_if<workbench::idle_work::UnloadDocument>(&item)) {
            // The document checks its file's identity off the main thread and lets go of its
            // text only while the file is the one it read; then the view goes too.
            const uint32_t tab = unload->tab, pane = unload->pane;
            auto self = cx.weak_entity();
            auto decided = [self, tab, pane](bool released, gui::App& app) {
                (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                    if (released) {
                        w.workbench_.apply_unload(tab, pane);
                        w.let_go_of_document(tab, pane);
                    } else if (workbench::Tab* t = w.workbench_.tab(tab); t && t->pane_group) {
                        // Kept: a later idle pass may ask again (the document checks at most
                        // once per 30 s).
                        if (pane_group::PaneItem* item = t->pane_group->item(pane))
                            item->set_unload_pending(false);
                    }
                    c.notify();
                });
            };
            auto live = live_document(workbench_, tab, pane);
            bool asked = live && live->update(cx.app(), [&](document::Document& d,
                                                            gui::Context<document::Document>& c) {
                return d.request_idle_release(c, decided);
            });
            // A document never opened holds no text to check: its view goes at once.
            // Edits or a running save keep it: a later idle pass asks again.
            if (!asked) {
                const bool unopened = !live || cx.app().read(*live).open_on_first_render();
                workbench::Tab* t = workbench_.tab(tab);
                pane_group::PaneItem* item =
                    t && t->pane_group ? t->pane_group->item(pane) : nullptr;
                if (unopened) {
                    workbench_.apply_unload(tab, pane);
                    let_go_of_document(tab, pane);
                } else if (item) {
                    item->set_unload_pending(false);
                }
            }
        } else if (auto* archive = std::get_if<workbench::idle_work::ArchiveTerminals>(&item)) {
            archive_terminals(archive->tabs, cx);
        }
    }
}

void AppWindow::let_go_of_document(uint32_t tab, uint32_t pane) {
    workbench::Tab* t = workbench_.tab(tab);
    pane_group::PaneItem* item = t && t->pane_group ? t->pane_group->item(pane) : nullptr;
    if (!item || !item->live() || !item->document_unloaded() || item->document_modified() ||
        item->document_saving() || t->pane_group->is_popped_out(pane))
        return;
    // Its record stays, without the text: the view is made again, reading its file, when the
    // tab shows.
    pane_group::PaneItem record(item->saved_state());
    record.set_document_dormant(item->document_dormant());
    record.set_document_unloaded(true);
    item->close();
    t->pane_group->set_pane_item(pane, std::move(record));
}

void AppWindow::archive_terminals(const std::vector<uint32_t>& tabs, gui::Context<AppWindow>& cx) {
    const auto* archives = cx.app().try_global<terminal_archive::ArchiveGlobal>();
    if (!archives || !archives->service)
        return;
    std::vector<terminal_view::TerminalSnapshot> snapshots;
    for (uint32_t id : tabs) {
        const workbench::Tab* t = workbench_.tab(id);
        if (!t || !t->pane_group)
            continue;
        const pane_group::PaneGroup& group = *t->pane_group;
        // The pane focused least recently first, so the one used last gets the newest row.
        std::vector<uint32_t> order;
        for (const auto& [pane, item] : group.panes())
            if (std::find(group.focus_order().begin(), group.focus_order().end(), pane) ==
                group.focus_order().end())
                order.push_back(pane);
        order.insert(order.end(), group.focus_order().begin(), group.focus_order().end());
        for (uint32_t pane : order) {
            const pane_group::PaneItem* item = group.item(pane);
            if (!item || group.is_popped_out(pane))
                continue;
            if (auto snapshot = terminal_view::snapshot_for_archive(*item, id, pane, cx.app()))
                snapshots.push_back(std::move(*snapshot));
        }
    }
    if (snapshots.empty())
        return;
    cx.spawn([service = archives->service, snapshots = std::move(snapshots)](
                 gui::WeakEntity<AppWindow> self, gui::App& app) mutable -> gui::Task<void> {
          auto storing = app.background_spawn([service, snapshots = std::move(snapshots)] {
              return terminal_view::store_snapshots(*service, snapshots);
          });
          terminal_view::ArchiveOutcome outcome = co_await storing;
          if (!outcome.rows)
              co_return;
          (void)self.update(app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
              w.workbench_.apply_archived(outcome.archived, std::move(*outcome.rows));
              w.save_session();
              c.notify();
          });
      }).detach();
}

bool AppWindow::retire_idle_tabs_now(gui::Context<AppWindow>& cx) {
    // Once quitting began the framework refuses new tasks; the last snapshot already holds
    // every tab as it is, so a frame drawn now retires nothing.
    if (cx.app().is_quitting()) {
        parts_->timers.drop_idle();
        return false;
    }
    auto result = workbench_.retire_idle_tabs();
    run_idle_work(std::move(result.work), cx);
    parts_->timers.arm_idle(
        result.next, workbench_.clock(), cx.app(), [self = cx.weak_entity()](gui::App& app) {
            (void)self.update(app, [](AppWindow& w, gui::Context<AppWindow>& c) {
                w.parts_->timers.idle_fired();
                c.notify();
            });
        });
    return result.changed;
}

}  // namespace zephrin::app
