/*
 * Finds an installed ORVIK release or downloads one into the state folder. `install_orvik_harness`
 * uses the newest version already there, and otherwise takes the install lock and downloads. A
 * download is checked against its published checksum, unpacked into a staging folder, run once to
 * confirm its version and only then renamed to its version folder. Later lookups rely on that
 * order: a version folder with an executable `orvik` counts as installed. The release host and the
 * install lock live in `AgentStores`, shared by callers that pass the same stores.
 */
#include "agent/orvik_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/records/chat_state.h"
#include "agent/records/image_attachment.h"
#include "agent/release_fetch.h"
#include "agent/search_path.h"
#include "agent/state_dir.h"
#include "base/lowercase.h"

namespace zephrin::agent {
namespace {

constexpr size_t kChecksumLimit = 1024;
// 64 MiB, or 67108864 bytes, of compressed archive; the download is held in memory as a whole.
constexpr size_t kArchiveLimit = 64ull << 20;
// Compared with the size an entry declares in its header, before anything is written.
// `kUnpackedLimit` instead counts the decompressed bytes read so far, including those of skipped
// entries.
constexpr int64_t kEntryLimit = 128ll << 20;
constexpr int64_t kUnpackedLimit = 128ll << 20;
// Serves both as the filter while unpacking and as the list of files that must be there
// afterwards, so adding a name makes it mandatory in each release.
constexpr const char* kReleaseFiles[] = {"orvik", "LICENSE", "THIRD_PARTY_NOTICES.md"};

// The release host; tests point it at a loopback server.
struct ReleaseHost {
    std::mutex mutex;
    std::string url = "https://releases.orvik.dev";
};

// Only "arm64" is renamed, to match the release file names; other machine names, such as "x86_64",
// pass through as the kernel gives them.
std::string architecture_word() {
    struct utsname u {};
    ::uname(&u);
    std::string machine = u.machine;
    if (machine == "arm64")
        return "aarch64";
    return machine;
}

// The dereference needs `kOrvikFirstVersion` to be a valid version.
bool is_stable_supported(const SemVer& v) {
    return v.is_stable() && v >= *SemVer::parse(kOrvikFirstVersion);
}

// Copies just the entries whose path equals a name in `kReleaseFiles` into `staging`, which must
// exist. "./orvik" or "bin/orvik" does not match and is skipped without an error, so the caller
// has to check that nothing is missing.
Result<void> unpack_release(const std::string& archive_bytes,
                            const std::filesystem::path& staging) {
    struct archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    auto close = [&] { archive_read_free(a); };
    if (archive_read_open_memory(a, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
        // The message belongs to the archive handle, so the error is built before `close` frees
        // it.
        Error e(archive_error_string(a) ? archive_error_string(a)
                                        : "Cannot read the ORVIK release");
        close();
        return e;
    }
    struct archive_entry* entry = nullptr;
    while (true) {
        // Going past the limit ends the loop like the end of the archive does; files not reached
        // by then show up as missing in the caller's check.
        if (archive_filter_bytes(a, 0) > kUnpackedLimit)
            break;
        int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // Codes from `ARCHIVE_WARN` upwards still deliver a usable entry, so warnings are passed
        // over.
        if (rc < ARCHIVE_WARN) {
            Error e(archive_error_string(a) ? archive_error_string(a)
                                            : "Cannot read the ORVIK release");
            close();
            return e;
        }
        const char* name = archive_entry_pathname(entry);
        bool wanted = false;
        for (const char* f : kReleaseFiles)
            wanted = wanted || (name && std::string_view(name) == f);
        if (!wanted)
            continue;
        int64_t size = archive_entry_size(entry);
        // A hard link can carry the file type of a regular file, so it is asked for separately.
        // Links and folders under a wanted name fail the whole release.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
            size > kEntryLimit) {
            close();
            return Error("Invalid file in ORVIK release");
        }
        auto path = staging / name;
        // `O_EXCL` makes a second entry of the same name fail instead of overwriting the first.
        // The mode has no execute bit; `download_orvik_release` adds it later.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Saved first, because freeing the archive may change errno.
            int code = errno;
            close();
            return os_error("Cannot create " + path.string(), code);
        }
        int64_t copied = 0;
        char buffer[65536];
        Result<void> status;
        while (status.ok()) {
            la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                status = Error(archive_error_string(a) ? archive_error_string(a)
                                                       : "Cannot read the ORVIK release");
                break;
            }
            // `write` may take only part of the buffer, so it repeats from `done`. An error leaves
            // this inner loop, and the failed status then ends the outer one.
            for (la_ssize_t done = 0; done < n;) {
                ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0) {
                    status = os_error("Cannot write " + path.string(), errno);
                    break;
                }
                done += w;
            }
            copied += n;
        }
        // The header's size is a promise: an entry that declares 100 bytes and yields 60 is
        // refused.
        if (status.ok() && copied != size)
            status = Error("Truncated ORVIK release");
        // Synced before the staging folder is renamed, so the version folder does not appear ahead
        // of its files' contents.
        if (status.ok() && ::fsync(fd) != 0)
            status = os_error("Cannot sync " + path.string(), errno);
        ::close(fd);
        if (!status.ok()) {
            close();
            return status;
        }
    }
    close();
    return {};
}

