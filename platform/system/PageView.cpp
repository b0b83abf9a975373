#include "platform/system/PageView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/engine/Canvas.h"
#include "platform/engine/LargeImage.h"
#include "platform/system/Accessibility.h"
#include "platform/system/Application.h"

namespace orv {

namespace {

// The paper in layout pixels, and the ground kept around each page (a
// twenty-fifth of the paper's length on every side, as print previews have it).
constexpr double kPaperWidthPx = kPaperWidth / kTenthsPerPixel;
constexpr double kPaperLengthPx = kPaperLength / kTenthsPerPixel;
constexpr double kGroundPx = kPaperLengthPx / 25;
constexpr double kSlotWidth = kPaperWidthPx + 2 * kGroundPx;
constexpr double kSlotHeight = kPaperLengthPx + 2 * kGroundPx;

const QColor kGround(0xA0, 0xA0, 0xA4);

// Rendered pages kept: those in view, and others while they take no more
// than this. A page too large to keep (a high zoom) is painted straight
// onto the screen each time part of it shows.
constexpr qint64 kCacheBytes = 32LL << 20;
constexpr qint64 kLargestKept = 16LL << 20;

qint64 Bytes(const QImage& image) { return image.sizeInBytes(); }

// A soft shadow along the right and bottom edges of a page.
void DrawShadow(QPainter& painter, const QRect& page)
{
    const int width = std::max(1, page.width() / 100);
    const QRect right(page.right() + 1, page.top() + width, width, page.height() - width);
    QLinearGradient across(right.topLeft(), right.topRight() + QPoint(1, 0));
    across.setColorAt(0, QColor(0, 0, 0, 255));
    across.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(right, across);
    const QRect bottom(page.left() + width, page.bottom() + 1, page.width() - width, width);
    QLinearGradient down(bottom.topLeft(), bottom.bottomLeft() + QPoint(0, 1));
    down.setColorAt(0, QColor(0, 0, 0, 255));
    down.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(bottom, down);
    const QRect corner(page.right() + 1, page.bottom() + 1, width, width);
    QRadialGradient round(corner.topLeft(), width);
    round.setColorAt(0, QColor(0, 0, 0, 255));
    round.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(corner, round);
}

} // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::OpenHandCursor);
    // Every pixel is painted here: Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &PageView::ViewChanged, this, [this] { Describe(); });
}

void PageView::Describe()
{
    const int count = PageCount();
    const int page = CurrentPage();
    const QString name = count > 0 ? tr("Page %1 of %2").arg(page).arg(count) : QString();
    // Every view change comes here (each step of a scroll): a screen reader
    // hears of a change of page, not of every step.
    if (name == described_)
        return;
    described_ = name;
    setAccessibleName(name);
    setAccessibleDescription(count > 0 ? PageText(pages_->PageAt(page - 1)) : QString());
}

void PageView::SetPages(const PageStore* pages)
{
    pages_ = pages;
    DropCache();
    current_ = 0;
    described_.clear(); // the same page number may now have other text
    failed_ = false;
    if (mode_ != ZoomMode::Custom)
        ApplyFit();
    UpdateScrollBars();
    viewport()->update();
    emit ViewChanged();
}

void PageView::PagesAdded()
{
    ApplyFit();
    UpdateScrollBars();
    // Only a page coming into view (or moving the pages, while they are
    // fewer than fill it) needs painting.
    if (VisiblePages().second >= PageCount() - 2)
        viewport()->update();
    emit ViewChanged();
}

int PageView::PageCount() const { return pages_ && pages_->Fonts() ? pages_->Count() : 0; }

int PageView::CurrentPage() const
{
    if (PageCount() == 0)
        return 0;
    return current_ > 0 ? current_ : PageAtMostRoom() + 1;
}

void PageView::SetCurrentPage(int page)
{
    if (page < 1 || page > PageCount())
        return;
    const double slot = kSlotHeight * Scale();
    const int view = viewport()->height();
    const double top = (page - 1) * slot;
    // A page that fits the view is shown whole, in its middle.
    verticalScrollBar()->setValue(int(std::lround(slot <= view ? top + slot / 2 - view / 2.0 : top)));
    current_ = page;
    emit ViewChanged();
}

void PageView::SetZoomFactor(double zoom) { Rezoom(zoom, ZoomMode::Custom); }
void PageView::ZoomIn() { Rezoom(zoom_ * 1.1, ZoomMode::Custom); }
void PageView::ZoomOut() { Rezoom(zoom_ / 1.1, ZoomMode::Custom); }

void PageView::FitToWidth() { Rezoom(FitZoom(ZoomMode::FitWidth), ZoomMode::FitWidth); }

void PageView::FitInView()
{
    const int page = CurrentPage();
    Rezoom(FitZoom(ZoomMode::FitPage), ZoomMode::FitPage);
    SetCurrentPage(page);
}

