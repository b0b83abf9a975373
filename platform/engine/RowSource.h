// What a sub-detail band prints its rows from: how many rows there are, and
// the text of a numbered field of one of them.
#pragma once

#include <cstddef>
#include <string_view>

namespace orv {

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::size_t RowCount() const = 0;
    // The text of `field` in row `row` (< RowCount()); "" for a field the row
    // does not have. Valid until the next call.
    virtual std::string_view Value(std::size_t row, int field) const = 0;
};

} // namespace orv
