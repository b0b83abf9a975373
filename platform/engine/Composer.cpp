#include "platform/engine/Composer.h"

#include <cmath>

#include "platform/engine/Bands.h"
#include "platform/engine/PageBuilder.h"

namespace orv {

namespace {

int Round(double tenths) { return int(std::lround(tenths)); }

// Positions are whole tenths of a millimetre from the paper's top edge.
class Composer {
public:
    Composer(const std::vector<Band*>& bands, const ComposeOptions& options, FontTable& fonts,
             const PageConsumer& consume, const ProgressFn& progress)
        : options_(options), fonts_(fonts), consume_(consume), progress_(progress)
    {
        for (Band* b : bands) {
            switch (b->bandType) {
            case BandType::PageHeader:
                pageHeader_ = b;
                break;
            case BandType::PageFooter:
                pageFooter_ = b;
                break;
            case BandType::ColumnHeader:
                columnHeader_ = b;
                break;
            case BandType::SubDetail:
                subDetails_.push_back(static_cast<DetailBand*>(b));
                break;
            default:
                break;
            }
        }
        footerExact_ = pageFooter_ ? pageFooter_->height * kTenthsPerPixel : 0.0;
    }

    bool Run()
    {
        bool completed = true;
        if (options_.printIfEmpty) {
            for (DetailBand* sub : subDetails_) {
                if (!RunSubDetail(*sub)) {
                    completed = false;
                    break;
                }
            }
        }
        if (open_)
            ClosePage();
        return completed;
    }

private:
    // Returns false when the run was cancelled.
    bool RunSubDetail(DetailBand& sub)
    {
        const RowSource* data = sub.rows;
        sub.row = 0;
        if (sub.headerBand)
            PrintBand(*sub.headerBand);
        const std::size_t count = data ? data->RowCount() : 0;
        if (count == 0) {
            // No rows still prints one row, every value empty.
            if (sub.printIfEmpty)
                PrintBand(sub);
        } else {
            while (sub.row < count) {
                PrintBand(sub);
                ++sub.row;
                ++rows_;
                if (progress_ && !progress_(page_, rows_))
                    return false;
            }
        }
        if (sub.footerBand)
            PrintBand(*sub.footerBand);
        return true;
    }

    int SpaceLeft() const { return Round(kPaperLength - footerExact_ - position_); }

    void PrintBand(Band& band)
    {
        if (band.printsHere && !band.printsHere())
            return;
        const int height = band.RoundedHeight();
        if (!open_ || height > SpaceLeft())
            OpenPage();
        Draw(band, position_);
        position_ += height;
    }

    void OpenPage()
    {
        if (open_)
            ClosePage();
        open_ = true;
        ++page_;
        current_ = Page{};
        current_.number = page_;
        position_ = 0;
        if (pageHeader_ && (page_ > 1 || options_.firstPageHeader)) {
            Draw(*pageHeader_, position_);
            position_ += pageHeader_->RoundedHeight();
        }
        if (columnHeader_ && page_ > 1)
            PrintBand(*columnHeader_);
    }

    void ClosePage()
    {
        if (pageFooter_ && options_.lastPageFooter)
            Draw(*pageFooter_, Round(kPaperLength - footerExact_));
        open_ = false;
        consume_(std::move(current_));
        current_ = Page{};
        if (progress_)
            progress_(page_, rows_);
    }

    void Draw(Band& band, int top)
    {
        current_.bands.push_back({band.name, band.bandType, top});
        const double topPx = top / kTenthsPerPixel;
        PageBuilder out(current_, fonts_);
        out.Fill(QRectF(0, topPx, kPageWidthPx, band.height), band.color);
        for (Printable* c : band.controls) {
            if (c->enabled)
                c->Print(out, topPx);
        }
    }

    const ComposeOptions& options_;
    FontTable& fonts_;
    const PageConsumer& consume_;
    const ProgressFn& progress_;
    Band* pageHeader_ = nullptr;
    Band* pageFooter_ = nullptr;
    Band* columnHeader_ = nullptr;
    std::vector<DetailBand*> subDetails_;
    double footerExact_ = 0;
    bool open_ = false;
    int page_ = 0;
    int position_ = 0;
    int rows_ = 0;
    Page current_;
};

} // namespace

int Band::RoundedHeight() const { return Round(height * kTenthsPerPixel); }

bool ComposePages(const std::vector<Band*>& bands, const ComposeOptions& options, FontTable& fonts,
                  const PageConsumer& consume, const ProgressFn& progress)
{
    return Composer(bands, options, fonts, consume, progress).Run();
}

} // namespace orv
