// Our banded report engine's report object: it holds the bands (which hold the
// printable controls) and the fonts of its pages, and fires its preparation
// around a generation. Page composition itself is platform/engine/Composer.h;
// the print and preview runs are platform/system/ReportRuns.h.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Bands.h"
#include "platform/engine/Composer.h"
#include "platform/engine/FontTable.h"

namespace orv {

class TMemoryData;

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

    std::function<void(TQuickRep& sender, bool& printReport)> BeforePrint;
    std::function<void(TQuickRep& sender)> AfterPrint;
    // The parts of the file name the preview proposes for saving, asked after
    // the preview's generation (empty parts are left out).
    std::function<QStringList()> DocumentNameParts;
    // The document's subject (its PDF's Subject), asked like the name parts.
    std::function<QString()> DocumentSubject;

    // One generation run: preparation, then the pages in order. No release.
    // Returns false when the preparation cancelled the run.
    bool Generate(const TPageConsumer& consume, const TProgressFn& progress = {});
    // Page composition alone (no preparation); false when `progress` stopped it.
    bool Compose(const TPageConsumer& consume, const TProgressFn& progress = {});
    // Makes the fonts the report's text controls print in, ready to measure
    // and paint, so the first page does not wait for them.
    void PrepareFonts();
    // The fonts of every page this report makes; pages keep it alive.
    const std::shared_ptr<TFontTable>& Fonts() const { return FFonts; }

    // Forget every reference to a data set that is about to be freed.
    void DataSetFreed(TMemoryData* dataSet);

private:
    std::shared_ptr<TFontTable> FFonts;
};

} // namespace orv
