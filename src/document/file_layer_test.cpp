// The blocking layer of documents: kinds and languages, error texts, decoding, comparing a file
// with a text, saving and re-reading.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "document/file_errors.h"
#include "document/file_kind.h"
#include "document/file_read.h"
#include "document/file_save.h"
#include "document/own_saves.h"
#include "document/reload.h"
#include "document/test_support/sync_hook.h"
#include "document/texts.h"

namespace zephrin::document {
namespace {

namespace fs = std::filesystem;
using components::Rope;
using zephrin::testing::read_file;
using zephrin::testing::write_file;

TextSnapshot snap(std::string_view text) {
    return TextSnapshot{Rope(text)};
}

// The files of a folder whose name starts with ".tmp".
std::vector<std::string> temp_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".tmp", 0) == 0)
            out.push_back(e.path().filename().string());
    return out;
}

TEST(FileKinds, FollowTheLowerCasedExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        FileKind kind;
    };
    const Case cases[] = {
        {"README.MD", FileKind::Markdown},
        {"NOTES.MARKDOWN", FileKind::Markdown},
        {"x.mkd", FileKind::Markdown},
        {"x.mdown", FileKind::Markdown},
        {".md", FileKind::Text},
        {"logo.svg", FileKind::Svg},
        {"shot.PNG", FileKind::Image},
        {"a.jpeg", FileKind::Image},
        {"a.gif", FileKind::Image},
        {"a.webp", FileKind::Image},
        {"clip.mov", FileKind::Video},
        {"clip.m4v", FileKind::Video},
        {"clip.mp4", FileKind::Video},
        {"clip.webm", FileKind::Video},
        {"clip.MKV", FileKind::Video},
        {"clip.ogv", FileKind::Video},
        {"scan.pdf", FileKind::Unsupported},
        {"photo.HEIC", FileKind::Unsupported},
        {"icon.bmp", FileKind::Unsupported},
        {"x.heif", FileKind::Unsupported},
        {"x.avif", FileKind::Unsupported},
        {"x.tif", FileKind::Unsupported},
        {"x.tiff", FileKind::Unsupported},
        {"x.ico", FileKind::Unsupported},
        {"archive.tar.gz", FileKind::Text},
        {"Makefile", FileKind::Text},
        {".bashrc", FileKind::Text},
        {"..", FileKind::Text},
        {"dir.md/", FileKind::Text},
        {"trailing.", FileKind::Text},
        {"/a/b/notes.md", FileKind::Markdown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_kind_for_path(c.path), c.kind) << c.path;
}

