#include "document/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/assets.h"
#include "base/testing/env.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::document {
namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(FileKinds, FollowTheLowerCasedExtension) {
    struct Case {
        const char* path;
        FileKind kind;
    };
    const Case cases[] = {
        {"/a/notes.md", FileKind::Markdown},
        {"README.MARKDOWN", FileKind::Markdown},
        {"x.mkd", FileKind::Markdown},
        {"x.mdown", FileKind::Markdown},
        {"logo.svg", FileKind::Svg},
        {"shot.PNG", FileKind::Image},
        {"a.jpeg", FileKind::Image},
        {"a.webp", FileKind::Image},
        {"clip.mov", FileKind::Video},
        {"clip.m4v", FileKind::Video},
        {"doc.pdf", FileKind::Binary},
        {"icon.ico", FileKind::Binary},
        {"photo.heic", FileKind::Binary},
        {"main.cpp", FileKind::None},
        {"Makefile", FileKind::None},
        {".bashrc", FileKind::None},
        {".", FileKind::None},
        {"..", FileKind::None},
        {"archive.tar.gz", FileKind::None},
        {"dir.md/", FileKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_kind_for_path(c.path), c.kind) << c.path;
}

TEST(FileOperationError, NamesTheOperationTheFileAndTheReason) {
    struct Case {
        FileOperation operation;
        const char* path;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {FileOperation::Open, "/p/a.txt", EACCES, "No access to a.txt"},
        {FileOperation::Save, "/p/a.txt", EACCES, "Can't save a.txt: no access"},
        {FileOperation::Save, "/p/a.txt", ENOSPC, "Can't save a.txt: disk is full"},
        {FileOperation::Create, "/p/a.txt", EROFS, "Can't create a.txt: disk is read-only"},
        {FileOperation::Move, "/p/a.txt", ENOENT, "Can't move a.txt: folder not found"},
        {FileOperation::Open, "/p/a.txt", ENOENT, "Can't open a.txt"},
        {FileOperation::Rename, "/", EIO, "Can't rename /"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_operation_error(c.operation, c.path, c.error), c.text) << c.text;
}

// A document on a window of its own, as a pane would show it.
struct DocumentTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"document"};
    std::vector<DocumentEvent> events;
    std::vector<gui::Subscription> subscriptions;

    void SetUp() override {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        components::theme::Theme::install(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        zoom::Zoom::install(cx.app());
    }
    gui::Entity<Document> make(std::optional<std::filesystem::path> path) {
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
        auto w = gui::TestWindow::open(cx, gui::root_view(document), {600, 400});
        cx.update(document, [&](Document& d, gui::Context<Document>& c) { d.open(w.window(), c); });
        w.run_until_parked();
        return w;
    }
    void type(const gui::Entity<Document>& document, std::string text) {
        auto editor = *cx.read(document).editor();
        cx.update(editor, [&](components::InputState& s, gui::Context<components::InputState>& c) {
            s.replace_bytes({0, 0}, text, c);
        });
    }
    void act(const gui::Entity<Document>& document,
             std::function<void(Document&, gui::Context<Document>&)> f, gui::TestWindow& w) {
        cx.update(document, [&](Document& d, gui::Context<Document>& c) { f(d, c); });
        w.run_until_parked();
    }
    std::vector<uint8_t> kinds() const {
        std::vector<uint8_t> out;
        for (const auto& e : events)
            out.push_back(static_cast<uint8_t>(event_kind(e)));
        return out;
    }
};

TEST_F(DocumentTest, ItsTextIsReadOffTheMainThreadEditedAndSavedInPlace) {
    const auto file = dir / "notes.txt";
    { std::ofstream(file) << "hello\n"; }
    ::chmod(file.c_str(), 0600);
    auto document = make(file);
    EXPECT_EQ(cx.read(document).content(), Content::NotLoaded);
    auto w = show(document);
    ASSERT_TRUE(cx.read(document).text_loaded());
    EXPECT_EQ(*cx.read(document).text(cx.app()), "hello\n");
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_FALSE(cx.read(document).draft(cx.app())) << "a saved file keeps no texts in its record";

    type(document, "say ");
    w.run_until_parked();
    EXPECT_TRUE(cx.read(document).modified());
    auto draft = cx.read(document).draft(cx.app());
    ASSERT_TRUE(draft);
    EXPECT_EQ(*draft->text, "say hello\n");
    EXPECT_EQ(*draft->saved, "hello\n");

    act(
        document, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    EXPECT_EQ(read_file(file), "say hello\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its mode";
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_FALSE(cx.read(document).saving());
    EXPECT_EQ(kinds(), std::vector<uint8_t>{2});

    // Typing the text back to what is saved leaves nothing to save.
    type(document, "x");
    w.run_until_parked();
    EXPECT_TRUE(cx.read(document).modified());
    auto editor = *cx.read(document).editor();
    cx.update(editor, [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.replace_bytes({0, 1}, "", c);
    });
    w.run_until_parked();
    EXPECT_FALSE(cx.read(document).modified());
}

// A document is built for any path; what cannot be shown is said inside it after `open`.
TEST_F(DocumentTest, WhatCannotBeShownIsSaidInsideTheDocument) {
    { std::ofstream(dir / "doc.pdf") << "%PDF"; }
    { std::ofstream(dir / "bin.dat") << std::string("ab\0cd", 5); }
    { std::ofstream(dir / "real.txt") << "real"; }
    { std::ofstream(dir / "shot.png") << "png"; }
    std::filesystem::create_symlink(dir / "real.txt", dir / "link.txt");
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    struct Case {
        const char* name;
        Content content;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"doc.pdf", Content::Failed, "Unsupported file format"},
        {"bin.dat", Content::Failed, "Unsupported file format"},
        {"missing.txt", Content::Failed, "Can't open missing.txt"},
        {"link.txt", Content::Failed, "Not a regular file"},
        {"pipe.txt", Content::Failed, "Not a regular file"},
        {"shot.png", Content::Image, std::nullopt},
        {"real.txt", Content::Text, std::nullopt},
    };
    for (const auto& c : cases) {
        auto document = make(dir / c.name);
        auto w = show(document);
        EXPECT_EQ(cx.read(document).content(), c.content) << c.name;
        EXPECT_EQ(cx.read(document).error(), c.error) << c.name;
        if (c.error)
            EXPECT_NE(w.element_tree().find(*c.error), std::string::npos) << c.name;
    }
}

TEST_F(DocumentTest, ASaveReportsHowItWent) {
    // Untitled: it asks for a name and writes nothing.
    auto untitled = make(std::nullopt);
    auto w = show(untitled);
    EXPECT_EQ(cx.read(untitled).display_name(), "Untitled");
    EXPECT_FALSE(cx.read(untitled).modified()) << "an empty untitled text has nothing to save";
    type(untitled, "draft");
    w.run_until_parked();
    EXPECT_TRUE(cx.read(untitled).modified());
    act(
        untitled, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    EXPECT_EQ(kinds(), std::vector<uint8_t>{3});

    // Under a name that is taken: refused, the other file untouched, nothing left behind.
    { std::ofstream(dir / "taken.txt") << "keep"; }
    events.clear();
    act(
        untitled,
        [&](Document& d, gui::Context<Document>& c) { d.save_to_file(dir / "taken.txt", c); }, w);
    ASSERT_EQ(kinds(), std::vector<uint8_t>{4});
    EXPECT_EQ(event_text(events[0]), "A file with that name already exists. Choose another name.");
    EXPECT_EQ(read_file(dir / "taken.txt"), "keep");
    EXPECT_FALSE(cx.read(untitled).path());

    // Under a new name: written, and that is its path from now on.
    events.clear();
    act(
        untitled,
        [&](Document& d, gui::Context<Document>& c) { d.save_to_file(dir / "new.txt", c); }, w);
    EXPECT_EQ(kinds(), std::vector<uint8_t>{2});
    EXPECT_EQ(read_file(dir / "new.txt"), "draft");
    EXPECT_EQ(cx.read(untitled).path(), dir / "new.txt");
    EXPECT_EQ(cx.read(untitled).display_name(), "new.txt");
    EXPECT_FALSE(cx.read(untitled).modified());

    // Into a folder that is gone: a failure with the reason.
    const auto gone = dir / "gone";
    std::filesystem::create_directories(gone);
    { std::ofstream(gone / "a.txt") << "a"; }
    auto lost = make(gone / "a.txt");
    auto w2 = show(lost);
    type(lost, "b");
    std::filesystem::remove_all(gone);
    events.clear();
    act(
        lost, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w2);
    ASSERT_EQ(kinds(), std::vector<uint8_t>{4});
    EXPECT_FALSE(event_text(events[0]).empty());
    EXPECT_TRUE(cx.read(lost).modified());
}

// A file changed by someone else since it was read is not overwritten by the first save: the
// document asks to be looked at; saving again replaces it.
TEST_F(DocumentTest, AFileChangedOnDiskIsReplacedOnlyByASecondSave) {
    const auto file = dir / "shared.txt";
    { std::ofstream(file) << "one"; }
    auto document = make(file);
    auto w = show(document);
    type(document, "mine ");
    // Another program writes the file, with a time of its own.
    { std::ofstream(file) << "theirs"; }
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    ASSERT_EQ(kinds(), std::vector<uint8_t>{5});
    EXPECT_EQ(event_text(events[0]),
              "shared.txt changed on disk since it was opened. Save again to replace it.");
    EXPECT_EQ(read_file(file), "theirs");
    EXPECT_TRUE(cx.read(document).modified());
    events.clear();
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    EXPECT_EQ(kinds(), std::vector<uint8_t>{2});
    EXPECT_EQ(read_file(file), "mine one");
}

TEST_F(DocumentTest, ItFollowsItsFileAndRevealsAWaitingPosition) {
    const auto file = dir / "a.md";
    { std::ofstream(file) << "# one\ntwo\nthree\n"; }
    auto document = make(file);
    cx.update(document, [](Document& d, gui::Context<Document>&) {
        d.pending_position = Position{2, 1};
    });
    auto w = show(document);
    EXPECT_FALSE(cx.read(document).pending_position) << "taken once the text is there";
    auto editor = *cx.read(document).editor();
    EXPECT_EQ(cx.read(editor).selected_range().start, std::string("# one\ntwo\nt").size());
    EXPECT_EQ(cx.read(document).preview_kind(), PreviewKind::Markdown);
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.toggle_preview(c); }, w);
    EXPECT_TRUE(cx.read(document).preview_shown());

    act(
        document,
        [&](Document& d, gui::Context<Document>& c) { d.follow_rename(dir / "b.txt", c); }, w);
    EXPECT_EQ(cx.read(document).path(), dir / "b.txt");
    EXPECT_EQ(cx.read(document).preview_kind(), PreviewKind::None);
    EXPECT_FALSE(cx.read(document).preview_shown());

    // Taking its file in again is reported as a change; unsaved edits are never read over.
    { std::ofstream(dir / "b.txt") << "new text"; }
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.reload(c); }, w);
    EXPECT_EQ(*cx.read(document).text(cx.app()), "new text");
    EXPECT_EQ(kinds(), std::vector<uint8_t>{1});
    type(document, "edit ");
    { std::ofstream(dir / "b.txt") << "newer"; }
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.reload(c); }, w);
    EXPECT_EQ(*cx.read(document).text(cx.app()), "edit new text");
}

// Every living document draws again when the zoom changes, shown or not.
TEST_F(DocumentTest, AZoomChangeRedrawsEveryLivingDocument) {
    auto shown = make(std::nullopt);
    auto hidden = make(std::nullopt);
    int notified = 0;
    auto watch =
        cx.app().observe(hidden, [&](const gui::Entity<Document>&, gui::App&) { ++notified; });
    auto w = show(shown);
    const int before = notified;
    zoom::Zoom::set_font_size(cx.app(), 20);
    w.run_until_parked();
    EXPECT_GT(notified, before);
}

}  // namespace
}  // namespace zephrin::document
