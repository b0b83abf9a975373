#include "platform/engine/BoxIndex.h"

#include <algorithm>
#include <cmath>

namespace orv {

int BoxIndex::Strip(double y)
{
    if (!(y > 0))
        return 0;
    return int(std::min(std::floor(y / kStrip), double(kStrips - 1)));
}

void BoxIndex::Add(const QRectF& box, std::size_t tag)
{
    const int last = Strip(box.bottom());
    for (int s = Strip(box.top()); s <= last; ++s)
        strips_[std::size_t(s)].push_back({box, tag});
    empty_ = false;
}

bool BoxIndex::Overlaps(const QRectF& area, std::size_t except) const
{
    if (empty_)
        return false;
    const int last = Strip(area.bottom());
    for (int s = Strip(area.top()); s <= last; ++s) {
        for (const Box& b : strips_[std::size_t(s)]) {
            if (b.tag != except && b.box.intersects(area))
                return true;
        }
    }
    return false;
}

void BoxIndex::Clear()
{
    for (std::vector<Box>& strip : strips_)
        strip.clear();
    empty_ = true;
}

} // namespace orv
