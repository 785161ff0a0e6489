/*
 * Builds the strip of prompts waiting to be sent: a header that shows their number and folds the
 * list, and under it a row per prompt with its images, label and buttons. Nothing here changes the
 * queue or the fold while rendering; clicks and drops become a `PendingAction` handed to the
 * caller's handler. `render_pending_messages` first syncs the `PreparedImageCache`, which keeps
 * prepared images between renders, then reads the fold's progress and builds the rows from both.
 * The rules for labels, stack size, drops and fold timing are separate functions that need no
 * window.
 */
#include "chat/pending/pending_strip.h"

#include <algorithm>
#include <memory>
#include <numbers>
#include <unordered_set>

#include "base/utf8.h"
#include "components/collapse.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "image_preview/annotation.h"

namespace zephrin::chat::pending {

namespace {

// Serves twice: as the number of thumbnails fanned out in a row's stack and as the number of
// previews side by side in the gallery.
constexpr size_t kMaxThumbnails = 4;
constexpr float kThumbnail = 32;
constexpr float kPreview = 64;
// Hovering anywhere on the header brightens its title, Resume button and arrow together, because
// they all refer to this one group name.
constexpr const char* kHeaderGroup = "chat-pending-heading";

gui::AnyElement icon(const char* path, float px) {
    return gui::svg().path(path).size(gui::px(px)).flex_none();
}

// One of the row's square buttons: "name-<id>", 1.5 rem, a 14 px icon.
gui::AnyElement action_button(const char* name, uint64_t prompt, const char* icon_path,
                              bool enabled, std::function<void(gui::Window&, gui::App&)> click) {
    auto button = gui::div()
                      .id(std::string(name) + "-" + std::to_string(prompt))
                      .size(gui::rems(1.5f))
                      .flex_none()
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .rounded(gui::abs_rems(0.375f))
                      .child(icon(icon_path, 14));
    // A disabled button leaves before any handler is attached, so it is dimmed and has no pointer
    // cursor, hover colour or click.
    if (!enabled)
        return std::move(button).opacity(0.5f);
    return std::move(button)
        .text_color(gui::rgb(role::muted_text))
        .cursor_pointer()
        .hover([](gui::Style& s) { s.text.color = gui::rgb(role::bright_text); })
        .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                  gui::App&) { w.prevent_default(); })
        .on_click(
            [click = std::move(click)](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                // Keeps the click from also reaching elements around the button.
                w.stop_propagation();
                click(w, app);
            });
}

// The hover card over a stack: every image of the prompt at 64 px, at most four to a row, in a
// panel that scrolls when the images do not fit the window.
gui::AnyElement render_image_gallery(const std::vector<PreparedImage>& images,
                                     const gui::Entity<Thumbnails>& thumbnails, gui::Window& window,
                                     gui::App& app) {
    // Needs at least one image: the width below subtracts one gap from the number per row.
    // `render_row` builds a stack, and so this card, for a non-empty list alone.
    const float rem = window.rem_size();
    const gui::Size<> view = window.viewport_size();
    // The window's height less 32 px, but never under 64 px nor over 13.75 rem. With a 16 px rem,
    // a window 800 px high gives min(768, 220) = 220, one 100 px high gives 68, and one 60 px high
    // gives 64.
    const float max_height =
        std::min(std::max(static_cast<float>(view.height) - 32.f, 64.f), 13.75f * rem);
    auto gallery = gui::div()
                       .id("pending-image-gallery")
                       .w_full()
                       .flex_row()
                       .flex_wrap()
                       .gap(gui::rems(0.375f))
                       .overflow_y_scroll()
                       .max_h(gui::px(max_height));
    for (size_t i = 0; i < images.size(); ++i)
        gallery = std::move(gallery).child(
            gui::div()
                .flex_none()
                .bg(gui::rgb(role::window_background))
                .rounded(gui::abs_rems(0.375f))
                .overflow_hidden()
                .child(thumbnail_for(
                    thumbnails, gui::ElementId("pending-image-preview", static_cast<uint64_t>(i)),
                    thumbnail_key(images[i].shown()), images[i].shown(), kPreview, app)));
    const float per_row = static_cast<float>(std::min(images.size(), kMaxThumbnails));
    // Sized for a 16 px rem and then scaled: previews, 6 px gaps (0.375 rem) and 16 px for the
    // padding of 0.5 rem on both sides. Four images at a 16 px rem give 256 + 18 + 16 = 290, plus
    // 2 px that do not scale, so 292. More images wrap onto further rows instead of widening the
    // panel.
    const float width = (kPreview * per_row + 6.f * (per_row - 1.f) + 16.f) * rem / 16.f + 2.f;
    ui::Panel panel = ui::ui_panel_base();
    panel.base = std::move(panel.base)
                     .p(gui::rems(0.5f))
                     .w(gui::px(width))
                     .max_w(gui::px(std::max(static_cast<float>(view.width) - 24.f, 64.f)))
                     .child(std::move(gallery));
    return std::move(panel).render();
}

