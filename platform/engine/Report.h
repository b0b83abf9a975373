// Our banded report engine's report object: it holds the bands (which hold the
// printable controls) and the fonts of its pages, and fires its preparation
// around a generation. Page composition itself is platform/engine/Composer.h;
// the print and preview runs are platform/system/ReportRuns.h.
#pragma once

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Bands.h"
#include "platform/engine/Composer.h"
#include "platform/engine/FontTable.h"

namespace orv {

class Report {
public:
    Report();
    virtual ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // The preparation before each run; returns whether the report prints.
    // By default there is nothing to prepare and it does.
    virtual bool BeforePrint() { return true; }
    // After a print has been handed over whole.
    virtual void AfterPrint() {}
    // The parts of the file name the preview proposes for saving, asked after
    // the preview's generation (empty parts are left out). None by default.
    virtual QStringList DocumentNameParts() const { return {}; }
    // The document's subject (its PDF's Subject), asked like the name parts.
    virtual QString DocumentSubject() const { return {}; }

    // One generation run: preparation, then the pages in order. No release.
    // Returns false when the preparation cancelled the run.
    bool Generate(const PageConsumer& consume, const ProgressFn& progress = {});
    // Page composition alone (no preparation); false when `progress` stopped it.
    bool Compose(const PageConsumer& consume, const ProgressFn& progress = {});
    // Makes the fonts the report's text controls print in, ready to measure
    // and paint, so the first page does not wait for them.
    void PrepareFonts();
    // The fonts of every page this report makes; pages keep it alive.
    const std::shared_ptr<FontTable>& Fonts() const { return fonts_; }

protected:
    // Adds a band after those added before: the bands' order of definition.
    void AddBand(Band& band) { bands_.push_back(&band); }

private:
    std::vector<Band*> bands_;
    std::shared_ptr<FontTable> fonts_;
};

} // namespace orv
