// Our banded report engine: a report holds bands, bands hold printable
// controls. A generation run fires the report's before-print handler, lays
// the bands out page by page and hands each finished page to a consumer
// (the printer, the preview window, a test).
#pragma once

#include <QColor>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Page.h"
#include "platform/Printables.h"

class QObject;

namespace orv {

class TMemoryData;
class TPrintSystem;
struct TPrintSettings;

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
    int Height;                     // layout pixels
    QColor Color = Qt::white;
    std::vector<TQRPrintable*> Controls;  // drawing order; owned by the report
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

// The page geometry the statement uses: A4 portrait, no margins.
inline constexpr int kPaperLength = 2970;  // tenths of a millimetre
inline constexpr int kPaperWidth = 2100;

// Called after each row and page: return false to stop the run (the pages made so far are kept).
using TProgressFn = std::function<bool(int pagesDone, int rowsDone)>;
using TPageConsumer = std::function<void(TPage&& page)>;

class TQuickRep {
public:
    TQuickRep();
    virtual ~TQuickRep();
    TQuickRep(const TQuickRep&) = delete;
    TQuickRep& operator=(const TQuickRep&) = delete;

    // Bands in their order of definition.
    std::vector<TQRBand*> Bands;

    // Report settings the statement relies on.
    bool PrintIfEmpty = true;
    bool FirstPageHeader = true;
    bool LastPageFooter = true;
    std::string ReportTitle;

    std::function<void(TQuickRep& sender, bool& printReport)> BeforePrint;
    std::function<void(TQuickRep& sender)> AfterPrint;

    // Generates once to the default printer; returns when the job has been sent.
    // With no printer installed it returns at once without generating (NoPrinter() then tells).
    void Print();
    // Shows the preview window, generates into it and returns when it is closed.
    void Preview();
    bool NoPrinter() const { return FNoPrinter; }

    // One generation run: preparation, then the pages in order. No release.
    // Returns false when the preparation cancelled the run.
    bool Generate(const TPageConsumer& consume, const TProgressFn& progress = {});
    // Page composition alone (no preparation).
    void Compose(const TPageConsumer& consume, const TProgressFn& progress = {});

    // A complete print run to `settings`' printer (the default one when empty):
    // preparation, pages, job end, release. Used by Print and the preview's print command.
    void PrintRun(const TPrintSettings& settings);

    // Forget every reference to a data set that is about to be freed.
    void DataSetFreed(TMemoryData* dataSet);

private:
    bool FNoPrinter = false;
};

} // namespace orv