// The fanned thumbnails of a prompt's images, the first on top.
gui::AnyElement render_image_stack(const QueuedPrompt& prompt, const PreparedImages& images,
                                   const PendingStripProps& props, gui::App& app) {
    const ImageStack stack = image_stack(images->size());
    auto box = gui::div()
                   .id(gui::ElementId("chat-pending-images", prompt.id))
                   .relative()
                   .flex_none()
                   .w(gui::px(stack.width))
                   .h(gui::px(stack.height));
    // Counts down so that the first image is added last and lies on top. The test comes before the
    // decrement, so with three shown `i` takes 2, 1 and 0, and an unsigned index is not used after
    // it wraps.
    for (size_t i = stack.shown; i-- > 0;) {
        // The steps of 6 px across and 2 px down are the ones `image_stack` uses for the box size;
        // change them together, or the last frame no longer ends at the box's edge.
        auto frame = gui::div()
                         .id(gui::ElementId("pending-image", static_cast<uint64_t>(i)))
                         .absolute()
                         .left(gui::px(6.f * static_cast<float>(i)))
                         .top(gui::px(2.f * static_cast<float>(i)))
                         .size(gui::px(kThumbnail))
                         .rounded(gui::abs_rems(0.375f))
                         .overflow_hidden()
                         .border(1)
                         .border_color(gui::rgb(role::raised_surface))
                         .bg(gui::rgb(role::window_background))
                         .flex_row()
                         .items_center()
                         .justify_center()
                         .text_color(gui::rgb(role::muted_text));
        // Without a thumbnail store the frames are still drawn, just empty, so the row keeps its
        // layout.
        if (props.thumbnails)
            frame = std::move(frame).child(thumbnail_for(
                *props.thumbnails,
                gui::ElementId("pending-image-thumbnail", static_cast<uint64_t>(i)),
                thumbnail_key((*images)[i].shown()), (*images)[i].shown(), kThumbnail, app));
        box = std::move(box).child(std::move(frame));
    }
    // The gallery is built when the tooltip opens, which can be after this render. The lambda
    // therefore holds its own share of the image list, which stays alive even if `sync` drops the
    // prompt's entry meanwhile.
    if (props.thumbnails && !props.chooser_open)
        box = std::move(box).tooltip(
            [images, thumbnails = *props.thumbnails](gui::Window& w, gui::App& a) {
                return render_image_gallery(*images, thumbnails, w, a);
            });
    // With six images, four are fanned out and the badge in the lower right corner reads "+2".
    if (stack.hidden > 0) {
        box = std::move(box).child(gui::div()
                                       .absolute()
                                       .right(gui::px(0))
                                       .bottom(gui::px(0))
                                       .pl(gui::px(3))
                                       .pr(gui::px(3))
                                       .rounded(gui::abs_rems(0.25f))
                                       .bg(gui::rgb(role::raised_surface))
                                       .text_size(gui::abs_rems(0.625f))
                                       .text_color(gui::rgb(role::bright_text))
                                       .child(gui::text("+" + std::to_string(stack.hidden))));
    }
    return box;
}

