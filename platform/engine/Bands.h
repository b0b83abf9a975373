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

class TMemoryData;

class TQRBand {
public:
    TQRBand(std::string name, TBandType type, int height) : Name(std::move(name)), BandType(type), Height(height) {}
    virtual ~TQRBand() = default;
    TQRBand(const TQRBand&) = delete;
    TQRBand& operator=(const TQRBand&) = delete;

    // Height in tenths of a millimetre, rounded to a whole tenth.
    int RoundedHeight() const;

    std::string Name;
    TBandType BandType;
    int Height; // layout pixels
    QColor Color = Qt::white;
    std::vector<TQRPrintable*> Controls; // drawing order; owned by the report
    // Runs before the band prints; clearing the flag suppresses the band for this place.
    std::function<void(TQRBand& sender, bool& printBand)> BeforePrint;
};

class TQRSubDetail : public TQRBand {
public:
    TQRSubDetail(std::string name, int height) : TQRBand(std::move(name), TBandType::SubDetail, height) {}
    TMemoryData* DataSet = nullptr;
    TQRBand* HeaderBand = nullptr;
    TQRBand* FooterBand = nullptr;
    bool PrintIfEmpty = true;
};

} // namespace orv
