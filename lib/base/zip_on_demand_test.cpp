/*
 * Runs libzip's ordinary API against archives held in memory, so no file on disk is needed. A
 * small archive is written byte by byte, opened through a buffer source and read back; a buffer of
 * plain text covers the failing open. One test looks at the process's mappings to see when the
 * library arrives.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/testing/mapped.h"

namespace {

using zephrin::testing::maps_library;

void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
}
// ZIP fields are little-endian, so the low half goes first: 0x04034b50 is written as 50 4b 03 04.
void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}

// A ZIP archive of one stored member "a" holding "hello".
std::string one_member_archive() {
    const std::string data = "hello";
    const uint32_t crc = 0x3610a686;  // CRC-32 of "hello"
    std::string zip;
    put32(zip, 0x04034b50);
    put16(zip, 20), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    // The member is stored, not compressed, so its compressed and uncompressed sizes are both 5.
    put32(zip, crc), put32(zip, 5), put32(zip, 5);
    put16(zip, 1), put16(zip, 0);
    zip += "a" + data;
    // Taken before the directory is written, this is its offset: a 30-byte local header, the name
    // and five data bytes make 36.
    const uint32_t directory = uint32_t(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20), put16(zip, 20), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    put32(zip, crc), put32(zip, 5), put32(zip, 5);
    put16(zip, 1), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    // The last field is the offset of the member's local header, 0 because the archive starts with
    // it.
    put32(zip, 0), put32(zip, 0);
    zip += "a";
    // 46 fixed bytes and the one-byte name make 47; the end record needs this size and the offset
    // to find the directory.
    const uint32_t directory_size = uint32_t(zip.size()) - directory;
    put32(zip, 0x06054b50);
    put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
    put32(zip, directory_size), put32(zip, directory), put16(zip, 0);
    return zip;
}

zip_t* open_archive(const std::string& bytes, zip_error_t* error) {
    // The 0 tells libzip not to free the buffer, so `bytes` must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, error);
    if (!source)
        return nullptr;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, error);
    // An opened archive owns the source; after a failed open it still belongs to this function,
    // which must free it.
    if (!archive)
        zip_source_free(source);
    return archive;
}

// The library (and the libcrypto it brings) is mapped by the first call, not at the start.
TEST(ZipOnDemand, TheLibraryComesWithTheFirstCall) {
    // If an earlier call in this process has already mapped the library, the check below would
    // prove nothing and is skipped.
    const bool before = maps_library("libzip.so");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (!before) {
        EXPECT_TRUE(maps_library("libzip.so"));
    }
}

// Through the stand-ins, an archive reads as through the library itself.
TEST(ZipOnDemand, AMemberReadsThroughTheLoadedLibrary) {
    const std::string bytes = one_member_archive();
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = open_archive(bytes, &error);
    ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
    // Released only after the assertion, whose message may still need the error.
    zip_error_fini(&error);
    EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t stat;
    zip_stat_init(&stat);
    ASSERT_EQ(zip_stat_index(archive, 0, 0, &stat), 0) << zip_strerror(archive);
    EXPECT_STREQ(stat.name, "a");
    EXPECT_EQ(stat.size, 5u);
    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    ASSERT_NE(file, nullptr) << zip_strerror(archive);
    char text[16] = {};
    // Asks for 16 bytes and gets the member's 5; the zeros left in `text` end the string for the
    // comparison below.
    EXPECT_EQ(zip_fread(file, text, sizeof text), 5);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(zip_fclose(file), 0);
    zip_discard(archive);
}

// What is no archive fails with the library's own error, which its texts name.
TEST(ZipOnDemand, NoArchiveFailsWithTheLibrarysError) {
    const std::string bytes(64, 'x');
    zip_error_t error;
    zip_error_init(&error);
    EXPECT_EQ(open_archive(bytes, &error), nullptr);
    EXPECT_EQ(error.zip_err, ZIP_ER_NOZIP);
    EXPECT_STREQ(zip_error_strerror(&error), "Not a zip archive");
    zip_error_fini(&error);
}

}  // namespace