bool is_plain_regular(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the program with `--version` and expects its whole trimmed output to be the version, with
// one leading "v" allowed: "v1.2.3\n" is read as 1.2.3. A non-zero exit counts as the wrong
// version whatever was printed.
Result<void> check_version(const std::filesystem::path& program, const SemVer& expected,
                           const ChildCancel& cancel) {
    ChildCommand command;
    command.program = program;
    command.args = {"--version"};
    auto ran = run_to_completion(command, cancel);
    if (!ran.ok())
        return ran.error().context("Couldn’t run the downloaded ORVIK executable");
    if (!is_valid_utf8(ran->out))
        return Error("stream did not contain valid UTF-8");
    std::string_view text = trim_whitespace(ran->out);
    if (!ran->success())
        return Error("Downloaded ORVIK executable has the wrong version");
    if (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    auto version = SemVer::parse(text);
    if (!version)
        return Error("unexpected character in version: " + std::string(text));
    if (version->to_string() != expected.to_string())
        return Error("Downloaded ORVIK executable has the wrong version");
    return {};
}

// Creates the staging folder inside the install folder, which must exist, so the final rename
// stays within one folder. `mkdir` both tests and claims a name in one step: a taken name leads to
// another try, and other errors end the search.
Result<std::filesystem::path> make_staging(const std::filesystem::path& install_folder) {
    for (int attempt = 0; attempt < 65536; ++attempt) {
        auto staging = install_folder / (".partial-" + random_suffix());
        if (::mkdir(staging.c_str(), 0777) == 0)
            return staging;
        if (errno != EEXIST)
            return os_error("Cannot create " + staging.string(), errno);
    }
    return Error("too many temporary files exist");
}

}  // namespace

std::string orvik_release_host(AgentStores& stores) {
    auto& host = stores.get<ReleaseHost>();
    std::lock_guard lock(host.mutex);
    return host.url;
}

void set_orvik_release_host(AgentStores& stores, std::string url) {
    // `fetch_orvik_release_file` adds its own slash, so "host//" is stored as "host".
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    auto& host = stores.get<ReleaseHost>();
    std::lock_guard lock(host.mutex);
    host.url = std::move(url);
}

// For 1.2.3 on x86_64 this gives "v1.2.3/orvik-linux-x86_64.tar.gz"; the checksum sits beside it
// under the same name plus ".sha256".
std::string orvik_archive_path(const SemVer& version) {
    return "v" + version.to_string() + "/orvik-linux-" + architecture_word() + ".tar.gz";
}

namespace {
// A type of its own, because `AgentStores` is asked for its contents by type.
struct OrvikInstallMutex : CancellableMutex {};
}  // namespace

// The returned lock has to be kept until the install is over, as `install_orvik_harness` does.
Result<CancellableMutex::Lock> lock_orvik_installs(AgentStores& stores, const ChildCancel& cancel) {
    return stores.get<OrvikInstallMutex>().lock(cancel);
}

Result<std::filesystem::path> orvik_install_folder() {
    return ZTRY(agent_state_dir()) / "harnesses" / "orvik";
}

// Returns nothing when the folder is missing or cannot be opened, which callers treat as not
// installed. Links, names that are not versions, and unsupported versions are passed over.
std::optional<SemVer> newest_orvik_version(const std::filesystem::path& install_folder) {
    std::optional<SemVer> best;
    std::error_code ec;
    std::filesystem::directory_iterator it(install_folder, ec);
    if (ec)
        return std::nullopt;
    for (const auto& entry : it) {
        std::error_code e;
        if (entry.is_symlink(e) || !entry.is_directory(e))
            continue;
        const std::string name = entry.path().filename().native();
        if (!is_valid_utf8(name))
            continue;
        auto version = SemVer::parse(name);
        if (!version || !is_stable_supported(*version))
            continue;
        // A version folder without a runnable program does not count, so a later download can
        // replace it.
        if (!is_executable_file(entry.path() / "orvik"))
            continue;
        // Compared as versions, not text, so 0.10.0 beats 0.9.0.
        if (!best || *version > *best)
            best = version;
    }
    return best;
}

Result<std::string> parse_orvik_checksum(std::string_view body) {
    if (!is_valid_utf8(body))
        return Error("stream did not contain valid UTF-8");
    std::string_view rest = trim_whitespace(body);
    // Checksum files often hold the digest, spaces and a file name; only the first word is kept.
    // With no space at all, `find_first_of` returns npos and the whole text is taken.
    std::string_view token = rest.substr(0, rest.find_first_of(" \t\r\n\f\v"));
    if (token.empty())
        return Error("ORVIK release checksum is missing");
    // `download_orvik_release` reads 64 characters of this token without checking its length, so
    // it depends on this test.
    if (!is_image_name(token))
        return Error("ORVIK release checksum is invalid");
    return std::string(token);
}

Result<SemVer> parse_orvik_latest(std::string_view body) {
    if (!is_valid_utf8(body))
        return Error("stream did not contain valid UTF-8");
    std::string_view text = trim_whitespace(body);
    if (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    auto published = SemVer::parse(text);
    if (!published)
        return Error("unexpected character in version: " + std::string(text));
    // The opposite of `is_stable_supported`: a pre-release or a version older than the first
    // supported one is refused.
    if (!published->is_stable() || *published < *SemVer::parse(kOrvikFirstVersion))
        return Error("ORVIK did not publish a supported stable release");
    return *published;
}

Result<std::string> fetch_orvik_release_file(AgentStores& stores, const std::string& path,
                                             size_t max_bytes) {
    return http_get_limited(orvik_release_host(stores) + "/" + path, max_bytes);
}

Result<std::filesystem::path> download_orvik_release(AgentStores& stores,
                                                     const std::filesystem::path& install_folder,
                                                     const SemVer& version,
                                                     const ChildCancel& cancel) {
    auto version_folder = install_folder / version.to_string();
    auto program = version_folder / "orvik";
    // Makes a repeated call cheap: an installer that waited for the lock while another finished
    // returns here without touching the network.
    if (is_executable_file(program))
        return program;

    std::string archive_path = orvik_archive_path(version);
    // Fetched and parsed before the archive, so a missing or malformed checksum fails before the
    // large download.
    auto checksum_body =
        ZTRY(fetch_orvik_release_file(stores, archive_path + ".sha256", kChecksumLimit));
    const std::string token = ZTRY(parse_orvik_checksum(checksum_body));

    auto archive = ZTRY(fetch_orvik_release_file(stores, archive_path, kArchiveLimit));
    std::string digest = content_name(archive);
    for (size_t i = 0; i < 64; ++i) {
        // Only the published token is lowered, so a checksum printed in capitals still matches.
        // Nothing is unpacked or run until all 64 characters agree.
        if (ascii_lower(token[i]) != digest[i])
            return Error("ORVIK download failed checksum verification");
    }

    std::error_code ec;
    std::filesystem::create_directories(install_folder, ec);
    if (ec)
        return Error("Cannot create " + install_folder.string() + ": " + ec.message());
    auto staging = ZTRY(make_staging(install_folder));
    // The lambda turns each early return, including those inside `ZTRY`, into one result, so the
    // staging folder is cleaned up in a single place below.
    auto result = [&]() -> Result<std::filesystem::path> {
        ZTRY(unpack_release(archive, staging));
        for (const char* name : kReleaseFiles) {
            if (!is_plain_regular(staging / name))
                return Error(std::string("ORVIK release is missing ") + name);
        }
        // Must come before the version check, since the file was unpacked without execute
        // permission.
        if (::chmod((staging / "orvik").c_str(), 0755) != 0)
            return os_error("Cannot make orvik executable", errno);
        ZTRY(check_version(staging / "orvik", version, cancel));
        std::error_code e;
        // `symlink_status` looks at the name itself, so a dangling link is found too. Whatever is
        // there has no runnable program, or the function would have returned early; it has to go
        // because a folder cannot be renamed onto one that is not empty.
        if (std::filesystem::exists(std::filesystem::symlink_status(version_folder, e))) {
            std::filesystem::remove_all(version_folder, e);
            if (e)
                return Error("Cannot replace " + version_folder.string() + ": " + e.message());
        }
        // The last step that can fail: until it succeeds, the version folder does not exist and
        // `program` names nothing.
        if (::rename(staging.c_str(), version_folder.c_str()) != 0)
            return os_error("Cannot move the ORVIK release into place", errno);
        return program;
    }();
    // An error while cleaning up lands in `ec` and is dropped, so the caller sees why the install
    // failed.
    if (!result.ok())
        std::filesystem::remove_all(staging, ec);
    return result;
}

Result<std::filesystem::path> install_orvik_harness(AgentStores& stores,
                                                    const ChildCancel& cancel) {
    auto result = [&]() -> Result<std::filesystem::path> {
        auto folder = ZTRY(orvik_install_folder());
        // Looked up without the lock, so an installed harness is returned even while another
        // install is running.
        if (auto v = newest_orvik_version(folder))
            return folder / v->to_string() / "orvik";
        auto lock = ZTRY(lock_orvik_installs(stores, cancel));
        // Looked up again under the lock, because another caller may have finished installing
        // during the wait. If there is still none, the first supported version is downloaded, not
        // the latest published one.
        auto version = newest_orvik_version(folder).value_or(*SemVer::parse(kOrvikFirstVersion));
        return download_orvik_release(stores, folder, version, cancel);
    }();
    if (!result.ok())
        return result.error().context("Couldn’t install Zephrin’s ORVIK harness");
    return result;
}

}  // namespace zephrin::agent
