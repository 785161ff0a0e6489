/*
 * Uses the same input twice: through a file for the front matter reader, and directly as message
 * text matched against two fixed skills. Only the start of each mention is asserted; the other
 * results are discarded.
 */
#include <cstdlib>

#include "agent/skills/skills.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// A SKILL.md file's front matter, and a message's skill mentions expanded and collapsed again.
void run_skills(const std::uint8_t* data, std::size_t size) {
    std::string_view text = as_text(data, size);
    auto path = scratch_dir() / "SKILL.md";
    write_bytes(path, text);
    (void)agent::read_skill_front_matter(path);
    std::vector<agent::Skill> skills{{"review", "Reviews", scratch_dir() / "review" / "SKILL.md"},
                                     {"a-b", "", scratch_dir() / "a-b" / "SKILL.md"}};
    // For empty text the bound is 0, so any mention at all aborts.
    for (const auto& mention : agent::find_skill_mentions(text, skills))
        if (mention.start >= text.size())
            std::abort();
    std::string expanded =
        agent::expand_skill_mentions(text, agent::Harness::Claude, scratch_dir(), skills);
    (void)agent::collapse_skill_links(expanded);
}

}  // namespace zephrin::fuzz
