/*
 * Brings usage records from session files into the database, reading just the added part of a file
 * that has grown. Planning compares the file with its stored row and chooses to skip it, resume at
 * the saved offset or start over; it writes nothing to the database. The import then carries out
 * that plan in one transaction and stores the new offset with a sample of the bytes at the start
 * and just before the offset. The next planning uses those samples to tell an appended file from a
 * rewritten one. The plan owns the open descriptor, so the import reads the very file that was
 * examined.
 */
#include "agent/usage_history/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "agent/usage_history/usage_store.h"
#include "base/utf8.h"

namespace zephrin::agent::usage_history {

namespace {

// Reads errno, so it must be called before anything else, such as close(), can change it.
Error os_error() {
    return Error(std::strerror(errno));
}

// Whole nanoseconds since the epoch: 1 s and 500,000,000 ns give 1,500,000,000. The product is
// formed in 128 bits because a far-off date would overflow 64, and it is then clamped to the range
// the database column can hold.
int64_t modified_ns(const struct stat& st) {
    __int128 ns = static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    ns = std::clamp<__int128>(ns, std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(ns);
}

// The device number as a signed 32-bit value widened, as the store compares it.
int64_t device_of(const struct stat& st) {
    // A device number of 0x80000001 becomes -2147483647. Both the stored and the fresh value must
    // go through this cast, or the same file would seem to have moved.
    return static_cast<int64_t>(static_cast<int32_t>(st.st_dev));
}

// Exactly `size` bytes at `offset`; a file ending early is an error.
Result<std::string> read_at(int fd, int64_t offset, size_t size) {
    std::string out(size, '\0');
    size_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own position alone, so this and FileSource can share one
        // descriptor in any order. It may return fewer bytes than asked, hence the loop.
        ssize_t n = ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error();
        }
        // Zero bytes before the buffer is full means the file is shorter than expected. A request
        // for zero bytes does not get here and gives an empty string.
        if (n == 0)
            return Error("unexpected end of file");
        done += static_cast<size_t>(n);
    }
    return out;
}

// The file from the state's offset up to the size the import began with.
class FileSource final : public ByteSource {
public:
    // Borrows the descriptor and does not close it, so the plan that owns it must outlive the
    // reader.
    FileSource(int fd, uint64_t offset, uint64_t limit) : fd_(fd), offset_(offset), left_(limit) {}
    Result<size_t> read(char* into, size_t size) override {
        // The cap keeps out bytes appended after the plan was made; they belong to the next
        // import. Once nothing is left, the read returns zero, which marks the end.
        size = static_cast<size_t>(std::min<uint64_t>(size, left_));
        if (size == 0)
            return size_t{0};
        for (;;) {
            ssize_t n = ::pread(fd_, into, size, static_cast<off_t>(offset_));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return os_error();
            offset_ += static_cast<uint64_t>(n);
            left_ -= static_cast<uint64_t>(n);
            return static_cast<size_t>(n);
        }
    }

private:
    int fd_;
    uint64_t offset_;
    uint64_t left_;
};

}  // namespace

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
ImportPlan::ImportPlan(ImportPlan&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      device(o.device),
      inode(o.inode),
      size(o.size),
      modified(o.modified),
      state(std::move(o.state)),
      from_start(o.from_start) {}

ImportPlan::~ImportPlan() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The text under which a file is stored in `sources`. Planning and import must both use it, or the
// import would not find the row that planning read. Invalid UTF-8 is decoded and encoded again to
// get valid text.
std::string path_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    if (utf8::is_valid(raw))
        return raw;
    std::string out;
    for (char32_t c : utf8::decode_all(raw))
        utf8::append(out, c);
    return out;
}

