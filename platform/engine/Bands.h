// Bands: horizontal strips of a report that hold printable controls. A
// sub-detail band prints once per row of its table, between its own header
// and footer bands.
#pragma once

#include <QColor>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Plan.h"
#include "platform/engine/Printables.h"
#include "platform/engine/RowSource.h"

namespace orv {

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
    // Asked before the band prints at a place; false leaves it out there.
    std::function<bool()> printsHere;
};

class DetailBand : public Band {
public:
    DetailBand(std::string name, int height) : Band(std::move(name), BandType::SubDetail, height) {}
    // The rows it prints, one band each; without any (none bound, or none
    // there) it prints one row of empty values when printIfEmpty is set.
    const RowSource* rows = nullptr;
    // The row its run stands on: 0 as the run starts, one further after each
    // row has printed, so RowCount() once every row has. Field texts read
    // this row.
    std::size_t row = 0;
    // Binds the rows (nullptr: none), the run standing before the first.
    void Bind(const RowSource* source)
    {
        rows = source;
        row = 0;
    }
    // Every bound row has printed (at once when there are none).
    bool RowsDone() const { return rows && row >= rows->RowCount(); }
    // Bound rows remain to print.
    bool RowsLeft() const { return rows && row < rows->RowCount(); }
    Band* headerBand = nullptr;
    Band* footerBand = nullptr;
    bool printIfEmpty = true;
};

} // namespace orv
