// The preview's view of a page plan: the pages one under the other on a grey
// ground, each painted from the plan by the one paint routine (PaintPage)
// only when it comes into view, at the zoom shown. A few rendered pages are
// kept for scrolling back and forth; the rest are let go, so a statement of
// thousands of pages costs no more to show than one of three.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <vector>

#include "platform/system/PageStore.h"
#include "platform/system/ScreenPictures.h"

namespace orv {

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode { Custom, FitWidth, FitPage };

    explicit PageView(QWidget* parent = nullptr);

    // The pages to show; `pages` must outlive the view or the next call.
    // nullptr shows none.
    void SetPages(const PageStore* pages);
    // More pages were added to them: the view grows to take them in and
    // stays where it was.
    void PagesAdded();
    int PageCount() const;
    // The page that takes the most room in the view (the first of equals);
    // after SetCurrentPage the page asked for. 0 without pages.
    int CurrentPage() const;
    // Shows `page` (from 1) from its top, or centred when it fits the view.
    void SetCurrentPage(int page);

    // The zoom: 1 shows the paper at its actual size on the screen.
    double ZoomFactor() const { return zoom_; }
    void SetZoomFactor(double zoom);
    void ZoomIn();
    void ZoomOut();
    // The page width fills the view's width, and follows it.
    void FitToWidth();
    // The current page fits the view whole, and follows it.
    void FitInView();

    // Where `page` (from 1) is painted, in the viewport's coordinates.
    QRect PageRect(int page) const;

    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 10.0;

signals:
    // The page in view, the zoom or the document changed.
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Rendered {
        int page = 0; // index into the pages
        QImage image;
    };

    // Layout pixels to the view's logical pixels.
    double Scale() const;
    // The content's top-left corner in the viewport.
    QPoint Origin() const;
    QSize ContentSize() const;
    // The pages (indexes) the viewport shows some of.
    std::pair<int, int> VisiblePages() const;
    int PageAtMostRoom() const;
    // The zoom that fits the page's width, or the whole page, into the view.
    double FitZoom(ZoomMode mode) const;
    void ApplyFit();
    void UpdateScrollBars();
    // Sets the zoom keeping the point of the content at the viewport's centre there.
    void Rezoom(double zoom, ZoomMode mode);
    // The page rendered at the current scale: from the cache, or painted now
    // (null when it is too large to keep: it is then painted straight on).
    const QImage* Image(int index);
    // Page `index` as painted at device scale `scale`: its pictures at the size they show.
    Page ScreenPage(int index, double scale);
    // Lets go of the least recently used rendered pages outside `keep`
    // until the rest and `room` more bytes fit the cache's bound. Gives back
    // the image of a page let go whose size is `reuse`, to paint another
    // page into (null when there is none).
    QImage Trim(std::pair<int, int> keep, qint64 room = 0, QSize reuse = QSize());
    void DropCache();
    // Tells a screen reader the page shown and its text, when they change.
    void Describe();

    const PageStore* pages_ = nullptr;
    double zoom_ = 1.0;
    ZoomMode mode_ = ZoomMode::FitWidth;
    int current_ = 0;             // the page asked for, until the view moves; 0: the page at most room
    bool relayout_ = false;       // the zoom is changing: the scroll bars follow it, nothing moves by itself
    std::vector<Rendered> cache_; // most recently used first
    ScreenPictures pictures_;     // at the cache's scale
    double cacheScale_ = 0;       // device pixels per layout pixel the cache was painted at
    bool dragging_ = false;
    QPoint dragFrom_;
    bool failed_ = false;
    QString described_; // the page shown, as last told
};

} // namespace orv
