/*
 * Finds the skill files a harness can use and turns "$name" mentions in text into links to them
 * and back. Discovery lists root folders from general to specific, scans each one, reads the front
 * matter of every candidate and stores it by name, so a later root replaces an earlier one.
 * Expansion runs discovery, locates the mentions and writes file links; collapsing undoes such
 * links from the text alone, without touching the disk. The name rule is shared by discovery,
 * mentions and links, so changing it affects all three.
 */
#include "agent/skills/skills.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "agent/harness_lookups.h"
#include "agent/skills/front_matter_module.h"
#include "base/log.h"
#include "base/module_loader.h"
#include "base/utf8.h"

namespace zephrin::agent {
namespace {

namespace fs = std::filesystem;

// Entries visited per root, folders and files together; discover_skills starts a new count for
// each root.
constexpr int kVisitBudget = 4096;
// The root itself has depth 0.
constexpr int kMaxDepth = 12;
constexpr int kMaxLevels = 64;
// In bytes.
constexpr std::uintmax_t kMaxSkillFile = 262'144;
// Deeper flow nesting than this in front matter is refused before the YAML reader sees it.
constexpr int kMaxYamlNesting = 64;

// Must keep out "$", whitespace and "]": mentions start after a "$" and end where the name run
// ends, and links need the name to stop at the bracket.
bool is_name_char(char32_t c) {
    if (c == '-' || c == '.' || c == ':' || c == '_')
        return true;
    // ASCII is settled here; only other characters need the Unicode tables.
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC))
        return true;
    // Numbers that are not alphabetic, such as a superscript two, count as well.
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Byte length of the longest run of name characters at the start of `text`.
std::size_t name_run(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        char32_t c = utf8::decode(text, next);
        if (c == 0xFFFD || !is_name_char(c))
            break;
        i = next;
    }
    return i;
}

struct Root {
    fs::path path;
    SkillRootMode mode;
};

struct Candidate {
    fs::path canonical;
    // The walked path below the root, for command names.
    fs::path relative;
};

// `visited` holds canonical paths, so a link back to a folder above ends there instead of looping.
struct ScanState {
    int budget = kVisitBudget;
    std::set<fs::path> visited;
};

std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home)
        return std::nullopt;
    return fs::path(home);
}

// Without a trailing separator, so that the parent is the folder above.
fs::path plain_folder(const fs::path& path) {
    // Turns "/home/a/" into "/home/a". With the trailing separator kept, parent_path would give
    // the same folder again and the comparison with the home folder would miss.
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// Climbs from `folder` to the repository root, then reverses, so the outermost level comes first.
// With .git in /w/repo, the folder /w/repo/src gives /w/repo and /w/repo/src. Without a repository
// the climb goes on to the file system root, the home folder or the level limit.
std::vector<fs::path> project_levels(const fs::path& folder) {
    std::vector<fs::path> levels;
    auto home = home_folder();
    std::optional<fs::path> plain_home = home ? std::optional(plain_folder(*home)) : std::nullopt;
    fs::path current = plain_folder(folder);
    while (true) {
        // The home folder is left out, as are the folders above it; skill_roots adds the home
        // roots itself.
        if (plain_home && current == *plain_home)
            break;
        std::error_code ec;
        // Existence is enough, since .git is a plain file in a linked worktree.
        bool repository = fs::exists(current / ".git", ec);
        levels.push_back(current);
        if (repository || levels.size() >= static_cast<std::size_t>(kMaxLevels))
            break;
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current)
            break;
        current = parent;
    }
    std::reverse(levels.begin(), levels.end());
    return levels;
}

