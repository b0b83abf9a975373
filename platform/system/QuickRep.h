// Our banded report engine's report object: it holds the bands (which hold the
// printable controls), fires its preparation and release around a run, and
// runs it to the printer or into the preview window. Page composition itself
// is the engine's (platform/engine/Composer.h).
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Bands.h"
#include "platform/engine/Composer.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/PdfMetadata.h"
#include "platform/system/RunOutcome.h"

namespace orv {

class TMemoryData;
class TPrintSystem;
struct TPrintSettings;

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
    // The document's name (from DocumentNameParts: the print job's name, the
    // PDF's title and the proposed file name) and subject, as they stand
    // after the latest preparation.
    TDocumentInfo DocumentInfo() const;

    // Where print runs go: the CUPS print system unless set otherwise (tests).
    TPrintSystem* PrintSystem;

    // Generates once to the default printer; returns when the job has been sent.
    // With no printer installed it returns NoPrinter at once, without generating.
    TRunOutcome Print();
    // The same to `printer`, the default printer looked up beforehand (empty: none installed).
    TRunOutcome Print(const std::string& printer);
    // Shows the preview window, generates into it and returns when it is closed.
    TRunOutcome Preview();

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

    // A complete print run to `settings`' printer (the default one when empty):
    // preparation, pages, job end, release. Used by Print and the preview's print command.
    TRunOutcome PrintRun(const TPrintSettings& settings);

    // Forget every reference to a data set that is about to be freed.
    void DataSetFreed(TMemoryData* dataSet);

private:
    std::shared_ptr<TFontTable> FFonts;
};

} // namespace orv
