// The preview's page plan, kept packed in a file of its own. A long statement
// has hundreds of thousands of drawing primitives; as objects they take about
// 50 KB a page, packed about a fifth of that, which still grows with the
// statement (5,500 pages: 80 MB). The preview only ever paints a few pages at
// a time, so the packed pages go to an unlinked spool file (SpoolFile.h) as
// they are composed and each is read back and unpacked when painted, exactly
// as it was composed: the same primitives, texts, coordinates and pictures,
// and so the same pixels. What stays in memory per page is where it starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Plan.h"

namespace orv {

class SpoolFile;

class PageStore {
public:
    explicit PageStore(std::shared_ptr<const FontTable> fonts = {});
    ~PageStore();
    PageStore(PageStore&&) noexcept;
    PageStore& operator=(PageStore&&) noexcept;

    // Packs a page of this store's document (its fonts are the store's).
    // Throws when the spool file cannot be made or written (no room in TMPDIR).
    void Add(const Page& page);
    int Count() const { return int(pages_.size()); }
    bool Empty() const { return pages_.empty(); }
    // Page `index` (from 0) as it was added; pages can be read while more
    // are added.
    Page PageAt(int index) const;
    const std::shared_ptr<const FontTable>& Fonts() const { return fonts_; }

private:
    struct Scratch;
    struct Span {
        quint64 offset = 0;
        quint32 size = 0;
    };

    std::shared_ptr<const FontTable> fonts_;
    // Reused from page to page: packing one page needs no new allocations.
    std::unique_ptr<Scratch> scratch_;
    std::unique_ptr<SpoolFile> spool_; // made with the first page
    // What many pages share, once.
    std::vector<QRgb> colors_;
    std::vector<std::shared_ptr<const Picture>> pictures_;
    std::vector<QString> pictureTexts_;
    std::vector<std::string> bandNames_;
    std::vector<Span> pages_;
};

} // namespace orv