// The order is the precedence: discover_skills lets later roots overwrite earlier ones, so the
// project beats the home folder and an inner level beats an outer one.
std::vector<Root> skill_roots(Harness harness, const fs::path& folder) {
    std::vector<Root> roots;
    auto home = home_folder();
    if (home) {
        roots.push_back({*home / ".agents/skills", SkillRootMode::Skill});
        if (harness == Harness::Pi)
            roots.push_back({*home / ".pi/skills", SkillRootMode::Skill});
    }
    if (auto harness_home = harness_home_dir(harness)) {
        // Commands go before skills, so a skill wins over a command of the same name at the same
        // place.
        if (harness == Harness::Claude)
            roots.push_back({*harness_home / "commands", SkillRootMode::Command});
        roots.push_back({*harness_home / "skills", SkillRootMode::Skill});
    }
    for (const auto& level : project_levels(folder)) {
        roots.push_back({level / ".agents/skills", SkillRootMode::Skill});
        if (harness == Harness::Pi)
            roots.push_back({level / ".pi/skills", SkillRootMode::Skill});
        if (harness == Harness::Orvik)
            roots.push_back({level / ".orvik/skills", SkillRootMode::Skill});
        if (harness == Harness::Claude) {
            roots.push_back({level / ".claude/commands", SkillRootMode::Command});
            roots.push_back({level / ".claude/skills", SkillRootMode::Skill});
        }
    }
    return roots;
}

// Walks depth first and collects candidates. `path` keeps the names as walked, links included,
// while `canonical` serves to detect repeats and to identify the file. A missing root simply
// yields nothing.
void scan(const fs::path& path, const fs::path& relative, SkillRootMode mode, ScanState& state,
          int depth, std::vector<Candidate>& found) {
    if (depth > kMaxDepth || state.budget <= 0)
        return;
    --state.budget;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return;
    // A file reachable by two ways is taken once, under the first path walked.
    if (!state.visited.insert(canonical).second)
        return;
    if (fs::is_directory(canonical, ec)) {
        std::vector<fs::path> names;
        fs::directory_iterator it(canonical, ec);
        if (ec)
            return;
        // Stops collecting names once there are more than the remaining budget could visit.
        for (; it != fs::directory_iterator() && static_cast<int>(names.size()) < state.budget;
             it.increment(ec)) {
            if (ec)
                break;
            names.push_back(it->path().filename());
        }
        // Directory order is unspecified; sorting makes it repeatable which of two equal names in
        // a root wins, namely the later one.
        std::sort(names.begin(), names.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (const auto& name : names)
            scan(path / name, relative / name, mode, state, depth + 1, found);
        return;
    }
    // Tests the walked name, not the link target, so a link called SKILL.md counts whatever its
    // target is called.
    std::string file_name = path.filename().string();
    bool candidate =
        file_name == "SKILL.md" || (mode == SkillRootMode::Command && path.extension() == ".md");
    if (candidate)
        found.push_back({canonical, relative});
}

// Used when the front matter gives no name. A SKILL.md takes the name of its folder; a command
// joins its path below the root with colons, so git/commit.md becomes git:commit. An empty result
// is dropped by the caller's name check.
std::string default_name(const Candidate& candidate, const fs::path& walked) {
    if (walked.filename() == "SKILL.md") {
        std::string folder = walked.parent_path().filename().string();
        return utf8::is_valid(folder) ? folder : std::string();
    }
    fs::path without = candidate.relative;
    without.replace_extension();
    std::string name;
    for (const auto& part : without) {
        if (!name.empty())
            name += ':';
        name += part.string();
    }
    return name;
}

// Removing "\r" lets files with CRLF line ends match the "---" markers.
std::string_view trim_end(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                             line.back() == '\f' || line.back() == '\v'))
        line.remove_suffix(1);
    return line;
}

bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    for (char c : text) {
        if (c == '[' || c == '{') {
            if (++depth > kMaxYamlNesting)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Closers at depth zero are ignored, so a leading "]]]" gives no extra room to the
            // openers after it.
            --depth;
        }
    }
    return true;
}

constexpr const char* kFrontMatterModule = "libzephrin_front_matter.so";

