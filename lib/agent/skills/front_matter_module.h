#pragma once

// What the front matter module (front_matter_module/yaml_front_matter.cpp, built as
// libzephrin_front_matter.so) offers the skill reader. The YAML reader lives there, loaded when
// the first skill file is read, so an application that never reads one never maps it.

#include <string>

#include "agent/skills/skills.h"

// The module's one entry point: reads the `name`, `description` and `user-invocable` keys of the
// YAML document `yaml` into `matter`; false when the document cannot be read, is neither empty
// nor a mapping, or one of the keys has a value of the wrong kind.
extern "C" {
using ZephrinReadFrontMatter = bool (*)(const std::string& yaml,
                                        zephrin::agent::SkillFrontMatter& matter);
}