// An overlay over the upper or lower half of a row; two of them together cover it, so where the
// pointer is decides between before and after. It is positioned absolutely, which relies on the
// row being `relative`.
gui::AnyElement drop_target(bool after, uint64_t owner, uint64_t prompt,
                            const PendingActionHandler& act) {
    auto target =
        gui::div()
            .id(gui::ElementId(after ? "drop-after" : "drop-before", prompt))
            .absolute()
            .left(gui::px(0))
            .w_full()
            .h(gui::fraction(0.5f))
            .can_drop([owner, prompt](const gui::ActiveDrag& drag, gui::Window&, gui::App&) {
                // The payload is null when something other than a queued prompt is dragged, and
                // such a drag is refused before its fields are read.
                const auto* payload = drag.payload_as<PendingDrag>();
                return payload && accepts_drop(*payload, owner, prompt);
            })
            .drag_over<PendingDrag>([after](gui::Style& s) {
                // The accent line appears on the edge where the dragged prompt would land: below
                // the row for after, above it for before.
                if (after)
                    s.layout.border_widths.bottom = gui::px(2);
                else
                    s.layout.border_widths.top = gui::px(2);
                s.border_color = gui::rgb(role::accent);
            })
            .on_drop<PendingDrag>(
                [act, prompt, after](const PendingDrag& drag, gui::Window& w, gui::App& app) {
                    // The first id is the prompt being moved, the second the row it was dropped
                    // on; `after` tells on which side of that row it goes.
                    act({PendingAction::Kind::Move, drag.prompt, prompt, after}, w, app);
                });
    return after ? std::move(target).bottom(gui::px(0)) : std::move(target).top(gui::px(0));
}

gui::AnyElement render_row(const QueuedPrompt& prompt, const PreparedImages& images,
                           const PendingStripProps& props, const PendingActionHandler& act,
                           bool dragging, gui::App& app) {
    // With a single prompt there is nothing to reorder, so neither the grip nor the drop targets
    // are built.
    const bool several = props.prompts.size() > 1;
    // Counts the images that could be read, not the prompt's attachments, so the label agrees with
    // the thumbnails beside it.
    const std::string label = pending_label(prompt.text, images->size());
    auto row = gui::div()
                   .id(gui::ElementId("chat-pending", prompt.id))
                   .relative()
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.25f))
                   .pt(gui::rems(0.1875f))
                   .pb(gui::rems(0.1875f))
                   .rounded(gui::abs_rems(0.375f));
    if (several) {
        // Carries what is needed once the row itself is out of reach: the label for the picture
        // that follows the pointer, the owner and id for `accepts_drop` and the move.
        PendingDrag drag{label, props.owner, prompt.id};
        row = std::move(row).child(
            gui::div()
                .id(gui::ElementId("chat-pending-grip", prompt.id))
                .size(gui::rems(1.5f))
                .flex_none()
                .flex_row()
                .items_center()
                .justify_center()
                .cursor(gui::CursorStyle::OpenHand)
                .text_color(gui::rgb(role::muted_text))
                .child(icon("icons/dots-fill.svg", 14))
                .on_drag(std::move(drag),
                         [](const PendingDrag& d, gui::Point<>, gui::Window&, gui::App&) {
                             return gui::div()
                                 .max_w(gui::rems(20))
                                 .flex_row()
                                 .items_center()
                                 .p(gui::rems(0.375f))
                                 .gap(gui::rems(0.375f))
                                 .rounded(gui::abs_rems(0.375f))
                                 .opacity(0.55f)
                                 .bg(gui::rgb(role::raised_surface))
                                 .shadow({gui::BoxShadow{role::close_shadow, {0, 2}, 8, 0}})
                                 .text_size(gui::abs_rems(0.75f))
                                 .text_color(gui::rgb(role::text))
                                 .child(icon("icons/dots-fill.svg", 14))
                                 .child(gui::div()
                                            .min_w(gui::px(0))
                                            .overflow_hidden()
                                            .whitespace_nowrap()
                                            .truncate()
                                            .child(gui::text(d.label)));
                         }));
    } else {
        // Stands in for the grip, so the content does not start right at the row's edge.
        row = std::move(row).pl(gui::rems(0.375f));
    }
    if (!images->empty())
        row = std::move(row).child(render_image_stack(prompt, images, props, app));
    // The handlers run after this function has returned, so they capture copies of the id and of
    // `act` rather than the `prompt` reference.
    const uint64_t id = prompt.id;
    // Sending is enabled only while `props.idle` holds; editing and removing stay possible at any
    // time. All three report the prompt by id, not by its place in the list, so a reordering
    // between render and click does not hit another prompt.
    row = std::move(row)
              .child(gui::div()
                         .id(gui::ElementId("chat-pending-label", id))
                         .flex_1()
                         .min_w(gui::px(0))
                         .pr(gui::rems(0.375f))
                         .overflow_hidden()
                         .whitespace_nowrap()
                         .truncate()
                         .text_color(gui::rgb(role::text))
                         .child(gui::text(label)))
              .child(action_button("chat-pending-send", id, "icons/arrow-up-fill.svg", props.idle,
                                   [act, id](gui::Window& w, gui::App& app) {
                                       act({PendingAction::Kind::Send, id}, w, app);
                                   }))
              .child(action_button("chat-pending-edit", id, "icons/pencil-fill.svg", true,
                                   [act, id](gui::Window& w, gui::App& app) {
                                       act({PendingAction::Kind::Edit, id}, w, app);
                                   }))
              .child(action_button("chat-pending-remove", id, "icons/close-line.svg", true,
                                   [act, id](gui::Window& w, gui::App& app) {
                                       act({PendingAction::Kind::Remove, id}, w, app);
                                   }));
    // Added only during a drag, since the two targets span the whole row and would otherwise lie
    // over its label and buttons.
    if (dragging && several) {
        row = std::move(row)
                  .child(drop_target(false, props.owner, id, act))
                  .child(drop_target(true, props.owner, id, act));
    }
    return row;
}

}  // namespace

