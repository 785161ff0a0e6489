// The process the draft kill tests kill: it opens a large file in a document, types into it, and
// stores the window with the document's draft through the session writer, as the application does
// after a key. Then it says "stored" on standard output and waits to be killed.
//
// With a save step it also saves the document (Ctrl+S) and waits until the file is in place, but
// stores nothing after it: the kill then falls between the two writes, where the file holds the
// user's save and the stored draft does not know of it yet.
//   save-after   the draft is stored, then the user types on and saves: the stored draft is older
//                than the file;
//   save-during  the save starts, the user types on while it writes, and the draft taken then is
//                stored: the stored draft is newer than the file.
//
// Usage: draft_kill_child <state folder> <file> <typed text> [save-after | save-during]

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app_state/session_store.h"
#include "app_state/test_support/sample_session.h"
#include "base/temp_ledger.h"
#include "components/input/input_state.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

using namespace zephrin;

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return 2;
    const std::filesystem::path state = argv[1];
    const std::filesystem::path file = argv[2];
    const std::string typed = argv[3];
    const std::string step = argc == 5 ? argv[4] : "";
    if (!step.empty() && step != "save-after" && step != "save-during")
        return 2;

    gui::TestAppContext cx;
    document::testing::install_document_editing(cx.app());
    // As the application sets it at launch: saves note what they put in place there.
    cx.app().set_global(TempLedger{state / "saving"});
    auto document = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_pane_item_entity(file, file.parent_path(), c);
    });
    auto window = gui::TestWindow::open(cx, gui::root_view(document), {700, 500});
    window.run_until_parked();
    if (!cx.read(document).text_loaded()) {
        std::fprintf(stderr, "the file did not load\n");
        return 1;
    }
    auto editor = *cx.read(document).editor();
    // The editor takes the keys at once; the document's own tasks (a save's end among them) run
    // only when the window runs.
    auto type_now = [&](const std::string& text) {
        cx.update(editor, [&](components::InputState& s, gui::Context<components::InputState>& c) {
            s.replace_bytes({0, 0}, text, c);
        });
    };
    auto type = [&](const std::string& text) {
        type_now(text);
        window.run_until_parked();
    };
    auto save = [&] {
        cx.update(document,
                  [](document::Document& d, gui::Context<document::Document>& c) { d.save(c); });
    };
    type(typed);
    if (step == "save-during") {
        // Typed while the save writes: the draft is taken before the save has ended.
        save();
        type_now(typed);
    }

    document::DocumentPane pane(cx.app(), document);
    app_state::SessionState session = app_state::testing::minimal_session();
    session.tabs[0] = app_state::testing::tab_in(1, pane.saved_state());
    session.tabs[0].pane_group.directory = file.parent_path();

    auto opened = app_state::open_session_store(std::make_shared<agent::AgentStores>(),
                                                state / "workspaces.sqlite3");
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open: %s\n", opened.error().to_string().c_str());
        return 1;
    }
    opened->writer.submit(app_state::SessionSubmission{
        app_state::IdleCheckpoint{{1, 0}, "draft-kill", 1},
        std::make_shared<const app_state::SessionState>(std::move(session)), false});
    // Waits for the write, as a running application would have by the time it is killed; no
    // quit sequence runs after it.
    opened->writer.flush_and_close();

    if (step == "save-after") {
        type(typed);
        save();
    }
    // The file in place, the draft as stored above.
    window.run_until_parked();
    if (!step.empty() &&
        (cx.read(document).saving() || cx.read(document).modified() != (step == "save-during"))) {
        std::fprintf(stderr, "the save did not end as a save\n");
        return 1;
    }
    std::printf("stored\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
