// The preview's page plan, kept packed. A long statement has hundreds of
// thousands of drawing primitives; as objects they take about 50 KB a page
// (a 1,100-page statement: 55 MB), packed about a fifth of that. The preview
// only ever paints a few pages at a time, so each is unpacked when painted,
// exactly as it was composed: the same primitives, texts, coordinates and
// pictures, and so the same pixels.
#pragma once

#include <QByteArray>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Plan.h"

namespace orv {

class PageStore {
public:
    explicit PageStore(std::shared_ptr<const FontTable> fonts = {}) : fonts_(std::move(fonts)) {}

    // Packs a page of this store's document (its fonts are the store's).
    void Add(const Page& page);
    int Count() const { return int(pages_.size()); }
    bool Empty() const { return pages_.empty(); }
    // Page `index` (from 0) as it was added.
    Page PageAt(int index) const;
    const std::shared_ptr<const FontTable>& Fonts() const { return fonts_; }
    // The bytes the packed pages take, tables included (for the benchmarks).
    qint64 Bytes() const;

private:
    std::shared_ptr<const FontTable> fonts_;
    // What many pages share, once.
    std::vector<QRgb> colors_;
    std::vector<std::shared_ptr<const Picture>> pictures_;
    std::vector<std::string> bandNames_;
    std::vector<QByteArray> pages_;
};

} // namespace orv
