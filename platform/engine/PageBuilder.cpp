#include "platform/engine/PageBuilder.h"

#include "platform/data/Gbk.h"
#include "platform/engine/FontTable.h"

namespace orv {

void PageBuilder::Fill(const QRectF& r, const QColor& c, Role role)
{
    Primitive& p = page_.prims.emplace_back();
    p.kind = Primitive::Fill;
    p.role = role;
    p.rect = r;
    p.color = c.rgb();
}

void PageBuilder::Outline(const QRectF& r)
{
    Primitive& p = page_.prims.emplace_back();
    p.kind = Primitive::Outline;
    p.rect = r;
}

void PageBuilder::Text(double x, double top, std::string_view bytes, std::uint8_t font, const QColor& c)
{
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.remove_suffix(1);
    if (bytes.empty())
        return;
    Primitive& p = page_.prims.emplace_back();
    p.kind = Primitive::Text;
    p.role = role_;
    p.part = part_;
    p.font = font;
    p.color = c.rgb();
    p.rect = QRectF(x, top + fonts_.Baseline(font), 0, 0);
    p.text = FromGbk(bytes);
}

void PageBuilder::Image(const QRectF& r, const std::shared_ptr<const Picture>& picture, const QString& alt)
{
    Primitive& p = page_.prims.emplace_back();
    p.kind = Primitive::Image;
    p.role = role_;
    p.part = part_;
    p.text = alt;
    p.rect = r;
    p.picture = picture;
}

} // namespace orv
