/*
 * Turns a member's path and its archive into text or picture bytes, or into an error that says why
 * not. Both public readers take the same path: check_member refuses by name and builds the lookup
 * key, read_entry finds the entry and reads it under the archive's lock, and preview_of sorts the
 * bytes by the kind found at the start. The reader for files also asks whether the ZIP has
 * changed, once before the read and once after it.
 */
#include "archived_file/zip_member.h"

#include <unicode/ucnv.h>
#include <zip.h>

#include <functional>
#include <memory>
#include <optional>

#include "archive/zip_folder.h"
#include "archived_file/texts.h"
#include "base/lowercase.h"
#include "base/utf8.h"
#include "document/file_errors.h"
#include "document/file_kind.h"

namespace zephrin::archived_file {
namespace {

namespace fs = std::filesystem;
using document::FileKind;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Error zip_error_of(zip_error_t* error) {
    return Error(zip_error_strerror(error));
}

// Upper case matches too, so "inner.ZIP" counts. A file named just ".zip" does not, as
// std::filesystem sees no extension in it.
bool is_ascii_lower_zip(const fs::path& name) {
    return equals_ignoring_ascii_case(name.extension().string(), ".zip");
}

struct Checked {
    FileKind kind;
    // The member's path as the ZIP's folder tree keys it: its components joined by "/".
    std::string key;
};

// Steps 1 to 3: what can be refused from the names alone.
Result<Checked> check_member(const std::string& member) {
    FileKind kind = document::file_kind_for_path(member);
    if (kind == FileKind::Video || kind == FileKind::Unsupported || is_ascii_lower_zip(member))
        return Error(text::kCannotPreviewType);
    // Member paths are relative to the archive, so "/etc/x" is refused here, before any archive is
    // opened.
    fs::path path(member);
    if (member.empty() || path.has_root_path())
        return Error(text::kInvalidMember);
    std::string key;
    // Rebuilds the path so that it matches the tree's keys: "docs//readme.md" becomes
    // "docs/readme.md", and the empty last part of "docs/" is skipped. A "." or ".." part refuses
    // the whole path instead of being resolved.
    for (const auto& part : path) {
        if (part == "." || part == "..")
            return Error(text::kInvalidMember);
        if (part.empty())
            continue;
        if (!key.empty())
            key.push_back('/');
        key += part.string();
    }
    if (key.empty())
        return Error(text::kInvalidMember);
    return Checked{kind, std::move(key)};
}

Result<MemberPreview> preview_of(FileKind kind, std::string bytes) {
    if (kind == FileKind::Svg) {
        if (!utf8::is_valid(bytes))
            return Error(text::kInvalidUtf8);
        return MemberPreview{ImagePreview{std::move(bytes), true}};
    }
    // Picture bytes pass on without a look at their content.
    if (kind == FileKind::Image)
        return MemberPreview{ImagePreview{std::move(bytes), false}};
    for (char c : bytes) {
        // char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative and
        // pass for a control byte.
        auto u = static_cast<unsigned char>(c);
        // Tab, line feed, vertical tab, form feed and carriage return (0x09 to 0x0D) are allowed;
        // NUL or escape (0x1B) marks the file as binary.
        if (u <= 0x08 || (u >= 0x0E && u <= 0x1F))
            return Error(text::kBinary);
    }
    if (!utf8::is_valid(bytes))
        return Error(text::kBinary);
    return MemberPreview{TextPreview{components::Rope(bytes)}};
}

// Steps 6 to 8: the member looked up in the folder tree, then checked and read under the
// archive's lock; `unchanged` is asked after the read.
Result<std::string> read_entry(const archive::ZipFolder& folder, const std::string& key,
                               const std::function<bool()>& unchanged) {
    auto found = folder.files.find(key);
    if (found == folder.files.end())
        return Error(text::kNotInZip);
    const zip_uint64_t index = found->second;
    return folder.archive->locked([&](zip_t* zip) -> Result<std::string> {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, index, 0, &st) != 0)
            return zip_error_of(zip_get_error(zip)).context(text::kCannotOpen);
        // libzip sets a bit in st.valid for each field it filled in, so a field is trusted only
        // when its bit is there.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Error(text::kEncrypted);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0) {
            const uint32_t mode = unix_mode(system, attributes);
            // Both type bits must be set: a link's 0120777 matches, while a regular file's 0100644
            // leaves only 0100000.
            if ((mode & 0120000) == 0120000)
                return Error(text::kLink);
        }
        // Refuses by the declared sizes before any data is unpacked; the count after the loop
        // covers sizes that are absent or wrong.
        if (((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > kMemberLimit) ||
            ((st.valid & ZIP_STAT_SIZE) && st.size > kMemberLimit))
            return Error(text::kTooLarge);
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, index, 0));
        if (!file)
            return zip_error_of(zip_get_error(zip)).context(text::kCannotOpen);
        // One byte past the limit at most, whatever the header claims.
        std::string bytes(kMemberLimit + 1, '\0');
        size_t got = 0;
        // zip_fread may return less than asked, so the loop runs to the end of the data or a full
        // buffer. A member of exactly kMemberLimit bytes ends on a read of 0 and is accepted; one
        // byte more fills the buffer and is refused.
        while (got < bytes.size()) {
            zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
            if (n < 0)
                return zip_error_of(zip_file_get_error(file.get())).context(text::kCannotRead);
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got > kMemberLimit)
            return Error(text::kTooLarge);
        bytes.resize(got);
        // Asked last, so that bytes read while the file was being replaced are thrown away.
        if (!unchanged())
            return Error(text::kChangedWhileReading);
        return bytes;
    });
}

}  // namespace