TEST(Languages, ComeFromContainerNamesShellFilesAndExtensions) {
    struct Case {
        const char* path;
        const char* language;
    };
    const Case cases[] = {
        {"Dockerfile", "dockerfile"},
        {"Dockerfile.dev", "dockerfile"},
        {"CONTAINERFILE", "dockerfile"},
        {"my.dockerfile", "dockerfile"},
        {"Dockerfiles", "text"},
        {".zshrc", "bash"},
        {".ZSHRC", "text"},
        {".bash_profile", "bash"},
        {"main.RS", "rust"},
        {"a.pyi", "python"},
        {"a.cjs", "javascript"},
        {"a.mts", "typescript"},
        {"a.tsx", "tsx"},
        {"a.go", "go"},
        {"a.zsh", "bash"},
        {"logo.svg", "html"},
        {"a.htm", "html"},
        {"a.css", "css"},
        {"a.json", "json"},
        {"notes.md", "text"},
        {"Makefile", "text"},
        {"a/..", "text"},
        {"x.c\xff", "text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_for_path(c.path), c.language) << c.path;
}

TEST(FileOperationError, NamesTheFileAndTheReasonInPlainWords) {
    struct Case {
        FileOperation operation;
        const char* path;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {FileOperation::Open, "/p/notes.txt", EACCES, "No access to notes.txt"},
        {FileOperation::Search, "/p/notes.txt", ENOENT, "notes.txt not found"},
        {FileOperation::Open, "/p/notes.txt", ENOENT, "notes.txt not found"},
        {FileOperation::Save, "/p/notes.txt", EACCES, "Can't save notes.txt: no access"},
        {FileOperation::Save, "/p/report.md", ENOENT, "Can't save report.md: folder not found"},
        {FileOperation::Create, "/p/a", EPERM, "Can't create a: no access"},
        {FileOperation::Rename, "/p/report.md", ENOENT, "report.md no longer exists"},
        {FileOperation::Move, "/p/a", EACCES, "Can't move a: no access"},
        {FileOperation::Create, "/p/a", EEXIST, "a already exists"},
        {FileOperation::Open, "/p/a", ENOTDIR, "a is a file, not a folder"},
        {FileOperation::Save, "/p/a", EISDIR, "a is a folder, not a file"},
        {FileOperation::Save, "/p/a", EROFS, "Can't save a: disk is read-only"},
        {FileOperation::Save, "/p/a", ENOSPC, "Can't save a: disk is full"},
        {FileOperation::Rename, "/", EIO, "Can't rename /"},
        // A path that ends in no name of its own is named whole.
        {FileOperation::Open, "/p/.", ENOENT, "/p/. not found"},
        {FileOperation::Move, "/p/..", ENOENT, "/p/.. no longer exists"},
        // A name's line break and override show as escapes, so the message stays one line and
        // reads in its order.
        {FileOperation::Open, "/p/\u202Etxt.exe", ENOENT, "\\u{202E}txt.exe not found"},
        {FileOperation::Save, "/p/a\nb", EACCES, "Can't save a\\nb: no access"},
        {FileOperation::Open, "/p/\u202E/.", ENOENT, "/p/\\u{202E}/. not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_operation_error(c.operation, c.path, c.code), c.text) << c.text;
}

TEST(FileOperationError, ReadsTheSystemErrorUnderContextAndShowsMessagesAsTheyAre) {
    Error wrapped = io_error(ENOENT).context("Reading the file").context("Opening");
    EXPECT_EQ(file_operation_error(FileOperation::Open, "/p/x.txt", wrapped), "x.txt not found");
    EXPECT_EQ(file_operation_error(FileOperation::Save, "/p/x.txt", Error("Not a regular file")),
              "Not a regular file");
}

TEST(DecodeText, RefusesBinaryAndInvalidUtf8AndCarriesSplitCharacters) {
    const std::string big(100000, 'a');
    const std::string e_acute = "\xC3\xA9";
    // The same character split across the 64 KiB read boundary.
    std::string split(65535, 'b');
    split += e_acute;
    // After it, reads of plain text only: each goes to the text after what the reads before it
    // left waiting, never before it.
    std::string split_then_plain = split;
    for (int line = 0; split_then_plain.size() < 300000; ++line)
        split_then_plain += "line " + std::to_string(line) + "\n";
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"controls that are text", "a\tb\r\n\f\v\x7f", std::nullopt},
        {"only carriage returns and form feeds", "\r\r\f", std::nullopt},
        {"NUL at the start", std::string("\0a", 2), text::kBinary},
        {"NUL after a large valid prefix", big + std::string("\0", 1), text::kBinary},
        {"escape byte", "a\x1b[0m", text::kBinary},
        {"ends inside a character", "ok\xC3", text::kInvalidUtf8},
        {"an invalid byte at the end", "ok\xFF", text::kInvalidUtf8},
        {"a window without valid text", std::string(5000, '\xFF'), text::kNoValidUtf8},
        {"split across reads", split, std::nullopt},
        {"split across reads, then reads of plain text", split_then_plain, std::nullopt},
        {"multi-byte text", "h\xC3\xA9llo \xE2\x80\xA6 \xF0\x9F\x98\x80", std::nullopt},
        // The edges of the control bytes, also inside and after runs of plain text.
        {"backspace", "abc\x08", text::kBinary},
        {"shift out", "abc\x0E", text::kBinary},
        {"unit separator", "abc\x1F", text::kBinary},
        {"a control byte in the middle of plain text", "abcdefghij\x01klmnopqrstuv", text::kBinary},
        {"a control byte after a character", "\xC3\xA9\x02", text::kBinary},
        {"tab, line feed and space after plain text", "abcdefgh\t\n\v\f\r \x7f", std::nullopt},
        // A continuation byte is no character by itself, not even the lowest one.
        {"a lone lowest continuation byte", "a\x80", text::kInvalidUtf8},
        {"a lone highest continuation byte", "a\xBF b", text::kInvalidUtf8},
        // The edges of each lead byte's second byte.
        {"lowest two-byte character", "a\xC2\x80", std::nullopt},
        {"highest two-byte character", "a\xDF\xBF", std::nullopt},
        {"overlong two-byte form", "a\xC1\xBF", text::kInvalidUtf8},
        {"lowest three-byte character", "a\xE0\xA0\x80", std::nullopt},
        {"overlong three-byte form", "a\xE0\x9F\xBF", text::kInvalidUtf8},
        {"last character before the surrogates", "a\xED\x9F\xBF", std::nullopt},
        {"a surrogate", "a\xED\xA0\x80", text::kInvalidUtf8},
        {"highest three-byte character", "a\xEF\xBF\xBF", std::nullopt},
        {"a bad third byte", "a\xE2\x80\x41", text::kInvalidUtf8},
        {"a continuation byte past the range", "a\xE2\xC0\x80", text::kInvalidUtf8},
        {"lowest four-byte character", "a\xF0\x90\x80\x80", std::nullopt},
        {"overlong four-byte form", "a\xF0\x8F\xBF\xBF", text::kInvalidUtf8},
        {"highest character", "a\xF4\x8F\xBF\xBF", std::nullopt},
        {"past the highest character", "a\xF4\x90\x80\x80", text::kInvalidUtf8},
        {"a lead byte past F4", "a\xF5\x80\x80\x80", text::kInvalidUtf8},
        {"a bad fourth byte", "a\xF0\x9F\x98\x20", text::kInvalidUtf8},
        {"invalid text between valid text", "ok\xFF and more", text::kInvalidUtf8},
    };
    for (const auto& c : cases) {
        auto rope = decode_text_bytes(c.bytes);
        if (c.error) {
            ASSERT_FALSE(rope.ok()) << c.name;
            EXPECT_EQ(rope.error().to_string(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(rope.ok()) << c.name << ": " << rope.error().to_string();
            EXPECT_EQ(rope->to_string(), c.bytes) << c.name;
        }
    }
}

TEST(ReadText, RefusesLinksSpecialFilesAndFilesOverOneGibibyte) {
    zephrin::testing::TempDir dir("read-text");
    write_file(dir / "real.txt", "real");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // Sparse files: the size test looks at the size alone; exactly 1 GiB passes it and is then
    // refused for its NUL bytes, one byte more never gets read.
    for (auto [name, size] : {std::pair{"limit.txt", kTextLimit}, {"over.txt", kTextLimit + 1}}) {
        int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"link.txt", "Too many levels of symbolic links"},
        {"pipe.txt", "Not a regular file"},
        {"folder", "Not a regular file"},
        {"missing.txt", "No such file or directory"},
        {"limit.txt", "Unsupported binary file"},
        {"over.txt", "File exceeds the 1 GiB text limit"},
    };
    for (const auto& c : cases) {
        auto read = read_text_file(dir / c.name);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().to_string(), c.error) << c.name;
    }
    auto real = read_text_file(dir / "real.txt");
    ASSERT_TRUE(real.ok());
    EXPECT_EQ(real->to_string(), "real");
}

// The text limit holds however the file's size lied: text up to the limit exactly is read, and a
// file that holds more than its size said (one that grew after it was opened) is refused as soon
// as it passes the limit, on the first read or a later one, in plain text or in characters of
// several bytes. A pipe stands in for the growing file: its size reads 0 and it yields what the
// test writes. A small limit stands in for the gibibyte.
TEST(ReadText, TextUpToTheLimitIsReadAndAFileGrowingPastItIsRefused) {
    const std::string e_acute = "\xC3\xA9";
    auto characters = [&](size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i)
            out += e_acute;
        return out;
    };
    struct Case {
        const char* name;
        size_t limit;
        std::string bytes;
        bool refused;
    };
    const Case cases[] = {
        {"plain text at the limit", 1000, std::string(1000, 'x'), false},
        {"plain text one byte past it", 1000, std::string(1001, 'x'), true},
        {"characters up to the limit", 1000, characters(500), false},
        {"characters past it", 1000, characters(500) + "x", true},
        {"plain text then a character ending at the limit", 1000, std::string(998, 'x') + e_acute,
         false},
        {"plain text then a character ending past it", 1000, std::string(999, 'x') + e_acute, true},
        // More than one read's worth: the limit is passed by a later read.
        {"a later read at the limit", 100000, std::string(100000, 'x'), false},
        {"a later read past it", 100000, std::string(100001, 'x'), true},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        FileDescriptor reading(ends[0]);
        std::thread writer([&, fd = ends[1]] {
            std::string_view left = c.bytes;
            while (!left.empty()) {
                const ssize_t n = ::write(fd, left.data(), left.size());
                if (n <= 0)
                    break;
                left.remove_prefix(static_cast<size_t>(n));
            }
            ::close(fd);
        });
        auto rope = decode_text_file(reading, c.limit);
        writer.join();
        if (c.refused) {
            ASSERT_FALSE(rope.ok()) << c.name;
            EXPECT_EQ(rope.error().to_string(), text::kTextGrew) << c.name;
        } else {
            ASSERT_TRUE(rope.ok()) << c.name << ": " << rope.error().to_string();
            EXPECT_TRUE(rope->to_string() == c.bytes) << c.name;
        }
    }

    // A file whose size says it is over the limit is refused before a byte is read.
    zephrin::testing::TempDir dir("read-limit");
    for (const size_t size : {size_t{1000}, size_t{1001}}) {
        write_file(dir / "f.txt", std::string(size, 'x'));
        auto file = open_regular_file(dir / "f.txt");
        ASSERT_TRUE(file.ok());
        auto rope = decode_text_file(*file, 1000);
        if (size > 1000) {
            ASSERT_FALSE(rope.ok()) << size;
            EXPECT_EQ(rope.error().to_string(), text::kTextTooLarge);
        } else {
            ASSERT_TRUE(rope.ok()) << size << ": " << rope.error().to_string();
            EXPECT_EQ(rope->len(), size);
        }
    }
}

// A read that fails ends the read with the system's reason instead of trying again for good. A
// folder's descriptor stands in for a failing disk: every read of it fails.
TEST(ReadText, AFailingReadEndsTheReadWithItsReason) {
    zephrin::testing::TempDir dir("read-failing");
    FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folder.get(), 0);
    auto rope = decode_text_file(folder);
    ASSERT_FALSE(rope.ok());
    EXPECT_EQ(file_operation_error(FileOperation::Open, dir / "notes.txt", rope.error()),
              "notes.txt is a folder, not a file");
}

