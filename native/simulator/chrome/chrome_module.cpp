// The device chrome and screenshots, as a module of its own loaded on their first use: the PDF
// reader and the few dozen libraries it brings are needed only when a simulator pane shows a
// device, so a launch does not load them. The bridge forwards its chrome and screenshot entry
// points here (simulator_bridge.cpp).
//
// A chrome is read from a device type bundle (its profile, its capabilities, and the DeviceKit
// chrome bundle the profile names, whose chrome.json and PDF parts draw the device) and renders an
// overlay per quarter turn with the screen cut out; screenshots are the display bare, with the
// screen's rounded corners, or inside the frame, turned and encoded as PNG. Bitmaps are cairo
// image surfaces: 32-bit native-endian ARGB with premultiplied alpha, that is B, G, R, A in memory.

#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/bounded_json.h"
#include "simulator/capabilities.h"
#include "simulator/chrome/chrome_layout.h"
#include "simulator/property_list.h"
#include "simulator/simulator_bridge.h"

// C linkage and default visibility let these functions be looked up by their plain names once the
// module is loaded.
#define ZEPHRIN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace zephrin::sim_bridge {
namespace {

using json = nlohmann::json;

// What is left of a chromeIdentifier after this prefix names the chrome's folder:
// "com.apple.dt.devicekit.chrome.phone" leads to "phone.devicechrome".
constexpr const char* kChromePrefix = "com.apple.dt.devicekit.chrome.";
// cairo's largest image surface.
constexpr int64_t kMaxSide = 32767;
// Aspect ratios closer than this count as the same screen.
constexpr double kAspectTolerance = 0.02;

// Page 1 of a PDF part, with its size in points.
struct Page {
    // Copies of a Page share one poppler page, so a Page can be put into a Part by value; the last
    // copy to go releases it.
    std::shared_ptr<PopplerPage> page;
    double width{0};
    double height{0};
};

struct Part {
    Page page;
    ChromeRect rect;
};

// Rectangles here are in points, with the origin at the canvas's top left corner. The canvas holds
// the body plus its padding, and a screen larger than the body may reach past it into negative
// coordinates.
struct Artwork {
    ChromeSize canvas;
    ChromeRect screen;
    std::vector<Part> body;
    std::vector<Part> buttons;
};

// The object behind the module's void* handle. An empty artwork means there is no frame to draw,
// though the mask, radius and scale still serve for cutting screenshots to shape.
struct Chrome {
    std::optional<Page> mask;
    // In points; multiplied by the scale it gives the corner radius in display pixels, so 5 at
    // scale 2 rounds by 10 pixels.
    double radius{0};
    double scale{1};
    std::optional<Artwork> artwork;
};

// An absent name, a file that cannot be opened and a document without pages give the same empty
// result, so callers can pass the outcome of a lookup straight in.
std::optional<Page> open_page(const std::string& resources,
                              const std::optional<std::string>& name) {
    if (!name)
        return std::nullopt;
    const std::string path = resources + "/" + *name + ".pdf";
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return std::nullopt;
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    // The reason for a failure is dropped; the null document below is what decides. Clearing an
    // error that was not set does nothing.
    g_clear_error(&error);
    if (!document)
        return std::nullopt;
    PopplerPage* first = poppler_document_get_n_pages(document) > 0
                             ? poppler_document_get_page(document, 0)
                             : nullptr;
    // The page keeps its document.
    g_object_unref(document);
    if (!first)
        return std::nullopt;
    Page page;
    // The pointer takes over the reference held in `first`. A GObject is given back with
    // g_object_unref, so the default delete must not run on it.
    page.page = std::shared_ptr<PopplerPage>(first, [](PopplerPage* p) { g_object_unref(p); });
    poppler_page_get_size(first, &page.width, &page.height);
    return page;
}

std::optional<std::string> text_of(const json& value) {
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// A missing key, or a value that is not an object, yields a shared null, which lets lookups be
// chained without checks. The result otherwise refers into `object`, which must outlive it.
const json& member(const json& object, const char* key) {
    static const json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Missing or non-numeric values count as 0, so a description without devicePadding simply has no
// padding.
double number_of(const json& object, const char* key) {
    const json& v = member(object, key);
    return v.is_number() ? v.get<double>() : 0.0;
}

// An absent point stays distinct from (0, 0), because button placement treats a missing normal or
// rollover point differently. A point object lacking one coordinate gets 0 for it.
std::optional<ChromePoint> point_of(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_object())
        return std::nullopt;
    return ChromePoint{number_of(v, "x"), number_of(v, "y")};
}

std::optional<json> read_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Malformed text and text nested too deeply both come back as a discarded value rather than an
    // exception, and are reported like a file that cannot be read.
    json value = parse_json_bounded(text, nullptr, JsonFailure::Discards);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string without_prefix(std::string id) {
    const std::string prefix = kChromePrefix;
    // The search restarts from the beginning after an erasure, so an occurrence formed by the
    // joined remains is removed too.
    for (size_t at = id.find(prefix); at != std::string::npos; at = id.find(prefix))
        id.erase(at, prefix.size());
    return id;
}

// Null is returned only for a profile that cannot be read or is not a dictionary. The later early
// returns hand back the chrome as filled so far, without artwork, so a broken frame still leaves a
// usable screen shape.
std::unique_ptr<Chrome> load_chrome(const std::string& bundle, const std::string& chrome_folder) {
    const std::string resources = bundle + "/Contents/Resources";
    auto profile = PropertyList::read(resources + "/profile.plist");
    if (!profile || !profile->root().is_dict())
        return nullptr;
    auto chrome = std::make_unique<Chrome>();
    std::optional<IntegratedDisplay> display;
    if (auto capabilities = read_capabilities(bundle))
        display = integrated_display(*capabilities);
    double w = display ? display->width : 0, h = display ? display->height : 0;
    // A mask overrides the display's size from the capabilities, one point of its page counting as
    // one display pixel: a 120 × 240 mask at scale 2 is a screen of 60 × 120 points.
    chrome->mask = open_page(resources, profile->root()["framebufferMask"].text());
    if (chrome->mask) {
        w = chrome->mask->width;
        h = chrome->mask->height;
    }
    chrome->radius = display ? display->corner_radius : 0;
    // Here 0 stands for an unknown scale and is kept apart from chrome->scale, since the branches
    // below must tell an unknown scale from a scale of 1.
    double s = display ? display->scale : 0;
    // The answer whenever the frame artwork cannot be had.
    chrome->scale = s <= 1 ? 1 : s;
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(w > 0) || !(h > 0))
        return chrome;
    const std::string name =
        without_prefix(profile->root()["chromeIdentifier"].text().value_or(std::string()));
    if (name.empty())
        return chrome;
    // The folder is joined without a separator, so chrome_folder must end with a slash.
    const std::string parts = chrome_folder + name + ".devicechrome/Contents/Resources";
    auto description = read_json(parts + "/chrome.json");
    if (!description || !description->is_object())
        return chrome;
    const json& images = member(*description, "images");
    if (!images.is_object())
        return chrome;
    const json& padding = member(images, "devicePadding");
    const double left = number_of(padding, "left"), top = number_of(padding, "top");

    Artwork art;
    if (auto composite = open_page(parts, text_of(member(images, "composite")))) {
        // A one-piece body has a width to compare the display with, so an unknown scale can be
        // estimated: 1179 pixels over 400 points gives 3.
        if (!(s > 0))
            s = estimated_scale(w, composite->width);
        const ChromeRect body{left, top, composite->width, composite->height};
        // The screen is centred on the body. For 1179 × 2556 pixels at scale 3 it measures 393 ×
        // 852 points; on a 400 × 800 body at (10, 20) it starts at (13.5, -6).
        art.screen = composite_screen(body, w, h, s);
        art.body.push_back({*composite, body});
    } else {
        // The pieces are laid out around the screen's size in points, which cannot be worked out
        // without a scale.
        if (!(s > 0))
            return chrome;
        std::vector<Page> pieces;
        // The order of kNinePartNames fixes the indices used below: the top left corner is 0, and
        // top, bottom, left and right are 4 to 7. One missing piece gives up the whole artwork.
        for (const char* piece : kNinePartNames) {
            auto page = open_page(parts, text_of(member(images, piece)));
            if (!page)
                return chrome;
            pieces.push_back(*page);
        }
        const json& sizing = member(images, "sizing");
        NinePartInput in;
        in.left = left;
        in.top = top;
        in.left_width = number_of(sizing, "leftWidth");
        in.top_height = number_of(sizing, "topHeight");
        in.right_width = number_of(sizing, "rightWidth");
        in.bottom_height = number_of(sizing, "bottomHeight");
        // Display pixels become points here: 60 × 90 pixels at scale 3 are 20 × 30 points.
        in.screen_width = w / s;
        in.screen_height = h / s;
        in.corner = {pieces[0].width, pieces[0].height};
        in.top_piece_height = pieces[4].height;
        in.bottom_piece_height = pieces[5].height;
        in.left_piece_width = pieces[6].width;
        in.right_piece_width = pieces[7].width;
        const NinePartLayout layout = nine_part_layout(in);
        art.screen = layout.screen;
        // The layout returns its rectangles in the order of the pieces, so the two are paired by
        // index.
        for (size_t i = 0; i < pieces.size(); ++i)
            art.body.push_back({pieces[i], layout.pieces[i]});
    }
    std::vector<ChromeRect> rects;
    for (const Part& part : art.body)
        rects.push_back(part.rect);
    // The union is taken over the body before buttons are added, because buttons are placed
    // relative to the body's edges and must not shift one another.
    const ChromeRect u = union_of(rects);
    const json& inputs = member(*description, "inputs");
    if (inputs.is_array())
        for (const json& input : inputs) {
            if (!input.is_object())
                continue;
            auto page = open_page(parts, text_of(member(input, "image")));
            // A button without a readable image is skipped and the rest of the frame kept, unlike
            // a missing body piece.
            if (!page)
                continue;
            const json& offsets = member(input, "offsets");
            ButtonInput button{{page->width, page->height},
                               point_of(offsets, "normal"),
                               point_of(offsets, "rollover"),
                               text_of(member(input, "align")).value_or(std::string()),
                               text_of(member(input, "anchor")).value_or(std::string())};
            art.buttons.push_back({*page, place_button(button, u)});
        }
    // Left and top padding are already in the body's position, so only right and bottom are added:
    // 10 + 400 + 10 makes 420 points. Buttons do not widen the canvas; one that sticks out shows
    // only as far as the padding reaches.
    art.canvas = {u.max_x() + number_of(padding, "right"),
                  u.max_y() + number_of(padding, "bottom")};
    // The fallback scale is replaced only now that the artwork is complete, so the earlier returns
    // leave it in place.
    chrome->scale = s;
    chrome->artwork = std::move(art);
    return chrome;
}

// An artwork rectangle placed in a bitmap at k pixels per point.
ChromeRect placed(const ChromeRect& r, double k) {
    return {k * r.x, k * r.y, k * r.width, k * r.height};
}

void draw_page(cairo_t* cr, const Page& page, const ChromeRect& r) {
    // Guards the divisions below; a page without a size draws nothing.
    if (!(page.width > 0) || !(page.height > 0))
        return;
    cairo_save(cr);
    // The clip is set before the transform, while r is still in the caller's coordinates, and
    // keeps page content outside the page's box from spilling onto neighbouring parts. The restore
    // drops both.
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    cairo_translate(cr, r.x, r.y);
    // Width and height are scaled separately, so a page is stretched to fill its rectangle.
    cairo_scale(cr, r.width / page.width, r.height / page.height);
    poppler_page_render(page.page.get(), cr);
    cairo_restore(cr);
}

void draw_parts(cairo_t* cr, const Artwork& art, double k) {
    // Buttons go first so that the body covers whatever part of them lies under it.
    for (const Part& part : art.buttons)
        draw_page(cr, part.page, placed(part.rect, k));
    for (const Part& part : art.body)
        draw_page(cr, part.page, placed(part.rect, k));
}

void rounded_rect(cairo_t* cr, const ChromeRect& r, double radius) {
    // Half the shorter side is the most a corner can take before arcs overlap: 50 on a 60 × 120
    // rectangle becomes 30. A negative radius becomes 0.
    radius = std::max(0.0, std::min({radius, r.width / 2, r.height / 2}));
    if (radius == 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    const double pi = M_PI;
    // Without a new sub-path, cairo would join an existing current point to the first arc with a
    // line. The y axis points down, so the arcs run clockwise from the top right corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.max_x() - radius, r.min_y() + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.max_x() - radius, r.max_y() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.min_x() + radius, r.max_y() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.min_x() + radius, r.min_y() + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// The screen's shape applied with `op`: the mask drawn into the rectangle, or without one the
// rounded rectangle.
void apply_screen_shape(cairo_t* cr, const Chrome& chrome, const ChromeRect& r,
                        cairo_operator_t op) {
    if (chrome.mask) {
        // The mask is first drawn into a group and then applied as one picture. With `op` set
        // during the page's rendering, it would act on the page's separate drawing steps instead
        // of on the finished shape.
        cairo_push_group(cr);
        draw_page(cr, *chrome.mask, r);
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, op);
        cairo_paint(cr);
    } else {
        rounded_rect(cr, r, chrome.scale * chrome.radius);
        cairo_set_operator(cr, op);
        // CAIRO_OPERATOR_DEST_IN also acts outside the filled path, which is what clears the
        // corners; CAIRO_OPERATOR_DEST_OUT touches just the inside.
        cairo_fill(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Gives a transparent surface, or null for a size out of range or a failed creation. Sizes arrive
// as 64-bit values so that they are checked before being narrowed to int.
SurfacePtr new_surface(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return {nullptr, cairo_surface_destroy};
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                    static_cast<int>(height));
    // cairo reports failure through an error surface, not a null pointer, so the status is asked,
    // and the error surface is released as well.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {nullptr, cairo_surface_destroy};
    }
    return {s, cairo_surface_destroy};
}

// Draws a surface scaled into a rectangle, with the best interpolation.
void draw_surface(cairo_t* cr, cairo_surface_t* image, const ChromeRect& r) {
    const double iw = cairo_image_surface_get_width(image);
    const double ih = cairo_image_surface_get_height(image);
    cairo_save(cr);
    cairo_translate(cr, r.x, r.y);
    cairo_scale(cr, r.width / iw, r.height / ih);
    cairo_set_source_surface(cr, image, 0, 0);
    // The filter belongs to the source pattern, so it must be set after the source; setting a new
    // source would lose it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The display image cut to the screen's shape.
SurfacePtr masked_screen(cairo_surface_t* image, const Chrome& chrome) {
    const int wi = cairo_image_surface_get_width(image), hi = cairo_image_surface_get_height(image);
    SurfacePtr out = new_surface(wi, hi);
    if (!out)
        return out;
    cairo_t* cr = cairo_create(out.get());
    draw_surface(cr, image, {0, 0, double(wi), double(hi)});
    // The image has to be there first, as this operator keeps existing pixels where the shape
    // covers them and clears the others.
    apply_screen_shape(cr, chrome, {0, 0, double(wi), double(hi)}, CAIRO_OPERATOR_DEST_IN);
    cairo_destroy(cr);
    return out;
}

bool aspects_differ(double w1, double h1, double w2, double h2) {
    // The difference is relative: 62 × 120 against 60 × 120 is about 3.3 % off and differs, while
    // 61 × 120 is about 1.7 % off and passes.
    return std::fabs((w1 / h1) / (w2 / h2) - 1) >= kAspectTolerance;
}

// cairo delivers the PNG in successive chunks; the closure is the string that collects them.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace
}  // namespace zephrin::sim_bridge

using namespace zephrin::sim_bridge;

// The caller owns the returned handle and gives it back through zephrin_simchrome_release.
ZEPHRIN_MODULE_EXPORT void* zephrin_simchrome_load(const char* bundle_path,
                                                   const char* chrome_folder) {
    if (!bundle_path || !chrome_folder)
        return nullptr;
    return load_chrome(bundle_path, chrome_folder).release();
}

ZEPHRIN_MODULE_EXPORT bool zephrin_simchrome_framed(void* handle) {
    return handle && static_cast<Chrome*>(handle)->artwork.has_value();
}

ZEPHRIN_MODULE_EXPORT void zephrin_simchrome_release(void* handle) {
    // The cast back to Chrome is what makes its destructor run and release the pages. A null
    // handle is harmless here.
    delete static_cast<Chrome*>(handle);
}

// Returns tightly packed rows of four bytes per pixel with straight alpha, in a buffer the caller
// frees with free(). For odd quarter turns the bitmap's width is geometry[1] and its height
// geometry[0].
ZEPHRIN_MODULE_EXPORT uint8_t* zephrin_simchrome_overlay(void* handle, int32_t quarter_turns,
                                                         double geometry[6]) {
    const auto* chrome = static_cast<const Chrome*>(handle);
    if (!chrome || !chrome->artwork || !geometry)
        return nullptr;
    const Artwork& art = *chrome->artwork;
    const int64_t w = scaled_pixels(art.canvas.width, chrome->scale);
    const int64_t h = scaled_pixels(art.canvas.height, chrome->scale);
    // Keeps the turn within 0 to 3, negative values included: 5 becomes 1 and -1 becomes 3.
    const int32_t q = quarter_turns & 3;
    const int64_t bw = (q & 1) ? h : w, bh = (q & 1) ? w : h;
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
        return nullptr;
    // Zeroed memory is a transparent bitmap, so whatever the artwork leaves undrawn stays clear.
    auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bw * bh), 4));
    if (!pixels)
        return nullptr;
    // The surface draws into `pixels` without owning it, so the two are released separately. The
    // side limit above keeps the row length well within an int.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(bw),
                                            static_cast<int>(bh), static_cast<int>(bw * 4));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::free(pixels);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    // Turned clockwise about the bitmap's centre, as the display is.
    cairo_translate(cr, bw / 2.0, bh / 2.0);
    cairo_rotate(cr, q * M_PI / 2);
    // The last transform applies to the drawing first: the centre moves to the origin, is turned,
    // then moved to the bitmap's centre. In a 1302 × 2796 canvas turned once, the point (1295,
    // 700) lands at (2096, 1295).
    cairo_translate(cr, -w / 2.0, -h / 2.0);
    draw_parts(cr, art, chrome->scale);
    // The cut comes after the parts are drawn, so it goes through body and buttons alike.
    apply_screen_shape(cr, *chrome, placed(art.screen, chrome->scale), CAIRO_OPERATOR_DEST_OUT);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // Done after cairo has let go of the buffer, since cairo itself works with premultiplied
    // colours: 64 at alpha 128 becomes 127.
    unpremultiply(pixels, static_cast<size_t>(bw * bh));
    // The geometry describes the unturned overlay whatever the turn: its size in pixels, then the
    // screen as fractions of the canvas, which can be negative when the screen is larger than the
    // body.
    geometry[0] = static_cast<double>(w);
    geometry[1] = static_cast<double>(h);
    geometry[2] = art.screen.x / art.canvas.width;
    geometry[3] = art.screen.y / art.canvas.height;
    geometry[4] = art.screen.width / art.canvas.width;
    geometry[5] = art.screen.height / art.canvas.height;
    return pixels;
}

