#pragma once

// What tells an unchanged file from a changed or replaced one without reading it: device, inode,
// size and the modification and status-change times, to the nanosecond. Equal in all seven
// fields means the same file as it was; a rename over it changes the inode, a write the size or
// the times. Documents compare it around their reads and saves, a browsed ZIP before it is read
// again, and a large draft stores it beside the digest of the file it names.

#include <sys/types.h>

#include <cstdint>

#include "base/result.h"

struct stat;

namespace zephrin::persist {

struct FileIdentity {
    uint64_t device{0};
    uint64_t inode{0};
    int64_t size{0};
    int64_t modified_seconds{0};
    int64_t modified_nanoseconds{0};
    int64_t changed_seconds{0};
    int64_t changed_nanoseconds{0};
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity_of(const struct stat& st);

// The identity of an open descriptor; the system's error when it cannot be asked.
Result<FileIdentity> identity_of_descriptor(int fd);

}  // namespace zephrin::persist