// A picture file is read whole, whatever its size up to the 32 MiB limit (its buffer is sized
// to the file, then grown only for a file that grew); a larger one is refused.
TEST(ReadImageBytes, ReadsTheWholeFileUpToTheLimit) {
    zephrin::testing::TempDir dir("read-image");
    for (const size_t size : {size_t{0}, size_t{1}, size_t{65537}, size_t{3} << 20, kImageLimit}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131) >> 3);
        write_file(dir / "p.png", bytes);
        auto read = read_image_bytes(dir / "p.png");
        ASSERT_TRUE(read) << size << ": " << read.error().to_string();
        EXPECT_EQ(read->size(), size);
        EXPECT_TRUE(*read == bytes) << size;
    }
    // A file that holds more than its size said when it was opened (as a file that grew while it
    // was read does; this process's command line reports a size of 0) is read whole too.
    auto grown = read_image_bytes("/proc/self/cmdline");
    ASSERT_TRUE(grown) << grown.error().to_string();
    EXPECT_EQ(*grown, read_file("/proc/self/cmdline"));
    EXPECT_GT(grown->size(), 8u);
    write_file(dir / "big.png", std::string(kImageLimit + 1, 'x'));
    auto refused = read_image_bytes(dir / "big.png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), text::kImageTooLarge);
}

TEST(FileMatchesText, ComparesWithoutReadingIntoMemory) {
    zephrin::testing::TempDir dir("matches");
    const std::string long_text(200000, 'x');
    write_file(dir / "f", long_text);
    EXPECT_TRUE(*file_matches_text(dir / "f", snap(long_text)));
    std::string other = long_text;
    other[150000] = 'y';
    EXPECT_FALSE(*file_matches_text(dir / "f", snap(other)));
    EXPECT_FALSE(*file_matches_text(dir / "f", snap(long_text + "z")));
    other = long_text;
    other.back() = 'y';
    EXPECT_FALSE(*file_matches_text(dir / "f", snap(other))) << "the last byte differs";
    EXPECT_FALSE(file_matches_text(dir / "missing", snap("")).ok());
    // A text of varied bytes, split into pieces that do not line up with the file's reads: each
    // piece is compared whole with the bytes at its place.
    std::string lines;
    for (int i = 0; lines.size() < 200000; ++i)
        lines += std::to_string(i) + "\n";
    write_file(dir / "g", lines);
    Rope pieces;
    for (size_t at = 0; at < lines.size(); at += 1000)
        pieces.splice(pieces.len(), pieces.len(), Rope(std::string_view(lines).substr(at, 1000)));
    ASSERT_TRUE(pieces.to_string() == lines);
    EXPECT_TRUE(*file_matches_text(dir / "g", TextSnapshot{pieces}));
}

// Two texts in one read: each answer is what comparing the file with that text alone gives.
TEST(FileMatchesText, ComparesWithTwoTextsInOneRead) {
    zephrin::testing::TempDir dir("matches");
    const std::string text(200000, 'x');
    write_file(dir / "f", text);
    std::string other = text;
    other[150000] = 'y';
    struct Case {
        std::string first, second;
        bool a, b;
    } cases[] = {
        {text, text, true, true},        {text, other, true, false},
        {other, text, false, true},      {other, other, false, false},
        {text + "z", text, false, true}, {"", text.substr(1), false, false},
    };
    for (const auto& c : cases) {
        auto both = file_matches_texts(dir / "f", snap(c.first), snap(c.second));
        ASSERT_TRUE(both.ok());
        EXPECT_EQ(both->first, c.a);
        EXPECT_EQ(both->second, c.b);
        EXPECT_EQ(both->first, *file_matches_text(dir / "f", snap(c.first)));
    }
    EXPECT_FALSE(file_matches_texts(dir / "missing", snap(""), snap("")).ok());
}