// The YAML reader, from its module on the first call (from any thread); none when the module
// cannot be loaded, which the log says once.
ZephrinReadFrontMatter front_matter_reader() {
    // The static is set once, under the language's thread-safe initialization. A failed load is
    // kept too, so it is not tried again while the process runs.
    static const ZephrinReadFrontMatter reader = [] {
#ifdef ZEPHRIN_FRONT_MATTER_MODULE
        constexpr std::string_view kBuildPath = ZEPHRIN_FRONT_MATTER_MODULE;
#else
        constexpr std::string_view kBuildPath;
#endif
        const OpenedModule module =
            open_shipped_module(kFrontMatterModule, kBuildPath, "zephrin_read_front_matter");
        if (!module.symbol)
            log::warn("zephrin::agent", "skill files cannot be read: {} is missing",
                      kFrontMatterModule);
        // The cast is unchecked: the exported function must keep exactly the signature of this
        // type.
        return reinterpret_cast<ZephrinReadFrontMatter>(module.symbol);
    }();
    return reader;
}

std::optional<SkillFrontMatter> parse_front_matter(const std::string& yaml) {
    if (!nesting_within_limit(yaml))
        return std::nullopt;
    const ZephrinReadFrontMatter read = front_matter_reader();
    SkillFrontMatter matter;
    // The module can fill in the name and then fail on a later key, so on failure the half-filled
    // matter is discarded.
    if (!read || !read(yaml, matter))
        return std::nullopt;
    return matter;
}

}  // namespace

bool is_valid_skill_name(std::string_view name) {
    return !name.empty() && name_run(name) == name.size();
}

// None means the file is unusable as a skill. An empty matter means it is usable but declares
// nothing, and the caller then falls back to the default name.
std::optional<SkillFrontMatter> read_skill_front_matter(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    auto size = fs::file_size(path, ec);
    if (ec || size > kMaxSkillFile || size == 0)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // The size is checked again on what was read, since the file may have changed after file_size.
    if (text.empty() || text.size() > kMaxSkillFile || !utf8::is_valid(text))
        return std::nullopt;

    std::string_view rest(text);
    // Cuts the next line off `rest`, without its newline. A last line with no newline empties
    // `rest`, which ends the loop below.
    auto next_line = [&rest]() {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return line;
    };
    if (trim_end(next_line()) != "---")
        return SkillFrontMatter{};
    std::string yaml;
    bool closed = false;
    while (!rest.empty()) {
        std::string_view line = next_line();
        auto trimmed = trim_end(line);
        if (trimmed == "---" || trimmed == "...") {
            closed = true;
            break;
        }
        yaml.append(line);
        yaml += '\n';
    }
    // An opening "---" without an end marker is refused, not read as plain text.
    if (!closed)
        return std::nullopt;
    // Blank front matter is answered here, without loading the YAML module.
    if (yaml.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        return SkillFrontMatter{};
    return parse_front_matter(yaml);
}

std::vector<Skill> discover_skills(Harness harness, const fs::path& folder,
                                   const std::vector<Skill>& advertised) {
    // A name mapped to none is hidden: taken, but not listed.
    std::map<std::string, std::optional<Skill>> table;
    for (const Root& root : skill_roots(harness, folder)) {
        ScanState state;
        std::vector<Candidate> found;
        scan(root.path, fs::path(), root.mode, state, 0, found);
        for (const auto& candidate : found) {
            auto matter = read_skill_front_matter(candidate.canonical);
            // An unreadable file claims no name, so a skill of that name from an earlier root
            // stays.
            if (!matter)
                continue;
            std::string name = matter->name
                                   ? *matter->name
                                   : default_name(candidate, root.path / candidate.relative);
            if (!is_valid_skill_name(name))
                continue;
            if (matter->user_invocable == false) {
                // Replaces a visible skill from an earlier root as well, so a project can hide one
                // from the home folder.
                table[name] = std::nullopt;
            } else {
                table[name] = Skill{name, matter->description.value_or(""), candidate.canonical};
            }
        }
    }
    std::vector<Skill> result;
    for (const auto& [name, skill] : table) {
        if (skill)
            result.push_back(*skill);
    }
    // Advertised skills only fill gaps. A name found on disk wins, even a hidden one, and so does
    // a file already listed under another name.
    for (const Skill& skill : advertised) {
        if (table.count(skill.name))
            continue;
        if (std::any_of(result.begin(), result.end(),
                        [&](const Skill& s) { return s.path == skill.path; }))
            continue;
        auto matter = read_skill_front_matter(skill.path);
        if (!matter || matter->user_invocable == false)
            continue;
        result.push_back(skill);
    }
    std::sort(result.begin(), result.end(), [](const Skill& a, const Skill& b) {
        if (a.name != b.name)
            return a.name < b.name;
        // Two advertised skills may share a name; the path then fixes their order, and with it
        // which one a mention finds first.
        return a.path.native() < b.path.native();
    });
    return result;
}

// Gives byte ranges in text order that never overlap: a "$" opens a mention only at the start or
// after whitespace, and neither is a name character. Thus "US$review" is left alone.
std::vector<SkillMention> find_skill_mentions(std::string_view text,
                                              const std::vector<Skill>& skills) {
    std::vector<SkillMention> mentions;
    char32_t previous = 0;
    bool at_start = true;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = utf8::decode(text, i);
        bool opens = c == '$' && (at_start || utf8::is_space(previous));
        at_start = false;
        previous = c;
        if (!opens)
            continue;
        // Takes the longest possible name first, because dots and colons are allowed in names. In
        // "use $review." the run is "review."; if no skill is called that, the dot is dropped and
        // "review" is tried.
        std::string_view candidate = text.substr(i, name_run(text.substr(i)));
        while (!candidate.empty()) {
            auto match = std::find_if(skills.begin(), skills.end(),
                                      [&](const Skill& s) { return s.name == candidate; });
            if (match != skills.end()) {
                mentions.push_back({start, i + candidate.size(), *match});
                break;
            }
            if (candidate.back() != '.' && candidate.back() != ':')
                break;
            candidate.remove_suffix(1);
        }
    }
    return mentions;
}