// Has three outcomes: a state means resume there, an empty optional means the file is not a
// continuation and must be read from the start, and an error means that could not be decided.
Result<std::optional<State>> check_resume(const SourceRow& row, int fd, int64_t device,
                                          int64_t inode, int64_t size) {
    State saved = ZTRY(read_state(row.state));
    // Only growth can be an append. A file of the same size gets here when something else about it
    // changed, so it counts as rewritten, as does one now shorter than the saved offset.
    if (row.device != device || row.inode != inode || size <= row.size ||
        saved.offset > static_cast<uint64_t>(size))
        return std::optional<State>();
    if (ZTRY(read_at(fd, 0, row.head.size())) != row.head)
        return std::optional<State>();
    const int64_t offset = static_cast<int64_t>(saved.offset);
    // The anchor is the stretch that ends at the offset: with offset 1000 and a 100-byte anchor,
    // bytes 900 to 999 are compared. A difference means the part already imported was changed.
    const int64_t from = std::max<int64_t>(offset - static_cast<int64_t>(row.anchor.size()), 0);
    if (ZTRY(read_at(fd, from, static_cast<size_t>(offset - from))) != row.anchor)
        return std::optional<State>();
    return std::optional<State>(std::move(saved));
}

Result<Plan> plan_session_file(sqlite::Database& db, const std::filesystem::path& path) {
    // Wrapped in a lambda so that each early error return gets the path added in one place below.
    auto planned = [&]() -> Result<Plan> {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            // A file that has vanished since it was listed is nothing to import, not an error.
            if (errno == ENOENT)
                return Plan(Skip{});
            return os_error();
        }
        if (!S_ISREG(st.st_mode))
            return Plan(Skip{});
        const int64_t modified = modified_ns(st);
        std::optional<SourceRow> row;
        int64_t row_modified = 0;
        {
            auto q = ZTRY(db.prepare(
                "SELECT device,inode,size,modified,state,head,anchor FROM sources WHERE path=?1"));
            q.bind(1, path_text(path));
            if (ZTRY(q.step())) {
                row = SourceRow{q.column_optional_text(4).value_or(""),
                                q.column_blob(5),
                                q.column_blob(6),
                                q.column_int64(0),
                                q.column_int64(1),
                                q.column_int64(2)};
                row_modified = q.column_int64(3);
                // All four values unchanged means there is nothing new, and the file is not even
                // opened.
                if (row->device == device_of(st) && row->inode == static_cast<int64_t>(st.st_ino) &&
                    row->size == static_cast<int64_t>(st.st_size) && row_modified == modified)
                    return Plan(Skip{});
            }
        }
        // O_NOFOLLOW makes the open fail if a symbolic link has taken the file's place since the
        // lstat.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return os_error();
        struct stat open_st;
        if (::fstat(fd, &open_st) != 0) {
            Error e = os_error();
            ::close(fd);
            return e;
        }
        // The path may have been replaced between lstat and open. Such a file is skipped this
        // time, and its new identity is seen by the next plan.
        if (!S_ISREG(open_st.st_mode) || open_st.st_ino != st.st_ino ||
            open_st.st_dev != st.st_dev) {
            ::close(fd);
            return Plan(Skip{});
        }
        const int64_t device = device_of(open_st);
        const auto inode = static_cast<int64_t>(open_st.st_ino);
        const auto size = static_cast<int64_t>(open_st.st_size);
        // A file without a row starts from an empty state but is not marked `from_start`, as there
        // are no earlier contributions to remove. The time is the one from lstat: if the file is
        // written to before the open, the older time is stored and the next plan looks again.
        if (!row)
            return Plan(ImportPlan(fd, device, inode, size, modified, State{}, false));
        auto resume = check_resume(*row, fd, device, inode, size);
        // No plan owns the descriptor yet, so it has to be closed by hand here.
        if (!resume) {
            ::close(fd);
            return resume.error();
        }
        if (*resume)
            return Plan(ImportPlan(fd, device, inode, size, modified, std::move(**resume), false));
        return Plan(ImportPlan(fd, device, inode, size, modified, State{}, true));
    }();
    if (!planned)
        return planned.error().context("Reading usage from " + path.string());
    return planned;
}