TEST(FileIdentity, ChangesWithTheContentAndTheInode) {
    zephrin::testing::TempDir dir("identity");
    write_file(dir / "f", "one");
    auto first = read_file_identity(dir / "f");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3);
    write_file(dir / "g", "one");
    fs::rename(dir / "g", dir / "f");
    auto replaced = read_file_identity(dir / "f");
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->inode, first->inode);
    EXPECT_FALSE(read_file_identity(dir / "missing"));
}

// Each save: what it returns and what the folder holds afterwards.
TEST(SaveText, WritesThroughAFreshTemporaryFileAndNeverOverAnOutsideChange) {
    zephrin::testing::TempDir dir("save");
    const fs::path file = dir / "notes.txt";
    auto save = [&](std::string text, std::string expected, SaveMode mode = SaveMode::Replace,
                    fs::path target = {}) {
        return save_text_atomically(
            SaveJob{snap(text), snap(expected), target.empty() ? file : target, mode, {}});
    };

    // The user's own "<name>.tmp" is not a temporary file of ours: it stays as it is.
    write_file(dir / "notes.txt.tmp", "the user's");
    write_file(file, "one");
    ::chmod(file.c_str(), 0755);
    auto saved = save("two", "one");
    ASSERT_TRUE(saved.ok()) << saved.error().to_string();
    EXPECT_EQ(*saved, file);
    EXPECT_EQ(read_file(file), "two");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the file keeps its mode";
    EXPECT_EQ(read_file(dir / "notes.txt.tmp"), "the user's");
    EXPECT_TRUE(temp_files(dir.path()).empty())
        << "the user's own notes.txt.tmp is not one of ours";

    // The file holds the text already: nothing is written (the inode stays).
    const ino_t inode = st.st_ino;
    ASSERT_TRUE(save("two", "one").ok());
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);

    // Changed by another program since it was read: refused, with what the file holds now.
    write_file(file, "theirs");
    auto refused = save("mine", "two");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), "File changed outside Zephrin");
    const FileChanged* changed = refused.error().find_payload<FileChanged>();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->text.rope.to_string(), "theirs");
    EXPECT_EQ(read_file(file), "theirs");
    // Keeping the edits: the save now expects exactly what is on disk.
    ASSERT_TRUE(save("mine", "theirs").ok());
    EXPECT_EQ(read_file(file), "mine");
    EXPECT_TRUE(temp_files(dir.path()).empty())
        << "the user's own notes.txt.tmp is not one of ours";

    // With a ledger, the temporary file is noted while it exists and the note goes with it.
    SaveJob job{snap("noted"), snap("mine"), file, SaveMode::Replace, {}};
    job.ledger = dir / "saving";
    ASSERT_TRUE(save_text_atomically(job).ok());
    EXPECT_EQ(read_file(file), "noted");
    EXPECT_TRUE(fs::is_directory(dir / "saving"));
    EXPECT_TRUE(fs::is_empty(dir / "saving"));
    EXPECT_TRUE(temp_files(dir.path()).empty());
}

// Another program writing the file while a save writes its temporary file: the second comparison,
// after the sync, still refuses a change and leaves it on disk; the same text written meanwhile
// is a save that needs no rename.
TEST(SaveText, AChangeMadeWhileTheSaveWritesIsNeverOverwritten) {
    zephrin::testing::TempDir dir("save-during");
    const fs::path file = dir / "notes.txt";
    struct Case {
        const char* meanwhile;  // what the other program writes during the save; none: nothing
        bool saved;
        const char* on_disk;
    };
    const Case cases[] = {
        {"theirs", false, "theirs"},
        {"mine", true, "mine"},
        {nullptr, true, "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile ? c.meanwhile : "nothing");
        write_file(file, "read");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        const ino_t read_inode = st.st_ino;
        bool wrote = false;
        document::testing::BeforeNextSync pause(dir.path(), [&] {
            if (c.meanwhile)
                write_file(file, c.meanwhile);
            wrote = true;
        });
        auto saved =
            save_text_atomically(SaveJob{snap("mine"), snap("read"), file, SaveMode::Replace, {}});
        EXPECT_TRUE(wrote) << "the save syncs what it wrote";
        ASSERT_EQ(saved.ok(), c.saved) << (saved ? "" : saved.error().to_string());
        if (!c.saved) {
            EXPECT_EQ(saved.error().to_string(), "File changed outside Zephrin");
            const FileChanged* changed = saved.error().find_payload<FileChanged>();
            ASSERT_TRUE(changed);
            EXPECT_EQ(changed->text.rope.to_string(), c.meanwhile);
        }
        EXPECT_EQ(read_file(file), c.on_disk);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // Only a save that found the file as it was read replaces it.
        EXPECT_EQ(st.st_ino == read_inode, c.meanwhile != nullptr);
        EXPECT_TRUE(temp_files(dir.path()).empty());
    }
}

// The marks of the newest record in `folder`, and how many records there are.
std::pair<uint64_t, size_t> newest_own_save(const fs::path& folder) {
    std::ifstream in(folder / kOwnSavesFile);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || !j["saves"].is_array() || j["saves"].empty())
        return {0, 0};
    return {j["saves"][0]["mark"].get<uint64_t>(), j["saves"].size()};
}

