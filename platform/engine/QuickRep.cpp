#include "platform/engine/QuickRep.h"

namespace orv {

TQuickRep::TQuickRep() : FFonts(std::make_shared<TFontTable>()) {}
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

} // namespace orv