// Takes the plan by value, so the descriptor is closed when the call ends, whether it succeeds or
// not.
Result<void> import_session_file(sqlite::Database& db, const std::filesystem::path& path,
                                 UsageHarness harness, ImportPlan plan, std::string_view cutoff,
                                 const std::atomic<bool>& cancelled) {
    const std::string name(harness_name(harness));
    const std::string text = path_text(path);
    // Contributions and the saved offset change in the same transaction. If they were stored
    // apart, an interruption could make the next import count records twice or miss them.
    auto imported = sqlite::in_transaction(db, sqlite::Begin::Deferred, [&]() -> Result<void> {
        ZTRY(db.exec("DELETE FROM affected"));
        {
            // For a known path the insert is ignored and the row keeps its id, to which the
            // contributions refer. That is why the id is looked up by path afterwards and not
            // taken from the insert.
            auto add =
                ZTRY(db.prepare("INSERT OR IGNORE INTO sources(path,harness) VALUES(?1,?2)"));
            add.bind(1, text).bind(2, name);
            ZTRY(add.run());
        }
        int64_t source = 0;
        {
            auto id = ZTRY(db.prepare("SELECT id FROM sources WHERE path=?1"));
            id.bind(1, text);
            if (!ZTRY(id.step()))
                return Error("The usage source row is missing");
            source = id.column_int64(0);
        }
        if (plan.from_start) {
            // The order matters: the keys are noted before the rows that hold them are deleted, or
            // the select would find none and events built from the old contributions would not be
            // known as affected.
            for (const char* sql : {"INSERT OR IGNORE INTO affected SELECT key FROM contributions "
                                    "WHERE source=?1",
                                    "DELETE FROM contributions WHERE source=?1"}) {
                auto st = ZTRY(db.prepare(sql));
                st.bind(1, source);
                ZTRY(st.run());
            }
        }
        auto writer = ZTRY(ContributionWriter::prepare(db, source));
        const uint64_t offset = plan.state.offset;
        const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(plan.size, 0));
        // The offset is compared first because the subtraction is unsigned and would wrap. With
        // size 1200 and offset 1000, 200 bytes are read.
        FileSource reader(plan.fd(), offset, size > offset ? size - offset : 0);
        ZTRY(read_records(reader, harness, plan.state, cutoff, cancelled,
                          [&](const Contribution& c) { return writer.write(c); }));
        ZTRY(rebuild_events(db, name));
        // Reading has moved the state's offset forward, so this is the new end and not the
        // `offset` taken above.
        const auto end = static_cast<int64_t>(plan.state.offset);
        // A file read up to byte 40, if that is less than kMarkBytes, gets head and anchor of 40
        // bytes each, covering the same bytes. The minimum also keeps `end - mark` from going
        // below zero.
        const auto mark = static_cast<int64_t>(std::min<uint64_t>(plan.state.offset, kMarkBytes));
        std::string head = ZTRY(read_at(plan.fd(), 0, static_cast<size_t>(mark)));
        std::string anchor = ZTRY(read_at(plan.fd(), end - mark, static_cast<size_t>(mark)));
        auto update = ZTRY(db.prepare(
            "UPDATE sources SET device=?2,inode=?3,size=?4,modified=?5,state=?6,head=?7,anchor=?8 "
            "WHERE id=?1"));
        // The size stored is the planned one, not the present one. If the file grew during the
        // import, the row no longer matches it and the next plan picks up the rest.
        update.bind(1, source)
            .bind(2, plan.device)
            .bind(3, plan.inode)
            .bind(4, plan.size)
            .bind(5, plan.modified)
            .bind(6, write_state(plan.state))
            .bind_blob(7, head)
            .bind_blob(8, anchor);
        return update.run();
    });
    if (!imported)
        return imported.error().context("Reading usage from " + path.string());
    return {};
}

}  // namespace zephrin::agent::usage_history
