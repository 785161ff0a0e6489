/*
 * Opens a ZIP with libzip and turns its flat list of entries into a map of folders with sorted
 * children, without decompressing a member. Stored names pass through entry_name_text for decoding
 * and safe_entry_components for cleaning before build_tree records them, adds the folders they
 * imply and refuses clashes. The libzip handle goes into a ZipArchive before the tree is built, so
 * an early error return still closes it. Later reads go through that object's mutex, using the
 * entry indexes kept in `files`. For a ZIP on disk, the identity taken from the open descriptor is
 * compared with the path again once the tree is complete.
 */
#include "archive/zip_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/lowercase.h"
#include "base/utf8.h"

namespace zephrin::archive {
namespace {

// Keeps empty parts, so n separators give n + 1 parts: "a//b" becomes "a", "", "b", and an empty
// string gives one empty part. safe_entry_components counts on these empty parts when it skips a
// share prefix.
std::vector<std::string> split_any(std::string_view s, std::string_view separators) {
    std::vector<std::string> out;
    std::string part;
    for (char c : s) {
        if (separators.find(c) != std::string_view::npos) {
            out.push_back(std::move(part));
            // A moved-from string has an unspecified value, so it is emptied before the next part
            // is collected.
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    out.push_back(std::move(part));
    return out;
}

bool is_drive_prefix(const std::string& component) {
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'a' && component[0] <= 'z') ||
            (component[0] >= 'A' && component[0] <= 'Z'));
}

struct Recorded {
    ChildKind kind;
};

std::string last_component(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path without a slash gives "", which is the key of the top-level folder and also ends the
// upward walk in build_tree.
std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Works out the lower-cased names once up front instead of in each comparison.
void sort_children(std::vector<ZipChild>& children) {
    if (children.size() < 2)
        return;
    struct Keyed {
        bool file;
        std::string lower;
        std::string name;
        ZipChild child;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(children.size());
    for (auto& c : children) {
        std::string name = last_component(c.path);
        // Braced initialisers run left to right, so is_folder() is read before `c` is moved from.
        keyed.push_back({!c.is_folder(), lowercase(name), name, std::move(c)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.file != b.file)
            return !a.file;
        if (a.lower != b.lower)
            return a.lower < b.lower;
        // Breaks ties between names that differ in case alone: "A.txt" and "a.txt" share a
        // lower-cased key, and byte order puts "A.txt" first.
        return a.name < b.name;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        children[i] = std::move(keyed[i].child);
}

// The folders and files of the archive behind `handle`, every entry path checked.
Result<void> build_tree(ZipFolder& folder, ::zip* handle) {
    const zip_int64_t count = zip_get_num_entries(handle, 0);
    // Checked before the loop, so an archive claiming too many entries is refused without looking
    // at them.
    if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries)
        return Error(kTooManyEntries);

    // Paths in first-seen order, each with its kind.
    std::unordered_map<std::string, Recorded> recorded;
    std::vector<std::string> order;
    // Returns false when the path is already known as the other kind. Repeating a path with the
    // same kind is fine and adds nothing to `order`, so a path becomes a child once even if it is
    // stored twice.
    auto record = [&](const std::string& p, ChildKind kind) -> bool {
        auto [it, inserted] = recorded.try_emplace(p, Recorded{kind});
        if (inserted) {
            order.push_back(p);
            return true;
        }
        return it->second.kind == kind;
    };
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t zs;
        zip_stat_init(&zs);
        // The raw flag asks for the stored bytes undecoded, which leaves the choice between UTF-8
        // and code page 437 to entry_name_text.
        if (zip_stat_index(handle, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &zs) != 0 ||
            !(zs.valid & ZIP_STAT_NAME))
            return Error(zip_strerror(handle)).context(kCannotReadZip);
        // The reader hands names out as C strings, so a stored NUL ends the name there: what
        // follows it can never reach a path.
        std::string raw = zs.name ? std::string(zs.name) : std::string();
        std::string name = entry_name_text(raw);
        std::optional<std::vector<std::string>> components = safe_entry_components(name);
        if (!components)
            return Error(kInvalidEntryPath);
        if (components->size() > kMaxDepth)
            return Error(kNestedTooDeeply);
        std::string rebuilt;
        for (const auto& c : *components) {
            if (c.empty() || c == "." || c == "..")
                return Error(kUnsupportedEntryPath);
            if (!rebuilt.empty())
                rebuilt.push_back('/');
            rebuilt += c;
        }
        // Names such as "./" or "/" have no components left; they mean the top level, which gets
        // its entry after the loop.
        if (rebuilt.empty())
            continue;
        // Splitting dropped the trailing separator, so the decoded name has to be asked: "docs/"
        // and "docs" both rebuild to "docs", but the first is a folder.
        const bool is_folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        if (!record(rebuilt, is_folder ? ChildKind::Folder : ChildKind::File))
            return Error(kConflictingNames);
        if (!is_folder)
            folder.files[rebuilt] = static_cast<uint64_t>(i);
        // Records the folders an entry implies: "a/b/c.txt" adds "a/b", then "a". If "a" was
        // stored as a file, this is where the conflict shows.
        for (std::string up = parent_of(rebuilt); !up.empty(); up = parent_of(up))
            if (!record(up, ChildKind::Folder))
                return Error(kConflictingNames);
        // Implied folders count too: 50,001 files, each in a folder of its own, make 100,002 paths
        // and are refused although the entry count is within the limit.
        if (recorded.size() > kMaxEntries)
            return Error(kTooManyEntries);
    }
    // Creates the top level even when the archive has no entries.
    folder.folders[""];
    for (const std::string& p : order) {
        const Recorded& r = recorded.at(p);
        // Gives a folder without children its own empty list, so looking it up still succeeds.
        if (r.kind == ChildKind::Folder)
            folder.folders[p];
        folder.folders[parent_of(p)].push_back(ZipChild{p, r.kind});
    }
    for (auto& [key, children] : folder.folders)
        sort_children(children);
    return {};
}

}  // namespace

ZipArchive::~ZipArchive() {
    // zip_discard closes the archive without writing anything back.
    if (handle_)
        zip_discard(handle_);
}

Result<std::string> ZipArchive::read(uint64_t index, uint64_t limit) {
    // Held for the whole read, because the open member and the error text both belong to the
    // shared handle.
    std::lock_guard lock(mutex_);
    zip_file_t* file = zip_fopen_index(handle_, index, 0);
    if (!file)
        return Error(zip_strerror(handle_)).context(kCannotReadZip);
    std::string out;
    char buffer[8192];
    for (;;) {
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            Error e = Error(zip_file_strerror(file)).context(kCannotReadZip);
            zip_fclose(file);
            return e;
        }
        if (n == 0)
            break;
        // Tested before appending, so `out` never grows past `limit`. With a limit of 10,000, a
        // first chunk of 8,192 bytes fits and a second of 1,808 just fits, while 1,809 is refused.
        if (out.size() + static_cast<uint64_t>(n) > limit) {
            zip_fclose(file);
            return Error("ZIP member is too large to preview");
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    zip_fclose(file);
    return out;
}

// Cannot fail: when the converter is unavailable or a conversion goes wrong, the raw bytes come
// back unchanged.
std::string entry_name_text(const std::string& raw) {
    if (utf8::is_valid(raw))
        return raw;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cp437 = ucnv_open("ibm-437", &status);
    if (U_FAILURE(status))
        return raw;
    std::u16string wide(raw.size() * 2 + 1, u'\0');
    int32_t length = ucnv_toUChars(cp437, wide.data(), static_cast<int32_t>(wide.size()),
                                   raw.data(), static_cast<int32_t>(raw.size()), &status);
    ucnv_close(cp437);
    if (U_FAILURE(status))
        return raw;
    // A UTF-16 unit needs at most three UTF-8 bytes. The 8 units of "caf\x82.txt" get a 25-byte
    // buffer, of which 9 are used and the rest cut off below.
    std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, wide.data(), length,
                &status);
    if (U_FAILURE(status))
        return raw;
    out.resize(static_cast<size_t>(written));
    return out;
}

std::optional<std::vector<std::string>> safe_entry_components(const std::string& name) {
    if (name.find('\0') != std::string::npos)
        return std::nullopt;
    const bool verbatim = name.rfind("\\\\?\\", 0) == 0;
    // In the verbatim form "/" is an ordinary character, so "\\?\C:\x/y" splits into "C:" and
    // "x/y".
    std::vector<std::string> parts =
        split_any(verbatim ? std::string_view(name).substr(4) : name, verbatim ? "\\" : "/\\");
    size_t start = 0;
    if (verbatim) {
        // "\\?\C:\x" and "\\?\UNC\server\share\x" carry a prefix before the path proper.
        if (!parts.empty() && parts[0] == "UNC")
            start = std::min<size_t>(parts.size(), 3);
        else if (!parts.empty())
            start = 1;
    } else if (name.rfind("\\\\", 0) == 0 || name.rfind("//", 0) == 0) {
        // A share: two empty parts, then server and share.
        start = std::min<size_t>(parts.size(), 4);
    } else if (!parts.empty() && is_drive_prefix(parts[0])) {
        start = 1;
    }
    std::vector<std::string> kept;
    for (size_t i = start; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        // Skipping empty parts also removes a leading root: "/etc/hosts" keeps "etc" and "hosts".
        if (p.empty() || p == ".")
            continue;
        // "a/../b.txt" drops "a" and keeps "b.txt"; in "a/../../x.txt" the second ".." finds
        // nothing to remove and the whole name is refused.
        if (p == "..") {
            if (kept.empty())
                return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(p);
    }
    return kept;
}

bool has_zip_extension(const std::string& name) {
    if (name == "..")
        return false;
    auto dot = name.rfind('.');
    // A dot in first place marks a hidden file, so ".zip" has no extension.
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string_view ext(name.data() + dot + 1, name.size() - dot - 1);
    return equals_ignoring_ascii_case(ext, "zip");
}

Result<std::shared_ptr<const ZipFolder>> read_zip_folder(const Path& path) {
    std::error_code ec;
    Path canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return Error(ec.message()).context(kCannotOpenZip).with_payload(SystemError{ec.value()});
    int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int code = errno;
        return Error(std::strerror(code)).context(kCannotOpenZip).with_payload(SystemError{code});
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the type check and the snapshot describe the very file
    // that libzip will read.
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        return os_error("fstat", code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(kChooseZipFile);
    }
    auto folder = std::make_shared<ZipFolder>();
    folder->path = canonical;
    folder->snapshot = persist::identity_of(st);

    int zip_error = 0;
    // The reader takes the descriptor over (and closes it) once it opened the archive.
    ::zip* handle = zip_fdopen(fd, ZIP_RDONLY, &zip_error);
    if (!handle) {
        ::close(fd);
        zip_error_t error;
        zip_error_init_with_code(&error, zip_error);
        Error e = Error(zip_error_strerror(&error)).context(kCannotReadZip);
        zip_error_fini(&error);
        return e;
    }
    folder->archive = std::make_shared<ZipArchive>(handle);
    ZTRY(build_tree(*folder, handle));
    // Looks the path up again, so a file replaced or modified while the tree was being built is
    // reported instead of returned.
    if (!zip_unchanged(*folder))
        return Error(kChangedWhileOpening);
    return std::shared_ptr<const ZipFolder>(std::move(folder));
}

Result<std::shared_ptr<const ZipFolder>> read_zip_folder_from_bytes(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 means libzip does not take ownership of the buffer and reads from it in place, so
    // `bytes` must outlive the returned folder and its archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    ::zip* handle = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!handle) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it.
        if (source)
            zip_source_free(source);
        Error e = Error(zip_error_strerror(&error)).context(kCannotReadZip);
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    auto folder = std::make_shared<ZipFolder>();
    folder->archive = std::make_shared<ZipArchive>(handle);
    ZTRY(build_tree(*folder, handle));
    return std::shared_ptr<const ZipFolder>(std::move(folder));
}

bool zip_unchanged(const ZipFolder& folder) {
    if (folder.path.empty())
        return false;
    struct stat st {};
    if (::stat(folder.path.c_str(), &st) != 0)
        return false;
    return persist::identity_of(st) == folder.snapshot;
}

// Walks from the path towards the root and stops at the nearest match. For "/d/Backup.ZIP/x/y" it
// passes "y" and "x", then returns "/d/Backup.ZIP" with member "x/y". The check uses the file's
// name and type, not its contents.
std::optional<ZipLocationOnDisk> zip_archive_for_path(const Path& path) {
    Path candidate = path;
    for (;;) {
        Path name = candidate.filename();
        const std::string text = name.string();
        if (text.empty() || text == "..")
            return std::nullopt;
        if (text != "." && has_zip_extension(text) && utf8::is_valid(text)) {
            std::error_code ec;
            // A directory named like a ZIP does not match, and the walk goes on to its parent.
            if (std::filesystem::is_regular_file(candidate, ec)) {
                std::string member = path.lexically_relative(candidate).generic_string();
                // The path is the ZIP itself, which is reported as an empty member.
                if (member == ".")
                    member.clear();
                return ZipLocationOnDisk{candidate, member};
            }
        }
        Path parent = candidate.parent_path();
        // The root is its own parent, and a relative path runs out of parents; either ends the
        // walk.
        if (parent == candidate || parent.empty())
            return std::nullopt;
        candidate = parent;
    }
}

}  // namespace zephrin::archive
