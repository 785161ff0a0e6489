/*
 * Reads and writes the settings as JSON through one table, fields(), whose rows pair a key with a
 * reader into Config and a writer out of it. deserialize and serialize both walk that table, so
 * its order is also the order of keys in the written file. Ranges are checked apart from parsing,
 * in validate, which write_settings_file runs before it touches the disk. The text then goes to a
 * temporary file that is renamed over the target.
 */
#include "settings/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <random>
#include <vector>

#include "base/database_file.h"
#include "persist/json_read.h"
#include "persist/json_text.h"
#include "persist/regular_file.h"
#include "settings/texts.h"

namespace zephrin::settings {
namespace {

using persist::json_read::Absent;
using persist::json_read::Json;
namespace jr = persist::json_read;
namespace jt = persist::json_text;

constexpr std::array<std::string_view, 2> kWorkingEffectNames = {"grid", "comet"};
// Each name table here is indexed by the numeric value of its enum, both on reading and on
// writing, so names must stand in enumerator order. If "dot" and "outline" were swapped, a saved
// "dot" would load as value 1 instead of 0.
constexpr std::array<std::string_view, 2> kIndicatorNames = {"dot", "outline"};
constexpr std::array<std::string_view, 4> kNewPaneNames = {"file", "terminal", "browser", "chat"};
constexpr std::array<std::string_view, 3> kFileIconNames = {"material", "vscode", "default"};
constexpr std::array<std::string_view, 3> kUserAgentNames = {"webkit", "safari", "chrome"};

// One key of the file: how it is read into the record and written out of it.
struct Field {
    std::string_view key;
    // These are plain function pointers, so the lambdas in the table cannot capture anything. That
    // is why the helpers below take the Config member as a template argument and only the key as a
    // normal one.
    Result<void> (*read)(Config&, const Json&);
    void (*write)(std::string&, const Config&);
};

template <bool Config::*M>
Field bool_field(std::string_view key) {
    return {key,
            [](Config& c, const Json& v) -> Result<void> {
                c.*M = ZTRY(jr::read_bool(v));
                return ok();
            },
            [](std::string& out, const Config& c) { jt::append_bool(out, c.*M); }};
}

// Takes whatever float the reader accepts. Limits on widths and font sizes are applied by
// validate, not while parsing.
template <float Config::*M>
Field float_field(std::string_view key) {
    return {key,
            [](Config& c, const Json& v) -> Result<void> {
                c.*M = ZTRY(jr::read_f32(v));
                return ok();
            },
            [](std::string& out, const Config& c) { jt::append_f32(out, c.*M); }};
}

template <typename E, E Config::*M, const auto& Names>
Field enum_field(std::string_view key) {
    return {key,
            [](Config& c, const Json& v) -> Result<void> {
                c.*M = static_cast<E>(ZTRY(jr::read_unit_variant(v, Names)));
                return ok();
            },
            [](std::string& out, const Config& c) {
                // The index is not checked, so the member must hold a value that has a name in the
                // table.
                jt::append_string(out, Names[static_cast<size_t>(c.*M)]);
            }};
}

void append_optional_string(std::string& out, const std::optional<std::string>& s) {
    if (s) {
        jt::append_string(out, *s);
    } else {
        out += "null";
    }
}

// Takes a pointer so that an absent key and an explicit null both end up as an empty optional.
Result<std::optional<std::string>> read_optional_string(const Json* v) {
    if (!v || v->is_null())
        return std::optional<std::string>();
    return std::optional<std::string>(ZTRY(jr::read_string(*v)));
}

// Unlike the settings themselves, both keys are required here: a record with a version but no time
// is an error, not a partial acceptance.
Result<Acceptance> read_acceptance(const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct Acceptance", 2));
    Acceptance a;
    a.version = ZTRY(jr::read_string(*ZTRY(rec.field(0, "version", Absent::Fails))));
    a.accepted_at = ZTRY(jr::read_string(*ZTRY(rec.field(1, "accepted_at", Absent::Fails))));
    return a;
}

Result<CommitMessageDefaults> read_commit_message(const Json& v) {
    auto rec = ZTRY(jr::Record::open(v, "struct CommitMessageDefaults", 3));
    CommitMessageDefaults d;
    // A missing harness falls back to the default, while a missing model or reasoning stays empty.
    // A record that gives only "model" is therefore complete.
    if (const Json* h = ZTRY(rec.field(0, "harness", Absent::Default))) {
        d.harness = static_cast<Harness>(ZTRY(jr::read_unit_variant(*h, persist::kHarnessNames)));
    } else {
        d.harness = persist::default_harness();
    }
    d.model = ZTRY(read_optional_string(ZTRY(rec.field(1, "model", Absent::Default))));
    d.reasoning = ZTRY(read_optional_string(ZTRY(rec.field(2, "reasoning", Absent::Default))));
    return d;
}

const std::vector<Field>& fields() {
    // Built once, on first use, and then shared read-only by each load and save. Moving a row
    // changes the layout of the written file but not which files can be read, since keys are
    // looked up by name.
    static const std::vector<Field> table = {
        bool_field<&Config::show_dotfiles>("show_dotfiles"),
        bool_field<&Config::file_tree_show_dotfiles>("file_tree_show_dotfiles"),
        bool_field<&Config::search_all_workspaces>("search_all_workspaces"),
        bool_field<&Config::file_tree_visible>("file_tree_visible"),
        float_field<&Config::file_tree_width>("file_tree_width"),
        bool_field<&Config::enable_preview_tabs>("enable_preview_tabs"),
        bool_field<&Config::editor_word_wrap>("editor_word_wrap"),
        bool_field<&Config::diff_collapse_unchanged>("diff_collapse_unchanged"),
        {"diff_context_lines",
         [](Config& c, const Json& v) -> Result<void> {
             c.diff_context_lines = ZTRY(jr::read_u32(v));
             return ok();
         },
         [](std::string& out, const Config& c) { jt::append_u64(out, c.diff_context_lines); }},
        bool_field<&Config::diff_sync_scrolling>("diff_sync_scrolling"),
        bool_field<&Config::open_files_with_double_click>("open_files_with_double_click"),
        bool_field<&Config::pane_borders>("pane_borders"),
        bool_field<&Config::pane_dividers>("pane_dividers"),
        {"working_effect",
         [](Config& c, const Json& v) -> Result<void> {
             // An explicit null clears the effect, while an absent key keeps the value Config
             // starts with. The writer therefore puts out "null" rather than leaving the key out.
             if (v.is_null()) {
                 c.working_effect.reset();
             } else {
                 c.working_effect = static_cast<WorkingEffect>(
                     ZTRY(jr::read_unit_variant(v, kWorkingEffectNames)));
             }
             return ok();
         },
         [](std::string& out, const Config& c) {
             if (c.working_effect) {
                 jt::append_string(out,
                                   kWorkingEffectNames[static_cast<size_t>(*c.working_effect)]);
             } else {
                 out += "null";
             }
         }},
        enum_field<AgentFinishedIndicator, &Config::agent_finished_indicator, kIndicatorNames>(
            "agent_finished_indicator"),
        bool_field<&Config::play_sound_when_agent_finishes>("play_sound_when_agent_finishes"),
        bool_field<&Config::alerts_enabled>("alerts_enabled"),
        bool_field<&Config::show_alerts_menu>("show_alerts_menu"),
        bool_field<&Config::hide_model_usage_limits>("hide_model_usage_limits"),
        bool_field<&Config::auto_expand_current_tool_outputs>("auto_expand_current_tool_outputs"),
        bool_field<&Config::smooth_streaming>("smooth_streaming"),
        bool_field<&Config::reserve_message_actions_space>("reserve_message_actions_space"),
        enum_field<NewPaneKind, &Config::new_pane, kNewPaneNames>("new_pane"),
        bool_field<&Config::vertical_tabs>("vertical_tabs"),
        bool_field<&Config::color_tabs_by_workspace>("color_tabs_by_workspace"),
        bool_field<&Config::tab_bar_on_bottom>("tab_bar_on_bottom"),
        float_field<&Config::tab_sidebar_width>("tab_sidebar_width"),
        bool_field<&Config::file_tree_on_left>("file_tree_on_left"),
        float_field<&Config::font_size>("font_size"),
        bool_field<&Config::independent_zoom>("independent_zoom"),
        float_field<&Config::terminal_font_size>("terminal_font_size"),
        float_field<&Config::file_tree_font_size>("file_tree_font_size"),
        enum_field<FileIconTheme, &Config::file_icons, kFileIconNames>("file_icons"),
        bool_field<&Config::transparent_background>("transparent_background"),
        bool_field<&Config::debug_panel>("debug_panel"),
        bool_field<&Config::onboarding_complete>("onboarding_complete"),
        {"terms_acceptance",
         [](Config& c, const Json& v) -> Result<void> {
             if (v.is_null()) {
                 c.terms_acceptance.reset();
             } else {
                 c.terms_acceptance = ZTRY(read_acceptance(v));
             }
             return ok();
         },
         [](std::string& out, const Config& c) {
             if (!c.terms_acceptance) {
                 out += "null";
                 return;
             }
             // The indentation is written by hand to match serialize: four spaces for the nested
             // keys and two before the closing brace.
             out += "{\n    \"version\": ";
             jt::append_string(out, c.terms_acceptance->version);
             out += ",\n    \"accepted_at\": ";
             jt::append_string(out, c.terms_acceptance->accepted_at);
             out += "\n  }";
         }},
        bool_field<&Config::simulator_device_frame>("simulator_device_frame"),
        enum_field<BrowserUserAgent, &Config::browser_user_agent, kUserAgentNames>(
            "browser_user_agent"),
        {"commit_message",
         [](Config& c, const Json& v) -> Result<void> {
             c.commit_message = ZTRY(read_commit_message(v));
             return ok();
         },
         [](std::string& out, const Config& c) {
             out += "{\n    \"harness\": ";
             jt::append_string(out, persist::harness_name(c.commit_message.harness));
             out += ",\n    \"model\": ";
             append_optional_string(out, c.commit_message.model);
             out += ",\n    \"reasoning\": ";
             append_optional_string(out, c.commit_message.reasoning);
             out += "\n  }";
         }},
    };
    return table;
}

// The table and its two nested records refuse a key given twice (JSON itself would silently keep
// the last value); deeper values are free-form.
bool checks_duplicates(size_t depth, std::string_view root_key) {
    // Depth 0 is the root object, and at depth 1 root_key names the entry being read. Two
    // "version" keys inside "terms_acceptance" are thus refused, but the same repetition one level
    // deeper is let through.
    return depth == 0 ||
           (depth == 1 && (root_key == "terms_acceptance" || root_key == "commit_message"));
}

// Both ends are included, so a font size of exactly 8 or 40 passes. NaN and the infinities fail.
bool sizes_in(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

}  // namespace

// Fills in the harness, which comes from a function call at run time. Use this rather than a bare
// Config wherever the defaults are wanted.
Config Config::make_default() {
    Config c;
    c.commit_message.harness = persist::default_harness();
    return c;
}

// Starts from a bare Config and overwrites the keys that are present, so older files without newer
// keys still load. The first bad value fails the whole load and no partial Config is returned.
// Ranges are not checked: a font size of 100 loads here and is refused only by validate.
Result<Config> Config::deserialize(std::string_view text) {
    Json root = ZTRY(jr::parse(text, checks_duplicates));
    const auto& table = fields();
    auto rec = ZTRY(jr::Record::open(root, "struct Config", table.size()));
    Config c;
    bool harness_given = false;
    for (size_t i = 0; i < table.size(); ++i) {
        // A null pointer means that the key is absent. A JSON null arrives as a real value and is
        // left to the row's reader.
        const Json* v = ZTRY(rec.field(i, table[i].key, Absent::Default));
        if (!v)
            continue;
        if (auto r = table[i].read(c, *v); !r.ok())
            return std::move(r).error();
        if (table[i].key == "commit_message")
            harness_given = true;
    }
    // Needed only when the whole record is missing; a record without a harness already got the
    // default in read_commit_message.
    if (!harness_given)
        c.commit_message.harness = persist::default_harness();
    return c;
}

// Writes each row of the table, values equal to the defaults included. A Config member without a
// row never reaches the file and is lost on the next load.
std::string Config::serialize() const {
    std::string out = "{";
    const auto& table = fields();
    for (size_t i = 0; i < table.size(); ++i) {
        out += "\n  \"";
        out += table[i].key;
        out += "\": ";
        table[i].write(out, *this);
        if (i + 1 < table.size())
            out += ',';
    }
    out += "\n}\n";
    return out;
}

// This list is kept by hand, apart from fields(), and nothing in the build ties the two together.
// A new member has to be added here as well, or two configs that differ only in it compare equal.
bool settings_equal(const Config& a, const Config& b) {
    // Floats compare numerically (0.0 equals -0.0, NaN equals nothing), the rest by value.
    return a.show_dotfiles == b.show_dotfiles &&
           a.file_tree_show_dotfiles == b.file_tree_show_dotfiles &&
           a.search_all_workspaces == b.search_all_workspaces &&
           a.file_tree_visible == b.file_tree_visible && a.file_tree_width == b.file_tree_width &&
           a.enable_preview_tabs == b.enable_preview_tabs &&
           a.editor_word_wrap == b.editor_word_wrap &&
           a.diff_collapse_unchanged == b.diff_collapse_unchanged &&
           a.diff_context_lines == b.diff_context_lines &&
           a.diff_sync_scrolling == b.diff_sync_scrolling &&
           a.open_files_with_double_click == b.open_files_with_double_click &&
           a.pane_borders == b.pane_borders && a.pane_dividers == b.pane_dividers &&
           a.working_effect == b.working_effect &&
           a.agent_finished_indicator == b.agent_finished_indicator &&
           a.play_sound_when_agent_finishes == b.play_sound_when_agent_finishes &&
           a.alerts_enabled == b.alerts_enabled && a.show_alerts_menu == b.show_alerts_menu &&
           a.hide_model_usage_limits == b.hide_model_usage_limits &&
           a.auto_expand_current_tool_outputs == b.auto_expand_current_tool_outputs &&
           a.smooth_streaming == b.smooth_streaming &&
           a.reserve_message_actions_space == b.reserve_message_actions_space &&
           a.new_pane == b.new_pane && a.vertical_tabs == b.vertical_tabs &&
           a.color_tabs_by_workspace == b.color_tabs_by_workspace &&
           a.tab_bar_on_bottom == b.tab_bar_on_bottom &&
           a.tab_sidebar_width == b.tab_sidebar_width &&
           a.file_tree_on_left == b.file_tree_on_left && a.font_size == b.font_size &&
           a.independent_zoom == b.independent_zoom &&
           a.terminal_font_size == b.terminal_font_size &&
           a.file_tree_font_size == b.file_tree_font_size && a.file_icons == b.file_icons &&
           a.transparent_background == b.transparent_background && a.debug_panel == b.debug_panel &&
           a.onboarding_complete == b.onboarding_complete &&
           a.terms_acceptance == b.terms_acceptance &&
           a.simulator_device_frame == b.simulator_device_frame &&
           a.browser_user_agent == b.browser_user_agent && a.commit_message == b.commit_message;
}

// Stops at the first failure. The three font sizes share one message, so the error does not tell
// which of them is out of range.
Result<void> validate(const Config& c) {
    if (!sizes_in(c.tab_sidebar_width, 0, 10000))
        return Error(std::string(texts::kTabSidebarWidth));
    if (!sizes_in(c.file_tree_width, 0, 10000))
        return Error(std::string(texts::kFileTreeWidth));
    if (!sizes_in(c.font_size, 8, 40) || !sizes_in(c.terminal_font_size, 8, 40) ||
        !sizes_in(c.file_tree_font_size, 8, 40))
        return Error(std::string(texts::kFontSizes));
    return ok();
}

Result<void> write_settings_file(const std::filesystem::path& path, const Config& config) {
    // Comes before any file work, so a refused config creates no folder and leaves the existing
    // settings file as it was.
    ZTRY(validate(config));
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path and is refused, since the temporary file needs a
    // named folder.
    if (folder.empty())
        return Error(std::string(texts::kNoParentDirectory));
    ZTRY(create_private_folders(folder));

    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread, seeded on that thread's first write, so writers on different
    // threads share no state.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // The bounds are inclusive and sizeof counts the terminating NUL: 62 characters make 63 bytes,
    // so the last valid index is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::filesystem::path temp;
    int fd = -1;
    for (;;) {
        std::string name = ".tmp";
        for (int i = 0; i < 6; ++i)
            name += kAlphabet[pick(rng)];
        // Placed in the target's own folder because rename cannot move a file across file systems.
        temp = folder / name;
        // O_EXCL makes an existing name fail with EEXIST, and the loop then draws another; any
        // other error ends the write. Mode 0600 gives access to the owner only, and the renamed
        // file keeps it.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            break;
        if (errno != EEXIST)
            return persist::system_error(errno);
    }

    // For failures after the temporary file exists: closes and removes it, then passes the error
    // on. Callers build the Error from errno as the argument, before close or unlink can overwrite
    // errno.
    auto fail = [&](Error e) -> Result<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    };
    std::string text = config.serialize();
    size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked. If 1000 of 3000 go through, done becomes 1000
        // and the next round offers the remaining 2000; an interrupted call is simply repeated.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(persist::system_error(errno));
        }
        done += static_cast<size_t>(n);
    }
    // The contents must be on disk before the rename, or a crash could leave the final name
    // pointing at an empty or partial file.
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return fail(persist::system_error(errno));
    }
    // Replaces an existing file in one step, so a reader finds either the old settings or the
    // complete new ones. Once this succeeds the temporary name is gone and there is nothing left
    // to unlink.
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(persist::system_error(errno));
    ::close(fd);
    return ok();
}

}  // namespace zephrin::settings
