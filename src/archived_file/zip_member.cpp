#include "archived_file/zip_member.h"

#include <unicode/ucnv.h>
#include <zip.h>

#include <memory>
#include <optional>

#include "archived_file/texts.h"
#include "base/utf8.h"
#include "document/file_errors.h"
#include "document/file_kind.h"
#include "document/file_read.h"

namespace zephrin::archived_file {
namespace {

namespace fs = std::filesystem;
using document::FileKind;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Error zip_error_of(zip_error_t* error) {
    return Error(zip_error_strerror(error));
}

bool is_ascii_lower_zip(const fs::path& name) {
    std::string ext = name.extension().string();
    if (ext.size() != 4)
        return false;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == ".zip";
}

// Components compared one by one, so "a//b" and "a/b" are one member.
bool same_member(const fs::path& a, const fs::path& b) {
    auto ai = a.begin(), bi = b.begin();
    auto skip = [](fs::path::iterator& it, const fs::path::iterator& end) {
        while (it != end && it->empty())
            ++it;
    };
    for (;;) {
        skip(ai, a.end());
        skip(bi, b.end());
        if (ai == a.end() || bi == b.end())
            return ai == a.end() && bi == b.end();
        if (*ai != *bi)
            return false;
        ++ai;
        ++bi;
    }
}

// Steps 1 to 3: what can be refused from the names alone.
Result<FileKind> check_member(const std::string& member) {
    FileKind kind = document::file_kind_for_path(member);
    if (kind == FileKind::Video || kind == FileKind::Unsupported || is_ascii_lower_zip(member))
        return Error(text::kCannotPreviewType);
    fs::path path(member);
    if (member.empty() || path.has_root_path())
        return Error(text::kInvalidMember);
    for (const auto& part : path)
        if (part == "." || part == ".." || (part.empty() && false))
            return Error(text::kInvalidMember);
    return kind;
}

Result<MemberPreview> preview_of(FileKind kind, std::string bytes) {
    if (kind == FileKind::Svg) {
        if (!utf8::is_valid(bytes))
            return Error(text::kInvalidUtf8);
        return MemberPreview{ImagePreview{std::move(bytes), true}};
    }
    if (kind == FileKind::Image)
        return MemberPreview{ImagePreview{std::move(bytes), false}};
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x08 || (u >= 0x0E && u <= 0x1F))
            return Error(text::kBinary);
    }
    if (!utf8::is_valid(bytes))
        return Error(text::kBinary);
    return MemberPreview{TextPreview{components::Rope(bytes)}};
}

// Steps 6 to 8 over an open archive; `unchanged` is asked after the read.
Result<std::string> read_entry(zip_t* zip, const std::string& member,
                               const std::function<bool()>& unchanged) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    std::optional<zip_uint64_t> found;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!raw)
            continue;
        std::string name = entry_name_utf8(raw);
        // A folder entry ends in "/" and is no file.
        if (!name.empty() && name.back() == '/')
            continue;
        if (same_member(name, member)) {
            found = static_cast<zip_uint64_t>(i);
            break;
        }
    }
    if (!found)
        return Error(text::kNotInZip);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, *found, 0, &st) != 0)
        return Error(text::kCannotOpen).context(text::kCannotOpen);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return Error(text::kEncrypted);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, *found, 0, &system, &attributes) == 0) {
        const uint32_t mode = unix_mode(system, attributes);
        if ((mode & 0120000) == 0120000)
            return Error(text::kLink);
    }
    if (((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > kMemberLimit) ||
        ((st.valid & ZIP_STAT_SIZE) && st.size > kMemberLimit))
        return Error(text::kTooLarge);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, *found, 0));
    if (!file)
        return zip_error_of(zip_get_error(zip)).context(text::kCannotOpen);
    std::string bytes(kMemberLimit + 1, '\0');
    size_t got = 0;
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
    if (!unchanged())
        return Error(text::kChangedWhileReading);
    return bytes;
}

Error open_error(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error e(zip_error_strerror(&error));
    zip_error_fini(&error);
    return e;
}

}  // namespace

uint32_t unix_mode(uint8_t system, uint32_t attributes) {
    if (attributes == 0)
        return 0;
    if (system == ZIP_OPSYS_UNIX)
        return attributes >> 16;
    if (system == ZIP_OPSYS_DOS) {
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
    std::string out(raw.size() * 3 + 1, '\0');
    int32_t n = ucnv_convert("UTF-8", "ibm-437", out.data(), static_cast<int32_t>(out.size()),
                             raw.data(), static_cast<int32_t>(raw.size()), &status);
    if (U_FAILURE(status))
        return std::string(raw);
    out.resize(static_cast<size_t>(n));
    return out;
}

Result<MemberPreview> read_archived_member(const app_state::Member& member) {
    const std::string name = member.path.generic_string();
    FileKind kind = ZTRY(check_member(name));
    if (member.archive.empty() || !member.archive.is_absolute())
        return Error(text::kInvalidMember);
    // The ZIP as a regular file, not followed through a link; its identity tells a replacement.
    auto file = ZTRY(document::open_regular_file(member.archive));
    const auto before = ZTRY(document::identity_of(file));
    auto unchanged = [&] {
        auto now = document::read_file_identity(member.archive);
        return now && *now == before;
    };
    int code = 0;
    Zip zip(zip_open(member.archive.c_str(), ZIP_RDONLY, &code));
    if (!zip)
        return open_error(code);
    if (!unchanged())
        return Error(text::kZipChanged);
    auto bytes = ZTRY(read_entry(zip.get(), name, unchanged));
    return preview_of(kind, std::move(bytes));
}

Result<MemberPreview> read_member_from_bytes(std::string_view data, const std::string& member) {
    FileKind kind = ZTRY(check_member(member));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (!source) {
        Error e = zip_error_of(&error);
        zip_error_fini(&error);
        return e;
    }
    Zip zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!zip) {
        zip_source_free(source);
        Error e = zip_error_of(&error);
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    auto bytes = ZTRY(read_entry(zip.get(), member, [] { return true; }));
    return preview_of(kind, std::move(bytes));
}

}  // namespace zephrin::archived_file