const agent::ImageAttachment& PreparedImage::shown() const {
    return drawing->current_image();
}

// An image that cannot be read is left out without an error, so the result may be shorter than the
// input and its indices need not match the prompt's attachments. The list is never null, though it
// may be empty.
PreparedImages prepare_images(const std::vector<agent::ImageAttachment>& images) {
    auto prepared = std::make_shared<std::vector<PreparedImage>>();
    for (const agent::ImageAttachment& image : images)
        if (auto drawing = image_preview::read_drawing(image))
            prepared->push_back({std::move(*drawing)});
    return prepared;
}

// Brings the cache in line with the queue: entries of prompts no longer queued go, new prompts are
// prepared, and the rest are left alone. As entries go by id, a prompt already held is not read
// again, even if its images have changed since; in return, a render does not repeat the work for
// prompts it knows.
void PreparedImageCache::sync(const std::vector<QueuedPrompt>& prompts) {
    std::unordered_set<uint64_t> queued;
    for (const QueuedPrompt& prompt : prompts)
        queued.insert(prompt.id);
    // Dropping an entry releases just the cache's share; a gallery that still holds the list keeps
    // its images.
    std::erase_if(entries_, [&](const auto& entry) { return !queued.contains(entry.first); });
    for (const QueuedPrompt& prompt : prompts)
        if (!entries_.contains(prompt.id))
            entries_.emplace(prompt.id, prepare_images(prompt.images));
}

PreparedImages PreparedImageCache::images(uint64_t prompt) const {
    // One shared empty list answers for unknown ids, so callers can use the result without testing
    // for null.
    static const PreparedImages none = std::make_shared<const std::vector<PreparedImage>>();
    auto it = entries_.find(prompt);
    return it == entries_.end() ? none : it->second;
}

// A fold that was never toggled has no start time and counts as fully open, at 1; 0 is fully
// folded.
float PendingFold::progress(gui::TimePoint now) const {
    if (!started)
        return 1;
    return components::theme::transition_progress(expanded, *started, now);
}

