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

} // namespace orv
