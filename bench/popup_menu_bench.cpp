// Opening a popup menu: a 40-row menu with a submenu is built and its first frame laid out and
// painted into a scene (no rasterising) in a 1100 x 740 window, with the theme, fonts and icons
// the application installs.

#include <benchmark/benchmark.h>

#include <string>

#include "assets/asset_source.h"
#include "assets/assets.h"
#include "components/actions.h"
#include "components/menu/popup_menu.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"

namespace {

using namespace gui;
namespace components = zephrin::components;
namespace menu = zephrin::components::menu;

// The window's root view. An empty menu is the closed state that each iteration starts from and
// returns to; a set one is placed 40 px from the left and top of the window.
struct Host {
    std::optional<Entity<menu::PopupMenu>> menu;
    AnyElement render(Window&, Context<Host>&) {
        auto root = div().size_full().bg(rgb(0x0f0f0f));
        if (menu)
            root =
                std::move(root).child(div().absolute().left(px(40)).top(px(40)).child(view(*menu)));
        return root;
    }
};

// Makes 39 plain entries plus one submenu row, which gives the 40 rows. The submenu's entity is
// created first because the parent takes its handle when that last row is added.
Entity<menu::PopupMenu> build_menu(App& app) {
    auto sub = app.new_entity<menu::PopupMenu>([](Context<menu::PopupMenu>& cx) {
        menu::PopupMenu m(cx);
        for (int i = 0; i < 8; ++i) {
            menu::Item item;
            item.label = "Nested entry " + std::to_string(i);
            m.push(item);
        }
        return m;
    });
    return app.new_entity<menu::PopupMenu>([&](Context<menu::PopupMenu>& cx) {
        menu::PopupMenu m(cx);
        for (int i = 0; i < 39; ++i) {
            // True for i = 0, 10, 20 and 30, so four separators are requested in addition to the
            // 40 rows.
            if (i % 10 == 0)
                m.separator();
            menu::Item item;
            item.label = "Menu entry number " + std::to_string(i);
            // The three moduli overlap to mix row kinds: entry 0 has icon, check mark and action,
            // entry 35 a check mark and action but no icon, entry 1 none of them.
            if (i % 3 == 0)
                item.icon = components::icon_base().path(components::IconName::Copy);
            item.checked = i % 7 == 0;
            if (i % 5 == 0)
                m.push(menu::with_action(item, ui::Cancel{}));
            else
                m.push(item);
        }
        m.submenu("More entries", std::nullopt, sub, cx.app());
        return m;
    });
}

void BM_OpenPopupMenu40(benchmark::State& state) {
    TestAppContext cx;
    std::vector<std::span<const uint8_t>> fonts;
    for (const auto& font : zephrin::assets::builtin_fonts())
        fonts.emplace_back(reinterpret_cast<const uint8_t*>(font.bytes.data()), font.bytes.size());
    // Everything from here to the loop is set up once, outside the measured time.
    install_test_platform(cx, fonts);
    cx.app().set_global(AssetSourceGlobal{zephrin::assets::embedded_asset_source()});
    components::theme::Theme::install(cx);
    components::theme::Theme::apply_palette(cx);
    components::install_key_bindings(cx);
    cx.app().set_global(menu::PopupMenuStyle{});
    auto host = cx.new_entity<Host>(Host{});
    auto w = TestWindow::open(cx, root_view(host), {1100, 740});
    w.window().set_record_element_tree(false);
    for (auto _ : state) {
        // Built anew each time, so the figure includes creating both menu entities as well as the
        // first frame.
        auto m = build_menu(cx);
        cx.update(host, [&](Host& h, Context<Host>& hcx) {
            h.menu = m;
            // Marks the host as changed, so that the draw below renders it with the menu.
            hcx.notify();
        });
        w.window().focus(cx.read(m).focus_handle());
        w.draw();
        benchmark::DoNotOptimize(w.scene().primitives().size());
        // Untimed: the host drops its handle and a frame without the menu is drawn, so the next
        // iteration opens from a closed state with pending work already run.
        state.PauseTiming();
        cx.update(host, [](Host& h, Context<Host>& hcx) {
            h.menu.reset();
            hcx.notify();
        });
        w.draw();
        cx.run_until_parked();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPopupMenu40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
