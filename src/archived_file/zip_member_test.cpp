/*
 * Builds small ZIPs in temporary folders and checks what read_archived_member returns for them, as
 * text or as an exact refusal message. make_zip writes the common cases with libzip, while a ZIP
 * holding one name twice comes from Python and a broken one is plain text. A member travels from
 * the path asked for, through the type and path rules, to the stored entry and its bytes, and the
 * cases pin which rule answers first. The helpers entry_name_utf8 and unix_mode are also checked
 * directly.
 */
#include "archived_file/zip_member.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

#include "archived_file/texts.h"
#include "base/testing/env.h"

namespace zephrin::archived_file {
namespace {

namespace fs = std::filesystem;

// One entry for make_zip to store. A unix_mode of 0 leaves the attributes that libzip sets by
// itself.
struct Entry {
    std::string name;
    std::string bytes;
    uint32_t unix_mode{0};
    bool encrypted{false};
};

// Writes a ZIP of `entries` (stored as given, mode and encryption as asked).
void make_zip(const fs::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The ASSERT macros return from the function they stand in, so this helper has to return void.
    ASSERT_TRUE(z);
    // Sources read their bytes at the close: each entry's own string lives until then.
    for (const auto& e : entries) {
        // The last argument 0 leaves the bytes owned by the entry, so libzip does not free them.
        zip_source_t* s = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        // No encoding is declared for the name, so odd bytes such as 0x82 reach the ZIP as given.
        zip_int64_t index = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << e.name;
        // The Unix mode sits in the upper 16 bits of the external attributes, hence the shift by
        // 16.
        if (e.unix_mode)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             e.unix_mode << 16);
        if (e.encrypted)
            zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "pw");
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Each refusal is matched by its exact text, so a change in which check runs first shows up here.
TEST(ZipMember, ReadsTextAndRefusesWhatCannotBeShown) {
    zephrin::testing::TempDir dir("zip-member");
    const fs::path zip = dir / "a.zip";
    make_zip(zip, {
                      {"src/main.rs", "fn main() {}\n"},
                      {"notes/README.md", "# hi\n"},
                      {"ctl.txt", "tab\tcr\rff\fvt\v\n"},
                      {"nul.txt", std::string("a\0b", 3)},
                      {"esc.txt", "\x1b[0m"},
                      {"latin1.txt", "caf\xE9"},
                      {"link", "target", 0120777},
                      {"secret.txt", "hidden", 0, true},
                      {"bad.svg", "<svg>\xFF</svg>"},
                      {"folder/", ""},
                  });
    // When error is set the read must fail with that message and text is ignored; otherwise text
    // is the whole expected content.
    struct Case {
        std::string member;
        std::optional<std::string> error;
        std::string text;
    };
    // clip.mov and nested.ZIP are not in the ZIP at all, yet the answer concerns their type: the
    // extension is judged before the lookup, and in either letter case. An entry stored as
    // "folder/" is not found as a member, and a doubled slash opens the same entry as a single
    // one.
    const Case cases[] = {
        {"src/main.rs", std::nullopt, "fn main() {}\n"},
        {"src//main.rs", std::nullopt, "fn main() {}\n"},
        {"notes/README.md", std::nullopt, "# hi\n"},
        {"ctl.txt", std::nullopt, "tab\tcr\rff\fvt\v\n"},
        {"nul.txt", text::kBinary, ""},
        {"esc.txt", text::kBinary, ""},
        {"latin1.txt", text::kBinary, ""},
        {"link", text::kLink, ""},
        {"secret.txt", text::kEncrypted, ""},
        {"bad.svg", text::kInvalidUtf8, ""},
        {"folder", text::kNotInZip, ""},
        {"missing.txt", text::kNotInZip, ""},
        {"clip.mov", text::kCannotPreviewType, ""},
        {"nested.ZIP", text::kCannotPreviewType, ""},
        {"../escape.txt", text::kInvalidMember, ""},
        {"/abs.txt", text::kInvalidMember, ""},
        {"", text::kInvalidMember, ""},
    };
    for (const auto& c : cases) {
        auto read = read_archived_member({zip, c.member});
        if (c.error) {
            ASSERT_FALSE(read.ok()) << c.member;
            EXPECT_EQ(read.error().message(), *c.error) << c.member;
        } else {
            ASSERT_TRUE(read.ok()) << c.member << ": " << read.error().to_string();
            // get_if gives null if the reader took the member for a picture, which the next check
            // reports.
            auto* text = std::get_if<TextPreview>(&*read);
            ASSERT_TRUE(text) << c.member;
            EXPECT_EQ(text->text.to_string(), c.text) << c.member;
        }
    }
    // The member is valid here; the relative ZIP path alone causes the refusal.
    auto relative = read_archived_member({"a.zip", "src/main.rs"});
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error().message(), text::kInvalidMember);
}

// A member is found by the path the file tree lists it under: stored names with backslashes, a
// "./" or a leading "/", or a ".." inside open as their tree paths; of two entries of one name
// the later one opens; and a ZIP the tree refuses opens nothing.
TEST(ZipMember, MembersAreFoundByTheirTreePaths) {
    zephrin::testing::TempDir dir("zip-tree-paths");
    const fs::path zip = dir / "odd.zip";
    make_zip(zip, {
                      {"dir\\file.txt", "backslashed"},
                      {"./a.txt", "dotted"},
                      {"/etc/hosts", "rooted"},
                      {"x/../b.txt", "climbed"},
                  });
    const std::pair<const char*, const char*> cases[] = {
        {"dir/file.txt", "backslashed"},
        {"a.txt", "dotted"},
        {"etc/hosts", "rooted"},
        {"b.txt", "climbed"},
    };
    for (const auto& [member, text] : cases) {
        auto read = read_archived_member({zip, member});
        ASSERT_TRUE(read.ok()) << member << ": " << read.error().to_string();
        EXPECT_EQ(std::get<TextPreview>(*read).text.to_string(), text) << member;
    }

    // The ZIP format allows a name twice; the reader's library does not write it, Python's does.
    const fs::path twice = dir / "twice.zip";
    // The path stands inside Python quotes within shell quotes, so it must contain neither kind.
    // The filter silences Python's warning about the repeated name.
    const std::string cmd =
        "python3 -c \"import zipfile,warnings; warnings.simplefilter('ignore');"
        " z=zipfile.ZipFile('" +
        twice.string() +
        "','w'); z.writestr('notes.txt','first'); z.writestr('notes.txt','later')\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto later = read_archived_member({twice, "notes.txt"});
    ASSERT_TRUE(later.ok()) << later.error().to_string();
    EXPECT_EQ(std::get<TextPreview>(*later).text.to_string(), "later");

    // "docs" is both a file and the folder of another entry. The member asked for is unambiguous,
    // but the whole ZIP is refused.
    const fs::path conflicting = dir / "conflicting.zip";
    make_zip(conflicting, {{"docs", "a file"}, {"docs/readme.md", "# below it"}});
    auto refused = read_archived_member({conflicting, "docs/readme.md"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "ZIP has conflicting file and folder names");
}

TEST(ZipMember, MembersAreCappedAtThirtyTwoMebibytes) {
    zephrin::testing::TempDir dir("zip-size");
    const fs::path zip = dir / "big.zip";
    // The limit is inclusive: 33,554,432 bytes open and 33,554,433 are refused.
    make_zip(zip, {{"limit.txt", std::string(kMemberLimit, 'a')},
                   {"over.txt", std::string(kMemberLimit + 1, 'a')}});
    auto limit = read_archived_member({zip, "limit.txt"});
    ASSERT_TRUE(limit.ok()) << limit.error().to_string();
    EXPECT_EQ(std::get<TextPreview>(*limit).text.len(), kMemberLimit);
    auto over = read_archived_member({zip, "over.txt"});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), text::kTooLarge);
}

