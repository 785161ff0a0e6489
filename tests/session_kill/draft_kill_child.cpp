// The process the draft kill test kills: it opens a large file in a document, types into it, and
// stores the window with the document's draft through the session writer, as the application does
// after a key. Then it says "stored" on standard output and waits to be killed.
//
// Usage: draft_kill_child <state folder> <file> <typed text>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app_state/session_store.h"
#include "app_state/test_support/sample_session.h"
#include "components/input/input_state.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

using namespace zephrin;

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const std::filesystem::path state = argv[1];
    const std::filesystem::path file = argv[2];
    const std::string typed = argv[3];

    gui::TestAppContext cx;
    document::testing::install_document_editing(cx.app());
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
    cx.update(editor, [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.replace_bytes({0, 0}, typed, c);
    });
    window.run_until_parked();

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
    std::printf("stored\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
