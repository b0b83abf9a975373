#include "platform/engine/Composer.h"

#include <cmath>

#include "platform/data/MemoryData.h"
#include "platform/engine/Bands.h"
#include "platform/engine/PageBuilder.h"

namespace orv {

namespace {

int Round(double tenths) { return int(std::lround(tenths)); }

// Positions are whole tenths of a millimetre from the paper's top edge.
class TComposer {
public:
    TComposer(const std::vector<TQRBand*>& bands, const TComposeOptions& options, TFontTable& fonts,
              const TPageConsumer& consume, const TProgressFn& progress)
        : FOptions(options), FFonts(fonts), FConsume(consume), FProgress(progress)
    {
        for (TQRBand* b : bands) {
            switch (b->BandType) {
            case TBandType::PageHeader:
                FPageHeader = b;
                break;
            case TBandType::PageFooter:
                FPageFooter = b;
                break;
            case TBandType::ColumnHeader:
                FColumnHeader = b;
                break;
            case TBandType::SubDetail:
                FSubDetails.push_back(static_cast<TQRSubDetail*>(b));
                break;
            default:
                break;
            }
        }
        FFooterExact = FPageFooter ? FPageFooter->Height * kTenthsPerPixel : 0.0;
    }

    bool Run()
    {
        bool completed = true;
        if (FOptions.printIfEmpty) {
            for (TQRSubDetail* sub : FSubDetails) {
                if (!RunSubDetail(*sub)) {
                    completed = false;
                    break;
                }
            }
        }
        if (FOpen)
            ClosePage();
        return completed;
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
        if (!FOpen || height > SpaceLeft())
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
        if (FPageHeader && (FPage > 1 || FOptions.firstPageHeader)) {
            Draw(*FPageHeader, FPosition);
            FPosition += FPageHeader->RoundedHeight();
        }
        if (FColumnHeader && FPage > 1)
            PrintBand(*FColumnHeader);
    }

    void ClosePage()
    {
        if (FPageFooter && FOptions.lastPageFooter)
            Draw(*FPageFooter, Round(kPaperLength - FFooterExact));
        FOpen = false;
        FConsume(std::move(FCurrent));
        FCurrent = TPage{};
        if (FProgress)
            FProgress(FPage, FRows);
    }

    void Draw(TQRBand& band, int top)
    {
        FCurrent.bands.push_back({band.Name, band.BandType, top});
        const double topPx = top / kTenthsPerPixel;
        TPageBuilder out(FCurrent, FFonts);
        out.Fill(QRectF(0, topPx, kPageWidthPx, band.Height), band.Color);
        for (TQRPrintable* c : band.Controls) {
            if (c->Enabled)
                c->Print(out, topPx);
        }
    }

    const TComposeOptions& FOptions;
    TFontTable& FFonts;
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

bool ComposePages(const std::vector<TQRBand*>& bands, const TComposeOptions& options, TFontTable& fonts,
                  const TPageConsumer& consume, const TProgressFn& progress)
{
    return TComposer(bands, options, fonts, consume, progress).Run();
}

} // namespace orv
