/*
 * Checks the link rules first as pure functions, from tables of inputs and expected results, and
 * then their effects through a test platform that records opened addresses and holds a clipboard.
 * The file tests share a fixture that gives each test a fresh temporary folder, because they need
 * real FIFOs, folders and image bytes. Clipboard copies of images finish later, so those tests run
 * the application until it is idle before they look. The test without a file manager waits for
 * user notices instead.
 */
#include "chat/transcript/transcript_links.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/no_file_manager.h"
#include "base/user_notice.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace zephrin::chat {
namespace {

using Kind = ChatLink::Kind;

// Each row gives a link, its expected kind and the decoded path, which is empty unless the kind is
// File.
TEST(ChatLinkTest, OnlyWebAndMailAddressesReachTheOpenerAndFilesOpenInTheApp) {
    struct Case {
        const char* link;
        Kind kind;
        const char* path;
    };
    // The file rows show that a line suffix survives classification and that "%20" is decoded. The
    // upper-case address shows that the scheme is matched without regard to case.
    const Case cases[] = {
        {"https://example.com/a?b=c", Kind::Web, ""},
        {"http://localhost:3000/", Kind::Web, ""},
        {"mailto:someone@example.com", Kind::Web, ""},
        {"HTTPS://EXAMPLE.COM", Kind::Web, ""},
        {"file:///tmp/report.md:12:3", Kind::File, "/tmp/report.md:12:3"},
        {"file://localhost/tmp/a%20b.txt", Kind::File, "/tmp/a b.txt"},
        // Not a local file: another host, or a path that decodes to a NUL byte.
        {"file://fileserver/share/x", Kind::CopyOnly, ""},
        {"file:///tmp/a%00b", Kind::CopyOnly, ""},
        // Custom schemes never start a program.
        {"javascript:alert(1)", Kind::CopyOnly, ""},
        {"vscode://file/tmp/x", Kind::CopyOnly, ""},
        {"ssh://host", Kind::CopyOnly, ""},
        {"x-terminal-emulator:", Kind::CopyOnly, ""},
        // Plain words and relative text are no URL.
        {"see the docs", Kind::CopyOnly, ""},
        {"src/main.rs", Kind::CopyOnly, ""},
        {"-e", Kind::CopyOnly, ""},
        {"mailto:", Kind::CopyOnly, ""},
        {"https://exa mple.com", Kind::CopyOnly, ""},
    };
    for (const Case& c : cases) {
        ChatLink link = classify_chat_link(c.link);
        EXPECT_EQ(link.kind, c.kind) << c.link;
        // The reported text has to come back byte for byte, whatever the kind, because that is
        // what gets opened or copied.
        EXPECT_EQ(link.text, c.link);
        EXPECT_EQ(link.path, c.path) << c.link;
    }
}

// Rows whose two sides are equal matter as much as the others: they pin down what is no line
// number, such as an empty one, "+", "-3" or a value above 4294967295.
TEST(ChatLinkTest, ALineSuffixIsCutFromTheFileName) {
    // "notes.txt:1:2:3" loses two numbers and keeps ":1", since at most a line and a column are
    // cut. In "notes:x:7" the second look meets "x" and stops.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/notes.txt:42", "/tmp/notes.txt"},
        {"/tmp/notes.txt:42:7", "/tmp/notes.txt"},
        {"/tmp/notes.txt:+42", "/tmp/notes.txt"},
        {"/tmp/notes:x:7", "/tmp/notes:x"},
        {"/tmp/a:b", "/tmp/a:b"},
        {"/tmp/notes.txt:", "/tmp/notes.txt:"},
        {"/tmp/notes.txt:+", "/tmp/notes.txt:+"},
        {"/tmp/notes.txt:-3", "/tmp/notes.txt:-3"},
        {"/tmp/notes.txt:4294967295", "/tmp/notes.txt"},
        {"/tmp/notes.txt:99999999999", "/tmp/notes.txt:99999999999"},
        {"/tmp/notes.txt:1:2:3", "/tmp/notes.txt:1"},
        // Only the last component is looked at.
        {"/tmp/dir:12/file", "/tmp/dir:12/file"},
        // A name that is not UTF-8 stays as it is.
        {"/tmp/\xff:12", "/tmp/\xff:12"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(strip_line_suffix(in), out) << in;
}

// Goes through classification as well, so a change in either step shows up here. The order of the
// labels is checked too.
TEST(ChatLinkTest, TheMenuOffersWhatTheLinkMaySafelyDo) {
    auto labels = [](const char* link) {
        std::vector<std::string> out;
        for (const LinkMenuEntry& e : link_menu_entries(classify_chat_link(link)))
            out.push_back(e.label);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(labels("file:///tmp/report.md:12:3"),
              (V{"Open", "Open in Finder", "Copy File Path", "Copy Image"}));
    EXPECT_EQ(labels("https://example.com"), (V{"Open in Browser", "Copy Link"}));
    // A mail address counts as Web and so gets the same two entries as a page.
    EXPECT_EQ(labels("mailto:a@b.c"), (V{"Open in Browser", "Copy Link"}));
    EXPECT_EQ(labels("plain words"), (V{"Copy Link"}));
    EXPECT_EQ(labels("javascript:alert(1)"), (V{"Copy Link"}));
}

TEST(ChatLinkTest, OnlyWebLinksAreHandedToThePlatformOpener) {
    gui::TestAppContext cx;
    // Has to come before the lookup below, which takes the platform out of the application's
    // global.
    gui::install_test_platform(cx.app());
    auto& platform =
        static_cast<gui::TestPlatform&>(*cx.app().global<gui::PlatformGlobal>().platform);
    EXPECT_TRUE(open_web_link(classify_chat_link("https://example.com/x"), cx.app()));
    EXPECT_FALSE(open_web_link(classify_chat_link("file:///tmp/x"), cx.app()));
    EXPECT_FALSE(open_web_link(classify_chat_link("javascript:alert(1)"), cx.app()));
    EXPECT_FALSE(open_web_link(classify_chat_link("rm -rf"), cx.app()));
    // The whole list is compared, so an opener call made by one of the three refused links would
    // fail here even if open_web_link returned false.
    EXPECT_EQ(platform.opened_urls, std::vector<std::string>{"https://example.com/x"});
}

TEST(ChatLinkTest, ImagesAreRecognisedByTheirLeadingBytes) {
    EXPECT_EQ(sniff_image("\x89PNG\r\n\x1a\n...."), ClipboardImageKind::Png);
    EXPECT_EQ(sniff_image("\xff\xd8\xff\xe0"), ClipboardImageKind::Jpeg);
    EXPECT_EQ(sniff_image("GIF89a"), ClipboardImageKind::Gif);
    // Sixteen bytes are four of tag, four of size, "WEBP" and "VP8 ". The length is given because
    // the size field contains NULs, at which a plain literal would end.
    EXPECT_EQ(sniff_image(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)),
              ClipboardImageKind::Webp);
    EXPECT_EQ(sniff_image(std::string_view("MM\0*", 4)), ClipboardImageKind::Tiff);
    EXPECT_EQ(sniff_image("BM6"), ClipboardImageKind::Bmp);
    EXPECT_EQ(sniff_image("# notes"), std::nullopt);
    // Empty data has to give no format rather than read past its end.
    EXPECT_EQ(sniff_image(""), std::nullopt);
}

// A temporary folder for tests that need real files. It is removed after each test, which also
// lets two tests create a FIFO of the same name without mkfifo failing.
class ReadRegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("zephrin-links-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ReadRegularFileTest, FifosDevicesAndLargeFilesAreNeverRead) {
    // A FIFO with no writer would block a plain open forever; /dev/zero would never end.
    std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // If the open or the read blocked, this call would hang instead of failing, as no process ever
    // writes to the pipe.
    EXPECT_EQ(read_regular_file(fifo, 1024), std::nullopt);
    EXPECT_EQ(read_regular_file("/dev/zero", 1024), std::nullopt);
    EXPECT_EQ(read_regular_file((dir_ / "missing").string(), 1024), std::nullopt);
    // A folder can be opened for reading, so it is the regular-file test that has to turn it away.
    EXPECT_EQ(read_regular_file(dir_.string(), 1024), std::nullopt);

    std::string file = (dir_ / "a.png").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << "\x89PNG\r\n\x1a\nabc";
    EXPECT_EQ(read_regular_file(file, 1024), std::string("\x89PNG\r\n\x1a\nabc"));
    // The file holds eleven bytes, eight of signature and "abc". Over the limit means no result at
    // all, not the first four bytes.
    EXPECT_EQ(read_regular_file(file, 4), std::nullopt);
}

// "Show in Files" where neither a file manager service nor a handler for folders is there: the
// user is told so instead of nothing happening.
TEST(ChatLinkTest, ShowingAFileWithoutAFileManagerSaysSo) {
    // Notices are cleared before and after, so neither an earlier test's notices nor this one's
    // are counted in the wrong place.
    user_notice::testing::reset();
    const zephrin::testing::NoFileManager no_file_manager;
    gui::TestAppContext cx;
    reveal_in_file_manager("/home/user/notes.md", cx.app());
    // The notice names the last component only, not the full path.
    EXPECT_EQ(zephrin::testing::wait_for_notices(),
              std::vector<std::string>{"No file manager to show notes.md in"});
    user_notice::testing::reset();
}

TEST(CopyFilePath, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    gui::TestAppContext cx;
    gui::install_test_platform(cx.app());
    auto& platform =
        static_cast<gui::TestPlatform&>(*cx.app().global<gui::PlatformGlobal>().platform);
    // Valid two-byte text stays unchanged. In the last row 0xFF and a 0xC3 without its
    // continuation byte each become one U+FFFD. The literals are split before "b" because a hex
    // escape would otherwise take it as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/project/app/main.cpp", "/srv/project/app/main.cpp"},
        {"/srv/project/caf\xc3\xa9.txt", "/srv/project/caf\xc3\xa9.txt"},
        {"/srv/project/a\xff"
         "b\xc3.txt",
         "/srv/project/a\xef\xbf\xbd"
         "b\xef\xbf\xbd.txt"},
    };
    for (const auto& [path, text] : cases) {
        copy_file_path(path, cx.app());
        auto item = platform.read_from_clipboard();
        ASSERT_TRUE(item) << path;
        EXPECT_EQ(item->text(), text);
    }
}

TEST_F(ReadRegularFileTest, CopyImagePutsOnlyImagesOnTheClipboard) {
    gui::TestAppContext cx;
    gui::install_test_platform(cx.app());
    auto& platform =
        static_cast<gui::TestPlatform&>(*cx.app().global<gui::PlatformGlobal>().platform);
    // Both inputs that must be ignored are queued first and run together, so the clipboard is
    // still empty when it is checked.
    std::string text = (dir_ / "notes.txt").string();
    std::ofstream(text) << "hello";
    copy_image_file(text, cx.app());
    std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    copy_image_file(fifo, cx.app());
    // The copy is a detached task with no handle to wait on, so the application is run until
    // nothing is left to do.
    cx.run_until_parked();
    // Without this check, an entry left by the text file or the FIFO could be mistaken for the
    // result of the image below.
    EXPECT_EQ(platform.read_from_clipboard(), std::nullopt);

    std::string png = (dir_ / "shot.png").string();
    std::ofstream(png) << "\x89PNG\r\n\x1a\nxyz";
    copy_image_file(png, cx.app());
    cx.run_until_parked();
    auto item = platform.read_from_clipboard();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->entries.size(), 1u);
    const auto* image = std::get_if<gui::ClipboardImage>(&item->entries[0]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, gui::ImageFormat::Png);
    // The bytes are those of the file. The signature alone is enough for the copy; nothing here
    // decodes the image, and these bytes are no complete PNG.
    EXPECT_EQ(image->bytes, "\x89PNG\r\n\x1a\nxyz");
}

}  // namespace
}  // namespace zephrin::chat
