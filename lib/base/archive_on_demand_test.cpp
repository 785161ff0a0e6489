// The forwarders load libarchive on first use and hand its results back unchanged: a tar made in
// memory reads back entry by entry through them.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One ustar member: a 512-byte header, then the content padded to a whole block.
std::string tar_member(const std::string& name, const std::string& content) {
    std::string header(512, '\0');
    auto put = [&](size_t at, const std::string& field) {
        header.replace(at, field.size(), field);
    };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    char size[12];
    std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(content.size()));
    put(124, size);
    put(136, "00000000000");
    header[156] = '0';
    put(257, "ustar");
    put(263, "00");
    // The checksum counts its own field as spaces.
    put(148, "        ");
    unsigned sum = 0;
    for (unsigned char c : header)
        sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    put(148, std::string(checksum, 6) + std::string(1, '\0') + " ");
    std::string body = content;
    body.resize((content.size() + 511) / 512 * 512, '\0');
    return header + body;
}

TEST(ArchiveOnDemand, ReadsATarFromMemory) {
    std::string tar = tar_member("a.txt", "hello") +
                      tar_member("dir/b.txt", std::string(600, 'x')) + std::string(1024, '\0');
    struct archive* a = archive_read_new();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(archive_read_support_format_tar(a), ARCHIVE_OK);
    ASSERT_EQ(archive_read_open_memory(a, tar.data(), tar.size()), ARCHIVE_OK)
        << archive_error_string(a);
    struct Expected {
        const char* path;
        std::string content;
    };
    for (const Expected& e :
         {Expected{"a.txt", "hello"}, Expected{"dir/b.txt", std::string(600, 'x')}}) {
        struct archive_entry* entry = nullptr;
        ASSERT_EQ(archive_read_next_header(a, &entry), ARCHIVE_OK) << archive_error_string(a);
        EXPECT_STREQ(archive_entry_pathname(entry), e.path);
        EXPECT_EQ(archive_entry_size(entry), static_cast<la_int64_t>(e.content.size()));
        std::string read(e.content.size() + 10, '\0');
        la_ssize_t n = archive_read_data(a, read.data(), read.size());
        ASSERT_EQ(n, static_cast<la_ssize_t>(e.content.size()));
        read.resize(static_cast<size_t>(n));
        EXPECT_EQ(read, e.content);
    }
    struct archive_entry* end = nullptr;
    EXPECT_EQ(archive_read_next_header(a, &end), ARCHIVE_EOF);
    EXPECT_EQ(archive_read_free(a), ARCHIVE_OK);
}

}  // namespace
