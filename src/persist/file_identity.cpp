/*
 * Copies the compared fields from a stat result, whether the caller already has one or only an
 * open descriptor.
 */
#include "persist/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "persist/regular_file.h"

namespace zephrin::persist {

FileIdentity identity_of(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    id.modified_seconds = st.st_mtim.tv_sec;
    id.modified_nanoseconds = st.st_mtim.tv_nsec;
    id.changed_seconds = st.st_ctim.tv_sec;
    id.changed_nanoseconds = st.st_ctim.tv_nsec;
    return id;
}

Result<FileIdentity> identity_of_descriptor(int fd) {
    struct stat st {};
    // errno is read straight after the failed call, before anything else can overwrite it.
    if (::fstat(fd, &st) != 0)
        return system_error(errno);
    return identity_of(st);
}

}  // namespace zephrin::persist
