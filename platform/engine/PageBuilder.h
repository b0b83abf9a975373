// Collects a page's primitives while its bands print.
#pragma once

#include <QColor>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/engine/Plan.h"

namespace orv {

class FontTable;

class PageBuilder {
public:
    PageBuilder(Page& page, FontTable& fonts) : page_(page), fonts_(fonts) {}
    FontTable& Fonts() const { return fonts_; }

    void Fill(const QRectF& r, const QColor& c);
    void Outline(const QRectF& r);
    // One line of GBK text whose line box starts at `top`; trailing line breaks never draw.
    void Text(double x, double top, std::string_view bytes, std::uint8_t font, const QColor& c);
    void Image(const QRectF& r, const std::shared_ptr<const Picture>& picture);

private:
    Page& page_;
    FontTable& fonts_;
};

} // namespace orv
