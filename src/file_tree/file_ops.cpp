/*
 * Checks and carries out changes on disk with calls that refuse to overwrite. A typed name goes
 * through trim_spaces and validate_new_name, whose path the caller then gives to rename_no_replace
 * or create_entry; a drop goes through move_entry, which makes its own checks and ends in the same
 * rename. Failed system calls keep their errno as a payload, which system_error_code reads back so
 * that callers can choose the wording.
 */
#include "file_tree/file_ops.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "archive/zip_folder.h"
#include "base/utf8.h"
#include "common/show_in_files.h"
#include "document/file_errors.h"
#include "file_tree/texts.h"

namespace zephrin::file_tree {
namespace {

using document::file_operation_error;
using document::FileOperation;

// A type of this file alone, so system_error_code is the one way to read the payload.
struct SystemCode {
    int code;
};

Error system_error(std::string text, int code) {
    return Error(std::move(text)).with_payload(SystemCode{code});
}

// An inode number is unique only within its device, so both are compared. Links are compared as
// themselves, and a missing entry equals nothing.
bool same_entry(const Path& a, const Path& b) {
    struct stat sa {
    }, sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A link whose target is gone still takes up its name, so it counts as existing.
bool exists_no_follow(const Path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The archive file itself has an empty member and is not "in" the ZIP: it can be moved like any
// other file.
bool in_zip(const Path& p) {
    auto zip = archive::zip_archive_for_path(p);
    return zip && !zip->member.empty();
}

}  // namespace

std::string trim_spaces(const std::string& s) {
    std::u32string cps = utf8::decode_all(s);
    size_t b = 0, e = cps.size();
    while (b < e && utf8::is_space(cps[b]))
        ++b;
    while (e > b && utf8::is_space(cps[e - 1]))
        --e;
    std::string out;
    for (size_t i = b; i < e; ++i)
        utf8::append(out, cps[i]);
    return out;
}

std::optional<int> system_error_code(const Error& error) {
    if (const auto* c = error.find_payload<SystemCode>())
        return c->code;
    return std::nullopt;
}

Result<Path> validate_new_name(const Path& root, const Path& parent, const std::string& typed,
                               const std::optional<Path>& renaming) {
    const std::string name = trim_spaces(typed);
    if (name.empty())
        return Error(text::kEnterName);
    // A slash would reach into another folder, the dot names are folders already, and a NUL would
    // cut the path short in the system calls.
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return Error(name + text::kNotValidName);
    std::error_code ec;
    // Links are resolved before the test against `root`, so a link inside the tree that leads out
    // of it is refused.
    const Path folder = std::filesystem::canonical(parent, ec);
    if (ec)
        return Error(file_operation_error(FileOperation::Open, parent, ec.value()));
    if (!path_within(folder, root))
        return Error(text::kFolderOutside);
    Path candidate = folder / name;
    // Renaming `readme` to `README` where case is folded finds the entry itself, which is allowed.
    // This check only gives an early message: an entry made after it is still caught by the
    // exclusive calls.
    if (exists_no_follow(candidate) && !(renaming && same_entry(candidate, *renaming)))
        return Error(name + text::kAlreadyExists);
    return candidate;
}

Result<void> rename_no_replace(const Path& from, const Path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // Saved at once, since the lstat calls in same_entry may overwrite errno.
    int code = errno;
    // Only the entry's own inode may be "replaced": a new letter case of the same name on a
    // volume that folds case.
    if (code == EEXIST && same_entry(from, to)) {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return {};
        code = errno;
    }
    return system_error(std::strerror(code), code);
}

Result<void> create_entry(const Path& path, EntryKind kind) {
    if (kind == EntryKind::Folder) {
        if (::mkdir(path.c_str(), 0777) != 0)
            return system_error(std::strerror(errno), errno);
        return {};
    }
    // O_EXCL makes the test and the creation one step, and fails on a dangling link too.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return system_error(std::strerror(errno), errno);
    ::close(fd);
    return {};
}

Result<Path> move_entry(const Path& root, const Path& dragged, const Path& target) {
    // The target is refused even when it is the archive file itself, the dragged path only when it
    // is inside one.
    if (in_zip(dragged) || archive::zip_archive_for_path(target))
        return Error(text::kZipReadOnly);
    if (!dragged.has_filename() || !dragged.has_parent_path())
        return Error(text::kCannotMoveRoot);
    std::error_code ec;
    // Only the parent is resolved, so a dragged link is moved itself and not what it points to.
    const Path parent = std::filesystem::canonical(dragged.parent_path(), ec);
    if (ec)
        return Error(file_operation_error(FileOperation::Move, dragged, ec.value()));
    const Path source = parent / dragged.filename();
    if (source == root || !path_within(source, root))
        return Error(text::kCannotMoveOutside);
    const Path folder = std::filesystem::canonical(target, ec);
    if (ec)
        return Error(file_operation_error(FileOperation::Open, target, ec.value()));
    if (!path_within(folder, root) || !std::filesystem::is_directory(folder, ec))
        return Error(text::kChooseFolderInside);
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return Error(file_operation_error(FileOperation::Move, dragged, errno));
    // Moving /r/a into /r/a/b is refused. A link to a folder is not a directory to lstat, so it
    // passes.
    if (S_ISDIR(st.st_mode) && path_within(folder, source))
        return Error(text::kCannotMoveIntoItself);
    const Path destination = folder / dragged.filename();
    // A drop on the folder that already holds the entry succeeds without touching the disk.
    if (destination == source)
        return destination;
    if (auto moved = rename_no_replace(source, destination); !moved) {
        const int code = system_error_code(moved.error()).value_or(EIO);
        if (code == EEXIST)
            return Error(display_name(destination) + text::kAlreadyExists);
        return Error(file_operation_error(FileOperation::Move, dragged, code));
    }
    return destination;
}

Result<void> trash_path(const Path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok)
        return {};
    // The message is copied before the GError that owns it is freed.
    std::string message = error && error->message ? error->message : "Cannot move to the Trash";
    if (error)
        g_error_free(error);
    return Error(std::move(message));
}

}  // namespace zephrin::file_tree

namespace zephrin::file_tree {

void show_in_file_manager(const Path& path) {
    common::show_in_files(path.string());
}

}  // namespace zephrin::file_tree
