#pragma once

// The JSON names the record headers need, without the JSON library itself: most headers only
// declare functions that take or return values, and the library is the heaviest thing a view
// would otherwise parse. Files that read or write values include "agent/records/strict_json.h".

#include <nlohmann/json_fwd.hpp>

#include "agent/records/json_box.h"

namespace zephrin::agent {

using Json = nlohmann::ordered_json;

class RecordView;
class Fields;

}  // namespace zephrin::agent
