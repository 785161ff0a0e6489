/*
 * Puts bytes on disk by way of a temporary sibling, so the finished content appears under its name
 * in one step. write_document leaves the steps to write_file_atomic; write_new_file runs them
 * itself, from checking the name to moving the synced temporary onto a free one.
 */
#include "document/file_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/atomic_file.h"
#include "document/texts.h"

namespace zephrin::document {
namespace {

Error system_error(const char* what, int err) {
    return Error(std::string(what) + ": " + std::strerror(err));
}

}  // namespace

Result<void> write_document(const std::filesystem::path& path, std::string_view text) {
    AtomicWriteOptions options;
    options.sync = Sync::FileAndFolder;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        options.mode = st.st_mode & 07777;
    return write_file_atomic(path, text, options);
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return Error(text::kEnterFilename);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        return Error(text::kChooseDirectory);
    // The temporary shares the destination's folder because a rename cannot cross file systems.
    // mkstemp puts the real name over the X's in this string.
    std::string temp = (folder / ".tmpXXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return system_error("Cannot create a temporary file", errno);
    // The Error argument is built before this body runs, so errno is read before close and unlink
    // can change it.
    auto fail = [&](Error e) {
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    };
    size_t done = 0;
    // A write may take fewer bytes than asked: if the first takes 4 of 10, the next starts at
    // offset 4 and asks for 6.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(system_error("Cannot write the file", errno));
        done += static_cast<size_t>(n);
    }
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return fail(system_error("Cannot write the file", errno));
    ::fchmod(fd, 0644);
    ::close(fd);
    // Never over an existing file: the rename refuses, and where the file system cannot say so
    // a hard link does the same.
    rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        rc = ::link(temp.c_str(), path.c_str());
        // Kept across the unlink, which may set errno, for the EEXIST test below.
        int err = errno;
        ::unlink(temp.c_str());
        errno = err;
    }
    if (rc != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        if (err == EEXIST)
            return Error(text::kFileExists);
        return system_error("Cannot save the file", err);
    }
    return ok();
}

}  // namespace zephrin::document
