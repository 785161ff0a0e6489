#include "app/idle_pass.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

#include "agent/journal/drafts.h"
#include "agent_glue/agent_global.h"
#include "app/save_flow.h"
#include "app/window_services.h"
#include "app/window_timers.h"
#include "document/document.h"
#include "document/file_read.h"
#include "terminal/archive/terminal_archive.h"
#include "terminal/view/terminal_archiving.h"
#include "workbench/texts.h"

namespace zephrin::app {

void IdlePass::install(WindowServices& window, WindowTimers& timers) {
    window_ = &window;
    timers_ = &timers;
}

bool IdlePass::run_now() {
    gui::App& app = window_->app();
    // Once quitting began the framework refuses new tasks; the last snapshot already holds
    // every tab as it is, so a frame drawn now retires nothing.
    if (app.is_quitting()) {
        timers_->drop_idle();
        return false;
    }
    workbench::Workbench& bench = window_->workbench();
    auto result = bench.retire_idle_tabs();
    run_work(std::move(result.work));
    timers_->arm_idle(result.next, bench.clock(), app, [this, link = window_->link()](gui::App& a) {
        (void)link.update(a, [&] { timers_->idle_fired(); });
    });
    return result.changed;
}

void IdlePass::run_work(std::vector<workbench::IdleWork> work) {
    gui::App& app = window_->app();
    workbench::Workbench& bench = window_->workbench();
    for (auto& item : work) {
        if (auto* draft = std::get_if<workbench::idle_work::SaveDraft>(&item)) {
            // The store write runs off the main thread; only its failure comes back, as a line.
            app.background_spawn([stores = agent_glue::agent_stores(app),
                                  chat = std::move(draft->chat)] {
                   if (auto r = agent::save_draft(*stores, chat); !r.ok())
                       std::fprintf(stderr, "%s%s\n", workbench::texts::kClearingInactiveChatDraft,
                                    r.error().to_string().c_str());
               })
                .detach();
        } else if (auto* unload = std::get_if<workbench::idle_work::UnloadDocument>(&item)) {
            // The document checks its file's identity off the main thread and lets go of its
            // text only while the file is the one it read; then the view goes too.
            const uint32_t tab = unload->tab, pane = unload->pane;
            auto decided = [this, link = window_->link(), tab, pane](bool released, gui::App& a) {
                (void)link.update(a, [&] {
                    workbench::Workbench& wb = window_->workbench();
                    if (released) {
                        wb.apply_unload(tab, pane);
                        let_go_of_document(tab, pane);
                    } else if (workbench::Tab* t = wb.tab(tab); t && t->pane_group) {
                        // Kept: a later idle pass may ask again (the document checks at most
                        // once per 30 s).
                        if (pane_group::PaneItem* item = t->pane_group->item(pane))
                            item->set_unload_pending(false);
                    }
                });
            };
            auto live = live_document(bench, tab, pane);
            bool asked = live && live->update(app, [&](document::Document& d,
                                                       gui::Context<document::Document>& c) {
                return d.request_idle_release(c, decided);
            });
            // A document never opened holds no text to check: its view goes at once.
            // Edits or a running save keep it: a later idle pass asks again.
            if (!asked) {
                const bool unopened = !live || app.read(*live).open_on_first_render();
                workbench::Tab* t = bench.tab(tab);
                pane_group::PaneItem* item =
                    t && t->pane_group ? t->pane_group->item(pane) : nullptr;
                if (unopened) {
                    bench.apply_unload(tab, pane);
                    let_go_of_document(tab, pane);
                } else if (item) {
                    item->set_unload_pending(false);
                }
            }
        } else if (auto* archive = std::get_if<workbench::idle_work::ArchiveTerminals>(&item)) {
            archive_terminals(archive->tabs);
        }
    }
}

void IdlePass::let_go_of_document(uint32_t tab, uint32_t pane) {
    workbench::Tab* t = window_->workbench().tab(tab);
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

void IdlePass::archive_terminals(const std::vector<uint32_t>& tabs) {
    gui::App& app = window_->app();
    const auto* archives = app.try_global<terminal_archive::ArchiveGlobal>();
    if (!archives || !archives->service)
        return;
    const workbench::Workbench& bench = window_->workbench();
    std::vector<terminal_view::TerminalSnapshot> snapshots;
    for (uint32_t id : tabs) {
        const workbench::Tab* t = bench.tab(id);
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
            if (auto snapshot = terminal_view::snapshot_for_archive(*item, id, pane, app))
                snapshots.push_back(std::move(*snapshot));
        }
    }
    if (snapshots.empty())
        return;
    app.check_not_quitting();
    app.foreground_executor()
        .spawn_fn(
            [this, link = window_->link(), service = archives->service,
             snapshots = std::move(snapshots)](gui::App& a) mutable -> gui::Task<void> {
                auto storing = a.background_spawn([service, snapshots = std::move(snapshots)] {
                    return terminal_view::store_snapshots(*service, snapshots);
                });
                terminal_view::ArchiveOutcome outcome = co_await storing;
                if (!outcome.rows)
                    co_return;
                (void)link.update(a, [&] {
                    window_->workbench().apply_archived(outcome.archived, std::move(*outcome.rows));
                    window_->save_session();
                });
            },
            std::ref(app))
        .detach();
}

}  // namespace zephrin::app
