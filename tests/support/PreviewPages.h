// Gives a preview window a composed document, page by page as a preview run
// does, and ends it.
#pragma once

#include "platform/engine/Plan.h"
#include "platform/system/PreviewWindow.h"

namespace orv::test {

inline void ShowDocument(PreviewWindow& window, const PagePlan& document)
{
    window.BeginPages(document.fonts);
    for (const Page& page : document.pages)
        window.AddPage(page);
    window.EndPages();
}

} // namespace orv::test
