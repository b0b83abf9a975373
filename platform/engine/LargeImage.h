// An image whose pixels live in a LargeBuffer (platform/data/LargeBuffer.h):
// for images drawn or decoded into at once, where first touching ordinary
// memory a 4 KiB page at a time is most of the cost.
#pragma once

#include <QImage>
#include <QSize>

namespace orv {

// A null image when the memory cannot be had, as QImage's own constructor.
// A copy made of it (a detach) is an ordinary image.
QImage LargeImage(QSize size, QImage::Format format);

} // namespace orv
