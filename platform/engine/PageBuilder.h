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

    // What the control printing now is: its texts and pictures carry it.
    void SetRole(Role role, std::uint8_t part)
    {
        role_ = role;
        part_ = part;
    }

    // Fills are decoration unless said otherwise (a band's background marks where the band begins).
    void Fill(const QRectF& r, const QColor& c, Role role = Role::Artifact);
    void Outline(const QRectF& r);
    // One line of GBK text whose line box starts at `top`; trailing line breaks never draw.
    void Text(double x, double top, std::string_view bytes, std::uint8_t font, const QColor& c);
    // `alt`: what the picture says in words (empty: decoration).
    void Image(const QRectF& r, const std::shared_ptr<const Picture>& picture, const QString& alt = {});

private:
    Page& page_;
    FontTable& fonts_;
    Role role_ = Role::Artifact;
    std::uint8_t part_ = 0;
};

} // namespace orv
