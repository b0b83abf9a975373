#include "platform/system/ReportRuns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <stdexcept>

#include "platform/data/Bytes.h"
#include "platform/engine/DocumentPainter.h"
#include "platform/engine/QuickRep.h"
#include "platform/print/Printing.h"
#include "platform/print/Signals.h"
#include "platform/system/Application.h"
#include "platform/system/PreviewWindow.h"
#include "platform/system/ProgressWindow.h"

namespace orv {

namespace {

// The folder of the job file (argument 1), where a saved statement is proposed to go.
QString JobFolder()
{
    const std::string job = Trim(TApplication::ParamStr(1));
    if (job.empty())
        return QDir::currentPath();
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(job))).absolutePath();
}

} // namespace

TRunOutcome Print(TQuickRep& report, TPrintSystem& system)
{
    std::string printer;
    try {
        printer = system.DefaultPrinter();
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
    return Print(report, system, printer);
}

TRunOutcome Print(TQuickRep& report, TPrintSystem& system, const std::string& printer)
{
    if (printer.empty())
        return {TRunOutcome::NoPrinter, {}};
    TPrintSettings settings;
    settings.printer = printer;
    return PrintRun(report, system, settings);
}

TRunOutcome PrintRun(TQuickRep& report, TPrintSystem& system, const TPrintSettings& settings)
{
    try {
        const std::string printer = settings.printer.empty() ? system.DefaultPrinter() : settings.printer;
        if (printer.empty())
            return {TRunOutcome::NoPrinter, {}};

        bool print = true;
        if (report.BeforePrint)
            report.BeforePrint(report, print);
        if (!print)
            return {};

        // The job outlives the writer and painter below, which end the document first.
        std::unique_ptr<TPrintJob> job = system.StartJob(printer, {}, settings);
        TProgressWindow progress;
        bool completed = true;
        {
            QPdfWriter writer(job->Device());
            SetUpPdfWriter(writer);
            TDocumentPainter painter(writer);
            completed = report.Compose(
                [&](TPage&& page) {
                    if (settings.fromPage > 0 && (page.number < settings.fromPage ||
                                                  (settings.toPage > 0 && page.number > settings.toPage)))
                        return;
                    painter.Paint(page, *report.Fonts());
                },
                [&](int pages, int rows) {
                    job->ThrowIfFailed();
                    return progress.Step(pages, rows);
                });
            painter.End();
        }
        job->Finish();
        progress.Done();
        if (report.AfterPrint)
            report.AfterPrint(report);
        return {completed ? TRunOutcome::Done : TRunOutcome::Cancelled, {}};
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
}

TRunOutcome Preview(TQuickRep& report, TPrintSystem& system)
{
    if (TApplication::NoDisplay())
        return TRunOutcome::Failure("Cannot preview without a display");
    try {
        TPreviewWindow window(&system);
        window.OnPrint = [&](const TPrintSettings& settings) { return PrintRun(report, system, settings); };
        window.showMaximized();
        window.ProcessEvents();

        TDocument document{report.Fonts(), {}};
        report.Generate([&](TPage&& page) { document.pages.push_back(std::move(page)); });
        window.SetDocument(std::move(document));
        window.SetSuggestedFile(JobFolder() + QLatin1Char('/') +
                                SafeFileName(report.DocumentNameParts ? report.DocumentNameParts() : QStringList()));
        window.ExecUntilClosed();
        // Closed by a signal rather than by the user: the run stops here.
        TSignals::ThrowIfCaught();
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
    return {};
}

} // namespace orv
