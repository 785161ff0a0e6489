// The YAML reader of skill front matter, in a module of its own (libzephrin_front_matter.so) that
// the skill reader loads on the first front matter it reads (front_matter_module.h).

#include <yaml-cpp/yaml.h>

#include "agent/skills/front_matter_module.h"

extern "C" __attribute__((visibility("default"))) bool zephrin_read_front_matter(
    const std::string& yaml, zephrin::agent::SkillFrontMatter& matter) {
    try {
        YAML::Node root = YAML::Load(yaml);
        if (root.IsNull())
            return true;
        if (!root.IsMap())
            return false;
        if (auto name = root["name"]; name && !name.IsNull()) {
            if (!name.IsScalar())
                return false;
            matter.name = name.as<std::string>();
        }
        if (auto description = root["description"]; description && !description.IsNull()) {
            if (!description.IsScalar())
                return false;
            matter.description = description.as<std::string>();
        }
        if (auto invocable = root["user-invocable"]; invocable && !invocable.IsNull())
            matter.user_invocable = invocable.as<bool>();
    } catch (const YAML::Exception&) {
        return false;
    }
    return true;
}
