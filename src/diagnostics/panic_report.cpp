/*
 * Turns a panic into a text file in the session folder. The installed hook collects the thread's
 * name and backtrace, formats them with the panic's place and message, hands the body to
 * write_report and then passes the panic on to the hook that was there before.
 */
#include "diagnostics/panic_report.h"

#include <execinfo.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "diagnostics/report.h"
#include "diagnostics/texts.h"

namespace zephrin::diagnostics {
namespace {

std::string capture_backtrace() {
    // Deeper stacks are cut off after 128 frames.
    void* frames[128];
    int count = ::backtrace(frames, 128);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string out;
    for (int i = 0; i < count; ++i) {
        // backtrace_symbols returns null when it cannot allocate; the bare addresses are printed
        // then.
        out += fmt::format("{:>4}: {}\n", i, symbols ? symbols[i] : fmt::format("{}", frames[i]));
    }
    // The strings share one allocation with the array, so a single free releases them all.
    std::free(symbols);
    if (!out.empty())
        out.pop_back();
    return out;
}

}  // namespace

std::string thread_label(std::string_view thread_name) {
    if (thread_name.empty())
        return "None";
    std::string out = "Some(\"";
    for (char c : thread_name) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += "\")";
    return out;
}

std::string panic_report_body(const PanicInfo& info, std::string_view thread_name,
                              std::string_view backtrace) {
    return fmt::format("panicked at {}:{}:{}:\n{}\nThread: {}\n\n{}", info.location.file_name(),
                       info.location.line(), info.location.column(), info.message,
                       thread_label(thread_name), backtrace);
}

void install_panic_report_hook(const std::filesystem::path& session_folder) {
    // The old hook is known only once set_panic_hook returns, after the lambda has been built. The
    // shared holder lets it be filled in afterwards.
    auto previous = std::make_shared<PanicHook>();
    *previous = set_panic_hook([session_folder, previous](const PanicInfo& info) {
        auto body = panic_report_body(info, current_thread_name(), capture_backtrace());
        auto written = write_report(session_folder, "panic", ::getpid(), body);
        if (!written.ok()) {
            std::fprintf(stderr, "%s%s\n", text::kCannotSavePanicReport,
                         written.error().to_string().c_str());
        }
        // Runs even when the report could not be saved.
        if (*previous)
            (*previous)(info);
    });
}

}  // namespace zephrin::diagnostics