// Gives Unix mode bits, file type included, from an entry's external attributes. Unix keeps them
// in the upper half: 0x81A40000 gives 0x81A4, which is 0100644. Zero means nothing was recorded
// and so never looks like a link.
uint32_t unix_mode(uint8_t system, uint32_t attributes) {
    if (attributes == 0)
        return 0;
    if (system == ZIP_OPSYS_UNIX)
        return attributes >> 16;
    if (system == ZIP_OPSYS_DOS) {
        // DOS attributes know only directory (0x10) and read-only (0x01), so a plausible mode is
        // made up; read-only clears the write bits, turning 0100664 into 0100444.
        uint32_t mode = (attributes & 0x10) ? 040775 : 0100664;
        if (attributes & 0x01)
            mode &= 0140555;
        return mode;
    }
    return attributes >> 16;
}

std::string entry_name_utf8(std::string_view raw) {
    if (utf8::is_valid(raw))
        return std::string(raw);
    UErrorCode status = U_ZERO_ERROR;
    // A code page 437 byte takes at most three bytes in UTF-8; the extra one leaves room for ICU's
    // terminator, which n does not count.
    std::string out(raw.size() * 3 + 1, '\0');
    int32_t n = ucnv_convert("UTF-8", "ibm-437", out.data(), static_cast<int32_t>(out.size()),
                             raw.data(), static_cast<int32_t>(raw.size()), &status);
    // The raw bytes come back unchanged, so the result is not valid UTF-8 in this case.
    if (U_FAILURE(status))
        return std::string(raw);
    out.resize(static_cast<size_t>(n));
    return out;
}

Result<MemberPreview> read_archived_member(const app_state::Member& member) {
    const Checked checked = ZTRY(check_member(member.path.generic_string()));
    if (member.archive.empty() || !member.archive.is_absolute())
        return Error(text::kInvalidMember);
    // The member is found as the file tree listed it: by its safe path, the latest entry of a
    // name, within the tree's limits.
    const auto folder = ZTRY(archive::read_zip_folder(member.archive));
    // Checked before reading too, since the entry index comes from the listing and may point at
    // another entry in a changed file.
    if (!archive::zip_unchanged(*folder))
        return Error(text::kZipChanged);
    auto bytes =
        ZTRY(read_entry(*folder, checked.key, [&] { return archive::zip_unchanged(*folder); }));
    return preview_of(checked.kind, std::move(bytes));
}

Result<MemberPreview> read_member_from_bytes(std::string_view data, const std::string& member) {
    const Checked checked = ZTRY(check_member(member));
    const auto folder = ZTRY(archive::read_zip_folder_from_bytes(data));
    // Data in memory has no file behind it to compare with, so the check after the read always
    // passes.
    auto bytes = ZTRY(read_entry(*folder, checked.key, [] { return true; }));
    return preview_of(checked.kind, std::move(bytes));
}

}  // namespace zephrin::archived_file
