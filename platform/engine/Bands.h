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

namespace orv {

class RecordTable;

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
    // Runs before the band prints; clearing the flag suppresses the band for this place.
    std::function<void(Band& sender, bool& printBand)> BeforePrint;
};

class DetailBand : public Band {
public:
    DetailBand(std::string name, int height) : Band(std::move(name), BandType::SubDetail, height) {}
    RecordTable* dataSet = nullptr;
    Band* headerBand = nullptr;
    Band* footerBand = nullptr;
    bool printIfEmpty = true;
};

} // namespace orv