// A save made under marks notes what it puts in place before it is there: the file as the rename
// leaves it and the digest of its text, under the save's mark and the marks before it. A save
// refused at its last check has noted it already (the note is the step before that check and the
// rename), and the note names a file that never went in place. Without marks nothing is noted.
TEST(SaveText, ASaveNotesWhatItPutsInPlaceBeforeTheFileIsThere) {
    zephrin::testing::TempDir dir("save-noted");
    const fs::path file = dir / "notes.txt";
    const fs::path folder = dir / "state" / "saving";
    write_file(file, "one");
    SaveJob job{snap("two"), snap("one"), file, SaveMode::Replace, {}};
    job.marks = SaveMarks{folder, 7, {5, 3}};
    ASSERT_TRUE(save_text_atomically(job).ok());
    ASSERT_EQ(read_file(file), "two");
    auto now = read_file_identity(file);
    ASSERT_TRUE(now);
    auto noted = find_own_save(folder, file, *now);
    ASSERT_TRUE(noted) << "the file in place is the one noted";
    EXPECT_EQ(noted->mark, 7u);
    EXPECT_EQ(noted->earlier, (std::vector<uint64_t>{5, 3}));
    EXPECT_EQ(noted->sha256, to_hex(sha256("two")));

    // Another program writes the file while the temporary file syncs: refused, the note made.
    SaveJob refused{snap("mine"), snap("two"), file, SaveMode::Replace, {}};
    refused.marks = SaveMarks{folder, 9, {7, 5, 3}};
    {
        document::testing::BeforeNextSync pause(dir.path(), [&] { write_file(file, "theirs"); });
        auto r = save_text_atomically(refused);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().find_payload<FileChanged>());
    }
    EXPECT_EQ(newest_own_save(folder), (std::pair<uint64_t, size_t>{9, 2}));
    EXPECT_FALSE(find_own_save(folder, file, *read_file_identity(file)))
        << "the other program's file is no save of ours";

    // A new file, written where none is, is noted the same way.
    const fs::path fresh = dir / "fresh.txt";
    SaveJob created{snap("new"), snap(""), fresh, SaveMode::New, {}};
    created.marks = SaveMarks{folder, 11, {}};
    ASSERT_TRUE(save_text_atomically(created).ok());
    EXPECT_TRUE(find_own_save(folder, fresh, *read_file_identity(fresh)));

    // A file whose name is not UTF-8 is saved all the same, without a note.
    const fs::path odd = dir / "caf\xe9.txt";
    write_file(odd, "a");
    SaveJob unnamed{snap("b"), snap("a"), odd, SaveMode::Replace, {}};
    unnamed.marks = SaveMarks{folder, 13, {}};
    ASSERT_TRUE(save_text_atomically(unnamed).ok());
    EXPECT_EQ(read_file(odd), "b");
    EXPECT_EQ(newest_own_save(folder).first, 11u);

    zephrin::testing::TempDir bare("save-unnoted");
    write_file(bare / "a.txt", "a");
    ASSERT_TRUE(
        save_text_atomically(SaveJob{snap("b"), snap("a"), bare / "a.txt", SaveMode::Replace, {}})
            .ok());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(bare.path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.txt"}) << "nothing noted anywhere";
}

TEST(SaveText, AFileDeletedOutsideIsWrittenAgainAsANewFile) {
    zephrin::testing::TempDir dir("save-deleted");
    const fs::path file = dir / "gone.txt";
    write_file(file, "old");
    fs::remove(file);
    auto saved =
        save_text_atomically(SaveJob{snap("kept"), snap("old"), file, SaveMode::Replace, {}});
    ASSERT_TRUE(saved.ok()) << saved.error().to_string();
    EXPECT_EQ(read_file(file), "kept");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, new_file_mode());

    // Its folder gone too: the reason, in the user's words.
    fs::remove_all(dir / "sub");
    auto lost = save_text_atomically(
        SaveJob{snap("x"), snap("y"), dir / "sub" / "a.txt", SaveMode::Replace, {}});
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(file_operation_error(FileOperation::Save, dir / "sub" / "a.txt", lost.error()),
              "Can't save a.txt: folder not found");
}

// A file replaced outside by a folder, a pipe or a symbolic link is never written through: the
// folder and the pipe are not regular files, and the link is refused as the system refuses to
// follow it. Nothing is left beside them and what the link leads to stays as it was.
TEST(SaveText, WhatReplacedTheFileIsLeftAsItIsAndTheRefusalSaysWhy) {
    zephrin::testing::TempDir dir("save-replaced");
    write_file(dir / "elsewhere.txt", "theirs");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> replace;
        const char* shown;
    };
    const Case cases[] = {
        {"folder.txt", [](const fs::path& p) { fs::create_directory(p); }, "Not a regular file"},
        {"pipe.txt", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "Not a regular file"},
        {"link.txt", [&](const fs::path& p) { fs::create_symlink(dir / "elsewhere.txt", p); },
         "Can't save link.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        write_file(file, "read");
        fs::remove(file);
        c.replace(file);
        auto saved = save_text_atomically(
            SaveJob{snap("mine"), snap("read"), file, SaveMode::Replace, dir / "saving"});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(file_operation_error(FileOperation::Save, file, saved.error()), c.shown);
        EXPECT_TRUE(temp_files(dir.path()).empty());
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(dir / "elsewhere.txt"), "theirs");
}
TEST(SaveText, ANewFileGetsTheUsualModeAndNeverReplacesAnything) {
    zephrin::testing::TempDir dir("save-as");
    const mode_t old_mask = ::umask(027);
    struct Case {
        fs::path target;
        std::optional<std::string> error;
    };
    write_file(dir / "taken.txt", "keep");
    const Case cases[] = {
        {dir / "new.txt", std::nullopt},
        {dir / "taken.txt", std::string(text::kFileExists)},
        {dir / "..", std::string(text::kEnterFilename)},
        {"bare.txt", std::string(text::kChooseDirectory)},
        {dir / "missing" / "a.txt", std::string("No such file or directory")},
    };
    for (const auto& c : cases) {
        auto saved = save_text_atomically(SaveJob{snap("text"), {}, c.target, SaveMode::New, {}});
        if (c.error) {
            ASSERT_FALSE(saved.ok()) << c.target;
            EXPECT_EQ(saved.error().to_string(), *c.error) << c.target;
        } else {
            ASSERT_TRUE(saved.ok()) << saved.error().to_string();
            EXPECT_EQ(*saved, fs::canonical(dir.path()) / "new.txt");
        }
    }
    ::umask(old_mask);
    EXPECT_EQ(read_file(dir / "taken.txt"), "keep");
    EXPECT_EQ(read_file(dir / "new.txt"), "text");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    // 0666 less the umask the process had when it first asked, as every new file gets.
    EXPECT_EQ(st.st_mode & 07777, new_file_mode());
    EXPECT_NE(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(temp_files(dir.path()).empty());
}

// A text many times the 64 KiB write buffer reaches the file byte for byte, each part once and in
// order, both over an existing file and as a new one.
TEST(SaveText, ATextLargerThanTheWriteBufferIsWrittenOnceInOrder) {
    zephrin::testing::TempDir dir("save-large");
    std::string large;
    for (int line = 0; large.size() < 300 * 1024; ++line)
        large += "line " + std::to_string(line) + " of the saved text\n";
    const fs::path file = dir / "large.txt";
    write_file(file, "old");
    auto replaced =
        save_text_atomically(SaveJob{snap(large), snap("old"), file, SaveMode::Replace, {}});
    ASSERT_TRUE(replaced.ok()) << replaced.error().to_string();
    EXPECT_EQ(fs::file_size(file), large.size());
    EXPECT_TRUE(read_file(file) == large);

    auto created =
        save_text_atomically(SaveJob{snap(large), {}, dir / "new-large.txt", SaveMode::New, {}});
    ASSERT_TRUE(created.ok()) << created.error().to_string();
    EXPECT_EQ(fs::file_size(dir / "new-large.txt"), large.size());
    EXPECT_TRUE(read_file(dir / "new-large.txt") == large);
}

// A disk that fills up fails the write with the system's reason, whether the text fits the write
// buffer or is written past it: the user reads that the disk is full.
TEST(SaveText, AFullDiskFailsTheWriteAndSaysSo) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const size_t size : {size_t{10}, size_t{200000}}) {
        auto written = write_rope(snap(std::string(size, 'x')), fd);
        ASSERT_FALSE(written.ok()) << size;
        EXPECT_EQ(file_operation_error(FileOperation::Save, "/p/notes.txt", written.error()),
                  "Can't save notes.txt: disk is full")
            << size;
    }
    ::close(fd);
}

