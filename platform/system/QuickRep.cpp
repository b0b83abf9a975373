#include "platform/system/QuickRep.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <stdexcept>

#include "platform/data/Bytes.h"
#include "platform/engine/DocumentPainter.h"
#include "platform/engine/PdfToUnicode.h"
#include "platform/system/Application.h"
#include "platform/system/PreviewWindow.h"
#include "platform/system/Printing.h"
#include "platform/system/ProgressWindow.h"
#include "platform/system/Signals.h"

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

TQuickRep::TQuickRep() : PrintSystem(&CupsPrintSystem()), FFonts(std::make_shared<TFontTable>()) {}
TQuickRep::~TQuickRep() = default;

bool TQuickRep::Compose(const TPageConsumer& consume, const TProgressFn& progress)
{
    return ComposePages(Bands, {PrintIfEmpty, FirstPageHeader, LastPageFooter}, *FFonts, consume, progress);
}

bool TQuickRep::Generate(const TPageConsumer& consume, const TProgressFn& progress)
{
    bool print = true;
    if (BeforePrint)
        BeforePrint(*this, print);
    if (!print)
        return false;
    Compose(consume, progress);
    return true;
}

void TQuickRep::DataSetFreed(TMemoryData* dataSet)
{
    for (TQRBand* band : Bands) {
        if (band->BandType == TBandType::SubDetail) {
            auto* sub = static_cast<TQRSubDetail*>(band);
            if (sub->DataSet == dataSet)
                sub->DataSet = nullptr;
        }
        for (TQRPrintable* c : band->Controls) {
            if (auto* t = dynamic_cast<TQRDBText*>(c); t && t->DataSet() == dataSet)
                t->SetDataSet(nullptr);
        }
    }
}

void TQuickRep::PrepareFonts()
{
    for (TQRBand* band : Bands) {
        for (TQRPrintable* c : band->Controls) {
            if (auto* t = dynamic_cast<TQRTextControl*>(c)) {
                const std::uint8_t font = FFonts->Index(t->Font);
                // A digit and a Chinese character load the faces both kinds of text come
                // from; the glyph table painting draws with is made too.
                FFonts->Advance(font, u'0');
                FFonts->Advance(font, u'\u4e2d');
                FFonts->Glyphs(font);
            }
        }
    }
}

TRunOutcome TQuickRep::Print()
{
    std::string printer;
    try {
        printer = PrintSystem->DefaultPrinter();
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
    return Print(printer);
}

TRunOutcome TQuickRep::Print(const std::string& printer)
{
    if (printer.empty())
        return {TRunOutcome::NoPrinter, {}};
    TPrintSettings settings;
    settings.printer = printer;
    return PrintRun(settings);
}

TRunOutcome TQuickRep::PrintRun(const TPrintSettings& settings)
{
    try {
        const std::string printer = settings.printer.empty() ? PrintSystem->DefaultPrinter() : settings.printer;
        if (printer.empty())
            return {TRunOutcome::NoPrinter, {}};

        bool print = true;
        if (BeforePrint)
            BeforePrint(*this, print);
        if (!print)
            return {};

        // The job outlives the writer and painter below, which end the document first.
        std::unique_ptr<TPrintJob> job = PrintSystem->StartJob(printer, {}, settings);
        TProgressWindow progress;
        bool completed = true;
        {
            // The PDF is made in memory and sent whole once it is finished, so
            // that the pass over finished PDFs (PdfToUnicode.h) sees all of it.
            QBuffer pdf;
            pdf.open(QIODevice::WriteOnly);
            QPdfWriter writer(&pdf);
            SetUpPdfWriter(writer);
            TDocumentPainter painter(writer);
            completed = Compose(
                [&](TPage&& page) {
                    if (settings.fromPage > 0 && (page.number < settings.fromPage ||
                                                  (settings.toPage > 0 && page.number > settings.toPage)))
                        return;
                    painter.Paint(page, *FFonts);
                },
                [&](int pages, int rows) {
                    job->ThrowIfFailed();
                    return progress.Step(pages, rows);
                });
            painter.End();
            const QByteArray finished = CompleteToUnicode(pdf.data(), painter.Drawn());
            if (job->Device()->write(finished) != finished.size())
                job->ThrowIfFailed();
            job->ThrowIfFailed();
        }
        job->Finish();
        progress.Done();
        if (AfterPrint)
            AfterPrint(*this);
        return {completed ? TRunOutcome::Done : TRunOutcome::Cancelled, {}};
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
}

TRunOutcome TQuickRep::Preview()
{
    if (TApplication::NoDisplay())
        return TRunOutcome::Failure("Cannot preview without a display");
    try {
        TPreviewWindow window(PrintSystem);
        window.OnPrint = [this](const TPrintSettings& settings) { return PrintRun(settings); };
        window.showMaximized();
        window.ProcessEvents();

        TDocument document{FFonts, {}};
        Generate([&](TPage&& page) { document.pages.push_back(std::move(page)); });
        window.SetDocument(std::move(document));
        window.SetSuggestedFile(JobFolder() + QLatin1Char('/') +
                                SafeFileName(DocumentNameParts ? DocumentNameParts() : QStringList()));
        window.ExecUntilClosed();
        // Closed by a signal rather than by the user: the run stops here.
        TSignals::ThrowIfCaught();
    } catch (const std::exception& e) {
        return TRunOutcome::Failure(e.what());
    }
    return {};
}

} // namespace orv
