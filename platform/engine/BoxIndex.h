// Boxes on a page (layout pixels), filed by horizontal strips so that asking
// whether an area overlaps any of them looks only at the boxes near it.
#pragma once

#include <QRectF>
#include <array>
#include <cstddef>
#include <vector>

namespace orv {

class BoxIndex {
public:
    // Every box carries a tag of the caller's (0 if it needs none).
    void Add(const QRectF& box, std::size_t tag = 0);
    // Whether `area` overlaps a box whose tag is not `except`.
    bool Overlaps(const QRectF& area, std::size_t except = kNoTag) const;
    bool Empty() const { return empty_; }
    void Clear();

    static constexpr std::size_t kNoTag = std::size_t(-1);

private:
    struct Box {
        QRectF box;
        std::size_t tag;
    };
    static constexpr double kStrip = 32;
    static constexpr int kStrips = 40; // 1280 layout pixels: an A4 page and some; the last strip takes the rest
    static int Strip(double y);

    std::array<std::vector<Box>, kStrips> strips_;
    bool empty_ = true;
};

} // namespace orv
