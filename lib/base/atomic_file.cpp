/*
 * Writes the bytes to a sibling through a raw descriptor, then renames it over the target, turning
 * a failed step into an error that names the target path. When writing, syncing, closing or
 * renaming fails, the sibling is unlinked and the target keeps its old content. The rename goes
 * through a process-wide hook that tests can swap.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace zephrin {
namespace {

std::atomic<testing::RenameFn> rename_fn{nullptr};

int do_rename(const char* from, const char* to) {
    if (auto fn = rename_fn.load())
        return fn(from, to);
    return ::rename(from, to);
}

// write(2) may accept only part of the bytes, so the view shrinks by what was taken: 10 bytes with
// 4 written leave 6 for the next round. Empty input writes nothing and succeeds.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error("write", errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return os_error("open folder " + folder.string(), errno);
    int rc = ::fsync(fd);
    // close can overwrite errno, so the value from fsync is kept first.
    int err = errno;
    ::close(fd);
    if (rc != 0)
        return os_error("fsync folder " + folder.string(), err);
    return ok();
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    return tmp;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               AtomicWriteOptions options) {
    const std::filesystem::path tmp = atomic_temp_path(path);
    const std::string context = "Cannot write " + path.string();
    int fd =
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode);
    if (fd < 0)
        return os_error("create " + tmp.string(), errno).context(context);
    // The mode given at creation is filtered by the umask; the caller's mode is what it asked for.
    ::fchmod(fd, options.mode);
    Result<void> written = write_all(fd, bytes);
    if (written && options.sync != Sync::None && ::fsync(fd) != 0)
        written = os_error("fsync", errno);
    // The descriptor is closed either way, but an earlier error is kept over one from close.
    if (::close(fd) != 0 && written)
        written = os_error("close", errno);
    if (!written) {
        ::unlink(tmp.c_str());
        return std::move(written).context(context);
    }
    if (do_rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return os_error("rename " + tmp.string(), err).context(context);
    }
    // The target already holds the new bytes here, so an error from this step does not mean the
    // old content is still there.
    if (options.sync == Sync::FileAndFolder) {
        if (auto r = sync_folder(path.parent_path()); !r)
            return std::move(r).context(context);
    }
    return ok();
}

namespace testing {
void set_rename_for_testing(RenameFn fn) {
    rename_fn.store(fn);
}
}  // namespace testing

}  // namespace zephrin
