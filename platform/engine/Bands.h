// Bands: horizontal strips of a report that hold printable controls. A
// sub-detail band prints once per row of its table, between its own header
// and footer bands.
#pragma once

#include <QColor>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Plan.h"
#include "platform/engine/Printables.h"
#include "platform/engine/RowSource.h"

namespace orv {

class DetailBand;

// How far one composition has got through the rows of its sub-detail bands:
// what a band decides by whether it prints at a place. Every composition
// starts before the first row of each.
class RowsPrinted {
public:
    // Rows of `band` printed so far in this composition.
    std::size_t Of(const DetailBand& band) const;
    void Set(const DetailBand& band, std::size_t printed);
    // Every row bound to `band` has printed (at once when its table is empty;
    // never when it has none bound).
    bool Done(const DetailBand& band) const;
    // Rows bound to `band` remain to print.
    bool Left(const DetailBand& band) const;

private:
    std::vector<std::pair<const DetailBand*, std::size_t>> printed_;
};

class Band {
public:
    Band(std::string name, BandType type, int height) : name(std::move(name)), bandType(type), height(height) {}
    virtual ~Band() = default;
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    // Height in tenths of a millimetre, rounded to a whole tenth.
    int RoundedHeight() const;

    std::string name;
    BandType bandType;
    int height; // layout pixels
    QColor color = Qt::white;
    std::vector<Printable*> controls; // drawing order; owned by the report
    // Asked before the band prints at a place, with how far the composition
    // has got; returns whether it prints there. Unset: it always does.
    std::function<bool(const RowsPrinted& printed)> printsHere;
};

class DetailBand : public Band {
public:
    DetailBand(std::string name, int height) : Band(std::move(name), BandType::SubDetail, height) {}
    // Binds the rows it prints, one band each (nullptr: none). Without any
    // (none bound, or none there) it prints one row of empty values.
    void Bind(const RowSource* source) { rows_ = source; }
    const RowSource* Rows() const { return rows_; }
    std::size_t RowCount() const { return rows_ ? rows_->RowCount() : 0; }

    Band* headerBand = nullptr;
    Band* footerBand = nullptr;

private:
    const RowSource* rows_ = nullptr;
};

} // namespace orv
