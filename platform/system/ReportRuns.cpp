#include "platform/system/ReportRuns.h"

#include <QBuffer>
#include <QPdfWriter>
#include <stdexcept>

#include "platform/engine/DocumentPainter.h"
#include "platform/engine/PdfToUnicode.h"
#include "platform/engine/QuickRep.h"
#include "platform/print/Stop.h"
#include "platform/system/Application.h"
#include "platform/system/PreviewWindow.h"
#include "platform/system/ProgressWindow.h"

namespace orv {

namespace {

// The run itself, to a printer that is known.
TRunOutcome PrintRun(TQuickRep& report, TPrintSystem& system, const TPrintSettings& settings)
{
    bool print = true;
    if (report.BeforePrint)
        report.BeforePrint(report, print);
    if (!print)
        return {};

    TStopRequest stop;
    // The job outlives the writer and painter below, which end the document first.
    std::unique_ptr<TPrintJob> job = system.StartJob(settings.printer, {}, settings, stop);
    TProgressWindow progress;
    {
        // The PDF is made in memory and sent whole once it is finished, so
        // that the pass over finished PDFs below sees all of it.
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        SetUpPdfWriter(writer);
        TDocumentPainter painter(writer);
        report.Compose(
            [&](TPage&& page) {
                if (settings.fromPage > 0 &&
                    (page.number < settings.fromPage || (settings.toPage > 0 && page.number > settings.toPage)))
                    return;
                painter.Paint(page, *report.Fonts());
            },
            [&](int pages, int rows) {
                if (!progress.Step(pages, rows))
                    stop.Cancel();
                return !stop.Requested();
            });
        painter.End();
        // The finished PDF leaves the writer here. A run ended by a signal or
        // a failure sends nothing; a cancelled one still prints its pages.
        if (!stop.Ends()) {
            const QByteArray finished = CompleteToUnicode(pdf.data(), painter.Drawn());
            // A short write has put its failure on `stop`; Finish() reports it.
            job->Device()->write(finished);
        }
    }
    // Ended by a signal or a failure: the job is cancelled as it goes.
    if (!job->Finish())
        return stop.Outcome();
    progress.Done();
    if (report.AfterPrint)
        report.AfterPrint(report);
    // Handed over whole: a signal that comes now takes nothing back.
    return {stop.Requested() ? TRunOutcome::Cancelled : TRunOutcome::Done, {}};
}

} // namespace

TRunOutcome Print(TQuickRep& report, TPrintSystem& system, const TDefaultPrinter& printer,
                  const TPrintSettings& settings)
{
    TPrintSettings chosen = settings;
    if (chosen.printer.empty()) {
        if (!printer.failure.empty())
            return TRunOutcome::Failure(printer.failure);
        if (printer.name.empty())
            return {TRunOutcome::NoPrinter, {}};
        chosen.printer = printer.name;
    }
    try {
        return PrintRun(report, system, chosen);
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
}

TRunOutcome Preview(TQuickRep& report, TPrintSystem& system, const TDefaultPrinter& printer,
                    const QString& saveFolder)
{
    if (TApplication::NoDisplay())
        return TRunOutcome::Failure("Cannot preview without a display");
    TStopRequest stop;
    try {
        TPreviewWindow window(&system);
        window.OnPrint = [&](const TPrintSettings& settings) {
            // A lookup that failed before the window opened is no answer: the
            // print asks the print server again, which may be back by now.
            const TDefaultPrinter known = printer.failure.empty() ? printer : LookUpDefaultPrinter(system);
            return Print(report, system, known, settings);
        };
        window.showMaximized();
        window.ProcessEvents();

        TDocument document{report.Fonts(), {}};
        report.Generate([&](TPage&& page) { document.pages.push_back(std::move(page)); });
        window.SetDocument(std::move(document));
        window.SetSuggestedFile(saveFolder + QLatin1Char('/') +
                                SafeFileName(report.DocumentNameParts ? report.DocumentNameParts() : QStringList()));
        window.ExecUntilClosed();
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
    // Closed by a signal rather than by the user: the run stops here.
    return stop.Outcome();
}

} // namespace orv
