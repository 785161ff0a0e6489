// The matcher against git itself: a fixture tree full of ignore-file corner cases, every path in
// it checked by the matcher and compared with the answers `git check-ignore --no-index -v -n`
// gave for the same tree (committed as fixtures/check-ignore.txt). Where git is installed the
// test also asks it again, so the committed answers cannot drift from what git says.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "ignore_rules/scope.h"

namespace zephrin::ignore_rules {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

// The environment has to name the source root in ZEPHRIN_SOURCE_DIR, so the fixtures are found
// whatever the working directory is.
fs::path fixture_dir() {
    return fs::path(std::getenv("ZEPHRIN_SOURCE_DIR")) / "src" / "ignore_rules" / "fixtures";
}

// \xHH, \r and \s; any other backslash stands for itself.
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char e = s[i + 1];
            // Both digits must be there: for \x09 at position i they are at i + 2 and i + 3. They
            // must be hexadecimal, since std::stoi throws when it finds no number.
            if (e == 'x' && i + 3 < s.size()) {
                out.push_back(
                    static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
                // Three here and one from the loop step over the four characters of the escape.
                i += 3;
                continue;
            }
            if (e == 'r' || e == 's') {
                out.push_back(e == 'r' ? '\r' : ' ');
                ++i;
                continue;
            }
        }
        // A backslash that starts no escape is copied alone and the next character is read in the
        // following round, so a pattern such as \# reaches the ignore file unchanged.
        out.push_back(s[i]);
    }
    return out;
}

// Lays the fixture out under `root`, the global excludes under `xdg`/git/ignore.
void build_fixture(const fs::path& root, const fs::path& xdg) {
    std::istringstream lines(read_file(fixture_dir() / "tree.txt"));
    std::string line;
    // Set while the lines being read belong to a file; its text gathers in `content` until the
    // next section begins.
    std::optional<fs::path> file;
    std::string content;
    bool in_tree = false;
    // Writes the gathered file, if there is one, and clears both variables so that the next
    // section starts empty.
    const auto flush = [&] {
        if (file)
            write_file(*file, content);
        file.reset();
        content.clear();
    };
    bool started = false;
    while (std::getline(lines, line)) {
        // Lines with # are notes at the top of the fixture alone. After the first other line they
        // are content, since an ignore file may have such lines itself.
        if (!started && line.starts_with("#"))
            continue;
        started = true;
        // The raw line is tested, before unescaping, so content that begins with @ can be written
        // as \x40.
        if (line.starts_with("@")) {
            flush();
            in_tree = line == "@tree";
            if (line.starts_with("@file "))
                file = root / unescape(line.substr(6));
            else if (line == "@global")
                file = xdg / "git" / "ignore";
            continue;
        }
        if (file) {
            // Blank lines are kept, and each line ends in a newline. A trailing \r in the fixture
            // gives a CRLF ending.
            content += unescape(line) + "\n";
        } else if (in_tree && !line.empty()) {
            const std::string entry = unescape(line);
            // "a -> b" makes a link a whose target is the text b, taken as it stands, so a
            // relative target counts from the link's own folder. The arrow is four characters
            // long.
            if (auto arrow = entry.find(" -> "); arrow != std::string::npos) {
                const fs::path link = root / entry.substr(0, arrow);
                fs::create_directories(link.parent_path());
                fs::create_directory_symlink(entry.substr(arrow + 4), link);
            } else if (entry.ends_with("/")) {
                fs::create_directories(root / entry);
            } else {
                write_file(root / entry, "x");
            }
        }
    }
    // The last section has no section line after it to write it out.
    flush();
}

struct Checked {
    std::string path;
    EntryKind kind;
};

