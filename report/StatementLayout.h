// The statement's layout as data tables: its bands in their order of
// definition, and each band's controls (position, style, caption or field,
// picture), one row a control.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/engine/Bands.h"

namespace orv {

struct StatementLayout {
    std::vector<std::unique_ptr<Band>> bands; // in their order of definition
    std::vector<std::unique_ptr<Printable>> controls;
};

// The bands with their controls in drawing order; each field text shows the
// current row of its band. `pictures`: the folder of replacement pictures
// (empty: the built-in ones). Throws PictureError when a replacement picture
// cannot be used.
StatementLayout BuildStatementLayout(const QString& pictures);

// A customer value that goes on to a lower line when it is too wide for one:
// its upper and lower labels, and the measuring box's outer width its text is
// broken at, which keeps a line short of the caption to the value's right
// (of the page's right edge, for the sales agency).
struct CustomerValueLines {
    const char* upper;
    const char* lower;
    int width;
};

inline constexpr CustomerValueLines kCustomerNameLines{"customerNameValue", "customerNameLowerLine", 230};
inline constexpr CustomerValueLines kAgencyLines{"agencyValue", "agencyLowerLine", 120};
inline constexpr CustomerValueLines kAddressLines{"addressValue", "addressLowerLine", 230};
inline constexpr CustomerValueLines kEmailLines{"emailValue", "emailLowerLine", 155};

} // namespace orv
