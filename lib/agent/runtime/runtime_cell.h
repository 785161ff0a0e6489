#pragma once

// The cell that holds the agent runtime or the error of its one creation attempt. Apart from the
// runtime so that the agent context, which holds one, can be named without parsing Asio: whoever
// destroys a cell includes "agent/runtime/runtime.h".

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"

namespace zephrin::agent {

class AgentRuntime;

class RuntimeCell {
public:
    using Builder = std::function<Result<std::unique_ptr<AgentRuntime>>()>;
    // Out of line: an inline constructor would need the runtime's type to unwind.
    explicit RuntimeCell(Builder build);
    // The first call builds; concurrent first callers wait and see the same outcome; a failure is
    // kept and every later call returns a fresh error with its message.
    Result<AgentRuntime*> get();
    // The runtime when it was built; never builds it.
    AgentRuntime* built() const { return runtime_.get(); }

private:
    Builder build_;
    std::once_flag once_;
    std::unique_ptr<AgentRuntime> runtime_;
    std::optional<Error> failure_;
};

}  // namespace zephrin::agent