// Saves hold no descriptor once they return, whichever way they went, so a long session never
// runs out of them.
TEST(SaveText, SavingLeavesNoDescriptorOpen) {
    zephrin::testing::TempDir dir("save-descriptors");
    // What the process holds open in the save's folder (the folder itself, its files, a sibling
    // written and renamed or removed): the process's other threads open and close descriptors of
    // their own meanwhile, so a count of all of them would not tell.
    auto open_descriptors = [&] {
        std::vector<std::string> held;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
            const fs::path target = fs::read_symlink(e.path(), ec);
            if (!ec && target.string().starts_with(dir.path().string()))
                held.push_back(target.string());
        }
        return held;
    };
    const fs::path file = dir / "notes.txt";
    write_file(file, "one");
    const std::vector<std::string> before = open_descriptors();
    ASSERT_TRUE(before.empty());
    ASSERT_TRUE(
        save_text_atomically(SaveJob{snap("two"), snap("one"), file, SaveMode::Replace, {}}).ok());
    ASSERT_TRUE(
        save_text_atomically(SaveJob{snap("new"), {}, dir / "new.txt", SaveMode::New, {}}).ok());
    ASSERT_FALSE(
        save_text_atomically(SaveJob{snap("x"), {}, dir / "new.txt", SaveMode::New, {}}).ok());
    ASSERT_TRUE(write_document(file, "three").ok());
    EXPECT_EQ(open_descriptors(), before);
}

TEST(SaveText, TheWindowsByteWritesKeepBinaryBytes) {
    zephrin::testing::TempDir dir("bytes");
    const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    ASSERT_TRUE(write_new_file(dir / "shot.png", png).ok());
    EXPECT_EQ(read_file(dir / "shot.png"), png);
    ASSERT_TRUE(write_document(dir / "shot.png", png + "x").ok());
    EXPECT_EQ(read_file(dir / "shot.png"), png + "x");
}

// A document of exactly 1 GiB can be saved, one byte more is refused. The text shares its pieces
// (each doubling splices the rope into itself) and the new file's folder is missing, so the save
// the limit lets through fails on the folder before it writes a byte.
TEST(SaveText, ADocumentOfUpToOneGibibyteCanBeSaved) {
    zephrin::testing::TempDir dir("rope-limit");
    components::Rope text(std::string(size_t{1} << 20, 'x'));
    while (text.len() < kTextLimit)
        text.splice(text.len(), text.len(), components::Rope(text));
    ASSERT_EQ(text.len(), kTextLimit);
    const fs::path target = dir / "missing" / "big.txt";
    auto at_limit =
        save_text_atomically(SaveJob{TextSnapshot{text}, {}, target, SaveMode::New, {}});
    text.splice(text.len(), text.len(), components::Rope("x"));
    auto over = save_text_atomically(SaveJob{TextSnapshot{text}, {}, target, SaveMode::New, {}});
    ASSERT_FALSE(at_limit.ok());
    EXPECT_EQ(at_limit.error().to_string(), "No such file or directory");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().to_string(), text::kTextTooLarge);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A whole-file write of exactly 1 GiB is within the limit, one byte more is refused. The bytes are
// untouched pages of a reserved mapping and the target's folder is missing, so the write that the
// limit lets through fails on the folder before it reads a byte.
TEST(SaveText, TheWholeFileWriteTakesUpToOneGibibyte) {
    zephrin::testing::TempDir dir("limit");
    const size_t size = kTextLimit + 1;
    void* bytes =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(bytes, MAP_FAILED);
    const std::string_view text(static_cast<const char*>(bytes), size);
    const fs::path target = dir / "missing" / "big.txt";
    auto at_limit = write_document(target, text.substr(0, kTextLimit));
    auto over = write_document(target, text);
    ::munmap(bytes, size);
    ASSERT_FALSE(at_limit.ok());
    EXPECT_EQ(at_limit.error().to_string(), "No such file or directory");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().to_string(), text::kTextTooLarge);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A whole-file write replaces regular files only: a symbolic link (even to a regular file) and a
