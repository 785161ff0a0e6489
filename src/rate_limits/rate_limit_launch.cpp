/*
 * Ties one application-wide usage meter to the launch, to the chats and to the sidebar. Installing
 * it stores the meter as a global, reads the saved limits on a background thread, fills Claude's
 * entry from them and only then starts the periodic refresh. The reporting, refreshing and view
 * functions look that global up and do nothing, or return an empty element, while it is absent, so
 * callers need not check for it.
 */
#include "rate_limits/rate_limit_launch.h"

#include "agent/limits/limits_file.h"
#include "agent/state_dir.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "rate_limits/rate_limit_meter.h"

namespace zephrin::rate_limits {

// A text that fails to parse and one without a Claude entry look the same to the caller. The
// launch does not call this; it makes the same lookup on the map that read_limits_in returns.
std::optional<agent::Usage> saved_claude_usage(std::string_view limits_file) {
    Result<agent::LimitsMap> limits = agent::parse_limits_file(limits_file);
    if (!limits.ok())
        return std::nullopt;
    auto it = limits->find(agent::Harness::Claude);
    if (it == limits->end())
        return std::nullopt;
    return it->second;
}

void install_usage_meter(gui::App& app) {
    if (app.try_global<UsageMeterGlobal>())
        return;
    auto meter = app.new_entity<UsageMeter>([&](gui::Context<UsageMeter>& cx) {
        return UsageMeter(default_usage_meter_deps(app), cx);
    });
    app.set_global(UsageMeterGlobal{meter});
    meter.update(app, [](UsageMeter&, gui::Context<UsageMeter>& cx) {
        cx.spawn([](gui::WeakEntity<UsageMeter> weak, gui::App& a) -> gui::Task<void> {
              auto reading = a.background_spawn([]() -> std::optional<agent::Usage> {
                  Result<std::filesystem::path> dir = agent::agent_state_dir();
                  if (!dir.ok())
                      return std::nullopt;
                  agent::LimitsMap limits = agent::read_limits_in(*dir);
                  auto it = limits.find(agent::Harness::Claude);
                  if (it == limits.end())
                      return std::nullopt;
                  return it->second;
              });
              std::optional<agent::Usage> saved = co_await std::move(reading);
              (void)weak.update(a, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
                  // A read that finished first is newer than the saved snapshot.
                  UsageEntry& claude = m.entry(agent::Harness::Claude);
                  if (saved && !claude.usage)
                      claude.usage = std::move(saved);
                  // Runs whether or not a snapshot was found. Until it has run,
                  // UsageMeter::refresh returns early, so a turn that ends before the file is read
                  // starts no account read.
                  m.start_periodic_refresh(mcx);
                  mcx.notify();
              });
          }).detach();
    });
}

gui::AnyElement UsageMeter::render(gui::Window& window, gui::Context<UsageMeter>& cx) {
    std::optional<gui::AnyElement> meter = render_meter(window, cx);
    return meter ? std::move(*meter) : gui::AnyElement(gui::div());
}

void apply_reported_usage(gui::App& app, agent::Harness harness,
                          const std::vector<agent::UsageLimitReport>& limits) {
    const auto* global = app.try_global<UsageMeterGlobal>();
    if (!global || limits.empty())
        return;
    global->meter.update(app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) {
        // These reports carry no plan, so none is passed on to the merge.
        m.report(harness, std::nullopt, reported_limits(limits), mcx);
    });
}

void refresh_after_turn(gui::App& app, agent::Harness harness) {
    if (const auto* global = app.try_global<UsageMeterGlobal>())
        global->meter.update(
            app, [&](UsageMeter& m, gui::Context<UsageMeter>& mcx) { m.refresh(harness, mcx); });
}

gui::AnyElement usage_meter_view(gui::App& app) {
    if (const auto* global = app.try_global<UsageMeterGlobal>())
        return gui::view(global->meter);
    return gui::div();
}

}  // namespace zephrin::rate_limits
