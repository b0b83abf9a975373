#include "platform/engine/Report.h"

namespace orv {

Report::Report() : fonts_(std::make_shared<FontTable>()) {}
Report::~Report() = default;

bool Report::Compose(const PageConsumer& consume, const ProgressFn& progress)
{
    return ComposePages(bands_, *fonts_, consume, progress);
}

bool Report::Generate(const PageConsumer& consume, const ProgressFn& progress)
{
    if (!BeforePrint())
        return false;
    Compose(consume, progress);
    return true;
}

void Report::PrepareFonts()
{
    for (Band* band : bands_) {
        for (Printable* c : band->controls) {
            if (auto* t = dynamic_cast<TextControl*>(c)) {
                const std::uint8_t font = fonts_->Index(t->font);
                // A digit and a Chinese character load the faces both kinds of text come
                // from; the glyph table painting draws with is made too.
                fonts_->Advance(font, u'0');
                fonts_->Advance(font, u'\u4e2d');
                fonts_->Glyphs(font);
            }
        }
    }
}

} // namespace orv