std::string file_url(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The unsigned type matters: a byte above 0x7F in a signed char would be negative and index
    // outside kHex.
    for (unsigned char c : path.string()) {
        bool encode = c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' ||
                      c == '`' || c == '#' || c == '?' || c == '{' || c == '}' || c == '%';
        if (encode) {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        } else {
            url += static_cast<char>(c);
        }
    }
    return url;
}

std::string expand_skill_mentions(std::string_view text, Harness harness, const fs::path& folder,
                                  const std::vector<Skill>& advertised) {
    // Without a "$" there can be no mention, which saves scanning the disk.
    if (text.find('$') == std::string_view::npos)
        return std::string(text);
    auto mentions = find_skill_mentions(text, discover_skills(harness, folder, advertised));
    std::string out;
    std::size_t copied = 0;
    for (const auto& mention : mentions) {
        // Copies the text between mentions, relying on their being sorted and apart.
        out.append(text.substr(copied, mention.start - copied));
        out += "[$" + mention.skill.name + "](<" + file_url(mention.skill.path) + ">)";
        copied = mention.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string collapse_skill_links(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (true) {
        std::size_t open = text.find("[$", i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            return out;
        }
        std::size_t name_start = open + 2;
        std::size_t name_length = name_run(text.substr(name_start));
        std::string_view after = text.substr(name_start + name_length);
        constexpr std::string_view kLinkStart = "](<file://";
        bool valid = name_length > 0 && after.starts_with(kLinkStart);
        std::size_t close = std::string_view::npos;
        if (valid) {
            std::size_t url = name_start + name_length + kLinkStart.size();
            close = text.find(">)", url);
            if (close == std::string_view::npos) {
                valid = false;
            } else {
                std::string_view between = text.substr(url, close - url);
                // decode moves `k` forward, so the loop has no step of its own. Whitespace cannot
                // come from file_url, so such a link is left as it is.
                for (std::size_t k = 0; valid && k < between.size();) {
                    if (utf8::is_space(utf8::decode(between, k)))
                        valid = false;
                }
            }
        }
        if (valid) {
            out.append(text.substr(i, open - i));
            out += '$';
            out.append(text.substr(name_start, name_length));
            i = close + 2;
        } else {
            out.append(text.substr(i, name_start - i));
            // Resumes right after this "[$", not after the whole failed link, so a proper link
            // starting further on is still found.
            i = name_start;
        }
    }
}

}  // namespace zephrin::agent