bool PendingFold::animating(gui::TimePoint now) const {
    return started && components::theme::transition_running(*started, now);
}

void PendingFold::toggle(gui::TimePoint now) {
    // Without a start time the list is open, so the first toggle always closes it, whatever
    // `expanded` held before.
    if (!started) {
        expanded = false;
        started = now;
        return;
    }
    expanded = !expanded;
    // The new start is worked out from the old one rather than simply set to `now`, which would
    // lose how far a transition still running had come.
    started = components::theme::transition_reversed_start(*started, now);
}

size_t undelivered_prompts(const std::vector<agent::PendingPrompt>& prompts, bool paused) {
    // A failed prompt is not on its way: it waits for the user (resend, edit or remove), so it
    // must not keep the chat busy. It would otherwise hold the stop button and keep "Resume"
    // away for good once an agent died under it.
    return static_cast<size_t>(
        std::count_if(prompts.begin(), prompts.end(), [paused](const agent::PendingPrompt& p) {
            // With one prompt sending, one queued and one failed, the result is 2, or 1 while the
            // queue is paused.
            switch (p.status.kind) {
                case agent::PromptStatus::Kind::Sending:
                    return true;
                case agent::PromptStatus::Kind::Queued:
                    return !paused;
                case agent::PromptStatus::Kind::Failed:
                    return false;
            }
            // Reached for a status value without a case; it is not counted.
            return false;
        }));
}

std::string pending_label(std::string_view text, size_t image_count) {
    std::string out;
    bool space = false;
    // Has no step of its own: `decode` moves `i` past the character it reads, and `at` keeps where
    // that character began.
    for (size_t i = 0; i < text.size();) {
        const size_t at = i;
        if (utf8::is_space(utf8::decode(text, i))) {
            space = true;
            continue;
        }
        // Whitespace is remembered and written only when another character follows, so runs shrink
        // to one space and those at either end vanish: "  a \n b " becomes "a b".
        if (space && !out.empty())
            out.push_back(' ');
        space = false;
        // Copies the original bytes of the character instead of encoding the decoded value again.
        out.append(text.substr(at, i - at));
    }
    // A prompt whose text is empty or all whitespace is named by its images: two of them give "2
    // image(s)".
    if (out.empty())
        return std::to_string(image_count) + " image(s)";
    return out;
}

ImageStack image_stack(size_t images) {
    ImageStack stack;
    stack.shown = std::min(images, kMaxThumbnails);
    stack.hidden = images - stack.shown;
    // With no images the default size stays, and `shown - 1` is not computed, as it would wrap
    // around to a huge unsigned value.
    if (stack.shown > 0) {
        // Every thumbnail after the first adds 6 px of width and 2 px of height: one image takes
        // 32 by 32 px, four take 50 by 38. Images beyond four add to `hidden` and leave the size
        // as it is.
        const float extra = static_cast<float>(stack.shown - 1);
        stack.width = kThumbnail + 6 * extra;
        stack.height = kThumbnail + 2 * extra;
    }
    return stack;
}

// A prompt can be dropped only within the queue it was dragged from, and not on itself, where a
// move would change nothing.
bool accepts_drop(const PendingDrag& drag, uint64_t owner, uint64_t target) {
    return drag.owner == owner && drag.prompt != target;
}

