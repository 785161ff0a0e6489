#pragma once

// A document on a window of its own, as a pane would show it, with the real file watcher: the
// fixture of the document tests (header-only, for *_test.cpp files).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "common/file_watcher.h"
#include "components/input/input_state.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "watch/watcher.h"

namespace zephrin::document::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct DocumentTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"document"};
    std::vector<DocumentEvent> events;
    std::vector<gui::Subscription> subscriptions;

    void SetUp() override { install_document_editing(cx.app()); }
    gui::Entity<Document> make(std::optional<fs::path> path) {
        auto document = cx.new_entity<Document>([&](gui::Context<Document>& c) {
            return path ? new_pane_item_entity(*path, dir.path(), c)
                        : new_untitled_entity(dir.path(), c);
        });
        subscriptions.push_back(cx.app().subscribe<DocumentEvent>(
            document, [this](const gui::Entity<Document>&, const DocumentEvent& e, gui::App&) {
                events.push_back(e);
            }));
        return document;
    }
    // Opens the document in a window showing it and waits for its file.
    gui::TestWindow show(const gui::Entity<Document>& document) {
        auto w = gui::TestWindow::open(cx, gui::root_view(document), {700, 500});
        w.run_until_parked();
        return w;
    }
    void type(const gui::Entity<Document>& document, std::string text, size_t at = 0) {
        auto editor = *cx.read(document).editor();
        cx.update(editor, [&](components::InputState& s, gui::Context<components::InputState>& c) {
            s.replace_bytes({at, at}, text, c);
        });
    }
    void act(const gui::Entity<Document>& document,
             std::function<void(Document&, gui::Context<Document>&)> f, gui::TestWindow& w) {
        cx.update(document, [&](Document& d, gui::Context<Document>& c) { f(d, c); });
        w.run_until_parked();
    }
    // Events other than the editor's own edits.
    std::vector<pane_group::DocumentReportKind> reports() const {
        std::vector<pane_group::DocumentReportKind> out;
        for (const auto& e : events)
            if (!std::holds_alternative<event::Edited>(e))
                out.push_back(event_kind(e));
        return out;
    }
    std::string text(const gui::Entity<Document>& document) {
        return cx.read(document).text(cx.app()).to_string();
    }
    // Lets the real watcher's notices in: the 80 ms quiet period runs on the test clock, the
    // kernel's notices come on the watcher's thread in real time, so this steps the clock by `step`
    // between the helper's pauses until `done` holds.
    bool settle(gui::TestWindow& w, const std::function<bool()>& done, gui::Duration step = 100ms) {
        bool first = true;
        return zephrin::testing::wait_until(done, [&] {
            if (!first)
                cx.advance_clock(step);
            first = false;
            w.run_until_parked();
        });
    }
    // Once the watcher has handed on the notices of a change (watcher_passed), what they start runs
    // on the test dispatcher and its clock alone: `done` holds within five seconds of that clock
    // (the quiet period many times over) or never will, so this does not wait in real time.
    bool settle_on_test_clock(gui::TestWindow& w, const std::function<bool()>& done) {
        w.run_until_parked();
        for (int step = 0; !done() && step < 50; ++step) {
            cx.advance_clock(100ms);
            w.run_until_parked();
        }
        return done();
    }
    // Writes a marker file into `folder` and waits until the watcher's thread has handed its
    // notice on. That thread calls subscribers one notice at a time, in the kernel's order, so by
    // then every notice of the changes made before has reached the document's subscription.
    [[nodiscard]] bool watcher_passed(const fs::path& folder) {
        auto watcher = common::file_watcher(cx.app());
        if (!watcher)
            return false;
        const std::string marker = "marker-" + std::to_string(++markers_);
        std::atomic<bool> seen{false};
        auto probe = (*watcher)->subscribe(folder, [&](const watch::Event& e) {
            if (e.path.filename() == marker)
                seen = true;
        });
        if (!probe)
            return false;
        write_file(folder / marker, "");
        return zephrin::testing::wait_until([&] { return seen.load(); });
    }
    // "shared.txt" open with "one\n", edited to "mine one\n" while another program writes
    // "theirs\n" over it: the document shows the outside change over its edits.
    struct Conflict {
        gui::Entity<Document> document;
        gui::TestWindow window;
        fs::path file;
    };
    Conflict open_conflict() {
        const auto file = dir / "shared.txt";
        write_file(file, "one\n");
        auto document = make(file);
        auto w = show(document);
        type(document, "mine ");
        w.run_until_parked();
        write_file(file, "theirs\n");
        EXPECT_TRUE(settle(w, [&] { return cx.read(document).conflict().has_value(); }));
        return {document, std::move(w), file};
    }
    int markers_ = 0;
};

}  // namespace zephrin::document::testing
