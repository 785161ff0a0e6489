#pragma once

// The floor of every "open a file" figure: the file read into memory by one read() of its whole
// size into a buffer that is not cleared first, as the plainest reader does. Streams, per-byte
// iterators and zero-filled strings each cost more than that and would flatter what they are set
// beside.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace zephrin::bench {

struct ReadBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

// The whole file, or no data when it cannot be read. A read that returns less (a file grown or cut
// meanwhile, a signal) is continued: the figure is one read() for a file that holds still.
inline ReadBytes read_into_memory(const std::filesystem::path& path) {
    ReadBytes bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return bytes;
    }
    const size_t want = static_cast<size_t>(st.st_size);
    std::unique_ptr<char[]> data(new char[std::max<size_t>(want, 1)]);
    size_t have = 0;
    while (have < want) {
        const ssize_t n = ::read(fd, data.get() + have, want - have);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    if (have != want)
        return bytes;
    bytes.data = std::move(data);
    bytes.size = have;
    return bytes;
}

// The middle value (the upper of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace zephrin::bench
