// A list of holdings or transactions as the rows a sub-detail band prints.
#pragma once

#include "platform/engine/RowSource.h"
#include "statement/StatementRecords.h"

namespace orv {

class RecordRows : public RowSource {
public:
    explicit RecordRows(const RecordList& list) : list_(list) {}
    std::size_t RowCount() const override { return list_.Count(); }
    std::string_view Value(std::size_t row, int field) const override { return list_.Values(row).Field(field); }

private:
    const RecordList& list_;
};

} // namespace orv
