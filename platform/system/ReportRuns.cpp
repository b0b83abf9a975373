#include "platform/system/ReportRuns.h"

#include <QElapsedTimer>
#include <algorithm>
#include <stdexcept>

#include "platform/pdf/PdfDocument.h"
#include "platform/engine/Report.h"
#include "platform/run/Stop.h"
#include "platform/system/Application.h"
#include "platform/engine/DocumentName.h"
#include "platform/system/PreviewWindow.h"
#include "platform/system/ProgressWindow.h"

namespace orv {

namespace {

// How often a preview's composing lets the window's events through.
constexpr qint64 kEventsEveryMs = 50;

// The run itself, to a printer that is known.
RunOutcome PrintRun(Report& report, PrintSystem& system, const PrintSettings& settings)
{
    if (!report.BeforePrint())
        return {};

    StopRequest stop;
    // The document is made whole in its own file and sent once complete.
    // That file is made first, so a TMPDIR that cannot have it costs no
    // print job; the job is started next, so a printer that refuses it
    // costs no painting.
    const DocumentInfo info = DocumentInfoOf(report);
    PdfDocument pdf(info);
    std::unique_ptr<PrintJob> job;
    try {
        job = system.StartJob(settings.printer, info.title.toStdString(), settings, stop);
    } catch (const std::exception& e) {
        // A signal that cut a wait on the print server short ends the run
        // as Interrupted; any other failure is the run's failure.
        stop.Fail(FailureText(e));
        return stop.Outcome();
    }
    ProgressWindow progress;
    report.Compose(
        [&](Page&& page) {
            if (settings.fromPage > 0 &&
                (page.number < settings.fromPage || (settings.toPage > 0 && page.number > settings.toPage)))
                return;
            pdf.Paint(page, *report.Fonts());
        },
        [&](int pages, int rows) {
            if (!progress.Step(pages, rows))
                stop.Cancel();
            return !stop.Requested();
        });
    // The job sends it in pieces and asks the stop request between them.
    if (!stop.Ends())
        pdf.Finish([&](QByteArrayView document) {
            if (job->Device()->write(document.data(), document.size()) != document.size() && !stop.Ends())
                stop.Fail("Sending the document to printer " + settings.printer + " failed");
        });
    // Ended by a cancel, a signal or a failure: the job is cancelled as it goes.
    if (stop.Ends() || !job->Finish())
        return stop.Outcome();
    progress.Done();
    report.AfterPrint();
    // Handed over whole: a signal that comes now takes nothing back.
    return {};
}

} // namespace

DocumentInfo DocumentInfoOf(const Report& report)
{
    return {DocumentName(report.DocumentNameParts()), report.DocumentSubject()};
}

RunOutcome Print(Report& report, PrintSystem& system, const DefaultPrinter& printer, const PrintSettings& settings)
{
    // A signal that came before the run (it may have cut the warm-up's
    // printer lookup short) ends it before it starts.
    if (const StopRequest before; before.Requested())
        return before.Outcome();
    PrintSettings chosen = settings;
    if (chosen.printer.empty()) {
        if (!printer.failure.empty())
            return RunOutcome::Failure(printer.failure);
        if (printer.name.empty())
            return {RunOutcome::NoPrinter, {}};
        chosen.printer = printer.name;
    }
    try {
        return PrintRun(report, system, chosen);
    } catch (const std::exception& e) {
        return RunOutcome::Failure(FailureText(e));
    }
}

RunOutcome Preview(Report& report, PrintSystem& system, const DefaultPrinter& printer, const QString& saveFolder)
{
    if (Application::NoDisplay())
        return RunOutcome::Failure(Application::NoDisplayReason());
    StopRequest stop;
    // A signal that came before the run ends it before the window opens.
    if (stop.Requested())
        return stop.Outcome();
    try {
        PreviewWindow window(&system);
        window.onPrint = [&](const PrintSettings& settings) {
            // A lookup that failed before the window opened is no answer: the
            // print asks the print server again, which may be back by now.
            const DefaultPrinter known = printer.failure.empty() ? printer : LookUpDefaultPrinter(system);
            return Print(report, system, known, settings);
        };
        window.showMaximized();
        window.ProcessEvents();

        // Composing a long statement takes seconds: the window shows the
        // first page as soon as it is composed and keeps answering while
        // the rest follow, so that the pages can be looked through, Esc
        // closes the window and a signal ends the run at once.
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        window.BeginPages(report.Fonts());
        const auto letEventsThrough = [&] {
            window.ProcessEvents();
            sinceEvents.restart();
        };
        report.Generate(
            [&](Page&& page) {
                window.AddPage(page);
                if (window.PageCount() == 1)
                    letEventsThrough();
            },
            [&](int, int) {
                if (sinceEvents.elapsed() >= kEventsEveryMs)
                    letEventsThrough();
                return !stop.Requested() && !window.Closed();
            });
        if (stop.Requested() || window.Closed())
            return stop.Outcome();
        window.EndPages();
        const DocumentInfo info = DocumentInfoOf(report);
        window.SetDocumentInfo(info);
        window.SetSuggestedFile(saveFolder + QLatin1Char('/') + info.title + QStringLiteral(".pdf"));
        window.ExecUntilClosed();
    } catch (const std::exception& e) {
        return RunOutcome::Failure(FailureText(e));
    }
    // Closed by a signal rather than by the user: the run stops here.
    return stop.Outcome();
}

} // namespace orv
