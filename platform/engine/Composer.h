// Page composition: lays a report's bands out page by page.
//
// - Every page starts with the page header and, from page 2 on, the column
//   header band.
// - The page footer sits at the bottom of every page; its room is kept free:
//   a band that would reach into it starts a new page and moves there whole.
// - The sub-detail bands print in order: each one's header band, one band per
//   row of its table (one row of empty values for an empty or missing table),
//   its footer band. Bands of other types print only as a sub-detail's
//   header or footer.
// - A band whose printsHere says false is left out at that place.
#pragma once

#include <functional>
#include <vector>

#include "platform/engine/Plan.h"

namespace orv {

class FontTable;
class Band;

// Called after each row and page: return false to stop the run (the pages made so far are kept).
using ProgressFn = std::function<bool(int pagesDone, int rowsDone)>;
using PageConsumer = std::function<void(Page&& page)>;

// Composes the pages of `bands` (in their order of definition) and hands each
// one to `consume` as soon as it is finished. Returns false when `progress`
// stopped the run.
bool ComposePages(const std::vector<Band*>& bands, FontTable& fonts, const PageConsumer& consume,
                  const ProgressFn& progress = {});

} // namespace orv