// Mode 2 asks for the frame; other modes from 1 up cut the display to its shape, and lower ones
// leave it bare. The caller frees the result with free(), and `length` is written only on success.
ZEPHRIN_MODULE_EXPORT uint8_t* zephrin_simchrome_screenshot(const ZephrinSimFrame* frame,
                                                            void* handle, int32_t mode,
                                                            int32_t quarter_turns,
                                                            intptr_t* length) {
    if (!frame || frame->pixel_format != ZEPHRIN_SIM_PIXEL_FORMAT_BGRA || !frame->pixels ||
        frame->width < 1 || frame->height < 1 || frame->bytes_per_row < int64_t{frame->width} * 4 ||
        !length)
        return nullptr;
    // The display's picture without its alpha.
    SurfacePtr image = new_surface(frame->width, frame->height);
    if (!image)
        return nullptr;
    {
        // cairo ignores the fourth byte of an RGB24 pixel, so painting through such a surface
        // makes the picture opaque: an alpha of 7 in the frame becomes 255.
        cairo_surface_t* rgb =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame->width, frame->height);
        if (cairo_surface_status(rgb) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(rgb);
            return nullptr;
        }
        cairo_surface_flush(rgb);
        uint8_t* dst = cairo_image_surface_get_data(rgb);
        const int stride = cairo_image_surface_get_stride(rgb);
        // Rows are copied singly because the frame's row length and cairo's stride may differ. The
        // flush before and the mark_dirty after are what cairo requires around direct pixel
        // access.
        for (int32_t y = 0; y < frame->height; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * stride,
                        frame->pixels + static_cast<size_t>(y) * frame->bytes_per_row,
                        static_cast<size_t>(frame->width) * 4);
        cairo_surface_mark_dirty(rgb);
        cairo_t* cr = cairo_create(image.get());
        cairo_set_source_surface(cr, rgb, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(rgb);
    }
    const double iw = frame->width, ih = frame->height;
    const auto* chrome = static_cast<const Chrome*>(handle);
    SurfacePtr result = std::move(image);
    // A mask of other proportions would cut the wrong shape, so the display is then left bare,
    // even when a frame was asked for.
    const bool mask_differs = chrome && chrome->mask && chrome->mask->height > 0 &&
                              aspects_differ(iw, ih, chrome->mask->width, chrome->mask->height);
    if (chrome && mode >= 1 && !mask_differs) {
        const Artwork* art = chrome->artwork ? &*chrome->artwork : nullptr;
        // A display that does not fit the artwork's screen falls back to being cut to shape
        // without the frame.
        const bool framed = mode == 2 && art &&
                            !(art->screen.height > 0 &&
                              aspects_differ(iw, ih, art->screen.width, art->screen.height));
        SurfacePtr screen = masked_screen(result.get(), *chrome);
        if (!screen)
            return nullptr;
        if (framed) {
            // Pixels per point come from the frame's own width, not from the chrome's scale, so
            // the display keeps its width in pixels: 60 pixels on a 30-point screen give 2, and a
            // 40 × 80 body becomes 80 × 160.
            const double k = iw / art->screen.width;
            SurfacePtr canvas = new_surface(scaled_pixels(art->canvas.width, k),
                                            scaled_pixels(art->canvas.height, k));
            if (!canvas)
                return nullptr;
            cairo_t* cr = cairo_create(canvas.get());
            // No hole is cut here, unlike in the overlay: the display goes on top, and the body
            // shows through where the screen's shape cleared it.
            draw_parts(cr, *art, k);
            draw_surface(cr, screen.get(), placed(art->screen, k));
            cairo_destroy(cr);
            result = std::move(canvas);
        } else {
            result = std::move(screen);
        }
    }
    if (const int32_t q = quarter_turns & 3; q != 0) {
        const int rw = cairo_image_surface_get_width(result.get());
        const int rh = cairo_image_surface_get_height(result.get());
        // Odd quarter turns swap the sides, so an 80 × 160 picture becomes 160 × 80.
        SurfacePtr turned = new_surface((q & 1) ? rh : rw, (q & 1) ? rw : rh);
        if (!turned)
            return nullptr;
        cairo_t* cr = cairo_create(turned.get());
        cairo_translate(cr, cairo_image_surface_get_width(turned.get()) / 2.0,
                        cairo_image_surface_get_height(turned.get()) / 2.0);
        cairo_rotate(cr, q * M_PI / 2);
        cairo_translate(cr, -rw / 2.0, -rh / 2.0);
        cairo_set_source_surface(cr, result.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        cairo_paint(cr);
        cairo_destroy(cr);
        result = std::move(turned);
    }
    std::string png;
    cairo_surface_flush(result.get());
    if (cairo_surface_write_to_png_stream(result.get(), append_png, &png) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failure.
    auto* out = static_cast<uint8_t*>(std::malloc(std::max<size_t>(png.size(), 1)));
    if (!out)
        return nullptr;
    std::memcpy(out, png.data(), png.size());
    *length = static_cast<intptr_t>(png.size());
    return out;
}