// FIFO are refused and left as they were.
TEST(SaveText, TheWholeFileWriteRefusesLinksAndFifos) {
    zephrin::testing::TempDir dir("special");
    write_file(dir / "target.txt", "kept");
    fs::create_symlink(dir / "target.txt", dir / "link.txt");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"link.txt", "fifo"}) {
        auto written = write_document(dir / name, "new");
        EXPECT_FALSE(written.ok()) << name;
        if (!written.ok()) {
            EXPECT_EQ(written.error().to_string(), text::kNotRegularFile) << name;
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(dir / "target.txt"), "kept");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

// A refresh's background read: the three outcomes' flags and the identity rules.
TEST(Reload, ComparesTheFileWithTheSavedTextAndTheEdits) {
    zephrin::testing::TempDir dir("reload");
    const fs::path file = dir / "log.txt";
    write_file(file, "a\nb\n");
    const auto identity = read_file_identity(file);
    const TextSnapshot saved = snap("a\nb\n");
    struct Case {
        std::string name;
        std::string on_disk;
        std::string editor;
        bool force;
        bool modified, editor_matches, saved_matches, edits;
    };
    const Case cases[] = {
        {"clean, lines appended", "a\nb\nc\nd\ne\n", "a\nb\n", false, false, false, false, true},
        {"clean, unchanged", "a\nb\n", "a\nb\n", false, false, true, true, false},
        {"edited, file untouched", "a\nb\n", "a\nb\nmine\n", false, true, false, true, false},
        {"edited, file changed", "theirs\n", "a\nb\nmine\n", false, true, false, false, false},
        {"edited, same edits on disk", "a\nb\nmine\n", "a\nb\nmine\n", false, true, true, false,
         false},
        {"forced over edits", "theirs\n", "a\nb\nmine\n", true, true, false, false, true},
        {"clean, truncated", "", "a\nb\n", false, false, false, false, true},
    };
    for (const auto& c : cases) {
        write_file(file, c.on_disk);
        auto result = reload_document(ReloadInput{file, saved, identity, snap(c.editor), c.force});
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().to_string();
        EXPECT_EQ(result->text.rope.to_string(), c.on_disk) << c.name;
        EXPECT_EQ(result->modified, c.modified) << c.name;
        EXPECT_EQ(result->editor_matches_file, c.editor_matches) << c.name;
        EXPECT_EQ(result->saved_matches_file, c.saved_matches) << c.name;
        EXPECT_EQ(result->edits.has_value(), c.edits) << c.name;
        EXPECT_EQ(result->identity, *read_file_identity(file)) << c.name;
    }
}

// A restored draft's refresh that finds the file holding neither of the draft's texts looks the
// file up among the document's own saves: one noted under the draft's mark was written as the
// draft was taken, so the edits stay over it; one noted after the draft's mark holds what the user
// saved later, and the editor takes it, unless the user typed since the restore. A file not as the
// save left it, or a mark the save does not name (another document's draft), is an outside change.
TEST(Reload, AFileThatIsTheDocumentsOwnSaveIsWeighedByTheDraftsMark) {
    zephrin::testing::TempDir dir("reload-own");
    const fs::path file = dir / "notes.txt";
    const fs::path folder = dir / "saving";
    const TextSnapshot saved = snap("one\n");
    const TextSnapshot editor = snap("mine one\n");
    enum class After { Nothing, SameBytesRenamedOver, SameBytesWrittenInPlace, TimesPutBack };
    struct Case {
        const char* name;
        uint64_t mark;
        bool untouched;
        After after;
        OwnSaveStep step;
    } cases[] = {
        {"taken while the save was written", 7, true, After::Nothing, OwnSaveStep::Rebase},
        {"older than the save", 5, true, After::Nothing, OwnSaveStep::TakeFile},
        {"older, typed into since", 5, false, After::Nothing, OwnSaveStep::Rebase},
        {"another document's", 11, true, After::Nothing, OwnSaveStep::None},
        {"the file replaced since", 5, true, After::SameBytesRenamedOver, OwnSaveStep::None},
        {"the file rewritten since", 5, true, After::SameBytesWrittenInPlace, OwnSaveStep::None},
        {"other bytes, the times put back", 5, true, After::TimesPutBack, OwnSaveStep::None},
    };
    for (const Case& c : cases) {
        write_file(file, "one\n");
        SaveJob job{snap("yours one\n"), saved, file, SaveMode::Replace, {}};
        job.marks = SaveMarks{folder, 7, {5, 3}};
        ASSERT_TRUE(save_text_atomically(job).ok()) << c.name;
        if (c.after == After::SameBytesRenamedOver) {
            write_file(dir / "other", "yours one\n");
            fs::rename(dir / "other", file);
        } else if (c.after == After::SameBytesWrittenInPlace) {
            // Another program's write: the same inode, a later modification time.
            const auto before = read_file_identity(file);
            write_file(file, "yours one\n");
            const timespec times[2] = {{0, UTIME_OMIT}, {before->modified_seconds + 1, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
            ASSERT_EQ(read_file_identity(file)->inode, before->inode);
        } else if (c.after == After::TimesPutBack) {
            // Written in place with other bytes of the same length, the times set back as they
            // were: only the digest tells it from the save.
            const auto before = read_file_identity(file);
            write_file(file, "yours two\n");
            const timespec times[2] = {{0, UTIME_OMIT},
                                       {before->modified_seconds, before->modified_nanoseconds}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
        ReloadInput input{file, saved, std::nullopt, editor, false};
        input.own_saves = OwnSaveCheck{folder, c.mark, c.untouched};
        auto result = reload_document(input);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().to_string();
        EXPECT_EQ(result->own_save, c.step) << c.name;
        EXPECT_EQ(result->text.rope.to_string(),
                  c.after == After::TimesPutBack ? "yours two\n" : "yours one\n")
            << c.name;
        // Only the file's version taken over the edits needs the edits that make it.
        EXPECT_EQ(result->edits.has_value(), c.step == OwnSaveStep::TakeFile) << c.name;
    }

    // Without the check (a document not restored from a draft), the same file is an outside
    // change: nothing is looked up.
    write_file(file, "one\n");
    SaveJob job{snap("yours one\n"), saved, file, SaveMode::Replace, {}};
    job.marks = SaveMarks{folder, 7, {5}};
    ASSERT_TRUE(save_text_atomically(job).ok());
    auto plain = reload_document(ReloadInput{file, saved, std::nullopt, editor, false});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->own_save, OwnSaveStep::None);
}

// A refresh that finds the file holding the saved text or the editor's keeps that text itself:
// a second copy of a large file is never read in beside the document's.
TEST(Reload, AFileHoldingAKnownTextIsNotReadInAgain) {
    zephrin::testing::TempDir dir("reload-known");
    const fs::path file = dir / "log.txt";
    const TextSnapshot saved = snap("a\nb\n");
    const TextSnapshot editor = snap("a\nb\nmine\n");
    enum class Shares { Saved, Editor, Neither };
    struct Case {
        const char* on_disk;
        Shares shares;
    } cases[] = {
        {"a\nb\n", Shares::Saved},
        {"a\nb\nmine\n", Shares::Editor},
        {"a\nb\nminE\n", Shares::Neither},
        {"a\nb", Shares::Neither},
    };
    for (const auto& c : cases) {
        write_file(file, c.on_disk);
        auto result = reload_document(ReloadInput{file, saved, std::nullopt, editor, false});
        ASSERT_TRUE(result.ok()) << c.on_disk << ": " << result.error().to_string();
        EXPECT_EQ(result->text.rope.to_string(), c.on_disk);
        EXPECT_EQ(result->text.same(saved), c.shares == Shares::Saved) << c.on_disk;
        EXPECT_EQ(result->text.same(editor), c.shares == Shares::Editor) << c.on_disk;
        EXPECT_EQ(result->saved_matches_file, c.shares == Shares::Saved) << c.on_disk;
        EXPECT_EQ(result->editor_matches_file, c.shares == Shares::Editor) << c.on_disk;
    }
}

// Waits until the clock that stamps changes has left the tick of the file's last change, as it
// has for any file that was not written a moment ago.
void wait_until_change_settles(const fs::path& file) {
    const auto identity = read_file_identity(file);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(zephrin::testing::wait_until([&] {
        return settled_identity(*identity, change_clock_now()).has_value();
    })) << "the change clock never passed the file's change time";
}

// An identity vouches for the bytes only when the file's last change is older than the tick the
// read started in: a second write within that tick could keep size and times.
TEST(Reload, AnIdentityVouchesForTheBytesOnlyOnceItsChangeIsOlderThanTheRead) {
    FileIdentity identity;
    identity.changed_seconds = 100;
    identity.changed_nanoseconds = 500;
    struct Case {
        int64_t seconds, nanoseconds;
        bool settled;
    } cases[] = {
        {100, 501, true}, {101, 0, true}, {100, 500, false}, {100, 499, false}, {99, 900, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settled_identity(identity, timespec{c.seconds, c.nanoseconds}).has_value(),
                  c.settled)
            << c.seconds << "." << c.nanoseconds;

    zephrin::testing::TempDir dir("settled");
    const fs::path file = dir / "old.txt";
    write_file(file, "old\n");
    wait_until_change_settles(file);
    auto read = read_text_and_identity(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->text.to_string(), "old\n");
    EXPECT_EQ(read->identity, read_file_identity(file));
}

// The file as it was last seen holding the saved text still holds it: the refresh takes the saved
// text without reading the file (so it does not see what only identical times could hide), while
// a file written since is read.
TEST(Reload, AFileStillAsItWasSeenHoldingTheSavedTextIsNotReadAgain) {
    zephrin::testing::TempDir dir("reload-seen");
    const fs::path file = dir / "log.txt";
    const TextSnapshot saved = snap("a\nb\n");
    // Bytes the saved text does not hold: only a refresh that reads the file finds them.
    write_file(file, "x\ny\n");
    wait_until_change_settles(file);
    const auto seen = read_file_identity(file);
    auto unread = reload_document(ReloadInput{file, saved, seen, saved, false, seen});
    ASSERT_TRUE(unread.ok()) << unread.error().to_string();
    EXPECT_TRUE(unread->text.same(saved));
    EXPECT_TRUE(unread->saved_matches_file);
    EXPECT_TRUE(unread->editor_matches_file);
    EXPECT_FALSE(unread->edits);
    EXPECT_EQ(unread->identity, *seen);
    EXPECT_EQ(unread->settled, seen);

    std::ofstream(file, std::ios::app) << "z\n";
    auto read = reload_document(ReloadInput{file, saved, seen, saved, false, seen});
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    EXPECT_EQ(read->text.rope.to_string(), "x\ny\nz\n");
    EXPECT_FALSE(read->saved_matches_file);
    EXPECT_NE(read->identity, *seen);
}

TEST(Reload, AnAppendedCleanFileIsOneInsertionAtTheEnd) {
    zephrin::testing::TempDir dir("append");
    const fs::path file = dir / "log.txt";
    write_file(file, "a\nb\n");
    const auto identity = read_file_identity(file);
    std::ofstream(file, std::ios::app) << "c\nd\ne\n";
    const TextSnapshot saved = snap("a\nb\n");
    auto result = reload_document(ReloadInput{file, saved, identity, saved, false});
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result->edits);
    ASSERT_EQ(result->edits->steps.size(), 1u);
    EXPECT_EQ(result->edits->steps[0].old_range.start, 4u);
    EXPECT_EQ(result->edits->steps[0].inserted.to_string(), "c\nd\ne\n");
}

TEST(Reload, FailsOnWhatIsNotTextAsTheOpenDoes) {
    zephrin::testing::TempDir dir("reload-bad");
    write_file(dir / "bin", std::string("a\0b", 3));
    write_file(dir / "bad", "\xC3");
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"bin", "Unsupported binary file"},
        {"bad", "stream contained invalid UTF-8"},
        {"missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto result =
            reload_document(ReloadInput{dir / c.name, snap(""), std::nullopt, snap(""), false});
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace zephrin::document
