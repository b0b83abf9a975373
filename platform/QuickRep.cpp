#include "platform/QuickRep.h"

#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <stdexcept>

#include "platform/Application.h"
#include "platform/MemoryData.h"
#include "platform/PreviewWindow.h"
#include "platform/Printing.h"
#include "platform/Signals.h"

namespace orv {

namespace {

int Round(double tenths) { return int(std::lround(tenths)); }

// Lays the bands out page by page. Positions are whole tenths of a millimetre
// from the paper's top edge.
class TComposer {
public:
    TComposer(TQuickRep& report, const TPageConsumer& consume, const TProgressFn& progress)
        : FReport(report), FConsume(consume), FProgress(progress)
    {
        for (TQRBand* b : report.Bands) {
            switch (b->BandType) {
            case TBandType::PageHeader: FPageHeader = b; break;
            case TBandType::PageFooter: FPageFooter = b; break;
            case TBandType::ColumnHeader: FColumnHeader = b; break;
            case TBandType::SubDetail: FSubDetails.push_back(static_cast<TQRSubDetail*>(b)); break;
            default: break;
            }
        }
        FFooterExact = FPageFooter ? FPageFooter->Height * kTenthsPerPixel : 0.0;
    }

    void Run()
    {
        if (FReport.PrintIfEmpty) {
            for (TQRSubDetail* sub : FSubDetails) {
                if (!RunSubDetail(*sub))
                    break;
            }
        }
        if (FOpen)
            ClosePage();
    }

private:
    // Returns false when the run was cancelled.
    bool RunSubDetail(TQRSubDetail& sub)
    {
        TMemoryData* data = sub.DataSet;
        if (data)
            data->First();
        if (sub.HeaderBand)
            PrintBand(*sub.HeaderBand);
        if (!data || data->Eof()) {
            // An empty table still prints one row, every value empty.
            if (sub.PrintIfEmpty)
                PrintBand(sub);
        } else {
            while (!data->Eof()) {
                PrintBand(sub);
                data->Next();
                ++FRows;
                if (FProgress && !FProgress(FPage, FRows))
                    return false;
            }
        }
        if (sub.FooterBand)
            PrintBand(*sub.FooterBand);
        return true;
    }

    int SpaceLeft() const { return Round(kPaperLength - FFooterExact - FPosition); }

    void PrintBand(TQRBand& band)
    {
        if (band.BeforePrint) {
            bool print = true;
            band.BeforePrint(band, print);
            if (!print)
                return;
        }
        const int height = band.RoundedHeight();
        if (!FOpen)
            OpenPage();
        else if (height > SpaceLeft())
            OpenPage();
        Draw(band, FPosition);
        FPosition += height;
    }

    void OpenPage()
    {
        if (FOpen)
            ClosePage();
        FOpen = true;
        ++FPage;
        FCurrent = TPage{};
        FCurrent.number = FPage;
        FPosition = 0;
        if (FPageHeader && (FPage > 1 || FReport.FirstPageHeader)) {
            Draw(*FPageHeader, FPosition);
            FPosition += FPageHeader->RoundedHeight();
        }
        if (FColumnHeader && FPage > 1)
            PrintBand(*FColumnHeader);
    }

    void ClosePage()
    {
        if (FPageFooter && FReport.LastPageFooter)
            Draw(*FPageFooter, Round(kPaperLength - FFooterExact));
        FOpen = false;
        FConsume(std::move(FCurrent));
        FCurrent = TPage{};
        if (FProgress)
            FProgress(FPage, FRows);
    }

    void Draw(TQRBand& band, int top)
    {
        FCurrent.bands.push_back({&band.Name, band.BandType, top});
        const double topPx = top / kTenthsPerPixel;
        TPageBuilder out(FCurrent);
        out.Fill(QRectF(0, topPx, kPageWidthPx, band.Height), band.Color);
        for (TQRPrintable* c : band.Controls) {
            if (c->Enabled)
                c->Print(out, topPx);
        }
    }

    TQuickRep& FReport;
    const TPageConsumer& FConsume;
    const TProgressFn& FProgress;
    TQRBand* FPageHeader = nullptr;
    TQRBand* FPageFooter = nullptr;
    TQRBand* FColumnHeader = nullptr;
    std::vector<TQRSubDetail*> FSubDetails;
    double FFooterExact = 0;
    bool FOpen = false;
    int FPage = 0;
    int FPosition = 0;
    int FRows = 0;
    TPage FCurrent;
};

} // namespace

int TQRBand::RoundedHeight() const { return Round(Height * kTenthsPerPixel); }

TQuickRep::TQuickRep() = default;
TQuickRep::~TQuickRep() = default;

void TQuickRep::Compose(const TPageConsumer& consume, const TProgressFn& progress)
{
    TComposer(*this, consume, progress).Run();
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

void TQuickRep::Print()
{
    TPrintSettings settings;
    settings.printer = TPrintSystem::Current().DefaultPrinter();
    FNoPrinter = settings.printer.empty();
    if (FNoPrinter)
        return;
    PrintRun(settings);
}

void TQuickRep::PrintRun(const TPrintSettings& settings)
{
    TPrintSystem& system = TPrintSystem::Current();
    const std::string printer = settings.printer.empty() ? system.DefaultPrinter() : settings.printer;
    if (printer.empty())
        throw std::runtime_error("There is no printer installed");

    bool print = true;
    if (BeforePrint)
        BeforePrint(*this, print);
    if (!print)
        return;

    // The job outlives the writer and painter below, which end the document first.
    std::unique_ptr<TPrintJob> job = system.StartJob(printer, ReportTitle, settings);
    TProgressWindow progress;
    {
        QPdfWriter writer(job->Device());
        SetUpPdfWriter(writer);
        QPainter painter;
        if (!BeginLayoutPainter(painter, writer))
            throw std::runtime_error("Cannot start the print document");
        bool first = true;
        Compose(
            [&](TPage&& page) {
                if (settings.fromPage > 0 && (page.number < settings.fromPage ||
                                              (settings.toPage > 0 && page.number > settings.toPage)))
                    return;
                if (!first)
                    writer.newPage();
                first = false;
                PaintPage(painter, page);
            },
            [&](int pages, int rows) {
                job->ThrowIfFailed();
                return progress.Step(pages, rows);
            });
        if (!painter.end())
            throw std::runtime_error("Cannot end the print document");
    }
    job->Finish();
    progress.Done();
    if (AfterPrint)
        AfterPrint(*this);
}

void TQuickRep::Preview()
{
    if (TApplication::NoDisplay())
        throw std::runtime_error("Cannot preview without a display");
    TPreviewWindow window;
    window.OnPrint = [this](const TPrintSettings& settings) { PrintRun(settings); };
    window.showMaximized();
    window.ProcessEvents();

    std::vector<TPage> pages;
    Generate([&](TPage&& page) { pages.push_back(std::move(page)); });
    window.SetPages(std::move(pages));
    window.ExecUntilClosed();
    // Closed by a signal rather than by the user: the run stops here.
    TSignals::ThrowIfCaught();
}

} // namespace orv
