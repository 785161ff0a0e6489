/*
 * Replaces the installed executable with a newer release and prepares its restart. install_release
 * works in a temporary folder beside the executable: it downloads the archive, checks it while it
 * arrives, verifies its signature, and only then unpacks it and looks at the version and the new
 * executable. The exchange of the two files is the last step, so a failure before it leaves the
 * installed build as it was. start_relaunch_waiter is a separate step that starts a shell which
 * waits for this process to end and then runs the executable.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "agent/release_fetch.h"
#include "updater/texts.h"

extern char** environ;

namespace zephrin::updater {
namespace {

namespace fs = std::filesystem;

// Takes the error number as an argument because posix_spawn returns its error instead of setting
// errno.
Error system_error(std::string_view what, int err) {
    return Error(std::string(what) + ": " + std::strerror(err));
}

// Removes the temporary folder and everything in it when the install ends, however it ends.
struct TempFolder {
    fs::path path;
    ~TempFolder() {
        // Empty until mkdtemp has succeeded, so a failed start removes nothing.
        if (path.empty())
            return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string trimmed(std::string s) {
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!s.empty() && space(s.back()))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && space(s[i]))
        ++i;
    return s.substr(i);
}

Result<std::string> read_small_file(const fs::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error(std::string(texts::kVersionMismatch));
    // One byte more than allowed is requested, so a file over the limit shows itself without being
    // read whole: with a limit of 256, a count of 257 means too long.
    std::string out(limit + 1, '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<size_t>(in.gcount()));
    if (out.size() > limit)
        return Error(std::string(texts::kVersionMismatch));
    return out;
}

}  // namespace

Result<void> http_download(const std::string& url, const ChunkSink& sink,
                           const std::string& ca_file) {
    // A large build may take its time; only a stalled download ends.
    return agent::http_get_streaming(url, sink, std::nullopt, ca_file);
}

Result<fs::path> current_executable() {
    std::error_code ec;
    // To be read before an install: the link follows the running file, which the exchange moves
    // into the temporary folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Error(ec.message());
    return exe;
}

bool install_folder_writable(const fs::path& executable) {
    fs::path folder = executable.parent_path();
    // Replacing a file by rename needs write permission on its folder, not on the file, which just
    // has to exist. A bare file name has no parent path and counts as not writable.
    return !folder.empty() && ::access(folder.c_str(), W_OK) == 0 &&
           ::access(executable.c_str(), F_OK) == 0;
}

Result<void> install_release(const InstallRequest& request) {
    const Release& release = request.release;
    if (!is_newer(release.version))
        return Error(std::string(texts::kNotNewer));
    const fs::path& exe = request.executable;
    fs::path folder = exe.parent_path();
    if (folder.empty() || exe.filename().empty())
        return Error(std::string(texts::kNoInstallFolder));
    if (!install_folder_writable(exe))
        return Error(std::string(texts::kInstallReadOnly));

    TempFolder temp;
    // Created inside the install folder so that both files are on one filesystem, which the rename
    // at the end requires. mkdtemp writes the final name into the string.
    std::string pattern = (folder / ".zephrin-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return system_error("Cannot create the update folder", errno);
    temp.path = pattern;

    // The archive, checked as it arrives.
    fs::path archive = temp.path / "Zephrin.tar";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        if (!out)
            return system_error("Cannot write the update", errno);
        DownloadCheck check(release);
        float sent = 0;
        ZTRY(request.download(release.url, [&](std::string_view chunk) -> Result<void> {
            // Checked before it is written, so a refused chunk ends the download without reaching
            // the disk.
            ZTRY(check.add(chunk));
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (!out)
                return Error("Cannot write the update");
            float now = release.size ? static_cast<float>(static_cast<double>(check.total()) /
                                                          static_cast<double>(release.size))
                                     : 1.0f;
            // Reports in steps of at least half a percent: a 200 MB archive gives a call about
            // every 1 MB. The last step can be smaller and go unreported, so a caller must not
            // wait for 1.0.
            if (now >= sent + 0.005f && request.progress) {
                sent = now;
                request.progress(now);
            }
            return ok();
        }));
        // Closing flushes the buffer, so a full disk may show up only here; hence the second look
        // at the stream.
        out.close();
        if (!out)
            return Error("Cannot write the update");
        ZTRY(check.finish());
    }

    // The detached signature over the archive's bytes.
    std::string signature;
    ZTRY(request.download(release.url + ".sig", [&](std::string_view chunk) -> Result<void> {
        // Tested before appending, so an overlong answer ends the download and the string never
        // grows past 64 bytes.
        if (signature.size() + chunk.size() > 64)
            return Error(std::string(texts::kSignatureInvalid));
        signature.append(chunk);
        return ok();
    }));
    {
        std::ifstream in(archive, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // Comes before unpacking, so no content of the archive is extracted until the signature
        // has been accepted.
        ZTRY(verify_signature(bytes.str(), signature, request.public_key));
    }

    fs::path staged = temp.path / "staged";
    std::error_code ec;
    fs::create_directory(staged, ec);
    if (ec)
        return Error(ec.message());
    ZTRY(unpack_update(archive, staged));

    // The build names its version beside the executable; it must be the announced one.
    std::string version = trimmed(ZTRY(read_small_file(staged / "version", 256)));
    if (version != release.version)
        return Error(std::string(texts::kVersionMismatch));
    fs::path incoming = staged / exe.filename();
    struct stat st {};
    // lstat does not follow links, so a symbolic link under the executable's name is refused;
    // chmod below would follow it.
    if (::lstat(incoming.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error(std::string(texts::kNoExecutable));
    if (::chmod(incoming.c_str(), 0755) != 0)
        return system_error("Cannot prepare the update", errno);

    // One atomic exchange: the new build at the running one's path, the old one in the
    // temporary folder, which goes with it.
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, exe.c_str(), RENAME_EXCHANGE) != 0)
        return system_error("Cannot swap in the update", errno);
    return ok();
}

Result<int> start_relaunch_waiter(const fs::path& executable) {
    int fds[2];
    // Close-on-exec keeps the write end out of the waiter, which would otherwise hold its own pipe
    // open and never see it end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return system_error("Cannot start the relaunch", errno);
    // The replacement is asked for from 4 upwards, so it cannot land on 3 again.
    if (fds[0] == 3) {
        // A dup onto itself would keep the close-on-exec mark.
        int moved = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 4);
        ::close(fds[0]);
        if (moved < 0) {
            ::close(fds[1]);
            return system_error("Cannot start the relaunch", errno);
        }
        fds[0] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The waiter reads the pipe on descriptor 3; the end of this process ends the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 3);
    // Added after the dup2, since the actions run in order: had the pipe's read end been
    // descriptor 0, opening this first would have replaced it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own detaches the waiter from this process's terminal and process group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The executable reaches the script as a positional parameter, never inside its text.
    std::string program = executable.string();
    const char* argv[] = {"/bin/sh", "-c", "cat <&3 >/dev/null; exec 3<&-; exec \"$0\"",
                          program.c_str(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return system_error("Cannot start the relaunch", rc);
    }
    // The caller must keep this write end open until it exits. Closing it earlier ends the
    // waiter's cat and starts the new program while this one is still running.
    return fds[1];
}

}  // namespace zephrin::updater
