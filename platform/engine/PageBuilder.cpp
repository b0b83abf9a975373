#include "platform/engine/PageBuilder.h"

#include "platform/data/Gbk.h"
#include "platform/engine/FontTable.h"

namespace orv {

void TPageBuilder::Fill(const QRectF& r, const QColor& c)
{
    TPrim& p = FPage.prims.emplace_back();
    p.kind = TPrim::Fill;
    p.rect = r;
    p.color = c.rgb();
}

void TPageBuilder::Outline(const QRectF& r)
{
    TPrim& p = FPage.prims.emplace_back();
    p.kind = TPrim::Outline;
    p.rect = r;
}

void TPageBuilder::Text(double x, double top, std::string_view bytes, std::uint8_t font, const QColor& c)
{
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.remove_suffix(1);
    if (bytes.empty())
        return;
    TPrim& p = FPage.prims.emplace_back();
    p.kind = TPrim::Text;
    p.font = font;
    p.color = c.rgb();
    p.rect = QRectF(x, top + FFonts.Baseline(font), 0, 0);
    p.text = FromGbk(bytes);
}

void TPageBuilder::Image(const QRectF& r, const std::shared_ptr<const TPicture>& picture)
{
    TPrim& p = FPage.prims.emplace_back();
    p.kind = TPrim::Image;
    p.rect = r;
    p.picture = picture;
}

} // namespace orv