// Every entry of the tree but ".git", relative, in byte order.
std::vector<Checked> all_paths(const fs::path& root) {
    std::vector<Checked> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        // Skips the repository folder at the root alone. Recursion has to be turned off before the
        // iterator advances, or it would step into the folder.
        if (rel == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        // lstat does not follow links, so a link to a folder is listed as a File, which is also
        // how git matches it. The iterator does not descend into such links by default.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        out.push_back({rel, S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::File});
    }
    // Directory iteration has no fixed order; sorting lets the whole answer be compared as one
    // string.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, as an empty string is found everywhere.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// One line per path as check-ignore -v -n prints it: "source:line:pattern<TAB>path", with
// "::" for a path no rule speaks of.
std::string answer_line(const std::string& source, const std::string& line,
                        const std::string& pattern, const std::string& path) {
    return source + ":" + line + ":" + pattern + "\t" + path + "\n";
}

// Asks the matcher about each path and writes its answers in git's form. The global file lies in a
// temporary folder that differs between runs, so its path becomes <global>; gits() does the same.
std::string ours(const fs::path& root, const std::vector<Checked>& paths, const fs::path& global) {
    std::string out;
    const auto scope = Scope::open(root);
    for (const Checked& c : paths) {
        const PathCheck check = check_path(scope, c.path, c.kind);
        if (check.match.rule == nullptr) {
            out += answer_line("", "", "", c.path);
            continue;
        }
        out +=
            answer_line(replace_all(check.match.file->source(), global.string(), "<global>"),
                        std::to_string(check.match.rule->line), check.match.rule->written, c.path);
    }
    return out;
}

// Makes the tree a repository and asks git about the same paths. No value comes back when git
// cannot be run, the repository cannot be made or the query fails. The paths go into the shell
// command in single quotes, so they must not contain one.
std::optional<std::string> gits(const fs::path& root, const std::vector<Checked>& paths,
                                const fs::path& global, const fs::path& scratch) {
    if (std::system("git --version >/dev/null 2>&1") != 0)
        return std::nullopt;
    const std::string quoted_root = "'" + root.string() + "'";
    if (std::system(("git -C " + quoted_root + " init -q").c_str()) != 0)
        return std::nullopt;
    std::string list;
    // With -z, paths end in a NUL byte, so odd names need no quoting. The one-character string is
    // needed because appending the literal "\0" would add nothing.
    for (const Checked& c : paths)
        list += c.path + std::string(1, '\0');
    // The list and the answers are written beside the tree, not in it, where they would become
    // entries themselves.
    write_file(scratch / "paths", list);
    const std::string command =
        "git -C " + quoted_root + " check-ignore --no-index -v -n -z --stdin < '" +
        (scratch / "paths").string() + "' > '" + (scratch / "answers").string() + "'";
    const int status = std::system(command.c_str());
    // Status 1 just means that no path is ignored, so failure starts above it.
    if (status == -1 || WEXITSTATUS(status) > 1)
        return std::nullopt;
    const std::string raw = read_file(scratch / "answers");
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t nul = raw.find('\0'); nul != std::string::npos; nul = raw.find('\0', start)) {
        fields.push_back(raw.substr(start, nul - start));
        start = nul + 1;
    }
    std::string out;
    // An answer is four fields: source, line, pattern and path. For a path without a rule the
    // first three are empty but still present, so the groups stay aligned.
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4)
        out += answer_line(replace_all(fields[i], global.string(), "<global>"), fields[i + 1],
                           fields[i + 2], fields[i + 3]);
    return out;
}

// Members are initialised in the order they are declared, so `dir` has to come first and `xdg`
// before the variables built from it. HOME, XDG_CONFIG_HOME and GIT_CONFIG_NOSYSTEM together keep
// the machine's own git settings and global excludes out of the answers.
struct GitCheckIgnore : ::testing::Test {
    TempDir dir{"ignore-fixture"};
    fs::path root = dir.path() / "tree";
    fs::path xdg = dir.path() / "xdg";
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv xdg_env{"XDG_CONFIG_HOME", xdg.string()};
    ScopedEnv no_system{"GIT_CONFIG_NOSYSTEM", "1"};
    fs::path global = xdg / "git" / "ignore";
};

// Each rule of the fixture's ignore files, and every source's precedence, as git decides it.
TEST_F(GitCheckIgnore, EveryPathOfTheFixtureGetsGitsAnswer) {
    build_fixture(root, xdg);
    const auto paths = all_paths(root);
    const std::string expected = read_file(fixture_dir() / "check-ignore.txt");
    EXPECT_EQ(ours(root, paths, global), expected);
}

TEST_F(GitCheckIgnore, TheCommittedAnswersAreStillGits) {
    build_fixture(root, xdg);
    const auto paths = all_paths(root);
    const auto answers = gits(root, paths, global, dir.path());
    if (!answers)
        GTEST_SKIP() << "git is not installed";
    const std::string expected = read_file(fixture_dir() / "check-ignore.txt");
    if (*answers != expected) {
        // The new answers go to the system's temporary folder under the committed file's name,
        // ready to be compared with it.
        const fs::path fresh = fs::temp_directory_path() / "check-ignore.txt";
        write_file(fresh, *answers);
        ADD_FAILURE() << "git answers differently now; its answers are in " << fresh;
    }
}

}  // namespace
}  // namespace zephrin::ignore_rules