TEST(ZipMember, NamesThatAreNotUtf8AreReadAsCp437) {
    // 0x82 cannot start a UTF-8 character, so the name is read as CP437, where that byte is é, or
    // C3 A9 in UTF-8.
    EXPECT_EQ(entry_name_utf8("caf\x82.txt"), "caf\xC3\xA9.txt");
    EXPECT_EQ(entry_name_utf8("plain.txt"), "plain.txt");
    zephrin::testing::TempDir dir("zip-cp437");
    make_zip(dir / "old.zip", {{"caf\x82.txt", "old text"}});
    auto read = read_archived_member({dir / "old.zip", "caf\xC3\xA9.txt"});
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    EXPECT_EQ(std::get<TextPreview>(*read).text.to_string(), "old text");
}

TEST(ZipMember, UnixModesComeFromTheSystemTheEntryWasMadeOn) {
    EXPECT_EQ(unix_mode(ZIP_OPSYS_UNIX, 0120777u << 16), 0120777u);
    // The DOS attribute bit 0x10 marks a directory, which gets the mode 040775.
    EXPECT_EQ(unix_mode(ZIP_OPSYS_DOS, 0x10), 040775u);
    EXPECT_EQ(unix_mode(ZIP_OPSYS_DOS, 0x00 | 0x20), 0100664u);
    // The DOS read-only bit 0x01 masks the write bits away: 0100664 & 0140555 is 0100444.
    EXPECT_EQ(unix_mode(ZIP_OPSYS_DOS, 0x01), 0100664u & 0140555u);
    EXPECT_EQ(unix_mode(ZIP_OPSYS_UNIX, 0), 0u);
}

TEST(ZipMember, ANonZipFileGivesTheReadersText) {
    zephrin::testing::TempDir dir("zip-bad");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the read.
    std::ofstream(dir / "fake.zip") << "not a zip";
    auto read = read_archived_member({dir / "fake.zip", "a.txt"});
    ASSERT_FALSE(read.ok());
    EXPECT_FALSE(read.error().message().empty());
}

}  // namespace
}  // namespace zephrin::archived_file