std::optional<gui::AnyElement> render_pending_messages(const PendingStripProps& props,
                                                       PreparedImageCache& prepared,
                                                       PendingActionHandler act,
                                                       gui::Window& window, gui::App& app) {
    // Comes before the early return, so that a queue that has just become empty also lets go of
    // its prepared images.
    prepared.sync(props.prompts);
    if (props.prompts.empty())
        return std::nullopt;
    const gui::TimePoint now = app.now();
    const float progress = props.fold.progress(now);
    const bool animating = props.fold.animating(now);
    // Asks for one more frame per render, so the fold keeps moving until a render finds the
    // transition over, and then the requests stop.
    if (animating)
        window.request_animation_frame();

    auto title = gui::div()
                     .flex_1()
                     .min_w(gui::px(0))
                     .flex_row()
                     .items_center()
                     .opacity(0.6f)
                     .group_hover(kHeaderGroup, [](gui::Style& s) { s.opacity = 1.f; })
                     .child(gui::text(props.paused ? "Queue paused (" : "Queued ("))
                     .child(gui::div()
                                .text_color(gui::rgb(role::accent))
                                .child(gui::text(std::to_string(props.prompts.size()))))
                     .child(gui::text(")"));
    auto header_row = gui::div()
                          .w_full()
                          .h_full()
                          .flex_row()
                          .items_center()
                          .gap(gui::rems(0.25f))
                          .pl(gui::rems(0.375f))
                          .text_size(gui::abs_rems(0.75f))
                          .child(std::move(title));
    // Resume is offered only when the queue is paused and `props.idle` holds; a pause on its own
    // just changes the title.
    if (props.paused && props.idle) {
        header_row =
            std::move(header_row)
                .child(gui::div()
                           .id("chat-resume-queue")
                           .flex_row()
                           .items_center()
                           .gap(gui::rems(0.25f))
                           .p_x(gui::rems(0.25f))
                           .h(gui::rems(1.25f))
                           .opacity(0.6f)
                           .group_hover(kHeaderGroup, [](gui::Style& s) { s.opacity = 1.f; })
                           .cursor_pointer()
                           .child(icon("icons/play-fill.svg", 14))
                           .child(gui::text("Resume"))
                           .on_click([act](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                               // The button sits inside the header, whose own click folds the
                               // list; without this, resuming would fold it as well.
                               w.stop_propagation();
                               act({PendingAction::Kind::Resume}, w, app);
                           }));
    }
    // The arrow turns with the fold: no rotation when open, a quarter turn at progress 0.5 and a
    // half turn (pi) when folded.
    header_row = std::move(header_row)
                     .child(gui::div()
                                .size(gui::rems(1.5f))
                                .flex_none()
                                .flex_row()
                                .items_center()
                                .justify_center()
                                .opacity(0.6f)
                                .group_hover(kHeaderGroup, [](gui::Style& s) { s.opacity = 1.f; })
                                .child(gui::svg()
                                           .path("icons/down-fill.svg")
                                           .size(gui::px(14))
                                           .rotate((1.f - progress) * std::numbers::pi_v<float>)));
    auto header = gui::div()
                      .id("chat-pending-fold")
                      .w_full()
                      .h(gui::rems(1.5f))
                      .cursor_pointer()
                      .group(kHeaderGroup)
                      .on_click([act](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                          // Asks for the fold rather than toggling it here: `props` is read-only,
                          // so the handler has to bring about the change.
                          act({PendingAction::Kind::Fold}, w, app);
                      })
                      .child(std::move(header_row));

    // When fully folded the body stays an empty element and no rows are built; during a transition
    // the list must exist, so it is built as soon as progress is above 0.
    gui::AnyElement body_content = gui::div();
    if (progress > 0) {
        // True for a drag of any kind in the window; the drop targets check for themselves whether
        // it is a prompt they accept.
        const bool dragging = window.has_active_drag();
        auto list = gui::div()
                        .id("chat-pending-messages")
                        .w_full()
                        .flex_col()
                        .max_h(gui::rems(9.375f))
                        .overflow_y_scroll();
        // Relies on the sync above: each prompt in the list has an entry by now, so the empty
        // fallback list is not what a row receives.
        for (const QueuedPrompt& prompt : props.prompts)
            list = std::move(list).child(
                render_row(prompt, prepared.images(prompt.id), props, act, dragging, app));
        body_content = std::move(list);
    }
    auto body = components::Collapse(gui::ElementId("chat-pending-fold-body"),
                                     std::move(body_content), progress, animating);
    return gui::AnyElement(gui::div()
                               .w_full()
                               .min_w(gui::px(0))
                               .flex_col()
                               .text_color(gui::rgb(role::muted_text))
                               .text_size(gui::abs_rems(0.75f))
                               .child(std::move(header))
                               .child(std::move(body)));
}

}  // namespace zephrin::chat::pending
