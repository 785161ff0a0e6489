// Rasterising SVG through Qt SVG. A renderer per call: QSvgRenderer is reentrant but not shared
// safely between threads, and the text is small next to what it draws.

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstring>

#include "gui/platform/svg_renderer.h"
#include "gui/text/harfbuzz_text_system.h"

namespace gui {
namespace {

// A document's text is drawn through Qt's font database, which reads fontconfig's font list once,
// when it is first used: by then the list must be current, not the settings-only configuration
// the built-in fonts are drawn with. Text takes an element whose name holds "text"; an entity
// could spell one out of character references.
void prepare_fonts_for(std::string_view svg) {
    if (svg.find("text") != std::string_view::npos ||
        svg.find("<!ENTITY") != std::string_view::npos)
        use_system_font_list();
}

}  // namespace

std::optional<Size<float>> svg_default_size(std::string_view svg) {
    prepare_fonts_for(svg);
    QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), qsizetype(svg.size())));
    if (!renderer.isValid())
        return std::nullopt;
    const QRectF box = renderer.viewBoxF();
    if (box.width() > 0 && box.height() > 0)
        return Size<float>{float(box.width()), float(box.height())};
    const QSize size = renderer.defaultSize();
    return Size<float>{float(size.width()), float(size.height())};
}

zephrin::Result<std::vector<uint8_t>> render_svg_rgba(std::string_view svg, Size<float> drawn,
                                                      uint32_t width, uint32_t height) {
    prepare_fonts_for(svg);
    QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), qsizetype(svg.size())));
    if (!renderer.isValid())
        return zephrin::Error("The SVG document cannot be drawn");
    QImage image(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return zephrin::Error("Cannot allocate SVG preview");
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The document fills `drawn` from the top-left corner; what lies beyond the pixels is
        // cut off, as the caller sized them.
        renderer.render(&painter, QRectF(0, 0, double(drawn.width), double(drawn.height)));
    }
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(y) * width * 4, image.constScanLine(int(y)),
                    size_t(width) * 4);
    return out;
}

}  // namespace gui
