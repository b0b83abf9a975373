#include "platform/engine/BoxIndex.h"

#include <algorithm>
#include <cmath>

namespace orv {

int TBoxIndex::Strip(double y)
{
    if (!(y > 0))
        return 0;
    return int(std::min(std::floor(y / kStrip), double(kStrips - 1)));
}

void TBoxIndex::Add(const QRectF& box, std::size_t tag)
{
    const int last = Strip(box.bottom());
    for (int s = Strip(box.top()); s <= last; ++s)
        FStrips[std::size_t(s)].push_back({box, tag});
    FEmpty = false;
}

bool TBoxIndex::Overlaps(const QRectF& area, std::size_t except) const
{
    if (FEmpty)
        return false;
    const int last = Strip(area.bottom());
    for (int s = Strip(area.top()); s <= last; ++s) {
        for (const TBox& b : FStrips[std::size_t(s)]) {
            if (b.tag != except && b.box.intersects(area))
                return true;
        }
    }
    return false;
}

void TBoxIndex::Clear()
{
    for (std::vector<TBox>& strip : FStrips)
        strip.clear();
    FEmpty = true;
}

} // namespace orv