double PageView::Scale() const { return zoom_ * logicalDpiY() / kLayoutDpi; }

QSize PageView::ContentSize() const
{
    const double scale = Scale();
    return {int(kSlotWidth * scale), int(PageCount() * kSlotHeight * scale)};
}

QPoint PageView::Origin() const
{
    const QSize content = ContentSize();
    const QSize view = viewport()->size();
    // Content smaller than the view sits in its middle.
    return {content.width() < view.width() ? (view.width() - content.width()) / 2 : -horizontalScrollBar()->value(),
            content.height() < view.height() ? (view.height() - content.height()) / 2 : -verticalScrollBar()->value()};
}

QRect PageView::PageRect(int page) const
{
    const double scale = Scale();
    const qreal ratio = viewport()->devicePixelRatioF();
    const QPoint origin = Origin();
    // Whole pixels from the content's corner, so that scrolling moves a page by whole pixels.
    const int left = int(std::lround(kGroundPx * scale));
    const int top = int(std::lround(((page - 1) * kSlotHeight + kGroundPx) * scale));
    const int width = int(std::ceil(std::ceil(kPaperWidthPx * scale * ratio) / ratio));
    const int height = int(std::ceil(std::ceil(kPaperLengthPx * scale * ratio) / ratio));
    return {origin.x() + left, origin.y() + top, width, height};
}

std::pair<int, int> PageView::VisiblePages() const
{
    const int count = PageCount();
    if (count == 0)
        return {0, -1};
    const double slot = kSlotHeight * Scale();
    const double top = -Origin().y();
    const int first = std::clamp(int(std::floor(top / slot)), 0, count - 1);
    const int last = std::clamp(int(std::floor((top + viewport()->height() - 1) / slot)), 0, count - 1);
    return {first, last};
}

int PageView::PageAtMostRoom() const
{
    const auto [first, last] = VisiblePages();
    const double slot = kSlotHeight * Scale();
    const QPoint origin = Origin();
    const QRect view = viewport()->rect();
    int best = first;
    long long most = -1;
    for (int i = first; i <= last; ++i) {
        const QRect shown =
            QRect(origin.x(), origin.y() + int(std::lround(i * slot)), ContentSize().width(), int(std::lround(slot))) &
            view;
        const long long room = shown.isEmpty() ? 0 : 1LL * shown.width() * shown.height();
        if (room > most) { // the first of equals stays
            most = room;
            best = i;
        }
    }
    return best;
}

double PageView::FitZoom(ZoomMode mode) const
{
    // The view's size with no scroll bars, less the vertical bar where the
    // pages at that zoom are longer than the view: the same answer for the
    // same window, whatever the bars show now.
    const QSize area = maximumViewportSize();
    const int bar = verticalScrollBar()->sizeHint().width();
    const int count = std::max(1, PageCount());
    const auto fit = [&](int width) {
        double scale = width / kSlotWidth;
        if (mode == ZoomMode::FitPage)
            scale = std::min(scale, area.height() / kSlotHeight);
        return scale;
    };
    double scale = fit(area.width());
    if (count * kSlotHeight * scale > area.height())
        scale = fit(area.width() - bar);
    return scale * kLayoutDpi / logicalDpiY();
}

void PageView::ApplyFit()
{
    if (mode_ == ZoomMode::Custom)
        return;
    const double zoom = std::clamp(FitZoom(mode_), kMinZoom, kMaxZoom);
    if (std::abs(zoom - zoom_) > 1e-9)
        Rezoom(zoom, mode_);
}

void PageView::UpdateScrollBars()
{
    const QSize content = ContentSize();
    const QSize view = viewport()->size();
    QScrollBar* across = horizontalScrollBar();
    across->setRange(0, std::max(0, content.width() - view.width()));
    across->setPageStep(view.width());
    across->setSingleStep(std::max(1, view.width() / 20));
    QScrollBar* down = verticalScrollBar();
    down->setRange(0, std::max(0, content.height() - view.height()));
    if (mode_ == ZoomMode::FitPage) {
        // A page fits the view: a step is a page.
        const int slot = std::max(1, int(std::lround(kSlotHeight * Scale())));
        down->setPageStep(slot);
        down->setSingleStep(slot);
    } else {
        down->setPageStep(view.height());
        down->setSingleStep(std::max(1, view.height() / 20));
    }
}

void PageView::Rezoom(double zoom, ZoomMode mode)
{
    const QSize view = viewport()->size();
    const QSize before = ContentSize();
    const QPoint origin = Origin();
    const double x = before.width() > 0 ? (view.width() / 2.0 - origin.x()) / before.width() : 0.5;
    const double y = before.height() > 0 ? (view.height() / 2.0 - origin.y()) / before.height() : 0.0;
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    mode_ = mode;
    relayout_ = true;
    UpdateScrollBars();
    const QSize after = ContentSize();
    horizontalScrollBar()->setValue(int(std::lround(x * after.width() - view.width() / 2.0)));
    verticalScrollBar()->setValue(int(std::lround(y * after.height() - view.height() / 2.0)));
    relayout_ = false;
    current_ = 0;
    viewport()->update();
    emit ViewChanged();
}

void PageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    ApplyFit();
    UpdateScrollBars();
    emit ViewChanged();
}

void PageView::scrollContentsBy(int dx, int dy)
{
    if (relayout_)
        return; // the whole view is painted again anyway
    viewport()->scroll(dx, dy);
    current_ = 0;
    emit ViewChanged();
}

void PageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), kGround);
    const auto visible = VisiblePages();
    for (int i = visible.first; i <= visible.second; ++i) {
        const QRect page = PageRect(i + 1);
        const int shadow = std::max(1, page.width() / 100);
        if (!event->region().intersects(page.adjusted(0, 0, shadow, shadow)))
            continue;
        DrawShadow(painter, page);
        painter.fillRect(page, Qt::white);
        try {
            if (const QImage* image = Image(i)) {
                painter.drawImage(page.topLeft(), *image);
                continue;
            }
            // Too large to keep: only the part in view is painted, from the plan.
            painter.save();
            painter.setClipRegion(event->region() & page);
            painter.translate(page.topLeft());
            painter.scale(Scale(), Scale());
            PaintPage(painter, ScreenPage(i, Scale() * viewport()->devicePixelRatioF()), *pages_->Fonts(),
                      PageBackground::BlankPaper);
            painter.restore();
        } catch (const std::exception& e) {
            // Out of memory, most likely: the page stays blank, and the
            // failure is told once, outside the painting.
            if (!failed_) {
                failed_ = true;
                const std::string text = e.what();
                QTimer::singleShot(0, this, [text] { Application::ShowMessage(text); });
            }
        }
    }
    Trim(visible);
}

const QImage* PageView::Image(int index)
{
    const double scale = Scale() * viewport()->devicePixelRatioF();
    if (scale != cacheScale_) {
        DropCache();
        cacheScale_ = scale;
    }
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->page == index) {
            std::rotate(cache_.begin(), it, it + 1);
            return &cache_.front().image;
        }
    }
    const QSize size(int(std::ceil(kPaperWidthPx * scale)), int(std::ceil(kPaperLengthPx * scale)));
    const qint64 bytes = 4LL * size.width() * size.height();
    if (bytes > kLargestKept)
        return nullptr;
    // Room is made before the new page is painted, not after: the pages
    // kept and the one being painted stay within the bound together. A page
    // let go lends its memory to the new one (memory first touched is most
    // of what a page image costs, LargeImage.h), as it does while scrolling.
    QImage image = Trim(VisiblePages(), bytes, size);
    if (image.isNull())
        image = LargeImage(size, QImage::Format_RGB32);
    if (image.isNull())
        return nullptr; // no memory for it: painted straight on instead
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    PaintPage(painter, ScreenPage(index, scale), *pages_->Fonts(), PageBackground::BlankPaper);
    painter.end();
    image.setDevicePixelRatio(viewport()->devicePixelRatioF());
    cache_.insert(cache_.begin(), Rendered{index, std::move(image)});
    return &cache_.front().image;
}

Page PageView::ScreenPage(int index, double scale)
{
    if (scale != cacheScale_) {
        DropCache();
        cacheScale_ = scale;
    }
    Page page = pages_->PageAt(index);
    for (Primitive& p : page.prims) {
        if (p.kind != Primitive::Image || !p.picture)
            continue;
        const QSize pixels(int(std::ceil(p.rect.width() * scale)), int(std::ceil(p.rect.height() * scale)));
        if (!pixels.isEmpty())
            p.picture = pictures_.For(p.picture, pixels);
    }
    return page;
}

QImage PageView::Trim(std::pair<int, int> keep, qint64 room, QSize reuse)
{
    QImage spare;
    qint64 bytes = room;
    for (auto it = cache_.begin(); it != cache_.end();) {
        const bool shown = it->page >= keep.first && it->page <= keep.second;
        if (shown || bytes + Bytes(it->image) <= kCacheBytes) {
            bytes += Bytes(it->image);
            ++it;
        } else {
            if (spare.isNull() && it->image.size() == reuse)
                spare = std::move(it->image);
            it = cache_.erase(it);
        }
    }
    return spare;
}

void PageView::DropCache()
{
    cache_.clear();
    pictures_.Clear();
    cacheScale_ = 0;
}

void PageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // The pages follow the hand.
    dragging_ = true;
    dragFrom_ = event->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void PageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    const QPoint moved = at - dragFrom_;
    dragFrom_ = at;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
    event->accept();
}

void PageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    dragging_ = false;
    viewport()->setCursor(Qt::OpenHandCursor);
    event->accept();
}

} // namespace orv
