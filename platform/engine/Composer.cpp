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
    Composer(const std::vector<Band*>& bands, FontTable& fonts, const PageConsumer& consume, const ProgressFn& progress)
        : fonts_(fonts), consume_(consume), progress_(progress)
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
        for (DetailBand* sub : subDetails_) {
            if (!RunSubDetail(*sub)) {
                completed = false;
                break;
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
        printed_.Set(sub, 0);
        if (sub.headerBand)
            PrintBand(*sub.headerBand);
        const std::size_t count = sub.RowCount();
        if (count == 0) {
            // No rows still prints one row, every value empty.
            PrintBand(sub);
        } else {
            for (std::size_t row = 0; row < count;) {
                PrintBand(sub, {sub.Rows(), row});
                printed_.Set(sub, ++row);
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

    void PrintBand(Band& band, const PrintedRow& row = {})
    {
        if (band.printsHere && !band.printsHere(printed_))
            return;
        const int height = band.RoundedHeight();
        if (!open_ || height > SpaceLeft())
            OpenPage();
        Draw(band, position_, row);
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
        if (pageHeader_) {
            Draw(*pageHeader_, position_);
            position_ += pageHeader_->RoundedHeight();
        }
        if (columnHeader_ && page_ > 1)
            PrintBand(*columnHeader_);
    }

    void ClosePage()
    {
        if (pageFooter_)
            Draw(*pageFooter_, Round(kPaperLength - footerExact_));
        open_ = false;
        consume_(std::move(current_));
        current_ = Page{};
        if (progress_)
            progress_(page_, rows_);
    }

    void Draw(Band& band, int top, const PrintedRow& row = {})
    {
        current_.bands.push_back({band.name, band.bandType, top});
        const double topPx = top / kTenthsPerPixel;
        PageBuilder out(current_, fonts_);
        out.Fill(QRectF(0, topPx, kPageWidthPx, band.height), band.color, Role::BandStart);
        for (Printable* c : band.controls) {
            out.SetRole(c->role, c->part);
            c->Print(out, topPx, row);
        }
    }

    FontTable& fonts_;
    const PageConsumer& consume_;
    const ProgressFn& progress_;
    Band* pageHeader_ = nullptr;
    Band* pageFooter_ = nullptr;
    Band* columnHeader_ = nullptr;
    std::vector<DetailBand*> subDetails_;
    RowsPrinted printed_;
    double footerExact_ = 0;
    bool open_ = false;
    int page_ = 0;
    int position_ = 0;
    int rows_ = 0;
    Page current_;
};

} // namespace

int Band::RoundedHeight() const { return Round(height * kTenthsPerPixel); }

std::size_t RowsPrinted::Of(const DetailBand& band) const
{
    for (const auto& [b, printed] : printed_) {
        if (b == &band)
            return printed;
    }
    return 0;
}

void RowsPrinted::Set(const DetailBand& band, std::size_t printed)
{
    for (auto& [b, count] : printed_) {
        if (b == &band) {
            count = printed;
            return;
        }
    }
    printed_.emplace_back(&band, printed);
}

bool RowsPrinted::Done(const DetailBand& band) const { return band.Rows() && Of(band) >= band.RowCount(); }

bool RowsPrinted::Left(const DetailBand& band) const { return band.Rows() && Of(band) < band.RowCount(); }

bool ComposePages(const std::vector<Band*>& bands, FontTable& fonts, const PageConsumer& consume,
                  const ProgressFn& progress)
{
    return Composer(bands, fonts, consume, progress).Run();
}

} // namespace orv
